// The stint report opened by PopUps > "Stint Report" on the real main window.

#include "StintReportFixture.h"

#include "main/Program.h"
#include "model/DisplayTick.h"
#include "platform/ui/Docking.h"
#include "shell/Shell.h"

#include <QFile>
#include <QHeaderView>
#include <QFileInfo>

using lv::feedsim::GeneratorOptions;

TEST_F(StintReportTest, TeamCarThenFollowedCarsInTeamAndHighlightColours)
{
    // Car 7 has one finished stint and one still running, marked by an end time of 0. The other
    // two cars have only a running stint.
    ModelCar(QStringLiteral("7"), {{"Ann", 1, 20, 0, kHour}, {"Bob", 21, 0, kHour, 0}});
    ModelCar(QStringLiteral("12"), {{"Cy", 1, 0, 0, 0}});
    ModelCar(QStringLiteral("3"), {{"Di", 1, 0, 0, 0}});
    TeamCars = QStringLiteral("7,12,3");
    TfrmStintReport* r = Open();
    ASSERT_TRUE(r);
    EXPECT_EQ(W->menus().item(QStringLiteral("mnuStintReport"))->shortcut(), QKeySequence(QStringLiteral("Alt+F2")));
    EXPECT_TRUE(r->isVisible());
    // The process id in the name keeps the tables of two programs running at once apart.
    EXPECT_EQ(r->tableName(), QString::number(QCoreApplication::applicationPid()) + QStringLiteral("_DriveTimes"));
    // Without the followed cars only the first car in TeamCars is listed, with one row for each of
    // its two stints.
    EXPECT_EQ(Column(r, "Car"), (QStringList{QStringLiteral("7"), QStringLiteral("7")}));

    // The main window read its colours at start.
    TeamCarColor = 0x0000A5;
    HighlightColor = 0x00FFFF;
    r->menus().item(QStringLiteral("mnuIncludeFollowCars"))->trigger();
    // By start lap, the cars interleaved.
    EXPECT_EQ(Column(r, "Car"), (QStringList{QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("7")}));
    // The colour settings hold red in the lowest byte and blue in the highest: 0x0000A5 is a dark
    // red, QColor(0xA5, 0, 0), and 0x00FFFF is yellow.
    EXPECT_EQ(CellColour(r, 0, QStringLiteral("Lap_IN")).name(), QColor(0xA5, 0, 0).name());
    EXPECT_EQ(CellColour(r, 1, QStringLiteral("Lap_IN")).name(), QColor(0xFF, 0xFF, 0).name());
    EXPECT_EQ(CellColour(r, 2, QStringLiteral("Lap_IN")).name(), QColor(0xFF, 0xFF, 0).name());

    // The running stint: no end, its length so far, the car's rank and laps.
    LiveSessionInfo.ElapsedSeconds = 5400;
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, false)].Rank = 6;
    LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, false)].CurrentLapNumber = 30;
    r->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    // The stint began at 3600 s and the session stands at 5400 s, so it has lasted 1800 s.
    EXPECT_EQ(Column(r, "Duration").last(), QStringLiteral("1800"));
    EXPECT_EQ(Column(r, "OutRank").last(), QStringLiteral("6"));
    // Laps so far are the current lap less the start lap: 30 - 21 = 9.
    EXPECT_EQ(Column(r, "Laps").last(), QStringLiteral("9"));
    EXPECT_EQ(Column(r, "TOD_OUT").last(), QString());
    // Only the track status changes before the next refresh. With "C" the running stint gets a
    // time of day for its end, which "G" left blank.
    LiveSessionInfo.TrackStatus = QStringLiteral("C");
    r->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    EXPECT_NE(Column(r, "TOD_OUT").last(), QString());
}

TEST_F(StintReportTest, AllCarsLeaveOutSafetyCarsEntriesAndClasslessCars)
{
    // These all have a class, so E1, SC and SC2 can be left out only because of their car numbers.
    for (const char* n : {"E1", "SC", "SC2", "5"})
        ModelCar(QString::fromLatin1(n), {{"X", 1, 0, 0, 0}});
    // An ordinary number with an empty class: this car is dropped for the missing class alone.
    ModelCar(QStringLiteral("9"), {{"X", 1, 0, 0, 0}}, "");
    TeamCars = QStringLiteral("5");
    TfrmStintReport* r = Open();
    ASSERT_TRUE(r);
    r->menus().item(QStringLiteral("mnuIncludeAllCars"))->trigger();
    EXPECT_EQ(Column(r, "Car"), QStringList{QStringLiteral("5")});
    // CarList holds the cars that were actually chosen, after the exclusions.
    EXPECT_EQ(r->CarList, QStringLiteral("5"));
}

TEST_F(StintReportTest, DriveWindowColumnOnlyWithTheDriveTimesReport)
{
    // Driver A drives from 0 to 1 h and again from 1.5 to 2.5 h, with B in between, so A's time in
    // a window has to be added up over two separate stints.
    ModelCar(QStringLiteral("7"), {{"A", 1, 10, 0, kHour}, {"B", 11, 20, kHour, kHour + kHour / 2},
                                   {"A", 21, 40, kHour + kHour / 2, 2 * kHour + kHour / 2}});
    TeamCars = QStringLiteral("7");
    TfrmStintReport* r = Open();
    ASSERT_TRUE(r);
    const int col = r->dbgResults->fieldColumn(QStringLiteral("TimeInWindow"));
    // SetUp published no limits, so the column starts hidden and its field holds -1 instead of a
    // time.
    EXPECT_TRUE(r->dbgResults->isColumnHidden(col));
    EXPECT_EQ(Column(r, "TimeInWindow").last(), QStringLiteral("-1"));

    PublishDriveTimesReportLimits(TDriveTimeLimits{2 * kHour, kHour});
    r->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    EXPECT_FALSE(r->dbgResults->isColumnHidden(col));
    // The two-hour window ending at 2.5 h opens at 0.5 h. It takes in half an hour of A's first
    // stint and the whole hour of the last: 1800 + 3600 = 5400 s, above the one-hour maximum.
    EXPECT_EQ(Column(r, "TimeInWindow").last(), QStringLiteral("5400"));
    // Over the maximum: red.
    EXPECT_EQ(CellColour(r, 2, QStringLiteral("TimeInWindow")).name(), QColor(Qt::red).name());
}

TEST_F(StintReportTest, TitleClicksSortAndADoubleClickedCarOpensItsTimeCard)
{
    ModelCar(QStringLiteral("7"), {{"bea", 1, 10, 0, 100}, {"Al", 11, 20, 100, 200}, {"Cid", 21, 0, 200, 0}});
    TeamCars = QStringLiteral("7");
    TfrmStintReport* r = Open();
    ASSERT_TRUE(r);
    ClickTitle(r, "Driver");
    // The order ignores case: comparing character codes would put the lower-case "bea" after
    // "Cid".
    EXPECT_EQ(Column(r, "Driver"), (QStringList{QStringLiteral("Al"), QStringLiteral("bea"), QStringLiteral("Cid")}));
    ClickTitle(r, "Driver");
    // Clicking the same title again reverses the order, and a third click turns it back.
    EXPECT_EQ(Column(r, "Driver"), (QStringList{QStringLiteral("Cid"), QStringLiteral("bea"), QStringLiteral("Al")}));
    ClickTitle(r, "Driver");
    EXPECT_EQ(Column(r, "Driver").first(), QStringLiteral("Al"));
    ClickTitle(r, "Lap_IN");
    EXPECT_EQ(r->SortField, QStringLiteral("Lap_IN"));
    // A click on another title starts ascending and remembers the column sorted by before.
    EXPECT_EQ(r->PreviousSortField, QStringLiteral("Driver"));
    EXPECT_EQ(Column(r, "Lap_IN"), (QStringList{QStringLiteral("1"), QStringLiteral("11"), QStringLiteral("21")}));

    DoubleClick(r, 0, QStringLiteral("Car"));
    // Asserted rather than expected, because front() on an empty list is undefined.
    ASSERT_EQ(frmTimeCard().size(), 1u);
    EXPECT_EQ(frmTimeCard().front()->CarText, QStringLiteral("7"));
    // A row whose car has gone from the session opens nothing.
    LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, false)].CarNumber = QStringLiteral("77");
    // The row still shows car 7 while the model now knows the car as 77, so the lookup by number
    // finds nothing and the one time card stays the only one.
    DoubleClick(r, 1, QStringLiteral("Car"));
    EXPECT_EQ(frmTimeCard().size(), 1u);
}

TEST_F(StintReportTest, SettingsLayoutFilesAndColumns)
{
    {
        // The settings must be on disk before the report is opened, since it takes its position,
        // width and menu ticks from them then.
        lv::IniFile ini = ProgramIni();
        ini.writeInteger(QStringLiteral("frmStintReport"), QStringLiteral("Left"), -3000);
        ini.writeInteger(QStringLiteral("frmStintReport"), QStringLiteral("Width"), 500);
        ini.writeBool(QStringLiteral("frmStintReport"), QStringLiteral("mnuIncludeFollowCars"), true);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmStintReport* r = Open();
    ASSERT_TRUE(r);
    // A left edge of -3000 would put the report off the screen, so it is brought back to 0, while
    // the stored width of 500 is kept.
    EXPECT_EQ(r->x(), 0);
    EXPECT_EQ(r->width(), 500);
    EXPECT_TRUE(r->menus().checked(QStringLiteral("mnuIncludeFollowCars")));
    // No session yet: no table, so "Save layout" writes the settings but no layout file.
    EXPECT_FALSE(r->hasTable());
    r->menus().item(QStringLiteral("Savelayout1"))->trigger();
    EXPECT_FALSE(QFile::exists(Folder + QStringLiteral("SF2_PitStops.dbg")));
    // The default passed is true, so reading false proves that the key was really written.
    EXPECT_FALSE(ProgramIni().readBool(QStringLiteral("frmStintReport"), QStringLiteral("Docked"), true));

    ModelCar(QStringLiteral("7"), {{"A", 1, 0, 0, 0}});
    TeamCars = QStringLiteral("7");
    r->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    // The refresh with a car in the model creates the table, and from then on saving also writes
    // the layout file.
    ASSERT_TRUE(r->hasTable());
    r->menus().item(QStringLiteral("Savelayout1"))->trigger();
    EXPECT_TRUE(QFile::exists(Folder + QStringLiteral("SF2_PitStops.dbg")));

    // Reset Columns: the sample widths, and never narrower than a column's whole title
    // (the integer columns' "Lap_OUT" sample would cut "OutRank" and the like).
    r->dbgResults->setColumnWidth(0, 3);
    r->menus().item(QStringLiteral("mnuResetColumns"))->trigger();
    const QFontMetrics fm(r->dbgResults->font());
    const QFontMetrics titles(r->dbgResults->horizontalHeader()->font());
    // The expected width is the larger of the sample, passed in with its 10 pixel margin, and the
    // title plus 16. The title is measured in the header's font, which may differ from that of the
    // cells.
    const auto fitted = [&](const char* field, int sample) {
        return std::max(sample, titles.horizontalAdvance(QString::fromLatin1(field)) + 16);
    };
    EXPECT_EQ(r->dbgResults->columnWidth(r->dbgResults->fieldColumn(QStringLiteral("Car"))),
              fitted("Car", fm.horizontalAdvance(QStringLiteral("000")) + 10));
    EXPECT_EQ(r->dbgResults->columnWidth(r->dbgResults->fieldColumn(QStringLiteral("Driver"))),
              fitted("Driver", fm.horizontalAdvance(QString(17, QLatin1Char('X'))) + 10));
    EXPECT_EQ(r->dbgResults->columnWidth(r->dbgResults->fieldColumn(QStringLiteral("Elapsed_IN"))),
              fitted("Elapsed_IN", fm.horizontalAdvance(QStringLiteral("000.0000")) + 10));
    for (int c = 0; c < r->DataSource->columnCount(); ++c) {
        const QString title = r->dbgResults->displayLabel(c);
        // A hidden column reports a width of 0 in Qt, so it would fail the check below.
        if (r->dbgResults->isColumnHidden(c))
            continue;
        EXPECT_GT(r->dbgResults->columnWidth(c), titles.horizontalAdvance(title)) << title.toStdString();
    }

    // An unreadable layout gives the default columns.
    QFile bad(Folder + QStringLiteral("SF2_PitStops.dbg"));
    // Opening with WriteOnly truncates the layout saved above, and the file is closed before the
    // load so that the new content is on disk.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a layout");
    bad.close();
    // Hiding a column first makes the fallback visible: it shows again only if the default columns
    // were really put back.
    r->dbgResults->setColumnHidden(0, true);
    r->menus().item(QStringLiteral("LoadLayout1"))->trigger();
    EXPECT_FALSE(r->dbgResults->isColumnHidden(0));

    // Close hides the floating report; docked it stays.
    r->menus().item(QStringLiteral("mnuClose"))->trigger();
    // The report is hidden, not deleted, so the pointer can still be asked.
    EXPECT_FALSE(r->isVisible());
}

TEST_F(StintReportTest, DetachFirstParameterGivesAWindowOfItsOwn)
{
    // Both passes use the same two switches in a different order; only -detach directly after the
    // program name counts.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first);
        const QStringList args = first ? QStringList{QStringLiteral("lapvane"), QStringLiteral("-detach"), QStringLiteral("-OFFLINE")}
                                       : QStringList{QStringLiteral("lapvane"), QStringLiteral("-OFFLINE"), QStringLiteral("-detach")};
        W = MakeProgram(args);
        // Set before the menu click, because the report gets its parent, or none, when it is
        // created.
        W->DetachPopups = ReadCommandLine(args).Detach;
        W->show();
        W->menus().item(QStringLiteral("mnuStintReport"))->trigger();
        ASSERT_TRUE(frmStintReport);
        EXPECT_EQ(frmStintReport->parentWidget() == nullptr, first);
        // The report goes first, then the list of reports, then the startup and main windows, so
        // that the next pass starts with none of them left.
        delete frmStintReport.data();
        StintReportWindows().clear();
        DestroyStartupWindows();
        CloseWindow();
    }
}

TEST_F(StintReportTest, TheTickWritesTheTimesOfDayBackNoDrawWritesTheModel)
{
    // A's end and B's start both fall one hour into the session, so the two should get the same
    // time of day.
    ModelCar(QStringLiteral("7"), {{"A", 1, 20, 0, kHour}, {"B", 21, 0, kHour, 0}});
    TeamCars = QStringLiteral("7");
    TfrmStintReport* r = Open();
    ASSERT_TRUE(r);
    // The session starts at 9:00, so one hour in is 10:00, stored as a fraction of a day: 10 / 24.
    LiveSessionInfo.StartTime = 9 * kHour;
    LiveSessionInfo.StartDateTime = 0;
    const int32_t car = FindOrAddCompetitor(QStringLiteral("7"), -1, false);
    // The main window's own tick may have run since the report opened: the times go again.
    for (TStint& s : LiveCompetitors[car].Stints)
        s.StartTOD = s.EndTOD = 0;
    r->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    // The refresh showed the times of day without writing them.
    EXPECT_EQ(std::as_const(LiveCompetitors)[car].Stints[1].StartTOD, 0);
    TDisplayTick& tick = W->displayTick();
    QStringList writers;
    // The callback notes each window reported as writing to the model while the tick draws.
    tick.setWriteCheck(DisplayModelStamp, [&](TDisplayWindow*) { writers << QStringLiteral("a window"); });
    tick.invalidate();
    tick.run(true);
    // Removed before the test ends, because the callback refers to the local list.
    tick.setWriteCheck({}, {});
    // No window wrote anything, yet the times below are filled in: the tick itself writes them,
    // outside the drawing.
    EXPECT_TRUE(writers.isEmpty());
    EXPECT_DOUBLE_EQ(std::as_const(LiveCompetitors)[car].Stints[1].StartTOD, 10.0 / 24);
    EXPECT_DOUBLE_EQ(std::as_const(LiveCompetitors)[car].Stints[0].EndTOD, 10.0 / 24);
}

TEST_F(StintReportTest, FollowsTheTeamCarsStintsOfTheServedRace)
{
    // A small race with stints of only three laps, so several are completed soon. The seed is
    // fixed to keep the generated race the same from run to run.
    GeneratorOptions options;
    options.cars = 4;
    options.sections = 3;
    options.durationHours = 0.5;
    options.stintLaps = 3;
    options.seed = 3;
    ServeRace(Server, options);
    // Started without -OFFLINE, unlike the other tests here, so that the program follows the
    // served race.
    W = MakeProgram({QStringLiteral("lapvane")});
    W->show();
    W->menus().item(QStringLiteral("mnuStintReport"))->trigger();
    TfrmStintReport* r = frmStintReport;
    ASSERT_TRUE(r);
    // The team car: the first car that has completed three stints (a fourth
    // just opened at the pit lane may have no lap and no row yet).
    QString team;
    ASSERT_TRUE(WaitFor([&team] {
        for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
            // Four stints mean that three are finished; a car whose number has not arrived yet is
            // passed over, since TeamCars needs the number.
            if (c.Stints.length() >= 4 && !c.CarNumber.isEmpty()) {
                team = c.CarNumber;
                return true;
            }
        }
        return false;
    }));
    TeamCars = team;
    Shell()->TeamCarsChanged();
    r->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    const int32_t i = FindOrAddCompetitor(team, -1, false);
    const int32_t stints = std::as_const(LiveCompetitors)[i].Stints.length();
    QStringList cars = Column(r, "Car");
    // Reduced to distinct values, the column must leave just the chosen car, however many rows it
    // has.
    cars.removeDuplicates();
    EXPECT_EQ(cars, QStringList{team});
    EXPECT_GE(r->DataSource->rowCount(), 3);
    // The row count has a range because the newest stint may not have a row yet: at least the
    // three finished ones, at most all in the model.
    EXPECT_LE(r->DataSource->rowCount(), stints);
    Server.stop();
}

TEST_F(StintReportTest, DockedSectionDocksIntoItsPageControl)
{
    struct Case {
        const char* site;
        const char* expected;
    };
    // A known page control is used as named; an unknown name and an empty one both fall back to
    // pgMaster.
    for (const Case& c : {Case{"pgPageControl", "pgPageControl"}, Case{"pgStints", "pgMaster"}, Case{"", "pgMaster"}}) {
        SCOPED_TRACE(c.site);
        {
            lv::IniFile ini = ProgramIni();
            ini.writeBool(QStringLiteral("frmStintReport"), QStringLiteral("Docked"), true);
            ini.writeString(QStringLiteral("frmStintReport"), QStringLiteral("DockSite"), QString::fromLatin1(c.site));
            // Written before the report is opened, since it docks itself from these settings while
            // opening.
            ASSERT_TRUE(ini.updateFile());
        }
        TfrmStintReport* r = Open();
        ASSERT_TRUE(r);
        // Closing with a page open asks about the tab: the application.
        W->Dialogs.CloseTab = [](const QString&) { return 1; };
        const lv::DockSite* site = lv::DockSite::holding(r);
        ASSERT_TRUE(site);
        EXPECT_EQ(site->name(), QString::fromLatin1(c.expected));
        // Close leaves a docked report where it is.
        r->menus().item(QStringLiteral("mnuClose"))->trigger();
        // Still a child widget inside its dock site; a floating report would be a window.
        EXPECT_FALSE(r->isWindow());
        // Each case needs a fresh program, so everything opened in this pass is taken down before
        // the next settings are written.
        delete frmStintReport.data();
        StintReportWindows().clear();
        DestroyStartupWindows();
        CloseWindow();
    }
}
