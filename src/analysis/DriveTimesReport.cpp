#include "analysis/AnalysisWindows.h"

void RegisterDriveTimesReportWindow() {}
