#pragma once

// Passes that re-evaluate the laps already stored when an option changes or a
// command asks for it: the non-tow laps with the minimum gaps and best
// sections, the qualifying runs and their order, and the flag and gap to the
// leader of every lap, section time and line crossing.

#include "model/Globals.h"

#include <cstdint>

// Re-derives every car's minimum gaps per lap, best sections, fastest non-tow
// lap and best-lap record, then the session's optimal lap and the non-tow
// order (over DisplayCompetitors).
void RecalculateNonTowLaps();

// Finds the car's fastest run of LiveSessionInfo.QLaps consecutive clean laps
// from fromLap (1 = the whole session, 0 = only the latest laps); a run beats
// the stored one only when it is faster.
void CalcQualifyingRun(TCompetitorInfo& competitor, int32_t fromLap);

// Rebuilds the qualifying order (Scoreboards 2, copied into 1) and every
// car's QualifyingRank from LiveCompetitors.
void UpdateQualifyingOrder();

// Stamps every lap, section time and line crossing (and every LineCrossingLog
// row) with the flag of the period it falls in, and rewrites each lap's gap to
// the leader (and the lap count of the team car's class leader) from the lap chart.
void UpdateLapFlagsAndGaps();

// The laps completed by the leader of the team car's class (the most of any car
// of that class); 0 without a team car.
int32_t TeamClassLeaderLaps();
