#pragma once
// The session's weather readings as the graph's weather lines draw them: every
// reading of the weather table from the session's start on, in time order,
// with the five channels in one query.

#include <QString>

#include <cstdint>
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

// The times a chart's own lines cover on a time-of-day axis: the weather
// lines keep within them. The table keeps the readings of every session of
// the run, and a chart of one session draws only those of its own laps.
struct TChartTimeSpan {
    bool Limited = false; // false: every reading is drawn (a chart of the weather alone)
    double First = 0;     // the earliest and latest X of the chart's points (days)
    double Last = -1;
    int32_t SessionDate = 0; // the day the X count from (days since 30 December 1899); 0 unknown
};
// The span of the X of `xs` (nothing: a span no reading lies in).
TChartTimeSpan ChartTimeSpan(const std::vector<double>& xs, int32_t sessionDate);
// Whether a reading lies within the span: by its date-time when it and the
// session have a date (a reading of another day at the same time of day is
// no reading of the chart's), else by its time of day.
bool InChartTimeSpan(const TWeatherReading& reading, const TChartTimeSpan& span);

} // namespace graph
