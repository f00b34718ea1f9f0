// Measures the graph window: "Save CSV" of a chart of 60 series x 900 points,
// a Shift+click highlight and a Shift+wheel zoom over it, each repainted,
// and a "Weather" refresh pass (all five channels laid over time of day) over
// 10,000 readings in the weather database, with and without the paint that
// follows. Then, on a 24-hour, 60-car race in the real program, each chart
// type's refresh pass with and without its paint (bench/charts/). An argument
// sets the race's hours. Prints name<TAB>value<TAB>unit.

#include "BenchIngest.h"
#include "ChartBench.h"
#include "charts/GapAnalysis.h"
#include "charts/LapAnalysis.h"
#include "charts/LapTimes.h"
#include "charts/RaceGaps.h"
#include "charts/Sections.h"
#include "charts/Telemetry.h"

#include "analysis/AnalysisWindows.h"
#include "analysis/GraphAnalysis.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/ui/Dialogs.h"
#include "shell/PopupSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(const std::function<void()>& run, int rounds)
{
    return lv::bench::ChartBench::MedianMs(run, rounds);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LapvaneBench"));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    lv::bench::UseScratchFolders(dir.path());
    lv::setDialogHandlers({[](const QString& text, lv::MessageKind) { std::fprintf(stderr, "%s\n", qPrintable(text)); },
                           [](const QString&) { return false; }});
    const QString csv = dir.path() + QStringLiteral("/chart.csv");
    popups::PopupDialogs().SaveFile = [&csv](const QString&, const QString&, const QString&) { return std::optional<QString>(csv); };

    auto* g = new TfrmGraphAnalysis();
    g->resize(1200, 800);
    g->show();
    QCoreApplication::processEvents();

    // 60 lap-time lines of 900 laps each.
    graph::TChart& chart = *g->dbcLapTimes;
    chart.AutoRepaint = false;
    for (int s = 0; s < 60; ++s) {
        graph::TChartSeries& series = chart.addSeries(graph::TSeriesKind::Line);
        series.Title = QString::number(s + 1);
        std::vector<graph::TChartPoint> points;
        for (int lap = 1; lap <= 900; ++lap)
            points.push_back({double(lap), 90.0 + (s * 7 + lap * 13) % 1000 / 97.0, graph::clSeriesColor, QString()});
        series.replace(std::move(points));
    }
    chart.AutoRepaint = true;
    chart.repaintChart();
    const double save = median([g] { g->menus().item("mnuSaveCSV")->trigger(); }, 7);
    // A Shift+click on the legend and a Shift+wheel on the value axis, each with its repaint.
    int clicked = 0;
    const double highlight = median(
        [g, &clicked] {
            g->HighlightSeries(clicked++ % 60, Qt::ShiftModifier, true, -1);
            g->dbcLapTimes->repaint();
        },
        11);
    bool forward = true;
    const double zoom = median(
        [g, &forward] {
            const QRectF plot = g->dbcLapTimes->plotArea();
            g->chartWheel(plot.center().y(), forward, Qt::ShiftModifier, nullptr);
            forward = !forward;
            g->dbcLapTimes->repaint();
        },
        11);
    std::printf("chart_refresh_highlight_60x900_median\t%.3f\tms\n", highlight);
    std::printf("chart_refresh_wheel_zoom_60x900_median\t%.3f\tms\n", zoom);
    std::printf("chart_refresh_save_csv_60x900\t%.3f\tms\n", save);
    std::printf("chart_refresh_save_csv_bytes\t%lld\tbytes\n", (long long)QFile(csv).size());

    // 10,000 weather readings, one every 6 s of the session's day.
    if (!CreateSessionDatabase(QStringLiteral("bench"), true) || !dbWeather) {
        std::fprintf(stderr, "no weather database\n");
        return 1;
    }
    LiveSessionInfo.SessionDate = 45000;
    {
        lv::Database::Transaction tx(*dbWeather);
        for (int i = 0; i < 10000; ++i) {
            const double tod = 45000 + 0.25 + i * 6.0 / 86400.0;
            dbWeather->exec(QStringLiteral("INSERT INTO Weather (TOD, AmbientTemp, TrackTemp, Pressure, Humidity, WindSpeed) "
                                           "VALUES (?, ?, ?, ?, ?, ?)"),
                            {tod, 20 + i % 7, 30 + i % 11, 1013.0 - i % 5, 0.45, i % 20});
        }
        tx.commit();
    }
    CommitSessionDatabase();
    for (const char* channel : {"mnuAmbientTemp", "mnuTrackTemp", "mnuPressure", "mnuWindSpeed", "mnuHumidity"})
        g->menus().setChecked(channel, true);
    g->menus().item("mnuWeather")->trigger();
    QAction* weather = g->menus().item("mnuWeather");
    const double pass = median([g, weather] { g->RefreshChart(weather); }, 21);
    const double painted = median(
        [g, weather] {
            g->RefreshChart(weather);
            g->dbcLapTimes->repaint();
            QCoreApplication::processEvents();
        },
        11);
    int points = 0;
    for (int i = 0; i < chart.seriesCount(); ++i)
        points += int(chart.series(i).Points.size());
    std::printf("chart_refresh_weather_10000_median\t%.3f\tms\n", pass);
    std::printf("chart_refresh_weather_10000_painted_median\t%.3f\tms\n", painted);
    std::printf("chart_refresh_weather_points\t%d\tpoints\n", points);
    delete g;
    CloseSessionDatabases();

    lv::bench::ChartBench race;
    if (!lv::bench::StartChartBench(race, argc > 1 ? std::atof(argv[1]) : 24.0))
        return 1;
    lv::bench::BenchGapAnalysisCharts(race);
    lv::bench::BenchLapAnalysisCharts(race);
    lv::bench::BenchLapTimesCharts(race);
    lv::bench::BenchRaceGapsCharts(race);
    lv::bench::BenchSectionsCharts(race);
    lv::bench::BenchTelemetryCharts(race);
    return 0;
}
