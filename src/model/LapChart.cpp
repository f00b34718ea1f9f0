/*
 * Fills LapOrder, one list per lap whose slot k describes the car placed k-th at the end of that
 * lap. Places travel through the lap records' Rank: UpdateLapChart derives them from elapsed times
 * and stores them there, and PopulateLapChart without rebuild reads them back to lay out the
 * slots. Both work on the global car list and chart.
 */
#include "model/LapChart.h"

#include <QLatin1StringView>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Held at the ends of the range, as a plain cast would wrap: 3000000000 becomes 2147483647, not a
// negative time.
int32_t toInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The car's elapsed time at the end of the lap, 0 when it has no record for it.
int64_t lapElapsed(const TCompetitorInfo& c, int32_t lap)
{
    // Only the upper end is checked, so the lap must not be negative.
    return lap < c.LapTimes.length() ? c.LapTimes[lap].ElapsedTime : 0;
}

void fillEntry(TLapInfo& entry, const TCompetitorInfo& c, const TLapTimes& record)
{
    entry.CarNumber = c.CarNumber;
    entry.TrackStatus = record.TrackStatus;
    entry.LapStatus = record.LapStatus;
    entry.ElapsedTime = toInt32(record.ElapsedTime);
    std::memcpy(entry.LapValue, record.LapValue, sizeof entry.LapValue);
}

// LapValue, Extra1 and Extra2 are left as they are; PopulateLapChart zeroes the last two itself.
void clearTexts(TLapInfo& entry)
{
    entry.CarNumber.clear();
    entry.TrackStatus.clear();
    entry.LapStatus.clear();
    entry.ElapsedTime = 0;
}

} // namespace

void UpdateLapChart(int32_t lap)
{
    if (lap < 0) {
        const int32_t laps = LapOrder.length();
        for (int32_t l = 1; l < laps; ++l)
            UpdateLapChart(l);
        return;
    }
    if (lap > MaxLapChartLaps)
        return;
    if (lap >= LapOrder.length())
        LapOrder.setLength(lap + 1);

    // Insertion sort of the cars on their elapsed time at the end of the lap;
    // cars that did not complete it stay behind, equal times keep index order.
    ArrayOfCompetitors& comps = LiveCompetitors;
    const int32_t n = comps.length();
    static std::vector<int32_t> sorted;
    // Slot 0 stays -1 so that places count from 1. The buffer is static and shared by all calls,
    // so they must not overlap.
    sorted.assign(size_t(n) + 1, -1);
    for (int32_t j = 0; j < n; ++j) {
        const int64_t mine = lapElapsed(comps[j], lap);
        size_t p = size_t(j) + 1;
        sorted[p] = j;
        // With times 500, 0 and 480 for cars 0, 1 and 2, car 2 passes both others and the order is
        // 2, 0, 1.
        while (p > 1 && mine > 0) {
            const int64_t theirs = lapElapsed(comps[sorted[p - 1]], lap);
            if (!(theirs == 0 || mine < theirs))
                break;
            std::swap(sorted[p], sorted[p - 1]);
            --p;
        }
    }

    DynArray<TLapInfo>& entries = LapOrder[lap];
    if (entries.length() < n + 1)
        entries.setLength(n + 1);
    // Runs to the list's end, not to n, so slots left from a larger field are cleared too.
    for (int32_t k = 1; k < entries.length(); ++k) {
        const int32_t v = k <= n ? sorted[size_t(k)] : -1;
        if (v >= 0 && lap < comps[v].LapTimes.length() && comps[v].LapTimes[lap].ElapsedTime > 0) {
            TLapTimes& record = comps[v].LapTimes[lap];
            fillEntry(entries[k], comps[v], record);
            record.Rank = k;
        } else {
            clearTexts(entries[k]);
        }
    }
}

void PopulateLapChart(bool rebuild)
{
    ArrayOfCompetitors& comps = LiveCompetitors;
    const int32_t n = comps.length();
    if (LiveSessionInfo.RunType != QLatin1StringView("R") || Scoreboards[0].length() < 2 || n < 1)
        return;

    // Sizing.
    const int32_t finishAt = LiveSessionInfo.FinishAtLap;
    const int32_t leaderLaps = Scoreboards[0][1].Laps;
    if (finishAt >= LapOrder.length() || leaderLaps >= LapOrder.length()) {
        // A finish at lap 50 with the leader on 12 gives 51 lists, 0 to 50.
        const int32_t laps = std::min(std::max(finishAt, leaderLaps), MaxLapChartLaps);
        LapOrder.setLength(laps + 1);
        for (DynArray<TLapInfo>& entries : LapOrder) {
            entries.setLength(n + 1);
            for (TLapInfo& entry : entries)
                entry.CarNumber.clear();
        }
    }

    // Comes after the sizing because the rebuild walks only laps the chart already has.
    if (rebuild) {
        UpdateLapChart(-1);
        return;
    }

    for (int32_t l = 0; l < LapOrder.length(); ++l) {
        DynArray<TLapInfo>& entries = LapOrder[l];
        int32_t highest = 0;
        for (int32_t j = 0; j < n; ++j) {
            TCompetitorInfo& c = comps[j];
            if (l >= c.LapTimes.length())
                continue;
            const TLapTimes& record = c.LapTimes[l];
            const int32_t place = record.Rank;
            // A place is a position of the field; anything else is ignored.
            if (place < 0 || place > std::max(n, 1) * 4 + 100)
                continue;
            if (entries.length() < place + 1)
                entries.setLength(place + 1);
            // When two cars hold the same place, the later one in the car list overwrites the
            // earlier.
            fillEntry(entries[place], c, record);
            highest = std::max(highest, place);
            if (place == 1) {
                if (LapsScratch.length() < LapOrder.length())
                    LapsScratch.setLength(LapOrder.length());
                // A lap that already has a time is kept.
                if (LapsScratch[l].LapTime <= 0)
                    LapsScratch[l] = record;
            }
        }
        for (int32_t k = highest + 1; k < entries.length(); ++k) {
            TLapInfo& entry = entries[k];
            clearTexts(entry);
            entry.Extra1 = 0;
            entry.Extra2 = 0;
        }
    }
}
