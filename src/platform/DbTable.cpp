/*
 * A cursor over one SQLite table: it walks the rows in index order, looks them up by key, and
 * appends, edits or deletes them through a one-row buffer of typed cells. Setters convert a value
 * to its column's kind and mark the field; post() then writes the row, at once through a held
 * statement or as an op queued in the database. Two shortcuts answer look-ups without a query by
 * key: a set of kept rows and a hash memo. Both are trusted only while the table's write counter
 * moves just as this cursor's own writes move it.
 */
#include "platform/DbTable.h"

#include <QDate>
#include <QDateTime>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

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

// Builds the QVariant at the first call and hands out the same one afterwards. Although const, it
// writes view and viewSet, so two threads must not read one cell at the same time.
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

// Days since 30 December 1899 with the time of day as a fraction: noon on 1 January 1900 is 2 days
// plus 43200000 / 86400000, that is 2.5. The date and time are taken as the QDateTime shows them,
// with no change of time zone.
double delphiDays(const QDateTime& dt)
{
    static const QDate base(1899, 12, 30);
    return double(base.daysTo(dt.date())) + double(dt.time().msecsSinceStartOfDay()) / 86400000.0;
}

// Converts a value to what the column stores; false when it cannot be.
bool convertForColumn(const ColumnDef& col, const QVariant& in, DbCell& out)
{
    // An invalid or null value fits a column of every type, so this comes before the types are
    // told apart.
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
            // Real numbers are rounded to the nearest whole one, halves away from zero: 2.5
            // becomes 3. The bound of 9.2e18 lies just inside the 64-bit range, because llround()
            // has no defined result beyond it.
            const double d = in.toDouble();
            ok = std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18;
            v = ok ? qlonglong(std::llround(d)) : 0;
        } else if (t == QMetaType::QString) {
            // Text must be a whole number once its outer blanks are gone: " 12 " gives 12, while
            // "12.5" does not fit.
            v = in.toString().trimmed().toLongLong(&ok);
        }
        if (!ok)
            return false;
        // Of the three whole-number types only Integer is held to 32 bits: 2147483648 is refused
        // here but fits a LargeInt column.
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
        // Any whole number other than 0 counts as true and is stored as 1. Text must be 1, 0, true
        // or false in any case; a real number or a word such as "yes" does not fit.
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
            // Text that is too long is cut without an error, counted in UTF-16 units: size 3 turns
            // "ABCD" into "ABC". A size of 0 or less means no limit.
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

// A cell can be null in two ways: by its kind, or as an Other cell whose QVariant is invalid or
// null. Comparisons and hashes ask here so that both count as the same null.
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
    // The bits are compared, not the numbers, so 0.0 and -0.0 count as different and an edit from
    // one to the other is written.
    case DbCell::Kind::Real: return std::memcmp(&a.d, &b.d, sizeof(double)) == 0;
    case DbCell::Kind::Text: return a.text == b.text;
    // Two values of kind Other are reported as different even when equal. The cost is at most a
    // needless write, whereas a false "same" would lose one.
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
            // The units are ORed together while they are narrowed to bytes: one unit of 0x80 or
            // more leaves a high bit in seen, and the narrowed copy is then useless. For "é"
            // (0xE9) seen is 0xE9 and the text takes the other route.
            seen |= units[k];
            bytes[k] = char(units[k]);
        }
        if (seen >= 0x80) {
            st.bindText(index, c.text);
            return;
        }
        // SQLITE_STATIC means SQLite keeps only the pointer. The cell must therefore not be
        // resized, changed or destroyed before the statement has run, which is why callers bind
        // from members such as m_values and m_keyCells and not from locals.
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
        // The byte count is asked after the text: sqlite3_column_text() may convert the value, and
        // the count then belongs to the converted UTF-8.
        const int bytes = sqlite3_column_bytes(stmt, column);
        // Kind and text are written directly below, not through a setter, so the cached QVariant
        // has to be dropped by hand or variant() would go on giving the old value.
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
        // A byte of 0x80 or more belongs to a longer UTF-8 sequence, so the unit-per-byte copy is
        // wrong and is replaced. "é" is stored as the two bytes C3 A9 and must come out as one
        // unit, not two.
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

using detail::SqlValue;

// Rows kept in memory: a partial set has this many slots, a complete set at
// most this many rows when it is read (in four times as many slots, which
// rows written later may fill).
constexpr size_t kKeptSlots = 4096;
// ensureComplete() reads up to one row beyond this limit, to tell a table that just fits from one
// that is too large.
constexpr size_t kMaxCompleteRows = 8192;
// put() refuses a second row on a taken slot of a complete set, so having many more slots than
// rows makes such a clash rarer.
constexpr size_t kMaxCompleteSlots = 4 * 16384;
// A complete set that had to be read again this often is given up.
constexpr int kMaxCompleteBuilds = 8;

// ASCII passes at once; other text must be well-formed UTF-16. A lone surrogate would not come
// back from the file's UTF-8 as it went in, and a kept copy would then differ from the stored one.
bool validText(const QString& text)
{
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    char16_t seen = 0;
    for (qsizetype k = 0; k < text.size(); ++k)
        seen |= u[k];
    return seen < 0x80 || QStringView(text).isValidUtf16();
}

// The value a cell reads back as from a column of the affinity once it is
// written; false where that is not certain (and the row is then not kept).
__attribute__((always_inline)) inline bool storedForm(uint8_t affinity, const DbCell& c, SqlValue& out, bool ascii)
{
    // These five names stand in the same order here, in keyMatches(), in keyUsable() and in
    // affinityOf(), whose result is cast to Affinity. The numbers pass between them unchecked, so
    // an order changed in one place must be changed in all of them.
    enum { Blob, Text, Numeric, Integer, Real };
    switch (c.kind) {
    case DbCell::Kind::Null: out.kind = SqlValue::Kind::Null; return true;
    case DbCell::Kind::Other: return false;
    case DbCell::Kind::Text:
        // Text in a number column may be turned into a number by SQLite ("12" becomes 12), so it
        // is kept only for Text and Blob columns. ascii says the caller has already seen all texts
        // to be plain, which saves a second scan.
        if ((affinity != Text && affinity != Blob) || !(ascii || validText(c.text)))
            return false;
        out.kind = SqlValue::Kind::Text;
        if (!detail::sameStringData(out.text, c.text))
            out.text = c.text;
        return true;
    case DbCell::Kind::Int:
        // A Text column turns the number into text, whose exact form is left to SQLite.
        if (affinity == Text)
            return false;
        if (affinity == Real) {
            // Between -2^47 and 2^47 (140737488355328) a double holds the whole number exactly, so
            // the kept value equals the one read back. Larger ones are left out.
            if (c.i <= -(int64_t(1) << 47) || c.i >= (int64_t(1) << 47))
                return false;
            out.kind = SqlValue::Kind::Real;
            out.d = double(c.i);
            return true;
        }
        out.kind = SqlValue::Kind::Int;
        out.i = c.i;
        return true;
    case DbCell::Kind::Real: {
        const double d = c.d;
        if (affinity == Text || !std::isfinite(d))
            return false;
        if (affinity == Numeric || affinity == Integer) {
            // An integral value is stored, and read back, as a whole number.
            if (d == std::trunc(d)) {
                // The bound keeps the cast to int64_t in range. In an Integer or Numeric column
                // 3.0 is thus kept as the whole number 3 and 3.5 as a real number, while 1e19 is
                // not kept at all.
                if (!(d > -4.6e18 && d < 4.6e18))
                    return false;
                out.kind = SqlValue::Kind::Int;
                out.i = int64_t(d);
                return true;
            }
        } else if (d == 0 && std::signbit(d)) {
            // Whether the sign of -0.0 outlives storage is not relied on, so a row holding it is
            // not kept.
            return false;
        }
        out.kind = SqlValue::Kind::Real;
        out.d = d;
        return true;
    }
    }
    return false;
}

// A value as read back from the file, kept as it is.
bool readForm(const DbCell& c, SqlValue& out)
{
    switch (c.kind) {
    case DbCell::Kind::Null: out.kind = SqlValue::Kind::Null; return true;
    case DbCell::Kind::Int:
        out.kind = SqlValue::Kind::Int;
        out.i = c.i;
        return true;
    case DbCell::Kind::Real:
        out.kind = SqlValue::Kind::Real;
        out.d = c.d;
        return true;
    case DbCell::Kind::Text:
        // Text that was not UTF-8 in the file decodes with replacement
        // characters, and would compare unlike the stored bytes.
        if (c.text.contains(QChar::ReplacementCharacter))
            return false;
        out.kind = SqlValue::Kind::Text;
        if (!detail::sameStringData(out.text, c.text))
            out.text = c.text;
        return true;
    case DbCell::Kind::Other: return false;
    }
    return false;
}

// SQLite's order of two numbers of either kind, exact.
int compareNumbers(const SqlValue& a, const SqlValue& b)
{
    if (a.kind == SqlValue::Kind::Int && b.kind == SqlValue::Kind::Int)
        return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    if (a.kind == SqlValue::Kind::Real && b.kind == SqlValue::Kind::Real)
        return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
    // One side is whole and one real from here on. The comparison is worked out as whole against
    // real and turned round at the end when a was the real one.
    const bool flip = a.kind == SqlValue::Kind::Real;
    const int64_t i = flip ? b.i : a.i;
    const double r = flip ? a.d : b.d;
    int c;
    // Reals outside the 64-bit range are settled first, since casting them to int64_t is
    // undefined. A real below -2^63 is less than every whole number, one of 2^63 or more is
    // greater.
    if (r < -9223372036854775808.0)
        c = 1;
    else if (r >= 9223372036854775808.0)
        c = -1;
    else {
        // Comparing as doubles would lose digits: 9007199254740993 against 9007199254740992.0
        // would look equal, but here ri ends in 992 and gives 1. When the whole parts agree the
        // fraction decides: 3 against 3.5 has ri = 3, and 3.0 < 3.5 gives -1.
        const int64_t ri = int64_t(r);
        if (i != ri)
            c = i < ri ? -1 : 1;
        else
            c = double(ri) < r ? -1 : (double(ri) > r ? 1 : 0);
    }
    return flip ? -c : c;
}

bool isNumber(const SqlValue& v)
{
    return v.kind == SqlValue::Kind::Int || v.kind == SqlValue::Kind::Real;
}

// Whether a stored value IS a key value under the column's affinity: 1 yes,
// 0 no, -1 when only SQLite can tell.
// keyChecked: the key's text is known to be valid (keyUsable() said so).
int keyMatches(uint8_t affinity, const SqlValue& stored, const DbCell& key, bool keyChecked = false)
{
    enum { Blob, Text, Numeric, Integer, Real };
    // A null key matches a null value, in line with the IS operator that locateKeys() writes into
    // its SQL.
    if (key.kind == DbCell::Kind::Null)
        return stored.kind == SqlValue::Kind::Null ? 1 : 0;
    if (key.kind == DbCell::Kind::Other)
        return -1;
    if (key.kind == DbCell::Kind::Text) {
        if ((affinity != Text && affinity != Blob) || (!keyChecked && !validText(key.text)))
            return -1;
        if (stored.kind == SqlValue::Kind::Null)
            return 0;
        // The column holds a number where the key is text. SQLite's own conversion rules would
        // decide, so the answer is left to it.
        if (stored.kind != SqlValue::Kind::Text)
            return -1;
        return stored.text == key.text ? 1 : 0;
    }
    if (affinity == Text)
        return -1;
    if (stored.kind == SqlValue::Kind::Null)
        return 0;
    if (!isNumber(stored))
        return -1;
    SqlValue k;
    k.kind = key.kind == DbCell::Kind::Int ? SqlValue::Kind::Int : SqlValue::Kind::Real;
    k.i = key.i;
    k.d = key.d;
    return compareNumbers(stored, k) == 0 ? 1 : 0;
}

// The first rule that fits wins, so the order of the tests matters: "VARCHAR(20)" is Text,
// "DECIMAL(10,2)" falls through to Numeric, and "FLOATING POINT" is Integer because "POINT"
// contains "INT". An empty type is Blob.
uint8_t affinityOf(const QString& declared)
{
    enum { Blob, Text, Numeric, Integer, Real };
    // SQLite's own rules, in its order.
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return Text;
    if (t.contains(QLatin1String("BLOB")) || t.trimmed().isEmpty())
        return Blob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return Real;
    return Numeric;
}

} // namespace

Table::Table(Database* db, const QString& tableName) : m_db(db), m_name(tableName) {}

// Closing comes first so that the held statements and caches of the old database are let go while
// m_db still points to it. The table stays closed until open() is called again.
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

// The flag chooses the schema and with it all SQL text made by ensureSchema(), so it cannot change
// under an open table.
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

// Notes the message and gives false, so that a caller can write "return fail(...)" in one step.
// Not every false goes with a message: a look-up that finds nothing leaves m_error as it was.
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
    // The definition's own name is overridden: the table made is the one this cursor stands for.
    TableDef d = def;
    d.name = m_name;
    // A table in memory is replaced, so its old rows go; a file table is not dropped here.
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
    // An empty memo is a correct memo of an empty table. Taking over the counter spares a rebuild,
    // and rebuilds are limited by kMaxMemoBuilds.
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

// Forgets everything derived from the columns or the order: statements, look-up and update plans,
// kept rows, the memo and the remembered field names. The counts of failed attempts start again
// too, so a memo or complete set that had been given up gets a new chance. The memo's key text
// stays, and with it the wish for a memo.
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
    if (m_nameSlotsUsed) {
        m_nameSlots.fill(NameSlot());
        m_nameSlotsUsed = false;
    }
    m_snapshotValid = false;
    m_insertPlan = nullptr;
    dropCaches();
    m_completeRefused = false;
    m_completeBuilds = 0;
    m_orderState = 0;
}

// Gives the statement in the slot, preparing it at the first use and again when it is no longer
// current. Null means the prepare failed and the reason is in the database. The pointer leads into
// the slot, so clearing the plan that owns it ends its use.
Statement* Table::held(Statement& slot, const QString& sql)
{
    m_db->drain(); // the statement is used at once, on the connection
    if (!slot.isCurrent()) {
        slot = m_db->prepare(sql);
        if (!slot.isValid())
            return nullptr;
    }
    return &slot;
}

// The column order here is the order of m_values. readRow(), the insert and the kept rows all
// count on it to pair column i with cell i.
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

namespace {

// What open() reads of a table from its database: the columns and the SQL
// made of them, the order of each index asked for, whether it has triggers.
// A database in memory is changed only through its own connection, whose
// every schema change (and close) gives it a new epoch, unique in the
// process: what was read holds while the epoch stays. A session without
// files empties the tables of the connection it keeps and opens each of them
// again, which read all of this back each time. A file may be changed by
// another connection: its tables are read at every open.
struct TableShape {
    const Database* db = nullptr;
    int epoch = 0;
    QString schema;
    QString name;
    std::shared_ptr<const std::vector<ColumnDef>> columns;
    int autoIncField = -1;
    QString selectByIdSql;
    QString existsSql;
    QString insertSql;
    QString rowIdInsertSql;
    std::vector<std::pair<QString, QString>> orders; // index name, ORDER BY terms
    int triggers = -1;                               // -1 not looked at
};

// Tables of several threads' connections open at once.
std::mutex& shapesLock()
{
    static std::mutex lock;
    return lock;
}

// Shared by all cursors of the process: shapesLock() must be held while the list, or a pointer
// from findShape(), is in use, since adding a shape may move the others.
std::vector<TableShape>& shapes()
{
    static std::vector<TableShape> list;
    return list;
}

TableShape* findShape(const Database* db, int epoch, const QString& schema, const QString& name)
{
    // The epoch is part of the match, so a shape read before a schema change is not found
    // afterwards even at the same database address.
    for (TableShape& shape : shapes())
        if (shape.db == db && shape.epoch == epoch && shape.name == name && shape.schema == schema)
            return &shape;
    return nullptr;
}

} // namespace

bool Table::ensureSchema()
{
    const bool keep = m_db->isInMemory();
    const int epoch = m_db->m_epoch;
    const QString inSchema = schema();
    bool known = false;
    if (keep) {
        const std::lock_guard lock(shapesLock());
        if (const TableShape* shape = findShape(m_db, epoch, inSchema, m_name)) {
            m_columns.share(shape->columns);
            m_autoIncField = shape->autoIncField;
            m_selectByIdSql = shape->selectByIdSql;
            m_existsSql = shape->existsSql;
            m_insertSql = shape->insertSql;
            m_rowIdInsertSql = shape->rowIdInsertSql;
            known = true;
        }
    }
    if (!known) {
        const QList<ColumnDef> cols = m_db->columns(m_name, inSchema);
        if (cols.isEmpty())
            return fail(QStringLiteral("%1: no such table").arg(m_name));
        m_columns.share(std::make_shared<const std::vector<ColumnDef>>(cols.begin(), cols.end()));
        m_autoIncField = -1;
        // The loop has no break: with several AutoInc columns the last one would be taken.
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
        m_rowIdInsertSql.clear();
        // A table without an AutoInc column gets an insert that names rowid as well, e.g. ("A",
        // "B", rowid) VALUES (?1, ?2, ?3). A real column called rowid would hide SQLite's own, so
        // the text stays empty then and postQueuedInsert() declines.
        if (m_autoIncField < 0
            && std::none_of(m_columns.begin(), m_columns.end(),
                            [](const ColumnDef& c) { return c.name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0; }))
            m_rowIdInsertSql = QStringLiteral("INSERT INTO ") + q + QStringLiteral(" (") + list + QStringLiteral(", rowid) VALUES (")
                + params + QStringLiteral(", ?") + QString::number(m_columns.size() + 1) + QLatin1Char(')');
        if (keep) {
            const std::lock_guard lock(shapesLock());
            // What an earlier epoch of this database left is of no more use.
            std::erase_if(shapes(), [&](const TableShape& s) { return s.db == m_db && s.epoch != epoch; });
            // The lock was let go while the columns were read, so another cursor may have added
            // the shape by now; it is looked for again to avoid a double.
            if (!findShape(m_db, epoch, inSchema, m_name)) {
                TableShape shape;
                shape.db = m_db;
                shape.epoch = epoch;
                shape.schema = inSchema;
                shape.name = m_name;
                shape.columns = m_columns.shared();
                shape.autoIncField = m_autoIncField;
                shape.selectByIdSql = m_selectByIdSql;
                shape.existsSql = m_existsSql;
                shape.insertSql = m_insertSql;
                shape.rowIdInsertSql = m_rowIdInsertSql;
                shapes().push_back(std::move(shape));
            }
        }
    }
    // Without a counter queued() is false and the cursor writes directly. The counter is set only
    // when an affinity was read for every column, because kept rows index m_affinity by field
    // without a check.
    m_counter = nullptr;
    m_rowIds = nullptr;
    m_affinity.clear();
    if (m_db->writerThread()) {
        Statement st = m_db->prepare(QStringLiteral("SELECT type FROM pragma_table_info(?1, ?2) ORDER BY cid"));
        if (st.isValid()) {
            st.bindText(1, m_name);
            st.bindText(2, schema());
            while (st.step() == Statement::Row)
                m_affinity.push_back(Affinity(affinityOf(st.textValue(0))));
        }
        if (m_affinity.size() == m_columns.size()) {
            m_counter = const_cast<uint64_t*>(m_db->writeCounter(m_name));
            m_rowIds = m_db->rowIds(schema(), m_name);
            m_seen = *m_counter;
        }
    }
    // The kept statements go first: they may point at the old cells' texts.
    invalidatePlans();
    m_values.clear();
    // The buffer and the dirty marks are sized here once. Much of the code indexes m_values,
    // m_dirty and m_columns with one number, so the three must keep the same length.
    m_values.resize(m_columns.size());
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
    // The index order and the triggers as kept with the shape (see TableShape).
    const bool keep = m_db->isInMemory();
    const int epoch = m_db->m_epoch;
    const QString inSchema = schema();
    QString order;
    int triggers = -1;
    if (keep) {
        const std::lock_guard lock(shapesLock());
        if (const TableShape* shape = findShape(m_db, epoch, inSchema, m_name)) {
            const auto it = std::find_if(shape->orders.begin(), shape->orders.end(),
                                         [&](const auto& o) { return o.first == m_index; });
            if (it != shape->orders.end())
                order = it->second;
            triggers = shape->triggers;
        }
    }
    const bool orderKnown = !order.isEmpty();
    if (!orderKnown)
        order = m_db->indexOrderBy(m_name, m_index, inSchema);
    // An empty order means that the index is not known or could not be read. The state is still
    // Inactive at this point, so the table stays closed.
    if (order.isEmpty()) {
        m_orderBy = QStringLiteral("rowid");
        return failFromDb();
    }
    m_orderBy = order;
    if (triggers < 0)
        triggers = hasTriggers() ? 1 : 0;
    if (keep) {
        const std::lock_guard lock(shapesLock());
        // The shape is looked up anew: the lock was released in between, and the earlier pointer
        // may no longer lead to it.
        if (TableShape* shape = findShape(m_db, epoch, inSchema, m_name)) {
            if (!orderKnown)
                shape->orders.emplace_back(m_index, order);
            shape->triggers = triggers;
        }
    }
    // An edit may be folded into a queued append only where there are no triggers: a trigger would
    // see one insert in place of an insert followed by an update.
    m_joinAllowed = m_joinEdits && triggers == 0;
    m_state = State::Browse;
    // In an empty table first() gives false, yet the table is open, with m_eof set.
    first();
    return true;
}

void Table::setEditsJoinAppends(bool on)
{
    m_joinEdits = on;
    m_joinAllowed = on && isActive() && !hasTriggers();
}

// Asks both schemas, whichever one the table is in. A query that cannot be prepared or run also
// counts as "has triggers", which merely switches the folding of edits off.
bool Table::hasTriggers()
{
    // A temporary trigger can sit on a file table too.
    Statement st = m_db->prepare(QStringLiteral("SELECT 1 FROM main.sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 "
                                                "UNION ALL SELECT 1 FROM temp.sqlite_master WHERE type = 'trigger' "
                                                "AND tbl_name = ?1"));
    if (!st.isValid())
        return true;
    st.bindText(1, m_name);
    // Anything but a clear "none" counts as triggers being there.
    return st.step() != Statement::Done;
}

void Table::close()
{
    m_state = State::Inactive;
    // The statements go before the cells, since text bound with SQLITE_STATIC still points into
    // the buffers of m_values and m_keyCells.
    invalidatePlans();
    m_columns.clear();
    m_values.clear();
    m_keyCells.clear();
    m_keyHashSet = false;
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
    // On a closed table the name is only noted; whether it exists shows at open(). On an open one
    // it is looked up first, so that a wrong name leaves the present order untouched.
    if (!isActive()) {
        m_index = index;
        return true;
    }
    const QString order = m_db->indexOrderBy(m_name, index, schema());
    if (order.isEmpty())
        return failFromDb();
    m_index = index;
    m_orderBy = order;
    // The ORDER BY text is part of the look-up plans and the snapshot is in the old order, so both
    // are dropped. The current row stays, and next() goes on from it in the new order.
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
    // -1 means the buffer holds no row read at a known moment, so edit() will not call it fresh.
    m_rowChanges = -1;
}

void Table::readRow(const Statement& st, int firstColumn)
{
    for (size_t i = 0; i < m_values.size(); ++i)
        readCell(st.m_stmt, firstColumn + int(i), m_values[i]);
    m_rowChanges = m_db->changeStamp();
}

// Loads a row by its id, from the kept rows where possible, else with a query. On failure m_rowId,
// m_haveRow and the buffer stay as they were, which the walk and memoLocate() use when a row turns
// out to be gone.
bool Table::loadRow(int64_t rowId)
{
    if (queued()) {
        m_readsRows = true;
        checkCaches();
        if (const RowCache::Row* row = m_rows.find(rowId)) {
            m_rowId = rowId;
            useKeptRow(*row);
            return true;
        }
        // A complete set holds each row of the table, so a row id missing from it needs no query
        // to be known as gone.
        if (m_complete)
            return false;
    }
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
    keepRow(false);
    return true;
}

// Collects just the row ids in index order; the rows themselves are read one at a time as the walk
// reaches them. The walk thus keeps its order when rows change under it, and ids whose rows have
// gone are skipped by the callers.
bool Table::buildSnapshot()
{
    m_snapshot.clear();
    if (snapshotFromKept())
        return true;
    Statement st = m_db->prepare(QStringLiteral("SELECT rowid FROM ") + qualifiedName() + QStringLiteral(" ORDER BY ")
                                 + m_orderBy);
    if (!st.isValid())
        return failFromDb();
    Statement::Result r;
    while ((r = st.step()) == Statement::Row)
        m_snapshot.push_back(st.int64Value(0));
    if (r == Statement::Error)
        return failFromDb();
    walkFromSnapshot();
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

// Starts a new walk and drops an unfinished edit. Ids whose rows vanished since the snapshot are
// stepped over, and when none is left the buffer is emptied and m_eof set.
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
    // A look-up moves the row without moving m_pos, so the place is found again from the row id.
    // With the snapshot {4, 7, 9} and row 7 located, m_pos becomes 1 and the walk goes on with 9.
    // A row not in the snapshot sends the walk to its end.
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

QVariant KeyValue::variant() const
{
    switch (m_kind) {
    case Kind::Text: return QVariant(*m_text);
    case Kind::Int: return m_narrow ? QVariant(int(m_int)) : QVariant(qlonglong(m_int));
    case Kind::Real: return QVariant(m_real);
    case Kind::Other: break;
    }
    return m_other;
}

// Turns key value i into a cell as the column stores it. Where the key's kind suits the column no
// QVariant is made; a break leads to the general conversion at the end, so both routes must cut
// and refuse alike. False means that the column cannot hold the value.
bool Table::convertKey(const ColumnDef& col, const KeyList& values, size_t i, DbCell& out)
{
    if (values.variants)
        return convertForColumn(col, values.variants[i], out);
    // The kinds a column takes as they are; the rest as their QVariant.
    const KeyValue& k = values.keys[i];
    switch (k.m_kind) {
    case KeyValue::Kind::Text:
        if (col.type == ColumnType::String) {
            const QString& s = *k.m_text;
            if (col.size > 0 && s.size() > col.size)
                out.setText(s.left(col.size));
            else
                out.setText(s);
            return true;
        }
        break;
    case KeyValue::Kind::Int:
        if (col.type == ColumnType::LargeInt || col.type == ColumnType::AutoInc
            || (col.type == ColumnType::Integer && k.m_int >= std::numeric_limits<int32_t>::min()
                && k.m_int <= std::numeric_limits<int32_t>::max())) {
            out.setInt(k.m_int);
            return true;
        }
        break;
    case KeyValue::Kind::Real:
        if ((col.type == ColumnType::Float || col.type == ColumnType::DateTime) && std::isfinite(k.m_real)) {
            out.setReal(k.m_real);
            return true;
        }
        break;
    case KeyValue::Kind::Other: return convertForColumn(col, k.m_other, out);
    }
    return convertForColumn(col, k.variant(), out);
}

bool Table::locate(QStringView keyFields, const QVariantList& values, bool caseInsensitive)
{
    return locateKeys(keyFields, KeyList {values.constData(), nullptr, size_t(values.size())}, caseInsensitive);
}

bool Table::locate(QStringView keyFields, std::initializer_list<KeyValue> values, bool caseInsensitive)
{
    return locateKeys(keyFields, KeyList {nullptr, values.begin(), values.size()}, caseInsensitive);
}

// Tries three ways in turn: the memo, the complete set of kept rows, then SQL. The first two
// answer 1 for found, 0 for surely absent and -1 for "cannot tell", and only -1 goes on to the
// next. When nothing is found the current row stays as it was.
bool Table::locateKeys(QStringView keyFields, const KeyList& values, bool caseInsensitive)
{
    if (!isActive())
        return fail(QStringLiteral("%1: table not open").arg(m_name));
    dropPending();
    // m_keyCells is shared by all look-ups and is about to be overwritten, so a hash remembered
    // for its old contents must not be used again.
    m_keyHashSet = false;
    if (!caseInsensitive && m_memoState != MemoState::Off && keyFields == QStringView(m_memoKey)) {
        const int known = memoLocate(values);
        if (known >= 0)
            return known == 1;
    }
    LocatePlan* found = nullptr;
    // Plans are kept by the field list as written: the same fields in another order or spelling
    // make a plan of their own.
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
            // The operator is IS and not "=", so that a null key finds null values. Two fields A
            // and B give "A" IS ?1 AND "B" IS ?2, numbered in the order the caller names them.
            ++n;
            where += sqlQuoteIdentifier(m_columns[size_t(idx)].name) + QStringLiteral(" IS ?") + QString::number(n);
            if (caseInsensitive && m_columns[size_t(idx)].type == ColumnType::String)
                where += QStringLiteral(" COLLATE NOCASE");
        }
        if (plan.fields.empty())
            return fail(QStringLiteral("%1: no key fields").arg(m_name));
        // With several rows of one key the first in index order is the answer. locateKept() and
        // the memo must pick the same row, whichever way a look-up goes.
        plan.sql = QStringLiteral("SELECT rowid, ") + selectList() + QStringLiteral(" FROM ") + qualifiedName()
            + QStringLiteral(" WHERE ") + where + QStringLiteral(" ORDER BY ") + m_orderBy + QStringLiteral(" LIMIT 1");
        m_locatePlans.push_back(std::move(plan));
        found = &m_locatePlans.back();
    }
    LocatePlan& plan = *found;
    if (values.size != plan.fields.size())
        return fail(QStringLiteral("%1: %2 key fields but %3 values").arg(m_name).arg(plan.fields.size()).arg(values.size));
    // Kept rows are compared exactly, so a look-up that ignores case goes to SQLite.
    if (!caseInsensitive && queued()) {
        m_readsRows = true;
        const int known = locateKept(plan, values);
        if (known >= 0)
            return known == 1;
    }
    Statement* st = held(plan.stmt, plan.sql);
    if (!st)
        return failFromDb();
    // The list only grows. A plan with fewer fields uses the first cells and leaves the rest
    // alone, which keeps their buffers for later keys.
    if (m_keyCells.size() < plan.fields.size())
        m_keyCells.resize(plan.fields.size());
    for (size_t i = 0; i < plan.fields.size(); ++i) {
        // A key value is compared as the column stores it; one that cannot be
        // stored there (text in a number column) is bound as given and finds nothing.
        if (convertKey(m_columns[size_t(plan.fields[i])], values, i, m_keyCells[i]))
            bindCell(*st, st->m_stmt, int(i) + 1, m_keyCells[i]);
        else
            st->bindValue(int(i) + 1, values.variant(i));
    }
    const Statement::Result r = st->step();
    if (r != Statement::Row) {
        st->reset();
        return r == Statement::Error ? failFromDb() : false;
    }
    m_rowId = st->int64Value(0);
    // Column 0 of the result is the row id, so the table's own columns start at 1.
    readRow(*st, 1);
    st->reset();
    m_haveRow = true;
    m_eof = false;
    keepRow(false);
    // The walk position is found again from the row id when next() needs it.
    return true;
}

// Clears the buffer but leaves m_rowId and m_haveRow alone, so that cancel() can go back to the
// row that was current before.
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
    // With no current row there is nothing to change, so editing an empty table starts a new row.
    if (!m_haveRow)
        return append();
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_rowFailed = false;
    // The row is fresh when the change stamp has not moved since it was read or written. Only a
    // fresh buffer may stand for the whole row in refillQueuedInsert().
    m_freshRow = m_rowChanges >= 0 && m_rowChanges == m_db->changeStamp();
    m_touched = false;
    m_state = State::Edit;
    return true;
}

void Table::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // The state is set back first, then the row is read again to undo the changes in the buffer.
    // If the row has gone meanwhile the cursor has no current row.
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
    // A failed setter spoils the whole row: the rest is not written either. The message is copied
    // first, because cancel() may load a row and set a new error.
    if (m_rowFailed) {
        const QString why = m_error;
        cancel();
        return fail(QStringLiteral("%1: row not posted, a field assignment failed (%2)").arg(m_name, why));
    }
    if (m_state == State::Insert && postQueuedInsert())
        return true;
    if (m_state == State::Insert) {
        Statement* st = held(m_insertStmt, m_insertSql);
        if (!st) {
            // The error is taken before cancel(), which may use the same connection to read the
            // row back and so replace the database's last error.
            failFromDb();
            cancel();
            return false;
        }
        // The memo's slot for the row is fetched while SQLite writes it.
        if (m_memoState == MemoState::Ready)
            m_memo.prefetch(memoHashOfRow());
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
        // The hash is taken again after the insert, since a memo key that contains the
        // auto-increment column has its value only now.
        if (m_memoState == MemoState::Ready)
            memoAfterInsert(memoHashOfRow());
        m_haveRow = true;
        m_eof = false;
        // The new row's place in the order is not known, so the snapshot is made again at the next
        // step.
        m_snapshotValid = false;
        std::fill(m_dirty.begin(), m_dirty.end(), 0);
        m_rowChanges = m_db->changeStamp();
        m_state = State::Browse;
        if (queued()) {
            // ownWrite() must run after the insert has moved the counter and before keepRow():
            // keepRow() would otherwise take the move for a stranger's write and drop all kept
            // rows.
            if (ownWrite())
                keepRow(true);
            m_rowKnown = true;
        }
        return true;
    }
    // Edit: only the fields that were set are written.
    const bool any = std::find(m_dirty.begin(), m_dirty.end(), uint8_t(1)) != m_dirty.end();
    if (!any) {
        m_state = State::Browse;
        // No setter was called at all, so there is nothing to confirm and no query is made.
        if (!m_touched)
            return true;
        if (queued()) {
            checkCaches();
            if (m_rowKnown)
                return true;
        }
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
    // The mask's hash makes for a quick first comparison; the mask itself is compared too, so two
    // masks with one hash do not share a plan.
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
        // For columns A to D with B and D set this gives SET "B" = ?1, "D" = ?2 WHERE rowid = ?3.
        // Both the direct and the queued update give their values in this same order.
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
    if (postQueuedEdit(*plan))
        return true;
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
    // An update that touches no row is not an SQL error, so the count is what shows that the row
    // has gone.
    const bool found = m_db->changes() > 0;
    if (found)
        memoAfterEdit();
    if (queued()) {
        // keepEdit() reads m_dirty to see which fields changed, so the marks are cleared only
        // further down. The call to ownWrite() stands first in the condition because it has to
        // take note of the counter even when no row was found.
        if (ownWrite() && found)
            keepEdit();
        m_rowKnown = found;
    }
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_rowChanges = found ? m_db->changeStamp() : -1;
    m_state = State::Browse;
    if (!found)
        return fail(QStringLiteral("%1: the row no longer exists").arg(m_name));
    return true;
}

// Deletes the current row and makes a neighbour current: the next one in index order, or the last
// one when the end was deleted. From {4, 7, 9} deleting 7 leads to 9; deleting 9 leads to 7 with
// m_eof set. A row still being appended is just dropped.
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
    // The place of the row has to be known before it is deleted, since a snapshot made afterwards
    // would no longer contain it.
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
    if (queued()) {
        if (ownWrite())
            m_rows.erase(m_rowId);
        m_rowKnown = false;
    }
    if (m_memoState == MemoState::Ready)
        m_memoState = MemoState::Unbuilt; // the next row of the key is not known
    // Taking the id out moves the next row to m_pos, so the loop below starts there without
    // stepping forward.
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
// Rows kept in memory while writes are queued

void Table::RowCache::clear()
{
    // The slots are only marked free: blocks, cells and the number of slots remain, so filling
    // them again costs fewer allocations. The stale cells mean nothing while used is false.
    forEachSlot([](size_t, const Row& r) { const_cast<Row&>(r).used = false; });
}

void Table::RowCache::reset(size_t slots)
{
    m_blocks.clear();
    m_size = slots;
    // Rounds up to whole blocks. The pointers start out null and put() makes a block when its
    // first row arrives, so a nearly empty set takes little memory.
    m_blocks.resize((slots + kBlockRows - 1) >> kBlockBits);
}

const Table::RowCache::Row* Table::RowCache::find(int64_t rowId) const
{
    if (m_size == 0)
        return nullptr;
    // A row id has exactly one slot, so one comparison decides: either that slot holds the row or
    // it is not kept.
    const Row* r = at(slotOf(rowId));
    return r && r->used && r->rowId == rowId ? r : nullptr;
}

Table::RowCache::Row* Table::RowCache::find(int64_t rowId)
{
    return const_cast<Row*>(static_cast<const RowCache*>(this)->find(rowId));
}

// Gives the slot for a row, with whatever cells an earlier row left there, so the caller must fill
// all of them. In a partial set a newcomer pushes out the row that had the slot. With keepAll that
// would silently lose a row, so null is returned instead.
Table::RowCache::Row* Table::RowCache::put(int64_t rowId, bool keepAll)
{
    if (m_size == 0)
        reset(keepAll ? kMaxCompleteSlots : kKeptSlots);
    const size_t slot = slotOf(rowId);
    std::unique_ptr<Row[]>& block = m_blocks[slot >> kBlockBits];
    if (!block)
        block = std::make_unique<Row[]>(std::min(kBlockRows, m_size));
    Row& r = block[slot & (kBlockRows - 1)];
    if (r.used && r.rowId != rowId && keepAll)
        return nullptr;
    r.rowId = rowId;
    r.used = true;
    return &r;
}

void Table::RowCache::erase(int64_t rowId)
{
    if (Row* r = find(rowId))
        r->used = false;
}

// The shortcuts and queued writes depend on this, and it can change between two calls, so it is
// asked again at each step instead of being remembered.
bool Table::queued() const
{
    return m_counter && !m_sharedWrites && m_db && m_db->queueing();
}

void Table::setSharedWrites(bool on)
{
    // The queue is emptied first: what this cursor queued lands before the
    // other connection's rows, and nothing kept or foretold survives the switch.
    if (m_db && m_db->isOpen())
        m_db->waitForWrites();
    m_sharedWrites = on;
    dropCaches();
    m_completeRefused = false;
    m_completeBuilds = 0;
    m_insertRow = 0;
    if (m_rowIds)
        m_rowIds->known = false;
    if (m_counter)
        m_seen = *m_counter;
}

// The indexes of the look-up plans name slots of m_rows, so they are marked stale together with
// the rows.
void Table::dropCaches()
{
    hashAllSlots();
    m_rows.clear();
    m_complete = false;
    m_rowKnown = false;
}

void Table::checkCaches()
{
    // A counter that moved without ownWrite() taking note means that something else wrote the
    // table, and no kept row can be told to be still right.
    if (m_counter && *m_counter != m_seen) {
        dropCaches();
        m_seen = *m_counter;
    }
}

bool Table::ownWrite()
{
    if (!m_counter)
        return false;
    // A step of exactly one is this cursor's own write: from 10 to 11 the kept rows stay, and the
    // caller brings the changed row up to date. At 12 another write came in between, and all are
    // dropped. It must be called once after each write.
    if (*m_counter == m_seen + 1) {
        m_seen = *m_counter;
        return true;
    }
    dropCaches();
    m_seen = *m_counter;
    return false;
}

void Table::keepRow(bool written)
{
    // Rows written are kept only by a cursor that reads rows back.
    if (!queued() || (written && !m_readsRows && !m_complete))
        return;
    checkCaches();
    // Set after checkCaches(), which may just have cleared it.
    m_rowKnown = true;
    RowCache::Row* row = m_rows.put(m_rowId, m_complete);
    // Another row has the slot. The set can then no longer hold the whole table, so it goes on as
    // a partial one, and m_completeRefused stops further attempts until the plans are reset.
    if (!row) {
        m_complete = false;
        m_completeRefused = true;
        row = m_rows.put(m_rowId, false);
    }
    row->cells.resize(m_values.size());
    for (size_t i = 0; i < m_values.size(); ++i) {
        // A row just written is kept in the form SQLite will give it back, a row just read as it
        // came. Where that form is uncertain the row is not kept, and without it the set is no
        // longer complete.
        const bool ok = written ? storedForm(uint8_t(m_affinity[i]), m_values[i], row->cells[i], m_asciiRow)
                                : readForm(m_values[i], row->cells[i]);
        if (!ok) {
            m_rows.erase(m_rowId);
            m_complete = false;
            return;
        }
    }
    hashSlot(m_rows.slotOf(m_rowId));
}

void Table::keepEdit()
{
    RowCache::Row* row = m_rows.find(m_rowId);
    if (!row)
        return;
    for (size_t i = 0; i < m_values.size(); ++i) {
        // Only the fields written are converted; the other cells already hold their stored form.
        // When one cannot be foretold the whole row goes, since a half-updated one would answer
        // look-ups wrongly.
        if (m_dirty[i] && !storedForm(uint8_t(m_affinity[i]), m_values[i], row->cells[i], m_asciiRow)) {
            m_rows.erase(m_rowId);
            m_complete = false;
            return;
        }
    }
    hashSlot(m_rows.slotOf(m_rowId), true);
}

// Fills the buffer from a kept row. It does not set m_rowId: callers do that.
void Table::useKeptRow(const RowCache::Row& row)
{
    for (size_t i = 0; i < m_values.size(); ++i) {
        const SqlValue& v = row.cells[i];
        DbCell& c = m_values[i];
        switch (v.kind) {
        case SqlValue::Kind::Null: c.setNull(); break;
        case SqlValue::Kind::Int: c.setInt(v.i); break;
        case SqlValue::Kind::Real: c.setReal(v.d); break;
        case SqlValue::Kind::Text: c.setText(v.text); break;
        }
    }
    m_rowChanges = m_db->changeStamp();
    m_haveRow = true;
    m_rowKnown = true;
}

// Makes sure that m_rows holds the whole table, reading it in one pass when needed. False leaves
// the question to SQLite. The passes are counted, because a table that others keep writing would
// have to be read again and again.
bool Table::ensureComplete()
{
    checkCaches();
    if (m_complete)
        return true;
    if (m_completeRefused || m_completeBuilds >= kMaxCompleteBuilds)
        return false;
    ++m_completeBuilds;
    Statement st = m_db->prepare(QStringLiteral("SELECT rowid, ") + selectList() + QStringLiteral(" FROM ")
                                 + qualifiedName() + QStringLiteral(" ORDER BY rowid LIMIT ")
                                 + QString::number(kMaxCompleteRows + 1));
    if (!st.isValid() || !queued())
        return false;
    checkCaches(); // waiting for the queue may have brought news of a failed write
    m_rows.reset(kMaxCompleteSlots);
    m_complete = true;
    size_t n = 0;
    Statement::Result r;
    while ((r = st.step()) == Statement::Row) {
        // The query asks for 8193 rows at most: the 8193rd gets no slot and shows that the table
        // is too large, while one of exactly 8192 rows passes.
        RowCache::Row* row = ++n <= kMaxCompleteRows ? m_rows.put(st.int64Value(0), true) : nullptr;
        bool ok = row != nullptr;
        if (ok) {
            row->cells.resize(m_values.size());
            for (size_t i = 0; i < m_values.size() && ok; ++i) {
                readCell(st.m_stmt, int(i) + 1, m_readScratch);
                ok = readForm(m_readScratch, row->cells[i]);
            }
        }
        if (!ok) {
            // Too many rows, or values only SQLite compares rightly.
            m_completeRefused = true;
            m_rows.clear();
            m_complete = false;
            return false;
        }
    }
    if (r == Statement::Error) {
        m_rows.clear();
        m_complete = false;
        return false;
    }
    // The rows were put in without hashSlot(), so the look-up indexes have to be built anew.
    hashAllSlots();
    return true;
}

bool Table::orderTerms()
{
    // The answer is remembered: 0 not looked at, 1 usable, -1 not usable. It starts at -1, so that
    // all the early returns below leave "not usable" behind.
    if (m_orderState != 0)
        return m_orderState > 0;
    m_orderState = -1;
    m_orderTerms.clear();
    // The ORDER BY text as indexOrderBy() makes it: quoted names, each maybe
    // with " COLLATE NOCASE" and " DESC", then rowid.
    QStringView rest(m_orderBy);
    // Each turn takes one term off the front. From "Size" DESC, rowid it reads the name Size, then
    // " DESC", then the comma, and the next turn finds rowid and succeeds. A name followed by
    // COLLATE NOCASE stops the reading.
    for (;;) {
        if (rest == QLatin1String("rowid")) {
            m_orderState = 1;
            return true;
        }
        if (!rest.startsWith(QLatin1Char('"')))
            return false;
        QString name;
        qsizetype k = 1;
        for (; k < rest.size(); ++k) {
            if (rest[k] == QLatin1Char('"')) {
                // A doubled quote inside a quoted name stands for one quote: "a""b" is the name
                // a"b.
                if (k + 1 < rest.size() && rest[k + 1] == QLatin1Char('"')) {
                    name += QLatin1Char('"');
                    ++k;
                    continue;
                }
                break;
            }
            name += rest[k];
        }
        if (k >= rest.size())
            return false;
        rest = rest.mid(k + 1);
        OrderTerm term;
        if (rest.startsWith(QLatin1String(" DESC"))) {
            term.descending = true;
            rest = rest.mid(5);
        }
        if (!rest.startsWith(QLatin1String(", ")))
            return false; // a collation, or text not of ours
        rest = rest.mid(2);
        term.field = fieldIndex(name);
        // Numbers only: their order is plain; text would need SQLite's collations.
        if (term.field < 0 || size_t(term.field) >= m_affinity.size()
            || (m_affinity[size_t(term.field)] != Affinity::Numeric && m_affinity[size_t(term.field)] != Affinity::Integer
                && m_affinity[size_t(term.field)] != Affinity::Real))
            return false;
        m_orderTerms.push_back(term);
    }
}

// Rows compared in index order; every value of the order's fields is a number or null.
int Table::compareKept(const RowCache::Row& a, const RowCache::Row& b) const
{
    for (const OrderTerm& t : m_orderTerms) {
        const SqlValue& x = a.cells[size_t(t.field)];
        const SqlValue& y = b.cells[size_t(t.field)];
        const bool xNull = x.kind == SqlValue::Kind::Null;
        const bool yNull = y.kind == SqlValue::Kind::Null;
        // Null sorts before every number, as in SQLite; DESC turns the result round and so puts
        // nulls last. The row id settles ties upwards even then, because the ORDER BY text ends in
        // a plain rowid.
        int c = xNull || yNull ? (xNull == yNull ? 0 : (xNull ? -1 : 1)) : compareNumbers(x, y);
        if (t.descending)
            c = -c;
        if (c != 0)
            return c;
    }
    return a.rowId < b.rowId ? -1 : (a.rowId > b.rowId ? 1 : 0);
}

namespace {

// A column's affinity does not stop other kinds of value from being stored in it, so each row's
// cells are looked at before compareKept() treats them as numbers.
bool orderable(const std::vector<int>& fields, const std::vector<SqlValue>& cells)
{
    for (int f : fields) {
        const SqlValue& v = cells[size_t(f)];
        if (v.kind != SqlValue::Kind::Null && !isNumber(v))
            return false;
    }
    return true;
}

} // namespace

namespace {

uint64_t hashMix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ull;
}

uint64_t hashNumber(double d)
{
    if (d == 0)
        d = 0; // -0 is 0
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return hashMix(2, bits);
}

// Equal for values that keyMatches() finds equal: numbers by their value
// whatever their kind.
uint64_t hashValue(SqlValue::Kind kind, int64_t i, double d, const QString& text)
{
    switch (kind) {
    case SqlValue::Kind::Null: return 0x51ED27;
    case SqlValue::Kind::Int: {
        // A whole number that survives the way to double and back hashes as that double, so 5 and
        // 5.0 meet in one bucket. 9007199254740993 does not survive it and is hashed as a whole
        // number. The bounds keep the cast back to int64_t in range.
        const double asReal = double(i);
        if (asReal > -9.2e18 && asReal < 9.2e18 && int64_t(asReal) == i)
            return hashNumber(asReal);
        return hashMix(1, uint64_t(i)); // no real number equals it
    }
    case SqlValue::Kind::Real: return hashNumber(d);
    case SqlValue::Kind::Text: return hashMix(3, qHash(text, 0));
    }
    return 0;
}

uint64_t hashStored(const SqlValue& v)
{
    return hashValue(v.kind, v.i, v.d, v.text);
}

// A key value that compares with the column's values by kind alone (or -1).
int keyUsable(uint8_t affinity, const DbCell& key)
{
    enum { Blob, Text, Numeric, Integer, Real };
    switch (key.kind) {
    case DbCell::Kind::Null: return 1;
    case DbCell::Kind::Text: return (affinity == Text || affinity == Blob) && validText(key.text) ? 1 : -1;
    case DbCell::Kind::Int:
    case DbCell::Kind::Real: return affinity == Text ? -1 : 1;
    case DbCell::Kind::Other: return -1;
    }
    return -1;
}

uint64_t hashKey(const DbCell& key)
{
    switch (key.kind) {
    case DbCell::Kind::Null: return hashValue(SqlValue::Kind::Null, 0, 0, QString());
    case DbCell::Kind::Int: return hashValue(SqlValue::Kind::Int, key.i, 0, QString());
    case DbCell::Kind::Real: return hashValue(SqlValue::Kind::Real, 0, key.d, QString());
    case DbCell::Kind::Text: return hashValue(SqlValue::Kind::Text, 0, 0, key.text);
    case DbCell::Kind::Other: break;
    }
    return 0;
}

// A look-up key's hash, one field's value hash at a time.
constexpr uint64_t kKeySeed = 0x6B43A9B5u;
uint64_t keyStep(uint64_t h, uint64_t field)
{
    // The rotation before each step makes the order of the fields count, so that the values 1, 2
    // and 2, 1 do not hash alike by design.
    return (((h << 29) | (h >> 35)) ^ field) * 0x9E3779B97F4A7C15ull;
}

} // namespace

uint64_t Table::keptKeyHash(const LocatePlan& plan, const RowCache::Row& row) const
{
    uint64_t h = kKeySeed;
    // Must run through the fields just as locateKept() does for the key, from the same seed and in
    // the plan's order, or equal keys would not meet.
    for (int f : plan.fields)
        h = keyStep(h, hashStored(row.cells[size_t(f)]));
    return h;
}

void Table::indexKept(LocatePlan& plan)
{
    plan.keptIndex.clear();
    plan.slotKey.clear();
    plan.inIndex.clear();
    plan.slots = m_rows.size();
    m_rows.forEachSlot([&](size_t i, const RowCache::Row& row) {
        if (!row.used)
            return;
        if (i >= plan.slotKey.size()) {
            plan.slotKey.resize(i + 1, 0);
            plan.inIndex.resize(i + 1, 0);
        }
        // The hash is remembered for each slot because hashSlot() runs after the cells have
        // changed, when the old hash can no longer be worked out from them.
        plan.slotKey[i] = keptKeyHash(plan, row);
        plan.inIndex[i] = 1;
        plan.keptIndex.emplace(plan.slotKey[i], uint32_t(i));
    });
    plan.indexed = true;
}

// Brings one slot up to date in all look-up indexes: the entry under the old hash goes, and a used
// row is entered under its new one. Plans not indexed yet are passed over, as indexKept() will
// read every slot for them.
void Table::hashSlot(size_t slot, bool edited)
{
    const RowCache::Row* row = m_rows.at(slot);
    const bool used = row && row->used;
    for (LocatePlan& plan : m_locatePlans) {
        if (!plan.indexed)
            continue;
        if (plan.slots != m_rows.size()) {
            plan.indexed = false; // built again at the next look-up
            continue;
        }
        // Slots never move: the plan's lists only grow to take more of them.
        if (slot >= plan.slotKey.size()) {
            if (!used)
                continue;
            // The lists at least double, up to the number of slots: with 80 entries, slot 100
            // makes them 160 long. Filling slots in rising order thus does not resize them at
            // every row.
            const size_t n = std::min(m_rows.size(), std::max(slot + 1, 2 * plan.slotKey.size()));
            plan.slotKey.resize(n, 0);
            plan.inIndex.resize(n, 0);
        }
        // An edit that wrote none of the look-up's fields leaves its entry as it is.
        if (edited && plan.inIndex[slot] && used) {
            bool keyWritten = false;
            // This reads the marks of the edit just written, so keepEdit() has to run before
            // m_dirty is cleared.
            for (int f : plan.fields)
                keyWritten = keyWritten || m_dirty[size_t(f)];
            if (!keyWritten)
                continue;
        }
        if (plan.inIndex[slot]) {
            auto [from, to] = plan.keptIndex.equal_range(plan.slotKey[slot]);
            // Several slots can share a hash, so the one entry for this slot is sought and removed
            // alone.
            for (auto it = from; it != to; ++it) {
                if (it->second == uint32_t(slot)) {
                    plan.keptIndex.erase(it);
                    break;
                }
            }
            plan.inIndex[slot] = 0;
        }
        if (!used)
            continue;
        plan.slotKey[slot] = keptKeyHash(plan, *row);
        plan.inIndex[slot] = 1;
        plan.keptIndex.emplace(plan.slotKey[slot], uint32_t(slot));
    }
}

void Table::hashAllSlots()
{
    for (LocatePlan& plan : m_locatePlans)
        plan.indexed = false;
}

// Answers a look-up from the complete set: 1 with the row loaded, 0 when there is none, -1 when
// only SQLite can tell. The current row is changed only when the result is 1.
int Table::locateKept(LocatePlan& plan, const KeyList& values)
{
    if (!ensureComplete())
        return -1;
    const std::vector<int>& fields = plan.fields;
    if (m_keyCells.size() < fields.size())
        m_keyCells.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!convertKey(m_columns[size_t(fields[i])], values, i, m_keyCells[i]))
            return -1;
        if (keyUsable(uint8_t(m_affinity[size_t(fields[i])]), m_keyCells[i]) < 0)
            return -1;
    }
    if (!plan.indexed || plan.slots != m_rows.size())
        indexKept(plan);
    uint64_t want = kKeySeed;
    for (size_t i = 0; i < fields.size(); ++i)
        want = keyStep(want, hashKey(m_keyCells[i]));
    const bool byRowId = m_orderBy == QLatin1String("rowid");
    std::vector<int> orderFields;
    const RowCache::Row* best = nullptr;
    // Several rows of a key are compared in index order below, whatever order
    // the index hands them out in (the row id settles ties).
    auto [from, to] = plan.keptIndex.equal_range(want);
    for (auto it = from; it != to; ++it) {
        const size_t s = it->second;
        const RowCache::Row* kept = s < m_rows.size() ? m_rows.at(s) : nullptr;
        // Rows erased from the set keep their index entry until the slot is used again, so a hit
        // must still be checked for being in use.
        if (!kept || !kept->used)
            continue;
        const RowCache::Row& row = *kept;
        bool all = true;
        // An equal hash is only a hint: the values themselves are compared before the row counts
        // as a match.
        for (size_t i = 0; i < fields.size() && all; ++i) {
            // Every key passed keyUsable() above: its text need not be checked again.
            const int m = keyMatches(uint8_t(m_affinity[size_t(fields[i])]), row.cells[size_t(fields[i])], m_keyCells[i], true);
            if (m < 0)
                return -1;
            all = m == 1;
        }
        if (!all)
            continue;
        if (!best) {
            best = &row;
            continue;
        }
        // A second row of the key: the first in index order is the answer.
        if (byRowId) {
            if (row.rowId < best->rowId)
                best = &row;
            continue;
        }
        // The order is worked out only when a second match turns up, so keys with a single row
        // also get an answer under an order that orderTerms() cannot read.
        if (orderFields.empty()) {
            if (!orderTerms() || m_orderTerms.empty())
                return -1;
            for (const OrderTerm& t : m_orderTerms)
                orderFields.push_back(t.field);
            if (!orderable(orderFields, best->cells))
                return -1;
        }
        if (!orderable(orderFields, row.cells))
            return -1;
        if (compareKept(row, *best) < 0)
            best = &row;
    }
    if (!best)
        return 0;
    m_rowId = best->rowId;
    useKeptRow(*best);
    m_eof = false;
    return 1;
}

// Puts the walk at the current row when there is one. A row that is not in the snapshot counts as
// past the end, so next() finishes the walk.
void Table::walkFromSnapshot()
{
    m_snapshotValid = true;
    m_pos = 0;
    if (m_haveRow) {
        const auto it = std::find(m_snapshot.begin(), m_snapshot.end(), m_rowId);
        m_pos = it == m_snapshot.end() ? m_snapshot.size() : size_t(it - m_snapshot.begin());
    }
}

// Makes the snapshot by sorting the kept rows, with no query. m_snapshot is filled only once all
// rows are known to be sortable, so a false result leaves it empty for buildSnapshot().
bool Table::snapshotFromKept()
{
    if (!queued() || !ensureComplete() || !orderTerms())
        return false;
    std::vector<int> orderFields;
    for (const OrderTerm& t : m_orderTerms)
        orderFields.push_back(t.field);
    // The pointers lead into the set's own blocks and stay good because nothing is put into it
    // before the ids have been copied.
    std::vector<const RowCache::Row*> rows;
    bool usable = true;
    m_rows.forEachSlot([&](size_t, const RowCache::Row& row) {
        if (!row.used || !usable)
            return;
        usable = orderable(orderFields, row.cells);
        rows.push_back(&row);
    });
    if (!usable)
        return false;
    std::sort(rows.begin(), rows.end(),
              [this](const RowCache::Row* a, const RowCache::Row* b) { return compareKept(*a, *b) < 0; });
    for (const RowCache::Row* r : rows)
        m_snapshot.push_back(r->rowId);
    walkFromSnapshot();
    return true;
}

__attribute__((always_inline)) inline size_t Table::queuedSize(const DbCell& c)
{
    // At least what queueValue() writes, counted without a jump per kind: a
    // tag and eight bytes, and the text's bytes for a text.
    if (c.kind == DbCell::Kind::Other)
        return 0;
    return 1 + sizeof(int64_t) + (c.kind == DbCell::Kind::Text ? size_t(c.text.size()) : 0);
}

// A cell as the writer thread binds it, written at `at` in room that
// queuedSize() counted: ASCII text (nearly every text of the feed) as the
// bytes to bind, other text as the string, for SQLite to convert as a
// statement would. Gives the end of what it wrote.
__attribute__((always_inline)) inline char* Table::queueValue(const DbCell& c, Database::Op& op, char* at,
                                                              char16_t& seenAll)
{
    ++op.count;
    switch (c.kind) {
    case DbCell::Kind::Null: *at = char(Database::TagNull); return at + 1;
    case DbCell::Kind::Int:
        *at = char(Database::TagInt);
        std::memcpy(at + 1, &c.i, sizeof c.i);
        return at + 1 + sizeof c.i;
    case DbCell::Kind::Real:
        *at = char(Database::TagReal);
        std::memcpy(at + 1, &c.d, sizeof c.d);
        return at + 1 + sizeof c.d;
    case DbCell::Kind::Text: {
        const uint32_t n = uint32_t(c.text.size());
        const char16_t* units = reinterpret_cast<const char16_t*>(c.text.constData());
        char* bytes = at + 1 + sizeof n;
        char16_t seen = 0; // no early exit: the loop vectorises
        for (uint32_t k = 0; k < n; ++k) {
            seen |= units[k];
            bytes[k] = char(units[k]);
        }
        seenAll |= seen;
        if (seen < 0x80) {
            *at = char(Database::TagAscii);
            std::memcpy(at + 1, &n, sizeof n);
            return bytes + n;
        }
        // The text is not ASCII, so the bytes just copied are given up: they get overwritten by
        // this index and by the next value. The string itself goes into op.texts, and the tag
        // tells the reader to look there.
        const uint32_t index = uint32_t(op.texts.size());
        op.texts.push_back(c.text);
        *at = char(Database::TagText);
        std::memcpy(at + 1, &index, sizeof index);
        return at + 1 + sizeof index;
    }
    case DbCell::Kind::Other: return at;
    }
    return at;
}

uint64_t Table::memoHashOfRow() const
{
    // An append that follows a look-up for a missing key mostly carries that same key, so the hash
    // from memoLocate() is used again when the values in the buffer prove equal.
    if (m_keyHashSet && m_keyCells.size() >= m_memoFields.size()) {
        bool same = true;
        for (size_t i = 0; i < m_memoFields.size() && same; ++i)
            same = sameStoredValue(m_values[size_t(m_memoFields[i])], m_keyCells[i]);
        if (same)
            return m_keyHash;
    }
    std::array<const DbCell*, kMaxMemoFields> refs {};
    for (size_t i = 0; i < m_memoFields.size(); ++i)
        refs[i] = &m_values[size_t(m_memoFields[i])];
    return memoHash(refs.data());
}

bool Table::postQueuedInsert()
{
    // The row id must be SQLite's own choice, which we make for it: into the
    // key column, or named beside the row where the table has none.
    if (!queued())
        return false;
    const bool ownKey = m_autoIncField >= 0;
    // A key value set by the caller, or a table with no usable rowid insert, goes the direct way.
    if (ownKey ? m_values[size_t(m_autoIncField)].kind != DbCell::Kind::Null : m_rowIdInsertSql.isEmpty())
        return false;
    // The sizes are checked before a row id is drawn and an op begun, so that a value which cannot
    // be queued leaves nothing half done.
    size_t room = queuedRowSize();
    if (room == 0)
        return false;
    if (ownKey)
        room += 1 + sizeof(int64_t); // the row id, a number where the null is
    const int64_t id = m_db->nextRowId(m_rowIds, !ownKey);
    if (id <= 0 || !queued())
        return false;
    checkCaches();
    // Another cursor of the table may share the plan, and the writer read it.
    if (!m_insertPlan)
        m_insertPlan = m_db->writePlan(ownKey ? m_insertSql : m_rowIdInsertSql, !ownKey);
    if (ownKey)
        m_values[size_t(m_autoIncField)].setInt(id);
    // The memo's slot for the row is fetched while the op is filled.
    const bool memo = m_memoState == MemoState::Ready;
    const uint64_t memoKey = memo ? memoHashOfRow() : 0;
    if (memo)
        m_memo.prefetch(memoKey);
    Database::Op& op = m_db->beginOp();
    op.kind = Database::OpKind::Insert;
    op.plan = m_insertPlan;
    op.rowId = id;
    char16_t seen = 0;
    queueRow(op, room, seen);
    m_db->commitOp(m_counter, m_rowIds, true);
    // Notes which append a following edit of the same row may be folded into: its row, its op and
    // the counter just after it. Where folding is not allowed the row is 0, which matches none, as
    // ids used here are above 0.
    m_insertRow = m_joinAllowed ? id : 0;
    m_insertOp = m_db->lastOp();
    m_insertCount = *m_counter;
    m_rowId = id;
    // Runs after the op is committed and m_rowId is set: it checks that the counter moved by one,
    // and enters that row id.
    if (memo)
        memoAfterInsert(memoKey);
    m_haveRow = true;
    m_eof = false;
    m_snapshotValid = false;
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_rowChanges = m_db->changeStamp();
    m_state = State::Browse;
    if (ownWrite()) {
        // Every text just queued was seen to be ASCII: none needs checking again.
        m_asciiRow = seen < 0x80;
        keepRow(true);
        m_asciiRow = false;
    }
    m_rowKnown = true;
    return true;
}

bool Table::postQueuedEdit(UpdatePlan& plan)
{
    if (!queued())
        return false;
    checkCaches();
    // Queued only where the row is known to be there: the caller is told at
    // once, as the update would tell it, that the row was written.
    if (!m_rowKnown || !m_haveRow)
        return false;
    char16_t refillSeen = 0;
    // An append still waiting in the queue can take the new values in place of its own, so that
    // one insert does the work of two statements.
    if (m_insertRow == m_rowId && refillQueuedInsert(refillSeen))
        return afterQueuedEdit(refillSeen);
    // An update of the row queued after its append: the append is no
    // longer the row's last write.
    if (m_insertRow == m_rowId)
        m_insertRow = 0;
    size_t room = 0;
    // Adds up the room and finds values that cannot be queued before beginOp(), so no op is begun
    // that could not be filled.
    for (size_t i = 0; i < m_dirty.size(); ++i) {
        if (!m_dirty[i])
            continue;
        const size_t n = queuedSize(m_values[i]);
        if (n == 0)
            return false;
        room += n;
    }
    if (!plan.queued)
        plan.queued = m_db->writePlan(plan.sql);
    Database::Op& op = m_db->beginOp();
    op.kind = Database::OpKind::Update;
    op.plan = plan.queued;
    op.rowId = m_rowId;
    op.start();
    char* const start = op.reserve(room);
    char* at = start;
    char16_t seen = 0;
    for (size_t i = 0; i < m_dirty.size(); ++i)
        if (m_dirty[i])
            at = queueValue(m_values[i], op, at, seen);
    op.used += size_t(at - start);
    m_db->commitOp(m_counter, m_rowIds, false);
    return afterQueuedEdit(seen);
}

// The common end of both ways to queue an edit. The memo and the kept row are seen to first,
// because both read m_dirty, which is cleared here afterwards.
bool Table::afterQueuedEdit(char16_t seen)
{
    memoAfterEdit();
    if (ownWrite()) {
        m_asciiRow = seen < 0x80;
        keepEdit();
        m_asciiRow = false;
    }
    m_rowKnown = true;
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_rowChanges = m_db->changeStamp();
    m_state = State::Browse;
    return true;
}

size_t Table::queuedRowSize() const
{
    size_t room = 0;
    for (const DbCell& c : m_values) {
        const size_t n = queuedSize(c);
        if (n == 0)
            return 0;
        room += n;
    }
    return room;
}

// Writes all cells of the buffer into the op in column order, the order of the insert's
// parameters. room must come from queuedRowSize() for the same cells, since queueValue() does not
// check for the end of the space.
void Table::queueRow(Database::Op& op, size_t room, char16_t& seen)
{
    op.start();
    char* const start = op.reserve(room);
    char* at = start;
    for (const DbCell& c : m_values)
        at = queueValue(c, op, at, seen);
    op.used += size_t(at - start);
}

bool Table::refillQueuedInsert(char16_t& seen)
{
    // The buffer must be the whole row as stored (the append's values with
    // this edit's on top), and the append the table's last write.
    if (!m_joinAllowed || !m_freshRow || *m_counter != m_insertCount || !m_insertPlan)
        return false;
    const size_t room = queuedRowSize();
    if (room == 0)
        return false;
    Database::Op* op = m_db->refill(m_insertOp, m_insertPlan, m_rowId);
    if (!op)
        return false;
    // The op keeps its kind, plan and row id; its values are the row's now.
    queueRow(*op, room, seen);
    m_db->refilled(*op, m_counter, m_rowIds);
    // The row may be edited again before it is written, so the counter is noted anew and the next
    // edit can be folded in as well.
    m_insertCount = *m_counter;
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
    // All nulls share one hash, whichever of the two forms of null the cell has.
    if (cellIsNull(v))
        return 0x51ED27;
    switch (v.kind) {
    // The kind goes into the hash, so the whole number 5 and the real number 5.0 differ here, in
    // line with sameStoredValue() and unlike hashValue() for the kept rows.
    case DbCell::Kind::Int: return mixHash(1, uint64_t(v.i));
    case DbCell::Kind::Real: {
        uint64_t bits = 0;
        std::memcpy(&bits, &v.d, sizeof bits);
        return mixHash(2, bits);
    }
    case DbCell::Kind::Text: {
        // Key texts are short (codes, numbers, names): a plain walk over the
        // code units costs less than the general string hash.
        const char16_t* u = reinterpret_cast<const char16_t*>(v.text.constData());
        uint64_t h = 0xCBF29CE484222325ull ^ uint64_t(v.text.size());
        for (qsizetype k = 0; k < v.text.size(); ++k)
            h = (h ^ u[k]) * 0x100000001B3ull;
        return mixHash(3, h);
    }
    default: return mixHash(4, qHash(v.other.toString(), 0));
    }
}

} // namespace

// Only notes the wish: the fields are looked up and the table is read at the first look-up whose
// field list is written exactly like this one. An empty list turns the memo off.
void Table::setLocateMemo(QStringView keyFields)
{
    m_memoKey = keyFields.toString();
    m_keyHashSet = false;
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

// Reads the key fields of the whole table and maps each key's hash to its lowest row id. It leaves
// the state at Ready, at Unbuilt after an SQL error, or at Off when the key does not suit or the
// table was read too often. The fifth build in a row is refused.
bool Table::buildMemo()
{
    m_keyHashSet = false;
    m_memo.clear();
    m_memoState = MemoState::Unbuilt;
    if (m_memoBuilds >= kMaxMemoBuilds) {
        m_memoState = MemoState::Off;
        return false;
    }
    ++m_memoBuilds;
    // The fields are worked out once and stay until the plans or the key change. An unknown field
    // is given the type Float, so that the test below refuses it together with the unsuitable
    // types.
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
    // The memo holds the lowest row id of each key, which is the first row of the key only when
    // the table is walked by rowid.
    if (m_memoState == MemoState::Off || m_orderBy != QLatin1String("rowid"))
        return false;
    if (m_memoState == MemoState::Ready && *m_memoCounter == m_memoSeen)
        return true;
    return buildMemo();
}

// Answers a look-up through the memo: 1 with the row loaded, 0 when no row has the key's hash and
// so none has the key, -1 when SQLite has to decide.
int Table::memoLocate(const KeyList& values)
{
    if (!memoUsable() || values.size != m_memoFields.size())
        return -1;
    if (m_keyCells.size() < m_memoFields.size())
        m_keyCells.resize(m_memoFields.size());
    const std::vector<DbCell>& keys = m_keyCells;
    std::array<const DbCell*, kMaxMemoFields> refs {};
    for (size_t i = 0; i < m_memoFields.size(); ++i) {
        if (!convertKey(m_columns[size_t(m_memoFields[i])], values, i, m_keyCells[i]))
            return -1;
        refs[i] = &keys[i];
    }
    const uint64_t keyHash = memoHash(refs.data());
    // A row appended for a key not found is posted with these same values:
    // its hash is taken from here when they are still the same.
    m_keyHash = keyHash;
    m_keyHashSet = true;
    const int64_t* known = m_memo.find(keyHash);
    if (!known)
        return 0;
    m_keyHashSet = false;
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

// Adds an appended row. A key that is already there keeps its earlier row, as emplace() does not
// replace. If the counter moved by more than this one write, m_memoSeen stays behind and the next
// look-up builds the memo again.
void Table::memoAfterInsert(uint64_t hash)
{
    if (m_memoState != MemoState::Ready)
        return;
    // Only our own row moved the counter: the memo stays whole.
    if (*m_memoCounter != m_memoSeen + 1)
        return;
    m_memo.emplace(hash, m_rowId);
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
    // The edit left the key fields alone, so each entry still holds and only the counter is
    // brought up to date. A larger step means that others wrote too, and the counter is left to
    // show it.
    if (*m_memoCounter == m_memoSeen + 1)
        m_memoSeen = *m_memoCounter;
}

// Finds a column by name, remembering exact matches by the address of the text, since callers tend
// to pass the same literal again. -1 means no such column. An exact match goes before one that
// differs only in case.
int Table::fieldIndex(QStringView name) const
{
    const auto address = reinterpret_cast<uintptr_t>(name.data());
    // Two-byte units make the lowest address bit useless, so it is shifted out; the multiplication
    // spreads the rest and the top eight bits choose the slot.
    NameSlot& slot = m_nameSlots[((address >> 1) * 0x9E3779B97F4A7C15ull >> 56) % kNameSlots];
    // An address can come to hold another text later, so the text is compared as well. The slot
    // only saves the search through the columns.
    if (slot.data == name.data() && slot.size == name.size() && slot.field >= 0
        && size_t(slot.field) < m_columns.size() && QStringView(m_columns[size_t(slot.field)].name) == name)
        return slot.field;
    // Names are nearly always written as the schema has them: an exact match
    // of the same length is cheap, the case-blind pass is the fallback.
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const QString& c = m_columns[i].name;
        if (c.size() == name.size() && QStringView(c) == name) {
            slot = NameSlot {name.data(), name.size(), int(i)};
            m_nameSlotsUsed = true;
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

// Sets one field of the row being edited. A wrong field or a value that does not fit marks the row
// as failed, and post() then refuses all of it, so a caller may set many fields and check only the
// post.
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

bool Table::assign(int field, const DbCell& converted)
{
    DbCell& c = m_values[size_t(field)];
    // Setting the value a field already has does not mark it as written. m_touched remembers that
    // a setter ran, and post() then checks that the row is still there.
    if (keepsValue(field) && sameStoredValue(c, converted)) {
        m_touched = true;
        return true;
    }
    c.copyValue(converted);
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

// The test for direct assignment: null when no row is being edited or the index is out of range.
// Callers then go through setValue(), which reports the reason.
const ColumnDef* Table::editableColumn(int field) const
{
    if ((m_state != State::Edit && m_state != State::Insert) || field < 0 || size_t(field) >= m_columns.size())
        return nullptr;
    return &m_columns[size_t(field)];
}

bool Table::setValue(QStringView name, const QVariant& value)
{
    const int idx = fieldIndex(name);
    // An unknown name spoils the row only while one is being edited. Otherwise the index -1 goes
    // on to setValue(), which reports that no row is being edited.
    if (idx < 0 && (m_state == State::Edit || m_state == State::Insert)) {
        m_rowFailed = true;
        return fail(QStringLiteral("%1: no field %2").arg(m_name, name.toString()));
    }
    return setValue(idx, value);
}

// The typed setters by name: an unknown name fails as setValue() fails on it.
bool Table::setText(QStringView name, const QString& value)
{
    const int field = fieldIndex(name);
    if (field < 0)
        return setValue(name, QVariant(value));
    return setText(field, value);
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

// The Slow setters take the general way through QVariant and convertForColumn(), with its rules
// for values of another kind than the column: the text "12" set in an Integer column is stored as
// 12.
bool Table::setTextSlow(int field, const QString& value)
{
    return setValue(field, QVariant(value));
}

bool Table::setIntSlow(int field, int64_t value)
{
    return setValue(field, QVariant(qlonglong(value)));
}

bool Table::setDoubleSlow(int field, double value)
{
    return setValue(field, QVariant(value));
}

bool Table::setBoolSlow(int field, bool value)
{
    return setValue(field, QVariant(value));
}

bool Table::setBool(QStringView name, bool value)
{
    const int field = fieldIndex(name);
    if (field < 0)
        return setValue(name, QVariant(value));
    return setBool(field, value);
}

bool Table::setNull(QStringView name)
{
    const int field = fieldIndex(name);
    if (editableColumn(field))
        return assignNull(field);
    return setValue(name, QVariant());
}

// Gives a reference into the row buffer and not a copy, so a caller that moves to another row or
// closes the table must have copied the value before. An index out of range gives a shared null.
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
    // An unknown field counts as null. The getters below likewise answer 0 or an empty text for it
    // and set no error.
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
    // Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    case DbCell::Kind::Real: return int64_t(std::llround(c.d));
    // Text goes through QVariant, which gives 0 when it is not a whole number.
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
    // Numbers are written out as QVariant writes them: the whole number 5 gives "5".
    default: return c.variant().toString();
    }
}

} // namespace lv
