#pragma once
// The figures of section-time and average lap-time charts on the chart
// benchmarks' race: "Section Analysis" by driver from the session database's
// SectionLog, and "Average Laptimes" over all cars.

#include "../ChartBench.h"

#include <QMenu>

namespace lv::bench {

inline void BenchSectionsCharts(ChartBench& b)
{
    TfrmGraphAnalysis& g = *b.Graph;
    g.menus().item("mnuSelectAllCars")->trigger();
    g.menus().item("mnuVsLap")->trigger();
    g.menus().item("mnuSectionAnalysis")->trigger();
    // The first track section ("S…", not a pit-lane one), chosen in "Select Section" (filled when the type was chosen).
    QAction* holder = g.menus().item("mnuSelectSection");
    QAction* first = nullptr;
    if (holder && holder->menu()) {
        for (QAction* a : holder->menu()->actions()) {
            if (a->isCheckable() && QString(a->text()).remove(u'&').startsWith(u'S')) {
                first = a;
                break;
            }
        }
    }
    if (first) {
        first->trigger();
        g.menus().setChecked("mnuByDriver", true);
        b.Pass("mnuVsLap"); // the first read builds the per-driver index
        PrintFigure("chart_refresh_section_by_driver_median", b.PassMs("mnuVsLap"), "ms");
        PrintFigure("chart_refresh_section_by_driver_points", b.Points(), "points");
        g.menus().setChecked("mnuByDriver", false);
    } else {
        std::fprintf(stderr, "no section to choose\n");
    }
    g.menus().item("mnuAverageLaptimes")->trigger();
    PrintFigure("chart_refresh_average_laptimes_all_cars_median", b.PassMs("mnuVsLap"), "ms");
    PrintFigure("chart_refresh_average_laptimes_all_cars_points", b.Points(), "points");
}

} // namespace lv::bench
