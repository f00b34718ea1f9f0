#pragma once
// The base-lap and compare-lap items of the graph window's menu, as the lap
// comparison charts and the telemetry chart read them.

#include "analysis/calc/LapAnalysisCalc.h"

class TfrmGraphAnalysis;

// The checked item of "Select Base Lap" (None when none is).
graph::TBaseLapItem CheckedBaseLapItem(const TfrmGraphAnalysis& w);
// The checked item of "Select Lap" (None when none is).
graph::TCompareLapItem CheckedCompareLapItem(const TfrmGraphAnalysis& w);
