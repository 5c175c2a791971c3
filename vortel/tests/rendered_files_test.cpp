// Rendered files as other programs read them: the rate inside MPEG-4 and
// H.264 streams, the format header's size with the codec's private data,
// the colours a YUV stream says it holds, and the TGA header's alpha bits.
// Each render goes through the writer the Render command opens.

#include "lumvex/avi/avi_frame_id.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/cache/coordinator.h"
#include "lumvex/cache/disc_cache.h"
#include "lumvex/cache/mem_cache.h"
#include "platform/tests/avi_samples.h"
#include "platform/tests/other_programs.h"
#include "platform/video/avi_file.h"
#include "platform/video/video_compressor.h"
#include "vortel/settings.h"
#include "vortel/tests/footage_caches.h"
#include "vortel/tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

using namespace vortel_test;
namespace t = platform::testing;

// ffprobe's entries of the file's first video stream ("r_frame_rate",
// "color_space", ...) as it prints them, for the entries named.
std::map<std::string, std::string> probe_video_stream(
    const std::string& path, const std::vector<std::string>& entries)
{
    std::string list;
    for (const std::string& e : entries)
        list += (list.empty() ? "" : ",") + e;
    const std::string text = other_programs::output_of({ "ffprobe", "-v", "error", "-select_streams", "v:0",
        "-show_entries", "stream=" + list, "-of", "default=noprint_wrappers=1", path });
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    return values;
}

std::uint32_t fourcc(const std::string& code)
{
    return platform::mmioFOURCC(code[0], code[1], code[2], code[3]);
}

bool installed(const std::string& code)
{
    return platform::video_compressor::open(fourcc(code)) != nullptr;
}

bool lossless(const std::string& code)
{
    return code == "HFYU" || code == "FFV1" || code == "ULRG";
}

std::vector<std::uint8_t> source_pixels(const std::string& code, unsigned w, unsigned h, int i)
{
    return lossless(code) ? test_pixels(w, h, i) : smooth_picture(w, h, i);
}

// Renders `frames` frames at that size and rate with the compressor of
// that code, as the Render command does.
void render(const std::string& code, unsigned w, unsigned h, fraction rate, int frames,
    const std::string& path, bool alpha = false)
{
    vortel::settings s;
    s.format = "avi";
    s.alpha = alpha;
    s.encoder.open_code(s.encoder_info, fourcc(code));
    auto writer = s.silent_open_writer({ w, h }, rate, path);
    ASSERT_NE(writer, nullptr);
    for (int i = 0; i < frames; ++i)
        writer->write(make_frame(w, h, source_pixels(code, w, h, i), i % 2 == 0));
    writer->finish();
}

std::string rate_text(fraction rate)
{
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

int files_in(const fs::path& folder)
{
    return int(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::vector<std::uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16
        | std::uint32_t(b[at + 3]) << 24;
}

// The file's frames as ffmpeg converts them by default: BGRA, top row first.
std::vector<std::uint8_t> ffmpeg_frames(const std::string& path, const std::string& raw)
{
    other_programs::ffmpeg({ "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", raw });
    return file_bytes(raw);
}

// The stream's own timing is the render's rate: ffprobe finds it in the
// stream, ffmpeg's conversion to numbered pictures (which follows that
// rate) keeps every frame, and H.264 copied out of the AVI file keeps it.
class RateInTheStream : public ::testing::TestWithParam<std::tuple<std::string, fraction>> { };

TEST_P(RateInTheStream, OtherProgramsTakeTheRendersRateAndKeepEveryFrame)
{
    const auto [code, rate] = GetParam();
    if (!installed(code))
        GTEST_SKIP() << code << " is not installed";
    scratch_folder folder;
    const std::string path = folder.file("render.avi");
    const int frames = 60;
    render(code, 320, 240, rate, frames, path);
    EXPECT_EQ(probe_video_stream(path, { "r_frame_rate" })["r_frame_rate"], rate_text(rate));

    fs::create_directory(folder.file("frames"));
    other_programs::ffmpeg({ "-i", path, folder.file("frames/frame_%03d.png") });
    EXPECT_EQ(files_in(folder.file("frames")), frames);

    if (code == "H264") {
        const std::string copied = folder.file("copied.h264");
        other_programs::ffmpeg({ "-i", path, "-c", "copy", copied });
        EXPECT_EQ(probe_video_stream(copied, { "r_frame_rate" })["r_frame_rate"], rate_text(rate));
    }
}

INSTANTIATE_TEST_SUITE_P(TimedCompressors, RateInTheStream,
    ::testing::Combine(::testing::Values("FMP4", "H264"),
        ::testing::Values(fraction(30000, 1001), fraction(50, 1), fraction(60, 1), fraction(25, 2))),
    [](const auto& info) {
        const fraction r = std::get<1>(info.param);
        return std::get<0>(info.param) + "_" + std::to_string(r.numerator) + "_"
            + std::to_string(r.denominator);
    });

// A rate whose terms pass what MPEG-4 can state (16 bits) is stated as
// closely as it can be; the file keeps the exact rate and every frame.
TEST(RenderedFiles, RateBeyondSixteenBitTermsKeepsEveryFrame)
{
    for (const std::string code : { "FMP4", "H264" }) {
        if (!installed(code))
            continue;
        scratch_folder folder;
        const std::string path = folder.file("render.avi");
        render(code, 320, 240, fraction(10000000, 333667), 60, path);
        platform::avi_file f;
        f.open(path);
        EXPECT_EQ(f.stream_info().dwRate, 10000000u) << code;
        EXPECT_EQ(f.stream_info().dwScale, 333667u) << code;
        fs::create_directory(folder.file("frames"));
        other_programs::ffmpeg({ "-i", path, folder.file("frames/frame_%03d.png") });
        EXPECT_EQ(files_in(folder.file("frames")), 60) << code;
    }
}

// Frames further apart than MPEG-4 part 2 can tell (an hour) are stated at
// an hour's distance in its samples; the file keeps the render's rate, which
// ffprobe reads, and every frame, for the codec library's reader and ours.
// A rate of ordinary terms stays exact.
TEST(RenderedFiles, RatesSlowerThanAFrameAnHourKeepEveryFrame)
{
    const fraction rates[] = { fraction(1, 3600), fraction(1, 3601), fraction(1, 65535), fraction(1, 100000),
        fraction(30000, 1001) };
    for (const std::string code : { "FMP4", "H264" }) {
        if (!installed(code))
            continue;
        for (const fraction rate : rates) {
            const std::string where = code + " at " + rate_text(rate);
            scratch_folder folder;
            const std::string path = folder.file("render.avi");
            const unsigned w = 64;
            const unsigned h = 48;
            const int frames = 4;
            render(code, w, h, rate, frames, path);
            ASSERT_FALSE(HasFatalFailure()) << where;
            EXPECT_EQ(probe_video_stream(path, { "r_frame_rate" })["r_frame_rate"], rate_text(rate)) << where;
            const auto reference = t::reference_decode(path);
            EXPECT_EQ(int(reference.size()), frames) << where;

            footage_caches caches(folder);
            lumvex::avi_reader footage(path, &caches.coordinator, 4);
            ASSERT_EQ(footage.frame_count(), frames) << where;
            EXPECT_EQ(footage.frame_rate().numerator, rate.numerator) << where;
            EXPECT_EQ(footage.frame_rate().denominator, rate.denominator) << where;
            for (int i = 0; i < frames; ++i) {
                const auto source = source_pixels(code, w, h, i);
                auto image = footage.frame(i, 0, true);
                ASSERT_TRUE(image) << where << " frame " << i;
                const auto ours = pixels_of(image->image);
                EXPECT_GT(t::psnr(ours.data(), source.data(), source.size() / 4), 35.0)
                    << where << " frame " << i;
            }
        }
    }
}

// The strf chunk's bitmap header counts the codec's private data, as
// readers that take the data from biSize expect; the codec library's and
// our own readers decode the render exactly.
TEST(RenderedFiles, FormatHeaderSizeCountsTheCodecsPrivateData)
{
    struct size_case {
        const char* code;
        unsigned width;
        unsigned height;
        bool alpha;
    };
    const size_case cases[] = {
        { "HFYU", 320, 240, false },
        { "HFYU", 321, 241, true },
        { "FFV1", 1024, 768, false },
        { "ULRG", 320, 240, false },
        { "ULY0", 320, 240, false },
    };
    for (const auto& k : cases) {
        if (!installed(k.code))
            continue;
        const std::string where = std::string(k.code) + " " + std::to_string(k.width) + " x "
            + std::to_string(k.height) + (k.alpha ? " alpha" : "");
        scratch_folder folder;
        const std::string path = folder.file("render.avi");
        const int frames = 3;
        render(k.code, k.width, k.height, fraction(25, 1), frames, path, k.alpha);

        const auto bytes = file_bytes(path);
        const std::string id = "strf";
        const auto at = std::search(bytes.begin(), bytes.end(), id.begin(), id.end());
        ASSERT_NE(at, bytes.end()) << where;
        const std::size_t chunk = std::size_t(at - bytes.begin());
        const std::uint32_t chunk_size = u32(bytes, chunk + 4);
        EXPECT_GT(chunk_size, 40u) << where << ": the codec's private data";
        EXPECT_EQ(u32(bytes, chunk + 8), chunk_size) << where << ": biSize";

        unsigned rw = 0;
        unsigned rh = 0;
        const auto reference = t::reference_decode(path, &rw, &rh);
        ASSERT_EQ(int(reference.size()), frames) << where;
        footage_caches caches(folder);
        lumvex::avi_reader footage(path, &caches.coordinator, 4);
        ASSERT_EQ(footage.frame_count(), frames) << where;
        for (int i = 0; i < frames; ++i) {
            const auto source = source_pixels(k.code, k.width, k.height, i);
            auto image = footage.frame(i, 0, true);
            ASSERT_TRUE(image) << where << " frame " << i;
            const auto ours = pixels_of(image->image);
            if (lossless(k.code)) {
                EXPECT_TRUE(same_colours(reference[std::size_t(i)], source)) << where << " frame " << i;
                EXPECT_TRUE(same_colours(ours, source)) << where << " frame " << i;
            } else {
                EXPECT_GT(t::psnr(reference[std::size_t(i)].data(), source.data(), source.size() / 4), 40.0)
                    << where << " frame " << i;
                EXPECT_GT(t::psnr(ours.data(), source.data(), source.size() / 4), 40.0)
                    << where << " frame " << i;
            }
        }
    }
}

// A format without private data keeps the 40-byte header.
TEST(RenderedFiles, FormatHeaderWithoutPrivateDataStaysFortyBytes)
{
    for (const std::string code : { "DIB ", "MJPG", "FMP4", "H264" }) {
        if (!installed(code))
            continue;
        scratch_folder folder;
        const std::string path = folder.file("render.avi");
        render(code, 64, 48, fraction(25, 1), 2, path);
        platform::avi_file f;
        f.open(path);
        ASSERT_EQ(f.format().size(), 40u) << code;
        EXPECT_EQ(u32(f.format(), 0), 40u) << code;
    }
}

// MPEG-4 and H.264 say which matrix, range and primaries their colours were
// converted with (BT.601 matrix, limited range, the BT.709 primaries and
// transfer of the rendered frames), at HD sizes too, where players that
// find nothing assume BT.709; ffmpeg and our own footage read them back.
TEST(RenderedFiles, YuvStreamsNameTheirColours)
{
    struct colour_case {
        const char* code;
        unsigned width;
        unsigned height;
    };
    const colour_case cases[] = {
        { "FMP4", 320, 240 },
        { "FMP4", 1918, 1078 },
        { "H264", 320, 240 },
        { "H264", 1918, 1078 },
    };
    for (const auto& k : cases) {
        if (!installed(k.code))
            continue;
        const std::string where
            = std::string(k.code) + " " + std::to_string(k.width) + " x " + std::to_string(k.height);
        scratch_folder folder;
        const std::string path = folder.file("render.avi");
        const int frames = 3;
        render(k.code, k.width, k.height, fraction(25, 1), frames, path);
        auto probed
            = probe_video_stream(path, { "color_space", "color_range", "color_primaries", "color_transfer" });
        EXPECT_EQ(probed["color_space"], "smpte170m") << where;
        EXPECT_EQ(probed["color_range"], "tv") << where;
        EXPECT_EQ(probed["color_primaries"], "bt709") << where;
        EXPECT_EQ(probed["color_transfer"], "bt709") << where;

        const auto converted = ffmpeg_frames(path, folder.file("frames.raw"));
        const std::size_t frame_bytes = std::size_t(k.width) * k.height * 4;
        ASSERT_EQ(converted.size(), frame_bytes * frames) << where;
        footage_caches caches(folder);
        lumvex::avi_reader footage(path, &caches.coordinator, 4);
        ASSERT_EQ(footage.frame_count(), frames) << where;
        for (int i = 0; i < frames; ++i) {
            const auto source = source_pixels(k.code, k.width, k.height, i);
            EXPECT_GT(
                t::psnr(converted.data() + frame_bytes * std::size_t(i), source.data(), source.size() / 4),
                40.0)
                << where << " ffmpeg frame " << i;
            auto image = footage.frame(i, 0, true);
            ASSERT_TRUE(image) << where << " frame " << i;
            EXPECT_GT(t::psnr(pixels_of(image->image).data(), source.data(), source.size() / 4), 40.0)
                << where << " footage frame " << i;
        }
    }
}

} // namespace
