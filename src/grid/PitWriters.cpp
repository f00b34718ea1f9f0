// Pit-stop, stint, tyre, fuel and hybrid columns.

#include "grid/WriterSupport.h"
#include "util/NumberText.h"

#include <algorithm>
#include <cmath>

using namespace grid_detail;

namespace {

constexpr double kLitresPerGallon = 3.7854118;
constexpr double kKmPerMile = 1.609344;

// gallons burnt over laps as miles per gallon, or as litres per 100 km when
// the session is metric.
double fuelEconomy(double gallons, double laps)
{
    // TrackLength counts as miles here. 10 gallons over 20 laps of 2.5 miles give 50 / 10 = 5
    // miles per gallon, or 37.85 litres over 80.47 km = 47.04 litres per 100 km. Callers rule out
    // zero gallons; zero laps make the metric form non-finite, which finishFixed shows as blank.
    const double track = LiveTrackData.TrackLength;
    return LiveSessionInfo.Metric ? gallons * kLitresPerGallon * 100.0 / (laps * track * kKmPerMile)
                                  : laps * track / gallons;
}

// The first letter of the leader's flag on a leader lap of LapOrder, 0 when
// the lap has no leader entry.
char16_t leaderFlag(int64_t leaderLap)
{
    if (leaderLap < 0 || leaderLap >= LapOrder.length())
        return 0;
    const DynArray<TLapInfo>& lap = LapOrder[int32_t(leaderLap)];
    // The leader is entry 1 of a lap, so a list with fewer than two entries has none.
    if (lap.length() < 2 || lap[1].TrackStatus.isEmpty())
        return 0;
    return lap[1].TrackStatus.front().unicode();
}

// Whether lap i of the car ran under green: from the leader's flags when
// LapOrder covers the lap, else from the car's own lap flags (weak: only the
// lap before must have begun green).
bool isGreenLap(const TCompetitorInfo& c, int64_t i, bool weak)
{
    if (i < 1 || i >= c.LapTimes.length())
        return false;
    const TLapTimes& lap = c.LapTimes[int32_t(i)];
    const int32_t x = lap.LeaderLap;
    // x starts at 1 because the lap before it is read as well. Once this branch is taken its
    // answer is final: a missing leader flag comes back as 0 and makes the lap not green, with no
    // fallback to the car's own flags, and weak plays no part.
    if (x >= 1 && x < LapOrder.length() && LapOrder[x].length() > 1) {
        const char16_t before = leaderFlag(x - 1);
        const char16_t during = leaderFlag(x);
        return (before == u'G' || before == u'U') && (during == u'G' || during == u'K');
    }
    // i is at least 1 here, so the entry before it exists.
    const bool before = startsWith(c.LapTimes[int32_t(i - 1)].TrackStatus, u'G');
    return weak ? before : before && startsWith(lap.TrackStatus, u'G');
}

// Green laps by the car's own lap flags alone, over laps from … to.
int64_t ownGreenLaps(const TCompetitorInfo& c, int64_t from, int64_t to)
{
    int64_t n = 0;
    // Starting at 1 keeps the look back at i - 1 inside the list. A lap counts only when its own
    // flag and that of the lap before both start with G, so a green run over entries 4 to 8 adds
    // four laps for 5 to 8 if entry 3 was not green.
    for (int64_t i = std::max<int64_t>(from, 1); i <= to && i < c.LapTimes.length(); ++i) {
        if (startsWith(c.LapTimes[int32_t(i - 1)].TrackStatus, u'G')
            && startsWith(c.LapTimes[int32_t(i)].TrackStatus, u'G'))
            ++n;
    }
    return n;
}

// Clamped at 0, so a LastPitLap ahead of the completed laps never shows as a negative count.
int64_t lapsSinceStop(const TCompetitorInfo& c)
{
    return std::max<int64_t>(0, c.Laps - c.LastPitLap);
}

// Infinity and NaN from a division by zero become a blank cell here, so the fuel writers need not
// test each divisor themselves.
bool finishFixed(TGridCell& cell, double value, int decimals)
{
    if (!std::isfinite(value))
        return finish(cell, QStringView());
    TCellText t;
    t.appendFixed(value, decimals, 6);
    return finish(cell, t);
}

} // namespace

bool WritePitsCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.PitStops);
}

bool WriteLPitCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.LastPitLap);
}

bool WriteLSPCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, lapsSinceStop(c));
}

// The longest stint in laps, with the running one measured by lapsSinceStop. Both ends of a stint
// count, so laps 11 to 20 are 10 laps. A stint from lap 11 whose EndLap is still 0 yields -10 and
// cannot win.
bool WriteLSPMAXCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    if (c.Stints.isEmpty())
        return finish(cell, QStringView());
    int64_t most = lapsSinceStop(c);
    for (const TStint& s : c.Stints)
        most = std::max<int64_t>(most, int64_t(s.EndLap) - s.StartLap + 1);
    return finishInt(cell, most);
}

bool WriteLSPMAXGCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    if (c.Stints.isEmpty())
        return finish(cell, QStringView());
    // The running stint is counted up to CurrentLapNumber; ownGreenLaps stops at the end of the
    // lap list, so a current lap without a record adds nothing.
    int64_t most = ownGreenLaps(c, c.LastPitLap, c.CurrentLapNumber);
    for (const TStint& s : c.Stints)
        most = std::max(most, ownGreenLaps(c, s.StartLap, s.EndLap));
    return finishInt(cell, most);
}

// The length of the last closed stint. An EndLap of 0 marks the newest stint as still open, and
// then the one before it is used: with stints 1 to 10 and 11 to 0 the cell shows 10. The search
// goes back no further than that.
bool WriteLSPLASTCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const int32_t n = c.Stints.length();
    if (n >= 1 && c.Stints[n - 1].EndLap > 0)
        return finishInt(cell, int64_t(c.Stints[n - 1].EndLap) - c.Stints[n - 1].StartLap + 1);
    if (n >= 2 && c.Stints[n - 2].EndLap > 0)
        return finishInt(cell, int64_t(c.Stints[n - 2].EndLap) - c.Stints[n - 2].StartLap + 1);
    return finish(cell, QStringView());
}

bool WriteGLSPCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    int64_t n = 0;
    // Counting begins on the lap after the stop, so the pit lap itself is left out. Laps without a
    // record are not green to isGreenLap and add nothing.
    for (int64_t i = c.LastPitLap + 1; i <= c.Laps; ++i) {
        if (isGreenLap(c, i, false))
            ++n;
    }
    return finishInt(cell, n);
}

bool WriteTCLCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.TireSetLaps);
}

bool WriteLSTCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    int64_t n = 0;
    // TireSetLaps serves as the lap number of the tyre change, not as a tally, so the count starts
    // on the next lap. The weak test lets a lap count by the flag of the lap before it when the
    // leader's flags do not cover it.
    for (int64_t i = int64_t(c.TireSetLaps) + 1; i <= c.Laps; ++i) {
        if (isGreenLap(c, i, true))
            ++n;
    }
    // A value of 0 still counts as known when LastPitLap is also 0, as then there has been no stop
    // at which a change could be missing. Otherwise the count goes in brackets.
    if (c.TireSetLaps > 0 || c.TireSetLaps == c.LastPitLap)
        return finishInt(cell, n);
    // Without a recorded tyre change the count has no starting point.
    TCellText t;
    t.append(u'(');
    t.appendInt(n);
    t.append(u')');
    return finish(cell, t);
}

bool WriteTireCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, c.TireType);
}

// Laps per tyre kind as primary/alternate/wet, summed over the stints. With the current lap at 15,
// a closed stint 1 to 10 adds 10 laps and an open one from lap 11 adds 4, for laps 11 to 14, so
// the lap being run is left out.
bool WriteTireLapsCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    int64_t primary = 0;
    int64_t alternate = 0;
    int64_t wet = 0;
    auto add = [&](const QString& tyre, int64_t laps) {
        // A is tested before W, so a tyre text holding both letters counts as alternate; an empty
        // or unknown one counts as primary.
        if (tyre.contains(u'A'))
            alternate += laps;
        else if (tyre.contains(u'W'))
            wet += laps;
        else
            primary += laps;
    };
    for (const TStint& s : c.Stints) {
        const bool finished = s.EndLap >= s.StartLap && s.EndLap < c.CurrentLapNumber;
        if (finished)
            add(s.TireType, int64_t(s.EndLap) - s.StartLap + 1);
        else if (s.StartLap < c.CurrentLapNumber)
            add(c.TireType, int64_t(c.CurrentLapNumber) - s.StartLap);
    }
    TCellText t;
    t.appendInt(primary);
    t.append(u'/');
    t.appendInt(alternate);
    t.append(u'/');
    t.appendInt(wet);
    return finish(cell, t);
}

bool WriteTSPCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    TCellText t;
    // StintNumber is used as a time in ticks, not as an ordinal: dividing by the resolution and by
    // 1000 gives seconds on the session clock, and the difference is the time since then.
    t.appendTimeValue(true, 0,
                      LiveSessionInfo.ElapsedSeconds
                          - double(c.StintNumber) / ResolutionOf(LiveSessionInfo) / 1000.0);
    return finish(cell, t);
}

bool WriteSTINTCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    if (c.ElapsedTime <= 0)
        return finish(cell, QStringView());
    const TSessionInfo& s = a.Session;
    const int32_t res = ResolutionOf(s);
    // As in the TSP column, StintNumber is a clock reading in ticks, but the clock and resolution
    // come from the session being drawn rather than from LiveSessionInfo.
    const double seconds = s.ElapsedSeconds - double(c.StintNumber) / 1000.0 / res;
    TCellText t;
    // The limit marker shows only while the car is still circulating.
    const double sinceCrossing = s.ElapsedSeconds * 1000.0 * res - double(c.ElapsedTime);
    // Circulating means that less than four times the last lap has passed since the last crossing.
    // After a 90 second lap the marker disappears once 360 seconds go by without a crossing; a car
    // with no last lap gets none.
    if (4.0 * double(c.LastLapTime) > sinceCrossing && a.Options.StintLimitMs > 0) {
        const double ms = seconds * 1000.0;
        // The comparison uses the unrounded stint time, so a marker can differ between two cells
        // showing the same whole second. For a limit of 10800000 ms, "/" begins above 10260000 ms,
        // which is 2:51:00.
        const double limit = double(a.Options.StintLimitMs);
        if (ms > limit)
            t.append(u'*');
        else if (ms > 0.95 * limit)
            t.append(u'/');
    }
    t.appendTimeValue(true, 0, RoundHalfEven(seconds));
    return finish(cell, t);
}

bool WriteOutingLapsCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // The option setter keeps the factor at 1 or more; this only guards the division.
    const int64_t factor = std::max(1, a.Options.OutingLapFactor);
    TCellText t;
    // Integer division shows only full groups: 11 laps since the stop with a factor of 5 give two
    // bars.
    t.appendRepeated(u'|', (int64_t(c.Laps) - c.LastPitLap) / factor);
    return finish(cell, t);
}

bool WriteMSPCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    TCellText t;
    // The distance since the stop, laps times track length, goes through the speed formatter,
    // which is given the Metric flag and the options.
    AppendSpeed(t, double(int64_t(c.Laps) - c.LastPitLap) * a.Session.TrackLength, a.Session.Metric,
                a.Options);
    return finish(cell, t);
}

// The pit-lane time of the newest section record: a running clock while the car is in the pits,
// the recorded time afterwards. A minus in front marks a time below the required minimum; a
// finished short stop gets one on both sides.
bool WriteThisPitCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const int32_t n = c.SectionTimes.length();
    if (n == 0)
        return finish(cell, u"-.---");
    const TSectionTimes& last = c.SectionTimes[n - 1];
    const TResultsOptions& o = a.Options;
    TCellText t;
    if (isStatus(c, u"In Pit") && last.EntryTime > 0) {
        const TSessionInfo& live = LiveSessionInfo;
        const int32_t res = ResolutionOf(live);
        // Feed date-times are in days, hence the 86400 seconds. Without both of them the session
        // clock minus the entry time in ticks is used instead.
        const double running = live.FeedDateTime > 0 && last.EntryDateTime > 0
            ? (live.FeedDateTime - last.EntryDateTime) * 86400.0
            : live.ElapsedSeconds - double(last.EntryTime) / 1000.0 / res;
        // The minimum is stored in ticks and is brought to seconds to match running. The minus
        // goes away by itself once the car has waited long enough.
        if (o.MinimumRequiredTime > 0 && running < double(o.MinimumRequiredTime) / 1000.0 / res)
            t.append(u'-');
        if (ShowMinutes)
            t.appendTimeValue(true, 0, running);
        else
            t.appendFixed(running, 0);
        return finish(cell, t);
    }
    const bool short_ = o.MinimumRequiredTime >= 1 && last.SectionTime < o.MinimumRequiredTime;
    if (short_)
        t.append(u'-');
    // The shown decimals are limited by both the session's NullTime and the user's precision, and
    // never fall below 0.
    const int decimals = std::max(0, std::min(a.Session.NullTime, o.ResultsPrecision));
    t.appendTimeValue(true, decimals, double(last.SectionTime) / 1000.0 / ResolutionOf(a.Session));
    if (short_)
        t.append(u'-');
    return finish(cell, t);
}

bool WriteLastPitCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const int32_t n = c.SectionTimes.length();
    if (n < 2)
        return finish(cell, u"-.---");
    // The newest record belongs to the current or latest visit, so the one before it is shown;
    // that takes at least two records.
    return finishTime(cell, double(c.SectionTimes[n - 2].SectionTime), a);
}

bool WriteMNTCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    // The steering moments are the records' steering-change counts.
    const TLapTimes* lap = lapAt(c, c.CurrentLapNumber);
    TCellText t;
    // The lap's count goes in front as "*3/" only when there is one; the telemetry count always
    // follows, as in "*3/12".
    if (lap && lap->SteeringChangeCount > 0) {
        t.append(u'*');
        t.appendInt(lap->SteeringChangeCount);
        t.append(u'/');
    }
    t.appendInt(c.Telemetry.SteeringChangeCount);
    return finish(cell, t);
}

bool WriteP2PCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    TCellText t;
    if (c.OT_Status) {
        t.append(u'*');
        // The event count appears only while OT_Status is set, giving "*2/40" when active and
        // plain "40" otherwise.
        if (c.OT_Event >= 1) {
            t.appendInt(c.OT_Event);
            t.append(u'/');
        }
    }
    t.appendInt(c.PushToPass);
    return finish(cell, t);
}

// The economy needed to make the remaining fuel last for LapsToGo. With a capacity of 18 gallons,
// 8 used since the stop and 20 laps of 2.5 miles to go, it is 50 / 10 = 5 miles per gallon.
bool WriteTMPGCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const TLapTimes* lap = lapAt(c, c.Laps);
    if (!lap)
        return finish(cell, QStringView());
    const double left = c.FuelCapacity - lap->FuelUsedSincePit;
    if (left <= 0)
        return finish(cell, QStringView());
    return finishFixed(cell, fuelEconomy(left, LiveSessionInfo.LapsToGo), 3);
}

bool WriteMPGCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const TLapTimes* lap = c.Laps >= 1 ? lapAt(c, c.Laps) : nullptr;
    // Fuel used is the divisor in the miles per gallon form, so zero or less leaves the cell
    // blank.
    if (!lap || lap->FuelUsedSincePit <= 0)
        return finish(cell, QStringView());
    const double laps = double(int64_t(c.Laps) - c.LastPitLap);
    return finishFixed(cell, fuelEconomy(lap->FuelUsedSincePit, laps), 3);
}

bool WriteLMPGCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const TLapTimes* lap = c.Laps >= 1 ? lapAt(c, c.Laps) : nullptr;
    const TLapTimes* before = c.Laps >= 1 ? lapAt(c, int64_t(c.Laps) - 1) : nullptr;
    if (!lap || !before)
        return finish(cell, QStringView());
    // FuelUsed is a running total in litres, while FuelUsedSincePit is in gallons. That is why
    // this column does not use fuelEconomy and why the conversions in the fuel columns run in
    // opposite directions.
    const double last = lap->FuelUsed - before->FuelUsed; // litres
    if (last <= 0)
        return finish(cell, QStringView());
    const double track = LiveTrackData.TrackLength;
    // 2 litres over a 2.5 mile lap give 2.5 / 2 * 3.785 = 4.73 miles per gallon, or 49.71 litres
    // per 100 km.
    const double value = LiveSessionInfo.Metric ? last * 100.0 / (track * kKmPerMile)
                                                : track / last * kLitresPerGallon;
    return finishFixed(cell, value, 3);
}

bool WriteTotalFuelCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const TLapTimes* lap = lapAt(c, c.Laps);
    if (!lap)
        return finish(cell, QStringView());
    return finishFixed(cell, LiveSessionInfo.Metric ? lap->FuelUsed : lap->FuelUsed / kLitresPerGallon,
                       2);
}

bool WriteFuelUsedCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const TLapTimes* lap = lapAt(c, c.Laps);
    if (!lap)
        return finish(cell, QStringView());
    // Already in gallons, so here the metric display is the one that converts.
    const double used = lap->FuelUsedSincePit;
    return finishFixed(cell, LiveSessionInfo.Metric ? used * kLitresPerGallon : used, 2);
}

bool WriteLFuelUsedCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const TLapTimes* lap = c.Laps > 0 ? lapAt(c, c.Laps) : nullptr;
    const TLapTimes* before = c.Laps > 0 ? lapAt(c, int64_t(c.Laps) - 1) : nullptr;
    if (!lap || !before)
        return finish(cell, QStringView());
    // The last lap's use is the step between two running totals, so both lap records are needed. A
    // step of 0 is shown, as nothing is divided by it.
    const double litres = lap->FuelUsed - before->FuelUsed;
    return finishFixed(cell, LiveSessionInfo.Metric ? litres : litres / kLitresPerGallon, 2);
}

bool WriteHybridCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    TCellText t;
    // The two marks are independent, so both appear if both flags are set.
    if (c.Telemetry.RegenActive)
        t.append(u'+');
    if (c.Telemetry.DeployActive)
        t.append(u'*');
    t.appendFixed(c.Telemetry.PctRemain, 0);
    return finish(cell, t);
}

bool WriteHybridGCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    THybridBar bar;
    bar.PctRemain = c.Telemetry.PctRemain;
    bar.RegenActive = c.Telemetry.RegenActive;
    bar.DeployActive = c.Telemetry.DeployActive;
    bar.RegenColor32 = a.Options.RegenColor32;
    bar.DeployColor32 = a.Options.DeployColor32;
    cell.setHybridBar(bar);
    // The bar carries the content of this cell, so its text is left empty.
    return finish(cell, QStringView());
}
