#include "bridge/KestraTime.h"

#include <gtest/gtest.h>

#include <limits>

TEST(KestraTime, UnitsConvertToDateTimeSecondsTicksAndTimeOfDay)
{
    // 1 January 2020, 00:00 UTC.
    const int64_t newYear2020 = 15778368000000000LL;
    EXPECT_DOUBLE_EQ(KestraUnitsToDateTime(double(newYear2020)), 43831.0);
    EXPECT_EQ(KestraUnitsToDays(newYear2020), 43831);
    EXPECT_EQ(KestraTimeOfDayTicks(newYear2020, 10), 0);
    EXPECT_DOUBLE_EQ(KestraUnitsToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(KestraUnitsToSeconds(6e9), 600.0);

    struct Case {
        int64_t units;
        int32_t tr;
        int64_t ticks;
        int64_t ofDay;
    };
    const int64_t day = kKestraUnitsPerDay;
    const Case cases[] = {
        {0, 1, 0, 0},
        {9999, 1, 0, 0},                        // under one millisecond
        {10000, 1, 1, 1},                       // one millisecond
        {10000, 10, 10, 10},
        {15000, 10, 15, 15},                    // tenths of milliseconds kept with TR 10
        {10000, 0, 1, 1},                       // TR not set counts as 1
        {-15000, 10, -15, 86400000LL * 10 - 15}, // before 1970: cut toward zero, day wraps
        {newYear2020 + 3600LL * kKestraUnitsPerSecond + 5000, 10, (newYear2020 / 10000) * 10 + 36000000 + 5,
         36000005},
        {day * 2 - 10000, 1, 2 * 86400000LL - 1, 86400000LL - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(KestraUnitsToTicks(c.units, c.tr), c.ticks);
        EXPECT_EQ(KestraTimeOfDayTicks(c.units, c.tr), c.ofDay);
    }
    // The largest instant does not overflow with a large resolution.
    const int64_t big = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(KestraUnitsToTicks(big, 1000), (big / 10000) * 1000 + (big % 10000) * 1000 / 10000);
    EXPECT_EQ(KestraUnitsToDays(-1), 25568);
}
