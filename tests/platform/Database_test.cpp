/*
 * Exercises a SQLite-backed database layer against real files in temporary folders. The helpers at
 * the top give one shared table shape, Laps, and read single values or whole indexes back as text
 * for comparison. Tests on the fixture get a new database file each and write rows through a Table
 * cursor (append or edit, set fields, post), then check them through the same cursor, a second
 * one, or plain SQL that goes round the cursor. Tests that need several files, a failing open or a
 * change of journal open their own connections instead. Both styles depend on order: modes and
 * memos are set before opening, and files are closed before they are copied.
 */
#include "platform/Database.h"
#include "platform/DbTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace lv;

namespace {

// Has one column of each type the tests use, with only Number limited in width. Tests rely on the
// positions here: seven columns with Number second, and indexes in the order Primary, Number,
// LastLap, NameCI. Adding or moving an entry means changing the counts and positions checked
// below.
TableDef lapTable()
{
    TableDef t;
    t.name = QStringLiteral("Laps");
    t.columns = {
        {QStringLiteral("IDX"), ColumnType::AutoInc, 0},
        {QStringLiteral("Number"), ColumnType::String, 4},
        {QStringLiteral("Lap"), ColumnType::Integer, 0},
        {QStringLiteral("TOD"), ColumnType::LargeInt, 0},
        {QStringLiteral("Speed"), ColumnType::Float, 0},
        {QStringLiteral("TimeStamp"), ColumnType::DateTime, 0},
        {QStringLiteral("OT_Status"), ColumnType::Boolean, 0},
    };
    // The second list holds a descending flag per field, and an empty list means ascending. The
    // first of the closing flags is set for the primary key alone, the last for the index that
    // ignores letter case.
    IndexDef primary{QStringLiteral("Primary"), {QStringLiteral("IDX")}, {}, true, false, false};
    IndexDef number{QStringLiteral("Number"), {QStringLiteral("Number")}, {}, false, false, false};
    IndexDef last{QStringLiteral("LastLap"), {QStringLiteral("TOD")}, {true}, false, false, false};
    // Covers the same field as the Number index, so the two differ only in how letter case is
    // compared.
    IndexDef name{QStringLiteral("NameCI"), {QStringLiteral("Number")}, {}, false, false, true};
    t.indexes = {primary, number, last, name};
    return t;
}

// The first row's first value as text, "(none)" for no row.
QString scalar(Database& db, const QString& sql)
{
    // Only the first step is taken, and any result other than a row, an error included, gives
    // "(none)".
    Statement st = db.prepare(sql);
    return st.step() == Statement::Row ? st.textValue(0) : QStringLiteral("(none)");
}

// An index of Laps read whole in its own order (rowid breaks ties), a line a row.
QStringList indexEntries(Database& db, const IndexDef& index)
{
    // Each field is followed by a comma because rowid always closes the select list.
    QString columns;
    for (const QString& field : index.fields)
        columns += sqlQuoteIdentifier(field) + QStringLiteral(", ");
    // INDEXED BY makes SQLite refuse the statement when it cannot use that index, so the read
    // cannot quietly fall back on sorting the table. The index is stored under the table's name
    // and its own, such as "Laps.LastLap", which lets two tables use the same index name.
    Statement st = db.prepare(QStringLiteral("SELECT ") + columns + QStringLiteral("rowid FROM Laps INDEXED BY ")
                              + sqlQuoteIdentifier(QStringLiteral("Laps.") + index.name) + QStringLiteral(" ORDER BY ")
                              + db.indexOrderBy(QStringLiteral("Laps"), index.name));
    QStringList out;
    while (st.step() == Statement::Row) {
        QString line;
        // Nulls are spelled out so that they differ from empty text. In an index on Number and
        // Lap, a row with a null number, lap 3 and rowid 8 becomes "null|3|8|".
        for (int c = 0; c < st.columnCount(); ++c)
            line += (st.isNull(c) ? QStringLiteral("null") : st.textValue(c)) + QLatin1Char('|');
        out << line;
    }
    // A statement that could not run leaves this list empty, which is why callers check its size
    // as well as comparing two lists.
    return out;
}

// The names of a table's indexes after the first, the ones built once the rows are in.
QStringList laterIndexes(const TableDef& def)
{
    QStringList later;
    // Starts at 1 because the first index is the primary key on IDX, which comes with the table
    // itself.
    for (qsizetype i = 1; i < def.indexes.size(); ++i)
        later << def.indexes[i].name;
    return later;
}

// Every test of the fixture runs twice: writes made at once, and writes queued
// to the database's writer thread, which must not change any result.
struct Db : ::testing::TestWithParam<bool> {
    // Declared before db on purpose: members are destroyed in reverse order, so the database goes
    // before the folder that holds its file is removed.
    QTemporaryDir dir;
    Database db;
    QString path(const QString& name) const { return dir.filePath(name); }
    void SetUp() override
    {
        // The mode is chosen before the file is opened, so that the whole test runs in one mode.
        db.setWriterThread(GetParam());
        // A fatal failure in SetUp keeps the test body from running, so the tests need not check
        // that the database is open.
        ASSERT_TRUE(db.open(path(QStringLiteral("s.abs")))) << db.lastError().toStdString();
    }

    // Leaves Speed, TimeStamp and OT_Status unset, so they are null in the new row; some tests
    // search for that null. After the post the cursor stands on the new row. A failing ASSERT here
    // returns from this helper only, and the calling test goes on.
    void addLap(Table& t, const QString& number, int lap, qint64 tod)
    {
        ASSERT_TRUE(t.append());
        EXPECT_TRUE(t.setText(u"Number", number));
        EXPECT_TRUE(t.setInt(u"Lap", lap));
        EXPECT_TRUE(t.setInt(u"TOD", tod));
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }
};

} // namespace

// Bool() yields false and then true, and the lambda turns that into the last part of the test
// name, as in Modes/Db.LocateAppendEditPostRoundTrip/Writer. A failure therefore shows which mode
// it belongs to.
INSTANTIATE_TEST_SUITE_P(Modes, Db, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Writer" : "AtOnce"; });

TEST(SqlText, QuoteIdentifierDoublesQuotes)
{
    EXPECT_EQ(sqlQuoteIdentifier(u"S1"), QStringLiteral("\"S1\""));
    // The quote inside the name is doubled, so it cannot end the identifier early and the rest
    // stays part of the name instead of becoming SQL.
    EXPECT_EQ(sqlQuoteIdentifier(u"a\"; DROP TABLE x; --"), QStringLiteral("\"a\"\"; DROP TABLE x; --\""));
    // Commas and semicolons both separate fields, spaces around a name are dropped, and letter
    // case is kept.
    EXPECT_EQ(splitFieldList(u"Number, StartTime,EndTime"),
              (QStringList{QStringLiteral("Number"), QStringLiteral("StartTime"), QStringLiteral("EndTime")}));
    EXPECT_EQ(splitFieldList(u"number;StartLap"), (QStringList{QStringLiteral("number"), QStringLiteral("StartLap")}));
}

// Reads the definition back from the database rather than from the TableDef, so the types and the
// width of 4 must survive being stored in the schema.
TEST_P(Db, CreatedTableKeepsTypesWidthsAndIndexes)
{
    ASSERT_TRUE(db.createTable(lapTable())) << db.lastError().toStdString();
    const QList<ColumnDef> cols = db.columns(QStringLiteral("Laps"));
    ASSERT_EQ(cols.size(), 7);
    EXPECT_EQ(cols[0].type, ColumnType::AutoInc);
    EXPECT_EQ(cols[1].type, ColumnType::String);
    EXPECT_EQ(cols[1].size, 4);
    EXPECT_EQ(cols[2].type, ColumnType::Integer);
    EXPECT_EQ(cols[3].type, ColumnType::LargeInt);
    EXPECT_EQ(cols[4].type, ColumnType::Float);
    EXPECT_EQ(cols[5].type, ColumnType::DateTime);
    EXPECT_EQ(cols[6].type, ColumnType::Boolean);
    // Sorted before comparing, so the test does not depend on the order the names come in. Primary
    // is not among them because IDX is the rowid and needs no index of its own, and the names come
    // without their table prefix.
    QStringList idx = db.indexNames(QStringLiteral("Laps"));
    idx.sort();
    EXPECT_EQ(idx, (QStringList{QStringLiteral("LastLap"), QStringLiteral("NameCI"), QStringLiteral("Number")}));
    // The closing rowid decides between rows with equal keys, so a walk has one fixed order. For
    // Primary the rowid is already the whole order.
    EXPECT_EQ(db.indexOrderBy(QStringLiteral("Laps"), QStringLiteral("LastLap")), QStringLiteral("\"TOD\" DESC, rowid"));
    EXPECT_EQ(db.indexOrderBy(QStringLiteral("Laps"), QStringLiteral("NameCI")),
              QStringLiteral("\"Number\" COLLATE NOCASE, rowid"));
    EXPECT_EQ(db.indexOrderBy(QStringLiteral("Laps"), QStringLiteral("Primary")), QStringLiteral("rowid"));
    // An unknown index gives an empty string, which a caller can tell apart from the plain rowid
    // order.
    EXPECT_TRUE(db.indexOrderBy(QStringLiteral("Laps"), QStringLiteral("Nope")).isEmpty());
    // The same index name on another table does not clash.
    TableDef other = lapTable();
    other.name = QStringLiteral("Other");
    EXPECT_TRUE(db.createTable(other)) << db.lastError().toStdString();
}

TEST_P(Db, NamedIndexesAreMadeAndDroppedOnDemand)
{
    TableDef full = lapTable();
    TableDef live = full;
    // Positions count from lapTable(): Primary 0, Number 1, LastLap 2, NameCI 3. What stays is
    // Primary and Number.
    live.indexes.removeLast(); // NameCI
    live.indexes.removeAt(2);  // LastLap
    ASSERT_TRUE(db.createTable(live));
    const QStringList later {QStringLiteral("LastLap"), QStringLiteral("NameCI")};
    auto names = [this] {
        QStringList n = db.indexNames(QStringLiteral("Laps"));
        n.sort();
        return n;
    };
    EXPECT_EQ(names(), QStringList {QStringLiteral("Number")});
    Table t(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(t.open());
    // Two rows go in before the other indexes exist, so createIndexes has to fill them from stored
    // rows. The count at the end shows that making, dropping and failing left the rows alone.
    addLap(t, QStringLiteral("b"), 1, 20);
    addLap(t, QStringLiteral("A"), 2, 30);
    t.close();

    ASSERT_TRUE(db.createIndexes(full, later)) << db.lastError().toStdString();
    EXPECT_EQ(names(), (QStringList {QStringLiteral("LastLap"), QStringLiteral("NameCI"), QStringLiteral("Number")}));
    EXPECT_EQ(db.indexOrderBy(QStringLiteral("Laps"), QStringLiteral("NameCI")),
              QStringLiteral("\"Number\" COLLATE NOCASE, rowid"));
    EXPECT_TRUE(db.createIndexes(full, later)); // present already: left as they are

    ASSERT_TRUE(db.dropIndexes(QStringLiteral("Laps"), later));
    EXPECT_EQ(names(), QStringList {QStringLiteral("Number")});
    EXPECT_TRUE(db.dropIndexes(QStringLiteral("Laps"), later)); // absent: nothing to do

    // A name the definition lacks fails and makes none of the list.
    EXPECT_FALSE(db.createIndexes(full, {QStringLiteral("LastLap"), QStringLiteral("Nope")}));
    EXPECT_FALSE(db.lastError().isEmpty());
    EXPECT_EQ(names(), QStringList {QStringLiteral("Number")});
    Table again(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.recordCount(), 2);
}

TEST_P(Db, OlderTableIsBroughtUpToSchemaKeepingRows)
{
    // An older layout with two of the seven columns and no index besides the key.
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE \"Laps\" (\"IDX\" INTEGER PRIMARY KEY, \"Number\" VARCHAR(4))")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO \"Laps\" (\"Number\") VALUES ('7')")));
    // The five absent columns and three indexes are added in place. Dropping the table and making
    // it again would also give seven columns but lose the row '7'.
    ASSERT_TRUE(db.ensureTable(lapTable())) << db.lastError().toStdString();
    EXPECT_EQ(db.columns(QStringLiteral("Laps")).size(), 7);
    EXPECT_EQ(db.indexNames(QStringLiteral("Laps")).size(), 3);

    Table t(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(t.open());
    EXPECT_EQ(t.recordCount(), 1);
    // The old row has no value in the added TOD column yet, so the edit writes the first one, and
    // the next locate uses an old and a new column together.
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("7")}));
    ASSERT_TRUE(t.edit());
    EXPECT_TRUE(t.setInt(u"TOD", 123));
    ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    ASSERT_TRUE(t.locate(u"Number;TOD", {QStringLiteral("7"), 123}));
    // A second call changes nothing.
    EXPECT_TRUE(db.ensureTable(lapTable()));
    EXPECT_EQ(db.columns(QStringLiteral("Laps")).size(), 7);
}

TEST_P(Db, LocateAppendEditPostRoundTrip)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    Table t(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(t.open());
    // A cursor opened on an empty table is at its end straight away, without a call to first().
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.recordCount(), 0);

    addLap(t, QStringLiteral("12"), 1, 1000);
    // IDX was never set: the database numbers the row, and post brings that number back to the
    // cursor.
    EXPECT_EQ(t.asInt(u"IDX"), 1);
    addLap(t, QStringLiteral("12"), 2, 2000);
    addLap(t, QStringLiteral("5"), 1, 1500);
    EXPECT_EQ(t.asInt(u"idx"), 3); // field names ignore letter case
    EXPECT_EQ(t.recordCount(), 3);

    // Keys compare as the column stores them: a number finds a text key and back.
    ASSERT_TRUE(t.locate(u"number;Lap", {12, QStringLiteral("2")}));
    EXPECT_EQ(t.asInt64(u"TOD"), 2000);
    EXPECT_FALSE(t.locate(u"Number;Lap", {QStringLiteral("12"), 3}));
    EXPECT_EQ(t.asInt64(u"TOD"), 2000); // a failed locate leaves the current row
    // An unknown field makes the locate fail instead of being left out, since a search on Number
    // alone could stop at a wrong row.
    EXPECT_FALSE(t.locate(u"Number;NoSuchField", {1, 2}));

    ASSERT_TRUE(t.locate(u"Number;Lap", {QStringLiteral("12"), 2}));
    ASSERT_TRUE(t.edit());
    EXPECT_TRUE(t.setDouble(u"Speed", 201.5));
    EXPECT_TRUE(t.setBool(u"OT_Status", true));
    // Date and time are stored as days since 30 December 1899, with the time as a fraction. 1
    // January 1900 is day 2 and noon adds 0.5, hence the 2.5 read back below.
    EXPECT_TRUE(t.setValue(u"TimeStamp", QDateTime(QDate(1900, 1, 1), QTime(12, 0))));
    ASSERT_TRUE(t.post());
    ASSERT_TRUE(t.locate(u"Number;Lap", {QStringLiteral("12"), 2}));
    EXPECT_DOUBLE_EQ(t.asDouble(u"Speed"), 201.5);
    EXPECT_TRUE(t.asBool(u"OT_Status"));
    EXPECT_DOUBLE_EQ(t.asDouble(u"TimeStamp"), 2.5);
    EXPECT_EQ(t.asInt64(u"TOD"), 2000); // fields not set in the edit are untouched

    // Null matches null.
    ASSERT_TRUE(t.locate(u"Number;Speed", {QStringLiteral("5"), QVariant()}));
    EXPECT_EQ(t.asInt(u"Lap"), 1);

    // Case-insensitive locate.
    addLap(t, QStringLiteral("ab"), 1, 10);
    // Letter case counts unless the third argument is true, so "AB" finds "ab" only in the second
    // call.
    EXPECT_FALSE(t.locate(u"Number", {QStringLiteral("AB")}));
    EXPECT_TRUE(t.locate(u"Number", {QStringLiteral("AB")}, true));

    // Edit on an empty table starts a new row.
    ASSERT_TRUE(db.createTable([] { TableDef d = lapTable(); d.name = QStringLiteral("Empty"); return d; }()));
    Table e(&db, QStringLiteral("Empty"));
    ASSERT_TRUE(e.open());
    // There is no current row to change, so the state becomes Insert rather than Edit and a post
    // would add a row.
    ASSERT_TRUE(e.edit());
    EXPECT_EQ(e.state(), Table::State::Insert);
}

// Triggers log which columns each UPDATE names, which shows what post really sends. Reading the
// row back could not tell an unchanged column that was written from one that was left out.
TEST_P(Db, EditWritesOnlyTheFieldsThatChange)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    // The trigger names each column an update writes, changed or not.
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE Written (Name TEXT);"
                                       "CREATE TRIGGER n AFTER UPDATE OF Number ON Laps BEGIN INSERT INTO Written VALUES ('Number'); END;"
                                       "CREATE TRIGGER l AFTER UPDATE OF Lap ON Laps BEGIN INSERT INTO Written VALUES ('Lap'); END;"
                                       "CREATE TRIGGER t AFTER UPDATE OF TOD ON Laps BEGIN INSERT INTO Written VALUES ('TOD'); END;")));
    // The names written since the last call (reading them changes nothing).
    int64_t seen = 0;
    auto written = [this, &seen] {
        QStringList names;
        // Sorting by name gives one fixed order whatever order the triggers fired in, so Lap comes
        // before TOD.
        Statement st = db.prepare(QStringLiteral("SELECT rowid, Name FROM Written WHERE rowid > ?1 ORDER BY Name"));
        st.bindInt(1, seen);
        while (st.step() == Statement::Row) {
            // The rows come sorted by name and not by rowid, so the last one read need not be the
            // newest. With TOD logged as 4 and Lap as 5, Lap is read first, and plain assignment
            // would leave 4 and report Lap again next time.
            seen = std::max(seen, st.int64Value(0));
            names << st.textValue(1);
        }
        return names;
    };
    Table t(&db, QStringLiteral("Laps"));
    Table other(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(other.open());
    // An insert fires none of the AFTER UPDATE triggers, so nothing is logged yet.
    addLap(t, QStringLiteral("12"), 2, 2000);

    // Right after the row was read, fields set to their own value are not written.
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("12")}));
    // Number and TOD get the values they already have, and only Lap changes, from 2 to 3.
    ASSERT_TRUE(t.edit());
    t.setText(u"Number", QStringLiteral("12"));
    t.setInt(u"Lap", 3);
    t.setInt(u"TOD", 2000);
    ASSERT_TRUE(t.post());
    EXPECT_EQ(written(), QStringList {QStringLiteral("Lap")});
    // Set back and forth in one edit: the last value is written.
    ASSERT_TRUE(t.edit());
    t.setInt(u"TOD", 2500);
    t.setInt(u"TOD", 2000);
    ASSERT_TRUE(t.post());
    EXPECT_EQ(written(), QStringList {QStringLiteral("TOD")});
    // Nothing changes: nothing is written, and the row is still there.
    ASSERT_TRUE(t.edit());
    t.setInt(u"Lap", 3);
    ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    EXPECT_TRUE(written().isEmpty());

    // Another cursor wrote since this one read the row: every field set is written.
    ASSERT_TRUE(other.locate(u"Number", {QStringLiteral("12")}));
    ASSERT_TRUE(other.edit());
    other.setInt(u"Lap", 9);
    ASSERT_TRUE(other.post());
    // Called only to skip the name logged by the other cursor's edit, so the next call reports t's
    // update alone.
    written();
    ASSERT_TRUE(t.edit());
    t.setInt(u"Lap", 3);
    t.setInt(u"TOD", 2000);
    ASSERT_TRUE(t.post());
    EXPECT_EQ(written(), (QStringList {QStringLiteral("Lap"), QStringLiteral("TOD")}));
    ASSERT_TRUE(other.locate(u"Number", {QStringLiteral("12")}));
    EXPECT_EQ(other.asInt(u"Lap"), 3);

    // The row went away: an edit that changes nothing still says so.
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("12")}));
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM Laps")));
    // Lap is set to the value t already holds, so there is nothing to write. Post must still find
    // out that the row is gone, and fail with a message that says so.
    ASSERT_TRUE(t.edit());
    t.setInt(u"Lap", 3);
    EXPECT_FALSE(t.post());
    EXPECT_TRUE(t.lastError().contains(QStringLiteral("no longer exists")));
}

TEST_P(Db, TextsOfEveryKindStoreAsGiven)
{
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE T (V TEXT)")));
    // Covers a null and an empty QString, digits that must stay text, characters of two and four
    // UTF-8 bytes, and long texts. In one, 128 plain characters are followed by one that takes two
    // bytes, 130 bytes in all; the last has a NUL in the middle.
    const QString texts[] = {
        QString(), QStringLiteral(""), QStringLiteral("12"), QStringLiteral("Zo\u00eb M\u00fcller"),
        QStringLiteral("car \U0001F3CE"), QString(200, QLatin1Char('x')), QString(128, QLatin1Char('y')) + QChar(0xe9),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
    };
    for (const QString& text : texts) {
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM T")));
        Statement in = db.prepare(QStringLiteral("INSERT INTO T VALUES (?1)"));
        in.bindText(1, text);
        ASSERT_TRUE(in.exec());
        // The length is taken of a blob because SQLite's length() of a text stops at the first
        // NUL: it would give 1 for the last text instead of 3.
        Statement out = db.prepare(QStringLiteral("SELECT V, typeof(V), length(CAST(V AS BLOB)) FROM T"));
        ASSERT_EQ(out.step(), Statement::Row);
        // QString treats null and empty as equal, so this comparison cannot tell whether a null
        // was stored; the typeof check after it can.
        EXPECT_EQ(out.textValue(0), text);
        EXPECT_EQ(out.textValue(1), QStringLiteral("text")); // an empty text is no null
        // Counts bytes and not characters: "car " and the emoji make 4 + 4 = 8.
        EXPECT_EQ(out.int64Value(2), text.toUtf8().size());
    }
}

TEST_P(Db, TypedSettersStoreWhatSetValueStores)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    Table t(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(t.open());
    // Each row: the field set through its typed setter, then through setValue.
    auto both = [&t](auto&& typed, const char16_t* field, const QVariant& value) {
        std::vector<std::pair<bool, QVariant>> out;
        for (int way = 0; way < 2; ++way) {
            EXPECT_TRUE(t.append());
            t.setText(u"Number", QStringLiteral("1"));
            const bool set = way == 0 ? typed() : t.setValue(field, value);
            const bool posted = t.post();
            // The field is read only after a successful post. Otherwise an invalid QVariant stands
            // in, so two refusals compare as equal.
            out.emplace_back(set && posted, posted ? t.value(field) : QVariant());
        }
        EXPECT_EQ(out[0].first, out[1].first) << QString::fromUtf16(field).toStdString();
        EXPECT_EQ(out[0].second, out[1].second) << QString::fromUtf16(field).toStdString();
        // QVariant's == can treat numbers of different types as equal, such as 3 and 3.0, so the
        // stored type is compared separately.
        EXPECT_EQ(out[0].second.typeId(), out[1].second.typeId());
    };
    // The values need not suit the column: text longer than the width, padded digits for an
    // integer, an integer past 32 bits for Lap and then for TOD, and numbers of one kind for
    // columns of another.
    both([&] { return t.setText(u"Number", QStringLiteral("123456")); }, u"Number", QStringLiteral("123456"));
    both([&] { return t.setText(u"Number", QString()); }, u"Number", QString());
    both([&] { return t.setText(u"Lap", QStringLiteral(" 42 ")); }, u"Lap", QStringLiteral(" 42 "));
    both([&] { return t.setInt(u"Lap", 7); }, u"Lap", qlonglong(7));
    both([&] { return t.setInt(u"Lap", qlonglong(1) << 40); }, u"Lap", qlonglong(1) << 40);
    both([&] { return t.setInt(u"TOD", qlonglong(1) << 40); }, u"TOD", qlonglong(1) << 40);
    both([&] { return t.setInt(u"Speed", 3); }, u"Speed", qlonglong(3));
    both([&] { return t.setInt(u"Number", 12345); }, u"Number", qlonglong(12345));
    both([&] { return t.setDouble(u"Speed", 201.25); }, u"Speed", 201.25);
    both([&] { return t.setDouble(u"Speed", std::nan("")); }, u"Speed", std::nan(""));
    both([&] { return t.setDouble(u"TimeStamp", 45000.5); }, u"TimeStamp", 45000.5);
    both([&] { return t.setDouble(u"Lap", 2.6); }, u"Lap", 2.6);
    both([&] { return t.setBool(u"OT_Status", true); }, u"OT_Status", true);
}

// Checks the cursor's row buffer from both sides: SQL's typeof shows what was stored, and the
// cursor shows what is read back. Name has no width limit and Short is cut to four characters, so
// each text is tested whole and cut.
TEST_P(Db, RowBufferKeepsTextsNullsAndNothingStale)
{
    TableDef def;
    def.name = QStringLiteral("Names");
    def.columns = {
        {QStringLiteral("IDX"), ColumnType::AutoInc, 0},
        {QStringLiteral("Name"), ColumnType::String, 0},
        {QStringLiteral("Short"), ColumnType::String, 4},
        {QStringLiteral("Lap"), ColumnType::Integer, 0},
        {QStringLiteral("Speed"), ColumnType::Float, 0},
    };
    def.indexes = {{QStringLiteral("Primary"), {QStringLiteral("IDX")}, {}, true, false, false}};
    ASSERT_TRUE(db.createTable(def));
    Table t(&db, QStringLiteral("Names"));
    // Set before the cursor opens; the locates on Name alone below match this field list, while
    // those on Name and Short do not.
    t.setLocateMemo(u"Name");
    ASSERT_TRUE(t.open());

    // The last text has six characters of two bytes each. The width counts characters, so Short
    // keeps four of them, which are eight bytes. The text of 300 letters must stay whole in Name.
    const QString texts[] = {
        QStringLiteral("Zo\u00eb M\u00fcller"), QStringLiteral("\u5c0f\u6797 car \U0001F3CE"), QStringLiteral("O'Neil \"Jr\""),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString(300, QLatin1Char('x')), QStringLiteral(""),
        QStringLiteral("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
    };
    for (const QString& text : texts) {
        ASSERT_TRUE(t.append());
        ASSERT_TRUE(t.setText(u"Name", text));
        ASSERT_TRUE(t.setText(u"Short", text));
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }
    // A cancelled row leaves nothing behind for the next one.
    ASSERT_TRUE(t.append());
    t.setText(u"Name", QStringLiteral("gone"));
    t.setInt(u"Lap", 7);
    t.setDouble(u"Speed", 1.5);
    t.cancel();
    ASSERT_TRUE(t.append());
    t.setText(u"Short", QStringLiteral("kept"));
    ASSERT_TRUE(t.post());
    EXPECT_TRUE(t.isNull(u"Name"));
    EXPECT_TRUE(t.isNull(u"Lap"));
    EXPECT_FALSE(t.value(u"Speed").isValid());
    // Null, empty text and 0 stay apart.
    ASSERT_TRUE(t.append());
    t.setText(u"Name", QStringLiteral("zero"));
    t.setInt(u"Lap", 0);
    // Setting a null QString stores an empty text and not a null. Only a field that was never set,
    // or was given an invalid QVariant, is left null.
    t.setText(u"Short", QString());
    t.setDouble(u"Speed", 0.0);
    ASSERT_TRUE(t.post());

    Statement kinds = db.prepare(QStringLiteral("SELECT typeof(Name), typeof(Short), typeof(Lap), typeof(Speed), "
                                                "length(CAST(Name AS BLOB)) FROM Names ORDER BY IDX"));
    // One entry per stored row in IDX order: seven for the texts, then "kept", which has no name,
    // then "zero". The cancelled row leaves no trace.
    const char* expected[][4] = {
        {"text", "text", "null", "null"}, {"text", "text", "null", "null"}, {"text", "text", "null", "null"},
        {"text", "text", "null", "null"}, {"text", "text", "null", "null"}, {"text", "text", "null", "null"},
        {"text", "text", "null", "null"}, {"null", "text", "null", "null"}, {"text", "text", "integer", "real"},
    };
    for (size_t row = 0; row < std::size(expected); ++row) {
        ASSERT_EQ(kinds.step(), Statement::Row);
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(kinds.textValue(col), QString::fromLatin1(expected[row][col])) << row << ' ' << col;
        // The byte length is compared for the first seven rows only, as the last two have no entry
        // in texts.
        if (row < std::size(texts)) {
            EXPECT_EQ(kinds.int64Value(4), texts[row].toUtf8().size()) << row;
        }
    }

    // Read back through the cursor, by walking and by key; a text taken from
    // the buffer is the caller's own when the buffer moves on.
    ASSERT_TRUE(t.first());
    std::vector<QString> held;
    for (const QString& text : texts) {
        EXPECT_EQ(t.asText(u"Name"), text);
        EXPECT_EQ(t.value(u"Name").typeId(), QMetaType::QString);
        EXPECT_EQ(t.asText(u"Short"), text.left(4));
        held.push_back(t.asText(u"Name"));
        t.next();
    }
    // Compared after the cursor has moved over all seven rows, when its buffer holds another row's
    // text.
    EXPECT_TRUE(std::equal(held.begin(), held.end(), std::begin(texts)));
    for (const QString& text : texts) {
        ASSERT_TRUE(t.locate(u"Name", {text})) << text.toStdString();
        EXPECT_EQ(t.asText(u"Name"), text);
        // The same cut applied to the key finds the row, as Short holds at most four characters.
        ASSERT_TRUE(t.locate(u"Name;Short", {text, text.left(4)})) << text.toStdString();
    }
    ASSERT_TRUE(t.locate(u"Name", {QStringLiteral("zero")}));
    EXPECT_FALSE(t.isNull(u"Lap"));
    EXPECT_EQ(t.value(u"Lap"), QVariant(qlonglong(0)));
    EXPECT_EQ(t.value(u"Speed"), QVariant(0.0));
    // The null QString set above comes back as an empty text, so the field counts as filled.
    EXPECT_EQ(t.value(u"Short"), QVariant(QStringLiteral("")));
    EXPECT_FALSE(t.isNull(u"Short"));
    // An invalid QVariant as the key looks for null, and "kept" is the one row without a name.
    ASSERT_TRUE(t.locate(u"Name", {QVariant()}));
    EXPECT_EQ(t.asText(u"Short"), QStringLiteral("kept"));

    // An edit cancelled gives the stored row back.
    ASSERT_TRUE(t.edit());
    // Both the changed text and the field that was null before the edit must return to their
    // stored state.
    t.setText(u"Short", QStringLiteral("new"));
    t.setInt(u"Lap", 3);
    t.cancel();
    EXPECT_EQ(t.asText(u"Short"), QStringLiteral("kept"));
    EXPECT_TRUE(t.isNull(u"Lap"));
}

TEST_P(Db, IncompleteRowIsNeverPosted)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    Table t(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(t.open());

    struct Case {
        const char16_t* field;
        QVariant value;
    };
    // Each entry is refused for its own reason: text that is no number, a value of 2 to the 40th
    // for a 32-bit column, a field the table lacks, and words a float or a Boolean cannot take.
    const Case bad[] = {
        {u"Lap", QStringLiteral("twelve")},         // not a number
        {u"Lap", QVariant(qlonglong(1) << 40)},     // past a 32-bit column
        {u"NoSuchField", 1},                        // unknown field
        {u"Speed", QStringLiteral("fast")},         // not a float
        {u"OT_Status", QStringLiteral("perhaps")},  // not a Boolean
    };
    for (const Case& c : bad) {
        ASSERT_TRUE(t.append());
        EXPECT_TRUE(t.setText(u"Number", QStringLiteral("9")));
        EXPECT_FALSE(t.setValue(c.field, c.value));
        EXPECT_TRUE(t.setInt(u"TOD", 1)); // later fields still "take", but the row is spoilt
        EXPECT_FALSE(t.post());
        // A refused post also ends the insert, so the next round can append without a cancel
        // first.
        EXPECT_EQ(t.state(), Table::State::Browse);
        EXPECT_EQ(t.recordCount(), 0) << QString::fromUtf16(c.field).toStdString();
    }

    // An unposted row is dropped, never posted, when another starts.
    ASSERT_TRUE(t.append());
    t.setText(u"Number", QStringLiteral("1"));
    // This append starts over without a post or cancel in between, so row "1" is dropped, and the
    // count of 1 below belongs to "2".
    ASSERT_TRUE(t.append());
    t.setText(u"Number", QStringLiteral("2"));
    ASSERT_TRUE(t.post());
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_FALSE(t.locate(u"Number", {QStringLiteral("1")}));

    // Text is cut to the column's width; a failed edit keeps the stored row.
    ASSERT_TRUE(t.append());
    t.setText(u"Number", QStringLiteral("123456"));
    ASSERT_TRUE(t.post());
    EXPECT_EQ(t.asText(u"Number"), QStringLiteral("1234"));
    ASSERT_TRUE(t.edit());
    // The first value is valid and the second is not. The failed post must store neither, so Lap
    // is still null afterwards rather than 5.
    t.setInt(u"Lap", 5);
    t.setValue(u"Lap", QStringLiteral("x"));
    EXPECT_FALSE(t.post());
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("1234")}));
    EXPECT_TRUE(t.isNull(u"Lap"));
    // The failed post took the cursor back to browsing, where a setter returns false and changes
    // nothing.
    EXPECT_FALSE(t.setInt(u"Lap", 1)); // not editing
}

TEST_P(Db, WalkInIndexOrderWithEditsAndDeletes)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    Table t(&db, QStringLiteral("Laps"));
    // LastLap sorts by TOD descending. Lap 6 has TOD 600 and so comes first in the walk.
    ASSERT_TRUE(t.setIndexName(QStringLiteral("LastLap")));
    ASSERT_TRUE(t.open());
    for (int i = 1; i <= 6; ++i)
        addLap(t, QString::number(i), i, i * 100);

    QList<int> seen;
    for (t.first(); !t.eof(); t.next())
        seen << t.asInt(u"Lap");
    EXPECT_EQ(seen, (QList<int>{6, 5, 4, 3, 2, 1}));

    // Delete the even laps while walking; edit the others.
    t.first();
    // A successful deleteRow already brings up the following row, so calling next() there would
    // skip one. An edit stays on its row and needs next(). Lap is not part of this index, so
    // changing it does not move the row: 6, 4 and 2 go, and 5, 3 and 1 become 50, 30 and 10.
    while (!t.eof()) {
        if (t.asInt(u"Lap") % 2 == 0) {
            ASSERT_TRUE(t.deleteRow());
        } else {
            ASSERT_TRUE(t.edit());
            t.setInt(u"Lap", t.asInt(u"Lap") * 10);
            ASSERT_TRUE(t.post());
            t.next();
        }
    }
    seen.clear();
    for (t.first(); !t.eof(); t.next())
        seen << t.asInt(u"Lap");
    EXPECT_EQ(seen, (QList<int>{50, 30, 10}));

    // Locate then next continues in index order from the located row.
    ASSERT_TRUE(t.locate(u"Lap", {30}));
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.asInt(u"Lap"), 10);
    EXPECT_FALSE(t.next());
    EXPECT_TRUE(t.eof());

    // Deleting every row ends on an empty table.
    t.first();
    // Each delete moves on by itself, so the loop needs no next() and ends when no row is left.
    while (!t.eof() && t.hasRow())
        ASSERT_TRUE(t.deleteRow());
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_FALSE(t.hasRow());
}

TEST_P(Db, BatchedWritesCommitByCountAndOnDemand)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    // A second connection to the same file sees committed rows only, which makes it the measure of
    // how far the batches have got.
    Database reader;
    ASSERT_TRUE(reader.open(path(QStringLiteral("s.abs"))));
    auto committed = [&] {
        Statement st = reader.prepare(QStringLiteral("SELECT count(*) FROM \"Laps\""));
        return st.step() == Statement::Row ? st.int64Value(0) : -1;
    };

    // With 250 rows, commits fall after rows 100 and 200. The last 50 stay in an open transaction
    // until commitPending().
    db.setBatchSize(100);
    Table t(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(t.open());
    for (int i = 0; i < 250; ++i)
        addLap(t, QStringLiteral("1"), i, i);
    EXPECT_TRUE(db.inTransaction());
    EXPECT_EQ(committed(), 200);
    EXPECT_TRUE(db.commitPending());
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(committed(), 250);

    // A savepoint inside the batch lands whole or not at all.
    {
        // The scope ends without commit(), so the destructor rolls both rows back and the count
        // stays at 250.
        Database::Transaction tx(db);
        addLap(t, QStringLiteral("2"), 1, 1);
        addLap(t, QStringLiteral("2"), 2, 2);
    }
    EXPECT_EQ(t.recordCount(), 250);
    {
        Database::Transaction tx(db);
        addLap(t, QStringLiteral("2"), 1, 1);
        // Commits the nested transaction only. The row reaches the second connection with the
        // close below, making 250 + 1.
        EXPECT_TRUE(tx.commit());
    }
    db.close(); // closing commits what is pending
    EXPECT_EQ(committed(), 251);
}

TEST_P(Db, StatementsAreReusedAndNest)
{
    // The second column's name contains a quote, written doubled in SQL, so the insert below works
    // only if the name is quoted the same way.
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t (a INTEGER, \"we\"\"ird\" TEXT)")));
    const QString ins = QStringLiteral("INSERT INTO t (a, ") + sqlQuoteIdentifier(u"we\"ird") + QStringLiteral(") VALUES (?1, ?2)");
    // The second value looks like SQL that would drop the table. Being bound as a parameter it
    // stays plain data, and the three rows can be counted afterwards.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db.exec(ins, {i, QStringLiteral("x'); DROP TABLE t; --")})) << db.lastError().toStdString();
    const QString sel = QStringLiteral("SELECT a FROM t ORDER BY a");
    Statement outer = db.prepare(sel);
    int pairs = 0;
    while (outer.step() == Statement::Row) {
        // The inner loop needs a statement of its own. Sharing one would move the outer loop's
        // position, and the total would not be 3 × 3 = 9.
        Statement inner = db.prepare(sel); // same text while the first is in use
        while (inner.step() == Statement::Row)
            ++pairs;
    }
    EXPECT_EQ(pairs, 9);
    Statement bad = db.prepare(QStringLiteral("SELEC nonsense"));
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(db.lastError().isEmpty());
    // One prepared statement holds one SQL command, so a second command makes it invalid instead
    // of being ignored. The exec call without parameters does accept several, as other tests use
    // it.
    EXPECT_FALSE(db.prepare(QStringLiteral("SELECT 1; SELECT 2")).isValid());
}

TEST_P(Db, ATableMadeAgainUnderItsNameShowsItsNewColumnsToReusedStatements)
{
    // The column list of a statement is read before its first step (a grid's shape):
    // it must be that of the table as it stands, whichever way the table was made again.
    const QString shape = QStringLiteral("SELECT * FROM \"main\".\"Card\" WHERE rowid=?1");
    const auto columnsOf = [&] {
        // No step is taken before the columns are read. SQLite prepares a statement anew for a
        // changed schema only when it is stepped, so a reused one could otherwise still report the
        // old columns here.
        Statement st = db.prepare(shape);
        QStringList names;
        for (int c = 0; c < st.columnCount(); ++c)
            names << st.columnName(c);
        return names;
    };
    // Makes a table of float columns only, without a key column or index, so the rowid is the only
    // way to address a row.
    const auto def = [](QStringList names) {
        TableDef t;
        t.name = QStringLiteral("Card");
        for (const QString& n : names)
            t.columns.append(ColumnDef{n, ColumnType::Float, 0});
        return t;
    };
    ASSERT_TRUE(db.createTable(def({"Lap", "S1", "S2"})));
    EXPECT_EQ(columnsOf(), QStringList({"Lap", "S1", "S2"}));
    ASSERT_TRUE(db.dropTable(QStringLiteral("Card")));
    ASSERT_TRUE(db.createTable(def({"Lap", "T1", "I1", "S3"})));
    EXPECT_EQ(columnsOf(), QStringList({"Lap", "T1", "I1", "S3"}));
    // Through plain SQL text, and through a prepared statement.
    ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE Card; CREATE TABLE Card (Lap FLOAT, X FLOAT)")));
    EXPECT_EQ(columnsOf(), QStringList({"Lap", "X"}));
    // The empty parameter list selects the overload that prepares a single statement, unlike the
    // call above that runs a whole text.
    ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE Card ADD COLUMN Y FLOAT"), {}));
    EXPECT_EQ(columnsOf(), QStringList({"Lap", "X", "Y"}));
    // A column added in a transaction that is rolled back is gone again.
    {
        Database::Transaction tx(db);
        ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE Card ADD COLUMN Z FLOAT")));
        // Inside the transaction the new column is visible at once, so the statement has to follow
        // the change twice, once here and once after the rollback.
        EXPECT_EQ(columnsOf(), QStringList({"Lap", "X", "Y", "Z"}));
        tx.rollback();
    }
    EXPECT_EQ(columnsOf(), QStringList({"Lap", "X", "Y"}));
    // A Table made on the new shape writes and reads it.
    Table t(&db, QStringLiteral("Card"));
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.append());
    EXPECT_TRUE(t.setDouble(u"Y", 2.5));
    ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    // This is the first row of the new table, so its rowid is 1, and Y is column 2 after Lap and
    // X.
    Statement st = db.prepare(shape);
    st.bindInt(1, 1);
    ASSERT_EQ(st.step(), Statement::Row);
    EXPECT_DOUBLE_EQ(st.doubleValue(2), 2.5);
}

TEST_P(Db, InMemoryTableShadowsTheFileTable)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    Table file(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(file.open());
    addLap(file, QStringLiteral("1"), 1, 1);

    // Has the same name as the file's table. The flag must be set before create(), which otherwise
    // would work on the table in the file.
    Table mem(&db, QStringLiteral("Laps"));
    mem.setInMemory(true);
    ASSERT_TRUE(mem.create(lapTable())) << mem.lastError().toStdString() << "/" << db.lastError().toStdString();
    ASSERT_TRUE(mem.open());
    EXPECT_EQ(mem.recordCount(), 0);
    addLap(mem, QStringLiteral("2"), 1, 1);
    addLap(mem, QStringLiteral("3"), 1, 1);
    // Plain SQL sees the in-memory table; the file keeps its row.
    {
        Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM Laps"));
        ASSERT_EQ(st.step(), Statement::Row);
        EXPECT_EQ(st.int64Value(0), 2);
    }
    // The cursor opened on the file keeps to its own table, although the plain name now leads to
    // the other one.
    EXPECT_EQ(file.recordCount(), 1);
    // Made anew: empty again.
    ASSERT_TRUE(mem.create(lapTable())) << mem.lastError().toStdString() << "/" << db.lastError().toStdString();
    ASSERT_TRUE(mem.open());
    EXPECT_EQ(mem.recordCount(), 0);
}

TEST(DbOpen, FailuresAreReportedNotFatal)
{
    QTemporaryDir dir;
    Database db;
    // Missing folder: cannot create.
    EXPECT_FALSE(db.open(dir.filePath(QStringLiteral("no/such/folder/x.abs"))));
    EXPECT_EQ(db.openError(), Database::OpenError::CannotCreate);
    EXPECT_FALSE(db.lastError().isEmpty());
    EXPECT_FALSE(db.isOpen());
    // Using the closed database gives false from exec and from a cursor's open, so callers can go
    // on after a failed open.
    EXPECT_FALSE(db.exec(QStringLiteral("SELECT 1")));
    Table t(&db, QStringLiteral("x"));
    EXPECT_FALSE(t.open());

    // A file that is not a database.
    const QString junk = dir.filePath(QStringLiteral("junk.abs"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two pages' worth of letters have no SQLite header, so the content is found to be wrong
        // although the file can be read.
        f.write(QByteArray(8192, 'x'));
    }
    EXPECT_FALSE(db.open(junk));
    EXPECT_EQ(db.openError(), Database::OpenError::Corrupt);

    // A file held exclusively by another connection.
    const QString held = dir.filePath(QStringLiteral("held.abs"));
    Database holder;
    ASSERT_TRUE(holder.open(held));
    ASSERT_TRUE(holder.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
    ASSERT_TRUE(holder.exec(QStringLiteral("CREATE TABLE x (a INTEGER)")));
    Database::OpenOptions quick;
    // Keeps the wait for the held lock short, as this open is expected to fail.
    quick.busyTimeoutMs = 50;
    EXPECT_FALSE(db.open(held, quick));
    EXPECT_EQ(db.openError(), Database::OpenError::Locked);
    holder.close();
    // The same Database object opens the file once the lock is gone, so an earlier failure leaves
    // nothing behind that blocks it.
    EXPECT_TRUE(db.open(held, quick)) << db.lastError().toStdString();

    // Opening without create does not make a file.
    EXPECT_FALSE(db.open(dir.filePath(QStringLiteral("absent.abs")), Database::OpenOptions{false, 100}));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("absent.abs"))));
}

// The locate memo must answer as the query does whatever else writes the table:
// rows from before, duplicate keys, another cursor, plain SQL, a rollback, emptying.
TEST_P(Db, LocateMemoAnswersAsTheQuery)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    Table before(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(before.open());
    // These rows are written before the cursor with the memo opens, so the memo has to learn them
    // from the table.
    addLap(before, QStringLiteral("7"), 1, 100);
    addLap(before, QStringLiteral("7"), 1, 200); // same key: the first row is the one found
    before.close();

    Table t(&db, QStringLiteral("Laps"));
    t.setLocateMemo(u"Number;Lap");
    ASSERT_TRUE(t.open());
    Table other(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(other.open());
    db.setBatchSize(50);

    // The reference answer, straight from SQL: the lowest rowid with this key, or 0 for none, as
    // rowids start at 1 here. IS is used so that the comparison matches nulls the way locate does.
    const auto firstRow = [&](const QString& number, int lap) -> int64_t {
        Statement st = db.prepare(QStringLiteral("SELECT rowid FROM Laps WHERE Number IS ?1 AND Lap IS ?2 ORDER BY rowid LIMIT 1"));
        st.bindText(1, number);
        st.bindInt(2, lap);
        return st.step() == Statement::Row ? st.int64Value(0) : 0;
    };
    // Compares locate with the query for cars 6 to 9 and laps 0 to 3, sixteen keys per step. The
    // keys without a row matter as much as the others: a memo that kept a removed key would find a
    // row there.
    const auto check = [&](const char* step) {
        for (int car = 6; car <= 9; ++car)
            for (int lap = 0; lap <= 3; ++lap) {
                const QString number = QString::number(car);
                const int64_t want = firstRow(number, lap);
                const bool found = t.locate(u"Number;Lap", {number, lap});
                EXPECT_EQ(found, want != 0) << step << " car " << car << " lap " << lap;
                if (found && want) {
                    EXPECT_EQ(t.rowId(), want) << step;
                    EXPECT_EQ(t.asText(u"Number"), number) << step;
                    EXPECT_EQ(t.asInt(u"Lap"), lap) << step;
                }
            }
    };
    check("rows from before");
    addLap(t, QStringLiteral("8"), 2, 300);
    addLap(t, QStringLiteral("8"), 2, 310);
    check("own rows");
    ASSERT_TRUE(t.locate(u"Number;Lap", {QStringLiteral("8"), 2}));
    ASSERT_TRUE(t.edit());
    // TOD is not part of the key, so the answers must stay the same after this post.
    t.setInt(u"TOD", 999);
    ASSERT_TRUE(t.post());
    check("edit of another field");
    addLap(other, QStringLiteral("9"), 3, 400);
    check("row of another cursor");
    // Removes the first of the two rows for car 7, lap 1. The key is still there, but the answer
    // must move to the second row.
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM Laps WHERE TOD = 100")));
    check("plain SQL delete");
    {
        Database::Transaction tx(db);
        // Within the transaction car 6, lap 0 appears and car 7 moves from lap 1 to lap 0. After
        // the rollback neither (6, 0) nor (7, 0) may be found, and (7, 1) must be found again.
        addLap(t, QStringLiteral("6"), 0, 500);
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE Laps SET Lap = 0 WHERE TOD = 200")));
        tx.rollback();
    }
    check("rollback");
    ASSERT_TRUE(t.locate(u"Number;Lap", {QStringLiteral("8"), 2}));
    ASSERT_TRUE(t.edit());
    // The first of two rows for car 8, lap 2 moves to lap 1. Lap 2 must then find the second row,
    // and lap 1 the edited one.
    t.setInt(u"Lap", 1); // a key field
    ASSERT_TRUE(t.post());
    check("edit of a key field");
    ASSERT_TRUE(t.emptyTable());
    check("emptied");
    // Uses a key that existed before the table was emptied, so a rowid remembered from then would
    // show.
    addLap(t, QStringLiteral("7"), 1, 600);
    check("after emptying");
    db.commitPending();
}

// Enough keys to grow the memo several times; every key and some absent ones.
TEST_P(Db, LocateMemoFindsEveryKeyOfALargeTable)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    Table t(&db, QStringLiteral("Laps"));
    t.setLocateMemo(u"Number;Lap");
    ASSERT_TRUE(t.open());
    // Larger than the number of rows, so no commit comes between them. There are 4000 keys, and
    // the 15 cars divisible by 7 get each lap twice, which adds 600 rows.
    db.setBatchSize(10000);
    ASSERT_FALSE(t.locate(u"Number;Lap", {QStringLiteral("1"), 1})); // memo of the empty table
    // The expected rowid per key, at lap * 100 + car: car 7 in lap 3 is entry 307.
    std::vector<int64_t> first(100 * 40, 0);
    for (int lap = 0; lap < 40; ++lap)
        for (int car = 0; car < 100; ++car)
            for (int copy = 0; copy < (car % 7 == 0 ? 2 : 1); ++copy) {
                addLap(t, QString::number(car), lap, lap * 1000 + car);
                // Only the first copy is recorded, since a duplicate key must find the earlier
                // row.
                if (!copy)
                    first[size_t(lap * 100 + car)] = t.rowId();
            }
    // Both loops run one step past what was stored, so lap 40 and car 100 test keys that are
    // absent.
    for (int lap = 0; lap < 41; ++lap)
        for (int car = 0; car < 101; ++car) {
            const bool found = t.locate(u"Number;Lap", {QString::number(car), lap});
            const bool want = lap < 40 && car < 100;
            ASSERT_EQ(found, want) << car << " " << lap;
            if (want) {
                ASSERT_EQ(t.rowId(), first[size_t(lap * 100 + car)]) << car << " " << lap;
            }
        }
    db.commitPending();
}

// Key values listed in the call find what the same values in a QVariantList
// find, for every kind of value in every kind of column, through the memo, the
// kept rows and SQLite alike.
TEST_P(Db, ListedKeysFindWhatVariantListsFind)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    Table t(&db, QStringLiteral("Laps"));
    t.setLocateMemo(u"Number;Lap");
    ASSERT_TRUE(t.open());
    // The remainders give each column a few repeating values in different combinations. Row 11,
    // for example, has Number 4, Lap 1, TOD 20000000003 and Speed 1.5, and TOD needs more than 32
    // bits.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(t.append());
        t.setText(u"Number", QString::number(i % 7));
        t.setInt(u"Lap", i % 5);
        t.setInt(u"TOD", (i % 3) * 10000000000LL + i % 4);
        t.setDouble(u"Speed", (i % 4) * 0.5);
        t.setBool(u"OT_Status", i % 2 == 0);
        ASSERT_TRUE(t.post());
    }
    // Includes text with a leading space, text longer than the column's four characters, a null
    // text, and text that is no number, so that each column has to convert or refuse it.
    const QString texts[] = {QStringLiteral("3"), QStringLiteral(" 3"), QStringLiteral("3456"), QStringLiteral("34567"),
                             QString(), QStringLiteral("x")};
    // Each pair holds one value in both forms, so the same index picks the listed form and its
    // QVariant.
    std::vector<std::pair<KeyValue, QVariant>> values;
    for (const QString& s : texts)
        values.emplace_back(KeyValue(s), QVariant(s));
    for (int v : {0, 1, 3, -1})
        values.emplace_back(KeyValue(v), QVariant(v));
    for (long long v : {2LL, 10000000000LL, 20000000003LL, 1LL << 40})
        values.emplace_back(KeyValue(v), QVariant(qlonglong(v)));
    for (double v : {0.0, 0.5, 1.0, 1.5, 2.4, std::nan("")})
        values.emplace_back(KeyValue(v), QVariant(v));
    values.emplace_back(KeyValue(true), QVariant(true));
    values.emplace_back(KeyValue(false), QVariant(false));
    values.emplace_back(KeyValue(QVariant()), QVariant());
    values.emplace_back(KeyValue(3u), QVariant(3u));
    // Only the first entry matches the memo's field list; the others have to be answered in
    // another way.
    const char16_t* const keys[] = {u"Number;Lap", u"Number", u"Lap", u"TOD", u"Speed", u"OT_Status", u"TOD;Speed"};
    int found = 0;
    for (const char16_t* key : keys) {
        const bool two = QStringView(key).contains(u';');
        // A key of two fields tries every pair of values, 24 × 24 of them. With a single field the
        // inner loop runs once.
        for (size_t a = 0; a < values.size(); ++a)
            for (size_t b = 0; b < (two ? values.size() : 1); ++b) {
                bool listed;
                if (two)
                    listed = t.locate(key, {values[a].first, values[b].first});
                else
                    listed = t.locate(key, {values[a].first});
                // Noted before the second locate, which moves the same cursor.
                const int64_t listedRow = listed ? t.rowId() : 0;
                const QVariantList variants = two ? QVariantList {values[a].second, values[b].second}
                                                  : QVariantList {values[a].second};
                const bool viaList = t.locate(key, variants);
                ASSERT_EQ(listed, viaList) << QString::fromUtf16(key).toStdString() << " " << a << " " << b;
                if (viaList) {
                    EXPECT_EQ(listedRow, t.rowId());
                }
                found += viaList;
            }
    }
    // Two failures also count as agreement, so this makes sure that a good number of the searches
    // really found a row.
    EXPECT_GT(found, 100);
}

// Field numbers kept by a FieldMap follow the table: another table object, or
// the same one with its columns read anew, is looked up again.
TEST_P(Db, FieldMapFollowsTheTablesColumns)
{
    ASSERT_TRUE(db.createTable(lapTable()));
    Table t(&db, QStringLiteral("Laps"));
    ASSERT_TRUE(t.open());
    // The results of of() come in the order of these names: 0 is TOD, 1 is Number, 2 is Wind. A
    // name the table lacks gives -1, as Wind does in Laps.
    FieldMap<3> map({u"TOD", u"Number", u"Wind"});
    EXPECT_EQ(map.of(t)[0], t.fieldIndex(u"TOD"));
    EXPECT_EQ(map.of(t)[1], 1);
    EXPECT_EQ(map.of(t)[2], -1);
    ASSERT_TRUE(t.append());
    EXPECT_FALSE(t.setDouble(map.of(t)[2], 1.0)); // an unknown field fails the row
    EXPECT_FALSE(t.post());

    TableDef wider = lapTable();
    wider.name = QStringLiteral("Wide");
    // Putting Wind at position 1 moves Number from 1 to 2 and TOD from 3 to 4, so numbers kept
    // from Laps would point at the wrong columns.
    wider.columns.insert(1, {QStringLiteral("Wind"), ColumnType::Float, 0});
    ASSERT_TRUE(db.createTable(wider));
    Table w(&db, QStringLiteral("Wide"));
    ASSERT_TRUE(w.open());
    EXPECT_EQ(map.of(w)[1], 2);
    EXPECT_EQ(map.of(w)[2], 1);
    ASSERT_TRUE(w.append());
    EXPECT_TRUE(w.setDouble(map.of(w)[2], 2.5));
    EXPECT_TRUE(w.setText(map.of(w)[1], QStringLiteral("12345"))); // cut to the column's width
    EXPECT_TRUE(w.setDouble(map.of(w)[0], 7.6));                   // a whole-number column rounds
    ASSERT_TRUE(w.post());
    EXPECT_EQ(w.value(u"Wind").toDouble(), 2.5);
    EXPECT_EQ(w.value(u"Number").toString(), QStringLiteral("1234"));
    EXPECT_EQ(w.value(u"TOD").toLongLong(), 8);

    // The same table object with other columns after a reopen.
    t.close();
    ASSERT_TRUE(db.dropTable(QStringLiteral("Laps")));
    // The new Laps has the wider layout. The cursor is the same object as before, so the map
    // cannot go by the object alone to know whether its numbers still hold.
    ASSERT_TRUE(db.createTable([&] {
        TableDef d = wider;
        d.name = QStringLiteral("Laps");
        return d;
    }()));
    ASSERT_TRUE(t.open());
    EXPECT_EQ(map.of(t)[2], 1);
    EXPECT_EQ(map.of(t)[1], 2);
}

TEST(DbOpen, ReadOnlyConnectionReadsBesideAWriterAndChangesNothing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.abs"));
    // Stays open for the whole test, so the reader works beside a live connection that can write.
    Database writer;
    ASSERT_TRUE(writer.open(file));
    ASSERT_TRUE(writer.exec(QStringLiteral("CREATE TABLE T(A INTEGER); INSERT INTO T VALUES (1), (2);")));
    Database reader;
    Database::OpenOptions options;
    options.readOnly = true;
    ASSERT_TRUE(reader.open(file, options)) << reader.lastError().toStdString();
    Statement count = reader.prepare(QStringLiteral("SELECT count(*) FROM T"));
    ASSERT_EQ(count.step(), Statement::Row);
    EXPECT_EQ(count.intValue(0), 2);
    // Ends the running SELECT before the reader tries to write, so an open read plays no part in
    // the failures below.
    count.reset();
    EXPECT_FALSE(reader.exec(QStringLiteral("DELETE FROM T")));
    EXPECT_FALSE(reader.exec(QStringLiteral("DROP TABLE T")));
    // Counted through the writer, which shows that the table and both rows are still in the file.
    Statement again = writer.prepare(QStringLiteral("SELECT count(*) FROM T"));
    ASSERT_EQ(again.step(), Statement::Row);
    EXPECT_EQ(again.intValue(0), 2);
    // A missing file is not made.
    Database none;
    // The options leave creation at its default, yet opening read-only must not make the file.
    EXPECT_FALSE(none.open(dir.filePath(QStringLiteral("none.abs")), options));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.abs"))));
}

// Indexes built from keys sorted in runs hold what the plain build gives, in
// the same order: random rows of texts (any letter case), numbers and nulls,
// many alike, enough of them for the keys to spill to several runs.
TEST(DbIndexSort, RunsBuildTheIndexesOfThePlainSort)
{
    QTemporaryDir dir;
    TableDef def = lapTable();
    // Number ascends and Lap descends, so the sorted keys have to honour a direction per field.
    // The Speed index adds floating-point keys and nulls.
    def.indexes << IndexDef {QStringLiteral("CarLap"), {QStringLiteral("Number"), QStringLiteral("Lap")}, {false, true},
                             false, false, false}
                << IndexDef {QStringLiteral("Speed"), {QStringLiteral("Speed")}, {}, false, false, false};
    TableDef live = def;
    live.indexes = {def.indexes.first()};
    const QStringList later = laterIndexes(def);

    // A fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(151226);
    auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    // The rows are written once; the other file is a copy.
    Database plain, runs;
    const QString plainFile = dir.filePath(QStringLiteral("plain.abs")), runsFile = dir.filePath(QStringLiteral("runs.abs"));
    ASSERT_TRUE(plain.open(plainFile));
    ASSERT_TRUE(plain.createTable(live));
    {
        Database::Transaction tx(plain);
        for (int row = 0; row < 40000; ++row) {
            Statement st = plain.prepare(QStringLiteral("INSERT INTO Laps (Number, Lap, TOD, Speed) VALUES (?1, ?2, ?3, ?4)"));
            // About one row in ten has neither Number nor Speed, which gives many equal null keys
            // that only the rowid can order.
            if (pick(0, 9) == 0) {
                st.bindNull(1);
                st.bindNull(4);
            } else {
                QString number;
                // Zero to five characters from a set of seven, so empty and repeated texts are
                // common and letter case matters to NameCI. These inserts bypass the cursor, so
                // nothing cuts them to the column's width.
                for (int n = pick(0, 5); n > 0; --n)
                    number += QChar(u"aAbB9z_"[pick(0, 6)]);
                st.bindText(1, number);
                st.bindDouble(4, pick(0, 999) / 8.0);
            }
            st.bindInt(2, pick(-3, 500));
            // Widened before multiplying: 17 times 2 to the 30th is about 18 billion, too much for
            // an int.
            st.bindInt(3, qint64(pick(0, 1 << 30)) * 17);
            ASSERT_TRUE(st.exec()) << plain.lastError().toStdString();
        }
        ASSERT_TRUE(tx.commit());
    }
    // Closing the last connection moves the write-ahead log into the main file. Only that file is
    // copied, so rows still in the log would be lost from the copy.
    plain.close();
    ASSERT_TRUE(QFile::copy(plainFile, runsFile));
    ASSERT_TRUE(plain.open(plainFile));
    ASSERT_TRUE(runs.open(runsFile));
    // A setting that is easy to recognise: a negative size counts KiB, so this is 8 MiB. It is
    // checked again after the build, as sorting in runs may change the cache only for its own
    // time.
    ASSERT_TRUE(runs.exec(QStringLiteral("PRAGMA cache_size = -8192")));

    // Not within a transaction; the page cache comes back as it was.
    {
        Database::Transaction tx(runs);
        // The refusal must leave the mode as it was, so the mode is checked along with the result.
        EXPECT_FALSE(runs.setIndexSort(Database::IndexSort::Runs));
        EXPECT_EQ(runs.indexSort(), Database::IndexSort::Plain);
    }
    ASSERT_TRUE(runs.setIndexSort(Database::IndexSort::Runs)) << runs.lastError().toStdString();
    ASSERT_TRUE(runs.createIndexes(def, later)) << runs.lastError().toStdString();
    // Returning to Plain puts the cache and temp settings back, so it comes before they are
    // compared.
    ASSERT_TRUE(runs.setIndexSort(Database::IndexSort::Plain));
    ASSERT_TRUE(plain.createIndexes(def, later)) << plain.lastError().toStdString();
    EXPECT_EQ(scalar(runs, QStringLiteral("PRAGMA cache_size")), QStringLiteral("-8192"));
    EXPECT_EQ(scalar(runs, QStringLiteral("PRAGMA temp_store")), scalar(plain, QStringLiteral("PRAGMA temp_store")));

    for (const IndexDef& index : def.indexes.mid(1)) {
        const QStringList fromRuns = indexEntries(runs, index);
        EXPECT_EQ(fromRuns.size(), 40000) << index.name.toStdString();
        // The lists are compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both
        // lists, 40000 entries each, on a mismatch.
        EXPECT_TRUE(fromRuns == indexEntries(plain, index)) << index.name.toStdString();
    }
    // SQLite's integrity check also compares index entries with the table's rows, so it finds a
    // row absent from an index.
    for (Database* db : {&plain, &runs})
        EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// Indexes built with the rollback journal (as the session file's closing
// indexes are) hold what a build through the write-ahead log gives, the file
// goes back to its log after, and the journal is never changed under another
// connection, nor waited for.
TEST(DbJournal, RollbackBuildMatchesTheLoggedOneAndGoesBack)
{
    QTemporaryDir dir;
    TableDef def = lapTable();
    def.indexes << IndexDef {QStringLiteral("CarLap"), {QStringLiteral("Number"), QStringLiteral("Lap")}, {false, true},
                             false, false, false};
    TableDef live = def;
    live.indexes = {def.indexes.first()};
    const QStringList later = laterIndexes(def);
    std::mt19937 random(151227);
    auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    const QString logged = dir.filePath(QStringLiteral("logged.abs")), rolled = dir.filePath(QStringLiteral("rolled.abs"));
    {
        // The block closes the database before the file is copied, so the copy does not depend on
        // a log file beside it.
        Database db;
        ASSERT_TRUE(db.open(logged));
        ASSERT_TRUE(db.createTable(live));
        Database::Transaction tx(db);
        Statement st = db.prepare(QStringLiteral("INSERT INTO Laps (Number, Lap, TOD, Speed) VALUES (?1, ?2, ?3, ?4)"));
        for (int row = 0; row < 30000; ++row) {
            // SQLite does not accept new values for a statement that has been stepped until it is
            // reset. Values stay bound across a reset, but each round binds all four anew.
            st.reset();
            if (pick(0, 9) == 0)
                st.bindNull(1);
            else
                st.bindText(1, QString::number(pick(0, 60)) + QChar(u"aB_"[pick(0, 2)]));
            st.bindInt(2, pick(-3, 900));
            st.bindInt(3, qint64(pick(0, 1 << 30)) * 13);
            st.bindDouble(4, pick(0, 999) / 4.0);
            ASSERT_TRUE(st.exec()) << db.lastError().toStdString();
        }
        ASSERT_TRUE(tx.commit());
    }
    ASSERT_TRUE(QFile::copy(logged, rolled));
    Database a, b;
    ASSERT_TRUE(a.open(logged));
    ASSERT_TRUE(b.open(rolled));

    // Not inside a transaction, and not under a reader: at once, the log kept.
    {
        Database::Transaction tx(b);
        EXPECT_FALSE(b.setJournal(Database::Journal::Rollback));
    }
    {
        Database reader;
        Database::OpenOptions readOnly;
        readOnly.readOnly = true;
        ASSERT_TRUE(reader.open(rolled, readOnly));
        // The read brings the reader into use on the file. Leaving the write-ahead log takes an
        // exclusive lock, so even an idle second connection must stop the change.
        ASSERT_EQ(scalar(reader, QStringLiteral("SELECT count(*) FROM Laps")), QStringLiteral("30000"));
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(b.setJournal(Database::Journal::Rollback));
        // It failed without waiting out the busy timeout a write would wait.
        EXPECT_LT(waited.elapsed(), Database::OpenOptions().busyTimeoutMs / 2);
        // The connection's own record and the mode SQLite reports must agree that nothing changed.
        EXPECT_EQ(b.journal(), Database::Journal::Wal);
        EXPECT_EQ(scalar(b, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    }
    // Works now because the reader went out of scope. SQLite calls the rollback journal "delete",
    // after what it does with the journal at the end of a transaction.
    ASSERT_TRUE(b.setJournal(Database::Journal::Rollback)) << b.lastError().toStdString();
    EXPECT_EQ(scalar(b, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
    EXPECT_FALSE(QFile::exists(rolled + QStringLiteral("-wal")));
    // Combines both build settings and returns them in the opposite order, index sort first and
    // then the journal. File a builds the same indexes with neither.
    ASSERT_TRUE(b.setIndexSort(Database::IndexSort::Runs));
    ASSERT_TRUE(b.createIndexes(def, later)) << b.lastError().toStdString();
    ASSERT_TRUE(b.setIndexSort(Database::IndexSort::Plain));
    ASSERT_TRUE(b.setJournal(Database::Journal::Wal)) << b.lastError().toStdString();
    EXPECT_EQ(scalar(b, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    ASSERT_TRUE(a.createIndexes(def, later)) << a.lastError().toStdString();

    for (const IndexDef& index : def.indexes.mid(1)) {
        const QStringList fromRolled = indexEntries(b, index);
        EXPECT_EQ(fromRolled.size(), 30000) << index.name.toStdString();
        EXPECT_TRUE(fromRolled == indexEntries(a, index)) << index.name.toStdString();
    }
    // Writes go on through the log; the closed file is whole.
    ASSERT_TRUE(b.exec(QStringLiteral("INSERT INTO Laps (Number, Lap) VALUES ('7', 1)")));
    b.close();
    // Opened anew so that the count comes from the file: the 30000 rows plus the one written after
    // the journal went back.
    ASSERT_TRUE(b.open(rolled));
    EXPECT_EQ(scalar(b, QStringLiteral("SELECT count(*) FROM Laps")), QStringLiteral("30001"));
    EXPECT_EQ(scalar(b, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    Database memory;
    ASSERT_TRUE(memory.openInMemory());
    // An in-memory database has no journal file to change to, so the request is refused.
    EXPECT_FALSE(memory.setJournal(Database::Journal::Rollback));
}

// The table list in the order the tables were made, and a row copied between
// two databases value for value, types kept.
TEST(DatabaseCopyRow, TableNamesAndBindColumnKeepValuesExactly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Database source;
    ASSERT_TRUE(source.open(dir.filePath(QStringLiteral("source.abs"))));
    // AUTOINCREMENT makes SQLite keep a table of its own, sqlite_sequence, which the name list
    // must leave out. V has no declared type, so SQLite stores each value as given. "B b" is made
    // first but sorts after "A", which tells the two orders apart.
    ASSERT_TRUE(source.exec(QStringLiteral("CREATE TABLE \"B b\" (IDX INTEGER PRIMARY KEY AUTOINCREMENT, V)")));
    ASSERT_TRUE(source.exec(QStringLiteral("CREATE TABLE A (V)")));
    // One value of each kind SQLite can store: integer, real, text, null and blob. The blob begins
    // with a zero byte, so copying it as a C string would lose it.
    ASSERT_TRUE(source.exec(QStringLiteral("INSERT INTO \"B b\" (V) VALUES (7), (2.5), ('text'), (NULL), (x'00ff')")));
    EXPECT_EQ(source.tableNames(), (QStringList {QStringLiteral("B b"), QStringLiteral("A")}));

    Database target;
    ASSERT_TRUE(target.open(dir.filePath(QStringLiteral("target.abs"))));
    ASSERT_TRUE(target.exec(QStringLiteral("CREATE TABLE T (V)")));
    Statement read = source.prepare(QStringLiteral("SELECT V FROM \"B b\" ORDER BY IDX"));
    Statement write = target.prepare(QStringLiteral("INSERT INTO T (V) VALUES (?)"));
    ASSERT_TRUE(read.isValid() && write.isValid());
    while (read.step() == Statement::Row) {
        // The numbering differs on the two sides: parameters count from 1 and result columns from
        // 0.
        write.bindColumn(1, read, 0);
        ASSERT_TRUE(write.exec());
        write.reset();
    }
    // Typeof tells the number 7 from the text '7', and quote shows a blob's bytes in hex. Quote
    // also turns null into the word NULL; a plain null would make the whole expression null, and
    // group_concat would skip that row.
    Statement check = target.prepare(QStringLiteral("SELECT group_concat(typeof(V) || ':' || quote(V), ',') FROM T"));
    ASSERT_EQ(check.step(), Statement::Row);
    EXPECT_EQ(check.textValue(0).toStdString(), "integer:7,real:2.5,text:'text',null:NULL,blob:X'00FF'");
}
