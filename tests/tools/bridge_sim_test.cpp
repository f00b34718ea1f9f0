// The fake bridge: the session's objects in the bridge's units, a bridge log
// read back, and the answers to the module's commands.
#include "bridgesim/BridgeSim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

using namespace lv::bridgesim;

namespace {

QCoreApplication* App()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tests_tools";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    return QCoreApplication::instance();
}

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
    const qsizetype at = lap.indexOf("\"LapTime\":") + 10;
    const qint64 lapTime = lap.mid(at, lap.indexOf(',', at) - at).toLongLong();
    EXPECT_GT(lapTime, 80000000);
    EXPECT_LT(lapTime, 150000000);
    EXPECT_TRUE(o.byKind.value("RUN").front().contains("\"StartTime\":17184600000000000"));
    EXPECT_TRUE(o.byKind.value("TRACK").front().contains("\"TrackLength\":2.5"));
}

TEST(BridgeSim, LogReadBackSkipsBannersAndCutsTheVerbosePrefix)
{
    const QByteArray log = "--- Kestra Bridge Client - 2026-12-15 9:05:07 ---\r\nConnecting\r\nConnected\r\n"
                           "2026-12-15 9:05:07.042  - *Kestra.Data.Lap:{\"Id\":1}\r\n"
                           "2026-12-15 10:05:07.042  - +Kestra.Data.Lap:{\"Id\":2}\r\n"
                           "#Comment Sending 2 Laps.\r\n*Kestra.Data.Team:{\"Id\":3}\r\n";
    const BridgeObjects o = objectsFromLog(log);
    EXPECT_EQ(o.kinds, (QList<QByteArray> {"LAP", "TEAM"}));
    EXPECT_EQ(o.byKind.value("LAP"), (QList<QByteArray> {"*Kestra.Data.Lap:{\"Id\":1}\r\n", "+Kestra.Data.Lap:{\"Id\":2}\r\n"}));
    EXPECT_EQ(objectsFromLog(logOf(o)).byKind, o.byKind);
}

TEST(BridgeSim, AnswersCommandsRecordsThemAndQuits)
{
    App();
    BridgeSimServer server(objectsFromSession(Small()));
    ASSERT_TRUE(server.start());
    int quits = 0;
    QObject::connect(&server, &BridgeSimServer::quitRequested, [&] { ++quits; });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("$DATASETS\r\n$REFRESH LAP\r\n$QUIT\r\n");
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!got.contains("#Comment Laps sent\r\n") && t.elapsed() < 5000) {
        QCoreApplication::processEvents();
        client.waitForReadyRead(20);
        got += client.readAll();
    }
    EXPECT_TRUE(got.startsWith("*DATASETS=Kestra.Bridge.Data.Sets.List:{\"1\":\"LIVE\",\"2\":\"ARCHIVE\"}\r\n#Comment Sending 12 Laps.\r\n"));
    EXPECT_EQ(got.count("+Kestra.Data.Lap:"), 12);
    EXPECT_EQ(server.commands(), (QStringList {"$DATASETS", "$REFRESH LAP", "$QUIT"}));
    EXPECT_EQ(quits, 1);
}
