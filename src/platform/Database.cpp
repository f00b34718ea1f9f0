#include "platform/Database.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <limits>
#include <optional>

namespace lv {

QString sqlQuoteIdentifier(QStringView name)
{
    QString out;
    out.reserve(name.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : name) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QStringList splitFieldList(QStringView list)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == QLatin1Char(',') || list[i] == QLatin1Char(';')) {
            const QStringView part = list.mid(start, i - start).trimmed();
            if (!part.isEmpty())
                out << part.toString();
            start = i + 1;
        }
    }
    return out;
}

namespace {

// A file by its device and inode, so that a second name of it (a link, a
// relative path, a name it was moved to) is the same file.
struct FileKey
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> fileKeyOf(const QString& fileName)
{
    struct stat st {};
    if (fileName.isEmpty() || ::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return std::nullopt;
    return FileKey {st.st_dev, st.st_ino};
}

// The files the connections of this process hold open, one entry per connection.
struct OpenFiles
{
    std::mutex mutex;
    std::vector<std::pair<const void*, FileKey>> held;
};

OpenFiles& openFiles()
{
    // Never destroyed: a database kept in a static closes after the statics
    // of this file would be gone.
    static OpenFiles* const files = new OpenFiles;
    return *files;
}

void noteOpenFile(const void* connection, const QString& fileName)
{
    const std::optional<FileKey> key = fileKeyOf(fileName);
    if (!key)
        return;
    OpenFiles& files = openFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    files.held.emplace_back(connection, *key);
}

void forgetOpenFile(const void* connection)
{
    OpenFiles& files = openFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    std::erase_if(files.held, [connection](const auto& entry) { return entry.first == connection; });
}

// A file SQLite made: its header. SQLite drops a log beside a file too short
// to hold a page, so anything else is left as it is. Read only of a file no
// connection of this process holds.
bool isSqliteFile(const QString& fileName)
{
    static constexpr char kHeader[] = "SQLite format 3";
    QFile file(fileName);
    return file.size() >= 512 && file.open(QIODevice::ReadOnly)
        && file.read(sizeof kHeader) == QByteArray(kHeader, sizeof kHeader);
}

} // namespace

bool isOpenDatabaseFile(const QString& fileName)
{
    QStringList names {fileName};
    for (const QLatin1String companion : {QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")}) {
        if (fileName.endsWith(companion))
            names << fileName.chopped(companion.size());
    }
    OpenFiles& files = openFiles();
    for (const QString& name : names) {
        const std::optional<FileKey> key = fileKeyOf(name);
        if (!key)
            continue;
        std::lock_guard<std::mutex> lock(files.mutex);
        if (std::any_of(files.held.begin(), files.held.end(), [&](const auto& entry) { return entry.second == *key; }))
            return true;
    }
    return false;
}

QString openDatabaseFileText(const QString& fileName)
{
    return QStringLiteral("%1 is a database in use by this program; it is read only through the database.").arg(fileName);
}

bool moveDatabaseFile(const QString& from, const QString& to)
{
    static const char* const kCompanions[] = {"-wal", "-shm"};
    if (QFileInfo::exists(to) || !QFileInfo::exists(from))
        return false;
    // Its connections would go on under the new name, keeping the old name's
    // log and shared-memory files beside nothing.
    if (isOpenDatabaseFile(from) || isOpenDatabaseFile(to))
        return false;
    for (const char* suffix : kCompanions)
        QFile::remove(to + QLatin1String(suffix));
    if (!QFile::rename(from, to))
        return false;
    bool companions = false;
    for (const char* suffix : kCompanions) {
        const QString companion = from + QLatin1String(suffix);
        if (QFileInfo::exists(companion) && QFile::rename(companion, to + QLatin1String(suffix)))
            companions = true;
    }
    // A log left by a program that ended without closing the file is read
    // into it now, and SQLite removes the log files when its connection
    // closes: the kept file is never opened again by this program.
    if (companions && isSqliteFile(to)) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(to).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
    return true;
}

QString declaredType(const ColumnDef& column)
{
    switch (column.type) {
    case ColumnType::AutoInc: return QStringLiteral("INTEGER PRIMARY KEY");
    case ColumnType::String:
        return column.size > 0 ? QStringLiteral("VARCHAR(%1)").arg(column.size) : QStringLiteral("TEXT");
    case ColumnType::Integer: return QStringLiteral("INTEGER");
    case ColumnType::LargeInt: return QStringLiteral("BIGINT");
    case ColumnType::Float: return QStringLiteral("DOUBLE");
    case ColumnType::DateTime: return QStringLiteral("DATETIME");
    case ColumnType::Boolean: return QStringLiteral("BOOLEAN");
    }
    return QStringLiteral("INTEGER");
}

ColumnDef columnFromDeclared(const QString& name, const QString& declared, bool primaryKey)
{
    ColumnDef c;
    c.name = name;
    const QString t = declared.trimmed().toUpper();
    if (t.startsWith(QLatin1String("VARCHAR")) || t.startsWith(QLatin1String("CHAR"))
        || t.startsWith(QLatin1String("NVARCHAR")) || t == QLatin1String("TEXT") || t.contains(QLatin1String("CLOB"))) {
        c.type = ColumnType::String;
        const qsizetype open = t.indexOf(QLatin1Char('('));
        const qsizetype close = t.indexOf(QLatin1Char(')'));
        if (open > 0 && close > open)
            c.size = t.mid(open + 1, close - open - 1).trimmed().toInt();
    } else if (t == QLatin1String("INTEGER") && primaryKey) {
        c.type = ColumnType::AutoInc;
    } else if (t == QLatin1String("BIGINT") || t == QLatin1String("LARGEINT")) {
        c.type = ColumnType::LargeInt;
    } else if (t.contains(QLatin1String("INT"))) {
        c.type = ColumnType::Integer;
    } else if (t == QLatin1String("DATETIME") || t == QLatin1String("DATE") || t == QLatin1String("TIME")) {
        c.type = ColumnType::DateTime;
    } else if (t == QLatin1String("BOOLEAN") || t == QLatin1String("BOOL")) {
        c.type = ColumnType::Boolean;
    } else if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB"))
               || t.isEmpty()) {
        c.type = ColumnType::Float;
    } else {
        c.type = ColumnType::String;
    }
    return c;
}

namespace {

// Days since 30 December 1899 in the value's own time zone, as the session
// tables store date-times.
double toDelphiDays(const QDateTime& dt)
{
    static const QDate base(1899, 12, 30);
    const qint64 days = base.daysTo(dt.date());
    return double(days) + double(dt.time().msecsSinceStartOfDay()) / 86400000.0;
}

// The Database whose writer thread this is, if any: its update hook and
// errors are the writer's, not the caller's.
thread_local const Database* tlWriterOf = nullptr;

std::atomic<Database::WriterWaitMeter> gWriterWaitMeter {nullptr};

// Tells the meter of a wait that began at `start`, when it took a millisecond or more.
void meterWriterWait(Database::WriterWait kind, std::chrono::steady_clock::time_point start)
{
    const Database::WriterWaitMeter meter = gWriterWaitMeter.load(std::memory_order_relaxed);
    if (!meter)
        return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms >= 1)
        meter(kind, ms);
}

// Authorizer actions that change what tables, columns and indexes there are.
bool changesSchema(int action)
{
    switch (action) {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
        return true;
    default:
        return false;
    }
}

QString stmtSqlText(sqlite3_stmt* stmt)
{
    const char* s = sqlite3_sql(stmt);
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

// ---------------------------------------------------------------------------
// Statement

Statement::Statement(Database* db, sqlite3_stmt* stmt, const QString& sql, int epoch)
    : m_db(db), m_epoch(epoch), m_stmt(stmt), m_sql(sql)
{
    m_write = !sqlite3_stmt_readonly(stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_epoch(other.m_epoch), m_stmt(other.m_stmt), m_sql(std::move(other.m_sql)),
      m_started(other.m_started), m_write(other.m_write), m_schema(other.m_schema)
{
    other.m_stmt = nullptr;
    other.m_db = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        if (m_stmt && m_db)
            m_db->returnStatement(m_sql, m_stmt, returnEpoch());
        m_db = other.m_db;
        m_epoch = other.m_epoch;
        m_stmt = other.m_stmt;
        m_sql = std::move(other.m_sql);
        m_started = other.m_started;
        m_write = other.m_write;
        m_schema = other.m_schema;
        other.m_stmt = nullptr;
        other.m_db = nullptr;
    }
    return *this;
}

Statement::~Statement()
{
    if (m_stmt && m_db)
        m_db->returnStatement(m_sql, m_stmt, returnEpoch());
}

int Statement::returnEpoch() const
{
    // A statement that changes the schema is not kept: taken from the cache
    // again, it would no longer be known as one.
    return m_schema ? -1 : m_epoch;
}

bool Statement::isCurrent() const
{
    return m_stmt && m_db && m_db->m_db && m_epoch == m_db->m_epoch;
}

void Statement::bindNull(int index)
{
    if (m_stmt) {
        m_db->drain();
        sqlite3_bind_null(m_stmt, index);
    }
}

void Statement::bindInt(int index, int64_t value)
{
    if (m_stmt) {
        m_db->drain();
        sqlite3_bind_int64(m_stmt, index, value);
    }
}

void Statement::bindDouble(int index, double value)
{
    if (m_stmt) {
        m_db->drain();
        sqlite3_bind_double(m_stmt, index, value);
    }
}

void Statement::bindColumn(int index, const Statement& from, int column)
{
    if (!m_stmt || !from.m_stmt)
        return;
    m_db->drain();
    sqlite3_bind_value(m_stmt, index, sqlite3_column_value(from.m_stmt, column));
}

void Statement::bindText(int index, QStringView value)
{
    if (!m_stmt)
        return;
    m_db->drain();
    // Short ASCII texts (nearly every value of the feed) are handed over as the
    // UTF-8 the file stores, which saves SQLite a conversion and an allocation.
    constexpr qsizetype kShort = 128;
    if (value.size() <= kShort) {
        char bytes[kShort];
        const char16_t* units = value.utf16();
        qsizetype i = 0;
        for (; i < value.size() && units[i] < 0x80; ++i)
            bytes[i] = char(units[i]);
        if (i == value.size()) {
            sqlite3_bind_text(m_stmt, index, bytes, int(i), SQLITE_TRANSIENT);
            return;
        }
    }
    sqlite3_bind_text16(m_stmt, index, value.utf16() ? static_cast<const void*>(value.utf16()) : "",
                        int(value.size() * 2), SQLITE_TRANSIENT);
}

void Statement::bindValue(int index, const QVariant& value)
{
    if (!m_stmt)
        return;
    if (!value.isValid() || value.isNull()) {
        bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool: bindInt(index, value.toBool() ? 1 : 0); break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong: bindInt(index, value.toLongLong()); break;
    case QMetaType::ULongLong: bindInt(index, int64_t(value.toULongLong())); break;
    case QMetaType::Double:
    case QMetaType::Float: bindDouble(index, value.toDouble()); break;
    case QMetaType::QString: bindText(index, *static_cast<const QString*>(value.constData())); break;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        m_db->drain();
        sqlite3_bind_blob(m_stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QDateTime: bindDouble(index, toDelphiDays(value.toDateTime())); break;
    case QMetaType::QDate: bindDouble(index, double(QDate(1899, 12, 30).daysTo(value.toDate()))); break;
    default: bindText(index, value.toString()); break;
    }
}

int Statement::parameterCount() const
{
    if (!m_stmt)
        return 0;
    m_db->drain();
    return sqlite3_bind_parameter_count(m_stmt);
}

Statement::Result Statement::step()
{
    if (!m_stmt || !m_db)
        return Error;
    m_db->drain();
    m_db->waitForFileCommits();
    if (!m_started) {
        m_started = true;
        if (m_write)
            m_db->beforeWrite();
    }
    const uint64_t rowsBefore = m_db->m_rowWrites;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return Row;
    if (rc == SQLITE_DONE) {
        if (m_schema)
            m_db->schemaChanged();
        if (m_write) {
            // Rows changed that the hook did not name (a whole-table delete
            // counts its rows but reports none) move every counter.
            const uint64_t reported = m_db->m_rowWrites - rowsBefore;
            if (uint64_t(sqlite3_changes64(m_db->m_db)) > reported)
                m_db->bumpWriteCounters();
            m_db->afterWrite();
        }
        return Done;
    }
    if (m_write)
        m_db->bumpWriteCounters(); // a failed write may have rolled back more than itself
    m_db->setError(rc, stmtSqlText(m_stmt));
    return Error;
}

bool Statement::exec()
{
    for (;;) {
        const Result r = step();
        if (r == Done)
            return true;
        if (r == Error)
            return false;
    }
}

void Statement::reset()
{
    if (m_stmt) {
        m_db->drain();
        sqlite3_reset(m_stmt);
    }
    m_started = false;
}

int Statement::columnCount() const
{
    if (!m_stmt)
        return 0;
    m_db->drain();
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    if (!m_stmt)
        return {};
    m_db->drain();
    const char* n = sqlite3_column_name(m_stmt, column);
    return n ? QString::fromUtf8(n) : QString();
}

QString Statement::declaredType(int column) const
{
    if (!m_stmt)
        return {};
    m_db->drain();
    const char* t = sqlite3_column_decltype(m_stmt, column);
    return t ? QString::fromUtf8(t) : QString();
}

bool Statement::isReadOnly() const
{
    return m_stmt && sqlite3_stmt_readonly(m_stmt) != 0;
}

int Statement::columnIndex(QStringView name) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(m_stmt, i);
        if (c && QString::fromUtf8(c).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Statement::isNull(int column) const
{
    if (!m_stmt)
        return true;
    m_db->drain();
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int64_t Statement::int64Value(int column) const
{
    if (!m_stmt)
        return 0;
    m_db->drain();
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::doubleValue(int column) const
{
    if (!m_stmt)
        return 0.0;
    m_db->drain();
    return sqlite3_column_double(m_stmt, column);
}

QString Statement::textValue(int column) const
{
    if (!m_stmt)
        return {};
    m_db->drain();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

QByteArrayView Statement::utf8Value(int column) const
{
    if (!m_stmt)
        return {};
    m_db->drain();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return {};
    return QByteArrayView(text, sqlite3_column_bytes(m_stmt, column));
}

QVariant Statement::value(int column) const
{
    if (!m_stmt)
        return {};
    m_db->drain();
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_TEXT: return QVariant(textValue(column));
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(m_stmt, column);
        const int bytes = sqlite3_column_bytes(m_stmt, column);
        return QVariant(QByteArray(static_cast<const char*>(data), bytes));
    }
    default: return {};
    }
}

// ---------------------------------------------------------------------------
// Database

namespace {

// Epochs are numbered across the process, not per database: a schema state
// is then known by its epoch alone, also after a database is closed or a new
// one takes an old one's place in memory (a table's shape is kept by it).
int nextEpoch()
{
    static std::atomic<uint32_t> last {0};
    // Never negative: -1 marks a statement that is not kept.
    return int((last.fetch_add(1, std::memory_order_relaxed) + 1) & 0x7fffffffu);
}

} // namespace

Database::Database() : m_epoch(nextEpoch()) {}

Database::~Database()
{
    close();
    stopWriter();
}

void Database::clearError()
{
    m_lastError.clear();
    m_lastErrorCode = 0;
}

void Database::setError(int code, const QString& context)
{
    const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
    const QString text = context.isEmpty() ? msg : context + QStringLiteral(": ") + msg;
    if (tlWriterOf == this) {
        // Kept for the caller, who hears of it when it next waits for the queue.
        m_queuedErrors.push_back(QueuedError {code, text});
        return;
    }
    m_lastErrorCode = code;
    m_lastError = text;
}

bool Database::rawExec(const char* sql)
{
    if (!m_db)
        return false;
    if (tlWriterOf != this) // the writer's BEGIN and COMMIT run among its ops
        drain();
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        setError(rc, QString::fromUtf8(sql));
        return false;
    }
    return true;
}

namespace {

Database::OpenError classify(int rc, bool fileExisted)
{
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Database::OpenError::Locked;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return Database::OpenError::Corrupt;
    case SQLITE_READONLY: return Database::OpenError::ReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH: return fileExisted ? Database::OpenError::ReadOnly : Database::OpenError::CannotCreate;
    default: return Database::OpenError::Other;
    }
}

} // namespace

void Database::updateHook(void* self, int, const char*, const char* table, int64_t)
{
    auto* db = static_cast<Database*>(self);
    // Queued rows were counted when they were queued.
    if (tlWriterOf == db) {
        ++db->m_writerRows;
        return;
    }
    ++db->m_rowWrites;
    for (const auto& c : db->m_writeCounters)
        if (qstricmp(c->table.constData(), table) == 0)
            ++c->count;
}

void Database::bumpWriteCounters()
{
    for (const auto& c : m_writeCounters)
        ++c->count;
}

const uint64_t* Database::writeCounter(const QString& table)
{
    const QByteArray name = table.toUtf8();
    for (const auto& c : m_writeCounters)
        if (qstricmp(c->table.constData(), name.constData()) == 0)
            return &c->count;
    auto c = std::make_unique<WriteCounter>();
    c->table = name;
    m_writeCounters.push_back(std::move(c));
    return &m_writeCounters.back()->count;
}

bool Database::configureOpened(const OpenOptions& options)
{
    sqlite3_extended_result_codes(m_db, 0);
    // Notes SQL that changes the schema as it is compiled; it allows everything.
    sqlite3_set_authorizer(
        m_db,
        [](void* self, int action, const char*, const char*, const char*, const char*) {
            if (changesSchema(action))
                static_cast<Database*>(self)->m_schemaCompiled.store(true, std::memory_order_relaxed);
            return SQLITE_OK;
        },
        this);
    sqlite3_update_hook(
        m_db,
        [](void* self, int op, const char* database, const char* table, sqlite3_int64 rowId) {
            updateHook(self, op, database, table, int64_t(rowId));
        },
        this);
    sqlite3_busy_timeout(m_db, options.busyTimeoutMs);
    m_busyTimeoutMs = options.busyTimeoutMs;
    m_journal = Journal::Wal;
    // Reading the schema is what finds a damaged file or one held exclusively.
    if (!rawExec("SELECT count(*) FROM sqlite_schema"))
        return false;
    // A reader takes the file's journal as the writers set it.
    if (options.readOnly)
        return rawExec("PRAGMA temp_store=MEMORY");
    if (!m_inMemory) {
        if (sqlite3_db_readonly(m_db, "main") == 1) {
            m_lastErrorCode = SQLITE_READONLY;
            m_lastError = QStringLiteral("%1: the file cannot be written").arg(m_fileName);
            return false;
        }
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            rc = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? SQLITE_OK : rc;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) {
            setError(rc, QStringLiteral("PRAGMA journal_mode=WAL"));
            return false;
        }
    }
    return rawExec("PRAGMA synchronous=NORMAL") && rawExec("PRAGMA temp_store=MEMORY");
}

bool Database::open(const QString& fileName, const OpenOptions& options)
{
    close();
    clearError();
    m_writerFailed = false;
    m_openError = OpenError::None;
    m_inMemory = false;
    m_fileName = fileName;
    const bool existed = QFileInfo::exists(fileName);
    if (!existed && !options.create) {
        m_lastErrorCode = SQLITE_CANTOPEN;
        m_lastError = QStringLiteral("%1: the file does not exist").arg(fileName);
        m_openError = OpenError::Other;
        return false;
    }
    int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (options.create && !options.readOnly)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(fileName.toUtf8().constData(), &db, flags, nullptr);
    m_db = db;
    if (rc != SQLITE_OK) {
        setError(rc, fileName);
        m_openError = classify(rc, existed);
        sqlite3_close_v2(db);
        m_db = nullptr;
        return false;
    }
    m_fileCommits = fileCommitsOf(fileName);
    if (!configureOpened(options)) {
        m_fileCommits.reset();
        m_openError = classify(m_lastErrorCode, existed);
        if (m_openError == OpenError::ReadOnly || m_openError == OpenError::Other)
            m_openError = m_lastErrorCode == SQLITE_READONLY ? OpenError::ReadOnly : m_openError;
        const QString err = m_lastError;
        const int code = m_lastErrorCode;
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        m_lastError = err.startsWith(fileName) ? err : fileName + QStringLiteral(": ") + err;
        m_lastErrorCode = code;
        return false;
    }
    noteOpenFile(this, fileName);
    return true;
}

bool Database::openInMemory()
{
    close();
    clearError();
    m_writerFailed = false;
    m_openError = OpenError::None;
    m_inMemory = true;
    m_fileName = QStringLiteral(":memory:");
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    m_db = db;
    if (rc != SQLITE_OK || !configureOpened(OpenOptions())) {
        if (rc != SQLITE_OK)
            setError(rc, m_fileName);
        m_openError = OpenError::Other;
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

void Database::finalizeAll()
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        for (sqlite3_stmt* s : it.value())
            sqlite3_finalize(s);
    m_cache.clear();
    for (const auto& plan : m_plans) {
        sqlite3_finalize(plan->stmt);
        plan->stmt = nullptr;
    }
}

namespace {
// SQLite's own size of a log it copies into the file at a commit.
constexpr int kSqliteAutoCheckpointPages = 1000;
} // namespace

void Database::setBackgroundCheckpoints(int pages)
{
    stopCheckpoints();
    if (!m_db || m_inMemory)
        return;
    drain(); // the hook is set on the connection, idle
    if (pages <= 0)
        return;
    m_checkpointPages = pages;
    m_checkpointStop = false;
    m_checkpointDue = false;
    const QByteArray file = m_fileName.toUtf8();
    m_checkpointer = std::thread([this, file] {
        // A second connection by name keeps the file's locks: SQLite shares one
        // set of locks and descriptors per file among the connections of one
        // library in one process, and one closing keeps the descriptor open
        // while another holds locks. It is closed before the main connection.
        sqlite3* cp = nullptr;
        // A connection finds the file's log at its first read: until then a
        // checkpoint through it answers OK and copies nothing.
        if (sqlite3_open_v2(file.constData(), &cp, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
            || sqlite3_exec(cp, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(cp);
            cp = nullptr;
        }
        std::unique_lock<std::mutex> lock(m_checkpointMutex);
        for (;;) {
            m_checkpointWake.wait(lock, [this] { return m_checkpointDue || m_checkpointStop; });
            if (m_checkpointStop)
                break;
            m_checkpointDue = false;
            lock.unlock();
            // Only a copy that moved pages into the file counts.
            int logPages = -1;
            int copiedPages = -1;
            if (cp
                && sqlite3_wal_checkpoint_v2(cp, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages) == SQLITE_OK
                && copiedPages > 0)
                ++m_checkpointsMade;
            lock.lock();
        }
        lock.unlock();
        if (cp)
            sqlite3_close_v2(cp);
    });
    // Replaces the connection's own copy at commits.
    sqlite3_wal_hook(m_db, &Database::walHook, this);
}

int Database::walHook(void* self, sqlite3*, const char*, int pages)
{
    auto* db = static_cast<Database*>(self);
    if (pages >= db->m_checkpointPages) {
        {
            std::lock_guard<std::mutex> lock(db->m_checkpointMutex);
            db->m_checkpointDue = true;
        }
        db->m_checkpointWake.notify_one();
    }
    return SQLITE_OK;
}

void Database::stopCheckpoints()
{
    if (!m_checkpointer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_checkpointMutex);
        m_checkpointStop = true;
    }
    m_checkpointWake.notify_one();
    m_checkpointer.join();
    m_checkpointPages = 0;
    if (m_db) {
        drain();
        sqlite3_wal_autocheckpoint(m_db, kSqliteAutoCheckpointPages);
    }
}

void Database::close()
{
    if (!m_db)
        return;
    drain();
    commitPending();
    // The closing connection copies the log itself, alone.
    stopCheckpoints();
    while (m_savepointDepth > 0) {
        rawExec("ROLLBACK");
        m_savepointDepth = 0;
    }
    finalizeAll();
    bumpWriteCounters();
    m_epoch = nextEpoch();
    // Statements still checked out are finalised when their handles go; close_v2
    // keeps the connection until then, and with it the WAL's pages: they are
    // copied into the file now, so that the closed file holds every row.
    // A statement left mid-step would hold its read back from them.
    if (!m_inMemory && m_checkedOut > 0) {
        for (sqlite3_stmt* st = sqlite3_next_stmt(m_db, nullptr); st; st = sqlite3_next_stmt(m_db, st))
            sqlite3_reset(st);
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    forgetOpenFile(this);
    m_fileCommits.reset();
    m_indexSort = IndexSort::Plain;
    m_journal = Journal::Wal;
    m_batchOpen = false;
    m_pendingWrites = 0;
}

void Database::schemaChanged()
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        for (sqlite3_stmt* s : it.value())
            sqlite3_finalize(s);
    m_cache.clear();
    // Statements checked out now are finalised when they come back.
    m_epoch = nextEpoch();
    ++m_schemaChanges;
}

void Database::returnStatement(const QString& sql, sqlite3_stmt* stmt, int epoch)
{
    drain();
    --m_checkedOut;
    if (!m_db || epoch != m_epoch) {
        sqlite3_finalize(stmt);
        return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    m_cache[sql].push_back(stmt);
}

Statement Database::prepare(const QString& sql)
{
    if (!m_db) {
        m_lastErrorCode = SQLITE_MISUSE;
        m_lastError = QStringLiteral("database not open");
        return {};
    }
    drain();
    auto it = m_cache.find(sql);
    if (it != m_cache.end() && !it.value().empty()) {
        sqlite3_stmt* stmt = it.value().back();
        it.value().pop_back();
        ++m_checkedOut;
        return Statement(this, stmt, it.key(), m_epoch);
    }
    sqlite3_stmt* stmt = nullptr;
    const void* tail = nullptr;
    m_schemaCompiled.store(false, std::memory_order_relaxed);
    const int rc = sqlite3_prepare16_v3(m_db, sql.utf16(), int(sql.size() * 2), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    const bool schema = m_schemaCompiled.load(std::memory_order_relaxed);
    if (rc != SQLITE_OK || !stmt) {
        if (rc != SQLITE_OK)
            setError(rc, sql);
        else {
            m_lastErrorCode = SQLITE_MISUSE;
            m_lastError = QStringLiteral("empty SQL");
        }
        sqlite3_finalize(stmt);
        return {};
    }
    // One statement per handle: a second one in the text would silently not run.
    if (tail) {
        const auto* t = static_cast<const QChar*>(tail);
        const QChar* end = reinterpret_cast<const QChar*>(sql.utf16()) + sql.size();
        for (; t < end; ++t) {
            if (!t->isSpace() && *t != QLatin1Char(';')) {
                sqlite3_finalize(stmt);
                m_lastErrorCode = SQLITE_MISUSE;
                m_lastError = sql + QStringLiteral(": more than one statement");
                return {};
            }
        }
    }
    ++m_checkedOut;
    Statement st(this, stmt, sql, m_epoch);
    st.m_schema = schema;
    return st;
}

bool Database::exec(const QString& sql)
{
    if (!m_db) {
        m_lastError = QStringLiteral("database not open");
        return false;
    }
    drain();
    beforeWrite();
    m_schemaCompiled.store(false, std::memory_order_relaxed);
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    bumpWriteCounters(); // any SQL at all: what it changed is not known
    if (m_schemaCompiled.load(std::memory_order_relaxed))
        schemaChanged();
    if (rc != SQLITE_OK) {
        setError(rc, sql);
        return false;
    }
    afterWrite();
    return true;
}

bool Database::exec(const QString& sql, const QVariantList& values)
{
    Statement st = prepare(sql);
    if (!st.isValid())
        return false;
    for (int i = 0; i < values.size(); ++i)
        st.bindValue(i + 1, values[i]);
    return st.exec();
}

int64_t Database::lastInsertRowId() const
{
    drainConst();
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() const
{
    drainConst();
    return m_db ? sqlite3_changes(m_db) : 0;
}

int64_t Database::totalChanges() const
{
    drainConst();
    return m_db ? sqlite3_total_changes64(m_db) : 0;
}

sqlite3* Database::handle() const
{
    drainConst();
    return m_db;
}

// ---------------------------------------------------------------------------
// Schema

bool Database::tableExists(const QString& table, const QString& schema)
{
    Statement st = prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?1, ?2) LIMIT 1"));
    if (!st.isValid())
        return false;
    st.bindText(1, table);
    st.bindText(2, schema);
    return st.step() == Statement::Row;
}

QStringList Database::tableNames(const QString& schema)
{
    QStringList out;
    Statement st = prepare(QStringLiteral("SELECT name FROM ") + sqlQuoteIdentifier(schema)
                           + QStringLiteral(".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                            "ORDER BY rowid"));
    while (st.isValid() && st.step() == Statement::Row)
        out << st.textValue(0);
    return out;
}

QList<ColumnDef> Database::columns(const QString& table, const QString& schema)
{
    QList<ColumnDef> out;
    Statement st = prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1, ?2) ORDER BY cid"));
    if (!st.isValid())
        return out;
    st.bindText(1, table);
    st.bindText(2, schema);
    while (st.step() == Statement::Row)
        out << columnFromDeclared(st.textValue(0), st.textValue(1), st.int64Value(2) == 1);
    return out;
}

namespace {

QString storedIndexName(const QString& table, const QString& index)
{
    return table + QLatin1Char('.') + index;
}

} // namespace

QStringList Database::indexNames(const QString& table, const QString& schema)
{
    QStringList out;
    Statement st = prepare(QStringLiteral("SELECT name FROM pragma_index_list(?1, ?2) ORDER BY seq"));
    if (!st.isValid())
        return out;
    st.bindText(1, table);
    st.bindText(2, schema);
    const QString prefix = table + QLatin1Char('.');
    while (st.step() == Statement::Row) {
        const QString n = st.textValue(0);
        if (n.startsWith(prefix, Qt::CaseInsensitive))
            out << n.mid(prefix.size());
    }
    return out;
}

QString Database::indexOrderBy(const QString& table, const QString& index, const QString& schema)
{
    if (index.isEmpty())
        return QStringLiteral("rowid");
    Statement st = prepare(
        QStringLiteral("SELECT name, desc, coll FROM pragma_index_xinfo(?1, ?2) WHERE key = 1 ORDER BY seqno"));
    if (!st.isValid())
        return {};
    st.bindText(1, storedIndexName(table, index));
    st.bindText(2, schema);
    QString order;
    while (st.step() == Statement::Row) {
        if (st.isNull(0))
            continue;
        if (!order.isEmpty())
            order += QStringLiteral(", ");
        order += sqlQuoteIdentifier(st.textValue(0));
        if (st.textValue(2).compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0)
            order += QStringLiteral(" COLLATE NOCASE");
        if (st.int64Value(1) == 1)
            order += QStringLiteral(" DESC");
    }
    if (order.isEmpty()) {
        // The primary index on an AutoInc column is the row id and is not stored.
        if (index.compare(QLatin1String("Primary"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("rowid");
        m_lastErrorCode = SQLITE_ERROR;
        m_lastError = QStringLiteral("%1: no index %2").arg(table, index);
        return {};
    }
    return order + QStringLiteral(", rowid");
}

bool Database::createIndex(const QString& table, const IndexDef& index, const QString& schema)
{
    if (index.fields.isEmpty()) {
        m_lastError = QStringLiteral("%1: index %2 has no fields").arg(table, index.name);
        return false;
    }
    if (index.primary && index.fields.size() == 1) {
        for (const ColumnDef& c : columns(table, schema))
            if (c.type == ColumnType::AutoInc && c.name.compare(index.fields.first(), Qt::CaseInsensitive) == 0)
                return true;
    }
    QString sql = (index.unique || index.primary) ? QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ")
                                                  : QStringLiteral("CREATE INDEX IF NOT EXISTS ");
    sql += sqlQuoteIdentifier(schema) + QLatin1Char('.') + sqlQuoteIdentifier(storedIndexName(table, index.name));
    sql += QStringLiteral(" ON ") + sqlQuoteIdentifier(table) + QStringLiteral(" (");
    for (int i = 0; i < index.fields.size(); ++i) {
        if (i > 0)
            sql += QStringLiteral(", ");
        sql += sqlQuoteIdentifier(index.fields[i]);
        if (index.caseInsensitive)
            sql += QStringLiteral(" COLLATE NOCASE");
        if (i < index.descending.size() && index.descending[i])
            sql += QStringLiteral(" DESC");
    }
    sql += QLatin1Char(')');
    return exec(sql);
}

bool Database::createIndexes(const TableDef& def, const QStringList& names, const QString& schema)
{
    Transaction tx(*this);
    for (const QString& name : names) {
        const IndexDef* found = nullptr;
        for (const IndexDef& idx : def.indexes)
            if (idx.name.compare(name, Qt::CaseInsensitive) == 0)
                found = &idx;
        if (!found) {
            m_lastErrorCode = SQLITE_ERROR;
            m_lastError = QStringLiteral("%1: no index %2 in the definition").arg(def.name, name);
            return false;
        }
        if (!createIndex(def.name, *found, schema))
            return false;
    }
    return tx.commit();
}

bool Database::dropIndexes(const QString& table, const QStringList& names, const QString& schema)
{
    Transaction tx(*this);
    for (const QString& name : names)
        if (!exec(QStringLiteral("DROP INDEX IF EXISTS ") + sqlQuoteIdentifier(schema) + QLatin1Char('.')
                  + sqlQuoteIdentifier(storedIndexName(table, name))))
            return false;
    return tx.commit();
}

bool Database::setIndexSort(IndexSort sort)
{
    if (!m_db || inTransaction())
        return false;
    if (sort == m_indexSort)
        return true;
    if (sort == IndexSort::Runs) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_db, "PRAGMA cache_size", -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        const int64_t cache = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW) {
            setError(rc, QStringLiteral("PRAGMA cache_size"));
            return false;
        }
        // The sorter spills a run when its keys outgrow the page cache (at
        // least 250 pages); with temporary storage in memory it never spills.
        if (!rawExec("PRAGMA temp_store=FILE"))
            return false;
        if (!rawExec("PRAGMA cache_size=-1024")) {
            rawExec("PRAGMA temp_store=MEMORY");
            return false;
        }
        m_plainCacheSize = cache;
    } else {
        const QByteArray cache = "PRAGMA cache_size=" + QByteArray::number(qint64(m_plainCacheSize));
        if (!rawExec(cache.constData()) || !rawExec("PRAGMA temp_store=MEMORY"))
            return false;
    }
    m_indexSort = sort;
    return true;
}

bool Database::setJournal(Journal journal)
{
    if (!m_db || m_inMemory || inTransaction())
        return false;
    if (journal == m_journal)
        return true;
    drain();
    // Its connection would hold the file.
    stopCheckpoints();
    // Another connection on the file makes the change fail at once instead of
    // after the busy timeout.
    sqlite3_busy_timeout(m_db, 0);
    const char* sql = journal == Journal::Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
    QByteArray mode;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            mode = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))).toLower();
    }
    sqlite3_finalize(stmt);
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    if (rc != SQLITE_ROW) {
        setError(rc, QString::fromLatin1(sql));
        return false;
    }
    // SQLite answers with the journal in use, the old one when it could not change.
    if (mode != (journal == Journal::Wal ? "wal" : "delete")) {
        m_lastErrorCode = SQLITE_BUSY;
        m_lastError = QStringLiteral("%1: the journal stays %2").arg(m_fileName, QString::fromLatin1(mode));
        return false;
    }
    m_journal = journal;
    return true;
}

bool Database::createTable(const TableDef& def, const QString& schema)
{
    if (def.columns.isEmpty()) {
        m_lastError = QStringLiteral("%1: no columns").arg(def.name);
        return false;
    }
    QString sql = QStringLiteral("CREATE TABLE ") + sqlQuoteIdentifier(schema) + QLatin1Char('.')
        + sqlQuoteIdentifier(def.name) + QStringLiteral(" (");
    for (int i = 0; i < def.columns.size(); ++i) {
        if (i > 0)
            sql += QStringLiteral(", ");
        sql += sqlQuoteIdentifier(def.columns[i].name) + QLatin1Char(' ') + declaredType(def.columns[i]);
    }
    sql += QLatin1Char(')');
    Transaction tx(*this);
    if (!exec(sql))
        return false;
    for (const IndexDef& idx : def.indexes)
        if (!createIndex(def.name, idx, schema))
            return false;
    return tx.commit();
}

bool Database::ensureTable(const TableDef& def, const QString& schema)
{
    if (!tableExists(def.name, schema))
        return createTable(def, schema);
    const QList<ColumnDef> have = columns(def.name, schema);
    Transaction tx(*this);
    for (const ColumnDef& want : def.columns) {
        bool found = false;
        for (const ColumnDef& c : have)
            if (c.name.compare(want.name, Qt::CaseInsensitive) == 0) {
                found = true;
                break;
            }
        if (found)
            continue;
        ColumnDef add = want;
        if (add.type == ColumnType::AutoInc)
            add.type = ColumnType::Integer; // a key cannot be added to a table that has rows
        if (!exec(QStringLiteral("ALTER TABLE ") + sqlQuoteIdentifier(schema) + QLatin1Char('.')
                  + sqlQuoteIdentifier(def.name) + QStringLiteral(" ADD COLUMN ") + sqlQuoteIdentifier(add.name)
                  + QLatin1Char(' ') + declaredType(add)))
            return false;
    }
    // An index already there is left alone: its "IF NOT EXISTS" would change
    // nothing but still count as a schema change, which drops every prepared
    // statement of the connection.
    const QStringList haveIndexes = indexNames(def.name, schema);
    for (const IndexDef& idx : def.indexes)
        if (!haveIndexes.contains(idx.name, Qt::CaseInsensitive) && !createIndex(def.name, idx, schema))
            return false;
    return tx.commit();
}

bool Database::dropTable(const QString& table, const QString& schema)
{
    return exec(QStringLiteral("DROP TABLE IF EXISTS ") + sqlQuoteIdentifier(schema) + QLatin1Char('.')
                + sqlQuoteIdentifier(table));
}

bool Database::emptyTable(const QString& table, const QString& schema)
{
    return exec(QStringLiteral("DELETE FROM ") + sqlQuoteIdentifier(schema) + QLatin1Char('.') + sqlQuoteIdentifier(table));
}

// ---------------------------------------------------------------------------
// Transactions

bool Database::inTransaction() const
{
    drainConst();
    return m_db && !sqlite3_get_autocommit(m_db);
}

void Database::setBatchSize(int rows)
{
    drain(); // the writer reads the batch size
    if (rows <= 0) {
        commitPending();
        m_batchSize = 0;
        return;
    }
    m_batchSize = rows;
}

void Database::beforeWrite()
{
    if (m_batchSize > 0 && m_db && sqlite3_get_autocommit(m_db)) {
        if (rawExec("BEGIN")) {
            m_batchOpen = true;
            m_pendingWrites = 0;
        }
    }
}

void Database::afterWrite()
{
    if (!m_batchOpen)
        return;
    if (++m_pendingWrites >= m_batchSize && m_savepointDepth == 0)
        commitBatch();
}

bool Database::commitBatch()
{
    if (!m_batchOpen)
        return true;
    if (m_db && !sqlite3_get_autocommit(m_db)) {
        const auto start = std::chrono::steady_clock::now();
        const bool committed = rawExec("COMMIT");
        if (tlWriterOf == this)
            meterWriterWait(WriterWait::WriterCommit, start);
        if (!committed)
            return false; // kept open; the next commit tries again
    }
    m_batchOpen = false;
    m_pendingWrites = 0;
    return true;
}

bool Database::commitPending()
{
    drain();
    // Row ids are foretold only within our own writes: once they are in the
    // file, another connection (the bridge's message thread has one to the
    // same file) may append before we write again.
    for (const auto& r : m_rowIds)
        r->known = false;
    if (!m_db || m_savepointDepth > 0)
        return true;
    return commitBatch();
}

std::shared_ptr<Database::FileCommits> Database::fileCommitsOf(const QString& fileName)
{
    static std::mutex mutex;
    static QHash<QString, std::weak_ptr<FileCommits>> files;
    const QString key = QFileInfo(fileName).absoluteFilePath();
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<FileCommits> commits = files.value(key).lock();
    if (!commits) {
        commits = std::make_shared<FileCommits>();
        files.insert(key, commits);
    }
    return commits;
}

void Database::waitForFileCommits() const
{
    // A writer thread never waits for a commit (its own may be the one).
    if (!m_fileCommits || m_fileCommits->pending.load() <= 0 || tlWriterOf)
        return;
    // The writer makes a queued commit within its nap; a failed write still
    // ends the wait, and so does a writer that stalls for seconds.
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(5);
    while (m_fileCommits->pending.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    meterWriterWait(WriterWait::FileCommit, start);
}

void Database::setWriterWaitMeter(WriterWaitMeter meter)
{
    gWriterWaitMeter.store(meter);
}

bool Database::commitQueued()
{
    if (!queueing())
        return commitPending();
    // With nothing queued the writer is idle: a batch that only writes made at
    // once opened is committed by the writer all the same, so that the caller
    // never writes the file.
    if (m_queuedSince == 0 && (!m_batchOpen || m_savepointDepth > 0))
        return true;
    Op& op = beginOp();
    op.start();
    op.kind = OpKind::Commit;
    op.plan = nullptr;
    op.rowId = 0;
    if (m_fileCommits)
        m_fileCommits->pending.fetch_add(1);
    // Counted as a change, so that a drain waits for it; the stamp it moves
    // on by is set right at that drain.
    commitOp(nullptr, nullptr, false);
    return true;
}

Database::Transaction::Transaction(Database& db) : m_db(db), m_schemaChanges(db.m_schemaChanges)
{
    if (m_db.rawExec("SAVEPOINT lv_tx")) {
        m_active = true;
        ++m_db.m_savepointDepth;
    }
}

Database::Transaction::~Transaction()
{
    if (m_active)
        rollback();
}

bool Database::Transaction::commit()
{
    if (!m_active)
        return false;
    if (!m_db.rawExec("RELEASE lv_tx")) {
        rollback();
        return false;
    }
    m_active = false;
    --m_db.m_savepointDepth;
    if (m_db.m_batchOpen && m_db.m_savepointDepth == 0 && m_db.m_pendingWrites >= m_db.m_batchSize)
        m_db.commitBatch();
    return true;
}

void Database::Transaction::rollback()
{
    if (!m_active)
        return;
    m_db.drain();
    const QString err = m_db.m_lastError;
    const int code = m_db.m_lastErrorCode;
    m_db.bumpWriteCounters();
    m_db.rawExec("ROLLBACK TO lv_tx");
    m_db.rawExec("RELEASE lv_tx");
    // Undone schema changes are schema changes too.
    if (m_db.m_schemaChanges != m_schemaChanges)
        m_db.schemaChanged();
    m_db.m_lastError = err; // keep the error that made us roll back
    m_db.m_lastErrorCode = code;
    m_active = false;
    --m_db.m_savepointDepth;
}

// ---------------------------------------------------------------------------
// Writer thread

namespace {

// Slots of the queue; a caller that fills it waits until half is free, so that
// the two threads do not hand over slot by slot. The writer stops taking rows
// while it commits a batch or copies the journal into the file (tens of
// milliseconds): the queue holds the rows of that long, a few megabytes.
constexpr size_t kQueueSlots = 16384;
// Ops the writer takes at a time.
constexpr uint64_t kWriterChunk = 256;
// The writer is woken when this many ops wait (or by a caller waiting for the
// queue), and otherwise looks again after a short while: a row costs no wake-up.
constexpr uint64_t kWakeOps = 256;
constexpr auto kWriterNap = std::chrono::milliseconds(20);

} // namespace

void Database::setWriterThread(bool on)
{
    if (on == m_writerOn)
        return;
    if (!on) {
        stopWriter();
        return;
    }
    m_ops.resize(kQueueSlots);
    m_head.store(0);
    m_tail.store(0);
    m_stop = false;
    m_writerOn = true;
    m_writer = std::thread([this] { writerLoop(); });
}

void Database::stopWriter()
{
    if (!m_writerOn)
        return;
    drain();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stop = true;
    }
    m_work.notify_one();
    m_writer.join();
    m_writerOn = false;
    m_ops.clear();
    m_ops.shrink_to_fit();
}

Database::WritePlan* Database::writePlan(const QString& sql, bool rowIdLast)
{
    auto it = m_planIndex.constFind(sql);
    if (it != m_planIndex.constEnd())
        return it.value();
    auto plan = std::make_unique<WritePlan>();
    plan->sql = sql.toUtf8();
    plan->rowIdLast = rowIdLast;
    WritePlan* p = plan.get();
    m_plans.push_back(std::move(plan));
    m_planIndex.insert(sql, p);
    return p;
}

Database::RowIds* Database::rowIds(const QString& schema, const QString& table)
{
    for (const auto& r : m_rowIds)
        if (r->schema == schema && r->table.compare(table, Qt::CaseInsensitive) == 0)
            return r.get();
    auto r = std::make_unique<RowIds>();
    r->schema = schema;
    r->table = table;
    r->counter = const_cast<uint64_t*>(writeCounter(table));
    m_rowIds.push_back(std::move(r));
    return m_rowIds.back().get();
}

int64_t Database::nextRowId(RowIds* ids, bool implicit)
{
    if (!ids || !queueing())
        return 0;
    if (ids->known && *ids->counter == ids->seen) {
        const int8_t fits = implicit ? ids->implicitKey : ids->ownKey;
        if (fits == 1 && ids->keySchema == m_schemaChanges)
            return ids->next;
    }
    ids->known = false;
    const QString q = sqlQuoteIdentifier(ids->schema) + QLatin1Char('.') + sqlQuoteIdentifier(ids->table);
    if (ids->keySchema != m_schemaChanges || ids->ownKey < 0) {
        // The row id is SQLite's own where the key column is the row id (one
        // INTEGER key column and no index made for the key), and where the
        // table has no key at all.
        Statement st = prepare(QStringLiteral("SELECT (SELECT count(*) FROM pragma_table_info(?1, ?2) WHERE pk > 0), "
                                              "(SELECT count(*) FROM pragma_table_info(?1, ?2) WHERE pk > 0 AND "
                                              "upper(type) = 'INTEGER'), "
                                              "(SELECT count(*) FROM pragma_index_list(?1, ?2) WHERE origin = 'pk')"));
        if (!st.isValid())
            return 0;
        st.bindText(1, ids->table);
        st.bindText(2, ids->schema);
        if (st.step() != Statement::Row)
            return 0;
        ids->ownKey = st.int64Value(0) == 1 && st.int64Value(1) == 1 && st.int64Value(2) == 0 ? 1 : 0;
        ids->implicitKey = st.int64Value(0) == 0 ? 1 : 0;
        ids->keySchema = m_schemaChanges;
    }
    if ((implicit ? ids->implicitKey : ids->ownKey) != 1)
        return 0;
    Statement st = prepare(QStringLiteral("SELECT max(rowid) FROM ") + q);
    if (!st.isValid() || st.step() != Statement::Row)
        return 0;
    const int64_t max = st.isNull(0) ? 0 : st.int64Value(0);
    if (max >= std::numeric_limits<int64_t>::max() - 1)
        return 0; // SQLite would pick a random free id
    ids->next = std::max<int64_t>(1, max + 1);
    ids->seen = *ids->counter;
    ids->known = true;
    return ids->next;
}

Database::Op& Database::beginOp()
{
    if (m_queuedSince == 0)
        m_stampBase = sqlite3_total_changes64(m_db); // the writer is idle: nothing queued since the last drain
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    // The slot is free once the writer moved the tail past it (acquire: its
    // use of the slot is over).
    if (head - m_tail.load(std::memory_order_acquire) >= m_ops.size()) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_callerWaiting = true;
        m_space.wait(lock, [this, head] { return head - m_tail.load() <= m_ops.size() / 2; });
        m_callerWaiting = false;
        lock.unlock();
        meterWriterWait(WriterWait::Room, start);
    }
    // The next slot is fetched for writing while this row is filled and the
    // next record is decoded: its lines were last read by the writer. (Its
    // values' bytes are not: finding them would wait for the slot itself.)
    const Op& next = m_ops[size_t((head + 1) % m_ops.size())];
    __builtin_prefetch(&next, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(&next) + 64, 1);
    Op& op = m_ops[size_t(head % m_ops.size())];
    std::atomic_ref<uint8_t>(op.state).store(OpQueued, std::memory_order_relaxed);
    return op;
}

void Database::commitOp(uint64_t* counter, RowIds* ids, bool insert)
{
    // Published with the op's content (release: a plain store, so the row
    // goes on while the op's bytes reach the cache). Only when enough ops wait
    // for a wake-up is the writer looked at: the fence orders the head before
    // that look, so that a writer that went to sleep before it saw this head
    // is seen waiting here (it sets the flag and reads the head in that order).
    const uint64_t head = m_head.load(std::memory_order_relaxed) + 1;
    m_head.store(head, std::memory_order_release);
    if (head - m_tail.load(std::memory_order_relaxed) == kWakeOps) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (m_writerWaiting.load()) {
            // Under the mutex the writer is either asleep or yet to look at the head.
            { std::lock_guard<std::mutex> lock(m_queueMutex); }
            m_work.notify_one();
        }
    }
    countQueuedRow(counter, ids, insert);
}

void Database::countQueuedRow(uint64_t* counter, RowIds* ids, bool insert)
{
    ++m_queuedSince;
    if (!counter)
        return; // a commit: no table's row
    // The table's next row id stays known through our own writes.
    const bool keep = ids && ids->known && ids->seen == *counter;
    ++*counter;
    if (keep) {
        ids->seen = *counter;
        if (insert)
            ++ids->next;
    } else if (ids) {
        ids->known = false;
    }
}

Database::Op* Database::refill(uint64_t number, const WritePlan* plan, int64_t rowId)
{
    // Only the caller puts ops in slots: the slot still holds that op while
    // fewer ops than slots were queued after it.
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    if (!queueing() || number >= head || head - number >= m_ops.size())
        return nullptr;
    Op& op = m_ops[size_t(number % m_ops.size())];
    uint8_t queued = OpQueued;
    if (!std::atomic_ref<uint8_t>(op.state).compare_exchange_strong(queued, OpRefilling, std::memory_order_acquire))
        return nullptr; // the writer has it
    if (op.kind != OpKind::Insert || op.plan != plan || op.rowId != rowId) {
        std::atomic_ref<uint8_t>(op.state).store(OpQueued, std::memory_order_release);
        return nullptr;
    }
    return &op;
}

void Database::refilled(Op& op, uint64_t* counter, RowIds* ids)
{
    // Release: the writer that takes the op sees its new values.
    std::atomic_ref<uint8_t>(op.state).store(OpQueued, std::memory_order_release);
    // The row's change counts as a row written, as an update of its own
    // would: the stamp moves (and the drain finds one change fewer than
    // counted, which moves it on for good), and so does the table's count.
    countQueuedRow(counter, ids, false);
}

void Database::takeOp(Op& op)
{
    std::atomic_ref<uint8_t> state(op.state);
    for (int spins = 0;; ++spins) {
        uint8_t queued = OpQueued;
        if (state.compare_exchange_weak(queued, OpTaken, std::memory_order_acquire))
            return;
        // Being filled again: a matter of a row's values.
        if (spins > 64)
            std::this_thread::yield();
    }
}

void Database::abortOp()
{
    // The slot was never published.
}

void Database::drainSlow()
{
    if (tlWriterOf == this)
        return; // the writer's own BEGIN and COMMIT
    ++m_writeWaits;
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_flush = true;
        if (m_writerWaiting)
            m_work.notify_one();
        m_done.wait(lock, [this] { return m_tail == m_head; });
        m_flush = false;
    }
    meterWriterWait(WriterWait::Queue, start);
    // The stamp goes on from where the queued writes left it (they may have
    // changed more rows than one each, by triggers, or fewer); a failed one
    // moves it on, so that no row buffer counts as stored.
    const int64_t predicted = m_stampBase + m_queuedSince;
    m_queuedSince = 0;
    const int64_t actual = m_db ? sqlite3_total_changes64(m_db) : 0;
    m_stampOffset += predicted - actual;
    if (m_writerSurprise) {
        m_writerSurprise = false;
        bumpWriteCounters();
        for (const auto& r : m_rowIds)
            r->known = false;
    }
    if (!m_queuedErrors.empty()) {
        ++m_stampOffset;
        reportQueuedErrors();
    }
}

void Database::reportQueuedErrors()
{
    std::vector<QueuedError> errors;
    errors.swap(m_queuedErrors);
    m_lastErrorCode = errors.front().code;
    m_lastError = errors.front().text;
    // What a failed write undid is not known: every table counts as changed,
    // and writes are made at once from now on, where their callers see them fail.
    m_writerFailed = true;
    bumpWriteCounters();
    for (const auto& r : m_rowIds)
        r->known = false;
    if (m_queuedErrorHandler)
        for (const QueuedError& e : errors)
            m_queuedErrorHandler(e.text);
}

int64_t Database::changeStamp()
{
    if (m_queuedSince != 0)
        return m_stampOffset + m_stampBase + m_queuedSince;
    return m_stampOffset + (m_db ? sqlite3_total_changes64(m_db) : 0);
}

void Database::writerLoop()
{
    tlWriterOf = this;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        if (m_tail.load() == m_head.load()) {
            m_done.notify_all();
            if (m_stop)
                return;
        }
        // A few ops wait for more, or for a caller who waits for them; an
        // empty queue is looked at again now and then.
        const auto ready = [this] {
            const uint64_t head = m_head.load();
            const uint64_t tail = m_tail.load(std::memory_order_relaxed);
            return head - tail >= kWakeOps || m_stop || (m_flush && head != tail);
        };
        if (!ready()) {
            m_writerWaiting = true;
            m_work.wait_for(lock, kWriterNap, ready);
            m_writerWaiting = false;
        }
        const uint64_t start = m_tail.load(std::memory_order_relaxed);
        // Acquire: the ops up to the head are filled.
        const uint64_t head = m_head.load(std::memory_order_acquire);
        if (start == head)
            continue;
        const uint64_t end = std::min(head, start + kWriterChunk);
        lock.unlock();
        for (uint64_t i = start; i < end; ++i) {
            Op& op = m_ops[size_t(i % m_ops.size())];
            takeOp(op);
            runOp(op);
        }
        lock.lock();
        m_tail.store(end, std::memory_order_release);
        if (m_callerWaiting && m_head.load() - end <= m_ops.size() / 2)
            m_space.notify_one();
    }
}

void Database::runOp(Op& op)
{
    if (op.kind == OpKind::Commit) {
        // A savepoint opened since is no business of the queue: its end commits.
        if (m_savepointDepth == 0)
            commitBatch();
        if (m_fileCommits)
            m_fileCommits->pending.fetch_sub(1);
        return;
    }
    WritePlan& plan = *op.plan;
    if (!plan.stmt) {
        const int rc = sqlite3_prepare_v3(m_db, plan.sql.constData(), int(plan.sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &plan.stmt, nullptr);
        if (rc != SQLITE_OK || !plan.stmt) {
            setError(rc, QString::fromUtf8(plan.sql));
            sqlite3_finalize(plan.stmt);
            plan.stmt = nullptr;
            return;
        }
    }
    sqlite3_stmt* stmt = plan.stmt;
    beforeWrite();
    const char* at = op.bytes.data();
    for (int k = 0; k < op.count; ++k) {
        const uint8_t tag = uint8_t(*at++);
        switch (tag) {
        case TagNull: sqlite3_bind_null(stmt, k + 1); break;
        case TagInt: {
            int64_t v;
            std::memcpy(&v, at, sizeof v);
            at += sizeof v;
            sqlite3_bind_int64(stmt, k + 1, v);
            break;
        }
        case TagReal: {
            double v;
            std::memcpy(&v, at, sizeof v);
            at += sizeof v;
            sqlite3_bind_double(stmt, k + 1, v);
            break;
        }
        case TagAscii: {
            // The slot's bytes stay put until the op has run.
            uint32_t n;
            std::memcpy(&n, at, sizeof n);
            at += sizeof n;
            sqlite3_bind_text(stmt, k + 1, at, int(n), SQLITE_STATIC);
            at += n;
            break;
        }
        default: { // any other text, as UTF-16 for SQLite to convert
            uint32_t i;
            std::memcpy(&i, at, sizeof i);
            at += sizeof i;
            const QString& text = op.texts[i];
            sqlite3_bind_text16(stmt, k + 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (op.kind == OpKind::Update || plan.rowIdLast)
        sqlite3_bind_int64(stmt, op.count + 1, op.rowId);
    const int64_t rowsBefore = m_writerRows;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt);
        // The op was counted as its one row; anything else (a trigger's rows,
        // an update that found nothing) is news to every table's count.
        if (m_writerRows - rowsBefore != 1)
            m_writerSurprise = true;
        afterWrite();
        return;
    }
    setError(rc, QString::fromUtf8(plan.sql));
    sqlite3_reset(stmt);
}

// ---------------------------------------------------------------------------

TransactionBatcher::TransactionBatcher(Database& db, int rowsPerCommit, int intervalMs, QObject* parent)
    : QObject(parent), m_db(db), m_timer(new QTimer(this))
{
    m_db.setBatchSize(rowsPerCommit);
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &TransactionBatcher::commitNow);
    m_timer->start();
}

TransactionBatcher::~TransactionBatcher()
{
    m_db.setBatchSize(0);
}

void TransactionBatcher::commitNow()
{
    if (m_queued)
        m_db.commitQueued();
    else
        m_db.commitPending();
}

} // namespace lv
