#include "FeedTestSupport.h"

#include "feed/InputThread.h"

#include <QFile>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace {

// A timing server on loopback that the test drives line by line.
class TestServer {
public:
    TestServer()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                clients.push_back(s);
                ++connections;
                if (OnAccept)
                    OnAccept(s);
            }
        });
    }
    QTcpSocket* Last() { return clients.empty() ? nullptr : clients.back(); }
    void Send(const QByteArray& bytes)
    {
        Last()->write(bytes);
        Last()->flush();
    }
    QString Port() const { return QString::number(server.serverPort()); }

    QTcpServer server;
    std::vector<QTcpSocket*> clients;
    int connections = 0;
    // Runs for each connection as it is accepted (connections already counts it).
    std::function<void(QTcpSocket*)> OnAccept;
};

class InputThreadTest : public InputFeedTest {
protected:
    void TearDown() override
    {
        if (thread)
            thread->Stop();
        thread.reset();
        InputFeedTest::TearDown();
    }

    void StartThread(const QString& port, int idleTimeout = 100)
    {
        thread = std::make_unique<TInputThread>();
        thread->SetPrimary(QStringLiteral("127.0.0.1"), port);
        thread->PassIntervalMs = 50;
        thread->IdleTimeout = idleTimeout;
        thread->Resume();
    }

    QByteArray Waiting()
    {
        QMutexLocker lock(&InputLock);
        return InputBuffer.toByteArray();
    }

    QByteArray LogText()
    {
        QFile f(SessionLogName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Positions of the marker texts in the log, in the order asked; -1 when one
    // is missing or out of order.
    bool InOrder(const QByteArray& log, std::initializer_list<const char*> texts, qsizetype from = 0)
    {
        for (const char* t : texts) {
            from = log.indexOf(t, from);
            if (from < 0)
                return false;
            ++from;
        }
        return true;
    }

    std::unique_ptr<TInputThread> thread;
};

TEST_F(InputThreadTest, ReceivesLogsAndRelaysEveryLine)
{
    TestServer server;
    StartThread(server.Port());
    QByteArray relayed;
    QObject receiver;
    QObject::connect(thread.get(), &TInputThread::LinesReceived, &receiver,
                     [&relayed](const QByteArray& lines) { relayed += lines; });
    ASSERT_TRUE(WaitFor([&] { return server.Last() && thread->Connected(); }));

    const QByteArray lines = Rec({"$H", "N", "1", "R1.L", "A"}) + Rec({"$C", "U", "2", "R1.L", "1", "7"})
        + QByteArray("$L\xA6" "partial");
    server.Send(lines);
    const QByteArray complete = lines.left(lines.lastIndexOf("\r\n") + 2);
    ASSERT_TRUE(WaitFor([&] { return Waiting() == complete; }));
    server.Send("\xA6rest\r\n");
    const QByteArray all = lines + "\xA6rest\r\n";
    ASSERT_TRUE(WaitFor([&] { return Waiting() == all && relayed == all; }));

    const QByteArray log = LogText();
    EXPECT_TRUE(log.startsWith("*** New Session - "));
    EXPECT_TRUE(InOrder(log, {"Start Log (127.0.0.1:", "Connected (127.0.0.1:"}));
    EXPECT_TRUE(log.endsWith(all)); // every line byte for byte, in order
    EXPECT_TRUE(log.contains("$V\xA6N\xA6" "1\xA6"));
}

TEST_F(InputThreadTest, ReconnectsAfterSilence)
{
    TestServer server;
    const QByteArray line = Rec({"$H", "N", "1", "R1.L", "A"});
    // The server never closes, so a second connection means the thread gave up on a silent one.
    // Every later connection sends the line as it is accepted: the thread closes each one
    // after four quiet passes, so a line sent by a test that ran late could go to a
    // connection already given up.
    server.OnAccept = [&](QTcpSocket* s) {
        if (server.connections >= 2) {
            s->write(line);
            s->flush();
        }
    };
    StartThread(server.Port(), 4); // closed after more than 4 quiet passes
    ASSERT_TRUE(WaitFor([&] { return server.connections >= 2; }));
    ASSERT_TRUE(WaitFor([&] { return !Waiting().isEmpty(); }));
    EXPECT_TRUE(Waiting().startsWith(line));
    const QByteArray log = LogText();
    const qsizetype first = log.indexOf("Connected (");
    EXPECT_TRUE(InOrder(log, {"Closed (", "Start Log (", "Connected ("}, first + 1));
}

TEST_F(InputThreadTest, ReconnectsWhenTheServerCloses)
{
    TestServer server;
    StartThread(server.Port());
    ASSERT_TRUE(WaitFor([&] { return server.connections == 1 && thread->Connected(); }));
    server.Last()->close();
    ASSERT_TRUE(WaitFor([&] { return server.connections == 2; }));
    ASSERT_TRUE(WaitFor([&] { return thread->Connected(); }));
    server.Send(Rec({"$H", "N", "2", "R1.L", "A"}));
    ASSERT_TRUE(WaitFor([&] { return Waiting() == Rec({"$H", "N", "2", "R1.L", "A"}); }));
}

TEST_F(InputThreadTest, DisconnectEmptiesTheWaitingInput)
{
    TestServer server;
    StartThread(server.Port());
    ASSERT_TRUE(WaitFor([&] { return server.Last() && thread->Connected(); }));
    server.Send(Rec({"$H", "N", "1", "R1.L", "A"}));
    ASSERT_TRUE(WaitFor([&] { return !Waiting().isEmpty(); }));
    DisconnectFromTimingScoring(*thread);
    EXPECT_FALSE(thread->isRunning());
    EXPECT_FALSE(thread->Connected());
    EXPECT_TRUE(Waiting().isEmpty());
    ASSERT_TRUE(WaitFor([&] { return server.Last()->state() != QAbstractSocket::ConnectedState; }));
}

// A log folder that cannot be written: the session's log goes to the
// program's own "Logfiles" folder, where the replay and the user look.
TEST_F(InputThreadTest, AnUnwritableLogFolderGivesWayToTheProgramsOwn)
{
    // A folder below a plain file can never be made, even by root.
    QFile blocker(ProgramFolder + QStringLiteral("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogFolder = ProgramFolder + QStringLiteral("blocker/logs/");
    LiveSessionInfo.EventName = QStringLiteral("Cup");
    LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
    ASSERT_TRUE(TInputThread::NewSession(nullptr));
    EXPECT_EQ(LogFolder, ProgramFolder + QStringLiteral("Logfiles/"));
    EXPECT_EQ(QFileInfo(SessionLogName).absolutePath() + QLatin1Char('/'), LogFolder);
    EXPECT_TRUE(LogText().contains("*** New Session (2nd attempt) - Cup"));
    SessionLog.Close();
}

TEST_F(InputThreadTest, LogNamesCommentsAndServerAddresses)
{
    // No event: the log between sessions, title and date.
    TInputThread::NewSession(nullptr);
    EXPECT_TRUE(SessionLogName.endsWith(IntersessionLogFileName()));
    EXPECT_TRUE(IntersessionLogFileName().startsWith(QStringLiteral("Lapvane_")));
    InsertComment(QString());
    EXPECT_TRUE(LogText().contains("*** Comment -  @"));

    LiveSessionInfo.EventName = QStringLiteral("Cup");
    LiveSessionInfo.TrackName = QStringLiteral("Ring");
    LiveSessionInfo.RunName = QStringLiteral("Race");
    LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
    TInputThread::NewSession(nullptr);
    EXPECT_TRUE(QFileInfo(SessionLogName).fileName().startsWith(QStringLiteral("Cup(Ring)-Race_(R1.L)_")));
    const QString first = SessionLogName;
    // The same session again appends to the same file.
    TInputThread::NewSession(nullptr);
    EXPECT_EQ(SessionLogName, first);
    EXPECT_EQ(LogText().count("*** New Session - Cup"), 1);
    // A feed name too long for a file name is cut to fit.
    LiveSessionInfo.EventName = QString(400, QLatin1Char('E'));
    EXPECT_LE(SessionLogFileName().size(), 200);
    EXPECT_TRUE(SessionLogFileName().endsWith(QStringLiteral(".log")));
    LiveSessionInfo.EventName = QStringLiteral("Cup");
    // "new" leaves the log as it is.
    LiveSessionInfo.SessionCode = QStringLiteral("new");
    TInputThread::NewSession(nullptr);
    EXPECT_EQ(SessionLogName, first);

    TInputThread t;
    t.SetPrimary(QStringLiteral("127.0.0.2"), QStringLiteral("50005"));
    t.SetSocketAddress(QStringLiteral("127.0.0.3"), QStringLiteral("50006"));
    lv::IniFile ini;
    t.SaveServerAddresses(ini);
    EXPECT_EQ(ini.readString(QStringLiteral("Primary"), QStringLiteral("Addr")), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(ini.readString(QStringLiteral("Primary"), QStringLiteral("Port")), QStringLiteral("50006"));
    EXPECT_EQ(ini.readString(QStringLiteral("Secondary"), QStringLiteral("Addr")), QStringLiteral("127.0.0.2"));
}

// One check for a typed server: what is stored (and connected to) or why it
// is refused. Zero-padded numbers are decimal, as the check reads them, never
// the octal a resolver would make of them ("010.0.0.1" is not 8.0.0.1).
TEST(ServerText, AddressesArePlainOrRefused)
{
    const QString notAddress = QStringLiteral("\" is not an IP address or host name.");
    const struct {
        const char* text;
        const char* stored; // empty: refused
    } cases[] = {
        {" 127.0.0.1 ", "127.0.0.1"},
        {"010.0.0.1", "10.0.0.1"},
        {"192.168.001.010", "192.168.1.10"},
        {"0127.0.0.1", "127.0.0.1"},
        {"[::1]", "::1"},
        {"::1", "::1"},
        {"fe80::1", "fe80::1"},
        {"timing-1.example", "timing-1.example"},
        {"Localhost", "Localhost"},
        {"[127.0.0.1]", ""},
        {"[::1", ""},
        {"::g", ""},
        {"127.0.0", ""},
        {"256.0.0.1", ""},
        {"1..2.3", ""},
        {"timing server!", ""},
        {"-timing", ""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const TServerText checked = CheckServerAddress(text);
        EXPECT_EQ(checked.Stored, QString::fromLatin1(c.stored)) << c.text;
        EXPECT_EQ(checked.Problem, *c.stored ? QString() : QLatin1Char('"') + text.trimmed() + notAddress) << c.text;
        // An address kept in a settings file is connected with in the same form.
        EXPECT_EQ(PlainServerAddress(text), *c.stored ? QString::fromLatin1(c.stored) : text) << c.text;
    }
    EXPECT_EQ(CheckServerAddress(QStringLiteral("  ")).Problem, QStringLiteral("No server address was given."));
}

TEST(ServerText, PortsAndTheRefusalMessage)
{
    EXPECT_EQ(CheckServerPort(QStringLiteral(" 050005 ")).Stored, QStringLiteral("50005"));
    for (const char* bad : {"0", "65536", "70000", "99999999999", "abc", "-1", "5 0"})
        EXPECT_EQ(CheckServerPort(QString::fromLatin1(bad)).Problem,
                  QLatin1Char('"') + QString::fromLatin1(bad) + QStringLiteral("\" is not a port number (1 to 65535)."))
            << bad;
    EXPECT_EQ(CheckServerPort(QString()).Problem, QStringLiteral("No port number was given."));

    EXPECT_EQ(ServerRefusal(QStringLiteral("P."), QStringLiteral("127.0.0.1"), QStringLiteral("50005")),
              QStringLiteral("P. The Timing and Scoring Server stays 127.0.0.1:50005."));
    EXPECT_EQ(ServerRefusal(QStringLiteral("P."), QStringLiteral("::1"), QStringLiteral("50005")),
              QStringLiteral("P. The Timing and Scoring Server stays [::1]:50005."));
    EXPECT_EQ(ServerRefusal(QStringLiteral("P."), QStringLiteral("timing"), QString()),
              QStringLiteral("P. The Timing and Scoring Server stays timing."));
    EXPECT_EQ(ServerRefusal(QStringLiteral("P."), QString(), QStringLiteral("50005")),
              QStringLiteral("P. No Timing and Scoring Server is set."));
}

} // namespace
