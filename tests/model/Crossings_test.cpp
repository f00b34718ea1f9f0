/*
 * Feeds hand-made line crossings to ProcessCrossing on a small test track and checks what they
 * leave behind: section times by lap, pit passages, stints, best sections and averages. Later
 * tests rebuild the same results from crossings stored with the laps, read back the section log,
 * and compare two ways of averaging. All of this works on global model state such as
 * LiveCompetitors, LiveSessionInfo, OptimalLap and DefaultLap, so the fixtures reset it around
 * each test. The tests set CurrentLapNumber and Laps by hand before a crossing, because those
 * fields decide which lap it is filed under.
 */
#include "model/Crossings.h"

#include "OrdersTestSupport.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <random>

using namespace ordertest;

namespace {

// These are positions in the track's section list. S1 runs from line SF to T1 and S2 from T1 back
// to SF, so one SF crossing both ends S2 and starts S1.
constexpr int S1 = 0;
constexpr int S2 = 1;
// Entered at line PI and left at PO.
constexpr int PitLane = 2;

struct CrossingsTest : ::testing::Test {
    void SetUp() override { ResetWithTrack(); }
    void TearDown() override { ResetModelState(); }

    // Looks the car up at each call, so a test can add another car without holding on to an older
    // reference.
    TCompetitorInfo& car(int32_t index = 0) { return LiveCompetitors[index]; }
    const TSectionTimes& section(int32_t lap, int32_t i, int32_t index = 0)
    {
        // Indexes directly with no length check here, so the lap and its sections must already be
        // stored.
        return car(index).LapTimes[lap].Sections[i];
    }
};

} // namespace

TEST_F(CrossingsTest, PassageOverMidnightAddsOneDayAtEitherResolution)
{
    struct Case {
        int32_t resolution;
        // With resolution 1 a day is 86400000 units: 400 - 86399900 + 86400000 = 500. With
        // resolution 10 it is 864000000: 4000 - 863999000 + 864000000 = 5000.
        int64_t entry, exit, expected;
    };
    // 23:59:59.900 to 00:00:00.400 is half a second.
    for (const Case& k : {Case{1, 86399900, 400, 500}, Case{10, 863999000, 4000, 5000}}) {
        // The second case needs a fresh track and car, since an entry already stored in lap 2
        // would not be replaced.
        ResetWithTrack(k.resolution);
        AddCar(QStringLiteral("7"));
        car().CurrentLapNumber = 2;
        car().Laps = 1;
        ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", k.entry, 1000)));
        // The elapsed times 1000 and 2000 differ by 1000 in both cases, so the expected 500 and
        // 5000 can only come from the times of day.
        ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", k.exit, 2000)));
        EXPECT_EQ(section(2, S1).SectionTime, k.expected) << "resolution " << k.resolution;
        EXPECT_EQ(car().OptimalLap.Sections[S1].SectionTime, k.expected);
    }
}

TEST_F(CrossingsTest, ExitBeforeEntryInLapZeroCompletesAtTheEntry)
{
    AddCar(QStringLiteral("7"));
    LiveSessionInfo.ElapsedSeconds = 0; // filed under Laps (0)
    // Laps stays 0 here. The lap number 3 must have no influence while the session clock is at 0.
    car().CurrentLapNumber = 3;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", 50000)));
    EXPECT_EQ(section(0, S1).ExitTime, 50000);
    EXPECT_EQ(section(0, S1).SectionTime, 50000); // the missing entry counts as 0
    // The late entry corrects the section that is already timed: 50000 - 20000 = 30000 replaces
    // the 50000 counted from 0.
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", 20000)));
    EXPECT_EQ(section(0, S1).EntryTime, 20000);
    EXPECT_EQ(section(0, S1).SectionTime, 30000);
    // The exit of lap 0 also opened S2; before the session clock no pit passage.
    EXPECT_EQ(car().LapTimes.length(), 1);
}

TEST_F(CrossingsTest, RepeatedEntryChangesNothingAndRepeatedExitOnlyFillsElapsed)
{
    AddCar(QStringLiteral("7"));
    car().CurrentLapNumber = 4;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", 10000)));
    // A repeated crossing still returns true; the first entry, 10000, is simply kept.
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", 10500)));
    EXPECT_EQ(section(4, S1).EntryTime, 10000);
    // The exit arrives without an elapsed time. It stays 0, which is what lets the repeat below
    // fill it in.
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", 40000, 0)));
    EXPECT_EQ(section(4, S1).ElapsedTime, 0);
    // Only the empty elapsed time is taken from this repeat. Exit 40000 and section time 40000 -
    // 10000 = 30000 stand, although 45000 would have given 35000.
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", 45000, 777)));
    EXPECT_EQ(section(4, S1).ExitTime, 40000);
    EXPECT_EQ(section(4, S1).SectionTime, 30000);
    EXPECT_EQ(section(4, S1).ElapsedTime, 777);
}

TEST_F(CrossingsTest, ExitGoesToTheLatestEnteredLapOrToLapZero)
{
    AddCar(QStringLiteral("7"));
    car().CurrentLapNumber = 2;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", 10000)));
    car().CurrentLapNumber = 3; // the lap moved on before the exit arrived
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", 40000, 30000)));
    EXPECT_EQ(section(2, S1).SectionTime, 30000);
    // Nothing may be filed under the car's current lap: the open entry in lap 2 decides where the
    // exit belongs.
    EXPECT_EQ(section(3, S1).ExitTime, 0);
    // A second exit finds lap 2 completed and is ignored there.
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", 41000, 31000)));
    EXPECT_EQ(section(2, S1).ExitTime, 40000);

    // Another car with no entered lap: the exit lands in lap 0.
    AddCar(QStringLiteral("8"));
    // Lap 3 is current but S1 was not entered in any lap, so the time counts from 0 and becomes
    // 9000.
    car(1).CurrentLapNumber = 3;
    ASSERT_TRUE(ProcessCrossing(car(1), Crossing("T1", 9000)));
    EXPECT_EQ(section(0, S1, 1).SectionTime, 9000);
    EXPECT_EQ(section(0, S1, 1).Lap, 0);
}

TEST_F(CrossingsTest, SectionsNamedLapAndSameLineSectionsAreNotTimed)
{
    AddCar(QStringLiteral("7"));
    car().CurrentLapNumber = 1;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", 10000)));
    // This section must not be opened by the SF crossing that opens S1, which is why its entry
    // stays 0 while S1 gets 10000.
    const int lapSection = 3;
    EXPECT_EQ(section(1, lapSection).EntryTime, 0);
    EXPECT_EQ(section(1, S1).EntryTime, 10000);
}

TEST_F(CrossingsTest, PitPassageGivesPitTimeStintsAndLastPitLap)
{
    AddCar(QStringLiteral("7"));
    car().CurrentLapNumber = 5;
    car().Laps = 4;
    // A stint that is already running, begun on lap 1 at elapsed time 100, gives the pit-in line
    // something to close.
    car().Stints.append(TStint{});
    car().Stints[0].StartLap = 1;
    car().Stints[0].StartTime = 100;

    // The two times are kept apart on purpose: the passage is measured with the time of day,
    // 100000, while the stint ends at the elapsed time, 50000.
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("PI", 100000, 50000, "G", 5, "P")));
    ASSERT_EQ(car().SectionTimes.length(), 1);
    EXPECT_EQ(car().PitStops, 1);
    EXPECT_EQ(car().SectionTimes[0].EntryTime, 100000);
    // The pit-in line closes the running stint.
    EXPECT_EQ(car().Stints[0].EndTime, 50000);
    EXPECT_EQ(car().Stints[0].EndLap, 5);

    // The exit completes the open passage instead of adding one, so the list keeps length 1 and
    // the time is 130000 - 100000 = 30000.
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("PO", 130000, 80000, "G", 5, "P")));
    ASSERT_EQ(car().SectionTimes.length(), 1);
    EXPECT_EQ(car().SectionTimes[0].SectionTime, 30000);
    EXPECT_EQ(car().SectionTimes[0].ExitTime, 130000);
    EXPECT_EQ(car().SectionTimes[0].Lap, 5);
    EXPECT_EQ(car().LastPitLap, 5);
    // The pit time is stored twice: in the car's own list of passages and as the pit lane section
    // of the lap.
    EXPECT_EQ(section(5, PitLane).SectionTime, 30000);
    // The pit-out line opens the next stint.
    ASSERT_EQ(car().Stints.length(), 2);
    EXPECT_EQ(car().Stints[1].StartTime, 80000);
    EXPECT_EQ(car().Stints[1].StartLap, 5);

    // A second stop on a later lap is a second passage.
    car().CurrentLapNumber = 9;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("PI", 300000, 250000, "G", 9, "P")));
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("PO", 325000, 275000, "G", 9, "P")));
    ASSERT_EQ(car().SectionTimes.length(), 2);
    EXPECT_EQ(car().PitStops, 2);
    // 325000 - 300000 = 25000; the first passage remains in the list at index 0.
    EXPECT_EQ(car().SectionTimes[1].SectionTime, 25000);
    EXPECT_EQ(car().LastPitLap, 9);
}

TEST_F(CrossingsTest, NoPitPassageBeforeTheClockOrUnderChequer)
{
    AddCar(QStringLiteral("7"));
    car().CurrentLapNumber = 1;
    // The flag is green here, so the stopped session clock alone keeps the passage from being
    // recorded. The crossing still counts as processed.
    LiveSessionInfo.ElapsedSeconds = 0;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("PI", 100000, 0, "G")));
    EXPECT_EQ(car().SectionTimes.length(), 0);
    // Now the clock runs and only the flag K on the crossing prevents the passage.
    LiveSessionInfo.ElapsedSeconds = 10;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("PI", 100500, 10, "K")));
    EXPECT_EQ(car().SectionTimes.length(), 0);
}

TEST_F(CrossingsTest, RedFlagStopClearsFuelSincePit)
{
    AddCar(QStringLiteral("7"));
    car().CurrentLapNumber = 3;
    LiveSessionInfo.TrackStatus = QStringLiteral("R");
    // The stop below lasts 130000 - 100000 = 30000, which is longer than this minimum.
    PitMinimumTime = 20000;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("PI", 100000, 50000, "R", 3, "P")));
    // Written between the two crossings, so a value of 0 at the end shows that the pit-out
    // crossing cleared it.
    car().LapTimes[3].FuelUsedSincePit = 4.5;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("PO", 130000, 80000, "R", 3, "P")));
    EXPECT_EQ(car().LapTimes[3].FuelUsedSincePit, 0.0);
}

TEST_F(CrossingsTest, StintsAtTheControlAndPitOutLines)
{
    // A day number whose fraction is the time of day; .5 is noon.
    LiveSessionInfo.StartDateTime = 46000.5;
    AddCar(QStringLiteral("7"));
    car().CurrentLapNumber = 1;
    car().DriverName = QStringLiteral("A. Driver");
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", 1000, 500, "G", 1)));
    ASSERT_EQ(car().Stints.length(), 1);
    EXPECT_EQ(car().Stints[0].StartLap, 1);
    // The first stint counts from the start of the session, not from the crossing's elapsed time
    // of 500, and its time of day is the session's start.
    EXPECT_EQ(car().Stints[0].StartTime, 0);
    EXPECT_DOUBLE_EQ(car().Stints[0].StartTOD, 46000.5);
    EXPECT_EQ(car().Stints[0].DriverName, QStringLiteral("A. Driver"));

    // Pit-out on the lap the running stint started moves its start there.
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("PO", 43200000, 9000, "G", 1)));
    ASSERT_EQ(car().Stints.length(), 1);
    EXPECT_EQ(car().Stints[0].StartTime, 9000);
    // 43200000 of the 86400000 milliseconds in a day is 0.5, which is added to the session's day
    // 46000.
    EXPECT_DOUBLE_EQ(car().Stints[0].StartTOD, 46000.5); // noon of the session's date

    // A car at the chequer, or a crossing under it, opens no stint.
    AddCar(QStringLiteral("8"));
    // First the car carries K and the crossing G, then the other way round, so each condition is
    // checked without the other.
    car(1).TrackStatus = QStringLiteral("K");
    ASSERT_TRUE(ProcessCrossing(car(1), Crossing("PO", 1000, 500, "G", 1)));
    car(1).TrackStatus = QStringLiteral("G");
    ASSERT_TRUE(ProcessCrossing(car(1), Crossing("PO", 1000, 500, "K", 1)));
    EXPECT_EQ(car(1).Stints.length(), 0);
}

TEST_F(CrossingsTest, BestSectionsOnlyUnderRacingFlagsAndEarlierHolderKeepsTies)
{
    AddCar(QStringLiteral("7"));
    AddCar(QStringLiteral("8"));
    // Drives S1 once on lap n in s1 units, using the same values for time of day and elapsed time.
    // An ASSERT that fails in here leaves only the lambda, not the test.
    auto lap = [](TCompetitorInfo& c, int32_t n, int64_t start, int32_t s1, const char* flag) {
        c.CurrentLapNumber = n;
        // Laps counts the completed laps, one fewer than the lap being driven.
        c.Laps = n - 1;
        ASSERT_TRUE(ProcessCrossing(c, Crossing("SF", start, start, flag, n)));
        ASSERT_TRUE(ProcessCrossing(c, Crossing("T1", start + s1, start + s1, flag, n)));
    };
    lap(car(0), 1, 100000, 30000, "G");
    // The optimal lap needs a best in every "S" section (S2 has none yet).
    EXPECT_EQ(car(0).OptimalLap.LapTime, 0);
    lap(car(0), 2, 200000, 25000, "R"); // under red: never a best
    lap(car(0), 3, 300000, 30000, "Y"); // equal: the earlier lap keeps it
    EXPECT_EQ(car(0).OptimalLap.Sections[S1].SectionTime, 30000);
    EXPECT_EQ(car(0).OptimalLap.Sections[S1].Lap, 1);
    // In an optimal lap SectionName holds the number of the car that set the time, not the name of
    // the section.
    EXPECT_EQ(car(0).OptimalLap.Sections[S1].SectionName, QStringLiteral("7"));

    // Car 8 equals the 30000 of car 7. A best is replaced only by a shorter time, so the session's
    // best stays with car 7.
    lap(car(1), 1, 100100, 30000, "G");
    EXPECT_EQ(OptimalLap.Sections[S1].SectionName, QStringLiteral("7"));
    EXPECT_EQ(OptimalLap.Sections[S1].SectionTime, 30000);
}

TEST_F(CrossingsTest, GreenAverageAndLeadersCautionReference)
{
    AddCar(QStringLiteral("7"));
    // The session-wide values checked below are taken from the leader, so the car needs rank 1.
    car().Rank = 1;
    int64_t t = 100000;
    for (int32_t n = 1; n <= 4; ++n) {
        car().CurrentLapNumber = n;
        car().Laps = n - 1;
        ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", t, t, "G", n)));
        // Laps 1 to 4 take 30100, 30200, 30300 and 30400. The mean of the last three is 30300,
        // while including lap 1 would give 30250.
        ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", t + 30000 + n * 100, t + 30000, "G", n)));
        t += 90000;
    }
    // Laps 4, 3 and 2 of section S1 (its end is not the control line: m = Laps + 1).
    EXPECT_EQ(car().CurrentLap.Sections[S1].SectionTime, 30300);
    // The leader's average also becomes the expected time of the section, here filed under the
    // section's own name.
    EXPECT_EQ(DefaultLap.Sections[S1].SectionTime, 30300);
    EXPECT_EQ(DefaultLap.Sections[S1].SectionName, QStringLiteral("S1"));

    for (int32_t n = 5; n <= 6; ++n) {
        car().CurrentLapNumber = n;
        car().Laps = n - 1;
        ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", t, t, "Y", n)));
        // The laps take 40005 and 40006, so the second check fails unless the reference is
        // replaced again.
        ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", t + 40000 + n, t + 40000, "Y", n)));
        t += 90000;
        // The leader renews the reference at every exit under yellow.
        EXPECT_EQ(ReferenceLap.Sections[S1].SectionTime, 40000 + n);
    }
}

TEST_F(CrossingsTest, ValueBeyondItsFieldStopsTheCrossing)
{
    AddCar(QStringLiteral("7"));
    car().CurrentLapNumber = 1;
    // 3000000000 is above 2147483647, the largest value a 32-bit field holds. The crossing is
    // refused before the entry is written.
    EXPECT_FALSE(ProcessCrossing(car(), Crossing("SF", int64_t(3000000000))));
    EXPECT_EQ(section(1, S1).EntryTime, 0);
    car().CurrentLapNumber = MaxLapIndex + 1;
    EXPECT_FALSE(ProcessCrossing(car(), Crossing("SF", 1000)));
    // The refused lap number must not have stretched the lap list up to MaxLapIndex.
    EXPECT_LE(car().LapTimes.length(), 2);
}

TEST_F(CrossingsTest, RebuildPicksTheStoredCrossingOfTheCurrentLine)
{
    AddCar(QStringLiteral("7"));
    TCompetitorInfo& c = car();
    c.CurrentLapNumber = 2;
    c.LapTimes.setLength(3);
    c.LapTimes[2].Crossings.setLength(5);
    c.LapTimes[2].Crossings[0] = Crossing("SF", 10000, 5000);
    // Selects stored crossing 0 of the current lap, the SF crossing set above.
    c.Telemetry.TimeLineIndex = 0;
    ASSERT_TRUE(RebuildSectionTimes(c, false));
    EXPECT_EQ(section(2, S1).EntryTime, 10000);
    // The lap stores only crossings 0 to 4. An index beyond them is not an error, so the call
    // still returns true.
    c.Telemetry.TimeLineIndex = 7; // no such crossing: nothing happens
    EXPECT_TRUE(RebuildSectionTimes(c, false));
}

TEST_F(CrossingsTest, BulkRebuildFromElapsedTimesKeepsRealBests)
{
    AddCar(QStringLiteral("7"));
    TCompetitorInfo& c = car();
    c.LapTimes.setLength(5);
    for (TLapTimes& lap : c.LapTimes)
        lap.Crossings.setLength(5);
    // The time of day is 5000 ahead of the elapsed time. This matters in lap 1, where counting
    // from 0 gives 30000 by elapsed time but would give 35000 by time of day.
    auto at = [&c](int32_t lap, int32_t line, int64_t elapsed) {
        c.LapTimes[lap].Crossings[line] = Crossing(line == 0 ? "SF" : "T1", elapsed + 5000, elapsed);
    };
    // Lap 1 has no SF crossing of its own.
    at(1, 1, 30000);
    at(2, 0, 60000);
    at(2, 1, 88000);
    at(3, 0, 120000);
    at(3, 1, 120000); // a section time of 0
    at(4, 0, 180000);
    c.FastLap = 2;
    // With true the whole car is worked through from its stored crossings, not just the current
    // line.
    ASSERT_TRUE(RebuildSectionTimes(c, true));

    EXPECT_EQ(section(1, S1).SectionTime, 30000); // counted from 0
    EXPECT_EQ(section(2, S1).SectionTime, 28000);
    // A time of 0 is stored with the lap but may not become a best, although it is the smallest;
    // the best stays at 28000.
    EXPECT_EQ(section(3, S1).SectionTime, 0);
    EXPECT_EQ(c.OptimalLap.Sections[S1].SectionTime, 28000);
    EXPECT_EQ(c.OptimalLap.Sections[S1].Lap, 2);
    // S2 ends at the control line, stored with the next lap.
    EXPECT_EQ(section(1, S2).SectionTime, 30000);
    // T1 of lap 2 at 88000 to SF of lap 3 at 120000 gives 32000. In the same way lap 3 gives
    // 180000 - 120000 = 60000.
    EXPECT_EQ(section(2, S2).SectionTime, 32000);
    EXPECT_EQ(section(3, S2).SectionTime, 60000);
    EXPECT_EQ(c.OptimalLap.Sections[S2].SectionTime, 30000);
    EXPECT_EQ(c.OptimalLap.LapTime, 28000 + 30000);
    EXPECT_EQ(c.BestLap.Lap, c.LapTimes[2].Lap);
    // The best lap refers to the same section array as lap 2 rather than to a copy.
    EXPECT_TRUE(c.BestLap.Sections.sharesWith(c.LapTimes[2].Sections));
}

// The section log --------------------------------------------------------

namespace {

// Adds a session database in a temporary folder, which is removed with the fixture after TearDown
// has closed the database.
struct SectionLogTest : CrossingsTest {
    QTemporaryDir dir;

    void SetUp() override
    {
        // The reset comes first, because it would undo the session values set below.
        CrossingsTest::SetUp();
        // A fatal failure inside the helper leaves only the helper; this wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(OpenSessionDatabaseIn(dir));
        LiveSessionInfo.SessionCode = QStringLiteral("R1");
        LiveSessionInfo.StartTime = 36000000; // 10:00
    }
    void TearDown() override
    {
        CloseSessionDatabases();
        CrossingsTest::TearDown();
    }
};

} // namespace

TEST_F(SectionLogTest, OneRowPerCompletedSectionOnlyWhileLogging)
{
    AddCar(QStringLiteral("7"));
    car().CurrentLapNumber = 2;
    car().DriverName = QStringLiteral("A. Driver");
    LogToDatabase = true;
    // 36100000 is 100000 after the session start of 36000000, so time of day and elapsed time
    // agree.
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", 36100000, 100000)));
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", 36130000, 130000)));
    // The SF crossing also closed S2, never entered, in lap 0.
    ASSERT_EQ(tblSectionLog->recordCount(), 2);
    // Moves the table to the row of S1; the field reads that follow take their values from it.
    ASSERT_TRUE(tblSectionLog->locate(u"Section", {QStringLiteral("S1")}));
    EXPECT_EQ(tblSectionLog->asText(u"Number"), QStringLiteral("7"));
    EXPECT_EQ(tblSectionLog->asText(u"Driver"), QStringLiteral("A. Driver"));
    EXPECT_EQ(tblSectionLog->asText(u"Section"), QStringLiteral("S1"));
    EXPECT_EQ(tblSectionLog->asInt(u"SectionTime"), 30000);
    EXPECT_EQ(tblSectionLog->asInt(u"ElapsedTime"), 130000);
    EXPECT_EQ(tblSectionLog->asInt(u"Lap"), 2);

    // Switching the log off stops only the rows. Lap 3 is still timed, as the last check shows.
    LogToDatabase = false;
    car().CurrentLapNumber = 3;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", 36190000, 190000)));
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", 36220000, 220000)));
    EXPECT_EQ(tblSectionLog->recordCount(), 2);
    EXPECT_EQ(section(3, S1).SectionTime, 30000);
}

TEST_F(SectionLogTest, EntryAfterTheExitWritesItsRow)
{
    AddCar(QStringLiteral("7"));
    LogToDatabase = true;
    LiveSessionInfo.ElapsedSeconds = 0;
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("T1", 50000)));
    ASSERT_TRUE(ProcessCrossing(car(), Crossing("SF", 20000)));
    // Row X of S1 at its exit (timed from 0), row E when its entry completes
    // it, and row X of S2 entered at T1 and left at SF.
    ASSERT_EQ(tblSectionLog->recordCount(), 3);
    // 50000 - 20000 = 30000 is found only in the row written by the late entry, since the row
    // written at the exit holds 50000.
    ASSERT_TRUE(tblSectionLog->locate(u"SectionTime", {30000}));
    EXPECT_EQ(tblSectionLog->asInt(u"Lap"), 0);
}

namespace {

// What the averages of section i leave: the car's rolling time and its lap,
// the expected time and the caution reference.
struct AverageState {
    // Zero also stands for a section that a lap list does not hold, so a list that is too short
    // compares equal to one filled with zeros.
    int32_t rolling = 0, rollingLap = 0, currentLap = 0, expected = 0, reference = 0;
    bool operator==(const AverageState&) const = default;
};

AverageState averageState(const TCompetitorInfo& c, int32_t i)
{
    AverageState a;
    if (i < c.CurrentLap.Sections.length()) {
        a.rolling = c.CurrentLap.Sections[i].SectionTime;
        a.rollingLap = c.CurrentLap.Sections[i].Lap;
    }
    a.currentLap = c.CurrentLap.Lap;
    a.expected = i < DefaultLap.Sections.length() ? DefaultLap.Sections[i].SectionTime : 0;
    a.reference = i < ReferenceLap.Sections.length() ? ReferenceLap.Sections[i].SectionTime : 0;
    return a;
}

} // namespace

// The averages that skip the laps below their kept floors give what walking
// every lap gives: random laps whose sections seldom count (pit passages,
// yellow laps, statuses off the track), written at random, old laps among
// them, laps added and the whole list replaced, under random settings.
TEST_F(CrossingsTest, AveragesFromKeptFloorsMatchWalkingEveryLap)
{
    AddCar(QStringLiteral("7"));
    // The fixed seed repeats the same sequence in each run, so a step number from a failure can be
    // reproduced.
    std::mt19937 rng(63);
    // Section 0 counts often, 1 seldom under yellow, 2 (a pit lane) almost never.
    const auto randomSection = [&](TSectionTimes& s, int32_t i) {
        const uint32_t r = rng() % 1000;
        s.SectionTime = r % 20 == 0 ? 0 : int32_t(20000 + rng() % 30000);
        // Of 1000 draws, 800, 100 or 5 leave the section on the track; the others get status P.
        const uint32_t onTrack = i == 0 ? 800 : i == 1 ? 100 : 5;
        s.Status = r >= onTrack ? QStringLiteral("P") : r % 2 ? QStringLiteral("T") : QStringLiteral("Active");
        const uint32_t y = rng() % 1000;
        // Section 1 turns yellow for y below 3, the other sections below 50. From there up to 79
        // it is red, and otherwise green.
        s.TrackStatus = y < (i == 1 ? 3u : 50u) ? QStringLiteral("Y") : y < 80 ? QStringLiteral("R") : QStringLiteral("G");
    };
    const auto fill = [&](TCompetitorInfo& c, int32_t from) {
        for (int32_t n = from; n < c.LapTimes.length(); ++n) {
            c.LapTimes[n].Sections.setLength(LiveTrackData.Sections.length());
            for (int32_t i = 0; i < c.LapTimes[n].Sections.length(); ++i)
                randomSection(c.LapTimes[n].Sections[i], i);
        }
    };
    car().LapTimes.setLength(200);
    fill(car(), 0);
    int checked = 0;
    for (int step = 0; step < 8000; ++step) {
        TCompetitorInfo& c = car();
        // Out of 100 draws, 40 rewrite one section in any lap, 3 add one to five laps, 1 replaces
        // the list by a copy, 1 empties the reference lap, and the remaining 55 change no lap.
        const uint32_t what = rng() % 100;
        if (what < 40) {
            const int32_t n = int32_t(rng() % uint32_t(c.LapTimes.length()));
            const int32_t i = int32_t(rng() % 3);
            randomSection(c.LapTimes[n].Sections[i], i);
        } else if (what < 43) {
            const int32_t from = c.LapTimes.length();
            c.LapTimes.setLength(from + 1 + int32_t(rng() % 5));
            fill(c, from);
        } else if (what < 44) {
            c.LapTimes = c.LapTimes.copy();
        } else if (what < 45) {
            ReferenceLap.Sections.setLength(0);
        }
        // Lags zero to two laps behind the end of the list, but never falls below 0 when the list
        // is short.
        c.Laps = std::max(0, c.LapTimes.length() - 1 - int32_t(rng() % 3));
        c.Rank = 1 + int32_t(rng() % 3);
        LapsToAverage = 1 + int32_t(rng() % 4);
        ReferenceLapCount = 1 + int32_t(rng() % 2);
        if (rng() % 4 == 0 && c.CurrentLap.Sections.length() > 0)
            c.CurrentLap.Sections[0].SectionTime = int32_t(rng() % 40000);

        const int32_t i = int32_t(rng() % 3);
        // Both versions write to CurrentLap, DefaultLap and ReferenceLap. These copies let the
        // second start from exactly the state the first one found.
        const DynArray<TSectionTimes> current = c.CurrentLap.Sections.copy();
        const int32_t currentLap = c.CurrentLap.Lap;
        const DynArray<TSectionTimes> expected = DefaultLap.Sections.copy();
        const DynArray<TSectionTimes> reference = ReferenceLap.Sections.copy();
        UpdateSectionAveragesPlain(c, i);
        const AverageState plain = averageState(c, i);
        c.CurrentLap.Sections = current.copy();
        c.CurrentLap.Lap = currentLap;
        DefaultLap.Sections = expected.copy();
        ReferenceLap.Sections = reference.copy();
        UpdateSectionAverages(c, i);
        const AverageState kept = averageState(c, i);
        ASSERT_EQ(kept, plain) << step;
        // Counts the steps in which an average came out at all. The check after the loop makes
        // sure the two versions were not just agreeing on zeros.
        checked += plain.reference != 0 || plain.rolling != 0;
    }
    EXPECT_GT(checked, 500);
}
