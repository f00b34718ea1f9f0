// Gap and difference columns.

#include "grid/TeamCarGaps.h"
#include "grid/WriterSupport.h"

#include <algorithm>

using namespace grid_detail;

namespace {

// A gap in the form of the feed's gap texts: laps down with " L", or a time.
void appendGap(TCellText& t, const TCompetitorInfo& x, const TCompetitorInfo& ref,
               const TCellArgs& a)
{
    // In a race the gap comes from laps and elapsed times; in other sessions only best laps count.
    if (isRace(a.Session)) {
        if (x.Laps == ref.Laps) {
            // With equal laps both elapsed times belong to the same lap, so their difference is
            // the gap.
            AppendResultsTime(t, double(x.ElapsedTime - ref.ElapsedTime), a.Session, a.Options);
        } else if (x.Laps == ref.Laps - 1 && ref.ElapsedTime > x.ElapsedTime) {
            // The reference car has crossed the line and this car has yet to finish the same lap,
            // so it is not really a lap down. Taking off the reference's last lap gives its time
            // at the previous crossing: at 1000 with a last lap of 90 that is 910, and a car that
            // crossed at 915 is 5 behind.
            AppendResultsTime(t, double(x.ElapsedTime - (ref.ElapsedTime - ref.LastLapTime)),
                              a.Session, a.Options);
        } else {
            // Widened before subtracting, so that the difference cannot overflow 32 bits.
            t.appendInt(int64_t(ref.Laps) - x.Laps);
            t.append(u" L");
        }
        return;
    }
    // Nothing is appended unless both cars have a best lap and this one is slower.
    if (x.BestLapTime > 0 && ref.BestLapTime > 0 && x.BestLapTime > ref.BestLapTime)
        AppendResultsTime(t, double(x.BestLapTime - ref.BestLapTime), a.Session, a.Options);
}

// Compares with the class leader or with the next car ahead in class. A car without a class
// position, or without a car to compare with, gets an empty cell.
bool writeClassGap(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a, bool toLeader)
{
    const ClassStanding s = classStanding(c);
    TCellText t;
    const TCompetitorInfo* ref = toLeader ? s.leader : s.ahead;
    if (s.position > 0 && ref)
        appendGap(t, c, *ref, a);
    return finish(cell, t);
}

// Decides which order and which speed the two SPD columns use: the qualifying order with average
// speeds, or the general order with best laps.
bool isOvalQualifying(const TSessionInfo& s)
{
    return QStringView(s.RunType) == u"Q" && LiveTrackData.IsOval;
}

// Laps per time unit times track length, scaled to an hour. With ResolutionOf at 1, 4 laps in
// 160000 on a track of length 2.5 give 225. QTime must not be zero, which the callers check first.
double averageQualifyingSpeed(const TCompetitorInfo& c, const TSessionInfo& s)
{
    return double(c.QLaps) / double(c.QTime) * s.TrackLength * 3600000.0 * ResolutionOf(s);
}

// Converting the difference is enough, as the factor applies equally to both speeds: 2 mph becomes
// 3.219 km/h.
bool finishSpeedDifference(TGridCell& cell, double mph, const TSessionInfo& s)
{
    TCellText t;
    t.appendFixed(s.Metric ? mph * 1.609344 : mph, 3);
    return finish(cell, t);
}

} // namespace

bool WriteGapCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, isRunning(c) ? c.GapText : c.Status);
}

bool WriteCLSGapCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    if (!isRunning(c))
        return finish(cell, c.Status);
    return writeClassGap(cell, c, a, false);
}

bool WriteDiffCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // Only a race in progress replaces the difference with the status; once the state changes, a
    // stopped car shows its DiffText again.
    if (isRace(a.Session) && QStringView(a.Session.SessionState) == u"In Progress" && !isRunning(c))
        return finish(cell, c.Status);
    return finish(cell, c.DiffText);
}

bool WriteCLSDiffCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // Outside a race a car that is not running still gets its class difference, because that rests
    // on best laps; WriteCLSGapCell shows the status in every session.
    if (isRace(a.Session) && !isRunning(c))
        return finish(cell, c.Status);
    return writeClassGap(cell, c, a, true);
}

bool WriteGapSPDCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const TSessionInfo& s = a.Session;
    if (isRace(s))
        return finish(cell, QStringView());
    if (!isOvalQualifying(s)) {
        const TArrayOfScoreboard& order = Scoreboards[0];
        if (c.Rank >= 2 && c.Rank < order.length()) {
            // Positions count from 1, so rank 2 reads entry 1, the car ahead. The result is
            // positive when that car is faster.
            const int32_t i = orderCompetitor(order, c.Rank - 1);
            if (i >= 0 && LiveCompetitors[i].BestLapSpeed > 0 && c.BestLapSpeed > 0)
                return finishSpeedDifference(cell, LiveCompetitors[i].BestLapSpeed - c.BestLapSpeed, s);
        }
        return finish(cell, QStringView());
    }
    const TArrayOfScoreboard& order = Scoreboards[1];
    if (c.QualifyingRank >= 2 && c.QualifyingRank < order.length()) {
        const int32_t i = orderCompetitor(order, c.QualifyingRank - 1);
        if (i >= 0 && LiveCompetitors[i].QTime > 0 && c.QTime > 0)
            return finishSpeedDifference(cell, averageQualifyingSpeed(LiveCompetitors[i], s)
                                                   - averageQualifyingSpeed(c, s),
                                         s);
    }
    return finish(cell, QStringView());
}

bool WriteDiffSPDCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const TSessionInfo& s = a.Session;
    if (isRace(s))
        return finish(cell, QStringView());
    if (!isOvalQualifying(s)) {
        const TCompetitorInfo* leader = runningLeader();
        if (leader && leader->BestLapTime > 0 && c.BestLapTime > 0) {
            // Each reciprocal is laps per time unit, so both lap times must be above zero. For
            // laps of 40000 and 41000 on a length of 2.5, with ResolutionOf at 1, the speeds are
            // 225 and 219.512 and the difference is 5.488.
            const double mph = (1.0 / double(leader->BestLapTime) - 1.0 / double(c.BestLapTime))
                * s.TrackLength * 3600000.0 * ResolutionOf(s);
            return finishSpeedDifference(cell, mph, s);
        }
        return finish(cell, QStringView());
    }
    if (Scoreboards[1].length() >= 2) {
        // Entry 1 is the first car in the qualifying order, hence the length test of at least 2.
        const int32_t i = orderCompetitor(Scoreboards[1], 1);
        if (i >= 0 && c.QLaps >= 1 && LiveCompetitors[i].QTime >= 1 && c.QTime >= 1)
            return finishSpeedDifference(cell, averageQualifyingSpeed(LiveCompetitors[i], s)
                                                   - averageQualifyingSpeed(c, s),
                                         s);
    }
    return finish(cell, QStringView());
}

bool WriteGapOnTrackCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    if (!isActive(c))
        return finish(cell, c.Status);
    return finishTime(cell, double(c.GapOnTrack), a);
}

bool WriteGapToNextCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    if (!isActive(c))
        return finish(cell, c.Status);
    const TArrayOfScoreboard& order = Scoreboards[8];
    // The gap to the car behind is that car's own GapOnTrack, so the task is to find the next
    // entry in track order. The sum is done in 64 bits so that it cannot overflow.
    const int64_t next = int64_t(c.TrackPosition) + 1;
    int32_t index = -1;
    if (next >= 0 && next < order.length()) {
        index = order[int32_t(next)].CompetitorIndex;
        // A car behind that is not running hands over to the first car on the road.
        if (LiveCompetitors.isValidIndex(index) && !isActive(LiveCompetitors[index]))
            index = order.length() >= 2 ? order[1].CompetitorIndex : -1;
    } else if (order.length() >= 2) {
        // Past the last entry the order wraps round to the first car, since the track is a loop.
        index = order[1].CompetitorIndex;
    }
    if (!LiveCompetitors.isValidIndex(index))
        return finish(cell, u"-");
    return finishTime(cell, double(LiveCompetitors[index].GapOnTrack), a);
}

namespace {

using GapAppender = bool (*)(TCellText&, const TCompetitorInfo&, const TResultsOptions&);

bool writeTeamCarText(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a,
                      GapAppender append)
{
    TCellText t;
    // Without a team car the cell is empty and the write succeeds; a failed append returns false
    // before finish, and WriteCell then empties the cell.
    if (OwnCarIndex >= 0 && !append(t, c, a.Options))
        return false;
    return finish(cell, t);
}

// Supplies LiveGapOnTrack so that the function fits the GapAppender signature.
bool appendLiveTrackGap(TCellText& t, const TCompetitorInfo& c, const TResultsOptions& o)
{
    return AppendTrackGapToTeamCarText(t, c, o.LiveGapOnTrack, o);
}

} // namespace

bool WriteGap2UsCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeTeamCarText(cell, c, a, AppendGapToTeamCarText);
}

bool WriteTrackGap2UsCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeTeamCarText(cell, c, a, appendLiveTrackGap);
}

bool WriteBehindUsCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeTeamCarText(cell, c, a, AppendTimeBehindTeamCarText);
}

bool WriteAheadUsCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeTeamCarText(cell, c, a, AppendTimeAheadOfTeamCarText);
}

bool WriteL2PassCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    if (OwnCar.CarNumber.isEmpty() || !DisplayCompetitors.isValidIndex(OwnCarIndex))
        return finish(cell, u"-");
    const TCompetitorInfo& t = DisplayCompetitors[OwnCarIndex];
    int64_t g = 0;
    // The faster car is the one catching up, so the gap is measured from it to the slower one. If
    // the subtraction would come out negative, the team car's last lap is added, because the
    // chaser must first come round.
    if (t.AverageLapTime > c.AverageLapTime) {
        g = c.ElapsedTime > t.ElapsedTime ? c.ElapsedTime - t.ElapsedTime
                                          : c.ElapsedTime - t.ElapsedTime + t.LastLapTime;
    } else {
        g = c.ElapsedTime > t.ElapsedTime ? t.ElapsedTime - c.ElapsedTime + t.LastLapTime
                                          : t.ElapsedTime - c.ElapsedTime;
    }
    // Equal averages never close the gap and would divide by zero below.
    if (g == 0 || c.AverageLapTime == t.AverageLapTime)
        return finish(cell, u"-");
    TCellText text;
    // The sign tells who catches whom. A gap of 5000 with averages of 91000 here and 90000 for the
    // team car gives 5.000, the team car catching; if this car is the faster one by 1000, the
    // result is -5.000.
    text.appendFixed(double(g) / double(int64_t(c.AverageLapTime) - t.AverageLapTime), 3, 6);
    return finish(cell, text);
}

namespace {

// Shows the MinimumGap stored with one lap, or N/A when the competitor has no record of that lap.
bool writeTow(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a, int64_t lapNumber,
              bool fixedSeconds)
{
    const TLapTimes* lap = lapAt(c, lapNumber);
    if (!lap)
        return finish(cell, u"N/A");
    TCellText t;
    if (fixedSeconds) {
        // The smaller of the two settings decides, and never below zero: 4 and 3 give three
        // decimals. With ResolutionOf at 1, a MinimumGap of 1234 then reads 1.234.
        const int decimals = std::max(0, std::min(a.Session.NullTime, a.Options.ResultsPrecision));
        t.appendFixed(double(lap->MinimumGap) / 1000.0 / ResolutionOf(a.Session), decimals, 7);
    } else {
        AppendResultsTime(t, double(lap->MinimumGap), a.Session, a.Options);
    }
    if (a.Options.IncludeTowCar) {
        t.append(u" [");
        t.append(lap->MinimumGapCar);
        t.append(u']');
    }
    return finish(cell, t);
}

} // namespace

bool WriteTowFLCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // Tow FL follows the car's fastest lap and uses the common results time format, while Tow LL
    // takes the latest lap and writes plain seconds.
    return writeTow(cell, c, a, c.FastLap, false);
}

bool WriteTowLLCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeTow(cell, c, a, c.Laps, true);
}
