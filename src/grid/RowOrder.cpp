/*
 * Turns the scoreboards into a list of row writes and clears for one of four orders. Scoreboard
 * entries are read from position 1, element 0 being skipped, and r counts the rows handed out.
 * Inconsistencies found on the way are collected in the result, so the caller builds the order,
 * carries out its Ops and passes the same result to ApplyRowOrderRepairs for a later build to
 * benefit. The pit lane list is a separate look-up over the same kind of scoreboard.
 */
#include "grid/RowOrder.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Rows a qualifying-lap rank may ask for, whatever the field's size.
constexpr int32_t kMaxRankRow = 999;

bool isActive(const TCompetitorInfo& c)
{
    return c.Status == QLatin1String("Active");
}

} // namespace

// Competitors and Order are dereferenced whatever the mode, so they must be set; Qualifying and
// NonTow are needed only in the modes that read them.
TRowOrder BuildResultRowOrder(const TRowOrderInput& in, bool sortScoreboard)
{
    TRowOrder out;
    const ArrayOfCompetitors& comps = *in.Competitors;
    const TArrayOfScoreboard& order = *in.Order;
    const auto valid = [&comps](int32_t i) { return comps.isValidIndex(i); };
    const auto shown = [&in](const TCompetitorInfo& c) { return !in.ClassShown || in.ClassShown(c); };
    const auto write = [&out](int row, int32_t i) { out.Ops.push_back({row, i}); };
    const auto clear = [&out](int row) { out.Ops.push_back({row, -1}); };
    int r = 0;

    switch (in.Mode) {
    case TRowOrderMode::QRankPlus:
        // Rows come straight from the ranks and may leave gaps. r stays 0 here, so LastRow says
        // nothing about the rows written.
        out.CountRows = false;
        if (in.QRankLap < 0) {
            out.QRankLapMissing = true;
            break;
        }
        // With 40 cars the limit is max(40, 999), so a rank of 1200 is dropped. Two cars with the
        // same rank both get an op for that row, the one later in the array coming last.
        for (int32_t i = 0; i < comps.length(); ++i) {
            const TCompetitorInfo& c = comps[i];
            // The rank comes from the feed: one far beyond any field makes no row.
            if (c.QualifyingLaps.length() > in.QRankLap && c.QualifyingLaps[in.QRankLap].Rank > 0
                && c.QualifyingLaps[in.QRankLap].Rank <= std::max(comps.length(), kMaxRankRow))
                write(c.QualifyingLaps[in.QRankLap].Rank, i);
        }
        break;
    case TRowOrderMode::NonTowRank: {
        const TArrayOfScoreboard& ntr = *in.NonTow;
        for (int32_t pos = 1; pos < ntr.length(); ++pos) {
            const int32_t i = ntr[pos].CompetitorIndex;
            if (!valid(i))
                continue;
            // Counted before the class filter, so hidden cars are part of OnTrack too.
            if (isActive(comps[i]))
                ++out.OnTrack;
            if (!shown(comps[i]))
                continue;
            write(++r, i);
        }
        // Cars without a non-tow rank follow below, in display order, provided they have an
        // overall rank.
        for (int32_t pos = 1; pos < order.length(); ++pos) {
            const int32_t i = order[pos].CompetitorIndex;
            if (!valid(i) || comps[i].NonTowRank != 0 || comps[i].Rank <= 0)
                continue;
            if (isActive(comps[i]))
                ++out.OnTrack;
            write(++r, i);
        }
        break;
    }
    case TRowOrderMode::QRank: {
        const TArrayOfScoreboard& q = *in.Qualifying;
        // Ranks given on the way count at once, as if written into the cars.
        std::unordered_map<int32_t, int32_t> given;
        // Looks at ranks given during this build first, because the competitor array itself is not
        // touched here.
        const auto rankOf = [&](int32_t k) {
            const auto it = given.find(k);
            return it != given.end() ? it->second : comps[k].QualifyingRank;
        };
        for (int32_t pos = 1; pos < q.length(); ++pos) {
            const int32_t i = q[pos].CompetitorIndex;
            if (!valid(i))
                continue;
            if (isActive(comps[i]))
                ++out.OnTrack;
            if (!shown(comps[i]))
                continue;
            ++r;
            const int32_t k = r < q.length() ? q[r].CompetitorIndex : -1;
            if (!valid(k)) {
                clear(r);
                continue;
            }
            if (rankOf(k) == r)
                write(r, k);
            else
                clear(r);
            // A car without a rank has just had its row cleared, since 0 never equals r. It is
            // given r now: car 7 in row 3 yields the fix (7, 3), and the second pass below then
            // sees rank 3 and does not list it again.
            if (rankOf(k) == 0) {
                given[k] = r;
                out.QualifyingRankFixes.emplace_back(k, r);
            }
        }
        for (int32_t pos = 1; pos < order.length(); ++pos) {
            const int32_t i = order[pos].CompetitorIndex;
            if (!valid(i) || rankOf(i) != 0 || comps[i].Rank <= 0)
                continue;
            if (isActive(comps[i]))
                ++out.OnTrack;
            write(++r, i);
        }
        break;
    }
    case TRowOrderMode::Overall:
        if (in.Improvements) {
            // Covers all cars, including hidden classes: a start from 8th and a rank of 5 gives 3,
            // and lost places give negative values.
            for (const TCompetitorInfo& c : comps)
                out.ImprovementList.push_back(int32_t(c.StartPosition - c.Rank));
            std::sort(out.ImprovementList.begin(), out.ImprovementList.end());
        }
        for (int32_t pos = 1; pos < order.length(); ++pos) {
            const int32_t i = order[pos].CompetitorIndex;
            if (!valid(i))
                continue;
            const TCompetitorInfo& c = comps[i];
            if (isActive(c))
                ++out.OnTrack;
            if (!shown(c))
                continue;
            ++r;
            // Rank is compared with the scoreboard position, not the row. With a class filter a
            // car at position 5 may be the third one shown, and is then written to row 3.
            if (!c.CarNumber.startsWith(QLatin1Char('P')) && c.Rank == pos) {
                write(r, i);
                continue;
            }
            // With nothing skipped above it, r equals pos, so this is a car whose number starts
            // with P standing at its own rank: its row is blanked and no repair is sought.
            if (c.Rank == r) {
                clear(r);
                continue;
            }
            // The entry at pos disagrees with its car's rank, so look for the car that does hold
            // rank pos; the first match is taken.
            int32_t found = -1;
            for (int32_t j = 0; j < comps.length(); ++j) {
                if (comps[j].Rank == pos) {
                    found = j;
                    break;
                }
            }
            // The repaired entry shows from the next refresh on.
            if (found >= 0)
                out.OrderRepairs.emplace_back(pos, found);
            else if (sortScoreboard)
                out.RebuildOrder = true;
            clear(r);
        }
        break;
    }
    out.LastRow = r;
    return out;
}

void ApplyRowOrderRepairs(const TRowOrder& o, ArrayOfCompetitors& competitors, TArrayOfScoreboard& displayOrder)
{
    // The indexes were taken at build time, so they are checked against the arrays passed in now.
    for (const auto& [k, rank] : o.QualifyingRankFixes) {
        if (competitors.isValidIndex(k))
            competitors[k].QualifyingRank = rank;
    }
    for (const auto& [pos, k] : o.OrderRepairs) {
        if (pos >= 0 && pos < displayOrder.length())
            displayOrder[pos].CompetitorIndex = k;
    }
}

QStringList PitLaneCarNumbers(const TArrayOfScoreboard& lane, const ArrayOfCompetitors& competitors)
{
    QStringList pit;
    for (int32_t pos = 1; pos < lane.length(); ++pos) {
        const int32_t i = lane[pos].CompetitorIndex;
        if (!competitors.isValidIndex(i))
            continue;
        const QString& n = competitors[i].CarNumber;
        // "7", "12" and "045T" pass; "12345" is too long and "P12" does not start with a digit.
        if (!n.isEmpty() && n.size() < 5 && n.front().isDigit())
            pit << n;
    }
    return pit;
}
