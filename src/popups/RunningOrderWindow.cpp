/*
 * Shows a live race order in a grid that can float, dock into a strip of the main window or stand
 * detached, and lets the user steer it from a popup menu. The calculation sits in Order: the
 * window copies menu marks into it with pullOptions, calls one of its methods, then uses
 * pushOptions to bring marks, timer, cells, titles, widths and caption back. Crossings arrive
 * through the link methods and either rebuild at once or share one queued rebuild, while a
 * non-zero refresh interval drives Order by timer instead. The constructor must build the menu
 * before it loads settings, because the saved check marks go into that menu, and it applies the
 * menu fixes last. Order.Grid is the master copy, with titles at row 0 and cars from row 1, and
 * the widget is made to follow it.
 */
#include "popups/RunningOrderWindow.h"

#include "grid/CellText.h"
#include "platform/ui/FileDialog.h"
#include "shell/ProgramOptions.h"
#include "shell/Shell.h"
#include "shell/StartupWindows.h"
#include "model/Globals.h"
#include "platform/Install.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "shell/CellPainter.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/WindowHelpers.h"
#include "util/NumberText.h"
#include "util/IniFile.h"
#include "util/TimeFormat.h"
#include "util/ui/FormState.h"
#include "util/ui/GridExport.h"

#include <QApplication>
#include <QBoxLayout>
#include <QColorDialog>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

// A guarded pointer, so it turns null by itself when the window is destroyed by its parent or by
// other code.
QPointer<TfrmRunningOrder> frmRunningOrder;

namespace {

using K = TMenuKind;
using F = TMenuFix;

// clang-format off
const TMenuRow kItems[] = {
    {"", "ppmMenu", "", K::Popup, false, "", "", ""},
    {"", "mnuClearFreeze", "Clear Freeze", K::Command, false, "", "Alt+C", "ClearFreeze"},
    {"", "mnuFreezeField", "Freeze Field", K::Command, false, "", "Alt+F", "FreezeFieldClick"},
    {"", "mnuUndo", "Undo", K::Command, false, "", "Ctrl+Z", "mnuUndoClick"},
    {"", "mnuBlendLine", "BlendLine", K::Check, false, "", "Alt+B", "toggleMenuItem"},
    {"", "mnuPause", "Pause", K::Check, false, "", "Alt+P", ""},
    {"", "mnuRestart", "Restart", K::Check, false, "", "Alt+R", "toggleMenuItem"},
    {"", "mnuStartGrid", "Start Grid", K::Check, false, "", "Alt+S", "toggleMenuItem"},
    {"", "mnuSetLeader", "Set Leader", K::Command, false, "", "Ctrl+L", "SetLeader"},
    {"", "mnuShowDetails", "Show Details", K::Check, true, "", "Alt+D", "toggleMenuItem"},
    {"", "mnuShowSpeed", "- Show Speed", K::Check, false, "", "", ""},
    {"", "mnuGap2Us", "Gap2Us", K::Check, false, "", "Alt+G", "toggleMenuItem"},
    {"", "mnuGapPrecision", "- Gap Precision", K::Command, false, "", "", "setGapPrecision"},
    {"", "mnuShowDriver", "Driver Name", K::Check, false, "", "Alt+N", "toggleMenuItem"},
    {"", "mnuShowLastName", "- Last Name Only", K::Check, false, "", "", ""},
    {"", "mnuHighlightGap", "Highlight Gap", K::Check, false, "", "", "SetHighlightGap"},
    {"", "mnuHighlightLeadLap", "Highlight Lead Lap", K::Check, false, "", "", "toggleMenuItem", false, "Highlight cars on the Lead Lap"},
    {"", "mnuHighlightPassAround", "Highlight Pass Around", K::Check, true, "", "", "toggleMenuItem"},
    {"", "mnuPassAroundColor", "> Pass Around Color", K::Command, false, "", "", "setPassAroundColor"},
    {"", "mnuHighlightLL", "> Highlight ", K::Menu, false, "", "", ""},
    {"mnuHighlightLL", "mnuHighlightLDCautionOnly", "Caution Only", K::Check, true, "", "", ""},
    {"mnuHighlightLL", "mnuHighlightLDTeamClassOnly", "Team Class Only", K::Check, false, "", "", ""},
    {"", "mnuLapDownAFTERCaution", "Lap Down AFTER Caution", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuLiveRank", "Live Rank", K::Check, true, "", "Alt+L", "toggleMenuItem", false, "Rank updated at each timeline"},
    {"", "mnuShadedRows", "Shaded  Rows", K::Check, true, "", "", "toggleMenuItem"},
    {"", "mnuHideInactive", "Hide Inactive", K::Check, true, "", "", "toggleMenuItem"},
    {"", "mnuAutoFreezeField", "Auto Freeze On FCY", K::Check, false, "", "", ""},
    {"", "mnuShowLastCaronLap", "Show Last Car on Lap", K::Check, false, "", "", ""},
    {"", "mnuPostPitCar", "Post Pit Car", K::Check, false, "", "", ""},
    {"", "mnuHighlightLSP", "Highlight Laps Since Pit", K::Check, false, "", "", ""},
    {"", "mnuLSPThresholds", "LSP Thresholds", K::Command, false, "", "", ""},
    {"", "mnuHighlightTeamCars", "Highlight Team Cars", K::Check, false, "", "", ""},
    {"", "mnuHideColumn", "Hide Column", K::Command, false, "", "", "mnuHideColumnClick"},
    {"", "N1", "", K::Separator, false, "", "", ""},
    {"", "mnuExcludeOtherClasses", "Exclude Other Classes", K::Check, false, "", "Alt+X", "toggleMenuItem"},
    {"", "mnuIncludeClassLeaders", "Include Class Leaders", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuClasses", "Classes", K::Menu, false, "", "", ""},
    {"mnuClasses", "mnuAllClasses", "All", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuHighlightTeamClassLeaderOnly", "Highlight Team Class Leader Only", K::Check, false, "", "", ""},
    {"", "mnuExcludeEmergencyCars", "Exclude Emergency (E) Cars", K::Check, false, "", "", "toggleMenuItem"},
    {"", "N2", "", K::Separator, false, "", "", ""},
    {"", "mnuFont", "Font", K::Command, false, "", "", "mnuFontClick"},
    {"", "mnuTimedRefreshes", "Refresh Rate", K::Command, false, "", "", "mnuTimedRefreshesClick"},
    {"", "mnuSaveCSV", "Save CSV", K::Command, false, "", "Ctrl+S", "mnuSaveCSVClick"},
    {"", "mnuPrint", "Print", K::Command, false, "", "Ctrl+P", "mnuPrintClick"},
    {"", "mnuClose", "Close", K::Command, false, "", "F9", "close"},
    {"", "mnuRefresh", "Refresh", K::Command, false, "", "F5", "mnuRefreshClick"},
    {"", "mnuResetColumns", "Reset Columns", K::Command, false, "", "", "ResetColumns"},
    {"", "mnuSaveLayout", "Save Layout", K::Command, false, "", "", "SaveLayout"},
    {"", "mnuCopyDatatoClipboard", "Copy Data to Clipboard", K::Command, false, "", "Ctrl+C", "CopyDatatoClipboard"},
    {"", "mnuCopyImageToClipboard", "Copy Image To Clipboard", K::Command, false, "", "Ctrl+Shift+C", "CopyImageToClipboard"},
    {"", "mnuDocktoMain", "Dock to Main", K::Check, false, "", "", "DocktoMain"},
    {"", "mnuDocktoResults", "Dock to Results", K::Check, false, "", "", "DocktoMain"},
    {"", "mnuOpenOnCaution", "Open On Caution", K::Check, true, "", "", ""},
};

// Applied at the end of construction, after the settings are loaded, so a mark that an older
// settings file holds for one of these items cannot outlast the rule given here.
const TMenuFixRule kFixes[] = {
    {F::HideDisable, "mnuClearFreeze"},
    {F::HideDisable, "mnuFreezeField"},
    {F::HideDisable, "mnuBlendLine"},
    {F::HideDisable, "mnuRestart"},
    {F::HideDisable, "mnuStartGrid"},
    {F::HideDisable, "mnuSetLeader"},
    {F::HideUncheck, "mnuHighlightLDTeamClassOnly"},
    {F::HideDisableUncheck, "mnuLapDownAFTERCaution"},
    {F::HideDisable, "mnuAutoFreezeField"},
    {F::Hide, "mnuHighlightLSP"},
    {F::Hide, "mnuLSPThresholds"},
    {F::HideUncheck, "mnuExcludeOtherClasses"},
    {F::HideUncheck, "mnuIncludeClassLeaders"},
    {F::HideUncheck, "mnuClasses"},
    {F::HideUncheck, "mnuAllClasses"},
    {F::HideDisable, "mnuOpenOnCaution"},
};
// clang-format on

QColor qcolor(TColor c)
{
    // fromRgb ignores any alpha bits, so the result is opaque.
    return QColor::fromRgb(Color32(c));
}

TColor tcolor(const QColor& c)
{
    return WinColor(c.rgb());
}

int resolution()
{
    // Stored times divided by 1000 and then by this value give seconds, so it is the number of
    // time units in a millisecond. With a resolution of 10, a stored 15000 is 1.5 seconds.
    return ResolutionOf(LiveSessionInfo);
}

} // namespace

std::span<const TMenuRow> RunningOrderMenuItems()
{
    return kItems;
}

std::span<const TMenuFixRule> RunningOrderMenuFixes()
{
    return kFixes;
}

// ---- painting ------------------------------------------------------------------------

// A cell's look by its column's title, its text and its row.
static TCellStyle cellStyleOf(const TfrmRunningOrder* form, const QModelIndex& index)
{
    // The model counts data rows from 0, while the order counts them from 1 because its row 0 is
    // the titles, hence the + 1 passed on below. A column beyond the title list gets an empty
    // title instead of an out-of-range read.
    const TRunningOrder& o = form->Order;
    const int col = index.column();
    const QString title = col < o.Grid.Titles.size() ? o.Grid.Titles[col] : QString();
    const TRunningOrderPaintContext cx{&o, form->FormColor};
    return RunningOrderCellStyle(cx, title, index.data().toString(), index.row() + 1);
}

TRunningOrderHeader::TRunningOrderHeader(TfrmRunningOrder* form, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_form(form)
{
}

// Draws a title cell by hand, so that its background can follow the state of the order and its
// text colour can be chosen to contrast with that background.
void TRunningOrderHeader::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const
{
    // A column hidden by width 0 arrives with an empty rectangle and needs no painting.
    if (!rect.isValid())
        return;
    // The titles take the title colour over the fixed colour while the order holds rows.
    const TColor back = HasRows(m_form->Order.CurrentOrder) ? TitleColor : m_form->FixedColor;
    p->save();
    p->fillRect(rect, qcolor(back));
    p->setPen(QColor(0xC0, 0xC0, 0xC0));
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    p->setPen(qcolor(ContrastTextColor(back, clBlack)));
    // Clipping starts after the border lines are drawn. It keeps a title that is wider than its
    // column from running into the neighbouring section.
    p->setClipRect(rect);
    p->drawText(rect, Qt::AlignCenter, model()->headerData(logicalIndex, Qt::Horizontal).toString());
    p->restore();
}

// ---- creation ------------------------------------------------------------------------

TfrmRunningOrder::TfrmRunningOrder(QWidget* mainWindow, bool detach)
    : QWidget(detach ? nullptr : mainWindow, Qt::Window | Qt::WindowStaysOnTopHint), m_main(mainWindow),
      m_detach(detach)
{
    setObjectName(QStringLiteral("frmRunningOrder"));
    setWindowTitle(QStringLiteral("Running Order"));
    lv::resizeWindow(this, QSize(349, 349));
    // The main window's colour is taken over only when this window belongs to the shell's own
    // window; otherwise FormColor keeps its initial value.
    if (Shell() && mainWindow == Shell()->Window())
        FormColor = Shell()->MainWindowColor();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sgdResults = new lv::StringGrid(TRunningOrderGrid::kColumns, 4, this);
    sgdResults->setObjectName(QStringLiteral("sgdResults"));
    // The custom header must be in place before the settings and connections below, since
    // horizontalHeader() returns whichever header is installed at that moment.
    sgdResults->setHorizontalHeader(new TRunningOrderHeader(this, sgdResults));
    sgdResults->horizontalHeader()->setSectionsMovable(true);
    sgdResults->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Hiding a column means giving it width 0, which a larger minimum section size would prevent.
    sgdResults->horizontalHeader()->setMinimumSectionSize(0);
    sgdResults->verticalHeader()->hide();
    sgdResults->verticalHeader()->setDefaultSectionSize(24);
    sgdResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sgdResults->setItemDelegate(new TCellStyleDelegate(
        this, [this](const QStyleOptionViewItem&, const QModelIndex& index) { return cellStyleOf(this, index); }));
    sgdResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgdResults->setSelectionMode(QAbstractItemView::NoSelection);
    // Mouse presses go to the viewport, not to the grid widget, so the filter that records the
    // clicked cell has to sit there.
    sgdResults->viewport()->installEventFilter(this);
    layout->addWidget(sgdResults);
    connect(sgdResults->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        // The grid keeps its titles in the order shown: read them back and
        // write the column file, as a column move does.
        QHeaderView* h = sgdResults->horizontalHeader();
        // Collects titles and widths in the order now seen on screen. If A, B, C is dragged to B,
        // C, A, logicalIndex(0) is 1, so the first title read is B, and the lists end as B, C, A.
        QStringList titles;
        std::vector<int> widths;
        for (int v = 0; v < TRunningOrderGrid::kColumns; ++v) {
            const int l = h->logicalIndex(v);
            titles << Order.Grid.Titles.value(l);
            widths.push_back(Order.Grid.Widths[size_t(l)]);
        }
        // Putting the sections back emits sectionMoved again, which would re-enter this handler.
        // The blocker lasts to the end of the handler, so it covers the refill as well.
        const QSignalBlocker block(h);
        // After step v, positions 0 to v hold logical sections 0 to v, so at the end visual and
        // logical numbers agree again. Other code relies on that, for instance when it uses a
        // clicked visual column as an index into Widths.
        for (int v = 0; v < TRunningOrderGrid::kColumns; ++v)
            h->moveSection(h->visualIndex(v), v);
        Order.Grid.Titles = titles;
        Order.Grid.Widths = widths;
        // The old texts belong to the former column order. They are dropped from both the order's
        // grid and the model, along with the list of changes, and FillGrid then writes them anew
        // under the moved titles.
        std::fill(Order.Grid.Cells.begin(), Order.Grid.Cells.end(), QString());
        Order.Grid.Changed.clear();
        sgdResults->gridModel()->clearRows();
        Order.SaveColumnFields();
        FillGrid();
    });
    connect(sgdResults->verticalHeader(), &QHeaderView::sectionMoved, this, [this] {
        // The fill writes every row where its car stands: the rows go back to their places.
        QHeaderView* h = sgdResults->verticalHeader();
        {
            // The blocker ends with this inner block, before the row move is handled, so the
            // rebuild that follows runs with the header's signals working.
            const QSignalBlocker block(h);
            for (int v = 0; v < h->count(); ++v)
                h->moveSection(h->visualIndex(v), v);
        }
        sgdResultsRowMoved();
    });
    connect(sgdResults->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int size) {
        // While m_shownWidths is empty, as it is until the first syncGrid and again during the one
        // in LoadSettings, a resize comes from the program and is ignored. Otherwise the user's
        // new width goes into both copies, so that syncGrid sees no difference and does not set it
        // again.
        if (col >= 0 && col < TRunningOrderGrid::kColumns && size_t(col) < m_shownWidths.size()) {
            Order.Grid.Widths[size_t(col)] = size;
            m_shownWidths[size_t(col)] = size;
        }
    });

    tmrUpdate = new lv::TSVATimer(this);
    tmrUpdate->setObjectName(QStringLiteral("tmrUpdate"));
    // Interval 0 with the timer off is the event-driven mode: UpdatesOnEvents answers true for it
    // while the window is visible.
    tmrUpdate->setInterval(0);
    tmrUpdate->setEnabled(false);
    tmrUpdate->setOnTimer([this](QObject*) { tmrUpdateTimer(); });

    // Has to come before LoadSettings, which restores check marks into ppmMenu, and before
    // anything that calls pullOptions.
    createMenu();

    // With no program folder both file names stay empty rather than pointing into the current
    // directory.
    Order.ColumnFieldsFile = lv::ProgramFolder.isEmpty() ? QString() : lv::ProgramFolder + QStringLiteral("RunningOrder.fields");
    Order.MovedRowTitlesFile = lv::ProgramFolder.isEmpty() ? QString() : lv::ProgramFolder + QStringLiteral("RunningOrder.ini");
    // These callbacks let the order measure text in the grid's current font and ask for a new
    // layout without knowing the widget. They capture this, and Order is a member, so they do not
    // outlive the window.
    Order.TextWidth = [this](const QString& text) { return sgdResults->fontMetrics().horizontalAdvance(text); };
    Order.Relayout = [this] { relayout(); };
    FixedColor = TitleColor;
    Order.DisplayPrecision = 3;

    if (m_detach || lv::detachedPopups())
        lv::makeDetached(this);
    // Another window dropped on this one, floating, gathers both into the dock host.
    lv::makeFloatingDockSite(this);
    // Settings come first because they restore the dock marks that DocktoMain then acts on. The
    // null sender tells it that no menu item was clicked.
    LoadSettings();
    DocktoMain(nullptr);
    if (isWindow())
        lv::PullWholeOnDesktop(this);
    // Creation fixes, over whatever the settings file said.
    m_menu.applyFixes(kFixes);
    Order.SnapshotLap = -1;
    // The fixes may have changed check marks since LoadSettings laid out the titles, so the
    // options are read and the layout is done once more.
    UpdateTitles();
}

TfrmRunningOrder::~TfrmRunningOrder()
{
    // hideEvent tests this flag, so a hide that comes during destruction does not save settings
    // from a half-destroyed window.
    m_destroying = true;
    // The link is cleared only while it still names this window; a newer window that has taken it
    // over keeps it.
    if (RunningOrderLink == this)
        RunningOrderLink = nullptr;
    // The splitter is a child of the strip's container, not of this window, so it would stay
    // behind in the strip if it were not deleted here. A null pointer is harmless to delete.
    delete splRunningOrder.data();
}

void TfrmRunningOrder::createMenu()
{
    // Builds the menu from the table and ties the handler names in its rows to member functions.
    // Rows with an empty handler name, such as mnuPause, have no immediate effect: their mark is
    // picked up by the next pullOptions.
    m_menu.build(this, kItems);
    ppmMenu = m_menu.menu("ppmMenu");
    // Stored as a property, so that code which has only the menu can find the grid it belongs to.
    ppmMenu->setProperty("PopupComponent", QVariant::fromValue<QObject*>(sgdResults));
    using C = TMenuTable::TCommand;
    // The names must match the handler column of the table exactly. toggleMenuItem and DocktoMain
    // serve several rows and receive the action, because they tell the rows apart by its object
    // name.
    m_menu.connectCommands({
        {QStringLiteral("toggleMenuItem"), C([this](QAction* a) { toggleMenuItem(a); })},
        {QStringLiteral("ClearFreeze"), C([this](QAction*) { ClearFreeze(); })},
        {QStringLiteral("FreezeFieldClick"), C([this](QAction*) { FreezeFieldClick(); })},
        {QStringLiteral("mnuUndoClick"), C([this](QAction*) { mnuUndoClick(); })},
        {QStringLiteral("SetLeader"), C([this](QAction*) { SetLeader(); })},
        {QStringLiteral("setGapPrecision"), C([this](QAction*) { setGapPrecision(); })},
        {QStringLiteral("SetHighlightGap"), C([this](QAction*) { SetHighlightGap(); })},
        {QStringLiteral("setPassAroundColor"), C([this](QAction*) { setPassAroundColor(); })},
        {QStringLiteral("mnuHideColumnClick"), C([this](QAction*) { mnuHideColumnClick(); })},
        {QStringLiteral("mnuFontClick"), C([this](QAction*) { mnuFontClick(); })},
        {QStringLiteral("mnuTimedRefreshesClick"), C([this](QAction*) { mnuTimedRefreshesClick(); })},
        {QStringLiteral("mnuSaveCSVClick"), C([this](QAction*) { mnuSaveCSVClick(); })},
        {QStringLiteral("mnuPrintClick"), C([this](QAction*) { mnuPrintClick(); })},
        {QStringLiteral("close"), C([this](QAction*) { close(); })},
        {QStringLiteral("mnuRefreshClick"), C([this](QAction*) { mnuRefreshClick(); })},
        {QStringLiteral("ResetColumns"), C([this](QAction*) { UpdateTitles(true); })},
        {QStringLiteral("SaveLayout"), C([this](QAction*) { SaveLayout(); })},
        {QStringLiteral("CopyDatatoClipboard"), C([this](QAction*) { CopyDatatoClipboard(); })},
        {QStringLiteral("CopyImageToClipboard"), C([this](QAction*) { CopyImageToClipboard(); })},
        {QStringLiteral("DocktoMain"), C([this](QAction* a) { DocktoMain(a); })},
    });

    sgdResults->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgdResults, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // ppmMenuPopup: "Classes" stays hidden.
        if (QAction* a = m_menu.item("mnuClasses"))
            a->setVisible(false);
        // A scroll area reports the position of a context menu request in viewport coordinates, so
        // the viewport does the mapping; using the grid itself would shift the menu by the header
        // and frame.
        ppmMenu->popup(sgdResults->viewport()->mapToGlobal(at));
    });
}

// ---- between the menu, the orders and the grid -----------------------------------------

void TfrmRunningOrder::pullOptions()
{
    // Copies the window's state into the order: check marks, floating or docked, and the timer
    // interval. Commands call it before they hand over to Order, since a menu click alone does not
    // touch Order.Options.
    if (m_optionItems.empty()) {
        // The items the orders read, looked up once: a rebuild runs at every crossing.
        const std::pair<const char*, bool TRunningOrderOptions::*> items[] = {
            {"mnuPause", &TRunningOrderOptions::Pause},
            {"mnuStartGrid", &TRunningOrderOptions::StartGrid},
            {"mnuRestart", &TRunningOrderOptions::Restart},
            {"mnuBlendLine", &TRunningOrderOptions::BlendLine},
            {"mnuLiveRank", &TRunningOrderOptions::LiveRank},
            {"mnuHideInactive", &TRunningOrderOptions::HideInactive},
            {"mnuExcludeEmergencyCars", &TRunningOrderOptions::ExcludeEmergencyCars},
            {"mnuShowLastName", &TRunningOrderOptions::ShowLastName},
            {"mnuShowSpeed", &TRunningOrderOptions::ShowSpeed},
            {"mnuShowLastCaronLap", &TRunningOrderOptions::ShowLastCaronLap},
            {"mnuShowDetails", &TRunningOrderOptions::ShowDetails},
            {"mnuGap2Us", &TRunningOrderOptions::Gap2Us},
            {"mnuShowDriver", &TRunningOrderOptions::ShowDriver},
            {"mnuPostPitCar", &TRunningOrderOptions::PostPitCar},
            {"mnuHighlightLeadLap", &TRunningOrderOptions::HighlightLeadLap},
            {"mnuShadedRows", &TRunningOrderOptions::ShadedRows},
            {"mnuHighlightTeamCars", &TRunningOrderOptions::HighlightTeamCars},
        };
        for (const auto& [name, member] : items)
            m_optionItems.push_back({m_menu.item(name), member});
    }
    // An item that was not found in the menu counts as unchecked.
    for (const auto& [action, member] : m_optionItems)
        Order.Options.*member = action && action->isChecked();
    Order.Floating = !Docked();
    // Taken from the running timer, so that pushOptions later sees a difference only if the order
    // itself has changed the interval.
    Order.TimerInterval = int(tmrUpdate->interval());
}

// The counterpart of pullOptions, called after the order has worked. It writes back three marks
// only; the other marks are the user's choice and travel one way, from menu to order.
void TfrmRunningOrder::pushOptions()
{
    // The freeze unchecks the snapshot modes.
    m_menu.setChecked("mnuStartGrid", Order.Options.StartGrid);
    m_menu.setChecked("mnuRestart", Order.Options.Restart);
    m_menu.setChecked("mnuBlendLine", Order.Options.BlendLine);
    syncTimer();
    syncGrid();
}

// Compares first, so that the many pushes during a race leave a running timer alone instead of
// setting its interval afresh on every crossing.
void TfrmRunningOrder::syncTimer()
{
    if (int(tmrUpdate->interval()) != Order.TimerInterval) {
        // A negative interval would turn into a huge number in the unsigned conversion, so it is
        // raised to 0, and the next line switches the timer off.
        tmrUpdate->setInterval(quint32(std::max(Order.TimerInterval, 0)));
        tmrUpdate->setEnabled(Order.TimerInterval > 0);
    }
}

// Brings the widget in line with Order.Grid while writing as little as possible: all cells when
// the row count differs, otherwise the cells listed in Changed. Titles and widths are compared
// with the copies last shown.
void TfrmRunningOrder::syncGrid()
{
    TRunningOrderGrid& g = Order.Grid;
    lv::StringGridModel* m = sgdResults->gridModel();
    if (m->gridRowCount() != g.RowCount) {
        m->setGridRowCount(g.RowCount);
        // Rows the model gained are empty; write what the texts hold for them.
        g.Changed.clear();
        for (int r = 1; r < g.RowCount; ++r)
            for (int c = 0; c < TRunningOrderGrid::kColumns; ++c)
                m->setCell(c, r, g.cell(c, r));
    } else if (!g.Changed.empty()) {
        // One signal for the rows written: a crossing rewrites many cells at once.
        int top = g.RowCount, bottom = 0, left = TRunningOrderGrid::kColumns, right = -1;
        {
            const QSignalBlocker quiet(m);
            // A changed cell is stored as one running index, row by row. With ten columns, index
            // 23 is row 2, column 3. Row 0 is skipped because titles are handled below, and so are
            // rows that a shrinking grid has since lost.
            for (const int i : g.Changed) {
                const int r = i / TRunningOrderGrid::kColumns;
                const int c = i % TRunningOrderGrid::kColumns;
                if (r < 1 || r >= g.RowCount)
                    continue;
                // The signals of the single writes are muted here, so the rectangle gathered
                // alongside is the only way the view learns what to repaint.
                m->setCell(c, r, g.Cells[size_t(i)]);
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
            }
        }
        // One rectangle spans all written cells: changes at row 3, column 1 and row 5, column 4
        // report rows 3 to 5 and columns 1 to 4. Model rows start at 0, hence the - 1. If every
        // entry was skipped, right is still -1 and nothing is sent.
        if (right >= 0)
            Q_EMIT m->dataChanged(m->index(top - 1, left), m->index(bottom - 1, right), {Qt::DisplayRole, Qt::EditRole});
    }
    g.Changed.clear();
    // LoadSettings empties the shown copies on purpose, which makes both comparisons fail and
    // forces a full write of titles and widths.
    if (m_shownTitles != g.Titles) {
        for (int c = 0; c < TRunningOrderGrid::kColumns; ++c)
            m->setCell(c, 0, g.Titles.value(c));
        m_shownTitles = g.Titles;
    }
    if (m_shownWidths != g.Widths) {
        for (int c = 0; c < TRunningOrderGrid::kColumns; ++c)
            sgdResults->setColWidth(c, g.Widths[size_t(c)]);
        m_shownWidths = g.Widths;
    }
    if (windowTitle() != Order.Caption)
        setWindowTitle(Order.Caption);
}

// Fits a floating window to its columns and leaves the height alone. A docked window returns
// early, as its width is set by the strip.
void TfrmRunningOrder::resizeToColumns()
{
    if (!isWindow())
        return;
    int sum = 0;
    for (const int w : Order.Grid.Widths)
        sum += w;
    // The grid's frame and scroll bar stand for the window's frame.
    const int frame = 2 * sgdResults->frameWidth() + sgdResults->verticalScrollBar()->sizeHint().width();
    // Grid lines add one pixel per column when shown. With a frame width of 1 and a scroll bar of
    // 17, frame is 19, and the window becomes 19 + kColumns + the sum of the widths.
    lv::resizeWindow(this, QSize(frame + (sgdResults->showGrid() ? TRunningOrderGrid::kColumns : 0) + sum, height()));
}

// With reset set, as the Reset Columns command does, the order is told to start its columns
// afresh; otherwise the present columns are kept as a basis. The timer is not touched, because
// only the grid and the window width are synchronised here.
void TfrmRunningOrder::UpdateTitles(bool reset)
{
    pullOptions();
    Order.UpdateTitles(reset);
    syncGrid();
    resizeToColumns();
}

// Runs when the order calls its Relayout callback. It uses the options as the order holds them,
// without a pull at the start; if the window is visible, FormShow goes on to BuildOrder, which
// does pull them.
void TfrmRunningOrder::relayout()
{
    Order.UpdateTitles();
    syncGrid();
    resizeToColumns();
    if (isVisible())
        FormShow();
}

// The view argument is not needed, because the order already holds what the grid shows.
void TfrmRunningOrder::draw(const TDisplayView&)
{
    FillGrid();
}

// Refills the cells from the order as it stands, without recalculating it; BuildOrder is the call
// that recalculates. The pull before and the push after are the frame that most commands in this
// class repeat.
void TfrmRunningOrder::FillGrid()
{
    pullOptions();
    Order.FillGrid();
    pushOptions();
}

// ---- TRunningOrderLink ---------------------------------------------------------------

void TfrmRunningOrder::flushPendingBuild()
{
    // The line-up reads the current order as the last crossing left it; the
    // rebuild after the pass still runs, for what came after this crossing.
    if (m_buildPending) {
        // BuildOrder clears m_buildPending, so the flag is set again afterwards. In the opposite
        // sequence the queued call would find nothing pending and skip the later rebuild.
        BuildOrder();
        m_buildPending = true;
    }
}

// Merges rebuilds when DeferEventBuilds is on. If three crossings arrive in one pass of the event
// loop, the first queues a call, the other two find m_buildQueued set, and a single BuildOrder
// covers all three.
void TfrmRunningOrder::BuildOrderOnEvent()
{
    if (!DeferEventBuilds) {
        BuildOrder();
        return;
    }
    m_buildPending = true;
    if (m_buildQueued)
        return;
    m_buildQueued = true;
    // Passing this as the context makes Qt drop the queued call if the window is destroyed before
    // it runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before building, so that an event raised during BuildOrder can queue another
            // call. m_buildPending is tested separately because a direct BuildOrder may have done
            // the work in the meantime.
            m_buildQueued = false;
            if (m_buildPending)
                BuildOrder();
        },
        Qt::QueuedConnection);
}

// While a restart order exists, a deferred rebuild is carried out before the new crossing is
// recorded; otherwise the line-up would be worked out from an order that lacks the previous
// crossing.
void TfrmRunningOrder::RecordCrossing(const TCompetitorInfo& competitor)
{
    if (HasRows(Order.RestartOrder))
        flushPendingBuild();
    pullOptions();
    Order.RecordCrossing(competitor);
    pushOptions();
}

// Follows the same sequence as RecordCrossing, including the early rebuild, but hands the crossing
// to the order's blend line handling.
void TfrmRunningOrder::RecordBlendedCrossing(const TCompetitorInfo& competitor)
{
    if (HasRows(Order.RestartOrder))
        flushPendingBuild();
    pullOptions();
    Order.RecordBlendedCrossing(competitor);
    pushOptions();
}

// Tells callers whether a crossing should lead to a rebuild here. A hidden window can skip the
// work because FormShow rebuilds when it is shown again, and with a running timer the ticks do the
// updating.
bool TfrmRunningOrder::UpdatesOnEvents() const
{
    return isVisible() && tmrUpdate->interval() == 0;
}

void TfrmRunningOrder::BuildOrder()
{
    // Cleared at the start, so that a request made while the order is being built stays pending
    // instead of being wiped at the end.
    m_buildPending = false;
    pullOptions();
    Order.BuildOrder();
    pushOptions();
}

void TfrmRunningOrder::tmrUpdateTimer()
{
    pullOptions();
    Order.TimerTick();
    pushOptions();
}

// ---- form events ---------------------------------------------------------------------

void TfrmRunningOrder::FormShow()
{
    // Docked on a page that is not shown: nothing to lay out yet.
    if (!isWindow() && !lv::shownWhereDocked(this))
        return;
    // FormShow serves as the general refresh, not just for the show event: relayout, a new font
    // and a moved row come through here too. It sets colours and row height first and rebuilds
    // afterwards.
    Order.Filling = false;
    if (Shell() && m_main && m_main == Shell()->Window())
        FormColor = Shell()->MainWindowColor();
    if (Order.FreezeLap >= 0 && Order.FreezeLine >= 0)
        FixedColor = clSilver;
    else if (!HasRows(Order.FrozenOrder))
        FixedColor = TitleColor;
    else if (m_menu.checked("mnuBlendLine"))
        FixedColor = clAqua;
    else
        FixedColor = clYellow;
    // Row height follows the font with two spare pixels, so a font with a height of 18 gives rows
    // of 20.
    sgdResults->verticalHeader()->setDefaultSectionSize(sgdResults->fontMetrics().height() + 2);
    if (splRunningOrder && (m_menu.checked("mnuDocktoMain") || m_menu.checked("mnuDocktoResults")))
        splRunningOrder->show();
    BuildOrder();
    // syncGrid reports changed texts only. Colours can change while the texts stay the same, so
    // the whole viewport is repainted.
    sgdResults->viewport()->update();
}

void TfrmRunningOrder::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TfrmRunningOrder::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised.
    // The user has not closed the window then, so nothing is saved and the focus is left where it
    // is.
    if (m_destroying || event->spontaneous())
        return;
    SaveSettingsToCopy();
    // A floating window hands activation back to the main window, so that the keyboard does not
    // end up in another program.
    if (m_main && isWindow())
        m_main->activateWindow();
}

void TfrmRunningOrder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Recorded while floating only. Were docked sizes stored too, the window would lose the place
    // it should return to when it is floated.
    if (isWindow())
        FloatBounds = lv::normalBounds(this);
}

void TfrmRunningOrder::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isWindow())
        FloatBounds = lv::normalBounds(this);
}

// Records the clicked cell for the commands that need one, then lets a single press continue to
// the grid. A left double click is consumed after the hide-car question, so the grid does not
// handle it as well.
bool TfrmRunningOrder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgdResults->viewport()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto* me = static_cast<QMouseEvent*>(event);
            const QModelIndex index = sgdResults->indexAt(me->position().toPoint());
            // Outside the cells both numbers are -1. Inside, the row is shifted by one to match
            // the order's counting, in which row 0 is the titles.
            const int col = index.isValid() ? sgdResults->horizontalHeader()->visualIndex(index.column()) : -1;
            const int row = index.isValid() ? index.row() + 1 : -1;
            sgdResultsMouseDown(col, row);
            if (event->type() == QEvent::MouseButtonDblClick && me->button() == Qt::LeftButton) {
                sgdResultsDblClick(col, row);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmRunningOrder::sgdResultsMouseDown(int col, int row)
{
    // Kept after the click because Set Leader and Hide Column run later from the menu and act on
    // this cell. A right click passes through here before its menu opens, so the menu refers to
    // the cell under the mouse.
    ClickedCol = col;
    ClickedRow = row;
}

// ---- settings ------------------------------------------------------------------------

void TfrmRunningOrder::LoadSettings(lv::IniFile* given)
{
    // Reads from the given settings, or from the program's settings file when none are passed. The
    // caller keeps ownership, and the pointer is not stored.
    lv::IniFile own;
    if (!given)
        own.load(ProgramSettingsFile());
    lv::IniFile& ini = given ? *given : own;
    const QString s = Section();

    QRect r = geometry();
    lv::NoteSavedPlace(this, ini, s);
    r.moveLeft(ini.readInteger(s, QStringLiteral("Left"), 0));
    r.moveTop(ini.readInteger(s, QStringLiteral("Top"), 0));
    r.setWidth(ini.readInteger(s, QStringLiteral("Width"), width()));
    r.setHeight(ini.readInteger(s, QStringLiteral("Height"), height()));
    // A floating window is placed so that it lies whole on the desktop. For a docked one the
    // position has no meaning, so only the size is used.
    if (isWindow()) {
        lv::placeWindow(this, r, lv::TDesktopRule::Whole);
    } else {
        resize(r.size());
    }
    QFont f = sgdResults->font();
    f.setFamily(ini.readString(s, QStringLiteral("Font"), f.family()));
    const int size = ini.readInteger(s, QStringLiteral("FontSize"), f.pointSize());
    // Qt reports a point size of -1 for a font that was sized in pixels, and that value can reach
    // the settings too. setPointSize must not be given it, so the current size stays.
    if (size > 0)
        f.setPointSize(size);
    sgdResults->setFont(f);
    lv::LoadMenuStates(ppmMenu, ini, s);
    Order.GapThreshold = ini.readInteger(s, QStringLiteral("GapThreshold"), 0);
    Order.CautionGapThreshold = ini.readInteger(s, QStringLiteral("CautionGapThreshold"), 0);
    // Set after LoadMenuStates, because this mark is derived: it shows whether either threshold is
    // above 0, whatever mark was saved.
    m_menu.setChecked("mnuHighlightGap", Order.GapThreshold > 0 || Order.CautionGapThreshold > 0);

    if (ini.readBool(s, QStringLiteral("Docked"), false)) {
        const QString site = ini.readString(s, QStringLiteral("DockSite"));
        const bool strip = site == QLatin1String(kMainStripSite) || site == QLatin1String(kResultsStripSite);
        m_menu.setChecked("mnuDocktoMain", site == QLatin1String(kMainStripSite));
        m_menu.setChecked("mnuDocktoResults", site == QLatin1String(kResultsStripSite));
        // Called for its side effect. It installs the drop handler that adds the splitter and
        // fixes the width, and this must exist before restoreDockPlace puts the window into the
        // strip.
        if (strip)
            stripSite(site == QLatin1String(kResultsStripSite));
        // Last chance to note the floating place before docking changes the geometry.
        if (isWindow())
            FloatBounds = lv::normalBounds(this);
        if (lv::restoreDockPlace(this, true, site, {QLatin1String(kMainStripSite), QLatin1String(kResultsStripSite)}))
            show();
    } else if (Docked()) {
        // The settings say floating while the window is docked. Both marks are cleared before it
        // is floated, or the next DocktoMain would put it straight back into a strip.
        m_menu.setChecked("mnuDocktoMain", false);
        m_menu.setChecked("mnuDocktoResults", false);
        floatWindow();
        setVisible(ini.readBool(s, QStringLiteral("Visible"), false));
    }
    PassAroundColor = ini.readInteger(s, QStringLiteral("PassAroundColor"), 255);
    Order.DisplayPrecision = ini.readInteger(s, QStringLiteral("DisplayPrecision"), Order.DisplayPrecision);
    lv::LoadGridColumns(sgdResults, ini);
    // The column layout was loaded into the widget, so here, unlike elsewhere, data flows from the
    // widget to the order. An empty title in the widget does not replace the order's own title.
    for (int c = 0; c < TRunningOrderGrid::kColumns; ++c) {
        const QString t = sgdResults->cells(c, 0);
        if (!t.isEmpty())
            Order.Grid.Titles[c] = t;
        Order.Grid.Widths[size_t(c)] = sgdResults->colWidth(c);
    }
    // With both copies empty, the UpdateTitles below writes every title and width, and the resize
    // handler ignores the signals that this causes.
    m_shownTitles.clear();
    m_shownWidths.clear();
    UpdateTitles();
    if (isWindow())
        lv::PullWholeOnDesktop(this);
}

void TfrmRunningOrder::SaveSettings(lv::IniFile& ini)
{
    const QString s = Section();
    // Left and Top are written only while floating. A docked window has no useful screen position,
    // and skipping them leaves any earlier values in the settings untouched.
    if (Docked()) {
        ini.writeBool(s, QStringLiteral("Docked"), true);
        ini.writeString(s, QStringLiteral("DockSite"), lv::dockSiteName(this));
    } else {
        ini.writeBool(s, QStringLiteral("Docked"), false);
        const QRect r = lv::normalBounds(this);
        ini.writeInteger(s, QStringLiteral("Left"), r.left());
        ini.writeInteger(s, QStringLiteral("Top"), r.top());
    }
    // Width and height are stored in both cases, using the normal bounds for a floating window so
    // that a maximised size is not what gets remembered.
    const QRect r = isWindow() ? lv::normalBounds(this) : geometry();
    ini.writeInteger(s, QStringLiteral("Width"), r.width());
    ini.writeInteger(s, QStringLiteral("Height"), r.height());
    ini.writeString(s, QStringLiteral("Font"), sgdResults->font().family());
    ini.writeInteger(s, QStringLiteral("FontSize"), sgdResults->font().pointSize());
    lv::SaveMenuStates(ppmMenu, ini, s);
    ini.writeInteger(s, QStringLiteral("GapThreshold"), Order.GapThreshold);
    ini.writeInteger(s, QStringLiteral("CautionGapThreshold"), Order.CautionGapThreshold);
    ini.writeInteger(s, QStringLiteral("PassAroundColor"), PassAroundColor);
    ini.writeInteger(s, QStringLiteral("DisplayPrecision"), Order.DisplayPrecision);
    ini.writeBool(s, QStringLiteral("Visible"), isVisible());
    lv::SaveGridColumns(sgdResults, ini);
    Order.SaveMovedRowTitles();
}

void TfrmRunningOrder::sgdResultsRowMoved()
{
    // Must be set before FormShow, whose rebuild is the order's first chance to see that the user
    // has moved a row.
    Order.RowMoved = true;
    FormShow();
}

void TfrmRunningOrder::SaveSettingsToCopy()
{
    // Hiding writes into a copy only: the main Save Settings writes the file.
    lv::IniFile copy(SettingsFileWithExtension(QStringLiteral(".ini")));
    SaveSettings(copy);
}

// ---- placement -----------------------------------------------------------------------

namespace {

// The strip's splitter: dragging it changes the width of the window to its right.
class TStripSplitter : public QWidget {
public:
    // The splitter lives in the strip's container and watches the window to its right. The strip
    // is held by a guarded pointer because the two widgets have different parents and either may
    // go first.
    TStripSplitter(QWidget* parent, QWidget* strip) : QWidget(parent), m_strip(strip)
    {
        setObjectName(QStringLiteral("splRunningOrder"));
        setCursor(Qt::SplitHCursor);
        setFixedWidth(4);
    }

protected:
    // Global coordinates are used because the splitter itself moves as the width changes, which
    // would distort local ones.
    void mousePressEvent(QMouseEvent* e) override { m_from = e->globalPosition().toPoint().x(); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!m_strip || !(e->buttons() & Qt::LeftButton))
            return;
        const int x = e->globalPosition().toPoint().x();
        // Moving left widens the strip: from 500 to 480 with a width of 300 gives 300 - (-20) =
        // 320. The width never falls below 20, so the window stays visible.
        m_strip->setFixedWidth(std::max(m_strip->width() - (x - m_from), 20));
        // The start point moves along, so each event adds just the distance covered since the
        // previous one.
        m_from = x;
    }

private:
    QPointer<QWidget> m_strip;
    int m_from = 0;
};

} // namespace

void TfrmRunningOrder::floatWindow()
{
    // Hidden rather than deleted, because placeStrip uses the same splitter again at the next
    // docking.
    if (splRunningOrder)
        splRunningOrder->hide();
    // placeStrip fixes the width, which sets minimum and maximum to the same value. Both limits
    // must be lifted here, or the floating window could not be resized sideways.
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    lv::floatForm(this, FloatBounds.isValid() ? &FloatBounds : nullptr);
    // Back with the main window, whose window it belongs to.
    if (!m_detach && !lv::detachedPopups() && m_main && isWindow() && parentWidget() != m_main) {
        // setParent hides a widget and can change its geometry, so visibility and bounds are noted
        // first and restored once the window belongs to the main window again.
        const bool shown = isVisible();
        const QRect r = lv::normalBounds(this);
        setParent(m_main, windowFlags() | Qt::Window);
        lv::setWindowBounds(this, r);
        setVisible(shown);
    }
}

// Finds one of the two strips and prepares it for this window, so it is more than a lookup. It
// returns null if there is no shell, no such site or no widget behind the site.
lv::DockSite* TfrmRunningOrder::stripSite(bool results)
{
    // The main window makes both strips; they are found by name.
    TShell* shell = Shell();
    lv::DockSite* site = shell ? shell->FindDockSite(QLatin1String(results ? kResultsStripSite : kMainStripSite)) : nullptr;
    if (!site || !site->widget())
        return nullptr;
    QWidget* container = site->widget();
    // The handler is stored in the site, which can live longer than this window. The guarded
    // pointer lets it do nothing then, and other windows dropped on the same site are ignored as
    // well.
    const QPointer<TfrmRunningOrder> self(this);
    site->setDropHandler([self, container](QWidget* form) {
        if (self && form == self)
            self->placeStrip(container);
    });
    return site;
}

void TfrmRunningOrder::placeStrip(QWidget* container)
{
    // The site put the window last in the row: the splitter goes just before it.
    auto* box = qobject_cast<QBoxLayout*>(container->layout());
    if (!splRunningOrder)
        splRunningOrder = new TStripSplitter(container, this);
    else
        splRunningOrder->setParent(container);
    if (box) {
        // Taken out first, so that indexOf(this) is counted without the splitter. If the window
        // then stands at index 2, inserting at 2 pushes it to 3 and leaves the splitter directly
        // on its left.
        box->removeWidget(splRunningOrder);
        box->insertWidget(box->indexOf(this), splRunningOrder);
    }
    // The strip takes the width the window had while floating, or its present width if no floating
    // place is known, but at least 20 pixels.
    setFixedWidth(std::max(FloatBounds.isValid() ? FloatBounds.width() : width(), 20));
    splRunningOrder->show();
}

// Makes the placement match the two dock marks. The menu passes the clicked item; the constructor
// passes null, so the marks from the settings are applied as they are.
void TfrmRunningOrder::DocktoMain(QAction* sender)
{
    // The two places exclude each other.
    if (sender && sender->isChecked())
        m_menu.setChecked(sender->objectName() == QLatin1String("mnuDocktoMain") ? "mnuDocktoResults" : "mnuDocktoMain",
                          false);
    // Docking is offered only for a window that belongs to the shell's main window; for other
    // owners the method ends here.
    QWidget* main = Shell() && m_main == Shell()->Window() ? m_main.data() : nullptr;
    if (!main)
        return;
    // If both marks are set, which a null sender does not sort out, the results strip wins.
    const bool results = m_menu.checked("mnuDocktoResults");
    if (results || m_menu.checked("mnuDocktoMain")) {
        lv::DockSite* site = stripSite(results);
        // A window already in the wanted strip is left alone, so repeated calls neither dock it
        // again nor overwrite its floating place.
        if (site && lv::DockSite::holding(this) != site) {
            // Docking adds a strip that may push the main window wider, so its width is noted
            // before and restored after.
            const int mainWidth = main->width();
            if (isWindow())
                FloatBounds = lv::normalBounds(this);
            lv::dockForm(this, site);
            lv::resizeWindow(main, QSize(mainWidth, main->height()));
        }
        return;
    }
    // Neither: out of the main window or its top panel, nothing else.
    lv::DockSite* holder = lv::DockSite::holding(this);
    if (holder && (holder->name() == QLatin1String(kResultsStripSite) || holder->name() == QLatin1String(kMainStripSite)))
        floatWindow();
}

// ---- commands ------------------------------------------------------------------------

std::optional<QString> TfrmRunningOrder::ask(const QString& title, const QString& prompt, const QString& text)
{
    // A handler set in Dialogs replaces the built-in dialog. An empty optional means the user
    // cancelled, which callers can tell apart from an empty text that was confirmed.
    if (Dialogs.InputText)
        return Dialogs.InputText(title, prompt, text);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

// Applies a changed mark: it settles conflicts between the snapshot modes, builds the caption,
// takes a snapshot if a mode asks for one, and recalculates. A null sender skips the parts that
// depend on which item was clicked.
void TfrmRunningOrder::toggleMenuItem(QAction* sender)
{
    pullOptions();
    TRunningOrder& o = Order;
    const QString name = sender ? sender->objectName() : QString();
    if (!HasRows(o.FrozenOrder)) {
        o.Caption = QStringLiteral("Running Order");
    } else {
        // The first frozen entry stands at index 1, and laps are stored from 0, so a stored 11
        // reads as lap 12. The time becomes seconds: with a resolution of 10, 36000000 / 1000 / 10
        // is 3600.
        o.Caption = QStringLiteral("Freeze on Lap ") + QString::number(o.FrozenOrder[1].Lap + 1) + QStringLiteral(" at ")
            + FormatTimeValue(true, 4, double(o.FrozenOrder[1].CrossingTime) / 1000.0 / resolution());
        FormColor = clYellow;
    }
    if (m_menu.checked("mnuLiveRank"))
        o.Caption += QStringLiteral(" (Live Rank)");
    // Start Grid and Restart exclude each other, and the one just clicked wins. Without these two
    // tests, the chain below would prefer Start Grid even after a click on Restart.
    if (name == QLatin1String("mnuStartGrid") && m_menu.checked("mnuStartGrid"))
        m_menu.setChecked("mnuRestart", false);
    if (name == QLatin1String("mnuRestart") && m_menu.checked("mnuRestart"))
        m_menu.setChecked("mnuStartGrid", false);
    if (name == QLatin1String("mnuAllClasses")) {
        if (QMenu* classes = findChild<QMenu*>(QStringLiteral("mnuClasses"))) {
            // "All" acts as a button: it checks the whole submenu, itself included, and its own
            // mark is removed right afterwards.
            for (QAction* a : classes->actions())
                a->setChecked(true);
        }
        m_menu.setChecked("mnuAllClasses", false);
    }
    if (QAction* a = m_menu.item("mnuHighlightLL"))
        a->setVisible(false);
    if (QAction* a = m_menu.item("mnuIncludeClassLeaders"))
        a->setVisible(false);
    // One mode at most takes effect, in the order Start Grid, Restart, BlendLine, and the chosen
    // branch clears the marks of the others. Restart replaces the caption, while the other two add
    // to it.
    if (m_menu.checked("mnuStartGrid")) {
        o.Caption += QStringLiteral(" Start Grid");
        m_menu.setChecked("mnuBlendLine", false);
        m_menu.setChecked("mnuRestart", false);
        // One blank entry fills index 0, which leaves no frozen rows, so an earlier freeze does
        // not remain beside the start grid.
        o.FrozenOrder.assign(1, {});
        o.SnapshotLap = o.SnapshotLine = -1;
        // The marks have just changed, so the options are read again before the snapshot;
        // otherwise it would still see BlendLine or Restart as set.
        pullOptions();
        o.SnapshotStartGrid();
    } else if (m_menu.checked("mnuRestart")) {
        o.Caption = QStringLiteral("ReStart");
        m_menu.setChecked("mnuBlendLine", false);
        m_menu.setChecked("mnuStartGrid", false);
        o.SnapshotLap = o.SnapshotLine = -1;
        pullOptions();
        o.SnapshotRestart();
    } else if (m_menu.checked("mnuBlendLine")) {
        m_menu.setChecked("mnuStartGrid", false);
        m_menu.setChecked("mnuRestart", false);
        o.Caption += QStringLiteral(" BlendLine included");
        FormColor = clBlue;
    }
    if (m_menu.checked("mnuExcludeOtherClasses"))
        o.Caption += QStringLiteral(" - Exclude Other Classes");
    // Titles come before the rebuild and the fill because cells are written by column. The widget
    // is updated once at the end, by pushOptions, and the window width after that, when the column
    // widths are settled.
    pullOptions();
    o.UpdateTitles();
    o.BuildOrder();
    o.FillGrid();
    pushOptions();
    resizeToColumns();
    sgdResults->viewport()->update();
}

void TfrmRunningOrder::mnuFontClick()
{
    std::optional<QFont> f;
    if (Dialogs.ChooseFont) {
        f = Dialogs.ChooseFont(sgdResults->font());
    } else {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, sgdResults->font(), this);
        if (ok)
            f = chosen;
    }
    if (!f)
        return;
    sgdResults->setFont(*f);
    // The row height depends on the font, and FormShow recomputes it before rebuilding the order.
    FormShow();
}

void TfrmRunningOrder::setGapPrecision()
{
    const auto answer = ask(QStringLiteral("Gap Precision"), QStringLiteral("Enter number of digits to display"),
                            QString::number(Order.DisplayPrecision));
    int32_t digits = 0;
    // Text that is not a whole number leaves the setting alone, as does cancelling. Numbers are
    // pulled into 0 to 18, so 25 becomes 18.
    if (answer && TryParseInt32(QStringView(*answer).trimmed(), digits))
        Order.DisplayPrecision = std::clamp<int32_t>(digits, 0, 18);
}

void TfrmRunningOrder::SetHighlightGap()
{
    QAction* a = m_menu.item("mnuHighlightGap");
    const double seconds = double(Order.GapThreshold) / 1000.0 / resolution();
    const auto answer = ask(QStringLiteral("Gap Threshold"), QStringLiteral("Gap to highlight, 0 to disable."),
                            lv::IniFile::formatFloat(seconds));
    if (answer) {
        double value = 0;
        // The second attempt accepts a point as the decimal mark, for a text that the first form
        // of the parser rejects.
        if (TryParseDouble(QStringView(*answer).trimmed(), value)
            || TryParseDouble(QStringView(*answer).trimmed(), u'.', value)) {
            // Seconds go back to stored units: with a resolution of 10, 1.5 becomes 1.5 * 1000 *
            // 10 = 15000. The menu text is then made from the stored integer, so it shows the
            // value after rounding.
            Order.GapThreshold = FloatToInt32(RoundHalfEven(value * 1000.0 * resolution()));
            TCellText t;
            t.appendFixed(double(Order.GapThreshold) / 1000.0 / resolution(), std::max(LiveSessionInfo.NullTime, 0), 7);
            if (a)
                a->setText(QStringLiteral("Highlight Gap (") + t.view().toString() + QLatin1Char(')'));
        } else {
            lv::ShowMessage(QLatin1Char('\'') + *answer + QStringLiteral("' is not a valid floating point value"),
                            lv::MessageKind::Error, this);
        }
    }
    // Clicking a checkable item flips its mark before this runs. The mark is put back to what the
    // thresholds say, also after a cancelled or invalid entry.
    if (a)
        a->setChecked(Order.GapThreshold > 0 || Order.CautionGapThreshold > 0);
}

void TfrmRunningOrder::setPassAroundColor()
{
    std::optional<TColor> c;
    if (Dialogs.ChooseColor) {
        c = Dialogs.ChooseColor(PassAroundColor);
    } else {
        const QColor chosen = QColorDialog::getColor(qcolor(PassAroundColor), this);
        // The Qt dialog reports cancelling as an invalid colour, which leaves the present one in
        // place.
        if (chosen.isValid())
            c = tcolor(chosen);
    }
    if (c)
        PassAroundColor = *c;
}

void TfrmRunningOrder::mnuTimedRefreshesClick()
{
    const auto answer = ask(QStringLiteral("Update Interval"), QStringLiteral("Update Interval (ms), 0=event driven"),
                            QString::number(tmrUpdate->interval()));
    int32_t ms = 0;
    // Negative numbers and text that is no number are ignored. 0 is accepted and stops the timer,
    // which returns the window to updating on events.
    if (answer && TryParseInt32(QStringView(*answer).trimmed(), ms) && ms >= 0) {
        Order.TimerInterval = ms;
        syncTimer();
    }
}

void TfrmRunningOrder::mnuSaveCSVClick()
{
    const QString filter = QStringLiteral("CSV|*.csv|All Files|*.*");
    std::optional<QString> file;
    if (Dialogs.SaveFile) {
        file = Dialogs.SaveFile(QStringLiteral("Save CSV"), filter, QStringLiteral("csv"));
    } else {
        lv::FileDialog d(this, QStringLiteral("Save CSV"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("csv"));
        lv::SetFileDialogTypes(&d, filter);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            file = d.selectedFiles().constFirst();
    }
    // An empty name is treated like a cancelled dialog.
    if (!file || file->isEmpty())
        return;
    QString error;
    if (!lv::SaveGridToCsv(sgdResults, *file, &error))
        lv::ShowMessage(error, lv::MessageKind::Error, this);
}

void TfrmRunningOrder::SaveLayout()
{
    const QString filter = QStringLiteral("Configuration Files|*.ini|All Files|*.*");
    std::optional<QString> file;
    if (Dialogs.SaveFile) {
        file = Dialogs.SaveFile(QStringLiteral("Save Layout"), filter, QStringLiteral(".ini"));
    } else {
        lv::FileDialog d(this, QStringLiteral("Save Layout"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("ini"));
        lv::SetFileDialogTypes(&d, filter);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            file = d.selectedFiles().constFirst();
    }
    if (!file || file->isEmpty())
        return;
    lv::IniFile ini(*file);
    // Stores the grid's columns only; fonts, thresholds and menu marks belong to SaveSettings.
    lv::SaveGridColumns(sgdResults, ini);
    // The values are in memory until updateFile writes them, so this is where a failed write shows
    // up and is reported.
    if (!ini.updateFile())
        lv::ShowMessage(QStringLiteral("Cannot write ") + *file, lv::MessageKind::Error, this);
}

QString TfrmRunningOrder::PrintHeading() const
{
    return windowTitle() + QLatin1Char(' ') + LiveSessionInfo.EventName + QLatin1Char('-') + LiveSessionInfo.TrackName
        + QStringLiteral(" (Printed at:") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
        + QLatin1Char(')');
}

void TfrmRunningOrder::mnuPrintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    if (Dialogs.Print) {
        // The replacement handler has three answers: no value cancels, an empty name prints to the
        // default printer without a dialog, and any other name writes a PDF file.
        const auto file = Dialogs.Print();
        if (!file)
            return;
        if (!file->isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(*file);
        }
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    QPainter p;
    if (!p.begin(&printer))
        return;
    const QString title = QApplication::applicationDisplayName();
    const int dpiX = printer.resolution();
    // The margins are multiplied by dots per inch, so they are in inches: 0.5 at 600 dpi is 300
    // dots.
    const int left = int(lv::PrintMarginLeft * dpiX);
    const int top = int(lv::PrintMarginTop * dpiX);
    const QFontMetrics fm(p.font());
    // drawText positions the baseline, so the ascent is added to make the top of the line meet the
    // margin. The grid then starts one line height further down.
    p.drawText(left, top + fm.ascent(), title);
    lv::PrintStringGrid(p, sgdResults, PrintHeading(), top + fm.height(), 0, false, 0, false);
    const int pageHeight = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    // Drawn after the grid, on the page the painter stands on by then. The line box ends at the
    // bottom of the printable area, with the ascent again turning its top into a baseline.
    p.drawText(left, pageHeight - fm.height() + fm.ascent(), title);
    p.end();
}

void TfrmRunningOrder::CopyDatatoClipboard()
{
    lv::CopyGridToClipboard(sgdResults, false, QStringLiteral("\t"));
}

void TfrmRunningOrder::CopyImageToClipboard()
{
    lv::CopyObjectImageToClipboard(m_menu.item("mnuCopyImageToClipboard"));
}

void TfrmRunningOrder::mnuRefreshClick()
{
    pullOptions();
    Order.Refresh();
    pushOptions();
}

void TfrmRunningOrder::ClearFreeze()
{
    pullOptions();
    Order.ClearFreeze();
    // The header falls back to FixedColor when the order has no rows, so the freeze colour must go
    // as well. The repaint below is needed because a colour change alone produces no cell signal.
    FixedColor = TitleColor;
    pushOptions();
    sgdResults->viewport()->update();
}

void TfrmRunningOrder::FreezeFieldClick()
{
    pullOptions();
    Order.ResetFreeze();
    pushOptions();
}

void TfrmRunningOrder::SetLeader()
{
    pullOptions();
    const QString proposal = Order.CarAtCell(ClickedCol, ClickedRow, true);
    const auto answer = ask(QStringLiteral("Select Leader"), QStringLiteral("Enter Car Number of Leader"), proposal);
    // Cancelling still calls the order, with an empty car number, just as confirming an empty
    // field does.
    Order.SetLeader(answer ? answer->trimmed() : QString());
    pushOptions();
}

void TfrmRunningOrder::sgdResultsDblClick(int col, int row)
{
    pullOptions();
    const QString car = Order.CarAtCell(col, row, false);
    // Where the order finds no car at the cell, for instance outside the rows, no question is
    // asked.
    if (car.isEmpty())
        return;
    const QString text = QStringLiteral("Hide Car ") + car + QLatin1Char('?');
    bool yes = false;
    if (Dialogs.Confirm)
        yes = Dialogs.Confirm(text);
    else
        yes = QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::Abort) == QMessageBox::Yes;
    if (!yes)
        return;
    Order.HideCar(car);
    pushOptions();
}

void TfrmRunningOrder::mnuUndoClick()
{
    Order.Undo();
}

void TfrmRunningOrder::mnuHideColumnClick()
{
    if (ClickedCol >= 0 && ClickedCol < TRunningOrderGrid::kColumns) {
        // The clicked column is a visual position, which works as an index here because the move
        // handler keeps visual and logical order equal. syncGrid notices that the width differs
        // from the one shown and sets it to 0.
        Order.Grid.Widths[size_t(ClickedCol)] = 0;
        syncGrid();
    }
}

// ---- the program's rows --------------------------------------------------------------

void RegisterRunningOrderWindow()
{
    // Registers a recipe; the window is made when the startup code runs it. The link is set right
    // after construction, which is when crossings can begin to reach the window. Without a shell
    // the window has no parent and is not detached.
    SetStartupWindowCreate("frmRunningOrder", [] {
        TShell* shell = Shell();
        frmRunningOrder = new TfrmRunningOrder(shell ? shell->Window() : nullptr, shell && shell->PopupsDetached());
        RunningOrderLink = frmRunningOrder;
        return static_cast<QWidget*>(frmRunningOrder.data());
    });
}
