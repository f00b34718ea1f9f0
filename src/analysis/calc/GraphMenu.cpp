#include "analysis/calc/GraphMenu.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace graph {

namespace {

using K = TItemKind;

// clang-format off
const TGraphMenuItem kItems[] = {
    {"", "ppmChart", "", K::Popup, false, "", "", ""},
    {"ppmChart", "mnuType", "Type", K::Menu, false, "", "", ""},
    {"mnuType", "mnuAverageLaptimes", "Average Laptimes", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuGapAnalysis", "Gap Analysis", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuGapOnTrackAnalysis", "Gap On Track Analysis", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuGapToLeaderAnalysis", "Gap (on track) To Leader Analysis", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuGapToClassLeaderAnalysis", "Gap (on track) To Class Leader Analysis", K::Radio, false, "type", "", ""},
    {"mnuType", "mnuLapTimeAnalysis", "Laptime Analysis", K::Radio, true, "type", "", "toggle"},
    {"mnuType", "mnuLapDiffAnalysis", "Lap Analysis (Accumulative)", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuLapAnalysis", "Lap Analysis (Section)", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuSectionAnalysis", "Section Analysis", K::Radio, false, "type", "", "toggle", true},
    {"mnuType", "mnuTowAnalysis", "Tow Analysis", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuPassesPerSection", "Passes Per Section \u00DF", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuPassesPerLap", "Passes Per Lap \u00DF", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuP2PUsed", "P2P Used \u00DF", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuP2PUsedPerSection", "P2P Used Per Section \u00DF", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuP2PRemaining", "P2P Remaining \u00DF", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuTelemetry", "Telemetry", K::Radio, false, "type", "", "toggle"},
    {"mnuType", "mnuWeather", "Weather", K::Radio, false, "type", "", "toggle"},
    {"ppmChart", "N1", "", K::Separator, false, "", "", ""},
    {"ppmChart", "mnuVsLap", "vs Lap", K::Radio, true, "xaxis", "", "toggle"},
    {"ppmChart", "mnuvsTimeOfDay", "vs Time Of Day", K::Radio, false, "xaxis", "", "toggle"},
    {"ppmChart", "mnuvsElapsedTime", "vs ElapsedTime", K::Radio, false, "xaxis", "", "toggle"},
    {"ppmChart", "mnuvsLSP", "vs LSP", K::Radio, false, "xaxis", "", "toggle"},
    {"ppmChart", "mnuvsLapDistance", "vs LapDistance", K::Radio, false, "xaxis", "", "toggle"},
    {"ppmChart", "N2", "", K::Separator, false, "", "", ""},
    {"ppmChart", "mnuvsLapLeader", "vs Lap Leader", K::Radio, false, "gapref", "", "toggle", true},
    {"ppmChart", "mnuvsCurrentLeader", "vs Current Leader", K::Radio, false, "gapref", "", "toggle", true},
    {"ppmChart", "mnuvsSpecificCar", "vs Specific Car", K::Radio, false, "gapref", "", "toggle", true},
    {"ppmChart", "mnuvsAverageLap", "vs Average Lap", K::Radio, false, "gapref", "", "toggle", true},
    {"ppmChart", "N3", "", K::Separator, false, "", "", ""},
    {"ppmChart", "mnuSynchronizeCarList", "Synchronize Car List", K::Radio, true, "cars", "", "SynchronizeCarList"},
    {"ppmChart", "mnuCustomCarList", "Custom Car List", K::Radio, false, "cars", "", "EditCarList"},
    {"ppmChart", "mnuSelectAllCars", "All Cars", K::Radio, false, "cars", "", "toggle"},
    {"ppmChart", "mnuCarsOnTrack", "Cars On Track", K::Radio, false, "cars", "", "toggle"},
    {"ppmChart", "mnuMyClass", "My Class", K::Radio, false, "cars", "", "toggle"},
    {"ppmChart", "mnuClearAllCars", "Clear All Cars", K::Command, false, "", "", "toggle"},
    {"ppmChart", "mnuAddVirtualCar", "Add Virtual Car", K::Command, false, "", "", "AddVirtualCar"},
    {"ppmChart", "mnuSelectLap", "Select Lap", K::Menu, false, "", "", ""},
    {"mnuSelectLap", "mnuCompareBestLap", "Best Lap", K::Radio, false, "comparelap", "", "toggle"},
    {"mnuSelectLap", "mnuCompareOptimalLap", "Optimal Lap", K::Radio, false, "comparelap", "", "toggle"},
    {"mnuSelectLap", "mnuCompareRollingLap", "Rolling Lap", K::Radio, false, "comparelap", "", "toggle"},
    {"mnuSelectLap", "mnuCompareCurrentLap", "Current Lap", K::Radio, false, "comparelap", "", "toggle"},
    {"mnuSelectLap", "mnuCompareSpecificLap", "Specific Lap", K::Radio, false, "comparelap", "", "toggle"},
    {"ppmChart", "mnuSelectBaseLap", "Select Base Lap", K::Menu, false, "", "", ""},
    {"mnuSelectBaseLap", "mnuBaseLapBestLap", "P1 Best Lap", K::Radio, false, "baselap", "", "toggle"},
    {"mnuSelectBaseLap", "mnuBaseLapOptimalLap", "P1 Optimal Lap", K::Radio, false, "baselap", "", "toggle"},
    {"mnuSelectBaseLap", "mnuBaseLapRollingLap", "P1 Rolling Lap", K::Radio, false, "baselap", "", "toggle"},
    {"mnuSelectBaseLap", "mnuBaseLapTeamBestLap", "Team Best Lap", K::Radio, false, "baselap", "", "toggle"},
    {"mnuSelectBaseLap", "mnuBaseLapTeamOptimalLap", "Team Optimal Lap", K::Radio, false, "baselap", "", "toggle"},
    {"mnuSelectBaseLap", "mnuBaseLapTeamRollingLap", "Team Rolling Lap", K::Radio, false, "baselap", "", "toggle"},
    {"mnuSelectBaseLap", "mnuBaseLapSpecificLap", "Specific Car+Lap", K::Radio, false, "baselap", "", "toggle"},
    {"mnuSelectBaseLap", "mnuBaseLapZero", "Zero", K::Radio, true, "baselap", "", "toggle"},
    {"mnuSelectBaseLap", "N6", "", K::Separator, false, "", "", ""},
    {"mnuSelectBaseLap", "mnuBaseLapColor", "Color", K::Command, false, "", "", "setBaseLapColor"},
    {"ppmChart", "mnuSelectSection", "Select Section", K::Menu, false, "", "", "", true},
    {"ppmChart", "N4", "", K::Separator, false, "", "", ""},
    {"ppmChart", "mnuOptions", "Options", K::Menu, false, "", "", ""},
    {"mnuOptions", "mnuGraphAsSpeed", "Graph Speed", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuExcludeTow", "Exclude Tow", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuSortByLapTimes", "Sort By Times", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuMaxLaps", "Max Laps", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuCautionOffset", "Caution Offset", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuLockScale", "Lock Scale", K::Check, false, "", "", ""},
    {"mnuOptions", "mnuTimeRange", "Time Range", K::Check, false, "", "", "mnuTimeRangeClick"},
    {"mnuOptions", "mnuLeaderOnTop", "Leader On Top", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuYellowLaps", "Yellow Laps", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuPitStops", "Pit Stops", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuLapStatus", "Lap Status", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuChartDriverName", "Driver Name", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuChartMake", "Make", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuTireType", "Tire Type", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuIncludeOutOfRange", "Include Out Of Range", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuGapAtEachLine", "Gap At Each Line", K::Check, false, "", "", ""},
    {"mnuOptions", "mnuP2PLaps", "P2P Laps", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuP2PSection", "P2P Section", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuUseCarNumberImages", "Use CarNumber images", K::Check, false, "", "", ""},
    {"mnuOptions", "mnuTODFilter", "TOD Filter", K::Check, false, "", "", ""},
    {"mnuOptions", "mnuLapBehindLeader", "Lap behind leader", K::Check, false, "", "", "toggle"},
    {"mnuOptions", "mnuExtrapolateLaps", "Extrapolate Laps", K::Check, false, "", "", "SetExtrapolateLaps"},
    {"mnuOptions", "mnuByDriver", "By Driver", K::Check, false, "", "", "toggle"},
    {"ppmChart", "mnuTelemetryChannels", "Telemetry Channels", K::Menu, false, "", "", ""},
    {"mnuTelemetryChannels", "mnuSpeed", "Speed", K::Check, false, "", "", "toggle"},
    {"mnuTelemetryChannels", "mnuRPM", "RPM", K::Check, false, "", "", "toggle"},
    {"mnuTelemetryChannels", "mnuSteering", "Steering", K::Check, false, "", "", "toggle"},
    {"mnuTelemetryChannels", "mnuThrottle", "Throttle", K::Check, false, "", "", "toggle"},
    {"mnuTelemetryChannels", "mnuBrake", "Brake", K::Check, false, "", "", "toggle"},
    {"mnuTelemetryChannels", "mnuGear", "Gear", K::Check, false, "", "", "toggle"},
    {"mnuTelemetryChannels", "mnuFuelCount", "Fuel Count", K::Check, false, "", "", "toggle"},
    {"mnuTelemetryChannels", "mnuTireTemperatures", "Tire Temperatures", K::Menu, false, "", "", ""},
    {"mnuTireTemperatures", "mnuFLT", "FLT", K::Check, false, "", "", "toggle"},
    {"mnuTireTemperatures", "mnuFRT", "FRT", K::Check, false, "", "", "toggle"},
    {"mnuTireTemperatures", "mnuRLT", "RLT", K::Check, false, "", "", "toggle"},
    {"mnuTireTemperatures", "mnuRRT", "RRT", K::Check, false, "", "", "toggle"},
    {"mnuTelemetryChannels", "mnuTirePressures", "Tire Pressures", K::Menu, false, "", "", ""},
    {"mnuTirePressures", "mnuFLP", "FLP", K::Check, false, "", "", "toggle"},
    {"mnuTirePressures", "mnuFRP", "FRP", K::Check, false, "", "", "toggle"},
    {"mnuTirePressures", "mnuRLP", "RLP", K::Check, false, "", "", "toggle"},
    {"mnuTirePressures", "mnuRRP", "RRP", K::Check, false, "", "", "toggle"},
    {"ppmChart", "mnuWeatherChannels", "Weather Channels", K::Menu, false, "", "", ""},
    {"mnuWeatherChannels", "mnuAmbientTemp", "Ambient Temp", K::Check, false, "", "", ""},
    {"mnuWeatherChannels", "mnuTrackTemp", "Track Temp", K::Check, false, "", "", ""},
    {"mnuWeatherChannels", "mnuPressure", "Barometric Pressure", K::Check, false, "", "", ""},
    {"mnuWeatherChannels", "mnuHumidity", "Humidity", K::Check, false, "", "", ""},
    {"mnuWeatherChannels", "mnuWindSpeed", "Wind Speed", K::Check, false, "", "", ""},
    {"mnuWeatherChannels", "mnuWindDirection", "Wind Direction", K::Check, false, "", "", ""},
    {"ppmChart", "N5", "", K::Separator, false, "", "", ""},
    {"ppmChart", "mnuPause", "Pause", K::Check, false, "", "Esc", ""},
    {"ppmChart", "mnuLineWidth", "Line Width", K::Command, false, "", "", "setLineWidth"},
    {"ppmChart", "mnuPointSize", "Point Size", K::Command, false, "", "", "setPointSize"},
    {"ppmChart", "mnuChartEditor", "Chart Editor", K::Command, false, "", "", "showChartEditor"},
    {"ppmChart", "mnuSetMinMax", "Set Min/Max", K::Command, false, "", "", "SetMinMax"},
    {"ppmChart", "mnuPrint", "Print", K::Command, false, "", "", "mnuPrintClick"},
    {"ppmChart", "mnuSaveSettings", "Save Settings", K::Command, false, "", "", "SaveChartSettings"},
    {"ppmChart", "mnuLoadSettings", "Load Settings", K::Command, false, "", "", "LoadChartSettings"},
    {"ppmChart", "mnuCopyDatatoClipboard", "Copy Data to Clipboard", K::Command, false, "", "Ctrl+C", "CopyDatatoClipboard"},
    {"ppmChart", "mnuCopyImageToClipboard", "Copy Image To Clipboard", K::Command, false, "", "Ctrl+Shift+C", "CopyImageToClipboard1Click"},
    {"ppmChart", "mnuSaveCSV", "Save CSV", K::Command, false, "", "", "SaveCSV"},
    {"ppmChart", "mnuStayOnTop", "Stay On Top", K::Check, false, "", "", "toggleMenuItem"},
    {"ppmChart", "mnuHideBorders", "Hide Borders", K::Check, false, "", "", "toggleMenuItem"},
    {"ppmChart", "mnuDarkMode", "Dark Mode", K::Check, false, "", "", "togglDarkMode"},
    {"ppmChart", "mnuTest", "test", K::Command, false, "", "", "mnuTestClick"},
};

const TItemRule kStartup[] = {
    {TItemFix::Show, "mnuSectionAnalysis"},
    {TItemFix::HideDisable, "mnuMyClass"},
    {TItemFix::HideUncheck, "mnuGapToClassLeaderAnalysis"},
    {TItemFix::HideDisable, "mnuPassesPerSection"},
    {TItemFix::HideDisable, "mnuPassesPerLap"},
    {TItemFix::HideDisable, "mnuP2PUsed"},
    {TItemFix::HideDisable, "mnuP2PUsedPerSection"},
    {TItemFix::HideDisable, "mnuP2PRemaining"},
    {TItemFix::HideDisable, "mnuP2PLaps"},
    {TItemFix::HideDisable, "mnuP2PSection"},
    {TItemFix::Hide, "mnuFuelCount"},
    {TItemFix::Hide, "mnuTirePressures"},
    {TItemFix::Hide, "mnuTireTemperatures"},
};

const char* const kManaged[] = {
    "mnuVsLap", "mnuvsTimeOfDay", "mnuvsElapsedTime", "mnuvsLSP", "mnuvsLapDistance", "mnuGraphAsSpeed",
    "mnuExcludeTow", "mnuSortByLapTimes", "mnuMaxLaps", "mnuCautionOffset", "mnuvsLapLeader", "mnuvsCurrentLeader",
    "mnuvsSpecificCar", "mnuvsAverageLap", "mnuAddVirtualCar", "mnuLapBehindLeader", "mnuExtrapolateLaps",
    "mnuTelemetryChannels", "mnuLeaderOnTop", "mnuYellowLaps", "mnuPitStops", "mnuLapStatus", "mnuTireType",
    "mnuGapAtEachLine", "mnuSelectSection", "mnuSelectLap", "mnuSelectBaseLap", "mnuLineWidth",
};

const char* const kTypes[] = {
    "mnuAverageLaptimes", "mnuGapAnalysis", "mnuGapOnTrackAnalysis", "mnuGapToLeaderAnalysis",
    "mnuGapToClassLeaderAnalysis", "mnuLapTimeAnalysis", "mnuLapDiffAnalysis", "mnuLapAnalysis",
    "mnuSectionAnalysis", "mnuTowAnalysis", "mnuPassesPerSection", "mnuPassesPerLap", "mnuP2PUsed",
    "mnuP2PUsedPerSection", "mnuP2PRemaining", "mnuTelemetry", "mnuWeather",
};

struct TTypeShows {
    const char* Types;  // the type items, blank-separated
    const char* Shown;  // the items shown
    const char* Kept;   // the items left as they are
};

const TTypeShows kShows[] = {
    {"mnuAverageLaptimes", "mnuVsLap mnuvsLapDistance mnuGraphAsSpeed mnuExcludeTow mnuSortByLapTimes mnuMaxLaps mnuLineWidth", ""},
    {"mnuGapAnalysis",
     "mnuVsLap mnuvsTimeOfDay mnuvsElapsedTime mnuMaxLaps mnuvsLapLeader mnuvsCurrentLeader mnuvsSpecificCar mnuvsAverageLap "
     "mnuAddVirtualCar mnuLapBehindLeader mnuExtrapolateLaps mnuLeaderOnTop mnuYellowLaps mnuPitStops mnuLapStatus "
     "mnuTireType mnuLineWidth",
     ""},
    {"mnuGapOnTrackAnalysis",
     "mnuVsLap mnuvsTimeOfDay mnuvsElapsedTime mnuYellowLaps mnuPitStops mnuLapStatus mnuTireType mnuGapAtEachLine mnuLineWidth",
     ""},
    {"mnuGapToLeaderAnalysis mnuGapToClassLeaderAnalysis",
     "mnuVsLap mnuvsTimeOfDay mnuvsElapsedTime mnuYellowLaps mnuPitStops mnuLapStatus mnuTireType mnuLineWidth", ""},
    {"mnuLapTimeAnalysis",
     "mnuVsLap mnuvsTimeOfDay mnuvsElapsedTime mnuvsLSP mnuvsLapDistance mnuGraphAsSpeed mnuExcludeTow mnuSortByLapTimes "
     "mnuMaxLaps mnuYellowLaps mnuPitStops mnuLapStatus mnuTireType mnuLineWidth",
     ""},
    {"mnuLapDiffAnalysis mnuLapAnalysis", "mnuvsLapDistance mnuGraphAsSpeed mnuSelectLap mnuSelectBaseLap mnuLineWidth", ""},
    {"mnuSectionAnalysis",
     "mnuVsLap mnuvsLapDistance mnuGraphAsSpeed mnuExcludeTow mnuSortByLapTimes mnuMaxLaps mnuLapStatus mnuTireType "
     "mnuSelectSection mnuLineWidth",
     ""},
    {"mnuTowAnalysis", "mnuVsLap mnuvsLapDistance mnuGraphAsSpeed mnuMaxLaps mnuSelectSection", ""},
    {"mnuPassesPerSection mnuP2PUsedPerSection", "mnuVsLap mnuvsLapDistance mnuExcludeTow mnuTireType mnuSelectSection mnuLineWidth",
     ""},
    {"mnuPassesPerLap mnuP2PUsed mnuP2PRemaining", "mnuVsLap mnuvsTimeOfDay mnuvsElapsedTime mnuvsLapDistance mnuTireType",
     "mnuSelectLap mnuSelectBaseLap mnuLineWidth"},
    // The telemetry type decides "Select Lap" and "Select Base Lap" by its x axis below, so they are not kept.
    {"mnuTelemetry", "mnuVsLap mnuvsTimeOfDay mnuvsLapDistance mnuTelemetryChannels mnuTireType", "mnuLineWidth"},
    {"mnuWeather", "mnuvsTimeOfDay mnuvsElapsedTime", "mnuVsLap mnuvsLapDistance mnuExtrapolateLaps mnuLineWidth"},
};

bool inList(const char* list, const char* name)
{
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[n] == '\0' || p[n] == ' ';
        if (startOk && endOk)
            return true;
    }
    return false;
}

} // namespace

std::span<const TGraphMenuItem> GraphMenuItems()
{
    return kItems;
}

std::span<const TItemRule> GraphStartupRules()
{
    return kStartup;
}

std::span<const char* const> TypeManagedItems()
{
    return kManaged;
}

std::span<const char* const> ChartTypeItems()
{
    return kTypes;
}

std::vector<TShownItem> ItemsShownForType(const std::function<bool(const char*)>& checked, const QString& sender)
{
    const TTypeShows* row = nullptr;
    const char* type = "";
    for (const TTypeShows& r : kShows) {
        for (const char* t : kTypes) {
            if (inList(r.Types, t) && checked(t)) {
                row = &r;
                type = t;
                break;
            }
        }
        if (row)
            break;
    }
    std::vector<TShownItem> out;
    for (const char* item : kManaged) {
        if (row && inList(row->Kept, item))
            continue;
        bool shown = row && inList(row->Shown, item);
        const QLatin1String t(type);
        if (t == QLatin1String("mnuGapAnalysis") && qstrcmp(item, "mnuCautionOffset") == 0)
            shown = checked("mnuvsAverageLap");
        if (t == QLatin1String("mnuLapTimeAnalysis") && checked("mnuSortByLapTimes")
            && (qstrcmp(item, "mnuvsTimeOfDay") == 0 || qstrcmp(item, "mnuvsElapsedTime") == 0 || qstrcmp(item, "mnuLapStatus") == 0))
            shown = false;
        if (t == QLatin1String("mnuTelemetry") && (qstrcmp(item, "mnuSelectLap") == 0 || qstrcmp(item, "mnuSelectBaseLap") == 0)) {
            shown = checked("mnuvsLapDistance") || sender == QLatin1String("mnuvsLapDistance");
        }
        out.push_back({item, shown});
    }
    return out;
}

QString CaptionForType(const QString& typeItem)
{
    static const QHash<QString, QString> captions = {
        {QStringLiteral("mnuAverageLaptimes"), QStringLiteral("Average Laptimes Chart")},
        {QStringLiteral("mnuGapAnalysis"), QStringLiteral("Gap Analysis")},
        {QStringLiteral("mnuGapOnTrackAnalysis"), QStringLiteral("Gap On Track Analysis")},
        {QStringLiteral("mnuGapToLeaderAnalysis"), QStringLiteral("Gap On Track Analysis")},
        {QStringLiteral("mnuLapTimeAnalysis"), QStringLiteral("Laptime Chart")},
        {QStringLiteral("mnuLapDiffAnalysis"), QStringLiteral("Lap Analysis")},
        {QStringLiteral("mnuLapAnalysis"), QStringLiteral("Lap Analysis")},
        {QStringLiteral("mnuSectionAnalysis"), QStringLiteral("Section Time Chart")},
        {QStringLiteral("mnuTowAnalysis"), QStringLiteral("Tow Analysis")},
    };
    return captions.value(typeItem);
}

} // namespace graph
