// Tow analysis and the two lap comparison charts in the real program, opened
// by "Add Graph" on the simulator's race and chosen from the chart menu.

#include "GraphWindowFixture.h"
#include "support/RaceDecoded.h"

#include "model/Registry.h"
#include "shell/PopupSupport.h"
#include "util/NumberText.h"

#include <QAction>
#include <QMenu>

namespace {

using namespace lv::feedsim;

class LapAnalysisCharts : public GraphWindowTest {
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        popups::PopupDialogs().InputText = [this](const QString&, const QString&, const QString& text) {
            return std::optional<QString>(Answers.isEmpty() ? text : Answers.takeFirst());
        };
    }

    // The race run to its end, every car with a best lap.
    void Start()
    {
        GeneratorOptions options;
        options.cars = 6;
        options.sections = 3;
        options.durationHours = 0.2;
        options.session = SessionType::Race;
        options.seed = 11;
        ServeRace(Server, options);
        MakeProgram({QStringLiteral("lapvane")})->show();
        ASSERT_TRUE(WaitFor([this] { return lvtest::RaceDecoded(Server); }));
        ASSERT_EQ(LiveCompetitors.length(), 6);
        for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
            ASSERT_GE(c.Laps, 5) << c.CarNumber.toStdString();
            ASSERT_FALSE(c.BestLap.Sections.isEmpty()) << c.CarNumber.toStdString();
        }
    }

    // A new graph window showing the cars typed in its "Custom Car List" prompt.
    TfrmGraphAnalysis* AddGraph(const QStringList& cars)
    {
        TfrmGraphAnalysis* g = GraphWindowTest::AddGraph(*Window);
        if (!g)
            return nullptr;
        Answers = {cars.join(u',')};
        g->menus().item("mnuCustomCarList")->trigger();
        return g;
    }

    static int PointsIn(const graph::TChart& c)
    {
        int n = 0;
        for (int i = 0; i < c.seriesCount(); ++i)
            n += int(c.series(i).Points.size());
        return n;
    }

    FeedServer Server;
    QStringList Answers;
};

TEST_F(LapAnalysisCharts, TowAnalysisBySectionAndUnknownCars)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString a = LiveCompetitors[0].CarNumber;
    const QString b = LiveCompetitors[3].CarNumber;
    const int competitors = LiveCompetitors.length();
    TfrmGraphAnalysis* g = AddGraph({a, QStringLiteral("999"), b});
    ASSERT_TRUE(g);
    g->menus().item("mnuTowAnalysis")->trigger();
    graph::TChart& c = *g->dbcLapTimes;
    EXPECT_EQ(c.Title, QStringLiteral("Tow Analysis -  Lap Time vs. Minimum Gap"));
    EXPECT_EQ(c.BottomTitle, QStringLiteral("Tow (minimum Gap during lap)"));
    ASSERT_EQ(c.seriesCount(), 2); // the typed unknown car takes no series
    EXPECT_EQ(LiveCompetitors.length(), competitors); // … and is not added
    EXPECT_EQ(c.series(0).Title, a);
    EXPECT_EQ(c.series(1).Title, b);
    EXPECT_FALSE(c.series(0).LineVisible);
    EXPECT_GT(PointsIn(c), 0);

    // The bottom axis is labelled over every car's points, not over those of the car with
    // the most: b keeps two green laps, far out at 300 s of gap.
    {
        TCompetitorInfo& car = LiveCompetitors[FindOrAddCompetitor(b, -1, false)];
        int green = 0;
        for (int32_t l = 1; l < car.LapTimes.length(); ++l) {
            TLapTimes& lap = car.LapTimes[l];
            if (lap.LapTime > 0 && lap.TrackStatus == u"G" && lap.LapStatus == u"T" && ++green > 2)
                lap.TrackStatus = QStringLiteral("Y");
            lap.MinimumGap = int32_t((300 + l) * 1000 * LiveSessionInfo.TimeResolution);
        }
        ASSERT_GE(green, 2);
    }
    g->menus().item("mnuTowAnalysis")->trigger();
    ASSERT_EQ(c.series(1).Points.size(), 2u);
    ASSERT_GT(c.series(0).Points.size(), 2u);
    const QList<std::pair<QString, double>> labels = c.shownBottomLabels();
    ASSERT_GE(labels.size(), 2);
    double lowest = c.series(0).Points.front().X;
    for (const graph::TChartPoint& p : c.series(0).Points)
        lowest = std::min(lowest, p.X);
    EXPECT_DOUBLE_EQ(labels.front().second, lowest);
    EXPECT_GE(labels.back().second, 300.0);
    for (const auto& [text, x] : labels)
        EXPECT_EQ(text, FormatFixedSeconds(x, 3, 2));

    // A section from "Select Section" retitles the chart with its alias.
    const int32_t s2 = GetSectionIndex(QStringLiteral("S2"));
    ASSERT_GE(s2, 0);
    const QString alias = LiveTrackData.Sections[s2].Alias;
    QAction* item = nullptr;
    for (QAction* x : g->menus().item("mnuSelectSection")->menu()->actions()) {
        if (x->text() == alias)
            item = x;
    }
    ASSERT_TRUE(item);
    item->trigger();
    EXPECT_EQ(c.Title, QStringLiteral("Tow Analysis -  Section Time vs. Gap"));
    EXPECT_EQ(c.SubTitle, QStringLiteral("(") + alias + QStringLiteral(")"));
    EXPECT_EQ(c.BottomTitle, QStringLiteral("Tow (Gap at section entry)"));
    EXPECT_GT(PointsIn(c), 0);

    g->menus().item("mnuGraphAsSpeed")->trigger();
    EXPECT_EQ(c.Title, QStringLiteral("Tow Analysis -  Section Speed vs. Gap"));
    EXPECT_EQ(c.LeftTitle, QStringLiteral("Speed"));
}

TEST_F(LapAnalysisCharts, LapChartsAgainstABaseLap)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString a = LiveCompetitors[1].CarNumber;
    const QString b = LiveCompetitors[2].CarNumber;
    TfrmGraphAnalysis* g = AddGraph({a, b});
    ASSERT_TRUE(g);
    graph::TChart& c = *g->dbcLapTimes;
    g->menus().item("mnuLapDiffAnalysis")->trigger();
    // The "Zero" base of a new window, no compare lap yet.
    EXPECT_EQ(c.Title, QStringLiteral("Lap Analysis -  Lap Diff at line vs. Distance into Lap\r\nCompare Lap not selected."));
    EXPECT_EQ(c.LeftTitle, QStringLiteral("Acculative Diff"));
    EXPECT_EQ(c.seriesCount(), 0);

    g->menus().item("mnuCompareBestLap")->trigger();
    EXPECT_EQ(c.Title, QStringLiteral("Lap Analysis -  Lap Diff at line vs. Distance into Lap\r\n Best Lap"));
    EXPECT_EQ(c.LeftTitle, QStringLiteral("Time to timeline (s)"));
    ASSERT_EQ(c.seriesCount(), 2);
    EXPECT_TRUE(c.series(0).LineVisible);
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(c.series(i).Points.empty());
        // The lap-end point: the car's best lap time.
        EXPECT_NEAR(c.series(i).Points.back().Y, double(LiveCompetitors[i + 1].BestLap.LapTime) / 1000.0 / LiveSessionInfo.TimeResolution, 1e-9);
    }

    // P1's best lap against each car's best: P1's own series lies on 0.
    g->menus().item("mnuBaseLapBestLap")->trigger();
    EXPECT_EQ(c.LeftTitle, QStringLiteral("Delta Time to timeline (s)"));
    const int p1 = LiveSessionInfo.RunType == u"R" && Scoreboards[1].length() > 1 ? Scoreboards[1][1].CompetitorIndex
                                                                                   : DisplayOrder[1].CompetitorIndex;
    Answers = {LiveCompetitors[p1].CarNumber + QStringLiteral(",") + b};
    g->menus().item("mnuCustomCarList")->trigger();
    ASSERT_EQ(c.seriesCount(), 2);
    ASSERT_FALSE(c.series(0).Points.empty());
    for (const graph::TChartPoint& p : c.series(0).Points)
        EXPECT_DOUBLE_EQ(p.Y, 0.0);

    // By section, with speeds.
    g->menus().item("mnuLapAnalysis")->trigger();
    g->menus().item("mnuGraphAsSpeed")->trigger();
    EXPECT_EQ(c.Title, QStringLiteral("Lap Analysis - Section Details\r\nP1 Best Lap vs.  Best Lap (speed)"));
    EXPECT_EQ(c.LeftTitle, QStringLiteral("Delta Section Speed (mph)"));
    ASSERT_EQ(c.seriesCount(), 2);
    EXPECT_FALSE(c.series(1).Points.empty());

    // A base car that does not exist: the base lap is invalid, no series.
    Answers = {QStringLiteral("999"), QStringLiteral("2")};
    g->menus().item("mnuBaseLapSpecificLap")->trigger();
    EXPECT_EQ(c.Title, QStringLiteral("Lap Analysis - Base Lap invalid."));
    EXPECT_EQ(c.seriesCount(), 0);

    // No base item at all.
    g->menus().setChecked("mnuBaseLapSpecificLap", false);
    g->RefreshChart(g->menus().item("mnuVsLap"));
    EXPECT_EQ(c.Title, QStringLiteral("Lap Analysis - Section Details\r\nBase Lap not selected"));
}

} // namespace
