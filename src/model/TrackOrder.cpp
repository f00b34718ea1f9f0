#include "model/TrackOrder.h"

#include "model/OrderInsertion.h"
#include "model/TextCompare.h"
#include "util/TimeFormat.h"

#include <QLatin1StringView>

#include <algorithm>
#include <utility>
#include <vector>

using lv::orders::beginsWith;
using lv::orders::validIndex;

namespace {

bool isInPit(const QString& status)
{
    return status.compare(QLatin1StringView("IN PIT"), Qt::CaseInsensitive) == 0;
}

bool onTrack(const TCompetitorInfo& c)
{
    if (lv::sameText(c.Status, QLatin1StringView("Active")))
        return true;
    const QString& line = c.Telemetry.LastLine;
    const bool inPit = isInPit(c.Status);
    if (inPit) {
        if (!line.isEmpty() && line == BlendLine)
            return true;
        return line.startsWith(QLatin1StringView("PT")) || line.startsWith(QLatin1StringView("PSS"));
    }
    return !line.isEmpty() && !beginsWith(line, u'P') && line != QLatin1StringView("SFP");
}

// What the track and pit-lane orders compare of a car, taken once per rebuild.
struct RoadKey {
    int32_t line = 0;         // Telemetry.TrackLineIndex
    int32_t crossed = 0;      // Telemetry.LastCrossingTime
    int32_t rank = 0;
    double receivedAt = 0;    // Telemetry.ReceivedAt
    double pitEntry = 0;      // PitEntryTime
    double lastEntry = 0;     // EntryTime of the last pit-lane passage
    bool hasPassages = false;
};

// The track order compares the line, the crossing and the rank alone; the
// pit-lane fields (the last passage is three reads away) are taken for the
// cars in the pit lane only.
RoadKey trackKey(const TCompetitorInfo& c)
{
    RoadKey k;
    k.line = c.Telemetry.TrackLineIndex;
    k.crossed = c.Telemetry.LastCrossingTime;
    k.rank = c.Rank;
    return k;
}

RoadKey pitLaneKey(const TCompetitorInfo& c)
{
    RoadKey k = trackKey(c);
    k.receivedAt = c.Telemetry.ReceivedAt;
    k.pitEntry = c.PitEntryTime;
    k.hasPassages = !c.SectionTimes.isEmpty();
    k.lastEntry = k.hasPassages ? c.SectionTimes.last().EntryTime : 0;
    return k;
}

// Position within the lap: the later timing line first; at the same line the
// earlier crossing, and without crossing times the better rank.
bool trackMovesAhead(const RoadKey& a, const RoadKey& b)
{
    if (a.line > b.line)
        return true;
    if (a.line != b.line)
        return false;
    if (a.crossed < b.crossed)
        return true;
    if (a.crossed > 0 || b.crossed > 0)
        return false;
    return a.rank < b.rank;
}

// Progress down the pit lane: cars past the pit-in line first, then the later
// line, then the later telemetry.
bool pitLaneMovesAhead(const RoadKey& a, const RoadKey& b, int32_t pitIn)
{
    const bool aPast = a.line >= pitIn;
    const bool bPast = b.line >= pitIn;
    if (aPast != bPast)
        return aPast;
    if (a.line > b.line)
        return true;
    if (a.line != b.line)
        return false;
    return b.receivedAt > a.receivedAt;
}

// Pit entry order: the earlier pit entry first.
bool pitEntrySwaps(const RoadKey& a, const RoadKey& b)
{
    if (a.pitEntry > 0 && b.pitEntry > 0 && a.pitEntry < b.pitEntry)
        return true;
    if (a.lastEntry > 0)
        return !b.hasPassages || b.lastEntry == 0 || a.lastEntry < b.lastEntry;
    return false;
}

void appendRoad(TArrayOfScoreboard& road, int32_t& filled, int32_t index, TCompetitorInfo& c)
{
    if (filled + 1 >= road.length())
        return;
    ++filled;
    road[filled].CompetitorIndex = index;
    road[filled].Laps = c.CurrentLapNumber;
    c.TrackPosition = filled;
}

} // namespace

void UpdateTrackOrder(bool pitEntryOrder)
{
    ArrayOfCompetitors& comps = DisplayCompetitors;
    const int32_t n = comps.length();
    if (n == 0)
        return;
    TCompetitorInfo* c = comps.data();
    TArrayOfScoreboard& track = Scoreboards[6];
    TArrayOfScoreboard& pit = Scoreboards[7];
    TArrayOfScoreboard& road = Scoreboards[8];

    // 2 - 4. Classification and placement of both lists in one pass.
    track.setLength(n + 1);
    pit.setLength(n + 1);
    TScoreboard* t = track.data();
    TScoreboard* pl = pit.data();
    t[0].CompetitorIndex = -1;
    pl[0].CompetitorIndex = -1;
    int32_t onTrackCount = 0;
    int32_t inPitCount = 0;
    int32_t highestLap = 0;
    const int32_t pitIn = PitInLineIndex;
    static std::vector<RoadKey> keys;
    keys.resize(size_t(n));
    const RoadKey* k = keys.data();
    // With no crossing time below 0 the track order is a strict weak ordering:
    // each car's place in the cars before it can then be found by halving, which
    // gives the place the step-by-step insertion would find.
    bool halving = true;
    for (int32_t i = 0; i < n; ++i) {
        TCompetitorInfo& car = c[i];
        car.TrackPosition = 0;
        if (car.CarNo.isEmpty())
            continue;
        if (onTrack(car)) {
            highestLap = std::max(highestLap, car.CurrentLapNumber);
            keys[size_t(i)] = trackKey(car);
            halving = halving && keys[size_t(i)].crossed >= 0;
            int32_t p = ++onTrackCount;
            t[p].CompetitorIndex = i;
            if (halving) {
                const TScoreboard entry = t[p];
                const RoadKey& key = k[i];
                auto behind = [k, &key](const TScoreboard&, const TScoreboard& e) {
                    return trackMovesAhead(key, k[e.CompetitorIndex]);
                };
                const TScoreboard* at = std::upper_bound(t + 1, t + p, entry, behind);
                const int32_t to = int32_t(at - t);
                for (int32_t q = p; q > to; --q)
                    t[q] = t[q - 1];
                t[to] = entry;
                continue;
            }
            while (p > 1 && trackMovesAhead(k[t[p].CompetitorIndex], k[t[p - 1].CompetitorIndex])) {
                std::swap(t[p], t[p - 1]);
                --p;
            }
        } else if (!lv::sameText(car.CarNumber, QLatin1StringView("PPS")) && isInPit(car.Status)) {
            keys[size_t(i)] = pitLaneKey(car);
            int32_t p = ++inPitCount;
            pl[p].CompetitorIndex = i;
            if (pitEntryOrder) {
                for (; p > 1; --p) {
                    if (pitEntrySwaps(k[pl[p].CompetitorIndex], k[pl[p - 1].CompetitorIndex]))
                        std::swap(pl[p], pl[p - 1]);
                }
            } else {
                while (p > 1
                       && pitLaneMovesAhead(k[pl[p].CompetitorIndex], k[pl[p - 1].CompetitorIndex], pitIn)) {
                    std::swap(pl[p], pl[p - 1]);
                    --p;
                }
            }
        }
    }

    // 5. Lengths; positions of the road order not filled below hold no car.
    track.setLength(onTrackCount + 1);
    pit.setLength(inPitCount + 1);
    road.setLength(onTrackCount + inPitCount + 1);
    for (TScoreboard& entry : road) {
        entry.CompetitorIndex = -1;
        entry.Laps = 0;
    }

    // 6. Road order from the leader.
    const TSessionInfo& d = DisplaySessionInfo;
    const bool raceWithOrder = d.RunType == QLatin1StringView("R") && DisplayOrder.length() >= 2;
    const bool byRank = raceWithOrder
        && (d.TrackStatus == QLatin1StringView("U") || DisplayOrder[1].Laps < 1);
    const double startDateTime = LiveSessionInfo.StartDateTime;
    int32_t filled = 0;
    int32_t leaderAt = 0;
    for (int32_t q = 1; q <= onTrackCount; ++q) {
        const int32_t index = track[q].CompetitorIndex;
        if (!validIndex(comps, index))
            continue;
        TCompetitorInfo& car = c[index];
        if (car.Laps < 1) {
            const bool started = car.ElapsedTime > 0
                || (startDateTime > 0 && car.Telemetry.ReceivedAt > startDateTime);
            car.CurrentLapNumber = started ? 1 : 0;
        }
        track[q].Laps = car.CurrentLapNumber;

        if (raceWithOrder && leaderAt == 0) {
            const bool isLeader = byRank ? car.Rank == 1 : car.CurrentLapNumber >= highestLap;
            if (isLeader) {
                appendRoad(road, filled, index, car);
                leaderAt = q;
            }
            continue;
        }
        appendRoad(road, filled, index, car);
        const int32_t firstIndex = road[1].CompetitorIndex;
        if (!validIndex(comps, firstIndex))
            continue;
        const TCompetitorInfo& first = c[firstIndex];
        const bool behindOnRoad = car.Telemetry.TimeLineIndex < first.Telemetry.TimeLineIndex
            || (car.Telemetry.TimeLineIndex == first.Telemetry.TimeLineIndex
                && first.LineCrossingTime < car.LineCrossingTime);
        if (car.Laps < first.Laps && behindOnRoad)
            car.LapsBLeader = std::max(first.Laps - car.Laps, 0);
    }

    // 7. The cars that were ahead of the leader on the road follow it.
    for (int32_t q = 1; q < leaderAt; ++q) {
        const int32_t index = track[q].CompetitorIndex;
        if (validIndex(comps, index))
            appendRoad(road, filled, index, c[index]);
    }

    // 8. The pit lane last.
    for (int32_t q = 1; q <= inPitCount; ++q) {
        const int32_t index = pit[q].CompetitorIndex;
        if (!validIndex(comps, index))
            continue;
        pit[q].Laps = c[index].CurrentLapNumber;
        appendRoad(road, filled, index, c[index]);
    }

    // 9. The reference car's copy.
    if (validIndex(comps, OwnCarIndex))
        OwnCar = comps[OwnCarIndex];
}

void SetGapOnTrackText(TCompetitorInfo& competitor)
{
    const TSessionInfo& s = LiveSessionInfo;
    if (competitor.Status != QLatin1StringView("Active")
        || competitor.Telemetry.TimeLineIndex >= LiveTrackData.TimeLines.length()) {
        if (!competitor.GapOnTrackText.isEmpty())
            competitor.GapOnTrackText.clear();
        return;
    }
    const int32_t gap = competitor.GapOnTrack;
    if (gap <= 0)
        return;
    const int32_t resolution = s.TimeResolution > 0 ? s.TimeResolution : 1;
    const int decimals = std::max(0, std::min(s.NullTime, DisplayPrecision));
    const QString t = FormatTimeValue(true, decimals, double(gap) / 1000.0 / resolution);
    if (gap < 100 * resolution)
        competitor.GapOnTrackText = QStringLiteral("**") + t;
    else if (gap < 250 * resolution)
        competitor.GapOnTrackText = QLatin1Char('+') + t;
    else if (gap < 500 * resolution)
        competitor.GapOnTrackText = QLatin1Char('*') + t;
    else
        competitor.GapOnTrackText = t;
}
