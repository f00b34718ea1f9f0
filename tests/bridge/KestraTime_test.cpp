/*
 * Checks how the bridge's time units, counted from 1970, turn into date-times, days, seconds,
 * ticks and times of day, and how stamps and error lines are written. The conversions are held to
 * worked values. The stamps are compared with KestraStampPlain instead, so a format change has to
 * reach both writers. The tests share no state and can run in any order.
 */
#include "bridge/BridgeText.h"
#include "bridge/KestraTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

TEST(KestraTime, UnitsConvertToDateTimeSecondsTicksAndTimeOfDay)
{
    // 1 January 2020, 00:00 UTC.
    const int64_t newYear2020 = 15778368000000000LL;
    // Ten million units make a second, so this instant is 18262 days after 1970; 1 January 1970 is
    // day 25569, and 25569 + 18262 = 43831.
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
    // A millisecond is 10000 units and tr is the ticks per millisecond: 15000 units at tr 10 give
    // 15000 * 10 / 10000 = 15. The time of day stays between 0 and one tick short of a day, so -15
    // ticks read as 864000000 - 15 = 863999985.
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
    // Multiplying all the units by 1000 first would pass the int64_t limit, so whole milliseconds
    // and the remaining 5807 units are scaled apart; the remainder adds 580 ticks.
    EXPECT_EQ(KestraUnitsToTicks(big, 1000), (big / 10000) * 1000 + (big % 10000) * 1000 / 10000);
    // Days round down where ticks are cut toward zero: one unit before 1970 already belongs to day
    // 25568.
    EXPECT_EQ(KestraUnitsToDays(-1), 25568);
}

TEST(KestraStamp, WrittenInPlaceReadsAsThePlainConversions)
{
    // Days from before year 0 to far beyond 9999, fractions down to the
    // millisecond and the edges of a day, each in every kind of stamp.
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> wide(-800000.0, 3500000.0);
    std::uniform_real_distribution<double> near(43000.0, 47000.0);
    std::uniform_int_distribution<int> ms(0, 86400000 - 1);
    // 43831.999999 lies 86.4 ms before midnight, where rounding up to a whole second would carry
    // into the next day.
    std::vector<double> dates = {0.0, -0.5, 1.0 / 86400000.0, 43831.0, 43831.999999, 2958465.999, -693593.0, 36526.5};
    for (int i = 0; i < 2000; ++i) {
        dates.push_back(wide(rng));
        dates.push_back(std::floor(near(rng)) + ms(rng) / 86400000.0);
    }
    for (const double d : dates) {
        for (const TStamp kind : {TStamp::Date, TStamp::DateTime, TStamp::VerboseLine, TStamp::TimeMs}) {
            SCOPED_TRACE(QString::number(d, 'g', 17).toStdString() + " kind " + std::to_string(int(kind)));
            // Stops at the first difference; the 17 digits in the trace are enough to rebuild the
            // exact double that failed.
            ASSERT_EQ(KestraStamp(d, kind), KestraStampPlain(d, kind));
        }
    }
}

TEST(KestraStamp, ErrorLineJoinsItsPieces)
{
    struct Case {
        const char* prefix;
        QString heading;
        QByteArrayView type;
        QByteArrayView rest;
        QByteArray line;
    };
    // The colon stands between type and rest even when either is empty, and the heading comes out
    // as UTF-8, so "Ä" is the two bytes C3 84.
    const Case cases[] = {
        {"--- ERROR ProcessKestraMessage ", QStringLiteral("Modified "), "Results", R"({"Id":1})",
         R"(--- ERROR ProcessKestraMessage Modified Results:{"Id":1})"},
        {"--- ERROR data incomplete-", QString(), "Lap", "", "--- ERROR data incomplete-Lap:"},
        {"", QStringLiteral("Änderung "), QByteArrayView(), "{", "\xC3\x84nderung :{"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BridgeErrorLine(c.prefix, c.heading, c.type, c.rest), c.line);
}
