#pragma once

// The display set (live or replayed session), each car's average lap time and
// laps to go with the end-of-race projection, stopped cars, and the graph
// palette.

#include "model/Globals.h"

#include <cstdint>

// Points the display set at the live or the replayed session and recomputes
// the competitor's average lap time and laps to go; when it leads, projects
// the end of the race and every other car's laps to go.
void RefreshDisplayState(TCompetitorInfo& competitor);

// With HideInactive set, marks cars that stopped crossing lines as
// "(Active)" and closes their running stint.
void FlagStoppedCars();

// Fills GraphColors with count colours; a hue or lightness of 0 selects the
// generated sequence.
void BuildGraphColors(int32_t count, float hue, float lightness, float saturation);
