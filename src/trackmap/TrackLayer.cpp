/*
 * Paints the still part of a map from back to front: ground, pit lane, track, section labels,
 * timing lines, start/finish mark, custom labels. PaintTrackPicture runs that order and gets
 * paths, colours and mark ends from the smaller functions, while the track definition and session
 * statuses come from globals. Positions are worked out without target.Origin, which is added only
 * when drawing, so the view's screen point lists must be filled beforehand. Painting also has a
 * side effect: it can store a temperature label position in LiveTrackData.
 */
#include "trackmap/TrackLayer.h"

#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/TrackConfig.h"
#include "util/Geometry.h"
#include "util/NumberText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace {

int roundInt(double value)
{
    return FloatToInt32(RoundHalfEven(value));
}

QColor qcolor(TColor color)
{
    return QColor::fromRgba(Color32(color));
}

// Empty text gives a null character, which matches no status letter and so ends in the default
// colour.
QChar firstChar(const QString& text)
{
    return text.isEmpty() ? QChar() : text.front();
}

// The band `width` pixels wide around the polyline, filled once.
void strokePolyline(QPainter& p, const std::vector<QPoint>& points, int width, TColor color)
{
    if (points.size() < 2)
        return;
    QPainterPath path(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    // The stroker turns the line into a closed shape, so joins and overlaps are covered by a
    // single fill. Flat caps end the band exactly at the last point.
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(width, 1));
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::FlatCap);
    p.fillPath(stroker.createStroke(path), qcolor(color));
}

// A poly-Bezier through the list, lengthened to 3k + 1 points by its last one.
void drawPolyBezier(QPainter& p, std::vector<QPoint> points, QPoint origin, const QPen& pen)
{
    if (points.empty())
        return;
    // Five points grow to seven, giving two full curves; without the padding the loop below would
    // drop the points left over. The list is passed by value, so the caller's copy keeps its
    // length.
    while ((points.size() - 1) % 3 != 0)
        points.push_back(points.back());
    QPainterPath path(points[0] + origin);
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i] + origin, points[i + 1] + origin, points[i + 2] + origin);
    p.strokePath(path, pen);
}

void writeText(QPainter& p, const QFont& font, TColor color, QPoint topLeft, const QString& text)
{
    p.setFont(font);
    p.setPen(qcolor(color));
    const QFontMetrics fm(font);
    // drawText expects the baseline, so the ascent is added to make topLeft the upper corner of
    // the text.
    p.drawText(QPoint(topLeft.x(), topLeft.y() + fm.ascent()), text);
}

QSize textExtent(const QFont& font, const QString& text)
{
    const QFontMetrics fm(font);
    return QSize(fm.horizontalAdvance(text), fm.height());
}

// Keeps just the points flagged as shape points and ends on the first one to close the path. The
// source must not be empty because front() is read; both callers check that first.
std::vector<QPoint> shapePointPath(const TMapView& view, const TTrackPointList& source)
{
    std::vector<QPoint> list;
    for (const TTrackArray& point : source) {
        if (point.ShapePoint)
            list.push_back(view.TrackToScreen(point));
    }
    list.push_back(view.TrackToScreen(source.front()));
    return list;
}

void drawSectionLabels(QPainter& p, const TMapView& view, const TMapStyle& style, const TPictureTarget& target)
{
    const TTrackData& t = LiveTrackData;
    const int lap = FloatToInt32(TrackLengthInMetres());
    const int n = int(view.TrackScreenPoints.size());
    // The distance m in metres is used directly as an index into TrackScreenPoints, so labels sit
    // correctly only with one point per metre. A position outside the list gets no label. The box
    // is centred on the point horizontally and stands above it.
    const auto label = [&](const QString& text, int m, TColor box, TColor textColor) {
        if (m < 0 || m > n - 1)
            return;
        const QSize ext = textExtent(style.MapFont.Font, text);
        const QPoint q = view.TrackScreenPoints[size_t(m)];
        const int x = roundInt(q.x() - ext.width() / 2);
        const int y = q.y() - ext.height();
        p.fillRect(QRect(QPoint(x, y) + target.Origin, ext), qcolor(box));
        writeText(p, style.MapFont.Font, textColor, QPoint(x, y) + target.Origin, text);
    };
    const TColor onLabel = ContrastTextColor(style.LabelColor, style.MapFont.Color);
    if (!view.HideSpeedTraps) {
        for (const TSectionData& trap : t.ExtraSections) {
            if (trap.Name.size() >= 2 && trap.Name.startsWith(QLatin1Char('P')))
                continue;
            // The extra section supplies only the name; its distance, length and alias are taken
            // from the entry of that name in Sections. A negative index means there is none.
            const int32_t si = GetSectionIndex(trap.Name);
            if (si < 0)
                continue;
            const TSectionData& s = t.Sections[si];
            // LapDistance is where the section ends, and 0 stands for the finish, so it becomes
            // the full lap. On a 4000 m lap, a 400 m section ending at 0 runs from 3600 to 4000
            // and is labelled at 3800.
            int e = FloatToInt32(s.LapDistance);
            if (e == 0)
                e = lap;
            int b = FloatToInt32(e - s.Length * MetresPerMile);
            if (b < 0)
                b += lap;
            // A section that crosses the start line is labelled at its beginning. With a 4000 m
            // lap, an end at 100 and 300 m of length, b wraps from -200 to 3800; averaging that
            // with 100 would put the label at 1950, on the far side of the lap.
            if (b > e)
                e = b;
            const QString text = UseAlternateSectionNames ? s.Alias : trap.Name;
            if (target.Canvas)
                label(text, b + (e - b) / 2, clPurple, clWhite);
            else
                label(text, b + (e - b) / 2, style.LabelColor, onLabel);
        }
    }
    for (const TSectionData& section : t.Sections) {
        if (!view.TakesSection(section.SectionType))
            continue;
        const int32_t si = GetSectionIndex(section.Name);
        if (si < 0)
            continue;
        const TSectionData& s = t.Sections[si];
        int b = FloatToInt32(s.LapDistance - s.Length * MetresPerMile);
        if (b < 0)
            b += lap;
        int e = FloatToInt32(s.LapDistance);
        if (e == 0)
            e = lap;
        label(UseAlternateSectionNames ? s.Alias : s.Name, b + (e - b) / 2, style.LabelColor, onLabel);
    }
}

// The telemetry flags are tested in a fixed order, so the first one set names the caption even
// when several are on. Display types other than these two give an empty caption.
QString displayCaption(const TMapView& view)
{
    if (view.DisplayType == TMapDisplayType::Default)
        return QStringLiteral("Track Map");
    if (view.DisplayType != TMapDisplayType::Telemetry)
        return {};
    if (view.TelemetryCarSpeed)
        return QStringLiteral("Telemetry - Car Speed");
    if (view.TelemetryGear)
        return QStringLiteral("Telemetry - Gear");
    if (view.TelemetryThrottle)
        return QStringLiteral("Telemetry - Throttle");
    if (view.TelemetryBrake)
        return QStringLiteral("Telemetry - Braking");
    return QStringLiteral("Telemetry");
}

} // namespace

std::vector<QPoint> PitLanePath(const TMapView& view, int smoothFactor, bool allowShapePoints)
{
    const TTrackPointList& pit = view.SourcePitLane();
    // Shape points replace the thinned path only if the first pit point is flagged and the view's
    // own pit list has points.
    if (allowShapePoints && !PitLanePoints.empty() && PitLanePoints.front().ShapePoint && !pit.empty())
        return shapePointPath(view, PitLanePoints);
    const std::vector<QPoint>& screen = view.PitScreenPoints;
    if (screen.empty())
        return {};
    // A factor of 0 or less would divide by zero below, so it counts as 1.
    const size_t step = size_t(std::max(smoothFactor, 1));
    const size_t n = screen.size();
    std::vector<QPoint> list((n - 1) / step + 1);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = screen[i * step];
    // The last slot is overwritten, not appended: 95 points at step 10 give indexes 0 to 80 and
    // then 94 in place of 90, so the lane ends where its data end.
    list.back() = screen.back();
    return list;
}

std::vector<QPoint> OutlinePath(const TMapView& view, int smoothFactor, bool canvas)
{
    // A circle view ignores the shape points on screen, but a page uses them regardless.
    if ((canvas || !view.CircleTrack) && !TrackPoints.empty() && TrackPoints.front().ShapePoint)
        return shapePointPath(view, TrackPoints);
    const std::vector<QPoint>& screen = view.TrackScreenPoints;
    const size_t n = screen.size();
    if (smoothFactor > 1 && n > 1000) {
        const size_t step = size_t(smoothFactor);
        // One slot more than in PitLanePath, so the end point is added without replacing a thinned
        // one: 2005 points at step 10 give 0 to 2000 and then 2004.
        std::vector<QPoint> list((n - 1) / step + 2);
        for (size_t i = 0; i + 1 < list.size(); ++i)
            list[i] = screen[i * step];
        list.back() = screen.back();
        return list;
    }
    return screen;
}

// Only the first letter of the status counts, and an unknown one leaves the normal track colour.
// TrackFlag switches the green and blue colours, while caution and red show without it.
TColor TrackStatusColor(const TMapView& view, const TMapStyle& style)
{
    const QChar status = firstChar(DisplaySessionInfo.TrackStatus);
    switch (status.unicode()) {
    case 'G':
        // The brighter green is for dark backgrounds, those with a brightness below 50.
        if (view.TrackFlag)
            return ColorBrightness(style.BGColor) < 50 ? clLime : clGreen;
        return style.TrackColor;
    case 'Y':
        return style.Caution;
    case 'R':
        return clRed;
    case 'K':
    case 'W':
        // These two statuses keep the caution colour when they follow a yellow, so the track does
        // not change colour in between.
        return firstChar(DisplaySessionInfo.PreviousTrackStatus) == QLatin1Char('Y') ? style.Caution : style.TrackColor;
    case 'C':
        return view.TrackFlag ? clBlue : style.TrackColor;
    default:
        return style.TrackColor;
    }
}

TColor PitLaneStatusColor(const TMapStyle& style)
{
    const QChar status = DisplaySessionInfo.PitLaneStatus;
    if (status == QLatin1Char('C'))
        return clRed;
    if (status == QLatin1Char('M') || status == QLatin1Char('P'))
        return style.Caution;
    return PitColor;
}

// Returns false when the line gets no mark; A and B are then untouched, though TrackLine may
// already be set.
bool TimeLineMark(const TMapView& view, const TTimeLine& line, TLineMark& mark)
{
    double d = line.LapDistance;
    // A distance of two laps or more is put at the start of the list: with a 4000 m lap, 8000
    // becomes 0.
    if (d >= 2 * TrackLengthInMetres())
        d = 0;
    if (d < 0)
        return false;
    // A line that is its own track line lies on the outline; the others are looked up in the pit
    // lane's points.
    mark.TrackLine = line.Name == line.TrackLine;
    const std::vector<QPoint>& points = mark.TrackLine ? view.TrackScreenPoints : view.PitScreenPoints;
    const int i = mark.TrackLine ? FloatToInt32(RoundHalfEven(d)) : FloatToInt32(d);
    // The point 25 places ahead must exist and lie before the last one: with 100 points, 73 is the
    // highest index accepted. Casting the size to int keeps an empty list from wrapping to a huge
    // number.
    if (!(i + 25 < int(points.size()) - 1))
        return false;
    const QPoint at = points[size_t(i)];
    // Turning the point 25 places ahead by a quarter turn gives an end square to the track, and a
    // half turn gives the opposite end. The mark's length therefore follows the map's scale.
    mark.A = RotatePointAbout(points[size_t(i) + 25], at, kMapQuarterTurn);
    mark.B = RotatePointAbout(mark.A, at, kMapHalfTurn);
    return true;
}

QString TrackTemperatureText(double celsius, bool metric)
{
    const double value = metric ? celsius : celsius * 9 / 5 + 32;
    QString text = QString::number(value, 'f', 1);
    // QString::number writes a point whatever the locale, so the program's separator is put in
    // afterwards.
    text.replace(QLatin1Char('.'), DecimalSeparator());
    return text + (metric ? QStringLiteral("°C") : QStringLiteral("°F"));
}

void PaintMapGround(QPainter& p, const TMapStyle& style, const TPictureTarget& target)
{
    const QPoint o = target.Origin;
    const bool canvas = target.Canvas;
    p.fillRect(QRect(o, target.Size), canvas ? QColor(Qt::white) : qcolor(style.BGColor));
    if (!canvas && !style.BackgroundBitmap.isNull()) {
        // A picture larger than the target gets a negative offset and keeps its middle in view:
        // 1000 pixels on 800 start at -100.
        p.drawImage(QPoint((target.Size.width() - style.BackgroundBitmap.width()) / 2,
                           (target.Size.height() - style.BackgroundBitmap.height()) / 2)
                        + o,
                    style.BackgroundBitmap);
    }
}

TPictureResult PaintTrackPicture(QPainter& p, TMapView& view, const TMapStyle& style, const TPictureTarget& target,
                                 const std::vector<TLabelBox>& labelBoxes)
{
    TPictureResult result;
    const QPoint o = target.Origin;
    const bool canvas = target.Canvas;
    const int f = target.LineFactor;
    // Kept at 1 or more because the page pen widths below divide by it.
    const int trackWidth = std::max(style.TrackWidth, 1);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    PaintMapGround(p, style, target);

    // Pit lane, then the track.
    const TColor pitColor = PitLaneStatusColor(style);
    if (!view.PitScreenPoints.empty()) {
        if (canvas) {
            QPen pen(qcolor(pitColor), std::max(style.TrackWidth / 2, 3));
            drawPolyBezier(p, PitLanePath(view, style.SmoothFactor, false), o, pen);
        } else {
            // Half the track width in whole pixels, so 5 gives 2; a width of 1 halves to 0 and
            // falls back to 5.
            strokePolyline(p, PitLanePath(view, style.SmoothFactor), style.TrackWidth / 2 > 0 ? style.TrackWidth / 2 : 5,
                           pitColor);
        }
    }
    // The colour is changed in a copy, so the caller's settings stay as they are.
    TMapStyle pageStyle = style;
    if (canvas && style.TrackColor == clWhite)
        pageStyle.TrackColor = clBlack; // a white track would vanish on paper
    const TColor trackColor = TrackStatusColor(view, pageStyle);
    // A failure in the outline, the section labels or the caption is reported in the result, and
    // the rest of the picture is still painted.
    try {
        if (canvas)
            drawPolyBezier(p, OutlinePath(view, style.SmoothFactor, true), o, QPen(qcolor(trackColor), std::max(f, 1)));
        else
            strokePolyline(p, OutlinePath(view, style.SmoothFactor), style.TrackWidth, trackColor);
        if (view.SectionLabels)
            drawSectionLabels(p, view, style, target);
        result.Caption = displayCaption(view);
    } catch (...) {
        result.OutlineDrawn = false;
        result.Caption = QStringLiteral("Error default map");
    }

    // Timing lines: marks, names and temperatures.
    const TColor nameColor = ContrastTextColor(style.BGColor, style.MapFont.Color);
    // Taken by reference, not by copy, because the temperature position is written back into the
    // line.
    for (TTimeLine& line : LiveTrackData.TimeLines) {
        TLineMark mark;
        if (!TimeLineMark(view, line, mark))
            continue;
        if (line.Live) {
            const int penWidth = canvas ? std::max(f / trackWidth, 1) : 1;
            p.setPen(QPen(qcolor(style.LabelColor), penWidth));
            p.drawLine(mark.A + o, mark.B + o);
        }
        if (view.TimeLineLabels && line.Live) {
            const QSize ext = textExtent(style.MapFont.Font, line.Name);
            const int dy = mark.B.y() - mark.A.y();
            // The name is drawn from its top left corner, so the upper end is raised by the text
            // height to keep the name off the mark. When the ends are within 5 pixels of each
            // other, both are centred instead. The x axis below works the same way.
            if (dy < -5)
                mark.B.ry() -= ext.height();
            else if (dy > 5)
                mark.A.ry() -= ext.height();
            else {
                mark.A.ry() -= ext.height() / 2;
                mark.B.ry() -= ext.height() / 2;
            }
            const int dx = mark.B.x() - mark.A.x();
            if (dx < -5)
                mark.B.rx() -= ext.width();
            else if (dx > 5)
                mark.A.rx() -= ext.width();
            else {
                mark.A.rx() -= ext.width() / 2;
                mark.B.rx() -= ext.width() / 2;
            }
            // Outline names go to end B and pit lane names to end A; FlipTimelineLabels swaps the
            // two.
            const bool atB = mark.TrackLine != view.FlipTimelineLabels;
            writeText(p, style.MapFont.Font, nameColor, (atB ? mark.B : mark.A) + o, line.Name);
        }
        if (!canvas && view.TrackTemperatures && line.TrackTempTime > 0) {
            QPoint at;
            // A position of 0,0 means not placed yet. It is stored in track coordinates so that it
            // moves with later changes of scale and offset. If the name was drawn, mark.A already
            // includes the shift made for it.
            if (line.TempLocationX == 0 && line.TempLocationY == 0) {
                const QPoint stored = view.ScreenToTrack(mark.A);
                line.TempLocationX = stored.x();
                line.TempLocationY = stored.y();
                at = mark.A;
            } else {
                at = view.TrackPointToScreen(QPoint(line.TempLocationX, line.TempLocationY));
            }
            const QFont& font = style.TemperatureFont.Font;
            const int half = QFontMetrics(font).height() / 2;
            writeText(p, font, style.TemperatureFont.Color, QPoint(at.x(), at.y() - half) + o,
                      TrackTemperatureText(line.TrackTemp, DisplaySessionInfo.Metric));
        }
    }

    // The start/finish mark across the first outline point.
    const std::vector<QPoint>& screen = view.TrackScreenPoints;
    const size_t n = screen.size();
    if (n > 0) {
        const QPoint p0 = screen[0];
        QPoint a = p0;
        // The longer the list, the further ahead the direction is taken: index 1 up to 100 points,
        // 5 up to 500, otherwise 50. With fewer than four points both ends fall on the first
        // point.
        if (n >= 4)
            a = RotatePointAbout(screen[n <= 100 ? 1 : n <= 500 ? 5 : 50], p0, kMapQuarterTurn);
        QPoint b = RotatePointAbout(a, p0, kMapHalfTurn);
        // Keeps the ends inside the picture. The inner max matters for an empty size, since
        // std::clamp needs an upper bound not below the lower.
        const auto clamp = [&](QPoint& q) {
            q.setX(std::clamp(q.x(), 0, std::max(target.Size.width() - 1, 0)));
            q.setY(std::clamp(q.y(), 0, std::max(target.Size.height() - 1, 0)));
        };
        clamp(a);
        clamp(b);
        if (canvas) {
            p.setPen(QPen(qcolor(clRed), std::max(f / trackWidth, 1)));
            p.setBrush(qcolor(style.LabelColor));
            const QPoint quad[4] = {QPoint(a.x() - 5, a.y() - 5) + o, QPoint(a.x() + 5, a.y() + 5) + o,
                                    QPoint(b.x() + 5, b.y() + 5) + o, QPoint(b.x() - 5, b.y() - 5) + o};
            p.drawPolygon(quad, 4);
            p.setBrush(Qt::NoBrush);
        } else {
            p.setPen(QPen(qcolor(clRed), 1));
            // Three parallel lines make the mark thicker; they are shifted sideways for a nearly
            // upright mark and vertically for the others.
            const QPoint shift = std::abs(a.x() - b.x()) < 5 ? QPoint(1, 0) : QPoint(0, 1);
            p.drawLine(a + o, b + o);
            p.drawLine(a - shift + o, b - shift + o);
            p.drawLine(a + shift + o, b + shift + o);
        }
    }

    // Custom labels.
    if (view.ShowCustomLabels) {
        for (size_t j = 0; j < view.CustomLabels.size(); ++j) {
            const TLabelLocations& l = view.CustomLabels[j];
            QFont font = style.CustomFont.Font;
            TColor color = style.CustomFont.Color;
            if (l.HasFont) {
                font = QFont(l.FontName);
                // Qt refuses point sizes of 0 or less, hence the minimum of 1.
                font.setPointSize(std::max(l.FontSize, 1));
                // FontStyle is a set of bits: 5, for example, is bold and underlined.
                font.setBold(l.FontStyle & 1);
                font.setItalic(l.FontStyle & 2);
                font.setUnderline(l.FontStyle & 4);
                font.setStrikeOut(l.FontStyle & 8);
                color = l.FontColor;
            }
            // Boxes match labels by index, and a label beyond the end of the list is drawn without
            // one. On a page the text colour is also adjusted to contrast with the box.
            if (j < labelBoxes.size() && !labelBoxes[j].Transparent) {
                p.fillRect(labelBoxes[j].Bounds.translated(o), qcolor(labelBoxes[j].Color));
                if (canvas)
                    color = ContrastTextColor(labelBoxes[j].Color, color);
            }
            const QSize ext = textExtent(font, l.Caption);
            const QPoint at = view.TrackPointToScreen(QPoint(l.X, l.Y));
            writeText(p, font, color, QPoint(at.x() - ext.width() / 2, at.y() - ext.height() / 2) + o, l.Caption);
        }
    }
    // "Trap Speeds" picks its sections but draws nothing on the layer.
    return result;
}
