// What the graph window puts on the screen, read from the drawn chart: the
// window opened by PopUps > "Add Graph" on the real program reading a race
// the feed simulator serves on 127.0.0.1. Car colours, time axes, bars under
// their own labels, exports with every point, and a restored window that
// changes chart type on the first choice.

#include "GraphWindowFixture.h"

#include "model/Registry.h"
#include "platform/SVATimer.h"
#include "util/IniFile.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

using namespace lv::feedsim;

class ChartDisplay : public GraphWindowTest {
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        AnswerPrompts(Prompts, Answers);
    }

    // The program reading a 12-car race with three drivers a car until the
    // first three cars have `laps` laps.
    void Start(int laps = 8, int cars = 12)
    {
        GeneratorOptions options;
        options.cars = cars;
        options.sections = 4;
        options.durationHours = 0.4;
        options.driversPerCar = 3;
        options.stintLaps = 5;
        options.seed = 104;
        ASSERT_NO_FATAL_FAILURE(ServeRace(Server, options));
        TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
        w->show();
        ASSERT_TRUE(WaitFor(
            [laps, cars] {
                if (LiveCompetitors.length() < cars || LiveSessionInfo.RunType != QLatin1String("R"))
                    return false;
                for (int i = 0; i < 3; ++i) {
                    if (LiveCompetitors[i].Laps < laps)
                        return false;
                }
                return true;
            }));
    }

    // "Add Graph", then "Custom Car List" answered with the first three cars.
    TfrmGraphAnalysis* GraphOfThreeCars()
    {
        TfrmGraphAnalysis* g = AddGraph(*Window);
        if (!g)
            return nullptr;
        Cars = {LiveCompetitors[0].CarNumber, LiveCompetitors[1].CarNumber, LiveCompetitors[2].CarNumber};
        Answers = {Cars.join(QStringLiteral(", "))};
        g->menus().item("mnuCustomCarList")->trigger();
        return g;
    }

    static void Click(TfrmGraphAnalysis* g, const char* name) { g->menus().item(name)->trigger(); }

    FeedServer Server;
    QStringList Prompts;
    QStringList Answers;
    QStringList Cars;
};

int pointCount(const graph::TChart& chart)
{
    int n = 0;
    for (int i = 0; i < chart.seriesCount(); ++i)
        n += int(chart.series(i).Points.size());
    return n;
}

TEST_F(ChartDisplay, ThreeCarsInThreeHuesOnAReadableTimeOfDayAxisAndEveryPointExported)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    TfrmGraphAnalysis* g = GraphOfThreeCars();
    ASSERT_TRUE(g);
    const graph::TChart& chart = *g->dbcLapTimes;
    Click(g, "mnuLapTimeAnalysis");
    ASSERT_EQ(chart.seriesCount(), 3);

    // Each car in a colour of its own: saturated, hues at least 20 degrees apart.
    std::vector<QColor> colors;
    for (int i = 0; i < 3; ++i) {
        const QColor c = chart.shownColor(i).toHsv();
        EXPECT_GT(c.hsvSaturationF(), 0.3f) << chart.series(i).Title.toStdString();
        colors.push_back(c);
    }
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            const int d = std::abs(colors[size_t(a)].hsvHue() - colors[size_t(b)].hsvHue());
            EXPECT_GE(std::min(d, 360 - d), 20) << a << " " << b;
        }
    }

    // By lap: the lap numbers, rising, upright.
    const QList<std::pair<QString, double>> laps = chart.shownBottomLabels();
    ASSERT_GE(laps.size(), 3);
    for (qsizetype i = 0; i < laps.size(); ++i) {
        EXPECT_EQ(laps[i].first, QString::number(qRound(laps[i].second)));
        if (i > 0)
            EXPECT_GT(laps[i].second, laps[i - 1].second);
    }
    EXPECT_EQ(chart.shownBottomLabelsAngle(), 0);

    // By time of day: h:mm:ss times at whole minutes, rising, slanted at 45 degrees.
    Click(g, "mnuvsTimeOfDay");
    const QList<std::pair<QString, double>> times = chart.shownBottomLabels();
    ASSERT_GE(times.size(), 3);
    const QRegularExpression hms(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d$"));
    QTime previous;
    for (const auto& [text, x] : times) {
        EXPECT_TRUE(hms.match(text).hasMatch()) << text.toStdString();
        const QTime t = QTime::fromString(text, QStringLiteral("h:mm:ss"));
        ASSERT_TRUE(t.isValid()) << text.toStdString();
        EXPECT_EQ(t.second(), 0) << text.toStdString();
        EXPECT_NEAR(t.msecsSinceStartOfDay() / 86400000.0, x - std::floor(x), 1e-6);
        if (previous.isValid())
            EXPECT_GT(t, previous);
        previous = t;
    }
    EXPECT_EQ(chart.shownBottomLabelsAngle(), 45);

    // "Save CSV": one row per drawn point, each named by its time.
    const QString csv = Folder + QStringLiteral("laps.csv");
    popups::PopupDialogs().SaveFile = [&csv](const QString&, const QString&, const QString&) {
        return std::optional<QString>(csv);
    };
    Click(g, "mnuSaveCSV");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    int cells = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList row = lines[i].split(u',');
        EXPECT_TRUE(QTime::fromString(row[0], QStringLiteral("hh:mm:ss.zzz")).isValid()) << row[0].toStdString();
        for (qsizetype c = 1; c < row.size(); ++c)
            cells += row[c].trimmed().isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(cells, pointCount(chart));
    EXPECT_GE(cells, 3 * 8);
}

// The section chart keeps an increment of 1 in every mode; by time of day that
// is a day, which must not leave the axis bare. Before a section is chosen the
// empty chart carries its own axis titles, not the previous type's.
TEST_F(ChartDisplay, SectionChartAxesReadableAndTowLegendInCarColours)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    TfrmGraphAnalysis* g = GraphOfThreeCars();
    ASSERT_TRUE(g);
    const graph::TChart& chart = *g->dbcLapTimes;
    Click(g, "mnuGapToLeaderAnalysis");
    Click(g, "mnuvsTimeOfDay");
    Click(g, "mnuSectionAnalysis");
    EXPECT_EQ(chart.Title, QStringLiteral("Section Analysis - please select section"));
    EXPECT_EQ(chart.LeftTitle, QStringLiteral("Section Time (s)"));
    EXPECT_EQ(chart.BottomTitle, QStringLiteral("TOD"));
    EXPECT_EQ(chart.seriesCount(), 0);

    QAction* holder = g->menus().item("mnuSelectSection");
    ASSERT_TRUE(holder && holder->menu());
    QAction* first = nullptr;
    for (QAction* a : holder->menu()->actions()) {
        if (!first && !a->isSeparator())
            first = a;
    }
    ASSERT_TRUE(first);
    first->trigger();
    ASSERT_GT(pointCount(chart), 3);
    const QList<std::pair<QString, double>> times = chart.shownBottomLabels();
    ASSERT_GE(times.size(), 2);
    for (qsizetype i = 0; i < times.size(); ++i) {
        EXPECT_TRUE(QTime::fromString(times[i].first, QStringLiteral("h:mm:ss")).isValid()) << times[i].first.toStdString();
        if (i > 0)
            EXPECT_GT(times[i].second, times[i - 1].second);
    }

    // The tow chart draws points without lines: each legend row still shows its car's colour.
    std::vector<QRgb> carColors;
    for (int i = 0; i < chart.seriesCount(); ++i)
        carColors.push_back(chart.shownColor(i).rgb());
    Click(g, "mnuTowAnalysis");
    ASSERT_EQ(chart.seriesCount(), 3);
    g->resize(900, 600);
    QCoreApplication::processEvents();
    const QImage picture = g->dbcLapTimes->viewport()->grab().toImage();
    const QList<QRect> rows = chart.shownLegendRows();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QRgb want = carColors[size_t(i)];
        bool found = false;
        for (int x = rows[i].left(); x < rows[i].left() + 24 && !found; ++x) {
            for (int y = rows[i].top(); y <= rows[i].bottom() && !found; ++y)
                found = picture.pixel(x, y) == want;
        }
        EXPECT_TRUE(found) << chart.series(i).Title.toStdString();
    }
}

TEST_F(ChartDisplay, EachBarStandsUnderItsOwnLabelBesideTheOtherCarsBars)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    TfrmGraphAnalysis* g = GraphOfThreeCars();
    ASSERT_TRUE(g);
    const graph::TChart& chart = *g->dbcLapTimes;
    // The passes charts' items are hidden at creation; enabled, the item draws as any other type.
    QAction* passes = g->menus().item("mnuPassesPerLap");
    passes->setEnabled(true);
    passes->trigger();
    ASSERT_EQ(chart.seriesCount(), 3);
    const std::vector<graph::TShownBar>& bars = chart.shownBars();
    ASSERT_EQ(int(bars.size()), pointCount(chart));
    const QList<std::pair<QString, double>> labels = chart.shownBottomLabels();
    ASSERT_GE(labels.size(), 3);
    for (const auto& label : labels) {
        // The label names its lap, and the lap's bars stand around it.
        const QString& text = label.first;
        const double x = label.second;
        EXPECT_EQ(text, QString::number(qRound(x)));
        const int around = int(std::count_if(bars.begin(), bars.end(), [x](const graph::TShownBar& b) {
            return b.X0 < x + 0.5 && b.X1 > x - 0.5;
        }));
        EXPECT_EQ(around, 3) << text.toStdString();
    }
    // No two bars overlap: the cars' bars of one lap stand side by side.
    std::vector<std::pair<double, double>> spans;
    for (const graph::TShownBar& b : bars)
        spans.push_back({b.X0, b.X1});
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE(spans[i - 1].second, spans[i].first + 1e-9);
    // In the car's colour.
    EXPECT_EQ(bars.front().Color.rgb(), chart.shownColor(0).rgb());
}

TEST_F(ChartDisplay, RestoredWindowChangesTypeOnTheFirstChoiceAndKeepsItsCars)
{
    ASSERT_NO_FATAL_FAILURE(Start(3));
    TfrmGraphAnalysis* g = GraphOfThreeCars();
    ASSERT_TRUE(g);
    Click(g, "mnuGapAnalysis");
    ASSERT_TRUE(g->menus().checked("mnuGapAnalysis"));
    Window->menus().item(QStringLiteral("mnuSaveSettings"))->trigger();
    CloseWindowsOf(QStringLiteral("Graph"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    TfrmGraphAnalysis* again = AddGraph(*Window);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->menus().checked("mnuGapAnalysis"));
    EXPECT_FALSE(again->menus().checked("mnuLapTimeAnalysis"));
    EXPECT_EQ(again->CarList, Cars);
    Click(again, "mnuTowAnalysis");
    EXPECT_TRUE(again->menus().checked("mnuTowAnalysis"));
    EXPECT_FALSE(again->menus().checked("mnuGapAnalysis"));
    EXPECT_TRUE(again->dbcLapTimes->Title.startsWith(QStringLiteral("Tow Analysis"))) << again->dbcLapTimes->Title.toStdString();
    Click(again, "mnuLapTimeAnalysis");
    EXPECT_FALSE(again->menus().checked("mnuTowAnalysis"));
    EXPECT_EQ(again->dbcLapTimes->seriesCount(), 3);
}

TEST_F(ChartDisplay, TheLegendListsEveryCarOfAThirtyCarField)
{
    ASSERT_NO_FATAL_FAILURE(Start(3, 30));
    TfrmGraphAnalysis* g = AddGraph(*Window);
    ASSERT_TRUE(g);
    g->resize(1000, 620);
    QCoreApplication::processEvents();
    Click(g, "mnuSelectAllCars");
    // The legend settles its font over a few layouts.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const graph::TChart& chart = *g->dbcLapTimes;
    ASSERT_EQ(chart.seriesCount(), 30);
    if (!qEnvironmentVariableIsEmpty("LV_LEGEND_SHOT"))
        g->grab().save(qEnvironmentVariable("LV_LEGEND_SHOT"));
    // Every car's row is laid out inside the legend's box and the chart, in
    // a font still readable, and a click on a row finds its car.
    const QRect box = chart.legendRect();
    EXPECT_TRUE(chart.viewport()->rect().contains(box)) << box.top() << " " << box.bottom();
    const QList<QRect> rows = chart.shownLegendRows();
    ASSERT_EQ(rows.size(), 30);
    for (const QRect& r : rows) {
        EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(r)) << r.top() << " " << r.bottom() << " in " << box.bottom();
        EXPECT_GE(r.height(), 8);
    }
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(chart.legendSeriesAt(rows[i].center()), i) << chart.series(i).Title.toStdString();
}

// Offscreen pictures of every chart type a user reaches on a served race, for
// a person to look at: set LV_CHART_SHOTS to a folder to write them.
TEST_F(ChartDisplay, Screenshots)
{
    const QString folder = qEnvironmentVariable("LV_CHART_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "LV_CHART_SHOTS names no folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_NO_FATAL_FAILURE(Start(12));
    TfrmGraphAnalysis* g = GraphOfThreeCars();
    ASSERT_TRUE(g);
    g->resize(1000, 620);
    for (const QString& car : {LiveCompetitors[3].CarNumber, LiveCompetitors[4].CarNumber})
        g->CarList << car;
    const auto shot = [&](const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(g->grab().save(folder + u'/' + name + QStringLiteral(".png")));
    };
    const auto type = [&](const char* item) {
        QAction* a = g->menus().item(item);
        a->setEnabled(true);
        a->trigger();
    };
    // Before a section is chosen the section chart is empty but titled for its own type.
    type("mnuSectionAnalysis");
    shot(QStringLiteral("SectionAnalysis_none"));
    EXPECT_EQ(g->dbcLapTimes->LeftTitle, QStringLiteral("Section Time (s)"));
    QAction* sections = g->menus().item("mnuSelectSection");
    ASSERT_TRUE(sections && sections->menu() && !sections->menu()->actions().isEmpty());
    // The section with the most points: a pit-lane section has a point on pit laps only.
    QAction* section = nullptr;
    int most = -1;
    for (QAction* a : sections->menu()->actions()) {
        if (a->isSeparator())
            continue;
        a->trigger();
        if (pointCount(*g->dbcLapTimes) > most) {
            most = pointCount(*g->dbcLapTimes);
            section = a;
        }
    }
    ASSERT_TRUE(section);
    section->trigger();
    for (const char* t : {"mnuLapTimeAnalysis", "mnuGapAnalysis", "mnuGapOnTrackAnalysis", "mnuGapToLeaderAnalysis",
                          "mnuSectionAnalysis", "mnuAverageLaptimes", "mnuTowAnalysis", "mnuLapDiffAnalysis",
                          "mnuLapAnalysis", "mnuPassesPerLap", "mnuPassesPerSection"}) {
        type(t);
        if (qstrcmp(t, "mnuLapDiffAnalysis") == 0 || qstrcmp(t, "mnuLapAnalysis") == 0) {
            Click(g, "mnuCompareBestLap");
            Click(g, "mnuBaseLapBestLap");
        }
        Click(g, "mnuVsLap");
        shot(QString::fromLatin1(t + 3) + QStringLiteral("_lap"));
        Click(g, "mnuvsTimeOfDay");
        shot(QString::fromLatin1(t + 3) + QStringLiteral("_tod"));
    }
    type("mnuWeather");
    Click(g, "mnuAmbientTemp");
    Click(g, "mnuTrackTemp");
    shot(QStringLiteral("Weather"));
}

} // namespace
