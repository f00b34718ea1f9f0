// Tow analysis and a lap against a base lap, line by line and section by section.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphRefresh.h"

void DrawTowAnalysis(TRefreshContext&)
{
}

void DrawLapDiffAnalysis(TRefreshContext&)
{
}

void DrawLapSectionAnalysis(TRefreshContext&)
{
}
