/*
 * Shows, in a grid that floats or docks, how long drivers have driven, stint by stint, and how
 * that stands against their limits. A refresh picks the cars, reads their stint rows from the
 * session database, groups them by driver and writes the worked-out figures into a table of its
 * own in the pop-up database; a dataset model reads that table for the grid, and a delegate turns
 * its raw numbers into text and colours. Options that change rows or columns drop the table and
 * run the show routine, which makes it anew, while options that change only the text need just a
 * repaint. Times and limits are held in ticks, 1000 times the session's resolution to the second.
 */
#include "analysis/DriveTimesReport.h"

#include "analysis/AnalysisWindows.h"
#include "analysis/GridTitles.h"
#include "analysis/calc/DriveTimeLimits.h"
#include "model/Globals.h"
#include "model/Passes.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/DatabaseCopy.h"
#include "platform/DbTable.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/FittedText.h"
#include "platform/ui/WindowHelpers.h"
#include "shell/PopupSupport.h"
#include "shell/ProgramOptions.h"
#include "shell/Shell.h"
#include "shell/WindowKinds.h"
#include "util/Colors.h"
#include "util/IniFile.h"
#include "util/TimeFormat.h"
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
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

// Set when the window kind's Create callback makes the window. Being a QPointer it turns null by
// itself when the window is deleted, so test it before use.
QPointer<TfrmDriveTimesReport> frmDriveTimesReport;

namespace {

// Besides naming the window, this is the settings section in which the class and rating entries
// look up their ticks, even after LoadSettings has given the window another object name.
const QString kName = QStringLiteral("frmDriveTimesReport");
// The section of SettingsIni that maps a driver's name to a rating: SaveDriverClassifications
// writes it, and a refresh reads it for drivers whose car the session does not know.
const QString kClassification = QStringLiteral("Driver Classification");

// Ticks per millisecond. With a resolution of 10, one hour is 3600 * 1000 * 10 = 36,000,000 ticks.
int32_t resolution()
{
    // A session without a resolution counts as 1, because callers divide by the result.
    return DisplaySessionInfo.TimeResolution > 0 ? DisplaySessionInfo.TimeResolution : 1;
}

// The caption without the "&" that marks a menu's shortcut letter, so that it can be compared with
// a class or rating name. The action's own text stays as it is, since text() returns a copy.
QString plainCaption(const QAction* a)
{
    return a->text().remove(QLatin1Char('&'));
}

using K = TMenuKind;

// The pop-up menu in menu order; the class and rating sub-menus get an item
// for each class and rating the session shows.
// clang-format off
const TMenuRow kMenu[] = {
    {"", "ppmMenu", "", K::Popup, false, "", "", ""},
    {"", "mnuHideColumn", "Hide Column", K::Command, false, "", "", "HideColumn"},
    {"", "mnuResetColumns", "Reset Columns", K::Command, false, "", "", "ResetColumns"},
    {"", "mnuShowAll", "Show All Cars", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuRatings", "Driver Ratings", K::Menu, false, "", "", ""},
    {"mnuRatings", "mnuAllRatings", "All", K::Check, true, "", "", "toggleMenuItem"},
    {"", "mnuByCar", "By Driver and Car", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuExcludeOtherClasses", "Exclude Other Classes", K::Check, true, "", "", "toggleMenuItem"},
    {"", "mnuClasses", "Classes", K::Menu, false, "", "", ""},
    {"mnuClasses", "mnuAllClasses", "All", K::Command, false, "", "", "toggleMenuItem"},
    {"", "mnuReverseStints", "Reverse Stints", K::Check, true, "", "", "toggleMenuItem"},
    {"", "mnuHidePreviousStints", "Hide Previous Stints", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuShowHours", "Show Hours", K::Check, false, "", "", "repaint"},
    {"", "mnuTOD", "Times in TOD", K::Check, false, "", "", "repaint"},
    {"", "mnuWindowFuture", "Project Time in Window", K::Check, true, "", "", ""},
    {"", "mnuLastWindow", "Last Window", K::Check, false, "", "", "ResetColumns"},
    {"", "mnuExpandTotalTime", "TotalTime w/ms", K::Check, false, "", "", "repaint"},
    {"", "N1", "", K::Separator, false, "", "", ""},
    {"", "mnuCarColorRows", "Car Color Rows", K::Check, false, "", "", "toggleMenuItem"},
    {"", "mnuSetFont", "Set Font", K::Command, false, "", "", "SetFont"},
    {"", "mnuSetMaximumTime", "Set Maximum Time", K::Command, false, "", "", "SetMaximumTime"},
    {"", "mnuSetMinimumTime", "Set Minimum Time", K::Command, false, "", "", "SetMinimumTime"},
    {"", "mnuSetDriveWindow", "Set Drive Window", K::Command, false, "", "", "SetDriveWindow"},
    {"", "mnuSetMaxInWindow", "Set Max in Window", K::Command, false, "", "", "SetMaxInWindow"},
    {"", "N2", "", K::Separator, false, "", "", ""},
    {"", "mnuRefresh", "Refresh", K::Command, false, "", "F5", "FormShow"},
    {"", "mnuSaveCSV", "Save CSV", K::Command, false, "", "Ctrl+S", "SaveCSV"},
    {"", "mnuCopyToClipboard", "Copy To Clipboard", K::Command, false, "", "Ctrl+C", "CopyToClipboard"},
    {"", "Savelayout1", "Save layout", K::Command, false, "", "", "SaveLayout"},
    {"", "LoadLayout1", "Load Layout", K::Command, false, "", "", "LoadLayout"},
    {"", "mnuPrint", "Print", K::Command, false, "", "Ctrl+P", "Print"},
    {"", "mnuSaveDriverClassifications", "Save Driver Classifications", K::Command, false, "", "", "SaveDriverClassifications"},
    {"", "mnuClose", "Close", K::Command, false, "", "Ctrl+F2", "Close"},
    {"", "N3", "", K::Separator, false, "", "", ""},
    {"", "mnuCleanDuplicates", "Clean Duplicates", K::Command, false, "", "", ""},
    {"", "mnuExcludeRedTimes", "Exclude Red Times", K::Command, false, "", "", ""},
    {"", "mnuFilter90percent", "Filter < 90%", K::Check, false, "", "", ""},
    {"", "mnuResetStints", "Reset Stints", K::Command, false, "", "", ""},
};
// clang-format on

// The colour and the text of each cell, from the cell rules of the calculation.
class DriveTimesDelegate : public QStyledItemDelegate {
public:
    // The form is the parent and so destroys the delegate; a view does not take ownership of the
    // delegate it is given. The two pointers are borrowed from objects that must live as long as
    // the grid paints.
    DriveTimesDelegate(TfrmDriveTimesReport* form, lv::DatasetModel* data)
        : QStyledItemDelegate(form)
        , m_form(form)
        , m_data(data)
    {
    }

    // Draws the whole cell itself instead of handing a changed option to the style. The menu's
    // ticks are read at each call, which is why the "repaint" commands need no more than an update
    // of the viewport.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // rawValue is asked only for cells the source really has; an index outside its present
        // rows or columns falls back to the stock painting.
        if (index.column() >= m_data->fieldCount() || index.row() >= m_data->rowCount()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QString field = m_data->fieldName(index.column());
        const QVariant& value = m_data->rawValue(index.row(), index.column());
        TDriveTimesCellOptions o;
        o.ShowHours = m_form->menus().checked(QStringLiteral("mnuShowHours"));
        o.TimesInTOD = m_form->menus().checked(QStringLiteral("mnuTOD"));
        o.ExpandTotalTime = m_form->menus().checked(QStringLiteral("mnuExpandTotalTime"));
        // Ticks to seconds: at a resolution of 10, a StartTime of 360,000,000 gives 36,000
        // seconds, or ten hours.
        o.StartSeconds = double(DisplaySessionInfo.StartTime) / 1000.0 / resolution();
        const QString text = DriveTimesCellText(field, value, o);

        const bool selected = option.state & QStyle::State_Selected;
        // The selection's colours win over the car's colour and over the red of a passed limit,
        // both of which are skipped for a selected row; otherwise the selection could not be seen.
        QColor background = selected ? option.palette.highlight().color() : option.palette.base().color();
        QColor font = selected ? option.palette.highlightedText().color() : option.palette.text().color();
        if (!selected && m_form->menus().checked(QStringLiteral("mnuCarColorRows"))) {
            const int car = m_data->fieldIndex(QStringLiteral("Car"));
            const QString number = car >= 0 ? m_data->rawValue(index.row(), car).toString().trimmed() : QString();
            // An empty number is not looked up at all. The last argument keeps the look-up from
            // adding a car, so painting does not change the session; the index is still checked
            // against the display list before it is used.
            const int32_t i = number.isEmpty() ? -1 : FindOrAddCompetitor(number, -1, false);
            if (i >= 0 && DisplayCompetitors.isValidIndex(i)) {
                const TColor c = std::as_const(DisplayCompetitors)[i].CarColor;
                background = popups::ToQColor(c);
                font = popups::ToQColor(DriveTimesTextColor(c, clBlack));
            }
        }
        // Over a limit: the negative duration stands out, in a red that reads on the row's colour.
        if (!selected && IsDriveTimesDuration(field) && value.isValid() && value.toDouble() < 0)
            font = popups::ToQColor(DriveTimesTextColor(popups::FromQColor(background), clRed));

        // One painter serves many cells, so pen, font and clip are put back by restore() at the
        // end; without that the clip set here would cut off the cells painted next.
        painter->save();
        painter->fillRect(option.rect, background);
        painter->setPen(font);
        painter->setFont(option.font);
        const QFontMetrics fm(option.font);
        // The 6 pixels are the two margins of 3 that drawText leaves at the sides: a cell 60 wide
        // has 54 for its text.
        const QString shown = lv::fittedText(fm, text, option.rect.width() - 6);
        // Times and stint columns are set to the right so that their digits line up from row to
        // row; names, numbers of cars and other texts stay at the left.
        const bool number = IsDriveTimesDuration(field) || field == QLatin1String("LastStint")
            || field.startsWith(QLatin1String("Stint_"));
        painter->setClipRect(option.rect);
        painter->drawText(option.rect.adjusted(3, 0, -3, 0),
                          Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft), shown);
        painter->restore();
    }

private:
    TfrmDriveTimesReport* m_form;
    lv::DatasetModel* m_data;
};

} // namespace

// The order matters: the model must exist before the delegate that borrows it, the grid before
// buildMenu, which stores it in the menu, and the menu before it is attached to the grid. No
// result table is made here; the first refresh with an open session does that.
TfrmDriveTimesReport::TfrmDriveTimesReport(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Drive Times Report"));
    lv::markAsForm(this);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    lv::resizeWindow(this, QSize(527, 302));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    dbgResults = new lv::DataGrid(this);
    dbgResults->setObjectName(QStringLiteral("dbgResults"));
    dbgResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataSource = new lv::DatasetModel(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    dbgResults->setDataModel(DataSource);
    dbgResults->setItemDelegate(new DriveTimesDelegate(this, DataSource));
    layout->addWidget(dbgResults);

    buildMenu();

    popups::PopUpMenuOnGrid(dbgResults, ppmMenu);
    // A header emits sectionClicked only when its sections are clickable, so sorting by a click on
    // a title depends on this line.
    dbgResults->horizontalHeader()->setSectionsClickable(true);
    connect(dbgResults->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int logical) { SelectIndex(logical); });
    // Presses on cells are delivered to the viewport, not to the grid, so the filter that notes
    // the pressed column has to sit there.
    dbgResults->viewport()->installEventFilter(this);
    dbgResults->horizontalHeader()->installEventFilter(this);

    FontDialogFont = f;
    applyFont(f);
    lv::makeFloatingDockSite(this);

    // The main window tells when the team's cars change; the report follows while it is shown.
    if (Shell() && Shell()->Window()
        && Shell()->Window()->metaObject()->indexOfSignal("TeamCarsChanged()") >= 0)
        connect(Shell()->Window(), SIGNAL(TeamCarsChanged()), this, SLOT(teamCarsChanged()));
    // Publishes the limits from the start, even before LoadSettings has read the saved ones; the
    // destructor withdraws them.
    publishLimits();
    // The window's settings are written when the program ends too (quietly: no one is left to answer a message).
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_quitting = true;
        SaveSettings();
    });
}

// Withdraws the published limits and removes the result table from the pop-up database. This works
// because the grid and the model are children, which QWidget's destructor deletes only after this
// body has run. The last line covers the case without a table, in which dropTable returns before
// it detaches the model.
TfrmDriveTimesReport::~TfrmDriveTimesReport()
{
    PublishDriveTimesReportLimits(std::nullopt);
    dropTable();
    DataSource->clearSource();
}

// Builds the menu from kMenu, then adds what the table cannot know beforehand. The entries are
// looked up by object name from here on, so a name changed in kMenu has to change in every look-up
// too.
void TfrmDriveTimesReport::buildMenu()
{
    m_menu.build(this, kMenu);
    ppmMenu = m_menu.menu("ppmMenu");
    ppmMenu->setProperty("PopupComponent", QVariant::fromValue<QWidget*>(dbgResults));
    mnuRatings = m_menu.menu("mnuRatings");
    mnuClasses = m_menu.menu("mnuClasses");
    // Without settings the class entries start ticked. Classes that turn up later are added by
    // LoadSettings and FormShow.
    addClassEntries(nullptr);
    m_menu.item("mnuShowHours")->setToolTip(QStringLiteral("Show Times as Hours"));
    ppmMenu->setToolTipsVisible(true);
    // Their effect on the stint data is not defined: shown, not offered.
    for (const char* name : {"mnuCleanDuplicates", "mnuExcludeRedTimes", "mnuResetStints"})
        m_menu.item(name)->setEnabled(false);

    using C = TMenuTable::TCommand;
    // The names here are those in the last column of kMenu. A row with an empty command, such as
    // "Project Time in Window", has no handler here: its tick is read by the next refresh.
    m_menu.connectCommands({
        {QStringLiteral("toggleMenuItem"), C([this](QAction* a) { toggleMenuItem(a); })},
        {QStringLiteral("HideColumn"), C([this](QAction*) { HideColumn(); })},
        {QStringLiteral("ResetColumns"), C([this](QAction*) { ResetColumns(); })},
        // Options read at drawing: a repaint shows them.
        {QStringLiteral("repaint"), C([this](QAction*) { dbgResults->viewport()->update(); })},
        {QStringLiteral("SetFont"), C([this](QAction*) { SetFont(); })},
        {QStringLiteral("SetMaximumTime"), C([this](QAction*) { SetMaximumTime(); })},
        {QStringLiteral("SetMinimumTime"), C([this](QAction*) { SetMinimumTime(); })},
        {QStringLiteral("SetDriveWindow"), C([this](QAction*) { SetDriveWindow(); })},
        {QStringLiteral("SetMaxInWindow"), C([this](QAction*) { SetMaxInWindow(); })},
        {QStringLiteral("FormShow"), C([this](QAction*) { FormShow(); })},
        {QStringLiteral("SaveCSV"), C([this](QAction*) { SaveCSV(); })},
        {QStringLiteral("CopyToClipboard"), C([this](QAction*) { CopyToClipboard(); })},
        {QStringLiteral("SaveLayout"), C([this](QAction*) { SaveLayout(); })},
        {QStringLiteral("LoadLayout"), C([this](QAction*) { LoadLayout(); })},
        {QStringLiteral("Print"), C([this](QAction*) { Print(); })},
        {QStringLiteral("SaveDriverClassifications"), C([this](QAction*) { SaveDriverClassifications(); })},
        {QStringLiteral("Close"), C([this](QAction*) { Close(); })},
    });
}


// Adds an entry for each named class that has none yet. It may be called as often as wanted:
// entries already there keep their tick, and none is taken away when a class disappears.
void TfrmDriveTimesReport::addClassEntries(const lv::IniFile* settings)
{
    const ArrayOfLeaders& classes = std::as_const(ClassLeaders);
    for (int32_t k = 0; k < classes.length(); ++k) {
        const QString className = classes[k].ClassName;
        // A class without a name would give an entry without a caption, which says nothing to the
        // user.
        if (className.isEmpty())
            continue;
        // Compared without regard to case, as BuildCarFilter compares them, so "GT3" and "gt3"
        // share one entry.
        bool present = false;
        for (const QAction* a : mnuClasses->actions())
            present = present || plainCaption(a).compare(className, Qt::CaseInsensitive) == 0;
        if (present)
            continue;
        QAction* a = mnuClasses->addAction(className);
        // The first three characters of the entry name give way to "mnuClass". Rating entries use
        // DriveTimesEntryName unchanged, and both kinds keep their ticks in the same section, so a
        // class and a rating of the same text need different names.
        a->setObjectName(QStringLiteral("mnuClass") + DriveTimesEntryName(className).mid(3));
        a->setCheckable(true);
        // Ticked unless the settings say otherwise, so that a class seen for the first time is not
        // filtered out unnoticed.
        a->setChecked(settings ? settings->readBool(kName, a->objectName(), true) : true);
        // triggered comes from the user's choice and not from setChecked, so code may tick entries
        // without running toggleMenuItem again.
        connect(a, &QAction::triggered, this, [this, a] { toggleMenuItem(a); });
        m_menu.add(a->objectName(), a);
    }
}

// Finds a rating's entry by caption, without regard to case. With `create` off it returns null for
// an unknown rating; with it on it adds the entry. An empty rating is treated like the others and
// gets an entry with an empty caption.
QAction* TfrmDriveTimesReport::ratingEntry(const QString& rating, bool create)
{
    for (QAction* a : mnuRatings->actions()) {
        // The fixed "All" entry is passed over by its object name, so that a rating which happens
        // to read "All" does not take it for its own.
        if (a->objectName() != QLatin1String("mnuAllRatings") && plainCaption(a).compare(rating, Qt::CaseInsensitive) == 0)
            return a;
    }
    if (!create)
        return nullptr;
    QAction* a = mnuRatings->addAction(rating);
    a->setObjectName(DriveTimesEntryName(rating));
    a->setCheckable(true);
    // The tick is read from where toggleMenuItem writes it when the user changes a rating entry.
    a->setChecked(SettingsIni.readBool(kName, a->objectName(), true));
    connect(a, &QAction::triggered, this, [this, a] { toggleMenuItem(a); });
    m_menu.add(a->objectName(), a);
    return a;
}

// Keeps the grid, its header and FontDialogFont the same. Column widths are measured with
// FontDialogFont, so a font set on the grid alone would give widths that do not fit the text.
void TfrmDriveTimesReport::applyFont(const QFont& font)
{
    FontDialogFont = font;
    dbgResults->setFont(font);
    dbgResults->horizontalHeader()->setFont(font);
}

// Tells the rest of the program the window length and the most driving allowed in it. Whatever
// changes either value has to call this afterwards, as LoadSettings and rebuild do.
void TfrmDriveTimesReport::publishLimits()
{
    PublishDriveTimesReportLimits(TDriveTimeLimits{DriveTimeWindow, DriveTimeMax});
}

// ---- the display contract -------------------------------------------------------------------

void TfrmDriveTimesReport::reset()
{
    // A new session: the old session's drivers go.
    if (DriveTimesTable)
        DriveTimesTable->emptyTable();
    // The rows were emptied through the table, not through the model, so the model has to read
    // them again.
    DataSource->refresh();
}

// Remembers a cleared session even while the result is still false, so that the next draw is not
// held back by the one-second rule. Draws are asked for only once FormShow has run to its end and
// set m_timerOn.
bool TfrmDriveTimesReport::note(const TDisplayChanges& changes)
{
    if (changes.has(dcSessionCleared))
        m_cleared = true;
    return m_timerOn && changes.has(dcClock | dcSessionCleared);
}

// For example, calls at 0, 400, 900 and 1100 ms refresh at 0 and at 1100. A cleared session is
// drawn at once, whatever the time since the last refresh.
void TfrmDriveTimesReport::draw(const TDisplayView&)
{
    // Once a second at most: the clock moves at every tick, the report needs no more.
    if (!m_cleared && m_lastDraw.isValid() && m_lastDraw.elapsed() < 1000)
        return;
    m_cleared = false;
    // The second is counted from the start of one refresh to the start of the next, so the time a
    // refresh takes is part of it.
    m_lastDraw.start();
    RefreshDriveTimes();
}

bool TfrmDriveTimesReport::shown() const
{
    return lv::shownWhereDocked(this);
}

// The main window's signal is connected to this slot by its name as text, so a renamed slot fails
// at run time and not when compiling. A hidden window need not act: showing it builds the car list
// again.
void TfrmDriveTimesReport::teamCarsChanged()
{
    // A null sender means that no menu entry was chosen: toggleMenuItem then skips the steps for
    // single entries and only filters and builds anew.
    if (isVisible())
        toggleMenuItem(nullptr);
}

// ---- settings -------------------------------------------------------------------------------

void TfrmDriveTimesReport::LoadSettings(const QString& fileName, const QString& sectionName)
{
    // A section name given by the caller becomes the window's object name. This is done first,
    // before section() is asked for the section to read.
    if (!sectionName.isEmpty() && sectionName != objectName())
        setObjectName(sectionName);
    const QString s = section();
    const lv::IniFile ini(fileName.isEmpty() ? ProgramSettingsFile() : fileName);
    QFont f = FontDialogFont;
    f.setFamily(ini.readString(s, QStringLiteral("Font"), f.family()));
    // Sizes of 0 or less are ignored: QFont gives -1 as the point size of a font set in pixels,
    // SaveSettings would write that, and setPointSize accepts only sizes above 0.
    const int size = ini.readInteger(s, QStringLiteral("FontSize"), f.pointSize());
    if (size > 0)
        f.setPointSize(size);
    applyFont(f);
    // The class entries are added before the menu states are loaded, since a saved tick needs an
    // entry to go to.
    addClassEntries(&ini);
    lv::LoadMenuStates(ppmMenu, ini, s);
    // The four limits are in ticks. MaxTime and MinTime hold only until the next full FormShow,
    // which sets them from ClassColors.ini; the two window limits have their home in these
    // settings.
    MaxTime = ini.readInteger(s, QStringLiteral("MaxTime"), 0);
    MinTime = ini.readInteger(s, QStringLiteral("MinTime"), 0);
    DriveTimeWindow = ini.readInteger(s, QStringLiteral("DriveTimeWindow"), 0);
    DriveTimeMax = ini.readInteger(s, QStringLiteral("DriveTimeMax"), 0);
    publishLimits();
    captionLimits();
    // A docked window takes its place from the dock site, so its saved bounds are looked at only
    // when it was floating. Without a saved Width it keeps the place it has.
    if (ini.readBool(s, QStringLiteral("Docked"), false)) {
        popups::DockPopup(this, ini.readString(s, QStringLiteral("DockSite")));
    } else if (ini.valueExists(s, QStringLiteral("Width"))) {
        // A place of its own, also at the desktop's corner: the main window gives it no first place.
        lv::NoteSavedPlace(this, ini, s);
        const QRect now = lv::normalBounds(this);
        // Values missing from the file fall back to the present bounds. A rectangle of 50 pixels
        // or less in either direction is not applied, because the window could hardly be found or
        // used at that size.
        const QRect r(ini.readInteger(s, QStringLiteral("Left"), now.x()), ini.readInteger(s, QStringLiteral("Top"), now.y()),
                      ini.readInteger(s, QStringLiteral("Width"), now.width()),
                      ini.readInteger(s, QStringLiteral("Height"), now.height()));
        // Left and Top are the frame's corner, as they were saved.
        if (r.width() > 50 && r.height() > 50)
            lv::placeWindow(this, r);
        else
            lv::KeepFormOnDesktop(this);
    }
}

// Writes into the caller's settings object if there is one, otherwise into one opened here for
// `fileName` or the program's settings file. In both cases the file itself is written at the end.
void TfrmDriveTimesReport::SaveSettings(lv::IniFile* given, const QString& fileName)
{
    std::unique_ptr<lv::IniFile> own;
    lv::IniFile* ini = given;
    if (!ini) {
        own = std::make_unique<lv::IniFile>(fileName.isEmpty() ? ProgramSettingsFile() : fileName);
        ini = own.get();
    }
    // Changes to the limits pass through here by way of rebuild, so the captions that show them
    // are renewed in one place.
    captionLimits();

    const QString s = section();
    // A parent widget is this window's sign of being docked. The bounds are left alone in that
    // case, so the last floating place stays in the file for the time after undocking.
    if (parentWidget()) {
        ini->writeBool(s, QStringLiteral("Docked"), true);
        ini->writeString(s, QStringLiteral("DockSite"), lv::dockSiteName(this));
        ini->writeString(s, QStringLiteral("DockParentClass"), lv::dockParentClass(this));
    } else {
        ini->writeBool(s, QStringLiteral("Docked"), false);
        const QRect r = lv::normalBounds(this);
        ini->writeInteger(s, QStringLiteral("Left"), r.left());
        ini->writeInteger(s, QStringLiteral("Top"), r.top());
        ini->writeInteger(s, QStringLiteral("Width"), r.width());
        ini->writeInteger(s, QStringLiteral("Height"), r.height());
    }
    ini->writeBool(s, QStringLiteral("Visible"), isVisible());
    ini->writeString(s, QStringLiteral("Font"), FontDialogFont.family());
    ini->writeInteger(s, QStringLiteral("FontSize"), FontDialogFont.pointSize());
    lv::SaveMenuStates(ppmMenu, *ini, s);
    ini->writeInteger(s, QStringLiteral("MaxTime"), MaxTime);
    ini->writeInteger(s, QStringLiteral("MinTime"), MinTime);
    ini->writeInteger(s, QStringLiteral("DriveTimeWindow"), DriveTimeWindow);
    ini->writeInteger(s, QStringLiteral("DriveTimeMax"), DriveTimeMax);
    // While the program ends, m_quitting keeps a failed write quiet; at other times the user is
    // told.
    if (!ini->updateFile() && !m_quitting)
        lv::ShowMessage(QStringLiteral("Cannot create file \"") + ini->fileName() + QStringLiteral("\"."),
                        lv::MessageKind::Error, this);
}

// ---- showing and the options ----------------------------------------------------------------

void TfrmDriveTimesReport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show event takes the full way: limits and classes are read again and the figures
    // refreshed, so nothing has to be kept current for the sake of the next show.
    FormShow();
}

void TfrmDriveTimesReport::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Noted only without a parent, so FloatRect keeps the last floating place while the window is
    // docked; moveEvent follows the same rule.
    if (!parentWidget())
        FloatRect = lv::normalBounds(this);
}

void TfrmDriveTimesReport::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!parentWidget())
        FloatRect = lv::normalBounds(this);
}

// Serves the show event, the Refresh command and the rebuilding after a changed option. Callers
// that want new columns drop the table first; this method leaves an existing one in place.
void TfrmDriveTimesReport::FormShow()
{
    // Docked but not on view, for example behind another tab: the work is left for a later call.
    if (parentWidget() && !lv::shownWhereDocked(this))
        return;
    if (Shell()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, popups::ToQColor(Shell()->MainWindowColor()));
        setPalette(p);
    }
    {
        // askClassLimit stores new limits in this file, so reading it at each run is what makes
        // them reach the classes, from which a refresh takes each driver's limits. A class that is
        // not listed gets 0.
        const lv::IniFile ini(::ProgramFolder + QStringLiteral("ClassColors.ini"));
        MaxTime = 0;
        MinTime = 0;
        ArrayOfLeaders& classes = ClassLeaders;
        for (int32_t k = 0; k < classes.length(); ++k) {
            TClassLeader& c = classes[k];
            c.MaximumDriveTimes = ini.readInteger(QStringLiteral("MaximumDriveTimes"), c.ClassName, 0);
            c.MinimumDriveTimes = ini.readInteger(QStringLiteral("MinimumDriveTimes"), c.ClassName, 0);
            MaxTime = c.MaximumDriveTimes;
            MinTime = c.MinimumDriveTimes;
        }
    }
    const lv::IniFile settings(ProgramSettingsFile());
    // Entries for new classes must be there before the car filter runs, because a car whose class
    // has no ticked entry can be left out.
    addClassEntries(&settings);
    BuildCarFilter();
    RefreshDriveTimes();
    // From now on note() may ask for draws; before the first complete run there is nothing to keep
    // current.
    m_timerOn = true;
}

// The common way for options that change which rows or columns appear. Qt has already switched the
// tick when this runs. Linked ticks are put right first, so that the filter, the saved settings
// and the new table all see the same state.
void TfrmDriveTimesReport::toggleMenuItem(QAction* sender)
{
    // With the 90% filter ticked in a race, BuildCarFilter returns at once and keeps the old list,
    // so "Show All Cars" would have no effect.
    if (sender && sender == m_menu.item("mnuShowAll"))
        m_menu.item("mnuFilter90percent")->setChecked(false);
    if (sender && sender == m_menu.item("mnuAllClasses")) {
        // Class entries are checkable and get ticked; the "All" command is not and stays without a
        // tick.
        for (QAction* a : mnuClasses->actions())
            a->setChecked(a->isCheckable());
        sender->setChecked(false);
    }
    // Hiding the previous stints leaves the first pair on view, and that is the latest stint only
    // when the order is reversed.
    if (m_menu.checked("mnuHidePreviousStints"))
        m_menu.item("mnuReverseStints")->setChecked(true);
    BuildCarFilter();
    if (sender && sender->parent() == mnuRatings && !sender->objectName().isEmpty())
        SettingsIni.writeBool(kName, sender->objectName(), sender->isChecked());
    SaveSettings();
    // The columns' layout depends on the options, and createTable applies it only to a table it
    // has just made.
    dropTable();
    FormShow();
    update();
}

// Used after a limit has changed. Limits decide columns as well as figures, so the table is made
// anew; a class limit must be in ClassColors.ini before this call, as FormShow reads it from
// there.
void TfrmDriveTimesReport::rebuild()
{
    SaveSettings();
    publishLimits();
    dropTable();
    FormShow();
    update();
}

// Fills CarList with the numbers a refresh reads. Team cars are in it under every option; other
// cars need "Show All Cars" and then pass either the own-class test or the ticks of the class
// entries.
void TfrmDriveTimesReport::BuildCarFilter()
{
    // In a race with this filter ticked, the list built earlier stays as it is.
    if (DisplaySessionInfo.RunType == QLatin1String("R") && m_menu.checked("mnuFilter90percent"))
        return;
    CarList.clear();
    // The commas at both ends let a number match only as a whole: in ",15,25," the search for
    // ",5," finds nothing, while ",15," is found. It relies on TeamCars having no blanks around
    // its commas.
    const QString team = QLatin1Char(',') + TeamCars + QLatin1Char(',');
    const bool showAll = m_menu.checked("mnuShowAll");
    const bool excludeOthers = m_menu.checked("mnuExcludeOtherClasses");
    const ArrayOfCompetitors& cars = std::as_const(DisplayCompetitors);
    for (int32_t i = 0; i < cars.length(); ++i) {
        const TCompetitorInfo& c = cars[i];
        if (team.contains(QLatin1Char(',') + c.CarNumber + QLatin1Char(','))) {
            CarList << c.CarNumber;
        } else if (!showAll) {
            continue;
        } else if (excludeOthers) {
            // Needs a team car whose class has a name and a number that is not negative; otherwise
            // no other car qualifies, instead of cars without a class matching one another.
            if (!OwnCar.ClassName.isEmpty() && OwnCar.ClassNr >= 0 && c.ClassNr == OwnCar.ClassNr)
                CarList << c.CarNumber;
        } else {
            // A car counts when the ticked entry's caption equals its class name. A class without
            // an entry therefore leaves its cars out, and the loop stops at the first match so
            // that a number is not added twice.
            for (const QAction* a : mnuClasses->actions()) {
                if (a->isCheckable() && a->isChecked() && plainCaption(a).compare(c.ClassName, Qt::CaseInsensitive) == 0) {
                    CarList << c.CarNumber;
                    break;
                }
            }
        }
    }
    // With no car listed, everything is offered instead. The tick takes effect at the next call,
    // and FormShow makes that call soon, because RefreshDriveTimes builds the list once more.
    if (CarList.isEmpty())
        m_menu.item("mnuShowAll")->setChecked(true);
}

// ---- the columns ----------------------------------------------------------------------------

TDriveTimesLayoutState TfrmDriveTimesReport::layoutState() const
{
    // A snapshot of the ticks, limits and ratings that the column rules decide by, so that
    // ResetColumns and creationLayout work from the same facts.
    TDriveTimesLayoutState s;
    s.ExpandTotalTime = m_menu.checked("mnuExpandTotalTime");
    s.HidePreviousStints = m_menu.checked("mnuHidePreviousStints");
    s.ReverseStints = m_menu.checked("mnuReverseStints");
    s.LastWindow = m_menu.checked("mnuLastWindow");
    s.MaxTime = MaxTime;
    s.MinTime = MinTime;
    s.DriveTimeWindow = DriveTimeWindow;
    s.DriveTimeMax = DriveTimeMax;
    // Seconds to ticks: six hours at a resolution of 10 are 21,600 * 1000 * 10 = 216,000,000.
    s.SessionLengthTicks = DisplaySessionInfo.SessionDuration * 1000.0 * resolution();
    s.HasRating = !LongestRating.isEmpty();
    // The fixed "All" entry is not a rating, hence one less.
    s.RatingEntries = int(mnuRatings->actions().size()) - 1;
    return s;
}

void TfrmDriveTimesReport::applyColumnRule(int column, const TDriveTimesColumnRule& rule)
{
    // A rule without a sample text gives no width to go by and hides the column just as Visible
    // being false does.
    if (rule.Sample.isEmpty() || !rule.Visible) {
        dbgResults->setColumnHidden(column, true);
        return;
    }
    dbgResults->setColumnHidden(column, false);
    setColumnWidthFor(column, rule.Sample);
}

void TfrmDriveTimesReport::setColumnWidthFor(int column, const QString& sample)
{
    // As wide as the sample, and never narrower than the column's title.
    const QFontMetrics fm(FontDialogFont);
    // The 10 pixels are room beyond the sample. The delegate takes 6 for its margins, so a value
    // as wide as the sample is still drawn in full.
    dbgResults->setColumnWidth(column, TitleFittedWidth(dbgResults->horizontalHeader(), dbgResults->displayLabel(column),
                                                        fm.horizontalAdvance(sample) + 10));
}

// Puts the columns back to the rules for the present options. Columns the user has hidden by hand
// come back if their rule shows them.
void TfrmDriveTimesReport::ResetColumns()
{
    dbgResults->resetColumns();
    applyFont(FontDialogFont);
    const TDriveTimesLayoutState state = layoutState();
    for (int c = 0; c < DataSource->fieldCount(); ++c)
        applyColumnRule(c, DriveTimesResetRule(DataSource->fieldName(c), state));
}

void TfrmDriveTimesReport::creationLayout()
{
    // A table made here has at least ten columns: nine fixed ones, the stint pairs and Status.
    // Fewer than six noted by dropTable therefore means that there was no earlier layout to carry
    // over.
    if (m_gridColumnsBefore < 6) {
        ResetColumns();
        return;
    }
    // The widths of the creation rules; a column keeps the visibility it had before the table was made anew.
    const TDriveTimesLayoutState state = layoutState();
    for (int c = 0; c < DataSource->fieldCount(); ++c) {
        const QString field = DataSource->fieldName(c);
        const TDriveTimesColumnRule rule = DriveTimesCreationRule(field, state);
        if (!rule.Sample.isEmpty())
            setColumnWidthFor(c, rule.Sample);
        // Visibility is carried over by field name, not by position, because the new table may
        // have more stint pairs and so other column numbers.
        dbgResults->setColumnHidden(c, rule.Sample.isEmpty() || m_hiddenFields.contains(field));
    }
}

// ---- the result table -----------------------------------------------------------------------

bool TfrmDriveTimesReport::createTable()
{
    // Cheap to call at each refresh: a table that is already there is kept, with its rows.
    if (DriveTimesTable)
        return true;
    lv::Database& db = PopupDatabase();
    // The process number and the window's Tag keep the tables of two running programs or two
    // windows apart.
    const QString base = QStringLiteral("Stint") + QString::number(QCoreApplication::applicationPid())
        + QString::number(property("Tag").toInt());
    QString name = base;
    // A name already in use gets a suffix: process 4321 with Tag 0 tries Stint43210, then
    // Stint43210_0, then Stint43210_1. After a hundred tries the last name is taken without a
    // check.
    for (int n = 0; n < 100 && db.tableExists(name); ++n)
        name = base + QLatin1Char('_') + QString::number(n);
    lv::TableDef def;
    def.name = name;
    using T = lv::ColumnType;
    def.columns = {{QStringLiteral("Car"), T::String, 4},          {QStringLiteral("Driver"), T::String, 50},
                   {QStringLiteral("Class"), T::String, 20},       {QStringLiteral("Rating"), T::String, 10},
                   {QStringLiteral("TotalTime"), T::Float, 0},     {QStringLiteral("TimeToMax"), T::Float, 0},
                   {QStringLiteral("TimeToMin"), T::Float, 0},     {QStringLiteral("TimeInWindow"), T::Float, 0},
                   {QStringLiteral("LastStint"), T::Float, 0}};
    for (int n = 1; n <= StintColumns; ++n) {
        def.columns.append({QStringLiteral("Stint_%1_In").arg(n), T::Float, 0});
        def.columns.append({QStringLiteral("Stint_%1_Out").arg(n), T::Float, 0});
    }
    def.columns.append({QStringLiteral("Status"), T::String, 10});
    for (const char* index : {"Car", "Driver", "TotalTime"})
        def.indexes.append(lv::IndexDef{QString::fromLatin1(index), {QString::fromLatin1(index)}, {}, false, false, false});
    // The table stays in this local pointer until it is created and open, so a failure leaves
    // DriveTimesTable null and the next refresh tries again.
    auto table = std::make_unique<lv::Table>(&db, name);
    if (!table->create(def) || !table->open())
        return false;
    table->setIndexName(QStringLiteral("Driver"));
    m_tableName = name;
    // The field numbers are stored in turn, In at even places and Out at odd ones;
    // RefreshDriveTimes works out stint and side from the place alone.
    m_stintFields.clear();
    for (int n = 1; n <= StintColumns; ++n) {
        m_stintFields.push_back(table->fieldIndex(QStringLiteral("Stint_%1_In").arg(n)));
        m_stintFields.push_back(table->fieldIndex(QStringLiteral("Stint_%1_Out").arg(n)));
    }
    DriveTimesTable = std::move(table);
    // The old index name belonged to the table that was dropped. The chosen sort fields outlive
    // it, so the index is asked for again under the new table's name.
    SortIndexName.clear();
    if (!SortField.isEmpty())
        SortIndexName = lv::GetSortIndexName(db, SortField, SortField2, m_tableName);
    // Binding comes before the layout, which goes through the model's fields.
    bindTable();
    applyFont(FontDialogFont);
    creationLayout();
    return true;
}

// Points the model at the present table and sort index, with the Driver index when no sorting was
// chosen. Called again after each change of either.
void TfrmDriveTimesReport::bindTable()
{
    if (!DriveTimesTable) {
        DataSource->clearSource();
        return;
    }
    DataSource->setTable(&PopupDatabase(), m_tableName,
                         SortIndexName.isEmpty() ? QStringLiteral("Driver") : SortIndexName);
    DataSource->refresh();
}

// Removes the table but first notes the number of columns and the hidden fields, which
// creationLayout needs for the next one. These must be read before the model is detached, and the
// model has to let go before the table is closed and dropped.
void TfrmDriveTimesReport::dropTable()
{
    if (!DriveTimesTable)
        return;
    m_gridColumnsBefore = DataSource->columnCount();
    m_hiddenFields.clear();
    for (int c = 0; c < DataSource->fieldCount(); ++c) {
        if (dbgResults->isColumnHidden(c))
            m_hiddenFields << DataSource->fieldName(c);
    }
    DataSource->clearSource();
    DriveTimesTable->close();
    PopupDatabase().dropTable(m_tableName);
    DriveTimesTable.reset();
    m_stintFields.clear();
}

lv::Database* TfrmDriveTimesReport::sessionReader()
{
    // A session kept in memory (its connection, or its tables with the
    // "InMemory" setting) is read on its own: the file holds none of its rows.
    return m_reader.rowsDatabase();
}

// Reads, groups, makes room, then writes: nothing in the result table changes until the session's
// rows have been read without error, so a failed read leaves the last good figures on view. Rows
// are updated in place, which keeps the grid steady from second to second.
void TfrmDriveTimesReport::RefreshDriveTimes()
{
    if (!dbSession || !dbSession->isOpen())
        return;
    BuildCarFilter();
    applyFont(FontDialogFont);
    lv::Database* db = sessionReader();
    if (!db)
        return;
    ++RefreshCount;

    // The rows of the listed cars, every number bound.
    std::vector<TDriveStintRow> rows;
    if (!CarList.isEmpty()) {
        const bool byCar = m_menu.checked("mnuByCar");
        const bool reverse = m_menu.checked("mnuReverseStints");
        // Each number becomes one bound parameter of the query, so empty and repeated ones are
        // dropped and the list ends at 30000.
        QStringList numbers;
        for (const QString& n : std::as_const(CarList)) {
            if (!n.isEmpty() && !numbers.contains(n) && numbers.size() < 30000)
                numbers << n;
        }
        // A table name cannot be bound like a value, so it goes into the text as a quoted
        // identifier.
        const QString table = tblStints && !tblStints->tableName().isEmpty() ? tblStints->tableName() : QStringLiteral("Stints");
        QString sql = QStringLiteral("SELECT * FROM ") + lv::sqlQuoteIdentifier(table) + QStringLiteral(" WHERE Number IN (");
        // Three cars give "Number IN (?,?,?)".
        for (qsizetype i = 0; i < numbers.size(); ++i)
            sql += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
        sql += QLatin1Char(')') + DriveTimesOrderBy(byCar, reverse);
        lv::Statement st = db->prepare(sql);
        if (!st.isValid()) {
            setWindowTitle(QStringLiteral("Error refreshing Stint Times"));
            return;
        }
        // Parameters count from 1, the list from 0.
        for (qsizetype i = 0; i < numbers.size(); ++i)
            st.bindText(int(i) + 1, numbers[i]);
        // SELECT * promises no order, so the columns are found by name. Class and Status may be
        // missing from the table; without any of the other four there is nothing to work out.
        const int cNumber = st.columnIndex(u"Number");
        const int cDriver = st.columnIndex(u"DriverName");
        const int cClass = st.columnIndex(u"Class");
        const int cStart = st.columnIndex(u"StartTime");
        const int cEnd = st.columnIndex(u"EndTime");
        const int cStatus = st.columnIndex(u"Status");
        if (cNumber < 0 || cDriver < 0 || cStart < 0 || cEnd < 0) {
            setWindowTitle(QStringLiteral("Error refreshing Stint Times"));
            return;
        }
        lv::Statement::Result r;
        // A NULL leaves the row's member unset instead of turning into an empty text or 0, so that
        // a stint without an end can be told from one that ends at 0.
        while ((r = st.step()) == lv::Statement::Row) {
            TDriveStintRow row;
            row.Number = st.textValue(cNumber);
            if (!st.isNull(cDriver))
                row.DriverName = st.textValue(cDriver);
            if (cClass >= 0 && !st.isNull(cClass))
                row.Class = st.textValue(cClass);
            if (!st.isNull(cStart))
                row.StartTime = st.int64Value(cStart);
            if (!st.isNull(cEnd))
                row.EndTime = st.int64Value(cEnd);
            if (cStatus >= 0 && !st.isNull(cStatus))
                row.Status = st.textValue(cStatus);
            rows.push_back(std::move(row));
        }
        // The loop ends on an error as well as after the last row; without this test a partly read
        // session would be shown as the whole.
        if (r == lv::Statement::Error) {
            setWindowTitle(QStringLiteral("Error refreshing Stint Times"));
            return;
        }
    }
    const bool byCar = m_menu.checked("mnuByCar");
    const std::vector<std::vector<TDriveStintRow>> drivers = GroupDriveTimeRows(rows, byCar);

    // The table holds as many stint pairs as the driver with the most stints: one rebuild at most.
    int most = 0;
    for (const std::vector<TDriveStintRow>& d : drivers)
        most = std::max(most, int(d.size()));
    // The number of pairs only grows here: if there are 10 and a driver has 12 stints, the table
    // is made anew with 24 stint fields, while fewer stints later just leave fields unused.
    const bool grows = most > StintColumns;
    if (grows) {
        StintColumns = most;
        dropTable();
    }
    if (!createTable()) {
        setWindowTitle(QStringLiteral("Error refreshing Stint Times"));
        return;
    }
    // createTable has then carried over the old visibility, which says nothing about the added
    // pairs, so the full rules are applied. Below six columns it has already done that itself.
    if (grows && m_gridColumnsBefore >= 6)
        ResetColumns();
    if (CarList.isEmpty()) {
        RefreshPending = false;
        return;
    }

    // Where the grid stands: near the end it follows the last row.
    const int rowCountBefore = DataSource->rowCount();
    const QModelIndex current = dbgResults->currentIndex();
    // With 30 rows the grid follows from row index 21 on. With fewer than ten rows it follows from
    // any row, and also when no cell is current.
    const bool toLast = !current.isValid() || current.row() > rowCountBefore - 10;

    TDriveTimesClock clock;
    const int32_t res = resolution();
    clock.Resolution = res;
    clock.ElapsedSeconds = DisplaySessionInfo.ElapsedSeconds;
    clock.SessionDurationSeconds = DisplaySessionInfo.SessionDuration;
    clock.Now = clock.ElapsedSeconds * 1000.0 * res;
    clock.SessionLength = clock.SessionDurationSeconds * 1000.0 * res;
    TDriveTimesOptions options;
    options.ReverseStints = m_menu.checked("mnuReverseStints");
    options.ProjectTimeInWindow = m_menu.checked("mnuWindowFuture");
    options.DriveTimeWindow = DriveTimeWindow;
    options.DriveTimeMax = DriveTimeMax;
    const bool showAll = m_menu.checked("mnuShowAll");
    const bool allRatings = m_menu.checked("mnuAllRatings");
    const bool docked = parentWidget() != nullptr;
    bool withoutEnd = false;

    lv::Table& t = *DriveTimesTable;
    const int fCar = t.fieldIndex(u"Car");
    const int fDriver = t.fieldIndex(u"Driver");
    const int fClass = t.fieldIndex(u"Class");
    const int fRating = t.fieldIndex(u"Rating");
    const int fTotal = t.fieldIndex(u"TotalTime");
    const int fToMax = t.fieldIndex(u"TimeToMax");
    const int fToMin = t.fieldIndex(u"TimeToMin");
    const int fWindow = t.fieldIndex(u"TimeInWindow");
    const int fLast = t.fieldIndex(u"LastStint");
    const int fStatus = t.fieldIndex(u"Status");
    {
        // All drivers are written in one transaction, so a pass is committed as a unit instead of
        // row by row.
        lv::Database::Transaction batch(PopupDatabase());
        for (const std::vector<TDriveStintRow>& group : drivers) {
            // Relies on GroupDriveTimeRows giving no empty group and no group whose first row
            // lacks a driver name: neither is checked here.
            const TDriveStintRow& first = group.front();
            const QString driver = *first.DriverName;
            const QString number = first.Number;
            // A look-up only: a number the session does not know adds no car.
            const int32_t idx = number.trimmed().isEmpty() ? -1 : FindOrAddCompetitor(number, -1, false);
            const bool known = idx >= 0 && LiveCompetitors.isValidIndex(idx);
            QString rating;
            // A car of this session is rated from its own data; for other cars the saved
            // classification is used, empty if there is none.
            if (known)
                GetDriverClassification(driver, std::as_const(LiveCompetitors)[idx], rating);
            else
                rating = SettingsIni.readString(kClassification, driver, QString());
            // Stays unset when the car or its class is unknown, which differs from a limit of 0
            // read for a known class.
            std::optional<TClassLimits> limits;
            if (known) {
                const int32_t k = std::as_const(LiveCompetitors)[idx].ClassNr;
                const ArrayOfLeaders& classes = std::as_const(ClassLeaders);
                if (k >= 0 && classes.isValidIndex(k)) {
                    TClassLimits l{classes[k].MaximumDriveTimes, classes[k].MinimumDriveTimes};
                    // A negative maximum makes both limits be read from the file for this driver.
                    if (l.MaxTime < 0) {
                        const lv::IniFile ini(::ProgramFolder + QStringLiteral("ClassColors.ini"));
                        l.MaxTime = ini.readInteger(QStringLiteral("MaximumDriveTimes"), classes[k].ClassName, 0);
                        l.MinTime = ini.readInteger(QStringLiteral("MinimumDriveTimes"), classes[k].ClassName, 0);
                    }
                    limits = l;
                    MaxTime = int32_t(l.MaxTime);
                    MinTime = int32_t(l.MinTime);
                }
            }
            // The entry is made before the filter is applied, so a rating whose drivers are
            // filtered out can still be ticked in the menu.
            QAction* entry = ratingEntry(rating, true);
            if (!showAll && !allRatings && !(entry && entry->isChecked()))
                continue;

            const TDriveTimeFigures f = DriveTimeFigures(group, clock, options, limits);
            withoutEnd = withoutEnd || f.StintWithoutEnd;

            // The key has to match the grouping, which uses the same `byCar`. Looking for the
            // driver alone while grouping by car would let one car's row overwrite another's.
            const bool found = byCar ? t.locate(u"Driver;Car", {driver, number}) : t.locate(u"Driver", {driver});
            if (found)
                t.edit();
            else
                t.append();
            t.setText(fCar, number);
            t.setText(fDriver, driver);
            t.setText(fRating, rating);
            if (rating.size() > LongestRating.size())
                LongestRating = rating;
            if (first.Class)
                t.setText(fClass, *first.Class);
            // Every pair is written, an unknown start or end as empty: a row kept
            // from an earlier pass still holds the stints of that pass in the
            // places it had them, and a running stint (first with the latest
            // stint first) would show the end of the stint that was first then.
            for (size_t k = 0; k < m_stintFields.size(); ++k) {
                // Place 5 is Stint_3_Out: 5 / 2 = 2 picks the third stint and the odd place its
                // end. Places past the driver's last stint, and ends not known yet, get -1.
                const size_t n = k / 2;
                std::optional<double> value;
                if (n < f.Stints.size())
                    value = k % 2 == 0 ? f.Stints[n].first : f.Stints[n].second;
                t.setDouble(m_stintFields[k], value.value_or(-1.0));
            }
            if (f.Status)
                t.setText(fStatus, *f.Status);
            // Cleared when there is no figure, since an edited row may still hold one from an
            // earlier pass.
            if (f.TimeToMax)
                t.setDouble(fToMax, *f.TimeToMax);
            else
                t.setValue(fToMax, QVariant());
            if (f.TimeToMin)
                t.setDouble(fToMin, *f.TimeToMin);
            else
                t.setValue(fToMin, QVariant());
            if (f.LastStint)
                t.setDouble(fLast, *f.LastStint);
            t.setDouble(fWindow, f.TimeInWindow);
            t.setDouble(fTotal, f.TotalTime);
            // A row that cannot be stored is given up, so that the table is free for the next
            // driver's edit or append.
            if (!t.post())
                t.cancel();
        }
        batch.commit();
    }
    if (withoutEnd && !docked)
        setWindowTitle(QStringLiteral("Stint has No End Time, Should be RUNNING"));

    // Read again only after the commit, so the grid shows the finished pass.
    DataSource->refresh();
    if (toLast && DataSource->rowCount() > 0) {
        // Keeps the column the user was in; an invalid index has column -1, which max turns into
        // the first one.
        const QModelIndex last = dbgResults->model()->index(DataSource->rowCount() - 1, std::max(0, current.column()));
        if (last != dbgResults->currentIndex())
            dbgResults->setCurrentIndex(last);
    }
    RefreshPending = false;
}

// ---- the commands ---------------------------------------------------------------------------

void TfrmDriveTimesReport::SelectIndex(int logicalColumn)
{
    if (logicalColumn < 0 || logicalColumn >= DataSource->fieldCount())
        return;
    // A click on the sorted column turns the direction round; one on another column makes the old
    // choice the second key. Driver, Driver, Car gives "Driver", then "Driver DESC", then "Car"
    // with "Driver DESC" behind it.
    const QString field = DataSource->fieldName(logicalColumn);
    if (SortField == field) {
        SortField = field + QStringLiteral(" DESC");
    } else if (SortField == field + QStringLiteral(" DESC")) {
        SortField = field;
    } else {
        SortField2 = SortField;
        SortField = field;
    }
    // Without a table the choice is only remembered; createTable applies it.
    if (!DriveTimesTable)
        return;
    SortIndexName = lv::GetSortIndexName(PopupDatabase(), SortField, SortField2, m_tableName);
    bindTable();
}

// Notes the column under a right press for "Hide Column". A press with another button, or outside
// the columns, clears it and greys the command, so that HideColumn cannot act on a column from an
// earlier press.
void TfrmDriveTimesReport::SetActiveCol(int logicalColumn, Qt::MouseButton button)
{
    ActiveCol = -1;
    if (button == Qt::RightButton && logicalColumn >= 0 && logicalColumn < DataSource->columnCount())
        ActiveCol = logicalColumn;
    m_menu.item("mnuHideColumn")->setEnabled(ActiveCol >= 0);
}

bool TfrmDriveTimesReport::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        SetActiveCol(popups::PressedColumn(dbgResults, watched, *me), me->button());
    }
    // The press is only looked at and passed on, so selecting and sorting work as usual.
    return QWidget::eventFilter(watched, event);
}

void TfrmDriveTimesReport::HideColumn()
{
    if (ActiveCol >= 0)
        dbgResults->setColumnHidden(ActiveCol, true);
}

void TfrmDriveTimesReport::SetFont()
{
    if (const std::optional<QFont> f = popups::AskFont(this, FontDialogFont)) {
        applyFont(*f);
        // The widths were measured with the old font.
        ResetColumns();
        SaveSettings();
    }
}

// Asks for a time, offering the present one. `ticks` changes only when true is returned; a
// cancelled question or a refused answer leaves it as it was. For example, 1:30:00 is 5400
// seconds, or 54,000,000 ticks at a resolution of 10.
bool TfrmDriveTimesReport::askLimit(const QString& title, const QString& prompt, int32_t& ticks)
{
    const int32_t res = resolution();
    const QString current = FormatTimeValue(false, 0, double(ticks) / 1000.0 / res);
    const std::optional<QString> answer = popups::AskText(this, title, prompt, current);
    if (!answer)
        return false;
    bool ok = false;
    const double seconds = ParseTimeText(*answer, &ok);
    const double value = std::round(seconds * 1000.0 * res);
    if (!ok || !std::isfinite(seconds) || seconds < 0) {
        lv::ShowMessage(QLatin1Char('"') + *answer + QStringLiteral("\" is not a time of 0 or more (h:mm:ss)."),
                        lv::MessageKind::Warning, this);
        return false;
    }
    // Tested before the cast, because converting a double beyond the range of int32_t is
    // undefined. At a resolution of 10 the range ends at 214,748 seconds, a little under 60 hours.
    if (value > double(std::numeric_limits<int32_t>::max())) {
        lv::ShowMessage(QLatin1Char('"') + *answer + QStringLiteral("\" is longer than the report can count."),
                        lv::MessageKind::Warning, this);
        return false;
    }
    ticks = int32_t(value);
    return true;
}

void TfrmDriveTimesReport::captionLimits()
{
    const int32_t res = resolution();
    m_menu.item("mnuSetMaximumTime")->setText(DriveTimeCaption(QStringLiteral("Set Maximum Time"), MaxTime, res));
    m_menu.item("mnuSetMinimumTime")->setText(DriveTimeCaption(QStringLiteral("Set Minimum Time"), MinTime, res));
    m_menu.item("mnuSetDriveWindow")->setText(DriveTimeCaption(QStringLiteral("Set Drive Window"), DriveTimeWindow, res));
    m_menu.item("mnuSetMaxInWindow")->setText(DriveTimeCaption(QStringLiteral("Set Max in Window"), DriveTimeMax, res));
}

// `ticks` is the window's own MaxTime or MinTime, changed in place by askLimit.
void TfrmDriveTimesReport::askClassLimit(const QString& title, const QString& prompt, const QString& classSection,
                                         int32_t& ticks)
{
    if (!askLimit(title, prompt, ticks))
        return;
    // The limit belongs to the team car's class, which each show reads again.
    if (!OwnCar.ClassName.isEmpty()) {
        // Written before rebuild, whose FormShow takes the limits from this file again.
        lv::IniFile ini(::ProgramFolder + QStringLiteral("ClassColors.ini"));
        ini.writeInteger(classSection, OwnCar.ClassName, ticks);
        ini.updateFile();
    }
    rebuild();
}

void TfrmDriveTimesReport::SetMaximumTime()
{
    askClassLimit(QStringLiteral("Set Maximum Time"), QStringLiteral("Maximum drive time per driver (h:mm:ss)"),
                  QStringLiteral("MaximumDriveTimes"), MaxTime);
}

void TfrmDriveTimesReport::SetMinimumTime()
{
    askClassLimit(QStringLiteral("Set Minimum Time"), QStringLiteral("Minimum drive time per driver (h:mm:ss)"),
                  QStringLiteral("MinimumDriveTimes"), MinTime);
}

// This limit and the one in SetMaxInWindow belong to no class: rebuild saves them with the
// window's settings and publishes them.
void TfrmDriveTimesReport::SetDriveWindow()
{
    if (askLimit(QStringLiteral("Set Drive Window"), QStringLiteral("Length of the drive window (h:mm:ss)"), DriveTimeWindow))
        rebuild();
}

void TfrmDriveTimesReport::SetMaxInWindow()
{
    if (askLimit(QStringLiteral("Set Max in Window"), QStringLiteral("Most driving within one drive window (h:mm:ss)"),
                 DriveTimeMax))
        rebuild();
}

void TfrmDriveTimesReport::SaveCSV()
{
    popups::SaveTableCsv(this, DataSource, QStringLiteral("Save CSV"), QStringLiteral("CSV (*.csv);;All Files (*)"));
}

void TfrmDriveTimesReport::CopyToClipboard()
{
    lv::CopyDBGridToClipboard(dbgResults, true, 0);
}

// SaveLayout and LoadLayout share this path beside the settings file, so a saved layout is found
// again.
QString TfrmDriveTimesReport::GridLayoutFile() const
{
    return QFileInfo(ProgramSettingsFile()).absolutePath() + QLatin1Char('/') + lv::GridLayoutFile(this, dbgResults);
}

void TfrmDriveTimesReport::SaveLayout()
{
    SaveSettings();
    QString error;
    if (!dbgResults->saveColumnLayout(GridLayoutFile(), &error))
        lv::ShowMessage(error, lv::MessageKind::Error, this);
}

void TfrmDriveTimesReport::LoadLayout()
{
    // An unreadable or missing file leaves the columns as they are.
    const QString file = GridLayoutFile();
    if (QFileInfo::exists(file))
        dbgResults->loadColumnLayout(file);
}

void TfrmDriveTimesReport::Print()
{
    popups::PrintWithDialog(this, dbgResults);
}

// Stores the ratings of the drivers now in the grid, so drivers that the filters leave out keep
// what was saved for them before.
void TfrmDriveTimesReport::SaveDriverClassifications()
{
    const int driver = DataSource->fieldIndex(QStringLiteral("Driver"));
    const int rating = DataSource->fieldIndex(QStringLiteral("Rating"));
    if (driver < 0 || rating < 0)
        return;
    for (int r = 0; r < DataSource->rowCount(); ++r) {
        const QString name = DataSource->rawValue(r, driver).toString();
        if (!name.isEmpty())
            SettingsIni.writeString(kClassification, name, DataSource->rawValue(r, rating).toString());
    }
    // Settings without a file name are changed in memory only, without a message.
    if (!SettingsIni.fileName().isEmpty() && !SettingsIni.updateFile())
        lv::ShowMessage(QStringLiteral("Cannot create file \"") + SettingsIni.fileName() + QStringLiteral("\"."),
                        lv::MessageKind::Error, this);
}

// Hides the window instead of deleting it, so its options and table remain for the next show. A
// docked window is left to its dock site.
void TfrmDriveTimesReport::Close()
{
    if (!parentWidget())
        hide();
}

void RegisterDriveTimesReportWindow()
{
    RegisterWindowKind({.Name = "frmDriveTimesReport",
                        .MenuItem = "mnuDriveTimes",
                        .SettingsSection = "frmDriveTimesReport",
                        .Instances = TInstancePolicy::One,
                        .Create =
                            [](int) {
                                frmDriveTimesReport = new TfrmDriveTimesReport();
                                return static_cast<QWidget*>(frmDriveTimesReport.data());
                            },
                        .LoadSettings =
                            [](QWidget* w, const QString& file, const QString& section) {
                                // The callback gets a plain QWidget; the cast makes it pass over
                                // one of another type.
                                if (auto* report = qobject_cast<TfrmDriveTimesReport*>(w))
                                    report->LoadSettings(file, section);
                            }});
}
