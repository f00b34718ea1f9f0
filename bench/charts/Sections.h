#pragma once
// The figures of section-time and average lap-time charts on the chart benchmarks' race.

#include "../ChartBench.h"

namespace lv::bench {

inline void BenchSectionsCharts(ChartBench&)
{
}

} // namespace lv::bench
