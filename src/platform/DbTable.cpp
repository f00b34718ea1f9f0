#include "platform/DbTable.h"

#include <QDate>
#include <QDateTime>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace lv {

using detail::DbCell;

void DbCell::copyValue(const DbCell& from)
{
    switch (from.kind) {
    case Kind::Null: setNull(); break;
    case Kind::Int: setInt(from.i); break;
    case Kind::Real: setReal(from.d); break;
    case Kind::Text: setText(from.text); break;
    case Kind::Other: setOther(from.other); break;
    }
}

const QVariant& DbCell::variant() const
{
    if (!viewSet) {
        switch (kind) {
        case Kind::Null: view = QVariant(); break;
        case Kind::Int: view = QVariant(qlonglong(i)); break;
        case Kind::Real: view = QVariant(d); break;
        case Kind::Text: view = QVariant(text); break;
        case Kind::Other: view = other; break;
        }
        viewSet = true;
    }
    return view;
}

namespace {

constexpr size_t kMaxMemoFields = 8;

const QVariant& nullVariant()
{
    static const QVariant v;
    return v;
}

bool isIntegral(int typeId)
{
    switch (typeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong: return true;
    default: return false;
    }
}

double delphiDays(const QDateTime& dt)
{
    static const QDate base(1899, 12, 30);
    return double(base.daysTo(dt.date())) + double(dt.time().msecsSinceStartOfDay()) / 86400000.0;
}

// Converts a value to what the column stores; false when it cannot be.
bool convertForColumn(const ColumnDef& col, const QVariant& in, DbCell& out)
{
    if (!in.isValid() || in.isNull()) {
        out.setNull();
        return true;
    }
    const int t = in.typeId();
    switch (col.type) {
    case ColumnType::AutoInc:
    case ColumnType::Integer:
    case ColumnType::LargeInt: {
        qlonglong v = 0;
        bool ok = false;
        if (isIntegral(t)) {
            v = in.toLongLong(&ok);
        } else if (t == QMetaType::Double || t == QMetaType::Float) {
            const double d = in.toDouble();
            ok = std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18;
            v = ok ? qlonglong(std::llround(d)) : 0;
        } else if (t == QMetaType::QString) {
            v = in.toString().trimmed().toLongLong(&ok);
        }
        if (!ok)
            return false;
        if (col.type == ColumnType::Integer
            && (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()))
            return false;
        out.setInt(v);
        return true;
    }
    case ColumnType::Float:
    case ColumnType::DateTime: {
        double d = 0;
        bool ok = false;
        if (isIntegral(t) || t == QMetaType::Double || t == QMetaType::Float) {
            d = in.toDouble(&ok);
        } else if (t == QMetaType::QString) {
            d = in.toString().trimmed().toDouble(&ok);
        } else if (t == QMetaType::QDateTime && col.type == ColumnType::DateTime) {
            d = delphiDays(in.toDateTime());
            ok = true;
        } else if (t == QMetaType::QDate && col.type == ColumnType::DateTime) {
            d = double(QDate(1899, 12, 30).daysTo(in.toDate()));
            ok = true;
        }
        if (!ok || !std::isfinite(d))
            return false;
        out.setReal(d);
        return true;
    }
    case ColumnType::Boolean: {
        if (isIntegral(t)) {
            out.setInt(in.toLongLong() != 0 ? 1 : 0);
            return true;
        }
        if (t == QMetaType::QString) {
            const QString s = in.toString().trimmed();
            if (s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                out.setInt(1);
                return true;
            }
            if (s == QLatin1String("0") || s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                out.setInt(0);
                return true;
            }
        }
        return false;
    }
    case ColumnType::String: {
        if (t == QMetaType::QString) {
            const QString& s = *static_cast<const QString*>(in.constData());
            out.setText((col.size > 0 && s.size() > col.size) ? s.left(col.size) : s);
            return true;
        }
        if (!in.canConvert<QString>())
            return false;
        QString s = in.toString();
        if (col.size > 0 && s.size() > col.size)
            s.truncate(col.size);
        out.setText(s);
        return true;
    }
    }
    return false;
}

bool cellIsNull(const DbCell& c)
{
    return c.kind == DbCell::Kind::Null || (c.kind == DbCell::Kind::Other && (!c.other.isValid() || c.other.isNull()));
}

// True when binding either value stores the same thing: both null, or the
// same kind and the same value (numbers bit for bit).
bool sameStoredValue(const DbCell& a, const DbCell& b)
{
    const bool aNull = cellIsNull(a);
    const bool bNull = cellIsNull(b);
    if (aNull || bNull)
        return aNull && bNull;
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case DbCell::Kind::Int: return a.i == b.i;
    case DbCell::Kind::Real: return std::memcmp(&a.d, &b.d, sizeof(double)) == 0;
    case DbCell::Kind::Text: return a.text == b.text;
    default: return false;
    }
}

// Binds a cell as Statement::bindValue() binds the same value. ASCII text is
// handed over as the UTF-8 the file stores from the cell's own buffer, which
// stays put until the cell is bound again: SQLite neither converts nor copies
// it. Other text goes the statement's way.
void bindCell(Statement& st, sqlite3_stmt* stmt, int index, DbCell& c)
{
    switch (c.kind) {
    case DbCell::Kind::Null: sqlite3_bind_null(stmt, index); return;
    case DbCell::Kind::Int: sqlite3_bind_int64(stmt, index, c.i); return;
    case DbCell::Kind::Real: sqlite3_bind_double(stmt, index, c.d); return;
    case DbCell::Kind::Text: {
        const qsizetype n = c.text.size();
        const char16_t* units = reinterpret_cast<const char16_t*>(c.text.constData());
        c.utf8.resize(size_t(n));
        char* bytes = c.utf8.data();
        char16_t seen = 0; // no early exit: the loop vectorises
        for (qsizetype k = 0; k < n; ++k) {
            seen |= units[k];
            bytes[k] = char(units[k]);
        }
        if (seen >= 0x80) {
            st.bindText(index, c.text);
            return;
        }
        sqlite3_bind_text(stmt, index, bytes, int(n), SQLITE_STATIC);
        return;
    }
    case DbCell::Kind::Other: st.bindValue(index, c.other); return;
    }
}

// Reads a column as Statement::value() would give it, into a cell. ASCII text
// is decoded into the cell's own string where it is not shared.
void readCell(sqlite3_stmt* stmt, int column, DbCell& c)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: c.setInt(sqlite3_column_int64(stmt, column)); return;
    case SQLITE_FLOAT: c.setReal(sqlite3_column_double(stmt, column)); return;
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const int bytes = sqlite3_column_bytes(stmt, column);
        c.dropView();
        c.kind = DbCell::Kind::Text;
        if (!text) {
            c.text = QString();
            return;
        }
        c.text.resize(bytes);
        auto* out = reinterpret_cast<char16_t*>(c.text.data());
        const auto* in = reinterpret_cast<const unsigned char*>(text);
        unsigned char seen = 0; // no early exit: the loop vectorises
        for (int k = 0; k < bytes; ++k) {
            seen |= in[k];
            out[k] = char16_t(in[k]);
        }
        if (seen >= 0x80)
            c.text = QString::fromUtf8(text, bytes);
        return;
    }
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt, column);
        const int bytes = sqlite3_column_bytes(stmt, column);
        c.setOther(QVariant(QByteArray(static_cast<const char*>(data), bytes)));
        return;
    }
    default: c.setNull(); return;
    }
}

} // namespace

Table::Table(Database* db, const QString& tableName) : m_db(db), m_name(tableName) {}

void Table::setDatabase(Database* db)
{
    close();
    m_db = db;
}

void Table::setTableName(const QString& name)
{
    close();
    m_name = name;
}

void Table::setInMemory(bool inMemory)
{
    close();
    m_inMemory = inMemory;
}

QString Table::schema() const
{
    return m_inMemory ? QStringLiteral("temp") : QStringLiteral("main");
}

QString Table::qualifiedName() const
{
    return sqlQuoteIdentifier(schema()) + QLatin1Char('.') + sqlQuoteIdentifier(m_name);
}

bool Table::fail(const QString& message)
{
    m_error = message;
    return false;
}

bool Table::failFromDb()
{
    m_error = m_db ? m_db->lastError() : QStringLiteral("no database");
    return false;
}

bool Table::exists() const
{
    return m_db && m_db->isOpen() && m_db->tableExists(m_name, schema());
}

bool Table::create(const TableDef& def)
{
    if (!m_db || !m_db->isOpen())
        return fail(QStringLiteral("%1: database not open").arg(m_name));
    TableDef d = def;
    d.name = m_name;
    if (m_inMemory && !m_db->dropTable(m_name, schema()))
        return failFromDb();
    if (!m_db->createTable(d, schema()))
        return failFromDb();
    if (isActive())
        return ensureSchema();
    return true;
}

bool Table::emptyTable()
{
    if (!m_db || !m_db->isOpen())
        return fail(QStringLiteral("%1: database not open").arg(m_name));
    dropPending();
    if (!m_db->emptyTable(m_name, schema()))
        return failFromDb();
    if (m_memoState == MemoState::Ready) {
        m_memo.clear();
        m_memoSeen = *m_memoCounter;
    }
    m_rowId = 0;
    m_haveRow = false;
    m_eof = true;
    m_snapshot.clear();
    m_snapshotValid = false;
    clearBuffer();
    return true;
}

namespace {
uint64_t nextSchemaId()
{
    static uint64_t counter = 0;
    return ++counter;
}
} // namespace

void Table::invalidatePlans()
{
    m_schemaId = nextSchemaId();
    m_memo.clear();
    m_memoFields.clear();
    m_memoBuilds = 0;
    m_memoState = m_memoKey.isEmpty() ? MemoState::Off : MemoState::Unbuilt;
    m_locatePlans.clear();
    m_updatePlans.clear();
    m_updatePlanKeys.clear();
    m_existsStmt = Statement();
    m_insertStmt = Statement();
    m_selectByIdStmt = Statement();
    m_nameSlots.fill(NameSlot());
    m_snapshotValid = false;
}

Statement* Table::held(Statement& slot, const QString& sql)
{
    if (!slot.isCurrent()) {
        slot = m_db->prepare(sql);
        if (!slot.isValid())
            return nullptr;
    }
    return &slot;
}

QString Table::selectList() const
{
    QString s;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (i > 0)
            s += QStringLiteral(", ");
        s += sqlQuoteIdentifier(m_columns[i].name);
    }
    return s;
}

bool Table::ensureSchema()
{
    const QList<ColumnDef> cols = m_db->columns(m_name, schema());
    if (cols.isEmpty())
        return fail(QStringLiteral("%1: no such table").arg(m_name));
    m_columns.assign(cols.begin(), cols.end());
    m_autoIncField = -1;
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].type == ColumnType::AutoInc)
            m_autoIncField = int(i);
    const QString q = qualifiedName();
    const QString list = selectList();
    m_selectByIdSql = QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + q + QStringLiteral(" WHERE rowid = ?1");
    m_existsSql = QStringLiteral("SELECT 1 FROM ") + q + QStringLiteral(" WHERE rowid = ?1");
    QString params;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (i > 0)
            params += QStringLiteral(", ");
        params += QLatin1Char('?') + QString::number(i + 1);
    }
    m_insertSql = QStringLiteral("INSERT INTO ") + q + QStringLiteral(" (") + list + QStringLiteral(") VALUES (") + params
        + QLatin1Char(')');
    // The kept statements go first: they may point at the old cells' texts.
    invalidatePlans();
    m_values.assign(m_columns.size(), DbCell());
    m_dirty.assign(m_columns.size(), 0);
    return true;
}

bool Table::open()
{
    close();
    if (!m_db || !m_db->isOpen())
        return fail(QStringLiteral("%1: database not open").arg(m_name));
    if (!ensureSchema())
        return false;
    m_orderBy = m_db->indexOrderBy(m_name, m_index, schema());
    if (m_orderBy.isEmpty()) {
        m_orderBy = QStringLiteral("rowid");
        return failFromDb();
    }
    m_state = State::Browse;
    first();
    return true;
}

void Table::close()
{
    m_state = State::Inactive;
    invalidatePlans();
    m_columns.clear();
    m_values.clear();
    m_keyCells.clear();
    m_dirty.clear();
    m_rowFailed = false;
    m_rowId = 0;
    m_haveRow = false;
    m_eof = true;
    m_snapshot.clear();
    m_snapshotValid = false;
}

bool Table::setIndexName(const QString& index)
{
    if (!isActive()) {
        m_index = index;
        return true;
    }
    const QString order = m_db->indexOrderBy(m_name, index, schema());
    if (order.isEmpty())
        return failFromDb();
    m_index = index;
    m_orderBy = order;
    invalidatePlans();
    return true;
}

int64_t Table::recordCount() const
{
    if (!isActive())
        return 0;
    Statement st = m_db->prepare(QStringLiteral("SELECT count(*) FROM ") + qualifiedName());
    if (!st.isValid() || st.step() != Statement::Row)
        return 0;
    return st.int64Value(0);
}

void Table::clearBuffer()
{
    for (DbCell& c : m_values)
        c.setNull();
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_rowFailed = false;
    m_rowChanges = -1;
}

void Table::readRow(const Statement& st, int firstColumn)
{
    for (size_t i = 0; i < m_values.size(); ++i)
        readCell(st.m_stmt, firstColumn + int(i), m_values[i]);
    m_rowChanges = m_db->totalChanges();
}

bool Table::loadRow(int64_t rowId)
{
    Statement* st = held(m_selectByIdStmt, m_selectByIdSql);
    if (!st)
        return failFromDb();
    st->bindInt(1, rowId);
    if (st->step() != Statement::Row) {
        st->reset();
        return false;
    }
    readRow(*st, 0);
    st->reset();
    m_rowId = rowId;
    m_haveRow = true;
    return true;
}

bool Table::buildSnapshot()
{
    m_snapshot.clear();
    Statement st = m_db->prepare(QStringLiteral("SELECT rowid FROM ") + qualifiedName() + QStringLiteral(" ORDER BY ")
                                 + m_orderBy);
    if (!st.isValid())
        return failFromDb();
    Statement::Result r;
    while ((r = st.step()) == Statement::Row)
        m_snapshot.push_back(st.int64Value(0));
    if (r == Statement::Error)
        return failFromDb();
    m_snapshotValid = true;
    m_pos = 0;
    if (m_haveRow) {
        const auto it = std::find(m_snapshot.begin(), m_snapshot.end(), m_rowId);
        m_pos = it == m_snapshot.end() ? m_snapshot.size() : size_t(it - m_snapshot.begin());
    }
    return true;
}

bool Table::dropPending()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        cancel();
        return true;
    }
    return false;
}

bool Table::first()
{
    if (!isActive())
        return fail(QStringLiteral("%1: table not open").arg(m_name));
    dropPending();
    m_haveRow = false;
    m_rowId = 0;
    if (!buildSnapshot())
        return false;
    for (m_pos = 0; m_pos < m_snapshot.size(); ++m_pos) {
        if (loadRow(m_snapshot[m_pos])) {
            m_eof = false;
            return true;
        }
    }
    clearBuffer();
    m_eof = true;
    return false;
}

bool Table::next()
{
    if (!isActive())
        return fail(QStringLiteral("%1: table not open").arg(m_name));
    dropPending();
    if (m_eof || !m_haveRow)
        return false;
    if (!m_snapshotValid && !buildSnapshot())
        return false;
    if (m_pos >= m_snapshot.size() || m_snapshot[m_pos] != m_rowId) {
        const auto it = std::find(m_snapshot.begin(), m_snapshot.end(), m_rowId);
        m_pos = it == m_snapshot.end() ? m_snapshot.size() : size_t(it - m_snapshot.begin());
    }
    while (++m_pos < m_snapshot.size()) {
        if (loadRow(m_snapshot[m_pos]))
            return true;
    }
    // Past the last row: the last row stays current, as a cursor at its end does.
    m_pos = m_snapshot.empty() ? 0 : m_snapshot.size() - 1;
    if (!m_snapshot.empty())
        loadRow(m_snapshot[m_pos]);
    m_eof = true;
    return false;
}

bool Table::locate(QStringView keyFields, const QVariantList& values, bool caseInsensitive)
{
    if (!isActive())
        return fail(QStringLiteral("%1: table not open").arg(m_name));
    dropPending();
    if (!caseInsensitive && m_memoState != MemoState::Off && keyFields == QStringView(m_memoKey)) {
        const int known = memoLocate(values);
        if (known >= 0)
            return known == 1;
    }
    LocatePlan* found = nullptr;
    for (LocatePlan& p : m_locatePlans) {
        if (p.caseInsensitive == caseInsensitive && QStringView(p.keyFields) == keyFields) {
            found = &p;
            break;
        }
    }
    if (!found) {
        LocatePlan plan;
        plan.keyFields = keyFields.toString();
        plan.caseInsensitive = caseInsensitive;
        QString where;
        int n = 0;
        for (const QString& f : splitFieldList(keyFields)) {
            const int idx = fieldIndex(f);
            if (idx < 0)
                return fail(QStringLiteral("%1: no field %2").arg(m_name, f));
            plan.fields.push_back(idx);
            if (n > 0)
                where += QStringLiteral(" AND ");
            ++n;
            where += sqlQuoteIdentifier(m_columns[size_t(idx)].name) + QStringLiteral(" IS ?") + QString::number(n);
            if (caseInsensitive && m_columns[size_t(idx)].type == ColumnType::String)
                where += QStringLiteral(" COLLATE NOCASE");
        }
        if (plan.fields.empty())
            return fail(QStringLiteral("%1: no key fields").arg(m_name));
        plan.sql = QStringLiteral("SELECT rowid, ") + selectList() + QStringLiteral(" FROM ") + qualifiedName()
            + QStringLiteral(" WHERE ") + where + QStringLiteral(" ORDER BY ") + m_orderBy + QStringLiteral(" LIMIT 1");
        m_locatePlans.push_back(std::move(plan));
        found = &m_locatePlans.back();
    }
    LocatePlan& plan = *found;
    if (values.size() != qsizetype(plan.fields.size()))
        return fail(QStringLiteral("%1: %2 key fields but %3 values").arg(m_name).arg(plan.fields.size()).arg(values.size()));
    Statement* st = held(plan.stmt, plan.sql);
    if (!st)
        return failFromDb();
    if (m_keyCells.size() < plan.fields.size())
        m_keyCells.resize(plan.fields.size());
    for (size_t i = 0; i < plan.fields.size(); ++i) {
        // A key value is compared as the column stores it; one that cannot be
        // stored there (text in a number column) is bound as given and finds nothing.
        if (convertForColumn(m_columns[size_t(plan.fields[i])], values[qsizetype(i)], m_keyCells[i]))
            bindCell(*st, st->m_stmt, int(i) + 1, m_keyCells[i]);
        else
            st->bindValue(int(i) + 1, values[qsizetype(i)]);
    }
    const Statement::Result r = st->step();
    if (r != Statement::Row) {
        st->reset();
        return r == Statement::Error ? failFromDb() : false;
    }
    m_rowId = st->int64Value(0);
    readRow(*st, 1);
    st->reset();
    m_haveRow = true;
    m_eof = false;
    // The walk position is found again from the row id when next() needs it.
    return true;
}

bool Table::append()
{
    if (!isActive())
        return fail(QStringLiteral("%1: table not open").arg(m_name));
    dropPending();
    clearBuffer();
    m_state = State::Insert;
    return true;
}

bool Table::edit()
{
    if (!isActive())
        return fail(QStringLiteral("%1: table not open").arg(m_name));
    if (m_state == State::Edit || m_state == State::Insert)
        return true;
    if (!m_haveRow)
        return append();
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_rowFailed = false;
    m_freshRow = m_rowChanges >= 0 && m_rowChanges == m_db->totalChanges();
    m_touched = false;
    m_state = State::Edit;
    return true;
}

void Table::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    m_state = State::Browse;
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_rowFailed = false;
    if (m_haveRow) {
        if (!loadRow(m_rowId)) {
            m_haveRow = false;
            clearBuffer();
        }
    } else {
        clearBuffer();
    }
}

bool Table::post()
{
    if (!isActive())
        return fail(QStringLiteral("%1: table not open").arg(m_name));
    if (m_state == State::Browse)
        return true;
    if (m_rowFailed) {
        const QString why = m_error;
        cancel();
        return fail(QStringLiteral("%1: row not posted, a field assignment failed (%2)").arg(m_name, why));
    }
    if (m_state == State::Insert) {
        Statement* st = held(m_insertStmt, m_insertSql);
        if (!st) {
            failFromDb();
            cancel();
            return false;
        }
        // The memo's slot for the row is fetched while SQLite writes it.
        if (m_memoState == MemoState::Ready) {
            std::array<const DbCell*, kMaxMemoFields> refs {};
            for (size_t i = 0; i < m_memoFields.size(); ++i)
                refs[i] = &m_values[size_t(m_memoFields[i])];
            m_memo.prefetch(memoHash(refs.data()));
        }
        for (size_t i = 0; i < m_values.size(); ++i)
            bindCell(*st, st->m_stmt, int(i) + 1, m_values[i]);
        const bool done = st->exec();
        st->reset();
        if (!done) {
            failFromDb();
            cancel();
            return false;
        }
        m_rowId = m_db->lastInsertRowId();
        if (m_autoIncField >= 0)
            m_values[size_t(m_autoIncField)].setInt(m_rowId);
        memoAfterInsert();
        m_haveRow = true;
        m_eof = false;
        m_snapshotValid = false;
        std::fill(m_dirty.begin(), m_dirty.end(), 0);
        m_rowChanges = m_db->totalChanges();
        m_state = State::Browse;
        return true;
    }
    // Edit: only the fields that were set are written.
    const bool any = std::find(m_dirty.begin(), m_dirty.end(), uint8_t(1)) != m_dirty.end();
    if (!any) {
        m_state = State::Browse;
        if (!m_touched)
            return true;
        // Every field set kept its value: the row is left as it is, but it must
        // still be there, as an update would find.
        Statement* st = held(m_existsStmt, m_existsSql);
        if (!st)
            return failFromDb();
        st->bindInt(1, m_rowId);
        const Statement::Result r = st->step();
        st->reset();
        if (r == Statement::Error)
            return failFromDb();
        if (r != Statement::Row)
            return fail(QStringLiteral("%1: the row no longer exists").arg(m_name));
        return true;
    }
    // An edit that writes only what changed meets many masks on a wide table.
    uint64_t maskKey = 0xCBF29CE484222325ull;
    for (uint8_t d : m_dirty)
        maskKey = (maskKey ^ d) * 0x100000001B3ull;
    UpdatePlan* plan = nullptr;
    for (size_t i = 0; i < m_updatePlanKeys.size(); ++i) {
        if (m_updatePlanKeys[i] == maskKey && m_updatePlans[i].mask == m_dirty) {
            plan = &m_updatePlans[i];
            break;
        }
    }
    if (!plan) {
        UpdatePlan made;
        made.mask = m_dirty;
        QString& sql = made.sql;
        sql = QStringLiteral("UPDATE ") + qualifiedName() + QStringLiteral(" SET ");
        int n = 0;
        for (size_t i = 0; i < m_dirty.size(); ++i) {
            if (!m_dirty[i])
                continue;
            if (n > 0)
                sql += QStringLiteral(", ");
            ++n;
            sql += sqlQuoteIdentifier(m_columns[i].name) + QStringLiteral(" = ?") + QString::number(n);
        }
        sql += QStringLiteral(" WHERE rowid = ?") + QString::number(n + 1);
        m_updatePlans.push_back(std::move(made));
        m_updatePlanKeys.push_back(maskKey);
        plan = &m_updatePlans.back();
    }
    Statement* st = held(plan->stmt, plan->sql);
    if (!st) {
        failFromDb();
        cancel();
        return false;
    }
    int n = 0;
    for (size_t i = 0; i < m_dirty.size(); ++i)
        if (m_dirty[i])
            bindCell(*st, st->m_stmt, ++n, m_values[i]);
    st->bindInt(n + 1, m_rowId);
    const bool done = st->exec();
    st->reset();
    if (!done) {
        failFromDb();
        cancel();
        return false;
    }
    const bool found = m_db->changes() > 0;
    if (found)
        memoAfterEdit();
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_rowChanges = found ? m_db->totalChanges() : -1;
    m_state = State::Browse;
    if (!found)
        return fail(QStringLiteral("%1: the row no longer exists").arg(m_name));
    return true;
}

bool Table::deleteRow()
{
    if (!isActive())
        return fail(QStringLiteral("%1: table not open").arg(m_name));
    if (m_state == State::Insert) {
        cancel();
        return true;
    }
    dropPending();
    if (!m_haveRow)
        return fail(QStringLiteral("%1: no current row").arg(m_name));
    if (!m_snapshotValid && !buildSnapshot())
        return false;
    if (m_pos >= m_snapshot.size() || m_snapshot[m_pos] != m_rowId) {
        const auto it = std::find(m_snapshot.begin(), m_snapshot.end(), m_rowId);
        m_pos = it == m_snapshot.end() ? m_snapshot.size() : size_t(it - m_snapshot.begin());
    }
    Statement st = m_db->prepare(QStringLiteral("DELETE FROM ") + qualifiedName() + QStringLiteral(" WHERE rowid = ?1"));
    if (!st.isValid())
        return failFromDb();
    st.bindInt(1, m_rowId);
    if (!st.exec())
        return failFromDb();
    if (m_memoState == MemoState::Ready)
        m_memoState = MemoState::Unbuilt; // the next row of the key is not known
    if (m_pos < m_snapshot.size())
        m_snapshot.erase(m_snapshot.begin() + std::ptrdiff_t(m_pos));
    m_haveRow = false;
    m_rowId = 0;
    while (m_pos < m_snapshot.size()) {
        if (loadRow(m_snapshot[m_pos])) {
            m_eof = false;
            return true;
        }
        m_snapshot.erase(m_snapshot.begin() + std::ptrdiff_t(m_pos));
    }
    // The last row went: the one before it becomes current, at the end.
    m_eof = true;
    while (!m_snapshot.empty()) {
        m_pos = m_snapshot.size() - 1;
        if (loadRow(m_snapshot[m_pos]))
            return true;
        m_snapshot.pop_back();
    }
    clearBuffer();
    return true;
}

// ---------------------------------------------------------------------------
// Locate memo

namespace {

// A memo that had to be read again this often is given up: something else
// writes the table, and look-ups query SQLite as usual.
constexpr int kMaxMemoBuilds = 4;

uint64_t mixHash(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ull;
}

// Equal for values that sameStoredValue() finds equal.
uint64_t storedValueHash(const DbCell& v)
{
    if (cellIsNull(v))
        return 0x51ED27;
    switch (v.kind) {
    case DbCell::Kind::Int: return mixHash(1, uint64_t(v.i));
    case DbCell::Kind::Real: {
        uint64_t bits = 0;
        std::memcpy(&bits, &v.d, sizeof bits);
        return mixHash(2, bits);
    }
    case DbCell::Kind::Text: return mixHash(3, qHash(v.text, 0));
    default: return mixHash(4, qHash(v.other.toString(), 0));
    }
}

} // namespace

void Table::RowMemo::clear()
{
    m_slots.clear();
    m_used = 0;
}

void Table::RowMemo::emplace(uint64_t hash, int64_t rowId)
{
    hash |= hash == 0;
    if ((m_used + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old(std::max<size_t>(1024, m_slots.size() * 2));
        old.swap(m_slots);
        m_used = 0;
        for (const Slot& o : old)
            if (o.hash)
                emplace(o.hash, o.rowId);
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        if (m_slots[i].hash == hash)
            return;
        if (!m_slots[i].hash) {
            m_slots[i] = Slot {hash, rowId};
            ++m_used;
            return;
        }
    }
}

void Table::RowMemo::prefetch(uint64_t hash) const
{
    if (m_slots.empty())
        return;
    hash |= hash == 0;
    __builtin_prefetch(&m_slots[size_t(hash) & (m_slots.size() - 1)]);
}

const int64_t* Table::RowMemo::find(uint64_t hash) const
{
    if (m_slots.empty())
        return nullptr;
    hash |= hash == 0;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        if (m_slots[i].hash == hash)
            return &m_slots[i].rowId;
        if (!m_slots[i].hash)
            return nullptr;
    }
}

void Table::setLocateMemo(QStringView keyFields)
{
    m_memoKey = keyFields.toString();
    m_memo.clear();
    m_memoFields.clear();
    m_memoBuilds = 0;
    m_memoState = m_memoKey.isEmpty() ? MemoState::Off : MemoState::Unbuilt;
}

uint64_t Table::memoHash(const DbCell* const* values) const
{
    uint64_t h = 0;
    for (size_t i = 0; i < m_memoFields.size(); ++i)
        h = mixHash(h, storedValueHash(*values[i]));
    // The low bits pick the slot: fold the high bits in.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

bool Table::buildMemo()
{
    m_memo.clear();
    m_memoState = MemoState::Unbuilt;
    if (m_memoBuilds >= kMaxMemoBuilds) {
        m_memoState = MemoState::Off;
        return false;
    }
    ++m_memoBuilds;
    if (m_memoFields.empty()) {
        for (const QString& f : splitFieldList(m_memoKey)) {
            const int idx = fieldIndex(f);
            // Text and whole-number columns only: they give back exactly the
            // value bound, which the memo's comparison relies on.
            const ColumnType type = idx < 0 ? ColumnType::Float : m_columns[size_t(idx)].type;
            if (type != ColumnType::String && type != ColumnType::Integer && type != ColumnType::LargeInt
                && type != ColumnType::AutoInc) {
                m_memoState = MemoState::Off;
                return false;
            }
            m_memoFields.push_back(idx);
        }
        if (m_memoFields.empty() || m_memoFields.size() > kMaxMemoFields) {
            m_memoState = MemoState::Off;
            return false;
        }
        m_memoCounter = m_db->writeCounter(m_name);
    }
    QString sql = QStringLiteral("SELECT rowid");
    for (int f : m_memoFields)
        sql += QStringLiteral(", ") + sqlQuoteIdentifier(m_columns[size_t(f)].name);
    sql += QStringLiteral(" FROM ") + qualifiedName() + QStringLiteral(" ORDER BY rowid");
    Statement st = m_db->prepare(sql);
    if (!st.isValid())
        return false;
    std::array<DbCell, kMaxMemoFields> keys;
    std::array<const DbCell*, kMaxMemoFields> refs {};
    for (size_t i = 0; i < kMaxMemoFields; ++i)
        refs[i] = &keys[i];
    Statement::Result r;
    while ((r = st.step()) == Statement::Row) {
        for (size_t i = 0; i < m_memoFields.size(); ++i)
            readCell(st.m_stmt, int(i) + 1, keys[i]);
        m_memo.emplace(memoHash(refs.data()), st.int64Value(0)); // the first row of a key stays
    }
    if (r == Statement::Error) {
        m_memo.clear();
        return false;
    }
    m_memoSeen = *m_memoCounter;
    m_memoState = MemoState::Ready;
    return true;
}

bool Table::memoUsable()
{
    if (m_memoState == MemoState::Off || m_orderBy != QLatin1String("rowid"))
        return false;
    if (m_memoState == MemoState::Ready && *m_memoCounter == m_memoSeen)
        return true;
    return buildMemo();
}

int Table::memoLocate(const QVariantList& values)
{
    if (!memoUsable() || values.size() != qsizetype(m_memoFields.size()))
        return -1;
    if (m_keyCells.size() < m_memoFields.size())
        m_keyCells.resize(m_memoFields.size());
    const std::vector<DbCell>& keys = m_keyCells;
    std::array<const DbCell*, kMaxMemoFields> refs {};
    for (size_t i = 0; i < m_memoFields.size(); ++i) {
        if (!convertForColumn(m_columns[size_t(m_memoFields[i])], values[qsizetype(i)], m_keyCells[i]))
            return -1;
        refs[i] = &keys[i];
    }
    const int64_t* known = m_memo.find(memoHash(refs.data()));
    if (!known)
        return 0;
    // The row is read as locate() would read it; one that is gone or holds
    // another key (two keys of one hash) leaves the answer to SQLite.
    const int64_t before = m_rowId;
    const bool hadRow = m_haveRow;
    if (loadRow(*known)) {
        bool same = true;
        for (size_t i = 0; i < m_memoFields.size() && same; ++i)
            same = sameStoredValue(m_values[size_t(m_memoFields[i])], keys[i]);
        if (same) {
            m_eof = false;
            return 1;
        }
    }
    if (!hadRow || !loadRow(before)) {
        m_haveRow = false;
        m_rowId = 0;
        clearBuffer();
    }
    return -1;
}

void Table::memoAfterInsert()
{
    if (m_memoState != MemoState::Ready)
        return;
    // Only our own row moved the counter: the memo stays whole.
    if (*m_memoCounter != m_memoSeen + 1)
        return;
    std::array<const DbCell*, kMaxMemoFields> refs {};
    for (size_t i = 0; i < m_memoFields.size(); ++i)
        refs[i] = &m_values[size_t(m_memoFields[i])];
    m_memo.emplace(memoHash(refs.data()), m_rowId);
    m_memoSeen = *m_memoCounter;
}

void Table::memoAfterEdit()
{
    if (m_memoState != MemoState::Ready)
        return;
    for (int f : m_memoFields)
        if (m_dirty[size_t(f)]) {
            // A key changed: where the old key's first row now is is not known.
            m_memoState = MemoState::Unbuilt;
            return;
        }
    if (*m_memoCounter == m_memoSeen + 1)
        m_memoSeen = *m_memoCounter;
}

int Table::fieldIndex(QStringView name) const
{
    const auto address = reinterpret_cast<uintptr_t>(name.data());
    NameSlot& slot = m_nameSlots[((address >> 1) * 0x9E3779B97F4A7C15ull >> 56) % kNameSlots];
    if (slot.data == name.data() && slot.size == name.size() && slot.field >= 0
        && size_t(slot.field) < m_columns.size() && QStringView(m_columns[size_t(slot.field)].name) == name)
        return slot.field;
    // Names are nearly always written as the schema has them: an exact match
    // of the same length is cheap, the case-blind pass is the fallback.
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const QString& c = m_columns[i].name;
        if (c.size() == name.size() && QStringView(c) == name) {
            slot = NameSlot {name.data(), name.size(), int(i)};
            return int(i);
        }
    }
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const QString& c = m_columns[i].name;
        if (c.size() == name.size() && c.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool Table::setValue(int field, const QVariant& value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        return fail(QStringLiteral("%1: not editing a row").arg(m_name));
    if (field < 0 || size_t(field) >= m_columns.size()) {
        m_rowFailed = true;
        return fail(QStringLiteral("%1: no such field").arg(m_name));
    }
    if (!convertForColumn(m_columns[size_t(field)], value, m_scratch)) {
        m_rowFailed = true;
        return fail(QStringLiteral("%1: value %2 does not fit field %3")
                        .arg(m_name, value.toString(), m_columns[size_t(field)].name));
    }
    return assign(field, m_scratch);
}

bool Table::markSet(int field)
{
    m_dirty[size_t(field)] = 1;
    return true;
}

bool Table::assign(int field, const DbCell& converted)
{
    DbCell& c = m_values[size_t(field)];
    if (keepsValue(field) && sameStoredValue(c, converted)) {
        m_touched = true;
        return true;
    }
    c.copyValue(converted);
    return markSet(field);
}

bool Table::assignInt(int field, int64_t value)
{
    DbCell& c = m_values[size_t(field)];
    if (keepsValue(field) && c.kind == DbCell::Kind::Int && c.i == value) {
        m_touched = true;
        return true;
    }
    c.setInt(value);
    return markSet(field);
}

bool Table::assignReal(int field, double value)
{
    DbCell& c = m_values[size_t(field)];
    if (keepsValue(field) && c.kind == DbCell::Kind::Real && std::memcmp(&c.d, &value, sizeof value) == 0) {
        m_touched = true;
        return true;
    }
    c.setReal(value);
    return markSet(field);
}

bool Table::assignText(int field, const QString& value, int width)
{
    DbCell& c = m_values[size_t(field)];
    const bool cut = width > 0 && value.size() > width;
    if (keepsValue(field) && c.kind == DbCell::Kind::Text
        && QStringView(c.text) == (cut ? QStringView(value).left(width) : QStringView(value))) {
        m_touched = true;
        return true;
    }
    c.setText(cut ? value.left(width) : value);
    return markSet(field);
}

bool Table::assignNull(int field)
{
    DbCell& c = m_values[size_t(field)];
    if (keepsValue(field) && cellIsNull(c)) {
        m_touched = true;
        return true;
    }
    c.setNull();
    return markSet(field);
}

const ColumnDef* Table::editableColumn(int field) const
{
    if ((m_state != State::Edit && m_state != State::Insert) || field < 0 || size_t(field) >= m_columns.size())
        return nullptr;
    return &m_columns[size_t(field)];
}

bool Table::setValue(QStringView name, const QVariant& value)
{
    const int idx = fieldIndex(name);
    if (idx < 0 && (m_state == State::Edit || m_state == State::Insert)) {
        m_rowFailed = true;
        return fail(QStringLiteral("%1: no field %2").arg(m_name, name.toString()));
    }
    return setValue(idx, value);
}

// The typed setters store what setValue() would store for the value, without
// the general conversion, where the column takes the value as it is; anything
// else (and every failure, for its message) goes the general way.
bool Table::setText(QStringView name, const QString& value)
{
    const int field = fieldIndex(name);
    if (const ColumnDef* col = editableColumn(field); col && col->type == ColumnType::String)
        return assignText(field, value, col->size);
    return setValue(name, QVariant(value));
}

bool Table::setInt(QStringView name, int64_t value)
{
    const int field = fieldIndex(name);
    if (field < 0)
        return setValue(name, QVariant(qlonglong(value)));
    return setInt(field, value);
}

bool Table::setDouble(QStringView name, double value)
{
    const int field = fieldIndex(name);
    if (field < 0)
        return setValue(name, QVariant(value));
    return setDouble(field, value);
}

bool Table::setText(int field, const QString& value)
{
    if (const ColumnDef* col = editableColumn(field); col && col->type == ColumnType::String)
        return assignText(field, value, col->size);
    return setValue(field, QVariant(value));
}

bool Table::setInt(int field, int64_t value)
{
    if (const ColumnDef* col = editableColumn(field); col
        && (col->type == ColumnType::LargeInt || col->type == ColumnType::AutoInc
            || (col->type == ColumnType::Integer && value >= std::numeric_limits<int32_t>::min()
                && value <= std::numeric_limits<int32_t>::max())))
        return assignInt(field, value);
    return setValue(field, QVariant(qlonglong(value)));
}

bool Table::setDouble(int field, double value)
{
    if (const ColumnDef* col = editableColumn(field);
        col && (col->type == ColumnType::Float || col->type == ColumnType::DateTime) && std::isfinite(value))
        return assignReal(field, value);
    return setValue(field, QVariant(value));
}

bool Table::setBool(QStringView name, bool value)
{
    const int field = fieldIndex(name);
    if (const ColumnDef* col = editableColumn(field); col
        && (col->type == ColumnType::Boolean || col->type == ColumnType::Integer || col->type == ColumnType::LargeInt
            || col->type == ColumnType::AutoInc))
        return assignInt(field, value ? 1 : 0);
    return setValue(name, QVariant(value));
}

bool Table::setNull(QStringView name)
{
    const int field = fieldIndex(name);
    if (editableColumn(field))
        return assignNull(field);
    return setValue(name, QVariant());
}

const QVariant& Table::value(int field) const
{
    if (field < 0 || size_t(field) >= m_values.size())
        return nullVariant();
    return m_values[size_t(field)].variant();
}

const QVariant& Table::value(QStringView name) const
{
    return value(fieldIndex(name));
}

bool Table::isNull(QStringView name) const
{
    const int field = fieldIndex(name);
    return field < 0 || size_t(field) >= m_values.size() || cellIsNull(m_values[size_t(field)]);
}

// The getters give what the stored value's QVariant would; the common kinds
// are answered from the cell, the rare ones through the QVariant itself.
int64_t Table::asInt64(QStringView name) const
{
    const int field = fieldIndex(name);
    if (field < 0 || size_t(field) >= m_values.size())
        return 0;
    const DbCell& c = m_values[size_t(field)];
    switch (c.kind) {
    case DbCell::Kind::Null: return 0;
    case DbCell::Kind::Int: return c.i;
    case DbCell::Kind::Real: return int64_t(std::llround(c.d));
    default: return c.variant().toLongLong();
    }
}

double Table::asDouble(QStringView name) const
{
    const int field = fieldIndex(name);
    if (field < 0 || size_t(field) >= m_values.size())
        return 0.0;
    const DbCell& c = m_values[size_t(field)];
    switch (c.kind) {
    case DbCell::Kind::Null: return 0.0;
    case DbCell::Kind::Int: return double(c.i);
    case DbCell::Kind::Real: return c.d;
    default: return c.variant().toDouble();
    }
}

QString Table::asText(QStringView name) const
{
    const int field = fieldIndex(name);
    if (field < 0 || size_t(field) >= m_values.size())
        return QString();
    const DbCell& c = m_values[size_t(field)];
    switch (c.kind) {
    case DbCell::Kind::Null: return QString();
    case DbCell::Kind::Text: return c.text;
    default: return c.variant().toString();
    }
}

} // namespace lv
