#pragma once
// Text of a grid cell drawn into its rectangle: a text wider than the cell is
// cut at its end with an ellipsis, so a reader sees it is cut; its head, where
// the leading digits of a number stand, is never clipped away.

#include <QString>

class QFontMetrics;
class QPainter;
class QRect;

namespace lv {

// The text as it fits width pixels in that font: itself, or its head with "…".
QString fittedText(const QFontMetrics& fm, const QString& text, int width);

// Draws the fitted text with QPainter::drawText's alignment flags.
void drawFittedText(QPainter* p, const QRect& r, int flags, const QString& text);

// Whether a cell's text is drawn: while any of the cell is in the view. A row
// or column scrolled partly under the titles or the left edge has a negative
// top or left and keeps its text, clipped; only a cell wholly before the view
// is skipped.
bool cellTextShown(const QRect& cell);

} // namespace lv
