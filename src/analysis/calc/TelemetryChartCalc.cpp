/*
 * Turns telemetry into chart points, plotted over lap distance in metres or over time of day as a
 * fraction of a day. RingPoints reads the live log, a ring buffer, backwards from its newest
 * sample. Stored traces take two steps: ReadTrace copies one channel out of the trace, and
 * TracePoints makes points from that copy without needing the trace again. Both sources pass
 * values through PlottedValue with an entry of one channel table, so a channel is scaled alike in
 * either.
 */
#include "analysis/calc/TelemetryChartCalc.h"

#include "analysis/calc/LapAnalysisCalc.h"

#include <algorithm>
#include <numeric>

namespace graph {

namespace {

using D = TTelemetryData;

// The order matters: TraceTelemetryChannels exposes the first six entries, so a new channel placed
// among them would change what traces offer.
const TTelemetryChannel kLive[] = {
    {"mnuSpeed", " Speed", "-Speed", &D::Speed, tcSpeed, 1, 0, false},
    {"mnuRPM", " RPM", "-RPM", &D::RPM, tcRPM, 1, 0, true},
    {"mnuThrottle", " Throttle", "-Throttle", &D::Throttle, tcThrottle, 1, 0, false},
    {"mnuBrake", " Brake", "-Brake", &D::Brake, tcBrake, 1, 0, false},
    {"mnuSteering", " Steering", "-Steering", &D::Steering, tcSteering, 100, 100, false},
    {"mnuGear", " Gear", "-Gear", &D::Gear, tcGear, 10, 0, false},
    {"mnuFLP", "", "-FLP", &D::FLP, tcFLP, 10, 0, false},
    {"mnuFRP", "", "-FRP", &D::FRP, tcFRP, 10, 0, false},
    {"mnuRLP", "", "-RLP", &D::RLP, tcRLP, 10, 0, false},
    {"mnuRRP", "", "-RRP", &D::RRP, tcRRP, 10, 0, false},
    {"mnuFLT", "", "-FLT", &D::FLT, tcFLT, 1, 0, false},
    {"mnuFRT", "", "-FRT", &D::FRT, tcFRT, 1, 0, false},
    {"mnuRLT", "", "-RLT", &D::RLT, tcRLT, 1, 0, false},
    {"mnuRRT", "", "-RRT", &D::RRT, tcRRT, 1, 0, false},
    {"mnuFuelCount", "", "-FuelUsed", &D::FuelUsed, tcFuelUsed, 1, 0, false},
};

constexpr double kMsPerDay = 86400000.0;
// Larger than any lap distance, so a comparison against it never ends the walk; TracePoints also
// uses it as the upper limit.
constexpr double kNoDistance = 2147483647.0;

} // namespace

std::span<const TTelemetryChannel> LiveTelemetryChannels()
{
    return kLive;
}

std::span<const TTelemetryChannel> TraceTelemetryChannels()
{
    return std::span<const TTelemetryChannel>(kLive, 6);
}

TTelemetryPoints RingPoints(const ArrayOfTelemetryData& log, const TTelemetryChannel& channel, const TRingWalk& walk)
{
    TTelemetryPoints out;
    const int32_t length = log.Samples.length();
    // Count is the position after the newest sample, so the newest is at Count - 1 and the older
    // part of a full ring lies behind Count.
    const int32_t writeIndex = log.Count;
    if (length == 0 || writeIndex < 1 || writeIndex > length)
        return out;
    const TTelemetryData* s = log.Samples.begin();
    out.X.reserve(size_t(length));
    out.Y.reserve(size_t(length));
    const auto plotted = [&](int32_t k) { return PlottedValue(channel, s[k].*channel.Field); };

    // These points are returned newest first; only the time branch sorts.
    if (walk.Distance) {
        // TrackLength is in miles while sample distances are in metres.
        const double lapLength = walk.TrackLength * kMetresPerMile;
        const double newest = s[writeIndex - 1].Distance;
        double previous = kNoDistance;
        int32_t lapsBack = 0;
        double lapOffset = 0;
        // One sample; false ends the walk.
        const auto visit = [&](int32_t& k, bool wrapped) {
            const double d = s[k].Distance;
            // The walk ends at a sample without a distance, or once TelemLaps laps back it reaches
            // the newest sample's position again. In the wrapped part it also ends when the
            // distance fails to fall.
            if (d <= 0 || (lapsBack >= walk.TelemLaps && d <= newest) || (wrapped && d >= previous))
                return false;
            // With TelemLaps 2 and a 4000 m lap, a newest sample at 1500 is drawn at 5500, and one
            // at 3000 two laps back at 3000 - 4000 = -1000.
            const double x = walk.QualifyingOval ? d - lapOffset : d + double(walk.TelemLaps - 1 - lapsBack) * lapLength;
            out.X.push_back(x);
            out.Y.push_back(plotted(k));
            previous = d;
            --k;
            // The older sample lies further into its lap: a lap change lies between the two.
            if (k >= 0 && s[k].Distance > previous) {
                ++lapsBack;
                previous = kNoDistance;
                lapOffset = double(lapsBack) * lapLength;
            }
            return true;
        };
        int32_t k = writeIndex - 1;
        bool ended = false;
        while (k >= 0 && !ended)
            ended = !visit(k, false);
        if (!ended) {
            k = length - 1;
            while (k > writeIndex && visit(k, true)) {
            }
        }
        // How many laps were walked is known only now. Adding the final offset puts the oldest lap
        // at 0: after two lap changes of 4000 m, the newest sample at 1500 ends up at 9500.
        if (walk.QualifyingOval) {
            for (double& x : out.X)
                x += lapOffset;
        }
        return out;
    }

    const double newest = s[writeIndex - 1].TOD;
    // Allows one second beyond the current time before TODFilter drops a sample as lying in the
    // future.
    const double latest = walk.NowDayFraction + 1.0 / 86400.0;
    const auto visit = [&](int32_t k) {
        const double tod = s[k].TOD;
        if (tod <= 0 || newest - tod >= walk.DisplayDuration)
            return false;
        // Filtered samples are passed over without ending the walk, as older ones may still
        // qualify. The range limits are in seconds, 0 switches one off, and a sample exactly on a
        // limit is left out.
        const bool skip = (walk.TODFilter && tod / kMsPerDay >= latest)
                          || (walk.TimeRangeStart != 0 && tod / 1000.0 <= walk.TimeRangeStart)
                          || (walk.TimeRangeEnd != 0 && tod / 1000.0 >= walk.TimeRangeEnd);
        if (!skip) {
            out.X.push_back(tod / kMsPerDay);
            out.Y.push_back(plotted(k));
        }
        return true;
    };
    int32_t k = writeIndex - 1;
    bool ended = false;
    for (; k >= 0 && !ended; --k)
        ended = !visit(k);
    if (!ended) {
        for (k = length - 1; k > writeIndex && visit(k); --k) {
        }
    }
    // Into ascending time, each y with its x.
    std::vector<size_t> order(out.X.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorting indices keeps each value with its time; samples with equal times stay in walk order,
    // newest first.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return out.X[a] < out.X[b]; });
    TTelemetryPoints sorted;
    sorted.X.reserve(order.size());
    sorted.Y.reserve(order.size());
    for (const size_t i : order) {
        sorted.X.push_back(out.X[i]);
        sorted.Y.push_back(out.Y[i]);
    }
    return sorted;
}

std::vector<TTraceSample> ReadTrace(const TTelemetryList& trace, const TTelemetryChannel& channel)
{
    std::vector<TTraceSample> out;
    const int32_t c = trace.count();
    // An empty trace, or one with kMaxTraceSamples or more, gives no samples at all rather than a
    // shortened curve.
    if (c < 1 || c >= kMaxTraceSamples)
        return out;
    out.reserve(size_t(c));
    TTelemetryTraceReader r(trace);
    while (r.next()) {
        const TTraceValues& v = r.values();
        out.push_back({v[tcTOD], v[tcDistance], PlottedValue(channel, v[channel.Trace])});
    }
    return out;
}

TTelemetryPoints TracePoints(std::span<const TTraceSample> samples, bool distance, int32_t copies, double trackLength)
{
    TTelemetryPoints out;
    if (samples.empty() || samples.size() >= size_t(kMaxTraceSamples))
        return out;
    if (distance) {
        const double first = samples.front().Distance;
        size_t walked = 0;
        // Only the leading run is drawn: distances 5, 900, 4000, 3 give three points, because 3
        // lies below the first.
        while (walked < samples.size() && samples[walked].Distance >= first && samples[walked].Distance <= kNoDistance)
            ++walked;
        // A negative count would turn into a huge size in the reserve calls below.
        copies = std::max(copies, 0);
        out.X.reserve(walked * size_t(copies));
        out.Y.reserve(walked * size_t(copies));
        for (int32_t k = 1; k <= copies; ++k) {
            // Each further copy is moved on by one track length, so the same lap repeats along the
            // axis.
            const double offset = double(k - 1) * trackLength * kMetresPerMile;
            for (size_t i = 0; i < walked; ++i) {
                out.X.push_back(samples[i].Distance + offset);
                out.Y.push_back(samples[i].Value);
            }
        }
        return out;
    }
    const double from = samples.front().TOD;
    const double to = samples.back().TOD;
    for (const TTraceSample& s : samples) {
        // Stops at the first sample outside the span between first and last time: 100, 200, 400,
        // 300 gives two points, since 400 exceeds the last time of 300.
        if (s.TOD < from || s.TOD > to)
            break;
        out.X.push_back(s.TOD / kMsPerDay);
        out.Y.push_back(s.Value);
    }
    return out;
}

} // namespace graph
