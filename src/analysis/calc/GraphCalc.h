#pragma once
// The graph window's figures and rules without a display: the answers of its
// car prompts, the car sets, the titles of a chart without cars, which chart
// builder a pass runs, the weather channels, and the chart data as clipboard
// and CSV text. The window and the chart layer only apply what these return.

#include "model/Records.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

namespace graph {

// ---- the car prompts

// "Custom Car List": every blank and every "," separates car numbers; the
// trimmed, non-empty numbers in the order typed.
QStringList ParseCarListAnswer(const QString& answer);

// The car of a highlighted series title: the text before its first blank, and,
// when the title holds "-" but not "-Lap", before its first "-".
QString CarOfSeriesTitle(const QString& title);

// "Add Virtual Car" for `car` with `answer`: "L" adds car + "L", a number adds
// car + "G" + the trimmed answer, an empty answer or "0" removes every entry of
// the car ("G" and "L"), anything else changes nothing. The list is sorted
// afterwards in every case. Returns false when the answer was no number.
bool ApplyVirtualCarAnswer(QStringList& virtualCars, const QString& car, const QString& answer);

// ---- the car sets of a refresh pass, first matching rule

enum class TCarSet : unsigned char {
    Custom,   // the typed list, kept as it stands
    AllCars,  // every car with a class that is not exactly "Safety"
    MyClass,  // the cars of the own car's class
    OnTrack,  // Status "Active"
    Selected, // the Selected flag; "Synchronize Car List" gets checked
};

struct TCarSetChecks {
    bool CustomCarList = false;
    bool AllCars = false;
    bool MyClass = false;
    bool CarsOnTrack = false;
};

struct TCarSetRule {
    TCarSet Set;
    // Whether the rule applies (the custom list: checked and not empty; My
    // Class: a numbered own car whose class index is below classLeaders).
    bool (*Applies)(const TCarSetChecks& checks, int customCount, const TCompetitorInfo& ownCar, int classLeaders);
    // Whether a competitor joins the set; null for the custom list.
    bool (*Takes)(const TCompetitorInfo& car, const TCompetitorInfo& ownCar);
};

// The rules in the order they are tried; the last one always applies.
std::span<const TCarSetRule> CarSetRules();

// Picks the rule and fills carList (kept for Custom); the chosen set comes back.
TCarSet BuildCarList(const TCarSetChecks& checks, const ArrayOfCompetitors& competitors, const TCompetitorInfo& ownCar,
                     int classLeaders, QStringList& carList);

// ---- the menu's check marks, as the refresh pass reads them

using TChecked = std::function<bool(const char* itemName)>;

// The chart title of a pass without cars: the first checked item of the table
// names it, else "No cars selected.".
QString TitleWithoutCars(const TChecked& checked);

// One row of the builders' dispatch: the first row whose items are checked
// (and, for a race-only row, whose run type is "R") names the builder.
struct TDispatchRow {
    const char* Item;       // must be checked
    const char* AlsoItem;   // empty, or a second item that must be checked too
    const char* OrItem;     // empty, or an item that may stand in for Item
    bool RaceOnly;          // only when the session's run type is "R"
    const char* Builder;    // the builder's name
};
std::span<const TDispatchRow> DispatchRows();
// The index of the first matching row; -1 when none matches ("Weather", no type).
int DispatchRow(const TChecked& checked, const QString& runType);

// ---- the weather channels laid over a time-of-day chart

enum class TWeatherColumn : unsigned char { AmbientTemp, TrackTemp, Pressure, WindSpeed, Humidity };

struct TWeatherChannel {
    const char* Item;        // the channel's menu item
    bool RightAxis;
    const char* Marker;      // the axis title holds this once the suffix is in
    const char* Suffix;
    const char* Title;       // the series title
    TWeatherColumn Column;
    double Factor;           // humidity is kept as a fraction and drawn in per cent
};
// In the order a pass draws them.
std::span<const TWeatherChannel> WeatherChannels();

// An axis title after a channel: the suffix appended once (trimmed), or as it was.
QString WeatherAxisTitle(const QString& caption, const TWeatherChannel& channel);

// ---- the chart's data as a table

struct TSeriesData {
    QString Title;
    std::vector<double> X;
    std::vector<double> Y;
    bool XDateTime = false; // X in days: the rows name their time
};

// One row per distinct X of all series, in rising X (as many rows of one X as
// a series has points there), so every point drawn is in the table: the X,
// then per series the Y of its point at that X ("fixed", 6 significant digits
// and `decimals` decimals), else a blank. At most kMaxExportRows rows.
inline constexpr int kMaxExportRows = 1000000;
QString ChartDataClipboardText(std::span<const TSeriesData> series, int decimals);
QString ChartDataCsvText(std::span<const TSeriesData> series, int decimals);

// The straightforward form of the rows, for the randomized comparison.
QString ChartDataCsvTextPlain(std::span<const TSeriesData> series, int decimals);

} // namespace graph
