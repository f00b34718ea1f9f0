#pragma once
// The car's laps sorted by lap time (TCompetitorInfo.FastestLaps), brought up
// to date at every completed lap. The sorted order is kept between laps, so a
// long race costs one insertion and a check per lap instead of a full copy.

#include "model/Records.h"

#include <cstdint>

// FastestLaps := every lap of the car in ascending lap time (equal times in lap
// order), each element equal to the lap it stands for.
void RefreshFastestLaps(int32_t competitorIndex, TCompetitorInfo& competitor);
// Drops the kept orders (the session was cleared).
void ForgetFastestLaps();
