/*
 * Copies the tables of one open database into another database file, and finds or makes the index
 * that a sort by up to two fields needs. The copy first lists the source's tables, then takes them
 * in turn: it reads the columns, makes the target's table anew and passes the rows from a select
 * to an insert with numbered parameters. Each table has a transaction of its own on the target,
 * and the first failure ends the copy with the error of the side that failed.
 */
#include "platform/DatabaseCopy.h"

#include "platform/Database.h"

#include <QStringList>

namespace lv {

namespace {

struct SourceTable
{
    QString name;
    QString schema;
};

QList<SourceTable> listTables(Database& db)
{
    QList<SourceTable> out;
    QStringList seen;
    // In-memory tables shadow file tables of the same name, as plain SQL sees them.
    for (const QString& schema : {QStringLiteral("temp"), QStringLiteral("main")}) {
        // In LIKE a bare underscore matches any character, so it is escaped: otherwise a table
        // named "sqliteX1" would be left out along with SQLite's own "sqlite_" tables.
        Statement st = db.prepare(QStringLiteral("SELECT name FROM ") + sqlQuoteIdentifier(schema)
                                  + QStringLiteral(".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
        if (!st.isValid())
            continue;
        while (st.step() == Statement::Row) {
            const QString name = st.textValue(0);
            if (seen.contains(name, Qt::CaseInsensitive))
                continue;
            seen << name;
            out.append({name, schema});
        }
    }
    return out;
}

bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool CopyDatabaseTables(const QString& targetFile, Database& source, QString* error)
{
    // The target's tables are dropped and made anew: never those of a database in use.
    if (isOpenDatabaseFile(targetFile))
        return setError(error, openDatabaseFileText(targetFile));
    source.commitPending();
    Database target;
    target.setDatabaseName(QStringLiteral("tmp"));
    if (!target.open(targetFile))
        return setError(error, target.lastError());
    const QList<SourceTable> tables = listTables(source);
    for (const SourceTable& t : tables) {
        const QList<ColumnDef> columns = source.columns(t.name, t.schema);
        // A table with no readable columns is passed over without an error, and the target keeps
        // what it has under that name.
        if (columns.isEmpty())
            continue;
        Database::Transaction tx(target);
        if (target.tableExists(t.name) && !target.dropTable(t.name))
            return setError(error, target.lastError());
        if (!target.createTable(TableDef{t.name, columns, {}}))
            return setError(error, target.lastError());
        QString names;
        QString marks;
        // For the columns A and B this gives names "A", "B" and marks ?1, ?2, so that parameter i
        // + 1 is column i in both statements.
        for (int i = 0; i < columns.size(); ++i) {
            names += (i ? QStringLiteral(", ") : QString()) + sqlQuoteIdentifier(columns.at(i).name);
            marks += (i ? QStringLiteral(", ?") : QStringLiteral("?")) + QString::number(i + 1);
        }
        Statement read = source.prepare(QStringLiteral("SELECT ") + names + QStringLiteral(" FROM ")
                                        + sqlQuoteIdentifier(t.schema) + u'.' + sqlQuoteIdentifier(t.name));
        Statement write = target.prepare(QStringLiteral("INSERT INTO ") + sqlQuoteIdentifier(t.name) + QStringLiteral(" (")
                                         + names + QStringLiteral(") VALUES (") + marks + u')');
        if (!read.isValid() || !write.isValid())
            return setError(error, read.isValid() ? target.lastError() : source.lastError());
        Statement::Result r;
        while ((r = read.step()) == Statement::Row) {
            for (int i = 0; i < columns.size(); ++i)
                write.bindValue(i + 1, read.value(i));
            if (!write.exec())
                return setError(error, target.lastError());
            // SQLite takes no new bindings on a statement that has been stepped until it is reset.
            write.reset();
        }
        // The loop also ends on an error, so this has to be asked before the commit, or a
        // half-read table would be kept.
        if (r == Statement::Error)
            return setError(error, source.lastError());
        if (!tx.commit())
            return setError(error, target.lastError());
    }
    target.close();
    return true;
}

QString GetSortIndexName(Database& db, const QString& first, const QString& second, const QString& table)
{
    IndexDef index;
    index.caseInsensitive = true;
    QString name = QStringLiteral("Sort");
    for (const QString& spec : {first, second}) {
        if (spec.isEmpty())
            continue;
        QString field = spec;
        // "Name DESC" and "Size" become the fields Name (descending) and Size, and the index name
        // Sort_Name_DESC_Size_ASC.
        const qsizetype at = field.indexOf(QLatin1String(" DESC"));
        const bool descending = at >= 0;
        if (descending)
            field.remove(at, 5);
        field = field.trimmed();
        index.fields << field;
        index.descending << descending;
        name += u'_' + field + (descending ? QStringLiteral("_DESC") : QStringLiteral("_ASC"));
    }
    if (index.fields.isEmpty())
        return {};
    index.name = name;
    // An existing index is recognised by its name alone, which is why the name spells out fields
    // and directions.
    if (db.indexNames(table).contains(name, Qt::CaseInsensitive))
        return name;
    return db.createIndex(table, index) ? name : QString();
}

} // namespace lv
