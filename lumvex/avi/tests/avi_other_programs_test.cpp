// AVI files as other programs write them (mencoder's Xvid, packed and not,
// its stream copies and cuts, the codec library's own muxer, files cut at
// a key frame, H.264 without key marks), read through the footage: every
// frame is the codec library's own decode of the whole file, in order,
// again from the disc cache, at random and backwards. Frames a file has
// beyond the library's pictures either lead (pictures shown before the
// first key picture, what they refer to cut away: they show the first
// picture) or trail (samples an encoder's delay left: they show the last).

#include "lumvex/avi/avi_reader.h"
#include "lumvex/avi/tests/avi_bytes.h"
#include "lumvex/avi/tests/footage_reads.h"
#include "lumvex/avi/tests/frame_pixels.h"
#include "lumvex/tests/cache_test_support.h"
#include "platform/tests/avi_samples.h"
#include "platform/tests/other_programs.h"
#include "platform/tests/toolkit_messages.h"
#include "platform/video/avi_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using cache_test::scratch_folder;
namespace t = platform::testing;
using platform::mmioFOURCC;

namespace {

constexpr unsigned width = 176;
constexpr unsigned height = 144;
constexpr int frames = 60;

// Where a file's frames beyond the library's pictures lie.
enum class surplus { trails, leads };

struct program_case {
    const char* label;
    // Makes the file in the folder; returns its path, or "" when the
    // encoder is missing here.
    std::function<std::string(const scratch_folder&)> make;
    surplus extra = surplus::trails;
};

void PrintTo(const program_case& c, std::ostream* out)
{
    *out << c.label;
}

// Smooth pictures, in which Xvid puts bidirectional pictures two in a row.
std::string source(const scratch_folder& folder)
{
    const std::string y4m = folder.file("source.y4m");
    if (!std::filesystem::exists(y4m))
        t::write_y4m(y4m, width, height, frames, false);
    return y4m;
}

// mencoder's Xvid with these options.
std::function<std::string(const scratch_folder&)> xvid(const std::string& options)
{
    return [options](const scratch_folder& folder) {
        const std::string out = folder.file("xvid.avi");
        other_programs::mencoder(
            { source(folder), "-ovc", "xvid", "-xvidencopts", options, "-nosound", "-o", out });
        return out;
    };
}

// Open groups whose bidirectional pictures the encoder never leaves out.
t::encoder_settings open_groups(const char* encoder, platform::FOURCC code, int b_frames)
{
    t::encoder_settings s { encoder, code, 12, b_frames, 3 };
    s.open_gop = true;
    s.options = { { "b_strategy", "0" } };
    return s;
}

// The file cut at its second key frame, as stream copies from a point in
// time are: it begins with the key picture, then the bidirectional
// pictures shown before it, which refer to what was cut away.
std::function<std::string(const scratch_folder&)> cut(t::encoder_settings settings)
{
    return [settings](const scratch_folder& folder) -> std::string {
        t::avi_layout layout;
        auto samples = t::encoded_samples(width, height, frames, settings, layout);
        if (samples.empty())
            return {};
        auto second_key
            = std::find_if(samples.begin() + 1, samples.end(), [](const t::avi_sample& s) { return s.key; });
        samples.erase(samples.begin(), second_key);
        const std::string out = folder.file("cut.avi");
        t::write_avi(out, layout, samples);
        return out;
    };
}

// H.264 with an instantaneous refresh every 12 frames, its key marks
// lost: written without an index, or with only its first sample marked.
std::function<std::string(const scratch_folder&)> h264_unmarked(t::avi_layout::index_kind index)
{
    return [index](const scratch_folder& folder) -> std::string {
        t::avi_layout layout;
        auto samples = t::encoded_samples(
            width, height, frames, { "libx264", mmioFOURCC('H', '2', '6', '4'), 12, 3, 0 }, layout);
        if (samples.empty())
            return {};
        for (std::size_t i = 1; i < samples.size(); ++i)
            samples[i].key = false;
        layout.index = index;
        const std::string out = folder.file("unmarked.avi");
        t::write_avi(out, layout, samples);
        return out;
    };
}

// H.264 with bidirectional pictures written to another container by the
// codec library, then copied into AVI by mencoder: its samples keep their
// length prefixes.
std::function<std::string(const scratch_folder&)> h264_copied_out_of(const char* container, const char* name)
{
    return [container, name](const scratch_folder& folder) -> std::string {
        const std::string original = folder.file(name);
        t::encoder_settings s { "libx264", 0, 50, 3, 0 };
        s.textured = true;
        if (!t::write_with_library(original, container, width, height, frames, s))
            return {};
        const std::string out = folder.file("copy.avi");
        other_programs::mencoder({ original, "-ovc", "copy", "-nosound", "-o", out });
        return out;
    };
}

// mencoder's interlaced MPEG-4 (field prediction and interlaced
// transforms), a key frame every 12 frames. Its layer header comes in the
// first sample only.
std::string interlaced_mpeg4(const scratch_folder& folder)
{
    const std::string out = folder.file("interlaced.avi");
    other_programs::mencoder({ source(folder), "-ovc", "lavc", "-lavcopts",
        "vcodec=mpeg4:vmax_b_frames=2:keyint=12:vbitrate=800:ildct:ilme", "-nosound", "-o", out });
    return out;
}

// The same samples with the headers ahead of the first picture also in the
// format block, as the codec library's own writer stores them.
std::string interlaced_mpeg4_with_set_up_data(const scratch_folder& folder)
{
    t::avi_layout layout;
    const auto samples = t::read_avi(interlaced_mpeg4(folder), layout);
    const std::vector<std::uint8_t>& first = samples.front().data;
    const std::uint8_t picture_start[] = { 0, 0, 1, 0xB6 };
    layout.format.insert(layout.format.end(), first.begin(),
        std::search(first.begin(), first.end(), picture_start, picture_start + 4));
    const std::string out = folder.file("set_up.avi");
    t::write_avi(out, layout, samples);
    return out;
}

const program_case cases[] = {
    { "xvid_packed_two_b_frames", xvid("bitrate=800:max_bframes=2:packed") },
    { "xvid_packed_one_b_frame", xvid("bitrate=800:max_bframes=1:packed") },
    { "xvid_packed_three_b_frames_qpel_gmc", xvid("bitrate=800:max_bframes=3:packed:qpel:gmc") },
    { "xvid_unpacked_two_b_frames", xvid("bitrate=800:max_bframes=2") },
    { "mpeg4_cut_by_mencoder",
        [](const scratch_folder& folder) {
            const std::string whole = folder.file("whole.avi");
            other_programs::mencoder({ source(folder), "-ovc", "lavc", "-lavcopts",
                "vcodec=mpeg4:vmax_b_frames=2:keyint=12:vbitrate=800", "-nosound", "-o", whole });
            const std::string out = folder.file("cut.avi");
            other_programs::mencoder({ whole, "-ovc", "copy", "-ss", "0.25", "-nosound", "-o", out });
            return out;
        },
        surplus::leads },
    { "h264_copied_out_of_mp4", h264_copied_out_of("mp4", "original.mp4") },
    { "h264_copied_out_of_matroska", h264_copied_out_of("matroska", "original.mkv") },
    { "xvid_through_the_library_with_delay_samples",
        [](const scratch_folder& folder) -> std::string {
            const std::string out = folder.file("xvid.avi");
            t::encoder_settings s { "libxvid", 0, 12, 2, 0 };
            return t::write_with_library(out, "avi", width, height, frames, s) ? out : std::string();
        } },
    { "mpeg4_cut_at_a_key_frame", cut(open_groups("mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 2)),
        surplus::leads },
    { "mpeg2_cut_at_a_key_frame", cut(open_groups("mpeg2video", mmioFOURCC('m', 'p', 'g', '2'), 2)),
        surplus::leads },
    { "h264_open_groups_cut_at_a_key_frame", cut(open_groups("libx264", mmioFOURCC('H', '2', '6', '4'), 3)),
        surplus::leads },
    { "h264_without_an_index", h264_unmarked(t::avi_layout::index_kind::none) },
    { "h264_with_only_its_first_sample_marked_key", h264_unmarked(t::avi_layout::index_kind::idx1) },
    { "mpeg4_interlaced_by_mencoder", interlaced_mpeg4 },
    { "mpeg4_interlaced_with_set_up_data", interlaced_mpeg4_with_set_up_data },
};

class AviFromOtherPrograms : public ::testing::TestWithParam<program_case> { };

} // namespace

TEST_P(AviFromOtherPrograms, FramesAreTheLibrarysPicturesInEveryOrderOfReading)
{
    scratch_folder folder;
    const std::string path = GetParam().make(folder);
    if (path.empty())
        GTEST_SKIP() << "no such encoder here";
    const auto reference = t::reference_decode(path);
    ASSERT_FALSE(reference.empty());
    const int pictures = static_cast<int>(reference.size());
    int length = 0;
    {
        // The codec library reads these files without a word; so do we.
        footage_reads::session s(folder.root() + "open/");
        t::diagnostic_capture stderr_lines;
        lumvex::avi_reader footage(path, &s.coordinator, 10);
        length = footage.frame_count();
        footage.frame(length / 2, 0, true);
        EXPECT_EQ(stderr_lines.text(), "");
    }
    ASSERT_GE(length, pictures);
    const int extra = length - pictures;
    // A handful of frames at most: a picture lost or counted twice shows
    // here before the pixels tell.
    ASSERT_LE(extra, 4);
    const bool leads = GetParam().extra == surplus::leads;
    footage_reads::read_in_every_order(folder.root(), path, reference, length,
        [&](int f) { return leads ? std::max(0, f - extra) : std::min(f, pictures - 1); });
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, AviFromOtherPrograms, ::testing::ValuesIn(cases),
    [](const ::testing::TestParamInfo<program_case>& info) { return std::string(info.param.label); });

namespace {

struct stream_copy {
    const char* encoder;
    const char* container;
    const char* tag;
    bool sound;
    bool cut;
};

// Copied as ffmpeg copies out of MP4 and Matroska: from a source of 2 s
// whose pictures are in display order, a key picture each second.
std::string copy_into_avi(const scratch_folder& folder, const stream_copy& c, const char* b_frames)
{
    const std::string name
        = std::string(c.encoder) + "_" + c.container + (c.sound ? "_sound" : "") + b_frames;
    const std::string source = folder.file(name + ".source");
    if (!std::filesystem::exists(source)) {
        std::vector<std::string> arguments = avi_bytes::test_source();
        if (c.sound)
            arguments.insert(arguments.end(), { "-f", "lavfi", "-i", "sine", "-c:a", "aac" });
        arguments.insert(arguments.end(),
            { "-t", "2", "-c:v", c.encoder, "-g", "25", "-bf", b_frames, "-f", c.container });
        if (std::string(c.encoder) == "libx265")
            arguments.insert(arguments.end(), { "-x265-params", "log-level=error" });
        if (!avi_bytes::made_by_ffmpeg({ arguments }, source))
            return {};
    }
    const std::string out = folder.file(name + "_" + c.tag + (c.cut ? "_cut" : "") + ".avi");
    std::vector<std::string> arguments;
    if (c.cut)
        arguments = { "-ss", "1" };
    // ffmpeg copies such H.264 under any tag but "H264", which it keeps for
    // start codes: other writers' files under that tag are made by
    // retagging.
    const bool retag = std::string(c.tag) == "H264";
    arguments.insert(arguments.end(), { "-i", source, "-c", "copy", "-tag:v", retag ? "avc1" : c.tag, out });
    other_programs::ffmpeg(arguments);
    if (retag) {
        avi_bytes::bytes b = avi_bytes::load(out);
        avi_bytes::set_id(b, avi_bytes::header_chunk(b, "strh") + 8 + 4, c.tag);
        avi_bytes::set_id(b, avi_bytes::header_chunk(b, "strf") + 8 + 16, c.tag);
        avi_bytes::save(out, b);
    }
    return out;
}

} // namespace

// HEVC and H.264 copied out of MP4 or Matroska keep the set-up data those
// files hold (an "hvcC" or "avcC" record) and their samples' length
// prefixes, under whatever FourCC ffmpeg is told to write. ffmpeg stores an
// empty sample after each picture (50 samples a second), whose frame shows
// the picture before it. Under every tag, with sound and without, whole and
// cut, every frame is the library's; and with bidirectional pictures, their
// empty samples taken out, under idx1 and OpenDML.
TEST(AviStreamCopies, LengthPrefixedSamplesUnderEveryTagAreTheLibrarysPictures)
{
    scratch_folder folder;
    const stream_copy copies[] = {
        { "libx265", "mp4", "HEVC", true, false },
        { "libx265", "matroska", "HEVC", false, true },
        { "libx265", "matroska", "hvc1", true, false },
        { "libx265", "mp4", "hev1", false, false },
        { "libx265", "mp4", "hvc1", false, true },
        { "libx264", "mp4", "H264", true, false },
        { "libx264", "matroska", "h264", false, true },
        { "libx264", "mp4", "X264", false, false },
        { "libx264", "matroska", "avc1", true, false },
    };
    for (const stream_copy& c : copies) {
        const std::string label = std::string(c.encoder) + " " + c.container + " " + c.tag;
        SCOPED_TRACE(label);
        const std::string path = copy_into_avi(folder, c, "0");
        if (path.empty())
            continue;
        const auto reference = t::reference_decode(path);
        ASSERT_FALSE(reference.empty());
        std::vector<int> shown;
        platform::avi_file file;
        file.open(path);
        for (int s = 0, pictures = 0; s < file.length(); ++s) {
            pictures += file.sample_size(s) > 0 ? 1 : 0;
            shown.push_back(std::max(pictures - 1, 0));
        }
        ASSERT_EQ(shown.back() + 1, int(reference.size()));
        footage_reads::expect_frames(folder.root() + label + "/", path, reference, file.length(),
            [&](int f) { return shown[std::size_t(f)]; });
        if (HasFatalFailure())
            return;
    }
    for (const stream_copy& c : { stream_copy { "libx265", "matroska", "HEVC", false, false },
             stream_copy { "libx264", "mp4", "H264", false, false } }) {
        const std::string copy = copy_into_avi(folder, c, "3");
        if (copy.empty())
            continue;
        t::avi_layout layout;
        auto samples = t::read_avi(copy, layout);
        std::erase_if(samples, [](const t::avi_sample& s) { return s.data.empty(); });
        for (const auto index : { t::avi_layout::index_kind::idx1, t::avi_layout::index_kind::opendml }) {
            const std::string label
                = std::string(c.encoder) + (index == t::avi_layout::index_kind::idx1 ? " idx1" : " opendml");
            SCOPED_TRACE(label);
            layout.index = index;
            layout.frames_per_riff = 20;
            const std::string path = folder.file(label + ".avi");
            t::write_avi(path, layout, samples);
            footage_reads::expect_library_frames(folder.root() + label + "/", path);
            if (HasFatalFailure())
                return;
        }
    }
}
