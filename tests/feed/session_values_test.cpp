// Per-car values and biometrics, weather and messages, track timeline, lap
// edits, pit-stop times and driver ids, each on real record lines.

#include "FeedTestSupport.h"

#include "feed/CarRecords.h"
#include "model/SessionDatabase.h"

#include <QFile>

namespace {

// Feeds complete record lines to the dispatcher and checks both the result code of Feed and what
// the record left in the shared globals: session info, track data, competitors, the note and the
// databases. Records within a test build on each other, so many expectations check that a value
// set earlier is still there after a bad or repeated record. A derived fixture adds the track
// state that timeline records need. The last test sends random fields through the same path and
// checks only that the lists stay bounded.
class SessionValues : public FeedTest {
protected:
    void TearDown() override
    {
        // The databases and the log file are globals that outlive the fixture, so they are closed
        // here, before the base teardown, and the next test does not start with them open.
        CloseSessionDatabases();
        WeatherLogFile.close();
        FeedTest::TearDown();
    }
    // The reference points into LiveCompetitors, so it is good only while that list stays as it
    // is; the tests that keep it feed unknown car numbers and rely on no car being added.
    TCompetitorInfo& Add(const char* number, int32_t transponder = -1)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true, transponder, -1, false);
        return LiveCompetitors[i];
    }
};

TEST_F(SessionValues, CarValuesSetTheLiveRank)
{
    TCompetitorInfo& c = Add("12");
    struct Case {
        const char* name;
        QByteArray line;
        int32_t rank;
    };
    // The cases run in order on one car and the rank carries over: 3 first, then 1A, which is 16 +
    // 10 = 26. The three remaining lines must leave that 26 alone, so moving a case changes what
    // it proves.
    const Case cases[] = {
        {"decimal-looking", Rec({"$Y", "U", "1", "R1.L", "12", "3", "0", "0", "0"}), 3},
        {"hexadecimal", Rec({"$Y", "U", "2", "R1.L", "12", "1A", "0", "0", "0"}), 26},
        {"last value empty", Rec({"$Y", "U", "3", "R1.L", "12", "5", "0", "0", ""}), 26},
        {"last value not hexadecimal", Rec({"$Y", "U", "4", "R1.L", "12", "5", "0", "0", "x"}), 26},
        {"unknown car", Rec({"$Y", "U", "5", "R1.L", "13", "7", "0", "0", "0"}), 26},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Feed(k.line), 0);
        EXPECT_EQ(c.LiveRank, k.rank);
    }
    // Car 13 was named by a record but not created by it.
    EXPECT_EQ(LiveCompetitors.length(), 1);
}

// Readings are stored one at a time as they are parsed, so a bad value keeps the ones before it
// and leaves the older readings after it.
TEST_F(SessionValues, BiometricReadingsStopAtTheFirstBadValue)
{
    const TTelemetryData& s = Add("7").Telemetry;
    // The car number arrives with a space and a tab around it and still finds car 7.
    EXPECT_EQ(Feed(Rec({"$B", " 7\t", "x", "72", "18", "1", "36.5", "0.5", "-1.25", "0.1"})), 0);
    EXPECT_EQ(s.HeartRate, 72.0);
    EXPECT_EQ(s.SkinTemp, 36.5);
    EXPECT_EQ(s.VertAcc, 0.1);

    EXPECT_EQ(Feed(Rec({"$B", "7", "", "99", "99"})), 0); // no presence field
    EXPECT_EQ(s.HeartRate, 72.0);
    // The values 140 and 30 are stored before "abc" stops the reading, so the third value stays 1
    // and the skin temperature stays 36.5 although 37 follows.
    EXPECT_EQ(Feed(Rec({"$B", "7", "x", "140", "30", "abc", "37", "1", "1", "1"})), 0);
    EXPECT_EQ(s.HeartRate, 140.0);
    EXPECT_EQ(s.RespRate, 30.0);
    EXPECT_EQ(s.BiometricValue3, 1.0);
    EXPECT_EQ(s.SkinTemp, 36.5);
    // The vertical acceleration would be the tenth field. With nine, everything up to the lateral
    // value 3 is stored and the old 0.1 remains.
    EXPECT_EQ(Feed(Rec({"$B", "7", "x", "141", "31", "2", "38", "2", "3"})), 0); // nine fields
    EXPECT_EQ(s.LatAcc, 3.0);
    EXPECT_EQ(s.VertAcc, 0.1);
    EXPECT_EQ(Feed(Rec({"$B", "8", "x", "60", "12", "1", "36", "0", "0", "0"})), 0);
    EXPECT_EQ(LiveCompetitors.length(), 1);
}

TEST_F(SessionValues, WindDirectionCompass)
{
    struct Case {
        const char* d;
        const char* name;
    };
    // The expected names fit sixteen compass points of 16 steps each: F is 15 and still N, 10 is
    // 16 and NNE, 80 is 128 / 16 = 8 and S. From 100 (256) on, the value is past the circle and is
    // held at the last point, NNW, not wrapped to N.
    const Case cases[] = {{"0", "N"}, {"F", "N"}, {"10", "NNE"}, {"80", "S"}, {"FF", "NNW"}, {"100", "NNW"}, {"FFFFFFFF", "NNW"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.d);
        EXPECT_EQ(Feed(Rec({"$W", "U", "1", "R1.L", "", "", "", "", "", k.d, "0"})), 6);
        EXPECT_EQ(LiveSessionInfo.WindDirection, QString::fromLatin1(k.name));
    }
    // An unreadable direction ends the record before the sensors.
    EXPECT_EQ(Feed(Rec({"$W", "U", "1", "R1.L", "", "50", "", "", "", "zz", "1", "SF", "BB8"})), -1);
    // The temperature field 50 is hexadecimal, 80, and stands before the direction, so it was
    // already stored when the record ended with -1.
    EXPECT_EQ(LiveSessionInfo.AmbientTemp, 80.0);
    EXPECT_EQ(LiveTrackData.TimeLines.length(), 0);
}

TEST_F(SessionValues, WeatherSensorsAndAverages)
{
    TSessionInfo& s = LiveSessionInfo;
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("weather.abs"), true));
    // SF exists beforehand and T1 does not, so the record has to update one line and create the
    // other.
    GetTimeLineIndex(QStringLiteral("SF"), true);
    s.TrackStatus = QStringLiteral("G");
    // 50 °F, 45 %, 29.92 inHg, 8 mph from the east; SF 30.00 °C and T1 31.00 °C.
    EXPECT_EQ(Feed(Rec({"$W", "U", "1", "R1.L", "2A30C40", "32", "1194", "BB0", "8", "40", "2", "SF", "0BB8", "T1",
                        "0C1C", "55", "30"})),
              6);
    // The plain fields are hexadecimal: 32 is 50. Humidity, pressure and sensor readings also
    // carry two decimals: 1194 is 4500 for 45.00, BB0 is 2992 for 29.92, 0BB8 is 3000 for 30.00.
    EXPECT_EQ(s.AmbientTemp, 50.0);
    EXPECT_DOUBLE_EQ(s.Humidity, 45.0);
    EXPECT_DOUBLE_EQ(s.Pressure, 29.92);
    EXPECT_EQ(s.WindSpeed, 8.0);
    EXPECT_EQ(s.WindDirection, QStringLiteral("E"));
    ASSERT_EQ(LiveTrackData.TimeLines.length(), 2); // T1 was added
    EXPECT_EQ(LiveTrackData.TimeLines[0].TrackTemp, 30.0);
    EXPECT_EQ(LiveTrackData.TimeLines[1].Name, QStringLiteral("T1"));
    EXPECT_EQ(LiveTrackData.TimeLines[1].TrackTemp, 31.0);
    EXPECT_GT(LiveTrackData.TimeLines[1].TrackTempTime, 0.0);
    // The mean of 30 and 31 is 30.5 °C, and 30.5 * 9 / 5 + 32 gives 86.9 °F. The lines themselves
    // keep their Celsius readings.
    EXPECT_DOUBLE_EQ(s.TrackTemp, 86.9);
    EXPECT_EQ(s.HeatIndex, 85.0);
    EXPECT_EQ(s.DewPoint, 48.0);

    // The log line and the Weather row.
    QFile log(WeatherLogFile.fileName());
    // A second handle opened by name sees only what has been written out, so this also checks that
    // the log line is not still held in the writer's buffer.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Weather Log"));
    CommitSessionDatabase();
    lv::Statement st = dbWeather->prepare(
        QStringLiteral("SELECT \"TrackStatus\", \"AmbientTemp\", \"WindDirection\", \"TrackTemp\" FROM \"Weather\""));
    ASSERT_EQ(st.step(), lv::Statement::Row);
    EXPECT_EQ(st.textValue(0), QStringLiteral("G"));
    EXPECT_EQ(st.doubleValue(1), 50.0);
    EXPECT_EQ(st.textValue(2), QStringLiteral("E"));
    EXPECT_DOUBLE_EQ(st.doubleValue(3), 86.9);

    // The count is decimal; a pair without a line name still divides.
    s.Metric = true;
    // Only SF's 0FA0, 40.00, enters the sum, but the count of 2 still divides it: 40 / 2 = 20.
    EXPECT_EQ(Feed(Rec({"$W", "U", "2", "R1.L", "", "", "", "", "", "", "2", "SF", "0FA0", "", "0C1C"})), 6);
    EXPECT_EQ(s.TrackTemp, 20.0);
    EXPECT_EQ(LiveTrackData.TimeLines[0].TrackTempTime, 0.0); // no sample time
    // T1 had 31 from the first record; a line that the new record does not name loses its reading.
    EXPECT_EQ(LiveTrackData.TimeLines[1].TrackTemp, 0.0);
    EXPECT_EQ(Feed(Rec({"$W", "U", "3", "R1.L", "", "", "", "", "", "", "10", "A", "1", "B", "1", "C", "1", "D", "1",
                        "E", "1", "F", "1", "G", "1", "H", "1", "I", "1", "J", "1"})),
              6);
    // Read as decimal, the count 10 takes in all ten pairs, A to J, which join SF and T1 to make
    // 12 lines. Each reading of 1 is 0.01, and so is their mean.
    EXPECT_EQ(LiveTrackData.TimeLines.length(), 12);
    EXPECT_DOUBLE_EQ(s.TrackTemp, 0.01);

    // No sensors: every line's reading is cleared and the average stays.
    EXPECT_EQ(Feed(Rec({"$W", "U", "4", "R1.L", "", "", "", "", "", "", "0"})), 6);
    EXPECT_DOUBLE_EQ(s.TrackTemp, 0.01);
    EXPECT_EQ(LiveTrackData.TimeLines[2].TrackTemp, 0.0);

    // A count no track has is a bad record and changes nothing.
    EXPECT_EQ(Feed(Rec({"$W", "U", "5", "R1.L", "", "99", "", "", "", "", "100000000"})), -1);
    // The field 99 stands before the count but was not stored, so the count is checked before any
    // value is applied. An unreadable direction, in contrast, keeps the earlier values.
    EXPECT_EQ(s.AmbientTemp, 50.0);
    EXPECT_TRUE(LastErrorText.contains(QStringLiteral("100000000")));
}

TEST_F(SessionValues, WeatherWithoutTheTableStillReachesTheModel)
{
    // No database was created in this test, so there is no table to write to; the model and the
    // log file must not depend on it.
    EXPECT_EQ(tblWeather, nullptr);
    EXPECT_EQ(Feed(Rec({"$W", "U", "1", "R1.L", "", "46", "", "", "", "", "0"})), 6);
    EXPECT_EQ(LiveSessionInfo.AmbientTemp, 70.0);
    EXPECT_TRUE(WeatherLogFile.isOpen());
}

TEST_F(SessionValues, Messages)
{
    TSessionInfo& s = LiveSessionInfo;
    gear.ProtocolVersion = QStringLiteral("1.5.3");
    // The session clock differs from the 14:00:00 in the records on purpose, so the announcement
    // text shows which of the two times was used.
    s.TODText = QStringLiteral("14:02:03");
    s.PitLaneStatus = u'U';
    // 1718460000 is 14:00:00 (the feed's Unix time, shown as it is).

    EXPECT_EQ(Feed(Rec({"$M", "R", "1", "R1.L", "1718460000", "", "X", "Manufacturer Points: Alpha 120, Beta 95"})), -1);
    EXPECT_TRUE(gear.Note.Announcement.isEmpty());
    // Beta is updated from 95 to 101 in place, Gamma is appended and Alpha, absent here, is kept,
    // which gives three values.
    EXPECT_EQ(Feed(Rec({"$M", "R", "2", "R1.L", "1718460000", "", "X", "Manufacturer Points: Beta 101, Gamma 80"})), -1);
    ASSERT_EQ(s.Values.length(), 3);
    EXPECT_EQ(s.Values[0].Name, QStringLiteral("Alpha"));
    EXPECT_EQ(s.Values[0].Value.toString(), QStringLiteral("120"));
    EXPECT_EQ(s.Values[1].Value.toString(), QStringLiteral("101"));
    EXPECT_EQ(s.Values[2].Name, QStringLiteral("Gamma"));

    // A class N message of type X is announced with the session clock in brackets. The pit lane
    // text is matched whatever its case.
    EXPECT_EQ(Feed(Rec({"$M", "N", "3", "R1.L", "1718460000", "", "X", "Pits are OPEN now"})), 5);
    EXPECT_EQ(gear.Note.Announcement, QStringLiteral("[14:02:03] - Pits are OPEN now"));
    EXPECT_EQ(s.PitLaneStatus, u'O');
    // The type letter wins over the class; the pit lane is not looked at.
    EXPECT_EQ(Feed(Rec({"$M", "N", "4", "R1.L", "1718460000", "", "P", "Pits are closed"})), 5);
    EXPECT_EQ(gear.Note.Announcement, QStringLiteral("14:00:00 - Pits are closed"));
    EXPECT_EQ(s.PitLaneStatus, u'O');
    // An empty text takes the type letter's place.
    EXPECT_EQ(Feed(Rec({"$M", "U", "5", "R1.L", "1718460000", "", "T", ""})), 5);
    EXPECT_EQ(gear.Note.Announcement, QStringLiteral("14:00:00 - T"));
    // Any other message is not announced and leaves no note.
    EXPECT_EQ(Feed(Rec({"$M", "R", "6", "R1.L", "1718460000", "", "X", "Hello"})), 0);
    EXPECT_TRUE(gear.Note.Announcement.isEmpty());
}

class Timeline : public SessionValues {
protected:
    void SetUp() override
    {
        // The base setup goes first, so that the track state below is laid over the state it
        // prepares.
        SessionValues::SetUp();
        TTrackData& t = LiveTrackData;
        // Timeline records are ignored while this text is empty; any text will do.
        t.TrackRecordText = QStringLiteral("$T...");
        t.ControlLine = QStringLiteral("SF");
        t.PitControlLine = QStringLiteral("SFP");
        GetTimeLineIndex(QStringLiteral("SF"), true);
    }
};

TEST_F(Timeline, DistancesOrderAndStartFinishLines)
{
    // After the track length and the count come triples of name, kind and position; the star marks
    // a start/finish line.
    const QByteArray line = Rec({"$U", "R", "1", "R1.L", "", "", "2.5", "3", "SF*", "T", "1000", "T1", "T", "5000",
                                 "PI", "P", "900"});
    EXPECT_EQ(Feed(line), -99);
    EXPECT_EQ(gear.Note.ControlLine, QStringLiteral("SF"));
    EXPECT_EQ(gear.Note.PitControlLine, QStringLiteral("SF"));
    const TTrackData& t = LiveTrackData;
    ASSERT_EQ(t.TimeLines.length(), 3);
    EXPECT_EQ(t.TimeLines[0].Name, QStringLiteral("SF"));
    EXPECT_NEAR(t.TimeLines[0].LapDistance, 0.0, 1e-9);
    EXPECT_EQ(t.TimeLines[1].Name, QStringLiteral("T1"));
    // Distances are counted from the marked line and turned from inches into metres: (5000 - 1000)
    // * 0.0254 = 101.6.
    EXPECT_NEAR(t.TimeLines[1].LapDistance, 101.6, 1e-9);
    EXPECT_EQ(t.TimeLines[2].Name, QStringLiteral("PI"));
    // PI lies 100 inches before SF, which is -2.54 m, so one lap of 2.5 miles, 4023.36 m, is
    // added: 4020.82. That also sorts it last, though its raw position is the smallest.
    EXPECT_NEAR(t.TimeLines[2].LapDistance, 4020.82, 1e-9);
    EXPECT_EQ(t.TrackLength, 2.5);
    EXPECT_EQ(PitInLineIndex, 2);
    // The stored text is the record without its CR and LF.
    EXPECT_EQ(t.TimelineRecordText.toLatin1(), line.chopped(2));

    // The same record again changes nothing.
    LiveTrackData.TimeLines[1].LapDistance = 5;
    // The distance altered by hand would be put back to 101.6 if the record were applied again.
    EXPECT_EQ(Feed(line), 0);
    EXPECT_EQ(LiveTrackData.TimeLines[1].LapDistance, 5.0);
}

TEST_F(Timeline, EqualDistancesAndUnknownMarkedLines)
{
    // The pit line comes first in the list and after the track line at the same distance.
    LiveTrackData.TimeLines.setLength(0);
    GetTimeLineIndex(QStringLiteral("SFP"), true);
    GetTimeLineIndex(QStringLiteral("SF"), true);
    EXPECT_EQ(Feed(Rec({"$U", "R", "1", "R1.L", "", "", "2.5", "3", "SFP*", "P", "0", "SF*", "T", "0", "T1", "T", "100"})), 0);
    EXPECT_EQ(LiveTrackData.TimeLines[0].Name, QStringLiteral("SF"));
    EXPECT_EQ(LiveTrackData.TimeLines[1].Name, QStringLiteral("SFP"));

    // A marked line the track lacks stops the record: earlier lines stay, unplaced.
    EXPECT_EQ(Feed(Rec({"$U", "R", "2", "R1.L", "", "", "2.5", "2", "T7", "T", "100", "XX*", "T", "0"})), 0);
    const int32_t t7 = GetTimeLineIndex(QStringLiteral("T7"), false);
    ASSERT_GE(t7, 0);
    // T7 was added before the unknown XX stopped the record; -1 stands for a line without a
    // distance.
    EXPECT_EQ(LiveTrackData.TimeLines[t7].LapDistance, -1.0);
    EXPECT_TRUE(LiveTrackData.TimelineRecordText.isEmpty());

    // Before a track record nothing changes; an implausible count is a bad record.
    LiveTrackData.TrackRecordText.clear();
    EXPECT_EQ(Feed(Rec({"$U", "R", "3", "R1.L", "", "", "3.5", "0"})), 0);
    EXPECT_EQ(LiveTrackData.TrackLength, 2.5);
    LiveTrackData.TrackRecordText = QStringLiteral("$T...");
    // Here the bad count shows only in LastErrorText, since the result is 0 and not the -1 of a
    // weather record.
    EXPECT_EQ(Feed(Rec({"$U", "R", "4", "R1.L", "", "", "3.5", "7FFFFFFF"})), 0);
    EXPECT_EQ(LiveTrackData.TrackLength, 2.5);
    EXPECT_FALSE(LastErrorText.isEmpty());
}

TEST_F(SessionValues, LapEdits)
{
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("edits.abs"), true));
    TCompetitorInfo& c = Add("7", 0x44);
    // Laps are indexed by number, so 30 entries hold lap 1A, 26, but not lap FF, 255.
    c.LapTimes.setLength(30);
    // Invalidate: the transponder must match the car's.
    EXPECT_EQ(Feed(Rec({"$D", "I", "", "R1.L", "45", "", "7", "1A", "2F0"})), 0);
    EXPECT_TRUE(c.LapTimes[26].LapStatus.isEmpty());
    EXPECT_EQ(Feed(Rec({"$D", "I", "", "R1.L", "44", "", "7", "1A", "2F0"})), 0);
    EXPECT_EQ(c.LapTimes[26].LapStatus, QStringLiteral("Invalidated"));
    EXPECT_EQ(Feed(Rec({"$D", "I", "", "R1.L", "44", "", "7", "FF", "2F0"})), 0); // beyond the laps
    EXPECT_EQ(Feed(Rec({"$D", "I", "", "R1.L", "zz", "", "7", "1A", "2F0"})), -1);
    EXPECT_TRUE(gear.LastCallFailed());

    // Delete: the session code and car number are values, never SQL.
    for (const char* number : {"7", "7' OR '1'='1"}) {
        // Lap 26 and elapsed time 752 are the 1A and 2F0 of the delete records below, so these
        // rows match them.
        ASSERT_TRUE(dbSession->exec(QStringLiteral("INSERT INTO \"SessionLog\" (\"SessionCode\", \"Number\", \"Laps\", "
                                                   "\"ElapsedTime\", \"Status\") VALUES (?1, ?2, ?3, ?4, 'Active')"),
                                    {QStringLiteral("R1.L"), QString::fromLatin1(number), 26, 752}));
    }
    // Car 8 has the same session, lap and time. Were the quoted car number run as SQL, its OR
    // would be true for this row too and mark it deleted.
    ASSERT_TRUE(dbSession->exec(QStringLiteral("INSERT INTO \"SessionLog\" (\"SessionCode\", \"Number\", \"Laps\", "
                                               "\"ElapsedTime\", \"Status\") VALUES ('R1.L', '8', 26, 752, 'Active')"),
                                {}));
    EXPECT_EQ(Feed(Rec({"$D", "D", "", "R1.L", "44", "", "7' OR '1'='1", "1A", "2F0"})), 0);
    EXPECT_EQ(Feed(Rec({"$D", "D", "", "R1.L", "44", "", "7", "1A", "2F0"})), 0);
    lv::Statement st = dbSession->prepare(QStringLiteral("SELECT \"Number\", \"Status\" FROM \"SessionLog\" ORDER BY \"IDX\""));
    QStringList rows;
    while (st.step() == lv::Statement::Row)
        rows << st.textValue(0) + QLatin1Char('=') + st.textValue(1);
    EXPECT_EQ(rows, QStringList({"7=DELETED", "7' OR '1'='1=DELETED", "8=Active"}));
    EXPECT_EQ(Feed(Rec({"$D", "D", "", "R1.L", "44", "", "7", "1A", "nope"})), -1);
}

TEST_F(SessionValues, PitStopTimesInTheStopTimeSection)
{
    // This is sent before any section exists: the record is accepted and must not create the
    // stop-time section by itself.
    EXPECT_EQ(Feed(Rec({"$G", "U", "1", "R1.L", "7", "1", "1", "C4E"})), 0); // no sections yet
    TTrackData& t = LiveTrackData;
    for (const char* name : {"S1", "S2"}) {
        TSectionData sec;
        sec.Name = QString::fromLatin1(name);
        sec.StartLine = QStringLiteral("SF");
        sec.EndLine = QStringLiteral("SF");
        sec.SectionType = QStringLiteral("S");
        sec.Length = 1000;
        t.Sections.append(sec);
    }
    TCompetitorInfo& c = Add("7");
    c.LapTimes.setLength(4);
    // Three pairs of lap and time follow the count. Lap 9 is beyond the four entries and is
    // skipped, but the pair after it is still read.
    EXPECT_EQ(Feed(Rec({"$G", "U", "1", "R1.L", "7", "3", "1", "C4E", "9", "5", "2", "61A8"})), 0);
    const int32_t s = GetSectionIndex(QStringLiteral("STOPTIME"));
    ASSERT_GE(s, 0);
    EXPECT_EQ(t.Sections[s].SectionType, QStringLiteral("P"));
    ASSERT_GT(c.LapTimes[1].Sections.length(), s);
    // C4E is 3150 and is stored a hundred times larger, while 61A8 is 25000 and is stored as it
    // is, so the scale depends on the size of the value.
    EXPECT_EQ(c.LapTimes[1].Sections[s].SectionTime, 315000);
    EXPECT_EQ(c.LapTimes[1].Sections[s].SectionName, QStringLiteral("STOPTIME"));
    EXPECT_EQ(c.LapTimes[2].Sections[s].SectionTime, 25000);
    // Lap 3 had no pair, so its section list was not extended to the stop-time index.
    EXPECT_LE(c.LapTimes[3].Sections.length(), s);

    // A count far beyond the pairs ends at the end of the record.
    EXPECT_EQ(Feed(Rec({"$G", "U", "2", "R1.L", "7", "7FFFFFFF", "3", "A"})), 0);
    // The one pair present is used: A is 10, stored as 1000.
    EXPECT_EQ(c.LapTimes[3].Sections[s].SectionTime, 1000);
    EXPECT_EQ(Feed(Rec({"$G", "U", "3", "R1.L", "8", "1", "1", "A"})), 0); // unknown car
}

TEST_F(SessionValues, DriverIds)
{
    TCompetitorInfo& c = Add("7", 1234);
    c.DriverName = QStringLiteral("Ann Old");
    // The literals are split after the separator byte because a hex escape takes in every hex
    // digit that follows, and the D of DRIVERID or a digit would become part of it. No car has
    // transponder 9999, so the record is consumed without effect.
    EXPECT_EQ(Feed("$USAC:\xA6" "DRIVERID\xA6" "9999\xA6x\xA6" "0\xA6" "Bob Nobody\r\n"), 1);
    EXPECT_EQ(c.DriverName, QStringLiteral("Ann Old"));

    // The transponder is decimal here, unlike in the lap edit records. Driver index 1 makes the
    // list two long, with entry 0 in front.
    EXPECT_EQ(Feed("$USAC:\xA6" "DRIVERID\xA6" "1234\xA6x\xA6" "1\xA6" "Carl de Vries Jr\r\n"), 1);
    EXPECT_EQ(c.DriverName, QStringLiteral("Carl de Vries Jr"));
    // Everything after the first word counts as the last name.
    EXPECT_EQ(c.LastName, QStringLiteral("de Vries Jr"));
    ASSERT_EQ(c.Drivers.length(), 2);
    EXPECT_EQ(c.Drivers[1].DisplayName, QStringLiteral("Carl de Vries Jr"));
    // The count is taken after the driver change, as the baseline for the repeat below.
    const int32_t stints = c.Stints.length();
    EXPECT_GE(stints, 1);

    // The same driver again opens no stint; index -1 leaves the list.
    EXPECT_EQ(Feed("$USAC:\xA6" "DRIVERID\xA6" "1234\xA6x\xA6-1\xA6" "Carl de Vries Jr\r\n"), 1);
    EXPECT_EQ(c.Stints.length(), stints);
    EXPECT_EQ(c.Drivers.length(), 2);
    // A driver index no team has is a bad record: names stay, no list of that size.
    EXPECT_EQ(Feed("$USAC:\xA6" "DRIVERID\xA6" "1234\xA6x\xA6" "2000000000\xA6" "Dee Dee\r\n"), 1);
    EXPECT_EQ(c.Drivers.length(), 2);
    EXPECT_TRUE(LastErrorText.contains(QStringLiteral("2000000000")));
    // A different keyword after the tag is not handled, and the result is 0 instead of 1.
    EXPECT_EQ(Feed("$USAC:\xA6" "SOMETHING\xA6" "1234\r\n"), 0);
}

} // namespace

namespace {

// Random field values of every kind the records carry, for the records of this
// file and the telemetry and standings records: whatever arrives, nothing
// crashes and no list grows beyond what a session can hold.
TEST_F(SessionValues, GarbageRecordsStayBounded)
{
    const char* const values[] = {"", "0", "1", "-1", "FFFFFFFF", "7FFFFFFF", "80000000", "100", "12345", "1A",
                                  "x", "1.5", "-2.5e300", "\"q\"\"\"", "SF", "SF*", "P", "99999999", " 7 ", "7"};
    const char* const tags[] = {"$P", "$Y", "$B", "$W", "$M", "$U", "$D", "$G", "$Q", "$O", "$USAC:"};
    // The track text, the section and car 7 with three laps let random records get past the early
    // exits for missing track data and unknown cars.
    LiveTrackData.TrackRecordText = QStringLiteral("$T");
    TSectionData sec;
    sec.Name = QStringLiteral("S1");
    LiveTrackData.Sections.append(sec);
    Add("7").LapTimes.setLength(3);
    // The fixed seed makes each run send the same lines, so a failure can be repeated.
    uint32_t state = 12345;
    auto next = [&state](uint32_t n) {
        // Unsigned arithmetic wraps at 32 bits by definition. The shift drops the low bits, which
        // repeat after short periods in such a generator.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (int r = 0; r < 4000; ++r) {
        QByteArray line = tags[next(std::size(tags))];
        // Without the keyword these lines would stop at the keyword check and not reach the driver
        // code.
        if (line == "$USAC:")
            line += "\xA6" "DRIVERID";
        // Lines get 0 to 59 fields, so both records cut short and records far too long occur.
        const int fields = int(next(60));
        for (int i = 0; i < fields; ++i) {
            line += FeedFieldSeparator;
            line += values[next(std::size(values))];
        }
        Feed(line + "\r\n");
    }
    EXPECT_LE(LiveCompetitors.length(), 4000);
    for (int order = 0; order < 3; ++order)
        EXPECT_LE(Scoreboards[order].length(), 10000);
    EXPECT_LE(LiveTrackData.TimeLines.length(), 4000);
    for (const TCompetitorInfo& c : LiveCompetitors) {
        // The value 100 is among the random fields; as a driver index it would need 101 entries
        // and must be refused.
        EXPECT_LE(c.Drivers.length(), 100);
        // Laps are indexed from 0, so 10001 entries allow lap numbers up to 10000.
        EXPECT_LE(c.LapTimes.length(), 10001);
    }
}

} // namespace
