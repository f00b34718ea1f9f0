/*
 * Runs feed servers inside the test process and compares the bytes that loopback clients collect
 * with the bytes the source should yield. Each test gives a server a generator or a log file
 * together with a speed factor, starts it, connects clients and waits in WaitFor until the awaited
 * bytes or state have arrived. The expected bytes come from a second generator with the same
 * options, from reading the log back, or from rebuilding its lines. Factor 0.0 streams without
 * pacing, while positive factors let a test measure the pace or join midway.
 */
#include "FeedLines.h"

#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace lv::feedsim;

namespace {

using lvtest::WaitFor;

// QCoreApplication keeps referring to argc and argv for as long as it lives, so they are static.
// The object is created once and not deleted, which lets later tests find it through instance().
void ensureApp()
{
    static int argc = 1;
    static char name[] = "tests_tools";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A feed client on loopback that keeps everything it receives.
struct Client
{
    // The handler is connected before the socket starts connecting, so no early bytes are missed.
    // It captures this, so a Client must stay at one address. The connection is not up when the
    // constructor returns; call connected() first.
    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { data += socket.readAll(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    bool connected() { return WaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    // Counts over everything received so far, so a marker split between two reads is still found
    // once its second half arrives.
    int heartbeats() const
    {
        return static_cast<int>(data.count(QByteArray("$H\xA6")));
    }

    QTcpSocket socket;
    QByteArray data;
};

// The fixed seed is what lets a reference generator predict the server's bytes. 0.03 hours
// schedule 108 seconds of session.
GeneratorOptions shortRace()
{
    GeneratorOptions o;
    o.cars = 6;
    o.sections = 4;
    o.durationHours = 0.03;
    o.seed = 3;
    return o;
}

QByteArray bytesOf(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

class FeedServerTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureApp(); }
};

TEST_F(FeedServerTest, ClientsReceiveTheGeneratedBytesAndALateClientStartsWithTheHeader)
{
    RaceGenerator reference(shortRace());
    const QByteArray expected = bytesOf(reference.generateAll());
    const QByteArray header = bytesOf(reference.header());

    FeedServer server;
    server.setGenerator(shortRace(), 0.0);
    ASSERT_TRUE(server.start());
    ASSERT_NE(server.port(), 0);
    // The stream must wait for a client, otherwise the first one could miss the opening bytes.
    EXPECT_FALSE(server.streamStarted());

    Client first(server.port());
    ASSERT_TRUE(first.connected());
    // The server can finish before the last bytes reach the client, so both are awaited. Using >=
    // lets surplus bytes end the wait and then fail the comparison below.
    ASSERT_TRUE(WaitFor([&] { return server.streamFinished() && first.data.size() >= expected.size(); }));
    EXPECT_EQ(first.data, expected);
    EXPECT_EQ(server.bytesStreamed(), expected.size());

    // Paced at 500 times real time, a second client joins while the session runs.
    FeedServer paced;
    paced.setGenerator(shortRace(), 500.0);
    ASSERT_TRUE(paced.start());
    Client a(paced.port());
    ASSERT_TRUE(a.connected());
    // Five heartbeats put the session well past its header, so the next client really is late.
    ASSERT_TRUE(WaitFor([&] { return a.heartbeats() >= 5; }));
    Client b(paced.port());
    ASSERT_TRUE(b.connected());
    ASSERT_TRUE(WaitFor([&] { return paced.streamFinished() && a.data.size() >= expected.size(); }));
    // How much the late client will get is not known beforehand, so its end is recognised by the
    // last 200 bytes of the session.
    ASSERT_TRUE(WaitFor([&] { return b.data.endsWith(expected.right(200)); }));
    EXPECT_EQ(a.data, expected);
    ASSERT_TRUE(b.data.startsWith(header));
    // Behind the header there must be an unbroken tail of the stream, and a shorter one than the
    // first client got.
    const QByteArray rest = b.data.mid(header.size());
    EXPECT_TRUE(expected.endsWith(rest));
    EXPECT_LT(rest.size(), expected.size() - header.size());
    EXPECT_GE(b.heartbeats(), 10);
}

TEST_F(FeedServerTest, PacedGeneratorFollowsTheClockAndStopRestartResumes)
{
    FeedServer server;
    server.setGenerator(shortRace(), 20.0);
    ASSERT_TRUE(server.start());
    const quint16 port = server.port();

    auto client = std::make_unique<Client>(port);
    ASSERT_TRUE(client->connected());
    // The clock starts after the connection is up, when some session time may already have passed,
    // so the bound below is 150 ms and not the full 200.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitFor([&] { return client->heartbeats() >= 5; }));
    // Five heartbeats are four seconds of session: 200 ms at twenty times real time.
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_FALSE(server.streamFinished());

    server.stop();
    EXPECT_FALSE(server.isListening());
    ASSERT_TRUE(WaitFor([&] { return client->socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.clientCount(), 0);
    const std::vector<feedtest::Record> before = feedtest::parseAll(
        std::string_view(client->data.constData(), static_cast<size_t>(client->data.size())));
    // Ends up as the elapsed ticks of the last heartbeat received; -1 means there was none.
    int64_t lastBeat = -1;
    for (const feedtest::Record &r : before) {
        if (r.letter() == 'H')
            lastBeat = feedtest::hex(r, 7);
    }
    ASSERT_GE(lastBeat, 0);

    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.port(), port);
    Client again(port);
    ASSERT_TRUE(again.connected());
    ASSERT_TRUE(WaitFor([&] { return again.heartbeats() >= 2; }));
    // The header is cut off before parsing, so the first heartbeat found belongs to the resumed
    // stream.
    const QByteArray header = bytesOf(server.generator()->header());
    ASSERT_TRUE(again.data.startsWith(header));
    // The session goes on where it stopped: the next heartbeat is the next second.
    const std::vector<feedtest::Record> after = feedtest::parseAll(
        std::string_view(again.data.constData() + header.size(), static_cast<size_t>(again.data.size() - header.size())));
    int64_t firstBeat = -1;
    for (const feedtest::Record &r : after) {
        if (r.letter() == 'H') {
            firstBeat = feedtest::hex(r, 7);
            break;
        }
    }
    EXPECT_EQ(firstBeat, lastBeat + server.generator()->ticksPerSecond());
}

TEST_F(FeedServerTest, LogFileIsServedLineForLinePacedByItsHeartbeats)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // A generated session log: served byte for byte at full speed.
    const QString logPath = dir.filePath(QStringLiteral("race.log"));
    GeneratorOptions o = shortRace();
    o.durationHours = 0.01;
    RaceGenerator gen(o);
    ASSERT_TRUE(writeSessionLog(gen, logPath));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logBytes = log.readAll();

    FeedServer server;
    ASSERT_TRUE(server.setLogFile(logPath, 0.0));
    ASSERT_TRUE(server.start());
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(WaitFor([&] { return server.streamFinished() && client.data.size() >= logBytes.size(); }));
    EXPECT_EQ(client.data, logBytes);

    // A hand-made file with bare LF ends and one overlong line: every line goes out
    // with CR LF; each heartbeat stands for one second.
    const QString handPath = dir.filePath(QStringLiteral("hand.log"));
    QFile hand(handPath);
    ASSERT_TRUE(hand.open(QIODevice::WriteOnly));
    // The literals are split because a hex escape takes in all hex digits that follow: "\xA6"
    // directly before 1 or E would become another character.
    QByteArray content = "*** comment\n$R\xA6N\xA6" "1\xA6R1.L\xA6" "E\xA6" "E\xA6Race\xA6R\xA6" "0\n";
    // Heartbeats end in CR LF and crossings in bare LF, so both line ends occur. The elapsed field
    // grows by 10000 ticks a beat: i = 5 gives 50000, written C350.
    for (int i = 0; i < 6; ++i) {
        content += "$H\xA6N\xA6" + QByteArray::number(i + 1, 16).toUpper() + "\xA6R1.L\xA6G\xA6" "0\xA6"
            + QByteArray::number(i * 10000, 16).toUpper() + "\xA6" "0\xA6" "0\r\n";
        content += "$L\xA6N\xA6" "1\xA6R1.L\xA6" "7\xA6" "1\xA6SF\xA6" "A\xA6" + QByteArray::number(i * 10000 + 5, 16).toUpper() + "\xA6G\xA6T\n";
    }
    // The long line has 2 << 20 bytes, twice the limit checked below. The record behind it shows
    // that serving goes on after the cut.
    content += QByteArray(2 << 20, 'x') + "\n$F\xA6N\xA6" "9\xA6R1.L\xA6K\n";
    ASSERT_EQ(hand.write(content), content.size());
    hand.close();

    FeedServer paced;
    ASSERT_TRUE(paced.setLogFile(handPath, 50.0));
    ASSERT_TRUE(paced.start());
    Client reader(paced.port());
    ASSERT_TRUE(reader.connected());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitFor([&] { return paced.streamFinished() && reader.data.endsWith("K\r\n"); }));
    // Six heartbeats, the last due five seconds in: 100 ms at fifty times real time.
    EXPECT_GE(clock.elapsed(), 90);

    // Splitting at LF leaves the CR on each line and an empty piece after the last LF, hence one
    // element more than in the original.
    const QList<QByteArray> sent = reader.data.split('\n');
    QList<QByteArray> original = content.split('\n');
    original.removeLast(); // after the final LF
    ASSERT_EQ(sent.size(), original.size() + 1);
    for (qsizetype i = 0; i < original.size(); ++i) {
        ASSERT_TRUE(sent[i].endsWith('\r')) << i;
        QByteArray want = original[i];
        if (want.endsWith('\r'))
            want.chop(1);
        if (want.size() > (1 << 20))
            want.truncate(1 << 20); // overlong lines are cut
        // A plain truth check prints only the sizes on failure, not a line of a megabyte.
        EXPECT_TRUE(sent[i].chopped(1) == want) << "line " << i << ": " << sent[i].size() - 1 << " bytes instead of " << want.size();
    }
}
