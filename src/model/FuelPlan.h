#pragma once

// The laps at which each car has to stop for fuel to reach the finish,
// counted back from the finishing lap in steps of one tank's range.

#include "model/Globals.h"

#include <cstdint>

// No plan holds more stops than this, whatever the fuel figures say.
inline constexpr int32_t MaxFuelStops = 1000;

// Fills FuelStopLaps (ascending) of every car with a fuel capacity and
// economy on a track of known length; other cars keep their lists. Laps that
// would come out before the start are left out.
void CalculateFuelWindows();

// One car's refuelling laps (ascending): n = trunc((F + PL) / tank range)
// stops, counted back from the finishing lap F in steps of whole-tank laps.
// Empty unless capacity, green economy and track length are above 0; at most
// MaxFuelStops.
DynArray<int32_t> PlanCarFuelStops(int64_t finishLap, int64_t paceLaps, double trackLength, double capacity,
                                   double greenEconomy);

// How the fuel used since the last stop is brought up to date: by the table's
// save, or by the single-car lookup, which fills the first two laps, only
// clears an overfull value at a stop lap and touches no lap it does not hold.
enum class TFuelSinceMode : unsigned char { Save, Lookup };

// Fills TLapTimes::FuelUsedSincePit of the car's laps (US gallons) from its
// economies and capacity; green laps (this and the previous one "G") burn at
// the green economy, all others at the yellow one.
void UpdateFuelSincePit(TCompetitorInfo& car, double trackLength, int64_t paceLaps, TFuelSinceMode mode);
