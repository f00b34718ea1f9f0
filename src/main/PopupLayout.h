#pragma once
// Where the telemetry displays go, as pure functions over rectangles: the
// grid that "Include All Cars" lays out, the block an alignment item moves
// them to, and the grid "Set Window Size" lays out. "div" rounds toward zero,
// as C++'s integer division does.

#include <QRect>
#include <QSize>

#include <vector>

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
