/*
 * Decides where and how each car appears on the track map, then paints it. DecideCar turns a
 * competitor, the map's screen points and the options into a TCarMark, and PaintCar draws that
 * mark without looking at the car again. Both derive their blinking from the time they are given,
 * so one frame should hand both the same moment. DecideCar also writes back to the car (Status,
 * PassAroundEligible) and keeps its fan-out counter in the caller's variable between calls. The
 * remaining functions are the tests and the log line that feed these two.
 */
#include "trackmap/CarDrawing.h"

#include "feed/FeedGlobals.h"
#include "shell/ProgramOptions.h"
#include "trackmap/TrackPoints.h"
#include "model/Globals.h"
#include "util/DateTime.h"
#include "util/Geometry.h"
#include "util/NumberText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Alpha comes first and is FF throughout, so a colour used directly is opaque; pass it through
// withAlpha where the car's transparency should apply.
constexpr uint32_t kRed32 = 0xFFFF0000;
constexpr uint32_t kYellow32 = 0xFFFFFF00;
constexpr uint32_t kBlack32 = 0xFF000000;
constexpr uint32_t kWhite32 = 0xFFFFFFFF;
constexpr uint32_t kCyan32 = 0xFF00FFFF;
constexpr uint32_t kGreen32 = 0xFF00FF00;
constexpr uint32_t kDeployColor = 0xFF0000FF;
constexpr uint32_t kRegenColor = 0xFFF5F5F5;

// The letters are a set, not a prefix: only the first character is compared, so "SMPX" accepts
// "M12" as well as "S3". Empty text matches nothing.
bool startsWithAny(const QString& text, const char* letters)
{
    if (text.isEmpty())
        return false;
    for (const char* l = letters; *l; ++l) {
        if (text.front() == QLatin1Char(*l))
            return true;
    }
    return false;
}

uint32_t withAlpha(uint32_t color, int alpha)
{
    // Replaces the alpha byte whatever it was; the clamp keeps an out-of-range option from
    // spilling into the colour bits.
    return (color & 0x00FFFFFFu) | (uint32_t(std::clamp(alpha, 0, 255)) << 24);
}

QColor qcolor(uint32_t argb)
{
    return QColor::fromRgba(argb);
}

int millisecondOf(double now)
{
    // The time counts days, so 0.00001 is about 864 ms. A time before zero leaves a negative
    // remainder, which is returned as 0.
    const double ms = std::fmod(now * 86400000.0, 1000.0);
    return ms < 0 ? 0 : int(ms);
}

QPainterPath circlePath(QPoint at, int radius)
{
    // The circle is really a polygon whose corner count grows with the radius: radius 8 gets 8
    // corners, 16 gets 16, 20 gets 32, and above 32 it stays at 64.
    const int n = radius < 9 ? 8 : radius <= 16 ? 16 : radius <= 32 ? 32 : 64;
    QPainterPath path;
    for (int k = 0; k < n; ++k) {
        const double a = k * 2 * M_PI / n;
        // The point (0, r) turned by k steps.
        const QPointF p(at.x() + radius * std::sin(a), at.y() + radius * std::cos(a));
        if (k == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

QPainterPath diamondPath(QPoint at, int rx, int ry)
{
    // The corners lie a little beyond the given radii: with rx = 10 the extra is 2.07, rounded to
    // 2, so the left corner is 12 away. The right and bottom corners get one pixel more (13 here)
    // once the radius is at least 2.
    const int a = rx + int(RoundHalfEven(rx * 0.414 / 2));
    const int b = ry + int(RoundHalfEven(ry * 0.414 / 2));
    const int right = rx / 2 > 0 ? 1 : 0;
    const int bottom = ry / 2 > 0 ? 1 : 0;
    QPainterPath path(QPointF(at.x(), at.y() - b));
    path.lineTo(at.x() + a + right, at.y());
    path.lineTo(at.x(), at.y() + b + bottom);
    path.lineTo(at.x() - a, at.y());
    path.closeSubpath();
    return path;
}

void drawShape(QPainter& p, const QPainterPath& path, uint32_t outline, uint32_t fill)
{
    p.setPen(QPen(qcolor(outline), 1));
    p.setBrush(qcolor(fill));
    p.drawPath(path);
}

// The band EdgeWidth wide along the shape's outline, in the outline colour.
void drawRing(QPainter& p, const QPainterPath& path, uint32_t outline, int edgeWidth)
{
    p.strokePath(path, QPen(qcolor(outline), std::max(edgeWidth, 1)));
}

// The flash colours: a yellow outline on a pure red fill, else red; the fill opaque.
void flashColours(uint32_t& outline, uint32_t& fill)
{
    fill |= 0xFF000000u;
    outline = (fill & 0x00FFFFFFu) == 0x00FF0000u ? kYellow32 : kRed32;
}

// The crossing of the pit-out line in a lap came after the car's elapsed time.
bool leftPitLaneIn(const TCompetitorInfo& car, int32_t lap)
{
    // A lap or pit-out line that does not exist counts as "not left", which lets callers pass a
    // lap number without checking it first.
    if (!car.LapTimes.isValidIndex(lap) || !LiveTrackData.TimeLines.isValidIndex(PitOutLineIndex))
        return false;
    // Crossings are indexed by time line, so the pit-out line's index serves here too; a lap whose
    // list is too short for it also gives false.
    const DynArray<TCrossingInfo>& crossings = car.LapTimes[lap].Crossings;
    return crossings.isValidIndex(PitOutLineIndex) && crossings[PitOutLineIndex].ElapsedTime > car.ElapsedTime;
}

} // namespace

bool IsFollowCar(const QString& carNumber)
{
    // The commas around both sides make the match whole: car "2" is not found in "12,22". A space
    // after a comma in the list prevents a match. The empty check matters because an empty list
    // becomes ",,", which would contain an empty number.
    return !carNumber.isEmpty()
        && (QLatin1Char(',') + TeamCarNumbers + QLatin1Char(',')).contains(QLatin1Char(',') + carNumber + QLatin1Char(','));
}

// In a race, slow means laps behind the leader. In practice and in qualifying off the ovals it
// means a lap in which the pit-out crossing is still later than the car's elapsed time, or a first
// lap when the control line and the pit control line differ. Other run types fall through to
// false.
bool IsSlowCar(const TCompetitorInfo& car)
{
    const QString& run = DisplaySessionInfo.RunType;
    if (run == QLatin1String("R"))
        return car.LapsBLeader > 0;
    const bool practice = run == QLatin1String("P");
    const bool roadQualifying = run == QLatin1String("Q") && !LiveTrackData.IsOval;
    if (practice || roadQualifying) {
        if (car.Laps >= 1 && leftPitLaneIn(car, car.CurrentLapNumber))
            return true;
        if (car.Laps == 0 && LiveTrackData.ControlLine != LiveTrackData.PitControlLine)
            return true;
    }
    // With the pit-in line ordered before the pit-out line, the crossing is looked up in the
    // previous lap instead. This also covers qualifying on ovals, which the block above leaves
    // out. Requiring lap 1 or more keeps the index from going negative.
    if ((practice || run == QLatin1String("Q")) && car.CurrentLapNumber >= 1 && PitInLineIndex >= 0
        && PitInLineIndex < PitOutLineIndex)
        return leftPitLaneIn(car, car.CurrentLapNumber - 1);
    return false;
}

bool DrawsAsGPSCar(const TCompetitorInfo& car, const TCarDrawOptions& o, bool gpsAllCars)
{
    const TTelemetryData& tm = car.Telemetry;
    // Both coordinates at zero stand for no fix, and then not even the all-cars option makes it a
    // GPS car.
    if (tm.GPSLatitude == 0 && tm.GPSLongitude == 0)
        return false;
    const QString& status = LiveSessionInfo.TrackStatus;
    // The status must equal "C" or "COLD" exactly here, and it comes from the live session, while
    // DecideCar tests the first letter of the displayed one.
    if (gpsAllCars || status == QLatin1String("C") || status == QLatin1String("COLD") || car.TransponderID < 0)
        return true;
    return tm.Speed <= o.GPSSpeedThreshold;
}

QString SlowCarInSectionLine(const TCompetitorInfo& car, double now, double defaultTicks, double inSectionTicks)
{
    const TSessionInfo& s = DisplaySessionInfo;
    // Times are in ticks, TimeResolution of them per millisecond. At resolution 10 a second has
    // 10000 ticks, five digits, so the line shows four decimals; at 1 it shows three. Values below
    // 1 are raised to 1 to keep the divisions valid.
    const double perSecond = 1000.0 * std::max(s.TimeResolution, 1);
    // Decimals of displayed times: the digits of the ticks per second, less one.
    const int decimals = int(QString::number(int64_t(std::max(s.TimeResolution, 1)) * 1000).size()) - 1;
    const int32_t section = car.Telemetry.SectionIndex;
    const QString name = LiveTrackData.Sections.isValidIndex(section) ? LiveTrackData.Sections[section].Name : QString();
    return QStringLiteral("SlowCarInSection @ ") + DateTimeToQDateTime(now).toString(QStringLiteral("hh:mm:ss.zzz"))
        + QStringLiteral(" - Car #") + car.CarNumber + QStringLiteral(" - Lap=") + QString::number(car.CurrentLapNumber)
        + QStringLiteral(" LineID=") + car.Telemetry.LastLine + QStringLiteral(" CurrentSection=") + name
        + QStringLiteral(" Default=") + FormatFixedSeconds(defaultTicks / perSecond, 6, decimals)
        + QStringLiteral(" TimeInSection=") + FormatFixedSeconds(inSectionTicks / perSecond, 6, decimals)
        + QStringLiteral(" Delta=") + FormatFixedSeconds((inSectionTicks - defaultTicks) / perSecond, 6, decimals);
}

// Works in a fixed order: reasons to hide the car, position, colours, then shape and label. An
// early return leaves Shown unset, so PaintCar skips the car. The gps argument is only a starting
// value: placing the car by its fix turns it on, which changes size, ring and label further down.
TCarMark DecideCar(TCompetitorInfo& car, const TMapView& view, const TCarDrawOptions& o, int& sideBySideCount, bool gps)
{
    TCarMark r;
    const QString& number = car.CarNumber;
    const TSessionInfo& s = DisplaySessionInfo;
    // Taken before the stale-qualifier step below may rewrite car.Status, so it serves only the
    // hiding tests; later code must read the status afresh.
    const QString upStatus = car.Status.toUpper();
    // Numbers starting with M or P, and with S while GPS cars are drawn, skip all the hiding tests
    // below.
    const bool service = startsWithAny(number, "MP") || (o.DrawGPSCars && startsWithAny(number, "S"));
    if (!service) {
        if (o.TrackBusy)
            return r;
        if (!gps && !o.DisplayWhenTrackCold && startsWithAny(s.TrackStatus, "C"))
            return r;
        // The pit status is accepted in any letter case, but "Active" must match exactly.
        if (upStatus != QLatin1String("IN PIT") && car.Status != QLatin1String("Active"))
            return r;
        if (!gps && (o.TrackScreenLength == 0 || LiveTrackData.TimeLines.isEmpty() || LiveTrackData.SSections == 0))
            return r;
        if (!gps && upStatus == QLatin1String("IN PIT") && o.HidePitCars)
            return r;
        // A car with no line crossing yet counts as inactive only once the leader is past lap 1,
        // so the field is not hidden at the start.
        if (!gps && o.HideInactive && car.LineCrossingTime <= 0 && s.LeaderLap > 1)
            return r;
        if (gps && car.Telemetry.GPSLatitude == 0 && car.Telemetry.GPSLongitude == 0)
            return r;
    }
    const int resolution = std::max(s.TimeResolution, 1);
    // The session clock is in seconds and the car's time in ticks. At resolution 10, a session at
    // 700 s and a car at 6,300,000 ticks (630 s) differ by 70 s, more than 60, so the car is
    // treated as in the pits. The change stays in the competitor after the call.
    if (car.Status == QLatin1String("Active") && LiveTrackData.IsOval
        && (s.RunType == QLatin1String("Q") || s.RunType == QLatin1String("I")) && !car.QStatus.isEmpty()
        && car.QStatus != QLatin1String("Qualifying") && s.ElapsedSeconds - car.ElapsedTime / 1000.0 / resolution > 60)
        car.Status = QStringLiteral("In Pit"); // a stale qualifier on an oval
    const int h = FloatToInt32(RoundHalfEven(o.TextHeight * 0.75));

    // Position: pit cars on the pit lane, the others on the track, either at
    // their GPS fix when that applies.
    const TTelemetryData& tm = car.Telemetry;
    const bool hasFix = tm.GPSLatitude != 0 || tm.GPSLongitude != 0;
    // The telemetry distance is trusted as a position only while it last changed under 120 seconds
    // ago; times are in days, hence the factor.
    const bool freshDistance = o.TelemetryLapDistance && (o.Now - tm.DistanceChangedAt) * 86400.0 < 120;
    // Offsets from the GPS origin are scaled to pixels around the reference point, then turned
    // about it by the calibration angle less the map's own angle. Latitude is subtracted the other
    // way round because screen y grows downwards. Without both scales and a valid reference index,
    // neither the point nor gps changes.
    const auto placeByGps = [&] {
        if (GpsLongitudeScale == 0 || GpsLatitudeScale == 0 || GpsReferenceIndex < 0
            || size_t(GpsReferenceIndex) >= view.TrackScreenPoints.size())
            return;
        const QPoint ref = view.TrackScreenPoints[size_t(GpsReferenceIndex)];
        const int x = int(std::trunc((tm.GPSLongitude - GpsSFLongitude) * GpsLongitudeScale * o.Scale)) + ref.x();
        const int y = int(std::trunc((GpsSFLatitude - tm.GPSLatitude) * GpsLatitudeScale * o.Scale)) + ref.y();
        r.Point = RotatePoint(x, y, ref.x(), ref.y(), GpsRotationAdjustment - o.Angle * M_PI / 180);
        gps = true;
    };
    // Reads the status again, so a qualifier just marked "In Pit" above is placed on the pit lane
    // in this same call.
    const bool pitCar = startsWithAny(tm.LastLine, "P") || car.Status.toUpper() == QLatin1String("IN PIT");
    if (pitCar) {
        const bool gpsInPit = o.GPSInPit && LiveTrackData.TimeLines.isValidIndex(tm.TimeLineIndex)
            && LiveTrackData.TimeLines[tm.TimeLineIndex].IsInPit;
        if (o.DrawGPSCars && hasFix
            && (tm.HasData || car.ClassName.isEmpty() || number.contains(QLatin1Char('S')) || startsWithAny(number, "MFWPX"))
            && (gps || tm.Speed <= o.GPSSpeedThreshold || gpsInPit || startsWithAny(number, "SMPX"))) {
            placeByGps();
        } else {
            if (view.PitScreenPoints.empty())
                return r;
            // The distance itself is the index into the pit points. A fresh telemetry distance
            // gives at least 1, a negative MapDistance leaves the car at the entry point 0, and
            // the upper limit keeps an overlong distance on the last point.
            int at = 0;
            if (freshDistance)
                at = std::max(FloatToInt32(std::trunc(tm.Distance)), 1);
            else if (tm.MapDistance >= 0)
                at = FloatToInt32(std::trunc(tm.MapDistance));
            r.Point = view.PitScreenPoints[size_t(std::min(at, int(view.PitScreenPoints.size()) - 1))];
        }
    } else if (o.DrawGPSCars && tm.HasData && hasFix
               && (gps || tm.Speed <= o.GPSSpeedThreshold || number.contains(QLatin1Char('S')) || startsWithAny(number, "MPX"))) {
        placeByGps();
    } else if (!view.TrackScreenPoints.empty()) {
        // Clamped at both ends, so the side-by-side code below may ask for a point past the end of
        // the lap and get the last one.
        const auto point = [&](double d) {
            return view.TrackScreenPoints[size_t(std::clamp(FloatToInt32(std::trunc(d)), 0, int(view.TrackScreenPoints.size()) - 1))];
        };
        if (tm.LapDistance < 0)
            r.Point = point(0);
        else if (freshDistance)
            r.Point = point(std::max(std::trunc(tm.Distance), 1.0));
        else
            r.Point = point(o.Spacing && !o.SideBySide ? tm.MapDistance : tm.LapDistance);
        if (o.SideBySide && !number.startsWith(QLatin1String("PC"))) {
            // Cars close to the car ahead fan out left, right and on the line in turn.
            double spacing = o.Scale > 0 ? o.TextWidthXX / o.Scale : 0;
            if (spacing < o.MinSpacing)
                spacing = o.MinSpacing;
            const TArrayOfScoreboard& road = Scoreboards[8];
            const int32_t ahead = car.TrackPosition - 1;
            // The tests run left to right, so the road order is read only with an index already
            // checked, and the comparison below uses the car ahead only when this is true.
            const bool known = car.TrackPosition >= 1 && car.TrackPosition + 1 < road.length()
                && DisplayCompetitors.isValidIndex(road[ahead].CompetitorIndex);
            // One source is used for both cars, so their gap never mixes telemetry distance with
            // timed distance.
            const auto distance = [&](const TTelemetryData& t) { return o.TelemetryLapDistance ? t.Distance : t.LapDistance; };
            const double d = distance(tm);
            if (!known || !(std::abs(distance(DisplayCompetitors[road[ahead].CompetitorIndex].Telemetry) - d) < spacing)) {
                // A gap, or an unknown car ahead, ends the group, so the next close car starts the
                // pattern again.
                sideBySideCount = 0;
            } else {
                const double base = freshDistance ? tm.Distance : tm.LapDistance;
                QPoint pivot;
                // Normally the car swings around a point one spacing behind it. Too near the start
                // of the lap there is none, so its own point becomes the pivot and the point one
                // spacing ahead is what swings.
                if (tm.LapDistance - spacing < 0) {
                    pivot = r.Point;
                    r.Point = point(base + spacing);
                } else {
                    pivot = point(base - spacing);
                }
                // The caller's counter gives each car of a group its turn: 1 swings by 60 degrees
                // one way, 2 by 60 the other way, 3 stays, 4 repeats 1. It depends on neighbouring
                // cars being passed in consecutive calls.
                ++sideBySideCount;
                if (sideBySideCount % 3 == 1)
                    r.Point = RotatePointAbout(r.Point, pivot, 1.047192);
                else if (sideBySideCount % 3 == 2)
                    r.Point = RotatePointAbout(r.Point, pivot, -1.047192);
            }
        }
    }
    r.Gps = gps;

    // Colours, later steps over earlier ones.
    const bool team = !number.isEmpty() && number == OwnCar.CarNumber;
    const bool race = s.RunType == QLatin1String("R");
    uint32_t fill = 0;
    uint32_t outline = 0;
    const bool follow = o.HighlightFollowCars && IsFollowCar(number);
    // The first match wins: own car, followed car, custom colour, default.
    if (o.HighlightTeamCar && team) {
        fill = Color32(o.TeamCarColor);
        outline = Color32(ContrastTextColor(o.TeamCarColor, clBlack));
    } else if (follow) {
        fill = Color32(HighlightColor);
        outline = Color32(ContrastTextColor(HighlightColor, clBlack));
    } else if (o.UseCustomColors && car.CarColor != DefaultCarColor) {
        fill = Color32(car.CarColor);
        outline = Color32(car.PenColor);
    } else {
        fill = Color32(DefaultCarColor);
        outline = kWhite32;
    }
    if (car.Rank == 1)
        fill = Color32(o.LeaderColor);
    QString label = number;
    // A last line beginning with P means the pits, except the pit-out line, where the car is
    // already leaving. The own car keeps its colour when only its status says "In Pit".
    if ((startsWithAny(tm.LastLine, "P") && tm.LastLine != PitOutLine) || (car.Status.toUpper() == QLatin1String("IN PIT") && !team)) {
        fill = Color32(PitColor);
        car.PassAroundEligible = false; // a car in the pits has nobody to pass around
        if (race && car.Rank == 1)
            outline = Color32(ContrastTextColor(o.BGColor, clBlack));
        if (race && o.HighlightYellowPitStop && car.MapLabel.startsWith(QLatin1Char('Y')) && car.MapLabel != QLatin1String("YO")) {
            fill = kYellow32;
            outline = kRed32;
        }
    }
    // These numbers override the pit and leader colours set above.
    if (startsWithAny(number, "SMPX")) {
        if (car.CarColor != DefaultCarColor) {
            fill = Color32(car.CarColor);
            outline = Color32(car.PenColor);
        } else {
            fill = kRed32;
            outline = kWhite32;
        }
    }
    // Replaces both colours from the steps above. With data points shown, only the own car goes
    // on; the rest return here unshown.
    if (o.TelemetryDisplay) {
        // Coloured by speed, outlined by brake and throttle.
        if (o.TrackDataPoints && !team)
            return r;
        fill = Color32(HSVToColor(tm.Speed, 1.0, 100));
        // Braking beyond half of the car's maximum outlines in red, and a maximum of 0 is kept out
        // of the division. Throttle is tested afterwards and so wins over the brake.
        outline = tm.MaxBrake > 0 && tm.Brake / tm.MaxBrake > 0.5 ? kRed32 : kBlack32;
        if (tm.Throttle > ThrottleThreshold)
            outline = kGreen32;
        switch (o.TelemetryLabel) {
        case TTelemetryLabel::Gear: label = QString::number(FloatToInt64(RoundHalfEven(tm.Gear))); break;
        case TTelemetryLabel::Speed: label = QString::number(FloatToInt64(RoundHalfEven(tm.Speed))); break;
        case TTelemetryLabel::Throttle: label = QString::number(FloatToInt64(RoundHalfEven(tm.Throttle))); break;
        case TTelemetryLabel::Brake: label = QString::number(FloatToInt64(RoundHalfEven(tm.Brake))); break;
        case TTelemetryLabel::CarNo: label = car.CarNo; break;
        }
    }
    // Overtake in use: green and red by the session clock's seconds.
    const bool overtakeOdd = FloatToInt32(RoundHalfEven(s.ElapsedSeconds)) % 2 != 0;
    if (o.ShowOverTake && car.OT_Status) {
        if (overtakeOdd) {
            fill = kGreen32;
            outline = kRed32;
        } else {
            outline = kGreen32;
        }
    }
    if (o.TireType) {
        if (car.TireType.contains(QLatin1Char('A')))
            outline = Color32(AlternateTireColor);
        else if (car.TireType.contains(QLatin1Char('W')))
            outline = kCyan32;
        else
            outline = kBlack32;
    }
    // Qualifying of the series that ranks the fast six: places and projected bumps.
    if (o.Fast6Colors && s.RunType == QLatin1String("Q") && !LiveTrackData.IsOval && s.Series == QLatin1String("CORVA")
        && s.RunNumber < 10) {
        fill = Color32(car.Rank == 1 ? o.LeaderColor : car.Rank <= 6 ? o.Top6 : o.NonTop6);
        // Quarter seconds modulo 4 give 0 to 3, and halving them gives 0 for the first two, so
        // this is true in the first half of each second.
        const bool quarter = (FloatToInt64(o.Now * 86400 * 4) % 4) / 2 == 0;
        // A projection counts only after half a lap; the track length is in miles and converted to
        // metres. For 2.5 miles that is beyond about 2012 m.
        if (car.ProjectedTime > 0 && car.ProjectedLapPosition < car.Rank && tm.LapDistance > LiveTrackData.TrackLength * 1609.344 / 2
            && quarter) {
            if (car.ProjectedPosition == 1 && car.Rank > 1)
                fill = Color32(o.ProjP1);
            else if (car.ProjectedPosition >= 1 && car.ProjectedPosition <= 6 && car.Rank > 6)
                fill = Color32(o.Bump);
        } else if (car.ProjectedTime > 0 && car.ProjectedTime < car.BestLapTime && quarter) {
            outline = Color32(o.Bump);
        }
    }
    // Must follow the steps above, since it weighs the outline against the fill they settled on.
    outline = Color32(ContrastTextColor(WinColor(fill), WinColor(outline)));

    if (number.startsWith(QLatin1String("PC"))) {
        // Pace cars: hidden under green, else a plain red circle; never a label.
        r.Drawn = true;
        if (startsWithAny(s.TrackStatus, "G"))
            return r;
        r.Shown = true;
        r.Shape = TCarShape::Circle;
        r.Size = h / 2;
        r.Fill = withAlpha(kRed32, o.CarAlpha);
        r.Outline = withAlpha(kYellow32, o.CarAlpha);
        return r;
    }
    // Slow in its section: longer there than the expected time allows, or stopped; it blinks.
    if (o.HighlightSlowCarsInSection && car.Status == QLatin1String("Active") && tm.SectionIndex >= 0 && s.StartTime > 0) {
        const double second = 1000.0 * resolution;
        // In ticks, like the expected section times it is compared with.
        const double inSection = s.ElapsedSeconds * 1000.0 * resolution - tm.LastCrossingTime;
        const auto expected = [&](const TLapTimes& lap) {
            // A section the lap lacks gives 0, which the test below rejects as unusable.
            return lap.Sections.isValidIndex(tm.SectionIndex) ? double(lap.Sections[tm.SectionIndex].SectionTime) : 0.0;
        };
        // Accepts expected times from one tick up to an hour, and only when the car has a recorded
        // crossing to measure from.
        const auto usable = [&](double t) { return t >= 1 && t < 3600000.0 * resolution && tm.LastCrossingTime >= 1; };
        const double d = expected(DefaultLap);
        const double rf = expected(ReferenceLap);
        const double t = o.SlowThreshold;
        const bool open = !startsWithAny(s.TrackStatus, "CU");
        // In seconds: three times the last lap but at least 180. A 90 s lap gives 270.
        const double window = std::max(180.0, 3.0 * double(car.LastLapTime) / 1000.0 / resolution);
        // Takes any of four signs. With a default time of 20 s and a threshold of 1.5, a car is
        // slow after 31 s under green (30 plus one second), and after 61 s in any status not
        // starting with C or U. The reference lap is judged by the single threshold, also outside
        // green. Last, a speed under 5 counts whatever the status, but only if it changed within
        // the window, so long-silent telemetry does not blink.
        const bool slow = (startsWithAny(s.TrackStatus, "G") && usable(d) && inSection - d * t > second)
            || (open && usable(rf) && inSection - rf * t > second) || (open && usable(d) && inSection - 2 * d * t > second)
            || ((o.Now - tm.SpeedChangedAt) * 86400.0 < window && tm.Speed < 5);
        // Writes one line per call for as long as the car stays slow, and flushes each time.
        if (slow && ShowDiagnostics) {
            ErrorLog.writeLine(SlowCarInSectionLine(car, o.Now, d, inSection));
            ErrorLog.flush();
        }
        if (slow) {
            const bool secondHalf = millisecondOf(o.Now) >= 500;
            if (secondHalf) {
                fill = kWhite32;
                outline = Color32(o.SlowColor);
            } else {
                fill = Color32(o.SlowColor);
            }
            // Zero revs count as a stall only if the value changed within the window, for the same
            // reason as the speed.
            if (tm.HasData && (o.Now - tm.RPMChangedAt) * 86400.0 < window && tm.RPM == 0) {
                // A stalled engine: slow colour and red in turn.
                fill = secondHalf ? kRed32 : Color32(o.SlowColor);
                outline = secondHalf ? Color32(o.SlowColor) : kRed32;
            }
        }
    }
    // With follow cars highlighted, the list decides who flashes, and the own car flashes only if
    // it is on that list.
    const bool teamFlash = o.FlashTeamCar && (o.HighlightFollowCars ? IsFollowCar(number) : team);

    // Shape.
    fill = withAlpha(fill, o.CarAlpha);
    // The alpha goes in here, so a colour assigned further down needs withAlpha itself; the plain
    // constants used there stay opaque.
    outline = withAlpha(outline, o.CarAlpha);
    // In a race with this option the leader comes from the projected lap position, so the car with
    // Rank 1 may be another one; it has its own branch below.
    const bool leader = race && o.LeaderOnTrack ? car.ProjectedLapPosition == 1 : car.Rank == 1;
    const bool slow = o.HighlightSlowCars && IsSlowCar(car);
    const bool cautionFlash = o.FlashLeaderUnderCaution && startsWithAny(s.TrackStatus, "Y");
    const bool firstHalf = millisecondOf(o.Now) < 500;
    const bool teamFlashStar = teamFlash && !o.TrackDataPoints;
    // A leader that does not show in the leader colour keeps an outline that stands out from the ground.
    const auto leaderOutline = [&] {
        if ((fill & 0x00FFFFFFu) != (Color32(o.LeaderColor) & 0x00FFFFFFu) && !o.TireType)
            outline = withAlpha(Color32(ContrastTextColor(o.BGColor, clBlack)), o.CarAlpha);
    };
    // Under yellow in a race, a car that may pass around the field is ringed in its own colour.
    const bool passAround = o.PassAround && car.PassAroundEligible && LiveSessionInfo.RunType == QLatin1String("R")
        && LiveSessionInfo.TrackStatus == QLatin1String("Y");
    const auto ringForPassAround = [&] {
        outline = withAlpha(Color32(PassAroundColor), o.CarAlpha);
        r.Flash = teamFlash;
        r.Ring = true;
    };
    if (slow && leader) {
        r.Shape = TCarShape::Diamond;
        r.Size = h;
        if (cautionFlash && firstHalf) {
            fill = kRed32;
            outline = kYellow32;
            r.BlinkRing = o.HighlightLeaders;
        } else if (cautionFlash) {
            r.Flash = teamFlash;
        } else {
            r.Flash = teamFlashStar && !gps;
            r.BlinkRing = o.HighlightLeaders;
        }
    } else if (slow) {
        // The slow colour replaces only the default one; a custom, leader or pit colour set
        // earlier is kept.
        if (car.Status.toUpper() != QLatin1String("IN PIT") && !team
            && (fill & 0x00FFFFFFu) == (Color32(DefaultCarColor) & 0x00FFFFFFu)) {
            fill = withAlpha(Color32(o.SlowColor), o.CarAlpha);
            if (!o.TireType)
                outline = withAlpha(kBlack32, o.CarAlpha);
        }
        r.Shape = TCarShape::Square;
        r.Size = h;
        // The order sets priority: a GPS car gets no pass-around ring, and the tire ring appears
        // only when neither applies.
        if (gps)
            r.BlinkRing = o.HighlightLeaders;
        else if (passAround)
            ringForPassAround();
        else
            r.Ring = o.TireType;
    } else if (leader) {
        leaderOutline();
        r.Shape = TCarShape::Diamond;
        r.Size = h + 1;
        if (cautionFlash && firstHalf) {
            // The leader under caution: red and yellow in the first half of each second.
            fill = kRed32;
            if (!o.TireType)
                outline = kYellow32;
            r.Flash = true;
        } else {
            if (!cautionFlash && o.ShowOverTake && car.OT_Status && overtakeOdd) {
                fill = kGreen32;
                if (!o.TireType)
                    outline = kRed32;
            }
            r.Flash = teamFlash;
            r.BlinkRing = o.HighlightLeaders;
        }
    } else if (car.Rank == 1) {
        // First by rank but not the leader on track: outlined as the leader is.
        leaderOutline();
        if (!race && o.HighlightLeaderInPQ) {
            r.Shape = TCarShape::Diamond;
            r.Size = h + 1;
        } else {
            r.Shape = TCarShape::Circle;
            r.Size = h;
            r.BlinkRing = o.HighlightLeaders;
        }
    } else {
        r.Shape = TCarShape::Circle;
        r.Size = h;
        if (!gps && passAround) {
            ringForPassAround();
        } else {
            r.Flash = teamFlashStar;
            r.Ring = !gps && o.TireType;
        }
    }
    // Replaces the size chosen by shape, so GPS cars are all equally large whatever their rank.
    if (gps)
        r.Size = o.GPSSize;
    r.Fill = fill;
    r.Outline = outline;
    r.Shown = true;

    // Label, only inside the buffer.
    if (!(r.Point.x() > 0 && r.Point.x() < o.Buffer.width() && r.Point.y() > 0 && r.Point.y() < o.Buffer.height()))
        return r;
    // Reached only by points strictly inside the buffer. A car outside returns with Shown set but
    // without label or Drawn.
    r.Label = label;
    // "Show Hybrid" colours only the label: deploying, else regenerating.
    uint32_t labelGround = fill;
    if (o.ShowHybrid && tm.DeployActive)
        labelGround = kDeployColor;
    else if (o.ShowHybrid && tm.RegenActive)
        labelGround = kRegenColor;
    // In even seconds the label is lime, or red where the ground is pure green and lime would
    // vanish. The comparison ignores alpha, which the fill already carries.
    if (o.ShowOverTake && car.OT_Status && !overtakeOdd)
        r.LabelColor = Color32((labelGround & 0x00FFFFFFu) == 0x0000FF00u ? clRed : clLime);
    else
        r.LabelColor = Color32(ContrastTextColor(WinColor(labelGround), car.PenColor));
    r.Drawn = true;
    return r;
}

QPainterPath CarCirclePath(QPoint at, int radius)
{
    return circlePath(at, radius);
}

// Draws shape, ring and label in that order, so the label ends up on top. The painter's pen, brush
// and font are left changed.
void PaintCar(QPainter& p, const TCarMark& car, const QFont& font, int edgeWidth, double now)
{
    if (!car.Shown)
        return;
    const int ms = millisecondOf(now);
    const QPoint at = car.Point;
    uint32_t fill = car.Fill;
    uint32_t outline = car.Outline;
    QPainterPath path;
    switch (car.Shape) {
    case TCarShape::Circle:
        // A flashing circle pulses: a size of 12 is drawn as 14 in the first half of each second
        // and as 12 in the second half.
        path = circlePath(at, car.Size + (car.Flash && ms < 500 ? 2 : 0));
        drawShape(p, path, outline, fill);
        if (car.Flash) {
            flashColours(outline, fill);
            // Drawn again over the first pass with an opaque fill, so a flashing car hides the
            // track even when cars are translucent.
            drawShape(p, path, outline, fill);
        }
        break;
    case TCarShape::Diamond: {
        // Unlike the circle, a flashing diamond stays 2 larger all the time and changes only its
        // colours by half second.
        const int grow = car.Flash ? 2 : 0;
        path = diamondPath(at, car.Size + grow, car.Size + grow);
        if (car.Flash && ms < 500)
            flashColours(outline, fill);
        // Diamonds are always opaque, whatever alpha the mark carries.
        drawShape(p, path, outline | 0xFF000000u, fill | 0xFF000000u);
        break;
    }
    case TCarShape::Square: {
        const int grow = car.Flash && ms < 500 ? 1 : 0;
        path.addRect(QRectF(at.x() - car.Size - grow, at.y() - car.Size - grow, 2.0 * (car.Size + grow), 2.0 * (car.Size + grow)));
        if (car.Flash)
            flashColours(outline, fill);
        drawShape(p, path, outline, fill);
        break;
    }
    }
    // Uses the mark's own outline, not the local one the flash may have changed, so the ring keeps
    // its meaning; it follows the path at its current, possibly enlarged, size.
    if (car.Ring || (car.BlinkRing && ms < 500))
        drawRing(p, path, car.Outline, edgeWidth);
    if (car.Label.isEmpty())
        return;
    p.setFont(font);
    p.setPen(qcolor(car.LabelColor));
    // Text is placed by its baseline: with a height of 16 and an ascent of 12 it lies 4 pixels
    // below the car's point.
    const QFontMetrics fm(font);
    // Centred on the number; a GPS car's "*" follows it.
    p.drawText(QPoint(at.x() - fm.horizontalAdvance(car.Label) / 2, at.y() - fm.height() / 2 + fm.ascent()),
               car.Gps ? car.Label + QLatin1Char('*') : car.Label);
}
