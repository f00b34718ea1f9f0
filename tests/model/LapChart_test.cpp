/*
 * Checks how the lap chart, LapOrder, is built from the cars' lap records. UpdateLapChart ranks
 * one lap by elapsed time and writes the places back into the records; PopulateLapChart fills all
 * laps, either from the places already stored or, with rebuild, by ranking again. Both laps and
 * places index directly, so place 0 stays unused.
 */
#include "model/LapChart.h"

#include "OrdersTestSupport.h"

#include <gtest/gtest.h>

using namespace ordertest;

namespace {

struct LapChartTest : ::testing::Test {
    void SetUp() override { ResetWithTrack(); }
    void TearDown() override { ResetModelState(); }
    TCompetitorInfo& car(int32_t i) { return LiveCompetitors[i]; }
    void lap(int32_t i, int32_t n, int64_t elapsed, int32_t rank = 0)
    {
        // Grows only: setting an earlier lap must not cut off later ones.
        if (car(i).LapTimes.length() < n + 1)
            car(i).LapTimes.setLength(n + 1);
        car(i).LapTimes[n].ElapsedTime = elapsed;
        car(i).LapTimes[n].TrackStatus = QStringLiteral("G");
        car(i).LapTimes[n].LapTime = 90000;
        car(i).LapTimes[n].Rank = rank;
    }
};

} // namespace

TEST_F(LapChartTest, PlacesByElapsedTimeAtTheEndOfTheLap)
{
    for (const char* n : {"A", "B", "C", "D"})
        AddCar(QString::fromLatin1(n));
    lap(0, 3, 300000);
    lap(1, 3, 290000);
    lap(2, 2, 200000); // no record for lap 3
    lap(3, 3, 300000); // equal to A: A has the lower index
    // Shorter than lap 3 needs, so the update has to extend the chart itself.
    LapOrder.setLength(2);
    UpdateLapChart(3);
    ASSERT_EQ(LapOrder.length(), 4);
    const DynArray<TLapInfo>& entries = LapOrder[3];
    // Four cars plus the unused slot 0; C has no lap 3, so the last place stays empty.
    ASSERT_EQ(entries.length(), 5);
    EXPECT_EQ(entries[1].CarNumber, QStringLiteral("B"));
    EXPECT_EQ(entries[2].CarNumber, QStringLiteral("A"));
    EXPECT_EQ(entries[3].CarNumber, QStringLiteral("D"));
    EXPECT_EQ(entries[4].CarNumber, QString());
    EXPECT_EQ(entries[1].ElapsedTime, 290000);
    EXPECT_EQ(car(1).LapTimes[3].Rank, 1);
    EXPECT_EQ(car(0).LapTimes[3].Rank, 2);

    // No car has a lap 7, yet the chart still grows to hold it.
    UpdateLapChart(7);
    EXPECT_EQ(LapOrder.length(), 8);
}

TEST_F(LapChartTest, PopulateOnlyInARaceWithAnOrder)
{
    AddCar(QStringLiteral("A"));
    lap(0, 1, 90000, 1);
    LiveSessionInfo.RunType = QStringLiteral("P");
    Scoreboards[0].setLength(2);
    PopulateLapChart(false);
    EXPECT_EQ(LapOrder.length(), 0);
    LiveSessionInfo.RunType = QStringLiteral("R");
    // Only the unused slot 0 is left, which counts as no order.
    Scoreboards[0].setLength(1);
    PopulateLapChart(false);
    EXPECT_EQ(LapOrder.length(), 0);
}

TEST_F(LapChartTest, PopulateFromStoredPlaces)
{
    for (const char* n : {"A", "B", "C"})
        AddCar(QString::fromLatin1(n));
    Scoreboards[0].setLength(2);
    Scoreboards[0][1].CompetitorIndex = 0;
    Scoreboards[0][1].Laps = 2;
    // Laps 0 to 3 give the chart four entries, although the leader has done only two.
    LiveSessionInfo.FinishAtLap = 3;
    lap(0, 1, 90000, 1);
    lap(1, 1, 91000, 2);
    lap(0, 2, 180000, 1);
    lap(2, 2, 179000, 1); // both claim first place: the later index stays
    PopulateLapChart(false);
    ASSERT_EQ(LapOrder.length(), 4);
    EXPECT_EQ(LapOrder[1][1].CarNumber, QStringLiteral("A"));
    EXPECT_EQ(LapOrder[1][2].CarNumber, QStringLiteral("B"));
    EXPECT_EQ(LapOrder[1][3].CarNumber, QString());
    EXPECT_EQ(LapOrder[2][1].CarNumber, QStringLiteral("C"));
    EXPECT_EQ(LapOrder[2][2].CarNumber, QString());
    // The leader's lap record of each lap, the first one found.
    ASSERT_GE(LapsScratch.length(), 3);
    // A has the lower index, so its record is kept here even though C holds first place in the
    // chart.
    EXPECT_EQ(LapsScratch[2].ElapsedTime, 180000);

    // Without rebuild the record taken earlier stays, so the new time does not show.
    lap(0, 2, 170000, 1);
    PopulateLapChart(false);
    EXPECT_EQ(LapsScratch[2].ElapsedTime, 180000);

    // With rebuild every lap is recomputed from the elapsed times.
    PopulateLapChart(true);
    EXPECT_EQ(LapOrder[2][1].CarNumber, QStringLiteral("A"));
    EXPECT_EQ(LapOrder[2][2].CarNumber, QStringLiteral("C"));
    // 179000 is now behind A's 170000, so C's stored first place is overwritten with 2.
    EXPECT_EQ(car(2).LapTimes[2].Rank, 2);
}
