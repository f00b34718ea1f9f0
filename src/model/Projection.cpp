#include "model/Projection.h"

#include "model/OrderInsertion.h"
#include "model/SecondaryOrders.h"
#include "model/SessionDatabase.h"
#include "model/TextCompare.h"
#include "util/Held.h"
#include "util/NumberText.h"

#include <QLatin1StringView>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

int32_t resolution()
{
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

// a + b - c, held at the ends of 64 bits: the feed's times may be any 64-bit number.
int64_t heldSum(int64_t a, int64_t b, int64_t c)
{
    int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    if (__builtin_sub_overflow(out, c, &out))
        return c < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return out;
}

bool validCompetitor(int32_t index)
{
    return index >= 0 && index < LiveCompetitors.length();
}

// The car the lap in progress is compared with: the leader of the overall
// order in a race, of the running order otherwise.
const TCompetitorInfo* referenceCar()
{
    const TArrayOfScoreboard& order =
        lv::sameText(LiveSessionInfo.RunType, QLatin1StringView("R")) ? Scoreboards[1] : Scoreboards[0];
    if (order.length() < 2 || !validCompetitor(order[1].CompetitorIndex))
        return nullptr;
    return &LiveCompetitors[order[1].CompetitorIndex];
}

// Time into the best lap at timing line w, from the crossing stored with it.
bool timeIntoBestLap(const TLapTimes& best, int32_t w, int64_t& result)
{
    if (best.LapTime <= 0 || best.ElapsedTime <= 0 || !best.Crossings.isValidIndex(w))
        return false;
    const int64_t at = best.Crossings[w].ElapsedTime;
    if (at <= 0)
        return false;
    result = at - (best.ElapsedTime - best.LapTime);
    return true;
}

int32_t sectionTime(const DynArray<TSectionTimes>& sections, int32_t j)
{
    return sections.isValidIndex(j) ? sections[j].SectionTime : 0;
}

// The rolling lap: the time since the car crossed the same line one lap earlier.
void updateRollingLap(TCompetitorInfo& c, int32_t w)
{
    const int64_t t = c.Telemetry.LastCrossingTime;
    const bool alone = c.PriorCar == c.CarNumber;
    if (!(t > 0 && c.LapTimes.isValidIndex(c.Laps) && c.LapTimes[c.Laps].Crossings.isValidIndex(w))) {
        c.LastSpeedTime = alone ? c.GapOnTrack : 0;
        return;
    }
    if (w == LiveTrackData.ControlLineIndex && c.LapTimes.isValidIndex(c.Laps + 1)
        && c.LapTimes[c.Laps + 1].Crossings.isValidIndex(w)) {
        const int64_t e = c.LapTimes[c.Laps + 1].Crossings[w].ElapsedTime;
        if (e > 0 && t - e > 0) {
            c.LastSpeedTime = lv::Held32(t - e);
            return;
        }
    }
    const int64_t e = c.LapTimes[c.Laps].Crossings[w].ElapsedTime;
    if (e > 0) {
        c.LastSpeedTime = lv::Held32(t - e);
        if (c.LastSpeedTime < 1 && c.GapOnTrack > 0 && alone)
            c.LastSpeedTime = c.GapOnTrack;
        return;
    }
    const int32_t current = c.CurrentLapNumber;
    if (c.LapTimes.isValidIndex(current) && c.LapTimes[current].Crossings.isValidIndex(w)
        && c.LapTimes[current].Crossings[w].PriorCar == c.CarNumber)
        c.LastSpeedTime = c.GapOnTrack;
}

void updateBestRollingLap(TCompetitorInfo& c, int32_t w)
{
    const QString& line = c.Telemetry.LastLine;
    // Speed-trap lines ("SFT", "T1T") do not end a rolling lap.
    if (c.Laps <= 1 || c.LastSpeedTime <= 0 || line.isEmpty() || line.endsWith(QLatin1Char('T')))
        return;
    TLapTimes& best = c.BestRollingLap;
    if (best.LapTime != 0 && best.LapTime <= c.LastSpeedTime)
        return;

    best.Rank = c.Rank;
    best.Lap = c.CurrentLapNumber;
    best.LapTime = c.LastSpeedTime;
    best.ElapsedTime = c.Telemetry.LastCrossingTime;
    best.Driver = c.DriverName;
    best.TireType = c.TireType;
    best.OTEvent = c.OT_Event;
    best.OTRemain = FloatToInt32(RoundHalfEven(c.Telemetry.OTRemain));
    best.OTUsedInLap = c.OT_Status;
    best.TrackStatus = c.TrackStatus;
    best.LapStatus = c.Status;
    best.GapOnTrack = c.GapOnTrack;
    best.MinimumGap = c.MinimumGap;
    best.MinGapOnStraights = c.MinGapOnStraights;
    best.PriorCar = c.PriorCar;
    best.MinimumGapCar = c.PriorCarAtLine;

    const int32_t current = c.CurrentLapNumber;
    const TLapTimes* now = c.LapTimes.isValidIndex(current) ? &c.LapTimes[current] : nullptr;
    const TLapTimes* before = c.LapTimes.isValidIndex(current - 1) ? &c.LapTimes[current - 1] : nullptr;

    // Fresh lists: the record keeps its own copy of the sections and crossings
    // it was set with, whoever else held the old ones.
    const int32_t sectionCount = LiveTrackData.Sections.length();
    DynArray<TSectionTimes> sections;
    sections.setLength(std::max(sectionCount, best.Sections.length()));
    for (int32_t j = 0; j < best.Sections.length(); ++j)
        sections[j] = best.Sections[j];
    for (int32_t j = 0; j < sectionCount; ++j) {
        if (now && sectionTime(now->Sections, j) > 0)
            sections[j] = now->Sections[j];
        else if (before && before->Sections.isValidIndex(j))
            sections[j] = before->Sections[j];
    }
    best.Sections = sections;

    const int32_t lineCount = LiveTrackData.TimeLines.length();
    DynArray<TCrossingInfo> crossings;
    crossings.setLength(std::max(lineCount, best.Crossings.length()));
    for (int32_t k = 0; k < best.Crossings.length(); ++k)
        crossings[k] = best.Crossings[k];
    for (int32_t k = 0; k < lineCount; ++k) {
        const TLapTimes* from = k <= w ? now : before;
        if (from && from->Crossings.isValidIndex(k))
            crossings[k] = from->Crossings[k];
    }
    best.Crossings = crossings;
}

// Place by the best lap times of the running order.
void placeRule(TCompetitorInfo& c)
{
    // A car without a projection keeps its place: -1 ("nothing known") is
    // below every lap time and must not put it in front.
    if (c.ProjectedTime < 1) {
        c.ProjectedPosition = c.Rank;
        return;
    }
    if (c.ProjectedTime < c.BestLapTime || c.BestLapTime == 0) {
        const TArrayOfScoreboard& order = Scoreboards[0];
        int32_t j = std::min(c.Rank - 1, order.length() - 1);
        while (j > 0 && validCompetitor(order[j].CompetitorIndex)
               && c.ProjectedTime < LiveCompetitors[order[j].CompetitorIndex].BestLapTime)
            --j;
        c.ProjectedPosition = j + 1;
    } else {
        c.ProjectedPosition = c.Rank;
    }
}

void ovalQualifyingPlace(TCompetitorInfo& c, int32_t tenMinutes)
{
    const int32_t q = LiveSessionInfo.QLaps;
    // No pace (a projection of -1 included) gives no total.
    const int64_t pace = c.LastSpeedTime >= 1 ? c.LastSpeedTime : c.ProjectedTime;
    if (c.ProjectedTime < tenMinutes && pace >= 1)
        c.ProjectedQTotal = lv::Held32(int64_t(q - c.QLaps) * pace + c.QTime);
    else
        c.ProjectedQTotal = 0;
    if (c.ProjectedQTotal < 1) {
        c.ProjectedPosition = -1;
        return;
    }
    const TArrayOfScoreboard& order = Scoreboards[2];
    int32_t i = 1;
    while (i < order.length() - 1 && validCompetitor(order[i].CompetitorIndex)) {
        const TCompetitorInfo& other = LiveCompetitors[order[i].CompetitorIndex];
        if (other.QDay < c.QDay || i == c.QualifyingRank
            || (other.QLaps == q && other.QTime < c.ProjectedQTotal)) {
            ++i;
            continue;
        }
        break;
    }
    c.ProjectedPosition = c.QualifyingRank >= 1 && c.QualifyingRank <= i - 1 ? i - 1 : i;
}

// The car's place among this lap's crossings of its last line under the
// current flag, by time into the qualifying lap.
void lineCrossingRank(TCompetitorInfo& c, int32_t lap)
{
    c.LineCrossingRowNo = -1;
    if (!dbSession || !dbSession->isOpen())
        return;
    QString table = lv::sqlQuoteIdentifier(u"LineCrossingLog");
    EnsureSessionIndexes(tblLineCrossingLog);
    if (tblLineCrossingLog)
        table = lv::sqlQuoteIdentifier(tblLineCrossingLog->schema()) + QLatin1Char('.')
            + lv::sqlQuoteIdentifier(tblLineCrossingLog->tableName());
    lv::Statement st = dbSession->prepare(QStringLiteral("SELECT Number FROM ") + table
                                          + QStringLiteral(" WHERE TimeLine=?1 AND Lap=?2 AND TrackStatus=?3"
                                                           " ORDER BY QTimeToLine ASC, rowid ASC"));
    if (!st.isValid()) {
        ErrorLog.writeLine(QStringLiteral("UpdateProjectedPosition: ") + dbSession->lastError());
        return;
    }
    const QString& flag = LiveSessionInfo.TrackStatus;
    st.bindText(1, c.Telemetry.LastLine);
    st.bindInt(2, lap);
    st.bindText(3, flag.isEmpty() ? QStringLiteral("G") : flag.left(1));
    int32_t row = 0;
    lv::Statement::Result r;
    while ((r = st.step()) == lv::Statement::Row) {
        ++row;
        if (st.textValue(0) == c.CarNumber) {
            c.LineCrossingRowNo = row;
            return;
        }
    }
    if (r == lv::Statement::Error)
        ErrorLog.writeLine(QStringLiteral("UpdateProjectedPosition: ") + dbSession->lastError());
}

// The rule for other sessions, for projected times of 0 or more: the smaller
// time first, no time (0) last.
struct TimeAhead {
    bool operator()(const TCompetitorInfo& a, int32_t ai, const TCompetitorInfo& b, int32_t bi) const
    {
        const int64_t at = a.ProjectedBestTime == 0 ? INT64_MAX : a.ProjectedBestTime;
        const int64_t bt = b.ProjectedBestTime == 0 ? INT64_MAX : b.ProjectedBestTime;
        if (at != bt)
            return at < bt;
        return ai < bi;
    }
};

// True when the order lists the included cars, each behind the one in front
// by the rule, and every car holds its place already.
template <class Ahead>
bool orderStands(const TCompetitorInfo* c, int32_t n, const TArrayOfScoreboard& order, int32_t included, bool race,
                 Ahead ahead)
{
    if (order.length() != included + 1)
        return false;
    const TScoreboard* o = order.data();
    if (o[0].CompetitorIndex != -1)
        return false;
    const int32_t laps = included > 0 ? o[1].Laps : 0;
    const TCompetitorInfo* before = nullptr;
    int32_t beforeIndex = -1;
    for (int32_t p = 1; p <= included; ++p) {
        const int32_t i = o[p].CompetitorIndex;
        if (uint32_t(i) >= uint32_t(n) || o[p].Laps != laps)
            return false;
        const TCompetitorInfo& car = c[i];
        // Only while the rule orders the cars strictly is its order the one
        // the rebuild finds whatever order the cars were in before. The
        // listed cars are all the cars taken in (see below), so checking
        // them checks every one.
        if (car.CarNo.isEmpty() || (race ? car.Telemetry.TimeLineIndex <= -1 : car.ProjectedBestTime < 0))
            return false;
        if (car.ProjectedLapPosition != p || (race && car.ProjectedPosition != p))
            return false;
        // Strictly in order, so that no car is listed twice either.
        if (before && !ahead(*before, beforeIndex, car, i))
            return false;
        before = &car;
        beforeIndex = i;
    }
    return true;
}

// orderStands for a race, by the projected order's rule for a race as
// UpdateProjectedOrder applies it to cars that all have a line index: more
// laps, then the later line, then the earlier crossing of it; cars level by
// the rule keep their index order. Each car's key is kept for the
// comparison with the car behind it instead of read again from its record.
bool raceOrderStands(const TCompetitorInfo* c, int32_t n, const TArrayOfScoreboard& order, int32_t included)
{
    if (order.length() != included + 1)
        return false;
    const TScoreboard* o = order.data();
    if (o[0].CompetitorIndex != -1)
        return false;
    const int32_t laps = included > 0 ? o[1].Laps : 0;
    int32_t lapBefore = 0, lineBefore = 0, indexBefore = -1;
    int64_t lineCrossingBefore = 0, lastCrossingBefore = 0;
    for (int32_t p = 1; p <= included; ++p) {
        const int32_t i = o[p].CompetitorIndex;
        if (uint32_t(i) >= uint32_t(n) || o[p].Laps != laps)
            return false;
        const TCompetitorInfo& car = c[i];
        const int32_t line = car.Telemetry.TimeLineIndex;
        // A car without a line index leaves the rule no strict order.
        if (car.CarNo.isEmpty() || line <= -1 || car.ProjectedLapPosition != p || car.ProjectedPosition != p)
            return false;
        const int32_t lap = car.CurrentLapNumber;
        const int64_t lineCrossing = car.LineCrossingTime;
        const int64_t lastCrossing = car.LastCrossingTime;
        // Strictly behind the car in front, so that no car is listed twice either.
        if (p > 1) {
            const bool behind = lapBefore != lap   ? lapBefore > lap
                : lineBefore != line               ? lineBefore > line
                : lineCrossingBefore != lineCrossing ? lineCrossingBefore < lineCrossing
                : lastCrossingBefore != lastCrossing ? lastCrossingBefore < lastCrossing
                                                     : indexBefore < i;
            if (!behind)
                return false;
        }
        lapBefore = lap;
        lineBefore = line;
        lineCrossingBefore = lineCrossing;
        lastCrossingBefore = lastCrossing;
        indexBefore = i;
    }
    return true;
}

} // namespace

bool ProjectedOrderStands()
{
    const TSessionInfo& d = DisplaySessionInfo;
    if (d.TrackStatus.isEmpty() || lv::orders::beginsWith(d.TrackStatus, u'C')
        || lv::orders::beginsWith(d.TrackStatus, u'U'))
        return false;
    const bool race = d.RunType == QLatin1StringView("R");
    const ArrayOfCompetitors& comps = DisplayCompetitors;
    const int32_t n = comps.length();
    const TCompetitorInfo* c = comps.data();
    // As many listed cars as cars taken in, each taken in and each at its
    // own place (so none twice): the list holds every car taken in. When the
    // list holds as many cars as the field, the walk below finds each listed
    // car taken in and listed once, so every car is taken in: the cars need
    // not be counted first.
    const TArrayOfScoreboard& order = Scoreboards[4];
    int32_t included = order.length() - 1;
    if (included != n) {
        included = 0;
        for (int32_t i = 0; i < n; ++i)
            included += c[i].CarNo.isEmpty() ? 0 : 1;
    }
    return race ? raceOrderStands(c, n, order, included)
                : orderStands(c, n, order, included, false, TimeAhead {});
}

namespace {

// UpdateProjectedOrder, skipped when it would change nothing: after most
// crossings the crossing car keeps its place.
void refreshProjectedOrder()
{
    if (!ProjectedOrderStands())
        UpdateProjectedOrder();
}

} // namespace

void PrefetchProjection(const TCompetitorInfo& c)
{
    // Through const views only, so that no lap is marked as written.
    const DynArray<TLapTimes>& laps = c.LapTimes;
    const int32_t w = c.Telemetry.TimeLineIndex;
    if (laps.isValidIndex(c.FastLap))
        __builtin_prefetch(&laps[c.FastLap].LapTime);
    if (laps.isValidIndex(c.Laps)) {
        const DynArray<TCrossingInfo>& crossings = laps[c.Laps].Crossings;
        if (crossings.isValidIndex(w))
            __builtin_prefetch(&crossings[w].ElapsedTime);
    }
    const DynArray<TCrossingInfo>& best = c.BestLap.Crossings;
    if (best.isValidIndex(w))
        __builtin_prefetch(&best[w].ElapsedTime);
}

void DebugLog(const QString& text)
{
    Q_UNUSED(text);
}

void UpdateProjectedPosition(TCompetitorInfo& c)
{
    if (!lv::sameText(c.Status, QLatin1StringView("Active"))) {
        c.ProjectedPosition = 0;
        c.ProjectedTime = 0;
        c.SectorDeltaToBest = 0;
        c.LeaderDeltaAtLine = 0;
        c.DeltaToBestAtLine = 0;
        c.ProjectedBestTime = int32_t(c.BestLapTime);
        refreshProjectedOrder();
        return;
    }

    const int32_t res = resolution();
    const int64_t hour = int64_t(res) * 3600000;
    const int32_t tenMinutes = lv::Held32(int64_t(res) * 600000);
    const int32_t lapInProgress = c.Laps + 1;
    const int32_t w = c.Telemetry.TimeLineIndex;
    const TCompetitorInfo* reference = referenceCar();

    c.DeltaToBestAtLine = 0;
    c.TimeToLine = 0;
    c.SectorDeltaToBest = 0;
    c.LeaderDeltaAtLine = 0;
    c.DriverIdIndex = -1;
    int64_t referenceSum = 0;
    int64_t defaultSum = 0;

    if (UseSectionTime && c.LapTimes.isValidIndex(lapInProgress)) {
        const DynArray<TSectionData>& sections = LiveTrackData.Sections;
        const DynArray<TSectionTimes>& mine = c.LapTimes[lapInProgress].Sections;
        int64_t sectorDelta = 0;
        int64_t leaderDelta = 0;
        for (int32_t j = 0; j < sections.length(); ++j) {
            const QString& name = sections[j].Name;
            if (name.size() != 2 || !name.startsWith(QLatin1Char('S')))
                continue;
            const int32_t t = sectionTime(mine, j);
            if (t < 1)
                continue;
            if (DefaultLap.LapTime > 0 && sectionTime(DefaultLap.Sections, j) > 0)
                defaultSum += sectionTime(DefaultLap.Sections, j);
            const int32_t b = sectionTime(c.BestLap.Sections, j);
            if (c.BestLap.Lap >= 1 && b > 0)
                sectorDelta += t - b;
            if (reference) {
                const int32_t r = sectionTime(reference->BestLap.Sections, j);
                if (r >= 1) {
                    referenceSum += r;
                    leaderDelta += t - r;
                }
            }
        }
        c.SectorDeltaToBest = lv::Held32(sectorDelta);
        c.LeaderDeltaAtLine = lv::Held32(leaderDelta);
    }

    c.TimeToLine = c.LineCrossingTime - c.PrevLineCrossingTime;
    if (DefaultLap.Crossings.isValidIndex(w))
        defaultSum = DefaultLap.Crossings[w].ElapsedTime;

    int64_t own = 0;
    if (!timeIntoBestLap(c.BestLap, w, own))
        own = c.TimeToLine;
    int64_t referenceAtLine = 0;
    if (reference && timeIntoBestLap(reference->BestLap, w, referenceAtLine)) {
        referenceSum = referenceAtLine;
        c.LeaderDeltaAtLine = lv::Held32(c.TimeToLine - referenceSum);
    }

    c.ProjectedTime = 0;
    c.DeltaToBestAtLine = own >= 1 ? lv::Held32(c.TimeToLine - own) : 0;
    if (c.DeltaToBestAtLine == 0 && c.SectorDeltaToBest != 0)
        c.DeltaToBestAtLine = c.SectorDeltaToBest;

    updateRollingLap(c, w);
    updateBestRollingLap(c, w);

    // The projected lap time, from the best information there is.
    int64_t projected = -1;
    const TArrayOfScoreboard& running = Scoreboards[0];
    if (c.LapTimes.isValidIndex(c.FastLap) && c.FastLap > 0 && std::as_const(c.LapTimes)[c.FastLap].LapTime > 0)
        projected = heldSum(c.DeltaToBestAtLine, std::as_const(c.LapTimes)[c.FastLap].LapTime, 0);
    else if (c.BestLap.LapTime > 0 && c.BestLap.LapTime < hour)
        projected = c.DeltaToBestAtLine + c.BestLap.LapTime;
    else if (referenceSum > 0 && c.ElapsedTime > 0 && c.TimeToLine > 0 && running.length() >= 2
             && validCompetitor(running[1].CompetitorIndex))
        projected = heldSum(LiveCompetitors[running[1].CompetitorIndex].BestLapTime, c.TimeToLine, referenceSum);
    else if (c.LastSpeedTime > 0)
        projected = c.LastSpeedTime;
    else if (DefaultLap.LapTime > 0 && c.TimeToLine > 0)
        projected = heldSum(c.TimeToLine, DefaultLap.LapTime, defaultSum);
    c.ProjectedTime = lv::Held32(projected);

    if (c.ProjectedTime > 0 && c.BestLapTime > 0)
        c.ProjectedBestTime = lv::Held32(std::min<int64_t>(c.ProjectedTime, c.BestLapTime));
    else if (c.ProjectedTime > 0)
        c.ProjectedBestTime = c.ProjectedTime;
    else
        c.ProjectedBestTime = int32_t(c.BestLapTime);

    // In a race the projected order sets the place.
    if (!lv::sameText(LiveSessionInfo.RunType, QLatin1StringView("R"))) {
        if (LiveTrackData.IsOval) {
            if (c.LastSpeedTime > 0 && c.LastSpeedTime < tenMinutes)
                c.ProjectedTime = c.LastSpeedTime;
            if (!lv::sameText(LiveSessionInfo.RunType, QLatin1StringView("Q"))) {
                placeRule(c);
            } else {
                ovalQualifyingPlace(c, tenMinutes);
                lineCrossingRank(c, lapInProgress);
            }
        } else {
            placeRule(c);
        }
    }
    refreshProjectedOrder();
}
