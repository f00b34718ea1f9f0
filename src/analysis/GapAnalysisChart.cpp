// Gap analysis: each car's gap to the lap leader, the current leader, one car or an average lap.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphRefresh.h"

void DrawGapAnalysis(TRefreshContext&)
{
}
