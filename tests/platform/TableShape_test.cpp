// A table of a database in memory opens from what an earlier open of it read
// (its columns, index orders and triggers) while the schema stays as it was.
// The same steps run on a file, whose tables are read at every open, and
// the two must show the same table after every change of the schema.
#include "platform/Database.h"
#include "platform/DbTable.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <random>

using namespace lv;

namespace {

TableDef baseTable()
{
    TableDef t;
    t.name = QStringLiteral("T");
    t.columns = {
        {QStringLiteral("IDX"), ColumnType::AutoInc, 0},
        {QStringLiteral("A"), ColumnType::Integer, 0},
        {QStringLiteral("B"), ColumnType::String, 8},
    };
    t.indexes = {{QStringLiteral("Primary"), {QStringLiteral("IDX")}, {}, true, false, false}};
    return t;
}

// The table as a Table in that index's order shows it: its columns, then
// every row with its id.
QStringList seen(Database& db, const QString& index)
{
    Table t(&db, QStringLiteral("T"));
    t.setIndexName(index);
    if (!t.open())
        return {QStringLiteral("open failed: ") + t.lastError()};
    QStringList out;
    for (int f = 0; f < t.fieldCount(); ++f)
        out << QStringLiteral("%1 %2 %3").arg(t.field(f).name).arg(int(t.field(f).type)).arg(t.field(f).size);
    for (bool ok = t.first(); ok && !t.eof(); ok = t.next()) {
        QString row = QString::number(t.rowId());
        for (int f = 0; f < t.fieldCount(); ++f)
            row += QLatin1Char('|') + t.value(f).toString();
        out << row;
    }
    return out;
}

// A row appended through a Table, to its columns as they are now.
bool appendRow(Database& db, int a, const QString& b)
{
    Table t(&db, QStringLiteral("T"));
    if (!t.open() || !t.append())
        return false;
    t.setInt(u"A", a);
    t.setText(u"B", b);
    for (int f = 0; f < t.fieldCount(); ++f)
        if (t.field(f).name.startsWith(u'C'))
            t.setValue(f, a * 3);
    return t.post();
}

} // namespace

TEST(TableShape, InMemoryTableOpensAsTheFileTableThroughRandomSchemaChanges)
{
    QTemporaryDir dir;
    Database mem;
    Database file;
    ASSERT_TRUE(mem.openInMemory());
    ASSERT_TRUE(file.open(dir.filePath(QStringLiteral("shape.abs"))));
    Database* both[] = {&mem, &file};

    std::mt19937 rng(20261216);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    QStringList indexes;  // named indexes made and not dropped
    int columnsAdded = 0; // C1, C2, ... added so far
    int made = 0;

    const auto fill = [&](Database& db) {
        for (int i = 0; i < 12; ++i)
            if (!appendRow(db, (i * 7) % 5, QStringLiteral("r%1").arg(11 - i)))
                return false;
        return true;
    };
    for (Database* db : both)
        ASSERT_TRUE(db->createTable(baseTable()) && fill(*db));

    for (int step = 0; step < 160; ++step) {
        const int op = pick(8);
        SCOPED_TRACE(QStringLiteral("step %1, op %2").arg(step).arg(op).toStdString());
        for (Database* db : both) {
            std::mt19937 same(rng.default_seed + unsigned(step)); // the same choices for both
            switch (op) {
            case 0: // a column added by SQL
                ASSERT_TRUE(db->exec(QStringLiteral("ALTER TABLE T ADD COLUMN C%1 INTEGER").arg(columnsAdded + 1)));
                break;
            case 1: { // an index made, over one or two fields, either way
                IndexDef index{QStringLiteral("I%1").arg(made + 1), {}, {}, false, false, false};
                index.fields << (same() % 2 ? QStringLiteral("A") : QStringLiteral("B"));
                index.descending << bool(same() % 2);
                if (same() % 2)
                    index.fields << QStringLiteral("IDX");
                ASSERT_TRUE(db->createIndex(QStringLiteral("T"), index));
                break;
            }
            case 2: // an index dropped
                if (!indexes.isEmpty())
                    ASSERT_TRUE(db->dropIndexes(QStringLiteral("T"), {indexes.front()}));
                break;
            case 3: { // a column added and undone
                Database::Transaction tx(*db);
                ASSERT_TRUE(db->exec(QStringLiteral("ALTER TABLE T ADD COLUMN Gone INTEGER")));
                tx.rollback();
                break;
            }
            case 4: // the table made again, with fewer columns and its rows
                ASSERT_TRUE(db->dropTable(QStringLiteral("T")));
                ASSERT_TRUE(db->createTable(baseTable()) && fill(*db));
                break;
            case 5: // a trigger, which changes nothing a reader sees
                ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tr%1 AFTER UPDATE ON T BEGIN SELECT 1; END")
                                         .arg(step)));
                break;
            case 6: // the connection closed and opened again on the same table
                if (db == &mem) {
                    db->close();
                    ASSERT_TRUE(db->openInMemory());
                } else {
                    db->close();
                    ASSERT_TRUE(db->open(dir.filePath(QStringLiteral("shape.abs"))));
                    ASSERT_TRUE(db->dropTable(QStringLiteral("T")));
                }
                ASSERT_TRUE(db->createTable(baseTable()) && fill(*db));
                break;
            default: // rows only
                ASSERT_TRUE(appendRow(*db, int(same() % 9), QStringLiteral("x%1").arg(step)));
                break;
            }
        }
        switch (op) {
        case 0: ++columnsAdded; break;
        case 1: indexes << QStringLiteral("I%1").arg(++made); break;
        case 2:
            if (!indexes.isEmpty())
                indexes.removeFirst();
            break;
        case 4:
        case 6:
            indexes.clear();
            columnsAdded = 0;
            break;
        default: break;
        }
        // Every order the table has, as each reads it.
        QStringList orders = indexes;
        orders.prepend(QString());
        for (const QString& index : orders)
            ASSERT_EQ(seen(mem, index), seen(file, index)) << "index " << index.toStdString();
    }
}

TEST(TableShape, ANewDatabaseInTheOldOnesPlaceShowsItsOwnTable)
{
    // The second database lives where the first did and makes its table in
    // as many schema changes: what was read of the first must not be taken
    // for it.
    std::optional<Database> db;
    for (const char* extra : {"Wind", "Rain"}) {
        db.emplace();
        ASSERT_TRUE(db->openInMemory());
        TableDef def = baseTable();
        def.columns.append({QString::fromLatin1(extra), ColumnType::Float, 0});
        ASSERT_TRUE(db->createTable(def));
        Table t(&*db, QStringLiteral("T"));
        ASSERT_TRUE(t.open());
        EXPECT_GE(t.fieldIndex(QString::fromLatin1(extra)), 0) << extra;
        t.close();
        db.reset();
    }
}
