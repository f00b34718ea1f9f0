#include "util/NumberText.h"

#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// 0 means "not read yet"; no locale uses U+0000 as its separator.
std::atomic<char16_t> g_decimalSeparator{0};

char16_t systemDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? u'.' : point.at(0).unicode();
}

bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}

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
        if (acc < (minValue + digit) / 10)
            return false;
        acc = acc * 10 - digit;
    }
    if (!negative) {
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
    char16_t sep = g_decimalSeparator.load(std::memory_order_relaxed);
    if (sep == 0) {
        sep = systemDecimalSeparator();
        g_decimalSeparator.store(sep, std::memory_order_relaxed);
    }
    return QChar(sep);
}

void SetDecimalSeparator(QChar separator)
{
    g_decimalSeparator.store(separator.isNull() ? systemDecimalSeparator() : separator.unicode(),
                             std::memory_order_relaxed);
}

void RefreshDecimalSeparator()
{
    g_decimalSeparator.store(systemDecimalSeparator(), std::memory_order_relaxed);
}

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
            if (i + 1 < end && (text[i + 1] == u'+' || text[i + 1] == u'-')) {
                ++i;
                buf.append(char(text[i].unicode()));
            }
        } else {
            return false;
        }
    }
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
