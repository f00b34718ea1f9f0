#pragma once
// The car's laps sorted by lap time (TCompetitorInfo.FastestLaps), brought up
// to date at every completed lap. The sorted order is kept between laps, so a
// long race costs one insertion and a check of the last few laps per lap
// instead of a full copy.

#include "model/Records.h"

#include <cstdint>

// FastestLaps := every lap of the car in ascending lap time (equal times in lap
// order). Every element has its lap's number and time as last copied once
// SyncFastestLapTimes has run (before that, only the places up to the best
// lap's and the one after are sure to); the last few laps and those placed
// anew (new, or their time changed) are also equal to their laps in every
// field, every element after SyncFastestLaps or with everyLap. Between those,
// an element's other members may be another lap's.
void RefreshFastestLaps(int32_t competitorIndex, TCompetitorInfo& competitor, bool everyLap = false);
// Writes each element's lap number and time, kept apart while laps move
// between places, into the arrays: before anyone reads them (the results grid).
void SyncFastestLapTimes();
// Makes every element of every car's FastestLaps equal to its lap, before the
// whole model is written out (session file, snapshot for another copy).
void SyncFastestLaps();
// Drops the kept orders (the session was cleared).
void ForgetFastestLaps();
