// The race gap, push-to-pass and passes builders on a small race fixture, called as a refresh pass calls them.

#include "popups/PopupFixture.h"

#include "analysis/ChartBuilders.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "model/DisplayTick.h"
#include "model/Globals.h"

#include <memory>
#include <vector>

namespace {

class RaceGaps : public PopupTest {
protected:
    // Car 1 leads at 120.5 s a lap; car 2 at 125 s. Push-to-pass 200, 180, 0, 150 on laps 1-4 of car 2.
    void SetUp() override
    {
        PopupTest::SetUp();
        LiveSessionInfo.RunType = QStringLiteral("R");
        LiveSessionInfo.TimeResolution = 1;
        const auto add = [](const char* number, int64_t lapTime) {
            TCompetitorInfo c;
            c.CarNumber = QString::fromLatin1(number);
            c.Laps = 4;
            c.LapTimes.setLength(5);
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
        LapOrder.setLength(5);
        for (int32_t l = 1; l <= 4; ++l) {
            LapOrder[l].setLength(3);
            LapOrder[l][1].CarNumber = QStringLiteral("1");
            LapOrder[l][2].CarNumber = QStringLiteral("2");
        }
        LiveSessionInfo.LeaderLap = 6;
        PublishDisplaySet();
        m_window = std::make_unique<TfrmGraphAnalysis>(QStringLiteral("frmGraphAnalysis"));
        m_window->CarList = QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("99")};
    }
    graph::TChart& Build(TChartBuilder build)
    {
        graph::TChart& chart = *m_window->dbcLapTimes;
        TRefreshContext ctx(*m_window, chart, m_view);
        build(ctx);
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
    std::unique_ptr<TfrmGraphAnalysis> m_window;
    const TDisplayView m_view{};
};

TEST_F(RaceGaps, OutsideARaceOnlyTheTitle)
{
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
    EXPECT_EQ(Points(chart->series(1)), (std::vector<std::pair<double, double>>{{1, 1.5}, {2, 1.5}, {3, 1.5}, {4, 1.5}}));

    m_window->check("mnuMaxLaps");
    m_window->MaxLapsToGraph = 2;
    chart = &Build(&DrawGapToLeaderAnalysis);
    EXPECT_EQ(chart->Title, QStringLiteral("Gap To Leader Analysis"));
    EXPECT_EQ(chart->LeftTitle, QStringLiteral("Gap To Leader (s)"));
    EXPECT_DOUBLE_EQ(chart->series(1).Points[0].Y, 4.5); // 125000 against the leader's 120500
    EXPECT_DOUBLE_EQ(chart->series(0).Points[0].Y, 0);
    // Max Laps ends at the session's leader lap.
    EXPECT_DOUBLE_EQ(chart->Bottom.Max, 6);
    EXPECT_DOUBLE_EQ(chart->Bottom.Min, 4);
}

TEST_F(RaceGaps, PushToPassAndPassesLineAndBarSwitches)
{
    graph::TChart* chart = &Build(&DrawP2PRemaining);
    ASSERT_EQ(chart->seriesCount(), 2);
    EXPECT_EQ(chart->series(1).kind(), graph::TSeriesKind::Line);
    EXPECT_EQ(Points(chart->series(1)), (std::vector<std::pair<double, double>>{{1, 200}, {2, 180}, {4, 150}}));
    chart = &Build(&DrawP2PUsed);
    ASSERT_EQ(chart->seriesCount(), 2);
    EXPECT_EQ(chart->series(1).kind(), graph::TSeriesKind::Bar);
    EXPECT_EQ(Points(chart->series(1)), (std::vector<std::pair<double, double>>{{2, 20}, {3, 180}}));
    EXPECT_EQ(chart->series(1).Points[0].Color, chart->series(1).Color);
    EXPECT_EQ(chart->Title, QStringLiteral("P2P Usage"));
    chart = &Build(&DrawPassesPerLap);
    EXPECT_EQ(chart->series(1).Points.size(), 4u);
    chart = &Build(&DrawGapOnTrackAnalysis);
    EXPECT_EQ(chart->series(0).kind(), graph::TSeriesKind::Line);
}

} // namespace
