#pragma once
// The stint report's figures without widgets: the cars it lists, one row per
// driver stint, the driver's time inside the drive window, the times of day a
// refresh fills in, how a cell looks, the sort keys of a title click and the
// column widths. The window writes the rows into its table and paints what
// these return; tests and the benchmark call them directly.

#include "model/Globals.h"
#include "util/CellStyle.h"
#include "util/Colors.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The drive-times report's drive window as the stint report reads it.
struct TDriveWindow {
    bool ReportExists = false; // the drive-times report window exists
    int32_t Window = 0;        // DriveTimeWindow, ticks; 0 = off
    int32_t Max = 0;           // DriveTimeMax, ticks; 0 = off
    bool isSet() const { return ReportExists && Window > 0; }
    bool hasLimit() const { return isSet() && Max > 0; }
};

// The report's fields in table order, with their kinds and text widths.
enum class TStintFieldKind : unsigned char { String, Integer, Float, DateTime };
struct TStintField {
    const char* Name;
    TStintFieldKind Kind;
    int Size; // characters of a string field
};
const std::vector<TStintField>& StintReportFields();

// Days of one tick at the resolution (ticks per millisecond).
double TicksPerDay(int32_t resolution);

// The time of day (days, no date) of an elapsed time in ticks.
double StintElapsedTimeOfDay(int64_t ticks, const TSessionInfo& session);

// The driver's driving inside the drive window of `window` ticks that ends
// at `end` (ticks; the stint's end, or now for a running stint), for stint
// `index` of `stints`, whose own length is `durationSeconds`; in seconds.
double StintTimeInWindow(const DynArray<TStint>& stints, int32_t index, double durationSeconds, int64_t end,
                         int64_t window, int32_t resolution);

// The car numbers a refresh lists, each followed by ",".
//   mainOrEmpty: the main report, or any report whose list is still empty:
//     `carList` is set anew from the team cars ("Include Follow Cars") or
//     the team car alone.
//   includeAll: every car of `cars` in order but numbers beginning "E" or
//     "SC" and cars without a class; `carList` keeps its value.
QString StintReportCarList(QString& carList, bool mainOrEmpty, bool includeFollowCars, bool includeAllCars,
                           const QString& teamCars, const QString& ownCarNumber, const ArrayOfCompetitors& cars);

// The car of that number among `cars` (the last one, as the registry finds
// it), −1 when none: the report never adds a car.
int32_t StintReportCarIndex(const ArrayOfCompetitors& cars, const QString& number);

// One row of the report; an empty optional is a null field.
struct TStintRow {
    QString Car;
    QString Driver;
    double TOD_IN = 0;
    std::optional<double> TOD_OUT;
    double Elapsed_IN = 0;
    double Elapsed_OUT = 0;
    int32_t Lap_IN = 0;
    int32_t Lap_OUT = 0;
    int32_t InRank = 0;
    std::optional<int32_t> OutRank;
    std::optional<int32_t> Laps;
    double Average = 0;
    int32_t GL = 0;
    double GLapTime = 0;
    int32_t YL = 0;
    double YLapTime = 0;
    int32_t FL = 0;
    double FLapTime = 0;
    double Duration = 0;
    double TimeInWindow = -1;

    QVariant value(const QString& field) const;
};

// A stint's missing times of day as a refresh fills them in.
struct TStintTimesOfDay {
    double StartTOD = 0;
    double EndTOD = 0;
};
TStintTimesOfDay StintTimesOfDay(const TStint& stint, const TSessionInfo& session);

// The rows of one refresh, car by car in list order, each car's stints in
// order. A stint whose car and start lap already have a row takes that row
// (the later values win, the row keeps its place). A number that names no
// car and a car without stints give no row. Reads the model only.
std::vector<TStintRow> BuildStintRows(const QString& carList, const ArrayOfCompetitors& cars,
                                      const TSessionInfo& session, const TDriveWindow& drive);

// The same, writing every car's missing times of day back into its stints
// (the refresh's write-back, which the display tick's sync runs).
void FillStintTimesOfDay(const QString& carList, ArrayOfCompetitors& cars, const TSessionInfo& session);

// ---- cells

struct TStintCellOptions {
    TColor WindowColor = clWhite;
    TColor ShadedColor = 0xC0C0C0;
    TColor TeamCarColor = 0x00A5FF;
    TColor HighlightColor = 0x00A5FF;
    QString TeamCars;        // "7,12,3"
    bool ShowMinutes = false; // "m:ss.nnn"
    int Decimals = 3;         // the session's time decimals
    TDriveWindow Drive;
    int32_t Resolution = 1;
};

// One cell: the field's name and kind, its value (invalid or null for none),
// the row's record number (1 the first), the row's car number and whether it
// is a car of the session; the font colour the grid would use.
TCellStyle StintCellStyle(const QString& field, TStintFieldKind kind, const QVariant& value, int recNo,
                          const QString& car, bool carFound, TColor fontColor, const TStintCellOptions& options);

// A float field's text (empty for 0).
QString StintFloatText(const QString& field, double value, bool showMinutes, int decimals);

// ---- sorting

// A click on a field's title: the new (sort, previous) keys. A key is a
// field name, or a field name and " DESC".
void StintSelectIndex(const QString& field, QString& sortField, QString& previousSortField);
// ORDER BY terms for the keys (each quoted and checked against the fields),
// then the row order; "Lap_IN" when no key applies.
QString StintOrderBy(const QString& sortField, const QString& previousSortField, const QStringList& fields);

// ---- column widths; measure gives a text's width in the grid's font

// At the first showing: −1 keeps the column's width.
int StintFirstShowWidth(const QString& field, TStintFieldKind kind, const QString& title,
                        const std::function<int(const QString&)>& measure);
// "Reset Columns".
int StintResetWidth(const QString& field, const QString& title, const std::function<int(const QString&)>& measure);
