#pragma once
// The figures of lap-time charts on the chart benchmarks' race.

#include "../ChartBench.h"

namespace lv::bench {

inline void BenchLapTimesCharts(ChartBench&)
{
}

} // namespace lv::bench
