#include "bridge/KestraTime.h"

#include "util/DateTime.h"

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
