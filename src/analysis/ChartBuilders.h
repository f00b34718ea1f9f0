#pragma once
// The chart types' builders, each bound to its dispatch row by name in
// GraphRefresh.cpp. Every builder keeps the series-counter contract of
// GraphRefresh.h. One file a family:
//   GapAnalysisChart.cpp   gap to a reference car or average lap
//   LapAnalysisCharts.cpp  tow analysis, lap against a base lap (accumulated, by section)
//   LapTimeCharts.cpp      lap times by lap, time of day, elapsed time, laps since pitting
//   RaceGapCharts.cpp      gap on track, gap to the leader, push-to-pass and passes
//   TelemetryChart.cpp     live telemetry channels and stored lap traces
//   SectionCharts.cpp      one section's times, running average lap times

struct TRefreshContext;

void DrawGapAnalysis(TRefreshContext& ctx);

void DrawTowAnalysis(TRefreshContext& ctx);
void DrawLapDiffAnalysis(TRefreshContext& ctx);
void DrawLapSectionAnalysis(TRefreshContext& ctx);

void DrawLapTimeAnalysis(TRefreshContext& ctx);
void DrawLapTimeVsLapsSincePit(TRefreshContext& ctx);

void DrawGapOnTrackAnalysis(TRefreshContext& ctx);
void DrawGapToLeaderAnalysis(TRefreshContext& ctx);
void DrawP2PRemaining(TRefreshContext& ctx);
void DrawP2PUsed(TRefreshContext& ctx);
void DrawP2PUsedPerSection(TRefreshContext& ctx);
void DrawPassesPerSection(TRefreshContext& ctx);
void DrawPassesPerLap(TRefreshContext& ctx);

void DrawTelemetry(TRefreshContext& ctx);

void DrawSectionAnalysis(TRefreshContext& ctx);
void DrawAverageLapTimes(TRefreshContext& ctx);
