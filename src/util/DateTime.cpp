#include "util/DateTime.h"

#include "util/NumberText.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kMsPerDay = 86400000;
// 1 January of year 1 and 31 December 9999, as date-time days.
constexpr double kMinDays = -693593.0;
constexpr double kMaxDays = 2958465.0;

QDate baseDate()
{
    return QDate(1899, 12, 30);
}

// Whole days and milliseconds of the day, with the time's carry into the next
// day applied.
bool splitDateTime(double value, int64_t& days, int64_t& ms)
{
    if (!std::isfinite(value) || value < kMinDays - 1 || value > kMaxDays + 1)
        return false;
    const double whole = std::trunc(value);
    ms = int64_t(RoundHalfEven(std::fabs(value - whole) * double(kMsPerDay)));
    days = int64_t(whole);
    if (ms >= kMsPerDay) {
        // The time counts forwards from midnight also for negative values,
        // so a rounded-up time always moves to the next day.
        ms -= kMsPerDay;
        days += 1;
    }
    return true;
}

double combine(int64_t days, int64_t ms)
{
    const double time = double(ms) / double(kMsPerDay);
    return days < 0 ? double(days) - time : double(days) + time;
}

} // namespace

double UnixTimeToDateTime(int32_t seconds)
{
    return double(seconds) / 86400.0 + kUnixEpochDateTime;
}

double DateTimeFromQDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return 0;
    const QDateTime local = value.toLocalTime();
    return combine(baseDate().daysTo(local.date()), local.time().msecsSinceStartOfDay());
}

QDateTime DateTimeToQDateTime(double value)
{
    int64_t days = 0;
    int64_t ms = 0;
    if (!splitDateTime(value, days, ms))
        return QDateTime(baseDate(), QTime(0, 0));
    return QDateTime(baseDate().addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

double DateTimeNow()
{
    // The local offset is looked up once a second: the lookup re-reads the
    // zone settings each time, and the feed asks for the time several times
    // per record. Offsets change only on whole seconds, so the value is the same.
    thread_local int64_t cachedSecond = std::numeric_limits<int64_t>::min();
    thread_local int64_t offsetMs = 0;
    const int64_t utcMs = QDateTime::currentMSecsSinceEpoch();
    const int64_t second = utcMs >= 0 ? utcMs / 1000 : -((-utcMs + 999) / 1000);
    if (second != cachedSecond) {
        offsetMs = int64_t(QDateTime::fromMSecsSinceEpoch(second * 1000).offsetFromUtc()) * 1000;
        cachedSecond = second;
    }
    const int64_t localMs = utcMs + offsetMs;
    int64_t days = localMs / kMsPerDay;
    int64_t ms = localMs % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    return combine(days + int64_t(kUnixEpochDateTime), ms);
}

double DateTimeToday()
{
    return double(baseDate().daysTo(QDate::currentDate()));
}

DateTimeParts DecodeDateTime(double value)
{
    DateTimeParts parts;
    int64_t days = 0;
    int64_t ms = 0;
    if (!splitDateTime(value, days, ms))
        return parts;
    const QDate date = baseDate().addDays(days);
    if (!date.isValid())
        return parts;
    parts.year = date.year();
    parts.month = date.month();
    parts.day = date.day();
    parts.hour = int(ms / 3600000);
    parts.minute = int(ms / 60000 % 60);
    parts.second = int(ms / 1000 % 60);
    parts.millisecond = int(ms % 1000);
    return parts;
}

bool TryEncodeDateTime(const DateTimeParts& parts, double& value)
{
    const QDate date(parts.year, parts.month, parts.day);
    if (!date.isValid() || parts.year < 1 || parts.year > 9999)
        return false;
    if (parts.hour < 0 || parts.hour > 23 || parts.minute < 0 || parts.minute > 59 || parts.second < 0
        || parts.second > 59 || parts.millisecond < 0 || parts.millisecond > 999)
        return false;
    const int64_t ms = ((int64_t(parts.hour) * 60 + parts.minute) * 60 + parts.second) * 1000
                       + parts.millisecond;
    value = combine(baseDate().daysTo(date), ms);
    return true;
}
