#include "model/LapDeltas.h"

#include <QLatin1StringView>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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
    constexpr uint8_t zeros[sizeof(e.Reserved85)] {};
    return e.Lap == 0 && e.ElapsedTime == 0 && e.TOD == 0 && e.EntryTime == 0 && e.ExitTime == 0
        && std::bit_cast<uint64_t>(e.EntryDateTime) == 0 && std::bit_cast<uint64_t>(e.ExitDateTime) == 0
        && e.GapOnTrack == 0 && e.PriorCar.isNull() && e.Status.isNull() && e.TrackStatus.isNull()
        && e.PassedBy == 0 && e.Passes == 0 && !e.OTStatus && e.OTRemain == 0 && e.OTUsed == 0
        && std::memcmp(e.Reserved85, zeros, sizeof(zeros)) == 0;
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
const std::vector<uint8_t>& sectionFlags()
{
    struct Kept {
        std::vector<QString> names, types;
        std::vector<uint8_t> flags;
    };
    thread_local Kept kept;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const int32_t n = sections.length();
    bool same = kept.flags.size() == size_t(n);
    for (int32_t i = 0; i < n && same; ++i) {
        const TSectionData& s = sections[i];
        const QString& name = kept.names[size_t(i)];
        const QString& type = kept.types[size_t(i)];
        same = (name.isSharedWith(s.Name) || name == s.Name) && (type.isSharedWith(s.SectionType) || type == s.SectionType);
    }
    if (same)
        return kept.flags;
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
    return kept.flags;
}

} // namespace

void RankDeltaSections(DynArray<TSectionTimes>& d, const DynArray<TSectionTimes>& own, bool byPercent)
{
    const std::vector<uint8_t>& flags = sectionFlags();
    const int32_t n = std::min(d.length(), int32_t(flags.size()));
    // Runs for every section a car completes: the list keeps its storage between calls.
    thread_local std::vector<int32_t> list;
    list.clear();

    auto delta = [&d](int32_t i) { return d[i].SectionTime; };
    auto ownTime = [&own](int32_t i) { return timeAt(own, i); };
    auto relative = [&](int32_t i) { return double(delta(i)) / double(ownTime(i)); };

    for (int32_t i = 0; i < n; ++i) {
        list.push_back(i);
        if (!(flags[size_t(i)] & kRanksAsLoss))
            continue;
        size_t p = list.size() - 1;
        while (p > 0) {
            const int32_t prev = list[p - 1];
            bool moves = !(flags[size_t(prev)] & kRanksAsLoss);
            if (!moves && !byPercent)
                moves = delta(i) > 0 && delta(prev) < delta(i);
            if (!moves && byPercent)
                moves = ownTime(prev) > 0 && ownTime(i) > 0 && relative(prev) < relative(i);
            if (!moves)
                moves = ownTime(prev) == 0;
            if (!moves)
                break;
            std::swap(list[p], list[p - 1]);
            --p;
        }
    }
    for (size_t place = 0; place < list.size(); ++place)
        d[list[place]].SectionRank = int32_t(place) + 1;

    list.clear();
    for (int32_t i = 0; i < n; ++i) {
        if (!(flags[size_t(i)] & kCorner))
            continue;
        list.push_back(i);
        size_t p = list.size() - 1;
        while (p > 0) {
            const int32_t prev = list[p - 1];
            const bool moves = byPercent
                ? ownTime(prev) > 0 && ownTime(i) > 0 && relative(prev) < relative(i)
                : delta(i) >= 1 && delta(prev) < delta(i);
            if (!moves)
                break;
            std::swap(list[p], list[p - 1]);
            --p;
        }
    }
    for (size_t place = 0; place < list.size(); ++place)
        d[list[place]].SectionRank = int32_t(place) + 1;
}

void ComputeLapDelta(const TLapTimes& a, const TLapTimes& b, bool byPercent, TLapTimes& result)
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
    for (int32_t i = 0; i < n; ++i) {
        TSectionTimes& e = delta[i];
        // A blank entry with the section's name. An entry refilled from the
        // last delta is blank already and keeps its name when it is still the
        // section's: no construction and no reference counting per section.
        if (!blankButNameTimeAndRank(e)) {
            QString name = std::move(e.SectionName);
            e = TSectionTimes {};
            e.SectionName = std::move(name);
        }
        if (!e.SectionName.isSharedWith(sections[i].Name))
            e.SectionName = sections[i].Name;
        e.SectionRank = 0;
        const int64_t d = int64_t(timeAt(a.Sections, i)) - timeAt(b.Sections, i);
        e.SectionTime = int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
    }
    result.Sections = std::move(delta);
    if (a.LapTime > 0 && b.LapTime > 0)
        result.LapTime = a.LapTime - b.LapTime;
    RankDeltaSections(result.Sections, a.Sections, byPercent);
}

namespace {

// target := a fresh record holding a − b, as assigning a new delta lap would.
void rebuildDelta(TLapTimes& target, const TLapTimes& a, const TLapTimes& b, bool byPercent)
{
    TLapTimes fresh;
    fresh.Sections = std::move(target.Sections);
    ComputeLapDelta(a, b, byPercent, fresh);
    target = std::move(fresh);
}

} // namespace

void UpdateLapDeltas(TCompetitorInfo& c)
{
    const TCompetitorInfo* reference = referenceCar();
    const bool byPercent = SectionRankByPercent;
    rebuildDelta(c.OptimalLapVsBest, c.OptimalLap, OptimalLap, byPercent);
    if (!reference)
        return;
    // The reference may be the car itself: only its delta laps are replaced,
    // never the best, optimal and rolling laps read here.
    rebuildDelta(c.BestLapVsLeader, c.BestLap, reference->BestLap, byPercent);
    rebuildDelta(c.OptimalLapVsLeader, c.OptimalLap, reference->OptimalLap, byPercent);
    rebuildDelta(c.BestRollingLapVsLeader, c.BestRollingLap, reference->BestRollingLap, byPercent);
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
