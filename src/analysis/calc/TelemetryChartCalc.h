#pragma once
// The telemetry chart's figures without a display: the channel table, the
// walk back through a car's ring of recent samples (by lap distance or by
// time of day) and the walk through a stored lap trace, each giving the x and
// y values of one series.

#include "model/Records.h"

#include <span>
#include <vector>

namespace graph {

struct TTelemetryChannel {
    const char* Item;             // the channel's menu item
    const char* Word;             // in the chart title's channel list (the six trace channels)
    const char* Suffix;           // of the series title
    double TTelemetryData::*Field;
    TTraceChannel Trace;          // the same value in a lap trace
    double Scale;                 // plotted = value × Scale + Offset
    double Offset;
    bool RightAxis;
};

// The fifteen live channels in calling order (pressures before temperatures).
std::span<const TTelemetryChannel> LiveTelemetryChannels();
// The six channels a lap trace is drawn with, in calling order: Speed, RPM, Throttle, Brake, Steering, Gear.
std::span<const TTelemetryChannel> TraceTelemetryChannels();
inline double PlottedValue(const TTelemetryChannel& c, double value)
{
    return value * c.Scale + c.Offset;
}

struct TTelemetryPoints {
    std::vector<double> X;
    std::vector<double> Y;
};

// What the ring walk reads besides the ring.
struct TRingWalk {
    bool Distance = true;       // "vs Lap" / "vs LapDistance"; else time of day
    int32_t TelemLaps = 2;
    double TrackLength = 0;     // miles
    bool QualifyingOval = false;
    double DisplayDuration = 300000; // ms
    bool TODFilter = false;
    double NowDayFraction = 0;  // the computer's time of day as a fraction of a day
    double TimeRangeStart = 0;  // seconds of the day; 0 open
    double TimeRangeEnd = 0;
};

// The points of one channel from a car's ring, newest sample first (distance
// mode, x in metres) or sorted by time (x a fraction of a day). The ring's
// newest sample is Samples[Count - 1]; a Count outside 1 … length draws nothing.
TTelemetryPoints RingPoints(const ArrayOfTelemetryData& log, const TTelemetryChannel& channel, const TRingWalk& walk);

// One sample of a lap trace as the trace walk reads it.
struct TTraceSample {
    double TOD = 0;
    double Distance = 0;
    double Value = 0; // already scaled
};
// A trace of this many samples or more is not drawn.
inline constexpr int32_t kMaxTraceSamples = 99999;
// The trace's samples of a channel, read once in order; empty for a trace too long to draw.
std::vector<TTraceSample> ReadTrace(const TTelemetryList& trace, const TTelemetryChannel& channel);

// Distance mode: `copies` copies, copy k shifted (k - 1) lap lengths, each
// ending at the first sample below the first sample's distance. Time mode:
// x the time of day as a fraction of a day, ending at the first sample
// outside the first and last samples' times.
TTelemetryPoints TracePoints(std::span<const TTraceSample> samples, bool distance, int32_t copies, double trackLength);

} // namespace graph
