// The lap charts' figures: colours, values, labels, axis bounds, averages.

#include "analysis/calc/LapChartCalc.h"

#include "util/TimeFormat.h"

#include <cmath>

namespace graph {

// "A" is tested first, so a text with both letters takes the alternate colour.
TColor TireColor(QStringView tireType, TColor alternate)
{
    if (tireType.contains(u'A'))
        return alternate;
    if (tireType.contains(u'W'))
        return clLapAqua;
    return clLapBlack;
}

TColor LapPointColor(const TColorRules& rules, const TLapRow& lap)
{
    return LapPointColor(rules, lap.TrackStatus, lap.LapStatus, lap.TireType, lap.P2PUsed);
}

TColor LapPointColor(const TColorRules& rules, QStringView trackStatus, QStringView lapStatus, QStringView tireType,
                     bool p2pUsed)
{
    // Later rules overwrite earlier ones, so the order of the tests is the priority.
    TColor color = clLapSeries;
    if (rules.YellowLaps) {
        const bool yellow = rules.YellowByPrefix ? trackStatus.startsWith(u'Y') : trackStatus == u"Y";
        if (yellow)
            color = clLapYellow;
    }
    if (rules.PitStops && lapStatus == u"P")
        color = clLapRed;
    if (rules.P2PLaps && p2pUsed)
        return clLapLime;
    // TireColor has an answer for every text, black included, so with this rule on no yellow or
    // red from above survives.
    if (rules.TireType)
        color = TireColor(tireType, rules.AlternateTire);
    return color;
}

double TicksToSeconds(int64_t ticks, const TLapUnits& units)
{
    return double(ticks) / 1000.0 / units.resolution();
}

double TicksToDays(int64_t ticks, const TLapUnits& units)
{
    return double(ticks) / 86400000.0 / units.resolution();
}

double SpeedOver(double miles, int64_t ticks, const TLapUnits& units)
{
    if (ticks <= 0)
        return 0;
    const double distance = units.Metric ? miles * 1.609344 : miles;
    return distance * 3600000.0 * units.resolution() / double(ticks);
}

double LapYValue(bool speed, double miles, int64_t ticks, const TLapUnits& units)
{
    // The test is on the session's track length, not on `miles`, which may be a section's length;
    // a zero `miles` then gives speed 0, not a time.
    if (speed && units.TrackLength > 0)
        return SpeedOver(miles, ticks, units);
    return TicksToSeconds(ticks, units);
}

bool InAxisRange(double y, bool includeOutOfRange, bool leftAutomatic, double leftMin, double leftMax)
{
    return includeOutOfRange || leftAutomatic || (leftMin <= y && y <= leftMax);
}

TXMode XModeOf(bool vsTimeOfDay, bool vsElapsedTime)
{
    if (vsTimeOfDay)
        return TXMode::TimeOfDay;
    return vsElapsedTime ? TXMode::Elapsed : TXMode::Lap;
}

TTimeLabel LapTimeLabelForm(bool speed, bool metric)
{
    return speed && !metric ? TTimeLabel::FullMillis : TTimeLabel::Compact;
}

TXValue LapXValue(TXMode mode, const TLapRow& lap, const TLapUnits& units, TTimeLabel form, bool fallBackToLap)
{
    const bool has = mode == TXMode::TimeOfDay ? lap.HasTOD : lap.HasElapsed;
    // Without the fallback, a row with a null time column is placed at time 0 instead.
    if (mode == TXMode::Lap || (!has && fallBackToLap))
        return LapXValueAt(TXMode::Lap, lap.Lap, 0, 0, units, form);
    return LapXValueAt(mode, lap.Lap, has ? lap.TOD : 0, has ? lap.ElapsedTime : 0, units, form);
}

TXValue LapXValueAt(TXMode mode, int32_t lap, int64_t tod, int64_t elapsed, const TLapUnits& units, TTimeLabel form)
{
    if (mode == TXMode::Lap)
        return {double(lap), QString::number(lap)};
    const int64_t ticks = mode == TXMode::TimeOfDay ? tod : elapsed;
    const bool full = form == TTimeLabel::FullMillis;
    // X is in days for the time axis, while the label is written from seconds of the same ticks.
    return {TicksToDays(ticks, units), FormatTimeValue(!full, full ? 3 : 0, TicksToSeconds(ticks, units))};
}

QString TitleWithSecondLine(const QString& title, const QString& line)
{
    return title + u'\n' + line;
}

TAxisBound TimeRangeBound(double bound, TXMode mode, const TLapUnits& units)
{
    // Written as a negated test so that NaN also counts as not set.
    if (!(bound > 0) || mode == TXMode::Lap)
        return {};
    if (mode == TXMode::TimeOfDay)
        return {true, bound / 86400.0};
    const double start = double(units.StartTime) / 1000.0 / units.resolution();
    // The bound is a time of day, so the session start is taken off. With a start at 36000 s, a
    // bound of 37800 gives 1800 / 86400, about 0.0208. A bound before the start becomes its
    // positive distance.
    return {true, std::fabs(bound - start) / 86400.0};
}

int64_t AverageLapCap(const TLapUnits& units)
{
    // Widened before multiplying, since the product leaves 32 bits from a resolution of 597 up.
    return int64_t(3599999) * units.resolution();
}

double AverageValue(bool speed, double sumTicks, int32_t count, const TLapUnits& units)
{
    if (count <= 0 || !(sumTicks > 0))
        return 0;
    if (speed && units.TrackLength > 0) {
        const double distance = units.Metric ? units.TrackLength * 1.609344 : units.TrackLength;
        // Total distance over total time, not the mean of the lap speeds. Two laps of 2.5 miles in
        // 100000 ticks at resolution 1 give 5 / 100000 * 3600000 = 180.
        return distance * count / sumTicks * 3600000.0 * units.resolution();
    }
    return sumTicks / count / 1000.0 / units.resolution();
}

std::vector<TAverageStep> RunningAverages(std::span<const TLapRow> laps, const TAverageOptions& options,
                                          const TLapUnits& units)
{
    std::vector<TAverageStep> out;
    out.reserve(laps.size());
    double sum = 0;
    int32_t count = 0;
    for (size_t k = options.First; k < laps.size(); ++k) {
        const TLapRow& lap = laps[k];
        // The cap itself is already too long: a lap of exactly MaxTicks is left out.
        if (lap.Time <= 0 || (options.MaxTicks > 0 && lap.Time >= options.MaxTicks))
            continue;
        // A gap equal to the minimum still counts as a tow.
        if (options.ExcludeTow && lap.GapOnTrack <= options.MinimumCleanGap)
            continue;
        // The pit lap still ends the old average. After a pit on lap 5, laps 6 and 7 each start
        // again at count 1 and lap 8 reaches 2, so lap 6 stays out of the new run. Looking two
        // laps back also restarts when lap 6 was skipped above. The k >= 2 test guards both
        // look-backs.
        if (options.RestartAfterPit && k >= 2 && (laps[k - 1].LapStatus == u"P" || laps[k - 2].LapStatus == u"P")) {
            sum = 0;
            count = 0;
        }
        sum += double(lap.Time);
        ++count;
        // Index keeps the position in the input, since skipped laps make the output shorter than
        // `laps`.
        out.push_back({k, count, AverageValue(options.Speed, sum, count, units)});
    }
    return out;
}

} // namespace graph
