#include "model/LapFlags.h"

#include "model/FixedText.h"
#include "model/Registry.h"
#include "model/SecondaryOrders.h"
#include "model/SessionDatabase.h"
#include "util/Held.h"

#include <QHash>
#include <QLatin1StringView>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// NonTowTime while no non-tow lap has been found.
constexpr int32_t kNoNonTowTime = 9999999;

int32_t resolution()
{
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

// One hour in ticks: the value that stands for a missing section time.
int32_t oneHour()
{
    return lv::Held32(int64_t(resolution()) * 3600000);
}

bool isOptimalSection(const TSectionData& section)
{
    return section.SectionType.contains(QLatin1Char('S')) && !section.SectionType.contains(QLatin1Char('P'));
}

// Whether the line's crossings count for the gap on the straights.
bool countsOnStraights(const QString& lineName)
{
    if (SpeedTrapLines.isEmpty())
        return true;
    if (lineName.isEmpty())
        return false;
    const QString framed = QLatin1Char(',') + lineName + QLatin1Char(',');
    return SpeedTrapLines.contains(framed);
}

// A gap is lowered by a positive time when it is unset or larger.
void lowerGap(int32_t& gap, int64_t time)
{
    if (time > 0 && (gap == 0 || gap > time))
        gap = lv::Held32(time);
}

// Which time lines count for the gap on the straights, worked out once per
// pass rather than once per crossing.
struct TStraightLines {
    std::vector<char> Counts; // by time-line index
    bool ControlLine = true;
};

TStraightLines straightLines(const TTrackData& track)
{
    TStraightLines lines;
    lines.ControlLine = countsOnStraights(track.ControlLine);
    lines.Counts.resize(size_t(std::max(0, track.TimeLines.length())));
    for (int32_t m = 0; m < track.TimeLines.length(); ++m)
        lines.Counts[size_t(m)] = countsOnStraights(track.TimeLines[m].Name);
    return lines;
}

void recalculateCompetitor(TCompetitorInfo& c, int32_t hour, int32_t sectionCount, const TStraightLines& straights)
{
    c.NonTowTime = kNoNonTowTime;
    c.NonTowLap = -1;
    c.NonTowRank = 0;
    c.BestNonTowLap = TLapTimes();
    // Every section of the track needs an entry, or its best could never be found again.
    if (c.OptimalLap.Sections.length() < sectionCount)
        c.OptimalLap.Sections.setLength(sectionCount);
    for (TSectionTimes& best : c.OptimalLap.Sections)
        best.SectionTime = hour;

    const TTrackData& track = LiveTrackData;
    // A crossing past the known lines counts only when no line is a speed trap.
    const char beyondLines = SpeedTrapLines.isEmpty() ? 1 : 0;
    // Laps are read through a const view and written only where a gap changed:
    // a lap written to is recounted by every total kept over the laps.
    const DynArray<TLapTimes>& laps = std::as_const(c.LapTimes);
    const int32_t lastLap = std::min(c.Laps, laps.length() - 1);
    for (int32_t k = 1; k <= lastLap; ++k) {
        const TLapTimes& lap = laps[k];
        int32_t minimumGap = lap.GapOnTrack != 0 ? lap.GapOnTrack : lv::Held32(c.LastLapTime);
        int32_t minGapOnStraights = lv::Held32(c.LastLapTime);

        for (int32_t l = 0; l < lap.Sections.length(); ++l) {
            const TSectionTimes& s = lap.Sections[l];
            if (s.GapOnTrack >= 1)
                minimumGap = std::min(minimumGap, s.GapOnTrack);
            if (TowFilter && (s.GapOnTrack <= MinimumCleanGap || s.GapOnTrack < 1))
                continue;
            if (s.SectionTime < 1 || l >= c.OptimalLap.Sections.length()
                || s.SectionTime >= std::as_const(c.OptimalLap.Sections)[l].SectionTime)
                continue;
            if (l >= SectionTimesScratch.length())
                continue;
            const int32_t minimum = std::as_const(SectionTimesScratch)[l].SectionTime;
            if (minimum > 0 && minimum > s.SectionTime)
                continue;
            c.OptimalLap.Sections[l] = s;
        }

        for (int32_t m = 0; m < lap.Crossings.length(); ++m) {
            const int64_t toLine = lap.Crossings[m].TimeToLine;
            if (toLine <= 0)
                continue;
            lowerGap(minimumGap, toLine);
            const bool counts = size_t(m) < straights.Counts.size() ? straights.Counts[size_t(m)] : beyondLines;
            if (counts)
                lowerGap(minGapOnStraights, toLine);
        }

        // The control-line crossing that ends lap k is stored with lap k + 1.
        if (straights.ControlLine && k + 1 < laps.length()) {
            const DynArray<TCrossingInfo>& next = laps[k + 1].Crossings;
            if (next.isValidIndex(track.ControlLineIndex))
                lowerGap(minGapOnStraights, next[track.ControlLineIndex].TimeToLine);
        }

        if (lap.MinimumGap != minimumGap || lap.MinGapOnStraights != minGapOnStraights) {
            TLapTimes& changed = c.LapTimes[k];
            changed.MinimumGap = minimumGap;
            changed.MinGapOnStraights = minGapOnStraights;
        }

        if (lap.LapTime > 0 && lap.LapStatus != QLatin1StringView("INVALIDATED")
            && lap.LapStatus != QLatin1StringView("TOWLAP") && lap.MinGapOnStraights > MinimumCleanGap
            && (c.NonTowTime == 0 || lap.LapTime <= c.NonTowTime)
            && c.LastLapTime > track.MinPlausibleLapTime && c.BestLapTime <= c.LastLapTime) {
            c.NonTowTime = lv::Held32(lap.LapTime);
            c.NonTowLap = k;
            c.BestNonTowLap = lap;
        }
    }

    // Without a non-tow lap the car keeps its best lap: the tow filter only
    // decides which lap is the non-tow one, it never erases a timed best.
    if (c.NonTowTime == kNoNonTowTime) {
        c.NonTowTime = 0;
        c.NonTowLap = 0;
    }
    if (c.BestLap.Lap > 0 && c.BestLap.Lap < c.LapTimes.length())
        c.BestLap = std::as_const(c.LapTimes)[c.BestLap.Lap];

    // The car's optimal lap is only known once every optimal-lap section has a time.
    const DynArray<TSectionData>& sections = track.Sections;
    int64_t sum = 0;
    for (int32_t j = 0; j < sections.length(); ++j) {
        if (!isOptimalSection(sections[j]))
            continue;
        const int32_t t = j < c.OptimalLap.Sections.length() ? c.OptimalLap.Sections[j].SectionTime : 0;
        if (t < 1 || t >= hour) {
            sum = 0;
            break;
        }
        sum += t;
    }
    c.OptimalLap.LapTime = sum;

    const int32_t shared = std::min(c.OptimalLap.Sections.length(), OptimalLap.Sections.length());
    for (int32_t e = 0; e < shared; ++e) {
        const TSectionTimes& mine = c.OptimalLap.Sections[e];
        if (mine.SectionTime > 0 && mine.SectionTime < OptimalLap.Sections[e].SectionTime) {
            OptimalLap.Sections[e] = mine;
            OptimalLap.Sections[e].SectionName = c.CarNumber;
        }
    }

    if (c.FastLap > 0 && c.FastLap < c.LapTimes.length())
        c.BestLap = std::as_const(c.LapTimes)[c.FastLap];
    if (!c.CarNumber.isEmpty() && c.CarNumber == OwnCar.CarNumber)
        CopyCompetitor(OwnCar, c);
}

bool isCleanLap(const TCompetitorInfo& c, int32_t lap)
{
    if (!c.LapTimes.isValidIndex(lap))
        return false;
    const TLapTimes& l = c.LapTimes[lap];
    return l.LapTime > 0 && l.LapStatus == QLatin1StringView("T") && l.TrackStatus == QLatin1StringView("G")
        && l.GapOnTrack > MinimumCleanGap;
}

// Index of the flag period an elapsed time falls in: the last period that
// started at or before it; -1 before the first period.
int32_t flagPeriodAt(int64_t elapsed)
{
    const int32_t n = FlagList.length();
    int32_t i = 0;
    while (i < n && int64_t(FlagList[i].StartTime) <= elapsed)
        ++i;
    return i - 1;
}

// A crossing or section time takes its period's flag, or the first period's
// when it lies before every period.
void stampFlag(QString& trackStatus, int64_t elapsed)
{
    if (FlagList.isEmpty())
        return;
    const int32_t period = std::max(0, flagPeriodAt(elapsed));
    const QString& flag = FlagList[period].TrackStatus;
    if (trackStatus != flag)
        trackStatus = flag;
}

void stampCrossings(DynArray<TCrossingInfo>& crossings)
{
    for (TCrossingInfo& x : crossings)
        stampFlag(x.TrackStatus, x.ElapsedTime);
}

int64_t leaderElapsed(int32_t lap)
{
    const DynArray<TLapInfo>& entries = LapOrder[lap];
    return entries.length() > 1 ? entries[1].ElapsedTime : 0;
}

void updateGapToLeader(TLapTimes& lap, int32_t l)
{
    if (lap.Rank == 1) {
        lap.LeaderLap = l;
        lap.Diff.clear();
        lap.Gap.clear();
        return;
    }
    // A lap that has no place in the chart has no gap to rewrite.
    if (lap.Rank < 1 || l >= LapOrder.length() || lap.Rank >= LapOrder[l].length() || LapOrder[l].length() < 2)
        return;
    int32_t k = l;
    while (k < LapOrder.length() && LapOrder[k].length() > 1 && lap.ElapsedTime > leaderElapsed(k))
        ++k;
    lap.LeaderLap = k - 1;
    if (k - 1 > l) {
        lap.Diff = QString::number(k - 1 - l) + QLatin1Char('L');
    } else {
        const double seconds = double(lap.ElapsedTime - leaderElapsed(l)) / 1000.0 / resolution();
        lap.Diff = FixedPointText(seconds, 12, LiveSessionInfo.NullTime);
    }
}

void stampLineCrossingLog()
{
    lv::Table* t = tblLineCrossingLog;
    if (!t || !t->isActive() || FlagList.isEmpty())
        return;
    for (bool ok = t->first(); ok; ok = t->next()) {
        const int64_t elapsed = t->asInt64(u"ElapsedTime");
        if (elapsed <= 0)
            continue;
        const QString& flag = FlagList[std::max(0, flagPeriodAt(elapsed))].TrackStatus;
        if (flag.isEmpty())
            continue;
        const QString letter = flag.left(1);
        if (t->asText(u"TrackStatus") == letter)
            continue;
        if (t->edit() && t->setText(u"TrackStatus", letter))
            t->post();
        else
            t->cancel();
    }
}

} // namespace

void RecalculateNonTowLaps()
{
    const int32_t hour = oneHour();
    const int32_t sectionCount = LiveTrackData.Sections.length();
    OptimalLap.Sections.setLength(sectionCount);
    for (TSectionTimes& best : OptimalLap.Sections)
        best.SectionTime = hour;

    const TStraightLines straights = straightLines(LiveTrackData);
    ArrayOfCompetitors& comps = DisplayCompetitors;
    for (int32_t i = 0; i < comps.length(); ++i)
        recalculateCompetitor(comps[i], hour, sectionCount, straights);

    // The session's optimal lap needs a real best in every optimal-lap section;
    // the one-hour placeholder counts as none.
    int64_t sum = 0;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    for (int32_t j = 0; j < sections.length(); ++j) {
        if (!isOptimalSection(sections[j]))
            continue;
        const int32_t t = j < OptimalLap.Sections.length() ? OptimalLap.Sections[j].SectionTime : 0;
        if (t <= 0 || t >= hour) {
            sum = 0;
            break;
        }
        sum += t;
    }
    OptimalLap.LapTime = sum;
    UpdateNonTowOrder();
}

void CalcQualifyingRun(TCompetitorInfo& c, int32_t fromLap)
{
    const int32_t q = LiveSessionInfo.QLaps;
    if (q < 1) {
        c.QStatus = QStringLiteral("N/A");
        return;
    }
    int32_t start = fromLap;
    if (fromLap == 0 || int64_t(fromLap) > int64_t(c.Laps) - 4)
        start = lv::Held32(int64_t(c.Laps) - q + 1);
    start = std::max(start, 1);

    // Only completed laps make up a run.
    for (int32_t l = start; l <= c.Laps; ++l) {
        if (!isCleanLap(c, l))
            continue;
        int64_t total = 0;
        int32_t count = 0;
        for (int32_t m = l; count < q && m <= c.Laps && isCleanLap(c, m); ++m, ++count)
            total += c.LapTimes[m].LapTime;
        if (count != q || total > std::numeric_limits<int32_t>::max())
            continue;
        if (c.QTime == 0 || total < c.QTime) {
            c.QTime = int32_t(total);
            c.QRunStartLap = l;
        }
    }

    const int32_t runStart = c.QRunStartLap;
    if (runStart > 0 && int64_t(runStart) + q < c.LapTimes.length()) {
        c.QLaps = q;
        if (c.QualifyingLaps.length() < q + 1)
            c.QualifyingLaps.setLength(q + 1);
        c.QualifyingLaps[0] = c.LapTimes[runStart - 1];
        for (int32_t i = 1; i <= q; ++i)
            c.QualifyingLaps[i] = c.LapTimes[runStart + i - 1];
        c.QStatus = QStringLiteral("Calc.");
    } else {
        c.QStatus = QStringLiteral("N/A");
    }
}

void UpdateQualifyingOrder()
{
    ArrayOfCompetitors& comps = LiveCompetitors;
    const int32_t n = comps.length();
    if (n == 0)
        return;
    const int32_t q = LiveSessionInfo.QLaps;
    auto fullRun = [q](const TCompetitorInfo& c) { return c.QTime > 0 && c.QLaps == q; };
    // Whether car a, being placed, passes car b directly in front of it. Only a
    // car with a full run passes on time, so a full run always stands above
    // every car without one.
    auto passes = [&](const TCompetitorInfo& a, const TCompetitorInfo& b) {
        if (fullRun(a)) {
            if (b.QLaps < q || b.QTime == 0)
                return true;
            if (a.QTime < b.QTime)
                return true;
            if (a.QTime == b.QTime && a.Rank < b.Rank)
                return true;
            return false;
        }
        return a.QLaps < q && b.QLaps < q && a.Rank < b.Rank;
    };

    TArrayOfScoreboard& order = Scoreboards[2];
    order.setLength(n + 1);
    order[0] = TScoreboard {-1, 0};
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i) {
        TCompetitorInfo& c = comps[i];
        const bool takesPart = !c.CarNo.isEmpty()
            && (c.ElapsedTime >= 0 || !c.Status.startsWith(QLatin1Char('I')));
        // Cars numbered "P…" (pace and safety cars) are listed after the ranked cars.
        if (!takesPart || c.CarNumber.startsWith(QLatin1Char('P'))) {
            c.QualifyingRank = 0;
            continue;
        }
        int32_t p = ++filled;
        order[p] = TScoreboard {i, c.QLaps};
        c.QualifyingRank = p;
        while (p > 1 && passes(c, comps[order[p - 1].CompetitorIndex])) {
            std::swap(order[p], order[p - 1]);
            --p;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        if (comps[i].QualifyingRank == 0)
            order[++filled] = TScoreboard {i, 0};
    }

    order.setLength(filled + 1);
    TArrayOfScoreboard& overall = Scoreboards[1];
    overall.setLength(filled + 1);
    overall[0] = TScoreboard {-1, 0};
    for (int32_t p = 1; p <= filled; ++p) {
        TCompetitorInfo& c = comps[order[p].CompetitorIndex];
        c.QualifyingRank = c.CarNumber.startsWith(QLatin1Char('P')) ? 0 : p;
        order[p].Laps = c.QLaps;
        overall[p] = TScoreboard {order[p].CompetitorIndex, c.QLaps};
    }
}

namespace {

// Per row of the lap chart, the elapsed time of the first car of the team car's
// class from position 1 on (up to an empty number), made non-decreasing, with
// a row without one ending the rows it can count; empty without a team car.
std::vector<int64_t> teamClassLeaderElapsed()
{
    std::vector<int64_t> out;
    if (std::as_const(OwnCar).CarNumber.isEmpty())
        return out;
    const int32_t classNr = OwnCar.ClassNr;
    QHash<QString, int32_t> classOf;
    for (const TCompetitorInfo& c : std::as_const(LiveCompetitors))
        classOf.insert(c.CarNumber, c.ClassNr);
    const TLapOrder& order = std::as_const(LapOrder);
    out.assign(size_t(std::max(order.length(), 1)), 0);
    int64_t running = 0;
    for (int32_t k = 1; k < order.length(); ++k) {
        const DynArray<TLapInfo>& row = order[k];
        int64_t elapsed = std::numeric_limits<int64_t>::max();
        for (int32_t p = 1; p < row.length() && !row[p].CarNumber.isEmpty(); ++p) {
            const auto it = classOf.constFind(row[p].CarNumber);
            if (it != classOf.constEnd() && *it == classNr) {
                elapsed = row[p].ElapsedTime;
                break;
            }
        }
        running = std::max(running, elapsed);
        out[size_t(k)] = running;
    }
    return out;
}

// The rows whose class leader ended its lap by `elapsed`, counted from row 1 up to the first that did not.
int32_t classLeaderLapAt(const std::vector<int64_t>& leaderElapsed, int64_t elapsed)
{
    if (leaderElapsed.size() < 2)
        return 0;
    const auto first = std::upper_bound(leaderElapsed.begin() + 1, leaderElapsed.end(), elapsed);
    return int32_t(first - leaderElapsed.begin()) - 1;
}

} // namespace

int32_t TeamClassLeaderLaps()
{
    if (std::as_const(OwnCar).CarNumber.isEmpty())
        return 0;
    int32_t laps = 0;
    for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
        if (c.ClassNr == OwnCar.ClassNr)
            laps = std::max(laps, c.Laps);
    }
    return laps;
}

void UpdateLapFlagsAndGaps()
{
    const bool haveFlags = !FlagList.isEmpty();
    const std::vector<int64_t> classLeader = teamClassLeaderElapsed();
    for (TCompetitorInfo& c : LiveCompetitors) {
        for (int32_t l = 0; l < c.LapTimes.length(); ++l) {
            TLapTimes& lap = c.LapTimes[l];
            const int32_t classLeaderLap = classLeaderLapAt(classLeader, lap.ElapsedTime);
            if (lap.ClassLeaderLap != classLeaderLap)
                lap.ClassLeaderLap = classLeaderLap;
            if (haveFlags) {
                const int32_t period = flagPeriodAt(lap.ElapsedTime);
                if (period >= 0)
                    lap.TrackStatus = FlagList[period].TrackStatus;
                stampCrossings(lap.Crossings);
                for (TSectionTimes& s : lap.Sections)
                    stampFlag(s.TrackStatus, s.ElapsedTime);
            }
            updateGapToLeader(lap, l);
        }
    }
    if (!haveFlags)
        return;
    for (TLapDetails& details : LapDetails) {
        for (TLineCrossings& line : details.LineCrossings)
            stampCrossings(line.Crossings);
    }
    for (TLineCrossings& line : LineCrossings)
        stampCrossings(line.Crossings);
    stampLineCrossingLog();
}
