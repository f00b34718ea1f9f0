/*
 * Runs the table copy and the sort index helper against real SQLite databases and checks what they
 * leave behind. The copy test fills a source, copies it over a target that already has a table of
 * the same name, then reopens the target to read it. The index test works in memory alone.
 */
#include "platform/DatabaseCopy.h"

#include "platform/Database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

int64_t count(lv::Database& db, const QString& table)
{
    lv::Statement st = db.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + lv::sqlQuoteIdentifier(table));
    // -1 marks a failed query, so it can't be mistaken for the 0 of an empty table.
    return st.isValid() && st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
}

TEST(DatabaseCopyTest, CopiesEveryTableWithRowsAndReplacesOlderCopies)
{
    QTemporaryDir dir;
    lv::Database source;
    ASSERT_TRUE(source.open(dir.filePath("session.abs")));
    ASSERT_TRUE(source.exec("CREATE TABLE Competitors (Number VARCHAR(8), Laps INTEGER, Best FLOAT)"));
    // SQL doubles a quote inside a quoted name: the table is called Odd "Name.
    ASSERT_TRUE(source.exec("CREATE TABLE \"Odd \"\"Name\" (x INTEGER)"));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(source.exec("INSERT INTO Competitors VALUES (?1, ?2, ?3)", {QString::number(i), i, 80.5 + i}));
    ASSERT_TRUE(source.exec("INSERT INTO \"Odd \"\"Name\" VALUES (1)"));
    // A temp table lives outside session.abs, so copying the file alone would miss it.
    ASSERT_TRUE(source.exec("CREATE TEMP TABLE Scratch (y TEXT)"));
    ASSERT_TRUE(source.exec("INSERT INTO temp.Scratch VALUES ('in memory')"));

    const QString target = dir.filePath("copy.abs");
    {
        // The block ends this connection before the copy replaces the table.
        lv::Database old;
        ASSERT_TRUE(old.open(target));
        ASSERT_TRUE(old.exec("CREATE TABLE Competitors (Stale INTEGER)"));
    }
    QString error;
    ASSERT_TRUE(lv::CopyDatabaseTables(target, source, &error)) << error.toStdString();
    lv::Database copy;
    ASSERT_TRUE(copy.open(target));
    EXPECT_EQ(count(copy, "Competitors"), 50);
    EXPECT_EQ(count(copy, "Odd \"Name"), 1);
    EXPECT_EQ(count(copy, "Scratch"), 1);
    lv::Statement st = copy.prepare("SELECT Number, Best FROM Competitors WHERE Laps = 7");
    ASSERT_EQ(st.step(), lv::Statement::Row);
    EXPECT_EQ(st.textValue(0), "7");
    // Row 7 was stored as 80.5 + 7.
    EXPECT_DOUBLE_EQ(st.doubleValue(1), 87.5);
    EXPECT_EQ(copy.columns("Competitors").size(), 3);
}

TEST(DatabaseCopyTest, SortIndexIsFoundOrCreatedCaseInsensitive)
{
    lv::Database db;
    ASSERT_TRUE(db.openInMemory());
    ASSERT_TRUE(db.exec("CREATE TABLE Laps (Name TEXT, LapTime FLOAT)"));
    const QString name = lv::GetSortIndexName(db, "Name DESC", "", "Laps");
    EXPECT_EQ(name, "Sort_Name_DESC");
    EXPECT_TRUE(db.indexNames("Laps").contains(name));
    EXPECT_EQ(lv::GetSortIndexName(db, "Name DESC", "", "Laps"), name);
    // Still one index: the repeated call found the first.
    EXPECT_EQ(db.indexNames("Laps").size(), 1);
    // A field without a direction is named ASC.
    EXPECT_EQ(lv::GetSortIndexName(db, "Name", "LapTime DESC", "Laps"), "Sort_Name_ASC_LapTime_DESC");
    EXPECT_TRUE(db.indexOrderBy("Laps", "Sort_Name_DESC").contains("DESC"));
}

} // namespace
