#pragma once
// The figures of the race gap charts on the chart benchmarks' race: every
// car's gap on track at every timing line (a point per line crossed), and
// every car's gap to the leader lap by lap.

#include "../ChartBench.h"

namespace lv::bench {

inline void BenchRaceGapsCharts(ChartBench& b)
{
    TfrmGraphAnalysis& g = *b.Graph;
    g.menus().item("mnuGapOnTrackAnalysis")->trigger();
    g.menus().item("mnuVsLap")->trigger();
    g.menus().setChecked("mnuYellowLaps", true);
    g.menus().setChecked("mnuPitStops", true);
    g.menus().setChecked("mnuGapAtEachLine", true);
    g.menus().item("mnuSelectAllCars")->trigger();
    PrintFigure("chart_refresh_gap_on_track_each_line_pass_median", b.PassMs("mnuGapOnTrackAnalysis", 5), "ms");
    std::fprintf(stderr, "gap on track at each line: %d series, %d points\n", g.dbcLapTimes->seriesCount(), b.Points());
    g.menus().setChecked("mnuGapAtEachLine", false);
    g.menus().item("mnuGapToLeaderAnalysis")->trigger();
    PrintFigure("chart_refresh_gap_to_leader_pass_median", b.PassMs("mnuGapToLeaderAnalysis"), "ms");
    std::fprintf(stderr, "gap to leader: %d series, %d points\n", g.dbcLapTimes->seriesCount(), b.Points());
}

} // namespace lv::bench
