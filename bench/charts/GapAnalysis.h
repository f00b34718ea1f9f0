#pragma once
// The figures of gap analysis on the chart benchmarks' race.

#include "../ChartBench.h"

namespace lv::bench {

inline void BenchGapAnalysisCharts(ChartBench&)
{
}

} // namespace lv::bench
