#pragma once

#include <QString>

namespace lv {

class Database;

// Copies every table of `source` (its file tables and its in-memory tables) with
// its rows into the database file `targetFile`, created when missing; a table of
// the same name there is replaced. False (with `error`) when the target cannot
// be opened or a table cannot be copied; the tables before it stay copied.
// A target this process holds open as a database is refused. The source is
// read through its own connection, never from its file.
bool CopyDatabaseTables(const QString& targetFile, Database& source, QString* error = nullptr);

// Finds or creates the index for sorting `table` by one or two fields, each
// optionally ending in " DESC"; comparisons ignore case. Empty when it cannot
// be made (the reason is in db.lastError()).
QString GetSortIndexName(Database& db, const QString& first, const QString& second, const QString& table);

} // namespace lv
