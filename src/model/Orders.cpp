#include "model/Orders.h"

#include "model/OrderInsertion.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <utility>

using lv::orders::beginsWith;
using lv::orders::validIndex;

namespace {

// Rank and class numbers come from the feed; an order or class list is never
// grown past this many entries on their account.
constexpr int32_t kMaxPositions = 10000;

// Grows an order to length; new positions hold no car.
void growOrder(TArrayOfScoreboard& order, int32_t length)
{
    const int32_t from = order.length();
    if (from >= length)
        return;
    order.setLength(length);
    for (int32_t p = from; p < length; ++p)
        order[p].CompetitorIndex = -1;
}

int32_t resolutionOf(const TSessionInfo& session)
{
    return session.TimeResolution > 0 ? session.TimeResolution : 1;
}

// A short text built without the heap; gap texts are compared with the stored
// ones and only assigned when they changed, so a refresh of an unchanged field
// costs no allocation.
struct ShortText {
    std::array<char16_t, 48> chars{};
    int length = 0;

    void put(char16_t c)
    {
        if (length < int(chars.size()))
            chars[size_t(length++)] = c;
    }
    void putDigits(unsigned long long value, int minDigits = 1)
    {
        char16_t digits[24];
        const int n = DecimalDigits(digits, value, minDigits);
        for (int i = 0; i < n; ++i)
            put(digits[i]);
    }
    QStringView view() const { return QStringView(chars.data(), length); }
};

void assignIfChanged(QString& target, const ShortText& text)
{
    if (QStringView(target) != text.view())
        target = text.view().toString();
}


// Fixed-point seconds of a tick count with the given decimals and at most 7
// significant digits, by the one rule of the gap texts.
void formatFixedSeconds(ShortText& out, int64_t ticks, int decimals, int32_t resolution)
{
    out.length = FormatFixedTicks(out.chars.data(), ticks, resolution, 7, decimals);
}

// fmt(t) of the gaps: into target, assigned only when it changed.
void setGapText(QString& target, int64_t ticks, const TSessionInfo& session)
{
    if (ShowMinutes) {
        QString text = FormatTimeValue(true, std::max(0, session.NullTime),
                                       double(ticks) / 1000.0 / resolutionOf(session));
        if (target != text)
            target = std::move(text);
        return;
    }
    ShortText text;
    formatFixedSeconds(text, ticks, session.NullTime, resolutionOf(session));
    assignIfChanged(target, text);
}

// "<n>L" for a car n laps down.
void setLapsDownText(QString& target, int32_t laps)
{
    ShortText text;
    if (laps < 0) {
        text.put(u'-');
        text.putDigits((unsigned long long)(-(int64_t)laps));
    } else {
        text.putDigits((unsigned long long)laps);
    }
    text.put(u'L');
    assignIfChanged(target, text);
}

void setText(QString& target, QLatin1StringView text)
{
    if (target != text)
        target = text;
}

// The display order is rebuilt into an array of its own while Scoreboards
// element 0 (or the replay) may still refer to the previous one; a few private
// arrays take turns so that no rebuild has to allocate.
TArrayOfScoreboard& freeDisplayBuffer()
{
    static std::array<TArrayOfScoreboard, 4> buffers;
    for (TArrayOfScoreboard& b : buffers) {
        if (!b.sharesWith(DisplayOrder) && !b.sharesWith(Scoreboards[0])
            && !b.sharesWith(ReplayState.Scoreboards[0]))
            return b;
    }
    return buffers[0]; // not reached: three names can hold at most three of four
}

bool isRace(const TSessionInfo& s)
{
    return s.RunType == QLatin1StringView("R");
}

// Laps down of X against a reference car R: the lap difference, one less when
// X is already past R on the road within the lap.
int32_t lapsDown(const TCompetitorInfo& x, const TCompetitorInfo& r)
{
    int32_t k = r.Laps - x.Laps;
    if (x.Laps >= r.Laps || x.Telemetry.TimeLineIndex > r.Telemetry.TimeLineIndex
        || (x.Telemetry.TimeLineIndex == r.Telemetry.TimeLineIndex
            && r.LineCrossingTime > x.LineCrossingTime))
        --k;
    return std::max(k, 0);
}

// The gap of a car one lap down that has not yet completed the lap its
// reference car has: measured where both last crossed the same line, X's
// time there minus the reference car's time one lap before its last crossing.
// When R passed X within the lap that measure is negative; X is then behind by
// at least the time since R crossed the line that X has yet to reach.
int64_t oneLapDownGap(const TCompetitorInfo& x, const TCompetitorInfo& r, const TSessionInfo& d)
{
    const int64_t atLastLine = x.ElapsedTime - (r.ElapsedTime - r.LastLapTime);
    if (atLastLine >= 0)
        return atLastLine;
    const int64_t now = std::llround(d.ElapsedSeconds * 1000.0 * resolutionOf(d));
    return std::max<int64_t>(0, now - r.ElapsedTime);
}

// What the running order compares of a car.
struct RunningKey {
    int64_t elapsed;
    int64_t best;
    int64_t secondBest;
    int32_t laps;
};

RunningKey runningKey(const TCompetitorInfo& c)
{
    return RunningKey{c.ElapsedTime, c.BestLapTime, c.SecondBestLapTime, c.Laps};
}

bool raceMovesAhead(const RunningKey& a, const RunningKey& b)
{
    if (a.laps > b.laps)
        return true;
    if (b.elapsed < 0)
        return true;
    if (a.elapsed < 0)
        return false;
    if (a.laps != b.laps)
        return false;
    return a.elapsed < b.elapsed;
}

bool practiceMovesAhead(const RunningKey& a, const RunningKey& b)
{
    const bool aHas = a.best > 0;
    const bool bHas = b.best > 0;
    if (aHas && !bHas)
        return true;
    if (aHas && bHas) {
        if (a.best < b.best)
            return true;
        return a.best == b.best && a.secondBest > 0 && a.secondBest < b.secondBest;
    }
    if (bHas)
        return false;
    if (a.laps > b.laps)
        return true;
    if (a.laps != b.laps)
        return false;
    if (b.elapsed < 0)
        return true;
    if (a.elapsed < 0)
        return false;
    return a.elapsed < b.elapsed;
}

void setRaceGaps(TCompetitorInfo& x, const TCompetitorInfo& leader, const TCompetitorInfo* ahead,
                 const TSessionInfo& d)
{
    if (x.Laps == leader.Laps) {
        x.LapsBLeader = 0;
        x.TimeBLeader = x.ElapsedTime - leader.ElapsedTime;
        setGapText(x.DiffText, x.TimeBLeader, d);
    } else if (x.Laps == leader.Laps - 1 && (leader.ElapsedTime > x.ElapsedTime || lapsDown(x, leader) == 0)) {
        // Not a whole lap down (the leader is still behind on the road): a time, never "0L".
        x.LapsBLeader = 0;
        x.TimeBLeader = oneLapDownGap(x, leader, d);
        setGapText(x.DiffText, x.TimeBLeader, d);
    } else {
        x.LapsBLeader = lapsDown(x, leader);
        x.TimeBLeader = leader.ElapsedTime > x.ElapsedTime ? oneLapDownGap(x, leader, d)
                                                           : x.ElapsedTime - leader.ElapsedTime;
        setLapsDownText(x.DiffText, x.LapsBLeader);
    }

    if (!ahead) {
        x.LapsBPrec = 0;
        x.TimeBPrec = 0;
        setText(x.GapText, QLatin1StringView("---"));
    } else if (x.Laps == ahead->Laps) {
        x.LapsBPrec = 0;
        x.TimeBPrec = x.ElapsedTime - ahead->ElapsedTime;
        setGapText(x.GapText, x.TimeBPrec, d);
    } else if (x.Laps == ahead->Laps - 1 && (ahead->ElapsedTime > x.ElapsedTime || lapsDown(x, *ahead) == 0)) {
        x.LapsBPrec = 0;
        x.TimeBPrec = oneLapDownGap(x, *ahead, d);
        setGapText(x.GapText, x.TimeBPrec, d);
    } else {
        x.LapsBPrec = lapsDown(x, *ahead);
        x.TimeBPrec = ahead->ElapsedTime > x.ElapsedTime
            ? (x.ElapsedTime + x.LastLapTime) - (ahead->ElapsedTime + ahead->LastLapTime)
            : x.ElapsedTime - ahead->ElapsedTime;
        setLapsDownText(x.GapText, x.LapsBPrec);
    }
}

void setPracticeGaps(TCompetitorInfo& x, const TCompetitorInfo& leader, const TCompetitorInfo* ahead,
                     const TSessionInfo& d)
{
    x.LapsBLeader = 0;
    x.LapsBPrec = 0;
    if (!ahead) {
        x.TimeBLeader = 0;
        x.TimeBPrec = 0;
    } else {
        x.TimeBLeader = x.BestLapTime - leader.BestLapTime;
        x.TimeBPrec = x.BestLapTime - ahead->BestLapTime;
    }
    if (x.TimeBLeader > 0)
        setGapText(x.DiffText, x.TimeBLeader, d);
    else if (!x.DiffText.isEmpty())
        x.DiffText.clear();
    if (x.TimeBPrec > 0)
        setGapText(x.GapText, x.TimeBPrec, d);
    else if (!x.GapText.isEmpty())
        x.GapText.clear();
}

// Before a race the display order is the grid by start position.
void buildGridOrder(ArrayOfCompetitors& comps)
{
    const int32_t n = comps.length();
    TArrayOfScoreboard& order = freeDisplayBuffer();
    order.setLength(n + 1);
    for (TScoreboard& entry : order) {
        entry.CompetitorIndex = -1; // a start position nobody holds stays empty
        entry.Laps = 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        TCompetitorInfo& c = comps[i];
        if (c.StartPosition < 1)
            c.StartPosition = i + 1;
        c.Rank = int32_t(std::min<int64_t>(c.StartPosition, INT32_MAX));
        if (c.Rank <= n)
            order[c.Rank].CompetitorIndex = i;
    }
    DisplayOrder = order;
}

// Index handling -----------------------------------------------------------

std::map<int32_t, std::function<void(const std::vector<int32_t>&)>>& listeners()
{
    static std::map<int32_t, std::function<void(const std::vector<int32_t>&)>> all;
    return all;
}

int32_t mapIndex(int32_t index, const std::vector<int32_t>& oldToNew)
{
    if (index < 0)
        return index;
    return size_t(index) < oldToNew.size() ? oldToNew[size_t(index)] : -1;
}

void remapSession(TSessionInfo& s, const std::vector<int32_t>& oldToNew)
{
    s.NonTowLeaderIndex = mapIndex(s.NonTowLeaderIndex, oldToNew);
    s.LastRunningCarIndex = mapIndex(s.LastRunningCarIndex, oldToNew);
    s.FirstCarChecker = mapIndex(s.FirstCarChecker, oldToNew);
}

// The competitor key of the number sort: upper case without "X" and "T",
// padded on the left to three characters.
QString numberSortKey(const TCompetitorInfo& c)
{
    QString key = c.CarNo.toUpper();
    key.remove(QLatin1Char('X'));
    key.remove(QLatin1Char('T'));
    return PadLeft(key, 3, QStringLiteral(" "));
}

bool removedBySort(const TCompetitorInfo& c)
{
    if (c.CarNo.isEmpty())
        return true;
    if ((c.LastName + c.FirstName).trimmed().isEmpty())
        return true;
    return c.ClassName.isEmpty() && c.Status == QLatin1StringView("IN PIT");
}

} // namespace

QString FormatGapText(int64_t ticks, const TSessionInfo& session)
{
    QString text;
    setGapText(text, ticks, session);
    return text;
}

QString FormatLapsDownText(int32_t laps)
{
    QString text;
    setLapsDownText(text, laps);
    return text;
}

void BuildDisplayOrder()
{
    TSessionInfo& d = DisplaySessionInfo;
    ArrayOfCompetitors& comps = DisplayCompetitors;
    const int32_t n = comps.length();

    // 1. The grid before the start of a race.
    if (d.RunType.trimmed().toUpper() == QLatin1StringView("R") && beginsWith(d.TrackStatus, u'U')
        && beginsWith(d.SessionState, u'W')) {
        buildGridOrder(comps);
        return;
    }

    // 2, 3. Default run type; the first lap of a race keeps the grid.
    if (d.RunType.isEmpty())
        d.RunType = QStringLiteral("T");
    const bool race = isRace(d);
    if (race && DisplayOrder.length() >= 2 && validIndex(comps, DisplayOrder[1].CompetitorIndex)
        && comps[DisplayOrder[1].CompetitorIndex].Laps < 1)
        return;

    if (n > 0) {
        // 5. Placement pass.
        TArrayOfScoreboard& order = freeDisplayBuffer();
        const bool raceRule = beginsWith(d.RunType, u'R');
        int32_t arrivals = 0;
        auto include = [&arrivals](TCompetitorInfo& c) {
            if (c.CarNo.isEmpty() || (c.ElapsedTime < 0 && beginsWith(c.Status, u'I'))) {
                c.Rank = 0;
                return false;
            }
            // Pace and safety entries are listed once, in the tail.
            if (beginsWith(c.CarNumber, u'P')) {
                c.Rank = 0;
                return false;
            }
            c.Rank = ++arrivals;
            return true;
        };
        static std::vector<RunningKey> keys;
        int32_t filled = raceRule
            ? lv::orders::BuildKeyedInsertionOrder(order, comps, keys, include, runningKey, raceMovesAhead)
            : lv::orders::BuildKeyedInsertionOrder(order, comps, keys, include, runningKey, practiceMovesAhead);

        // 6. Tail pass.
        order.setLength(n + 1);
        for (int32_t i = 0; i < n; ++i) {
            if (comps[i].Rank == 0)
                order[++filled].CompetitorIndex = i;
        }
        order.setLength(filled + 1);

        // 7 - 9. Ranks and gaps.
        TScoreboard* o = order.data();
        TCompetitorInfo* c = comps.data();
        for (int32_t p = 1; p <= filled; ++p) {
            TCompetitorInfo& x = c[o[p].CompetitorIndex];
            const TCompetitorInfo& leader = c[o[1].CompetitorIndex];
            const TCompetitorInfo* ahead = p > 1 ? &c[o[p - 1].CompetitorIndex] : nullptr;
            x.Rank = p;
            if (race)
                setRaceGaps(x, leader, ahead, d);
            else
                setPracticeGaps(x, leader, ahead, d);
            o[p].Laps = x.Laps;
        }
        DisplayOrder = order;
    }

    // 10. Leader fields.
    if (DisplayOrder.length() >= 2 && validIndex(comps, DisplayOrder[1].CompetitorIndex)) {
        const TCompetitorInfo& leader = comps[DisplayOrder[1].CompetitorIndex];
        if (d.LeaderCarNumber != leader.CarNumber)
            d.LeaderCarNumber = leader.CarNumber;
        if (LiveSessionInfo.LeaderCarNumber != leader.CarNumber)
            LiveSessionInfo.LeaderCarNumber = leader.CarNumber;
        if (race) {
            d.LeaderLap = leader.CurrentLapNumber;
            LiveSessionInfo.LeaderLap = leader.CurrentLapNumber;
        } else {
            const int32_t last = DisplayOrder.last().CompetitorIndex;
            if (validIndex(comps, last))
                d.FinishAtLap = comps[last].Laps;
        }
    }

    // 11. Element 0 is the display order again.
    Scoreboards[0] = DisplayOrder;
}

void UpdateClassRank()
{
}

void RemapCompetitorIndexes(const std::vector<int32_t>& oldToNew)
{
    // Orders: each storage once, since several names may share one array.
    std::vector<const void*> done;
    auto remapOrder = [&](TArrayOfScoreboard& order) {
        const void* storage = order.data();
        if (!storage || std::find(done.begin(), done.end(), storage) != done.end())
            return;
        done.push_back(storage);
        for (int32_t p = 1; p < order.length(); ++p)
            order[p].CompetitorIndex = mapIndex(order[p].CompetitorIndex, oldToNew);
    };
    for (TArrayOfScoreboard& order : Scoreboards)
        remapOrder(order);
    // While replaying, the display order indexes the replay's competitors.
    if (!ReplayState.Replaying) {
        remapOrder(DisplayOrder);
        remapSession(DisplaySessionInfo, oldToNew);
    }

    OwnCarIndex = mapIndex(OwnCarIndex, oldToNew);
    MostImprovedCarIndex = mapIndex(MostImprovedCarIndex, oldToNew);
    remapSession(LiveSessionInfo, oldToNew);
    for (TClassLeader& leader : ClassLeaders)
        leader.LeaderIndex = mapIndex(leader.LeaderIndex, oldToNew);

    // Telemetry logs are kept per competitor index.
    if (TelemetryLogs.length() > 0) {
        std::vector<ArrayOfTelemetryData> old(TelemetryLogs.begin(), TelemetryLogs.end());
        int32_t newLength = 0;
        for (size_t i = 0; i < old.size(); ++i) {
            const int32_t to = mapIndex(int32_t(i), oldToNew);
            if (to >= 0)
                newLength = std::max(newLength, to + 1);
        }
        TelemetryLogs.setLength(newLength);
        for (ArrayOfTelemetryData& log : TelemetryLogs)
            log = ArrayOfTelemetryData{};
        for (size_t i = 0; i < old.size(); ++i) {
            const int32_t to = mapIndex(int32_t(i), oldToNew);
            if (to >= 0)
                TelemetryLogs[to] = std::move(old[i]);
        }
    }

    for (auto& [id, listener] : listeners()) {
        if (listener)
            listener(oldToNew);
    }
}

int32_t AddCompetitorIndexListener(std::function<void(const std::vector<int32_t>&)> listener)
{
    static int32_t nextId = 0;
    const int32_t id = ++nextId;
    listeners()[id] = std::move(listener);
    return id;
}

void RemoveCompetitorIndexListener(int32_t id)
{
    listeners().erase(id);
}

void RemoveCompetitor(int32_t index)
{
    const int32_t n = LiveCompetitors.length();
    if (index < 0 || index >= n)
        return;
    std::vector<int32_t> oldToNew(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        oldToNew[size_t(i)] = i < index ? i : (i == index ? -1 : i - 1);
    LiveCompetitors.remove(index);
    RemapCompetitorIndexes(oldToNew);
}

void SortCompetitorsByNumber()
{
    ArrayOfCompetitors& list = LiveCompetitors;
    const int32_t oldCount = list.length();

    // 1. Clean-up; origin[k] is the old index of the record now at k.
    std::vector<int32_t> origin(static_cast<size_t>(oldCount));
    std::iota(origin.begin(), origin.end(), 0);
    for (int32_t i = 0; i < list.length();) {
        if (removedBySort(list[i])) {
            list.remove(i);
            origin.erase(origin.begin() + i);
        } else {
            ++i;
        }
    }

    // 2, 3. A stable sort on the number key gives the bubble sort's order.
    const int32_t n = list.length();
    std::vector<QString> keys(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        keys[size_t(i)] = numberSortKey(list[i]);
    std::vector<int32_t> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    std::stable_sort(perm.begin(), perm.end(), [&keys](int32_t a, int32_t b) {
        return QString::compare(keys[size_t(a)], keys[size_t(b)], Qt::CaseSensitive) < 0;
    });
    // The records are moved within the same storage, which the display set shares.
    std::vector<TCompetitorInfo> moved;
    moved.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        moved.push_back(std::move(list[perm[size_t(i)]]));
    std::vector<int32_t> newOrigin(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        list[i] = std::move(moved[size_t(i)]);
        newOrigin[size_t(i)] = origin[size_t(perm[size_t(i)])];
    }

    // Every stored index follows its car.
    std::vector<int32_t> oldToNew(static_cast<size_t>(oldCount), -1);
    for (int32_t k = 0; k < n; ++k)
        oldToNew[size_t(newOrigin[size_t(k)])] = k;
    RemapCompetitorIndexes(oldToNew);

    // 4. Index maps from the ranks the feed supplied.
    IndexOrdersByRank();
}

void IndexOrdersByRank()
{
    const ArrayOfCompetitors& list = LiveCompetitors;
    const int32_t n = list.length();
    for (int32_t k = 0; k < n; ++k) {
        const TCompetitorInfo& c = list[k];
        if (c.Rank > 0 && c.Rank <= kMaxPositions) {
            growOrder(Scoreboards[0], c.Rank + 1);
            Scoreboards[0][c.Rank].CompetitorIndex = k;
        }
        if (c.ClassNr >= ClassLeaders.length() && c.ClassNr < kMaxPositions) {
            const int32_t from = ClassLeaders.length();
            ClassLeaders.setLength(c.ClassNr + 1);
            for (int32_t j = from; j < ClassLeaders.length(); ++j)
                ClassLeaders[j].LeaderIndex = -1;
            if (!c.ClassName.isEmpty())
                ClassLeaders[c.ClassNr].ClassName = c.ClassName;
        } else if (c.ClassNr >= 0 && c.ClassNr < ClassLeaders.length()
                   && ClassLeaders[c.ClassNr].ClassName.isEmpty() && !c.ClassName.isEmpty()) {
            ClassLeaders[c.ClassNr].ClassName = c.ClassName;
        }
        // The last place is a place too.
        if (c.OverallRank >= 1 && c.OverallRank <= n) {
            growOrder(Scoreboards[1], c.OverallRank + 1);
            Scoreboards[1][c.OverallRank].CompetitorIndex = k;
        }
    }

    // Positions within a class need no work here.
    UpdateClassRank();
}
