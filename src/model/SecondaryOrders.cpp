#include "model/SecondaryOrders.h"

#include "model/OrderInsertion.h"
#include "model/TextCompare.h"

#include <QLatin1StringView>

#include <algorithm>
#include <utility>
#include <vector>

using lv::orders::beginsWith;
using lv::orders::validIndex;

namespace {

bool isActive(const TCompetitorInfo& c)
{
    return lv::sameText(c.Status, QLatin1StringView("Active"));
}

// Whether a car's status reads "Active", kept with the characters and
// length of the text it was read from; a shared copy of that text is held
// beside it (TActiveMemo::Held). Any change of the car's text detaches it
// from the copy, so the same characters and length mean the same text, and
// the characters (a block of their own, far from the record) need not be
// read again at every completed lap.
struct TActiveSeen {
    const char16_t* Data = nullptr;
    qsizetype Size = -1;
    bool Active = false;
};

struct TActiveMemo {
    std::vector<TActiveSeen> Seen;
    std::vector<QString> Held;

    void fit(int32_t n)
    {
        if (Seen.size() < size_t(n)) {
            Seen.resize(size_t(n));
            Held.resize(size_t(n));
        }
    }

    [[gnu::noinline]] void take(const TCompetitorInfo& c, int32_t i)
    {
        QString& held = Held[size_t(i)];
        held = c.Status;
        TActiveSeen& seen = Seen[size_t(i)];
        seen.Data = held.data_ptr().data();
        seen.Size = held.data_ptr().size;
        seen.Active = isActive(c);
    }

    // After fit(): whether car i's status reads "Active".
    bool read(const TCompetitorInfo& c, int32_t i)
    {
        const auto& text = const_cast<QString&>(c.Status).data_ptr();
        const TActiveSeen& seen = Seen[size_t(i)];
        if (text.data() != seen.Data || text.size != seen.Size)
            take(c, i);
        return Seen[size_t(i)].Active;
    }
};

// Cars without a time of their own: more laps first, then the smaller
// elapsed time.
bool lapsThenElapsed(const TCompetitorInfo& a, const TCompetitorInfo& b)
{
    if (a.Laps > b.Laps)
        return true;
    if (a.Laps != b.Laps)
        return false;
    return b.ElapsedTime > a.ElapsedTime;
}

// The session time in ticks, compared in floating point.
double sessionTicks(const TSessionInfo& s)
{
    return s.ElapsedSeconds * 1000.0 * (s.TimeResolution > 0 ? s.TimeResolution : 1);
}

// A car's place in an order whose rule, for the cars at hand, ranks them
// by a key: smaller keys first, equal keys in competitor-index order.
struct TPlaceKey {
    int64_t First = 0;
    int64_t Second = 0;
    int64_t Third = 0;
};

bool keyBefore(const TPlaceKey& a, const TPlaceKey& b)
{
    if (a.First != b.First)
        return a.First < b.First;
    if (a.Second != b.Second)
        return a.Second < b.Second;
    return a.Third < b.Third;
}

bool sameKey(const TPlaceKey& a, const TPlaceKey& b)
{
    return a.First == b.First && a.Second == b.Second && a.Third == b.Third;
}

// One order's keys and its last result, kept between rebuilds.
struct TKeyedOrder {
    std::vector<TPlaceKey> Keys;   // per competitor, for the candidates
    std::vector<int32_t> Ordinal;  // per competitor: 1 + candidates before it, 0 for none
    std::vector<int32_t> Cars;     // the last result, first place first
    std::vector<uint8_t> Seen;     // scratch
    std::vector<int32_t> Laps;     // scratch
    int32_t Candidates = 0;        // how many cars have an ordinal
};

// When the order's rule ranks every pair of candidates the way their keys do
// (a strict weak ordering), placing the cars one by one in index order, each
// walking forward while it passes the car in front, leaves them in ascending
// key order with equal keys in index order. That order is found here by
// sorting the last result again: from one lap to the next only a car or two
// change places, so this costs a pass instead of the one-by-one walk.
void sortCandidates(TKeyedOrder& kept, int32_t n)
{
    std::vector<int32_t>& cars = kept.Cars;
    std::vector<uint8_t>& seen = kept.Seen;
    seen.assign(size_t(n), 0);
    int32_t w = 0;
    for (const int32_t i : cars) {
        if (i >= 0 && i < n && kept.Ordinal[size_t(i)] > 0 && !seen[size_t(i)]) {
            seen[size_t(i)] = 1;
            cars[size_t(w++)] = i;
        }
    }
    cars.resize(size_t(w));
    // Cars new to the order, when the last result did not hold them all.
    for (int32_t i = 0; i < n && w < kept.Candidates; ++i) {
        if (kept.Ordinal[size_t(i)] > 0 && !seen[size_t(i)])
            cars.push_back(i);
    }
    const TPlaceKey* keys = kept.Keys.data();
    auto before = [keys](int32_t a, int32_t b) {
        return keyBefore(keys[a], keys[b]) || (sameKey(keys[a], keys[b]) && a < b);
    };
    for (size_t p = 1; p < cars.size(); ++p) {
        const int32_t car = cars[p];
        size_t q = p;
        while (q > 0 && before(car, cars[q - 1])) {
            cars[q] = cars[q - 1];
            --q;
        }
        cars[q] = car;
    }
}

// Writes the sorted candidates into the order as the one-by-one placing
// leaves it: each car's entry is made in the next free element (keeping that
// element's Laps) and moves as a whole, so an entry's Laps is that of the
// element numbered by the car's ordinal. Element 0 is left to the caller.
void writeCandidates(TArrayOfScoreboard& order, TKeyedOrder& kept, int32_t n)
{
    const int32_t filled = int32_t(kept.Cars.size());
    order.setLength(n + 1);
    TScoreboard* o = order.data();
    std::vector<int32_t>& laps = kept.Laps;
    laps.resize(size_t(filled) + 1);
    for (int32_t p = 1; p <= filled; ++p)
        laps[size_t(p)] = o[p].Laps;
    for (int32_t p = 1; p <= filled; ++p) {
        const int32_t car = kept.Cars[size_t(p - 1)];
        o[p].CompetitorIndex = car;
        o[p].Laps = laps[size_t(kept.Ordinal[size_t(car)])];
    }
    order.setLength(filled + 1);
}

// Keeps the result of a full rebuild as the start of the next sort.
void keepResult(TKeyedOrder& kept, const TArrayOfScoreboard& order)
{
    kept.Cars.clear();
    for (int32_t p = 1; p < order.length(); ++p)
        kept.Cars.push_back(order[p].CompetitorIndex);
}

// Keys of the cars of a timed order (overall, non-tow): a car with a number
// and a time (first) or an elapsed time takes part; those with a time go by
// time then tie-break time (second), the others by laps (more first) and
// elapsed time. False when a time below 0 leaves the rule no plain key.
template <class TimeOf>
bool keyTimedCandidates(TKeyedOrder& kept, const ArrayOfCompetitors& comps, TimeOf timeOf)
{
    const int32_t n = comps.length();
    kept.Keys.resize(size_t(n));
    kept.Ordinal.resize(size_t(n));
    int32_t candidates = 0;
    for (int32_t i = 0; i < n; ++i) {
        const TCompetitorInfo& c = comps[i];
        const auto [time, tieBreak] = timeOf(c);
        const bool candidate = !c.CarNo.isEmpty() && (time > 0 || c.ElapsedTime >= 0);
        kept.Ordinal[size_t(i)] = candidate ? ++candidates : 0;
        if (!candidate)
            continue;
        if (time > 0)
            kept.Keys[size_t(i)] = {0, time, tieBreak};
        else if (time == 0)
            kept.Keys[size_t(i)] = {1, -int64_t(c.Laps), c.ElapsedTime};
        else
            return false;
    }
    kept.Candidates = candidates;
    return true;
}

TKeyedOrder gOverall;
TKeyedOrder gNonTow;
TKeyedOrder gLastLap;

} // namespace

void UpdateOverallOrder()
{
    ArrayOfCompetitors& comps = DisplayCompetitors;
    TArrayOfScoreboard& order = Scoreboards[1];
    // The rule ranks the cars by key while no best time is below 0 and cars
    // sharing a best time all have a tie-break time: those with a best time
    // by best time then tie-break time, then the others by laps (more first)
    // and elapsed time.
    const int32_t n = comps.length();
    TKeyedOrder& kept = gOverall;
    bool keyed = keyTimedCandidates(kept, comps, [](const TCompetitorInfo& c) {
        return std::pair<int64_t, int64_t>(c.OverallBestTime, c.OverallTieBreakTime);
    });
    if (keyed) {
        sortCandidates(kept, n);
        for (size_t p = 1; p < kept.Cars.size() && keyed; ++p) {
            const TPlaceKey& a = kept.Keys[size_t(kept.Cars[p - 1])];
            const TPlaceKey& b = kept.Keys[size_t(kept.Cars[p])];
            if (a.First == 0 && b.First == 0 && a.Second == b.Second && (a.Third <= 0 || b.Third <= 0))
                keyed = false;
        }
    }
    if (keyed) {
        writeCandidates(order, kept, n);
        order[0].CompetitorIndex = -1;
    } else {
        lv::orders::BuildInsertionOrder(
        order, comps,
        [](const TCompetitorInfo& c) {
            return !c.CarNo.isEmpty() && (c.OverallBestTime > 0 || c.ElapsedTime >= 0);
        },
        [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            if (a.OverallBestTime > 0) {
                if (b.OverallBestTime == 0 || b.OverallBestTime > a.OverallBestTime)
                    return true;
                return b.OverallBestTime == a.OverallBestTime && a.OverallTieBreakTime > 0
                    && b.OverallTieBreakTime > a.OverallTieBreakTime;
            }
            if (a.OverallBestTime == 0 && b.OverallBestTime == 0)
                return lapsThenElapsed(a, b);
            return false;
        });
        keepResult(kept, order);
    }
    for (int32_t p = 1; p < order.length(); ++p) {
        TCompetitorInfo& c = comps[order[p].CompetitorIndex];
        c.OverallRank = p;
        order[p].Laps = c.Laps;
    }
}

void UpdateNonTowOrder()
{
    ArrayOfCompetitors& comps = DisplayCompetitors;
    TArrayOfScoreboard& order = Scoreboards[3];
    // The rule ranks the cars by key while no non-tow time is below 0: those
    // with a time by time, then the others by laps (more first) and elapsed time.
    const int32_t n = comps.length();
    TKeyedOrder& kept = gNonTow;
    bool keyed = keyTimedCandidates(kept, comps, [](const TCompetitorInfo& c) {
        return std::pair<int64_t, int64_t>(c.NonTowTime, 0);
    });
    if (keyed) {
        sortCandidates(kept, n);
        writeCandidates(order, kept, n);
        order[0].CompetitorIndex = -1;
    } else {
        lv::orders::BuildInsertionOrder(
        order, comps,
        [](const TCompetitorInfo& c) {
            return !c.CarNo.isEmpty() && (c.NonTowTime > 0 || c.ElapsedTime >= 0);
        },
        [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            if (a.NonTowTime > 0)
                return b.NonTowTime == 0 || a.NonTowTime < b.NonTowTime;
            if (a.NonTowTime == 0 && b.NonTowTime == 0)
                return lapsThenElapsed(a, b);
            return false;
        });
        keepResult(kept, order);
    }
    for (int32_t p = 1; p < order.length(); ++p)
        comps[order[p].CompetitorIndex].NonTowRank = p;

    TSessionInfo& d = DisplaySessionInfo;
    if (order.length() >= 2 && validIndex(comps, order[1].CompetitorIndex)) {
        d.NonTowLeaderIndex = order[1].CompetitorIndex;
        d.NonTowLeaderTime = comps[order[1].CompetitorIndex].NonTowTime;
    } else {
        d.NonTowLeaderIndex = -1;
        d.NonTowLeaderTime = 0;
    }
}

void UpdateLLROrder()
{
    ArrayOfCompetitors& comps = DisplayCompetitors;
    TArrayOfScoreboard& order = Scoreboards[5];
    const double now = sessionTicks(DisplaySessionInfo);
    const int32_t n = comps.length();
    constexpr int64_t kNoLapTime = int64_t(1) << 30;

    // What the rule compares of each car, taken once per rebuild: the
    // insertion compares a car many times, and its status is a text.
    struct LapKey {
        int64_t lastLap = 0;
        int32_t rank = 0;
        bool active = false;
        bool running = false; // active, and its last lap not yet twice over
        bool overdue = false; // elapsed time + twice the last lap before now
    };
    static std::vector<LapKey> keys;
    static TActiveMemo activeMemo;
    keys.resize(size_t(n));
    TKeyedOrder& kept = gLastLap;
    activeMemo.fit(n);
    kept.Keys.resize(size_t(n));
    kept.Ordinal.resize(size_t(n));

    TCompetitorInfo* c = comps.data();
    // While every candidate is running with a real last lap, the rule is
    // only "the shorter last lap passes": a ranking by last lap.
    bool keyed = true;
    int32_t candidates = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (c[i].CarNo.isEmpty()) {
            kept.Ordinal[size_t(i)] = 0;
            continue;
        }
        kept.Ordinal[size_t(i)] = ++candidates;
        LapKey& key = keys[size_t(i)];
        const double due = double(c[i].ElapsedTime) + 2.0 * double(c[i].LastLapTime);
        key.lastLap = c[i].LastLapTime;
        key.rank = c[i].Rank;
        key.active = activeMemo.read(c[i], i);
        key.running = key.active && due > now;
        key.overdue = due < now;
        kept.Keys[size_t(i)] = {key.lastLap, 0, 0};
        if (!(key.running && key.lastLap > 0 && key.lastLap < kNoLapTime))
            keyed = false;
    }

    kept.Candidates = candidates;
    if (keyed) {
        sortCandidates(kept, n);
        writeCandidates(order, kept, n);
    } else {
        order.setLength(n + 1);
        TScoreboard* o = order.data();
        int32_t filled = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (c[i].CarNo.isEmpty())
                continue;
            int32_t p = ++filled;
            o[p].CompetitorIndex = i;
            // The walking entry is held aside and the cars it passes move
            // back one place each, as the swaps would leave them.
            TScoreboard walking = o[p];
            const LapKey* a = &keys[size_t(i)];
            while (p > 1) {
                // A car with no real last lap stays; the car in front walks on.
                if (a->lastLap >= kNoLapTime) {
                    o[p] = walking;
                    --p;
                    walking = o[p];
                    a = &keys[size_t(walking.CompetitorIndex)];
                    continue;
                }
                const LapKey& b = keys[size_t(o[p - 1].CompetitorIndex)];
                bool moves = false;
                if (a->lastLap > 0 && a->running)
                    moves = b.lastLap == 0 || !b.active || b.overdue || a->lastLap < b.lastLap;
                if (!moves) {
                    if (a->active && !a->overdue)
                        break;
                    moves = a->rank < b.rank;
                }
                if (!moves)
                    break;
                o[p] = o[p - 1];
                --p;
            }
            o[p] = walking;
        }
        order.setLength(filled + 1);
        keepResult(kept, order);
    }
    for (int32_t p = 1; p < order.length(); ++p) {
        if (validIndex(comps, order[p].CompetitorIndex))
            comps[order[p].CompetitorIndex].LastLapRank = p;
    }
}

void UpdateProjectedOrder()
{
    const TSessionInfo& d = DisplaySessionInfo;
    if (d.TrackStatus.isEmpty() || beginsWith(d.TrackStatus, u'C') || beginsWith(d.TrackStatus, u'U'))
        return;
    const bool race = lv::sameText(d.RunType, QLatin1StringView("R"));
    ArrayOfCompetitors& comps = DisplayCompetitors;
    TArrayOfScoreboard& order = Scoreboards[4];
    auto include = [](const TCompetitorInfo& c) { return !c.CarNo.isEmpty(); };
    // The rules order the cars strictly (and may be placed by halving) while
    // every car has a line index, and every projected time is 0 or more.
    bool strict = true;
    for (const TCompetitorInfo& c : comps) {
        if (include(c) && (race ? c.Telemetry.TimeLineIndex <= -1 : c.ProjectedBestTime < 0))
            strict = false;
    }
    if (race) {
        auto movesAhead = [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            if (b.CurrentLapNumber < a.CurrentLapNumber)
                return true;
            if (b.CurrentLapNumber != a.CurrentLapNumber)
                return false;
            const int32_t ai = a.Telemetry.TimeLineIndex;
            const int32_t bi = b.Telemetry.TimeLineIndex;
            // A car without a line index stops behind the cars of its lap.
            if (ai <= -1 || bi <= -1)
                return false;
            if (ai != bi)
                return ai > bi;
            if (a.LineCrossingTime != b.LineCrossingTime)
                return b.LineCrossingTime > a.LineCrossingTime;
            return a.LastCrossingTime < b.LastCrossingTime;
        };
        if (strict)
            lv::orders::BuildOrderByHalving(order, comps, include, movesAhead);
        else
            lv::orders::BuildInsertionOrder(order, comps, include, movesAhead);
    } else {
        auto movesAhead = [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            return a.ProjectedBestTime > 0
                && (b.ProjectedBestTime == 0 || a.ProjectedBestTime < b.ProjectedBestTime);
        };
        if (strict)
            lv::orders::BuildOrderByHalving(order, comps, include, movesAhead);
        else
            lv::orders::BuildInsertionOrder(order, comps, include, movesAhead);
    }
    for (int32_t p = 1; p < order.length(); ++p) {
        if (!validIndex(comps, order[p].CompetitorIndex))
            continue;
        TCompetitorInfo& c = comps[order[p].CompetitorIndex];
        c.ProjectedLapPosition = p;
        if (race)
            c.ProjectedPosition = p;
    }
}

int32_t FindMostImprovedCar()
{
    int32_t best = -1;
    int64_t bestGain = 0;
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        const TCompetitorInfo& c = LiveCompetitors[i];
        const int64_t gain = c.StartPosition - c.Rank;
        if (best == -1 || gain > bestGain
            || (gain == bestGain && c.Rank < LiveCompetitors[best].Rank)) {
            best = i;
            bestGain = gain;
        }
    }
    return best;
}
