#pragma once
// The figures of lap-time charts on the chart benchmarks' race: "Laptime
// Analysis" vs Lap over all cars with yellow laps, pit stops and tyre colours,
// its pass alone and with the paint, and the same cars by driver from the
// session database.

#include "../ChartBench.h"

namespace lv::bench {

inline void BenchLapTimesCharts(ChartBench& b)
{
    TfrmGraphAnalysis& g = *b.Graph;
    g.menus().item("mnuSelectAllCars")->trigger();
    g.menus().item("mnuLapTimeAnalysis")->trigger();
    g.menus().item("mnuVsLap")->trigger();
    for (const char* o : {"mnuYellowLaps", "mnuPitStops", "mnuTireType"})
        g.menus().setChecked(o, true);
    g.MaxLapsToGraph = 0;
    b.Pass("mnuVsLap");
    PrintFigure("chart_refresh_laptime_all_cars_median", b.PassMs("mnuVsLap"), "ms");
    PrintFigure("chart_refresh_laptime_all_cars_points", b.Points(), "points");
    PrintFigure("chart_refresh_laptime_all_cars_painted_median", b.PaintedMs("mnuVsLap"), "ms");
    // "By Driver" is unchecked by the menu's selection logic: set directly, as the tests do.
    g.menus().setChecked("mnuByDriver", true);
    b.Pass("mnuVsLap"); // the first read builds the per-driver index
    PrintFigure("chart_refresh_laptime_by_driver_median", b.PassMs("mnuVsLap"), "ms");
    PrintFigure("chart_refresh_laptime_by_driver_series", g.dbcLapTimes->seriesCount(), "series");
    PrintFigure("chart_refresh_laptime_by_driver_points", b.Points(), "points");
    for (const char* o : {"mnuByDriver", "mnuYellowLaps", "mnuPitStops", "mnuTireType"})
        g.menus().setChecked(o, false);
}

} // namespace lv::bench
