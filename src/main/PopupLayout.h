#pragma once
// Where pop-up windows go, as pure functions over rectangles: the first place
// of a window that has none of its own, the grid that "Include All Cars" lays
// out, the block an alignment item moves the telemetry displays to, and the
// grid "Set Window Size" lays out. "div" rounds toward zero, as C++'s integer
// division does.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

// The first place of a pop-up window of `size` that has no place of its own:
// centred on the main window's frame, never above the bottom of its menu bar
// (`menuBottom`, the first line below it), kept on the screen's available
// area, and moved down and right by kCascadeStep while another window already
// stands on that corner (`taken`), so two new windows do not hide each other.
inline constexpr int kCascadeStep = 24;
QPoint FirstPopupPlace(const QRect& mainFrame, int menuBottom, const QSize& size, const QRect& available,
                       const std::vector<QPoint>& taken);

// A window's frame made whole on the screen's available area: no larger than
// it (but never below `minimum`, the frame of the window's smallest size),
// then moved in, the left and top edges winning where it still cannot fit.
QRect FitFrameOnScreen(const QRect& frame, const QSize& minimum, const QRect& available);

enum class TTelemetryAlignment { TopLeft, TopRight, Center, BottomLeft, BottomRight };

// "Include All Cars": windows of the given sizes, from the desktop's top-left
// corner, a new row when the next one would pass the desktop's right edge or
// after every `columns` windows.
std::vector<QRect> TelemetryGridLayout(const QRect& desktop, const std::vector<QSize>& sizes, int columns);

// The alignment items: the displays moved as one block (its width kept), each
// given the first display's size.
std::vector<QRect> AlignTelemetryBlock(const QRect& desktop, const std::vector<QRect>& displays,
                                       TTelemetryAlignment alignment);

// "Set Window Size": the new width × height in rows as wide as the block was
// (in first-display widths), within the primary screen's width.
std::vector<QRect> TelemetryWindowSizeLayout(int screenWidth, const std::vector<QRect>& displays, int width, int height);

// "columns x rows" or "width x height", trimmed and lower-cased: the two
// numbers (text that is no integer counts as 0); false when there is no "x".
bool ReadTelemetryPair(const QString& answer, int& first, int& second);
