#pragma once
// The locate memo of a table: key hash -> the first row id put for it, in a
// flat open-addressed array (a row costs no allocation). The first row put for
// a hash stays.
//
// RowMemo grows without a stop: when it needs room it takes an array twice the
// size (zeroed by the system and touched only as it fills) and moves the old
// array's rows over a few slots with each row put after, reading both arrays
// until the move is done. A memo of millions of rows thus never rehashes in
// one go on the thread that takes the feed in. PlainRowMemo rehashes
// everything at once; it is the reference the tests compare RowMemo with.
//
// A big array's pages are the system's to zero when first touched, and one
// huge page can cost tens of milliseconds where the machine backs its memory
// lazily. So the next array is taken early, a quarter before the growth, and a
// thread of its own has its pages faulted in (without writing them) while the
// memo goes on filling the current one; a grown memo never waits for it.

#include "platform/BigBlockAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace lv {

class RowMemo {
public:
    RowMemo() = default;
    RowMemo(const RowMemo&) = delete;
    RowMemo& operator=(const RowMemo&) = delete;
    RowMemo(RowMemo&& other) noexcept;
    RowMemo& operator=(RowMemo&& other) noexcept;
    ~RowMemo() { clear(); }

    void clear();
    void emplace(uint64_t hash, int64_t rowId);
    // The row id kept for the hash, none when it has none; valid until the next emplace.
    const int64_t* find(uint64_t hash) const;
    // Starts fetching the slot a hash goes to, for an emplace() soon after.
    void prefetch(uint64_t hash) const;

    size_t size() const { return m_used; }
    size_t capacity() const { return m_current.count; }
    // True while rows of the smaller array are still to be moved.
    bool moving() const { return m_old.slots != nullptr; }
    // True once the array of the next growth is taken (and being faulted in).
    bool nextTaken() const { return m_next.slots != nullptr; }

    // Old slots moved with each row put: at least 2, so that the move ends
    // before the new array is half full and must grow again.
    static constexpr size_t kMoveStep = 16;

private:
    struct Slot {
        uint64_t hash; // 0: empty (hashes are kept non-zero)
        int64_t rowId;
    };
    struct Array {
        Slot* slots = nullptr;
        size_t count = 0; // a power of two
    };
    static Array allocate(size_t count);
    static void release(Array& a);
    static const Slot* lookup(const Array& a, uint64_t hash);
    static void put(Array& a, uint64_t hash, int64_t rowId);
    void grow();
    void moveSome(size_t slots);
    void takeNext();
    void stopFaulting();

    Array m_current;
    Array m_old;          // the array being moved out of, or none
    Array m_next;         // the array of the next growth, taken ahead, or none
    size_t m_moved = 0;   // old slots moved so far
    size_t m_used = 0;    // rows kept, in either array
    // The thread faulting in the pages of the array taken ahead, and its stop.
    std::thread m_faulter;
    std::shared_ptr<std::atomic<bool>> m_stopFaulting;
};

// The memo that rehashes every row at once when it grows.
class PlainRowMemo {
public:
    void clear();
    void emplace(uint64_t hash, int64_t rowId);
    const int64_t* find(uint64_t hash) const;
    void prefetch(uint64_t hash) const;
    size_t size() const { return m_used; }

private:
    struct Slot {
        uint64_t hash = 0; // 0: empty (hashes are kept non-zero)
        int64_t rowId = 0;
    };
    std::vector<Slot, BigBlockAllocator<Slot>> m_slots;
    size_t m_used = 0;
};

} // namespace lv
