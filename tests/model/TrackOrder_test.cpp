/*
 * Checks the rebuild of three scoreboards from the car records: 6 holds the cars on the track, 7
 * those in the pit lane, and 8 the road order made from both. Places count from 1, with slot 0 as
 * a placeholder, so each board is one longer than its number of cars. The rebuild also writes
 * track positions and lap numbers back into the cars. Small fields with known results come first;
 * a last test then compares the rebuild with a plain reference version over long random runs. The
 * text of the gap on the track is tested here too.
 */
#include "model/TrackOrder.h"

#include "OrdersTestSupport.h"
#include "util/NumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

using namespace ordertest;

namespace {

struct TrackOrderTest : ::testing::Test {
    // The separator is fixed because the expected gap texts contain a point. The rebuild takes the
    // run type and track status from DisplaySessionInfo, so that has to match the live session
    // prepared by ResetWithTrack.
    void SetUp() override
    {
        ResetWithTrack();
        SetDecimalSeparator(QLatin1Char('.'));
        DisplaySessionInfo = LiveSessionInfo;
    }
    void TearDown() override { ResetModelState(); }

    TCompetitorInfo& car(int32_t i) { return LiveCompetitors[i]; }
    // Adds a car and returns its index. trackLine is the index of the last track line passed, so a
    // higher value is further round the lap. A crossing time of 0 means that none is known, and
    // the rank then decides between cars on the same line.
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
    // A, B, C, D and H are on the track, plus the placeholder in slot 0.
    EXPECT_EQ(Scoreboards[6].length(), 6);
    EXPECT_EQ(numbers(Scoreboards[7]), list({"G"}));
    // E, off the track at the pit control line, is on neither list, and so is the car numbered
    // PPS; both keep position 0.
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

// By line the track order is X, Y, L, Z. In a race the road order begins at the leader, goes on
// with the cars behind it, then takes those that were listed before it, and ends with the pit
// lane: L, Z, X, Y, P1.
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
    // The leader is found by lap number only if DisplayOrder has a first place with at least one
    // lap; otherwise rank 1 would decide.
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
    // The road order shows the lap a car is on, 9 for L, and not the 8 laps it has completed.
    EXPECT_EQ(Scoreboards[8][1].Laps, 9);
}

// With track status "U" the leader is the car of rank 1, here B, although A is further round the
// lap. A then follows as position 2.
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
    // Two cars on the track, one in the pit lane and slot 0 make 4, even though only P1 is filled
    // in.
    ASSERT_EQ(Scoreboards[8].length(), 4);
    EXPECT_EQ(numbers(Scoreboards[8]), list({"P1", "-", "-"}));
    EXPECT_EQ(Scoreboards[8][2].CompetitorIndex, -1);
    EXPECT_EQ(Scoreboards[8][3].CompetitorIndex, -1);
    EXPECT_EQ(car(a).TrackPosition, 0);
}

// With no lap completed, the current lap depends on whether the car has been heard from since the
// start. A at 46000.6 is past 46000.5 and gets lap 1; B at 46000.4 gets 0, and the 4 set by hand
// is overwritten.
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
    // Without entry order the line index decides: C at 3 and D at 2 have reached the pit-in line,
    // the further one first, and B at 1 follows.
    UpdateTrackOrder(false);
    EXPECT_EQ(numbers(Scoreboards[7]), list({"C", "D", "B"}));

    car(b).PitEntryTime = 3.0;
    car(c).PitEntryTime = 5.0;
    car(d).PitEntryTime = 4.0;
    // With entry order the earliest entry comes first, whatever the line: B at 3, D at 4, C at 5.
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
    // Small gaps get a mark in front of the seconds: two stars at 80, a plus at 120, one star at
    // 300 and nothing at 600.
    for (const Case& k : {Case{80, "**0.080"}, Case{120, "+0.120"}, Case{300, "*0.300"}, Case{600, "0.600"}}) {
        c.GapOnTrack = k.gap;
        SetGapOnTrackText(c);
        EXPECT_EQ(c.GapOnTrackText, QString::fromLatin1(k.text));
    }
    // A gap of 0 leaves the former text standing, but a car with the status IN PIT has its text
    // cleared.
    c.GapOnTrack = 0;
    SetGapOnTrackText(c);
    EXPECT_EQ(c.GapOnTrackText, QStringLiteral("0.600"));
    c.Status = QStringLiteral("IN PIT");
    SetGapOnTrackText(c);
    EXPECT_EQ(c.GapOnTrackText, QString());
}

// The text is written into the car's own block: a copy taken before (a
// record copy, the reference car's) keeps the old text, longer and shorter
// texts follow one another, and a literal text is never written through.
TEST_F(TrackOrderTest, GapOnTrackTextLeavesEarlierCopiesAlone)
{
    TCompetitorInfo& c = car(AddCar(QStringLiteral("A")));
    c.Telemetry.TimeLineIndex = 0;
    DisplayPrecision = 3;
    c.GapOnTrackText = QStringLiteral("literal");
    // The lengths go up and down, from 5 to 11 characters, so a reused block has to grow and
    // shrink. 65432 is 1 minute and 5.432 s; 3723456 is 1 hour, 2 minutes and 3.456 s.
    const int32_t gaps[] = {80, 65432, 600, 120, 3723456, 300};
    const char* texts[] = {"**0.080", "1:05.432", "0.600", "+0.120", "1:02:03.456", "*0.300"};
    for (int k = 0; k < 6; ++k) {
        const QString before = c.GapOnTrackText;
        // Built from the characters, so it shares nothing with the car's text. The plain copy
        // above does share its block, and a write into that block would show up as a difference
        // between the two.
        const QString expectedBefore(before.constData(), before.size());
        c.GapOnTrack = gaps[k];
        SetGapOnTrackText(c);
        EXPECT_EQ(c.GapOnTrackText, QString::fromLatin1(texts[k])) << k;
        EXPECT_EQ(before, expectedBefore) << k;
    }
}

// Many cars on few lines with repeated crossing times and ranks, and once with
// a crossing time below 0: the order is the one inserting the cars one by one
// in their list order, each moving ahead while it is ahead of the car before.
TEST_F(TrackOrderTest, PlacesAreThoseOfInsertingOneByOne)
{
    for (const bool negative : {false, true}) {
        ResetWithTrack();
        DisplaySessionInfo = LiveSessionInfo;
        // Fixed seeds give the same field each time, so a failure can be repeated. The unsigned
        // arithmetic wraps by definition, and the upper bits are used because the low bits of such
        // a generator repeat quickly.
        uint32_t seed = negative ? 7u : 3u;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return int32_t((seed >> 16) % n);
        };
        for (int32_t i = 0; i < 60; ++i) {
            const QByteArray number = QByteArray::number(i + 1);
            // About a third of the cars have no crossing time and the others share eight values,
            // so ties are frequent. In the second round car 30 can fall below 0.
            const int32_t crossed = next(3) == 0 ? 0 : 1000 * next(8) + (negative && i == 30 ? -3000 : 0);
            add(number.constData(), "Active", "T1", next(4), crossed, 1 + next(10));
        }
        UpdateTrackOrder(false);

        // This is not a consistent sort order once a time is below 0. A car at -3000 with rank 5
        // is ahead of one at 0 with rank 2 by time, and the second is ahead of the first by rank.
        // The result then depends on the order of insertion, so std::sort cannot give the expected
        // list.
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
            // The new car moves up past one neighbour at a time and stops at the first it is not
            // ahead of, even if it would be ahead of a car further up.
            for (size_t p = expected.size() - 1; p > 0 && ahead(expected[p], expected[p - 1]); --p)
                std::swap(expected[p], expected[p - 1]);
        }
        ASSERT_EQ(Scoreboards[6].length(), 61);
        for (int32_t p = 1; p <= 60; ++p)
            EXPECT_EQ(Scoreboards[6][p].CompetitorIndex, expected[size_t(p - 1)]) << "negative " << negative << " place " << p;
    }
}

namespace {

// The orders rebuilt from scratch, step by step as first written: every car
// classified and inserted one by one into the track and pit-lane lists, and
// the road order made from them. The rebuild under test carries its track
// order and the reading of each car's status from one call to the next; it
// must give what this gives.
namespace reference {

// Letter case is ignored here, while "Active" is compared exactly in onTrack.
bool isInPit(const QString& status)
{
    return status.compare(QLatin1StringView("IN PIT"), Qt::CaseInsensitive) == 0;
}

// Active cars count as on the track whatever their line. A car in the pit counts only at the blend
// line or at a line beginning with PT or PSS. With another status it needs a last line that does
// not begin with P and is not SFP, so T1 counts and PI does not.
bool onTrack(const TCompetitorInfo& c)
{
    if (c.Status == QLatin1StringView("Active"))
        return true;
    const QString& line = c.Telemetry.LastLine;
    if (isInPit(c.Status)) {
        // The check for an empty line keeps a car without a last line from matching an empty
        // BlendLine.
        if (!line.isEmpty() && line == BlendLine)
            return true;
        return line.startsWith(QLatin1StringView("PT")) || line.startsWith(QLatin1StringView("PSS"));
    }
    return !line.isEmpty() && !line.startsWith(QLatin1Char('P')) && line != QLatin1StringView("SFP");
}

// The rank is reached only if neither car has a crossing time above 0 and the first car's time is
// not the smaller. Equal positive times therefore count as not ahead, and the car inserted earlier
// keeps its place.
bool trackAhead(const TCompetitorInfo& a, const TCompetitorInfo& b)
{
    if (a.Telemetry.TrackLineIndex != b.Telemetry.TrackLineIndex)
        return a.Telemetry.TrackLineIndex > b.Telemetry.TrackLineIndex;
    if (a.Telemetry.LastCrossingTime < b.Telemetry.LastCrossingTime)
        return true;
    if (a.Telemetry.LastCrossingTime > 0 || b.Telemetry.LastCrossingTime > 0)
        return false;
    return a.Rank < b.Rank;
}

// Being at the pit-in line counts as past it. Among cars at the same line, the one heard from
// earlier goes first.
bool pitAhead(const TCompetitorInfo& a, const TCompetitorInfo& b)
{
    const bool aPast = a.Telemetry.TrackLineIndex >= PitInLineIndex;
    const bool bPast = b.Telemetry.TrackLineIndex >= PitInLineIndex;
    if (aPast != bPast)
        return aPast;
    if (a.Telemetry.TrackLineIndex != b.Telemetry.TrackLineIndex)
        return a.Telemetry.TrackLineIndex > b.Telemetry.TrackLineIndex;
    return b.Telemetry.ReceivedAt > a.Telemetry.ReceivedAt;
}

// Tries PitEntryTime first, if both cars have one. If that does not put a ahead, the entry time of
// the last section is still tried, where a car with a time goes before one without.
bool pitEntrySwaps(const TCompetitorInfo& a, const TCompetitorInfo& b)
{
    if (a.PitEntryTime > 0 && b.PitEntryTime > 0 && a.PitEntryTime < b.PitEntryTime)
        return true;
    const double aEntry = a.SectionTimes.isEmpty() ? 0 : a.SectionTimes.last().EntryTime;
    const double bEntry = b.SectionTimes.isEmpty() ? 0 : b.SectionTimes.last().EntryTime;
    if (aEntry > 0)
        return b.SectionTimes.isEmpty() || bEntry == 0 || aEntry < bEntry;
    return false;
}

// Puts a car on the next free place and gives it that number as its track position. The count
// starts at 0, so the first car lands in slot 1; when the board is full the call does nothing.
void appendRoad(int32_t& filled, int32_t index)
{
    TArrayOfScoreboard& road = Scoreboards[8];
    if (filled + 1 >= road.length())
        return;
    ++filled;
    road[filled].CompetitorIndex = index;
    road[filled].Laps = LiveCompetitors[index].CurrentLapNumber;
    LiveCompetitors[index].TrackPosition = filled;
}

// Works in two passes: the first sorts the cars into the track and pit lists, the second builds
// the road order from them. Cars are read through DisplayCompetitors, but appendRoad writes to
// LiveCompetitors, so both must share one storage. With no cars it returns at once and the boards
// stay as they were.
void UpdateTrackOrder(bool pitEntryOrder)
{
    ArrayOfCompetitors& c = DisplayCompetitors;
    const int32_t n = c.length();
    if (n == 0)
        return;
    TArrayOfScoreboard& track = Scoreboards[6];
    TArrayOfScoreboard& pit = Scoreboards[7];
    TArrayOfScoreboard& road = Scoreboards[8];
    // Room for every car on either list, plus slot 0; both lists are cut to their real length
    // after the pass.
    track.setLength(n + 1);
    pit.setLength(n + 1);
    track[0].CompetitorIndex = -1;
    pit[0].CompetitorIndex = -1;
    int32_t onTrackCount = 0;
    int32_t inPitCount = 0;
    int32_t highestLap = 0;
    for (int32_t i = 0; i < n; ++i) {
        c[i].TrackPosition = 0;
        if (c[i].CarNo.isEmpty())
            continue;
        if (onTrack(c[i])) {
            // Taken before the second pass rewrites the lap number of cars without a completed
            // lap. If the highest number belonged to such a car, no car may reach it later and the
            // race has no leader.
            highestLap = std::max(highestLap, c[i].CurrentLapNumber);
            int32_t p = ++onTrackCount;
            track[p].CompetitorIndex = i;
            for (; p > 1 && trackAhead(c[track[p].CompetitorIndex], c[track[p - 1].CompetitorIndex]); --p)
                std::swap(track[p], track[p - 1]);
        } else if (c[i].CarNumber != QLatin1StringView("PPS") && isInPit(c[i].Status)) {
            int32_t p = ++inPitCount;
            pit[p].CompetitorIndex = i;
            if (pitEntryOrder) {
                // Unlike the other two insertions, this loop does not stop at a pair that stays in
                // order. It goes on to place 1 and can still swap cars further up the list.
                for (; p > 1; --p) {
                    if (pitEntrySwaps(c[pit[p].CompetitorIndex], c[pit[p - 1].CompetitorIndex]))
                        std::swap(pit[p], pit[p - 1]);
                }
            } else {
                for (; p > 1 && pitAhead(c[pit[p].CompetitorIndex], c[pit[p - 1].CompetitorIndex]); --p)
                    std::swap(pit[p], pit[p - 1]);
            }
        }
    }
    track.setLength(onTrackCount + 1);
    pit.setLength(inPitCount + 1);
    road.setLength(onTrackCount + inPitCount + 1);
    // Every place is cleared because some may stay unfilled; -1 marks them as empty, where 0 would
    // mean the first car.
    for (TScoreboard& entry : road)
        entry = TScoreboard {-1, 0};

    const TSessionInfo& d = DisplaySessionInfo;
    const bool raceWithOrder = d.RunType == QLatin1StringView("R") && DisplayOrder.length() >= 2;
    // Before the start, or while first place has no completed lap, lap numbers cannot tell the
    // leader, so rank 1 does.
    const bool byRank = raceWithOrder && (d.TrackStatus == QLatin1StringView("U") || DisplayOrder[1].Laps < 1);
    int32_t filled = 0;
    int32_t leaderAt = 0;
    for (int32_t q = 1; q <= onTrackCount; ++q) {
        const int32_t index = track[q].CompetitorIndex;
        TCompetitorInfo& car = c[index];
        if (car.Laps < 1) {
            const bool started = car.ElapsedTime > 0
                || (LiveSessionInfo.StartDateTime > 0 && car.Telemetry.ReceivedAt > LiveSessionInfo.StartDateTime);
            car.CurrentLapNumber = started ? 1 : 0;
        }
        track[q].Laps = car.CurrentLapNumber;
        // In a race, cars are passed over until the leader turns up; those after it are appended
        // in this same pass. Without a leader leaderAt stays 0, so no car on the track gets a
        // place.
        if (raceWithOrder && leaderAt == 0) {
            if (byRank ? car.Rank == 1 : car.CurrentLapNumber >= highestLap) {
                appendRoad(filled, index);
                leaderAt = q;
            }
            continue;
        }
        appendRoad(filled, index);
        const TCompetitorInfo& first = c[road[1].CompetitorIndex];
        const bool behindOnRoad = car.Telemetry.TimeLineIndex < first.Telemetry.TimeLineIndex
            || (car.Telemetry.TimeLineIndex == first.Telemetry.TimeLineIndex
                && first.LineCrossingTime < car.LineCrossingTime);
        // LapsBLeader is written only for a car that has fewer laps and is also behind the first
        // car on the road. In other cases it keeps its former value, which the tested rebuild must
        // do as well.
        if (car.Laps < first.Laps && behindOnRoad)
            car.LapsBLeader = std::max(first.Laps - car.Laps, 0);
    }
    // The cars passed over before the leader are next on the road once the lap closes, so they
    // follow here in track order.
    for (int32_t q = 1; q < leaderAt; ++q)
        appendRoad(filled, track[q].CompetitorIndex);
    for (int32_t q = 1; q <= inPitCount; ++q) {
        pit[q].Laps = c[pit[q].CompetitorIndex].CurrentLapNumber;
        appendRoad(filled, pit[q].CompetitorIndex);
    }
    // Copied last, so that OwnCar has the final position and lap numbers. The range check matters
    // when the field has shrunk below the index.
    if (OwnCarIndex >= 0 && OwnCarIndex < n)
        OwnCar = c[OwnCarIndex];
}

} // namespace reference

// Everything a rebuild writes.
struct Outcome {
    std::vector<std::pair<int32_t, int32_t>> boards[3];
    std::vector<std::array<int32_t, 3>> cars; // TrackPosition, CurrentLapNumber, LapsBLeader
    int32_t ownPosition = -1;

    // Copies plain values out of the globals, so the snapshot still holds after the state is put
    // back and rebuilt again.
    static Outcome take()
    {
        Outcome o;
        for (int b = 0; b < 3; ++b) {
            for (const TScoreboard& e : Scoreboards[6 + b])
                o.boards[b].emplace_back(e.CompetitorIndex, e.Laps);
        }
        for (const TCompetitorInfo& c : LiveCompetitors)
            o.cars.push_back({c.TrackPosition, c.CurrentLapNumber, c.LapsBLeader});
        o.ownPosition = OwnCar.TrackPosition;
        return o;
    }
    bool operator==(const Outcome&) const = default;
};

} // namespace

// Random runs of crossings and other changes (cars entering, leaving the road
// and the pit lane, status texts rewritten in place or replaced, ranks, laps,
// crossing times at 0 and below 0, the race settings): after each change the
// rebuild writes exactly what the full rebuild from scratch writes.
TEST_F(TrackOrderTest, CarriedOrderMatchesTheFullRebuildOverRandomChanges)
{
    // The seed is fixed, so the run and step printed on a failure lead back to the same state.
    uint32_t seed = 12345u;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return int32_t((seed >> 8) % n);
    };
    const char* statuses[] = {"Active", "IN PIT", "In Pit", "in pit", "Off-Track", "", "Active"};
    const char* lines[] = {"SF", "T1", "PI", "PO", "SFP", "PT2", "PSS1", ""};
    // A rebuild that remembers how it read a status must notice each kind of change: a new text of
    // equal content, characters altered in the same text, and a text shared with another car.
    auto randomStatus = [&](TCompetitorInfo& car) {
        switch (next(4)) {
        case 0: // a new text that reads the same
            car.Status = QString::fromLatin1(statuses[next(7)]);
            break;
        case 1: // the text changed in place
            if (!car.Status.isEmpty()) {
                // Turns "Active" into "Ictive" or "IN PIT" into "AN PIT". The length stays the
                // same, so comparing sizes would miss the change. An empty text has no character
                // to alter and falls through to the next case.
                car.Status[0] = car.Status[0] == QLatin1Char('A') ? QLatin1Char('I') : QLatin1Char('A');
                break;
            }
            [[fallthrough]];
        case 2:
            car.Status = next(2) ? QStringLiteral("Active") : QStringLiteral("IN PIT");
            break;
        default: // a text shared with another car
            car.Status = LiveCompetitors[next(uint32_t(LiveCompetitors.length()))].Status;
        }
    };

    int32_t clock = 1000;
    for (int32_t run = 0; run < 3; ++run) {
        ResetWithTrack();
        DisplaySessionInfo = LiveSessionInfo;
        // Only the second run has a start time. The reception times drawn below are 46000, 46001
        // or 46002, so they fall on both sides of 46000.5.
        LiveSessionInfo.StartDateTime = run == 1 ? 46000.5 : 0;
        DisplayOrder.setLength(2);
        // The three runs start with 12, 32 and 52 cars.
        for (int32_t i = 0; i < 12 + 20 * run; ++i) {
            const QByteArray number = QByteArray::number(i + 1);
            add(number.constData(), "Active", lines[next(4)], next(4), next(3) ? clock + next(5000) : 0, 1 + i);
            car(i).CurrentLapNumber = next(3);
            car(i).Laps = std::max(0, car(i).CurrentLapNumber - 1);
        }
        for (int32_t step = 0; step < 800; ++step) {
            // Mostly one change between rebuilds, at times a few.
            const int32_t changes = next(4) == 0 ? 1 + next(5) : 1;
            for (int32_t change = 0; change < changes; ++change) {
                const int32_t n = LiveCompetitors.length();
                TCompetitorInfo& c = car(next(uint32_t(n)));
                const int32_t what = next(22);
                // Just over half of the changes are crossings. The line index goes 0, 1, 2, 3 and
                // back to 0, and the return to 0 completes a lap.
                if (what < 12) { // a crossing: the next line, or the line after the last
                    c.Telemetry.TrackLineIndex = (c.Telemetry.TrackLineIndex + 1) % 4;
                    c.Telemetry.TimeLineIndex = c.Telemetry.TrackLineIndex;
                    c.Telemetry.LastLine = QString::fromLatin1(lines[c.Telemetry.TrackLineIndex]);
                    clock += 1 + next(300);
                    // Most times are the clock or 200 before it, so a later crossing can carry an
                    // earlier time. Now and then the time is 0 or below, where the order falls
                    // back on rank.
                    c.Telemetry.LastCrossingTime = next(50) == 0 ? -next(3000) : (next(40) == 0 ? 0 : clock - next(2) * 200);
                    c.LineCrossingTime = c.Telemetry.LastCrossingTime;
                    if (c.Telemetry.TrackLineIndex == 0) {
                        ++c.Laps;
                        ++c.CurrentLapNumber;
                        c.ElapsedTime = clock;
                    }
                } else if (what < 15) {
                    randomStatus(c);
                } else if (what == 15) {
                    c.Telemetry.LastLine = QString::fromLatin1(lines[next(8)]);
                    c.Telemetry.ReceivedAt = 46000.0 + next(3);
                    c.PitEntryTime = next(3);
                    // Fields the rebuild writes, written elsewhere in between.
                    c.TrackPosition = next(40);
                    c.LapsBLeader = next(4);
                } else if (what == 16) {
                    std::swap(c.Rank, car(next(uint32_t(n))).Rank);
                } else if (what == 17) {
                    // An empty CarNo takes the car off all the lists until a later change restores
                    // it.
                    c.CarNo = next(4) == 0 ? QString() : c.CarNumber;
                    c.Laps = next(2) ? 0 : c.Laps;
                } else if (what == 18 && n < 70) {
                    const QByteArray number = next(5) == 0 ? QByteArray("PPS") : QByteArray::number(n + 1);
                    add(number.constData(), statuses[next(7)], lines[next(8)], next(4), clock, n + 1);
                } else if (what == 20 && n > 8) { // the last car taken off the field
                    LiveCompetitors.setLength(n - 1);
                    // Assigned again so that both lists name the same storage after the change of
                    // length.
                    DisplayCompetitors = LiveCompetitors;
                } else if (what == 21) { // two records trade places, as a re-sort of the field does
                    // An order carried over by index now points at the wrong records, which the
                    // rebuild has to detect.
                    std::swap(c, car(next(uint32_t(n))));
                } else {
                    DisplaySessionInfo.RunType = next(4) ? QStringLiteral("R") : QStringLiteral("P");
                    DisplaySessionInfo.TrackStatus = next(3) ? QStringLiteral("G") : QStringLiteral("U");
                    DisplayOrder[1].Laps = next(3);
                    OwnCarIndex = next(4) == 0 ? -1 : next(uint32_t(n));
                    BlendLine = next(2) ? QStringLiteral("PO") : QStringLiteral("PSS1");
                }
            }
            const bool pitEntryOrder = next(5) == 0;

            // Real copies are needed, since the reference run writes into the live lists and a
            // plain assignment would share their storage.
            const ArrayOfCompetitors before = LiveCompetitors.copy();
            TArrayOfScoreboard boards[3];
            for (int b = 0; b < 3; ++b)
                boards[b] = Scoreboards[6 + b].copy();
            // Cleared before each of the two rebuilds, so that a position left from earlier cannot
            // pass for a result when no own car is set.
            OwnCar = TCompetitorInfo {};
            reference::UpdateTrackOrder(pitEntryOrder);
            const Outcome expected = Outcome::take();
            // Restored element by element and not by assigning the list, which keeps the storage
            // shared with DisplayCompetitors. The tested rebuild then finds the cars just as the
            // random changes left them.
            for (int32_t i = 0; i < before.length(); ++i)
                LiveCompetitors[i] = before[i];
            // The boards go back to what the tested rebuild wrote last time, length included, so
            // that it cannot profit from the reference result.
            for (int b = 0; b < 3; ++b) {
                Scoreboards[6 + b].setLength(boards[b].length());
                for (int32_t p = 0; p < boards[b].length(); ++p)
                    Scoreboards[6 + b][p] = boards[b][p];
            }
            OwnCar = TCompetitorInfo {};
            UpdateTrackOrder(pitEntryOrder);
            // Stops at the first difference, because each further step would build on a state that
            // is already wrong.
            ASSERT_TRUE(Outcome::take() == expected) << "run " << run << " step " << step;
        }
    }
}
