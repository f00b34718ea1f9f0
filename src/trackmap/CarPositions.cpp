/*
 * Estimates where cars are between timing line crossings and builds a few status texts from the
 * same records. UpdateCarPositions walks an order array from its front and hands UpdateCarPosition
 * a chain value, the place the next car may not pass; the result comes back less a gap.
 * UpdateCarPosition advances LapDistance by the speed from MapSpeed and the time since the last
 * update, then clamps it and stores MapDistance for drawing. Because LapDistance and
 * PositionUpdatedAt live in the car's telemetry, placing a car changes its record, and the next
 * call continues from there.
 */
#include "trackmap/CarPositions.h"

#include "model/Globals.h"
#include "model/Registry.h"
#include "model/TrackConfig.h"
#include "trackmap/TrackPoints.h"
#include "util/NumberText.h"

#include <algorithm>
#include <utility>
#include <cmath>

namespace {

constexpr double kTopSpeed = 0.134112; // 300 mph in metres per millisecond

int32_t truncInt(double value)
{
    return FloatToInt32(value);
}

bool startsWith(const QString& text, char letter)
{
    return !text.isEmpty() && text.front() == QLatin1Char(letter);
}

double lapMetres()
{
    return LiveTrackData.TrackLength * MetresPerMile;
}

// Decides whether measured section and lap times may drive the estimate. C, K and W count when the
// status before them was G, U or empty, so the field keeps its pace into a finish from green but
// not from yellow. On an oval, a Q run counts under any non-empty status.
bool racingConditions(const TCompetitorInfo& car)
{
    const TSessionInfo& s = DisplaySessionInfo;
    if (s.TrackStatus.isEmpty() || car.Status != QLatin1String("Active"))
        return false;
    if (startsWith(s.TrackStatus, 'G'))
        return true;
    if (startsWith(s.TrackStatus, 'C') || startsWith(s.TrackStatus, 'K') || startsWith(s.TrackStatus, 'W')) {
        const QString& p = s.PreviousTrackStatus;
        if (p == QLatin1String("G") || p.isEmpty() || p == QLatin1String("U"))
            return true;
    }
    return LiveTrackData.IsOval && s.RunType == QLatin1String("Q");
}

// The chain value brought back onto the lap.
double wrapChain(double value, const TPlacementOptions& o)
{
    // Moves a place before the start line to the end of the lap: a car at 10 with a gap of 40 and
    // a high index of 3999 gives -30, then 3969. A value still negative becomes 0, which
    // UpdateCarPosition treats as no cap, since it tests for prev above 0.
    if (value < 0)
        value += o.TrackScreenHigh;
    if (value < 0)
        value = 0;
    return value;
}

} // namespace

double CautionSpeedPerMs(const TPlacementOptions& options)
{
    return options.CautionSpeed * MetresPerMile / 3600000.0;
}

// Works through estimates in rising order of trust, each replacing the one before: caution speed,
// a default or reference section time, the car's own times, then a recent telemetry speed. The
// caps sit before the telemetry step, so a measured speed is not limited by them.
double MapSpeed(const TCompetitorInfo& car, const TPlacementOptions& o)
{
    const TTelemetryData& tm = car.Telemetry;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const int32_t i = tm.SectionIndex;
    const bool validSection = sections.isValidIndex(i);
    const double vc = CautionSpeedPerMs(o);
    const double displayResolution = std::max(DisplaySessionInfo.TimeResolution, 1);
    const double liveResolution = std::max(LiveSessionInfo.TimeResolution, 1);
    const bool racing = racingConditions(car);

    double v = vc;
    // Section times are in ticks and TimeResolution is ticks per millisecond. A section of 0.5
    // mile is 804.672 m; with 100000 ticks at resolution 10 that is 10000 ms, so about 0.0805
    // m/ms. Times below 1 are skipped, which also avoids a division by zero.
    if (racing && validSection && DefaultLap.Sections.isValidIndex(i) && DefaultLap.Sections[i].SectionTime >= 1)
        v = sections[i].Length * MetresPerMile * displayResolution / DefaultLap.Sections[i].SectionTime;
    else if (validSection && ReferenceLap.Sections.isValidIndex(i) && ReferenceLap.Sections[i].SectionTime >= 1)
        v = sections[i].Length * MetresPerMile / (ReferenceLap.Sections[i].SectionTime / displayResolution);

    if (racing) {
        const DynArray<TSectionTimes>& own = car.CurrentLap.Sections;
        if (validSection && own.isValidIndex(i) && own[i].SectionTime >= 1) {
            v = std::max(sections[i].Length * MetresPerMile / (own[i].SectionTime / displayResolution), vc);
        } else if (i <= 0) {
            // Without a section of its own, or in the first one, the car gets a whole-lap average.
            // A last lap more than 10 percent over the best is replaced by the best: with a best
            // of 400000, a last lap of 450000 is ignored. If t stays 0, the earlier estimate
            // stands.
            double t = 0;
            if (car.BestLapTime > 0) {
                if (car.LastLapTime > 1.1 * double(car.BestLapTime))
                    t = double(car.BestLapTime);
                else if (car.LastLapTime > 0)
                    t = double(car.LastLapTime);
            } else if (car.LastSpeedTime >= 1) {
                t = car.LastSpeedTime;
            }
            if (t > 0)
                v = lapMetres() / (t / liveResolution);
        }
    }

    if (v > kTopSpeed)
        v = kTopSpeed;
    if (car.Status != QLatin1String("Active"))
        v = std::min(v, vc);

    // A telemetry speed stays usable for three last laps, but at least 180 seconds. A last lap of
    // 900000 ticks at resolution 10 is 90 seconds and gives 270. A speed of 0 is accepted and
    // stops the car; -1 is not.
    const double window = std::max(3.0 * double(car.LastLapTime) / 1000.0 / displayResolution, 180.0);
    if ((o.Now - tm.SpeedChangedAt) * 86400.0 < window && tm.Speed > -1
        && (o.TelemetryCarSpeed || tm.Speed < o.GPSSpeedThreshold))
        v = tm.Speed * MetresPerMile / 3600000.0;
    return v;
}

double UpdateCarPosition(TCompetitorInfo& car, double prev, const TPlacementOptions& o)
{
    TTelemetryData& tm = car.Telemetry;
    // D is a reference into the car's record, so each assignment below is kept for the next
    // update, even where the method returns early. D0 keeps the distance from before this step.
    double& D = tm.LapDistance;
    const double D0 = D;
    const double M = lapMetres();
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const DynArray<TTimeLine>& lines = LiveTrackData.TimeLines;
    const int32_t i = tm.SectionIndex;
    const bool validSection = sections.isValidIndex(i);

    // Advance from the last update.
    const double v = MapSpeed(car, o);
    // A car without an earlier update stays put and just gets its clock started. Now is in days,
    // hence the factor to milliseconds; at 0.08 m/ms, 100 ms move a car 8 units, or 16 at replay
    // speed 2.
    const double dt = tm.PositionUpdatedAt > 0 ? (o.Now - tm.PositionUpdatedAt) * 86400000.0 : 0;
    tm.PositionUpdatedAt = o.Now;
    if (dt > 0)
        D += v * dt * o.ReplaySpeed;

    // Never backwards while the last line is an inner one.
    if (D0 < M && D < D0 && tm.TimeLineIndex >= 1 && tm.TimeLineIndex <= lines.length() - 2)
        D = D0;

    // An "In Pit" car waits at pit out.
    if (car.Status == QLatin1String("In Pit") && lines.isValidIndex(PitInLineIndex) && lines.isValidIndex(PitOutLineIndex)) {
        const double I = lines[PitInLineIndex].LapDistance;
        const double O = lines[PitOutLineIndex].LapDistance;
        if (RoundHalfEven(I) == RoundHalfEven(O)) {
            D = O;
        } else if (O <= I) {
            // Here the pit lane runs across the start of the lap, for instance in at 4800 and out
            // at 200. A car estimated at 300 that has not crossed pit out is put back to 200.
            if (O < D && D < I && (tm.TimeLineIndex < PitOutLineIndex || tm.TimeLineIndex > PitInLineIndex))
                D = O;
        } else if (PitOutLineIndex < tm.TimeLineIndex && tm.TimeLineIndex < PitInLineIndex && D > O) {
            D = O;
        }
    }

    if (D < 0)
        D += o.TrackScreenHigh;

    double lo = 0;
    double hi = 0;
    if (validSection) {
        // A section whose end is stored as 0 ends at the start/finish line, so its upper bound
        // becomes the full lap length. Otherwise the clamp to hi would pull the car back to 0.
        lo = truncInt(sections[i].StartDistance);
        hi = truncInt(sections[i].LapDistance);
        if (hi == 0)
            hi = truncInt(M);
    }
    // A car with an E in its number is placed like the others but returns prev, so it leaves the
    // chain as it found it.
    const bool passesPrev = car.CarNumber.contains(QLatin1Char('E'));

    // The comparison ignores case, so both "In Pit" and "IN PIT" come here, while the reset of the
    // time line below needs the exact upper case form. Without pit points the car falls through to
    // the track rules.
    if (car.Status.trimmed().toUpper() == QLatin1String("IN PIT") && o.PitScreenLength > 0) {
        if (o.HidePitCars)
            return D0;
        if (car.Status == QLatin1String("IN PIT") && tm.TimeLineIndex != PitInLineIndex) {
            tm.TimeLineIndex = PitInLineIndex;
            tm.LastLine = PitInLine;
        }
        if (o.PitEntryOrder && sections.isValidIndex(PitLaneSectionIndex)) {
            lo = truncInt(sections[PitLaneSectionIndex].StartDistance);
            hi = truncInt(sections[PitLaneSectionIndex].LapDistance);
        }
        bool inside = D > 0 && RoundHalfEven(D) < o.PitScreenLength && i < sections.length();
        if (inside) {
            // With changed sections, the lane may span the start of the lap, so lo can be larger
            // than hi and being beyond either bound counts as inside. Otherwise it is a plain
            // range test, and a car outside goes to the end of the section.
            if (LiveTrackData.SectionsChanged)
                inside = lo > 0 && (D <= hi || D >= lo);
            else
                inside = lo <= D && D <= hi;
        }
        if (!inside)
            D = hi;
        tm.MapDistance = D;
        if (prev > 0 && prev < tm.MapDistance)
            tm.MapDistance = prev;
        return passesPrev ? prev : double(truncInt(tm.MapDistance));
    }

    const double highTrack = double(TrackPoints.size()) - 1;
    if (truncInt(D) > highTrack)
        D = highTrack;
    if (tm.TimeLineIndex == PitOutLineIndex) {
        if (validSection) {
            lo = sections[i].StartDistance;
            hi = sections[i].LapDistance;
        } else if (lines.isValidIndex(PitOutLineIndex)) {
            const double out = lines[PitOutLineIndex].LapDistance;
            hi = truncInt(M);
            for (const TTimeLine& line : lines) {
                if (line.LapDistance > out) {
                    hi = truncInt(line.LapDistance);
                    break;
                }
            }
        }
    }
    if (hi <= 0)
        hi = truncInt(M);
    if (D < lo && i >= 0)
        D = lo;
    if (D > hi)
        D = hi;
    if (D < 0 && i >= 0)
        D = 0;
    if (D > highTrack)
        D = highTrack;
    tm.MapDistance = D;
    // A car may not pass the one ahead. Free flow lifts this cap, except under a yellow status,
    // where the order is held again.
    if (prev > 0 && tm.MapDistance > prev && (!o.FreeFlow || startsWith(DisplaySessionInfo.TrackStatus, 'Y')))
        tm.MapDistance = prev;
    return passesPrev ? prev : tm.MapDistance;
}

void UpdateCarPositions(const TArrayOfScoreboard& order, int32_t high, const TPlacementOptions& o)
{
    // T and P are separate chains for the track and the pit lane, both starting at the last track
    // index. A car whose last line is pit out belongs to neither: it is placed with -1 and its
    // result is dropped.
    double T = o.TrackScreenHigh;
    double P = o.TrackScreenHigh;
    double gp = 0;
    const int32_t pitSection = GetSectionIndex(PitLaneLine);
    // The pit gap is the width of "XXX" in track units, reduced when that many gaps would not fit
    // in the lane: 600 metres over 30 entries allows 20 at most.
    if (pitSection >= 0 && !Scoreboards[7].isEmpty() && o.Scale > 0)
        gp = std::min(o.TextWidthXXX / o.Scale,
                      LiveTrackData.Sections[pitSection].Length * MetresPerMile / Scoreboards[7].length());
    high = std::min(high, order.length() - 1);
    for (int32_t k = 1; k <= high; ++k) {
        const int32_t c = order[k].CompetitorIndex;
        if (!DisplayCompetitors.isValidIndex(c))
            continue;
        TCompetitorInfo& car = DisplayCompetitors[c];
        if (car.Status.toUpper() == QLatin1String("IN PIT")) {
            const double r = UpdateCarPosition(car, P, o);
            P = wrapChain(r - gp, o);
        } else if (car.Telemetry.TimeLineIndex == PitOutLineIndex) {
            UpdateCarPosition(car, -1, o);
        } else {
            const double r = UpdateCarPosition(car, T, o);
            if (o.Spacing) {
                // A MinSpacing above 5 is used as it is; otherwise the gap is the width of "XX".
                // With 16 pixels at a scale of 0.5 this is 32 units, and side by side cuts it to
                // about 10.7.
                double gt = o.MinSpacing > 5 ? o.MinSpacing : (o.Scale > 0 ? o.TextWidthXX / o.Scale : 0);
                if (o.SideBySide)
                    gt /= 3;
                T = wrapChain(r - gt, o);
            } else {
                T = r;
            }
        }
    }
}

int FrameInterval(double replaySpeed, int refreshInterval)
{
    if (replaySpeed >= 50)
        return FloatToInt32(replaySpeed * 100);
    return refreshInterval;
}

QString CarsInPitText()
{
    // Read through const references: a draw must not detach the display set from the model.
    const ArrayOfCompetitors& cars = std::as_const(DisplayCompetitors);
    const TArrayOfScoreboard& order = std::as_const(DisplayOrder);
    QStringList pit;
    const TArrayOfScoreboard& inPit = std::as_const(Scoreboards[7]);
    for (int32_t k = 1; k < inPit.length(); ++k) {
        const int32_t c = inPit[k].CompetitorIndex;
        if (!cars.isValidIndex(c))
            continue;
        const QString& number = cars[c].CarNumber;
        // Lists numbers of one to four characters that start with a digit; other entries of the
        // pit order are left out of the text.
        if (!number.isEmpty() && number.size() <= 4 && number.front() >= QLatin1Char('0') && number.front() <= QLatin1Char('9'))
            pit << number;
    }
    int onTrack = 0;
    for (int32_t k = 1; k < order.length(); ++k) {
        const int32_t c = order[k].CompetitorIndex;
        if (!cars.isValidIndex(c))
            continue;
        const TCompetitorInfo& car = cars[c];
        if (car.Status == QLatin1String("Active") && car.ClassName != QLatin1String("Safety"))
            ++onTrack;
    }
    QString text = QStringLiteral("IN PIT: ") + pit.join(QLatin1Char(','));
    if (onTrack > 0)
        text += QStringLiteral(" [") + QString::number(onTrack) + QStringLiteral(" cars on track]");
    return text;
}

QString LappedCarsList()
{
    const ArrayOfCompetitors& cars = std::as_const(DisplayCompetitors);
    const TArrayOfScoreboard& order = std::as_const(DisplayOrder);
    QStringList lapped;
    for (int32_t k = 1; k < order.length(); ++k) {
        const int32_t c = order[k].CompetitorIndex;
        if (!cars.isValidIndex(c))
            continue;
        const TCompetitorInfo& car = cars[c];
        if (car.LapsBLeader >= 1 && (car.Status == QLatin1String("Active") || car.Status == QLatin1String("In Pit")))
            lapped << car.CarNumber;
    }
    return lapped.join(QLatin1Char(','));
}

QString FlagPictureFile(QString& trackStatus)
{
    // The status is changed in the caller's variable, not just for this lookup. UpdateFlagImage
    // passes the session's own TrackStatus, so an empty one becomes "U" for later readers too.
    if (trackStatus.isEmpty())
        trackStatus = QStringLiteral("U");
    switch (trackStatus.front().unicode()) {
    case 'C':
    case 'K':
        return QStringLiteral("images/flag_checker.png");
    case 'G':
        return QStringLiteral("images/flag_green.png");
    case 'R':
        return QStringLiteral("images/flag_red.png");
    case 'W':
        return QStringLiteral("images/flag_white.png");
    case 'Y':
        return QStringLiteral("images/flag_yellow.png");
    default:
        return QStringLiteral("images/flag_unflagged.png");
    }
}
