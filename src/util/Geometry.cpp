/*
 * Rotates pixel points about a centre, computing in double and rounding only the final
 * coordinates.
 */
#include "util/Geometry.h"

#include "util/NumberText.h"

#include <cmath>

namespace {

int roundToInt(double value)
{
    return FloatToInt32(RoundHalfEven(value));
}

} // namespace

QPoint RotatePoint(int x, int y, int cx, int cy, double angle)
{
    const double dx = double(x) - double(cx);
    const double dy = double(y) - double(cy);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // A quarter turn about the origin takes (10, 0) to (0, -10), which is up on a screen.
    return QPoint(roundToInt(c * dx + s * dy + cx), roundToInt(c * dy - s * dx + cy));
}

QPoint RotatePointAbout(QPoint point, QPoint centre, double angle)
{
    return RotatePoint(point.x(), point.y(), centre.x(), centre.y(), angle);
}
