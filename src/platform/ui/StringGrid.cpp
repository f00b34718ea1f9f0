/*
 * Keeps a table of strings whose row 0 is the title row, and shows it through Qt's model and view
 * classes. The model serves row 0 as horizontal header data and grid row r as model row r - 1, so
 * the shift by one runs through the signals, counts and indexes. Cell changes go through setCell,
 * which tells the views. The free functions at the end apply the same row numbering to any
 * QTableView, and take columns as they stand on screen.
 */
#include "platform/ui/StringGrid.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>

#include <algorithm>

namespace lv {

StringGridModel::StringGridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// Cells lie row by row in one vector, at row * columns + column. A new column count moves them:
// with 3 columns cell (1, 2) is in slot 7, with 4 in slot 9, hence a new vector instead of a
// resize in place. Cells outside the new size are lost. Sends no signals, so the callers wrap it
// in begin and end calls.
void StringGridModel::resize(int cols, int rows)
{
    QVector<QString> cells(qsizetype(cols) * rows);
    const int keepCols = std::min(cols, m_cols);
    const int keepRows = std::min(rows, m_rows);
    for (int r = 0; r < keepRows; ++r)
        for (int c = 0; c < keepCols; ++c)
            cells[qsizetype(r) * cols + c] = std::move(m_cells[qsizetype(r) * m_cols + c]);
    m_cells = std::move(cells);
    m_cols = cols;
    m_rows = rows;
}

void StringGridModel::setColCount(int count)
{
    count = std::max(0, count);
    if (count == m_cols)
        return;
    if (count > m_cols) {
        // Qt wants the first and last new column, both inclusive: going from 2 to 4 announces 2 to
        // 3. The announcement must come before the data changes.
        beginInsertColumns({}, m_cols, count - 1);
        resize(count, m_rows);
        endInsertColumns();
    } else {
        beginRemoveColumns({}, count, m_cols - 1);
        resize(count, m_rows);
        endRemoveColumns();
    }
}

void StringGridModel::setGridRowCount(int count)
{
    // The title row stays, so the count does not drop below 1.
    count = std::max(1, count);
    if (count == m_rows)
        return;
    if (count > m_rows) {
        // In model rows, one less than grid rows: growing from 3 to 5 grid rows announces model
        // rows 2 to 3, and shrinking from 5 to 3 removes the same two.
        beginInsertRows({}, m_rows - 1, count - 2);
        resize(m_cols, count);
        endInsertRows();
    } else {
        beginRemoveRows({}, count - 1, m_rows - 2);
        resize(m_cols, count);
        endRemoveRows();
    }
}

QString StringGridModel::cell(int col, int row) const
{
    // Outside the table a read gives an empty text, and setCell below ignores the write.
    if (col < 0 || col >= m_cols || row < 0 || row >= m_rows)
        return {};
    return m_cells.at(qsizetype(row) * m_cols + col);
}

void StringGridModel::setCell(int col, int row, const QString& text)
{
    if (col < 0 || col >= m_cols || row < 0 || row >= m_rows)
        return;
    QString& slot = m_cells[qsizetype(row) * m_cols + col];
    // An equal text sends no signal, which spares the views a repaint.
    if (slot == text)
        return;
    slot = text;
    if (row == 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, col, col);
    } else {
        const QModelIndex i = index(row - 1, col);
        Q_EMIT dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
    }
}

void StringGridModel::clearRows()
{
    // With just the title row or no columns there is no valid index to report.
    if (m_rows <= 1 || m_cols == 0)
        return;
    // Starting at m_cols skips row 0, so the titles stay.
    for (qsizetype i = m_cols; i < m_cells.size(); ++i)
        m_cells[i].clear();
    Q_EMIT dataChanged(index(0, 0), index(m_rows - 2, m_cols - 1), {Qt::DisplayRole, Qt::EditRole});
}

// Makes the views fetch a row again although its texts did not change; the title row is refused.
void StringGridModel::touchRow(int row)
{
    if (row < 1 || row >= m_rows || m_cols == 0)
        return;
    Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, m_cols - 1), {Qt::DisplayRole});
}

int StringGridModel::rowCount(const QModelIndex& parent) const
{
    // A table has no rows below a cell, so a valid parent gets 0.
    return parent.isValid() ? 0 : m_rows - 1;
}

int StringGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant StringGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return cell(index.column(), index.row() + 1);
}

bool StringGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // The dataChanged signal that Qt expects from a successful edit comes from setCell.
    setCell(index.column(), index.row() + 1, value.toString());
    return true;
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole))
        return cell(section, 0);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool StringGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    setCell(section, 0, value.toString());
    return true;
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Cells can be edited only while the flag is set; setEditable also sets the view's triggers,
    // and typing needs both.
    return m_editable && index.isValid() ? f | Qt::ItemIsEditable : f;
}

StringGrid::StringGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new StringGridModel(this))
{
    setModel(m_model);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

StringGrid::StringGrid(int cols, int rows, QWidget* parent)
    : StringGrid(parent)
{
    setColCount(cols);
    setRowCount(rows);
}

void StringGrid::setEditable(bool on)
{
    m_model->setEditable(on);
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

void StringGrid::commitEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    // The editor's text is committed before it closes; closing alone would not write it to the
    // model.
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

int StringGrid::colWidth(int col) const
{
    return isColumnHidden(col) ? 0 : columnWidth(col);
}

void StringGrid::setColWidth(int col, int width)
{
    setGridColWidth(this, col, width);
}

int gridColCount(const QTableView* view)
{
    return view && view->model() ? view->model()->columnCount() : 0;
}

int gridRowCount(const QTableView* view)
{
    // One more than the model has, for the title row: 5 model rows give 6. Without a view or a
    // model it is 0, not 1.
    return view && view->model() ? view->model()->rowCount() + 1 : 0;
}

// Turns a position on screen into the model's column, as the user may have moved columns: with
// model column 2 dragged to the front, position 0 gives 2. A position the header does not know is
// returned as it is. The view must not be null.
int gridLogicalColumn(const QTableView* view, int col)
{
    const int logical = view->horizontalHeader()->logicalIndex(col);
    return logical < 0 ? col : logical;
}

QModelIndex gridIndex(const QTableView* view, int col, int row)
{
    // The title row has no model index; its text comes from headerData, as in gridCell.
    if (!view || !view->model() || row <= 0)
        return {};
    return view->model()->index(row - 1, gridLogicalColumn(view, col));
}

QString gridCell(const QTableView* view, int col, int row)
{
    if (!view || !view->model() || col < 0 || col >= gridColCount(view))
        return {};
    if (row == 0)
        return view->model()->headerData(gridLogicalColumn(view, col), Qt::Horizontal, Qt::DisplayRole).toString();
    // A negative row yields an invalid index here, and so an empty text.
    return gridIndex(view, col, row).data(Qt::DisplayRole).toString();
}

int gridColWidth(const QTableView* view, int col)
{
    const int logical = gridLogicalColumn(view, col);
    return view->isColumnHidden(logical) ? 0 : view->columnWidth(logical);
}

void setGridColWidth(QTableView* view, int col, int width)
{
    const int logical = gridLogicalColumn(view, col);
    // Width 0 stands for a hidden column, and gridColWidth reads it back as 0.
    if (width <= 0) {
        view->setColumnHidden(logical, true);
        return;
    }
    view->setColumnHidden(logical, false);
    view->setColumnWidth(logical, width);
}

} // namespace lv
