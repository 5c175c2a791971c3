/*
 * Tests mem_cache, an image cache bounded by a byte quota, and memory_quota_limits, which derives
 * quota bounds from a RAM size. Each production record from the test support header counts its
 * calls, and can delay, block on a latch or fail, so a test can tell how often an image was made.
 * Key numbers seed the expected picture, which same_pixels checks. The tests cover one production
 * per key under concurrent gets, waiters retrying after a failure, eviction order set by the
 * front, back, keep and drop placements, quota changes, purge and keys with equal hashes.
 */
#include "lumvex/cache/mem_cache.h"

#include "lumvex/tests/cache_test_support.h"

#include <gtest/gtest.h>

#include <barrier>
#include <list>
#include <set>
#include <thread>
#include <vector>

using namespace cache_test;
using lumvex::mem_cache;
namespace placement = lumvex::placement;

namespace {

// Bytes of a w x h picture with 4-byte rows.
std::uint64_t bytes(unsigned w, unsigned h)
{
    // The cast to 64 bits comes before the multiplications, so large sizes cannot wrap in 32-bit
    // arithmetic; bytes(4, 4) is 64.
    return std::uint64_t(w) * 4 * h;
}

} // namespace

TEST(mem_cache, ProducesOnceForConcurrentRequestsOfOneKey)
{
    mem_cache cache(1 << 24);
    production record;
    // The delay holds production open long enough for the other fifteen threads to arrive while it
    // runs.
    record.delay = std::chrono::milliseconds(30);
    constexpr int threads = 16;
    // The barrier releases all threads together, so their gets overlap on the same key.
    std::barrier start(threads);
    std::vector<boost::shared_ptr<lumvex::cached_image>> results(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = cache.get(key_of(7, &record), placement::back);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // One call and one shared object show that every thread but the producer waited for the first
    // production rather than starting its own.
    EXPECT_EQ(record.calls.load(), 1);
    for (const auto& result : results)
        EXPECT_EQ(result.get(), results[0].get());
    EXPECT_TRUE(same_pixels(results[0]->image, picture(4, 4, 7)));
    EXPECT_EQ(cache.count(), 1u);
    // One 4 x 4 entry accounts for 64 bytes.
    EXPECT_EQ(cache.used(), bytes(4, 4));
}

TEST(mem_cache, ProducesEveryKeyOnceWhenManyThreadsAskForManyKeys)
{
    mem_cache cache(1 << 24);
    constexpr int keys = 24;
    constexpr int threads = 8;
    std::vector<production> records(keys);
    for (production& record : records)
        record.delay = std::chrono::milliseconds(1);
    std::barrier start(threads);
    std::vector<std::thread> workers;
    std::atomic<int> wrong { 0 };
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < keys; ++i) {
                    // 5 and 24 share no factor, so i * 5 % 24 runs through every key once per
                    // round, and t * 7 shifts the start for each thread; for t = 1, i = 0 gives 7
                    // and i = 1 gives 12.
                    const int number = (i * 5 + t * 7) % keys;
                    const auto entry = cache.get(key_of(number, &records[number]), placement::back);
                    if (!same_pixels(entry->image, picture(4, 4, number)))
                        ++wrong;
                    // These look-ups are not checked; they interleave placement moves with the
                    // gets and productions of other threads.
                    cache.find(key_of((number + 1) % keys, &records[0]), placement::keep);
                    cache.contains(key_of(number, &records[number]), placement::front);
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
    // There are 576 gets in all (8 threads, 3 rounds, 24 keys), yet each record must have produced
    // exactly once.
    for (const production& record : records)
        EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(cache.count(), std::size_t(keys));
    // 24 entries of 64 bytes give 1,536 bytes.
    EXPECT_EQ(cache.used(), keys * bytes(4, 4));
}

TEST(mem_cache, FailedProductionDropsItsEntryAndWakesWaiters)
{
    mem_cache cache(1 << 24);
    production record;
    std::latch release(1);
    // The latch blocks production until the test releases it, and the single failure makes the
    // first call throw.
    record.hold = &release;
    record.failures = 1;
    std::thread first(
        [&] { EXPECT_THROW(cache.get(key_of(3, &record), placement::back), std::runtime_error); });
    // Spinning until production has begun ensures that the following contains sees an entry still
    // in production.
    while (record.calls.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(cache.contains(key_of(3, &record), placement::keep));
    // This get waits for the production under way, sees it fail, and
    // produces the image itself.
    std::thread second([&] {
        const auto entry = cache.get(key_of(3, &record), placement::back);
        EXPECT_TRUE(same_pixels(entry->image, picture(4, 4, 3)));
    });
    // The sleep gives the second thread time to start waiting before the failing production is
    // released.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.count_down();
    first.join();
    second.join();
    // Two calls are expected: the failed one and the retry made by the waiting get.
    EXPECT_EQ(record.calls.load(), 2);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.used(), bytes(4, 4));
}

TEST(mem_cache, GetWithDropReturnsTheImageAndKeepsNothing)
{
    mem_cache cache(1 << 24);
    production record;
    // With drop, get hands out the produced image but stores nothing, so count and used stay at
    // zero.
    const auto entry = cache.get(key_of(1, &record), placement::drop);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->image.width, 4u);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.used(), 0u);
    // A stored entry is dropped by find with the drop placement too.
    cache.put(entry_of(key_of(2, &record), 4, 4), placement::back);
    EXPECT_TRUE(cache.find(key_of(2, &record), placement::drop));
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.used(), 0u);
}

TEST(mem_cache, PutToFrontSkipsAnImageWhosePixelsDoNotFitTheFreeQuota)
{
    production record;
    // A 500 x 200 entry takes 400,000 bytes of this 1,500,000-byte quota.
    mem_cache cache(1'500'000);
    cache.put(entry_of(key_of(1, &record), 500, 200), placement::back); // 400,000 bytes
    // 1,000,000 pixels + 400,000 used > 1,500,000.
    cache.put(entry_of(key_of(2, &record), 1000, 1000), placement::front);
    // A store to the front that does not fit the free quota is skipped rather than evicting
    // anything.
    EXPECT_FALSE(cache.contains(key_of(2, &record), placement::keep));
    EXPECT_EQ(cache.used(), bytes(500, 200));
    // At the back it is stored, and the older entry makes room for it.
    cache.put(entry_of(key_of(2, &record), 600, 600), placement::back); // 1,440,000 bytes
    // 1,440,000 plus 400,000 is over the quota, so entry 1 is evicted; 1,440,000 alone fits.
    EXPECT_TRUE(cache.contains(key_of(2, &record), placement::keep));
    EXPECT_FALSE(cache.contains(key_of(1, &record), placement::keep));
    EXPECT_EQ(cache.used(), bytes(600, 600));
}

TEST(mem_cache, EvictsInPlacementOrder)
{
    production record;
    const std::uint64_t one = bytes(10, 10);
    // The quota holds exactly three 10 x 10 entries of 400 bytes each, so every further store
    // evicts one.
    mem_cache cache(static_cast<std::uint32_t>(3 * one));
    for (int i = 1; i <= 3; ++i)
        cache.put(entry_of(key_of(i, &record), 10, 10), placement::back);
    // Touching 1 at the back makes 2 the oldest.
    EXPECT_TRUE(cache.find(key_of(1, &record), placement::back));
    // Entry 4 goes 400 bytes over the quota, which evicts the frontmost entry, now 2.
    cache.put(entry_of(key_of(4, &record), 10, 10), placement::back);
    EXPECT_FALSE(cache.contains(key_of(2, &record), placement::keep));
    // Moving 4 to the front makes it the next to go.
    EXPECT_TRUE(cache.contains(key_of(4, &record), placement::front));
    cache.put(entry_of(key_of(5, &record), 10, 10), placement::back);
    EXPECT_FALSE(cache.contains(key_of(4, &record), placement::keep));
    // A new entry with "keep" stands at the front and goes first.
    cache.put(entry_of(key_of(6, &record), 10, 10), placement::keep);
    // Entry 6 stood at the front when its own store pushed the cache over quota, so it was the one
    // evicted.
    EXPECT_FALSE(cache.contains(key_of(6, &record), placement::keep));
    for (int i : { 1, 3, 5 })
        EXPECT_TRUE(cache.contains(key_of(i, &record), placement::keep)) << i;
    EXPECT_EQ(cache.used(), 3 * one);
}

TEST(mem_cache, PutOfAStoredKeyKeepsTheStoredImage)
{
    production record;
    mem_cache cache(1 << 20);
    const auto first = entry_of(key_of(1, &record), 4, 4, 10);
    cache.put(first, placement::back);
    // The second image (8 x 8, seed 20) is ignored, so count, bytes and the stored pointer stay
    // those of the first.
    cache.put(entry_of(key_of(1, &record), 8, 8, 20), placement::back);
    EXPECT_EQ(cache.find(key_of(1, &record), placement::keep).get(), first.get());
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.used(), bytes(4, 4));
}

TEST(mem_cache, LoweringTheQuotaToZeroSparesOnlyEntriesInProduction)
{
    mem_cache cache(1 << 20);
    production slow;
    std::latch release(1);
    slow.hold = &release;
    production quick;
    for (int i = 0; i < 3; ++i)
        cache.put(entry_of(key_of(i, &quick), 4, 4), placement::back);
    // This get blocks on the latch, keeping key 9 in production while the quota changes.
    std::thread producer([&] { cache.get(key_of(9, &slow), placement::back); });
    while (slow.calls.load() == 0)
        std::this_thread::yield();
    cache.set_quota(0);
    EXPECT_EQ(cache.quota(), 0u);
    // The three stored entries are evicted, and only the entry in production remains.
    EXPECT_EQ(cache.count(), 1u);
    release.count_down();
    producer.join();
    // The finished production is over quota and goes at once.
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.used(), 0u);
}

TEST(mem_cache, PurgeEmptiesTheCacheAndKeepsTheQuota)
{
    production record;
    mem_cache cache(123'456);
    for (int i = 0; i < 5; ++i)
        cache.put(entry_of(key_of(i, &record), 4, 4), placement::back);
    const auto held = cache.find(key_of(2, &record), placement::keep);
    // The second remove of key 4 finds nothing and changes no counts, so four entries of 64 bytes
    // remain.
    cache.remove(key_of(4, &record));
    cache.remove(key_of(4, &record));
    EXPECT_EQ(cache.used(), 4 * bytes(4, 4));
    cache.purge();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.used(), 0u);
    // purge empties the cache but leaves the quota at its constructed value.
    EXPECT_EQ(cache.quota(), 123'456u);
    // Users keep their images.
    EXPECT_TRUE(same_pixels(held->image, picture(4, 4, 1)));
}

TEST(mem_cache, PurgeAlsoEvictsEntriesOfEmptyImages)
{
    production record;
    record.width = 0;
    record.height = 0;
    mem_cache cache(1000);
    cache.put(entry_of(key_of(1, &record), 0, 0), placement::back);
    // The record produces a 0 x 0 image, so this entry, like the stored one, adds no bytes.
    cache.get(key_of(2, &record), placement::back);
    ASSERT_EQ(cache.count(), 2u);
    ASSERT_EQ(cache.used(), 0u);
    // Both entries take zero bytes, so purge must evict by entry and not only until the byte count
    // is under quota.
    cache.purge();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_FALSE(cache.contains(key_of(1, &record), placement::keep));
    EXPECT_FALSE(cache.contains(key_of(2, &record), placement::keep));
    cache.put(entry_of(key_of(1, &record), 0, 0), placement::back);
    // Lowering the quota also evicts a zero-byte entry.
    cache.set_quota(0);
    EXPECT_EQ(cache.count(), 0u);
}

TEST(mem_cache, KeysOfOneHashAreToldApartByEquality)
{
    production record;
    mem_cache cache(1 << 20);
    for (int i = 0; i < 20; ++i)
        cache.put(entry_of(colliding(i, &record), 4, 4, unsigned(i)), placement::back);
    cache.remove(colliding(5, &record));
    // Key 3 is already stored, so the image with seed 99 is ignored, and the check below still
    // finds picture 3.
    cache.put(entry_of(colliding(3, &record), 4, 4, 99), placement::back);
    EXPECT_EQ(cache.count(), 19u);
    for (int i = 0; i < 20; ++i) {
        const auto found = cache.find(colliding(i, &record), placement::keep);
        ASSERT_EQ(bool(found), i != 5) << i;
        if (found) {
            EXPECT_TRUE(same_pixels(found->image, picture(4, 4, unsigned(i)))) << i;
        }
    }
}

// Moves asked for by look-ups (under the shared lock) and by stores take
// effect in the order asked, among many entries: eviction follows it.
TEST(mem_cache, EvictionFollowsTheOrderOfLookUpsAndStores)
{
    production record;
    constexpr int entries = 300;
    // Room for one more, so that a store to the front is not skipped.
    mem_cache cache(static_cast<std::uint32_t>((entries + 1) * bytes(4, 4)));
    std::list<int> order; // front (evicted first) to back
    // move mirrors the cache's placement: the entry leaves its place and goes to the front or the
    // back of the model list.
    const auto move = [&](int i, int where) {
        order.remove(i);
        if (where == placement::front)
            order.push_front(i);
        else
            order.push_back(i);
    };
    for (int i = 0; i < entries; ++i) {
        cache.put(entry_of(key_of(i, &record), 4, 4), placement::back);
        order.push_back(i);
    }
    // Every third key, from 299 downward, moves to the back, so 299 moves first and ends up ahead
    // of the later ones.
    for (int i = entries - 1; i >= 0; i -= 3) {
        ASSERT_TRUE(cache.find(key_of(i, &record), placement::back));
        move(i, placement::back);
    }
    // Every seventh key, from 0 upward, moves to the front, so 294 ends up frontmost.
    for (int i = 0; i < entries; i += 7) {
        ASSERT_TRUE(cache.contains(key_of(i, &record), placement::front));
        move(i, placement::front);
    }
    // A put of the stored key 100 keeps its image but still moves the entry to the front, as the
    // model records.
    cache.put(entry_of(key_of(100, &record), 4, 4), placement::front);
    move(100, placement::front);
    ASSERT_TRUE(cache.find(key_of(7, &record), placement::back));
    move(7, placement::back);
    // Each lower quota evicts from the front until the given number of 64-byte entries fit;
    // popping the model's front the same number of times predicts which keys remain.
    for (const int kept : { 280, 250, 120, 60, 1 }) {
        cache.set_quota(static_cast<std::uint32_t>(kept * bytes(4, 4)));
        while (order.size() > std::size_t(kept))
            order.pop_front();
        const std::set<int> left(order.begin(), order.end());
        for (int i = 0; i < entries; ++i)
            ASSERT_EQ(cache.contains(key_of(i, &record), placement::keep), left.count(i) == 1)
                << i << " with room for " << kept;
    }
}

// Look-ups from several threads note moves while another thread's stores
// evict and a third removes: every entry handed out is the one asked for,
// and the byte count stays the sum of the entries'.
TEST(mem_cache, LookUpsFromManyThreadsWhileEntriesComeAndGo)
{
    production record;
    constexpr int keys = 96;
    const std::uint64_t one = bytes(4, 4);
    // 96 keys compete for room for only 32 entries, so the main thread's stores evict constantly.
    mem_cache cache(static_cast<std::uint32_t>(32 * one));
    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            // A linear congruential sequence seeded with t gives each reader its own stream; bits
            // from n >> 8 pick the key, and n >> 4 picks front about one time in three.
            for (unsigned n = unsigned(t); !done.load(); n = n * 1103515245u + 12345u) {
                const int i = int(n >> 8) % keys;
                const int where = int(n >> 4) % 3 == 0 ? placement::front : placement::back;
                if (const auto found = cache.find(key_of(i, &record), where))
                    wrong += same_pixels(found->image, picture(4, 4, unsigned(i))) ? 0 : 1;
                cache.contains(key_of((i + 1) % keys, &record), where);
            }
        });
    std::thread remover([&] {
        for (int round = 0; !done.load(); ++round)
            cache.remove(key_of(round * 5 % keys, &record));
    });
    // The main thread makes 5,760 stores, then sets done to stop the readers and the remover.
    for (int round = 0; round < 60; ++round)
        for (int i = 0; i < keys; ++i)
            cache.put(entry_of(key_of(i, &record), 4, 4, unsigned(i)), placement::back);
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    remover.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.count(), 32u);
    // Used bytes must equal 64 times the entry count after the concurrent evictions and removals.
    EXPECT_EQ(cache.used(), cache.count() * one);
}

TEST(memory_quota_limits, SaturatesTheRamFigureInsteadOfWrapping)
{
    // 16 GiB does not fit in 32 bits, so ram saturates at 0xFFFFFFFF, and the limits below are
    // derived from that figure.
    const lumvex::memory_quota_limits big(std::uint64_t(16) << 30);
    EXPECT_EQ(big.ram, 0xFFFFFFFFu);
    EXPECT_EQ(big.minimum, 0xFFFFFFFFu / 16);
    // 134,217,728 is 128 MiB, taken off the saturated RAM figure.
    EXPECT_EQ(big.maximum, 0xFFFFFFFFu - 134'217'728u);
    EXPECT_EQ(big.default_quota, 0xFFFFFFFFu / 4);
    // 8 GiB is above the maximum and 1 byte is below the minimum, so clamp returns those bounds.
    EXPECT_EQ(big.clamp(std::uint64_t(8) << 30), big.maximum);
    EXPECT_EQ(big.clamp(1), big.minimum);

    const lumvex::memory_quota_limits two_gib(std::uint64_t(2) << 30);
    // 2 GiB minus 128 MiB gives a maximum of 2,013,265,920 bytes.
    EXPECT_EQ(two_gib.maximum, (2u << 30) - 134'217'728u);
    // 500,000,000 lies below that maximum and is returned unchanged.
    EXPECT_EQ(two_gib.clamp(500'000'000), 500'000'000u);

    // Below 256 MiB half the memory is the ceiling; below 128 MiB too,
    // without the subtraction wrapping into "no limit".
    const lumvex::memory_quota_limits small(64u << 20);
    EXPECT_EQ(small.maximum, 32u << 20);
    // A request of 1 GiB is clamped to the 33,554,432-byte ceiling.
    EXPECT_EQ(small.clamp(1u << 30), 32u << 20);
}
