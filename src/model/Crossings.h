#pragma once

// Timing-line crossings into section times: section entry and exit times of
// the car's laps, pit-lane passages and pit times, SectionLog rows, best
// sections, rolling and caution averages, and stints at the pit lines.

#include "model/Globals.h"

#include <cstdint>

// Processes one crossing of the competitor (an element of LiveCompetitors).
// False when a value of the crossing did not fit its field or a lap number was
// beyond MaxLapIndex: processing stopped there and what was changed stays.
bool ProcessCrossing(TCompetitorInfo& competitor, TCrossingInfo crossing);

// With rebuild false: processes the crossing the decoder has just stored
// (LapTimes[CurrentLapNumber].Crossings[Telemetry.TimeLineIndex]). With
// rebuild true: recomputes every lap's section times, the car's best sections
// and optimal lap from the stored crossings. False as for ProcessCrossing.
bool RebuildSectionTimes(TCompetitorInfo& competitor, bool rebuild);

// The highest lap index a crossing may create; a lap number from the feed
// beyond it is refused rather than allocated.
inline constexpr int32_t MaxLapIndex = 20000;
