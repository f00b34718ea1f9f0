#include "FeedTestSupport.h"

#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"

#include <QFile>
#include <QMutexLocker>

#include <memory>

namespace {

using namespace lv::feedsim;

class Ingest : public InputFeedTest {
protected:
    void SetUp() override
    {
        InputFeedTest::SetUp();
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("ingest.abs"), true));
    }
    void TearDown() override
    {
        CloseSessionDatabases();
        InputFeedTest::TearDown();
    }
};

// A generated race, served on loopback, received by the input thread, logged,
// and decoded: the log holds the stream byte for byte and the model and the
// SessionLog table hold every lap of the generator's ground truth.
TEST_F(Ingest, GeneratedRaceEndToEnd)
{
    GeneratorOptions options;
    options.cars = 8;
    options.sections = 4;
    options.durationHours = 0.3;
    options.seed = 7;
    RaceGenerator reference(options);
    const std::string stream = reference.generateAll();
    const GroundTruth& truth = reference.truth();

    FeedServer server;
    server.setGenerator(options, 0); // as fast as the client reads
    ASSERT_TRUE(server.start());

    // What the entry and run records would tell: classes and the session.
    LiveSessionInfo.SessionCode = QString::fromStdString(reference.sessionCode());
    LiveSessionInfo.RunType = QStringLiteral("R");
    for (const CarTruth& car : truth.cars) {
        const int32_t idx = FindOrAddCompetitor(QString::fromStdString(car.number), -1, true, -1, -1, false);
        LiveCompetitors[idx].ClassName = QString::fromStdString(car.className);
    }

    TInputThread thread;
    thread.SetPrimary(QStringLiteral("127.0.0.1"), QString::number(server.port()));
    thread.PassIntervalMs = 50;
    // A slow run (sanitizers, a loaded machine) must not count as a silent server.
    thread.IdleTimeout = 100;
    TFeedProcessor processor(gear);
    processor.SetInputThread(&thread);
    thread.Resume();

    // Decode while it arrives, as the 125 ms timer would.
    QByteArray received;
    QObject receiver;
    QObject::connect(&thread, &TInputThread::LinesReceived, &receiver,
                     [&received](const QByteArray& lines) { received += lines; });
    const bool all = WaitFor(
        [&] {
            processor.ProcessInputTimer();
            return received.size() >= qsizetype(stream.size());
        },
        60000);
    thread.Stop();
    ASSERT_TRUE(all);
    for (int i = 0; i < 1000 && InputBuffer.size() >= 5; ++i)
        processor.ProcessInput();

    // The log: the whole stream, byte for byte, after the connection markers.
    QFile log(SessionLogName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    const QByteArray expected = QByteArray::fromStdString(stream);
    const qsizetype at = text.indexOf(expected);
    ASSERT_GE(at, 0);
    EXPECT_LT(text.indexOf("Connected (127.0.0.1:"), at);
    EXPECT_EQ(received, expected);

    // The laps.
    int64_t lapRows = 0;
    for (const CarTruth& car : truth.cars) {
        SCOPED_TRACE(car.number);
        const int32_t idx = FindOrAddCompetitor(QString::fromStdString(car.number), -1, false, -1, -1, false);
        ASSERT_GE(idx, 0);
        const TCompetitorInfo& c = LiveCompetitors[idx];
        ASSERT_EQ(c.Laps, int32_t(car.laps.size()));
        ASSERT_GE(c.LapTimes.length(), c.Laps + 1);
        for (const LapTruth& lap : car.laps) {
            EXPECT_EQ(c.LapTimes[lap.lap].LapTime, lap.lapTime) << "lap " << lap.lap;
            EXPECT_EQ(c.LapTimes[lap.lap].ElapsedTime, lap.elapsed) << "lap " << lap.lap;
        }
        EXPECT_EQ(c.BestLapTime, car.bestLapTime);
        EXPECT_EQ(c.PitStops, int64_t(car.pitStops.size()));
        lv::Statement st = dbSession->prepare(
            QStringLiteral("SELECT \"Laps\", \"LapTime\", \"Rank\" FROM \"SessionLog\" WHERE \"Number\" = ?1 ORDER BY \"Laps\""));
        st.bindText(1, c.CarNumber);
        size_t i = 0;
        while (st.step() == lv::Statement::Row) {
            ASSERT_LT(i, car.laps.size());
            EXPECT_EQ(st.intValue(0), car.laps[i].lap);
            EXPECT_EQ(st.int64Value(1), car.laps[i].lapTime);
            EXPECT_EQ(st.intValue(2), car.laps[i].position);
            ++i;
            ++lapRows;
        }
        EXPECT_EQ(i, car.laps.size());
    }
    EXPECT_EQ(lapRows, truth.count('C'));
}

} // namespace
