/*
 * Holds the result of one SELECT, or the row ids of one table, in memory and serves it to a grid
 * as a flat Qt table model. The set calls only store a source; a refresh reads it into local
 * containers and, once the read has succeeded, compares them with the held rows to choose between
 * a full reset and finer signals. Write counts are noted before each read, so that a conditional
 * refresh can tell whether a new one is needed. For a keyed source the refresh fetches ids alone,
 * and row() fills the mutable row cache on demand from const calls.
 */
#include "util/ui/DatasetModel.h"

#include "platform/Database.h"
#include "util/DateTime.h"

#include <algorithm>
#include <unordered_set>

namespace lv {

namespace {

// Boolean shares Integer here. AutoInc leaves the switch by its break and ends as Other, as does
// any column type that has no case of its own.
FieldKind kindOfDeclared(const QString& name, const QString& declared)
{
    switch (columnFromDeclared(name, declared, false).type) {
    case ColumnType::String:
        return FieldKind::String;
    case ColumnType::Integer:
    case ColumnType::LargeInt:
    case ColumnType::Boolean:
        return FieldKind::Integer;
    case ColumnType::Float:
        return FieldKind::Float;
    case ColumnType::DateTime:
        return FieldKind::DateTime;
    case ColumnType::AutoInc:
        break;
    }
    return FieldKind::Other;
}

// A column of an expression has no declared type: its first value decides.
FieldKind kindOfValue(const QVariant& v)
{
    // Only a valid value should come here: an invalid QVariant would give Other and settle the
    // column's kind too early, which is why refresh() tests isValid() first.
    switch (v.typeId()) {
    case QMetaType::QString:
        return FieldKind::String;
    case QMetaType::LongLong:
    case QMetaType::Int:
        return FieldKind::Integer;
    case QMetaType::Double:
        return FieldKind::Float;
    default:
        return FieldKind::Other;
    }
}

// The type is compared as well as the value because QVariant's own comparison converts between
// number types: an integer 1 and a double 1.0 would count as equal, and the changed cell would not
// be signalled.
bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.isValid() == b.isValid() && a.typeId() == b.typeId() && a == b;
}

} // namespace

DatasetModel::DatasetModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// The index order is looked up only when the table exists in an open database. Otherwise the plain
// SELECT is stored all the same, and the failure appears when refresh() prepares it.
void DatasetModel::setTable(Database* db, const QString& table, const QString& indexName, const QString& schema)
{
    QString order;
    if (db && db->isOpen() && db->tableExists(table, schema))
        order = db->indexOrderBy(table, indexName, schema);
    QString sql = QStringLiteral("SELECT * FROM ") + sqlQuoteIdentifier(schema) + QLatin1Char('.') + sqlQuoteIdentifier(table);
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order;
    setQuery(db, sql, {}, {table});
}

void DatasetModel::setKeyedTable(Database* db, const QString& table, const QString& filterOrder,
                                 const QVariantList& values, const QString& schema)
{
    const QString from = sqlQuoteIdentifier(schema) + QLatin1Char('.') + sqlQuoteIdentifier(table);
    // setQuery() must run first: it clears m_keyed and m_rowSql, so setting them before this call
    // would turn the source back into a plain query of row ids.
    setQuery(db, QStringLiteral("SELECT rowid FROM ") + from + QLatin1Char(' ') + filterOrder, values, {table});
    m_keyed = true;
    m_rowSql = QStringLiteral("SELECT * FROM ") + from + QStringLiteral(" WHERE rowid=?1");
}

// Nothing is read here, and the rows of the former source stay in the model until the next
// refresh. m_heldKeyed is left alone for that reason: it describes the rows held now, whereas
// m_keyed describes the source to be read.
void DatasetModel::setQuery(Database* db, const QString& sql, const QVariantList& values, const QStringList& watched)
{
    m_keyed = false;
    m_rowSql.clear();
    m_db = db;
    m_sql = sql;
    m_values = values;
    m_watched = watched;
    m_counters.clear();
    m_seen.clear();
    // With m_read false, sourceChanged() reports a change whatever the counters say, so the next
    // refreshIfChanged() reads the new source.
    m_read = false;
}

void DatasetModel::clearSource()
{
    setQuery(nullptr, {}, {}, {});
    // Views get a reset only when there is something to drop, so clearing an empty model is
    // silent.
    if (!m_fields.empty() || !m_rows.empty() || !m_ids.empty()) {
        beginResetModel();
        m_fields.clear();
        m_rows.clear();
        m_ids.clear();
        m_heldKeyed = false;
        endResetModel();
    }
}

// Answers true whenever it cannot prove that nothing changed: before the first read, with no
// watched tables, or when a table has no counter. Only a full set of counters equal to the noted
// values lets a refresh be skipped.
bool DatasetModel::sourceChanged() const
{
    if (!m_read || m_counters.empty() || m_counters.size() != m_seen.size())
        return true;
    for (size_t i = 0; i < m_counters.size(); ++i) {
        if (!m_counters[i] || *m_counters[i] != m_seen[i])
            return true;
    }
    return false;
}

// Keeps the counter's address beside its value, so that sourceChanged() can compare without asking
// the database again. The addresses are dereferenced later and must stay valid until the next
// noting or the next setQuery(). A null counter is stored too, to keep both lists the same length
// as the watched tables.
void DatasetModel::noteCounters()
{
    m_counters.clear();
    m_seen.clear();
    if (!m_db)
        return;
    for (const QString& table : m_watched) {
        const uint64_t* counter = m_db->writeCounter(table);
        m_counters.push_back(counter);
        m_seen.push_back(counter ? *counter : 0);
    }
}

bool DatasetModel::refreshIfChanged()
{
    if (!sourceChanged())
        return false;
    // The result of refresh() is not passed on: true means that a read was attempted, and
    // lastError() tells whether it failed.
    refresh();
    return true;
}

// Everything is read into locals first, so an SQL error at any step leaves the held rows and
// fields as they were. With no database, a closed one or an empty SQL text the locals stay empty;
// the model then becomes empty and the call still returns true.
bool DatasetModel::refresh()
{
    m_error.clear();
    std::vector<Field> fields;
    std::vector<std::vector<QVariant>> rows;
    if (m_keyed)
        return refreshKeyed(std::move(fields));
    if (m_db && m_db->isOpen() && !m_sql.isEmpty()) {
        // Counted before the read: a write during it shows at the next call.
        noteCounters();
        Statement st = m_db->prepare(m_sql);
        if (!st.isValid()) {
            m_error = m_db->lastError();
            return false;
        }
        // SQL parameters count from 1 and the value list from 0, hence the shift.
        for (int i = 0; i < m_values.size(); ++i)
            st.bindValue(i + 1, m_values.at(i));
        const int n = st.columnCount();
        fields.resize(size_t(n));
        // Marks the columns whose kind is settled. A column without a declared type stays open
        // until its first non-null value, and keeps the kind Other if all its values are null.
        std::vector<bool> typed(size_t(n), false);
        for (int c = 0; c < n; ++c) {
            fields[size_t(c)].name = st.columnName(c);
            const QString declared = st.declaredType(c);
            typed[size_t(c)] = !declared.isEmpty();
            if (typed[size_t(c)])
                fields[size_t(c)].kind = kindOfDeclared(fields[size_t(c)].name, declared);
        }
        for (;;) {
            const Statement::Result r = st.step();
            if (r == Statement::Error) {
                m_error = m_db->lastError();
                return false;
            }
            if (r != Statement::Row)
                break;
            std::vector<QVariant> row(static_cast<size_t>(n));
            for (int c = 0; c < n; ++c) {
                row[size_t(c)] = st.value(c);
                if (!typed[size_t(c)] && row[size_t(c)].isValid()) {
                    fields[size_t(c)].kind = kindOfValue(row[size_t(c)]);
                    typed[size_t(c)] = true;
                }
            }
            rows.push_back(std::move(row));
        }
    }
    m_read = true;

    bool sameFields = fields.size() == m_fields.size();
    for (size_t c = 0; sameFields && c < fields.size(); ++c)
        sameFields = fields[c].name == m_fields[c].name && fields[c].kind == m_fields[c].kind;
    // Rows held from a keyed source may be empty vectors that were not read yet, so they cannot be
    // compared cell by cell with full rows. The switch from keyed to plain therefore resets even
    // when the fields agree.
    if (!sameFields || m_heldKeyed) {
        beginResetModel();
        m_fields = std::move(fields);
        m_rows = std::move(rows);
        m_ids.clear();
        m_heldKeyed = false;
        endResetModel();
        return true;
    }

    // Same fields: changed rows are signalled, rows come and go at the end.
    const int keep = int(std::min(rows.size(), m_rows.size()));
    // Start of the current run of changed rows, or -1 when no run is open. Neighbouring changes
    // thus share one signal: if rows 2 and 3 of five differ, row 4 closes the run and a single
    // dataChanged covers 2 to 3.
    int first = -1;
    const auto flush = [&](int last) {
        if (first >= 0)
            Q_EMIT dataChanged(index(first, 0), index(last, std::max(0, columnCount() - 1)));
        first = -1;
    };
    // Rows are compared by position, not identity. When A is deleted from A, B, C, rows 0 and 1
    // are signalled as changed and row 2 is removed, so a caller that follows a record needs a
    // bookmark.
    for (int r = 0; r < keep; ++r) {
        bool same = true;
        for (size_t c = 0; same && c < m_fields.size(); ++c)
            same = sameValue(rows[size_t(r)][c], m_rows[size_t(r)][c]);
        if (same) {
            flush(r - 1);
            continue;
        }
        m_rows[size_t(r)] = std::move(rows[size_t(r)]);
        if (first < 0)
            first = r;
    }
    // Closes a run that reaches the last common row, which no equal row after it has ended.
    flush(keep - 1);
    if (rows.size() > m_rows.size()) {
        // The bounds are inclusive and must be announced before the vector grows: with 3 rows held
        // and 5 read, rows 3 to 4 are inserted.
        beginInsertRows({}, int(m_rows.size()), int(rows.size()) - 1);
        for (size_t r = m_rows.size(); r < rows.size(); ++r)
            m_rows.push_back(std::move(rows[r]));
        endInsertRows();
    } else if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size()) - 1);
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    return true;
}

// Finds out which ids came and went and signals just those, so a view can keep its place in a long
// table. If fields differ, the held rows are not keyed, or surviving rows changed their order, it
// falls back to a reset.
bool DatasetModel::refreshKeyed(std::vector<Field> fields)
{
    std::vector<int64_t> ids;
    if (m_db && m_db->isOpen()) {
        noteCounters();
        // Prepared for its column names and declared types only and never stepped, so its
        // parameter needs no value here.
        Statement shape = m_db->prepare(m_rowSql);
        Statement list = m_db->prepare(m_sql);
        if (!shape.isValid() || !list.isValid()) {
            m_error = m_db->lastError();
            return false;
        }
        fields.resize(size_t(shape.columnCount()));
        for (int c = 0; c < shape.columnCount(); ++c) {
            fields[size_t(c)].name = shape.columnName(c);
            fields[size_t(c)].kind = kindOfDeclared(fields[size_t(c)].name, shape.declaredType(c));
        }
        for (int i = 0; i < m_values.size(); ++i)
            list.bindValue(i + 1, m_values.at(i));
        for (;;) {
            const Statement::Result r = list.step();
            if (r == Statement::Error) {
                m_error = m_db->lastError();
                return false;
            }
            if (r != Statement::Row)
                break;
            ids.push_back(list.int64Value(0));
        }
    }
    m_read = true;

    bool sameFields = fields.size() == m_fields.size();
    for (size_t c = 0; sameFields && c < fields.size(); ++c)
        sameFields = fields[c].name == m_fields[c].name && fields[c].kind == m_fields[c].kind;
    const auto reset = [&] {
        beginResetModel();
        m_fields = std::move(fields);
        m_ids = std::move(ids);
        // One empty vector per id: empty means not read yet, and row() fills it later. m_ids must
        // have received the new ids before its size is used.
        m_rows.assign(m_ids.size(), {});
        m_heldKeyed = true;
        endResetModel();
        return true;
    };
    if (!sameFields || !m_heldKeyed)
        return reset();

    // Rows that went are removed and new ones inserted where they stand, as
    // long as the rows that stay keep their order; any edit may have changed
    // a row, so every row is read again when shown.
    const std::unordered_set<int64_t> before(m_ids.begin(), m_ids.end());
    const std::unordered_set<int64_t> after(ids.begin(), ids.end());
    std::vector<int64_t> staying;
    for (int64_t id : ids) {
        if (before.count(id))
            staying.push_back(id);
    }
    // Both lists hold the ids common to the old and new state, one in old order and one in new.
    // With 1, 2, 3, 4 held and 1, 3, 2 read, kept is 1, 2, 3 and staying is 1, 3, 2, so the model
    // resets.
    std::vector<int64_t> kept;
    for (int64_t id : m_ids) {
        if (after.count(id))
            kept.push_back(id);
    }
    if (kept != staying)
        return reset();
    // Goes from the end to the front so that the indexes still to be visited stay right after an
    // erase. With 10, 11, 12, 13 held and 11 and 12 gone, the run grows from row 2 back to row 1,
    // is removed in one step, and the loop goes on at row 0.
    for (int r = int(m_ids.size()) - 1; r >= 0;) {
        if (after.count(m_ids[size_t(r)])) {
            --r;
            continue;
        }
        int first = r;
        while (first > 0 && !after.count(m_ids[size_t(first - 1)]))
            --first;
        beginRemoveRows({}, first, r);
        m_ids.erase(m_ids.begin() + first, m_ids.begin() + r + 1);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + r + 1);
        endRemoveRows();
        r = first - 1;
    }
    size_t at = 0;
    // By now m_ids is what is left of ids without the new entries, so a mismatch can only be a new
    // id. With 10, 13 held and 10, 20, 21, 13 read, 20 and 21 go in as rows 1 to 2, and both
    // positions then stand at 13.
    for (size_t j = 0; j < ids.size();) {
        if (at < m_ids.size() && m_ids[at] == ids[j]) {
            ++at;
            ++j;
            continue;
        }
        size_t end = j;
        while (end < ids.size() && !before.count(ids[end]))
            ++end;
        beginInsertRows({}, int(at), int(at + (end - j)) - 1);
        m_ids.insert(m_ids.begin() + qsizetype(at), ids.begin() + qsizetype(j), ids.begin() + qsizetype(end));
        // m_rows must grow at the same place as m_ids, since the two are matched by index.
        m_rows.insert(m_rows.begin() + qsizetype(at), end - j, std::vector<QVariant>());
        endInsertRows();
        at += end - j;
        j = end;
    }
    for (std::vector<QVariant>& r : m_rows)
        r.clear();
    if (!m_ids.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_ids.size()) - 1, std::max(0, columnCount() - 1)));
    return true;
}

// The row number is not checked here; callers do that. The reference points into m_rows, so it
// must not be kept across a refresh.
const std::vector<QVariant>& DatasetModel::row(int r) const
{
    std::vector<QVariant>& values = m_rows[size_t(r)];
    if (!m_keyed || !values.empty())
        return values;
    // Sized before the read, so a record that has been deleted meanwhile still yields one null per
    // field and callers can index it. It also makes the row count as read: it is not asked for
    // again until a refresh clears it.
    values.resize(m_fields.size());
    if (m_db && m_db->isOpen()) {
        Statement st = m_db->prepare(m_rowSql);
        st.bindInt(1, m_ids[size_t(r)]);
        if (st.step() == Statement::Row) {
            // Bounded on both sides, as the table may have gained or lost columns since the fields
            // were read.
            for (int c = 0; c < int(values.size()) && c < st.columnCount(); ++c)
                values[size_t(c)] = st.value(c);
        }
    }
    return values;
}

QString DatasetModel::fieldName(int field) const
{
    return field >= 0 && field < fieldCount() ? m_fields[size_t(field)].name : QString();
}

FieldKind DatasetModel::fieldKind(int field) const
{
    return field >= 0 && field < fieldCount() ? m_fields[size_t(field)].kind : FieldKind::Other;
}

int DatasetModel::fieldIndex(const QString& name) const
{
    // The first match wins when a query returns two columns of the same name.
    for (int c = 0; c < fieldCount(); ++c) {
        if (m_fields[size_t(c)].name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

const QVariant& DatasetModel::rawValue(int row, int field) const
{
    // Gives the reference something lasting to point to when the position is out of range; callers
    // see it as a null value.
    static const QVariant none;
    if (row < 0 || row >= rowCount() || field < 0 || field >= fieldCount())
        return none;
    return this->row(row)[size_t(field)];
}

DatasetModel::Bookmark DatasetModel::bookmark(int r) const
{
    Bookmark b;
    if (r < 0 || r >= rowCount())
        return b;
    // The kind of bookmark follows the rows held now, not the source set for the next refresh.
    // Over a keyed model no values are read for it.
    if (m_heldKeyed)
        b.id = m_ids[size_t(r)];
    else
        b.values = row(r);
    return b;
}

// A bookmark fits only the kind of rows it was taken from: an id over plain rows, or values over
// keyed ones, gives -1. Both searches are linear.
int DatasetModel::rowOf(const Bookmark& b) const
{
    if (b.id >= 0) {
        if (!m_heldKeyed)
            return -1;
        const auto at = std::find(m_ids.begin(), m_ids.end(), b.id);
        return at == m_ids.end() ? -1 : int(at - m_ids.begin());
    }
    if (b.values.empty() || m_heldKeyed)
        return -1;
    for (int r = 0; r < rowCount(); ++r) {
        if (row(r) == b.values)
            return r;
    }
    return -1;
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so any valid parent must answer 0, as Qt's model rules require.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : fieldCount();
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= fieldCount())
        return {};
    const QVariant& v = row(index.row())[size_t(index.column())];
    const bool dateTime = m_fields[size_t(index.column())].kind == FieldKind::DateTime;
    if (role == Qt::EditRole) {
        if (dateTime && v.isValid())
            return DateTimeToQDateTime(v.toDouble());
        return v;
    }
    if (role == Qt::DisplayRole) {
        if (!v.isValid())
            return QString();
        if (dateTime)
            return DateTimeToQDateTime(v.toDouble()).toString(QStringLiteral("M/d/yyyy h:mm:ss AP"));
        return v.toString();
    }
    return {};
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= fieldCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
    case FieldNameRole:
        return m_fields[size_t(section)].name;
    case FieldKindRole:
        return int(m_fields[size_t(section)].kind);
    default:
        return {};
    }
}

} // namespace lv
