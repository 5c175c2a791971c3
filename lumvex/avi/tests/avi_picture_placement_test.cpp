// AVI files whose pictures the decoder gives out otherwise than one per
// sample in order: pictures it leaves out after a jump (HEVC's leading
// pictures), holds back behind a lost refresh or cannot place before the
// first key picture it can read; drops among the first frames; key marks
// that say too little or too much; FourCCs as the codec library's reader
// takes them; the last pair of a packed stream. The expectation is the
// codec library's own decode of the file, or of its undamaged original,
// in order, backwards, at random and from the disc cache.

#include "lumvex/avi/avi_decoder.h"
#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/tests/avi_bytes.h"
#include "lumvex/avi/tests/footage_reads.h"
#include "lumvex/avi/tests/frame_pixels.h"
#include "lumvex/tests/cache_test_support.h"
#include "platform/tests/avi_samples.h"
#include "platform/tests/other_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

using cache_test::scratch_folder;
namespace t = platform::testing;
using namespace avi_bytes;

namespace {

// Every frame, read in every order, is the library's picture `want` gives
// it (the frame's own by default).
void expect_every_order(
    const std::string& root, const std::string& path, const std::vector<bytes>& reference, int frames,
    const footage_reads::picture_of_frame& want = [](int f) { return f; })
{
    footage_reads::read_in_every_order(root, path, reference, frames, want);
}

int frames_of(const std::string& path)
{
    img::avi::file file;
    file.open(path);
    return file.length();
}

} // namespace

// x265's open groups: decoding from a random access point leaves out the
// pictures shown before it that refer to the group before; every frame is
// still the library's however it is reached.
TEST(AviPicturePlacement, HevcWithOpenGroupsShowsTheLibrarysPictureAfterAnyJump)
{
    scratch_folder folder;
    const std::string path = folder.file("open_groups.avi");
    if (!made_by_ffmpeg({ test_source(),
                            { "-frames:v", "120", "-c:v", "libx265", "-tag:v", "HEVC", "-x265-params",
                                "keyint=25:log-level=error" } },
            path))
        GTEST_SKIP() << "no HEVC encoder here";
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), 120u);
    ASSERT_EQ(frames_of(path), 120);
    expect_every_order(folder.root(), path, reference, 120);
}

// A source that lacks one of its first frames, written to AVI through the
// codec library: its muxer leaves an empty sample where the encoder's
// decoding times start further back than its delay, and one at the missing
// frame's decoding time. Frame n shows source frame n, the missing one the
// frame before it.
TEST(AviPicturePlacement, AFrameDroppedAmongTheFirstMovesNoOther)
{
    scratch_folder folder;
    const std::vector<std::string> codings[] = {
        { "-c:v", "libx264", "-g", "50", "-bf", "3" },
        { "-c:v", "mpeg4", "-bf", "2" },
    };
    const std::vector<int> drops[] = { { 1 }, { 2 }, { 1, 2 } };
    for (const auto& coding : codings)
        for (const auto& dropped : drops) {
            const std::string name
                = coding[1] + "_" + std::to_string(dropped.front()) + "_" + std::to_string(dropped.back());
            SCOPED_TRACE(name);
            std::string select = "select='not(";
            for (int d : dropped) {
                if (d != dropped.front())
                    select += '+';
                select += "eq(n\\," + std::to_string(d) + ")";
            }
            select += ")'";
            const std::string path = folder.file(name + ".avi");
            if (!made_by_ffmpeg(
                    { test_source(), { "-t", "1.6", "-vf", select, "-fps_mode", "passthrough" }, coding },
                    path))
                GTEST_SKIP() << "no " << coding[1] << " encoder here";
            const auto reference = t::reference_decode(path);
            const int kept = static_cast<int>(reference.size());
            ASSERT_EQ(kept, 40 - int(dropped.size()));
            expect_every_order(folder.root() + name + "/", path, reference, frames_of(path), [&](int f) {
                int shown = -1;
                for (int g = 0; g <= f; ++g)
                    shown += std::count(dropped.begin(), dropped.end(), g) == 0 ? 1 : 0;
                return std::min(shown, kept - 1);
            });
            if (HasFatalFailure())
                return;
        }
}

// The refresh of frame 100 lost, its sample zeroed or emptied in the index:
// the decoder, told of no refresh, would hold the pictures before it back
// for good. Frames before it are the library's, its frame shows the one
// before, the next group (which refers to it) is read without error, and
// every frame from the group after on is its own again.
TEST(AviPicturePlacement, ALostRefreshLeavesNoFrameBeforeItBlack)
{
    scratch_folder folder;
    const std::string original = folder.file("original.avi");
    if (!made_by_ffmpeg(
            { test_source("320x240"), { "-frames:v", "200", "-c:v", "libx264", "-g", "50", "-bf", "3" } },
            original))
        GTEST_SKIP() << "no H.264 encoder here";
    const auto reference = t::reference_decode(original);
    ASSERT_EQ(reference.size(), 200u);
    const bytes whole = load(original);
    const auto samples = video_samples(whole);
    ASSERT_EQ(samples.size(), 200u);
    ASSERT_TRUE(samples[100].key);
    for (const char* damage : { "zeroed", "emptied" }) {
        SCOPED_TRACE(damage);
        bytes b = whole;
        if (damage == std::string("zeroed"))
            std::fill_n(b.begin() + std::ptrdiff_t(samples[100].data), samples[100].size, std::uint8_t(0));
        else
            set32(b, samples[100].entry + 12, 0);
        const std::string path = folder.file(std::string(damage) + ".avi");
        save(path, b);
        expect_every_order(folder.root() + damage + "/", path, reference, 200, [](int f) {
            return f < 100 ? f : f == 100 ? 99 : f < 150 ? -1 : f;
        });
        if (HasFatalFailure())
            return;
    }
}

// The first key sample lost (zeroed, or its picture's start code damaged):
// the file opens, frames before the first key picture that can be read show
// it, and every frame from there on is the undamaged file's.
TEST(AviPicturePlacement, AFileWhoseFirstKeyPictureIsLostOpensAtTheNextOne)
{
    scratch_folder folder;
    struct coding {
        std::vector<std::string> arguments;
        int group;
        // Damages the first picture's start code instead of zeroing it.
        bool start_code;
    };
    const coding codings[] = {
        { { "-c:v", "libx264", "-g", "50", "-bf", "3" }, 50, false },
        { { "-c:v", "mpeg4", "-g", "30", "-bf", "2" }, 30, false },
        { { "-c:v", "mpeg2video", "-g", "15", "-bf", "2" }, 15, false },
        { { "-c:v", "mpeg4", "-g", "30", "-bf", "2" }, 30, true },
    };
    for (const coding& c : codings) {
        const std::string name = c.arguments[1] + (c.start_code ? "_start_code" : "_zeroed");
        SCOPED_TRACE(name);
        const std::string original = folder.file(name + "_original.avi");
        if (!made_by_ffmpeg({ test_source(), { "-frames:v", "90" }, c.arguments }, original))
            GTEST_SKIP() << "no " << c.arguments[1] << " encoder here";
        const auto reference = t::reference_decode(original);
        ASSERT_EQ(reference.size(), 90u);
        bytes b = load(original);
        const indexed_sample first = video_samples(b).front();
        ASSERT_TRUE(first.key);
        const auto data = b.begin() + std::ptrdiff_t(first.data);
        if (c.start_code) {
            const std::uint8_t picture[] = { 0, 0, 1, 0xB6 };
            const auto at = std::search(data, data + first.size, picture, picture + 4);
            ASSERT_NE(at, data + first.size);
            at[3] = 0xB7;
        } else {
            std::fill_n(data, first.size, std::uint8_t(0));
        }
        const std::string path = folder.file(name + ".avi");
        save(path, b);
        ASSERT_EQ(frames_of(path), 90);
        expect_every_order(
            folder.root() + name + "/", path, reference, 90, [&](int f) { return std::max(f, c.group); });
        if (HasFatalFailure())
            return;
    }
}

// Key marks as the pictures' bytes tell them: every picture of an
// intra-only codec decodes on its own however late the index marks the
// first key (or only the last); MPEG-4 whose index marks every seventh
// sample key, not its intra pictures, starts decoding at those.
TEST(AviPicturePlacement, KeyMarksTheBytesContradictAreReadAsTheBytesSay)
{
    scratch_folder folder;
    struct marking {
        const char* name;
        std::vector<std::string> coding;
        bool (*key)(int sample, int count);
    };
    const marking markings[] = {
        { "mjpeg_from_10", { "-c:v", "mjpeg" }, [](int s, int) { return s >= 10; } },
        { "huffyuv_from_10", { "-c:v", "huffyuv" }, [](int s, int) { return s >= 10; } },
        { "mjpeg_last_only", { "-c:v", "mjpeg" }, [](int s, int count) { return s == count - 1; } },
        { "mpeg4_every_7th", { "-c:v", "mpeg4", "-g", "30", "-bf", "2" },
            [](int s, int) { return s % 7 == 0; } },
    };
    for (const marking& m : markings) {
        SCOPED_TRACE(m.name);
        const std::string path = folder.file(std::string(m.name) + ".avi");
        if (!made_by_ffmpeg({ test_source(), { "-frames:v", "60" }, m.coding }, path))
            GTEST_SKIP() << "no " << m.coding[1] << " encoder here";
        bytes b = load(path);
        const auto samples = video_samples(b);
        for (std::size_t s = 0; s < samples.size(); ++s) {
            const std::uint32_t flags = get32(b, samples[s].entry + 4) & ~0x10u;
            set32(b, samples[s].entry + 4, flags | (m.key(int(s), int(samples.size())) ? 0x10u : 0u));
        }
        save(path, b);
        const auto reference = t::reference_decode(path);
        ASSERT_EQ(reference.size(), 60u);
        expect_every_order(folder.root() + m.name + "/", path, reference, 60);
        if (HasFatalFailure())
            return;
    }
}

// FourCCs as the codec library's AVI reader takes them: MJPEG tagged as one
// editing system tags it goes to the JPEG decoder; MPEG-4 tagged as one
// encoder's, whose decoder keeps its timing of bidirectional pictures
// through a flush, shows the pictures before each key picture after a jump.
TEST(AviPicturePlacement, FourCcsOtherProgramsChooseDecodeAsTheLibraryDecodesThem)
{
    scratch_folder folder;
    const std::string avid = folder.file("avid.avi");
    if (!made_by_ffmpeg({ test_source(), { "-frames:v", "30", "-c:v", "mjpeg" } }, avid))
        GTEST_SKIP() << "no MJPEG encoder here";
    bytes b = load(avid);
    for (const char* id : { "strh", "strf" }) {
        const std::size_t at = header_chunk(b, id) + 8 + (id == std::string("strh") ? 4 : 16);
        ASSERT_TRUE(is_id(b, at, "MJPG"));
        std::memcpy(b.data() + at, "AVRn", 4);
    }
    save(avid, b);
    auto reference = t::reference_decode(avid);
    ASSERT_EQ(reference.size(), 30u);
    expect_every_order(folder.root() + "avid/", avid, reference, 30);
    if (HasFatalFailure())
        return;

    const std::string ump4 = folder.file("ump4.avi");
    if (!made_by_ffmpeg(
            { test_source(), { "-frames:v", "60", "-c:v", "mpeg4", "-bf", "2", "-vtag", "UMP4" } }, ump4))
        GTEST_SKIP() << "no MPEG-4 encoder here";
    reference = t::reference_decode(ump4);
    ASSERT_EQ(reference.size(), 60u);
    expect_every_order(folder.root() + "ump4/", ump4, reference, 60);
}

// Xvid packs each reference picture with the bidirectional one before it
// and leaves a placeholder after: the last pair has none. Every frame shows
// its own source frame, also the last packed one, which the library's
// decode leaves out.
TEST(AviPicturePlacement, APackedStreamsLastPairShowsBothPictures)
{
    scratch_folder folder;
    const std::string path = folder.file("packed.avi");
    if (!made_by_ffmpeg({ test_source("320x240"),
                            { "-frames:v", "100", "-c:v", "libxvid", "-bf", "2", "-g", "50", "-q:v", "4" } },
            path))
        GTEST_SKIP() << "no Xvid encoder here";
    const std::string source = folder.file("source.avi");
    ASSERT_TRUE(made_by_ffmpeg({ test_source("320x240"), { "-frames:v", "100", "-c:v", "ffv1" } }, source));
    const auto sources = t::reference_decode(source);
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), 98u);
    // The library's pictures are the source's but for the last packed one.
    expect_every_order(folder.root(), path, reference, 100, [](int f) {
        return f < 97 ? f : f == 97 ? -1 : 97;
    });
    if (HasFatalFailure())
        return;
    img::avi::file file;
    file.open(path);
    img::avi::decoder decoder(file, 97);
    decoder.seek(97);
    while (decoder.position() <= 97)
        decoder.decode_next(false);
    const auto got = cache_test::pixels(decoder.image());
    EXPECT_GT(t::psnr(got.data(), sources[97].data(), got.size() / 4), 30.0);
    EXPECT_LT(t::psnr(got.data(), sources[96].data(), got.size() / 4), 30.0);
}

// x264's intra refresh: no picture decodes on its own after the first,
// but its recovery points tell where decoding may start; a jump decodes
// from the one before, not from the file's start. A refresh the file ends
// before it completes is no place to start, nor is one the codec library
// never completes after a jump (its picture numbered 0: every other one
// where a refresh starts every 40 pictures); with bidirectional pictures,
// which do not count among the pictures a recovery point counts unless
// others refer to them, the picture it recovers at lies further on.
TEST(AviPicturePlacement, RecoveryPointsOfAnIntraRefreshAreWhereJumpsDecodeFrom)
{
    scratch_folder folder;
    struct refresh {
        const char* name;
        const char* parameters;
        int frames;
    };
    const refresh refreshes[] = {
        { "plain", "keyint=50:bframes=0", 150 },
        { "numbered_0", "keyint=40:bframes=0", 300 },
        { "unfinished", "keyint=50:bframes=0", 355 },
        { "b1_odd", "keyint=50:bframes=1", 399 },
        { "b2_pyramid", "keyint=50:bframes=2", 380 },
        { "b2_unfinished", "keyint=50:bframes=2:b-pyramid=none", 362 },
        { "b3_long", "keyint=50:bframes=3:b-pyramid=none", 500 },
    };
    for (const refresh& r : refreshes) {
        SCOPED_TRACE(r.name);
        const std::string path = folder.file(std::string(r.name) + ".avi");
        if (!made_by_ffmpeg({ test_source(),
                                { "-frames:v", std::to_string(r.frames), "-c:v", "libx264", "-x264-params",
                                    std::string("intra-refresh=1:") + r.parameters } },
                path))
            GTEST_SKIP() << "no H.264 encoder here";
        {
            img::avi::file file;
            file.open(path);
            EXPECT_GT(file.key_frame_before(149), 50);
        }
        const auto reference = t::reference_decode(path);
        ASSERT_EQ(reference.size(), std::size_t(r.frames));
        expect_every_order(folder.root() + r.name + "/", path, reference, r.frames);
        if (HasFatalFailure())
            return;
    }
}

// A file cut inside the sample of a bidirectional picture: the pictures
// coded from there on are lost, and with them those shown between the last
// two pictures others refer to. Each frame keeps its time: a lost
// picture's frame shows the picture before it, never the picture the
// encoder stored before the lost ones and shows after them. The
// expectation is the undamaged file's decode by the codec library, the
// pictures it shows where ffprobe says.
TEST(AviPicturePlacement, AFileCutInsideABidirectionalPictureShowsThePictureBeforeIt)
{
    scratch_folder folder;
    struct coding {
        std::string name;
        std::vector<std::string> arguments;
    };
    const coding codings[] = {
        { "h264_pyramid", { "-c:v", "libx264", "-bf", "3", "-g", "50" } },
        { "h264", { "-c:v", "libx264", "-bf", "2", "-g", "50", "-x264-params", "b-pyramid=none" } },
        { "hevc",
            { "-c:v", "libx265", "-tag:v", "HEVC", "-x265-params", "bframes=3:keyint=50:log-level=error" } },
    };
    for (const coding& c : codings) {
        const std::string& name = c.name;
        SCOPED_TRACE(name);
        const std::string original = folder.file(name + ".avi");
        if (!made_by_ffmpeg({ test_source(), { "-frames:v", "100" }, c.arguments }, original))
            GTEST_SKIP() << "no " << c.arguments[1] << " encoder here";
        const auto reference = t::reference_decode(original);
        ASSERT_EQ(reference.size(), 100u);
        const bytes whole = load(original);
        const auto samples = video_samples(whole);
        ASSERT_EQ(samples.size(), 100u);
        // The sample each display place shows, and the samples' kinds.
        std::vector<std::size_t> shown;
        std::vector<char> kinds(samples.size(), '?');
        std::istringstream lines(other_programs::output_of({ "ffprobe", "-v", "error", "-select_streams",
            "v:0", "-show_entries", "frame=pkt_pos,pict_type", "-of", "csv=p=0", original }));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t comma = line.find(',');
            if (comma == std::string::npos || comma + 1 >= line.size())
                continue;
            const std::size_t at = std::stoul(line.substr(0, comma));
            const auto sample
                = std::find_if(samples.begin(), samples.end(), [&](auto& x) { return x.data == at; });
            ASSERT_NE(sample, samples.end()) << line;
            shown.push_back(std::size_t(sample - samples.begin()));
            kinds[shown.back()] = line[comma + 1];
        }
        ASSERT_EQ(shown.size(), 100u);
        // Cuts inside the bidirectional pictures among the last samples.
        std::set<std::size_t> cuts;
        for (std::size_t cut = samples.size() - 6; cut < samples.size(); ++cut)
            if (kinds[cut] == 'B')
                cuts.insert(cut);
        ASSERT_FALSE(cuts.empty());
        for (std::size_t cut : cuts) {
            SCOPED_TRACE("cut inside sample " + std::to_string(cut));
            const std::string path = folder.file(name + "_cut_" + std::to_string(cut) + ".avi");
            save(path,
                bytes(whole.begin(),
                    whole.begin() + std::ptrdiff_t(samples[cut].data + samples[cut].size / 2)));
            ASSERT_EQ(frames_of(path), int(cut));
            expect_every_order(
                folder.root() + name + std::to_string(cut) + "/", path, reference, int(cut), [&](int f) {
                    while (shown[std::size_t(f)] >= cut)
                        --f;
                    return f;
                });
            if (HasFatalFailure())
                return;
        }
    }
}

// Palette changes over a palette the format block's size counts: a change
// that names some entries keeps the others. Thousands of them read
// backwards replay a bounded number each step, and every frame keeps its
// colours.
TEST(AviPicturePlacement, PaletteChangesApplyOverTheFormatBlocksPaletteInAnyOrder)
{
    scratch_folder folder;
    t::avi_layout layout;
    auto samples = t::palette_changing_samples(16, 8, 4500, layout);
    // biSize counts the colour table, as some writers fill it in.
    layout.format[0] = std::uint8_t(layout.format.size());
    layout.format[1] = std::uint8_t(layout.format.size() >> 8);
    const std::string path = folder.file("palette.avi");
    t::write_avi(path, layout, samples);
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), samples.size());
    img::avi::file file;
    file.open(path);
    img::avi::decoder decoder(file, 0);
    for (int f = int(samples.size()) - 1; f >= 0; f -= f > 4400 || f < 100 ? 1 : 97) {
        decoder.seek(f);
        while (decoder.position() <= f)
            decoder.decode_next(false);
        ASSERT_TRUE(cache_test::pixels(decoder.image()) == reference[std::size_t(f)]) << f;
    }
}
