#pragma once
// The figures of the telemetry chart on the chart benchmarks' race.

#include "../ChartBench.h"

#include "model/Globals.h"

#include <cmath>

namespace lv::bench {

// Ten cars' rings full at 36000 samples (10 Hz, one hour), written halfway
// round, six channels drawn live by lap distance and by time of day.
inline void BenchTelemetryCharts(ChartBench& b)
{
    TfrmGraphAnalysis& g = *b.Graph;
    const int cars = std::min<int>(10, LiveCompetitors.length());
    const int32_t size = 36000;
    const double lapMetres = std::max(1.0, LiveTrackData.TrackLength) * 1609.344;
    if (TelemetryLogs.length() < cars)
        TelemetryLogs.setLength(cars);
    QStringList list;
    for (int i = 0; i < cars; ++i) {
        ArrayOfTelemetryData& log = TelemetryLogs[i];
        log.CarNumber = LiveCompetitors[i].CarNumber;
        log.Samples.setLength(size);
        log.Count = size / 2;
        // Sample n of the hour, oldest first, at slot (Count + n) % size.
        for (int32_t n = 0; n < size; ++n) {
            TTelemetryData& s = log.Samples[(log.Count + n) % size];
            const double metres = std::fmod(n * 55.0 + i * 300.0, lapMetres);
            s.HasData = true;
            s.TOD = 43200000.0 + n * 100.0;
            s.Distance = std::max(1.0, metres);
            s.Speed = 100 + (n % 97);
            s.RPM = 8000 + (n % 1000);
            s.Throttle = n % 101;
            s.Brake = (n * 7) % 101;
            s.Steering = ((n % 200) - 100) / 100.0;
            s.Gear = 1 + n % 6;
        }
        list << log.CarNumber;
    }
    g.menus().setChecked("mnuCustomCarList", true);
    g.CarList = list;
    g.menus().setChecked("mnuTelemetry", true);
    for (const char* c : {"mnuSpeed", "mnuRPM", "mnuThrottle", "mnuBrake", "mnuSteering", "mnuGear"})
        g.menus().setChecked(c, true);
    g.menus().setChecked("mnuvsLapDistance", true);
    g.menus().setChecked("mnuCompareCurrentLap", true);
    PrintFigure("chart_refresh_telemetry_live_10x6_median", b.PassMs("mnuTelemetry"), "ms");
    PrintFigure("chart_refresh_telemetry_live_10x6_painted_median", b.PaintedMs("mnuTelemetry"), "ms");
    PrintFigure("chart_refresh_telemetry_live_10x6_points", b.Points(), "points");
    g.menus().setChecked("mnuvsTimeOfDay", true);
    PrintFigure("chart_refresh_telemetry_live_10x6_time_of_day_median", b.PassMs("mnuTelemetry"), "ms");
    PrintFigure("chart_refresh_telemetry_live_10x6_time_of_day_points", b.Points(), "points");
}

} // namespace lv::bench
