/*
 * Runs the session and weather databases through creation, reuse, replacement and closing, on real
 * files in a temporary folder and in memory. CreateSessionDatabase binds the global table pointers
 * and the two database objects; the tests write rows through these globals and call it again to
 * see what is kept, emptied or rebuilt. CloseSessionDatabases ends a session, after which several
 * tests open the file through an lv::Database of their own to check what reached the disk. The
 * folders, the settings name and the message hook are globals too, so the fixture sets or clears
 * them around each test. Table pointers have to be read again after each create call, since it may
 * bind other objects.
 */
#include "model/SessionDatabase.h"

#include "model/Globals.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

struct SessionDb : ::testing::Test {
    // Removed with its contents when the fixture is destroyed, which is after TearDown; the
    // databases inside it must be closed by then.
    QTemporaryDir dir;

    void SetUp() override
    {
        // The folder names end in a slash because the tests, like the file checks below, build
        // paths by plain joining, as in DatabaseFolder + "Session.abs".
        ProgramFolder = dir.filePath(QStringLiteral("prog/"));
        DatabaseFolder = dir.filePath(QStringLiteral("db/"));
        // A base name without extension: setInMemory adds ".ini" to reach the settings file.
        SettingsBaseName = dir.filePath(QStringLiteral("prog/Lapvane"));
        QDir().mkpath(ProgramFolder);
        QDir().mkpath(DatabaseFolder);
    }
    void TearDown() override
    {
        // Closing comes first, while the folder and the path globals are still the ones the
        // databases were opened with.
        CloseSessionDatabases();
        // A test may have set a lambda here that holds a reference to its own local list; left in
        // place, it would point to a dead object in the next test.
        ShowDatabaseMessage = nullptr;
        ProgramFolder.clear();
        DatabaseFolder.clear();
        SettingsBaseName.clear();
        LastErrorText.clear();
    }
    // Writes the setting to the ini file only. Tables already bound stay as they are until the
    // next CreateSessionDatabase call.
    void setInMemory(bool on)
    {
        lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
        ini.writeBool(QStringLiteral("Database"), QStringLiteral("InMemory"), on);
        ASSERT_TRUE(ini.updateFile());
    }
    // Adds one row with a single field set and leaves the others unset. A failed ASSERT returns
    // from this helper only, so the calling test goes on with the failure recorded.
    static void addRow(lv::Table* t, const char16_t* field, const QVariant& value)
    {
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->append());
        ASSERT_TRUE(t->setValue(field, value)) << t->lastError().toStdString();
        ASSERT_TRUE(t->post()) << t->lastError().toStdString();
    }
    // Gives the ten tables of dbSession as the globals stand now, so it is called anew after each
    // create call. Weather is left out because it lives in dbWeather and keeps its rows when the
    // others are emptied. The order must match SessionTableSchemas(), since the last test walks
    // both lists by the same index.
    static std::vector<lv::Table*> sessionTables()
    {
        return {tblCompetitors, tblSession,   tblSessionLog, tblSessionInfo, tblSectionInfo,
                tblSectionLog,  tblLineCrossingLog, tblTelemetry, tblStints,  tblFlagTimes};
    }
    void fillAll()
    {
        // IDX is a column all ten tables share, so one call fits them all; the null value leaves
        // the numbering to the table.
        for (lv::Table* t : sessionTables())
            addRow(t, u"IDX", QVariant());
        addRow(tblWeather, u"TrackStatus", QStringLiteral("GREEN"));
        CommitSessionDatabase();
    }
};

} // namespace

TEST_F(SessionDb, EveryTableWithItsColumnsAndIndexes)
{
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), true)) << LastErrorText.toStdString();
    // The array copies the global pointers, so it can only be filled after the create call above.
    // The column count includes the AutoInc column at position 0, and "current" is the index the
    // table stands on once opened, "Primary" where no stored one is chosen.
    const struct {
        lv::Table* table;
        const char* name;
        int columns;
        QStringList indexes; // stored indexes (the primary one is the row id)
        const char* current;
    } expected[] = {
        {tblCompetitors, "Competitors", 25, {"Number"}, "Number"},
        {tblSession, "Session", 54, {"Rank", "CRank", "Number", "Laps", "RRank"}, "Rank"},
        {tblSessionLog, "SessionLog", 54, {"Rank", "CRank", "RRank"}, "Rank"},
        {tblSessionInfo, "SessionInfo", 17, {}, "Primary"},
        {tblSectionInfo, "SectionInfo", 7, {"ID"}, "Primary"},
        // The live logs lack the indexes built at close.
        {tblSectionLog, "SectionLog", 19, {"CarLap"}, "Primary"},
        {tblLineCrossingLog, "LineCrossingLog", 26, {}, "Primary"},
        {tblTelemetry, "Telemetry", 40, {"Car"}, "Primary"},
        {tblStints, "Stints", 15, {"Number", "Car"}, "Primary"},
        {tblFlagTimes, "FlagTimes", 17, {"Flag", "TOD"}, "TOD"},
        {tblWeather, "Weather", 12, {"TOD"}, "TOD"},
    };
    for (const auto& e : expected) {
        // ASSERT rather than EXPECT, because the next lines dereference the pointer.
        ASSERT_NE(e.table, nullptr) << e.name;
        EXPECT_TRUE(e.table->isActive()) << e.name;
        EXPECT_EQ(e.table->tableName(), QString::fromLatin1(e.name));
        EXPECT_EQ(e.table->fieldCount(), e.columns) << e.name;
        EXPECT_EQ(e.table->indexName(), QString::fromLatin1(e.current)) << e.name;
        // Indexes are listed per database, and Weather is the one table that is not in dbSession.
        lv::Database* db = e.table == tblWeather ? dbWeather : dbSession;
        QStringList have = db->indexNames(e.table->tableName());
        QStringList want = e.indexes;
        // Only the set of names counts, not the order they are listed in. Comparing whole lists
        // also catches an index too many, such as a closing index still present in a live log.
        have.sort();
        want.sort();
        EXPECT_EQ(have, want) << e.name;
        EXPECT_EQ(e.table->field(0).type, lv::ColumnType::AutoInc) << e.name;
    }
    // Types and widths as given.
    const lv::ColumnDef& section = tblSectionLog->field(tblSectionLog->fieldIndex(u"Section"));
    EXPECT_EQ(section.type, lv::ColumnType::String);
    EXPECT_EQ(section.size, 5);
    EXPECT_EQ(tblSectionLog->field(tblSectionLog->fieldIndex(u"TOD")).type, lv::ColumnType::LargeInt);
    EXPECT_EQ(tblSectionLog->field(tblSectionLog->fieldIndex(u"OT_Status")).type, lv::ColumnType::Boolean);
    EXPECT_EQ(tblFlagTimes->field(tblFlagTimes->fieldIndex(u"TOD")).type, lv::ColumnType::DateTime);
    EXPECT_EQ(tblSessionLog->field(tblSessionLog->fieldIndex(u"TireSensors")).size, 100);
    // Laps rise, but elapsed time falls within the same lap count: of two rows with 10 laps, the
    // one at 5000 comes before the one at 4000. The row id at the end settles full ties.
    EXPECT_EQ(dbSession->indexOrderBy(QStringLiteral("Session"), QStringLiteral("RRank")),
              QStringLiteral("\"Laps\", \"ElapsedTime\" DESC, rowid"));
    EXPECT_EQ(dbSession->databaseName(), QStringLiteral("TnS"));
    EXPECT_EQ(dbWeather->databaseName(), QStringLiteral("Weather"));
}

TEST_F(SessionDb, FilesAndTheEmptyTablesFlag)
{
    // A bare name lands in DatabaseFolder; the weather file sits beside it.
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false));
    EXPECT_EQ(QFileInfo(dbSession->fileName()).absoluteFilePath(), QFileInfo(DatabaseFolder + "Session.abs").absoluteFilePath());
    EXPECT_TRUE(QFileInfo(dbWeather->fileName()).fileName().endsWith(QStringLiteral("_Weather.abs")));
    EXPECT_TRUE(dbWeather->fileName().startsWith(DatabaseFolder));
    fillAll();

    // Flag clear keeps every row.
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false));
    // One row per table is what fillAll left, so a count of one shows that reopening neither lost
    // nor doubled anything.
    for (lv::Table* t : sessionTables())
        EXPECT_EQ(t->recordCount(), 1) << t->tableName().toStdString();
    EXPECT_TRUE(tblCompetitors->hasRow()); // positioned on the first row

    // Flag set empties the ten session tables but never Weather.
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), true));
    for (lv::Table* t : sessionTables())
        EXPECT_EQ(t->recordCount(), 0) << t->tableName().toStdString();
    // This is still the row from fillAll, now through two create calls, one of them with the flag
    // set.
    EXPECT_EQ(tblWeather->recordCount(), 1);

    // A name with a folder is used as given.
    const QString other = dir.filePath(QStringLiteral("elsewhere/Restored.abs"));
    QDir().mkpath(QFileInfo(other).absolutePath());
    ASSERT_TRUE(CreateSessionDatabase(other, false));
    EXPECT_EQ(dbSession->fileName(), other);
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(SessionDb, OlderTableGainsMissingColumnsAndKeepsRows)
{
    {
        // The inner scope closes this connection before CreateSessionDatabase opens the same file.
        lv::Database old;
        ASSERT_TRUE(old.open(DatabaseFolder + QStringLiteral("Old.abs")));
        ASSERT_TRUE(old.exec(QStringLiteral(
            "CREATE TABLE \"SectionLog\" (\"IDX\" INTEGER PRIMARY KEY, \"Number\" VARCHAR(4), \"SectionTime\" INTEGER)")));
        ASSERT_TRUE(old.exec(QStringLiteral("INSERT INTO \"SectionLog\" (\"Number\", \"SectionTime\") VALUES ('7', 31000)")));
    }
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Old.abs"), false));
    // The old table came with 3 columns, so 16 have been added to reach the 19 of the definition.
    EXPECT_EQ(tblSectionLog->fieldCount(), 19);
    EXPECT_EQ(tblSectionLog->recordCount(), 1);
    ASSERT_TRUE(tblSectionLog->locate(u"Number", {QStringLiteral("7")}));
    EXPECT_EQ(tblSectionLog->asInt(u"SectionTime"), 31000);
    // Later writes to the new columns work on the old file.
    ASSERT_TRUE(tblSectionLog->edit());
    EXPECT_TRUE(tblSectionLog->setText(u"Section", QStringLiteral("S1")));
    EXPECT_TRUE(tblSectionLog->setBool(u"OT_Status", true));
    EXPECT_TRUE(tblSectionLog->post()) << tblSectionLog->lastError().toStdString();
    // CarLap is kept by the live table, so it must be there as soon as the old file is open.
    // LastSection is built only by the close, which is why it is looked for below in the closed
    // file.
    EXPECT_TRUE(dbSession->indexNames(QStringLiteral("SectionLog")).contains(QStringLiteral("CarLap")));
    CloseSessionDatabases();
    lv::Database file;
    ASSERT_TRUE(file.open(DatabaseFolder + QStringLiteral("Old.abs")));
    EXPECT_TRUE(file.indexNames(QStringLiteral("SectionLog")).contains(QStringLiteral("LastSection")));
}

namespace {

// Every stored index of the table as "name unique: column order collation, ...".
QStringList indexShapes(lv::Database& db, const QString& table)
{
    QStringList out;
    lv::Statement list = db.prepare(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?1)"));
    list.bindText(1, table);
    while (list.step() == lv::Statement::Row) {
        QString shape = list.textValue(0) + QStringLiteral(" u") + QString::number(list.int64Value(1)) + u':';
        // index_xinfo also lists the row id that SQLite adds to the end of an index; key = 1 keeps
        // just the columns the index was declared with, and seqno puts them in their declared
        // order, which matters for an index.
        lv::Statement cols = db.prepare(
            QStringLiteral("SELECT name, desc, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno"));
        cols.bindText(1, list.textValue(0));
        while (cols.step() == lv::Statement::Row)
            shape += u' ' + cols.textValue(0) + (cols.int64Value(1) ? QStringLiteral(" DESC ") : QStringLiteral(" ASC "))
                + cols.textValue(2) + u',';
        out << shape;
    }
    // Indexes built at close are created in another order than those of a new table, so the list
    // is sorted before it is compared.
    out.sort();
    return out;
}

} // namespace

TEST_F(SessionDb, ClosingIndexesAreBuiltAtCloseAndDroppedAtOpen)
{
    // The indexes the close builds, and those only a query of the program builds.
    const QStringList deferredSection {"Number", "LastSection", "FastSection", "Lap", "Section"};
    const QStringList deferredCrossing {"Number", "LastLine", "ElapsedTime", "TimeLine"};
    // Returns a copy of the named table's schema. An unknown name gives an empty schema, so the
    // comparisons below fail instead of reading something invalid.
    auto schemaOf = [](const char* table) {
        for (const TSessionTableSchema& s : SessionTableSchemas())
            if (s.def.name == QLatin1String(table))
                return s;
        return TSessionTableSchema();
    };
    EXPECT_EQ(schemaOf("SectionLog").closingIndexes, deferredSection);
    EXPECT_EQ(schemaOf("LineCrossingLog").closingIndexes, deferredCrossing);
    EXPECT_EQ(schemaOf("SessionLog").queryIndexes, QStringList({"DriverLaps"}));
    EXPECT_EQ(schemaOf("SectionLog").queryIndexes, QStringList({"DriverLaps"}));
    EXPECT_EQ(schemaOf("LineCrossingLog").queryIndexes, QStringList({"LineTime", "CarLineTime"}));

    const QString file = DatabaseFolder + QStringLiteral("Session.abs");
    // An index of the definition must be in the live table exactly when it is in neither deferred
    // list. For SectionLog, CarLap is in neither and must exist, while Lap (closing) and
    // DriverLaps (query) must not.
    auto checkLive = [&](const char* where) {
        SCOPED_TRACE(where);
        for (const TSessionTableSchema& s : SessionTableSchemas()) {
            const QStringList have = dbSession->indexNames(s.def.name);
            for (const lv::IndexDef& i : s.def.indexes) {
                // The primary index is the row id itself and never shows up among the stored
                // names.
                if (i.primary)
                    continue;
                EXPECT_EQ(have.contains(i.name), !s.closingIndexes.contains(i.name) && !s.queryIndexes.contains(i.name))
                    << qPrintable(s.def.name + u'.' + i.name);
            }
        }
    };
    // At rest the file has every index of the definition but the query
    // indexes no query asked for (queried: "Table.Index").
    auto checkAtRest = [&](const char* where, const QStringList& queried) {
        SCOPED_TRACE(where);
        // The expected shapes come from tables made in memory from the same definitions, so column
        // order, direction, collation and uniqueness are compared and not just names.
        lv::Database reference;
        ASSERT_TRUE(reference.openInMemory());
        for (const TSessionTableSchema& s : SessionTableSchemas()) {
            lv::TableDef def = s.def;
            // Drops a query index from the expected definition unless "queried" names it; closing
            // indexes are always expected in a file at rest.
            def.indexes.removeIf([&](const lv::IndexDef& i) {
                return s.queryIndexes.contains(i.name) && !queried.contains(s.def.name + u'.' + i.name);
            });
            ASSERT_TRUE(reference.createTable(def)) << reference.lastError().toStdString();
        }
        lv::Database db;
        ASSERT_TRUE(db.open(file));
        for (const TSessionTableSchema& s : SessionTableSchemas())
            EXPECT_EQ(indexShapes(db, s.def.name), indexShapes(reference, s.def.name)) << qPrintable(s.def.name);
    };

    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), true));
    checkLive("created");
    // Laps 1 to 3 get elapsed times 1000 to 3000. The look-up after reopening (lap 2 gives 2000)
    // and the final count of 3 rest on these rows.
    for (int lap = 1; lap <= 3; ++lap) {
        ASSERT_TRUE(tblSectionLog->append());
        tblSectionLog->setText(u"Number", QStringLiteral("7"));
        tblSectionLog->setInt(u"Lap", lap);
        tblSectionLog->setInt(u"ElapsedTime", 1000 * lap);
        tblSectionLog->setText(u"Section", QStringLiteral("S1"));
        ASSERT_TRUE(tblSectionLog->post()) << tblSectionLog->lastError().toStdString();
    }
    addRow(tblLineCrossingLog, u"ElapsedTime", 500);
    // A query that reads the crossing log by its indexes has them built first.
    EXPECT_TRUE(dbSession->indexNames(QStringLiteral("LineCrossingLog")).isEmpty());
    ASSERT_TRUE(EnsureSessionIndexes(tblLineCrossingLog));
    // The second call finds the indexes already built and must still succeed; the list below then
    // holds each name once.
    ASSERT_TRUE(EnsureSessionIndexes(tblLineCrossingLog));
    QStringList built = dbSession->indexNames(QStringLiteral("LineCrossingLog"));
    built.sort();
    // The four closing indexes and the two query indexes of this log: asking for the table's
    // indexes builds both kinds.
    EXPECT_EQ(built, QStringList({"CarLineTime", "ElapsedTime", "LastLine", "LineTime", "Number", "TimeLine"}));
    // Posted after the early build, so the log has to accept rows with all six indexes in place.
    // With the 500 above, this makes the two rows counted after reopening.
    addRow(tblLineCrossingLog, u"ElapsedTime", 700);
    EXPECT_FALSE(EnsureSessionIndexes(nullptr));
    CloseSessionDatabases();
    // DriverLaps is expected in neither SessionLog nor SectionLog, as nothing asked for it in this
    // session.
    checkAtRest("closed", {"LineCrossingLog.LineTime", "LineCrossingLog.CarLineTime"});
    // Built past the log, and the file left with its log as the session had it
    // (bytes 18 and 19 of the header: 2 for the log, 1 for the rollback journal).
    EXPECT_TRUE(LastClosingIndexBuild().WithoutLog);
    // Reads the first 20 bytes and drops 18, leaving the two journal bytes as four hex digits. If
    // the file can't be opened the result is empty and the comparison fails.
    auto headerJournal = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.read(20).mid(18).toHex() : QByteArray();
    };
    EXPECT_EQ(headerJournal(), QByteArray("0202"));

    // Reopened: dropped again, rows and look-ups as before.
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false));
    checkLive("reopened");
    EXPECT_EQ(tblSectionLog->recordCount(), 3);
    EXPECT_EQ(tblLineCrossingLog->recordCount(), 2);
    // The closing indexes are gone again at this point, so the look-up by car and lap has to work
    // without them.
    ASSERT_TRUE(tblSectionLog->locate(u"Number;Lap", {QStringLiteral("7"), 2}));
    EXPECT_EQ(tblSectionLog->asInt(u"ElapsedTime"), 2000);
    // One query index alone, for the query that reads by it; an index the live table keeps is none.
    ASSERT_TRUE(EnsureSessionIndex(tblSectionLog, QStringLiteral("DriverLaps")));
    EXPECT_TRUE(dbSession->indexNames(QStringLiteral("SectionLog")).contains(QStringLiteral("DriverLaps")));
    // Shows that asking for DriverLaps built that index alone and did not bring the closing
    // indexes along.
    EXPECT_FALSE(dbSession->indexNames(QStringLiteral("SectionLog")).contains(QStringLiteral("Lap")));
    EXPECT_FALSE(EnsureSessionIndex(tblSectionLog, QStringLiteral("CarLap")));

    // Replacing the session file builds them in the file left behind, with
    // the log where a reader holds the file.
    {
        // An open connection is enough to hold the file. The inner scope releases it before the
        // file left behind is checked.
        lv::Database reader;
        lv::Database::OpenOptions readOnly;
        readOnly.readOnly = true;
        ASSERT_TRUE(reader.open(file, readOnly));
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Other.abs"), true));
        EXPECT_FALSE(LastClosingIndexBuild().WithoutLog);
    }
    // dbSession now stands for Other.abs, while the next check reads the replaced Session.abs.
    checkLive("replaced");
    // LineTime and CarLineTime, built in the first session, are no longer expected: reopening
    // dropped them and nobody asked for them in the second one. DriverLaps of SectionLog was asked
    // for, so it stays.
    checkAtRest("left behind", {"SectionLog.DriverLaps"});
    EXPECT_EQ(headerJournal(), QByteArray("0202"));
    lv::Database db;
    ASSERT_TRUE(db.open(file));
    EXPECT_EQ(db.indexOrderBy(QStringLiteral("SectionLog"), QStringLiteral("LastSection")),
              QStringLiteral("\"ElapsedTime\" DESC, rowid"));
    // With INDEXED BY, SQLite refuses the statement if that index is missing or can't serve the
    // query, so the count of 3 has come through the index. Stored names carry the table name in
    // front, unlike those indexNames gives.
    lv::Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM \"SectionLog\" INDEXED BY \"SectionLog.Lap\" WHERE Lap > 0"));
    ASSERT_EQ(count.step(), lv::Statement::Row);
    EXPECT_EQ(count.int64Value(0), 3);
}

TEST_F(SessionDb, InMemoryTablesAreFreshOnEveryCall)
{
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false));
    fillAll();
    setInMemory(true);
    // Already true before the next create call, while the bound tables are still those of the
    // file: the answer comes from the setting.
    ASSERT_TRUE(SessionDatabaseInMemory());
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false));
    for (lv::Table* t : sessionTables()) {
        EXPECT_TRUE(t->isInMemory());
        EXPECT_EQ(t->recordCount(), 0) << t->tableName().toStdString();
    }
    // Gives the memory table a row, so the count of 0 after the next call shows that it was
    // replaced and not merely empty all along.
    addRow(tblSectionLog, u"Number", QStringLiteral("3"));
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false));
    EXPECT_EQ(tblSectionLog->recordCount(), 0);
    CloseSessionDatabases();

    // Nothing of it reached the file, whose rows are still there.
    lv::Database file;
    ASSERT_TRUE(file.open(DatabaseFolder + QStringLiteral("Session.abs")));
    lv::Statement st = file.prepare(QStringLiteral("SELECT count(*) FROM \"SectionLog\""));
    ASSERT_EQ(st.step(), lv::Statement::Row);
    // The one row is from fillAll; the row of car 3, written to memory, must not have been added
    // to it.
    EXPECT_EQ(st.int64Value(0), 1);
}

TEST_F(SessionDb, UnwritableFolderFallsBackToProgramFolder)
{
    // A folder below a plain file can never be made, even by root.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DatabaseFolder = dir.filePath(QStringLiteral("blocker/db/"));
    QStringList shown;
    ShowDatabaseMessage = [&](const QString& m) { shown << m; };

    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), true)) << LastErrorText.toStdString();
    const QString fallback = ProgramFolder + QStringLiteral("Databases/Session.abs");
    EXPECT_EQ(dbSession->fileName(), fallback);
    // The global itself is moved to the fallback folder, so later paths built from it go there
    // too. cleanPath evens out the trailing slash.
    EXPECT_EQ(QDir::cleanPath(DatabaseFolder), QDir::cleanPath(ProgramFolder + QStringLiteral("Databases")));
    EXPECT_TRUE(QFile::exists(fallback));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_NE(tblSectionLog, nullptr);

    // With the fallback folder blocked too, the user is told and no table is bound.
    CloseSessionDatabases();
    ProgramFolder = dir.filePath(QStringLiteral("blocker/prog/"));
    // Has to be set again, because the successful fallback above has changed it.
    DatabaseFolder = dir.filePath(QStringLiteral("blocker/db/"));
    EXPECT_FALSE(CreateSessionDatabase(QStringLiteral("Session.abs"), true));
    // Must be an ASSERT, since first() and last() need a list that isn't empty.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("Could not create database. Please check database path."));
    EXPECT_TRUE(shown.last().startsWith(QStringLiteral("Could not create database ")));
    EXPECT_TRUE(shown.last().endsWith(QStringLiteral(". Please check database path and file for write permission")));
    EXPECT_EQ(tblSectionLog, nullptr);
    EXPECT_FALSE(LastErrorText.isEmpty());
}

TEST_F(SessionDb, HeldOrDamagedFileMovesToAProcessFile)
{
    // For process 1234 this is "Session_1234.abs" in the same folder.
    const QString pidName = DatabaseFolder + QStringLiteral("Session_%1.abs").arg(QCoreApplication::applicationPid());
    // Another copy holds the file exclusively.
    {
        lv::Database holder;
        ASSERT_TRUE(holder.open(DatabaseFolder + QStringLiteral("Session.abs")));
        ASSERT_TRUE(holder.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
        // The locking mode alone takes no lock; this first write does, and in exclusive mode
        // SQLite keeps it until the connection closes. That is why the holder stays open until the
        // session is closed.
        ASSERT_TRUE(holder.exec(QStringLiteral("CREATE TABLE held (a INTEGER)")));
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false)) << LastErrorText.toStdString();
        EXPECT_EQ(dbSession->fileName(), pidName);
        EXPECT_NE(tblSession, nullptr);
        CloseSessionDatabases();
    }
    QFile::remove(pidName);
    // A damaged file.
    QFile junk(DatabaseFolder + QStringLiteral("Junk.abs"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Without a valid SQLite header the bytes can't be read as a database, although the file
    // itself opens and can be written.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Junk.abs"), false));
    EXPECT_EQ(dbSession->fileName(), DatabaseFolder + QStringLiteral("Junk_%1.abs").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(tblCompetitors->recordCount(), 0);
}

TEST_F(SessionDb, WithoutFilesEveryCallStartsAsANewConnection)
{
    // A guard object, so the switch is turned back even when a failed ASSERT leaves the test
    // early; otherwise the tests that follow would run without files.
    struct WithoutFiles {
        WithoutFiles() { SetSessionDatabasesWithoutFiles(true); }
        ~WithoutFiles() { SetSessionDatabasesWithoutFiles(false); }
    } withoutFiles;
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false)) << LastErrorText.toStdString();
    EXPECT_TRUE(dbSession->isInMemory());
    // The index shapes of an untouched session, one string per table, kept as the pattern each
    // later session must match.
    QStringList fresh;
    for (const TSessionTableSchema& s : SessionTableSchemas())
        fresh << s.def.name + u'=' + indexShapes(*dbSession, s.def.name).join(u'|');

    // A session with rows, early query indexes and a row id past one.
    fillAll();
    // The second row of the log after the one from fillAll, so its numbering stands at two before
    // the tables are used again.
    addRow(tblSectionLog, u"Number", QStringLiteral("7"));
    ASSERT_TRUE(EnsureSessionIndexes(tblLineCrossingLog));
    // Lap is a closing index, so a single index can be asked for early from that list as well as
    // from the query indexes.
    ASSERT_TRUE(EnsureSessionIndex(tblSectionLog, QStringLiteral("Lap")));
    ASSERT_FALSE(dbSession->indexNames(QStringLiteral("LineCrossingLog")).isEmpty());

    // Twice: the second call keeps what the first one made. Each session ends
    // with a section row found through its look-up memo, a competitor's row
    // in edit and a session row appended and not posted: none of it may reach
    // the next one, whose table objects may be those of the session before.
    QVariantList car7(6), car9(6);
    // The key has six parts with the car number at position 1. The others stay null, which matches
    // the rows here because addRow sets nothing but the number.
    car7[1] = QStringLiteral("7");
    car9[1] = QStringLiteral("9");
    for (const bool emptyTables : {false, true}) {
        // The first round finds car 7 from the rows above, the second car 9, which the first round
        // adds further down.
        ASSERT_TRUE(tblSectionLog->locate(SectionLogRowKey, emptyTables ? car9 : car7));
        tblCompetitors->first();
        ASSERT_TRUE(tblCompetitors->edit());
        ASSERT_TRUE(tblCompetitors->setValue(u"Number", QStringLiteral("99")));
        ASSERT_TRUE(tblSession->append());
        ASSERT_TRUE(tblSession->setValue(u"Number", QStringLiteral("98")));
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), emptyTables)) << LastErrorText.toStdString();
        QStringList now;
        for (const TSessionTableSchema& s : SessionTableSchemas())
            now << s.def.name + u'=' + indexShapes(*dbSession, s.def.name).join(u'|');
        // Equal shapes mean that the indexes built early, Lap and those of the crossing log, are
        // gone and the ones a live table keeps are back.
        EXPECT_EQ(now, fresh);
        for (lv::Table* t : sessionTables()) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->recordCount(), 0) << t->tableName().toStdString();
            EXPECT_FALSE(t->hasRow()) << t->tableName().toStdString();
        }
        EXPECT_EQ(tblWeather->recordCount(), 1);
        // Row ids start at one again, and the early indexes are asked for anew.
        addRow(tblSectionLog, u"Number", QStringLiteral("8"));
        addRow(tblSectionLog, u"Number", QStringLiteral("9"));
        EXPECT_EQ(tblSectionLog->asInt(u"IDX"), 2);
        ASSERT_TRUE(tblSectionLog->locate(SectionLogRowKey, car9));
        EXPECT_EQ(tblSectionLog->asInt(u"IDX"), 2);
        // In the first round this very key was found just before the create call, so an answer
        // remembered from that session would show up here.
        EXPECT_FALSE(tblSectionLog->locate(SectionLogRowKey, car7));
        for (lv::Table* t : {tblCompetitors, tblSession}) {
            // Browse together with a count of 0 means that the changes left open, numbers 99 and
            // 98, were dropped: neither still pending nor posted into the new tables.
            EXPECT_EQ(t->state(), lv::Table::State::Browse) << t->tableName().toStdString();
            EXPECT_EQ(t->recordCount(), 0) << t->tableName().toStdString();
        }
        for (int i = 0; i < SessionTableSchemas().size(); ++i)
            EXPECT_EQ(sessionTables()[size_t(i)]->indexName(), SessionTableSchemas()[i].currentIndex);
        // The indexes have to be built a second time; a note from the last session that they exist
        // would leave the log without them.
        ASSERT_TRUE(EnsureSessionIndexes(tblLineCrossingLog));
        EXPECT_FALSE(dbSession->indexNames(QStringLiteral("LineCrossingLog")).isEmpty());
    }

    // The "InMemory" setting's tables are made anew, and the plain ones again after it.
    setInMemory(true);
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false));
    EXPECT_TRUE(SessionTablesInMemory());
    EXPECT_EQ(tblSectionLog->recordCount(), 0);
    setInMemory(false);
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), false));
    EXPECT_EQ(tblSectionLog->recordCount(), 0);
    addRow(tblSectionLog, u"Number", QStringLiteral("7"));
    // The first row is numbered 1, so the numbering from the earlier sessions has not carried over
    // either.
    EXPECT_EQ(tblSectionLog->asInt(u"IDX"), 1);
}
