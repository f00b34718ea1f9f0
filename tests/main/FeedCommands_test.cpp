// The main window's commands on the feed, used through its menus: File >
// "Connect T&S" asking for the server (and closing an open replay file
// first), File > Insert Message, File > New > Logfile and Track, Help >
// Unstick Cars and Reset, the hints of two options, and the Replay menu's
// caption while a file is open.

#include "RaceFixture.h"

#include "feed/FeedProcessor.h"
#include "feed/Replay.h"
#include "feed/SessionLog.h"
#include "feedsim/RaceGenerator.h"
#include "platform/SVATimer.h"
#include "util/IniWriteBehind.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <cmath>
#include <map>

namespace {

using namespace lv::feedsim;

const QString kServerTitle = QStringLiteral("Timing and Scoring Server");
const QString kAddressPrompt = QStringLiteral("Please enter the Timing and Scoring IP Address.");
const QString kPortPrompt = QStringLiteral("Please enter the Timing and Scoring Port Number");
// An answer that cancels the question.
const QString kCancel = QStringLiteral("<cancel>");

QString ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The first line of `text` that begins with `tag`, with its line end.
QByteArray FirstLine(const QByteArray& text, const char* tag)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(tag))
            return line + '\n';
    }
    return {};
}

// A short generated race of a few cars.
QByteArray ShortRace(int cars)
{
    GeneratorOptions options;
    options.cars = cars;
    options.sections = 4;
    options.durationHours = 0.1;
    RaceGenerator generator(options);
    return QByteArray::fromStdString(generator.generateAll());
}

class FeedCommands : public RaceTest {
protected:
    // The window's text questions answered from `answers` in turn (kCancel
    // or none left: cancelled), each kept in Prompts as "title | prompt | text".
    void Answer(TfrmMain* w, QStringList answers)
    {
        Answers = std::move(answers);
        w->Dialogs.InputText = [this](const QString& title, const QString& prompt,
                                      const QString& text) -> std::optional<QString> {
            Prompts << title + QStringLiteral(" | ") + prompt + QStringLiteral(" | ") + text;
            if (Answers.isEmpty())
                return std::nullopt;
            const QString a = Answers.takeFirst();
            return a == kCancel ? std::nullopt : std::optional<QString>(a);
        };
    }

    static QString ServerPrompt(const QString& prompt, const QString& text)
    {
        return kServerTitle + QStringLiteral(" | ") + prompt + QStringLiteral(" | ") + text;
    }

    static void Trigger(TfrmMain* w, const char* name)
    {
        QAction* a = w->menus().item(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }

    // The settings file as the connect left it on disk.
    lv::IniFile SavedIni()
    {
        lv::flushIniWrites();
        return ProgramIni();
    }

    // Serves a race and shows the window connected to it at start.
    TfrmMain* Connected(int cars)
    {
        ServeRace(cars, 20.0);
        TfrmMain* w = MakeWindow();
        w->show();
        EXPECT_TRUE(WaitFor([&] { return CarRows(w) == cars && w->InputThread->Connected(); }))
            << "car rows: " << CarRows(w);
        return w;
    }

    // A generated session written as a session log.
    QString WriteLog(const GeneratorOptions& options, const QString& name)
    {
        RaceGenerator generator(options);
        const QString file = Folder + name;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(generator.generateAll()));
        return file;
    }

    QStringList Prompts;
    QStringList Answers;
};

// Checked from the menu, "Connect T&S" asks for the server with the stored
// one pre-filled; the answers are connected to and stored as the primary
// server, the old one as the secondary.
TEST_F(FeedCommands, ConnectAsksForTheServerAndKeepsTheOldOneAsSecondary)
{
    ServeRace(5, 20.0);
    // The stored server is another one than the simulator's.
    ASSERT_TRUE(FeedIni(1).updateFile());
    TfrmMain* w = ShowOffline();
    Answer(w, {QStringLiteral(" 127.0.0.1 "), QString::number(Server.port())});
    EXPECT_FALSE(w->InputThread->isRunning());

    Trigger(w, "mnuConnecttoTimingScoring");
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuConnecttoTimingScoring")));
    EXPECT_EQ(Prompts, (QStringList {ServerPrompt(kAddressPrompt, QStringLiteral("127.0.0.1")),
                                     ServerPrompt(kPortPrompt, QStringLiteral("1"))}));
    ASSERT_TRUE(WaitFor([&] { return CarRows(w) == 5; })) << "car rows: " << CarRows(w);
    EXPECT_EQ(w->InputThread->SocketPort(), QString::number(Server.port()));

    const lv::IniFile ini = SavedIni();
    EXPECT_EQ(ini.readString(QStringLiteral("Primary"), QStringLiteral("Addr")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.readString(QStringLiteral("Primary"), QStringLiteral("Port")), QString::number(Server.port()));
    EXPECT_EQ(ini.readString(QStringLiteral("Secondary"), QStringLiteral("Addr")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.readString(QStringLiteral("Secondary"), QStringLiteral("Port")), QStringLiteral("1"));
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();

    // Unchecked the feed ends; checked again it asks again.
    Trigger(w, "mnuConnecttoTimingScoring");
    ASSERT_TRUE(WaitFor([&] { return !w->InputThread->isRunning(); }));
    Prompts.clear();
    Answer(w, {kCancel, kCancel});
    Trigger(w, "mnuConnecttoTimingScoring");
    EXPECT_EQ(Prompts, (QStringList {ServerPrompt(kAddressPrompt, QStringLiteral("127.0.0.1")),
                                     ServerPrompt(kPortPrompt, QString::number(Server.port()))}));
    EXPECT_TRUE(WaitFor([&] { return w->InputThread->Connected(); }));
}

// A cancelled question keeps the server it showed and connects to it; an
// answer that is no address or port is refused with a message, and nothing
// changes: no connection, the item unchecked, the settings as they were.
TEST_F(FeedCommands, CancelKeepsTheServerAndABadAnswerChangesNothing)
{
    ServeRace(3, 20.0);
    const QString port = QString::number(Server.port());
    const QString stays = QStringLiteral(" The Timing and Scoring Server stays 127.0.0.1:") + port + QLatin1Char('.');
    struct Case {
        QStringList answers;
        QString message; // empty: the connection is made
        int questions;
    } cases[] = {
        {{QStringLiteral("127.0.0.1"), QStringLiteral("70000")},
         QStringLiteral("\"70000\" is not a port number (1 to 65535).") + stays, 2},
        {{QStringLiteral("127.0.0.1"), QStringLiteral("0")}, QStringLiteral("\"0\" is not a port number (1 to 65535).") + stays, 2},
        {{QStringLiteral("127.0.0.1"), QStringLiteral("fifty")},
         QStringLiteral("\"fifty\" is not a port number (1 to 65535).") + stays, 2},
        {{QStringLiteral("127.0.0.1"), QStringLiteral(" ")}, QStringLiteral("No port number was given.") + stays, 2},
        {{QStringLiteral("timing server!")}, QStringLiteral("\"timing server!\" is not an IP address or host name.") + stays, 1},
        {{QStringLiteral("127.0.0")}, QStringLiteral("\"127.0.0\" is not an IP address or host name.") + stays, 1},
        {{QStringLiteral("300.1.1.1")}, QStringLiteral("\"300.1.1.1\" is not an IP address or host name.") + stays, 1},
        {{QStringLiteral("[127.0.0.1]")}, QStringLiteral("\"[127.0.0.1]\" is not an IP address or host name.") + stays, 1},
        {{QString()}, QStringLiteral("No server address was given.") + stays, 1},
        {{kCancel, kCancel}, QString(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.join(u'/').toStdString());
        ASSERT_TRUE(FeedIni(Server.port()).updateFile());
        Messages.clear();
        Prompts.clear();
        TfrmMain* w = ShowOffline();
        Answer(w, c.answers);
        Trigger(w, "mnuConnecttoTimingScoring");
        EXPECT_EQ(Prompts.size(), c.questions);
        const lv::IniFile ini = SavedIni();
        EXPECT_EQ(ini.readString(QStringLiteral("Primary"), QStringLiteral("Addr")), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(ini.readString(QStringLiteral("Primary"), QStringLiteral("Port")), port);
        EXPECT_EQ(ini.readString(QStringLiteral("Secondary"), QStringLiteral("Port")), QString());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
            EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuConnecttoTimingScoring")));
            EXPECT_TRUE(WaitFor([&] { return CarRows(w) == 3; })) << "car rows: " << CarRows(w);
        } else {
            EXPECT_EQ(Messages, QStringList {c.message});
            EXPECT_FALSE(w->menus().checked(QStringLiteral("mnuConnecttoTimingScoring")));
            EXPECT_FALSE(w->InputThread->isRunning());
            EXPECT_EQ(w->InputThread->SocketPort(), port);
        }
        CloseWindow();
    }
}

// A zero-padded IPv4 address is read as the decimal numbers the question
// checked, never as the octal the resolver makes of it: "127.0.0.010" reaches
// the server on 127.0.0.10 (as octal it would be 127.0.0.8), typed or kept in
// a settings file by an older version. A bracketed IPv6 address is taken too.
TEST_F(FeedCommands, ZeroPaddedAndBracketedAddressesReachTheirServer)
{
    GeneratorOptions options;
    options.cars = 3;
    options.sections = 4;
    options.durationHours = 0.5;
    FeedServer padded;
    padded.setGenerator(options, 20.0);
    ASSERT_TRUE(padded.start(QHostAddress(QStringLiteral("127.0.0.10"))));
    const QString port = QString::number(padded.port());
    ASSERT_TRUE(FeedIni(1).updateFile());
    TfrmMain* w = ShowOffline();
    Answer(w, {QStringLiteral("127.0.0.010"), QStringLiteral("0") + port});
    Trigger(w, "mnuConnecttoTimingScoring");
    ASSERT_TRUE(WaitFor([&] { return padded.clientCount() == 1 && CarRows(w) == 3; })) << "car rows: " << CarRows(w);
    EXPECT_EQ(w->InputThread->SocketAddress(), QStringLiteral("127.0.0.10"));
    EXPECT_EQ(SavedIni().readString(QStringLiteral("Primary"), QStringLiteral("Addr")), QStringLiteral("127.0.0.10"));
    EXPECT_EQ(SavedIni().readString(QStringLiteral("Primary"), QStringLiteral("Port")), port);
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
    CloseWindow();
    ASSERT_TRUE(WaitFor([&] { return padded.clientCount() == 0; }));

    lv::IniFile old = FeedIni(padded.port());
    old.writeString(QStringLiteral("Primary"), QStringLiteral("Addr"), QStringLiteral("127.000.000.010"));
    ASSERT_TRUE(old.updateFile());
    w = MakeWindow();
    w->show();
    EXPECT_TRUE(WaitFor([&] { return padded.clientCount() == 1 && w->InputThread->Connected(); }));
    CloseWindow();

    FeedServer six;
    six.setGenerator(options, 20.0);
    ASSERT_TRUE(six.start(QHostAddress(QHostAddress::LocalHostIPv6)));
    ASSERT_TRUE(FeedIni(1).updateFile());
    w = ShowOffline();
    Answer(w, {QStringLiteral("[::1]"), QString::number(six.port())});
    Trigger(w, "mnuConnecttoTimingScoring");
    ASSERT_TRUE(WaitFor([&] { return six.clientCount() == 1 && CarRows(w) == 3; })) << "car rows: " << CarRows(w);
    EXPECT_EQ(SavedIni().readString(QStringLiteral("Primary"), QStringLiteral("Addr")), QStringLiteral("::1"));
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();

    // A refusal names the server that stays, in brackets before its port.
    Trigger(w, "mnuConnecttoTimingScoring");
    Answer(w, {QStringLiteral("::1"), QStringLiteral("70000")});
    Trigger(w, "mnuConnecttoTimingScoring");
    EXPECT_EQ(Messages, QStringList {QStringLiteral("\"70000\" is not a port number (1 to 65535). The Timing and "
                                                    "Scoring Server stays [::1]:")
                                     + QString::number(six.port()) + QLatin1Char('.')});
}

// With no server set, a refusal says so rather than naming an empty one.
TEST_F(FeedCommands, ARefusalWithNoServerSetSaysSo)
{
    lv::IniFile ini = FeedIni(50005);
    ini.writeString(QStringLiteral("Primary"), QStringLiteral("Addr"), QString());
    ASSERT_TRUE(ini.updateFile());
    TfrmMain* w = ShowOffline();
    Answer(w, {QStringLiteral("timing server!")});
    Trigger(w, "mnuConnecttoTimingScoring");
    EXPECT_EQ(Messages, QStringList {QStringLiteral("\"timing server!\" is not an IP address or host name. No Timing "
                                                    "and Scoring Server is set.")});
    EXPECT_EQ(SavedIni().readString(QStringLiteral("Primary"), QStringLiteral("Addr")), QString());
}

// With no stored address the start asks for the server, where a stored one connects without a question.
TEST_F(FeedCommands, StartAsksOnlyWhenNoServerIsStored)
{
    ServeRace(4, 20.0);
    lv::IniFile ini = FeedIni(Server.port());
    ini.writeString(QStringLiteral("Primary"), QStringLiteral("Addr"), QString());
    ASSERT_TRUE(ini.updateFile());
    TfrmMain* w = MakeWindow();
    Answer(w, {QStringLiteral("127.0.0.1"), kCancel});
    w->show();
    EXPECT_EQ(Prompts, (QStringList {ServerPrompt(kAddressPrompt, QString()),
                                     ServerPrompt(kPortPrompt, QString::number(Server.port()))}));
    ASSERT_TRUE(WaitFor([&] { return CarRows(w) == 4; })) << "car rows: " << CarRows(w);
    EXPECT_EQ(SavedIni().readString(QStringLiteral("Primary"), QStringLiteral("Addr")), QStringLiteral("127.0.0.1"));

    // The next start finds it stored: no question, straight to the feed.
    CloseWindow();
    Prompts.clear();
    w = MakeWindow();
    Answer(w, {});
    w->show();
    EXPECT_TRUE(WaitFor([&] { return w->InputThread->Connected(); }));
    EXPECT_TRUE(Prompts.isEmpty()) << Prompts.join(u'|').toStdString();
}

// Connecting while a replay file plays asks for the server first: a
// cancelled question or an answer that is no server leaves the replay open
// where it was; a good answer closes the file, and the live feed is the only
// input, with no new-session question going back and forth. No log is named
// after the replayed session or names it: the feed's session opens its own.
TEST_F(FeedCommands, ConnectWithAReplayOpenLeavesOneFeed)
{
    const int cars = 7;
    GeneratorOptions practice;
    practice.cars = 3;
    practice.sections = 4;
    practice.durationHours = 0.25;
    practice.session = SessionType::Practice;
    practice.seed = 8;
    const QString log = WriteLog(practice, QStringLiteral("practice.log"));

    // The live race first, then Replay > Load File, which ends the connection.
    TfrmMain* w = Connected(cars);
    ASSERT_FALSE(HasFatalFailure());
    w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return log; };
    Trigger(w, "mnuLoadFile");
    ASSERT_TRUE(w->Replay->IsOpen());
    ASSERT_FALSE(w->menus().checked(QStringLiteral("mnuConnecttoTimingScoring")));
    w->Replay->SetSpeed(5);
    Trigger(w, "mnuPlay");
    ASSERT_TRUE(WaitFor([&] { return LiveSessionInfo.SessionCode == QLatin1String("P1.L") && LiveCompetitors.length() == 3; }));
    Questions.clear();

    const QString port = QString::number(Server.port());
    const QStringList refusals[] = {
        {kCancel},
        {QStringLiteral("127.0.0.1"), kCancel},
        {QStringLiteral("127.0.0")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("0")},
    };
    for (const QStringList& answers : refusals) {
        SCOPED_TRACE(answers.join(u'/').toStdString());
        Answer(w, answers);
        const qint64 position = w->Replay->Position();
        const qint64 fed = w->Replay->LinesFed();
        const QString caption = w->windowTitle();
        Trigger(w, "mnuConnecttoTimingScoring");
        EXPECT_TRUE(w->Replay->IsOpen());
        EXPECT_EQ(w->Replay->Position(), position);
        EXPECT_EQ(w->Replay->LinesFed(), fed);
        EXPECT_TRUE(w->menus().item(QStringLiteral("mnuCloseFile"))->isEnabled());
        EXPECT_FALSE(w->menus().checked(QStringLiteral("mnuConnecttoTimingScoring")));
        EXPECT_EQ(w->windowTitle(), caption);
        EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("P1.L"));
    }
    ASSERT_TRUE(WaitFor([&] { return w->Replay->Position() > 0; }));

    Answer(w, {QStringLiteral("127.0.0.1"), port});
    Trigger(w, "mnuConnecttoTimingScoring");
    EXPECT_FALSE(w->Replay->IsOpen());
    EXPECT_FALSE(w->menus().item(QStringLiteral("mnuCloseFile"))->isEnabled());
    EXPECT_FALSE(w->menus().item(QStringLiteral("mnuPlay"))->isEnabled());
    EXPECT_FALSE(w->windowTitle().startsWith(QStringLiteral("[Replay]"))) << w->windowTitle().toStdString();
    const qint64 replayed = w->Replay->LinesFed();

    ASSERT_TRUE(WaitFor([&] { return LiveSessionInfo.SessionCode == QLatin1String("R1.L") && CarRows(w) == cars; }))
        << "car rows: " << CarRows(w) << " code: " << LiveSessionInfo.SessionCode.toStdString();
    EXPECT_EQ(w->Replay->LinesFed(), replayed);
    EXPECT_TRUE(Questions.filter(QStringLiteral("New Session Starting")).isEmpty())
        << Questions.join(u'|').toStdString();

    // The race has its log, which begins with the race's own records; no log
    // is named after the practice or holds a line naming it.
    const QStringList raceLogs = QDir(::LogFolder).entryList({QStringLiteral("*(R1.L)*.log")}, QDir::Files);
    ASSERT_EQ(raceLogs.size(), 1) << QDir(::LogFolder).entryList(QDir::Files).join(u'|').toStdString();
    EXPECT_TRUE(ReadFile(::LogFolder + raceLogs[0]).contains(QStringLiteral("\n$R\u00A6")));
    for (const QString& name : QDir(::LogFolder).entryList(QDir::Files)) {
        EXPECT_FALSE(name.contains(QStringLiteral("(P1.L)"))) << name.toStdString();
        EXPECT_FALSE(ReadFile(::LogFolder + name).contains(QStringLiteral("(P1.L)"))) << name.toStdString();
    }
}

// File > Insert Message writes the answer as a comment line of the session
// log; a cancelled question still writes the line, without text.
TEST_F(FeedCommands, InsertMessageWritesACommentLine)
{
    TfrmMain* w = Connected(4);
    ASSERT_FALSE(SessionLogName.isEmpty());
    Answer(w, {QStringLiteral("Car 7 reports a vibration"), kCancel});
    Trigger(w, "mnuInsertMessage");
    Trigger(w, "mnuInsertMessage");
    EXPECT_EQ(Prompts, (QStringList {QStringLiteral("Add Comment | Insert Message in Logfile | "),
                                     QStringLiteral("Add Comment | Insert Message in Logfile | ")}));
    const QString text = ReadFile(SessionLogName);
    const QString stamp = QStringLiteral(" @\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\*\\*\\*\\r$");
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("^\\*\\*\\* Comment - Car 7 reports a vibration") + stamp, QRegularExpression::MultilineOption)))
        << text.right(400).toStdString();
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("^\\*\\*\\* Comment - ") + stamp, QRegularExpression::MultilineOption)));
}

// File > New > Logfile closes the log under the session's name with the run
// stamped (a session that began at the program's start was written to the
// log between sessions), notes it in the log between sessions, and the feed
// goes on into the log of that name.
TEST_F(FeedCommands, NewLogfileClosesTheLogAndGoesOnInTheStampedOne)
{
    TfrmMain* w = Connected(4);
    const QString before = SessionLogName;
    const QString runName = LiveSessionInfo.RunName;
    ASSERT_FALSE(before.isEmpty());
    Trigger(w, "mnuNewLogfile");
    const QString after = SessionLogName;
    EXPECT_NE(after, before);
    EXPECT_TRUE(LiveSessionInfo.RunName.startsWith(runName + QLatin1Char('(')))
        << LiveSessionInfo.RunName.toStdString();
    const QString intersession = ReadFile(LogFolder + IntersessionLogFileName());
    EXPECT_TRUE(intersession.contains(QStringLiteral("*** Log Intersession - "))) << intersession.toStdString();

    // The session's lines so far, the closing lines, then the feed's lines that follow.
    const auto linesAfterClose = [&] {
        const QString text = ReadFile(after);
        const qsizetype closeFile = text.indexOf(QStringLiteral("*** CloseFile in NewLogFile - "));
        const qsizetype track = text.indexOf(QStringLiteral("\r\n$T"));
        if (track < 0 || track > closeFile)
            return false;
        const qsizetype close = text.indexOf(QStringLiteral("*** Close Session - "), closeFile);
        return closeFile >= 0 && close > closeFile && text.indexOf(QStringLiteral("\r\n$"), close) > close;
    };
    EXPECT_TRUE(WaitFor(linesAfterClose)) << ReadFile(after).right(600).toStdString();
}

// File > New > Track: the next track record is read again as a change, even
// when it is the one already read.
TEST_F(FeedCommands, NewTrackReadsTheNextTrackRecordAgain)
{
    TfrmMain* w = ShowOffline();
    const QByteArray all = ShortRace(3);
    const QByteArray track = FirstLine(all, "$T");
    ASSERT_FALSE(track.isEmpty());
    FeedWindow(w, all);
    ASSERT_EQ(LiveTrackData.TrackName, QStringLiteral("Lapvane Raceway"));

    LiveTrackData.TrackName = QStringLiteral("edited");
    FeedWindow(w, track);
    EXPECT_EQ(LiveTrackData.TrackName, QStringLiteral("edited")) << "the same record again changes nothing";

    Trigger(w, "mnuNewTrack");
    EXPECT_EQ(LiveTrackData.TrackRecordText, QStringLiteral("X"));
    EXPECT_TRUE(LiveTrackData.TimelineRecordText.isEmpty());
    FeedWindow(w, track);
    EXPECT_EQ(LiveTrackData.TrackName, QStringLiteral("Lapvane Raceway"));
    EXPECT_NE(LiveTrackData.TrackRecordText, QStringLiteral("X"));
}

// Help > Unstick Cars forgets every car's and every line's last crossing and
// starts the processing timer again.
TEST_F(FeedCommands, UnstickCarsForgetsTheLastCrossingsAndRestartsProcessing)
{
    TfrmMain* w = ShowOffline();
    const QByteArray race = ShortRace(4);
    FeedWindow(w, race);
    const auto held = [] {
        int n = 0;
        for (const TCompetitorInfo& c : LiveCompetitors)
            n += c.Telemetry.LastCrossingTime != 0;
        for (const TTimeLine& line : LiveTrackData.TimeLines)
            n += line.LastCrossingElapsed != 0;
        return n;
    };
    ASSERT_GT(held(), 4);

    w->FeedProcessor->Stop();
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(FirstLine(race, "$H"));
    }
    Trigger(w, "mnuUnstickCars");
    EXPECT_EQ(held(), 0);
    EXPECT_TRUE(WaitFor([] {
        QMutexLocker lock(&InputLock);
        return InputBuffer.isEmpty();
    })) << "the processing timer runs again";
}

// Help > Reset frees a processing pass and a display refresh left busy: the
// waiting input is decoded again and the display timer runs.
TEST_F(FeedCommands, ResetFreesAStuckBusyFlag)
{
    TfrmMain* w = ShowOffline();
    const QByteArray heartbeat = FirstLine(ShortRace(2), "$H");
    ASSERT_FALSE(heartbeat.isEmpty());
    w->FeedProcessor->ProcessingInput = true;
    w->FeedProcessor->DisplayBusy = true;
    w->tmrDisplay->setEnabled(false);
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(heartbeat);
    }
    w->FeedProcessor->ProcessInputTimer();
    {
        QMutexLocker lock(&InputLock);
        ASSERT_FALSE(InputBuffer.isEmpty()) << "a busy flag holds the input";
    }

    Trigger(w, "mnuReset");
    EXPECT_FALSE(w->FeedProcessor->DisplayBusy);
    EXPECT_TRUE(w->tmrDisplay->isEnabled());
    EXPECT_TRUE(WaitFor([] {
        QMutexLocker lock(&InputLock);
        return InputBuffer.isEmpty();
    }));
    EXPECT_FALSE(w->FeedProcessor->ProcessingInput);
}

// The commands sit where the menus put them, and two options carry their hints.
TEST_F(FeedCommands, CommandsSitOnTheirMenus)
{
    TfrmMain* w = ShowOffline();
    std::map<QString, QStringList> paths;
    std::map<QString, QStringList> menus;
    std::function<void(const QList<QAction*>&, const QStringList&)> walk = [&](const QList<QAction*>& actions,
                                                                              const QStringList& path) {
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            if (QMenu* sub = a->menu()) {
                walk(sub->actions(), path + QStringList {sub->title()});
                continue;
            }
            paths[a->objectName()] = path;
            if (a->isVisible())
                menus[path.join(u'/')] << a->text();
        }
    };
    walk(w->menuBar()->actions(), {});
    EXPECT_EQ(menus[QStringLiteral("&File/New")],
              (QStringList {QStringLiteral("Session"), QStringLiteral("Database"), QStringLiteral("Logfile"),
                            QStringLiteral("Track"), QStringLiteral("Weather")}));
    for (const auto& [name, path] : std::map<QString, QString> {{QStringLiteral("mnuInsertMessage"), QStringLiteral("&File")},
                                                                {QStringLiteral("mnuUnstickCars"), QStringLiteral("&Help")},
                                                                {QStringLiteral("mnuReset"), QStringLiteral("&Help")}}) {
        EXPECT_EQ(paths[name].join(u'/'), path) << name.toStdString();
        EXPECT_TRUE(w->menus().item(name)->isVisible() && w->menus().item(name)->isEnabled()) << name.toStdString();
    }
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuInsertMessage"))->text(), QStringLiteral("Insert Message"));
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuUnstickCars"))->text(), QStringLiteral("Unstick Cars"));
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuReset"))->text(), QStringLiteral("Reset"));
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuSessionTime"))->statusTip(),
              QStringLiteral("Display Session Time instead of Elapsed Time"));
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuValidateTimelines"))->statusTip(),
              QStringLiteral("Validate timeline status"));

    // New > Session has no command: it asks and changes nothing.
    Answer(w, {});
    const QString log = SessionLogName;
    Trigger(w, "mnuNewSession");
    EXPECT_TRUE(Prompts.isEmpty());
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Questions.isEmpty());
    EXPECT_EQ(SessionLogName, log);
}

// The Replay menu's caption shows an open file's read position in 128-byte
// blocks, with "[>]" while it plays and "[||]" while it waits.
TEST_F(FeedCommands, ReplayCaptionShowsPlayingOrPaused)
{
    GeneratorOptions options;
    options.cars = 4;
    options.sections = 4;
    options.durationHours = 0.25;
    const QString log = WriteLog(options, QStringLiteral("race.log"));
    const qint64 blocks = QFileInfo(log).size() / 128;
    ASSERT_GT(blocks, 10);
    TfrmMain* w = ShowOffline();
    QAction* replay = w->menus().item(QStringLiteral("mnuReplay"));
    w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return log; };

    Trigger(w, "mnuLoadFile");
    w->triggerUpdateDisplays();
    EXPECT_EQ(replay->text(), QStringLiteral("Replay [||] (0/") + QString::number(blocks) + QStringLiteral(" - 0%)"));

    w->Replay->SetSpeed(10);
    Trigger(w, "mnuPlay");
    w->triggerUpdateDisplays();
    EXPECT_TRUE(replay->text().startsWith(QStringLiteral("Replay [>] ("))) << replay->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return w->Replay->Position() > 20 * 128; }));
    Trigger(w, "mnuPlay");
    w->triggerUpdateDisplays();
    const qint64 at = w->Replay->Position() / 128;
    EXPECT_EQ(replay->text(), QStringLiteral("Replay [||] (") + QString::number(at) + QLatin1Char('/')
                                  + QString::number(blocks) + QStringLiteral(" - ")
                                  + QString::number(qint64(std::nearbyint(100.0 * double(at) / double(blocks))))
                                  + QStringLiteral("%)"));

    Trigger(w, "mnuCloseFile");
    w->triggerUpdateDisplays();
    EXPECT_EQ(replay->text(), QStringLiteral("&Replay"));
}

} // namespace
