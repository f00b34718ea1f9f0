#pragma once

// Driver stints: the run of one driver in one car between two stops, kept in
// the car's Stints list and mirrored as a row of the session's Stints table.
// An argument of -1 (or -1.0 for a time of day) asks for the value to be
// derived from the car and the session.

#include "model/Globals.h"

#include <QString>

#include <cstdint>

// Opens a new stint (closing a running one) and returns its index in the
// car's list; -1 when nothing was opened (lap 0 for a car that has stints).
int32_t StartStint(TCompetitorInfo& car, int32_t startTime, int32_t startLap, double timeOfDay = -1.0,
                   int32_t rank = -1);

// Refreshes the stint (-1: the last one; opened when the car has none) and its row.
void UpdateRunningStint(TCompetitorInfo& car, const QString& driverName = QString(), int32_t stint = -1,
                        int32_t startTime = -1, int32_t startLap = -1, int32_t rank = -1,
                        double timeOfDay = -1.0);

// Closes the stint (-1: the last one) and its row.
void EndStint(TCompetitorInfo& car, int32_t endTime, int32_t endLap, double timeOfDay = -1.0,
              int32_t rank = -1, int32_t stint = -1);

// Ends the running stint and opens the next at the car's current time and lap.
void ApplyDriverChange(TCompetitorInfo& car);

// Recomputes the lap statistics of every stint of the car.
void UpdateStintTotals(TCompetitorInfo& car);

// Writes every stint of every car to the Stints table, emptying it first when asked.
void SaveStintsToTable(bool emptyFirst);

// The date-time of a session elapsed time in ticks: the session's start date
// and time plus the elapsed time, or the time of day alone when the session
// has no start date.
double StintTimeOfDay(int64_t elapsedTicks);
