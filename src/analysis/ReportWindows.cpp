/*
 * Registers the drive times report window, then the stint report window.
 */
#include "analysis/AnalysisWindows.h"

void RegisterReportWindows()
{
    RegisterDriveTimesReportWindow();
    RegisterStintReportWindow();
}
