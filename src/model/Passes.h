#pragma once

// Overtakes counted from the line crossings stored in the session database,
// and the small sort helpers of the lap handlers.

#include "model/Globals.h"

#include <QString>

#include <cstdint>

// Counts the cars that passed the car between its crossing of previousLine at
// previousElapsed and its crossing of line at elapsed: each such car gets a
// pass on the lap of its crossing, and the car is counted as passed on
// passLap (the lap of its own crossing at elapsed; below 0, the lap it is on
// now). Nothing is counted under yellow or between pit-lane lines. False when
// the query failed.
bool UpdatePasses(TCompetitorInfo& competitor, int32_t previousElapsed, const QString& previousLine,
                  const QString& line, int32_t elapsed, int32_t passLap = -1);

// Ascending in place (not stable).
void SortIntegers(DynArray<int32_t>& values);
// Ascending by LapTime in place (not stable).
void SortLapsByTime(DynArray<TLapTimes>& laps);
// The same order by sorting the laps themselves: what the sort above is checked against.
void SortLapsByTimePlain(DynArray<TLapTimes>& laps);

// No source of driver classifications exists: the text is always empty.
void GetDriverClassification(const QString& driverName, const TCompetitorInfo& competitor, QString& text);
