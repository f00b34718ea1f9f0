/*
 * Works out on which laps cars must stop for fuel and how much each has burnt since its last stop.
 * Both planners divide the laps to the finish by one tank's range and count back from the finish.
 * CalculateFuelWindows does so for all of LiveCompetitors from the global session, while
 * PlanCarFuelStops takes plain figures and returns a list. UpdateFuelSincePit works forward
 * instead, adding lap by lap from the last stop.
 */
#include "model/FuelPlan.h"

#include "util/NumberText.h"

#include <algorithm>

void CalculateFuelWindows()
{
    const TSessionInfo& s = LiveSessionInfo;
    if (!(s.TrackLength > 0))
        return;
    for (TCompetitorInfo& c : LiveCompetitors) {
        if (!(c.FuelCapacity > 0) || !(c.FuelEconomyGreen > 0))
            continue;
        // Three sources, first match wins: the car's own laps, a fixed finish, or the leader's.
        // Leader lap 11 with 90 remaining gives 100.
        int64_t finish = 0;
        if (UseIndividualMaxLaps)
            finish = int64_t(c.Laps) + c.LapsToGo;
        else if (s.FinishAtLap > 0)
            finish = s.FinishAtLap;
        else
            finish = int64_t(s.LeaderLap) + s.LapsRemainingAtEnd - 1;

        const double range = c.FuelCapacity * c.FuelEconomyGreen / s.TrackLength;
        const int64_t step = FloatToInt32(range);
        const int32_t stops = std::clamp(FloatToInt32(double(finish + s.PaceLaps) / range), 0, MaxFuelStops);

        // Counted back from the finish; a stop that would fall before the
        // start is no stop at all.
        int32_t kept = 0;
        // With finish 90, 35 pace laps and a range of 30, stops is 4, but only laps 60, 30 and 0
        // are kept. Lap 0 still counts.
        while (kept < stops && finish - step * (kept + 1) >= 0)
            ++kept;
        c.FuelStopLaps.setLength(kept);
        for (int32_t i = 0; i < kept; ++i)
            c.FuelStopLaps[kept - 1 - i] = FloatToInt32(double(finish - step * (i + 1)));
    }
}

namespace {

// A whole number of a double that may be huge, infinite or not a number.
bool truncToInt64(double value, int64_t& out)
{
    // Written as a negated range test so that NaN fails too; casting a double outside int64_t is
    // undefined.
    if (!(value > -9.0e18 && value < 9.0e18))
        return false;
    out = static_cast<int64_t>(value);
    return true;
}

} // namespace

DynArray<int32_t> PlanCarFuelStops(int64_t finishLap, int64_t paceLaps, double trackLength, double capacity,
                                   double greenEconomy)
{
    DynArray<int32_t> laps;
    if (!(capacity > 0) || !(greenEconomy > 0) || !(trackLength > 0))
        return laps;
    // Finish 100, no pace laps, length 2.5, capacity 18 and economy 5 give a range of 36 and a
    // count of 2.78, so two stops: laps 28 and 64.
    const double count = double(finishLap + paceLaps) / (capacity / (trackLength / greenEconomy));
    int64_t tank = 0;
    if (!(count >= 1) || !truncToInt64(capacity * greenEconomy / trackLength, tank))
        return laps;
    // The limit is compared as a double, so a huge count never reaches the cast.
    const int64_t stops = count >= double(MaxFuelStops) ? MaxFuelStops : static_cast<int64_t>(count);
    laps.setLength(int32_t(stops));
    int64_t lap = finishLap;
    for (int64_t i = stops - 1; i >= 0; --i) {
        lap -= tank;
        laps[int32_t(i)] = int32_t(std::clamp<int64_t>(lap, INT32_MIN, INT32_MAX));
    }
    return laps;
}

void UpdateFuelSincePit(TCompetitorInfo& car, double trackLength, int64_t paceLaps, TFuelSinceMode mode)
{
    const bool lookup = mode == TFuelSinceMode::Lookup;
    const double paceFuel = trackLength / car.FuelEconomyYellow * double(paceLaps);
    const int64_t n = car.Laps;
    const int64_t p = car.LastPitLap;
    DynArray<TLapTimes>& laps = car.LapTimes;
    if (n <= 0) {
        if (lookup) {
            if (laps.length() < 2)
                laps.setLength(2);
            laps[0].FuelUsedSincePit = paceFuel;
            laps[1].FuelUsedSincePit = paceFuel;
        } else if (n == 0) {
            if (laps.isEmpty())
                laps.setLength(1);
            laps[0].FuelUsedSincePit = paceFuel;
        }
        return;
    }
    if (n >= laps.length())
        return;
    const auto at = [&laps](int64_t i) -> TLapTimes& { return laps[int32_t(i)]; };
    if (lookup && n == p) {
        if (at(n).FuelUsedSincePit > car.FuelCapacity)
            at(n).FuelUsedSincePit = 0;
        return;
    }
    // A plausible value is kept; only zero or more than a tankful leads to a new count from the
    // last stop.
    const double used = at(n).FuelUsedSincePit;
    if (!(used == 0 || used > car.FuelCapacity))
        return;
    if (p == 0)
        at(0).FuelUsedSincePit = paceFuel;
    else if (p > 0 && p < laps.length()) // a stop lap beyond the list has no value to clear
        at(p).FuelUsedSincePit = 0;
    const QString green = QStringLiteral("G");
    // Each lap builds on the one before, so the order must ascend and the starting lap must be set
    // first.
    for (int64_t j = std::max<int64_t>(p, 0) + 1; j <= n; ++j) {
        const bool bothGreen = at(j).TrackStatus == green && at(j - 1).TrackStatus == green;
        const double economy = bothGreen ? car.FuelEconomyGreen : car.FuelEconomyYellow;
        at(j).FuelUsedSincePit = at(j - 1).FuelUsedSincePit + trackLength / economy;
    }
}
