/*
 * Builds the run selection inside the Kestra bridge window and wires it to the link. Three dataset
 * models read the link's mirror database: the current event narrows the runs, and the current run
 * narrows the results, each step taking its key from the current row of the grid before it. A
 * single click changes what the grids show, while a double-click on a run also rewrites the live
 * session and asks the server for that run's data. Refresh commands leave as text messages through
 * the link, and a one-second timer picks up what has since been written to the mirror.
 */
#include "bridge/ui/KestraRunPanel.h"

#include "bridge/BridgeHost.h"
#include "bridge/BridgeServers.h"
#include "bridge/RunSession.h"
#include "bridge/TrackDefinition.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "model/TrackConfig.h"
#include "platform/Database.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Dialogs.h"
#include "util/ui/DatasetModel.h"
#include "util/ui/GridExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Table and column names go through here so that words such as Rank or Results reach the SQL as
// identifiers. Latin-1 is enough because the callers pass plain literals.
QString quoted(const char* name)
{
    return lv::sqlQuoteIdentifier(QString::fromLatin1(name));
}

// Whole rows and single selection, because SelectEvent, SelectRun and SetActiveRunID work from one
// current row, whichever cell was clicked. The parent widget owns the grid.
lv::DataGrid* grid(QWidget* parent, const char* name, lv::DatasetModel* model)
{
    auto* g = new lv::DataGrid(parent);
    g->setObjectName(QLatin1String(name));
    g->setDataModel(model);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    return g;
}

// The caption can be more than a label: RefreshObject sends the caption of a button it is given as
// the name of the object to refresh.
QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The grid's current row, or -1.
int currentRow(const lv::DataGrid* g)
{
    const QModelIndex i = g->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// A row of -1, a row past the end or an unknown field gives an invalid QVariant, so callers can
// pass currentRow straight in and test the result once. A missing row and a missing column look
// the same to them.
QVariant valueAt(const lv::DatasetModel* model, int row, const char* field)
{
    const int f = model->fieldIndex(QString::fromLatin1(field));
    return row < 0 || f < 0 || row >= model->rowCount() ? QVariant() : model->rawValue(row, f);
}

} // namespace

// The window is the QObject parent and so destroys the panel. Its Settings page, tab widget, "LIVE
// Run" box and link are used without a test and must exist before the panel is made; the sort menu
// item and the link's Output may be null.
TKestraRunPanel::TKestraRunPanel(TfrmKestraModule& module) : QObject(&module), m(module)
{
    setObjectName(QStringLiteral("RunPanel"));
    dsEvents = new lv::DatasetModel(this);
    dsRuns = new lv::DatasetModel(this);
    dsResults = new lv::DatasetModel(this);

    // The "Runs" group beside the Datasets list.
    grpRuns = new QGroupBox(QStringLiteral("Runs"), m.tabSettings);
    grpRuns->setObjectName(QStringLiteral("grpRuns"));
    auto* runs = new QVBoxLayout(grpRuns);
    dbgEvents = grid(grpRuns, "dbgEvents", dsEvents);
    dbgRuns = grid(grpRuns, "dbgRuns", dsRuns);
    runs->addWidget(dbgEvents, 1);
    runs->addWidget(dbgRuns, 2);
    // A cell position needs a grid layout: the group takes column 3 and spans rows 0 to 4. With
    // another kind of layout it stays a child of the page without a place in the layout.
    if (auto* layout = qobject_cast<QGridLayout*>(m.tabSettings->layout()))
        layout->addWidget(grpRuns, 0, 3, 5, 1);

    // The "Results" page.
    tabResults = new QWidget(m.pgKestra);
    tabResults->setObjectName(QStringLiteral("tabResults"));
    m.pgKestra->addTab(tabResults, QStringLiteral("Results"));
    auto* page = new QVBoxLayout(tabResults);
    auto* panel1 = new QWidget(tabResults);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(panel1);
    ckUseQuery = new QCheckBox(QStringLiteral("Use Query"), panel1);
    ckUseQuery->setObjectName(QStringLiteral("ckUseQuery"));
    ckAutoRefresh = new QCheckBox(QStringLiteral("Auto Refresh"), panel1);
    ckAutoRefresh->setObjectName(QStringLiteral("ckAutoRefresh"));
    dbtFlag = new QLabel(panel1);
    dbtFlag->setObjectName(QStringLiteral("dbtFlag"));
    cbxRefreshObject = new QComboBox(panel1);
    cbxRefreshObject->setObjectName(QStringLiteral("cbxRefreshObject"));
    // With NoInsert, Qt keeps typed text out of the list; RefreshSelection asks first and adds the
    // entry itself.
    cbxRefreshObject->setEditable(true);
    cbxRefreshObject->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : {"Competitor", "Driver", "EngineMileage", "Entrant", "Event", "Flag", "Lap", "LineCrossing",
                             "Message", "PitStop", "RacePass", "Results", "Run", "SectionTime", "Team", "TireTypeStatus",
                             "HeartBeat", "Loop", "Section", "Segment", "Sequence", "Series", "Track", "TrackIndex",
                             "TrackSolution", "TrackTemperature", "Weather"})
        cbxRefreshObject->addItem(QLatin1String(item));
    // The order matters: changing the index writes that entry's text into the edit field, which is
    // empty for -1, so the prompt word has to be set afterwards.
    cbxRefreshObject->setCurrentIndex(-1);
    cbxRefreshObject->setEditText(QStringLiteral("Select"));
    btnRefresh = button(panel1, "btnRefresh", QStringLiteral("Refresh"));
    btnRefreshAll = button(panel1, "btnRefreshAll", QStringLiteral("All"));
    btnGetSectionTimes = button(panel1, "btnGetSectionTimes", QStringLiteral("SectionTime"));
    btnGetLineCrossings = button(panel1, "btnGetLineCrossings", QStringLiteral("LineCrossing"));
    btnProcessKestra = button(panel1, "btnProcessKestra", QStringLiteral("Process"));
    btnDefineTrack = button(panel1, "btnDefineTrack", QStringLiteral("Define Track"));
    for (QWidget* w : std::initializer_list<QWidget*>{ckUseQuery, ckAutoRefresh, dbtFlag, cbxRefreshObject, btnRefresh,
                                                       btnRefreshAll, btnGetSectionTimes, btnGetLineCrossings,
                                                       btnProcessKestra, btnDefineTrack})
        row->addWidget(w);
    row->addStretch(1);
    page->addWidget(panel1);
    dbgResults = grid(tabResults, "dbgResults", dsResults);
    page->addWidget(dbgResults, 1);

    connect(dbgEvents, &QAbstractItemView::clicked, this, [this] { SelectEvent(); });
    connect(dbgEvents, &QAbstractItemView::doubleClicked, this, [this] { FormShow(); });
    connect(dbgRuns, &QAbstractItemView::clicked, this, [this] { SelectRun(); });
    // The first click of a double-click already emits clicked, so SelectRun has shown the run's
    // results before SetActiveRunID takes it over.
    connect(dbgRuns, &QAbstractItemView::doubleClicked, this, [this] { SetActiveRunID(); });
    connect(dbgResults, &QAbstractItemView::clicked, this, [this] { dsResults->refresh(); });
    // The box decides the sort order that SelectRun builds. The clicked signal answers the user's
    // action and not a setChecked call from code.
    connect(ckUseQuery, &QCheckBox::clicked, this, [this] {
        SelectEvent();
        SelectRun();
    });
    // "LIVE Run" checked follows the live run again; unchecked keeps the picked one.
    connect(m.ckLiveRun, &QCheckBox::toggled, this, [this](bool checked) { m.Link->overrideRun = !checked; });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { RefreshSelection(); });
    connect(btnRefreshAll, &QPushButton::clicked, this, [this] { btnRefreshAllClick(); });
    connect(btnGetSectionTimes, &QPushButton::clicked, this, [this] { RefreshObject(btnGetSectionTimes); });
    connect(btnGetLineCrossings, &QPushButton::clicked, this, [this] { RefreshObject(btnGetLineCrossings); });
    connect(btnProcessKestra, &QPushButton::clicked, this, [this] { btnProcessKestraClick(); });
    connect(btnDefineTrack, &QPushButton::clicked, this, [this] { DefineTrack(); });
    if (m.mnuSortTrack)
        connect(m.mnuSortTrack, &QAction::triggered, this, [this] { mnuSortTrackClick(); });
    // The functions stored in the output and in the window capture this panel, so they may be
    // called only while it exists.
    if (m.Link->Output)
        m.Link->Output->DefineTrack = [this] { DefineTrack(); };
    // "Auto Refresh": the status timer reads the results again.
    m.RefreshResultsTable = [this] { dsResults->refresh(); };
    // Enter in the object box refreshes the object it names.
    m.RefreshObject = [this](const QString&) { RefreshSelection(); };
    cbxRefreshObject->installEventFilter(this);
    if (cbxRefreshObject->lineEdit())
        cbxRefreshObject->lineEdit()->installEventFilter(this);

    // This is the one place in the class that binds the events model to its table, so the mirror
    // has to be open by now for events to be listed.
    if (m.Link->KestraDatabase.IsOpen())
        dsEvents->setTable(&m.Link->KestraDatabase.Database(), QStringLiteral("Event"));
    dsEvents->refresh();
    // Without a current event this lists the runs of every event, so the run grid need not wait
    // for a click.
    SelectEvent();
    // The grids follow the mirror while the window is shown.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(1000);
    // A hidden window costs no database work. The timer is a child of the panel and stops with it.
    connect(m_refresh, &QTimer::timeout, this, [this] {
        if (m.isVisible())
            RefreshGrids();
    });
    m_refresh->start();
}

// Key releases from the box or its inner editor go to the window's key handler, and the event is
// then passed on, so normal editing still works. The cast relies on the event type tested first.
// Auto-repeated releases are skipped, so a held key acts once.
bool TKestraRunPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease
        && (watched == cbxRefreshObject || watched == cbxRefreshObject->lineEdit())) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            m.edtKestraServerAddressKeyUp(cbxRefreshObject, key->key(), key->modifiers());
    }
    return QObject::eventFilter(watched, event);
}

// Keeps the queries and their bound ids as they are and lets each model decide whether to read
// again, whereas SelectEvent and SelectRun put new queries in place.
void TKestraRunPanel::RefreshGrids()
{
    dsEvents->refreshIfChanged();
    dsRuns->refreshIfChanged();
    dsResults->refreshIfChanged();
}

// With event Id 12 current, the query becomes SELECT * FROM Run WHERE EventId=? ORDER BY
// ElapsedStartTime, with 12 bound to the placeholder. Without an id the WHERE part is left out and
// the runs of all events appear. The results grid is not touched here.
void TKestraRunPanel::SelectEvent()
{
    if (!m.Link->KestraDatabase.IsOpen())
        return;
    lv::Database* db = &m.Link->KestraDatabase.Database();
    const QVariant id = valueAt(dsEvents, currentRow(dbgEvents), "Id");
    const QString from = QStringLiteral("SELECT * FROM ") + quoted("Run");
    const QString order = QStringLiteral(" ORDER BY ") + quoted("ElapsedStartTime");
    if (id.isValid() && !id.isNull())
        dsRuns->setQuery(db, from + QStringLiteral(" WHERE ") + quoted("EventId") + QStringLiteral("=?") + order,
                         {id.toLongLong()}, {QStringLiteral("Run")});
    else
        dsRuns->setQuery(db, from + order, {}, {QStringLiteral("Run")});
    dsRuns->refresh();
}

// Unlike SelectEvent this has no "show all" fallback: without a run id, or with the mirror closed,
// it returns and the earlier results stay.
void TKestraRunPanel::SelectRun()
{
    const int row = currentRow(dbgRuns);
    const QVariant id = valueAt(dsRuns, row, "Id");
    if (!m.Link->KestraDatabase.IsOpen() || !id.isValid() || id.isNull())
        return;
    lv::Database* db = &m.Link->KestraDatabase.Database();
    const QString where = QStringLiteral("SELECT * FROM ") + quoted("Results") + QStringLiteral(" WHERE ") + quoted("RunId")
                          + QStringLiteral("=? ORDER BY ") + quoted("Rank");
    // The query orders by the rank alone; the table view by rank, then total time.
    dsResults->setQuery(db, ckUseQuery->isChecked() ? where : where + QStringLiteral(", ") + quoted("TotalTime"),
                        {id.toLongLong()}, {QStringLiteral("Results")});
    dsResults->refresh();
    // Where the runs have no such column the label keeps its text; a null flag in the row empties
    // it.
    if (dsRuns->fieldIndex(QStringLiteral("CurrentFlagState")) >= 0)
        dbtFlag->setText(valueAt(dsRuns, row, "CurrentFlagState").toString());
}

// Pins the session to the current run, loads its flag totals, applies the rest of its row, then
// tells the displays and the server. Picking the active run again skips the clearing and the
// announcement but still reloads the totals and asks for the data again.
void TKestraRunPanel::SetActiveRunID()
{
    const int row = currentRow(dbgRuns);
    const QVariant id = valueAt(dsRuns, row, "Id");
    if (!id.isValid() || id.isNull())
        return;
    TDisplayChanges changes;
    const int64_t runId = id.toLongLong();
    // Compared before activeRunId is overwritten below; the clearing now and the announcement
    // later both depend on the old value.
    const bool another = m.Link->activeRunId != runId;
    if (another)
        ClearSessionForRun(*m.Link, changes);
    m.Link->overrideRun = true;
    // Unchecking fires the toggled handler, which sets overrideRun from the box. A box that is
    // already unchecked fires nothing, which is why the flag is also set directly.
    m.ckLiveRun->setChecked(false);
    m.Link->overrideRun = true;
    m.Link->activeRunId = runId;
    // The flag totals of the picked run make its elapsed time.
    TSessionInfo& s = LiveSessionInfo;
    // A null or missing column reads as 0, so a run without totals does not keep those of the run
    // before it.
    auto number = [&](const char* field) { return valueAt(dsRuns, row, field).toDouble(); };
    s.GreenTime = number("GreenTime");
    s.YellowTime = number("YellowTime");
    s.RedTime = number("RedTime");
    s.GreenLaps = int32_t(number("GreenLaps"));
    s.YellowLaps = int32_t(number("YellowLaps"));
    s.RedLaps = int32_t(number("RedLaps"));
    // For example 3600 s green, 420 s yellow and 0 s red give 4020 s elapsed.
    s.ElapsedSeconds = s.GreenTime + s.YellowTime + s.RedTime;
    // A failure here is logged and the rest still runs: activeRunId has already changed, so the
    // displays and the server must hear of the run anyway.
    try {
        ApplyRunToSession(*m.Link, [this, row](const QString& column) { return valueAt(dsRuns, row, column.toLatin1().constData()); },
                          changes);
    } catch (const std::exception& e) {
        m.Link->DebugLog(QStringLiteral("--- ERROR SetActiveRunID: ") + QString::fromUtf8(e.what()));
    }
    if (another)
        AnnounceRunSession();
    if (BridgeHost.NoteChanges)
        BridgeHost.NoteChanges(changes);
    // The run id goes out ahead of the refresh requests, one message for each kind of data; keep
    // that order.
    m.Link->SendKestraMessage(QStringLiteral("$KESTRASERVER RUNID ") + QString::number(runId));
    for (const char* kind : {"TRACK", "LOOP", "SECTION", "SEGMENT", "SEQUENCE", "TRACKINDEX", "TRACKSOLUTION", "TEAM",
                             "ENTRANT", "DRIVER", "COMPETITOR", "RESULTS", "FLAG", "LAP", "PITSTOP"})
        m.Link->SendKestraMessage(QStringLiteral("$REFRESH ") + QLatin1String(kind));
}

void TKestraRunPanel::RefreshSelection()
{
    const QString text = cbxRefreshObject->currentText();
    // The match is exact and case-sensitive: "lap" is not found although "Lap" is listed, and
    // leads to the question. Answering no sends nothing.
    int index = cbxRefreshObject->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0) {
        if (!lv::ConfirmYesNo(text + QStringLiteral(" not found in list, add to list?"), &m))
            return;
        cbxRefreshObject->addItem(text);
        index = cbxRefreshObject->count() - 1;
    }
    // Also puts the entry's text into the edit field, from which RefreshObject reads it.
    cbxRefreshObject->setCurrentIndex(index);
    RefreshObject(cbxRefreshObject);
}

// The sender decides the argument: the SectionTime button gives "$REFRESH SECTIONTIME", the object
// box gives its current text, and any other kind of object sends nothing.
void TKestraRunPanel::RefreshObject(QObject* sender)
{
    QString what;
    if (auto* b = qobject_cast<QPushButton*>(sender))
        what = b->text();
    else if (sender == cbxRefreshObject)
        what = cbxRefreshObject->currentText();
    else
        return;
    m.Link->SendKestraMessage(QStringLiteral("$REFRESH ") + what.toUpper());
}

void TKestraRunPanel::btnRefreshAllClick()
{
    // The start time is noted before the request leaves, from the link's own clock if one is set
    // and from KestraNow otherwise. A bare $REFRESH names no object.
    m.Link->StartGetRefresh = m.Link->Now ? m.Link->Now() : KestraNow();
    m.Link->SendKestraMessage(QStringLiteral("$REFRESH"));
}

// Shows the thread's state, then asks up to two questions. Yes to the first starts it in its
// present mode; yes to the second starts it in the mode the menu shows; no to both changes
// nothing.
void TKestraRunPanel::btnProcessKestraClick()
{
    const bool active = m.Link->MessageThreadActive();
    QString text = QStringLiteral("KestraBridgeMessageThread Status:\r\n") + (active ? QStringLiteral("Active") : QStringLiteral("InActive"))
                   + QStringLiteral("\r\n");
    // The main-thread timer is either running or stopped.
    if (!active)
        text += QStringLiteral("Stopped\r\n");
    lv::ShowMessage(text, lv::MessageKind::Information, &m);
    if (lv::ConfirmYesNo(QStringLiteral("Set Active?"), &m)) {
        m.Link->StartMessageThread();
    } else if (lv::ConfirmYesNo(QStringLiteral("Start?"), &m)) {
        // The mode is set before the start and is the inverse of the menu item: "multi-thread"
        // checked means not on the main thread.
        m.Link->mainThread = !m.mnuMultiThread->isChecked();
        m.Link->StartMessageThread();
    }
}

// Reached from the button and from the output's callback. The displays are told only when the
// definition recorded a change, whereas mnuSortTrackClick reports without such a test.
void TKestraRunPanel::DefineTrack()
{
    TDisplayChanges changes;
    DefineKestraTrack(*m.Link, changes);
    if (BridgeHost.NoteChanges && changes.any())
        BridgeHost.NoteChanges(changes);
}

void TKestraRunPanel::mnuSortTrackClick()
{
    // The section times are updated before the redraw is requested, so that the displays draw from
    // the new state.
    UpdateSectionTimes(true);
    TDisplayChanges changes;
    changes.addTrack(tcRedraw | tcDefinition);
    if (BridgeHost.NoteChanges)
        BridgeHost.NoteChanges(changes);
}

void TKestraRunPanel::FormShow()
{
    lv::AutoSizeDBGridColumns(dbgRuns, 2, false, false);
    const int fields = dsEvents->fieldCount();
    const int name = dsEvents->fieldIndex(QStringLiteral("Name"));
    // Everything but the name is hidden. With a 400-pixel viewport and 6 fields the name gets 400
    // - 4 * 6 = 376 pixels; the lower limit of 0 keeps a very narrow grid from asking for a
    // negative width.
    for (int f = 0; f < fields; ++f) {
        if (f == name)
            dbgEvents->setColumnWidth(f, std::max(0, dbgEvents->viewport()->width() - 4 * fields));
        else
            dbgEvents->setColumnHidden(f, true);
    }
}
