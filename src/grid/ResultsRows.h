#pragma once
// The widget-independent results table: the column titles with their bound
// writers, and rows of cells that a refresh rewrites in place. A view shows
// the cells whose Changed flag a write set; nothing here knows a widget.

#include "grid/ColumnKeys.h"
#include "grid/GridCell.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TResultsColumns {
public:
    void setTitles(const QStringList& titles);
    void setTitle(int32_t column, const QString& title);
    // Binds every title again (after the track's sections changed).
    void rebind();

    int32_t count() const { return int32_t(m_titles.size()); }
    const QString& title(int32_t column) const { return m_titles[size_t(column)]; }
    const TColumnBinding& binding(int32_t column) const { return m_bindings[size_t(column)]; }
    // The column with this title, -1 when none.
    int32_t indexOf(QStringView title) const;

private:
    std::vector<QString> m_titles;
    std::vector<TColumnBinding> m_bindings;
};

struct TResultsRow {
    // The competitor shown, an index of the competitor array; -1 none.
    int32_t CompetitorIndex = -1;
    std::vector<TGridCell> Cells;
};

struct TRowWriteResult {
    int32_t ChangedCells = 0;
    // The first column whose writer failed, -1 when none; its cell is empty
    // and the other columns are written all the same.
    int32_t FirstErrorColumn = -1;
};

// Writes every column of the row for the competitor. The row grows to the
// column count; cells keep their storage between refreshes.
TRowWriteResult WriteResultRow(TResultsRow& row, const TResultsColumns& columns,
                               const TCompetitorInfo& competitor, const TSessionInfo& session,
                               const TResultsOptions& options = ResultsOptions);

// Empties every cell of the row (a row without a competitor).
TRowWriteResult ClearResultRow(TResultsRow& row, const TResultsColumns& columns);
