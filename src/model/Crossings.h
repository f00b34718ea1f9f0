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

// The car's green average of section i over its latest laps (with the
// session's expected time of the section), or when its latest lap of the
// section was not green, the section's caution reference. The walk back over
// the laps stops at the lap below which, as far as it has seen, none counts.
void UpdateSectionAverages(TCompetitorInfo& competitor, int32_t sectionIndex);
// The same walking back over every lap (the reference the tests compare with).
void UpdateSectionAveragesPlain(TCompetitorInfo& competitor, int32_t sectionIndex);

// The highest lap index a crossing may create; a lap number from the feed
// beyond it is refused rather than allocated.
inline constexpr int32_t MaxLapIndex = 20000;
