// A generated race cut short after its yellow, served on loopback, received by
// the input thread and decoded by the processing loop from its first record:
// the session clock, the flag periods, every section time and the order on the
// road are those the generator sent.

#include "FeedTestSupport.h"

#include "feed/FeedProcessor.h"
#include "feed/FeedRecords.h"
#include "feed/InputThread.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"

#include <QMutexLocker>

#include <map>

namespace {

using namespace lv::feedsim;

class LiveSession : public InputFeedTest {
protected:
    void SetUp() override
    {
        InputFeedTest::SetUp();
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("live.abs"), true));
    }
    void TearDown() override
    {
        CloseSessionDatabases();
        InputFeedTest::TearDown();
    }
};

TEST_F(LiveSession, GeneratedRaceThroughTheConnection)
{
    GeneratorOptions options;
    options.cars = 6;
    options.sections = 4;
    options.durationHours = 0.25;
    options.yellowLaps = 1;
    options.stintLaps = 4;
    options.stopAfterSec = 700; // after the yellow, before the finish
    options.weather = false;
    options.seed = 11;
    RaceGenerator reference(options);
    const std::string stream = reference.generateAll();
    const GroundTruth& truth = reference.truth();
    const TrackLayout& layout = reference.track();
    const int64_t tps = reference.ticksPerSecond();
    ASSERT_EQ(truth.flags.size(), 3u); // green, yellow, green
    ASSERT_FALSE(truth.road.empty());

    FeedServer server;
    server.setGenerator(options, 0);
    ASSERT_TRUE(server.start());

    // The windows show the live set, as the main window points them.
    DisplayCompetitors = LiveCompetitors;
    TInputThread thread;
    thread.SetPrimary(QStringLiteral("127.0.0.1"), QString::number(server.port()));
    thread.PassIntervalMs = 50;
    // A slow run (sanitizers, a loaded machine) must not count as a silent server.
    thread.IdleTimeout = 100;
    TFeedProcessor processor(gear);
    processor.SetInputThread(&thread);
    thread.Resume();
    qsizetype received = 0;
    QObject receiver;
    QObject::connect(&thread, &TInputThread::LinesReceived, &receiver,
                     [&received](const QByteArray& lines) { received += lines.size(); });
    const bool all = WaitFor(
        [&] {
            processor.ProcessInputTimer();
            return received >= qsizetype(stream.size());
        },
        60000);
    thread.Stop();
    ASSERT_TRUE(all);
    for (int i = 0; i < 1000 && InputBuffer.size() >= 5; ++i)
        processor.ProcessInput();

    const TSessionInfo& s = LiveSessionInfo;
    // The session from the run, track and entry records.
    EXPECT_EQ(s.SessionCode, QString::fromStdString(reference.sessionCode()));
    EXPECT_EQ(s.EventName, QString::fromStdString(options.eventName));
    EXPECT_EQ(s.RunType, QStringLiteral("R"));
    EXPECT_EQ(s.TrackName, QString::fromStdString(options.trackName));
    EXPECT_EQ(LiveCompetitors.length(), options.cars);

    // The clock of the last heartbeat.
    EXPECT_DOUBLE_EQ(s.ElapsedSeconds, double(truth.endElapsed) / double(tps));
    const int64_t unixEnd = options.startUnixTime + truth.endElapsed / tps;
    EXPECT_EQ(s.TODTicks, (unixEnd % 86400) * tps);
    EXPECT_EQ(s.TODText, ClockText(UnixTimeToDateTime(int32_t(unixEnd)) + s.TODOffsetHours / 24.0));
    EXPECT_EQ(s.StartTime, (options.startUnixTime % 86400) * tps);

    // The flag periods, with the totals at each change.
    ASSERT_EQ(FlagList.length(), int32_t(truth.flags.size()));
    for (size_t i = 0; i < truth.flags.size(); ++i)
        EXPECT_EQ(FlagList[int32_t(i)].TrackStatus, QString(QLatin1Char(truth.flags[i].flag)));
    EXPECT_EQ(FlagList[1].GreenTime, truth.flags[1].startElapsed);
    EXPECT_EQ(FlagList[2].YellowTime, truth.flags[2].startElapsed - truth.flags[1].startElapsed);
    EXPECT_EQ(FlagList[2].NumYellows, 1);
    EXPECT_EQ(s.TrackStatus, QStringLiteral("G"));
    EXPECT_EQ(s.PreviousTrackStatus, QStringLiteral("G"));

    // Every section time of every lap.
    int64_t compared = 0;
    std::map<std::string, int32_t> indexOf;
    for (const CarTruth& car : truth.cars) {
        SCOPED_TRACE(car.number);
        const int32_t idx = FindOrAddCompetitor(QString::fromStdString(car.number), -1, false);
        ASSERT_GE(idx, 0);
        indexOf[car.number] = idx;
        const TCompetitorInfo& c = LiveCompetitors[idx];
        EXPECT_EQ(c.DriverName, QString::fromStdString(car.driver));
        EXPECT_EQ(c.ClassName, QString::fromStdString(car.className));
        EXPECT_EQ(c.Laps, int32_t(car.laps.size()));
        for (size_t lap = 0; lap < car.laps.size(); ++lap) {
            for (int k = 0; k < layout.trackSectionCount; ++k) {
                const int32_t want = car.sectionTime(lap, size_t(k), layout.sections.size());
                if (want == 0)
                    continue;
                const int32_t i = GetSectionIndex(QString::fromStdString(layout.sections[size_t(k)].name));
                ASSERT_GE(i, 0);
                const int32_t l = int32_t(lap) + 1;
                ASSERT_LT(l, c.LapTimes.length());
                ASSERT_LT(i, c.LapTimes[l].Sections.length());
                EXPECT_EQ(c.LapTimes[l].Sections[i].SectionTime, want) << "lap " << l << " section " << k;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, int64_t(options.cars) * 4 * 5);

    // The order on the road of the cars on the racing line.
    std::vector<int32_t> expected;
    for (const RoadPlace& p : truth.road) {
        if (!p.pitLane)
            expected.push_back(indexOf[truth.cars[size_t(p.car)].number]);
    }
    EXPECT_GE(expected.size(), 3u);
    std::vector<int32_t> seen;
    const TArrayOfScoreboard& road = Scoreboards[6];
    for (int32_t p = 1; p < road.length(); ++p) {
        const int32_t idx = road[p].CompetitorIndex;
        if (!LiveCompetitors.isValidIndex(idx))
            continue;
        for (int32_t want : expected) {
            if (want == idx)
                seen.push_back(idx);
        }
    }
    EXPECT_EQ(seen, expected);
    for (const RoadPlace& p : truth.road) {
        const TCompetitorInfo& c = LiveCompetitors[indexOf[truth.cars[size_t(p.car)].number]];
        EXPECT_EQ(c.Telemetry.LastLine, QString::fromStdString(layout.lines[size_t(p.line)].name));
        EXPECT_EQ(c.LineCrossingTime, p.crossed);
    }
}

} // namespace
