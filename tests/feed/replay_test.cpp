#include "RelayTestSupport.h"

#include "feed/FastestLaps.h"
#include "feed/FeedProcessor.h"
#include "feed/FeedRecords.h"
#include "feed/RelayServer.h"
#include "feed/Replay.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"
#include "model/SectionBests.h"
#include "model/SessionCopy.h"
#include "model/SessionPack.h"
#include "platform/Zip.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>

#include <memory>
#include <random>
#include <string>

namespace {

// LV_TEST_SEED repeats a randomized run; otherwise each run draws its own seed.
unsigned TestSeed()
{
    return qEnvironmentVariableIsSet("LV_TEST_SEED") ? unsigned(qEnvironmentVariableIntValue("LV_TEST_SEED"))
                                                     : std::random_device {}();
}

using namespace lv::feedsim;

// What the main window answers the processing loop about the replay.
class ReplayWindows : public TFeedWindows {
public:
    const TReplay* replay = nullptr;
    bool ReplayFileLoaded() const override { return replay && replay->IsOpen(); }
    bool ReplayAtFullSpeed() const override { return replay && replay->AtFullSpeed(); }
};

class Replay : public SessionFeedTest {
protected:
    QString WriteLog(const GeneratorOptions& options, const QString& name = QStringLiteral("race.log"))
    {
        RaceGenerator generator(options);
        const QString path = LogFolder + name;
        QString error;
        EXPECT_TRUE(writeSessionLog(generator, path, &error)) << error.toStdString();
        return path;
    }
    QString WriteText(const QString& name, const QByteArray& text)
    {
        const QString path = ProgramFolder + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // The whole log decoded in one go, as the processing loop takes a burst of
    // live input.
    QByteArray LiveIngest(const QString& path)
    {
        Renew();
        TFeedProcessor processor(Gear());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        {
            QMutexLocker lock(&InputLock);
            InputBuffer.append(f.readAll());
        }
        for (int i = 0; i < 100000 && InputBuffer.size() >= 5; ++i)
            processor.ProcessInput();
        return LiveSnapshotBytes();
    }
    // Runs the event loop until the replay leaves the state (or the time is up).
    static bool WaitWhile(const TReplay& replay, TReplay::State state, int timeoutMs = 60000)
    {
        return WaitFor([&] { return replay.CurrentState() != state; }, timeoutMs);
    }
    // A random race of 2 to 12 cars decoded into a fresh model up to a
    // random line, by processor; what was picked, for the trace.
    std::string DecodeRandomCut(std::mt19937& random, bool telemetry, std::unique_ptr<TFeedProcessor>& processor)
    {
        auto pick = [&random](auto low, auto high) { return std::uniform_int_distribution<decltype(high)>(low, high)(random); };
        GeneratorOptions race = SmallRace(0.25);
        race.cars = pick(2, 12);
        race.sections = pick(1, 6);
        race.seed = pick(1u, 1000u);
        race.telemetry = telemetry;
        race.telemetryHz = 2;
        QFile f(WriteLog(race));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        qsizetype cut = text.indexOf('\n', pick(qsizetype(0), std::max<qsizetype>(0, text.size() - 2)));
        cut = cut < 0 ? text.size() : cut + 1;
        Renew();
        processor = std::make_unique<TFeedProcessor>(Gear());
        {
            QMutexLocker lock(&InputLock);
            InputBuffer.append(QByteArrayView(text).first(cut));
        }
        for (int i = 0; i < 100000 && InputBuffer.size() >= 5; ++i)
            processor->ProcessInput();
        return "cars " + std::to_string(race.cars) + " seed " + std::to_string(race.seed) + " cut " + std::to_string(cut);
    }
    // 0.3 hours is the shortest session with a yellow flag.
    static GeneratorOptions SmallRace(double hours = 0.3)
    {
        GeneratorOptions o;
        o.cars = 5;
        o.sections = 3;
        o.durationHours = hours;
        o.seed = 5;
        return o;
    }
};

// Played at several speeds, with pauses, the log ends in the model the live
// ingest of the same lines gives; the replayed lines also reach a relay client.
TEST_F(Replay, EverySpeedEndsInTheLiveState)
{
    const QString log = WriteLog(SmallRace());
    const QByteArray live = LiveIngest(log);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray relayed = QByteArray(TRelayServer::Greeting) + "\r\n";
    qint64 lines = 0;
    for (QByteArray line : f.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty()) {
            relayed += line + "\r\n";
            ++lines;
        }
    }
    QList<QByteArray> replayed;

    for (const double speed : {99.0, 45.0, 25.0, 20.0}) {
        SCOPED_TRACE(speed);
        Renew();
        ReplayWindows windows;
        TFeedProcessor processor(Gear(), &windows);
        TRelayServer relay;
        relay.Port = QStringLiteral("0");
        ASSERT_TRUE(relay.Listen());
        CollectingClient client;
        client.Connect(relay.ServerPort());
        ASSERT_TRUE(WaitFor([&] { return relay.ClientCount() == 1; }));

        TReplay replay(processor);
        windows.replay = &replay;
        replay.SetRelay(&relay);
        replay.SetSpeed(speed);
        QStringList messages;
        QObject::connect(&replay, &TReplay::Message, &replay, [&messages](const QString& t) { messages << t; });
        ASSERT_EQ(replay.Open(log), TReplay::OpenResult::Opened);
        EXPECT_EQ(replay.PlayCaption(), QStringLiteral("Play"));
        replay.TogglePlay();
        EXPECT_EQ(replay.PlayCaption(), QStringLiteral("&Pause"));
        if (speed == 25.0) {
            // Paused at once, then at a lap and at the yellow flag, resumed each time.
            replay.TogglePlay();
            QCoreApplication::processEvents();
            EXPECT_EQ(replay.LinesFed(), 0);
            for (const char* stop : {"3", "Y"}) {
                replay.SetStopPoint(QString::fromLatin1(stop));
                replay.TogglePlay();
                ASSERT_TRUE(WaitWhile(replay, TReplay::State::Playing));
                ASSERT_EQ(replay.CurrentState(), TReplay::State::Paused) << stop;
                const qint64 at = replay.LinesFed();
                QCoreApplication::processEvents();
                EXPECT_EQ(replay.LinesFed(), at);
                EXPECT_GT(at, 0);
                EXPECT_LT(at, lines);
            }
            ASSERT_EQ(messages.size(), 2);
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Replay paused on Lap 3. "))) << messages[0].toStdString();
            EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Replay paused at Flag=Y. "))) << messages[1].toStdString();
            messages.clear();
            replay.TogglePlay();
        }
        ASSERT_TRUE(WaitWhile(replay, TReplay::State::Playing));
        EXPECT_EQ(replay.CurrentState(), TReplay::State::NoFile);
        EXPECT_TRUE(LogToDatabase);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Replay took: ")));
        EXPECT_EQ(replay.LinesFed(), lines);
        replayed << LiveSnapshotBytes();
        ASSERT_TRUE(WaitFor([&] { return client.data.size() >= relayed.size(); }));
        EXPECT_TRUE(client.data == relayed) << FirstDifference(client.data, relayed);
    }
    const QByteArray later = LiveIngest(log);
    for (const QByteArray& state : replayed)
        EXPECT_TRUE(SameStateAs(state, live, later));
}

// A jump to a late point reaches the model a full play reaches at that point,
// leaves the file there, and a play from there ends where the live ingest does.
TEST_F(Replay, JumpLateInTheLogReachesTheStateOfAFullReplay)
{
    const QString log = WriteLog(SmallRace());
    const QString point = QStringLiteral("0:16:40");
    const QByteArray live = LiveIngest(log);

    // A full play (every follow-up of the processing loop) that stops at the
    // point: the state there and the place in the file.
    auto playUntil = [&](qint64& at) {
        Renew();
        ReplayWindows windows;
        TFeedProcessor processor(Gear(), &windows);
        TReplay replay(processor);
        windows.replay = &replay;
        replay.SetSpeed(45);
        QString message;
        QObject::connect(&replay, &TReplay::Message, &replay, [&message](const QString& t) { message = t; });
        EXPECT_EQ(replay.Open(log), TReplay::OpenResult::Opened);
        replay.SetStopPoint(point);
        EXPECT_EQ(replay.StopPointText(), QStringLiteral("16:40"));
        replay.Play();
        EXPECT_TRUE(WaitWhile(replay, TReplay::State::Playing));
        EXPECT_EQ(replay.CurrentState(), TReplay::State::Paused);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Replay paused at 16:40. "))) << message.toStdString();
        EXPECT_EQ(replay.ReplayStopElapsed, -1);
        at = replay.Position();
        return LiveSnapshotBytes();
    };
    qint64 playedAt = 0;
    const QByteArray played = playUntil(playedAt);

    Renew();
    QByteArray jumped;
    QByteArray ended;
    {
        ReplayWindows windows;
        TFeedProcessor processor(Gear(), &windows);
        TReplay replay(processor);
        windows.replay = &replay;
        replay.SetSpeed(99);
        QString message;
        QObject::connect(&replay, &TReplay::Message, &replay, [&message](const QString& t) { message = t; });
        ASSERT_EQ(replay.Open(log), TReplay::OpenResult::Opened);
        EXPECT_FALSE(replay.JumpTo(QString()));
        ASSERT_TRUE(replay.JumpTo(point));
        EXPECT_EQ(replay.CurrentState(), TReplay::State::Jumping);
        EXPECT_TRUE(replay.AtFullSpeed());
        ASSERT_TRUE(WaitWhile(replay, TReplay::State::Jumping));
        EXPECT_EQ(replay.CurrentState(), TReplay::State::Paused);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Replay paused at 16:40. "))) << message.toStdString();
        EXPECT_GE(LiveSessionInfo.ElapsedSeconds, 1000);
        EXPECT_EQ(replay.Position(), playedAt);
        jumped = LiveSnapshotBytes();

        // Play on from the point to the end.
        replay.Play();
        ASSERT_TRUE(WaitWhile(replay, TReplay::State::Playing));
        EXPECT_EQ(replay.CurrentState(), TReplay::State::NoFile);
        ended = LiveSnapshotBytes();
    }
    qint64 againAt = 0;
    const QByteArray playedAgain = playUntil(againAt);
    EXPECT_TRUE(SameStateAs(jumped, played, playedAgain));
    EXPECT_TRUE(SameStateAs(ended, live, LiveIngest(log)));
}

// The whole decoded state a jump leaves, part by part: the session blocks,
// the orders and leaders, the lap and crossing lists, the announcements, the
// display set (the rows the windows show) and the decoder's counters.
QList<QPair<QString, QByteArray>> WholeStateParts(const TFeedProcessor& processor)
{
    QList<QPair<QString, QByteArray>> parts;
    const QList<QByteArray> session = LiveSnapshotParts();
    const char* const sessionNames[] = {"track", "session", "competitors", "flags"};
    for (qsizetype i = 0; i < session.size(); ++i)
        parts.append({QString::fromLatin1(sessionNames[std::min<qsizetype>(i, 3)]), session[i]});
    auto block = [&parts](const char* name, const void* value, const TKBType& type) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(KBWriteBlock(out, value, type));
        parts.append({QString::fromLatin1(name), out.data()});
    };
    // Each car apart too, so that a difference names its car.
    for (const TCompetitorInfo& car : LiveCompetitors)
        block("car", &car, kbRecordType<TCompetitorInfo>());
    for (const TArrayOfScoreboard& order : Scoreboards)
        block("Scoreboards", &order, kbArrayType<TScoreboard>());
    block("ClassLeaders", &ClassLeaders, kbArrayType<TClassLeader>());
    block("ClassLeaders2", &ClassLeaders2, kbArrayType<TClassLeader>());
    for (const DynArray<TLapInfo>& laps : LapOrder)
        block("LapOrder", &laps, kbArrayType<TLapInfo>());
    block("Announcements", &Announcements, kbArrayType<TAnnouncements>());
    block("LapDetails", &LapDetails, kbArrayType<TLapDetails>());
    block("LineCrossings", &LineCrossings, kbArrayType<TLineCrossings>());
    block("DisplayOrder", &DisplayOrder, kbArrayType<TScoreboard>());
    block("DisplayCompetitors", &DisplayCompetitors, kbArrayType<TCompetitorInfo>());
    for (const TLapTimes* lap : {&OptimalLap, &DefaultLap, &ReferenceLap, &SpareLap})
        block("laps", lap, kbRecordType<TLapTimes>());
    parts.append({QStringLiteral("AnnouncementList"), processor.AnnouncementList.join(QLatin1Char('\n')).toUtf8()});
    parts.append({QStringLiteral("numbers"),
                  QByteArray::number(OwnCarIndex) + ' ' + QByteArray::number(PitInLineIndex) + ' '
                      + QByteArray::number(PitOutLineIndex) + ' ' + QByteArray::number(PitLaneSectionIndex) + ' '
                      + QByteArray::number(ProjectedLeaderLapTime) + ' ' + QByteArray::number(MostImprovedCarIndex)
                      + ' ' + QByteArray::number(TimeGear->InCount) + ' ' + QByteArray::number(TimeGear->ErrorCount)
                      // The display set is the live set itself, as the processing loop leaves it.
                      + (DisplayCompetitors.sharesWith(LiveCompetitors) ? " shared" : " apart")});
    return parts;
}

// Each part as SameStateAs compares it, named where it differs.
::testing::AssertionResult SameParts(const QList<QPair<QString, QByteArray>>& actual,
                                     const QList<QPair<QString, QByteArray>>& before,
                                     const QList<QPair<QString, QByteArray>>& after)
{
    if (actual.size() != before.size() || after.size() != before.size())
        return ::testing::AssertionFailure() << "part counts " << actual.size() << " and " << before.size();
    QStringList differ;
    std::string first;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const ::testing::AssertionResult same = SameStateAs(actual[i].second, before[i].second, after[i].second);
        if (!same) {
            differ << before[i].first + QLatin1Char(' ') + QString::number(i);
            if (first.empty())
                first = same.message();
        }
    }
    if (!differ.isEmpty())
        return ::testing::AssertionFailure() << differ.join(QStringLiteral(", ")).toStdString() << ": " << first;
    return ::testing::AssertionSuccess();
}

// Jumps that start from key frames (packed ones, and whole copies), back and
// ahead to random points of the log, each reach the state and the file
// position of a plain jump from the file's start to the same point.
TEST_F(Replay, KeyFrameJumpsReachTheStateOfAPlainJump)
{
    GeneratorOptions race = SmallRace(0.5);
    race.cars = 8;
    const QString log = WriteLog(race);
    const unsigned seed = TestSeed();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    QStringList points;
    for (int i = 0; i < 10; ++i) {
        const int second = std::uniform_int_distribution<int>(30, 29 * 60)(random);
        const bool timeOfDay = std::uniform_int_distribution<int>(0, 3)(random) == 0;
        // The generated race starts at 14:00:00.
        points << (timeOfDay ? QStringLiteral("TOD=14:") : QStringLiteral("0:")) + QStringLiteral("%1:%2")
                      .arg(second / 60, 2, 10, QLatin1Char('0'))
                      .arg(second % 60, 2, 10, QLatin1Char('0'));
    }
    // Two points in the log's last minute, after its last frame (a third of
    // a spacing, about 50 s here, before the log's end).
    points << QStringLiteral("0:29:25") << QStringLiteral("TOD=14:29:40");

    // A plain jump from the start, twice: bytes holding wall-clock values differ.
    struct Reached {
        QList<QPair<QString, QByteArray>> state;
        qint64 position = 0;
        QString message;
    };
    auto jump = [](TReplay& replay, const QString& point, TFeedProcessor& processor) {
        Reached r;
        QObject::connect(&replay, &TReplay::Message, &replay, [&r](const QString& t) { r.message = t; });
        EXPECT_TRUE(replay.JumpTo(point));
        EXPECT_TRUE(WaitWhile(replay, TReplay::State::Jumping));
        EXPECT_EQ(replay.CurrentState(), TReplay::State::Paused);
        QObject::disconnect(&replay, &TReplay::Message, &replay, nullptr);
        r.state = WholeStateParts(processor);
        r.position = replay.Position();
        return r;
    };
    auto plain = [&](const QString& point) {
        Renew();
        ReplayWindows windows;
        TFeedProcessor processor(Gear(), &windows);
        TReplay replay(processor);
        windows.replay = &replay;
        replay.UseKeyFrames = false;
        replay.DisableDB = true;
        EXPECT_EQ(replay.Open(log), TReplay::OpenResult::Opened);
        Reached r = jump(replay, point, processor);
        EXPECT_EQ(replay.KeyFrameCount(), 0);
        return r;
    };
    std::vector<Reached> before;
    for (const QString& point : points)
        before.push_back(plain(point));

    // Frames packed (the fast frame) and frames that are whole copies (the plain one).
    std::vector<Reached> after[2];
    for (const bool packed : {true, false}) {
        SCOPED_TRACE(packed ? "packed frames" : "copied frames");
        std::vector<Reached>& reached = after[packed ? 0 : 1];
        Renew();
        ReplayWindows windows;
        TFeedProcessor processor(Gear(), &windows);
        TReplay replay(processor);
        windows.replay = &replay;
        replay.UseKeyFrames = true;
        replay.PackKeyFrames = packed;
        replay.DisableDB = true;
        replay.KeyFramesPerFile = 12;
        ASSERT_EQ(replay.Open(log), TReplay::OpenResult::Opened);
        // Through the whole file first, so that there are frames behind every point.
        jump(replay, QStringLiteral("9:00:00"), processor);
        ASSERT_TRUE(replay.AtEnd());
        // The point never reached stays set, as stop points do until they fire.
        replay.ReplayStopElapsed = -1;
        // Spread over the file: none taken only to be dropped again.
        EXPECT_GE(replay.KeyFrameCount(), replay.KeyFramesPerFile);
        EXPECT_LE(replay.KeyFrameCount(), replay.KeyFramesPerFile + 1);
        EXPECT_EQ(replay.KeyFrameBytes() > 0, packed);
        int fromFrames = 0;
        for (qsizetype i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(points[i].toStdString());
            const Reached r = jump(replay, points[i], processor);
            reached.push_back(r);
            // A jump on from the last point without a frame between reads on
            // from the file's position, after the orders were rebuilt there.
            if (!replay.JumpedFromKeyFrame()) {
                reached.back().state.clear();
                continue;
            }
            ++fromFrames;
            EXPECT_EQ(r.message.section(QLatin1Char('.'), 0, 0), before[size_t(i)].message.section(QLatin1Char('.'), 0, 0));
            EXPECT_EQ(r.position, before[size_t(i)].position);
        }
        EXPECT_GE(fromFrames, points.size() / 2);
    }
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (after[0][size_t(i)].state.isEmpty() && after[1][size_t(i)].state.isEmpty())
            continue;
        SCOPED_TRACE(points[i].toStdString());
        const Reached again = plain(points[i]);
        for (const std::vector<Reached>& reached : after) {
            if (!reached[size_t(i)].state.isEmpty())
                EXPECT_TRUE(SameParts(reached[size_t(i)].state, before[size_t(i)].state, again.state));
        }
    }
}

// For every car, the lap whose section list, crossing list and trace each of
// its fastest laps, its best lap and its current lap share (-1: none).
std::vector<int32_t> LapSharing(const TModelState& state)
{
    std::vector<int32_t> shares;
    for (const TCompetitorInfo& car : state.LiveCompetitors) {
        auto sharedWith = [&car, &shares](const TLapTimes& copy) {
            for (const auto kind : {0, 1, 2}) {
                int32_t found = -1;
                for (int32_t m = 0; m < car.LapTimes.length() && found < 0; ++m) {
                    const TLapTimes& lap = car.LapTimes[m];
                    if ((kind == 0 && copy.Sections.sharesWith(lap.Sections))
                        || (kind == 1 && copy.Crossings.sharesWith(lap.Crossings))
                        || (kind == 2 && copy.TelemetryTrace && copy.TelemetryTrace == lap.TelemetryTrace))
                        found = m;
                }
                shares.push_back(found);
            }
        };
        for (const TLapTimes& fastest : car.FastestLaps)
            sharedWith(fastest);
        sharedWith(car.BestLap);
        sharedWith(car.CurrentLap);
    }
    shares.push_back(state.LiveCompetitors.isValidIndex(state.OwnCarIndex)
                     && state.OwnCar.LapTimes.sharesWith(state.LiveCompetitors[state.OwnCarIndex].LapTimes));
    return shares;
}

// The state put in place of the live one (which goes into state), as
// WholeStateParts gives it.
QList<QPair<QString, QByteArray>> PartsInPlace(TModelState& state, TFeedProcessor& processor)
{
    ForgetFastestLaps();
    for (const TCompetitorInfo& car : std::as_const(LiveCompetitors))
        ForgetSectionScans(car);
    SwapModelState(state);
    processor.NoteSessionReplaced();
    return WholeStateParts(processor);
}

// A session packed (deflated or not, on one thread or several) unpacks into
// the state a copy of it makes: every part the same, and the arrays and lap
// traces that the copy shares shared again, at random points of a race with
// telemetry; the decoding then goes on from either alike.
TEST_F(Replay, PackedSessionsUnpackAsTheirCopies)
{
    GeneratorOptions race = SmallRace(0.25);
    race.telemetry = true;
    race.telemetryHz = 2;
    QFile f(WriteLog(race));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const unsigned seed = TestSeed();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto feed = [](TFeedProcessor& processor, QByteArrayView bytes) {
        {
            QMutexLocker lock(&InputLock);
            InputBuffer.append(bytes);
        }
        for (int i = 0; i < 100000 && InputBuffer.size() >= 5; ++i)
            processor.ProcessInput();
    };
    for (int round = 0; round < 4; ++round) {
        // A cut at a line's end, somewhere after the first laps.
        qsizetype cut = text.indexOf('\n', std::uniform_int_distribution<qsizetype>(text.size() / 5, text.size() - 2)(random));
        cut = cut < 0 ? text.size() : cut + 1;
        const bool deflate = round % 2 == 1;
        const int threads = std::uniform_int_distribution<int>(1, 3)(random);
        SCOPED_TRACE(::testing::Message() << "cut " << cut << (deflate ? " deflated" : " raw") << " threads " << threads);
        Renew();
        TFeedProcessor processor(Gear());
        feed(processor, QByteArrayView(text).first(cut));

        TPackedSession packed;
        ASSERT_TRUE(packed.Pack(gModel, 0, threads));
        EXPECT_GT(packed.PackedBytes(), 0);
        EXPECT_TRUE(packed.UnpacksOnThreads());
        if (deflate) {
            ASSERT_TRUE(packed.Compress(threads));
            EXPECT_TRUE(packed.IsCompressed());
            EXPECT_LT(packed.HeldBytes(), packed.PackedBytes());
        }
        // Two copies: the decoding on from each shows which bytes hold wall-clock times.
        TModelState copied[2];
        CopySessionState(gModel, copied[0]);
        CopySessionState(gModel, copied[1]);
        TModelState unpacked;
        QString error;
        ASSERT_TRUE(packed.Unpack(unpacked, &error, threads)) << error.toStdString();
        // Each car's laps come back with the room they had, so the next lap
        // moves none of them.
        ASSERT_EQ(unpacked.LiveCompetitors.length(), LiveCompetitors.length());
        for (int32_t i = 0; i < unpacked.LiveCompetitors.length(); ++i)
            EXPECT_EQ(std::as_const(unpacked.LiveCompetitors)[i].LapTimes.capacity(),
                      std::as_const(LiveCompetitors)[i].LapTimes.capacity());
        const TTimeGear gear = processor.Gear();
        const QStringList announcements = processor.AnnouncementList;
        const QHash<QString, QString> lineCars = LineLastCarNumbers();

        // Each state put in place in turn, then decoded on to the end; the
        // unpacked one between the copies, so that its wall-clock stamps lie
        // between theirs.
        QList<QPair<QString, QByteArray>> atCut[3];
        QList<QPair<QString, QByteArray>> atEnd[3];
        std::vector<int32_t> sharing[3];
        for (int k : {0, 2, 1}) {
            TModelState& state = k < 2 ? copied[k] : unpacked;
            ForgetFastestLaps();
            for (const TCompetitorInfo& car : std::as_const(LiveCompetitors))
                ForgetSectionScans(car);
            SwapModelState(state);
            processor.Gear() = gear;
            processor.AnnouncementList = announcements;
            SetLineLastCarNumbers(lineCars);
            processor.NoteSessionReplaced();
            sharing[k] = LapSharing(gModel);
            atCut[k] = WholeStateParts(processor);
            feed(processor, QByteArrayView(text).sliced(cut));
            atEnd[k] = WholeStateParts(processor);
        }
        EXPECT_EQ(sharing[2], sharing[0]);
        EXPECT_GT(std::count_if(sharing[0].begin(), sharing[0].end(), [](int32_t m) { return m >= 0; }), 0);
        EXPECT_TRUE(SameParts(atCut[2], atCut[0], atCut[1]));
        EXPECT_TRUE(SameParts(atEnd[2], atEnd[0], atEnd[1]));
    }
}

// A deflated session unpacks into the same state whether its pieces are
// inflated while the unpack reads them or all before it: random races cut
// at random lines, packed in pieces of random sizes, unpacked on one thread
// or several.
TEST_F(Replay, OverlappedInflateUnpacksAsInflatingFirst)
{
    const unsigned seed = TestSeed();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&random](auto low, auto high) { return std::uniform_int_distribution<decltype(high)>(low, high)(random); };
    for (int round = 0; round < 6; ++round) {
        std::unique_ptr<TFeedProcessor> processor;
        const std::string race = DecodeRandomCut(random, round % 3 == 2, processor);
        const qint64 pieceBytes = pick(qint64(64), qint64(64) << 10);
        const int threads[2] = {pick(1, 4), pick(1, 4)};
        SCOPED_TRACE(::testing::Message() << race << " piece " << pieceBytes << " threads " << threads[0] << "/"
                                          << threads[1]);

        TPackedSession packed;
        ASSERT_TRUE(packed.Pack(gModel));
        ASSERT_TRUE(packed.Compress(pick(1, 3), pieceBytes));
        TModelState unpacked[2];
        QList<QPair<QString, QByteArray>> parts[2];
        std::vector<int32_t> sharing[2];
        for (const int way : {0, 1}) {
            QString error;
            ASSERT_TRUE(packed.Unpack(unpacked[way], &error, threads[way], way == 1)) << error.toStdString();
            parts[way] = PartsInPlace(unpacked[way], *processor);
            sharing[way] = LapSharing(gModel);
        }
        EXPECT_EQ(sharing[0], sharing[1]);
        EXPECT_TRUE(SameParts(parts[0], parts[1], parts[1]));
    }
}

// Both packs unpack (on threads threads) into the same session.
::testing::AssertionResult UnpackAlike(const TPackedSession& reference, const TPackedSession& packed, int threads,
                                       TFeedProcessor& processor)
{
    TModelState unpacked[2];
    QList<QPair<QString, QByteArray>> parts[2];
    for (const int way : {0, 1}) {
        QString error;
        if (!(way == 0 ? reference : packed).Unpack(unpacked[way], &error, threads))
            return ::testing::AssertionFailure() << (way == 0 ? "the reference" : "the pack") << " does not unpack: "
                                                 << error.toStdString();
        parts[way] = PartsInPlace(unpacked[way], processor);
    }
    if (!SameParts(parts[1], parts[0], parts[0]))
        return ::testing::AssertionFailure() << "the two unpack into different sessions";
    return ::testing::AssertionSuccess();
}

// Packed on several threads, each car and each line's crossings into bytes
// of its own, a session gives the bytes and the objects of the pack on one
// thread: random races cut at random lines, on random thread counts; also
// when two cars share an array, which the pack on threads cannot number
// alike and leaves to the pack on one thread.
TEST_F(Replay, PackOnThreadsGivesTheBytesOfThePackOnOne)
{
    const unsigned seed = TestSeed();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&random](auto low, auto high) { return std::uniform_int_distribution<decltype(high)>(low, high)(random); };
    for (int round = 0; round < 6; ++round) {
        std::unique_ptr<TFeedProcessor> processor;
        const std::string race = DecodeRandomCut(random, round % 3 == 1, processor);
        const int threads = pick(2, 6);
        const bool shared = round % 3 == 2 && LiveCompetitors.length() >= 2;
        SCOPED_TRACE(::testing::Message() << race << " threads " << threads << (shared ? " shared" : ""));
        if (shared) {
            LiveCompetitors[0].FuelStopLaps.setLength(2);
            LiveCompetitors[LiveCompetitors.length() - 1].FuelStopLaps = LiveCompetitors[0].FuelStopLaps;
        }

        TPackedSession one;
        TPackedSession many;
        ASSERT_TRUE(one.Pack(gModel));
        ASSERT_TRUE(many.Pack(gModel, pick(qint64(0), one.PackedBytes() * 2), threads));
        EXPECT_EQ(many.PackedBytes(), one.PackedBytes());
        EXPECT_TRUE(many.RawBytes() == one.RawBytes());
        EXPECT_EQ(many.HeldBytes(), one.HeldBytes());
        EXPECT_EQ(many.UnpacksOnThreads(), one.UnpacksOnThreads());
        if (shared)
            EXPECT_FALSE(many.UnpacksOnThreads());
        // Deflated, it unpacks as the pack on one thread does.
        ASSERT_TRUE(many.Compress(pick(1, 3), pick(qint64(64), qint64(64) << 10)));
        EXPECT_TRUE(UnpackAlike(one, many, threads, *processor));
    }
}

// Packs that take their bytes from the blocks an earlier pack gave back
// (made ready for growth or shrinking, or none) give the bytes of the plain
// pack on one thread and unpack alike; a released room keeps nothing, even
// of a pack deflated after it.
TEST_F(Replay, PacksInARoomGiveTheBytesOfThePlainPack)
{
    const unsigned seed = TestSeed();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&random](auto low, auto high) { return std::uniform_int_distribution<decltype(high)>(low, high)(random); };
    auto room = std::make_shared<TRawRoom>();
    for (int round = 0; round < 6; ++round) {
        std::unique_ptr<TFeedProcessor> processor;
        const std::string race = DecodeRandomCut(random, round % 3 == 1, processor);
        const int threads = pick(2, 6);
        const double ratio = pick(1, 30) / 10.0;
        SCOPED_TRACE(::testing::Message() << race << " threads " << threads << " ratio " << ratio);

        TPackedSession plain;
        ASSERT_TRUE(plain.Pack(gModel));
        TPackedSession kept;
        kept.KeepRawIn(room);
        ASSERT_TRUE(kept.Pack(gModel, pick(qint64(0), plain.PackedBytes() * 2), threads));
        EXPECT_TRUE(kept.RawBytes() == plain.RawBytes());
        ASSERT_TRUE(kept.Compress(pick(1, 3)));
        // The cars were packed apart (more than one of them), so their blocks went to the room.
        if (kept.UnpacksOnThreads() && LiveCompetitors.length() > 1)
            EXPECT_GT(room->HeldBytes(), 0);
        room->Prepare(ratio);

        EXPECT_TRUE(UnpackAlike(plain, kept, threads, *processor));
    }
    // Released while a pack still holds its blocks: they are freed when it
    // gives them back.
    TPackedSession last;
    last.KeepRawIn(room);
    ASSERT_TRUE(last.Pack(gModel, 0, 3));
    room->Release();
    EXPECT_EQ(room->HeldBytes(), 0);
    ASSERT_TRUE(last.Compress(2));
    EXPECT_EQ(room->HeldBytes(), 0);
    TModelState state;
    EXPECT_TRUE(last.Unpack(state));
}

// A room made ready for the many small pieces of a short session's frame
// holds about the bytes they are expected to take, not a mapped block of
// 2 MB each, and the next pack takes every block it holds. A pack deflated
// after the next one began (a frame whose deflating lags behind) gives its
// blocks back to be freed, so the room never holds two sessions' blocks.
TEST_F(Replay, RoomForSmallPiecesHoldsAboutTheirBytes)
{
    GeneratorOptions race = SmallRace(0.5);
    race.cars = 80;
    race.sections = 4;
    LiveIngest(WriteLog(race));
    auto room = std::make_shared<TRawRoom>();
    TPackedSession first;
    first.KeepRawIn(room);
    ASSERT_TRUE(first.Pack(gModel, 0, 4));
    ASSERT_TRUE(first.UnpacksOnThreads());
    ASSERT_TRUE(first.Compress(2));
    const double ratio = 1.2;
    room->Prepare(ratio);
    // A tenth over the bytes expected, and two pages a piece at most (its
    // slack and its last page) for the cars and the lines' crossings; each
    // of the 80 cars packs into some tens of kB.
    const qint64 pieces = race.cars + 20;
    EXPECT_GT(room->HeldBytes(), first.PackedBytes() / 2);
    EXPECT_LE(room->HeldBytes(), qint64(double(first.PackedBytes()) * ratio * 1.1) + pieces * 8192);

    TPackedSession plain;
    ASSERT_TRUE(plain.Pack(gModel));
    TPackedSession next;
    next.KeepRawIn(room);
    ASSERT_TRUE(next.Pack(gModel, first.PackedBytes(), 4));
    EXPECT_EQ(room->HeldBytes(), 0);
    EXPECT_TRUE(next.RawBytes() == plain.RawBytes());

    TPackedSession later;
    later.KeepRawIn(room);
    ASSERT_TRUE(later.Pack(gModel, first.PackedBytes(), 4));
    ASSERT_TRUE(next.Compress(2));
    EXPECT_EQ(room->HeldBytes(), 0);
    ASSERT_TRUE(later.Compress(2));
    EXPECT_GT(room->HeldBytes(), 0);
    TModelState state;
    EXPECT_TRUE(next.Unpack(state));
}

// A jump hands each line on as it is read, whatever its line end (LF, CR LF,
// CR CR LF, none at the end) and also across the file's pieces: read to the
// end, the model is the live ingest of the same lines each ended by CR LF.
TEST_F(Replay, JumpFeedsEveryLineAsReadWhateverItsEnd)
{
    QFile generated(WriteLog(SmallRace()));
    ASSERT_TRUE(generated.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = generated.readAll().split('\n');
    // Padding of lines without records moves the 1 MB piece boundary into the records.
    QByteArray mixed;
    QByteArray normal;
    while (mixed.size() < (1 << 20) - 40) {
        mixed += "padding line without a record\n";
        normal += "padding line without a record\r\n";
    }
    static const char* const kEnds[] = {"\n", "\r\n", "\r\r\n"};
    qint64 count = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const bool last = i + 1 == lines.size() || (i + 2 == lines.size() && lines[i + 1].isEmpty());
        const char* end = last ? "" : kEnds[count % 3];
        mixed += line + end;
        normal += line + (end == kEnds[2] ? "\r\r\n" : "\r\n");
        ++count;
    }
    count += normal.count("padding");
    const QString mixedPath = WriteText(QStringLiteral("mixed.log"), mixed);
    const QString normalPath = WriteText(QStringLiteral("normal.log"), normal);
    const QByteArray live = LiveIngest(normalPath);

    Renew();
    QByteArray jumped;
    {
        ReplayWindows windows;
        TFeedProcessor processor(Gear(), &windows);
        TReplay replay(processor);
        windows.replay = &replay;
        ASSERT_EQ(replay.Open(mixedPath), TReplay::OpenResult::Opened);
        ASSERT_TRUE(replay.JumpTo(QStringLiteral("100000")));
        ASSERT_TRUE(WaitWhile(replay, TReplay::State::Jumping));
        EXPECT_EQ(replay.CurrentState(), TReplay::State::Paused);
        EXPECT_TRUE(replay.AtEnd());
        EXPECT_EQ(replay.LinesFed(), count);
        jumped = LiveSnapshotBytes();
    }
    EXPECT_TRUE(SameStateAs(jumped, live, LiveIngest(normalPath)));
}

// A point the file never reaches: the jump ends at the file's end with the
// file still open, and the next Play ends the replay at once.
TEST_F(Replay, JumpPastTheEndLeavesTheFileOpenAtItsEnd)
{
    const QString file = WriteText(QStringLiteral("short.txt"), "junk one\r\njunk two\r\n");
    TFeedProcessor processor(gear);
    TReplay replay(processor);
    QStringList messages;
    QObject::connect(&replay, &TReplay::Message, &replay, [&messages](const QString& t) { messages << t; });
    ASSERT_EQ(replay.Open(file), TReplay::OpenResult::Opened);
    ASSERT_TRUE(replay.JumpTo(QStringLiteral("TOD=23:00:00")));
    ASSERT_TRUE(WaitWhile(replay, TReplay::State::Jumping));
    EXPECT_EQ(replay.CurrentState(), TReplay::State::Paused);
    EXPECT_TRUE(replay.AtEnd());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Jump To Point not found. "))) << messages[0].toStdString();
    replay.Play();
    ASSERT_TRUE(WaitWhile(replay, TReplay::State::Playing));
    EXPECT_EQ(replay.CurrentState(), TReplay::State::NoFile);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Replay took: ")));
}

// Each stop point, against the session values it watches; the lines of the
// file decode to nothing, so the values stay as set.
TEST_F(Replay, StopPointsPauseOnTheirValue)
{
    const QString file = WriteText(QStringLiteral("two.txt"), "x\r\ny\r\n");
    struct Case {
        const char* answer;
        int leaderLap;
        double elapsed;
        const char* track;
        int64_t tod;
        const char* message; // empty: plays to the end
    };
    const Case cases[] = {
        {"12", 12, 0, "G", 0, "Replay paused on Lap 12. "},
        {"12", 11, 0, "G", 0, ""},
        {"1:00:00", 0, 3600, "G", 0, "Replay paused at 1:00:00. "},
        {"1:00:00", 0, 3599, "G", 0, ""},
        {"Y", 0, 0, "yellow", 0, "Replay paused at Flag=Y. "},
        {"YELLOW", 0, 0, "Y", 0, ""},
        {"YELLOW", 0, 0, "yellow", 0, "Replay paused at Flag=YELLOW. "},
        {"y", 0, 0, "yellow", 0, ""},
        {"TOD=14:05:00", 0, 0, "G", int64_t(50700) * 1000 * 10, "Replay paused at 14:05:00. "},
        {"TOD=14:05:00", 0, 0, "G", int64_t(50700) * 1000 * 10 - 1, ""},
    };
    TFeedProcessor processor(gear);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " / " + c.track);
        TReplay replay(processor);
        replay.SetSpeed(99);
        QString message;
        QObject::connect(&replay, &TReplay::Message, &replay, [&message](const QString& t) { message = t; });
        ASSERT_EQ(replay.Open(file), TReplay::OpenResult::Opened);
        replay.SetStopPoint(QString::fromLatin1(c.answer));
        TSessionInfo& s = LiveSessionInfo;
        s.LeaderLap = c.leaderLap;
        s.ElapsedSeconds = c.elapsed;
        s.TrackStatus = QString::fromLatin1(c.track);
        s.TimeResolution = 10;
        s.TODTicks = c.tod;
        replay.Play();
        ASSERT_TRUE(WaitWhile(replay, TReplay::State::Playing));
        if (*c.message) {
            EXPECT_EQ(replay.CurrentState(), TReplay::State::Paused);
            EXPECT_TRUE(message.startsWith(QString::fromLatin1(c.message))) << message.toStdString();
            EXPECT_EQ(replay.StopPointText(), QString());
        } else {
            EXPECT_EQ(replay.CurrentState(), TReplay::State::NoFile);
            EXPECT_TRUE(message.startsWith(QStringLiteral("Replay took: "))) << message.toStdString();
        }
    }
}

TEST_F(Replay, AnswersSetOneStopPointEach)
{
    TFeedProcessor processor(gear);
    TReplay replay(processor);
    replay.SetStopPoint(QStringLiteral(" TOD= 14:05:00 "));
    EXPECT_EQ(replay.ReplayStopTimeOfDay, 50700);
    replay.SetStopPoint(QStringLiteral("1:30:00"));
    EXPECT_EQ(replay.ReplayStopElapsed, 5400);
    replay.SetStopPoint(QStringLiteral("G"));
    EXPECT_EQ(replay.ReplayStopFlag, QStringLiteral("G"));
    replay.SetStopPoint(QStringLiteral(" 25 "));
    EXPECT_EQ(replay.ReplayStopLap, 25);
    EXPECT_EQ(replay.StopPointText(), QStringLiteral("G"));
    replay.SetStopPoint(QStringLiteral("y"));
    EXPECT_EQ(replay.ReplayStopLap, -1);
    replay.SetStopPoint(QString());
    EXPECT_EQ(replay.ReplayStopLap, -1);
    EXPECT_EQ(replay.ReplayStopFlag, QStringLiteral("G"));
    EXPECT_EQ(replay.ReplayStopElapsed, 5400);

    for (const char* bad : {"0", "-2"}) {
        EXPECT_TRUE(replay.SetSpeedText(QString::fromLatin1(bad)));
        EXPECT_EQ(replay.Speed(), 1.0);
    }
    EXPECT_TRUE(replay.SetSpeedText(QStringLiteral("2.5")));
    EXPECT_FALSE(replay.SetSpeedText(QStringLiteral("fast")));
    EXPECT_EQ(replay.Speed(), 2.5);
    EXPECT_EQ(replay.SpeedCaption(), QStringLiteral("Speed [2.5x]"));
}

// Slow speeds wait at each heartbeat for a second divided by the speed; from
// 20 on the lines go through unpaced.
TEST_F(Replay, SlowSpeedsPaceByHeartbeats)
{
    auto beats = [&](int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += "$H" + QByteArray(1, FeedFieldSeparator) + QByteArray::number(i) + "\r\n";
        return WriteText(QStringLiteral("beats%1.txt").arg(count), text);
    };
    TFeedProcessor processor(gear);
    auto playTime = [&](const QString& file, double speed) {
        TReplay replay(processor);
        replay.SetSpeed(speed);
        EXPECT_EQ(replay.Open(file), TReplay::OpenResult::Opened);
        QElapsedTimer t;
        t.start();
        replay.Play();
        EXPECT_TRUE(WaitWhile(replay, TReplay::State::Playing));
        return t.elapsed();
    };
    // At 10x each of the four gaps between five heartbeats takes 100 ms at the
    // least; a busy machine only makes it longer.
    EXPECT_GE(playTime(beats(5), 10), 400);
    // At 20x nothing paces: 1000 heartbeats paced at 50 ms would take 50 s, so
    // finishing in half of that shows the play is unpaced however slow the
    // machine is.
    EXPECT_LT(playTime(beats(1000), 20), 25000);
}

TEST_F(Replay, ZippedLogsOpenTheirLogAndRefuseEntriesLeavingTheFolder)
{
    const QString folder = ProgramFolder + QStringLiteral("zips/");
    QDir().mkpath(folder);
    QString error;
    ASSERT_TRUE(lv::writeZipArchive(folder + QStringLiteral("both.zip"),
                                    {{QStringLiteral("a.txt"), "text\r\n"}, {QStringLiteral("b.log"), "log\r\n"}},
                                    &error));
    ASSERT_TRUE(lv::writeZipArchive(folder + QStringLiteral("none.zip"), {{QStringLiteral("readme.md"), "x"}}, &error));
    ASSERT_TRUE(lv::writeZipArchive(folder + QStringLiteral("evil.zip"),
                                    {{QStringLiteral("ok.log"), "x"}, {QStringLiteral("../escaped.log"), "x"}}, &error));

    TFeedProcessor processor(gear);
    TReplay replay(processor);
    QStringList messages;
    QObject::connect(&replay, &TReplay::Message, &replay, [&messages](const QString& t) { messages << t; });

    ASSERT_EQ(replay.Open(folder + QStringLiteral("both.zip")), TReplay::OpenResult::Opened);
    EXPECT_EQ(replay.FileName(), folder + QStringLiteral("b.log"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("a.txt")));
    EXPECT_EQ(replay.PlaybackPath + QLatin1Char('/'), folder);

    EXPECT_EQ(replay.Open(folder + QStringLiteral("none.zip")), TReplay::OpenResult::NoReplayEntry);
    EXPECT_TRUE(replay.IsOpen()); // the file open before stays open

    EXPECT_EQ(replay.Open(folder + QStringLiteral("evil.zip")), TReplay::OpenResult::Failed);
    EXPECT_FALSE(QFile::exists(ProgramFolder + QStringLiteral("escaped.log")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("ok.log")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Unable to open file:") + folder + QStringLiteral("evil.zip")));

    EXPECT_EQ(replay.Open(folder + QStringLiteral("missing.log")), TReplay::OpenResult::Failed);
    EXPECT_EQ(messages.last(), QStringLiteral("Unable to open file:") + folder + QStringLiteral("missing.log"));
    EXPECT_FALSE(replay.IsOpen());
    EXPECT_EQ(replay.MenuCaption(), QStringLiteral("Replay"));
}

TEST_F(Replay, CloseDuringAPlayEndsItAndTurnsTheDatabaseBackOn)
{
    const QString log = WriteLog(SmallRace());
    TFeedProcessor processor(gear);
    TReplay replay(processor);
    replay.SetSpeed(10);
    replay.DisableDB = true;
    double mapSpeed = 0;
    QObject::connect(&replay, &TReplay::MapReplaySpeed, &replay, [&mapSpeed](double s) { mapSpeed = s; });
    ASSERT_EQ(replay.Open(log), TReplay::OpenResult::Opened);
    replay.Play();
    EXPECT_EQ(mapSpeed, 10);
    ASSERT_TRUE(WaitFor([&] { return replay.LinesFed() > 20; }));
    EXPECT_TRUE(replay.MenuCaption().startsWith(QStringLiteral("Replay (")));
    EXPECT_FALSE(LogToDatabase);
    replay.Close();
    EXPECT_EQ(replay.CurrentState(), TReplay::State::NoFile);
    EXPECT_TRUE(LogToDatabase);
    EXPECT_EQ(mapSpeed, 1);
    const qint64 fed = replay.LinesFed();
    QCoreApplication::processEvents();
    EXPECT_EQ(replay.LinesFed(), fed);
}

} // namespace
