/*
 * Keeps the results table as rows of cached cells under a list of column keys, and tells the
 * attached Qt views exactly what changed. Callers address grid rows, where 0 is the titles, so
 * grid row n lives in m_rows[n - 1] and has model row n - 1. Text changes compare against the
 * cached cells, raise the row's version and the overall one, and signal the cells concerned;
 * changes of shape are wrapped in Qt's begin and end calls. m_rows and m_rowVersions have to stay
 * equally long, and a row holds one cell per column.
 */
#include "main/ResultsGridModel.h"

#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "model/Registry.h"

#include <QBrush>
#include <QColor>

TResultsGridModel::TResultsGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void TResultsGridModel::resizeRowCells(TResultsRow& row) const
{
    if (row.Cells.size() != size_t(m_columns.count()))
        row.Cells.resize(size_t(m_columns.count()));
}

void TResultsGridModel::setGridRowCount(int count)
{
    // The count includes the title row: 5 gives four data rows, and 0 or less is treated as 1,
    // which gives none.
    const int rows = std::max(count, 1) - 1;
    const int old = int(m_rows.size());
    if (rows == old)
        return;
    if (rows > old) {
        // Qt expects the first and last new row, both included: growing from 3 to 5 rows announces
        // 3 to 4.
        beginInsertRows({}, old, rows - 1);
        m_rows.resize(size_t(rows));
        // Kept in step with m_rows because both are indexed by the same row; a new row starts at
        // version 0.
        m_rowVersions.resize(size_t(rows), 0);
        for (int r = old; r < rows; ++r)
            resizeRowCells(m_rows[size_t(r)]);
        endInsertRows();
    } else {
        // Rows are dropped from the end: shrinking from 5 to 2 announces 2 to 4.
        beginRemoveRows({}, rows, old - 1);
        m_rows.resize(size_t(rows));
        m_rowVersions.resize(size_t(rows));
        endRemoveRows();
    }
}

QString TResultsGridModel::title(int col) const
{
    return col >= 0 && col < colCount() ? m_columns.title(col) : QString();
}

QStringList TResultsGridModel::titles() const
{
    QStringList out;
    for (int c = 0; c < colCount(); ++c)
        out << m_columns.title(c);
    return out;
}

// Growth and shrinkage are announced at the right-hand end wherever the keys differ, and the
// cached texts of every column are emptied, even of those that keep their key.
void TResultsGridModel::setTitles(const QStringList& titles)
{
    const int old = colCount();
    const int now = int(titles.size());
    if (now > old)
        beginInsertColumns({}, old, now - 1);
    else if (now < old)
        beginRemoveColumns({}, now, old - 1);
    // This has to fall between the begin and end calls, since columnCount() reads the count from
    // m_columns.
    m_columns.setTitles(titles);
    for (TResultsRow& row : m_rows) {
        resizeRowCells(row);
        // A column whose key changed shows nothing until the next refresh writes it.
        for (TGridCell& cell : row.Cells)
            cell.setEmpty();
    }
    if (now > old)
        endInsertColumns();
    else if (now < old)
        endRemoveColumns();
    // With an unchanged number of columns no insert or remove is announced, so these signals are
    // what makes the views read the new titles and emptied cells.
    if (now > 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, now - 1);
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, now - 1));
    }
}

void TResultsGridModel::setTitle(int col, const QString& title)
{
    if (col < 0)
        return;
    if (col >= colCount()) {
        // Writing past the last column pads with blank titles: column 5 of a three-column grid
        // adds 3 and 4 blank and then 5. Going through setTitles also empties all cached texts.
        QStringList t = titles();
        while (t.size() <= col)
            t << QString();
        t[col] = title;
        setTitles(t);
        return;
    }
    // An unchanged key returns early, which keeps the column's texts.
    if (m_columns.title(col) == title)
        return;
    m_columns.setTitle(col, title);
    for (TResultsRow& row : m_rows)
        row.Cells[size_t(col)].setEmpty();
    Q_EMIT headerDataChanged(Qt::Horizontal, col, col);
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, col), index(int(m_rows.size()) - 1, col));
}

void TResultsGridModel::insertColumnAt(int col, const QString& title)
{
    // Unlike setTitles, this moves the cells along with their columns, so the other columns keep
    // their texts.
    col = std::clamp(col, 0, colCount());
    QStringList t = titles();
    beginInsertColumns({}, col, col);
    t.insert(col, title);
    m_columns.setTitles(t);
    // Relies on the row already holding a cell for every old column; a shorter row would put the
    // iterator past its end.
    for (TResultsRow& row : m_rows)
        row.Cells.insert(row.Cells.begin() + col, TGridCell {});
    endInsertColumns();
}

void TResultsGridModel::removeColumnAt(int col)
{
    if (col < 0 || col >= colCount())
        return;
    QStringList t = titles();
    beginRemoveColumns({}, col, col);
    t.removeAt(col);
    m_columns.setTitles(t);
    for (TResultsRow& row : m_rows)
        row.Cells.erase(row.Cells.begin() + col);
    endRemoveColumns();
}

void TResultsGridModel::rebind()
{
    m_columns.rebind();
    // Only the titles are signalled, because a title may show a section's alias; the cell texts
    // stay until they are next written.
    if (colCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, colCount() - 1);
}

QString TResultsGridModel::cell(int col, int row) const
{
    if (row == 0)
        return title(col);
    const TGridCell* c = gridCell(col, row);
    return c ? c->Text : QString();
}

// The pointer leads into the row's own storage, so it must not be kept across a change in the
// number of rows or columns. Row 0 has no cell and gives null.
const TGridCell* TResultsGridModel::gridCell(int col, int row) const
{
    if (row < 1 || row > int(m_rows.size()) || col < 0 || col >= colCount())
        return nullptr;
    const TResultsRow& r = m_rows[size_t(row - 1)];
    return size_t(col) < r.Cells.size() ? &r.Cells[size_t(col)] : nullptr;
}

int TResultsGridModel::competitorIndex(int row) const
{
    if (row < 1 || row > int(m_rows.size()))
        return -1;
    return m_rows[size_t(row - 1)].CompetitorIndex;
}

quint64 TResultsGridModel::rowVersion(int row) const
{
    if (row < 1 || row > int(m_rows.size()))
        return 0;
    return m_rowVersions[size_t(row - 1)];
}

void TResultsGridModel::signalChangedCells(int modelRow, const TResultsRow& row)
{
    // One signal per run of neighbouring changed cells.
    const int n = int(row.Cells.size());
    // With cells 1, 2 and 5 changed, this signals 1 to 2 and then 5 alone.
    int c = 0;
    while (c < n) {
        if (!row.Cells[size_t(c)].Changed) {
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 < n && row.Cells[size_t(end + 1)].Changed)
            ++end;
        Q_EMIT dataChanged(index(modelRow, c), index(modelRow, end));
        c = end + 1;
    }
}

TRowWriteResult TResultsGridModel::writeRow(int row, int32_t competitorIndex, const TCompetitorInfo& competitor,
                                            const TSessionInfo& session, const TResultsOptions& options)
{
    if (row < 1)
        return {};
    // Writing grid row 5 when the last one is 3 asks for a count of 6, which makes rows 4 and 5.
    // The reference below is taken afterwards because growing can move the rows in memory.
    if (row >= gridRowCount())
        setGridRowCount(row + 1);
    TResultsRow& r = m_rows[size_t(row - 1)];
    resizeRowCells(r);
    // Compared before the index is overwritten, otherwise a change of car would go unnoticed.
    const bool newCar = r.CompetitorIndex != competitorIndex;
    r.CompetitorIndex = competitorIndex;
    const TRowWriteResult result = WriteResultRow(r, m_columns, competitor, session, options);
    if (result.ChangedCells > 0 || newCar) {
        ++m_rowVersions[size_t(row - 1)];
        ++m_version;
        // Another car in the row: every cell takes its colours, also those whose text stayed.
        if (newCar && colCount() > 0)
            Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, colCount() - 1));
        else
            signalChangedCells(row - 1, r);
    }
    return result;
}

TRowWriteResult TResultsGridModel::clearRow(int row)
{
    if (row < 1 || row >= gridRowCount())
        return {};
    TResultsRow& r = m_rows[size_t(row - 1)];
    resizeRowCells(r);
    // Read before ClearResultRow gets the row to modify, so that a row which showed a car is
    // repainted in full even if no text changed.
    const bool hadCar = r.CompetitorIndex >= 0;
    const TRowWriteResult result = ClearResultRow(r, m_columns);
    if (result.ChangedCells > 0 || hadCar) {
        ++m_rowVersions[size_t(row - 1)];
        ++m_version;
        if (hadCar && colCount() > 0)
            Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, colCount() - 1));
        else
            signalChangedCells(row - 1, r);
    }
    return result;
}

void TResultsGridModel::touchRow(int row)
{
    if (row >= 1 && row < gridRowCount() && colCount() > 0)
        Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, colCount() - 1));
}

void TResultsGridModel::setCellText(int col, int row, const QString& text)
{
    if (row < 1 || col < 0 || col >= colCount())
        return;
    if (row >= gridRowCount())
        setGridRowCount(row + 1);
    TResultsRow& r = m_rows[size_t(row - 1)];
    resizeRowCells(r);
    TGridCell& cell = r.Cells[size_t(col)];
    // Lowered first so that the test below sees this write alone and not a flag left by an earlier
    // one.
    cell.Changed = false;
    cell.setText(text);
    if (cell.Changed) {
        ++m_rowVersions[size_t(row - 1)];
        ++m_version;
        Q_EMIT dataChanged(index(row - 1, col), index(row - 1, col));
    }
}

int TResultsGridModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TResultsGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount();
}

QVariant TResultsGridModel::data(const QModelIndex& index, int role) const
{
    // Indexes of another model, such as a proxy, are refused because their rows need not match
    // these.
    if (!index.isValid() || index.model() != this)
        return {};
    const TGridCell* c = gridCell(index.column(), index.row() + 1);
    switch (role) {
    case Qt::DisplayRole:
        return c ? c->Text : QString();
    case CompetitorIndexRole:
        return competitorIndex(index.row() + 1);
    case PictureRole:
        return c ? int(c->Picture) : 0;
    case PicturePathRole:
        return c ? c->PicturePath : QString();
    case RowVersionRole:
        return rowVersion(index.row() + 1);
    default:
        return {};
    }
}

QString ResultsTitleText(const QString& key)
{
    // Only the first star goes, so "*S1*" becomes "S1*"; the section is then looked up by that
    // shortened key.
    QString t = key;
    const qsizetype star = t.indexOf(QLatin1Char('*'));
    if (star >= 0)
        t.remove(star, 1);
    if (UseAlternateSectionNames && !t.isEmpty()) {
        const int32_t s = GetSectionIndex(t);
        if (s >= 0 && !LiveTrackData.Sections[s].Alias.isEmpty())
            return LiveTrackData.Sections[s].Alias;
    }
    return t;
}

QVariant TResultsGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= colCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return ResultsTitleText(m_columns.title(section));
    // The edit role gives the raw key, star included, where the display role gives the shown
    // title.
    case Qt::EditRole:
        return m_columns.title(section);
    case Qt::BackgroundRole:
        return QBrush(QColor::fromRgb(Color32(TitleColor)));
    case Qt::ForegroundRole:
        return QBrush(QColor::fromRgb(Color32(ContrastTextColor(TitleColor, clBlack))));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}

Qt::ItemFlags TResultsGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
