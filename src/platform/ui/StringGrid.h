#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QVector>

namespace lv {

// Cells of text addressed as (column, row) with row 0 as the title row, the way
// the program's grids are written. Row 0 is served as the horizontal header;
// rows 1… are the model's rows 0…. Setting a cell to the text it already holds
// signals nothing, so a refresh repaints only what changed.
class StringGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit StringGridModel(QObject* parent = nullptr);

    int colCount() const { return m_cols; }
    int gridRowCount() const { return m_rows; } // including the title row
    void setColCount(int count);
    void setGridRowCount(int count); // at least 1 (the title row)

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    // Empties rows 1… (the title row stays).
    void clearRows();
    // Cells the user may type into (off by default).
    void setEditable(bool on) { m_editable = on; }
    // Repaints every cell of a row whose texts may be unchanged but whose look
    // is not (another car moved into it).
    void touchRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void resize(int cols, int rows);

    int m_cols = 0;
    int m_rows = 1;
    bool m_editable = false;
    QVector<QString> m_cells; // row-major, m_cols × m_rows
};

// A table view over a StringGridModel.
class StringGrid : public QTableView
{
    Q_OBJECT

public:
    explicit StringGrid(QWidget* parent = nullptr);
    StringGrid(int cols, int rows, QWidget* parent = nullptr);

    StringGridModel* gridModel() const { return m_model; }

    int colCount() const { return m_model->colCount(); }
    int rowCount() const { return m_model->gridRowCount(); }
    void setColCount(int count) { m_model->setColCount(count); }
    void setRowCount(int count) { m_model->setGridRowCount(count); }
    QString cells(int col, int row) const { return m_model->cell(col, row); }
    void setCells(int col, int row, const QString& text) { m_model->setCell(col, row, text); }

    // Cells the user may type into: double click, F2 or typing opens a cell's
    // editor; Enter, Tab or leaving the cell writes it, Esc drops it.
    void setEditable(bool on);
    // Writes what the open editor holds into its cell and closes it, so that a
    // command reading the cells sees what was typed. Nothing without an editor.
    void commitEditor();
    // A cell's editor is open.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    // Width 0 hides the column; a hidden column reads as width 0.
    int colWidth(int col) const;
    void setColWidth(int col, int width);

private:
    StringGridModel* m_model;
};

// Grid access shared by every table view of the program, whatever its model:
// (column, row) with row 0 the titles (the horizontal header), columns in the
// order they are shown, hidden columns with width 0.
int gridColCount(const QTableView* view);
int gridRowCount(const QTableView* view); // including the title row
int gridLogicalColumn(const QTableView* view, int col);
QString gridCell(const QTableView* view, int col, int row);
int gridColWidth(const QTableView* view, int col);
void setGridColWidth(QTableView* view, int col, int width);
QModelIndex gridIndex(const QTableView* view, int col, int row); // invalid for row 0

} // namespace lv
