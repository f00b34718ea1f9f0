#pragma once

// A lap copied out of a car's laps into a list of its own (fastest first, by
// time) is the same lap: every field the readers of such lists use is equal,
// and its section times are shared with the original, not copied.

#include "model/Records.h"

#include <gtest/gtest.h>

namespace laptest {

inline void ExpectSameLap(const TLapTimes& copy, const TLapTimes& lap)
{
    EXPECT_EQ(copy.Lap, lap.Lap);
    EXPECT_EQ(copy.LapTime, lap.LapTime);
    EXPECT_EQ(copy.ElapsedTime, lap.ElapsedTime);
    EXPECT_EQ(copy.Rank, lap.Rank);
    EXPECT_EQ(copy.Driver, lap.Driver);
    EXPECT_EQ(copy.TrackStatus, lap.TrackStatus);
    EXPECT_EQ(copy.LapStatus, lap.LapStatus);
    EXPECT_EQ(copy.Passes, lap.Passes);
    EXPECT_EQ(copy.FuelUsed, lap.FuelUsed);
    EXPECT_EQ(copy.TelemetryTrace, lap.TelemetryTrace);
    EXPECT_TRUE(copy.Sections.isEmpty() ? lap.Sections.isEmpty() : copy.Sections.sharesWith(lap.Sections));
}

} // namespace laptest
