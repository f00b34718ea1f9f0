#include "model/TrackOrder.h"

#include "model/OrderInsertion.h"
#include "model/Projection.h"
#include "model/Registry.h"
#include "model/TextCompare.h"
#include "util/TimeFormat.h"

#include <QLatin1StringView>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

using lv::orders::beginsWith;
using lv::orders::validIndex;

namespace {

// "IN PIT" in any letter case. Plain ASCII is folded here; any other
// character goes to the library's case folding, which decides as before.
bool isInPit(const QString& status)
{
    static constexpr char kLower[] = "in pit";
    if (status.size() != 6)
        return false;
    const char16_t* s = reinterpret_cast<const char16_t*>(status.constData());
    for (int i = 0; i < 6; ++i) {
        char16_t ch = s[i];
        if (ch >= 0x80)
            return status.compare(QLatin1StringView("IN PIT"), Qt::CaseInsensitive) == 0;
        if (ch >= u'A' && ch <= u'Z')
            ch = char16_t(ch + (u'a' - u'A'));
        if (ch != char16_t(kLower[i]))
            return false;
    }
    return true;
}

// On the road for a car that is not "Active": by its last line, given
// whether its status reads "IN PIT".
[[gnu::noinline]] bool onTrackByLine(const TCompetitorInfo& c, bool inPit)
{
    const QString& line = c.Telemetry.LastLine;
    if (inPit) {
        if (!line.isEmpty() && line == BlendLine)
            return true;
        return line.startsWith(QLatin1StringView("PT")) || line.startsWith(QLatin1StringView("PSS"));
    }
    return !line.isEmpty() && !beginsWith(line, u'P') && !lv::sameText(line, QLatin1StringView("SFP"));
}

// What the track order compares of a car on the road.
struct TrackKey {
    int32_t line = 0;    // Telemetry.TrackLineIndex
    int32_t crossed = 0; // Telemetry.LastCrossingTime
    int32_t rank = 0;
};

// What the pit-lane orders compare of a car in the pit lane.
struct PitKey {
    int32_t line = 0;         // Telemetry.TrackLineIndex
    double receivedAt = 0;    // Telemetry.ReceivedAt
    double pitEntry = 0;      // PitEntryTime
    double lastEntry = 0;     // EntryTime of the last pit-lane passage
    bool hasPassages = false;
};

// Position within the lap: the later timing line first; at the same line the
// earlier crossing, and without crossing times the better rank.
bool trackMovesAhead(const TrackKey& a, const TrackKey& b)
{
    if (a.line > b.line)
        return true;
    if (a.line != b.line)
        return false;
    if (a.crossed < b.crossed)
        return true;
    if (a.crossed > 0 || b.crossed > 0)
        return false;
    return a.rank < b.rank;
}

// With no crossing time below 0, trackMovesAhead orders by (later line,
// earlier crossing, better rank when neither has a crossing); inserting the
// cars one by one keeps equal cars in index order, so the index breaks ties.
// That makes the order total: sorting any arrangement of the cars by it gives
// the order of the one-by-one insertion. The four parts are packed as
// unsigned numbers into two words compared in turn.
struct SortKey {
    uint64_t high = 0; // later line, then earlier crossing
    uint64_t low = 0;  // better rank (without crossing), then lower index
};

SortKey sortKey(const TrackKey& k, int32_t index)
{
    const uint32_t sign = 0x80000000u;
    const uint32_t line = ~(uint32_t(k.line) ^ sign);
    const uint32_t rank = k.crossed == 0 ? uint32_t(k.rank) ^ sign : 0;
    return {uint64_t(line) << 32 | uint32_t(k.crossed), uint64_t(rank) << 32 | uint32_t(index)};
}

inline bool operator<(const SortKey& a, const SortKey& b)
{
    return a.high < b.high || (a.high == b.high && a.low < b.low);
}

inline bool operator==(const SortKey& a, const SortKey& b)
{
    return a.high == b.high && a.low == b.low;
}

// Progress down the pit lane: cars past the pit-in line first, then the later
// line, then the later telemetry.
bool pitLaneMovesAhead(const PitKey& a, const PitKey& b, int32_t pitIn)
{
    const bool aPast = a.line >= pitIn;
    const bool bPast = b.line >= pitIn;
    if (aPast != bPast)
        return aPast;
    if (a.line > b.line)
        return true;
    if (a.line != b.line)
        return false;
    return b.receivedAt > a.receivedAt;
}

// Pit entry order: the earlier pit entry first.
bool pitEntrySwaps(const PitKey& a, const PitKey& b)
{
    if (a.pitEntry > 0 && b.pitEntry > 0 && a.pitEntry < b.pitEntry)
        return true;
    if (a.lastEntry > 0)
        return !b.hasPassages || b.lastEntry == 0 || a.lastEntry < b.lastEntry;
    return false;
}

// How a status text reads for the orders.
enum : uint8_t { kActive, kInPit, kOtherStatus };

uint8_t statusKind(const QString& status)
{
    if (lv::sameText(status, QLatin1StringView("Active")))
        return kActive;
    return isInPit(status) ? kInPit : kOtherStatus;
}

// Where a car stood in the last rebuild.
enum : uint8_t { kNowhere, kOnRoad, kInPitLane };

// What a rebuild keeps of each car, in one small element per car: the
// rebuild reads each record once, for the fields it orders by, and the
// road order is then filled from these elements instead of the records.
struct CarSlot {
    // On the road: its sort key as the last rebuild found it.
    SortKey key;
    // The characters and length of the held status text (see Scratch::status).
    const char16_t* statusData = nullptr;
    qsizetype statusSize = -1;
    // On the road, as this rebuild found them.
    int64_t lineCrossing = 0; // LineCrossingTime
    int32_t lap = 0;          // CurrentLapNumber, as the rebuild sets it
    int32_t laps = 0;         // Laps
    int32_t rank = 0;         // Rank
    int32_t timeLine = 0;     // Telemetry.TimeLineIndex
    uint8_t kind = kOtherStatus; // how the held status text reads
    uint8_t place = kNowhere;    // where it stood in the last rebuild
};

// Buffers kept from one rebuild to the next, so that a rebuild allocates
// nothing once the field has been seen, and the track order itself: between
// two rebuilds mostly one car crosses a line, so only its key changes and it
// alone is moved to its new place.
struct Scratch {
    std::vector<CarSlot> cars;    // by competitor index
    std::vector<TrackKey> track;  // by competitor index, for the one-by-one placing
    std::vector<PitKey> pit;      // by competitor index
    // The last status text of each car, kept as a shared copy. Any change of
    // the car's text detaches it from the copy, so the same characters and
    // length mean the same text, and the characters (a block of their own,
    // far from the record) need not be read again.
    std::vector<QString> status;
    // The track order of the last rebuild: the keys in ascending order, the
    // competitor index of each place, and each road car's place. They hold
    // exactly the cars placed kOnRoad with their kept keys while carried.
    std::vector<SortKey> sorted;
    std::vector<int32_t> order;
    std::vector<int32_t> at; // by competitor index
    bool carried = false;
    std::vector<int32_t> moved;    // road cars whose key changed
    std::vector<int32_t> pitOrder;
    int32_t carCount = 0; // cars on the road
};

Scratch& scratch()
{
    static Scratch s;
    return s;
}

// Moves the car at place p of the carried order to where its new key puts
// it: the other cars are in key order, so its place is found by halving and
// the cars in between shift one place.
void moveInOrder(Scratch& s, int32_t p, const SortKey& x)
{
    SortKey* a = s.sorted.data();
    int32_t* o = s.order.data();
    int32_t* at = s.at.data();
    const int32_t m = int32_t(s.order.size());
    const int32_t car = o[p];
    if (p > 0 && x < a[p - 1]) {
        int32_t lo = 0;
        int32_t hi = p - 1; // a[hi] is after x
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (x < a[mid])
                hi = mid;
            else
                lo = mid + 1;
        }
        for (int32_t q = p; q > lo; --q) {
            a[q] = a[q - 1];
            o[q] = o[q - 1];
            at[o[q]] = q;
        }
        p = lo;
    } else if (p + 1 < m && a[p + 1] < x) {
        int32_t lo = p + 1; // a[lo] is before x
        int32_t hi = m - 1;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo + 1) / 2;
            if (a[mid] < x)
                lo = mid;
            else
                hi = mid - 1;
        }
        for (int32_t q = p; q < lo; ++q) {
            a[q] = a[q + 1];
            o[q] = o[q + 1];
            at[o[q]] = q;
        }
        p = lo;
    }
    a[p] = x;
    o[p] = car;
    at[car] = p;
}

// Sorts the cars on the road by their SortKey afresh, when cars came on or
// left the road or the order was not carried.
void sortTrackOrder(Scratch& s, int32_t n)
{
    const int32_t m = s.carCount;
    s.sorted.resize(size_t(m));
    s.order.resize(size_t(m));
    SortKey* a = s.sorted.data();
    const CarSlot* slots = s.cars.data();
    int32_t q = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (slots[i].place == kOnRoad)
            a[q++] = slots[i].key;
    }
    std::sort(a, a + m);
    for (q = 0; q < m; ++q) {
        const int32_t i = int32_t(uint32_t(a[q].low));
        s.order[size_t(q)] = i;
        s.at[size_t(i)] = q;
    }
}

// The cars one by one in index order, each moving ahead while it is ahead of
// the car before: the rule itself, for crossing times below 0 where the rule
// is no ordering.
void insertTrackOrder(Scratch& s, const TCompetitorInfo* c, int32_t n)
{
    TrackKey* k = s.track.data();
    const CarSlot* slots = s.cars.data();
    std::vector<int32_t>& o = s.order;
    o.clear();
    for (int32_t i = 0; i < n; ++i) {
        if (slots[i].place != kOnRoad)
            continue;
        k[i] = {c[i].Telemetry.TrackLineIndex, c[i].Telemetry.LastCrossingTime, c[i].Rank};
        o.push_back(i);
        for (size_t p = o.size() - 1; p > 0 && trackMovesAhead(k[o[p]], k[o[p - 1]]); --p)
            std::swap(o[p], o[p - 1]);
    }
}

void appendRoad(TScoreboard* road, int32_t& filled, int32_t index, TCompetitorInfo& c, int32_t laps)
{
    ++filled;
    road[filled].CompetitorIndex = index;
    road[filled].Laps = laps;
    c.TrackPosition = filled;
}

// The cases the classification meets seldom, kept out of its loop so that
// the loop keeps its values in registers.

// Takes a car's new status text: a shared copy held, and how it reads.
[[gnu::noinline]] void readStatus(CarSlot& k, QString& held, const QString& status)
{
    held = status;
    k.statusData = held.data_ptr().data();
    k.statusSize = held.data_ptr().size;
    k.kind = statusKind(status);
}

// A car on the road without a completed lap is on lap 1 once under way, else
// on lap 0.
[[gnu::noinline]] int32_t setStartingLap(TCompetitorInfo& car, double startDateTime)
{
    const bool started = car.ElapsedTime > 0 || (startDateTime > 0 && car.Telemetry.ReceivedAt > startDateTime);
    car.CurrentLapNumber = started ? 1 : 0;
    return car.CurrentLapNumber;
}

// Places a car whose status reads "IN PIT" and that is not on the road in the
// pit lane, one by one; false for the pace car's "PPS".
[[gnu::noinline]] bool placeInPitLane(Scratch& s, const TCompetitorInfo& car, int32_t i, bool pitEntryOrder,
                                      int32_t pitIn)
{
    if (lv::sameText(car.CarNumber, QLatin1StringView("PPS")))
        return false;
    PitKey* pk = s.pit.data();
    PitKey& key = pk[i];
    std::vector<int32_t>& pl = s.pitOrder;
    pl.push_back(i);
    size_t p = pl.size() - 1;
    if (pitEntryOrder) {
        // The entry times only for the entry order: the last passage lies in
        // a list of its own, far from the record.
        key.pitEntry = car.PitEntryTime;
        key.hasPassages = !car.SectionTimes.isEmpty();
        key.lastEntry = key.hasPassages ? std::as_const(car.SectionTimes).last().EntryTime : 0;
        for (; p > 0; --p) {
            if (pitEntrySwaps(pk[pl[p]], pk[pl[p - 1]]))
                std::swap(pl[p], pl[p - 1]);
        }
    } else {
        key.line = car.Telemetry.TrackLineIndex;
        key.receivedAt = car.Telemetry.ReceivedAt;
        while (p > 0 && pitLaneMovesAhead(pk[pl[p]], pk[pl[p - 1]], pitIn)) {
            std::swap(pl[p], pl[p - 1]);
            --p;
        }
    }
    return true;
}

} // namespace

void UpdateTrackOrder(bool pitEntryOrder)
{
    ArrayOfCompetitors& comps = DisplayCompetitors;
    const int32_t n = comps.length();
    if (n == 0)
        return;
    TCompetitorInfo* c = comps.data();
    Scratch& s = scratch();
    const size_t cars = size_t(n);
    if (s.track.size() < cars) {
        s.cars.resize(cars);
        s.track.resize(cars);
        s.pit.resize(cars);
        s.status.resize(cars);
        s.at.resize(cars);
        s.moved.resize(cars);
        s.sorted.reserve(cars);
        s.order.reserve(cars);
    }
    CarSlot* slots = s.cars.data();
    // Cars beyond the field were taken off: their places no longer count.
    for (size_t i = cars; i < s.cars.size(); ++i) {
        s.carried = s.carried && slots[i].place != kOnRoad;
        slots[i].place = kNowhere;
    }
    s.pitOrder.clear();
    QString* heldStatus = s.status.data();
    int32_t* moved = s.moved.data();
    int32_t onRoadCount = 0;
    int32_t movedCount = 0;
    bool sameCars = true; // the same cars on the road as in the last rebuild
    const double startDateTime = LiveSessionInfo.StartDateTime;

    // 2 - 4. Classification, and the pit lane placed in the same pass. A car
    // placed nowhere holds no track position; the others are given theirs
    // below.
    int32_t highestLap = 0;
    const int32_t pitIn = PitInLineIndex;
    bool negative = false;
    for (int32_t i = 0; i < n; ++i) {
        TCompetitorInfo& car = c[i];
        CarSlot& k = slots[i];
        uint8_t now = kNowhere;
        if (!car.CarNo.isEmpty()) {
            const auto& text = const_cast<QString&>(car.Status).data_ptr();
            if (text.data() != k.statusData || text.size != k.statusSize)
                readStatus(k, heldStatus[i], car.Status);
            const uint8_t kind = k.kind;
            if (kind == kActive || onTrackByLine(car, kind == kInPit)) {
                const TTelemetryData& tm = car.Telemetry;
                const int32_t crossed = tm.LastCrossingTime;
                const int32_t rank = car.Rank;
                negative |= crossed < 0;
                const int32_t lap = car.CurrentLapNumber;
                k.laps = car.Laps;
                k.rank = rank;
                k.timeLine = tm.TimeLineIndex;
                k.lineCrossing = car.LineCrossingTime;
                highestLap = std::max(highestLap, lap);
                // A car without a completed lap is on lap 1 once under way,
                // else on lap 0 (the leader is found by the laps read).
                k.lap = k.laps < 1 ? setStartingLap(car, startDateTime) : lap;
                ++onRoadCount;
                const SortKey sk = sortKey({tm.TrackLineIndex, crossed, rank}, i);
                if (k.place == kOnRoad && !(sk == k.key))
                    moved[movedCount++] = i;
                k.key = sk;
                now = kOnRoad;
            } else if (kind == kInPit && placeInPitLane(s, car, i, pitEntryOrder, pitIn)) {
                now = kInPitLane;
            }
        }
        if (now == kNowhere)
            car.TrackPosition = 0;
        if (now != k.place) {
            sameCars = sameCars && now != kOnRoad && k.place != kOnRoad;
            k.place = now;
        }
    }
    s.carCount = onRoadCount;
    // With no crossing time below 0 the keys order the cars as the rule does:
    // the carried order is kept, its moved cars put in their new places.
    if (negative) {
        insertTrackOrder(s, c, n);
        s.carried = false;
    } else if (s.carried && sameCars) {
        for (int32_t m = 0; m < movedCount; ++m) {
            const int32_t i = moved[m];
            moveInOrder(s, s.at[size_t(i)], slots[i].key);
        }
    } else {
        sortTrackOrder(s, n);
        s.carried = true;
    }

    // 5. Lengths; positions of the road order not filled below hold no car.
    const int32_t onTrackCount = int32_t(s.order.size());
    const int32_t inPitCount = int32_t(s.pitOrder.size());
    TArrayOfScoreboard& trackBoard = Scoreboards[6];
    TArrayOfScoreboard& pitBoard = Scoreboards[7];
    TArrayOfScoreboard& roadBoard = Scoreboards[8];
    trackBoard.setLength(onTrackCount + 1);
    pitBoard.setLength(inPitCount + 1);
    roadBoard.setLength(onTrackCount + inPitCount + 1);
    TScoreboard* track = trackBoard.data();
    TScoreboard* pit = pitBoard.data();
    TScoreboard* road = roadBoard.data();
    track[0].CompetitorIndex = -1;
    pit[0].CompetitorIndex = -1;
    road[0].CompetitorIndex = -1;
    road[0].Laps = 0;

    // 6. Road order from the leader, then the cars that were ahead of it on
    // the road. What the road order compares comes from the slots taken
    // above; the records are only written.
    const int32_t* order = s.order.data();
    const TSessionInfo& d = DisplaySessionInfo;
    const bool raceWithOrder = lv::sameText(d.RunType, QLatin1StringView("R")) && DisplayOrder.length() >= 2;
    int32_t leaderAt = 0; // the leader's place in the track order, from 0
    if (raceWithOrder) {
        const bool byRank = lv::sameText(d.TrackStatus, QLatin1StringView("U")) || DisplayOrder[1].Laps < 1;
        leaderAt = -1;
        for (int32_t q = 0; q < onTrackCount; ++q) {
            const CarSlot& f = slots[order[q]];
            if (byRank ? f.rank == 1 : f.lap >= highestLap) {
                leaderAt = q;
                break;
            }
        }
    }
    int32_t filled = 0;
    // The track order's entries are written as its cars are placed.
    if (leaderAt < 0) {
        // With no leader found no road car is placed.
        for (int32_t q = 0; q < onTrackCount; ++q) {
            const int32_t index = order[q];
            track[q + 1] = TScoreboard {index, slots[index].lap};
            c[index].TrackPosition = 0;
        }
    } else if (onTrackCount > 0) {
        const int32_t firstIndex = order[leaderAt];
        const CarSlot& first = slots[firstIndex];
        track[leaderAt + 1] = TScoreboard {firstIndex, first.lap};
        appendRoad(road, filled, firstIndex, c[firstIndex], first.lap);
        for (int32_t q = leaderAt + 1; q < onTrackCount; ++q) {
            const int32_t index = order[q];
            const CarSlot& f = slots[index];
            track[q + 1] = TScoreboard {index, f.lap};
            appendRoad(road, filled, index, c[index], f.lap);
            if (f.laps < first.laps) {
                const bool behindOnRoad = f.timeLine < first.timeLine
                    || (f.timeLine == first.timeLine && first.lineCrossing < f.lineCrossing);
                if (behindOnRoad)
                    c[index].LapsBLeader = std::max(first.laps - f.laps, 0);
            }
        }
        // 7. The cars that were ahead of the leader on the road follow it.
        for (int32_t q = 0; q < leaderAt; ++q) {
            const int32_t index = order[q];
            const int32_t lap = slots[index].lap;
            track[q + 1] = TScoreboard {index, lap};
            appendRoad(road, filled, index, c[index], lap);
        }
    }

    // 8. The pit lane last.
    for (int32_t q = 1; q <= inPitCount; ++q) {
        const int32_t index = s.pitOrder[size_t(q - 1)];
        const int32_t current = c[index].CurrentLapNumber;
        pit[q].CompetitorIndex = index;
        pit[q].Laps = current;
        appendRoad(road, filled, index, c[index], current);
    }
    for (int32_t q = filled + 1; q <= onTrackCount + inPitCount; ++q) {
        road[q].CompetitorIndex = -1;
        road[q].Laps = 0;
    }

    // 9. The reference car's copy, made again only where it differs.
    if (validIndex(comps, OwnCarIndex))
        CopyCompetitor(OwnCar, comps[OwnCarIndex]);
}

void SetGapOnTrackText(TCompetitorInfo& competitor)
{
    // The crossing that sets this text goes on to the car's projection after
    // the track order rebuild: its laps are fetched meanwhile.
    PrefetchProjection(competitor);
    const TSessionInfo& s = LiveSessionInfo;
    if (!lv::sameText(competitor.Status, QLatin1StringView("Active"))
        || competitor.Telemetry.TimeLineIndex >= LiveTrackData.TimeLines.length()) {
        if (!competitor.GapOnTrackText.isEmpty())
            competitor.GapOnTrackText.clear();
        return;
    }
    const int32_t gap = competitor.GapOnTrack;
    if (gap <= 0)
        return;
    const int32_t resolution = s.TimeResolution > 0 ? s.TimeResolution : 1;
    const int decimals = std::max(0, std::min(s.NullTime, DisplayPrecision));
    // The mark and the time written side by side on the stack, and copied
    // into the car's text, which keeps its block when it holds it alone: this
    // runs at every crossing.
    char16_t text[2 + kTimeValueMaxChars];
    int mark = 0;
    if (gap < 100 * resolution) {
        text[mark++] = u'*';
        text[mark++] = u'*';
    } else if (gap < 250 * resolution) {
        text[mark++] = u'+';
    } else if (gap < 500 * resolution) {
        text[mark++] = u'*';
    }
    const int length = mark + WriteTimeValue(text + mark, true, decimals, double(gap) / 1000.0 / resolution);
    QString& target = competitor.GapOnTrackText;
    target.resize(length);
    std::copy(text, text + length, reinterpret_cast<char16_t*>(target.data()));
}
