#pragma once
// The chart benchmarks' race: the real program offline with every window kind
// registered, a generated 24-hour, 60-car race (three drivers a car) decoded
// into the model and its session database, the display tick's view brought up
// to date, and one graph window opened through PopUps > "Add Graph" at
// 1280 x 800. Each chart type's figures come from a function of its own in
// bench/charts/, called by chart_refresh.cpp.

#include "BenchIngest.h"

#include "analysis/GraphAnalysis.h"
#include "app/ProgramWindows.h"
#include "main/MainWindow.h"
#include "trackmap/TrackIni.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace lv::bench {

struct ChartBench {
    TfrmMain* Main = nullptr;
    TfrmGraphAnalysis* Graph = nullptr;
    lv::feedsim::GeneratorOptions Race;

    // The median of rounds runs, in ms.
    static double MedianMs(const std::function<void()>& run, int rounds)
    {
        std::vector<double> ms;
        for (int k = 0; k < rounds; ++k) {
            QElapsedTimer t;
            t.start();
            run();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }

    // One refresh pass as a command of the window's menu gives it.
    void Pass(const char* item) const { Graph->RefreshChart(Graph->menus().item(item)); }

    // The pass alone, and the pass with the chart painted after it, in ms.
    double PassMs(const char* item, int rounds = 11) const
    {
        return MedianMs([this, item] { Pass(item); }, rounds);
    }
    double PaintedMs(const char* item, int rounds = 7) const
    {
        return MedianMs(
            [this, item] {
                Pass(item);
                Graph->dbcLapTimes->repaint();
                QCoreApplication::processEvents();
            },
            rounds);
    }

    // Points over every series of the chart, for a remark on what was drawn.
    int Points() const
    {
        int n = 0;
        for (int i = 0; i < Graph->dbcLapTimes->seriesCount(); ++i)
            n += int(Graph->dbcLapTimes->series(i).Points.size());
        return n;
    }
};

// Builds the race and opens the graph window; false (with a remark) when it can't.
inline bool StartChartBench(ChartBench& b, double hours)
{
    b.Race = BenchRace(hours, 10);
    b.Race.driversPerCar = 3;
    lv::feedsim::RaceGenerator generator(b.Race);
    const std::string stream = WholeLog(generator);

    RegisterProgramWindows();
    // No map file here: the map's "Load Track Map" question is answered as cancelled.
    MapDialogs.OpenFile = [](const QString&, const QString&, const QString&, const QString&) -> std::optional<QString> {
        return std::nullopt;
    };
    TfrmMain::TStartup startup;
    startup.Arguments = {QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")};
    startup.Install = [](TfrmMain*) { return true; };
    b.Main = new TfrmMain(startup);
    b.Main->resize(1600, 1000);
    b.Main->show();
    QCoreApplication::processEvents();
    if (!b.Main->FeedProcessor) {
        std::fprintf(stderr, "no feed processor\n");
        return false;
    }
    DecodeWholeLog(*b.Main->FeedProcessor, stream);
    CommitSessionDatabase();
    b.Main->UpdateDisplays();
    QCoreApplication::processEvents();
    b.Main->menus().item(QStringLiteral("mnuAddGraph"))->trigger();
    const QList<TfrmGraphAnalysis*> graphs = GraphWindows();
    if (graphs.isEmpty()) {
        std::fprintf(stderr, "no graph window\n");
        return false;
    }
    b.Graph = graphs.last();
    if (b.Graph->isWindow())
        b.Graph->resize(1280, 800);
    b.Graph->show();
    QCoreApplication::processEvents();
    int laps = 0;
    for (const TCompetitorInfo& c : LiveCompetitors)
        laps += c.Laps;
    std::fprintf(stderr, "chart race: %d cars, %d laps, session database %s\n", int(LiveCompetitors.length()), laps,
                 tblSession ? "open" : "closed");
    return true;
}

} // namespace lv::bench
