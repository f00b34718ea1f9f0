// The gap chart on a small race fixture (the builder called as a refresh pass
// calls it) and through the real program's graph window on a served race.

#include "GraphWindowFixture.h"

#include "analysis/ChartBuilders.h"
#include "analysis/GraphRefresh.h"
#include "model/DisplayTick.h"
#include "model/Globals.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace lv::feedsim;

class GapAnalysis : public GraphWindowTest {
protected:
    // A car with these lap times (lap 1 on), each lap ending at the sum so far.
    static int32_t AddCar(const QString& number, const std::vector<int64_t>& laps, const QString& status = QStringLiteral("Active"))
    {
        TCompetitorInfo c;
        c.CarNumber = number;
        c.CarNo = number;
        c.ClassNr = 0;
        c.Status = status;
        c.LapTimes.setLength(int32_t(laps.size()) + 1);
        int64_t et = 0;
        for (size_t i = 0; i < laps.size(); ++i) {
            et += laps[i];
            TLapTimes& r = c.LapTimes[int32_t(i) + 1];
            r.Lap = int32_t(i) + 1;
            r.LapTime = laps[i];
            r.ElapsedTime = et;
            r.TOD = 50000000 + et;
            r.LeaderLap = int32_t(i) + 1;
            r.LapStatus = QStringLiteral("T");
            r.TrackStatus = QStringLiteral("G");
        }
        c.Laps = int32_t(laps.size());
        c.ElapsedTime = et;
        c.LastLapTime = laps.empty() ? 0 : laps.back();
        c.AverageLapTime = laps.empty() ? 0 : int32_t(et / int64_t(laps.size()));
        return LiveCompetitors.append(c);
    }

    // Car 7 leads every lap at 39 s, car 12 follows at 40 s, car 3 (in the pit) at 41 s, one lap fewer.
    void Race(int laps)
    {
        LiveSessionInfo.RunType = QStringLiteral("R");
        LiveSessionInfo.TimeResolution = 1;
        LiveSessionInfo.LeaderCarNumber = QStringLiteral("7");
        AddCar(QStringLiteral("7"), std::vector<int64_t>(size_t(laps), 39000));
        AddCar(QStringLiteral("12"), std::vector<int64_t>(size_t(laps), 40000));
        AddCar(QStringLiteral("3"), std::vector<int64_t>(size_t(laps - 1), 41000), QStringLiteral("IN PIT"));
        OrderLaps(laps);
        Scoreboards[0].setLength(4);
        for (int p = 1; p <= 3; ++p)
            Scoreboards[0][p].CompetitorIndex = p - 1;
        PublishDisplaySet();
    }
    static void OrderLaps(int laps)
    {
        LapOrder.setLength(laps + 1);
        for (int n = 1; n <= laps; ++n) {
            DynArray<TLapInfo>& row = LapOrder[n];
            row.setLength(4);
            row[1].CarNumber = QStringLiteral("7");
            row[2].CarNumber = QStringLiteral("12");
            row[3].CarNumber = QStringLiteral("3");
            row[1].TrackStatus = QStringLiteral("G");
        }
    }

    // A window on the fixture, with one gap reference (none: average mode).
    TfrmGraphAnalysis& Open(const char* reference, QStringList cars = {QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("3")})
    {
        m_window = std::make_unique<TfrmGraphAnalysis>(QStringLiteral("frmGraphAnalysis"));
        for (const char* r : {"mnuvsLapLeader", "mnuvsCurrentLeader", "mnuvsSpecificCar", "mnuvsAverageLap"})
            m_window->menus().setChecked(r, false);
        if (reference)
            m_window->menus().setChecked(reference, true);
        m_window->CarList = cars;
        return *m_window;
    }
    graph::TChart& Build()
    {
        graph::TChart& chart = *m_window->dbcLapTimes;
        TRefreshContext ctx(*m_window, chart, m_view);
        DrawGapAnalysis(ctx);
        while (chart.seriesCount() > ctx.SeriesCounter)
            chart.removeSeries(chart.seriesCount() - 1);
        return chart;
    }
    static const graph::TChartSeries* Series(const graph::TChart& chart, const QString& title)
    {
        for (int i = 0; i < chart.seriesCount(); ++i) {
            if (chart.series(i).Title == title)
                return &chart.series(i);
        }
        return nullptr;
    }
    static std::vector<double> Xs(const graph::TChartSeries& s)
    {
        std::vector<double> x;
        for (const graph::TChartPoint& p : s.Points)
            x.push_back(p.X);
        return x;
    }
    static std::vector<double> Range(int from, int to)
    {
        std::vector<double> x;
        for (int i = from; i <= to; ++i)
            x.push_back(i);
        return x;
    }

    std::unique_ptr<TfrmGraphAnalysis> m_window;
    const TDisplayView m_view{};
    FeedServer Server;
};

TEST_F(GapAnalysis, OutsideARaceOnlyTheTitle)
{
    Race(10);
    LiveSessionInfo.RunType = QStringLiteral("Q");
    TfrmGraphAnalysis& w = Open("mnuvsLapLeader");
    graph::TChart& chart = *w.dbcLapTimes;
    chart.addSeries(graph::TSeriesKind::Bar).Title = QStringLiteral("kept");
    TRefreshContext ctx(w, chart, m_view);
    DrawGapAnalysis(ctx);
    EXPECT_EQ(chart.Title, QStringLiteral("Gap Analysis - Not available for non-Race sessions"));
    ASSERT_EQ(chart.seriesCount(), 1);
    EXPECT_EQ(chart.series(0).Title, QStringLiteral("kept"));
    EXPECT_EQ(ctx.SeriesCounter, 0);
}

TEST_F(GapAnalysis, ReferencesTitlesAndSigns)
{
    DecimalSeparatorGuard dot(QLatin1Char('.'));
    Race(20);
    // vs Lap Leader: the leader on 0, car 12 one more second behind each lap.
    Open("mnuvsLapLeader");
    graph::TChart* chart = &Build();
    EXPECT_EQ(chart->Title, QStringLiteral("Gap Analysis vs. Lap Leader"));
    EXPECT_EQ(chart->LeftTitle, QStringLiteral("Gap"));
    EXPECT_EQ(chart->BottomTitle, QStringLiteral("Lap"));
    ASSERT_EQ(chart->seriesCount(), 3);
    EXPECT_EQ(Xs(chart->series(0)), Range(1, 20));
    EXPECT_TRUE(std::all_of(chart->series(0).Points.begin(), chart->series(0).Points.end(),
                            [](const graph::TChartPoint& p) { return p.Y == 0; }));
    EXPECT_DOUBLE_EQ(chart->series(1).Points.back().Y, 20.0);
    EXPECT_EQ(chart->series(1).Points.back().Label, QStringLiteral("20"));
    EXPECT_DOUBLE_EQ(chart->series(2).Points.back().Y, 19 * 2.0);

    // "Leader On Top": the same points, the other sign.
    m_window->menus().setChecked("mnuLeaderOnTop", true);
    chart = &Build();
    EXPECT_DOUBLE_EQ(chart->series(1).Points.back().Y, -20.0);

    // vs a car: gaps to car 12; a car the session lacks falls back to the current leader.
    Open("mnuvsSpecificCar").CompareCarNumber = QStringLiteral("12");
    chart = &Build();
    EXPECT_EQ(chart->Title, QStringLiteral("Gap Analysis vs. #12"));
    EXPECT_DOUBLE_EQ(chart->series(0).Points.back().Y, -20.0);
    EXPECT_DOUBLE_EQ(chart->series(1).Points.back().Y, 0.0);
    const int32_t before = LiveCompetitors.length();
    Open("mnuvsSpecificCar").CompareCarNumber = QStringLiteral("99");
    chart = &Build();
    EXPECT_EQ(chart->Title, QStringLiteral("Gap Analysis vs. Current Leader"));
    EXPECT_DOUBLE_EQ(chart->series(1).Points.back().Y, 20.0);
    // Unknown typed numbers draw nothing and add no competitor.
    Open("mnuvsCurrentLeader", {QStringLiteral("99"), QStringLiteral("12"), QStringLiteral(" ")});
    m_window->VirtualCars = QStringList{QStringLiteral("99L"), QStringLiteral("99G2")};
    chart = &Build();
    ASSERT_EQ(chart->seriesCount(), 1);
    EXPECT_EQ(chart->series(0).Title, QStringLiteral("12"));
    EXPECT_EQ(LiveCompetitors.length(), before);
}

TEST_F(GapAnalysis, AverageLapPaceAndTitle)
{
    DecimalSeparatorGuard dot(QLatin1Char('.'));
    Race(20);
    // The leader's laps: 40.000 and 41.000 s timed and green, the rest untimed; 812,000 after 20 laps.
    TCompetitorInfo& leader = LiveCompetitors[0];
    leader.LapTimes[1].LapTime = 40000;
    leader.LapTimes[2].LapTime = 41000;
    for (int n = 3; n <= 20; ++n)
        leader.LapTimes[n].LapStatus = QStringLiteral("N");
    leader.ElapsedTime = 812000;
    TfrmGraphAnalysis& w = Open(nullptr);
    graph::TChart& chart = Build();
    EXPECT_TRUE(w.menus().checked("mnuvsAverageLap"));
    EXPECT_EQ(chart.Title, QStringLiteral("Gap Analysis vs. Average Lap\n(Car 7:40.600 s, Green Lap Average=40.500 s)"));
    // Car 12 at 800,000 after 20 laps: 12 s ahead of the 40.6 s pace car.
    EXPECT_DOUBLE_EQ(chart.series(1).Points.back().Y, -12.0);

    w.UserAverageLapTime = 39500;
    Build();
    EXPECT_EQ(chart.Title, QStringLiteral("Gap Analysis vs. Average Lap\n(User:39.500 s)"));
    EXPECT_DOUBLE_EQ(chart.series(1).Points.back().Y, 800.0 - 790.0);
}

TEST_F(GapAnalysis, CautionTakenOutInAverageMode)
{
    Race(10);
    // Lap 4 of the leader: 70 s under yellow against its 40 s average: 30 s lost.
    TCompetitorInfo& leader = LiveCompetitors[0];
    leader.AverageLapTime = 40000;
    leader.LapTimes[4].TrackStatus = QStringLiteral("Y");
    leader.LapTimes[4].LapTime = 70000;
    TfrmGraphAnalysis& w = Open(nullptr, {QStringLiteral("12")});
    w.UserAverageLapTime = 40000;
    graph::TChart& chart = Build();
    const double before = chart.series(0).Points[4].Y; // lap 5
    w.menus().setChecked("mnuCautionOffset", true);
    Build();
    EXPECT_DOUBLE_EQ(chart.series(0).Points[2].Y, 0.0); // lap 3 untouched
    EXPECT_DOUBLE_EQ(chart.series(0).Points[4].Y, before - 30.0);
}

TEST_F(GapAnalysis, TimeOfDayMaxLapsAndProjections)
{
    Race(35);
    TfrmGraphAnalysis& w = Open("mnuvsCurrentLeader");
    w.menus().setChecked("mnuvsTimeOfDay", true);
    graph::TChart* chart = &Build();
    EXPECT_EQ(chart->BottomTitle, QStringLiteral("Time Of Day"));
    const graph::TChartSeries& s = chart->series(1);
    EXPECT_TRUE(s.XDateTime);
    EXPECT_DOUBLE_EQ(s.Points[0].X, (50000000.0 + 40000) / 86400000.0);
    EXPECT_EQ(s.Points[0].Label, QStringLiteral("13:54:00"));

    // Max Laps 10 with the highest lap 35: laps 25 to 35, the axis from 25 to 38
    // with 3 projected laps for the running cars and none for the car in the pit.
    w.menus().setChecked("mnuVsLap", true);
    w.menus().setChecked("mnuMaxLaps", true);
    w.MaxLapsToGraph = 10;
    w.ExtrapolateLaps = 3;
    w.menus().setChecked("mnuExtrapolateLaps", true);
    chart = &Build();
    EXPECT_EQ(Xs(chart->series(1)), Range(25, 38));
    EXPECT_EQ(Xs(chart->series(2)), Range(24, 34)); // 34 laps, in the pit
    EXPECT_FALSE(chart->Bottom.AutomaticMin);
    EXPECT_DOUBLE_EQ(chart->Bottom.Min, 25);
    EXPECT_DOUBLE_EQ(chart->Bottom.Max, 38);
    const graph::TChartSeries& car12 = chart->series(1);
    EXPECT_EQ(car12.Points.back().Color, BrightenColor(car12.Color, 50));
    EXPECT_EQ(car12.Points[10].Color, graph::clSeriesColor);
    EXPECT_DOUBLE_EQ(car12.Points.back().Y, 38.0); // 1 s a lap behind, projected
}

TEST_F(GapAnalysis, LapColours)
{
    Race(10);
    TCompetitorInfo& c = LiveCompetitors[1];
    c.LapTimes[1].TrackStatus = QStringLiteral("YF"); // yellow is the status "Y" alone
    c.LapTimes[2].TrackStatus = QStringLiteral("Y");
    c.LapTimes[3].TrackStatus = QStringLiteral("Y");
    c.LapTimes[3].LapStatus = QStringLiteral("P");
    c.LapTimes[4].TireType = QStringLiteral("Wets");
    TfrmGraphAnalysis& w = Open("mnuvsLapLeader", {QStringLiteral("12")});
    w.menus().setChecked("mnuYellowLaps", true);
    w.menus().setChecked("mnuPitStops", true);
    graph::TChart* chart = &Build();
    const auto colours = [&] {
        std::vector<TColor> out;
        for (const graph::TChartPoint& p : chart->series(0).Points)
            out.push_back(p.Color);
        return std::vector<TColor>(out.begin(), out.begin() + 4);
    };
    EXPECT_EQ(colours(), (std::vector<TColor>{graph::clSeriesColor, clYellow, clRed, graph::clSeriesColor}));
    w.menus().setChecked("mnuTireType", true);
    chart = &Build();
    EXPECT_EQ(colours(), (std::vector<TColor>{clBlack, clBlack, clBlack, clAqua}));
}

TEST_F(GapAnalysis, ReferenceLines)
{
    DecimalSeparatorGuard dot(QLatin1Char('.'));
    Race(20);
    // Car 12 lapped once at lap 20: two laps behind at most.
    LiveCompetitors[1].LapTimes[20].LeaderLap = 21;
    TfrmGraphAnalysis& w = Open("mnuvsCurrentLeader", {QStringLiteral("12"), QStringLiteral("7")});
    w.VirtualCars = QStringList{QStringLiteral("12G1.5"), QStringLiteral("12Gabc"), QStringLiteral("12L")};
    graph::TChart* chart = &Build();
    QStringList titles;
    for (int i = 0; i < chart->seriesCount(); ++i)
        titles << chart->series(i).Title;
    EXPECT_EQ(titles, (QStringList{QStringLiteral("12"), QStringLiteral("7"), QStringLiteral("12-1.5s"),
                                   QStringLiteral("12-abcs"), QStringLiteral("12-1 Lap"), QStringLiteral("12-2 Lap")}));
    const graph::TChartSeries& car = chart->series(0);
    const graph::TChartSeries& delayed = *Series(*chart, QStringLiteral("12-1.5s"));
    const graph::TChartSeries& same = *Series(*chart, QStringLiteral("12-abcs"));
    ASSERT_EQ(delayed.Points.size(), car.Points.size());
    for (size_t i = 0; i < car.Points.size(); ++i) {
        EXPECT_DOUBLE_EQ(delayed.Points[i].Y, car.Points[i].Y + 1.5);
        EXPECT_DOUBLE_EQ(same.Points[i].Y, car.Points[i].Y);
    }
    const graph::TChartSeries& oneDown = *Series(*chart, QStringLiteral("12-1 Lap"));
    EXPECT_EQ(oneDown.Color, car.Color);
    EXPECT_EQ(Series(*chart, QStringLiteral("12-2 Lap"))->Color, car.Color);
    EXPECT_EQ(Xs(oneDown), Range(1, 19));
    // At lap l it plots car 12's time at the end of lap l + 1 against the leader's lap l.
    EXPECT_DOUBLE_EQ(oneDown.Points[0].Y, (80000.0 - 39000.0) / 1000.0);

    // "L" with the leader on lap 30: 1-Lap from lap 1 to 29, black (silver on black).
    LiveCompetitors.setLength(0);
    Scoreboards[0].setLength(0);
    Race(30);
    Open("mnuvsCurrentLeader", {QStringLiteral("12")}).VirtualCars = QStringList{QStringLiteral("L")};
    chart = &Build();
    ASSERT_EQ(chart->seriesCount(), 2);
    EXPECT_EQ(chart->series(1).Title, QStringLiteral("1-Lap"));
    EXPECT_EQ(chart->series(1).Color, clBlack);
    EXPECT_EQ(Xs(chart->series(1)), Range(1, 29));
    // The leader of lap l + 1 (car 7) at the end of its lap l + 1 against the leader at lap l.
    EXPECT_DOUBLE_EQ(chart->series(1).Points[0].Y, 39.0);
    m_window->dbcLapTimes->BackColor = clBlack;
    chart = &Build();
    EXPECT_EQ(chart->series(1).Color, clSilver);
}

// In a replay the chart reads the replayed cars: a number is looked up in the
// set it indexes, not in the live session's (where car 12 stands elsewhere).
TEST_F(GapAnalysis, ReplayDrawsTheReplayedCars)
{
    Race(10);
    // The replayed session: cars 12 and 7 in that order, 7 leading; no car 3.
    ReplayState.Competitors.append(LiveCompetitors[1]);
    ReplayState.Competitors.append(LiveCompetitors[0]);
    ReplayState.Scoreboards[0].setLength(3);
    ReplayState.Scoreboards[0][1].CompetitorIndex = 1;
    ReplayState.Scoreboards[0][2].CompetitorIndex = 0;
    ReplayState.SessionInfo = LiveSessionInfo;
    ReplayState.Replaying = true;
    PublishDisplaySet();
    Open("mnuvsCurrentLeader", {QStringLiteral("12"), QStringLiteral("3")}).VirtualCars = QStringList{QStringLiteral("12G1")};
    const graph::TChart& chart = Build();
    ASSERT_EQ(chart.seriesCount(), 2);
    EXPECT_EQ(chart.series(0).Title, QStringLiteral("12"));
    EXPECT_DOUBLE_EQ(chart.series(0).Points.back().Y, 10.0); // 1 s a lap behind car 7
    EXPECT_EQ(chart.series(1).Title, QStringLiteral("12-1s"));
    EXPECT_DOUBLE_EQ(chart.series(1).Points.back().Y, 11.0);
}

// The real program: a served race, the graph opened by "Add Graph", Gap Analysis vs Lap Leader.
TEST_F(GapAnalysis, ServedRaceVsLapLeader)
{
    GeneratorOptions options;
    options.cars = 6;
    options.sections = 3;
    options.laps = 12;
    options.baseLapMs = 60000;
    options.stintLaps = 4;
    options.yellowAtFraction = 0.3;
    options.yellowLaps = 2;
    options.seed = 5;
    ServeRace(Server, options);
    TfrmMain* program = MakeProgram({QStringLiteral("lapvane")});
    program->show();
    ASSERT_TRUE(WaitFor([] { return LiveSessionInfo.RunType == QLatin1String("R") && LapOrder.length() > 12; }));
    TfrmGraphAnalysis* g = AddGraph(*Window);
    ASSERT_TRUE(g);
    g->menus().item("mnuGapAnalysis")->trigger();
    g->menus().item("mnuvsLapLeader")->trigger();
    g->menus().item("mnuYellowLaps")->trigger();
    g->menus().item("mnuPitStops")->trigger();
    g->menus().item("mnuSelectAllCars")->trigger();
    const graph::TChart& chart = *g->dbcLapTimes;
    EXPECT_EQ(chart.Title, QStringLiteral("Gap Analysis vs. Lap Leader"));
    ASSERT_EQ(chart.seriesCount(), g->CarList.size());
    ASSERT_EQ(chart.seriesCount(), 6);
    bool leaderOnZero = false;
    bool yellow = false;
    bool red = false;
    for (int i = 0; i < chart.seriesCount(); ++i) {
        for (const graph::TChartPoint& p : chart.series(i).Points) {
            EXPECT_GE(p.Y, 0.0) << chart.series(i).Title.toStdString(); // nobody ends a lap before its leader
            leaderOnZero |= p.Y == 0;
            yellow |= p.Color == clYellow;
            red |= p.Color == clRed;
        }
    }
    EXPECT_TRUE(leaderOnZero);
    EXPECT_TRUE(yellow);
    EXPECT_TRUE(red);
}

} // namespace
