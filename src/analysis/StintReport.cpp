/*
 * Shows driver stints as rows of a database table seen through a data grid, in a window that can
 * float or be docked. A refresh builds the rows from the live competitors and session, rewrites
 * the table and has the model read it again; the painting delegate then styles each cell from the
 * model. Sorting only binds the model again with a new order, while showing the floating window
 * drops the table and builds it anew. Live stints are only read during a refresh: the car list is
 * kept, and the next display tick writes their times of day back. The window needs a non-negative
 * Tag before it is shown, since filling is refused without one.
 */
#include "analysis/StintReport.h"

#include "analysis/AnalysisWindows.h"
#include "analysis/GridTitles.h"
#include "analysis/calc/DriveTimeLimits.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/Database.h"
#include "platform/DbTable.h"
#include "platform/Install.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Docking.h"
#include "platform/ui/WindowHelpers.h"
#include "shell/CellPainter.h"
#include "shell/PopupLinks.h"
#include "shell/PopupSupport.h"
#include "shell/ProgramOptions.h"
#include "shell/Shell.h"
#include "shell/WindowKinds.h"
#include "util/IniFile.h"
#include "util/ui/DatasetModel.h"
#include "util/ui/FormState.h"
#include "util/ui/GridExport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>
#include <utility>

// Set by the registered Create function before the window is first shown, because isMainReport
// compares against it and the table name depends on the answer. It turns null by itself when the
// window is destroyed.
QPointer<TfrmStintReport> frmStintReport;

// Hands out the list by reference so that callers can add to it. The entries are QPointers, so a
// destroyed window leaves a null entry behind; test each one before using it.
std::vector<QPointer<TfrmStintReport>>& StintReportWindows()
{
    static std::vector<QPointer<TfrmStintReport>> list;
    return list;
}

// Returns the function itself by reference, so another source can be assigned in its place. The
// default asks DriveTimesReportLimits at every call and, when that has no limits, returns a
// default TDriveWindow.
std::function<TDriveWindow()>& StintReportDriveWindow()
{
    static std::function<TDriveWindow()> source = [] {
        TDriveWindow w;
        if (const std::optional<TDriveTimeLimits> limits = DriveTimesReportLimits()) {
            w.ReportExists = true;
            w.Window = limits->DriveTimeWindow;
            w.Max = limits->DriveTimeMax;
        }
        return w;
    };
    return source;
}

namespace {

const QString kKind = QStringLiteral("frmStintReport");

TDriveWindow driveWindow()
{
    // An empty function may have been assigned as the source. Calling it would throw
    // std::bad_function_call, so it counts as a default window instead.
    const auto& source = StintReportDriveWindow();
    return source ? source() : TDriveWindow{};
}

using K = TMenuKind;

// The pop-up menu in menu order; nothing is checked in a new window.
// clang-format off
const TMenuRow kMenu[] = {
    {"", "ppmMenu", "", K::Popup, false, "", "", ""},
    {"", "mnuRefresh", "Refresh", K::Command, false, "", "F5", "FormShow"},
    {"", "mnuPrint", "Print", K::Command, false, "", "Ctrl+P", "Print"},
    {"", "mnuSaveCSV", "Save CSV", K::Command, false, "", "Ctrl+S", "SaveCSV"},
    {"", "mnuCopyImagetoClipboard", "Copy Image to Clipboard", K::Command, false, "", "Shift+Ctrl+C", "CopyImageToClipboard"},
    {"", "mnuCopyToClipboard", "Copy To Clipboard", K::Command, false, "", "Ctrl+C", "CopyToClipboard"},
    {"", "mnuClose", "Close", K::Command, false, "", "Shift+F2", "Close"},
    {"", "N1", "", K::Separator, false, "", "", ""},
    {"", "mnuHideColumn", "Hide Column", K::Command, false, "", "", "HideColumn"},
    {"", "mnuResetColumns", "Reset Columns", K::Command, false, "", "", "ResetColumns"},
    {"", "Savelayout1", "Save layout", K::Command, false, "", "", "SaveSettings"},
    {"", "LoadLayout1", "Load Layout", K::Command, false, "", "", "LoadLayout1Click"},
    {"", "mnuSetFont", "Set Font", K::Command, false, "", "", "SetFont"},
    {"", "N3", "", K::Separator, false, "", "", ""},
    {"", "mnuIncludeFollowCars", "Include Follow Cars", K::Check, false, "", "", "FormShow"},
    {"", "mnuIncludeAllCars", "Include All Cars", K::Check, false, "", "", "FormShow"},
    {"", "mnuExcludeemptyPITLANEstops", "Exclude empty PITLANE stops", K::Command, false, "", "", "DeleteEmptyPitStops", false, "Delete Empty PitStops"},
    {"", "N2", "", K::Separator, false, "", "", ""},
    {"", "mnuDeleteStint", "Delete Stint", K::Command, false, "", "", "DeleteStint"},
    {"", "mnuEditStint", "Edit Stint", K::Command, false, "", "", "EditStint"},
    {"", "mnuInsertStint", "Insert Stint", K::Command, false, "", "", "InsertStint"},
};
// clang-format on

lv::ColumnType columnType(TStintFieldKind kind)
{
    switch (kind) {
    case TStintFieldKind::String:
        return lv::ColumnType::String;
    case TStintFieldKind::Integer:
        return lv::ColumnType::Integer;
    case TStintFieldKind::Float:
        return lv::ColumnType::Float;
    case TStintFieldKind::DateTime:
        return lv::ColumnType::DateTime;
    }
    // Reached only by a value outside the enumerators above, which is then stored as text.
    return lv::ColumnType::String;
}

TStintFieldKind fieldKind(lv::FieldKind kind)
{
    switch (kind) {
    case lv::FieldKind::Integer:
        return TStintFieldKind::Integer;
    case lv::FieldKind::Float:
        return TStintFieldKind::Float;
    case lv::FieldKind::DateTime:
        return TStintFieldKind::DateTime;
    // Every other model kind counts as text here, including lv::FieldKind::Other.
    // TStintCells::styleOf turns Other away before it calls this function, but sizeFirstShow does
    // not.
    default:
        return TStintFieldKind::String;
    }
}

// The look of a report cell from its field, value and row; the row's car is
// looked up once per row of one paint, as cells are painted row by row.
class TStintCells {
public:
    explicit TStintCells(TfrmStintReport* report) : m_report(report) {}

    // Combines the model's raw value, the row's car and the options of the current paint into one
    // StintCellStyle call. Raw values are passed rather than display text, so the formatting can
    // follow options such as ShowMinutes and Decimals.
    TCellStyle styleOf(const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        const lv::DatasetModel* data = m_report->DataSource;
        const int row = index.row();
        const int field = index.column();
        TCellStyle none;
        none.Drawn = false;
        // Covers a paint that arrives while the table is empty or the grid and model disagree
        // about the columns; without it rawValue would be asked for a cell that does not exist.
        if (data->rowCount() == 0 || field < 0 || field >= data->fieldCount())
            return none;
        const lv::FieldKind k = data->fieldKind(field);
        if (k == lv::FieldKind::Other)
            return none;
        bool found = false;
        const QString car = carOf(row, found);
        // The row goes in counted from one: model row 0 is passed as 1.
        TCellStyle st = StintCellStyle(data->fieldName(field), fieldKind(k), data->rawValue(row, field), row + 1, car,
                                       found, popups::FromQColor(option.palette.color(QPalette::Text)), m_options);
        st.FocusFrame = option.state.testFlag(QStyle::State_Selected);
        return st;
    }

    void setOptions(const TStintCellOptions& options)
    {
        m_options = options;
        // Forgets the cached row. After a sort or refill the same row number can belong to another
        // car, so if one paint ended on row 4 and the next began there, the old car would be used.
        m_lastRow = -1;
    }

private:
    // Returns the trimmed car number of a row and tells through `found` whether the live session
    // knows it. Both results are cached, so the cells of one row share a single search of the
    // competitors.
    QString carOf(int row, bool& found) const
    {
        if (row != m_lastRow) {
            m_lastRow = row;
            const lv::DatasetModel* data = m_report->DataSource;
            const int f = data->fieldIndex(QStringLiteral("Car"));
            // The conditional yields a temporary QVariant, and binding it to a const reference
            // keeps it alive to the end of the block. A missing "Car" field takes the same path as
            // an empty cell.
            const QVariant& v = f >= 0 ? data->rawValue(row, f) : QVariant();
            m_car = v.isValid() && !v.isNull() ? v.toString().trimmed() : QString();
            m_found = !m_car.isEmpty() && StintReportCarIndex(std::as_const(LiveCompetitors), m_car) >= 0;
        }
        found = m_found;
        return m_car;
    }

    TfrmStintReport* m_report;
    TStintCellOptions m_options;
    // No row has the number -1, so the first cell painted after a reset does a real lookup. The
    // cache members are mutable because styleOf is const.
    mutable int m_lastRow = -1;
    mutable QString m_car;
    mutable bool m_found = false;
};

// The options a paint reads, once per paint of the grid.
class TStintPaintWatch : public QObject {
public:
    // The report is the parent and so deletes this object. The cells are shared with the
    // delegate's lambda, and whichever of the two goes last releases them.
    TStintPaintWatch(TfrmStintReport* report, std::shared_ptr<TStintCells> cells)
        : QObject(report), m_report(report), m_cells(std::move(cells))
    {
    }
    // An event filter runs before the viewport handles its event, so the options are in place
    // before the first cell is drawn. Returning false lets the paint go on.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            TStintCellOptions o;
            o.WindowColor = popups::FromQColor(m_report->palette().color(QPalette::Window));
            o.ShadedColor = ShadedColor;
            o.TeamCarColor = TeamCarColor;
            o.HighlightColor = HighlightColor;
            o.TeamCars = TeamCars;
            o.ShowMinutes = ShowMinutes;
            // A NullTime of zero or less falls back to three decimals: 0 gives 3, while 4 stays 4.
            // CopyToClipboard applies the same rule, so change both together.
            o.Decimals = LiveSessionInfo.NullTime > 0 ? LiveSessionInfo.NullTime : 3;
            o.Drive = driveWindow();
            o.Resolution = LiveSessionInfo.TimeResolution;
            m_cells->setOptions(o);
        }
        return false;
    }

private:
    TfrmStintReport* m_report;
    std::shared_ptr<TStintCells> m_cells;
};

} // namespace

// Builds the grid, model, menu and event filters but no table; that waits for FormShow. Tag is
// still -1 here, so showing the window before its creator sets Tag fills nothing.
TfrmStintReport::TfrmStintReport(QWidget* parent, bool detached)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    // The object name doubles as the section name in LoadSettings and SaveSettings, so changing it
    // would orphan saved settings.
    setObjectName(kKind);
    lv::markAsForm(this);
    lv::resizeWindow(this, QSize(697, 477));
    setWindowTitle(QStringLiteral("Stint Times Report"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    dbgResults = new lv::DataGrid(this);
    dbgResults->setObjectName(QStringLiteral("dbgResults"));
    DataSource = new lv::DatasetModel(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    dbgResults->setDataModel(DataSource);
    dbgResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(dbgResults);
    // Gives the remembered font a real value before settings are loaded, since createTable and
    // RefreshStintTimes apply it to the grid.
    FontDialogFont = dbgResults->font();

    m_menu.build(this, kMenu);
    ppmMenu = m_menu.menu("ppmMenu");
    ppmMenu->setProperty("PopupComponent", QVariant::fromValue<QWidget*>(dbgResults));
    using C = TMenuTable::TCommand;
    // The keys are the command names in the last text column of the menu rows. Most handlers
    // ignore the action, but FormShow gets it as its sender; not being the window, it causes a
    // refill instead of a rebuild.
    m_menu.connectCommands({
        {QStringLiteral("FormShow"), C([this](QAction* a) { FormShow(a); })},
        {QStringLiteral("Print"), C([this](QAction*) { Print(); })},
        {QStringLiteral("SaveCSV"), C([this](QAction*) { SaveCSV(); })},
        {QStringLiteral("CopyImageToClipboard"), C([](QAction* a) { lv::CopyObjectImageToClipboard(a); })},
        {QStringLiteral("CopyToClipboard"), C([this](QAction*) { CopyToClipboard(); })},
        {QStringLiteral("Close"), C([this](QAction*) { Close(); })},
        {QStringLiteral("HideColumn"), C([this](QAction*) { HideColumn(); })},
        {QStringLiteral("ResetColumns"), C([this](QAction*) { ResetColumns(); })},
        {QStringLiteral("SaveSettings"), C([this](QAction*) { SaveSettings(); })},
        {QStringLiteral("LoadLayout1Click"), C([this](QAction*) { LoadLayout1Click(); })},
        {QStringLiteral("SetFont"), C([this](QAction*) { SetFont(); })},
        {QStringLiteral("DeleteEmptyPitStops"), C([this](QAction*) { DeleteEmptyPitStops(); })},
        {QStringLiteral("DeleteStint"), C([this](QAction*) { DeleteStint(); })},
        {QStringLiteral("EditStint"), C([this](QAction*) { EditStint(); })},
        {QStringLiteral("InsertStint"), C([this](QAction*) { InsertStint(); })},
    });
    // Hiding needs a title to act on, so the item stays disabled until eventFilter sees a press on
    // one.
    m_menu.item("mnuHideColumn")->setEnabled(false);

    popups::PopUpMenuOnGrid(dbgResults, ppmMenu);
    // The menu has to be built before this point, because eventFilter looks up mnuHideColumn for
    // each event it is given.
    dbgResults->viewport()->installEventFilter(this);
    dbgResults->horizontalHeader()->viewport()->installEventFilter(this);
    dbgResults->horizontalHeader()->installEventFilter(this);
    // One object serves both the delegate, which reads the options, and the paint watch, which
    // sets them. Two separate objects would leave the delegate with default options.
    auto cells = std::make_shared<TStintCells>(this);
    dbgResults->setItemDelegate(new TCellStyleDelegate(
        this, [cells](const QStyleOptionViewItem& option, const QModelIndex& index) { return cells->styleOf(option, index); }));
    dbgResults->viewport()->installEventFilter(new TStintPaintWatch(this, cells));
    dbgResults->horizontalHeader()->setSectionsClickable(true);
    connect(dbgResults->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SelectIndex(c); });
    connect(dbgResults, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { SelectedColumn = i.column(); });

    // Detached (the first parameter holds "detach"), it floats with a taskbar button of its own.
    if (detached || lv::detachedPopups())
        lv::makeDetached(this);
    // Floating, it takes other windows dropped on it while docking is unlocked.
    lv::makeFloatingDockSite(this);
    if (Shell()) {
        // The refresh's filled-in times of day reach the model through the tick, never from the window.
        QPointer<TfrmStintReport> self(this);
        Shell()->displayTick().addSync(QStringLiteral("stint times of day"), [self] {
            if (self)
                self->syncTimesOfDay();
        });
        m_syncJoined = true;
    }
    setWindowTitle(QStringLiteral("Stint Times "));
}

TfrmStintReport::~TfrmStintReport()
{
    // The model is a child widget's source and still exists here, because QObject deletes children
    // only after this body has run; dropTable can therefore still clear it.
    dropTable();
}

bool TfrmStintReport::isMainReport() const
{
    return frmStintReport == this;
}

QString TfrmStintReport::LayoutFile()
{
    return QFileInfo(ProgramSettingsFile()).absolutePath() + QStringLiteral("/SF2_PitStops.dbg");
}

// The grid's current index is checked against the model's row count as well, so an index left over
// from a longer table gives -1 instead of a row past the end.
int TfrmStintReport::currentRow() const
{
    const QModelIndex i = dbgResults->currentIndex();
    return i.isValid() && i.row() < DataSource->rowCount() ? i.row() : -1;
}

QVariant TfrmStintReport::currentValue(const QString& field) const
{
    // No current row and an unknown field both give an invalid QVariant. Its toString is empty,
    // which is how DblClick notices that there is no car.
    const int row = currentRow();
    const int f = DataSource->fieldIndex(field);
    if (row < 0 || f < 0)
        return {};
    return DataSource->rawValue(row, f);
}

// Opens the table, creating it if needed, and binds and sizes the grid. m_table is set only after
// a successful open, so after a failure it stays null and the next FormShow or refresh tries
// again.
bool TfrmStintReport::createTable()
{
    if (m_table)
        return true;
    lv::Database& db = PopupDatabase();
    // The process id keeps running programs apart and the Tag keeps windows apart: in process 4120
    // the main report uses "4120_DriveTimes", another window with Tag 2 uses "4120_DriveTimes_2".
    // The name is stored, so dropTable removes the right table even if isMainReport has changed
    // since.
    QString name = QString::number(QCoreApplication::applicationPid()) + QStringLiteral("_DriveTimes");
    if (!isMainReport())
        name += QLatin1Char('_') + QString::number(Tag);
    m_tableName = name;
    auto table = std::make_unique<lv::Table>(&db, name);
    // A table already present under this name is opened as it is, without being defined again.
    if (!db.tableExists(name)) {
        lv::TableDef def;
        def.name = name;
        for (const TStintField& f : StintReportFields())
            def.columns.append(lv::ColumnDef{QString::fromLatin1(f.Name), columnType(f.Kind), f.Size});
        const auto index = [&def](const char* n, const char* field) {
            def.indexes.append(lv::IndexDef{QString::fromLatin1(n), {QString::fromLatin1(field)}, {}, false, false, false});
        };
        index("Driver", "Driver");
        index("Lap", "Lap_IN");
        index("ElapsedTime", "Elapsed_IN");
        index("TOD", "TOD_IN");
        if (!table->create(def))
            return false;
    }
    if (!table->open())
        return false;
    table->setIndexName(QStringLiteral("Lap"));
    // The order from here on matters. bindDataSource clears the model when m_table is null;
    // sizeFirstShow needs the bound columns and measures with the font just applied; the layout
    // file comes last so that its columns override the measured widths.
    m_table = std::move(table);
    applyFont(FontDialogFont);
    bindDataSource();
    sizeFirstShow();
    // The program folder's layout is read, never written; a file that cannot be read is passed over.
    const QString layout = lv::ProgramFolder + QStringLiteral("AF2_DriveTimesReport.dbg");
    if (!lv::ProgramFolder.isEmpty() && QFileInfo::exists(layout))
        dbgResults->loadColumnLayout(layout);
    return true;
}

// Returns at once without a table, so both FormShow and the destructor can call it at any time.
// The table is closed before it is dropped by name, and the model is cleared so that it no longer
// points at the dropped table.
void TfrmStintReport::dropTable()
{
    if (!m_table)
        return;
    m_table->close();
    PopupDatabase().dropTable(m_tableName);
    m_table.reset();
    DataSource->clearSource();
}

// Called when the table is created and after each sort click. It reads the existing rows in a new
// order and does not consult the live session.
void TfrmStintReport::bindDataSource()
{
    if (!m_table) {
        DataSource->clearSource();
        return;
    }
    QStringList fields;
    for (const TStintField& f : StintReportFields())
        fields << QString::fromLatin1(f.Name);
    DataSource->setKeyedTable(&PopupDatabase(), m_tableName,
                              QStringLiteral("ORDER BY ") + StintOrderBy(SortField, PreviousSortField, fields));
    DataSource->refresh();
}

// Sets the font in three places for different readers: FontDialogFont is applied again at each
// refresh, the window's own font is what SaveSettings stores, and the grid and header fonts decide
// what is drawn and measured.
void TfrmStintReport::applyFont(const QFont& font)
{
    FontDialogFont = font;
    setFont(font);
    dbgResults->setFont(font);
    dbgResults->horizontalHeader()->setFont(font);
}

void TfrmStintReport::sizeFirstShow()
{
    const QFontMetrics fm(dbgResults->font());
    const auto measure = [&fm](const QString& text) { return fm.horizontalAdvance(text); };
    for (int c = 0; c < DataSource->columnCount(); ++c) {
        const int width = StintFirstShowWidth(DataSource->fieldName(c), fieldKind(DataSource->fieldKind(c)),
                                              dbgResults->displayLabel(c), measure);
        // A negative width means that the column has no first-show width of its own and keeps the
        // one it has. Otherwise the title is taken into account through TitleFittedWidth.
        if (width >= 0)
            dbgResults->setColumnWidth(c, TitleFittedWidth(dbgResults->horizontalHeader(), dbgResults->displayLabel(c), width));
    }
}

// Goes through its checks before touching anything: a usable Tag, a visible page when docked, and
// at least one competitor. If one fails, the present table and rows stay as they were.
void TfrmStintReport::FormShow(QObject* sender)
{
    if (Tag < 0)
        return;
    const bool docked = !isWindow();
    if (docked) {
        // A report on a page that is not shown waits for its page.
        if (!lv::shownWhereDocked(this))
            return;
    }
    if (std::as_const(LiveCompetitors).isEmpty())
        return;
    if (Shell()) {
        // This is also the colour TStintPaintWatch passes to the cells as WindowColor, so setting
        // it here reaches both the window and the rows.
        QPalette p = palette();
        p.setColor(QPalette::Window, popups::ToQColor(Shell()->MainWindowColor()));
        setPalette(p);
    }
    QPalette hp = dbgResults->horizontalHeader()->palette();
    hp.setColor(QPalette::Button, popups::ToQColor(TitleColor));
    dbgResults->horizontalHeader()->setPalette(hp);
    // Dropping makes createTable run in full, so the columns are bound and sized again. With any
    // other sender an existing table is kept and only its rows are replaced.
    if (sender == this)
        dropTable();
    if (!createTable())
        return;
    RefreshStintTimes();
    setFieldTitles();
}

// Replaces the titles of section columns by the sections' aliases when alternate names are in use.
// It works on a copy of the columns and hands it back only if a title differs, so an unchanged
// grid is not set up again.
void TfrmStintReport::setFieldTitles()
{
    QList<lv::DataGridColumn> columns = dbgResults->columns();
    const DynArray<TSectionData>& sections = std::as_const(LiveTrackData.Sections);
    bool changed = false;
    for (lv::DataGridColumn& c : columns) {
        const int32_t k = GetSectionIndex(c.field);
        // The index must lie within the sections of the present track: a negative one belongs to
        // no section, and the track data may have fewer sections than the report has columns.
        if (k >= 0 && k < sections.length() && UseAlternateSectionNames && c.title != sections[k].Alias) {
            c.title = sections[k].Alias;
            changed = true;
        }
    }
    if (changed)
        dbgResults->setColumns(columns);
}

// Row numbers change with every refill or sort, so a stint is found again by its car and its
// Lap_IN. The car text is compared untrimmed, as RefreshStintTimes stores it; the first match
// wins.
int TfrmStintReport::rowOf(const QString& car, int32_t lapIn) const
{
    const int fc = DataSource->fieldIndex(QStringLiteral("Car"));
    const int fl = DataSource->fieldIndex(QStringLiteral("Lap_IN"));
    if (fc < 0 || fl < 0)
        return -1;
    for (int r = 0; r < DataSource->rowCount(); ++r) {
        const QVariant& c = DataSource->rawValue(r, fc);
        const QVariant& l = DataSource->rawValue(r, fl);
        // A null lap is ruled out first, since toInt would turn it into 0 and it would match a
        // stint that really starts at lap 0.
        if (c.toString() == car && l.isValid() && !l.isNull() && l.toInt() == lapIn)
            return r;
    }
    return -1;
}

// Ignores rows outside the table. An empty report depends on this, because RefreshStintTimes then
// asks for row 0 - 1 = -1.
void TfrmStintReport::selectRow(int row)
{
    if (row < 0 || row >= DataSource->rowCount())
        return;
    // Without a current cell the column is -1, which would give an invalid index; column 0 is used
    // instead.
    const int column = std::max(0, dbgResults->currentIndex().column());
    dbgResults->setCurrentIndex(DataSource->index(row, column));
    dbgResults->scrollTo(DataSource->index(row, column));
}

// Replaces all rows with freshly built stints while keeping the table, its indexes and the sort
// order. The selection is carried across by stint identity, not by row number.
void TfrmStintReport::RefreshStintTimes()
{
    setWindowTitle(QStringLiteral("Stint Times "));
    dbgResults->setFont(FontDialogFont);
    if (!m_table && !createTable())
        return;
    // A row well above the end is kept; near the end the report follows the last row.
    std::optional<std::pair<QString, int32_t>> bookmark;
    const int current = currentRow();
    // With 40 rows, the current row 29 is kept because 29 + 1 <= 30, but row 30 gives way to the
    // last row. With ten rows or fewer the last row is always chosen.
    if (current >= 0 && current + 1 <= DataSource->rowCount() - 10) {
        const QVariant car = currentValue(QStringLiteral("Car"));
        const QVariant lap = currentValue(QStringLiteral("Lap_IN"));
        if (car.isValid() && lap.isValid() && !lap.isNull())
            bookmark = std::make_pair(car.toString(), int32_t(lap.toInt()));
    }
    // Hides the emptied table from view. An early return added between here and
    // setUpdatesEnabled(true) would leave the grid frozen.
    dbgResults->setUpdatesEnabled(false);

    const QString list = StintReportCarList(CarList, isMainReport() || CarList.isEmpty(),
                                            m_menu.checked("mnuIncludeFollowCars"),
                                            m_menu.checked("mnuIncludeAllCars"), TeamCars, OwnCar.CarNumber,
                                            std::as_const(LiveCompetitors));
    const TDriveWindow drive = driveWindow();
    // The competitors are passed as const, so building the rows cannot change the stints;
    // filled-in times of day wait for syncTimesOfDay.
    const std::vector<TStintRow> rows = BuildStintRows(list, std::as_const(LiveCompetitors), LiveSessionInfo, drive);
    // The times of day the rows show are written into the stints at the next tick.
    m_writeBackCars = list;

    lv::Table& t = *m_table;
    {
        // All rows go in as one transaction, and the enclosing block ends it before the model
        // reads the table again.
        lv::Database::Transaction batch(PopupDatabase());
        t.close();
        t.emptyTable();
        t.open();
        // Field positions are looked up once, in step with `fields`, instead of once per row. A
        // negative position marks a field the table does not have, and the loop below skips it.
        std::vector<int> fieldOf;
        const auto& fields = StintReportFields();
        for (const TStintField& f : fields)
            fieldOf.push_back(t.fieldIndex(QString::fromLatin1(f.Name)));
        for (const TStintRow& r : rows) {
            // A failed append ends the filling, yet the rows already posted are still committed. A
            // failed post further down cancels just its own row.
            if (!t.append())
                break;
            for (size_t k = 0; k < fields.size(); ++k) {
                if (fieldOf[k] < 0)
                    continue;
                const QVariant v = r.value(QString::fromLatin1(fields[k].Name));
                if (v.isValid())
                    t.setValue(fieldOf[k], v);
            }
            if (!t.post())
                t.cancel();
        }
        batch.commit();
    }
    DataSource->refresh();
    // The column is useful only with a drive window. Its visibility is set at each refresh, so
    // hiding it by hand lasts only until the next one while a drive window is set.
    const int column = DataSource->fieldIndex(QStringLiteral("TimeInWindow"));
    if (column >= 0)
        dbgResults->setColumnHidden(column, !drive.isSet());
    dbgResults->setUpdatesEnabled(true);
    // If the remembered stint is gone, for instance deleted or outside the new car list, the
    // selection falls back to the last row.
    const int back = bookmark ? rowOf(bookmark->first, bookmark->second) : -1;
    selectRow(back >= 0 ? back : DataSource->rowCount() - 1);
    dbgResults->viewport()->update();
}

// The flag is raised before the refill, so note() reports an interest in car and lap changes from
// now on and draw can finish the job. Without a table there is nothing stale to clear.
void TfrmStintReport::reset()
{
    if (!m_table)
        return;
    m_sessionBehind = true;
    RefreshStintTimes();
}

void TfrmStintReport::draw(const TDisplayView&)
{
    if (!m_sessionBehind || !m_table)
        return;
    RefreshStintTimes();
    // Stays behind while the new session yields no rows, so later car or lap changes try again.
    // The first refill with at least one row ends this, and further changes no longer redraw the
    // report.
    m_sessionBehind = DataSource->rowCount() == 0;
}

// Clearing the list makes the write-back run once per refresh. Several refreshes before one tick
// leave only the last list, as each overwrites the one before.
void TfrmStintReport::syncTimesOfDay()
{
    if (m_writeBackCars.isEmpty())
        return;
    FillStintTimesOfDay(m_writeBackCars, LiveCompetitors, LiveSessionInfo);
    m_writeBackCars.clear();
}

// Takes the logical column, which stays the same when the user drags columns about.
// StintSelectIndex updates both sort keys in place, and bindDataSource then applies them.
void TfrmStintReport::SelectIndex(int logicalColumn)
{
    const QString field = DataSource->fieldName(logicalColumn);
    if (field.isEmpty() || DataSource->fieldIndex(field) < 0)
        return;
    StintSelectIndex(field, SortField, PreviousSortField);
    bindDataSource();
}

// Takes the car from the grid's current row but the field from the clicked point. The two agree
// because eventFilter makes the clicked cell current before calling this; another caller has to do
// the same.
void TfrmStintReport::DblClick(const QPoint& pos, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex cell = dbgResults->indexAt(pos);
    const QString car = currentValue(QStringLiteral("Car")).toString().trimmed();
    if (car.isEmpty() || SelectedColumn < 0 || !cell.isValid())
        return;
    const QString field = DataSource->fieldName(cell.column());
    if (field.isEmpty())
        return;
    if (field == QLatin1String("Car")) {
        // A number the session does not know opens no card.
        if (StintReportCarIndex(std::as_const(LiveCompetitors), car) >= 0)
            if (ShowTimeCardForCar)
                ShowTimeCardForCar(car);
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        InsertStint();
        return;
    }
    static const QStringList edited = {QStringLiteral("TOD_IN"),     QStringLiteral("TOD_OUT"),
                                       QStringLiteral("Elapsed_IN"), QStringLiteral("Elapsed_OUT"),
                                       QStringLiteral("Lap_IN"),     QStringLiteral("Lap_OUT")};
    // The dialog gets a column name only for the fields listed above: a double-click on "Lap_OUT"
    // passes that name, one on "Driver" passes an empty string.
    EditStintDialog(edited.contains(field) ? field : QString());
}

// ---- the shell: settings, layout, columns, output -------------------------------------------

void TfrmStintReport::LoadSettings(const QString& fileName)
{
    lv::IniFile ini(fileName.isEmpty() ? ProgramSettingsFile() : fileName);
    const QString s = objectName();
    lv::NoteSavedPlace(this, ini, s);
    const int left = ini.readInteger(s, QStringLiteral("Left"), 0);
    const int top = ini.readInteger(s, QStringLiteral("Top"), 0);
    const int width = ini.readInteger(s, QStringLiteral("Width"), 640);
    const int height = ini.readInteger(s, QStringLiteral("Height"), 480);
    // A floating window is moved at once. For a docked one the rectangle is only remembered, for
    // the case below where it has to be floated.
    if (isWindow())
        lv::placeWindow(this, QRect(left, top, width, height));
    else
        FloatRect = QRect(left, top, width, height);
    // Without a saved font the system's font stands in.
    QFont f = dbgResults->font();
    f.setFamily(ini.readString(s, QStringLiteral("Font"), f.family()));
    // QFont::pointSize is -1 for a font sized in pixels, so the default itself may be negative;
    // the check below then leaves the size alone.
    const int size = ini.readInteger(s, QStringLiteral("FontSize"), f.pointSize());
    if (size > 0)
        f.setPointSize(size);
    applyFont(f);
    lv::LoadMenuStates(ppmMenu, ini, s);
    if (ini.readBool(s, QStringLiteral("Docked"), false)) {
        if (lv::LoadDockPlace(this, ini))
            show();
    } else if (!isWindow()) {
        // An invalid rectangle, such as one with a saved width of 0, is not passed on. The saved
        // Visible key is applied only in this branch; a window that was already floating keeps its
        // visibility.
        lv::floatForm(this, FloatRect.isValid() ? &FloatRect : nullptr);
        setVisible(ini.readBool(s, QStringLiteral("Visible"), false));
    }
    if (isWindow())
        lv::KeepFormOnDesktop(this);
}

void TfrmStintReport::SaveSettings(const QString& fileName)
{
    const QString file = fileName.isEmpty() ? SettingsFileWithExtension(QStringLiteral(".ini")) : fileName;
    lv::IniFile ini(file);
    const QString s = objectName();
    if (!isWindow()) {
        ini.writeBool(s, QStringLiteral("Docked"), true);
        const QString site = lv::dockSiteName(this);
        // An unnamed dock site writes nothing, so a DockSite value already in the file stays.
        if (!site.isEmpty())
            ini.writeString(s, QStringLiteral("DockSite"), site);
        ini.writeString(s, QStringLiteral("DockParentClass"), lv::dockParentClass(this));
    } else {
        ini.writeBool(s, QStringLiteral("Docked"), false);
    }
    ini.writeBool(s, QStringLiteral("Visible"), isVisible());
    ini.writeString(s, QStringLiteral("Font"), font().family());
    ini.writeInteger(s, QStringLiteral("FontSize"), font().pointSize());
    // Writes the bounds, the menu's check marks and the file; a file that cannot be written is passed over.
    lv::SaveFormState(this, ini, true, false);
    // A grid with two columns or fewer does not replace the saved layout. A failed write is logged
    // and does not interrupt saving.
    if (dbgResults->columns().size() > 2) {
        QString error;
        if (!dbgResults->saveColumnLayout(QFileInfo(file).absolutePath() + QStringLiteral("/SF2_PitStops.dbg"), &error))
            ErrorLog.writeLine(QStringLiteral("SF2_PitStops.dbg: ") + error);
    }
}

void TfrmStintReport::LoadLayout1Click()
{
    const QString file = LayoutFile();
    bool loaded = false;
    // This first load tests the file, since only the grid can tell whether it is readable and how
    // many columns it leaves visible. Six visible columns are accepted; five lead to ResetColumns.
    if (QFileInfo::exists(file))
        loaded = dbgResults->loadColumnLayout(file);
    int shown = 0;
    for (const lv::DataGridColumn& c : dbgResults->columns())
        shown += c.visible ? 1 : 0;
    // An unreadable layout, or one leaving too few columns, gives the default columns.
    if (loaded && shown > 5) {
        // The report is built anew under the loaded columns.
        FormShow(this);
        // FormShow(this) rebuilt the table, and createTable sized the columns afresh and may have
        // loaded the program folder's layout, so the user's layout has to be applied a second
        // time.
        dbgResults->loadColumnLayout(file);
        update();
    } else {
        ResetColumns();
    }
}

// Restores the grid's own columns, then sets a width for every column, unlike sizeFirstShow, which
// can skip some. The final refresh also decides again whether TimeInWindow is shown.
void TfrmStintReport::ResetColumns()
{
    dbgResults->resetColumns();
    applyFont(FontDialogFont);
    const QFontMetrics fm(dbgResults->font());
    const auto measure = [&fm](const QString& text) { return fm.horizontalAdvance(text); };
    for (int c = 0; c < DataSource->columnCount(); ++c) {
        const int width = StintResetWidth(DataSource->fieldName(c), dbgResults->displayLabel(c), measure);
        dbgResults->setColumnWidth(c, TitleFittedWidth(dbgResults->horizontalHeader(), dbgResults->displayLabel(c), width));
    }
    RefreshStintTimes();
}

void TfrmStintReport::HideColumn()
{
    // The target was stored at the last title press and the model may have been cleared since, so
    // it is checked again here.
    if (HideColumnTarget >= 0 && HideColumnTarget < DataSource->columnCount())
        dbgResults->setColumnHidden(HideColumnTarget, true);
}

void TfrmStintReport::SetFont()
{
    if (const std::optional<QFont> f = popups::AskFont(this, FontDialogFont)) {
        applyFont(*f);
        // Rebuilding the table makes sizeFirstShow measure the columns in the new font. A
        // cancelled dialog returns no font and changes nothing.
        FormShow(this);
    }
}

void TfrmStintReport::Print()
{
    popups::PrintWithDialog(this, dbgResults);
}

void TfrmStintReport::CopyToClipboard()
{
    lv::CopyDBGridToClipboard(dbgResults, ShowMinutes, LiveSessionInfo.NullTime > 0 ? LiveSessionInfo.NullTime : 3);
}

void TfrmStintReport::SaveCSV()
{
    popups::SaveTableCsv(this, DataSource, QStringLiteral("Save CSV"), QStringLiteral("CSV files (*.csv);;All Files (*)"));
}

// Only hides a floating window; the object and its table remain for the next showing. A docked
// report ignores the command.
void TfrmStintReport::Close()
{
    if (isWindow())
        hide();
}

void TfrmStintReport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and need no new data.
    if (event->spontaneous())
        return;
    // Floating it is built anew; on a page that is shown again it refills.
    FormShow(isWindow() ? static_cast<QObject*>(this) : parentWidget());
}

void TfrmStintReport::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Brings the main window forward after the program hides a floating report. Minimising is
    // spontaneous and docked pages are not windows, so neither moves the focus.
    if (!event->spontaneous() && isWindow() && Shell())
        Shell()->Activate();
}

void TfrmStintReport::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Recorded only while floating; otherwise the size given by a dock site would overwrite the
    // place the window should return to.
    if (isWindow())
        FloatRect = lv::normalBounds(this);
}

void TfrmStintReport::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isWindow())
        FloatRect = lv::normalBounds(this);
}

bool TfrmStintReport::eventFilter(QObject* watched, QEvent* event)
{
    QHeaderView* header = dbgResults->horizontalHeader();
    QAction* hide = m_menu.item("mnuHideColumn");
    if (watched == dbgResults->viewport()) {
        // A press on a cell withdraws Hide Column, so the item is available only when the latest
        // press was on a title.
        if (event->type() == QEvent::MouseButtonPress) {
            hide->setEnabled(false);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QModelIndex cell = dbgResults->indexAt(me->position().toPoint());
            if (cell.isValid()) {
                // DblClick reads the car from the current row, so the clicked cell has to become
                // current first. SelectedColumn is filled in as well if no click has set it, since
                // DblClick refuses a negative one.
                dbgResults->setCurrentIndex(cell);
                if (SelectedColumn < 0)
                    SelectedColumn = cell.column();
            }
            DblClick(me->position().toPoint(), me->modifiers());
            // Consumes the double-click, so the grid does not handle it a second time in its own
            // way.
            return true;
        } else if (event->type() == QEvent::KeyRelease || event->type() == QEvent::Wheel) {
            dbgResults->viewport()->update();
        }
    } else if ((watched == header || watched == header->viewport()) && event->type() == QEvent::MouseButtonPress) {
        // "Hide Column" acts on the title pressed last.
        auto* me = static_cast<QMouseEvent*>(event);
        // logicalIndexAt gives -1 to the right of the last title, which disables the item. The
        // logical index still names the right column after columns have been moved.
        HideColumnTarget = header->logicalIndexAt(me->position().toPoint());
        hide->setEnabled(HideColumnTarget >= 0);
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the registry's row -----------------------------------------------------------------------

void RegisterStintReportWindow()
{
    TWindowKind kind;
    kind.Name = "frmStintReport";
    kind.MenuItem = "mnuStintReport";
    kind.SettingsSection = "frmStintReport";
    kind.Instances = TInstancePolicy::One;
    kind.Create = [](int) -> QWidget* {
        // A second request returns the existing window, so there is never more than one main
        // report at a time. If the first was destroyed, the pointer is null and a new one is
        // built.
        if (frmStintReport)
            return frmStintReport;
        TShell* shell = Shell();
        auto* w = new TfrmStintReport(shell ? shell->Window() : nullptr, shell && shell->PopupsDetached());
        frmStintReport = w;
        // Tag and frmStintReport are both set before the caller can show the window: FormShow
        // refuses a negative Tag, and the table name is chosen by isMainReport at the first
        // showing.
        w->Tag = 0;
        StintReportWindows().emplace_back(w);
        return w;
    };
    kind.LoadSettings = [](QWidget* w, const QString& file, const QString&) {
        // qobject_cast gives null for a widget of another class, and the settings are then left
        // unread.
        if (auto* report = qobject_cast<TfrmStintReport*>(w))
            report->LoadSettings(file);
    };
    RegisterWindowKind(kind);
}
