#pragma once

// Timing-line crossings into section times: section entry and exit times of
// the car's laps, pit-lane passages and pit times, SectionLog rows, best
// sections, rolling and caution averages, and stints at the pit lines.

#include "model/Globals.h"

#include <QString>

#include <cstdint>
#include <utility>

// Processes one crossing of the competitor (an element of LiveCompetitors).
// False when a value of the crossing did not fit its field or a lap number was
// beyond MaxLapIndex: processing stopped there and what was changed stays.
bool ProcessCrossing(TCompetitorInfo& competitor, TCrossingInfo crossing);

// With rebuild false: processes the crossing the decoder has just stored
// (LapTimes[CurrentLapNumber].Crossings[Telemetry.TimeLineIndex]). With
// rebuild true: recomputes every lap's section times, the car's best sections
// and optimal lap from the stored crossings. False as for ProcessCrossing.
bool RebuildSectionTimes(TCompetitorInfo& competitor, bool rebuild);

// What makes a lap's section time count for a rolling average. The feed's
// section records and the crossings time sections differently, so their
// averages are not taken alike.
struct TSectionAverageRules {
    // "GREEN" and "YELLOW" count as well as the flag letters "G" and "Y".
    bool FlagWords = false;
    // In oval qualifying the latest lap counts as green and every lap with a
    // flag counts (a qualifying run has no green laps to speak of).
    bool OvalQualifyingAnyFlag = false;
    // Times at or above this many ticks never count (0: no bound).
    int32_t MaxSectionTime = 0;
    // A green time counts only below this many times the rolling time, when
    // the car has one (0: every time counts).
    double OutlierFactor = 0;
    // The caution reference counts laps the car ran as "Active" as well as "T".
    bool CautionCountsActive = false;
    // The default lap's entry takes the first average only (else every one).
    bool DefaultLapKeepsFirst = false;
    // The name a new default or reference lap entry gets; none: every new
    // entry is named after its section.
    const QString* EntryName = nullptr;
};

// The rules of the averages a crossing renews.
const TSectionAverageRules& CrossingAverageRules();

// The car's rolling green average of section i over its laps from `lap` down
// (into its current lap and the session's default lap), or, when lap `lap`
// of the section was not green, the section's caution reference lap.
void UpdateSectionAverage(TCompetitorInfo& competitor, int32_t sectionIndex, int32_t lap,
                          const TSectionAverageRules& rules);

// The car's green average of section i over its latest laps (with the
// session's expected time of the section), or when its latest lap of the
// section was not green, the section's caution reference. The walk back over
// the laps stops at the lap below which, as far as it has seen, none counts.
void UpdateSectionAverages(TCompetitorInfo& competitor, int32_t sectionIndex);
// The same walking back over every lap (the reference the tests compare with).
void UpdateSectionAveragesPlain(TCompetitorInfo& competitor, int32_t sectionIndex);

// Files a crossing in its line's time-ordered list: after every crossing of
// the same time or earlier, so equal times keep the earlier arrival first.
// Each crossing moved up is handed to `overtaken` first (a car this one
// crossed the line ahead of); the usual latest crossing just goes last.
template <class Overtaken>
void FileLineCrossing(DynArray<TCrossingInfo>& list, TCrossingInfo&& crossing, Overtaken overtaken)
{
    const int64_t t = crossing.ElapsedTime;
    if (list.isEmpty() || list.last().ElapsedTime <= t) {
        list.append(std::move(crossing));
        return;
    }
    int32_t slot = list.append(TCrossingInfo {});
    while (slot > 0 && list[slot - 1].ElapsedTime > t) {
        list[slot] = list[slot - 1];
        overtaken(std::as_const(list)[slot]);
        --slot;
    }
    list[slot] = std::move(crossing);
}

// The highest lap index a crossing may create; a lap number from the feed
// beyond it is refused rather than allocated.
inline constexpr int32_t MaxLapIndex = 20000;
