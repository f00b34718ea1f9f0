#pragma once
// The figures of tow analysis and lap comparisons on the chart benchmarks' race.

#include "../ChartBench.h"

#include "model/Globals.h"

namespace lv::bench {

inline void BenchLapAnalysisCharts(ChartBench& b)
{
    TfrmGraphAnalysis& g = *b.Graph;
    g.menus().item("mnuSelectAllCars")->trigger();
    g.menus().item("mnuTowAnalysis")->trigger();
    PrintFigure("chart_refresh_tow_all_cars_median", b.PassMs("mnuTowAnalysis"), "ms");
    PrintFigure("chart_refresh_tow_all_cars_painted_median", b.PaintedMs("mnuTowAnalysis"), "ms");
    PrintFigure("chart_refresh_tow_all_cars_points", b.Points(), "points");
    // Both lap charts, each car's best lap against P1's.
    g.menus().item("mnuCompareBestLap")->trigger();
    g.menus().item("mnuBaseLapBestLap")->trigger();
    g.menus().item("mnuLapDiffAnalysis")->trigger();
    PrintFigure("chart_refresh_lap_diff_all_cars_painted_median", b.PaintedMs("mnuLapDiffAnalysis"), "ms");
    g.menus().item("mnuLapAnalysis")->trigger();
    PrintFigure("chart_refresh_lap_section_all_cars_painted_median", b.PaintedMs("mnuLapAnalysis"), "ms");
}

} // namespace lv::bench
