#pragma once

// The daily weather log: a CSV text file in the log folder, "WeatherLog_"
// with the date it was opened, that gets one line per weather reading.

#include "model/Globals.h"

// Appends one line with the weather of LiveSessionInfo and the track
// temperatures of LiveTrackData's timing lines; session supplies only Metric.
// The first call of the run opens the file (WeatherLogFile, appending when it
// exists) and writes its banner line; with writeHeader a column header line
// goes before the data. A field that holds a comma (the decimal separator of
// some locales) is quoted, so every line keeps its columns. False when the
// file could not be opened or the line was not written.
bool WriteWeatherLog(const TSessionInfo& session, bool writeHeader);
