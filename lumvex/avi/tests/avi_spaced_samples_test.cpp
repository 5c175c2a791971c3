// AVI files stored at twice their pictures' rate, an empty sample after
// each picture: what ffmpeg writes when it copies H.264 or HEVC from MP4 or
// Matroska into AVI (50 samples a second for 25 pictures) or is told -r 50
// for a 25 frames per second source, and what mencoder writes with -ofps 50.
// Each picture is shown on two frames, right to the end of the file, as the
// codec library's own decode gives the pictures; read in order, again from
// the disc cache, at random and backwards.

#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/tests/avi_bytes.h"
#include "lumvex/avi/tests/footage_reads.h"
#include "lumvex/tests/cache_test_support.h"
#include "platform/tests/avi_samples.h"
#include "platform/tests/other_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using cache_test::scratch_folder;
namespace t = platform::testing;
using namespace avi_bytes;

namespace {

// How the file comes to hold twice as many samples as pictures.
enum class writer {
    // ffmpeg -c copy from an MP4 or a Matroska file.
    copy_from_mp4,
    copy_from_matroska,
    // ffmpeg -r 50 from a 25 frames per second source.
    rate_50,
    // mencoder -ofps 50 with Xvid, from a 25 frames per second source.
    mencoder,
};

struct spaced_file {
    const char* name;
    // ffmpeg's encoder and its bidirectional pictures in a row.
    const char* encoder;
    int b_frames;
    writer by;
    int pictures;
    // Sound interleaved with the pictures.
    bool audio = false;
};

void PrintTo(const spaced_file& f, std::ostream* out)
{
    *out << f.name;
}

std::vector<std::string> coding(const spaced_file& f)
{
    const std::string b = std::to_string(f.b_frames);
    if (f.encoder == std::string("libx265"))
        return { "-c:v", "libx265", "-x265-params", "bframes=" + b + ":keyint=50:log-level=error" };
    return { "-c:v", f.encoder, "-bf", b, "-g", "50" };
}

// Writes the file; false when ffmpeg lacks the encoder.
bool write(const spaced_file& f, const scratch_folder& folder, const std::string& path)
{
    const bool hevc = f.encoder == std::string("libx265");
    const std::vector<std::string> frames = { "-frames:v", std::to_string(f.pictures) };
    if (f.by == writer::mencoder) {
        // Pictures without grain, which Xvid codes with bidirectional
        // pictures from the first on.
        const std::string y4m = folder.file("source.y4m");
        t::write_y4m(y4m, 176, 144, f.pictures, false);
        other_programs::mencoder({ y4m, "-ofps", "50", "-ovc", "xvid", "-xvidencopts",
            "fixed_quant=4:max_bframes=" + std::to_string(f.b_frames), "-nosound", "-o", path });
        return true;
    }
    if (f.by == writer::rate_50)
        return made_by_ffmpeg(
            { test_source(), frames, { "-r", "50" }, coding(f),
                hevc ? std::vector<std::string> { "-tag:v", "HEVC" } : std::vector<std::string> {} },
            path);
    const std::string source = folder.file(f.by == writer::copy_from_mp4 ? "source.mp4" : "source.mkv");
    const std::vector<std::string> sound = f.audio
        ? std::vector<std::string> { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100" }
        : std::vector<std::string> {};
    const std::vector<std::string> sound_coding
        = f.audio ? std::vector<std::string> { "-c:a", "aac", "-shortest" } : std::vector<std::string> {};
    if (!made_by_ffmpeg({ test_source(), sound, frames, coding(f), sound_coding }, source))
        return false;
    // The AVI muxer takes H.264 only with start codes, as Matroska does not
    // store it; HEVC goes as it is stored, tagged as MP4 tags it.
    std::vector<std::string> copy = { "-i", source, "-c", "copy" };
    if (hevc)
        copy.insert(copy.end(), { "-tag:v", "hvc1" });
    else if (f.by == writer::copy_from_matroska)
        copy.insert(copy.end(), { "-bsf:v", "h264_mp4toannexb" });
    return made_by_ffmpeg({ copy }, path);
}

class AviSpacedSamples : public ::testing::TestWithParam<spaced_file> { };

} // namespace

TEST_P(AviSpacedSamples, EveryPictureIsShownOnTwoFramesToTheEnd)
{
    const spaced_file& f = GetParam();
    scratch_folder folder;
    const std::string path = folder.file(std::string(f.name) + ".avi");
    if (!write(f, folder, path))
        GTEST_SKIP() << "no " << f.encoder << " encoder here";
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(int(reference.size()), f.pictures);
    img::avi::file file;
    file.open(path);
    const int frames = file.length();
    // The last picture's empty sample is written where the stream's
    // length counts it.
    ASSERT_GE(frames, 2 * f.pictures - 1);
    ASSERT_LE(frames, 2 * f.pictures);
    footage_reads::read_in_every_order(folder.root(), path, reference, frames,
        [&](int frame) { return std::min(frame / 2, f.pictures - 1); });
}

INSTANTIATE_TEST_SUITE_P(Writers, AviSpacedSamples,
    ::testing::Values(spaced_file { "h264_b1_from_mp4", "libx264", 1, writer::copy_from_mp4, 250 },
        spaced_file { "h264_b2_from_matroska", "libx264", 2, writer::copy_from_matroska, 200 },
        spaced_file { "h264_b3_from_mp4_with_sound", "libx264", 3, writer::copy_from_mp4, 250, true },
        spaced_file {
            "h264_b3_from_matroska_with_sound", "libx264", 3, writer::copy_from_matroska, 123, true },
        spaced_file { "h264_b3_rate_50", "libx264", 3, writer::rate_50, 200 },
        spaced_file { "h264_b2_rate_50", "libx264", 2, writer::rate_50, 250 },
        spaced_file { "hevc_b1_rate_50", "libx265", 1, writer::rate_50, 200 },
        spaced_file { "hevc_b2_from_mp4", "libx265", 2, writer::copy_from_mp4, 250 },
        spaced_file { "hevc_b3_from_matroska", "libx265", 3, writer::copy_from_matroska, 200 },
        spaced_file { "hevc_b3_from_mp4_with_sound", "libx265", 3, writer::copy_from_mp4, 123, true },
        spaced_file { "hevc_b3_rate_50_short", "libx265", 3, writer::rate_50, 30 },
        spaced_file { "mpeg4_b2_rate_50", "mpeg4", 2, writer::rate_50, 200 },
        spaced_file { "mpeg2_b2_rate_50", "mpeg2video", 2, writer::rate_50, 125 },
        spaced_file { "mpeg4_rate_50", "mpeg4", 0, writer::rate_50, 50 },
        spaced_file { "mjpeg_rate_50", "mjpeg", 0, writer::rate_50, 50 },
        spaced_file { "xvid_b2_mencoder", "xvid", 2, writer::mencoder, 200 },
        spaced_file { "xvid_b1_mencoder_odd", "xvid", 1, writer::mencoder, 125 }),
    [](const ::testing::TestParamInfo<spaced_file>& info) { return std::string(info.param.name); });
