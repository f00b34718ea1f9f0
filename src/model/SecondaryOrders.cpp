#include "model/SecondaryOrders.h"

#include "model/OrderInsertion.h"
#include "model/TextCompare.h"

#include <QLatin1StringView>

#include <utility>
#include <vector>

using lv::orders::beginsWith;
using lv::orders::validIndex;

namespace {

bool isActive(const TCompetitorInfo& c)
{
    return lv::sameText(c.Status, QLatin1StringView("Active"));
}

// Cars without a time of their own: more laps first, then the smaller
// elapsed time.
bool lapsThenElapsed(const TCompetitorInfo& a, const TCompetitorInfo& b)
{
    if (a.Laps > b.Laps)
        return true;
    if (a.Laps != b.Laps)
        return false;
    return b.ElapsedTime > a.ElapsedTime;
}

// The session time in ticks, compared in floating point.
double sessionTicks(const TSessionInfo& s)
{
    return s.ElapsedSeconds * 1000.0 * (s.TimeResolution > 0 ? s.TimeResolution : 1);
}

} // namespace

void UpdateOverallOrder()
{
    ArrayOfCompetitors& comps = DisplayCompetitors;
    TArrayOfScoreboard& order = Scoreboards[1];
    lv::orders::BuildInsertionOrder(
        order, comps,
        [](const TCompetitorInfo& c) {
            return !c.CarNo.isEmpty() && (c.OverallBestTime > 0 || c.ElapsedTime >= 0);
        },
        [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            if (a.OverallBestTime > 0) {
                if (b.OverallBestTime == 0 || b.OverallBestTime > a.OverallBestTime)
                    return true;
                return b.OverallBestTime == a.OverallBestTime && a.OverallTieBreakTime > 0
                    && b.OverallTieBreakTime > a.OverallTieBreakTime;
            }
            if (a.OverallBestTime == 0 && b.OverallBestTime == 0)
                return lapsThenElapsed(a, b);
            return false;
        });
    for (int32_t p = 1; p < order.length(); ++p) {
        TCompetitorInfo& c = comps[order[p].CompetitorIndex];
        c.OverallRank = p;
        order[p].Laps = c.Laps;
    }
}

void UpdateNonTowOrder()
{
    ArrayOfCompetitors& comps = DisplayCompetitors;
    TArrayOfScoreboard& order = Scoreboards[3];
    lv::orders::BuildInsertionOrder(
        order, comps,
        [](const TCompetitorInfo& c) {
            return !c.CarNo.isEmpty() && (c.NonTowTime > 0 || c.ElapsedTime >= 0);
        },
        [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            if (a.NonTowTime > 0)
                return b.NonTowTime == 0 || a.NonTowTime < b.NonTowTime;
            if (a.NonTowTime == 0 && b.NonTowTime == 0)
                return lapsThenElapsed(a, b);
            return false;
        });
    for (int32_t p = 1; p < order.length(); ++p)
        comps[order[p].CompetitorIndex].NonTowRank = p;

    TSessionInfo& d = DisplaySessionInfo;
    if (order.length() >= 2 && validIndex(comps, order[1].CompetitorIndex)) {
        d.NonTowLeaderIndex = order[1].CompetitorIndex;
        d.NonTowLeaderTime = comps[order[1].CompetitorIndex].NonTowTime;
    } else {
        d.NonTowLeaderIndex = -1;
        d.NonTowLeaderTime = 0;
    }
}

void UpdateLLROrder()
{
    ArrayOfCompetitors& comps = DisplayCompetitors;
    TArrayOfScoreboard& order = Scoreboards[5];
    const double now = sessionTicks(DisplaySessionInfo);
    const int32_t n = comps.length();
    constexpr int64_t kNoLapTime = int64_t(1) << 30;

    // What the rule compares of each car, taken once per rebuild: the
    // insertion compares a car many times, and its status is a text.
    struct LapKey {
        int64_t lastLap = 0;
        int32_t rank = 0;
        bool active = false;
        bool running = false; // active, and its last lap not yet twice over
        bool overdue = false; // elapsed time + twice the last lap before now
    };
    static std::vector<LapKey> keys;
    keys.resize(size_t(n));

    order.setLength(n + 1);
    TScoreboard* o = order.data();
    TCompetitorInfo* c = comps.data();
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (c[i].CarNo.isEmpty())
            continue;
        LapKey& key = keys[size_t(i)];
        const double due = double(c[i].ElapsedTime) + 2.0 * double(c[i].LastLapTime);
        key.lastLap = c[i].LastLapTime;
        key.rank = c[i].Rank;
        key.active = isActive(c[i]);
        key.running = key.active && due > now;
        key.overdue = due < now;

        int32_t p = ++filled;
        o[p].CompetitorIndex = i;
        while (p > 1) {
            const LapKey& a = keys[size_t(o[p].CompetitorIndex)];
            const LapKey& b = keys[size_t(o[p - 1].CompetitorIndex)];
            // A car with no real last lap stays; the car in front walks on.
            if (a.lastLap >= kNoLapTime) {
                --p;
                continue;
            }
            bool moves = false;
            if (a.lastLap > 0 && a.running)
                moves = b.lastLap == 0 || !b.active || b.overdue || a.lastLap < b.lastLap;
            if (!moves) {
                if (a.active && !a.overdue)
                    break;
                moves = a.rank < b.rank;
            }
            if (!moves)
                break;
            std::swap(o[p], o[p - 1]);
            --p;
        }
    }
    order.setLength(filled + 1);
    for (int32_t p = 1; p < order.length(); ++p) {
        if (validIndex(comps, order[p].CompetitorIndex))
            comps[order[p].CompetitorIndex].LastLapRank = p;
    }
}

void UpdateProjectedOrder()
{
    const TSessionInfo& d = DisplaySessionInfo;
    if (d.TrackStatus.isEmpty() || beginsWith(d.TrackStatus, u'C') || beginsWith(d.TrackStatus, u'U'))
        return;
    const bool race = d.RunType == QLatin1StringView("R");
    ArrayOfCompetitors& comps = DisplayCompetitors;
    TArrayOfScoreboard& order = Scoreboards[4];
    auto include = [](const TCompetitorInfo& c) { return !c.CarNo.isEmpty(); };
    // The rules order the cars strictly (and may be placed by halving) while
    // every car has a line index, and every projected time is 0 or more.
    bool strict = true;
    for (const TCompetitorInfo& c : comps) {
        if (include(c) && (race ? c.Telemetry.TimeLineIndex <= -1 : c.ProjectedBestTime < 0))
            strict = false;
    }
    if (race) {
        auto movesAhead = [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            if (b.CurrentLapNumber < a.CurrentLapNumber)
                return true;
            if (b.CurrentLapNumber != a.CurrentLapNumber)
                return false;
            const int32_t ai = a.Telemetry.TimeLineIndex;
            const int32_t bi = b.Telemetry.TimeLineIndex;
            // A car without a line index stops behind the cars of its lap.
            if (ai <= -1 || bi <= -1)
                return false;
            if (ai != bi)
                return ai > bi;
            if (a.LineCrossingTime != b.LineCrossingTime)
                return b.LineCrossingTime > a.LineCrossingTime;
            return a.LastCrossingTime < b.LastCrossingTime;
        };
        if (strict)
            lv::orders::BuildOrderByHalving(order, comps, include, movesAhead);
        else
            lv::orders::BuildInsertionOrder(order, comps, include, movesAhead);
    } else {
        auto movesAhead = [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            return a.ProjectedBestTime > 0
                && (b.ProjectedBestTime == 0 || a.ProjectedBestTime < b.ProjectedBestTime);
        };
        if (strict)
            lv::orders::BuildOrderByHalving(order, comps, include, movesAhead);
        else
            lv::orders::BuildInsertionOrder(order, comps, include, movesAhead);
    }
    for (int32_t p = 1; p < order.length(); ++p) {
        if (!validIndex(comps, order[p].CompetitorIndex))
            continue;
        TCompetitorInfo& c = comps[order[p].CompetitorIndex];
        c.ProjectedLapPosition = p;
        if (race)
            c.ProjectedPosition = p;
    }
}

int32_t FindMostImprovedCar()
{
    int32_t best = -1;
    int64_t bestGain = 0;
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        const TCompetitorInfo& c = LiveCompetitors[i];
        const int64_t gain = c.StartPosition - c.Rank;
        if (best == -1 || gain > bestGain
            || (gain == bestGain && c.Rank < LiveCompetitors[best].Rank)) {
            best = i;
            bestGain = gain;
        }
    }
    return best;
}
