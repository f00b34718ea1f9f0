#pragma once
// The figures of tow analysis and lap comparisons on the chart benchmarks' race.

#include "../ChartBench.h"

namespace lv::bench {

inline void BenchLapAnalysisCharts(ChartBench&)
{
}

} // namespace lv::bench
