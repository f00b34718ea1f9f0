#pragma once
// The Kestra system's time units: instants and durations in 100-nanosecond
// units, instants counted from 1 January 1970 (UTC). Every decoder converts
// through these, so the session's ticks (milliseconds x TimeResolution) and
// date-times agree whichever object they came from.

#include <QString>
#include <QStringView>

#include <cstdint>

inline constexpr int64_t kKestraUnitsPerSecond = 10000000;
inline constexpr int64_t kKestraUnitsPerDay = kKestraUnitsPerSecond * 86400;

// A time resolution of 0 (not set yet) counts as 1, as elsewhere in the program.
inline int32_t KestraResolution(int32_t timeResolution)
{
    return timeResolution > 0 ? timeResolution : 1;
}

// Days since 30 December 1899: units / 10,000,000 / 86,400 + 25,569.
double KestraUnitsToDateTime(double units);
// Seconds as a floating-point value: units / 10,000,000.
double KestraUnitsToSeconds(double units);
// The session's ticks, units x TimeResolution / 10,000, cut toward zero and
// computed without overflow for any instant.
int64_t KestraUnitsToTicks(int64_t units, int32_t timeResolution);
// The time of day of an instant in ticks (UTC; 0 .. one day of ticks - 1),
// also for instants before 1970.
int64_t KestraTimeOfDayTicks(int64_t units, int32_t timeResolution);
// The whole days of an instant's date-time (days since 30 December 1899).
int32_t KestraUnitsToDays(int64_t units);

// Durations the Results and Lap objects give in microseconds, as session
// ticks (us x TimeResolution / 1000), worked in integers: cut toward zero, or
// rounded to the nearest tick with halves to the even one.
int64_t KestraMicrosToTicks(int64_t micros, int32_t timeResolution);
int64_t KestraMicrosToTicksRounded(int64_t micros, int32_t timeResolution);
// The time of day of an instant the section times give in microseconds
// (since 1970, or since midnight) in ticks, cut toward zero.
int64_t KestraMicrosTimeOfDayTicks(int64_t micros, int32_t timeResolution);
// A time text of the bridge ("1:02:03.4567") as ticks, cut toward zero; a
// text that names a tick exactly gives that tick despite the binary fraction.
int64_t KestraTextToTicks(QStringView text, int32_t timeResolution);

// The one time text of gaps and differences: seconds in fixed point with
// `decimals` decimals (12 significant digits, the locale's separator), from
// ticks or from microseconds.
QString KestraTicksText(int64_t ticks, int32_t timeResolution, int decimals);
QString KestraMicrosText(int64_t micros, int decimals);
