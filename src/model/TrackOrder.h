#pragma once

// The order of the cars on the road and in the pit lane, merged into one road
// order that starts at the race leader; every car's TrackPosition; and the
// marked gap-on-track text.

#include "model/Globals.h"

// Rebuilds Scoreboards elements 6 (on track), 7 (pit lane) and 8 (road
// order). With pitEntryOrder the pit lane is ordered by when the cars entered
// it, else by their progress down the lane. Positions of element 8 beyond the
// cars placed hold no car (index -1).
void UpdateTrackOrder(bool pitEntryOrder);

// GapOnTrackText from GapOnTrack: "**" under 0.1 s, "+" under 0.25 s, "*"
// under 0.5 s; empty for a car that is not running. Also starts fetching
// what the crossing's projection reads of the car (PrefetchProjection).
void SetGapOnTrackText(TCompetitorInfo& competitor);
