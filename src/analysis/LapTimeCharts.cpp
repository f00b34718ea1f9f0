// Lap-time charts: lap times or speeds per car or driver.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphRefresh.h"

void DrawLapTimeAnalysis(TRefreshContext&)
{
}

void DrawLapTimeVsLapsSincePit(TRefreshContext&)
{
}
