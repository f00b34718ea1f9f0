#pragma once
// The telemetry chart's plotters, each filling the series at the counter for
// the car at ctx.CompetitorIndex: one channel of the car's ring of recent
// samples, or one channel of a stored lap trace (nothing, and no series, for
// no trace).

#include "analysis/GraphRefresh.h"
#include "analysis/calc/TelemetryChartCalc.h"

#include <QString>

void PlotLiveTelemetryChannel(TRefreshContext& ctx, const graph::TTelemetryChannel& channel);
void PlotLapTelemetryChannel(TRefreshContext& ctx, const graph::TTelemetryChannel& channel, const TTelemetryList* trace,
                             const QString& tag);
// The window caption after a draw of `seconds`: the time shown above 0.1 s.
QString TelemetryCaption(double seconds);
