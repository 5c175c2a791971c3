#include "lumvex/cache/mem_cache.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lumvex {

namespace {

constexpr std::uint32_t reserve_bytes = 128u * 1024 * 1024;

// A time stamp that grows in every thread: the monotonic clock, nudged past
// the thread's previous stamp when the clock has not moved. Ranks made from
// it need no counter shared between threads, which hits from many threads
// would otherwise all write.
std::int64_t stamp()
{
    thread_local std::int64_t last = 0;
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    last = now > last ? now : last + 1;
    return last;
}

std::uint32_t saturated(std::uint64_t bytes)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
}

} // namespace

memory_quota_limits::memory_quota_limits(std::uint64_t physical_bytes)
    : ram(saturated(physical_bytes))
    , minimum(ram / 16)
    , maximum(ram > reserve_bytes && ram - reserve_bytes > ram / 2 ? ram - reserve_bytes : ram / 2)
    , default_quota(ram / 4)
{
}

std::uint32_t memory_quota_limits::clamp(std::uint64_t quota) const
{
    if (quota < minimum)
        return minimum;
    if (quota > maximum)
        return maximum;
    return static_cast<std::uint32_t>(quota);
}

// One entry. Its place in the eviction order and its production change
// under the exclusive lock only; a move asked for under the shared lock is
// noted in `move` (and the entry put on the list of noted moves once) for
// the next exclusive holder to apply. Each entry has a cache line of its
// own, so that a hit that notes a move does not disturb threads reading
// others.
struct alignas(64) mem_cache::slot {
    slot(boost::shared_ptr<cached_image> entry, std::size_t key_hash, bool in_production)
        : image(std::move(entry))
        , hash(key_hash)
        , producing(in_production)
    {
    }
    slot(const slot&) = delete;
    slot& operator=(const slot&) = delete;

    // The image's byte size; read only while the entry is not in production
    // (its producer fills the image without the lock).
    std::uint64_t bytes() const { return image->image.size; }

    boost::shared_ptr<cached_image> image;
    const std::size_t hash;
    bool producing;
    slot* previous = nullptr;
    slot* next = nullptr;
    // The last move noted: its time stamp, negated for a move to the front.
    std::atomic<std::int64_t> move { 0 };
    // On the list of noted moves; `next_move` links that list and is written
    // only by the thread that put the entry there.
    std::atomic<bool> moving { false };
    slot* next_move = nullptr;
};

mem_cache::mem_cache(std::uint32_t quota)
    : m_quota(quota)
{
}

mem_cache::~mem_cache() = default;

mem_cache::exclusive_lock mem_cache::lock_exclusively()
{
    exclusive_lock lock(m_lock);
    apply_moves();
    return lock;
}

mem_cache::slot* mem_cache::locate(const item_id& key)
{
    const auto [first, last] = m_entries.equal_range(key.hash());
    for (auto it = first; it != last; ++it) {
        const item_id& stored = *it->second.image->id;
        if (&stored == &key || stored.equals(key))
            return &it->second;
    }
    return nullptr;
}

mem_cache::slot* mem_cache::locate(const cached_image* image)
{
    slot* entry = locate(*image->id);
    return entry != nullptr && entry->image.get() == image ? entry : nullptr;
}

template <class Lock> mem_cache::slot* mem_cache::wait_for(Lock& lock, const item_id& key)
{
    for (;;) {
        slot* entry = locate(key);
        if (entry == nullptr || !entry->producing)
            return entry;
        m_produced.wait(lock);
        // Holders of the shared lock may have noted moves meanwhile.
        if constexpr (std::is_same_v<Lock, exclusive_lock>)
            apply_moves();
    }
}

void mem_cache::unlink(slot& entry)
{
    (entry.previous != nullptr ? entry.previous->next : m_front) = entry.next;
    (entry.next != nullptr ? entry.next->previous : m_back) = entry.previous;
    entry.previous = entry.next = nullptr;
}

void mem_cache::link_front(slot& entry)
{
    entry.previous = nullptr;
    entry.next = m_front;
    (m_front != nullptr ? m_front->previous : m_back) = &entry;
    m_front = &entry;
}

void mem_cache::link_back(slot& entry)
{
    entry.next = nullptr;
    entry.previous = m_back;
    (m_back != nullptr ? m_back->next : m_front) = &entry;
    m_back = &entry;
}

void mem_cache::reorder(slot& entry, int where)
{
    if (where != placement::front && where != placement::back)
        return;
    entry.move.store(where == placement::front ? -stamp() : stamp(), std::memory_order_relaxed);
    if (entry.moving.load(std::memory_order_relaxed)
        || entry.moving.exchange(true, std::memory_order_relaxed))
        return;
    slot* head = m_moves.load(std::memory_order_relaxed);
    do
        entry.next_move = head;
    while (
        !m_moves.compare_exchange_weak(head, &entry, std::memory_order_release, std::memory_order_relaxed));
}

// The moves go in the order they were asked for: the latest move to the
// front ends first, the latest move to the back last. They all came after
// the moves already applied, which the exclusive lock made before them.
void mem_cache::apply_moves()
{
    slot* noted = m_moves.exchange(nullptr, std::memory_order_acquire);
    if (noted == nullptr)
        return;
    m_sorting.clear();
    for (; noted != nullptr; noted = noted->next_move)
        m_sorting.push_back(noted);
    const auto when = [](const slot* entry) {
        const std::int64_t move = entry->move.load(std::memory_order_relaxed);
        return move < 0 ? -move : move;
    };
    std::sort(
        m_sorting.begin(), m_sorting.end(), [&](const slot* a, const slot* b) { return when(a) < when(b); });
    for (slot* entry : m_sorting) {
        entry->moving.store(false, std::memory_order_relaxed);
        unlink(*entry);
        if (entry->move.load(std::memory_order_relaxed) < 0)
            link_front(*entry);
        else
            link_back(*entry);
    }
}

void mem_cache::place(slot& entry, int where, released_list& released)
{
    if (where == placement::drop) {
        erase(entry, released);
    } else if (where == placement::front) {
        unlink(entry);
        link_front(entry);
    } else if (where == placement::back) {
        unlink(entry);
        link_back(entry);
    }
}

mem_cache::slot& mem_cache::add(const boost::shared_ptr<cached_image>& image, bool in_production)
{
    // Room for every entry's move, made before anything changes.
    if (m_sorting.capacity() < m_entries.size() + 1)
        m_sorting.reserve(2 * (m_entries.size() + 1));
    const std::size_t hash = image->id->hash();
    slot& entry = m_entries
                      .emplace(std::piecewise_construct, std::forward_as_tuple(hash),
                          std::forward_as_tuple(image, hash, in_production))
                      ->second;
    link_front(entry);
    return entry;
}

void mem_cache::erase(slot& entry, released_list& released)
{
    m_used.fetch_sub(entry.bytes(), std::memory_order_relaxed);
    released.push_back(std::move(entry.image));
    unlink(entry);
    const auto [first, last] = m_entries.equal_range(entry.hash);
    for (auto it = first; it != last; ++it) {
        if (&it->second == &entry) {
            m_entries.erase(it);
            return;
        }
    }
}

void mem_cache::trim(std::uint64_t limit, released_list& released)
{
    // With a limit of 0 every entry not in production goes, entries of
    // empty images too (they count no bytes).
    for (slot* entry = m_front; entry != nullptr && (limit == 0 || used() > limit);) {
        slot* next = entry->next;
        if (!entry->producing)
            erase(*entry, released);
        entry = next;
    }
}

void mem_cache::drop(const boost::shared_ptr<cached_image>& image)
{
    released_list released;
    exclusive_lock lock = lock_exclusively();
    // Another thread may have dropped or replaced it since it was handed out.
    if (slot* entry = locate(image.get()); entry != nullptr && !entry->producing)
        erase(*entry, released);
}

boost::shared_ptr<cached_image> mem_cache::hand_out(const boost::shared_ptr<item_id>& key, int placement)
{
    boost::shared_ptr<cached_image> result;
    {
        std::shared_lock lock(m_lock);
        slot* entry = wait_for(lock, *key);
        if (entry == nullptr)
            return result;
        result = entry->image;
        reorder(*entry, placement);
        if (placement != placement::drop)
            return result;
    }
    drop(result);
    return result;
}

void mem_cache::finish_production(const boost::shared_ptr<cached_image>& image, int placement)
{
    released_list released;
    exclusive_lock lock = lock_exclusively();
    // A slot in production is never evicted or removed, so it is still here.
    slot* entry = locate(image.get());
    entry->producing = false;
    const std::uint64_t size = entry->bytes();
    m_used.fetch_add(size, std::memory_order_relaxed);
    place(*entry, placement, released);
    m_produced.notify_all();
    if (size > 0)
        trim(quota(), released);
}

void mem_cache::put(const boost::shared_ptr<cached_image>& image, int placement)
{
    const img::image<img::BGRA<unsigned char>>& picture = image->image;
    if (placement == placement::front && std::uint64_t(picture.width) * picture.height + used() > quota())
        return;
    released_list released;
    exclusive_lock lock = lock_exclusively();
    if (slot* entry = wait_for(lock, *image->id)) {
        place(*entry, placement, released);
        return;
    }
    slot& entry = add(image, false);
    const std::uint64_t size = picture.size;
    m_used.fetch_add(size, std::memory_order_relaxed);
    if (placement == placement::drop) {
        erase(entry, released);
        return;
    }
    place(entry, placement, released);
    if (size > 0)
        trim(quota(), released);
}

boost::shared_ptr<cached_image> mem_cache::get(const boost::shared_ptr<item_id>& key, int placement)
{
    if (boost::shared_ptr<cached_image> found = hand_out(key, placement))
        return found;
    boost::shared_ptr<cached_image> made(new cached_image(key));
    {
        released_list released;
        exclusive_lock lock = lock_exclusively();
        if (slot* entry = wait_for(lock, *key)) {
            boost::shared_ptr<cached_image> result = entry->image;
            place(*entry, placement, released);
            return result;
        }
        add(made, true);
    }
    try {
        key->produce(made->image);
    } catch (...) {
        finish_production(made, placement::drop);
        throw;
    }
    finish_production(made, placement);
    return made;
}

boost::shared_ptr<cached_image> mem_cache::find(const boost::shared_ptr<item_id>& key, int placement)
{
    return hand_out(key, placement);
}

bool mem_cache::contains(const boost::shared_ptr<item_id>& key, int placement)
{
    boost::shared_ptr<cached_image> dropped;
    {
        std::shared_lock lock(m_lock);
        slot* entry = locate(*key);
        if (entry == nullptr)
            return false;
        if (entry->producing)
            return true;
        reorder(*entry, placement);
        if (placement != placement::drop)
            return true;
        dropped = entry->image;
    }
    drop(dropped);
    return true;
}

void mem_cache::remove(const boost::shared_ptr<item_id>& key)
{
    released_list released;
    exclusive_lock lock = lock_exclusively();
    if (slot* entry = wait_for(lock, *key))
        erase(*entry, released);
}

void mem_cache::purge()
{
    released_list released;
    exclusive_lock lock = lock_exclusively();
    trim(0, released);
}

void mem_cache::set_quota(std::uint32_t quota)
{
    if (quota >= this->quota()) {
        m_quota.store(quota, std::memory_order_relaxed);
        return;
    }
    released_list released;
    exclusive_lock lock = lock_exclusively();
    m_quota.store(quota, std::memory_order_relaxed);
    trim(quota, released);
}

std::size_t mem_cache::count() const
{
    std::shared_lock lock(m_lock);
    return m_entries.size();
}

} // namespace lumvex
