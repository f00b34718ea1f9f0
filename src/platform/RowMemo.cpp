#include "platform/RowMemo.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace lv {

namespace {

constexpr size_t kFirstSlots = 1024;

// Faults in the pages of [p, p + bytes) as a write would, leaving their
// contents alone (so the memo may use them meanwhile), a huge page at a time
// until stopped. A system without the call leaves them to the first touch.
void faultIn(char* p, size_t bytes, const std::shared_ptr<std::atomic<bool>>& stop)
{
    for (size_t at = 0; at < bytes && !stop->load(std::memory_order_relaxed); at += detail::kBigBlock) {
        if (madvise(p + at, std::min(detail::kBigBlock, bytes - at), MADV_POPULATE_WRITE) != 0)
            return;
    }
}

} // namespace

RowMemo::RowMemo(RowMemo&& other) noexcept
    : m_current(std::exchange(other.m_current, {})),
      m_old(std::exchange(other.m_old, {})),
      m_next(std::exchange(other.m_next, {})),
      m_moved(std::exchange(other.m_moved, 0)),
      m_used(std::exchange(other.m_used, 0)),
      m_faulter(std::move(other.m_faulter)),
      m_stopFaulting(std::move(other.m_stopFaulting))
{
}

RowMemo& RowMemo::operator=(RowMemo&& other) noexcept
{
    if (this != &other) {
        clear();
        m_current = std::exchange(other.m_current, {});
        m_old = std::exchange(other.m_old, {});
        m_next = std::exchange(other.m_next, {});
        m_moved = std::exchange(other.m_moved, 0);
        m_used = std::exchange(other.m_used, 0);
        m_faulter = std::move(other.m_faulter);
        m_stopFaulting = std::move(other.m_stopFaulting);
    }
    return *this;
}

// A big array is mapped on its own, in huge pages where the system offers
// them, which it hands over zeroed as they are first touched: the growth's
// page faults are spread over the inserts that touch them (in small pages a
// memo of millions fills three times slower); a small array comes zeroed
// from the heap.
RowMemo::Array RowMemo::allocate(size_t count)
{
    const size_t bytes = count * sizeof(Slot);
    void* p = bytes < detail::kBigBlock ? std::calloc(count, sizeof(Slot)) : detail::mapBigBlock(bytes);
    if (!p)
        throw std::bad_alloc();
    return Array {static_cast<Slot*>(p), count};
}

void RowMemo::release(Array& a)
{
    if (!a.slots)
        return;
    const size_t bytes = a.count * sizeof(Slot);
    if (bytes < detail::kBigBlock)
        std::free(a.slots);
    else
        munmap(a.slots, bytes);
    a = {};
}

void RowMemo::stopFaulting()
{
    if (m_stopFaulting)
        m_stopFaulting->store(true);
    if (m_faulter.joinable())
        m_faulter.join();
    m_stopFaulting.reset();
}

void RowMemo::clear()
{
    // The faulting thread works in one of these arrays: it ends before they go.
    stopFaulting();
    release(m_current);
    release(m_old);
    release(m_next);
    m_moved = 0;
    m_used = 0;
}

const RowMemo::Slot* RowMemo::lookup(const Array& a, uint64_t hash)
{
    if (!a.slots)
        return nullptr;
    const size_t mask = a.count - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        if (a.slots[i].hash == hash)
            return &a.slots[i];
        if (!a.slots[i].hash)
            return nullptr;
    }
}

// Puts a hash the array does not hold.
void RowMemo::put(Array& a, uint64_t hash, int64_t rowId)
{
    const size_t mask = a.count - 1;
    size_t i = size_t(hash) & mask;
    while (a.slots[i].hash)
        i = (i + 1) & mask;
    a.slots[i] = Slot {hash, rowId};
}

void RowMemo::grow()
{
    // The move ends long before the next growth; finished here all the same.
    if (m_old.slots)
        moveSome(std::numeric_limits<size_t>::max());
    const size_t count = std::max(kFirstSlots, m_current.count * 2);
    Array bigger = m_next.slots && m_next.count == count ? std::exchange(m_next, {}) : allocate(count);
    m_old = std::exchange(m_current, bigger);
    m_moved = 0;
    if (m_used == 0)
        release(m_old);
}

void RowMemo::moveSome(size_t slots)
{
    const size_t end = m_old.count - m_moved > slots ? m_moved + slots : m_old.count;
    for (; m_moved < end; ++m_moved) {
        const Slot& s = m_old.slots[m_moved];
        if (s.hash)
            put(m_current, s.hash, s.rowId);
    }
    if (m_moved == m_old.count) {
        release(m_old);
        m_moved = 0;
    }
}

void RowMemo::emplace(uint64_t hash, int64_t rowId)
{
    hash |= hash == 0;
    if (lookup(m_current, hash) || lookup(m_old, hash))
        return;
    if ((m_used + 1) * 2 > m_current.count)
        grow();
    put(m_current, hash, rowId);
    ++m_used;
    if (m_old.slots)
        moveSome(kMoveStep);
    else if (!m_next.slots && m_used * 8 >= m_current.count * 3 && m_current.count * 2 * sizeof(Slot) >= detail::kBigBlock)
        takeNext();
}

// The next growth's array, taken when the current one is 3/8 full (the move
// into it ended at 1/4 at the latest), its pages faulted in by a thread.
void RowMemo::takeNext()
{
    stopFaulting();
    m_next = allocate(m_current.count * 2);
    m_stopFaulting = std::make_shared<std::atomic<bool>>(false);
    char* p = reinterpret_cast<char*>(m_next.slots);
    const size_t bytes = m_next.count * sizeof(Slot);
    try {
        m_faulter = std::thread([p, bytes, stop = m_stopFaulting] { faultIn(p, bytes, stop); });
    } catch (const std::system_error&) {
        // No thread: the pages are faulted in as they are first touched.
    }
}

const int64_t* RowMemo::find(uint64_t hash) const
{
    hash |= hash == 0;
    if (const Slot* s = lookup(m_current, hash))
        return &s->rowId;
    if (const Slot* s = lookup(m_old, hash))
        return &s->rowId;
    return nullptr;
}

void RowMemo::prefetch(uint64_t hash) const
{
    if (!m_current.slots)
        return;
    hash |= hash == 0;
    __builtin_prefetch(&m_current.slots[size_t(hash) & (m_current.count - 1)]);
}

void PlainRowMemo::clear()
{
    m_slots.clear();
    m_used = 0;
}

void PlainRowMemo::emplace(uint64_t hash, int64_t rowId)
{
    hash |= hash == 0;
    if ((m_used + 1) * 2 > m_slots.size()) {
        std::vector<Slot, BigBlockAllocator<Slot>> old(std::max<size_t>(kFirstSlots, m_slots.size() * 2));
        old.swap(m_slots);
        m_used = 0;
        for (const Slot& o : old)
            if (o.hash)
                emplace(o.hash, o.rowId);
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        if (m_slots[i].hash == hash)
            return;
        if (!m_slots[i].hash) {
            m_slots[i] = Slot {hash, rowId};
            ++m_used;
            return;
        }
    }
}

void PlainRowMemo::prefetch(uint64_t hash) const
{
    if (m_slots.empty())
        return;
    hash |= hash == 0;
    __builtin_prefetch(&m_slots[size_t(hash) & (m_slots.size() - 1)]);
}

const int64_t* PlainRowMemo::find(uint64_t hash) const
{
    if (m_slots.empty())
        return nullptr;
    hash |= hash == 0;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        if (m_slots[i].hash == hash)
            return &m_slots[i].rowId;
        if (!m_slots[i].hash)
            return nullptr;
    }
}

} // namespace lv
