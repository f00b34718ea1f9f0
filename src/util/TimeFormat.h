#pragma once
// The program's one time formatter and its time-text parsers. Times here are
// double seconds (or 32-bit milliseconds for ParseTimeTextMs); the decimal
// separator is the locale's (NumberText.h).

#include <QString>
#include <QStringView>

#include <cstdint>

// "h:mm:ss.zzz" and its shorter forms. compact drops leading zero fields
// ("1:23.457", "7", "0.500"); compact = false always writes "hh:mm:ss". More than
// 24 hours put the days and "d" in front ("1d01:00:00"); values above 365 days
// show only their remainder. decimals is clamped to 0..18; NaN and infinities
// format as 0.
QString FormatTimeValue(bool compact, int decimals, double seconds);

// The time columns of the windows' tables (Flag Times' times, the telemetry
// table's "TOD"): the compact form, one reading for all of them.
inline QString FormatColumnTime(int decimals, double seconds)
{
    return FormatTimeValue(true, decimals, seconds);
}

// The longest text FormatTimeValue writes ("-365d00:00:00." and 18 decimals),
// with room to spare.
constexpr int kTimeValueMaxChars = 40;

// FormatTimeValue's text written into text, which holds kTimeValueMaxChars;
// returns its length. It takes no heap, for callers that format a time per
// grid cell.
int WriteTimeValue(char16_t* text, bool compact, int decimals, double seconds);

// Colon forms ("h:mm:ss.zzz", "m:ss.z", "s.z", with "'" as a colon) and letter
// forms ("1H30M", "2M5S", "1.5M"). 0 for an empty text, "N/A", any text with
// "<", and anything unreadable; only the colon form takes a "-" as a sign.
// ok, when given, is false when a number in the text could not be read.
double ParseTimeText(QStringView text, bool* ok = nullptr);

// Colon forms to whole milliseconds, with up to three fraction digits (further
// digits are dropped, not rounded). 0 for anything unreadable or beyond the
// 32-bit range; ok as above.
int32_t ParseTimeTextMs(QStringView text, bool* ok = nullptr);

// ParseTimeText, then written as "h:mm:ss", "m:ss" or seconds with three
// decimals ("1:23.456", "5.000"). A negative time keeps a leading "-".
QString NormalizeTimeText(QStringView text);
