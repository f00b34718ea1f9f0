/*
 * Checks the delta laps, which hold one lap minus a reference lap section by section, and the
 * ranking of sections by time lost. The first tests use laps with hand-worked results. The later
 * ones use the library's habit of refilling old records as a source of errors: they dirty a
 * result, rebuild it and compare it with one built from nothing. ReferenceRank and ReferenceDelta
 * state the rules a second time without any reuse, and the random test holds UpdateLapDeltas
 * against them after each edit. Track, cars, scoreboards and the session's optimal lap are global,
 * so the fixture resets them around each test.
 */
#include "model/LapDeltas.h"

#include "LapTestSupport.h"
#include "model/Snapshot.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace laptest;

namespace {

// Two cars in a race: index 0 is car "7" and index 1 is car "1". Orders and scoreboards refer to
// cars by these indexes, not by the numbers painted on them.
struct LapDeltasTest : ::testing::Test {
    void SetUp() override
    {
        ResetTrack();
        // The deltas against the leader need a run type; the test without a reference car clears
        // it again to switch that part off.
        LiveSessionInfo.RunType = QStringLiteral("R");
        AddCar(QStringLiteral("7"));
        AddCar(QStringLiteral("1"));
    }
    void TearDown() override { ResetModelState(); }
    TCompetitorInfo& car(int32_t i) { return LiveCompetitors[i]; }
};

// Lap time and section times are given apart and need not add up, so a lap can have section times
// while its lap time is still 0, meaning unknown.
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
    // Car 0 minus car 1: 101000 - 99000 = 2000 for the lap, and 40000 - 39000 and 61000 - 60000
    // give 1000 in both sections. A positive delta is time lost to the reference.
    EXPECT_EQ(d.LapTime, 2000);
    ASSERT_EQ(d.Sections.length(), 2);
    EXPECT_EQ(d.Sections[0].SectionName, QStringLiteral("S1"));
    EXPECT_EQ(d.Sections[0].SectionTime, 1000);
    EXPECT_EQ(d.Sections[1].SectionTime, 1000);
    // Equal losses keep their section order.
    EXPECT_EQ(d.Sections[0].SectionRank, 1);
    EXPECT_EQ(d.Sections[1].SectionRank, 2);
    // The optimal lap is measured against the session's optimal lap, not against a car: 100000 -
    // 98000 = 2000, and 60000 - 59000 = 1000 in the second section.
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
    // A marker no delta here could produce. It has to survive the update, which shows that without
    // a reference the old leader delta is left as it was rather than cleared to 0.
    car(0).BestLapVsLeader.LapTime = 777;
    UpdateLapDeltas(car(0));
    EXPECT_EQ(car(0).OptimalLapVsBest.LapTime, 1000);
    EXPECT_EQ(car(0).BestLapVsLeader.LapTime, 777);
}

TEST_F(LapDeltasTest, SplitParentsAndCornersRankApart)
{
    // The default sections are dropped first, because AddSection appends and the expected ranks
    // below count places from the first section.
    LiveTrackData.Sections.setLength(0);
    AddSection("S1", "SF", "A", "S");
    AddSection("T1", "A", "B", "S");
    AddSection("T1A", "A", "M", "S");
    AddSection("T1B", "M", "B", "S");
    AddSection("X", "B", "C", "");
    AddSection("C1", "C", "D", "C");
    AddSection("C2", "D", "SF", "C");
    const TLapTimes own = Lap(0, {10000, 10000, 10000, 10000, 10000, 10000, 10000});
    // T1 has the largest loss, 900, but it is the sum of a stretch that T1A and T1B measure again
    // in two halves. Ranking it among the losses would count the same time twice.
    TLapTimes delta = Lap(0, {100, 900, 300, 300, 0, 50, 80});

    RankDeltaSections(delta.Sections, own.Sections, false);

    // Losses come first: T1A and T1B tie at 300 and keep track order (1, 2), then S1 with 100 (3).
    // The parent T1 and the untyped X follow (4, 5). The corners would be 6 and 7 in that list,
    // but a list of their own replaces this: C2 with 80 is 1, C1 with 50 is 2.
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
    // The same list is ranked again with nothing changed but the switch, so ranks kept from the
    // call before must not be reused: 100 / 1000 is 10 %, 300 / 10000 is 3 %.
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

    // Works on all cars at once: it ranks their best and optimal laps against each other and then
    // rebuilds the deltas. Car 0's empty best lap even gets its two section entries here, with
    // time 0 and a rank.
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

namespace {

// One change per member of a delta lap's section, -0.0 and an
// empty-but-not-null text included.
std::vector<std::function<void(TSectionTimes&)>> SectionDirt()
{
    // The first entry changes nothing, so a plain refill is covered too. The two odd values are
    // there because ordinary comparison misses them: -0.0 == 0.0 holds, and an empty QString
    // equals a null one. SectionTime needs no entry, as the fill in the other direction already
    // leaves it wrong.
    return {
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
}

} // namespace

// A result refilled in place (its list reused) equals a delta computed into a
// fresh record, whatever the entries held before: each member is dirtied in
// turn, and a renamed section.
TEST_F(LapDeltasTest, RefilledResultEqualsAFreshOne)
{
    // a - b gives 2000 for the lap and 1000, -1000 for the sections. The first fill below computes
    // b - a, so each of these times starts with the wrong sign and a value that was merely left
    // standing is noticed.
    const TLapTimes a = Lap(100000, {40000, 60000});
    const TLapTimes b = Lap(98000, {39000, 61000});
    const std::vector<std::function<void(TSectionTimes&)>> dirt = SectionDirt();
    TLapTimes fresh;
    ComputeLapDelta(a, b, false, fresh);
    for (size_t k = 0; k < dirt.size(); ++k) {
        for (bool rename : {false, true}) {
            TLapTimes reused;
            ComputeLapDelta(b, a, false, reused); // a first fill, then leftovers
            dirt[k](reused.Sections[1]);
            // The text stays "S1" but may now sit in another string. A refill that compares names
            // by text alone would keep the old string and fail the pointer check below.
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
                // Compared with the track's name and not with the fresh result, because the fresh
                // one was computed before the rename and may still hold the earlier string.
                EXPECT_EQ(x.SectionName.constData(), LiveTrackData.Sections[i].Name.constData()) << at; // the same text, not a copy
                EXPECT_EQ(x.SectionTime, y.SectionTime) << at;
                EXPECT_EQ(x.SectionRank, y.SectionRank) << at;
                EXPECT_EQ(x.Lap, 0) << at;
                EXPECT_EQ(x.ElapsedTime, 0) << at;
                EXPECT_EQ(x.TOD, 0) << at;
                // One sum is enough here: a pass dirties at most one of these members, so two
                // leftovers can't cancel each other out.
                EXPECT_EQ(x.EntryTime + x.ExitTime + x.GapOnTrack + x.PassedBy + x.Passes + x.OTRemain + x.OTUsed, 0) << at;
                // The bits are compared because a leftover -0.0 would pass a test against 0.0,
                // although it differs in its sign bit and so in the stored bytes.
                EXPECT_EQ(std::bit_cast<uint64_t>(x.EntryDateTime), 0u) << at;
                EXPECT_EQ(std::bit_cast<uint64_t>(x.ExitDateTime), 0u) << at;
                EXPECT_TRUE(x.PriorCar.isNull() && x.Status.isNull() && x.TrackStatus.isNull()) << at;
                EXPECT_FALSE(x.OTStatus) << at;
                EXPECT_EQ(std::memcmp(x.Reserved85, y.Reserved85, sizeof(x.Reserved85)), 0) << at;
            }
        }
    }
}

namespace {

// The ranking as one insertion of every section into a single list, written
// straight from the rules; the library keeps ranks between calls and splits
// the list, and must give the same places.
void ReferenceRank(DynArray<TSectionTimes>& d, const DynArray<TSectionTimes>& own, bool byPercent)
{
    // Builds two lists of section indexes, one after the other, and writes each index's place as
    // its rank. The first holds all sections, the second the corners, whose ranks overwrite those
    // from the first.
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    // A two-character name is a parent as soon as one half exists: "T1" is one if the track has
    // "T1A" or "T1B". Longer names are never parents.
    auto splitParent = [&](int32_t i) {
        const QString& name = sections[i].Name;
        if (name.size() != 2)
            return false;
        for (const TSectionData& s : sections) {
            if (s.Name.size() == 3 && (s.Name[2] == QLatin1Char('A') || s.Name[2] == QLatin1Char('B'))
                && QStringView(s.Name).left(2) == name)
                return true;
        }
        return false;
    };
    // The type is searched for a letter, so a section of type "SC" is both a loss section and a
    // corner and takes part in both lists.
    auto loss = [&](int32_t i) { return sections[i].SectionType.contains(QLatin1Char('S')) && !splitParent(i); };
    auto corner = [&](int32_t i) { return sections[i].SectionType.contains(QLatin1Char('C')); };
    const int32_t n = std::min(d.length(), sections.length());
    auto delta = [&](int32_t i) { return d[i].SectionTime; };
    // The own lap may have fewer sections than the track. A section it lacks counts as having no
    // time, the same as a stored 0.
    auto ownTime = [&](int32_t i) { return own.isValidIndex(i) ? own[i].SectionTime : 0; };
    // Divides without a check of its own; both places that use it first test that the two own
    // times are above 0.
    auto relative = [&](int32_t i) { return double(delta(i)) / double(ownTime(i)); };
    std::vector<int32_t> list;
    // Each section joins at the end of the list. A loss section then climbs from there, while the
    // others stay put and are passed by loss sections that come later.
    for (int32_t i = 0; i < n; ++i) {
        list.push_back(i);
        if (!loss(i))
            continue;
        for (size_t p = list.size() - 1; p > 0; --p) {
            const int32_t prev = list[p - 1];
            bool moves = !loss(prev);
            // The loss must be positive to climb, so gains stay in track order: after -500, a -200
            // stays below it although it is the larger number. Equal losses don't pass each other
            // either.
            if (!moves && !byPercent)
                moves = delta(i) > 0 && delta(prev) < delta(i);
            // By percent there is no such condition on the sign: with own times of 10000, -200 (-2
            // %) does climb past -500 (-5 %).
            if (!moves && byPercent)
                moves = ownTime(prev) > 0 && ownTime(i) > 0 && relative(prev) < relative(i);
            // A section without an own time is passed by whichever loss section follows it, even
            // by one that has no time itself; two such neighbours therefore end up in reverse
            // order.
            if (!moves)
                moves = ownTime(prev) == 0;
            // Climbing ends at the first section that isn't beaten, even if one further up would
            // be. The result thus depends on track order, and a full sort would not always give
            // the same places.
            if (!moves)
                break;
            std::swap(list[p], list[p - 1]);
        }
    }
    for (size_t place = 0; place < list.size(); ++place)
        d[list[place]].SectionRank = int32_t(place) + 1;
    list.clear();
    // The corners are ranked from 1 again. A corner has already taken up a place in the first
    // list, so the numbers left there can have gaps once its rank is replaced.
    for (int32_t i = 0; i < n; ++i) {
        if (!corner(i))
            continue;
        list.push_back(i);
        for (size_t p = list.size() - 1; p > 0; --p) {
            const int32_t prev = list[p - 1];
            // Corners follow the same comparison of losses, but here a missing own time gives no
            // one a way past.
            const bool moves = byPercent ? ownTime(prev) > 0 && ownTime(i) > 0 && relative(prev) < relative(i)
                                         : delta(i) >= 1 && delta(prev) < delta(i);
            if (!moves)
                break;
            std::swap(list[p], list[p - 1]);
        }
    }
    for (size_t place = 0; place < list.size(); ++place)
        d[list[place]].SectionRank = int32_t(place) + 1;
}

// A fresh delta lap of a − b, built from the rules without any reuse.
TLapTimes ReferenceDelta(const TLapTimes& a, const TLapTimes& b, bool byPercent)
{
    TLapTimes r;
    // The result has one entry per track section, whatever the lengths of the two laps; sections
    // past the end of the track are ignored.
    const int32_t n = LiveTrackData.Sections.length();
    r.Sections.setLength(n);
    for (int32_t i = 0; i < n; ++i) {
        r.Sections[i].SectionName = LiveTrackData.Sections[i].Name;
        // A section missing from one lap counts as 0, so a lap without it against 1000 gives
        // -1000. Subtracting in 64 bits and then clamping keeps extreme times within the field
        // instead of wrapping round.
        const int64_t d = int64_t(a.Sections.isValidIndex(i) ? a.Sections[i].SectionTime : 0)
            - (b.Sections.isValidIndex(i) ? b.Sections[i].SectionTime : 0);
        r.Sections[i].SectionTime = int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
    }
    // With one lap time unknown the delta stays at 0; subtracting anyway would show a whole lap
    // time as the difference.
    if (a.LapTime > 0 && b.LapTime > 0)
        r.LapTime = a.LapTime - b.LapTime;
    // The own times are those of the first lap: they are the divisor in the percent ranking and
    // decide which sections count as missing.
    ReferenceRank(r.Sections, a.Sections, byPercent);
    return r;
}

// Compares lap time, section times and ranks with the expected record and checks that a choice of
// the other members is as empty as in a new one. The comparison of stored bytes in the random test
// covers more members but can't name the one that differs.
void ExpectSameDelta(const TLapTimes& x, const TLapTimes& y, const std::string& at)
{
    EXPECT_EQ(x.LapTime, y.LapTime) << at;
    EXPECT_EQ(x.Rank + x.Lap + x.Passes + x.GapOnTrack + x.OTEvent + x.StintLap, 0) << at;
    EXPECT_EQ(x.ElapsedTime + x.TOD, 0) << at;
    EXPECT_TRUE(x.Driver.isNull() && x.LapStatus.isNull() && x.TireType.isNull() && x.WindDirection.isNull()) << at;
    // Joined by "or", the bits are 0 only if each of the three numbers is a plain 0.0, so a -0.0
    // in one of them shows.
    EXPECT_EQ(std::bit_cast<uint64_t>(x.Brake) | std::bit_cast<uint64_t>(x.HeatIndex) | std::bit_cast<uint64_t>(x.WindChill),
              0u)
        << at;
    EXPECT_EQ(x.Reserved4[1], 0) << at;
    EXPECT_EQ(x.Reserved210[5] | x.LapValue[7], 0) << at;
    EXPECT_EQ(x.Crossings.length(), 0) << at;
    EXPECT_FALSE(x.Crossings.isUnique()) << at; // no storage of its own, as in a fresh record
    EXPECT_EQ(x.TelemetryTrace, nullptr) << at;
    ASSERT_EQ(x.Sections.length(), y.Sections.length()) << at;
    for (int32_t i = 0; i < y.Sections.length(); ++i) {
        const TSectionTimes& e = x.Sections[i];
        const std::string where = at + " section " + std::to_string(i);
        EXPECT_EQ(e.SectionName, y.Sections[i].SectionName) << where;
        EXPECT_EQ(e.SectionName.constData(), LiveTrackData.Sections[i].Name.constData()) << where; // not a copy
        EXPECT_EQ(e.SectionTime, y.Sections[i].SectionTime) << where;
        EXPECT_EQ(e.SectionRank, y.Sections[i].SectionRank) << where;
        EXPECT_EQ(e.Lap + e.ElapsedTime + e.PassedBy + e.OTUsed, 0) << where;
        EXPECT_TRUE(e.PriorCar.isNull() && e.Status.isNull()) << where;
    }
}

} // namespace

namespace {

// The record as the session snapshot stores it. The writer reaches the
// entries through the list's writable access, so a copy is written: the
// delta lap's own list stays unmarked and can be kept by the next rebuild.
QByteArray RecordBytes(const TLapTimes& lap)
{
    TLapTimes copy = lap;
    copy.Sections = lap.Sections.copy();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(KBWriteBlock(buffer, &copy, kbRecordType<TLapTimes>()));
    return buffer.data();
}

// One change per member of a delta lap but its sections (the object
// reference aside: the model frees it).
std::vector<std::function<void(TLapTimes&)>> LapDirt()
{
    // LapTime is shifted rather than set, so it is wrong whatever it held before. The last three
    // entries change the list itself: another list with equal entries, one entry too many, and
    // none.
    return {
        [](TLapTimes& d) { d.Rank = 1; },
        [](TLapTimes& d) { d.Reserved4[3] = 1; },
        [](TLapTimes& d) { d.Lap = 4; },
        [](TLapTimes& d) { d.LapTime += 5; },
        [](TLapTimes& d) { d.ElapsedTime = 1; },
        [](TLapTimes& d) { d.TOD = 1; },
        [](TLapTimes& d) { d.Diff = QStringLiteral("+1"); },
        [](TLapTimes& d) { d.Gap = QString(QLatin1StringView("")); },
        [](TLapTimes& d) { d.Passes = 1; },
        [](TLapTimes& d) { d.PassedBy = 1; },
        [](TLapTimes& d) { d.LapStatus = QStringLiteral("T"); },
        [](TLapTimes& d) { d.TrackStatus = QStringLiteral("Y"); },
        [](TLapTimes& d) { d.Driver = QStringLiteral("x"); },
        [](TLapTimes& d) { d.GapOnTrack = 1; },
        [](TLapTimes& d) { d.MinimumGap = 1; },
        [](TLapTimes& d) { d.MinGapOnStraights = 1; },
        [](TLapTimes& d) { d.PriorCar = QStringLiteral("9"); },
        [](TLapTimes& d) { d.MinimumGapCar = QStringLiteral("9"); },
        [](TLapTimes& d) { d.LeaderLap = 1; },
        [](TLapTimes& d) { d.ClassLeaderLap = 1; },
        [](TLapTimes& d) { d.Brake = -0.0; },
        [](TLapTimes& d) { d.Throttle = 1; },
        [](TLapTimes& d) { d.SteeringChangeCount = 1; },
        [](TLapTimes& d) { d.FuelUsedSincePit = 1; },
        [](TLapTimes& d) { d.FuelUsed = 1; },
        [](TLapTimes& d) { d.TireType = QStringLiteral("S"); },
        [](TLapTimes& d) { d.OTEvent = 1; },
        [](TLapTimes& d) { d.OTRemain = 1; },
        [](TLapTimes& d) { d.OTUsed = 1; },
        [](TLapTimes& d) { d.OTUsedInLap = true; },
        [](TLapTimes& d) { d.TowLap = true; },
        [](TLapTimes& d) { d.StintLap = 1; },
        [](TLapTimes& d) { d.TrackTemp = 1; },
        [](TLapTimes& d) { d.AmbTemp = 1; },
        [](TLapTimes& d) { d.Humidity = 1; },
        [](TLapTimes& d) { d.Pressure = 1; },
        [](TLapTimes& d) { d.WindSpeed = 1; },
        [](TLapTimes& d) { d.WindDirection = QStringLiteral("N"); },
        [](TLapTimes& d) { d.Reserved194[7] = 1; },
        [](TLapTimes& d) { d.WindChill = -0.0; },
        [](TLapTimes& d) { d.Reserved210[23] = 1; },
        [](TLapTimes& d) { d.DewPoint = 1; },
        [](TLapTimes& d) { d.HeatIndex = 1; },
        [](TLapTimes& d) { d.Crossings.setLength(1); },
        [](TLapTimes& d) { d.Crossings = DynArray<TCrossingInfo>::withStorage(); }, // empty, but storage of its own
        [](TLapTimes& d) { d.LapValue[7] = 1; },
        [](TLapTimes& d) { d.Sections = d.Sections.copy(); }, // the same entries in another list
        [](TLapTimes& d) { d.Sections.setLength(d.Sections.length() + 1); },
        [](TLapTimes& d) { d.Sections.setLength(0); },
    };
}

} // namespace

// Many random edits of the laps, the track, the percent switch, the reference
// car and the delta laps themselves (any member dirtied, directly or through
// another handle of a list, or their lists held elsewhere), and of the cars'
// places: after each, the car's rebuilt delta laps equal fresh ones built
// from the rules, byte for byte as the snapshot stores them. Most steps
// change nothing the deltas are made of, so the kept deltas are taken often.
TEST_F(LapDeltasTest, KeptRanksAndReusedRecordsMatchAFullRebuild)
{
    // The seed is fixed and pick uses a plain remainder instead of a library distribution, so a
    // failing step number leads to the same step in the next run.
    std::mt19937 rng(20261214);
    // Gives 0 to n - 1. n must not be 0, which is why lists that can be empty are tested before an
    // index is picked from them.
    auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(n)); };
    // S1 becomes a split parent when S1A or S1B is also drawn, and names can repeat on one track.
    // The types cover loss, corner, both at once and neither.
    const char* names[] = {"S1", "S2", "S1A", "S1B", "T1", "C1", "C2", "X", "L2", "S3"};
    const char* types[] = {"S", "S", "C", "SC", "", "L"};
    auto randomTrack = [&] {
        LiveTrackData.Sections.setLength(0);
        // Between 1 and 12 sections, never none, so the steps below may pick a section of the
        // track without a test.
        const int32_t n = 1 + pick(12);
        for (int32_t i = 0; i < n; ++i)
            AddSection(names[pick(10)], "A", "B", types[pick(6)]);
    };
    auto randomLap = [&](TLapTimes& lap) {
        // A quarter of the lap times are unknown. Up to 13 sections can be fewer or more than the
        // track has.
        lap.LapTime = pick(4) == 0 ? 0 : 90000 + pick(3) * 500;
        lap.Sections.setLength(pick(14));
        // Few distinct values on purpose: 0, 1000 to 1300 and now and then -2000 to -1700, so
        // ties, missing times and gains come up often.
        for (TSectionTimes& s : lap.Sections)
            s.SectionTime = pick(5) == 0 ? 0 : 1000 + pick(4) * 100 - (pick(8) == 0 ? 3000 : 0);
    };
    AddCar(QStringLiteral("3"));
    randomTrack();
    for (TCompetitorInfo& c : LiveCompetitors) {
        randomLap(c.BestLap);
        randomLap(c.OptimalLap);
        randomLap(c.BestRollingLap);
    }
    randomLap(OptimalLap);
    SetOrder(1, {1, 0, 2});
    // Handles stored here keep delta lists in use outside the model, the case in which a rebuild
    // can't treat a list as its own to refill.
    std::vector<DynArray<TSectionTimes>> heldElsewhere;
    const std::vector<std::function<void(TSectionTimes&)>> sectionDirt = SectionDirt();
    const std::vector<std::function<void(TLapTimes&)>> lapDirt = LapDirt();

    for (int32_t step = 0; step < 6000; ++step) {
        TCompetitorInfo& c = car(pick(3));
        // The fourth lap is the session's optimal lap, which is shared by all cars: changing it
        // makes the deltas of cars other than c out of date as well.
        TLapTimes* laps[] = {&c.BestLap, &c.OptimalLap, &c.BestRollingLap, &OptimalLap};
        TLapTimes* deltas[] = {&c.OptimalLapVsBest, &c.BestLapVsLeader, &c.OptimalLapVsLeader,
                               &c.BestRollingLapVsLeader};
        // Eleven of the 18 values have a case of their own; the other seven go to the default,
        // which leaves everything unchanged about half the time.
        switch (pick(18)) {
        case 0:
            randomLap(*laps[pick(4)]);
            break;
        case 1:
            SectionRankByPercent = !SectionRankByPercent;
            break;
        case 2:
            // Mostly just the type of one section changes. The times then stay the same while the
            // ranks may not, so ranks kept for equal times would be out of date.
            if (pick(4) == 0)
                randomTrack();
            else
                LiveTrackData.Sections[pick(LiveTrackData.Sections.length())].SectionType = QString::fromUtf8(types[pick(6)]);
            break;
        case 3:
            // The first index names the new reference car. The second doesn't matter here, and car
            // 0 may even be listed twice.
            SetOrder(1, {pick(3), 0});
            break;
        case 4: { // one member of a delta lap or of one of its sections
            TLapTimes& d = *deltas[pick(4)];
            if (pick(2) == 0)
                lapDirt[size_t(pick(int32_t(lapDirt.size())))](d);
            else if (d.Sections.length() > 0) {
                DynArray<TSectionTimes> other = d.Sections; // written through another handle, then let go
                DynArray<TSectionTimes>& through = pick(2) == 0 ? d.Sections : other;
                sectionDirt[size_t(pick(int32_t(sectionDirt.size())))](through[pick(through.length())]);
                if (pick(2) == 0)
                    d.Sections.takeWriteMark(); // someone else looked since: the write no longer shows as a write
            }
            break;
        }
        case 7: { // a section time written through another handle of a lap's list
            TLapTimes& lap = *laps[pick(4)];
            DynArray<TSectionTimes> other = lap.Sections;
            if (other.length() > 0)
                other[pick(other.length())].SectionTime = 1000 + pick(4) * 100;
            break;
        }
        case 8: { // a lap's list replaced by a copy, or shared with another lap's
            TLapTimes& lap = *laps[pick(4)];
            // Once two laps share a list, a later write to one changes both, and so the inputs of
            // more than one delta.
            lap.Sections = pick(2) == 0 ? lap.Sections.copy() : laps[pick(4)]->Sections;
            break;
        }
        case 9: { // a section renamed to the same text in a string of its own
            TSectionData& section = LiveTrackData.Sections[pick(LiveTrackData.Sections.length())];
            // Building the string from characters and length makes a new one, so the text is equal
            // but its address is not; the delta has to take over the new string.
            section.Name = QString(section.Name.constData(), section.Name.size());
            break;
        }
        case 10: // two cars trade places in the list, records and all
            // c and the pointers taken above refer to places in the list, so after the swap they
            // lead to whichever car now stands there. The scoreboard holds indexes too, so the
            // reference car can change without a new order.
            std::swap(LiveCompetitors[0], LiveCompetitors[1 + pick(2)]);
            break;
        case 5:
            heldElsewhere.push_back(deltas[pick(4)]->Sections);
            break;
        case 6:
            heldElsewhere.clear();
            break;
        default: { // a section time changes, or nothing does
            TLapTimes& lap = *laps[pick(4)];
            if (lap.Sections.length() > 0 && pick(2) == 0)
                lap.Sections[pick(lap.Sections.length())].SectionTime = 1000 + pick(4) * 100;
            break;
        }
        }
        if (pick(6) == 0) {
            ReferenceRank(deltas[0]->Sections, c.OptimalLap.Sections, SectionRankByPercent);
            // The copy is needed because RankDeltaSections writes its ranks into the very list the
            // reference has just ranked.
            DynArray<TSectionTimes> expected = deltas[0]->Sections.copy();
            RankDeltaSections(deltas[0]->Sections, c.OptimalLap.Sections, SectionRankByPercent);
            for (int32_t i = 0; i < expected.length(); ++i)
                ASSERT_EQ(deltas[0]->Sections[i].SectionRank, expected[i].SectionRank) << "step " << step;
        }

        UpdateLapDeltas(c);
        // Looked up after the update and in each step, since a new order or a swap may have
        // changed the leader. Places on a scoreboard count from 1.
        const TCompetitorInfo* reference = &LiveCompetitors[Scoreboards[1][1].CompetitorIndex];
        const bool byPercent = SectionRankByPercent;
        const std::string at = "step " + std::to_string(step);
        ExpectSameDelta(c.OptimalLapVsBest, ReferenceDelta(c.OptimalLap, OptimalLap, byPercent), at + " optimal vs best");
        ExpectSameDelta(c.BestLapVsLeader, ReferenceDelta(c.BestLap, reference->BestLap, byPercent), at + " best");
        ExpectSameDelta(c.OptimalLapVsLeader, ReferenceDelta(c.OptimalLap, reference->OptimalLap, byPercent),
                        at + " optimal");
        ExpectSameDelta(c.BestRollingLapVsLeader, ReferenceDelta(c.BestRollingLap, reference->BestRollingLap, byPercent),
                        at + " rolling");
        EXPECT_EQ(RecordBytes(c.OptimalLapVsBest), RecordBytes(ReferenceDelta(c.OptimalLap, OptimalLap, byPercent))) << at;
        EXPECT_EQ(RecordBytes(c.BestLapVsLeader), RecordBytes(ReferenceDelta(c.BestLap, reference->BestLap, byPercent)))
            << at;
        EXPECT_EQ(RecordBytes(c.OptimalLapVsLeader),
                  RecordBytes(ReferenceDelta(c.OptimalLap, reference->OptimalLap, byPercent)))
            << at;
        EXPECT_EQ(RecordBytes(c.BestRollingLapVsLeader),
                  RecordBytes(ReferenceDelta(c.BestRollingLap, reference->BestRollingLap, byPercent)))
            << at;
        // Stops at the first bad step, as later ones would build on its state and bury the cause.
        // The check is needed because a failed ASSERT in ExpectSameDelta leaves that helper but
        // not this loop.
        if (HasFailure())
            return;
    }
}
