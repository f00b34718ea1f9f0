/*
 * Paints the results grid, its title row and the sections grids, and reports presses and digit
 * keys as signals. A repaint goes through paintDirect or, where that declines, through QTableView;
 * both end in the delegate's paintCell, which asks the colouring code for a style and then either
 * copies a stored picture of an equal cell or paints anew. The title row takes the same route with
 * its own store of pictures. The paint helpers leave font, pen and clip changed, so callers
 * painting straight onto a shared painter save and restore it around them.
 */
#include "main/ResultsGridView.h"

#include "grid/GridCell.h"
#include "platform/ui/FittedText.h"
#include "platform/ui/PaintedPictures.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

QColor qcolor(TColor c)
{
    return QColor::fromRgb(Color32(c));
}

TColor tcolor(const QColor& c)
{
    return WinColor(c.rgb());
}

// Returns false when the picture can't be loaded, which lets the caller paint the cell's text
// instead.
bool drawLogo(QPainter* p, const QRect& r, const QString& path)
{
    QPixmap pm;
    if (!QPixmapCache::find(path, &pm)) {
        if (!pm.load(path))
            return false;
        QPixmapCache::insert(path, pm);
    }
    // The logo keeps its proportions within a one-pixel margin, at the left and vertically
    // centred: a square picture in a 60 by 20 cell is scaled to 18 by 18 and starts one pixel in
    // from the left and top.
    const QPixmap scaled = pm.scaled(r.size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p->drawPixmap(r.left() + 1, r.top() + (r.height() - scaled.height()) / 2, scaled);
    return true;
}

void drawHybridBar(QPainter* p, const QRect& r, const THybridBar& bar, bool blackGrid)
{
    const THybridBarLayout l = LayoutHybridBar(bar, r.width(), r.height(), blackGrid);
    p->save();
    // The layout is computed from the cell's size alone, so its coordinates start at 0 and the
    // painter is moved to the cell's corner.
    p->translate(r.topLeft());
    p->fillRect(QRect(0, 0, r.width(), r.height()), QColor::fromRgba(l.Background32));
    p->setPen(QColor::fromRgba(l.Frame32));
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRect(QPoint(1, 1), QPoint(l.FrameRight, l.FrameBottom)));
    // Both corners belong to the rectangle, so the tip is four pixels wide and overlaps the
    // frame's right edge.
    p->fillRect(QRect(QPoint(l.FrameRight, l.TipTop), QPoint(l.FrameRight + 3, l.TipBottom)),
                QColor::fromRgba(l.Frame32));
    for (const THybridSegment& s : l.Segments) {
        // A right edge left of the left one means a segment without width.
        if (!s.Filled || s.Right < s.Left)
            continue;
        p->fillRect(QRect(QPoint(s.Left, l.SegmentTop), QPoint(s.Right, l.SegmentBottom)),
                    QColor::fromRgba(s.Color32));
    }
    p->restore();
}

void paintStyledText(QPainter* p, const QRect& r, const QFont& font, const TCellStyle& st)
{
    if (st.Text.isEmpty())
        return;
    QFont f = font;
    // pointSize() is -1 for a font sized in pixels, and such a font is left at its size. A
    // negative growth stops at one point.
    if (st.GrowPoints != 0 && f.pointSize() > 0)
        f.setPointSize(std::max(1, f.pointSize() + st.GrowPoints));
    f.setBold(st.Bold);
    f.setItalic(st.Italic);
    p->setFont(f);
    p->setPen(qcolor(st.FontColor));
    const QFontMetrics fm(f);
    // A text wider than its cell is cut visibly at its end, never at its head.
    const QString text = lv::fittedText(fm, st.Text, r.width() - 6);
    const int w = fm.horizontalAdvance(text);
    int x = r.left() + 5;
    // A shortened text starts one pixel from the left whatever its alignment, which gives it the
    // most room. For a text that fits, take a cell 60 wide at x 0 and a text of 30: it starts at 5
    // on the left, 15 centred and 24 on the right.
    if (text != st.Text)
        x = r.left() + 1;
    else if (st.Align == TCellAlign::Center)
        x = r.left() + (r.width() - w) / 2;
    else if (st.Align == TCellAlign::Right)
        x = std::max(r.right() - 5 - w, r.left() + 1);
    // drawText wants the baseline: with a row 20 high, a font height of 16 and an ascent of 13, it
    // lies 15 below the cell's top.
    const int y = r.top() + std::max((r.height() - fm.height()) / 2, 0) + fm.ascent();
    p->setClipRect(r);
    p->drawText(x, y, text);
}

void paintBackground(QPainter* p, const QRect& r, const TCellStyle& st)
{
    p->fillRect(r, qcolor(st.Brush));
    if (st.Frame && st.PenWidth == 1 && r.width() + r.height() > 2) {
        // The pixels a one-pixel pen gives; stroked, the corner pixels come
        // and go with the shape of the region being repainted.
        const QColor pen = qcolor(st.Pen);
        p->fillRect(QRect(r.left(), r.top(), r.width(), 1), pen);
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), pen);
        p->fillRect(QRect(r.left(), r.top(), 1, r.height()), pen);
        p->fillRect(QRect(r.right(), r.top(), 1, r.height()), pen);
    } else if (st.Frame) {
        p->setPen(QPen(qcolor(st.Pen), st.PenWidth));
        p->setBrush(Qt::NoBrush);
        // A stroked rectangle reaches one pixel beyond its width and height, so it is made smaller
        // by one to keep its path inside the cell.
        p->drawRect(r.adjusted(0, 0, -1, -1));
    }
}

} // namespace

void PaintResultsCellLook(QPainter* p, const QRect& r, const QFont& font, const TCellStyle& st)
{
    paintBackground(p, r, st);
    paintStyledText(p, r, font, st);
}

// Two cells share a picture when this holds, so it has to compare everything the look functions
// read. A new style field that affects painting must be added here, or cells differing only in
// that field would show each other's picture. The font is not compared because the whole store is
// emptied when it changes.
bool TPaintedCells::Key::operator==(const Key& o) const
{
    const TCellStyle& a = Style;
    const TCellStyle& b = o.Style;
    return Size == o.Size && a.Brush == b.Brush && a.FontColor == b.FontColor && a.Bold == b.Bold
        && a.Italic == b.Italic && a.GrowPoints == b.GrowPoints && a.Align == b.Align && a.Frame == b.Frame
        && a.Pen == b.Pen && a.PenWidth == b.PenWidth && a.Text == b.Text;
}

// Fields may be missing here, as PenWidth is, since equal keys still give equal hashes; the
// comparison tells the rest apart.
size_t qHash(const TPaintedCells::Key& key, size_t seed)
{
    const TCellStyle& s = key.Style;
    return qHashMulti(seed, s.Text, s.Brush, s.FontColor, s.Pen, key.Size.width(), key.Size.height(),
                      (int(s.Bold) | int(s.Italic) << 1 | int(s.Frame) << 2 | int(s.Align) << 3) ^ (s.GrowPoints << 8));
}

// Paints a cell by copying a stored picture, making the picture on first use. On false nothing has
// been drawn and the caller has to paint the cell itself.
bool TPaintedCells::paint(QPainter* p, const QRect& r, const QFont& font, const TCellStyle& st, LookFn look)
{
    // A wider frame reaches into the neighbouring cells.
    if (r.isEmpty() || (st.Frame && st.PenWidth != 1))
        return false;
    const lv::PictureTarget target = lv::PictureTargetOf(p);
    if (!target.valid())
        return false;
    // Stored pictures fit one paint target and one font, so a change of either discards them all.
    if (!(target == m_target) || font != m_font) {
        clear();
        m_target = target;
        m_font = font;
    }
    Key key {st, r.size()};
    auto found = m_images.constFind(key);
    if (found == m_images.constEnd()) {
        // The oldest picture made goes first, however recently it was used. This comes before the
        // insert, because changing the hash afterwards could invalidate the iterator in found.
        while (m_images.size() >= m_capacity && !m_order.empty()) {
            m_images.remove(m_order.front());
            m_order.pop_front();
        }
        QImage image = lv::NewPicture(target, r.size());
        QPainter ip(&image);
        // The picture takes over the caller's render hints so that a copied cell looks like one
        // painted directly.
        ip.setRenderHints(p->renderHints());
        look(&ip, QRect(QPoint(0, 0), r.size()), font, st);
        // The painter has to finish before the image it paints on is moved into the store.
        ip.end();
        // The order list gets its copy of the key first, because the insert below moves the key
        // away.
        m_order.push_back(key);
        found = m_images.insert(std::move(key), std::move(image));
    }
    p->drawImage(r.topLeft(), *found);
    return true;
}

TResultsCellDelegate::TResultsCellDelegate(TResultsGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void TResultsCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Model rows start at 0 while the colouring counts the title row as 0, hence the added one.
    paintCell(p, option.rect, option.font, m_grid->paintContext(), index.column(), index.row() + 1);
}

void TResultsCellDelegate::paintCell(QPainter* p, const QRect& r, const QFont& font, const TResultsPaintContext& cx,
                                     int col, int row) const
{
    const TCellStyle st = ColorizeResultsCell(cx, col, row);
    const TGridCell* cell = m_grid->gridModel()->gridCell(col, row);
    // The key of a stored picture knows nothing of logos or hybrid bars, so such cells are painted
    // anew each time.
    const bool picture = cell && (cell->Picture == TCellPicture::Logo || cell->Picture == TCellPicture::HybridBar);
    // A copy leaves the painter as it was.
    if (!picture && CopyPaintedCells && m_cells.paint(p, r, font, st))
        return;
    p->save();
    paintBackground(p, r, st);
    bool pictureDrawn = false;
    if (cell && cell->Picture == TCellPicture::Logo)
        pictureDrawn = drawLogo(p, r, cell->PicturePath);
    else if (cell && cell->Picture == TCellPicture::HybridBar) {
        drawHybridBar(p, r, cell->Hybrid, cx.GridColor == clBlack);
        pictureDrawn = true;
    }
    // Reached for plain cells and also for a logo that failed to load, which then shows its text.
    if (!pictureDrawn)
        paintStyledText(p, r, font, st);
    p->restore();
}

TSectionsCellDelegate::TSectionsCellDelegate(ContextFn context, QObject* parent)
    : QStyledItemDelegate(parent), m_context(std::move(context))
{
}

void TSectionsCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The context is fetched anew for every cell, so changed settings apply from the next repaint
    // without telling the delegate.
    const TSectionsCellStyle st = ColorizeSectionsCell(m_context(), index.column(), index.row() + 1);
    const QRect r = option.rect;
    p->save();
    p->fillRect(r, qcolor(st.Style.Brush));
    paintStyledText(p, r, option.font, st.Style);
    if (st.RightEdgeLine) {
        // paintStyledText may have left its clip on the cell; it is lifted for the edge line, and
        // the restore below brings back the caller's clip.
        p->setClipping(false);
        p->setPen(QColor(0xC0, 0xC0, 0xC0));
        p->drawLine(r.right(), r.top(), r.right(), r.bottom());
    }
    p->restore();
}

TResultsHeader::TResultsHeader(TResultsGrid* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid) {}

// Serves both as the look function for stored titles and as direct painting. The silver lines run
// only along the right and bottom edges, so neighbouring titles have a single line between them.
void PaintResultsTitleLook(QPainter* p, const QRect& rect, const QFont& font, const TCellStyle& st)
{
    p->fillRect(rect, qcolor(st.Brush));
    p->setPen(QColor(0xC0, 0xC0, 0xC0));
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    p->setPen(qcolor(st.FontColor));
    p->setFont(font);
    p->setClipRect(rect);
    p->drawText(rect, Qt::AlignCenter, st.Text);
}

void TResultsHeader::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const TCellStyle st = ColorizeTitleCell(m_grid->paintContext(), logicalIndex);
    // A stored copy needs no save and restore, as it merely draws an image; the direct way changes
    // pen, font and clip.
    if (CopyPaintedTitles && m_titles.paint(p, rect, font(), st, PaintResultsTitleLook))
        return;
    p->save();
    PaintResultsTitleLook(p, rect, font(), st);
    p->restore();
}

TResultsGrid::TResultsGrid(QWidget* parent) : QTableView(parent), m_model(new TResultsGridModel(this))
{
    // The own header has to be in place before the horizontalHeader() settings below, which would
    // otherwise go to the header it replaces.
    setHorizontalHeader(new TResultsHeader(this));
    setModel(m_model);
    setItemDelegate(new TResultsCellDelegate(this));
    verticalHeader()->hide();
    lv::ScrollBarPicture::keep(horizontalScrollBar());
    lv::ScrollBarPicture::keep(verticalScrollBar());
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    // Without this the style's minimum width would keep columns from being made very narrow.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // paintDirect depends on this: with any other selection mode it leaves the painting to
    // QTableView.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// Gathers palette and options afresh on each call, so a change of either shows at the next
// repaint.
TResultsPaintContext TResultsGrid::paintContext() const
{
    TResultsPaintContext cx;
    cx.Grid = m_model;
    cx.GridColor = tcolor(palette().color(QPalette::Base));
    cx.GridFontColor = tcolor(palette().color(QPalette::Text));
    cx.ShadeRows = ShadeRows;
    cx.CarColorRows = CarColorRows;
    cx.HeatMap = HeatMap;
    return cx;
}

int TResultsGrid::colWidth(int col) const
{
    // A hidden column counts as 0 wide, which matches setColWidth, where a width of 0 or less
    // hides the column.
    if (col < 0 || col >= m_model->colCount())
        return 0;
    return isColumnHidden(col) ? 0 : columnWidth(col);
}

void TResultsGrid::setColWidth(int col, int width)
{
    if (col < 0 || col >= m_model->colCount())
        return;
    if (width <= 0) {
        setColumnHidden(col, true);
        return;
    }
    // Shown before it is resized, so that the new width goes to a visible column.
    setColumnHidden(col, false);
    setColumnWidth(col, width);
}

void TResultsGrid::paintEvent(QPaintEvent* event)
{
    if (!DirectPaint || !paintDirect(event))
        QTableView::paintEvent(event);
}

// What QTableView's own painting gives for this grid (no spans, no selection,
// no alternating rows, solid opaque grid lines, left to right), without a
// style option and a row panel per cell: every cell is filled by the
// delegate, so the panel beneath never shows. The grid lines are one-pixel
// fills where QTableView strokes a one-pixel pen.
bool TResultsGrid::paintDirect(QPaintEvent* event)
{
    // A delegate of another type has no paintCell, so the grid then falls back to QTableView.
    auto* delegate = qobject_cast<TResultsCellDelegate*>(itemDelegate());
    const QHeaderView* vh = verticalHeader();
    const QHeaderView* hh = horizontalHeader();
    if (!delegate || isRightToLeft() || alternatingRowColors() || gridStyle() != Qt::SolidLine
        || selectionMode() != QAbstractItemView::NoSelection || dragEnabled() || viewport()->acceptDrops())
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const bool showLines = showGrid();
    const QColor gridColor =
        QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    if (showLines && gridColor.alpha() != 255)
        return false;
    for (int c = 0; c < hh->count(); ++c)
        if (itemDelegateForColumn(c))
            return false;
    // Lines that run out of the viewport are stroked with ends of their own.
    const QRect inside = viewport()->rect();
    for (const QRect& dirty : event->region())
        if (!inside.contains(dirty))
            return false;
    // Each refusal comes before this line: QTableView opens its own painter on the viewport, and
    // two can't be active on it at once. From here on the function has to finish the job and
    // return true.
    QPainter painter(viewport());
    if (hh->count() == 0 || vh->count() == 0)
        return true;
    const int gridSize = showLines ? 1 : 0;
    const QFont cellFont = font();
    const TResultsPaintContext cx = paintContext();
    // The last pixel covered by columns, in viewport coordinates: columns 500 wide in total,
    // scrolled by 100, end at 399. The y below is the same for the rows.
    const int x = hh->length() - hh->offset() - 1;
    const int y = vh->length() - vh->offset() - 1;
    const int firstRow = std::max(vh->visualIndexAt(0), 0);
    int lastRow = vh->visualIndexAt(vh->height());
    if (lastRow == -1)
        lastRow = m_model->rowCount() - 1;
    int firstCol = hh->visualIndexAt(0);
    int lastCol = hh->visualIndexAt(hh->width());
    if (firstCol == -1)
        firstCol = 0;
    if (lastCol == -1)
        lastCol = hh->count() - 1;
    const int rowBits = lastCol - firstCol + 1;
    // One flag per visible cell, because several dirty rectangles can touch the same cell and it
    // is painted once. With firstRow 10, firstCol 2 and five columns in view, visual row 12 and
    // visual column 4 give bit 2 * 5 + 2 = 12.
    std::vector<bool> drawn(size_t(std::max(0, (lastRow - firstRow + 1) * rowBits)));
    for (QRect dirty : event->region()) {
        // Limits the dirty area to where cells are; one lying wholly below or to the right of them
        // becomes invalid and is skipped.
        dirty.setBottom(std::min(dirty.bottom(), y));
        dirty.setRight(std::min(dirty.right(), x));
        if (!dirty.isValid())
            continue;
        int left = hh->visualIndexAt(dirty.left());
        int right = hh->visualIndexAt(dirty.right());
        if (left == -1)
            left = 0;
        if (right == -1)
            right = hh->count() - 1;
        int bottom = vh->visualIndexAt(dirty.bottom());
        if (bottom == -1)
            bottom = vh->count() - 1;
        const int top = vh->visualIndexAt(dirty.top());
        if (top == -1 || top > bottom)
            continue;
        for (int visualRow = top; visualRow <= bottom; ++visualRow) {
            // Headers may show sections in another order than the model has them, so the loops run
            // over visual positions and translate each to its logical index.
            const int row = vh->logicalIndex(visualRow);
            if (vh->isSectionHidden(row))
                continue;
            const int rowY = rowViewportPosition(row);
            // Leaves the last pixel row free for the grid line when lines are shown; the column
            // width below is cut in the same way.
            const int rowH = rowHeight(row) - gridSize;
            for (int visualCol = left; visualCol <= right; ++visualCol) {
                const int bit = (visualRow - firstRow) * rowBits + visualCol - firstCol;
                if (bit < 0 || size_t(bit) >= drawn.size() || drawn[size_t(bit)])
                    continue;
                drawn[size_t(bit)] = true;
                const int col = hh->logicalIndex(visualCol);
                if (hh->isSectionHidden(col))
                    continue;
                const QRect r(columnViewportPosition(col), rowY, columnWidth(col) - gridSize, rowH);
                delegate->paintCell(&painter, r, cellFont, cx, col, row + 1);
            }
        }
        if (!showLines)
            continue;
        // Steps up past hidden rows so that the last row visited is one that shows.
        while (vh->isSectionHidden(vh->logicalIndex(bottom)))
            --bottom;
        // One-pixel fills give what the one-pixel pen gives, except for a line
        // of no length (a dirty area one pixel across), stroked as it is.
        const QPen gridPen(gridColor, 1, Qt::SolidLine);
        const auto line = [&](int x1, int y1, int x2, int y2) {
            if (x1 != x2 && y1 != y2)
                return;
            if (x1 == x2 && y1 == y2) {
                const QPen old = painter.pen();
                painter.setPen(gridPen);
                painter.drawLine(QLineF(x1, y1, x2, y2).translated(0.5, 0.5));
                painter.setPen(old);
                return;
            }
            painter.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), gridColor);
        };
        for (int visualRow = top; visualRow <= bottom; ++visualRow) {
            const int row = vh->logicalIndex(visualRow);
            if (vh->isSectionHidden(row))
                continue;
            // A row at 40 with height 20 has its line at 59, the pixel the cell left free. The
            // line covers just the dirty width, since the rest is still on screen.
            const int lineY = rowViewportPosition(row) + rowHeight(row) - gridSize;
            line(dirty.left(), lineY, dirty.right(), lineY);
        }
        for (int visualCol = left; visualCol <= right; ++visualCol) {
            const int col = hh->logicalIndex(visualCol);
            if (hh->isSectionHidden(col))
                continue;
            const int lineX = columnViewportPosition(col) + columnWidth(col) - gridSize;
            line(lineX, dirty.top(), lineX, dirty.bottom());
        }
    }
    return true;
}

void TResultsGrid::mousePressEvent(QMouseEvent* event)
{
    // An invalid index means a press beside the cells, reported as -1 for both column and row; a
    // press on the first data row reports row 1.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        Q_EMIT cellPressed(index.column(), index.row() + 1, event->button(), event->modifiers());
    else
        Q_EMIT cellPressed(-1, -1, event->button(), event->modifiers());
    QTableView::mousePressEvent(event);
}

void TResultsGrid::keyPressEvent(QKeyEvent* event)
{
    // Digits end here and never reach the table's own key handling; the signal doesn't say which
    // digit it was.
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) {
        Q_EMIT digitPressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

// The wheel moves one row at a time and leaves the event to others too.
void TResultsGrid::wheelEvent(QWheelEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    // Only the sign of the turn counts, so a small and a large one both move the bar by one step,
    // held within its range.
    if (event->angleDelta().y() < 0)
        bar->setValue(std::min(bar->value() + 1, bar->maximum()));
    else if (event->angleDelta().y() > 0)
        bar->setValue(std::max(bar->value() - 1, bar->minimum()));
    event->ignore();
}
