/*
 * Tests of img::avi::file and img::avi::decoder on AVI files written by the platform test helpers
 * into one temporary folder per process. Most tests write a file (uncompressed, encoded by the
 * codec library, cut short or with one sample overwritten), open it with file, build a decoder on
 * stream 0 and drive it by seek followed by decode_next. The decoded pixels are compared with the
 * codec library's own decode of the file, exactly or above 40 dB of PSNR. Failures are checked by
 * their full message text, which names the file and the cause. Every name passes through path(),
 * so all tests share the folder made in SetUpTestSuite and removed in TearDownTestSuite.
 */
#include "lumvex/avi/avi_decoder.h"

#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/tests/avi_bytes.h"
#include "lumvex/avi/tests/frame_pixels.h"
#include "platform/tests/avi_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using cache_test::pixels;

namespace {

namespace t = platform::testing;
using platform::mmioFOURCC;

// Seeks and decodes forward until frame n comes out.
void decode_to(img::avi::decoder& d, int n)
{
    // seek(n) may stop at the key frame before n (seek(14) leaves position 10 below), so frames
    // are decoded and dropped until decode_next reports n.
    d.seek(n);
    while (d.decode_next(false) != n) { }
}

class AviDecoding : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the folder name keeps runs going at the same time from sharing files.
        s_dir = std::filesystem::temp_directory_path() / ("avi_decoder_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_dir);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    static std::string path(const std::string& name) { return (s_dir / name).string(); }

    // Writes an encoded file; false when the encoder is missing here.
    static bool encode(const std::string& name, const t::encoder_settings& settings, int frames = 30,
        t::avi_layout::index_kind index = t::avi_layout::index_kind::idx1, unsigned w = 96, unsigned h = 64)
    {
        // encoded_samples takes the layout by reference and fills it, so the index kind and
        // frames_per_riff are set only after it returns.
        t::avi_layout layout;
        auto samples = t::encoded_samples(w, h, frames, settings, layout);
        if (samples.empty())
            return false;
        layout.index = index;
        layout.frames_per_riff = 7;
        t::write_avi(path(name), layout, samples);
        return true;
    }

    // Writes NAME_good.avi of 64 x 48 and NAME_bad.avi, the same with the
    // bytes of sample `damaged` overwritten; returns the reference decode of
    // the good one (empty when the encoder is missing here).
    static std::vector<std::vector<std::uint8_t>> write_damaged(
        const std::string& name, const t::encoder_settings& settings, int frames, int damaged)
    {
        t::avi_layout layout;
        auto samples = t::encoded_samples(64, 48, frames, settings, layout);
        if (samples.empty())
            return {};
        t::write_avi(path(name + "_good.avi"), layout, samples);
        // The sample keeps its length, so every offset and index entry stays the same and only the
        // content of that one frame is wrong.
        for (auto& byte : samples[std::size_t(damaged)].data)
            byte = 0xA5;
        t::write_avi(path(name + "_bad.avi"), layout, samples);
        // The reference comes from the good file because the library's decode of the bad file
        // would differ at and around the damaged sample.
        return t::reference_decode(path(name + "_good.avi"));
    }

    // Decodes every frame in order and compares with the reference decode:
    // exact, or above 40 dB.
    static void expect_like_reference(const std::string& name, bool exact, int expected_frames = -1)
    {
        auto reference = t::reference_decode(path(name));
        img::avi::file file;
        file.open(path(name));
        // When expected_frames is given, the next assertion still requires the library to have
        // decoded that many frames.
        ASSERT_EQ(file.length(), expected_frames < 0 ? int(reference.size()) : expected_frames);
        ASSERT_EQ(reference.size(), std::size_t(file.length()));
        img::avi::decoder d(file, 0);
        for (int i = 0; i < file.length(); ++i) {
            d.seek(i);
            // After frame i-1 has been decoded, seeking to i continues from there, so the very
            // next decode must report i.
            ASSERT_EQ(d.decode_next(false), i);
            auto got = pixels(d.image());
            ASSERT_EQ(got.size(), reference[std::size_t(i)].size());
            // d.image() holds 4 bytes per pixel, hence size / 4 pixels; identical pictures give an
            // infinite PSNR, which is what exact requires.
            double quality = t::psnr(got.data(), reference[std::size_t(i)].data(), got.size() / 4);
            if (exact) {
                EXPECT_TRUE(std::isinf(quality)) << name << " frame " << i << ": " << quality << " dB";
            } else {
                EXPECT_GT(quality, 40.0) << name << " frame " << i;
            }
        }
    }

    static std::filesystem::path s_dir;
};

std::filesystem::path AviDecoding::s_dir;

// Whatever keeps a file from opening, the error names the file and then
// the cause.
TEST_F(AviDecoding, OpeningErrorsNameTheFileAndTheCause)
{
    // Plain text has no RIFF header, so opening fails at the very first check.
    std::ofstream(path("text.avi")) << "Not a video but a note about one.";
    // A format block of 2 MiB.
    t::avi_layout vast;
    // 2u << 20 is 2,097,152 extra bytes after the bitmap header.
    vast.format = t::bitmap_format(16, 16, 24, 0, std::vector<std::uint8_t>(2u << 20, 0));
    t::write_avi(
        path("vast_format.avi"), vast, { t::avi_sample { std::vector<std::uint8_t>(768, 1), true } });
    // A type-1 DV stream whose samples are no DV frames.
    t::avi_layout dv;
    dv.format = t::bitmap_format(720, 576, 24, mmioFOURCC('d', 'v', 's', 'd'));
    t::write_avi(path("no_dv.avi"), dv, { t::avi_sample { std::vector<std::uint8_t>(1000, 1), true } });
    auto bytes = avi_bytes::load(path("no_dv.avi"));
    // In an AVI stream header, fccType sits 8 bytes past the "strh" id (4 bytes of id, 4 of size);
    // "iavs" turns the stream into interleaved DV whose 1000-byte samples hold no DV frame.
    avi_bytes::set_id(bytes, avi_bytes::find_id(bytes, "strh") + 8, "iavs");
    avi_bytes::save(path("no_dv.avi"), bytes);
    const std::pair<std::string, std::string> cases[] = {
        { "missing.avi", "no such file or directory" },
        { "text.avi", "not a RIFF AVI file" },
        { "vast_format.avi", "format block too large" },
        { "no_dv.avi", "no DV frame in the interleaved stream" },
    };
    for (const auto& [name, cause] : cases) {
        img::avi::file file;
        try {
            file.open(path(name));
            ADD_FAILURE() << name << " opened";
        } catch (const img::avi::exception& e) {
            // Every cause is wrapped the same way: fixed prefix, file path, then the cause in
            // parentheses.
            EXPECT_EQ(std::string(e.what()),
                "error opening AVI (possibly it's not a valid AVI file): " + path(name) + " (" + cause + ")");
        }
    }
}

TEST_F(AviDecoding, UnknownDecompressorIsNamed)
{
    t::avi_layout l;
    // The file opens, but no decoder exists for this FourCC, so only building the decoder throws,
    // quoting the four characters.
    l.handler = mmioFOURCC('Q', 'Z', 'Q', 'Z');
    l.format = t::bitmap_format(16, 16, 24, l.handler);
    t::write_avi(path("qzqz.avi"), l, { t::avi_sample { std::vector<std::uint8_t>(10, 1), true } });
    img::avi::file file;
    file.open(path("qzqz.avi"));
    try {
        img::avi::decoder d(file, 0);
        FAIL();
    } catch (const img::avi::exception& e) {
        EXPECT_EQ(
            std::string(e.what()), "AVI decompressor \"QZQZ\" not found in the system: " + path("qzqz.avi"));
    }
}

// A decoder that is there but refuses the stream (here: its set-up data
// cut off) is not "not found": the library's reason and the file are told.
TEST_F(AviDecoding, DecompressorThatRefusesTheStreamSaysWhy)
{
    t::encoder_settings s { "utvideo", mmioFOURCC('U', 'L', 'Y', '0'), 1, 0, 0 };
    s.pixel_format = "yuv420p";
    t::avi_layout l;
    auto samples = t::encoded_samples(32, 16, 2, s, l);
    ASSERT_FALSE(samples.empty());
    // A bitmap info header is 40 bytes, so this drops the codec's set-up data that follows it
    // while keeping the header itself.
    l.format.resize(40);
    t::write_avi(path("uly0.avi"), l, samples);
    img::avi::file file;
    file.open(path("uly0.avi"));
    try {
        img::avi::decoder d(file, 0);
        FAIL();
    } catch (const img::avi::exception& e) {
        EXPECT_EQ(std::string(e.what()),
            "video decompression begin error: the \"ULY0\" decoder refuses the stream: Invalid data found "
            "when "
            "processing input: "
                + path("uly0.avi"));
    }
}

// Samples of an uncompressed stream that are shorter than a frame are not
// its pictures: the frame fails, naming the file and the frame, whether
// errors are tolerated or not; a whole sample after them decodes.
TEST_F(AviDecoding, UncompressedSampleShorterThanAFrameFailsItsFrame)
{
    t::avi_layout l;
    auto samples = t::uncompressed_samples(16, 8, 3, 24, false, l);
    // A 16 x 8 frame at 24 bits needs 16 * 8 * 3 = 384 bytes (rows of 48 bytes need no padding),
    // so 100 is far too short and 383 is one byte short.
    samples[0].data.resize(100);
    samples[1].data.resize(383);
    t::write_avi(path("short.avi"), l, samples);
    img::avi::file file;
    file.open(path("short.avi"));
    img::avi::decoder d(file, 0);
    for (int f : { 0, 1 }) {
        const std::string size = std::to_string(samples[std::size_t(f)].data.size());
        try {
            d.seek(f);
            // Frame 0 is read with errors tolerated and frame 1 without; both must throw, since a
            // short sample is not covered by tolerance.
            d.decode_next(f == 0);
            FAIL() << f;
        } catch (const img::avi::exception& e) {
            EXPECT_EQ(std::string(e.what()),
                "error decompressing sample from AVI stream: bad size: " + path("short.avi") + ", frame #"
                    + std::to_string(f) + " (the sample holds " + size + " bytes, fewer than a frame)");
        }
    }
    // The third sample is whole, so the decoder still works after the two failures.
    d.seek(2);
    EXPECT_EQ(d.decode_next(false), 2);
    EXPECT_EQ(pixels(d.image()), t::uncompressed_picture(16, 8, 2, 24));
}

TEST_F(AviDecoding, AbsurdFrameSizeIsRefusedBeforeAnyAllocation)
{
    t::avi_layout l;
    l.handler = mmioFOURCC('D', 'I', 'B', ' ');
    l.compressed = false;
    // Width 0x7FFFFFFF with a negative (top-down) height of the same size at 32 bits gives a byte
    // count far beyond memory, so building the decoder must throw.
    l.format = t::bitmap_format(0x7FFFFFFF, -0x7FFFFFFF, 32, 0);
    t::write_avi(path("huge.avi"), l, { t::avi_sample { std::vector<std::uint8_t>(10, 1), true } });
    img::avi::file file;
    file.open(path("huge.avi"));
    EXPECT_THROW(img::avi::decoder(file, 0), img::avi::exception);
}

TEST_F(AviDecoding, UnsupportedBitCountIsNamed)
{
    t::avi_layout l;
    l.handler = mmioFOURCC('D', 'I', 'B', ' ');
    l.compressed = false;
    // 16 x 16 at 4 bits is 128 bytes, the size of the sample written, so only the bit count makes
    // it fail.
    l.format = t::bitmap_format(16, 16, 4, 0);
    t::write_avi(path("four.avi"), l, { t::avi_sample { std::vector<std::uint8_t>(128, 1), true } });
    img::avi::file file;
    file.open(path("four.avi"));
    try {
        img::avi::decoder d(file, 0);
        FAIL();
    } catch (const img::avi::exception& e) {
        EXPECT_STREQ(e.what(), "unsupported bit count of AVI stream: 4");
    }
}

TEST_F(AviDecoding, EmptyStreamHasNoStartPosition)
{
    t::avi_layout l;
    // Called only to fill the layout for an 8 x 8, 24-bit stream; the returned samples are dropped
    // and the file gets none.
    t::uncompressed_samples(8, 8, 0, 24, false, l);
    t::write_avi(path("empty.avi"), l, {});
    img::avi::file file;
    file.open(path("empty.avi"));
    EXPECT_EQ(file.length(), 0);
    try {
        img::avi::decoder d(file, 0);
        FAIL();
    } catch (const img::avi::exception& e) {
        EXPECT_EQ(std::string(e.what()),
            "can't find in AVI stream start position to read frame #0: " + path("empty.avi"));
    }
}

TEST(AviErrorText, CodesReadAsTheDecompressorSaysThem)
{
    EXPECT_EQ(img::avi::error_text(0), "ok (no error)");
    EXPECT_EQ(img::avi::error_text(1), "don't draw");
    EXPECT_EQ(img::avi::error_text(3), "go to keyfame");
    EXPECT_EQ(img::avi::error_text(-2), "bad format");
    EXPECT_EQ(img::avi::error_text(-201), "bad image size");
    // A negative code with no text of its own and the positive 7 both read as "unknown error",
    // while -401 has its own text.
    EXPECT_EQ(img::avi::error_text(-400), "unknown error");
    EXPECT_EQ(img::avi::error_text(-401), "custom codec error");
    EXPECT_EQ(img::avi::error_text(7), "unknown error");
}

class UncompressedDecoding : public AviDecoding,
                             public ::testing::WithParamInterface<std::tuple<int, bool>> { };

TEST_P(UncompressedDecoding, FramesAreThePicturesWritten)
{
    auto [bits, top_down] = GetParam();
    t::avi_layout l;
    // A width of 33 makes rows need padding at 8 and 24 bits (33 and 99 bytes round up to 36 and
    // 100), and top_down picks the row order, so the combinations cover both.
    auto samples = t::uncompressed_samples(33, 17, 6, bits, top_down, l);
    std::string name = "raw" + std::to_string(bits) + (top_down ? "td" : "bu") + ".avi";
    t::write_avi(path(name), l, samples);
    img::avi::file file;
    file.open(path(name));
    img::avi::decoder d(file, 0);
    EXPECT_EQ(d.width(), 33u);
    EXPECT_EQ(d.height(), 17u);
    // The order jumps forward past 3 and 4 and then back; uncompressed frames stand alone, so each
    // seek yields exactly the frame asked for.
    for (int i : { 0, 1, 2, 5, 3, 4 }) {
        d.seek(i);
        EXPECT_EQ(d.decode_next(false), i);
        EXPECT_EQ(pixels(d.image()), t::uncompressed_picture(33, 17, i, bits)) << i;
    }
}

// Four depths times two row orders give eight instances.
INSTANTIATE_TEST_SUITE_P(Depths, UncompressedDecoding,
    ::testing::Combine(::testing::Values(8, 16, 24, 32), ::testing::Values(false, true)));

TEST_F(AviDecoding, UncompressedBottomUpMatchesTheReference)
{
    t::avi_layout l;
    // l is bound by reference, so uncompressed_samples has filled it before write_avi reads it.
    t::write_avi(path("raw24.avi"), l, t::uncompressed_samples(40, 30, 5, 24, false, l));
    expect_like_reference("raw24.avi", true);
}

TEST_F(AviDecoding, Mjpeg)
{
    ASSERT_TRUE(encode("mjpg.avi", { "mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 1, 0, 3 }));
    expect_like_reference("mjpg.avi", false);
}

TEST_F(AviDecoding, Mpeg4WithoutBFrames)
{
    ASSERT_TRUE(encode("xvid.avi", { "mpeg4", mmioFOURCC('X', 'V', 'I', 'D'), 12, 0, 3 }));
    expect_like_reference("xvid.avi", false);
}

TEST_F(AviDecoding, Mpeg4WithBFramesComesOutInDisplayOrder)
{
    // Two B-frames per group make the decode order differ from the display order; decode_next must
    // still report display indices.
    ASSERT_TRUE(encode("xvidb.avi", { "mpeg4", mmioFOURCC('D', 'X', '5', '0'), 12, 2, 3 }));
    expect_like_reference("xvidb.avi", false);
}

TEST_F(AviDecoding, MsMpeg4v3)
{
    ASSERT_TRUE(encode("div3.avi", { "msmpeg4", mmioFOURCC('D', 'I', 'V', '3'), 12, 0, 3 }));
    expect_like_reference("div3.avi", false);
}

TEST_F(AviDecoding, HuffYuvIsExact)
{
    ASSERT_TRUE(encode("hfyu.avi", { "huffyuv", mmioFOURCC('H', 'F', 'Y', 'U'), 1, 0, 0 }));
    expect_like_reference("hfyu.avi", true);
}

TEST_F(AviDecoding, Ffv1IsExact)
{
    ASSERT_TRUE(encode("ffv1.avi", { "ffv1", mmioFOURCC('F', 'F', 'V', '1'), 1, 0, 0 }));
    expect_like_reference("ffv1.avi", true);
}

TEST_F(AviDecoding, H264)
{
    // Unlike the other encoders, which are asserted present, a missing H.264 encoder only skips
    // the test.
    if (!encode("h264.avi", { "libx264", mmioFOURCC('H', '2', '6', '4'), 10, 2, 0 }))
        GTEST_SKIP() << "no H.264 encoder here";
    expect_like_reference("h264.avi", false);
}

TEST_F(AviDecoding, OpenDmlIndexedFile)
{
    // The same MPEG-4 clip, indexed the OpenDML way instead of by idx1.
    ASSERT_TRUE(encode("odml.avi", { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 12, 0, 3 }, 30,
        t::avi_layout::index_kind::opendml));
    expect_like_reference("odml.avi", false);
}

TEST_F(AviDecoding, FileWithoutIndexDecodesFromTheChunks)
{
    // With no index at all, the file must find its samples by walking the movie chunks.
    ASSERT_TRUE(encode("noidx.avi", { "mpeg4", mmioFOURCC('X', 'V', 'I', 'D'), 12, 0, 3 }, 30,
        t::avi_layout::index_kind::none));
    expect_like_reference("noidx.avi", false);
}

TEST_F(AviDecoding, SeekingBackwardsAndIntoAGroupGivesTheSameFrames)
{
    ASSERT_TRUE(encode("seek.avi", { "mpeg4", mmioFOURCC('X', 'V', 'I', 'D'), 10, 2, 3 }, 40));
    auto reference = t::reference_decode(path("seek.avi"));
    img::avi::file file;
    file.open(path("seek.avi"));
    img::avi::decoder d(file, 0);
    // A group of 10 puts key frames at 0, 10, 20 and 30; the list goes backwards, forwards across
    // groups, to a key frame (10), just before one (9) and one frame on (26).
    for (int i : { 25, 26, 3, 39, 10, 9, 11, 0, 30, 29 }) {
        d.seek(i);
        if (i == 26) {
            EXPECT_EQ(d.position(), 26) << "forward within the run decodes on";
        }
        decode_to(d, i);
        auto got = pixels(d.image());
        EXPECT_GT(t::psnr(got.data(), reference[std::size_t(i)].data(), got.size() / 4), 40.0) << i;
    }
    // 14 lies in the group starting at 10, so the decoder rewinds to 10 and reports 20 as the next
    // key frame.
    d.seek(14);
    EXPECT_EQ(d.key_start(), 10);
    EXPECT_EQ(d.position(), 10);
    EXPECT_EQ(d.next_key(), 20);
}

TEST_F(AviDecoding, ZeroLengthSampleRepeatsThePreviousFrame)
{
    t::avi_layout l;
    auto samples = t::encoded_samples(64, 48, 10, { "mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 1, 0, 3 }, l);
    // An empty, non-key sample marks a dropped frame; the library skips it, so its decode has 9
    // frames while the file counts 10.
    samples[5].data.clear();
    samples[5].key = false;
    t::write_avi(path("drop.avi"), l, samples);
    auto reference = t::reference_decode(path("drop.avi"));
    ASSERT_EQ(reference.size(), 9u);
    img::avi::file file;
    file.open(path("drop.avi"));
    ASSERT_EQ(file.length(), 10);
    img::avi::decoder d(file, 0);
    for (int i : { 0, 4, 5, 6, 9, 5 }) {
        decode_to(d, i);
        auto got = pixels(d.image());
        // The reference lacks the dropped frame: frame 5 repeats frame 4 and compares with
        // reference[4], frame 6 compares with reference[5], and frame 9 with reference[8].
        std::size_t r = std::size_t(i <= 4 ? i : i - 1);
        EXPECT_GT(t::psnr(got.data(), reference[r].data(), got.size() / 4), 40.0) << i;
    }
}

TEST_F(AviDecoding, FileCutInTheMiddleDecodesAsFarAsItCan)
{
    ASSERT_TRUE(encode("whole.avi", { "mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 1, 0, 3 }, 20));
    auto reference = t::reference_decode(path("whole.avi"));
    std::filesystem::copy_file(path("whole.avi"), path("cut.avi"));
    // Halving the file loses its index and the later samples; the file must still open, with
    // between 4 and 19 frames.
    std::filesystem::resize_file(path("cut.avi"), std::filesystem::file_size(path("whole.avi")) / 2);
    img::avi::file file;
    file.open(path("cut.avi"));
    ASSERT_GT(file.length(), 3);
    ASSERT_LT(file.length(), 20);
    img::avi::decoder d(file, 0);
    for (int i = 0; i < file.length(); ++i) {
        ASSERT_EQ(d.decode_next(false), i);
        auto got = pixels(d.image());
        EXPECT_GT(t::psnr(got.data(), reference[std::size_t(i)].data(), got.size() / 4), 40.0) << i;
    }
}

TEST_F(AviDecoding, OverwrittenFrameFailsThatFrameOnly)
{
    const auto reference
        = write_damaged("mjpeg", { "mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 1, 0, 3 }, 10, 4);
    img::avi::file file;
    file.open(path("mjpeg_bad.avi"));
    img::avi::decoder d(file, 0);
    for (int i = 0; i < 10; ++i) {
        if (i == 4) {
            // The throw consumes frame 4, so the next decode_next in the loop reports frame 5.
            EXPECT_THROW(d.decode_next(false), img::avi::exception);
            continue;
        }
        ASSERT_EQ(d.decode_next(false), i);
        auto got = pixels(d.image());
        EXPECT_GT(t::psnr(got.data(), reference[std::size_t(i)].data(), got.size() / 4), 40.0) << i;
    }
    // Tolerated, the refused frame arrives black.
    d.seek(4);
    ASSERT_EQ(d.decode_next(true), 4);
    auto black = pixels(d.image());
    // Every byte is zero, alpha included.
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](std::uint8_t b) { return b == 0; }));
}

// MPEG-4 decodes on two threads and reports a sample's error one sample
// later; the damaged frame is still the one that fails.
TEST_F(AviDecoding, DamagedMpeg4SampleFailsItsOwnFrame)
{
    const auto reference
        = write_damaged("mpeg4", { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 250, 0, 3 }, 12, 4);
    ASSERT_FALSE(reference.empty());
    img::avi::file file;
    file.open(path("mpeg4_bad.avi"));
    img::avi::decoder d(file, 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(d.decode_next(false), i);
        // Frames before the damage match the reference byte for byte, not just by PSNR.
        EXPECT_EQ(pixels(d.image()), reference[std::size_t(i)]) << i;
    }
    EXPECT_THROW(d.decode_next(false), img::avi::exception);
    // With errors tolerated, decoding carries on through the rest of the group after the failure.
    for (int i = 5; i < 12; ++i)
        EXPECT_EQ(d.decode_next(true), i);
    // Tolerated, the damaged frame is black, and so it is when read on to.
    d.seek(0);
    // Decoding frame 4 straight after frame 3 must still give black, not a picture built from the
    // damaged sample.
    decode_to(d, 3);
    EXPECT_EQ(pixels(d.image()), reference[3]);
    ASSERT_EQ(d.decode_next(true), 4);
    const auto black = pixels(d.image());
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(AviDecoding, UnreadableSampleFailsItsFrameAndNamesTheFile)
{
    t::avi_layout l;
    auto samples = t::uncompressed_samples(16, 8, 6, 24, false, l);
    t::write_avi(path("lost.avi"), l, samples);
    img::avi::file file;
    file.open(path("lost.avi"));
    img::avi::decoder d(file, 0);
    // The file shrinks after opening: its last frames are gone.
    std::filesystem::resize_file(
        path("lost.avi"), std::filesystem::file_size(path("lost.avi")) - 16 * 8 * 3 * 2);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(d.decode_next(false), i);
    try {
        d.decode_next(true);
        FAIL();
    } catch (const img::avi::exception& e) {
        // Only the prefix and path are required; the message may go on with the system's reason.
        EXPECT_NE(std::string(e.what()).find("error reading sample from AVI stream: " + path("lost.avi")),
            std::string::npos);
    }
}

} // namespace
