#pragma once
// A car's laps in the order of their times (its FastestLaps), as
// SortLapsByTime leaves a copy of them. That order depends on the times alone,
// so it is kept per car and used again while the car's times stay the same: a
// car's Results records repeat between its laps, and each one would sort them.

#include "model/DynArray.h"
#include "model/Records.h"

#include <cstdint>
#include <vector>

struct TLapTimeOrder {
    std::vector<int64_t> Times; // the laps' times the order was found for
    std::vector<int32_t> Order; // Order[k]: the index of the lap at place k
};

// A copy of the laps sorted by time, through the kept order (found anew when
// the times differ from those it was found for).
DynArray<TLapTimes> LapsByTime(const DynArray<TLapTimes>& laps, TLapTimeOrder& kept);
// The same by a copy sorted afresh.
DynArray<TLapTimes> LapsByTimePlain(const DynArray<TLapTimes>& laps);
// The order kept for the car at this index by the calling thread; null for an
// index out of bounds (that car's laps are sorted afresh).
TLapTimeOrder* KeptLapTimeOrder(int32_t car);
