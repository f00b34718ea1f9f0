#include "model/LapDeltas.h"

#include <QLatin1StringView>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

int64_t oneHour()
{
    const int64_t res = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
    return res * 3600000;
}

int32_t timeAt(const DynArray<TSectionTimes>& sections, int32_t i)
{
    return sections.isValidIndex(i) ? sections[i].SectionTime : 0;
}

// True when the entry holds nothing but a name, a section time and a rank,
// that is, it equals a fresh entry once those three are set. Every member is
// listed: the size check stops the build when the record gains one. The
// times of day compare as bits, so that -0.0 is no blank.
bool blankButNameTimeAndRank(const TSectionTimes& e)
{
    static_assert(sizeof(TSectionTimes) == 208, "list the new member of TSectionTimes here");
    static_assert(sizeof(e.Reserved85) == 28);
    uint64_t r[3];
    uint32_t rest;
    std::memcpy(r, e.Reserved85, sizeof(r));
    std::memcpy(&rest, e.Reserved85 + sizeof(r), sizeof(rest));
    return e.Lap == 0 && e.ElapsedTime == 0 && e.TOD == 0 && e.EntryTime == 0 && e.ExitTime == 0
        && std::bit_cast<uint64_t>(e.EntryDateTime) == 0 && std::bit_cast<uint64_t>(e.ExitDateTime) == 0
        && e.GapOnTrack == 0 && e.PriorCar.isNull() && e.Status.isNull() && e.TrackStatus.isNull()
        && e.PassedBy == 0 && e.Passes == 0 && !e.OTStatus && e.OTRemain == 0 && e.OTUsed == 0
        && (r[0] | r[1] | r[2] | rest) == 0;
}

// True when the bytes [From, To) of the entry are all zero.
template <size_t From, size_t To>
bool zeroBytes(const TSectionTimes& e)
{
    static_assert(To >= From + 8);
    const char* p = reinterpret_cast<const char*>(&e);
    auto word = [p](size_t at) {
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        return w;
    };
    // Whole words from From on, the last one ending at To (it may overlap).
    return [&]<size_t... K>(std::index_sequence<K...>) {
        return ((word(From + 8 * K) | ...) | word(To - 8)) == 0;
    }(std::make_index_sequence<(To - From) / 8>());
}

// blankButNameTimeAndRank, mostly told from the bytes: an entry whose every
// byte is zero but those of its name, time and rank is blank (a null text is
// all zero bytes), and only one with other bytes set (padding included) needs
// the member by member check.
bool blankEntry(const TSectionTimes& e)
{
    static_assert(std::is_standard_layout_v<TSectionTimes>);
    constexpr size_t name = offsetof(TSectionTimes, SectionName);
    constexpr size_t time = offsetof(TSectionTimes, SectionTime) + sizeof(e.SectionTime);
    constexpr size_t rank = offsetof(TSectionTimes, SectionRank);
    static_assert(offsetof(TSectionTimes, Lap) == 0 && name < offsetof(TSectionTimes, SectionTime) && time < rank,
                  "the byte ranges below skip the name, the time and the rank only");
    if (zeroBytes<0, name>(e) && zeroBytes<time, rank>(e)
        && zeroBytes<rank + sizeof(e.SectionRank), sizeof(TSectionTimes)>(e))
        return true;
    return blankButNameTimeAndRank(e);
}

// A two-letter section that is split into name + "A" and name + "B" parts.
bool isSplitParent(const DynArray<TSectionData>& sections, int32_t i)
{
    const QString& name = sections[i].Name;
    if (name.size() != 2)
        return false;
    for (const TSectionData& s : sections) {
        if (s.Name.size() == 3 && (s.Name[2] == QLatin1Char('A') || s.Name[2] == QLatin1Char('B'))
            && QStringView(s.Name).left(2) == name)
            return true;
    }
    return false;
}

// What the ranking asks of each section, worked out once per ranking: it runs
// for every section a car completes.
enum SectionFlag : uint8_t {
    kRanksAsLoss = 1, // an "S" section that is not split into parts
    kCorner = 2,      // a "C" section
};

const TCompetitorInfo* referenceCar()
{
    const QString& runType = LiveSessionInfo.RunType;
    if (runType.isEmpty())
        return nullptr;
    const TArrayOfScoreboard& order = runType.startsWith(QLatin1Char('R')) ? Scoreboards[1] : Scoreboards[0];
    if (order.length() < 2)
        return nullptr;
    const int32_t index = order[1].CompetitorIndex;
    return LiveCompetitors.isValidIndex(index) ? &LiveCompetitors[index] : nullptr;
}

// The record's sections get an entry per track section, so that every
// section can carry its rank.
void growSections(TLapTimes& record, int32_t n)
{
    if (record.Sections.length() < n)
        record.Sections.setLength(n);
}

using RecordOf = TLapTimes TCompetitorInfo::*;

// Ranks the cars by one record; a missing time (0) ranks last as one hour
// would, but only in the sort keys: the records keep their own times.
void rankRecord(RecordOf member)
{
    ArrayOfCompetitors& comps = LiveCompetitors;
    const int32_t n = comps.length();
    const int32_t sectionCount = LiveTrackData.Sections.length();
    const int64_t hour = oneHour();
    std::vector<std::pair<int64_t, int32_t>> keys;
    keys.reserve(size_t(n));

    for (int32_t i = 0; i < n; ++i)
        growSections(comps[i].*member, sectionCount);

    for (int32_t s = 0; s < sectionCount; ++s) {
        keys.clear();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t t = timeAt((comps[i].*member).Sections, s);
            keys.emplace_back(t == 0 ? hour : t, i);
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        for (int32_t place = 0; place < n; ++place)
            (comps[keys[size_t(place)].second].*member).Sections[s].SectionRank = place + 1;
    }

    keys.clear();
    for (int32_t i = 0; i < n; ++i) {
        const int64_t t = (comps[i].*member).LapTime;
        keys.emplace_back(t == 0 ? hour : t, i);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (int32_t place = 0; place < n; ++place)
        (comps[keys[size_t(place)].second].*member).Rank = place + 1;
}

// The flags of the track's sections, worked out again only when a section's
// name or type is another text than when they were last worked out.
// True when a holds b's very characters (a copy of b, literals included,
// which have no shared header): a is then b in every respect.
bool isCopyOf(const QString& a, const QString& b)
{
    return a.data_ptr().data() == b.data_ptr().data() && a.size() == b.size();
}

bool sameText(const QString& a, const QString& b)
{
    return isCopyOf(a, b) || a == b;
}

struct SectionFlags {
    std::vector<QString> names, types;
    std::vector<uint8_t> flags;
    // Changes whenever the flags are worked out again, so that ranks kept
    // from before are never taken for other flags.
    uint64_t generation = 0;
};

const SectionFlags& sectionFlags()
{
    thread_local SectionFlags kept;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const int32_t n = sections.length();
    bool same = kept.flags.size() == size_t(n);
    for (int32_t i = 0; i < n && same; ++i) {
        const TSectionData& s = sections[i];
        const QString& name = kept.names[size_t(i)];
        const QString& type = kept.types[size_t(i)];
        same = sameText(name, s.Name) && sameText(type, s.SectionType);
    }
    if (same)
        return kept;
    ++kept.generation;
    kept.names.assign(size_t(n), QString());
    kept.types.assign(size_t(n), QString());
    kept.flags.assign(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        const QString& type = sections[i].SectionType;
        kept.names[size_t(i)] = sections[i].Name;
        kept.types[size_t(i)] = type;
        if (type.contains(QLatin1Char('S')) && !isSplitParent(sections, i))
            kept.flags[size_t(i)] |= kRanksAsLoss;
        if (type.contains(QLatin1Char('C')))
            kept.flags[size_t(i)] |= kCorner;
    }
    return kept;
}

// The ranks of the delta sections from their times and the own times, by the
// rules RankDeltaSections states. A section that does not rank as a loss is
// passed by every later loss section, so the loss sections are ranked among
// themselves first and the others follow in section order.
void computeRanks(const int32_t* delta, const int32_t* own, const uint8_t* flags, int32_t n, bool byPercent,
                  int32_t* rank)
{
    thread_local std::vector<int32_t> list;
    list.resize(size_t(n));
    int32_t* l = list.data();
    auto relative = [&](int32_t i) { return double(delta[i]) / double(own[i]); };

    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!(flags[i] & kRanksAsLoss))
            continue;
        int32_t p = m++;
        l[p] = i;
        while (p > 0) {
            const int32_t prev = l[p - 1];
            bool moves = byPercent ? own[prev] > 0 && own[i] > 0 && relative(prev) < relative(i)
                                   : delta[i] > 0 && delta[prev] < delta[i];
            if (!moves)
                moves = own[prev] == 0;
            if (!moves)
                break;
            std::swap(l[p], l[p - 1]);
            --p;
        }
    }
    for (int32_t place = 0; place < m; ++place)
        rank[l[place]] = place + 1;
    int32_t next = m + 1;
    for (int32_t i = 0; i < n; ++i) {
        if (!(flags[i] & kRanksAsLoss))
            rank[i] = next++;
    }

    m = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!(flags[i] & kCorner))
            continue;
        int32_t p = m++;
        l[p] = i;
        while (p > 0) {
            const int32_t prev = l[p - 1];
            const bool moves = byPercent ? own[prev] > 0 && own[i] > 0 && relative(prev) < relative(i)
                                         : delta[i] >= 1 && delta[prev] < delta[i];
            if (!moves)
                break;
            std::swap(l[p], l[p - 1]);
            --p;
        }
    }
    for (int32_t place = 0; place < m; ++place)
        rank[l[place]] = place + 1;
}

// The ranks last worked out for a list, found by the address of the list's
// elements (a delta lap refilled in place keeps its storage) and taken only
// when every time and the percent switch are the same: most section records
// change none of a car's four delta laps. The memo is emptied whenever the
// section flags or their count change. A slot holds a filled mark, the count,
// the percent switch, then the delta times, the own times and the ranks,
// packed so that a car's slot spans few cache lines.
constexpr int32_t kMemoSections = 64;
constexpr size_t kMemoSlots = 1024;

// Fills rank[0, n) for these times, from the memo when it holds them.
void ranksFor(const void* key, const int32_t* delta, const int32_t* own, const SectionFlags& flags, int32_t n,
              bool byPercent, int32_t* rank)
{
    if (n > kMemoSections) {
        computeRanks(delta, own, flags.flags.data(), n, byPercent, rank);
        return;
    }
    struct Memo {
        std::vector<int32_t> cells;
        int32_t n = -1;
        uint64_t generation = 0;
    };
    thread_local Memo memo;
    const size_t stride = 3 + 3 * size_t(n);
    if (memo.n != n || memo.generation != flags.generation) {
        memo.cells.assign(stride * kMemoSlots, 0); // every slot empty
        memo.n = n;
        memo.generation = flags.generation;
    }
    const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(key));
    const size_t slotIndex = size_t(((bits >> 4) * 0x9E3779B97F4A7C15ull) >> 54) % kMemoSlots;
    int32_t* slot = memo.cells.data() + slotIndex * stride;
    int32_t* keptDelta = slot + 3;
    int32_t* keptOwn = keptDelta + n;
    int32_t* keptRank = keptOwn + n;
    const size_t bytes = sizeof(int32_t) * size_t(n);
    if (slot[0] == 1 && slot[1] == n && slot[2] == int32_t(byPercent)
        && std::memcmp(keptDelta, delta, bytes) == 0 && std::memcmp(keptOwn, own, bytes) == 0) {
        std::memcpy(rank, keptRank, bytes);
        return;
    }
    computeRanks(delta, own, flags.flags.data(), n, byPercent, rank);
    slot[0] = 1;
    slot[1] = n;
    slot[2] = int32_t(byPercent);
    std::memcpy(keptDelta, delta, bytes);
    std::memcpy(keptOwn, own, bytes);
    std::memcpy(keptRank, rank, bytes);
}

// Scratch lists of the times and ranks of one ranking.
struct RankScratch {
    std::vector<int32_t> delta, own, rank;
    void size(int32_t n)
    {
        delta.resize(size_t(n));
        own.resize(size_t(n));
        rank.resize(size_t(n));
    }
};

RankScratch& rankScratch()
{
    thread_local RankScratch scratch;
    return scratch;
}

} // namespace

void RankDeltaSections(DynArray<TSectionTimes>& d, const DynArray<TSectionTimes>& own, bool byPercent)
{
    const SectionFlags& flags = sectionFlags();
    const int32_t n = std::min(d.length(), int32_t(flags.flags.size()));
    if (n <= 0)
        return;
    RankScratch& r = rankScratch();
    r.size(n);
    for (int32_t i = 0; i < n; ++i) {
        r.delta[size_t(i)] = d[i].SectionTime;
        r.own[size_t(i)] = timeAt(own, i);
    }
    ranksFor(d.data(), r.delta.data(), r.own.data(), flags, n, byPercent, r.rank.data());
    for (int32_t i = 0; i < n; ++i)
        d[i].SectionRank = r.rank[size_t(i)];
}

namespace {

// ComputeLapDelta with the section flags worked out by the caller, once for
// all of a car's delta laps.
void computeLapDelta(const TLapTimes& a, const TLapTimes& b, bool byPercent, TLapTimes& result,
                     const SectionFlags& flags)
{
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const int32_t n = sections.length();
    // The result gets lists of its own; the inputs are only read (a lap's
    // sections may be shared with the car's stored laps). Lists that nobody
    // else holds are refilled in place, which saves an allocation per delta.
    DynArray<TSectionTimes> delta;
    if (n > 0 && result.Sections.isUnique() && !result.Sections.sharesWith(a.Sections)
        && !result.Sections.sharesWith(b.Sections))
        delta = std::move(result.Sections);
    delta.setLength(n);
    const int32_t ranked = std::min(n, int32_t(flags.flags.size()));
    RankScratch& r = rankScratch();
    r.size(n);
    const TSectionTimes* as = a.Sections.data();
    const TSectionTimes* bs = b.Sections.data();
    const int32_t an = a.Sections.length();
    const int32_t bn = b.Sections.length();
    const TSectionData* names = sections.data();
    TSectionTimes* entries = delta.data();
    int32_t* deltaTimes = r.delta.data();
    int32_t* ownTimes = r.own.data();
    for (int32_t i = 0; i < n; ++i) {
        TSectionTimes& e = entries[i];
        // A blank entry with the section's name. An entry refilled from the
        // last delta is blank already and keeps its name when it is still the
        // section's: no construction and no reference counting per section.
        if (!blankEntry(e)) {
            QString name = std::move(e.SectionName);
            e = TSectionTimes {};
            e.SectionName = std::move(name);
        }
        if (!isCopyOf(e.SectionName, names[i].Name))
            e.SectionName = names[i].Name;
        e.SectionRank = 0;
        const int32_t at = i < an ? as[i].SectionTime : 0;
        const int64_t d = int64_t(at) - (i < bn ? bs[i].SectionTime : 0);
        e.SectionTime = int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
        deltaTimes[i] = e.SectionTime;
        ownTimes[i] = at;
    }
    result.Sections = std::move(delta);
    if (a.LapTime > 0 && b.LapTime > 0)
        result.LapTime = a.LapTime - b.LapTime;
    // When the result is the first input itself, its own times are now the deltas.
    if (&a == &result) {
        RankDeltaSections(result.Sections, a.Sections, byPercent);
        return;
    }
    if (ranked <= 0)
        return;
    ranksFor(result.Sections.data(), r.delta.data(), r.own.data(), flags, ranked, byPercent, r.rank.data());
    TSectionTimes* out = result.Sections.data();
    for (int32_t i = 0; i < ranked; ++i)
        out[i].SectionRank = r.rank[size_t(i)];
}

} // namespace

void ComputeLapDelta(const TLapTimes& a, const TLapTimes& b, bool byPercent, TLapTimes& result)
{
    computeLapDelta(a, b, byPercent, result, sectionFlags());
}

namespace {

void clearText(QString& s)
{
    if (!s.isNull())
        s = QString();
}

// Every member but Sections as in a fresh record. Texts that are null already
// are left alone: a delta lap carries none, and this runs four times for every
// section a car completes. The size check stops the build when the record
// gains a member that is not listed here.
void clearAllButSections(TLapTimes& t)
{
    static_assert(sizeof(TLapTimes) == 496, "list the new member of TLapTimes here");
    t.Rank = 0;
    std::memset(t.Reserved4, 0, sizeof(t.Reserved4));
    t.Lap = 0;
    t.LapTime = 0;
    t.ElapsedTime = 0;
    t.TOD = 0;
    clearText(t.Diff);
    clearText(t.Gap);
    t.Passes = 0;
    t.PassedBy = 0;
    clearText(t.LapStatus);
    clearText(t.TrackStatus);
    clearText(t.Driver);
    t.GapOnTrack = 0;
    t.MinimumGap = 0;
    t.MinGapOnStraights = 0;
    clearText(t.PriorCar);
    clearText(t.MinimumGapCar);
    t.LeaderLap = 0;
    t.ClassLeaderLap = 0;
    t.Brake = 0;
    t.Throttle = 0;
    t.SteeringChangeCount = 0;
    t.FuelUsedSincePit = 0;
    t.FuelUsed = 0;
    clearText(t.TireType);
    t.OTEvent = 0;
    t.OTRemain = 0;
    t.OTUsed = 0;
    t.OTUsedInLap = false;
    t.TowLap = false;
    t.StintLap = 0;
    t.TrackTemp = 0;
    t.AmbTemp = 0;
    t.Humidity = 0;
    t.Pressure = 0;
    t.WindSpeed = 0;
    clearText(t.WindDirection);
    std::memset(t.Reserved194, 0, sizeof(t.Reserved194));
    t.WindChill = 0;
    std::memset(t.Reserved210, 0, sizeof(t.Reserved210));
    t.DewPoint = 0;
    t.HeatIndex = 0;
    t.Crossings.reset();
    t.TelemetryTrace = nullptr;
    std::memset(t.LapValue, 0, sizeof(t.LapValue));
}

// target := a fresh record holding a − b, as assigning a new delta lap would:
// the record is cleared in place and keeps its list for the refill.
void rebuildDelta(TLapTimes& target, const TLapTimes& a, const TLapTimes& b, bool byPercent,
                  const SectionFlags& flags)
{
    if (&target == &a || &target == &b) {
        TLapTimes fresh;
        fresh.Sections = std::move(target.Sections);
        computeLapDelta(a, b, byPercent, fresh, flags);
        target = std::move(fresh);
        return;
    }
    clearAllButSections(target);
    computeLapDelta(a, b, byPercent, target, flags);
}

} // namespace

void UpdateLapDeltas(TCompetitorInfo& c)
{
    const TCompetitorInfo* reference = referenceCar();
    const bool byPercent = SectionRankByPercent;
    // Rebuilding the delta laps leaves the track's sections as they are.
    const SectionFlags& flags = sectionFlags();
    rebuildDelta(c.OptimalLapVsBest, c.OptimalLap, OptimalLap, byPercent, flags);
    if (!reference)
        return;
    // The reference may be the car itself: only its delta laps are replaced,
    // never the best, optimal and rolling laps read here.
    rebuildDelta(c.BestLapVsLeader, c.BestLap, reference->BestLap, byPercent, flags);
    rebuildDelta(c.OptimalLapVsLeader, c.OptimalLap, reference->OptimalLap, byPercent, flags);
    rebuildDelta(c.BestRollingLapVsLeader, c.BestRollingLap, reference->BestRollingLap, byPercent, flags);
}

void RankSectionsAcrossCompetitors()
{
    rankRecord(&TCompetitorInfo::BestLap);
    rankRecord(&TCompetitorInfo::OptimalLap);
    rankRecord(&TCompetitorInfo::BestRollingLap);
}

void RefreshAllLapDeltas()
{
    RankSectionsAcrossCompetitors();
    for (TCompetitorInfo& c : LiveCompetitors)
        UpdateLapDeltas(c);
}
