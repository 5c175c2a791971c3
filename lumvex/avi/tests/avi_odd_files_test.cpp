// AVI files whose samples are not one whole picture each: damaged samples,
// dropped frames (empty samples, placeholders), pictures of another size
// than the header states, header sizes other programs fill in their own
// way, colours of another matrix, samples too large to read.

#include "lumvex/avi/avi_decoder.h"
#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/avi/tests/avi_bytes.h"
#include "lumvex/avi/tests/footage_reads.h"
#include "lumvex/avi/tests/frame_pixels.h"
#include "lumvex/tests/cache_test_support.h"
#include "platform/tests/avi_samples.h"
#include "platform/tests/other_programs.h"
#include "platform/video/avi_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <sys/resource.h>

using cache_test::scratch_folder;
using footage_reads::session;
namespace t = platform::testing;
using platform::mmioFOURCC;

namespace {

constexpr unsigned width = 176;
constexpr unsigned height = 144;

// Frame f of a file whose samples are given shows the picture of the last
// sample with bytes at or before it: its place among the library's
// pictures, which leave the others out.
footage_reads::picture_of_frame last_picture(std::vector<bool> holds_picture)
{
    return [holds = std::move(holds_picture)](int f) {
        return static_cast<int>(std::count(holds.begin(), holds.begin() + f + 1, true)) - 1;
    };
}

} // namespace

// A sample whose bytes are lost keeps its frame: that frame has no picture
// of the library's, and every other frame shows its own (spoilt where it
// refers to the lost one, as the library's decode spoils it), in any order.
TEST(AviDamagedSamples, AZeroedH264SampleLeavesItsOwnFrameAndShiftsNoOther)
{
    scratch_folder folder;
    t::encoder_settings s { "libx264", mmioFOURCC('H', '2', '6', '4'), 12, 3, 0 };
    s.open_gop = true;
    // Bidirectional pictures none refers to, so that the predicted ones
    // are the only pictures referred to within a group.
    s.options = { { "b-pyramid", "none" }, { "b_strategy", "0" } };
    t::avi_layout layout;
    auto samples = t::encoded_samples(width, height, 60, s, layout);
    if (samples.empty())
        GTEST_SKIP() << "no H.264 encoder here";
    // The first predicted picture after the middle: a picture the
    // bidirectional ones shown before it refer to, stored ahead of them.
    std::size_t lost = 30;
    auto predicted = [](const std::vector<std::uint8_t>& d) {
        for (std::size_t i = 0; i + 4 < d.size(); ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
                const int type = d[i + 3] & 0x1F;
                if (type == 1 || type == 5)
                    return type == 1 && (d[i + 3] & 0x60) != 0;
            }
        return false;
    };
    while (lost < samples.size() && !predicted(samples[lost].data))
        ++lost;
    ASSERT_LT(lost, samples.size());
    std::fill(samples[lost].data.begin(), samples[lost].data.end(), std::uint8_t(0));
    const std::string path = folder.file("damaged.avi");
    t::write_avi(path, layout, samples);
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), samples.size() - 1);

    // Read in order, the frames before the lost one are the library's own,
    // the lost one black, and each after it the library's picture before.
    int hole = -1;
    {
        session s(folder.root() + "first/");
        lumvex::avi_reader footage(path, &s.coordinator, 10);
        ASSERT_EQ(footage.frame_count(), int(samples.size()));
        for (int f = 0; f < footage.frame_count() && hole < 0; ++f)
            if (cache_test::pixels(footage.frame(f, lumvex::frame_request::after, true)->image)
                != reference[std::size_t(f)])
                hole = f;
    }
    ASSERT_GE(hole, 0);
    footage_reads::read_in_every_order(folder.root(), path, reference, int(samples.size()), [hole](int f) {
        return f == hole ? -1 : f < hole ? f : f - 1;
    });
}

// Capture programs mark every sample of all-intra footage key, the empty
// ones of dropped frames too: a dropped frame shows the picture before it
// however it is reached, never black.
TEST(AviDroppedFrames, EmptySamplesMarkedKeyShowThePictureBeforeInAnyOrder)
{
    scratch_folder folder;
    t::avi_layout layout;
    auto samples
        = t::encoded_samples(width, height, 30, { "mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 1, 0, 3 }, layout);
    ASSERT_FALSE(samples.empty());
    std::vector<bool> holds(samples.size(), true);
    for (std::size_t dropped : { 10u, 11u, 12u, 20u, 29u }) {
        samples[dropped].data.clear();
        samples[dropped].key = true;
        holds[dropped] = false;
    }
    const std::string path = folder.file("capture.avi");
    t::write_avi(path, layout, samples);
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), samples.size() - 5);
    footage_reads::read_in_every_order(
        folder.root(), path, reference, int(samples.size()), last_picture(holds));
}

// Xvid drops frames that barely change as placeholders that code no
// picture (a few bytes each); without bidirectional pictures every sample
// keeps its time, and a placeholder's frame shows the picture before it.
TEST(AviDroppedFrames, XvidPlaceholdersShowThePictureBeforeInAnyOrder)
{
    scratch_folder folder;
    const std::string y4m = folder.file("source.y4m");
    t::write_y4m(y4m, width, height, 60, true, 3);
    const std::string path = folder.file("dropping.avi");
    other_programs::mencoder({ y4m, "-ovc", "xvid", "-xvidencopts",
        "fixed_quant=31:max_bframes=0:frame_drop_ratio=60", "-nosound", "-o", path });
    platform::avi_file file;
    file.open(path);
    std::vector<bool> holds(static_cast<std::size_t>(file.length()));
    // A placeholder is a picture header alone.
    for (int s = 0; s < file.length(); ++s)
        holds[std::size_t(s)] = file.sample_size(s) > 8;
    ASSERT_GT(std::count(holds.begin(), holds.end(), false), 0) << "mencoder dropped no frame";
    const int length = file.length();
    file.close();
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), std::size_t(std::count(holds.begin(), holds.end(), true)));
    footage_reads::read_in_every_order(folder.root(), path, reference, length, last_picture(holds));
}

// mencoder keeps a file's time when it raises the frame rate by writing an
// empty sample for each frame it repeats, packed Xvid and x264 (whose
// encoder's delay leaves empty samples ahead of the first picture) alike.
// Pictures stored out of display order or not, such a frame shows the
// picture before it; the delay moves no picture, and the frames it leaves
// at the end show the last.
TEST(AviDroppedFrames, EmptySamplesAmongReorderedPicturesShowThePictureBeforeInAnyOrder)
{
    scratch_folder folder;
    const std::string y4m = folder.file("source.y4m");
    t::write_y4m(y4m, width, height, 50);
    const std::vector<std::string> encoders[] = {
        { "-ovc", "xvid", "-xvidencopts", "bitrate=800:max_bframes=2:packed" },
        { "-ovc", "x264", "-x264encopts", "bframes=3:keyint=30:bitrate=800" },
    };
    for (const auto& encoder : encoders) {
        SCOPED_TRACE(encoder[1]);
        const std::string path = folder.file(encoder[1] + ".avi");
        std::vector<std::string> arguments = { y4m, "-ofps", "30", "-nosound", "-o", path };
        arguments.insert(arguments.begin() + 1, encoder.begin(), encoder.end());
        other_programs::mencoder(arguments);
        platform::avi_file file;
        file.open(path);
        const int length = file.length();
        std::vector<int> dropped_before(std::size_t(length) + 1, 0);
        int delay = 0;
        while (delay < length && file.sample_size(delay) == 0)
            ++delay;
        for (int s = 0; s < length; ++s)
            dropped_before[std::size_t(s) + 1]
                = dropped_before[std::size_t(s)] + (s >= delay && file.sample_size(s) == 0 ? 1 : 0);
        file.close();
        ASSERT_GT(dropped_before.back(), 0) << "mencoder repeated no frame";
        const auto reference = t::reference_decode(path);
        ASSERT_EQ(reference.size() + std::size_t(delay + dropped_before.back()), std::size_t(length));
        const int last = static_cast<int>(reference.size()) - 1;
        footage_reads::read_in_every_order(folder.root() + encoder[1] + "/", path, reference, length,
            [&](int f) { return std::min(f - dropped_before[std::size_t(f) + 1], last); });
        if (HasFatalFailure())
            return;
    }
}

// A packed stream's bidirectional picture whose header the first bytes read
// of its sample cut short, or only its start code, is a picture all the
// same. mencoder's packed Xvid, the second picture of each packed sample
// moved to where a sample's first kilobyte ends by zero bytes ahead of its
// start code, which the decoder passes over.
TEST(AviPackedPictures, PicturesWhoseHeaderTheFirstBytesReadCutShortKeepTheirPlaces)
{
    scratch_folder folder;
    const std::string y4m = folder.file("source.y4m");
    t::write_y4m(y4m, width, height, 60, false);
    for (const char* b_frames : { "1", "2" }) {
        const std::string packed = folder.file(std::string("packed") + b_frames + ".avi");
        other_programs::mencoder({ y4m, "-ovc", "xvid", "-xvidencopts",
            std::string("fixed_quant=8:packed:max_bframes=") + b_frames, "-nosound", "-o", packed });
        t::avi_layout layout;
        auto samples = t::read_avi(packed, layout);
        const std::uint8_t picture_start[] = { 0, 0, 1, 0xB6 };
        int moved = 0;
        for (t::avi_sample& sample : samples) {
            std::vector<std::uint8_t>& data = sample.data;
            const auto first = std::search(data.begin(), data.end(), picture_start, picture_start + 4);
            if (first == data.end())
                continue;
            const auto second = std::search(first + 4, data.end(), picture_start, picture_start + 4);
            // From three of its header's bytes within the kilobyte down to
            // none (its start code ends the kilobyte), then the start code
            // itself cut.
            const std::size_t to = 1020 - 3 + std::size_t(moved % 7);
            if (second == data.end() || std::size_t(second - data.begin()) > to)
                continue;
            data.insert(second, to - std::size_t(second - data.begin()), std::uint8_t(0));
            ++moved;
        }
        ASSERT_GE(moved, 14) << "too few packed samples to move";
        const std::string path = folder.file(std::string("moved") + b_frames + ".avi");
        t::write_avi(path, layout, samples);
        const auto reference = t::reference_decode(path);
        ASSERT_TRUE(reference == t::reference_decode(packed));
        const int pictures = int(reference.size());
        footage_reads::read_in_every_order(folder.root() + b_frames + "/", path, reference,
            int(samples.size()), [&](int f) { return std::min(f, pictures - 1); });
    }
}

// Pictures of a compressed stream whose header states another size keep
// their own; an uncompressed one whose samples cannot be its frames is
// refused when it is opened, with the decoder's reason.
TEST(AviPictureSize, PicturesOfAnotherSizeThanTheHeaderStatesKeepTheirOwn)
{
    scratch_folder folder;
    for (const t::encoder_settings& s :
        { t::encoder_settings { "mpeg4", mmioFOURCC('X', 'V', 'I', 'D'), 12, 2, 3 },
            t::encoder_settings { "libx264", mmioFOURCC('H', '2', '6', '4'), 12, 3, 0 } }) {
        t::avi_layout layout;
        const auto samples = t::encoded_samples(width, height, 20, s, layout);
        if (samples.empty())
            continue;
        // The header's height as one converter writes it.
        layout.format[8] = 160;
        const std::string path = folder.file(s.encoder + ".avi");
        t::write_avi(path, layout, samples);
        const auto reference = t::reference_decode(path);
        session one(folder.root() + s.encoder + "/");
        lumvex::avi_reader footage(path, &one.coordinator, 10);
        EXPECT_EQ(footage.frame_size().width, width) << s.encoder;
        ASSERT_EQ(footage.frame_size().height, height) << s.encoder;
        for (int f : { 0, 7, 19, 3 })
            EXPECT_TRUE(cache_test::pixels(footage.frame(f, 0, true)->image) == reference[std::size_t(f)])
                << s.encoder << " frame " << f;
    }

    t::encoder_settings raw { "rawvideo", mmioFOURCC('I', '4', '2', '0'), 1, 0, 0 };
    raw.pixel_format = "yuv420p";
    t::avi_layout layout;
    const auto samples = t::encoded_samples(width, height, 4, raw, layout);
    ASSERT_FALSE(samples.empty());
    layout.format[8] = 160;
    const std::string path = folder.file("i420.avi");
    t::write_avi(path, layout, samples);
    session s(folder.root() + "raw/");
    try {
        lumvex::avi_reader footage(path, &s.coordinator, 10);
        FAIL();
    } catch (const img::avi::exception& e) {
        EXPECT_EQ(std::string(e.what()),
            "error decompressing sample from AVI stream: bad size: " + path
                + ", frame #0 (the sample holds 38016 bytes, fewer than a frame)");
    }
}

// Other programs fill a header's size field as they please; the codec
// library's reader takes the block's length instead, and so do we.
TEST(AviHeaderSizes, AnyBiSizeOtherProgramsWriteIsRead)
{
    scratch_folder folder;
    t::avi_layout raw;
    const auto raw_samples = t::uncompressed_samples(width, height, 3, 24, false, raw);
    t::avi_layout coded;
    const auto coded_samples
        = t::encoded_samples(width, height, 12, { "mpeg4", mmioFOURCC('X', 'V', 'I', 'D'), 12, 2, 3 }, coded);
    ASSERT_FALSE(coded_samples.empty());
    for (std::uint32_t size : { 0u, 29u, 39u, 41u, 1000u, 0xFFFFFFFFu }) {
        for (auto* kind : { &raw, &coded }) {
            t::avi_layout layout = *kind;
            for (int i = 0; i < 4; ++i)
                layout.format[std::size_t(i)] = std::uint8_t(size >> (8 * i));
            const std::string path = folder.file("size_" + std::to_string(size) + ".avi");
            t::write_avi(path, layout, kind == &raw ? raw_samples : coded_samples);
            const auto reference = t::reference_decode(path);
            session s(folder.root() + std::to_string(size) + "/");
            lumvex::avi_reader footage(path, &s.coordinator, 10);
            ASSERT_EQ(footage.frame_count(), int(reference.size())) << size;
            for (int f = 0; f < footage.frame_count(); ++f)
                EXPECT_TRUE(cache_test::pixels(footage.frame(f, 0, true)->image) == reference[std::size_t(f)])
                    << "biSize " << size << " frame " << f;
        }
    }
}

// A stream that states BT.709 colours (HD cameras, x264 at HD sizes) is
// converted with BT.709: the pictures come back as they were coded.
TEST(AviColours, StreamsThatStateTheirMatrixAreConvertedWithIt)
{
    scratch_folder folder;
    t::encoder_settings s { "libx264", mmioFOURCC('H', '2', '6', '4'), 12, 0, 0 };
    s.colour_space = 1;
    t::avi_layout layout;
    const auto samples = t::encoded_samples(width, height, 6, s, layout);
    if (samples.empty())
        GTEST_SKIP() << "no H.264 encoder here";
    const std::string path = folder.file("bt709.avi");
    t::write_avi(path, layout, samples);
    const auto reference = t::reference_decode(path);
    session one(folder.root());
    lumvex::avi_reader footage(path, &one.coordinator, 10);
    for (int f = 0; f < 6; ++f) {
        const auto got = cache_test::pixels(footage.frame(f, 0, true)->image);
        EXPECT_TRUE(got == reference[std::size_t(f)]) << f;
        // Taken for BT.601, the colours lie 28 dB from what was coded.
        const auto coded = t::test_picture(width, height, f);
        EXPECT_GT(t::psnr(got.data(), coded.data(), got.size() / 4), 36.0) << f;
    }
}

// Reading a frame keeps within what reading any picture may take: the
// sample and the frame together stay within 1 GiB, checked before either
// takes memory (the file is refused having taken little).
TEST(AviLargeSamples, AFrameWhoseReadingWouldPassTheMemoryLimitIsRefusedNamingIt)
{
    scratch_folder folder;
    t::avi_layout layout;
    layout.format = t::bitmap_format(16384, 16384, 24, 0);
    layout.compressed = false;
    const std::string path = folder.file("vast.avi");
    t::write_avi(path, layout, { t::avi_sample { std::vector<std::uint8_t>(4u << 20, 0x40), true } });
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    session s(folder.root());
    try {
        lumvex::avi_reader footage(path, &s.coordinator, 10);
        FAIL();
    } catch (const img::avi::exception& e) {
        EXPECT_EQ(std::string(e.what()),
            "error reading sample from AVI stream: " + path
                + ", frame #0 (the sample and its picture would take 1032 MiB, more than the 1024 MiB one "
                  "picture may take)");
    }
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024) << "kilobytes taken";
}

// Pictures larger than the header states take their own size; each read
// is checked as the first was, so that a frame shown once is shown again.
TEST(AviLargeSamples, PicturesLargerThanTheHeaderStatesReadAlikeEveryTime)
{
    scratch_folder folder;
    const std::string path = folder.file("large.avi");
    other_programs::ffmpeg({ "-f", "lavfi", "-i", "color=c=red:s=16384x8192:r=25", "-frames:v", "2", "-c:v",
        "mjpeg", "-q:v", "31", path });
    // The header says 176 x 144.
    auto bytes = avi_bytes::load(path);
    const std::size_t strf = avi_bytes::header_chunk(bytes, "strf") + 8;
    avi_bytes::set32(bytes, strf + 4, width);
    avi_bytes::set32(bytes, strf + 8, height);
    avi_bytes::save(path, bytes);
    img::avi::file file;
    file.open(path);
    img::avi::decoder decoder(file, 0);
    decoder.probe();
    ASSERT_EQ(decoder.width(), 16384u);
    for (int f : { 1, 0 }) {
        decoder.seek(f);
        while (decoder.position() <= f)
            EXPECT_NO_THROW(decoder.decode_next(false)) << f;
        EXPECT_EQ(decoder.image().width, 16384u);
    }
}

namespace {

// ffmpeg's 100 frames of `encoder`, with sound or without.
std::string hundred_frames(const scratch_folder& folder, const char* encoder, bool sound)
{
    const std::string path = folder.file(std::string(encoder) + (sound ? "_sound" : "") + ".avi");
    std::vector<std::string> more = { "-frames:v", "100", "-c:v", encoder };
    if (sound)
        more.insert(more.begin(), { "-f", "lavfi", "-i", "sine", "-t", "4", "-c:a", "pcm_s16le" });
    return avi_bytes::made_by_ffmpeg({ avi_bytes::test_source(), more }, path) ? path : std::string();
}

// Adds `more` to the size of every video entry of idx1 (less where the
// chunk is too small to lose that many).
void change_video_sizes(avi_bytes::bytes& b, int more)
{
    for (const avi_bytes::indexed_sample& s : avi_bytes::video_samples(b))
        avi_bytes::set32(b, s.entry + 12,
            more >= 0 || s.size > std::uint32_t(-more) ? std::uint32_t(std::int64_t(s.size) + more)
                                                       : s.size / 2);
}

} // namespace

// Index entries whose sizes disagree with their chunks' own headers: the
// library reads each chunk by its header, and so do we. Every entry of the
// video 64 bytes short, in idx1 and in an OpenDML index; entries reaching
// past their chunks, into the sound chunk after them (the OpenDML index
// names the video's chunks alone) or into the next picture's. MPEG-4 and
// H.264, with sound and without.
TEST(AviIndexSizes, EntriesThatDisagreeWithTheirChunksAreReadAsTheChunksAre)
{
    scratch_folder folder;
    for (const auto& [encoder, sound] :
        { std::pair { "mpeg4", true }, { "libx264", true }, { "mpeg4", false } }) {
        const std::string original = hundred_frames(folder, encoder, sound);
        if (original.empty())
            continue;
        const avi_bytes::bytes written = avi_bytes::load(original);
        for (const auto& [damage, more, opendml] :
            { std::tuple { "idx1_short", -64, false }, { "opendml_short", -64, true },
                { "opendml_long", 100, true }, { "idx1_long", 100, false } }) {
            const std::string label = std::string(encoder) + (sound ? "_sound_" : "_") + damage;
            SCOPED_TRACE(label);
            avi_bytes::bytes b = written;
            change_video_sizes(b, more);
            if (opendml)
                avi_bytes::make_opendml(b, 40);
            const std::string path = folder.file(label + ".avi");
            avi_bytes::save(path, b);
            footage_reads::expect_library_frames(folder.root() + label + "/", path);
            if (HasFatalFailure())
                return;
        }
    }
}

// Palette changes the index does not list: the library applies every
// palette chunk it passes, and so do we, whatever the index. ffmpeg's 8-bit
// footage whose palette moves with the picture, the idx1 entries of its
// palette changes taken out; with sound and without, cut, and in an OpenDML
// index, which never lists them.
TEST(AviPaletteChanges, ChangesTheIndexDoesNotListColourTheFramesAfterThem)
{
    scratch_folder folder;
    const std::vector<std::string> palettes
        = { "-vf", "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1", "-c:v",
              "rawvideo", "-pix_fmt", "pal8" };
    const std::string plain = folder.file("plain.avi");
    const std::string sound = folder.file("sound.avi");
    const std::string cut = folder.file("cut.avi");
    ASSERT_TRUE(avi_bytes::made_by_ffmpeg(
        { avi_bytes::test_source("64x48"), { "-frames:v", "40" }, palettes }, plain));
    ASSERT_TRUE(avi_bytes::made_by_ffmpeg(
        { avi_bytes::test_source("64x48"),
            { "-f", "lavfi", "-i", "sine", "-frames:v", "40", "-c:a", "pcm_s16le" }, palettes },
        sound));
    other_programs::ffmpeg({ "-ss", "0.5", "-i", sound, "-c", "copy", cut });
    for (const auto& [label, path, opendml] : { std::tuple { "plain", plain, false },
             { "sound", sound, false }, { "cut", cut, false }, { "opendml", sound, true } }) {
        SCOPED_TRACE(label);
        avi_bytes::bytes b = avi_bytes::load(path);
        if (opendml)
            avi_bytes::make_opendml(b, 16);
        else
            avi_bytes::drop_index_entries(b, "pc");
        const std::string unlisted = folder.file(std::string(label) + "_unlisted.avi");
        avi_bytes::save(unlisted, b);
        footage_reads::expect_library_frames(folder.root() + label + "/", unlisted);
        if (HasFatalFailure())
            return;
    }
}
