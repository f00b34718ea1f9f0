/*
 * Draws one grid cell from a TCellStyle, back to front: fill, text, outline, then focus frame. The
 * delegate's paint asks m_styleOf for the style on each call and hands it to PaintCellStyle. The
 * painter's state is saved and restored around the drawing, so nothing set here reaches the next
 * cell.
 */
#include "shell/CellPainter.h"

#include "platform/ui/FittedText.h"

#include <QPainter>
#include <QPen>

#include <utility>

namespace {

QColor qcolor(TColor c)
{
    // fromRgb ignores any alpha bits, so the colours come out opaque.
    return QColor::fromRgb(Color32(c));
}

} // namespace

void PaintCellStyle(QPainter* p, const QStyleOptionViewItem& option, const TCellStyle& st)
{
    const QRect r = option.rect;
    p->save();
    // Nothing spills into the next cell, the outlines' pen width included.
    p->setClipRect(r);
    p->fillRect(r, qcolor(st.Brush));
    if (!st.Text.isEmpty() && r.left() >= 0 && r.top() >= 0 && r.right() > 0 && r.bottom() > 0) {
        QFont font = option.font;
        if (st.Bold)
            font.setBold(true);
        if (st.Italic)
            font.setItalic(true);
        // A font sized in pixels reports a point size of -1 and keeps its size; 8 points with
        // GrowPoints 2 become 10.
        if (st.GrowPoints != 0 && font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() + st.GrowPoints);
        p->setFont(font);
        p->setPen(qcolor(st.FontColor));
        // Right-aligned text ends 5 pixels inside the cell; centred and left
        // text keep a pixel from the edges.
        switch (st.Align) {
        case TCellAlign::Right:
            lv::drawFittedText(p, r.adjusted(1, 0, -5, 0), Qt::AlignRight | Qt::AlignVCenter, st.Text);
            break;
        case TCellAlign::Center:
            lv::drawFittedText(p, r.adjusted(1, 0, -1, 0), Qt::AlignCenter, st.Text);
            break;
        case TCellAlign::Left:
            lv::drawFittedText(p, r.adjusted(5, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, st.Text);
            break;
        }
    }
    if (st.Frame) {
        QPen pen(qcolor(st.Pen));
        pen.setWidth(st.PenWidth);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        p->drawRect(r.adjusted(1, 1, -1, -1));
    }
    if (st.FocusFrame) {
        p->setPen(QPen(option.palette.highlight().color(), 1, Qt::DotLine));
        p->setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen reaches one pixel beyond the rect's width and height,
        // hence the -1: a cell 60 wide gets its lines on columns 0 and 59.
        p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    p->restore();
}

TCellStyleDelegate::TCellStyleDelegate(QObject* parent, TStyleOf styleOf, bool gridDrawsFirst)
    : QStyledItemDelegate(parent), m_styleOf(std::move(styleOf)), m_gridDrawsFirst(gridDrawsFirst)
{
}

void TCellStyleDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (m_gridDrawsFirst)
        QStyledItemDelegate::paint(p, option, index);
    const TCellStyle st = m_styleOf(option, index);
    if (st.Drawn)
        PaintCellStyle(p, option, st);
}
