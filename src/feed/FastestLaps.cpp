#include "feed/FastestLaps.h"

#include "feed/FeedModel.h"
#include "model/FieldTables.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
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
    std::vector<int32_t> Places;   // scratch: their places, last first
};

std::vector<TFastestCache> gCache;

// Inserts a copy of item before pos. A new lap usually lands mid-array (and
// the lap filed before it, whose time came later, moves too), and
// shifting hundreds of laps member by member (every text and list handle
// moved) cost more than the rest of the lap's work in a long race. The lap's
// members are all relocatable (numbers, Qt texts, shared-pointer handles, raw
// pointers), as Qt's own containers assume for its texts, so the tail is moved
// up as bytes and the copy built in the gap.
void insertShifting(DynArray<TLapTimes>& laps, int32_t pos, const TLapTimes& item)
{
    const int32_t n = laps.length();
    if (pos < 0 || pos >= n) {
        laps.insert(pos, item);
        return;
    }
    TLapTimes copy = item;
    laps.setLength(n + 1);
    TLapTimes* d = laps.data();
    d[n].~TLapTimes();
    std::memmove(static_cast<void*>(d + pos + 1), static_cast<const void*>(d + pos), size_t(n - pos) * sizeof(TLapTimes));
    new (d + pos) TLapTimes(std::move(copy));
}

// Removes the element at pos, moving the tail down as bytes (see above).
void removeShifting(DynArray<TLapTimes>& laps, int32_t pos)
{
    const int32_t n = laps.length();
    if (pos < 0 || pos >= n)
        return;
    TLapTimes* d = laps.data();
    d[pos].~TLapTimes();
    std::memmove(static_cast<void*>(d + pos), static_cast<const void*>(d + pos + 1), size_t(n - pos - 1) * sizeof(TLapTimes));
    new (d + n - 1) TLapTimes();
    laps.setLength(n - 1);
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
    // Laps in ascending time; equal times in lap order.
    auto before = [&laps](int32_t a, int32_t b) {
        const int64_t ta = laps[a].LapTime;
        const int64_t tb = laps[b].LapTime;
        return ta != tb ? ta < tb : a < b;
    };

    const int32_t kept = int32_t(cache.Order.size());
    bool incremental = kept > 0 && kept <= n && cache.Array.sharesWith(c.FastestLaps)
        && c.FastestLaps.length() == kept;
    if (incremental) {
        // A lap whose time changed since it was placed (the lap still running
        // when the last lap was filed gets its time later) leaves its place and
        // goes in again like a new lap; the others keep their sorted places.
        std::vector<int32_t>& moved = cache.Moved;
        moved.clear();
        for (int32_t k = 0; k < kept; ++k) {
            if (laps[k].LapTime != cache.Time[size_t(k)])
                moved.push_back(k);
        }
        if (!moved.empty()) {
            cache.Position.resize(size_t(kept));
            for (int32_t p = 0; p < kept; ++p)
                cache.Position[size_t(cache.Order[size_t(p)])] = p;
            std::vector<int32_t>& places = cache.Places;
            places.clear();
            for (const int32_t k : moved)
                places.push_back(cache.Position[size_t(k)]);
            std::sort(places.begin(), places.end(), std::greater<int32_t>());
            for (const int32_t p : places) {
                cache.Order.erase(cache.Order.begin() + p);
                removeShifting(c.FastestLaps, p);
            }
        }
        cache.Time.resize(size_t(n));
        auto place = [&](int32_t k) {
            const auto at = std::upper_bound(cache.Order.begin(), cache.Order.end(), k, before);
            const int32_t pos = int32_t(at - cache.Order.begin());
            cache.Order.insert(at, k);
            insertShifting(c.FastestLaps, pos, laps[k]);
            cache.Time[size_t(k)] = laps[k].LapTime;
        };
        for (const int32_t k : moved)
            place(k);
        for (int32_t k = kept; k < n; ++k)
            place(k);
        for (size_t p = 1; p < cache.Order.size() && incremental; ++p)
            incremental = before(cache.Order[p - 1], cache.Order[p]);
    }
    if (!incremental) {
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
