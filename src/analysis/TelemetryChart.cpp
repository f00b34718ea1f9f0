// The telemetry chart: live channels from the telemetry rings, stored lap traces against a base lap.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphRefresh.h"

void DrawTelemetry(TRefreshContext&)
{
}
