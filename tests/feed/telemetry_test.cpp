/*
 * Feeds hand-built "$P" records to the parser and checks what they leave on the car, in its lap
 * trace, in the telemetry log and in the session database. PRec builds a line from numbered
 * fields, Feed runs it, and the tests then read globals such as LiveCompetitors, LiveSessionInfo
 * and TelemetryLogs. What a field means depends on how many the record has: the time is field 7 of
 * 16 but field 3 of 37. State carries over between records, so the order of Feed calls within a
 * test matters. An unreadable number can turn the usual result -10 into -1.
 */
#include "FeedTestSupport.h"

#include "feed/CarRecords.h"
#include "feed/FeedRecords.h"
#include "model/SessionDatabase.h"

#include <map>
#include <string>

namespace {

// A "$P" line of n fields for a car; the given fields (by number) carry values.
QByteArray PRec(const char* car, int n, const std::map<int, std::string>& values)
{
    // The "$P" tag counts as field 1 and the car as field 2, so the map's numbers start at 3.
    // PRec("7", 4, {{3, "P"}}) gives $P, 7, P and one empty field.
    QByteArray line("$P");
    // Fields without a value are still sent, empty, because the field count selects the layout. A
    // value numbered above n is dropped without notice, and one for field 2 loses to the car
    // argument.
    for (int i = 2; i <= n; ++i) {
        line.append(FeedFieldSeparator);
        if (i == 2) {
            line.append(car);
            continue;
        }
        const auto it = values.find(i);
        if (it != values.end())
            line.append(it->second.data(), qsizetype(it->second.size()));
    }
    return line + "\r\n";
}

class Telemetry : public FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        SteeringThreshold = 0.15;
        BrakeThreshold = 40;
        ThrottleThreshold = 3;
        LogTelemetry = false;
        gear.MaxTelemSize = 36000;
    }
    void TearDown() override
    {
        // Logging is switched off and the databases are closed before the base fixture takes down
        // the rest, so neither reaches the next test.
        LogTelemetry = false;
        CloseSessionDatabases();
        FeedTest::TearDown();
    }

    int32_t Car(const char* number) { return FindOrAddCompetitor(QString::fromLatin1(number), -1, false, -1, -1, false); }
    // Returns a reference into LiveCompetitors. A later Add can grow that array and move its
    // elements, so a test that keeps references to several cars adds them all first.
    TCompetitorInfo& Add(const char* number, const char* status = "Active")
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true, -1, -1, false);
        LiveCompetitors[i].Status = QString::fromLatin1(status);
        return LiveCompetitors[i];
    }
};

TEST_F(Telemetry, FieldCountsBelowALayout)
{
    EXPECT_EQ(Feed("$P\xA6" "1234\xA6x\r\n"), -10);
    EXPECT_EQ(LiveCompetitors.length(), 0);
    EXPECT_EQ(Feed(PRec("", 8, {{3, "P"}, {5, "3"}})), -10); // no car number: no car
    EXPECT_EQ(LiveCompetitors.length(), 0);

    // Four fields name a car and carry nothing: the car is added and stamped,
    // its overtake values are copied.
    EXPECT_EQ(Feed("$P\xA6" "1234\xA6\xA6\r\n"), -10);
    ASSERT_EQ(Car("1234"), 0);
    const TCompetitorInfo& c = LiveCompetitors[0];
    EXPECT_GT(c.Telemetry.ReceivedAt, 40000.0);
    EXPECT_FALSE(c.Telemetry.OTStatus);
    EXPECT_EQ(c.PushToPass, 0);
    EXPECT_FALSE(c.CurrentLapTelemetry);
}

TEST_F(Telemetry, TyreCompoundAndOvertakeValues)
{
    LiveSessionInfo.Series = QStringLiteral("CORVA");
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    TCompetitorInfo& c = Add("7");
    // "P12" splits into compound P and 12 laps. In this layout field 4 is the overtake event, 5
    // the remaining count, 6 the status, 7 the time and 9 the speed.
    EXPECT_EQ(Feed(PRec("7", 16, {{3, "P12"}, {4, "0"}, {5, "3"}, {6, "1"}, {7, "50000000"}, {9, "120"}})), -10);
    EXPECT_EQ(c.TireType, QStringLiteral("P"));
    EXPECT_EQ(c.TireSetLaps, 12);
    EXPECT_EQ(c.Telemetry.OTRemain, 3.0);
    EXPECT_TRUE(c.Telemetry.OTStatus);
    EXPECT_EQ(c.PushToPass, 3);
    EXPECT_EQ(c.OT_Event, 0);
    EXPECT_TRUE(c.OT_Status);

    // In the pit at walking pace the compound stays.
    c.Status = QStringLiteral("IN PIT");
    EXPECT_EQ(Feed(PRec("7", 16, {{3, "H04"}, {7, "50000100"}, {9, "10"}})), -10);
    EXPECT_EQ(c.TireType, QStringLiteral("P"));
    EXPECT_EQ(c.TireSetLaps, 12);
    EXPECT_EQ(c.Telemetry.TyreType, QStringLiteral("H04"));

    // The rows build on one another: the 4 laps set by ALTX4 must survive both P and PXZ, so their
    // order cannot be changed freely.
    struct Case {
        const char* tyre;
        const char* compound;
        int32_t laps;
        int status;
    };
    const Case cases[] = {
        {"ALTX4", "ALT", 4, -10},
        {"P", "P", 4, -10},     // no laps text: the set laps stay
        {"PXZ", "P", 4, -1},    // compound set, laps unreadable
        {"S 21", "S", 21, -10}, // laps text trimmed
    };
    c.Status = QStringLiteral("Active");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tyre);
        EXPECT_EQ(Feed(PRec("7", 6, {{3, k.tyre}})), k.status);
        EXPECT_EQ(c.TireType, QString::fromLatin1(k.compound));
        EXPECT_EQ(c.TireSetLaps, k.laps);
    }

    // An overtake event of five characters is no value.
    EXPECT_EQ(Feed(PRec("7", 6, {{4, "12345"}, {5, "2"}})), -10);
    EXPECT_EQ(c.Telemetry.OTEvent, 0.0);
    EXPECT_EQ(c.PushToPass, 2);
}

// A car's short records reach its trace only after its own latest record of
// 14 or more fields was short too; another car's records change nothing.
TEST_F(Telemetry, LayoutGateIsPerCar)
{
    Add("7");
    Add("8");
    Add("9");
    TCompetitorInfo& a = LiveCompetitors[0];
    TCompetitorInfo& b = LiveCompetitors[1];
    for (TCompetitorInfo* c : {&a, &b}) {
        c->LapTimes.setLength(2);
        c->CurrentLapNumber = 1;
    }
    const std::map<int, std::string> gps = {{7, "210.5"}, {8, "39.5"}, {9, "-86.25"}};
    // Car 7 opens its gate with 16 fields, while car 8 keeps its own shut with 37. Both records
    // still add one sample to their car's trace.
    EXPECT_EQ(Feed(PRec("7", 16, {{7, "1000"}})), -10);
    EXPECT_EQ(Feed(PRec("8", 37, {{3, "1000"}})), -10);
    ASSERT_TRUE(a.CurrentLapTelemetry);
    EXPECT_EQ(a.CurrentLapTelemetry->count(), 1);
    ASSERT_TRUE(b.CurrentLapTelemetry);
    EXPECT_EQ(b.CurrentLapTelemetry->count(), 1);

    // The three cars get the same nine-field position record, with altitude, latitude and
    // longitude in fields 7 to 9, so any difference afterwards comes from what each car sent
    // before.
    for (const char* car : {"7", "8", "9"})
        EXPECT_EQ(Feed(PRec(car, 9, gps)), -10);
    EXPECT_EQ(a.Telemetry.GPSLatitude, 39.5);
    EXPECT_EQ(a.Telemetry.GPSLongitude, -86.25);
    EXPECT_EQ(a.Telemetry.GPSAltitude, 210.5);
    EXPECT_EQ(a.CurrentLapTelemetry->count(), 2);
    EXPECT_EQ(b.Telemetry.GPSLatitude, 0.0);
    EXPECT_EQ(b.CurrentLapTelemetry->count(), 1);
    EXPECT_EQ(LiveCompetitors[Car("9")].Telemetry.GPSLatitude, 0.0);

    // Car 7 sends a long record: now its short ones stop too.
    EXPECT_EQ(Feed(PRec("7", 22, {{3, "2000"}})), -10);
    EXPECT_EQ(Feed(PRec("7", 9, {{8, "40.5"}})), -10);
    EXPECT_EQ(a.Telemetry.GPSLatitude, 39.5);
}

TEST_F(Telemetry, TimeOfDayOnTheHeartbeatClock)
{
    TCompetitorInfo& c = Add("7");
    // Ticks per millisecond: the heartbeat clock counts tenths of a millisecond, the telemetry
    // times whole ones.
    const int64_t resolution = 10; // "use 0.1ms" is on by default
    // 13:05:10.250 is 47110250 ms after midnight, and the heartbeat 57599000 is 15:59:59. Clock
    // text takes just the hour from the heartbeat, giving 15:05:10.250 or 54310250. A plain
    // millisecond value takes hour and minute, giving 15:59:10.250 or 57550250. Without a
    // heartbeat TOD stays 0.
    struct Case {
        const char* name;
        const char* text;
        int64_t heartbeatMs;
        double timeOfDay;
        double tod;
    };
    const Case cases[] = {
        {"clock text", "13:05:10.250", 57599000, 47110250, 54310250},
        {"milliseconds", "47110250", 57599000, 47110250, 57550250},
        {"no heartbeat yet", "13:05:11.250", 0, 47111250, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LiveSessionInfo.TODTicks = k.heartbeatMs * resolution;
        // Cleared so that a value left by the previous case cannot pass for this one's.
        c.Telemetry.TimeOfDayMs = 0;
        c.Telemetry.TOD = 0;
        EXPECT_EQ(Feed(PRec("7", 37, {{3, k.text}})), -10);
        EXPECT_EQ(c.Telemetry.TimeOfDayMs, k.timeOfDay);
        EXPECT_EQ(c.Telemetry.TOD, k.tod);
    }
    EXPECT_EQ(LiveSessionInfo.TelemetryTODMs, 47111250);

    // After midnight a day is added, so samples stay in order.
    LiveSessionInfo.TODTicks = 0;
    // 23:59:59 is 86399000 and 00:00:01 is 1000. The second is smaller, so a day of 86400000 is
    // added, which gives 86401000.
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "23:59:59"}})), -10);
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "00:00:01"}})), -10);
    EXPECT_EQ(c.Telemetry.TimeOfDayMs, 86401000.0);
    EXPECT_TRUE(gear.PiTelemetrySeen);

    // A time that is neither drops the rest of the record.
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "soon"}, {5, "99"}})), -10);
    EXPECT_EQ(c.Telemetry.Speed, 0.0);
}

TEST_F(Telemetry, ChannelsHighsAndSteeringMoments)
{
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    // 0.25 and the steering values below are exact in binary, so the first case tests equality
    // itself and not a rounding error.
    SteeringThreshold = 0.25;
    TCompetitorInfo& c = Add("7");
    c.LapTimes.setLength(3);
    c.CurrentLapNumber = 2;
    c.Telemetry.SectionIndex = 4;
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1000"}, {4, "150"}, {5, "180.5"}, {6, "11000"}, {8, "0"}, {10, "0"}})), -10);
    EXPECT_EQ(c.Telemetry.MaxBrake, 1.0);
    EXPECT_EQ(c.Telemetry.MaxSpeed, 180.5);
    EXPECT_EQ(c.Telemetry.MaxSpeedDistance, 150.0);
    EXPECT_EQ(c.Telemetry.MaxRPM, 11000.0);
    EXPECT_TRUE(c.Telemetry.HasData);
    EXPECT_EQ(c.Telemetry.SampleCount, 1);

    struct Case {
        const char* name;
        const char* flag;
        const char* steering;
        int32_t moments;
    };
    const Case cases[] = {
        {"exactly the threshold", "G", "0.25", 0},
        {"under yellow", "Y", "1", 0},
        {"above it under green", "G", "0.5", 1},
        {"back under the K flag", "K", "0", 2},
    };
    // Counts carry over from row to row. The yellow row steers to 1, far above the threshold, and
    // adds nothing because of the flag; the later G and K rows add one each.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LiveSessionInfo.TrackStatus = QString::fromLatin1(k.flag);
        EXPECT_EQ(Feed(PRec("7", 37, {{3, "2000"}, {10, k.steering}})), -10);
        EXPECT_EQ(c.Telemetry.SteeringChangeCount, k.moments);
        EXPECT_EQ(c.LapTimes[2].SteeringChangeCount, k.moments);
    }
    EXPECT_EQ(c.LapTimes[2].Sections.length(), 5);
}

TEST_F(Telemetry, BrakeAndThrottleTimesOfTheLap)
{
    TCompetitorInfo& c = Add("7");
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1000"}, {8, "0"}})), -10);
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1500"}, {8, "50"}})), -10);
    EXPECT_EQ(c.Telemetry.BrakeOnTOD, 1500.0);
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1800"}, {8, "10"}})), -10);
    // On at 1500 and off at 1800 makes 300 ms, stored in tenths of a millisecond as 3000.
    EXPECT_EQ(c.Telemetry.LapBrakeTime, 300.0 * 10);
    EXPECT_EQ(c.Telemetry.MaxBrake, 50.0);

    // A throttle that falls before it was ever seen rising adds nothing.
    c.Telemetry.Throttle = 50;
    // Falling from 50 to 0 exceeds the throttle threshold of 3, but there is no rising time to
    // measure from, so no duration may be added.
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1900"}, {9, "0"}})), -10);
    EXPECT_EQ(c.Telemetry.LapThrottleTime, 0.0);
}

TEST_F(Telemetry, SourceAndServerStatus)
{
    TCompetitorInfo& c = Add("7");
    const TTelemetryData& s = c.Telemetry;
    // A non-zero field 29 gives the source LoA and leaves FNF alone; with 0 in the next record the
    // same field 34 is taken.
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1000"}, {29, "7"}, {34, "55.5"}})), -10);
    EXPECT_EQ(s.Source, QStringLiteral("LoA"));
    EXPECT_EQ(s.ServerStatus, 7);
    EXPECT_EQ(s.FNF, 0.0);
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1100"}, {29, "0"}, {34, "55.5"}})), -10);
    EXPECT_EQ(s.Source, QStringLiteral("TVTelem"));
    EXPECT_EQ(s.ServerStatus, 0);
    EXPECT_EQ(s.FNF, 55.5);
    EXPECT_EQ(Feed(PRec("7", 17, {{7, "1200"}, {8, "X"}})), -10);
    EXPECT_EQ(s.Source, QStringLiteral("X2"));
    EXPECT_EQ(Feed(PRec("7", 17, {{7, "1300"}, {8, "Q"}})), -10);
    EXPECT_EQ(s.Source, QStringLiteral("---"));
    EXPECT_EQ(Feed(PRec("7", 17, {{8, "X"}})), -10); // no time: the source stays
    EXPECT_EQ(s.Source, QStringLiteral("---"));

    // Tyres, options and hybrid values of the long layout; a quoted option keeps its separator.
    EXPECT_EQ(Feed(PRec("7", 57,
                        {{3, "1400"}, {11, "26.5"}, {18, "81"}, {24, "\"a\xA6\"\"b\""}, {25, "x"}, {55, "42.5"},
                         {56, "1"}, {57, "0"}})),
              -10);
    // Inside quotes the separator is ordinary text, and a doubled quote stands for a single one.
    EXPECT_EQ(s.Opt1, QString::fromLatin1("a\xA6\"b"));
    EXPECT_EQ(s.Opt2, QStringLiteral("x"));
    EXPECT_EQ(s.FLP, 26.5);
    EXPECT_EQ(s.RRT, 81.0);
    EXPECT_EQ(s.PctRemain, 42.5);
    EXPECT_TRUE(s.RegenActive);
    EXPECT_FALSE(s.DeployActive);
}

TEST_F(Telemetry, PositionFailures)
{
    TCompetitorInfo& c = Add("7");
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1000"}, {35, "200"}, {36, "39.5"}, {37, "-86.2"}})), -10);
    // A bad latitude fails the record with -1. A bad longitude does not, but the altitude of 300
    // sent with it is not stored either, so the first record's position stands.
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1100"}, {36, "north"}})), -1);
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1200"}, {35, "300"}, {37, "west"}})), -10);
    EXPECT_EQ(c.Telemetry.GPSLatitude, 39.5);
    EXPECT_EQ(c.Telemetry.GPSLongitude, -86.2);
    EXPECT_EQ(c.Telemetry.GPSAltitude, 200.0);
}

TEST_F(Telemetry, LogRingGrowsAndWraps)
{
    LogTelemetry = true;
    gear.MaxTelemSize = 3;
    Add("7");
    for (const char* tod : {"1000", "1100", "1200", "1300"})
        EXPECT_EQ(Feed(PRec("7", 37, {{3, tod}})), -10);
    ASSERT_EQ(TelemetryLogs.length(), 1);
    const ArrayOfTelemetryData& log = TelemetryLogs[0];
    EXPECT_EQ(log.CarNumber, QStringLiteral("7"));
    EXPECT_EQ(log.Samples.length(), 3);
    // Count is the next slot to write. With three slots the fourth sample wraps to slot 0,
    // replacing 1000, and Count becomes 1, while slot 2 still holds 1200.
    EXPECT_EQ(log.Count, 1);
    EXPECT_EQ(log.Samples[0].TimeOfDayMs, 1300.0);
    EXPECT_EQ(log.Samples[2].TimeOfDayMs, 1200.0);

    // With the default length the ring takes only the room its samples need.
    gear.MaxTelemSize = 36000;
    Add("8");
    // 300 samples stay far below the limit of 36000, so nothing wraps and Count equals the number
    // fed. The 512 slots show that storage grows in steps.
    for (int i = 0; i < 300; ++i)
        Feed(PRec("8", 37, {{3, std::to_string(1000 + i)}}));
    EXPECT_EQ(TelemetryLogs[1].Count, 300);
    EXPECT_EQ(TelemetryLogs[1].Samples.length(), 512);
}

TEST_F(Telemetry, DatabaseRowWhileLogging)
{
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("telemetry.abs"), true));
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    TCompetitorInfo& c = Add("7");
    c.LapTimes.setLength(4);
    c.CurrentLapNumber = 3;
    // Sent while logging is off: it joins the lap trace but must leave no database row.
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1000"}, {5, "150"}, {6, "9000"}})), -10);
    LogTelemetry = true;
    EXPECT_EQ(Feed(PRec("7", 37, {{3, "1100"}, {5, "151"}, {6, "9100"}, {24, "opt"}, {30, "P"}})), -10);
    CommitSessionDatabase();
    lv::Statement st = dbSession->prepare(
        QStringLiteral("SELECT \"Car\", \"Speed\", \"rpm\", \"opt1\", \"tyretype\", \"Lap\", \"Flag\" FROM \"Telemetry\""));
    ASSERT_EQ(st.step(), lv::Statement::Row);
    EXPECT_EQ(st.textValue(0), QStringLiteral("7"));
    EXPECT_EQ(st.doubleValue(1), 151.0);
    EXPECT_EQ(st.intValue(2), 9100);
    EXPECT_EQ(st.textValue(3), QStringLiteral("opt"));
    EXPECT_EQ(st.textValue(4), QStringLiteral("P"));
    EXPECT_EQ(st.intValue(5), 3);
    EXPECT_EQ(st.textValue(6), QStringLiteral("G"));
    // One row and no more, although the trace below holds both samples.
    EXPECT_EQ(st.step(), lv::Statement::Done);
    ASSERT_TRUE(c.CurrentLapTelemetry);
    EXPECT_EQ(c.CurrentLapTelemetry->count(), 2);
    EXPECT_EQ(c.CurrentLapTelemetry->at(1).Lap, 3);
    EXPECT_EQ(c.CurrentLapTelemetry->at(1).Speed, 151.0);
}

} // namespace
