#include "bridge/LapsByTime.h"

#include "../model/LapCopyCheck.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Both copies hold the same laps in the same places, field by field as far as
// the readers of the sorted laps go, their own arrays shared with the laps'.
void ExpectSameLaps(const DynArray<TLapTimes>& fast, const DynArray<TLapTimes>& plain)
{
    ASSERT_EQ(fast.length(), plain.length());
    for (int32_t k = 0; k < plain.length(); ++k) {
        SCOPED_TRACE("place " + std::to_string(k));
        laptest::ExpectSameLap(fast[k], plain[k]);
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace

TEST(LapsByTime, KeptOrderGivesThePlainSortAsLapsChange)
{
    // A car's laps change as its records come: the current lap's fields, a
    // time now and then, a lap more or fewer. Times come from a few values so
    // that many are equal (zero for laps without a time), where the order of
    // equal times is the sort's own.
    std::mt19937 rng(1216);
    for (int run = 0; run < 60; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const int distinct = 1 + int(rng() % 6);
        auto time = [&] { return int64_t(rng() % unsigned(distinct)) * 1000 + (rng() % 4 == 0 ? 0 : 60000); };
        DynArray<TLapTimes> laps;
        laps.setLength(int32_t(rng() % 40));
        for (int32_t i = 0; i < laps.length(); ++i) {
            laps[i].Lap = i;
            laps[i].LapTime = time();
            laps[i].Rank = int32_t(rng() % 5);
            if (rng() % 3 == 0)
                laps[i].Sections.setLength(2);
        }
        TLapTimeOrder kept;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int32_t n = laps.length();
            switch (rng() % 6) {
            case 0: // a field other than the time, on any lap
                if (n > 0) {
                    TLapTimes& lap = laps[int32_t(rng() % unsigned(n))];
                    lap.Driver = QString::number(rng() % 100);
                    lap.TrackStatus = QStringLiteral("Y");
                    lap.FuelUsed += 1.5;
                }
                break;
            case 1: // a time
                if (n > 0)
                    laps[int32_t(rng() % unsigned(n))].LapTime = time();
                break;
            case 2: { // a lap more
                TLapTimes lap;
                lap.Lap = n;
                lap.LapTime = time();
                laps.append(lap);
                break;
            }
            case 3: // a lap fewer
                laps.setLength(n - 1);
                break;
            default: // the same laps again
                break;
            }
            ExpectSameLaps(LapsByTime(laps, kept), LapsByTimePlain(laps));
        }
    }
}

TEST(LapsByTime, CopiesLeaveTheLapsAlone)
{
    DynArray<TLapTimes> laps;
    for (const int64_t t : {90000, 80000, 85000}) {
        TLapTimes lap;
        lap.Lap = laps.length();
        lap.LapTime = t;
        laps.append(lap);
    }
    TLapTimeOrder kept;
    DynArray<TLapTimes> sorted = LapsByTime(laps, kept);
    ASSERT_EQ(sorted.length(), 3);
    EXPECT_EQ(sorted[0].Lap, 1);
    EXPECT_EQ(sorted[2].Lap, 0);
    EXPECT_FALSE(sorted.sharesWith(laps));
    // A change to the sorted copy reaches no lap of the car.
    sorted[0].Driver = QStringLiteral("changed");
    EXPECT_TRUE(laps[1].Driver.isEmpty());
    EXPECT_EQ(laps[0].LapTime, 90000);
    // Indexes beyond any field keep no order; the laps are then sorted afresh.
    EXPECT_EQ(KeptLapTimeOrder(-1), nullptr);
    EXPECT_EQ(KeptLapTimeOrder(1 << 20), nullptr);
    ASSERT_NE(KeptLapTimeOrder(3), nullptr);
    EXPECT_EQ(KeptLapTimeOrder(3), KeptLapTimeOrder(3));
}
