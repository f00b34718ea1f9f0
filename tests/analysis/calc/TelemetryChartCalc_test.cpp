// The telemetry chart's walks on small rings and traces: where the ring walk
// starts and stops in both modes, the placement of laps on the distance axis,
// the time filters, the channel scaling and the lap-trace copies.

#include "analysis/calc/TelemetryChartCalc.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace graph;

constexpr double kLap = 2.5 * 1609.344; // 4023.36 m

const TTelemetryChannel& Channel(const char* item)
{
    for (const TTelemetryChannel& c : LiveTelemetryChannels()) {
        if (qstrcmp(c.Item, item) == 0)
            return c;
    }
    throw std::runtime_error(item);
}

// A ring of `length` slots holding `chronological` samples (oldest first) so
// that the newest lies at writeIndex - 1; Speed carries the slot index.
ArrayOfTelemetryData Ring(int32_t length, int32_t writeIndex, const std::vector<std::pair<double, double>>& chronological)
{
    ArrayOfTelemetryData log;
    log.Samples.setLength(length);
    log.Count = writeIndex;
    int32_t k = writeIndex - 1;
    for (auto it = chronological.rbegin(); it != chronological.rend(); ++it) {
        if (k < 0)
            k = length - 1;
        log.Samples[k].Distance = it->first;
        log.Samples[k].TOD = it->second;
        log.Samples[k].Speed = k;
        --k;
    }
    return log;
}

TRingWalk Distance(int32_t laps = 2)
{
    TRingWalk w;
    w.TelemLaps = laps;
    w.TrackLength = 2.5;
    return w;
}

TRingWalk Time()
{
    TRingWalk w;
    w.Distance = false;
    return w;
}

TEST(TelemetryChartCalc, RingStartAndEnd)
{
    const TTelemetryChannel& speed = Channel("mnuSpeed");
    // Not yet full, WriteIndex 7: elements 6 … 0, then the zero-filled last element ends the walk.
    std::vector<std::pair<double, double>> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back({100.0 + i * 10, 1e7 + i * 100});
    const ArrayOfTelemetryData young = Ring(256, 7, seven);
    EXPECT_EQ(RingPoints(young, speed, Distance()).X.size(), 7u);
    EXPECT_EQ(RingPoints(young, speed, Time()).X.size(), 7u);

    // Full, WriteIndex 100: 99 … 0, then 199 … 101; element 100, the oldest, never.
    std::vector<std::pair<double, double>> full;
    for (int i = 0; i < 200; ++i)
        full.push_back({10.0 + i, 1e7 + i * 100});
    const ArrayOfTelemetryData ring = Ring(200, 100, full);
    const TTelemetryPoints t = RingPoints(ring, speed, Time());
    EXPECT_EQ(t.X.size(), 199u);
    EXPECT_EQ(std::count(t.Y.begin(), t.Y.end(), 100.0), 0);
    EXPECT_TRUE(std::is_sorted(t.X.begin(), t.X.end()));
    const TTelemetryPoints d = RingPoints(ring, speed, Distance(1));
    EXPECT_EQ(d.X.size(), 199u);
    EXPECT_EQ(d.Y.front(), 99.0); // newest first

    // Just filled (WriteIndex = length): the wrap adds nothing.
    const ArrayOfTelemetryData filled = Ring(200, 200, full);
    EXPECT_EQ(RingPoints(filled, speed, Distance(1)).X.size(), 200u);

    // A write index outside the ring draws nothing; so does TelemLaps 0.
    ArrayOfTelemetryData bad = ring;
    bad.Count = 201;
    EXPECT_TRUE(RingPoints(bad, speed, Distance()).X.empty());
    bad.Count = 0;
    EXPECT_TRUE(RingPoints(bad, speed, Time()).X.empty());
    EXPECT_TRUE(RingPoints(ring, speed, Distance(0)).X.empty());
    EXPECT_TRUE(RingPoints(ArrayOfTelemetryData(), speed, Distance()).X.empty());
}

TEST(TelemetryChartCalc, RingLapsOnTheDistanceAxis)
{
    const TTelemetryChannel& speed = Channel("mnuSpeed");
    // Three whole laps and 1000 m of the lap in progress, a sample each 100 m.
    std::vector<std::pair<double, double>> chrono;
    for (int lap = 0; lap < 3; ++lap) {
        for (double m = 50; m < kLap; m += 100)
            chrono.push_back({m, 1});
    }
    for (double m = 50; m < 1000; m += 100)
        chrono.push_back({m, 1});
    chrono.push_back({1000, 1});
    const ArrayOfTelemetryData ring = Ring(1000, int32_t(chrono.size()), chrono);
    const TTelemetryPoints p = RingPoints(ring, speed, Distance(2));
    // Lap in progress: 4023.36 … 5023.36; the lap before: 0 … 4023.36; the one
    // before that from beyond 1000 m: -3023.36 … 0, ending at 950 m.
    ASSERT_EQ(p.X.size(), 11u + 40u + 30u);
    EXPECT_DOUBLE_EQ(p.X[0], 1000 + kLap);
    EXPECT_DOUBLE_EQ(p.X[10], 50 + kLap);
    EXPECT_DOUBLE_EQ(p.X[11], 3950);
    EXPECT_DOUBLE_EQ(p.X[50], 50);
    EXPECT_DOUBLE_EQ(p.X[51], 3950 - kLap);
    EXPECT_DOUBLE_EQ(p.X.back(), 1050 - kLap);
    EXPECT_GT(p.X.back(), 1000 - kLap);

    // A qualifying session on an oval: the oldest lap takes its own distances.
    TRingWalk q = Distance(2);
    q.QualifyingOval = true;
    std::vector<std::pair<double, double>> young;
    for (double m = 500; m < kLap; m += 100)
        young.push_back({m, 1});
    for (double m = 50; m <= 1000; m += 50)
        young.push_back({m, 1});
    const TTelemetryPoints o = RingPoints(Ring(256, int32_t(young.size()), young), speed, q);
    ASSERT_EQ(o.X.size(), young.size());
    EXPECT_DOUBLE_EQ(o.X.front(), 1000 + kLap);
    EXPECT_DOUBLE_EQ(o.X[19], 50 + kLap);
    EXPECT_DOUBLE_EQ(o.X[20], 4000);
    EXPECT_DOUBLE_EQ(o.X.back(), 500);

    // In the wrapped part a repeated distance ends the walk.
    std::vector<std::pair<double, double>> twice;
    for (const double m : {100.0, 200.0, 300.0, 300.0, 500.0, 600.0, 700.0, 800.0, 900.0, 1000.0})
        twice.push_back({m, 1});
    // Slots 0 … 4 hold the newest five, 9 … 5 the older ones: 500, 300, then the second 300 ends it.
    const ArrayOfTelemetryData wrapped = Ring(10, 5, twice);
    EXPECT_EQ(RingPoints(wrapped, speed, Distance(1)).X.size(), 5u + 2u);
}

TEST(TelemetryChartCalc, RingTimeWindowAndFilters)
{
    const TTelemetryChannel& speed = Channel("mnuSpeed");
    std::vector<std::pair<double, double>> chrono;
    for (int s = 0; s <= 400; ++s)
        chrono.push_back({1, 40000000.0 + s * 1000.0});
    const ArrayOfTelemetryData ring = Ring(512, int32_t(chrono.size()), chrono);
    TRingWalk w = Time();
    TTelemetryPoints p = RingPoints(ring, speed, w);
    // Samples under 300000 ms older than the newest; the one exactly 300000 ms older ends the walk.
    ASSERT_EQ(p.X.size(), 300u);
    EXPECT_DOUBLE_EQ(p.X.front(), 40101000.0 / 86400000.0);
    EXPECT_DOUBLE_EQ(p.X.back(), 40400000.0 / 86400000.0);

    // The range's bounds themselves are left out, the walk goes on past them.
    w.TimeRangeStart = 40200;
    w.TimeRangeEnd = 40300;
    p = RingPoints(ring, speed, w);
    ASSERT_EQ(p.X.size(), 99u);
    EXPECT_DOUBLE_EQ(p.X.front(), 40201000.0 / 86400000.0);

    // "TOD Filter": samples stamped a second or more after the computer's time of day.
    w = Time();
    w.TODFilter = true;
    w.NowDayFraction = 40397500.0 / 86400000.0;
    p = RingPoints(ring, speed, w);
    ASSERT_EQ(p.X.size(), 298u);
    EXPECT_DOUBLE_EQ(p.X.back(), 40398000.0 / 86400000.0);
}

TEST(TelemetryChartCalc, ChannelValues)
{
    TTelemetryData s;
    s.Steering = -0.5;
    s.Gear = 4;
    s.FLP = 23.5;
    s.RPM = 9000;
    const auto value = [&](const char* item) { return PlottedValue(Channel(item), s.*Channel(item).Field); };
    EXPECT_DOUBLE_EQ(value("mnuSteering"), 50);
    EXPECT_DOUBLE_EQ(value("mnuGear"), 40);
    EXPECT_DOUBLE_EQ(value("mnuFLP"), 235);
    EXPECT_DOUBLE_EQ(value("mnuRPM"), 9000);
    EXPECT_TRUE(Channel("mnuRPM").RightAxis);
    EXPECT_EQ(LiveTelemetryChannels().size(), 15u);
    EXPECT_STREQ(LiveTelemetryChannels()[6].Item, "mnuFLP"); // pressures before temperatures
    EXPECT_EQ(TraceTelemetryChannels().size(), 6u);
    EXPECT_STREQ(TraceTelemetryChannels()[5].Item, "mnuGear");
}

TEST(TelemetryChartCalc, TraceCopiesAndStops)
{
    // Two samples past the lap line at the end are not drawn; each copy one lap further.
    const std::vector<TTraceSample> lap = {{1, 10, 1}, {2, 500, 2}, {3, 4020, 3}, {4, 5, 4}, {5, 30, 5}};
    TTelemetryPoints p = TracePoints(lap, true, 2, 2.5);
    ASSERT_EQ(p.X.size(), 6u);
    EXPECT_DOUBLE_EQ(p.X[2], 4020);
    EXPECT_DOUBLE_EQ(p.X[3], 10 + kLap);
    EXPECT_DOUBLE_EQ(p.X[5], 4020 + kLap);
    EXPECT_DOUBLE_EQ(p.Y[5], 3);
    EXPECT_EQ(TracePoints(lap, true, 1, 2.5).X.size(), 3u);

    // Time of day: 12:34:56 as a fraction of a day; a sample outside the trace's span ends it.
    const std::vector<TTraceSample> timed = {{45296000, 1, 1}, {45296100, 2, 2}, {45000000, 3, 3}, {45296300, 4, 4}};
    p = TracePoints(timed, false, 2, 2.5);
    ASSERT_EQ(p.X.size(), 2u);
    EXPECT_NEAR(p.X[0], 0.52426, 1e-5);
    EXPECT_DOUBLE_EQ(p.X[0], 2831.0 / 5400.0);

    std::vector<TTraceSample> longest(size_t(kMaxTraceSamples - 1), TTraceSample{1, 1, 1});
    EXPECT_EQ(TracePoints(longest, true, 1, 2.5).X.size(), size_t(kMaxTraceSamples - 1));
    longest.push_back({1, 1, 1});
    EXPECT_TRUE(TracePoints(longest, true, 1, 2.5).X.empty());
}

TEST(TelemetryChartCalc, ReadTraceScalesAndRefusesLongTraces)
{
    TTelemetryList trace;
    TTelemetryObj s;
    s.TOD = 45296000;
    s.Distance = 12.5;
    s.Steering = -0.5;
    trace.add(s);
    const std::vector<TTraceSample> read = ReadTrace(trace, Channel("mnuSteering"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_DOUBLE_EQ(read[0].Value, 50);
    EXPECT_DOUBLE_EQ(read[0].Distance, 12.5);
    EXPECT_DOUBLE_EQ(read[0].TOD, 45296000);
    EXPECT_TRUE(ReadTrace(TTelemetryList(), Channel("mnuSpeed")).empty());
}

} // namespace
