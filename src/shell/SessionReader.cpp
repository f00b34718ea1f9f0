/*
 * Opens a second, read-only connection to the session database's file on demand and sorts a user's
 * SQL by what it would do. The connection is reused while the session keeps its file name, and a
 * release callback registered for the reader's whole life drops it when the file is needed alone.
 * BeforeReplace runs while the old connection is still valid, so its users can let go.
 */
#include "shell/SessionReader.h"

#include "model/SessionDatabase.h"
#include "platform/Database.h"

#include <QRegularExpression>

TSessionReader::TSessionReader()
    : m_releaseId(AddSessionFileRelease([this](bool sessionCloses) { release(sessionCloses); }))
{
}

TSessionReader::~TSessionReader()
{
    // The registered callback captures this, so it must be gone before the object is.
    RemoveSessionFileRelease(m_releaseId);
}

void TSessionReader::release(bool sessionCloses)
{
    if (m_db) {
        if (BeforeReplace)
            BeforeReplace(m_db.get());
        m_db.reset();
    }
    // rowsDatabase may have handed out the session's own connection, so its readers are warned
    // too; it is not ours to free.
    if (sessionCloses && dbSession && BeforeReplace)
        BeforeReplace(dbSession);
}

lv::Database* TSessionReader::rowsDatabase(QString* error)
{
    if (!dbSession || !dbSession->isOpen())
        return nullptr;
    if (SessionTablesInMemory())
        return dbSession;
    return open(error);
}

lv::Database* TSessionReader::open(QString* error)
{
    if (!dbSession || !dbSession->isOpen() || dbSession->isInMemory())
        return nullptr;
    if (m_db && m_db->isOpen() && m_db->fileName() == dbSession->fileName())
        return m_db.get();
    auto reader = std::make_unique<lv::Database>();
    lv::Database::OpenOptions options;
    options.readOnly = true;
    if (!reader->open(dbSession->fileName(), options)) {
        if (error)
            *error = reader->lastError();
        return nullptr;
    }
    reader->setDatabaseName(dbSession->databaseName());
    // Pages are read through a mapping, as the session's own connection reads
    // them: a read of rows scattered over the file then copies no page.
    reader->exec(QStringLiteral("PRAGMA mmap_size = %1").arg(qint64(SessionMapBytes)));
    if (m_db && BeforeReplace)
        BeforeReplace(m_db.get());
    m_db = std::move(reader);
    return m_db.get();
}

TQueryCheck CheckSessionQuery(lv::Database& db, const QString& sql)
{
    // Matched by text because SQLite's read-only test counts ATTACH and DETACH as read-only.
    static const QRegularExpression attach(QStringLiteral("^\\s*(ATTACH|DETACH)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (attach.match(sql).hasMatch())
        return {TQueryKind::Refused, {}};
    const lv::Statement st = db.prepare(sql);
    if (!st.isValid()) {
        const QString error = db.lastError();
        // Told apart by the end of the message alone, so this text must follow any change to that
        // wording.
        if (error.endsWith(QLatin1String("more than one statement")))
            return {TQueryKind::Refused, error};
        return {TQueryKind::Invalid, error};
    }
    return {st.isReadOnly() ? TQueryKind::Reads : TQueryKind::Writes, {}};
}
