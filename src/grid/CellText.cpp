/*
 * Turns numbers, lap times and speeds into text inside a TCellText's fixed buffer, cutting
 * whatever goes past its capacity. appendFixed settles NaN and infinity first, then tries integer
 * arithmetic and leaves to printf what that path refuses. The results helpers below derive the
 * number of decimals from the session and the options, convert ticks to seconds or miles to
 * kilometres, and end in appendFixed or appendTimeValue. A writer adds at the end of the text
 * already there, so the order of calls is the order in the cell.
 */
#include "grid/CellText.h"

#include "grid/ResultsOptions.h"
#include "model/Globals.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kMaxDecimals = 18;

// Bound as a reference to an array of exactly 19 elements, so a table of another size does not
// compile; the indexes below run from 0 to 18.
constexpr const int64_t (&kPow10)[kMaxDecimals + 1] = kPowersOfTen;

void appendDigits(TCellText& out, uint64_t value, int minDigits)
{
    // The largest uint64_t has 20 digits.
    char16_t digits[20];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Keeps the zeros at the front of a fraction: 1.05 with two decimals leaves the remainder 5,
    // which must read "05".
    for (int i = n; i < minDigits; ++i)
        out.append(u'0');
    while (n > 0)
        out.append(digits[--n]);
}

// Copies printf output, the C locale's point becoming the program's separator.
void appendPrintf(TCellText& out, const char* buf, int n)
{
    const char16_t sep = DecimalSeparator().unicode();
    for (int i = 0; i < n; ++i)
        out.append(buf[i] == '.' ? sep : char16_t(static_cast<unsigned char>(buf[i])));
}

// Fixed notation by integer arithmetic for the values a grid shows (below
// 10^15), halves rounded away from zero; false leaves the rest to printf.
bool appendFixedFast(TCellText& out, bool negative, double magnitude, int decimals,
                     int maxSignificant)
{
    if (!(magnitude < 1e15))
        return false;
    int shown = decimals;
    if (magnitude >= 1.0) {
        int intDigits = 1;
        while (intDigits < kMaxDecimals && magnitude >= double(kPow10[intDigits]))
            ++intDigits;
        if (intDigits > maxSignificant)
            return false;
        // 123.456 with 5 decimals and 7 significant digits has 3 integer digits, so 4 decimals are
        // computed and the fifth is a padded zero: 123.45600.
        shown = std::min(decimals, maxSignificant - intDigits);
    } else if (magnitude > 0.0) {
        // Leading zeros after the point do not count as significant digits.
        int zeros = 0;
        while (zeros < kMaxDecimals && magnitude * double(kPow10[zeros + 1]) < 1.0)
            ++zeros;
        shown = std::min(decimals, maxSignificant + zeros);
    }
    if (shown > kMaxDecimals)
        shown = kMaxDecimals;
    const double scaled = std::round(magnitude * double(kPow10[shown]));
    // Below this bound a double holds every integer exactly. Nothing has been appended yet, so the
    // caller can still start over with printf.
    if (!(scaled < 9.0e15))
        return false;
    const uint64_t q = uint64_t(scaled);
    const uint64_t scale = uint64_t(kPow10[shown]);
    // The sign waits for the rounded value: -0.004 with two decimals gives q = 0 and reads "0.00".
    if (negative && q != 0)
        out.append(u'-');
    appendDigits(out, q / scale, 1);
    if (decimals > 0) {
        out.append(DecimalSeparator().unicode());
        if (shown > 0)
            appendDigits(out, q % scale, shown);
        out.appendRepeated(u'0', decimals - shown);
    }
    return true;
}

} // namespace

void TCellText::append(QStringView text)
{
    const int n = std::min(int(text.size()), kCapacity - m_size);
    for (int i = 0; i < n; ++i)
        m_data[m_size + i] = text[i].unicode();
    m_size += n;
}

void TCellText::appendInt(int64_t value)
{
    if (value < 0) {
        append(u'-');
        // Negated as unsigned, because the smallest int64_t has no positive counterpart.
        appendDigits(*this, uint64_t(0) - uint64_t(value), 1);
    } else {
        appendDigits(*this, uint64_t(value), 1);
    }
}

void TCellText::appendRepeated(char16_t c, int64_t n)
{
    for (int64_t i = 0; i < n && m_size < kCapacity; ++i)
        m_data[m_size++] = c;
}

void TCellText::appendFixed(double value, int decimals, int maxSignificant)
{
    // The clamps keep the power table's index in range and bound the length of the printf output
    // further down.
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    maxSignificant = std::clamp(maxSignificant, 1, 18);
    if (std::isnan(value)) {
        append(u"NAN");
        return;
    }
    if (std::isinf(value)) {
        append(value < 0 ? QStringView(u"-INF") : QStringView(u"INF"));
        return;
    }
    const double magnitude = std::fabs(value);
    if (appendFixedFast(*this, value < 0, magnitude, decimals, maxSignificant))
        return;
    int shown = decimals;
    if (magnitude >= 1.0) {
        const int intDigits = int(std::floor(std::log10(magnitude))) + 1;
        if (intDigits > maxSignificant) {
            char buf[48];
            // %E puts one digit before the point, hence the minus one: 12345678 with 7 significant
            // digits becomes 1.234568E+07.
            const int n = std::snprintf(buf, sizeof buf, "%.*E", maxSignificant - 1, value);
            appendPrintf(*this, buf, n);
            return;
        }
        shown = std::min(decimals, maxSignificant - intDigits);
    } else if (magnitude > 0.0) {
        // Leading zeros after the point do not count as significant digits.
        const int zeros = -int(std::floor(std::log10(magnitude))) - 1;
        shown = std::min(decimals, maxSignificant + zeros);
    }
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", shown, value);
    if (n <= 0 || n >= int(sizeof buf))
        return;
    int start = 0;
    if (buf[0] == '-') {
        // A value that rounds to zero is shown without its sign.
        bool allZero = true;
        for (int i = 1; i < n; ++i) {
            if (buf[i] >= '1' && buf[i] <= '9')
                allZero = false;
        }
        if (allZero)
            start = 1;
    }
    appendPrintf(*this, buf + start, n - start);
    if (shown < decimals) {
        // printf writes no point at zero decimals, so it is added before the padding zeros.
        if (shown == 0)
            append(DecimalSeparator().unicode());
        appendRepeated(u'0', decimals - shown);
    }
}

void TCellText::appendTimeValue(bool compact, int decimals, double seconds)
{
    // Written in place when the room is there: this runs for every time cell.
    if (kCapacity - m_size >= kTimeValueMaxChars) {
        m_size += WriteTimeValue(m_data + m_size, compact, decimals, seconds);
        return;
    }
    // WriteTimeValue is given no limit, so near the end of the buffer it writes here and append
    // cuts the text to the room left.
    char16_t text[kTimeValueMaxChars];
    append(QStringView(text, WriteTimeValue(text, compact, decimals, seconds)));
}

int32_t ResolutionOf(const TSessionInfo& session)
{
    return session.TimeResolution > 0 ? session.TimeResolution : 1;
}

void AppendResultsTime(TCellText& out, double ticks, int32_t resolution, int32_t nullTime,
                       const TResultsOptions& options)
{
    if (resolution <= 0)
        resolution = 1;
    const int decimals = std::max(0, std::min(nullTime, options.ResultsPrecision));
    const double seconds = ticks / 1000.0 / double(resolution);
    // With 7 significant digits, 12345.678 s at three decimals reads 12345.680.
    if (ShowMinutes)
        out.appendTimeValue(true, decimals, seconds);
    else
        out.appendFixed(seconds, decimals, 7);
}

void AppendResultsTime(TCellText& out, double ticks, const TSessionInfo& session,
                       const TResultsOptions& options)
{
    AppendResultsTime(out, ticks, session.TimeResolution, session.NullTime, options);
}

QString WidestResultsTimeText(const TSessionInfo& session, const TResultsOptions& options)
{
    TCellText t;
    // The resolution multiplied in here is divided out again by AppendResultsTime, which leaves
    // -600 seconds for any session.
    AppendResultsTime(t, -600.0 * 1000.0 * ResolutionOf(session), session, options);
    return t.view().toString();
}

void AppendSpeed(TCellText& out, double mph, bool metric, const TResultsOptions& options)
{
    const int decimals = std::max(0, std::min(options.ResultsPrecision, 3));
    out.appendFixed(metric ? mph * 1.609344 : mph, decimals);
}

double SpeedOver(double miles, double ticks, int32_t resolution)
{
    if (ticks == 0)
        return 0;
    // 3600000 is the milliseconds in an hour: 2.5 miles in 45000 ticks at resolution 1 is 200 mph.
    return miles * 3600000.0 * double(resolution > 0 ? resolution : 1) / ticks;
}
