#pragma once
// Date-time values: double days since 30 December 1899, local time, the whole
// part the date and the fraction the time of day. Before that day the value is
// negative and its fraction still counts forwards from midnight (-1.25 is
// 29 December 1899, 06:00).

#include <QDateTime>

#include <cstdint>

// Days from 30 December 1899 to 1 January 1970.
inline constexpr double kUnixEpochDateTime = 25569.0;

struct DateTimeParts
{
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// seconds / 86400 + 25569.
double UnixTimeToDateTime(int32_t seconds);

// Local time; an invalid QDateTime gives 0.
double DateTimeFromQDateTime(const QDateTime& value);
// A local QDateTime, to the nearest millisecond.
QDateTime DateTimeToQDateTime(double value);

double DateTimeNow();
// Today at midnight (whole days).
double DateTimeToday();

// Splits to the nearest millisecond; NaN and values outside years 1..9999 give
// the parts of 0 (30 December 1899, midnight).
DateTimeParts DecodeDateTime(double value);
// The inverse; false (and value untouched) for a date or time that does not exist.
bool TryEncodeDateTime(const DateTimeParts& parts, double& value);
