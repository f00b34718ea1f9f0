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
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QTcpSocket>

#include <algorithm>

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

    // The simulator's port is taken first; it serves once the follower is
    // on the relay, so that both get the practice from its opening records.
    Server.setGenerator(Session(SessionType::Practice, 7, 0.5), 20.0);
    ASSERT_TRUE(Server.start());
    {
        lv::IniFile ini = FeedIni(Server.port());
        ini.writeString(QStringLiteral("RelayServer"), QStringLiteral("Port"), QStringLiteral("0"));
        ASSERT_TRUE(ini.updateFile());
    }
    Server.stop();
    TfrmMain* w = MakeWindow();
    w->menus().setChecked(QStringLiteral("mnuRelayServer"), true);
    w->show();
    ASSERT_TRUE(w->RelayServer && w->RelayServer->IsListening());
    QTcpSocket follower;
    QByteArray relayed;
    QObject::connect(&follower, &QTcpSocket::readyRead, [&] { relayed += follower.readAll(); });
    follower.connectToHost(QHostAddress::LocalHost, w->RelayServer->ServerPort());
    ASSERT_TRUE(WaitFor([&] { return relayed.contains(TRelayServer::Greeting); }));
    ASSERT_TRUE(Server.start());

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

    // What the follower received, decoded as its processing loop does; its
    // passes may end between any two lines, here after each.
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
    EXPECT_EQ(follows.Clears, 1);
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

} // namespace
