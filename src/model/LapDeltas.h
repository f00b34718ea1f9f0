#pragma once

// How a car's best, optimal and best rolling laps compare with the reference
// car's and with the session's best sections (the delta laps), and the ranks
// of every car section by section and by lap time in those records.

#include "model/Globals.h"

// result := a − b section by section (and by lap time when both are known),
// its sections ranked by where the car loses most.
void ComputeLapDelta(const TLapTimes& a, const TLapTimes& b, bool byPercent, TLapTimes& result);

// Writes SectionRank into the delta sections: the optimal-lap ("S") sections
// first by loss (absolute or relative to the own times), corner sections ("C")
// ranked among themselves.
void RankDeltaSections(DynArray<TSectionTimes>& deltaSections, const DynArray<TSectionTimes>& ownSections,
                       bool byPercent);

// Rebuilds the car's four delta laps; without a reference car only
// OptimalLapVsBest.
void UpdateLapDeltas(TCompetitorInfo& competitor);

// Every car's place, per section and by lap time, in its BestLap, OptimalLap
// and BestRollingLap (SectionRank and Rank). Missing times rank last; the
// records' times are left as they are.
void RankSectionsAcrossCompetitors();

// RankSectionsAcrossCompetitors, then UpdateLapDeltas for every car.
void RefreshAllLapDeltas();
