// The section-time and average lap-time charts in the window opened by
// PopUps > "Add Graph": the section chosen in "Select Section", its times and
// speeds per car and per driver, and the running averages from memory and
// from the session database.

#include "GraphWindowFixture.h"

#include "analysis/AnalysisWindows.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "analysis/calc/LapChartCalc.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "shell/WindowKinds.h"

#include <QAction>
#include <QMenu>

namespace {

class SectionCharts : public GraphWindowTest {
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        ASSERT_TRUE(OpenOffline());
        LiveSessionInfo.TimeResolution = 1;
        LiveSessionInfo.TrackLength = 2.5;
        LiveSessionInfo.Metric = true;
        LiveTrackData.Sections.setLength(2);
        LiveTrackData.Sections[0].Name = QStringLiteral("S1");
        LiveTrackData.Sections[0].Alias = QStringLiteral("T1");
        LiveTrackData.Sections[0].Length = 0.5;
        LiveTrackData.Sections[1].Name = QStringLiteral("S2");
        LiveTrackData.Sections[1].Alias = QStringLiteral("T2");
        LiveTrackData.Sections[1].Length = 2.0;
        G->menus().setChecked("mnuCustomCarList", true);
    }

    // A car whose laps 1… take the given seconds, the first section of each 9 s.
    static TCompetitorInfo& Car(const char* number, std::initializer_list<double> seconds)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.LapTimes.setLength(int32_t(seconds.size()) + 1);
        int32_t lap = 1;
        for (const double s : seconds) {
            TLapTimes& l = c.LapTimes[lap];
            l.Lap = lap;
            l.LapTime = int64_t(s * 1000 + 0.5);
            l.TOD = int64_t(14 * 3600 + lap * 60) * 1000 + 345;
            l.ElapsedTime = int64_t(lap * 60) * 1000;
            l.GapOnTrack = 100000;
            l.Sections.setLength(2);
            l.Sections[0].SectionTime = 9000;
            l.Sections[1].SectionTime = 30000;
            ++lap;
        }
        c.Laps = int32_t(seconds.size());
        c.FastestLaps = DynArray<TLapTimes>();
        for (const TLapTimes& l : c.LapTimes)
            c.FastestLaps.append(l);
        std::stable_sort(c.FastestLaps.begin(), c.FastestLaps.end(),
                         [](const TLapTimes& a, const TLapTimes& b) { return a.LapTime < b.LapTime; });
        return c;
    }

    void Draw(QStringList cars)
    {
        PublishDisplaySet();
        G->menus().setChecked("mnuCustomCarList", true);
        G->CarList = std::move(cars);
        G->RefreshChart(G->menus().item("mnuVsLap"));
    }

    // The "Select Section" item of a caption, after the chart type filled the submenu.
    QAction* SectionItem(const QString& caption) const
    {
        QAction* holder = G->menus().item("mnuSelectSection");
        if (!holder || !holder->menu())
            return nullptr;
        for (QAction* a : holder->menu()->actions()) {
            if (a->text() == caption)
                return a;
        }
        return nullptr;
    }

    static void Row(const char* table, const char* number, const char* driver, int lap, int64_t time,
                    const char* section = "")
    {
        const bool sections = QLatin1String(table) == QLatin1String("SectionLog");
        const QString sql = sections
            ? QStringLiteral("INSERT INTO SectionLog (Number, Driver, Lap, SectionTime, Section, ElapsedTime, TOD, "
                             "GapOnTrack, LapStatus, TrackStatus) VALUES (?, ?, ?, ?, ?, ?, ?, 100000, '', 'G')")
            : QStringLiteral("INSERT INTO SessionLog (Number, Driver, Laps, LapTime, ElapsedTime, TOD, "
                             "GapOnTrack, LapStatus, TrackStatus) VALUES (?, ?, ?, ?, ?, ?, 100000, '', 'G')");
        QVariantList values{QString::fromLatin1(number), QString::fromLatin1(driver), lap, qint64(time)};
        if (sections)
            values << QString::fromLatin1(section);
        values << lap * 60000 << qint64(14 * 3600 + lap * 60) * 1000;
        ASSERT_TRUE(dbSession->exec(sql, values)) << qPrintable(dbSession->lastError());
    }

};

TEST_F(SectionCharts, ChosenSectionPerCar)
{
    TCompetitorInfo& c = Car("12", {41, 42, 43, 44, 45, 46});
    c.LapTimes[3].Sections[0].SectionTime = 0; // no time for the section
    c.LapTimes[6].LapTime = 0;                 // no lap time: not drawn whatever its section
    c.LapTimes[5].Sections.setLength(0);       // no sections at all
    c.LapTimes[4].Sections[0].SectionTime = 26000;
    G->CarList = {QStringLiteral("12")};
    G->menus().item("mnuSectionAnalysis")->trigger();
    EXPECT_EQ(Chart().Title, QStringLiteral("Section Analysis - please select section"));
    EXPECT_EQ(Chart().seriesCount(), 0);
    QAction* t1 = SectionItem(QStringLiteral("T1"));
    ASSERT_TRUE(t1);
    t1->setText(QStringLiteral("&T1")); // the hot-key marker a menu adds
    t1->trigger();
    // A fixed 20 … 25 s axis does not hold a car's points back.
    G->dbcLapTimes->Left.setAutomatic(false);
    G->dbcLapTimes->Left.Min = 20;
    G->dbcLapTimes->Left.Max = 25;
    Draw({QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("T1 Section Times (s)"));
    EXPECT_EQ(Chart().LeftTitle, QStringLiteral("Section Time (s)"));
    EXPECT_EQ(Chart().BottomTitle, QStringLiteral("Lap"));
    ASSERT_EQ(Titles(), QStringList{QStringLiteral("12")});
    EXPECT_EQ(Xs(0), (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(Ys(0), (std::vector<double>{9, 9, 26}));

    // Speeds over the section's own length; time labels in the full form.
    G->menus().setChecked("mnuGraphAsSpeed", true);
    G->menus().item("mnuvsElapsedTime")->setChecked(true);
    Draw({QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("T1 Section Speed (Kph)"));
    EXPECT_EQ(Chart().LeftTitle, QStringLiteral("Section Average Speed (Kph)"));
    EXPECT_EQ(Chart().BottomTitle, QStringLiteral("ElapsedTime"));
    EXPECT_NEAR(Ys(0)[0], 321.8688, 1e-9);
    EXPECT_TRUE(Chart().series(0).XDateTime);
    EXPECT_EQ(Chart().series(0).Points[0].Label, QStringLiteral("00:01:00.000"));
    LiveSessionInfo.Metric = false;
    Draw({QStringLiteral("12")});
    EXPECT_NEAR(Ys(0)[0], 200.0, 1e-9);
    EXPECT_EQ(Chart().Title, QStringLiteral("T1 Section Speed (mph)"));

    // Sorted with "Max Laps": the axis 0 … 10, no lap dropped.
    G->menus().item("mnuVsLap")->setChecked(true);
    G->menus().setChecked("mnuGraphAsSpeed", false);
    G->menus().setChecked("mnuSortByLapTimes", true);
    G->menus().setChecked("mnuMaxLaps", true);
    G->MaxLapsToGraph = 10;
    Draw({QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("T1 Section Times (s)\n (Sorted)"));
    EXPECT_EQ(Xs(0), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(Ys(0), (std::vector<double>{9, 9, 26}));
    EXPECT_FALSE(Chart().Bottom.AutomaticMin || Chart().Bottom.AutomaticMax);
    EXPECT_DOUBLE_EQ(Chart().Bottom.Max, 10);

    // The track changed under the chosen item: nothing drawn, as with no choice.
    LiveTrackData.Sections[0].Alias = QStringLiteral("X1");
    Draw({QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("Section Analysis - please select section"));
    EXPECT_EQ(Chart().seriesCount(), 0);
}

// "By Driver" is unchecked and hidden by every selection of the window's menu, so the item is set here directly.
TEST_F(SectionCharts, SectionByDriverReadsTheSectionsName)
{
    Car("12", {41, 42});
    Car("8", {41});
    // The log holds the feed's name S1; the menu shows the alias T1.
    Row("SectionLog", "12", "Zed", 1, 9000, "S1");
    Row("SectionLog", "12", "Zed", 2, 26000, "S1");
    Row("SectionLog", "12", "Amy", 3, 9500, "S1");
    Row("SectionLog", "12", "Amy", 3, 30000, "S2");
    Row("SectionLog", "12", "Amy", 4, 0, "S1");
    Row("SectionLog", "12", "Amy", 5, 9400, "T1");
    dbSession->commitPending();
    G->menus().item("mnuSectionAnalysis")->trigger();
    ASSERT_TRUE(SectionItem(QStringLiteral("T1")));
    SectionItem(QStringLiteral("T1"))->trigger();
    G->menus().setChecked("mnuByDriver", true);
    G->dbcLapTimes->Left.setAutomatic(false);
    G->dbcLapTimes->Left.Min = 20;
    G->dbcLapTimes->Left.Max = 25;
    Draw({QStringLiteral("12"), QStringLiteral("8")});
    ASSERT_EQ(Titles(), (QStringList{QStringLiteral("12-Amy"), QStringLiteral("12-Zed")})); // 8 has no rows
    EXPECT_TRUE(Xs(0).empty());
    EXPECT_TRUE(Xs(1).empty()); // 9 s and 26 s are outside 20 … 25
    G->menus().setChecked("mnuIncludeOutOfRange", true);
    Draw({QStringLiteral("12"), QStringLiteral("8")});
    EXPECT_EQ(Xs(0), (std::vector<double>{3}));
    EXPECT_EQ(Xs(1), (std::vector<double>{1, 2}));
    EXPECT_EQ(Ys(1), (std::vector<double>{9, 26}));
}

TEST_F(SectionCharts, AveragesFromMemory)
{
    TCompetitorInfo& c = Car("12", {40, 42, 50, 60, 41, 43});
    c.LapTimes[3].LapStatus = QStringLiteral("P");
    G->menus().item("mnuAverageLaptimes")->trigger();
    Draw({QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("Average Lap Times (s)"));
    EXPECT_EQ(Chart().LeftTitle, QStringLiteral("Average Lap Time (s)"));
    EXPECT_EQ(Chart().BottomTitle, QStringLiteral("Lap"));
    EXPECT_EQ(Xs(0), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Ys(0), (std::vector<double>{40, 41, 44, 60, 41, 42}));
    EXPECT_EQ(Chart().series(0).Points[3].Label, QStringLiteral("4"));
    // A point out of a fixed axis is not drawn but stays in the average.
    G->dbcLapTimes->Left.setAutomatic(false);
    G->dbcLapTimes->Left.Min = 40;
    G->dbcLapTimes->Left.Max = 50;
    Draw({QStringLiteral("12")});
    EXPECT_EQ(Xs(0), (std::vector<double>{1, 2, 3, 5, 6}));
    G->dbcLapTimes->Left.setAutomatic(true);

    // Over the fastest laps: x = the laps averaged, no restart at pit laps; "vs Time Of Day" ignored.
    G->menus().setChecked("mnuSortByLapTimes", true);
    G->menus().item("mnuvsTimeOfDay")->setChecked(true);
    Draw({QStringLiteral("12")});
    EXPECT_EQ(Chart().Title, QStringLiteral("Average Lap Times (s) (Sorted)"));
    EXPECT_EQ(Chart().BottomTitle, QStringLiteral("Laps Averaged"));
    EXPECT_EQ(Xs(0), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_DOUBLE_EQ(Ys(0)[1], 40.5);
    EXPECT_DOUBLE_EQ(Ys(0)[5], 46);

    // Speeds: a single 60 s lap on a 1-mile track.
    G->menus().setChecked("mnuSortByLapTimes", false);
    G->menus().setChecked("mnuGraphAsSpeed", true);
    LiveSessionInfo.TrackLength = 1;
    Car("7", {60});
    Draw({QStringLiteral("7")});
    EXPECT_EQ(Chart().Title, QStringLiteral("Average Lap Speed (Kph)"));
    EXPECT_NEAR(Ys(0)[0], 96.56064, 1e-9);
    LiveSessionInfo.Metric = false;
    Draw({QStringLiteral("7")});
    EXPECT_NEAR(Ys(0)[0], 60, 1e-9);

    // At 0.1 ms a 7-minute lap is well within the hour.
    G->menus().setChecked("mnuGraphAsSpeed", false);
    LiveSessionInfo.TimeResolution = 10;
    TCompetitorInfo& slow = Car("9", {42, 42});
    slow.LapTimes[1].LapTime = 7 * 60 * 10000;
    slow.LapTimes[2].LapTime = 3600 * 10000;
    Draw({QStringLiteral("9")});
    EXPECT_EQ(Ys(0), (std::vector<double>{420}));
}

// "By Driver" is unchecked and hidden by every selection of the window's menu, so the item is set here directly.
TEST_F(SectionCharts, AveragesByDriver)
{
    Car("12", {41, 42});
    Car("8", {41});
    Row("SessionLog", "12", "Zed", 7, 40000);
    Row("SessionLog", "12", "Zed", 8, 42000);
    Row("SessionLog", "12", "Amy", 2, 41000);
    Row("SessionLog", "12", "Amy", 3, 45000);
    Row("SessionLog", "12", "Amy", 1, 43000);
    dbSession->commitPending();
    G->menus().item("mnuAverageLaptimes")->trigger();
    G->menus().setChecked("mnuByDriver", true);
    Draw({QStringLiteral("12"), QStringLiteral("8")});
    ASSERT_EQ(Titles(), (QStringList{QStringLiteral("12-Amy"), QStringLiteral("12-Zed")}));
    EXPECT_EQ(Xs(0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Ys(0), (std::vector<double>{43, 42, 43}));
    EXPECT_EQ(Xs(1), (std::vector<double>{1, 2}));
    EXPECT_EQ(Ys(1), (std::vector<double>{40, 41}));
    // Sorted: laps by time, renumbered from 0.
    G->menus().setChecked("mnuSortByLapTimes", true);
    Draw({QStringLiteral("12")});
    EXPECT_EQ(Xs(0), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(Ys(0), (std::vector<double>{41, 42, 43}));
    // Time of day.
    G->menus().setChecked("mnuSortByLapTimes", false);
    G->menus().item("mnuvsTimeOfDay")->setChecked(true);
    Draw({QStringLiteral("12")});
    EXPECT_DOUBLE_EQ(Xs(1)[0], (14 * 3600 + 7 * 60) / 86400.0);
    EXPECT_EQ(Chart().series(1).Points[0].Label, QStringLiteral("14:07:00"));
}

} // namespace
