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

#include <chrono>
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

// Rewrites the file's idx1 to name its first sample `entries` times, the
// sizes `size_of` gives each entry, and states as many frames in its
// headers.
template <class Size> void name_first_sample(const std::string& path, int entries, Size size_of)
{
    bytes b = load(path);
    const std::size_t idx1 = find_id(b, "idx1");
    const bytes entry(b.begin() + std::ptrdiff_t(idx1 + 8), b.begin() + std::ptrdiff_t(idx1 + 24));
    b.resize(idx1 + 8);
    b.reserve(b.size() + 16 * std::size_t(entries));
    for (int e = 0; e < entries; ++e) {
        const std::size_t at = b.size();
        b.insert(b.end(), entry.begin(), entry.end());
        set32(b, at + 12, size_of(e));
    }
    set32(b, idx1 + 4, std::uint32_t(b.size() - idx1 - 8));
    set32(b, 4, std::uint32_t(b.size() - 8));
    set32(b, find_id(b, "avih") + 8 + 16, std::uint32_t(entries));
    set32(b, find_id(b, "strh") + 8 + 32, std::uint32_t(entries));
    save(path, b);
}

double seconds_to_open(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    img::avi::file file;
    file.open(path);
    EXPECT_GT(file.length(), 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
// ending in the sample's padding) has its bytes read once, as with one
// size: opening costs what it costs for the index that names it with one
// size, measured here, and every frame is the sample's picture.
TEST(AviOpening, ASampleNamedAMillionTimesWithDifferingSizesOpensAsFastAsWithOneSize)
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
    const auto coded = std::uint32_t(data.size());
    data.resize(data.size() + entries, 0);
    const std::string one_size = folder.file("one_size.avi");
    t::write_avi(one_size, layout, samples);
    const auto reference = t::reference_decode(one_size);
    ASSERT_EQ(reference.size(), 1u);
    name_first_sample(one_size, entries, [&](int) { return coded + entries; });
    const std::string sizes = folder.file("sizes.avi");
    t::write_avi(sizes, layout, samples);
    name_first_sample(sizes, entries, [&](int e) { return coded + std::uint32_t(entries - e); });

    const double reference_seconds = seconds_to_open(one_size);
    const double seconds = seconds_to_open(sizes);
    EXPECT_LT(seconds, 2 * reference_seconds + 0.5)
        << "one size: " << reference_seconds << " s, a million sizes: " << seconds << " s";

    session s(folder.root());
    lumvex::avi_reader footage(sizes, &s.coordinator, 10);
    ASSERT_EQ(footage.frame_count(), entries);
    for (int f : { 0, 1, 500000, entries - 1 })
        EXPECT_TRUE(cache_test::pixels(footage.frame(f, 0, true)->image) == reference[0]) << "frame " << f;
}

// Opening runs out of memory at some point of reading the index or
// telling the frames' pictures, as the memory the process may map allows:
// wherever it does, the error names the file. Each try runs in a process
// of its own, started afresh, so that the limit binds it alone.
TEST(AviOpening, AnOpeningThatRunsOutOfMemoryNamesTheFile)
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
            result = std::string(e.what()).find(path) != std::string::npos ? named : unnamed;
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
