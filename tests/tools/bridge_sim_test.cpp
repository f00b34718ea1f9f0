// The fake bridge: the session's objects in the bridge's units, a bridge log
// read back, and the answers to the module's commands.
#include "bridgesim/BridgeSim.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

using namespace lv::bridgesim;

namespace {

// Creates the application object on the first call and returns the same one afterwards. The tests
// that run a server in this process call it before building the server, because Qt's socket
// notifications need the event dispatcher that comes with it.
QCoreApplication* App()
{
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so
        // all three must be static and not locals that end with this call.
        static int argc = 1;
        static char name[] = "tests_tools";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    return QCoreApplication::instance();
}

// A short session that the tests can count by hand: 2 cars times 6 laps make the 12 laps expected
// below, both as objects and in the text "Sending 12 Laps". Change cars or laps here and those
// expectations must change too.
lv::feedsim::GeneratorOptions Small()
{
    lv::feedsim::GeneratorOptions o;
    o.cars = 2;
    o.laps = 6;
    o.sections = 2;
    o.stintLaps = 2;
    return o;
}

} // namespace

TEST(BridgeSim, SessionObjectsInTheBridgeUnits)
{
    const BridgeObjects o = objectsFromSession(Small());
    for (const char* kind : {"EVENT", "RUN", "TRACK", "LOOP", "SECTION", "TEAM", "ENTRANT", "DRIVER", "COMPETITOR", "RESULTS",
                             "FLAG", "LAP", "SECTIONTIME", "PITSTOP"})
        EXPECT_TRUE(o.byKind.contains(kind)) << kind;
    const QList<QByteArray> laps = o.byKind.value("LAP");
    ASSERT_EQ(laps.size(), 12);
    EXPECT_TRUE(laps.front().startsWith("+Kestra.Data.Lap:{\"Id\":1,"));
    // A lap of about 90 s in microseconds; the run starts at 2024-06-15 14:00:00 UTC in 100 ns since 1970.
    const QByteArray lap = laps.front();
    // The search text is 10 characters long, so at lands on the first digit. The value is then cut
    // at the next comma, which means LapTime must not be the last member of its object.
    const qsizetype at = lap.indexOf("\"LapTime\":") + 10;
    const qint64 lapTime = lap.mid(at, lap.indexOf(',', at) - at).toLongLong();
    EXPECT_GT(lapTime, 80000000);
    EXPECT_LT(lapTime, 150000000);
    EXPECT_TRUE(o.byKind.value("RUN").front().contains("\"StartTime\":17184600000000000"));
    EXPECT_TRUE(o.byKind.value("TRACK").front().contains("\"TrackLength\":2.5"));
    // The finished race's run shows the chequered flag.
    EXPECT_TRUE(o.byKind.value("RUN").front().contains("\"CurrentFlagState\":4,\"CurrentTrackState\":4"));

    // A section time's entry and exit are instants in microseconds, the time between them its time.
    auto member = [](const QByteArray& line, const char* name) {
        // The opening quote is part of the key, so asking for "Time" does not match inside
        // "ExitTime". A missing member gives -1, and a value that does not start with a digit or
        // minus sign gives 0.
        const QByteArray key = QByteArray("\"") + name + "\":";
        const qsizetype at = line.indexOf(key);
        if (at < 0)
            return qint64(-1);
        const qsizetype from = at + key.size();
        qsizetype to = from;
        // The scan stops at any other character, so a member followed by a closing brace reads as
        // well as one followed by a comma. The cast is there because isdigit is undefined for
        // negative char values.
        while (to < line.size() && (std::isdigit(static_cast<unsigned char>(line[to])) || line[to] == '-'))
            ++to;
        return line.mid(from, to - from).toLongLong();
    };
    const QList<QByteArray> sections = o.byKind.value("SECTIONTIME");
    ASSERT_FALSE(sections.isEmpty());
    for (const QByteArray& line : sections) {
        const qint64 exit = member(line, "ExitTime");
        // The seconds are widened to qint64 before multiplying, since the product in microseconds
        // does not fit an int. The accepted range runs from the race start to six hours after it.
        ASSERT_GT(exit, qint64(1718460000) * 1000000) << line.constData();
        EXPECT_LT(exit, qint64(1718460000 + 6 * 3600) * 1000000) << line.constData();
        EXPECT_EQ(exit - member(line, "EntryTime"), member(line, "Time")) << line.constData();
    }

    // The conditions and what a subscription streams, in time order.
    for (const char* kind : {"HEARTBEAT", "WEATHER", "TRACKTEMPERATURE"})
        EXPECT_TRUE(o.byKind.contains(kind)) << kind;
    EXPECT_FALSE(o.byKind.contains("BASETELEMETRY")); // without the generator's telemetry
    // The run's state before the start, then, as each flag comes out, the flag
    // before it ended, the run as it stands and the new flag open.
    const qsizetype flags = o.byKind.value("FLAG").size();
    // The single 1 is the run sent before the start. Each flag then adds three objects, except the
    // first, which has no earlier flag to end. Two flags give 1 + 2 + 3 = 6, which is 1 + 3 * 2 -
    // 1.
    EXPECT_EQ(o.live.size(), o.byKind.value("LINECROSSING").size() + sections.size() + o.byKind.value("HEARTBEAT").size()
                                 + o.byKind.value("WEATHER").size() + o.byKind.value("TRACKTEMPERATURE").size() + 1
                                 + 3 * flags - 1);
    ASSERT_TRUE(o.live.front().startsWith("*Kestra.Data.Run:"));
    EXPECT_TRUE(o.live.front().contains("\"CurrentTrackState\":6,\"FlagTotalTime\":{\"Green\":0,\"Yellow\":0,\"Red\":0}"))
        << o.live.front().constData();
    // Instants are compared in units of 100 ns, so ExitTime, in microseconds, is multiplied by 10.
    // For a flag the later of start and end counts: the start while no later end is set, the end
    // once it has one. Run objects are skipped and leave this value as it was.
    qint64 previous = 0;
    for (const QByteArray& line : o.live) {
        if (line.contains("Kestra.Data.Run:"))
            continue;
        // A flag is sent as it comes out and again as it ends.
        const qint64 at = line.contains("Kestra.Data.Flag:")
            ? std::max(member(line, "FlagStartTime"), member(line, "FlagEndTime"))
            : line.contains("SectionTime") ? member(line, "ExitTime") * 10
            : line.contains("LineCrossing")            ? member(line, "LineCrossingTimeTicks")
            : line.contains("HeartBeat")               ? member(line, "TimeOfDay")
            : line.contains("Weather")                 ? member(line, "MessageTime")
                                                       : member(line, "LastTemperatureTime");
        // Equal instants are allowed. An object without its time member gives a negative value and
        // fails here too.
        EXPECT_GE(at, previous) << line.constData();
        previous = at;
    }
    lv::feedsim::GeneratorOptions withTelemetry = Small();
    withTelemetry.telemetry = true;
    const QList<QByteArray> samples = objectsFromSession(withTelemetry).byKind.value("BASETELEMETRY");
    ASSERT_FALSE(samples.isEmpty());
    for (const char* name : {"\"SeriesId\":31", "\"Number\":", "\"TimeOfDay\":", "\"HybridData\":{\"PctRemain\":",
                             "\"DepolyActive\":", "\"AccelLongitudal\":", "\"GPSLatitude\":"})
        EXPECT_TRUE(samples.front().contains(name)) << name;
}

TEST(BridgeSim, LogReadBackSkipsBannersAndCutsTheVerbosePrefix)
{
    // The two prefixed lines have a one-digit and a two-digit hour, so the prefix cannot be cut at
    // a fixed width. The last line has no prefix at all and must survive whole.
    const QByteArray log = "--- Kestra Bridge Client - 2026-12-15 9:05:07 ---\r\nConnecting\r\nConnected\r\n"
                           "2026-12-15 9:05:07.042  - *Kestra.Data.Lap:{\"Id\":1}\r\n"
                           "2026-12-15 10:05:07.042  - +Kestra.Data.Lap:{\"Id\":2}\r\n"
                           "#Comment Sending 2 Laps.\r\n*Kestra.Data.Team:{\"Id\":3}\r\n";
    const BridgeObjects o = objectsFromLog(log);
    EXPECT_EQ(o.kinds, (QList<QByteArray> {"LAP", "TEAM"}));
    // Each object keeps its leading * or + and its CR LF; only the time prefix goes.
    EXPECT_EQ(o.byKind.value("LAP"), (QList<QByteArray> {"*Kestra.Data.Lap:{\"Id\":1}\r\n", "+Kestra.Data.Lap:{\"Id\":2}\r\n"}));
    // Writing the objects out as a log and reading that back must give the same lines for each
    // kind.
    EXPECT_EQ(objectsFromLog(logOf(o)).byKind, o.byKind);
}

TEST(BridgeSim, AnswersCommandsRecordsThemAndQuits)
{
    App();
    BridgeSimServer server(objectsFromSession(Small()));
    ASSERT_TRUE(server.start());
    int quits = 0;
    // The signal is only counted, so $QUIT does not end the test process.
    QObject::connect(&server, &BridgeSimServer::quitRequested, [&] { ++quits; });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(client.waitForConnected(lvtest::kWaitLimitMs));
    // All three commands go out in one write, so the server has to separate them at CR LF itself.
    client.write("$DATASETS\r\n$REFRESH LAP\r\n$QUIT\r\n");
    QByteArray got;
    // The server object belongs to this thread, so the client blocks for only 5 ms at a time. The
    // closing comment of the LAP answer marks the end of what is awaited.
    lvtest::WaitFor([&] {
        client.waitForReadyRead(5);
        got += client.readAll();
        return got.contains("#Comment Laps sent\r\n");
    });
    EXPECT_TRUE(got.startsWith("*DATASETS=Kestra.Bridge.Data.Sets.List:{\"1\":\"LIVE\",\"2\":\"ARCHIVE\"}\r\n#Comment Sending 12 Laps.\r\n"));
    EXPECT_EQ(got.count("+Kestra.Data.Lap:"), 12);
    EXPECT_EQ(server.commands(), (QStringList {"$DATASETS", "$REFRESH LAP", "$QUIT"}));
    EXPECT_EQ(quits, 1);
}

TEST(BridgeSim, ASubscriberGetsTheLiveObjectsAfterItsCommands)
{
    App();
    // Kept in a local so that the expectations compare against the same objects the server was
    // given.
    const BridgeObjects objects = objectsFromSession(Small());
    BridgeSimServer server(objects);
    server.setLiveStream(true, 5, 100);
    // Port 0 lets the system pick a free port, which the client then reads from the server.
    ASSERT_TRUE(server.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    QTcpSocket client;
    client.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), server.port());
    ASSERT_TRUE(client.waitForConnected(lvtest::kWaitLimitMs));
    // The subscription is asked for before the refresh, yet the RUN answer is expected ahead of
    // the stream.
    client.write("$KESTRASERVER AUTOSUBSCRIBE True\r\n$REFRESH RUN\r\n");
    QByteArray got;
    // The whole stream is in once the last live object has arrived.
    lvtest::WaitFor([&] {
        client.waitForReadyRead(5);
        got += client.readAll();
        // Both conditions are needed: the server's count can be complete while the last bytes are
        // still on their way to the client.
        return server.liveSent() == objects.live.size() && got.endsWith(objects.live.back());
    });
    ASSERT_EQ(server.liveSent(), objects.live.size());
    // The answer to the command first, then the stream as it was made.
    EXPECT_TRUE(got.startsWith(objects.byKind.value("RUN").front()));
    EXPECT_TRUE(got.endsWith(objects.live.back()));
    EXPECT_EQ(got.count("Kestra.Data.LineCrossing:"), objects.byKind.value("LINECROSSING").size());
}

TEST(BridgeSim, TheProgramListensOnTheAddressGiven)
{
    QProcess p;
    p.start(QStringLiteral(LAPVANE_BINARY_DIR "/tools/bridgesim/lapvane-bridgesim"),
            {QStringLiteral("--address"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"), QStringLiteral("0"),
             QStringLiteral("--cars"), QStringLiteral("2"), QStringLiteral("--laps"), QStringLiteral("2")});
    ASSERT_TRUE(p.waitForStarted(lvtest::kWaitLimitMs));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Waits for the whole line, because a partial read could cut the port number short. The loop
    // also ends at the time limit or when the program exits.
    while (!out.contains('\n') && t.elapsed() < lvtest::kWaitLimitMs && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.startsWith("listening on 127.0.0.2:")) << out.constData();
    const quint16 port = quint16(out.mid(23).trimmed().toUInt());
    QTcpSocket client;
    client.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
    ASSERT_TRUE(client.waitForConnected(lvtest::kWaitLimitMs));
    client.write("$QUIT\r\n");
    // No event loop runs in this test, and waiting on the process does not serve the socket, so
    // the command has to be pushed out here.
    client.flush();
    // Unlike the server object above, which only signals, the program itself must end on $QUIT,
    // with exit code 0.
    EXPECT_TRUE(p.waitForFinished(lvtest::kWaitLimitMs));
    EXPECT_EQ(p.exitCode(), 0);
}
