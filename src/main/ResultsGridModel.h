#pragma once
// The results grid's model: the column titles (the column keys) bound to
// their cell writers, and one row of cached cell texts per competitor shown.
// The refresh rewrites the rows in place; only cells whose text or picture
// changed are signalled, rows come and go by insert and remove, and nothing
// ever resets the whole model. Cell texts keep the writers' markers: the
// view's delegate reads and strips them.

#include "grid/ResultsRows.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <vector>

class TResultsGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Index of the competitor a row shows (DisplayCompetitors), -1 none.
    static constexpr int CompetitorIndexRole = Qt::UserRole + 1;
    // The cell's TCellPicture as an int, and its picture path.
    static constexpr int PictureRole = Qt::UserRole + 2;
    static constexpr int PicturePathRole = Qt::UserRole + 3;
    // Version of the row's texts: grows whenever one of its cells changes.
    static constexpr int RowVersionRole = Qt::UserRole + 4;

    explicit TResultsGridModel(QObject* parent = nullptr);

    // The grid's own addressing: (column, row) with row 0 the titles.
    int colCount() const { return m_columns.count(); }
    int gridRowCount() const { return int(m_rows.size()) + 1; }
    // At least 1 (the title row); new rows are empty, dropped rows go.
    void setGridRowCount(int count);

    QString title(int col) const;
    QStringList titles() const;
    void setTitles(const QStringList& titles);
    void setTitle(int col, const QString& title);
    int indexOfTitle(QStringView title) const { return m_columns.indexOf(title); }
    // Inserts an empty-titled column before col (col = colCount() appends).
    void insertColumnAt(int col, const QString& title = {});
    void removeColumnAt(int col);
    // Binds every title again (the track's sections changed).
    void rebind();
    const TResultsColumns& columns() const { return m_columns; }

    // Row 0 gives the title; rows 1… the cell text with its markers.
    QString cell(int col, int row) const;
    const TGridCell* gridCell(int col, int row) const;
    int competitorIndex(int row) const;
    quint64 rowVersion(int row) const;
    // Grows with every refresh that changed any cell.
    quint64 version() const { return m_version; }

    // Writes row (1…) for the competitor; signals the changed cells.
    TRowWriteResult writeRow(int row, int32_t competitorIndex, const TCompetitorInfo& competitor,
                             const TSessionInfo& session, const TResultsOptions& options);
    // Empties row (1…).
    TRowWriteResult clearRow(int row);
    // Signals every cell of row (1…) as changed, texts unchanged: something
    // the colours read besides the texts changed.
    void touchRow(int row);
    // Puts a text into one cell of row (1…) without a writer; signals a change.
    void setCellText(int col, int row, const QString& text);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void signalChangedCells(int modelRow, const TResultsRow& row);
    void resizeRowCells(TResultsRow& row) const;

    TResultsColumns m_columns;
    std::vector<TResultsRow> m_rows;       // grid rows 1…
    std::vector<quint64> m_rowVersions;
    quint64 m_version = 0;
};

// The title a column shows: its key with the first "*" removed, or the
// section's alternative name when that option is on.
QString ResultsTitleText(const QString& key);
