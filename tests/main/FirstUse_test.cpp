// What a new user meets first: every built command on its menu with its
// caption, shortcut and hint; the hidden Replay menu used by its keys; a
// replay played into the grid with and without database rows; closing that
// keeps the session database; a session saved at close loaded back.

#include "MainFixture.h"

#include "feed/FeedProcessor.h"
#include "feed/Replay.h"
#include "feed/SessionFiles.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "platform/Database.h"
#include "platform/DbTable.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QTest>

#include <map>

namespace {

using namespace lv::feedsim;

// The menu bar's items by name, with the captions of the menus above them.
struct TFoundItem {
    QAction* Action = nullptr;
    QStringList Path;
};

void WalkMenu(const QList<QAction*>& actions, QStringList path, std::map<QString, TFoundItem>& out)
{
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        if (QMenu* sub = a->menu()) {
            out[sub->objectName()] = {a, path};
            WalkMenu(sub->actions(), path + QStringList {sub->title()}, out);
        } else {
            out[a->objectName()] = {a, path};
        }
    }
}

class FirstUse : public MainTest {
protected:
    TfrmMain* Offline()
    {
        TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }

    // A generated race written as a session log.
    QString RaceLog(int cars = 6, double hours = 0.25)
    {
        GeneratorOptions options;
        options.cars = cars;
        options.sections = 4;
        options.durationHours = hours;
        options.seed = 9;
        RaceGenerator generator(options);
        const QString file = Folder + QStringLiteral("race.log");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(generator.generateAll()));
        return file;
    }

    static int64_t Rows(lv::Database& db, const QString& table)
    {
        lv::Statement st = db.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + lv::sqlQuoteIdentifier(table));
        return st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
    }

    // Rows of every session table in the open session database.
    static std::map<QString, int64_t> SessionRows()
    {
        CommitSessionDatabase();
        std::map<QString, int64_t> rows;
        for (const TSessionTableSchema& t : SessionTableSchemas())
            rows[t.def.name] = Rows(*dbSession, t.def.name);
        return rows;
    }

    static void Key(TfrmMain* w, Qt::Key key)
    {
        QTest::keyClick(w, key, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
    }
};

TEST_F(FirstUse, EveryCommandIsOnItsMenu)
{
    TfrmMain* w = Offline();
    std::map<QString, TFoundItem> found;
    WalkMenu(w->menuBar()->actions(), {}, found);
    struct Row {
        const char* path;
        const char* name;
        const char* caption;
        const char* shortcut;
        const char* hint;
    } rows[] = {
        {"&Replay", "mnuLoadFile", "Load File", "Ctrl+Shift+L", ""},
        {"&Replay", "mnuPlay", "Play", "Ctrl+Shift+P", ""},
        {"&Replay", "mnuPlaybackSpeed", "Speed [1x]", "Ctrl+Shift+S", ""},
        {"&Replay", "mnuCloseFile", "Close File", "", ""},
        {"&Replay", "mnuRemoteControl", "Remote Control (\xCE\xB2" "eta)", "Ctrl+Shift+R", ""},
        {"&Replay", "mnuPlayUntil", "Play Until", "Ctrl+Shift+G", "Process replay file up to defined point."},
        {"&Replay", "mnuJumpTo", "Jump To...", "Ctrl+Shift+J", "Skip processing of file up to defined point."},
        {"&Replay", "mnuDisableDB", "Disable DB", "",
         "Speeds up replay function by not logging results to session ABS file."},
        {"&File", "mnuGetSession", "Get Session", "Ctrl+G", "Request Session Data from Server"},
        {"&File/New", "mnuNewDatabase", "Database", "", ""},
        {"&File/New", "mnuNewWeather", "Weather", "", ""},
        {"&File/Save", "mnuSaveStream", "Save Session", "Ctrl+S", ""},
        {"&File", "mnuLoadStream", "Load Session", "Ctrl+L", ""},
        {"&File/Save", "mnuSaveTelemetry", "Save Telemetry", "", ""},
        {"&File", "mnuLoadTelemetry", "Load Telemetry", "", ""},
        {"&File", "mnuCopyDatabase", "Copy Database", "", ""},
        {"&File", "mnuCreateTimeCardtable", "Create TimeCard table", "", ""},
        {"&File", "mnuPopulateLapData", "Populate Lap Data", "", ""},
        {"&File", "mnuRestoreSession", "Restore Session", "Ctrl+R", "Restore stints and pit stops"},
        {"&File", "mnuGetEntryList", "Get Entry List", "", ""},
        {"&File/Save", "mnuSaveEntryList", "Save Entry List", "", ""},
        {"&File", "mnuUploadLogfile", "Upload Logfile", "Ctrl+U", ""},
        {"&Help", "mnuPackageFiles", "Package and Send configuration and log files", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto it = found.find(QString::fromLatin1(r.name));
        ASSERT_NE(it, found.end());
        EXPECT_EQ(it->second.Path.join(QLatin1Char('/')), QString::fromUtf8(r.path));
        EXPECT_EQ(it->second.Action->text(), QString::fromUtf8(r.caption));
        EXPECT_EQ(it->second.Action->shortcut(), QKeySequence(QString::fromLatin1(r.shortcut)));
        EXPECT_EQ(it->second.Action->statusTip(), QString::fromUtf8(r.hint));
    }
    // The replay group waits for a file; the Replay menu is hidden at start.
    for (const char* name : {"mnuPlay", "mnuCloseFile", "mnuPlayUntil", "mnuJumpTo", "mnuDisableDB"})
        EXPECT_FALSE(w->menus().item(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuLoadFile"))->isEnabled());
    EXPECT_FALSE(w->menus().item(QStringLiteral("mnuReplay"))->isVisible());
    // The captions a user reads name this program.
    for (const auto& [name, item] : found)
        EXPECT_FALSE(item.Action->text().contains(QLatin1String("Tarmacor"))) << name.toStdString();
}

// The Replay menu is hidden, yet Ctrl+Shift+L loads a file and Ctrl+Shift+P
// plays it into the grid; a disabled item never fires. With "Disable DB"
// checked the replay writes no session rows.
TEST_F(FirstUse, HiddenReplayMenuWorksByItsKeys)
{
    const QString log = RaceLog();
    TfrmMain* w = Offline();
    ASSERT_FALSE(w->menus().item(QStringLiteral("mnuReplay"))->isVisible());
    QStringList asked;
    w->Dialogs.OpenFile = [&](const QString& title, const QString&, const QString&) -> std::optional<QString> {
        asked << title;
        return log;
    };
    w->Dialogs.InputText = [](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return QStringLiteral("99");
    };
    Key(w, Qt::Key_P); // Play is disabled: nothing
    EXPECT_FALSE(w->Replay->IsOpen());
    EXPECT_TRUE(asked.isEmpty());

    Key(w, Qt::Key_L);
    ASSERT_EQ(asked, QStringList {QStringLiteral("Open Replay File")});
    ASSERT_TRUE(w->Replay->IsOpen());
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("[Replay] ")));
    for (const char* name : {"mnuPlay", "mnuCloseFile", "mnuPlayUntil", "mnuJumpTo", "mnuDisableDB"})
        EXPECT_TRUE(w->menus().item(QString::fromLatin1(name))->isEnabled()) << name;

    Key(w, Qt::Key_S); // speed 99, unpaced
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuPlaybackSpeed"))->text(), QStringLiteral("Speed [99x]"));
    w->menus().item(QStringLiteral("mnuDisableDB"))->trigger();
    ASSERT_TRUE(w->menus().checked(QStringLiteral("mnuDisableDB")));

    Key(w, Qt::Key_P);
    ASSERT_TRUE(WaitFor([&] { return !w->Replay->IsOpen(); })) << "the replay plays to its end";
    ASSERT_TRUE(WaitFor([&] { return CarRows(w) == 6; }));
    // The track definition is stored whatever the switch; results are not.
    for (const auto& [table, rows] : SessionRows()) {
        if (table != QLatin1String("SessionInfo") && table != QLatin1String("SectionInfo"))
            EXPECT_EQ(rows, 0) << table.toStdString();
    }
    EXPECT_TRUE(Messages.filter(QStringLiteral("Replay took: ")).size() == 1) << Messages.join(u'|').toStdString();
    EXPECT_TRUE(LogToDatabase);
}

TEST_F(FirstUse, ReplayWritesSessionRowsUnlessDisabled)
{
    const QString log = RaceLog();
    TfrmMain* w = Offline();
    w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return log; };
    w->menus().item(QStringLiteral("mnuLoadFile"))->trigger();
    ASSERT_TRUE(w->Replay->IsOpen());
    w->Replay->SetSpeed(99);
    w->menus().item(QStringLiteral("mnuPlay"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->Replay->IsOpen(); }));
    EXPECT_GT(SessionRows()[QStringLiteral("SessionLog")], 0);
}

// File > Exit with Yes keeps every row of the session database; the file is
// what the next start keeps as "lastdatabase.abs".
TEST_F(FirstUse, ExitKeepsTheSessionDatabase)
{
    FeedServer server;
    GeneratorOptions options;
    options.cars = 8;
    options.sections = 4;
    options.durationHours = 0.25;
    options.seed = 4;
    server.setGenerator(options, 0);
    ASSERT_TRUE(server.start());
    {
        lv::IniFile ini = FeedIni(server.port());
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = MakeWindow();
    const FeedArrival arrival(w);
    w->show();
    // The whole race received and decoded: no row comes after the count below.
    ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(server); })) << arrival.Progress(server);
    w->triggerUpdateDisplays();
    EXPECT_EQ(CarRows(w), 8);
    const QString file = dbSession->fileName();
    const std::map<QString, int64_t> before = SessionRows();
    EXPECT_GT(before.at(QStringLiteral("SessionLog")), 0);
    const QString sessionFile = SessionFileNameAtClose();

    w->menus().item(QStringLiteral("mnuExit"))->trigger();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(Questions.contains(QStringLiteral("Close Lapvane?")));
    EXPECT_EQ(dbSession, nullptr);
    lv::Database db;
    ASSERT_TRUE(db.open(file));
    for (const auto& [table, rows] : before)
        EXPECT_EQ(Rows(db, table), rows) << table.toStdString();
    EXPECT_GT(QFileInfo(sessionFile).size(), 0);
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Lapvane closing... Settings Saved.")));
}

// A session saved at close comes back by File > Load Session with the same
// results grid; Save Session writes the file the menu names.
TEST_F(FirstUse, LoadSessionBringsBackTheGridOfTheClose)
{
    const QString log = RaceLog(10, 0.2);
    TfrmMain* w = Offline();
    // The race's automatic template would give the race titles, at the start
    // and after a load alike: both windows go without it.
    w->menus().setChecked(QStringLiteral("mnuAutoTemplate"), false);
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        FeedWindow(w, f.readAll());
    }
    w->FeedProcessor->UnsavedSession = true;
    w->triggerUpdateDisplays();
    ASSERT_EQ(CarRows(w), 10);
    const QStringList shown = ResultsGridText(w);

    const QString saved = Folder + QStringLiteral("menu.bin");
    w->Dialogs.SaveFile = [&](const QString& title, const QString&, const QString&) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Save Session"));
        return saved;
    };
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_GT(QFileInfo(saved).size(), 0);
    EXPECT_TRUE(w->lstAnnouncements->item(0)->text().startsWith(QStringLiteral("Session Saved ")));

    EXPECT_FALSE(w->FeedProcessor->UnsavedSession);
    w->FeedProcessor->UnsavedSession = true; // as further live data would
    const QString atClose = SessionFileNameAtClose();
    QFile::remove(atClose);
    CloseWindow();
    ASSERT_GT(QFileInfo(atClose).size(), 0);
    CloseSessionDatabases();
    ResetModelState();

    TfrmMain* again = Offline();
    again->menus().setChecked(QStringLiteral("mnuAutoTemplate"), false);
    EXPECT_EQ(CarRows(again), 0);
    again->Dialogs.OpenFile = [&](const QString& title, const QString&, const QString&) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Load Session"));
        return atClose;
    };
    QTest::keyClick(again, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(ResultsGridText(again), shown);
}

} // namespace
