// The graph-analysis window as the user reaches it: PopUps > "Add Graph" on
// the real main window reading the feed simulator on 127.0.0.1, its pop-up
// menu's choices, prompts, exports, pause, templates and saved settings.

#include "GraphWindowFixture.h"

#include "model/Registry.h"
#include "platform/SVATimer.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QMenu>

namespace {

using namespace lv::feedsim;

// Drives a graph window through menu items alone and checks the results in the window's public
// fields, its chart, the live competitor data and the files it writes. A test first calls Start,
// which serves a generated session and waits until its cars have arrived, then AddGraph, which
// needs the main window that Start made. Input boxes take their text from Answers and leave their
// wording in Prompts, so answers must be queued before the click that asks for them. File boxes
// are replaced test by test through PopupDialogs, and message boxes are counted in Messages.
class GraphWindow : public GraphWindowTest {
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        // Comes after the base set-up. Both lists are handed over once here, while the tests
        // assign Answers anew later on, so the prompts have to read the members themselves and not
        // a copy.
        AnswerPrompts(Prompts, Answers);
    }

    // The program reading a generated session from the simulator, with cars on the grid.
    TfrmMain* Start(SessionType session)
    {
        // Six cars for 0.2 hours, that is 12 minutes of session. The fixed seed gives each run the
        // same session.
        GeneratorOptions options;
        options.cars = 6;
        options.sections = 3;
        options.durationHours = 0.2;
        options.session = session;
        options.seed = 5;
        ServeRace(Server, options);
        TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
        w->show();
        // The 6 matches options.cars. The run type is awaited too, because the choices offered
        // depend on it: Gap Analysis stays checked in a race but not in practice. A timeout is
        // recorded as a failure, yet the test goes on.
        EXPECT_TRUE(WaitFor([] { return LiveCompetitors.length() >= 6 && !LiveSessionInfo.RunType.isEmpty(); }));
        return w;
    }

    // "Add Graph" on the main window, whose menu item is shown and enabled.
    TfrmGraphAnalysis* AddGraph()
    {
        QAction* add = Window->menus().item(QStringLiteral("mnuAddGraph"));
        EXPECT_TRUE(add->isVisible());
        EXPECT_TRUE(add->isEnabled());
        // Qualified because this AddGraph hides the base's overload that takes the main window.
        return GraphWindowTest::AddGraph(*Window);
    }

    // The item is used unchecked, so the name must be one the menu has. A checkable item flips its
    // tick before its handler runs, so a second click on the same item can undo the first.
    static void Click(TfrmGraphAnalysis* g, const char* name) { g->menus().item(name)->trigger(); }

    // A member and not a local of Start, since the program goes on reading from it while the test
    // runs.
    FeedServer Server;
    // One entry for each box shown, as "title | question | default".
    QStringList Prompts;
    // Taken from the front, one for each box; with none left the box counts as cancelled.
    QStringList Answers;
};

TEST_F(GraphWindow, AddGraphOpensOneMoreWindowEachClickAndDraws)
{
    Start(SessionType::Practice);
    EXPECT_EQ(Window->menus().item(QStringLiteral("mnuAddGraph"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F3")));
    TfrmGraphAnalysis* g = AddGraph();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->objectName(), QStringLiteral("frmGraphAnalysis"));
    EXPECT_TRUE(g->isVisible());
    EXPECT_TRUE(g->menus().checked("mnuLapTimeAnalysis"));
    EXPECT_EQ(g->dbcLapTimes->Title, QStringLiteral("Lap Time Analysis - no cars selected."));
    EXPECT_EQ(g->windowTitle(), QStringLiteral("Laptime Chart"));
    // The first window is still open, so the second needs a name of its own and gets the suffix
    // _1.
    TfrmGraphAnalysis* second = AddGraph();
    ASSERT_NE(second, g);
    EXPECT_EQ(second->objectName(), QStringLiteral("frmGraphAnalysis_1"));
    EXPECT_EQ(GraphWindows().size(), 2);

    // Gap Analysis is for races: in practice it checks Laptime Analysis.
    Click(g, "mnuGapAnalysis");
    EXPECT_TRUE(g->menus().checked("mnuLapTimeAnalysis"));
    EXPECT_FALSE(g->menus().checked("mnuGapAnalysis"));

    // Weather: vs Time Of Day, the title, the car items hidden and the 30 s timer.
    EXPECT_FALSE(g->tmrUpdate->isEnabled());
    Click(g, "mnuWeather");
    EXPECT_TRUE(g->menus().checked("mnuvsTimeOfDay"));
    EXPECT_EQ(g->dbcLapTimes->Title, QStringLiteral("Weather"));
    EXPECT_FALSE(g->menus().item("mnuSynchronizeCarList")->isVisible());
    EXPECT_TRUE(g->tmrUpdate->isEnabled());
    EXPECT_EQ(g->tmrUpdate->interval(), 30000u);
    EXPECT_TRUE(g->menus().item("mnuAmbientTemp")->isEnabled());

    // "Clear All Cars" clears the selection of the listed cars.
    Click(g, "mnuLapTimeAnalysis");
    // Selects a car in the live data, as the synchronize click copies the selected cars into
    // CarList. The exact one-car list expected below also shows that no other car was selected.
    const int32_t i = FindOrAddCompetitor(LiveCompetitors[0].CarNumber, -1, false);
    LiveCompetitors[i].Selected = true;
    Click(g, "mnuSynchronizeCarList");
    EXPECT_EQ(g->CarList, QStringList{LiveCompetitors[i].CarNumber});
    Click(g, "mnuClearAllCars");
    EXPECT_FALSE(LiveCompetitors[i].Selected);
    EXPECT_TRUE(g->CarList.isEmpty());
    EXPECT_EQ(g->dbcLapTimes->Title, QStringLiteral("Lap Time Analysis - no cars selected."));
}

TEST_F(GraphWindow, CarPromptsVirtualCarsAndExtrapolate)
{
    Start(SessionType::Race);
    TfrmGraphAnalysis* g = AddGraph();
    ASSERT_TRUE(g);
    // Commas and spaces both separate, and the empty piece between the two commas is dropped,
    // which leaves 12, 7, 3 and 44.
    Answers = {QStringLiteral("12, 7 3,,44")};
    Click(g, "mnuCustomCarList");
    EXPECT_EQ(g->CarList, (QStringList{QStringLiteral("12"), QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("44")}));
    EXPECT_EQ(Prompts.last(),
              QStringLiteral("Edit List of Cars to Graph | Enter comma delimited list of cars to graph | "));
    EXPECT_TRUE(g->menus().checked("mnuCustomCarList"));

    // The cases build on each other: After is the whole list once the answers so far have been
    // given for car 12, so their order matters.
    struct Case {
        const char* Answer;
        QStringList After;
    };
    // An entry of another car, to show that clearing car 12 leaves it alone.
    g->VirtualCars = {QStringLiteral("7G1")};
    // "L" adds 12L, and "1.5" adds 12G1.5 beside it. The list is in text order, so 12G1.5 comes
    // before 12L, and both before 7G1. "abc" is no number and changes nothing; "0" removes both
    // entries of car 12.
    const Case cases[] = {
        {"L", {"12L", "7G1"}},
        {"1.5", {"12G1.5", "12L", "7G1"}},
        {"abc", {"12G1.5", "12L", "7G1"}},
        {"0", {"7G1"}},
    };
    Click(g, "mnuGapAnalysis");
    ASSERT_TRUE(g->menus().checked("mnuGapAnalysis"));
    for (const Case& c : cases) {
        // Two boxes follow one click: the car number, then its offset.
        Answers = {QStringLiteral("12"), QString::fromLatin1(c.Answer)};
        Click(g, "mnuAddVirtualCar");
        EXPECT_EQ(g->VirtualCars, c.After) << c.Answer;
    }
    EXPECT_EQ(Prompts.last(),
              QStringLiteral("Virtual Car Offset to #12 | Offset in seconds (0 or blank to clear), L=lap down: | 0"));

    // A cancelled box answers its default; a bad number keeps the value.
    Answers = {QStringLiteral("3")};
    Click(g, "mnuExtrapolateLaps");
    EXPECT_EQ(g->ExtrapolateLaps, 3);
    EXPECT_TRUE(g->menus().checked("mnuExtrapolateLaps"));
    Answers = {QStringLiteral("x")};
    // The item is already checked, yet this click asks again and leaves it checked, unlike "Max
    // Laps" below, where a second click only unchecks.
    Click(g, "mnuExtrapolateLaps");
    EXPECT_EQ(g->ExtrapolateLaps, 3);
    EXPECT_TRUE(g->menus().checked("mnuExtrapolateLaps"));
    Click(g, "mnuExtrapolateLaps"); // cancelled
    EXPECT_EQ(g->ExtrapolateLaps, 3);

    // "Max Laps": a bad answer keeps the value, sets the caption and says so.
    Answers = {QStringLiteral("20")};
    Click(g, "mnuMaxLaps");
    EXPECT_EQ(g->MaxLapsToGraph, 20);
    EXPECT_EQ(g->menus().item("mnuMaxLaps")->text(), QStringLiteral("Max Laps [20]"));
    Click(g, "mnuMaxLaps"); // unchecked: no prompt
    // Queued after the unchecking click, so that the next click, which checks the item again, is
    // the one that asks.
    Answers = {QStringLiteral("many")};
    Messages.clear();
    Click(g, "mnuMaxLaps");
    EXPECT_EQ(g->MaxLapsToGraph, 20);
    EXPECT_EQ(Messages.size(), 1);
}

TEST_F(GraphWindow, PauseHoldsTicksAndCallsWithoutSender)
{
    Start(SessionType::Race);
    TfrmGraphAnalysis* g = AddGraph();
    ASSERT_TRUE(g);
    Click(g, "mnuPause");
    ASSERT_TRUE(g->menus().checked("mnuPause"));
    // Counted once the pause is on, so that a repaint made by the pause click itself does not
    // matter.
    const int before = g->dbcLapTimes->repaints();
    // Two changes while paused, to show that the title gets its suffix once and not once for each
    // change.
    Answers = {QStringLiteral("2")};
    Click(g, "mnuExtrapolateLaps");
    Answers = {QStringLiteral("2")};
    Click(g, "mnuExtrapolateLaps");
    EXPECT_EQ(g->windowTitle().count(QStringLiteral(" (PAUSED)")), 1);
    EXPECT_TRUE(g->windowTitle().endsWith(QStringLiteral(" (PAUSED)")));
    // Calls the timer's handler directly instead of waiting for a tick. The unchanged count covers
    // this tick and both changes above.
    g->tmrUpdate->onTimer()(g->tmrUpdate);
    EXPECT_EQ(g->dbcLapTimes->repaints(), before);
    Click(g, "mnuVsLap"); // a command still draws
    EXPECT_EQ(g->dbcLapTimes->repaints(), before + 1);
    EXPECT_EQ(g->windowTitle().count(QStringLiteral("PAUSED")), 1);
}

TEST_F(GraphWindow, ExportsOfTheChartsPoints)
{
    // Keeps the expected "80.000" free of the system's decimal separator.
    DecimalSeparatorGuard dot(u'.');
    Start(SessionType::Race);
    TfrmGraphAnalysis* g = AddGraph();
    ASSERT_TRUE(g);
    graph::TChart& chart = *g->dbcLapTimes;
    // Replaces whatever the window drew with known points, as the export writes what the chart
    // holds.
    chart.clearSeries();
    graph::TChartSeries& a = chart.addSeries(graph::TSeriesKind::Line);
    a.Title = QStringLiteral("12");
    for (int x = 0; x < 3; ++x)
        a.add(x, 80 + x);
    // Two points longer than the first series, so rows 3 and 4 have no value for car 12 and show a
    // single space there.
    graph::TChartSeries& b = chart.addSeries(graph::TSeriesKind::Line);
    b.Title = QStringLiteral("7");
    for (int x = 0; x < 5; ++x)
        b.add(x, 90 + x / 4.0);
    LiveSessionInfo.TimeResolution = 1;
    Click(g, "mnuCopyDatatoClipboard");
    // Each cell ends in a tab and each row in a lone carriage return; the CSV below uses commas
    // and a carriage return with line feed. At x = 1 the second value is 90 + 1/4, written 90.250.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("#\t\"12\"\t\"7\"\t\r0\t80.000\t90.000\t\r1\t81.000\t90.250\t\r"
                                                                "2\t82.000\t90.500\t\r3\t \t90.750\t\r4\t \t91.000\t\r"));
    const QString csv = Folder + QStringLiteral("chart.csv");
    popups::PopupDialogs().SaveFile = [&csv](const QString& title, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Save CSV"));
        return std::optional<QString>(csv);
    };
    Click(g, "mnuSaveCSV");
    // Opened without text mode, so the line ends are compared byte for byte.
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("#,\"12\",\"7\",\r\n0,80.000,90.000,\r\n"));
    EXPECT_TRUE(text.endsWith("4, ,91.000,\r\n"));

    // A file that cannot be made is reported; nothing is written.
    const QString bad = Folder + QStringLiteral("no/such/folder/chart.csv");
    popups::PopupDialogs().SaveFile = [&bad](const QString&, const QString&, const QString&) { return std::optional<QString>(bad); };
    Messages.clear();
    Click(g, "mnuSaveCSV");
    EXPECT_EQ(Messages.size(), 1);
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(GraphWindow, TemplateRoundTripAndABadTemplateLeavesTheChart)
{
    Start(SessionType::Race);
    TfrmGraphAnalysis* g = AddGraph();
    ASSERT_TRUE(g);
    graph::TChart& chart = *g->dbcLapTimes;
    chart.clearSeries();
    chart.Title = QStringLiteral("Kept");
    chart.LeftTitle = QStringLiteral("Lap Time");
    graph::TChartSeries& s = chart.addSeries(graph::TSeriesKind::Point);
    // The quotes check that a title is escaped on saving and read back whole.
    s.Title = QStringLiteral("12 \"A\"");
    s.Color = 0x123456;
    s.Axis = graph::TAxisSide::Right;
    s.add(1, 81.25, QStringLiteral("L1"));
    s.add(2, 80.5, QStringLiteral("L2"), 0x00FF00);
    const QString tee = Folder + QStringLiteral("chart.tee");
    popups::PopupDialogs().SaveFile = [&tee](const QString&, const QString&, const QString&) { return std::optional<QString>(tee); };
    Click(g, "mnuSaveSettings");
    ASSERT_TRUE(QFile::exists(tee));

    // Wipes what was saved, so that the checks after loading cannot pass on leftovers.
    chart.clearSeries();
    chart.Title = QStringLiteral("Other");
    popups::PopupDialogs().OpenFile = [&tee](const QString&, const QString& filter, const QString&) {
        EXPECT_EQ(filter, QStringLiteral("Chart Template|*.tee|All Files|*.*"));
        return std::optional<QString>(tee);
    };
    Click(g, "mnuLoadSettings");
    ASSERT_EQ(chart.seriesCount(), 1);
    EXPECT_EQ(chart.Title, QStringLiteral("Kept"));
    EXPECT_EQ(chart.LeftTitle, QStringLiteral("Lap Time"));
    const graph::TChartSeries& back = chart.series(0);
    EXPECT_EQ(back.kind(), graph::TSeriesKind::Point);
    EXPECT_EQ(back.Title, QStringLiteral("12 \"A\""));
    EXPECT_EQ(back.Color, 0x123456);
    EXPECT_EQ(back.Axis, graph::TAxisSide::Right);
    // Stops here on a wrong count, since Points[1] is read next. 80.5 is exact in binary, so plain
    // equality holds.
    ASSERT_EQ(back.Points.size(), 2u);
    EXPECT_EQ(back.Points[1].Y, 80.5);
    EXPECT_EQ(back.Points[1].Label, QStringLiteral("L2"));
    EXPECT_EQ(back.Points[1].Color, 0x00FF00);

    // Truncated and foreign files: a message, the chart as it was.
    for (const QByteArray& content : {QByteArray("{\"Format\": \"Lapvane chart template\", \"Title\": "),
                                      QByteArray("{\"Format\": \"other\"}"), QByteArray("TPF0 binary")}) {
        // Overwrites the same path, which the open box still answers. The contents are in turn a
        // right format name cut off midway, a complete object with another format name, and bytes
        // that are no such object at all.
        QFile f(tee);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closed before loading, so that the bytes are on disk when the window reads them.
        f.close();
        Messages.clear();
        Click(g, "mnuLoadSettings");
        EXPECT_EQ(Messages.size(), 1);
        EXPECT_EQ(chart.Title, QStringLiteral("Kept"));
        EXPECT_EQ(chart.seriesCount(), 1);
    }
}

TEST_F(GraphWindow, SavedSettingsOpenTheNextWindowOnTheSavedType)
{
    Start(SessionType::Race);
    TfrmGraphAnalysis* g = AddGraph();
    ASSERT_TRUE(g);
    Click(g, "mnuWeather");
    Click(g, "mnuDarkMode");
    // Set on the field directly, to check that a value without a tick is saved too.
    g->GraphLineWidth = 2;
    Window->menus().item(QStringLiteral("mnuSaveSettings"))->trigger();
    const lv::IniFile saved = ProgramIni();
    // The defaults false and 0 differ from the expected values, so a missing key fails the check.
    EXPECT_TRUE(saved.readBool(QStringLiteral("frmGraphAnalysis"), QStringLiteral("mnuWeather"), false));
    EXPECT_EQ(saved.readInteger(QStringLiteral("frmGraphAnalysis"), QStringLiteral("GraphLineWidth"), 0), 2);
    EXPECT_TRUE(saved.sectionExists(QStringLiteral("frmMain"))); // the main window's keys are still there

    // The old window has to be gone before the next opens, so that the new one can take the plain
    // name and with it the section just saved; g is not used after this.
    CloseWindowsOf(QStringLiteral("Graph"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TfrmGraphAnalysis* again = AddGraph();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->menus().checked("mnuWeather"));
    EXPECT_TRUE(again->menus().checked("mnuDarkMode"));
    EXPECT_EQ(again->GraphLineWidth, 2);
    EXPECT_EQ(again->dbcLapTimes->Title, QStringLiteral("Weather"));
    // The running timer shows that the saved type was put into effect, not just ticked in the
    // menu.
    EXPECT_TRUE(again->tmrUpdate->isEnabled());
}

TEST(GraphLicense, TheGplTextIsInTheRepository)
{
    // The macro must be a string literal, as it is joined to "/LICENSE" when compiled; the source
    // folder must therefore be present where the test runs.
    QFile license(QStringLiteral(LAPVANE_SOURCE_DIR "/LICENSE"));
    ASSERT_TRUE(license.open(QIODevice::ReadOnly));
    const QByteArray text = license.readAll();
    EXPECT_TRUE(text.contains("GNU GENERAL PUBLIC LICENSE"));
    EXPECT_TRUE(text.contains("Version 3, 29 June 2007"));
}

} // namespace
