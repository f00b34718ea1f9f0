// Section, line-crossing and invalid-lap records, and the timeline monitor.

#include "FeedTestSupport.h"

#include "feed/FeedRecords.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"

namespace {

class Crossings : public CourseFeedTest {
protected:
    void SetUp() override
    {
        CourseFeedTest::SetUp();
        ASSERT_GE(GetTimeLineIndex(QStringLiteral("T1"), false), 0);
    }
    int Cross(const char* car, const char* line, const char* hexTime, const char* flag = "G", const char* status = "")
    {
        return Feed(Rec({"$L", "N", "1", "R1.L", car, "10", line, "A", hexTime, flag, status}));
    }
    const TLineCrossings& Line(const char* name)
    {
        return LineCrossings[GetTimeLineIndex(QString::fromLatin1(name), false)];
    }
};

TEST_F(Crossings, UnknownLineOrCarNumber)
{
    EXPECT_EQ(Cross("7", "NOPE", "3E8"), stCarChanged);
    EXPECT_EQ(Cross("", "T1", "3E8"), stCarChanged);
    EXPECT_EQ(LiveCompetitors.length(), 0);
    EXPECT_EQ(Cross("7", "T1", "3E8"), stCrossing);
    EXPECT_EQ(Car("7").Telemetry.LastLine, QStringLiteral("T1"));
    EXPECT_EQ(Car("7").Status, QStringLiteral("Active"));
}

TEST_F(Crossings, GapToTheCarAheadOnTheLine)
{
    Cross("1", "T1", "2710");
    Cross("2", "T1", "2AF8"); // 1 s later
    EXPECT_EQ(Car("2").GapOnTrack, 1000);
    EXPECT_EQ(Car("2").PriorCar, QStringLiteral("1"));
    // An older crossing than the line's latest: no gap, no car ahead.
    Cross("3", "T1", "2000");
    EXPECT_EQ(Car("3").GapOnTrack, 0);
    EXPECT_TRUE(Car("3").PriorCar.isEmpty());
    // The line's list stays in time order.
    const TLineCrossings& l = Line("T1");
    ASSERT_EQ(l.Crossings.length(), 3);
    EXPECT_EQ(l.Crossings[0].CarNumber, QStringLiteral("3"));
    EXPECT_EQ(l.Crossings[2].CarNumber, QStringLiteral("2"));
    EXPECT_EQ(l.LastCarNumber, QStringLiteral("2"));

    // Outside a race a pit-lane line takes no gap.
    LiveSessionInfo.RunType = QStringLiteral("P");
    Cross("1", "PI", "3A98");
    Cross("2", "PI", "3E80");
    EXPECT_EQ(Car("2").GapOnTrack, 1000); // still the gap at T1
}

TEST_F(Crossings, PitLaneLineWithNoCarAheadGivesNoGap)
{
    // The first car through the pit lane in the race has nobody ahead there.
    Cross("1", "T1", "2710");
    Cross("1", "PI", "4E20");
    EXPECT_EQ(Car("1").GapOnTrack, 0);
    EXPECT_TRUE(Car("1").PriorCar.isEmpty());
    // A car a second behind it in the lane has it ahead.
    Cross("2", "PI", "5208");
    EXPECT_EQ(Car("2").GapOnTrack, 1000);
    EXPECT_EQ(Car("2").PriorCar, QStringLiteral("1"));
    // Half an hour on, a car lapping in 90 s enters the lane: the car that
    // last passed there is no car ahead of it, and its gap is not 1,800 s.
    LiveSessionInfo.ElapsedSeconds = 3000;
    Cross("3", "T1", "1B7740"); // 1,800 s
    Car("3").LastLapTime = 90000;
    Cross("3", "PI", "1BC948"); // 21 s later
    EXPECT_EQ(Car("3").GapOnTrack, 0);
    EXPECT_TRUE(Car("3").PriorCar.isEmpty());
    // A car ahead in the lane within a lap still counts.
    Cross("4", "T1", "1B7B28");
    Car("4").LastLapTime = 90000;
    Cross("4", "PI", "1BDCD0"); // 5 s behind car 3
    EXPECT_EQ(Car("4").GapOnTrack, 5000);
    EXPECT_EQ(Car("4").PriorCar, QStringLiteral("3"));
    // A track line keeps the gap it measures, however long.
    Cross("5", "T2", "1BDCD0");
    EXPECT_EQ(Car("5").GapOnTrack, 0x1BDCD0);
}

TEST_F(Crossings, LapsAtTheControlLine)
{
    const int32_t plausible = LiveTrackData.MinPlausibleLapTime;
    ASSERT_GT(plausible, 1000);
    Cross("1", "SF", "3E8"); // the start: no lap yet
    TCompetitorInfo& c = Car("1");
    EXPECT_EQ(c.Laps, 0);
    EXPECT_EQ(c.CurrentLapNumber, 1);
    Cross("1", "SF", QByteArray::number(plausible + 60000, 16).toUpper().constData());
    EXPECT_EQ(c.Laps, 1);
    EXPECT_EQ(c.CurrentLapNumber, 2);
    EXPECT_EQ(c.ElapsedTime, plausible + 60000);

    // A car that took the checkered flag gets its time, not another lap.
    c.TrackStatus = QStringLiteral("K");
    Cross("1", "SF", QByteArray::number(2 * plausible + 120000, 16).toUpper().constData(), "C");
    EXPECT_EQ(c.Laps, 1);
    EXPECT_EQ(c.ElapsedTime, 2 * plausible + 120000);
}

TEST_F(Crossings, PitLaneStatusFromTheLines)
{
    Cross("4", "PI", "3E8");
    EXPECT_EQ(Car("4").Status, QStringLiteral("In Pit"));
    EXPECT_EQ(Car("4").Telemetry.LastLine, QStringLiteral("PI"));
    Cross("4", "T1", "7D0", "G", "P");
    EXPECT_EQ(Car("4").Status, QStringLiteral("Active")); // outside the pit window
}

// A late crossing at lap 0 that is checked for a pass against a car on lap 1
// has no lap before it to compare: it is recorded all the same.
TEST_F(Crossings, CrossingAtLapZeroIsRecorded)
{
    Cross("9", "T1", "7D0");
    Car("9").CurrentLapNumber = 1;
    Car("9").LapTimes.setLength(2);
    const int status = Cross("8", "T1", "5DC"); // earlier than car 9's
    EXPECT_EQ(status, stCrossing);
    const TLineCrossings& l = Line("T1");
    ASSERT_EQ(l.Crossings.length(), 2);
    EXPECT_EQ(l.Crossings[0].CarNumber, QStringLiteral("8"));
    EXPECT_EQ(Car("8").Telemetry.LastLine, QStringLiteral("T1"));
}

TEST_F(Crossings, PassesCountedOnceForEachCar)
{
    // Cars 1 and 2 cross SF and then T1; car 3 crossed SF before both of them
    // and is filed at T1 before them: it passed each once.
    Cross("3", "SF", "3E8");
    Cross("1", "SF", "7D0");
    Cross("2", "SF", "BB8");
    Cross("1", "T1", "2710");
    Cross("2", "T1", "2AF8");
    Cross("3", "T1", "2328");
    const TCompetitorInfo& a = Car("1");
    const TCompetitorInfo& b = Car("2");
    const TCompetitorInfo& c = Car("3");
    const int32_t la = a.CurrentLapNumber;
    EXPECT_EQ(a.LapTimes[la].PassedBy, 0);
    EXPECT_EQ(c.LapTimes[c.CurrentLapNumber].Passes, 0);

    // Now a car that was behind both at SF is filed before them at T1.
    Cross("4", "SF", "FA0");
    Cross("4", "T1", "2000");
    const TCompetitorInfo& d = Car("4");
    EXPECT_EQ(d.LapTimes[d.CurrentLapNumber].Passes, 3);
    EXPECT_EQ(a.LapTimes[la].PassedBy, 1);
    EXPECT_EQ(b.LapTimes[b.CurrentLapNumber].PassedBy, 1);
    const int32_t s1 = GetSectionIndex(QStringLiteral("S1"));
    EXPECT_EQ(d.LapTimes[d.CurrentLapNumber].Sections[s1].Passes, 3);
}

TEST_F(Crossings, DateTimeStampedCrossing)
{
    LiveSessionInfo.StartDateTime = UnixTimeToDateTime(1600000000);
    LiveSessionInfo.FeedDateTime = LiveSessionInfo.StartDateTime;
    // 1600000010.5 s in microseconds, with f6 "-1".
    const QByteArray stamp = QByteArray::number(qint64(1600000010500000), 16).toUpper();
    Feed(Rec({"$L", "N", "1", "R1.L", "5", "-1", "T1", "A", stamp.constData(), "G", "T"}));
    EXPECT_NEAR(double(Car("5").LineCrossingTime), 10500.0, 1.0);

    // Start unknown, joined five minutes into a session dated years before this
    // computer's clock: the start comes from the feed's heartbeat less its session time.
    LiveSessionInfo.StartDateTime = 0;
    LiveSessionInfo.FeedDateTime = UnixTimeToDateTime(1600000300);
    LiveSessionInfo.ElapsedSeconds = 300;
    const QByteArray later = QByteArray::number(qint64(1600000312250000), 16).toUpper();
    Feed(Rec({"$L", "N", "1", "R1.L", "6", "-1", "T1", "A", later.constData(), "G", "T"}));
    EXPECT_NEAR(LiveSessionInfo.StartDateTime, UnixTimeToDateTime(1600000000), 1e-9);
    EXPECT_NEAR(double(Car("6").LineCrossingTime), 312250.0, 1.0);
}

TEST_F(Crossings, InvalidLapMarksTheRow)
{
    lv::Table& t = *tblSessionLog;
    ASSERT_TRUE(t.append());
    t.setText(u"SessionCode", QStringLiteral("R1.L"));
    t.setText(u"Number", QStringLiteral("7"));
    t.setInt(u"ElapsedTime", 90000);
    t.setInt(u"TransponderID", 16);
    t.setText(u"Status", QStringLiteral("Active"));
    ASSERT_TRUE(t.post());
    EXPECT_EQ(Feed(Rec({"$I", "U", "1", "R1.L", "7", "10", "15F90"})), 0);
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("7")}));
    EXPECT_EQ(t.asText(u"Status"), QStringLiteral("Active"));
    Feed(Rec({"$I", "N", "1", "R1.L", "7", "10", "15F90"}));
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("7")}));
    EXPECT_EQ(t.asText(u"Status"), QStringLiteral("Invalidated"));
    Feed(Rec({"$I", "N", "1", "R1.L", "8", "10", "15F90"}));
    EXPECT_EQ(t.recordCount(), 1);
    Feed(Rec({"$I", "N", "1", "R1.L", "8", "10", "zz"}));
    EXPECT_EQ(gear.ErrorCount, 1);
}

// "$S": f5 car, f6 transponder, f7 section, f8 time of day at its end, f9 time, f10 lap.
class Sections : public Crossings {
protected:
    int Section(const char* car, const char* name, const char* tod, const char* time, const char* lap,
                const char* cls = "N")
    {
        return Feed(Rec({"$S", cls, "1", "R1.L", car, "10", name, tod, time, lap}));
    }
};

TEST_F(Sections, IgnoredRecordsAndUnknownCars)
{
    FindOrAddCompetitor(QStringLiteral("1"), -1, true);
    EXPECT_EQ(Section("1", "S1", "3E8", "3E8", "0", "R"), 4);
    EXPECT_EQ(Section("1", "S1", "3E8", "0", "0"), 4);
    EXPECT_EQ(Car("1").LapTimes.length(), 0);
    EXPECT_EQ(Section("2", "S1", "3E8", "3E8", "0"), 4);
    EXPECT_EQ(LiveCompetitors.length(), 1);
    gear.FeedVersion = QStringLiteral("1.3");
    Section("2", "S1", "3E8", "3E8", "0");
    EXPECT_EQ(LiveCompetitors.length(), 2);
}

TEST_F(Sections, LapIndexFollowsTheSessionClock)
{
    LiveSessionInfo.ElapsedSeconds = 0;
    FindOrAddCompetitor(QStringLiteral("1"), -1, true);
    const int32_t s1 = GetSectionIndex(QStringLiteral("S1"));
    Section("1", "S1", "3E8", "1F4", "2");
    ASSERT_GE(Car("1").LapTimes.length(), 3);
    EXPECT_EQ(Car("1").LapTimes[2].Sections[s1].SectionTime, 500);
    LiveSessionInfo.ElapsedSeconds = 10;
    Section("1", "S1", "7D0", "258", "2");
    ASSERT_GE(Car("1").LapTimes.length(), 4);
    const TSectionTimes& e = Car("1").LapTimes[3].Sections[s1];
    EXPECT_EQ(e.SectionTime, 600);
    EXPECT_EQ(e.Lap, 3);
    EXPECT_EQ(e.EntryTime, 2000 - 600);
    EXPECT_EQ(e.ExitTime, 2000);
}

TEST_F(Sections, StartTimeFromTheFirstSectionAtTheControlLine)
{
    TSessionInfo& s = LiveSessionInfo;
    s.TrackStatus = QStringLiteral("G");
    s.SessionDate = 45000;
    Cross("1", "SF", "186A0"); // elapsed 100000
    TCompetitorInfo& c = Car("1");
    ASSERT_EQ(c.Telemetry.LastLine, QStringLiteral("SF"));
    c.ElapsedTime = 100000;
    Section("1", "S3", "2BF20", "7530", "0"); // ends at SF at 180000 of the day
    EXPECT_EQ(s.StartTime, 80000);
    EXPECT_DOUBLE_EQ(s.StartDateTime, 45000 + 80000 / 1000.0 / 86400.0);
    // Later entries take their elapsed time from the time of day.
    Section("1", "S1", "30D40", "4E20", "1");
    const int32_t s1 = GetSectionIndex(QStringLiteral("S1"));
    EXPECT_EQ(c.LapTimes[2].Sections[s1].ElapsedTime, 200000 - 80000);
}

// The record's section is the first whose name reads the same ignoring case
// (then one by alias), and the lap keeps the text of the first section named
// exactly so; a non-ASCII name leaves the case to the library.
TEST_F(Sections, SectionFoundAsTheLookUpFindsIt)
{
    auto add = [](const QString& name, const char* alias) {
        TSectionData d;
        d.Name = name;
        d.Alias = QString::fromLatin1(alias);
        d.StartLine = QStringLiteral("T1");
        d.EndLine = QStringLiteral("T2");
        LiveTrackData.Sections.append(d);
    };
    add(QStringLiteral("xy"), "");
    add(QStringLiteral("XY"), "");
    add(QStringLiteral("Zz"), "AL1");
    add(QStringLiteral("K\u212A"), ""); // the Kelvin sign folds to "k"
    LiveTrackData.SectionCount = LiveTrackData.Sections.length();
    FindOrAddCompetitor(QStringLiteral("1"), -1, true);

    const char* names[] = {"xy", "XY", "xY", "zz", "AL1", "al1", "kk", "KK", "s1", "S1", "nope", "L2"};
    int lap = 1;
    for (const char* name : names) {
        const QString text = QString::fromLatin1(name);
        const int32_t index = GetSectionIndex(text);
        const TSectionData* exact = nullptr;
        for (const TSectionData& d : LiveTrackData.Sections) {
            if (d.Name == text) {
                exact = &d;
                break;
            }
        }
        const QByteArray hexLap = QByteArray::number(lap, 16);
        Section("1", name, "3E8", "1F4", hexLap.constData());
        const TCompetitorInfo& c = Car("1");
        SCOPED_TRACE(name);
        if (index < 0) {
            for (int32_t j = 0; lap + 1 < c.LapTimes.length() && j < c.LapTimes[lap + 1].Sections.length(); ++j)
                EXPECT_EQ(c.LapTimes[lap + 1].Sections[j].SectionTime, 0);
        } else {
            ASSERT_GT(c.LapTimes.length(), lap + 1);
            const TSectionTimes& e = c.LapTimes[lap + 1].Sections[index];
            EXPECT_EQ(e.SectionTime, 500);
            EXPECT_EQ(e.SectionName, text);
            if (exact)
                EXPECT_EQ(e.SectionName.constData(), exact->Name.constData());
            else
                EXPECT_NE(e.SectionName.constData(), LiveTrackData.Sections[index].Name.constData());
        }
        ++lap;
    }
}

TEST_F(Sections, RowsArePerKeyAndPitPassesPerLap)
{
    TSessionInfo& s = LiveSessionInfo;
    s.TrackStatus = QStringLiteral("G");
    s.StartTime = 5000;
    FindOrAddCompetitor(QStringLiteral("1"), -1, true);
    Section("1", "S1", "3E8", "1F4", "1"); // time of day before the start
    Section("1", "S1", "3E8", "1F4", "1");
    lv::Table& t = *tblSectionLog;
    ASSERT_TRUE(t.locate(u"Number;Section", {QStringLiteral("1"), QStringLiteral("S1")}));
    EXPECT_EQ(t.asInt(u"ElapsedTime"), 0);
    int64_t rows = 0;
    for (bool ok = t.first(); ok && !t.eof(); ok = t.next())
        rows += t.asText(u"Section") == QLatin1String("S1") ? 1 : 0;
    EXPECT_EQ(rows, 1);

    // Two reports of one pass give one entry; a pass on a later lap another
    // (two laps on, as the pit control line is not the control line).
    LiveTrackData.PitControlLine = QStringLiteral("SFP");
    Section("1", "L2", "7530", "4E20", "3");
    Section("1", "L2", "7530", "4E20", "3");
    EXPECT_EQ(Car("1").SectionTimes.length(), 1);
    Section("1", "L2", "C350", "4E20", "4");
    EXPECT_EQ(Car("1").SectionTimes.length(), 1);
    Section("1", "L2", "EA60", "4E20", "5");
    EXPECT_EQ(Car("1").SectionTimes.length(), 2);
}

// The timeline monitor over a track set up by hand: lines A, B, C, D on the
// racing line, sections S1 A-B, S2 B-C, S3 C-D.
class Monitor : public FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        gear.SetFilter(TTimeGear::fsMonitorTimelines, true);
        gear.MissCountThreshold = 0;
        const char* names[] = {"A", "B", "C", "D"};
        for (int k = 0; k < 4; ++k) {
            TTimeLine l;
            l.Name = l.TrackLine = QString::fromLatin1(names[k]);
            l.LapDistance = 1000.0 * k;
            l.Live = true;
            SetLineLastCrossingTOD(l, 5000);
            LiveTrackData.TimeLines.append(l);
        }
        AddSection("S1", "A", "B", "S");
        AddSection("S2", "B", "C", "S");
        AddSection("S3", "C", "D", "SPD");
        LiveTrackData.TrackLength = 2.5;
        LiveTrackData.SectionCount = 3;
        SectionTimesScratch.setLength(3);
        for (int i = 0; i < 5; ++i)
            FindOrAddCompetitor(QString::number(i + 1), -1, true);
    }
    void AddSection(const char* name, const char* from, const char* to, const char* type)
    {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.StartLine = QString::fromLatin1(from);
        s.EndLine = QString::fromLatin1(to);
        s.SectionType = QString::fromLatin1(type);
        s.Usable = true;
        LiveTrackData.Sections.append(s);
    }
    TTimeLine& L(int k) { return LiveTrackData.TimeLines[k]; }
    QStringList Names() const
    {
        QStringList n;
        for (const TSectionData& s : LiveTrackData.Sections)
            n << s.Name;
        return n;
    }
};

TEST_F(Monitor, OffOrWithoutATimeNothingChanges)
{
    gear.SetFilter(TTimeGear::fsMonitorTimelines, false);
    gear.MonitorTimelines(9000);
    EXPECT_EQ(L(0).MissCount, 0);
    gear.SetFilter(TTimeGear::fsMonitorTimelines, true);
    gear.MonitorTimelines(0);
    EXPECT_EQ(L(0).MissCount, 0);
    EXPECT_TRUE(L(0).Live);
}

TEST_F(Monitor, MissesAndTheLimit)
{
    gear.MissCountThreshold = 100;
    SetLineLastCrossingTOD(L(0), 20000); // A was seen
    gear.MonitorTimelines(9000);
    EXPECT_EQ(L(0).MissCount, 0);
    EXPECT_EQ(L(1).MissCount, 1);
    EXPECT_EQ(L(2).MissCount, 1);
    EXPECT_EQ(L(3).MissCount, 0); // the last line is never examined
    // With 5 cars the limit is 20: the 21st miss retires the line.
    for (int k = 1; k < 20; ++k)
        gear.MonitorTimelines(9000);
    EXPECT_TRUE(L(1).Live);
    gear.MonitorTimelines(9000);
    EXPECT_FALSE(L(1).Live);
    // With a threshold of 0 the first miss retires.
    gear.MissCountThreshold = 0;
    L(1).Live = true;
    L(1).MissCount = 0;
    gear.MonitorTimelines(9000);
    EXPECT_FALSE(L(1).Live);
}

TEST_F(Monitor, RetiredLineIsBridgedOnceAndTheBridgeGoesWhenItReports)
{
    // Laps of car 1 with crossings of A and C on lap 1, none on lap 2.
    TCompetitorInfo& c = LiveCompetitors[0];
    c.LapTimes.setLength(3);
    c.LapTimes[1].Sections.setLength(3);
    c.LapTimes[1].Crossings.setLength(4);
    c.LapTimes[1].Crossings[0].ElapsedTime = 1000;
    c.LapTimes[1].Crossings[2].ElapsedTime = 4000;
    c.LapTimes[2].Sections.setLength(3);
    c.LapTimes[2].Crossings.setLength(4);

    SetLineLastCrossingTOD(L(0), 20000);
    SetLineLastCrossingTOD(L(2), 20000);
    gear.MonitorTimelines(9000); // B misses and retires
    EXPECT_FALSE(L(1).Live);
    EXPECT_EQ(Names(), QStringList({"S1", "S1+", "S2", "S3"}));
    const TSectionData& bridge = LiveTrackData.Sections[1];
    EXPECT_EQ(bridge.StartLine, QStringLiteral("A"));
    EXPECT_EQ(bridge.EndLine, QStringLiteral("C"));
    EXPECT_EQ(bridge.SectionType, QStringLiteral("C"));
    EXPECT_TRUE(bridge.Usable);
    EXPECT_NEAR(bridge.Length, 2000 / 1609.344, 1e-9);
    EXPECT_EQ(LiveTrackData.Sections[0].SectionType, QStringLiteral("X"));
    EXPECT_FALSE(LiveTrackData.Sections[0].Usable);
    EXPECT_EQ(LiveTrackData.SectionCount, 4);
    EXPECT_EQ(LiveTrackData.SSections, LiveTrackData.LSections + 1);
    EXPECT_EQ(SectionTimesScratch[1].SectionName, QStringLiteral("S1+"));
    ASSERT_EQ(c.LapTimes[1].Sections.length(), 4);
    EXPECT_EQ(c.LapTimes[1].Sections[1].SectionTime, 3000);
    EXPECT_EQ(c.LapTimes[1].Sections[1].Lap, 1);
    EXPECT_EQ(c.LapTimes[2].Sections[1].Lap, -1);
    EXPECT_EQ(c.LapTimes[2].Sections[1].SectionTime, 0);
    EXPECT_EQ(c.LapTimes[0].Sections.length(), 0); // an empty lap is left alone

    // Another pass adds no second bridge.
    gear.MonitorTimelines(9000);
    EXPECT_EQ(Names(), QStringList({"S1", "S1+", "S2", "S3"}));

    // B reports again: it is live, its sections are "S" again and the bridge goes.
    for (int k = 0; k < 3; ++k)
        SetLineLastCrossingTOD(L(k), 30000);
    gear.MonitorTimelines(25000);
    EXPECT_TRUE(L(1).Live);
    EXPECT_EQ(Names(), QStringList({"S1", "S2", "S3"}));
    EXPECT_EQ(LiveTrackData.Sections[0].SectionType, QStringLiteral("S"));
    EXPECT_TRUE(LiveTrackData.Sections[0].Usable);
    EXPECT_EQ(c.LapTimes[1].Sections.length(), 3);
    EXPECT_EQ(LiveTrackData.SectionCount, 3);
}

TEST_F(Monitor, SpeedSectionTypesGoToXAndBackToS)
{
    SetLineLastCrossingTOD(L(0), 20000);
    SetLineLastCrossingTOD(L(1), 20000);
    gear.MonitorTimelines(9000); // C retires: S2 and the SPD section S3
    EXPECT_EQ(LiveTrackData.Sections[GetSectionIndex(QStringLiteral("S3"))].SectionType, QStringLiteral("X"));
    for (int k = 0; k < 3; ++k)
        SetLineLastCrossingTOD(L(k), 30000);
    gear.MonitorTimelines(25000);
    EXPECT_EQ(LiveTrackData.Sections[GetSectionIndex(QStringLiteral("S3"))].SectionType, QStringLiteral("S"));
}

TEST_F(Monitor, BridgeAfterATrapSectionIsNotRepeated)
{
    LiveTrackData.Sections[0].Name = QStringLiteral("T1");
    SetLineLastCrossingTOD(L(0), 20000);
    SetLineLastCrossingTOD(L(2), 20000);
    gear.MonitorTimelines(9000);
    gear.MonitorTimelines(9000);
    gear.MonitorTimelines(9000);
    EXPECT_EQ(Names(), QStringList({"T1", "T1+", "S2", "S3"}));
}

TEST_F(Monitor, BridgeToTheControlLineHasNoNegativeLength)
{
    // C and D are retired: the bridge from B wraps round to A at distance 0.
    SetLineLastCrossingTOD(L(0), 20000);
    SetLineLastCrossingTOD(L(1), 20000);
    L(3).Live = false;
    gear.MonitorTimelines(9000);
    for (const TSectionData& s : LiveTrackData.Sections)
        EXPECT_GE(s.Length, 0) << s.Name.toStdString();
    const int32_t b = GetSectionIndex(QStringLiteral("S2+"));
    ASSERT_GE(b, 0);
    EXPECT_EQ(LiveTrackData.Sections[b].StartLine, QStringLiteral("B"));
    EXPECT_EQ(LiveTrackData.Sections[b].EndLine, QStringLiteral("A"));
    EXPECT_NEAR(LiveTrackData.Sections[b].Length, 2.5 - 1000 / 1609.344, 1e-9);
}

// A crossing of a retired line revives it through the line-crossing record.
TEST_F(Monitor, CrossingRevivesARetiredLine)
{
    L(1).Live = false;
    LiveSessionInfo.StartTime = 100;
    Feed(Rec({"$L", "N", "1", "R1.L", "1", "1", "B", "A", "3E8", "G", "T"}));
    EXPECT_TRUE(L(1).Live);
    EXPECT_EQ(L(1).MissCount, 0);
    EXPECT_EQ(LineLastCrossingTOD(L(1)), 1100);
    EXPECT_GT(LineLastCrossingAt(L(1)), 0);
}

} // namespace

namespace {

// Every record of these letters with fields that are empty, not numbers, or
// the extremes of 32 bits: each is answered with a status and nothing breaks.
TEST_F(Crossings, MalformedRecordsAreValues)
{
    FindOrAddCompetitor(QStringLiteral("1"), -1, true);
    const char* values[] = {"", "zz", "FFFFFFFF", "7FFFFFFF", "80000000", "-1", "1", "SF", "T1", "L2", "G"};
    const char* letters[] = {"$H", "$X", "$F", "$N", "$A", "$E", "$R", "$T", "$S", "$L", "$I"};
    for (const char* letter : letters) {
        for (const char* v : values) {
            for (int shape = 0; shape < 3; ++shape) {
                QByteArray line = letter;
                for (int field = 2; field <= 26; ++field) {
                    line += FeedFieldSeparator;
                    if (field == 4)
                        line += "R1.L";
                    else if (field == 5 && shape > 0)
                        line += "1";
                    else if (field == 7 && shape == 2 && (letter[1] == 'L' || letter[1] == 'S'))
                        line += letter[1] == 'L' ? "T1" : "S1";
                    else
                        line += v;
                }
                line += "\r\n";
                SCOPED_TRACE(line.constData());
                const int status = Feed(line);
                EXPECT_GE(status, -1);
            }
        }
    }
}

} // namespace
