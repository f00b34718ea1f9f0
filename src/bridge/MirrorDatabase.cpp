#include "bridge/MirrorDatabase.h"

#include "bridge/BridgeObjectTypes.h"
#include "bridge/BridgeText.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

const std::vector<TMirrorTableDef>& KestraMirrorTables()
{
    static const std::vector<TMirrorTableDef> tables = [] {
        std::vector<TMirrorTableDef> out;
        for (const TBridgeObjectType& type : BridgeObjectTypes()) {
            if (type.HasMirrorTable())
                out.push_back({type.ObjectType, type.Mirror.Component, type.Mirror.Columns, type.Mirror.Indexes,
                               type.Mirror.KeyFields});
        }
        return out;
    }();
    return tables;
}

lv::TableDef MirrorTableDefinition(const TMirrorTableDef& def)
{
    lv::TableDef t;
    t.name = QString::fromLatin1(def.Name);
    for (const TMirrorColumn& c : def.Columns)
        t.columns.append({QString::fromLatin1(c.Name), c.Type, c.Size});
    for (const TMirrorIndex& i : def.Indexes) {
        lv::IndexDef index;
        index.name = QString::fromLatin1(i.Name);
        index.fields = lv::splitFieldList(QString::fromLatin1(i.Fields));
        t.indexes.append(index);
    }
    return t;
}

QString MirrorKeyFields(QStringView objectType)
{
    // Asked for every object decoded: the few tables keyed by more than their Id, as texts once.
    static const std::vector<std::pair<QString, QString>> composite = [] {
        std::vector<std::pair<QString, QString>> out;
        for (const TMirrorTableDef& def : KestraMirrorTables()) {
            if (QLatin1String(def.KeyFields) != QLatin1String("Id"))
                out.emplace_back(QString::fromLatin1(def.Name), QString::fromLatin1(def.KeyFields));
        }
        return out;
    }();
    for (const auto& [type, keys] : composite) {
        if (objectType == type)
            return keys;
    }
    return QStringLiteral("Id");
}

QString DefaultKestraDatabaseName(const QString& databaseFolder, double date)
{
    return databaseFolder + CleanFileName(QStringLiteral("KESTRA_") + KestraStamp(date, TStamp::Date) + QStringLiteral(".abs"));
}

TKestraMirrorDatabase::TKestraMirrorDatabase() = default;
TKestraMirrorDatabase::~TKestraMirrorDatabase()
{
    Close();
}

void TKestraMirrorDatabase::Close()
{
    m_tables.clear();
    if (m_db.isOpen())
        m_db.close();
}

void TKestraMirrorDatabase::Commit()
{
    if (!m_db.isOpen())
        return;
    // Alone on the file, the pass does not wait for the writer thread to
    // catch up and commit: the commit is queued behind the pass's rows.
    if (m_queuedCommits && !m_sharedWrites)
        m_db.commitQueued();
    else
        m_db.commitPending();
}

bool TKestraMirrorDatabase::OpenKestraDatabase(const QString& fileName, QString* error)
{
    Close();
    m_fileName = fileName;
    auto failed = [&](const QString& text) {
        if (error)
            *error = text;
        Close();
        return false;
    };
    if (fileName.isEmpty()) {
        if (!m_db.openInMemory())
            return failed(m_db.lastError());
    } else {
        const QFileInfo file(fileName);
        if (!file.exists()) {
            const QString folder = file.absolutePath();
            if (!folder.isEmpty() && !QDir().mkpath(folder))
                return failed(QStringLiteral("Could not create the folder ") + folder);
        }
        if (!m_db.open(fileName))
            return failed(m_db.lastError());
    }
    m_db.setDatabaseName(QStringLiteral("KESTRADB"));
    // The file is written by a thread of the database, so that a bulk refresh
    // does not wait for SQLite row by row; the cursors are opened with it on,
    // so that their appends and edits go to it. While another connection
    // writes the file, SetSharedWrites() makes them write at once again.
    if (!fileName.isEmpty())
        m_db.setWriterThread(true);
    // The tables of a new day's file are made in one go: one write to the disk, not one per table.
    lv::Database::Transaction making(m_db);
    for (const TMirrorTableDef& def : KestraMirrorTables()) {
        const QString name = QString::fromLatin1(def.Name);
        auto table = std::make_unique<lv::Table>(&m_db, name);
        // A connection in memory starts without tables.
        if ((fileName.isEmpty() || !table->exists()) && !table->create(MirrorTableDefinition(def)))
            return failed(QStringLiteral("Could not create the table ") + name + QStringLiteral(": ") + table->lastError());
        if (!table->open())
            return failed(QStringLiteral("Could not open the table ") + name + QStringLiteral(": ") + table->lastError());
        // The decoders find their rows by key: kept in memory while the cursor
        // walks in the order rows were added (the plain look-up stays in SQL).
        table->setLocateMemo(MirrorKeyFields(name));
        // Read now: the first look-up of a table in the middle of a bulk
        // refresh would wait for every row the refresh queued before it.
        table->readLocateMemo();
        table->first();
        m_tables.push_back(std::move(table));
    }
    if (!making.commit())
        return failed(QStringLiteral("Could not create the tables: ") + m_db.lastError());
    // A pass's rows land together: the decoding pass commits at its end.
    m_db.setBatchSize(2000);
    if (!fileName.isEmpty()) {
        // A bulk refresh's WAL is copied into the file in larger steps, by a
        // thread of its own, so that no pass waits for the copy.
        m_db.exec(QStringLiteral("PRAGMA cache_size = -65536"));
        m_db.setBackgroundCheckpoints(10000);
    }
    if (m_sharedWrites)
        SetSharedWrites(true);
    return true;
}

void TKestraMirrorDatabase::SetSharedWrites(bool on)
{
    m_sharedWrites = on;
    const auto& defs = KestraMirrorTables();
    for (size_t i = 0; i < defs.size() && i < m_tables.size(); ++i) {
        const QString name = QString::fromLatin1(defs[i].Name);
        // Set again, a memo reads the table afresh at its next look-up.
        m_tables[i]->setLocateMemo(on ? QString() : MirrorKeyFields(name));
        m_tables[i]->setSharedWrites(on);
    }
}

lv::Table* TKestraMirrorDatabase::Table(QStringView objectType)
{
    const auto& defs = KestraMirrorTables();
    for (size_t i = 0; i < defs.size() && i < m_tables.size(); ++i) {
        if (objectType == QLatin1String(defs[i].Name))
            return m_tables[i].get();
    }
    return nullptr;
}
