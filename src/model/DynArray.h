#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Element types whose arrays keep a write mark: the lowest index handed out
// for writing since the mark was last taken (see DynArray::takeWriteMark).
// Totals kept over such elements then redo only what may have changed.
template <class T>
struct DynArrayKeepsWriteMark : std::false_type {};

// A dynamic array with the sharing rules the session records are built on:
// copying the handle (alone or inside a record) shares the elements, so a lap
// changed through a copy of a competitor is the lap of the live competitor.
// setLength() keeps the old elements, value-initialises the new ones (every
// number 0, every text and list empty) and is seen by every holder of the
// same storage. A handle that never had elements holds no storage at all, so
// a fresh record costs no allocation.
template <class T>
class DynArray {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    DynArray() = default;
    DynArray(std::initializer_list<T> items)
    {
        if (items.size() > 0)
            m_data = makeStorage(items.begin(), items.end());
    }

    // An empty array that already has storage, so that handles copied from
    // it keep sharing when elements are added later.
    static DynArray withStorage()
    {
        DynArray a;
        a.ensure();
        return a;
    }

    int32_t length() const { return m_data ? static_cast<int32_t>(m_data->size()) : 0; }
    bool isEmpty() const { return length() == 0; }

    // A length of 0 or less empties the shared storage; every holder sees it.
    void setLength(int32_t n)
    {
        if (n <= 0) {
            if (m_data) {
                std::vector<T>().swap(*m_data);
                noteWrite(0);
            }
            return;
        }
        if (!m_data)
            m_data = makeStorage();
        noteWrite(std::min(length(), n));
        m_data->resize(static_cast<size_t>(n));
    }

    // Appends one element and returns its index.
    int32_t append(const T& item)
    {
        ensure();
        noteWrite(length());
        m_data->push_back(item);
        return length() - 1;
    }
    int32_t append(T&& item)
    {
        ensure();
        noteWrite(length());
        m_data->push_back(std::move(item));
        return length() - 1;
    }

    // Room for n elements without moving them, for a caller that knows how
    // many will come; the length and every element stay as they are.
    int32_t capacity() const { return m_data ? static_cast<int32_t>(m_data->capacity()) : 0; }
    void reserve(int32_t n)
    {
        if (n <= capacity())
            return;
        ensure();
        m_data->reserve(static_cast<size_t>(n));
    }

    // Removes count elements from index on (clipped to the array).
    void remove(int32_t index, int32_t count = 1)
    {
        const int32_t n = length();
        if (index < 0 || index >= n || count <= 0)
            return;
        if (count > n - index)
            count = n - index;
        noteWrite(index);
        m_data->erase(m_data->begin() + index, m_data->begin() + index + count);
    }

    // Inserts one element before index (index = length() appends).
    void insert(int32_t index, const T& item)
    {
        ensure();
        if (index < 0)
            index = 0;
        if (index > length())
            index = length();
        noteWrite(index);
        m_data->insert(m_data->begin() + index, item);
    }

    // Drops this handle's share of the storage (as assigning an empty array):
    // other holders keep their elements.
    void reset() { m_data.reset(); }

    // A new array with copies of the elements. As with any record copy, the
    // elements' own dynamic arrays stay shared with the source elements.
    DynArray copy() const { return copy(0, length()); }
    DynArray copy(int32_t start, int32_t count) const
    {
        DynArray result;
        const int32_t n = length();
        if (start < 0)
            start = 0;
        if (start >= n || count <= 0)
            return result;
        if (count > n - start)
            count = n - start;
        result.m_data = makeStorage(m_data->begin() + start, m_data->begin() + start + count);
        return result;
    }

    // True when this handle alone holds its storage: changing the elements in
    // place is then seen by no other holder.
    bool isUnique() const { return m_data && m_data.use_count() == 1; }

    // True when both handles refer to the same storage.
    bool sharesWith(const DynArray& other) const { return m_data && m_data == other.m_data; }

    // Where the shared storage's header lives (none without storage): only for
    // asking the processor to fetch it ahead of a read, never read through.
    const void* storageAddress() const { return m_data.get(); }

    T& operator[](int32_t i)
    {
        assert(i >= 0 && i < length());
        noteWrite(i);
        return (*m_data)[static_cast<size_t>(i)];
    }
    const T& operator[](int32_t i) const
    {
        assert(i >= 0 && i < length());
        return (*m_data)[static_cast<size_t>(i)];
    }
    // Index check for callers that take the index from outside input.
    bool isValidIndex(int32_t i) const { return i >= 0 && i < length(); }

    T& last() { return (*this)[length() - 1]; }
    const T& last() const { return (*this)[length() - 1]; }

    T* data()
    {
        noteWrite(0);
        return m_data && !m_data->empty() ? m_data->data() : nullptr;
    }
    const T* data() const { return m_data && !m_data->empty() ? m_data->data() : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() ? data() + m_data->size() : nullptr; }

    // The write mark of an array whose element type keeps one: the lowest
    // index handed out for writing (element access, data(), begin(), resizing,
    // inserting, removing) since the mark was last taken, or none. The mark
    // lives with the shared storage, so writes through any holder count; new
    // storage starts marked at 0. Each take is numbered, so a holder that
    // finds a number other than one past its own knows another took a mark in
    // between and must treat everything as written. A reference kept from
    // before a take and written through after it is not seen. Each kept
    // total over the array takes its own mark (of the laps, reader 0: the stint
    // totals, reader 1: the fastest laps, reader 2: the section averages'
    // floors), so that one taking its mark hides no write from another.
    static constexpr int32_t kWriteMarkReaders = 3;
    struct WriteMark {
        int32_t lowest = 0;   // std::numeric_limits<int32_t>::max() when nothing was written
        uint64_t take = 0;    // number of this take on this storage
        const void* storage = nullptr;
    };
    WriteMark takeWriteMark(int32_t reader = 0)
    {
        static_assert(DynArrayKeepsWriteMark<T>::value, "this element type keeps no write mark");
        assert(reader >= 0 && reader < kWriteMarkReaders);
        if (!m_data)
            return {};
        auto* s = static_cast<MarkedStorage*>(m_data.get());
        WriteMark mark {s->lowestWrite[reader], ++s->takes[reader], s};
        s->lowestWrite[reader] = std::numeric_limits<int32_t>::max();
        return mark;
    }
    const T* begin() const { return data(); }
    const T* end() const { return data() ? data() + m_data->size() : nullptr; }

private:
    struct MarkedStorage : std::vector<T> {
        using std::vector<T>::vector;
        int32_t lowestWrite[kWriteMarkReaders] {};
        uint64_t takes[kWriteMarkReaders] {};
    };
    static constexpr bool kMarked = DynArrayKeepsWriteMark<T>::value;

    template <class... Args>
    static std::shared_ptr<std::vector<T>> makeStorage(Args&&... args)
    {
        if constexpr (kMarked)
            return std::make_shared<MarkedStorage>(std::forward<Args>(args)...);
        else
            return std::make_shared<std::vector<T>>(std::forward<Args>(args)...);
    }

    void noteWrite(int32_t i)
    {
        if constexpr (kMarked) {
            if (m_data) {
                auto* s = static_cast<MarkedStorage*>(m_data.get());
                for (int32_t& lowest : s->lowestWrite)
                    lowest = std::min(lowest, i);
            }
        }
    }

    void ensure()
    {
        if (!m_data)
            m_data = makeStorage();
    }

    std::shared_ptr<std::vector<T>> m_data;
};
