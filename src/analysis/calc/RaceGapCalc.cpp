/*
 * Turns lap records into plain chart figures: points for the gap on track and the gap to the
 * leader, values per lap, and totals and bars per track section. The three point functions convert
 * ticks to seconds for y and let onTimeAxis set x and label, placing the point by lap themselves
 * when it declines. For the section chart, the array from SectionTotals is the input of
 * SectionBars, and both index it by track section. Nothing is kept between calls, and loops are
 * bounded by the shorter of the arrays they pair.
 */
#include "analysis/calc/RaceGapCalc.h"

#include <algorithm>
#include <cmath>

namespace graph {

QString DayTimeLabel(double days)
{
    if (!std::isfinite(days))
        days = 0;
    // The time of that day, to the whole second below.
    const double ms = std::floor((days - std::floor(days)) * 86400000.0 + 0.5);
    // Rounding to whole milliseconds first keeps a fraction stored just under a second from
    // showing the second before. Taking off the floor also maps negative days into a day: -0.25
    // becomes 0.75, so 18:00:00.
    int64_t seconds = int64_t(ms) / 1000;
    // A fraction just below 1 can round up to 86400000 ms; the remainder turns that into 0:00:00
    // instead of 24:00:00.
    seconds %= 86400;
    const int h = int(seconds / 3600);
    const int m = int(seconds / 60 % 60);
    const int s = int(seconds % 60);
    return QString::number(h) + QLatin1Char(':') + QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')) + QLatin1Char(':')
        + QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
}

namespace {

// x and label of a point on a time axis (its time of day or elapsed time); false on the lap axis,
// where the caller places it.
bool onTimeAxis(TXMode mode, int64_t tod, int64_t elapsed, const TLapUnits& units, TRacePoint& out)
{
    if (mode == TXMode::Lap)
        return false;
    out.X = TicksToDays(mode == TXMode::TimeOfDay ? tod : elapsed, units);
    out.Label = DayTimeLabel(out.X);
    return true;
}

} // namespace

bool GapOnTrackPoint(const TLapTimes& lap, TXMode mode, const TLapUnits& units, TRacePoint& out)
{
    // A lap that ended with no car ahead (a pit lap through an empty pit
    // lane) has no gap; a point at 0 would say it touched the car ahead.
    if (lap.LapTime <= 0 || lap.GapOnTrack <= 0)
        return false;
    out.Y = TicksToSeconds(lap.GapOnTrack, units);
    if (!onTimeAxis(mode, lap.TOD, lap.ElapsedTime, units, out)) {
        out.X = lap.LeaderLap;
        out.Label = QString::number(lap.LeaderLap);
    }
    return true;
}

void GapOnTrackLinePoints(const TLapTimes& lap, std::span<const QString> lineNames, TXMode mode,
                          const TLapUnits& units, std::vector<TRacePoint>& out)
{
    const int32_t n = int32_t(lineNames.size());
    const int32_t have = std::min(n, lap.Crossings.length());
    for (int32_t s = 0; s < have; ++s) {
        const TCrossingInfo& x = lap.Crossings[s];
        if (x.TimeToLine <= 0)
            continue;
        TRacePoint p;
        p.Y = TicksToSeconds(x.TimeToLine, units);
        if (!onTimeAxis(mode, x.TOD, x.ElapsedTime, units, p)) {
            // The lines spread evenly from this lap to the next: with 5 lines and leader lap 12, s
            // = 2 gives 12.5 and s = 4 gives 13. A single line would divide by zero, so it stays
            // on the lap itself.
            p.X = lap.LeaderLap + (n > 1 ? double(s) / (n - 1) : 0.0);
            p.Label = QString::number(lap.LeaderLap) + QLatin1Char('-') + lineNames[size_t(s)];
        }
        out.push_back(std::move(p));
    }
}

bool GapToLeaderPoint(const TLapTimes& lap, int32_t f, std::span<const int32_t> leaders, const ArrayOfCompetitors& cars,
                      TXMode mode, const TLapUnits& units, TRacePoint& out)
{
    // f indexes both the leaders and the leader's own lap records, so each is checked before it is
    // read.
    if (f < 0 || size_t(f) >= leaders.size() || lap.LapTime <= 0)
        return false;
    const int32_t leader = leaders[size_t(f)];
    if (!cars.isValidIndex(leader) || !cars[leader].LapTimes.isValidIndex(f))
        return false;
    // Both times count from the same start: 905 s against the leader's 900 s gives 5, and the
    // leader itself gets 0.
    out.Y = TicksToSeconds(lap.ElapsedTime - cars[leader].LapTimes[f].ElapsedTime, units);
    if (!onTimeAxis(mode, lap.TOD, lap.ElapsedTime, units, out)) {
        out.X = f;
        out.Label = QString::number(f);
    }
    return true;
}

std::vector<TLapValue> LapValues(const DynArray<TLapTimes>& laps, int32_t lastLap, TLapValueKind kind)
{
    std::vector<TLapValue> out;
    // Record 0 gets no value of its own and serves only as the lap before lap 1. An empty array
    // makes last -1, which is why the reserve below is held at 0.
    const int32_t last = std::min(laps.length() - 1, lastLap);
    out.reserve(size_t(std::max(last, 0)));
    for (int32_t i = 1; i <= last; ++i) {
        const TLapTimes& lap = laps[i];
        switch (kind) {
        case TLapValueKind::P2PRemaining:
            if (lap.OTRemain > 0)
                out.push_back({i, double(lap.OTRemain)});
            break;
        case TLapValueKind::P2PUsed: {
            const int32_t before = laps[i - 1].OTRemain;
            // With 120 left before and 95 now, the lap used 25. The subtraction is done in 64 bits
            // so that it cannot overflow.
            if (before > 0)
                out.push_back({i, double(int64_t(before) - lap.OTRemain)});
            break;
        }
        case TLapValueKind::PassesPerLap:
            out.push_back({i, double(lap.Passes)});
            break;
        }
    }
    return out;
}

std::vector<int64_t> SectionTotals(const DynArray<TLapTimes>& laps, int32_t lastLap, int32_t sections, bool passes)
{
    std::vector<int64_t> totals(size_t(std::max(sections, 0)), 0);
    const int32_t last = std::min(laps.length() - 1, lastLap);
    for (int32_t i = 1; i <= last; ++i) {
        const DynArray<TSectionTimes>& entries = laps[i].Sections;
        // A lap may hold fewer entries than there are sections; the missing ones add nothing.
        const int32_t n = std::min(entries.length(), int32_t(totals.size()));
        for (int32_t j = 0; j < n; ++j)
            totals[size_t(j)] += passes ? entries[j].Passes : entries[j].OTUsed;
    }
    return totals;
}

std::vector<TSectionBar> SectionBars(std::span<const int64_t> totals, const DynArray<TSectionData>& sections,
                                     bool typeSOnly)
{
    std::vector<TSectionBar> bars;
    int32_t ordinal = 0;
    const int32_t n = std::min(sections.length(), int32_t(totals.size()));
    for (int32_t j = 0; j < n; ++j) {
        const TSectionData& s = sections[j];
        if (typeSOnly && s.SectionType != QLatin1String("S"))
            continue;
        ++ordinal;
        TSectionBar b;
        b.Section = j;
        // With "S" sections at indexes 0, 2 and 3, the filtered bars stand at 1, 2 and 3, the
        // unfiltered ones at 1, 3 and 4. Section keeps the real index either way.
        b.X = typeSOnly ? ordinal : j + 1;
        b.Value = double(totals[size_t(j)]);
        b.Label = s.Alias.isEmpty() ? s.Name : s.Alias;
        bars.push_back(std::move(b));
    }
    return bars;
}

} // namespace graph
