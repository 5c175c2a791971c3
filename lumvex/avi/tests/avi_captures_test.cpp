// Captures as cameras and capture programs leave them: files whose writer
// stopped before it set the sizes of its RIFF and movi lists, chunks whose
// size was never written, and type-1 DV (the sound inside each DV frame)
// as dvgrab writes it from a camera's stream. Every frame is the codec
// library's own decode of the file, in order, again from the disc cache,
// at random and backwards.

#include "lumvex/avi/avi_reader.h"
#include "lumvex/avi/tests/avi_bytes.h"
#include "lumvex/avi/tests/footage_reads.h"
#include "lumvex/tests/cache_test_support.h"
#include "platform/tests/avi_samples.h"
#include "platform/tests/other_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using cache_test::scratch_folder;
using footage_reads::expect_library_frames;
using footage_reads::session;
using namespace avi_bytes;
namespace t = platform::testing;

namespace {

constexpr std::uint32_t unset = 0xFFFFFFFFu;
// Of the DV frames ffmpeg writes, at least this many in dvgrab's capture
// (it loses frames as from a camera when the machine is busy; what it kept
// is compared with the library's decode of the same file).
constexpr std::size_t kept_frames = 12;

std::vector<std::string> test_source(const char* size = "176x144", const char* rate = "25")
{
    return { "-f", "lavfi", "-i", std::string("testsrc2=size=") + size + ":rate=" + rate };
}

void ffmpeg(
    std::vector<std::string> arguments, const std::vector<std::string>& more, const std::string& output)
{
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(output);
    other_programs::ffmpeg(arguments);
}

// An OpenDML capture of `frames` frames of ffmpeg's MPEG-4, 25 frames to a
// RIFF list, that stopped before it wrote its super-index: the RIFF lists
// are found by walking the file.
bytes unfinished_capture(const scratch_folder& folder, int frames)
{
    const std::string original = folder.file("original.avi");
    ffmpeg(test_source(), { "-frames:v", std::to_string(frames), "-c:v", "mpeg4", "-g", "25" }, original);
    t::avi_layout layout;
    const auto samples = t::read_avi(original, layout);
    layout.index = t::avi_layout::index_kind::opendml;
    layout.frames_per_riff = 25;
    const std::string written = folder.file("written.avi");
    t::write_avi(written, layout, samples);
    bytes b = load(written);
    set32(b, find_id(b, "indx") + 8 + 4, 0);
    return b;
}

// The top-level RIFF lists of a file whose sizes are still whole.
std::vector<std::size_t> riff_lists(const bytes& b)
{
    std::vector<std::size_t> at;
    for (const chunk& c : chunks(b, 0, b.size()))
        if (c.id == "RIFF")
            at.push_back(c.at);
    return at;
}

// ffmpeg's MPEG-4 with its sound, 20 frames, the idx1 a capture that
// stopped never wrote taken away.
bytes capture_without_index(const scratch_folder& folder)
{
    const std::string original = folder.file("original.avi");
    ffmpeg(test_source(),
        { "-f", "lavfi", "-i", "sine", "-frames:v", "20", "-t", "0.8", "-c:v", "mpeg4", "-g", "25", "-c:a",
            "pcm_s16le" },
        original);
    bytes b = load(original);
    const std::size_t idx1 = find_id(b, "idx1");
    b.resize(idx1);
    set32(b, 4, std::uint32_t(b.size() - 8));
    // No longer has an index.
    set32(b, find_id(b, "avih") + 8 + 12, 0);
    return b;
}

} // namespace

// A capture that stopped before it set the sizes of its RIFF lists (0, or
// a placeholder): each such list ends at the next RIFF list, so that the
// frames of every list after it are read.
TEST(AviCaptures, RiffListsWhoseSizesWereNeverSetEndAtTheNextRiffList)
{
    scratch_folder folder;
    const bytes two = unfinished_capture(folder, 50);
    const auto two_lists = riff_lists(two);
    ASSERT_EQ(two_lists.size(), 2u);
    const bytes four = unfinished_capture(folder, 100);
    const auto four_lists = riff_lists(four);
    ASSERT_EQ(four_lists.size(), 4u);

    struct damage {
        const char* name;
        const bytes& whole;
        std::vector<std::size_t> riffs;
        std::uint32_t size;
        bool movi_too;
    };
    const damage damages[] = {
        { "first_riff_0", two, { two_lists[0] }, 0, false },
        { "first_riff_unset", two, { two_lists[0] }, unset, false },
        { "first_riff_and_movi_0", two, { two_lists[0] }, 0, true },
        { "two_avix_0", four, { four_lists[1], four_lists[2] }, 0, false },
        { "every_list_0", four, four_lists, 0, true },
        { "every_list_unset", four, four_lists, unset, true },
    };
    for (const damage& d : damages) {
        SCOPED_TRACE(d.name);
        bytes b = d.whole;
        for (std::size_t riff : d.riffs) {
            if (d.movi_too)
                set32(b, list_at(b, "movi", riff) + 4, d.size);
            set32(b, riff + 4, d.size);
        }
        const std::string path = folder.file(std::string(d.name) + ".avi");
        save(path, b);
        expect_library_frames(folder.root() + d.name + "/", path);
        if (HasFatalFailure())
            return;
    }
}

// A chunk whose size was never written, or a 'rec ' list whose size was
// never written, in a file without an index: the chunks after it are
// found as the library's demuxer finds them, by the next plausible chunk
// header, and every sample it finds is a frame.
TEST(AviCaptures, TheWalkOverTheMoviListGoesOnPastAChunkWhoseSizeIsDamaged)
{
    scratch_folder folder;
    const bytes plain = capture_without_index(folder);
    const std::size_t movi = list_at(plain, "movi");
    const std::vector<chunk> in_movi = chunks(plain, movi + 12, movi + 8 + get32(plain, movi + 4));
    std::vector<std::size_t> video;
    for (const chunk& c : in_movi)
        if (c.id == "00dc")
            video.push_back(c.at);
    ASSERT_EQ(video.size(), 20u);

    // Each picture and the sound after it in a 'rec ' list of its own.
    bytes grouped(plain.begin(), plain.begin() + std::ptrdiff_t(movi + 12));
    std::vector<std::size_t> records;
    for (std::size_t i = 0; i < in_movi.size();) {
        records.push_back(grouped.size());
        const std::size_t list = grouped.size();
        grouped.insert(grouped.end(), { 'L', 'I', 'S', 'T', 0, 0, 0, 0, 'r', 'e', 'c', ' ' });
        do {
            const chunk& c = in_movi[i];
            const auto from = plain.begin() + std::ptrdiff_t(c.at);
            grouped.insert(grouped.end(), from, from + std::ptrdiff_t(8 + ((c.size + 1) & ~1u)));
        } while (++i < in_movi.size() && in_movi[i].id != "00dc");
        set32(grouped, list + 4, std::uint32_t(grouped.size() - list - 8));
    }
    set32(grouped, movi + 4, std::uint32_t(grouped.size() - movi - 8));
    set32(grouped, 4, std::uint32_t(grouped.size() - 8));

    struct damage {
        const char* name;
        const bytes& whole;
        std::size_t at;
    };
    const damage damages[] = {
        { "eleventh_picture", plain, video[10] },
        { "records_whole", grouped, 0 },
        { "first_record", grouped, records[0] },
        { "second_record", grouped, records[1] },
        { "sixth_record", grouped, records[5] },
    };
    for (const damage& d : damages) {
        SCOPED_TRACE(d.name);
        bytes b = d.whole;
        if (d.at != 0)
            set32(b, d.at + 4, unset);
        const std::string path = folder.file(std::string(d.name) + ".avi");
        save(path, b);
        expect_library_frames(folder.root() + d.name + "/", path);
        if (HasFatalFailure())
            return;
    }
}

// MiniDV captures as capture programs write them from a camera: one
// 'iavs' stream whose samples are whole DV frames, the sound inside them.
// The video is read from the DV frames, PAL and NTSC, with the OpenDML
// indexes dvgrab writes, without idx1, and without any index.
TEST(AviCaptures, TypeOneDvIsReadFromItsDvFrames)
{
    struct system {
        const char* name;
        const char* size;
        const char* rate;
        const char* pixels;
        unsigned height;
        std::int32_t rate_numerator;
        std::uint32_t rate_denominator;
        std::size_t frame_bytes;
    };
    const system systems[] = {
        { "pal", "720x576", "25", "yuv420p", 576, 25, 1, 144000 },
        { "ntsc", "720x480", "30000/1001", "yuv411p", 480, 30000, 1001, 120000 },
    };
    scratch_folder folder;
    for (const system& sys : systems) {
        const std::string dv = folder.file(std::string(sys.name) + ".dv");
        ffmpeg(test_source(sys.size, sys.rate),
            { "-f", "lavfi", "-i", "sine=r=48000", "-frames:v", "60", "-ac", "2", "-c:v", "dvvideo",
                "-pix_fmt", sys.pixels, "-c:a", "pcm_s16le", "-shortest", "-f", "dv" },
            dv);
        for (const bool opendml : { false, true }) {
            const std::string base = folder.file(std::string(sys.name) + (opendml ? "_opendml_" : "_"));
            std::vector<std::string> arguments { "-input", dv, "-format", "dv1", "-size", "0", base };
            if (opendml)
                arguments.insert(arguments.begin() + 4, "-opendml");
            // dvgrab reads the file as a camera's stream and, on a busy
            // machine, sometimes loses frames as it would from a camera, or
            // never ends: a capture that keeps too few is made again. It
            // numbers a capture past those already there, so the last one
            // goes first.
            bytes written;
            for (int tries = 0; tries < 8 && written.size() < kept_frames * sys.frame_bytes; ++tries) {
                std::filesystem::remove(base + "001.avi");
                try {
                    other_programs::dvgrab(arguments);
                } catch (const other_programs::timed_out&) {
                    continue;
                }
                written = load(base + "001.avi");
            }
            ASSERT_GE(written.size(), kept_frames * sys.frame_bytes) << "dvgrab keeps too few frames";
            ASSERT_TRUE(is_id(written, find_id(written, "strh") + 8, "iavs"));
            for (const char* index : { "as_written", "without_idx1", "without_index" }) {
                const std::string name = base + index;
                SCOPED_TRACE(name);
                bytes b = written;
                if (index != std::string("as_written"))
                    set_id(b, find_id(b, "idx1"), "JUNK");
                if (index == std::string("without_index"))
                    set_id(b, find_id(b, "indx"), "JUNK");
                const std::string path = name + ".avi";
                save(path, b);
                {
                    session s(name + "/size/");
                    lumvex::avi_reader footage(path, &s.coordinator, 10);
                    EXPECT_EQ(footage.frame_size().width, 720u);
                    EXPECT_EQ(footage.frame_size().height, sys.height);
                    EXPECT_EQ(footage.frame_rate().numerator, sys.rate_numerator);
                    EXPECT_EQ(footage.frame_rate().denominator, sys.rate_denominator);
                }
                // Every order for the capture as written; the other layouts
                // index the same frames, read in order.
                if (!opendml && index == std::string("as_written")) {
                    expect_library_frames(name + "/", path);
                } else {
                    const auto reference = t::reference_decode(path);
                    session s(name + "/in_order/");
                    ASSERT_EQ(
                        lumvex::avi_reader(path, &s.coordinator, 10).frame_count(), int(reference.size()));
                    footage_reads::read_frames(s, path, reference,
                        footage_reads::in_order(int(reference.size())), "in order", [](int f) { return f; });
                }
                if (HasFatalFailure())
                    return;
            }
        }
    }
}
