/*
 * Sets up cars in the global live model and checks what RefreshDisplayState, FlagStoppedCars and
 * BuildGraphColors leave behind. Most tests fill lap records through raceCar, set the session
 * figures, make the call and read the results from the same globals, so later checks in a test
 * build on the state left by earlier ones. Car times are in thousandths of a second, while the
 * session's duration and elapsed time are in seconds. Scoreboard places count from 1, with slot 0
 * unused.
 */
#include "model/DisplayState.h"

#include "OrdersTestSupport.h"
#include "util/Colors.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ordertest;

namespace {

struct DisplayStateTest : ::testing::Test {
    void SetUp() override
    {
        ResetWithTrack();
        // An announced count of 0 sets no cap: the first estimate in LapsToGoRules still comes out
        // at 7.
        LiveSessionInfo.LapsToGo = 0;
    }
    void TearDown() override { ResetModelState(); }
    TCompetitorInfo& car(int32_t i) { return LiveCompetitors[i]; }

    // Laps 0..n green and timed at the given lap time.
    int32_t raceCar(const char* number, int32_t laps, int64_t lapTime, int64_t elapsed)
    {
        const int32_t i = AddCar(QString::fromLatin1(number));
        // Lap 0 has a record too, so ten laps need eleven entries.
        car(i).LapTimes.setLength(laps + 1);
        for (int32_t n = 0; n <= laps; ++n) {
            car(i).LapTimes[n].TrackStatus = QStringLiteral("G");
            car(i).LapTimes[n].LapStatus = QStringLiteral("T");
            car(i).LapTimes[n].LapTime = lapTime;
        }
        car(i).Laps = laps;
        car(i).ElapsedTime = elapsed;
        car(i).LastLapTime = lapTime;
        car(i).TrackStatus = QStringLiteral("G");
        return i;
    }
};

} // namespace

TEST_F(DisplayStateTest, AverageOfTheLatestGreenTimedLaps)
{
    // Laps 0 to 4 keep a time of 0 and laps 5 to 10 get 90050 to 90100, so the average shows which
    // three laps were used.
    const int32_t i = raceCar("7", 10, 0, 900000);
    for (int32_t n = 5; n <= 10; ++n)
        car(i).LapTimes[n].LapTime = 90000 + n * 10;
    RefreshDisplayState(car(i));
    EXPECT_EQ(car(i).AverageLapTime, 90090); // laps 10, 9 and 8
    // A yellow lap 9 breaks the run. Lap 10 is not joined to laps 8 and 7, which would average
    // about 90083; the three laps must follow one another.
    car(i).LapTimes[9].TrackStatus = QStringLiteral("Y");
    RefreshDisplayState(car(i));
    EXPECT_EQ(car(i).AverageLapTime, 90070); // laps 8, 7 and 6
}

TEST_F(DisplayStateTest, LapsToGoRules)
{
    LiveSessionInfo.SessionDuration = 3600;
    // 600000 / 90000 truncates to 6 and one lap is added, giving 7.
    const int32_t i = raceCar("7", 10, 90000, 3000000); // 600 s left at 90 s a lap
    RefreshDisplayState(car(i));
    EXPECT_EQ(car(i).LapsToGo, 7);

    // Under the chequer the average rule gives 0, the best-lap rule does not.
    car(i).TrackStatus = QStringLiteral("K");
    RefreshDisplayState(car(i));
    EXPECT_EQ(car(i).LapsToGo, 0);
    // With no green lap left to average, the best lap decides: 600000 / 100000 is exactly 6, and
    // one is still added.
    for (TLapTimes& lap : car(i).LapTimes)
        lap.TrackStatus = QStringLiteral("Y");
    car(i).BestLapTime = 100000;
    RefreshDisplayState(car(i));
    EXPECT_EQ(car(i).LapsToGo, 7);

    // The announced count caps it; no count in a short session gives 0.
    LiveSessionInfo.LapsToGo = 5;
    RefreshDisplayState(car(i));
    EXPECT_EQ(car(i).LapsToGo, 5);
    // The car's 3000 s are already past this limit, so no time is left to turn into laps.
    LiveSessionInfo.SessionDuration = 60;
    LiveSessionInfo.LapsToGo = 99999;
    RefreshDisplayState(car(i));
    EXPECT_EQ(car(i).LapsToGo, 0);
    LiveSessionInfo.LapsToGo = 30;
    // Lap 25 less the 10 laps done gives 15, which wins over the announced 30.
    LiveSessionInfo.FinishAtLap = 25;
    RefreshDisplayState(car(i));
    EXPECT_EQ(car(i).LapsToGo, 15);
}

TEST_F(DisplayStateTest, LeaderProjectsTheFinishForEveryCar)
{
    LiveSessionInfo.SessionDuration = 3600;
    LiveSessionInfo.LapsToGo = 50;
    const int32_t leader = raceCar("1", 10, 90000, 3000000);
    const int32_t close = raceCar("2", 10, 100000, 2990000);  // crossed just before the leader
    const int32_t behind = raceCar("3", 9, 100000, 2850000); // more than a leader lap before
    // Rank and scoreboard places must be in before the refresh, because refreshing the leader also
    // sets the laps to go of the cars listed behind it.
    car(leader).Rank = 1;
    Scoreboards[0].setLength(4);
    Scoreboards[0][1].CompetitorIndex = leader;
    Scoreboards[0][2].CompetitorIndex = close;
    Scoreboards[0][3].CompetitorIndex = behind;
    // These two cars are not refreshed themselves, so their averages are put in by hand.
    for (int32_t i : {close, behind})
        car(i).AverageLapTime = 100000;
    RefreshDisplayState(car(leader));
    EXPECT_EQ(car(leader).LapsToGo, 7);
    EXPECT_EQ(LiveSessionInfo.LapsRemainingAtEnd, 7);
    EXPECT_EQ(ProjectedLeaderLapTime, 90000);
    EXPECT_DOUBLE_EQ(LiveSessionInfo.ProjectedFinishTime, (7 * 90000 + 3000000) / 1000.0);
    // 3,630,000 ticks: the close car from its own time, the other from the leader's.
    EXPECT_EQ(car(close).LapsToGo, int32_t(std::trunc((3630000.0 - 2990000) / 100000)) + 1);
    // This car crossed 150000 before the leader, more than the leader's 90000 lap, so the count
    // starts at 3000000: 6.3 truncates to 6, plus one.
    EXPECT_EQ(car(behind).LapsToGo, int32_t(std::trunc((3630000.0 - 3000000) / 100000)) + 1);

    // Under "W" the remaining laps at the end stay as they were.
    LiveSessionInfo.TrackStatus = QStringLiteral("W");
    // 300 s left at 90 s a lap gives 3 + 1 = 4 for the car itself, while the session figure keeps
    // its 7.
    car(leader).ElapsedTime = 3300000;
    RefreshDisplayState(car(leader));
    EXPECT_EQ(LiveSessionInfo.LapsRemainingAtEnd, 7);
    EXPECT_EQ(car(leader).LapsToGo, 4);
}

TEST_F(DisplayStateTest, DisplaySetFollowsReplay)
{
    const int32_t i = raceCar("1", 3, 90000, 270000);
    ReplayState.Replaying = true;
    ReplayState.SessionInfo.SessionName = QStringLiteral("Replayed");
    ReplayState.Competitors.append(TCompetitorInfo{});
    RefreshDisplayState(car(i));
    // The display set shares the storage of its source instead of holding equal copies, so the
    // check is on identity, not on content.
    EXPECT_TRUE(DisplayCompetitors.sharesWith(ReplayState.Competitors));
    EXPECT_EQ(DisplaySessionInfo.SessionName, QStringLiteral("Replayed"));
    ReplayState.Replaying = false;
    RefreshDisplayState(car(i));
    EXPECT_TRUE(DisplayCompetitors.sharesWith(LiveCompetitors));
    // No order was set up here, so an empty scoreboard without storage is accepted as well.
    EXPECT_TRUE(DisplayOrder.sharesWith(Scoreboards[0]) || Scoreboards[0].data() == nullptr);
}

TEST_F(DisplayStateTest, StoppedCarsAreFlaggedAndTheirStintClosed)
{
    HideInactive = true;
    LiveSessionInfo.ElapsedSeconds = 1000; // 1,000,000 ticks
    const int32_t leader = raceCar("1", 10, 90000, 990000);
    // Last seen 300000 ago against a leader's lap of 90000, so this car counts as stopped.
    const int32_t stopped = raceCar("2", 8, 90000, 700000);
    const int32_t pitted = raceCar("3", 9, 90000, 850000);
    for (int32_t i : {leader, stopped, pitted})
        car(i).Status = QStringLiteral("Active");
    car(pitted).LastPitLap = 9;
    // 50000 ago is within the leader's lap, which outweighs the car's own lap end of 150000 ago.
    car(pitted).Telemetry.LastCrossingTime = 950000; // seen at a line lately
    car(stopped).Stints.append(TStint{});
    car(stopped).Stints[0].StartTime = 1000;
    car(stopped).CurrentLapNumber = 9;
    Scoreboards[0].setLength(2);
    Scoreboards[0][1].CompetitorIndex = leader;

    FlagStoppedCars();
    EXPECT_EQ(car(stopped).Status, QStringLiteral("(Active)"));
    // The open stint ends at the car's own last elapsed time, not at the session clock of 1000000.
    EXPECT_EQ(car(stopped).Stints[0].EndTime, 700000);
    EXPECT_EQ(car(pitted).Status, QStringLiteral("Active"));
    EXPECT_EQ(car(leader).Status, QStringLiteral("Active"));

    // Away from every line for longer than the leader's lap: stopped too.
    car(pitted).Telemetry.LastCrossingTime = 900000;
    FlagStoppedCars();
    EXPECT_EQ(car(pitted).Status, QStringLiteral("(Active)"));

    HideInactive = false;
    car(leader).ElapsedTime = 0;
    FlagStoppedCars();
    EXPECT_EQ(car(leader).Status, QStringLiteral("Active"));
}

TEST_F(DisplayStateTest, GraphPaletteBlocksOfLightness)
{
    BuildGraphColors(99, 0, 0, 1.0f);
    ASSERT_EQ(GraphColors.length(), 99);
    // Entry i takes its hue from the fraction of (i + 1) times the step, so entry 1 has 0.236. The
    // product is formed in double and narrowed before the floor is taken off, as the colours are
    // compared exactly.
    const float h0 = float(0.618033988749895);
    const float p1 = float(2 * 0.618033988749895);
    EXPECT_EQ(GraphColors[0], HSLToColor(h0 - std::floor(h0), 1.0f, 0.3f));
    EXPECT_EQ(GraphColors[1], HSLToColor(p1 - std::floor(p1), 1.0f, 0.3f));
    const float p13 = float(14 * 0.618033988749895);
    EXPECT_EQ(GraphColors[13], HSLToColor(p13 - std::floor(p13), 1.0f, 0.4f));
    const float p98 = float(99 * 0.618033988749895);
    EXPECT_EQ(GraphColors[98], HSLToColor(p98 - std::floor(p98), 1.0f, 0.45f));
    BuildGraphColors(3, 0.5f, 0.6f, 0.5f);
    ASSERT_EQ(GraphColors.length(), 3);
    // Given a hue and lightness other than 0, the palette uses them as they are; the arguments run
    // count, hue, lightness, saturation.
    EXPECT_EQ(GraphColors[2], HSLToColor(0.5f, 0.5f, 0.6f));
}
