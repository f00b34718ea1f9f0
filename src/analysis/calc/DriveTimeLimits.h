#pragma once
// The drive window of the drive-times report, which the stint report reads:
// while the report window exists it publishes its window length and the most
// driving allowed in it; without the report there is none.

#include <cstdint>
#include <optional>

struct TDriveTimeLimits {
    int32_t DriveTimeWindow = 0; // ticks; 0 = off
    int32_t DriveTimeMax = 0;    // ticks; 0 = off
};

// The report window's limits while that window exists; nothing without it.
std::optional<TDriveTimeLimits> DriveTimesReportLimits();
// The report window sets its limits when it is made and whenever they change,
// and clears them (nullopt) when it goes.
void PublishDriveTimesReportLimits(std::optional<TDriveTimeLimits> limits);
