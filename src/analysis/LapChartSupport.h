#pragma once
// What the lap charts (lap times, laps since pitting, section times, average
// lap times, race gaps) share on top of the refresh pass: the menu's options
// read once per pass, the car lookup that adds no car, the lap rows of a car,
// the series' titles, the range test against the chart's left axis, the
// finishing of a series (sort and bottom axis) and the per-driver rows of the
// session database, read through a read-only connection with bound values.
// The figures themselves are pure functions in calc/LapChartCalc.h.
//
// The series sweep at a builder's start is BeginBuilder(ctx, kind) of
// GraphRefresh.h: series of another kind go, the rest are reused in order.

#include "analysis/GraphRefresh.h"
#include "analysis/calc/LapAnalysisCalc.h"
#include "analysis/calc/LapChartCalc.h"

#include <QHash>
#include <QString>

#include <functional>

#include <cstdint>
#include <memory>
#include <vector>

class TfrmGraphAnalysis;

namespace lv {
class Database;
class Table;
}

// The checked options of the graph menu a lap chart reads, and the session's units.
struct TLapChartOptions {
    bool Speed = false;         // "Graph Speed"
    bool vsTimeOfDay = false;   // "vs Time Of Day"
    bool vsElapsedTime = false; // "vs ElapsedTime"
    bool Sort = false;          // "Sort By Times"
    bool MaxLaps = false;       // "Max Laps"
    bool LockScale = false;     // "Lock Scale"
    bool ByDriver = false;      // "By Driver"
    bool YellowLaps = false;    // "Yellow Laps"
    bool PitStops = false;      // "Pit Stops"
    bool P2PLaps = false;       // "P2P Laps"
    bool TireType = false;      // "Tire Type"
    bool ExcludeTow = false;    // "Exclude Tow"
    bool IncludeOutOfRange = false; // "Include Out Of Range"
    bool DriverName = false;    // "Driver Name"
    bool Make = false;          // "Make"
    graph::TXMode XMode = graph::TXMode::Lap;
    graph::TLapUnits Units;
    // "Graph Speed" with a track length above zero: the values are speeds.
    bool SpeedShown = false;
    int32_t MaxLapsToGraph = 0;
    int32_t MinimumCleanGap = 70000;
    TColor AlternateTireColor = 0x000000FF;
    // The window's time range (seconds of the day; 0 or less = not set).
    double TimeRangeStart = 0;
    double TimeRangeEnd = 0;
};

// Reads the options from the window's menu and the units from the pass's session view.
TLapChartOptions ReadLapChartOptions(const TRefreshContext& ctx);

// The colour rules of the options; perCarRow: the in-memory laps (yellow by
// the status's first letter), else database rows (exactly "Y"). p2p and tire
// say whether the chart applies those rules at all.
graph::TColorRules LapColorRules(const TLapChartOptions& o, bool perCarRow, bool p2p, bool tire);

// The competitor index of a car number in the pass's display set (the
// highest one, numbers compared as the registry does); -1 for a blank or
// unknown number. Never adds a competitor.
int32_t FindChartCar(const TRefreshContext& ctx, const QString& number);

// FindChartCar with every number asked kept for the pass: for lookups made
// lap by lap (the leaders of the lap order), a hash lookup each.
class TChartCarFinder {
public:
    explicit TChartCarFinder(const TRefreshContext& ctx) : m_ctx(ctx) {}
    int32_t operator()(const QString& number);

private:
    const TRefreshContext& m_ctx;
    QHash<QString, int32_t> m_known;
};

// The car of a CarList entry for a builder: looks it up, sets ctx.CompetitorIndex
// to its index and returns it; null (skip the car, take no series) when unknown.
const TCompetitorInfo* ChartCar(TRefreshContext& ctx, const QString& number);

// Runs draw(car, number) for each known car of the window's car list, in order.
void ForEachChartCar(TRefreshContext& ctx,
                     const std::function<void(const TCompetitorInfo& car, const QString& number)>& draw);

// The section chosen in "Select Section": the caption of its (last) checked
// item without the first "&"; empty when none is checked.
QString CheckedSectionAlias(const TfrmGraphAnalysis& window);

// The last lap of a car's lap array a chart reads: min(length - 1, Laps); 0 when none.
int32_t LastChartLap(const TCompetitorInfo& car);

// A lap of a car's lap array as a row (Time = LapTime); the lap before it
// (null for none) tells whether push-to-pass was used.
graph::TLapRow LapRowOf(const TLapTimes& lap, int32_t lapNumber, const TLapTimes* previous);

// Series titles: "<car>[-<FirstName>][-<Engine>]" (the lap charts' own), and per driver "<car>-<driver>[-<Engine>]".
using graph::CarSeriesTitle;
QString DriverSeriesTitle(const TCompetitorInfo& car, const QString& driver, bool make);

// The series at the counter for a car (made when missing, styled for the car,
// emptied), titled, its line visible; the counter moves on by one.
graph::TChartSeries& NextLapSeries(TRefreshContext& ctx, graph::TSeriesKind kind, const TCompetitorInfo& car,
                                   const QString& title);

// The range test against the chart's left axis ("Include Out Of Range", an automatic axis).
bool InLeftRange(const TRefreshContext& ctx, const TLapChartOptions& o, double y);

// The x and label of a lap in the options' x mode (labels: full for mph speeds, else compact).
graph::TXValue LapChartX(const TLapChartOptions& o, const graph::TLapRow& row, bool fallBackToLap);

// Finishing a series whose points are in:
//  - sorted ("Sort By Times"): fastest first, x renumbered 0, 1, …; x not date-time;
//    the bottom axis 0 … MaxLapsToGraph with "Max Laps", else automatic unless "Lock Scale";
//  - DriverChange: x date-time in the time modes; automatic bottom unless "Lock Scale";
//  - EndOfCar: as DriverChange, but the window's time range, when set, takes the
//    bottom axis in the time modes (and keeps it from going automatic in the lap mode);
//  - NoTimeRange: as DriverChange (charts that ignore the window's time range).
enum class TLapSeriesEnd : unsigned char { DriverChange, EndOfCar, NoTimeRange };
void FinishLapSeries(TRefreshContext& ctx, graph::TChartSeries& series, const TLapChartOptions& o, TLapSeriesEnd end);

// ---- "By Driver": the session database's rows of one car, grouped by driver

struct TDriverRows {
    QString Driver;
    std::vector<graph::TLapRow> Rows;
};

// How a car's SessionLog rows come: by lap newest first, by lap oldest first, by lap time.
enum class TSessionLogOrder : unsigned char { LapsDescending, LapsAscending, LapTime };

// One builder run's reader of the session database, taken at its first use:
// the shared read-only connection on the session file (TSessionReader), or
// the session database itself when it or its tables are kept in memory. A
// database error throws std::runtime_error with the database's message (the
// refresh pass's guard shows it); without a session database every read gives
// no rows.
class TDriverRowsReader {
public:
    TDriverRowsReader();
    ~TDriverRowsReader();
    TDriverRowsReader(const TDriverRowsReader&) = delete;
    TDriverRowsReader& operator=(const TDriverRowsReader&) = delete;

    // SessionLog rows of the car with a driver and LapTime > 0, drivers in name
    // order, rows of the same lap (or time) in the order written, reversed when
    // newest first; Time = LapTime. maxPerDriver > 0 keeps each driver's first that many.
    std::vector<TDriverRows> SessionLog(const QString& car, TSessionLogOrder order, int32_t maxPerDriver = 0);
    // SectionLog rows of the car for the section (the feed's name) with a
    // driver and SectionTime > 0, drivers in name order, laps oldest first;
    // Time = SectionTime, Lap = Lap.
    std::vector<TDriverRows> SectionLog(const QString& car, const QString& section);

    // The reads in their plain form (SQLite sorts newest first, each text is
    // converted on its own row): the same rows, kept for the tests that compare.
    bool Plain = false;

private:
    lv::Database* database();
    lv::Database* m_db = nullptr;
    bool m_opened = false;
};
