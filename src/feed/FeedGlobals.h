#pragma once
// Globals of the feed decoder that the rest of the program reads: the session
// filter, the replay's jump state, and the settings the completed-lap record uses.

#include <QString>

#include <cstdint>

// Session-code filter; "*" in it matches any code containing the rest.
extern QString SessionFilter;
// True while replay fast-forwards through a log file.
extern bool ReplayJumping;
// Section "TimeGear", key "LogTelemetry".
extern bool LogTelemetry;

// The longest lap on track, ticks ("SessionResults", "MaxTrackTime"); 0 stands
// for the default of 180000 x TimeResolution.
extern int64_t MaxTrackTime;
// Decimals of displayed times ("SessionResults", "Digits", default 4).
extern int32_t ResultsPrecision;
// The team car numbers separated by ","; the first is the team car.
extern QString TeamCarNumbers;
