#include "feed/FastestLaps.h"

#include "feed/FeedModel.h"
#include "model/FieldTables.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// One member of TLapTimes as bytes to compare: texts by content, dynamic
// arrays and object references by what they refer to, everything else by value.
struct TMemberSpan {
    size_t Offset;
    size_t Size;
    bool Text;
};

const std::vector<TMemberSpan>& LapMembers()
{
    static const std::vector<TMemberSpan> spans = [] {
        std::vector<TMemberSpan> out;
        TLapTimes probe;
        const char* base = reinterpret_cast<const char*>(&probe);
        for (const FieldDesc& f : recordTable<TLapTimes>()) {
            const size_t offset = size_t(static_cast<const char*>(f.in(&probe)) - base);
            size_t size = 0;
            bool text = false;
            switch (f.kind) {
            case FieldKind::Int32: size = sizeof(int32_t); break;
            case FieldKind::Int64: size = sizeof(int64_t); break;
            case FieldKind::Double: size = sizeof(double); break;
            case FieldKind::Bool: size = sizeof(bool); break;
            case FieldKind::Char16: size = sizeof(char16_t); break;
            case FieldKind::Bytes: size = size_t(f.width); break;
            case FieldKind::ObjectRef: size = sizeof(void*); break;
            case FieldKind::DynArray: size = sizeof(DynArray<TSectionTimes>); break;
            case FieldKind::String: size = sizeof(QString); text = true; break;
            case FieldKind::Record:
            case FieldKind::Variant: size = 0; break; // TLapTimes has none
            }
            if (size > 0)
                out.push_back({offset, size, text});
        }
        return out;
    }();
    return spans;
}

// True when b holds the same values as a (so a copy of b would change nothing).
bool SameLap(const TLapTimes& a, const TLapTimes& b)
{
    // Usually the one is a plain copy of the other: the same bytes, texts and
    // arrays included. Otherwise (different text storage, padding) member by member.
    if (std::memcmp(&a, &b, sizeof(TLapTimes)) == 0)
        return true;
    const char* x = reinterpret_cast<const char*>(&a);
    const char* y = reinterpret_cast<const char*>(&b);
    for (const TMemberSpan& m : LapMembers()) {
        if (m.Text) {
            const QString& s = *reinterpret_cast<const QString*>(x + m.Offset);
            const QString& t = *reinterpret_cast<const QString*>(y + m.Offset);
            if (!s.isSharedWith(t) && s != t)
                return false;
        } else if (std::memcmp(x + m.Offset, y + m.Offset, m.Size) != 0) {
            return false;
        }
    }
    return true;
}

// A lap in the sorted order: its index in the car's laps and the time it was
// placed with. Laps sort by time, equal times by index; searching the order
// reads one compact list.
struct TKey {
    int64_t Time;
    int32_t Lap;
};

bool KeyLess(const TKey& x, const TKey& y)
{
    return x.Time != y.Time ? x.Time < y.Time : x.Lap < y.Lap;
}

// What every reader between syncs takes of a copy: its lap number and time.
struct TCopied {
    int64_t LapTime;
    int32_t Lap;
};

// The sorted lap order kept per competitor since the last lap, with a handle on
// the array it was written into.
struct TFastestCache {
    DynArray<TLapTimes> Array;
    std::vector<TKey> Order;
    std::vector<int64_t> Time;     // each lap's time when it was put in its place
    std::vector<int32_t> Placed;   // scratch: laps placed anew (time changed, new)
    std::vector<int32_t> Left;     // scratch: the old places they left, ascending
    std::vector<int32_t> Taken;    // scratch: the new places they take, ascending
    std::vector<int32_t> PlacedAt; // scratch: the new place of each of Placed
    // The laps' write mark as last taken: laps not handed out for writing
    // since then still have the time they were placed with.
    const void* MarkStorage = nullptr;
    uint64_t MarkTake = 0;
    // Each lap's number and time as its copy last got them, by lap: a copy's
    // two go with its lap wherever the lap moves, so they are kept here and
    // the copies in Array get them only when someone reads the array. Places
    // [StaleFrom, StaleTo) may have copies behind these.
    std::vector<TCopied> Copied;
    int32_t StaleFrom = 0;
    int32_t StaleTo = 0;
};

// Which of the laps' write marks is this file's (the stint totals take the other).
constexpr int32_t kMarkReader = 1;

std::vector<TFastestCache> gCache;
// True when some cache has places whose copies are behind.
bool gAnyStale = false;

void NoteStale(TFastestCache& cache, int32_t from, int32_t to)
{
    if (from >= to)
        return;
    if (cache.StaleFrom >= cache.StaleTo) {
        cache.StaleFrom = from;
        cache.StaleTo = to;
    } else {
        cache.StaleFrom = std::min(cache.StaleFrom, from);
        cache.StaleTo = std::max(cache.StaleTo, to);
    }
    gAnyStale = true;
}

// The copy at place p with its lap's number and time written.
TLapTimes& PlaceCopy(TFastestCache& cache, TLapTimes* d, int32_t p)
{
    TLapTimes& copy = d[p];
    const TCopied& lap = cache.Copied[size_t(cache.Order[size_t(p)].Lap)];
    copy.Lap = lap.Lap;
    copy.LapTime = lap.LapTime;
    return copy;
}

// Writes each stale place's lap number and time into its copy, in the array
// the order was kept for (whoever holds it now).
void WriteStalePlaces(TFastestCache& cache)
{
    if (cache.StaleFrom >= cache.StaleTo)
        return;
    const int32_t end = std::min({cache.StaleTo, cache.Array.length(), int32_t(cache.Order.size())});
    if (cache.StaleFrom < end) {
        TLapTimes* d = cache.Array.data();
        for (int32_t p = cache.StaleFrom; p < end; ++p)
            PlaceCopy(cache, d, p);
    }
    cache.StaleFrom = 0;
    cache.StaleTo = 0;
}

// A whole copy of lap k at place p.
void CopyWhole(TFastestCache& cache, TLapTimes* d, int32_t p, int32_t k, const TLapTimes& lap)
{
    d[p] = lap;
    cache.Copied[size_t(k)] = {lap.LapTime, lap.Lap};
}

// One run of places that keep their order and all move by the same distance.
struct TBlock {
    int32_t From;
    int32_t To;
    int32_t Count;
};

// The runs of places that stay, from the old order to the new one: between
// the places left and the places taken, each run moves by the same distance.
// False when the places do not add up (then the order is built afresh).
bool FindRuns(const std::vector<int32_t>& left, const std::vector<int32_t>& taken, int32_t kept, int32_t n,
              std::vector<TBlock>& runs)
{
    runs.clear();
    size_t l = 0;
    size_t t = 0;
    int32_t from = 0;
    int32_t to = 0;
    while (to < n) {
        if (t < taken.size() && taken[t] == to) {
            ++to;
            ++t;
            continue;
        }
        if (l < left.size() && left[l] == from) {
            ++from;
            ++l;
            continue;
        }
        const int32_t nextTaken = t < taken.size() ? taken[t] : n;
        const int32_t nextLeft = l < left.size() ? left[l] : kept;
        const int32_t count = std::min(nextTaken - to, nextLeft - from);
        if (count <= 0)
            return false;
        if (from != to)
            runs.push_back({from, to, count});
        from += count;
        to += count;
    }
    return from + int32_t(left.size() - l) == kept && t == taken.size();
}

// How many of the first count keys of order sort before key: the place the
// key takes, or has when it is in the order. Halved without a jump per step:
// which half holds the place is no better than a coin toss, and the order is
// searched for every lap placed and every recent lap at every refresh.
int32_t CountBefore(const TKey* order, int32_t count, TKey key)
{
    if (count <= 0)
        return 0;
    auto before = [key](const TKey& e) { return (e.Time < key.Time) | ((e.Time == key.Time) & (e.Lap < key.Lap)); };
    const TKey* base = order;
    int32_t len = count;
    while (len > 1) {
        const int32_t half = len / 2;
        base += before(base[half]) ? half : 0;
        len -= half;
    }
    return int32_t(base - order) + int32_t(before(*base));
}

// Laps at the end of the car's list compared again at every refresh.
constexpr int32_t kRecentLaps = 3;
// More laps placed at once than this are sorted afresh.
constexpr int32_t kMostPlaced = 256;

// Places laps anew in the kept order and array: the laps whose time changed
// since they were placed (none before firstChanged), and the new laps. False
// when the kept order turns out not to hold (then it is built afresh); the
// order is changed only once it is known to hold.
//
// Usually one lap leaves a place near the front (the lap in progress, still
// without a time), the next lap in progress takes that place and the
// finished lap goes in mid-array, so every lap behind it moves up one place.
// The order moves once, run by run, from the old places to the new ones. Of
// the copies only the fresh ones are written: what is read of a copy between
// two syncs is only its lap number and time (the grids, the second-best lap),
// which go with its lap and are kept by lap, so the copies whose lap moved
// get them when the array is read (SyncFastestLapTimes), each copy's cache
// line touched once however many laps moved it, instead of several hundred
// copies of ~500 bytes touched per lap in a long race. Every copy is made
// whole again when the whole array is read (SyncFastestLaps compares every
// copy with its lap); a copy's other members meanwhile may be another lap's,
// which no one reads.
bool PlaceChangedLaps(TFastestCache& cache, TCompetitorInfo& c, int32_t kept, int32_t firstChanged)
{
    // Read through a const view: handing the laps out for writing would mark
    // them all as written and the stint totals would be summed afresh.
    const TLapTimes* source = std::as_const(c.LapTimes).data();
    const int32_t n = c.LapTimes.length();
    std::vector<TKey>& order = cache.Order;
    if (int32_t(cache.Time.size()) != kept || int32_t(cache.Copied.size()) != kept)
        return false;
    // A lap whose time changed since it was placed (the lap still running
    // when the last lap was filed gets its time later) leaves its place and
    // goes in again like a new lap; the others keep their sorted places.
    std::vector<int32_t>& placed = cache.Placed;
    std::vector<int32_t>& left = cache.Left;
    placed.clear();
    left.clear();
    // Only laps handed out for writing are compared: reading every lap's time
    // would touch every lap of the car at each of its laps.
    const int64_t* keptTime = cache.Time.data();
    for (int32_t k = firstChanged; k < kept; ++k) {
        if (source[k].LapTime != keptTime[k]) {
            const int32_t p = CountBefore(order.data(), kept, {keptTime[k], k});
            if (p >= kept || order[size_t(p)].Lap != k)
                return false;
            placed.push_back(k);
            left.push_back(p);
        }
    }
    std::sort(left.begin(), left.end());
    // Placing costs the square of the laps placed: many at once (a lap
    // number far ahead of the last) are sorted afresh instead.
    if (n - kept > kMostPlaced - int32_t(placed.size()))
        return false;
    for (int32_t k = kept; k < n; ++k)
        placed.push_back(k);

    // Where each placed lap goes: the laps of the old order before it that
    // stay, and the placed laps before it (laps in ascending time, equal
    // times in lap order).
    std::vector<int32_t>& at = cache.PlacedAt;
    std::vector<int32_t>& taken = cache.Taken;
    at.clear();
    for (size_t i = 0; i < placed.size(); ++i) {
        const int32_t k = placed[i];
        const TKey key {source[k].LapTime, k};
        const int32_t before = CountBefore(order.data(), kept, key);
        int32_t q = before - int32_t(std::lower_bound(left.begin(), left.end(), before) - left.begin());
        for (const int32_t j : placed)
            q += KeyLess({source[j].LapTime, j}, key);
        at.push_back(q);
    }
    taken.assign(at.begin(), at.end());
    std::sort(taken.begin(), taken.end());
    if (std::adjacent_find(taken.begin(), taken.end()) != taken.end())
        return false;
    static thread_local std::vector<TBlock> runs;
    if (!FindRuns(left, taken, kept, n, runs))
        return false;

    // The order is moved run by run: a run moving up lands only on places
    // that were left, that are new, or that are held by runs after it that
    // move up too, so those go first; likewise runs moving down in ascending
    // order.
    order.resize(size_t(n));
    int32_t movedFrom = n;
    int32_t movedTo = 0;
    auto move = [&](const TBlock& m) {
        std::memmove(order.data() + m.To, order.data() + m.From, sizeof(TKey) * size_t(m.Count));
        movedFrom = std::min(movedFrom, m.To);
        movedTo = std::max(movedTo, m.To + m.Count);
    };
    for (size_t b = runs.size(); b-- > 0;) {
        if (runs[b].To > runs[b].From)
            move(runs[b]);
    }
    for (const TBlock& m : runs) {
        if (m.To < m.From)
            move(m);
    }
    cache.Time.resize(size_t(n));
    cache.Copied.resize(size_t(n));
    c.FastestLaps.setLength(n);
    TLapTimes* d = c.FastestLaps.data();
    NoteStale(cache, movedFrom, movedTo);
    for (size_t i = 0; i < placed.size(); ++i) {
        const int32_t k = placed[i];
        cache.Time[size_t(k)] = source[k].LapTime;
        order[size_t(at[i])] = {source[k].LapTime, k};
        CopyWhole(cache, d, at[i], k, source[k]);
    }
    return true;
}

// Copies of the laps, the one at place p being lap order[p].Lap (order
// holds every lap once): each made empty, then assigned. The plain form of
// CopiesInOrder.
DynArray<TLapTimes> CopiesInOrderPlain(const DynArray<TLapTimes>& laps, const TKey* order, int32_t n)
{
    DynArray<TLapTimes> out;
    out.setLength(n);
    TLapTimes* d = out.data();
    for (int32_t p = 0; p < n; ++p)
        d[p] = laps[order[p].Lap];
    return out;
}

// The same as one copy of the laps in lap order whose copies are then moved
// to their places cycle by cycle: no copy is made empty first, and a lap
// already at its place (every lap, when they were in order) is not moved.
// A lap number far ahead sorts thousands of laps afresh.
DynArray<TLapTimes> CopiesInOrder(const DynArray<TLapTimes>& laps, const TKey* order, int32_t n)
{
    DynArray<TLapTimes> out = laps.copy();
    if (n <= 0)
        return out;
    TLapTimes* d = out.data();
    static thread_local std::vector<uint8_t> done;
    done.assign(size_t(n), 0);
    for (int32_t p = 0; p < n; ++p) {
        if (done[size_t(p)] || order[p].Lap == p)
            continue;
        // Place p's copy is held while the cycle through it moves each copy
        // it needs into the place that was just emptied.
        TLapTimes held = std::move(d[p]);
        int32_t j = p;
        for (;;) {
            done[size_t(j)] = 1;
            const int32_t k = order[j].Lap;
            if (k == p) {
                d[j] = std::move(held);
                break;
            }
            d[j] = std::move(d[k]);
            j = k;
        }
    }
    return out;
}

std::vector<TKey> KeysOf(const std::vector<int32_t>& order)
{
    std::vector<TKey> keys(order.size());
    for (size_t p = 0; p < order.size(); ++p)
        keys[p] = {0, order[p]};
    return keys;
}

} // namespace

DynArray<TLapTimes> LapCopiesInOrder(const DynArray<TLapTimes>& laps, const std::vector<int32_t>& order)
{
    return CopiesInOrder(laps, KeysOf(order).data(), int32_t(order.size()));
}

DynArray<TLapTimes> LapCopiesInOrderPlain(const DynArray<TLapTimes>& laps, const std::vector<int32_t>& order)
{
    return CopiesInOrderPlain(laps, KeysOf(order).data(), int32_t(order.size()));
}

void RefreshFastestLaps(int32_t index, TCompetitorInfo& c, bool everyLap)
{
    const DynArray<TLapTimes>& laps = c.LapTimes;
    const int32_t n = laps.length();
    if (index < 0)
        return;
    if (size_t(index) >= gCache.size())
        gCache.resize(size_t(index) + 1);
    TFastestCache& cache = gCache[size_t(index)];

    const int32_t kept = int32_t(cache.Order.size());
    // Laps from firstChanged on may have a time other than the one they were
    // placed with. The last few are always compared: a lap being timed may be
    // written through a reference taken before the mark was.
    const DynArray<TLapTimes>::WriteMark mark = c.LapTimes.takeWriteMark(kMarkReader);
    const bool trusted = mark.storage && mark.storage == cache.MarkStorage && mark.take == cache.MarkTake + 1;
    const int32_t firstChanged = trusted ? std::clamp(mark.lowest, 0, std::max(0, kept - kRecentLaps)) : 0;
    cache.MarkStorage = mark.storage;
    cache.MarkTake = mark.take;
    const bool incremental = kept > 0 && kept <= n && cache.Array.sharesWith(c.FastestLaps)
        && c.FastestLaps.length() == kept && !laps.sharesWith(c.FastestLaps)
        && PlaceChangedLaps(cache, c, kept, firstChanged);
    if (!incremental) {
        // The array kept so far is left whole for whoever else holds it.
        WriteStalePlaces(cache);
        cache.Order.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i)
            cache.Order[size_t(i)] = {laps[i].LapTime, i};
        // Laps in lap order are often sorted already: a car's first lap, or a
        // lap number far ahead, which leaves the laps before it without a time.
        if (!std::is_sorted(cache.Order.begin(), cache.Order.end(), KeyLess))
            std::sort(cache.Order.begin(), cache.Order.end(), KeyLess);
        DynArray<TLapTimes> fresh = CopiesInOrder(laps, cache.Order.data(), n);
        cache.Copied.resize(size_t(n));
        for (int32_t k = 0; k < n; ++k)
            cache.Copied[size_t(k)] = {laps[k].LapTime, laps[k].Lap};
        c.FastestLaps = fresh;
        cache.Array = fresh;
        cache.Time.resize(size_t(n));
        for (int32_t k = 0; k < n; ++k)
            cache.Time[size_t(k)] = laps[k].LapTime;
        return;
    }
    // The laps placed just now are fresh copies. Of the others only the last
    // few are still being written (sections, flags, fuel of the lap in
    // progress); a lap whose time changed was placed again above. Comparing
    // every copy at every lap would read the whole array each time, which in
    // a long race costs more than all the rest of a lap's work, so the older
    // copies are compared only when the whole array is read (SyncFastestLaps).
    TLapTimes* out = c.FastestLaps.data();
    const TLapTimes* source = laps.data();
    const TKey* order = cache.Order.data();
    auto compare = [&](int32_t p, int32_t k) {
        if (!SameLap(PlaceCopy(cache, out, p), source[k]))
            CopyWhole(cache, out, p, k, source[k]);
    };
    if (everyLap) {
        for (int32_t p = 0; p < n; ++p)
            compare(p, order[p].Lap);
    } else {
        // A lap placed just now is a whole copy already; the others' places
        // are found by the search (the order is strict and holds the kept times).
        const std::vector<int32_t>& placed = cache.Placed;
        for (int32_t k = std::max(0, std::min(kept, n) - kRecentLaps); k < n; ++k) {
            if (std::find(placed.begin(), placed.end(), k) == placed.end())
                compare(CountBefore(order, n, {cache.Time[size_t(k)], k}), k);
        }
    }
    // The laps up to the best lap's place and the one after are read at once
    // (the second-best lap), so their copies are written now: those among the
    // stale places, as every other copy has its lap's number and time already.
    if (cache.StaleFrom < cache.StaleTo) {
        int32_t front = 0;
        while (front < n && cache.Copied[size_t(order[front].Lap)].LapTime < c.BestLapTime)
            ++front;
        for (int32_t p = cache.StaleFrom, end = std::min({n, front + 2, cache.StaleTo}); p < end; ++p)
            PlaceCopy(cache, out, p);
    }
    // With every lap compared every copy was written above.
    if (everyLap)
        cache.StaleFrom = cache.StaleTo = 0;
}

void SyncFastestLapTimes()
{
    if (!gAnyStale)
        return;
    for (TFastestCache& cache : gCache)
        WriteStalePlaces(cache);
    gAnyStale = false;
}

void SyncFastestLaps()
{
    SyncFastestLapTimes();
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        TCompetitorInfo& c = LiveCompetitors[i];
        // Only arrays this file keeps: one read from a session file is left as it came.
        if (c.LapTimes.isEmpty() || size_t(i) >= gCache.size())
            continue;
        const TFastestCache& cache = gCache[size_t(i)];
        if (!cache.Order.empty() && cache.Array.sharesWith(c.FastestLaps)
            && c.FastestLaps.length() == int32_t(cache.Order.size()))
            RefreshFastestLaps(i, c, true);
    }
}

void ForgetFastestLaps()
{
    SyncFastestLapTimes();
    gCache.clear();
}

void LeaveFastestLapsToProcessEnd()
{
    // Kept where a leak checker finds them.
    static auto* const left = new std::vector<std::vector<TFastestCache>>;
    left->emplace_back().swap(gCache);
    gAnyStale = false;
}

// One car's kept order: the order, each lap's number and time as its copy
// last got them, and the places whose copies are behind those.
struct TKeptOrder {
    bool WithArray = false;
    std::vector<TKey> Order;
    std::vector<TCopied> Copied;
    int32_t StaleFrom = 0;
    int32_t StaleTo = 0;
};

struct TFastestLapOrders {
    std::vector<TKeptOrder> Cars;
};

std::shared_ptr<const TFastestLapOrders> KeepFastestLapOrders()
{
    auto kept = std::make_shared<TFastestLapOrders>();
    // Read through a const view: no write mark of the live cars moves.
    const DynArray<TCompetitorInfo>& cars = std::as_const(LiveCompetitors);
    kept->Cars.resize(std::min(gCache.size(), size_t(std::max(0, cars.length()))));
    for (size_t i = 0; i < kept->Cars.size(); ++i) {
        const TFastestCache& cache = gCache[i];
        TKeptOrder& car = kept->Cars[i];
        const size_t n = cache.Order.size();
        // Only an order kept for the car's own array goes on from where it was.
        car.WithArray = n > 0 && cache.Array.sharesWith(cars[int32_t(i)].FastestLaps)
            && size_t(cache.Array.length()) == n && cache.Time.size() == n && cache.Copied.size() == n;
        if (!car.WithArray)
            continue;
        car.Order = cache.Order;
        car.Copied = cache.Copied;
        car.StaleFrom = cache.StaleFrom;
        car.StaleTo = cache.StaleTo;
    }
    return kept;
}

int64_t FastestLapOrderBytes(const TFastestLapOrders& kept)
{
    int64_t bytes = int64_t(kept.Cars.capacity() * sizeof(TKeptOrder));
    for (const TKeptOrder& car : kept.Cars)
        bytes += int64_t(car.Order.capacity() * sizeof(TKey) + car.Copied.capacity() * sizeof(TCopied));
    return bytes;
}

void PutBackFastestLapOrders(const TFastestLapOrders& kept)
{
    gCache.clear();
    gAnyStale = false;
    const DynArray<TCompetitorInfo>& cars = std::as_const(LiveCompetitors);
    gCache.resize(std::min(kept.Cars.size(), size_t(std::max(0, cars.length()))));
    for (size_t i = 0; i < gCache.size(); ++i) {
        const TKeptOrder& from = kept.Cars[i];
        const DynArray<TLapTimes>& array = cars[int32_t(i)].FastestLaps;
        const int32_t n = int32_t(from.Order.size());
        if (!from.WithArray || array.length() != n)
            continue;
        TFastestCache& cache = gCache[i];
        // Each lap's time as placed is its key's (the order holds every lap once).
        cache.Time.assign(size_t(n), 0);
        std::vector<bool> seen(static_cast<size_t>(n));
        bool whole = true;
        for (const TKey& key : from.Order) {
            if (key.Lap < 0 || key.Lap >= n || seen[size_t(key.Lap)]) {
                whole = false;
                break;
            }
            seen[size_t(key.Lap)] = true;
            cache.Time[size_t(key.Lap)] = key.Time;
        }
        if (!whole) {
            cache = TFastestCache();
            continue;
        }
        cache.Array = array;
        cache.Order = from.Order;
        cache.Copied = from.Copied;
        // The laps' write marks are the new arrays': every lap is compared at the next refresh.
        cache.MarkStorage = nullptr;
        cache.MarkTake = 0;
        NoteStale(cache, from.StaleFrom, from.StaleTo);
    }
}
