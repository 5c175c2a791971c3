// Opening an AVI file: which stream is its video, what opening costs
// whatever the index names, and that whatever goes wrong names the file.

#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/avi/tests/avi_bytes.h"
#include "lumvex/avi/tests/footage_reads.h"
#include "lumvex/avi/tests/frame_pixels.h"
#include "lumvex/tests/cache_test_support.h"
#include "platform/tests/avi_samples.h"
#include "platform/tests/other_programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

using cache_test::scratch_folder;
using footage_reads::session;
using namespace avi_bytes;
namespace t = platform::testing;
using platform::mmioFOURCC;

namespace {

// The address space the process has mapped, in bytes.
[[maybe_unused]] std::uint64_t mapped_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

// Takes the blocks the heaps hold free or can grow into without mapping
// more, so that all an opening needs must be mapped anew (the memory
// earlier tests freed would serve it otherwise). Keeps them.
[[maybe_unused]] void take_free_memory()
{
    static void* taken[1 << 16];
    std::size_t count = 0;
    for (std::size_t size :
        { std::size_t(1) << 20, std::size_t(64) << 10, std::size_t(4) << 10, std::size_t(256) })
        for (void* p = nullptr; count < std::size(taken) && (p = std::malloc(size)) != nullptr;)
            taken[count++] = p;
}

} // namespace

// A DivX subtitle stream ('vids', handler DXSB) written before the video is
// no video: the video is the first stream whose codec is video, as the
// codec library shows it.
TEST(AviOpening, ADivxSubtitleStreamBeforeTheVideoIsPassedOver)
{
    scratch_folder folder;
    const std::string two = folder.file("two.avi");
    other_programs::ffmpeg({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
        "testsrc2=size=176x144:rate=25", "-map", "0:v", "-map", "1:v", "-frames:v", "25", "-c:v", "mpeg4",
        two });
    const bytes written = load(two);
    for (const char* tag : { "DXSB", "DXSA" }) {
        SCOPED_TRACE(tag);
        bytes b = written;
        set_id(b, find_id(b, "strh") + 8 + 4, tag);
        set_id(b, find_id(b, "strf") + 8 + 16, tag);
        const std::string path = folder.file(std::string(tag) + ".avi");
        save(path, b);
        const auto reference = t::reference_decode(path);
        ASSERT_GT(reference.size(), 20u);
        {
            session s(folder.root() + "open/");
            lumvex::avi_reader footage(path, &s.coordinator, 10);
            EXPECT_EQ(footage.frame_size().width, 176u);
            EXPECT_EQ(footage.frame_size().height, 144u);
            ASSERT_EQ(footage.frame_count(), int(reference.size()));
        }
        footage_reads::read_in_every_order(
            folder.root() + tag + "/", path, reference, int(reference.size()), [](int f) { return f; });
        if (HasFatalFailure())
            return;
    }
}

// One sample named by a million index entries of differing sizes (each
// ending in the sample's padding): every frame is the sample's picture.
// (video_bench times its opening beside that of one size.)
TEST(AviOpening, ASampleNamedAMillionTimesWithDifferingSizesShowsItsPictureOnEveryFrame)
{
    constexpr int entries = 1000000;
    scratch_folder folder;
    t::avi_layout layout;
    auto samples
        = t::encoded_samples(176, 144, 1, { "libx264", mmioFOURCC('H', '2', '6', '4'), 1, 0, 0 }, layout);
    if (samples.empty())
        GTEST_SKIP() << "no H.264 encoder here";
    // Zero bytes after a unit, which the byte stream allows: the sample
    // decodes alike whichever of them an entry's size keeps.
    bytes& data = samples.front().data;
    data.resize(data.size() + entries, 0);
    const std::string sizes = folder.file("sizes.avi");
    t::write_avi(sizes, layout, samples);
    const auto reference = t::reference_decode(sizes);
    ASSERT_EQ(reference.size(), 1u);
    layout.index_repeats = entries;
    layout.repeat_shrink = 1;
    t::write_avi(sizes, layout, samples);

    session s(folder.root());
    lumvex::avi_reader footage(sizes, &s.coordinator, 10);
    ASSERT_EQ(footage.frame_count(), entries);
    for (int f : { 0, 1, 500000, entries - 1 })
        EXPECT_TRUE(cache_test::pixels(footage.frame(f, 0, true)->image) == reference[0]) << "frame " << f;
}

// Opening runs out of memory at some point of reading the index or
// telling the frames' pictures, as the memory the process may map allows:
// wherever it does, the error names the file and that memory ran out. Each
// try runs in a process of its own, started afresh, so that the limit binds
// it alone.
TEST(AviOpening, AnOpeningThatRunsOutOfMemoryNamesTheFileAndTheCause)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map memory of their own";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scratch_folder folder;
    t::avi_layout layout;
    const auto samples
        = t::encoded_samples(176, 144, 50, { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 25, 2, 3 }, layout);
    ASSERT_FALSE(samples.empty());
    layout.index_repeats = 4000;
    const std::string path = folder.file("large_index.avi");
    t::write_avi(path, layout, samples);

    enum outcome { opened = 0, named = 1, unnamed = 2 };
    // Opens the file with `extra` bytes more than the process has mapped
    // and exits with the outcome.
    auto open_within = [&](std::uint64_t extra) {
        rlimit limit { mapped_bytes(), RLIM_INFINITY };
        ::setrlimit(RLIMIT_AS, &limit);
        take_free_memory();
        limit.rlim_cur = mapped_bytes() + extra;
        ::setrlimit(RLIMIT_AS, &limit);
        int result = unnamed;
        try {
            img::avi::file file;
            file.open(path);
            result = opened;
        } catch (const std::exception& e) {
            // The file, then the cause: memory, as the library or the
            // system tells it.
            const std::string what = e.what();
            const bool cause
                = what.ends_with(" (out of memory)") || what.ends_with(" (cannot allocate memory)");
            result = what.find(path) != std::string::npos && cause ? named : unnamed;
        } catch (...) {
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder.path(), ignored);
        std::exit(result);
    };
    auto opened_or_named = [](int status) {
        return WIFEXITED(status) && (WEXITSTATUS(status) == opened || WEXITSTATUS(status) == named);
    };
    EXPECT_EXIT(open_within(0), ::testing::ExitedWithCode(named), "");
    for (std::uint64_t extra = 1u << 16; extra <= (64u << 20); extra *= 4) {
        SCOPED_TRACE(extra);
        EXPECT_EXIT(open_within(extra), opened_or_named, "");
    }
    EXPECT_EXIT(open_within(std::uint64_t(1) << 32), ::testing::ExitedWithCode(opened), "");
#endif
}

// Sizes in a file's structure that cannot be right, where the library reads
// every frame: a movi list's size too small but not 0 (half its length, 12,
// 5), which ends where its chunks do, so that the intact idx1 after it is
// read; a RIFF list of size 7, a header list of size 0 or 7. MPEG-4 with
// sound, H.264 without.
TEST(AviOpening, StructureSizesThatCannotBeRightAreReadAsTheLibraryReadsThem)
{
    scratch_folder folder;
    for (const auto& [encoder, sound] : { std::pair { "mpeg4", true }, { "libx264", false } }) {
        const std::string original = folder.file(std::string(encoder) + ".avi");
        std::vector<std::string> more = { "-frames:v", "100", "-c:v", encoder };
        if (sound)
            more.insert(more.begin(), { "-f", "lavfi", "-i", "sine", "-t", "4", "-c:a", "pcm_s16le" });
        if (!made_by_ffmpeg({ test_source(), more }, original))
            continue;
        const bytes written = load(original);
        const std::size_t movi = riff_chunk(written, "LIST", "movi");
        const std::size_t hdrl = riff_chunk(written, "LIST", "hdrl");
        for (const auto& [damage, at, size] :
            { std::tuple { "movi_half", movi, get32(written, movi + 4) / 2 }, { "movi_12", movi, 12u },
                { "movi_5", movi, 5u }, { "riff_7", std::size_t(0), 7u }, { "hdrl_0", hdrl, 0u },
                { "hdrl_7", hdrl, 7u } }) {
            const std::string label = std::string(encoder) + "_" + damage;
            SCOPED_TRACE(label);
            bytes b = written;
            set32(b, at + 4, size);
            const std::string path = folder.file(label + ".avi");
            save(path, b);
            footage_reads::expect_library_frames(folder.root() + label + "/", path);
            if (HasFatalFailure())
                return;
        }
    }
}

// A super-index that names one standard index twice names its samples
// once: a clip of 150 frames (sound between them, three standard indexes
// of its video), the first named twice, plays its 150 frames.
TEST(AviOpening, AStandardIndexTheSuperIndexNamesTwiceIsReadOnce)
{
    scratch_folder folder;
    const std::string path = folder.file("clip.avi");
    ASSERT_TRUE(made_by_ffmpeg({ test_source(),
                                   { "-f", "lavfi", "-i", "sine", "-frames:v", "150", "-t", "6", "-c:v",
                                       "mpeg4", "-c:a", "pcm_s16le" } },
        path));
    bytes b = load(path);
    make_opendml(b, 50, { 0, 0, 1, 2 });
    save(path, b);
    footage_reads::expect_library_frames(folder.root(), path);
}
