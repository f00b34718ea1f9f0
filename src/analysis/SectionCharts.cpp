// Section-time and average lap-time charts.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphRefresh.h"

void DrawSectionAnalysis(TRefreshContext&)
{
}

void DrawAverageLapTimes(TRefreshContext&)
{
}
