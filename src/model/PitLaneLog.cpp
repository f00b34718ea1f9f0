/*
 * Turns one pass through the pit lane into a log entry on the car and a fuel figure on its laps.
 * The entry is filled first; the fuel step then reads the section time stored for the stop lap, so
 * that must be in place before the call. LastPitLap moves last, because the fuel step still needs
 * the earlier stop.
 */
#include "model/PitLaneLog.h"

#include "model/Globals.h"
#include "model/SectionColumn.h"

#include <algorithm>
#include <limits>

namespace {

bool FitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

} // namespace

bool RecordPitLanePass(TCompetitorInfo& c, const TPitLanePass& pass)
{
    const TSessionInfo& s = LiveSessionInfo;
    const TTrackData& t = LiveTrackData;
    const int32_t M = pass.StopLap;
    const int32_t i = pass.SectionIndex;
    DynArray<TSectionTimes>& passes = c.SectionTimes;
    const bool sameLine = t.ControlLine == t.PitControlLine;
    // With different control lines, a pass one lap after the last entry still belongs to it: after
    // an entry for lap 11, lap 12 fills it again and lap 13 opens a new one. With a shared line,
    // lap 12 already opens one.
    if (passes.isEmpty() || (!sameLine && passes.last().Lap < M - 1) || (sameLine && passes.last().Lap < M))
        passes.append(TSectionTimes {});
    TSectionTimes& p = passes.last();
    p.SectionName = pass.SectionName;
    const int64_t entry = pass.TOD - pass.SectionTime;
    if (!FitsInt32(pass.ElapsedTime) || !FitsInt32(entry) || !FitsInt32(pass.TOD))
        return false;
    p.ElapsedTime = int32_t(pass.ElapsedTime);
    p.TOD = pass.TOD;
    p.SectionTime = pass.SectionTime;
    // A refill keeps the lap the entry was opened with; 0 marks a fresh entry.
    if (p.Lap == 0)
        p.Lap = M;
    p.Status = c.Status;
    p.EntryTime = int32_t(entry);
    p.ExitTime = int32_t(pass.TOD);
    // Ticks become a fraction of a day on top of the session date: at 10 ticks per millisecond,
    // 432000000 / 864000000 adds 0.5, half a day.
    const double ticksPerDay = 86400000.0 * std::max(1, s.TimeResolution);
    p.EntryDateTime = p.EntryTime / ticksPerDay + s.SessionDate;
    p.ExitDateTime = p.ExitTime / ticksPerDay + s.SessionDate;
    const TLapTimes* lapM = M >= 0 && M < c.LapTimes.length() ? &c.LapTimes[M] : nullptr;
    const TCrossingInfo* pitIn = lapM && PitInLineIndex >= 0 && PitInLineIndex < lapM->Crossings.length()
        ? &lapM->Crossings[PitInLineIndex]
        : nullptr;
    p.TrackStatus = pitIn && !pitIn->TrackStatus.isEmpty() ? pitIn->TrackStatus : s.TrackStatus;
    p.GapOnTrack = c.GapOnTrack;

    if (c.Laps < c.LapTimes.length()) {
        const TSectionTimes* own = SectionColumn(c, i).at(M);
        if (!own)
            return false;
        const int32_t stopTime = own->SectionTime;
        TLapTimes& lap = c.LapTimes[M];
        // The other laps are only read: they are not handed out for writing.
        const DynArray<TLapTimes>& laps = c.LapTimes;
        // A pass below the minimum time does not reset the fuel count. It only fills in a count
        // that is still 0, from the telemetry counter if possible, else from track length over
        // fuel economy.
        if (stopTime < PitMinimumTime && lap.FuelUsedSincePit == 0) {
            const int64_t lastPit = c.LastPitLap;
            if (c.Telemetry.HasData && lap.FuelUsed > 0 && lastPit >= 0 && lastPit < c.LapTimes.length()
                && lastPit < M) {
                lap.FuelUsedSincePit = (lap.FuelUsed - laps[int32_t(lastPit)].FuelUsed) / 3.7854118;
            } else if (c.Telemetry.HasData && lap.FuelUsed > 0 && M >= 1 && laps[M - 1].FuelUsed > 0) {
                const TLapTimes& before = laps[M - 1];
                lap.FuelUsedSincePit = (lap.FuelUsed - before.FuelUsed) / 3.7854118 + before.FuelUsedSincePit;
            } else if (M > 0 && laps[M - 1].TrackStatus == QLatin1String("G") && c.FuelEconomyGreen > 0) {
                lap.FuelUsedSincePit = s.TrackLength / c.FuelEconomyGreen + laps[M - 1].FuelUsedSincePit;
            } else if (M > 0 && c.FuelEconomyYellow > 0) {
                lap.FuelUsedSincePit = s.TrackLength / c.FuelEconomyYellow + laps[M - 1].FuelUsedSincePit;
            }
        }
        // A long enough stop clears the count on lap c.Laps, which need not be M; a red flag at
        // the pit-in line keeps it.
        if (stopTime >= PitMinimumTime && pitIn && pitIn->TrackStatus != QLatin1String("R")
            && laps[c.Laps].FuelUsedSincePit > 0)
            c.LapTimes[c.Laps].FuelUsedSincePit = 0;
    }
    if (c.LastPitLap < M)
        c.LastPitLap = M;
    return true;
}
