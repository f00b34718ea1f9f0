#pragma once
// The drive-times report's figures without a window: one driver's Stints rows
// (in the report's query order), the session clock, the drive window and the
// class limits give the row's stint pairs, total drive time, time to the class
// limits, standing in the drive window, latest last-stint start and status.
// Every sum is 64-bit: a 24-hour race at 0.1 ms overflows 32 bits.

#include "util/Colors.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// One row of the session's Stints table, as the report reads it.
struct TDriveStintRow {
    QString Number;
    std::optional<QString> DriverName; // none: null
    std::optional<QString> Class;  // none: null, or the table has no such column
    std::optional<int64_t> StartTime; // ticks; none: null
    std::optional<int64_t> EndTime;   // ticks; none: null (the stint runs)
    std::optional<QString> Status;    // "RUNNING", "COMPLETED"; none: null
};

struct TDriveTimesClock {
    double Now = 0;            // ticks: ElapsedSeconds × 1000 × res
    double SessionLength = 0;  // ticks: SessionDuration × 1000 × res
    double ElapsedSeconds = 0; // as the session record has it
    double SessionDurationSeconds = 0;
    int32_t Resolution = 1;    // ticks per millisecond
};

struct TDriveTimesOptions {
    bool ReverseStints = true;      // the driver's latest stint first
    bool ProjectTimeInWindow = true;
    int64_t DriveTimeWindow = 0;    // ticks
    int64_t DriveTimeMax = 0;       // ticks
};

// The class limits of the driver's car, in ticks; none for a car without a class.
struct TClassLimits {
    int64_t MaxTime = 0;
    int64_t MinTime = 0;
};

// What one refresh writes into the driver's row; a value left empty is not
// written, so the row keeps what an earlier refresh wrote there. The stint
// pairs are the exception: each is written, an empty In or Out as empty.
struct TDriveTimeFigures {
    // Stint n (from 1) at index n − 1: In and Out in session seconds.
    std::vector<std::pair<std::optional<double>, std::optional<double>>> Stints;
    double TotalTime = 0;
    // Empty for a car without a class: the row shows none.
    std::optional<double> TimeToMax;
    std::optional<double> TimeToMin;
    double TimeInWindow = 0;
    std::optional<double> LastStint; // written only while the drive window is active
    std::optional<QString> Status;
    // A stint without an end whose status is not "RUNNING" was met.
    bool StintWithoutEnd = false;
    // The working sums, in ticks, for the tests.
    int64_t T = 0, A = 0, B = 0, C = 0, D = 0;
};

inline constexpr double kElapsedSecondsLimit = 2147483.647;

// The window is active when W > 0, M > 0 and W < the session length.
bool DriveWindowActive(const TDriveTimesOptions& options, const TDriveTimesClock& clock);

// The figures of one driver's rows (all of them the same driver, and car when
// the report lists driver and car). Rows without a driver name are the
// caller's to skip.
TDriveTimeFigures DriveTimeFigures(const std::vector<TDriveStintRow>& rows, const TDriveTimesClock& clock,
                                   const TDriveTimesOptions& options, const std::optional<TClassLimits>& limits);

// The ORDER BY clause of the report's query.
QString DriveTimesOrderBy(bool byDriverAndCar, bool reverseStints);

// The rows of the query split into drivers (or driver and car) in query
// order; rows without a driver name (null) are left out.
std::vector<std::vector<TDriveStintRow>> GroupDriveTimeRows(const std::vector<TDriveStintRow>& rows, bool byDriverAndCar);

// The name of the menu entry of a rating or class text: "mnu" and the text
// with "-" as "_", blanks removed, made fit for a file name.
QString DriveTimesEntryName(const QString& text);

// ---- the cells the grid shows
struct TDriveTimesCellOptions {
    bool ShowHours = false;     // durations and session times as hours with two decimals
    bool TimesInTOD = false;    // session times as times of day
    bool ExpandTotalTime = false; // TotalTime with milliseconds
    double StartSeconds = 0;    // the session's start as seconds of the day
};
// A cell's text by its field's name: durations (TotalTime, TimeToMax, TimeToMin,
// TimeInWindow; negative = over, shown with "-"), session times (LastStint and
// the stint columns; −1 or null empty) and texts.
QString DriveTimesCellText(const QString& field, const QVariant& value, const TDriveTimesCellOptions& options);
// True for the duration fields.
bool IsDriveTimesDuration(const QString& field);
// The colour a cell's text is drawn in over its background: the program's contrast rule
// first, and where that still leaves the text hard to read (it scales each channel, so red
// on dark green stays red), the text mixed toward white or black, whichever stands out
// more, until the two differ by a contrast ratio of at least 4.5:1. Every background has
// such a colour, so any pair ends readable, keeping as much of the text's hue as it can.
TColor DriveTimesTextColor(TColor background, TColor text);
// The contrast ratio of two colours, 1 (the same) to 21 (black and white), from their
// relative luminance.
double ColorContrastRatio(TColor a, TColor b);

// The caption of a Set entry: "Set Maximum Time (4h)" for 4 hours, "(2:30:00h)"
// for 2.5 hours; the plain prefix without the bracket for 0 or less.
QString DriveTimeCaption(const QString& base, int64_t ticks, int32_t resolution);

// ---- the column layout
struct TDriveTimesColumnRule {
    QString Sample; // the width is the sample's width + 10; empty: width 0 (hidden)
    bool Visible = true;
};
struct TDriveTimesLayoutState {
    bool ExpandTotalTime = false;
    bool HidePreviousStints = false;
    bool ReverseStints = false;
    bool LastWindow = false;
    int64_t MaxTime = 0;
    int64_t MinTime = 0;
    int64_t DriveTimeWindow = 0;
    int64_t DriveTimeMax = 0;
    double SessionLengthTicks = 0;
    bool HasRating = false;  // the longest rating seen is not empty
    int RatingEntries = 0;   // entries of the Driver Ratings submenu
};
// "Reset Columns": the width sample and visibility of a column by its field name.
TDriveTimesColumnRule DriveTimesResetRule(const QString& field, const TDriveTimesLayoutState& state);
// The layout a newly made table gets: width samples only (no visibility).
TDriveTimesColumnRule DriveTimesCreationRule(const QString& field, const TDriveTimesLayoutState& state);
