#include "bridge/LapsByTime.h"

#include "model/Passes.h"

#include <utility>

namespace {

// More cars than any field holds: a stray index keeps no order.
constexpr int32_t kKeptCars = 1024;

bool sameTimes(const TLapTimes* laps, int32_t n, const std::vector<int64_t>& times)
{
    if (size_t(n) != times.size())
        return false;
    for (int32_t i = 0; i < n; ++i) {
        if (laps[i].LapTime != times[size_t(i)])
            return false;
    }
    return true;
}

} // namespace

DynArray<TLapTimes> LapsByTimePlain(const DynArray<TLapTimes>& laps)
{
    DynArray<TLapTimes> sorted = laps.copy();
    SortLapsByTime(sorted);
    return sorted;
}

DynArray<TLapTimes> LapsByTime(const DynArray<TLapTimes>& laps, TLapTimeOrder& kept)
{
    const int32_t n = laps.length();
    if (n < 2)
        return laps.copy();
    const TLapTimes* d = laps.data();
    if (!sameTimes(d, n, kept.Times)) {
        // The sort itself, over stand-ins that carry each lap's time and index:
        // equal times then come out in the order the laps themselves would.
        DynArray<TLapTimes> standIns;
        standIns.setLength(n);
        TLapTimes* s = standIns.data();
        kept.Times.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            s[i].LapTime = d[i].LapTime;
            s[i].Lap = i;
            kept.Times[size_t(i)] = d[i].LapTime;
        }
        SortLapsByTime(standIns);
        kept.Order.resize(size_t(n));
        const TLapTimes* sorted = std::as_const(standIns).data();
        for (int32_t k = 0; k < n; ++k)
            kept.Order[size_t(k)] = sorted[k].Lap;
    }
    DynArray<TLapTimes> out;
    out.reserve(n);
    for (int32_t k = 0; k < n; ++k)
        out.append(d[kept.Order[size_t(k)]]);
    return out;
}

TLapTimeOrder* KeptLapTimeOrder(int32_t car)
{
    // The thread's own: the car steps run where the model is kept.
    thread_local std::vector<TLapTimeOrder> kept;
    if (car < 0 || car >= kKeptCars)
        return nullptr;
    if (size_t(car) >= kept.size())
        kept.resize(size_t(car) + 1);
    return &kept[size_t(car)];
}
