#pragma once
// Number reading and writing shared by the time, text and colour helpers.

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>

// The decimal separator of the program's locale. It is taken from the system
// locale once and cached, because the formatters run for every grid cell;
// SetDecimalSeparator fixes it (settings, tests) and RefreshDecimalSeparator
// reads the system locale again.
QChar DecimalSeparator();
void SetDecimalSeparator(QChar separator);
void RefreshDecimalSeparator();

// Nearest integer with halves to the even neighbour ("rounded" throughout the
// program, as opposed to truncated towards zero).
double RoundHalfEven(double value);

// Fixed-point text of a number of seconds, the one rule of every gap and
// difference text: rounded half away from zero (on the number's decimal value,
// so 1.2345 with 3 decimals gives 1.235) to at most `precision` significant
// digits and `decimals` decimals, padded with zeros to `decimals`, with the
// locale's separator. More than `precision` integer digits give exponent form
// ("1.234568E+07").
QString FormatFixedSeconds(double seconds, int precision, int decimals);
// The same text written into out (at least kFixedSecondsMaxChars); gives its
// length. It takes no heap, for callers that write a number per line of a file.
constexpr int kFixedSecondsMaxChars = 48;
int FormatFixedSeconds(char16_t* out, double seconds, int precision, int decimals);
// The same for ticks / 1000 / resolution, worked exactly in integers, written
// into out (at least 48 characters); gives the length.
int FormatFixedTicks(char16_t* out, int64_t ticks, int32_t resolution, int precision, int decimals);

// The decimal digits of value, zero-padded to at least minDigits (at most 24
// characters in all), written into out; gives their count.
int DecimalDigits(char16_t* out, unsigned long long value, int minDigits = 1);

// Strict readers over views: optional leading "+" or "-", then digits only;
// false on anything else or on overflow.
bool TryParseInt32(QStringView text, int32_t& value);
bool TryParseInt64(QStringView text, int64_t& value);

// Decimal number with the given separator: optional sign, digits with an
// optional fraction, optional exponent; surrounding blanks are allowed.
bool TryParseDouble(QStringView text, QChar decimalSeparator, double& value);
// The same with the locale's separator.
bool TryParseDouble(QStringView text, double& value);

// Truncated towards zero; at or above the type's maximum gives the maximum,
// at or below its minimum gives the minimum, and NaN gives 0.
int64_t FloatToInt64(double value);
int32_t FloatToInt32(double value);

// The text before the locale's first decimal separator; the whole text when it
// has none or begins with it.
QString StripDecimals(const QString& text);

// Powers of ten that fit an Int64, for the integer formatters.
inline constexpr int64_t kPowersOfTen[19] = {
    1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL, 100000000LL,
    1000000000LL, 10000000000LL, 100000000000LL, 1000000000000LL, 10000000000000LL,
    100000000000000LL, 1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
    1000000000000000000LL,
};
