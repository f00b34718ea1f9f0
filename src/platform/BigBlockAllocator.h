#pragma once
// An allocator for the few large arrays that grow by doubling while a
// session is taken in (look-up tables of hundreds of thousands of rows):
// a block of 2 MB or more is mapped on its own, aligned and marked for huge
// pages where the system offers them, so that growing to 16 MB costs a few
// trips to the kernel instead of one per 4 kB page. Smaller blocks are plain.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace lv {

namespace detail {

constexpr size_t kBigBlock = size_t(2) << 20;

} // namespace detail

// bytes rounded up to whole 2 MB pages, so that a block's last page can be
// a huge one too.
inline size_t wholeHugePages(size_t bytes)
{
    return (bytes + detail::kBigBlock - 1) & ~(detail::kBigBlock - 1);
}

// Marks the whole 2 MB pages inside [data, data + bytes) for huge pages where
// the system offers them: memory written once on fresh pages (a long race's
// arrays, an inflate's output) is then faulted in with a fraction of the faults.
inline void adviseHugePages(void* data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + detail::kBigBlock - 1) & ~(uintptr_t(detail::kBigBlock) - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(uintptr_t(detail::kBigBlock) - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Faults in the pages of [data, data + bytes) ahead of their first write,
// whatever they hold (the bytes are not kept).
inline void faultIn(char* data, size_t bytes)
{
    if (!data || bytes == 0)
        return;
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = 4096;
    const uintptr_t from = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    if (madvise(reinterpret_cast<void*>(from), reinterpret_cast<uintptr_t>(data) + bytes - from, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    // A kernel without it: a write on each page.
    for (size_t at = 0; at < bytes; at += 4096)
        reinterpret_cast<volatile char*>(data)[at] = 0;
    reinterpret_cast<volatile char*>(data)[bytes - 1] = 0;
}

namespace detail {

inline void* mapBigBlock(size_t bytes)
{
    // Mapped with room to start on a 2 MB boundary; the rest is given back.
    const size_t span = bytes + kBigBlock;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kBigBlock - 1) & ~(uintptr_t(kBigBlock) - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t end = start + span;
    const uintptr_t used = aligned + bytes;
    if (end > used)
        munmap(reinterpret_cast<void*>(used), end - used);
    adviseHugePages(reinterpret_cast<void*>(aligned), bytes);
    return reinterpret_cast<void*>(aligned);
}

} // namespace detail

// A block of bytes (rounded up to whole 4 kB pages) mapped on its own, so
// that its pages go back to the system when unmapped, where freed heap memory
// would stay with the process; from 2 MB on, the whole 2 MB pages in it are
// marked for huge pages. Its tail stays in small pages, so a block holds no
// more than it is asked for.
inline size_t wholePages(size_t bytes)
{
    return (bytes + 4095) & ~size_t(4095);
}
inline char* mapPages(size_t bytes)
{
    return static_cast<char*>(detail::mapBigBlock(wholePages(bytes)));
}
inline void unmapPages(char* data, size_t bytes) noexcept
{
    munmap(data, wholePages(bytes));
}

template <class T>
struct BigBlockAllocator {
    using value_type = T;

    BigBlockAllocator() = default;
    template <class U>
    BigBlockAllocator(const BigBlockAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < detail::kBigBlock)
            return std::allocator<T>().allocate(n);
        return static_cast<T*>(detail::mapBigBlock(bytes));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < detail::kBigBlock)
            std::allocator<T>().deallocate(p, n);
        else
            munmap(p, bytes);
    }

    template <class U>
    bool operator==(const BigBlockAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace lv
