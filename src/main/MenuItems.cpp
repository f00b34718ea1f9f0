/*
 * Holds the menu structure and start-up rules as constant tables and hands them out as read-only
 * views, so the code that builds and wires the menus needs no item names of its own for these
 * sets. Item names tie the tables together: a start-up rule, option entry or layout entry means
 * the row of the main table with exactly that name, so a rename has to be made in each of them.
 * Nothing here creates a menu or applies a rule. A name that finds no item can be reported through
 * one function, which logs it and then passes it to a replaceable handler.
 */
#include "main/MenuItems.h"

#include "model/Globals.h"

#include <QDebug>

#include <iterator>

namespace {

using K = TMenuKind;

// clang-format off
const TMenuItemDef kItems[] = {
    // File
    {"", "mnuFile", "&File", K::Menu, false, "", ""},
    {"mnuFile", "mnuMain", "Main", K::Command, false, "", "Home"},
    {"mnuFile", "mnuTrackEditor", "Track Editor", K::Command, false, "", "Ctrl+T"},
    {"mnuFile", "mnuConnecttoTimingScoring", "Connect T&&S", K::Check, false, "", ""},
    {"mnuFile", "mnuRelayServer", "Relay Server (9000)", K::Check, false, "", ""},
    {"mnuFile", "mnuGetSession", "Get Session", K::Command, false, "", "Ctrl+G", "Request Session Data from Server"},
    {"mnuFile", "mnuNew", "New", K::Menu, false, "", ""},
    {"mnuNew", "mnuNewDatabase", "Database", K::Command, false, "", ""},
    {"mnuNew", "mnuNewWeather", "Weather", K::Command, false, "", ""},
    {"mnuFile", "", "", K::Separator, false, "", ""},
    {"mnuFile", "mnuLoadSettings", "Load Settings", K::Command, false, "", ""},
    {"mnuFile", "mnuLoadStream", "Load Session", K::Command, false, "", "Ctrl+L"},
    {"mnuFile", "mnuLoadTelemetry", "Load Telemetry", K::Command, false, "", ""},
    {"mnuFile", "mnuRestoreSession", "Restore Session", K::Command, false, "", "Ctrl+R", "Restore stints and pit stops"},
    {"mnuFile", "mnuSave", "Save", K::Menu, false, "", ""},
    {"mnuSave", "mnuSaveSettings", "Save Settings", K::Command, false, "", ""},
    {"mnuSave", "mnuSaveStream", "Save Session", K::Command, false, "", "Ctrl+S"},
    {"mnuSave", "mnuSaveTelemetry", "Save Telemetry", K::Command, false, "", ""},
    {"mnuSave", "mnuSaveEntryList", "Save Entry List", K::Command, false, "", ""},
    {"mnuFile", "mnuGetEntryList", "Get Entry List", K::Command, false, "", ""},
    {"mnuFile", "mnuCopyDatabase", "Copy Database", K::Command, false, "", ""},
    {"mnuFile", "mnuCreateTimeCardtable", "Create TimeCard table", K::Command, false, "", ""},
    {"mnuFile", "mnuPopulateLapData", "Populate Lap Data", K::Command, false, "", ""},
    {"mnuFile", "mnuConfiguration", "Configuration", K::Command, false, "", ""},
    {"mnuFile", "mnuImport", "Import", K::Command, false, "", ""},
    {"mnuFile", "mnuExcelExport", "Excel Export", K::Command, false, "", ""},
    {"mnuFile", "mnuSaveCSV", "Save CSV", K::Command, false, "", ""},
    {"mnuFile", "mnuQuickPrint", "Quick Print", K::Command, false, "", "Ctrl+P"},
    {"mnuFile", "mnuPrintSetup", "Print Setup", K::Command, false, "", ""},
    {"mnuFile", "mnuStartAudit", "Start Audit", K::Command, false, "", ""},
    {"mnuFile", "mnuUploadLogfile", "Upload Logfile", K::Command, false, "", "Ctrl+U"},
    {"mnuFile", "mnuUSACWebSocket", "USAC WebSocket", K::Command, false, "", ""},
    {"mnuFile", "mnuSetDecryptionKey", "Set Decryption Key", K::Command, false, "", ""},
    {"mnuFile", "mnuKestraBridge", "Kestra Bridge", K::Command, false, "", "Ctrl+F10"},
    {"mnuFile", "", "", K::Separator, false, "", ""},
    {"mnuFile", "mnuExit", "Exit", K::Command, false, "", ""},

    // Options
    {"", "mnuOptions", "&Options", K::Menu, false, "", ""},
    {"mnuOptions", "mnuFilterSession", "Filter Session (disabled)", K::Command, false, "", ""},
    {"mnuOptions", "mnuSetTeamCar", "Set Team Car []", K::Command, false, "", ""},
    {"mnuOptions", "mnuOverRideAverageLaptime", "OverRide Average Laptime", K::Command, false, "", ""},
    {"mnuOptions", "mnuHideAllCars", "Hide All Cars", K::Command, false, "", ""},
    {"mnuOptions", "mnuGap2UsMenu", "Gap2Us", K::Menu, false, "", ""},
    {"mnuGap2UsMenu", "mnuGap2UsLaps", "Laps", K::Check, false, "", ""},
    {"mnuGap2UsMenu", "mnuGap2UsCompareElapsedTime", "Compare ElapsedTime", K::Radio, false, "gap2us", ""},
    {"mnuGap2UsMenu", "mnuGap2UsCalculateLaptimes", "Calculate w/Laptimes", K::Radio, true, "gap2us", ""},
    {"mnuOptions", "mnuSetFuelEconomy", "Set Fuel Economy", K::Command, false, "", ""},
    {"mnuOptions", "mnuMetric", "Metric (L, Km)", K::Check, false, "", ""},
    {"mnuOptions", "mnuShowMinutes", "m:ss.nnn", K::Check, true, "", ""},
    {"mnuOptions", "mnuTowFilter", "Tow Filter", K::Check, false, "", ""},
    {"mnuOptions", "mnuHideInactive", "Hide Inactive", K::Check, false, "", ""},
    {"mnuOptions", "mnuCombineQ", "Combine Q Sessions", K::Check, true, "", ""},
    {"mnuOptions", "mnuIgnoreNewSessionPrompt", "Ignore New Session Prompt", K::Check, false, "", ""},
    {"mnuOptions", "mnuUseIndividualMaxLaps", "Use Individual MaxLaps", K::Check, false, "", ""},
    {"mnuOptions", "mnuUseAlternateSectionNames", "Use Alternate Section Names", K::Check, false, "", ""},
    {"mnuOptions", "mnuSectionRankByPercent", "Section Rank By %", K::Check, false, "", ""},
    {"mnuOptions", "mnuDeltaPercentage", "Delta %", K::Check, false, "", ""},
    {"mnuOptions", "mnuUpdateLineChart", "Update LineChart", K::Check, false, "", ""},
    {"mnuOptions", "mnuIgnoreXElapsedTIme", "Ignore $X ElapsedTime", K::Check, false, "", ""},
    {"mnuOptions", "mnuSessionTime", "Session Time", K::Check, false, "", ""},
    {"mnuOptions", "mnuUseSystemClock", "Use System Clock", K::Check, false, "", ""},
    {"mnuOptions", "", "", K::Separator, false, "", ""},
    {"mnuOptions", "mnuTimeDistanceRace", "Time/Distance Race", K::Radio, true, "race", ""},
    {"mnuOptions", "mnuDistanceRace", "Distance Race", K::Radio, false, "race", ""},
    {"mnuOptions", "mnuTimedRace", "Timed Race", K::Radio, false, "race", ""},
    {"mnuOptions", "", "", K::Separator, false, "", ""},
    {"mnuOptions", "mnuSortByQRankPlus", "Sort by QRank+", K::Check, false, "", ""},
    {"mnuOptions", "mnuSortByNTR", "Sort By Non-Tow Rank", K::Check, false, "", ""},
    {"mnuOptions", "mnuSortbyQRank", "Sort by QRank", K::Check, false, "", ""},
    {"mnuOptions", "mnuSortScoreboard", "Sort Scoreboard", K::Check, true, "", ""},
    {"mnuOptions", "", "", K::Separator, false, "", ""},
    {"mnuOptions", "mnuValidateTimelines", "Validate Timelines", K::Check, false, "", ""},
    {"mnuOptions", "mnuMonitorDataFeed", "Monitor Data Feed", K::Check, false, "", ""},
    {"mnuOptions", "mnuMergePitLane", "Merge Pit Lane", K::Check, false, "", ""},
    {"mnuOptions", "mnuUseThread", "Use ProcessInputThread", K::Check, false, "", ""},
    {"mnuOptions", "mnuResetFlagTimesonFirstFlag", "Reset Flag Times on First Flag", K::Check, false, "", ""},
    {"mnuOptions", "mnuCalculateQRollingLapAverage", "Calculate Q Rolling Lap Average", K::Check, false, "", ""},
    {"mnuOptions", "mnuUpdateElapsedTime", "Update Elapsed Time", K::Check, false, "", ""},
    {"mnuOptions", "mnuDisplayRenderTimes", "Display Render Times", K::Check, false, "", ""},
    {"mnuOptions", "mnuAutoSaveCSV", "AutoSave CSV", K::Check, false, "", ""},
    {"mnuOptions", "mnuBasicCSV", "Basic CSV", K::Check, false, "", ""},

    // Layout
    {"", "mnuLayout", "&Layout", K::Menu, false, "", ""},
    {"mnuLayout", "mnuRaceOval", "Race Oval", K::Radio, false, "layout", ""},
    {"mnuLayout", "mnuRaceRoad", "Race Road", K::Radio, false, "layout", ""},
    {"mnuLayout", "mnuPracticeOval", "Practice Oval", K::Radio, false, "layout", ""},
    {"mnuLayout", "mnuPracticeRoad", "Practice Road", K::Radio, false, "layout", ""},
    {"mnuLayout", "mnuQualifyingOval", "Qualifying Oval", K::Radio, false, "layout", ""},
    {"mnuLayout", "mnuQualifyingRoad", "Qualifying Road", K::Radio, false, "layout", ""},
    {"mnuLayout", "mnuAutoTemplate", "Auto", K::Check, true, "", ""},
    {"mnuLayout", "mnuLoadTemplate", "Load", K::Check, false, "", ""},
    {"mnuLayout", "mnuSaveTemplate", "Save", K::Command, false, "", ""},
    {"mnuLayout", "", "", K::Separator, false, "", ""},
    {"mnuLayout", "mnuDarkTheme", "Dark Theme", K::Check, false, "", ""},
    {"mnuLayout", "mnuDisableDocking", "Docking Locked", K::Check, true, "", ""},
    {"mnuLayout", "mnuHideAnnouncements", "Hide Announcements", K::Check, false, "", ""},
    {"mnuLayout", "mnuFlipwithTrackMap", "Flip with Track Map", K::Check, false, "", ""},
    {"mnuLayout", "", "", K::Separator, false, "", ""},
    {"mnuLayout", "mnuExportSettings", "Export Settings", K::Command, false, "", ""},
    {"mnuLayout", "mnuImportSettings", "Import Settings", K::Command, false, "", ""},
    {"mnuLayout", "mnuResetFonts", "Reset Fonts", K::Command, false, "", ""},

    // Replay
    {"", "mnuReplay", "&Replay", K::Menu, false, "", ""},
    {"mnuReplay", "mnuLoadFile", "Load File", K::Command, false, "", "Ctrl+Shift+L"},
    {"mnuReplay", "mnuPlay", "Play", K::Check, false, "", "Ctrl+Shift+P"},
    {"mnuReplay", "mnuPlaybackSpeed", "Speed [1x]", K::Command, false, "", "Ctrl+Shift+S"},
    {"mnuReplay", "mnuCloseFile", "Close File", K::Command, false, "", ""},
    {"mnuReplay", "mnuRemoteControl", "Remote Control (\xCE\xB2" "eta)", K::Command, false, "", "Ctrl+Shift+R"},
    {"mnuReplay", "mnuPlayUntil", "Play Until", K::Command, false, "", "Ctrl+Shift+G", "Process replay file up to defined point."},
    {"mnuReplay", "mnuJumpTo", "Jump To...", K::Command, false, "", "Ctrl+Shift+J", "Skip processing of file up to defined point."},
    {"mnuReplay", "mnuDisableDB", "Disable DB", K::Check, false, "", "", "Speeds up replay function by not logging results to session ABS file."},

    // Telemetry
    {"", "mnuTelemetryPopup", "&Telemetry", K::Menu, false, "", ""},
    {"mnuTelemetryPopup", "mnuTelemetryEnabled", "Enabled", K::Check, false, "", ""},
    {"mnuTelemetryPopup", "mnuLogTelemetry", "Log Telemetry", K::Check, false, "", ""},
    {"mnuTelemetryPopup", "mnuTelemetryTable", "Table", K::Command, false, "", ""},
    {"mnuTelemetryPopup", "mnuAddTelemDisplay", "Add Display", K::Command, false, "", ""},
    {"mnuTelemetryPopup", "mnuTelemetryAllCars", "Include All Cars", K::Command, false, "", "Ctrl+Alt+T"},
    {"mnuTelemetryPopup", "mnuTelemetryAlignment", "Alignment", K::Menu, false, "", ""},
    {"mnuTelemetryAlignment", "mnuTelemetryTopLeft", "Top Left", K::Radio, true, "telemalign", ""},
    {"mnuTelemetryAlignment", "mnuTelemetryTopRight", "Top Right", K::Radio, false, "telemalign", ""},
    {"mnuTelemetryAlignment", "mnuTelemetryCenter", "Center", K::Radio, false, "telemalign", ""},
    {"mnuTelemetryAlignment", "mnuTelemetryBottomLeft", "Bottom Left", K::Radio, false, "telemalign", ""},
    {"mnuTelemetryAlignment", "mnuTelemetryBottomRight", "Bottom Right", K::Radio, false, "telemalign", ""},
    {"mnuTelemetryPopup", "mnuSetWindowSize", "Set Window Size", K::Command, false, "", ""},
    {"mnuTelemetryPopup", "mnuTelemetryGrouped", "Grouped", K::Check, false, "", ""},

    // PopUps
    {"", "mnuPopUps", "&PopUps", K::Menu, false, "", ""},
    {"mnuPopUps", "mnuPitWindows", "Pit Windows", K::Command, false, "", "Ctrl+Shift+F2"},
    {"mnuPopUps", "mnuFastestSplits", "Best Splits", K::Command, false, "", "F1"},
    {"mnuPopUps", "mnuTrapSpeeds", "Trap Speeds", K::Command, false, "", "F2"},
    {"mnuPopUps", "mnuPitStopAnalysis", "Pit Stop Analysis", K::Command, false, "", "Shift+F2"},
    {"mnuPopUps", "mnuLapTimes", "Lap Times", K::Command, false, "", "F3"},
    {"mnuPopUps", "mnuFastestLaps", "Best Laps", K::Command, false, "", "F4"},
    {"mnuPopUps", "mnuTimeCard", "Time Card", K::Command, false, "", "F6"},
    {"mnuPopUps", "mnuCompare2Laps", "Compare 2 Laps", K::Command, false, "", "Shift+F6"},
    {"mnuPopUps", "mnuScoreboard", "Scoreboard", K::Command, false, "", "F7"},
    {"mnuPopUps", "mnuLapChart", "Lap Chart", K::Command, false, "", "F8"},
    {"mnuPopUps", "mnuRunningOrder", "Running Order", K::Command, false, "", "F9"},
    {"mnuPopUps", "mnuLineChart", "Line Chart \xCE\xB2", K::Command, false, "", "Shift+F9"},
    {"mnuPopUps", "mnuLineAudit", "Line Audit", K::Command, false, "", "Ctrl+F9"},
    {"mnuPopUps", "mnuStartAudit", "Start Audit", K::Command, false, "", "Ctrl+Shift+F9"},
    {"mnuPopUps", "mnuDriveTimes", "Drive Times", K::Command, false, "", "Ctrl+F2"},
    {"mnuPopUps", "mnuStintReport", "Stint Report", K::Command, false, "", "Alt+F2"},
    {"mnuPopUps", "mnuDriverPerformanceReport", "Driver Performance Report", K::Command, false, "", "Ctrl+F4"},
    {"mnuPopUps", "mnuPitLaneMonitor", "Pit Lane Monitor", K::Command, false, "", "Alt+F9"},
    {"mnuPopUps", "mnuFlagTimes", "Flag Times", K::Command, false, "", "Ctrl+F3"},
    {"mnuPopUps", "mnuRestartAnalysis", "Restart Analysis", K::Command, false, "", ""},
    {"mnuPopUps", "mnuAddGraph", "Add Graph", K::Command, false, "", "Ctrl+Shift+F3"},
    {"mnuPopUps", "mnuLapGraph", "Lap Chart Graph", K::Command, false, "", "Shift+F7"},
    {"mnuPopUps", "mnuAddMap", "Add Map", K::Command, false, "", "Ctrl+Alt+M"},
    {"mnuPopUps", "mnuLinearMap", "Linear Map \xCE\xB2", K::Command, false, "", "Ctrl+Alt+F9"},
    {"mnuPopUps", "mnuFastestSplitsMap", "Best Splits Map", K::Command, false, "", "Shift+F1"},
    {"mnuPopUps", "mnuBestRollingLapMap", "Best Rolling Lap Map", K::Command, false, "", "Ctrl+Shift+F1"},
    {"mnuPopUps", "mnuBestLapMap", "Best Lap Map", K::Command, false, "", "Shift+F4"},
    {"mnuPopUps", "mnuAddCustom", "Add Custom Popup", K::Command, false, "", "Ctrl+Alt+C", "Open Custom popup (Clocks, etc.)"},
    {"mnuPopUps", "mnuMapLegend", "Map Legend", K::Command, false, "", ""},
    {"mnuPopUps", "mnuPostPitSettings", "Post Pit Settings", K::Command, false, "", "Ctrl+Alt+P"},
    {"mnuPopUps", "mnuWindowManager", "Window Manager", K::Command, false, "", "Alt+W", "Edit placement of windows on all screens"},
    {"mnuPopUps", "mnuUndockAll", "Undock All", K::Command, false, "", ""},
    {"mnuPopUps", "mnuCloseAllPopups", "Close All Popups", K::Command, false, "", ""},
    // Items of windows this program does not have; start-up keeps them hidden.
    {"mnuPopUps", "mnuTrackStatus", "Track Status", K::Command, false, "", ""},
    {"mnuPopUps", "mnuAccLoop", "Acc Loop", K::Command, false, "", ""},

    // Windows: Refresh, Reset and one item per floating window, rebuilt at each opening
    {"", "mnuWindows", "&Windows", K::Menu, false, "", ""},
    {"mnuWindows", "mnuRefresh", "Refresh", K::Command, false, "", "F5"},
    {"mnuWindows", "mnuRefreshAll", "Refresh All", K::Command, false, "", "Ctrl+F5"},
    {"mnuWindows", "", "", K::Separator, false, "", ""},
    {"mnuWindows", "mnuResetWindowLocations", "Reset", K::Command, false, "", ""},

    // The main menu bar's own command
    {"", "mnuMinimize", "Minimize", K::Command, false, "", ""},

    // Help
    {"", "mnuHelp", "&Help", K::Menu, false, "", ""},
    {"mnuHelp", "mnuLaunchDocumentation", "Documentation", K::Command, false, "", ""},
    {"mnuHelp", "mnuLaunchLogfiles", "Replay Files", K::Command, false, "", ""},
    {"mnuHelp", "mnuLaunchMaps", "Maps", K::Command, false, "", ""},
    {"mnuHelp", "mnuLaunchWebSite", "Lapvane Web Site", K::Command, false, "", ""},
    {"mnuHelp", "", "", K::Separator, false, "", ""},
    {"mnuHelp", "mnuPackageFiles", "Package and Send configuration and log files", K::Command, false, "", ""},
    {"mnuHelp", "mnuCleanRegistry", "Clean Registry", K::Command, false, "", ""},
    {"mnuHelp", "mnuRecalculatePasses", "Recalculate Passes", K::Command, false, "", ""},
    {"mnuHelp", "mnuOpenAllPopups", "Open all popups", K::Command, false, "", ""},
    {"mnuHelp", "est1", "Test", K::Command, false, "", ""},
    {"mnuHelp", "mnuFixMap", "Fix Map", K::Command, false, "", ""},
    {"mnuHelp", "mnuRenderColorList", "Render ColorList", K::Command, false, "", ""},
    {"mnuHelp", "mnuAbout", "About", K::Command, false, "", ""},

    // Pop-up menu of the results grid
    {"", "ppmResults", "Results", K::Popup, false, "", ""},
    {"ppmResults", "mnuEditColumn", "Edit Column", K::Command, false, "", ""},
    {"ppmResults", "mnuInsertColumn", "Insert Column", K::Command, false, "", ""},
    {"ppmResults", "mnuDeleteColumn", "Delete Column", K::Command, false, "", ""},
    {"ppmResults", "mnuAutoSizeColumns", "AutoSize Columns", K::Command, false, "", ""},
    {"ppmResults", "mnuFont", "Font", K::Command, false, "", ""},
    {"ppmResults", "", "", K::Separator, false, "", ""},
    {"ppmResults", "mnuSelectAll", "Select All", K::Command, false, "", ""},
    {"ppmResults", "mnuClearAll", "Clear All", K::Command, false, "", ""},
    {"ppmResults", "mnuFindCar", "Find Car", K::Command, false, "", ""},
    {"ppmResults", "mnuSetLapFactor", "Set Lap Factor", K::Command, false, "", ""},
    {"ppmResults", "mnuClasses", "Classes", K::Menu, false, "", ""},
    {"mnuClasses", "mnuAllClasses", "All", K::Check, false, "", ""},
    {"mnuClasses", "mnuMyClass", "My Class", K::Check, false, "", ""},
    {"mnuClasses", "", "", K::Separator, false, "", ""},
    {"ppmResults", "", "", K::Separator, false, "", ""},
    {"ppmResults", "mnuFullName", "Full Name", K::Check, true, "", ""},
    {"ppmResults", "mnuResultsShowAsSpeed", "Show As Speed", K::Check, false, "", ""},
    {"ppmResults", "mnuLiveGapOnTrack", "LiveGapOnTrack", K::Check, false, "", ""},
    {"ppmResults", "mnuIncludeTowCar", "Include Tow Car", K::Check, false, "", ""},
    {"ppmResults", "mnuLapTimeRemaining", "Lap Time Remaining", K::Menu, false, "", ""},
    {"mnuLapTimeRemaining", "mnuLTRAverageLap", "Average Lap", K::Radio, true, "ltr", ""},
    {"mnuLapTimeRemaining", "mnuLTRBestLap", "Best Lap", K::Radio, false, "ltr", ""},
    {"mnuLapTimeRemaining", "mnuLTRLastLap", "Last Lap", K::Radio, false, "ltr", ""},
    {"mnuLapTimeRemaining", "mnuLTRP1AverageLap", "P1 Average Lap", K::Radio, false, "ltr", ""},
    {"mnuLapTimeRemaining", "mnuLTRP1BestLap", "P1 Best Lap", K::Radio, false, "ltr", ""},
    {"mnuLapTimeRemaining", "mnuLTRP1LastLap", "P1 Last Lap", K::Radio, false, "ltr", ""},
    {"ppmResults", "mnuGridborders", "Grid borders", K::Check, true, "", ""},
    {"ppmResults", "mnuShadeRows", "Shade Rows", K::Check, true, "", ""},
    {"ppmResults", "mnuCarColorRows", "Car Color Rows", K::Check, false, "", ""},
    {"ppmResults", "mnuHeatMap", "Heat Map", K::Check, false, "", ""},
    {"ppmResults", "mnuSortColumnTitles", "Sort Column Titles", K::Check, false, "", ""},
    {"ppmResults", "mnuExcludeOtherClasses", "Exclude Other Classes", K::Check, true, "", ""},
    {"ppmResults", "", "", K::Separator, false, "", ""},
    {"ppmResults", "mnuCopyToClipboard", "Copy To Clipboard", K::Command, false, "", "Ctrl+C"},
    {"ppmResults", "mnuCopytoClipboardCSV", "Copy to Clipboard (CSV)", K::Command, false, "", ""},
    {"ppmResults", "mnuCopyGraphicToClipboard", "Copy Graphic To Clipboard", K::Command, false, "", "Ctrl+Shift+C"},
    {"ppmResults", "mnuPrint", "Print", K::Command, false, "", ""},

    // Pop-up menu of the announcements list
    {"", "mnuAnnouncementPopup", "Announcements", K::Popup, false, "", ""},
    {"mnuAnnouncementPopup", "mnuSaveAnnouncements", "Save Announcements", K::Command, false, "", ""},
    {"mnuAnnouncementPopup", "mnuMonitorSteering", "Monitor Steering", K::Check, false, "", ""},
    {"mnuAnnouncementPopup", "mnuClearAnnouncements", "Clear", K::Command, false, "", ""},

    // Pop-up menu of the live-sections grid
    {"", "ppmLiveSections", "Live Sections", K::Popup, false, "", ""},
    {"ppmLiveSections", "mnuLiveSectionsFont", "Font", K::Command, false, "", ""},
    {"ppmLiveSections", "", "", K::Separator, false, "", ""},
    {"ppmLiveSections", "mnuResetLiveSectionColumns", "Reset Columns", K::Command, false, "", ""},
    {"ppmLiveSections", "mnuResetSectionColumns", "Reset Section Columns", K::Command, false, "", ""},
    {"ppmLiveSections", "mnuShowColumnAsSpeed", "Show Column as Speed", K::Command, false, "", ""},
    {"ppmLiveSections", "mnuHideLiveSectionColumn", "Hide Column", K::Command, false, "", ""},
    {"ppmLiveSections", "mnuFreezeColumns", "Freeze Columns", K::Command, false, "", ""},
    {"ppmLiveSections", "", "", K::Separator, false, "", ""},
    {"ppmLiveSections", "mnuHideCompetitor", "Hide Competitor", K::Command, false, "", "Ctrl+H"},
    {"ppmLiveSections", "mnuSnTn", "Track Sections (Sn/Tn)", K::Check, true, "", ""},
    {"ppmLiveSections", "mnuIn", "Intermediates (In)", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuLn", "Logical Sections (Ln)", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuPn", "Pit Sections (Pn/Pxx)", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuSpeedSections", "Speed Sections (SPn)", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuCustomSections", "Custom Sections", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuTelemetry", "Telemetry Fields", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuBasicFieldsOnly", "Basic Fields Only", K::Check, true, "", ""},
    {"ppmLiveSections", "mnuResetonNewSession", "Reset on NewSession", K::Check, true, "", ""},
    {"ppmLiveSections", "", "", K::Separator, false, "", ""},
    {"ppmLiveSections", "mnuShowAllLiveSections", "Show All Cars", K::Check, true, "", ""},
    {"ppmLiveSections", "mnuLiveSectionsExcludeOtherClasses", "Exclude Other Classes", K::Check, true, "", ""},
    {"ppmLiveSections", "mnuLiveSectionClasses", "Classes", K::Menu, false, "", ""},
    {"mnuLiveSectionClasses", "mnuLiveSectionAllClasses", "All", K::Check, false, "", ""},
    {"mnuLiveSectionClasses", "mnuLiveSectionMyClass", "My Class", K::Check, false, "", ""},
    {"mnuLiveSectionClasses", "", "", K::Separator, false, "", ""},
    {"ppmLiveSections", "mnuAllAsSpeed", "Show as Speed", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuHideDeltas", "Hide Deltas", K::Check, true, "", ""},
    {"ppmLiveSections", "mnuOnlyDeltas", "Only Deltas", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuClearSectionsonNewLap", "ClearSectionsOnNewLap", K::Check, true, "", ""},
    {"ppmLiveSections", "mnuHideSections", "Hide Sections", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuLiveSectionsByTrackPosition", "Live Sections By Track Position", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuLiveSectionsbyProjRank", "Live Sections by ProjRank", K::Check, false, "", ""},
    {"ppmLiveSections", "mnuUseProjTimeForP1", "\xC2\xB1 P1 = Proj - P1 Time", K::Check, true, "", ""},
    {"ppmLiveSections", "mnuIncludeProjTimes", "P+ Include Proj. Times", K::Check, true, "", ""},
    {"ppmLiveSections", "mnuHideFastestSplits", "Hide Fastest Splits", K::Check, false, "", ""},
    {"ppmLiveSections", "", "", K::Separator, false, "", ""},
    {"ppmLiveSections", "mnuVsBS", "Delta vs BestSplits", K::Radio, false, "delta", ""},
    {"ppmLiveSections", "mnuVsBL", "Delta vs Best Lap", K::Radio, true, "delta", ""},
    {"ppmLiveSections", "mnuVsP1", "Delta vs P1 Lap", K::Radio, false, "delta", ""},
    {"ppmLiveSections", "mnuVsCarBestSplits", "Delta vs Car BestSplits", K::Radio, false, "delta", ""},
    {"ppmLiveSections", "mnuvsCarBestLap", "Delta vs Car Best Lap", K::Radio, false, "delta", ""},
    {"ppmLiveSections", "", "", K::Separator, false, "", ""},
    {"ppmLiveSections", "mnuLiveSectionsCopyToClipboard", "Copy To Clipboard", K::Command, false, "", "Ctrl+C"},
    {"ppmLiveSections", "mnuLiveSectionsCopyGraphic", "Copy Graphic To Clipboard", K::Command, false, "", "Ctrl+Shift+C"},

    // Pop-up menu of the best-splits grid
    {"", "ppmFastestSplits", "Best Splits", K::Popup, false, "", ""},
    {"ppmFastestSplits", "", "", K::Separator, false, "", ""},
    {"ppmFastestSplits", "mnuvsOptimal", "vs Session Optimal", K::Radio, true, "optimal", ""},
    {"ppmFastestSplits", "mnuvsP1Optimal", "vs P1 Optimal", K::Radio, false, "optimal", ""},
    {"ppmFastestSplits", "mnuHideTeamCar", "Hide Team Car", K::Check, false, "", ""},
    {"ppmFastestSplits", "mnuHideDeltaRank", "Hide Delta Rank", K::Check, false, "", ""},
    {"ppmFastestSplits", "mnuHideTeamLive", "Hide Team Live", K::Check, false, "", ""},
    {"ppmFastestSplits", "mnuPercentLoss", "% Loss", K::Check, false, "", ""},
    {"ppmFastestSplits", "mnuFLTPercent", "FLT %", K::Check, false, "", ""},
    {"ppmFastestSplits", "", "", K::Separator, false, "", ""},
    {"ppmFastestSplits", "mnuFastestSplitsCopyToClipboard", "Copy to Clipboard", K::Command, false, "", "Ctrl+C"},
    {"ppmFastestSplits", "mnuFastestSplitsCopyGraphic", "Copy Graphic To Clipboard", K::Command, false, "", "Ctrl+Shift+C"},
};

using F = TStartupFix;

// Each rule pairs a fix with the name of a row in the item table. No name occurs twice, so the
// order of the rules does not decide which fix an item gets; a second rule for the same item would
// change that. mnuReplay and mnuLiveSectionClasses are whole menus whose children have no rules of
// their own, so a new child there is covered only through its parent. Copy the spelling exactly:
// mnuVsCarBestSplits has a capital V while its neighbour in the same radio group, mnuvsCarBestLap,
// has a small one.
const TStartupMenuRule kRules[] = {
    {F::ShowEnable, "mnuKestraBridge"},
    {F::ShowEnable, "mnuSortByQRankPlus"},
    {F::ShowEnable, "mnuValidateTimelines"},
    {F::ShowEnable, "mnuTelemetry"},
    {F::ShowEnable, "mnuMonitorSteering"},
    {F::Show, "mnuTelemetryPopup"},
    {F::Show, "mnuLogTelemetry"},
    {F::Show, "mnuAddCustom"},
    {F::Show, "mnuScoreboard"},
    {F::ShowEnableCheckUnlessMarked, "mnuCombineQ"},
    {F::ShowEnable, "mnuFlagTimes"},
    {F::ShowEnable, "mnuTimeCard"},
    {F::HideUncheckUnlessMarked, "mnuDisplayRenderTimes"},
    {F::HideDisableUncheckUnlessMarked, "mnuUseThread"},
    {F::HideDisableUncheckUnlessMarked, "mnuResetFlagTimesonFirstFlag"},
    {F::HideDisableUncheckUnlessMarked, "mnuCalculateQRollingLapAverage"},
    {F::HideDisableUncheckUnlessMarked, "mnuUpdateElapsedTime"},
    {F::HideDisableUncheckUnlessMarked, "mnuMonitorDataFeed"},
    {F::HideDisableUncheckUnlessMarked, "mnuMergePitLane"},
    {F::HideDisable, "mnuStartAudit"},
    {F::HideDisable, "mnuUploadLogfile"},
    {F::HideDisable, "mnuSetFuelEconomy"},
    {F::HideDisable, "mnuFastestSplits"},
    {F::HideDisable, "mnuTrapSpeeds"},
    {F::HideDisable, "mnuPitStopAnalysis"},
    {F::HideDisable, "mnuLapTimes"},
    {F::HideDisable, "mnuFastestLaps"},
    {F::HideDisable, "mnuLapChart"},
    {F::HideDisable, "mnuLineChart"},
    {F::HideDisable, "mnuFastestSplitsMap"},
    {F::HideDisable, "mnuBestLapMap"},
    {F::HideDisable, "mnuLapGraph"},
    {F::HideDisable, "mnuQuickPrint"},
    {F::HideDisable, "mnuPrintSetup"},
    {F::HideDisable, "mnuImport"},
    {F::HideDisable, "mnuExcelExport"},
    {F::HideDisable, "mnuAddGraph"},
    {F::HideDisable, "mnuAddMap"},
    {F::HideDisable, "mnuBestRollingLapMap"},
    {F::HideDisable, "mnuTrackStatus"},
    {F::HideDisable, "mnuAccLoop"},
    {F::HideDisable, "mnuvsCarBestLap"},
    {F::HideDisable, "mnuRestartAnalysis"},
    {F::HideDisable, "mnuDriverPerformanceReport"},
    {F::HideDisable, "mnuDriveTimes"},
    {F::HideDisable, "mnuPitLaneMonitor"},
    {F::HideDisable, "mnuUSACWebSocket"},
    {F::Hide, "mnuOpenAllPopups"},
    {F::Hide, "mnuSetDecryptionKey"},
    {F::Hide, "mnuReplay"},
    {F::Hide, "mnuPitWindows"},
    {F::Hide, "mnuCompare2Laps"},
    {F::Hide, "mnuLinearMap"},
    {F::Hide, "mnuLiveSectionClasses"},
    {F::Disable, "mnuVsCarBestSplits"},
};

// The option items whose click runs toggleMenuItem, which applies every option at once.
const char* const kOptionItems[] = {
    "mnuLogTelemetry", "mnuAutoTemplate", "mnuHideAnnouncements", "mnuShowMinutes", "mnuShadeRows",
    "mnuCarColorRows", "mnuGridborders", "mnuUseAlternateSectionNames", "mnuDeltaPercentage",
    "mnuSectionRankByPercent", "mnuExcludeOtherClasses", "mnuMetric", "mnuTimeDistanceRace", "mnuDistanceRace",
    "mnuTimedRace", "mnuUseIndividualMaxLaps", "mnuCombineQ", "mnuTowFilter", "mnuHideInactive",
    "mnuUpdateLineChart", "mnuIgnoreXElapsedTIme", "mnuDisableDocking", "mnuSortColumnTitles", "mnuSessionTime",
    "mnuFullName", "mnuResultsShowAsSpeed", "mnuSortByNTR", "mnuSortbyQRank", "mnuIncludeTowCar",
    "mnuFlipwithTrackMap", "mnuSnTn", "mnuIn", "mnuLn", "mnuPn", "mnuSpeedSections", "mnuCustomSections",
    "mnuTelemetry", "mnuBasicFieldsOnly", "mnuResetonNewSession", "mnuShowAllLiveSections",
    "mnuLiveSectionsExcludeOtherClasses", "mnuAllAsSpeed", "mnuHideDeltas", "mnuOnlyDeltas",
    "mnuClearSectionsonNewLap", "mnuHideSections", "mnuLiveSectionsByTrackPosition", "mnuLiveSectionsbyProjRank",
    "mnuUseProjTimeForP1", "mnuIncludeProjTimes", "mnuVsBS", "mnuVsBL", "mnuVsP1", "mnuVsCarBestSplits",
    "mnuvsCarBestLap",
};

// The same six names as the radio group "layout" in the item table, but in a different order. Here
// the three ovals come first and the three roads follow in the same sequence, so a road stands
// three places after its oval: mnuPracticeOval is at index 1 and mnuPracticeRoad at 1 + 3 = 4. In
// the menu the second entry is mnuRaceRoad instead, so a position in one list must not be used as
// a position in the other. Check any caller that works by index before reordering.
const char* const kLayoutItems[] = {
    "mnuRaceOval", "mnuPracticeOval", "mnuQualifyingOval", "mnuRaceRoad", "mnuPracticeRoad", "mnuQualifyingRoad",
};

// clang-format on

} // namespace

// The rows describe a tree in flat form: the first field names the parent, and it is empty for the
// bar's menus, the pop-up menus and mnuMinimize. A parent stands above its children, as mnuSave
// does above mnuSaveSettings, which lets a single pass from the top find each parent already made;
// keep new rows below theirs. Separators have an empty name, so they can't be looked up and only
// their place in the table tells them apart. Ctrl+C and Ctrl+Shift+C recur in three pop-up menus,
// so a shortcut alone does not identify an item.
std::span<const TMenuItemDef> MainMenuItems()
{
    // The span takes its length from the array, so a new row needs no count changed. Two spellings
    // in the texts are deliberate C++ and Qt forms. A single & marks the access key, as in
    // "&File", and && shows one plain ampersand, so "Connect T&&S" reads Connect T&S. In the
    // mnuRemoteControl caption the literal is cut before "eta" because a hex escape takes in as
    // many hex digits as follow it; joined up, the e would be read as part of the number. The
    // non-ASCII captions are written as UTF-8 bytes and have to be decoded as such.
    return kItems;
}

// Gives the rules as data for the caller to carry out, in table order. The names are looked up
// among the built items, so the menus must exist before the rules can be applied, and a rule for a
// new item also needs its row in the main table. Some fixes end in UnlessMarked and therefore
// depend on a condition besides the item itself; that condition is not stored in the rule, so
// whoever applies it has to supply it.
std::span<const TStartupMenuRule> StartupMenuRules()
{
    // The checking fixes agree with the starting states in the item table: mnuCombineQ starts
    // checked and its rule checks it, while the seven items whose rules uncheck them start
    // unchecked. Those parts of the rules therefore matter when something has changed an item
    // between building the menus and applying the rules. If a starting state in the table is
    // changed, look at the rule for the same name as well, or the rule may undo it.
    return kRules;
}

// The names here are all Check or Radio items, since a click on them changes a state that can then
// be read back. Two radio groups are listed in full, "race" with three items and "delta" with
// five, so choosing any member is noticed; a new member of either group belongs here too. Not
// every checkable item is in the list: mnuDarkTheme, mnuSortScoreboard and mnuHeatMap, for
// example, are left out, so adding a Check row to the item table does not by itself make it an
// option of this kind.
std::span<const char* const> OptionMenuItems()
{
    // The array holds pointers to string literals, which are set up before any code runs and last
    // until the program ends. The span and the pointers in it can therefore be kept, and can be
    // used even while objects in other files are being initialised. Both the pointers and the
    // characters are const, so a caller can't alter the list for others.
    return kOptionItems;
}

// Lets code treat the six layout choices as one set, for example to connect them alike or find the
// one that is checked. The finding may come up empty: "layout" is the one radio group in the item
// table with no member set at the start, whereas groups such as "race" and "delta" have exactly
// one. The neighbouring mnuAutoTemplate and mnuLoadTemplate are Check items outside the group and
// are not returned here.
std::span<const char* const> LayoutTemplateItems()
{
    // The result has six entries, with valid indexes 0 to 5. Span indexing is not range-checked by
    // the language, so a caller that computes a position, such as oval index plus three, must keep
    // the oval index within 0 to 2.
    return kLayoutItems;
}


// Returns the stored handler itself and not a copy, so one function serves for reading and for
// setting: assign a callable to the result to install it, or nullptr to remove it. There is room
// for one handler, and a new one replaces the old; a caller that wants it only for a while should
// copy the old value first and put it back after. Whatever the callable captures must live as long
// as it stays installed. Access is not synchronised, so installing and reporting should not run on
// different threads at the same time.
std::function<void(const QString& name)>& MissingMenuItemHandler()
{
    // Being local and static, the handler is built on the first call, so it is ready even if
    // another file's initialisation asks for it, which a variable at file level would not
    // guarantee. It starts empty, meaning that no handler is installed, and it keeps its value
    // between calls. The language makes this first construction happen once even with several
    // threads; later assignments have no such protection.
    static std::function<void(const QString&)> handler;
    // The reference stays valid after the return because the object is static. Callers that write
    // auto without & get a copy, and assigning to that copy installs nothing.
    return handler;
}

// Reports a failed lookup in three steps: Qt's message output, the error log, then the installed
// handler if there is one. The two records come first so that they exist even if the handler
// throws or does not return. Otherwise the function returns normally, so the caller must still
// cope with having no item. Repeats are not filtered: looking up the same wrong name ten times
// gives ten reports. A handler must not lead back to a lookup of the same missing name, or the
// calls would nest without end.
void MissingMenuItem(const QString& name)
{
    // qPrintable converts the name to an 8-bit string held by a temporary that lives until the end
    // of this statement, so the pointer must not be stored for later. The name goes in as an
    // argument for %s and not as part of the format, so a percent sign in it is printed as it
    // stands. An empty name is accepted and leaves the message ending after "named".
    qCritical("No menu item named %s", qPrintable(name));
    // The log receives the full QString without the 8-bit conversion used above. For a name such
    // as mnuFoo the line reads "*** No menu item named mnuFoo"; the leading stars set it apart
    // from lines without them, so keep the text stable if logs are searched for it.
    ErrorLog.writeLine(QStringLiteral("*** No menu item named ") + name);
    // The test is needed because calling an empty std::function throws std::bad_function_call, and
    // empty is the state until something is installed. The handler gets the bare name, without the
    // message text, so it can compare it or word its own message. It runs directly on the caller's
    // thread, and the caller waits for it. It must not assign a new handler while it runs, since
    // that would destroy the callable being executed.
    if (MissingMenuItemHandler())
        MissingMenuItemHandler()(name);
}
