// The race gap, push-to-pass and passes builders on a small race fixture,
// called as a refresh pass calls them and drawn by a graph window restored
// from its saved section; the class-leader variant after a served two-class race.

#include "GraphWindowFixture.h"

#include "analysis/ChartBuilders.h"
#include "analysis/GraphRefresh.h"
#include "model/DisplayTick.h"
#include "model/Globals.h"
#include "shell/ProgramOptions.h"
#include "util/IniFile.h"

#include <memory>
#include <vector>

namespace {

// Runs the gap, push-to-pass and passes builders directly on two hand-filled cars and checks
// titles, points, colours and axis bounds by exact value. SetUp fills and publishes the race, then
// creates the window; Build makes one pass over that window's chart, and Points turns a series
// into pairs to compare. The chart lives for the whole test, so a later Build replaces what an
// earlier one drew. Tests that edit lap records must call PublishDisplaySet before building again.
// The last two tests go through the whole program instead: one restores windows from saved
// settings, the other follows a served race.
class RaceGaps : public GraphWindowTest {
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        FillRace();
        m_window = std::make_unique<TfrmGraphAnalysis>(QStringLiteral("frmGraphAnalysis"));
        // No car "99" exists in the race; it is listed so that the tests meet a number without a
        // competitor.
        m_window->CarList = QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("99")};
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down, the reverse of the order in SetUp.
        m_window.reset();
        GraphWindowTest::TearDown();
    }
    // Car 1 leads at 120.5 s a lap; car 2 at 125 s. Push-to-pass 200, 180, 0, 150 on laps 1-4 of car 2.
    static void FillRace()
    {
        // Emptied first because the cars are appended below: a second call in the same test must
        // again end with two cars, car 1 at index 0 and car 2 at index 1.
        LiveCompetitors.setLength(0);
        LiveSessionInfo.RunType = QStringLiteral("R");
        LiveSessionInfo.TimeResolution = 1;
        const auto add = [](const char* number, int64_t lapTime) {
            TCompetitorInfo c;
            c.CarNumber = QString::fromLatin1(number);
            c.ClassName = QStringLiteral("GTP");
            c.Laps = 4;
            // Laps are indexed by their number, so four laps need five slots and slot 0 stays
            // unused.
            c.LapTimes.setLength(5);
            // Both cars get these values. The 0 on lap 3 and the rise to 150 on lap 4 are the edge
            // cases for the two push-to-pass charts.
            const int32_t remain[] = {0, 200, 180, 0, 150};
            for (int32_t l = 1; l <= 4; ++l) {
                TLapTimes& r = c.LapTimes[l];
                r.LapTime = lapTime;
                r.ElapsedTime = lapTime * l;
                r.LeaderLap = l;
                r.GapOnTrack = 1500;
                r.OTRemain = remain[l];
                r.Passes = l;
            }
            return LiveCompetitors.append(c);
        };
        add("1", 120500);
        add("2", 125000);
        // Indexed by lap, then by position, both counted from 1; car 1 is first on all four laps.
        LapOrder.setLength(5);
        for (int32_t l = 1; l <= 4; ++l) {
            LapOrder[l].setLength(3);
            LapOrder[l][1].CarNumber = QStringLiteral("1");
            LapOrder[l][2].CarNumber = QStringLiteral("2");
        }
        // Set beyond the four laps the cars have, so an axis that ends at the leader lap can be
        // told from one that ends at the last drawn lap.
        LiveSessionInfo.LeaderLap = 6;
        PublishDisplaySet();
    }
    // The returned reference is the same chart on each call, so a reference kept from an earlier
    // call shows the newest pass.
    graph::TChart& Build(TChartBuilder build)
    {
        graph::TChart& chart = *m_window->dbcLapTimes;
        TRefreshContext ctx(*m_window, chart, m_view);
        build(ctx);
        // The builder counts the series it used in SeriesCounter; those left from an earlier pass
        // are removed from the end, which keeps the lower indexes valid.
        while (chart.seriesCount() > ctx.SeriesCounter)
            chart.removeSeries(chart.seriesCount() - 1);
        return chart;
    }
    static std::vector<std::pair<double, double>> Points(const graph::TChartSeries& s)
    {
        std::vector<std::pair<double, double>> out;
        for (const graph::TChartPoint& p : s.Points)
            out.emplace_back(p.X, p.Y);
        return out;
    }
    // Owned here rather than by a main window, so TearDown has to destroy it.
    std::unique_ptr<TfrmGraphAnalysis> m_window;
    const TDisplayView m_view{};
};

TEST_F(RaceGaps, OutsideARaceOnlyTheTitle)
{
    // The change is not published, yet both builders are expected to act on it.
    LiveSessionInfo.RunType = QStringLiteral("Q");
    graph::TChart& chart = Build(&DrawGapOnTrackAnalysis);
    EXPECT_EQ(chart.Title, QStringLiteral("Gap On Track Analysis - Not available for non-Race sessions"));
    EXPECT_EQ(chart.seriesCount(), 0);
    Build(&DrawGapToLeaderAnalysis);
    EXPECT_EQ(chart.Title, QStringLiteral("Gap To Leader Analysis - Not available for non-Race sessions"));
}

TEST_F(RaceGaps, GapOnTrackAndToTheLeader)
{
    const int32_t before = LiveCompetitors.length();
    graph::TChart* chart = &Build(&DrawGapOnTrackAnalysis);
    ASSERT_EQ(chart->seriesCount(), 2); // "99" is skipped, never added
    EXPECT_EQ(LiveCompetitors.length(), before);
    EXPECT_EQ(chart->Title, QStringLiteral("Gap On Track Analysis"));
    // The stored 1500 at a resolution of 1 ms is drawn as 1.5 s.
    EXPECT_EQ(Points(chart->series(1)), (std::vector<std::pair<double, double>>{{1, 1.5}, {2, 1.5}, {3, 1.5}, {4, 1.5}}));

    m_window->menus().setChecked("mnuMaxLaps", true);
    m_window->MaxLapsToGraph = 2;
    chart = &Build(&DrawGapToLeaderAnalysis);
    EXPECT_EQ(chart->Title, QStringLiteral("Gap To Leader Analysis"));
    EXPECT_EQ(chart->LeftTitle, QStringLiteral("Gap To Leader (s)"));
    // This is still lap 1 although the limit is 2: lap 2 would give 250000 - 241000, or 9 s. Max
    // Laps moves the axis here and drops no points.
    EXPECT_DOUBLE_EQ(chart->series(1).Points[0].Y, 4.5); // 125000 against the leader's 120500
    EXPECT_DOUBLE_EQ(chart->series(0).Points[0].Y, 0);
    // Max Laps ends at the session's leader lap.
    EXPECT_DOUBLE_EQ(chart->Bottom.Max, 6);
    // Leader lap 6 less the 2 laps to graph.
    EXPECT_DOUBLE_EQ(chart->Bottom.Min, 4);
}

TEST_F(RaceGaps, OneColourALapLaterRulesWin)
{
    // Car 2: lap 2 yellow on wets, lap 3 a yellow pit lap, lap 4 on alternates.
    TLapTimes* laps = &LiveCompetitors[1].LapTimes[0];
    laps[2].TrackStatus = QStringLiteral("Y");
    laps[2].TireType = QStringLiteral("Wets");
    // Two letters on purpose: the lap must still count as yellow.
    laps[3].TrackStatus = QStringLiteral("YF");
    laps[3].LapStatus = QStringLiteral("P");
    laps[4].TireType = QStringLiteral("Alternate");
    PublishDisplaySet();
    // Each call is a full new pass; series 1 is car 2, as the series follow CarList. The switches
    // set below add up from one check to the next.
    const auto colours = [this] {
        std::vector<TColor> out;
        for (const graph::TChartPoint& p : Build(&DrawGapOnTrackAnalysis).series(1).Points)
            out.push_back(p.Color);
        return out;
    };
    m_window->menus().setChecked("mnuYellowLaps", true);
    EXPECT_EQ(colours(), (std::vector<TColor>{graph::clSeriesColor, clYellow, clYellow, graph::clSeriesColor}));
    m_window->menus().setChecked("mnuPitStops", true);
    // Lap 3 is both yellow and a pit lap, and the pit colour replaces the yellow.
    EXPECT_EQ(colours(), (std::vector<TColor>{graph::clSeriesColor, clYellow, clRed, graph::clSeriesColor}));
    m_window->menus().setChecked("mnuTireType", true);
    // The tyre rule comes last and colours every lap: laps 1 and 3 have no tyre type and turn
    // black, which hides the red of the pit lap, and the wets on lap 2 replace its yellow.
    EXPECT_EQ(colours(), (std::vector<TColor>{clBlack, clAqua, clBlack, AlternateTireColor}));
}

TEST_F(RaceGaps, PushToPassAndPassesLineAndBarSwitches)
{
    graph::TChart* chart = &Build(&DrawP2PRemaining);
    ASSERT_EQ(chart->seriesCount(), 2);
    EXPECT_EQ(chart->series(1).kind(), graph::TSeriesKind::Line);
    // Lap 3 has 0 remaining and gets no point, so the line goes from lap 2 to lap 4.
    EXPECT_EQ(Points(chart->series(1)), (std::vector<std::pair<double, double>>{{1, 200}, {2, 180}, {4, 150}}));
    chart = &Build(&DrawP2PUsed);
    ASSERT_EQ(chart->seriesCount(), 2);
    EXPECT_EQ(chart->series(1).kind(), graph::TSeriesKind::Bar);
    // Use is the drop from the lap before: 200 - 180 = 20 on lap 2 and 180 - 0 = 180 on lap 3. Lap
    // 1 has no lap before it, and lap 4 rises from 0 to 150, so neither has a bar.
    EXPECT_EQ(Points(chart->series(1)), (std::vector<std::pair<double, double>>{{2, 20}, {3, 180}}));
    EXPECT_EQ(chart->series(1).Points[0].Color, chart->series(1).Color);
    EXPECT_EQ(chart->Title, QStringLiteral("P2P Usage"));
    chart = &Build(&DrawPassesPerLap);
    EXPECT_EQ(chart->series(1).Points.size(), 4u);
    chart = &Build(&DrawGapOnTrackAnalysis);
    // The same chart held bars two passes ago, so the series must have been turned back into a
    // line.
    EXPECT_EQ(chart->series(0).kind(), graph::TSeriesKind::Line);
}

// The push-to-pass types are hidden by the window's creation; a saved section that checks one
// brings it back when "Add Graph" opens the window of that section.
TEST_F(RaceGaps, AGraphRestoredWithAHiddenTypeDrawsIt)
{
    struct Case {
        const char* Section;
        const char* Type;
        const char* Title;
        graph::TSeriesKind Kind;
        std::vector<std::pair<double, double>> Car2;
    };
    // The order matters: the first window opened takes the plain section name and the second,
    // opened while the first still exists, takes the one with _1.
    const Case cases[] = {
        {"frmGraphAnalysis", "mnuP2PUsed", "P2P Usage", graph::TSeriesKind::Bar, {{2, 20}, {3, 180}}},
        {"frmGraphAnalysis_1", "mnuP2PRemaining", "P2P Remaining", graph::TSeriesKind::Line, {{1, 200}, {2, 180}, {4, 150}}},
    };
    lv::IniFile ini = ProgramIni();
    for (const Case& c : cases) {
        const QString section = QString::fromLatin1(c.Section);
        ini.writeBool(section, QString::fromLatin1(c.Type), true);
        // Unchecked so that the saved push-to-pass type is the one the window draws.
        ini.writeBool(section, QStringLiteral("mnuLapTimeAnalysis"), false);
        ini.writeBool(section, QStringLiteral("mnuSelectAllCars"), true);
        ini.writeBool(section, QStringLiteral("mnuSynchronizeCarList"), false);
    }
    // Written out before MakeProgram, so the program finds these sections when it opens the
    // windows.
    ASSERT_TRUE(ini.updateFile());
    TfrmMain* main = MakeProgram();
    main->show();
    FillRace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        TfrmGraphAnalysis* g = AddGraph(*main);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->objectName(), QString::fromLatin1(c.Section));
        EXPECT_TRUE(g->menus().checked(c.Type));
        EXPECT_FALSE(g->menus().item(c.Type)->isVisible());
        // No RefreshChart is called here: opening the window must itself have drawn the restored
        // type.
        const graph::TChart& chart = *g->dbcLapTimes;
        EXPECT_EQ(chart.Title, QString::fromLatin1(c.Title));
        ASSERT_EQ(chart.seriesCount(), 2);
        EXPECT_EQ(chart.series(1).Title, QStringLiteral("2"));
        EXPECT_EQ(chart.series(1).kind(), c.Kind);
        EXPECT_EQ(Points(chart.series(1)), c.Car2);
    }
}

// A served race of two classes with a team car of the second: the class-leader variant,
// checked directly in a window opened by "Add Graph", draws the cars' gaps to that class's leader.
class RaceGapsServed : public GraphWindowTest {
protected:
    // A fixture member outlives the test body and TearDown, so the server is still there while the
    // program shuts down.
    lv::feedsim::FeedServer Server;
};

TEST_F(RaceGapsServed, ClassLeaderVariantDrawsAfterATwoClassRace)
{
    lv::feedsim::GeneratorOptions options;
    options.cars = 6; // two classes, "GTP" and "GTD"
    options.sections = 3;
    options.durationHours = 0.25;
    options.session = lv::feedsim::SessionType::Race;
    options.seed = 8;
    QString team;
    {
        // A generator with the same options gives the car numbers before anything is served; the
        // test relies on equal options and seed producing the same race. The loop keeps the last
        // "GTD" car it meets.
        const lv::feedsim::RaceGenerator plan(options);
        for (const lv::feedsim::CarTruth& car : plan.truth().cars) {
            if (car.className == "GTD")
                team = QString::fromStdString(car.number);
        }
    }
    ASSERT_FALSE(team.isEmpty());
    ServeRace(Server, options);
    lv::IniFile ini = ProgramIni();
    ini.writeString(QStringLiteral("Team"), QStringLiteral("TeamCars"), team);
    ASSERT_TRUE(ini.updateFile());
    TfrmMain* main = MakeProgram({QStringLiteral("lapvane")});
    main->show();
    ASSERT_TRUE(WaitFor([] { return LiveCompetitors.length() >= 6 && LiveSessionInfo.LeaderLap >= 5; }));
    // Confirms that the team setting took effect; the chart's class leader depends on this car's
    // class.
    ASSERT_EQ(OwnCar.CarNumber, team);

    TfrmGraphAnalysis* g = AddGraph(*main);
    ASSERT_TRUE(g);
    g->menus().item("mnuSelectAllCars")->trigger();
    QAction* variant = g->menus().item("mnuGapToClassLeaderAnalysis");
    EXPECT_FALSE(variant->isVisible());
    // The item is hidden, so it is checked directly and then passed to RefreshChart as the
    // command.
    g->menus().setChecked("mnuGapToClassLeaderAnalysis", true);
    g->RefreshChart(variant);
    const graph::TChart& chart = *g->dbcLapTimes;
    EXPECT_EQ(chart.Title, QStringLiteral("Gap To Class Leader Analysis"));
    ASSERT_EQ(chart.seriesCount(), g->CarList.size());
    int teamPoints = 0;
    int points = 0;
    int level = 0; // the class leader's own laps
    for (int i = 0; i < chart.seriesCount(); ++i) {
        const graph::TChartSeries& s = chart.series(i);
        points += int(s.Points.size());
        if (s.Title == team)
            teamPoints = int(s.Points.size());
        for (const graph::TChartPoint& p : s.Points) {
            // Every lap ends after the class leader ended the lap it is measured against.
            EXPECT_GE(p.Y, 0) << s.Title.toStdString() << " at " << p.X;
            // The comparison adds 1 for a gap of exactly 0, which the class leader has when
            // measured against its own lap.
            level += p.Y == 0;
        }
    }
    EXPECT_GT(teamPoints, 0);
    // More points than the team car's own means that other cars were drawn too.
    EXPECT_GT(points, teamPoints);
    EXPECT_GT(level, 0);
}

} // namespace
