// The lap-time charts in the window opened by PopUps > "Add Graph": laps
// newest first with the lap limit, tow and range filters, the sort, speeds,
// colours, the time range, laps since pitting, unknown car numbers, the
// per-driver lines from the session database, and a generated race.

#include "GraphWindowFixture.h"

#include "analysis/AnalysisWindows.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "analysis/LapChartSupport.h"
#include "analysis/calc/LapChartCalc.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "shell/WindowKinds.h"

#include <QAction>

namespace {

using namespace lv::feedsim;

class LapTimeCharts : public GraphWindowTest {
protected:
    // The program offline with the graph window, a 2.5-mile metric session at 1 ms.
    void Open()
    {
        ASSERT_TRUE(OpenOffline());
        LiveSessionInfo.TimeResolution = 1;
        LiveSessionInfo.TrackLength = 2.5;
        LiveSessionInfo.Metric = true;
        LiveSessionInfo.StartTime = 0;
        PublishDisplaySet();
    }

    // A car whose laps 1… take the given seconds; lap 0 holds a time that must never show.
    static TCompetitorInfo& Car(const char* number, std::initializer_list<double> seconds)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.LapTimes.setLength(int32_t(seconds.size()) + 1);
        c.LapTimes[0].LapTime = 1000;
        int32_t lap = 1;
        for (const double s : seconds) {
            TLapTimes& l = c.LapTimes[lap];
            l.Lap = lap;
            l.LapTime = int64_t(s * 1000 + 0.5);
            l.TOD = int64_t(14 * 3600 + lap * 60) * 1000;
            l.ElapsedTime = int64_t(lap * 60) * 1000;
            l.GapOnTrack = 100000;
            ++lap;
        }
        c.Laps = int32_t(seconds.size());
        return c;
    }

    // One pass of the chart type over the typed cars, as a command.
    void Draw(const char* type, QStringList cars)
    {
        PublishDisplaySet();
        G->menus().setChecked("mnuCustomCarList", true);
        G->CarList = std::move(cars);
        G->menus().setChecked(type, true);
        G->RefreshChart(G->menus().item("mnuVsLap"));
    }

    static void SessionLogRow(const char* number, const char* driver, int lap, int64_t lapTime, const char* lapStatus = "",
                              const char* trackStatus = "G")
    {
        ASSERT_TRUE(dbSession->exec(
            QStringLiteral("INSERT INTO SessionLog (Number, Driver, Laps, LapTime, ElapsedTime, TOD, GapOnTrack, "
                           "LapStatus, TrackStatus) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {QString::fromLatin1(number), QString::fromLatin1(driver), lap, qint64(lapTime), lap * 60000,
             qint64(14 * 3600 + lap * 60) * 1000, 100000, QString::fromLatin1(lapStatus),
             QString::fromLatin1(trackStatus)}))
            << qPrintable(dbSession->lastError());
    }

};

TEST_F(LapTimeCharts, NewestFirstWithTheLapLimitTowAndRange)
{
    Open();
    TCompetitorInfo& c = Car("12", {41, 42, 43, 44, 45, 46, 47, 48, 49, 50});
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("Lap Times (s)"));
    EXPECT_EQ(Chart().LeftTitle, QStringLiteral("Lap Time (s)"));
    EXPECT_EQ(Chart().BottomTitle, QStringLiteral("Lap"));
    ASSERT_EQ(Titles(), QStringList{QStringLiteral("12")});
    EXPECT_EQ(Xs(0), (std::vector<double>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_DOUBLE_EQ(Ys(0)[0], 50);
    EXPECT_EQ(Chart().series(0).Points[0].Label, QStringLiteral("10"));
    EXPECT_FALSE(Chart().series(0).XDateTime);

    // MaxLaps 3 (checked or not) with lap 9 in a tow: laps 10, 9, 8 considered, two drawn.
    G->MaxLapsToGraph = 3;
    c.LapTimes[9].GapOnTrack = 70000;
    G->menus().setChecked("mnuExcludeTow", true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Xs(0), (std::vector<double>{10, 8}));
    G->menus().setChecked("mnuExcludeTow", false);

    // A fixed 40 … 45 s axis: lap 10 (46.3 s) is left out but counted, so lap 7 stays out too.
    c.LapTimes[10].LapTime = 46300;
    c.LapTimes[9].LapTime = 42000;
    c.LapTimes[8].LapTime = 43000;
    c.LapTimes[7].LapTime = 44000;
    G->dbcLapTimes->Left.setAutomatic(false);
    G->dbcLapTimes->Left.Min = 40;
    G->dbcLapTimes->Left.Max = 45;
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Xs(0), (std::vector<double>{9, 8}));
    G->menus().setChecked("mnuIncludeOutOfRange", true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Xs(0), (std::vector<double>{10, 9, 8}));
    // A lap without a time is passed over and not counted.
    c.LapTimes[9].LapTime = 0;
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Xs(0), (std::vector<double>{10, 8, 7}));
}

TEST_F(LapTimeCharts, SortedFastestFirstSpeedsAndMaxLapsAxis)
{
    Open();
    Car("12", {41.2, 40.8, 41.0});
    G->menus().setChecked("mnuSortByLapTimes", true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("Lap Times (s)\n (Sorted)"));
    EXPECT_EQ(Xs(0), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(Ys(0), (std::vector<double>{40.8, 41.0, 41.2}));
    EXPECT_EQ(Chart().series(0).Points[0].Label, QStringLiteral("2"));
    EXPECT_TRUE(Chart().Bottom.automatic());
    // With "Max Laps" the axis runs 0 … MaxLapsToGraph.
    G->menus().setChecked("mnuMaxLaps", true);
    G->MaxLapsToGraph = 10;
    G->menus().setChecked("mnuGraphAsSpeed", true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("Lap Speed (Kph)\n (Sorted)"));
    EXPECT_EQ(Chart().LeftTitle, QStringLiteral("Lap Speed (Kph)"));
    ASSERT_EQ(Ys(0).size(), 3u);
    EXPECT_NEAR(Ys(0)[0], 2.5 * 1.609344 * 3600000 / 40800, 1e-9); // the fastest lap at 0
    EXPECT_EQ(Xs(0), (std::vector<double>{0, 1, 2}));
    EXPECT_FALSE(Chart().Bottom.AutomaticMin || Chart().Bottom.AutomaticMax);
    EXPECT_DOUBLE_EQ(Chart().Bottom.Min, 0);
    EXPECT_DOUBLE_EQ(Chart().Bottom.Max, 10);
}

TEST_F(LapTimeCharts, SpeedsAndColours)
{
    Open();
    TCompetitorInfo& c = Car("12", {40, 40, 40, 40});
    c.LapTimes[1].TrackStatus = QStringLiteral("Y");
    c.LapTimes[1].LapStatus = QStringLiteral("P");
    c.LapTimes[2].TrackStatus = QStringLiteral("YC");
    c.LapTimes[2].OTRemain = 10;
    c.LapTimes[3].OTRemain = 9;
    c.LapTimes[3].TireType = QStringLiteral("Alternate");
    c.LapTimes[4].OTRemain = 9;
    c.LapTimes[4].TireType = QStringLiteral("Wets");
    for (const char* o : {"mnuGraphAsSpeed", "mnuYellowLaps", "mnuPitStops", "mnuP2PLaps"})
        G->menus().setChecked(o, true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    const auto& p = Chart().series(0).Points;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_NEAR(p[0].Y, 362.1024, 1e-9);
    // Newest first: lap 4 ordinary, 3 lime, 2 yellow by its first letter, 1 yellow and pit: red.
    EXPECT_EQ(p[0].Color, graph::clSeriesColor);
    EXPECT_EQ(p[1].Color, graph::clLapLime);
    EXPECT_EQ(p[2].Color, graph::clLapYellow);
    EXPECT_EQ(p[3].Color, graph::clLapRed);
    G->menus().setChecked("mnuTireType", true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Chart().series(0).Points[1].Color, graph::clLapLime); // lime, whatever the tyre
    EXPECT_EQ(Chart().series(0).Points[0].Color, graph::clLapAqua);
    EXPECT_EQ(Chart().series(0).Points[3].Color, graph::clLapBlack);
    LiveSessionInfo.Metric = false;
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("Lap Speed (mph)"));
    EXPECT_NEAR(Chart().series(0).Points[0].Y, 225.0, 1e-9);
    // No track length: seconds under the speed titles.
    LiveSessionInfo.TrackLength = 0;
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_DOUBLE_EQ(Chart().series(0).Points[0].Y, 40.0);
}

TEST_F(LapTimeCharts, TimeOfDayAndElapsedAxes)
{
    Open();
    Car("12", {41, 42, 43});
    G->menus().item("mnuvsTimeOfDay")->setChecked(true);
    G->TimeRangeStart = 50400;
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    const graph::TChart& chart = Chart();
    EXPECT_EQ(chart.BottomTitle, QStringLiteral("Time Of Day"));
    EXPECT_TRUE(chart.series(0).XDateTime);
    EXPECT_NEAR(chart.Bottom.Min, 0.5833333, 1e-7);
    EXPECT_FALSE(chart.Bottom.AutomaticMin);
    EXPECT_TRUE(chart.Bottom.AutomaticMax);
    ASSERT_EQ(chart.series(0).Points.size(), 3u);
    EXPECT_DOUBLE_EQ(chart.series(0).Points[0].X, (14 * 3600 + 180) / 86400.0);
    EXPECT_EQ(chart.series(0).Points[0].Label, QStringLiteral("14:03:00"));
    // mph speeds take the full form.
    LiveSessionInfo.Metric = false;
    G->menus().setChecked("mnuGraphAsSpeed", true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Chart().series(0).Points[0].Label, QStringLiteral("14:03:00.000"));
    // Elapsed time: the bound measured from the session's start (13:00 here).
    G->menus().setChecked("mnuGraphAsSpeed", false);
    G->menus().item("mnuvsElapsedTime")->setChecked(true);
    LiveSessionInfo.StartTime = 13 * 3600 * 1000;
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Chart().BottomTitle, QStringLiteral("Elapsed Time"));
    EXPECT_NEAR(Chart().Bottom.Min, 3600 / 86400.0, 1e-12);
    EXPECT_EQ(Chart().series(0).Points[0].Label, QStringLiteral("3:00"));
    // The lap mode leaves a set range's axis alone.
    G->menus().item("mnuVsLap")->setChecked(true);
    G->dbcLapTimes->Bottom.setAutomatic(false);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_FALSE(Chart().Bottom.automatic());
    G->TimeRangeStart = 0;
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_TRUE(Chart().Bottom.automatic());
}

TEST_F(LapTimeCharts, LapsSincePit)
{
    Open();
    TCompetitorInfo& c = Car("12", {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40});
    c.LapTimes[5].LapStatus = QStringLiteral("P");
    c.LapTimes[12].LapStatus = QStringLiteral("P");
    // A lap without a time neither draws nor counts as a pit lap.
    c.LapTimes[16].LapTime = 0;
    c.LapTimes[16].LapStatus = QStringLiteral("P");
    G->menus().setChecked("mnuPitStops", true);
    G->menus().item("mnuvsLSP")->setChecked(true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("Lap Times (s)\n (vs LSP)"));
    EXPECT_EQ(Chart().BottomTitle, QStringLiteral("Laps Since Pit"));
    ASSERT_EQ(Chart().seriesCount(), 1);
    EXPECT_EQ(Chart().series(0).kind(), graph::TSeriesKind::Point);
    EXPECT_EQ(Xs(0), (std::vector<double>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3}));
    EXPECT_EQ(Chart().series(0).Points[5].Label, QStringLiteral("6"));
    EXPECT_EQ(Chart().series(0).Points[4].Color, graph::clLapRed);
    // Back to the line chart: the point series gives way.
    G->menus().item("mnuVsLap")->setChecked(true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    EXPECT_EQ(Chart().series(0).kind(), graph::TSeriesKind::Line);
}

TEST_F(LapTimeCharts, UnknownAndBlankNumbersDrawNothingAndAddNoCar)
{
    Open();
    Car("12", {41, 42});
    const int32_t cars = LiveCompetitors.length();
    Draw("mnuLapTimeAnalysis", {QStringLiteral("7\"--"), QStringLiteral(" "), QStringLiteral("12")});
    EXPECT_EQ(Titles(), QStringList{QStringLiteral("12")});
    EXPECT_EQ(LiveCompetitors.length(), cars);
    G->menus().setChecked("mnuByDriver", true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("7\"--")});
    EXPECT_EQ(Chart().seriesCount(), 0);
    EXPECT_EQ(LiveCompetitors.length(), cars);
}

// "By Driver" is unchecked and hidden by every selection of the window's menu, so the item is set here directly.
TEST_F(LapTimeCharts, ByDriverLinesFromTheSessionDatabase)
{
    Open();
    ASSERT_TRUE(dbSession && tblSessionLog);
    TCompetitorInfo& c = Car("12", {41, 42});
    c.Engine = QStringLiteral("Hx");
    Car("8", {41});
    for (int lap = 1; lap <= 5; ++lap) {
        SessionLogRow("12", "Zed", lap, 40000 + lap * 100, lap == 4 ? "P" : "");
        SessionLogRow("12", "Amy", lap + 5, 41000 + lap * 100, "", lap == 5 ? "Y" : "G");
    }
    SessionLogRow("12", "", 11, 40000);   // no driver
    SessionLogRow("12", "Amy", 12, 0);    // no time
    SessionLogRow("8", "Bo", 1, 40000);
    SessionLogRow("\"12\"", "Cy", 1, 40000); // a number that only SQL pasting would have matched
    dbSession->commitPending();

    G->menus().item("mnuLapTimeAnalysis")->trigger();
    EXPECT_FALSE(G->menus().item("mnuByDriver")->isVisible());
    EXPECT_FALSE(G->menus().checked("mnuByDriver"));
    G->menus().setChecked("mnuByDriver", true);
    G->menus().setChecked("mnuYellowLaps", true);
    G->menus().setChecked("mnuPitStops", true);
    G->menus().setChecked("mnuChartMake", true);
    G->MaxLapsToGraph = 3;
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12"), QStringLiteral("8")});
    EXPECT_EQ(Titles(), (QStringList{QStringLiteral("12-Amy-Hx"), QStringLiteral("12-Zed-Hx"), QStringLiteral("8-Bo-")}));
    EXPECT_EQ(Xs(0), (std::vector<double>{10, 9, 8}));
    EXPECT_EQ(Xs(1), (std::vector<double>{5, 4, 3}));
    EXPECT_EQ(Chart().series(0).Points[0].Color, graph::clLapYellow);
    EXPECT_EQ(Chart().series(1).Points[1].Color, graph::clLapRed);
    EXPECT_DOUBLE_EQ(Ys(1)[0], 40.5);
    // The same lines on the next pass; without a limit every lap.
    G->MaxLapsToGraph = 0;
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12"), QStringLiteral("8")});
    EXPECT_EQ(Titles(), (QStringList{QStringLiteral("12-Amy-Hx"), QStringLiteral("12-Zed-Hx"), QStringLiteral("8-Bo-")}));
    EXPECT_EQ(Xs(0).size(), 5u);
    // Time of day: a null TOD falls back to the lap for a time.
    ASSERT_TRUE(dbSession->exec(QStringLiteral("UPDATE SessionLog SET TOD=NULL WHERE Number='8'")));
    dbSession->commitPending();
    G->menus().item("mnuvsTimeOfDay")->setChecked(true);
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12"), QStringLiteral("8")});
    EXPECT_DOUBLE_EQ(Xs(2)[0], 1);
    EXPECT_DOUBLE_EQ(Xs(0)[0], (14 * 3600 + 600) / 86400.0);
    EXPECT_TRUE(Chart().series(0).XDateTime);

    // A database error ends the pass with its message.
    ASSERT_TRUE(dbSession->exec(QStringLiteral("ALTER TABLE SessionLog RENAME COLUMN GapOnTrack TO GapKept")));
    dbSession->commitPending();
    Messages.clear();
    Draw("mnuLapTimeAnalysis", {QStringLiteral("12")});
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains(QStringLiteral("GapOnTrack"))) << qPrintable(Messages[0]);
    EXPECT_EQ(Chart().seriesCount(), 0);
    ASSERT_TRUE(dbSession->exec(QStringLiteral("ALTER TABLE SessionLog RENAME COLUMN GapKept TO GapOnTrack")));
}

TEST_F(LapTimeCharts, AGeneratedRace)
{
    FeedServer server;
    GeneratorOptions options;
    options.cars = 6;
    options.sections = 3;
    options.durationHours = 0.25;
    options.session = SessionType::Race;
    options.seed = 11;
    ServeRace(server, options);
    TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
    w->show();
    ASSERT_TRUE(WaitFor([] {
        return LiveCompetitors.length() >= 6
            && std::all_of(LiveCompetitors.begin(), LiveCompetitors.end(), [](const TCompetitorInfo& c) { return c.Laps >= 3; });
    }));
    G = AddGraph(*w);
    ASSERT_TRUE(G);
    G->menus().item("mnuSelectAllCars")->trigger();
    G->menus().item("mnuLapTimeAnalysis")->trigger();
    PublishDisplaySet();
    G->RefreshChart(G->menus().item("mnuVsLap"));
    ASSERT_EQ(Chart().seriesCount(), G->CarList.size());
    for (int s = 0; s < Chart().seriesCount(); ++s) {
        const std::vector<double> x = Xs(s);
        ASSERT_FALSE(x.empty()) << s;
        EXPECT_TRUE(std::is_sorted(x.rbegin(), x.rend())) << s;
        EXPECT_GE(x.back(), 1.0) << s;
        for (const double y : Ys(s))
            EXPECT_GT(y, 0) << s;
    }
}

} // namespace
