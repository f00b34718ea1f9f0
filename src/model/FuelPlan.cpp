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
        while (kept < stops && finish - step * (kept + 1) >= 0)
            ++kept;
        c.FuelStopLaps.setLength(kept);
        for (int32_t i = 0; i < kept; ++i)
            c.FuelStopLaps[kept - 1 - i] = FloatToInt32(double(finish - step * (i + 1)));
    }
}
