// The program ends on File > Exit and on SIGTERM with any window open
// floating: each run is the program with a scripted user (lapvane_driven) in a
// folder of its own, fed a short generated race on 127.0.0.1, with one window
// kind opened through its menu item and made to float (and once every kind at
// once). The process must end with its session saved, and a new start in that
// folder shows its main window (a lingering copy would hold the single-instance
// lock). How long an end takes depends on the machine, so the tests wait for
// it; only a copy that never ends runs into their overall limit.

#include "main/ProgramProcess.h"

#include "feed/SessionFiles.h"
#include "feedsim/FeedServer.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"

#include <QMap>
#include <QPoint>
#include <QRect>

#include <algorithm>

#include <csignal>
#include <memory>

namespace {

using namespace lv::feedsim;

const QStringList kFloatingKinds = {
    QStringLiteral("map"),       QStringLiteral("extramap"),  QStringLiteral("windowmanager"),
    QStringLiteral("dockhost"),  QStringLiteral("scoreboard"), QStringLiteral("clock"),
    QStringLiteral("runningorder"), QStringLiteral("timecard"), QStringLiteral("flagtimes"),
    QStringLiteral("telemetrytable"), QStringLiteral("gauge"),  QStringLiteral("legend"),
    QStringLiteral("graph"), QStringLiteral("bridge"), QStringLiteral("stintreport"), QStringLiteral("setup"),
    QStringLiteral("drivetimes")};

class ProgramExit : public Program {
protected:
    struct TRun {
        QString Name;
        QString Folder;
        std::unique_ptr<FeedServer> Server;
        QProcess* Process = nullptr;
        QByteArray Output;
        bool Closing = false; // File > Exit or the signal given
        bool Closed = false;
    };

    void SetUp() override
    {
        Program::SetUp();
        Driver = QStringLiteral(LAPVANE_BINARY_DIR "/tests/app/lapvane_driven");
        ASSERT_TRUE(QFileInfo::exists(Driver)) << Driver.toStdString();
    }

    // The program in `name`'s own folder, its own runtime folder (lock) and configuration.
    QProcess* StartDriven(TRun& run, const QString& script, const QStringList& args)
    {
        QDir().mkpath(run.Folder + QStringLiteral("/run"));
        QFile::setPermissions(run.Folder + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString exe = run.Folder + QStringLiteral("/lapvane");
        if (!QFileInfo::exists(exe))
            EXPECT_TRUE(QFile::copy(Driver, exe));
        QProcessEnvironment env = Env;
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), run.Folder + QStringLiteral("/cfg"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.Folder + QStringLiteral("/run"));
        env.insert(QStringLiteral("LAPVANE_DRIVE"), script);
        auto* p = new QProcess();
        m_started << p;
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(run.Folder);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(exe, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    std::unique_ptr<TRun> Prepare(const QString& name)
    {
        auto run = std::make_unique<TRun>();
        run->Name = name;
        run->Folder = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(run->Folder);
        GeneratorOptions options;
        options.cars = 4;
        options.sections = 3;
        options.durationHours = 0.05;
        options.seed = 11;
        run->Server = std::make_unique<FeedServer>();
        run->Server->setGenerator(options, 0);
        EXPECT_TRUE(run->Server->start());
        PointAtServer(run->Folder, run->Server->port());
        return run;
    }

    // Runs every window set at once, a few side by side: each opens its
    // windows, waits for the feed's cars, then ends by `then` ("exit": File >
    // Exit from the script; "stay": the test sends SIGTERM).
    void EndEach(const QList<QStringList>& sets, const QString& then)
    {
        constexpr int kSideBySide = 7;
        for (qsizetype from = 0; from < sets.size(); from += kSideBySide) {
            std::vector<std::unique_ptr<TRun>> runs;
            for (qsizetype i = from; i < std::min(sets.size(), from + kSideBySide); ++i) {
                runs.push_back(Prepare(sets[i].join(QLatin1Char('+'))));
                TRun& r = *runs.back();
                r.Process = StartDriven(r, QStringLiteral("open=") + sets[i].join(QLatin1Char(',')) + QStringLiteral(";then=")
                                               + then + QStringLiteral(";cars=4"),
                                        {});
            }
            const bool allEnded = WaitFor(
                [&] {
                    bool all = true;
                    for (auto& r : runs) {
                        r->Output += r->Process->readAll();
                        const QByteArray mark = then == QLatin1String("exit") ? QByteArrayLiteral("\nEXIT\n")
                                                                               : QByteArrayLiteral("\nREADY\n");
                        if (!r->Closing && r->Output.contains(mark)) {
                            r->Closing = true;
                            if (then != QLatin1String("exit"))
                                ::kill(pid_t(r->Process->processId()), SIGTERM);
                        }
                        if (r->Process->state() == QProcess::NotRunning)
                            r->Closed = r->Closing;
                        else
                            all = false;
                    }
                    return all;
                },
                180000);
            for (auto& r : runs) {
                SCOPED_TRACE(r->Name.toStdString());
                r->Output += r->Process->readAll();
                const std::string out = r->Output.toStdString();
                for (const QString& kind : r->Name.split(QLatin1Char('+')))
                    EXPECT_TRUE(r->Output.contains((QStringLiteral("OPEN ") + kind + QStringLiteral(" 1\n")).toUtf8()))
                        << kind.toStdString() << " not open floating\n" << out;
                EXPECT_TRUE(r->Closing) << "never ready\n" << out;
                EXPECT_TRUE(r->Closed) << "still running after closing\n" << out;
                if (r->Process->state() != QProcess::NotRunning)
                    continue;
                EXPECT_EQ(r->Process->exitStatus(), QProcess::NormalExit) << out;
                EXPECT_EQ(r->Process->exitCode(), 0) << out;
                EXPECT_FALSE(r->Output.contains("\nDIALOG ")) << out;
                const QStringList sessionFiles =
                    QDir(r->Folder + QStringLiteral("/Databases")).entryList({QStringLiteral("*.bin")});
                EXPECT_EQ(sessionFiles.size(), 1) << "session not saved\n" << out;
            }
            (void)allEnded;
            // A new start gets the lock and shows its main window (tried where every kind was open).
            std::vector<std::pair<TRun*, QProcess*>> next;
            for (auto& r : runs) {
                if (r->Process->state() == QProcess::NotRunning && r->Name.contains(QLatin1Char('+')))
                    next.emplace_back(r.get(), StartDriven(*r, QStringLiteral("then=exit"), {QStringLiteral("-OFFLINE")}));
            }
            WaitFor(
                [&] {
                    return std::all_of(next.begin(), next.end(),
                                       [](const auto& n) { return n.second->state() == QProcess::NotRunning; });
                },
                120000);
            for (auto& [r, p] : next) {
                SCOPED_TRACE(r->Name.toStdString());
                const QByteArray out = p->readAll();
                EXPECT_TRUE(out.startsWith("SHOWN\n") || out.contains("\nSHOWN\n")) << out.toStdString();
                EXPECT_EQ(p->state(), QProcess::NotRunning) << out.toStdString();
            }
        }
    }

    // The first line of the output that starts with `head` and the kind, cut at its blanks.
    static QStringList Line(const QByteArray& output, const QString& head, const QString& kind)
    {
        for (const QByteArray& line : output.split('\n')) {
            const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(' '));
            if (parts.size() >= 2 && parts[0] == head && parts[1] == kind)
                return parts;
        }
        return {};
    }

    // The first line of the output that starts with `head`, cut at its blanks.
    static QStringList First(const QByteArray& output, const QString& head)
    {
        for (const QByteArray& line : output.split('\n')) {
            const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(' '));
            if (parts[0] == head)
                return parts;
        }
        return {};
    }

    // Runs the process until its output has `mark` (then sends `signal`, unless 0) and it ends.
    bool RunUntil(TRun& r, const QByteArray& mark, int signal)
    {
        bool sent = false;
        return WaitFor(
            [&] {
                r.Output += r.Process->readAll();
                if (!sent && r.Output.contains(mark)) {
                    sent = true;
                    if (signal)
                        ::kill(pid_t(r.Process->processId()), signal);
                }
                return r.Process->state() == QProcess::NotRunning;
            },
            60000);
    }

    QString Driver;
};

QList<QStringList> EachKindAlone()
{
    QList<QStringList> sets;
    for (const QString& kind : kFloatingKinds)
        sets << QStringList{kind};
    return sets;
}

TEST_F(ProgramExit, FileExitEndsWithAnyWindowFloating)
{
    QList<QStringList> sets = EachKindAlone();
    sets << kFloatingKinds; // race day: every one of them at once
    EndEach(sets, QStringLiteral("exit"));
}

TEST_F(ProgramExit, TerminationSignalEndsWithAnyWindowFloating)
{
    QList<QStringList> sets = EachKindAlone();
    sets << kFloatingKinds;
    EndEach(sets, QStringLiteral("stay"));
}

// Floating windows come back where the user left them, at the size the user
// gave them, the same after a termination signal as after File > Exit, and a
// map docked back into the main window before the signal comes back docked:
// four real starts in one folder.
TEST_F(ProgramExit, WindowsComeBackWhereTheyWereAfterExitAndAfterTheSignal)
{
    const std::unique_ptr<TRun> run = Prepare(QStringLiteral("places"));
    TRun& r = *run;
    // The race's session type switches to the race layout (Layout > Auto), which the close
    // saves with the telemetry table and the scoreboards; the running order keeps its place
    // in the settings; flag times keeps its own section and opens again by its item.
    const QStringList kinds = {QStringLiteral("runningorder"), QStringLiteral("telemetrytable"),
                               QStringLiteral("scoreboard"), QStringLiteral("flagtimes")};
    const QString report = QStringLiteral("report=") + kinds.join(QLatin1Char(','));

    // First start: the windows opened through their items once the race is on (after its
    // layout has laid out the windows), dragged and sized, File > Exit.
    r.Process = StartDriven(r, QStringLiteral("open=") + kinds.join(QLatin1Char(',')) + QStringLiteral(";place=1;late=1;then=exit;cars=4"), {});
    ASSERT_TRUE(RunUntil(r, QByteArrayLiteral("\nEXIT\n"), 0)) << r.Output.toStdString();
    QMap<QString, QRect> moved;
    for (const QString& kind : kinds) {
        const QStringList m = Line(r.Output, QStringLiteral("MOVED"), kind);
        ASSERT_EQ(m.size(), 6) << kind.toStdString() << "\n" << r.Output.toStdString();
        moved[kind] = QRect(m[2].toInt(), m[3].toInt(), m[4].toInt(), m[5].toInt());
    }

    const auto expectPlaces = [&](const QByteArray& output, const char* after) {
        SCOPED_TRACE(after);
        for (const QString& kind : kinds) {
            const QStringList p = Line(output, QStringLiteral("PLACE"), kind);
            ASSERT_EQ(p.size(), 8) << kind.toStdString() << "\n" << output.toStdString();
            // A floating running order is opened again by F9 (a typed layout has no section of
            // its own for it), at its place, and flag times by its item; the telemetry table
            // and the scoreboard reopen themselves.
            const bool reopens = kind != QLatin1String("runningorder") && kind != QLatin1String("flagtimes");
            if (reopens)
                EXPECT_EQ(p[2], QStringLiteral("1")) << kind.toStdString() << " not reopened";
            if (kind != QLatin1String("flagtimes"))
                EXPECT_EQ(p[3], QStringLiteral("1")) << kind.toStdString() << " not floating";
            QRect at = moved[kind];
            // The running order's width follows its columns.
            if (kind == QLatin1String("runningorder"))
                at.setWidth(p[6].toInt());
            EXPECT_EQ(QRect(p[4].toInt(), p[5].toInt(), p[6].toInt(), p[7].toInt()), at)
                << kind.toStdString() << " elsewhere or at another size: " << p.join(QLatin1Char(' ')).toStdString()
                << ", left at " << at.x() << ' ' << at.y() << ' ' << at.width() << ' ' << at.height();
        }
    };

    // Second start: the places after Exit; the map out of the main window; File > Exit.
    r.Output.clear();
    r.Process = StartDriven(r, report + QStringLiteral(";open=map;then=exit;cars=4"), {});
    ASSERT_TRUE(RunUntil(r, QByteArrayLiteral("\nEXIT\n"), 0)) << r.Output.toStdString();
    expectPlaces(r.Output, "after File > Exit");

    // Third start: the map floating as it was left; back into the main window; SIGTERM.
    r.Output.clear();
    r.Process = StartDriven(r, report + QStringLiteral(",map;open=dockedmap;then=stay;cars=4"), {});
    ASSERT_TRUE(RunUntil(r, QByteArrayLiteral("\nREADY\n"), SIGTERM)) << r.Output.toStdString();
    expectPlaces(r.Output, "after File > Exit, the map out");
    EXPECT_EQ(Line(r.Output, QStringLiteral("PLACE"), QStringLiteral("map")).value(3), QStringLiteral("1"))
        << "the map left floating at File > Exit came back docked\n" << r.Output.toStdString();
    EXPECT_EQ(r.Process->exitCode(), 0) << r.Output.toStdString();

    // Fourth start: the same places after the signal, and the map docked; one more
    // scoreboard, which has no place of its own, opens below the menu bar, not at
    // the corner where the first board (never shown) stands.
    r.Output.clear();
    r.Process = StartDriven(r, report + QStringLiteral(",map;open=scoreboard;then=exit"), {QStringLiteral("-OFFLINE")});
    ASSERT_TRUE(RunUntil(r, QByteArrayLiteral("\nEXIT\n"), 0)) << r.Output.toStdString();
    expectPlaces(r.Output, "after SIGTERM");
    const QStringList main = First(r.Output, QStringLiteral("MAIN"));
    const QStringList board = Line(r.Output, QStringLiteral("AT"), QStringLiteral("scoreboard"));
    ASSERT_EQ(main.size(), 6) << r.Output.toStdString();
    ASSERT_EQ(board.size(), 6) << r.Output.toStdString();
    EXPECT_GE(board[3].toInt(), main[5].toInt()) << "a new scoreboard opened over the menu bar\n" << r.Output.toStdString();
    const QStringList map = Line(r.Output, QStringLiteral("PLACE"), QStringLiteral("map"));
    ASSERT_EQ(map.size(), 8) << r.Output.toStdString();
    EXPECT_EQ(map[3], QStringLiteral("0")) << "the map docked back before the signal came back floating";
}

// File > Exit (and a termination signal, then a second one while the session
// is written) takes every window away first; the process stays until the
// session file is on disk, and a start meanwhile waits for it and then shows
// its main window. The program holds before it writes its session, as a long
// race's file would, until the second start has said it waits.
TEST_F(ProgramExit, WindowsGoFirstAndTheSessionIsWrittenBehindThem)
{
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "termination signal, twice" : "File > Exit");
        const std::unique_ptr<TRun> run = Prepare(bySignal ? QStringLiteral("signal") : QStringLiteral("exit"));
        TRun& r = *run;
        // The windows the program keeps until it ends (for their next opening) are among them.
        const QString script = QStringLiteral("open=map,scoreboard,timecard,graph,telemetrytable,drivetimes;then=")
            + (bySignal ? QStringLiteral("stay") : QStringLiteral("exit")) + QStringLiteral(";cars=4;hold=1");
        r.Process = StartDriven(r, script, {});
        const QString databases = r.Folder + QStringLiteral("/Databases");
        const auto sessionFiles = [&] { return QDir(databases).entryList({QStringLiteral("*.bin")}); };

        QProcess* next = nullptr;
        QByteArray nextOutput;
        bool sent = false, gone = false, released = false, heldUntilReleased = false, shownAfterRelease = false;
        qsizetype filesWhenShown = -1;
        const bool ended = WaitFor(
            [&] {
                r.Output += r.Process->readAll();
                if (!sent && r.Output.contains(bySignal ? QByteArrayLiteral("\nREADY\n") : QByteArrayLiteral("\nEXIT\n"))) {
                    sent = true;
                    if (bySignal)
                        ::kill(pid_t(r.Process->processId()), SIGTERM);
                }
                if (!gone && r.Output.contains("\nGONE ")) {
                    gone = true;
                    EXPECT_TRUE(r.Output.contains("\nGONE 0 ")) << "a window still shown\n" << r.Output.toStdString();
                    EXPECT_TRUE(sessionFiles().isEmpty()) << "the session was written before the windows went";
                    if (bySignal)
                        ::kill(pid_t(r.Process->processId()), SIGTERM);
                    next = StartDriven(r, QStringLiteral("then=exit"), {QStringLiteral("-OFFLINE")});
                }
                if (next)
                    nextOutput += next->readAll();
                // The first copy lets go of its session once the second start waits for it.
                if (!released && r.Output.contains("\nHOLD\n") && nextOutput.contains("is still saving the last session")) {
                    released = true;
                    heldUntilReleased = r.Process->state() != QProcess::NotRunning && sessionFiles().isEmpty();
                    r.Process->write("\n");
                }
                if (next && filesWhenShown < 0 && (nextOutput.startsWith("SHOWN\n") || nextOutput.contains("\nSHOWN\n"))) {
                    shownAfterRelease = released;
                    filesWhenShown = sessionFiles().size();
                }
                return released && r.Process->state() == QProcess::NotRunning && next->state() == QProcess::NotRunning;
            },
            120000);
        r.Output += r.Process->readAll();
        const std::string out = r.Output.toStdString();
        ASSERT_TRUE(gone) << out;
        ASSERT_NE(next, nullptr);
        nextOutput += next->readAll();
        ASSERT_TRUE(ended) << "still running\n" << out << "\nthe second start:\n" << nextOutput.toStdString();
        EXPECT_TRUE(heldUntilReleased) << "ended before its session was written\n" << out;
        EXPECT_EQ(r.Process->exitStatus(), QProcess::NormalExit) << out;
        EXPECT_EQ(r.Process->exitCode(), 0) << out;

        // The file is whole and loads back with the race's cars.
        const QStringList files = sessionFiles();
        ASSERT_EQ(files.size(), 1) << out;
        ResetModelState();
        // The load opens the session's own database: in the run's folder, not the
        // current one, which the other tests of this program share.
        const QString databaseFolder = ::DatabaseFolder;
        ::DatabaseFolder = r.Folder + QStringLiteral("/loaded/");
        QDir().mkpath(::DatabaseFolder);
        const TSessionFileResult loaded = LoadSessionFile(databases + QLatin1Char('/') + files.first());
        EXPECT_TRUE(loaded.Ok) << loaded.Error.toStdString();
        EXPECT_EQ(LiveCompetitors.length(), 4);
        CloseSessionDatabases();
        ::DatabaseFolder = databaseFolder;
        ResetModelState();

        // The start made meanwhile told the user, waited, then showed its window.
        EXPECT_TRUE(shownAfterRelease) << "shown while the last session was being written\n" << nextOutput.toStdString();
        EXPECT_EQ(filesWhenShown, 1) << "shown before the last session was written\n" << nextOutput.toStdString();
        EXPECT_EQ(next->exitCode(), 0) << nextOutput.toStdString();
    }
}

// Every window kind, opened through its menu item on a fresh installation,
// opens whole on the screen (the setup window too, on a 768-pixel screen) and
// below the main window's menu bar, which none of them covers. One start each
// on a 1920 × 1080 and a 1366 × 768 screen.
TEST_F(ProgramExit, EveryWindowOpensWholeOnTheScreenBelowTheMenuBar)
{
    struct TScreen {
        QSize Size;
        TRun Run;
    };
    TScreen screens[] = {{QSize(1920, 1080), {}}, {QSize(1366, 768), {}}};
    for (TScreen& s : screens) {
        TRun& r = s.Run;
        r.Name = QStringLiteral("%1x%2").arg(s.Size.width()).arg(s.Size.height());
        r.Folder = m_dir.path() + QLatin1Char('/') + r.Name;
        QDir().mkpath(r.Folder);
        // The offscreen platform's screen of that size, with window frames.
        QFile config(r.Folder + QStringLiteral("/screen.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(R"({"screens":[{"name":"S","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96,"dpr":1}],)"
                                    R"("windowFrameMargins":true})")
                         .arg(s.Size.width())
                         .arg(s.Size.height())
                         .toUtf8());
        config.close();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config.fileName());
        r.Process = StartDriven(r, QStringLiteral("open=") + kFloatingKinds.join(QLatin1Char(',')) + QStringLiteral(";then=exit"),
                                {QStringLiteral("-OFFLINE")});
    }
    for (TScreen& s : screens) {
        TRun& r = s.Run;
        SCOPED_TRACE(r.Name.toStdString());
        ASSERT_TRUE(RunUntil(r, QByteArrayLiteral("\nEXIT\n"), 0)) << r.Output.toStdString();
        const std::string out = r.Output.toStdString();
        const auto rect = [&](const QStringList& parts, int from) {
            return QRect(parts.value(from).toInt(), parts.value(from + 1).toInt(), parts.value(from + 2).toInt(),
                         parts.value(from + 3).toInt());
        };
        const QStringList screen = First(r.Output, QStringLiteral("SCREEN"));
        const QStringList main = First(r.Output, QStringLiteral("MAIN"));
        ASSERT_EQ(screen.size(), 5) << out;
        ASSERT_EQ(main.size(), 6) << out;
        const QRect available = rect(screen, 1);
        EXPECT_EQ(available.size(), s.Size) << out;
        const int menuBottom = main[5].toInt();
        for (const QString& kind : kFloatingKinds) {
            const QStringList at = Line(r.Output, QStringLiteral("AT"), kind);
            ASSERT_EQ(at.size(), 6) << kind.toStdString() << " opened no floating window\n" << out;
            const QRect frame = rect(at, 2);
            EXPECT_TRUE(available.contains(frame)) << kind.toStdString() << " is not whole on the screen: " << out;
            EXPECT_GE(frame.top(), menuBottom) << kind.toStdString() << " covers the main window's menu bar: " << out;
        }
    }
}

} // namespace
