/*
 * Turns seconds into clock text and clock text back into seconds or milliseconds. Writing goes
 * through TextWriter into a fixed array, and FormatTimeValue wraps WriteTimeValue to give a
 * QString. Both parsers look for the minus in the raw text before cleaning it, because cleaning
 * removes it. ParseTimeText also reads letter forms such as 1H30M15S and returns a double, while
 * ParseTimeTextMs reads only colon forms and returns an int32_t. NormalizeTimeText joins the two
 * directions, parsing a text and writing it again in one fixed form.
 */
#include "util/TimeFormat.h"

#include "util/NumberText.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int64_t kSecondsPerYear = 31536000; // 365 days
constexpr int kMaxDecimals = 18;

constexpr const int64_t (&kPow10)[kMaxDecimals + 1] = kPowersOfTen;

// Characters written into the caller's fixed array: a formatted time is at
// most a few dozen characters and is built without touching the heap.
struct TextWriter
{
    // The array belongs to the caller and must have room for all that is appended, since append
    // checks no bound. No terminator is written, so size is the only record of the length.
    char16_t* data;
    int size = 0;

    void append(char16_t c) { data[size++] = c; }
    void appendNumber(uint64_t value, int minDigits = 1)
    {
        // Twenty digits hold the largest uint64_t. They are produced last digit first, so the
        // padding zeros go out before the digits are written in reverse: 5 with minDigits 2 is
        // "05".
        char16_t digits[20];
        int n = 0;
        do {
            digits[n++] = char16_t(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int i = n; i < minDigits; ++i)
            append(u'0');
        while (n > 0)
            append(digits[--n]);
    }
    // "h:mm:ss", "m:ss" or "s": the leading fields that are zero are left out.
    void appendCompactClock(uint64_t hour, uint64_t minute, uint64_t second)
    {
        if (hour > 0) {
            appendNumber(hour);
            append(u':');
            appendNumber(minute, 2);
            append(u':');
            appendNumber(second, 2);
        } else if (minute > 0) {
            appendNumber(minute);
            append(u':');
            appendNumber(second, 2);
        } else {
            appendNumber(second);
        }
    }
};

// The text with "-" and blanks removed and apostrophes read as colons;
// upper-cased when asked.
QVarLengthArray<char16_t, 64> cleanTimeText(QStringView text, bool upperCase)
{
    QVarLengthArray<char16_t, 64> out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'-' || u == u' ')
            continue;
        if (u == u'\'')
            out.append(u':');
        else
            out.append(upperCase ? c.toUpper().unicode() : u);
    }
    return out;
}

QStringView viewOf(const QVarLengthArray<char16_t, 64>& buf)
{
    return QStringView(buf.data(), buf.size());
}

// Reads the letter form after the hours; hours are 0 when there was no "H".
double parseMinutesPart(int64_t hours, QStringView rest, bool& ok)
{
    // rest must contain an "M"; the caller checks this. For "1H30M15S" hours is 1 and rest is
    // "30M15S", which gives (60 + 30) * 60 + 15 = 5415.
    const qsizetype mPos = rest.indexOf(u'M');
    const QStringView minutesText = rest.left(mPos).trimmed();
    // Decimal minutes complete the value: "1.5M" is 90 seconds, and text after the "M" is not
    // read.
    if (minutesText.contains(u'.')) {
        double minutes = 0;
        if (!TryParseDouble(minutesText, minutes)) {
            ok = false;
            return 0;
        }
        return (minutes + double(hours) * 60.0) * 60.0;
    }
    int64_t minutes = 0;
    if (!TryParseInt64(minutesText, minutes)) {
        ok = false;
        return 0;
    }
    const double base = (double(hours) * 60.0 + double(minutes)) * 60.0;
    const QStringView after = rest.sliced(mPos + 1);
    const qsizetype sPos = after.indexOf(u'S');
    if (sPos >= 0) {
        double seconds = 0;
        if (!TryParseDouble(after.left(sPos).trimmed(), seconds)) {
            ok = false;
            return 0;
        }
        return seconds + base;
    }
    if (!after.isEmpty()) {
        // Trailing seconds without "S" are taken when they read as a number
        // and quietly ignored when they do not.
        double seconds = 0;
        if (TryParseDouble(after.trimmed(), seconds))
            return seconds + base;
    }
    return base;
}

void setOk(bool* ok, bool value)
{
    if (ok)
        *ok = value;
}

} // namespace

int WriteTimeValue(char16_t* text, bool compact, int decimals, double seconds)
{
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    const bool negative = seconds < 0;
    double value = std::fabs(seconds);
    // NaN and infinity have no integer value to split into fields, so they are written as zero.
    if (!std::isfinite(value))
        value = 0;
    const int64_t scale = kPow10[decimals];

    // Round the scaled value as a whole so that a carry reaches the seconds,
    // minutes and hours (59.6 with no decimals is 1:00).
    int64_t whole = 0;
    int64_t fraction = 0;
    const double scaled = value * double(scale);
    // The bound lies just under the int64_t limit of about 9.22e18, which keeps the cast defined.
    // 59.996 with two decimals scales to 5999.6, rounds to 6000 and splits into 60 seconds and
    // fraction 0.
    if (scaled < 9.2e18) {
        const int64_t n = int64_t(RoundHalfEven(scaled));
        whole = n / scale;
        fraction = n % scale;
    } else {
        // Too large to scale: only the remainder within a year is shown
        // anyway, so round whole seconds and fraction apart.
        double w = std::floor(value);
        double f = RoundHalfEven((value - w) * double(scale));
        // Rounding can lift the fraction to a full second, which its digits cannot show, so it is
        // carried into the seconds.
        if (f >= double(scale)) {
            f = 0;
            w += 1;
        }
        // The remainder is taken before the cast because w itself can exceed int64_t.
        whole = w > double(kSecondsPerYear) ? int64_t(std::fmod(w, double(kSecondsPerYear)))
                                             : int64_t(w);
        fraction = int64_t(f);
    }
    // Exactly one year is kept, so 31536000 shows as 365 days and not as zero. Either way the
    // value fits the int32_t below.
    if (whole > kSecondsPerYear)
        whole %= kSecondsPerYear;

    const int32_t s = int32_t(whole);
    const int32_t second = s % 60;
    const int32_t minute = (s / 60) % 60;
    int32_t hour = s / 3600;

    TextWriter out {text};
    if (negative)
        out.append(u'-');
    bool dayPrefix = false;
    // Hour 24 stays in the clock: 86400 seconds is "24:00:00", while 90000 is "1d01:00:00", in the
    // compact form too.
    if (hour > 24) {
        out.appendNumber(uint64_t(hour / 24));
        out.append(u'd');
        hour %= 24;
        dayPrefix = true;
    }
    if (!compact || dayPrefix) {
        out.appendNumber(uint64_t(hour), 2);
        out.append(u':');
        out.appendNumber(uint64_t(minute), 2);
        out.append(u':');
        out.appendNumber(uint64_t(second), 2);
    } else {
        out.appendCompactClock(uint64_t(hour), uint64_t(minute), uint64_t(second));
    }
    if (decimals > 0) {
        out.append(DecimalSeparator().unicode());
        // Padding keeps the zeros in front: a fraction of 5 with three decimals must read 005.
        out.appendNumber(uint64_t(fraction), decimals);
    }
    return out.size;
}

QString FormatTimeValue(bool compact, int decimals, double seconds)
{
    char16_t text[kTimeValueMaxChars];
    const int n = WriteTimeValue(text, compact, decimals, seconds);
    return QString(reinterpret_cast<const QChar*>(text), n);
}

double ParseTimeText(QStringView text, bool* ok)
{
    setOk(ok, true);
    // These count as no time, not as an error: the result is 0 and ok stays true. A lone "-" ends
    // the same way once it is cleaned.
    if (text.isEmpty() || text == u"N/A" || text.contains(u'<'))
        return 0;
    const bool negative = text.contains(u'-');
    const auto buf = cleanTimeText(text, true);
    const QStringView t = viewOf(buf);
    if (t.isEmpty() || t == u".")
        return 0;

    bool good = true;
    double result = 0;
    const qsizetype hPos = t.indexOf(u'H');
    if (hPos >= 0) {
        const QStringView hoursText = t.left(hPos).trimmed();
        const QStringView rest = t.sliced(hPos + 1);
        // Decimal hours are the complete value: "1.5H" is 5400 seconds, and text after the "H" is
        // not read.
        if (hoursText.contains(u'.')) {
            double hours = 0;
            good = TryParseDouble(hoursText, hours);
            result = good ? hours * 3600.0 : 0;
        } else {
            int64_t hours = 0;
            good = TryParseInt64(hoursText, hours);
            if (!good)
                result = 0;
            else if (!rest.contains(u'M'))
                result = double(hours) * 3600.0;
            else
                result = parseMinutesPart(hours, rest, good);
        }
    } else if (t.contains(u'M')) {
        result = parseMinutesPart(0, t, good);
    } else {
        // Colon form: [[hours:]minutes:]seconds; the only form with a sign.
        QStringView parts[3];
        int count = 0;
        qsizetype start = 0;
        // start becomes -1 once the last part is taken. "1:02:03" fills three parts and totals
        // 3723; "1:2:3:4" uses up the three slots with text left over, so start stays positive and
        // the text is refused.
        while (count < 3) {
            const qsizetype colon = t.indexOf(u':', start);
            if (colon < 0) {
                parts[count++] = t.sliced(start);
                start = -1;
                break;
            }
            parts[count++] = t.sliced(start, colon - start);
            start = colon + 1;
        }
        if (start >= 0) {
            good = false; // three or more colons
        } else {
            int64_t hours = 0;
            int64_t minutes = 0;
            double secs = 0;
            // The last part is the seconds, so a single part is seconds alone. Minutes are not
            // limited to 59: "90:00" is 5400.
            if (count == 3)
                good = TryParseInt64(parts[0], hours) && TryParseInt64(parts[1], minutes);
            else if (count == 2)
                good = TryParseInt64(parts[0], minutes);
            good = good && TryParseDouble(parts[count - 1].trimmed(), secs);
            if (good) {
                result = (double(hours) * 60.0 + double(minutes)) * 60.0 + secs;
                if (negative)
                    result = -result;
            }
        }
    }
    // A failure also returns 0, so only ok tells it from a real zero.
    if (!good || !std::isfinite(result)) {
        setOk(ok, false);
        return 0;
    }
    return result;
}

int32_t ParseTimeTextMs(QStringView text, bool* ok)
{
    setOk(ok, true);
    const bool negative = text.contains(u'-');
    const auto buf = cleanTimeText(text, false);
    const QStringView t = viewOf(buf);
    if (t.isEmpty() || t == u".")
        return 0;

    auto fail = [ok]() {
        setOk(ok, false);
        return int32_t(0);
    };

    int64_t hours = 0;
    int64_t minutes = 0;
    QStringView rest = t;
    qsizetype colon = rest.indexOf(u':');
    if (colon >= 0) {
        const QStringView first = rest.left(colon);
        rest = rest.sliced(colon + 1);
        colon = rest.indexOf(u':');
        if (colon >= 0) {
            if (!TryParseInt64(first, hours) || !TryParseInt64(rest.left(colon), minutes))
                return fail();
            rest = rest.sliced(colon + 1);
        } else if (!TryParseInt64(first, minutes)) {
            return fail();
        }
    }

    const QChar separator = DecimalSeparator();
    const qsizetype sepPos = rest.indexOf(separator);
    const QStringView wholeText = sepPos >= 0 ? rest.left(sepPos) : rest;
    const QStringView fracText = sepPos >= 0 ? rest.sliced(sepPos + 1).left(3) : QStringView();
    // Missing digits count as zeros and digits past the third are cut, not rounded: a fraction of
    // "5" is 500 ms and "2399" is 239 ms.
    char16_t msDigits[3] = {u'0', u'0', u'0'};
    for (qsizetype i = 0; i < fracText.size(); ++i)
        msDigits[i] = fracText[i].unicode();

    int64_t secs = 0;
    int32_t ms = 0;
    if (!TryParseInt64(wholeText, secs) || !TryParseInt32(QStringView(msDigits, 3), ms))
        return fail();
    // Each part is far below 2^63 / 3600000 or the check below catches it.
    constexpr int64_t kLimit = int64_t(1) << 40;
    // 2^40 hours are about 3.96e18 milliseconds, so even with minutes and seconds at their limits
    // the total stays inside int64_t.
    if (hours > kLimit || minutes > kLimit || secs > kLimit || hours < -kLimit || minutes < -kLimit
        || secs < -kLimit)
        return fail();
    int64_t total = ((hours * 60 + minutes) * 60 + secs) * 1000 + ms;
    if (negative)
        total = -total;
    // Checked in 64 bits after the sign is applied; the longest positive time that fits is
    // 596:31:23.647.
    if (total > std::numeric_limits<int32_t>::max() || total < std::numeric_limits<int32_t>::min())
        return fail();
    return int32_t(total);
}

QString NormalizeTimeText(QStringView text)
{
    // No ok is passed, so text that cannot be read is written as a zero time.
    const double t = ParseTimeText(text);
    // Rounding to whole milliseconds before splitting lets a carry reach the higher fields:
    // 59.9996 becomes 60000 and is written as one minute. The sign is left out here and added from
    // t.
    const double rounded = RoundHalfEven(std::fabs(t) * 1000.0);
    const int64_t m = rounded < 9.2e18 ? int64_t(rounded) : 0;
    const int64_t s = m / 1000;
    const int64_t ms = m % 1000;
    const int64_t second = s % 60;
    const int64_t minute = (s / 60) % 60;
    const int64_t hour = s / 3600;

    char16_t chars[kTimeValueMaxChars];
    TextWriter out {chars};
    if (t < 0)
        out.append(u'-');
    // Hours run on without a day prefix, unlike in WriteTimeValue: "75:30" becomes 1:15:30 and 25
    // hours stay 25:00:00, each followed by three decimals.
    out.appendCompactClock(uint64_t(hour), uint64_t(minute), uint64_t(second));
    out.append(DecimalSeparator().unicode());
    out.appendNumber(uint64_t(ms), 3);
    return QString(reinterpret_cast<const QChar*>(chars), out.size);
}
