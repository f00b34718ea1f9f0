/*
 * Keeps column titles beside the cell writers bound from them, and uses those bindings to rewrite
 * or empty a row's cells in place. Titles and bindings are parallel lists, so whatever changes one
 * must bring the other to the same length before a row is written. Both row functions widen the
 * row first and count the cells flagged as changed.
 */
#include "grid/ResultsRows.h"

void TResultsColumns::setTitles(const QStringList& titles)
{
    m_titles.assign(titles.begin(), titles.end());
    rebind();
}

void TResultsColumns::setTitle(int32_t column, const QString& title)
{
    // A negative column is ignored. One past the end widens both lists: column 5 on a table of
    // three gives six columns, with 3 and 4 left with empty titles and default bindings.
    if (column < 0)
        return;
    if (column >= count()) {
        m_titles.resize(size_t(column) + 1);
        m_bindings.resize(size_t(column) + 1);
    }
    m_titles[size_t(column)] = title;
    m_bindings[size_t(column)] = BindColumn(title);
}

void TResultsColumns::rebind()
{
    m_bindings.resize(m_titles.size());
    for (size_t i = 0; i < m_titles.size(); ++i)
        m_bindings[i] = BindColumn(m_titles[i]);
}

int32_t TResultsColumns::indexOf(QStringView title) const
{
    // The match is exact and case-sensitive, and the leftmost of duplicate titles wins.
    for (size_t i = 0; i < m_titles.size(); ++i) {
        if (QStringView(m_titles[i]) == title)
            return int32_t(i);
    }
    return -1;
}

TRowWriteResult WriteResultRow(TResultsRow& row, const TResultsColumns& columns,
                               const TCompetitorInfo& competitor, const TSessionInfo& session,
                               const TResultsOptions& options)
{
    TRowWriteResult result;
    if (row.Cells.size() < size_t(columns.count()))
        row.Cells.resize(size_t(columns.count()));
    for (int32_t col = 0; col < columns.count(); ++col) {
        TGridCell& cell = row.Cells[size_t(col)];
        // One failing column no longer stops the row: the cells to its right
        // would keep texts of whichever car the row showed before.
        if (!WriteCell(columns.binding(col), cell, competitor, session, options)
            && result.FirstErrorColumn < 0)
            result.FirstErrorColumn = col;
        if (cell.Changed)
            ++result.ChangedCells;
    }
    return result;
}

TRowWriteResult ClearResultRow(TResultsRow& row, const TResultsColumns& columns)
{
    TRowWriteResult result;
    if (row.Cells.size() < size_t(columns.count()))
        row.Cells.resize(size_t(columns.count()));
    // Writing a row leaves this index alone, so setting it for a shown car is up to the caller.
    row.CompetitorIndex = -1;
    for (TGridCell& cell : row.Cells) {
        // A flag left by an earlier write would otherwise be counted again.
        cell.Changed = false;
        cell.setEmpty();
        if (cell.Changed)
            ++result.ChangedCells;
    }
    return result;
}
