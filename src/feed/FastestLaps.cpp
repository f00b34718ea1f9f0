#include "feed/FastestLaps.h"

#include "feed/FeedModel.h"
#include "model/FieldTables.h"

#include <algorithm>
#include <cstring>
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

// The sorted lap order kept per competitor since the last lap, with a handle on
// the array it was written into.
struct TFastestCache {
    DynArray<TLapTimes> Array;
    std::vector<int32_t> Order;
    std::vector<int32_t> Position; // inverse of Order
    std::vector<int64_t> Time;     // each lap's time when it was put in its place
    std::vector<int32_t> Moved;    // scratch: laps whose time changed since
    std::vector<uint8_t> Fresh;    // scratch: per lap, copied anew at this refresh
    std::vector<uint8_t> Gone;     // scratch: per old place, its copy dropped
};

std::vector<TFastestCache> gCache;

// One run of copies that keep their order and all move by the same distance.
struct TBlock {
    int32_t From;
    int32_t To;
    int32_t Count;
};

// Brings the array from the old order to the new one. Usually one lap leaves
// a place near the front (the lap in progress, still without a time), the
// next lap in progress takes that place and the finished lap goes in
// mid-array, so every copy behind it moves up one place: several hundred whole
// copies of ~500 bytes per lap in a long race, most of a lap's work. What is
// read of a copy between two syncs is only its lap number and time (the
// grids, the second-best lap), so only those move with their place; the
// fresh copies are made whole, and every copy is made whole again when the
// whole array is read (SyncFastestLaps compares every copy with its lap). A
// copy's other members meanwhile may be another lap's, which no one reads.
void ReorderCopies(DynArray<TLapTimes>& out, const DynArray<TLapTimes>& laps, const TFastestCache& cache)
{
    const int32_t n = laps.length();
    const std::vector<uint8_t>& gone = cache.Gone;
    const std::vector<uint8_t>& fresh = cache.Fresh;
    const std::vector<int32_t>& order = cache.Order;
    // Each copy that stays is the next one of the old order not dropped (the
    // staying copies keep their relative order); runs of them that move by
    // the same distance are gathered.
    static thread_local std::vector<TBlock> blocks;
    blocks.clear();
    int32_t from = 0;
    for (int32_t q = 0; q < n; ++q) {
        if (fresh[size_t(order[size_t(q)])])
            continue;
        while (gone[size_t(from)])
            ++from;
        if (from != q) {
            TBlock* last = blocks.empty() ? nullptr : &blocks.back();
            if (last && last->From + last->Count == from && last->To + last->Count == q)
                ++last->Count;
            else
                blocks.push_back({from, q, 1});
        }
        ++from;
    }
    out.setLength(n);
    TLapTimes* d = out.data();
    // A run moving up lands only on places whose copies were dropped, that are
    // new, or that are held by runs after it that move up too, so those go
    // first (each run from its far end); likewise runs moving down in
    // ascending order.
    for (size_t b = blocks.size(); b-- > 0;) {
        const TBlock& m = blocks[b];
        if (m.To > m.From) {
            for (int32_t i = m.Count - 1; i >= 0; --i) {
                d[m.To + i].Lap = d[m.From + i].Lap;
                d[m.To + i].LapTime = d[m.From + i].LapTime;
            }
        }
    }
    for (const TBlock& m : blocks) {
        if (m.To < m.From) {
            for (int32_t i = 0; i < m.Count; ++i) {
                d[m.To + i].Lap = d[m.From + i].Lap;
                d[m.To + i].LapTime = d[m.From + i].LapTime;
            }
        }
    }
    const TLapTimes* source = laps.data();
    for (int32_t q = 0; q < n; ++q) {
        const int32_t k = order[size_t(q)];
        if (fresh[size_t(k)])
            d[q] = source[k];
    }
}

// Laps at the end of the car's list compared again at every refresh.
constexpr int32_t kRecentLaps = 3;

} // namespace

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
    bool incremental = kept > 0 && kept <= n && cache.Array.sharesWith(c.FastestLaps)
        && c.FastestLaps.length() == kept && !laps.sharesWith(c.FastestLaps);
    if (incremental) {
        // Laps in ascending time; equal times in lap order. Every lap in the
        // order, and every lap being placed, has its current time in Time.
        const int64_t* time = cache.Time.data();
        auto before = [&time](int32_t a, int32_t b) {
            const int64_t ta = time[a];
            const int64_t tb = time[b];
            return ta != tb ? ta < tb : a < b;
        };
        // A lap whose time changed since it was placed (the lap still running
        // when the last lap was filed gets its time later) leaves its place and
        // goes in again like a new lap; the others keep their sorted places.
        std::vector<int32_t>& moved = cache.Moved;
        moved.clear();
        for (int32_t k = 0; k < kept; ++k) {
            if (laps[k].LapTime != cache.Time[size_t(k)])
                moved.push_back(k);
        }
        cache.Fresh.assign(size_t(n), 0);
        cache.Gone.assign(size_t(kept), 0);
        if (!moved.empty()) {
            cache.Position.resize(size_t(kept));
            for (int32_t p = 0; p < kept; ++p)
                cache.Position[size_t(cache.Order[size_t(p)])] = p;
            for (const int32_t k : moved) {
                cache.Gone[size_t(cache.Position[size_t(k)])] = 1;
                cache.Fresh[size_t(k)] = 1;
            }
            // The order without them, in one pass.
            int32_t w = 0;
            for (int32_t p = 0; p < kept; ++p) {
                if (!cache.Gone[size_t(p)])
                    cache.Order[size_t(w++)] = cache.Order[size_t(p)];
            }
            cache.Order.resize(size_t(w));
        }
        cache.Time.resize(size_t(n));
        time = cache.Time.data();
        auto place = [&](int32_t k) {
            cache.Time[size_t(k)] = laps[k].LapTime;
            cache.Fresh[size_t(k)] = 1;
            const auto at = std::upper_bound(cache.Order.begin(), cache.Order.end(), k, before);
            cache.Order.insert(at, k);
        };
        for (const int32_t k : moved)
            place(k);
        for (int32_t k = kept; k < n; ++k)
            place(k);
        for (size_t p = 1; p < cache.Order.size() && incremental; ++p)
            incremental = before(cache.Order[p - 1], cache.Order[p]);
        if (incremental && int32_t(cache.Order.size()) == n)
            ReorderCopies(c.FastestLaps, laps, cache);
        else
            incremental = false;
    }
    if (!incremental) {
        auto before = [&laps](int32_t a, int32_t b) {
            const int64_t ta = laps[a].LapTime;
            const int64_t tb = laps[b].LapTime;
            return ta != tb ? ta < tb : a < b;
        };
        cache.Order.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i)
            cache.Order[size_t(i)] = i;
        std::sort(cache.Order.begin(), cache.Order.end(), before);
        DynArray<TLapTimes> fresh;
        fresh.setLength(n);
        for (int32_t p = 0; p < n; ++p)
            fresh[p] = laps[cache.Order[size_t(p)]];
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
    cache.Position.resize(size_t(n));
    for (int32_t p = 0; p < n; ++p)
        cache.Position[size_t(cache.Order[size_t(p)])] = p;
    TLapTimes* out = c.FastestLaps.data();
    const TLapTimes* source = laps.data();
    for (int32_t k = everyLap ? 0 : std::max(0, std::min(kept, n) - kRecentLaps); k < n; ++k) {
        TLapTimes& copy = out[cache.Position[size_t(k)]];
        if (!SameLap(copy, source[k]))
            copy = source[k];
    }
}

void SyncFastestLaps()
{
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
    gCache.clear();
}
