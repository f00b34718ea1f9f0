#include "FeedTestSupport.h"

#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feedsim/RaceGenerator.h"
#include "model/SectionBests.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Windows that answer as a test says and remember what they were told.
class TestWindows : public TFeedWindows {
public:
    bool CombineQSessions() const override { return combineQ; }
    bool ReplayFileLoaded() const override { return replay; }
    bool ConfirmNewSession(const QString&, const QString&) override
    {
        ++questions;
        return answer;
    }
    void NoteChanges(const TDisplayChanges& changes) override
    {
        announcements.append(changes.Announcements);
        notices.push_back(changes);
    }
    void SetCaption(const QString& text) override { caption = text; }

    bool combineQ = false;
    bool replay = false;
    bool answer = true;
    int questions = 0;
    QStringList announcements;
    std::vector<TDisplayChanges> notices;
    QString caption;
};

QByteArray LapLine(const char* car, int seq, int lap, const char* code = "R1.L")
{
    const QByteArray s = QByteArray::number(seq, 16);
    const QByteArray l = QByteArray::number(lap, 16);
    const QByteArray e = QByteArray::number(lap * 900000, 16);
    return Rec({"$C", "N", s.constData(), code, "1", car, "1", l.constData(), e.constData(), "DBBA0", "T", "DBBA0",
                "1", "0", "0", "0", "0", "", "", "Active", "G", "0", "0", "1", "0", "Driver", ""});
}

// The run record that gives the session its code (and with it a new session
// once the session has another).
QByteArray RunLine(const char* code, const char* runType = "R", const char* runName = "Race")
{
    return Rec({"$R", "N", "1", code, "Cup", "Cup", runName, runType, "5F5E1000"});
}

// A short generated session of `cars` cars on a four-section course; its
// stream opens with the run, track, timing-line and entry records.
QByteArray GeneratedSession(lv::feedsim::SessionType type, int cars, lv::feedsim::TrackLayout* track = nullptr)
{
    lv::feedsim::GeneratorOptions o;
    o.cars = cars;
    o.sections = 4;
    o.session = type;
    o.durationHours = 0.02;
    o.seed = 3;
    lv::feedsim::RaceGenerator generator(o);
    if (track)
        *track = generator.track();
    return QByteArray::fromStdString(generator.generateAll());
}

class Processor : public FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        {
            QMutexLocker lock(&InputLock);
            InputBuffer.clear();
        }
        SessionLog.Close();
        LiveSessionInfo.RunType = QStringLiteral("R");
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("proc.abs"), true));
        processor = std::make_unique<TFeedProcessor>(gear, &windows);
        // The completed-lap event stands in for the records that change the
        // session (run and heartbeat records): it runs inside the decoder call.
        gear.OnCompletedLap = [this](TCompetitorInfo&, int lap) {
            auto it = changes.find(lap);
            if (it != changes.end())
                it->second();
        };
    }
    void TearDown() override
    {
        processor.reset();
        CloseSessionDatabases();
        SessionLog.Close();
        FeedTest::TearDown();
    }

    void Entry(const char* number)
    {
        const int32_t idx = FindOrAddCompetitor(QString::fromLatin1(number), -1, true, -1, -1, false);
        LiveCompetitors[idx].ClassName = QStringLiteral("GT");
    }
    void Input(const QByteArray& bytes)
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(bytes);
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

    TestWindows windows;
    std::unique_ptr<TFeedProcessor> processor;
    std::map<int, std::function<void()>> changes;
};

TEST_F(Processor, PassStopsAtAPartialRecord)
{
    Entry("7");
    const QByteArray partial = "$C\xA6N\xA6" "2\xA6R1.L";
    Input(LapLine("7", 1, 1) + partial);
    processor->ProcessInput();
    EXPECT_EQ(LiveCompetitors[0].Laps, 1);
    EXPECT_EQ(Waiting(), partial);
    ASSERT_FALSE(windows.notices.empty());
    EXPECT_EQ(windows.notices.back().Cars, QStringList {QStringLiteral("7")});
    EXPECT_FALSE(processor->ProcessingInput);
}

// Each pass tells what it changed, and only that: a pass without a completed
// lap raises no laps bit, a lower session best of a section raises its bit.
TEST_F(Processor, EachPassNoticesOnlyItsOwnChanges)
{
    Entry("7");
    Input(LapLine("7", 1, 1));
    processor->ProcessInput();
    ASSERT_EQ(windows.notices.size(), 1u);
    EXPECT_TRUE(windows.notices[0].has(dcLaps));
    EXPECT_TRUE(windows.notices[0].has(dcBestLaps));
    EXPECT_FALSE(windows.notices[0].has(dcBestSections));
    EXPECT_EQ(windows.notices[0].Cars, QStringList {QStringLiteral("7")});

    // The same record again: the car is reported, no lap was completed.
    Input(LapLine("7", 1, 1));
    processor->ProcessInput();
    ASSERT_EQ(windows.notices.size(), 2u);
    EXPECT_TRUE(windows.notices[1].has(dcCars));
    EXPECT_FALSE(windows.notices[1].has(dcLaps));
    EXPECT_FALSE(windows.notices[1].has(dcBestLaps));

    // A section best of the session, found while the record is handled.
    LiveTrackData.Sections.setLength(1);
    changes[2] = [] {
        TCompetitorInfo& c = LiveCompetitors[0];
        c.OptimalLap.Sections.setLength(1);
        c.OptimalLap.Sections[0].SectionTime = 30000;
        UpdateSessionBestSection(c, 0);
    };
    Input(LapLine("7", 2, 2));
    processor->ProcessInput();
    ASSERT_EQ(windows.notices.size(), 3u);
    EXPECT_TRUE(windows.notices[2].has(dcBestSections));
    EXPECT_TRUE(windows.notices[2].has(dcLaps));
    // A slower time is no new best.
    changes[3] = [] {
        LiveCompetitors[0].OptimalLap.Sections[0].SectionTime = 31000;
        UpdateSessionBestSection(LiveCompetitors[0], 0);
    };
    Input(LapLine("7", 3, 3));
    processor->ProcessInput();
    ASSERT_EQ(windows.notices.size(), 4u);
    EXPECT_FALSE(windows.notices[3].has(dcBestSections));
}

TEST_F(Processor, FirstSessionCodeAndTestCodesStartNothing)
{
    Entry("7");
    LiveSessionInfo.SessionCode.clear();
    Input(RunLine("R1.L") + LapLine("7", 1, 1));
    processor->ProcessInput();
    EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
    EXPECT_EQ(LiveCompetitors.length(), 1);
    EXPECT_TRUE(windows.announcements.isEmpty());

    LiveSessionInfo.SessionCode = QStringLiteral("XT00");
    Input(RunLine("R2.L") + LapLine("7", 2, 2));
    processor->ProcessInput();
    EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R2.L"));
    EXPECT_EQ(LiveCompetitors.length(), 1);
    EXPECT_TRUE(windows.announcements.isEmpty());
}

// A run, track or heartbeat record that would give the session another code
// is left unread, nothing of it decoded, until the caller has begun the new
// session; a record that gives no other code, or that is filtered out, is read.
TEST_F(Processor, DecoderKnowsANewSessionBeforeReadingItsRecord)
{
    const QByteArray track = Rec({"$T", "N", "1", "P1.L", "Ring", "R", "1.5", "1", "S1", "31680", "SF", "SF"});
    const QByteArray beat = Rec({"$H", "N", "1", "P1.L", "Y", "65000000", "3E8", "0", "0"});
    struct Case {
        const char* name;
        QByteArray record;
        const char* current;
        bool readTrack;
        bool stops;
    } cases[] = {
        {"run record", RunLine("P1.L", "P", "Practice"), "R1.L", true, true},
        {"track record", track, "R1.L", true, true},
        {"heartbeat", beat, "R1.L", true, true},
        {"the same code", RunLine("R1.L"), "R1.L", true, false},
        {"the first code", RunLine("P1.L", "P", "Practice"), "", true, false},
        {"after a test session", beat, "XT00", true, false},
        {"track records ignored", track, "R1.L", false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        InitSessionInfo();
        FlagList.reset();
        LiveTrackData.TrackRecordText.clear();
        TSessionInfo& s = LiveSessionInfo;
        s.SessionCode = QString::fromLatin1(k.current);
        s.RunType = QStringLiteral("R");
        s.RunName = QStringLiteral("Race");
        s.TrackStatus = QStringLiteral("G");
        gear.SetFilter(TTimeGear::fsTrack, k.readTrack);
        const int received = gear.InCount;
        TFeedBuffer buffer;
        buffer.append(k.record);
        const int status = gear.ProcessRecord(buffer, true);
        if (!k.stops) {
            EXPECT_NE(status, stNewSession);
            EXPECT_TRUE(buffer.isEmpty());
            continue;
        }
        EXPECT_EQ(status, stNewSession);
        EXPECT_EQ(gear.Note.NewSessionCode, QStringLiteral("P1.L"));
        EXPECT_EQ(buffer.toByteArray(), k.record);
        EXPECT_EQ(gear.InCount, received);
        EXPECT_EQ(s.SessionCode, QString::fromLatin1(k.current));
        EXPECT_EQ(s.RunName, QStringLiteral("Race"));
        EXPECT_EQ(s.TrackStatus, QStringLiteral("G"));
        EXPECT_TRUE(FlagList.isEmpty());
        // The new session begun (its code cleared), the record is read into it.
        s.SessionCode.clear();
        EXPECT_NE(gear.ProcessRecord(buffer, true), stNewSession);
        EXPECT_EQ(s.SessionCode, QStringLiteral("P1.L"));
        EXPECT_EQ(gear.InCount, received + 1);
    }
    gear.SetFilter(TTimeGear::fsTrack, true);
}

TEST_F(Processor, LiveSessionChangeOpensANewLogAndClearsData)
{
    TInputThread thread; // not started: it names the server in the log
    LiveSessionInfo.EventName = QStringLiteral("Cup");
    LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    TInputThread::NewSession(&thread);
    const QString firstLog = SessionLogName;
    processor->SetInputThread(&thread);
    Entry("7");
    Input(LapLine("7", 1, 1) + RunLine("R2.L") + LapLine("7", 2, 2, "R2.L"));
    processor->ProcessInput();
    ASSERT_EQ(windows.announcements.size(), 1);
    EXPECT_TRUE(windows.announcements[0].startsWith(QStringLiteral("Clear Data - New Session found. ")));
    EXPECT_NE(SessionLogName, firstLog);
    EXPECT_TRUE(SessionLogName.contains(QStringLiteral("(R2.L)")));
    QFile first(firstLog);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_FALSE(first.readAll().contains("*** Close Session")); // still green: no close
    // Cleared, then the next record of the pass added the car again.
    ASSERT_EQ(LiveCompetitors.length(), 1);
    EXPECT_EQ(LiveCompetitors[0].Laps, 2);
    EXPECT_TRUE(LiveCompetitors[0].ClassName.isEmpty());
}

TEST_F(Processor, ColdTrackFinishesTheSessionOnce)
{
    LiveSessionInfo.EventName = QStringLiteral("Cup");
    LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    TInputThread::NewSession(nullptr);
    Entry("7");
    changes[2] = [] { LiveSessionInfo.TrackStatus = QStringLiteral("COLD"); };
    Input(LapLine("7", 1, 1) + LapLine("7", 2, 2) + LapLine("7", 3, 3));
    processor->ProcessInput();
    const QByteArray log = LogText();
    EXPECT_EQ(log.count("*** Session Finished - Cup"), 1);
    EXPECT_TRUE(log.contains(" G to COLD ***"));
    EXPECT_EQ(log.count("*** Close Session - Cup"), 1);
    EXPECT_TRUE(processor->UnsavedSession);
}

// "Combine Q Sessions" joins a qualifying to the qualifying before it: the
// run record of the second is read into the joined session.
TEST_F(Processor, CombinedQualifyingKeepsTheCars)
{
    windows.combineQ = true;
    LiveSessionInfo.SessionCode = QStringLiteral("Q1.L");
    LiveSessionInfo.RunType = QStringLiteral("Q");
    Entry("7");
    Input(LapLine("7", 1, 1, "Q1.L") + RunLine("Q2.L", "Q", "Qualifying"));
    processor->ProcessInput();
    EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("Q2.L"));
    ASSERT_EQ(LiveCompetitors.length(), 1);
    EXPECT_EQ(LiveCompetitors[0].Laps, 1);
    EXPECT_EQ(LiveCompetitors[0].Rank, 0);
    EXPECT_EQ(LiveCompetitors[0].LineCrossingTime, -1);
    EXPECT_TRUE(Scoreboards[0].isEmpty());
    EXPECT_TRUE(windows.announcements.isEmpty());
}

// A practice before the qualifying is a session of its own: cleared as any other.
TEST_F(Processor, PracticeIsNotCombinedWithTheQualifyingAfterIt)
{
    windows.combineQ = true;
    LiveSessionInfo.SessionCode = QStringLiteral("P1.L");
    LiveSessionInfo.RunType = QStringLiteral("P");
    Entry("7");
    Input(RunLine("Q1.L", "Q", "Qualifying") + LapLine("7", 1, 1, "Q1.L"));
    processor->ProcessInput();
    // Cleared: the car comes back only from the qualifying's own record,
    // without the practice's entry.
    ASSERT_EQ(LiveCompetitors.length(), 1);
    EXPECT_TRUE(LiveCompetitors[0].ClassName.isEmpty());
    ASSERT_EQ(windows.announcements.size(), 1);
    EXPECT_TRUE(windows.announcements[0].startsWith(QStringLiteral("Clear Data - New Session found. ")));
}

// Declined: nothing of the record that brought the code is read, so the
// session shown keeps its code, run name and type, and the input after it goes.
TEST_F(Processor, ReplayNewSessionDeclined)
{
    windows.replay = true;
    windows.answer = false;
    LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
    LiveSessionInfo.RunName = QStringLiteral("Race");
    Entry("7");
    Input(LapLine("7", 1, 1) + RunLine("P1.L", "P", "Practice") + LapLine("7", 2, 2, "P1.L"));
    processor->ProcessInput();
    EXPECT_EQ(windows.questions, 1);
    EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
    EXPECT_EQ(LiveSessionInfo.RunName, QStringLiteral("Race"));
    EXPECT_EQ(LiveSessionInfo.RunType, QStringLiteral("R"));
    EXPECT_TRUE(Waiting().isEmpty());
    EXPECT_EQ(LiveCompetitors[0].Laps, 1);
    EXPECT_EQ(processor->NewSessionsDeclined, 1);
}

// Practice, then the race's records: the race's run record brings the new
// code, the old session is cleared once (a replay asks once), and the race
// starts with its own opening records. The track the clear emptied is no new
// definition, so no code is made from series and run name before the track
// record comes, in a later pass, to count as another new session.
TEST_F(Processor, NewSessionClearsOnceAndStartsWithItsOpeningRecords)
{
    using lv::feedsim::SessionType;
    lv::feedsim::TrackLayout track;
    const QByteArray practice = GeneratedSession(SessionType::Practice, 3);
    const QByteArray race = GeneratedSession(SessionType::Race, 5, &track);
    for (const bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "replay" : "live");
        ResetModelState();
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("proc.abs"), true));
        TestWindows w;
        w.replay = replay;
        processor = std::make_unique<TFeedProcessor>(gear, &w);

        Input(practice);
        processor->ProcessInput();
        ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("P1.L"));
        ASSERT_EQ(LiveCompetitors.length(), 3);
        w.notices.clear();

        // A line a pass, as a replay feeds them (and as live bursts may split them).
        for (const QByteArray& line : race.split('\n')) {
            Input(line + '\n');
            processor->ProcessInput();
        }
        EXPECT_EQ(w.questions, replay ? 1 : 0);
        const auto clears = std::count_if(w.notices.begin(), w.notices.end(),
                                          [](const TDisplayChanges& c) { return c.has(dcSessionCleared); });
        EXPECT_EQ(clears, 1);
        EXPECT_EQ(w.announcements.filter(QStringLiteral("Clear Data - New Session found.")).size(), 1);
        EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
        EXPECT_EQ(LiveSessionInfo.RunType, QStringLiteral("R"));
        EXPECT_EQ(LiveSessionInfo.RunName, QStringLiteral("Race"));
        EXPECT_EQ(LiveCompetitors.length(), 5);
        EXPECT_EQ(LiveTrackData.TimeLines.length(), qsizetype(track.lines.size()));
        QStringList sections;
        for (const TSectionData& section : LiveTrackData.Sections)
            sections << section.Name;
        for (const lv::feedsim::TrackSection& section : track.sections)
            EXPECT_TRUE(sections.contains(QString::fromStdString(section.name))) << section.name;
        EXPECT_EQ(LiveTrackData.TrackName, QString::fromStdString(track.name));
        EXPECT_TRUE(Waiting().isEmpty());
        processor.reset();
    }
}

// The input thread writes each line to the log as it arrives, before the loop
// finds the new code among them: the new session's log begins with the record
// that brought the code and holds every line after it once, and the log the
// lines were first written to ends before that record.
TEST_F(Processor, NewSessionLogBeginsWithTheRecordThatBroughtItsCode)
{
    using lv::feedsim::SessionType;
    TInputThread thread; // not started: it names the server in the log
    processor->SetInputThread(&thread);
    // What the input thread does with each burst of lines it receives.
    auto receive = [this](const QByteArray& lines) {
        QMutexLocker lock(&InputLock);
        SessionLog.WriteRaw(lines);
        InputBuffer.append(lines);
    };
    TInputThread::NewSession(&thread);
    const QString firstLog = SessionLogName;
    const QByteArray practice = GeneratedSession(SessionType::Practice, 3);
    receive(practice);
    processor->ProcessInput();
    ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("P1.L"));

    // The race's opening records and a little more arrive before the loop
    // runs; the rest comes after the change.
    const QByteArray race = GeneratedSession(SessionType::Race, 5);
    const qsizetype runRecord = race.indexOf("$R");
    ASSERT_GT(runRecord, 0);
    const qsizetype split = race.indexOf("\r\n$H") + 2;
    ASSERT_GT(split, runRecord);
    receive(race.left(split));
    processor->ProcessInput();
    ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
    ASSERT_NE(SessionLogName, firstLog);
    receive(race.mid(split));
    processor->ProcessInput();

    const QByteArray log = LogText();
    EXPECT_TRUE(log.startsWith("*** New Session - Lapvane Endurance Cup (R1.L)")) << log.left(80).toStdString();
    const qsizetype firstLineEnd = log.indexOf("\r\n") + 2;
    EXPECT_EQ(log.mid(firstLineEnd), race.mid(runRecord));
    QFile first(firstLog);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_TRUE(first.readAll().endsWith(practice + race.left(runRecord)));
}

TEST_F(Processor, StatusTimerDropsTelemetryAndOldMarks)
{
    Entry("7");
    Entry("8");
    LiveCompetitors[0].Telemetry.HasData = true;
    // Well inside the 30 s, so a slow (sanitizer) build still counts it as recent.
    LiveCompetitors[0].Telemetry.ReceivedAt = DateTimeNow() - 20.0 / 86400.0;
    LiveCompetitors[1].Telemetry.HasData = true;
    LiveCompetitors[1].Telemetry.ReceivedAt = DateTimeNow() - 31.0 / 86400.0;
    const QByteArray timing = LapLine("7", 1, 1);
    const QByteArray telemetry = Rec({"$P", "7", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    QByteArray expected;
    while (Waiting().size() <= TTimeGear::TelemetryBackPressure) {
        Input(telemetry + timing);
        expected += timing;
    }
    processor->StatusTimer();
    EXPECT_EQ(Waiting(), expected);
    EXPECT_TRUE(LiveCompetitors[0].Telemetry.HasData);
    EXPECT_FALSE(LiveCompetitors[1].Telemetry.HasData);
}

TEST_F(Processor, InjectLineDecodesWithTheTrackFilterOn)
{
    gear.SetFilter(TTimeGear::fsTrack, false);
    Entry("7");
    EXPECT_EQ(processor->InjectLine(QString::fromLatin1(LapLine("7", 1, 1).chopped(2))), stCarChanged);
    EXPECT_FALSE(gear.Filter(TTimeGear::fsTrack));
    EXPECT_EQ(LiveCompetitors[0].Laps, 1);
}

} // namespace
