/*
 * Converts between track coordinates and screen pixels, fits the map into a window or page, and
 * finds timing lines and label places on it. ScaleTrackArrays sets the scale and offsets and fills
 * the screen points of outline and pit lane; FindPoint and PlaceSectionLabel read those points, so
 * it has to run first and again after any change of size or angle. The lists are indexed by point
 * number, which the lookups treat as metres along the lap.
 */
#include "trackmap/MapGeometry.h"

#include "model/Globals.h"
#include "model/TrackConfig.h"
#include "util/Geometry.h"
#include "util/NumberText.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int roundInt(double value)
{
    return FloatToInt32(RoundHalfEven(value));
}

int truncInt(double value)
{
    return FloatToInt32(value);
}

} // namespace

double TrackLengthInMetres()
{
    return LiveTrackData.TrackLength * MetresPerMile;
}

// The pivot of the rotation is the first outline point, not the middle of the track. Without an
// outline it is (0, 0).
QPoint TMapView::centre() const
{
    const TTrackPointList& outline = SourceOutline();
    if (outline.empty())
        return {};
    return QPoint(roundInt(outline[0].X), roundInt(outline[0].Y));
}

// Rotates, scales and shifts, then flips Y because pixels count downwards. With scale 0.5 and
// offsets 100 and -300, a rotated point (200, 400) lands on pixel (200, 100).
QPoint TMapView::TrackPointToScreen(QPoint point) const
{
    const QPoint c = centre();
    const QPoint r = RotatePoint(point.x(), point.y(), c.x(), c.y(), Angle * kMapDegree);
    return QPoint(roundInt(r.x() * Scale) + OffsetX, -(roundInt(r.y() * Scale) + OffsetY));
}

QPoint TMapView::TrackToScreen(const TTrackArray& point) const
{
    return TrackPointToScreen(QPoint(roundInt(point.X), roundInt(point.Y)));
}

QPoint TMapView::ScreenToTrack(QPoint pixel) const
{
    // Undoes TrackPointToScreen in reverse order: offset and scale first, then the rotation by the
    // opposite angle. Rounding can shift the result slightly.
    const int x = roundInt((pixel.x() - OffsetX) / Scale);
    const int y = roundInt(-(OffsetY + pixel.y()) / Scale);
    const QPoint c = centre();
    return RotatePoint(x, y, c.x(), c.y(), -Angle * kMapDegree);
}

void TMapView::ScaleTrackArrays(int width, int height, int printerTextHeight)
{
    const TTrackPointList& outline = SourceOutline();
    const TTrackPointList& pit = SourcePitLane();
    if (printerTextHeight == 0)
        printerTextHeight = PrintTextHeight;
    if (AutoResize) {
        const QPoint c = centre();
        const double angle = Angle * kMapDegree;
        // The limits start inside out so that the first point replaces them. With no points the
        // extents below come out negative, and the old scale and offsets stay.
        int minX = INT_MAX, maxX = -INT_MAX, minY = INT_MAX, maxY = -INT_MAX;
        const auto take = [&](const TTrackPointList& list) {
            for (const TTrackArray& p : list) {
                const QPoint r = RotatePoint(roundInt(p.X), roundInt(p.Y), c.x(), c.y(), angle);
                minX = std::min(minX, r.x());
                maxX = std::max(maxX, r.x());
                minY = std::min(minY, r.y());
                maxY = std::max(maxY, r.y());
            }
        };
        take(outline);
        take(pit);
        const double w = double(maxX) - double(minX);
        const double h = double(maxY) - double(minY);
        if (w > 0 && h > 0) {
            double sx = 0, sy = 0;
            if (PrintTop > 0) {
                sx = width * 0.9 / w;
                sy = (height - 2.0 * printerTextHeight) * 0.9 / h;
            } else {
                sx = (width - 50) * 0.9 / w;
                sy = (height - 50) * 0.85 / h;
            }
            // The smaller factor keeps both directions inside and the proportions true. A 1050 by
            // 850 window and an extent of 1800 by 680 give 0.5 and 1, so 0.5 is used.
            Scale = std::min(sx, sy);
            // Moves the left edge to 0, adds half the spare width and takes off 2.5%. In that
            // example the edge lands at 75 - 26 = 49.
            OffsetX = -roundInt(minX * Scale) + (roundInt(width - w * Scale) / 2) - truncInt(width * 0.025);
            OffsetY = -roundInt(maxY * Scale) - (roundInt(height - h * Scale) / 2) - truncInt(height * 0.025);
        }
    }
    const bool reverse = CircleTrack && CounterClockwise;
    const auto fill = [&](const TTrackPointList& list, std::vector<QPoint>& screen) {
        const size_t n = list.size();
        screen.resize(n);
        for (size_t i = 0; i < n; ++i)
            screen[reverse ? n - 1 - i : i] = TrackToScreen(list[i]);
    };
    fill(outline, TrackScreenPoints);
    fill(pit, PitScreenPoints);
}

int TMapView::FindPoint(int x, int y) const
{
    DynArray<TTimeLine>& lines = LiveTrackData.TimeLines;
    const double lap = LiveTrackData.TrackLengthMeters;
    // The tolerance grows from 5 to 19 pixels, so a close line wins over a farther one; at equal
    // tolerance the lower index wins.
    for (int tolerance = 5; tolerance < 20; ++tolerance) {
        for (int32_t t = 0; t < lines.length(); ++t) {
            TTimeLine& line = lines[t];
            if (line.LapDistance > 2147483647.0)
                line.LapDistance = -1;
            const double d = line.LapDistance;
            if (!(d > -1 && d < lap) || roundInt(d) >= int(TrackScreenPoints.size()))
                continue;
            const QPoint p = line.TempLocationX != 0 || line.TempLocationY != 0
                ? TrackPointToScreen(QPoint(line.TempLocationX, line.TempLocationY))
                : TrackScreenPoints[size_t(roundInt(d))];
            if (std::abs(p.x() - x) <= tolerance && std::abs(p.y() - y) <= tolerance)
                return t;
        }
    }
    return -1;
}

bool TMapView::TakesSection(const QString& sectionType) const
{
    switch (Sections) {
    case TSectionFilter::Standard:
        return sectionType.contains(QLatin1Char('S'));
    case TSectionFilter::Custom:
        return sectionType.contains(QLatin1Char('C'));
    case TSectionFilter::Intermediate:
        return sectionType.contains(QLatin1Char('I'));
    }
    return false;
}

QPoint TMapView::PlaceSectionLabel(TSectionData& s, QSize text) const
{
    // A label placed before is converted from its stored track position, so it follows scale and
    // angle. A zero in either coordinate counts as not placed.
    if (s.X != 0 && s.Y != 0)
        return TrackPointToScreen(QPoint(s.X, s.Y));
    int e = truncInt(s.LapDistance);
    // A section ending at 0 ends at the finish line, so the full length is used. An end of 4000
    // and a start of 3839 give the middle 3919.
    if (e == 0)
        e = truncInt(TrackLengthInMetres());
    const int b = truncInt(e - s.Length * MetresPerMile);
    const int m = b + (e - b) / 2;
    const int n = int(TrackScreenPoints.size());
    QPoint anchor;
    if (m > 0 && m < n - 1)
        anchor = TrackScreenPoints[size_t(m)];
    else if (n > 0)
        anchor = TrackScreenPoints.back();
    const QPoint at(anchor.x() - text.width() / 2, anchor.y() - text.height() / 2);
    const QPoint stored = ScreenToTrack(at);
    s.X = stored.x();
    s.Y = stored.y();
    return at;
}
