#include "FeedTestSupport.h"

#include "feed/CompletedLap.h"
#include "feed/FastestLaps.h"
#include "model/Orders.h"
#include "model/SessionDatabase.h"
#include "util/NumberText.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

// A "$C" record: f1..f27 with defaults for car 7 on its first lap in a race,
// and the fields a case changes.
QByteArray LapRecord(std::map<int, QByteArray> set = {})
{
    std::map<int, QByteArray> f = {
        {1, "$C"}, {2, "N"}, {3, "1"}, {4, "R1.L"}, {5, "1"}, {6, "7"}, {7, "A1"}, {8, "1"}, {9, "15F90"},
        {10, "15F90"}, {11, "T"}, {12, "15F90"}, {13, "1"}, {14, "0"}, {15, "0"}, {16, "0"}, {17, "0"},
        {18, ""}, {19, ""}, {20, "Active"}, {21, "G"}, {22, "0"}, {23, "0"}, {24, "3"}, {25, "1"},
        {26, "Ann Driver"}, {27, "A"},
    };
    for (auto& [k, v] : set)
        f[k] = v;
    QByteArray line;
    for (int i = 1; i <= 27; ++i) {
        if (f[i] == "<end>")
            break;
        if (i > 1)
            line.append(FeedFieldSeparator);
        line.append(f[i]);
    }
    return line + "\r\n";
}

class CompletedLap : public FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        SetDecimalSeparator(QLatin1Char('.'));
        gear.SetFilter(TTimeGear::fsTenthMs, false); // ticks are milliseconds here
        LiveSessionInfo.RunType = QStringLiteral("R");
        LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
        LiveSessionInfo.TrackLength = 2.0;
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("laps.abs"), true));
        gear.OnCompletedLap = [this](TCompetitorInfo& c, int lap) { events.append(c.CarNumber + QLatin1Char('/') + QString::number(lap)); };
    }
    void TearDown() override
    {
        CloseSessionDatabases();
        FeedTest::TearDown();
    }

    // Adds the car with a class, as its entry record would.
    int32_t Entry(const char* number, const char* className = "GT")
    {
        const int32_t idx = FindOrAddCompetitor(QString::fromLatin1(number), -1, true, -1, -1, false);
        LiveCompetitors[idx].ClassName = QString::fromLatin1(className);
        return idx;
    }
    TCompetitorInfo& Car(int32_t idx) { return LiveCompetitors[idx]; }
    int64_t Rows(const char* table)
    {
        lv::Statement st = dbSession->prepare(QStringLiteral("SELECT COUNT(*) FROM ") + lv::sqlQuoteIdentifier(QString::fromLatin1(table)));
        return st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
    }
    QVariant Value(const QString& sql)
    {
        lv::Statement st = dbSession->prepare(sql);
        return st.step() == lv::Statement::Row ? st.value(0) : QVariant();
    }

    QStringList events;
};

TEST_F(CompletedLap, NewLapFillsTheCarTheLapAndTheRows)
{
    const int32_t idx = Entry("7");
    EXPECT_EQ(Feed(LapRecord()), stCarChanged);
    EXPECT_EQ(gear.Note.Car, idx);
    TCompetitorInfo& c = Car(idx);
    EXPECT_EQ(c.Laps, 1);
    EXPECT_EQ(c.Rank, 1);
    EXPECT_EQ(c.ElapsedTime, 0x15F90);
    EXPECT_EQ(c.CurrentLapNumber, 2);
    EXPECT_EQ(LiveSessionInfo.LeaderLap, 2);
    EXPECT_EQ(c.DriverName, QStringLiteral("Ann Driver"));
    EXPECT_NEAR(c.LastLapSpeed, 80.0, 1e-9); // 2 miles in 90 s
    ASSERT_EQ(c.LapTimes.length(), 2);
    EXPECT_EQ(c.LapTimes[1].Lap, 1);
    EXPECT_EQ(c.LapTimes[1].LapTime, 90000);
    EXPECT_EQ(c.LapTimes[1].Driver, QStringLiteral("Ann Driver"));
    EXPECT_EQ(c.BestLap.LapTime, 90000);
    ASSERT_GE(Scoreboards[0].length(), 2);
    EXPECT_EQ(Scoreboards[0][1].CompetitorIndex, idx);
    EXPECT_TRUE(gear.Changes.has(dcLaps));
    EXPECT_TRUE(gear.Changes.has(dcBestLaps));
    EXPECT_EQ(LapOrder[1][1].CarNumber, QStringLiteral("7"));
    EXPECT_EQ(Rows("Session"), 1);
    EXPECT_EQ(Rows("SessionLog"), 1);
    EXPECT_EQ(Value(QStringLiteral("SELECT \"Driver\" FROM \"SessionLog\"")).toString(), QStringLiteral("Ann Driver"));
    EXPECT_EQ(events, QStringList {QStringLiteral("7/1")});

    // Lap 2: a second SessionLog row, the same Session row.
    EXPECT_EQ(Feed(LapRecord({{3, "2"}, {8, "2"}, {9, "2BF20"}, {10, "15F90"}, {25, "2"}})), stCarChanged);
    EXPECT_EQ(gear.Note.Car, idx);
    EXPECT_EQ(Rows("Session"), 1);
    EXPECT_EQ(Rows("SessionLog"), 2);
    EXPECT_EQ(Value(QStringLiteral("SELECT \"LapsLed\" FROM \"Session\"")).toInt(), 2);
    EXPECT_EQ(events.size(), 2);
}

TEST_F(CompletedLap, RepeatedRecordMakesNoLap)
{
    const int32_t idx = Entry("7");
    Feed(LapRecord());
    Car(idx).PreviousRank = 42;
    gear.Changes.clear();
    // Same sequence, laps, times; a new laps-led count for the Session row.
    EXPECT_EQ(Feed(LapRecord({{25, "5"}})), stCarChanged);
    EXPECT_EQ(gear.Note.Car, idx);
    EXPECT_EQ(Car(idx).LapTimes.length(), 2);
    EXPECT_EQ(Car(idx).PreviousRank, 42);
    EXPECT_FALSE(gear.Changes.has(dcLaps));
    EXPECT_EQ(Rows("SessionLog"), 1);
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(Value(QStringLiteral("SELECT \"LapsLed\" FROM \"Session\"")).toInt(), 5);
    // A new sequence number alone is a new lap.
    Feed(LapRecord({{3, "9"}}));
    EXPECT_EQ(Rows("SessionLog"), 2);
}

TEST_F(CompletedLap, IncompleteRecordsChangeNothing)
{
    EXPECT_EQ(Feed(LapRecord({{25, "<end>"}})), -1);
    EXPECT_EQ(Feed(LapRecord({{2, "U"}, {25, "<end>"}})), 2);
    EXPECT_EQ(LiveCompetitors.length(), 0);
    const int32_t idx = Entry("7");
    EXPECT_EQ(Feed(LapRecord({{2, "U"}})), stCarChanged);
    EXPECT_EQ(gear.Note.Car, idx); // complete: not 2
}

TEST_F(CompletedLap, SessionCodeFixUp)
{
    LiveSessionInfo.SessionCode = QStringLiteral("LIVE");
    Entry("7");
    struct Case {
        const char* code;
        const char* stored;
    } cases[] = {{"R1", "LIVE"}, {"R1.L12", "LIVE"}, {"R1LL", "LIVE"}, {"R2.L", "R2.L"},
                 {"R2.LX", "R2.L"}}; // kept, then cut to the column's four characters
    int seq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        dbSession->exec(QStringLiteral("DELETE FROM \"Session\""));
        Feed(LapRecord({{3, QByteArray::number(seq++)}, {4, c.code}}));
        EXPECT_EQ(Value(QStringLiteral("SELECT \"SessionCode\" FROM \"Session\"")).toString(), QString::fromLatin1(c.stored));
    }
}

TEST_F(CompletedLap, UnknownFlagLongTimesAndPushToPass)
{
    LiveSessionInfo.TODTicks = 123456;
    const int32_t idx = Entry("7");
    Feed(LapRecord({{21, "U"}, {10, "1234567890123456"}, {27, "FFFF"}}));
    const TCompetitorInfo& c = Car(idx);
    EXPECT_EQ(c.ElapsedTime, -1);
    EXPECT_EQ(c.CurrentLapNumber, 0);
    EXPECT_EQ(c.LastCrossingTime, 123456);
    EXPECT_EQ(c.LapTimes[1].ElapsedTime, 0x15F90);
    EXPECT_EQ(c.LastLapTime, 0);
    EXPECT_EQ(c.LastLapSpeed, 0.0);
    EXPECT_EQ(c.PushToPass, 0);
}

TEST_F(CompletedLap, GapTexts)
{
    Entry("7");
    struct Case {
        const char* f14;
        const char* f15;
        const char* diff;
    } cases[] = {
        {"3E8", "FFFF", "1.000"}, {"3E8", "0", "1.000"}, {"3E8", "FFFE", "65534L"}, {"0", "0", ""},
        {"00", "0", "0.000"}, {"1E240", "0", "123.456"}, {"3E8", "2", "2L"},
    };
    int seq = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.f14 + std::string("/") + k.f15);
        Feed(LapRecord({{3, QByteArray::number(seq++)}, {14, k.f14}, {15, k.f15}}));
        EXPECT_EQ(LiveCompetitors[0].DiffText, QString::fromLatin1(k.diff));
    }
    // The texts take the display order's form, so a column never mixes two:
    // with minutes shown, a gap over a minute reads with its minutes.
    ShowMinutes = true;
    Feed(LapRecord({{3, QByteArray::number(seq++)}, {14, "1E240"}, {15, "0"}}));
    EXPECT_EQ(LiveCompetitors[0].DiffText, FormatGapText(123456, LiveSessionInfo));
    EXPECT_EQ(LiveCompetitors[0].DiffText, QStringLiteral("2:03.456"));
    ShowMinutes = false;
}

TEST_F(CompletedLap, StatusRulesAndPitStopsWithoutPitLines)
{
    LiveTrackData.TimeLines.setLength(3); // with two lines or fewer every lap makes the car "Active"
    const int32_t idx = Entry("7");
    Car(idx).Status = QStringLiteral("Off-Track");
    Feed(LapRecord());
    EXPECT_EQ(Car(idx).Status, QStringLiteral("Off-Track"));
    Feed(LapRecord({{3, "2"}, {20, "Unknown"}}));
    EXPECT_EQ(Car(idx).Status, QStringLiteral("Off-Track"));
    Feed(LapRecord({{3, "3"}, {20, "Finished"}}));
    EXPECT_EQ(Car(idx).Status, QStringLiteral("Finished"));

    // No pit lines (fewer than 3 sections): a lap over 180 s was a stop.
    const QByteArray slow = LapRecord({{3, "4"}, {8, "2"}, {9, "4AFB0"}, {10, "35B60"}, {22, ""}, {23, ""}});
    Feed(slow);
    EXPECT_EQ(Car(idx).PitStops, 1);
    EXPECT_EQ(Car(idx).LastPitLap, 2);
    EXPECT_EQ(Car(idx).LapStatus, QStringLiteral("P"));
    ASSERT_EQ(Car(idx).SectionTimes.length(), 1);
    EXPECT_EQ(Car(idx).SectionTimes[0].Lap, 2);
    Feed(LapRecord({{3, "5"}, {8, "2"}, {9, "4AFB0"}, {10, "35B60"}, {22, ""}, {23, ""}}));
    EXPECT_EQ(Car(idx).PitStops, 1);
}

TEST_F(CompletedLap, LapZeroTakesTheFirstRecordedLap)
{
    const int32_t idx = Entry("7");
    Feed(LapRecord());
    ASSERT_EQ(Car(idx).LapTimes.length(), 2);
    Car(idx).LapTimes[1].FuelUsed = 5.5;
    Feed(LapRecord({{3, "2"}, {8, "0"}, {9, "1000"}, {10, "0"}, {13, "0"}}));
    const TCompetitorInfo& c = Car(idx);
    EXPECT_EQ(c.Laps, 0);
    EXPECT_EQ(c.LapTimes[0].FuelUsed, 5.5); // lap 1 moved down
    EXPECT_EQ(c.LapTimes[1].LapTime, 0);
    EXPECT_TRUE(c.LapTimes[1].Sections.isEmpty());
}

// A leader's lap at the bottom of its range (the feed may send one) is held
// there, in the laps down and in the lap's copy of it, instead of wrapping.
TEST_F(CompletedLap, LeaderLapAtTheBottomOfItsRangeIsHeld)
{
    LiveTrackData.TimeLines.setLength(3);
    Entry("1");
    const int32_t b = Entry("2");
    LiveSessionInfo.LeaderLap = std::numeric_limits<int32_t>::min();
    Feed(LapRecord({{6, "2"}, {5, "2"}, {8, "3"}, {9, "2000"}}));
    EXPECT_EQ(Car(b).LapsBLeader, 0);
    ASSERT_EQ(Car(b).LapTimes.length(), 4);
    EXPECT_EQ(Car(b).LapTimes[3].LeaderLap, std::numeric_limits<int32_t>::min());
}

TEST_F(CompletedLap, LapsBehindTheLeader)
{
    LiveTrackData.TimeLines.setLength(3); // the road order would recount laps down
    const int32_t a = Entry("1");
    const int32_t b = Entry("2");
    Feed(LapRecord({{6, "1"}, {5, "1"}, {8, "5"}, {9, "1000"}}));
    EXPECT_EQ(LiveSessionInfo.LeaderLap, 6);
    // Car 2 finishes lap 3 later than the leader finished lap 5: 2 laps down.
    Feed(LapRecord({{6, "2"}, {5, "2"}, {8, "3"}, {9, "2000"}}));
    EXPECT_EQ(Car(b).LapsBLeader, 2);
    // Still "Active" and ahead on time: one lap fewer.
    Car(a).ElapsedTime = 20000;
    Feed(LapRecord({{6, "2"}, {5, "2"}, {3, "9"}, {8, "4"}, {9, "3000"}}));
    EXPECT_EQ(Car(b).LapsBLeader, 0);
}

TEST_F(CompletedLap, BadRecordsLeaveTheModelAlone)
{
    const int32_t idx = Entry("7");
    Feed(LapRecord());
    const TCompetitorInfo before = Car(idx);
    struct Case {
        const char* name;
        std::map<int, QByteArray> fields;
        bool reported;
    } cases[] = {
        {"laps not a number", {{3, "2"}, {8, "x"}}, false},
        {"best lap not a number", {{3, "2"}, {8, "2"}, {13, "?"}}, false},
        {"gap needed but unreadable", {{3, "2"}, {8, "2"}, {14, "zz"}}, false},
        {"implausible lap count", {{3, "2"}, {8, "7FFFFFFF"}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LastErrorText.clear();
        EXPECT_EQ(Feed(LapRecord(k.fields)), -1);
        const TCompetitorInfo& c = Car(idx);
        EXPECT_EQ(c.Laps, before.Laps);
        EXPECT_EQ(c.LastLapRecordText, before.LastLapRecordText);
        EXPECT_EQ(c.LapTimes.length(), before.LapTimes.length());
        EXPECT_EQ(c.Rank, before.Rank);
        EXPECT_EQ(LastErrorText.isEmpty(), !k.reported);
    }
    EXPECT_EQ(Rows("SessionLog"), 1);
    EXPECT_EQ(Feed(LapRecord({{6, " "}})), -1);
    EXPECT_EQ(LiveCompetitors.length(), 1);
}

// A best-lap number outside the car's laps loses only the best lap: the lap,
// its times, the orders and the row are kept, and the value is logged.
TEST_F(CompletedLap, BestLapNumberOutsideTheLapsKeepsTheLap)
{
    struct Case {
        const char* number;
        const char* f13;
    } cases[] = {{"7", "9"}, {"8", "FFFFFFFF"}, {"9", "7FFFFFFF"}};
    int64_t rows = Rows("SessionLog");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.f13);
        const int32_t idx = Entry(k.number);
        ASSERT_EQ(Feed(LapRecord({{6, k.number}, {5, "2"}})), stCarChanged);
        EXPECT_EQ(gear.Note.Car, idx);
        const TLapTimes bestBefore = Car(idx).BestLap;
        ErrorLog.clearRecent();
        EXPECT_EQ(Feed(LapRecord({{3, "2"}, {6, k.number}, {5, "1"}, {8, "2"}, {9, "2BF20"}, {10, "16000"}, {13, k.f13}})), stCarChanged);
        EXPECT_EQ(gear.Note.Car, idx);
        const TCompetitorInfo& c = Car(idx);
        EXPECT_EQ(c.Laps, 2);
        EXPECT_EQ(c.LastLapTime, 0x16000);
        EXPECT_GE(c.LapTimes.length(), 3);
        EXPECT_EQ(c.LapTimes[2].LapTime, 0x16000);
        EXPECT_EQ(c.Rank, 1);
        EXPECT_EQ(Scoreboards[0][1].CompetitorIndex, idx);
        EXPECT_EQ(c.FastLap, 1);
        EXPECT_EQ(c.BestLap.Lap, bestBefore.Lap);
        EXPECT_EQ(Rows("SessionLog"), rows += 2);
        EXPECT_EQ(ErrorLog.recentLines().filter(QStringLiteral("best-lap number")).size(), 1);
    }
}

TEST_F(CompletedLap, OrdersFromRanks)
{
    const int32_t idx = Entry("7");
    Feed(LapRecord({{5, "0"}, {18, "2"}}));
    EXPECT_EQ(Scoreboards[0].length(), 1); // rank 0 is entered nowhere
    EXPECT_EQ(Car(idx).OverallRank, 0);    // overall rank off while $O, $Q or $X is on
    gear.SetFilter(TTimeGear::fsOverall, false);
    gear.SetFilter(TTimeGear::fsQualifying, false);
    gear.SetFilter(TTimeGear::fsSeriesHeartbeat, false);
    Feed(LapRecord({{3, "2"}, {5, "FFFF"}, {18, "2"}}));
    EXPECT_EQ(Car(idx).OverallRank, 2);
    EXPECT_EQ(Scoreboards[1][2].CompetitorIndex, idx);
    EXPECT_EQ(Scoreboards[0].length(), 1); // 65535 is no position
    Feed(LapRecord({{3, "3"}, {5, "3"}}));
    ASSERT_EQ(Scoreboards[0].length(), 4);
    EXPECT_EQ(Scoreboards[0][3].CompetitorIndex, idx);
}

TEST_F(CompletedLap, HideInactiveMarksOverdueCars)
{
    HideInactive = true;
    LiveTrackData.TimeLines.setLength(3);
    const int32_t idx = Entry("7");
    Car(idx).Status = QStringLiteral("Active");
    LiveSessionInfo.ElapsedSeconds = 0x15F90 / 1000.0 + 271;
    Feed(LapRecord());
    EXPECT_EQ(Car(idx).Status, QStringLiteral("(Active)"));
    Car(idx).Status = QStringLiteral("Active");
    LiveSessionInfo.ElapsedSeconds = 0x15F90 / 1000.0 + 269;
    Feed(LapRecord({{3, "2"}}));
    EXPECT_EQ(Car(idx).Status, QStringLiteral("Active"));
}

TEST_F(CompletedLap, NoRowsWithoutClassOrDatabase)
{
    Entry("8", "");
    Feed(LapRecord({{6, "8"}}));
    EXPECT_EQ(Rows("Session"), 0);
    EXPECT_TRUE(events.isEmpty());

    const int32_t idx = Entry("7");
    LogToDatabase = false;
    EXPECT_EQ(Feed(LapRecord()), stCarChanged);
    EXPECT_EQ(gear.Note.Car, idx);
    EXPECT_EQ(Rows("Session"), 0);
    EXPECT_TRUE(events.isEmpty());
    LogToDatabase = true;
}

TEST_F(CompletedLap, FastestLapsStaySortedCopiesOfTheLaps)
{
    LiveTrackData.TimeLines.setLength(3);
    const int32_t idx = Entry("7");
    const char* times[] = {"15F90", "15E00", "16000", "15D00", "15E00", "15F00", "15C00", "15E00"};
    int64_t elapsed = 0;
    auto lap = [&](int n) {
        elapsed += FeedHex32(times[n - 1]).value();
        const QByteArray num = QByteArray::number(n, 16);
        Feed(LapRecord({{3, num}, {8, num}, {9, QByteArray::number(elapsed, 16)}, {10, times[n - 1]}}));
    };
    for (int n = 1; n <= 5; ++n)
        lap(n);
    // Laps change after they were copied: a lap time moves the copy at the next
    // lap; an older lap's other fields are brought up to date when the whole
    // array is read (before a snapshot), a recent lap's at the next lap.
    Car(idx).LapTimes[2].LapStatus = QStringLiteral("Invalidated");
    Car(idx).LapTimes[5].LapStatus = QStringLiteral("Invalidated");
    lap(6);
    SyncFastestLapTimes(); // as the results grid does before reading them
    auto copyOf = [&](int32_t lapNumber) -> const TLapTimes& {
        for (const TLapTimes& f : Car(idx).FastestLaps)
            if (f.Lap == lapNumber)
                return f;
        return Car(idx).FastestLaps[0];
    };
    EXPECT_EQ(copyOf(5).LapStatus, QStringLiteral("Invalidated"));
    SyncFastestLaps();
    EXPECT_EQ(copyOf(2).LapStatus, QStringLiteral("Invalidated"));
    EXPECT_EQ(Car(idx).FastestLaps[2].LapStatus, QStringLiteral("Invalidated"));
    Car(idx).LapTimes[4].LapTime = 0x17000;
    lap(7);
    const TCompetitorInfo& c = Car(idx);
    // Between syncs each place has its lap's number and time; the other
    // members are the lap's once the whole array is read.
    auto sortedCopies = [&c] {
        SyncFastestLapTimes();
        ASSERT_EQ(c.FastestLaps.length(), c.LapTimes.length());
        for (int32_t p = 0; p < c.FastestLaps.length(); ++p) {
            const TLapTimes& f = c.FastestLaps[p];
            if (p > 0) {
                const TLapTimes& prev = c.FastestLaps[p - 1];
                EXPECT_TRUE(prev.LapTime < f.LapTime || (prev.LapTime == f.LapTime && prev.Lap < f.Lap)) << p;
            }
            EXPECT_EQ(f.LapTime, c.LapTimes[f.Lap].LapTime) << p;
        }
        SyncFastestLaps();
        for (int32_t p = 0; p < c.FastestLaps.length(); ++p) {
            const TLapTimes& f = c.FastestLaps[p];
            EXPECT_EQ(f.LapStatus, c.LapTimes[f.Lap].LapStatus) << p;
        }
    };
    sortedCopies();
    EXPECT_EQ(c.FastestLaps[1].Lap, 7); // 0x15C00, after lap 0 without a time
    EXPECT_EQ(c.FastestLaps[c.FastestLaps.length() - 1].Lap, 4);
    EXPECT_EQ(c.SecondBestLap, 3); // the lap after the feed's best time (lap 1, 0x15F90)

    // Several laps change at once, one to the time of another: each moves to
    // its new place, and equal times stay in lap order.
    Car(idx).LapTimes[1].LapTime = 0x15E00;
    Car(idx).LapTimes[6].LapTime = 0x16800;
    lap(8);
    sortedCopies();
    EXPECT_EQ(c.FastestLaps[1].Lap, 7);
    EXPECT_EQ(c.FastestLaps[2].Lap, 1);
    EXPECT_EQ(c.FastestLaps[3].Lap, 2);
    EXPECT_EQ(c.FastestLaps[5].Lap, 8);
    EXPECT_EQ(c.FastestLaps[c.FastestLaps.length() - 2].Lap, 6);
}

TEST_F(CompletedLap, FuelFromEconomyAndTelemetry)
{
    TCompetitorInfo c;
    c.FuelEconomyGreen = 4.0;
    c.FuelEconomyYellow = 3.0;
    LiveSessionInfo.TrackLength = 2.0;
    c.LapTimes.setLength(9);
    auto lap = [&](int n, const char* flag, int64_t time = 90000) {
        c.Laps = n;
        c.LapTimes[n].LapTime = time;
        c.LapTimes[n].TrackStatus = QString::fromLatin1(flag);
        UpdateLapFuel(c, QByteArrayView(flag));
        return c.LapTimes[n].FuelUsedSincePit;
    };
    EXPECT_NEAR(lap(1, "G"), 0.5, 1e-9);
    EXPECT_NEAR(lap(2, "G"), 1.0, 1e-9);
    EXPECT_NEAR(lap(3, "Y"), 1.0 + 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(lap(4, "G"), 1.0 + 4.0 / 3.0, 1e-9); // first green lap after yellow
    // A pit lap starts again at 0.
    PitInLineIndex = 0;
    c.LapTimes[5].LapStatus = QStringLiteral("P");
    c.LapTimes[5].Crossings.setLength(1);
    EXPECT_EQ(lap(5, "G"), 0.0);
    // Telemetry readings in litres: 3.7854118 litres is one gallon.
    c.Telemetry.HasData = true;
    c.LapTimes[5].FuelUsed = 10.0;
    c.LapTimes[6].FuelUsed = 13.7854118;
    EXPECT_NEAR(lap(6, "G"), 1.0, 1e-9);
    // Laps 7 missed: filled from the readings against the last stop.
    c.LastPitLap = 5;
    c.LapTimes[7].FuelUsed = 17.5708236;
    c.LapTimes[8].FuelUsed = 21.3562354;
    EXPECT_NEAR(lap(8, "G"), 3.0, 1e-9);
    EXPECT_NEAR(c.LapTimes[7].FuelUsedSincePit, 2.0, 1e-9);
}

// Laps missed without telemetry are filled from the economy, each on the one
// before it, the first on the last lap received; a lap number far ahead fills
// thousands, and the lap after the gap (no flag of its own before) counts as
// not green.
TEST_F(CompletedLap, MissedLapsFilledFromTheEconomy)
{
    struct Case {
        int32_t received; // the last lap with a time
        int32_t next;     // the lap completed now
    };
    for (const Case k : {Case {2, 6}, Case {1, 3}, Case {0, 5}, Case {3, 4000}}) {
        TCompetitorInfo c;
        c.FuelEconomyGreen = 4.0;
        c.FuelEconomyYellow = 3.0;
        LiveSessionInfo.TrackLength = 2.0;
        c.LapTimes.setLength(k.next + 1);
        for (int32_t j = 0; j <= k.received; ++j) {
            c.LapTimes[j].LapTime = 90000;
            c.LapTimes[j].TrackStatus = QStringLiteral("G");
            c.LapTimes[j].FuelUsedSincePit = 0.5 * j;
        }
        c.Laps = k.next;
        c.LapTimes[k.next].LapTime = 90000;
        UpdateLapFuel(c, QByteArrayView("G"));
        const DynArray<TLapTimes>& laps = c.LapTimes;
        for (int32_t j = std::max(1, k.received + 1); j < k.next; ++j)
            ASSERT_NEAR(laps[j].FuelUsedSincePit, 0.5 * j, 1e-6) << k.received << "/" << k.next << " lap " << j;
        const double before = k.next - 1 == k.received ? 0.5 * k.received : 0.5 * (k.next - 1);
        EXPECT_NEAR(laps[k.next].FuelUsedSincePit, before + (k.next - 1 > k.received ? 2.0 / 3.0 : 0.5), 1e-6);
    }
}

TEST_F(CompletedLap, TelemetryTracesAtANewLap)
{
    const int32_t idx = Entry("7");
    TCompetitorInfo& c = Car(idx);
    c.CurrentLapTelemetry = new TTelemetryList();
    // 150 rising samples, then the distance drops: 3 samples of the next lap.
    for (int i = 0; i < 153; ++i) {
        TTelemetryObj o;
        o.Distance = i < 150 ? i * 10.0 : (i - 150) * 10.0;
        c.CurrentLapTelemetry->add(o);
    }
    Feed(LapRecord());
    const TCompetitorInfo& d = Car(idx);
    ASSERT_NE(d.LastLapTelemetry, nullptr);
    EXPECT_EQ(d.LastLapTelemetry->count(), 150);
    ASSERT_NE(d.LapTimes[1].TelemetryTrace, nullptr);
    EXPECT_EQ(d.LapTimes[1].TelemetryTrace->count(), 150);
    ASSERT_NE(d.CurrentLapTelemetry, nullptr);
    ASSERT_EQ(d.CurrentLapTelemetry->count(), 1);
    EXPECT_EQ(d.CurrentLapTelemetry->at(0).Distance, 0.0);
    ASSERT_NE(d.TelemetryLapD.TelemetryTrace, nullptr); // lap 1 is the fastest
    EXPECT_EQ(d.TelemetryLapD.TelemetryTrace->count(), 150);
    ASSERT_NE(d.TelemetryLapA.TelemetryTrace, nullptr);
    EXPECT_EQ(d.TelemetryLapA.TelemetryTrace->count(), 150);
    ASSERT_NE(d.TelemetryLapB.TelemetryTrace, nullptr);
    EXPECT_EQ(d.TelemetryLapB.TelemetryTrace->count(), 150);
    ASSERT_NE(LiveSessionInfo.ReferenceLapA.TelemetryTrace, nullptr);
    EXPECT_EQ(LiveSessionInfo.ReferenceLapA.TelemetryTrace->count(), 150);
    // Every slot owns its own list.
    EXPECT_NE(d.TelemetryLapA.TelemetryTrace, LiveSessionInfo.ReferenceLapA.TelemetryTrace);
}

// Laps of random samples: each lap's trace reads back as the full sample
// objects the lap took, cut after the last drop of the distance.
TEST_F(CompletedLap, LapTracesReadBackAsTheFullSamples)
{
    const int32_t idx = Entry("7");
    std::mt19937 rng(7);
    auto same = [](const TTelemetryObj& a, const TTelemetryObj& b) {
        const TTraceValues x = TraceValues(a);
        const TTraceValues y = TraceValues(b);
        return std::memcmp(x.data(), y.data(), sizeof x) == 0;
    };
    std::vector<TTelemetryObj> full; // the lap in progress as full objects
    TTelemetryObj sample;
    for (int lap = 1; lap <= 12; ++lap) {
        TCompetitorInfo& c = Car(idx);
        if (!c.CurrentLapTelemetry)
            c.CurrentLapTelemetry = new TTelemetryList();
        const int n = 1 + int(rng() % 400);
        for (int i = 0; i < n; ++i) {
            sample.TOD += 100;
            sample.Distance = rng() % 50 == 0 ? double(rng() % 100) : sample.Distance + (rng() % 800) / 10.0;
            sample.Speed = (rng() % 3000) / 10.0;
            sample.RPM = double(rng() % 12000);
            sample.Steering = (int(rng() % 2001) - 1000) / 1000.0;
            sample.Gear = double(rng() % 7);
            sample.FLP = rng() % 10 == 0 ? (rng() % 400) / 10.0 : sample.FLP;
            sample.FuelUsed = rng() % 30 == 0 ? 1.0 / double(1 + rng() % 9) : sample.FuelUsed;
            sample.Lap = lap + 1;
            sample.Opt1 = QStringLiteral("x");
            c.CurrentLapTelemetry->add(sample);
            full.push_back(*CloneTelemetryObj(sample));
        }
        size_t k = full.size() - 1;
        while (k > 0 && full[k].Distance >= full[k - 1].Distance)
            --k;
        if (k > 0)
            full.resize(k);
        char elapsed[16];
        std::snprintf(elapsed, sizeof elapsed, "%X", 90000 * lap);
        const QByteArray number = QByteArray::number(lap, 16).toUpper(); // the feed's numbers are hexadecimal
        ASSERT_EQ(Feed(LapRecord({{3, number}, {8, number}, {9, elapsed}, {25, number}})), stCarChanged);
        ASSERT_EQ(gear.Note.Car, idx);
        const TCompetitorInfo& d = Car(idx);
        ASSERT_EQ(d.Laps, lap);
        for (const TTelemetryList* trace : {d.LapTimes[lap].TelemetryTrace, d.LastLapTelemetry}) {
            ASSERT_NE(trace, nullptr);
            ASSERT_EQ(trace->count(), int32_t(full.size())) << "lap " << lap;
            TTelemetryTraceReader reader(*trace);
            for (size_t i = 0; i < full.size(); ++i) {
                ASSERT_TRUE(reader.next());
                ASSERT_TRUE(same(reader.sample(), full[i])) << "lap " << lap << " sample " << i;
            }
        }
        // The next lap starts with the last sample at distance 0.
        TTelemetryObj first = full.back();
        first.Distance = 0;
        full.assign(1, first);
        ASSERT_EQ(d.CurrentLapTelemetry->count(), 1);
        EXPECT_TRUE(same(d.CurrentLapTelemetry->at(0), first));
    }
}

} // namespace
