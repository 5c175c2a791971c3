/*
 * Tests the compressors that the platform lists through its ICInfo table: which codes open, what
 * each refuses and the reason it gives, its saved state block, and whether its samples decode back
 * to the pictures. Each test opens a compressor by its four-character code and then keeps to the
 * order of calls the tests rely on: frames_info if any, output_format, begin, compress or
 * compress_rows for each frame, and end. Samples are decoded either through video_decompressor or
 * straight through the codec library's decoders, which read rates and colours from them. When
 * H.264 cannot be opened, its cases are skipped.
 */
#include "platform/video/video_compressor.h"

#include "platform/tests/avi_samples.h"
#include "platform/video/video_decompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using platform::BITMAPINFOHEADER;
using platform::ICERR_BADFORMAT;
using platform::ICERR_BADPARAM;
using platform::ICERR_OK;
using platform::mmioFOURCC;
using platform::video_compressor;
namespace t = platform::testing;

// Takes the first four characters as they are, so case counts: "mjpg" and "MJPG" are different
// codes. `c` must hold at least four characters.
platform::FOURCC code(const char* c)
{
    return mmioFOURCC(c[0], c[1], c[2], c[3]);
}

// A header for uncompressed input frames. Only its size, width, height, planes and depth are set
// here; query refuses a negative height or a zero width.
BITMAPINFOHEADER input(std::int32_t width, std::int32_t height, std::uint16_t bits)
{
    BITMAPINFOHEADER h;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    return h;
}

// The picture of frame `index`: the test picture for lossless compressors,
// the smooth one for the others.
std::vector<std::uint8_t> frame_picture(unsigned width, unsigned height, int index, bool lossless)
{
    return lossless ? t::test_picture(width, height, index) : t::smooth_picture(width, height, index);
}

// Picture `index` as a bottom-up DIB of that depth.
std::vector<std::uint8_t> dib(unsigned width, unsigned height, int index, unsigned bits, bool lossless = true)
{
    // The row stride is rounded up to a multiple of 4 bytes: 13 pixels at 24 bits are 312 bits,
    // and (312 + 31) / 32 * 4 gives 40 bytes.
    auto p = frame_picture(width, height, index, lossless);
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> out(stride * height, 0);
    // Picture row y becomes buffer row height - 1 - y. Source pixels are 4 bytes each, and only
    // the first bits / 8 of them are copied, so at 24 bits the fourth byte of each pixel is
    // dropped.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            std::memcpy(&out[(height - 1 - y) * stride + x * (bits / 8)],
                &p[(std::size_t(y) * width + x) * 4], bits / 8);
    return out;
}

// Walks ICInfo from index 0 until it returns false, and gives each compressor's code as text in
// the table's order.
std::vector<std::string> installed_codes()
{
    std::vector<std::string> codes;
    platform::ICINFO info;
    for (int i = 0; platform::ICInfo(platform::ICTYPE_VIDEO, i, info); ++i)
        codes.push_back(platform::fourcc_text(info.fccHandler));
    return codes;
}

TEST(VideoCompressor, TableListsTheOfferedCompressorsInOrder)
{
    auto codes = installed_codes();
    // The first seven entries are fixed; H.264, when it is present, is the eighth.
    std::vector<std::string> expected = { "DIB ", "MJPG", "FMP4", "HFYU", "FFV1", "ULRG", "ULY0" };
    ASSERT_GE(codes.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(codes.begin(), codes.begin() + 7), expected);
    if (codes.size() > 7) {
        EXPECT_EQ(codes[7], "H264");
    }
    platform::ICINFO info;
    // Only the video type lists compressors, and a negative index lists none.
    EXPECT_FALSE(platform::ICInfo(code("vids"), 0, info));
    EXPECT_FALSE(platform::ICInfo(platform::ICTYPE_VIDEO, -1, info));
    // Index 2 is FMP4 in the order above; it offers quality and temporal compression.
    ASSERT_TRUE(platform::ICInfo(platform::ICTYPE_VIDEO, 2, info));
    EXPECT_EQ(info.dwFlags, platform::VIDCF_QUALITY | platform::VIDCF_TEMPORAL);
    EXPECT_FALSE(info.szName.empty());
}

TEST(VideoCompressor, UnknownOrMiscasedCodesDoNotOpen)
{
    // An unknown code, the right code in lower case, and zero each give no compressor.
    EXPECT_EQ(video_compressor::open(code("QQQQ")), nullptr);
    EXPECT_EQ(video_compressor::open(code("mjpg")), nullptr);
    EXPECT_EQ(video_compressor::open(0), nullptr);
}

TEST(VideoCompressor, QueryRefusesWhatItCannotTake)
{
    auto c = video_compressor::open(code("FMP4"));
    ASSERT_NE(c, nullptr);
    // Refused in turn: a 16-bit depth, a negative height, a zero width, a width of 100000, and
    // input that is already compressed.
    EXPECT_EQ(c->query(input(64, 48, 16)), ICERR_BADFORMAT);
    EXPECT_EQ(c->query(input(64, -48, 24)), ICERR_BADFORMAT);
    EXPECT_EQ(c->query(input(0, 48, 24)), ICERR_BADFORMAT);
    EXPECT_EQ(c->query(input(100000, 48, 24)), ICERR_BADFORMAT);
    auto foreign = input(64, 48, 24);
    foreign.biCompression = code("MJPG");
    EXPECT_EQ(c->query(foreign), ICERR_BADFORMAT);
    // max_size gives 0 for an input format that query refuses.
    EXPECT_EQ(c->max_size(input(64, 48, 16)), 0u);
    EXPECT_EQ(c->query(input(64, 48, 24)), ICERR_OK);
    EXPECT_EQ(c->query(input(64, 48, 32)), ICERR_OK);
    // H.264 takes only even widths and heights.
    if (auto h264 = video_compressor::open(code("H264"))) {
        EXPECT_EQ(h264->query(input(63, 48, 24)), ICERR_BADFORMAT);
        EXPECT_EQ(h264->query(input(64, 47, 24)), ICERR_BADFORMAT);
        EXPECT_EQ(h264->query(input(64, 48, 24)), ICERR_OK);
    }
}

// Every compressor at an odd size and at the limits of its own: one that
// cannot take the size refuses the output format and the begin alike, and
// tells why in a sentence naming it by its offered name and the size. A
// reason ending in ": " is the codec library's, its own text following.
TEST(VideoCompressor, FrameSizeTakenOrRefusedWithTheReason)
{
    struct size_case {
        const char* code;
        std::int32_t width;
        std::int32_t height;
        std::uint16_t bits;
        std::string reason; // empty: the size is taken
    };
    const size_case cases[] = {
        { "DIB ", 321, 239, 24, "" },
        { "MJPG", 321, 239, 24, "" },
        { "FMP4", 321, 239, 24, "" },
        { "HFYU", 321, 239, 24, "" },
        { "FFV1", 321, 239, 32, "" },
        { "ULRG", 321, 239, 24, "" },
        { "ULY0", 321, 239, 24, "Ut Video YUV 4:2:0 takes only even frame widths and heights (321 x 239)" },
        { "ULY0", 320, 239, 32, "Ut Video YUV 4:2:0 takes only even frame widths and heights (320 x 239)" },
        { "H264", 321, 239, 24, "H.264 takes only even frame widths and heights (321 x 239)" },
        { "H264", 321, 240, 32, "H.264 takes only even frame widths and heights (321 x 240)" },
        { "FMP4", 8191, 16, 24, "" },
        { "FMP4", 8192, 16, 24, "MPEG-4 Part 2 takes frames of at most 8191 x 8191 (8192 x 16)" },
        { "H264", 16384, 16, 24, "" },
        { "H264", 16, 16386, 24, "H.264 takes frames of at most 16384 x 16384 (16 x 16386)" },
        { "MJPG", 16384, 16384, 24, "Motion JPEG refuses 16384 x 16384 frames: " },
        { "DIB ", 32769, 16, 24,
            "Full Frames (Uncompressed) takes frames of at most 32768 x 32768 (32769 x 16)" },
        { "DIB ", 32768, 32768, 24,
            "Full Frames (Uncompressed) takes frames of at most 2147483647 bytes (32768 x 32768 at 24 "
            "bits)" },
    };
    // Compressors that cannot be opened are passed over.
    for (const auto& k : cases) {
        const std::string where
            = std::string(k.code) + " " + std::to_string(k.width) + " x " + std::to_string(k.height);
        auto c = video_compressor::open(code(k.code));
        if (c == nullptr)
            continue;
        // A reason ending in a space is only a prefix, and the codec library's own text must
        // follow it; for example "Motion JPEG refuses 16384 x 16384 frames: " must be followed by
        // more.
        const auto expect_reason = [&] {
            const std::string& got = c->refusal();
            if (k.reason.back() == ' ') {
                EXPECT_EQ(got.compare(0, k.reason.size(), k.reason), 0) << where << ": " << got;
                EXPECT_GT(got.size(), k.reason.size()) << where;
            } else {
                EXPECT_EQ(got, k.reason) << where;
            }
        };
        const auto in = input(k.width, k.height, k.bits);
        std::vector<std::uint8_t> format;
        // output_format is asked first. When it refuses, query and begin must refuse too and leave
        // the same reason in refusal().
        const int r = c->output_format(in, format);
        if (k.reason.empty()) {
            EXPECT_EQ(r, ICERR_OK) << where << ": " << c->refusal();
            EXPECT_EQ(c->refusal(), "") << where;
            EXPECT_EQ(c->query(in), ICERR_OK) << where;
            EXPECT_EQ(c->begin(in, format), ICERR_OK) << where;
            EXPECT_EQ(c->refusal(), "") << where;
            c->end();
            continue;
        }
        EXPECT_NE(r, ICERR_OK) << where;
        expect_reason();
        EXPECT_EQ(c->query(in), ICERR_BADFORMAT) << where;
        EXPECT_EQ(c->begin(in, format), ICERR_BADFORMAT) << where;
        expect_reason();
        // max_size is checked only where a size limit is passed: past 32768 pixels, or past the
        // byte limit, as 32768 x 32768 at 24 bits is 98304 bytes a row times 32768 rows,
        // 3221225472 bytes, over 2147483647.
        if (k.width > 32768 || k.reason.find(" bytes ") != std::string::npos) {
            EXPECT_EQ(c->max_size(in), 0u) << where;
            expect_reason();
        }
        // A size it takes clears the reason.
        ASSERT_EQ(c->output_format(input(64, 48, 24), format), ICERR_OK) << where;
        EXPECT_EQ(c->refusal(), "") << where;
    }
}

TEST(VideoCompressor, ForeignOrOutOfRangeStateIsRefusedAndChangesNothing)
{
    auto c = video_compressor::open(code("MJPG"));
    ASSERT_NE(c, nullptr);
    // The default block is state_size bytes long and begins with "TVCS".
    const auto defaults = c->state();
    ASSERT_EQ(defaults.size(), video_compressor::state_size);
    EXPECT_EQ(std::memcmp(defaults.data(), "TVCS", 4), 0);

    auto edited = defaults;
    // Bytes 8 to 11 hold the quality, little-endian: 0x10, 0x27 is 0x2710, or 10000.
    edited[8] = 0x10; // quality 10000
    edited[9] = 0x27;
    edited[10] = 0;
    edited[11] = 0;
    ASSERT_EQ(c->set_state(edited.data(), edited.size()), ICERR_OK);
    EXPECT_EQ(c->state(), edited);

    // Each refused block must leave the state as the last block that was taken.
    auto bad = [&](std::vector<std::uint8_t> block) {
        EXPECT_EQ(c->set_state(block.data(), block.size()), ICERR_BADPARAM);
        EXPECT_EQ(c->state(), edited);
    };
    // In turn: another magic, version 2 in byte 4, quality 0x2810 (10256, past 10000), bytes 12 to
    // 15 all zero, one byte too many, and only the first 8 bytes.
    auto magic = edited;
    magic[0] = 'X';
    bad(magic);
    auto version = edited;
    version[4] = 2;
    bad(version);
    auto quality = edited;
    quality[9] = 0x28; // 10256
    bad(quality);
    auto key = edited;
    std::memset(&key[12], 0, 4);
    bad(key);
    auto longer = edited;
    longer.push_back(0);
    bad(longer);
    bad(std::vector<std::uint8_t>(edited.begin(), edited.begin() + 8));

    // A null block of size 0 restores the defaults.
    EXPECT_EQ(c->set_state(nullptr, 0), ICERR_OK);
    EXPECT_EQ(c->state(), defaults);

    // Full frames keep no state, and refuse any block given them.
    auto plain = video_compressor::open(code("DIB "));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->state().empty());
    EXPECT_EQ(plain->set_state(defaults.data(), defaults.size()), ICERR_BADPARAM);
}

TEST(VideoCompressor, CompressRefusesBeforeBeginAndWhenTheSampleDoesNotFit)
{
    auto c = video_compressor::open(code("HFYU"));
    ASSERT_NE(c, nullptr);
    auto in = input(32, 16, 24);
    auto frame = dib(32, 16, 0, 24);
    std::vector<std::uint8_t> out(c->max_size(in));
    std::size_t size = 1;
    std::uint32_t flags = 1;
    // Before begin, compress fails and sets the size to 0.
    EXPECT_EQ(c->compress(frame.data(), out.data(), out.size(), size, flags), platform::ICERR_ERROR);
    EXPECT_EQ(size, 0u);

    std::vector<std::uint8_t> format;
    ASSERT_EQ(c->output_format(in, format), ICERR_OK);
    // Byte 16 of the format is the bitmap header's biCompression; begin takes only the very format
    // that output_format gave.
    auto other = format;
    other[16] = 'X';
    EXPECT_EQ(c->begin(in, other), ICERR_BADFORMAT);
    EXPECT_EQ(c->refusal(), "HuffYUV takes only the output format it gave for 32 x 16 frames");
    ASSERT_EQ(c->begin(in, format), ICERR_OK);
    // An output buffer of 8 bytes cannot hold the sample. After end, compress fails again as
    // before begin.
    EXPECT_EQ(c->compress(frame.data(), out.data(), 8, size, flags), platform::ICERR_BADSIZE);
    EXPECT_EQ(c->end(), ICERR_OK);
    EXPECT_EQ(c->compress(frame.data(), out.data(), out.size(), size, flags), platform::ICERR_ERROR);
}

// `bits` is the input depth; `lossless` chooses the exact picture check over the PSNR check, and
// the test picture over the smooth one.
struct round_trip_case {
    const char* code;
    unsigned bits;
    bool lossless;
};

class CompressorRoundTrip : public ::testing::TestWithParam<round_trip_case> { };

// Compresses 30 frames of 48 x 32 and decodes each sample at once with the decompressor found for
// the compressor's code and output format.
TEST_P(CompressorRoundTrip, DecodesBackToThePictures)
{
    const auto param = GetParam();
    auto c = video_compressor::open(code(param.code));
    if (c == nullptr)
        GTEST_SKIP() << param.code << " is not installed";
    const unsigned w = 48;
    const unsigned h = 32;
    auto in = input(w, h, std::uint16_t(param.bits));
    std::vector<std::uint8_t> format;
    ASSERT_EQ(c->output_format(in, format), ICERR_OK);
    ASSERT_EQ(c->begin(in, format), ICERR_OK);
    auto d = platform::video_decompressor::locate(c->info().fccHandler, format);
    ASSERT_NE(d, nullptr);
    std::vector<std::uint8_t> out(c->max_size(in));
    int keys = 0;
    // Decoders on several threads give each picture lag() samples later.
    int shown = 0;
    // The decoder writes pictures at 4 bytes a pixel, in rows of w * 4 bytes.
    std::vector<std::uint8_t> picture(std::size_t(w) * h * 4);
    // Checks the next picture in order. Lossless codecs must give the first three bytes of every
    // pixel exactly; the others must come within 40 dB PSNR of the smooth picture.
    const auto check = [&] {
        const int i = shown++;
        auto expected = frame_picture(w, h, i, param.lossless);
        if (param.lossless) {
            for (std::size_t p = 0; p < std::size_t(w) * h; ++p)
                ASSERT_EQ(std::memcmp(&picture[4 * p], &expected[4 * p], 3), 0)
                    << param.code << " pixel " << p;
        } else {
            EXPECT_GT(t::psnr(picture.data(), expected.data(), std::size_t(w) * h), 40.0) << i;
        }
    };
    for (int i = 0; i < 30; ++i) {
        auto frame = dib(w, h, i, param.bits, param.lossless);
        std::size_t size = 0;
        std::uint32_t flags = 0;
        ASSERT_EQ(c->compress(frame.data(), out.data(), out.size(), size, flags), ICERR_OK) << i;
        ASSERT_GT(size, 0u);
        keys += (flags & platform::AVIIF_KEYFRAME) ? 1 : 0;
        if (i == 0) {
            EXPECT_TRUE(flags & platform::AVIIF_KEYFRAME);
        }
        std::vector<std::uint8_t> sample(out.begin(), out.begin() + std::ptrdiff_t(size));
        // The sample is padded with input_padding zero bytes past its end for the decoder.
        sample.resize(size + platform::video_decompressor::input_padding, 0);
        ASSERT_EQ(d->decode(sample.data(), size), ICERR_OK);
        // Every picture the decoder has ready is taken before the next sample is sent.
        while (d->next_frame(picture.data(), std::ptrdiff_t(w) * 4))
            check();
        // By frame i, no more than lag() pictures may still be waiting: for a lag of 2, at frame 5
        // at least 4 must have been shown.
        ASSERT_GE(shown, i + 1 - d->lag()) << i;
    }
    // finish gives up the pictures still held back, so all 30 are shown in the end.
    ASSERT_EQ(d->finish(), ICERR_OK);
    while (d->next_frame(picture.data(), std::ptrdiff_t(w) * 4))
        check();
    EXPECT_EQ(shown, 30);
    EXPECT_GE(keys, 1);
    EXPECT_EQ(c->end(), ICERR_OK);
}

INSTANTIATE_TEST_SUITE_P(Installed, CompressorRoundTrip,
    ::testing::Values(round_trip_case { "DIB ", 24, true }, round_trip_case { "DIB ", 32, true },
        round_trip_case { "MJPG", 24, false }, round_trip_case { "FMP4", 32, false },
        round_trip_case { "HFYU", 24, true }, round_trip_case { "HFYU", 32, true },
        round_trip_case { "FFV1", 24, true }, round_trip_case { "FFV1", 32, true },
        round_trip_case { "ULRG", 24, true }, round_trip_case { "ULRG", 32, true },
        round_trip_case { "ULY0", 24, false }, round_trip_case { "H264", 24, false }),
    [](const auto& info) {
        // Test names cannot hold a space, so "DIB " becomes "DIB"; with the depth the names are,
        // for example, DIB24 and HFYU32.
        std::string n = info.param.code;
        if (n == "DIB ")
            n = "DIB";
        return n + std::to_string(info.param.bits);
    });

} // namespace

namespace {

// Rows in any order and at 32 bits give the samples the bottom-up input
// format gives.
TEST(VideoCompressor, RowsInAnyLayoutCompressAsTheInputFormat)
{
    // Two compressors of the same code, begun alike: one compresses the bottom-up DIB, the other
    // compress_rows of the top-down 32-bit BGRA picture with a stride of w * 4. Both must give the
    // same bytes. The width 13 makes the 24-bit DIB rows carry padding.
    for (const char* name : { "DIB ", "HFYU", "FFV1" })
        for (unsigned bits : { 24u, 32u }) {
            const unsigned w = 13;
            const unsigned h = 6;
            auto a = video_compressor::open(code(name));
            auto b = video_compressor::open(code(name));
            ASSERT_NE(a, nullptr);
            auto in = input(w, h, std::uint16_t(bits));
            std::vector<std::uint8_t> format;
            ASSERT_EQ(a->output_format(in, format), ICERR_OK);
            ASSERT_EQ(a->begin(in, format), ICERR_OK);
            ASSERT_EQ(b->output_format(in, format), ICERR_OK);
            ASSERT_EQ(b->begin(in, format), ICERR_OK);
            std::vector<std::uint8_t> out_a(a->max_size(in));
            std::vector<std::uint8_t> out_b(b->max_size(in));
            for (int i = 0; i < 3; ++i) {
                auto bgra = t::test_picture(w, h, i);
                auto converted = dib(w, h, i, bits);
                std::size_t size_a = 0;
                std::size_t size_b = 0;
                std::uint32_t flags = 0;
                ASSERT_EQ(a->compress(converted.data(), out_a.data(), out_a.size(), size_a, flags), ICERR_OK);
                ASSERT_EQ(b->compress_rows(bgra.data(), std::ptrdiff_t(w) * 4, 32, out_b.data(), out_b.size(),
                              size_b, flags),
                    ICERR_OK);
                ASSERT_EQ(size_a, size_b) << name << bits;
                EXPECT_EQ(std::memcmp(out_a.data(), out_b.data(), size_a), 0)
                    << name << " " << bits << " frame " << i;
            }
            std::size_t size = 0;
            std::uint32_t flags = 0;
            // A 16-bit row depth is refused.
            EXPECT_EQ(b->compress_rows(out_b.data(), 16, 16, out_b.data(), out_b.size(), size, flags),
                platform::ICERR_BADFORMAT);
        }
}

} // namespace

namespace {

// The output format's bitmap header counts the codec's set-up data, as
// readers that take the data from biSize expect: biSize is the block's
// size.
TEST(VideoCompressor, OutputFormatSizeCountsTheSetUpData)
{
    // Every compressor in the table, at a small and a large size. The first 4 bytes of the block,
    // biSize read little-endian, must equal the block's length; HuffYUV must carry set-up data
    // past the 40-byte header.
    for (const std::string& name : installed_codes())
        for (auto [w, h] : { std::pair { 48, 32 }, std::pair { 1024, 768 } }) {
            auto c = video_compressor::open(code(name.c_str()));
            ASSERT_NE(c, nullptr);
            std::vector<std::uint8_t> format;
            ASSERT_EQ(c->output_format(input(w, h, 24), format), ICERR_OK) << name;
            ASSERT_GE(format.size(), 40u) << name;
            const std::uint32_t size = std::uint32_t(format[0]) | std::uint32_t(format[1]) << 8
                | std::uint32_t(format[2]) << 16 | std::uint32_t(format[3]) << 24;
            EXPECT_EQ(size, format.size()) << name << " " << w << " x " << h;
            if (name == "HFYU") {
                EXPECT_GT(size, 40u);
            }
        }
}

TEST(VideoCompressor, FramesInfoRefusesZeroTermsAndChangesOnlyBeforeBegin)
{
    auto c = video_compressor::open(code("FMP4"));
    ASSERT_NE(c, nullptr);
    // A zero term is refused, and the reason names the rate; a rate that is taken clears the
    // reason.
    EXPECT_EQ(c->frames_info(0, 1), ICERR_BADPARAM);
    EXPECT_EQ(c->refusal(), "MPEG-4 Part 2 takes only rates of two positive terms (0 / 1)");
    EXPECT_EQ(c->frames_info(25, 0), ICERR_BADPARAM);
    EXPECT_EQ(c->frames_info(30000, 1001), ICERR_OK);
    EXPECT_TRUE(c->refusal().empty());
    auto in = input(64, 48, 24);
    std::vector<std::uint8_t> format;
    ASSERT_EQ(c->output_format(in, format), ICERR_OK);
    ASSERT_EQ(c->begin(in, format), ICERR_OK);
    // Once begin has been called, the rate cannot change until end.
    EXPECT_EQ(c->frames_info(60, 1), platform::ICERR_ERROR);
    EXPECT_EQ(c->refusal(), "MPEG-4 Part 2 is compressing already");
    EXPECT_EQ(c->end(), ICERR_OK);
    EXPECT_EQ(c->frames_info(60, 1), ICERR_OK);
    // Rates beyond what 16-bit terms come near are taken all the same.
    for (auto [rate, scale] : { std::pair { 2000000000u, 1u }, std::pair { 1u, 2000000000u } }) {
        EXPECT_EQ(c->frames_info(rate, scale), ICERR_OK);
        EXPECT_EQ(c->output_format(in, format), ICERR_OK) << rate << "/" << scale << ": " << c->refusal();
    }
    // Full frames carry no timing and take any rate all the same.
    auto dib = video_compressor::open(code("DIB "));
    EXPECT_EQ(dib->frames_info(10000000, 333667), ICERR_OK);
}

// What the codec library's decoder reads from a compressor's first samples:
// its context after the first picture, and that picture's colours.
struct decoded_stream {
    // Read from the codec context once the first picture is out, and from that picture; `pictures`
    // counts every picture decoded.
    AVRational framerate {};
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    int pictures = 0;
};

// Compresses three smooth 24-bit frames at the rate given and decodes them with the codec
// library's decoder for `id`. A compressor that cannot be opened gives the defaults, with pictures
// 0.
decoded_stream compress_and_decode(
    const char* name, AVCodecID id, std::uint32_t rate, std::uint32_t scale, unsigned w, unsigned h)
{
    decoded_stream got;
    auto c = video_compressor::open(code(name));
    if (c == nullptr)
        return got;
    // The rate is set before output_format and begin, since it cannot change once compression has
    // begun.
    EXPECT_EQ(c->frames_info(rate, scale), ICERR_OK);
    auto in = input(std::int32_t(w), std::int32_t(h), 24);
    std::vector<std::uint8_t> format;
    EXPECT_EQ(c->output_format(in, format), ICERR_OK);
    EXPECT_EQ(c->begin(in, format), ICERR_OK);
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The buffer is larger by the codec library's input padding, which its decoders may read past
    // a packet's end.
    std::vector<std::uint8_t> out(c->max_size(in) + AV_INPUT_BUFFER_PADDING_SIZE);
    // Takes every picture the decoder has ready; only the first sets the framerate and colours.
    const auto take = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            if (got.pictures++ == 0) {
                got.framerate = context->framerate;
                got.space = frame->colorspace;
                got.range = frame->color_range;
                got.primaries = frame->color_primaries;
                got.transfer = frame->color_trc;
            }
            av_frame_unref(frame);
        }
    };
    for (int i = 0; i < 3; ++i) {
        auto pixels = dib(w, h, i, 24, false);
        std::size_t size = 0;
        std::uint32_t flags = 0;
        EXPECT_EQ(c->compress(pixels.data(), out.data(), out.size(), size, flags), ICERR_OK);
        // The packet points into `out` and is pointed there again for each sample.
        packet->data = out.data();
        packet->size = int(size);
        EXPECT_EQ(avcodec_send_packet(context, packet), 0);
        take();
    }
    // An empty packet starts draining, so that take collects the pictures the decoder still holds.
    avcodec_send_packet(context, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    c->end();
    return got;
}

// MPEG-4 part 2 and H.264 state the stream's rate in their samples: H.264
// in its timing information, MPEG-4 as the ticks of a second of its time
// base, one tick a frame.
TEST(VideoCompressor, TimedCodecsStateTheStreamsRate)
{
    // For MPEG-4 only the numerator is checked: 30000/1001 must give 30000 ticks a second.
    for (auto [rate, scale] : { std::pair { 30000u, 1001u }, std::pair { 50u, 1u }, std::pair { 25u, 2u } }) {
        const auto mpeg4 = compress_and_decode("FMP4", AV_CODEC_ID_MPEG4, rate, scale, 64, 48);
        EXPECT_EQ(mpeg4.pictures, 3);
        EXPECT_EQ(mpeg4.framerate.num, int(rate)) << rate << "/" << scale;
        // H.264 is tried only when it can be opened.
        if (!video_compressor::open(code("H264")))
            continue;
        const auto h264 = compress_and_decode("H264", AV_CODEC_ID_H264, rate, scale, 64, 48);
        EXPECT_EQ(h264.pictures, 3);
        EXPECT_EQ(h264.framerate.num, int(rate)) << rate << "/" << scale;
        EXPECT_EQ(h264.framerate.den, int(scale)) << rate << "/" << scale;
    }
    // Terms beyond 16 bits are stated as closely as 16 bits can.
    const auto mpeg4 = compress_and_decode("FMP4", AV_CODEC_ID_MPEG4, 10000000, 333667, 64, 48);
    EXPECT_EQ(mpeg4.pictures, 3);
    EXPECT_GT(mpeg4.framerate.num, 0);
    EXPECT_LE(mpeg4.framerate.num, 65535);
}

// MPEG-4 part 2 and H.264 say which colours their YUV frames hold: the
// BT.601 matrix in the limited range, with the BT.709 primaries and
// transfer, at every size.
TEST(VideoCompressor, YuvCodecsStateTheirColours)
{
    for (auto [name, id] :
        { std::pair { "FMP4", AV_CODEC_ID_MPEG4 }, std::pair { "H264", AV_CODEC_ID_H264 } })
        for (auto [w, h] : { std::pair { 64u, 48u }, std::pair { 1280u, 720u } }) {
            // Sizes of a compressor that cannot be opened are skipped.
            if (!video_compressor::open(code(name)))
                continue;
            const auto got = compress_and_decode(name, id, 25, 1, w, h);
            const std::string where = std::string(name) + " " + std::to_string(w) + " x " + std::to_string(h);
            EXPECT_EQ(got.pictures, 3) << where;
            EXPECT_EQ(got.space, AVCOL_SPC_SMPTE170M) << where;
            EXPECT_EQ(got.range, AVCOL_RANGE_MPEG) << where;
            EXPECT_EQ(got.primaries, AVCOL_PRI_BT709) << where;
            EXPECT_EQ(got.transfer, AVCOL_TRC_BT709) << where;
        }
}

} // namespace
