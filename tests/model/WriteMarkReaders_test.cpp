#include "model/Records.h"

#include <gtest/gtest.h>

#include <limits>

// The lap arrays keep one write mark per kept total: a total taking its mark
// neither hides a write from the other nor breaks the other's take count.
TEST(DynArray, EachReaderHasItsOwnWriteMark)
{
    constexpr int32_t none = std::numeric_limits<int32_t>::max();
    DynArray<TLapTimes> laps;
    laps.setLength(8);
    const DynArray<TLapTimes>::WriteMark first0 = laps.takeWriteMark(0);
    const DynArray<TLapTimes>::WriteMark first1 = laps.takeWriteMark(1);
    EXPECT_EQ(first0.lowest, 0);
    EXPECT_EQ(first1.lowest, 0);

    laps[5].LapTime = 1;
    EXPECT_EQ(laps.takeWriteMark(0).lowest, 5);
    laps[6].LapTime = 1;
    const DynArray<TLapTimes>::WriteMark second1 = laps.takeWriteMark(1);
    EXPECT_EQ(second1.lowest, 5); // both writes since reader 1 last looked
    EXPECT_EQ(second1.take, first1.take + 1);
    const DynArray<TLapTimes>::WriteMark third0 = laps.takeWriteMark(0);
    EXPECT_EQ(third0.lowest, 6);
    EXPECT_EQ(third0.take, first0.take + 2);
    EXPECT_EQ(laps.takeWriteMark().lowest, none); // reader 0 is the default
    EXPECT_EQ(laps.takeWriteMark(1).lowest, none);

    laps.remove(2);
    EXPECT_EQ(laps.takeWriteMark(1).lowest, 2);
    EXPECT_EQ(laps.takeWriteMark(0).lowest, 2);
}
