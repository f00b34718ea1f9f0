/*
 * Reads integers and doubles from UTF-16 text and writes numbers of seconds as fixed-point text,
 * sharing one cached separator character. The readers change the caller's variable only on
 * success. Both fixed-point writers first work out how many decimals the precision leaves, then
 * round to a whole number scaled by that power of ten and pass it to one routine that adds sign,
 * separator and padding. Values with too many integer digits take the exponent form instead. A
 * change of the separator shows in the next call that uses the cached one.
 */
#include "util/NumberText.h"

#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <limits>

namespace {

// 0 means "not read yet"; no locale uses U+0000 as its separator.
std::atomic<char16_t> g_decimalSeparator{0};

// Takes the first UTF-16 unit of the locale's decimal point, with "." standing in if the locale
// gives an empty string.
char16_t systemDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? u'.' : point.at(0).unicode();
}

// Control characters such as tab and line feed count as blank along with the space; U+00A0 does
// not.
bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}

// Shared by the 32-bit and 64-bit readers. Blanks are refused, and so is a sign with no digit
// after it.
template <typename Int>
bool parseInteger(QStringView text, Int& value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == n)
        return false;
    // Accumulate as a negative number so that the type's minimum fits.
    Int acc = 0;
    constexpr Int minValue = std::numeric_limits<Int>::min();
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const Int digit = Int(c - u'0');
        // Tests before multiplying, since signed overflow is undefined. For 32 bits and acc =
        // -214748364, digit 8 gives the limit -214748364 and passes, ending at -2147483648; digit
        // 9 gives -214748363 and is refused.
        if (acc < (minValue + digit) / 10)
            return false;
        acc = acc * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so "2147483648" fails as an Int32 while
        // "-2147483648" is read.
        if (acc == minValue)
            return false;
        acc = -acc;
    }
    value = acc;
    return true;
}

} // namespace

QChar DecimalSeparator()
{
    // Relaxed order is enough because the character stands alone and no other data is published
    // with it.
    char16_t sep = g_decimalSeparator.load(std::memory_order_relaxed);
    if (sep == 0) {
        sep = systemDecimalSeparator();
        g_decimalSeparator.store(sep, std::memory_order_relaxed);
    }
    return QChar(sep);
}

void SetDecimalSeparator(QChar separator)
{
    // A null separator selects the system's, which also keeps 0 free to mean "not read yet".
    g_decimalSeparator.store(separator.isNull() ? systemDecimalSeparator() : separator.unicode(),
                             std::memory_order_relaxed);
}

void RefreshDecimalSeparator()
{
    g_decimalSeparator.store(systemDecimalSeparator(), std::memory_order_relaxed);
}

// Works from the floor, so negative halves follow the same rule: -2.5 has floor -3 and diff 0.5,
// and the odd -3 moves up to -2. NaN and the infinities fail both comparisons and come back
// unchanged from the last line.
double RoundHalfEven(double value)
{
    const double whole = std::floor(value);
    const double diff = value - whole;
    if (diff > 0.5)
        return whole + 1.0;
    if (diff < 0.5)
        return whole;
    return std::fmod(whole, 2.0) == 0.0 ? whole : whole + 1.0;
}

bool TryParseInt32(QStringView text, int32_t& value)
{
    return parseInteger(text, value);
}

bool TryParseInt64(QStringView text, int64_t& value)
{
    return parseInteger(text, value);
}

// Checks the syntax itself while copying, then leaves the conversion to from_chars. A "." is
// refused when another separator is given, and so are group separators, "inf" and "nan".
bool TryParseDouble(QStringView text, QChar decimalSeparator, double& value)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    if (begin == end)
        return false;

    // Copy into plain ASCII with "." as the point so that from_chars, which
    // ignores the C locale, can do the correctly rounded conversion.
    QVarLengthArray<char, 64> buf;
    bool negative = false;
    qsizetype i = begin;
    // The sign is kept out of the buffer because from_chars does not accept a leading "+"; it is
    // applied to the result at the end.
    if (text[i] == u'+' || text[i] == u'-') {
        negative = text[i] == u'-';
        ++i;
    }
    int mantissaDigits = 0;
    bool seenPoint = false;
    bool seenExponent = false;
    int exponentDigits = 0;
    for (; i < end; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            buf.append(char(u));
            if (seenExponent)
                ++exponentDigits;
            else
                ++mantissaDigits;
        } else if (!seenPoint && !seenExponent && c == decimalSeparator) {
            seenPoint = true;
            buf.append('.');
        } else if (!seenExponent && (u == u'e' || u == u'E') && mantissaDigits > 0) {
            seenExponent = true;
            buf.append('e');
            // The exponent's sign is taken together with its "e", so a sign anywhere else after
            // the first character is refused.
            if (i + 1 < end && (text[i + 1] == u'+' || text[i + 1] == u'-')) {
                ++i;
                buf.append(char(text[i].unicode()));
            }
        } else {
            return false;
        }
    }
    // Refuses a lone separator and an unfinished exponent such as "1e+"; "5." and ".5" both have a
    // mantissa digit and pass.
    if (mantissaDigits == 0 || (seenExponent && exponentDigits == 0))
        return false;
    double parsed = 0.0;
    const auto result = std::from_chars(buf.data(), buf.data() + buf.size(), parsed);
    if (result.ptr != buf.data() + buf.size())
        return false;
    if (result.ec == std::errc::result_out_of_range) {
        // Underflow reads as 0; overflow is no number. from_chars leaves the
        // value untouched here, so tell them apart from the text.
        const char* e = std::find(buf.data(), buf.data() + buf.size(), 'e');
        const bool negativeExponent = e != buf.data() + buf.size() && e + 1 < buf.data() + buf.size() && e[1] == '-';
        bool zeroWhole = true;
        for (const char* c = buf.data(); c != e && *c != '.'; ++c)
            zeroWhole = zeroWhole && *c == '0';
        // "1e-400" and a long "0.000...1" without exponent read as 0, while "1e400" has neither a
        // negative exponent nor a zero whole part and fails.
        if (!negativeExponent && !(zeroWhole && e == buf.data() + buf.size()))
            return false;
        parsed = 0.0;
    } else if (result.ec != std::errc()) {
        return false;
    }
    value = negative ? -parsed : parsed;
    return true;
}

bool TryParseDouble(QStringView text, double& value)
{
    return TryParseDouble(text, DecimalSeparator(), value);
}

int64_t FloatToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is the first double at or above the maximum.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int32_t FloatToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    // The limits are tested before the cast, because casting a double outside the integer's range
    // is undefined.
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

QString StripDecimals(const QString& text)
{
    const qsizetype pos = text.indexOf(DecimalSeparator());
    if (pos <= 0)
        return text;
    return text.left(pos);
}

// Digits come out lowest first, so they are gathered in tmp and copied reversed. The do loop makes
// 0 give one digit; out is not terminated.
int DecimalDigits(char16_t* out, unsigned long long value, int minDigits)
{
    char16_t tmp[24];
    int n = 0;
    do {
        tmp[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 24);
    while (n < minDigits && n < 24)
        tmp[n++] = u'0';
    for (int i = 0; i < n; ++i)
        out[i] = tmp[n - 1 - i];
    return n;
}

namespace {

constexpr int kFixedTextCapacity = kFixedSecondsMaxChars;

// Appends to the caller's buffer and drops characters past the capacity, so length stays within
// it. The text gets no terminator.
struct FixedOut {
    char16_t* chars;
    int length = 0;
    void put(char16_t c)
    {
        if (length < kFixedTextCapacity)
            chars[length++] = c;
    }
    void putDigits(unsigned long long value, int minDigits)
    {
        char16_t digits[24];
        const int n = DecimalDigits(digits, value, minDigits);
        for (int i = 0; i < n; ++i)
            put(digits[i]);
    }
};

unsigned long long tenTo(int n)
{
    unsigned long long p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Gives 0 for 0, so a value below 1 spends none of its precision on the "0" before the separator.
int integerDigits(unsigned long long whole)
{
    int n = 0;
    for (; whole > 0; whole /= 10)
        ++n;
    return n;
}

void putExponentForm(FixedOut& out, double value, int precision)
{
    char buf[48];
    // The E format writes one digit before the point, hence precision - 1 after it. Infinities and
    // NaN also come through here as snprintf's words for them.
    const int n = std::snprintf(buf, sizeof buf, "%.*E", std::clamp(precision - 1, 0, 16), value);
    const QChar sep = DecimalSeparator();
    for (int i = 0; i < n && i < int(sizeof buf); ++i)
        out.put(buf[i] == '.' ? sep.unicode() : char16_t(buf[i]));
}

// q / 10^shown, already rounded, padded to `decimals`.
void putFixed(FixedOut& out, bool negative, unsigned long long q, int shown, int decimals)
{
    const unsigned long long scale = tenTo(shown);
    // A value that rounded to zero loses its sign, so -0.0001 with 3 decimals reads "0.000".
    if (negative && q != 0)
        out.put(u'-');
    // With q = 1005 and shown = 3 this writes "1", then "005"; the minimum width keeps the inner
    // zeros.
    out.putDigits(q / scale, 1);
    if (decimals > 0) {
        out.put(DecimalSeparator().unicode());
        if (shown > 0)
            out.putDigits(q % scale, shown);
        for (int i = shown; i < decimals; ++i)
            out.put(u'0');
    }
}

} // namespace

int FormatFixedTicks(char16_t* chars, int64_t ticks, int32_t resolution, int precision, int decimals)
{
    FixedOut out {chars};
    decimals = std::clamp(decimals, 0, 9);
    precision = std::clamp(precision, 1, 15);
    const bool negative = ticks < 0;
    // Adding 1 before negating keeps the minimum int64_t from overflowing; the 1 is put back in
    // unsigned arithmetic.
    const unsigned long long magnitude =
        negative ? (unsigned long long)(-(ticks + 1)) + 1 : (unsigned long long)ticks;
    const unsigned long long den = 1000ULL * (unsigned long long)std::clamp(resolution, 1, 1000000);
    const int intDigits = integerDigits(magnitude / den);
    if (intDigits > precision || intDigits > 9) {
        putExponentForm(out, double(ticks) / double(den), precision);
        return out.length;
    }
    // Integer digits use up the precision first: 123456.5 with precision 7 and 3 decimals leaves
    // one real decimal and is padded to "123456.500".
    const int shown = std::min(decimals, precision - intDigits);
    // Half away from zero: magnitude / den scaled, plus a half, truncated.
    using Wide = unsigned __int128;
    // Doubling both sides keeps the half whole. 1234500 ticks at resolution 1000 have den 1000000;
    // with 3 decimals, scaled is 2470000000, and divided by 2000000 it gives 1235, or "1.235". The
    // product can exceed 64 bits, hence the wide type.
    const Wide scaled = Wide(magnitude) * tenTo(shown) * 2 + den;
    putFixed(out, negative, (unsigned long long)(scaled / (Wide(den) * 2)), shown, decimals);
    return out.length;
}

int FormatFixedSeconds(char16_t* chars, double seconds, int precision, int decimals)
{
    FixedOut out {chars};
    decimals = std::clamp(decimals, 0, 9);
    precision = std::clamp(precision, 1, 15);
    if (!std::isfinite(seconds)) {
        putExponentForm(out, seconds, precision);
        return out.length;
    }
    // The shortest decimal text that reads back as this number: its digits are
    // the value that is rounded, not the binary neighbour below or above it.
    char buf[40];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, std::fabs(seconds), std::chars_format::scientific);
    const std::string_view text(buf, size_t(r.ptr - buf));
    const size_t e = text.find('e');
    int exponent = 0;
    // from_chars refuses a leading "+", so the one to_chars writes in "1.2345e+00" is stepped
    // over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    const int intDigits = std::fabs(seconds) >= 1.0 ? exponent + 1 : 0;
    if (intDigits > precision || intDigits > 9) {
        putExponentForm(out, seconds, precision);
        return out.length;
    }
    const int shown = std::min(decimals, precision - intDigits);
    // The digits down to one below the last shown decimal: value = digits / 10^(shown + 1).
    unsigned long long digits = 0;
    int position = exponent; // decimal position of the next digit (0 = units)
    for (size_t i = 0; i < e; ++i) {
        if (text[i] == '.')
            continue;
        // For 1.2345 with shown = 3 this gathers 12345, and (12345 + 5) / 10 is 1235. A tiny value
        // such as 1e-20 stops at its first digit and leaves 0.
        if (position < -(shown + 1))
            break;
        digits = digits * 10 + unsigned(text[i] - '0');
        --position;
    }
    // Digits that were not written down to that place are zeros.
    for (; position >= -(shown + 1); --position)
        digits *= 10;
    // Only the first dropped digit decides: at 5 or more the value goes up.
    putFixed(out, seconds < 0, (digits + 5) / 10, shown, decimals);
    return out.length;
}

// Formats on the stack, then builds the string from the counted length, as the buffer has no
// terminator.
QString FormatFixedSeconds(double seconds, int precision, int decimals)
{
    char16_t chars[kFixedTextCapacity];
    const int n = FormatFixedSeconds(chars, seconds, precision, decimals);
    return QString(reinterpret_cast<const QChar*>(chars), n);
}
