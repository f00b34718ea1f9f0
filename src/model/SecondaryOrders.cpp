#include "model/SecondaryOrders.h"

#include "model/OrderInsertion.h"

#include <QLatin1StringView>

#include <utility>

using lv::orders::beginsWith;
using lv::orders::validIndex;

namespace {

bool isActive(const TCompetitorInfo& c)
{
    return c.Status == QLatin1StringView("Active");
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
    auto running = [now](const TCompetitorInfo& c) {
        return isActive(c) && double(c.ElapsedTime) + 2.0 * double(c.LastLapTime) > now;
    };
    constexpr int64_t kNoLapTime = int64_t(1) << 30;

    order.setLength(n + 1);
    TScoreboard* o = order.data();
    TCompetitorInfo* c = comps.data();
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (c[i].CarNo.isEmpty())
            continue;
        int32_t p = ++filled;
        o[p].CompetitorIndex = i;
        while (p > 1) {
            const TCompetitorInfo& a = c[o[p].CompetitorIndex];
            const TCompetitorInfo& b = c[o[p - 1].CompetitorIndex];
            // A car with no real last lap stays; the car in front walks on.
            if (a.LastLapTime >= kNoLapTime) {
                --p;
                continue;
            }
            bool moves = false;
            if (a.LastLapTime > 0 && running(a)) {
                moves = b.LastLapTime == 0 || !isActive(b)
                    || double(b.ElapsedTime) + 2.0 * double(b.LastLapTime) < now
                    || a.LastLapTime < b.LastLapTime;
            }
            if (!moves) {
                if (isActive(a) && !(double(a.ElapsedTime) + 2.0 * double(a.LastLapTime) < now))
                    break;
                moves = a.Rank < b.Rank;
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
