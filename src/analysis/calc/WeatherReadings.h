#pragma once
// The session's weather readings as the graph's weather lines draw them: every
// reading of the weather table from the session's start on, in time order,
// with the five channels in one query.

#include <QString>

#include <optional>
#include <vector>

namespace graph {

struct TWeatherReading {
    double TOD = 0; // date-time of the reading, days
    double AmbientTemp = 0;
    double TrackTemp = 0;
    double Pressure = 0;
    double WindSpeed = 0;
    double Humidity = 0; // a fraction, as stored
};

// Nothing when there is no weather table; the readings whose TOD is at or
// after `from` (a date-time; readings kept as a time of day alone, below 1,
// are always taken), ordered by TOD. Reads through a read-only connection to
// the weather file, or the program's own connection for a table in memory.
std::optional<std::vector<TWeatherReading>> ReadWeatherReadings(double from);

// The X of a reading on a time-of-day axis: its time of day, in days.
double TimeOfDayOf(double dateTime);

} // namespace graph
