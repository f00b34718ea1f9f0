// A change of session through the real main window against the feed
// simulator: a replay loaded over a live session asks once whether to clear
// it and then shows the replayed race (cars, track, timing lines), and the
// copy following the relay clears once; a new simulator run on the same port
// gets a log of its own that begins with its opening records, so that the log
// replayed alone shows the session.

#include "RaceFixture.h"

#include "feed/FeedProcessor.h"
#include "feed/RelayServer.h"
#include "feed/Replay.h"
#include "feed/SessionFiles.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QTcpSocket>

#include <algorithm>
#include <map>

namespace {

using namespace lv::feedsim;

// A copy of the program following the relay decodes what it receives with
// the same processing loop, without windows; this one counts its clears.
class ClearCount : public TFeedWindows {
public:
    void NoteChanges(const TDisplayChanges& changes) override { Clears += changes.has(dcSessionCleared); }
    int Clears = 0;
};

class SessionChange : public RaceTest {
protected:
    static GeneratorOptions Session(SessionType type, int cars, double hours)
    {
        GeneratorOptions o;
        o.session = type;
        o.cars = cars;
        o.sections = 4;
        o.durationHours = hours;
        o.seed = 13;
        return o;
    }

    // The names of the track's timing lines or sections, as decoded and as sent.
    template <class List>
    static QStringList TrackNames(const List& list)
    {
        QStringList names;
        for (const auto& item : list)
            names << item.Name;
        return names;
    }
    template <class Items>
    static QStringList Names(const Items& items)
    {
        QStringList names;
        for (const auto& item : items)
            names << QString::fromStdString(item.name);
        return names;
    }

    static std::string Sorted(QStringList names)
    {
        names.sort();
        return names.join(u' ').toStdString();
    }

    QStringList NewSessionQuestions() const { return Questions.filter(QStringLiteral("New Session Starting")); }

    // Replay > Load File of `log`, Speed 99 (unpaced), Play, to the file's end.
    void ReplayToTheEnd(TfrmMain* w, const QString& log)
    {
        QAction* load = w->menus().item(QStringLiteral("mnuLoadFile"));
        QAction* play = w->menus().item(QStringLiteral("mnuPlay"));
        ASSERT_TRUE(load && play);
        EXPECT_EQ(load->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+L")));
        EXPECT_EQ(play->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+P")));
        w->Dialogs.OpenFile = [log](const QString&, const QString&, const QString&) -> std::optional<QString> {
            return log;
        };
        w->Dialogs.InputText = [](const QString&, const QString&, const QString&) -> std::optional<QString> {
            return QStringLiteral("99");
        };
        load->trigger();
        ASSERT_TRUE(w->Replay->IsOpen());
        w->menus().item(QStringLiteral("mnuPlaybackSpeed"))->trigger();
        ASSERT_EQ(w->Replay->Speed(), 99);
        play->trigger();
        ASSERT_TRUE(WaitFor([&] { return !w->Replay->IsOpen(); }))
            << "at " << w->Replay->Position() << " of " << w->Replay->FileSize();
    }

    // The replayed race as the main window shows it: its run, its track
    // with every timing line and section, and its cars in the results grid.
    static void ExpectShowsTheRace(TfrmMain* w, const RaceGenerator& race)
    {
        EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
        EXPECT_EQ(LiveSessionInfo.RunType, QStringLiteral("R"));
        EXPECT_EQ(LiveSessionInfo.RunName, QStringLiteral("Race"));
        EXPECT_EQ(LiveTrackData.TrackName, QString::fromStdString(race.track().name));
        EXPECT_EQ(Sorted(TrackNames(LiveTrackData.TimeLines)), Sorted(Names(race.track().lines)));
        const QStringList sections = TrackNames(LiveTrackData.Sections);
        for (const QString& name : Names(race.track().sections))
            EXPECT_TRUE(sections.contains(name)) << name.toStdString();
        const int cars = int(race.truth().cars.size());
        EXPECT_EQ(LiveCompetitors.length(), cars);
        EXPECT_TRUE(WaitFor([&] { return CarRows(w) == cars; })) << "car rows: " << CarRows(w);
        EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("(R1.L)"))) << w->windowTitle().toStdString();
    }

    // What a copy following the relay received, decoded as its processing
    // loop does with a model of its own (the window closed); its passes may
    // end between any two lines, here after each. Returns its clears.
    static int DecodeAsFollower(const QByteArray& relayed)
    {
        ResetModelState();
        TTimeGear gear;
        gear.LoadSettings(lv::IniFile());
        ClearCount follows;
        TFeedProcessor loop(gear, &follows);
        for (const QByteArray& line : relayed.split('\n')) {
            {
                QMutexLocker lock(&InputLock);
                InputBuffer.append(line + '\n');
            }
            loop.ProcessInput();
        }
        return follows.Clears;
    }

    // The window with "Relay Server" checked and a follower on its relay, and
    // then the simulator serving `options`. The simulator's port is taken
    // first; it serves once the follower is on the relay, so that both get the
    // session from its opening records. Null when a step failed.
    TfrmMain* ShowWithFollowerOnTheRelay(const GeneratorOptions& options, double speed, QTcpSocket& follower,
                                         QByteArray& relayed)
    {
        Server.setGenerator(options, speed);
        if (!Server.start())
            return nullptr;
        lv::IniFile ini = FeedIni(Server.port());
        ini.writeString(QStringLiteral("RelayServer"), QStringLiteral("Port"), QStringLiteral("0"));
        if (!ini.updateFile())
            return nullptr;
        Server.stop();
        TfrmMain* w = MakeWindow();
        w->menus().setChecked(QStringLiteral("mnuRelayServer"), true);
        w->show();
        if (!w->RelayServer || !w->RelayServer->IsListening())
            return nullptr;
        QObject::connect(&follower, &QTcpSocket::readyRead, [&follower, &relayed] { relayed += follower.readAll(); });
        follower.connectToHost(QHostAddress::LocalHost, w->RelayServer->ServerPort());
        if (!WaitFor([&] { return relayed.contains(TRelayServer::Greeting); }))
            return nullptr;
        return Server.start() ? w : nullptr;
    }

    // A generated session's feed text written to a file of its own, to be served.
    QString SessionFile(const GeneratorOptions& options, const QString& name, QByteArray* text = nullptr)
    {
        RaceGenerator generator(options);
        const QByteArray feed = QByteArray::fromStdString(generator.generateAll());
        if (text)
            *text = feed;
        return WriteFile(name, feed);
    }
    QString WriteFile(const QString& name, const QByteArray& feed)
    {
        const QString path = Folder + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(feed);
        return path;
    }

    // The simulator serves `file` (again on its port, the program reconnects)
    // and waits until the program has received and decoded all of it.
    ::testing::AssertionResult ServeAndWait(TfrmMain* w, const QString& file)
    {
        m_sent += Server.bytesStreamed();
        Server.stop();
        QString error;
        if (!Server.setLogFile(file, 0, &error))
            return ::testing::AssertionFailure() << error.toStdString();
        if (!Server.start(QHostAddress(QHostAddress::LocalHost), m_port))
            return ::testing::AssertionFailure() << Server.errorString().toStdString();
        m_port = Server.port();
        FeedArrival arrival(w);
        if (!WaitFor([&] { return Server.streamFinished() && arrival.Decoded(m_sent + Server.bytesStreamed()); }))
            return ::testing::AssertionFailure() << arrival.Received() << " of " << m_sent + Server.bytesStreamed();
        return ::testing::AssertionSuccess();
    }
    quint16 m_port = 0;
    qint64 m_sent = 0;

    // Each session table's row count and the session codes its rows carry.
    struct TTableRows {
        qint64 Rows = 0;
        QStringList Codes;
        bool operator==(const TTableRows&) const = default;
    };
    using TFileRows = std::map<QString, TTableRows>;
    static TFileRows FileRows(lv::Database& db)
    {
        TFileRows all;
        for (const TSessionTableSchema& schema : SessionTableSchemas()) {
            const QString table = lv::sqlQuoteIdentifier(schema.def.name);
            TTableRows& t = all[schema.def.name];
            lv::Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM ") + table);
            if (count.isValid() && count.step() == lv::Statement::Row)
                t.Rows = count.int64Value(0);
            lv::Statement codes = db.prepare(QStringLiteral("SELECT DISTINCT SessionCode FROM ") + table
                                             + QStringLiteral(" WHERE SessionCode <> '' ORDER BY 1"));
            while (codes.isValid() && codes.step() == lv::Statement::Row)
                t.Codes << codes.textValue(0);
        }
        return all;
    }
    static TFileRows FileRows(const QString& file)
    {
        lv::Database db;
        lv::Database::OpenOptions readOnly;
        readOnly.readOnly = true;
        EXPECT_TRUE(db.open(file, readOnly)) << file.toStdString() << ": " << db.lastError().toStdString();
        return FileRows(db);
    }
    static TFileRows LiveRows()
    {
        CommitSessionDatabase();
        return FileRows(*dbSession);
    }
    // No row of any table carries a code but `code`.
    static void ExpectOnly(const TFileRows& rows, const QString& code, const char* which)
    {
        for (const auto& [table, t] : rows) {
            for (const QString& c : t.Codes)
                EXPECT_EQ(c, code) << which << " file, table " << table.toStdString();
        }
    }

    // The session database files kept under a dated name, oldest first.
    static QStringList KeptDatabases()
    {
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        QStringList names = QDir(DatabaseFolder).entryList({base + QStringLiteral("_\?\?\?\?-\?\?-\?\?_\?\?\?\?\?\?*.abs")},
                                                            QDir::Files, QDir::Time | QDir::Reversed);
        for (QString& name : names)
            name.prepend(DatabaseFolder);
        return names;
    }

    // The feed lines of the log named with `code` ("$" lines, the program's own
    // "$V" aside); the first session after the start has the log between sessions.
    static QList<QByteArray> LogRecords(const QString& code, QString* path = nullptr)
    {
        QStringList logs = QDir(::LogFolder).entryList({QStringLiteral("*(") + code + QStringLiteral(")*.log")}, QDir::Files);
        if (logs.isEmpty())
            logs = QDir(::LogFolder).entryList({IntersessionLogFileName()}, QDir::Files);
        EXPECT_EQ(logs.size(), 1) << code.toStdString() << " in "
                                  << QDir(::LogFolder).entryList(QDir::Files).join(u'|').toStdString();
        if (logs.isEmpty())
            return {};
        if (path)
            *path = ::LogFolder + logs[0];
        QFile file(::LogFolder + logs[0]);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QByteArray> records;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith('$') && !line.startsWith("$V"))
                records << line.trimmed();
        }
        return records;
    }
    static QList<QByteArray> Records(const QByteArray& feed)
    {
        QList<QByteArray> records;
        for (const QByteArray& line : feed.split('\n')) {
            if (line.startsWith('$') && !line.startsWith("$V"))
                records << line.trimmed();
        }
        return records;
    }
};

// Live practice shown, then Replay > Load File of a race log and Play: one
// question naming the race's code and the practice's, one clear, and the
// race's own opening records shown. The copy following the relay receives the
// practice and then the replayed race, and clears once.
TEST_F(SessionChange, ReplayOverALiveSessionAsksOnceAndShowsTheReplay)
{
    RaceGenerator race(Session(SessionType::Race, 5, 0.05));
    const QString log = Folder + QStringLiteral("race.log");
    {
        RaceGenerator writer(Session(SessionType::Race, 5, 0.05));
        QString error;
        ASSERT_TRUE(writeSessionLog(writer, log, &error)) << error.toStdString();
    }
    race.generateAll();

    QTcpSocket follower;
    QByteArray relayed;
    TfrmMain* w = ShowWithFollowerOnTheRelay(Session(SessionType::Practice, 7, 0.5), 20.0, follower, relayed);
    ASSERT_TRUE(w);

    // The practice is shown, and reaches the follower.
    ASSERT_TRUE(WaitFor([&] { return LiveSessionInfo.SessionCode == QLatin1String("P1.L") && CarRows(w) == 7; }))
        << "car rows: " << CarRows(w);
    ASSERT_TRUE(WaitFor([&] { return relayed.contains("\r\n$T\xA6"); }));

    ReplayToTheEnd(w, log);
    EXPECT_EQ(NewSessionQuestions().join(u'|').toStdString(),
              "New Session Starting (R1.L), okay to clear previous session (P1.L)?");
    EXPECT_TRUE(Messages.filter(QStringLiteral("Replay took: ")).size() == 1) << Messages.join(u'|').toStdString();
    ExpectShowsTheRace(w, race);
    EXPECT_FALSE(w->menus().checked(QStringLiteral("mnuConnecttoTimingScoring")));

    // Every replayed line reached the follower.
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray logText = file.readAll();
    const QByteArray lastLine = logText.trimmed().split('\n').last().trimmed();
    ASSERT_TRUE(WaitFor([&] { return relayed.endsWith(lastLine + "\r\n"); }));
    follower.disconnectFromHost();
    CloseWindow();

    // What the follower received, decoded as its processing loop does.
    EXPECT_EQ(DecodeAsFollower(relayed), 1);
    EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
    EXPECT_EQ(LiveCompetitors.length(), 5);
    EXPECT_EQ(Sorted(TrackNames(LiveTrackData.TimeLines)), Sorted(Names(race.track().lines)));
}

// Practice, then the race as a new simulator run on the same port: the race's
// log begins with the record that brought its code and holds its opening
// records, and replayed alone in a new window it shows the race.
TEST_F(SessionChange, NewSessionLogHoldsItsOpeningRecords)
{
    Server.setGenerator(Session(SessionType::Practice, 4, 0.03), 0);
    ASSERT_TRUE(Server.start());
    ASSERT_TRUE(FeedIni(Server.port()).updateFile());
    TfrmMain* w = MakeWindow();
    w->show();
    FeedArrival arrival(w);
    ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(Server); })) << arrival.Progress(Server);
    ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("P1.L"));
    const qint64 practiceBytes = Server.bytesStreamed();

    // The race: the connection drops, the program connects again on its own.
    Server.stop();
    Server.setGenerator(Session(SessionType::Race, 5, 0.03), 0);
    ASSERT_TRUE(Server.start());
    ASSERT_TRUE(WaitFor([&] { return Server.streamFinished() && arrival.Decoded(practiceBytes + Server.bytesStreamed()); }))
        << arrival.Received() << " of " << practiceBytes << " + " << Server.bytesStreamed();
    ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));

    const QStringList logs = QDir(::LogFolder).entryList({QStringLiteral("*(R1.L)*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << ::LogFolder.toStdString();
    const QString raceLog = ::LogFolder + logs[0];
    QFile file(raceLog);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("*** New Session - ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("$R\xA6")) << lines[1].toStdString();
    auto count = [&](const char* start) {
        return std::count_if(lines.begin(), lines.end(), [start](const QByteArray& l) { return l.startsWith(start); });
    };
    EXPECT_EQ(count("$R\xA6"), 1);
    EXPECT_EQ(count("$T\xA6"), 1);
    EXPECT_EQ(count("$U\xA6"), 1);
    EXPECT_EQ(count("$E\xA6"), 5);
    EXPECT_GE(count("$F\xA6"), 1);
    file.close();
    CloseWindow();

    // The race's own log, replayed alone.
    ResetModelState();
    RaceGenerator race(Session(SessionType::Race, 5, 0.03));
    race.generateAll();
    Questions.clear();
    TfrmMain* again = ShowOffline();
    ReplayToTheEnd(again, raceLog);
    EXPECT_TRUE(NewSessionQuestions().isEmpty()) << Questions.join(u'|').toStdString();
    ExpectShowsTheRace(again, race);
}

// The record that brings the next session's code, a run record or a
// heartbeat, is read into the next session alone: every kept or loaded
// database holds its own session's rows, as many as it had when the next
// session came (table by table), and each session's log ends before the next
// session's first record, which begins the next log. Replayed alone to its
// end, each log asks nothing.
TEST_F(SessionChange, EachDatabaseAndLogHoldsOneSession)
{
    GeneratorOptions practiceOptions = Session(SessionType::Practice, 4, 0.03);
    GeneratorOptions raceOptions = Session(SessionType::Race, 5, 0.03);
    practiceOptions.weather = raceOptions.weather = false;
    QByteArray practice;
    QByteArray race;
    const QString practiceFile = SessionFile(practiceOptions, QStringLiteral("practice.txt"), &practice);
    const QString raceFile = SessionFile(raceOptions, QStringLiteral("race.txt"), &race);
    // The race in two halves, cut before a heartbeat.
    const qsizetype half = race.indexOf("\n$H", race.size() / 2) + 1;
    ASSERT_GT(half, 0);
    const QString raceStart = WriteFile(QStringLiteral("race-start.txt"), race.left(half));
    const QString raceEnd = WriteFile(QStringLiteral("race-end.txt"), race.mid(half));
    // The practice opened by a heartbeat that brings its code under a red flag.
    const qsizetype beat = practice.indexOf("$H");
    ASSERT_GE(beat, 0);
    QList<QByteArray> fields = practice.mid(beat, practice.indexOf('\r', beat) - beat).split('\xA6');
    ASSERT_GE(fields.size(), 6);
    ASSERT_EQ(fields[3], "P1.L");
    fields[4] = "R";
    const QByteArray redBeat = fields.join('\xA6') + "\r\n";
    const QString beatFirst = WriteFile(QStringLiteral("practice-beat.txt"), redBeat + practice);

    const QString kP1 = QStringLiteral("P1.L");
    const QString kR1 = QStringLiteral("R1.L");
    struct Case {
        const char* name;
        QString first;
        QString then;       // the rest of the first session, after File > New > Database
        bool loadSession;   // Save Session, then Load Session of it
        QString next;
        QByteArray nextText;
        QString oldCode;
        QString newCode;
        bool replayLogs;
    } cases[] = {
        {"practice then race", practiceFile, {}, false, raceFile, race, kP1, kR1, true},
        {"code first in a heartbeat", raceFile, {}, false, beatFirst, redBeat + practice, kR1, kP1, false},
        {"new database mid-race", raceStart, raceEnd, false, practiceFile, practice, kR1, kP1, false},
        {"loaded session", raceFile, {}, true, practiceFile, practice, kR1, kP1, false},
    };
    // The folders the last case wrote its databases and logs into.
    QStringList written;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CloseWindow();
        ResetModelState();
        for (const QString& folder : std::as_const(written)) {
            for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
                QFile::remove(file.filePath());
        }
        Server.stop();
        m_sent = 0;
        m_port = 0;
        ASSERT_TRUE(Server.setLogFile(k.first, 0));
        ASSERT_TRUE(Server.start());
        m_port = Server.port();
        ASSERT_TRUE(FeedIni(m_port).updateFile());
        TfrmMain* w = MakeWindow();
        w->show();
        written = QStringList {DatabaseFolder, ::LogFolder}.filter(Folder);
        FeedArrival arrival(w);
        ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(Server); })) << arrival.Progress(Server);
        ASSERT_EQ(LiveSessionInfo.SessionCode, k.oldCode);
        if (!k.then.isEmpty()) {
            w->menus().item(QStringLiteral("mnuNewDatabase"))->trigger();
            ASSERT_TRUE(ServeAndWait(w, k.then));
        }
        if (k.loadSession) {
            const QString saved = Folder + QStringLiteral("session.bin");
            w->Dialogs.SaveFile = [saved](const QString&, const QString&, const QString&) {
                return std::optional<QString>(saved);
            };
            w->Dialogs.OpenFile = [saved](const QString&, const QString&, const QString&) {
                return std::optional<QString>(saved);
            };
            w->menus().item(QStringLiteral("mnuSaveStream"))->trigger();
            w->menus().item(QStringLiteral("mnuLoadStream"))->trigger();
            ASSERT_EQ(LiveSessionInfo.SessionCode, k.oldCode);
        }
        const QString oldFile = dbSession->fileName();
        const TFileRows before = LiveRows();
        ExpectOnly(before, k.oldCode, "old");
        // A loaded session's file starts empty; the feed's has the session's laps.
        ASSERT_TRUE(k.loadSession || before.at(QStringLiteral("SessionLog")).Rows > 0);

        ASSERT_TRUE(ServeAndWait(w, k.next));
        ASSERT_EQ(LiveSessionInfo.SessionCode, k.newCode);
        ExpectOnly(LiveRows(), k.newCode, "new");
        // A loaded session's own file stays where it was; the live one is kept under a dated name.
        QString keptFile = oldFile;
        if (!k.loadSession) {
            const QStringList kept = KeptDatabases();
            ASSERT_FALSE(kept.isEmpty());
            keptFile = kept.last();
        }
        const TFileRows after = FileRows(keptFile);
        ExpectOnly(after, k.oldCode, "kept");
        for (const auto& [table, rows] : before)
            EXPECT_EQ(after.at(table).Rows, rows.Rows) << "table " << table.toStdString();

        // The old log holds no record of the new session; the new one begins with its first.
        QString oldLog;
        QString newLog;
        const QByteArray newField = '\xA6' + k.newCode.toLatin1() + '\xA6';
        const QList<QByteArray> oldRecords = LogRecords(k.oldCode, &oldLog);
        EXPECT_EQ(std::count_if(oldRecords.begin(), oldRecords.end(),
                                [&](const QByteArray& record) { return record.contains(newField); }),
                  0);
        const QList<QByteArray> newRecords = LogRecords(k.newCode, &newLog);
        ASSERT_FALSE(newRecords.isEmpty());
        EXPECT_EQ(newRecords.first(), Records(k.nextText).first());
        EXPECT_EQ(newRecords.count(newRecords.first()), 1);
        CloseWindow();

        if (k.replayLogs) {
            for (const QString& log : {oldLog, newLog}) {
                SCOPED_TRACE(log.toStdString());
                ResetModelState();
                Questions.clear();
                ReplayToTheEnd(ShowOffline(), log);
                EXPECT_TRUE(NewSessionQuestions().isEmpty()) << Questions.join(u'|').toStdString();
                CloseWindow();
            }
        }
    }
}

// A replay played over a live race with a relay client: nothing of the
// replayed session reaches the client before the user lets it clear the race;
// after No the client and the main window's caption keep the race.
TEST_F(SessionChange, ReplayReachesTheRelayOnlyAfterYes)
{
    const QString log = Folder + QStringLiteral("practice.log");
    {
        RaceGenerator writer(Session(SessionType::Practice, 4, 0.03));
        QString error;
        ASSERT_TRUE(writeSessionLog(writer, log, &error)) << error.toStdString();
    }
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        CloseWindow();
        ResetModelState();
        Server.stop();
        QTcpSocket follower;
        QByteArray relayed;
        TfrmMain* w = ShowWithFollowerOnTheRelay(Session(SessionType::Race, 5, 0.03), 0, follower, relayed);
        ASSERT_TRUE(w);
        // Every line the relay has sent has arrived at the follower (the greeting is a line of its own).
        auto synced = [&] { return relayed.count("\r\n") - 1 == w->RelayServer->LinesRelayed(); };
        FeedArrival arrival(w);
        ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(Server) && synced(); })) << arrival.Progress(Server);
        ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));

        QByteArray atQuestion;
        bool asked = false;
        lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                               [&](const QString& text) {
                                   Questions << text;
                                   if (!text.startsWith(QLatin1String("New Session Starting")))
                                       return true;
                                   EXPECT_TRUE(WaitFor(synced));
                                   atQuestion = relayed;
                                   asked = true;
                                   return yes;
                               }});
        w->Dialogs.OpenFile = [log](const QString&, const QString&, const QString&) -> std::optional<QString> {
            return log;
        };
        w->menus().item(QStringLiteral("mnuLoadFile"))->trigger();
        ASSERT_TRUE(w->Replay->IsOpen());
        w->Replay->SetSpeed(99);
        w->menus().item(QStringLiteral("mnuPlay"))->trigger();
        if (yes) {
            ASSERT_TRUE(WaitFor([&] { return !w->Replay->IsOpen(); }));
            EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("P1.L"));
        } else {
            ASSERT_TRUE(WaitFor([&] { return asked && !w->FeedProcessor->ProcessingInput; }));
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            // The race shown as it was: its code, type and name in the caption.
            w->UpdateDisplays();
            EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
            EXPECT_EQ(LiveSessionInfo.RunType, QStringLiteral("R"));
            EXPECT_TRUE(w->windowTitle().contains(QStringLiteral(" Race (R1.L)"))) << w->windowTitle().toStdString();
        }
        ASSERT_TRUE(asked);
        ASSERT_TRUE(WaitFor(synced));
        const QByteArray all = relayed;
        follower.disconnectFromHost();
        lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                               [this](const QString& text) {
                                   Questions << text;
                                   return true;
                               }});
        CloseWindow();

        // Until the answer the follower still had the race, untouched.
        EXPECT_EQ(DecodeAsFollower(atQuestion), 0);
        EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
        EXPECT_EQ(LiveSessionInfo.RunName, QStringLiteral("Race"));
        EXPECT_EQ(LiveCompetitors.length(), 5);
        // After it: the practice once cleared to, or the race still.
        if (yes) {
            EXPECT_EQ(DecodeAsFollower(all), 1);
            EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("P1.L"));
            EXPECT_EQ(LiveCompetitors.length(), 4);
        } else {
            EXPECT_EQ(all, atQuestion);
        }
    }
}

} // namespace
