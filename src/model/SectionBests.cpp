#include "model/SectionBests.h"

#include "model/SectionColumn.h"
#include "model/TextCompare.h"

#include <QLatin1StringView>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Sections that make up an optimal lap: typed "S" (or "L"-split "S" parts), no pit time.
bool isOptimalSection(const TSectionData& section)
{
    return lv::hasChar(section.SectionType, u'S') && !lv::hasChar(section.SectionType, u'P');
}

bool startsWithAny(const QString& s, const char* letters)
{
    if (s.isEmpty())
        return false;
    for (const char* p = letters; *p; ++p)
        if (s.front() == QLatin1Char(*p))
            return true;
    return false;
}

// A section time set under these flags may be a best (green, caution, checkered, white, yellow).
bool bestStatusAllowed(const QString& trackStatus)
{
    return trackStatus.isEmpty() || startsWithAny(trackStatus, "CGKWY");
}

bool greenOrEmpty(const QString& trackStatus)
{
    return trackStatus.isEmpty() || trackStatus.front() == QLatin1Char('G');
}

// Grows a section list to at least n entries; new entries of the session's
// expected and reference laps carry their section's name.
void growNamed(DynArray<TSectionTimes>& list, int32_t n)
{
    const int32_t from = list.length();
    if (from >= n)
        return;
    list.setLength(n);
    for (int32_t j = from; j < n && j < LiveTrackData.Sections.length(); ++j)
        list[j].SectionName = LiveTrackData.Sections[j].Name;
}

// The car's optimal lap: its bests over the optimal-lap sections, 0 while one
// of them is missing (below 1 or the one-hour "no time").
int64_t carOptimalLapTime(const TCompetitorInfo& c)
{
    const int64_t hour = NoSectionTime();
    int64_t sum = 0;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    for (int32_t j = 0; j < sections.length(); ++j) {
        if (!isOptimalSection(sections[j]))
            continue;
        if (j >= c.OptimalLap.Sections.length())
            return 0;
        const int64_t t = c.OptimalLap.Sections[j].SectionTime;
        if (t < 1 || t >= hour)
            return 0;
        sum += t;
    }
    return sum;
}

// Whether lap section s may hold the car's best of its section.
bool qualifiesForBest(const TSectionTimes* s)
{
    if (!s || s->SectionTime < 1)
        return false;
    if (TowFilter && s->GapOnTrack <= MinimumCleanGap)
        return false;
    return bestStatusAllowed(s->TrackStatus);
}

// The car's best of section i over laps 1..lastLap: the lowest qualifying time,
// the earliest lap on a tie; (one hour, lap 0) when no lap qualifies.
struct BestAt {
    int64_t time;
    int32_t lap;
};

BestAt scanBest(const SectionColumn& column, int32_t from, int32_t lastLap, BestAt best)
{
    for (int32_t n = std::max(from, 1); n <= lastLap; ++n) {
        const TSectionTimes* s = column.at(n);
        if (s && s->SectionTime >= 1 && s->SectionTime < best.time && qualifiesForBest(s))
            best = {s->SectionTime, n};
    }
    return best;
}

// A long race has thousands of laps a car and a section record every few
// seconds: rescanning every lap for each record grows with the square of the
// race. What the last scan of a car's section found is kept here, keyed by the
// car's record and checked before it is trusted: the stored best must still be
// the one found, its lap must still hold that time, the tow settings must be
// the same and no lap may have gone away. The laps past the last scan, the lap
// just written and the car's last few laps (which the crossings and completed
// laps also write) are looked at each time; anything else means a full scan.
// One cache line a section: a section record reads it whole, and a crossing
// that leaves the section has just brought it in.
struct alignas(64) SectionScan {
    static constexpr int32_t kNotedLaps = 4;
    // Where the best's lap's section list and its entry were last found: only
    // ever prefetched, never read through (the lap may have moved since).
    const void* listHint = nullptr;
    const void* sectionHint = nullptr;
    BestAt best{0, 0};
    int32_t scannedTo = -1;
    int32_t minimumCleanGap = 0;
    // The crossings keep a best of their own in the same place: a time they
    // stored since the last scan (told through NoteSectionWritten) stands
    // for the scan's own, and the laps they wrote are looked at again rather
    // than every lap. More laps than there is room for mean a full scan.
    int32_t crossingTime = 0;
    int32_t notedLaps[kNotedLaps] {};
    uint8_t notedCount = 0;
    bool crossingStored = false;
    bool towFilter = false;
};
static_assert(sizeof(SectionScan) == 64);

struct CarScans {
    QString carNumber;
    std::vector<SectionScan> sections;
};

constexpr int32_t kRecentLapsRescanned = 3;

// The cars of LiveCompetitors are found by their index (a section record
// comes every few milliseconds, and a hash look-up per record showed in the
// profile); the slots are dropped when the array moves, so that a slot never
// outlives the address its car had, as with the address-keyed map that holds
// any other record.
struct ScanCache {
    const TCompetitorInfo* base = nullptr;
    std::vector<CarScans> live;
    std::unordered_map<const TCompetitorInfo*, CarScans> others;

    CarScans& of(const TCompetitorInfo& c)
    {
        const TCompetitorInfo* first = LiveCompetitors.data();
        const int32_t count = LiveCompetitors.length();
        if (first && &c >= first && &c < first + count) {
            if (first != base) {
                live.clear();
                base = first;
            }
            const size_t k = size_t(&c - first);
            if (live.size() <= k)
                live.resize(size_t(count));
            return live[k];
        }
        return others[&c];
    }

    // The slot of a live car that has one, without adding any.
    const CarScans* find(const TCompetitorInfo& c) const
    {
        const TCompetitorInfo* first = LiveCompetitors.data();
        if (!first || first != base || &c < first || &c >= first + LiveCompetitors.length())
            return nullptr;
        const size_t k = size_t(&c - first);
        return k < live.size() ? &live[k] : nullptr;
    }

    // The slot of any car that has one, without adding any.
    CarScans* findAny(const TCompetitorInfo& c)
    {
        const TCompetitorInfo* first = LiveCompetitors.data();
        if (first && &c >= first && &c < first + LiveCompetitors.length()) {
            const size_t k = size_t(&c - first);
            return first == base && k < live.size() ? &live[k] : nullptr;
        }
        const auto it = others.find(&c);
        return it == others.end() ? nullptr : &it->second;
    }
};

ScanCache& scanCache()
{
    static ScanCache cache;
    return cache;
}

// Notes what a scan of the car's section up to lastLap found.
void keepScan(SectionScan& scan, const TCompetitorInfo& c, int32_t lastLap, BestAt best, const TSectionTimes* found)
{
    scan.scannedTo = std::max(lastLap, 0);
    scan.best = best;
    scan.crossingStored = false;
    scan.notedCount = 0;
    scan.towFilter = TowFilter;
    scan.minimumCleanGap = MinimumCleanGap;
    scan.listHint = found ? std::as_const(c.LapTimes)[best.lap].Sections.storageAddress() : nullptr;
    scan.sectionHint = found;
}

// The kept scans of the car, started again when the car was renumbered.
CarScans& scansOf(const TCompetitorInfo& c)
{
    CarScans& car = scanCache().of(c);
    if (!lv::sameText(car.carNumber, c.CarNumber)) {
        car.carNumber = c.CarNumber;
        car.sections.clear();
    }
    return car;
}

// The car's best of section i and the lap section it comes from (none for the
// one-hour "no time").
struct FoundBest {
    BestAt best;
    const TSectionTimes* section;
};

FoundBest bestOfSection(const TCompetitorInfo& c, int32_t i, int32_t changedLap, int32_t lastLap,
                        const TSectionTimes& stored)
{
    const int64_t hour = NoSectionTime();
    CarScans& car = scansOf(c);
    if (int32_t(car.sections.size()) <= i)
        car.sections.resize(size_t(i) + 1);
    SectionScan& scan = car.sections[size_t(i)];

    const bool storedKnown = stored.SectionTime == scan.best.time
        || (scan.crossingStored && stored.SectionTime == scan.crossingTime);
    bool trusted = scan.scannedTo >= 0 && changedLap >= 0 && lastLap >= scan.scannedTo
        && scan.towFilter == TowFilter && scan.minimumCleanGap == MinimumCleanGap
        && storedKnown && scan.notedCount <= SectionScan::kNotedLaps
        && (scan.best.lap > 0 || scan.best.time == hour);
    const SectionColumn column(c, i);
    const TSectionTimes* at = nullptr;
    const int32_t checkedLap = scan.best.lap;
    if (trusted && checkedLap > 0) {
        at = column.at(checkedLap);
        trusted = at && at->SectionTime == scan.best.time && qualifiesForBest(at);
    }

    BestAt best{hour, 0};
    if (!trusted) {
        best = scanBest(column, 1, lastLap, best);
    } else {
        best = scan.best;
        // Laps the last scan has seen that were written since: an earlier lap
        // wins a tie.
        auto offer = [&](int32_t n) {
            if (n < 1 || n > scan.scannedTo || n == best.lap)
                return;
            const TSectionTimes* s = column.at(n);
            if (qualifiesForBest(s) && (s->SectionTime < best.time || (s->SectionTime == best.time && n < best.lap)))
                best = {s->SectionTime, n};
        };
        const int32_t recent = std::max(1, scan.scannedTo - kRecentLapsRescanned + 1);
        offer(changedLap);
        // A noted lap is mostly the one just written or a recent one.
        for (int32_t k = 0; k < scan.notedCount; ++k) {
            const int32_t n = scan.notedLaps[k];
            if (n != changedLap && n < recent)
                offer(n);
        }
        for (int32_t n = recent; n <= scan.scannedTo; ++n)
            offer(n);
        best = scanBest(column, scan.scannedTo + 1, lastLap, best);
    }
    // The lap checked above is the usual winner: it is not looked up again.
    const TSectionTimes* found = best.lap <= 0 ? nullptr
        : at && best.lap == checkedLap   ? at
                                         : column.at(best.lap);
    keepScan(scan, c, lastLap, best, found);
    return {best, found};
}

// Puts the best found into the car's best of section i (its lap's times
// renewed even when the time stays); true when the time changed.
bool storeBest(TCompetitorInfo& c, int32_t i, BestAt best, const TSectionTimes* from)
{
    TSectionTimes& stored = c.OptimalLap.Sections[i];
    if (from) {
        stored.Lap = from->Lap;
        stored.ElapsedTime = from->ElapsedTime;
        stored.TOD = from->TOD;
    }
    if (best.time == stored.SectionTime)
        return false;
    stored.SectionTime = int32_t(best.time);
    stored.Lap = best.lap;
    stored.ElapsedTime = from ? from->ElapsedTime : 0;
    stored.TOD = from ? from->TOD : 0;
    return true;
}

bool offerSessionBest(TCompetitorInfo& c, int32_t i);
int64_t sessionOptimalLapTime();

// changedLap: the only lap of the section written since the last call for this
// car and section, or -1 when that is not known (every lap is scanned).
// sumLater: the caller works out the car's optimal lap once after updating
// every section, which here would cost a pass over all sections for each.
void updateBestOfSection(TCompetitorInfo& c, int32_t i, int32_t changedLap, bool sumLater = false)
{
    const int32_t sectionCount = LiveTrackData.Sections.length();
    if (i < 0 || i >= sectionCount)
        return;
    if (c.OptimalLap.Sections.length() < i + 1)
        c.OptimalLap.Sections.setLength(sectionCount);
    TSectionTimes& stored = c.OptimalLap.Sections[i];

    const int32_t lastLap = std::min(c.CurrentLapNumber, c.LapTimes.length() - 1);
    const auto [best, from] = bestOfSection(c, i, changedLap, lastLap, stored);
    if (storeBest(c, i, best, from)) {
        UpdateSessionBestSection(c, i);
        if (!sumLater)
            c.OptimalLap.LapTime = carOptimalLapTime(c);
    }
}

// Every section's best of the car from one walk over its laps, each lap's
// section list read through a pointer once its length is known: a realignment
// does this for every car, and walking the laps once per section through
// checked look-ups was most of its time. The result, the kept scans and the
// session's bests are those of updateBestOfSection(c, i, -1, true) for each
// section in turn (UpdateBestSectionTimesPlain).
void updateEveryBestOfSection(TCompetitorInfo& c)
{
    const int32_t sectionCount = LiveTrackData.Sections.length();
    if (sectionCount > 0 && c.OptimalLap.Sections.length() < sectionCount)
        c.OptimalLap.Sections.setLength(sectionCount);
    const int64_t hour = NoSectionTime();
    const int32_t lastLap = std::min(c.CurrentLapNumber, c.LapTimes.length() - 1);

    thread_local std::vector<BestAt> bests;
    bests.assign(size_t(std::max(sectionCount, 0)), BestAt{hour, 0});
    const TLapTimes* rows = std::as_const(c.LapTimes).data();
    for (int32_t n = 1; n <= lastLap; ++n) {
        const DynArray<TSectionTimes>& list = rows[n].Sections;
        const TSectionTimes* s = list.data();
        const int32_t m = std::min(list.length(), sectionCount);
        for (int32_t i = 0; i < m; ++i) {
            const int32_t t = s[i].SectionTime;
            if (t >= 1 && t < bests[size_t(i)].time && qualifiesForBest(&s[i]))
                bests[size_t(i)] = {t, n};
        }
    }

    CarScans& car = scansOf(c);
    if (int32_t(car.sections.size()) < sectionCount)
        car.sections.resize(size_t(sectionCount));
    bool sessionChanged = false;
    for (int32_t i = 0; i < sectionCount; ++i) {
        const BestAt best = bests[size_t(i)];
        // A best's lap is below the laps' count and has the section.
        const TSectionTimes* found = best.lap > 0 ? &std::as_const(c.LapTimes)[best.lap].Sections[i] : nullptr;
        keepScan(car.sections[size_t(i)], c, lastLap, best, found);
        if (storeBest(c, i, best, found))
            sessionChanged |= offerSessionBest(c, i);
    }
    if (sessionChanged)
        OptimalLap.LapTime = sessionOptimalLapTime();
    c.OptimalLap.LapTime = carOptimalLapTime(c);
}

} // namespace

int64_t NoSectionTime()
{
    const int64_t resolution = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
    return resolution * 3600000;
}

void PrefetchBestSection(const TCompetitorInfo& competitor, int32_t sectionIndex)
{
    const CarScans* car = scanCache().find(competitor);
    if (!car || sectionIndex < 0 || size_t(sectionIndex) >= car->sections.size()
        || !lv::sameText(car->carNumber, competitor.CarNumber))
        return;
    const SectionScan& scan = car->sections[size_t(sectionIndex)];
    // The best's lap, its section list and its entry: each is reached through
    // the one before, so all three are asked for side by side.
    const DynArray<TLapTimes>& laps = competitor.LapTimes;
    if (scan.best.lap > 0 && scan.best.lap < laps.length())
        __builtin_prefetch(&laps.data()[scan.best.lap].Sections);
    if (scan.listHint)
        __builtin_prefetch(scan.listHint);
    if (scan.sectionHint)
        __builtin_prefetch(scan.sectionHint);
    if (sectionIndex < competitor.OptimalLap.Sections.length())
        __builtin_prefetch(&competitor.OptimalLap.Sections[sectionIndex]);
    // The record then compares the section time with the car's best lap's.
    const DynArray<TSectionTimes>& bestLap = competitor.BestLap.Sections;
    if (sectionIndex < bestLap.length())
        __builtin_prefetch(&bestLap.data()[sectionIndex].SectionTime);
}

void NoteSectionWritten(const TCompetitorInfo& competitor, int32_t sectionIndex, int32_t lap, int32_t previousBest)
{
    CarScans* car = scanCache().findAny(competitor);
    if (!car || sectionIndex < 0 || size_t(sectionIndex) >= car->sections.size()
        || !lv::sameText(car->carNumber, competitor.CarNumber))
        return;
    SectionScan& scan = car->sections[size_t(sectionIndex)];
    if (scan.scannedTo < 0)
        return;
    // Laps past the last scan are scanned anyway.
    if (lap >= 1 && lap <= scan.scannedTo && scan.notedCount <= SectionScan::kNotedLaps) {
        bool known = false;
        for (int32_t k = 0; k < scan.notedCount && !known; ++k)
            known = scan.notedLaps[k] == lap;
        if (!known) {
            if (scan.notedCount < SectionScan::kNotedLaps)
                scan.notedLaps[scan.notedCount] = lap;
            // One past the room: the next update scans every lap.
            scan.notedCount = uint8_t(std::min(scan.notedCount + 1, SectionScan::kNotedLaps + 1));
        }
    }
    if (sectionIndex >= competitor.OptimalLap.Sections.length())
        return;
    const int32_t now = competitor.OptimalLap.Sections[sectionIndex].SectionTime;
    // Only a change from a time the scan accounts for is accounted for.
    if (now != previousBest
        && (previousBest == scan.best.time || (scan.crossingStored && previousBest == scan.crossingTime))) {
        scan.crossingStored = true;
        scan.crossingTime = now;
    }
}

void ForgetSectionScans(const TCompetitorInfo& competitor)
{
    if (CarScans* car = scanCache().findAny(competitor))
        car->sections.clear();
}

void UpdateBestSectionTime(TCompetitorInfo& competitor, int32_t sectionIndex, int32_t changedLap)
{
    if (sectionIndex >= 0) {
        updateBestOfSection(competitor, sectionIndex, changedLap);
        return;
    }
    updateEveryBestOfSection(competitor);
}

void UpdateBestSectionTimesPlain(TCompetitorInfo& competitor)
{
    for (int32_t i = 0; i < LiveTrackData.Sections.length(); ++i)
        updateBestOfSection(competitor, i, -1, true);
    competitor.OptimalLap.LapTime = carOptimalLapTime(competitor);
}

namespace {

uint64_t sessionBestChanges = 0;

// The session's optimal lap: its bests over the optimal-lap sections, 0 while
// one of them has no time.
int64_t sessionOptimalLapTime()
{
    const int32_t sectionCount = LiveTrackData.Sections.length();
    int64_t sum = 0;
    for (int32_t j = 0; j < sectionCount; ++j) {
        if (!isOptimalSection(LiveTrackData.Sections[j]))
            continue;
        if (j >= OptimalLap.Sections.length() || OptimalLap.Sections[j].SectionTime < 1)
            return 0;
        sum += OptimalLap.Sections[j].SectionTime;
    }
    return sum;
}

// UpdateSessionBestSection without the session's optimal lap, which the
// caller works out once it has offered every section: true when the car's
// time became the session's best.
bool offerSessionBest(TCompetitorInfo& c, int32_t i)
{
    const int32_t sectionCount = LiveTrackData.Sections.length();
    if (OptimalLap.Sections.length() < sectionCount)
        OptimalLap.Sections.setLength(sectionCount);
    if (i < 0 || i >= OptimalLap.Sections.length() || i >= c.OptimalLap.Sections.length())
        return false;
    // Read through const views: only a new best is written (and marked so).
    const TSectionTimes& mine = std::as_const(c.OptimalLap.Sections)[i];
    // The one-hour value means the car has no time here; it must not hold a session best.
    if (mine.SectionTime <= 0 || mine.SectionTime >= NoSectionTime())
        return false;
    const int32_t held = std::as_const(OptimalLap.Sections)[i].SectionTime;
    if (held != 0 && mine.SectionTime >= held)
        return false;
    TSectionTimes& best = OptimalLap.Sections[i];
    ++sessionBestChanges;
    best.SectionName = c.CarNumber;
    best.SectionTime = mine.SectionTime;
    best.Lap = mine.Lap;
    best.ElapsedTime = mine.ElapsedTime;
    return true;
}

} // namespace

uint64_t SessionBestSectionsVersion()
{
    return sessionBestChanges;
}

void UpdateSessionBestSection(TCompetitorInfo& c, int32_t i)
{
    if (offerSessionBest(c, i))
        OptimalLap.LapTime = sessionOptimalLapTime();
}

void UpdateRollingSectionTime(TCompetitorInfo& c, int32_t i)
{
    if (i < 0 || i >= LiveTrackData.Sections.length() || c.LapTimes.isEmpty())
        return;
    const SectionColumn column(c, i);
    int32_t n = c.LapTimes.length() - 1;
    const TSectionTimes* latest = column.at(n);
    while (n > 0 && !(latest && latest->SectionTime > 0))
        latest = column.at(--n);
    const bool green = latest
        && (greenOrEmpty(latest->TrackStatus)
            || (LiveTrackData.IsOval && lv::sameText(LiveSessionInfo.RunType, QLatin1StringView("Q"))));

    if (green) {
        // A pit section has no green average (and walking every lap to find
        // none would cost a long race dearly).
        if (lv::hasChar(LiveTrackData.Sections[i].SectionType, u'P'))
            return;
        const int32_t rolling = i < c.CurrentLap.Sections.length() ? c.CurrentLap.Sections[i].SectionTime : 0;
        int64_t sum = 0;
        int32_t count = 0;
        for (int32_t m = n; m >= 1 && count < LapsToAverage; --m) {
            const TSectionTimes* s = column.at(m);
            if (!s || s->SectionTime <= 0)
                continue;
            const QString& lapStatus = column.row(m).LapStatus;
            if (!(lapStatus.isEmpty() || lv::sameText(lapStatus, QLatin1StringView("T"))) || !greenOrEmpty(s->TrackStatus))
                continue;
            // Below 1.5 times the stored average, in integers: a slow lap stays out.
            if (rolling != 0 && !(int64_t(s->SectionTime) * 2 < int64_t(rolling) * 3))
                continue;
            sum += s->SectionTime;
            ++count;
        }
        if (count == 0)
            return;
        const int32_t avg = int32_t(sum / count);
        if (c.CurrentLap.Sections.length() < i + 1)
            c.CurrentLap.Sections.setLength(i + 1);
        c.CurrentLap.Sections[i].SectionTime = avg;
        c.CurrentLap.Sections[i].Lap = c.Laps + 1;
        c.CurrentLap.Lap = c.Laps + 1;

        growNamed(DefaultLap.Sections, i + 1);
        TSectionTimes& expected = DefaultLap.Sections[i];
        // A time from the default lap file (Lap below 0) gives way to the first
        // live average; after that only the leader's average renews it.
        if (expected.SectionTime != 0 && expected.Lap >= 0 && c.Rank != 1)
            return;
        expected.SectionTime = avg;
        expected.Lap = c.CurrentLapNumber;
        int64_t total = 0;
        for (int32_t j = 0; j < LiveTrackData.Sections.length() && j < DefaultLap.Sections.length(); ++j)
            if (lv::sameText(LiveTrackData.Sections[j].SectionType, QLatin1StringView("S")))
                total += DefaultLap.Sections[j].SectionTime;
        DefaultLap.LapTime = total;
        return;
    }

    growNamed(ReferenceLap.Sections, i + 1);
    // A reference time once set is kept (even the leader's laps only fill a
    // missing one): the caution laps need not be walked then.
    if (ReferenceLap.Sections[i].SectionTime != 0)
        return;
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t m = n; m >= 1 && count < ReferenceLapCount; --m) {
        const TSectionTimes* s = column.at(m);
        if (!s || s->SectionTime <= 0 || !lv::sameText(s->Status, QLatin1StringView("T")) || !lv::sameText(s->TrackStatus, QLatin1StringView("Y")))
            continue;
        sum += s->SectionTime;
        ++count;
    }
    if (count == 0)
        return;
    ReferenceLap.Sections[i].SectionTime = int32_t(sum / count);
}
