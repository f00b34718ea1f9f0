#include "model/LapDeltas.h"

#include "LapTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace laptest;

namespace {

struct LapDeltasTest : ::testing::Test {
    void SetUp() override
    {
        ResetTrack();
        LiveSessionInfo.RunType = QStringLiteral("R");
        AddCar(QStringLiteral("7"));
        AddCar(QStringLiteral("1"));
    }
    void TearDown() override { ResetModelState(); }
    TCompetitorInfo& car(int32_t i) { return LiveCompetitors[i]; }
};

TLapTimes Lap(int64_t lapTime, std::initializer_list<int32_t> sections)
{
    TLapTimes lap;
    lap.Lap = 1;
    lap.LapTime = lapTime;
    SetSections(lap, sections);
    return lap;
}

} // namespace

TEST_F(LapDeltasTest, DeltasAgainstTheReferenceCar)
{
    SetOrder(1, {1, 0}); // "1" leads the overall order of the race
    car(0).BestLap = Lap(101000, {40000, 61000});
    car(1).BestLap = Lap(99000, {39000, 60000});
    car(0).OptimalLap = Lap(100000, {40000, 60000});
    OptimalLap = Lap(98000, {39000, 59000});
    car(0).BestRollingLap = Lap(0, {40000, 61000}); // no rolling lap time yet
    car(1).BestRollingLap = Lap(98500, {39000, 60000});

    UpdateLapDeltas(car(0));
    UpdateLapDeltas(car(1));

    const TLapTimes& d = car(0).BestLapVsLeader;
    EXPECT_EQ(d.LapTime, 2000);
    ASSERT_EQ(d.Sections.length(), 2);
    EXPECT_EQ(d.Sections[0].SectionName, QStringLiteral("S1"));
    EXPECT_EQ(d.Sections[0].SectionTime, 1000);
    EXPECT_EQ(d.Sections[1].SectionTime, 1000);
    // Equal losses keep their section order.
    EXPECT_EQ(d.Sections[0].SectionRank, 1);
    EXPECT_EQ(d.Sections[1].SectionRank, 2);
    EXPECT_EQ(car(0).OptimalLapVsBest.LapTime, 2000);
    EXPECT_EQ(car(0).OptimalLapVsBest.Sections[1].SectionTime, 1000);
    EXPECT_EQ(car(0).BestRollingLapVsLeader.LapTime, 0); // one lap time unknown
    // The reference car compares with itself.
    EXPECT_EQ(car(1).BestLapVsLeader.LapTime, 0);
    EXPECT_EQ(car(1).BestLapVsLeader.Sections[0].SectionTime, 0);
}

TEST_F(LapDeltasTest, WithoutReferenceOnlyTheOptimalDeltaIsRebuilt)
{
    LiveSessionInfo.RunType.clear();
    SetOrder(1, {1, 0});
    car(0).OptimalLap = Lap(100000, {40000, 60000});
    OptimalLap = Lap(99000, {39000, 60000});
    car(0).BestLapVsLeader.LapTime = 777;
    UpdateLapDeltas(car(0));
    EXPECT_EQ(car(0).OptimalLapVsBest.LapTime, 1000);
    EXPECT_EQ(car(0).BestLapVsLeader.LapTime, 777);
}

TEST_F(LapDeltasTest, SplitParentsAndCornersRankApart)
{
    LiveTrackData.Sections.setLength(0);
    AddSection("S1", "SF", "A", "S");
    AddSection("T1", "A", "B", "S");
    AddSection("T1A", "A", "M", "S");
    AddSection("T1B", "M", "B", "S");
    AddSection("X", "B", "C", "");
    AddSection("C1", "C", "D", "C");
    AddSection("C2", "D", "SF", "C");
    const TLapTimes own = Lap(0, {10000, 10000, 10000, 10000, 10000, 10000, 10000});
    TLapTimes delta = Lap(0, {100, 900, 300, 300, 0, 50, 80});

    RankDeltaSections(delta.Sections, own.Sections, false);

    const int32_t expected[] = {3, 4, 1, 2, 5, 2, 1};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(delta.Sections[i].SectionRank, expected[i]) << LiveTrackData.Sections[i].Name.toStdString();
}

TEST_F(LapDeltasTest, RelativeRankingDividesByTheOwnTime)
{
    const TLapTimes own = Lap(0, {1000, 10000});
    TLapTimes delta = Lap(0, {100, 300});
    RankDeltaSections(delta.Sections, own.Sections, false);
    EXPECT_EQ(delta.Sections[1].SectionRank, 1);
    RankDeltaSections(delta.Sections, own.Sections, true);
    EXPECT_EQ(delta.Sections[0].SectionRank, 1); // 10 % lost beats 3 %
}

TEST_F(LapDeltasTest, RanksAcrossCarsLeaveMissingTimesAlone)
{
    SetOrder(1, {1, 0});
    SetLaps(car(1), {90000});
    SetSections(car(1).LapTimes[1], {40000, 50000});
    car(1).BestLap = car(1).LapTimes[1];
    car(0).OptimalLap = Lap(0, {41000, 0});

    RefreshAllLapDeltas();

    // The car without a best lap ranks last, and its records still say "no time".
    EXPECT_EQ(car(1).BestLap.Rank, 1);
    EXPECT_EQ(car(0).BestLap.Rank, 2);
    EXPECT_EQ(car(0).BestLap.LapTime, 0);
    ASSERT_EQ(car(0).BestLap.Sections.length(), 2);
    EXPECT_EQ(car(0).BestLap.Sections[0].SectionTime, 0);
    EXPECT_EQ(car(0).BestLap.Sections[0].SectionRank, 2);
    EXPECT_EQ(car(1).BestLap.Sections[0].SectionRank, 1);
    EXPECT_EQ(car(0).OptimalLap.Sections[0].SectionRank, 1);
    EXPECT_EQ(car(0).OptimalLap.Sections[1].SectionTime, 0);
    EXPECT_EQ(car(0).OptimalLap.LapTime, 0);
    EXPECT_EQ(car(1).OptimalLap.LapTime, 0);
    EXPECT_EQ(car(1).LapTimes[1].LapTime, 90000);
    // The delta laps were rebuilt after the ranking.
    EXPECT_EQ(car(0).BestLapVsLeader.Sections.length(), 2);
}

// A result refilled in place (its list reused) equals a delta computed into a
// fresh record, whatever the entries held before: each member is dirtied in
// turn, -0.0 and an empty-but-not-null text included, and a renamed section.
TEST_F(LapDeltasTest, RefilledResultEqualsAFreshOne)
{
    const TLapTimes a = Lap(100000, {40000, 60000});
    const TLapTimes b = Lap(98000, {39000, 61000});
    std::vector<std::function<void(TSectionTimes&)>> dirt = {
        [](TSectionTimes&) {},
        [](TSectionTimes& e) { e.Lap = 3; },
        [](TSectionTimes& e) { e.SectionName = QStringLiteral("old"); },
        [](TSectionTimes& e) { e.ElapsedTime = 1; },
        [](TSectionTimes& e) { e.TOD = 1; },
        [](TSectionTimes& e) { e.EntryTime = 1; },
        [](TSectionTimes& e) { e.ExitTime = 1; },
        [](TSectionTimes& e) { e.EntryDateTime = -0.0; },
        [](TSectionTimes& e) { e.ExitDateTime = 0.5; },
        [](TSectionTimes& e) { e.GapOnTrack = 1; },
        [](TSectionTimes& e) { e.PriorCar = QStringLiteral("9"); },
        [](TSectionTimes& e) { e.Status = QString(QLatin1StringView("")); },
        [](TSectionTimes& e) { e.TrackStatus = QStringLiteral("Y"); },
        [](TSectionTimes& e) { e.SectionRank = 9; },
        [](TSectionTimes& e) { e.PassedBy = 1; },
        [](TSectionTimes& e) { e.Passes = 1; },
        [](TSectionTimes& e) { e.OTStatus = true; },
        [](TSectionTimes& e) { e.OTRemain = 1; },
        [](TSectionTimes& e) { e.OTUsed = 1; },
        [](TSectionTimes& e) { e.Reserved85[27] = 1; },
    };
    TLapTimes fresh;
    ComputeLapDelta(a, b, false, fresh);
    for (size_t k = 0; k < dirt.size(); ++k) {
        for (bool rename : {false, true}) {
            TLapTimes reused;
            ComputeLapDelta(b, a, false, reused); // a first fill, then leftovers
            dirt[k](reused.Sections[1]);
            if (rename)
                LiveTrackData.Sections[0].Name = QStringLiteral("S1");
            ComputeLapDelta(a, b, false, reused);
            ASSERT_EQ(reused.Sections.length(), fresh.Sections.length());
            EXPECT_EQ(reused.LapTime, fresh.LapTime);
            for (int32_t i = 0; i < fresh.Sections.length(); ++i) {
                const TSectionTimes& x = reused.Sections[i];
                const TSectionTimes& y = fresh.Sections[i];
                const std::string at = "dirt " + std::to_string(k) + " section " + std::to_string(i);
                EXPECT_EQ(x.SectionName, y.SectionName) << at;
                EXPECT_EQ(x.SectionName.constData(), LiveTrackData.Sections[i].Name.constData()) << at; // the same text, not a copy
                EXPECT_EQ(x.SectionTime, y.SectionTime) << at;
                EXPECT_EQ(x.SectionRank, y.SectionRank) << at;
                EXPECT_EQ(x.Lap, 0) << at;
                EXPECT_EQ(x.ElapsedTime, 0) << at;
                EXPECT_EQ(x.TOD, 0) << at;
                EXPECT_EQ(x.EntryTime + x.ExitTime + x.GapOnTrack + x.PassedBy + x.Passes + x.OTRemain + x.OTUsed, 0) << at;
                EXPECT_EQ(std::bit_cast<uint64_t>(x.EntryDateTime), 0u) << at;
                EXPECT_EQ(std::bit_cast<uint64_t>(x.ExitDateTime), 0u) << at;
                EXPECT_TRUE(x.PriorCar.isNull() && x.Status.isNull() && x.TrackStatus.isNull()) << at;
                EXPECT_FALSE(x.OTStatus) << at;
                EXPECT_EQ(std::memcmp(x.Reserved85, y.Reserved85, sizeof(x.Reserved85)), 0) << at;
            }
        }
    }
}
