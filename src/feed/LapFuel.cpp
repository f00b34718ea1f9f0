#include "feed/CompletedLap.h"

#include "feed/FeedModel.h"

#include <algorithm>

namespace {

constexpr double kLitresPerGallon = 3.7854118;

// The flag letter of the leader's entry for a lap, when the lap has at least
// two positions.
bool LeaderUnderYellow(int32_t lap)
{
    if (!LapOrder.isValidIndex(lap))
        return false;
    const DynArray<TLapInfo>& places = LapOrder[lap];
    return places.length() >= 2 && places[1].TrackStatus == QLatin1String("Y");
}

} // namespace

void UpdateLapFuel(TCompetitorInfo& c, QByteArrayView flag)
{
    const int32_t n = c.Laps;
    DynArray<TLapTimes>& laps = c.LapTimes;
    if (n < 0 || n >= laps.length())
        return;
    const double length = LiveSessionInfo.TrackLength;
    const double green = c.FuelEconomyGreen > 0 ? length / c.FuelEconomyGreen : 0.0;
    const double yellow = c.FuelEconomyYellow > 0 ? length / c.FuelEconomyYellow : 0.0;
    const bool telemetry = c.Telemetry.HasData;
    // Reads go through a const view: only the laps written count as written
    // for the totals that redo what changed (and a lap number far ahead
    // leaves thousands of laps to read back through).
    const DynArray<TLapTimes>& read = laps;
    auto fusp = [&laps](int32_t j) -> double& { return laps[j].FuelUsedSincePit; };
    auto fu = [&read](int32_t j) { return read[j].FuelUsed; };

    // Laps missed since the last one received.
    if (c.FuelEconomyGreen > 0 && n > 0 && read[n - 1].LapTime == 0) {
        int64_t j0 = n - 1;
        while (j0 > 0 && read[int32_t(j0)].LapTime == 0)
            --j0;
        if (j0 < c.LastPitLap)
            j0 = c.LastPitLap;
        // The laps filled in are handed out for writing once, from the first
        // on: a lap number far ahead leaves thousands of them.
        const int64_t first = std::max<int64_t>(j0 + 1, 1);
        if (first <= n - 1) {
            TLapTimes* const from = &laps[int32_t(first)];
            auto write = [from, first](int32_t j) -> double& { return from[j - first].FuelUsedSincePit; };
            auto before = [&](int32_t j) { return j >= first ? write(j) : read[j].FuelUsedSincePit; };
            for (int64_t jj = first; jj <= n - 1; ++jj) {
                const int32_t j = int32_t(jj);
                if (telemetry && fu(j) > 0 && c.LastPitLap >= 0 && laps.length() > c.LastPitLap)
                    write(j) = (fu(j) - fu(int32_t(c.LastPitLap))) / kLitresPerGallon;
                else if (telemetry && fu(j) > 0 && fu(j - 1) > 0)
                    write(j) = (fu(j) - fu(j - 1)) / kLitresPerGallon + before(j - 1);
                else if (LeaderUnderYellow(j) && c.FuelEconomyYellow > 0)
                    write(j) = yellow + before(j - 1);
                else if (LeaderUnderYellow(j))
                    continue; // no yellow economy: the lap keeps its value
                else
                    write(j) = green + before(j - 1);
            }
        }
    }

    // The lap just completed: a pit lap starts again at 0 (not when the car
    // entered the pit under red).
    TLapTimes& lap = laps[n];
    if (n > 0 && lap.LapStatus == QLatin1String("P") && PitInLineIndex >= 0
        && PitInLineIndex < lap.Crossings.length() && lap.Crossings[PitInLineIndex].TrackStatus != QLatin1String("R")) {
        if (!(telemetry && lap.FuelUsedSincePit != 0))
            lap.FuelUsedSincePit = 0;
        return;
    }
    const bool greenFlag = flag == QByteArrayView("G") || flag == QByteArrayView("W") || flag == QByteArrayView("K");
    if (n > 0 && telemetry && fu(n) > 0 && fu(n - 1) > 0)
        lap.FuelUsedSincePit = (fu(n) - fu(n - 1)) / kLitresPerGallon + fusp(n - 1);
    else if (greenFlag && n > 0 && (n < 2 || laps[n - 1].TrackStatus == QLatin1String("G")) && c.FuelEconomyGreen > 0)
        lap.FuelUsedSincePit = green + fusp(n - 1);
    else if (n > 0 && c.FuelEconomyYellow > 0)
        lap.FuelUsedSincePit = yellow + fusp(n - 1);
}
