/*
 * Runs a scoreboard window: one or two grids, a session panel, a popup menu and a box for editing
 * column codes, all fed from the board's own table of the session. A refresh enters through draw
 * or FormShow, rebuilds the columns if RebuildPending asks for it, refreshes Table and lets
 * FillGrid turn its rows into cell texts; colours are worked out later, when the delegate paints
 * and calls CellStyle. Title row 0 of the grids holds the column codes, on which cell texts, sort
 * marks, settings and fields files all depend. Option changes, resizes and a new session code set
 * RebuildPending, and the next FormShow on a visible board uses it up. Fonts, colours, widths and
 * codes go to an ini section per board, while the codes also go to a fields file chosen by session
 * code. RegisterScoreboardWindows ties creation, column setup and loading to the window registry.
 */
#include "scoreboard/ScoreboardWindow.h"

#include "grid/ResultsOptions.h"
#include "platform/ui/FileDialog.h"
#include "shell/PopupLinks.h"
#include "shell/ProgramOptions.h"
#include "shell/Shell.h"
#include "shell/StartupWindows.h"
#include "shell/WindowKinds.h"
#include "model/Globals.h"
#include "model/Orders.h"
#include "model/Registry.h"
#include "platform/ui/Docking.h"
#include "platform/ui/FittedText.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/WindowHelpers.h"
#include "scoreboard/FieldsFiles.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"
#include "util/ui/FormState.h"
#include "util/ui/GridExport.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QFileDialog>
#include <QFileInfo>
#include <QHideEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace {

using K = TMenuKind;

// clang-format off
const TMenuRow kItems[] = {
    {"", "ppmMenu", "", K::Popup, false, "", "", ""},
    {"", "mnuRefresh", "Refresh", K::Command, false, "", "F5", "FormShow"},
    {"", "mnuEditColumn", "Edit Column", K::Command, false, "", "", "EditColumn"},
    {"", "mnuAddColumn", "Insert Column", K::Command, false, "", "", "InsertColumn"},
    {"", "mnuDeleteColumn", "Delete Column", K::Command, false, "", "", "DeleteColumn"},
    {"", "", "", K::Separator, false, "", "", ""},
    {"", "mnuFullScreen", "Full Screen", K::Command, false, "", "", "mnuFullScreenClick"},
    {"", "mnuSetFont", "Results Font", K::Command, false, "", "", "mnuSetFontClick"},
    {"", "mnuSessionFont", "Session Font", K::Command, false, "", "", "setSessionFont"},
    {"", "mnuTopRow", "TopRow", K::Command, false, "", "", "mnuTopRowClick"},
    {"", "mnuApplyToAll", "Apply To All", K::Command, false, "", "", "mnuApplyToAllClick"},
    {"", "mnuBackgroundColor", "Background Color", K::Command, false, "", "", "mnuBackgroundColorClick"},
    {"", "", "", K::Separator, false, "", "", ""},
    {"", "mnuPrint", "Print", K::Command, false, "", "Ctrl+P", "mnuPrintClick"},
    {"", "mnuSaveCSV", "Save CSV", K::Command, false, "", "Ctrl+S", "mnuSaveCSVClick"},
    {"", "mnuSaveFields", "Save Fields", K::Command, false, "", "", "SaveFields"},
    {"", "mnuLoadFields", "Load Fields", K::Command, false, "", "", "LoadFields"},
    {"", "mnuCopyFieldsfromSessionResults", "Copy Fields from Session Results", K::Command, false, "", "", "CopyFieldsfromSessionResults"},
    {"", "mnuCopyToClipboard", "Copy To Clipboard", K::Command, false, "", "Ctrl+C", "mnuCopyToClipboardClick"},
    {"", "mnuClose", "Close", K::Command, false, "", "", "Close"},
    {"", "", "", K::Separator, false, "", "", ""},
    {"", "mnuAutoDisplayMode", "Auto Display Mode", K::Check, true, "", "", "toggleMenuItem"},
    {"", "mnuAutosize", "Autosize", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuShowAll", "Show All Cars", K::Check, true, "", "", "toggleMenuItem"},
    {"", "mnuShadeRows", "Shade Rows", K::Check, true, "", "", "toggleMenuItem"},
    {"", "mnuGridBorders", "Grid borders", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuHideBorders", "Hide Borders", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuShowSpeed", "ShowAsSpeed", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuExcludeOtherClasses", "Exclude Other Classes", K::Check, false, "", "", "ExcludeOtherClasses"},
    {"", "mnuClasses", "Classes", K::Menu, false, "", "", ""},
    {"mnuClasses", "mnuAllClasses", "All", K::Command, false, "", "", "UpdateMenuItem"},
    {"", "mnuResetColumnWidths", "Reset Column Widths", K::Command, false, "", "", "ResetColumns"},
};
// clang-format on

QColor qcolor(TColor c)
{
    // A TColor keeps red in its lowest byte and blue in its third, the reverse of the usual RGB
    // hex order: 0x0000FF is pure red and 0xFF0000 pure blue. chooseColor packs its answer the
    // same way, so the two must change together.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The height comes from the box of a capital X, not from the font's full line height, which keeps
// rows tight. With an X 9 pixels high and a row space of 4 the row gets 9 + 4 + 2 = 15.
int rowHeightFor(const QFont& font, int rowSpace)
{
    return QFontMetrics(font).boundingRect(QStringLiteral("X")).height() + rowSpace + 2;
}

} // namespace

// The span points at the static table, so it stays valid as long as the program runs.
std::span<const TMenuRow> ScoreboardMenuItems()
{
    return kItems;
}

// ---- painting -----------------------------------------------------------------------------------

TScoreboardDelegate::TScoreboardDelegate(TF7* form, int grid) : QStyledItemDelegate(form), m_form(form), m_grid(grid) {}

// Draws a cell from the style CellStyle works out at that moment, in the order background, text,
// picture, marker, pit mark; each step lies over the ones before, so the order matters.
void TScoreboardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int col = index.column();
    // The model has no row for the titles: its row 0 is row 1 of the string grid. The mouse code
    // in eventFilter adds the same one.
    const int row = index.row() + 1;
    // A failure while painting leaves the cell as far as it was painted.
    try {
        const TSbCellStyle st = m_form->CellStyle(m_grid, col, row);
        // Leaves before the painter's state is saved, so there is nothing to restore on this way
        // out.
        if (!st.Paint)
            return;
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, qcolor(st.Background));
        p->setPen(qcolor(st.Font));
        p->setFont(option.font);
        const QRect inner = r.adjusted(5, 0, -5, 0);
        switch (st.Align) {
        case TSbAlign::Left:
            lv::drawFittedText(p, inner, Qt::AlignLeft | Qt::AlignVCenter, st.Text);
            break;
        case TSbAlign::CenterTop:
            lv::drawFittedText(p, r.adjusted(1, 0, -1, 0), Qt::AlignHCenter | Qt::AlignTop, st.Text);
            break;
        case TSbAlign::PositionRight:
            lv::drawFittedText(p, r.adjusted(1, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, st.Text);
            break;
        case TSbAlign::Right:
            lv::drawFittedText(p, inner, Qt::AlignRight | Qt::AlignVCenter, st.Text);
            break;
        }
        // The text doubles as the key of the picture. The background is filled again to cover the
        // text already drawn; when no picture is found, that text simply stays. A picture taller
        // than the cell is scaled down, a smaller one keeps its size.
        if (st.Picture) {
            if (const QPixmap* pic = m_form->EnginePicture(st.Text); pic && !pic->isNull()) {
                p->fillRect(r, qcolor(st.Background));
                const QPixmap scaled = pic->height() > r.height() ? pic->scaledToHeight(r.height()) : *pic;
                p->drawPixmap(r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2, scaled);
            }
        }
        // Side of the marker: the row height rounded down to an even number, less 2 pixels above
        // and below. A row of 21 gives 20 - 4 = 16; a row of 5 or less gives zero or below, and
        // the tests on s then draw no marker.
        const int s = r.height() / 2 * 2 - 4;
        // A QRect of width s + 1 has its right edge at left + s, which makes the box span the same
        // points as the arrow below.
        const QRect box(r.left() + 2, r.top() + 2, s + 1, s + 1);
        p->setRenderHint(QPainter::Antialiasing, true);
        if (st.Marker != TSbMarker::None && s > 0) {
            p->setPen(qcolor(st.MarkerPen));
            p->setBrush(qcolor(st.MarkerColor));
            if (st.Marker == TSbMarker::Circle) {
                p->drawEllipse(box);
            } else if (st.Marker == TSbMarker::Square) {
                p->drawRect(box);
            } else {
                // The arrow points up inside the same square. With s = 16, counted from L and T,
                // the tip is at (8, 0), the head is 16 wide at height 8, and the shaft runs from x
                // = 4 to x = 12 down to 16.
                const int L = r.left() + 2;
                const int T = r.top() + 2;
                QPolygon arrow;
                arrow << QPoint(L + s / 2, T) << QPoint(L + s, T + s / 2) << QPoint(L + 3 * s / 4, T + s / 2)
                      << QPoint(L + 3 * s / 4, T + s) << QPoint(L + s / 4, T + s) << QPoint(L + s / 4, T + s / 2)
                      << QPoint(L, T + s / 2);
                p->drawPolygon(arrow);
            }
        }
        // Drawn last and in the same box, so a car's pit mark lies on top of whatever marker the
        // style also asked for.
        if (st.PitMarker && s > 0) {
            p->setPen(Qt::black);
            p->setBrush(qcolor(clBlue));
            p->drawEllipse(box);
            p->setPen(Qt::white);
            p->drawText(box, Qt::AlignCenter, QStringLiteral("P"));
        }
        p->restore();
    } catch (...) {
    }
}

TScoreboardHeader::TScoreboardHeader(TF7* form, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), m_form(form) {}

// Draws the whole title itself without calling the base class, so the sort mark has to be drawn
// here too. Renamed titles such as "P" for "QRank" exist only on screen: the cells, the settings
// and the sort keys go on using the code.
void TScoreboardHeader::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const QString code = model()->headerData(logicalIndex, Qt::Horizontal).toString();
    QString shown = code;
    if (code == QLatin1String("OR") || code == QLatin1String("QRank"))
        shown = QStringLiteral("P");
    else if (code == QLatin1String("QLaps"))
        shown = QStringLiteral("NL");
    else if (code == QLatin1String("QTotal") && m_form->menus().checked("mnuShowSpeed"))
        shown = QStringLiteral("Avg. SPD");
    p->save();
    p->fillRect(rect, qcolor(TitleColor));
    p->setPen(qcolor(ContrastTextColor(TitleColor, m_form->FontColor)));
    p->setClipRect(rect);
    p->drawText(rect, Qt::AlignCenter, shown);
    const QString& sort = m_form->Table.SortField;
    const bool pos = code == QLatin1String("POS");
    // SortField holds a bare code for ascending and the code plus " DESC" for descending, so
    // "FastTime DESC" marks the FastTime column as descending. A "POS" column is sorted by the
    // field "P" and therefore also answers to that key.
    const bool asc = sort == code || (pos && sort == QLatin1String("P"));
    const bool desc = sort == code + QStringLiteral(" DESC") || (pos && sort == QLatin1String("P DESC"));
    if (asc || desc) {
        // Side of the sort triangle, half of the even height less the margins: a title 21 high
        // gives (20 - 4) / 2 = 8. It hangs in the top right corner, pointing up for ascending and
        // down for descending.
        const int m = ((rect.height() / 2 * 2) - 4) / 2;
        const int R = rect.right() - 2;
        const int T = rect.top() + 2;
        QPolygon tri;
        if (asc)
            tri << QPoint(R - m / 2, T) << QPoint(R - m, T + m) << QPoint(R, T + m);
        else
            tri << QPoint(R - m / 2, T + m) << QPoint(R - m, T) << QPoint(R, T);
        p->setPen(Qt::black);
        p->setBrush(Qt::NoBrush);
        p->drawPolygon(tri);
    }
    p->restore();
}

// ---- creation -----------------------------------------------------------------------------------

lv::StringGrid* TF7::makeGrid(int index)
{
    // Starts with one title row and one data row. The column count of 5 is only a beginning:
    // SetCodes sets the real one and FillGrid sets the rows.
    auto* g = new lv::StringGrid(5, 2, this);
    g->setObjectName(index == 0 ? QStringLiteral("sgdResults") : QStringLiteral("sgdResults2"));
    auto* header = new TScoreboardHeader(this, g);
    g->setHorizontalHeader(header);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Without a minimum of zero the header would hold narrow columns at its own least width, and
    // the widths given by setWidths would not be kept exactly.
    header->setMinimumSectionSize(0);
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    // The logical index is dropped. sgdResultsColumnMoved needs only the old and the new visual
    // place, and since it undoes each move in the header, visual and logical places agree again
    // before the next one.
    connect(header, &QHeaderView::sectionMoved, this, [this](int, int from, int to) { sgdResultsColumnMoved(from, to); });

    g->verticalHeader()->hide();
    // The index tells the delegate which grid it paints, so CellStyle reads the cells and the row
    // cars of the right one.
    g->setItemDelegate(new TScoreboardDelegate(this, index));
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setShowGrid(false);
    // Mouse events of a scroll area arrive at its viewport, not at the view itself, so eventFilter
    // has to watch the viewports of both grid and header.
    g->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);
    header->installEventFilter(this);
    // ClickRow is set to 0 first because sgdResultsDblClick refuses a double click unless the last
    // recorded click was on the title row.
    connect(header, &QHeaderView::sectionDoubleClicked, this, [this, g](int logical) {
        ClickCol = logical;
        ClickRow = 0;
        sgdResultsDblClick(g, logical, 0);
    });
    lv::setPopupMenu(g, ppmMenu);
    return g;
}

TF7::TF7(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("F7 - Scoreboard"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    lv::resizeWindow(this, QSize(920, 722));
    // The menu comes before the grids, as makeGrid hands ppmMenu to each of them.
    createMenu();
    pnlSessionInfo = new TScoreboardPanel(this);
    pnlSessionInfo->hide();
    connect(pnlSessionInfo, &TScoreboardPanel::panelDoubleClicked, this, [this] { toggleBorders(); });
    connect(pnlSessionInfo, &TScoreboardPanel::logoDoubleClicked, this, [this](int which) { setLogo(which); });
    {
        // The logos of section "F7", else the built-in ones; the flags of the images folder.
        const lv::IniFile ini(SettingsFile());
        for (int which : {1, 2}) {
            const QString file = ini.readString(QStringLiteral("F7"), QStringLiteral("Logo") + QString::number(which));
            QPixmap pm;
            if (!file.isEmpty() && QFileInfo::exists(file) && pm.load(file))
                pnlSessionInfo->SetLogo(which, pm);
        }
        pnlSessionInfo->LoadFlags(ProgramFolder);
    }
    sgdResults = makeGrid(0);
    sgdResults2 = makeGrid(1);
    sgdResults2->hide();
    cbxFieldList = new QComboBox(this);
    cbxFieldList->setObjectName(QStringLiteral("cbxFieldList"));
    cbxFieldList->setMaxVisibleItems(50);
    cbxFieldList->setEditable(true);
    // Typed text must not join the list: ChangeField takes any text the list does not hold as a
    // wish to delete the column.
    cbxFieldList->setInsertPolicy(QComboBox::NoInsert);
    cbxFieldList->installEventFilter(this);
    connect(cbxFieldList, &QComboBox::activated, this, [this] { ChangeField(); });
    {
        // The box lists the codes sorted, as the user looks them up.
        QStringList codes = ScoreboardCodes();
        std::sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        cbxFieldList->addItems(codes);
    }

    cbxFieldList->move(0, 0);
    cbxFieldList->hide();
    lv::setPopupMenu(this, ppmMenu);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ppmMenu->popup(mapToGlobal(at)); });
    for (lv::StringGrid* g : {sgdResults, sgdResults2}) {
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        // A scroll area reports the menu position in viewport coordinates, unlike a plain widget,
        // so it is the viewport that maps it to the screen.
        connect(g, &QWidget::customContextMenuRequested, this,
                [this, g](const QPoint& at) { ppmMenu->popup(g->viewport()->mapToGlobal(at)); });
    }
    applyRowHeight();
    relayout();
    // Detached mode: a window of its own with its own taskbar button.
    if (lv::detachedPopups())
        lv::makeDetached(this);
    if (Shell()) {
        // The caches a refresh clears reach the model through the tick, never from the board's draw.
        QPointer<TF7> self(this);
        // The destructor does not take this callback back. The guarded pointer turns null with the
        // board, and the callback then does nothing.
        Shell()->displayTick().addSync(QStringLiteral("scoreboard speed differences"), [self] {
            if (self)
                self->syncDiffSpeedCache();
        });
    }
}

TF7::~TF7()
{
    // hideEvent checks this mark, so a board being destroyed neither saves its settings nor brings
    // the main window to the front.
    m_destroying = true;
}

void TF7::createMenu()
{
    m_menu.build(this, kItems);
    ppmMenu = m_menu.menu("ppmMenu");
    using C = TMenuTable::TCommand;
    // The names are matched with the last column of kItems, so renaming a command means changing
    // it in both places.
    m_menu.connectCommands({
        {QStringLiteral("toggleMenuItem"), C([this](QAction*) { toggleMenuItem(); })},
        {QStringLiteral("FormShow"), C([this](QAction* a) { FormShow(a); })},
        {QStringLiteral("Close"), C([this](QAction*) {
             // A docked board is part of another window and is left alone. Hiding a board of its
             // own runs hideEvent, which saves its settings.
             if (isWindow())
                 hide();
         })},
        {QStringLiteral("ResetColumns"), C([this](QAction*) { ResetColumns(); })},
        {QStringLiteral("InsertColumn"), C([this](QAction*) { InsertColumn(); })},
        {QStringLiteral("EditColumn"), C([this](QAction*) { EditColumn(); })},
        {QStringLiteral("DeleteColumn"), C([this](QAction*) { DeleteColumn(); })},
        {QStringLiteral("CopyFieldsfromSessionResults"), C([this](QAction*) { CopyFieldsfromSessionResults(); })},
        {QStringLiteral("LoadFields"), C([this](QAction*) { LoadFields(); })},
        {QStringLiteral("SaveFields"), C([this](QAction*) { SaveFields(true); })},
        {QStringLiteral("mnuApplyToAllClick"), C([this](QAction*) { mnuApplyToAllClick(); })},
        {QStringLiteral("mnuFullScreenClick"), C([this](QAction*) { mnuFullScreenClick(); })},
        {QStringLiteral("mnuSetFontClick"), C([this](QAction*) { mnuSetFontClick(); })},
        {QStringLiteral("setSessionFont"), C([this](QAction*) { setSessionFont(); })},
        {QStringLiteral("mnuTopRowClick"), C([this](QAction*) { mnuTopRowClick(); })},
        {QStringLiteral("mnuBackgroundColorClick"), C([this](QAction*) { mnuBackgroundColorClick(); })},
        {QStringLiteral("mnuPrintClick"), C([this](QAction*) { mnuPrintClick(); })},
        {QStringLiteral("mnuSaveCSVClick"), C([this](QAction*) { mnuSaveCSVClick(); })},
        {QStringLiteral("mnuCopyToClipboardClick"), C([this](QAction*) { mnuCopyToClipboardClick(); })},
        // An option item that also re-sorts the class choices.
        {QStringLiteral("ExcludeOtherClasses"), C([this](QAction* a) {
             // toggleMenuItem goes first, because UpdateMenuItem ends with the FormShow that uses
             // the rebuild request. The clicked item is not a class, so with the option switched
             // on every checked class is unchecked, which stands for showing all classes.
             toggleMenuItem();
             UpdateMenuItem(a);
         })},
        {QStringLiteral("UpdateMenuItem"), C([this](QAction* a) { UpdateMenuItem(a); })},
    });
    // The class items are brought up to date each time just before the menu opens, not when the
    // classes change.
    connect(ppmMenu, &QMenu::aboutToShow, this, [this] { ppmMenuPopup(); });
    // "Classes" shows only beside two classes or more.
    m_menu.item(QStringLiteral("mnuClasses"))->setVisible(false);
}

int TF7::Tag() const
{
    // A board without the property gets 0, the same number the startup board is given.
    return property("Tag").toInt();
}

bool TF7::shown() const
{
    return isVisible() && lv::shownWhereDocked(this);
}

// ---- the refresh --------------------------------------------------------------------------------

bool TF7::note(const TDisplayChanges& changes)
{
    // A changed track definition asks for new columns and draws whatever DrawsOn says; other
    // changes count only if DrawsOn names them.
    if (changes.Track & tcDefinition) {
        RebuildPending = true;
        return true;
    }
    return changes.has(DrawsOn);
}

void TF7::draw(const TDisplayView& view)
{
    try {
        // The application object serves as a sender that is neither null nor the Refresh item, so
        // an ordinary draw does not force the columns to be rebuilt. LastError is cleared only
        // after a refresh got through, and keeps the last failure until then.
        FormShow(qApp, &view);
        LastError.clear();
    } catch (...) {
        LastError = QStringLiteral("Error: Update TimingWindow");
        ErrorLog.writeLine(QStringLiteral("*** ") + LastError);
    }
}

void TF7::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow(this);
}

// The one path by which the board's contents are renewed: new columns if needed, then the table,
// then the grids. A call without a view works with an empty one.
void TF7::FormShow(QObject* sender, const TDisplayView* shownView)
{
    // A board out of sight does no work. RebuildPending stays set meanwhile and is honoured when
    // the board is shown again, since showEvent calls this method.
    if (!isVisible() || !lv::shownWhereDocked(this))
        return;
    sgdResults->setRowCount(std::max(2, sgdResults->rowCount()));
    const bool refreshItem = sender && sender == m_menu.item(QStringLiteral("mnuRefresh"));
    // The first pass makes the columns whatever RebuildPending says. From then on m_tableMade also
    // lets resizeEvent call FormResize and hideEvent save, neither of which may write before the
    // columns are real.
    if (!m_tableMade) {
        m_tableMade = true;
        Table.Clear();
        SetupColumns();
    } else if (RebuildPending || refreshItem) {
        // Several requests since the last refresh are settled by one rebuild. FillGrid, further
        // down the same pass, may set the flag again when the session code or the track type has
        // changed.
        RebuildPending = false;
        Table.Clear();
        SetupColumns();
        ShownFlag.clear();
    }
    static const TDisplayView view;
    TSbRefreshInput in;
    in.View = shownView ? shownView : &view;
    in.ShowAll = m_menu.checked("mnuShowAll");
    in.AutoDisplayMode = m_menu.checked("mnuAutoDisplayMode");
    in.OwnCarIndex = OwnCarIndex;
    in.QualifyingCarIndex = ResultsOptions.CurrentQualifierIndex;
    in.PointsTable = &PointsTable;
    // The class filter is on only while the "Classes" item is visible, and ppmMenuPopup decides
    // that as the menu opens. Until then ClassFilter is false and the class marks are not read.
    in.ClassFilter = m_menu.item(QStringLiteral("mnuClasses"))->isVisible();
    if (in.ClassFilter)
        in.ClassesShown = shownClasses();
    const TSbRefreshResult r = Table.Refresh(in);
    // The table has already been refreshed at this point, so the new mark is handed to it with the
    // next refresh.
    if (r.CheckShowAll)
        m_menu.setChecked("mnuShowAll", true);
    // The cars are only noted here and cleared later in syncDiffSpeedCache. The number is kept
    // beside the index because the index may belong to another car by then.
    for (int32_t i : r.ClearDiffSpeedCache)
        m_clearDiffSpeedCache.push_back({i, in.View->Competitors()[i].CarNumber});
    FillGrid();
}

void TF7::syncDiffSpeedCache()
{
    // The display set shares its competitors with the live (or replayed) session.
    for (const auto& [index, number] : std::exchange(m_clearDiffSpeedCache, {})) {
        // An entry noted as index 3 for car "24" is skipped if the list has become shorter or
        // place 3 now holds car "7". The list is emptied as the loop begins, so an entry is tried
        // once and not carried over.
        if (DisplayCompetitors.isValidIndex(index) && std::as_const(DisplayCompetitors)[index].CarNumber == number)
            DisplayCompetitors[index].DiffSpeedCache = 0;
    }
}

bool TF7::splitLayout() const
{
    return ScoreboardSplit(DisplaySessionInfo, LiveTrackData.IsOval, m_menu.checked("mnuAutoDisplayMode"));
}

// Puts the table's rows into the grids: PlanScoreboardGrid decides which table row goes to which
// grid and line, ScoreboardCellText supplies the text for each column, and rows whose car changed
// are marked for repainting.
void TF7::FillGrid()
{
    for (lv::StringGrid* g : {sgdResults, sgdResults2})
        g->setShowGrid(m_menu.checked("mnuGridBorders"));
    const TSessionInfo& s = DisplaySessionInfo;
    // Another session code or track type may need other columns. They are not built in the middle
    // of filling: this pass still uses the old ones, and the next FormShow rebuilds.
    if (s.SessionCode != ShownSessionCode || LiveTrackData.IsOval != ShownOval) {
        ShownSessionCode = s.SessionCode;
        ShownOval = LiveTrackData.IsOval;
        RebuildPending = true;
    }
    FlagImageForStatus();
    TSbGridInput in;
    in.Table = &Table;
    in.TopRow = TopRow;
    in.Split = splitLayout();
    in.AutoDisplayMode = m_menu.checked("mnuAutoDisplayMode");
    in.SessionCode = s.SessionCode;
    // isHidden asks whether the grid itself was hidden. isVisible would also turn false when only
    // the window around it is out of sight, and the plan would then count on the wrong layout.
    in.Grid2Visible = !sgdResults2->isHidden();
    in.Grid1Rows = sgdResults->rowCount();
    in.Grid2Rows = sgdResults2->rowCount();
    const TSbGridPlan plan = PlanScoreboardGrid(in);
    lv::StringGrid* grids[2] = {sgdResults, sgdResults2};
    sgdResults->setRowCount(plan.Rows1);
    if (in.Split || plan.Rows2 != in.Grid2Rows)
        sgdResults2->setRowCount(plan.Rows2);
    // The cars of the last fill are kept for the comparison after the texts are set, because the
    // lists are overwritten just below.
    std::vector<int32_t> before[2] = {m_rowCars[0], m_rowCars[1]};
    for (int k = 0; k < 2; ++k) {
        // Each line starts without a car, so a line for which the plan has no place ends up with
        // -1 and RowCar reports none. Entry 0 is the title row and stays -1 unless a place names
        // it.
        m_rowCars[k].assign(size_t(grids[k]->rowCount()), -1);
        m_columns[k].clear();
        for (int c = 0; c < grids[k]->colCount(); ++c)
            m_columns[k].push_back(ScoreboardColumn(grids[k]->cells(c, 0)));
    }
    if (plan.ClearFirstRow) {
        for (lv::StringGrid* g : grids) {
            for (int c = 0; c < g->colCount(); ++c)
                g->setCells(c, 1, QString());
        }
    }
    TSbCellContext x;
    x.Session = &s;
    x.Competitors = &DisplayCompetitors;
    x.ShowMinutes = ShowMinutes;
    x.ShowAsSpeed = m_menu.checked("mnuShowSpeed");
    x.TopRow = TopRow;
    for (const TSbPlace& place : plan.Places) {
        lv::StringGrid* g = grids[place.Grid];
        // A place beyond the grid's rows is dropped; it would also run past the end of m_rowCars,
        // which has one entry per grid row.
        if (place.Row >= g->rowCount())
            continue;
        const TSbRow& row = Table.row(place.RowIndex);
        m_rowCars[place.Grid][size_t(place.Row)] = row.Competitor;
        const std::vector<TSbColumn>& cols = m_columns[place.Grid];
        for (int c = 0; c < int(cols.size()); ++c) {
            // No value means the cell is left as it is, which differs from an empty text that
            // clears it.
            if (const std::optional<QString> text = ScoreboardCellText(cols[size_t(c)], row, place.Record, x))
                g->setCells(c, place.Row, *text);
        }
    }
    // A row whose car changed takes the new car's colours in every cell, also where the text stayed.
    for (int k = 0; k < 2; ++k) {
        // Starts at 1 to pass over the titles. A line that did not exist in the last fill counts
        // as changed too.
        for (size_t r = 1; r < m_rowCars[k].size(); ++r) {
            if (r >= before[k].size() || before[k][r] != m_rowCars[k][r])
                grids[k]->gridModel()->touchRow(int(r));
        }
    }
    // Columns sized while the grid had no rows are sized once more when the first rows arrive;
    // AutoSizeColumns then clears the flag. While the column box is open the widths stay, as the
    // box was placed over a column by its width.
    if (m_sizedWithoutRows && !plan.Places.empty() && cbxFieldList->isHidden())
        AutoSizeColumns();
    // Fits the window to its contents. Five columns of 60 with grid lines need 5 * 61 + 12 = 317
    // pixels plus the grid's own left edge; the height adds up the same way from 50, the header
    // and the data rows. Docked boards have their size set from outside and are left out.
    if (m_menu.checked("mnuAutosize") && cbxFieldList->isHidden() && isWindow()) {
        int w = sgdResults->x() + 12;
        const int line = sgdResults->showGrid() ? 1 : 0;
        for (int c = 0; c < sgdResults->colCount(); ++c)
            w += sgdResults->colWidth(c) + line;
        int h = 50 + sgdResults->horizontalHeader()->height();
        for (int r = 1; r < sgdResults->rowCount(); ++r)
            h += sgdResults->rowHeight(r - 1) + line;
        // The comparison matters: each real resize goes through resizeEvent to FormResize, which
        // writes the fields file and asks for another rebuild.
        if (size() != QSize(w, h))
            lv::resizeWindow(this, QSize(w, h));
    }
    // With a top row set the board does not scroll but shows just as many rows as fit: a viewport
    // 300 high with rows of 20 gives 15 rows, plus one for the titles. m_rowCars must follow the
    // new row count, and added lines have no car.
    if (TopRow > 0) {
        const int rh = std::max(1, sgdResults->verticalHeader()->defaultSectionSize());
        const int visible = std::max(1, sgdResults->viewport()->height() / rh);
        sgdResults->setRowCount(visible + 1);
        m_rowCars[0].resize(size_t(sgdResults->rowCount()), -1);
        if (Table.rowCount() == 0) {
            for (int c = 0; c + 2 < sgdResults->colCount(); ++c)
                sgdResults->setCells(c, 1, QString());
        }
    }
}

// The index was stored at the last fill, while painting can come at any later moment. It is
// checked against the present list, so a car that has gone gives -1 instead of a wrong read.
int32_t TF7::RowCar(int grid, int row) const
{
    const std::vector<int32_t>& cars = m_rowCars[grid == 0 ? 0 : 1];
    if (row < 0 || size_t(row) >= cars.size())
        return -1;
    const int32_t i = cars[size_t(row)];
    return DisplayCompetitors.isValidIndex(i) ? i : -1;
}

// Gathers everything the style of a cell depends on and leaves the choice to ScoreboardCellStyle.
// The data is read at paint time, so a new colour or option needs only a repaint, not a new fill.
TSbCellStyle TF7::CellStyle(int grid, int col, int row) const
{
    const lv::StringGrid* g = grid == 0 ? sgdResults : sgdResults2;
    TSbPaintInput in;
    in.Title = g->cells(col, 0);
    in.Text = g->cells(col, row);
    in.Row = row;
    in.NrColumn = NrColumn;
    // NrColumn can be -1 or lie past the last column after the columns changed. Without a usable
    // number column, or with a blank number in the line, the cell is styled as one without a car.
    const int nr = NrColumn >= 0 && NrColumn < g->colCount() ? NrColumn : -1;
    const int32_t car = nr >= 0 && !g->cells(nr, row).trimmed().isEmpty() ? RowCar(grid, row) : -1;
    in.Car = car >= 0 ? &DisplayCompetitors[car] : nullptr;
    // The leader is read from entry 1 of the order, not entry 0, hence the need for at least two
    // entries.
    if (DisplayOrder.length() >= 2 && DisplayCompetitors.isValidIndex(DisplayOrder[1].CompetitorIndex))
        in.Leader = &DisplayCompetitors[DisplayOrder[1].CompetitorIndex];
    in.Session = &DisplaySessionInfo;
    in.Oval = LiveTrackData.IsOval;
    in.Split = splitLayout();
    in.LatestElapsedCar = Table.LatestElapsedCar;
    in.GridColor = GridColor;
    in.FontColor = FontColor;
    in.ShadeRows = m_menu.checked("mnuShadeRows");
    in.RowsToShade = RowsToShade;
    in.ShadedColor = ShadedColor;
    in.TeamCars = TeamCars;
    in.TeamCarColor = TeamCarColor;
    in.HighlightColor = HighlightColor;
    in.DefaultCarColor = TColor(DefaultCarColor);
    in.AlternateTireColor = AlternateTireColor;
    in.HoldTime = ResultsOptions.HoldTime;
    return ScoreboardCellStyle(in);
}

// Returns null when the text stands for no picture. Otherwise the pointer leads into m_pictures
// and may refer to an empty picture, so the caller has to test isNull as well and should use the
// pointer at once.
const QPixmap* TF7::EnginePicture(const QString& text)
{
    const QString file = ScoreboardEnginePicture(text);
    if (file.isEmpty())
        return nullptr;
    auto it = m_pictures.find(file);
    if (it == m_pictures.end()) {
        // Loaded once; a missing file is remembered as an empty picture.
        QPixmap pic;
        if (QFileInfo::exists(file))
            pic.load(file);
        it = m_pictures.insert(file, pic);
    }
    return &it.value();
}

// ---- columns ------------------------------------------------------------------------------------

QStringList TF7::Codes() const
{
    // Blank titles are included, so a position in the list is also the column number in the grid.
    QStringList codes;
    for (int c = 0; c < sgdResults->colCount(); ++c)
        codes << sgdResults->cells(c, 0);
    return codes;
}

void TF7::SetCodes(const QStringList& codes)
{
    // Both grids get the same codes even while the second is hidden, so they do not drift apart.
    // Widths are not set here: callers follow up with setWidths or AutoSizeColumns.
    sgdResults->setColCount(int(codes.size()));
    for (int c = 0; c < codes.size(); ++c)
        sgdResults->setCells(c, 0, codes[c]);
    sgdResults2->setColCount(int(codes.size()));
    for (int c = 0; c < codes.size(); ++c)
        sgdResults2->setCells(c, 0, codes[c]);
    RefreshTitles();
}

void TF7::applyRowHeight()
{
    // Measured with the font of the first grid and used for both, so fonts have to be set before
    // this call.
    const int h = rowHeightFor(sgdResults->font(), RowSpace);
    for (lv::StringGrid* g : {sgdResults, sgdResults2}) {
        // Qt does not let the default row height go below the minimum, so the minimum is lowered
        // first to let small fonts have small rows.
        g->verticalHeader()->setMinimumSectionSize(1);
        g->verticalHeader()->setDefaultSectionSize(h);
        g->horizontalHeader()->setFixedHeight(h);
    }
}

void TF7::SetupColumns()
{
    // The property wins over the member whenever it is set. LoadSettings therefore writes a loaded
    // value to both.
    if (property("RowSpace").isValid())
        RowSpace = property("RowSpace").toInt();
    // The series' logo; the name comes from the feed and stays in the images folder.
    const QString series = CleanFileName(LiveSessionInfo.Series);
    if (!series.isEmpty() && !series.contains(QLatin1String(".."))) {
        const QString logo = ProgramFolder + QStringLiteral("images/") + series + QStringLiteral(".bmp");
        QPixmap pm;
        if (QFileInfo::exists(logo) && pm.load(logo))
            pnlSessionInfo->SetLogo(1, pm);
    }
    // Hidden to begin with: DefaultColumns shows the panel again in auto mode, and the manual
    // layout has the grid alone.
    pnlSessionInfo->hide();
    pnlSessionInfo->imgLogo1->show();
    pnlSessionInfo->imgLogo2->show();
    if (m_menu.checked("mnuAutoDisplayMode")) {
        DefaultColumns();
        AutoSizeColumns();
    } else {
        // The manual set, then the columns the board saved.
        m_split = false;
        sgdResults2->hide();
        sgdResults->setFont(font());
        applyRowHeight();
        // The number of standard columns follows the track: 3 sections give 3 * 3 + 6 = 15, and
        // fewer than 2 give the fixed 19. The list below has 21 codes, so 6 sections ask for 24
        // and the last three are filled up with blanks.
        const int count = LiveTrackData.SSections >= 2 ? 3 * LiveTrackData.SSections + 6 : 19;
        const QStringList all = {QStringLiteral("CK"), QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name"),
                                 QStringLiteral("FastTime"),
                                 DeltaPercentage ? QStringLiteral("Delta %") : QStringLiteral("Gap"),
                                 QStringLiteral("FL"), QStringLiteral("Laps"), QStringLiteral("LapTime"),
                                 QString::fromUtf8("± FLT"), QStringLiteral("PTS"), QStringLiteral("PTime"),
                                 QString::fromUtf8("± PT"), QStringLiteral("ElapsedTime"), QStringLiteral("Diff"),
                                 QStringLiteral("Gap2Us"), QStringLiteral("Pits"), QStringLiteral("LSP"),
                                 QStringLiteral("Status"), QStringLiteral("BestSpeed"), QStringLiteral("LastSpeed")};
        QStringList codes = all.mid(0, count);
        while (codes.size() < count)
            codes << QString();
        std::vector<int> w(size_t(codes.size()), 64);
        // The board's own section, else the main results grid's.
        const lv::IniFile ini(SettingsFile());
        QString section = QStringLiteral("TimingWindow_") + QString::number(Tag());
        if (!ini.sectionExists(section))
            section = QStringLiteral("SessionResults");
        // The limits keep a damaged count in the settings from making a negative or huge number of
        // columns.
        const int n = std::clamp(ini.readInteger(section, QStringLiteral("ColCount"), int(codes.size())), 0, 500);
        QStringList kept;
        std::vector<int> keptWidths;
        for (int c = 0; c < n; ++c) {
            QString code = ini.readString(section, QStringLiteral("ColumnTitle_") + QString::number(c),
                                          c < codes.size() ? codes[c] : QString());
            // Blank columns are dropped here with their widths, while c goes on counting as the
            // file does. That keeps each remaining code paired with the width stored under the
            // same number.
            if (code.isEmpty())
                continue;
            if (code == QLatin1String("TOD"))
                code = QStringLiteral("ElapsedTime");
            kept << code;
            keptWidths.push_back(ini.readInteger(section, QStringLiteral("ColumnWidth_") + QString::number(c),
                                                 c < int(w.size()) ? w[size_t(c)] : 64));
        }
        SetCodes(kept);
        setWidths(keptWidths);
        relayout();
        AutoSizeColumns();
    }
    // Unlike RefreshTitles, this sets -1 when no column is called "Nr", and CellStyle then treats
    // the lines as having no car.
    NrColumn = int(Codes().indexOf(QStringLiteral("Nr")));
}

// Sets up the automatic layout. The codes come from the session's fields file if there is one,
// else from the grid itself; if fewer than three are left that are not blank, the built-in set for
// the session replaces them.
void TF7::DefaultColumns()
{
    const TSessionInfo& s = LiveSessionInfo;
    const bool oval = LiveTrackData.IsOval;
    m_split = ScoreboardSplit(s, oval, true);
    pnlSessionInfo->show();
    sgdResults->setFont(font());
    sgdResults2->setFont(font());
    applyRowHeight();
    if (m_split) {
        sgdResults2->gridModel()->clearRows();
        sgdResults2->show();
    } else {
        sgdResults2->hide();
    }
    QStringList codes = Codes();
    if (m_split) {
        // Each half of the two-grid layout starts from exactly five columns: missing ones are
        // added as blanks and extra ones cut off.
        while (codes.size() < 5)
            codes << QString();
        codes = codes.mid(0, 5);
    }
    // The session's fields file, else the codes the board holds.
    const QString file = FieldsFile();
    if (QFileInfo::exists(file)) {
        const QStringList lines = ReadFieldsFile(file, 50);
        codes = lines.mid(0, LeadingCodes(lines));
    }
    const qsizetype shown = std::count_if(codes.begin(), codes.end(), [](const QString& c) { return !c.trimmed().isEmpty(); });
    // Codes such as "P", "Nr" and a blank count as two and so give way to the defaults, while
    // three real codes are respected as the user's own choice.
    if (shown < 3) {
        const QStringList defaults = ScoreboardDefaultCodes(s, oval, m_split);
        if (m_split) {
            // The two-grid layout keeps its column count.
            for (qsizetype c = 0; c < codes.size() && c < defaults.size(); ++c)
                codes[c] = defaults[c];
        } else {
            codes = defaults;
        }
    }
    SetCodes(codes);
    relayout();
}

void TF7::RefreshTitles()
{
    // Finds the number column again after any change of codes. If no title is "Nr" the old
    // position is kept, and if two are, the last one counts. The headers are repainted because the
    // sort mark may have moved as well.
    int nr = -1;
    for (int c = 0; c < sgdResults->colCount(); ++c) {
        if (sgdResults->cells(c, 0) == QLatin1String("Nr"))
            nr = c;
    }
    if (nr >= 0)
        NrColumn = nr;
    sgdResults->horizontalHeader()->viewport()->update();
    sgdResults2->horizontalHeader()->viewport()->update();
}

// Sets each column to the widest of its title, its present texts and a sample for its kind of
// cell, plus 10 pixels. Without an argument it works on the first grid, and a visible second grid
// then gets the same widths.
void TF7::AutoSizeColumns(lv::StringGrid* grid)
{
    lv::StringGrid* g = grid ? grid : sgdResults;
    const QFontMetrics fm(g->font());
    const bool both = !sgdResults2->isHidden() && g == sgdResults;
    // The widest text each kind of cell can take in this session's format: a
    // column sized to today's values would cut tomorrow's (a hundredth lap, a
    // gap past ten minutes, a day-long elapsed time).
    const TSessionInfo& s = LiveSessionInfo;
    const int decimals = std::clamp(s.NullTime, 0, 9);
    // Just under ten minutes in ticks: with a time resolution of 1 this is 599.9999 * 1000, cut to
    // 599999. The session's own format then decides how wide such a time is.
    const QString widestTime = FormatGapText(int64_t(599.9999 * 1000.0 * std::max(1, s.TimeResolution)), s);
    const QString widestSpeed = FormatFixedSeconds(999.9999, 7, std::max(decimals, 3));
    const auto widest = [&](TSbCellKind kind) -> QString {
        switch (kind) {
        case TSbCellKind::Pos:
        case TSbCellKind::P:
            return QStringLiteral("*999");
        case TSbCellKind::Rank:
        case TSbCellKind::Number:
            return QStringLiteral("999");
        case TSbCellKind::Time:
        case TSbCellKind::GapText:
            return widestTime;
        case TSbCellKind::TimeOrSpeed:
            // Compared in pixels of the grid's font rather than by number of characters, since the
            // column may switch between times and speeds through the menu.
            return fm.horizontalAdvance(widestSpeed) > fm.horizontalAdvance(widestTime) ? widestSpeed : widestTime;
        case TSbCellKind::Elapsed:
            return FormatTimeValue(true, decimals, 86399.9999);
        case TSbCellKind::Stint:
            return FormatTimeValue(true, 0, 86399);
        case TSbCellKind::Speed:
            return widestSpeed;
        default:
            return QString();
        }
    };
    bool anyRow = false;
    for (int c = 0; c < g->colCount(); ++c) {
        int w = 0;
        // Row 0 is included, so the title counts towards the width, but only texts below it count
        // as rows.
        for (int r = 0; r < g->rowCount(); ++r) {
            const QString& text = g->cells(c, r);
            anyRow = anyRow || (r > 0 && !text.isEmpty());
            w = std::max(w, fm.horizontalAdvance(text) + 10);
        }
        // The two grids share one width per column, so a longer name in the second grid widens the
        // column in both.
        if (both && c < sgdResults2->colCount()) {
            for (int r = 0; r < sgdResults2->rowCount(); ++r)
                w = std::max(w, fm.horizontalAdvance(sgdResults2->cells(c, r)) + 10);
        }
        if (g->cells(c, 0) == QLatin1String("P"))
            w = std::max(w, fm.horizontalAdvance(QStringLiteral("X XX")) + 10);
        const QString sample = widest(ScoreboardColumn(g->cells(c, 0)).Kind);
        if (!sample.isEmpty())
            w = std::max(w, fm.horizontalAdvance(sample) + 10);
        g->setColWidth(c, w);
        if (both)
            sgdResults2->setColWidth(c, w);
    }
    // Remembers that the widths rest on titles and samples alone. FillGrid then sizes the columns
    // again once there are rows.
    if (g == sgdResults)
        m_sizedWithoutRows = !anyRow;
}

// Places panel and grids by what is hidden. With two grids the panel lies across the top and the
// grids share the width, a window of 921 giving 460 and 461; with one grid the panel stands on the
// left and the grid takes the rest.
void TF7::relayout()
{
    const QRect area = rect();
    if (!pnlSessionInfo->isHidden())
        pnlSessionInfo->ResetSessionInfo(m_split, area.width(), area.height());
    if (!sgdResults2->isHidden()) {
        // The bottom of a QRect is its last pixel line, so a panel 100 high ends at 99 and the
        // grids start at 100.
        const int top = pnlSessionInfo->isHidden() ? 0 : pnlSessionInfo->geometry().bottom() + 1;
        const int half = area.width() / 2;
        sgdResults->setGeometry(0, top, half, area.height() - top);
        sgdResults2->setGeometry(half, top, area.width() - half, area.height() - top);
    } else {
        const int left = pnlSessionInfo->isHidden() ? 0 : pnlSessionInfo->width();
        sgdResults->setGeometry(left, 0, area.width() - left, area.height());
    }
}

void TF7::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
    // Before the first refresh the window is only laid out. FormResize would write codes to the
    // fields file that are not yet the board's own.
    if (m_tableMade)
        FormResize();
}

// ---- mouse and options --------------------------------------------------------------------------

bool TF7::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the column box ends the edit. Opening its drop-down list also takes the focus away,
    // but with the popup reason, and must not count as leaving. False lets the box deal with the
    // event as well.
    if (watched == cbxFieldList && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        ChangeField();
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        for (lv::StringGrid* g : {sgdResults, sgdResults2}) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint at = me->position().toPoint();
            if (watched == g->viewport()) {
                const QModelIndex i = g->indexAt(at);
                // Model rows are one behind grid rows, hence the + 1. A click on empty space
                // forgets the chosen column, and the edit and delete commands then do nothing
                // while an inserted column goes to the end.
                if (i.isValid())
                    sgdResultsMouseUp(g, i.column(), i.row() + 1, me->button(), me->modifiers());
                else
                    ClickCol = ClickRow = -1;
            } else if (watched == g->horizontalHeader()->viewport()) {
                // The index is negative to the right of the last title, and the earlier choice of
                // column then stays.
                const int col = g->horizontalHeader()->logicalIndexAt(at);
                if (col >= 0)
                    sgdResultsMouseUp(g, col, 0, me->button(), me->modifiers());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TF7::sgdResultsMouseUp(lv::StringGrid* grid, int col, int row, Qt::MouseButton button, Qt::KeyboardModifiers keys)
{
    // Kept for later: the column commands of the menu work on ClickCol, and the double click on a
    // title checks ClickRow.
    ClickCol = col;
    ClickRow = row;
    // A release on the titles may end a drag of a column edge, so the settings are saved at once.
    // Clearing the flag keeps FillGrid from sizing over a width the user has just set.
    if (row == 0) {
        // Widths and moves made with the mouse are kept.
        m_sizedWithoutRows = false;
        SaveSettings();
        return;
    }
    // Past this point only a left click on a filled "Nr" cell counts, and the next test asks for
    // Ctrl or Shift: Ctrl chooses colours, Shift toggles the selection, and both together do both.
    if (button != Qt::LeftButton || row > DisplayOrder.length() - 1 || grid->cells(col, 0) != QLatin1String("Nr"))
        return;
    if (!(keys & (Qt::ControlModifier | Qt::ShiftModifier)))
        return;
    // The cell text is used to find the car in the live list, because the changes below go to the
    // live car and not to the displayed one.
    const int32_t i = FindOrAddCompetitor(grid->cells(col, row).trimmed(), -1, false);
    if (!LiveCompetitors.isValidIndex(i))
        return;
    TCompetitorInfo& car = LiveCompetitors[i];
    if (keys & Qt::ControlModifier) {
        const auto choose = [this](const QString& caption, TColor current) {
            setWindowTitle(caption);
            return chooseColor(caption, current);
        };
        // Cancelling the first colour leaves it unchanged and still goes on to the question for
        // the outline.
        if (const std::optional<TColor> c = choose(QStringLiteral("Change Car Color"), TColor(car.CarColor)))
            car.CarColor = int32_t(*c);
        if (const std::optional<TColor> c = choose(QStringLiteral("Change Outline Color"), TColor(car.PenColor)))
            car.PenColor = int32_t(*c);
        SaveCarColors(car);
        setWindowTitle(QStringLiteral("F7 - _Scoreboard"));
    }
    if (keys & Qt::ShiftModifier)
        car.Selected = !car.Selected;
    grid->viewport()->update();
}

void TF7::sgdResultsDblClick(lv::StringGrid* grid, int col, int row)
{
    if (row != 0 || ClickRow != 0 || col < 0 || col >= grid->colCount())
        return;
    // SortByTitle has already ordered the rows, so filling the grids again is enough and the table
    // needs no refresh. A title that names no field changes nothing.
    if (Table.SortByTitle(grid->cells(col, 0))) {
        RefreshTitles();
        FillGrid();
    }
}

// Applies a changed option at once with the rows the table already has. RebuildPending then makes
// the next FormShow empty the table and build everything again from the session's data.
void TF7::toggleMenuItem()
{
    SetupColumns();
    FillGrid();
    RebuildPending = true;
    applyBorders();
    pnlSessionInfo->ApplyFonts();
}

// ---- settings ------------------------------------------------------------------------------------

QString TF7::SettingsFile()
{
    return SettingsBaseName + QStringLiteral(".ini");
}

QString TF7::OwnSection() const
{
    // The startup board has a fixed section, the others go by number: Tag 3 gives
    // "TimingWindow_3".
    return objectName() == QLatin1String("F7") ? QStringLiteral("F7") : QStringLiteral("TimingWindow_") + QString::number(Tag());
}

QString TF7::FieldsFile()
{
    // Chosen by the live session's code, so practice, qualifying and race can each keep their own
    // columns.
    return SessionFieldsFile(ProgramFolder, LiveSessionInfo.SessionCode);
}

std::vector<int> TF7::widths() const
{
    std::vector<int> w;
    for (int c = 0; c < sgdResults->colCount(); ++c)
        w.push_back(sgdResults->colWidth(c));
    return w;
}

void TF7::setWidths(const std::vector<int>& w)
{
    // Surplus widths are ignored and columns without a width keep theirs, so the codes should be
    // set before the widths.
    for (int c = 0; c < int(w.size()) && c < sgdResults->colCount(); ++c) {
        sgdResults->setColWidth(c, w[size_t(c)]);
        if (c < sgdResults2->colCount())
            sgdResults2->setColWidth(c, w[size_t(c)]);
    }
}

// Reads a board's settings, from the main settings file if none is named. The menu marks come
// before the columns because auto mode, decided by a mark, builds its own columns afterwards and
// so replaces the ones read here.
void TF7::LoadSettings(const QString& file, const QString& section)
{
    const lv::IniFile ini(file.isEmpty() ? SettingsFile() : file);
    const QString sec = section;
    const QRect r = lv::normalBounds(this);
    if (isWindow()) {
        const QSize size(std::max(50, ini.readInteger(sec, QStringLiteral("Width"), r.width())),
                         std::max(50, ini.readInteger(sec, QStringLiteral("Height"), r.height())));
        // A file without a place leaves the window where it stands (or where it
        // gets its first place): only its size is read.
        if (ini.valueExists(sec, QStringLiteral("Left")) || ini.valueExists(sec, QStringLiteral("Top"))) {
            lv::NoteSavedPlace(this, ini, sec);
            lv::placeWindow(this, QRect(QPoint(ini.readInteger(sec, QStringLiteral("Left"), r.left()),
                                               ini.readInteger(sec, QStringLiteral("Top"), r.top())), size),
                            lv::TDesktopRule::Whole);
        } else {
            lv::resizeWindow(this, size);
        }
    }
    lv::LoadMenuStates(ppmMenu, ini, sec);
    if (ini.readBool(sec, QStringLiteral("Maximized"), false) && isWindow())
        showMaximized();
    QFont f = font();
    f.setFamily(ini.readString(sec, QStringLiteral("FontName"), f.family()));
    // A font set in pixels has no point size and Qt reports -1 for it. The default is then 0, and
    // without a stored size the pixel size stays as it was.
    const int size = ini.readInteger(sec, QStringLiteral("FontSize"), f.pointSize() > 0 ? f.pointSize() : 0);
    if (size > 0)
        f.setPointSize(size);
    setFont(f);
    sgdResults->setFont(f);
    sgdResults2->setFont(f);
    FontColor = TColor(ini.readInteger(sec, QStringLiteral("FontColor"), int(FontColor)));
    GridColor = TColor(ini.readInteger(sec, QStringLiteral("Background"), int(GridColor)));
    QFont pf = pnlSessionInfo->font();
    pf.setFamily(ini.readString(sec, QStringLiteral("SessionFontName"), pf.family()));
    // A session font set in pixels is saved with the size -1; the test for more than zero keeps
    // such a value from being applied.
    if (const int ps = ini.readInteger(sec, QStringLiteral("SessionFontSize"), 0); ps > 0)
        pf.setPointSize(ps);
    pnlSessionInfo->setFont(pf);
    RowSpace = ini.readInteger(sec, QStringLiteral("RowSpace"), RowSpace);
    // Kept in step with the member, as SetupColumns reads the property first and would otherwise
    // bring back an older value.
    setProperty("RowSpace", RowSpace);
    // A board never saved takes the columns of the main results grid.
    const QString columns = ini.sectionExists(sec) ? sec : QStringLiteral("SessionResults");
    applyRowHeight();
    const QStringList current = Codes();
    const std::vector<int> currentWidths = widths();
    const int n = std::clamp(ini.readInteger(columns, QStringLiteral("ColCount"), int(current.size())), 0, 500);
    QStringList codes;
    std::vector<int> w;
    for (int c = 0; c < n; ++c) {
        QString code = ini.readString(columns, QStringLiteral("ColumnTitle_") + QString::number(c),
                                      c < current.size() ? current[c] : QString());
        if (code == QLatin1String("LastTime"))
            code = QStringLiteral("LapTime");
        // Blank codes are kept here, unlike in SetupColumns, so column numbers match those in the
        // section.
        codes << code;
        w.push_back(ini.readInteger(columns, QStringLiteral("ColumnWidth_") + QString::number(c),
                                    c < int(currentWidths.size()) ? currentWidths[size_t(c)] : 64));
    }
    SetCodes(codes);
    setWidths(w);
    TopRow = ini.readInteger(sec, QStringLiteral("TopRow"), 0);
    // With a top row set FillGrid shows only as many rows as fit, so there is nothing to scroll
    // to.
    sgdResults->setVerticalScrollBarPolicy(TopRow < 1 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (QAction* top = m_menu.item(QStringLiteral("mnuTopRow")); top && TopRow > 0)
        top->setText(QStringLiteral("Top Row [") + QString::number(TopRow) + QLatin1Char(']'));
    RefreshTitles();
    // The options as the menu now stands; in manual mode they keep the columns just read.
    if (m_menu.checked("mnuAutoDisplayMode"))
        toggleMenuItem();
    else
        FillGrid();
    // Docked where it was docked, in the section of its name.
    const QString name = sec.startsWith(QLatin1String("TimingWindow_")) ? QStringLiteral("F7_") + sec.mid(13) : sec;
    // "TimingWindow_" has 13 characters, so the section "TimingWindow_3" has its docking data
    // under "F7_3". SaveSettings forms the name in the same way, and the two must stay alike.
    if (ini.readBool(name, QStringLiteral("Docked"), false)) {
        // The docking place is copied under the board's object name before LoadDockPlace is
        // called, since the section it was saved in can have another name.
        lv::IniFile place(ini.fileName());
        place.writeBool(objectName(), QStringLiteral("Docked"), true);
        place.writeString(objectName(), QStringLiteral("DockSite"), ini.readString(name, QStringLiteral("DockSite")));
        lv::LoadDockPlace(this, place);
    }
    update();
}

void TF7::SaveSettings(lv::IniFile& ini, const QString& sec)
{
    // Writes the column codes to the session's fields file and notes the floating bounds first, so
    // every save of the settings also brings the fields file up to date.
    FormResize();
    const bool maximized = isMaximized();
    ini.writeBool(sec, QStringLiteral("Maximized"), maximized);
    const QString name = sec.startsWith(QLatin1String("TimingWindow_")) ? QStringLiteral("F7_") + sec.mid(13) : sec;
    // A docked board stores only where it is docked. Its place and size as a window keep their
    // last stored values for the time it floats again.
    if (!isWindow()) {
        ini.writeBool(name, QStringLiteral("Docked"), true);
        ini.writeString(name, QStringLiteral("DockSite"), lv::dockSiteName(this));
    } else {
        ini.writeBool(name, QStringLiteral("Docked"), false);
        // The normal bounds are those without maximizing, so a maximized board still remembers the
        // size it returns to.
        const QRect r = lv::normalBounds(this);
        // A window never placed (the first board, which only a docked layout shows)
        // writes no place: the boards opened later read this section and would
        // all open at its corner of the desktop.
        if (lv::HasSavedPlace(this) || testAttribute(Qt::WA_Moved)) {
            ini.writeInteger(sec, QStringLiteral("Left"), r.left());
            ini.writeInteger(sec, QStringLiteral("Top"), r.top());
        }
        ini.writeInteger(sec, QStringLiteral("Width"), r.width());
        ini.writeInteger(sec, QStringLiteral("Height"), r.height());
    }
    ini.writeString(sec, QStringLiteral("FontName"), font().family());
    ini.writeInteger(sec, QStringLiteral("FontSize"), font().pointSize() > 0 ? font().pointSize() : font().pixelSize());
    ini.writeString(sec, QStringLiteral("SessionFontName"), pnlSessionInfo->font().family());
    ini.writeInteger(sec, QStringLiteral("SessionFontSize"), pnlSessionInfo->font().pointSize());
    ini.writeInteger(sec, QStringLiteral("RowSpace"), RowSpace);
    ini.writeInteger(sec, QStringLiteral("FontColor"), int(FontColor));
    ini.writeInteger(sec, QStringLiteral("Background"), int(GridColor));
    ini.writeInteger(sec, QStringLiteral("RowsToShade"), RowsToShade);
    lv::SaveMenuStates(ppmMenu, ini, sec);
    const QStringList codes = Codes();
    const std::vector<int> w = widths();
    ini.writeInteger(sec, QStringLiteral("ColCount"), int(codes.size()));
    for (int c = 0; c < codes.size(); ++c) {
        ini.writeString(sec, QStringLiteral("ColumnTitle_") + QString::number(c), codes[c]);
        ini.writeInteger(sec, QStringLiteral("ColumnWidth_") + QString::number(c), w[size_t(c)]);
        // Widths dragged in the first grid are carried over to a visible second grid at this
        // point, as a save follows each release of the mouse on the titles.
        if (!sgdResults2->isHidden() && c < sgdResults2->colCount())
            sgdResults2->setColWidth(c, w[size_t(c)]);
    }
    ini.writeInteger(sec, QStringLiteral("TopRow"), TopRow);
}

void TF7::SaveSettings()
{
    lv::IniFile ini(SettingsFile());
    SaveSettings(ini, OwnSection());
    ini.updateFile();
}

void TF7::FormResize()
{
    const QStringList codes = Codes();
    // A board with no codes yet (still being made) leaves the file alone.
    if (std::any_of(codes.begin(), codes.end(), [](const QString& c) { return !c.isEmpty(); }))
        WriteFieldsFile(FieldsFile(), codes);
    // Only a floating window has bounds worth keeping; those of a docked board belong to its dock
    // site.
    if (isWindow())
        FloatBounds = lv::normalBounds(this);
    RebuildPending = true;
}

void TF7::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A board closed by the user keeps what it shows for the next time.
    // Only its own hiding: a tab switched away from, or a parent hidden, saves nothing.
    if (event->spontaneous() || !isHidden() || m_destroying)
        return;
    // A board that never had a refresh has no columns of its own yet, so nothing is saved for it.
    if (m_tableMade)
        SaveSettings();
    // The keys go back to the main window, not to whatever window lies below the board.
    if (Shell() && Shell()->Window() && Shell()->Window()->isVisible())
        Shell()->Window()->activateWindow();
}

// ---- column commands -----------------------------------------------------------------------------

TF7::TDialogs& TF7::Dialogs()
{
    // One set for all boards. A function placed in it answers instead of the real dialog in ask,
    // chooseFont, chooseColor, chooseFile and printing; an empty one lets the dialog open.
    static TDialogs dialogs;
    return dialogs;
}

void TF7::InsertColumn()
{
    QStringList codes = Codes();
    std::vector<int> w = widths();
    int at = int(codes.size());
    // The new column goes in front of the one last clicked, or to the end without a valid click.
    // With five columns and column 2 clicked, the blank becomes column 2 and the old columns 2 to
    // 4 become 3 to 5.
    if (ClickCol >= 0 && ClickCol < codes.size())
        at = ClickCol;
    codes.insert(at, QString());
    w.insert(w.begin() + at, 64);
    SetCodes(codes);
    setWidths(w);
    // EditColumn works on ClickCol, so it must point at the blank column. If the box is left
    // without a valid code, ChangeField removes that column again.
    ClickCol = at;
    EditColumn();
}

void TF7::EditColumn()
{
    if (ClickCol < 0 || ClickCol >= sgdResults->colCount())
        return;
    QHeaderView* h = sgdResults->horizontalHeader();
    const int x = h->sectionViewportPosition(ClickCol);
    // A column at or beyond the left edge has been scrolled out, so a floating board is widened to
    // the sum of its columns plus 20 pixels to bring it into view. The position is read again
    // afterwards for placing the box.
    if (x <= 0 && ClickCol > 0) {
        int all = 0;
        for (int c = 0; c < sgdResults->colCount(); ++c)
            all += sgdResults->colWidth(c);
        if (isWindow())
            lv::resizeWindow(this, QSize(all + 20, height()));
    }
    cbxFieldList->setFont(sgdResults->font());
    const QString code = sgdResults->cells(ClickCol, 0);
    cbxFieldList->setCurrentText(code);
    const int fontSize = sgdResults->font().pointSize() > 0 ? sgdResults->font().pointSize() : sgdResults->font().pixelSize();
    // Narrow columns still get a box wide enough to read: at font size 11 it is at least 110
    // pixels.
    const int width = std::max(sgdResults->colWidth(ClickCol), 10 * fontSize);
    const QPoint at = sgdResults->mapTo(this, QPoint(h->sectionViewportPosition(ClickCol), 0));
    cbxFieldList->setGeometry(at.x(), at.y(), width, h->height());
    cbxFieldList->show();
    cbxFieldList->raise();
    // The box needs the focus, because losing it is one of the two ways in which an edit ends.
    cbxFieldList->setFocus();
    if (code == QLatin1String("Nr"))
        NrColumn = ClickCol;
}

void TF7::ChangeField()
{
    // Both choosing from the list and leaving the box lead here. A hidden box means that the edit
    // is already finished, so the second call does nothing.
    if (cbxFieldList->isHidden() || ClickCol < 0 || ClickCol >= sgdResults->colCount())
        return;
    const QString text = cbxFieldList->currentText().trimmed();
    cbxFieldList->hide();
    // An empty text or one that is not among the codes deletes the column. This is also how an
    // inserted column disappears when the user picks nothing for it.
    if (text.isEmpty() || cbxFieldList->findText(text, Qt::MatchExactly) < 0) {
        DeleteColumn();
    } else {
        QStringList codes = Codes();
        const std::vector<int> w = widths();
        codes[ClickCol] = text;
        SetCodes(codes);
        setWidths(w);
    }
    // Without the dialog the codes go straight to the session's fields file, from which
    // DefaultColumns would otherwise bring back the old set.
    SaveFields(false);
    SaveSettings();
}

void TF7::DeleteColumn()
{
    QStringList codes = Codes();
    if (ClickCol < 0 || ClickCol >= codes.size())
        return;
    std::vector<int> w = widths();
    // Code and width are taken out at the same position, so the columns to the right keep their
    // own widths.
    codes.removeAt(ClickCol);
    w.erase(w.begin() + ClickCol);
    const int nr = NrColumn;
    SetCodes(codes);
    setWidths(w);
    // "Nr" keeps its place until the next column set finds it again.
    NrColumn = nr;
    SaveSettings();
    FormResize();
}

void TF7::sgdResultsColumnMoved(int from, int to)
{
    // Putting the sections back in order moves them again, and this guard stops such a move from
    // being handled as one made by the user.
    if (m_moving)
        return;
    // The grid keeps its columns in title order: the move becomes new codes.
    QStringList codes = Codes();
    std::vector<int> w = widths();
    m_moving = true;
    for (lv::StringGrid* g : {sgdResults, sgdResults2}) {
        QHeaderView* h = g->horizontalHeader();
        const QSignalBlocker block(h);
        // Works from left to right and brings each section home. After column 0 was dragged to
        // place 2 the header shows 1, 2, 0; the first step moves section 0 back to place 0 and the
        // order is 0, 1, 2 again.
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (logical != v)
                h->moveSection(h->visualIndex(v), v);
        }
    }
    m_moving = false;
    if (from < 0 || to < 0 || from >= codes.size() || to >= codes.size())
        return;
    // Codes A, B, C with A dragged from 0 to 2 become B, C, A. The widths are taken out and put in
    // at the same places, so each code keeps its own.
    codes.move(from, to);
    const int width = w[size_t(from)];
    w.erase(w.begin() + from);
    w.insert(w.begin() + to, width);
    SetCodes(codes);
    setWidths(w);
    SaveFields(false);
    SaveSettings();
    RefreshTitles();
}

void TF7::ResetColumns()
{
    SetupColumns();
    SaveSettings();
}

void TF7::CopyFieldsfromSessionResults()
{
    // The first results grid found in any top-level window supplies the codes from its title row.
    // If there is none the columns stay as they are.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* grid = top->findChild<QTableView*>(QStringLiteral("sgdSessionResults"))) {
            QStringList codes;
            for (int c = 0; c < lv::gridColCount(grid); ++c)
                codes << lv::gridCell(grid, c, 0);
            SetCodes(codes);
            AutoSizeColumns();
            break;
        }
    }
    SaveSettings();
}

void TF7::LoadFields()
{
    static const QString filter = QStringLiteral("Fields (*.fields);;All Files (*.*)");
    const std::optional<QString> file = chooseFile(false, QStringLiteral("Load Fields"), filter, ProgramFolder, {});
    if (file) {
        QStringList codes = ReadFieldsFile(*file, 50);
        // Filled up with blanks to 50 codes, so a loaded file leaves the grid with at least 50
        // columns, the last ones without a title.
        while (codes.size() < 50)
            codes << QString();
        SetCodes(codes);
        AutoSizeColumns();
    }
    SaveSettings();
}

// Without the dialog this writes to the fields file of the current session, the one DefaultColumns
// reads. With it the user picks the file, and cancelling writes nothing.
void TF7::SaveFields(bool dialog)
{
    const QString proposed = FieldsFile();
    QString file = proposed;
    if (dialog) {
        static const QString filter = QStringLiteral("Fields (*.fields);;All Files (*.*)");
        const std::optional<QString> chosen = chooseFile(true, QStringLiteral("Save Fields"), filter, proposed,
                                                         QStringLiteral("fields"));
        if (!chosen)
            return;
        file = *chosen;
    }
    WriteFieldsFile(file, Codes());
}

void TF7::mnuApplyToAllClick()
{
    // Looks through all widgets rather than only the top-level ones, because a docked board is a
    // child of another window.
    for (QWidget* top : QApplication::allWidgets()) {
        auto* other = qobject_cast<TF7*>(top);
        if (!other || other == this)
            continue;
        for (const TMenuRow& d : kItems) {
            if (d.Kind != K::Check)
                continue;
            other->menus().setChecked(d.Name, m_menu.checked(d.Name));
        }
        // Comes before the codes and fonts are copied: it applies the marks by building the other
        // board's columns and setting its grid fonts, which would undo the copy if it ran later.
        other->toggleMenuItem();
        const std::vector<int> w = widths();
        other->SetCodes(Codes());
        other->setFont(font());
        other->sgdResults->setFont(font());
        other->sgdResults2->setFont(font());
        other->applyRowHeight();
        other->AutoSizeColumns();
        other->pnlSessionInfo->setFont(pnlSessionInfo->font());
        other->SaveSettings();
    }
}

void TF7::FormCreate()
{
    const lv::IniFile ini(SettingsFile());
    const QString f7 = QStringLiteral("F7");
    if (ini.sectionExists(f7)) {
        // Without a place in the section the window gets a first place when shown.
        lv::NoteSavedPlace(this, ini, f7);
        const QSize size(std::max(50, ini.readInteger(f7, QStringLiteral("Width"), width())),
                         std::max(50, ini.readInteger(f7, QStringLiteral("Height"), height())));
        // One without a place of its own gets a first place, whole on the screen, when shown.
        if (lv::HasSavedPlace(this))
            lv::placeWindow(this, QRect(QPoint(ini.readInteger(f7, QStringLiteral("Left"), 0), ini.readInteger(f7, QStringLiteral("Top"), 0)), size),
                            lv::TDesktopRule::Whole);
        else
            lv::resizeWindow(this, size);
    }
    lv::LoadMenuStates(ppmMenu, ini, f7);
    // Docked where the section of its name says, and then shown; else it stays hidden.
    if (lv::LoadDockPlace(this, ini))
        show();
    cbxFieldList->hide();
    cbxFieldList->move(0, 0);
}

// ---- the window's commands -----------------------------------------------------------------------

void TF7::FlagImageForStatus()
{
    const TSbPanelTexts t = ScoreboardPanelTexts(DisplaySessionInfo, LiveTrackData.IsOval);
    // The layout is renewed only when Show reports true and the panel is up, which spares the
    // grids a new geometry on each refresh.
    if (pnlSessionInfo->Show(t, ShownFlag, ProgramFolder) && !pnlSessionInfo->isHidden())
        relayout();
}

std::optional<QString> TF7::ask(const QString& title, const QString& prompt, const QString& text)
{
    if (Dialogs().InputText)
        return Dialogs().InputText(title, prompt, text);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, text, &ok);
    // No value means cancelled, which callers can tell apart from an answer that was left empty.
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

std::optional<QFont> TF7::chooseFont(const QFont& current)
{
    if (Dialogs().ChooseFont)
        return Dialogs().ChooseFont(current);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, current, this);
    return ok ? std::optional<QFont>(chosen) : std::nullopt;
}

std::optional<TColor> TF7::chooseColor(const QString& caption, TColor current)
{
    if (Dialogs().ChooseColor)
        return Dialogs().ChooseColor(caption, current);
    const QColor c = QColorDialog::getColor(qcolor(current), this, caption);
    // Packed with red in the lowest byte, as qcolor unpacks it: red 255, green 128 and blue 0 give
    // 0x0080FF. An invalid colour means that the dialog was cancelled.
    return c.isValid() ? std::optional<TColor>(TColor(c.red() | (c.green() << 8) | (c.blue() << 16))) : std::nullopt;
}

std::optional<QString> TF7::chooseFile(bool save, const QString& title, const QString& filter, const QString& start,
                                       const QString& suffix)
{
    const auto& answer = save ? Dialogs().SaveFile : Dialogs().OpenFile;
    if (answer)
        return answer(title, filter, start);
    QString chosen = save ? lv::GetSaveFileName(this, title, start, filter)
                          : lv::GetOpenFileName(this, title, start, filter);
    if (chosen.isEmpty())
        return std::nullopt;
    if (save && QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + suffix;
    return chosen;
}

void TF7::applyBorders()
{
    if (!isWindow())
        return;
    const bool none = m_menu.checked("mnuHideBorders");
    lv::changeWindowFlags(this, windowFlags().setFlag(Qt::FramelessWindowHint, none));
}

void TF7::mnuFullScreenClick()
{
    if (!isWindow())
        return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    m_menu.setChecked("mnuHideBorders", true);
    applyBorders();
    if (screen) {
        // Uses the whole screen and not just the part free of the taskbar. The window state stays
        // normal, as only the bounds change.
        lv::setWindowBounds(this, screen->geometry());
    }
}

// The frameless flag alone tells which way to go. A board that already lost its borders through
// the menu therefore returns to normal on the first double click instead of being maximized.
void TF7::toggleFullScreenMode()
{
    if (!isWindow())
        return;
    // The check mark of "Hide Borders" stays as it is.
    // The window state sets the place: only the flags change on the shown window.
    if (!(windowFlags() & Qt::FramelessWindowHint)) {
        lv::setWindowFlagsShown(this, windowFlags() | Qt::FramelessWindowHint);
        showMaximized();
    } else {
        lv::setWindowFlagsShown(this, windowFlags() & ~Qt::FramelessWindowHint);
        showNormal();
    }
}

void TF7::toggleBorders()
{
    if (!isWindow())
        return;
    // Only the window flag is flipped, not the mark of "Hide Borders", so the next option change
    // puts the borders back to what the mark says.
    lv::changeWindowFlags(this, windowFlags() ^ Qt::FramelessWindowHint);
}

void TF7::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    toggleFullScreenMode();
}

// The board's own font is set as well because SetupColumns copies it to the grids. Heights and
// widths are measured from the grid fonts and so come last.
void TF7::applyRowFont(const QFont& f)
{
    setFont(f);
    sgdResults->setFont(f);
    sgdResults2->setFont(f);
    applyRowHeight();
    AutoSizeColumns();
}

void TF7::mnuSetFontClick()
{
    const std::optional<QFont> f = chooseFont(font());
    if (f)
        applyRowFont(*f);
}

void TF7::setSessionFont()
{
    const std::optional<QFont> f = chooseFont(pnlSessionInfo->font());
    if (!f)
        return;
    pnlSessionInfo->setFont(*f);
    pnlSessionInfo->ApplyFonts();
    SetupColumns();
}

void TF7::mnuTopRowClick()
{
    const std::optional<QString> answer = ask(QStringLiteral("Top Row"), QStringLiteral("Top Row"), QString::number(TopRow));
    bool ok = false;
    // A cancelled question or a text that is not a whole number leaves ok false and TopRow
    // unchanged. Zero is accepted and brings normal scrolling back.
    const int n = answer ? answer->trimmed().toInt(&ok) : 0;
    if (ok)
        TopRow = n;
    sgdResults->setVerticalScrollBarPolicy(TopRow <= 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_menu.item(QStringLiteral("mnuTopRow"))->setText(QStringLiteral("Top Row [") + QString::number(TopRow) + QLatin1Char(']'));
}

void TF7::mnuBackgroundColorClick()
{
    const std::optional<TColor> c = chooseColor(QStringLiteral("Background Color"), GridColor);
    if (!c)
        return;
    GridColor = *c;
    sgdResults->viewport()->update();
    sgdResults2->viewport()->update();
}

QString TF7::PrintHeading() const
{
    return windowTitle() + QLatin1Char(' ') + LiveSessionInfo.EventName + QLatin1Char('-') + LiveSessionInfo.TrackName
        + QStringLiteral(" (Printed at:") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QLatin1Char(')');
}

void TF7::mnuPrintClick()
{
    // The same drawing serves a PDF file and a printer, since both are paged devices; a device
    // that cannot be opened is left without output.
    const auto printOn = [this](QPagedPaintDevice& device) {
        QPainter painter;
        if (!painter.begin(&device))
            return;
        const int p = device.logicalDpiX();
        const int x = qRound(p * lv::PrintMarginLeft);
        const int y = qRound(p * lv::PrintMarginTop);
        const QString line = QStringLiteral("Lapvane - Live timing");
        QFont f = painter.font();
        f.setPointSize(10);
        painter.setFont(f);
        painter.setPen(Qt::black);
        const int lineHeight = painter.fontMetrics().height();
        // drawText takes the baseline, not the top of the text, so the ascent is added to make the
        // line begin at y.
        painter.drawText(x, y + painter.fontMetrics().ascent(), line);
        lv::PrintStringGrid(painter, sgdResults, PrintHeading(), y + lineHeight, 0, false, 3, false);
        // Font and pen are set again because printing the grid may have changed them, and the
        // closing line should match the first.
        painter.setFont(f);
        painter.setPen(Qt::black);
        painter.drawText(x, device.height() - lineHeight + painter.fontMetrics().ascent(), line);
        painter.end();
    };
    if (Dialogs().Print) {
        const std::optional<QString> file = Dialogs().Print();
        if (!file)
            return;
        QPdfWriter pdf(*file);
        printOn(pdf);
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printOn(printer);
}

void TF7::mnuSaveCSVClick()
{
    static const QString filter = QStringLiteral("CSV (*.csv);;All Files (*.*)");
    const std::optional<QString> file = chooseFile(true, QStringLiteral("Save CSV"), filter, LogPath, QStringLiteral("csv"));
    if (!file)
        return;
    QString error;
    if (!lv::SaveGridToCsv(sgdResults, *file, &error))
        ErrorLog.writeLine(QStringLiteral("*** Save CSV: ") + error);
}

void TF7::mnuCopyToClipboardClick()
{
    lv::CopyGridToClipboard(sgdResults, false);
}

// An empty list does not mean that nothing is shown: the table takes it as every class.
QStringList TF7::shownClasses() const
{
    QStringList shown;
    for (auto it = ClassItems.begin(); it != ClassItems.end(); ++it) {
        if (it.value()->isChecked())
            shown << it.key();
    }
    return shown;
}

void TF7::ppmMenuPopup()
{
    QAction* classes = m_menu.item(QStringLiteral("mnuClasses"));
    // One class leaves nothing to choose. Hiding the item also switches the class filter off, as
    // FormShow goes by its visibility.
    if (ClassLeaders.length() < 2) {
        classes->setVisible(false);
        return;
    }
    const lv::IniFile ini(SettingsFile());
    classes->setVisible(true);
    for (auto it = ClassItems.begin(); it != ClassItems.end(); ++it) {
        // Items of classes that are gone are hidden, not deleted, so a class that comes back finds
        // its check mark as it was.
        if (GetClassIndex(it.key(), false) < 0)
            it.value()->setVisible(false);
    }
    QMenu* menu = classes->menu();
    for (int32_t k = 0; k < ClassLeaders.length(); ++k) {
        const QString name = ClassLeaders[k].ClassName;
        if (name.isEmpty())
            continue;
        if (QAction* existing = ClassItems.value(name, nullptr)) {
            existing->setVisible(true);
            continue;
        }
        // The item name also serves as the key in the settings. If CleanFileName changes nothing,
        // "GT3 Pro-Am" becomes "mnuGT3Pro_Am"; should two classes lead to the same name, the
        // second gets a 2 at its end.
        QString itemName = QStringLiteral("mnu") + CleanFileName(name).replace(QLatin1Char('-'), QLatin1Char('_')).remove(QLatin1Char(' '));
        // A name another item holds already gets a number.
        if (m_menu.contains(itemName)) {
            int n = 2;
            while (m_menu.contains(itemName + QString::number(n)))
                ++n;
            itemName += QString::number(n);
        }
        QAction* a = menu->addAction(name);
        a->setObjectName(itemName);
        a->setCheckable(true);
        // A class without a stored mark starts checked, so new classes are shown until the user
        // decides otherwise.
        a->setChecked(ini.readBool(QStringLiteral("TimingWindow_") + QString::number(Tag()), itemName, true));
        connect(a, &QAction::triggered, this, [this, a] { UpdateMenuItem(a); });
        m_menu.add(itemName, a);
        ClassItems.insert(name, a);
    }
}

// Keeps the class marks consistent after a click. Normally classes are checked independently, and
// unchecking the last one checks them all again. Under "Exclude Other Classes" a click on GTE
// unchecks each other class, so only GTE is shown.
void TF7::UpdateMenuItem(QAction* clicked)
{
    QAction* all = m_menu.item(QStringLiteral("mnuAllClasses"));
    const auto clickAll = [this, all] {
        for (QAction* a : std::as_const(ClassItems))
            a->setChecked(true);
        // "All" works as a button: its own mark is taken off again, and the marks of the classes
        // carry the result.
        all->setChecked(false);
    };
    if (clicked == all)
        clickAll();
    if (m_menu.item(QStringLiteral("mnuClasses"))->isVisible() && ClassLeaders.length() >= 2) {
        bool any = false;
        for (QAction* a : std::as_const(ClassItems)) {
            if (!a->isChecked())
                continue;
            if (m_menu.checked("mnuExcludeOtherClasses") && a != clicked)
                a->setChecked(false);
            else
                any = true;
        }
        if (!any && clicked != all) {
            clickAll();
            // "Exclude Other Classes" then leaves every class unchecked, as "All" does under it.
            if (m_menu.checked("mnuExcludeOtherClasses"))
                for (QAction* a : std::as_const(ClassItems))
                    a->setChecked(false);
        }
    }
    AutoSizeColumns();
    // Set just before FormShow, so on a visible board the table is emptied and filled again at
    // once with the new choice of classes.
    RebuildPending = true;
    FormShow(this);
}

void TF7::setLogo(int which)
{
    lv::IniFile ini(SettingsFile());
    const QString key = QStringLiteral("Logo") + QString::number(which);
    const QString current = ini.readString(QStringLiteral("F7"), key);
    static const QString filter = QStringLiteral("Pictures (*.png *.bmp *.jpg *.jpeg);;All Files (*.*)");
    const std::optional<QString> file = chooseFile(false, QStringLiteral("Logo"), filter, current, {});
    QPixmap pm;
    // Only a picture that really loads is shown and stored, so a wrong file leaves the present
    // logo and its entry alone. The stored path is read again when a board is constructed.
    if (!file || !pm.load(*file))
        return;
    pnlSessionInfo->SetLogo(which, pm);
    ini.writeString(QStringLiteral("F7"), key, *file);
    ini.updateFile();
}

// ---- the registry rows --------------------------------------------------------------------------

namespace {

// Lets code that knows a board only as a QWidget save it into a file and section of its choice.
// Any other widget is ignored.
class TScoreboardSaver : public TScoreboardLink {
public:
    void SaveSettings(QWidget* board, lv::IniFile& ini, const QString& section) override
    {
        if (auto* f = qobject_cast<TF7*>(board))
            f->SaveSettings(ini, section);
    }
};

} // namespace

void RegisterScoreboardWindows()
{
    // Static, because ScoreboardLink keeps a plain pointer to it after this function returns.
    static TScoreboardSaver saver;
    ScoreboardLink = &saver;
    // Works on a copy of the kind already registered, so everything except the three functions set
    // here is kept. The kind must therefore be registered before this call; without it only the
    // startup board is set up.
    if (const TWindowKind* existing = FindWindowKind(QStringLiteral("Scoreboard"))) {
        TWindowKind kind = *existing;
        kind.Create = [](int) {
            // Every board starts from the placement and marks of section "F7"; its own section follows.
            auto* f = new TF7();
            f->FormCreate();
            return static_cast<QWidget*>(f);
        };
        kind.SetupColumns = [](QWidget* w) {
            if (auto* f = qobject_cast<TF7*>(w))
                f->SetupColumns();
        };
        kind.LoadSettings = [](QWidget* w, const QString& file, const QString& section) {
            if (auto* f = qobject_cast<TF7*>(w))
                f->LoadSettings(file, section);
        };
        RegisterWindowKind(std::move(kind));
    }
    SetStartupWindowCreate("F7", [] {
        auto* f = new TF7();
        // The name and the Tag are set before FormCreate, which may show the board straight away:
        // OwnSection already needs the name then, and the docking place is looked up by it.
        f->setObjectName(QStringLiteral("F7"));
        f->setProperty("Tag", 0);
        f->FormCreate();
        return static_cast<QWidget*>(f);
    });
}
