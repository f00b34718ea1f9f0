#pragma once

// The lap chart: for every lap of a race, the cars in the order in which they
// completed it.

#include "model/Globals.h"

#include <cstdint>

// Rebuilds the chart entry of one lap from the cars' elapsed times at its end
// and writes each car's place into its lap record (Rank). A negative lap
// rebuilds every lap from 1.
void UpdateLapChart(int32_t lap);

// Sizes the chart for the race and fills it, recomputing every lap with
// rebuild, else from the places stored in the lap records.
void PopulateLapChart(bool rebuild);

// The chart never grows past this many laps on account of a lap number
// taken from the feed.
inline constexpr int32_t MaxLapChartLaps = 20000;
