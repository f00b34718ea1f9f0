// The operator's commands on the real main window: corrections from the
// session-status grid and the best-splits grid, the Options, Help and pop-up
// menu items, team cars, hidden competitors and the Classes sub-menus.

#include "RaceFixture.h"

#include "grid/ResultsOptions.h"
#include "main/SessionCommands.h"
#include "model/Registry.h"
#include "platform/ui/StringGrid.h"

#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QTest>

#include <deque>

namespace {

// One record per input box shown: its title, its prompt and the text offered as the answer, kept
// so a test can check what the user would have seen.
struct Asked {
    QString Title;
    QString Prompt;
    QString Text;
};

// Replaces the window's input box with a script. Each box takes the next entry of Answers and
// leaves a record in Boxes, so a test queues its answers, runs a command, then checks both the
// boxes and the session's state.
class Commands : public RaceTest {
protected:
    TfrmMain* Open()
    {
        TfrmMain* w = MakeWindow();
        // The handler goes in before the window is shown, and it captures this fixture, so every
        // test gets its window from here before it runs a command.
        w->Dialogs.InputText = [this](const QString& title, const QString& prompt,
                                      const QString& text) -> std::optional<QString> {
            // Recorded before the queue is looked at, so a box that finds no answer left still
            // counts in Boxes.
            Boxes.push_back({title, prompt, text});
            // An empty queue stands for a cancelled box. That differs from a queued empty string,
            // which is an answer and which the session filter test relies on.
            if (Answers.empty())
                return std::nullopt;
            const QString a = Answers.front();
            Answers.pop_front();
            return a;
        };
        w->show();
        return w;
    }

    // A double-click on a data cell of a grid, as the user does it.
    static void DoubleClick(QTableView* grid, int col, int row)
    {
        // Rows are passed counting from 1 and the model counts from 0, so row 1 here is model row
        // 0.
        const QModelIndex index = grid->model()->index(row - 1, col);
        // visualRect gives viewport coordinates, so the cell has to be scrolled into view or the
        // click would land outside the viewport.
        grid->scrollTo(index);
        const QPoint at = grid->visualRect(index).center();
        // A failed ASSERT leaves only this helper, not the calling test, so the checks after the
        // call still run and may fail as a consequence.
        ASSERT_TRUE(grid->isVisible() && grid->viewport()->rect().contains(at))
            << grid->objectName().toStdString() << " " << at.x() << "," << at.y() << " in " << grid->viewport()->width()
            << "x" << grid->viewport()->height();
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    }

    // Adds the car if it is not there yet and returns its index in LiveCompetitors. A status in
    // parentheses, such as "(Active)", is how a hidden car is stored.
    static int32_t AddCar(const QString& number, const QString& status = QStringLiteral("Active"))
    {
        const int32_t i = FindOrAddCompetitor(number, -1, true);
        LiveCompetitors[i].Status = status;
        return i;
    }

    // Taken from the front. Assigning a new list drops whatever an earlier step left unused.
    std::deque<QString> Answers;
    // Grows until it is cleared, so a test clears it before counting the boxes of one step.
    std::vector<Asked> Boxes;
};

// The first steps go through real double-clicks; the later ones call SetSessionDuration directly,
// where the number picks which values are asked for. The steps share one session, so later
// expectations build on values set earlier.
TEST_F(Commands, StatusGridDoubleClicksCorrectTheSession)
{
    TfrmMain* w = Open();
    TSessionInfo& s = LiveSessionInfo;
    s.TimeResolution = 1;

    // "To Go": the duration only outside a race, the total laps too in one.
    s.RunType = QStringLiteral("P");
    Answers = {QStringLiteral("1:30:00")};
    DoubleClick(w->sgdSessionStatus, 2, 1);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Title, QStringLiteral("[2] Session Duration"));
    // 1:30:00 is 1 * 3600 + 30 * 60 = 5400 seconds.
    EXPECT_EQ(s.SessionDuration, 5400.0);
    Boxes.clear();
    s.RunType = QStringLiteral("R");
    Answers = {QStringLiteral("2:00:00"), QStringLiteral("120")};
    DoubleClick(w->sgdSessionStatus, 2, 1);
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].Prompt, QStringLiteral("Enter Total Laps (Laps)"));
    EXPECT_EQ(s.SessionDuration, 7200.0);
    EXPECT_EQ(s.FinishAtLap, 120);

    // Yellow laps: green = leader lap - yellow - 1.
    s.LeaderLap = 40;
    Answers = {QStringLiteral("5")};
    w->SetSessionDuration(4);
    EXPECT_EQ(s.YellowLaps, 5);
    // 40 - 5 - 1 = 34.
    EXPECT_EQ(s.GreenLaps, 34);
    Answers = {QStringLiteral("five")};
    w->SetSessionDuration(4);
    EXPECT_EQ(s.YellowLaps, 5) << "unreadable: unchanged";

    // Flag times with no flag start yet.
    s.ElapsedSeconds = 5400;
    s.FlagStartTime = 0;
    // The first answer is the green time, 3600 s, so the second box offers 5400 - 3600 = 1800 s,
    // shown as 30:00.000. The second answer sets yellow to 600 s.
    Answers = {QStringLiteral("1:00:00"), QStringLiteral("0:10:00"), QStringLiteral("0:00:00")};
    Boxes.clear();
    w->SetSessionDuration(5);
    ASSERT_EQ(Boxes.size(), 3u);
    EXPECT_EQ(Boxes[1].Text, QStringLiteral("30:00.000")) << "elapsed - green offered";
    // One second less than the elapsed 5400, now that the flag start was 0 when the command ran.
    EXPECT_EQ(s.FlagStartTime, 5399.0);
    // Not the 3600 typed: the result equals the elapsed 5400 less the 600 of yellow and the 0 of
    // the third answer.
    EXPECT_EQ(s.GreenTime, 4800.0);
    EXPECT_EQ(s.YellowTime, 600.0);
    // An unreadable answer ends the sequence there.
    Answers = {QStringLiteral("1:00:00"), QStringLiteral("soon")};
    Boxes.clear();
    w->SetSessionDuration(5);
    // The third box is not reached after "soon", and the yellow time keeps the 600 from the round
    // before.
    EXPECT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(s.YellowTime, 600.0);

    // Start time, offsets, flag-time and lap-count resets.
    Answers = {QStringLiteral("14:00:00")};
    w->SetSessionDuration(1);
    // At a time resolution of 1 the start is held in thousandths of a second: 14 hours are 50,400
    // s, so 50,400,000.
    EXPECT_EQ(s.StartTime, 14 * 3600 * 1000);
    Answers = {QStringLiteral("-5"), QStringLiteral("x")};
    w->SetSessionDuration(0);
    EXPECT_EQ(s.TODOffsetHours, -5);
    EXPECT_EQ(s.RPTODOffsetHours, 0);
    // Laps are indexed from 1, so entry 0 stays empty. Lap 1 is green and lap 2 yellow, which
    // gives the recount one of each.
    LapOrder.setLength(3);
    for (int lap = 1; lap < 3; ++lap) {
        LapOrder[lap].setLength(2);
        LapOrder[lap][1].TrackStatus = lap == 1 ? QStringLiteral("G") : QStringLiteral("Y");
    }
    Questions.clear();
    w->SetSessionDuration(3);
    EXPECT_EQ(Questions, (QStringList {QStringLiteral("Reset Flag Times?"), QStringLiteral("Reset Lap Counts?")}));
    EXPECT_EQ(s.GreenTime, 0.0);
    // Counted afresh from LapOrder: green goes from 34 to 1 and yellow from 5 to 1.
    EXPECT_EQ(s.GreenLaps, 1);
    EXPECT_EQ(s.YellowLaps, 1);
}

TEST_F(Commands, FilterQRankLapFactorGap2UsAndPasses)
{
    TfrmMain* w = Open();
    QAction* filter = w->menus().item(QStringLiteral("mnuFilterSession"));
    // Typed in lower case and expected in upper case in the filter itself, the menu text and the
    // ini file.
    Answers = {QStringLiteral("r1*")};
    filter->trigger();
    EXPECT_EQ(SessionFilter, QStringLiteral("R1*"));
    EXPECT_EQ(filter->text(), QStringLiteral("Filter Session (R1*)"));
    EXPECT_TRUE(Questions.contains(QStringLiteral("Save SessionFilter (restore filter between sessions)?")));
    EXPECT_EQ(ProgramIni().readString(QStringLiteral("TimeGear"), QStringLiteral("SessionFilter"), {}), QStringLiteral("R1*"));
    Questions.clear();
    // Without the star there is no question about saving, and the entry saved a moment ago is
    // removed.
    Answers = {QStringLiteral("r1")};
    filter->trigger();
    EXPECT_TRUE(Questions.isEmpty());
    EXPECT_FALSE(ProgramIni().valueExists(QStringLiteral("TimeGear"), QStringLiteral("SessionFilter")));
    // An empty answer, not a cancelled box: it switches the filter off.
    Answers = {QString()};
    filter->trigger();
    EXPECT_EQ(filter->text(), QStringLiteral("Filter Session (disabled)"));

    QAction* qrank = w->menus().item(QStringLiteral("mnuSortByQRankPlus"));
    Answers = {QStringLiteral("3")};
    qrank->trigger();
    EXPECT_TRUE(qrank->isChecked());
    EXPECT_EQ(qrank->text(), QStringLiteral("Sort By QRank_3"));
    // Triggering a checkable action flips its mark before the handler runs, so a rejected answer
    // has to put the mark back for the menu to agree with the lap still in use.
    Answers = {QStringLiteral("abc")};
    qrank->trigger();
    EXPECT_TRUE(qrank->isChecked()) << "the mark stays";
    EXPECT_EQ(w->QRankLap, 3);
    EXPECT_TRUE(Messages.contains(QStringLiteral("Invalid Lap Number abc. Lap not changed.")));
    // A negative lap switches the sort off and restores the plain menu text.
    Answers = {QStringLiteral("-1")};
    qrank->trigger();
    EXPECT_FALSE(qrank->isChecked());
    EXPECT_EQ(qrank->text(), QStringLiteral("Sort By QRank+"));

    Answers = {QStringLiteral("8")};
    w->menus().item(QStringLiteral("mnuSetLapFactor"))->trigger();
    EXPECT_EQ(ResultsOptions.OutingLapFactor, 8);

    // "Laps" keeps its saved state when clicked; the radio pair sets the mode.
    QAction* laps = w->menus().item(QStringLiteral("mnuGap2UsLaps"));
    const bool before = laps->isChecked();
    laps->trigger();
    EXPECT_EQ(laps->isChecked(), before);
    w->menus().item(QStringLiteral("mnuGap2UsCompareElapsedTime"))->trigger();
    EXPECT_TRUE(ResultsOptions.Gap2UsCompareElapsedTime);
    EXPECT_FALSE(ResultsOptions.Gap2UsCalculateLaptimes);

    Messages.clear();
    w->menus().item(QStringLiteral("mnuRecalculatePasses"))->trigger();
    // No race is served here, so the recount has nothing to go through and reports 0 iterations.
    // The time taken varies, so only the text around it is compared.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("Recalculate Passes (0 iterations) took "))) << Messages[0].toStdString();
    EXPECT_TRUE(Messages[0].endsWith(QStringLiteral(" s.")));
}

// The Track Status menu sits under Options, hidden and off for the run, and
// what its items run sets the track status; Telemetry > Enabled drives the
// decoder's switch from the saved mark on and at every click.
TEST_F(Commands, TrackStatusItemsAndTelemetrySwitch)
{
    // The mark has to be on disk before Open builds the window, because the first check is about
    // the state at start.
    lv::IniFile ini = ProgramIni();
    ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuTelemetryEnabled"), true);
    ASSERT_TRUE(ini.updateFile());
    TfrmMain* w = Open();
    ASSERT_TRUE(TimeGear);
    EXPECT_TRUE(TimeGear->TelemetryEnabled) << "the saved mark at start";

    QAction* status = w->menus().item(QStringLiteral("mnuTrackStatus"));
    ASSERT_TRUE(status->menu());
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuOptions"))->menu()->actions().contains(status));
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(status->isEnabled());
    // Starts at a status that neither item sets, so each change below can only come from the item
    // triggered.
    LiveSessionInfo.TrackStatus = QStringLiteral("R");
    w->menus().item(QStringLiteral("mnuFlagYELLOW"))->trigger();
    EXPECT_EQ(LiveSessionInfo.TrackStatus, QStringLiteral("Y"));
    w->menus().item(QStringLiteral("mnuFlagGREEN"))->trigger();
    EXPECT_EQ(LiveSessionInfo.TrackStatus, QStringLiteral("G"));

    QAction* telemetry = w->menus().item(QStringLiteral("mnuTelemetryEnabled"));
    telemetry->trigger();
    EXPECT_FALSE(telemetry->isChecked());
    EXPECT_FALSE(TimeGear->TelemetryEnabled);
    telemetry->trigger();
    EXPECT_TRUE(TimeGear->TelemetryEnabled);
}

TEST_F(Commands, BestSplitsDoubleClicks)
{
    TfrmMain* w = Open();
    // The window and its splitter get enough room for both grids; otherwise the cells clicked
    // below could lie outside the viewport.
    w->resize(1200, 900);
    w->splLiveSplits->setSizes({400, 400});
    ASSERT_TRUE(WaitFor([&] { return w->LiveSectionsShown(); }));
    // With a resolution of 10 a second is 10,000 units: 250000 is offered as 25.0000, and 24.5
    // typed becomes 245000.
    LiveSessionInfo.TimeResolution = 10;
    TSectionData s1;
    s1.Name = QStringLiteral("S1");
    s1.SectionType = QStringLiteral("S");
    LiveTrackData.Sections.insert(0, s1);
    SectionTimesScratch.setLength(1);
    SectionTimesScratch[0].SectionName = QStringLiteral("S1");
    SectionTimesScratch[0].SectionTime = 250000;
    // The best splits take their section columns from the live sections at each refresh.
    w->sgdLiveSections->setCells(0, 0, QStringLiteral("S1*"));
    w->sgdLiveSections->setColWidth(0, 60);
    w->UpdateDisplays();
    lv::StringGrid* splits = w->sgdFastestSplits;
    // The clicks below count on column 4 being the first section, so the test stops here if the
    // refresh did not build it. The star belongs to the column title only; the section itself is
    // S1.
    ASSERT_EQ(splits->cells(4, 0), QStringLiteral("S1*"));
    EXPECT_EQ(splits->cells(2, 0), QStringLiteral("Lap"));
    for (int c = 0; c < 5; ++c)
        splits->setColWidth(c, 60);
    // Lets the new column widths take effect before the cell positions are read.
    QCoreApplication::processEvents();

    DoubleClick(splits, 2, 1);
    EXPECT_EQ(Messages.value(0), QStringLiteral("Session and Class Optimal Lap updated."));
    // In the Lap column the row decides the reach: row 1 updated the session and class only, row 3
    // takes in all competitors too.
    w->setMinimumSectionTime(2, 3);
    EXPECT_EQ(Messages.value(1), QStringLiteral("All Competitor, Session and Class Optimal Laps updated."));

    Answers = {QStringLiteral("24.5")};
    DoubleClick(splits, 4, 1);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Title, QStringLiteral("Set Section Minimum Time for:S1"));
    EXPECT_EQ(Boxes[0].Prompt, QStringLiteral("Minimum Section Time for S1*"));
    EXPECT_EQ(Boxes[0].Text, QStringLiteral("25.0000"));
    EXPECT_EQ(SectionTimesScratch[0].SectionTime, 245000);
    Answers = {QStringLiteral("fast")};
    w->setMinimumSectionTime(4, 2);
    EXPECT_EQ(SectionTimesScratch[0].SectionTime, 245000);
}

TEST_F(Commands, TeamCarsFindCarOverrideAndHiddenCompetitors)
{
    TfrmMain* w = Open();
    LiveSessionInfo.TimeResolution = 1;
    const int32_t car7 = AddCar(QStringLiteral("7"));
    AddCar(QStringLiteral("12"), QStringLiteral("(Active)"));
    AddCar(QStringLiteral("3"));
    LiveCompetitors[car7].AverageLapTime = 91500;

    QAction* team = w->menus().item(QStringLiteral("mnuSetTeamCar"));
    // Spaces and commas both separate cars and the empty entry is dropped. The first car in the
    // list becomes the own car.
    Answers = {QStringLiteral("7 12,,3")};
    team->trigger();
    EXPECT_EQ(TeamCars, QStringLiteral("7,12,3"));
    EXPECT_EQ(OwnCarIndex, car7);
    EXPECT_EQ(team->text(), QStringLiteral("Set Team Car [7,12,3]"));

    TeamCars = QStringLiteral("7,12");
    Answers = {QStringLiteral("12")};
    w->menus().item(QStringLiteral("mnuFindCar"))->trigger();
    // A car already in the list moves to the front and becomes the own car. With an x before it,
    // as in "x7" below, it is taken out, and an X alone empties the list.
    EXPECT_EQ(TeamCars, QStringLiteral("12,7"));
    EXPECT_EQ(OwnCar.CarNumber, QStringLiteral("12"));
    Answers = {QStringLiteral("x7")};
    w->FindCar();
    EXPECT_EQ(TeamCars, QStringLiteral("12"));
    // A digit typed on the results grid asks the same question.
    Answers = {QStringLiteral("X")};
    QTest::keyClick(w->sgdSessionResults, Qt::Key_3);
    // The queued answer is gone, which shows that the key press really opened the box.
    EXPECT_TRUE(Answers.empty());
    EXPECT_EQ(TeamCars, QString());
    EXPECT_EQ(team->text(), QStringLiteral("Set Team Car []"));
    EXPECT_TRUE(OwnCar.CarNumber.isEmpty());

    // The team car's average lap: proposed, then overridden, then cleared.
    TeamCars = QStringLiteral("7");
    // TeamCars was assigned directly, so this call brings the own car into line before its average
    // is asked for.
    w->setTeamCar(nullptr);
    QAction* average = w->menus().item(QStringLiteral("mnuOverRideAverageLaptime"));
    Answers = {QStringLiteral("1:30.250")};
    Boxes.clear();
    average->trigger();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, QStringLiteral("91.500"));
    // 1:30.250 is 90.25 s, held as 90250 at a resolution of 1. An unreadable answer leaves it
    // alone, and 0 removes the override along with the figure in the menu text.
    EXPECT_EQ(LiveCompetitors[car7].AverageLapTimeOverride, 90250);
    EXPECT_EQ(average->text(), QStringLiteral("OverRide Average Laptime [90.250]"));
    Answers = {QStringLiteral("soon")};
    average->trigger();
    EXPECT_EQ(LiveCompetitors[car7].AverageLapTimeOverride, 90250);
    Answers = {QStringLiteral("0")};
    average->trigger();
    EXPECT_EQ(LiveCompetitors[car7].AverageLapTimeOverride, 0);
    EXPECT_EQ(average->text(), QStringLiteral("OverRide Average Laptime"));

    // Hide Competitor from the live-sections grid's "Nr" cell.
    lv::StringGrid* live = w->sgdLiveSections;
    live->setRowCount(3);
    live->setCells(1, 0, QStringLiteral("Nr"));
    live->setCells(1, 1, QStringLiteral("3"));
    // Stands in for a right-click on the cell: the command takes the car it proposes from these
    // three fields.
    w->PopupGrid = live;
    w->PopupCol = 1;
    w->PopupRow = 1;
    const int32_t car3 = FindOrAddCompetitor(QStringLiteral("3"), -1, false);
    Answers = {QStringLiteral("3")};
    Boxes.clear();
    w->menus().item(QStringLiteral("mnuHideCompetitor"))->trigger();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, QStringLiteral("3")) << "the row's car proposed";
    EXPECT_EQ(LiveCompetitors[car3].Status, QStringLiteral("(Active)"));
    // The car is hidden by now, so a second box asks for its new status. A visible car is hidden
    // after the first box alone.
    Answers = {QStringLiteral("3"), QStringLiteral("Active")};
    Boxes.clear();
    w->HideCompetitor();
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].Prompt, QStringLiteral("Change Car Satus ((Active))"));
    EXPECT_EQ(LiveCompetitors[car3].Status, QStringLiteral("Active"));
    // A number not in the session adds nothing.
    const int32_t count = LiveCompetitors.length();
    Answers = {QStringLiteral("99")};
    w->HideCompetitor();
    EXPECT_EQ(LiveCompetitors.length(), count);
    EXPECT_TRUE(Messages.contains(QStringLiteral("Car 99 not found")));

    w->menus().item(QStringLiteral("mnuHideAllCars"))->trigger();
    EXPECT_EQ(LiveCompetitors[car3].Status, QStringLiteral("(Active)"));
    // Car 12 was added as "(Active)", so the text inside the parentheses is not fixed at what
    // AddCar gave it.
    EXPECT_EQ(LiveCompetitors[FindOrAddCompetitor(QStringLiteral("12"), -1, false)].Status, QStringLiteral("(Pit)"));
}

TEST_F(Commands, ClassesSubMenusListTheSessionsClassesWithTheirMarks)
{
    TfrmMain* w = Open();
    QAction* classes = w->menus().item(QStringLiteral("mnuClasses"));
    // Lists the visible class items in menu order, each with + for checked or - for unchecked. The
    // classItem property keeps fixed entries such as "All" out of the list.
    const auto classItems = [&](QAction* menuItem) {
        QStringList out;
        for (QAction* a : menuItem->menu()->actions()) {
            if (a->property("classItem").toBool() && a->isVisible())
                out << a->text() + (a->isChecked() ? QStringLiteral("+") : QStringLiteral("-"));
        }
        return out;
    };
    GetClassIndex(QStringLiteral("GTP"), true);
    w->FillClassesSubMenu(w->ppmResults);
    EXPECT_FALSE(classes->isVisible()) << "one class";

    lv::IniFile marks(Folder + QStringLiteral("ClassMenus.ini"));
    // Saved before the class joins the session, so its item has to pick up the unchecked mark when
    // the menu is filled. In the key the hyphen becomes an underscore and the space is dropped.
    marks.writeBool(QStringLiteral("frmMain"), ClassMenuItemName(QStringLiteral("GT-D Am")), false);
    ASSERT_TRUE(marks.updateFile());
    EXPECT_EQ(ClassMenuItemName(QStringLiteral("GT-D Am")), QStringLiteral("mnuGT_DAm"));
    GetClassIndex(QStringLiteral("GT-D Am"), true);
    GetClassIndex(QStringLiteral("LMP2"), true);
    // Emits the menu's signal by name, so the list is filled as on opening without a pop-up on
    // screen.
    QMetaObject::invokeMethod(w->ppmResults, "aboutToShow");
    EXPECT_TRUE(classes->isVisible());
    EXPECT_EQ(classItems(classes),
              (QStringList {QStringLiteral("GTP+"), QStringLiteral("GT-D Am-"), QStringLiteral("LMP2+")}));

    // "My Class" and "All" in the live-sections menu act on its own list.
    QAction* liveClasses = w->menus().item(QStringLiteral("mnuLiveSectionClasses"));
    w->FillClassesSubMenu(w->ppmLiveSections);
    EXPECT_EQ(classItems(liveClasses).size(), 3);
    OwnCar.ClassName = QStringLiteral("LMP2");
    w->menus().item(QStringLiteral("mnuLiveSectionMyClass"))->trigger();
    EXPECT_EQ(classItems(liveClasses),
              (QStringList {QStringLiteral("GTP-"), QStringLiteral("GT-D Am-"), QStringLiteral("LMP2+")}));
    // "My Class" acts as a one-time command and keeps no mark of its own.
    EXPECT_FALSE(w->menus().checked(QStringLiteral("mnuLiveSectionMyClass")));
    w->menus().item(QStringLiteral("mnuLiveSectionAllClasses"))->trigger();
    EXPECT_EQ(classItems(liveClasses),
              (QStringList {QStringLiteral("GTP+"), QStringLiteral("GT-D Am+"), QStringLiteral("LMP2+")}));
    EXPECT_EQ(classItems(classes).value(1), QStringLiteral("GT-D Am-")) << "the results menu's own marks";

    w->ClearClassesSubMenu(w->ppmResults);
    EXPECT_TRUE(classItems(classes).isEmpty());
    // Clearing takes away the class items only; the fixed entries of the sub-menu stay.
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuAllClasses")));
}

using CommandsOnRace = Commands;

// Runs the race until there are laps to compare, stops the feed, then recounts the passes
// repeatedly and from both sources. The alias only gives this test its own suite name on the same
// fixture.
TEST_F(CommandsOnRace, RecountsOfTheSimulatedRaceAgreeWithTheDatabase)
{
    ServeRace(10, 60.0, 0.5, 3);
    TfrmMain* w = Open();
    const auto maxLaps = [] {
        int32_t laps = 0;
        for (const TCompetitorInfo& c : LiveCompetitors)
            laps = std::max(laps, c.Laps);
        return laps;
    };
    ASSERT_TRUE(WaitFor([&] { return maxLaps() >= 4; }));
    w->menus().item(QStringLiteral("mnuConnecttoTimingScoring"))->trigger(); // offline: the session stands still
    // Still once the input thread has ended and what it left has been decoded.
    ASSERT_TRUE(WaitFor([&] {
        // The lock guards InputBuffer while it is read. All three conditions are needed: a running
        // thread, unread input or a decoder at work could still add laps between two recounts and
        // make them differ.
        QMutexLocker lock(&InputLock);
        return !w->InputThread->isRunning() && InputBuffer.isEmpty() && !w->FeedProcessor->ProcessingInput;
    }));
    const auto passes = [] {
        std::vector<int32_t> out;
        for (const TCompetitorInfo& c : LiveCompetitors) {
            // Packs both counts of a lap into one number, so 2 passes and passed by 1 gives 2001.
            // The two stay distinct while PassedBy is below 1000.
            for (const TLapTimes& lap : c.LapTimes)
                out.push_back(lap.Passes * 1000 + lap.PassedBy);
        }
        return out;
    };
    w->RecalculatePasses();
    const std::vector<int32_t> first = passes();
    // A second run has to give the same figures, so a recount must replace the earlier counts and
    // not add to them.
    w->RecalculatePasses();
    EXPECT_EQ(passes(), first);
    ASSERT_EQ(Messages.size(), 2);
    EXPECT_FALSE(Messages[0].startsWith(QStringLiteral("Recalculate Passes (0 iterations)"))) << Messages[0].toStdString();
    // Without at least one pass the comparisons would hold trivially, zero against zero.
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](int32_t v) { return v != 0; }), 0) << "some passes";
    // The indexed crossings count what a query per crossing of the database finds.
    const int64_t plain = RecountPasses({}, TPassesSource::Database);
    EXPECT_EQ(passes(), first);
    // Both the returned totals and the figures of each lap have to match, since equal totals could
    // hide passes booked on the wrong lap.
    EXPECT_EQ(RecountPasses({}, TPassesSource::Crossings), plain);
    EXPECT_EQ(passes(), first);
}

} // namespace
