#include "analysis/AnalysisWindows.h"

void RegisterStintReportWindow() {}
