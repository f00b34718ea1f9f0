/*
 * Computes window rectangles and parses typed number pairs purely from its arguments: it keeps no
 * state and touches no widget, so callers apply the results. The telemetry layouts return their
 * rectangles in input order, which lets a caller pair them with its windows by index. Right and
 * bottom edges are computed as left plus width and top plus height, because QRect's right() and
 * bottom() lie one pixel short of that.
 */
#include "main/PopupLayout.h"

#include "util/TextUtils.h"

#include <QString>

#include <algorithm>

QPoint FirstPopupPlace(const QRect& mainFrame, int menuBottom, const QSize& size, const QRect& available,
                       const std::vector<QPoint>& taken)
{
    // A window taller than the main frame would centre to a top above it, hence the lower bound at
    // the menu bar.
    QPoint p(mainFrame.left() + (mainFrame.width() - size.width()) / 2,
             std::max(mainFrame.top() + (mainFrame.height() - size.height()) / 2, menuBottom));
    // The cascade stops after 20 steps, 480 pixels at most, even if that corner is taken too.
    for (int k = 0; k < 20 && std::find(taken.begin(), taken.end(), p) != taken.end(); ++k)
        p += QPoint(kCascadeStep, kCascadeStep);
    // On the screen: the left and top edges win over the right and bottom ones
    // for a window larger than the screen, and the menu bar stays uncovered.
    if (available.isValid()) {
        // A menu bar that lies outside the free area must not push the window's top off it.
        const int top = std::max(available.top(), std::min(menuBottom, available.bottom()));
        p.setX(std::max(available.left(), std::min(p.x(), available.left() + available.width() - size.width())));
        p.setY(std::max(top, std::min(p.y(), available.top() + available.height() - size.height())));
    }
    return p;
}

QRect FitFrameOnScreen(const QRect& frame, const QSize& minimum, const QRect& available)
{
    if (!available.isValid())
        return frame;
    QRect r = frame;
    // Size comes before place, since the moves use the new width and height: a frame 2000 wide on
    // an area of 1920 shrinks to 1920, then starts at the area's left edge.
    r.setWidth(std::max(std::min(r.width(), available.width()), minimum.width()));
    r.setHeight(std::max(std::min(r.height(), available.height()), minimum.height()));
    r.moveLeft(std::max(available.left(), std::min(r.left(), available.left() + available.width() - r.width())));
    r.moveTop(std::max(available.top(), std::min(r.top(), available.top() + available.height() - r.height())));
    return r;
}

std::vector<QRect> TelemetryGridLayout(const QRect& desktop, const std::vector<QSize>& sizes, int columns)
{
    std::vector<QRect> out;
    int x = desktop.left();
    int y = desktop.top();
    for (size_t k = 0; k < sizes.size(); ++k) {
        const QSize s = sizes[k];
        out.emplace_back(x, y, s.width(), s.height());
        x += s.width();
        // The next window is assumed as wide as the one just placed: at 300 on a desktop of 1000,
        // the fourth would end at 1200, so rows hold three. Zero columns means no limit by count.
        if (desktop.left() + desktop.width() < x + s.width() || (columns > 0 && int(k + 1) % columns == 0)) {
            y += s.height();
            x = desktop.left();
        }
    }
    return out;
}

std::vector<QRect> AlignTelemetryBlock(const QRect& desktop, const std::vector<QRect>& displays, TTelemetryAlignment a)
{
    std::vector<QRect> out;
    if (displays.empty())
        return out;
    const int DL = desktop.left(), DT = desktop.top(), DW = desktop.width(), DH = desktop.height();
    // The bounds start inverted so that the displays can widen them.
    int L = DL + DW, T = DT + DH, R = DL, B = DT;
    for (const QRect& d : displays) {
        L = std::min(L, d.left());
        R = std::max(R, d.left() + d.width());
        T = std::min(T, d.top());
        B = std::max(B, d.top() + d.height());
    }
    const int W = R - L;
    const int H = B - T;
    const int w = displays.front().width();
    const int h = displays.front().height();
    int x0 = DL, y0 = DT, X = DL + W;
    switch (a) {
    case TTelemetryAlignment::TopLeft:
        break;
    case TTelemetryAlignment::TopRight:
        x0 = DL + DW - W;
        X = DL + DW;
        break;
    case TTelemetryAlignment::Center:
        x0 = DL + (DW - W) / 2;
        y0 = DT + (DH - H) / 2;
        X = x0 + W;
        break;
    case TTelemetryAlignment::BottomLeft:
        y0 = DT + DH - H;
        break;
    case TTelemetryAlignment::BottomRight:
        x0 = DL + DW - W;
        y0 = DT + DH - H;
        X = DL + DW;
        break;
    }
    int x = x0, y = y0;
    for (size_t k = 0; k < displays.size(); ++k) {
        out.emplace_back(x, y, w, h);
        x += w;
        // X is the row's right limit; a block 600 wide with a first display of 300 gets two per
        // row.
        if (x + w > X) {
            y += h;
            x = x0;
        }
    }
    return out;
}

std::vector<QRect> TelemetryWindowSizeLayout(int screenWidth, const std::vector<QRect>& displays, int width, int height)
{
    std::vector<QRect> out;
    if (displays.empty() || width < 1 || height < 1)
        return out;
    int L = screenWidth, R = 0;
    for (const QRect& d : displays) {
        L = std::min(L, d.left());
        R = std::max(R, d.left() + d.width());
    }
    // At least 1, as it divides the block's width below.
    const int first = std::max(displays.front().width(), 1);
    const int64_t columns = (R - L) / first;
    int x = 0, y = 0;
    for (size_t k = 0; k < displays.size(); ++k) {
        out.emplace_back(x, y, width, height);
        x += width;
        // Three displays of 300 side by side give 3 columns; at a new width of 400 the row wraps
        // at x = 1200, or earlier on a narrower screen.
        if (screenWidth < x + width || int64_t(x) + width > columns * width) {
            y += height;
            x = 0;
        }
    }
    return out;
}

bool ReadTelemetryPair(const QString& answer, int& first, int& second)
{
    QString rest = answer.trimmed().toLower();
    first = second = 0;
    if (!rest.contains(QLatin1Char('x')))
        return false;
    const QString a = NextCsvField(u"x", rest).trimmed();
    bool ok = false;
    first = a.toInt(&ok);
    if (!ok)
        first = 0;
    second = rest.trimmed().toInt(&ok);
    if (!ok)
        second = 0;
    // True only means an "x" was found: "12xab" gives 12 and 0, so callers check the range
    // themselves.
    return true;
}
