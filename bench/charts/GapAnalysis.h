#pragma once
// The figures of gap analysis on the chart benchmarks' race: every car against
// the lap leader by lap, with yellow and pit laps marked and three virtual cars
// (laps down, a car delayed by seconds, laps behind the leader).

#include "../ChartBench.h"

namespace lv::bench {

inline void BenchGapAnalysisCharts(ChartBench& b)
{
    TfrmGraphAnalysis& g = *b.Graph;
    g.menus().item("mnuGapAnalysis")->trigger();
    g.menus().item("mnuVsLap")->trigger();
    g.menus().item("mnuvsLapLeader")->trigger();
    g.menus().setChecked("mnuYellowLaps", true);
    g.menus().setChecked("mnuPitStops", true);
    g.menus().item("mnuSelectAllCars")->trigger();
    const QString second = g.CarList.size() > 1 ? g.CarList[1] : QStringLiteral("1");
    g.VirtualCars = QStringList{second + QStringLiteral("G5"), second + QStringLiteral("L"), QStringLiteral("L")};
    g.VirtualCars.sort();
    PrintFigure("chart_refresh_gap_analysis_pass_median", b.PassMs("mnuvsLapLeader"), "ms");
    std::fprintf(stderr, "gap analysis: %d series, %d points\n", g.dbcLapTimes->seriesCount(), b.Points());
    PrintFigure("chart_refresh_gap_analysis_painted_median", b.PaintedMs("mnuvsLapLeader"), "ms");
    g.VirtualCars.clear();
}

} // namespace lv::bench
