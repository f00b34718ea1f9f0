/*
 * Works out which menu items go with the checked chart type and which caption that type has.
 * ItemsShownForType finds the type's row in kShows, then walks kManaged and gives each item a
 * shown or hidden mark, with a few rules that override the table. Items the row keeps are left out
 * of the result altogether, so a caller can tell "hide" from "leave alone". The item names are the
 * only link between the tables, so a name must be spelled alike in all of them.
 */
#include "analysis/calc/GraphMenu.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace graph {

namespace {

// clang-format off
const char* const kManaged[] = {
    "mnuVsLap", "mnuvsTimeOfDay", "mnuvsElapsedTime", "mnuvsLSP", "mnuvsLapDistance", "mnuGraphAsSpeed",
    "mnuExcludeTow", "mnuSortByLapTimes", "mnuMaxLaps", "mnuCautionOffset", "mnuvsLapLeader", "mnuvsCurrentLeader",
    "mnuvsSpecificCar", "mnuvsAverageLap", "mnuAddVirtualCar", "mnuLapBehindLeader", "mnuExtrapolateLaps",
    "mnuTelemetryChannels", "mnuLeaderOnTop", "mnuYellowLaps", "mnuPitStops", "mnuLapStatus", "mnuTireType",
    "mnuGapAtEachLine", "mnuSelectSection", "mnuSelectLap", "mnuSelectBaseLap", "mnuLineWidth",
};

// A type has to be listed here as well as in kShows, since the row search asks only for the check
// marks of these names.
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

// A managed item named in neither list of its row is hidden, unless a rule in ItemsShownForType
// says otherwise: mnuTowAnalysis hides mnuLineWidth, for example. If an item stood in both lists,
// Kept would win.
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
// clang-format on

bool inList(const char* list, const char* name)
{
    // Matches whole words only: "mnuP2PUsed" is also the start of "mnuP2PUsedPerSection", where
    // the character after it is 'P' and the search goes on. p[-1] is read only past the start of
    // the list, and p[n] is at worst the terminator.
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
    // Should several types be checked, the first row of kShows with a checked type wins. The inner
    // break leaves only the loop over kTypes, hence the second test of `row`.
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
        // Without a checked type `row` stays null: nothing is skipped and every managed item comes
        // back hidden.
        if (row && inList(row->Kept, item))
            continue;
        bool shown = row && inList(row->Shown, item);
        const QLatin1String t(type);
        // No row lists mnuCautionOffset, so this rule alone can show it.
        if (t == QLatin1String("mnuGapAnalysis") && qstrcmp(item, "mnuCautionOffset") == 0)
            shown = checked("mnuvsAverageLap");
        // The table shows these three items for lap times; sorting by lap time takes them away
        // again.
        if (t == QLatin1String("mnuLapTimeAnalysis") && checked("mnuSortByLapTimes")
            && (qstrcmp(item, "mnuvsTimeOfDay") == 0 || qstrcmp(item, "mnuvsElapsedTime") == 0 || qstrcmp(item, "mnuLapStatus") == 0))
            shown = false;
        if (t == QLatin1String("mnuTelemetry") && (qstrcmp(item, "mnuSelectLap") == 0 || qstrcmp(item, "mnuSelectBaseLap") == 0)) {
            // The sender counts like a check mark, so the two lap items appear even if `checked`
            // does not report mnuvsLapDistance yet.
            shown = checked("mnuvsLapDistance") || sender == QLatin1String("mnuvsLapDistance");
        }
        out.push_back({item, shown});
    }
    return out;
}

QString CaptionForType(const QString& typeItem)
{
    // Built once, on the first call. A type that is not in the table, such as mnuWeather, gets an
    // empty caption.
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
