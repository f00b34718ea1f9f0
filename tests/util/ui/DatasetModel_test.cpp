// The dataset model: field names and kinds, refreshes that signal only what
// changed, and the keyed reading (row ids first, rows when asked) against the
// plain reading of the same rows after random inserts, edits and deletes.

#include "platform/Database.h"
#include "util/ui/DatasetModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>

namespace {

// Gives each test its own in-memory database with an empty Laps table. The models get a pointer to
// `Db`; they are local to the test bodies and so are gone before it is destroyed.
class DatasetModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Db.openInMemory());
        ASSERT_TRUE(Db.exec(QStringLiteral(
            "CREATE TABLE \"Laps\" (\"IDX\" INTEGER PRIMARY KEY, \"Car\" VARCHAR(6), \"Lap\" INTEGER, "
            "\"LapTime\" FLOAT, \"TOD\" DATETIME)")));
    }

    // IDX is left out because SQLite assigns it: an INTEGER PRIMARY KEY stands for the rowid. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void Insert(const QString& car, int lap, const QVariant& time)
    {
        ASSERT_TRUE(Db.exec(QStringLiteral("INSERT INTO \"Laps\" (\"Car\", \"Lap\", \"LapTime\", \"TOD\") VALUES (?, ?, ?, ?)"),
                            {car, lap, time, 46000.5}));
    }

    lv::Database Db;
};

TEST_F(DatasetModelTest, FieldsRowsAndChangedRowsOnly)
{
    Insert(QStringLiteral("7"), 1, 90.5);
    Insert(QStringLiteral("12"), 1, QVariant());
    lv::DatasetModel m;
    // The tester checks the model's signals and contents as they change and aborts on an
    // inconsistency, so it is attached before the first rows arrive.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setTable(&Db, QStringLiteral("Laps"));
    ASSERT_TRUE(m.refresh());
    ASSERT_EQ(m.columnCount(), 5);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, lv::FieldNameRole).toString(), QStringLiteral("Car"));
    EXPECT_EQ(m.fieldKind(1), lv::FieldKind::String);
    EXPECT_EQ(m.fieldKind(2), lv::FieldKind::Integer);
    EXPECT_EQ(m.fieldKind(3), lv::FieldKind::Float);
    EXPECT_EQ(m.fieldKind(4), lv::FieldKind::DateTime);
    EXPECT_EQ(m.index(0, 3).data().toString(), QStringLiteral("90.5"));
    // The NULL lap time of car 12 is an invalid variant as a raw value and an empty text when
    // shown.
    EXPECT_FALSE(m.rawValue(1, 3).isValid());
    EXPECT_EQ(m.index(1, 3).data().toString(), QString());
    EXPECT_TRUE(m.index(0, 4).data(Qt::EditRole).toDateTime().isValid());

    // Nothing written: no read. One row edited and one added: one change, one insert.
    EXPECT_FALSE(m.refreshIfChanged());
    // The spies start after the first fill, so they count only what the next refresh signals.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(Db.exec(QStringLiteral("UPDATE \"Laps\" SET \"LapTime\"=91 WHERE \"Car\"='12'")));
    Insert(QStringLiteral("5"), 1, 92.0);
    EXPECT_TRUE(m.refreshIfChanged());
    ASSERT_EQ(changed.size(), 1);
    // Row 1 is car 12, the second one inserted. First and last index both name it, so the
    // unchanged row 0 is not reported.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(m.rowCount(), 3);

    // A bad query keeps the rows and says why.
    m.setQuery(&Db, QStringLiteral("SELECT nothing FROM nowhere"));
    EXPECT_FALSE(m.refresh());
    EXPECT_FALSE(m.lastError().isEmpty());
    EXPECT_EQ(m.rowCount(), 3);
}

TEST_F(DatasetModelTest, KeyedReadingEqualsThePlainReading)
{
    // The seed fixes the kinds of operation and their values from run to run. It does not reach
    // the random() inside the SQL, which picks the rows to edit or delete.
    std::mt19937 rng(20261214);
    // The rowid at the end settles the order of equal lap times; without it the two readings could
    // differ and both be right.
    const QString order = QStringLiteral("WHERE \"LapTime\" > ?1 ORDER BY \"LapTime\", rowid");
    lv::DatasetModel keyed;
    lv::DatasetModel plain;
    QAbstractItemModelTester tester(&keyed, QAbstractItemModelTester::FailureReportingMode::Fatal);
    keyed.setKeyedTable(&Db, QStringLiteral("Laps"), order, {80.0});
    plain.setQuery(&Db, QStringLiteral("SELECT * FROM \"Laps\" ") + order, {80.0}, {QStringLiteral("Laps")});
    for (int round = 0; round < 60; ++round) {
        const int ops = int(rng() % 12);
        for (int k = 0; k < ops; ++k) {
            const unsigned what = rng() % 10;
            // Times run from 75 to 104.99 while the query wants more than 80, so an edit can also
            // move a row into or out of the result.
            const double time = 75 + double(rng() % 3000) / 100.0;
            if (what < 6) {
                Insert(QString::number(rng() % 20), int(rng() % 50), time);
            } else if (what < 8) {
                ASSERT_TRUE(Db.exec(QStringLiteral("UPDATE \"Laps\" SET \"LapTime\"=?, \"Car\"=? WHERE rowid IN "
                                                   "(SELECT rowid FROM \"Laps\" ORDER BY random() LIMIT 1)"),
                                    {time, QString::number(rng() % 20)}));
            } else {
                ASSERT_TRUE(Db.exec(QStringLiteral("DELETE FROM \"Laps\" WHERE rowid IN "
                                                   "(SELECT rowid FROM \"Laps\" ORDER BY random() LIMIT 2)")));
            }
        }
        ASSERT_TRUE(keyed.refresh());
        ASSERT_TRUE(plain.refresh());
        ASSERT_EQ(keyed.rowCount(), plain.rowCount()) << round;
        ASSERT_EQ(keyed.columnCount(), plain.columnCount());
        // Reading every cell makes the keyed model fetch each row it has so far known only by its
        // id.
        for (int r = 0; r < keyed.rowCount(); ++r) {
            for (int c = 0; c < keyed.columnCount(); ++c) {
                ASSERT_EQ(keyed.index(r, c).data(), plain.index(r, c).data()) << round << " " << r << " " << c;
                ASSERT_EQ(keyed.rawValue(r, c), plain.rawValue(r, c)) << round << " " << r << " " << c;
            }
        }
    }
}

} // namespace
