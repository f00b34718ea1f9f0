#pragma once

// A cursor over one table of a Database, in the manner the session code uses
// its tables: locate a row by key fields, append or edit a row buffer, set and
// read fields by name, post or cancel, delete, count and walk the rows in the
// order of a named index. Rows are addressed by rowid; every value is bound.

#include "platform/BigBlockAllocator.h"
#include "platform/Database.h"
#include "platform/RowMemo.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <array>
#include <initializer_list>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lv {

namespace detail {

// True when two strings are the same string data (so the same text), which
// assigning one to the other would leave as it is: rows set the same model
// texts again and again, and an assignment costs two atomic counts.
inline bool sameStringData(const QString& a, const QString& b)
{
    return a.constData() == b.constData() && a.size() == b.size()
        && const_cast<QString&>(a).data_ptr().d_ptr() == const_cast<QString&>(b).data_ptr().d_ptr();
}

// One field of a cursor's row buffer, as SQLite stores it. A cell is kept
// between rows, its text buffers with it, so that reading, setting and
// binding a row costs no allocation once the texts have been seen.
struct DbCell {
    enum class Kind : uint8_t { Null, Int, Real, Text, Other };
    Kind kind = Kind::Null;
    mutable bool viewSet = false; // view holds the value as a QVariant
    int64_t i = 0;
    double d = 0;
    QString text;
    QVariant other;   // a value of no other kind (a blob read from the file)
    std::string utf8; // the text as last bound (ASCII only), alive while a statement points at it
    mutable QVariant view;

    void dropView()
    {
        if (viewSet) {
            view = QVariant();
            viewSet = false;
        }
    }
    void setNull()
    {
        dropView();
        kind = Kind::Null;
    }
    void setInt(int64_t v)
    {
        dropView();
        kind = Kind::Int;
        i = v;
    }
    void setReal(double v)
    {
        dropView();
        kind = Kind::Real;
        d = v;
    }
    void setText(const QString& v)
    {
        dropView();
        kind = Kind::Text;
        if (!sameStringData(text, v))
            text = v;
    }
    void setOther(const QVariant& v)
    {
        dropView();
        kind = Kind::Other;
        other = v;
    }
    void copyValue(const DbCell& from);
    const QVariant& variant() const;
};

// A table's columns as read from its database, shared by the cursors that
// opened the same table of the same schema: a session opens its tables again
// at every start, and each copy of some sixty names cost an allocation and a
// count up and down for every name.
class ColumnList {
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const ColumnDef& operator[](size_t i) const { return m_data[i]; }
    const ColumnDef* begin() const { return m_data; }
    const ColumnDef* end() const { return m_data + m_size; }
    void clear() { share(nullptr); }
    void share(std::shared_ptr<const std::vector<ColumnDef>> list)
    {
        m_list = std::move(list);
        m_data = m_list ? m_list->data() : nullptr;
        m_size = m_list ? m_list->size() : 0;
    }
    const std::shared_ptr<const std::vector<ColumnDef>>& shared() const { return m_list; }

private:
    std::shared_ptr<const std::vector<ColumnDef>> m_list;
    const ColumnDef* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace detail

// A key value for Table::locate(), taken as the QVariant of the same value
// would be, without building one where the column takes it as it is. It
// refers to a text it is given: it lives only as long as the call's
// argument list.
class KeyValue {
public:
    KeyValue(const QString& text) : m_kind(Kind::Text), m_text(&text) {}
    KeyValue(int v) : m_kind(Kind::Int), m_narrow(true), m_int(v) {}
    KeyValue(long v) : m_kind(Kind::Int), m_int(v) {}
    KeyValue(long long v) : m_kind(Kind::Int), m_int(v) {}
    KeyValue(double v) : m_kind(Kind::Real), m_real(v) {}
    KeyValue(const QVariant& v) : m_kind(Kind::Other), m_other(v) {}
    // Values whose conversion depends on their own type go the QVariant's way.
    KeyValue(bool v) : m_kind(Kind::Other), m_other(v) {}
    KeyValue(float v) : m_kind(Kind::Other), m_other(v) {}
    KeyValue(unsigned v) : m_kind(Kind::Other), m_other(v) {}
    KeyValue(unsigned long long v) : m_kind(Kind::Other), m_other(qulonglong(v)) {}

    // The QVariant the value stands for.
    QVariant variant() const;

private:
    friend class Table;
    enum class Kind : uint8_t { Text, Int, Real, Other };
    Kind m_kind;
    bool m_narrow = false; // an int, not a long long
    const QString* m_text = nullptr;
    int64_t m_int = 0;
    double m_real = 0;
    QVariant m_other;
};

class Table {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    Table() = default;
    Table(Database* db, const QString& tableName);
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    void setDatabase(Database* db);
    Database* database() const { return m_db; }
    void setTableName(const QString& name);
    QString tableName() const { return m_name; }
    // An in-memory table lives in the connection's temporary schema: nothing of
    // it reaches the file, and in SQL it hides a file table of the same name.
    void setInMemory(bool inMemory);
    bool isInMemory() const { return m_inMemory; }
    QString schema() const;

    bool exists() const;
    // Creates the table (and its indexes) from the definition; an in-memory table
    // is made anew, a file table must not exist yet.
    bool create(const TableDef& def);
    bool emptyTable();

    // Reads the columns and makes the table usable, positioned on its first row.
    bool open();
    void close();
    bool isActive() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    // The order of first()/next() and of locate() among equal keys.
    bool setIndexName(const QString& index);
    QString indexName() const { return m_index; }

    int64_t recordCount() const;

    bool first();
    bool next();
    bool eof() const { return m_eof; }
    bool hasRow() const { return m_haveRow; }
    int64_t rowId() const { return m_rowId; }

    // Finds the first row, in index order, whose key fields ("A;B") equal the
    // values (null matches null). On success it is the current row.
    bool locate(QStringView keyFields, const QVariantList& values, bool caseInsensitive = false);
    // The same for values listed in the call ({code, number, lap}), which
    // builds no list of QVariants.
    bool locate(QStringView keyFields, std::initializer_list<KeyValue> values, bool caseInsensitive = false);

    // Keeps in memory where the first row of each key of these fields is, so
    // that locate() on exactly these key fields (as written here, letter case
    // kept) runs no query while the table is in rowid order and every change
    // to it went through this cursor. The rows the table already holds are
    // read once, at the first such look-up; any other change to the table
    // makes the next look-up read them again (after a few times the memo is
    // dropped and look-ups query as usual).
    void setLocateMemo(QStringView keyFields);
    // Reads the rows into the memo now (a table just opened, whose writes
    // are not queued yet), so that its first look-up waits for no queue.
    void readLocateMemo() { memoUsable(); }

    // Another connection (another thread's) writes the table while this is
    // on: with the database's writer thread, this cursor then keeps none of
    // the table's rows, foretells no row ids and queues no writes (each is
    // made at once), for it would not see the other connection's rows. What
    // it kept before is dropped either way. The locate memo is set apart.
    void setSharedWrites(bool on);
    bool sharedWrites() const { return m_sharedWrites; }

    // For a table without triggers, where a row is often edited right after
    // it was appended (the section log): with the database's writer thread,
    // such an edit is put into the append while it still waits in the queue,
    // so that the file gets the row once, as it reads after the edit. The
    // table is looked at for triggers when this is set and at each open();
    // one there (which would see the update) keeps edits as updates.
    void setEditsJoinAppends(bool on);

    // Starts a new row; any unposted row is dropped (never posted implicitly).
    bool append();
    // Edits the current row; on an empty table it starts a new row instead.
    bool edit();
    // Writes the row. A row in which a field assignment failed is not written:
    // it is cancelled and post() fails. After posting an appended row it is the
    // current row and its AutoInc field holds the new number.
    bool post();
    void cancel();
    // Deletes the current row; the next row in index order becomes current.
    bool deleteRow();

    int fieldCount() const { return int(m_columns.size()); }
    const ColumnDef& field(int index) const { return m_columns[size_t(index)]; }
    int fieldIndex(QStringView name) const; // -1 when absent; letter case ignored
    // Changes whenever the columns are read anew (open, create, close), and
    // differs between table objects: field numbers kept by a caller stay valid
    // while it is the same.
    uint64_t schemaId() const { return m_schemaId; }

    // Field assignment in Edit or Insert state. The value is converted to the
    // column's type (text is cut to the column's width); a value that cannot be
    // converted, an unknown field or a table not being edited fails, and a
    // failure marks the row as incomplete so that it is never posted.
    bool setValue(int field, const QVariant& value);
    bool setValue(QStringView name, const QVariant& value);
    bool setText(QStringView name, const QString& value);
    bool setInt(QStringView name, int64_t value);
    bool setDouble(QStringView name, double value);
    bool setBool(QStringView name, bool value);
    bool setNull(QStringView name);
    // The same by field number (fieldIndex(), or a FieldMap); the common cases
    // are inline, for writers that set a few dozen fields of every row.
    inline bool setText(int field, const QString& value);
    inline bool setInt(int field, int64_t value);
    inline bool setDouble(int field, double value);
    inline bool setBool(int field, bool value);

    const QVariant& value(int field) const;
    const QVariant& value(QStringView name) const;
    bool isNull(QStringView name) const;
    int64_t asInt64(QStringView name) const;
    int asInt(QStringView name) const { return int(asInt64(name)); }
    double asDouble(QStringView name) const;
    QString asText(QStringView name) const;
    bool asBool(QStringView name) const { return asInt64(name) != 0; }

    QString lastError() const { return m_error; }

private:
    // Statements a cursor runs for every row are kept checked out with it, so
    // that a row costs no look-up of its SQL text in the database's cache.
    struct LocatePlan {
        QString keyFields; // as the caller names them
        bool caseInsensitive = false;
        std::vector<int> fields;
        QString sql;
        Statement stmt;
        // Kept rows by the hash of their key values, for look-ups among them
        // that compare whole keys only where the hash agrees; slotKey is each
        // slot's entry as of its last hashing (inIndex: whether it has one).
        bool indexed = false;
        size_t slots = 0; // the kept rows' slots when it was built
        std::unordered_multimap<uint64_t, uint32_t> keptIndex;
        std::vector<uint64_t> slotKey;
        std::vector<uint8_t> inIndex;
    };
    struct UpdatePlan {
        std::vector<uint8_t> mask; // the fields written, as m_dirty
        QString sql;
        Statement stmt;
        Database::WritePlan* queued = nullptr; // the same for the writer thread
    };
    // A recently asked field name and its field, found by the text's address and
    // checked against the name (callers pass the same literals row after row).
    struct NameSlot {
        const QChar* data = nullptr;
        qsizetype size = -1;
        int field = -1;
    };
    static constexpr size_t kNameSlots = 256; // the writers of one table use a few dozen names

    // The key values of a locate(), as given.
    struct KeyList {
        const QVariant* variants = nullptr; // either these
        const KeyValue* keys = nullptr;     // or these
        size_t size = 0;
        QVariant variant(size_t i) const { return variants ? variants[i] : keys[i].variant(); }
    };
    bool locateKeys(QStringView keyFields, const KeyList& values, bool caseInsensitive);
    // Converts key value i to what the column stores; false when it cannot be.
    static bool convertKey(const ColumnDef& col, const KeyList& values, size_t i, detail::DbCell& out);

    // The kept statement in slot, prepared anew when missing or from before a close.
    Statement* held(Statement& slot, const QString& sql);

    bool fail(const QString& message);
    // Store a value already converted for the field's column; an edit of a
    // row as stored leaves a field alone that keeps its value.
    bool assign(int field, const detail::DbCell& converted);
    inline bool assignInt(int field, int64_t value);
    inline bool assignReal(int field, double value);
    inline bool assignText(int field, const QString& value, int width);
    bool assignNull(int field);
    bool keepsValue(int field) const { return m_state == State::Edit && m_freshRow && !m_dirty[size_t(field)]; }
    bool markSet(int field)
    {
        m_dirty[size_t(field)] = 1;
        return true;
    }
    bool editing() const { return m_state == State::Edit || m_state == State::Insert; }
    // The typed setters' general way, for what their inline part does not take.
    bool setTextSlow(int field, const QString& value);
    bool setIntSlow(int field, int64_t value);
    bool setDoubleSlow(int field, double value);
    bool setBoolSlow(int field, bool value);
    // The column of a field that can be set now, else null.
    const ColumnDef* editableColumn(int field) const;
    bool failFromDb();
    bool ensureSchema();
    QString qualifiedName() const;
    QString selectList() const;
    bool loadRow(int64_t rowId);
    void readRow(const Statement& st, int firstColumn);
    void clearBuffer();
    bool buildSnapshot();
    bool dropPending();
    void invalidatePlans();

    // Rows kept in memory while the database queues writes, each as SQLite
    // gives it back, in slots by row id (a row's slot is its id's low bits).
    // A complete set (every row of a small table) answers look-ups and walks
    // without waiting for the queue; a partial one keeps the rows written or
    // read last. A complete set has all the slots it may ever have from its
    // start, in blocks made as rows come into them: a growing table never
    // moves its rows to more slots, so no look-up index of them is rebuilt.
    class RowCache {
    public:
        struct Row {
            int64_t rowId = 0;
            bool used = false;
            std::vector<detail::SqlValue> cells;
        };
        void clear();
        void reset(size_t slots);
        size_t size() const { return m_size; }
        size_t slotOf(int64_t rowId) const { return size_t(uint64_t(rowId) & (m_size - 1)); }
        // The slot's row, null where its block was never made.
        const Row* at(size_t slot) const
        {
            const std::unique_ptr<Row[]>& block = m_blocks[slot >> kBlockBits];
            return block ? &block[slot & (kBlockRows - 1)] : nullptr;
        }
        const Row* find(int64_t rowId) const;
        Row* find(int64_t rowId);
        // The slot for the row; with keepAll, null when another row holds it.
        Row* put(int64_t rowId, bool keepAll);
        void erase(int64_t rowId);
        // Calls fn(slot, row) for every slot in a made block, in slot order.
        template <typename Fn>
        void forEachSlot(Fn&& fn) const
        {
            for (size_t b = 0; b < m_blocks.size(); ++b) {
                if (!m_blocks[b])
                    continue;
                for (size_t i = 0; i < kBlockRows && (b << kBlockBits) + i < m_size; ++i)
                    fn((b << kBlockBits) + i, m_blocks[b][i]);
            }
        }

    private:
        static constexpr size_t kBlockBits = 9;
        static constexpr size_t kBlockRows = size_t(1) << kBlockBits;
        size_t m_size = 0; // slots, a power of two
        std::vector<std::unique_ptr<Row[]>> m_blocks;
    };
    // SQLite's column affinities, which decide what a stored value reads back as.
    enum class Affinity : uint8_t { Blob, Text, Numeric, Integer, Real };
    struct OrderTerm {
        int field = -1;
        bool descending = false;
    };

    bool queued() const;
    void checkCaches();
    void dropCaches();
    bool ownWrite();
    void keepRow(bool written);
    void keepEdit();
    void useKeptRow(const RowCache::Row& row);
    bool ensureComplete();
    bool orderTerms();
    int compareKept(const RowCache::Row& a, const RowCache::Row& b) const;
    int locateKept(LocatePlan& plan, const KeyList& values);
    // The look-up plans' indexes of kept rows follow a slot written anew, or
    // are built again at their next use.
    // edited: the slot's row was just edited (m_dirty names what changed).
    void hashSlot(size_t slot, bool edited = false);
    void hashAllSlots();
    void indexKept(LocatePlan& plan);
    uint64_t keptKeyHash(const LocatePlan& plan, const RowCache::Row& row) const;
    bool snapshotFromKept();
    // The walk goes on from the current row in the row ids just listed.
    void walkFromSnapshot();
    bool postQueuedInsert();
    // Room enough for the cells an op takes, or 0 when a cell is of no kind an op takes.
    static size_t queuedSize(const detail::DbCell& c);
    // seenAll gathers the code units of the texts (below 0x80: all ASCII).
    static char* queueValue(const detail::DbCell& c, Database::Op& op, char* at, char16_t& seenAll);
    bool postQueuedEdit(UpdatePlan& plan);
    // Room for every cell of the row in an op, 0 when one is of no kind an op takes.
    size_t queuedRowSize() const;
    // The op's values made the whole row (room: at least queuedRowSize()).
    void queueRow(Database::Op& op, size_t room, char16_t& seen);
    // The edit put into the still queued append of the row; false when it
    // cannot be (the writer took it, or the table was written since).
    bool refillQueuedInsert(char16_t& seen);
    // What a queued edit leaves: the memo, the kept row and the cursor
    // (seen: the code units of the texts queued).
    bool afterQueuedEdit(char16_t seen);
    bool hasTriggers();

    enum class MemoState { Off, Unbuilt, Ready };
    bool memoUsable();
    bool buildMemo();
    uint64_t memoHash(const detail::DbCell* const* values) const;
    void memoAfterInsert(uint64_t hash);
    uint64_t memoHashOfRow() const;
    void memoAfterEdit();
    int memoLocate(const KeyList& values); // 1 found, 0 not there, -1 ask SQLite

    Database* m_db = nullptr;
    QString m_name;
    uint64_t m_schemaId = 0;

    QString m_memoKey;
    std::vector<int> m_memoFields;
    MemoState m_memoState = MemoState::Off;
    const uint64_t* m_memoCounter = nullptr;
    uint64_t m_memoSeen = 0;
    int m_memoBuilds = 0;
    RowMemo m_memo; // key hash -> first rowid of the key
    // The memo hash of m_keyCells as the last look-up by the memo's key left them.
    uint64_t m_keyHash = 0;
    bool m_keyHashSet = false;
    // The texts of the row being kept (every field set, for an edit) are known to be ASCII.
    bool m_asciiRow = false;
    bool m_inMemory = false;
    State m_state = State::Inactive;

    detail::ColumnList m_columns;
    int m_autoIncField = -1;
    QString m_index;
    QString m_orderBy = QStringLiteral("rowid");

    // Row buffer and the fields set since append()/edit(); key values of a
    // look-up and a value being converted have cells of their own.
    std::vector<detail::DbCell> m_values;
    std::vector<detail::DbCell> m_keyCells;
    detail::DbCell m_scratch;
    std::vector<uint8_t> m_dirty;
    bool m_rowFailed = false;
    // The buffer holds the stored row as it is while nothing was written through
    // the connection since it was read: then an edit writes only the fields that
    // change, and an index over an unchanged field is left alone.
    int64_t m_rowChanges = -1; // the connection's change count when the buffer was read or written
    bool m_freshRow = false;   // set by edit(): the buffer matches the stored row
    bool m_touched = false;    // a field was set to the value it already had
    int64_t m_rowId = 0;
    bool m_haveRow = false;
    bool m_eof = true;

    // Row ids in index order, taken by first() and kept while no row is added or
    // removed through this cursor; edits and deletes in a walk stay safe.
    std::vector<int64_t> m_snapshot;
    size_t m_pos = 0;
    bool m_snapshotValid = false;

    QString m_insertSql;
    // The same naming the row id as its last value, for appends queued to a
    // table whose row id is no column (empty where a column is named so).
    QString m_rowIdInsertSql;
    Statement m_insertStmt;
    QString m_selectByIdSql;
    Statement m_selectByIdStmt;
    std::vector<LocatePlan> m_locatePlans;
    std::vector<UpdatePlan> m_updatePlans;
    std::vector<uint64_t> m_updatePlanKeys; // a hash of each plan's mask, for a quick search of many

    // With the database's writer thread: what the cursor knows of the table's
    // rows, all of it true while the table's write count moved only by this
    // cursor's own writes since m_seen.
    uint64_t* m_counter = nullptr;
    Database::RowIds* m_rowIds = nullptr;
    Database::WritePlan* m_insertPlan = nullptr;
    // The row this cursor appended last through the queue, while the table
    // has seen no other write since (m_insertCount): an edit of it that
    // comes before the writer took the append is made by filling the append
    // again, which spares the writer an update.
    bool m_sharedWrites = false; // another connection writes the table
    bool m_joinEdits = false;   // asked for
    bool m_joinAllowed = false; // and the table has no triggers
    int64_t m_insertRow = 0;
    uint64_t m_insertOp = 0;
    uint64_t m_insertCount = 0;
    uint64_t m_seen = 0;
    bool m_rowKnown = false; // the current row exists
    bool m_readsRows = false; // rows are read back: the ones written are kept too
    std::vector<Affinity> m_affinity;
    RowCache m_rows;
    bool m_complete = false; // m_rows holds every row
    bool m_completeRefused = false;
    int m_completeBuilds = 0;
    int m_orderState = 0; // 0 not looked at, 1 usable terms, -1 none
    std::vector<OrderTerm> m_orderTerms;
    detail::DbCell m_readScratch;
    QString m_existsSql;
    Statement m_existsStmt;
    mutable std::array<NameSlot, kNameSlots> m_nameSlots {};
    // A slot was written since they were last cleared: a table opened and
    // closed without a look-up by name (every session start opens them all)
    // skips clearing the lot.
    mutable bool m_nameSlotsUsed = false;
    QString m_error;
};

// The field numbers of a fixed list of names, for a writer that sets the same
// fields row after row: found by name once, and again only when the table
// object or its columns change. A name the table lacks gets -1, which a setter
// fails on as on an unknown field. One per call site, used by one thread.
template <size_t N>
class FieldMap {
public:
    explicit FieldMap(const std::array<const char16_t*, N>& names) : m_names(names) {}
    const int* of(const Table& table)
    {
        if (&table != m_table || table.schemaId() != m_schemaId) {
            for (size_t i = 0; i < N; ++i)
                m_index[i] = table.fieldIndex(QStringView(m_names[i]));
            m_table = &table;
            m_schemaId = table.schemaId();
        }
        return m_index.data();
    }

private:
    std::array<const char16_t*, N> m_names;
    const Table* m_table = nullptr;
    uint64_t m_schemaId = 0;
    std::array<int, N> m_index {};
};

// The typed setters by number store what setValue() would store for the
// value, without the general conversion, where the column takes the value as
// it is; anything else (and every failure, for its message) goes the general way.

inline bool Table::assignInt(int field, int64_t value)
{
    detail::DbCell& c = m_values[size_t(field)];
    if (keepsValue(field) && c.kind == detail::DbCell::Kind::Int && c.i == value) {
        m_touched = true;
        return true;
    }
    c.setInt(value);
    return markSet(field);
}

inline bool Table::assignReal(int field, double value)
{
    detail::DbCell& c = m_values[size_t(field)];
    if (keepsValue(field) && c.kind == detail::DbCell::Kind::Real && std::memcmp(&c.d, &value, sizeof value) == 0) {
        m_touched = true;
        return true;
    }
    c.setReal(value);
    return markSet(field);
}

inline bool Table::assignText(int field, const QString& value, int width)
{
    detail::DbCell& c = m_values[size_t(field)];
    const bool cut = width > 0 && value.size() > width;
    if (keepsValue(field) && c.kind == detail::DbCell::Kind::Text
        && QStringView(c.text) == (cut ? QStringView(value).left(width) : QStringView(value))) {
        m_touched = true;
        return true;
    }
    if (cut)
        c.setText(value.left(width));
    else
        c.setText(value);
    return markSet(field);
}

inline bool Table::setText(int field, const QString& value)
{
    if (editing() && size_t(field) < m_columns.size()) {
        const ColumnDef& col = m_columns[size_t(field)];
        if (col.type == ColumnType::String)
            return assignText(field, value, col.size);
    }
    return setTextSlow(field, value);
}

inline bool Table::setInt(int field, int64_t value)
{
    if (editing() && size_t(field) < m_columns.size()) {
        const ColumnType type = m_columns[size_t(field)].type;
        if (type == ColumnType::LargeInt || type == ColumnType::AutoInc
            || (type == ColumnType::Integer && value >= std::numeric_limits<int32_t>::min()
                && value <= std::numeric_limits<int32_t>::max()))
            return assignInt(field, value);
    }
    return setIntSlow(field, value);
}

inline bool Table::setDouble(int field, double value)
{
    if (editing() && size_t(field) < m_columns.size()) {
        const ColumnType type = m_columns[size_t(field)].type;
        if ((type == ColumnType::Float || type == ColumnType::DateTime) && std::isfinite(value))
            return assignReal(field, value);
        // A whole-number column stores the value rounded, as setValue() converts it.
        if ((type == ColumnType::LargeInt || type == ColumnType::AutoInc || type == ColumnType::Integer)
            && std::isfinite(value) && value >= -9.2e18 && value <= 9.2e18) {
            const int64_t rounded = int64_t(std::llround(value));
            if (type != ColumnType::Integer
                || (rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
                return assignInt(field, rounded);
        }
    }
    return setDoubleSlow(field, value);
}

inline bool Table::setBool(int field, bool value)
{
    if (editing() && size_t(field) < m_columns.size()) {
        const ColumnType type = m_columns[size_t(field)].type;
        if (type == ColumnType::Boolean || type == ColumnType::Integer || type == ColumnType::LargeInt
            || type == ColumnType::AutoInc)
            return assignInt(field, value ? 1 : 0);
    }
    return setBoolSlow(field, value);
}

} // namespace lv
