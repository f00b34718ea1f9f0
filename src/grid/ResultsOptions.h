#pragma once
// The display options that the results-grid writers read: the settings and
// menu states the main window mirrors in at start-up and whenever they change.
// ShowMinutes is the data model's own flag (model/Globals.h); everything else
// the writers need lives here.

#include "util/Colors.h"

#include <cstdint>

struct TResultsOptions {
    // Decimals of displayed times: 3 until the settings are read, then
    // "SessionResults" "Digits" (4 when absent).
    int32_t ResultsPrecision = 3;
    // Background of the title row.
    TColor TitleColor = clSilver;
    // Laps per bar of the "Outing Laps" column ("SessionResults" "LapFactor").
    // Never below 1: set it with SetOutingLapFactor.
    int32_t OutingLapFactor = 5;
    // Shortest allowed pit-lane time, ticks ("PitStops" "MinimumRequiredTime"); 0 = none.
    int64_t MinimumRequiredTime = 0;
    // How long after a crossing the projection column shows the lap just
    // completed, ticks ("SessionResults" "HoldTime").
    int64_t HoldTime = 0;
    // "Exclude Other Classes": references are class leaders instead of the overall leader.
    bool ExcludeOtherClasses = false;
    // The "Gap2Us" mode; Compare ElapsedTime wins over Laps, and with neither
    // set the Calculate w/Laptimes rule applies.
    bool Gap2UsLaps = false;
    bool Gap2UsCompareElapsedTime = false;
    bool Gap2UsCalculateLaptimes = true;
    // The car now on its qualifying attempt, an index of LiveCompetitors; -1 none.
    int32_t CurrentQualifierIndex = -1;
    // Hybrid bar colours, 0xAARRGGBB.
    uint32_t RegenColor32 = 0xFFF5F5F5;
    uint32_t DeployColor32 = 0xFF0000FF;

    // Menu states passed to single writers.
    bool FullName = false;        // "Full Name"
    bool ShowAsSpeed = false;     // "Show As Speed"
    bool LiveGapOnTrack = false;  // "LiveGapOnTrack"
    bool IncludeTowCar = false;   // "Include Tow Car"
    double DiffThreshold = 1.05;  // "SessionResults" "DiffThreshold"
    // "Lap Time Remaining": 0 Average Lap, 1 Best Lap, 2 Last Lap, 3 P1 Average
    // Lap, 4 P1 Best Lap, 5 P1 Last Lap.
    int32_t LTRMode = 0;
    double LTRThreshold = 0.1;    // "SessionResults" "LTRThreshold"

    // Longest stint before the STINT column marks it, milliseconds (3 hours):
    // "*" beyond it, "/" beyond 95 % of it.
    int64_t StintLimitMs = 10800000;
};

// The options of the main window's results grid.
extern TResultsOptions ResultsOptions;

// A factor below 1 is stored as 1, so the column never divides by zero and
// shows the same bars after every later refresh.
void SetOutingLapFactor(TResultsOptions& options, int32_t factor);
