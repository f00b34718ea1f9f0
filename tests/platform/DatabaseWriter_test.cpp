#include "platform/BigBlockAllocator.h"
#include "platform/Database.h"
#include "platform/DbTable.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace lv;

namespace {

// keyless: IDX is a plain number and the table has no key, so that SQLite
// numbers its rows itself (as the bridge's mirror tables).
TableDef mixedTable(bool keyless = false)
{
    TableDef t;
    t.name = QStringLiteral("Mixed");
    t.columns = {
        {QStringLiteral("IDX"), keyless ? ColumnType::Integer : ColumnType::AutoInc, 0},
        {QStringLiteral("Number"), ColumnType::String, 6},
        {QStringLiteral("Lap"), ColumnType::Integer, 0},    {QStringLiteral("TOD"), ColumnType::LargeInt, 0},
        {QStringLiteral("Speed"), ColumnType::Float, 0},    {QStringLiteral("Stamp"), ColumnType::DateTime, 0},
        {QStringLiteral("Flag"), ColumnType::Boolean, 0},   {QStringLiteral("Note"), ColumnType::String, 0},
    };
    t.indexes = {
        {QStringLiteral("Primary"), {QStringLiteral("IDX")}, {}, true, false, false},
        {QStringLiteral("Number"), {QStringLiteral("Number")}, {}, false, false, false},
        {QStringLiteral("ByLap"), {QStringLiteral("Lap"), QStringLiteral("TOD")}, {false, true}, false, false, false},
        {QStringLiteral("Stamp"), {QStringLiteral("Stamp")}, {true}, false, false, false},
        {QStringLiteral("Speed"), {QStringLiteral("Speed")}, {}, false, false, false},
    };
    if (keyless)
        t.indexes.removeFirst();
    return t;
}

// A database on file with its writer thread and a keyless Mixed table: the
// start of the tests of the queued writes.
::testing::AssertionResult openQueuedMixed(Database& db, const QString& file)
{
    db.setWriterThread(true);
    if (!db.open(file))
        return ::testing::AssertionFailure() << "cannot open " << file.toStdString();
    if (!db.createTable(mixedTable(true)))
        return ::testing::AssertionFailure() << "cannot create the Mixed table";
    return ::testing::AssertionSuccess();
}

// Everything a caller sees of a cursor: the result of the call, its state,
// its row and every value with its type.
std::string seen(const Table& t, bool result)
{
    QString s = QStringLiteral("%1 %2 %3 %4 %5:").arg(result).arg(int(t.state())).arg(t.hasRow()).arg(t.eof()).arg(t.rowId());
    for (int i = 0; i < t.fieldCount(); ++i) {
        const QVariant& v = t.value(i);
        s += QLatin1Char(' ') + QString::fromLatin1(v.typeName() ? v.typeName() : "null") + QLatin1Char('=')
            + v.toString();
    }
    return s.toStdString();
}

// The table as stored: every row with each value's storage class.
std::string dump(Database& db, const QString& table)
{
    QString sql = QStringLiteral("SELECT rowid");
    for (const ColumnDef& c : db.columns(table))
        sql += QStringLiteral(", typeof(%1) || ':' || quote(%1)").arg(sqlQuoteIdentifier(c.name));
    sql += QStringLiteral(" FROM ") + sqlQuoteIdentifier(table) + QStringLiteral(" ORDER BY rowid");
    Statement st = db.prepare(sql);
    std::string out;
    while (st.step() == Statement::Row) {
        for (int i = 0; i < st.columnCount(); ++i)
            out += st.textValue(i).toStdString() + '|';
        out += '\n';
    }
    return out;
}

// Values drawn from small pools, so that keys repeat and look-ups find rows;
// the awkward ones (whole reals in number columns, -0, non-ASCII text, texts
// in number columns) are among them.
struct Draw {
    std::mt19937 rng;
    explicit Draw(unsigned seed) : rng(seed) {}
    int pick(int n) { return int(rng() % unsigned(n)); }
    QVariant number()
    {
        static const char* const pool[] = {"1", "2", "12", "7", "99", "1234567"};
        return pick(8) == 0 ? QVariant() : QVariant(QString::fromLatin1(pool[pick(6)]));
    }
    QVariant lap()
    {
        switch (pick(6)) {
        case 0: return QVariant();
        case 1: return QVariant(double(pick(5)));       // a whole real in an integer column
        case 2: return QVariant(QString::number(pick(5))); // text in an integer column
        default: return QVariant(pick(5));
        }
    }
    QVariant real()
    {
        switch (pick(7)) {
        case 0: return QVariant();
        case 1: return QVariant(-0.0);
        case 2: return QVariant(double(pick(4)));
        case 3: return QVariant(qlonglong(pick(4)));
        default: return QVariant(pick(4) + 0.25 * pick(4));
        }
    }
    QVariant note()
    {
        switch (pick(6)) {
        case 0: return QVariant();
        case 1: return QVariant(QStringLiteral("Zürich ✓"));
        case 2: return QVariant(QString(60, QLatin1Char('x')));
        case 3: return QVariant(QString());
        default: return QVariant(QStringLiteral("n%1").arg(pick(3)));
        }
    }
    QVariant fieldValue(int field)
    {
        switch (field) {
        case 1: return number();
        case 2: return lap();
        case 3: return pick(4) == 0 ? QVariant() : QVariant(qlonglong(pick(3)) * 10000000000LL);
        case 4:
        case 5: return real();
        case 6: return pick(3) == 0 ? QVariant() : QVariant(pick(2) == 1);
        default: return note();
        }
    }
};

// One database written at once and one through its writer thread, each with
// two cursors on the same table.
struct Side {
    Database db;
    Table t;
    Table other;
};

// Opens the side's database at `path` (writes queued when `queued`) with the
// mixed table, and its first cursor on that table.
::testing::AssertionResult openSide(Side& s, const QString& path, bool queued, int batchSize, bool keyless = false)
{
    s.db.setWriterThread(queued);
    if (!s.db.open(path) || !s.db.createTable(mixedTable(keyless)))
        return ::testing::AssertionFailure() << "cannot open " << path.toStdString();
    s.db.setBatchSize(batchSize);
    s.t.setDatabase(&s.db);
    s.t.setTableName(QStringLiteral("Mixed"));
    if (!s.t.open())
        return ::testing::AssertionFailure() << "cannot open the table in " << path.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

// Random appends, look-ups, edits, deletes, walks, outside SQL and
// savepoints on a cursor whose database queues its writes give every result,
// and at the end every stored value, that the same calls give with writes made
// at once; on a table with a key column numbered by SQLite and on one without
// a key (whose queued appends name the row id SQLite would have picked).
TEST(DbWriter, QueuedWritesActAsWritesMadeAtOnce)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const bool keyless = seed > 3;
        QTemporaryDir dir;
        Side sides[2];
        for (int k = 0; k < 2; ++k) {
            Side& s = sides[k];
            ASSERT_TRUE(openSide(s, dir.filePath(QStringLiteral("s%1.abs").arg(k)), k == 1, 7, keyless));
            s.other.setDatabase(&s.db);
            s.other.setTableName(QStringLiteral("Mixed"));
            ASSERT_TRUE(s.other.open());
            // Edits right after an append join it while it waits in the queue.
            for (Table* t : {&s.t, &s.other})
                t->setEditsJoinAppends(true);
            s.t.setLocateMemo(u"Number;Lap");
        }
        Draw draws[2] = {Draw(seed), Draw(seed)};
        std::vector<std::unique_ptr<Database::Transaction>> tx[2];
        for (int step = 0; step < 2500; ++step) {
            std::string results[2];
            const int op = Draw(seed * 100000 + unsigned(step)).pick(100);
            for (int k = 0; k < 2; ++k) {
                Side& s = sides[k];
                Draw& d = draws[k];
                Table& t = d.pick(5) == 0 ? s.other : s.t;
                bool r = false;
                if (op < 30) { // append
                    r = t.append();
                    const int n = 1 + d.pick(7);
                    for (int i = 0; i < n; ++i) {
                        const int f = 1 + d.pick(7);
                        t.setValue(f, d.fieldValue(f));
                    }
                    r = t.post() && r;
                } else if (op < 55) { // look-up
                    static const char16_t* const keys[] = {u"Number", u"Number;Lap", u"Lap;TOD", u"Note", u"Stamp;Flag"};
                    const int key = d.pick(5);
                    QVariantList values;
                    for (const QString& f : splitFieldList(QStringView(keys[key])))
                        values << d.fieldValue(t.fieldIndex(f));
                    r = t.locate(QStringView(keys[key]), values, d.pick(10) == 0);
                } else if (op < 75) { // edit, often to the values the row has
                    r = t.edit();
                    const int n = d.pick(4);
                    for (int i = 0; i < n; ++i) {
                        const int f = 1 + d.pick(7);
                        t.setValue(f, d.pick(2) ? QVariant(t.value(f)) : d.fieldValue(f));
                    }
                    if (d.pick(8) == 0)
                        t.cancel();
                    r = t.post() && r;
                } else if (op < 80) {
                    // The tables without a key (the bridge's mirror) have no rows deleted.
                    r = keyless ? t.first() : t.deleteRow();
                } else if (op < 88) { // a walk
                    r = t.first();
                    results[k] += seen(t, r);
                    for (int i = d.pick(4); i > 0; --i)
                        results[k] += seen(t, t.next());
                } else if (op < 91) {
                    static const char* const indexes[] = {"", "Number", "ByLap", "Stamp", "Speed"};
                    r = t.setIndexName(QString::fromLatin1(indexes[d.pick(5)]));
                } else if (op < 93) { // SQL of someone else
                    r = s.db.exec(QStringLiteral("UPDATE Mixed SET Lap = Lap + 1 WHERE rowid % 3 = 0"));
                } else if (op < 96) { // savepoints
                    if (tx[k].empty() || d.pick(2) == 0) {
                        tx[k].push_back(std::make_unique<Database::Transaction>(s.db));
                        r = tx[k].back()->isActive();
                    } else {
                        r = d.pick(2) ? tx[k].back()->commit() : true;
                        tx[k].pop_back(); // rolled back when not committed
                    }
                } else if (op < 98) {
                    r = s.db.commitPending();
                } else {
                    r = t.recordCount() > 0;
                }
                results[k] += seen(t, r) + " | " + seen(s.other, true);
            }
            ASSERT_EQ(results[0], results[1]) << "seed " << seed << " step " << step << " op " << op;
        }
        for (int k = 0; k < 2; ++k)
            tx[k].clear();
        EXPECT_EQ(dump(sides[0].db, QStringLiteral("Mixed")), dump(sides[1].db, QStringLiteral("Mixed")));
        EXPECT_LT(sides[1].db.writeWaits(), 2500);
    }
}

// An edit of the row appended last, made while the append waits in the
// queue, is put into the append: the file gets one row write where SQLite
// would see an insert and an update, and the row reads as after both. Any
// other write of the table in between, or a trigger on it, keeps the edit
// an update of its own.
TEST(DbWriter, EditJoinsTheQueuedAppendOfItsRow)
{
    QTemporaryDir dir;
    Database db;
    db.setWriterThread(true);
    ASSERT_TRUE(db.open(dir.filePath(QStringLiteral("j.abs"))));
    ASSERT_TRUE(db.createTable(mixedTable()));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE Written (Name TEXT)")));
    Table t(&db, QStringLiteral("Mixed"));
    Table other(&db, QStringLiteral("Mixed"));
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(other.open());
    t.setEditsJoinAppends(true);
    auto append = [](Table& c, const QString& number, int lap) {
        return c.append() && c.setText(u"Number", number) && c.setInt(u"Lap", lap) && c.setText(u"Note", QStringLiteral("x"))
            && c.post();
    };
    auto editNote = [](Table& c, const QString& note) { return c.edit() && c.setText(u"Note", note) && c.post(); };
    // Rows written to the file by SQLite: one per append, one per update.
    int64_t before = db.totalChanges();
    auto written = [&db, &before] {
        const int64_t now = db.totalChanges();
        const int64_t n = now - before;
        before = now;
        return n;
    };

    // Appended and edited twice before the writer took it: one row write.
    // The writer wakes for a few hundred ops or a caller, and otherwise looks
    // again every little while; when that look falls between the three, it
    // has taken the append (with the first edit, or without) and the edits
    // after it are updates of their own (two or three writes). Anything else
    // is wrong, and one of a few tries must join.
    bool joined = false;
    int tries = 0;
    for (int attempt = 0; attempt < 20 && !joined; ++attempt, ++tries) {
        const QString number = QStringLiteral("J%1").arg(attempt);
        ASSERT_TRUE(append(t, number, 1));
        ASSERT_TRUE(editNote(t, QStringLiteral("first")));
        ASSERT_TRUE(editNote(t, QStringLiteral("second")));
        const int64_t n = written();
        ASSERT_TRUE(n >= 1 && n <= 3) << n;
        joined = n == 1;
    }
    EXPECT_TRUE(joined);
    // Another cursor's edit of the row in between: the next edit is an update.
    ASSERT_TRUE(append(t, QStringLiteral("8"), 2));
    ASSERT_TRUE(other.locate(u"Number", {QStringLiteral("8")}));
    ASSERT_TRUE(other.edit() && other.setInt(u"TOD", 55) && other.post());
    ASSERT_TRUE(editNote(t, QStringLiteral("third")));
    EXPECT_EQ(written(), 3);
    // The same when the row was read again after the other cursor's edit:
    // joined, the append would run before that edit and lose to it.
    ASSERT_TRUE(append(t, QStringLiteral("12"), 6));
    ASSERT_TRUE(other.locate(u"Number", {QStringLiteral("12")}));
    ASSERT_TRUE(editNote(other, QStringLiteral("other")));
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("12")}));
    ASSERT_TRUE(editNote(t, QStringLiteral("mine")));
    EXPECT_EQ(written(), 3);
    // An append of another row in between: the edit of the first is an update.
    ASSERT_TRUE(append(t, QStringLiteral("9"), 3));
    const int64_t nine = t.rowId();
    ASSERT_TRUE(append(t, QStringLiteral("10"), 4));
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("9")}));
    ASSERT_EQ(t.rowId(), nine);
    ASSERT_TRUE(editNote(t, QStringLiteral("fourth")));
    EXPECT_EQ(written(), 3);
    std::string expected;
    int row = 0;
    const auto line = [&](const char* number, int lap, const char* tod, const char* note) {
        ++row;
        expected += std::to_string(row) + "|integer:" + std::to_string(row) + "|text:'" + number + "'|integer:"
            + std::to_string(lap) + "|" + tod + "|null:NULL|null:NULL|null:NULL|text:'" + note + "'|\n";
    };
    for (int attempt = 0; attempt < tries; ++attempt)
        line(("J" + std::to_string(attempt)).c_str(), 1, "null:NULL", "second");
    line("8", 2, "integer:55", "third");
    line("12", 6, "null:NULL", "mine");
    line("9", 3, "null:NULL", "fourth");
    line("10", 4, "null:NULL", "x");
    EXPECT_EQ(dump(db, QStringLiteral("Mixed")), expected);

    // A trigger on the table sees every update: the table is looked at again
    // when it is opened.
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TRIGGER w AFTER UPDATE OF Note ON Mixed BEGIN "
                                       "INSERT INTO Written VALUES (new.Note); END")));
    ASSERT_TRUE(t.open());
    written();
    ASSERT_TRUE(append(t, QStringLiteral("11"), 5));
    ASSERT_TRUE(editNote(t, QStringLiteral("fifth")));
    EXPECT_EQ(written(), 3); // the insert, the update and the trigger's row
    Statement st = db.prepare(QStringLiteral("SELECT Name FROM Written"));
    ASSERT_EQ(st.step(), Statement::Row);
    EXPECT_EQ(st.textValue(0), QStringLiteral("fifth"));
}

// A queued write that fails is reported when the queue is next waited for,
// through lastError() and the handler; from then on writes are made at once,
// so their callers see them fail, and the rows around the failed one landed.
TEST(DbWriter, FailedQueuedWriteIsReportedAndWritesGoDirect)
{
    QTemporaryDir dir;
    Database db;
    db.setWriterThread(true);
    ASSERT_TRUE(db.open(dir.filePath(QStringLiteral("e.abs"))));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE T (IDX INTEGER PRIMARY KEY, Name VARCHAR(10) NOT NULL, N INTEGER)")));
    QStringList reported;
    db.setQueuedErrorHandler([&](const QString& m) { reported << m; });
    Table t(&db, QStringLiteral("T"));
    ASSERT_TRUE(t.open());
    auto add = [&](const QVariant& name) {
        t.append();
        t.setValue(u"Name", name);
        t.setInt(u"N", 1);
        return t.post();
    };
    EXPECT_TRUE(add(QStringLiteral("a")));
    EXPECT_TRUE(add(QVariant())); // queued: nothing has failed yet
    EXPECT_TRUE(add(QStringLiteral("c")));
    EXPECT_TRUE(reported.isEmpty());
    db.waitForWrites();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.first().contains(QStringLiteral("NOT NULL"))) << reported.first().toStdString();
    EXPECT_TRUE(db.lastError().contains(QStringLiteral("NOT NULL")));

    EXPECT_FALSE(add(QVariant()));
    EXPECT_TRUE(t.lastError().contains(QStringLiteral("NOT NULL")));
    EXPECT_TRUE(add(QStringLiteral("d")));
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(t.recordCount(), 3);
    EXPECT_FALSE(t.locate(u"N;Name", {1, QStringLiteral("b")}));
    ASSERT_TRUE(t.locate(u"Name", {QStringLiteral("c")}));
    EXPECT_EQ(t.rowId(), 3); // the failed row took no row id
}

// More rows than the queue holds, with look-ups of fresh rows among them: the
// caller waits for room now and then, and every row lands in order.
TEST(DbWriter, RowsBeyondTheQueueLandInOrder)
{
    QTemporaryDir dir;
    Database db;
    db.setWriterThread(true);
    ASSERT_TRUE(db.open(dir.filePath(QStringLiteral("q.abs"))));
    ASSERT_TRUE(db.createTable(mixedTable()));
    db.setBatchSize(1000);
    Table t(&db, QStringLiteral("Mixed"));
    ASSERT_TRUE(t.open());
    t.setLocateMemo(u"Number;Lap");
    constexpr int kRows = 30000;
    for (int i = 0; i < kRows; ++i) {
        ASSERT_TRUE(t.append());
        t.setText(u"Number", QString::number(i % 60));
        t.setInt(u"Lap", i / 60);
        t.setText(u"Note", QStringLiteral("row %1").arg(i));
        ASSERT_TRUE(t.post());
        ASSERT_EQ(t.rowId(), i + 1);
        if (i % 7 == 3) {
            ASSERT_TRUE(t.locate(u"Number;Lap", {QString::number(i % 60), i / 60}));
            ASSERT_TRUE(t.edit());
            t.setDouble(u"Speed", i * 0.5);
            ASSERT_TRUE(t.post());
        }
    }
    EXPECT_LT(db.writeWaits(), 20);
    Statement st = db.prepare(QStringLiteral(
        "SELECT count(*), sum(rowid = Lap * 60 + Number + 1), sum(Speed IS NOT NULL), sum(Note = 'row ' || (rowid - 1)) FROM Mixed"));
    ASSERT_EQ(st.step(), Statement::Row);
    EXPECT_EQ(st.int64Value(0), kRows);
    EXPECT_EQ(st.int64Value(1), kRows);
    EXPECT_EQ(st.int64Value(2), (kRows + 3) / 7);
    EXPECT_EQ(st.int64Value(3), kRows);
}

// A statement still held (even mid-step) when the database is closed keeps the
// connection, but not the rows: the file alone, copied right after the close,
// holds all of them.
TEST(DbWriter, ClosedFileHoldsEveryRowWhileAStatementIsHeld)
{
    QTemporaryDir dir;
    Database db;
    db.setWriterThread(true);
    ASSERT_TRUE(db.open(dir.filePath(QStringLiteral("c.abs"))));
    ASSERT_TRUE(db.createTable(mixedTable()));
    db.setBatchSize(100);
    Table t(&db, QStringLiteral("Mixed"));
    ASSERT_TRUE(t.open());
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(t.append());
        t.setInt(u"Lap", i);
        ASSERT_TRUE(t.post());
    }
    Statement held = db.prepare(QStringLiteral("SELECT Lap FROM Mixed ORDER BY rowid"));
    ASSERT_EQ(held.step(), Statement::Row);
    t.close();
    db.close();
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("c.abs")), dir.filePath(QStringLiteral("copy.abs"))));
    Database copy;
    ASSERT_TRUE(copy.open(dir.filePath(QStringLiteral("copy.abs"))));
    Statement st = copy.prepare(QStringLiteral("SELECT count(*), sum(Lap) FROM Mixed"));
    ASSERT_EQ(st.step(), Statement::Row);
    EXPECT_EQ(st.int64Value(0), 500);
    EXPECT_EQ(st.int64Value(1), 499 * 500 / 2);
}

// Appends to a table without a key are queued too, each naming the row id
// SQLite would pick. Another connection to the file (the bridge's message
// thread has one) may append between two of our commits: our next appends
// take the ids after its rows, and no row is lost.
TEST(DbWriter, KeylessAppendsAreQueuedAndFollowAnotherConnectionsRows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("k.abs"));
    Database db;
    ASSERT_TRUE(openQueuedMixed(db, file));
    db.setBatchSize(50);
    Table t(&db, QStringLiteral("Mixed"));
    ASSERT_TRUE(t.open());
    auto append = [](Table& table, int lap) {
        ASSERT_TRUE(table.append());
        ASSERT_TRUE(table.setInt(u"Lap", lap));
        ASSERT_TRUE(table.post());
    };
    append(t, 0);
    const int64_t waits = db.writeWaits();
    for (int i = 1; i < 300; ++i) {
        append(t, i);
        EXPECT_EQ(t.rowId(), i + 1);
    }
    EXPECT_EQ(db.writeWaits(), waits); // none of them waited for the writer
    ASSERT_TRUE(db.commitPending());

    Database other;
    ASSERT_TRUE(other.open(file));
    Table o(&other, QStringLiteral("Mixed"));
    ASSERT_TRUE(o.open());
    for (int i = 0; i < 5; ++i)
        append(o, 1000 + i);
    other.close();

    for (int i = 300; i < 310; ++i)
        append(t, i);
    EXPECT_EQ(t.rowId(), 315);
    ASSERT_TRUE(db.commitPending());
    EXPECT_TRUE(db.lastError().isEmpty()) << db.lastError().toStdString();
    Statement st = db.prepare(QStringLiteral("SELECT count(*), count(DISTINCT rowid), max(rowid), sum(Lap) FROM Mixed"));
    ASSERT_EQ(st.step(), Statement::Row);
    EXPECT_EQ(st.int64Value(0), 315);
    EXPECT_EQ(st.int64Value(1), 315);
    EXPECT_EQ(st.int64Value(2), 315);
    EXPECT_EQ(st.int64Value(3), 309 * 310 / 2 + 5 * 1000 + 10);
}

// The section log's way: look a key up, edit the row found or append one
// with the key's values (the same texts, by the typed setters), now and then
// with a key field changed or a second look-up key in use. Every look-up,
// with writes queued or made at once, finds the first row of its key as
// SQLite holds them, and the stored rows agree.
TEST(DbWriter, LookUpThenAppendOrEditFindsFirstRowOfEachKey)
{
    QTemporaryDir dir;
    Side sides[2];
    for (int k = 0; k < 2; ++k) {
        Side& s = sides[k];
        ASSERT_TRUE(openSide(s, dir.filePath(QStringLiteral("k%1.abs").arg(k)), k == 1, 5));
        s.t.setLocateMemo(u"Number;Lap;Note");
    }
    const QString numbers[] = {QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("Zü")};
    const QString notes[] = {QStringLiteral("a"), QStringLiteral("b✓"), QString(), QStringLiteral("long note")};
    std::mt19937 rng(11);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    for (int step = 0; step < 3000; ++step) {
        const QString& number = numbers[pick(4)];
        const int lap = pick(40); // keys keep coming new
        const QString& note = notes[pick(4)];
        const int mode = pick(10);
        const double speed = pick(5) * 0.5;
        const int64_t tod = pick(4);
        const QString& other = notes[pick(4)];
        // What SQLite holds for the key (the direct side writes at once).
        Statement q = sides[0].db.prepare(
            QStringLiteral("SELECT min(rowid) FROM Mixed WHERE Number IS ?1 AND Lap IS ?2 AND Note IS ?3"));
        q.bindText(1, number);
        q.bindInt(2, lap);
        q.bindText(3, note);
        ASSERT_EQ(q.step(), Statement::Row);
        const int64_t first = q.isNull(0) ? 0 : q.int64Value(0);
        q.reset();
        std::string results[2];
        for (int k = 0; k < 2; ++k) {
            Table& t = sides[k].t;
            bool found = false;
            if (mode == 0) { // a look-up by another key between
                found = t.locate(u"Lap;TOD", {lap, tod});
                results[k] += seen(t, found);
                found = t.locate(u"Number;Lap;Note", {number, lap, note});
            } else {
                found = t.locate(u"Number;Lap;Note", {number, lap, note});
            }
            EXPECT_EQ(found, first != 0) << step;
            if (found) {
                EXPECT_EQ(t.rowId(), first) << step;
            }
            results[k] += seen(t, found);
            bool ok = found ? t.edit() : t.append();
            t.setText(1, number);
            t.setInt(2, mode == 1 ? lap + 1 : lap); // now and then not the key looked up
            t.setText(7, note);
            t.setInt(3, tod);
            t.setDouble(4, speed);
            if (mode == 2)
                t.setText(7, other);
            ok = t.post() && ok;
            results[k] += seen(t, ok);
        }
        ASSERT_EQ(results[0], results[1]) << step;
    }
    sides[1].db.waitForWrites();
    EXPECT_EQ(dump(sides[0].db, QStringLiteral("Mixed")), dump(sides[1].db, QStringLiteral("Mixed")));
}

// The session log's way on a long race: a look-up by a key of its own (not
// the memo's) before each row, then an append or an edit, on a table that
// grows to thousands of rows, with a row deleted and a row written by other
// SQL now and then (after which every kept row is read again). The rows kept
// for look-ups never move as the table grows; every look-up finds, queued or
// made at once, the first row of its key as SQLite holds them.
TEST(DbWriter, LookUpsOverAGrowingTableFindTheFirstRowOfTheirKey)
{
    QTemporaryDir dir;
    Side sides[2];
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(openSide(sides[k], dir.filePath(QStringLiteral("g%1.abs").arg(k)), k == 1, 500));
    std::mt19937 rng(31);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    for (int step = 0; step < 6000; ++step) {
        // Keys mostly new, now and then one seen before.
        const int lap = pick(8) == 0 ? pick(step + 1) : step;
        const int64_t tod = pick(3);
        const int mode = pick(200);
        const double speed = pick(4) * 0.5;
        std::string results[2];
        for (int k = 0; k < 2; ++k) {
            Side& s = sides[k];
            Table& t = s.t;
            bool ok = false;
            if (mode == 0) {
                ok = t.locate(u"Lap;TOD", {lap, tod}) && t.deleteRow();
            } else if (mode == 1) {
                ok = s.db.exec(QStringLiteral("UPDATE Mixed SET Speed = 1 WHERE rowid = %1").arg(step / 2 + 1));
            } else {
                const bool found = t.locate(u"Lap;TOD", {lap, tod});
                results[k] += seen(t, found);
                ok = found ? t.edit() : t.append();
                t.setInt(2, lap);
                t.setInt(3, tod);
                t.setDouble(4, speed);
                if (mode < 20)
                    t.setInt(2, lap + 1); // the key itself edited
                ok = t.post() && ok;
            }
            results[k] += seen(t, ok);
        }
        ASSERT_EQ(results[0], results[1]) << step;
    }
    sides[1].db.waitForWrites();
    EXPECT_EQ(dump(sides[0].db, QStringLiteral("Mixed")), dump(sides[1].db, QStringLiteral("Mixed")));
}

// The bridge's way with two connections to one file: this one writes through
// its writer thread with its look-ups memoised, and while another connection
// writes the table too, it shares the table (no kept rows, memo or foretold
// row ids). Random look-ups with an edit or an append, from either connection,
// in stretches alone and shared, find and write what one plain connection
// making the same calls finds and writes.
TEST(DbWriter, SharedWritesFindAndNumberAnotherConnectionsRows)
{
    QTemporaryDir dir;
    Database plain;
    ASSERT_TRUE(plain.open(dir.filePath(QStringLiteral("plain.abs"))));
    ASSERT_TRUE(plain.createTable(mixedTable(true)));
    Table plainOurs(&plain, QStringLiteral("Mixed"));
    Table plainTheirs(&plain, QStringLiteral("Mixed"));
    ASSERT_TRUE(plainOurs.open());
    ASSERT_TRUE(plainTheirs.open());

    const QString file = dir.filePath(QStringLiteral("shared.abs"));
    Database db;
    ASSERT_TRUE(openQueuedMixed(db, file));
    db.setBatchSize(7);
    Table ours(&db, QStringLiteral("Mixed"));
    ASSERT_TRUE(ours.open());
    ours.setLocateMemo(u"Number;Lap");
    Database other;
    ASSERT_TRUE(other.open(file));
    Table theirs(&other, QStringLiteral("Mixed"));
    ASSERT_TRUE(theirs.open());

    const QString numbers[] = {QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("Zü")};
    std::mt19937 rng(23);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto write = [](Table& t, const QString& number, int lap, int64_t tod, bool& found) {
        found = t.locate(u"Number;Lap", {number, lap});
        std::string out = seen(t, found);
        const bool ok = (found ? t.edit() : t.append()) && t.setText(1, number) && t.setInt(2, lap) && t.setInt(3, tod);
        out += seen(t, t.post() && ok);
        return out;
    };
    bool shared = false;
    for (int step = 0; step < 4000; ++step) {
        if (pick(150) == 0) {
            // The other connection starts or stops writing: this one's batch lands first.
            ASSERT_TRUE(db.commitPending());
            shared = !shared;
            ours.setLocateMemo(shared ? QString() : QStringLiteral("Number;Lap"));
            ours.setSharedWrites(shared);
        }
        const QString& number = numbers[pick(4)];
        const int lap = pick(30);
        const int64_t tod = pick(1000);
        const bool byOther = shared && pick(2) == 0;
        bool found = false;
        bool plainFound = false;
        const std::string got = write(byOther ? theirs : ours, number, lap, tod, found);
        const std::string want = write(byOther ? plainTheirs : plainOurs, number, lap, tod, plainFound);
        ASSERT_EQ(found, plainFound) << step;
        ASSERT_EQ(got, want) << step;
        // Shared, neither connection keeps the file locked between two writes.
        if (shared)
            ASSERT_TRUE(db.commitPending());
    }
    ASSERT_TRUE(db.commitPending());
    EXPECT_TRUE(db.lastError().isEmpty()) << db.lastError().toStdString();
    EXPECT_EQ(dump(db, QStringLiteral("Mixed")), dump(plain, QStringLiteral("Mixed")));
}

// A commit queued behind the rows (the bridge's pass end) against one made at
// once: random look-ups with an edit or an append and random commits give the
// same answers and the same rows, and once the queue is done another
// connection reads every row the queued commits covered.
TEST(DbWriter, QueuedCommitActsAsACommitMadeAtOnce)
{
    QTemporaryDir dir;
    Side sides[2];
    for (int k = 0; k < 2; ++k) {
        Side& s = sides[k];
        ASSERT_TRUE(openSide(s, dir.filePath(QStringLiteral("c%1.abs").arg(k)), true, 1000, true));
        s.t.setLocateMemo(u"Number;Lap");
    }
    const QString numbers[] = {QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("Zü")};
    std::mt19937 rng(5);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    int64_t rows = 0;
    for (int step = 0; step < 3000; ++step) {
        const QString& number = numbers[pick(3)];
        const int lap = pick(200);
        const int64_t tod = pick(1000);
        const bool commit = pick(20) == 0;
        std::string results[2];
        for (int k = 0; k < 2; ++k) {
            Table& t = sides[k].t;
            const bool found = t.locate(u"Number;Lap", {number, lap});
            results[k] += seen(t, found);
            const bool ok = (found ? t.edit() : t.append()) && t.setText(1, number) && t.setInt(2, lap) && t.setInt(3, tod);
            results[k] += seen(t, t.post() && ok);
            if (k == 0 && !found)
                ++rows;
            if (commit)
                ASSERT_TRUE(k == 0 ? sides[k].db.commitPending() : sides[k].db.commitQueued());
        }
        ASSERT_EQ(results[0], results[1]) << step;
        if (commit) {
            sides[1].db.waitForWrites();
            Database reader;
            ASSERT_TRUE(reader.open(dir.filePath(QStringLiteral("c1.abs"))));
            Statement st = reader.prepare(QStringLiteral("SELECT count(*) FROM Mixed"));
            ASSERT_EQ(st.step(), Statement::Row);
            EXPECT_EQ(st.int64Value(0), rows) << step;
        }
    }
    sides[1].db.waitForWrites();
    EXPECT_TRUE(sides[1].db.lastError().isEmpty()) << sides[1].db.lastError().toStdString();
    EXPECT_EQ(dump(sides[0].db, QStringLiteral("Mixed")), dump(sides[1].db, QStringLiteral("Mixed")));
}

// With background checkpoints a file written through the writer thread gets
// its log copied by the checkpoint thread, and the closed file holds every
// row, whether the copies ran or not.
TEST(DbWriter, BackgroundCheckpointsCopyTheLogAndLoseNoRow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("w.abs"));
    {
        Database db;
        ASSERT_TRUE(openQueuedMixed(db, file));
        db.setBatchSize(100);
        db.setBackgroundCheckpoints(20);
        Table t(&db, QStringLiteral("Mixed"));
        ASSERT_TRUE(t.open());
        for (int i = 0; i < 3000; ++i) {
            ASSERT_TRUE(t.append());
            t.setInt(u"Lap", i);
            t.setText(u"Note", QString(40, QLatin1Char('a' + i % 26)));
            ASSERT_TRUE(t.post());
            if (i % 500 == 499)
                ASSERT_TRUE(db.commitPending());
        }
        ASSERT_TRUE(db.commitPending());
        // The copy runs on a thread of its own: a loaded machine may start it late.
        EXPECT_TRUE(lvtest::WaitFor([&] { return db.backgroundCheckpoints() > 0; }));
        // Pages of rows are in the file itself, not only in its log, while it
        // is still open (a copy gives way to the writer: some of them at least).
        EXPECT_GT(QFileInfo(file).size(), 4 * 4096);
    }
    Database copy;
    ASSERT_TRUE(copy.open(file));
    Statement st = copy.prepare(QStringLiteral("SELECT count(*), sum(Lap), max(rowid) FROM Mixed"));
    ASSERT_EQ(st.step(), Statement::Row);
    EXPECT_EQ(st.int64Value(0), 3000);
    EXPECT_EQ(st.int64Value(1), 2999 * 3000 / 2);
    EXPECT_EQ(st.int64Value(2), 3000);
}

// The wait meter hears of a caller's wait for the queue, on the caller's
// thread, when the writer is held up (here by another connection's write lock
// on the file), and of the writer's own commit on the writer's thread.
namespace {
struct HeardWait {
    Database::WriterWait kind;
    double ms;
    std::thread::id thread;
};
std::mutex heardMutex;
std::vector<HeardWait> heard;
void hearWait(Database::WriterWait kind, double ms)
{
    std::lock_guard<std::mutex> lock(heardMutex);
    heard.push_back({kind, ms, std::this_thread::get_id()});
}
} // namespace

TEST(DbWriter, WaitMeterHearsOfWaitsForAHeldWriter)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("m.abs"));
    Database db;
    ASSERT_TRUE(openQueuedMixed(db, file));
    db.setBatchSize(1000);
    Table t(&db, QStringLiteral("Mixed"));
    ASSERT_TRUE(t.open());
    Database holder;
    ASSERT_TRUE(holder.open(file));
    ASSERT_TRUE(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
    Database::setWriterWaitMeter(hearWait);
    // The hold is let go 60 ms after this thread turns to its read, however
    // long the queueing before took on a busy machine.
    std::atomic<bool> reading {false};
    std::thread release([&holder, &reading] {
        reading.wait(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        holder.exec(QStringLiteral("COMMIT"));
    });
    ASSERT_TRUE(t.append());
    t.setInt(u"Lap", 1);
    ASSERT_TRUE(t.post());
    ASSERT_TRUE(db.commitQueued());
    reading = true;
    reading.notify_one();
    // A read waits for the queue, and so for the held file.
    Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM Mixed"));
    ASSERT_EQ(st.step(), Statement::Row);
    EXPECT_EQ(st.int64Value(0), 1);
    release.join();
    Database::setWriterWaitMeter(nullptr);
    std::lock_guard<std::mutex> lock(heardMutex);
    const auto queue = std::find_if(heard.begin(), heard.end(), [](const HeardWait& w) { return w.kind == Database::WriterWait::Queue; });
    ASSERT_NE(queue, heard.end());
    EXPECT_GE(queue->ms, 30);
    EXPECT_EQ(queue->thread, std::this_thread::get_id());
    for (const HeardWait& w : heard) {
        EXPECT_GE(w.ms, 1);
        if (w.kind == Database::WriterWait::WriterCommit)
            EXPECT_NE(w.thread, std::this_thread::get_id());
    }
}

// Queued writes show as queued without a wait for them (a window puts its
// read off then), and no longer once a read has waited for them.
TEST(DbWriter, QueuedWritesShowWithoutAWait)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("q.abs"));
    Database db;
    ASSERT_TRUE(openQueuedMixed(db, file));
    Table t(&db, QStringLiteral("Mixed"));
    ASSERT_TRUE(t.open());
    EXPECT_FALSE(db.writesQueued());
    Database holder;
    ASSERT_TRUE(holder.open(file));
    ASSERT_TRUE(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
    ASSERT_TRUE(t.append());
    t.setInt(u"Lap", 1);
    ASSERT_TRUE(t.post());
    ASSERT_TRUE(db.commitQueued());
    // The other connection holds the file: the writer cannot finish.
    EXPECT_TRUE(db.writesQueued());
    ASSERT_TRUE(holder.exec(QStringLiteral("COMMIT")));
    Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM Mixed"));
    ASSERT_EQ(st.step(), Statement::Row);
    EXPECT_EQ(st.int64Value(0), 1);
    EXPECT_FALSE(db.writesQueued());
}

// Blocks of the big-block allocator, large (mapped on their own) and small,
// hold what is written into them, as a vector grows through both.
TEST(DbWriter, BigBlockAllocatorHoldsItsValuesAcrossGrowth)
{
    std::vector<uint64_t, BigBlockAllocator<uint64_t>> v;
    std::mt19937_64 rng(7);
    std::vector<uint64_t> plain;
    for (int i = 0; i < 1 << 20; ++i) {
        const uint64_t x = rng();
        v.push_back(x);
        plain.push_back(x);
    }
    EXPECT_GE(v.capacity() * sizeof(uint64_t), size_t(2) << 20);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % (size_t(2) << 20), 0u);
    EXPECT_TRUE(std::equal(v.begin(), v.end(), plain.begin(), plain.end()));
    v.resize(10);
    v.shrink_to_fit();
    EXPECT_TRUE(std::equal(v.begin(), v.end(), plain.begin()));
}

// The batcher's timer commit: with queued commits the writer thread makes it
// behind the rows (the timer's thread neither waits for them nor writes the
// file), otherwise the timer's thread; either way another connection to the
// file reads every row right after (its read waits for the queued commit).
TEST(DbWriter, BatcherCommitIsTheWritersWhenQueued)
{
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "at once");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.abs"));
        Side s;
        ASSERT_TRUE(openSide(s, path, true, 100000));
        struct Commits {
            std::mutex m;
            std::vector<std::thread::id> threads;
        } commits;
        sqlite3_commit_hook(
            s.db.handle(),
            [](void* p) {
                auto* c = static_cast<Commits*>(p);
                std::lock_guard<std::mutex> lock(c->m);
                c->threads.push_back(std::this_thread::get_id());
                return 0;
            },
            &commits);
        // An hour's interval: only commitNow() commits.
        TransactionBatcher batcher(s.db, 100000, 3600 * 1000);
        batcher.setQueuedCommits(queued);
        constexpr int kRows = 500;
        for (int i = 0; i < kRows; ++i)
            ASSERT_TRUE(s.t.append() && s.t.setText(1, QStringLiteral("7")) && s.t.setInt(2, i) && s.t.post());
        batcher.commitNow();

        Database reader;
        ASSERT_TRUE(reader.open(path));
        Statement st = reader.prepare(QStringLiteral("SELECT count(*) FROM Mixed"));
        ASSERT_EQ(st.step(), Statement::Row);
        EXPECT_EQ(st.int64Value(0), kRows);
        std::lock_guard<std::mutex> lock(commits.m);
        ASSERT_EQ(commits.threads.size(), 1u);
        EXPECT_EQ(commits.threads[0] == std::this_thread::get_id(), !queued);
    }
}
