#include "analysis/AnalysisWindows.h"

void RegisterGraphWindows() {}
