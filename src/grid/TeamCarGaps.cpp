/*
 * Forms the texts that relate a car to the team car, from two kinds of data. The plain gap
 * compares laps and elapsed times, while the on-road texts add up GapOnTrack along scoreboard 8 or
 * compare crossings of one timing line. The Append functions do the work on global model state,
 * and the Get functions run them on a local buffer. On-road functions start with onTrackPair,
 * which settles the cases that need no sum.
 */
#include "grid/TeamCarGaps.h"

#include "model/Globals.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// The team car when it is set and has completed a lap.
const TCompetitorInfo* teamCar()
{
    if (OwnCarIndex < 0 || OwnCarIndex >= DisplayCompetitors.length())
        return nullptr;
    const TCompetitorInfo& t = DisplayCompetitors[OwnCarIndex];
    // Before its first completed lap the team car counts as absent, which leaves the texts empty.
    return t.Laps < 1 ? nullptr : &t;
}

void appendTime(TCellText& out, int64_t ticks, const TResultsOptions& options)
{
    AppendResultsTime(out, double(ticks), LiveSessionInfo, options);
}

// The on-road values are 32-bit numbers; one beyond that cannot be shown.
bool appendOnTrackTime(TCellText& out, int64_t ticks, const TResultsOptions& options)
{
    // The range is checked before anything is appended, so a failure leaves out as it was.
    if (ticks < std::numeric_limits<int32_t>::min() || ticks > std::numeric_limits<int32_t>::max())
        return false;
    appendTime(out, ticks, options);
    return true;
}

// The time ahead and the live track gap use Fails; the time behind uses RestartSum.
enum class MissingCar {
    Fails,     // a position without a car is an error
    RestartSum // a position without a car starts the sum again
};

// The sum of GapOnTrack of the cars at road positions a+1 … b.
bool sumOnTrack(int32_t a, int32_t b, MissingCar missing, int64_t& sum)
{
    sum = 0;
    const TArrayOfScoreboard& order = Scoreboards[8];
    // The car at a is left out and the one at b counted: from 2 to 5 the gaps of positions 3, 4
    // and 5 are added. The 64-bit counter keeps a + 1 from overflowing. When b is not above a the
    // sum is 0.
    for (int64_t pos = int64_t(a) + 1; pos <= b; ++pos) {
        const bool inOrder = pos >= 0 && pos < order.length();
        const int32_t index = inOrder ? order[int32_t(pos)].CompetitorIndex : -1;
        if (!DisplayCompetitors.isValidIndex(index)) {
            if (missing == MissingCar::Fails)
                return false;
            // Only gaps after the last hole survive: from 2 to 6 with nobody at 4, the sum is that
            // of 5 and 6.
            sum = 0;
            continue;
        }
        sum += DisplayCompetitors[index].GapOnTrack;
    }
    return true;
}

// Common start of the three on-road texts: "-" for the team car itself and
// whenever one of the two is not running on track.
const TCompetitorInfo* onTrackPair(TCellText& out, const TCompetitorInfo& c, bool& done)
{
    // With done true the text is final, either empty or "-", and the result is null. A non-null
    // result comes with done false, so callers test done before using the pointer.
    done = true;
    const TCompetitorInfo* t = teamCar();
    if (!t)
        return nullptr;
    if (c.CarNo == t->CarNo || QStringView(t->Status) != u"Active"
        || QStringView(c.Status) != u"Active") {
        out.append(u'-');
        return nullptr;
    }
    done = false;
    return t;
}

QString toText(const TCellText& t)
{
    return t.view().toString();
}

} // namespace

bool AppendGapToTeamCarText(TCellText& out, const TCompetitorInfo& c, const TResultsOptions& o)
{
    const TCompetitorInfo* tp = teamCar();
    if (!tp)
        return true;
    const TCompetitorInfo& t = *tp;
    // Outside a race the gap is between best laps, positive when this car is slower.
    if (QStringView(LiveSessionInfo.RunType) != u"R") {
        if (t.Laps > 0 && c.BestLapTime > 0)
            appendTime(out, c.BestLapTime - t.BestLapTime, o);
        else
            out.append(u"-.---");
        return true;
    }
    if (c.Laps == t.Laps) {
        appendTime(out, c.ElapsedTime - t.ElapsedTime, o);
        return true;
    }
    // Compares both cars at the last lap they have in common: with 12 and 10 laps, the elapsed
    // times at lap 10.
    if (o.Gap2UsCompareElapsedTime) {
        const int32_t k = std::min(c.Laps, t.Laps);
        if (c.LapTimes.isValidIndex(k) && t.LapTimes.isValidIndex(k))
            appendTime(out, c.LapTimes[k].ElapsedTime - t.LapTimes[k].ElapsedTime, o);
        else
            out.append(u"-?-");
        return true;
    }
    // This car has one lap more but crossed later, so its last lap is taken off to compare at
    // equal laps. Team car 10 laps at 1000000, this car 11 at 1060000 with a last lap of 90000:
    // 60000 - 90000 = -30000, so it leads by 30000.
    if (c.Laps - 1 == t.Laps && c.ElapsedTime > t.ElapsedTime) {
        appendTime(out, c.ElapsedTime - t.ElapsedTime - c.LastLapTime, o);
        return true;
    }
    // The mirror case: 9 laps at 940000 against 10 at 1000000 with a team car lap of 90000 gives
    // -60000 + 90000 = 30000 behind.
    if (c.Laps + 1 == t.Laps && c.ElapsedTime < t.ElapsedTime) {
        appendTime(out, c.ElapsedTime - t.ElapsedTime + t.LastLapTime, o);
        return true;
    }
    if (o.Gap2UsLaps) {
        // With 10 laps against 7 this gives "3 L" when this car's elapsed time is the smaller one,
        // otherwise "4 L". Cars with more laps can get negative counts.
        out.appendInt(c.ElapsedTime < t.ElapsedTime ? int64_t(t.Laps) - c.Laps
                                                    : int64_t(t.Laps) + 1 - c.Laps);
        out.append(u" L");
        return true;
    }
    const int64_t n = int64_t(t.Laps) - c.Laps;
    const int64_t lap = t.LastLapTime;
    // An estimate from the team car's last lap. With n = 3, a lap of 90000 and elapsed times
    // differing by -50000, the gap is 220000. A difference of more than two laps is left out,
    // giving 270000.
    if (std::llabs(c.ElapsedTime - t.ElapsedTime) > 2 * lap)
        appendTime(out, n * lap, o);
    else
        appendTime(out, c.ElapsedTime - t.ElapsedTime + n * lap, o);
    return true;
}

bool AppendTimeAheadOfTeamCarText(TCellText& out, const TCompetitorInfo& c,
                                  const TResultsOptions& o)
{
    bool done = false;
    const TCompetitorInfo* t = onTrackPair(out, c, done);
    if (done)
        return true;
    int64_t sum = 0;
    // A lower track position means this car is ahead, and the sum is the time between the two.
    // Otherwise the way ahead is the rest of the lap: 20000 behind on a lap of 90000 is 70000
    // ahead.
    if (c.TrackPosition < t->TrackPosition) {
        if (!sumOnTrack(c.TrackPosition, t->TrackPosition, MissingCar::Fails, sum))
            return false;
        return appendOnTrackTime(out, sum, o);
    }
    if (!sumOnTrack(t->TrackPosition, c.TrackPosition, MissingCar::Fails, sum))
        return false;
    return appendOnTrackTime(out, t->LastLapTime - sum, o);
}

bool AppendTimeBehindTeamCarText(TCellText& out, const TCompetitorInfo& c,
                                 const TResultsOptions& o)
{
    bool done = false;
    const TCompetitorInfo* t = onTrackPair(out, c, done);
    if (done)
        return true;
    int64_t sum = 0;
    if (c.TrackPosition < t->TrackPosition) {
        // The end is capped at the last entry, because each position past it would restart the sum
        // and leave 0.
        const int32_t last = Scoreboards[8].length() - 1;
        sumOnTrack(c.TrackPosition, std::min(t->TrackPosition, last), MissingCar::RestartSum, sum);
        return appendOnTrackTime(out, t->LastLapTime - sum, o);
    }
    // The return value can be ignored: with RestartSum the sum never fails.
    sumOnTrack(t->TrackPosition, c.TrackPosition, MissingCar::RestartSum, sum);
    return appendOnTrackTime(out, sum, o);
}

bool AppendTrackGapToTeamCarText(TCellText& out, const TCompetitorInfo& c, bool live,
                                 const TResultsOptions& o)
{
    bool done = false;
    const TCompetitorInfo* tp = onTrackPair(out, c, done);
    if (done)
        return true;
    const TCompetitorInfo& t = *tp;
    // Live gaps are signed: negative when this car is ahead on the road, positive when behind.
    if (live) {
        int64_t sum = 0;
        if (c.TrackPosition < t.TrackPosition) {
            if (!sumOnTrack(c.TrackPosition, t.TrackPosition, MissingCar::Fails, sum))
                return false;
            return appendOnTrackTime(out, -sum, o);
        }
        if (!sumOnTrack(t.TrackPosition, c.TrackPosition, MissingCar::Fails, sum))
            return false;
        return appendOnTrackTime(out, sum, o);
    }
    // Crossing times of both cars at the team car's last timing line.
    const int32_t x = t.Telemetry.TimeLineIndex;
    const int32_t lapOfTeamCar = t.CurrentLapNumber;
    if (!t.LapTimes.isValidIndex(lapOfTeamCar))
        return true;
    const DynArray<TCrossingInfo>& own = t.LapTimes[lapOfTeamCar].Crossings;
    // Without a crossing of the team car to compare with, the text stays empty, which is not a
    // failure.
    if (!own.isValidIndex(x) || own[x].ElapsedTime <= 0)
        return true;
    // Walks back from this car's current lap, capped at its last lap record, to the most recent
    // lap with a crossing of the same line.
    for (int32_t i = std::min(c.CurrentLapNumber, c.LapTimes.length() - 1); i >= 0; --i) {
        const DynArray<TCrossingInfo>& theirs = c.LapTimes[i].Crossings;
        if (!theirs.isValidIndex(x) || theirs[x].ElapsedTime <= 0)
            continue;
        const int64_t g = theirs[x].ElapsedTime - own[x].ElapsedTime;
        // A negative gap on an older lap means this car has yet to reach the line again, so one
        // team car lap is added: 940000 - 1000000 + 90000 = 30000 behind. On the same or a later
        // lap it stays negative, as the car is really ahead.
        if (i >= lapOfTeamCar || g >= 0)
            return appendOnTrackTime(out, g, o);
        return appendOnTrackTime(out, g + t.LastLapTime, o);
    }
    return true;
}

QString GetGapToTeamCarText(const TCompetitorInfo& competitor, const TResultsOptions& options)
{
    TCellText t;
    // The result is not checked because this function returns true on every path.
    AppendGapToTeamCarText(t, competitor, options);
    return toText(t);
}

QString GetTrackGapToTeamCarText(const TCompetitorInfo& competitor, bool live,
                                 const TResultsOptions& options)
{
    TCellText t;
    // A failure yields a null QString, so callers cannot tell it from a text that was simply empty
    // by testing isEmpty.
    return AppendTrackGapToTeamCarText(t, competitor, live, options) ? toText(t) : QString();
}

QString GetTimeAheadOfTeamCarText(const TCompetitorInfo& competitor, const TResultsOptions& options)
{
    TCellText t;
    return AppendTimeAheadOfTeamCarText(t, competitor, options) ? toText(t) : QString();
}

QString GetTimeBehindTeamCarText(const TCompetitorInfo& competitor, const TResultsOptions& options)
{
    TCellText t;
    return AppendTimeBehindTeamCarText(t, competitor, options) ? toText(t) : QString();
}
