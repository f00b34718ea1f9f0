#pragma once
// The program's pop-up fixture with the graph windows registered, so that
// "Add Graph" opens one; the windows it opened are closed after each test.

#include "popups/PopupFixture.h"

#include "analysis/AnalysisWindows.h"
#include "analysis/GraphAnalysis.h"
#include "shell/WindowKinds.h"

#include <QAction>
#include <QStringList>

#include <vector>

// A chart series' x or y values, and the titles of every series, for checks.
inline std::vector<double> SeriesXs(const graph::TChart& chart, int series)
{
    std::vector<double> x;
    for (const graph::TChartPoint& p : chart.series(series).Points)
        x.push_back(p.X);
    return x;
}
inline std::vector<double> SeriesYs(const graph::TChart& chart, int series)
{
    std::vector<double> y;
    for (const graph::TChartPoint& p : chart.series(series).Points)
        y.push_back(p.Y);
    return y;
}
inline QStringList SeriesTitles(const graph::TChart& chart)
{
    QStringList t;
    for (int i = 0; i < chart.seriesCount(); ++i)
        t << chart.series(i).Title;
    return t;
}

class GraphWindowTest : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        RegisterGraphWindows();
    }
    void TearDown() override
    {
        CloseWindowsOf(QStringLiteral("Graph"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PopupTest::TearDown();
    }

    // A new graph window by the main window's "Add Graph"; null when none opened.
    TfrmGraphAnalysis* AddGraph(TfrmMain& main)
    {
        main.menus().item(QStringLiteral("mnuAddGraph"))->trigger();
        const QList<TfrmGraphAnalysis*> all = GraphWindows();
        return all.isEmpty() ? nullptr : all.last();
    }

    // The program offline with one graph window, kept in G; false when none opened.
    bool OpenOffline()
    {
        ShowOffline();
        G = AddGraph(*Window);
        return G != nullptr;
    }

    // G's chart, its series' values and titles.
    const graph::TChart& Chart() const { return *G->dbcLapTimes; }
    std::vector<double> Xs(int series) const { return SeriesXs(Chart(), series); }
    std::vector<double> Ys(int series) const { return SeriesYs(Chart(), series); }
    QStringList Titles() const { return SeriesTitles(Chart()); }

    TfrmGraphAnalysis* G = nullptr;
};
