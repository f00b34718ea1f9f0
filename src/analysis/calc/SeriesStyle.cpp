/*
 * Works out chart styling and geometry from plain values, with no drawing and no state between
 * calls. One group picks a point style or colour for a car and shifts a line colour until it
 * contrasts with both white and black. Another works in pixels: the legend row under the mouse,
 * which axis labels fit, and the value range after a wheel step. The last builds caution bands,
 * asking the caller's callbacks which laps were under caution and, on a time axis, when the leader
 * finished them.
 */
#include "analysis/calc/SeriesStyle.h"

#include "analysis/calc/DriveTimes.h"
#include "util/NumberText.h"

#include <algorithm>
#include <cmath>

namespace graph {

TPointStyle PointStyleForIndex(int index)
{
    // The remainder of a negative number is negative in C++, so 9 is added and the remainder taken
    // again: -1 becomes 8, the donut. The cast relies on the order of TPointStyle.
    const int i = ((index % 9) + 9) % 9;
    return TPointStyle(i);
}

TColor LineColorOnAnyBackground(TColor color)
{
    // 3:1 is the least for a line that must be seen, where text wants 4.5:1.
    constexpr double kLineContrast = 3.0;
    const TColor rgb = ColorToRGB(color);
    const auto reads = [](TColor c) {
        return ColorContrastRatio(c, clWhite) >= kLineContrast && ColorContrastRatio(c, clBlack) >= kLineContrast;
    };
    if (reads(rgb))
        return rgb;
    const TColor end = ColorContrastRatio(rgb, clWhite) < kLineContrast ? clBlack : clWhite;
    constexpr int kSteps = 64;
    for (int step = 1; step < kSteps; ++step) {
        // Integer mixing of one channel: from 255 toward 0, step 16 of 64 gives 255 - 63 = 192.
        // Steps rise from 1, so the first mix that reads is the one nearest the original colour.
        const auto mix = [&](int from, int to) { return from + (to - from) * step / kSteps; };
        const TColor mixed =
            RGBToColor(mix(ColorRed(rgb), ColorRed(end)), mix(ColorGreen(rgb), ColorGreen(end)), mix(ColorBlue(rgb), ColorBlue(end)));
        if (reads(mixed))
            return mixed;
    }
    return RGBToColor(0x76, 0x76, 0x76); // a grey that reads on both
}

TPointStyle PointStyleForShape(int shape)
{
    switch (shape) {
    case 0:
        return TPointStyle::Rectangle;
    case 2:
        return TPointStyle::Triangle;
    case 3:
        return TPointStyle::DownTriangle;
    case 7:
        return TPointStyle::Diamond;
    case 10:
        return TPointStyle::LeftTriangle;
    case 11:
        return TPointStyle::RightTriangle;
    case 12:
        return TPointStyle::Hexagon;
    case 14:
        return TPointStyle::Donut;
    default:
        return TPointStyle::Circle;
    }
}

std::optional<TColor> SeriesColorOf(const TCompetitorInfo& car, std::span<const int32_t> graphColors, TColor defaultCarColor,
                                    bool fastLine)
{
    if (car.GraphColor >= 0)
        return car.GraphColor;
    if (car.CarColor != defaultCarColor)
        return car.CarColor;
    // Transponder 14 with 12 colours takes index 2, so cars whose numbers differ by a multiple of
    // the list's size share a colour.
    if (!graphColors.empty() && car.TransponderID >= 0)
        return graphColors[size_t(car.TransponderID) % graphColors.size()];
    // No list to take from, or no transponder number to take by (it divided by zero or indexed below the list).
    if (fastLine)
        return std::nullopt;
    return car.CarColor;
}

int LegendRow(int y, int legendTop, int legendHeight, int rows)
{
    if (rows <= 0 || legendHeight <= 0 || y < legendTop)
        return -1;
    const int rowHeight = legendHeight / rows;
    // More rows than pixels make the row height 0, which would divide by zero below.
    if (rowHeight <= 0)
        return -1;
    const int row = (y - legendTop) / rowHeight;
    // Pixels left over by the division belong to no row: 100 pixels for 3 rows give 33 each, and
    // offset 99 would be row 3, so -1.
    return row < rows ? row : -1;
}

std::vector<bool> KeptLabels(std::span<const TLabelBox> labels)
{
    std::vector<bool> kept(labels.size(), false);
    std::vector<std::pair<double, double>> boxes;
    for (size_t i = 0; i < labels.size(); ++i) {
        const double left = labels[i].Pixel - labels[i].Width / 2;
        const double right = left + labels[i].Width;
        bool overlaps = false;
        for (const auto& b : boxes) {
            // Boxes that only touch do not overlap. Only kept labels block others: with width 20
            // at pixels 10, 25 and 35, the second is dropped and the third stays.
            if (left < b.second && b.first < right) {
                overlaps = true;
                break;
            }
        }
        if (!overlaps) {
            kept[i] = true;
            boxes.emplace_back(left, right);
        }
    }
    return kept;
}

TRange ZoomAround(TRange range, double y, double axisStart, double axisLength, bool forward)
{
    if (axisLength <= 0)
        return range;
    const double d1 = y - axisStart;
    const double d2 = axisLength - d1;
    const double r = range.Max - range.Min;
    const double sign = forward ? 1 : -1;
    TRange out = range;
    // Forward narrows the range. For 0 to 100 on 200 pixels with the cursor 50 from the start, Max
    // becomes 97.5 and Min 7.5. With Max drawn at axisStart, the value under the cursor, 75, stays
    // where it was.
    if (d1 > 0.1 * axisLength)
        out.Max = range.Max - sign * r * (d1 / axisLength) / 10;
    if (d2 > 0.1 * axisLength)
        out.Min = range.Min + sign * r * (d2 / axisLength) / 10;
    return out;
}

std::vector<TBand> LapBands(double axisMin, double axisMax, const std::function<bool(int lap)>& caution)
{
    std::vector<TBand> out;
    // Infinite or NaN limits have no usable lap number, and converting NaN to int is undefined.
    if (!std::isfinite(axisMin) || !std::isfinite(axisMax))
        return out;
    // A lap axis holds laps: more than a few thousand would be no lap chart.
    constexpr double kMaxLaps = 100000;
    const int first = int(std::clamp(RoundHalfEven(axisMin), -kMaxLaps, kMaxLaps));
    const int last = int(std::clamp(RoundHalfEven(axisMax), -kMaxLaps, kMaxLaps));
    for (int lap = first; lap <= last - 1; ++lap) {
        // Lap 5 gives 4 to 6 and lap 1 gives 1 to 2. Neighbouring caution laps give overlapping
        // bands, which are not merged.
        if (caution(lap))
            out.push_back({double(std::max(lap - 1, 1)), double(lap + 1)});
    }
    // The last lap is handled apart so that its band ends on it: with last = 20 the band is 19 to
    // 20, not 19 to 21.
    if (caution(last))
        out.push_back({double(last - 1), double(last)});
    return out;
}

std::vector<TBand> TimeBands(int laps, const std::function<std::optional<double>(int lap)>& leaderX,
                             const std::function<bool(int lap)>& caution)
{
    std::vector<TBand> out;
    // Stopping at laps - 2 keeps lap + 1 at most laps - 1, so fewer than 3 laps give no bands.
    for (int lap = 1; lap <= laps - 2; ++lap) {
        if (!caution(lap))
            continue;
        const std::optional<double> from = leaderX(lap - 1);
        const std::optional<double> to = leaderX(lap + 1);
        if (from && to)
            out.push_back({*from, *to});
    }
    return out;
}

} // namespace graph
