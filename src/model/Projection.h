#pragma once

// The projection of a car's lap in progress, run after each of its line
// crossings: deltas to its own best lap and to the reference car at the line,
// the rolling lap and best rolling lap, the projected lap time and place and,
// in oval qualifying, the projected qualifying total and the car's place among
// the crossings of the line.

#include "model/Globals.h"

#include <QString>

// The crossing (LineCrossingTime, PrevLineCrossingTime and the Telemetry line
// fields) must be stored already. Ends with UpdateProjectedOrder.
void UpdateProjectedPosition(TCompetitorInfo& competitor);

// Starts fetching the laps and crossings UpdateProjectedPosition reads of
// the car at its last timing line (the fastest lap, the lap a lap ago, the
// best lap): they are mostly far out of the cache, and a crossing rebuilds
// the track order in between. Reads only; changes nothing.
void PrefetchProjection(const TCompetitorInfo& competitor);

// True when UpdateProjectedOrder would change nothing: the rule orders the
// cars strictly, the projected order already lists every car in the order the
// rule gives, and every car already holds its place.
bool ProjectedOrderStands();

// The data model's diagnostic sink: the text is dropped.
void DebugLog(const QString& text);
