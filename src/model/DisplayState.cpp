/*
 * Works out each car's average lap time and laps to go, projects the finish, flags live cars that
 * have stopped and fills the graph palette. A refresh republishes the display set, averages the
 * car's laps, derives its laps to go, and for the rank 1 car projects a finish that then sets the
 * other cars' laps to go. That projection stays in the session record, where later refreshes of
 * other cars read it. Car times count 1000 * resolution units per second; the projected finish is
 * in seconds.
 */
#include "model/DisplayState.h"

#include "model/DisplayTick.h"

#include "model/Stints.h"
#include "util/Colors.h"
#include "util/Held.h"
#include "util/NumberText.h"

#include <QLatin1StringView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool beginsWith(const QString& text, char c)
{
    return !text.isEmpty() && text.front() == QLatin1Char(c);
}

bool emptyOrChequered(const QString& trackStatus)
{
    return trackStatus.isEmpty() || beginsWith(trackStatus, 'K');
}

// Trunc((remaining) / divisor) + 1 within the Integer range.
int32_t lapsIn(double remaining, double divisor)
{
    // The lap in progress counts as one: 250000 left at 100000 a lap gives trunc(2.5) + 1 = 3. An
    // exact 200000 also gives 3, and -50000 still gives 1, since trunc rounds towards zero.
    const double laps = std::trunc(remaining / divisor) + 1.0;
    if (!std::isfinite(laps))
        return laps > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    return int32_t(std::clamp(laps, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

int32_t capToAnnounced(int32_t announced, int32_t x)
{
    return announced == 0 ? x : std::min(announced, x);
}

bool isReferenceCar(const TCompetitorInfo& c)
{
    return c.CarNumber == OwnCar.CarNumber;
}

// Walks back from the newest lap until LapsToAverage laps qualify. Both a lap and the one before
// it must pass, so a failing lap 8 also drops lap 9. If none qualify the average stays 0, which
// the other methods read as unknown. Laps must be a valid index.
void averageLapTime(TCompetitorInfo& c)
{
    c.AverageLapTime = 0;
    int64_t sum = 0;
    int32_t counted = 0;
    for (int32_t l = c.Laps; l > 0 && counted < LapsToAverage; --l) {
        // Const access keeps this read from lowering the laps' write mark, which would make totals
        // kept over them redo work.
        const TLapTimes& lap = std::as_const(c.LapTimes)[l];
        const TLapTimes& previous = std::as_const(c.LapTimes)[l - 1];
        if (beginsWith(lap.TrackStatus, 'G') && beginsWith(previous.TrackStatus, 'G')
            && lap.LapStatus == QLatin1StringView("T") && previous.LapStatus == QLatin1StringView("T")) {
            sum += lap.LapTime;
            ++counted;
        }
    }
    if (counted > 0) {
        const double avg = RoundHalfEven(double(sum) / counted);
        c.AverageLapTime = int32_t(std::clamp(avg, 0.0, double(std::numeric_limits<int32_t>::max())));
    }
}

// A timed session uses the average, then the best, then the last lap as pace. Without one, the
// session's own lap count applies, or the distance left to FinishAtLap if that is smaller.
void lapsToGo(TCompetitorInfo& c, const TSessionInfo& s, double d)
{
    const bool timed = s.SessionDuration > 60;
    const double remaining = d - double(c.ElapsedTime);
    if (timed && c.AverageLapTime > 0) {
        c.LapsToGo = emptyOrChequered(c.TrackStatus)
            ? 0
            : capToAnnounced(s.LapsToGo, lapsIn(remaining, c.AverageLapTime));
    } else if (timed && c.BestLapTime > 0) {
        c.LapsToGo = capToAnnounced(s.LapsToGo, lapsIn(remaining, double(c.BestLapTime)));
    } else if (timed && c.LastLapTime > 0) {
        c.LapsToGo = capToAnnounced(s.LapsToGo, lapsIn(remaining, double(c.LastLapTime)));
    } else if (s.LapsToGo >= 99999) {
        c.LapsToGo = 0;
    } else if (s.FinishAtLap > 0) {
        c.LapsToGo = std::min(s.FinishAtLap - c.Laps, s.LapsToGo);
    } else {
        c.LapsToGo = s.LapsToGo;
    }

    // The override replaces the figure chosen above; in a timed session FinishAtLap limits it, but
    // the announced laps do not.
    if (isReferenceCar(c) && c.AverageLapTimeOverride > 0 && !emptyOrChequered(c.TrackStatus)) {
        c.LapsToGo = timed ? lapsIn(remaining, c.AverageLapTimeOverride) : s.LapsToGo;
        if (s.FinishAtLap > 0)
            c.LapsToGo = std::min(c.LapsToGo, s.FinishAtLap - c.Laps);
    }
}

void projectFinish(TCompetitorInfo& leader, TSessionInfo& s, int32_t resolution)
{
    ProjectedLeaderLapTime = leader.AverageLapTime > 0
        ? leader.AverageLapTime
        : int32_t(std::clamp<int64_t>(leader.LastLapTime, 0, std::numeric_limits<int32_t>::max()));
    // Under any other status LapsRemainingAtEnd keeps its earlier value, which the projection
    // below still uses.
    if (beginsWith(s.TrackStatus, 'G') || beginsWith(s.TrackStatus, 'R') || beginsWith(s.TrackStatus, 'U')
        || beginsWith(s.TrackStatus, 'Y')) {
        s.LapsRemainingAtEnd = s.FinishAtLap > 0 && leader.Laps < s.FinishAtLap
            ? std::min(s.FinishAtLap - leader.Laps, leader.LapsToGo)
            : leader.LapsToGo;
    }
    // A lap time of an hour or more leaves the previous projection in place. Otherwise 10 laps of
    // 90000 after 3600000 elapsed, at resolution 1, give 4500 seconds. A product outside the
    // 32-bit range gives 0, read as no projection.
    if (int64_t(ProjectedLeaderLapTime) < int64_t(3600000) * resolution) {
        const int64_t product = int64_t(s.LapsRemainingAtEnd) * ProjectedLeaderLapTime;
        if (product > std::numeric_limits<int32_t>::max() || product < std::numeric_limits<int32_t>::min())
            s.ProjectedFinishTime = 0;
        else
            s.ProjectedFinishTime = (double(product) + double(leader.ElapsedTime)) / 1000.0 / resolution;
    }
}

} // namespace

void RefreshDisplayState(TCompetitorInfo& c)
{
    // 1. The display set.
    const bool replaying = ReplayState.Replaying;
    // Must run before anything is written to s, because publishing overwrites DisplaySessionInfo
    // and would lose the change.
    PublishDisplaySet();
    TSessionInfo& s = DisplaySessionInfo;
    const int32_t resolution = s.TimeResolution > 0 ? s.TimeResolution : 1;
    const double d = s.SessionDuration * 1000.0 * resolution;

    if (c.Laps > 0 && c.Laps < c.LapTimes.length()) {
        averageLapTime(c);
        lapsToGo(c, s, d);

        if (c.Rank == 1 && c.LapsToGo > 0) {
            projectFinish(c, s, resolution);
            if (s.LapsToGo > 0 && s.ProjectedFinishTime > 0) {
                const double p = s.ProjectedFinishTime * 1000.0 * resolution;
                ArrayOfCompetitors& comps = DisplayCompetitors;
                for (int32_t pos = 2; pos < DisplayOrder.length(); ++pos) {
                    const int32_t index = DisplayOrder[pos].CompetitorIndex;
                    if (index < 0 || index >= comps.length())
                        continue;
                    // The display array shares its elements with the live or replayed one, so
                    // these results reach the model without being copied back, unlike the session
                    // fields.
                    TCompetitorInfo& x = comps[index];
                    if (isReferenceCar(x) && x.AverageLapTimeOverride > 0) {
                        x.LapsToGo = std::min(s.LapsToGo,
                                              lapsIn(p - double(x.ElapsedTime), x.AverageLapTimeOverride));
                    } else if (x.AverageLapTime > 0) {
                        // A car that crossed the line less than one leader lap
                        // before the leader is projected from its own time.
                        const int64_t e = c.ElapsedTime - x.ElapsedTime < c.LastLapTime ? x.ElapsedTime
                                                                                        : c.ElapsedTime;
                        // With p 4500000, e 3580000 and an average of 95000 this gives trunc(9.68)
                        // + 1 = 10, unless the session has fewer laps left.
                        x.LapsToGo = std::min(s.LapsToGo, lapsIn(p - double(e), x.AverageLapTime));
                    }
                }
            }
        } else if (s.LapsToGo > 0 && s.ProjectedFinishTime > 0 && !emptyOrChequered(c.TrackStatus)) {
            // Reuses the finish already stored in the session; with neither an override nor an
            // average, the figure from lapsToGo stands.
            const double p = s.ProjectedFinishTime * 1000.0 * resolution;
            double divisor = 0;
            if (isReferenceCar(c) && c.AverageLapTimeOverride > 0)
                divisor = c.AverageLapTimeOverride;
            else if (c.AverageLapTime > 0)
                divisor = c.AverageLapTime;
            if (divisor > 0)
                c.LapsToGo = std::min(s.LapsToGo, lapsIn(p - double(c.ElapsedTime), divisor));
        }
    }

    // 8. The session fields go back to where they came from.
    if (replaying)
        ReplayState.SessionInfo = DisplaySessionInfo;
    else
        LiveSessionInfo = DisplaySessionInfo;
}

void FlagStoppedCars()
{
    if (!HideInactive)
        return;
    const TSessionInfo& s = LiveSessionInfo;
    const double n = s.ElapsedSeconds * 1000.0 * (s.TimeResolution > 0 ? s.TimeResolution : 1);
    const bool fewLines = LiveTrackData.TimeLines.length() < 3;

    const TCompetitorInfo* leader = nullptr;
    if (Scoreboards[0].length() >= 2) {
        const int32_t index = Scoreboards[0][1].CompetitorIndex;
        if (index >= 0 && index < LiveCompetitors.length())
            leader = &LiveCompetitors[index];
    }
    const bool leaderTimed = leader && leader->LastLapTime > 0;
    const double leaderLap = leaderTimed ? double(leader->LastLapTime) : 0;

    for (TCompetitorInfo& c : LiveCompetitors) {
        // Cars already marked fail this test, so a repeated call does not end their stint again.
        if (c.Status != QLatin1StringView("Active"))
            continue;
        const double sinceLap = n - double(c.ElapsedTime);
        const double sinceLine = n - double(c.Telemetry.LastCrossingTime);
        const bool notPitted = c.LastPitLap < c.Laps;
        // A car whose last pit stop was before its current lap is judged by time since that lap:
        // with a last lap of 90000 it has stopped after 270000, or after 135000 with fewer than
        // three time lines. One that pitted on this lap, or has no lap time, is measured from its
        // last line crossing against the leader's last lap.
        const bool stopped = (c.LastLapTime > 0 && sinceLap > 3.0 * double(c.LastLapTime) && notPitted)
            || (fewLines && sinceLap > 1.5 * double(c.LastLapTime) && notPitted)
            || (c.BestLapTime > 0 && sinceLap > 3.0 * double(c.BestLapTime) && notPitted)
            || (!notPitted && leaderTimed && sinceLine > leaderLap)
            || (c.LastLapTime <= 0 && leaderTimed && sinceLine > leaderLap);
        if (!stopped)
            continue;
        c.Status = QStringLiteral("(Active)");
        // An EndTime of 0 means the stint is still open; it is closed at the car's ElapsedTime,
        // not at the current session clock.
        if (!c.Stints.isEmpty() && c.Stints.last().EndTime == 0) {
            EndStint(c, lv::Held32(c.ElapsedTime), -1, -1.0, -1, -1);
        }
    }
}

void BuildGraphColors(int32_t count, float hue, float lightness, float saturation)
{
    static constexpr float kBlockLightness[] = {0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.55f, 0.45f, 0.65f, 0.35f};
    count = std::clamp(count, 0, 100000);
    GraphColors.setLength(count);
    for (int32_t i = 0; i < count; ++i) {
        float h = hue;
        if (hue == 0) {
            // Stepping by the golden ratio's fraction keeps successive hues well apart: the first
            // three are about 0.618, 0.236 and 0.854.
            const float product = float(double(i + 1) * 0.618033988749895);
            h = product - std::floor(product);
        }
        float l = lightness;
        if (lightness == 0) {
            // Lightness changes every 13 colours: entries 0 to 12 get 0.3, 13 to 25 get 0.4, and
            // from 130 on it stays at 0.5.
            const int32_t block = i / 13;
            l = block < 10 ? kBlockLightness[block] : 0.5f;
        }
        GraphColors[i] = HSLToColor(h, saturation, l);
    }
}
