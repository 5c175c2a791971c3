#include "platform/video/video_decompressor.h"

#include "platform/tests/avi_samples.h"
#include "platform/video/codec_lookup.h"
#include "platform/video/frame_table.h"
#include "platform/video/picture_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using platform::mmioFOURCC;
using platform::video_decompressor;
namespace t = platform::testing;

std::vector<std::uint8_t> padded(std::vector<std::uint8_t> v)
{
    v.resize(v.size() + video_decompressor::input_padding, 0);
    return v;
}

TEST(VideoDecompressor, UnknownFourCCAndBadFormatsFindNone)
{
    EXPECT_EQ(video_decompressor::locate(0, {}), nullptr);
    auto f = t::bitmap_format(16, 16, 24, mmioFOURCC('Q', 'Q', 'Q', 'Q'));
    EXPECT_EQ(video_decompressor::locate(mmioFOURCC('Q', 'Q', 'Q', 'Q'), f), nullptr);
    EXPECT_EQ(video_decompressor::locate(0, t::bitmap_format(0, 16, 24, 0)), nullptr);
    EXPECT_EQ(video_decompressor::locate(0, t::bitmap_format(-4, 16, 24, 0)), nullptr);
    EXPECT_EQ(video_decompressor::locate(0, t::bitmap_format(16, 0, 24, 0)), nullptr);
    // Uncompressed depths other than 8, 16, 24 and 32 bits.
    EXPECT_EQ(video_decompressor::locate(0, t::bitmap_format(16, 16, 12, 0)), nullptr);
    // A block shorter than the header.
    auto cut = t::bitmap_format(16, 16, 24, 0);
    cut.resize(39);
    EXPECT_EQ(video_decompressor::locate(0, cut), nullptr);
}

TEST(VideoDecompressor, FourCCsUsersHaveOpenInAnyCase)
{
    for (const char* code : { "XVID", "xvid", "DIVX", "DX50", "FMP4", "MP4V", "mp4v", "MP42", "MP43", "DIV3",
             "MJPG", "mjpg", "cvid", "dvsd", "HFYU", "FFV1", "H264", "h264", "X264", "AVC1", "avc1", "MSVC",
             "CRAM", "IV32" }) {
        platform::FOURCC c = mmioFOURCC(code[0], code[1], code[2], code[3]);
        auto f = t::bitmap_format(32, 32, 24, c);
        EXPECT_NE(video_decompressor::locate(c, f), nullptr) << code;
    }
}

// FourCCs that the codec library's AVI reader maps to its decoders, beyond
// the common ones: those of its AVI table and of QuickTime files.
TEST(VideoDecompressor, FourCCsTheLibrarysAviReaderKnowsOpen)
{
    for (const char* code : { "mpg1", "mpg2", "MPEG", "H263", "FLV1", "WMV2", "VP80", "ZMBV", "MPNG", "MAGY",
             "MJLS", "LJPG", "ASV1", "SNOW", "apcn", "Y800", "GREY" }) {
        platform::FOURCC c = mmioFOURCC(code[0], code[1], code[2], code[3]);
        EXPECT_NE(video_decompressor::locate(c, t::bitmap_format(32, 32, 24, c)), nullptr) << code;
    }
}

// The places read_pictures gives are the order in which the decoder shows
// the samples' pictures, each tagged with its sample.
TEST(PictureOrder, BidirectionalPicturesComeBeforeThePictureCodedAheadOfThem)
{
    t::encoder_settings s { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 12, 2, 3 };
    s.open_gop = true;
    t::avi_layout l;
    auto samples = t::encoded_samples(64, 48, 40, s, l);
    ASSERT_EQ(samples.size(), 40u);
    char name[] = "/tmp/display_order_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    t::write_avi(name, l, samples);
    platform::avi_file file;
    file.open(name);
    const platform::frame_table table = platform::read_frame_table(file);
    ASSERT_EQ(table.pictures(), 40);
    EXPECT_TRUE(table.reordered());
    EXPECT_FALSE(table.split());
    std::vector<int> order;
    for (int p = 0; p < table.pictures(); ++p)
        order.push_back(table.display_of(p));
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 13),
        (std::vector<int> { 0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11 }));

    auto d = video_decompressor::locate(file.stream_info().fccHandler, file.format());
    ASSERT_NE(d, nullptr);
    std::vector<int> shown(40, -1);
    int next = 0;
    std::vector<std::uint8_t> picture(64 * 48 * 4);
    auto take = [&] {
        for (std::int64_t tag; (tag = d->ready_tag()) != video_decompressor::no_tag;) {
            ASSERT_TRUE(d->next_frame(picture.data(), 64 * 4));
            shown[std::size_t(tag)] = next++;
        }
    };
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < file.length(); ++i) {
        file.read_sample(i, bytes, video_decompressor::input_padding);
        ASSERT_EQ(d->decode(bytes.data(), bytes.size() - video_decompressor::input_padding, i), 0);
        take();
    }
    d->finish();
    take();
    EXPECT_EQ(shown, order);
    ::unlink(name);

    // Without bidirectional pictures every sample keeps its place.
    s.b_frames = 0;
    samples = t::encoded_samples(64, 48, 20, s, l);
    t::write_avi(name, l, samples);
    file.open(name);
    EXPECT_FALSE(platform::read_frame_table(file).reordered());
    ::unlink(name);
}

TEST(VideoDecompressor, HandlerServesWhenTheCompressionIsUnknown)
{
    auto f = t::bitmap_format(32, 32, 24, mmioFOURCC('Q', 'Q', 'Q', 'Q'));
    EXPECT_NE(video_decompressor::locate(mmioFOURCC('d', 'i', 'v', 'x'), f), nullptr);
}

TEST(VideoDecompressor, ShortUncompressedSampleIsBadSize)
{
    auto d = video_decompressor::locate(0, t::bitmap_format(8, 8, 24, 0));
    ASSERT_NE(d, nullptr);
    auto s = padded(std::vector<std::uint8_t>(8 * 8 * 3 - 1));
    EXPECT_EQ(d->decode(s.data(), s.size() - video_decompressor::input_padding), platform::ICERR_BADSIZE);
    std::vector<std::uint8_t> out(8 * 8 * 4);
    EXPECT_FALSE(d->next_frame(out.data(), 32));
}

// Run-length coded 8-bit bitmaps (biCompression 1) keep their palette after
// the header, where the decoder finds it.
TEST(VideoDecompressor, RunLengthBitmapsDecodeThroughTheirPalette)
{
    std::vector<std::uint8_t> palette(256 * 4);
    for (std::size_t i = 0; i < 256; ++i) {
        palette[4 * i] = std::uint8_t(i);
        palette[4 * i + 1] = std::uint8_t(255 - i);
        palette[4 * i + 2] = std::uint8_t(i / 2);
    }
    auto d = video_decompressor::locate(0, t::bitmap_format(8, 4, 8, 1, palette));
    ASSERT_NE(d, nullptr);
    // Each row (bottom first) one run of 8 pixels of index 10 y + 1; the
    // last row ends the bitmap.
    std::vector<std::uint8_t> sample(4 * 4);
    for (std::size_t y = 0; y < 4; ++y) {
        sample[4 * y] = 8;
        sample[4 * y + 1] = std::uint8_t(10 * y + 1);
        sample[4 * y + 3] = y == 3 ? 1 : 0;
    }
    const std::size_t size = sample.size();
    sample = padded(sample);
    ASSERT_EQ(d->decode(sample.data(), size), 0);
    d->finish();
    std::vector<std::uint8_t> out(8 * 4 * 4);
    ASSERT_TRUE(d->next_frame(out.data(), 32));
    for (int row = 0; row < 4; ++row) {
        const int index = 10 * (3 - row) + 1;
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = &out[std::size_t(row * 32 + x * 4)];
            EXPECT_EQ((std::vector<int> { p[0], p[1], p[2], p[3] }),
                (std::vector<int> { index, 255 - index, index / 2, 255 }))
                << row << "," << x;
        }
    }
}

class Uncompressed : public ::testing::TestWithParam<std::tuple<int, bool>> { };

TEST_P(Uncompressed, FramesComeOutAsWritten)
{
    auto [bits, top_down] = GetParam();
    const unsigned w = 37;
    const unsigned h = 21;
    t::avi_layout l;
    auto samples = t::uncompressed_samples(w, h, 3, bits, top_down, l);
    auto d = video_decompressor::locate(l.handler, l.format);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width(), w);
    EXPECT_EQ(d->height(), h);
    std::vector<std::uint8_t> out(w * h * 4);
    for (int i = 0; i < 3; ++i) {
        auto s = padded(samples[std::size_t(i)].data);
        EXPECT_EQ(d->decode(s.data(), s.size() - video_decompressor::input_padding), platform::ICERR_OK);
        ASSERT_TRUE(d->next_frame(out.data(), w * 4));
        EXPECT_EQ(out, t::uncompressed_picture(w, h, i, bits)) << bits << " bits, frame " << i;
        EXPECT_FALSE(d->next_frame(out.data(), w * 4));
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Uncompressed,
    ::testing::Combine(::testing::Values(8, 16, 24, 32), ::testing::Values(false, true)));

TEST(VideoDecompressor, BottomUpOutputRowsWithNegativeStep)
{
    const unsigned w = 5;
    const unsigned h = 4;
    t::avi_layout l;
    auto samples = t::uncompressed_samples(w, h, 1, 24, false, l);
    auto d = video_decompressor::locate(l.handler, l.format);
    auto s = padded(samples[0].data);
    d->decode(s.data(), samples[0].data.size());
    std::vector<std::uint8_t> out(w * h * 4);
    ASSERT_TRUE(d->next_frame(out.data() + (h - 1) * w * 4, -std::ptrdiff_t(w * 4)));
    auto expected = t::uncompressed_picture(w, h, 0, 24);
    for (unsigned y = 0; y < h; ++y)
        EXPECT_TRUE(std::equal(
            out.begin() + (h - 1 - y) * w * 4, out.begin() + (h - y) * w * 4, expected.begin() + y * w * 4));
}

// Bit-field masks sit right after the 40-byte core header: after a plain
// header, and inside the longer headers (108 and 124 bytes), whose end is
// where the image data would start.
TEST(VideoDecompressor, BitFieldMasksFollowTheCoreHeaderWhateverItsLength)
{
    const std::vector<std::uint8_t> masks_565 { 0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0 };
    // Pure red, then pure green, in 5-6-5 bits.
    const auto sample = padded({ 0x00, 0xF8, 0xE0, 0x07 });
    const std::vector<std::uint8_t> red_green { 0, 0, 255, 255, 0, 255, 0, 255 };
    for (std::uint32_t header_size : { 40u, 52u, 108u, 124u }) {
        std::vector<std::uint8_t> after(std::max<std::size_t>(header_size - 40, masks_565.size()), 0);
        for (std::size_t i = 0; i < masks_565.size(); ++i)
            after[i] = masks_565[i];
        auto format = t::bitmap_format(2, 1, 16, platform::BI_BITFIELDS, after);
        format[0] = static_cast<std::uint8_t>(header_size);
        auto d = video_decompressor::locate(0, format);
        ASSERT_NE(d, nullptr) << header_size;
        ASSERT_EQ(d->decode(sample.data(), 4), platform::ICERR_OK);
        std::vector<std::uint8_t> out(8);
        ASSERT_TRUE(d->next_frame(out.data(), 8));
        EXPECT_EQ(out, red_green) << header_size << "-byte header";
    }
}

TEST(VideoDecompressor, GarbageForACodecIsAnErrorNotACrash)
{
    platform::FOURCC c = mmioFOURCC('M', 'J', 'P', 'G');
    auto d = video_decompressor::locate(c, t::bitmap_format(64, 48, 24, c));
    ASSERT_NE(d, nullptr);
    auto s = padded(std::vector<std::uint8_t>(300, 0x5A));
    d->decode(s.data(), 300);
    d->finish();
    std::vector<std::uint8_t> out(64 * 48 * 4);
    while (d->next_frame(out.data(), 64 * 4)) { }
}

} // namespace

namespace {

template <class T> struct aligned_bytes {
    using value_type = T;
    aligned_bytes() = default;
    template <class U> aligned_bytes(const aligned_bytes<U>&) { }
    T* allocate(std::size_t n)
    {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64)));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(64)); }
    template <class U> bool operator==(const aligned_bytes<U>&) const { return true; }
};

// The colour converter writes whole vector units; rows of a width that is
// not a multiple of them must not spill past the caller's last row, and the
// frame equals the reference decode whichever way its rows were written.
TEST(VideoDecompressor, CodecFramesStayWithinTheCallersRows)
{
    for (unsigned h : { 9u, 100u, 130u })
        for (unsigned w : { 1u, 17u, 33u, 50u, 64u, 96u }) {
            t::avi_layout l;
            auto samples
                = t::encoded_samples(w, h, 2, { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 1, 0, 3 }, l);
            ASSERT_FALSE(samples.empty());
            std::string file = ::testing::TempDir() + "spill_" + std::to_string(::getpid()) + "_"
                + std::to_string(w) + "x" + std::to_string(h) + ".avi";
            t::write_avi(file, l, samples);
            auto reference = t::reference_decode(file);
            std::remove(file.c_str());
            ASSERT_EQ(reference.size(), 2u);
            auto d = video_decompressor::locate(l.handler, l.format);
            ASSERT_NE(d, nullptr);
            // Rows aligned to 16 bytes (written straight into) and not.
            std::vector<std::uint8_t, aligned_bytes<std::uint8_t>> storage(w * h * 4 + 256 + 4);
            for (std::size_t offset : { 0, 16, 4 }) {
                std::fill(storage.begin(), storage.end(), 0xEE);
                std::uint8_t* rows = storage.data() + offset;
                d->restart();
                for (const auto& sample : samples) {
                    auto s = padded(sample.data);
                    d->decode(s.data(), sample.data.size());
                    while (d->next_frame(rows, std::ptrdiff_t(w) * 4)) { }
                }
                d->finish();
                while (d->next_frame(rows, std::ptrdiff_t(w) * 4)) { }
                EXPECT_TRUE(std::all_of(rows + w * h * 4, storage.data() + storage.size(),
                    [](std::uint8_t b) { return b == 0xEE; }))
                    << w << " x " << h;
                EXPECT_TRUE(std::equal(reference[1].begin(), reference[1].end(), rows))
                    << w << " x " << h << " at " << offset << ": "
                    << t::psnr(rows, reference[1].data(), std::size_t(w) * h) << " dB";
            }
        }
}

// MPEG-4 decodes on two threads: the pictures are those of one thread,
// each frame may be written while the next sample decodes, and a sample's
// error comes with the next sample.
TEST(VideoDecompressor, DeltaCodecsDecodeSideBySideIntoTheSamePicturesAndReportErrorsOneSampleLater)
{
    constexpr unsigned w = 64;
    constexpr unsigned h = 48;
    t::avi_layout l;
    auto samples = t::encoded_samples(w, h, 12, { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 250, 0, 3 }, l);
    ASSERT_FALSE(samples.empty());
    const std::string file = ::testing::TempDir() + "side_by_side_" + std::to_string(::getpid()) + ".avi";
    t::write_avi(file, l, samples);
    const auto reference = t::reference_decode(file);
    std::remove(file.c_str());
    ASSERT_EQ(reference.size(), samples.size());

    auto d = video_decompressor::locate(l.handler, l.format);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lag(), 1);
    std::vector<std::uint8_t, aligned_bytes<std::uint8_t>> rows(w * h * 4);
    std::vector<std::vector<std::uint8_t>> frames;
    std::size_t next = 0;
    const auto feed = [&] {
        auto sample = padded(samples[next].data);
        EXPECT_EQ(d->decode(sample.data(), samples[next].data.size()), platform::ICERR_OK) << next;
        ++next;
    };
    bool finished = false;
    while (frames.size() < samples.size()) {
        if (d->start_frame(rows.data(), w * 4)) {
            if (next < samples.size())
                feed();
            d->wait_frame();
            frames.emplace_back(rows.begin(), rows.end());
        } else if (next < samples.size()) {
            feed();
        } else if (!finished) {
            finished = true;
            EXPECT_EQ(d->finish(), platform::ICERR_OK);
        } else {
            break;
        }
    }
    ASSERT_EQ(frames.size(), reference.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], reference[i]) << "frame " << i;

    d->restart();
    auto key = padded(samples[0].data);
    auto garbage = padded(std::vector<std::uint8_t>(samples[1].data.size(), 0xA5));
    auto after = padded(samples[2].data);
    EXPECT_EQ(d->decode(key.data(), samples[0].data.size()), platform::ICERR_OK);
    EXPECT_EQ(d->decode(garbage.data(), samples[1].data.size()), platform::ICERR_OK);
    EXPECT_LT(d->decode(after.data(), samples[2].data.size()), 0);

    const platform::FOURCC mjpg = mmioFOURCC('M', 'J', 'P', 'G');
    EXPECT_EQ(video_decompressor::locate(mjpg, t::bitmap_format(64, 48, 24, mjpg))->lag(), 0);
    EXPECT_EQ(video_decompressor::locate(0, t::bitmap_format(8, 8, 24, 0))->lag(), 0);
}

} // namespace

namespace {

using platform::avi_file;
using platform::FOURCC;
using frames = std::vector<std::vector<std::uint8_t>>;

// A file of the test's own, removed with it.
struct scratch_file {
    explicit scratch_file(const std::string& name)
        : path(::testing::TempDir() + name + "_" + std::to_string(::getpid()) + ".avi")
    {
    }
    ~scratch_file() { std::remove(path.c_str()); }
    std::string path;
};

// Feeds the samples [first, end) of the file in order, each with its
// sample number as tag, and returns the frames in the order they come out
// (output at the decompressor's size). `before` runs ahead of each sample.
template <class Before>
frames decode_samples(video_decompressor& d, const avi_file& f, int first, int end, Before before)
{
    frames out;
    std::vector<std::uint8_t> rows(std::size_t(d.width()) * d.height() * 4);
    const auto take = [&] {
        while (d.next_frame(rows.data(), std::ptrdiff_t(d.width()) * 4))
            out.push_back(rows);
    };
    std::vector<std::uint8_t> bytes;
    for (int n = first; n < end; ++n) {
        before(n);
        f.read_sample(n, bytes, video_decompressor::input_padding);
        d.decode(bytes.data(), bytes.size() - video_decompressor::input_padding, n);
        take();
    }
    d.finish();
    take();
    return out;
}

frames decode_file(video_decompressor& d, const avi_file& f)
{
    return decode_samples(d, f, 0, f.length(), [](int) {});
}

void expect_same_frames(const frames& got, const frames& expected, const std::string& what)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == expected[i])
            << what << " frame " << i << ": " << t::psnr(got[i].data(), expected[i].data(), got[i].size() / 4)
            << " dB";
}

// The same samples under another FourCC.
void retag(t::avi_layout& l, FOURCC tag)
{
    l.handler = tag;
    std::memcpy(l.format.data() + 16, &tag, 4);
}

// Other programs tag HEVC "HEVC" or "H265", which the codec library's
// exported tables lack, and some tag streams as they please: such streams
// are decoded as what their bytes are, into the pictures the library gives
// of the same samples under the FourCC it knows.
TEST(VideoDecompressorLocate, StreamsWhoseFourCCsTheTablesLackAreKnownByTheirBytes)
{
    struct kind {
        t::encoder_settings settings;
        FOURCC tag;
        AVCodecID codec;
    };
    const FOURCC unknown = mmioFOURCC('Q', 'Z', 'Q', 'Z');
    const kind kinds[] = {
        { { "libx265", mmioFOURCC('H', 'E', 'V', 'C'), 12, 2, 0 }, mmioFOURCC('H', 'E', 'V', 'C'),
            AV_CODEC_ID_HEVC },
        { { "libx265", mmioFOURCC('H', 'E', 'V', 'C'), 12, 2, 0 }, mmioFOURCC('H', '2', '6', '5'),
            AV_CODEC_ID_HEVC },
        { { "libx264", mmioFOURCC('H', '2', '6', '4'), 12, 2, 0 }, unknown, AV_CODEC_ID_H264 },
        { { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 12, 2, 3 }, unknown, AV_CODEC_ID_MPEG4 },
        { { "mpeg2video", mmioFOURCC('m', 'p', 'g', '2'), 12, 2, 3 }, unknown, AV_CODEC_ID_MPEG2VIDEO },
        { { "mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 1, 0, 3 }, unknown, AV_CODEC_ID_MJPEG },
    };
    for (const kind& k : kinds) {
        const std::string what = k.settings.encoder + " as " + platform::fourcc_text(k.tag);
        t::avi_layout l;
        const auto samples = t::encoded_samples(96, 64, 16, k.settings, l);
        if (samples.empty())
            continue;
        scratch_file known("known");
        t::write_avi(known.path, l, samples);
        const frames reference = t::reference_decode(known.path);
        ASSERT_EQ(reference.size(), samples.size()) << what;

        retag(l, k.tag);
        scratch_file tagged("tagged");
        t::write_avi(tagged.path, l, samples);
        avi_file f;
        f.open(tagged.path);
        EXPECT_EQ(platform::detail::stream_codec(f.stream_info().fccHandler, f.format()), AV_CODEC_ID_NONE)
            << what;
        EXPECT_EQ(platform::detail::stream_codec(f), k.codec) << what;
        EXPECT_EQ(platform::intra_only(f), k.codec == AV_CODEC_ID_MJPEG) << what;
        EXPECT_EQ(video_decompressor::locate(f.stream_info().fccHandler, f.format()), nullptr) << what;
        auto d = video_decompressor::locate(f);
        ASSERT_NE(d, nullptr) << what;
        expect_same_frames(decode_file(*d, f), reference, what);
    }
}

// MP4-style set-up records name the codec they are written for under any
// FourCC; records cut short, or whose units are not of the kind their place
// names, name none. The FourCCs come first, each choice once.
TEST(VideoDecompressorLocate, SetUpRecordsNameTheirCodecWhateverTheFourCC)
{
    using platform::detail::stream_codec;
    using platform::detail::stream_codecs;
    using bytes = std::vector<std::uint8_t>;
    const FOURCC unknown = mmioFOURCC('Q', 'Z', 'Q', 'Z');
    const FOURCC h264 = mmioFOURCC('H', '2', '6', '4');
    auto format = [](FOURCC compression, const bytes& extra) {
        return t::bitmap_format(64, 48, 24, compression, extra);
    };
    // Version, profile, constraints, level, 4-byte lengths; one sequence
    // parameter set (its unit's kind 7), one picture parameter set (8).
    const bytes avcc = { 1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1E, 1, 0, 2, 0x68, 0xEE };
    // Version and 21 bytes of profile, level and layout, 4-byte lengths,
    // then arrays of units: a video parameter set (32), a sequence one (33).
    const bytes hvcc = { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 2, 0x20, 0, 1,
        0, 2, 0x40, 0x01, 0x21, 0, 1, 0, 2, 0x42, 0x01 };

    EXPECT_EQ(stream_codec(unknown, format(unknown, avcc)), AV_CODEC_ID_H264);
    EXPECT_EQ(stream_codec(unknown, format(mmioFOURCC('H', 'E', 'V', 'C'), hvcc)), AV_CODEC_ID_HEVC);
    bytes cut = hvcc;
    cut.pop_back();
    bytes no_sequence_set(hvcc.begin(), hvcc.end() - 7);
    no_sequence_set[22] = 1;
    bytes wrong_kind = hvcc;
    wrong_kind.end()[-2] = 0x44;
    bytes h264_wrong_kind = avcc;
    h264_wrong_kind[8] = 0x68;
    const bytes start_codes = { 0, 0, 0, 1, 0x67, 0x64, 0, 0x1E, 0, 0, 0, 1, 0x68, 0xEE };
    for (const bytes& extra : { bytes(avcc.begin(), avcc.end() - 1), cut, no_sequence_set, wrong_kind,
             h264_wrong_kind, start_codes })
        EXPECT_EQ(stream_codec(unknown, format(unknown, extra)), AV_CODEC_ID_NONE);

    EXPECT_EQ(stream_codecs(h264, format(h264, avcc)).size(), 1u);
    const auto choices = stream_codecs(mmioFOURCC('X', 'V', 'I', 'D'), format(h264, hvcc));
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].codec, AV_CODEC_ID_H264);
    EXPECT_EQ(choices[1].codec, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(choices[2].codec, AV_CODEC_ID_HEVC);
    EXPECT_EQ(choices[2].tag, h264);
    EXPECT_TRUE(stream_codecs(h264, format(platform::BI_RGB, avcc)).empty());
    // Both overloads' FourCCs go through the one mapping: "AVRn" is JPEG
    // unless its set-up data says it is the other kind.
    const FOURCC avrn = mmioFOURCC('A', 'V', 'R', 'n');
    bytes aspect(40, 0);
    std::memcpy(aspect.data() + 28, "1:1", 3);
    EXPECT_EQ(stream_codec(avrn, format(avrn, {})), AV_CODEC_ID_MJPEG);
    EXPECT_EQ(stream_codec(avrn, format(avrn, aspect)), AV_CODEC_ID_AVRN);
    EXPECT_TRUE(platform::intra_only(avrn, format(avrn, {})));
}

// Bytes of no codec the library's probing knows find none; bitmaps whose
// bytes happen to begin as a stream's stay bitmaps.
TEST(VideoDecompressorLocate, BytesThatTellNoCodecFindNoneAndUncompressedBitmapsAreNeverProbed)
{
    const FOURCC unknown = mmioFOURCC('Q', 'Z', 'Q', 'Z');
    t::avi_layout l;
    l.handler = unknown;
    l.format = t::bitmap_format(64, 48, 24, unknown);
    std::vector<t::avi_sample> noise(12);
    std::uint32_t seed = 1;
    for (auto& s : noise)
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            s.data.push_back(std::uint8_t(seed >> 24));
        }
    scratch_file file("probe");
    for (std::size_t count : { std::size_t(0), noise.size() }) {
        t::write_avi(
            file.path, l, std::vector<t::avi_sample>(noise.begin(), noise.begin() + std::ptrdiff_t(count)));
        avi_file f;
        f.open(file.path);
        EXPECT_EQ(platform::detail::stream_codec(f), AV_CODEC_ID_NONE) << count;
        EXPECT_EQ(video_decompressor::locate(f), nullptr) << count;
        EXPECT_FALSE(platform::intra_only(f));
    }

    t::avi_layout coded;
    const auto mpeg2
        = t::encoded_samples(64, 48, 12, { "mpeg2video", mmioFOURCC('m', 'p', 'g', '2'), 12, 0, 3 }, coded);
    ASSERT_FALSE(mpeg2.empty());
    t::avi_layout raw;
    auto bitmaps = t::uncompressed_samples(64, 48, 12, 24, false, raw);
    for (std::size_t i = 0; i < bitmaps.size(); ++i)
        std::copy_n(mpeg2[i].data.begin(), std::min(mpeg2[i].data.size(), bitmaps[i].data.size()),
            bitmaps[i].data.begin());
    t::write_avi(file.path, raw, bitmaps);
    avi_file f;
    f.open(file.path);
    EXPECT_EQ(platform::detail::stream_codec(f), AV_CODEC_ID_NONE);
    auto d = video_decompressor::locate(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(decode_file(*d, f).size(), bitmaps.size());
}

// The format block's colours, as a bitmap's colour table holds them.
std::vector<std::uint32_t> header_palette(const avi_file& f)
{
    std::vector<std::uint32_t> palette(256, 0);
    for (std::size_t i = 0; i < 256 && 40 + 4 * i + 4 <= f.format().size(); ++i)
        std::memcpy(&palette[i], f.format().data() + 40 + 4 * i, 4);
    return palette;
}

// The palette sample n is drawn with: the format block's, then every
// change that comes before it.
std::vector<std::uint32_t> palette_at(const avi_file& f, int n)
{
    std::vector<std::uint32_t> palette = header_palette(f);
    for (std::size_t i = 0; i < f.palette_changes().size() && f.palette_changes()[i].sample <= n; ++i) {
        int first = 0;
        std::vector<std::uint32_t> entries;
        EXPECT_TRUE(f.read_palette_change(i, first, entries));
        std::copy(entries.begin(), entries.end(), palette.begin() + first);
    }
    return palette;
}

// A whole 8-bit picture in run-length coding (biCompression 1), from the
// bottom-up rows of an uncompressed sample: runs of one index, an end of
// line after each row, an end of bitmap after the last.
std::vector<std::uint8_t> run_length_coded(
    const std::vector<std::uint8_t>& rows, unsigned width, unsigned height)
{
    const std::size_t stride = (width + 3) / 4 * 4;
    std::vector<std::uint8_t> out;
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t* row = rows.data() + y * stride;
        for (unsigned x = 0; x < width;) {
            unsigned n = 1;
            while (x + n < width && n < 255 && row[x + n] == row[x])
                ++n;
            out.insert(out.end(), { std::uint8_t(n), row[x] });
            x += n;
        }
        out.insert(out.end(), { 0, std::uint8_t(y + 1 == height ? 1 : 0) });
    }
    return out;
}

// The same pictures through the codec library's QuickTime graphics encoder,
// which codes palette indexes (its decoder takes its colours only from the
// palette handed on with the samples). Empty when the encoder is missing.
std::vector<t::avi_sample> graphics_coded(const std::vector<t::avi_sample>& samples,
    const std::vector<std::uint32_t>& palette, unsigned width, unsigned height)
{
    std::vector<t::avi_sample> out;
    const AVCodec* codec = avcodec_find_encoder_by_name("smc");
    if (codec == nullptr)
        return out;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = int(width);
    c->height = int(height);
    c->pix_fmt = AV_PIX_FMT_PAL8;
    c->time_base = { 1, 25 };
    c->gop_size = 4;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = AV_PIX_FMT_PAL8;
    frame->width = c->width;
    frame->height = c->height;
    if (avcodec_open2(c, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
        const std::size_t stride = (width + 3) / 4 * 4;
        const auto drain = [&] {
            while (avcodec_receive_packet(c, packet) == 0) {
                out.push_back({ std::vector<std::uint8_t>(packet->data, packet->data + packet->size),
                    (packet->flags & AV_PKT_FLAG_KEY) != 0 });
                av_packet_unref(packet);
            }
        };
        for (std::size_t i = 0; i < samples.size(); ++i) {
            av_frame_make_writable(frame);
            for (unsigned y = 0; y < height; ++y)
                std::memcpy(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0],
                    samples[i].data.data() + (height - 1 - y) * stride, width);
            for (std::size_t e = 0; e < 256; ++e)
                reinterpret_cast<std::uint32_t*>(frame->data[1])[e] = palette[e] | 0xFF000000u;
            frame->pts = std::int64_t(i);
            avcodec_send_frame(c, frame);
            drain();
        }
        avcodec_send_frame(c, nullptr);
        drain();
        for (std::size_t i = 0; i < out.size() && i < samples.size(); ++i)
            out[i].palette_change = samples[i].palette_change;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return out;
}

// Palettised streams draw each frame with the palette of its sample: the
// format block's until a change chunk, the changed one from there on, also
// when decoding restarts, as the codec library's demuxer and decoders draw
// them. Uncompressed bitmaps are ours; run-length and QuickTime graphics
// samples go through the library's decoders, the last of which has no
// colours but those handed on with the samples.
TEST(VideoDecompressorPalette, FramesAreDrawnWithThePaletteTheirSamplesCameAfter)
{
    constexpr unsigned width = 20;
    constexpr unsigned height = 8;
    t::avi_layout raw;
    const auto bitmaps = t::palette_changing_samples(width, height, 7, raw);
    avi_file plain;
    scratch_file plain_file("palette_raw");
    t::write_avi(plain_file.path, raw, bitmaps);
    plain.open(plain_file.path);

    t::avi_layout rle = raw;
    rle.compressed = true;
    retag(rle, 1);
    std::vector<t::avi_sample> runs = bitmaps;
    for (auto& s : runs)
        s.data = run_length_coded(s.data, width, height);
    t::avi_layout graphics = raw;
    graphics.compressed = true;
    retag(graphics, mmioFOURCC('s', 'm', 'c', ' '));
    const auto coded = graphics_coded(bitmaps, header_palette(plain), width, height);

    const std::pair<const t::avi_layout*, const std::vector<t::avi_sample>*> kinds[]
        = { { &raw, &bitmaps }, { &rle, &runs }, { &graphics, &coded } };
    for (const auto& [layout, samples] : kinds) {
        if (samples->empty())
            continue;
        const std::string what = platform::fourcc_text(layout->handler);
        scratch_file file("palette");
        t::write_avi(file.path, *layout, *samples);
        const frames reference = t::reference_decode(file.path);
        ASSERT_EQ(reference.size(), samples->size()) << what;
        avi_file f;
        f.open(file.path);
        ASSERT_EQ(f.palette_changes().size(), samples->size() - 1) << what;
        auto d = video_decompressor::locate(f);
        ASSERT_NE(d, nullptr) << what;
        std::size_t change = 0;
        const auto apply_changes = [&](int n) {
            if (change < f.palette_changes().size() && f.palette_changes()[change].sample == n) {
                d->set_palette(palette_at(f, n).data());
                ++change;
            }
        };
        expect_same_frames(decode_samples(*d, f, 0, f.length(), apply_changes), reference, what);

        // Restarting at the first frame brings back the format block's
        // palette; at a later key frame, the reader sets the palette then.
        d->restart();
        expect_same_frames(decode_samples(*d, f, 0, 1, [](int) {}), { reference[0] }, what + " again");
        const int key = f.find_sample(f.length() - 1, platform::FIND_PREV | platform::FIND_KEY);
        ASSERT_GT(key, 0) << what;
        d->restart();
        d->set_palette(palette_at(f, key).data());
        expect_same_frames(decode_samples(*d, f, key, key + 1, [](int) {}), { reference[std::size_t(key)] },
            what + " from a key frame");
    }
}

// Sets the time increment resolution of every MPEG-4 layer header in the
// bytes; returns how many it set.
int set_time_resolution(std::vector<std::uint8_t>& bytes, unsigned resolution)
{
    int set = 0;
    for (std::size_t at = 0; at + 4 < bytes.size(); ++at) {
        if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1 || (bytes[at + 3] & 0xF0) != 0x20)
            continue;
        std::size_t bit = (at + 4) * 8;
        const auto read = [&](int n) {
            unsigned v = 0;
            for (; n > 0; --n, ++bit)
                v = v << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
            return v;
        };
        read(9); // random access, object type
        const bool identified = read(1);
        const unsigned version = identified ? read(4) : 1;
        if (identified)
            read(3);
        if (read(4) == 15)
            read(16);
        if (read(1)) {
            read(3);
            if (read(1))
                read(79);
        }
        if (read(2) == 3 && version != 1)
            read(4);
        read(1);
        for (int i = 15; i >= 0; --i, ++bit) {
            const auto mask = std::uint8_t(0x80u >> (bit % 8));
            bytes[bit / 8]
                = std::uint8_t((resolution >> i) & 1u ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
        }
        ++set;
    }
    return set;
}

// A layer header whose time resolution is 0 (which the codec library's
// decoder refuses, with the picture it comes with) or 65535 (time fields
// wider than the pictures' own), in the set-up data or the first sample:
// the pictures the library gives, no more, no fewer.
TEST(VideoDecompressor, Mpeg4LayersOfAnImpossibleTimeResolutionGiveThePicturesTheLibraryGives)
{
    for (const bool in_set_up : { false, true })
        for (const unsigned resolution : { 0u, 65535u }) {
            const std::string what = std::string(in_set_up ? "set-up data" : "first sample") + " stating "
                + std::to_string(resolution);
            t::encoder_settings s { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 12, 2, 3 };
            if (in_set_up)
                s.options.push_back({ "flags", "+global_header" });
            t::avi_layout l;
            auto samples = t::encoded_samples(64, 48, 30, s, l);
            ASSERT_EQ(set_time_resolution(in_set_up ? l.format : samples[0].data, resolution), 1) << what;
            scratch_file file("resolution");
            t::write_avi(file.path, l, samples);
            const frames reference = t::reference_decode(file.path);
            avi_file f;
            f.open(file.path);
            auto d = video_decompressor::locate(f);
            ASSERT_NE(d, nullptr) << what;
            expect_same_frames(decode_file(*d, f), reference, what);
        }
}

// Pictures go through the scratch rows band by band, and a large
// picture's rows are given back as they go: the frames are the library's
// whether the caller's rows are aligned or not.
TEST(VideoDecompressorMemory, LargePicturesConvertBandByBandIntoTheLibrarysPictures)
{
    for (const auto& [w, h] : { std::pair { 2000u, 300u }, std::pair { 4100u, 2050u } }) {
        t::avi_layout l;
        const auto samples
            = t::encoded_samples(w, h, 2, { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 1, 0, 8 }, l);
        scratch_file file("large");
        t::write_avi(file.path, l, samples);
        const frames reference = t::reference_decode(file.path);
        ASSERT_EQ(reference.size(), 2u);
        avi_file f;
        f.open(file.path);
        auto d = video_decompressor::locate(f);
        ASSERT_NE(d, nullptr);
        std::vector<std::uint8_t, aligned_bytes<std::uint8_t>> storage(std::size_t(w) * h * 4 + 64);
        for (const std::size_t offset : { 0, 4 }) {
            d->restart();
            std::uint8_t* rows = storage.data() + offset;
            frames got;
            std::vector<std::uint8_t> bytes;
            for (int n = 0; n < f.length(); ++n) {
                f.read_sample(n, bytes, video_decompressor::input_padding);
                d->decode(bytes.data(), bytes.size() - video_decompressor::input_padding, n);
                while (d->next_frame(rows, std::ptrdiff_t(w) * 4))
                    got.emplace_back(rows, rows + std::size_t(w) * h * 4);
            }
            d->finish();
            while (d->next_frame(rows, std::ptrdiff_t(w) * 4))
                got.emplace_back(rows, rows + std::size_t(w) * h * 4);
            expect_same_frames(got, reference,
                std::to_string(w) + " x " + std::to_string(h) + " at " + std::to_string(offset));
        }
    }
}

// Sets the picture size every JPEG frame header of the bytes states.
void set_jpeg_size(std::vector<std::uint8_t>& bytes, unsigned width, unsigned height)
{
    for (std::size_t at = 0; at + 9 <= bytes.size(); ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) {
            bytes[at + 5] = std::uint8_t(height >> 8);
            bytes[at + 6] = std::uint8_t(height);
            bytes[at + 7] = std::uint8_t(width >> 8);
            bytes[at + 8] = std::uint8_t(width);
        }
}

// A stream whose pictures would take more than max_decode_bytes to decode
// (a header stating a vast size, the format block a small one) is refused
// picture by picture, for its size, before the decoder takes their memory;
// pictures that large decode on one thread.
TEST(VideoDecompressorMemory, PicturesWhoseDecodingWouldPassTheLimitAreRefusedForTheirSize)
{
    t::avi_layout l;
    auto samples = t::encoded_samples(64, 48, 2, { "mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 1, 0, 3 }, l);
    ASSERT_FALSE(samples.empty());
    // The decoder takes no picture that vast from fewer than a byte per
    // four blocks of 8 x 8 pixels.
    for (auto& s : samples) {
        set_jpeg_size(s.data, 15000, 15000);
        s.data.resize(s.data.size() + (1 << 20), 0);
    }
    auto d = video_decompressor::locate(l.handler, l.format);
    ASSERT_NE(d, nullptr);
    for (const auto& s : samples) {
        const auto sample = padded(s.data);
        EXPECT_EQ(d->decode(sample.data(), s.data.size()), platform::ICERR_MEMORY);
        const std::string& reason = d->last_error();
        EXPECT_EQ(reason.rfind("decoding pictures of 15000 x 15000 pixels would take ", 0), 0u) << reason;
        const std::string limit = " MiB, more than the 1024 MiB one picture may take";
        EXPECT_TRUE(reason.size() > limit.size()
            && reason.compare(reason.size() - limit.size(), limit.size(), limit) == 0)
            << reason;
        EXPECT_FALSE(d->frame_ready());
    }

    const FOURCC fmp4 = mmioFOURCC('F', 'M', 'P', '4');
    EXPECT_EQ(video_decompressor::locate(fmp4, t::bitmap_format(3840, 2160, 24, fmp4))->lag(), 1);
    EXPECT_EQ(video_decompressor::locate(fmp4, t::bitmap_format(8192, 4320, 24, fmp4))->lag(), 0);
}

} // namespace
