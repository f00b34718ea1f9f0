// The setup window's Database page, opened by File > "Configuration", on the
// session database of a short simulated race: the tables, the custom query,
// Restore Session, Select Session and Merge Sessions; and the General page's
// folder pickers and clean-up buttons.

#include "app/WholeProgram.h"

#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/SessionFiles.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/DatabaseCopy.h"
#include "platform/ui/DataGrid.h"
#include "setup/DataNavigator.h"
#include "setup/DatabasePage.h"
#include "setup/DatabaseTools.h"
#include "setup/SetupWindow.h"
#include "util/ui/DatasetModel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Works the setup window as a user would, through menus, combo boxes, keys and buttons, and
// compares the widgets with what the SQLite tables and folders really hold. Most tests decode a
// small seeded race through the shared InputBuffer, commit it to dbSession and then open the page.
// Dialogs are caught by the fixture: texts collect in Messages and Questions, and Answer decides
// each question. Count asks the database directly, giving -1 when the query fails, so a grid is
// checked against a figure it did not supply. The merge rules are tested on two hand-made
// databases without the program.
int64_t Count(lv::Database& db, const QString& table)
{
    lv::Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM ") + lv::sqlQuoteIdentifier(table));
    return st.isValid() && st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
}

// Opening for writing empties a file that already exists, so this must not be pointed at a file
// whose content a test still needs.
void Touch(const QString& file)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Adds caught dialogs, a decoded race and shortcuts to the Database page on top of the running
// program.
class DatabasePage : public WholeProgram {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        // With these handlers no modal box waits for a user. Answer is read when a question comes
        // up, so a test can change it between two clicks.
        lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                               [this](const QString& text) {
                                   // The question is recorded before the answer is given, so
                                   // refused actions can be counted too.
                                   Questions << text;
                                   return Answer;
                               }});
    }

    // A short race decoded into the model and the session database, committed.
    TfrmMain* StartWithRace()
    {
        TfrmMain* w = Start();
        lv::feedsim::GeneratorOptions o;
        o.cars = 4;
        o.sections = 3;
        // 0.05 hours is three minutes of racing; the fixed seed gives the same race on each run.
        o.durationHours = 0.05;
        o.seed = 3;
        lv::feedsim::RaceGenerator generator(o);
        std::string text;
        // The race is generated in full before the lock is taken, so the lock covers one append
        // and no generation.
        generator.run([&text](std::string_view chunk) { text.append(chunk); });
        // Read before the text is handed over. Taken afterwards, it could already include records
        // of this race, and the wait below would then fall short of the expected number.
        const int before = TimeGear->InCount;
        {
            // The inner block releases the lock before the wait; held any longer, it would keep
            // the decoder from the buffer it has to empty.
            QMutexLocker lock(&InputLock);
            InputBuffer.append(QByteArray::fromStdString(text));
        }
        // Every record of the race decoded.
        EXPECT_TRUE(WaitFor([&] { return TimeGear->InCount - before >= generator.truth().lines; }));
        // Other connections to a SQLite file see rows once they are committed, and the merge test
        // later reads this file after the session has moved to another one.
        CommitSessionDatabase();
        return w;
    }

    // File > "Configuration", then the Database tab.
    TDatabasePage* OpenPage(TfrmMain* w)
    {
        w->menus().item(QStringLiteral("mnuConfiguration"))->trigger();
        // GoogleTest's fatal assertions work in functions returning void, so this one records the
        // failure and returns null; the callers assert on the pointer.
        EXPECT_TRUE(frmSetup && frmSetup->isVisible());
        if (!frmSetup)
            return nullptr;
        // The tab is made current because the tests ask isVisible() of widgets on the page, which
        // is false while their tab is hidden.
        frmSetup->pgMain->setCurrentWidget(frmSetup->Tab(QStringLiteral("tabDatabase")));
        return frmSetup->findChild<TDatabasePage*>();
    }

    static void Query(TDatabasePage* p, const QString& sql)
    {
        // Leaves the Custom page current, so a popup prepared after a query belongs to that page
        // and not to the table list.
        p->pgDatabaseTables->setCurrentWidget(p->tabCustomQuery);
        p->edtCustomQuery->setText(sql);
        QTest::keyClick(p->edtCustomQuery, Qt::Key_Return);
    }

    // No is the default, so a test has to opt in before a question can delete anything.
    bool Answer = false;
};

} // namespace

TEST_F(DatabasePage, TablesAndCustomQueryOnTheSessionDatabase)
{
    TfrmMain* w = StartWithRace();
    TDatabasePage* p = OpenPage(w);
    ASSERT_TRUE(p);
    // Taken from the database itself and used as the expected size of both grids.
    const int64_t rows = Count(*dbSession, QStringLiteral("SessionLog"));
    ASSERT_GT(rows, 4);

    // The table list, and a chosen table in the grid.
    QStringList tables;
    for (int i = 0; i < p->cbxTables->count(); ++i)
        tables << p->cbxTables->itemText(i);
    for (const char* name : {"Competitors", "Session", "SessionLog", "SessionInfo", "SectionLog", "LineCrossingLog", "Stints"})
        EXPECT_TRUE(tables.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(p->cbxTables->currentText(), QStringLiteral("Select Table"));
    p->cbxTables->setCurrentText(QStringLiteral("SessionLog"));
    // Setting the combo box text is enough to load the table; no further button is pressed.
    EXPECT_EQ(p->SelectedTable, QStringLiteral("SessionLog"));
    EXPECT_EQ(p->dsSelectedTable->rowCount(), rows);
    EXPECT_GT(p->dbgSelectedTable->columnWidth(1), 0);
    // The popup's preparation is called directly, which sets the visibility of the menu entries
    // without opening a menu that would wait for a choice. Select Session belongs to the
    // SessionInfo table, so it is hidden here and shown after the switch below.
    p->ppmDatabasePopup();
    EXPECT_FALSE(p->mnuSelectSession->isVisible());
    p->cbxTables->setCurrentText(QStringLiteral("SessionInfo"));
    p->ppmDatabasePopup();
    EXPECT_TRUE(p->mnuSelectSession->isVisible());

    // "SELECT" shows rows; the same in lower case runs as a statement and shows none.
    Query(p, QStringLiteral("SELECT * FROM SessionLog"));
    EXPECT_EQ(p->dsCustomQuery->rowCount(), rows);
    p->ppmDatabasePopup();
    EXPECT_FALSE(p->mnuSelectSession->isVisible()); // never on the Custom page
    Query(p, QStringLiteral("select * from SessionLog"));
    EXPECT_EQ(p->dsCustomQuery->rowCount(), 0);
    // The lower-case text ran without an error, so its empty grid comes from how the statement was
    // run and not from a failure.
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();

    // A statement that changes the database asks first; No leaves every row.
    Query(p, QStringLiteral("DELETE FROM SessionLog"));
    // Exactly one question so far, which also shows that neither of the two selects asked.
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("DELETE FROM SessionLog")));
    EXPECT_EQ(Count(*dbSession, QStringLiteral("SessionLog")), rows);
    // Text holding "SELECT" does not make a change a query: it asks too, and Yes runs it.
    Answer = true;
    Query(p, QStringLiteral("DELETE FROM SessionLog WHERE IDX IN (SELECT IDX FROM SessionLog LIMIT 2)"));
    EXPECT_EQ(Questions.size(), 2);
    // The inner SELECT picks two rows, so with Yes the table shrinks by two, for example from 100
    // to 98.
    EXPECT_EQ(Count(*dbSession, QStringLiteral("SessionLog")), rows - 2);
    EXPECT_EQ(p->dsCustomQuery->rowCount(), 0);

    // Errors: the page's message with SQLite's reason.
    Query(p, QStringLiteral("SELECT * FROM NoSuchTable"));
    // The earlier statements left Messages empty, so the first entry belongs to this query.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("Error opening SQL Query. Please confirm Query.")));
    EXPECT_TRUE(Messages[0].contains(QStringLiteral("NoSuchTable")));
    // Two statements in one text: whatever becomes of the first, the second must not run, and the
    // Session table has to be there afterwards.
    Query(p, QStringLiteral("VACUUM INTO 'x'; DROP TABLE Session"));
    // value(1) gives an empty string when there is no second message, so the check fails without
    // reading past the end.
    EXPECT_TRUE(Messages.value(1).startsWith(QStringLiteral("Error executing SQL Query. Please confirm Query.")));
    EXPECT_TRUE(dbSession->tableExists(QStringLiteral("Session")));
}

// Each grid's navigator: first, prior, next and last row, Refresh reading
// rows written since; the editing buttons stay off on the read-only datasets.
TEST_F(DatabasePage, NavigatorsMoveThroughTheRowsAndRefresh)
{
    TfrmMain* w = StartWithRace();
    TDatabasePage* p = OpenPage(w);
    ASSERT_TRUE(p);
    const int64_t rows = Count(*dbSession, QStringLiteral("SessionLog"));
    ASSERT_GT(rows, 4);
    TDataNavigator* nav = p->navSelectedTable;
    ASSERT_TRUE(nav && nav->isVisible());
    const auto on = [](TDataNavigator* n, const char* name) { return n->button(QString::fromLatin1(name))->isEnabled(); };
    const auto click = [](TDataNavigator* n, const char* name) {
        // A real mouse click, so a disabled button would ignore it and the row check that follows
        // would fail.
        QTest::mouseClick(n->button(QString::fromLatin1(name)), Qt::LeftButton);
    };
    EXPECT_FALSE(on(nav, "nbNext")) << "no table chosen yet";
    EXPECT_FALSE(on(nav, "nbRefresh"));
    p->cbxTables->setCurrentText(QStringLiteral("SessionLog"));
    ASSERT_EQ(p->dsSelectedTable->rowCount(), rows);
    // Choosing a table puts the cursor on its first row, so there is nothing before it to move to.
    EXPECT_FALSE(on(nav, "nbFirst"));
    EXPECT_FALSE(on(nav, "nbPrior"));
    EXPECT_TRUE(on(nav, "nbNext"));
    for (const char* editing : {"nbInsert", "nbDelete", "nbEdit", "nbPost", "nbCancel"})
        EXPECT_FALSE(on(nav, editing)) << editing;
    click(nav, "nbLast");
    // Rows are counted from 0, so the last one is rows - 1, where Next and Last have to switch
    // off.
    EXPECT_EQ(p->dbgSelectedTable->currentIndex().row(), rows - 1);
    EXPECT_FALSE(on(nav, "nbNext"));
    EXPECT_FALSE(on(nav, "nbLast"));
    click(nav, "nbPrior");
    EXPECT_EQ(p->dbgSelectedTable->currentIndex().row(), rows - 2);
    click(nav, "nbFirst");
    EXPECT_EQ(p->dbgSelectedTable->currentIndex().row(), 0);
    click(nav, "nbNext");
    EXPECT_EQ(p->dbgSelectedTable->currentIndex().row(), 1);

    // Rows deleted since: Refresh shows the table as it is now.
    ASSERT_TRUE(dbSession->exec(QStringLiteral("DELETE FROM SessionLog WHERE IDX IN (SELECT IDX FROM SessionLog LIMIT 2)")));
    CommitSessionDatabase();
    // The dataset keeps the rows it has read, so the old count is still right here; without this
    // check the drop after Refresh would not show that Refresh caused it.
    EXPECT_EQ(p->dsSelectedTable->rowCount(), rows);
    click(nav, "nbRefresh");
    EXPECT_EQ(p->dsSelectedTable->rowCount(), rows - 2);

    // The Custom page's navigator walks the query's rows.
    Query(p, QStringLiteral("SELECT * FROM SessionLog"));
    ASSERT_EQ(p->dsCustomQuery->rowCount(), rows - 2);
    ASSERT_TRUE(p->navCustomQuery->isVisible());
    click(p->navCustomQuery, "nbLast");
    // Two rows were deleted and the index starts at 0: of 10 rows 8 remain, and the last is index
    // 7.
    EXPECT_EQ(p->dbgCustomQuery->currentIndex().row(), rows - 3);
    EXPECT_FALSE(on(p->navCustomQuery, "nbEdit"));
}

// With "InMemory" under [Database] the session's tables live in memory: the
// page lists and reads those, not the tables an earlier run left in the file.
TEST_F(DatabasePage, InMemoryTablesAreTheOnesListedAndRead)
{
    {
        // The setting is written and its file object closed before the program starts.
        lv::IniFile ini = ProgramIni();
        ini.writeBool(QStringLiteral("Database"), QStringLiteral("InMemory"), true);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = StartWithRace();
    // Without this the test could pass on file tables and prove nothing about the ones in memory.
    ASSERT_TRUE(SessionTablesInMemory());
    // A stale table of the same name in the file, and one of its own.
    ASSERT_TRUE(dbSession->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS main.SessionLog(IDX INTEGER PRIMARY KEY)")));
    // The file's table is left empty, so a count of 0 below would give away a read from the wrong
    // place.
    ASSERT_TRUE(dbSession->exec(QStringLiteral("DELETE FROM main.SessionLog")));
    ASSERT_TRUE(dbSession->exec(QStringLiteral("CREATE TABLE main.OldOnly(IDX INTEGER PRIMARY KEY)")));
    // The plain name has to reach the rows in memory although main has a table of the same name;
    // SQLite searches temp before main.
    const int64_t rows = Count(*dbSession, QStringLiteral("SessionLog"));
    ASSERT_GT(rows, 4) << "the in-memory table's rows";

    TDatabasePage* p = OpenPage(w);
    ASSERT_TRUE(p);
    QStringList tables;
    for (int i = 0; i < p->cbxTables->count(); ++i)
        tables << p->cbxTables->itemText(i);
    for (const char* name : {"Competitors", "SessionLog", "SessionInfo", "Stints"})
        EXPECT_TRUE(tables.contains(QString::fromLatin1(name))) << name;
    // OldOnly exists in the file alone, so finding it would mean that the list was taken from
    // there.
    EXPECT_FALSE(tables.contains(QStringLiteral("OldOnly")));
    p->cbxTables->setCurrentText(QStringLiteral("SessionLog"));
    // The table grid and the custom query are checked separately, since each has its own dataset.
    EXPECT_EQ(p->dsSelectedTable->rowCount(), rows);
    Query(p, QStringLiteral("SELECT * FROM SessionLog"));
    EXPECT_EQ(p->dsCustomQuery->rowCount(), rows);
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
}

TEST_F(DatabasePage, SelectSessionRestoreAndMerge)
{
    TfrmMain* w = StartWithRace();
    // Four cars in the model give the later drop to 0 its meaning.
    ASSERT_EQ(LiveCompetitors.length(), 4);
    // The path is kept because Restore makes dbSession point to the other file, and the merge then
    // needs this one as its source.
    const QString live = dbSession->fileName();
    const int64_t rows = Count(*dbSession, QStringLiteral("SessionLog"));

    // Another stored session: the same tables with three SessionLog rows, and an extra table.
    const QString other = Folder + QStringLiteral("other_session.abs");
    ASSERT_TRUE(lv::CopyDatabaseTables(other, *dbSession));
    {
        // The block closes this connection before the program opens the same file.
        lv::Database db;
        ASSERT_TRUE(db.open(other));
        // Keeps the three lowest IDX values: with a minimum of 1, all rows above 3 go. The count
        // below confirms that those numbers had no gap.
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM SessionLog WHERE IDX > (SELECT min(IDX) + 2 FROM SessionLog)")));
        // A quote inside a quoted SQL name is doubled, so the table is called Extra"s and needs
        // correct quoting from any code that walks the tables.
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE \"Extra\"\"s\" (A INTEGER)")));
        // The session to be merged in lacks this column, so its rows have to fit a table with one
        // field more.
        ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE SessionLog ADD COLUMN OnlyHere VARCHAR(10)")));
        ASSERT_EQ(Count(db, QStringLiteral("SessionLog")), 3);
    }

    TDatabasePage* p = OpenPage(w);
    ASSERT_TRUE(p);
    // Select Session on a SessionInfo row without a start time still clears the session.
    ASSERT_TRUE(dbSession->exec(QStringLiteral("UPDATE SessionInfo SET StartDateTime = NULL")));
    p->cbxTables->setCurrentText(QStringLiteral("SessionInfo"));
    ASSERT_GT(p->dsSelectedTable->rowCount(), 0);
    p->dbgSelectedTable->setCurrentIndex(p->dbgSelectedTable->model()->index(0, 0));
    // The button's caption doubles as the page's restore state. Setting it by hand puts the page
    // in the middle of a restore without running one.
    p->btnSelectDatabase->setText(QStringLiteral("Abort Restore."));
    p->ppmDatabasePopup();
    p->mnuSelectSession->trigger();
    EXPECT_EQ(Messages, QStringList {QStringLiteral("Please abort current restore before selecting a different session.")});
    // The refused selection must leave the model as it was.
    EXPECT_EQ(LiveCompetitors.length(), 4);
    p->btnSelectDatabase->click(); // an abort only sets the caption back
    EXPECT_EQ(p->btnSelectDatabase->text(), QStringLiteral("Restore Session"));
    // The same menu entry now goes through, since the caption no longer says that a restore is
    // running.
    p->mnuSelectSession->trigger();
    EXPECT_EQ(LiveCompetitors.length(), 0);
    EXPECT_EQ(p->btnSelectDatabase->text(), QStringLiteral("Restore Session"));

    // Restore: the chosen file becomes the session database and the grid shows its rows.
    p->cbxTables->setCurrentText(QStringLiteral("SessionLog"));
    QString startedAt;
    // Stands in for the file dialog and answers at once; the start folder is kept to be checked
    // after the click.
    popups::PopupDialogs().OpenFile = [&](const QString& title, const QString& filter, const QString& start) {
        EXPECT_EQ(title, QStringLiteral("Open Session to load"));
        EXPECT_EQ(filter, QStringLiteral("Database Files (*.abs);;All Files (*.*)"));
        startedAt = start;
        return std::optional<QString>(other);
    };
    TInputThread* thread = w->InputThread;
    ASSERT_TRUE(thread);
    // Noted before the restore, so the check afterwards shows that restoring did not set the
    // thread going.
    ASSERT_TRUE(thread->IsSuspended());
    p->btnSelectDatabase->click();
    EXPECT_EQ(startedAt, DatabaseLoadPath);
    EXPECT_EQ(dbSession->fileName(), other);
    EXPECT_EQ(frmSetup->windowTitle(), QStringLiteral("Restoring Session ") + other);
    EXPECT_EQ(p->btnSelectDatabase->text(), QStringLiteral("Restore Session"));
    // The table was chosen before the restore and is not chosen again, so the grid must have
    // reread it from the new file by itself.
    EXPECT_EQ(p->dsSelectedTable->rowCount(), 3);
    EXPECT_TRUE(thread->IsSuspended()); // offline: "Connect T&S" is not checked

    // Merge the first session into it: its rows are appended with new IDX numbers.
    popups::PopupDialogs().OpenFile = [&](const QString& title, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Merge Sessions"));
        return std::optional<QString>(live);
    };
    Messages.clear();
    p->btnMergeSessions->click();
    // The last message is the one compared, as others may come before it. With an empty list the
    // index is -1 and value() gives an empty string.
    EXPECT_EQ(Messages.value(Messages.size() - 1), QStringLiteral("Database merged."));
    EXPECT_EQ(frmSetup->windowTitle(),
              QStringLiteral("Database ") + live + QStringLiteral(" merged with current database ") + other);
    EXPECT_EQ(Count(*dbSession, QStringLiteral("SessionLog")), 3 + rows);
    {
        // Both files began with the same IDX numbers, so as many distinct values as rows means
        // that the merged rows were renumbered and did not replace or repeat old ones.
        lv::Statement st = dbSession->prepare(QStringLiteral("SELECT count(DISTINCT IDX) FROM SessionLog"));
        ASSERT_EQ(st.step(), lv::Statement::Row);
        EXPECT_EQ(st.int64Value(0), 3 + rows);
    }
}

TEST_F(DatabasePage, MergeSkipsFieldsAndTablesTheSessionLacksAndAddsRowsAgain)
{
    const QString target = Folder + QStringLiteral("target.abs");
    const QString source = Folder + QStringLiteral("source.abs");
    {
        lv::Database s;
        ASSERT_TRUE(s.open(source));
        // Each source table sets up one case: SessionLog has a field the target lacks, Odd"Name
        // needs quoting in its table and field names, Missing has no counterpart, and Keyed brings
        // a value the target already holds.
        for (const char* sql : {"CREATE TABLE SessionLog (IDX INTEGER PRIMARY KEY AUTOINCREMENT, Number VARCHAR(8), Lap INTEGER, "
                                "Extra INTEGER)",
                                "INSERT INTO SessionLog (Number, Lap, Extra) VALUES ('7', 1, 5), ('7', 2, 6), ('12', 1, 7)",
                                "CREATE TABLE \"Odd\"\"Name\" (IDX INTEGER PRIMARY KEY AUTOINCREMENT, \"A B\" INTEGER)",
                                "INSERT INTO \"Odd\"\"Name\" (\"A B\") VALUES (42)",
                                "CREATE TABLE Missing (A INTEGER)", "INSERT INTO Missing VALUES (1)",
                                "CREATE TABLE Keyed (K INTEGER UNIQUE)", "INSERT INTO Keyed VALUES (1), (2)"})
            ASSERT_TRUE(s.exec(QString::fromLatin1(sql))) << sql;
    }
    lv::Database t;
    ASSERT_TRUE(t.open(target));
    // Lap and Number stand in the opposite order here, so values copied by position instead of by
    // field name would end up in the wrong columns.
    for (const char* sql : {"CREATE TABLE SessionLog (IDX INTEGER PRIMARY KEY AUTOINCREMENT, Lap INTEGER, Number VARCHAR(8))",
                            "INSERT INTO SessionLog (Number, Lap) VALUES ('1', 9)",
                            "CREATE TABLE \"Odd\"\"Name\" (IDX INTEGER PRIMARY KEY AUTOINCREMENT, \"A B\" INTEGER)",
                            "CREATE TABLE Keyed (K INTEGER UNIQUE)", "INSERT INTO Keyed VALUES (2)"})
        ASSERT_TRUE(t.exec(QString::fromLatin1(sql))) << sql;

    QStringList captions;
    QStringList messages;
    // Progress and row errors arrive through the first hook, while table errors and the closing
    // message arrive through the second.
    const TSessionMergeHooks hooks {[&](const QString& s) { captions << s; }, [&](const QString& s) { messages << s; }};
    TSessionMergeResult r = MergeSessionDatabase(t, source, hooks);
    EXPECT_TRUE(r.Opened);
    // The whole list is compared, so the rejected Keyed row must not appear among the messages; it
    // is reported as a caption.
    EXPECT_EQ(messages, (QStringList {QStringLiteral("ERROR, could not find table Missing"), QStringLiteral("Database merged.")}));
    EXPECT_TRUE(captions.contains(QStringLiteral("Processing SessionLog")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Processing Odd\"Name")));
    // The row that breaks the unique key is named; the merge goes on.
    EXPECT_EQ(r.FailedRows, 1);
    EXPECT_TRUE(captions.filter(QStringLiteral("Error Processing Table:Keyed->Keyed Row:2")).size() == 1) << captions.join(u'|').toStdString();
    EXPECT_EQ(Count(t, QStringLiteral("Keyed")), 2);
    EXPECT_EQ(Count(t, QStringLiteral("Odd\"Name")), 1);
    // One row of its own plus three merged ones.
    EXPECT_EQ(Count(t, QStringLiteral("SessionLog")), 4);
    // The target keeps its three columns; the source's Extra is dropped and not added.
    EXPECT_FALSE(t.columns(QStringLiteral("SessionLog")).size() > 3);

    // A second merge adds the rows again, numbered anew.
    messages.clear();
    r = MergeSessionDatabase(t, source, hooks);
    // Three SessionLog rows and one of Odd"Name go in again. Keyed adds none, as both its values
    // are now present.
    EXPECT_EQ(r.Rows, 3 + 1 + 0);
    lv::Statement st = t.prepare(QStringLiteral("SELECT group_concat(IDX || ':' || Number || ':' || Lap, ',') FROM SessionLog"));
    ASSERT_EQ(st.step(), lv::Statement::Row);
    // Each entry is IDX:Number:Lap. The target's own row comes first, the first merge took numbers
    // 2 to 4 and the second 5 to 7, with Number and Lap in their proper fields throughout.
    EXPECT_EQ(st.textValue(0).toStdString(), "1:1:9,2:7:1,3:7:2,4:12:1,5:7:1,6:7:2,7:12:1");

    // A file that is no database is named, and nothing changes.
    messages.clear();
    r = MergeSessionDatabase(t, Folder + QStringLiteral("none.abs"), hooks);
    EXPECT_FALSE(r.Opened);
    // A single message, so the closing "Database merged." does not follow a failed open.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Could not open ")));
}

TEST_F(DatabasePage, FolderPickersAndCleanKeepTheFilesInUse)
{
    TfrmMain* w = Start();
    TDatabasePage* p = OpenPage(w);
    ASSERT_TRUE(p);
    TfrmSetup* s = frmSetup;
    frmSetup->pgMain->setCurrentWidget(frmSetup->Tab(QStringLiteral("tabGeneral")));

    // The pickers start at the box's text and end the folder with a separator.
    QStringList asked;
    popups::PopupDialogs().ChooseFolder = [&](const QString& title, const QString& start) {
        asked << title + QStringLiteral(" @ ") + start;
        // Returned without a trailing separator; the box must show one, so the page has to add it.
        return std::optional<QString>(Folder + QStringLiteral("picked"));
    };
    // This folder need not exist: the text is passed to the picker as it stands.
    s->edtLogPath->setText(QStringLiteral("/nowhere/"));
    s->btnLogPath->click();
    EXPECT_EQ(s->edtLogPath->text(), Folder + QStringLiteral("picked/"));
    s->btnDatabasePath->click();
    EXPECT_EQ(asked, (QStringList {QStringLiteral("Directory to save Log (*.log) file @ /nowhere/"),
                                   QStringLiteral("Directory to save Database (*.abs) file @ ") + DatabasePath}));
    EXPECT_EQ(s->edtDatabasePath->text(), Folder + QStringLiteral("picked/"));

    // The session database's folder, with the open log and the snapshot beside old files.
    ASSERT_TRUE(dbSession && !dbSession->isInMemory());
    const QString folder = QFileInfo(dbSession->fileName()).absolutePath();
    // Next to the files meant to go are three that a *.log clean-up has to leave: a hidden one,
    // one with another ending, and the log named as open below.
    for (const char* name : {"old1.log", "old2.log", ".hidden.log", "old.abs", "old.bin", "note.txt", "current.log"})
        Touch(folder + u'/' + QString::fromLatin1(name));
    // A directory that matches the pattern, to show that the clean-up takes ordinary files and not
    // names alone.
    QDir(folder).mkdir(QStringLiteral("dir.log"));
    // Makes current.log count as the open log. The variable is global, so the test clears it at
    // its end.
    SessionLogName = folder + QStringLiteral("/current.log");
    Touch(SessionFileDefaultName());
    const auto exists = [&folder](const char* name) { return QFile::exists(folder + u'/' + QString::fromLatin1(name)); };
    // A database another program has open (another copy from this folder, a database browser).
    QProcess holder;
    // A separate process is needed because POSIX file locks do not conflict within one process.
    // The script puts the database in WAL mode, reads from it so that the -wal and -shm files
    // exist, and then stays connected until a line arrives on its input.
    holder.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "c = sqlite3.connect(sys.argv[1])\n"
                                 "c.execute('PRAGMA journal_mode=WAL')\n"
                                 "c.execute('CREATE TABLE t (a)')\n"
                                 "c.commit()\n"
                                 "c.execute('SELECT * FROM t').fetchall()\n"
                                 "print('ready', flush=True)\n"
                                 "sys.stdin.readline()\n"),
                  folder + QStringLiteral("/other.abs")});
    ASSERT_TRUE(holder.waitForStarted());
    // The wait also ends when the script dies, so a failed start is reported with its error text
    // and not as a bare timeout.
    ASSERT_TRUE(WaitFor([&holder] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("ready")) << holder.readAllStandardError().toStdString();

    // No: nothing goes. An empty box: nothing goes either.
    s->edtLogPath->setText(folder);
    Answer = false;
    s->btnDeleteLogfiles->click();
    s->btnDeleteSessionFiles->click();
    // Each button asks once, and with No the files checked below are still there.
    EXPECT_EQ(Questions, (QStringList {QStringLiteral("Delete old replay files (*.log)?"),
                                       QStringLiteral("Delete old Session files (*.abs, *.bin)?")}));
    EXPECT_TRUE(exists("old1.log") && exists("old.abs") && exists("old.bin"));
    Answer = true;
    s->edtLogPath->setText(QString());
    // An empty path is easily resolved to the current directory. Making that the folder with the
    // old files means a clean-up that did so would be caught.
    QDir::setCurrent(folder);
    s->btnDeleteLogfiles->click();
    s->btnDeleteSessionFiles->click();
    EXPECT_TRUE(exists("old1.log") && exists("old.abs") && exists("old.bin"));

    // Yes: the matching ordinary files go; the open log, database and snapshot stay.
    QStringList captions;
    // Each title replaces the one before, so they are collected as they change; the window title
    // alone would keep just the last file.
    QObject::connect(s, &QWidget::windowTitleChanged, s, [&captions](const QString& t) { captions << t; });
    s->edtLogPath->setText(folder);
    s->btnDeleteLogfiles->click();
    EXPECT_FALSE(exists("old1.log") || exists("old2.log"));
    EXPECT_TRUE(exists("current.log") && exists(".hidden.log") && exists("dir.log") && exists("note.txt"));
    s->btnDeleteSessionFiles->click();
    EXPECT_FALSE(exists("old.abs") || exists("old.bin"));
    EXPECT_TRUE(QFile::exists(dbSession->fileName()));
    EXPECT_TRUE(QFile::exists(SessionFileDefaultName()));
    EXPECT_TRUE(captions.contains(QStringLiteral("Deleted: ") + folder + QStringLiteral("/old1.log")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Not Deleted: ") + folder + QStringLiteral("/current.log")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Not Deleted: ") + dbSession->fileName())) << captions.join(u'|').toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("Not Deleted: ") + SessionFileDefaultName()));
    // In WAL mode committed rows may still sit in the -wal file, so the side files have to stay
    // along with the database that is open elsewhere.
    EXPECT_TRUE(exists("other.abs") && exists("other.abs-wal") && exists("other.abs-shm"));
    EXPECT_TRUE(captions.contains(QStringLiteral("Not Deleted: ") + folder + QStringLiteral("/other.abs")));
    // The newline ends the script's readline(), and the exit code of 0 shows that it ran through
    // without an error.
    holder.write("\n");
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished());
    EXPECT_EQ(holder.exitCode(), 0);
    // The session database must still answer queries after the clean-up, beyond its file merely
    // being there.
    EXPECT_TRUE(dbSession->exec(QStringLiteral("SELECT count(*) FROM SessionLog")));
    SessionLogName.clear();
}
