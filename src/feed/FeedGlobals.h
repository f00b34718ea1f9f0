#pragma once
// Globals of the feed decoder that the rest of the program reads: the note the
// handlers leave for the processing loop, the session filter, the replay's jump
// state, and the change flags and settings the completed-lap record uses.

#include <QString>

#include <cstdint>

// Set to ">" before every record; handlers write into it and the processing
// loop reads and empties it.
extern QString DecoderNote;
// Session-code filter; "*" in it matches any code containing the rest.
extern QString SessionFilter;
// True while replay fast-forwards through a log file.
extern bool ReplayJumping;
// Section "TimeGear", key "LogTelemetry".
extern bool LogTelemetry;

// A car completed a lap / a car's best or best non-tow lap changed / a best
// section time changed. Set by the handlers, read by the processing loop.
extern bool LapsChanged;
extern bool BestLapsChanged;
extern bool BestSectionsChanged;

// The longest lap on track, ticks ("SessionResults", "MaxTrackTime"); 0 stands
// for the default of 180000 x TimeResolution.
extern int64_t MaxTrackTime;
// Decimals of displayed times ("SessionResults", "Digits", default 4).
extern int32_t ResultsPrecision;
// The team car numbers separated by ","; the first is the team car.
extern QString TeamCarNumbers;
