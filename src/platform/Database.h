#pragma once

// The program's database layer on SQLite: one connection per Database, prepared
// statements cached by their SQL text, schema helpers that keep the column types
// and text widths of the session tables, and batched write transactions. The
// table cursor built on it is in DbTable.h.
//
// A Database is used by one thread at a time; a second thread (the bridge) opens
// its own Database on the same file. With its writer thread on, appends and
// edits of known rows made through a Table are queued and run on the
// connection by a thread the Database owns; every other use of the connection
// first waits until the queue is done, so callers see the same results.

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class QTimer;

namespace lv {

// Quotes an identifier for SQL text ("name", inner quotes doubled). Every table,
// column and index name that goes into SQL goes through here.
QString sqlQuoteIdentifier(QStringView name);

// Moves a closed database file to a new name together with its write-ahead
// log and shared-memory files: the log of a program that was killed holds its
// last commits, and left behind it would be read into a new file of the old
// name. Orphaned log files of the new name go first. False (nothing moved)
// when the file itself cannot be moved, also when the new name is taken.
// A file this process holds open as a database is never moved: false then too.
// Log files moved along are read into the moved file, which then has none.
bool moveDatabaseFile(const QString& from, const QString& to);

// True when `fileName` is a database file a connection of this process holds
// open, or that file's "-wal", "-shm" or "-journal" file. POSIX locks belong to
// the process, and closing any descriptor of a file drops all of them: SQLite's
// locks on a database end when anything else in the process opens and closes
// the file. Such a file is copied, packed or sent only through SQLite; every
// routine that reads a file by a descriptor of its own asks here first.
bool isOpenDatabaseFile(const QString& fileName);
// The text that says so, for a message or a log.
QString openDatabaseFileText(const QString& fileName);

// Column types of the session tables. Text widths are kept in the declared type
// (VARCHAR(n)) so that an opened table reports the widths it was made with.
enum class ColumnType { AutoInc, String, Integer, LargeInt, Float, DateTime, Boolean };

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Integer;
    int size = 0; // characters, for String; 0 means unbounded
};

struct IndexDef {
    QString name;
    QStringList fields;
    QList<bool> descending; // per field; missing entries are ascending
    bool primary = false;   // on an AutoInc column this is the row id itself
    bool unique = false;
    bool caseInsensitive = false;
};

// "Laps,ElapsedTime" or "Number; StartTime" as a trimmed list of names.
QStringList splitFieldList(QStringView list);

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QList<IndexDef> indexes;
};

// The declared SQL type of a column ("VARCHAR(20)", "INTEGER", ...).
QString declaredType(const ColumnDef& column);
// The column as read back from a declared type and the primary-key flag.
ColumnDef columnFromDeclared(const QString& name, const QString& declared, bool primaryKey);

class Database;

namespace detail {

// A value as a row holds it, for a write queued to the writer thread and for
// the rows a table cursor keeps in memory.
struct SqlValue {
    enum class Kind : uint8_t { Null, Int, Real, Text };
    Kind kind = Kind::Null;
    int64_t i = 0;
    double d = 0;
    QString text;
};

} // namespace detail

// A checked-out prepared statement. It goes back to its database's cache, reset
// and with its values cleared, when the handle is destroyed; so a handle must
// not outlive its Database, and one left mid-step keeps its table locked. Parameter and column
// numbers: parameters from 1 (as in SQL "?1"), columns from 0.
class Statement {
public:
    enum Result { Row, Done, Error };

    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool isValid() const { return m_stmt != nullptr; }
    // Still usable: valid, and its database has not been closed, nor its
    // schema changed through it, since it was prepared. A statement kept for
    // reuse is prepared again when this is false.
    bool isCurrent() const;

    void bindNull(int index);
    void bindInt(int index, int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, QStringView value);
    // Column `column` of the row `from` stands on, as SQLite holds it (no
    // conversion): rows copied between databases keep their values exactly.
    void bindColumn(int index, const Statement& from, int column);
    void bindBool(int index, bool value) { bindInt(index, value ? 1 : 0); }
    // QString, numbers, Booleans, QDateTime (as days since 30 December 1899)
    // and null; anything else binds as its text.
    void bindValue(int index, const QVariant& value);
    int parameterCount() const;

    Result step();
    // Steps to the end; false on an error (the text is in the database's lastError()).
    bool exec();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    // The declared type of a result column taken straight from a table column
    // ("VARCHAR(4)", "FLOAT"); empty for an expression.
    QString declaredType(int column) const;
    // True when the statement does not write the database (SQLite's own answer).
    bool isReadOnly() const;
    int columnIndex(QStringView name) const; // -1 when absent; letter case ignored
    bool isNull(int column) const;
    int64_t int64Value(int column) const;
    int intValue(int column) const { return int(int64Value(column)); }
    double doubleValue(int column) const;
    QString textValue(int column) const;
    // The column's text as the UTF-8 SQLite holds, without a conversion; null
    // for SQL NULL. Valid until the next step, reset or read of the column in another form.
    QByteArrayView utf8Value(int column) const;
    QVariant value(int column) const;

private:
    friend class Database;
    friend class Table; // binds and reads its row buffer without going through QVariant
    Statement(Database* db, sqlite3_stmt* stmt, const QString& sql, int epoch);
    // The epoch it goes back to the cache with; one the database never has drops it.
    int returnEpoch() const;

    Database* m_db = nullptr;
    int m_epoch = 0;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql; // key of the cache slot it returns to
    bool m_started = false; // first step done
    bool m_write = false;   // a statement that changes the database
    bool m_schema = false;  // a statement that changes the schema (CREATE, DROP, ALTER …)
};

class Database {
public:
    // Why an open failed, for the caller's fallbacks.
    enum class OpenError {
        None,
        CannotCreate, // missing file that cannot be made (folder missing or not writable)
        Locked,       // the file is held by another connection
        Corrupt,      // not a database, or damaged
        ReadOnly,     // exists but cannot be written
        Other,
    };

    struct OpenOptions {
        bool create = true;         // make the file when missing
        int busyTimeoutMs = 5000;   // how long a write waits for another connection
        // Reads only: nothing run on the connection can change the file (never created).
        bool readOnly = false;
    };

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (and when allowed creates) the file; the content is SQLite whatever
    // the extension. WAL journal, synchronous=NORMAL. The file is read once so
    // that a held or damaged file fails here rather than on the first write.
    bool open(const QString& fileName, const OpenOptions& options);
    bool open(const QString& fileName) { return open(fileName, OpenOptions()); }
    bool openInMemory();
    void close(); // commits pending writes first
    bool isOpen() const { return m_db != nullptr; }
    QString fileName() const { return m_fileName; }
    bool isInMemory() const { return m_inMemory; }

    // The name under which other code addresses this database ("TnS", "Weather").
    QString databaseName() const { return m_name; }
    void setDatabaseName(const QString& name) { m_name = name; }

    QString lastError() const
    {
        drainConst();
        return m_lastError;
    }
    int lastErrorCode() const
    {
        drainConst();
        return m_lastErrorCode;
    }
    OpenError openError() const { return m_openError; }

    // Runs SQL without values (DDL, PRAGMA); more than one statement allowed.
    bool exec(const QString& sql);
    // A cached prepared statement; invalid (with lastError()) when the SQL is bad.
    Statement prepare(const QString& sql);
    // Runs one statement with positional values; false on an error.
    bool exec(const QString& sql, const QVariantList& values);

    int64_t lastInsertRowId() const;
    int changes() const;
    // Rows inserted, changed or deleted through this connection since it opened.
    int64_t totalChanges() const;

    // Schema. "schema" is "main" for the file and "temp" for in-memory tables of
    // this connection (which shadow file tables of the same name in plain SQL).
    bool tableExists(const QString& table, const QString& schema = QStringLiteral("main"));
    // The tables in the order they were made (SQLite's own left out).
    QStringList tableNames(const QString& schema = QStringLiteral("main"));
    QList<ColumnDef> columns(const QString& table, const QString& schema = QStringLiteral("main"));
    // Index names as defined (not the stored names, which carry the table's name).
    QStringList indexNames(const QString& table, const QString& schema = QStringLiteral("main"));
    // ORDER BY terms of the named index ("" for the primary order), ending in rowid.
    QString indexOrderBy(const QString& table, const QString& index, const QString& schema = QStringLiteral("main"));
    bool createTable(const TableDef& def, const QString& schema = QStringLiteral("main"));
    bool createIndex(const QString& table, const IndexDef& index, const QString& schema = QStringLiteral("main"));
    // The named indexes of the definition, made where missing (others of the
    // definition are left alone), and dropped where present: for indexes that
    // only readers of a finished file need, built once instead of row by row.
    bool createIndexes(const TableDef& def, const QStringList& names, const QString& schema = QStringLiteral("main"));
    bool dropIndexes(const QString& table, const QStringList& names, const QString& schema = QStringLiteral("main"));

    // How index builds sort their keys. Plain sorts all of an index's keys in
    // memory at once. Runs sorts them in runs of about a megabyte, each within
    // the processor's cache, written to temporary files and merged: on tables
    // of hundreds of thousands of rows the build takes a half to a third of
    // the time. Runs shrinks the page cache while it holds (Plain gives the
    // cache back). The setting changes only outside a transaction: false,
    // and nothing changed, inside one or on an error.
    enum class IndexSort { Plain, Runs };
    bool setIndexSort(IndexSort sort);
    IndexSort indexSort() const { return m_indexSort; }
    // The file's journal. A file is opened with the write-ahead log; a bulk
    // write that only adds pages (building indexes) leaves it for the rollback
    // journal, so that its pages are written to the file once, not to the log
    // and then again into the file when the log is copied. Changing it does not
    // wait: false, and the journal as it was, inside a transaction, in memory,
    // or while another connection (a reader) has the file open.
    enum class Journal { Wal, Rollback };
    bool setJournal(Journal journal);
    Journal journal() const { return m_journal; }
    // Creates the table, or brings an existing one up to the definition: missing
    // columns are added and missing indexes made; nothing is dropped.
    bool ensureTable(const TableDef& def, const QString& schema = QStringLiteral("main"));
    bool dropTable(const QString& table, const QString& schema = QStringLiteral("main"));
    bool emptyTable(const QString& table, const QString& schema = QStringLiteral("main"));

    // Write batching: with a batch size above 0 every write joins one open
    // transaction that is committed after that many writes or by commitPending()
    // (a timer calls it; see TransactionBatcher). 0 commits each write at once.
    void setBatchSize(int rows);
    int batchSize() const { return m_batchSize; }
    bool commitPending();
    // The same without waiting, for a caller whose writes go to the writer
    // thread: the commit joins the queue behind them and the writer makes it.
    // Row ids stay foretold across it, so it is only for a connection that
    // alone writes the tables it queues for (another's appends would take
    // them). A failure is reported as a queued write's. Without a writer
    // thread it is commitPending(); a batch that writes made at once opened
    // is committed by the writer too (nothing to commit, or a savepoint still
    // open: nothing happens).
    bool commitQueued();
    bool inTransaction() const;

    // A savepoint: everything between its start and commit() lands whole or not
    // at all. It nests inside a batch and inside other Transactions.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool isActive() const { return m_active; }
        bool commit();
        void rollback();

    private:
        Database& m_db;
        bool m_active = false;
        uint64_t m_schemaChanges = 0; // the database's count when it began
    };

    // The raw connection, after every queued write is done; nothing may be
    // queued while it is used.
    sqlite3* handle() const;

    // The writer thread (off by default): appends and edits of known rows made
    // through a Table are queued and run in order by a thread of this Database,
    // in the same transaction batches. Anything else that uses the connection
    // (reads, other SQL, schema, commits, close) first waits until the queue is
    // done. An error of a queued write is reported at that point, through
    // lastError() and the queued-error handler, and writes are made at once
    // again until the file is opened anew.
    void setWriterThread(bool on);
    bool writerThread() const { return m_writerOn; }
    void setQueuedErrorHandler(std::function<void(const QString&)> handler) { m_queuedErrorHandler = std::move(handler); }
    // Waits until every queued write is done (and reports its errors).
    void waitForWrites() { drain(); }
    // Whether queued writes are not yet done, found without waiting: a read now
    // would wait for them (a window can put its read off instead).
    bool writesQueued() const
    {
        return m_queuedSince != 0 && m_tail.load(std::memory_order_acquire) != m_head.load(std::memory_order_relaxed);
    }
    // How often a caller had to wait for queued writes.
    int64_t writeWaits() const { return m_writeWaits; }
    // The waits of a caller for a writer thread: for its queue to empty, for
    // room in it, or for a commit queued on the file by another connection.
    // A meter set here (one for the process, null for none) is told of each
    // such wait of a millisecond or more, on the waiting thread, after it,
    // and of each commit of a writer thread that long, on that thread: what
    // holds up the interface thread shows apart from its own work.
    enum class WriterWait { Queue, Room, FileCommit, WriterCommit };
    using WriterWaitMeter = void (*)(WriterWait kind, double ms);
    static void setWriterWaitMeter(WriterWaitMeter meter);
    // The share of the writer's queue taken (0 without the writer thread): a
    // caller that can leave its work for later does so before it fills the
    // queue, which makes it wait until the writer emptied half of it.
    double writerQueueFill() const
    {
        if (!m_writerOn || m_ops.empty())
            return 0;
        return double(m_head.load(std::memory_order_relaxed) - m_tail.load(std::memory_order_relaxed)) / double(m_ops.size());
    }

    // Copies the write-ahead log into the file on a thread and connection of
    // its own, once a commit left it holding `pages` pages or more (in place
    // of the connection's own copy at the commit that reaches them, which
    // holds up whoever commits): a file written through the writer thread
    // then never waits for the copy. A passive copy, it gives way to the
    // writers. Until the file is closed; 0 turns it off (the copy is then the
    // connection's own again, at SQLite's default size). A file only.
    void setBackgroundCheckpoints(int pages);
    // Copies made so far by that thread that moved pages into the file.
    int64_t backgroundCheckpoints() const { return m_checkpointsMade.load(); }

    // A count of the changes to the named table through this connection. It
    // moves with every row written to the table, and also with every change it
    // cannot tell apart (a whole-table delete, SQL run by exec(), a rollback,
    // a close): an unchanged count means the table is as this connection
    // last saw it. The counter lives as long as the Database.
    const uint64_t* writeCounter(const QString& table);

private:
    friend class Statement;
    friend class Table;

    // A write statement run by the writer thread, known by its SQL text; its
    // prepared form belongs to the writer and lives until the file is closed.
    struct WritePlan {
        QByteArray sql;
        sqlite3_stmt* stmt = nullptr;
        // An insert that names the row id itself, as its last parameter: the
        // append of a table whose row id is no column of its own.
        bool rowIdLast = false;
    };
    // What is known of a table's rows for appends with row ids of our own: the
    // next row id, valid while the table's write count is as it was left.
    struct RowIds {
        QString schema;
        QString table;
        uint64_t* counter = nullptr;
        uint64_t seen = 0;
        int64_t next = 0;
        bool known = false;
        // Whether SQLite picks the row id as we do, as of the schema count
        // it was looked at (-1: not looked at); by the kind of row id.
        int8_t ownKey = -1;
        int8_t implicitKey = -1;
        uint64_t keySchema = 0;
    };
    enum class OpKind : uint8_t { Insert, Update, Commit };
    // An op's values, packed one after another so that the writer reads a
    // row in a few cache lines: a tag byte, then 8 bytes of a number, or the
    // length and bytes of an ASCII text (bound as the UTF-8 the file stores),
    // or the index of any other text in the op's strings.
    enum Tag : uint8_t { TagNull, TagInt, TagReal, TagAscii, TagText };
    // Who has an op: queued (free for its caller to fill again while the
    // writer has not taken it), being filled again, or taken by the writer.
    enum OpState : uint8_t { OpQueued, OpRefilling, OpTaken };
    struct alignas(64) Op {
        OpKind kind = OpKind::Insert;
        uint8_t state = OpQueued; // OpState, only through std::atomic_ref once queued
        WritePlan* plan = nullptr;
        int64_t rowId = 0;
        int count = 0;
        size_t used = 0;
        std::vector<char> bytes; // kept between uses of the slot
        std::vector<QString> texts;
        // Space for n more bytes at the end, not yet counted as used.
        char* reserve(size_t n)
        {
            if (used + n > bytes.size())
                bytes.resize(std::max(used + n, bytes.size() * 2));
            return bytes.data() + used;
        }
        char* room(size_t n)
        {
            if (used + n > bytes.size())
                bytes.resize(std::max(used + n, bytes.size() * 2));
            char* at = bytes.data() + used;
            used += n;
            return at;
        }
        void start()
        {
            used = 0;
            count = 0;
            texts.clear();
        }
    };

    // True while writes go to the writer thread.
    bool queueing() const { return m_writerOn && !m_writerFailed && m_db; }
    // rowIdLast: the insert names the row id as its last parameter; set once,
    // when the plan is made, as the writer thread may be reading it.
    WritePlan* writePlan(const QString& sql, bool rowIdLast = false);
    RowIds* rowIds(const QString& schema, const QString& table);
    // The row id an append to the table gets next, 0 when it cannot be known.
    // implicit: the table's row id is no column of it (no primary key), and
    // the append names the id it gets; else its one INTEGER key column is it.
    int64_t nextRowId(RowIds* ids, bool implicit = false);
    // An op slot to fill (the queue stays locked until commitOp/abortOp).
    Op& beginOp();
    // Queues the filled op as one row changed in the table (ids: the table's
    // row ids, which an insert takes the next of).
    void commitOp(uint64_t* counter, RowIds* ids, bool insert);
    void abortOp();
    // The number of the op queued last (valid after a commitOp()).
    uint64_t lastOp() const { return m_head.load(std::memory_order_relaxed) - 1; }
    // The queued op of that number, to be filled again with its row's new
    // values, when the writer has not taken it yet and it is still the
    // append of that row by that plan (numbers start again when the writer
    // does); else null. The writer waits for it until refilled() hands it
    // back, which counts it as one more row changed in the table.
    Op* refill(uint64_t number, const WritePlan* plan, int64_t rowId);
    void refilled(Op& op, uint64_t* counter, RowIds* ids);
    // One more row changed in the table by the queue (an insert takes the
    // next row id).
    void countQueuedRow(uint64_t* counter, RowIds* ids, bool insert);
    // The writer's hold of an op before running it.
    static void takeOp(Op& op);
    void drain()
    {
        if (m_queuedSince != 0)
            drainSlow();
    }
    void drainConst() const { const_cast<Database*>(this)->drain(); }
    void drainSlow();
    void reportQueuedErrors();
    void writerLoop();
    void runOp(Op& op);
    void stopWriter();
    // Moves with every row written through the connection, queued or not, and
    // never goes back: a row buffer read at one value is as stored while it holds.
    int64_t changeStamp();

    void setError(int code, const QString& context);
    void clearError();
    bool rawExec(const char* sql);
    void finalizeAll();
    void returnStatement(const QString& sql, sqlite3_stmt* stmt, int epoch);
    // The schema changed through this connection: a statement prepared before
    // would still name the old columns until its first step, so none is used again.
    void schemaChanged();
    void beforeWrite();
    void afterWrite();
    bool commitBatch();
    bool configureOpened(const OpenOptions& options);
    static void updateHook(void* self, int op, const char* database, const char* table, int64_t rowId);
    void bumpWriteCounters();

    struct WriteCounter {
        QByteArray table; // as UTF-8, compared without regard to letter case
        uint64_t count = 0;
    };

    // The commits queued by commitQueued() and not yet made, over every
    // connection of this process to the same file: a read on any connection
    // (a reader beside the writer's) first waits for them, so that it sees
    // what commits made at once would have shown.
    struct FileCommits {
        std::atomic<int64_t> pending {0};
    };
    static std::shared_ptr<FileCommits> fileCommitsOf(const QString& fileName);
    void waitForFileCommits() const;

    sqlite3* m_db = nullptr;
    std::shared_ptr<FileCommits> m_fileCommits; // a file's only
    QString m_fileName;
    QString m_name;
    bool m_inMemory = false;
    QString m_lastError;
    int m_lastErrorCode = 0;
    OpenError m_openError = OpenError::None;

    // Idle prepared statements by SQL text; checked-out ones are not in the list,
    // so the same SQL can be in use twice (a nested loop) without clashing.
    QHash<QString, std::vector<sqlite3_stmt*>> m_cache;
    int m_checkedOut = 0;
    int m_epoch = 0; // grows at every close and schema change, so that holders of cached plans re-fetch
    uint64_t m_schemaChanges = 0;
    // Set by the authorizer when SQL that changes the schema is compiled.
    std::atomic<bool> m_schemaCompiled {false};

    std::vector<std::unique_ptr<WriteCounter>> m_writeCounters; // kept until the Database goes
    uint64_t m_rowWrites = 0; // rows reported by the update hook

    int m_batchSize = 0;
    int m_savepointDepth = 0;
    IndexSort m_indexSort = IndexSort::Plain;
    Journal m_journal = Journal::Wal;
    int m_busyTimeoutMs = 0;
    int64_t m_plainCacheSize = 0; // PRAGMA cache_size while the sort is Runs

    // Writer thread. The queue is a ring of op slots; the caller fills the
    // slot at m_head and publishes it by moving m_head, the writer runs
    // [m_tail, m_head) and frees the slots by moving m_tail, so a row takes no
    // lock; m_queueMutex guards the waits of either side. The connection is
    // touched by the writer only while ops are unfinished, and by the caller
    // only after drain() found none.
    //
    // What the writer writes at every row (the batch count, the hook's row
    // count) and what the caller reads or writes at every row (the switches,
    // the head, the stamps) lie on cache lines of their own, or each row would
    // move a line between the two cores.
    alignas(64) int m_pendingWrites = 0; // writes in the open batch
    bool m_batchOpen = false;
    int64_t m_writerRows = 0;      // rows the update hook saw the writer change
    bool m_writerSurprise = false; // an op changed other than its one row (a trigger)
    alignas(64) bool m_writerOn = false;
    bool m_writerFailed = false; // a queued write failed: no queueing until the next open
    std::thread m_writer;
    std::mutex m_queueMutex;
    std::condition_variable m_work;  // the writer waits for ops
    std::condition_variable m_done;  // the caller waits for the queue to empty
    std::condition_variable m_space; // the caller waits for free slots
    std::vector<Op> m_ops;
    std::atomic<uint64_t> m_head {0}; // moved by the caller only
    int64_t m_queuedSince = 0; // ops queued since the queue was last found empty
    int64_t m_stampBase = 0;   // the connection's change count when the first of them was queued
    int64_t m_stampOffset = 0;
    alignas(64) std::atomic<uint64_t> m_tail {0}; // moved by the writer only
    bool m_stop = false;
    bool m_flush = false; // a caller waits for the queue to empty
    std::atomic<bool> m_writerWaiting {false}; // set by the writer under the mutex, read by the caller without it
    bool m_callerWaiting = false;
    struct QueuedError {
        int code = 0;
        QString text;
    };
    std::vector<QueuedError> m_queuedErrors; // written by the writer, read after drain()
    std::function<void(const QString&)> m_queuedErrorHandler;
    alignas(64) int64_t m_writeWaits = 0;

    // Background checkpoints: the WAL hook (on whichever thread commits) wakes
    // the checkpoint thread, which has a connection of its own.
    void stopCheckpoints();
    static int walHook(void* self, sqlite3* db, const char* name, int pages);
    int m_checkpointPages = 0;
    std::thread m_checkpointer;
    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWake;
    bool m_checkpointDue = false;
    bool m_checkpointStop = false;
    std::atomic<int64_t> m_checkpointsMade {0};
    QHash<QString, WritePlan*> m_planIndex;
    std::vector<std::unique_ptr<WritePlan>> m_plans; // kept until the Database goes
    std::vector<std::unique_ptr<RowIds>> m_rowIds;   // kept until the Database goes
};

// Commits a database's batched writes every few hundred milliseconds so that a
// busy session neither commits row by row nor holds rows back for long.
class TransactionBatcher : public QObject {
    Q_OBJECT
public:
    TransactionBatcher(Database& db, int rowsPerCommit, int intervalMs, QObject* parent = nullptr);
    ~TransactionBatcher() override;
    void commitNow();
    // With queued commits the timer's commit joins the writer thread's queue
    // behind the rows (Database::commitQueued), so the thread of the timer
    // neither waits for the queue nor writes the file. Only for a connection
    // that alone writes its file; off by default.
    void setQueuedCommits(bool on) { m_queued = on; }

private:
    Database& m_db;
    QTimer* m_timer;
    bool m_queued = false;
};

} // namespace lv
