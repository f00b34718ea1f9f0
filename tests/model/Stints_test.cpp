/*
 * Drives the stint functions on a single car in the global model and checks both places a stint
 * ends up: the car's Stints list and, with LogToDatabase on, the rows of tblStints. The first
 * fixture fills LiveSessionInfo and LiveCompetitors[0] without a database, so those tests read the
 * list alone. The second builds on it, opens a session database in a temporary folder and turns
 * logging on. Both share global state, so the setup rebuilds the model before a test and the
 * teardown resets it afterwards.
 */
#include "model/Stints.h"

#include "OrdersTestSupport.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace ordertest;

namespace {

struct StintsTest : ::testing::Test {
    void SetUp() override
    {
        ResetWithTrack();
        LiveSessionInfo.StartDateTime = 46000.25; // 06:00 on the session's day
        AddCar(QStringLiteral("7"));
        car().DriverName = QStringLiteral("First Driver");
        car().Rank = 3;
        // Rank and lap number are read back by the tests: a new stint takes 3 as its StartRank,
        // and a driver change ends the running stint on lap 4.
        car().CurrentLapNumber = 4;
    }
    void TearDown() override { ResetModelState(); }
    TCompetitorInfo& car() { return LiveCompetitors[0]; }

    // Laps 1..n with the given flags, pit marks and times.
    void setLaps(const std::vector<std::tuple<const char*, const char*, int64_t>>& laps)
    {
        // The index is the lap number, so n laps need n + 1 entries. Entry 0 is set green because
        // the rating of lap 1 depends on the lap before it.
        car().LapTimes.setLength(int32_t(laps.size()) + 1);
        car().LapTimes[0].TrackStatus = QStringLiteral("G");
        for (size_t i = 0; i < laps.size(); ++i) {
            TLapTimes& lap = car().LapTimes[int32_t(i) + 1];
            lap.TrackStatus = QString::fromLatin1(std::get<0>(laps[i]));
            lap.LapStatus = QString::fromLatin1(std::get<1>(laps[i]));
            lap.LapTime = std::get<2>(laps[i]);
        }
        car().Laps = int32_t(laps.size());
    }
};

} // namespace

TEST_F(StintsTest, StartStintReturnsItsIndexOrMinusOneForNothing)
{
    EXPECT_EQ(StartStint(car(), 1000, 0), 0); // lap 0 for a car without stints opens one
    EXPECT_DOUBLE_EQ(car().Stints[0].StartTOD, 46000.25);
    EXPECT_EQ(StartStint(car(), 2000, 0), -1); // lap 0 once the car has stints
    EXPECT_EQ(car().Stints.length(), 1);
    EXPECT_EQ(StartStint(car(), 5000, 3), 1);
    // The running stint was closed where the new one starts.
    EXPECT_EQ(car().Stints[0].EndTime, 5000);
    EXPECT_EQ(car().Stints[0].EndLap, 3);
    EXPECT_EQ(car().Stints[1].StartRank, 3);
    EXPECT_EQ(car().Stints[1].DriverName, QStringLiteral("First Driver"));
}

TEST_F(StintsTest, DerivedTimesOfDayCarryTheSessionDate)
{
    StartStint(car(), 3600000, 2); // one hour in
    // 3600000 ms is 1/24 of a day. Adding it to the full StartDateTime, not just to its fraction,
    // keeps the day number 46000 in the result.
    EXPECT_DOUBLE_EQ(car().Stints[0].StartTOD, 46000.25 + 1.0 / 24);
    EndStint(car(), 7200000, 6);
    EXPECT_DOUBLE_EQ(car().Stints[0].EndTOD, 46000.25 + 2.0 / 24);

    // At 0.1 ms resolution the same hour is ten times the ticks.
    LiveSessionInfo.TimeResolution = 10;
    EXPECT_DOUBLE_EQ(StintTimeOfDay(36000000), 46000.25 + 1.0 / 24);
}

TEST_F(StintsTest, EndBeyondTheDurationEndsAtTheDuration)
{
    LiveSessionInfo.SessionDuration = 3600;
    StartStint(car(), 1000, 1);
    // The duration is in seconds and the stint time in milliseconds: 4000000 ms is 4000 s, past
    // the 3600 s limit, so the end is cut to 3600000 and EndTOD follows the cut value.
    EndStint(car(), 4000000, 30);
    EXPECT_EQ(car().Stints[0].EndTime, 3600000);
    EXPECT_DOUBLE_EQ(car().Stints[0].EndTOD, 46000.25 + 3600.0 / 86400);
}

TEST_F(StintsTest, EndBeforeTheStartOnlyLowersTheStartLap)
{
    StartStint(car(), 50000, 8);
    // The end time 40000 lies before the start at 50000, so the stint is not closed: EndTime and
    // EndLap stay 0, which marks it as still running. The lower lap number is still taken over,
    // from 8 to 5.
    EndStint(car(), 40000, 5);
    EXPECT_EQ(car().Stints[0].StartLap, 5);
    EXPECT_EQ(car().Stints[0].EndTime, 0);
    EXPECT_EQ(car().Stints[0].EndLap, 0);
}

TEST_F(StintsTest, FirstRunningStintAndSharedDriverNames)
{
    // A car without stints gets one that reaches back to the start of the session, lap 1 at time
    // 0, although the car is already on lap 4.
    UpdateRunningStint(car());
    ASSERT_EQ(car().Stints.length(), 1);
    EXPECT_EQ(car().Stints[0].StartLap, 1);
    EXPECT_EQ(car().Stints[0].StartTime, 0);
    EXPECT_DOUBLE_EQ(car().Stints[0].StartTOD, 46000.25);

    // A text that joins several names with a slash does not say who is driving, so the stored name
    // stays. A single name replaces it in the running stint.
    UpdateRunningStint(car(), QStringLiteral("First / Second"));
    EXPECT_EQ(car().Stints[0].DriverName, QStringLiteral("First Driver"));
    UpdateRunningStint(car(), QStringLiteral("Second Driver"));
    EXPECT_EQ(car().Stints[0].DriverName, QStringLiteral("Second Driver"));
}

TEST_F(StintsTest, DriverChangeEndsAndOpensAtTheCarsTime)
{
    LiveSessionInfo.StartTime = 1000;
    car().Telemetry.LastCrossingTime = 61000;
    StartStint(car(), 0, 1);
    // The name must change before the call, since the new stint copies it from the car. The change
    // time is the last crossing less the session start: 61000 - 1000 = 60000, used as the end of
    // one stint and the start of the next.
    car().DriverName = QStringLiteral("Second Driver");
    ApplyDriverChange(car());
    ASSERT_EQ(car().Stints.length(), 2);
    EXPECT_EQ(car().Stints[0].EndTime, 60000);
    EXPECT_EQ(car().Stints[0].EndLap, 4);
    EXPECT_EQ(car().Stints[1].StartTime, 60000);
    EXPECT_EQ(car().Stints[1].DriverName, QStringLiteral("Second Driver"));
}

TEST_F(StintsTest, TotalsCountGreenCleanAndOtherLaps)
{
    setLaps({{"G", "T", 90000},   // 1: after lap 0 (green)
             {"G", "P", 95000},   // 2: pit lap, still green
             {"G", "T", 91000},   // 3: after a pit lap: green, not clean
             {"Y", "T", 120000},  // 4: other
             {"G", "T", 89000},   // 5: after a yellow lap: other
             {"G", "T", 0}});     // 6: untimed
    // The laps must be in place first, because the totals are already filled when the stint opens.
    // Laps 1 to 3 count as green, 4 and 5 as other, and untimed lap 6 as neither. The best lap may
    // come from either group: lap 5 wins with 89.0 s although it counts as other.
    StartStint(car(), 0, 1);
    const TStint& s = car().Stints[0];
    EXPECT_EQ(s.GreenLaps, 3);
    EXPECT_EQ(s.OtherLaps, 2);
    EXPECT_EQ(s.BestLap, 5);
    EXPECT_DOUBLE_EQ(s.BestLapTime, 89.0);
    EXPECT_DOUBLE_EQ(s.AvgGreenLapTime, 90.0); // only lap 1 is a clean green lap
    EXPECT_DOUBLE_EQ(s.AvgOtherLapTime, (120.0 + 89.0) / 2);
    // The sum is 485000 over five timed laps, so 97000 ms or 97.0 s. Pit lap 2 and lap 3 are part
    // of this average though they are left out of the green one.
    EXPECT_DOUBLE_EQ(s.AvgLapTime, (90000 + 95000 + 91000 + 120000 + 89000) / 5 / 1000.0);

    // A closed stint whose end lap equals its start lap has no laps.
    EndStint(car(), 1000, 1);
    EXPECT_EQ(car().Stints[0].GreenLaps, 0);
    EXPECT_EQ(car().Stints[0].OtherLaps, 0);
    EXPECT_EQ(car().Stints[0].BestLap, 0);
}

// The Stints table ---------------------------------------------------------

namespace {

struct StintsTableTest : StintsTest {
    QTemporaryDir dir;

    void SetUp() override
    {
        StintsTest::SetUp();
        // A failed assertion in the helper returns from the helper alone; this wrapper ends SetUp
        // as well, so logging is not turned on without a database.
        ASSERT_NO_FATAL_FAILURE(OpenSessionDatabaseIn(dir));
        LiveSessionInfo.SessionCode = QStringLiteral("R1");
        LogToDatabase = true;
    }
    void TearDown() override
    {
        // The databases are closed before the fixture is destroyed, because the destructor of dir
        // then removes the folder that holds their files.
        CloseSessionDatabases();
        StintsTest::TearDown();
    }
    // Looks up the car's row by start lap and leaves the table positioned on it, so the tests can
    // read further fields of the same row right after the call. Without a match it gives "none",
    // which differs from every status expected here.
    QString statusOfRowStarting(int32_t lap)
    {
        return tblStints->locate(u"Number;StartLap", {QStringLiteral("7"), lap}) ? tblStints->asText(u"Status")
                                                                                : QStringLiteral("none");
    }
};

} // namespace

TEST_F(StintsTableTest, RowsFollowStartEndAndNextStart)
{
    StartStint(car(), 1000, 1);
    EXPECT_EQ(statusOfRowStarting(1), QStringLiteral("RUNNING"));
    EXPECT_TRUE(tblStints->isNull(u"EndLap"));
    // The running stint is closed (row and memory) before the next opens.
    StartStint(car(), 90000, 12);
    EXPECT_EQ(statusOfRowStarting(1), QStringLiteral("COMPLETED"));
    EXPECT_EQ(tblStints->asInt(u"EndLap"), 12);
    EXPECT_EQ(statusOfRowStarting(12), QStringLiteral("RUNNING"));
    EndStint(car(), 150000, 20);
    EXPECT_EQ(statusOfRowStarting(12), QStringLiteral("COMPLETED"));
    EXPECT_EQ(tblStints->asInt(u"EndTime"), 150000);
    EXPECT_EQ(tblStints->recordCount(), 2);
}

TEST_F(StintsTableTest, NoRowsWhileDatabaseLoggingIsOff)
{
    LogToDatabase = false;
    StartStint(car(), 1000, 1);
    StartStint(car(), 90000, 12);
    EndStint(car(), 150000, 20);
    EXPECT_EQ(car().Stints.length(), 2);
    EXPECT_EQ(tblStints->recordCount(), 0);
}

TEST_F(StintsTableTest, RunningRowClosedByTheNextStartIsComplete)
{
    // A row left running while memory has no running stint.
    StartStint(car(), 1000, 1);
    // A nonzero EndTime makes the stint count as closed in memory while its row still says
    // RUNNING. The next start then has no stint to end and closes the leftover row itself, with
    // the status COMPLETE instead of COMPLETED.
    car().Stints[0].EndTime = 5000;
    StartStint(car(), 90000, 12);
    EXPECT_EQ(statusOfRowStarting(1), QStringLiteral("COMPLETE"));
    EXPECT_EQ(tblStints->asInt(u"EndLap"), 12);
}

TEST_F(StintsTableTest, ChequeredCarGetsNoNewOrReopenedRow)
{
    car().TrackStatus = QStringLiteral("K");
    car().Stints.append(TStint{});
    car().Stints[0].StartLap = 3;
    // The stint in memory is open and has no row. Under flag "K" the update leaves it that way;
    // once the flag is "G" the same call writes the missing row.
    UpdateRunningStint(car());
    EXPECT_EQ(tblStints->recordCount(), 0);
    car().TrackStatus = QStringLiteral("G");
    UpdateRunningStint(car());
    EXPECT_EQ(statusOfRowStarting(3), QStringLiteral("RUNNING"));
}

TEST_F(StintsTableTest, SaveRebuildsOrUpdatesTheTable)
{
    StartStint(car(), 1000, 1);
    StartStint(car(), 90000, 12);
    EndStint(car(), 150000, 20);
    // A row that memory does not know.
    ASSERT_TRUE(tblStints->append());
    tblStints->setText(u"Number", QStringLiteral("99"));
    ASSERT_TRUE(tblStints->post());

    // With false the rows of known stints are updated in place and the foreign row for "99"
    // survives, so 2 + 1 = 3 rows.
    SaveStintsToTable(false);
    EXPECT_EQ(tblStints->recordCount(), 3);
    EXPECT_EQ(statusOfRowStarting(1), QStringLiteral("COMPLETED"));

    // With true the table is made anew from memory, which drops the foreign row.
    SaveStintsToTable(true);
    EXPECT_EQ(tblStints->recordCount(), 2);
    EXPECT_EQ(statusOfRowStarting(12), QStringLiteral("COMPLETED"));
}
