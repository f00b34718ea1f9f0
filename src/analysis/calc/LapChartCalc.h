#pragma once
// The lap charts' figures without a display, shared by the lap-time, section,
// average and race-gap charts: point colours, lap values and speeds, the axis
// range test, x values and labels, the time range of the bottom axis, the
// fastest-first sort and the running averages. Everything works on plain lap
// rows (TLapRow), read from the model or from the session database alike.

#include "util/Colors.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace graph {

// ---- point colours (the series' own colour is clSeriesColor of Chart.h, 0x20000000)

inline constexpr TColor clLapSeries = 0x20000000;
inline constexpr TColor clLapYellow = 0x0000FFFF;
inline constexpr TColor clLapRed = 0x000000FF;
inline constexpr TColor clLapLime = 0x0000FF00;
inline constexpr TColor clLapAqua = 0x00FFFF00;
inline constexpr TColor clLapBlack = 0x00000000;

// A lap as the lap charts read it: a lap of a car in memory, or a row of
// SessionLog or SectionLog. Time is the value drawn: LapTime, or a section's
// SectionTime. Ticks are 1 ms / TimeResolution.
struct TLapRow {
    int32_t Lap = 0;
    int64_t Time = 0;
    int64_t ElapsedTime = 0;
    int64_t TOD = 0;
    // A database row whose TOD / ElapsedTime column is null has these off.
    bool HasTOD = true;
    bool HasElapsed = true;
    int32_t GapOnTrack = 0;
    QString LapStatus;
    QString TrackStatus;
    QString TireType;
    // Push-to-pass was used in the lap: the previous lap's OTRemain is above this one's.
    bool P2PUsed = false;
};

// The session's figures a lap chart converts with.
struct TLapUnits {
    double TrackLength = 0; // miles
    bool Metric = false;
    int32_t TimeResolution = 1; // ticks per ms; 0 or less reads as 1
    int32_t StartTime = 0;      // ticks since midnight
    int32_t resolution() const { return TimeResolution > 0 ? TimeResolution : 1; }
};

// ---- E: point colours, each rule overriding the one before

struct TColorRules {
    bool YellowLaps = false;
    // Per-car mode: a TrackStatus that begins with "Y"; database rows: exactly "Y".
    bool YellowByPrefix = true;
    bool PitStops = false;
    // "P2P Laps": lime, and the tyre rule is then not applied.
    bool P2PLaps = false;
    bool TireType = false;
    TColor AlternateTire = clLapRed;
};

// The colour of a lap's point by the rules: series colour, yellow, red ("P"
// exactly), lime (push-to-pass used), tyre colour ("A" alternate, "W" aqua,
// else black; case-sensitive substrings).
TColor LapPointColor(const TColorRules& rules, const TLapRow& lap);
// The same from a lap's texts, for a lap that is no TLapRow.
TColor LapPointColor(const TColorRules& rules, QStringView trackStatus, QStringView lapStatus, QStringView tireType,
                     bool p2pUsed);

// The tyre colour alone ("Tire Type").
TColor TireColor(QStringView tireType, TColor alternate);

// ---- F: values

// Seconds of a tick count.
double TicksToSeconds(int64_t ticks, const TLapUnits& units);
// A day fraction of a tick count (the time axes' values).
double TicksToDays(int64_t ticks, const TLapUnits& units);

// Speed over `miles` in `ticks`: km/h when Metric, else mph; 0 for ticks <= 0.
double SpeedOver(double miles, int64_t ticks, const TLapUnits& units);

// The y value of a lap or section time: with speed on and the session's track
// length above zero the speed over `miles`, otherwise the time in seconds.
double LapYValue(bool speed, double miles, int64_t ticks, const TLapUnits& units);

// Whether y is drawn: "Include Out Of Range", an automatic left axis, or min <= y <= max.
bool InAxisRange(double y, bool includeOutOfRange, bool leftAutomatic, double leftMin, double leftMax);

enum class TXMode : unsigned char { Lap, TimeOfDay, Elapsed };
// "vs Time Of Day" wins over "vs ElapsedTime"; neither is the lap mode.
TXMode XModeOf(bool vsTimeOfDay, bool vsElapsedTime);

// How a time-mode label is written.
enum class TTimeLabel : unsigned char {
    Compact,     // no decimals, leading zero fields dropped: 5:12, 1:02:05
    FullMillis,  // zero-padded with three decimals: 00:05:12.345
};
// The lap-time charts' form: full for speeds in mph, compact otherwise.
TTimeLabel LapTimeLabelForm(bool speed, bool metric);

struct TXValue {
    double X = 0;
    QString Label;
};
// The x value and label of a lap: the day fraction and time text of its TOD or
// ElapsedTime in the time modes, the lap number and its decimal text otherwise.
// With fallBackToLap a row whose time column is null is placed by its lap.
TXValue LapXValue(TXMode mode, const TLapRow& lap, const TLapUnits& units, TTimeLabel form, bool fallBackToLap);
// The same for a lap that ends (or is projected to end) at these times.
TXValue LapXValueAt(TXMode mode, int32_t lap, int64_t tod, int64_t elapsed, const TLapUnits& units, TTimeLabel form);

// ---- titles

// A chart title with a second line (" (Sorted)", " (vs LSP)"): the two joined by a line break.
QString TitleWithSecondLine(const QString& title, const QString& line);

// ---- G: the bottom axis

// A window time-range bound (seconds of the day; 0 or less = not set) as a
// bottom-axis value: bound / 86400 in the time-of-day mode, |bound - start| /
// 86400 (start = StartTime in seconds) in the elapsed mode. Not set, or the
// lap mode: nothing (hasValue false).
struct TAxisBound {
    bool HasValue = false;
    double Value = 0;
};
TAxisBound TimeRangeBound(double bound, TXMode mode, const TLapUnits& units);

// The fastest first: points sorted by y (ascending times, descending speeds;
// equal values keep their order), x renumbered 0, 1, 2 …; each point keeps
// its colour and label. P has members X and Y.
template <class P>
void SortFastestFirst(std::vector<P>& points, bool descending)
{
    if (descending)
        std::stable_sort(points.begin(), points.end(), [](const P& a, const P& b) { return a.Y > b.Y; });
    else
        std::stable_sort(points.begin(), points.end(), [](const P& a, const P& b) { return a.Y < b.Y; });
    for (size_t i = 0; i < points.size(); ++i)
        points[i].X = double(i);
}

// ---- running averages of lap times

// One averaged lap: the index of the lap it came from (in the input), the
// laps counted so far and the average (seconds, or the speed).
struct TAverageStep {
    size_t Index = 0;
    int32_t Count = 0;
    double Value = 0;
};

struct TAverageOptions {
    bool Speed = false;
    bool ExcludeTow = false;
    int32_t MinimumCleanGap = 70000;
    // Restart after pit laps (lap k - 1 or k - 2 with LapStatus "P"): the
    // in-memory laps by number, not the fastest-first list nor database rows.
    bool RestartAfterPit = false;
    // Only 0 < Time < MaxTicks counts; 0 takes every positive time.
    int64_t MaxTicks = 0;
    // The first index counted: 1 for a car's lap arrays (index 0 is no lap), 0 for database rows.
    size_t First = 1;
};

// The in-memory cap of a lap time: an hour less a tick at 1 ms, scaled by the resolution.
int64_t AverageLapCap(const TLapUnits& units);

// The running average over laps[First …]: per lap that counts, a step. Laps left out by the cap or
// "Exclude Tow" make no step and stay out of the sum.
std::vector<TAverageStep> RunningAverages(std::span<const TLapRow> laps, const TAverageOptions& options,
                                          const TLapUnits& units);

// The average value of `count` laps summing `ticks`: seconds, or the speed
// with speed on and a track length above zero.
double AverageValue(bool speed, double sumTicks, int32_t count, const TLapUnits& units);

} // namespace graph
