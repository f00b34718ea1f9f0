/*
 * These tests build car orders and check who stands where, and which ranks, gaps and leader fields
 * are written back to the cars and the session. A test appends cars to the global model, sets the
 * fields an order depends on, calls an order function and reads DisplayOrder or one of the
 * Scoreboards. Slot 0 of an order is not a place, so position p sits at index p, while cars are
 * addressed by their 0-based index. Because the model is global, the fixture resets it before and
 * after each test. Two secondary orders are also compared with a plain one-by-one insertion over
 * pseudo-random cars from fixed seeds.
 */
#include "model/Orders.h"
#include "model/SecondaryOrders.h"

#include "OrdersTestSupport.h"
#include "util/NumberText.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ordertest;

namespace {

// Starts each test without cars on the simple track, in a race in progress. Tests set the flag,
// run type and clock in DisplaySessionInfo, which is a separate copy, so changing LiveSessionInfo
// afterwards would not reach it.
struct OrdersTest : ::testing::Test {
    void SetUp() override
    {
        ResetWithTrack();
        // The expected texts, such as "1.234", are written with a point, so the separator is fixed
        // here.
        SetDecimalSeparator(QLatin1Char('.'));
        // Has to follow the reset, which fills LiveSessionInfo. A test that resets again in its
        // body repeats this copy and the session state.
        DisplaySessionInfo = LiveSessionInfo;
        DisplaySessionInfo.SessionState = QStringLiteral("In Progress");
    }
    void TearDown() override { ResetModelState(); }

    // Writes go to LiveCompetitors but are also seen through DisplayCompetitors, because AddCar
    // assigns one to the other and the two then share their elements.
    TCompetitorInfo& car(int32_t i) { return LiveCompetitors[i]; }
    // Adds a car that has completed the given laps and is on the next one, so 11 laps mean current
    // lap 12. The elapsed time is the moment of its last crossing of the control line, in ticks.
    int32_t addRaceCar(const char* number, int32_t laps, int64_t elapsed)
    {
        const int32_t i = AddCar(QString::fromLatin1(number));
        car(i).Laps = laps;
        car(i).CurrentLapNumber = laps + 1;
        car(i).ElapsedTime = elapsed;
        return i;
    }
};

} // namespace

TEST_F(OrdersTest, RaceOrderByLapsThenElapsedTimeThenIndex)
{
    addRaceCar("1", 10, 900000);
    addRaceCar("2", 10, 880000);
    addRaceCar("3", 11, 950000);
    addRaceCar("4", 10, 880000); // equal to car 2: the lower index leads
    // An elapsed time of -1 makes the car lose its place even to car 6, which has one lap fewer.
    addRaceCar("5", 3, -1);      // any car placed after it passes it
    addRaceCar("6", 2, 300000);
    BuildDisplayOrder();
    EXPECT_EQ(numbers(DisplayOrder), list({"3", "2", "4", "1", "6", "5"}));
    // In a running session the built order is also order 0, with the same storage. The grid test
    // below expects the opposite.
    EXPECT_TRUE(Scoreboards[0].sharesWith(DisplayOrder));
    // Index 2 is the car numbered "3".
    EXPECT_EQ(car(2).Rank, 1);
    EXPECT_EQ(DisplayOrder[1].Laps, 11);
    EXPECT_EQ(LiveSessionInfo.LeaderCarNumber, QStringLiteral("3"));
    EXPECT_EQ(LiveSessionInfo.LeaderLap, 12);
}

TEST_F(OrdersTest, RaceGapsAndGapTexts)
{
    addRaceCar("1", 12, 1000000); // leader
    addRaceCar("2", 12, 1001234);
    const int32_t oneDown = addRaceCar("3", 11, 990000); // has not yet completed lap 12
    // Puts the leader's previous crossing at 1000000 - 60000 = 940000, the moment it finished lap
    // 11. The car one lap down is timed against that moment: 990000 - 940000 = 50000 ticks.
    car(0).LastLapTime = 60000;
    BuildDisplayOrder();
    // In a race the leader has no gap to show but still gets a zero difference.
    EXPECT_EQ(car(0).GapText, QStringLiteral("---"));
    EXPECT_EQ(car(0).DiffText, QStringLiteral("0.000"));
    EXPECT_EQ(car(1).TimeBLeader, 1234);
    EXPECT_EQ(car(1).DiffText, QStringLiteral("1.234"));
    EXPECT_EQ(car(1).GapText, QStringLiteral("1.234"));
    // One lap down and crossed before the leader: timed at the line, not laps.
    EXPECT_EQ(car(oneDown).LapsBLeader, 0);
    EXPECT_EQ(car(oneDown).TimeBLeader, 990000 - (1000000 - 60000));
    EXPECT_EQ(car(oneDown).DiffText, QStringLiteral("50.000"));
}

// Two cases the one-lap-down rule met in a long race: a car passed within the
// lap (its gap at the last common line is negative), and a car one lap fewer
// that is still ahead of the leader on the road (laps down count 0).
TEST_F(OrdersTest, OneLapDownGapsAreNeverNegativeNorZeroLaps)
{
    // Car 2 passed car 3 within the lap and crossed the line first.
    addRaceCar("1", 12, 1000000);
    car(0).LastLapTime = 60000;
    addRaceCar("2", 12, 1010000);
    car(1).LastLapTime = 70000; // crossed the line before at 940000
    // At the last line both cars have crossed, the raw gap is 939000 - 940000 = -1000. The
    // expected gap is instead the time since car 2 last crossed: 1015000 - 1010000 = 5000 ticks.
    const int32_t passed = addRaceCar("3", 11, 939000); // crossed it at 939000, ahead then
    DisplaySessionInfo.ElapsedSeconds = 1015;           // 1 015 000 ticks now
    BuildDisplayOrder();
    EXPECT_EQ(numbers(DisplayOrder), list({"1", "2", "3"}));
    EXPECT_EQ(car(passed).TimeBPrec, 5000) << "behind by at least the time since car 2 crossed";
    EXPECT_EQ(car(passed).GapText, QStringLiteral("5.000"));

    // Car 9, one lap fewer, crossed the line 1.3 s after the leader and is
    // still in front of it on the road.
    ResetWithTrack();
    // The second reset emptied the field and the session, so the display copy has to be set up
    // again as in SetUp.
    DisplaySessionInfo = LiveSessionInfo;
    DisplaySessionInfo.SessionState = QStringLiteral("In Progress");
    const int32_t leader = addRaceCar("1", 12, 1000000);
    car(leader).LastLapTime = 96000;
    car(leader).Telemetry.TimeLineIndex = 0;
    const int32_t nearly = addRaceCar("9", 11, 1001300);
    car(nearly).Telemetry.TimeLineIndex = 1; // already past T1
    BuildDisplayOrder();
    EXPECT_EQ(car(nearly).LapsBLeader, 0);
    EXPECT_EQ(car(nearly).TimeBLeader, 1001300 - (1000000 - 96000));
    EXPECT_EQ(car(nearly).DiffText, QStringLiteral("97.300"));
    EXPECT_EQ(car(nearly).GapText, QStringLiteral("97.300"));
}

// Both cases have cars two completed laps apart, 12 against 10, and only the last line each one
// crossed differs.
TEST_F(OrdersTest, LapsDownCountsWhereTheCarIsOnTheRoad)
{
    struct Case {
        int32_t xLine, pLine;
        int32_t expected;
        const char* text;
    };
    for (const Case& k : {Case{3, 1, 1, "1L"}, Case{1, 3, 2, "2L"}}) {
        ResetWithTrack();
        DisplaySessionInfo = LiveSessionInfo;
        const int32_t p = addRaceCar("P", 12, 1000000);
        car(p).CarNumber = QStringLiteral("20"); // not a pace entry
        const int32_t x = addRaceCar("10", 10, 1100000);
        car(p).Telemetry.TimeLineIndex = k.pLine;
        car(x).Telemetry.TimeLineIndex = k.xLine;
        BuildDisplayOrder();
        EXPECT_EQ(car(x).LapsBPrec, k.expected);
        EXPECT_EQ(car(x).GapText, QString::fromLatin1(k.text));
        // With two cars the one ahead is also the leader, so the gap and the difference must read
        // the same.
        EXPECT_EQ(car(x).DiffText, QString::fromLatin1(k.text));
    }
}

// Practice ranks by best lap, and a best lap of 0 means no time and goes behind the real ones.
// Cars without a time are ordered by more laps, then by lower elapsed time.
TEST_F(OrdersTest, PracticeOrderByBestLapThenSecondBestThenLaps)
{
    DisplaySessionInfo.RunType = QStringLiteral("P");
    auto add = [this](const char* n, int64_t best, int64_t second, int32_t laps, int64_t elapsed) {
        const int32_t i = AddCar(QString::fromLatin1(n));
        car(i).BestLapTime = best;
        car(i).SecondBestLapTime = second;
        car(i).Laps = laps;
        car(i).ElapsedTime = elapsed;
    };
    add("A", 0, 0, 5, 100);
    add("B", 61000, 0, 3, 100);
    add("C", 60000, 0, 3, 100);
    add("D", 60000, 60500, 3, 100); // equal best: does not pass C, who has no second best
    add("E", 61000, 61500, 3, 100); // nor does E pass B
    add("F", 0, 0, 5, 50);
    add("G", 0, 0, 7, 900);
    AddCar(QStringLiteral("H"));
    car(7).CarNo.clear(); // no number: tail
    BuildDisplayOrder();
    // G leads the untimed cars with 7 laps. F and A both have 5, and F's elapsed time of 50 beats
    // A's 100.
    EXPECT_EQ(numbers(DisplayOrder), list({"C", "D", "B", "E", "G", "F", "A", "H"}));
    // Index 2 is C, the practice leader, whose gap is empty and not "---" as in a race.
    EXPECT_EQ(car(2).GapText, QString());
    // Index 1 is B: 61000 - 60000 = 1000 ticks behind the best lap of the leader.
    EXPECT_EQ(car(1).DiffText, QStringLiteral("1.000"));
    // Index 7 is H, the car in last place.
    EXPECT_EQ(DisplaySessionInfo.FinishAtLap, car(7).Laps);
}

TEST_F(OrdersTest, PracticeGapWithMinutesAndDecimals)
{
    DisplaySessionInfo.RunType = QStringLiteral("P");
    AddCar(QStringLiteral("1"));
    AddCar(QStringLiteral("2"));
    car(0).BestLapTime = 60000;
    car(1).BestLapTime = 61234;
    BuildDisplayOrder();
    EXPECT_EQ(car(1).GapText, QStringLiteral("1.234"));
    ShowMinutes = true;
    // The gap is 83457 ms, which is 1 minute and 23.457 seconds.
    car(1).BestLapTime = 60000 + 83457;
    BuildDisplayOrder();
    EXPECT_EQ(car(1).GapText, QStringLiteral("1:23.457"));
    ShowMinutes = false;
    // At resolution 10 a millisecond has ten ticks, so 12345 ticks are 1.2345 s and the text needs
    // a fourth decimal.
    DisplaySessionInfo.TimeResolution = 10;
    DisplaySessionInfo.NullTime = 4;
    EXPECT_EQ(FormatGapText(12345, DisplaySessionInfo), QStringLiteral("1.2345"));
    EXPECT_EQ(FormatGapText(-5, DisplaySessionInfo), QStringLiteral("-0.0005"));
}

TEST_F(OrdersTest, GridBeforeTheStartAndFirstLapKeepTheOrder)
{
    DisplaySessionInfo.TrackStatus = QStringLiteral("U");
    DisplaySessionInfo.SessionState = QStringLiteral("Waiting to Begin");
    for (const char* n : {"1", "2", "3", "4", "5"})
        addRaceCar(n, 0, 0);
    // Car 5 is left without a start position. It goes behind the cars that have one and is then
    // given the place it received, 5.
    car(0).StartPosition = 2;
    car(1).StartPosition = 1;
    car(2).StartPosition = 4;
    car(3).StartPosition = 3;
    const TArrayOfScoreboard before = Scoreboards[0];
    BuildDisplayOrder();
    EXPECT_EQ(numbers(DisplayOrder), list({"2", "1", "4", "3", "5"}));
    EXPECT_EQ(car(4).StartPosition, 5);
    EXPECT_EQ(car(4).Rank, 5);
    // The grid is only displayed: order 0 must not become the same array.
    EXPECT_FALSE(Scoreboards[0].sharesWith(DisplayOrder));

    // Green flag, leader without a completed lap: the grid stays.
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    DisplaySessionInfo.SessionState = QStringLiteral("In Progress");
    // Car 3 now has the most laps and would lead by race rules. The car in front of the grid has
    // completed none, so the grid order has to hold.
    car(2).Laps = 1;
    BuildDisplayOrder();
    EXPECT_EQ(numbers(DisplayOrder), list({"2", "1", "4", "3", "5"}));
    EXPECT_FALSE(Scoreboards[0].sharesWith(DisplayOrder));
}

TEST_F(OrdersTest, RepeatedRebuildsReuseTheirArrays)
{
    for (int i = 0; i < 60; ++i)
        addRaceCar(QByteArray::number(i + 1).constData(), 10 + i % 3, 1000000 + i * 977 % 5000);
    // Rebuilds before the measured rounds, so that arrays which can be reused already exist.
    BuildDisplayOrder();
    BuildDisplayOrder();
    BuildDisplayOrder();
    const TScoreboard* seen[3] = {nullptr, nullptr, nullptr};
    for (int round = 0; round < 6; ++round) {
        BuildDisplayOrder();
        const TScoreboard* storage = DisplayOrder.data();
        // The first three rounds only collect storage addresses. From round 3 on, each rebuild
        // must land in one of the last three arrays seen, so a fresh allocation on every rebuild
        // would fail.
        EXPECT_TRUE(storage == seen[0] || storage == seen[1] || storage == seen[2] || round < 3);
        seen[round % 3] = storage;
        // 60 cars plus the unused slot 0.
        ASSERT_EQ(DisplayOrder.length(), 61);
    }
}

// Sorting moves cars and drops the nameless one, so every index kept elsewhere in the model has to
// be translated, or set to -1 when its car is gone. The checks look up the car through the stored
// index and compare numbers, not positions.
TEST_F(OrdersTest, SortByNumberKeepsEveryStoredIndexOnItsCar)
{
    for (const char* n : {"12", "7", "T5", "07X", "9"})
        AddCar(QString::fromLatin1(n));
    car(4).LastName.clear(); // "9" has no name: removed
    // Stored indexes before the sort.
    OwnCarIndex = 0;                 // "12"
    MostImprovedCarIndex = 4;        // "9", removed
    Scoreboards[6].setLength(3);
    Scoreboards[6][1].CompetitorIndex = 2; // "T5"
    Scoreboards[6][2].CompetitorIndex = 4; // "9"
    LiveSessionInfo.NonTowLeaderIndex = 3; // "07X"
    ClassLeaders.setLength(1);
    ClassLeaders[0].LeaderIndex = 1; // "7"
    // The logs run parallel to the cars, one per index, so they have to move along with them.
    TelemetryLogs.setLength(5);
    for (int32_t i = 0; i < 5; ++i)
        TelemetryLogs[i].CarNumber = car(i).CarNumber;
    std::vector<int32_t> seenMap;
    // The listener receives a map from old index to new index, with -1 for a removed car.
    const int32_t listener = AddCompetitorIndexListener([&seenMap](const std::vector<int32_t>& m) { seenMap = m; });
    car(0).Rank = 2;
    car(1).Rank = 1;
    car(0).OverallRank = 4; // the last place of four
    car(2).OverallRank = 1;

    SortCompetitorsByNumber();
    // The callback holds a reference to the local seenMap, so it must not outlive this test.
    RemoveCompetitorIndexListener(listener);

    ASSERT_EQ(LiveCompetitors.length(), 4);
    EXPECT_EQ(car(0).CarNumber, QStringLiteral("T5"));
    EXPECT_EQ(car(1).CarNumber, QStringLiteral("7"));
    EXPECT_EQ(car(2).CarNumber, QStringLiteral("07X"));
    EXPECT_EQ(car(3).CarNumber, QStringLiteral("12"));
    EXPECT_EQ(car(OwnCarIndex).CarNumber, QStringLiteral("12"));
    EXPECT_EQ(MostImprovedCarIndex, -1);
    EXPECT_EQ(car(Scoreboards[6][1].CompetitorIndex).CarNumber, QStringLiteral("T5"));
    EXPECT_EQ(Scoreboards[6][2].CompetitorIndex, -1);
    EXPECT_EQ(car(LiveSessionInfo.NonTowLeaderIndex).CarNumber, QStringLiteral("07X"));
    EXPECT_EQ(car(ClassLeaders[0].LeaderIndex).CarNumber, QStringLiteral("7"));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(TelemetryLogs[i].CarNumber, car(i).CarNumber);
    // Read by old index: "12" went to 3, "7" stayed at 1, "T5" went to 0, "07X" went to 2 and "9"
    // was removed.
    EXPECT_EQ(seenMap, (std::vector<int32_t>{3, 1, 0, 2, -1}));
    // Orders 0 and 1 from the ranks, the last overall place included.
    EXPECT_EQ(car(Scoreboards[0][1].CompetitorIndex).CarNumber, QStringLiteral("7"));
    EXPECT_EQ(car(Scoreboards[0][2].CompetitorIndex).CarNumber, QStringLiteral("12"));
    // Four places plus slot 0. The rank of 4 equals the number of cars left, so a bound one too
    // small would lose it.
    ASSERT_EQ(Scoreboards[1].length(), 5);
    EXPECT_EQ(car(Scoreboards[1][4].CompetitorIndex).CarNumber, QStringLiteral("12"));
    EXPECT_EQ(car(Scoreboards[1][1].CompetitorIndex).CarNumber, QStringLiteral("T5"));
    // No car holds overall rank 2, so that place stays empty.
    EXPECT_EQ(Scoreboards[1][2].CompetitorIndex, -1);
}

TEST_F(OrdersTest, RemoveCompetitorShiftsLaterIndexes)
{
    for (const char* n : {"1", "2", "3"})
        AddCar(QString::fromLatin1(n));
    OwnCarIndex = 2;
    RemoveCompetitor(2); // the last: only shortens
    EXPECT_EQ(LiveCompetitors.length(), 2);
    // The own car was the one removed, so no index may remain.
    EXPECT_EQ(OwnCarIndex, -1);
    OwnCarIndex = 1;
    RemoveCompetitor(0);
    // Car 2 moved from index 1 to 0 and the stored index followed it.
    EXPECT_EQ(car(OwnCarIndex).CarNumber, QStringLiteral("2"));
    RemoveCompetitor(5); // no such car
    EXPECT_EQ(LiveCompetitors.length(), 1);
}

// Secondary orders ---------------------------------------------------------

TEST_F(OrdersTest, OverallOrder)
{
    auto add = [this](const char* n, int64_t best, int32_t laps, int64_t elapsed) {
        const int32_t i = AddCar(QString::fromLatin1(n));
        car(i).OverallBestTime = best;
        car(i).Laps = laps;
        car(i).ElapsedTime = elapsed;
    };
    add("A", 0, 9, 500);
    add("B", 70000, 1, 100);
    add("C", 0, 9, 400);
    add("D", 65000, 1, 100);
    add("E", 0, 2, -1); // no time and no elapsed time: not a candidate
    // An arbitrary mark: it must survive, since a car that is no candidate gets no rank written.
    car(4).OverallRank = 42;
    UpdateOverallOrder();
    // Timed cars come first, by best time. C and A have no time and equal laps, so the lower
    // elapsed time decides.
    EXPECT_EQ(numbers(Scoreboards[1]), list({"D", "B", "C", "A"}));
    EXPECT_EQ(car(2).OverallRank, 3);
    EXPECT_EQ(Scoreboards[1][3].Laps, 9);
    EXPECT_EQ(car(4).OverallRank, 42);
}

TEST_F(OrdersTest, NonTowOrderAndLeader)
{
    // With no cars the leader fields must still be set, to index -1 and time 0.
    UpdateNonTowOrder();
    EXPECT_EQ(DisplaySessionInfo.NonTowLeaderIndex, -1);
    EXPECT_EQ(DisplaySessionInfo.NonTowLeaderTime, 0);
    for (const char* n : {"A", "B", "C"})
        AddCar(QString::fromLatin1(n));
    car(0).NonTowTime = 9999999; // the reset value sorts after real times
    car(1).NonTowTime = 61000;
    car(2).NonTowTime = 60500;
    UpdateNonTowOrder();
    EXPECT_EQ(numbers(Scoreboards[3]), list({"C", "B", "A"}));
    EXPECT_EQ(DisplaySessionInfo.NonTowLeaderIndex, 2);
    EXPECT_EQ(DisplaySessionInfo.NonTowLeaderTime, 60500);
    EXPECT_EQ(car(0).NonTowRank, 3);
}

// An active car counts as running while its elapsed time plus twice its last lap lies beyond now.
// A gives 990000 + 124000 and is running, while C gives 700000 + 118000 = 818000 and is not.
TEST_F(OrdersTest, LastLapOrder)
{
    DisplaySessionInfo.ElapsedSeconds = 1000; // 1,000,000 ticks
    auto add = [this](const char* n, int64_t last, int64_t elapsed, int32_t rank, const char* status) {
        const int32_t i = AddCar(QString::fromLatin1(n), status);
        car(i).LastLapTime = last;
        car(i).ElapsedTime = elapsed;
        car(i).Rank = rank;
    };
    add("A", 62000, 990000, 1, "Active");
    add("B", 61000, 995000, 2, "Active");
    add("C", 59000, 700000, 4, "Active");   // last lap long ago: placed by rank
    // Its rank of 3 is better than C's 4, yet it stays behind C because a last lap this large
    // never moves its car up.
    add("D", int64_t(1) << 30, 0, 3, "Active"); // no real last lap: stays
    add("E", 60000, 999000, 5, "In Pit");
    UpdateLLROrder();
    EXPECT_EQ(numbers(Scoreboards[5]), list({"B", "A", "C", "D", "E"}));
    EXPECT_EQ(car(1).LastLapRank, 1);
    EXPECT_EQ(car(4).LastLapRank, 5);
}

// The rule read straight off the cars at every comparison, as the order was
// built before the cars' values were taken once per rebuild.
std::vector<int32_t> LastLapOrderByDirectRule(double now)
{
    // Places start at 1 as in a scoreboard, with -1 filling slot 0. Each car is added at the end
    // and moves up while the rule lets it pass the car directly ahead.
    const ArrayOfCompetitors& comps = DisplayCompetitors;
    auto active = [](const TCompetitorInfo& c) { return c.Status == QLatin1StringView("Active"); };
    auto running = [&](const TCompetitorInfo& c) {
        return active(c) && double(c.ElapsedTime) + 2.0 * double(c.LastLapTime) > now;
    };
    std::vector<int32_t> o{-1};
    for (int32_t i = 0; i < comps.length(); ++i) {
        if (comps[i].CarNo.isEmpty())
            continue;
        o.push_back(i);
        size_t p = o.size() - 1;
        while (p > 1) {
            const TCompetitorInfo& a = comps[o[p]];
            const TCompetitorInfo& b = comps[o[p - 1]];
            // This car keeps its place, but the loop goes on one place higher, so the car ahead of
            // it is tried against the next one up.
            if (a.LastLapTime >= (int64_t(1) << 30)) {
                --p;
                continue;
            }
            // A running car passes one that has no last lap, is not active, has gone too long
            // without a lap, or was slower.
            bool moves = false;
            if (a.LastLapTime > 0 && running(a))
                moves = b.LastLapTime == 0 || !active(b)
                    || double(b.ElapsedTime) + 2.0 * double(b.LastLapTime) < now
                    || a.LastLapTime < b.LastLapTime;
            if (!moves) {
                // Only a car that is inactive or overdue falls through to the rank comparison. A
                // sum of exactly now is neither running nor overdue, so such a car stops here.
                if (active(a) && !(double(a.ElapsedTime) + 2.0 * double(a.LastLapTime) < now))
                    break;
                moves = a.Rank < b.Rank;
            }
            if (!moves)
                break;
            std::swap(o[p], o[p - 1]);
            --p;
        }
    }
    return o;
}

// Fields drawn from small sets so that ties, the "twice the last lap" edge
// (exactly now), missing and unreal last laps, other statuses and cars without
// a number all occur.
TEST_F(OrdersTest, LastLapOrderEqualsTheRuleReadAtEveryComparison)
{
    DisplaySessionInfo.ElapsedSeconds = 1000; // 1,000,000 ticks
    const double now = 1000000.0;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing round can be repeated. The
    // low bits of such a generator have short periods and are shifted out.
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    const int64_t lastLaps[] = {0, 50000, 60000, 61000, int64_t(1) << 30, -5};
    const int64_t elapsed[] = {880000, 900000, 940000, 999000, 0, -1};
    // The status comparison is case-sensitive, so "ACTIVE" counts as not active.
    const char* statuses[] = {"Active", "In Pit", "Active", "", "ACTIVE"};
    for (int round = 0; round < 200; ++round) {
        ResetWithTrack();
        // Set again after each reset, since the rule above is evaluated with now at 1,000,000
        // ticks.
        DisplaySessionInfo.ElapsedSeconds = 1000;
        const int cars = 1 + int(next(14));
        for (int i = 0; i < cars; ++i) {
            const int32_t k = AddCar(QString::number(i), statuses[next(5)]);
            TCompetitorInfo& c = car(k);
            c.LastLapTime = lastLaps[next(6)];
            c.ElapsedTime = elapsed[next(6)];
            if (c.LastLapTime == 60000 && next(2) == 0)
                c.ElapsedTime = 880000; // 880000 + 2 * 60000 is exactly now
            c.Rank = int32_t(next(5));
            if (next(10) == 0)
                c.CarNo.clear();
        }
        const std::vector<int32_t> expected = LastLapOrderByDirectRule(now);
        UpdateLLROrder();
        std::vector<int32_t> got;
        for (const TScoreboard& e : Scoreboards[5])
            got.push_back(e.CompetitorIndex);
        // Slot 0 is not a place, so its content is made equal to the filler of the expected list.
        got[0] = -1;
        ASSERT_EQ(got, expected) << "round " << round;
        for (size_t p = 1; p < got.size(); ++p)
            EXPECT_EQ(car(got[p]).LastLapRank, int32_t(p));
    }
}

TEST_F(OrdersTest, ProjectedOrder)
{
    auto add = [this](const char* n, int32_t lap, int32_t line, int64_t crossed) {
        const int32_t i = AddCar(QString::fromLatin1(n));
        car(i).CurrentLapNumber = lap;
        car(i).Telemetry.TimeLineIndex = line;
        car(i).LineCrossingTime = crossed;
        // A mark that shows whether the update wrote a position at all.
        car(i).ProjectedPosition = 99;
    };
    add("A", 5, 1, 100);
    add("B", 5, 3, 200);
    add("C", 6, 0, 300);
    add("E", 5, 3, 150);
    add("D", 5, -1, 50); // no line: behind the cars of its lap
    DisplaySessionInfo.TrackStatus = QStringLiteral("U");
    UpdateProjectedOrder();
    // Under flag "U" the update must leave the positions alone.
    EXPECT_EQ(car(0).ProjectedPosition, 99);
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    UpdateProjectedOrder();
    EXPECT_EQ(numbers(Scoreboards[4]), list({"C", "E", "B", "A", "D"}));
    EXPECT_EQ(car(3).ProjectedPosition, 2);
    EXPECT_EQ(car(4).ProjectedLapPosition, 5);
}

// Many cars with repeated laps, lines and times, in a race and in practice,
// with and without a car outside the strict rules (no line index, a projected
// time below 0): the places are those of inserting the cars one by one.
TEST_F(OrdersTest, ProjectedPlacesAreThoseOfInsertingOneByOne)
{
    for (const char* runType : {"R", "P"}) {
        // With odd set, one car has no line and one has a negative projected time. Such a car can
        // be neither ahead of nor behind another, so the comparison is no consistent sort order
        // and the result depends on the order of insertion.
        for (const bool odd : {false, true}) {
            ResetWithTrack();
            DisplaySessionInfo = LiveSessionInfo;
            DisplaySessionInfo.RunType = QString::fromLatin1(runType);
            DisplaySessionInfo.TrackStatus = QStringLiteral("G");
            const bool race = DisplaySessionInfo.RunType == QLatin1String("R");
            uint32_t seed = odd ? 11u : 5u;
            auto next = [&seed](uint32_t n) {
                seed = seed * 1103515245u + 12345u;
                return int32_t((seed >> 16) % n);
            };
            for (int32_t i = 0; i < 50; ++i) {
                const int32_t c = AddCar(QString::number(i + 1));
                // Only three laps, four lines and five times for 50 cars, so that ties reach the
                // last comparisons. Cars that tie completely keep their index order.
                car(c).CurrentLapNumber = 3 + next(3);
                car(c).Telemetry.TimeLineIndex = odd && i == 20 ? -1 : next(4);
                car(c).LineCrossingTime = 100 * next(5);
                car(c).LastCrossingTime = 100 * next(5);
                car(c).ProjectedBestTime = odd && i == 25 ? -7 : next(3) == 0 ? 0 : 1000 * next(6);
            }
            UpdateProjectedOrder();

            auto ahead = [&](const TCompetitorInfo& a, const TCompetitorInfo& b) {
                // In practice a positive time beats 0, which stands for no time, but does not beat
                // a negative one. The car at -7 therefore blocks those added after it.
                if (!race)
                    return a.ProjectedBestTime > 0
                        && (b.ProjectedBestTime == 0 || a.ProjectedBestTime < b.ProjectedBestTime);
                if (a.CurrentLapNumber != b.CurrentLapNumber)
                    return a.CurrentLapNumber > b.CurrentLapNumber;
                if (a.Telemetry.TimeLineIndex <= -1 || b.Telemetry.TimeLineIndex <= -1)
                    return false;
                if (a.Telemetry.TimeLineIndex != b.Telemetry.TimeLineIndex)
                    return a.Telemetry.TimeLineIndex > b.Telemetry.TimeLineIndex;
                if (a.LineCrossingTime != b.LineCrossingTime)
                    return a.LineCrossingTime < b.LineCrossingTime;
                return a.LastCrossingTime < b.LastCrossingTime;
            };
            std::vector<int32_t> expected;
            for (int32_t i = 0; i < 50; ++i) {
                expected.push_back(i);
                // Compares only with the car directly ahead and stops at the first one it cannot
                // pass, even if it would beat a car further up.
                for (size_t p = expected.size() - 1; p > 0 && ahead(car(expected[p]), car(expected[p - 1])); --p)
                    std::swap(expected[p], expected[p - 1]);
            }
            // The expected list has no slot 0, so place p is compared with element p - 1.
            ASSERT_EQ(Scoreboards[4].length(), 51);
            for (int32_t p = 1; p <= 50; ++p)
                EXPECT_EQ(Scoreboards[4][p].CompetitorIndex, expected[size_t(p - 1)])
                    << runType << " odd " << odd << " place " << p;
        }
    }
}

// The gain is the start position minus the rank, and equal gains go to the better rank. The result
// is a car index, or -1 when there are no cars.
TEST_F(OrdersTest, MostImprovedCar)
{
    EXPECT_EQ(FindMostImprovedCar(), -1);
    auto add = [this](const char* n, int64_t start, int32_t rank) {
        const int32_t i = AddCar(QString::fromLatin1(n));
        car(i).StartPosition = start;
        car(i).Rank = rank;
    };
    add("A", 10, 5); // gains 5
    add("B", 3, 1);  // gains 2
    add("C", 0, 7);  // gains -7
    EXPECT_EQ(FindMostImprovedCar(), 0);
    add("D", 9, 4); // also gains 5, better rank
    EXPECT_EQ(FindMostImprovedCar(), 3);
}
