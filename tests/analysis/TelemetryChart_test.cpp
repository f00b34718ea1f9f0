// The telemetry chart in the real program, opened by "Add Graph": live
// channels from the simulator's telemetry once Telemetry > "Log Telemetry" is
// on, and stored lap traces against a base lap.

#include "GraphWindowFixture.h"
#include "support/RaceDecoded.h"

#include "analysis/TelemetryChart.h"
#include "shell/PopupSupport.h"

#include <QAction>
#include <QMenu>

namespace {

using namespace lv::feedsim;

class TelemetryChart : public GraphWindowTest {
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        popups::PopupDialogs().InputText = [](const QString&, const QString&, const QString& text) {
            return std::optional<QString>(text);
        };
    }
    void Start(bool telemetry)
    {
        GeneratorOptions options;
        options.cars = 6;
        options.sections = 3;
        options.durationHours = telemetry ? 0.05 : 0.2;
        options.session = SessionType::Race;
        options.telemetry = telemetry;
        options.seed = 21;
        // Telemetry at a pace the program keeps up with (far behind, it drops telemetry first).
        ASSERT_NO_FATAL_FAILURE(ServeRace(Server, options, telemetry ? 30 : 0));
        TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
        w->show();
        if (telemetry) {
            // Telemetry > "Log Telemetry", keeping 36000 samples a car.
            w->Dialogs.InputText = [](const QString&, const QString&, const QString&) {
                return std::optional<QString>(QStringLiteral("36000"));
            };
            QAction* log = w->menus().item(QStringLiteral("mnuLogTelemetry"));
            if (!log->isChecked())
                log->trigger();
            ASSERT_TRUE(LogTelemetry);
        }
    }

    // A new graph window showing the given cars.
    TfrmGraphAnalysis* AddGraph(const QStringList& cars)
    {
        TfrmGraphAnalysis* g = GraphWindowTest::AddGraph(*Window);
        if (!g)
            return nullptr;
        g->menus().setChecked("mnuCustomCarList", true);
        g->CarList = cars;
        return g;
    }

    FeedServer Server;
};

TEST_F(TelemetryChart, LiveChannelsFromTheSimulator)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    ASSERT_TRUE(WaitFor([] {
        if (LiveCompetitors.length() < 6 || TelemetryLogs.length() < 3)
            return false;
        return TelemetryLogs[1].Count > 900 && TelemetryLogs[2].Count > 900;
    }));
    const QString a = LiveCompetitors[1].CarNumber;
    const QString b = LiveCompetitors[2].CarNumber;
    TfrmGraphAnalysis* g = AddGraph({a, b});
    ASSERT_TRUE(g);
    graph::TChart& c = *g->dbcLapTimes;
    // A new window: no channel, the bare title.
    g->menus().item("mnuTelemetry")->trigger();
    EXPECT_EQ(c.Title, QStringLiteral("Telemetry\r\n()"));
    EXPECT_EQ(c.seriesCount(), 0);
    EXPECT_TRUE(g->menus().checked("mnuvsLapDistance"));

    g->menus().item("mnuSpeed")->trigger();
    g->menus().item("mnuRPM")->trigger();
    EXPECT_EQ(SeriesTitles(c), (QStringList{a + QStringLiteral("-Speed"), a + QStringLiteral("-RPM"), b + QStringLiteral("-Speed"),
                                      b + QStringLiteral("-RPM")}));
    EXPECT_EQ(c.Title, QStringLiteral("Telemetry\r\n(Speed RPM)"));
    EXPECT_EQ(c.LeftTitle, QStringLiteral(" Speed"));
    EXPECT_EQ(c.RightTitle, QStringLiteral(" Speed RPM"));
    EXPECT_EQ(c.series(1).Axis, graph::TAxisSide::Right);
    EXPECT_EQ(c.series(2).Axis, graph::TAxisSide::Left);
    EXPECT_DOUBLE_EQ(c.Bottom.Max, LiveTrackData.TrackLength * 1609.344 * g->TelemLaps);
    EXPECT_TRUE(g->windowTitle().startsWith(QStringLiteral("Telemetry Graph")));
    for (int i = 0; i < 4; ++i) {
        const graph::TChartSeries& s = c.series(i);
        ASSERT_GT(s.Points.size(), 10u) << i;
        EXPECT_FALSE(s.XDateTime);
        for (const graph::TChartPoint& p : s.Points)
            ASSERT_LE(p.X, c.Bottom.Max + 1e-6);
    }

    // By time of day: the last five minutes, in time order.
    g->menus().item("mnuvsTimeOfDay")->trigger();
    ASSERT_EQ(c.seriesCount(), 4);
    const graph::TChartSeries& speed = c.series(0);
    ASSERT_GT(speed.Points.size(), 10u);
    EXPECT_TRUE(speed.XDateTime);
    EXPECT_EQ(c.BottomTitle, QStringLiteral("Time Of Day"));
    for (size_t i = 1; i < speed.Points.size(); ++i)
        ASSERT_LE(speed.Points[i - 1].X, speed.Points[i].X);
    EXPECT_LT((speed.Points.back().X - speed.Points.front().X) * 86400000.0, g->DisplayDuration);
}

// The entry of a menu with the given caption; fails the test when there is none.
QAction* MenuEntry(QMenu* menu, const char* caption)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == QLatin1String(caption))
            return a;
    }
    ADD_FAILURE() << "no menu entry " << caption;
    static QAction none;
    return &none;
}

// A stored trace of a lap: a sample every 100 m, speed 150 and gear 3.
TTelemetryList* LapTrace(double lapMetres, double speed)
{
    auto* trace = new TTelemetryList;
    double tod = 40000000;
    for (double m = 10; m < lapMetres; m += 100) {
        TTelemetryObj s;
        s.TOD = tod += 1000;
        s.Distance = m;
        s.Speed = speed;
        s.Gear = 3;
        trace->add(s);
    }
    return trace;
}

TEST_F(TelemetryChart, StoredTracesAgainstABaseLap)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    // The whole race read, so no later best lap replaces the records given traces below.
    ASSERT_TRUE(WaitFor([this] { return lvtest::RaceDecoded(Server); }));
    ASSERT_EQ(LiveCompetitors.length(), 6);
    ASSERT_GE(Scoreboards[0].length(), 3);
    for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
        ASSERT_GE(c.Laps, 3) << c.CarNumber.toStdString();
        ASSERT_TRUE(c.LapTimes.isValidIndex(c.FastLap)) << c.CarNumber.toStdString();
    }
    const int32_t p1 = Scoreboards[0][1].CompetitorIndex;
    const int32_t q = (p1 + 1) % 6;
    const int32_t r = (p1 + 2) % 6;
    const double lap = LiveTrackData.TrackLength * 1609.344;
    TCompetitorInfo& leader = LiveCompetitors[p1];
    TCompetitorInfo& first = LiveCompetitors[q];
    // The model owns the lists from here on (the laps' copies share them).
    TTelemetryList* base = LapTrace(lap, 160);
    ASSERT_EQ(leader.LapTimes[leader.FastLap].TelemetryTrace, nullptr);
    leader.LapTimes[leader.FastLap].TelemetryTrace = base;
    leader.BestLap.TelemetryTrace = base;
    TTelemetryList* own = LapTrace(lap, 150);
    first.LapTimes[first.FastLap].TelemetryTrace = own;
    first.BestLap.TelemetryTrace = own;
    const QString fast = QString::number(first.FastLap);

    TfrmGraphAnalysis* g = AddGraph({first.CarNumber, LiveCompetitors[r].CarNumber});
    ASSERT_TRUE(g);
    graph::TChart& c = *g->dbcLapTimes;
    g->menus().setChecked("mnuSpeed", true);
    g->menus().setChecked("mnuGear", true);
    g->BaseLapColor = 0x123456;
    // "Select Lap" and "Select Base Lap" show in the chart's pop-up menu for
    // Telemetry against lap distance only, and are chosen there.
    EXPECT_FALSE(MenuEntry(g->ppmChart, "Select Lap")->isVisible());
    g->menus().item("mnuTelemetry")->trigger();
    ASSERT_TRUE(g->menus().checked("mnuvsLapDistance"));
    QAction* selectLap = MenuEntry(g->ppmChart, "Select Lap");
    QAction* selectBase = MenuEntry(g->ppmChart, "Select Base Lap");
    ASSERT_TRUE(selectLap->isVisible());
    ASSERT_TRUE(selectBase->isVisible());
    g->menus().item("mnuvsTimeOfDay")->trigger();
    EXPECT_FALSE(selectLap->isVisible());
    EXPECT_FALSE(selectBase->isVisible());
    g->menus().item("mnuvsLapDistance")->trigger();
    EXPECT_TRUE(selectLap->isVisible());
    EXPECT_TRUE(selectBase->isVisible());
    // Best Lap draws one lap length; the laps prompt may then ask for more.
    MenuEntry(selectLap->menu(), "Best Lap")->trigger();
    MenuEntry(selectBase->menu(), "P1 Best Lap")->trigger();
    EXPECT_EQ(g->TelemLaps, 1);
    popups::PopupDialogs().InputText = [](const QString&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("2"));
    };
    g->menus().item("mnuvsLapDistance")->trigger();
    EXPECT_EQ(g->TelemLaps, 2);
    EXPECT_TRUE(g->menus().checked("mnuCompareBestLap"));
    EXPECT_TRUE(g->menus().checked("mnuBaseLapBestLap"));
    // The base lap first, then the first car's trace, then the second car live.
    const QString l = QStringLiteral(" L ") + fast;
    EXPECT_EQ(SeriesTitles(c), (QStringList{leader.CarNumber + QStringLiteral("-Speed BL"), leader.CarNumber + QStringLiteral("-Gear BL"),
                                      first.CarNumber + QStringLiteral("-Speed") + l, first.CarNumber + QStringLiteral("-Gear") + l,
                                      LiveCompetitors[r].CarNumber + QStringLiteral("-Speed"),
                                      LiveCompetitors[r].CarNumber + QStringLiteral("-Gear")}));
    EXPECT_EQ(c.Title, QStringLiteral("Telemetry Best Lap  vs P1 Best Lap\r\n(Speed Gear)"));
    EXPECT_EQ(c.LeftTitle, QStringLiteral(" Speed Gear"));
    EXPECT_EQ(c.series(0).Color, TColor(0x123456));
    ASSERT_EQ(c.seriesCount(), 6);
    // Two lap lengths on the axis, the base lap drawn in each.
    EXPECT_DOUBLE_EQ(c.Bottom.Min, 0);
    EXPECT_DOUBLE_EQ(c.Bottom.Max, 2 * lap);
    const std::vector<graph::TChartPoint>& bp = c.series(0).Points;
    ASSERT_EQ(int(bp.size()), 2 * base->count());
    EXPECT_DOUBLE_EQ(bp[size_t(base->count())].X, 10 + lap);
    EXPECT_DOUBLE_EQ(bp.front().Y, 160);
    EXPECT_DOUBLE_EQ(c.series(1).Points.front().Y, 30); // gear × 10
    EXPECT_DOUBLE_EQ(c.series(2).Points.front().Y, 150);

    // The team's best lap against lap 7 of each car: nobody has a trace of
    // lap 7, so both cars are drawn live under the rewritten title.
    OwnCarIndex = q;
    g->menus().setChecked("mnuBaseLapTeamBestLap", true);
    g->menus().setChecked("mnuCompareSpecificLap", true);
    g->CompareLapNumber = 7;
    g->RefreshChart(g->menus().item("mnuTelemetry"));
    EXPECT_EQ(c.Title, QStringLiteral("Telemetry Lap 7 vs Car ") + first.CarNumber + QStringLiteral(" Best Lap\r\n(Speed Gear)"));
    EXPECT_EQ(c.seriesCount(), 6);
    EXPECT_EQ(c.series(2).Title, first.CarNumber + QStringLiteral("-Speed"));

    // A typed unknown car is skipped and not added.
    const int cars = LiveCompetitors.length();
    g->CarList = {QStringLiteral("999")};
    g->RefreshChart(g->menus().item("mnuTelemetry"));
    EXPECT_EQ(LiveCompetitors.length(), cars);
    EXPECT_EQ(c.seriesCount(), 2); // the base lap only
}

TEST(TelemetryCaption, ShowsSlowDraws)
{
    DecimalSeparatorGuard dot(u'.');
    EXPECT_EQ(TelemetryCaption(0.25), QStringLiteral("Telemetry Graph - 0.250 s"));
    EXPECT_EQ(TelemetryCaption(0.05), QStringLiteral("Telemetry Graph"));
}

} // namespace
