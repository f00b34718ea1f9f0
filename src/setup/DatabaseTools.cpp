/*
 * Copies rows between session databases and clears out old files, leaving the user interface to
 * its callers. The merge walks the source's tables, builds one SELECT and one INSERT for each from
 * the columns both sides share, and pumps rows across, reporting through the hooks and the
 * returned counts. The clean-up works in two steps: FilesInUse collects paths in the absolute and
 * resolved spellings that CleanFolder looks up in its keep list, so it should run shortly before
 * the deletion. CleanFolder then also asks HeldByAnotherProgram, since the keep list covers this
 * process alone.
 */
#include "setup/DatabaseTools.h"

#include "feed/InputThread.h"
#include "feed/SessionFiles.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

TSessionMergeResult MergeSessionDatabase(lv::Database& target, const QString& sourceFile, const TSessionMergeHooks& hooks)
{
    // Either hook may be left empty; calling an empty std::function would throw, so both go
    // through these wrappers.
    const auto caption = [&hooks](const QString& text) {
        if (hooks.Caption)
            hooks.Caption(text);
    };
    const auto message = [&hooks](const QString& text) {
        if (hooks.Message)
            hooks.Message(text);
    };
    TSessionMergeResult result;
    lv::Database source;
    source.setDatabaseName(QStringLiteral("tmpDB"));
    lv::Database::OpenOptions options;
    options.readOnly = true;
    options.create = false;
    if (!QFileInfo(sourceFile).isFile() || !source.open(sourceFile, options)) {
        message(QStringLiteral("Could not open %1: %2").arg(sourceFile, source.lastError()));
        return result;
    }
    result.Opened = true;
    const QStringList tables = source.tableNames();
    for (const QString& table : tables) {
        if (!target.tableExists(table)) {
            message(QStringLiteral("ERROR, could not find table ") + table);
            continue;
        }
        caption(QStringLiteral("Processing ") + table);
        // The fields by name, as the target spells them; "IDX" is the target's to number.
        QStringList read;
        // read and write grow together, so position i names the same field in both. With source
        // fields IDX, Call, Extra and target fields IDX, CALL, read holds Call and write holds
        // CALL, each quoted.
        QStringList write;
        const QList<lv::ColumnDef> targetColumns = target.columns(table);
        for (const lv::ColumnDef& column : source.columns(table)) {
            if (column.name == QLatin1String("IDX"))
                continue;
            for (const lv::ColumnDef& t : targetColumns) {
                if (t.name.compare(column.name, Qt::CaseInsensitive) == 0) {
                    read << lv::sqlQuoteIdentifier(column.name);
                    write << lv::sqlQuoteIdentifier(t.name);
                    break;
                }
            }
        }
        const QString quoted = lv::sqlQuoteIdentifier(table);
        // With no shared field the constant 1 still yields one result per source row, so the
        // DEFAULT VALUES insert below runs once for each of them.
        lv::Statement rows = source.prepare(QStringLiteral("SELECT ") + (read.isEmpty() ? QStringLiteral("1") : read.join(u','))
                                            + QStringLiteral(" FROM ") + quoted);
        QString marks;
        for (qsizetype i = 0; i < write.size(); ++i)
            marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
        lv::Statement insert = target.prepare(
            write.isEmpty() ? QStringLiteral("INSERT INTO ") + quoted + QStringLiteral(" DEFAULT VALUES")
                            : QStringLiteral("INSERT INTO ") + quoted + QStringLiteral(" (") + write.join(u',')
                                  + QStringLiteral(") VALUES (") + marks + u')');
        const QString where = QStringLiteral("Error Processing Table:") + table + QStringLiteral("->") + table;
        // Checked before the table is counted and its transaction begins, so a table skipped here
        // changes nothing in the target. The error text comes from the side whose statement
        // failed.
        if (!rows.isValid() || !insert.isValid()) {
            caption(where + u' ' + (rows.isValid() ? target.lastError() : source.lastError()));
            continue;
        }
        ++result.Tables;
        lv::Database::Transaction tx(target);
        int64_t row = 0;
        lv::Statement::Result step;
        // The loop ends on a read error as well as at the end of the rows; the last step result
        // tells them apart below. Rows inserted before a read error still go to the commit.
        while ((step = rows.step()) == lv::Statement::Row) {
            ++row;
            // Parameters count from 1 but result columns from 0, hence i + 1 against i.
            for (int i = 0; i < int(write.size()); ++i)
                insert.bindColumn(i + 1, rows, i);
            if (insert.exec()) {
                ++result.Rows;
            } else {
                ++result.FailedRows;
                caption(where + QStringLiteral(" Row:") + QString::number(row) + u' ' + target.lastError());
            }
            // Needed after a failed row too, so that the statement can run again for the next one.
            insert.reset();
        }
        if (step != lv::Statement::Done)
            caption(where + u' ' + source.lastError());
        if (!tx.commit())
            caption(where + u' ' + target.lastError());
    }
    target.commitPending();
    caption(QStringLiteral("Database ") + sourceFile + QStringLiteral(" merged with current database ") + target.fileName());
    message(QStringLiteral("Database merged."));
    return result;
}

QStringList FilesInUse()
{
    QSet<QString> files;
    const auto add = [&files](const QString& path) {
        if (path.isEmpty())
            return;
        const QFileInfo info(path);
        files.insert(QDir::cleanPath(info.absoluteFilePath()));
        // Empty when the file does not exist, as a "-wal" file may not; the absolute spelling
        // alone is kept then. Through a symbolic link the two spellings differ, and both are
        // wanted.
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            files.insert(canonical);
    };
    // Linux lets an open file be deleted: every file this process holds counts as in use.
    QDirIterator fds(QStringLiteral("/proc/self/fd"), QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
        const QString target = QFileInfo(fds.next()).symLinkTarget();
        if (target.startsWith(u'/'))
            add(target);
    }
    add(SessionLogName);
    for (lv::Database* db : {dbSession, dbWeather}) {
        if (db && db->isOpen() && !db->isInMemory()) {
            add(db->fileName());
            add(db->fileName() + QStringLiteral("-wal"));
            add(db->fileName() + QStringLiteral("-shm"));
        }
    }
    // Unlike the loop above, this does not exclude a session held in memory: its snapshot names
    // are kept as well.
    if (dbSession && dbSession->isOpen()) {
        add(SessionFileDefaultName());
        add(SessionFileNameAtClose());
    }
    return QStringList(files.begin(), files.end());
}

QString JoinFolder(const QString& folder, const QString& name)
{
    // Accepts either separator at the end, so "/logs" and "/logs/" with "a.txt" both give
    // "/logs/a.txt".
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder + name;
    return folder + u'/' + name;
}

namespace {

// True when another program (another copy started from this folder, a
// database browser) has the database of `path` open: it holds a lock on its
// shared-memory file, which SQLite takes for every connection in WAL mode. A
// database of this process is never probed this way, since closing a
// descriptor of ours would drop the locks SQLite holds on it.
bool HeldByAnotherProgram(const QString& path)
{
    QString base = path;
    // Brings a side file back to its database: "s.db-wal" becomes "s.db", whose "s.db-shm" is
    // probed. The database and its side files thus get the same answer.
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")}) {
        if (base.endsWith(suffix)) {
            base.chop(suffix.size());
            break;
        }
    }
    if (lv::isOpenDatabaseFile(base))
        return true;
    const QByteArray shm = QFile::encodeName(base + QStringLiteral("-shm"));
    const int fd = ::open(shm.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe {};
    // A shared lock conflicts only with a write lock, so that is the kind to ask about. F_GETLK
    // merely tests and places no lock, which is why a read-only descriptor is enough.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 128; // the byte every connection of a WAL database holds shared
    probe.l_len = 1;
    // The call overwrites l_type with F_UNLCK when nothing conflicts; otherwise it describes the
    // lock in the way.
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace

std::vector<TCleanedFile> CleanFolder(const QString& folder, const QStringList& masks, const QStringList& keep)
{
    std::vector<TCleanedFile> out;
    if (folder.trimmed().isEmpty())
        return out;
    const QSet<QString> kept(keep.begin(), keep.end());
    const QDir dir(folder);
    // The folder is listed afresh for each mask, so a file deleted under one mask does not turn up
    // under the next. One that stayed and matches two masks is reported twice.
    for (const QString& mask : masks) {
        // QDir::Files without Hidden and System: ordinary files only.
        const QFileInfoList found = dir.entryInfoList({mask}, QDir::Files, QDir::Name);
        for (const QFileInfo& info : found) {
            TCleanedFile file;
            file.Path = JoinFolder(folder, info.fileName());
            const bool inUse = kept.contains(QDir::cleanPath(info.absoluteFilePath()))
                || kept.contains(info.canonicalFilePath());
            // The order matters: a kept file is neither probed nor removed, and removal comes
            // last. Deleted stays false both for a file in use and for one that could not be
            // removed.
            file.Deleted = !inUse && !HeldByAnotherProgram(info.absoluteFilePath()) && QFile::remove(info.absoluteFilePath());
            out.push_back(file);
        }
    }
    return out;
}
