#pragma once
// The picture of everything on a map that does not move: background, pit
// lane, track coloured by the track status, timing-line marks and names,
// track temperatures, the start/finish mark, section labels and custom
// labels. One routine draws it, onto the window's cached layer or onto a
// printer canvas, the differences between the two given as parameters.

#include "trackmap/MapGeometry.h"
#include "util/Colors.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

// A font as the settings keep it: the face and its colour.
struct TMapFont {
    QFont Font;
    TColor Color = clWhite;
};

// The settings of a map window that its track picture reads (defaults of the
// settings file).
struct TMapStyle {
    int TrackWidth = 5;
    int SmoothFactor = 10;
    TColor TrackColor = 0xC0C0C0;
    TColor BGColor = clBlack;
    TColor LabelColor = 0x00A5FF;
    TColor Caution = 0x00FFFF;
    TMapFont MapFont;
    TMapFont CustomFont;
    TMapFont TemperatureFont;
    TMapFont CarFont;
    QImage BackgroundBitmap; // null without a background picture
};

// A custom label's control as the picture needs it: its box is filled
// when the control is not transparent.
struct TLabelBox {
    QRect Bounds;
    bool Transparent = true;
    TColor Color = clBlack;
};

// The drawing surface and what differs between the screen layer and a page.
struct TPictureTarget {
    QSize Size;              // the layer's size (the page's drawing rectangle)
    QPoint Origin;           // every coordinate is shifted by it
    bool Canvas = false;     // a printed page: poly-Bezier paths, white ground, no temperatures
    int LineFactor = 0;      // on a page: the track width scaled to the printer's text height
};

// Where drawing the picture failed, for the window's caption.
struct TPictureResult {
    bool OutlineDrawn = true;
    QString Caption; // the display type's caption, or an error text
};

// The lists a path is drawn through (exposed for the tests): the pit lane
// thinned to every SmoothFactor-th point with its last point kept, the outline
// thinned only above 1000 points, shape-point lists closing on their first point.
std::vector<QPoint> PitLanePath(const TMapView& view, int smoothFactor, bool allowShapePoints = true);
std::vector<QPoint> OutlinePath(const TMapView& view, int smoothFactor, bool canvas = false);

// The colours of the track and of the pit lane for the display session's statuses.
TColor TrackStatusColor(const TMapView& view, const TMapStyle& style);
TColor PitLaneStatusColor(const TMapStyle& style);

// The start and end of a timing line's mark across the track, or nothing
// when the line has no mark (unknown distance, too near the end of its list).
struct TLineMark {
    QPoint A;
    QPoint B;
    bool TrackLine = true;
};
bool TimeLineMark(const TMapView& view, const TTimeLine& line, TLineMark& mark);

// The temperature text of a timing line: "77.0°F", or "25.0°C" when metric.
QString TrackTemperatureText(double celsius, bool metric);

// The map's ground: the background colour (white on a page) and, on the
// screen, the background picture centred; the first thing of the picture.
void PaintMapGround(QPainter& painter, const TMapStyle& style, const TPictureTarget& target);

// Draws the whole picture. `labelBoxes` holds the custom labels' controls by index.
TPictureResult PaintTrackPicture(QPainter& painter, TMapView& view, const TMapStyle& style, const TPictureTarget& target,
                                 const std::vector<TLabelBox>& labelBoxes = {});
