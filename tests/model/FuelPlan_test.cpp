#include "model/FuelPlan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct FuelPlanTest : ::testing::Test {
    void SetUp() override
    {
        ResetModelState();
        LiveSessionInfo.TrackLength = 2.5;
        LiveSessionInfo.FinishAtLap = 100;
        LiveSessionInfo.PaceLaps = 2;
        TCompetitorInfo c;
        c.FuelCapacity = 20;
        c.FuelEconomyGreen = 1.5; // 12 laps a tank
        LiveCompetitors.append(c);
    }
    void TearDown() override { ResetModelState(); }
    std::vector<int32_t> stops() const
    {
        const DynArray<int32_t>& list = LiveCompetitors[0].FuelStopLaps;
        return std::vector<int32_t>(list.begin(), list.end());
    }
};

} // namespace

TEST_F(FuelPlanTest, StopsCountBackFromTheFinish)
{
    CalculateFuelWindows();
    EXPECT_EQ(stops(), (std::vector<int32_t> {4, 16, 28, 40, 52, 64, 76, 88}));

    UseIndividualMaxLaps = true;
    LiveCompetitors[0].Laps = 30;
    LiveCompetitors[0].LapsToGo = 50;
    CalculateFuelWindows();
    EXPECT_EQ(stops(), (std::vector<int32_t> {8, 20, 32, 44, 56, 68}));

    // Finish from the leader's lap and the laps remaining: 40 + 25 - 1 = 64.
    UseIndividualMaxLaps = false;
    LiveSessionInfo.FinishAtLap = 0;
    LiveSessionInfo.LeaderLap = 40;
    LiveSessionInfo.LapsRemainingAtEnd = 25;
    CalculateFuelWindows();
    EXPECT_EQ(stops(), (std::vector<int32_t> {4, 16, 28, 40, 52}));
}

TEST_F(FuelPlanTest, ShortRacesAndUnknownFiguresAndNoStopBeforeTheStart)
{
    LiveSessionInfo.FinishAtLap = 9; // one tank reaches the finish
    CalculateFuelWindows();
    EXPECT_TRUE(stops().empty());

    LiveCompetitors[0].FuelStopLaps = {5, 9};
    LiveCompetitors[0].FuelEconomyGreen = 0;
    CalculateFuelWindows();
    EXPECT_EQ(stops(), (std::vector<int32_t> {5, 9}));

    // 60 laps plus 40 pace laps on a 12-lap tank: 8 stops, of which only the
    // five from lap 0 on are real.
    LiveCompetitors[0].FuelEconomyGreen = 1.5;
    LiveSessionInfo.FinishAtLap = 60;
    LiveSessionInfo.PaceLaps = 40;
    CalculateFuelWindows();
    EXPECT_EQ(stops(), (std::vector<int32_t> {0, 12, 24, 36, 48}));

    // A tank of less than a lap cannot give more than the plan's limit.
    LiveCompetitors[0].FuelCapacity = 0.0001;
    CalculateFuelWindows();
    EXPECT_EQ(int32_t(stops().size()), MaxFuelStops);
}

TEST(CarFuelStopsTest, PlansCountBackInWholeTanks)
{
    struct Case {
        int64_t finish, pace;
        double track, capacity, green;
        std::vector<int32_t> laps;
    };
    const Case cases[] = {
        {118, 2, 2.5, 18.5, 3.25, {22, 46, 70, 94}},
        {0, 2, 2.5, 18.5, 3.25, {}},    // no race laps, no stop
        {118, 2, 2.5, 0, 3.25, {}},     // no capacity
        {118, 2, 2.5, 18.5, 0, {}},     // no economy
        {118, 2, 0, 18.5, 3.25, {}},    // no track length
        {118, 2, 2.5, 18.5, -1, {}},    // an import gave no economy
        {int64_t(1) << 40, 0, 1e6, 1e-3, 1e-3, std::vector<int32_t>()}, // a tank of 0 laps: bounded
    };
    for (const Case& c : cases) {
        const DynArray<int32_t> got = PlanCarFuelStops(c.finish, c.pace, c.track, c.capacity, c.green);
        if (c.finish == (int64_t(1) << 40)) {
            EXPECT_EQ(got.length(), MaxFuelStops);
            continue;
        }
        EXPECT_EQ(std::vector<int32_t>(got.begin(), got.end()), c.laps) << c.finish << " " << c.capacity;
    }
}

TEST(FuelSincePitTest, FillsFromTheLastStop)
{
    const double tl = 2.5, g = 3.25, y = 7.0;
    const auto car = [&](int32_t laps, int64_t pit, const char* status) {
        TCompetitorInfo c;
        c.FuelEconomyGreen = g;
        c.FuelEconomyYellow = y;
        c.FuelCapacity = 18.5;
        c.Laps = laps;
        c.LastPitLap = pit;
        c.LapTimes.setLength(int32_t(strlen(status)));
        for (int32_t i = 0; i < c.LapTimes.length(); ++i)
            c.LapTimes[i].TrackStatus = QString(QChar(status[i]));
        return c;
    };

    // Lap 5, never pitted, lap 0 not green: 2 pace laps, one yellow lap, four green.
    TCompetitorInfo c = car(5, 0, "YGGGGG");
    UpdateFuelSincePit(c, tl, 2, TFuelSinceMode::Save);
    EXPECT_DOUBLE_EQ(c.LapTimes[0].FuelUsedSincePit, 2 * tl / y);
    EXPECT_DOUBLE_EQ(c.LapTimes[1].FuelUsedSincePit, 3 * tl / y);
    EXPECT_DOUBLE_EQ(c.LapTimes[5].FuelUsedSincePit, 3 * tl / y + 4 * tl / g);

    // A value already there stays; one above the tank is recomputed from the stop.
    c.LapTimes[5].FuelUsedSincePit = 1.0;
    UpdateFuelSincePit(c, tl, 2, TFuelSinceMode::Save);
    EXPECT_DOUBLE_EQ(c.LapTimes[5].FuelUsedSincePit, 1.0);
    c = car(5, 3, "GGGGYG");
    c.LapTimes[3].FuelUsedSincePit = 9;
    c.LapTimes[5].FuelUsedSincePit = 30;
    UpdateFuelSincePit(c, tl, 2, TFuelSinceMode::Save);
    EXPECT_DOUBLE_EQ(c.LapTimes[3].FuelUsedSincePit, 0);
    EXPECT_DOUBLE_EQ(c.LapTimes[4].FuelUsedSincePit, tl / y);
    EXPECT_DOUBLE_EQ(c.LapTimes[5].FuelUsedSincePit, 2 * tl / y);

    // Before the first lap: the save fills lap 0, the lookup laps 0 and 1.
    c = car(0, 0, "");
    UpdateFuelSincePit(c, tl, 2, TFuelSinceMode::Save);
    ASSERT_EQ(c.LapTimes.length(), 1);
    EXPECT_DOUBLE_EQ(c.LapTimes[0].FuelUsedSincePit, 2 * tl / y);
    c = car(0, 0, "");
    UpdateFuelSincePit(c, tl, 2, TFuelSinceMode::Lookup);
    ASSERT_EQ(c.LapTimes.length(), 2);
    EXPECT_DOUBLE_EQ(c.LapTimes[1].FuelUsedSincePit, 2 * tl / y);

    // The lookup on the stop lap only clears an overfull value.
    c = car(3, 3, "GGGG");
    c.LapTimes[3].FuelUsedSincePit = 20;
    c.LapTimes[2].FuelUsedSincePit = 5;
    UpdateFuelSincePit(c, tl, 2, TFuelSinceMode::Lookup);
    EXPECT_DOUBLE_EQ(c.LapTimes[3].FuelUsedSincePit, 0);
    EXPECT_DOUBLE_EQ(c.LapTimes[2].FuelUsedSincePit, 5);

    // A current lap the list does not hold, or a stop beyond it: nothing breaks.
    c = car(9, 0, "GG");
    UpdateFuelSincePit(c, tl, 2, TFuelSinceMode::Save);
    EXPECT_DOUBLE_EQ(c.LapTimes[0].FuelUsedSincePit, 0);
    c = car(2, 7, "GGG");
    UpdateFuelSincePit(c, tl, 2, TFuelSinceMode::Save);
    EXPECT_DOUBLE_EQ(c.LapTimes[2].FuelUsedSincePit, 0);
}
