// Measures one full frame of the track map at 1280 × 800: the cached layer
// copied into the back buffer, the 60 cars of a race placed and drawn
// antialiased, the buffer shown. Prints name<TAB>value<TAB>unit.

#include "model/Globals.h"
#include "trackmap/CarTracker.h"
#include "trackmap/TrackPoints.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

// Builds a synthetic track, its sections and a 60-car field in the global model, then has the map
// form draw 200 frames and reports the median and 95th percentile. The form is created only after
// the globals are filled, and it is sized and laid out before the first timed frame. Frames are
// drawn by calling the form directly, as main never enters the Qt event loop.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kCars = 60;
    constexpr int kLap = 4000;
    for (int i = 0; i < kLap; ++i) {
        const double t = 2 * std::numbers::pi * i / kLap;
        // The radius swings three times per lap between 480 and 720, which gives a closed curve
        // with bends instead of a plain ellipse.
        const double r = 600 * (1 + 0.2 * std::sin(3 * t));
        TrackPoints.push_back({double(i), r * std::cos(t), 0.6 * r * std::sin(t), 0, false});
    }
    // Copies the first 400 track points, so kLap must not drop below 400.
    PitLanePoints.assign(TrackPoints.begin(), TrackPoints.begin() + 400);
    LiveTrackData.TrackLength = kLap / 1609.344;
    LiveTrackData.SSections = 6;
    for (int k = 0; k < 6; ++k) {
        TTimeLine line;
        line.Name = line.TrackLine = QStringLiteral("T%1").arg(k);
        // Time line k sits where section k starts, and each section ends where the next begins,
        // the last one at 4000.
        line.LapDistance = k * kLap / 6.0;
        line.Live = true;
        LiveTrackData.TimeLines.append(line);
        TSectionData s;
        s.Name = QStringLiteral("S%1").arg(k + 1);
        s.SectionType = QStringLiteral("S");
        s.StartDistance = k * kLap / 6.0;
        s.LapDistance = (k + 1) * kLap / 6.0;
        s.Length = kLap / 6.0 / 1609.344;
        LiveTrackData.Sections.append(s);
    }
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    DisplaySessionInfo.RunType = QStringLiteral("R");
    DisplaySessionInfo.TimeResolution = 10;
    LiveSessionInfo.TimeResolution = 10;
    DisplayCompetitors.setLength(0);
    Scoreboards[6].setLength(kCars + 1);
    Scoreboards[8].setLength(kCars + 1);
    for (int c = 0; c < kCars; ++c) {
        TCompetitorInfo car;
        car.CarNumber = QString::number(c + 1);
        car.Status = QStringLiteral("Active");
        car.Rank = c + 1;
        car.ProjectedLapPosition = c + 1;
        car.LineCrossingTime = 1;
        // Spaces the cars 60 apart, from 3999 for the first down to 459 for the last, so all lie
        // on the lap.
        car.Telemetry.LapDistance = kLap - 1 - c * 60.0;
        // kLap / 6 is an integer division giving 666, so the first car at 3999 would land in
        // section 6; the cap keeps it in 5, the last valid index.
        car.Telemetry.SectionIndex = std::min(int(car.Telemetry.LapDistance / (kLap / 6)), 5);
        car.Telemetry.TimeLineIndex = car.Telemetry.SectionIndex;
        car.Telemetry.Speed = -1;
        car.BestLapTime = 900000;
        car.LastLapTime = 910000;
        DisplayCompetitors.append(car);
        Scoreboards[6][c + 1].CompetitorIndex = c;
        Scoreboards[8][c + 1].CompetitorIndex = c;
    }
    OwnCar.CarNumber = QStringLiteral("12");

    TfrmCarTracker map;
    frmCarTracker = &map;
    map.resize(1280, 800);
    map.show();
    // Gives the view one screen point for each pit lane point before the layout runs.
    map.View.PitScreenPoints.resize(PitLanePoints.size());
    map.FormResize();
    map.ResizePending = false;

    using Clock = std::chrono::steady_clock;
    std::vector<double> frames;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        map.refreshmap();
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(frames.begin(), frames.end());
    std::printf("map_frame_60_cars_median\t%.3f\tms\n", frames[frames.size() / 2]);
    // Entry 190 of the 200 sorted frames, with nine at or above it.
    std::printf("map_frame_60_cars_p95\t%.3f\tms\n", frames[frames.size() * 95 / 100]);
    // The form is a local of main, so the global pointer is cleared before the form is destroyed.
    frmCarTracker = nullptr;
    return 0;
}
