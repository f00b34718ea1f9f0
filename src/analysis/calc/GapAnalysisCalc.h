#pragma once
// The gap chart's figures from plain lap rows: the leaders' green lap average,
// the time lost under caution per lap, the pace lap and its title line, the
// gap of a lap in average mode, the reference lines' entries and how many lap
// lines a car gets. Point colours, x values and labels are the lap charts'
// (LapChartCalc.h).

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace graph {

// The leader of lap n as the averages read it (index n of a table; entry 0 unused).
struct TLeaderLapRow {
    // The lap order's row has two or more entries, its leader is a known car
    // with a record for lap n.
    bool Known = false;
    int64_t LapTime = 0;
    int64_t ElapsedTime = 0;     // at the end of lap n
    int64_t PrevElapsedTime = 0; // at the end of lap n - 1
    bool Yellow = false;         // track status "Y" on lap n
    bool PrevYellow = false;     // … on lap n - 1
    bool Timed = false;          // lap status "T"
    int32_t AverageLapTime = 0;  // the leader's own average lap
};

struct TGreenLapAverage {
    int64_t Sum = 0;
    int32_t Count = 0;
    // Sum / Count rounded (halves to even); 0 without a counted lap.
    int64_t rounded() const;
    double mean() const { return Count > 0 ? double(Sum) / Count : 0.0; }
};

// The green, timed leader laps that follow a green lap.
TGreenLapAverage GreenLapAverage(std::span<const TLeaderLapRow> rows);

// Time lost under caution up to each lap, entry 0 being 0: lapOrderLength +
// extrapolate entries when the lap order has two rows or more, else none; all
// zero unless `cautionOffset`. A leader's yellow lap longer than 1.25 x its
// average adds its lap time less avg (the elapsed difference less avg when
// longer than 2 x its average).
std::vector<int64_t> CautionOffsets(std::span<const TLeaderLapRow> rows, int32_t lapOrderLength, int32_t extrapolate,
                                    bool cautionOffset, int64_t avg);

// Entry `index` of the offsets; past the table its last entry, before it or of an empty table 0.
int64_t OffsetAt(std::span<const int64_t> offsets, int64_t index);

// The pace lap of average mode and the title's second line.
struct TPaceLap {
    int64_t PaceLapTime = 0;
    QString TitleLine;
};
// The user's average when set (or when the leader cannot give one), else the
// leader's elapsed time less the caution it lost, per lap (truncated).
TPaceLap PaceLap(int32_t userAverage, const TGreenLapAverage& green, bool leaderValid, const QString& leaderCarNo,
                 int64_t leaderElapsed, int32_t leaderLaps, int64_t lastOffset, int32_t resolution, int decimals);

// The gap of lap `lap` to the imaginary pace car: the offset at the leader's
// lap when the car was lapped, else at its own lap.
int64_t AverageModeGap(int64_t paceLapTime, int32_t lap, int64_t elapsed, std::span<const int64_t> offsets,
                       int32_t leaderLap);

// ---- reference lines

// One entry of the virtual cars as the reference lines read it; it may ask for more than one kind.
struct TVirtualEntry {
    bool LapDown = false; // "12L": lines where the car would be laps down
    QString LapDownCar;
    bool Offset = false;  // "12G1.5": the car delayed by seconds
    QString OffsetCar;
    QString OffsetText;
    bool BehindLeader = false; // "L": laps behind the race leader
};
TVirtualEntry ParseVirtualEntry(const QString& entry);

// Seconds of an offset text in ticks (the locale's separator, rounded); 0 when it is no number.
int64_t OffsetTicks(const QString& text, int32_t resolution);

// How many lap lines a car gets: the larger of maxLapsBehind and the car lines'
// span over the car's mean lap, at most its laps; none when it has no mean lap.
int32_t LapLineCount(int32_t maxLapsBehind, double gapHigh, double gapLow, int32_t resolution, int64_t elapsed,
                     int32_t laps);

// Elapsed time (or time of day) of a car projected to `lap` from its last completed lap.
inline int64_t ProjectedTime(int64_t atLastLap, int32_t lastLap, int32_t lap, int32_t averageLapTime)
{
    return atLastLap + int64_t(lap - lastLap) * averageLapTime;
}

} // namespace graph
