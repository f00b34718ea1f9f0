// Lap, lap-time, speed and lap-rank columns.

#include "grid/WriterSupport.h"
#include "util/NumberText.h"

#include <algorithm>

using namespace grid_detail;

bool WriteFLCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.FastLap);
}

bool WriteLapsCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.Laps);
}

bool WriteL2GCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.LapsToGo);
}

bool WriteMaxLCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    // The sum is widened to 64 bits before adding, so two large lap counts cannot overflow. In a
    // race with a set finish lap the result is capped: 40 laps done and 15 to go make 55, but
    // FinishAtLap 50 gives 50.
    int64_t maxLaps = int64_t(c.Laps) + c.LapsToGo;
    if (isRace(LiveSessionInfo) && LiveSessionInfo.FinishAtLap > 0)
        maxLaps = std::min<int64_t>(maxLaps, LiveSessionInfo.FinishAtLap);
    return finishInt(cell, maxLaps);
}

namespace {

// Laps behind the leader of the car's class, from the class leader the model
// keeps (the record has no field of its own for it).
int32_t lapsBehindClassLeader(const TCompetitorInfo& c)
{
    // Both indexes are checked, the class first and then the leader it points to, since either may
    // have no entry. A missing leader counts as zero laps behind.
    if (!ClassLeaders.isValidIndex(c.ClassNr))
        return 0;
    const int32_t leader = ClassLeaders[c.ClassNr].LeaderIndex;
    if (!LiveCompetitors.isValidIndex(leader))
        return 0;
    // The clamp keeps a car with more laps than the recorded class leader at zero instead of a
    // negative number.
    return std::max(0, LiveCompetitors[leader].Laps - c.Laps);
}

} // namespace

bool WriteLapsDownCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // Laps down have meaning only in a race with a running leader; otherwise dashes are shown.
    // ExcludeOtherClasses then decides whether the gap is measured to the class leader or taken
    // from LapsBLeader.
    if (!isRace(a.Session) || !runningLeader())
        return finish(cell, u"---");
    return finishInt(cell, a.Options.ExcludeOtherClasses ? lapsBehindClassLeader(c) : c.LapsBLeader);
}

bool WriteLastTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return finishTime(cell, double(c.LastLapTime), a);
}

bool WriteFastTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // A best time at or above the limit stands for no timed lap and would otherwise be printed as
    // a huge time.
    if (c.BestLapTime >= lapTimeLimit())
        return finish(cell, QStringView());
    return finishTime(cell, double(c.BestLapTime), a);
}

bool WriteBestTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return finishTime(cell, double(c.OverallBestTime), a);
}

bool WritePTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return finishTime(cell, double(c.PracticeTime), a);
}

bool WriteDeltaFLTCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // The difference needs a real time on both sides. With a best lap of 61000 and a last lap of
    // 61500 it is 500 ticks, and a last lap that is itself the best gives zero.
    if (c.BestLapTime >= lapTimeLimit() || c.LastLapTime <= 0)
        return finish(cell, QStringView());
    return finishTime(cell, double(c.LastLapTime - c.BestLapTime), a);
}

bool WriteDeltaPTCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return finishTime(cell, double(c.LastLapTime - c.PracticeTime), a);
}

bool WriteOptimalCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    if (c.OptimalLap.LapTime >= lapTimeLimit())
        return finish(cell, QStringView());
    return finishTime(cell, double(c.OptimalLap.LapTime), a);
}

bool WriteBRollLapCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const int64_t t = c.BestRollingLap.LapTime;
    // Times outside the open range from zero to the limit are blanked before the speed branch, so
    // lapSpeed gets only a positive time here.
    if (t <= 0 || t >= lapTimeLimit())
        return finish(cell, QStringView());
    if (a.Options.ShowAsSpeed)
        return finishSpeed(cell, lapSpeed(double(t), a.Session), a);
    return finishTime(cell, double(t), a);
}

bool WriteRollAvgCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // An average below 1 takes the time form even when speeds are wanted, because no speed can be
    // worked out from a lap of zero length.
    if (a.Options.ShowAsSpeed && c.AverageLapTime >= 1)
        return finishSpeed(cell, lapSpeed(double(c.AverageLapTime), a.Session), a);
    return finishTime(cell, double(c.AverageLapTime), a);
}

bool WriteBestSpeedCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return finishSpeed(cell, c.BestLapSpeed, a);
}

bool WriteLastSpeedCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return finishSpeed(cell, c.LastLapSpeed, a);
}

// Rank 1 shows its own pace and the other cars are set against the leader. As speed, that is the
// last lap speed for rank 1 and the average speed for the rest. As time, the others show their
// last lap minus the leader's, so 60500 against 61000 gives -500, a negative value for the faster
// car.
bool WritePaceCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const TCompetitorInfo* leader = runningLeader();
    // The pointer is needed for the subtraction at the end, so a session without a running leader
    // stops here with a placeholder.
    if (!leader)
        return finish(cell, u"-.---");
    if (a.Options.ShowAsSpeed)
        return finishSpeed(cell, c.Rank == 1 ? c.LastLapSpeed : c.AverageSpeed, a);
    if (c.Rank == 1)
        return WriteLastTimeCell(cell, c, a);
    return finishTime(cell, double(c.LastLapTime - leader->LastLapTime), a);
}

// Counts n places from the best lap, with n = 1 being the best itself. For a list of 0, 0, 61000,
// 62000, 63000 and a best of 61000 the start is index 2, so n = 2 reads 62000. With n = 3 it would
// reach the last element, and the time becomes zero.
bool WriteNthFastestLapCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const int32_t n = a.Number;
    const int32_t len = c.FastestLaps.length();
    // The best lap's place: laps without a time sort before it.
    int32_t i = len - 1;
    // The search leaves out the last element. When no lap matches, i stays at that last place, so
    // the range check below rejects n = 1 and above. An empty list starts at -1 and is rejected by
    // the same check.
    for (int32_t k = 0; k < len - 1; ++k) {
        if (c.FastestLaps[k].LapTime >= c.BestLapTime) {
            i = k;
            break;
        }
    }
    // Adding in 64 bits keeps a very large n from wrapping round to a valid index.
    const int64_t at = int64_t(i) + n - 1;
    // The list's last element is never shown.
    const int64_t t = at >= 0 && at < len - 1 ? c.FastestLaps[int32_t(at)].LapTime : 0;
    if (a.Options.ShowAsSpeed && t > 0)
        return finishSpeed(cell, lapSpeed(double(t), a.Session), a);
    return finishTime(cell, double(t), a);
}

bool WriteSecondFTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // Keeps the session and options of the caller and replaces only the number, so the column
    // follows the same speed and time rules as the numbered ones.
    const TCellArgs second {a.Session, a.Options, 2};
    return WriteNthFastestLapCell(cell, c, second);
}

bool WriteLapNCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // Here n is used directly as an index into LapTimes, without the offset of one that
    // WriteNthFastestLapCell applies. An index out of range gives a time of zero, which also skips
    // the speed branch.
    const int32_t n = a.Number;
    // The last element, the lap in progress, is never shown.
    const int64_t t = n >= 0 && n < c.LapTimes.length() - 1 ? c.LapTimes[n].LapTime : 0;
    if (a.Options.ShowAsSpeed && t > 0)
        return finishSpeed(cell, lapSpeed(double(t), a.Session), a);
    return finishTime(cell, double(t), a);
}

bool WriteLapRankNCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const int32_t n = a.Number;
    // The bounds are tested before the element is read, with the last element left out as in
    // WriteLapNCell. A rank below 1 means the lap has no rank, and the cell is blank.
    if (n >= 0 && n < c.LapTimes.length() - 1 && c.LapTimes[n].Rank >= 1)
        return finishInt(cell, c.LapTimes[n].Rank);
    return finish(cell, QStringView());
}

// Averages the first n usable laps of FastestLaps, stepping over those without a time. With n = 3
// and laps of 0, 61000, 62000 and 63000 the sum is 186000 and the average 62000. Fewer than n
// usable laps leave the cell blank, so an average over too few laps is not passed off as the full
// one.
bool WriteTopLapsAverageCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const int32_t n = a.Number;
    int32_t taken = 0;
    int64_t sum = 0;
    for (int32_t k = 0; k < c.FastestLaps.length() && taken < n; ++k) {
        const int64_t t = c.FastestLaps[k].LapTime;
        if (t > 0 && t < 3599999) {
            sum += t;
            ++taken;
        }
    }
    if (n <= 0 || taken != n || sum <= 0)
        return finish(cell, QStringView());
    const double average = double(sum) / double(n);
    TCellText t;
    if (a.Options.ShowAsSpeed)
        AppendSpeed(t, lapSpeed(average, a.Session), a.Session.Metric, a.Options);
    else
        AppendResultsTime(t, average, LiveSessionInfo, a.Options);
    return finish(cell, t);
}

bool WriteNTFLapCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    // Without a NonTowLap there is nothing to show, so a dash stands in; WriteNTRCell tests the
    // same field before it shows the rank.
    if (c.NonTowLap > 0)
        return finishInt(cell, c.NonTowLap);
    return finish(cell, u"-");
}

bool WriteNTFTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return finishTime(cell, double(c.NonTowTime), a);
}

bool WriteNTFSpeedCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // The time is checked first because lapSpeed needs a positive lap time; without one the cell
    // shows dashes in the shape of a speed.
    if (c.NonTowTime <= 0)
        return finish(cell, u"---.---");
    return finishSpeed(cell, lapSpeed(double(c.NonTowTime), a.Session), a);
}

bool WriteNTRCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    if (c.NonTowLap > 0)
        return finishInt(cell, c.NonTowRank);
    return finish(cell, u"-");
}

bool WriteLLRCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    if (c.LastLapRank > 0)
        return finishInt(cell, c.LastLapRank);
    return finish(cell, u"-");
}

namespace {

// A section counts as a speed trap when its type contains T and it has a length. A zero length
// would only yield a speed of zero.
bool isTrap(const TSectionData& s)
{
    return s.Length > 0 && s.SectionType.contains(u'T');
}

} // namespace

// Finds the highest trap speed from the section times kept in OptimalLap. Track sections and lap
// sections are matched by index, so the two lists must keep the same order. If no trap has a
// usable time, best stays at zero and zero is what the cell shows.
bool WriteTopSpeedCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const int32_t res = ResolutionOf(a.Session);
    double best = 0;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    for (int32_t i = 0; i < sections.length(); ++i) {
        // The lap may hold fewer sections than the track defines, so the index is checked against
        // its own list before reading.
        if (!isTrap(sections[i]) || !c.OptimalLap.Sections.isValidIndex(i))
            continue;
        const int32_t t = c.OptimalLap.Sections[i].SectionTime;
        if (t > 0 && t < 3600000)
            best = std::max(best, SpeedOver(sections[i].Length, t, res));
    }
    TCellText text;
    // Speeds are compared in miles per hour and converted once at the end; 100 becomes 160.934
    // when the session is metric.
    text.appendFixed(a.Session.Metric ? best * 1.609344 : best, 3, 6);
    return finish(cell, text);
}

// Does for the lap at c.Laps what WriteTopSpeedCell does for the optimal lap, but leaves the cell
// blank when no trap gives a speed. A missing lap record also gives a blank.
bool WriteLastTrapCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const TLapTimes* lap = lapAt(c, c.Laps);
    if (!lap)
        return finish(cell, QStringView());
    const int32_t res = ResolutionOf(a.Session);
    double best = 0;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    for (int32_t i = 0; i < sections.length(); ++i) {
        if (!isTrap(sections[i]) || !lap->Sections.isValidIndex(i)
            || !c.OptimalLap.Sections.isValidIndex(i))
            continue;
        const int32_t t = lap->Sections[i].SectionTime;
        // A trap counts only if the optimal lap has a time for it as well, so a section with no
        // recorded optimum is passed over.
        if (t >= 1 && t <= 3599999 && c.OptimalLap.Sections[i].SectionTime >= 1)
            best = std::max(best, SpeedOver(sections[i].Length, t, res));
    }
    if (best <= 0)
        return finish(cell, QStringView());
    TCellText text;
    text.appendFixed(a.Session.Metric ? best * 1.609344 : best, 3, 6);
    return finish(cell, text);
}

namespace {

// Selects the test that fastestLapWhere applies to each lap; a new value needs its own case there,
// or no lap will meet it.
enum class LapCondition { NoAlternateTyre, PushToPassUsed, NoPushToPass };

// The fastest lap of the car that meets the condition (the first on ties).
const TLapTimes* fastestLapWhere(const TCompetitorInfo& c, LapCondition condition)
{
    // One hour in ticks at the session's resolution. The product is formed in 64 bits because a
    // resolution of 1000 would already exceed the 32-bit range.
    const int64_t limit = int64_t(3600000) * ResolutionOf(LiveSessionInfo);
    const TLapTimes* best = nullptr;
    // Element 0 is left out of the search. The result points into c.LapTimes, so it stays valid
    // only while that list is unchanged, and it is null when no lap qualifies.
    for (int32_t i = 1; i < c.LapTimes.length(); ++i) {
        const TLapTimes& lap = c.LapTimes[i];
        if (lap.LapTime <= 0 || lap.LapTime >= limit)
            continue;
        bool holds = false;
        switch (condition) {
        case LapCondition::NoAlternateTyre:
            holds = !lap.TireType.contains(u'A');
            break;
        case LapCondition::PushToPassUsed:
            holds = lap.OTUsed > 0;
            break;
        case LapCondition::NoPushToPass:
            holds = lap.OTUsed == 0;
            break;
        }
        if (holds && (!best || lap.LapTime < best->LapTime))
            best = &lap;
    }
    return best;
}

bool writeFastestWhere(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a,
                       LapCondition condition)
{
    const TLapTimes* lap = fastestLapWhere(c, condition);
    // Null means that no timed lap met the condition, and the cell is left blank.
    if (!lap)
        return finish(cell, QStringView());
    TCellText t;
    AppendResultsTime(t, double(lap->LapTime), LiveSessionInfo, a.Options);
    // For laps picked because push-to-pass was used, the lap's OTUsed value follows in
    // parentheses, so a value of 3 adds "(3)" after the time.
    if (condition == LapCondition::PushToPassUsed) {
        t.append(u'(');
        t.appendInt(lap->OTUsed);
        t.append(u')');
    }
    return finish(cell, t);
}

} // namespace

bool WriteFTwoACell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeFastestWhere(cell, c, a, LapCondition::NoAlternateTyre);
}

bool WriteFTwOTCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeFastestWhere(cell, c, a, LapCondition::PushToPassUsed);
}

bool WriteFTwoOTCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeFastestWhere(cell, c, a, LapCondition::NoPushToPass);
}

namespace {

// Always the minutes form, whatever ShowMinutes says.
bool finishClockTime(TGridCell& cell, int64_t ticks, const TCellArgs& a)
{
    TCellText t;
    // Uses the smaller of the two precision settings and never fewer than zero decimals: 3 and 2
    // give 2, while -1 and 2 give 0.
    const int decimals = std::max(0, std::min(a.Session.NullTime, a.Options.ResultsPrecision));
    t.appendTimeValue(true, decimals, double(ticks) / 1000.0 / ResolutionOf(a.Session));
    return finish(cell, t);
}

} // namespace

bool WriteElapsedTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // Zero is a valid elapsed time and is shown; only negative values leave the cell blank.
    if (c.ElapsedTime < 0)
        return finish(cell, QStringView());
    return finishClockTime(cell, c.ElapsedTime, a);
}

bool WriteTODCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    if (c.ElapsedTime < 0)
        return finish(cell, QStringView());
    // The three parts are summed in ticks and converted to seconds once by finishClockTime, so
    // they must share the same resolution. The cast makes the additions 64-bit.
    return finishClockTime(
        cell, int64_t(a.Session.StartTime) + c.ElapsedTime + a.Session.PitWindowTime, a);
}

// Estimates the time left until the car's next crossing: the last crossing plus an expected lap
// time d, minus the present session time. With ElapsedTime 600000, d 60000 and the clock at
// 645000, 15000 ticks remain, which is 15 seconds at a resolution of 1. Cars that are neither
// active nor in the pit get a blank cell.
bool WriteLTRCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const bool inPit = isStatus(c, u"In Pit");
    if (!isActive(c) && !inPit)
        return finish(cell, QStringView());
    const TSessionInfo& s = a.Session;
    const TCompetitorInfo* leader = runningLeader();
    const bool caution = startsWith(s.TrackStatus, u'Y') || startsWith(s.TrackStatus, u'U');
    int64_t d = 0;
    // Modes 0 to 2 take d from the car itself and modes 3 to 5 from the leader. Under caution,
    // modes 0 and 3 use TelemetryLapB in place of the average lap. Times that are not positive, a
    // missing leader and unknown modes leave d at zero, which hands the choice to the fallbacks
    // below.
    switch (a.Options.LTRMode) {
    case 0:
        d = caution ? (c.TelemetryLapB.LapTime >= 1 ? c.TelemetryLapB.LapTime : 0)
                    : (c.AverageLapTime >= 1 ? c.AverageLapTime : 0);
        break;
    case 1:
        d = c.BestLapTime > 0 ? c.BestLapTime : 0;
        break;
    case 2:
        d = c.LastLapTime > 0 ? c.LastLapTime : 0;
        break;
    case 3:
        if (leader) {
            const int64_t v = caution ? leader->TelemetryLapB.LapTime : leader->AverageLapTime;
            d = v > 0 ? v : 0;
        }
        break;
    case 4:
        d = leader && leader->BestLapTime > 0 ? leader->BestLapTime : 0;
        break;
    case 5:
        d = leader && leader->LastLapTime > 0 ? leader->LastLapTime : 0;
        break;
    default:
        break;
    }
    // The order matters: under caution ReferenceLap is tried first, and DefaultLap only if d is
    // still missing. With neither there is no estimate and the cell stays blank.
    if (d <= 0 && caution && ReferenceLap.LapTime > 0)
        d = ReferenceLap.LapTime;
    if (d <= 0 && DefaultLap.LapTime > 0)
        d = DefaultLap.LapTime;
    if (d <= 0)
        return finish(cell, QStringView());
    const int32_t res = ResolutionOf(s);
    // The session clock is in seconds, so it is brought to the same ticks as ElapsedTime and d
    // before the subtraction.
    const int64_t now = int64_t(RoundHalfEven(s.ElapsedSeconds * 1000.0 * res));
    const int64_t r = c.ElapsedTime + d - now;
    const double x = a.Options.LTRThreshold;
    TCellText t;
    // Two stars mark a car past its expected crossing. One star marks a car that is close, where a
    // threshold below 1 is a share of the average lap and a larger one is compared with the
    // remaining ticks directly. With 0.1 and an average of 60000 the star appears below 6000
    // ticks; with 5000 it appears below 5000.
    if (r < 0)
        t.append(u"**");
    else if ((x < 1 && x * c.AverageLapTime > double(r)) || (x >= 1 && x > double(r)))
        t.append(u'*');
    t.appendTimeValue(true, 0, double(r) / 1000.0 / res);
    // The P goes after the time, so a car in the pit can carry both a leading star and this
    // suffix.
    if (inPit)
        t.append(u'P');
    return finish(cell, t);
}
