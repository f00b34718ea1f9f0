#include "analysis/calc/GraphPlace.h"

#include <algorithm>

namespace graph {

QPoint CascadePlace(const QRect& previousFrame, int step, const QSize& frame, const QRect& available,
                    const std::vector<QPoint>& taken)
{
    step = std::max(step, 1);
    // Down and right, or up or left where that would pass the screen's edge.
    QPoint delta(step, step);
    if (available.isValid()) {
        if (previousFrame.left() + step + frame.width() > available.left() + available.width())
            delta.setX(-step);
        if (previousFrame.top() + step + frame.height() > available.top() + available.height())
            delta.setY(-step);
    }
    QPoint p = previousFrame.topLeft() + delta;
    // A bounded walk: with every place taken the window still opens, over one of them.
    for (size_t k = 0; k < taken.size() && std::find(taken.begin(), taken.end(), p) != taken.end(); ++k)
        p += delta;
    if (available.isValid()) {
        p.setX(std::max(available.left(), std::min(p.x(), available.left() + available.width() - frame.width())));
        p.setY(std::max(available.top(), std::min(p.y(), available.top() + available.height() - frame.height())));
    }
    return p;
}

} // namespace graph
