#include "model/LapDeltas.h"

#include <QLatin1StringView>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <limits>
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
    // Changes whenever a section's name is no longer a copy of the kept one
    // (equal texts included): delta laps kept from before hold copies of the
    // kept names, which are then not the section's own.
    uint64_t namesGeneration = 0;
};

const SectionFlags& sectionFlags()
{
    thread_local SectionFlags kept;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const int32_t n = sections.length();
    bool same = kept.flags.size() == size_t(n);
    bool copies = true;
    for (int32_t i = 0; i < n && same; ++i) {
        const TSectionData& s = sections[i];
        const QString& name = kept.names[size_t(i)];
        const QString& type = kept.types[size_t(i)];
        if (!isCopyOf(name, s.Name)) {
            copies = false;
            same = name == s.Name;
        }
        same = same && sameText(type, s.SectionType);
    }
    if (same && copies)
        return kept;
    ++kept.namesGeneration;
    if (same) {
        for (int32_t i = 0; i < n; ++i)
            kept.names[size_t(i)] = sections[i].Name;
        return kept;
    }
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
    // Ranks the sections with `flag` among themselves from 1, in section order
    // but for moves(prev, i): section i passes the one placed just before it.
    // Returns how many were ranked.
    const auto rankAmong = [&](uint8_t flag, auto moves) {
        int32_t m = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (!(flags[i] & flag))
                continue;
            int32_t p = m++;
            l[p] = i;
            while (p > 0 && moves(l[p - 1], i)) {
                std::swap(l[p], l[p - 1]);
                --p;
            }
        }
        for (int32_t place = 0; place < m; ++place)
            rank[l[place]] = place + 1;
        return m;
    };

    const int32_t losses = rankAmong(kRanksAsLoss, [&](int32_t prev, int32_t i) {
        return (byPercent ? own[prev] > 0 && own[i] > 0 && relative(prev) < relative(i)
                          : delta[i] > 0 && delta[prev] < delta[i])
            || own[prev] == 0;
    });
    int32_t next = losses + 1;
    for (int32_t i = 0; i < n; ++i) {
        if (!(flags[i] & kRanksAsLoss))
            rank[i] = next++;
    }
    rankAmong(kCorner, [&](int32_t prev, int32_t i) {
        return byPercent ? own[prev] > 0 && own[i] > 0 && relative(prev) < relative(i)
                         : delta[i] >= 1 && delta[prev] < delta[i];
    });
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

// The bytes of a member as whole words ORed together: zero when all are.
template <size_t N>
uint64_t orWords(const void* p)
{
    static_assert(N % 4 == 0);
    const unsigned char* b = static_cast<const unsigned char*>(p);
    uint64_t all = 0;
    size_t at = 0;
    for (; at + 8 <= N; at += 8) {
        uint64_t w;
        std::memcpy(&w, b + at, 8);
        all |= w;
    }
    if (at < N) {
        uint32_t w;
        std::memcpy(&w, b + at, 4);
        all |= w;
    }
    return all;
}

// True when clearAllButSections would leave every member as it is and the
// lap time is lapTime: the checks mirror the clearing member by member (a
// text that is null already is left alone there, so any null text passes;
// a list handle passes only with no storage at all, as reset() leaves it).
bool clearedButSections(const TLapTimes& t, int64_t lapTime)
{
    static_assert(sizeof(TLapTimes) == 496, "list the new member of TLapTimes here");
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    const uint64_t numbers = uint64_t(uint32_t(t.Rank)) | uint32_t(t.Lap) | uint64_t(t.ElapsedTime) | uint64_t(t.TOD)
        | uint32_t(t.Passes) | uint32_t(t.PassedBy) | uint32_t(t.GapOnTrack) | uint32_t(t.MinimumGap)
        | uint32_t(t.MinGapOnStraights) | uint32_t(t.LeaderLap) | uint32_t(t.ClassLeaderLap) | bits(t.Brake)
        | bits(t.Throttle) | uint32_t(t.SteeringChangeCount) | bits(t.FuelUsedSincePit) | bits(t.FuelUsed)
        | uint32_t(t.OTEvent) | uint32_t(t.OTRemain) | uint32_t(t.OTUsed) | uint32_t(t.OTUsedInLap)
        | uint32_t(t.TowLap) | uint32_t(t.StintLap) | bits(t.TrackTemp) | bits(t.AmbTemp) | bits(t.Humidity)
        | bits(t.Pressure) | bits(t.WindSpeed) | bits(t.WindChill) | bits(t.DewPoint) | bits(t.HeatIndex)
        | uint64_t(reinterpret_cast<uintptr_t>(t.TelemetryTrace)) | orWords<sizeof(t.Reserved4)>(t.Reserved4)
        | orWords<sizeof(t.Reserved194)>(t.Reserved194) | orWords<sizeof(t.Reserved210)>(t.Reserved210)
        | orWords<sizeof(t.LapValue)>(t.LapValue) | orWords<sizeof(t.Crossings)>(&t.Crossings)
        | uint64_t(t.LapTime ^ lapTime);
    return numbers == 0 && t.Diff.isNull() && t.Gap.isNull() && t.LapStatus.isNull() && t.TrackStatus.isNull()
        && t.Driver.isNull() && t.PriorCar.isNull() && t.MinimumGapCar.isNull() && t.TireType.isNull()
        && t.WindDirection.isNull();
}

// True when target holds what rebuilding it from a − b would write, so that
// the rebuild can be skipped: most section records change none of the times
// a car's delta laps are made of. Every byte the rebuild would set is read
// and compared (the record may have been written elsewhere since); nothing
// is written, so the record's cache lines stay clean.
bool deltaIsCurrent(const TLapTimes& target, const TLapTimes& a, const TLapTimes& b, bool byPercent,
                    const SectionFlags& flags)
{
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const int32_t n = sections.length();
    const DynArray<TSectionTimes>& list = target.Sections;
    // Only a list the rebuild would refill in place, of the right length.
    if (n <= 0 || int32_t(flags.flags.size()) != n || list.length() != n || !list.isUnique()
        || list.sharesWith(a.Sections) || list.sharesWith(b.Sections))
        return false;
    const int64_t lapTime = a.LapTime > 0 && b.LapTime > 0 ? a.LapTime - b.LapTime : 0;
    if (!clearedButSections(target, lapTime))
        return false;
    RankScratch& r = rankScratch();
    r.size(n);
    const TSectionTimes* as = a.Sections.data();
    const TSectionTimes* bs = b.Sections.data();
    const int32_t an = std::min(a.Sections.length(), n);
    const int32_t bn = std::min(b.Sections.length(), n);
    int32_t* deltaTimes = r.delta.data();
    int32_t* ownTimes = r.own.data();
    for (int32_t i = 0; i < n; ++i)
        ownTimes[i] = i < an ? as[i].SectionTime : 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t d = int64_t(ownTimes[i]) - (i < bn ? bs[i].SectionTime : 0);
        deltaTimes[i] = int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
    }
    const TSectionTimes* entries = list.data();
    // A changed time is the usual reason for a rebuild: told before ranking.
    for (int32_t i = 0; i < n; ++i) {
        if (entries[i].SectionTime != deltaTimes[i])
            return false;
    }
    int32_t* rank = r.rank.data();
    ranksFor(entries, deltaTimes, ownTimes, flags, n, byPercent, rank);
    const TSectionData* names = sections.data();
    for (int32_t i = 0; i < n; ++i) {
        const TSectionTimes& e = entries[i];
        if (e.SectionRank != rank[i] || !isCopyOf(e.SectionName, names[i].Name) || !blankEntry(e))
            return false;
    }
    return true;
}

// What the last rebuild (or check) of one delta lap left in it: the times it
// was made of and the write mark of its list taken right after. While the
// list is not written, the times, the section flags and names and the
// percent switch are the same, the list still holds what a rebuild would
// write, and its sections need not be read: they are most of the memory a
// rebuild touches. The list's storage is held here, so that it cannot be
// freed and another list take its address unseen.
struct KeptDelta {
    const TLapTimes* target = nullptr;
    DynArray<TSectionTimes> list;
    uint64_t take = 0;
    uint64_t flagsGeneration = 0;
    uint64_t namesGeneration = 0;
    int32_t n = 0;
    bool byPercent = false;
    std::vector<int32_t> times; // a's n section times, then b's (0 past a list's end)
};

// The n section times of a lap, 0 past the end of its list.
void sectionTimes(const TLapTimes& lap, int32_t n, int32_t* out)
{
    const TSectionTimes* s = lap.Sections.data();
    const int32_t m = std::min(lap.Sections.length(), n);
    int32_t i = 0;
    for (; i < m; ++i)
        out[i] = s[i].SectionTime;
    for (; i < n; ++i)
        out[i] = 0;
}

// True when the lap's n section times are these (0 past the end of its list).
bool sameSectionTimes(const TLapTimes& lap, int32_t n, const int32_t* times)
{
    const TSectionTimes* s = lap.Sections.data();
    const int32_t m = std::min(lap.Sections.length(), n);
    uint32_t differ = 0;
    int32_t i = 0;
    for (; i < m; ++i)
        differ |= uint32_t(s[i].SectionTime ^ times[i]);
    for (; i < n; ++i)
        differ |= uint32_t(times[i]);
    return differ == 0;
}

// A list the rebuild refills in place: of the track's length, held by the
// target alone, not one of the inputs'.
bool refilledInPlace(const TLapTimes& target, const TLapTimes& a, const TLapTimes& b, int32_t n)
{
    const DynArray<TSectionTimes>& list = target.Sections;
    return n > 0 && list.length() == n && list.isUnique() && !list.sharesWith(a.Sections)
        && !list.sharesWith(b.Sections);
}

// True when the kept state says the target holds what a rebuild would write.
// The mark is taken here in every case; the caller takes a new one after
// writing. The record's other members are read, as they may have been set
// anywhere.
bool keptIsCurrent(KeptDelta& kept, TLapTimes& target, const TLapTimes& a, const TLapTimes& b, bool byPercent,
                   const SectionFlags& flags, int32_t n)
{
    if (kept.n != n || kept.byPercent != byPercent || kept.flagsGeneration != flags.generation
        || kept.namesGeneration != flags.namesGeneration || int32_t(flags.flags.size()) != n
        || !refilledInPlace(target, a, b, n))
        return false;
    const DynArray<TSectionTimes>::WriteMark mark = target.Sections.takeWriteMark();
    if (mark.take != kept.take + 1 || mark.lowest != std::numeric_limits<int32_t>::max())
        return false;
    kept.take = mark.take;
    const int64_t lapTime = a.LapTime > 0 && b.LapTime > 0 ? a.LapTime - b.LapTime : 0;
    return clearedButSections(target, lapTime) && sameSectionTimes(a, n, kept.times.data())
        && sameSectionTimes(b, n, kept.times.data() + n);
}

// Notes what the target holds now, rebuilt or found current.
void keep(KeptDelta& kept, TLapTimes& target, const TLapTimes& a, const TLapTimes& b, bool byPercent,
          const SectionFlags& flags, int32_t n)
{
    kept.target = nullptr;
    if (int32_t(flags.flags.size()) != n || !refilledInPlace(target, a, b, n))
        return;
    kept.take = target.Sections.takeWriteMark().take;
    kept.n = n;
    kept.byPercent = byPercent;
    kept.flagsGeneration = flags.generation;
    kept.namesGeneration = flags.namesGeneration;
    kept.times.resize(2 * size_t(n));
    sectionTimes(a, n, kept.times.data());
    sectionTimes(b, n, kept.times.data() + n);
    kept.target = &target;
    kept.list = target.Sections;
}

// target := a fresh record holding a − b, as assigning a new delta lap would:
// the record is cleared in place and keeps its list for the refill. With a
// kept state, a target found current is left untouched.
void rebuildDelta(TLapTimes& target, const TLapTimes& a, const TLapTimes& b, bool byPercent,
                  const SectionFlags& flags, KeptDelta* kept)
{
    if (&target == &a || &target == &b) {
        if (kept) {
            kept->target = nullptr;
            kept->list.reset();
        }
        TLapTimes fresh;
        fresh.Sections = std::move(target.Sections);
        computeLapDelta(a, b, byPercent, fresh, flags);
        target = std::move(fresh);
        return;
    }
    const int32_t n = LiveTrackData.Sections.length();
    if (kept) {
        // The held list is let go first: the target must be its only holder.
        const bool sameList = kept->target == &target && kept->list.sharesWith(target.Sections);
        kept->list.reset();
        if (sameList && keptIsCurrent(*kept, target, a, b, byPercent, flags, n)) {
            kept->list = target.Sections;
            return;
        }
    }
    if (!deltaIsCurrent(target, a, b, byPercent, flags)) {
        clearAllButSections(target);
        computeLapDelta(a, b, byPercent, target, flags);
    }
    if (kept)
        keep(*kept, target, a, b, byPercent, flags, n);
}

// The kept states of the live cars' delta laps, four per car by the car's
// index; a state names its record, so one left from another car is not taken.
KeptDelta* keptDeltas(const TCompetitorInfo& c)
{
    thread_local std::vector<KeptDelta> kept;
    const ArrayOfCompetitors& cars = LiveCompetitors;
    const TCompetitorInfo* first = cars.data();
    if (!first || &c < first || &c >= first + cars.length())
        return nullptr;
    const size_t index = size_t(&c - first);
    if (kept.size() < 4 * (index + 1))
        kept.resize(4 * size_t(cars.length()));
    return kept.data() + 4 * index;
}

} // namespace

void UpdateLapDeltas(TCompetitorInfo& c)
{
    const TCompetitorInfo* reference = referenceCar();
    const bool byPercent = SectionRankByPercent;
    // Rebuilding the delta laps leaves the track's sections as they are.
    const SectionFlags& flags = sectionFlags();
    KeptDelta* kept = keptDeltas(c);
    auto at = [kept](int32_t k) { return kept ? kept + k : nullptr; };
    rebuildDelta(c.OptimalLapVsBest, c.OptimalLap, OptimalLap, byPercent, flags, at(0));
    if (!reference)
        return;
    // The reference may be the car itself: only its delta laps are replaced,
    // never the best, optimal and rolling laps read here.
    rebuildDelta(c.BestLapVsLeader, c.BestLap, reference->BestLap, byPercent, flags, at(1));
    rebuildDelta(c.OptimalLapVsLeader, c.OptimalLap, reference->OptimalLap, byPercent, flags, at(2));
    rebuildDelta(c.BestRollingLapVsLeader, c.BestRollingLap, reference->BestRollingLap, byPercent, flags, at(3));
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
