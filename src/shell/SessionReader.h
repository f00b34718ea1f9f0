#pragma once
// What the windows that run a user's SQL share: a read-only connection to the
// session database's file, which cannot change it and never waits on the live
// session's writer, and the one test of what a statement would do.

#include <QString>

#include <functional>
#include <memory>

namespace lv {
class Database;
}

class TSessionReader {
public:
    TSessionReader();
    ~TSessionReader();
    TSessionReader(const TSessionReader&) = delete;
    TSessionReader& operator=(const TSessionReader&) = delete;

    // The connection on the session database's file, opened anew when the
    // session moved to another file. Null when the session database is not
    // open or lives in memory, and when the file cannot be opened (then with
    // the reason in error; the connection held before stays).
    lv::Database* open(QString* error = nullptr);
    // Where the live session's rows are read: the session's own connection
    // when it or its tables are kept in memory (the file beside them holds
    // none of their rows, or an earlier run's), else open(). Null as open().
    lv::Database* rowsDatabase(QString* error = nullptr);
    // The connection held now, if any (it may be of an earlier file).
    lv::Database* current() const { return m_db.get(); }
    // Runs before a connection read through goes, so that nothing still reads
    // through it: the reader's own (the session moved to another file, or its
    // file is closed or given its closing indexes, which need it alone; it is
    // opened again when next asked), and the session's own when it closes.
    std::function<void(lv::Database* old)> BeforeReplace;

private:
    void release(bool sessionCloses);

    std::unique_ptr<lv::Database> m_db;
    int m_releaseId = 0;
};

// What one statement would do: read only, change the database, neither (more
// than one statement, or ATTACH/DETACH, which reach other files), or not
// compile (with SQLite's message).
enum class TQueryKind : unsigned char { Reads, Writes, Refused, Invalid };
struct TQueryCheck {
    TQueryKind Kind = TQueryKind::Invalid;
    QString Error;
};
// SQLite's own read-only test of the compiled statement decides, not its text.
TQueryCheck CheckSessionQuery(lv::Database& db, const QString& sql);
