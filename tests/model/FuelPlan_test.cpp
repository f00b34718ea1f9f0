#include "model/FuelPlan.h"

#include <gtest/gtest.h>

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
