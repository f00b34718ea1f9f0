// The qualifying record "$Q" and the overall record "$O" on real record lines.

#include "FeedTestSupport.h"

#include "feed/CarRecords.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"
#include "util/NumberText.h"

#include <map>
#include <string>

namespace {

// A record of n fields with the common header; the given fields carry values.
QByteArray Line(char letter, int n, const std::map<int, std::string>& values)
{
    QByteArray line("$");
    line.append(letter);
    for (int i = 2; i <= n; ++i) {
        line.append(FeedFieldSeparator);
        const auto it = values.find(i);
        if (it != values.end())
            line.append(it->second.data(), qsizetype(it->second.size()));
    }
    return line + "\r\n";
}

// A "$Q" of the current layout for car 7 (hexadecimal numbers).
std::map<int, std::string> Qualifying()
{
    return {{2, "U"}, {3, "1"}, {4, "Q1.L"}, {5, "44"}, {8, "3"}, {9, "2"}, {10, "4"}, {11, "15F90"}, {12, "2"},
            {13, "16000"}, {14, "2"}, {15, "2BF20"}, {16, "17000"}, {17, "15F90"}, {18, "16000"}, {21, "2BF20"},
            {22, "101"}, {23, "1.234"}, {24, "0.5"}, {26, "0"}, {27, "0"}, {30, "7"}, {31, "Ann"}, {32, "Lee"},
            {33, "PRO"}, {34, "C-H-B"}, {35, "Rookie"}, {36, "Team Seven"}, {37, "A"}, {38, "14"}, {40, "1"},
            {41, "2"}, {42, "0"}, {46, "0"}, {47, "3"}, {50, "1"}, {51, "0"}, {52, "2"}, {53, "1"}};
}

// A "$O" of the current layout for car 7 (numbers as the protocol version says).
std::map<int, std::string> Overall()
{
    return {{2, "U"}, {3, "1"}, {4, "P1.L"}, {5, "44"}, {7, "3"}, {8, "2"}, {9, "4"}, {10, "5"}, {11, "90000"},
            {12, "3"}, {13, "91000"}, {14, "6"}, {15, "540000"}, {16, "0"}, {17, "0"}, {18, "0"}, {19, "0"}, {20, "0"},
            {21, "0"}, {22, "0"}, {23, "1.5"}, {24, "0.25"}, {26, "1"}, {27, "4"}, {30, "7"}, {31, "Ann"}, {32, "Lee"},
            {33, "PRO"}, {34, "C-H-B"}, {35, "Pro"}, {36, "Team Seven"}, {37, "0"}, {38, "20"}, {40, "0"}, {41, "0"},
            {42, "0"}, {43, "5"}, {44, "1"}, {45, "1x"}, {46, "151.5"}, {47, "", }, {48, "x"}, {49, "x"}, {50, "x"},
            {51, "2"}};
}

class Standings : public FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        gear.ProtocolVersion = QStringLiteral("1.5.3");
        LiveSessionInfo.RunType = QStringLiteral("Q");
        CurrentQualifierIndex = -1;
        SetDecimalSeparator(QLatin1Char('.'));
    }
    void TearDown() override
    {
        CloseSessionDatabases();
        RefreshDecimalSeparator();
        FeedTest::TearDown();
    }
    int FeedQ(std::map<int, std::string> changes)
    {
        std::map<int, std::string> v = Qualifying();
        for (const auto& [k, text] : changes)
            v[k] = text;
        return Feed(Line('Q', 55, v));
    }
    int FeedO(std::map<int, std::string> changes, int n = 51)
    {
        std::map<int, std::string> v = Overall();
        for (const auto& [k, text] : changes)
            v[k] = text;
        return Feed(Line('O', n, v));
    }
    TCompetitorInfo& Car7() { return LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, false, -1, -1, false)]; }
};

TEST_F(Standings, QualifyingRecordFillsTheCarAndItsRow)
{
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("q.abs"), true));
    LiveSessionInfo.SessionCode = QStringLiteral("Q1.L");
    EXPECT_EQ(FeedQ({}), stCarChanged);
    TCompetitorInfo& c = Car7();
    EXPECT_EQ(c.TransponderID, 0x44);
    EXPECT_EQ(c.Rank, 3);
    EXPECT_EQ(c.QualifyingRank, 2);
    EXPECT_EQ(c.StartPosition, 4);
    EXPECT_EQ(c.BestLapTime, 90000);
    EXPECT_EQ(c.ElapsedTime, 180000);
    ASSERT_EQ(c.QualifyingLaps.length(), 5);
    EXPECT_EQ(c.QualifyingLaps[1].LapTime, 90000);
    EXPECT_EQ(c.QTime, 180000);
    EXPECT_EQ(c.QStatus, QStringLiteral("Qualified - Fast 6"));
    EXPECT_EQ(LiveSessionInfo.QLaps, 2);
    EXPECT_EQ(c.DriverName, QStringLiteral("Ann Lee"));
    EXPECT_EQ(c.Chassis, QStringLiteral("Corvane"));
    EXPECT_EQ(c.Engine, QStringLiteral("Hartwell"));
    EXPECT_EQ(c.TireSupplier, QStringLiteral("Brightstone"));
    EXPECT_TRUE(c.IsRookie);
    EXPECT_EQ(c.EntrantPoints, 10);
    EXPECT_EQ(c.DriverPointsTotal, 20);
    EXPECT_EQ(c.RacePassesPassed, 3);
    EXPECT_EQ(c.QAttempt, 1);
    EXPECT_EQ(c.QualID, 2);
    EXPECT_EQ(c.QDay, 1);
    ASSERT_GE(Scoreboards[0].length(), 4);
    EXPECT_EQ(Scoreboards[0][3].CompetitorIndex, 0);
    EXPECT_EQ(Scoreboards[2][2].CompetitorIndex, 0);
    EXPECT_EQ(Scoreboards[1][2].Laps, 2);

    CommitSessionDatabase();
    lv::Statement st = dbSession->prepare(
        QStringLiteral("SELECT \"Number\", \"TransponderID\", \"QRank\", \"L1Time\", \"QTime\", \"QStatus\" FROM \"Session\""));
    ASSERT_EQ(st.step(), lv::Statement::Row);
    EXPECT_EQ(st.textValue(0), QStringLiteral("7"));
    EXPECT_EQ(st.intValue(1), 0x44);
    EXPECT_EQ(st.intValue(2), 2);
    EXPECT_EQ(st.intValue(3), 90000);
    EXPECT_EQ(st.intValue(4), 180000);
    EXPECT_EQ(st.intValue(5), 101);
    // A second record edits the same row.
    EXPECT_EQ(FeedQ({{22, "12345"}}), stCarChanged);
    st.reset();
    ASSERT_EQ(st.step(), lv::Statement::Row);
    EXPECT_EQ(st.intValue(5), -1);
    EXPECT_EQ(st.step(), lv::Statement::Done);
}

TEST_F(Standings, QualifyingStatusCodes)
{
    struct Case {
        const char* version;
        const char* code;
        const char* status;
        int32_t sessionQLaps;
    };
    const Case cases[] = {
        {"1.5.2", "65", "Qualified - Fast 6", 2},
        {"1.5.3", "101", "Qualified - Fast 6", 2},
        {"1.5.2", "CB", "UNKNOWN (203)", 1},
        {"1.5.3", "201", "Single Lap", 1},
        {"1.10", "204", "Four Lap", 2},        // versions compare number by number
        {"1.5.3", "12345", "12345", 2},        // too long: shown as it came, QLaps unchanged
        {"1.5.3", "", "", 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.version) + " " + k.code);
        gear.ProtocolVersion = QString::fromLatin1(k.version);
        EXPECT_EQ(FeedQ({{22, k.code}}), stCarChanged);
        EXPECT_EQ(Car7().QStatus, QString::fromLatin1(k.status));
        EXPECT_EQ(LiveSessionInfo.QLaps, k.sessionQLaps);
    }
    gear.ProtocolVersion = QStringLiteral("1.5.3");
    EXPECT_EQ(FeedQ({{22, "100"}}), stCarChanged);
    EXPECT_EQ(CurrentQualifierIndex, 0);
    Car7().Status = QStringLiteral("Active");
    EXPECT_EQ(FeedQ({{22, "115"}}), stCarChanged);
    EXPECT_EQ(Car7().QStatus, QStringLiteral("Retired Attempt"));
    EXPECT_EQ(Car7().Status, QStringLiteral("DQ"));
}

TEST_F(Standings, QualifyingLayoutsAndFailures)
{
    // Older layout: f42 to f45 are the attempt, the bubble flag, the id and the day.
    // Day 7 and id 2 are swapped; the car is then looked up by id 7.
    EXPECT_EQ(FeedQ({{30, "8"}, {52, "2"}, {53, "7"}}), stCarChanged);
    EXPECT_EQ(LiveCompetitors[0].QDay, 2);
    EXPECT_EQ(LiveCompetitors[0].QualID, 7);

    EXPECT_EQ(FeedQ({{42, "3"}, {43, "1"}, {44, "5"}, {45, "2"}, {46, ""}}), stCarChanged);
    EXPECT_EQ(gear.Note.Car, 1);
    TCompetitorInfo& c = Car7();
    EXPECT_EQ(c.QAttempt, 3);
    EXPECT_TRUE(c.QOnBubble);
    EXPECT_EQ(c.QualID, 5);
    EXPECT_EQ(c.QDay, 2);

    // No driver points: the updates up to the team stay, nothing after.
    c.FirstName.clear();
    c.LastName.clear();
    EXPECT_EQ(FeedQ({{36, "New Team"}, {38, ""}, {31, "Bo"}, {52, "5"}}), -1);
    EXPECT_EQ(c.TeamName, QStringLiteral("New Team"));
    EXPECT_TRUE(c.FirstName.isEmpty());

    EXPECT_EQ(FeedQ({{42, ""}}), -1);             // no off-track field
    EXPECT_EQ(FeedQ({{30, " "}}), -1);            // no car number
    LiveSessionInfo.RunType = QStringLiteral("R");
    EXPECT_EQ(FeedQ({{36, "Race Team"}, {52, "5"}}), 0); // not a qualifying session
    EXPECT_EQ(c.TeamName, QStringLiteral("New Team"));
}

TEST_F(Standings, QualifyingPositions)
{
    // At an oval in qualifying a car without a qualifying place takes its rank from before.
    LiveTrackData.IsOval = true;
    TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, true, 0x44, -1, false)];
    c.Rank = 5;
    EXPECT_EQ(FeedQ({{9, ""}, {8, "3"}}), stCarChanged);
    EXPECT_EQ(c.QualifyingRank, 5);
    EXPECT_EQ(c.Rank, 3);

    for (const char* start : {"4", "2", "6"})
        EXPECT_EQ(FeedQ({{10, start}}), stCarChanged);
    EXPECT_EQ(c.BP, 2);
    EXPECT_EQ(c.WP, 6);

    // A position no field has is a bad record: no order grows to it.
    EXPECT_EQ(FeedQ({{8, "7FFFFFFF"}}), -1);
    EXPECT_LT(Scoreboards[0].length(), 100);
    EXPECT_TRUE(LastErrorText.contains(QStringLiteral("2147483647")));
    EXPECT_EQ(FeedQ({{8, "3"}, {9, "FFFFFFFF"}}), -1);
    EXPECT_EQ(FeedQ({{8, "A"}, {9, "2"}}), stCarChanged);
    EXPECT_EQ(Scoreboards[0].length(), 11);
    EXPECT_EQ(Scoreboards[0][4].CompetitorIndex, 0);
}

TEST_F(Standings, OverallRecord)
{
    LiveSessionInfo.RunType = QStringLiteral("P");
    LiveSessionInfo.TODText = QStringLiteral("1:02:03");
    LiveSessionInfo.TrackLength = 2.5;
    ResultsPrecision = 2; // the decoder shows three decimals at 1 ms
    gear.SetFilter(TTimeGear::fsTenthMs, false);
    EXPECT_EQ(FeedO({{23, "12.346"}, {47, ""}, {13, "60000"}}), stCarChanged);
    TCompetitorInfo& c = Car7();
    EXPECT_EQ(c.QualifyingRank, 4);
    EXPECT_EQ(c.StartPosition, 5);
    EXPECT_EQ(c.Laps, 6);
    EXPECT_EQ(c.LastLapTime, 60000);
    EXPECT_EQ(c.Rank, 0); // a road course with the clock running keeps its rank
    EXPECT_EQ(c.ElapsedTime, 540000);
    EXPECT_EQ(c.PitStops, 1);
    EXPECT_EQ(c.LastPitLap, 4);
    EXPECT_EQ(c.MarkerCode, 3);
    EXPECT_EQ(c.Engine, QStringLiteral("Hartwell"));
    EXPECT_EQ(c.DriverIdIndex, 2);
    EXPECT_EQ(c.PushToPass, 5);
    EXPECT_TRUE(c.OT_Status);
    EXPECT_EQ(c.TireType, QStringLiteral("Ao"));
    EXPECT_EQ(c.BestLapSpeed, 151.5);
    EXPECT_DOUBLE_EQ(c.LastLapSpeed, 150.0);
    EXPECT_EQ(c.DiffText, QStringLiteral("12.35"));
    EXPECT_EQ(c.GapText, QStringLiteral("0.25"));

    // Texts with laps in them come as they are; in a race they stay.
    EXPECT_EQ(FeedO({{23, "2 Laps"}, {24, "1 lap"}}), stCarChanged);
    EXPECT_EQ(c.DiffText, QStringLiteral("2 Laps"));
    LiveSessionInfo.RunType = QStringLiteral("R");
    EXPECT_EQ(FeedO({{23, "3.5"}}), stCarChanged);
    EXPECT_EQ(c.DiffText, QStringLiteral("2 Laps"));

    // On an oval the position is taken.
    LiveTrackData.IsOval = true;
    EXPECT_EQ(FeedO({{8, "2"}}), stCarChanged);
    EXPECT_EQ(c.Rank, 2);
    // A position of 10 grows the running order to 11 places.
    EXPECT_EQ(FeedO({{8, "10"}}), stCarChanged);
    ASSERT_EQ(Scoreboards[0].length(), 11);
    EXPECT_EQ(Scoreboards[0][10].CompetitorIndex, 0);
    EXPECT_EQ(Scoreboards[0][5].CompetitorIndex, 0);
    EXPECT_EQ(FeedO({{8, "99999"}}), -1);
    EXPECT_EQ(Scoreboards[0].length(), 11);
}

TEST_F(Standings, OverallInQualifyingAtTypeI)
{
    LiveTrackData.Venue = QStringLiteral("I");
    EXPECT_EQ(FeedO({{14, "0"}}), stCarChanged); // lap count not above the car's: laps stay
    TCompetitorInfo& c = Car7();
    EXPECT_EQ(c.QualifyingRank, 0);
    EXPECT_EQ(c.QLaps, 0);
    EXPECT_EQ(c.LastLapTime, 0);
    EXPECT_EQ(FeedO({{14, "1"}}), stCarChanged);
    EXPECT_EQ(c.LastLapTime, 91000);
    EXPECT_EQ(c.QualifyingRank, 0);
    LiveSessionInfo.Series = QStringLiteral("CORVA");
    EXPECT_EQ(FeedO({{14, "2"}}), -1);
    EXPECT_EQ(c.Laps, 1);
}

TEST_F(Standings, OverallTakesOvertakeAndTyreOnlyWithoutFreshTelemetry)
{
    LiveSessionInfo.RunType = QStringLiteral("P");
    TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, true, 44, -1, false)];
    c.Telemetry.OTRemain = 3;
    c.PushToPass = 3;
    c.TireType = QStringLiteral("P");
    c.Telemetry.ReceivedAt = DateTimeNow() - 60.0 / 86400.0;
    EXPECT_EQ(FeedO({{43, "9"}, {45, "S"}}), stCarChanged);
    EXPECT_EQ(c.PushToPass, 3);
    EXPECT_EQ(c.TireType, QStringLiteral("P"));
    c.Telemetry.ReceivedAt = DateTimeNow() - 180.0 / 86400.0;
    EXPECT_EQ(FeedO({{43, "9"}, {45, "S"}}), stCarChanged);
    EXPECT_EQ(c.PushToPass, 9);
    EXPECT_EQ(c.TireType, QStringLiteral("S"));
}

TEST_F(Standings, OverallOlderLayoutAndPassesOnTrack)
{
    LiveSessionInfo.RunType = QStringLiteral("P");
    // f49 to f51 empty: f46 passes, f47 overtakes, f48 tyre; no lap speeds.
    EXPECT_EQ(FeedO({{46, "2"}, {47, "4"}, {48, "0"}, {49, ""}, {50, ""}, {51, ""}}), stCarChanged);
    EXPECT_EQ(Car7().RacePassesTotal, 2);
    EXPECT_EQ(Car7().PushToPass, 4);
    EXPECT_EQ(Car7().TireType, QStringLiteral("Po"));
    EXPECT_EQ(Car7().BestLapSpeed, 0.0);
    EXPECT_EQ(FeedO({{30, "8"}, {46, "0"}, {49, ""}, {50, ""}, {51, ""}}), stCarChanged);
    EXPECT_EQ(gear.Note.Car, 1);
    EXPECT_EQ(FeedO({{30, "9"}, {46, "5"}, {49, ""}, {50, ""}, {51, ""}}), stCarChanged);
    EXPECT_EQ(gear.Note.Car, 2);
    EXPECT_EQ(LiveSessionInfo.OnTrackCount, 7);
    // A lap count no race has is a bad record.
    EXPECT_EQ(FeedO({{14, "99999999"}}), -1);
    EXPECT_EQ(Car7().Laps, 6);
    EXPECT_EQ(LiveSessionInfo.OnTrackCount, 7);
    EXPECT_EQ(FeedO({{30, ""}}), -1);
}

} // namespace
