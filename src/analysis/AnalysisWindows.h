#pragma once
// The analysis windows' rows in the program's window list; the program calls these at start-up.

// The "Graph" row: PopUps > "Add Graph" opens one more graph-analysis window each click.
void RegisterGraphWindows();
// The report rows: "frmDriveTimesReport" and "frmStintReport".
void RegisterReportWindows();
void RegisterDriveTimesReportWindow();
void RegisterStintReportWindow();
