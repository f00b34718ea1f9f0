#pragma once
// The results grid on screen: a table view over TResultsGridModel whose
// delegate paints every cell as ColorizeResultsCell says (background, frame,
// font, alignment) with the writers' markers taken out, and draws the logo
// and hybrid-bar pictures. Column widths are set by the program, never by
// the contents of live rows.

#include "main/ResultsColoring.h"
#include "main/ResultsGridModel.h"
#include "platform/ui/PaintedPictures.h"

#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <deque>
#include <functional>

class TResultsGrid;

// A cell's background, frame and text as ColorizeResultsCell gave them.
void PaintResultsCellLook(QPainter* painter, const QRect& rect, const QFont& font, const TCellStyle& style);
// A title cell: the title colour, its right and bottom lines, the title centred.
void PaintResultsTitleLook(QPainter* painter, const QRect& rect, const QFont& font, const TCellStyle& style);

// Cells painted once and copied after: a cell of the same look (colours,
// font, frame, text and size) is the same picture, so a refresh that changed
// a few cells shapes and draws only their texts. Only used where a copy gives
// exactly what painting gives: onto an image of the same format at an integer
// offset with plain drawing, and for cells whose frame stays inside them.
class TPaintedCells {
public:
    using LookFn = void (*)(QPainter*, const QRect&, const QFont&, const TCellStyle&);
    // At most `capacity` pictures are kept; a full cache lets its oldest
    // picture go for each new one, so that a long session's ever-new texts
    // never free thousands of pictures in one paint.
    explicit TPaintedCells(int capacity = 4096) : m_capacity(std::max(1, capacity)) {}
    // Paints the cell as `look` does; false (nothing painted) where a copy
    // might differ. One cache serves one look function.
    bool paint(QPainter* painter, const QRect& rect, const QFont& font, const TCellStyle& style,
               LookFn look = PaintResultsCellLook);
    void clear()
    {
        m_images.clear();
        m_order.clear();
    }
    int size() const { return int(m_images.size()); }

    struct Key {
        TCellStyle Style;
        QSize Size;
        bool operator==(const Key& o) const;
    };

private:
    int m_capacity;
    QHash<Key, QImage> m_images;
    // The keys of m_images, oldest first.
    std::deque<Key> m_order;
    // What every image of the cache was made for.
    QFont m_font;
    lv::PictureTarget m_target;
};
size_t qHash(const TPaintedCells::Key& key, size_t seed = 0);


class TResultsCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TResultsCellDelegate(TResultsGrid* grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // One cell (row 1 is the first car) with the grid's options in `cx`.
    void paintCell(QPainter* painter, const QRect& rect, const QFont& font, const TResultsPaintContext& cx, int col,
                   int row) const;

    // Off: every cell painted in full (PaintResultsCellLook) each time.
    bool CopyPaintedCells = true;

private:
    TResultsGrid* m_grid;
    mutable TPaintedCells m_cells;
};

// The cells of the live-sections and fastest-splits grids, painted as
// ColorizeSectionsCell says.
class TSectionsCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using ContextFn = std::function<TSectionsPaintContext()>;
    TSectionsCellDelegate(ContextFn context, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ContextFn m_context;
};

// The title row, painted in the title colour with the titles centred.
class TResultsHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TResultsHeader(TResultsGrid* grid);

    // Off: every title painted in full each time.
    bool CopyPaintedTitles = true;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TResultsGrid* m_grid;
    mutable TPaintedCells m_titles;
};

class TResultsGrid : public QTableView {
    Q_OBJECT
public:
    explicit TResultsGrid(QWidget* parent = nullptr);

    TResultsGridModel* gridModel() const { return m_model; }

    // Options the painting reads (mirrors of the menu items).
    TResultsPaintContext paintContext() const;
    bool ShadeRows = true;
    bool CarColorRows = false;
    bool HeatMap = false;

    // Width 0 hides the column.
    int colWidth(int col) const;
    void setColWidth(int col, int width);

    // Off: the cells and grid lines are painted by QTableView, each cell
    // through the delegate with its own style option.
    bool DirectPaint = true;

Q_SIGNALS:
    // A mouse press on a cell (row 0 is the title row).
    void cellPressed(int col, int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void digitPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool paintDirect(QPaintEvent* event);

    TResultsGridModel* m_model;
};
