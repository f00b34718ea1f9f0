#pragma once
// The graph window's refresh pass and the seam the chart builders plug into.
//
// A pass picks the cars, titles a chart without cars, runs the builder of the
// checked chart type (the dispatch rows of graph::DispatchRows, bound to
// functions in ChartBuilders()), lays the weather channels over a
// time-of-day chart, removes the surplus series and repaints once.
//
// Series-counter contract, for every builder:
//  1. Start with ctx.SeriesCounter = 0 (BeginBuilder does it).
//  2. Draw one kind of series only: BeginBuilder(ctx, kind) first removes every
//     series of another kind.
//  3. Per car of ctx.Window.CarList drawn: NextSeries(ctx, kind) gives the series
//     at the counter (made when missing, the same object as last pass), empty;
//     fill it (replace() in bulk), title it; the counter is then one further.
//     A car that is skipped takes no series.
//  4. Read the model only through ctx.View; never write it.
// Overlays continue from the counter; the pass removes what is left above it.

#include "analysis/Chart.h"
#include "model/DisplayTick.h"

#include <span>
#include <vector>

class TfrmGraphAnalysis;

struct TRefreshContext {
    TRefreshContext(TfrmGraphAnalysis& window, graph::TChart& chart, const TDisplayView& view)
        : Window(window), Chart(chart), View(view)
    {
    }
    TfrmGraphAnalysis& Window;
    graph::TChart& Chart;
    const TDisplayView& View;
    int SeriesCounter = 0;
    // The car the pass is at; -1 before any.
    int32_t CompetitorIndex = -1;
    // The colour of ordinary points: the series' own.
    TColor PointColor = graph::clSeriesColor;
    double MinY = 0;
    double MaxY = 0;
    // A per-lap table a builder may size and fill; freed with the pass.
    std::vector<int32_t> LapTable;
};

using TChartBuilder = void (*)(TRefreshContext& ctx);

struct TBuilderBinding {
    const char* Name; // a builder name of graph::DispatchRows()
    TChartBuilder Build;
};
// The builders that exist; a dispatch row whose name is missing here runs nothing.
std::span<const TBuilderBinding> ChartBuilders();
TChartBuilder FindChartBuilder(const char* name);
// Binds a builder to its dispatch row by name and returns the one it replaces
// (a chart type's own file, or a test standing in for it).
TChartBuilder BindChartBuilder(const char* name, TChartBuilder build);

// Contract helpers for the builders.
void BeginBuilder(TRefreshContext& ctx, graph::TSeriesKind kind);
graph::TChartSeries& NextSeries(TRefreshContext& ctx, graph::TSeriesKind kind);
// The same, styled for the car (the window's Prepare*Series of the kind): use this for a car's series.
graph::TChartSeries& NextCarSeries(TRefreshContext& ctx, graph::TSeriesKind kind, const TCompetitorInfo& car);

// The weather overlays of a pass (after the builder, "vs Time Of Day" only, over a time axis).
void DrawWeatherChannels(TRefreshContext& ctx);
