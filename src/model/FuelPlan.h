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
