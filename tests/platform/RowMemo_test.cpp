#include "platform/RowMemo.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The memo that grows a step at a time answers every look-up as the one that
// rehashes at once: random keys from pools small (many repeats, the first row
// of a key stays) and large (growth over many doublings, moves under way),
// hash 0 among them, cleared part way.
TEST(RowMemo, AnswersAsThePlainMemoThroughItsGrowth)
{
    std::mt19937_64 rng(63);
    for (const uint64_t pool : {uint64_t(50), uint64_t(5000), uint64_t(1) << 40}) {
        lv::RowMemo memo;
        lv::PlainRowMemo plain;
        int64_t rowId = 0;
        bool sawMoving = false;
        bool sawNextTaken = false;
        for (int step = 0; step < 300000; ++step) {
            const uint64_t hash = rng() % pool * 0x9E3779B97F4A7C15ull; // multiples of 0 included
            if (rng() % 3 != 0) {
                ++rowId;
                memo.emplace(hash, rowId);
                plain.emplace(hash, rowId);
                sawMoving |= memo.moving();
                sawNextTaken |= memo.nextTaken();
            }
            const int64_t* a = memo.find(hash);
            const int64_t* b = plain.find(hash);
            ASSERT_EQ(a == nullptr, b == nullptr) << step;
            if (a)
                ASSERT_EQ(*a, *b) << step;
            const uint64_t other = rng() % pool * 0x9E3779B97F4A7C15ull;
            a = memo.find(other);
            b = plain.find(other);
            ASSERT_EQ(a == nullptr, b == nullptr) << step;
            if (a)
                ASSERT_EQ(*a, *b) << step;
            ASSERT_EQ(memo.size(), plain.size());
            if (step == 200000) {
                memo.clear();
                plain.clear();
                EXPECT_FALSE(memo.find(hash));
            }
        }
        if (pool > 100000)
            EXPECT_TRUE(sawMoving && sawNextTaken);
    }
}

// A move is done before the memo needs to grow again, and a big memo's next
// array is taken only after it, so at most two arrays are ever held; a moved
// memo keeps as many slots as the plain one.
TEST(RowMemo, MovesItsRowsBeforeItGrowsAgain)
{
    lv::RowMemo memo;
    size_t capacity = 0;
    size_t takenAhead = 0;
    for (uint64_t k = 1; k <= 1u << 20; ++k) {
        memo.emplace(k * 0x9E3779B97F4A7C15ull, int64_t(k));
        if (memo.capacity() != capacity) {
            EXPECT_EQ(memo.capacity(), std::max<size_t>(1024, capacity * 2));
            capacity = memo.capacity();
        }
        if (memo.size() * 2 + 2 > memo.capacity())
            ASSERT_FALSE(memo.moving()) << k;
        ASSERT_FALSE(memo.moving() && memo.nextTaken()) << k;
        if (memo.nextTaken() && memo.size() * 8 < memo.capacity() * 3 + 8)
            ++takenAhead;
    }
    EXPECT_EQ(takenAhead, 6u) << "the 2 MB array and every one after it, taken at 3/8";
    EXPECT_EQ(memo.size(), size_t(1) << 20);
    EXPECT_EQ(memo.capacity(), size_t(1) << 21);
    for (uint64_t k = 1; k <= 1u << 20; k += 997)
        ASSERT_EQ(*memo.find(k * 0x9E3779B97F4A7C15ull), int64_t(k));
}

// A memo moved or cleared while its next array is being faulted in keeps its
// rows, and ends the faulting thread before its arrays go.
TEST(RowMemo, MovedOrClearedWhileTheNextArrayIsFaultedIn)
{
    lv::RowMemo memo;
    uint64_t k = 1;
    for (; !memo.nextTaken(); ++k)
        memo.emplace(k * 0x9E3779B97F4A7C15ull, int64_t(k));
    lv::RowMemo moved(std::move(memo));
    EXPECT_FALSE(memo.nextTaken());
    EXPECT_TRUE(moved.nextTaken());
    for (uint64_t j = 1; j < k; j += 101)
        ASSERT_EQ(*moved.find(j * 0x9E3779B97F4A7C15ull), int64_t(j));
    lv::RowMemo other;
    other = std::move(moved);
    for (; other.nextTaken(); ++k)
        other.emplace(k * 0x9E3779B97F4A7C15ull, int64_t(k));
    EXPECT_TRUE(other.moving()) << "grew into the array taken ahead";
    for (uint64_t j = 1; j < k; j += 101)
        ASSERT_EQ(*other.find(j * 0x9E3779B97F4A7C15ull), int64_t(j));
    for (; !other.nextTaken(); ++k)
        other.emplace(k * 0x9E3779B97F4A7C15ull, int64_t(k));
    other.clear();
    EXPECT_FALSE(other.nextTaken());
    EXPECT_EQ(other.size(), 0u);
    other.emplace(5, 7);
    EXPECT_EQ(*other.find(5), 7);
}

} // namespace
