#pragma once
// Where a further graph window opens: a title bar lower and to the right of
// the graph window before it, so the user sees a second window and not the
// first one again, and whole on the screen.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace graph {

// The frame's top-left of a new graph window of `frame` size, cascaded by
// `step` from `previousFrame`: down and right, or up or left where the frame
// would pass the right or bottom edge of `available`. Places in `taken` (other
// graph windows' frames) are stepped over; the frame ends inside `available`,
// its left and top edges winning for a window larger than it.
QPoint CascadePlace(const QRect& previousFrame, int step, const QSize& frame, const QRect& available,
                    const std::vector<QPoint>& taken);

} // namespace graph
