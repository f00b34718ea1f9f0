#pragma once
// The figures of the telemetry chart on the chart benchmarks' race.

#include "../ChartBench.h"

namespace lv::bench {

inline void BenchTelemetryCharts(ChartBench&)
{
}

} // namespace lv::bench
