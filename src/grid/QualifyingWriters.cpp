// Qualifying and projection columns.

#include "grid/WriterSupport.h"
#include "util/NumberText.h"

#include <cmath>

using namespace grid_detail;

namespace {

// Lap n of the attempt: from the attempt's own list once it is complete,
// from the lap list while the attempt is still being run.
bool writeQualifyingLap(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a, int32_t n)
{
    const bool speed = a.Options.ShowAsSpeed;
    int64_t t = 0;
    // Slot 0 precedes the counted laps, so a four-lap attempt is complete with five entries. Until
    // then the same index n is read from the car's lap list.
    if (int64_t(c.QualifyingLaps.length()) >= int64_t(a.Session.QLaps) + 1) {
        if (!c.QualifyingLaps.isValidIndex(n))
            return finish(cell, u"N/A");
        t = c.QualifyingLaps[n].LapTime;
        // A recorded slot with no time shows "-", which keeps it apart from "N/A" for a slot that
        // does not exist.
        if (t == 0)
            return finish(cell, u"-");
    } else {
        if (!c.LapTimes.isValidIndex(n) || c.LapTimes[n].LapTime < 1)
            return finish(cell, u"N/A");
        t = c.LapTimes[n].LapTime;
    }
    // Only a positive time can be turned into a speed; any other value goes out as a time even in
    // speed mode.
    if (speed && t > 0)
        return finishSpeed(cell, lapSpeed(double(t), a.Session), a);
    return finishTime(cell, double(t), a);
}

double averageQualifyingSpeed(const TCompetitorInfo& c, const TSessionInfo& s)
{
    // 3600000 times the resolution is the number of ticks in an hour. Four laps of 2.5 miles in
    // 160000 ticks at resolution 1 give 10 / 160000 * 3600000 = 225. QTime is the divisor, so
    // callers make sure it is above 0.
    return double(c.QLaps) * s.TrackLength / double(c.QTime) * 3600000.0 * ResolutionOf(s);
}

} // namespace

bool WriteQWUCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeQualifyingLap(cell, c, a, 0);
}

bool WriteQL1Cell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeQualifyingLap(cell, c, a, 1);
}

bool WriteQL2Cell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeQualifyingLap(cell, c, a, 2);
}

bool WriteQL3Cell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeQualifyingLap(cell, c, a, 3);
}

bool WriteQL4Cell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeQualifyingLap(cell, c, a, 4);
}

bool WriteQTotalCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // Without a qualifying time there is no speed to work out, so the cell falls back to the time
    // format.
    if (a.Options.ShowAsSpeed && c.QTime >= 1)
        return finishSpeed(cell, averageQualifyingSpeed(c, a.Session), a);
    return finishTime(cell, double(c.QTime), a);
}

bool WriteQLTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    if (c.QTime < 1 || c.QLaps < 1)
        return finish(cell, u"N/A");
    // Dividing as doubles keeps the fraction of a tick for finishTime to round.
    return finishTime(cell, double(c.QTime) / double(c.QLaps), a);
}

// Shows a speed whatever ShowAsSpeed says, unlike the total column.
bool WriteQSpeedCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    if (c.QTime <= 0)
        return finish(cell, u"N/A");
    return finishSpeed(cell, averageQualifyingSpeed(c, a.Session), a);
}

bool WriteQStatusCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, c.QStatus);
}

bool WriteQLapsCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.QLaps);
}

bool WriteQRankCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.QualifyingRank);
}

bool WriteQAttemptCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.QAttempt);
}

bool WriteQDayCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.QDay);
}

bool WriteQualifyingLapRankNCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // The column's number is used directly as the index into QualifyingLaps; a missing lap or a
    // rank below 1 leaves the cell blank.
    const int32_t n = a.Number;
    if (c.QualifyingLaps.isValidIndex(n) && c.QualifyingLaps[n].Rank >= 1)
        return finishInt(cell, c.QualifyingLaps[n].Rank);
    return finish(cell, QStringView());
}

bool WriteQTargetCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const bool speed = a.Options.ShowAsSpeed;
    const int32_t q = a.Options.CurrentQualifierIndex;
    if (LiveCompetitors.isValidIndex(q)) {
        const TCompetitorInfo& now = LiveCompetitors[q];
        // Requiring fewer laps on the attempting car keeps the divisor below above 0. It also
        // excludes that car's own row, where both counts are equal.
        if (now.QLaps < c.QLaps && c.QTime > 0) {
            // The average lap the car on its attempt needs over its remaining
            // laps to equal this car's total.
            const int64_t g = (int64_t(c.QTime) - now.QTime) / (int64_t(c.QLaps) - now.QLaps);
            if (!speed)
                return finishTime(cell, double(g), a);
            // A target below 1 means the total can no longer be equalled, and no speed expresses
            // that, so the cell is blank.
            if (g < 1)
                return finish(cell, QStringView());
            return finishSpeed(cell, lapSpeed(double(g), a.Session), a);
        }
    }
    return finish(cell, speed ? QStringView(u"-.---") : QStringView(u"-.----"));
}

bool WriteQTotalPlusCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const TSessionInfo& s = a.Session;
    // Only an unfinished attempt has a projected total to show; once all session laps are run the
    // cell goes blank.
    if (c.QLaps >= s.QLaps || c.ProjectedQTotal < 1)
        return finish(cell, QStringView());
    if (a.Options.ShowAsSpeed)
        return finishSpeed(cell,
                           double(s.QLaps) * s.TrackLength / double(c.ProjectedQTotal) * 3600000.0
                               * ResolutionOf(s),
                           a);
    TCellText t;
    const int decimals = std::max(0, std::min(s.NullTime, a.Options.ResultsPrecision));
    t.appendFixed(double(c.ProjectedQTotal) / 1000.0 / ResolutionOf(s), decimals, 7);
    return finish(cell, t);
}

bool WriteProjCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const TSessionInfo& s = a.Session;
    const bool speed = a.Options.ShowAsSpeed;
    const int32_t res = ResolutionOf(s);
    // The session clock is turned into ticks so it can be compared with ElapsedTime and HoldTime.
    const int64_t now = int64_t(RoundHalfEven(s.ElapsedSeconds * 1000.0 * res));
    const int64_t hold = a.Options.HoldTime;
    // Right after a crossing the lap just completed stays in view.
    if (hold > 0 && hold < now && c.ElapsedTime + hold > now) {
        if (!speed)
            return finishTime(cell, double(c.LastLapTime), a);
        if (c.LastLapTime <= 0)
            return finish(cell, QStringView());
        return finishSpeed(cell, lapSpeed(double(c.LastLapTime), s), a);
    }
    const int64_t projected = c.ProjectedTime;
    // A projection of an hour or more is treated as no projection, as is one for an inactive car.
    if (!isActive(c) || projected < 1 || projected >= int64_t(3600000) * res)
        return finish(cell, QStringView());
    TCellText t;
    const TCompetitorInfo* leader = runningLeader();
    const int64_t liveHour = int64_t(3600000) * ResolutionOf(LiveSessionInfo);
    // The car's best lap is taken from two fields, and beating either one earns the single star.
    // Values of 0 or of an hour and above do not count as a best lap.
    const bool belowBestLap =
        c.BestLap.LapTime > 0 && c.BestLap.LapTime < liveHour && projected < c.BestLap.LapTime;
    const bool belowBestTime = c.BestLapTime > 0 && c.BestLapTime < int64_t(3600000) * res
        && projected < c.BestLapTime;
    // Beating the leader's best lap is tested first, so "**" replaces the single star rather than
    // adding to it.
    if (leader && leader->BestLapTime > 0 && leader->BestLapTime < 3600000
        && projected < leader->BestLapTime)
        t.append(u"**");
    else if (belowBestLap || belowBestTime)
        t.append(u'*');
    if (speed)
        AppendSpeed(t, lapSpeed(double(projected), s), s.Metric, a.Options);
    else
        AppendResultsTime(t, double(projected), s, a.Options);
    return finish(cell, t);
}

namespace {

// The projected place in class: one more than the cars of the same class
// projected ahead of it (the record keeps no class projection of its own).
int32_t projectedClassPosition(const TCompetitorInfo& c)
{
    // 0 tells writeProjectedPosition that there is no projection.
    if (c.ProjectedPosition < 1)
        return 0;
    int32_t place = 1;
    for (const TCompetitorInfo& x : LiveCompetitors) {
        // Only strictly better projections count, so cars with equal projections share a place. A
        // car projected 6th overall, with class rivals projected 2nd, 5th and 9th, gets place 3.
        if (x.ClassNr == c.ClassNr && x.CarNumber != c.CarNumber && x.ProjectedPosition >= 1
            && x.ProjectedPosition < c.ProjectedPosition)
            ++place;
    }
    return place;
}

// Shared by the overall and class columns; projected and rank must be places on the same scale,
// because a star marks a projected place better than the present rank. Values below 1 mean that
// there is no projection.
bool writeProjectedPosition(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a,
                            int32_t projected, int32_t rank)
{
    TCellText t;
    // An inactive car keeps its projection only while it is in the pits; in any other state the
    // cell is blank.
    if (!isActive(c)) {
        if (projected < 1 || !isStatus(c, u"In Pit"))
            return finish(cell, QStringView());
        if (projected < rank)
            t.append(u'*');
        t.appendInt(projected);
        return finish(cell, t);
    }
    // In qualifying at these two venue codes the projection is ignored. The live rank comes first,
    // then the line-crossing row, and "-" stands for neither.
    const QStringView venue(LiveTrackData.Venue);
    const bool ovalQualifying =
        QStringView(a.Session.RunType) == u"Q" && (venue == u"I" || venue == u"O");
    if (!ovalQualifying) {
        if (projected >= 1) {
            if (projected < rank)
                t.append(u'*');
            t.appendInt(projected);
            return finish(cell, t);
        }
        // An active car without a projection falls back to its live rank, shown without a star.
        if (c.LiveRank >= 1)
            return finishInt(cell, c.LiveRank);
        return finish(cell, QStringView());
    }
    if (c.LiveRank >= 1)
        return finishInt(cell, c.LiveRank);
    if (c.LineCrossingRowNo >= 1)
        return finishInt(cell, c.LineCrossingRowNo);
    return finish(cell, u"-");
}

} // namespace

bool WritePPlusCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeProjectedPosition(cell, c, a, c.ProjectedPosition, c.Rank);
}

bool WritePICPlusCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // The class projection is compared with the class position, not with the overall Rank.
    return writeProjectedPosition(cell, c, a, projectedClassPosition(c),
                                  classStanding(c).position);
}

bool WriteLPPlusCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const int32_t p = c.ProjectedLapPosition;
    if (p < 1)
        return finish(cell, QStringView());
    TCellText t;
    // A star marks a projected gain and a minus a loss: rank 5 with projection 3 shows "*3", with
    // projection 7 "-7". An equal place, or a car with no rank yet, gets no mark.
    if (p < c.Rank)
        t.append(u'*');
    else if (0 < c.Rank && c.Rank < p)
        t.append(u'-');
    t.appendInt(p);
    return finish(cell, t);
}
