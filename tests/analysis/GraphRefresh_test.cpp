// The graph window's refresh pass through the real window opened by "Add
// Graph" on a generated race with a weather reading every 60 s: the car sets,
// the titles without cars, the series kept by position, a pass after an
// error, and the weather lines over a time-of-day chart.

#include "GraphWindowFixture.h"

#include "analysis/GraphRefresh.h"
#include "analysis/calc/WeatherReadings.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/SVATimer.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"

#include <QFile>
#include <QMenu>

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace {

using namespace lv::feedsim;

class GraphRefresh : public GraphWindowTest {
protected:
    TfrmMain* Start(SessionType session)
    {
        GeneratorOptions options;
        options.cars = 6;
        options.sections = 3;
        options.durationHours = 0.25;
        options.session = session;
        options.weather = true;
        options.weatherIntervalSec = 60;
        options.seed = 8;
        ServeRace(Server, options);
        TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
        w->show();
        EXPECT_TRUE(WaitFor([] { return LiveCompetitors.length() >= 6 && LiveSessionInfo.SessionDate > 0; }));
        return w;
    }

    static QStringList Titles(const graph::TChart& chart)
    {
        QStringList t;
        for (int i = 0; i < chart.seriesCount(); ++i)
            t << chart.series(i).Title;
        return t;
    }

    FeedServer Server;
};

TEST_F(GraphRefresh, CarSetsAndTitlesWithoutCars)
{
    Start(SessionType::Race);
    TfrmGraphAnalysis* g = AddGraph(*Window);
    ASSERT_TRUE(g);
    struct Case {
        const char* Type;
        const char* Title;
    };
    const Case cases[] = {
        {"mnuGapAnalysis", "Gap Analysis - no cars selected."},
        {"mnuGapOnTrackAnalysis", "Gap On Track Analysis - no cars selected."},
        {"mnuLapTimeAnalysis", "Lap Time Analysis - no cars selected."},
        {"mnuTowAnalysis", "Tow Analysis - no cars selected."},
        {"mnuAverageLaptimes", "No cars selected."},
    };
    for (const Case& c : cases) {
        g->menus().item(c.Type)->trigger();
        EXPECT_EQ(g->dbcLapTimes->Title, QString::fromLatin1(c.Title)) << c.Type;
    }

    // "Custom Car List" with an empty list falls back to the selected cars and checks "Synchronize".
    LiveCompetitors[1].Selected = true;
    LiveCompetitors[3].Selected = true;
    g->menus().setChecked("mnuCustomCarList", true);
    g->CarList.clear();
    g->RefreshChart(g->menus().item("mnuVsLap"));
    EXPECT_TRUE(g->menus().checked("mnuSynchronizeCarList"));
    EXPECT_EQ(g->CarList, (QStringList{LiveCompetitors[1].CarNumber, LiveCompetitors[3].CarNumber}));

    // All Cars: every car with a class.
    g->menus().item("mnuSelectAllCars")->trigger();
    EXPECT_EQ(g->CarList.size(), 6);
    LiveCompetitors[1].Selected = false;
    LiveCompetitors[3].Selected = false;
}

TEST_F(GraphRefresh, RaceGapTypesDrawEveryCarOfAServedRace)
{
    Start(SessionType::Race);
    ASSERT_TRUE(WaitFor([] { return LiveSessionInfo.LeaderLap >= 3; }));
    TfrmGraphAnalysis* g = AddGraph(*Window);
    ASSERT_TRUE(g);
    g->menus().item("mnuSelectAllCars")->trigger();
    for (const char* type : {"mnuGapOnTrackAnalysis", "mnuGapToLeaderAnalysis"}) {
        SCOPED_TRACE(type);
        g->menus().item(type)->trigger();
        graph::TChart& chart = *g->dbcLapTimes;
        EXPECT_EQ(chart.seriesCount(), g->CarList.size());
        int points = 0;
        for (int i = 0; i < chart.seriesCount(); ++i)
            points += int(chart.series(i).Points.size());
        EXPECT_GT(points, 0);
    }
    // Per timing line: more points than one a lap.
    g->menus().item("mnuGapOnTrackAnalysis")->trigger();
    int perLap = 0;
    for (int i = 0; i < g->dbcLapTimes->seriesCount(); ++i)
        perLap += int(g->dbcLapTimes->series(i).Points.size());
    g->menus().setChecked("mnuGapAtEachLine", true);
    g->RefreshChart(g->menus().item("mnuGapAtEachLine"));
    int perLine = 0;
    for (int i = 0; i < g->dbcLapTimes->seriesCount(); ++i)
        perLine += int(g->dbcLapTimes->series(i).Points.size());
    EXPECT_GT(perLine, perLap);
}

TEST_F(GraphRefresh, SeriesKeptByPositionAndOtherKindsDropped)
{
    graph::TChart chart;
    TfrmGraphAnalysis window(QStringLiteral("frmGraphAnalysis"));
    const TDisplayView view;
    const auto pass = [&](graph::TSeriesKind kind, int cars) {
        TRefreshContext ctx(window, chart, view);
        BeginBuilder(ctx, kind);
        std::vector<const graph::TChartSeries*> used;
        for (int i = 0; i < cars; ++i) {
            graph::TChartSeries& s = NextSeries(ctx, kind);
            s.Title = QString::number(i);
            s.add(1, i);
            used.push_back(&s);
        }
        while (chart.seriesCount() > ctx.SeriesCounter)
            chart.removeSeries(chart.seriesCount() - 1);
        return used;
    };
    const auto first = pass(graph::TSeriesKind::Line, 3);
    const auto second = pass(graph::TSeriesKind::Line, 3);
    EXPECT_EQ(first, second); // the same objects, in the same order
    EXPECT_EQ(chart.series(2).Points.size(), 1u);
    pass(graph::TSeriesKind::Bar, 2);
    ASSERT_EQ(chart.seriesCount(), 2);
    EXPECT_EQ(chart.series(0).kind(), graph::TSeriesKind::Bar);
    EXPECT_EQ(chart.series(1).kind(), graph::TSeriesKind::Bar);
}

TEST_F(GraphRefresh, GapAnalysisRestoredInPracticeKeepsItsTitleAndDrawsNothing)
{
    Start(SessionType::Practice);
    ASSERT_NE(LiveSessionInfo.RunType, QStringLiteral("R"));
    lv::IniFile ini = ProgramIni();
    ini.writeBool(QStringLiteral("frmGraphAnalysis"), QStringLiteral("mnuGapAnalysis"), true);
    ini.writeBool(QStringLiteral("frmGraphAnalysis"), QStringLiteral("mnuLapTimeAnalysis"), false);
    ini.writeBool(QStringLiteral("frmGraphAnalysis"), QStringLiteral("mnuSelectAllCars"), true);
    ini.writeBool(QStringLiteral("frmGraphAnalysis"), QStringLiteral("mnuSynchronizeCarList"), false);
    ASSERT_TRUE(ini.updateFile());
    TfrmGraphAnalysis* g = AddGraph(*Window);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->menus().checked("mnuGapAnalysis"));
    g->dbcLapTimes->Title = QStringLiteral("Kept");
    g->dbcLapTimes->addSeries(graph::TSeriesKind::Line).Title = QStringLiteral("old");
    g->RefreshChart(g->menus().item("mnuVsLap"));
    EXPECT_FALSE(g->CarList.isEmpty());
    EXPECT_EQ(g->dbcLapTimes->Title, QStringLiteral("Kept"));
    EXPECT_EQ(g->dbcLapTimes->seriesCount(), 0);
}

void Throwing(TRefreshContext& ctx)
{
    NextSeries(ctx, graph::TSeriesKind::Line).Title = QStringLiteral("half");
    throw std::runtime_error("builder failed");
}

TEST_F(GraphRefresh, APassAfterOneThatThrewRepaints)
{
    Start(SessionType::Race);
    TfrmGraphAnalysis* g = AddGraph(*Window);
    ASSERT_TRUE(g);
    g->menus().item("mnuSelectAllCars")->trigger();
    const TChartBuilder before = BindChartBuilder("DrawLapTimeAnalysis", &Throwing);
    Messages.clear();
    g->menus().item("mnuLapTimeAnalysis")->trigger(); // a command: the error is shown
    EXPECT_EQ(Messages, QStringList{QStringLiteral("builder failed")});
    EXPECT_TRUE(g->dbcLapTimes->AutoRepaint);
    Messages.clear();
    g->tmrUpdate->onTimer()(g->tmrUpdate); // a tick: dropped
    EXPECT_TRUE(Messages.isEmpty());
    BindChartBuilder("DrawLapTimeAnalysis", before);
    const int repaints = g->dbcLapTimes->repaints();
    g->RefreshChart(g->menus().item("mnuVsLap"));
    EXPECT_EQ(g->dbcLapTimes->repaints(), repaints + 1);
    EXPECT_TRUE(g->dbcLapTimes->AutoRepaint);
    // The lap-time builder's own pass: a line per car, the half-filled series gone.
    EXPECT_EQ(g->dbcLapTimes->seriesCount(), g->CarList.size());
    EXPECT_NE(g->dbcLapTimes->series(0).Title, QStringLiteral("half"));
}

TEST_F(GraphRefresh, WeatherLinesOverTimeOfDay)
{
    Start(SessionType::Race);
    ASSERT_TRUE(WaitFor([] {
        const auto r = graph::ReadWeatherReadings(LiveSessionInfo.SessionDate);
        return r && r->size() >= 3;
    }));
    // A reading of the day before stays in the table and off the chart.
    ASSERT_TRUE(dbWeather->exec(QStringLiteral("INSERT INTO Weather (TOD, AmbientTemp, TrackTemp, Pressure, Humidity, "
                                               "WindSpeed) VALUES (?, ?, ?, ?, ?, ?)"),
                                {LiveSessionInfo.SessionDate - 0.5, -40.0, -40.0, 900.0, 0.99, 99}));
    // A humidity kept as a fraction is drawn in per cent.
    ASSERT_TRUE(dbWeather->exec(QStringLiteral("INSERT INTO Weather (TOD, AmbientTemp, TrackTemp, Pressure, Humidity, "
                                               "WindSpeed) VALUES (?, ?, ?, ?, ?, ?)"),
                                {LiveSessionInfo.SessionDate + 0.999, 20.0, 30.0, 1000.0, 0.45, 5}));
    TfrmGraphAnalysis* g = AddGraph(*Window);
    ASSERT_TRUE(g);
    // A bar series an earlier chart type left at an overlay's place gives way to a line.
    g->dbcLapTimes->clearSeries();
    g->dbcLapTimes->addSeries(graph::TSeriesKind::Bar).Title = QStringLiteral("bars");
    for (const char* c : {"mnuAmbientTemp", "mnuTrackTemp", "mnuPressure", "mnuWindSpeed", "mnuHumidity"})
        g->menus().setChecked(c, true);
    g->menus().item("mnuWeather")->trigger();
    g->RefreshChart(g->menus().item("mnuWeather"));
    const graph::TChart& chart = *g->dbcLapTimes;
    EXPECT_EQ(Titles(chart), (QStringList{QStringLiteral("Ambient Temp"), QStringLiteral("Track Temp"),
                                          QStringLiteral("Barometric Pressure"), QStringLiteral("Wind Speed"),
                                          QStringLiteral("Humidity")}));
    EXPECT_EQ(chart.RightTitle, QStringLiteral("Weather (Atmospheric Pressure) (Wind Speed) (Humidity %)"));
    EXPECT_EQ(chart.series(0).Axis, graph::TAxisSide::Left);
    EXPECT_EQ(chart.series(2).Axis, graph::TAxisSide::Right);
    auto rows = graph::ReadWeatherReadings(LiveSessionInfo.SessionDate);
    ASSERT_TRUE(rows);
    // The readings taken before the session's clock was known (time of day 0) are not drawn:
    // at midnight they would stretch the axis over the whole day.
    std::erase_if(*rows, [](const graph::TWeatherReading& r) { return !(graph::TimeOfDayOf(r.TOD) > 0); });
    ASSERT_FALSE(rows->empty());
    const size_t n = chart.series(4).Points.size();
    EXPECT_GE(n, 3u);
    EXPECT_LE(n, rows->size());
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(chart.series(s).Points.size(), n) << s; // one point per reading, after two passes too
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(chart.series(s).kind(), graph::TSeriesKind::Line) << s;
    EXPECT_DOUBLE_EQ(chart.series(4).Points[0].Y, (*rows)[0].Humidity * 100);
    EXPECT_DOUBLE_EQ(chart.series(4).Points.back().Y, 45.0);
    EXPECT_TRUE(chart.series(4).Points.back().Label.startsWith(QStringLiteral("23:58:3")));
    EXPECT_DOUBLE_EQ(chart.series(0).Points[0].X, graph::TimeOfDayOf((*rows)[0].TOD));
    EXPECT_LT(chart.series(0).Points[0].X, 1.0);
    EXPECT_GT(chart.shownBottomRange().Min, 0.5); // the axis starts at the race, not at midnight
    for (int s = 0; s < 5; ++s) {
        for (const graph::TChartPoint& p : chart.series(s).Points)
            EXPECT_NE(p.Y, -40.0);
    }

    // Without "vs Time Of Day": no weather line, whatever is checked.
    const graph::TChartSeries* first = &chart.series(0);
    g->menus().item("mnuLapTimeAnalysis")->trigger();
    g->menus().item("mnuVsLap")->trigger();
    EXPECT_EQ(chart.seriesCount(), 0);
    // Back on a time-of-day chart the lines come back after the chart's own.
    g->menus().item("mnuvsTimeOfDay")->trigger();
    EXPECT_EQ(chart.seriesCount(), 5);
    (void)first;

    // A channel ticked draws at once, and a line kept from the last pass takes the axis of the channel it now draws.
    g->menus().item("mnuWeather")->trigger();
    for (const char* c : {"mnuAmbientTemp", "mnuTrackTemp", "mnuWindSpeed", "mnuHumidity"})
        g->menus().setChecked(c, false);
    g->RefreshChart(g->menus().item("mnuWeather"));
    ASSERT_EQ(chart.seriesCount(), 1);
    EXPECT_EQ(chart.series(0).Axis, graph::TAxisSide::Right);
    g->menus().item("mnuTrackTemp")->trigger();
    EXPECT_EQ(Titles(chart), (QStringList{QStringLiteral("Track Temp"), QStringLiteral("Barometric Pressure")}));
    EXPECT_EQ(chart.series(0).Axis, graph::TAxisSide::Left);
    EXPECT_EQ(chart.series(1).Axis, graph::TAxisSide::Right);
}

// Weather channels ticked on a time-of-day chart stay ticked when the user moves to a chart
// of laps, gaps or distances, where "vs Time Of Day" is hidden but still checked: there the
// readings are not drawn, and the axis keeps its own labels; back on a time chart they return.
TEST_F(GraphRefresh, WeatherOnlyOverATimeOfDayAxis)
{
    Start(SessionType::Race);
    ASSERT_TRUE(WaitFor([] {
        const auto r = graph::ReadWeatherReadings(LiveSessionInfo.SessionDate);
        if (!r || r->size() < 3)
            return false;
        for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
            if (c.Laps < 4 || c.BestLap.Sections.isEmpty())
                return false;
        }
        return true;
    }));
    TfrmGraphAnalysis* g = AddGraph(*Window);
    ASSERT_TRUE(g);
    g->menus().item("mnuSelectAllCars")->trigger();
    ASSERT_EQ(g->CarList.size(), 6);
    const graph::TChart& chart = *g->dbcLapTimes;
    const auto weatherLines = [&] {
        int n = 0;
        for (int i = 0; i < chart.seriesCount(); ++i)
            n += chart.series(i).Title == u"Ambient Temp" || chart.series(i).Title == u"Track Temp";
        return n;
    };
    g->menus().item("mnuLapTimeAnalysis")->trigger();
    g->menus().item("mnuvsTimeOfDay")->trigger();
    g->menus().item("mnuAmbientTemp")->trigger();
    g->menus().item("mnuTrackTemp")->trigger();
    ASSERT_EQ(weatherLines(), 2);

    for (const char* type : {"mnuAverageLaptimes", "mnuTowAnalysis", "mnuSectionAnalysis"}) {
        g->menus().item(type)->trigger();
        ASSERT_TRUE(g->menus().checked("mnuvsTimeOfDay")) << type;
        EXPECT_EQ(weatherLines(), 0) << type;
        if (chart.seriesCount() == 0) {
            // The section chart draws nothing of its own before a section is chosen: no weather either.
            const QList<QAction*> sections = g->menus().item("mnuSelectSection")->menu()->actions();
            ASSERT_FALSE(sections.isEmpty()) << type;
            sections.front()->trigger();
            EXPECT_EQ(weatherLines(), 0) << type;
        }
        ASSERT_EQ(chart.seriesCount(), g->CarList.size()) << type;
        if (chart.series(0).XDateTime)
            continue; // the section chart follows the hidden item with its own lines
        for (const auto& [text, x] : chart.shownBottomLabels())
            EXPECT_FALSE(text.contains(u':')) << type << ' ' << text.toStdString();
    }
    g->menus().item("mnuLapTimeAnalysis")->trigger();
    EXPECT_EQ(weatherLines(), 2);
    EXPECT_TRUE(chart.series(chart.seriesCount() - 1).XDateTime);
}

// Two races in one run of the program, the second an hour after the first:
// the weather table keeps the readings of both, and a chart of the second
// race against the time of day draws only the readings of its own laps' time,
// with its axis spanning those laps (the lap-time chart and Gap Analysis
// alike). File > New > "Weather" still empties the table.
TEST_F(GraphRefresh, WeatherOfTheSecondSessionOnlyWithinItsOwnLaps)
{
    QByteArray text;
    for (const auto& [code, start, hours] : {std::tuple {"R1.L", 1718460000, 0.25}, std::tuple {"R2.L", 1718463600, 0.15}}) {
        GeneratorOptions options;
        options.cars = 4;
        options.sections = 3;
        options.durationHours = hours;
        options.seed = 6;
        options.weather = true;
        options.weatherIntervalSec = 60;
        options.startUnixTime = start;
        options.sessionCode = code;
        RaceGenerator generator(options);
        text += QByteArray::fromStdString(generator.generateAll());
    }
    const QString log = Folder + QStringLiteral("two.log");
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ASSERT_TRUE(Server.setLogFile(log, 0));
    ASSERT_TRUE(Server.start());
    {
        lv::IniFile ini = FeedIni(Server.port());
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
    const FeedArrival arrival(w);
    w->show();
    ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(Server); })) << arrival.Progress(Server);
    ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R2.L"));
    // The table keeps the first race's readings too.
    const auto kept = graph::ReadWeatherReadings(LiveSessionInfo.SessionDate);
    ASSERT_TRUE(kept);
    const double secondStart = graph::TimeOfDayOf(LiveSessionInfo.SessionDate + 15.0 / 24);
    const auto firstRace = [&](const graph::TWeatherReading& r) { return graph::TimeOfDayOf(r.TOD) < secondStart; };
    ASSERT_GT(std::count_if(kept->begin(), kept->end(), firstRace), 10);

    TfrmGraphAnalysis* g = AddGraph(*Window);
    ASSERT_TRUE(g);
    g->menus().item("mnuSelectAllCars")->trigger();
    ASSERT_EQ(g->CarList.size(), 4);
    const graph::TChart& chart = *g->dbcLapTimes;
    for (const char* type : {"mnuLapTimeAnalysis", "mnuGapAnalysis"}) {
        SCOPED_TRACE(type);
        g->menus().item(type)->trigger();
        g->menus().item("mnuvsTimeOfDay")->trigger();
        g->menus().setChecked("mnuTrackTemp", true);
        g->RefreshChart(g->menus().item("mnuTrackTemp"));
        ASSERT_TRUE(g->menus().checked("mnuvsTimeOfDay"));
        ASSERT_EQ(chart.seriesCount(), g->CarList.size() + 1);
        ASSERT_EQ(chart.series(chart.seriesCount() - 1).Title, QStringLiteral("Track Temp"));
        // The laps' own time.
        double first = 1e9;
        double last = -1e9;
        for (int i = 0; i + 1 < chart.seriesCount(); ++i) {
            for (const graph::TChartPoint& p : chart.series(i).Points) {
                first = std::min(first, p.X);
                last = std::max(last, p.X);
            }
        }
        ASSERT_GT(first, secondStart);
        const std::vector<graph::TChartPoint>& weather = chart.series(chart.seriesCount() - 1).Points;
        EXPECT_GE(weather.size(), 5u);
        for (const graph::TChartPoint& p : weather) {
            EXPECT_GE(p.X, first) << p.Label.toStdString();
            EXPECT_LE(p.X, last) << p.Label.toStdString();
        }
        const double second = 1.0 / 86400;
        EXPECT_GE(chart.shownBottomRange().Min, first - second);
        EXPECT_LE(chart.shownBottomRange().Max, last + second);
    }

    // A new weather table: no reading of either race is left to draw.
    Window->menus().item(QStringLiteral("mnuNewWeather"))->trigger();
    const auto emptied = graph::ReadWeatherReadings(0);
    ASSERT_TRUE(emptied);
    EXPECT_TRUE(emptied->empty());
    g->RefreshChart(g->menus().item("mnuGapAnalysis"));
    ASSERT_EQ(chart.seriesCount(), g->CarList.size() + 1);
    EXPECT_TRUE(chart.series(chart.seriesCount() - 1).Points.empty());
}

} // namespace
