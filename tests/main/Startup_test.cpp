// Start-up: the command-line switches, and the program itself started twice
// (a second copy gives way unless allowed; an update start waits for the old copy).

#include "ProgramProcess.h"

#include "main/Program.h"
#include "shell/StartupWindows.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "platform/Database.h"


#include <csignal>

namespace {

TEST(CommandLine, Switches)
{
    struct Case {
        QStringList args;
        bool multi, updating, detach, offline;
    };
    const QString p = QStringLiteral("lapvane");
    const Case cases[] = {
        {{p}, false, false, false, false},
        {{p, QStringLiteral("/MultiInstance=1")}, true, false, false, false},
        {{p, QStringLiteral("multiinstance")}, true, false, false, false},
        {{p, QStringLiteral("-offline")}, false, false, false, true},
        {{p, QStringLiteral("-Kestra")}, false, false, false, true},
        {{p, QStringLiteral("-ZORVIK")}, false, false, false, true},
        {{p, QStringLiteral("--offline")}, false, false, false, false},
        {{p, QStringLiteral("/detach")}, false, false, true, false},
        {{p, QStringLiteral("-OFFLINE"), QStringLiteral("detach")}, false, false, false, true},
        {{p, QStringLiteral("updating")}, false, true, false, false},
        {{p, QStringLiteral("INSTALLING")}, false, true, false, false},
        // The program's own path does not count as a switch.
        {{QStringLiteral("/opt/MultiInstance/lapvane")}, false, false, false, false},
    };
    for (const Case& c : cases) {
        const TCommandLine cmd = ReadCommandLine(c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(cmd.MultiInstance, c.multi) << what;
        EXPECT_EQ(cmd.Updating, c.updating) << what;
        EXPECT_EQ(cmd.Detach, c.detach) << what;
        EXPECT_EQ(cmd.Offline, c.offline) << what;
    }
}

TEST(StartupWindowList, UpdaterExistsOthersToCome)
{
    const QStringList missing = MissingStartupWindows();
    EXPECT_FALSE(missing.contains(QStringLiteral("OvixUpdater")));
    EXPECT_TRUE(missing.contains(QStringLiteral("frmRunningOrder")));
    ASSERT_EQ(StartupWindows().size(), 11u);
    EXPECT_STREQ(StartupWindows()[7].Name, "OvixUpdater");
}

// A quarter-hour race of six cars, over in a moment at full speed.
lv::feedsim::GeneratorOptions ShortRace(uint64_t seed)
{
    lv::feedsim::GeneratorOptions options;
    options.cars = 6;
    options.sections = 4;
    options.durationHours = 0.25;
    options.seed = seed;
    return options;
}

TEST_F(Program, SecondCopyGivesWayUnlessAllowed)
{
    QProcess* first = Start({QStringLiteral("-OFFLINE")});
    ASSERT_TRUE(WaitForFile(QStringLiteral("Databases/lapvane.abs"))) << first->readAll().toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_dir.path() + QStringLiteral("/lapvane.ini")));

    QProcess* second = Start({QStringLiteral("-OFFLINE")});
    EXPECT_TRUE(second->waitForFinished(lvtest::kWaitLimitMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    QProcess* third = Start({QStringLiteral("/MultiInstance=1"), QStringLiteral("-OFFLINE")});
    EXPECT_FALSE(third->waitForFinished(2500)) << "a copy allowed beside the first keeps running";
    EXPECT_EQ(third->state(), QProcess::Running);
}

TEST_F(Program, UpdateStartWaitsForTheOldCopy)
{
    QProcess* old = Start({QStringLiteral("-OFFLINE")});
    ASSERT_TRUE(WaitForFile(QStringLiteral("Databases/lapvane.abs")));
    QProcess* updated = Start({QStringLiteral("UPDATING"), QStringLiteral("-OFFLINE")});
    EXPECT_FALSE(updated->waitForFinished(1500)) << "it waits while the old copy runs";
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/Databases/lastdatabase.abs")));
    old->kill();
    old->waitForFinished(5000);
    // Once the old copy is gone the update start goes on and keeps the old session.
    EXPECT_TRUE(WaitForFile(QStringLiteral("Databases/lastdatabase.abs"))) << updated->readAll().toStdString();
    EXPECT_EQ(updated->state(), QProcess::Running);
}

// A desktop logout or kill (SIGTERM, SIGINT, SIGHUP) closes the program as a
// close without questions: the session file is written, the session database
// keeps its rows, and the settings and the layout are saved as File > Exit
// saves them, so the next start finds the windows as they were.
TEST_F(Program, TerminationSignalClosesWithTheSessionKept)
{
    lv::feedsim::GeneratorOptions options = ShortRace(8);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        lv::feedsim::FeedServer server;
        server.setGenerator(options, 0);
        ASSERT_TRUE(server.start());
        const QString folder = m_dir.path() + QLatin1Char('/');
        QDir(folder + QStringLiteral("Databases")).removeRecursively();
        PointAtServer(m_dir.path(), server.port());
        QProcess* p = Start({});
        ASSERT_TRUE(WaitFor([&] { return server.streamFinished(); })) << p->readAll().toStdString();
        // The program decodes what it received and commits its rows in batches;
        // on a loaded machine that takes a while, so wait for them rather than a
        // fixed time.
        const auto rowsWritten = [&] {
            lv::Database peek;
            if (!peek.open(folder + QStringLiteral("Databases/lapvane.abs"), ReaderOptions()))
                return false;
            for (const char* table : {"SessionLog", "Competitors"}) {
                lv::Statement st = peek.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table));
                if (st.step() != lv::Statement::Row || st.int64Value(0) == 0)
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(WaitFor(rowsWritten)) << p->readAll().toStdString();
        ::kill(pid_t(p->processId()), signal);
        ASSERT_TRUE(p->waitForFinished(lvtest::kWaitLimitMs));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();

        lv::Database db;
        ASSERT_TRUE(db.open(folder + QStringLiteral("Databases/lapvane.abs")));
        for (const char* table : {"SessionLog", "Competitors"}) {
            lv::Statement st = db.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table));
            ASSERT_EQ(st.step(), lv::Statement::Row);
            EXPECT_GT(st.int64Value(0), 0) << table;
        }
        db.close();
        const QStringList sessionFiles = QDir(folder + QStringLiteral("Databases")).entryList({QStringLiteral("*.bin")});
        EXPECT_EQ(sessionFiles.size(), 1) << sessionFiles.join(u' ').toStdString();
        const lv::IniFile after(folder + QStringLiteral("lapvane.ini"));
        for (const char* section : {"frmMain", "SessionResults", "Colors", "Playback"})
            EXPECT_TRUE(after.sectionExists(QString::fromLatin1(section))) << section;
    }
}

// A reader left open on the last run's database, the way a database browser
// stays open across a restart, must not take the new session's log with it
// when it closes.
TEST_F(Program, AReaderOfTheLastSessionLeavesTheNewSessionWhole)
{
    lv::feedsim::GeneratorOptions options = ShortRace(8);
    const QString file = m_dir.path() + QStringLiteral("/Databases/lapvane.abs");
    const auto competitors = [&file] {
        lv::Database peek;
        if (!peek.open(file, ReaderOptions()))
            return qint64(-1);
        lv::Statement st = peek.prepare(QStringLiteral("SELECT COUNT(*) FROM Competitors"));
        return st.isValid() && st.step() == lv::Statement::Row ? st.int64Value(0) : qint64(-1);
    };
    {
        lv::feedsim::FeedServer server;
        server.setGenerator(options, 0);
        ASSERT_TRUE(server.start());
        PointAtServer(m_dir.path(), server.port());
        QProcess* p = Start({});
        ASSERT_TRUE(WaitFor([&] { return competitors() > 0; })) << p->readAll().toStdString();
        ::kill(pid_t(p->processId()), SIGTERM);
        ASSERT_TRUE(p->waitForFinished(lvtest::kWaitLimitMs));
    }
    lv::Database browser;
    lv::Database::OpenOptions existing;
    existing.create = false;
    ASSERT_TRUE(browser.open(file, existing));
    {
        lv::Statement st = browser.prepare(QStringLiteral("SELECT COUNT(*) FROM Competitors"));
        ASSERT_EQ(st.step(), lv::Statement::Row);
    }
    options = ShortRace(9);
    lv::feedsim::FeedServer server;
    server.setGenerator(options, 0);
    ASSERT_TRUE(server.start());
    PointAtServer(m_dir.path(), server.port());
    QProcess* p = Start({});
    ASSERT_TRUE(WaitFor([&] { return server.streamFinished() && competitors() > 0; })) << p->readAll().toStdString();
    browser.close();
    EXPECT_GT(competitors(), 0);
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral("-wal")));
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(lvtest::kWaitLimitMs));
    EXPECT_GT(competitors(), 0);
}

} // namespace

namespace {

using Closing = MainTest;

// Closing while another tab is shown offers that tab, the application or nothing.
TEST_F(Closing, AnotherTabClosesAloneOrWithTheApplication)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    auto* tab = new QWidget();
    w->pgMaster->addTab(tab, QStringLiteral("Maps"));
    w->pgMaster->setCurrentWidget(tab);
    QString asked;
    int answer = 2;
    w->Dialogs.CloseTab = [&](const QString& text) {
        asked = text;
        return answer;
    };
    EXPECT_FALSE(w->close());
    EXPECT_EQ(asked, QStringLiteral("Close Tab Maps (Yes)? or Close Application (All)?"));
    EXPECT_EQ(w->pgMaster->count(), 2);
    answer = 0;
    EXPECT_FALSE(w->close());
    EXPECT_EQ(w->pgMaster->count(), 1);
    EXPECT_TRUE(w->isVisible());

    auto* other = new QWidget();
    w->pgMaster->addTab(other, QStringLiteral("Other"));
    w->pgMaster->setCurrentWidget(other);
    answer = 1;
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(Questions.contains(QStringLiteral("Close Lapvane?")));
    EXPECT_TRUE(Questions.contains(QStringLiteral("Save Settings")));
}

} // namespace
