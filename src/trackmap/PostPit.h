#pragma once
// Where a car would rejoin the track if it made its pit stop now: the pit
// loss turned into a lap distance behind the car with reference section
// times (plain functions, tested by tables), and the band or dot that marks
// the stretch on the map.

#include "model/Records.h"

#include <optional>
#include <utility>
#include <vector>

struct TPostPitSettings {
    int64_t Loss = 150000; // ticks
    int64_t Range = 0;     // ticks
    double FuelFlowRate = 0;
    double FuelCapacity = 0;
    int32_t TimeResolution = 1;
};

// The reference lap for the track status: "G" the car's current lap, else the
// default lap; "Y" the reference lap, else the default lap; whichever has a
// time for the car's section. Null for any other status or without a time.
const TLapTimes* PostPitReference(const TCompetitorInfo& car, const QString& trackStatus);

// The lap distance (metres) at which the car would rejoin after losing
// `loss` ticks: behind it for a loss ≥ 0 (refuelling time added), ahead of it
// for a negative loss. Nothing when the section chain cannot be followed.
std::optional<double> PostPitRejoinPoint(const TCompetitorInfo& car, const TLapTimes& reference,
                                         const DynArray<TSectionData>& sections, int64_t loss, const TPostPitSettings& settings);

// A (the rejoin point for the loss, whole laps removed) and B (for loss + range).
std::optional<std::pair<double, double>> PostPitSpan(const TCompetitorInfo& car, const TLapTimes& reference,
                                                     const DynArray<TSectionData>& sections, const TPostPitSettings& settings);

// The band as outline indices: one path, two across start/finish, or a dot.
struct TPostPitBand {
    bool Dot = false;
    int DotIndex = 0;
    std::vector<std::vector<int>> Paths;
};
// `pointCount` outline points, sampled every `step` points.
TPostPitBand PostPitBandPaths(double start, double extent, int pointCount, int step);
