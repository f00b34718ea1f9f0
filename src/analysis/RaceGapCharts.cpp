// Race gap charts (on track, to the leader), push-to-pass and passes charts.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphRefresh.h"

void DrawGapOnTrackAnalysis(TRefreshContext&)
{
}

void DrawGapToLeaderAnalysis(TRefreshContext&)
{
}

void DrawP2PRemaining(TRefreshContext&)
{
}

void DrawP2PUsed(TRefreshContext&)
{
}

void DrawP2PUsedPerSection(TRefreshContext&)
{
}

void DrawPassesPerSection(TRefreshContext&)
{
}

void DrawPassesPerLap(TRefreshContext&)
{
}
