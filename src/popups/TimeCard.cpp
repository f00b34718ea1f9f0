/*
 * Shows the laps of one or more cars in a sortable grid, one pop-up window per request. ShowForCar
 * finds or makes a card, and its showing creates a scratch table in the pop-ups' database.
 * RefreshTimeCard then fills that table per car, from the live model or from the session's logs,
 * and adds comparison rows on request. The grid reads the table through DataSource, which
 * bindDataSource points at the filtered and sorted table and bindQuery at a typed query. The menu
 * marks are the card's options: they are read while rows are written, columns are sized and cells
 * are painted. Hiding a card drops its table and forgets its cars.
 */
#include "popups/TimeCard.h"

#include "shell/Shell.h"
#include "shell/WindowKinds.h"
#include "shell/ProgramOptions.h"
#include "shell/StartupWindows.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/DbTable.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/WindowHelpers.h"
#include "shell/CellPainter.h"
#include "shell/PopupLinks.h"
#include "shell/PopupSupport.h"
#include "shell/SessionReader.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"
#include "util/ui/DatasetModel.h"
#include "util/ui/FormState.h"
#include "util/ui/GridExport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <cmath>
#include <utility>

namespace {

// Settings section of the window's place and font, the same for every card. The menu marks and the
// docked state go under the object name instead.
const QString kSettings = QStringLiteral("F6");

using K = TMenuKind;

// The card's pop-up menu in menu order. Section kinds, columns and queries act
// through the grid display and the queries of the card.
// clang-format off
const TMenuRow kMenu[] = {
    {"", "ppmMenu", "", K::Popup, false, "", "", ""},
    {"", "mnuAddtoLaptimeChart", "Add to Laptime Chart", K::Command, false, "", "", "", true},
    {"", "mnuRefresh", "Refresh", K::Command, false, "", "F6", "FormShow"},
    {"", "mnuUpdateCarList", "Update Car List", K::Command, false, "", "", "UpdateCarList"},
    {"", "mnuPrint", "Print", K::Command, false, "", "Ctrl+P", "Print"},
    {"", "mnuSaveCSV", "Save CSV", K::Command, false, "", "Ctrl+S", "SaveCSV"},
    {"", "mnuCopyToClipboard", "Copy To Clipboard", K::Command, false, "", "Ctrl+C", "CopyToClipboard"},
    {"", "mnuCopyImageToClipboard", "Copy Image To Clipboard", K::Command, false, "", "Ctrl+Shift+C", "CopyImageToClipboard"},
    {"", "mnuClose", "Close", K::Command, false, "", "Esc", "Close"},
    {"", "mnuHideColumn", "Hide Column", K::Command, false, "", "", "HideColumn"},
    {"", "mnuResetColumns", "Reset Columns", K::Command, false, "", "", "ResetColumns"},
    {"", "mnuCompare2Laps", "Compare 2 Laps", K::Command, false, "", "Shift+F6", "Compare2Laps"},
    {"", "", "", K::Separator, false, "", "", ""},
    {"", "mnuAllSections", "All Sections", K::Check, false, "", "", "ToggleAllSections"},
    {"", "mnuTrackSections", "Track Sections (Snn)", K::Check, true, "", "", "ResetColumns"},
    {"", "mnuTrackTrapSections", "Track Trap Sections (Tnn)", K::Check, false, "", "", "ResetColumns"},
    {"", "mnuPitSections", "Pit Sections (Pnn)", K::Check, false, "", "", "ResetColumns"},
    {"", "mnuLogicalSections", "Logical Sections (Ln)", K::Check, false, "", "", "ResetColumns"},
    {"", "mnuIntermediateSections", "Intermediate Sections (In)", K::Check, false, "", "", "ResetColumns"},
    {"", "mnuCustomSections", "Custom Sections", K::Check, false, "", "", "ResetColumns"},
    {"", "mnuWeather", "Weather (Temp/Humidity)", K::Check, false, "", "", "ResetColumns"},
    {"", "mnuEngine", "Engine", K::Check, false, "", "", "ResetColumns"},
    {"", "mnuTeam", "Team", K::Check, false, "", "", "ResetColumns"},
    {"", "", "", K::Separator, false, "", "", ""},
    {"", "mnuLiveUpdate", "Live Update", K::Check, false, "", "", "UpdateMenuItem"},
    {"", "mnuShowSpeed", "Show as Speed", K::Check, false, "", "", "UpdateMenuItem"},
    {"", "mnuExcludeTowLaps", "Exclude Tow Laps", K::Check, false, "", "", "UpdateMenuItem"},
    {"", "mnuIncludeInvalid", "Include Invalidated Laps", K::Check, false, "", "", "UpdateMenuItem"},
    {"", "mnuShowAll", "Show All Cars", K::Check, false, "", "", "UpdateMenuItem"},
    {"", "mnuCarColorRows", "Car Color Row", K::Check, false, "", "", "UpdateMenuItem"},
    {"", "mnuMPG", "MPG", K::Check, false, "", "", "FormShow"},
    {"", "mnuStintFuel", "Stint Fuel", K::Check, true, "", "", ""},
    {"", "mnuIncludeSessionSummary", "Include Session Summary", K::Check, false, "", "", "UpdateMenuItem"},
    {"", "", "", K::Separator, false, "", "", ""},
    {"", "mnuCustomQuery", "Custom Query", K::Check, false, "", "", "setCustomQuery"},
    {"", "mnuTopLapsFilter", "Top Laps Filter", K::Command, false, "", "", "TopLapsFilter"},
    {"", "mnuP2PLaps", "P2P Laps", K::Command, false, "", "", "P2PLaps"},
    {"", "mnuNonP2PLaps", "Non-P2P Laps", K::Command, false, "", "", "NonP2PLaps"},
    {"", "mnuGreenLaps", "Green Laps", K::Command, false, "", "", "GreenLaps"},
    {"", "mnuNonGreenLaps", "Non-Green Laps", K::Command, false, "", "", "NonGreenLaps"},
    {"", "", "", K::Separator, false, "", "", ""},
    {"", "Savelayout1", "Save layout", K::Command, false, "", "", "SaveLayout"},
    {"", "LoadLayout1", "Load Layout", K::Command, false, "", "", "LoadLayout1Click"},
    {"", "mnuSetFont", "Set Font", K::Command, false, "", "", "SetFont"},
};
// clang-format on

// The table's fields before and after the section fields.
struct TFieldDef {
    const char* Name;
    lv::ColumnType Type;
    // Length of a text field; the number fields give 0.
    int Size;
};
// Order matters here: the table's columns are created in this order, and the grid shows them so
// until a layout is loaded. The names are also matched in createTable to tell section fields from
// the rest, so a field added here must not share its name with a track section.
const TFieldDef kLeadingFields[] = {
    {"P", lv::ColumnType::String, 3},        {"Car", lv::ColumnType::String, 6},     {"Driver", lv::ColumnType::String, 16},
    {"Lap", lv::ColumnType::Integer, 0},     {"LapTime", lv::ColumnType::Float, 0},  {"Diff", lv::ColumnType::String, 16},
    {"Gap", lv::ColumnType::String, 16},     {"Status", lv::ColumnType::String, 1},  {"Speed", lv::ColumnType::Float, 0},
    {"LSP", lv::ColumnType::Integer, 0},     {"Team", lv::ColumnType::String, 40},   {"Engine", lv::ColumnType::String, 40},
    {"Flag", lv::ColumnType::String, 1},
};
// These follow the section fields. A track section with one of these names gets no field of its
// own, because createTable would otherwise add the section first and the field listed here would
// be refused as a duplicate.
const TFieldDef kTrailingFields[] = {
    {"ElapsedTime", lv::ColumnType::Float, 0},     {"GapOnTrack", lv::ColumnType::Float, 0},
    {"LeaderLap", lv::ColumnType::Integer, 0},     {"TOD", lv::ColumnType::Float, 0},
    {"MinimumGap", lv::ColumnType::Float, 0},      {"MinGapOnStraight", lv::ColumnType::Float, 0},
    {"Tire", lv::ColumnType::String, 2},           {"OT_Remain", lv::ColumnType::Integer, 0},
    {"OT_Used", lv::ColumnType::Integer, 0},       {"Track", lv::ColumnType::Integer, 0},
    {"Ambient", lv::ColumnType::Integer, 0},       {"Humidity", lv::ColumnType::Integer, 0},
    {"Pressure", lv::ColumnType::Float, 0},        {"WindSpeed", lv::ColumnType::Float, 0},
    {"WindDirection", lv::ColumnType::String, 10}, {"WindChill", lv::ColumnType::Float, 0},
    {"Brake", lv::ColumnType::Float, 0},           {"Throttle", lv::ColumnType::Float, 0},
};

// Turns miles into kilometres, and with that mph into km/h, when the session is metric.
constexpr double kKmPerMile = 1.609344;

// Ticks per millisecond. An unset resolution counts as 1, so the divisions by it in this code
// never meet zero.
double resolution()
{
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

// A time of the model in seconds.
double seconds(double ticks)
{
    // With a resolution of 10, 912345 ticks are 91.2345 s; with 1, 91234 ticks are 91.234 s. Every
    // time stored in the card's table goes through here, so look-ups and filters on the table must
    // use seconds too.
    return ticks / 1000.0 / resolution();
}

// Track length over a time, in miles (or km) per hour; 0 without either.
double speed(double length, double ticks)
{
    // A missing length or time gives 0 rather than a division by zero or a negative speed.
    if (length <= 0 || ticks <= 0)
        return 0;
    // The factor is the number of ticks in an hour. At a resolution of 1, a length of 2.5 in 90000
    // ticks gives 2.5 / 90000 * 3600000 = 100 per hour. The unit of length is the caller's: metric
    // callers multiply by kKmPerMile themselves.
    return length / ticks * 3600000.0 * resolution();
}

// The track's sections that get a field: a length and not the lap itself.
bool cardSection(const TSectionData& s)
{
    // The lap is left out in any spelling of case, as LapTime already holds it. Table creation,
    // both fills and the summary rows share this test, so they agree on which sections have a
    // field.
    return s.Length > 0 && s.Name.compare(QLatin1String("LAP"), Qt::CaseInsensitive) != 0;
}

// A gap of the logs as text with the session's display decimals.
QString gapText(double ticks)
{
    // The session's decimals are held between 0 and 9 before they are used as a number of digits.
    return popups::FixedText(seconds(ticks), std::clamp(LiveSessionInfo.NullTime, 0, 9));
}

// The look of a card's cell from its field, its value and the row's car. The
// car is looked up once per row of one paint: cells are painted row by row.
class TTimeCardCells {
public:
    explicit TTimeCardCells(TfrmTimeCard* card) : m_card(card) {}

    // Called by the delegate for each cell that is drawn. It collects the field, its value, the
    // row's lap number and the car's competitor, and leaves the choice of colours and text to
    // TimeCardCellStyle. It relies on setOptions having run for the current paint.
    TCellStyle styleOf(const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        const lv::DatasetModel* data = m_card->DataSource;
        const int row = index.row();
        const int field = index.column();
        // An empty model, or a column the model no longer has, can still be asked for while the
        // source changes; nothing is drawn then.
        if (data->rowCount() == 0 || field < 0 || field >= data->fieldCount()) {
            TCellStyle none;
            none.Drawn = false;
            return none;
        }
        const TCompetitorInfo* c = competitorOf(row);
        // A custom query may return no Lap field; the style then gets an invalid value instead of
        // a lap number.
        const int lapField = data->fieldIndex(QStringLiteral("Lap"));
        const QVariant lap = lapField >= 0 ? data->rawValue(row, lapField) : QVariant();
        TCellStyle st = TimeCardCellStyle(data->fieldName(field), data->fieldKind(field), data->rawValue(row, field), lap,
                                          c, row, m_options);
        st.FocusFrame = option.state.testFlag(QStyle::State_Selected);
        return st;
    }

    // Options are read once per paint of the grid, not per cell; the car of a
    // row is looked up again, as competitor indexes may have been remapped.
    void setOptions(const TTimeCardPaintOptions& options)
    {
        m_options = options;
        // The options and the remembered car are renewed together. Keeping the index over paints
        // could colour a row by another competitor once the indexes have moved.
        m_lastCar.clear();
        m_lastIndex = -1;
        m_looked = false;
    }

private:
    // Gives null for rows without a Car field, without a value in it, or with a text that is no
    // known car, such as the summary row "BTL". The pointer goes into the live competitor array,
    // so it is for use within the current cell only.
    const TCompetitorInfo* competitorOf(int row) const
    {
        const lv::DatasetModel* data = m_card->DataSource;
        const int carField = data->fieldIndex(QStringLiteral("Car"));
        if (carField < 0)
            return nullptr;
        const QVariant& v = data->rawValue(row, carField);
        if (!v.isValid() || v.isNull())
            return nullptr;
        const QString car = v.toString().trimmed();
        // Only a change of car leads to a new search. A card with 60 visible rows of one car
        // searches once in a paint, not 60 times for each column. The flag is needed because an
        // empty car text equals the cleared m_lastCar and would pass as already looked up.
        if (!m_looked || car != m_lastCar) {
            m_looked = true;
            m_lastCar = car;
            // The last argument keeps a search made while painting from adding a competitor. A
            // failed search is remembered as well, as an index the check below rejects.
            m_lastIndex = FindOrAddCompetitor(car, -1, false);
        }
        const ArrayOfCompetitors& cars = std::as_const(LiveCompetitors);
        return cars.isValidIndex(m_lastIndex) ? &cars[m_lastIndex] : nullptr;
    }

    TfrmTimeCard* m_card;
    TTimeCardPaintOptions m_options;
    // Mutable because the look-up happens inside the const styleOf; these three hold a cache and
    // no state of the card.
    mutable QString m_lastCar;
    mutable int32_t m_lastIndex = -1;
    mutable bool m_looked = false;
};

// The grid's viewport hands the card's options to the cells before each paint.
class TTimeCardPaintWatch : public QObject {
public:
    // The card owns the watch as its QObject parent, while the cells are shared with the
    // delegate's lambda. Both must hold the same TTimeCardCells, or the options set here would not
    // reach the painting.
    TTimeCardPaintWatch(TfrmTimeCard* card, std::shared_ptr<TTimeCardCells> cells)
        : QObject(card), m_card(card), m_cells(std::move(cells))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The event is only observed: returning false lets the grid go on and paint with the
        // options just set.
        if (event->type() == QEvent::Paint)
            m_cells->setOptions(m_card->paintOptions());
        return false;
    }

private:
    TfrmTimeCard* m_card;
    std::shared_ptr<TTimeCardCells> m_cells;
};

} // namespace

// Cards are appended and never taken out, so an entry turns null when its card is deleted and the
// list's size keeps growing. ShowForCar uses that size for object names, which is why entries
// should not be erased.
std::vector<QPointer<TfrmTimeCard>>& frmTimeCard()
{
    static std::vector<QPointer<TfrmTimeCard>> list;
    return list;
}

void BringFormToView(QWidget* form)
{
    popups::TogglePopup(form);
}

// Builds the grid, its model and the menu, then loads the saved settings. The order matters:
// LoadLayout restores marks into the menu and ends in ResetColumns, which reads them, so the menu,
// DataSource and dbgResults must exist by then. No table is made yet; that waits until the card is
// shown or refreshed.
TfrmTimeCard::TfrmTimeCard(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmTimeCard"));
    lv::markAsForm(this);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    lv::resizeWindow(this, QSize(643, 309));
    // A connection the card reads through goes (the reader of an earlier
    // session's file, or the session's when it closes): nothing may still read through it.
    m_sessionReader.BeforeReplace = [this](lv::Database* old) {
        if (DataSource && DataSource->database() == old)
            DataSource->clearSource();
        // Clearing the pointer also ends custom-query mode, since customQueryMode and
        // bindDataSource go by the query's connection. The next bind then shows the card's own
        // table again.
        if (m_queryDb == old)
            m_queryDb = nullptr;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    dbgResults = new lv::DataGrid(this);
    dbgResults->setObjectName(QStringLiteral("dbgResults"));
    DataSource = new lv::DatasetModel(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    dbgResults->setDataModel(DataSource);
    layout->addWidget(dbgResults);

    m_menu.build(this, kMenu);
    ppmMenu = m_menu.menu("ppmMenu");
    ppmMenu->setProperty("PopupComponent", QVariant::fromValue<QWidget*>(dbgResults));
    using C = TMenuTable::TCommand;
    // The keys are the command names in the last text column of kMenu. A row there with a new
    // command name needs an entry here to be served by the card.
    m_menu.connectCommands({
        {QStringLiteral("FormShow"), C([this](QAction* a) { FormShow(a); })},
        {QStringLiteral("UpdateCarList"), C([this](QAction*) { UpdateCarList(); })},
        {QStringLiteral("Print"), C([this](QAction*) { Print(); })},
        {QStringLiteral("SaveCSV"), C([this](QAction*) { SaveCSV(); })},
        {QStringLiteral("CopyToClipboard"), C([this](QAction*) { CopyToClipboard(); })},
        {QStringLiteral("CopyImageToClipboard"), C([](QAction* a) { lv::CopyObjectImageToClipboard(a); })},
        {QStringLiteral("Close"), C([this](QAction*) { Close(); })},
        {QStringLiteral("HideColumn"), C([this](QAction*) { HideColumn(); })},
        {QStringLiteral("ResetColumns"), C([this](QAction*) { ResetColumns(); })},
        {QStringLiteral("Compare2Laps"), C([this](QAction*) { Compare2Laps(); })},
        {QStringLiteral("ToggleAllSections"), C([this](QAction*) { ToggleAllSections(); })},
        {QStringLiteral("UpdateMenuItem"), C([this](QAction* a) { UpdateMenuItem(a); })},
        {QStringLiteral("setCustomQuery"), C([this](QAction*) { setCustomQuery(); })},
        {QStringLiteral("TopLapsFilter"), C([this](QAction*) { TopLapsFilter(); })},
        {QStringLiteral("P2PLaps"), C([this](QAction*) { P2PLaps(); })},
        {QStringLiteral("NonP2PLaps"), C([this](QAction*) { NonP2PLaps(); })},
        {QStringLiteral("GreenLaps"), C([this](QAction*) { GreenLaps(); })},
        {QStringLiteral("NonGreenLaps"), C([this](QAction*) { NonGreenLaps(); })},
        {QStringLiteral("SaveLayout"), C([this](QAction*) { SaveLayout(); })},
        {QStringLiteral("LoadLayout1Click"), C([this](QAction*) { LoadLayout1Click(); })},
        {QStringLiteral("SetFont"), C([this](QAction*) { SetFont(); })},
    });
    dbgResults->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dbgResults, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ppmMenu->popup(dbgResults->viewport()->mapToGlobal(pos)); });
    // The card's own filter notes the column under a mouse press; the watch installed further down
    // serves painting. They listen to the same viewport for different events.
    dbgResults->viewport()->installEventFilter(this);
    auto cells = std::make_shared<TTimeCardCells>(this);
    // The lambda keeps its own share of the cells, so they live as long as the delegate may call
    // them.
    dbgResults->setItemDelegate(new TCellStyleDelegate(
        this, [cells](const QStyleOptionViewItem& option, const QModelIndex& index) { return cells->styleOf(option, index); }));
    dbgResults->viewport()->installEventFilter(new TTimeCardPaintWatch(this, cells));
    dbgResults->horizontalHeader()->setSectionsClickable(true);
    connect(dbgResults->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SelectIndex(c); });
    // Left clicks also move ActiveColumn, which HideColumn acts on.
    connect(dbgResults, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { ActiveColumn = i.column(); });

    // Creation: flags clear, the layout of the settings file, "MPG" shown.
    LoadLayout();
    // The settings may bring back a checked mark from an earlier run, but a new card has no query
    // connection and starts on its own table.
    m_menu.item("mnuCustomQuery")->setChecked(false);
    m_menu.item("mnuMPG")->setVisible(true);
    setWindowTitle(QStringLiteral("Time Card"));
}

// The table lives in the shared pop-ups' database and would outlast the window. The grid's model
// is a child widget object and is deleted only after this body, so dropTable may still use it.
TfrmTimeCard::~TfrmTimeCard()
{
    dropTable();
}

// Puts the column layout beside the settings file: a base name of "/data/race.ini" gives
// "/data/race.dbg". All cards share this one file, so the card saved last decides the columns the
// next one starts with.
QString TfrmTimeCard::GridLayoutFile()
{
    const QString base = SettingsBaseName;
    const QFileInfo fi(base);
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".dbg");
}

// Reuses the card whose CarText is exactly the same text, so "7,12" and "12,7" are two cards.
// hideEvent clears CarText, which means a hidden card is found again only for an empty text. An
// empty text asks for all cars.
TfrmTimeCard* TfrmTimeCard::ShowForCar(const QString& carText)
{
    auto& list = frmTimeCard();
    TfrmTimeCard* card = nullptr;
    for (const QPointer<TfrmTimeCard>& w : list) {
        if (w && w->CarText == carText) {
            card = w;
            BringFormToView(card);
            break;
        }
    }
    if (!card) {
        card = new TfrmTimeCard();
        // Joined once, when the card is made; a reused card already belongs to the display tick.
        JoinDisplayTick(card);
        TfrmTimeCard* previous = list.empty() ? nullptr : list.back().data();
        // Tags count up from 1 and go into the scratch table's name, which keeps the tables of
        // several cards apart. A new card opens 10 pixels right of and below the previous one. If
        // the last entry has been deleted there is no tag to count from, so the list's length is
        // used: three entries give tag 4.
        if (list.empty()) {
            card->Tag = 1;
        } else if (previous) {
            card->Tag = previous->Tag + 1;
            lv::moveFrameTo(card, lv::frameRect(previous).topLeft() + QPoint(10, 10));
        } else {
            card->Tag = int(list.size()) + 1;
        }
        // The size is read before the card is appended: the first card keeps "frmTimeCard" and the
        // second becomes "frmTimeCard_1". The name is also the settings section of the card's menu
        // marks.
        if (!list.empty())
            card->setObjectName(QStringLiteral("frmTimeCard_") + QString::number(list.size()));
        list.emplace_back(card);
    }
    card->raise();
    // Set for a reused card too, because any hide on the way here would have cleared it.
    card->CarText = carText;
    // Showing runs FormShow, which creates the table before RefreshTimeCard writes into it.
    card->show();
    // Cleared before the refresh so that a car asked for by number gets its mark in the title. For
    // an empty text RefreshTimeCard checks it again.
    card->menus().item("mnuShowAll")->setChecked(false);
    card->RefreshTimeCard(carText);
    card->dbgResults->setFocus();
    return card;
}

// Makes the card's scratch table, or does nothing when it is already open. The fields are the
// leading ones, a number field per track section, then the trailing ones, so the table fits the
// track known at this moment. Returns false with m_table still empty when creating or opening
// fails; callers must then leave the grid alone.
bool TfrmTimeCard::createTable(bool fromRefresh)
{
    if (m_table)
        return true;
    lv::Database& db = PopupDatabase();
    // The process number keeps two running programs apart and the tag two cards. If
    // "TimeCard_4120_2" is taken, "TimeCard_4120_2_0" is tried, then "_1" and so on up to "_99".
    // Should even that one exist, it is opened as it stands by the branch below.
    const QString base = QStringLiteral("TimeCard_") + QString::number(QCoreApplication::applicationPid())
        + QLatin1Char('_') + QString::number(Tag);
    QString name = base;
    for (int n = 0; n < 100 && db.tableExists(name); ++n)
        name = base + QLatin1Char('_') + QString::number(n);
    m_tableName = name;
    m_sectionFields.clear();
    auto table = std::make_unique<lv::Table>(&db, name);
    if (!db.tableExists(name)) {
        lv::TableDef def;
        def.name = name;
        // Refuses a name already present, whatever its case. The result tells the section loop
        // whether the field is really new, so that m_sectionFields lists no section that shares
        // another one's field.
        const auto addField = [&def](const QString& field, lv::ColumnType type, int size) {
            for (const lv::ColumnDef& c : def.columns) {
                if (c.name.compare(field, Qt::CaseInsensitive) == 0)
                    return false;
            }
            def.columns.append(lv::ColumnDef{field, type, size});
            return true;
        };
        for (const TFieldDef& f : kLeadingFields)
            addField(QString::fromLatin1(f.Name), f.Type, f.Size);
        const DynArray<TSectionData>& sections = std::as_const(LiveTrackData.Sections);
        for (int32_t k = 0; k < sections.length(); ++k) {
            const TSectionData& s = sections[k];
            if (!cardSection(s) || (!fromRefresh && s.Name.isEmpty()))
                continue;
            // A section named like a fixed field is already there.
            bool fixed = false;
            // Checked by hand because the trailing fields are added only after the sections. A
            // section called "Tire" would otherwise become a number field and take the place of
            // the two-letter tire text.
            for (const TFieldDef& f : kTrailingFields)
                fixed = fixed || s.Name.compare(QLatin1String(f.Name), Qt::CaseInsensitive) == 0;
            if (fixed || !addField(s.Name, lv::ColumnType::Float, 0))
                continue;
            m_sectionFields << s.Name;
        }
        for (const TFieldDef& f : kTrailingFields)
            addField(QString::fromLatin1(f.Name), f.Type, f.Size);
        // Car and ElapsedTime are the key the fills look rows up by; the others are columns the
        // user is likely to sort by.
        for (const char* index : {"Car", "Lap", "LapTime", "ElapsedTime", "TOD"})
            def.indexes.append(lv::IndexDef{QString::fromLatin1(index), {QString::fromLatin1(index)}, {}, false, false, false});
        if (!table->create(def))
            return false;
    } else {
        // For a table that was there already, the section fields are worked out backwards:
        // whatever is in neither list of fixed fields is a section.
        for (const lv::ColumnDef& c : db.columns(name)) {
            bool fixed = false;
            for (const TFieldDef& f : kLeadingFields)
                fixed = fixed || c.name == QLatin1String(f.Name);
            for (const TFieldDef& f : kTrailingFields)
                fixed = fixed || c.name == QLatin1String(f.Name);
            if (!fixed)
                m_sectionFields << c.name;
        }
    }
    if (!table->open())
        return false;
    // The cursor stays in row order, where its memo answers the model path's look-up
    // of every lap by this key without a query; the grid orders by ElapsedTime itself.
    table->setLocateMemo(u"Car;ElapsedTime");
    // Handed over only after the table has opened, so a set m_table means an open one throughout
    // the class.
    m_table = std::move(table);
    bindDataSource();

    // Three layers of column settings follow, each over the one before: the widths from the marks,
    // the first-show widths, then the saved layout. The source has to be bound first, as the
    // columns are taken from it.
    ResetColumns();
    // The first showing's widths, before the saved layout.
    const QFontMetrics fm(dbgResults->font());
    for (int c = 0; c < DataSource->columnCount(); ++c) {
        // A negative width means there is no special first width for that column, and the one set
        // by ResetColumns stays.
        const int width = TimeCardFirstShowWidth(dbgResults->displayLabel(c),
                                                 [&fm](const QString& text) { return fm.horizontalAdvance(text); });
        if (width >= 0)
            dbgResults->setColumnWidth(c, width);
    }
    const QString layout = GridLayoutFile();
    if (QFileInfo::exists(layout))
        dbgResults->loadColumnLayout(layout);
    // The layout file may have been saved on a track with other sections. One unknown field, or
    // fewer than six columns, is taken as a layout that does not fit, and the columns are built
    // anew from the current table.
    bool unknown = false;
    for (const lv::DataGridColumn& c : dbgResults->columns())
        unknown = unknown || DataSource->fieldIndex(c.field) < 0;
    if (unknown || dbgResults->columns().size() < 6)
        ResetColumns();
    return true;
}

// Points the grid at the card's table with the filter and order in force. It must be called again
// after a change of the tow-lap mark, the compared range or the sort fields, because these go into
// the statement's text and values and are not watched.
void TfrmTimeCard::bindDataSource()
{
    // In custom-query mode the grid keeps showing the query, also over a table made again.
    if (m_queryDb) {
        bindQuery();
        return;
    }
    if (!m_table) {
        DataSource->clearSource();
        return;
    }
    QString filter;
    QVariantList values;
    QStringList where;
    // Bound numbers, whatever the locale's decimal separator.
    if (m_menu.checked("mnuExcludeTowLaps")) {
        // The number behind the question mark is the list's length after the value is added, so
        // the numbering fits whichever conditions apply. With tow laps excluded and a comparison
        // running, the gap is ?1 and the two times are ?2 and ?3. The limit is turned into seconds
        // because the column holds seconds.
        values << seconds(MinimumCleanGap);
        where << QStringLiteral("\"MinGapOnStraight\" > ?") + QString::number(values.size());
    }
    if (m_compareRange) {
        values << m_compareRange->first;
        where << QStringLiteral("\"ElapsedTime\" >= ?") + QString::number(values.size());
        values << m_compareRange->second;
        where << QStringLiteral("\"ElapsedTime\" <= ?") + QString::number(values.size());
    }
    if (!where.isEmpty())
        filter = QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND ")) + QLatin1Char(' ');
    // Read from the database rather than from the lists above, so that the section fields of this
    // table can be sorted by as well.
    QStringList fields;
    for (const lv::ColumnDef& c : PopupDatabase().columns(m_tableName))
        fields << c.name;
    // The last clicked field comes first and the one before it second. The row number added at the
    // end gives rows with equal keys a definite order, so laps do not change places between two
    // reads of the grid.
    QString order = TimeCardOrderBy({SortField, PreviousSortField}, fields);
    if (order.isEmpty())
        order = QStringLiteral("\"ElapsedTime\"");
    // A card of every car holds tens of thousands of rows: the grid reads those it shows.
    DataSource->setKeyedTable(&PopupDatabase(), m_tableName, filter + QStringLiteral("ORDER BY ") + order + QStringLiteral(", rowid"),
                              values);
    DataSource->refresh();
}

// The table is closed before it is dropped. m_written has to go with it: its keys say which laps
// are stored, and a new table would stay without them. CarList is kept, so FormShow can fill a new
// table with the same cars.
void TfrmTimeCard::dropTable()
{
    if (!m_table)
        return;
    m_table->close();
    PopupDatabase().dropTable(m_tableName);
    m_table.reset();
    m_written.clear();
    DataSource->clearSource();
}

// Ends with the closing bracket but has no opening one. The callers put "[" in front, and draw
// looks for that bracket to exchange only this part of the title.
QString TfrmTimeCard::sessionCaptionTail() const
{
    return LiveSessionInfo.EventName + QLatin1Char('-') + LiveSessionInfo.TrackName + QLatin1Char(' ')
        + LiveSessionInfo.SessionCode + QStringLiteral(" at ") + FormatTimeValue(true, 3, LiveSessionInfo.ElapsedSeconds)
        + QLatin1Char(']');
}

// Adds the laps of the named cars to the card; cars already shown stay. Spaces and commas both
// separate, so "12 7,33" means three cars. An empty text takes all competitors. It may run several
// times in a row, as FormShow does for its list of cars.
void TfrmTimeCard::RefreshTimeCard(const QString& cars)
{
    if (Tag < 0)
        return;
    QStringList list;
    QString text = cars;
    text.replace(QLatin1Char(' '), QLatin1Char(','));
    for (const QString& c : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << c.trimmed();
    const bool allCars = list.isEmpty();
    if (allCars) {
        m_menu.item("mnuShowAll")->setChecked(true);
        const ArrayOfCompetitors& competitors = std::as_const(LiveCompetitors);
        for (int32_t i = 0; i < competitors.length(); ++i) {
            const QString& number = competitors[i].CarNumber;
            // Competitors without a number or with one that starts with "P" are left out. A number
            // held by several competitors is listed once, because fillFromModel looks up all of
            // its holders itself.
            if (!number.isEmpty() && !number.startsWith(QLatin1Char('P')) && !list.contains(number))
                list << number;
        }
    }
    if (!createTable(true))
        return;
    // A refresh ends a lap comparison.
    if (m_compareRange) {
        // The range is part of the bound filter, so clearing it alone would leave the grid showing
        // just the compared laps.
        m_compareRange.reset();
        bindDataSource();
    }
    // The grid is released on every way out, a failing log read included.
    dbgResults->setEnabled(false);
    struct Release {
        lv::DataGrid* grid;
        ~Release() { grid->setEnabled(true); }
    } release{dbgResults};

    int32_t lastCompetitor = -1;
    {
        // All rows of this refresh go into one transaction, which spares a commit per lap. The
        // block ends it before the grid is told to read again at the end of the method.
        lv::Database::Transaction batch(PopupDatabase());
        for (const QString& car : std::as_const(list)) {
            if (!CarList.contains(car))
                CarList << car;
            // Only a floating card that shows named cars collects them in its title. The spaces
            // around the number are part of the search: " 7 " is not found in " 17 ", so car 7 is
            // still added after car 17.
            if (!allCars && !m_menu.checked("mnuShowAll") && !parentWidget()) {
                const QString mark = QLatin1Char(' ') + car + QLatin1Char(' ');
                if (!windowTitle().contains(mark))
                    setWindowTitle(windowTitle() + mark);
            }
            refreshCar(car, lastCompetitor);
        }
        // The comparison rows are about one car, so they need a list of exactly one, and a fill
        // that found its competitor.
        if (CarList.size() == 1 && m_menu.checked("mnuIncludeSessionSummary") && lastCompetitor >= 0)
            writeSummaryRows(lastCompetitor);
        batch.commit();
    }
    if (allCars && !parentWidget())
        setWindowTitle(QStringLiteral("Time Card for all cars [") + sessionCaptionTail());
    DataSource->refreshIfChanged();
}

void TfrmTimeCard::refreshCar(const QString& car, int32_t& lastCompetitor)
{
    // Only the logs are asked when invalidated laps are wanted; fillFromLogs marks those with "I".
    // The two sources also treat stored rows differently: the model fill skips them, the log fill
    // writes them again.
    if (m_menu.checked("mnuIncludeInvalid"))
        fillFromLogs(car, lastCompetitor);
    else
        fillFromModel(car, lastCompetitor);
}

// Adds the laps of the live model that the table lacks. A stored lap is not rewritten, even if the
// model's lap changed since; for that the table must first be emptied or dropped, as
// UpdateMenuItem does. lastCompetitor is left at the last competitor with laps and is untouched if
// there was none.
void TfrmTimeCard::fillFromModel(const QString& car, int32_t& lastCompetitor)
{
    lv::Table& t = *m_table;
    std::array<int32_t, 10> found{};
    // The count is held to the array's size, so the loop below cannot read past the ten places.
    const int32_t matches = std::min<int32_t>(FindCompetitorsByNumber(car, found, -1, -1, -1), int32_t(found.size()));
    const bool metric = LiveSessionInfo.Metric;
    const bool showSpeed = m_menu.checked("mnuShowSpeed");
    const double length = LiveSessionInfo.TrackLength;
    // One tick less than an hour; section times from there on are not written.
    const double limit = 3600000.0 * resolution() - 1;
    const DynArray<TSectionData>& sections = std::as_const(LiveTrackData.Sections);
    const bool withSections = LiveTrackData.SSections > 1;
    // Field numbers of the section fields and the sections' own indexes, once per car.
    struct SectionField {
        int field;
        int32_t index;
    };
    // Field numbers and section indexes are found once per car, not per lap, which saves two
    // searches by name for every section of every lap. They hold as long as the table's fields
    // stay the same.
    std::vector<SectionField> sectionFields;
    if (withSections) {
        for (int32_t k = 0; k < sections.length(); ++k) {
            if (!cardSection(sections[k]))
                continue;
            const int field = t.fieldIndex(sections[k].Name);
            if (field >= 0)
                sectionFields.push_back({field, GetSectionIndex(sections[k].Name)});
        }
    }
    for (int32_t m = 0; m < matches; ++m) {
        const int32_t ci = found[size_t(m)];
        const ArrayOfCompetitors& competitors = std::as_const(LiveCompetitors);
        if (!competitors.isValidIndex(ci) || competitors[ci].LapTimes.isEmpty())
            continue;
        lastCompetitor = ci;
        const TCompetitorInfo& c = competitors[ci];
        const DynArray<TLapTimes>& laps = std::as_const(c.LapTimes);
        int32_t pitCounter = 0;
        for (int32_t i = 0; i < laps.length(); ++i) {
            if (laps[i].Lap <= 0)
                continue;
            // A lap with a time of day but no elapsed time gets one from the session's start, and
            // it is stored in the model itself. With a start at 36000000 and a time of day of
            // 36090000, that is 90000. It must happen before the key is formed, because the
            // elapsed time is half of it.
            if (laps[i].ElapsedTime <= 0 && laps[i].TOD > 0)
                LiveCompetitors[ci].LapTimes[i].ElapsedTime = laps[i].TOD - LiveSessionInfo.StartTime;
            const TLapTimes& lap = laps[i];
            const double elapsed = seconds(double(lap.ElapsedTime));
            // Rows this card wrote are known without reading them back.
            const TRowKey key{car, lap.ElapsedTime};
            // The cheap test comes first: on a repeated refresh most laps end here without
            // touching the table. The key uses whole ticks, so no rounding of seconds can make two
            // keys differ.
            if (m_written.contains(key))
                continue;
            // Finds rows m_written does not know, for instance those written from the logs, and
            // remembers them for the next time.
            if (t.locate(u"Car;ElapsedTime", {car, elapsed})) {
                m_written.insert(key);
                continue;
            }
            if (!t.append())
                continue;
            QString driver = lap.Driver;
            if (driver.isEmpty())
                driver = (c.LastName + QLatin1Char(' ') + c.FirstName).trimmed();
            t.setText(u"P", QString::number(lap.Rank));
            t.setText(u"Car", car);
            t.setText(u"Driver", driver);
            t.setText(u"Team", c.TeamName);
            t.setText(u"Engine", c.Engine);
            // The position in the lap array, not the lap's own Lap member, goes into the table;
            // OT_Used below relies on the same positions.
            t.setInt(u"Lap", i);
            t.setDouble(u"LapTime", seconds(double(lap.LapTime)));
            t.setText(u"Diff", lap.Diff);
            t.setText(u"Gap", lap.Gap);
            t.setDouble(u"Speed", speed(length, double(lap.LapTime)) * (metric ? kKmPerMile : 1.0));
            t.setText(u"Status", lap.LapStatus);
            t.setText(u"Flag", lap.TrackStatus);
            t.setDouble(u"ElapsedTime", elapsed);
            t.setDouble(u"GapOnTrack", seconds(lap.GapOnTrack));
            t.setInt(u"LSP", i - pitCounter);
            if (lap.LapStatus == QLatin1String("P"))
                pitCounter = i;
            t.setInt(u"LeaderLap", lap.LeaderLap);
            t.setDouble(u"TOD", seconds(double(lap.TOD)));
            t.setDouble(u"MinimumGap", seconds(lap.MinimumGap));
            t.setDouble(u"MinGapOnStraight", seconds(lap.MinGapOnStraights));
            t.setText(u"Tire", lap.TireType);
            t.setInt(u"OT_Remain", lap.OTRemain);
            // What was used is the drop in what remains: 120 after the lap before and 105 now
            // gives 15. The first entry has nothing before it and gets no value.
            if (i > 0)
                t.setInt(u"OT_Used", laps[i - 1].OTRemain - lap.OTRemain);
            // These two marks are only ever set here, never cleared. ResetColumns reads them, so
            // their columns follow at the next call of it and not at once.
            if (!lap.TireType.isEmpty() && lap.TireType != QLatin1String("P"))
                HasTireCompounds = true;
            if (lap.OTRemain > 0)
                HasPushToPass = true;
            if (metric) {
                // The temperatures are converted from Fahrenheit and rounded to whole degrees: 86
                // becomes (86 - 32) * 5 / 9 = 30.
                t.setInt(u"Track", std::lround((lap.TrackTemp - 32) * 5 / 9));
                t.setInt(u"Ambient", std::lround((lap.AmbTemp - 32) * 5 / 9));
                t.setDouble(u"Pressure", lap.Pressure * 3.386389);
                t.setDouble(u"WindSpeed", lap.WindSpeed * kKmPerMile);
            } else {
                t.setInt(u"Track", std::lround(lap.TrackTemp));
                t.setInt(u"Ambient", std::lround(lap.AmbTemp));
                t.setDouble(u"Pressure", lap.Pressure);
                t.setDouble(u"WindSpeed", lap.WindSpeed);
            }
            // Kept as a fraction in the model and shown as a whole percentage: 0.45 becomes 45.
            t.setInt(u"Humidity", std::lround(lap.Humidity * 100));
            t.setText(u"WindDirection", lap.WindDirection);
            t.setDouble(u"WindChill", lap.WindChill);
            t.setDouble(u"Brake", seconds(lap.Brake));
            t.setDouble(u"Throttle", seconds(lap.Throttle));
            const DynArray<TSectionTimes>& times = std::as_const(lap.Sections);
            for (const SectionField& s : sectionFields) {
                // A lap may hold fewer section times than the track has sections, and a name may
                // have no index at all. Such fields are left unset.
                if (s.index < 0 || s.index >= times.length())
                    continue;
                const double st = times[s.index].SectionTime;
                if (st < 1 || st >= limit)
                    continue;
                const TSectionData* data = sections.isValidIndex(s.index) ? &sections[s.index] : nullptr;
                // Sections whose type contains "T" are written as a speed whatever the mark says;
                // the others only with "Show as Speed". As the value is worked out here and not
                // when painting, a change of that mark needs the table rebuilt.
                if (data && data->Length > 0 && (showSpeed || data->SectionType.contains(QLatin1Char('T'))))
                    t.setDouble(s.field, speed(data->Length * (metric ? kKmPerMile : 1.0), st));
                else
                    t.setDouble(s.field, seconds(st));
            }
            // The key is remembered only after the row is stored. A lap whose row was refused is
            // therefore tried again by the next refresh.
            if (t.post())
                m_written.insert(key);
            else
                t.cancel();
        }
    }
}

// Fills the card from SessionLog and SectionLog, and so reaches laps with the status
// "INVALIDATED". Every logged lap of the car is read each time and its stored row is overwritten.
// Without an open session database it returns quietly and the card stays as it was. The car's
// competitor only supplies the team and engine names and may be missing.
void TfrmTimeCard::fillFromLogs(const QString& car, int32_t& lastCompetitor)
{
    if (!dbSession || !dbSession->isOpen())
        return;
    lv::Table& t = *m_table;
    // Looked up only: a number the session does not know adds no competitor.
    const int32_t ci = FindOrAddCompetitor(car, -1, false);
    if (ci >= 0)
        lastCompetitor = ci;
    const TCompetitorInfo* c = ci >= 0 ? &std::as_const(LiveCompetitors)[ci] : nullptr;
    lv::Statement q = dbSession->prepare(QStringLiteral(
        "SELECT Number, TransponderID, LapTime, LapStatus, Status, TrackStatus, ElapsedTime, Laps, FastLap, Driver, "
        "Rank, GapOnTrack, LeaderLap, TOD, TimeBLeader, LapsBLeader, TimeBPrec, LapsBPrec, Laps-LastPitLap AS LSP, "
        "MinimumGap, MinGapOnStraights, TireType AS Tire, PushToPass AS OT_Remain, DP2P AS OT_Used\n"
        ", TrackTemp AS Track, AmbTemp AS Ambient, Humidity, Pressure, WindSpeed, WindDirection, WindChill, Brake, "
        "Throttle FROM SessionLog WHERE Number=?1 ORDER BY Number, ElapsedTime, Laps"));
    if (!q.isValid())
        return;
    q.bindText(1, car);
    const bool metric = LiveSessionInfo.Metric;
    const double length = LiveSessionInfo.TrackLength;
    const DynArray<TSectionData>& sections = std::as_const(LiveTrackData.Sections);
    // A day in ticks. The time of day is reduced by it further down, so 90000000 at a resolution
    // of 1 becomes 3600000, which is one hour after midnight.
    const double day = 86400000.0 * resolution();
    // The positions are looked up once, before the rows are read. The names must match the
    // statement's aliases, as in "Tire" for TireType and "OT_Used" for DP2P.
    const auto col = [&q](const char* name) { return q.columnIndex(QString::fromLatin1(name)); };
    const int cLapTime = col("LapTime"), cLapStatus = col("LapStatus"), cStatus = col("Status"),
              cTrackStatus = col("TrackStatus"), cElapsed = col("ElapsedTime"), cLaps = col("Laps"),
              cDriver = col("Driver"), cRank = col("Rank"), cGapOnTrack = col("GapOnTrack"),
              cLeaderLap = col("LeaderLap"), cTOD = col("TOD"), cTimeBLeader = col("TimeBLeader"),
              cLapsBLeader = col("LapsBLeader"), cTimeBPrec = col("TimeBPrec"), cLapsBPrec = col("LapsBPrec"),
              cLSP = col("LSP"), cMinimumGap = col("MinimumGap"), cMinGap = col("MinGapOnStraights"),
              cTire = col("Tire"), cRemain = col("OT_Remain"), cUsed = col("OT_Used"), cTrack = col("Track"),
              cAmbient = col("Ambient"), cHumidity = col("Humidity"), cPressure = col("Pressure"),
              cWindSpeed = col("WindSpeed"), cWindDirection = col("WindDirection"), cWindChill = col("WindChill"),
              cBrake = col("Brake"), cThrottle = col("Throttle");
    while (q.step() == lv::Statement::Row) {
        // A log entry without a lap time is no finished lap and gets no row.
        if (q.isNull(cLapTime))
            continue;
        const double elapsedTicks = q.doubleValue(cElapsed);
        const double lapTicks = q.doubleValue(cLapTime);
        const double elapsed = seconds(elapsedTicks);
        // An existing row is opened for editing, a missing one is added. If the table refuses
        // either, the lap is passed over, since the writes below need a row that is open.
        if (t.locate(u"Car;ElapsedTime", {car, elapsed}) ? !t.edit() : !t.append())
            continue;
        t.setText(u"P", q.textValue(cRank));
        t.setText(u"Car", car);
        t.setText(u"Driver", q.textValue(cDriver));
        t.setText(u"Team", c ? c->TeamName : QString());
        t.setText(u"Engine", c ? c->Engine : QString());
        t.setInt(u"Lap", q.int64Value(cLaps));
        t.setInt(u"LSP", q.int64Value(cLSP));
        t.setDouble(u"LapTime", seconds(lapTicks));
        // Whole laps win over time: one or more laps behind the leader gives "2L" and the like,
        // and the gap to the car ahead is chosen the same way. On the leader's lap both are times.
        // A null in the log leaves the field unwritten instead of showing zero.
        if (!q.isNull(cLapsBLeader) && q.int64Value(cLapsBLeader) > 0) {
            t.setText(u"Diff", QString::number(q.int64Value(cLapsBLeader)) + QLatin1Char('L'));
            if (!q.isNull(cLapsBPrec) && q.int64Value(cLapsBPrec) > 0)
                t.setText(u"Gap", QString::number(q.int64Value(cLapsBPrec)) + QLatin1Char('L'));
            else if (!q.isNull(cTimeBPrec))
                t.setText(u"Gap", gapText(q.doubleValue(cTimeBPrec)));
        } else {
            if (!q.isNull(cTimeBLeader))
                t.setText(u"Diff", gapText(q.doubleValue(cTimeBLeader)));
            if (!q.isNull(cTimeBPrec))
                t.setText(u"Gap", gapText(q.doubleValue(cTimeBPrec)));
        }
        t.setDouble(u"Speed", speed(length, lapTicks));
        // An invalidated lap shows "I" in place of its own lap status. The log's text is compared
        // in upper case, so its spelling does not matter.
        t.setText(u"Status", q.textValue(cStatus).toUpper() == QLatin1String("INVALIDATED") ? QStringLiteral("I")
                                                                                            : q.textValue(cLapStatus));
        t.setText(u"Flag", q.textValue(cTrackStatus));
        t.setDouble(u"ElapsedTime", elapsed);
        t.setDouble(u"GapOnTrack", seconds(q.doubleValue(cGapOnTrack)));
        t.setDouble(u"MinimumGap", seconds(q.doubleValue(cMinimumGap)));
        t.setDouble(u"MinGapOnStraight", seconds(q.doubleValue(cMinGap)));
        t.setInt(u"LeaderLap", q.int64Value(cLeaderLap));
        t.setDouble(u"TOD", seconds(std::fmod(q.doubleValue(cTOD), day)));
        if (!q.isNull(cTire))
            t.setText(u"Tire", q.textValue(cTire));
        t.setInt(u"OT_Remain", q.int64Value(cRemain));
        t.setInt(u"OT_Used", q.int64Value(cUsed));
        const double track = q.doubleValue(cTrack), ambient = q.doubleValue(cAmbient);
        t.setInt(u"Track", std::lround(metric ? (track - 32) * 5 / 9 : track));
        t.setInt(u"Ambient", std::lround(metric ? (ambient - 32) * 5 / 9 : ambient));
        t.setInt(u"Humidity", std::lround(q.doubleValue(cHumidity) * 100));
        t.setDouble(u"Pressure", q.doubleValue(cPressure));
        t.setDouble(u"WindSpeed", q.doubleValue(cWindSpeed) * (metric ? kKmPerMile : 1.0));
        t.setText(u"WindDirection", q.textValue(cWindDirection));
        t.setDouble(u"WindChill", q.doubleValue(cWindChill));
        t.setDouble(u"Brake", seconds(q.doubleValue(cBrake)));
        t.setDouble(u"Throttle", seconds(q.doubleValue(cThrottle)));
        // The section times of this lap are read from the other log. Tracks with a single section
        // are spared the extra query per lap.
        if (LiveTrackData.SSections > 1) {
            lv::Statement s = dbSession->prepare(QStringLiteral(
                "SELECT Number, SectionTime, [Section], Status, TrackStatus, ElapsedTime, Lap, OT_Status AS OT_Active "
                "FROM SectionLog WHERE Number=?1 AND ElapsedTime>=?2 AND ElapsedTime<=?3 "
                "ORDER BY Number, ElapsedTime, [Section]"));
            if (s.isValid()) {
                s.bindText(1, car);
                // A lap covers the time from its end minus its length up to its end: one ending at
                // 300000 that took 90000 asks for entries from 210000 to 300000, both ends
                // included.
                s.bindInt(2, int64_t(std::llround(elapsedTicks - lapTicks)));
                s.bindInt(3, int64_t(std::llround(elapsedTicks)));
                QHash<QString, double> times;
                while (s.step() == lv::Statement::Row) {
                    const QString name = s.textValue(2);
                    // Entries come in order of time, and the first one of a name that has a value
                    // is kept; later ones of the same name are ignored.
                    if (!times.contains(name) && !s.isNull(1))
                        times.insert(name, s.doubleValue(1));
                }
                for (int32_t k = 0; k < sections.length(); ++k) {
                    if (!cardSection(sections[k]) || t.fieldIndex(sections[k].Name) < 0)
                        continue;
                    const auto it = times.constFind(sections[k].Name);
                    // The row may be an old one opened for editing, so a section without an entry
                    // is emptied on purpose. Skipping it would leave the earlier value standing.
                    if (it == times.constEnd())
                        t.setNull(sections[k].Name);
                    else
                        t.setDouble(sections[k].Name, seconds(*it));
                }
            }
        }
        if (!t.post())
            t.cancel();
    }
}

// Writes the comparison rows for one car: the best theoretical lap, the class or overall leader's
// theoretical and best laps, and the car's difference from each. The rows have made-up names such
// as "BTL" in the Car field, by which they are found and overwritten at the next refresh. It runs
// inside RefreshTimeCard's transaction.
void TfrmTimeCard::writeSummaryRows(int32_t competitor)
{
    lv::Table& t = *m_table;
    const ArrayOfCompetitors& competitors = std::as_const(LiveCompetitors);
    if (!competitors.isValidIndex(competitor))
        return;
    const TCompetitorInfo& C = competitors[competitor];
    const double length = LiveSessionInfo.TrackLength;
    const DynArray<TSectionData>& sections = std::as_const(LiveTrackData.Sections);
    // Gives nothing for a section the lap has no entry for, which is different from a time of 0.
    const auto sectionTime = [](const TLapTimes& lap, int32_t k) -> std::optional<double> {
        const DynArray<TSectionTimes>& s = std::as_const(lap.Sections);
        if (k < 0 || k >= s.length())
            return std::nullopt;
        return double(s[k].SectionTime);
    };
    // Each row is found by its key, or added.
    const auto row = [&t](const QString& key) {
        const bool found = t.locate(u"Car", {key});
        return found ? t.edit() : t.append();
    };
    // Writes one lap's sections, or with a second lap the difference of the two: 31200 against
    // 30950 ticks gives 0.25 s. If either lap lacks a section, its field is not touched.
    const auto sectionsOf = [&](const TLapTimes& a, const TLapTimes* b) {
        for (int32_t k = 0; k < sections.length(); ++k) {
            if (!cardSection(sections[k]) || t.fieldIndex(sections[k].Name) < 0)
                continue;
            const std::optional<double> x = sectionTime(a, k);
            const std::optional<double> y = b ? sectionTime(*b, k) : std::optional<double>(0.0);
            if (x && y)
                t.setDouble(sections[k].Name, seconds(*x - *y));
        }
    };
    // The reference lap's speed less the car's own, so a positive result means the reference is
    // faster. With a length of 2.5, 90000 ticks against 100000 at a resolution of 1 are 100 and 90
    // per hour, which gives 10. A missing time or length gives 0.
    const auto versus = [length](double p1, double own) {
        if (length <= 0 || p1 <= 0 || own <= 0)
            return 0.0;
        return length * (1 / p1 - 1 / own) * 3600000.0 * resolution();
    };
    const auto post = [&t] {
        if (!t.post())
            t.cancel();
    };

    if (row(QStringLiteral("BTL"))) {
        t.setText(u"P", QString::number(OptimalLap.Rank));
        t.setText(u"Car", QStringLiteral("BTL"));
        t.setText(u"Driver", QStringLiteral("Best Theoretical"));
        t.setInt(u"Lap", 0);
        t.setDouble(u"LapTime", seconds(double(OptimalLap.LapTime)));
        t.setDouble(u"Speed", speed(length, double(OptimalLap.LapTime)));
        sectionsOf(OptimalLap, nullptr);
        post();
    }
    if (row(QStringLiteral("VsTL"))) {
        t.setText(u"P", QStringLiteral("0"));
        t.setText(u"Car", QStringLiteral("VsTL"));
        t.setText(u"Driver", QStringLiteral("Vs. Best Theoretical"));
        t.setInt(u"Lap", 0);
        // Own time less the reference, so a slower car shows a positive number. The other "Vs."
        // rows keep the same direction.
        t.setDouble(u"LapTime", seconds(double(C.OptimalLap.LapTime - OptimalLap.LapTime)));
        t.setDouble(u"Speed", versus(double(OptimalLap.LapTime), double(C.OptimalLap.LapTime)));
        sectionsOf(C.OptimalLap, &OptimalLap);
        post();
    }
    int32_t leader = -1;
    const auto& leaders = std::as_const(ClassLeaders);
    const TArrayOfScoreboard& order = std::as_const(Scoreboards)[0];
    // With other classes excluded the reference is the leader of the own car's class, provided
    // that class number is in the list. Otherwise it is the entry at position 1 of the first
    // scoreboard, which is why at least two entries are needed; position 0 is not used as a
    // leader.
    if (ExcludeOtherClasses && OwnCar.ClassNr >= 0 && OwnCar.ClassNr < leaders.length())
        leader = leaders[OwnCar.ClassNr].LeaderIndex;
    else if (order.length() >= 2)
        leader = order[1].CompetitorIndex;
    // Without a valid leader the method ends after the two theoretical rows, and the four rows
    // about the leader are not written.
    if (!competitors.isValidIndex(leader))
        return;
    const TCompetitorInfo& P1 = competitors[leader];
    if (row(QStringLiteral("P1TL"))) {
        // The name falls back in steps: the driver of the theoretical lap, then "#12 - " with the
        // team's name, then "Car #12" when there is no team either.
        QString driver = P1.OptimalLap.Driver;
        if (driver.isEmpty())
            driver = P1.TeamName.isEmpty() ? QStringLiteral("Car #") + P1.CarNumber
                                           : QLatin1Char('#') + P1.CarNumber + QStringLiteral(" - ") + P1.TeamName;
        t.setText(u"P", QString::number(P1.Rank));
        t.setText(u"Car", QStringLiteral("P1TL"));
        t.setText(u"Driver", driver);
        t.setInt(u"Lap", 0);
        t.setDouble(u"LapTime", seconds(double(P1.OptimalLap.LapTime)));
        t.setDouble(u"Speed", speed(length, double(P1.OptimalLap.LapTime)));
        sectionsOf(P1.OptimalLap, nullptr);
        post();
    }
    if (row(QStringLiteral("VsP1TL"))) {
        t.setText(u"P", QStringLiteral("0"));
        t.setText(u"Car", QStringLiteral("VsP1TL"));
        t.setText(u"Driver", QStringLiteral("Vs. P1 Theoretical"));
        t.setInt(u"Lap", 0);
        t.setDouble(u"LapTime", seconds(double(C.OptimalLap.LapTime - P1.OptimalLap.LapTime)));
        t.setDouble(u"Speed", versus(double(P1.OptimalLap.LapTime), double(C.OptimalLap.LapTime)));
        sectionsOf(C.OptimalLap, &P1.OptimalLap);
        post();
    }
    // A best lap was really driven, so unlike the theoretical ones this row also carries its lap
    // number, flag, elapsed time and time of day.
    if (row(QStringLiteral("P1BL"))) {
        t.setText(u"P", QString::number(P1.Rank));
        t.setText(u"Car", QStringLiteral("P1BL"));
        t.setText(u"Driver", P1.BestLap.Driver);
        t.setInt(u"Lap", P1.BestLap.Lap);
        t.setDouble(u"LapTime", seconds(double(P1.BestLap.LapTime)));
        t.setDouble(u"Speed", speed(length, double(P1.BestLap.LapTime)));
        t.setText(u"Flag", P1.BestLap.TrackStatus);
        t.setDouble(u"ElapsedTime", seconds(double(P1.BestLap.ElapsedTime)));
        t.setDouble(u"GapOnTrack", seconds(P1.BestLap.GapOnTrack));
        t.setDouble(u"TOD", seconds(double(P1.BestLap.TOD)));
        sectionsOf(P1.BestLap, nullptr);
        post();
    }
    if (row(QStringLiteral("VsP1BL"))) {
        t.setText(u"P", QStringLiteral("0"));
        t.setText(u"Car", QStringLiteral("VsP1BL"));
        t.setText(u"Driver", QStringLiteral("Vs. P1 Best Lap"));
        t.setInt(u"Lap", 0);
        t.setDouble(u"LapTime", seconds(double(C.BestLap.LapTime - P1.BestLap.LapTime)));
        t.setDouble(u"Speed", versus(double(P1.BestLap.LapTime), double(C.BestLap.LapTime)));
        sectionsOf(C.BestLap, &P1.BestLap);
        post();
    }
}

// Serves the card's showing and several menu commands, and tells them apart by the sender. Only
// the Refresh item refills the rows. For any other sender it makes sure that the table exists and
// renews the query mark and the titles. UpdateMenuItem passes the Refresh item on purpose to get
// the full refill.
void TfrmTimeCard::FormShow(QObject* sender)
{
    if (Tag < 0)
        return;
    if (!m_table && !createTable(false))
        return;
    dbgResults->setEnabled(false);
    if (sender == m_menu.item("mnuRefresh") && m_table) {
        // Taken before any row is added, since the current row and the row count both change with
        // the refill.
        const TCardPlace place = cardPlace();
        if (CarList.isEmpty())
            m_menu.item("mnuShowAll")->setChecked(true);
        if (m_menu.checked("mnuShowAll")) {
            RefreshTimeCard({});
        } else {
            // The title is built in three parts: this start, then a mark from RefreshTimeCard for
            // each car, then the session in brackets. Starting afresh is what keeps old cars and
            // an old session out of it.
            if (!parentWidget())
                setWindowTitle(QStringLiteral("Time Card for: "));
            // The loop runs over a copy because RefreshTimeCard works on CarList itself and may
            // append to it.
            const QStringList cars = CarList;
            for (const QString& car : cars)
                RefreshTimeCard(car);
            if (!parentWidget())
                setWindowTitle(windowTitle() + QLatin1Char('[') + sessionCaptionTail());
        }
        goToPlace(place);
    }
    dbgResults->setEnabled(true);
    // The mark follows what the grid shows.
    m_menu.item("mnuCustomQuery")->setChecked(customQueryMode());
    setFieldTitles();
}

TfrmTimeCard::TCardPlace TfrmTimeCard::cardPlace() const
{
    TCardPlace place;
    const QModelIndex current = dbgResults->currentIndex();
    place.Column = current.isValid() ? current.column() : -1;
    // Near the end (or nowhere yet) the card follows its newest laps; further up it keeps the user's lap.
    const int count = DataSource->rowCount();
    // With 50 rows, the row at index 39 is still kept (40 <= 40), while index 40 and beyond count
    // as the end. An unset Record is how goToPlace is told to go to the last row.
    if (current.isValid() && current.row() + 1 <= count - 10)
        place.Record = DataSource->bookmark(current.row());
    return place;
}

// Returns to the place taken by cardPlace. The record is looked up anew because added laps may
// have moved it to another row. If it has no row any more, or the grid is empty, the selection is
// left as it is.
void TfrmTimeCard::goToPlace(const TCardPlace& place)
{
    const bool last = !place.Record.isValid();
    const int row = last ? DataSource->rowCount() - 1 : DataSource->rowOf(place.Record);
    if (row < 0)
        return;
    int column = place.Column;
    // The remembered column may be hidden now, or there was none; the first visible one is taken
    // then. The search stops at the last column, so it ends even if all are hidden.
    if (column < 0 || dbgResults->isColumnHidden(column)) {
        column = 0;
        while (column < DataSource->columnCount() - 1 && dbgResults->isColumnHidden(column))
            ++column;
    }
    const QModelIndex at = dbgResults->model()->index(row, column);
    dbgResults->setCurrentIndex(at);
    if (last)
        dbgResults->scrollToBottom();
    else
        dbgResults->scrollTo(at);
}

// For marks that change what the rows hold, such as speeds instead of times, so the table is made
// again rather than repainted. The layout is saved first because createTable loads it back for the
// new table; without that the user's column widths and order would be lost.
void TfrmTimeCard::UpdateMenuItem(QAction*)
{
    SaveLayout();
    dropTable();
    // Rebuilt at once: nothing else runs in between.
    FormShow(m_menu.item("mnuRefresh"));
    update();
}

// Collects what painting needs from the marks and the session in one go, before each paint of the
// grid. Team colours come in only when the card holds two or more cars.
TTimeCardPaintOptions TfrmTimeCard::paintOptions() const
{
    TTimeCardPaintOptions o;
    o.WindowColor = popups::FromQColor(dbgResults->palette().color(QPalette::Base));
    o.TeamColors = CarList.size() >= 2;
    o.CarColorRows = m_menu.checked("mnuCarColorRows");
    o.ShowAsSpeed = m_menu.checked("mnuShowSpeed");
    o.MPG = m_menu.checked("mnuMPG");
    o.ShowMinutes = ShowMinutes;
    o.Metric = LiveSessionInfo.Metric;
    o.TrackLength = LiveSessionInfo.TrackLength;
    o.Decimals = LiveSessionInfo.NullTime;
    return o;
}

// Sets which columns show, and how wide, from the section marks and from whether tire compounds
// and push-to-pass were met. It discards widths and order set by hand, so callers that want the
// saved layout must load it afterwards.
void TfrmTimeCard::ResetColumns()
{
    dbgResults->resetColumns();
    TTimeCardSectionMarks m;
    m.Track = m_menu.checked("mnuTrackSections");
    m.Trap = m_menu.checked("mnuTrackTrapSections");
    m.Pit = m_menu.checked("mnuPitSections");
    m.Logical = m_menu.checked("mnuLogicalSections");
    m.Intermediate = m_menu.checked("mnuIntermediateSections");
    m.Custom = m_menu.checked("mnuCustomSections");
    m.Weather = m_menu.checked("mnuWeather");
    m.Engine = m_menu.checked("mnuEngine");
    m.Team = m_menu.checked("mnuTeam");
    m.HasPushToPass = HasPushToPass;
    m.HasTireCompounds = HasTireCompounds;
    const QFontMetrics fm(dbgResults->font());
    const auto measure = [&fm](const QString& text) { return fm.horizontalAdvance(text); };
    for (int c = 0; c < DataSource->columnCount(); ++c) {
        const int width = TimeCardColumnWidth(dbgResults->displayLabel(c), DataSource->fieldName(c), m, measure);
        // A width of 0 stands for a column the marks leave out. It is hidden rather than given the
        // width, and one that is wanted again is shown by the same call.
        dbgResults->setColumnHidden(c, width == 0);
        if (width > 0)
            dbgResults->setColumnWidth(c, width);
    }
}

// Checks the five section kinds in the list and leaves "Custom Sections" as it is. It only ever
// switches them on; its own mark is not consulted.
void TfrmTimeCard::ToggleAllSections()
{
    for (const char* name : {"mnuTrackSections", "mnuTrackTrapSections", "mnuPitSections", "mnuLogicalSections",
                             "mnuIntermediateSections"})
        m_menu.setChecked(name, true);
    ResetColumns();
}

void TfrmTimeCard::HideColumn()
{
    if (ActiveColumn >= 0)
        dbgResults->setColumnHidden(ActiveColumn, true);
}

// Runs on the mouse press, before the menu opens, so "Hide Column" knows its column and is enabled
// only for a right click on a cell. A press outside the cells clears the column, and HideColumn
// then does nothing.
void TfrmTimeCard::SetActiveCol(Qt::MouseButton button, const QPoint& pos)
{
    QAction* hide = m_menu.item("mnuHideColumn");
    hide->setEnabled(false);
    const QModelIndex cell = dbgResults->indexAt(pos);
    if (!cell.isValid()) {
        ActiveColumn = -1;
        return;
    }
    ActiveColumn = cell.column();
    if (button == Qt::RightButton)
        hide->setEnabled(true);
}

bool TfrmTimeCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dbgResults->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            SetActiveCol(me->button(), me->position().toPoint());
        } else if (event->type() == QEvent::KeyRelease || event->type() == QEvent::Wheel) {
            // Scrolling by key or wheel repaints the whole viewport, not just the part that came
            // into view.
            dbgResults->viewport()->update();
        }
    }
    // The event is passed on in every case; the grid still has to handle its own clicks and keys.
    return QWidget::eventFilter(watched, event);
}

// A click on a title makes that field the first sort key and then binds again, since the order is
// part of the statement. Which bind is used depends on the mode, so a custom query stays in the
// grid when it is sorted.
void TfrmTimeCard::SelectIndex(int logicalColumn)
{
    const QString field = DataSource->fieldName(logicalColumn);
    if (field.isEmpty() || DataSource->fieldIndex(field) < 0)
        return;
    TimeCardSelectIndex(field, SortField, PreviousSortField);
    if (customQueryMode())
        bindQuery();
    else
        bindDataSource();
}

// Renews the titles that depend on settings: section aliases, and the unit of the fuel field,
// which is not among the card's own fixed fields. The columns are handed back to the grid only if
// a title differs, which spares it a needless rebuild.
void TfrmTimeCard::setFieldTitles()
{
    QList<lv::DataGridColumn> columns = dbgResults->columns();
    const DynArray<TSectionData>& sections = std::as_const(LiveTrackData.Sections);
    const bool metric = LiveSessionInfo.Metric;
    bool changed = false;
    for (lv::DataGridColumn& c : columns) {
        QString title = c.title;
        const int32_t k = GetSectionIndex(c.field);
        if (k >= 0 && k < sections.length() && UseAlternateSectionNames && !sections[k].Alias.isEmpty())
            title = sections[k].Alias;
        if (c.field == QLatin1String("LapFuelUsed")) {
            if (m_menu.checked("mnuMPG"))
                title = metric ? QStringLiteral("Lap L/100Km") : QStringLiteral("Lap MPG");
            else
                title = metric ? QStringLiteral("L/lap") : QStringLiteral("gal/lap");
        }
        if (title != c.title) {
            c.title = title;
            changed = true;
        }
    }
    m_menu.item("mnuMPG")->setText(metric ? QStringLiteral("L/100Km") : QStringLiteral("MPG"));
    if (changed)
        dbgResults->setColumns(columns);
}

// Reads the window's place, font, colour, marks and docking. Without an ini object it opens the
// named file, or the program's settings file when the name is empty; an object passed in stays the
// caller's. The column layout is not read here, as that belongs to createTable and
// LoadLayout1Click.
void TfrmTimeCard::LoadLayout(const QString& fileName, lv::IniFile* ini)
{
    std::unique_ptr<lv::IniFile> own;
    if (!ini) {
        own = std::make_unique<lv::IniFile>(fileName.isEmpty() ? ProgramSettingsFile() : fileName);
        ini = own.get();
    }
    lv::NoteSavedPlace(this, *ini, kSettings);
    const int left = ini->readInteger(kSettings, QStringLiteral("Left"), 0);
    const int top = ini->readInteger(kSettings, QStringLiteral("Top"), 0);
    const int width = ini->readInteger(kSettings, QStringLiteral("Width"), 640);
    const int height = ini->readInteger(kSettings, QStringLiteral("Height"), 480);
    lv::placeWindow(this, QRect(left, top, width, height));
    QFont f = dbgResults->font();
    f.setFamily(ini->readString(kSettings, QStringLiteral("Font"), f.family()));
    const int size = ini->readInteger(kSettings, QStringLiteral("FontSize"), f.pointSize());
    // A font set in pixels reports a point size of -1, and Qt accepts only sizes above zero, so
    // such a value leaves the size alone.
    if (size > 0)
        f.setPointSize(size);
    setFont(f);
    dbgResults->setFont(f);
    dbgResults->horizontalHeader()->setFont(f);
    const TColor color = TColor(ini->readInteger(kSettings, QStringLiteral("FontColor"),
                                                 popups::FromQColor(dbgResults->palette().color(QPalette::Text))));
    QPalette p = dbgResults->palette();
    p.setColor(QPalette::Text, popups::ToQColor(color));
    dbgResults->setPalette(p);
    lv::LoadMenuStates(ppmMenu, *ini, objectName());
    if (ini->readBool(objectName(), QStringLiteral("Docked"), false)) {
        popups::DockPopup(this, ini->readString(objectName(), QStringLiteral("DockSite")));
    } else if (parentWidget()) {
        // A card that sits in another window while the settings say it floats is taken out, to its
        // last floating rectangle if one is known.
        lv::floatForm(this, FloatRect.isValid() ? &FloatRect : nullptr);
        setVisible(ini->readBool(objectName(), QStringLiteral("Visible"), false));
    }
    lv::KeepFormOnDesktop(this);
    // Comes last because the widths depend on the marks and on the font loaded above.
    ResetColumns();
}

// Stores what LoadLayout reads, and the column layout in its own file. A docked card writes no
// rectangle, so the last floating place in the settings survives docking.
void TfrmTimeCard::SaveLayout(const QString& fileName, lv::IniFile* ini)
{
    std::unique_ptr<lv::IniFile> own;
    if (!ini) {
        own = std::make_unique<lv::IniFile>(fileName.isEmpty() ? SettingsFileWithExtension(QStringLiteral(".ini")) : fileName);
        ini = own.get();
    }
    if (parentWidget()) {
        ini->writeBool(objectName(), QStringLiteral("Docked"), true);
        const QString site = lv::dockSiteName(this);
        if (!site.isEmpty())
            ini->writeString(objectName(), QStringLiteral("DockSite"), site);
    } else {
        ini->writeBool(objectName(), QStringLiteral("Docked"), false);
        const QRect r = lv::normalBounds(this);
        ini->writeInteger(kSettings, QStringLiteral("Left"), r.x());
        ini->writeInteger(kSettings, QStringLiteral("Top"), r.y());
        ini->writeInteger(kSettings, QStringLiteral("Width"), r.width());
        ini->writeInteger(kSettings, QStringLiteral("Height"), r.height());
    }
    ini->writeBool(kSettings, QStringLiteral("Visible"), isVisible());
    ini->writeString(kSettings, QStringLiteral("Font"), font().family());
    ini->writeInteger(kSettings, QStringLiteral("FontSize"), font().pointSize());
    ini->writeInteger(kSettings, QStringLiteral("FontColor"), popups::FromQColor(dbgResults->palette().color(QPalette::Text)));
    lv::SaveMenuStates(ppmMenu, *ini, objectName());
    // Only a file opened here is written out here. With an object passed in, writing it is left to
    // the caller, who may still add other sections.
    if (own && !own->updateFile())
        ErrorLog.writeLine(QStringLiteral("Time card settings: cannot write ") + own->fileName());
    // A card without a table has no columns worth keeping; saving it would overwrite the shared
    // layout file with an empty one.
    if (DataSource->columnCount() > 2)
        dbgResults->saveColumnLayout(GridLayoutFile());
}

// Puts the saved columns back over the current ones. Without a file the grid stays as it is,
// unless it has fewer than six columns.
void TfrmTimeCard::LoadLayout1Click()
{
    const QString file = GridLayoutFile();
    if (QFileInfo::exists(file))
        dbgResults->loadColumnLayout(file);
    if (dbgResults->columns().size() < 6)
        ResetColumns();
}

void TfrmTimeCard::SaveCSV()
{
    // The dialog is shown and the card's rows are written.
    popups::SaveTableCsv(this, DataSource, QStringLiteral("Save CSV File"), QStringLiteral("CSV files (*.csv);;All Files (*)"));
}

void TfrmTimeCard::PrintTo(QPainter& painter)
{
    popups::PrintGridWindow(painter, this, dbgResults);
}

void TfrmTimeCard::Print()
{
    popups::PrintWithDialog(this, dbgResults);
}

void TfrmTimeCard::CopyToClipboard()
{
    lv::CopyDBGridToClipboard(dbgResults, ShowMinutes, LiveSessionInfo.NullTime);
}

void TfrmTimeCard::SetFont()
{
    if (const std::optional<QFont> f = popups::AskFont(this, dbgResults->font())) {
        setFont(*f);
        dbgResults->setFont(*f);
        dbgResults->horizontalHeader()->setFont(*f);
        // The sender is not the Refresh item, so the rows are not filled again; the titles and the
        // query mark are renewed.
        FormShow(m_menu.item("mnuSetFont"));
    }
}

void TfrmTimeCard::Close()
{
    // A docked card is part of another window and does not react to Esc or "Close".
    if (!parentWidget())
        hide();
}

void TfrmTimeCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised card is
    // restored. Its table is still there, so nothing needs to be set up.
    if (event->spontaneous())
        return;
    FormShow(this);
}

void TfrmTimeCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised card keeps its cars and rows.
    if (event->spontaneous())
        return;
    if (Shell())
        Shell()->Activate();
    // A hidden card gives up its cars and its table, so showing it again starts empty until
    // RefreshTimeCard is called. Settings are not saved here.
    CarList.clear();
    CarText.clear();
    dropTable();
}

void TfrmTimeCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Remembered only while floating, so that undocking can return the card to this place.
    // moveEvent does the same, as a window can move without changing its size.
    if (!parentWidget())
        FloatRect = lv::normalBounds(this);
}

void TfrmTimeCard::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!parentWidget())
        FloatRect = lv::normalBounds(this);
}

// ---- queries, the car list and comparing two laps ---------------------------------------------

lv::Database* TfrmTimeCard::sessionReader()
{
    QString error;
    // With the session kept in memory its file holds none of its rows: the query reads the session's own.
    lv::Database* reader = m_sessionReader.rowsDatabase(&error);
    if (!reader && !error.isEmpty())
        lv::ShowMessage(error);
    return reader;
}

// Runs the text as the grid's source and returns whether it worked. The checks come first, and up
// to their end nothing of the card has changed. The database is chosen by whether the text
// contains the card's table name, so one query cannot join that table with the session's.
bool TfrmTimeCard::runQuery(const QString& sql)
{
    // A query naming the card's table reads the pop-ups' database, any other the session's.
    lv::Database* db = !m_tableName.isEmpty() && sql.contains(m_tableName) ? &PopupDatabase() : sessionReader();
    if (!db) {
        lv::ShowMessage(QStringLiteral("The session database is not open."));
        return false;
    }
    // One statement that changes nothing, or none runs.
    const TQueryCheck check = CheckSessionQuery(*db, sql);
    if (check.Kind == TQueryKind::Invalid) {
        lv::ShowMessage(check.Error);
        return false;
    }
    if (check.Kind != TQueryKind::Reads) {
        lv::ShowMessage(QStringLiteral("Only SELECT queries can be run."));
        return false;
    }
    // Setting the connection is what puts the card into query mode: from here on bindDataSource
    // and SelectIndex bind the query and not the table.
    m_queryDb = db;
    bindQuery();
    if (!DataSource->lastError().isEmpty()) {
        lv::ShowMessage(DataSource->lastError());
        return false;
    }
    ResetColumns();
    setFieldTitles();
    m_menu.item("mnuCustomQuery")->setChecked(true);
    return true;
}

// Binds QueryText, not a parameter, so the text must be stored there before the call. It is
// repeated after a sort click and after the table has been made again.
void TfrmTimeCard::bindQuery()
{
    if (!m_queryDb)
        return;
    QString sql = QueryText.trimmed();
    // The text may be put in parentheses below, where a closing semicolon would be a syntax error.
    // The loop also removes several of them with blanks between, as in "; ;".
    while (sql.endsWith(QLatin1Char(';')))
        sql = sql.left(sql.size() - 1).trimmed();
    // In query mode the order has one key: the clicked field, when the result has it.
    QStringList fields;
    {
        // Prepared only to learn the names of the result's columns and never stepped, so no row is
        // read. The block releases the statement before the grid's own query is set.
        lv::Statement st = m_queryDb->prepare(sql);
        for (int f = 0; st.isValid() && f < st.columnCount(); ++f)
            fields << st.columnName(f);
    }
    const QString order = TimeCardOrderBy({SortField}, fields);
    // The typed query is wrapped as a subquery, so sorting works even if it has an order or a
    // limit of its own. If the sort field is not in the result, the text runs as typed.
    if (!order.isEmpty())
        sql = QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") ORDER BY ") + order;
    DataSource->setQuery(m_queryDb, sql);
    DataSource->refresh();
}

void TfrmTimeCard::leaveQueryMode()
{
    // Must come first: while the connection is set, bindDataSource would bind the query again
    // instead of the table.
    m_queryDb = nullptr;
    bindDataSource();
    ResetColumns();
    setFieldTitles();
    m_menu.item("mnuCustomQuery")->setChecked(false);
}

// Asks for a query and runs it; an emptied box returns to the card's table. The table is made
// first because its name is offered in the box and its title.
void TfrmTimeCard::setCustomQuery()
{
    if (!m_table && !createTable(false))
        return;
    const QString all = QStringLiteral("SELECT * FROM ") + m_tableName;
    if (QueryText.isEmpty())
        QueryText = all;
    // A cancelled box gives back its text, which runs.
    const std::optional<QString> answer = popups::AskText(
        this, QStringLiteral("Custom Query (") + m_tableName + QLatin1Char(')'),
        QStringLiteral("Enter Query String, clear to disable Custom Query"), QueryText);
    QueryText = answer.value_or(QueryText);
    if (QueryText.trimmed().isEmpty()) {
        // The whole-table query is put back, so the next opening of the box offers a usable text
        // and not an empty one.
        QueryText = all;
        leaveQueryMode();
        return;
    }
    // A refused or failing query leaves the grid as it was.
    runQuery(QueryText);
}

// The prepared text is not run directly. It goes through the box of setCustomQuery, where the user
// can see and change it first.
void TfrmTimeCard::prepareQuery(const QString& sql)
{
    if (!m_table && !createTable(false))
        return;
    QueryText = sql;
    setCustomQuery();
}

void TfrmTimeCard::P2PLaps()
{
    prepareQuery(QStringLiteral("SELECT * FROM ") + m_tableName + QStringLiteral(" T1 WHERE OT_Used>0"));
}

void TfrmTimeCard::NonP2PLaps()
{
    prepareQuery(QStringLiteral("SELECT * FROM ") + m_tableName + QStringLiteral(" T1 WHERE OT_Used=0"));
}

void TfrmTimeCard::GreenLaps()
{
    // The Flag column holds the track status stored with the lap, and "G" is the value picked out
    // here. NonGreenLaps is the exact opposite for rows that have a flag; a row with a null flag
    // is in neither result.
    prepareQuery(QStringLiteral("SELECT * FROM ") + m_tableName + QStringLiteral(" T1 WHERE Flag='G'"));
}

void TfrmTimeCard::NonGreenLaps()
{
    prepareQuery(QStringLiteral("SELECT * FROM ") + m_tableName + QStringLiteral(" T1 WHERE Flag<>'G'"));
}

void TfrmTimeCard::TopLapsFilter()
{
    // The table has to exist before the text is built, as its name goes into it twice.
    if (!m_table && !createTable(false))
        return;
    const QString answer = popups::AskText(this, QStringLiteral("Top Laps Filter"),
                                           QStringLiteral("Enter Number of Fast Laps to Include"), QString())
                               .value_or(QString());
    int32_t n = 0;
    // A cancelled box gives an empty text, which is no number either, so it ends with the same
    // message and no query.
    if (!TryParseInt32(answer.trimmed(), n)) {
        lv::ShowMessage(QStringLiteral("Invalid Number of Laps ") + answer + QStringLiteral(". Please try again."));
        return;
    }
    // The count goes into the text as the number read, never as typed.
    const QString& t = m_tableName;
    // The inner query is evaluated for the car of each outer row. With 3 it gives the numbers of
    // that car's three quickest laps, so a card with two cars shows up to three laps of each and
    // not three in all.
    prepareQuery(QStringLiteral("SELECT * FROM ") + t + QStringLiteral(" T1 WHERE Lap IN (SELECT Lap FROM ") + t
                 + QStringLiteral(" T2 WHERE T1.Car=T2.Car ORDER BY LapTime LIMIT ") + QString::number(n)
                 + QLatin1Char(')'));
}

// Empties the card when the session is cleared but keeps its table, columns and cars. m_written is
// cleared along with the rows, or laps of the new session with the same car and time would be
// taken as stored.
void TfrmTimeCard::reset()
{
    // A lap comparison ends with the session it compared.
    m_compareRange.reset();
    // A bracket in the title means it names a session, which is now the old one. The title is not
    // changed yet, since the new session's names may still be unknown; draw does that later.
    m_titleBehind = windowTitle().contains(QLatin1Char('['));
    if (!m_table)
        return;
    PopupDatabase().emptyTable(m_tableName);
    m_written.clear();
    bindDataSource();
}

bool TfrmTimeCard::note(const TDisplayChanges& changes)
{
    // Besides the usual changes, a title that is behind asks for a draw as soon as the new session
    // has a code.
    return changes.has(DrawsOn) || (m_titleBehind && !LiveSessionInfo.SessionCode.isEmpty());
}

void TfrmTimeCard::draw(const TDisplayView&)
{
    if (!m_titleBehind || LiveSessionInfo.SessionCode.isEmpty())
        return;
    m_titleBehind = false;
    // The cars the title names stay; the session part is the new session's.
    const QString title = windowTitle();
    // The last bracket is the one in front of the session part. For "Time Card for:  7 [" followed
    // by the old session, everything up to and including the bracket is kept and the new tail is
    // added.
    const qsizetype open = title.lastIndexOf(QLatin1Char('['));
    if (open >= 0)
        setWindowTitle(title.left(open + 1) + sessionCaptionTail());
}

void TfrmTimeCard::UpdateCarList()
{
    if (!m_table && !createTable(false))
        return;
    QString proposal;
    // Gives a text like "7,12,"; the comma at the end does no harm, because RefreshTimeCard skips
    // empty parts.
    for (const QString& car : std::as_const(CarList))
        proposal += car + QLatin1Char(',');
    const QString answer = popups::AskText(this, QStringLiteral("Time Card"), QStringLiteral("Cars to display"), proposal)
                               .value_or(proposal);
    // Every row goes, summary rows too; the car list stays.
    PopupDatabase().emptyTable(m_tableName);
    m_written.clear();
    // A cancelled box brings back the proposal and so refreshes the same cars. A box left empty
    // shows all cars.
    RefreshTimeCard(answer);
}

// Narrows the card to the laps of two cars around one moment. The answer may hold everything at
// once, as in "7,12," followed by a time; what is missing is asked for in further boxes. Both cars
// are checked before anything is emptied, so a wrong number leaves the card as it was.
void TfrmTimeCard::Compare2Laps()
{
    if (!m_table && !createTable(false))
        return;
    QString proposal;
    for (qsizetype k = 0; k < std::min<qsizetype>(2, CarList.size()); ++k) {
        if (CarList[k] != QLatin1String("X"))
            proposal += CarList[k] + QLatin1Char(',');
    }
    const QString title = QStringLiteral("Compare 2 Cars");
    QString rest = popups::AskText(this, title, QStringLiteral("Car 1[,Car 2[,ElapsedTime]]:"), proposal).value_or(proposal);
    QString car1;
    if (rest.contains(QLatin1Char(','))) {
        car1 = NextCsvField(u",", rest).trimmed();
    } else {
        car1 = rest;
        rest.clear();
    }
    // Known cars only: the command never adds a competitor.
    const auto lookUp = [](const QString& car) -> int32_t {
        const int32_t i = car.trimmed().isEmpty() ? -1 : FindOrAddCompetitor(car.trimmed(), -1, false);
        if (i < 0) {
            lv::ShowMessage(QStringLiteral("Could not find Car ") + car);
            return -1;
        }
        // A car without laps is refused here because lapAt below reads the last entry of the array
        // without checking for an empty one.
        if (std::as_const(LiveCompetitors)[i].LapTimes.isEmpty()) {
            lv::ShowMessage(QStringLiteral("Car ") + car + QStringLiteral(" has no lap data."));
            return -1;
        }
        return i;
    };
    const int32_t first = lookUp(car1);
    if (first < 0)
        return;
    QString car2;
    QString timeText;
    if (rest.isEmpty()) {
        car2 = popups::AskText(this, title, QStringLiteral("Car 2:"), QString()).value_or(QString());
    } else if (rest.contains(QLatin1Char(','))) {
        car2 = NextCsvField(u",", rest).trimmed();
        timeText = rest;
    } else {
        car2 = rest;
    }
    const int32_t second = lookUp(car2);
    if (second < 0)
        return;
    PopupDatabase().emptyTable(m_tableName);
    m_written.clear();
    CarList.clear();
    // Cleared so that the refresh adds only the marks of the two compared cars.
    setWindowTitle(QString());
    RefreshTimeCard(car1.trimmed() + QLatin1Char(',') + car2.trimmed());
    if (timeText.isEmpty())
        timeText = popups::AskText(this, title, QStringLiteral("ElapsedTime"), QString()).value_or(QString());
    bool ok = false;
    const double parsed = ParseTimeText(timeText.trimmed(), &ok);
    // The typed time becomes ticks, to be compared with the model's: 3725.5 s at a resolution of 1
    // is 3725500.
    const double ticks = std::round(parsed * 1000.0 * resolution());
    // The limits are tested while the value is still a floating-point number, since converting one
    // that is out of range or not finite to an integer is undefined in C++.
    if (!ok || !std::isfinite(ticks) || ticks < double(INT32_MIN) || ticks > double(INT32_MAX)) {
        lv::ShowMessage(QStringLiteral("Could not calculate ElapsedTime:") + timeText);
        return;
    }
    const int64_t target = int64_t(ticks);
    // Each car's lap that ended at the time, or its last lap.
    const auto lapAt = [target](int32_t index) {
        // Finds the first lap that ended at or after the target. With laps ending at 90000, 181000
        // and 270000, a target of 180000 gives 181000. A target past all of them gives the last
        // lap, and so does one already met by the entry at position 0.
        const auto& laps = std::as_const(LiveCompetitors)[index].LapTimes;
        int32_t k = 0;
        while (k < laps.length() && laps[k].ElapsedTime < target)
            ++k;
        return double(k >= 1 && k < laps.length() ? laps[k].ElapsedTime : laps[laps.length() - 1].ElapsedTime);
    };
    const double a1 = lapAt(first);
    const double a2 = lapAt(second);
    // Set only now, because RefreshTimeCard above clears any range. The bounds are made with the
    // same conversion as the ElapsedTime column, so the two chosen laps themselves fall inside:
    // ends at 181000 and 178500 give a range from 178.5 to 181 s.
    m_compareRange = std::make_pair(seconds(std::min(a1, a2)), seconds(std::max(a1, a2)));
    bindDataSource();
}

// Connects the cards to the program: other windows open one through ShowTimeCardForCar, and the
// menu command uses the car selected in the results. Without a shell the text is empty, which
// opens a card of all cars.
void RegisterTimeCards()
{
    ShowTimeCardForCar = [](const QString& carText) { TfrmTimeCard::ShowForCar(carText); };
    SetWindowCommand(QStringLiteral("mnuTimeCard"), [] {
        TfrmTimeCard::ShowForCar(Shell() ? Shell()->CurrentResultsCar() : QString());
    });
}
