/*
 * Keeps one optional set of limits for the whole program: publishing replaces it, and reading
 * returns a copy.
 */
#include "analysis/calc/DriveTimeLimits.h"

namespace {
std::optional<TDriveTimeLimits>& published()
{
    static std::optional<TDriveTimeLimits> limits;
    return limits;
}
} // namespace

std::optional<TDriveTimeLimits> DriveTimesReportLimits()
{
    return published();
}

void PublishDriveTimesReportLimits(std::optional<TDriveTimeLimits> limits)
{
    published() = limits;
}
