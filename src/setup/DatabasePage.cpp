/*
 * Lets the user look into the session database through two grids, one for a chosen table and one
 * for a typed query, and restores, merges and cleans up session files. Reads go through the
 * connection reader() returns, while a typed statement that writes runs on dbSession after the
 * user agrees. While the page is visible a timer runs followSession, which reads the grids again
 * when the connection or its change stamp differs. Before the reader drops a connection, its
 * BeforeReplace hook detaches the grids, and SelectedTable and m_lostQuery remember what to show
 * from the next one.
 */
#include "setup/DatabasePage.h"

#include "feed/InputThread.h"
#include "model/DisplayChanges.h"
#include "model/DisplayState.h"
#include "model/DisplayTick.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "model/TrackInfo.h"
#include "platform/Database.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Dialogs.h"
#include "setup/DataNavigator.h"
#include "setup/DatabaseTools.h"
#include "setup/SetupHost.h"
#include "setup/SetupWindow.h"
#include "shell/PopupSupport.h"
#include "shell/ProgramOptions.h"
#include "shell/Shell.h"
#include "trackmap/CarTracker.h"
#include "util/ui/DatasetModel.h"
#include "util/ui/GridExport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

using K = TMenuKind;

// clang-format off
const TMenuRow kMenu[] = {
    {"", "ppmDatabase", "", K::Popup, false, "", "", ""},
    {"", "mnuSelectSession", "Select Session", K::Command, false, "", "", "SelectSession", true},
    {"", "mnuResizeGrid", "Resize Grid", K::Command, false, "", "", "mnuResizeGridClick"},
};
// clang-format on

const QString kRestore = QStringLiteral("Restore Session");
// The caption of btnSelectDatabase doubles as the busy state: btnSelectDatabaseClick and
// SelectSession compare it with kRestore, so changing the text of the button elsewhere would
// change what they do.
const QString kAbort = QStringLiteral("Abort Restore.");
const QString kDatabaseFilter = QStringLiteral("Database Files (*.abs);;All Files (*.*)");

} // namespace

TDatabasePage::TDatabasePage(TfrmSetup& setup) : m_setup(setup)
{
    setObjectName(QStringLiteral("pnlDatabase"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pgDatabaseTables = new QTabWidget(this);
    pgDatabaseTables->setObjectName(QStringLiteral("pgDatabaseTables"));
    layout->addWidget(pgDatabaseTables, 1);

    // Makes a grid with its own dataset and stores the dataset in the member passed by reference.
    // The menu is shared by both grids, so ppmDatabasePopup sets the visible items each time
    // before it opens.
    const auto grid = [this](const char* name, lv::DatasetModel*& model) {
        auto* g = new lv::DataGrid;
        g->setObjectName(QString::fromLatin1(name));
        model = new lv::DatasetModel(this);
        g->setDataModel(model);
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(g, &QWidget::customContextMenuRequested, this, [this, g](const QPoint& at) {
            ppmDatabasePopup();
            ppmDatabase->popup(g->viewport()->mapToGlobal(at));
        });
        return g;
    };

    tabTables = new QWidget;
    tabTables->setObjectName(QStringLiteral("tabTables"));
    auto* tables = new QVBoxLayout(tabTables);
    cbxTables = new QComboBox;
    cbxTables->setObjectName(QStringLiteral("cbxTables"));
    cbxTables->setEditable(true);
    // Typed text is a search for an existing table, so pressing Enter must not add it to the list.
    cbxTables->setInsertPolicy(QComboBox::NoInsert);
    cbxTables->setEditText(QStringLiteral("Select Table"));
    tables->addWidget(cbxTables);
    dbgSelectedTable = grid("dbgSelectedTable", dsSelectedTable);
    tables->addWidget(dbgSelectedTable, 1);
    // Comes after grid(), which fills dsSelectedTable and gives the view the model that the
    // navigator connects to.
    navSelectedTable = new TDataNavigator(dbgSelectedTable, dsSelectedTable);
    navSelectedTable->setObjectName(QStringLiteral("navSelectedTable"));
    tables->addWidget(navSelectedTable);
    pgDatabaseTables->addTab(tabTables, QStringLiteral("Tables"));

    tabCustomQuery = new QWidget;
    tabCustomQuery->setObjectName(QStringLiteral("tabCustomQuery"));
    auto* custom = new QVBoxLayout(tabCustomQuery);
    dbgCustomQuery = grid("dbgCustomQuery", dsCustomQuery);
    custom->addWidget(dbgCustomQuery, 1);
    navCustomQuery = new TDataNavigator(dbgCustomQuery, dsCustomQuery);
    navCustomQuery->setObjectName(QStringLiteral("navCustomQuery"));
    custom->addWidget(navCustomQuery);
    auto* queryRow = new QHBoxLayout;
    labCustomQuery = new QLabel(QStringLiteral("Custom Query"));
    labCustomQuery->setObjectName(QStringLiteral("labCustomQuery"));
    edtCustomQuery = new QLineEdit;
    edtCustomQuery->setObjectName(QStringLiteral("edtCustomQuery"));
    queryRow->addWidget(labCustomQuery);
    queryRow->addWidget(edtCustomQuery, 1);
    custom->addLayout(queryRow);
    pgDatabaseTables->addTab(tabCustomQuery, QStringLiteral("Custom"));

    auto* buttons = new QHBoxLayout;
    btnSelectDatabase = new QPushButton(kRestore);
    btnSelectDatabase->setObjectName(QStringLiteral("btnSelectDatabase"));
    btnMergeSessions = new QPushButton(QStringLiteral("Merge Sessions"));
    btnMergeSessions->setObjectName(QStringLiteral("btnMergeSessions"));
    buttons->addWidget(btnSelectDatabase);
    buttons->addWidget(btnMergeSessions);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The menu has to be built before its items can be looked up by name and its commands
    // connected.
    m_menu.build(this, kMenu);
    ppmDatabase = m_menu.menu("ppmDatabase");
    mnuSelectSession = m_menu.item("mnuSelectSession");
    mnuResizeGrid = m_menu.item("mnuResizeGrid");

    // A reader of an earlier session's file goes: nothing may still read through it.
    m_reader.BeforeReplace = [this](lv::Database* old) {
        // Set only when a grid was really reading through the old connection, so that an unused
        // reader causes no extra read. The reload is queued with a zero timer because the next
        // file is not open yet while this hook runs.
        bool lost = false;
        if (dsSelectedTable->database() == old) {
            dsSelectedTable->clearSource();
            lost = true;
        }
        if (dsCustomQuery->database() == old) {
            // The text is taken before the source is cleared, so that followSession can open the
            // same query on the next connection. The table needs no such copy, since its name
            // stays in SelectedTable.
            m_lostQuery = dsCustomQuery->sql();
            dsCustomQuery->clearSource();
            lost = true;
        }
        // Forgetting the pointer makes the next followSession read again even if a new connection
        // happens to get the same address and the same stamp.
        if (m_followed == old)
            m_followed = nullptr;
        // The grids read the next file once it is open (a new session, New Database).
        if (lost)
            QTimer::singleShot(0, this, [this] { followSession(); });
    };
    m_follow = new QTimer(this);
    // The first interval only; followSession sets a new one after each read. The timer is started
    // by showEvent, not here.
    m_follow->setInterval(1000);
    connect(m_follow, &QTimer::timeout, this, [this] { followSession(); });

    connect(cbxTables, &QComboBox::currentTextChanged, this, [this] { cbxTablesChange(); });
    connect(edtCustomQuery, &QLineEdit::editingFinished, this, [this] { UpdateCustomQuery(); });
    // A label has no signal for a double click, so the page watches its events in eventFilter.
    labCustomQuery->installEventFilter(this);
    using C = TMenuTable::TCommand;
    m_menu.connectCommands({
        {QStringLiteral("SelectSession"), C([this](QAction*) { SelectSession(); })},
        {QStringLiteral("mnuResizeGridClick"), C([this](QAction*) { mnuResizeGridClick(); })},
    });
    connect(btnSelectDatabase, &QPushButton::clicked, this, [this] { btnSelectDatabaseClick(); });
    connect(btnMergeSessions, &QPushButton::clicked, this, [this] { MergeSessions(); });
    // These buttons belong to the setup window and not to this page. Passing the page as the
    // context ends the connections when it is destroyed.
    connect(m_setup.btnLogPath, &QPushButton::clicked, this, [this] { btnLogPathClick(); });
    connect(m_setup.btnDatabasePath, &QPushButton::clicked, this, [this] { btnDatabasePathClick(); });
    connect(m_setup.btnDeleteLogfiles, &QPushButton::clicked, this, [this] { DeleteLogfiles(); });
    connect(m_setup.btnDeleteSessionFiles, &QPushButton::clicked, this, [this] { btnDeleteSessionFilesClick(); });
}

// The datasets are children of the page and are deleted by the base class after the page's members
// are gone. Without these calls they would still point to a connection of m_reader at that time.
TDatabasePage::~TDatabasePage()
{
    // The grids let go of the reader before it closes.
    dsSelectedTable->clearSource();
    dsCustomQuery->clearSource();
}

// The database is polled only while the page can be seen. The timer goes on with the interval it
// last had, so the first check comes one interval after showing.
void TDatabasePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_follow->start();
}

void TDatabasePage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_follow->stop();
}

bool TDatabasePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == labCustomQuery && event->type() == QEvent::MouseButtonDblClick)
        UpdateCustomQuery();
    // The double click is passed on as well, so the label still handles it in its usual way.
    return QWidget::eventFilter(watched, event);
}

// For actions of the user: a failure with an error text is shown in a message. Null can also come
// back without a message, so callers have to test the result. followSession asks m_reader directly
// to avoid a message on every tick.
lv::Database* TDatabasePage::reader()
{
    // A session kept in memory, or whose tables are (the "InMemory" setting),
    // is read on its own connection: the file holds none of its rows.
    QString error;
    lv::Database* db = m_reader.rowsDatabase(&error);
    if (!db && !error.isEmpty())
        lv::ShowMessage(error, lv::MessageKind::Error, this);
    return db;
}

// ---- the Tables page -------------------------------------------------------------------------

QString TDatabasePage::tableSchema(lv::Database* db, const QString& table)
{
    // The session's tables kept in memory hide the file's tables of the same
    // names, which an earlier run left there.
    return db == dbSession && db->tableExists(table, QStringLiteral("temp")) ? QStringLiteral("temp")
                                                                            : QStringLiteral("main");
}

void TDatabasePage::tabDatabaseShow()
{
    lv::Database* db = reader();
    QStringList names;
    // Tables in memory are listed first; if there are none, or the session is read from its file,
    // the list comes from the file's own tables.
    if (db && db == dbSession && SessionTablesInMemory())
        names = db->tableNames(QStringLiteral("temp"));
    if (db && names.isEmpty())
        names = db->tableNames();
    // Clearing and filling the box changes its text, which would run cbxTablesChange and open a
    // table the user did not choose.
    const QSignalBlocker block(cbxTables);
    const QString text = cbxTables->currentText();
    cbxTables->clear();
    cbxTables->addItems(names);
    // Filling an empty box selects its first item. That selection is undone before the user's
    // earlier text is put back, so the text stands without a chosen item.
    cbxTables->setCurrentIndex(-1);
    cbxTables->setEditText(text);
}

// Runs on every change of the text, also while the user types, and opens a table once the whole
// name matches. The name is passed on as the list spells it, so typing "sessioninfo" selects
// "SessionInfo", the spelling the menu and SelectSession compare with.
void TDatabasePage::cbxTablesChange()
{
    const QString text = cbxTables->currentText();
    for (int i = 0; i < cbxTables->count(); ++i) {
        if (cbxTables->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            showTable(cbxTables->itemText(i));
            return;
        }
    }
}

void TDatabasePage::showTable(const QString& table)
{
    lv::Database* db = reader();
    if (!db)
        return;
    // Set only once there is a connection, so a failed attempt keeps the earlier table as the one
    // to follow.
    SelectedTable = table;
    // Rows are read as the grid shows them: a session table may hold a day of laps.
    dsSelectedTable->setKeyedTable(db, table, {}, {}, tableSchema(db, table));
    dsSelectedTable->refresh();
    dbgSelectedTable->resetColumns();
    lv::AutoSizeDBGridColumns(dbgSelectedTable, 0, true, false);
}

qint64 TDatabasePage::changeStamp(lv::Database* db) const
{
    // The session's own connection counts the rows it writes; a reader of the
    // file learns from SQLite whether another connection committed since.
    if (db == dbSession) {
        const uint64_t* written = SelectedTable.isEmpty() ? nullptr : db->writeCounter(SelectedTable);
        return written ? qint64(*written) : 0;
    }
    lv::Statement st = db->prepare(QStringLiteral("PRAGMA data_version"));
    return st.isValid() && st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
}

void TDatabasePage::followSession()
{
    // Quietly: a file that cannot be read now leaves the grids as they are.
    lv::Database* db = m_reader.rowsDatabase();
    if (!db)
        return;
    const qint64 stamp = changeStamp(db);
    // Both must match, because stamps of two connections are counted separately and can be equal
    // by chance.
    if (db == m_followed && stamp == m_followedStamp)
        return;
    // Noted before the rows are read: rows written during the read give a new stamp and are caught
    // by the next tick, and a read that fails is not repeated until something changes.
    m_followed = db;
    m_followedStamp = stamp;
    // Times the reads below for the next interval: 20 ms would give 200 and is raised to 1000 ms,
    // 250 ms gives 2500 ms, and 8 s would give 80000 and is cut to 60000 ms.
    QElapsedTimer took;
    took.start();
    if (!SelectedTable.isEmpty()) {
        // The source is set again only for another connection; on the same one a refresh is
        // enough.
        if (dsSelectedTable->database() != db)
            dsSelectedTable->setKeyedTable(db, SelectedTable, {}, {}, tableSchema(db, SelectedTable));
        if (!dsSelectedTable->refresh())
            dsSelectedTable->clearSource();
    }
    // Only a query that reads is shown again; the next file decides whether it still does.
    const QString sql = dsCustomQuery->database() ? dsCustomQuery->sql() : m_lostQuery;
    // A query already open on this connection was checked when it was set. On another connection
    // it is checked again, since its tables may be missing there.
    if (!sql.isEmpty()
        && (dsCustomQuery->database() == db || CheckSessionQuery(*db, sql).Kind == TQueryKind::Reads)) {
        if (dsCustomQuery->database() != db)
            dsCustomQuery->setQuery(db, sql);
        // The query is open again, so the copy has served. If the refresh then fails, the query is
        // dropped and not tried again on later ticks.
        m_lostQuery.clear();
        if (!dsCustomQuery->refresh())
            dsCustomQuery->clearSource();
    }
    // A large table read often would hold the window: it is read again at most a tenth of the time.
    m_follow->setInterval(int(std::clamp<qint64>(10 * took.elapsed(), 1000, 60000)));
}

void TDatabasePage::ppmDatabasePopup()
{
    // Select Session works on a row of SessionInfo, so the item is hidden for other tables and on
    // the Custom page.
    mnuSelectSession->setVisible(pgDatabaseTables->currentWidget() == tabTables
                                 && SelectedTable == QLatin1String("SessionInfo"));
}

void TDatabasePage::mnuResizeGridClick()
{
    lv::DataGrid* g = pgDatabaseTables->currentWidget() == tabTables ? dbgSelectedTable : dbgCustomQuery;
    lv::AutoSizeDBGridColumns(g, 0, true, false);
}

// ---- the Custom page -------------------------------------------------------------------------

void TDatabasePage::UpdateCustomQuery()
{
    // Runs when editing ends, which for a line edit means Enter or losing the focus, and on a
    // double click on the label. An empty text just leaves the grid closed.
    const QString sql = edtCustomQuery->text();
    // An open query is closed first.
    dsCustomQuery->clearSource();
    if (sql.trimmed().isEmpty())
        return;
    // The test is case sensitive and decides two things: the wording of the error, and whether a
    // reading statement fills the grid or is only run.
    const bool select = sql.contains(QLatin1String("SELECT"));
    const QString failed = select ? QStringLiteral("Error opening SQL Query. Please confirm Query.")
                                  : QStringLiteral("Error executing SQL Query. Please confirm Query.");
    // Returns nothing, which lets the branches below report and leave in one statement. The focus
    // goes back to the box only if it is on the visible tab.
    const auto fail = [&](const QString& why) {
        lv::ShowMessage(why.isEmpty() ? failed : failed + QStringLiteral("\n\n") + why, lv::MessageKind::Error, this);
        if (edtCustomQuery->isVisible())
            edtCustomQuery->setFocus();
    };
    lv::Database* db = reader();
    if (!db)
        return fail(QStringLiteral("The session database is not open."));
    // The statement is classified before it runs, so that a writing one cannot reach the database
    // without the question below.
    const TQueryCheck check = CheckSessionQuery(*db, sql);
    switch (check.Kind) {
    case TQueryKind::Invalid:
        return fail(check.Error);
    case TQueryKind::Refused:
        return fail(QStringLiteral("Only one statement on the session database can be run."));
    case TQueryKind::Reads:
        if (select) {
            dsCustomQuery->setQuery(db, sql);
            if (!dsCustomQuery->refresh())
                return fail(dsCustomQuery->lastError());
            dbgCustomQuery->resetColumns();
            return;
        }
        {
            // Run as a statement: whatever it reads is not shown.
            lv::Statement st = db->prepare(sql);
            lv::Statement::Result r;
            // The rows are stepped over to the end because a statement finishes only then; any
            // result other than Done is reported as an error.
            while ((r = st.step()) == lv::Statement::Row) {
            }
            if (r != lv::Statement::Done)
                return fail(db->lastError());
        }
        return;
    case TQueryKind::Writes:
        break;
    }
    // A statement that changes the session database runs on it only when the user says so.
    if (!lv::ConfirmYesNo(QStringLiteral("This statement changes the session database:\n\n") + sql
                              + QStringLiteral("\n\nRun it?"),
                          this))
        return;
    // Checked separately because the connection from reader() used for the check may be a
    // different one from dbSession, on which the statement runs.
    if (!dbSession || !dbSession->isOpen())
        return fail(QStringLiteral("The session database is not open."));
    lv::Statement st = dbSession->prepare(sql);
    if (!st.isValid() || !st.exec())
        return fail(dbSession->lastError());
}

// ---- Restore Session, Select Session ---------------------------------------------------------

void TDatabasePage::btnSelectDatabaseClick()
{
    if (btnSelectDatabase->text() != kRestore) {
        btnSelectDatabase->setText(kRestore);
        return;
    }
    const std::optional<QString> file =
        popups::AskOpenFile(this, QStringLiteral("Open Session to load"), kDatabaseFilter, DatabaseLoadPath);
    if (file && !file->isEmpty()) {
        btnSelectDatabase->setText(kAbort);
        // Override cursors stack, so each one set needs its restore below; a return added in
        // between would leave the wait cursor on.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const QFileInfo info(*file);
        m_setup.setWindowTitle(QStringLiteral("Loading Session \r\n") + info.completeBaseName().replace(u'_', u' '));
        m_setup.setWindowTitle(QStringLiteral("Restoring Session ") + *file);
        // The competitors stay: the chosen file becomes the session database beside them.
        CreateSessionDatabase(*file, false, false);
        UpdateSessionDatePanel(m_setup.StatusBar, true, 0);
        // Entry 1 is read next, so the board needs a length of at least 2. The index found there
        // is tested too before it is used on LiveCompetitors.
        if (Scoreboards[0].length() >= 2) {
            const int32_t leader = Scoreboards[0][1].CompetitorIndex;
            if (LiveCompetitors.isValidIndex(leader))
                RefreshDisplayState(LiveCompetitors[leader]);
        }
        if (frmCarTracker)
            frmCarTracker->FormResize();
        QApplication::restoreOverrideCursor();
        btnSelectDatabase->setText(kRestore);
        // The pages read the new file.
        tabDatabaseShow();
        // The chosen table is opened again by name, since the grid has to read it from the
        // restored session.
        if (!SelectedTable.isEmpty())
            showTable(SelectedTable);
    }
    // An offline start (or a user who disconnected) stays unconnected.
    TInputThread* thread = SetupHost().InputThread ? SetupHost().InputThread() : nullptr;
    // Reached after Cancel as well as after a restore. The thread resumes only if the host
    // supplies one and the menu item for the connection exists and is checked.
    const QAction* connectItem = Shell() ? Shell()->MenuItem(QStringLiteral("mnuConnecttoTimingScoring")) : nullptr;
    if (thread && connectItem && connectItem->isChecked())
        thread->Resume();
}

void TDatabasePage::SelectSession()
{
    if (btnSelectDatabase->text() != kRestore) {
        lv::ShowMessage(QStringLiteral("Please abort current restore before selecting a different session."),
                        lv::MessageKind::Information, this);
        return;
    }
    // The data is cleared before the windows are told, so that whatever they draw next no longer
    // finds the old cars.
    ClearSessionData();
    // The windows forget the cleared cars before they draw again.
    if (Shell()) {
        TDisplayChanges changes;
        changes.add(dcSessionCleared);
        Shell()->displayTick().note(changes);
    }
    btnSelectDatabase->setText(kAbort);
    double start = 0;
    // The row is -1 when the grid has no current cell. The start time then stays 0, as it does for
    // another table, a missing StartDateTime field or a null value.
    const int row = dbgSelectedTable->currentIndex().row();
    const int field = dsSelectedTable->fieldIndex(QStringLiteral("StartDateTime"));
    if (SelectedTable == QLatin1String("SessionInfo") && field >= 0 && row >= 0 && row < dsSelectedTable->rowCount()) {
        const QVariant value = dsSelectedTable->rawValue(row, field);
        if (value.isValid() && !value.isNull())
            start = value.toDouble();
    }
    UpdateSessionDatePanel(m_setup.StatusBar, true, start);
    btnSelectDatabase->setText(kRestore);
}

// ---- Merge Sessions --------------------------------------------------------------------------

void TDatabasePage::MergeSessions()
{
    // Cancel ends the command without a message. The session database is tested only after a file
    // was chosen.
    const std::optional<QString> file = popups::AskOpenFile(this, QStringLiteral("Merge Sessions"), kDatabaseFilter);
    if (!file || file->isEmpty())
        return;
    if (!dbSession || !dbSession->isOpen()) {
        lv::ShowMessage(QStringLiteral("The session database is not open."), lv::MessageKind::Error, this);
        return;
    }
    // The merge reports through these two functions instead of knowing the window: progress text
    // goes to the title of the setup window, messages to a dialog.
    TSessionMergeHooks hooks;
    hooks.Caption = [this](const QString& text) { m_setup.setWindowTitle(text); };
    hooks.Message = [this](const QString& text) { lv::ShowMessage(text, lv::MessageKind::Information, this); };
    MergeSessionDatabase(*dbSession, *file, hooks);
}

// ---- the General page's folders --------------------------------------------------------------

namespace {

// Changes only the text of the box, starting the dialog from the folder it holds. Cancel or an
// empty answer keeps the old text.
void PickFolder(QWidget* parent, QLineEdit* box, const QString& caption)
{
    const std::optional<QString> folder = popups::AskFolder(parent, caption, box->text());
    if (folder && !folder->isEmpty())
        box->setText(JoinFolder(*folder, {}));
}

} // namespace

void TDatabasePage::btnLogPathClick()
{
    PickFolder(this, m_setup.edtLogPath, QStringLiteral("Directory to save Log (*.log) file"));
}

void TDatabasePage::btnDatabasePathClick()
{
    PickFolder(this, m_setup.edtDatabasePath, QStringLiteral("Directory to save Database (*.abs) file"));
}

// Asks first and does nothing on No. Every file found is named in the window title with its
// result, each replacing the one before, so the last one stays readable.
void TDatabasePage::cleanFolder(const QString& question, const QStringList& masks)
{
    if (!lv::ConfirmYesNo(question, this))
        return;
    // Both clean-ups search the Log Path box's folder; files in use stay.
    for (const TCleanedFile& f : CleanFolder(m_setup.edtLogPath->text(), masks, FilesInUse()))
        m_setup.setWindowTitle((f.Deleted ? QStringLiteral("Deleted: ") : QStringLiteral("Not Deleted: ")) + f.Path);
}

void TDatabasePage::DeleteLogfiles()
{
    cleanFolder(QStringLiteral("Delete old replay files (*.log)?"), {QStringLiteral("*.log")});
}

void TDatabasePage::btnDeleteSessionFilesClick()
{
    // Both masks go into one clean-up, so a single answer covers the two kinds of files.
    cleanFolder(QStringLiteral("Delete old Session files (*.abs, *.bin)?"), {QStringLiteral("*.abs"), QStringLiteral("*.bin")});
}

void RegisterDatabasePage()
{
    static bool registered = false; // the program's registration may run more than once (tests)
    // The exchange returns the old value while setting the flag: the first call gets false and
    // registers the page, a second gets true and leaves, so the page is not registered twice.
    if (std::exchange(registered, true))
        return;
    // The first function creates the page for a setup window and the last one refills its table
    // list. The cast there relies on the widget being the one this factory made.
    RegisterSetupPage({QStringLiteral("tabDatabase"),
                       [](TfrmSetup& setup) -> QWidget* { return new TDatabasePage(setup); },
                       {},
                       [](QWidget* page) { static_cast<TDatabasePage*>(page)->tabDatabaseShow(); }});
}
