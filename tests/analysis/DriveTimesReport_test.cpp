// The drive-times report opened as the user opens it: PopUps > "Drive Times"
// on the real main window, offscreen; its rows from the session's Stints
// table, written here or by the feed simulator's race on 127.0.0.1.

#include "main/RaceFixture.h"

#include "analysis/AnalysisWindows.h"
#include "analysis/DriveTimesReport.h"
#include "analysis/calc/DriveTimeLimits.h"
#include "analysis/calc/DriveTimes.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/DbTable.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Docking.h"
#include "popups/TimeCard.h"
#include "shell/PopupSupport.h"
#include "shell/Shell.h"
#include "support/WaitFor.h"
#include "util/ui/DatasetModel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>

#include <map>
#include <set>

namespace {

constexpr int64_t kHour = 3600000;

class DriveTimesReport : public RaceTest {
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        RegisterDriveTimesReportWindow();
        popups::PopupDialogs().InputText = [this](const QString&, const QString&, const QString&) -> std::optional<QString> {
            if (Answers.isEmpty())
                return std::nullopt;
            return Answers.takeFirst();
        };
    }
    void TearDown() override
    {
        delete frmDriveTimesReport.data();
        popups::PopupDialogs() = {};
        RaceTest::TearDown();
    }

    // The main window offline, and the report through its menu item.
    TfrmDriveTimesReport* Open()
    {
        TfrmMain* w = W ? W : (W = ShowOffline());
        QAction* item = w->menus().item(QStringLiteral("mnuDriveTimes"));
        EXPECT_TRUE(item->isVisible() && item->isEnabled());
        item->trigger();
        return frmDriveTimesReport.data();
    }

    static int32_t Car(const char* number, const char* className)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.ClassName = QString::fromLatin1(className);
        c.ClassNr = c.ClassName.isEmpty() ? -1 : GetClassIndex(c.ClassName, true);
        return i;
    }

    static void Stint(const char* number, const char* driver, int64_t start, std::optional<int64_t> end,
                      const char* status)
    {
        ASSERT_TRUE(tblStints && tblStints->isActive());
        lv::Table& t = *tblStints;
        ASSERT_TRUE(t.append());
        t.setText(u"Number", QString::fromLatin1(number));
        t.setText(u"DriverName", QString::fromLatin1(driver));
        t.setInt(u"StartTime", start);
        t.setInt(u"StartLap", int(start / 1000));
        if (end)
            t.setInt(u"EndTime", *end);
        t.setText(u"Status", QString::fromLatin1(status));
        ASSERT_TRUE(t.post());
        dbSession->waitForWrites();
        dbSession->commitPending();
    }

    static void Clock(double elapsedHours, double sessionHours, const char* runType = "R")
    {
        for (TSessionInfo* s : {&LiveSessionInfo, &DisplaySessionInfo}) {
            s->TimeResolution = 1;
            s->ElapsedSeconds = elapsedHours * 3600;
            s->SessionDuration = sessionHours * 3600;
            s->RunType = QString::fromLatin1(runType);
        }
    }

    // The report's rows by driver: field → value.
    static std::map<QString, std::map<QString, QVariant>> Rows(TfrmDriveTimesReport* r)
    {
        std::map<QString, std::map<QString, QVariant>> rows;
        lv::DatasetModel* m = r->DataSource;
        const int driver = m->fieldIndex(QStringLiteral("Driver"));
        for (int row = 0; row < m->rowCount(); ++row) {
            auto& fields = rows[m->rawValue(row, driver).toString()];
            for (int f = 0; f < m->fieldCount(); ++f)
                fields[m->fieldName(f)] = m->rawValue(row, f);
        }
        return rows;
    }

    static int Width(TfrmDriveTimesReport* r, const char* field)
    {
        const int c = r->dbgResults->fieldColumn(QString::fromLatin1(field));
        return c < 0 ? -1 : r->dbgResults->columnWidth(c);
    }

    TfrmMain* W = nullptr;
    QStringList Answers;
};

} // namespace

TEST_F(DriveTimesReport, PopUpsItemOpensTheWindowWithItsMenu)
{
    TfrmDriveTimesReport* r = Open();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isVisible());
    EXPECT_EQ(r->windowTitle(), QStringLiteral("Drive Times Report"));
    EXPECT_EQ(r->objectName(), QStringLiteral("frmDriveTimesReport"));

    QStringList names;
    for (const QAction* a : r->ppmMenu->actions())
        names << a->objectName();
    EXPECT_EQ(names.join(QLatin1Char(' ')),
              QStringLiteral("mnuHideColumn mnuResetColumns mnuShowAll mnuRatings mnuByCar mnuExcludeOtherClasses "
                             "mnuClasses mnuReverseStints mnuHidePreviousStints mnuShowHours mnuTOD mnuWindowFuture "
                             "mnuLastWindow mnuExpandTotalTime N1 mnuCarColorRows mnuSetFont mnuSetMaximumTime "
                             "mnuSetMinimumTime mnuSetDriveWindow mnuSetMaxInWindow N2 mnuRefresh mnuSaveCSV "
                             "mnuCopyToClipboard Savelayout1 LoadLayout1 mnuPrint mnuSaveDriverClassifications mnuClose "
                             "N3 mnuCleanDuplicates mnuExcludeRedTimes mnuFilter90percent mnuResetStints"));
    QStringList on;
    for (QAction* a : r->ppmMenu->actions() + QList<QAction*>{r->menus().item(QStringLiteral("mnuAllRatings"))}) {
        if (a->isChecked())
            on << a->objectName();
    }
    on.sort();
    // Offline there are no cars: the empty report checked Show All.
    EXPECT_EQ(on.join(QLatin1Char(' ')).toStdString(),
              "mnuAllRatings mnuExcludeOtherClasses mnuReverseStints mnuShowAll mnuWindowFuture");
    EXPECT_EQ(r->menus().item(QStringLiteral("mnuRefresh"))->shortcut(), QKeySequence(QStringLiteral("F5")));
    EXPECT_EQ(r->menus().item(QStringLiteral("mnuClose"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+F2")));
    EXPECT_FALSE(r->menus().item(QStringLiteral("mnuResetStints"))->isEnabled());

    // The same item hides it again; "Close" hides it too.
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    EXPECT_FALSE(r->isVisible());
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    EXPECT_TRUE(r->isVisible());
    r->menus().item(QStringLiteral("mnuClose"))->trigger();
    EXPECT_FALSE(r->isVisible());
}

TEST_F(DriveTimesReport, SetPromptsRenewTheCaptionsAndRefuseBadTimes)
{
    TfrmDriveTimesReport* r = Open();
    ASSERT_NE(r, nullptr);
    QAction* max = r->menus().item(QStringLiteral("mnuSetMaximumTime"));
    QAction* window = r->menus().item(QStringLiteral("mnuSetDriveWindow"));
    for (const int32_t res : {1, 10}) {
        LiveSessionInfo.TimeResolution = DisplaySessionInfo.TimeResolution = res;
        Answers = {QStringLiteral("4:00:00")};
        max->trigger();
        EXPECT_EQ(max->text(), QStringLiteral("Set Maximum Time (4h)")) << res;
        Answers = {QStringLiteral("2:30:00")};
        window->trigger();
        EXPECT_EQ(r->DriveTimeWindow, 9000000 * res);
        EXPECT_EQ(window->text(), QStringLiteral("Set Drive Window (2:30:00h)")) << res;
    }
    LiveSessionInfo.TimeResolution = DisplaySessionInfo.TimeResolution = 1;
    Answers = {QStringLiteral("60:00:00")};
    max->trigger();
    EXPECT_EQ(max->text(), QStringLiteral("Set Maximum Time (60h)"));

    // No time, or a negative one: refused with a message, the limit stays.
    r->DriveTimeWindow = 2 * kHour;
    for (const char* bad : {"-1:00:00", "soon"}) {
        Messages.clear();
        Answers = {QString::fromLatin1(bad)};
        window->trigger();
        EXPECT_EQ(r->DriveTimeWindow, 2 * kHour) << bad;
        EXPECT_EQ(Messages.size(), 1) << bad;
    }
    // The stint report sees the window's limits while the window lives.
    Answers = {QStringLiteral("4H")};
    r->menus().item(QStringLiteral("mnuSetMaxInWindow"))->trigger();
    ASSERT_TRUE(DriveTimesReportLimits().has_value());
    EXPECT_EQ(DriveTimesReportLimits()->DriveTimeWindow, 2 * kHour);
    EXPECT_EQ(DriveTimesReportLimits()->DriveTimeMax, 4 * kHour);
    delete r;
    EXPECT_FALSE(DriveTimesReportLimits().has_value());
}

TEST_F(DriveTimesReport, ColumnsRatingsAndGrowth)
{
    W = ShowOffline();
    ASSERT_TRUE(dbSession && tblStints);
    Clock(30, 36);
    Car("7", "GTP");
    Car("8", "GTD");
    // Ann drives 11 stints in car 7; Bo one in car 8.
    for (int k = 0; k < 11; ++k)
        Stint("7", "Ann", k * 2 * kHour, k * 2 * kHour + kHour, "COMPLETED");
    Stint("8", "Bo", 0, kHour, "COMPLETED");
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    TfrmDriveTimesReport* r = frmDriveTimesReport.data();
    ASSERT_NE(r, nullptr);
    r->menus().item(QStringLiteral("mnuExcludeOtherClasses"))->setChecked(false);
    r->menus().item(QStringLiteral("mnuShowAll"))->trigger();
    ASSERT_EQ(Rows(r).size(), 2u);
    EXPECT_EQ(r->StintColumns, 11);
    EXPECT_EQ(Rows(r)[QStringLiteral("Ann")][QStringLiteral("TotalTime")].toDouble(), 11 * 3600.0);

    // Hide Previous Stints checks Reverse Stints; after a reset only the first pair keeps a width.
    r->menus().item(QStringLiteral("mnuReverseStints"))->trigger();
    EXPECT_FALSE(r->menus().checked(QStringLiteral("mnuReverseStints")));
    r->menus().item(QStringLiteral("mnuHidePreviousStints"))->trigger();
    EXPECT_TRUE(r->menus().checked(QStringLiteral("mnuReverseStints")));
    r->menus().item(QStringLiteral("mnuResetColumns"))->trigger();
    for (int n = 1; n <= 11; ++n) {
        for (const char* side : {"In", "Out"}) {
            const QByteArray field = QStringLiteral("Stint_%1_%2").arg(n).arg(QLatin1String(side)).toLatin1();
            EXPECT_EQ(Width(r, field.constData()) > 0, n == 1) << field.constData();
        }
    }
    // Every driver's rating is empty: one entry without a caption, named "mnu"; no Rating column.
    QAction* entry = nullptr;
    for (QAction* a : r->mnuRatings->actions())
        entry = a->objectName() == QLatin1String("mnu") ? a : entry;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Width(r, "Rating"), 0);
    entry->trigger();
    EXPECT_FALSE(SettingsIni.readBool(QStringLiteral("frmDriveTimesReport"), QStringLiteral("mnu"), true));
    entry->trigger();
    EXPECT_TRUE(SettingsIni.readBool(QStringLiteral("frmDriveTimesReport"), QStringLiteral("mnu"), false));

    // Classes > All checks every class and not itself.
    for (QAction* a : r->mnuClasses->actions())
        a->setChecked(false);
    r->menus().item(QStringLiteral("mnuAllClasses"))->trigger();
    int classes = 0;
    for (QAction* a : r->mnuClasses->actions()) {
        if (a->objectName() == QLatin1String("mnuAllClasses"))
            EXPECT_FALSE(a->isChecked());
        else
            classes += a->isChecked();
    }
    EXPECT_EQ(classes, 2);

    // Bo gets two more stints on a table made for 11: one refresh does; then a table
    // made for one pair grows to three at once.
    r->menus().item(QStringLiteral("mnuReverseStints"))->setChecked(false);
    r->menus().item(QStringLiteral("mnuHidePreviousStints"))->setChecked(false);
    const QString before = r->TableName();
    r->StintColumns = 1;
    r->toggleMenuItem(nullptr);
    Stint("8", "Bo", 3 * kHour, 4 * kHour, "COMPLETED");
    Stint("8", "Bo", 5 * kHour, std::nullopt, "RUNNING");
    r->RefreshDriveTimes();
    EXPECT_EQ(r->StintColumns, 11);
    auto rows = Rows(r);
    EXPECT_EQ(rows[QStringLiteral("Bo")][QStringLiteral("Stint_3_In")].toDouble(), 5 * 3600.0);
    EXPECT_EQ(rows[QStringLiteral("Bo")][QStringLiteral("Stint_3_Out")].toDouble(), -1.0);
    EXPECT_EQ(rows[QStringLiteral("Bo")][QStringLiteral("Status")].toString(), QStringLiteral("RUNNING"));
    EXPECT_EQ(rows[QStringLiteral("Bo")][QStringLiteral("TotalTime")].toDouble(), (2 + 25) * 3600.0);
    Q_UNUSED(before);
}

// An option's rebuild keeps the columns "Reset Columns" hid (no limits set: TimeToMax, TimeToMin,
// LastStint), and every shown column is as wide as its title.
TEST_F(DriveTimesReport, OptionChangeKeepsHiddenColumnsHiddenAndTitlesWhole)
{
    W = ShowOffline();
    ASSERT_TRUE(dbSession && tblStints);
    Clock(3, 6);
    Car("7", "GTP");
    Stint("7", "Ann", 0, kHour, "COMPLETED");
    Stint("7", "Bo", kHour, std::nullopt, "RUNNING");
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    TfrmDriveTimesReport* r = frmDriveTimesReport.data();
    ASSERT_NE(r, nullptr);
    r->MaxTime = 0;
    r->MinTime = 0;
    r->menus().item(QStringLiteral("mnuResetColumns"))->trigger();
    const auto hidden = [r](const char* field) {
        const int c = r->dbgResults->fieldColumn(QString::fromLatin1(field));
        return c >= 0 && r->dbgResults->isColumnHidden(c);
    };
    for (const char* option : {"", "mnuByCar", "mnuCarColorRows", "mnuShowAll"}) {
        if (*option)
            r->menus().item(QString::fromLatin1(option))->trigger();
        EXPECT_TRUE(hidden("TimeToMax")) << option;
        EXPECT_TRUE(hidden("TimeToMin")) << option;
        EXPECT_TRUE(hidden("LastStint")) << option;
        EXPECT_FALSE(hidden("TotalTime")) << option;
        const QFontMetrics title(r->dbgResults->horizontalHeader()->font());
        for (int c = 0; c < r->DataSource->fieldCount(); ++c) {
            const QString name = r->DataSource->fieldName(c);
            if (!r->dbgResults->isColumnHidden(c) && r->dbgResults->columnWidth(c) > 0)
                EXPECT_GT(r->dbgResults->columnWidth(c), title.horizontalAdvance(name)) << name.toStdString() << option;
        }
    }
}

TEST_F(DriveTimesReport, DriverWithMoreStintsThanPairsGrowsInOneRefresh)
{
    W = ShowOffline();
    Clock(10, 24);
    Car("8", "GTD");
    Stint("8", "Bo", 0, kHour, "COMPLETED");
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    TfrmDriveTimesReport* r = frmDriveTimesReport.data();
    r->menus().item(QStringLiteral("mnuExcludeOtherClasses"))->setChecked(false);
    r->menus().item(QStringLiteral("mnuShowAll"))->trigger();
    ASSERT_EQ(r->StintColumns, 1);
    const int refreshes = r->RefreshCount;
    Stint("8", "Bo", 2 * kHour, 3 * kHour, "COMPLETED");
    Stint("8", "Bo", 4 * kHour, std::nullopt, "RUNNING");
    r->RefreshDriveTimes();
    EXPECT_EQ(r->RefreshCount, refreshes + 1);
    EXPECT_EQ(r->StintColumns, 3);
    EXPECT_GE(r->DataSource->fieldIndex(QStringLiteral("Stint_3_Out")), 0);
    // Latest first: the open stint is the first pair.
    auto rows = Rows(r);
    EXPECT_EQ(rows[QStringLiteral("Bo")][QStringLiteral("Stint_1_In")].toDouble(), 4 * 3600.0);
    EXPECT_EQ(rows[QStringLiteral("Bo")][QStringLiteral("Stint_3_In")].toDouble(), 0.0);
    EXPECT_EQ(rows[QStringLiteral("Bo")][QStringLiteral("TotalTime")].toDouble(), 8 * 3600.0);
}

TEST_F(DriveTimesReport, CarFilterFollowsTheOptionsAndTheTeamCars)
{
    W = ShowOffline();
    Clock(1, 24, "R");
    Car("7", "");
    Car("8", "GTD");
    Car("9", "GTP");
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    TfrmDriveTimesReport* r = frmDriveTimesReport.data();
    ASSERT_NE(r, nullptr);

    // No team car, Show All off: nothing, and Show All is checked for the next refresh.
    r->menus().item(QStringLiteral("mnuShowAll"))->setChecked(false);
    r->menus().item(QStringLiteral("mnuExcludeOtherClasses"))->setChecked(false);
    r->BuildCarFilter();
    EXPECT_TRUE(r->CarList.isEmpty());
    EXPECT_TRUE(r->menus().checked(QStringLiteral("mnuShowAll")));
    // Then every car of a checked class; the classless car has none.
    r->BuildCarFilter();
    EXPECT_EQ(r->CarList, QStringList({QStringLiteral("8"), QStringLiteral("9")}));

    // A classless team car with Exclude Other Classes: the team's cars only.
    TeamCars = QStringLiteral("7");
    Shell()->TeamCarsChanged();
    r->menus().item(QStringLiteral("mnuExcludeOtherClasses"))->trigger();
    EXPECT_EQ(r->CarList, QStringList({QStringLiteral("7")}));

    // In a race the hold keeps the list until Show All is clicked.
    r->menus().item(QStringLiteral("mnuFilter90percent"))->trigger();
    TeamCars = QStringLiteral("7,9");
    Shell()->TeamCarsChanged();
    EXPECT_EQ(r->CarList, QStringList({QStringLiteral("7")}));
    r->menus().item(QStringLiteral("mnuShowAll"))->trigger();
    EXPECT_FALSE(r->menus().checked(QStringLiteral("mnuFilter90percent")));
    EXPECT_EQ(r->CarList, QStringList({QStringLiteral("7"), QStringLiteral("9")}));

    // A team entry with a quote in it is only a number that matches no car.
    TeamCars = QStringLiteral("7\",9");
    Shell()->TeamCarsChanged();
    EXPECT_EQ(r->CarList, QStringList({QStringLiteral("9")}));
}

TEST_F(DriveTimesReport, TimeInWindowShownOnlyForAnActiveWindow)
{
    TfrmDriveTimesReport* r = Open();
    Clock(1, 24);
    struct Case {
        int64_t window;
        int64_t max;
        bool shown;
    };
    for (const Case& c : {Case{24 * kHour, 4 * kHour, false}, Case{30 * kHour, 4 * kHour, false},
                          Case{6 * kHour, 0, false}, Case{6 * kHour, 4 * kHour, true}}) {
        r->DriveTimeWindow = int32_t(c.window);
        r->DriveTimeMax = int32_t(c.max);
        r->toggleMenuItem(nullptr);
        r->ResetColumns();
        EXPECT_EQ(Width(r, "TimeInWindow") > 0, c.shown) << c.window << " " << c.max;
    }
}

TEST_F(DriveTimesReport, DockedOnAnInactivePageDoesNotRefresh)
{
    TfrmDriveTimesReport* r = Open();
    ASSERT_NE(r, nullptr);
    lv::setDockingLocked(false);
    lv::DockSite* site = lv::DockSite::find(QStringLiteral("pgMaster"));
    ASSERT_NE(site, nullptr);
    ASSERT_TRUE(lv::dockForm(r, site));
    r->show();
    W->pgMaster->setCurrentIndex(0);
    ASSERT_FALSE(lv::shownWhereDocked(r));
    const int refreshes = r->RefreshCount;
    r->FormShow();
    r->toggleMenuItem(nullptr);
    EXPECT_EQ(r->RefreshCount, refreshes);
    EXPECT_FALSE(r->shown());
    // Its tab chosen, it refreshes (its show comes with the tab).
    lv::revealForm(r);
    r->FormShow();
    EXPECT_GT(r->RefreshCount, refreshes);
    W->pgMaster->setCurrentIndex(0);
}

TEST_F(DriveTimesReport, SettingsAndClassLimitsRoundTrip)
{
    W = ShowOffline();
    Clock(1, 24);
    const int32_t team = Car("7", "GTP");
    TeamCars = QStringLiteral("7");
    Shell()->TeamCarsChanged();
    ASSERT_EQ(OwnCar.ClassName, QStringLiteral("GTP"));
    Q_UNUSED(team);
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    TfrmDriveTimesReport* r = frmDriveTimesReport.data();
    Answers = {QStringLiteral("5:00:00")};
    r->menus().item(QStringLiteral("mnuSetMaximumTime"))->trigger();
    Answers = {QStringLiteral("2:00:00")};
    r->menus().item(QStringLiteral("mnuSetMinimumTime"))->trigger();
    Answers = {QStringLiteral("6:00:00")};
    r->menus().item(QStringLiteral("mnuSetDriveWindow"))->trigger();
    Answers = {QStringLiteral("4:00:00")};
    r->menus().item(QStringLiteral("mnuSetMaxInWindow"))->trigger();
    r->menus().item(QStringLiteral("mnuByCar"))->trigger();
    r->menus().item(QStringLiteral("mnuLastWindow"))->trigger();
    r->SaveSettings();

    // The class limits went to "ClassColors.ini"; a show reads them into the class.
    const lv::IniFile colors(Folder + QStringLiteral("ClassColors.ini"));
    EXPECT_EQ(colors.readInteger(QStringLiteral("MaximumDriveTimes"), QStringLiteral("GTP"), 0), 5 * kHour);
    EXPECT_EQ(colors.readInteger(QStringLiteral("MinimumDriveTimes"), QStringLiteral("GTP"), 0), 2 * kHour);
    EXPECT_EQ(ClassLeaders[GetClassIndex(QStringLiteral("GTP"), false)].MaximumDriveTimes, 5 * kHour);
    EXPECT_EQ(r->MaxTime, 5 * kHour);

    const lv::IniFile ini = ProgramIni();
    const QString s = QStringLiteral("frmDriveTimesReport");
    EXPECT_EQ(ini.readInteger(s, QStringLiteral("DriveTimeWindow"), 0), 6 * kHour);
    EXPECT_EQ(ini.readInteger(s, QStringLiteral("DriveTimeMax"), 0), 4 * kHour);
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("mnuByCar"), false));
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("Visible"), false));
    EXPECT_FALSE(ini.readBool(s, QStringLiteral("Docked"), true));

    // A new window reads it all back.
    delete r;
    TfrmDriveTimesReport again;
    again.LoadSettings(ProgramSettingsFile(), s);
    EXPECT_EQ(again.DriveTimeWindow, 6 * kHour);
    EXPECT_EQ(again.DriveTimeMax, 4 * kHour);
    EXPECT_EQ(again.MaxTime, 5 * kHour);
    EXPECT_TRUE(again.menus().checked(QStringLiteral("mnuByCar")));
    EXPECT_TRUE(again.menus().checked(QStringLiteral("mnuLastWindow")));
    EXPECT_EQ(again.menus().item(QStringLiteral("mnuSetMaxInWindow"))->text(), QStringLiteral("Set Max in Window (4h)"));
}

// The feed simulator's race with driver changes at the stops: the report's
// rows are the generated stints, and a Shift+click on the results changes its cars.
TEST_F(DriveTimesReport, SimulatedRaceWithDriverChanges)
{
    lv::feedsim::GeneratorOptions options;
    options.cars = 4;
    options.sections = 4;
    options.durationHours = 0.5;
    options.stintLaps = 2;
    options.driversPerCar = 3;
    options.yellowFlag = false;
    options.seed = 5;
    Server.setGenerator(options, 300.0);
    ASSERT_TRUE(Server.start());
    {
        lv::IniFile ini = FeedIni(Server.port());
        ASSERT_TRUE(ini.updateFile());
    }
    W = MakeWindow();
    W->resize(1200, 700);
    W->show();
    // Until some car has had three drivers.
    ASSERT_TRUE(WaitFor(
        [] {
            for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
                if (c.Stints.length() >= 4)
                    return true;
            }
            return false;
        },
        30000));
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    TfrmDriveTimesReport* r = frmDriveTimesReport.data();
    ASSERT_NE(r, nullptr);

    // The results grid's first car row, Shift+clicked: the team car.
    TResultsGridModel* m = W->sgdSessionResults->gridModel();
    const int nr = m->indexOfTitle(u"Nr");
    ASSERT_GE(nr, 0);
    const QString number = m->cell(nr, 1).remove(QLatin1Char('K')).remove(QLatin1Char('C')).trimmed();
    ASSERT_FALSE(number.isEmpty());
    r->menus().item(QStringLiteral("mnuShowAll"))->setChecked(false);
    W->setPopUpSource(nr, 1, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(TeamCars, number);
    EXPECT_EQ(r->CarList, QStringList(number));

    // The rows hold what the stints of that car give, driver by driver, at the moment of the refresh.
    dbSession->waitForWrites();
    dbSession->commitPending();
    // The clock as the display tick's sync hands it to the windows.
    DisplaySessionInfo = LiveSessionInfo;
    r->RefreshDriveTimes();
    const int32_t i = FindOrAddCompetitor(number, -1, false);
    ASSERT_GE(i, 0);
    std::map<QString, int> stints;
    std::map<QString, double> closed;
    for (const TStint& s : std::as_const(LiveCompetitors)[i].Stints) {
        // A stint the feed opened before it named a driver has no row of its own.
        if (s.DriverName.isEmpty())
            continue;
        ++stints[s.DriverName];
        if (s.EndTime > 0)
            closed[s.DriverName] += double(s.EndTime - s.StartTime) / 1000.0 / LiveSessionInfo.TimeResolution;
    }
    const auto rows = Rows(r);
    QStringList seen;
    for (const auto& [driver, count] : stints)
        seen << driver + QLatin1Char('=') + QString::number(count);
    for (const auto& [driver, row] : rows)
        seen << QStringLiteral("row ") + driver;
    ASSERT_EQ(rows.size(), stints.size()) << seen.join(QLatin1Char(';')).toStdString();
    ASSERT_GE(rows.size(), 2u);
    for (const auto& [driver, count] : stints) {
        ASSERT_TRUE(rows.count(driver)) << driver.toStdString();
        const auto& row = rows.at(driver);
        EXPECT_EQ(row.at(QStringLiteral("Car")).toString(), number);
        int pairs = 0;
        for (int n = 1; n <= r->StintColumns; ++n)
            pairs += row.at(QStringLiteral("Stint_%1_In").arg(n)).toDouble() >= 0;
        EXPECT_EQ(pairs, count) << driver.toStdString();
        // A closed stint counts whole; a running one up to the clock.
        EXPECT_GE(row.at(QStringLiteral("TotalTime")).toDouble() + 0.001, closed[driver]) << driver.toStdString();
    }
    EXPECT_TRUE(W->windowTitle().size() > 0);
}

TEST_F(DriveTimesReport, RowsByDriverAndCarRatingsAndClassLimits)
{
    W = ShowOffline();
    Clock(10, 24);
    {
        lv::IniFile colors(Folder + QStringLiteral("ClassColors.ini"));
        colors.writeInteger(QStringLiteral("MaximumDriveTimes"), QStringLiteral("GTP"), int(5 * kHour));
        colors.writeInteger(QStringLiteral("MinimumDriveTimes"), QStringLiteral("GTP"), int(2 * kHour));
        colors.writeInteger(QStringLiteral("MaximumDriveTimes"), QStringLiteral("GTD"), int(3 * kHour));
        ASSERT_TRUE(colors.updateFile());
    }
    Car("7", "GTP");
    Car("8", "");
    Car("9", "GTD");
    Stint("7", "Ann", 0, kHour, "COMPLETED");
    Stint("9", "Ann", 2 * kHour, 4 * kHour, "COMPLETED");
    Stint("8", "Bo", 0, 2 * kHour, "COMPLETED");
    Stint("9", "Cy", 5 * kHour, std::nullopt, "RUNNING");
    // The classless car is listed as a team car; the others by their checked classes.
    TeamCars = QStringLiteral("8");
    Shell()->TeamCarsChanged();
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    TfrmDriveTimesReport* r = frmDriveTimesReport.data();
    r->menus().item(QStringLiteral("mnuExcludeOtherClasses"))->setChecked(false);
    r->menus().item(QStringLiteral("mnuShowAll"))->trigger();

    // One row a driver: Ann's car is that of her first row in query order.
    auto rows = Rows(r);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[QStringLiteral("Ann")][QStringLiteral("TotalTime")].toDouble(), 3 * 3600.0);
    // Each row has its own car's limits; the classless car has none.
    EXPECT_FALSE(rows[QStringLiteral("Bo")][QStringLiteral("TimeToMax")].isValid());
    EXPECT_EQ(rows[QStringLiteral("Cy")][QStringLiteral("TimeToMax")].toDouble(), -2 * 3600.0);
    // GTD sets no minimum: no time to it, rather than the whole drive time shown as over.
    EXPECT_FALSE(rows[QStringLiteral("Cy")][QStringLiteral("TimeToMin")].isValid());
    EXPECT_EQ(rows[QStringLiteral("Cy")][QStringLiteral("Status")].toString(), QStringLiteral("RUNNING"));

    // By Driver and Car: Ann has a row for each car, each with that car's stints and limits.
    r->menus().item(QStringLiteral("mnuByCar"))->trigger();
    lv::DatasetModel* m = r->DataSource;
    std::map<QString, double> annToMax;
    for (int row = 0; row < m->rowCount(); ++row) {
        if (m->rawValue(row, m->fieldIndex(QStringLiteral("Driver"))).toString() == QLatin1String("Ann"))
            annToMax[m->rawValue(row, m->fieldIndex(QStringLiteral("Car"))).toString()] =
                m->rawValue(row, m->fieldIndex(QStringLiteral("TimeToMax"))).toDouble();
    }
    ASSERT_EQ(annToMax.size(), 2u);
    EXPECT_EQ(annToMax[QStringLiteral("7")], 4 * 3600.0);
    EXPECT_EQ(annToMax[QStringLiteral("9")], 1 * 3600.0);

    // An excluded rating: no rows, but its entry stays.
    TeamCars = QStringLiteral("7");
    Shell()->TeamCarsChanged();
    r->menus().item(QStringLiteral("mnuShowAll"))->setChecked(false);
    r->menus().item(QStringLiteral("mnuAllRatings"))->setChecked(false);
    QAction* unrated = nullptr;
    for (QAction* a : r->mnuRatings->actions())
        unrated = a->objectName() == QLatin1String("mnu") ? a : unrated;
    ASSERT_NE(unrated, nullptr);
    unrated->trigger();
    EXPECT_FALSE(unrated->isChecked());
    EXPECT_EQ(r->DataSource->rowCount(), 0);
    unrated = nullptr;
    for (QAction* a : r->mnuRatings->actions())
        unrated = a->objectName() == QLatin1String("mnu") ? a : unrated;
    EXPECT_NE(unrated, nullptr);
}

// "Car Color Rows": a driver over the class maximum on a dark-green car row. The negative
// TimeToMax is drawn in a red that reads on the row (the contrast rule alone leaves pure red,
// whose zero channels it cannot raise), read back from the drawn grid.
TEST_F(DriveTimesReport, OverTheLimitReadsOnADarkCarRow)
{
    W = ShowOffline();
    Clock(10, 24);
    {
        lv::IniFile colors(Folder + QStringLiteral("ClassColors.ini"));
        colors.writeInteger(QStringLiteral("MaximumDriveTimes"), QStringLiteral("GTD"), int(3 * kHour));
        ASSERT_TRUE(colors.updateFile());
    }
    const TColor darkGreen = RGBToColor(0, 100, 0);
    LiveCompetitors[Car("9", "GTD")].CarColor = darkGreen;
    Stint("9", "Cy", 5 * kHour, std::nullopt, "RUNNING");
    TfrmDriveTimesReport* r = Open();
    ASSERT_NE(r, nullptr);
    r->menus().item(QStringLiteral("mnuExcludeOtherClasses"))->setChecked(false);
    r->menus().item(QStringLiteral("mnuShowAll"))->trigger();
    r->menus().item(QStringLiteral("mnuCarColorRows"))->trigger();
    ASSERT_TRUE(r->menus().checked(QStringLiteral("mnuCarColorRows")));
    ASSERT_EQ(r->DataSource->rowCount(), 1);
    const int column = r->dbgResults->fieldColumn(QStringLiteral("TimeToMax"));
    ASSERT_GE(column, 0);
    ASSERT_LT(r->DataSource->rawValue(0, column).toDouble(), 0);
    r->dbgResults->clearSelection();
    r->dbgResults->setCurrentIndex(QModelIndex());
    r->resize(900, 300);
    r->dbgResults->scrollTo(r->dbgResults->model()->index(0, column));

    // Whole pixels only, so the text's own colour is what the grid holds where a glyph is.
    QFont font = r->dbgResults->font();
    font.setStyleStrategy(QFont::NoAntialias);
    r->dbgResults->setFont(font);
    const QRect cell = r->dbgResults->visualRect(r->dbgResults->model()->index(0, column)).adjusted(1, 1, -1, -1);
    ASSERT_FALSE(cell.isEmpty());
    const QImage shot = r->dbgResults->viewport()->grab().toImage();
    const QColor back(0, 100, 0);
    EXPECT_EQ(shot.pixelColor(cell.topLeft()).rgb(), back.rgb()) << "the car's colour fills the row";
    std::map<QRgb, int> drawn;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (shot.pixel(x, y) != back.rgb())
                ++drawn[shot.pixel(x, y)];
        }
    }
    ASSERT_EQ(drawn.size(), 1u) << "one text colour";
    const QColor text = QColor::fromRgb(drawn.begin()->first);
    EXPECT_GT(drawn.begin()->second, 10);
    const TColor shown = RGBToColor(text.red(), text.green(), text.blue());
    EXPECT_EQ(shown, DriveTimesTextColor(darkGreen, clRed)) << text.name().toStdString();
    EXPECT_GE(ColorContrastRatio(darkGreen, shown), 4.5) << text.name().toStdString();
    EXPECT_GT(text.red(), text.green() + 40) << "still a red: " << text.name().toStdString();
}

namespace {

using ReportRow = std::map<QString, QVariant>;

// A pair's In and Out, −1 for empty.
std::pair<double, double> Pair(const ReportRow& row, int n)
{
    const auto value = [&](const QString& field) {
        const auto it = row.find(field);
        return it == row.end() || it->second.isNull() ? -1.0 : it->second.toDouble();
    };
    return {value(QStringLiteral("Stint_%1_In").arg(n)), value(QStringLiteral("Stint_%1_Out").arg(n))};
}

// What every refresh must show, the latest stint first: a running stint
// without an Out, every other stint ending after it began and before the
// next one began, and no pair after the driver's first stint.
void CheckStints(const QString& driver, const ReportRow& row, int pairs)
{
    SCOPED_TRACE(driver.toStdString());
    const bool running = row.at(QStringLiteral("Status")).toString() == QLatin1String("RUNNING");
    bool ended = false;
    double laterIn = -1;
    for (int n = 1; n <= pairs; ++n) {
        const auto [in, out] = Pair(row, n);
        if (ended || in < 0) {
            EXPECT_TRUE(in < 0 && out < 0) << "pair " << n << " after the first stint: " << in << ", " << out;
            ended = true;
            continue;
        }
        if (n == 1 && running) {
            EXPECT_LT(out, 0) << "the running stint (In " << in << ") has an Out: " << out;
            laterIn = in;
            continue;
        }
        EXPECT_GE(out, in) << "stint " << n;
        if (laterIn >= 0)
            EXPECT_LE(out, laterIn) << "stint " << n << " ends after the later one began";
        laterIn = in;
    }
}

int Stints(const ReportRow& row, int pairs)
{
    int n = 0;
    while (n < pairs && Pair(row, n + 1).first >= 0)
        ++n;
    return n;
}

} // namespace

TEST_F(DriveTimesReport, RowsKeptThroughTheRaceMatchAFreshReport)
{
    lv::feedsim::GeneratorOptions options;
    options.cars = 10;
    options.sections = 4;
    options.durationHours = 1.0;
    options.stintLaps = 2;
    options.yellowFlag = false;
    options.weather = false;
    options.seed = 7;
    // Slow enough that the report's refresh, once a second, sees cars in the
    // pit lane and most leave it at another refresh than the others.
    ServeRace(options, 20.0);
    W = MakeWindow();
    W->resize(1200, 700);
    W->show();
    ASSERT_TRUE(lvtest::WaitFor([this] { return CarRows(W) == 10; }));

    // The team car: the results grid's first car row, Shift+clicked; the
    // report shows the cars of its class (Show All), before any car has stopped.
    TResultsGridModel* m = W->sgdSessionResults->gridModel();
    const int nr = m->indexOfTitle(u"Nr");
    ASSERT_GE(nr, 0);
    W->setPopUpSource(nr, 1, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_FALSE(TeamCars.isEmpty());
    W->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    TfrmDriveTimesReport* r = frmDriveTimesReport.data();
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->menus().item(QStringLiteral("mnuReverseStints"))->isChecked());
    if (QAction* all = r->menus().item(QStringLiteral("mnuShowAll")); !all->isChecked())
        all->trigger();
    ASSERT_GE(r->CarList.size(), 2) << r->CarList.join(QLatin1Char(',')).toStdString();

    // Every refresh the display's clock makes is checked, until a driver was
    // seen in the pit lane (the latest stint closed) and then out on a new
    // stint in the same table: a row edited across a stop. (A driver with more
    // stints than the table has pairs has it built afresh.)
    std::set<QString> inPit;
    std::set<QString> outAgain;
    std::map<QString, std::pair<int, int>> atPit; // stints, the table's pairs
    int seen = r->RefreshCount;
    int refreshes = 0;
    const bool done = lvtest::WaitFor(
        [&] {
            if (r->RefreshCount == seen)
                return false;
            seen = r->RefreshCount;
            ++refreshes;
            for (const auto& [driver, row] : Rows(r)) {
                CheckStints(driver, row, r->StintColumns);
                const int stints = Stints(row, r->StintColumns);
                const bool running = row.at(QStringLiteral("Status")).toString() == QLatin1String("RUNNING");
                if (!running && stints > 0) {
                    inPit.insert(driver);
                    atPit[driver] = {stints, r->StintColumns};
                } else if (running && atPit.count(driver) && stints > atPit[driver].first
                           && r->StintColumns == atPit[driver].second) {
                    outAgain.insert(driver);
                }
            }
            return !outAgain.empty() || ::testing::Test::HasFailure();
        },
        120000);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "after " << refreshes << " refreshes";
    ASSERT_TRUE(done) << refreshes << " refreshes, " << inPit.size() << " drivers seen in the pit lane, "
                      << outAgain.size() << " out again";

    // The kept rows, refreshed once more by Refresh (F5), against the rows of
    // a table built afresh by an option's change (Reverse Stints off and on
    // again drops the table each time). Nothing runs between the three
    // refreshes, so all read the same stints at the same clock.
    r->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    const auto kept = Rows(r);
    QAction* reverse = r->menus().item(QStringLiteral("mnuReverseStints"));
    reverse->trigger();
    reverse->trigger();
    ASSERT_TRUE(reverse->isChecked());
    const auto fresh = Rows(r);
    ASSERT_EQ(kept.size(), fresh.size());
    for (const auto& [driver, row] : fresh) {
        ASSERT_TRUE(kept.count(driver)) << driver.toStdString();
        for (const auto& [field, value] : row)
            EXPECT_EQ(kept.at(driver).at(field), value) << driver.toStdString() << " " << field.toStdString();
    }
}
