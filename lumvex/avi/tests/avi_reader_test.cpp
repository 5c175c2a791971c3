/*
 * Tests an AVI footage reader that serves decoded frames through a coordinator of a memory cache
 * and a disc cache, and tests the queue of read orders it merges and sorts by priority. The
 * fixture encodes small clips into a scratch folder. Each test opens a reader on a clip, asks for
 * frames in set orders, with and without waiting and from several threads, and checks the pixels
 * against a reference decode or against frames decoded one at a time. Other tests check which
 * frames reach which cache, how errors reach every waiter, how a replaced file is told apart, and
 * the round trip through XML.
 */
#include "lumvex/avi/avi_reader.h"

#include "lumvex/avi/avi_decoder.h"
#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/avi_frame_id.h"
#include "lumvex/avi/tests/frame_pixels.h"
#include "lumvex/cache/coordinator.h"
#include "lumvex/cache/disc_cache.h"
#include "lumvex/cache/frame_memory.h"
#include "lumvex/cache/mem_cache.h"
#include "lumvex/exception.h"
#include "lumvex/tests/cache_test_support.h"
#include "lumvex/tests/footage_element.h"
#include "platform/tests/avi_samples.h"
#include "xmldoc/sarnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

using cache_test::scratch_folder;
using lumvex::avi_read_order;
using lumvex::avi_read_order_queue;
using lumvex::avi_reader;
namespace t = platform::testing;
using platform::mmioFOURCC;

using cache_test::pixels;

namespace {

// Scores a cached frame against a reference picture as PSNR over its pixels, four bytes each, so a
// 96 x 64 frame of 24576 bytes gives 6144 pixels. A size mismatch scores 0, which fails every
// threshold of 40 used below.
double quality(
    const boost::shared_ptr<lumvex::cached_image>& frame, const std::vector<std::uint8_t>& reference)
{
    auto got = pixels(frame->image);
    if (got.size() != reference.size())
        return 0;
    return t::psnr(got.data(), reference.data(), got.size() / 4);
}

// Read-ahead ends on the reader thread after the caller has its frame.
template <class F> bool eventually(F condition)
{
    // Polls up to 500 times with 10 ms between tries, so a condition gets about five seconds
    // before the test gives up.
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A memory cache and a disc cache behind a coordinator, as the library
// builds them.
struct caches {
    // The disc cache lives in a "disc/" subfolder with a 1 GiB quota. It gets the deserializer's
    // address, which works because members are built in declaration order and the deserializer is
    // declared above it.
    explicit caches(const scratch_folder& folder)
        : disc(folder.root() + "disc/", 1ull << 30, &deserializer)
    {
    }
    // 256 MiB is enough for every clip in these tests, so nothing is evicted unless a test builds
    // its own smaller cache.
    lumvex::mem_cache memory { 256u << 20 };
    lumvex::avi_frame_id_deserializer deserializer;
    lumvex::disc_cache disc;
    // Declared last, so the two caches whose addresses it takes already exist.
    lumvex::coordinator coordinator { &memory, &disc };
};

// m_folder is declared before m_caches, so the scratch folder exists when the disc cache is built
// inside it.
class AviFootage : public ::testing::Test {
protected:
    // Encodes a 96 x 64 clip of `frames` frames with the given settings and writes it under `name`
    // in the scratch folder. It returns the path.
    std::string encode(const std::string& name, const t::encoder_settings& settings, int frames = 40)
    {
        t::avi_layout layout;
        auto samples = t::encoded_samples(96, 64, frames, settings, layout);
        std::string path = m_folder.file(name);
        t::write_avi(path, layout, samples);
        return path;
    }

    std::string mpeg4(int frames = 40)
    {
        // A delta-coded clip with a key frame every 12 frames, so frames 0, 12, 24 and 36 are key
        // frames in the default 40.
        return encode("clip.avi", { "mpeg4", mmioFOURCC('X', 'V', 'I', 'D'), 12, 0, 3 }, frames);
    }
    std::string mjpeg(int frames = 12)
    {
        // A key interval of 1 makes every frame a key frame, which the reader reports through
        // all_key_frames.
        return encode("intra.avi", { "mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 1, 0, 3 }, frames);
    }

    scratch_folder m_folder;
    caches m_caches { m_folder };
};

} // namespace

TEST(AviReadOrders, OverlappingOrdersMergeWithTheHigherPriority)
{
    avi_read_order_queue q;
    // Orders read as {frame, frame_end, first, last, priority}. This one covers 5 to 16 and the
    // next 16 to 30, so they share frame 16.
    lumvex::queue_read_order(q, { 10, 11, 5, 16, 0 });
    lumvex::queue_read_order(q, { 20, 21, 16, 30, -1 });
    ASSERT_EQ(q.size(), 1u) << "touching ranges merge";
    // 40 to 41 does not touch 5 to 30, so it stays apart. Its priority of -2 puts it behind the
    // merged order of priority 0.
    lumvex::queue_read_order(q, { 40, 41, 40, 41, -2 });
    ASSERT_EQ(q.size(), 2u);
    const avi_read_order& m = q.front();
    // The merged order keeps the lowest frame (10), the largest frame_end (21), the widest range 5
    // to 30 and the higher priority of 0 and -1.
    EXPECT_EQ(m.frame, 10);
    EXPECT_EQ(m.frame_end, 21);
    EXPECT_EQ(m.first, 5);
    EXPECT_EQ(m.last, 30);
    EXPECT_EQ(m.priority, 0);
}

TEST(AviReadOrders, OrderBridgingTwoQueuedOrdersMergesAllThree)
{
    avi_read_order_queue q;
    lumvex::queue_read_order(q, { 0, 1, 0, 5, 0 });
    lumvex::queue_read_order(q, { 10, 11, 10, 15, 0 });
    lumvex::queue_read_order(q, { 30, 31, 30, 35, 0 });
    // 4 to 11 overlaps both 0 to 5 and 10 to 15, so all three become one order 0 to 15 with
    // frame_end 11. 30 to 35 stays separate.
    lumvex::queue_read_order(q, { 7, 8, 4, 11, 0 });
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q.front().first, 0);
    EXPECT_EQ(q.front().last, 15);
    EXPECT_EQ(q.front().frame, 0);
    EXPECT_EQ(q.front().frame_end, 11);
    EXPECT_EQ(q.back().first, 30);
}

TEST(AviReadOrders, HigherPriorityGoesAheadEqualPrioritiesInArrivalOrder)
{
    avi_read_order_queue q;
    lumvex::queue_read_order(q, { 0, 1, 0, 1, 0 });
    lumvex::queue_read_order(q, { 10, 11, 10, 11, 0 });
    lumvex::queue_read_order(q, { 20, 21, 20, 21, 2 });
    lumvex::queue_read_order(q, { 30, 31, 30, 31, 0 });
    std::vector<int> order;
    for (const auto& o : q)
        order.push_back(o.frame);
    // Priority 2 goes first, and the three orders of priority 0 keep the order they arrived in.
    EXPECT_EQ(order, (std::vector<int> { 20, 0, 10, 30 }));
    // A merge takes the place of the frontmost merged order, then moves
    // ahead of lower priorities.
    lumvex::queue_read_order(q, { 11, 12, 11, 12, 1 });
    order.clear();
    for (const auto& o : q)
        order.push_back(o.frame);
    EXPECT_EQ(order, (std::vector<int> { 20, 10, 0, 30 }));
}

TEST_F(AviFootage, OpeningErrorStopsTheThreadAndPassesOn)
{
    try {
        // The constructor opens the file at once, so the error comes out of it. FAIL marks a
        // constructor that returned without throwing.
        avi_reader footage(m_folder.file("missing.avi"), &m_caches.coordinator, 10);
        FAIL();
    } catch (const img::avi::exception& e) {
        EXPECT_EQ(std::string(e.what()),
            "error opening AVI (possibly it's not a valid AVI file): " + m_folder.file("missing.avi")
                + " (no such file or directory)");
    }
}

TEST_F(AviFootage, FrameNumbersOutsideTheFileAreRefused)
{
    // The intra clip has 12 frames, so only 0 to 11 are valid. Frame 12 is refused whether the
    // caller waits or not.
    avi_reader footage(mjpeg(), &m_caches.coordinator, 10);
    EXPECT_THROW(footage.frame(-1, 0, true), lumvex::exception);
    EXPECT_THROW(footage.frame(12, 0, true), lumvex::exception);
    EXPECT_THROW(footage.frame(12, 0, false), lumvex::exception);
    EXPECT_THROW(footage.cached_frame(-1), lumvex::exception);
    EXPECT_THROW(footage.request_frames(99, 3, 0), lumvex::exception);
    EXPECT_NO_THROW(footage.frame(11, 0, true));
}

TEST_F(AviFootage, ReportsTheFile)
{
    std::string path = mpeg4(20);
    avi_reader footage(path, &m_caches.coordinator, 10);
    // The 20 frames match the count passed to mpeg4, and the 96 x 64 size matches encode.
    EXPECT_EQ(footage.frame_count(), 20);
    EXPECT_EQ(footage.frame_size(), (types::extent<unsigned> { 96, 64 }));
    EXPECT_EQ(footage.frame_rate().numerator, 25);
    EXPECT_EQ(footage.frame_rate().denominator, 1u);
    EXPECT_EQ(footage.path(), path);
    EXPECT_EQ(footage.description(), "AVI file '" + path + "'");
    EXPECT_FALSE(footage.has_alpha());
    EXPECT_EQ(footage.first_frame_number(), 0);
    EXPECT_FALSE(footage.all_key_frames());
    // Frames of this delta-coded file may go to disc; compare the all-key-frame clip below, whose
    // frames may not.
    EXPECT_TRUE(footage.frame_id(3)->disc_cacheable());
    // After close the reader has no frames, and any frame request is refused rather than served
    // from the caches.
    footage.close();
    EXPECT_EQ(footage.frame_count(), 0);
    EXPECT_THROW(footage.frame(0, 0, true), lumvex::exception);
}

TEST_F(AviFootage, DeltaCodedFramesMatchTheReferenceInAnyOrder)
{
    std::string path = mpeg4();
    auto reference = t::reference_decode(path);
    avi_reader footage(path, &m_caches.coordinator, 5);
    // Into the middle of a group, backwards, sequentially.
    for (int f : { 17, 5, 4, 30, 31, 32, 0, 39, 23 }) {
        // Each frame is awaited and compared by PSNR against the reference decode of the same
        // file.
        auto frame = footage.frame(f, lumvex::frame_request::after, true);
        ASSERT_TRUE(frame);
        EXPECT_GT(quality(frame, reference[std::size_t(f)]), 40.0) << f;
    }
}

TEST_F(AviFootage, DeltaCodedReadAheadGoesToTheDiscCache)
{
    avi_reader footage(mpeg4(), &m_caches.coordinator, 4);
    // With 4 as the reader's third argument, a request around frame 14 in both directions makes
    // the order 10 to 18 that the comment below traces.
    footage.frame(14, lumvex::frame_request::after | lumvex::frame_request::before, true);
    // The order covers 10 to 18; decoding started at the key frame 12 is
    // cut before the last key frame inside it (none) and the frames before
    // the range were not needed.
    for (int f = 12; f <= 18; ++f)
        EXPECT_TRUE(eventually([&] {
            return m_caches.disc.contains(footage.frame_id(f), lumvex::placement::keep);
        })) << f;
    // 11 lies before the key frame at 12, and 22 lies past the order, so neither was decoded.
    EXPECT_FALSE(m_caches.disc.contains(footage.frame_id(11), lumvex::placement::keep));
    EXPECT_FALSE(m_caches.disc.contains(footage.frame_id(22), lumvex::placement::keep));
}

TEST_F(AviFootage, DeltaCodedReadAheadReachesAFullMemoryCache)
{
    const std::string path = mpeg4();
    const auto reference = t::reference_decode(path);
    // Memory holds six 96 x 64 frames and is full of frames seen before.
    lumvex::mem_cache memory(6 * 96 * 64 * 4);
    lumvex::disc_cache disc(m_folder.root() + "small/", 1ull << 30, &m_caches.deserializer);
    lumvex::coordinator both(&memory, &disc);
    avi_reader footage(path, &both, 4);
    // Frames 30 to 35 fill the memory cache before the read-ahead starts.
    for (int f = 30; f < 36; ++f)
        footage.frame(f, 0, true);
    footage.frame(12, lumvex::frame_request::after, true);
    // 12 plus a read-ahead of 4 gives frames 13 to 16, which must find room in memory although it
    // is full.
    for (int f = 13; f <= 16; ++f) {
        EXPECT_TRUE(eventually([&] { return memory.contains(footage.frame_id(f), lumvex::placement::keep); }))
            << f;
    }
    // After the disc cache is flushed, each of 12 to 16 must still come back from the caches and
    // match the reference.
    disc.flush();
    for (int f = 12; f <= 16; ++f) {
        auto frame = footage.cached_frame(f);
        ASSERT_TRUE(frame) << f;
        EXPECT_GT(quality(frame, reference[std::size_t(f)]), 40.0) << f;
    }
}

TEST_F(AviFootage, AllKeyFrameFileReadsOneFrameAhead)
{
    avi_reader footage(mjpeg(), &m_caches.coordinator, 50);
    EXPECT_TRUE(footage.all_key_frames());
    EXPECT_FALSE(footage.frame_id(0)->disc_cacheable());
    // The third argument of 50 is ignored for this all-key-frame clip. Only frames 4 and 6, one on
    // each side of 5, are read.
    footage.frame(5, lumvex::frame_request::before | lumvex::frame_request::after, true);
    // Frame 4 is expected at once, while frame 6 is polled for. Frames 3 and 7, two away, must
    // never be read.
    EXPECT_TRUE(footage.cached_frame(4));
    EXPECT_TRUE(eventually([&] { return bool(footage.cached_frame(6)); }));
    EXPECT_FALSE(footage.cached_frame(7));
    EXPECT_FALSE(footage.cached_frame(3));
}

TEST_F(AviFootage, OneFrameFileCountsAsAllKeyFrames)
{
    // Settings with a key interval of 12 on a single frame still leave one key frame and nothing
    // else.
    avi_reader footage(encode("one.avi", { "mpeg4", mmioFOURCC('X', 'V', 'I', 'D'), 12, 0, 3 }, 1),
        &m_caches.coordinator, 10);
    EXPECT_TRUE(footage.all_key_frames());
    EXPECT_TRUE(footage.frame(0, 3, true));
}

TEST_F(AviFootage, FrameWithoutWaitingQueuesAndReturnsEmpty)
{
    avi_reader footage(mjpeg(), &m_caches.coordinator, 10);
    // Without waiting, the call queues the read and returns empty; the next line expects the frame
    // already cached, without polling.
    EXPECT_FALSE(footage.frame(3, 0, false));
    EXPECT_TRUE(footage.cached_frame(3));
    EXPECT_TRUE(footage.frame(3, 0, false));
}

TEST_F(AviFootage, DroppedFrameRepeatsThePreviousOne)
{
    t::avi_layout l;
    auto samples = t::encoded_samples(64, 48, 8, { "mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 1, 0, 3 }, l);
    // An empty sample that is not a key frame is a dropped frame in the file.
    samples[3].data.clear();
    samples[3].key = false;
    t::write_avi(m_folder.file("drop.avi"), l, samples);
    avi_reader footage(m_folder.file("drop.avi"), &m_caches.coordinator, 10);
    auto two = footage.frame(2, 0, true);
    auto three = footage.frame(3, 0, true);
    // Frame 3 has no data of its own, so it must show the same pixels as frame 2.
    EXPECT_EQ(pixels(two->image), pixels(three->image));
}

TEST_F(AviFootage, FramesInFrameMemoryAreThoseDecodedAloneAndTheirBuffersComeBack)
{
    t::avi_layout l;
    // 30 frames with a key frame every 10, with frame 14 dropped in the middle of the second
    // group.
    auto samples = t::encoded_samples(96, 64, 30, { "mpeg4", mmioFOURCC('X', 'V', 'I', 'D'), 10, 0, 3 }, l);
    samples[14].data.clear();
    samples[14].key = false;
    const std::string path = m_folder.file("pooled.avi");
    t::write_avi(path, l, samples);
    std::vector<std::vector<std::uint8_t>> alone;
    {
        img::avi::file file;
        file.open(path);
        img::avi::decoder d(file, 0);
        for (int f = 0; f < file.length(); ++f) {
            // decode_next returns the number of the frame it decoded. Decoding after a seek goes
            // on until frame f comes out, so each picture in `alone` is decoded independently of
            // the reader.
            d.seek(f);
            while (d.decode_next(true) != f) { }
            alone.push_back(pixels(d.image()));
        }
    }
    lumvex::frame_memory memory(std::uint64_t(64) << 20);
    {
        // The fourth argument hands the reader the frame memory, so decoded frames are held in its
        // buffers.
        avi_reader footage(path, &m_caches.coordinator, 4, &memory);
        // In order (the dropped frame repeats the one before it), then
        // seeking back and into a group.
        for (int f : { 0, 1, 2, 12, 13, 14, 15, 16, 3, 29, 22, 21 }) {
            auto frame = footage.frame(f, lumvex::frame_request::after, true);
            ASSERT_TRUE(frame) << f;
            EXPECT_EQ(pixels(frame->image), alone[std::size_t(f)]) << f;
        }
        // While the reader and the memory cache hold frames, more buffers are in place than ready.
        EXPECT_GT(memory.in_place(), memory.ready());
        // Purging the memory cache lets go of the frames it held before the reader goes out of
        // scope.
        m_caches.memory.purge();
    }
    m_caches.disc.flush();
    memory.settle();
    // Once the reader is gone, the disc cache flushed and the frame memory settled, every buffer
    // must be ready again.
    EXPECT_EQ(memory.in_place(), memory.ready()) << "a buffer was kept after its frame was let go";
}

TEST_F(AviFootage, FailedFrameWakesItsWaitersAndTheFootageGoesOn)
{
    t::avi_layout l;
    // Six 16 x 8 frames at 24 bits stored uncompressed, so every frame is a key frame.
    auto samples = t::uncompressed_samples(16, 8, 6, 24, false, l);
    std::string path = m_folder.file("lost.avi");
    t::write_avi(path, l, samples);
    avi_reader footage(path, &m_caches.coordinator, 10);
    ASSERT_TRUE(footage.all_key_frames());
    // The last two frames vanish after opening.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 16 * 8 * 3 * 2);
    std::vector<std::thread> waiters;
    std::atomic<int> failures { 0 };
    // Four threads wait on the same lost frame 5. Each must get the read error and none may be
    // left waiting.
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            try {
                footage.frame(5, 0, true);
            } catch (const lumvex::exception& e) {
                if (std::string(e.what()).find("error reading sample from AVI stream") != std::string::npos)
                    ++failures;
            }
        });
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(failures, 4);
    // Frame 2 lies before the cut, so the footage still serves it after the failure.
    auto frame = footage.frame(2, 0, true);
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixels(frame->image), t::uncompressed_picture(16, 8, 2, 24));
}

namespace {

constexpr unsigned clip_width = 64;
constexpr unsigned clip_height = 48;

// Picture `index` of the test clips.
std::vector<std::uint8_t> clip_picture(int index)
{
    // Pictures are 24-bit uncompressed reference images, so decoded frames of the lossless clip
    // must equal them byte for byte.
    return t::uncompressed_picture(clip_width, clip_height, index, 24);
}

// Six frames of a delta-coded clip kept exactly (a key frame every third
// frame), so that its frames are kept on disc too; `later` stores the six
// pictures after those of the first. The clip is written beside the path
// and renamed over it, as exporters replace a file.
void write_indexed_clip(const std::string& path, bool later)
{
    t::avi_layout layout;
    // This encoder takes its key frame interval from the least one.
    auto samples = t::encoded_samples(clip_width, clip_height, 12,
        { "zmbv", platform::mmioFOURCC('Z', 'M', 'B', 'V'), 3, 0, 0, false, "bgr0", false,
            { { "keyint_min", "3" } } },
        layout);
    ASSERT_EQ(samples.size(), 12u);
    // Twelve frames are encoded. `later` keeps frames 6 to 11 and otherwise 0 to 5, so both
    // versions have six frames of the same size.
    samples.erase(later ? samples.begin() : samples.begin() + 6, later ? samples.begin() + 6 : samples.end());
    t::write_avi(path + ".new", layout, samples);
    // Writing to a ".new" file and renaming it gives the path a new file rather than rewriting the
    // old one in place.
    std::filesystem::rename(path + ".new", path);
}

} // namespace

TEST_F(AviFootage, AClipReplacedAtTheSamePathShowsItsNewFrames)
{
    const std::string path = m_folder.file("export.avi");
    write_indexed_clip(path, false);
    {
        // The first reader fills the shared memory and disc caches of the fixture with frames of
        // the first clip.
        avi_reader footage(path, &m_caches.coordinator, 10);
        ASSERT_FALSE(footage.all_key_frames());
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(pixels(footage.frame(f, 0, true)->image), clip_picture(f));
    }
    // The same length and size: only the file's identity tells the two apart.
    write_indexed_clip(path, true);
    // The caches still hold the first clip's frames under the same path, and the new reader must
    // not be answered from them.
    avi_reader footage(path, &m_caches.coordinator, 10);
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(pixels(footage.frame(f, 0, true)->image), clip_picture(6 + f)) << f;
}

TEST_F(AviFootage, AClipReplacedBetweenTwoRunsIsNotAnsweredFromTheDiscCacheOfTheFirst)
{
    const std::string path = m_folder.file("export.avi");
    // All three runs below share this disc cache folder but build new memory caches, so only the
    // disc can carry frames from one run to the next.
    const std::string root = m_folder.root() + "runs/";
    lumvex::avi_frame_id_deserializer deserializer;
    write_indexed_clip(path, false);
    {
        lumvex::mem_cache memory(256u << 20);
        lumvex::disc_cache disc(root, 1ull << 30, &deserializer);
        lumvex::coordinator both(&memory, &disc);
        avi_reader footage(path, &both, 10);
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(pixels(footage.frame(f, 0, true)->image), clip_picture(f));
    }
    {
        // The next run of the unchanged file finds its frames on disc.
        lumvex::mem_cache memory(256u << 20);
        lumvex::disc_cache disc(root, 1ull << 30, &deserializer);
        lumvex::coordinator both(&memory, &disc);
        avi_reader footage(path, &both, 10);
        // Frame 1 is found on disc, which shows the check below fails because of the replaced file
        // and not because nothing persists.
        EXPECT_TRUE(disc.contains(footage.frame_id(1), lumvex::placement::keep));
    }
    write_indexed_clip(path, true);
    lumvex::mem_cache memory(256u << 20);
    lumvex::disc_cache disc(root, 1ull << 30, &deserializer);
    lumvex::coordinator both(&memory, &disc);
    avi_reader footage(path, &both, 10);
    for (int f = 0; f < 6; ++f) {
        // After the replacement no frame of the new file is found on disc, and every frame shows
        // pictures 6 to 11.
        EXPECT_FALSE(disc.contains(footage.frame_id(f), lumvex::placement::keep)) << f;
        EXPECT_EQ(pixels(footage.frame(f, 0, true)->image), clip_picture(6 + f)) << f;
    }
}

namespace {

// H.264 of 96 x 64 with a key frame every 60 frames and three
// bidirectional pictures between the others: groups far longer than the
// read-ahead.
constexpr int long_group_frames = 90;
// Four bytes a pixel: 24576 bytes a frame, the unit in which the caches below are sized.
constexpr std::uint32_t long_group_frame_bytes = 96 * 64 * 4;

std::string write_long_groups(const scratch_folder& folder)
{
    t::avi_layout layout;
    const auto samples = t::encoded_samples(
        96, 64, long_group_frames, { "libx264", mmioFOURCC('H', '2', '6', '4'), 60, 3, 0 }, layout);
    // When no H.264 encoder is available the encoder returns no samples; the empty path makes the
    // tests skip.
    if (samples.empty())
        return {};
    const std::string path = folder.file("long_groups.avi");
    t::write_avi(path, layout, samples);
    return path;
}

// The orders a user reads in: backwards reading behind (the segment worker
// going back), stepping back without read-ahead (Previous Frame), and jumps.
std::vector<std::pair<int, int>> backwards_stepping_and_jumps()
{
    std::vector<std::pair<int, int>> asked;
    // 90 steps from the last frame back to 0 with reading behind, then the same 90 steps with no
    // read-ahead.
    for (int f = long_group_frames - 1; f >= 0; --f)
        asked.emplace_back(f, lumvex::frame_request::before);
    for (int f = long_group_frames - 1; f >= 0; --f)
        asked.emplace_back(f, 0);
    // A fixed seed makes the 40 random jumps the same on every run: 220 requests in all.
    std::mt19937 draw(11);
    std::uniform_int_distribution<int> place(0, long_group_frames - 1);
    for (int i = 0; i < 40; ++i)
        asked.emplace_back(place(draw), 0);
    return asked;
}

} // namespace

TEST_F(AviFootage, LongGroupsReadBackwardsSteppingBackAndAtRandomAreTheLibrarysDecode)
{
    const std::string path = write_long_groups(m_folder);
    if (path.empty())
        GTEST_SKIP() << "no H.264 encoder here";
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), std::size_t(long_group_frames));
    const auto asked = backwards_stepping_and_jumps();
    // Memory that holds a few frames of a group (what it keeps of each run
    // from the key frame is decoded again later), and memory that holds
    // the whole file; each with frames in buffers of the frame memory and
    // without.
    for (const std::uint32_t frames_held : { 9u, 200u }) {
        for (const bool pooled : { false, true }) {
            const std::string root
                = m_folder.root() + "run_" + std::to_string(frames_held) + (pooled ? "_pooled/" : "/");
            lumvex::frame_memory buffers(std::uint64_t(frames_held) * long_group_frame_bytes);
            lumvex::mem_cache memory(frames_held * long_group_frame_bytes);
            lumvex::disc_cache disc(root, 1ull << 30, &m_caches.deserializer);
            lumvex::coordinator both(&memory, &disc);
            // The same reader is tested with frames in frame-memory buffers and with a null
            // pointer for plain allocation.
            avi_reader footage(path, &both, 4, pooled ? &buffers : nullptr);
            ASSERT_FALSE(footage.all_key_frames());
            for (std::size_t i = 0; i < asked.size(); ++i) {
                const auto [f, request] = asked[i];
                const auto frame = footage.frame(f, request, true);
                ASSERT_TRUE(frame) << f;
                // Frames must equal the library's decode exactly, not only by PSNR, at every step
                // of the 220.
                ASSERT_TRUE(pixels(frame->image) == reference[std::size_t(f)])
                    << "frame " << f << ", request " << request << ", step " << i << ", memory for "
                    << frames_held << " frames" << (pooled ? " in the frame memory" : "");
            }
            // However many frames a run decodes on the way to its target, the memory cache must
            // stay within its quota.
            EXPECT_LE(memory.used(), memory.quota());
        }
    }
}

TEST_F(AviFootage, AFrameDeepInALongGroupLeavesItsPredecessorsInAFullMemoryCache)
{
    const std::string path = write_long_groups(m_folder);
    if (path.empty())
        GTEST_SKIP() << "no H.264 encoder here";
    // Room for 12 frames, all taken by frames of the second group seen
    // just before.
    lumvex::mem_cache memory(12 * long_group_frame_bytes);
    // A null disc cache leaves the memory cache as the only store, so what it keeps is exactly
    // what is cached.
    lumvex::coordinator alone(&memory, nullptr);
    avi_reader footage(path, &alone, 4);
    // Frames 60 to 71 are the first twelve of the second group and fill the memory cache.
    for (int f = 60; f < 72; ++f)
        footage.frame(f, 0, true);
    ASSERT_TRUE(memory.contains(footage.frame_id(60), lumvex::placement::keep));
    const auto in_memory
        = [&](int f) { return memory.contains(footage.frame_id(f), lumvex::placement::keep); };

    // Going to frame 50 decodes 0 to 49 on the way: those nearest 50 stay
    // for the next steps back, and so do the last frames seen before.
    footage.frame(50, 0, true);
    for (int f = 49; f >= 45; --f)
        EXPECT_TRUE(in_memory(f)) << f;
    // Frames 0 and 30 were decoded only on the way to 50 and were not kept.
    EXPECT_FALSE(in_memory(0));
    EXPECT_FALSE(in_memory(30));
    EXPECT_TRUE(in_memory(71)) << "the frames a run decodes on the way took the whole memory cache";
    // Room was made by dropping the oldest of the earlier frames, 60, while 71 stays.
    EXPECT_FALSE(in_memory(60));
    EXPECT_LE(memory.used(), memory.quota());
}

TEST_F(AviFootage, ManyThreadsGetTheirFrames)
{
    std::string path = mpeg4();
    auto reference = t::reference_decode(path);
    avi_reader footage(path, &m_caches.coordinator, 3);
    std::vector<std::thread> readers;
    std::atomic<int> bad { 0 };
    for (int r = 0; r < 6; ++r)
        readers.emplace_back([&, r] {
            for (int k = 0; k < 12; ++k) {
                // Frames spread across the clip by thread and step: thread 1 at step 3 asks for (7
                // + 15) % 40 = 22.
                int f = (r * 7 + k * 5) % 40;
                // Odd threads ask with read-ahead after the frame and even threads without it, so
                // orders of both kinds overlap.
                auto frame = footage.frame(f, r % 2 ? lumvex::frame_request::after : 0, true);
                if (!frame || quality(frame, reference[std::size_t(f)]) <= 40.0)
                    ++bad;
            }
        });
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(AviFootage, ReopeningWhileFramesAreReadKeepsNobodyWaiting)
{
    std::string first = mpeg4();
    std::string second = mjpeg();
    avi_reader footage(first, &m_caches.coordinator, 10);
    std::thread reader([&] {
        for (int f = 0; f < 40; f += 3) {
            try {
                // Errors are swallowed because the only check is that the thread finishes, so no
                // request is left waiting.
                footage.frame(f, 2, true);
            } catch (const std::exception&) {
            }
        }
    });
    footage.frame(1, 0, true);
    reader.join();
    // Reopening on the intra clip replaces the first file, so the count and frame 11 below come
    // from the 12-frame clip.
    footage.open(second);
    EXPECT_EQ(footage.frame_count(), 12);
    EXPECT_TRUE(footage.frame(11, 0, true));
}

TEST_F(AviFootage, XmlFormStoresThePathRelativeToTheProject)
{
    std::string path = mjpeg();
    avi_reader footage(path, &m_caches.coordinator, 10);
    cache_test::footage_element xml_form;
    xml::node& element = xml_form.element;
    {
        xml::stream out(element, false);
        // Writing with the folder as root stores the path relative to it, as the "path" attribute
        // checked below shows.
        footage.serialize(out, m_folder.root());
    }
    std::string text;
    ASSERT_TRUE(element.get_attribute("type", text));
    EXPECT_EQ(text, "avi");
    ASSERT_TRUE(element.get_attribute("path", text));
    EXPECT_EQ(text, "intra.avi");
    // Reading the element back into a reader built with an empty path opens the clip it names,
    // giving its 12 frames.
    avi_reader reread("", &m_caches.coordinator, 10);
    xml::stream in(element, true);
    reread.serialize(in, m_folder.root());
    EXPECT_EQ(reread.frame_count(), 12);
    // Any type other than "avi" makes reading throw the error checked below instead of opening the
    // file.
    element.set_attribute("type", "seq");
    xml::stream wrong(element, true);
    try {
        reread.serialize(wrong, m_folder.root());
        FAIL();
    } catch (const lumvex::exception& e) {
        EXPECT_STREQ(e.what(), "couldn't initialize AVI from XML stream");
    }
}
