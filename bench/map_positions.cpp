// Measures placing the cars of one map frame: 60 cars of a race on a
// 4,000-metre lap with six sections, each moved on from its last update and
// held in its section and behind the car in front (running-order spacing
// on). Prints name<TAB>value<TAB>unit.

#include "model/Globals.h"
#include "trackmap/CarPositions.h"
#include "trackmap/TrackPoints.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Fills the global model with a simple track, six sections and 60 cars, then times the placement
// call alone, with no form and no drawing. Time is simulated: each of the 2000 frames passes a
// later moment in the options, so the distance to move on does not depend on the machine's speed.
// The same car records serve all frames and are not reset in between.
int main()
{
    constexpr int kCars = 60;
    constexpr double kLap = 4000;
    // A straight line with one point per metre is enough here, as nothing is drawn.
    for (int i = 0; i < int(kLap); ++i)
        TrackPoints.push_back({double(i), double(i), 0, 0, false});
    LiveTrackData.TrackLength = kLap / 1609.344;
    LiveSessionInfo.TimeResolution = 10;
    DisplaySessionInfo.TimeResolution = 10;
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    DisplaySessionInfo.RunType = QStringLiteral("R");
    DefaultLap.Sections.setLength(6);
    for (int s = 0; s < 6; ++s) {
        TSectionData section;
        section.Name = QStringLiteral("S%1").arg(s + 1);
        section.StartDistance = s * kLap / 6;
        section.LapDistance = (s + 1) * kLap / 6;
        section.Length = kLap / 6 / 1609.344;
        LiveTrackData.Sections.append(section);
        // Six sections of 150000 add up to the 900000 set as each car's best lap.
        DefaultLap.Sections[s].SectionTime = 150000;
    }
    const double start = 45000.5;
    DisplayCompetitors.setLength(0);
    Scoreboards[6].setLength(kCars + 1);
    for (int c = 0; c < kCars; ++c) {
        TCompetitorInfo car;
        car.CarNumber = QString::number(c + 1);
        car.Status = QStringLiteral("Active");
        const double d = kLap - c * 60.0;
        car.Telemetry.LapDistance = d;
        // The first car stands at 4000, the very end of the lap, where the division gives about 6;
        // the cap keeps the index at 5. The last car, at 460, falls in section 0.
        car.Telemetry.SectionIndex = std::min(int(d / (kLap / 6)), 5);
        car.Telemetry.TimeLineIndex = car.Telemetry.SectionIndex;
        car.Telemetry.PositionUpdatedAt = start;
        car.Telemetry.Speed = -1;
        car.BestLapTime = 900000;
        car.LastLapTime = 910000;
        DisplayCompetitors.append(car);
        Scoreboards[6][c + 1].CompetitorIndex = c;
    }
    TPlacementOptions options;
    options.Spacing = true;
    options.Scale = 0.3;
    options.TextWidthXX = 14;
    options.TextWidthXXX = 21;
    // The index of the last track point, 3999, not the number of points.
    options.TrackScreenHigh = int(kLap) - 1;
    options.PitScreenLength = 600;

    using Clock = std::chrono::steady_clock;
    std::vector<double> frames;
    for (int frame = 1; frame <= 2000; ++frame) {
        // Times count in days, so 0.1 / 86400 is a tenth of a second; the last frame lies 200
        // seconds after the start.
        options.Now = start + frame * 0.1 / 86400;
        const auto t0 = Clock::now();
        UpdateCarPositions(Scoreboards[6], kCars, options);
        frames.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(frames.begin(), frames.end());
    std::printf("map_positions_60_cars_median\t%.2f\tus\n", frames[frames.size() / 2]);
    // Entry 1980 of 2000, which leaves the 19 slowest frames above it.
    std::printf("map_positions_60_cars_p99\t%.2f\tus\n", frames[frames.size() * 99 / 100]);
    return 0;
}
