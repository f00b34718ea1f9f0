#pragma once
// The race gap, push-to-pass and passes charts' figures from plain lap rows:
// the gap on track at every timing line, the leader of each lap and a lap's
// gap to it, the push-to-pass used per lap and the per-section totals.
// The x modes, units and conversions are the lap charts' (LapChartCalc.h).

#include "analysis/calc/LapChartCalc.h"
#include "model/Records.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace graph {

// A point before it gets its colour: x, y and the bottom axis's label.
struct TRacePoint {
    double X = 0;
    double Y = 0;
    QString Label;
    bool operator==(const TRacePoint&) const = default;
};

// A day fraction's label "h:mm:ss" (the hour of the day, no leading zero).
QString DayTimeLabel(double days);

// ---- gap on track

// One point a lap per timing line only with "Gap At Each Line" on a track of more than 3 lines.
inline bool GapPerLine(bool gapAtEachLine, int32_t lines)
{
    return gapAtEachLine && lines > 3;
}
// The lap's gap on track once (lap time above 0): x the leader's lap, or the lap's time of day or elapsed time.
bool GapOnTrackPoint(const TLapTimes& lap, TXMode mode, const TLapUnits& units, TRacePoint& out);
// The lap's gap at each timing line with one (TimeToLine above 0), the lap time not tested; on
// the lap axis x = LeaderLap + s / (n - 1), labelled LeaderLap "-" line name. Lines the lap has
// no crossing for (the lines changed after it) give nothing.
void GapOnTrackLinePoints(const TLapTimes& lap, std::span<const QString> lineNames, TXMode mode,
                          const TLapUnits& units, std::vector<TRacePoint>& out);

// ---- gap to the leader

// The leader of each lap of the order (-1 for none): position 1's car, or, with
// classNr >= 0, the first car of that class from position 1 on, up to the first
// empty number. `find` gives a number's competitor index without adding one (-1 unknown).
template <class Find>
std::vector<int32_t> LapLeaders(const TLapOrder& order, const ArrayOfCompetitors& cars, int32_t classNr, Find&& find)
{
    std::vector<int32_t> leaders(size_t(std::max(order.length(), 0)), -1);
    for (int32_t f = 0; f < order.length(); ++f) {
        const DynArray<TLapInfo>& row = order[f];
        for (int32_t p = 1; p < row.length(); ++p) {
            const QString& number = row[p].CarNumber;
            if (number.isEmpty())
                break;
            const int32_t i = find(number);
            if (classNr < 0) {
                leaders[size_t(f)] = i;
                break;
            }
            if (cars.isValidIndex(i) && cars[i].ClassNr == classNr) {
                leaders[size_t(f)] = i;
                break;
            }
        }
    }
    return leaders;
}
// The lap's gap in seconds after the leader of its leader lap f (the class leader
// lap in the class variant) ended lap f; false without a leader, a leader record
// for lap f or a lap time.
bool GapToLeaderPoint(const TLapTimes& lap, int32_t f, std::span<const int32_t> leaders, const ArrayOfCompetitors& cars,
                      TXMode mode, const TLapUnits& units, TRacePoint& out);

// ---- push-to-pass and passes

enum class TLapValueKind : unsigned char { P2PRemaining, P2PUsed, PassesPerLap };
struct TLapValue {
    int32_t Lap = 0;
    double Value = 0;
    bool operator==(const TLapValue&) const = default;
};
// Laps 1 … min(last record, lastLap): the remaining where above 0; the used amount
// (previous remaining less this one, maybe negative) where the previous lap had some left; every lap's passes.
std::vector<TLapValue> LapValues(const DynArray<TLapTimes>& laps, int32_t lastLap, TLapValueKind kind);

// Totals of push-to-pass used (or passes) per track section over laps 1 … min(last record, lastLap);
// a lap's entries past the last section are ignored.
std::vector<int64_t> SectionTotals(const DynArray<TLapTimes>& laps, int32_t lastLap, int32_t sections, bool passes);

struct TSectionBar {
    int32_t Section = 0; // index of the track section
    double X = 0;
    double Value = 0;
    QString Label;
    bool operator==(const TSectionBar&) const = default;
};
// One bar a section, or a bar per "S" section at its ordinal among them; labels the alias, else the name.
std::vector<TSectionBar> SectionBars(std::span<const int64_t> totals, const DynArray<TSectionData>& sections,
                                     bool typeSOnly);

} // namespace graph
