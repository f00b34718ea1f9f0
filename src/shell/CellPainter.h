#pragma once
// The one painter of a grid cell's look: the fill, the text fitted to the cell
// (cut with an ellipsis as the grids cut it), its alignment, an outline and
// the focus frame. Windows only say how each cell looks.

#include "util/CellStyle.h"

#include <QStyledItemDelegate>

#include <functional>

class QPainter;

// Paints the style into option.rect. The text is drawn only when the cell is
// on the view (left and top not negative, right and bottom positive).
void PaintCellStyle(QPainter* p, const QStyleOptionViewItem& option, const TCellStyle& style);

// A grid's delegate that paints each cell's style. A style that is not Drawn
// leaves the cell to the grid's own drawing, or blank when the grid does not
// draw first.
class TCellStyleDelegate : public QStyledItemDelegate {
public:
    using TStyleOf = std::function<TCellStyle(const QStyleOptionViewItem& option, const QModelIndex& index)>;

    // gridDrawsFirst: the grid's own drawing is put down under every cell,
    // and the style paints over it.
    TCellStyleDelegate(QObject* parent, TStyleOf styleOf, bool gridDrawsFirst = false);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TStyleOf m_styleOf;
    bool m_gridDrawsFirst;
};
