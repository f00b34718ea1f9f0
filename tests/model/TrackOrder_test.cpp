#include "model/TrackOrder.h"

#include "OrdersTestSupport.h"
#include "util/NumberText.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ordertest;

namespace {

struct TrackOrderTest : ::testing::Test {
    void SetUp() override
    {
        ResetWithTrack();
        SetDecimalSeparator(QLatin1Char('.'));
        DisplaySessionInfo = LiveSessionInfo;
    }
    void TearDown() override { ResetModelState(); }

    TCompetitorInfo& car(int32_t i) { return LiveCompetitors[i]; }
    int32_t add(const char* number, const char* status, const char* lastLine, int32_t trackLine = 0,
                int32_t crossed = 0, int32_t rank = 0)
    {
        const int32_t i = AddCar(QString::fromLatin1(number), status);
        car(i).Telemetry.LastLine = QString::fromLatin1(lastLine);
        car(i).Telemetry.TrackLineIndex = trackLine;
        car(i).Telemetry.LastCrossingTime = crossed;
        car(i).Rank = rank;
        return i;
    }
};

} // namespace

TEST_F(TrackOrderTest, ClassificationOnTrackInPitOrNowhere)
{
    add("A", "Active", "");        // active: on track whatever its line
    add("B", "In Pit", "PO");      // blend line, any letter case
    add("C", "IN PIT", "PT2");
    add("D", "IN PIT", "PSS1");
    add("E", "Off-Track", "SFP");  // neither
    add("F", "Off-Track", "PI");   // neither
    add("G", "IN PIT", "PI");      // pit lane
    add("PPS", "IN PIT", "PI");    // never in the pit list
    add("H", "Off-Track", "T1");   // on track
    UpdateTrackOrder(false);
    EXPECT_EQ(Scoreboards[6].length(), 6);
    EXPECT_EQ(numbers(Scoreboards[7]), list({"G"}));
    EXPECT_EQ(car(4).TrackPosition, 0);
    EXPECT_EQ(car(7).TrackPosition, 0);
}

TEST_F(TrackOrderTest, SameLineEarlierCrossingThenBetterRank)
{
    add("A", "Active", "T1", 1, 5000, 2);
    add("B", "Active", "T1", 1, 4000, 3);
    add("C", "Active", "SF", 0, 0, 2);
    add("D", "Active", "SF", 0, 0, 1);
    add("E", "Active", "PO", 3, 100, 9); // furthest round the lap
    LiveSessionInfo.RunType = DisplaySessionInfo.RunType = QStringLiteral("P");
    UpdateTrackOrder(false);
    EXPECT_EQ(numbers(Scoreboards[6]), list({"E", "B", "A", "D", "C"}));
    // Outside a race the road order starts with the first car on the road.
    EXPECT_EQ(numbers(Scoreboards[8]), list({"E", "B", "A", "D", "C"}));
    EXPECT_EQ(car(4).TrackPosition, 1);
}

TEST_F(TrackOrderTest, RaceRoadOrderStartsAtTheLeaderPitLaneLast)
{
    // On the road: X (line 3), Y (line 2), L the leader (line 1), Z (line 0).
    const int32_t x = add("X", "Active", "PO", 3, 100, 2);
    const int32_t y = add("Y", "Active", "PI", 2, 100, 3);
    const int32_t l = add("L", "Active", "T1", 1, 100, 1);
    const int32_t z = add("Z", "Active", "SF", 0, 100, 4);
    add("P1", "IN PIT", "PI", 2, 0, 5);
    for (int32_t i : {x, y, z})
        car(i).CurrentLapNumber = 8, car(i).Laps = 7;
    car(l).CurrentLapNumber = 9;
    car(l).Laps = 8;
    car(z).Telemetry.TimeLineIndex = 0;
    car(l).Telemetry.TimeLineIndex = 1;
    DisplayOrder.setLength(2);
    DisplayOrder[1].CompetitorIndex = l;
    DisplayOrder[1].Laps = 8;
    UpdateTrackOrder(false);
    EXPECT_EQ(numbers(Scoreboards[8]), list({"L", "Z", "X", "Y", "P1"}));
    EXPECT_EQ(car(l).TrackPosition, 1);
    EXPECT_EQ(car(x).TrackPosition, 3);
    EXPECT_EQ(car(4).TrackPosition, 5);
    // Z follows the leader on the road a lap down; X and Y are ahead of it.
    EXPECT_EQ(car(z).LapsBLeader, 1);
    EXPECT_EQ(Scoreboards[8][1].Laps, 9);
}

TEST_F(TrackOrderTest, BeforeTheStartTheLeaderIsRankOneAndUnfilledPositionsAreEmpty)
{
    DisplaySessionInfo.TrackStatus = QStringLiteral("U");
    const int32_t a = add("A", "Active", "T1", 1, 100, 2);
    const int32_t b = add("B", "Active", "SF", 0, 100, 1);
    add("P1", "IN PIT", "PI", 2, 0, 3);
    DisplayOrder.setLength(2);
    DisplayOrder[1].CompetitorIndex = b;
    UpdateTrackOrder(false);
    EXPECT_EQ(numbers(Scoreboards[8]), list({"B", "A", "P1"}));
    EXPECT_EQ(car(a).TrackPosition, 2);

    // No car qualifies as the leader: only the pit lane is listed and the
    // rest of the road order holds no car (not car 0).
    car(b).Rank = 5;
    UpdateTrackOrder(false);
    ASSERT_EQ(Scoreboards[8].length(), 4);
    EXPECT_EQ(numbers(Scoreboards[8]), list({"P1", "-", "-"}));
    EXPECT_EQ(Scoreboards[8][2].CompetitorIndex, -1);
    EXPECT_EQ(Scoreboards[8][3].CompetitorIndex, -1);
    EXPECT_EQ(car(a).TrackPosition, 0);
}

TEST_F(TrackOrderTest, CarsWithoutACompletedLapGetTheirCurrentLap)
{
    LiveSessionInfo.StartDateTime = 46000.5;
    const int32_t a = add("A", "Active", "T1", 1);
    const int32_t b = add("B", "Active", "SF", 0);
    car(a).Telemetry.ReceivedAt = 46000.6; // after the start
    car(b).Telemetry.ReceivedAt = 46000.4;
    car(b).CurrentLapNumber = 4;
    UpdateTrackOrder(false);
    EXPECT_EQ(car(a).CurrentLapNumber, 1);
    EXPECT_EQ(car(b).CurrentLapNumber, 0);
}

TEST_F(TrackOrderTest, PitLaneByPositionOrByEntry)
{
    // Pit-in line index 2: a car past it comes before every car still before it.
    add("A", "IN PIT", "PT1", 1);     // on track by its line: not in the pit list
    const int32_t b = add("B", "IN PIT", "PI", 1);
    const int32_t c = add("C", "IN PIT", "PI", 3);
    const int32_t d = add("D", "IN PIT", "PI", 2);
    car(b).Telemetry.ReceivedAt = 2;
    UpdateTrackOrder(false);
    EXPECT_EQ(numbers(Scoreboards[7]), list({"C", "D", "B"}));

    car(b).PitEntryTime = 3.0;
    car(c).PitEntryTime = 5.0;
    car(d).PitEntryTime = 4.0;
    UpdateTrackOrder(true);
    EXPECT_EQ(numbers(Scoreboards[7]), list({"B", "D", "C"}));
}

TEST_F(TrackOrderTest, GapOnTrackTextMarksCloseCars)
{
    const int32_t a = AddCar(QStringLiteral("A"));
    TCompetitorInfo& c = car(a);
    c.Telemetry.TimeLineIndex = 0;
    DisplayPrecision = 3;
    struct Case {
        int32_t gap;
        const char* text;
    };
    for (const Case& k : {Case{80, "**0.080"}, Case{120, "+0.120"}, Case{300, "*0.300"}, Case{600, "0.600"}}) {
        c.GapOnTrack = k.gap;
        SetGapOnTrackText(c);
        EXPECT_EQ(c.GapOnTrackText, QString::fromLatin1(k.text));
    }
    c.GapOnTrack = 0;
    SetGapOnTrackText(c);
    EXPECT_EQ(c.GapOnTrackText, QStringLiteral("0.600"));
    c.Status = QStringLiteral("IN PIT");
    SetGapOnTrackText(c);
    EXPECT_EQ(c.GapOnTrackText, QString());
}

// Many cars on few lines with repeated crossing times and ranks, and once with
// a crossing time below 0: the order is the one inserting the cars one by one
// in their list order, each moving ahead while it is ahead of the car before.
TEST_F(TrackOrderTest, PlacesAreThoseOfInsertingOneByOne)
{
    for (const bool negative : {false, true}) {
        ResetWithTrack();
        DisplaySessionInfo = LiveSessionInfo;
        uint32_t seed = negative ? 7u : 3u;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return int32_t((seed >> 16) % n);
        };
        for (int32_t i = 0; i < 60; ++i) {
            const QByteArray number = QByteArray::number(i + 1);
            const int32_t crossed = next(3) == 0 ? 0 : 1000 * next(8) + (negative && i == 30 ? -3000 : 0);
            add(number.constData(), "Active", "T1", next(4), crossed, 1 + next(10));
        }
        UpdateTrackOrder(false);

        auto ahead = [this](int32_t a, int32_t b) {
            const TTelemetryData& x = car(a).Telemetry;
            const TTelemetryData& y = car(b).Telemetry;
            if (x.TrackLineIndex != y.TrackLineIndex)
                return x.TrackLineIndex > y.TrackLineIndex;
            if (x.LastCrossingTime < y.LastCrossingTime)
                return true;
            if (x.LastCrossingTime > 0 || y.LastCrossingTime > 0)
                return false;
            return car(a).Rank < car(b).Rank;
        };
        std::vector<int32_t> expected;
        for (int32_t i = 0; i < 60; ++i) {
            expected.push_back(i);
            for (size_t p = expected.size() - 1; p > 0 && ahead(expected[p], expected[p - 1]); --p)
                std::swap(expected[p], expected[p - 1]);
        }
        ASSERT_EQ(Scoreboards[6].length(), 61);
        for (int32_t p = 1; p <= 60; ++p)
            EXPECT_EQ(Scoreboards[6][p].CompetitorIndex, expected[size_t(p - 1)]) << "negative " << negative << " place " << p;
    }
}
