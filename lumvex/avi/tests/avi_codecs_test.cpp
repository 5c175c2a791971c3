// AVI files as other programs write them, read through the footage: every
// frame equals the codec library's own decode of the whole file, whether
// frames are asked for in order, at random or backwards, and again from the
// disc cache in a later session.

#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/avi_frame_id.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/avi/tests/footage_reads.h"
#include "lumvex/avi/tests/frame_pixels.h"
#include "lumvex/exception.h"
#include "lumvex/tests/cache_test_support.h"
#include "lumvex/tests/footage_element.h"
#include "platform/tests/avi_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

using cache_test::scratch_folder;
using footage_reads::session;
using lumvex::avi_reader;
namespace t = platform::testing;
using platform::mmioFOURCC;

using cache_test::pixels;

namespace {

constexpr platform::FOURCC fourcc(const char (&code)[5])
{
    return mmioFOURCC(code[0], code[1], code[2], code[3]);
}

struct codec_case {
    const char* label;
    t::encoder_settings settings;
    unsigned width = 96;
    unsigned height = 64;
    int frames = 24;
};

void PrintTo(const codec_case& c, std::ostream* out)
{
    *out << c.label;
}

t::encoder_settings with(t::encoder_settings s, const char* pixel_format)
{
    s.pixel_format = pixel_format;
    return s;
}

// Samples with bidirectional pictures in open groups, as encoders write
// them by default.
t::encoder_settings reordered(const char* encoder, platform::FOURCC code, int gop)
{
    t::encoder_settings s { encoder, code, gop, 2, 3 };
    s.open_gop = true;
    return s;
}

// A codec whose set-up data follows the header, counted into biSize as
// other programs write it.
t::encoder_settings set_up(const char* encoder, platform::FOURCC code, const char* pixel_format = "")
{
    t::encoder_settings s { encoder, code, 1, 0, 0 };
    s.pixel_format = pixel_format;
    s.size_counts_private_data = true;
    return s;
}

const codec_case cases[] = {
    { "mpeg4_b_frames", reordered("mpeg4", fourcc("FMP4"), 12), 96, 64, 100 },
    { "mpeg4_b_frames_long_group", reordered("mpeg4", fourcc("XVID"), 300), 96, 64, 400 },
    { "mpeg1_b_frames", reordered("mpeg1video", fourcc("mpg1"), 12), 96, 64, 60 },
    { "mpeg2_b_frames", reordered("mpeg2video", fourcc("mpg2"), 12), 96, 64, 60 },
    { "huffyuv_yuv422p", set_up("huffyuv", fourcc("HFYU"), "yuv422p") },
    { "huffyuv_rgb24", set_up("huffyuv", fourcc("HFYU"), "rgb24") },
    { "huffyuv_bgra", set_up("huffyuv", fourcc("HFYU"), "bgra") },
    { "ffvhuff_yuv444p", set_up("ffvhuff", fourcc("FFVH"), "yuv444p") },
    { "ffvhuff_yuv420p", set_up("ffvhuff", fourcc("FFVH"), "yuv420p") },
    { "ffv1_level3",
        [] {
            auto s = set_up("ffv1", fourcc("FFV1"));
            s.options = { { "level", "3" } };
            return s;
        }() },
    { "utvideo_yuv420p", set_up("utvideo", fourcc("ULY0"), "yuv420p") },
    { "utvideo_yuv422p", set_up("utvideo", fourcc("ULY2"), "yuv422p") },
    { "utvideo_yuv444p", set_up("utvideo", fourcc("ULY4"), "yuv444p") },
    { "utvideo_gbrp", set_up("utvideo", fourcc("ULRG"), "gbrp") },
    { "utvideo_gbrap", set_up("utvideo", fourcc("ULRA"), "gbrap") },
    { "h263", { "h263", fourcc("H263"), 12, 0, 3 }, 176, 144 },
    { "h263_plus", { "h263p", fourcc("H263"), 12, 0, 3 } },
    { "sorenson_h263", { "flv", fourcc("FLV1"), 12, 0, 3 } },
    { "wmv2", { "wmv2", fourcc("WMV2"), 12, 0, 3 } },
    { "vp8", { "libvpx", fourcc("VP80"), 12, 0, 0 } },
    { "zmbv", with({ "zmbv", fourcc("ZMBV"), 12, 0, 0 }, "bgr0") },
    { "png", with({ "png", fourcc("MPNG"), 1, 0, 0 }, "rgb24") },
    { "magicyuv", set_up("magicyuv", fourcc("MAGY"), "yuv422p") },
    { "jpeg_ls", with({ "jpegls", fourcc("MJLS"), 1, 0, 0 }, "bgr24") },
    { "lossless_jpeg", with({ "ljpeg", fourcc("LJPG"), 1, 0, 0 }, "bgr24") },
    { "asus_v1", { "asv1", fourcc("ASV1"), 1, 0, 3 } },
    { "snow", { "snow", fourcc("SNOW"), 12, 0, 3 } },
    { "prores_10_bit", with({ "prores", fourcc("apcn"), 1, 0, 0 }, "yuv422p10le") },
    { "h264_b_frames", { "libx264", fourcc("H264"), 12, 3, 0 }, 96, 64, 60 },
    { "h264_b_frames_open_groups", reordered("libx264", fourcc("H264"), 12), 96, 64, 100 },
    { "grey_raw", with({ "rawvideo", fourcc("Y800"), 1, 0, 0 }, "gray") },
    // A codec with bidirectional pictures whose headers are not read: its
    // pictures are told by the order they come out in.
    { "hevc_b_frames",
        [] {
            t::encoder_settings s { "libx265", fourcc("hev1"), 12, 3, 0 };
            s.options = { { "x265-params", "open-gop=0:log-level=0" } };
            return s;
        }(),
        96, 64, 40 },
};

class AviCodecs : public ::testing::TestWithParam<codec_case> {
protected:
    void SetUp() override
    {
        const codec_case& c = GetParam();
        t::avi_layout layout;
        auto samples = t::encoded_samples(c.width, c.height, c.frames, c.settings, layout);
        if (samples.empty())
            GTEST_SKIP() << "no " << c.settings.encoder << " encoder here";
        m_path = m_folder.file("clip.avi");
        t::write_avi(m_path, layout, samples);
        m_reference = t::reference_decode(m_path);
        ASSERT_EQ(m_reference.size(), samples.size()) << "the codec library shows every sample";
    }

    scratch_folder m_folder;
    std::string m_path;
    std::vector<std::vector<std::uint8_t>> m_reference;
};

} // namespace

TEST_P(AviCodecs, FramesAreTheLibrarysDecodeInOrderAtRandomBackwardsAndFromTheDiscCache)
{
    footage_reads::read_in_every_order(
        m_folder.root(), m_path, m_reference, static_cast<int>(m_reference.size()), [](int f) { return f; });
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, AviCodecs, ::testing::ValuesIn(cases),
    [](const ::testing::TestParamInfo<codec_case>& info) { return std::string(info.param.label); });

// An older build counted the frames of such files in the order of their
// samples; what it left in the disc cache is another frame's picture.
TEST(AviReorderedFrames, FramesThatAnOlderBuildStoredInTheDiscCacheAreNotServed)
{
    scratch_folder folder;
    t::avi_layout layout;
    const auto samples = t::encoded_samples(96, 64, 30, reordered("mpeg4", fourcc("FMP4"), 12), layout);
    const std::string path = folder.file("clip.avi");
    t::write_avi(path, layout, samples);
    const auto reference = t::reference_decode(path);
    const int n = static_cast<int>(reference.size());
    {
        session older(folder.root() + "disc/");
        avi_reader footage(path, &older.coordinator, 10);
        for (int f = 0; f < n; ++f) {
            const auto key = footage.frame_id(f);
            const auto& id = dynamic_cast<const lumvex::avi_frame_id&>(*key);
            ASSERT_TRUE(id.reordered());
            boost::shared_ptr<lumvex::item_id> stored(
                new lumvex::avi_frame_id(f, id.path(), id.duration(), true, id.stamp()));
            img::image<img::BGRA<unsigned char>> black;
            black.resize(96, 64, 4);
            black.fill({ 0, 0, 0, 0xFF });
            older.disc.put(boost::shared_ptr<lumvex::cached_image>(new lumvex::cached_image(stored, black)),
                lumvex::placement::back);
        }
    }
    session later(folder.root() + "disc/");
    avi_reader footage(path, &later.coordinator, 10);
    for (int f = 0; f < n; ++f) {
        const auto key = footage.frame_id(f);
        const auto& id = dynamic_cast<const lumvex::avi_frame_id&>(*key);
        ASSERT_TRUE(later.disc.contains(boost::shared_ptr<lumvex::item_id>(new lumvex::avi_frame_id(
                                            f, id.path(), id.duration(), true, id.stamp())),
            lumvex::placement::keep))
            << f;
    }
    for (int f = 0; f < n; ++f)
        ASSERT_TRUE(pixels(footage.frame(f, 0, true)->image) == reference[std::size_t(f)]) << f;
}

// Other programs store codecs they have no FourCC for as uncompressed
// (biCompression 0): samples shorter than a frame. Such a file is refused
// when it is opened, naming the file and the frame, rather than showing
// black without a word. A project that has it as footage (an older build
// opened it) still opens, and each frame fails when it is read.
TEST(AviShortRawSamples, AreRefusedAtOpeningNamingTheFileAndTheFrame)
{
    scratch_folder folder;
    t::avi_layout layout;
    auto samples = t::uncompressed_samples(96, 64, 4, 24, false, layout);
    for (auto& s : samples)
        s.data.resize(s.data.size() / 3);
    const std::string path = folder.file("coded.avi");
    t::write_avi(path, layout, samples);
    session s(folder.root() + "disc/");
    const std::string text = "error decompressing sample from AVI stream: bad size: " + path
        + ", frame #0 (the sample holds 6144 bytes, fewer than a frame)";
    try {
        avi_reader footage(path, &s.coordinator, 10);
        FAIL();
    } catch (const img::avi::exception& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }

    cache_test::footage_element project;
    project.element.set_attribute("type", "avi");
    project.element.set_attribute("path", "coded.avi");
    avi_reader footage("", &s.coordinator, 10);
    xml::stream in(project.element, true);
    footage.serialize(in, folder.root());
    EXPECT_EQ(footage.frame_count(), 4);
    try {
        footage.frame(0, 0, true);
        FAIL();
    } catch (const lumvex::exception& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}
