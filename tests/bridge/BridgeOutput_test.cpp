// The output feed's records and the track message, field for field.

#include "bridge/BridgeOutput.h"

#include "util/DateTime.h"
#include "util/NumberText.h"

#include <gtest/gtest.h>

namespace {

// A record written with "|" in place of the feed's separator, for reading.
QByteArray Bar(QByteArray line)
{
    // The separator is the single byte A6, which is not valid UTF-8 on its own, so a failed
    // comparison would be hard to read. The line is taken by value: the caller's record keeps its
    // own separators.
    return line.replace('\xA6', '|');
}

QList<QByteArray> Fields(const QByteArray& line)
{
    // Empty fields are kept and the tag is field 0, so an index is a fixed place in the record: in
    // "$C" the key is at 2.
    return line.split('\xA6');
}

TSessionInfo Session()
{
    TSessionInfo s;
    s.SessionCode = QStringLiteral("R1.L");
    s.EventName = QStringLiteral("Spring Cup");
    s.EventShortName = QStringLiteral("SC");
    s.RunName = QStringLiteral("Race");
    s.RunType = QStringLiteral("R");
    // Records carry this in hex without a prefix, so it reads "1234" in the expected lines.
    s.StartTime = 0x1234;
    s.TimeResolution = 1;
    s.TrackStatus = QStringLiteral("G");
    return s;
}

TTrackData Track()
{
    TTrackData t;
    t.MessageNumber = 42;
    t.TrackName = QStringLiteral("Ring");
    t.Venue = QStringLiteral("R");
    t.TrackLength = 2.5;
    // STOPTIME is counted here. ZevloTrack writes this 2 and both sections, while
    // VantelTrackMessage leaves STOPTIME out and reaches 2 by adding its own "LAP" entry.
    t.SectionCount = 2;
    t.ControlLine = QStringLiteral("SF");
    t.PitControlLine = QStringLiteral("PSF");
    TSectionData s1;
    s1.Name = QStringLiteral("S1");
    s1.Length = 0.5;
    s1.StartLine = QStringLiteral("SF");
    s1.EndLine = QStringLiteral("T1");
    TSectionData stop;
    stop.Name = QStringLiteral("STOPTIME");
    stop.Length = 0.25;
    stop.StartLine = QStringLiteral("PI");
    stop.EndLine = QStringLiteral("PO");
    t.Sections.append(s1);
    t.Sections.append(stop);
    // Chosen for the metres to inches step: 804.672 m is half a mile, 31680 inches, and 10 m is
    // 393.7 inches, which goes out as 393 because the fraction is dropped.
    for (auto [name, metres, pit] : {std::tuple{"SF", 0.0, false}, std::tuple{"T1", 804.672, false},
                                     std::tuple{"PSF", 10.0, true}}) {
        TTimeLine line;
        line.Name = QString::fromLatin1(name);
        line.LapDistance = metres;
        line.IsInPit = pit;
        t.TimeLines.append(line);
    }
    return t;
}

TEST(BridgeOutputNumbers, HexFixedTicksAndInches)
{
    struct HexCase {
        QByteArray got;
        const char* want;
    };
    // The second argument is a least width, not a limit: 7 at width 4 is padded to "0007", but
    // 0x12345 keeps its five digits. Negative values appear in two's complement over the full
    // type, so -60500 is sixteen digits ending in 13AC, and a width of 4 does not shorten -2.
    const HexCase hex[] = {
        {ZevloHex32(0), "0"},
        {ZevloHex32(1234), "4D2"},
        {ZevloHex32(7, 4), "0007"},
        {ZevloHex32(0x12345, 4), "12345"},
        {ZevloHex32(-1), "FFFFFFFF"},
        {ZevloHex32(-2, 4), "FFFFFFFE"},
        {ZevloHex64(-1), "FFFFFFFFFFFFFFFF"},
        {ZevloHex64(-60500), "FFFFFFFFFFFF13AC"},
        {ZevloHex64(int64_t(1) << 40), "10000000000"},
        {ZevloHex64(5, 16), "0000000000000005"},
    };
    for (const HexCase& c : hex)
        EXPECT_EQ(c.got, QByteArray(c.want));

    // Ticks are seconds times 1000 times the resolution: 60.5 s gives 60500 at resolution 1 and
    // 605000 at 10.
    EXPECT_EQ(ZevloTicks(60.5, 1), 60500);
    EXPECT_EQ(ZevloTicks(60.5, 10), 605000);
    EXPECT_EQ(ZevloTicks(0.0009, 1), 0); // truncated
    EXPECT_EQ(ZevloTicks(-1.5, 1), -1500);
    // A mile is 63360 inches, so 2.5 gives 158400. The last case lies just under one inch and must
    // give 0, which rounding to nearest would turn into 1.
    EXPECT_EQ(ZevloInches(2.5), 158400);
    EXPECT_EQ(ZevloInches(0.5), 31680);
    EXPECT_EQ(ZevloInches(1.0 / 63360 * 0.999), 0);
    // Date values count days, so a day and a half after the epoch is 129600 seconds.
    EXPECT_EQ(ZevloUnixTime(kUnixEpochDateTime + 1.5), 129600);

    // Fixed-point keeps "." whatever the locale's separator.
    SetDecimalSeparator(QLatin1Char(','));
    EXPECT_EQ(ZevloFixed(2.5, 3), QByteArray("2.500"));
    // A half goes up: rounding to even would give 72 here. The weather record relies on this for
    // its whole degrees.
    EXPECT_EQ(ZevloFixed(72.5, 0), QByteArray("73"));
    EXPECT_EQ(ZevloFixed(29.92, 0), QByteArray("30"));
    EXPECT_EQ(ZevloFixed(0, 0), QByteArray("0"));
    EXPECT_EQ(ZevloFixed(123.4567, 3), QByteArray("123.457"));
    // The separator is shared by the whole test program, so the comma must not stay behind for the
    // tests that follow.
    RefreshDecimalSeparator();
}

TEST(BridgeOutput, SessionHeadRecords)
{
    const TSessionInfo s = Session();
    const TTrackData t = Track();
    EXPECT_EQ(Bar(ZevloVersion()), QByteArray("$V|R|1|L.V|1|3|Kestra Zevlo Feed by Ovix, Inc."));
    EXPECT_EQ(Bar(ZevloRun(s)), QByteArray("$R|U|000|R1.L|Spring Cup|SC|Race|R|1234"));
    // 2.5 mi with one 0.5 mi section: the section in inches; the count as the track holds it.
    EXPECT_EQ(Bar(ZevloTrack(s, t)), QByteArray("$T|U|2A|R1.L|Ring|R|2.500|2|S1|31680|SF|T1|STOPTIME|15840|PI|PO"));
    // Control lines marked, pit lines "P", metres to inches.
    EXPECT_EQ(Bar(ZevloRPTrack(s, t)), QByteArray("$U|U|0|R1.L|Ring|R|2.5|3|SF*|T|0|T1|T|31680|PSF*|P|393"));

    // Counts and times go out in hex: leader lap 12 is C, 600000 ticks of green are 927C0 and
    // 60000 of yellow EA60. The speed stays decimal with three places. The empty field before the
    // lead changes holds its place and must not be dropped.
    TFlagInfo f;
    f.Id = 3;
    f.TrackStatus = QStringLiteral("Y");
    f.LeaderLap = 12;
    f.GreenTime = 600000;
    f.GreenLaps = 10;
    f.YellowTime = 60000;
    f.YellowLaps = 2;
    f.RedTime = 0;
    f.NumYellows = 1;
    f.LeadChanges = 4;
    f.AverageSpeed = 101.2345;
    EXPECT_EQ(Bar(ZevloFlag(s, f)), QByteArray("$F|U|3|R1.L|Y|C|927C0|A|EA60|2|0|1||4|101.235"));
}

TEST(BridgeOutput, CarRecordsAndTheirGuards)
{
    const TSessionInfo s = Session();
    TCompetitorInfo c;
    c.CarNumber = QStringLiteral("12");
    c.TransponderID = 0x3039;
    // The Ä must leave as the one byte C4. The expected literal is split right after that escape
    // because the letters b and e that follow would be read as further hex digits.
    c.DriverName = QStringLiteral("Ann Äberg");
    c.StartPosition = 5;
    c.DriverIds.append(QStringLiteral("GT"));
    c.DriverIds.append(QStringLiteral("Team X"));
    c.ResultId = 1234;
    c.Laps = 7;
    c.Rank = 2;
    c.ElapsedTime = -2; // a negative 64-bit time: sixteen digits
    c.LastLapTime = 90000;
    c.LapStatus = QStringLiteral("T");
    c.BestLapTime = 89000;
    c.FastLap = 5;
    c.TimeBLeader = 1500;
    c.LapsBLeader = 0;
    c.TimeBPrec = 1500;
    c.LapsBPrec = 0;
    c.OverallRank = 2;
    c.OverallBestTime = 88000;
    c.Status = QStringLiteral("Active");
    c.TrackStatus = QStringLiteral("G");
    c.PitStops = 1;
    c.LastPitLap = 4;
    c.LapsLed = 3;

    // Windows-1252 on the wire.
    EXPECT_EQ(Bar(ZevloEntry(s, c)), QByteArray("$E|U|3039|R1.L|12|3039|Ann \xC4" "berg|5|2|GT|Team X"));
    const QByteArray lap = ZevloCompletedLap(s, c);
    // The key joins the result id and the lap count, the latter padded to four digits: 1234 is 4D2
    // and lap 7 is 0007. Without the padding, different pairs could run together into the same
    // key.
    EXPECT_EQ(Fields(lap).value(2), QByteArray("4D20007"));
    EXPECT_EQ(Bar(lap), QByteArray("$C|U|4D20007|R1.L|2|12|3039|7|FFFFFFFFFFFFFFFE|15F90|T|15BA8|5|5DC|0|5DC|0|2|157C0|"
                                   "Active|G|1|4|5|3"));
    // The tag counts as a field too.
    EXPECT_EQ(Fields(lap).size(), 25);

    TSectionTimes sec;
    sec.SectionName = QStringLiteral("S1");
    // Differs from the car's 7 laps on purpose: the record ends in 7, not in this 8.
    sec.Lap = 8;
    sec.ElapsedTime = 700000;
    sec.SectionTime = 30000;
    EXPECT_EQ(Bar(ZevloSection(s, c, sec)), QByteArray("$S|U|3039|R1.L|12|3039|S1|AAE60|7530|7"));

    TCrossingInfo x;
    x.TimeLine = QStringLiteral("T1");
    x.Source = QStringLiteral("L");
    x.ElapsedTime = 700000;
    // The time of day is not written to the record, but it must not be 0 or the crossing gives no
    // line, as noTime shows below.
    x.TOD = 1;
    x.TrackStatus = QStringLiteral("G");
    x.CrossingStatus = QStringLiteral("T");
    EXPECT_EQ(Bar(ZevloLineCrossing(s, c, x)), QByteArray("$L|U|3039|R1.L|12|3039|T1|L|AAE60|G|T"));

    // A writer whose guard fails gives no line.
    TCompetitorInfo unnamed = c;
    // Each copy spoils one field of a record that was just written correctly, so an empty result
    // can come from that field's guard alone.
    unnamed.CarNumber.clear();
    EXPECT_TRUE(ZevloEntry(s, unnamed).isEmpty());
    TSectionTimes zero = sec;
    zero.SectionTime = 0;
    EXPECT_TRUE(ZevloSection(s, c, zero).isEmpty());
    TSectionTimes nameless = sec;
    nameless.SectionName.clear();
    EXPECT_TRUE(ZevloSection(s, c, nameless).isEmpty());
    TCrossingInfo noTime = x;
    noTime.TOD = 0;
    EXPECT_TRUE(ZevloLineCrossing(s, c, noTime).isEmpty());
    TCrossingInfo noLine = x;
    noLine.TimeLine.clear();
    EXPECT_TRUE(ZevloLineCrossing(s, c, noLine).isEmpty());
}

TEST(BridgeOutput, WeatherWithTrackTemperatures)
{
    TSessionInfo s = Session();
    // The 400 ms do not reach the record, which shows whole seconds, and the hour has no leading
    // zero: the second time below is 9:00:00.
    ASSERT_TRUE(TryEncodeDateTime({2026, 5, 3, 14, 5, 9, 400}, s.WeatherTime));
    s.AmbientTemp = 72.5;
    s.Humidity = 40.4;
    s.Pressure = 29.92;
    s.WindSpeed = 7;
    s.WindDirection = QStringLiteral("NNE");
    s.HeatIndex = 74;
    s.DewPoint = 50.6;
    // Temperatures are held in tenths and sent as whole degrees: 1024 becomes 102 and 985, a half,
    // becomes 99. The number of rows goes before the pairs, so with no rows a 0 stands there and
    // heat index and dew point follow at once.
    const QList<TTrackTemperatureRow> rows = {{QStringLiteral("SF"), 1024}, {QStringLiteral("T3"), 985}};
    EXPECT_EQ(Bar(ZevloWeather(s, rows)), QByteArray("$W|U|0|R1.L|14:05:09 P|73|40|30|7|NNE|2|SF|102|T3|99|74|51"));
    ASSERT_TRUE(TryEncodeDateTime({2026, 5, 3, 9, 0, 0, 0}, s.WeatherTime));
    EXPECT_EQ(Bar(ZevloWeather(s, {})), QByteArray("$W|U|0|R1.L|9:00:00 P|73|40|30|7|NNE|0|74|51"));
}

TEST(BridgeOutput, HeartbeatsFlagLetterTimeOfDayAndClocks)
{
    TSessionInfo s = Session();
    TTrackData t = Track();
    s.ElapsedSeconds = 60.5;
    s.LapsToGo = 20;
    s.TimeToGo = 1.25;
    s.SessionState = QStringLiteral("In Progress");
    t.TimeZoneOffset = -5;
    const double now = kUnixEpochDateTime + 20000.5; // 1,728,043,200 s
    const QList<QByteArray> h = Fields(ZevloHeartBeat(s, t, 9, now));
    ASSERT_EQ(h.size(), 9);
    EXPECT_EQ(h[2], QByteArray("9"));
    EXPECT_EQ(h[4], QByteArray("G"));
    EXPECT_EQ(h[5], ZevloHex64(1728043200 - 5 * 3600)); // UTC now moved to track time
    EXPECT_EQ(h[6], QByteArray("EC54"));              // 60.5 s at resolution 1
    EXPECT_EQ(h[7], QByteArray("14"));
    EXPECT_EQ(h[8], QByteArray("4E2"));
    // One day after the epoch is 86400 s, hex 15180. It is sent as it is: the zone offset of -5
    // hours, still set, is not applied to it.
    s.FeedDateTime = kUnixEpochDateTime + 1.0; // the feed's time of day wins
    EXPECT_EQ(Fields(ZevloHeartBeat(s, t, 9, now))[5], QByteArray("15180"));
    s.TimeResolution = 10;
    EXPECT_EQ(Fields(ZevloHeartBeat(s, t, 9, now))[6], ZevloHex64(605000));

    struct Case {
        const char* state;
        const char* flag;
    };
    // The track status is yellow throughout. Three of the session states replace it with a letter
    // of their own; the others, the empty state included, let the Y through.
    for (const Case& c : {Case{"In Progress", "Y"}, Case{"Waiting to Begin", "U"}, Case{"Checkered", "K"},
                          Case{"Finished", "C"}, Case{"Unofficial", "Y"}, Case{"", "Y"}}) {
        s.TrackStatus = QStringLiteral("Y");
        s.SessionState = QString::fromLatin1(c.state);
        EXPECT_EQ(HeartBeatFlag(s), QString::fromLatin1(c.flag)) << c.state;
    }

    // Starts from the fixture again, so the last state and status of the loop above do not reach
    // the next record.
    s = Session();
    s.GreenTime = 600;
    s.YellowTime = 60.5;
    s.RedTime = 0;
    s.FlagStartTime = 10;
    s.TimeToGo = 3600;
    s.FinishAtLap = 100;
    s.ElapsedSeconds = 60.5;
    s.FeedDateTime = kUnixEpochDateTime + 1.0;
    // Here the message number is padded to sixteen digits. The clocks are in ticks: flag start 10
    // s is 2710 and 3600 s to go are 36EE80, while the finish lap 100 is a plain count, 64.
    EXPECT_EQ(Bar(ZevloRPHeartbeat(s, t, 9)),
              QByteArray("$X|U|0000000000000009|R1.L|Spring Cup|Ring|2.500|R|927C0|EC54|0|G|2710|36EE80|64|15180|EC54|1234"));
}

TEST(BridgeOutput, VantelTrackMessageInInchesWithoutStopTime)
{
    const TTrackData t = Track();
    EXPECT_EQ(VantelTrackMessage(t),
              QByteArray(R"($T,"Ring","R","2.500",2,"LAP","SF","PSF",158400,"S1","SF","T1",31680)"));
    // Without sections the whole lap is still listed as "LAP", so the count is 1 and the length
    // one mile, 63360 inches. Missing names stay as empty quotes.
    TTrackData bare;
    bare.TrackLength = 1;
    EXPECT_EQ(VantelTrackMessage(bare), QByteArray(R"($T,"","","1.000",1,"LAP","","",63360)"));
}

} // namespace
