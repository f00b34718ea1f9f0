// The flag times window: its cell rules, its columns and layout file, its CSV,
// and the window reached through "Flag Times" (Ctrl+F3) on a race served by
// the feed simulator on 127.0.0.1.

#include "PopupFixture.h"

#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/ui/Docking.h"
#include "util/DateTime.h"
#include "util/ui/DatasetModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace lv::feedsim;

TEST(FlagTimesCells, RowColourByTrackStatus)
{
    const struct {
        QVariant status;
        std::optional<TColor> color;
    } cases[] = {
        {QStringLiteral("G"), clLime},      {QStringLiteral("g"), clLime},    {QStringLiteral("Green"), clLime},
        {QStringLiteral("GREEN"), clLime},  {QStringLiteral("y"), clYellow},  {QStringLiteral("Yellow"), clYellow},
        {QStringLiteral("R"), clRed},       {QStringLiteral("red"), clRed},   {QStringLiteral("W"), std::nullopt},
        {QStringLiteral("K"), std::nullopt}, {QStringLiteral("GR"), std::nullopt}, {QVariant(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlagTimesRowColor(c.status), c.color) << c.status.toString().toStdString();
}

TEST(FlagTimesCells, TextByFieldKind)
{
    DecimalSeparatorGuard dot(QLatin1Char('.'));
    using K = lv::FieldKind;
    const struct {
        const char* field;
        K kind;
        QVariant value;
        int resolution;
        const char* text;
        bool right;
        bool drawn;
    } cases[] = {
        {"GreenTime", K::Integer, qlonglong(90000), 1, "1:30", false, true},
        {"GreenTime", K::Integer, qlonglong(90000), 10, "9", false, true},
        {"YellowTime", K::Integer, qlonglong(0), 10, "0", false, true},
        {"GreenTime", K::Integer, qlonglong(90000), 0, "1:30", false, true}, // no unit yet: milliseconds
        {"ElapsedTime", K::Integer, qlonglong(75), 10, "1:15", false, true},
        {"GreenLaps", K::Integer, qlonglong(12), 10, "12", false, true},
        {"ElapsedTime", K::Float, 0.0, 1, "", true, true},
        {"ElapsedTime", K::Float, QVariant(), 1, "", true, true},
        {"ElapsedTime", K::Float, 3725.4, 1, "1:02:05", true, true},
        {"Duration", K::Float, 0.0, 1, "", true, true},
        {"Duration", K::Float, 61.0, 1, "1:01", true, true},
        {"AverageSpeed", K::Float, 123.45678, 1, "123.457", true, true},
        {"Leader", K::String, QStringLiteral("12"), 1, "12", false, true},
        {"Comment", K::String, QVariant(), 1, " ", false, true},
        {"IDX", K::Other, qlonglong(3), 1, "", false, false},
    };
    for (const auto& c : cases) {
        const TCellStyle cell = FlagTimesCellText(QString::fromLatin1(c.field), c.kind, c.value, c.resolution);
        const std::string what = std::string(c.field) + " " + c.value.toString().toStdString() + " @" + std::to_string(c.resolution);
        EXPECT_EQ(cell.Text.toStdString(), c.text) << what;
        EXPECT_EQ(cell.Align == TCellAlign::Right, c.right) << what;
        EXPECT_EQ(cell.Drawn, c.drawn) << what;
    }
}

class FlagTimesWindow : public PopupTest {
protected:
    void ServeRace()
    {
        GeneratorOptions options;
        options.cars = 6;
        options.sections = 3;
        options.durationHours = 0.25;
        options.yellowAtFraction = 0.3;
        options.yellowLaps = 1;
        options.seed = 5;
        PopupTest::ServeRace(Server, options);
    }

    static QStringList Statuses(const lv::DatasetModel& m)
    {
        QStringList out;
        const int f = m.fieldIndex(QStringLiteral("TrackStatus"));
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.rawValue(r, f).toString();
        return out;
    }

    // The colour the delegate fills a row's cell with, a few pixels in from its left edge.
    static QColor CellColour(TfrmFlagTimes* w, int row, const QString& field)
    {
        const int col = w->dbgResults->fieldColumn(field);
        w->dbgResults->scrollTo(w->dbgResults->model()->index(row, col));
        const QRect r = w->dbgResults->visualRect(w->dbgResults->model()->index(row, col));
        const QImage image = w->dbgResults->viewport()->grab().toImage();
        return image.pixelColor(r.left() + 3, r.center().y());
    }

    // Appends a flag period the way the feed does.
    static void AddPeriod(const QString& status, double elapsed)
    {
        lv::Table& t = *tblFlagTimes;
        ASSERT_TRUE(t.append());
        t.setText(u"SessionCode", QStringLiteral("R1.L"));
        t.setText(u"TrackStatus", status);
        t.setDouble(u"TOD", 46000.5 + elapsed / 86400.0);
        t.setDouble(u"ElapsedTime", elapsed);
        t.setInt(u"GreenTime", 900000);
        t.setDouble(u"AverageSpeed", 101.25);
        ASSERT_TRUE(t.post());
    }

    FeedServer Server;
};

TEST_F(FlagTimesWindow, CtrlF3ShowsThePeriodsOfTheServedRaceColouredByFlag)
{
    ServeRace();
    TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
    w->show();
    ASSERT_TRUE(frmFlagTimes);
    EXPECT_FALSE(frmFlagTimes->isVisible());
    QAction* item = w->menus().item(QStringLiteral("mnuFlagTimes"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+F3")));

    // The race runs through its yellow and back to green.
    ASSERT_TRUE(WaitFor([] {
        if (!tblFlagTimes)
            return false;
        lv::DatasetModel probe;
        probe.setTable(tblFlagTimes->database(), tblFlagTimes->tableName(), QStringLiteral("TOD"), tblFlagTimes->schema());
        probe.refresh();
        const QStringList s = Statuses(probe);
        return s.contains(QStringLiteral("Y")) && s.lastIndexOf(QStringLiteral("G")) > s.indexOf(QStringLiteral("Y"));
    }, 60000)) << [] {
        if (!tblFlagTimes)
            return std::string("no table");
        lv::DatasetModel probe;
        probe.setTable(tblFlagTimes->database(), tblFlagTimes->tableName(), QStringLiteral("TOD"), tblFlagTimes->schema());
        probe.refresh();
        return (Statuses(probe).join(QLatin1Char(' ')) + QStringLiteral(" | ") + probe.lastError() + QStringLiteral(" | ")
                + probe.sql()).toStdString();
    }();

    w->activateWindow();
    QTest::keyClick(w, Qt::Key_F3, Qt::ControlModifier);
    ASSERT_TRUE(frmFlagTimes->isVisible());
    lv::DatasetModel* m = frmFlagTimes->DataSource;
    QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList statuses = Statuses(*m);
    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(m->rowCount(), int(tblFlagTimes->recordCount()));
    const int green = int(statuses.indexOf(QStringLiteral("G")));
    const int yellow = int(statuses.indexOf(QStringLiteral("Y")));
    ASSERT_GE(green, 0);
    ASSERT_GE(yellow, 0);
    // The flag totals are never negative, the running yellow's own total least of all.
    for (int r = 0; r < m->rowCount(); ++r) {
        for (const QString& time : {QStringLiteral("GreenTime"), QStringLiteral("YellowTime"), QStringLiteral("RedTime")}) {
            const int c = m->fieldIndex(time);
            const TCellStyle cell = FlagTimesCellText(time, m->fieldKind(c), m->rawValue(r, c),
                                                      LiveSessionInfo.TimeResolution);
            EXPECT_GE(m->rawValue(r, c).toLongLong(), 0) << statuses[r].toStdString() << " " << time.toStdString();
            EXPECT_FALSE(cell.Text.startsWith(QLatin1Char('-'))) << cell.Text.toStdString();
        }
    }
    frmFlagTimes->resize(900, 400);
    EXPECT_EQ(CellColour(frmFlagTimes, green, QStringLiteral("AverageSpeed")), QColor(Qt::green));
    EXPECT_EQ(CellColour(frmFlagTimes, yellow, QStringLiteral("AverageSpeed")), QColor(Qt::yellow));

    // A new period shows on Refresh.
    const int before = m->rowCount();
    AddPeriod(QStringLiteral("R"), 999999);
    frmFlagTimes->mnuRefresh->trigger();
    ASSERT_EQ(m->rowCount(), before + 1);
    EXPECT_EQ(CellColour(frmFlagTimes, before, QStringLiteral("AverageSpeed")), QColor(Qt::red));

    // With the session file held by another connection the writer cannot
    // finish: the tick's draw puts its read off instead of waiting, and the
    // new period shows once the writer is through.
    lv::Database* db = tblFlagTimes->database();
    if (db->writerThread()) {
        CommitSessionDatabase();
        db->waitForWrites();
        lv::Database holder;
        ASSERT_TRUE(holder.open(db->fileName()));
        ASSERT_TRUE(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        AddPeriod(QStringLiteral("G"), 1000000);
        // The writer cannot finish while the holder holds: a draw that waited
        // for it would come back only after the writer gave up.
        frmFlagTimes->draw(TDisplayView());
        EXPECT_TRUE(db->writesQueued()) << "the draw waited for the writer";
        EXPECT_EQ(m->rowCount(), before + 1);
        ASSERT_TRUE(holder.exec(QStringLiteral("COMMIT")));
        // The next draws read it (at the latest after a second put off). The
        // event loop stays still meanwhile, so the keys below reach the main window.
        db->waitForWrites();
        QElapsedTimer waiting;
        waiting.start();
        while (m->rowCount() < before + 2 && waiting.elapsed() < lvtest::kWaitLimitMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frmFlagTimes->draw(TDisplayView());
        }
        EXPECT_EQ(m->rowCount(), before + 2);
    }

    // The item toggles a floating window.
    QTest::keyClick(w, Qt::Key_F3, Qt::ControlModifier);
    EXPECT_FALSE(frmFlagTimes->isVisible());
}

TEST_F(FlagTimesWindow, APeriodsTotalsNeverStepBackWhileItRuns)
{
    // The race's flag records come between heartbeats: each reads the running
    // flag's total a fraction of a second away from the elapsed time.
    GeneratorOptions options;
    options.cars = 6;
    options.sections = 3;
    options.durationHours = 0.25;
    options.yellowAtFraction = 0.4;
    options.yellowLaps = 2;
    options.weather = false;
    options.seed = 3;
    RaceGenerator race(options);
    TfrmMain* w = MakeProgram();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F3, Qt::ControlModifier);
    ASSERT_TRUE(frmFlagTimes->isVisible());
    const lv::DatasetModel* m = frmFlagTimes->DataSource;

    // Fed 125 ms at a time; each second the display refresh and the window's own reading of its rows.
    QStringList faults;
    std::vector<std::array<qlonglong, 2>> shown; // the last GreenTime and YellowTime of every row
    const int64_t step = race.ticksPerSecond() / 8;
    for (int64_t tick = 0;; tick += step) {
        const bool more = race.advanceTo(tick);
        FeedWindow(w, race.pending());
        race.clearPending();
        if ((tick / step) % 8 == 0 || !more) {
            w->triggerUpdateDisplays();
            frmFlagTimes->mnuRefresh->trigger();
            for (int r = 0; r < m->rowCount(); ++r) {
                if (size_t(r) >= shown.size())
                    shown.push_back({0, 0});
                const char* fields[] = {"GreenTime", "YellowTime"};
                for (int k = 0; k < 2; ++k) {
                    const qlonglong v = m->rawValue(r, m->fieldIndex(QString::fromLatin1(fields[k]))).toLongLong();
                    if (v < shown[size_t(r)][size_t(k)])
                        faults << QStringLiteral("row %1 %2 %3 -> %4 at %5 s").arg(r + 1).arg(QString::fromLatin1(fields[k]))
                                      .arg(shown[size_t(r)][size_t(k)]).arg(v).arg(double(tick) / race.ticksPerSecond());
                    shown[size_t(r)][size_t(k)] = v;
                }
            }
        }
        if (!more)
            break;
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();

    // The green after the yellow holds the green time before it, to the millisecond.
    const std::vector<FlagPeriodTruth>& flags = race.truth().flags;
    ASSERT_GE(flags.size(), 3u);
    ASSERT_EQ(flags[2].flag, 'G');
    ASSERT_GE(m->rowCount(), 3);
    const int f = m->fieldIndex(QStringLiteral("GreenTime"));
    EXPECT_EQ(m->rawValue(0, m->fieldIndex(QStringLiteral("TrackStatus"))).toString(), QStringLiteral("G"));
    EXPECT_EQ(m->rawValue(0, f).toLongLong(), 0);
    EXPECT_EQ(m->rawValue(2, m->fieldIndex(QStringLiteral("TrackStatus"))).toString(), QStringLiteral("G"));
    EXPECT_EQ(m->rawValue(2, f).toLongLong(), flags[1].startElapsed - flags[0].startElapsed);
}

TEST_F(FlagTimesWindow, ResetColumnsSavesTheLayoutBesideTheSettingsAndLoadLayoutReadsIt)
{
    TfrmMain* w = MakeProgram();
    w->show();
    ASSERT_TRUE(tblFlagTimes);
    AddPeriod(QStringLiteral("G"), 0);
    AddPeriod(QStringLiteral("W"), 120);
    frmFlagTimes->show();
    frmFlagTimes->mnuResetColumns->trigger();

    const QString file = Folder + QStringLiteral("FlagTimes.dbg");
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(TfrmFlagTimes::GridLayoutFile(), QFileInfo(file).absoluteFilePath());
    lv::DataGrid* g = frmFlagTimes->dbgResults;
    EXPECT_TRUE(g->isColumnHidden(g->fieldColumn(QStringLiteral("IDX"))));
    EXPECT_TRUE(g->isColumnHidden(g->fieldColumn(QStringLiteral("SessionCode"))));
    EXPECT_FALSE(g->isColumnHidden(g->fieldColumn(QStringLiteral("TrackStatus"))));
    EXPECT_TRUE(lv::IniFile(Folder + QStringLiteral("lapvane.ini")).sectionExists(QStringLiteral("frmFlagTimes")));
    const QList<lv::DataGridColumn> saved = g->columns();

    // A right click on a data column offers Hide Column; one on the row indicator does not.
    const int leader = g->fieldColumn(QStringLiteral("Leader"));
    const QRect cell = g->visualRect(g->model()->index(0, leader));
    QTest::mousePress(g->viewport(), Qt::RightButton, {}, cell.center());
    EXPECT_TRUE(frmFlagTimes->mnuHideColumn->isEnabled());
    frmFlagTimes->mnuHideColumn->trigger();
    EXPECT_TRUE(g->isColumnHidden(leader));
    QTest::mousePress(g->verticalHeader(), Qt::RightButton, {}, QPoint(2, 2));
    EXPECT_FALSE(frmFlagTimes->mnuHideColumn->isEnabled());
    EXPECT_NE(g->columns(), saved);

    frmFlagTimes->mnuLoadLayout->trigger();
    EXPECT_EQ(g->columns(), saved);
}

// "Reset Columns" gives every shown column room for its title and its widest
// value: a date with a four-digit year and a two-digit hour, ten-minute and
// day-long times, three-digit counts and speeds.
TEST_F(FlagTimesWindow, ResetColumnsFitTheTitlesAndTheWidestValues)
{
    TfrmMain* w = MakeProgram();
    w->show();
    ASSERT_TRUE(tblFlagTimes);
    LiveSessionInfo.TimeResolution = 10;
    lv::Table& t = *tblFlagTimes;
    ASSERT_TRUE(t.append());
    t.setText(u"SessionCode", QStringLiteral("R1.L"));
    t.setText(u"TrackStatus", QStringLiteral("YELLOW"));
    t.setDouble(u"TOD", DateTimeFromQDateTime(QDateTime(QDate(2026, 12, 28), QTime(22, 59, 59))));
    t.setDouble(u"ElapsedTime", 23 * 3600 + 59 * 60 + 59);
    t.setText(u"Leader", QStringLiteral("999"));
    for (const char16_t* count : {u"LeaderLap", u"GreenLaps", u"YellowLaps", u"NumYellows", u"LeadChanges"})
        t.setInt(count, 999);
    for (const char16_t* time : {u"GreenTime", u"YellowTime", u"RedTime"})
        t.setInt(time, 86399 * 10000);
    t.setDouble(u"AverageSpeed", 999.999);
    t.setDouble(u"Duration", 600);
    ASSERT_TRUE(t.post());
    frmFlagTimes->show();
    frmFlagTimes->mnuResetColumns->trigger();
    lv::DataGrid* g = frmFlagTimes->dbgResults;
    lv::DatasetModel* data = frmFlagTimes->DataSource;
    const QFontMetrics fm(g->font());
    for (int c = 0; c < data->fieldCount(); ++c) {
        if (g->isColumnHidden(c))
            continue;
        const TCellStyle cell =
            FlagTimesCellText(data->fieldName(c), data->fieldKind(c), data->rawValue(0, c), LiveSessionInfo.TimeResolution);
        const int width = g->columnWidth(c);
        // The painter keeps 6 pixels beside a cell's text; the title is the header's own.
        EXPECT_LE(fm.horizontalAdvance(cell.Text) + 6, width) << data->fieldName(c).toStdString() << " "
                                                              << cell.Text.toStdString();
        EXPECT_LE(fm.horizontalAdvance(g->displayLabel(c)) + 6, width) << data->fieldName(c).toStdString();
    }
    frmFlagTimes->resize(g->horizontalHeader()->length() + 40, 120);
    frmFlagTimes->grab().save(QDir::tempPath() + QStringLiteral("/lapvane-flagtimes-widths.png"));
}

// Pop-ups with no place of their own open over the main window, below its
// menu bar, one beside the other; one the user moved stays where it was put.
TEST_F(FlagTimesWindow, PopupsWithoutASavedPlaceOpenBelowTheMainWindowsMenu)
{
    TfrmMain* w = MakeProgram();
    w->setGeometry(60, 80, 1000, 600);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const int menuBottom = w->menuWidget()->mapToGlobal(QPoint(0, w->menuWidget()->height())).y();
    std::vector<QWidget*> opened;
    for (const char* name : {"mnuFlagTimes", "mnuWindowManager"}) {
        SCOPED_TRACE(name);
        const QWidgetList before = QApplication::topLevelWidgets();
        std::vector<QWidget*> shownBefore;
        for (QWidget* top : before) {
            if (top->isVisible())
                shownBefore.push_back(top);
        }
        w->menus().item(QString::fromLatin1(name))->trigger();
        QWidget* popup = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && std::find(shownBefore.begin(), shownBefore.end(), top) == shownBefore.end())
                popup = top;
        }
        ASSERT_TRUE(popup);
        opened.push_back(popup);
        const QRect frame = popup->frameGeometry();
        EXPECT_NE(frame.topLeft(), QPoint(0, 0));
        EXPECT_GE(frame.top(), menuBottom);
        EXPECT_TRUE(w->frameGeometry().intersects(frame));
        EXPECT_TRUE(popup->screen()->availableGeometry().contains(frame.topLeft()));
    }
    EXPECT_NE(opened[0]->pos(), opened[1]->pos());

    // Moved by the user, hidden and shown again: where the user put it.
    opened[0]->move(5, 7);
    opened[0]->hide();
    w->menus().item(QStringLiteral("mnuFlagTimes"))->trigger();
    ASSERT_TRUE(opened[0]->isVisible());
    EXPECT_EQ(opened[0]->pos(), QPoint(5, 7));
}

// A right click on the cells or on the column titles pops up the window's menu.
TEST_F(FlagTimesWindow, ARightClickOnTheCellsOrTheTitlesPopsUpTheMenu)
{
    TfrmMain* w = MakeProgram();
    w->show();
    ASSERT_TRUE(tblFlagTimes);
    AddPeriod(QStringLiteral("G"), 0);
    frmFlagTimes->show();
    lv::DataGrid* g = frmFlagTimes->dbgResults;
    QMenu* menu = frmFlagTimes->ppmMenu;
    for (QWidget* clicked : {g->viewport(), g->horizontalHeader()->viewport()}) {
        SCOPED_TRACE(clicked == g->viewport() ? "cells" : "titles");
        ASSERT_FALSE(menu->isVisible());
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), clicked->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(clicked, &click);
        EXPECT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
        menu->hide();
    }
}

TEST_F(FlagTimesWindow, SaveCsvWritesTheTableAndPrintRuns)
{
    DecimalSeparatorGuard dot(QLatin1Char('.'));
    TfrmMain* w = MakeProgram();
    w->show();
    ASSERT_TRUE(tblFlagTimes);
    AddPeriod(QStringLiteral("G"), 0);
    AddPeriod(QStringLiteral("Y"), 300.5);
    frmFlagTimes->show();
    const QString csv = Folder + QStringLiteral("flags.csv");
    QStringList titles;
    popups::PopupDialogs().SaveFile = [&](const QString& title, const QString&, const QString&) {
        titles << title;
        return std::optional<QString>(csv);
    };
    frmFlagTimes->mnuSaveCSV->trigger();
    EXPECT_EQ(titles, QStringList{QStringLiteral("Save CSV")});
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Every line of the file ends its last field with the separator.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (QString& line : lines) {
        ASSERT_TRUE(line.endsWith(QLatin1Char(',')));
        line.chop(1);
    }
    const lv::DatasetModel* m = frmFlagTimes->DataSource;
    ASSERT_EQ(lines.size(), m->rowCount() + 1);
    QStringList names;
    for (int c = 0; c < m->columnCount(); ++c)
        names << m->fieldName(c);
    EXPECT_EQ(lines[0], names.join(QLatin1Char(',')));
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        EXPECT_EQ(lines[r + 1].toStdString(), cells.join(QLatin1Char(',')).toStdString()) << r;
    }
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",Y,")));

    // Print goes through the grid printer onto the job it is given.
    int printed = 0;
    popups::PopupDialogs().PrintWindow = [&](QWidget* window) {
        QPdfWriter pdf(Folder + QStringLiteral("flags.pdf"));
        QPainter painter(&pdf);
        static_cast<TfrmFlagTimes*>(window)->PrintTo(painter);
        ++printed;
    };
    frmFlagTimes->mnuPrint->trigger();
    EXPECT_EQ(printed, 1);
    EXPECT_GT(QFileInfo(Folder + QStringLiteral("flags.pdf")).size(), 0);

    // Close hides the floating window.
    frmFlagTimes->mnuClose->trigger();
    EXPECT_FALSE(frmFlagTimes->isVisible());
}

TEST_F(FlagTimesWindow, DockedSectionDocksTheWindowAtStartAndCtrlF3RevealsIt)
{
    lv::IniFile ini = ProgramIni();
    ini.writeBool(QStringLiteral("frmFlagTimes"), QStringLiteral("Docked"), true);
    ini.writeString(QStringLiteral("frmFlagTimes"), QStringLiteral("DockSite"), QStringLiteral("pgPageControl"));
    ASSERT_TRUE(ini.updateFile());
    TfrmMain* w = MakeProgram();
    w->show();
    ASSERT_TRUE(frmFlagTimes);
    const lv::DockSite* site = lv::DockSite::holding(frmFlagTimes);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->name(), QStringLiteral("pgPageControl"));
    EXPECT_TRUE(frmFlagTimes->isVisibleTo(frmFlagTimes->window()));

    // Saved where it sits; the item brings it into view instead of hiding it.
    frmFlagTimes->SaveSettings();
    EXPECT_EQ(ProgramIni().readString(QStringLiteral("frmFlagTimes"), QStringLiteral("DockSite")), QStringLiteral("pgPageControl"));
    frmFlagTimes->window()->hide();
    w->menus().item(QStringLiteral("mnuFlagTimes"))->trigger();
    EXPECT_TRUE(frmFlagTimes->window()->isVisible());
    EXPECT_TRUE(frmFlagTimes->isVisible());
    // Close leaves a docked window where it is.
    frmFlagTimes->mnuClose->trigger();
    EXPECT_TRUE(frmFlagTimes->isVisible());
}

} // namespace
