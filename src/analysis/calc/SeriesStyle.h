#pragma once
// How the graph window styles a car's series and reads the mouse, without a
// display: the series colour, the point-style rotation, the legend row under
// the cursor, the thinning of crowded bottom labels and the value-axis zoom.

#include "model/Records.h"
#include "util/Colors.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace graph {

enum class TPointStyle : unsigned char {
    Circle,
    Triangle,
    DownTriangle,
    LeftTriangle,
    RightTriangle,
    Diamond,
    Rectangle,
    Hexagon,
    Donut,
};

// index mod 9: circle, triangle, down, left, right triangle, diamond, rectangle, hexagon, donut.
TPointStyle PointStyleForIndex(int index);
// A car's GraphShape (a pointer-style number: 0 rectangle, 1 circle, 2 triangle,
// 3 down, 7 diamond, 10 left, 11 right, 12 hexagon, 14 donut); any other is a circle.
TPointStyle PointStyleForShape(int shape);

// The series colour of a car: GraphColor when 0 or more; else, for a car of the
// default colour, GraphColors[TransponderID mod n]; else CarColor. Without
// graph colours or with a negative transponder number the car's CarColor
// (the fast line leaves its colour unchanged then: nothing).
std::optional<TColor> SeriesColorOf(const TCompetitorInfo& car, std::span<const int32_t> graphColors, TColor defaultCarColor,
                                    bool fastLine = false);

// A line drawn in `color` as it reads on the chart's white background and on
// its dark mode's black one: a colour that stands out from each by less than
// 3:1 is mixed toward black (too light) or white (too dark) until it stands
// out from both, keeping its hue. The palette's lightest and darkest entries
// are thus drawn a little deeper or paler than the palette holds them.
TColor LineColorOnAnyBackground(TColor color);

// The legend row under y: (y − top) div (height div rows); -1 outside the legend.
int LegendRow(int y, int legendTop, int legendHeight, int rows);

// Bottom labels in the order the axis makes them, each centred on its pixel:
// a label whose box overlaps one kept before it is emptied (false).
struct TLabelBox {
    double Pixel;
    int Width;
};
std::vector<bool> KeptLabels(std::span<const TLabelBox> labels);

// Shift+wheel on the value axis: y the cursor's pixel, axisStart and axisLength
// the axis' pixels, forward the wheel's direction; an end within a tenth of
// the axis length of the cursor stays.
struct TRange {
    double Min;
    double Max;
};
TRange ZoomAround(TRange range, double y, double axisStart, double axisLength, bool forward);

// Caution bands on a lap axis shown from axisMin to axisMax: for each lap L from
// Round(min) to Round(max) − 1 under caution, L − 1 (at least 1) … L + 1; the
// last lap Lm = Round(max) under caution gives Lm − 1 … Lm.
struct TBand {
    double From;
    double To;
};
std::vector<TBand> LapBands(double axisMin, double axisMax, const std::function<bool(int lap)>& caution);

// Caution bands on a time axis, laps counted by the per-lap order: for each lap
// i from 1 to laps − 2 under caution, from the leader's time (x) at the end of
// lap i − 1 to that of lap i + 1; a lap either side without a leader gives none.
std::vector<TBand> TimeBands(int laps, const std::function<std::optional<double>(int lap)>& leaderX,
                             const std::function<bool(int lap)>& caution);

} // namespace graph
