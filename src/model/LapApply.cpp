/*
 * Carries a car's lap over into its records and the shared tables: the lap chart, the running
 * order, the default lap and the team's own car. The functions are separate steps on one
 * TCompetitorInfo that meet through its Laps, Rank and lap times and through the globals.
 * EnterRunningOrder, for instance, fills the places in which MarkInactiveCar looks up the leader.
 * Laps and Rank serve directly as indexes, so they must be up to date before these steps run.
 */
#include "model/LapApply.h"

#include "model/DisplayChanges.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SecondaryOrders.h"
#include "model/SectionBests.h"
#include "model/TextCompare.h"
#include "model/TrackOrder.h"
#include "util/Held.h"

#include <QLatin1StringView>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool fitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

} // namespace

// Writes the whole lap as if it were one section. The section must be a valid index of
// LiveTrackData.Sections, as it is not checked here. On false the entry exists with its lap and
// name, but its times are unchanged.
bool FillLapSectionEntry(TCompetitorInfo& c, TLapTimes& lap, int32_t section)
{
    const TSessionInfo& s = LiveSessionInfo;
    LiveTrackData.Sections[section].Usable = true;
    if (lap.Sections.length() < section + 1)
        lap.Sections.setLength(section + 1);
    TSectionTimes& e = lap.Sections[section];
    e.Lap = lap.Lap;
    e.SectionName = QStringLiteral("LAP");
    // The lap began one lap time before it ended: elapsed 500000 with a lap of 60000 gives entry
    // 440000.
    const int64_t entry = lap.ElapsedTime - lap.LapTime;
    if (!fitsInt32(lap.LapTime) || !fitsInt32(lap.ElapsedTime) || !fitsInt32(entry))
        return false;
    const double resolution = std::max(1, s.TimeResolution);
    e.SectionTime = int32_t(lap.LapTime);
    e.ElapsedTime = int32_t(lap.ElapsedTime);
    e.TOD = lap.TOD;
    e.EntryTime = int32_t(entry);
    e.ExitTime = int32_t(lap.ElapsedTime);
    // Ticks become days: 43200000 ticks at a resolution of 1 are half a day after StartDateTime.
    // The lower limit of 1 on the resolution prevents a division by zero.
    e.EntryDateTime = double(entry) / 86400000.0 / resolution + s.StartDateTime;
    e.ExitDateTime = double(lap.ElapsedTime) / 86400000.0 / resolution + s.StartDateTime;
    // The lap's status is a lap letter ("T", "P"), which no car status reads
    // like: the entry then reads "U".
    e.Status = lv::sameText(lap.LapStatus, QLatin1StringView("Active")) ? QStringLiteral("T")
        : lv::sameText(lap.LapStatus, QLatin1StringView("In Pit"))      ? QStringLiteral("P")
                                                                         : QStringLiteral("U");
    e.TrackStatus = lap.TrackStatus;
    e.SectionRank = lap.Rank;
    UpdateRollingSectionTime(c, section);
    return true;
}

namespace {

// A section time that counts: at least 1 tick and below ten hours.
bool validSectionTime(int64_t t)
{
    return t > 0 && t < 36000000;
}

} // namespace

// Relies on FastestLaps ascending by lap time. The first entry not below BestLapTime counts as the
// best and the next one as second, so 60000, 60000, 60100 gives a second best of 60000. Without a
// next entry the old values stay.
void PickSecondBestLap(TCompetitorInfo& c)
{
    const DynArray<TLapTimes>& fastest = std::as_const(c.FastestLaps);
    const int32_t n = fastest.length();
    int32_t i = 0;
    while (i < n && fastest[i].LapTime < c.BestLapTime)
        ++i;
    if (i + 1 < n) {
        c.SecondBestLap = fastest[i + 1].Lap;
        c.SecondBestLapTime = fastest[i + 1].LapTime;
    }
}

// Files the car under its lap count and place: 12 laps in place 3 goes to LapOrder[12][3], with
// both lists grown as needed. Laps and Rank must not be negative. The returned reference points
// into LapOrder, so use it before the chart is resized.
TLapInfo& EnterLapChart(TCompetitorInfo& c, const TLapTimes* lap)
{
    if (LapOrder.length() < c.Laps + 1)
        LapOrder.setLength(c.Laps + 1);
    DynArray<TLapInfo>& places = LapOrder[c.Laps];
    if (places.length() < c.Rank + 1)
        places.setLength(c.Rank + 1);
    TLapInfo& entry = places[c.Rank];
    entry.CarNumber = c.CarNumber;
    entry.TrackStatus = lap ? lap->TrackStatus : QString();
    entry.LapStatus = lap ? lap->LapStatus : QString();
    entry.ElapsedTime = int32_t(c.ElapsedTime);
    // The leader also sets the session's leader lap, from which CalculateFuelWindows may derive
    // the finish, and leaves a copy of its lap in LapsScratch.
    if (c.Rank == 1) {
        LiveSessionInfo.LeaderLap = c.CurrentLapNumber;
        LiveSessionInfo.LeaderCarNumber = c.CarNumber;
        if (c.Laps >= LapsScratch.length())
            LapsScratch.setLength(c.Laps + 1);
        if (lap)
            CopyLapTimes(LapsScratch[c.Laps], *lap);
    }
    return entry;
}

void RenewLapRecords(TCompetitorInfo& c, bool fastLapKnown, TDisplayChanges& changes)
{
    const TTrackData& t = LiveTrackData;
    TSessionInfo& s = LiveSessionInfo;
    if (c.Laps > 0) {
        if (fastLapKnown && c.LapTimes.isValidIndex(c.FastLap)) {
            CopyLapTimes(c.BestLap, std::as_const(c.LapTimes)[c.FastLap]);
            // The best lap is copied on each call, but a change is reported only when it is the
            // lap just done.
            if (c.FastLap == c.Laps)
                changes.add(dcBestLaps);
        }
        // A lap counts as non-tow only if the gap on the straights stayed above MinimumCleanGap. A
        // zero NonTowTime means none yet, and an equal time does not replace the earlier lap.
        if (c.MinGapOnStraights > MinimumCleanGap && (c.NonTowTime == 0 || c.NonTowTime > c.LastLapTime)
            && c.LastLapTime > t.MinPlausibleLapTime && c.LastLapTime >= c.BestLapTime
            && c.LapTimes.isValidIndex(c.Laps)) {
            c.NonTowTime = int32_t(c.LastLapTime);
            c.NonTowLap = c.Laps;
            CopyLapTimes(c.BestNonTowLap, c.LapTimes[c.Laps]);
            changes.add(dcBestLaps);
        }
        UpdateNonTowOrder();
    }
    UpdateLLROrder();
    // A car without a current lap borrows its last finished one, provided that lap ran under
    // green, or in oval qualifying, and has a valid time in section 1.
    if (c.CurrentLap.Lap < 1 && c.Laps > 1 && c.Laps < c.LapTimes.length()) {
        const TLapTimes& done = std::as_const(c.LapTimes)[c.Laps];
        if ((lv::sameText(done.TrackStatus, QLatin1StringView("G"))
             || (t.IsOval && lv::sameText(s.RunType, QLatin1StringView("Q"))))
            && done.Sections.length() > 2 && validSectionTime(done.Sections[1].SectionTime))
            CopyLapTimes(c.CurrentLap, done);
    }
    if (!c.CurrentLap.Sections.isEmpty() && (c.Rank == 1 || DefaultLap.Lap == 0)) {
        if (DefaultLap.Sections.length() < c.CurrentLap.Sections.length())
            DefaultLap.Sections.setLength(c.CurrentLap.Sections.length());
        for (int32_t i = 0; i < c.CurrentLap.Sections.length(); ++i) {
            const TSectionTimes& section = c.CurrentLap.Sections[i];
            // Only valid times overwrite, so a section the car missed keeps the default it had.
            if (validSectionTime(section.SectionTime))
                DefaultLap.Sections[i] = section;
        }
        DefaultLap.Lap = c.Laps;
        DefaultLap.LapTime = c.LastLapTime;
    }
    changes.add(dcLaps);
    // Outside races the session ends after so many laps of all cars together.
    if (!lv::sameText(s.RunType, QLatin1StringView("R")) && !lv::sameText(s.RunType, QLatin1StringView("U"))) {
        // Summed in 64 bits and then capped: cars with 5, 7 and 3 laps give 15.
        int64_t total = 0;
        for (const TCompetitorInfo& other : LiveCompetitors)
            total += other.Laps;
        s.FinishAtLap = int32_t(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
    }
    // On a track of few lines the lap is the car's only line.
    if (t.TimeLines.length() < 3) {
        // Also lifts the "(Active)" mark that MarkInactiveCar may have set.
        c.Status = QStringLiteral("Active");
        c.LineCrossingTime = c.ElapsedTime;
        c.Telemetry.LapDistance = 0;
        UpdateTrackOrder(false);
    }
}

// The bound is exclusive. Place 0 is never filled, so the leader stands at index 1. Only the new
// place is written; the car's former place keeps its entry until another call overwrites it.
void EnterRunningOrder(TCompetitorInfo& c, int32_t index, int32_t bound)
{
    if (c.Rank < 0 || c.Rank >= bound)
        return;
    if (Scoreboards[0].length() < c.Rank + 1)
        Scoreboards[0].setLength(c.Rank + 1);
    if (c.Rank > 0)
        Scoreboards[0][c.Rank] = TScoreboard {index, c.Laps};
}

void CopyTeamCar(const TCompetitorInfo& c, const QString& teamCarNumbers)
{
    if (teamCarNumbers.isEmpty())
        return;
    // The first number of the list, cut out again only when the list is
    // another text (this runs at every crossing).
    static QString keptList;
    // Holding the list keeps its buffer alive, so an equal address cannot belong to a different,
    // later text. Equal text in another buffer is cut again, with the same result. For "24, 25"
    // the kept number is "24".
    static QString keptFirst;
    if (keptList.size() != teamCarNumbers.size() || keptList.constData() != teamCarNumbers.constData()
        || keptList != teamCarNumbers) {
        keptList = teamCarNumbers;
        QStringView first(keptList);
        const qsizetype comma = first.indexOf(QLatin1Char(','));
        if (comma >= 0)
            first = first.left(comma);
        keptFirst = first.trimmed().toString();
    }
    if (c.CarNumber == keptFirst)
        CopyCompetitor(OwnCar, c);
}

// No lap times are compared: each call replaces the stored lap if the section in question has a
// valid time, so the latest such lap stays. A negative section index means no copy.
void RenewInOutLaps(TCompetitorInfo& c)
{
    if (c.Laps < 0 || c.Laps >= c.LapTimes.length())
        return;
    const TLapTimes& lap = std::as_const(c.LapTimes)[c.Laps];
    auto usable = [&lap](int32_t section) {
        return section >= 0 && section < lap.Sections.length() && validSectionTime(lap.Sections[section].SectionTime);
    };
    if (usable(LiveTrackData.InLapSectionIndex))
        CopyLapTimes(c.BestInLap, lap);
    if (usable(LiveTrackData.OutLapSectionIndex))
        CopyLapTimes(c.BestOutLap, lap);
}

void MarkInactiveCar(TCompetitorInfo& c, double leaderLaps)
{
    if (!HideInactive || !lv::sameText(c.Status, QLatin1StringView("Active")))
        return;
    const TSessionInfo& s = LiveSessionInfo;
    // Brought to the same ticks as the car's times, so the two can be subtracted.
    const double now = s.ElapsedSeconds * 1000.0 * std::max(1, s.TimeResolution);
    const double since = now - double(c.ElapsedTime);
    const double last = double(c.LastLapTime);
    const bool fewLines = LiveTrackData.TimeLines.length() < 3;
    bool mark = false;
    if (c.LastLapTime > 0) {
        // After a last lap of 60000 the car is overdue beyond 180000 ticks, or beyond 90000 on a
        // track of few lines. There the best lap can trigger it sooner if the last one was slow.
        const bool overdue = since > 3.0 * last || (fewLines && since > 1.5 * last)
            || (fewLines && c.BestLapTime > 0 && since > 1.5 * double(c.BestLapTime));
        // A car that has completed no lap since its last pit lap is not marked.
        mark = overdue && c.Laps > c.LastPitLap;
    } else if (Scoreboards[0].length() >= 2) {
        // The leader's index in the order's first place; index 0 names no leader there.
        const int32_t l = Scoreboards[0][1].CompetitorIndex;
        if (l >= 1 && l < LiveCompetitors.length()) {
            const TCompetitorInfo& lead = LiveCompetitors[l];
            // Without a lap time of its own the car is measured by the leader's: 5 leader laps of
            // 60000 allow 300000 ticks since its last crossing.
            mark = lead.LastLapTime > 0
                && now - double(c.Telemetry.LastCrossingTime) > leaderLaps * double(lead.LastLapTime);
        }
    }
    if (mark)
        c.Status = QStringLiteral("(Active)");
}

int32_t PushToPassUsed(int32_t before, int32_t after)
{
    // Widened first, so the subtraction itself cannot overflow.
    return lv::Held32(int64_t(before) - int64_t(after));
}

// Stamps the car's and session's present values on the lap. From the second lap on, LapTimes must
// already hold the lap before, as its index is not checked.
void StampLapRecord(TCompetitorInfo& c, TLapTimes& lap)
{
    const TSessionInfo& s = LiveSessionInfo;
    // A tire type already on the lap is kept.
    if (lap.TireType.isEmpty() && !c.TireType.isEmpty())
        lap.TireType = c.TireType;
    lap.OTRemain = c.PushToPass;
    lap.TrackTemp = s.TrackTemp;
    lap.AmbTemp = s.AmbientTemp;
    lap.Humidity = s.Humidity;
    lap.Pressure = s.Pressure;
    lap.WindSpeed = s.WindSpeed;
    lap.WindDirection = s.WindDirection;
    lap.WindChill = s.WindChill;
    lap.DewPoint = s.DewPoint;
    lap.HeatIndex = s.HeatIndex;
    const int32_t before = c.Laps > 1 ? std::as_const(c.LapTimes)[c.Laps - 1].OTRemain : 0;
    // Only a drop counts as use: 150 before and 130 now gives 20, while an equal or higher
    // remainder gives 0.
    if (c.Laps > 1 && before > lap.OTRemain) {
        lap.OTUsed = PushToPassUsed(before, lap.OTRemain);
        lap.OTUsedInLap = true;
    } else {
        lap.OTUsed = 0;
        lap.OTUsedInLap = false;
    }
}
