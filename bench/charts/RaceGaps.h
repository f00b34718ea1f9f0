#pragma once
// The figures of race gap, push-to-pass and passes charts on the chart benchmarks' race.

#include "../ChartBench.h"

namespace lv::bench {

inline void BenchRaceGapsCharts(ChartBench&)
{
}

} // namespace lv::bench
