#pragma once

// The orders besides the running order: overall best time, fastest non-tow
// lap, last lap among the running cars and projected position; and the car
// that has gained most places since the start.

#include "model/Globals.h"

#include <cstdint>

// Scoreboards element 1 and every car's OverallRank.
void UpdateOverallOrder();
// Scoreboards element 3, NonTowRank and the non-tow leader of the session.
void UpdateNonTowOrder();
// Scoreboards element 5 and LastLapRank.
void UpdateLLROrder();
// Scoreboards element 4, ProjectedLapPosition and, in a race, ProjectedPosition.
void UpdateProjectedOrder();
// Index of the car of LiveCompetitors with the greatest gain from its start
// position; -1 for an empty field.
int32_t FindMostImprovedCar();
