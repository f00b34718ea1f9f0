/*
 * Tests three orders of the cars, overall, non-tow and last lap, against a plain model that places
 * the cars one at a time. The model works on a copy of the current scoreboard and notes each car's
 * place without touching the cars. At every step the test makes random edits, builds the expected
 * order, calls the real update and compares entries, their Laps and the ranks. The expected order
 * has to be built first, because the update overwrites the scoreboard it starts from.
 */
#include "model/OrderInsertion.h"
#include "model/SecondaryOrders.h"

#include "OrdersTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ordertest;

namespace {

// The orders as the one-by-one placing builds them, on a copy of the order
// (the entries' Laps travel with them) and with the cars left as they are.
struct Expected {
    // Entry 0 is no place; the first car stands at index 1.
    TArrayOfScoreboard Order;
    std::vector<int32_t> Rank; // per competitor, 0 when not placed
};

bool LapsThenElapsed(const TCompetitorInfo& a, const TCompetitorInfo& b)
{
    // Strict on both keys, so with equal laps and equal elapsed time neither car goes ahead of the
    // other.
    return a.Laps > b.Laps || (a.Laps == b.Laps && b.ElapsedTime > a.ElapsedTime);
}

Expected ExpectedOverall()
{
    Expected e {Scoreboards[1].copy(), std::vector<int32_t>(size_t(DisplayCompetitors.length()), 0)};
    lv::orders::BuildInsertionOrder(
        e.Order, DisplayCompetitors,
        [](const TCompetitorInfo& c) { return !c.CarNo.isEmpty() && (c.OverallBestTime > 0 || c.ElapsedTime >= 0); },
        [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            // A car with a time beats one whose time is exactly 0, but not one at -1: with 60000
            // against -1 each test here fails. Equal times are split by the tie-break only if both
            // cars have one above 0, the smaller winning.
            if (a.OverallBestTime > 0) {
                if (b.OverallBestTime == 0 || b.OverallBestTime > a.OverallBestTime)
                    return true;
                return b.OverallBestTime == a.OverallBestTime && a.OverallTieBreakTime > 0
                    && b.OverallTieBreakTime > a.OverallTieBreakTime;
            }
            return a.OverallBestTime == 0 && b.OverallBestTime == 0 && LapsThenElapsed(a, b);
        });
    for (int32_t p = 1; p < e.Order.length(); ++p) {
        // Only the overall order takes Laps afresh from the cars; in the other two the entries
        // keep the Laps they had.
        e.Order[p].Laps = DisplayCompetitors[e.Order[p].CompetitorIndex].Laps;
        e.Rank[size_t(e.Order[p].CompetitorIndex)] = p;
    }
    return e;
}

Expected ExpectedNonTow()
{
    Expected e {Scoreboards[3].copy(), std::vector<int32_t>(size_t(DisplayCompetitors.length()), 0)};
    lv::orders::BuildInsertionOrder(
        e.Order, DisplayCompetitors,
        [](const TCompetitorInfo& c) { return !c.CarNo.isEmpty() && (c.NonTowTime > 0 || c.ElapsedTime >= 0); },
        [](const TCompetitorInfo& a, const TCompetitorInfo& b) {
            if (a.NonTowTime > 0)
                return b.NonTowTime == 0 || a.NonTowTime < b.NonTowTime;
            return a.NonTowTime == 0 && b.NonTowTime == 0 && LapsThenElapsed(a, b);
        });
    for (int32_t p = 1; p < e.Order.length(); ++p)
        e.Rank[size_t(e.Order[p].CompetitorIndex)] = p;
    return e;
}

Expected ExpectedLastLap()
{
    Expected e {Scoreboards[5].copy(), std::vector<int32_t>(size_t(DisplayCompetitors.length()), 0)};
    const ArrayOfCompetitors& comps = DisplayCompetitors;
    // Elapsed seconds in ticks: 1000 s at a resolution of 1 gives 1,000,000. A resolution of 0
    // counts as 1.
    const double now = DisplaySessionInfo.ElapsedSeconds * 1000.0 * std::max(1, DisplaySessionInfo.TimeResolution);
    auto active = [](const TCompetitorInfo& c) { return c.Status == QLatin1StringView("Active"); };
    // A car is overdue once two of its last laps have gone by since its last elapsed time. An
    // elapsed time of 900000 with a lap of 60000 gives 1,020,000, not yet overdue at 1,000,000.
    // Working in double keeps huge times from overflowing.
    auto due = [](const TCompetitorInfo& c) { return double(c.ElapsedTime) + 2.0 * double(c.LastLapTime); };
    const int32_t n = comps.length();
    // Room for entry 0 and all cars; it is cut to the number placed at the end, since cars without
    // a number are skipped.
    e.Order.setLength(n + 1);
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (comps[i].CarNo.isEmpty())
            continue;
        int32_t p = ++filled;
        e.Order[p].CompetitorIndex = i;
        while (p > 1) {
            const TCompetitorInfo& a = comps[e.Order[p].CompetitorIndex];
            const TCompetitorInfo& b = comps[e.Order[p - 1].CompetitorIndex];
            // Steps up without swapping: the car with the unreal lap stays where it is, and the
            // walk goes on with the car ahead of it, which may itself move up.
            if (a.LastLapTime >= (int64_t(1) << 30)) {
                --p;
                continue;
            }
            bool moves = false;
            if (a.LastLapTime > 0 && active(a) && due(a) > now)
                moves = b.LastLapTime == 0 || !active(b) || due(b) < now || a.LastLapTime < b.LastLapTime;
            if (!moves) {
                // A running car that is not overdue stops here instead of being placed by Rank.
                // One due exactly now stops too, as it is neither above nor below now. Stopped and
                // overdue cars go on to compare Rank.
                if (active(a) && !(due(a) < now))
                    break;
                moves = a.Rank < b.Rank;
            }
            if (!moves)
                break;
            std::swap(e.Order[p], e.Order[p - 1]);
            --p;
        }
    }
    e.Order.setLength(filled + 1);
    for (int32_t p = 1; p < e.Order.length(); ++p)
        e.Rank[size_t(e.Order[p].CompetitorIndex)] = p;
    return e;
}

void ExpectSame(const Expected& e, const TArrayOfScoreboard& order, int32_t TCompetitorInfo::*rank,
                const char* what, int round, int step)
{
    ASSERT_EQ(order.length(), e.Order.length()) << what << " " << round << "/" << step;
    for (int32_t p = 0; p < order.length(); ++p) {
        ASSERT_EQ(order[p].CompetitorIndex, e.Order[p].CompetitorIndex) << what << " " << round << "/" << step << " @" << p;
        ASSERT_EQ(order[p].Laps, e.Order[p].Laps) << what << " " << round << "/" << step << " @" << p;
    }
    for (int32_t i = 0; i < DisplayCompetitors.length(); ++i) {
        // Cars that were not placed are skipped, so nothing is asked of the rank they are left
        // with.
        if (e.Rank[size_t(i)] > 0) {
            ASSERT_EQ(DisplayCompetitors[i].*rank, e.Rank[size_t(i)]) << what << " " << round << "/" << step;
        }
    }
}

} // namespace

// The orders are kept from one rebuild to the next (and found by sorting
// while the rules rank the cars by a key): over many rounds of random edits
// they stay what placing the cars one by one gives, down to each entry's Laps.
// Values come from small sets so that ties, negative and missing times, cars
// without a number, cars stopped or overdue and unreal last laps all occur,
// sometimes for one car only and sometimes for none.
TEST(SecondaryOrdersKept, EqualThePlacingOneByOneOverRandomEdits)
{
    std::mt19937 rng(29);
    auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    for (int round = 0; round < 60; ++round) {
        ResetWithTrack();
        DisplaySessionInfo = LiveSessionInfo;
        DisplaySessionInfo.ElapsedSeconds = 1000; // 1,000,000 ticks
        // Calm rounds keep every car running with a time, as most of a race is.
        const bool calm = round % 3 != 0;
        auto edit = [&](TCompetitorInfo& c) {
            // Both ends of pick are included, so an odd value comes up once in 41 draws in a calm
            // round and once in 5 otherwise.
            const int32_t odd = calm ? 40 : 4;
            c.OverallBestTime = pick(0, odd) == 0 ? pick(-1, 0) : 60000 + pick(0, 4) * 100;
            c.OverallTieBreakTime = pick(0, odd) == 0 ? 0 : 1 + pick(0, 3);
            c.NonTowTime = pick(0, odd) == 0 ? pick(-1, 0) : 60000 + pick(0, 6) * 100;
            c.Laps = pick(5, 8);
            c.ElapsedTime = pick(0, odd) == 0 ? -1 : 900000 + pick(0, 5) * 20000;
            c.LastLapTime = pick(0, odd) == 0 ? (pick(0, 2) == 0 ? int64_t(1) << 30 : pick(-1, 0))
                                              : 60000 + pick(0, 5) * 1000;
            // Has to follow LastLapTime, which it uses: a lap of 60000 gives 880000, and 880000 +
            // 120000 is exactly now.
            if (pick(0, odd) == 0)
                c.ElapsedTime = 1000000 - 2 * c.LastLapTime; // due exactly now
            c.Rank = pick(1, 6);
            const bool inPit = pick(0, odd) == 0;
            switch (pick(0, 3)) { // the status as a constant, a new text, changed in place or shared
            case 0:
                c.Status = inPit ? QStringLiteral("In Pit") : QStringLiteral("Active");
                break;
            case 1:
                c.Status = QString::fromLatin1(inPit ? "In Pit" : "Active");
                break;
            case 2:
                if (!c.Status.isEmpty()) {
                    // The status test is case-sensitive, so "active" no longer counts as running,
                    // and "In Pit" turned into "An Pit" does not start to.
                    c.Status[0] = inPit ? QLatin1Char('a') : QLatin1Char('A');
                    break;
                }
                [[fallthrough]];
            default:
                c.Status = LiveCompetitors[pick(0, LiveCompetitors.length() - 1)].Status;
            }
            // Nothing in edit gives the number back, so the car is out of the orders for the rest
            // of the round.
            if (pick(0, odd * 3) == 0)
                c.CarNo.clear();
        };
        const int cars = pick(1, 20);
        for (int i = 0; i < cars; ++i)
            edit(LiveCompetitors[AddCar(QString::number(i))]);
        for (int step = 0; step < 40; ++step) {
            if (pick(0, 15) == 0)
                edit(LiveCompetitors[AddCar(QString::number(LiveCompetitors.length()))]);
            // May be zero edits, so an order is also rebuilt with nothing changed.
            for (int m = pick(0, 3); m > 0; --m)
                edit(LiveCompetitors[pick(0, LiveCompetitors.length() - 1)]);
            // Other code writes into the orders between rebuilds.
            for (TArrayOfScoreboard* o : {&Scoreboards[1], &Scoreboards[3], &Scoreboards[5]}) {
                // Entry 0 can be hit as well, and ExpectSame compares it too.
                if (pick(0, 5) == 0 && o->length() > 1)
                    (*o)[pick(0, o->length() - 1)].Laps = pick(0, 9);
                if (pick(0, 10) == 0)
                    o->setLength(pick(0, LiveCompetitors.length() + 3));
            }

            const Expected overall = ExpectedOverall();
            UpdateOverallOrder();
            ExpectSame(overall, Scoreboards[1], &TCompetitorInfo::OverallRank, "overall", round, step);

            const Expected nonTow = ExpectedNonTow();
            UpdateNonTowOrder();
            ExpectSame(nonTow, Scoreboards[3], &TCompetitorInfo::NonTowRank, "non-tow", round, step);
            // The leader is entry 1, so an order of fewer than two entries has none, and the index
            // is then -1 and the time 0.
            const int32_t leader = nonTow.Order.length() >= 2 ? nonTow.Order[1].CompetitorIndex : -1;
            ASSERT_EQ(DisplaySessionInfo.NonTowLeaderIndex, leader);
            ASSERT_EQ(DisplaySessionInfo.NonTowLeaderTime, leader >= 0 ? LiveCompetitors[leader].NonTowTime : 0);

            const Expected lastLap = ExpectedLastLap();
            UpdateLLROrder();
            ExpectSame(lastLap, Scoreboards[5], &TCompetitorInfo::LastLapRank, "last lap", round, step);
        }
    }
    ResetModelState();
}
