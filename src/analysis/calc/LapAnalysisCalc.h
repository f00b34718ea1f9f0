#pragma once
// The figures of the lap comparison charts without a display: speeds over a
// distance, the tow points of a car, which lap is the base and which the
// compare lap (shared with the telemetry chart), and a compare lap's
// differences to the base lap at each timing line and in each section.

#include "model/Records.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace graph {

inline constexpr double kMetresPerMile = 1609.344;
inline constexpr double kKmPerMile = 1.609344;

struct TLapPoint {
    double X = 0;
    double Y = 0;
    QString Label;
};

// What the lap charts need of the session and the track.
struct TLapFigures {
    int32_t Resolution = 1; // ticks per millisecond; 0 or less draws nothing
    bool Metric = false;
    double TrackLength = 0; // miles
    bool Speed = false;     // "Graph Speed"
};

// A car's series title: its number, then "-" and the first name, then "-" and the make.
QString CarSeriesTitle(const TCompetitorInfo& car, bool driverName, bool make);

// Seconds of a tick count.
inline double TickSeconds(int64_t ticks, int32_t resolution)
{
    return double(ticks) / 1000.0 / double(resolution);
}

// The average speed over `miles` in `ticks` (mph, km/h when metric); 0 for no time.
double SpeedOver(double miles, int64_t ticks, int32_t resolution, bool metric);

// ---- tow analysis

// One point per green ("G"), timed ("T") lap with a time, laps 1 to
// min(LapTimes - 1, Laps). Lap mode (section null): X the lap's minimum gap,
// Y its time or speed. Section mode: X the section's gap at entry, Y the
// section's time or speed, for laps with a time in that section and a section
// length above 0. Labels: X fixed, 3 significant, 2 decimals.
std::vector<TLapPoint> TowPoints(const TCompetitorInfo& car, const TSectionData* section, int32_t sectionIndex,
                                 const TLapFigures& f);

// ---- base and compare laps (both lap charts and the telemetry chart)

enum class TLapOf : unsigned char { Best, Optimal, Rolling, Numbered };
// The car's best, optimal or best rolling lap record, or lap `number` of its
// LapTimes when 0 <= number < its length; null otherwise.
const TLapTimes* LapOf(const TCompetitorInfo& car, TLapOf which, int32_t number = 0);

enum class TBaseLapItem : unsigned char {
    None, P1Best, P1Optimal, P1Rolling, SpecificCarLap, TeamBest, TeamOptimal, TeamRolling, Zero
};
enum class TCompareLapItem : unsigned char { None, Best, Optimal, Rolling, Current, Specific };

// Where the base lap may come from.
struct TBaseLapSource {
    const TCompetitorInfo* P1 = nullptr;       // the car in place 1, null for none
    const TCompetitorInfo* TeamCar = nullptr;  // the reference car, null for none
    const TCompetitorInfo* SpecificCar = nullptr;
    int32_t SpecificLap = 0;
    int32_t FirstSpecificLap = 1;               // lap numbers below it give no base lap
};

// The base lap of an item: a lap record of P1, the team car or the specific
// car; null when that car or lap does not exist, and for None and Zero.
const TLapTimes* PickBaseLap(TBaseLapItem item, const TBaseLapSource& source);
// The compare lap of a car: its best, optimal or rolling lap record, or lap
// CurrentLapNumber or `specificLap` when LapTimes has it; null otherwise.
const TLapTimes* PickCompareLap(TCompareLapItem item, const TCompetitorInfo& car, int32_t specificLap);

// The texts of the second title line.
QString BaseLapText(TBaseLapItem item, const QString& specificCar, int32_t specificLap);
QString CompareLapText(TCompareLapItem item, int32_t specificLap);

// P1 of the lap charts: in a race place 1 of ordering 1 when it has one, else
// place 1 of the display order; in any other session place 1 of the display
// order. -1 for none; the index is not checked here.
int32_t LapChartP1Index(const QString& runType, const TArrayOfScoreboard& ordering1, const TArrayOfScoreboard& displayOrder);

// The "Zero" base: lap time 0, one crossing of 0 per timing line, one section time of 0 per section.
TLapTimes ZeroLap(int32_t timeLines, int32_t sections);

// ---- lap against a base lap

// Per timing line: the compare lap's time (or average speed) from its first
// line, less the base lap's; then the lap-end point once both laps have a time.
std::vector<TLapPoint> AccumulatedDiffPoints(const TLapTimes& base, bool zeroBase, const TLapTimes& compare,
                                             const DynArray<TTimeLine>& lines, const TLapFigures& f);

// Whether section i is drawn by section: named "S…", not "STOPTIME", and three
// characters long or without a section named Name + "B".
bool IsLapSection(const DynArray<TSectionData>& sections, int32_t i);

// Per drawn section: the compare lap's section time (or speed) less the base lap's.
std::vector<TLapPoint> SectionDiffPoints(const TLapTimes& base, bool zeroBase, const TLapTimes& compare,
                                         const DynArray<TSectionData>& sections, const TLapFigures& f);

} // namespace graph
