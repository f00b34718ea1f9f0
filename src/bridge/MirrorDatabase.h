#pragma once
// The daily mirror database of bridge objects: one table per object type,
// columns named after the objects' JSON members, one file per day
// ("KESTRA_yyyy-mm-dd.abs" in the database folder). The decoders keep one
// row per object in it; run selection, the track definition and the output
// servers read it.

#include "bridge/BridgeObjectTypes.h"
#include "platform/Database.h"
#include "platform/DbTable.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <span>
#include <vector>

// A mirror table as the database makes it: the name and schema of an object
// type's row in BridgeObjectTypes().
struct TMirrorTableDef {
    const char* Name;      // the object type, also the table's name
    const char* Component; // the module's name for its cursor ("tblLap")
    std::span<const TMirrorColumn> Columns;
    std::span<const TMirrorIndex> Indexes;
    const char* KeyFields; // what the frame locates a row by
};

// The tables in the order they are created and opened: the object types
// that keep a table, in their rows' order.
const std::vector<TMirrorTableDef>& KestraMirrorTables();
lv::TableDef MirrorTableDefinition(const TMirrorTableDef& def);
// The key columns a decoder locates its row by ("Id", "Id;RunId", "Id;TrackSolutionId").
QString MirrorKeyFields(QStringView objectType);

// "KESTRA_" + date + ".abs" in `databaseFolder`, the name cleaned.
QString DefaultKestraDatabaseName(const QString& databaseFolder, double date);

class TKestraMirrorDatabase {
public:
    TKestraMirrorDatabase();
    ~TKestraMirrorDatabase();
    TKestraMirrorDatabase(const TKestraMirrorDatabase&) = delete;
    TKestraMirrorDatabase& operator=(const TKestraMirrorDatabase&) = delete;

    // Creates the file (and its folder) when needed, adds every missing table
    // and opens every cursor. A table that exists is used as it is. False
    // with `error` set when the folder, the file or a table fails; the
    // database is then closed. An empty file name opens it in memory.
    bool OpenKestraDatabase(const QString& fileName, QString* error = nullptr);
    void Close();
    // Writes the rows of the batch still open (end of a decoding pass).
    void Commit();
    // Commit() queues the commit behind the rows on the writer thread, where
    // this connection alone writes the file (off by default, and while shared).
    void SetQueuedCommits(bool on) { m_queuedCommits = on; }

    bool IsOpen() const { return m_db.isOpen() && !m_tables.empty(); }
    QString FileName() const { return m_fileName; }
    lv::Database& Database() { return m_db; }

    // On while another connection writes the same file (the message
    // thread's): look-ups by key then trust neither the keys nor the rows
    // this connection has seen, and its writes are made at once, not queued,
    // for the other connection's rows would be missed. Off after opening.
    void SetSharedWrites(bool on);

    // The cursor of an object type's table; null while closed or unknown.
    lv::Table* Table(QStringView objectType);
    lv::Table* Table(size_t index) { return index < m_tables.size() ? m_tables[index].get() : nullptr; }

private:
    lv::Database m_db;
    QString m_fileName;
    std::vector<std::unique_ptr<lv::Table>> m_tables; // in KestraMirrorTables() order
    bool m_sharedWrites = false; // kept for the cursors of a file opened anew
    bool m_queuedCommits = false;
};
