#include "bridge/KestraTime.h"

#include "util/DateTime.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <algorithm>
#include <cmath>

double KestraUnitsToDateTime(double units)
{
    return units / double(kKestraUnitsPerSecond) / 86400.0 + kUnixEpochDateTime;
}

double KestraUnitsToSeconds(double units)
{
    return units / double(kKestraUnitsPerSecond);
}

int64_t KestraUnitsToTicks(int64_t units, int32_t timeResolution)
{
    const int64_t tr = KestraResolution(timeResolution);
    // Whole milliseconds and the rest apart, so units x TR never overflows.
    const int64_t ms = units / 10000;
    const int64_t rest = units % 10000;
    return ms * tr + rest * tr / 10000;
}

int64_t KestraTimeOfDayTicks(int64_t units, int32_t timeResolution)
{
    int64_t ofDay = units % kKestraUnitsPerDay;
    if (ofDay < 0)
        ofDay += kKestraUnitsPerDay;
    return KestraUnitsToTicks(ofDay, timeResolution);
}

int32_t KestraUnitsToDays(int64_t units)
{
    // Floor division, so an instant before 1970 falls on its own day.
    int64_t days = units / kKestraUnitsPerDay;
    if (units % kKestraUnitsPerDay < 0)
        --days;
    return int32_t(days + int64_t(kUnixEpochDateTime));
}

namespace {

// micros x tr = q x 1000 + r, with 0 <= |r| < 1000 and r of q's sign.
void SplitMicros(int64_t micros, int32_t timeResolution, int64_t& q, int64_t& r)
{
    const int64_t tr = KestraResolution(timeResolution);
    q = (micros / 1000) * tr + (micros % 1000) * tr / 1000;
    r = (micros % 1000) * tr % 1000;
}

} // namespace

int64_t KestraMicrosToTicks(int64_t micros, int32_t timeResolution)
{
    int64_t q = 0, r = 0;
    SplitMicros(micros, timeResolution, q, r);
    return q;
}

int64_t KestraMicrosToTicksRounded(int64_t micros, int32_t timeResolution)
{
    int64_t q = 0, r = 0;
    SplitMicros(micros, timeResolution, q, r);
    const int64_t half = r < 0 ? -r : r;
    const int64_t away = r < 0 ? -1 : 1;
    if (half > 500 || (half == 500 && (q % 2) != 0))
        q += away;
    return q;
}

int64_t KestraMicrosTimeOfDayTicks(int64_t micros, int32_t timeResolution)
{
    constexpr int64_t microsPerDay = int64_t(86400) * 1000000;
    int64_t ofDay = micros % microsPerDay;
    if (ofDay < 0)
        ofDay += microsPerDay;
    return KestraMicrosToTicks(ofDay, timeResolution);
}

int64_t KestraTextToTicks(QStringView text, int32_t timeResolution)
{
    const double ticks = ParseTimeText(text) * 1000.0 * KestraResolution(timeResolution);
    // A thousandth of a tick covers the binary error of a decimal text.
    return FloatToInt64(std::trunc(ticks + (ticks < 0 ? -1e-3 : 1e-3)));
}

QString KestraTicksText(int64_t ticks, int32_t timeResolution, int decimals)
{
    char16_t out[64];
    const int n = FormatFixedTicks(out, ticks, KestraResolution(timeResolution), 12, std::max(0, decimals));
    return QString(reinterpret_cast<const QChar*>(out), n);
}

QString KestraMicrosText(int64_t micros, int decimals)
{
    // Microseconds are ticks of a resolution of 1000.
    return KestraTicksText(micros, 1000, decimals);
}
