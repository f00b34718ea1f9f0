/*
 * Runs a graph window, a floating or docked chart whose content is chosen from a context menu. A
 * menu choice usually passes through toggleChartMenuItem, which corrects the ticks, shows or hides
 * items, asks for a value if one is needed and then calls RefreshChart; showing the window and the
 * update timer lead there too. The ticks and public fields such as CarList and VirtualCars are the
 * state the chart is built from. The menu must exist before settings are loaded, because loading
 * restores ticks on its items. Place and ticks are kept in a settings section named after the
 * window's object name.
 */
#include "analysis/GraphAnalysis.h"

#include "analysis/GraphMenuRows.h"
#include "analysis/calc/GraphCalc.h"
#include "analysis/calc/GraphMenu.h"
#include "analysis/calc/GraphPlace.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/Install.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/WindowHelpers.h"
#include "shell/MenuKind.h"
#include "shell/PopupSupport.h"
#include "shell/Shell.h"
#include "shell/ProgramOptions.h"
#include "shell/WindowKinds.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"
#include "util/ui/FormState.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

TfrmGraphAnalysis::TfrmGraphAnalysis(const QString& name, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    // The object name is also the window's section in the settings file, so loading and saving
    // must see the same name.
    setObjectName(name);
    setWindowTitle(QStringLiteral("Graphing Analysis"));
    lv::resizeWindow(this, QSize(547, 521));
    setFont(QFont(QStringLiteral("Tahoma")));
    dbcLapTimes = new graph::TChart(this);
    dbcLapTimes->setObjectName(QStringLiteral("dbcLapTimes"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dbcLapTimes);

    tmrUpdate = new lv::TSVATimer(this);
    tmrUpdate->setObjectName(QStringLiteral("tmrUpdate"));
    tmrUpdate->setInterval(30000);
    // Stays off until it is needed; toggleChartMenuItem switches it on for the Weather type.
    tmrUpdate->setEnabled(false);
    tmrUpdate->setOnTimer([this](QObject* sender) { RefreshChart(sender); });

    // The menu comes first, because the connections, the weather channels and the item fixes below
    // look their items up in it.
    createMenu();
    connectHandlers();
    // A weather channel's mark is its only switch: the chart follows it at once, not at the next 30 s tick.
    for (const graph::TWeatherChannel& c : graph::WeatherChannels())
        m_menu.on(c.Item, [this](QAction* a) { RefreshChart(a); });
    // Creation's item fixes, before the settings are read.
    m_menu.applyFixes(GraphMenuFixes());
    dbcLapTimes->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dbcLapTimes, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Chooses between the car's edit menu and the chart's own menu. A click on a series or on
        // the chart clears the flag again.
        if (m_editCarMenu) {
            ppmEditCar->popup(dbcLapTimes->mapToGlobal(at));
            return;
        }
        // It runs a second time when the menu opens, through aboutToShow. That adds nothing, since
        // fillSelectSection skips captions that are already there.
        ppmChartPopup();
        ppmChart->popup(dbcLapTimes->mapToGlobal(at));
    });
    connect(dbcLapTimes, &graph::TChart::doubleClicked, this, [this] { showChartEditor(); });
    connect(dbcLapTimes, &graph::TChart::legendClicked, this, &TfrmGraphAnalysis::chartLegendClicked);
    connect(dbcLapTimes, &graph::TChart::seriesClicked, this,
            [this](int series, int point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
                m_editCarMenu = false;
                if (button == Qt::LeftButton)
                    HighlightSeries(series, modifiers, false, point);
            });
    connect(dbcLapTimes, &graph::TChart::chartClicked, this, [this](Qt::MouseButton, Qt::KeyboardModifiers) {
        m_editCarMenu = false; // the chart's own menu again
    });
    connect(dbcLapTimes, &graph::TChart::wheelTurned, this, &TfrmGraphAnalysis::chartWheel);
    connect(dbcLapTimes, &graph::TChart::axisClicked, this, [this](graph::TAxisSide, bool bottom) { dbcLapTimesClickAxis(bottom); });
    connect(dbcLapTimes, &graph::TChart::titleClicked, this, [this] { dbcLapTimesClickTitle(); });
    dbcLapTimes->BeforeDrawAxes = [this](graph::TChart& c) { LapStatusColor(c); };
    if (lv::detachedPopups())
        lv::makeDetached(this);
}

TfrmGraphAnalysis::~TfrmGraphAnalysis() = default;

void TfrmGraphAnalysis::reset()
{
    // The session's data went: so do the points drawn from it; the next pass draws anew.
    for (int i = 0; i < dbcLapTimes->seriesCount(); ++i)
        dbcLapTimes->series(i).clear();
    dbcLapTimes->repaintChart();
}

bool TfrmGraphAnalysis::shown() const
{
    return lv::shownWhereDocked(this);
}

// ---- the menu ------------------------------------------------------------------------------

void TfrmGraphAnalysis::createMenu()
{
    // connectHandlers, the settings and the type logic find their items through this table by
    // name, so it is built before them.
    m_menu.build(this, GraphMenuRows(), {.SubMenuItemSuffix = "_item"});
    ppmChart = m_menu.menu("ppmChart");
    ppmEditCar = m_menu.menu("ppmEditCar");
    connect(ppmChart, &QMenu::aboutToShow, this, [this] { ppmChartPopup(); });
}

void TfrmGraphAnalysis::connectHandlers()
{
    using C = TMenuTable::TCommand;
    // Commands are matched by text, so the compiler does not notice a key that fits no menu row.
    // The editCar command passes the position of the clicked item within ppmEditCar, which makes
    // the order of that menu part of its meaning.
    m_menu.connectCommands({
        {QStringLiteral("toggle"), C([this](QAction* a) { toggleChartMenuItem(a); })},
        {QStringLiteral("mnuTimeRangeClick"), C([this](QAction*) { mnuTimeRangeClick(); })},
        {QStringLiteral("SynchronizeCarList"), C([this](QAction* a) { SynchronizeCarList(a); })},
        {QStringLiteral("EditCarList"), C([this](QAction*) { EditCarList(); })},
        {QStringLiteral("AddVirtualCar"), C([this](QAction*) { AddVirtualCar(); })},
        {QStringLiteral("SetExtrapolateLaps"), C([this](QAction*) { SetExtrapolateLaps(); })},
        {QStringLiteral("setBaseLapColor"), C([this](QAction*) { setBaseLapColor(); })},
        {QStringLiteral("setLineWidth"), C([this](QAction*) { setLineWidth(); })},
        {QStringLiteral("setPointSize"), C([this](QAction*) { setPointSize(); })},
        {QStringLiteral("showChartEditor"), C([this](QAction*) { showChartEditor(); })},
        {QStringLiteral("SetMinMax"), C([this](QAction*) { SetMinMax(); })},
        {QStringLiteral("mnuPrintClick"), C([this](QAction*) { mnuPrintClick(); })},
        {QStringLiteral("SaveChartSettings"), C([this](QAction*) { SaveChartSettings(); })},
        {QStringLiteral("LoadChartSettings"), C([this](QAction*) { LoadChartSettings(); })},
        {QStringLiteral("CopyDatatoClipboard"), C([this](QAction*) { CopyDatatoClipboard(); })},
        {QStringLiteral("CopyImageToClipboard1Click"), C([this](QAction*) { CopyImageToClipboard(); })},
        {QStringLiteral("SaveCSV"), C([this](QAction*) { SaveCSV(); })},
        {QStringLiteral("toggleMenuItem"), C([this](QAction*) { toggleMenuItem(); })},
        {QStringLiteral("togglDarkMode"), C([this](QAction*) { togglDarkMode(); })},
        {QStringLiteral("mnuTestClick"), C([this](QAction*) { mnuTestClick(); })},
        {QStringLiteral("editCar"), C([this](QAction* a) { editCar(int(ppmEditCar->actions().indexOf(a))); })},
    });
}

// The result always holds a value, so callers cannot tell a cancelled box from one accepted
// unchanged. Passing the present value as `text` is what makes cancelling keep it.
std::optional<QString> TfrmGraphAnalysis::ask(const QString& title, const QString& prompt, const QString& text)
{
    // A cancelled box answers its default.
    std::optional<QString> answer = popups::AskText(this, title, prompt, text);
    return answer ? answer : std::optional<QString>(text);
}

// ---- settings and place ---------------------------------------------------------------------

void TfrmGraphAnalysis::LoadWindowSettings(lv::IniFile* given)
{
    const QString tee = lv::ProgramFolder + QStringLiteral("PopUpGraph.tee");
    if (QFileInfo::exists(tee))
        LoadTemplate(tee); // a template that does not load leaves the chart as designed
    // Holds the program settings file open for the length of this call when the caller brings
    // none.
    std::optional<lv::IniFile> own;
    if (!given) {
        own.emplace(ProgramSettingsFile());
        given = &*own;
    }
    const lv::IniFile& ini = *given;
    const QString s = objectName();
    // Done before the values are read; LoadSettingsAndStart later asks HasSavedPlace to decide
    // whether the window should be cascaded.
    lv::NoteSavedPlace(this, ini, s);
    const int left = ini.readInteger(s, QStringLiteral("Left"), 0);
    const int top = ini.readInteger(s, QStringLiteral("Top"), 0);
    // A missing size falls back to the present one, so a new window keeps its designed size.
    const int w = ini.readInteger(s, QStringLiteral("Width"), width());
    const int h = ini.readInteger(s, QStringLiteral("Height"), height());
    GraphLineWidth = ini.readInteger(s, QStringLiteral("GraphLineWidth"), 1);
    GraphPointSize = ini.readInteger(s, QStringLiteral("GraphPointSize"), 3);
    MaxLapsToGraph = ini.readInteger(s, QStringLiteral("MaxLapsToGraph"), MaxLapsToGraph);
    // Read from a section of its own and not from the window's, so graph windows share it. It is
    // in milliseconds: the default of 300000 is the 300 seconds the prompt shows.
    DisplayDuration = ini.readFloat(QStringLiteral("Telemetry"), QStringLiteral("DisplayDuration"), 300000.0);
    TelemLaps = ini.readInteger(QStringLiteral("Telemetry"), QStringLiteral("TelemLaps"), 2);
    BaseLapColor = ini.readInteger(QStringLiteral("BaseLap"), QStringLiteral("Color"), 0x808080);
    // What follows and asks for a tick, such as the custom car list and dark mode, relies on the
    // marks having been restored here.
    lv::LoadMenuStates(ppmChart, ini, s);
    // The stored marks were set without the menu's groups seeing them: each
    // one-choice group is told its restored choice, so the next choice replaces it.
    for (QActionGroup* group : findChildren<QActionGroup*>()) {
        if (!group->isExclusive())
            continue;
        // The group's own idea of its choice, which can still be the designed default while a
        // restored item is ticked as well.
        QAction* current = group->checkedAction();
        QAction* keep = nullptr;
        for (QAction* a : group->actions()) {
            // A ticked item that is not the group's present choice wins. With the default A and
            // the restored B both ticked, A is taken first and then replaced by B; if B comes
            // first it stays.
            if (a->isChecked() && (!keep || keep == current))
                keep = a;
        }
        if (!keep || keep == current)
            continue;
        for (QAction* a : group->actions()) {
            if (a != keep)
                a->setChecked(false);
        }
        // Ticking an item that is ticked already changes nothing and reports nothing, so it is
        // unticked first to let the group see the change.
        keep->setChecked(false);
        keep->setChecked(true);
    }
    // A custom list of cars comes back with its window.
    if (m_menu.checked("mnuCustomCarList"))
        CarList = graph::ParseCarListAnswer(ini.readString(s, QStringLiteral("CarList"), CarList.join(QLatin1Char(','))));
    // A stored size below 50 pixels is raised, so a damaged or tiny entry still gives a window
    // that can be seen and grabbed.
    FloatBounds = QRect(left, top, std::max(50, w), std::max(50, h));
    if (isWindow())
        lv::placeWindow(this, FloatBounds, lv::TDesktopRule::Whole);

    const bool docked = lv::LoadDockPlace(this, ini);
    if (docked) {
        // Showing runs showEvent and with it FormShow, so the settings read above are in place
        // before the first refresh.
        show();
    } else if (!isWindow()) {
        // The window sits in a dock now but the file does not place it there, so it goes back to
        // floating at FloatBounds.
        RestoreFloat();
    }
    // A docked window saved as visible was shown above; in the other cases the saved flag decides.
    if (!docked || !ini.readBool(s, QStringLiteral("Visible"), false))
        setVisible(ini.readBool(s, QStringLiteral("Visible"), false));
    // The stored place whole on the desktop, by the frame.
    if (isWindow())
        lv::PullWholeOnDesktop(this);
    // Comes after the menu's ticks are restored, since it takes the colours from the Dark Mode
    // mark.
    applyDarkMode();
    // "Stay On Top" and "Hide Borders" get their ticks back, and the window
    // keeps its designed style (on top, with borders) until one is clicked.
}

// Loads first, then runs the selection logic once without a sender. With no sender name no prompt
// matches, so opening a window corrects ticks and visibility and draws without asking anything.
void TfrmGraphAnalysis::LoadSettingsAndStart(const QString& file)
{
    lv::IniFile ini(file);
    LoadWindowSettings(&ini);
    ini.updateFile();
    toggleChartMenuItem(nullptr);
    // Without Lock Scale the window starts with automatic axes, whatever fixed limits they held
    // until now.
    if (!m_menu.checked("mnuLockScale")) {
        dbcLapTimes->Bottom.setAutomatic(true);
        dbcLapTimes->Left.setAutomatic(true);
        dbcLapTimes->Right.setAutomatic(true);
    }
    // Before it is shown, so that the window manager frames it there at once.
    if (isWindow() && !m_shownBefore && !lv::HasSavedPlace(this))
        cascadeFromPreviousGraph();
}

// Writes the values LoadWindowSettings reads from the window's own section; the keys in the two
// methods must stay the same. The shared telemetry and base lap values are not written here.
void TfrmGraphAnalysis::SaveWindowSettings(lv::IniFile& ini) const
{
    const QString s = objectName();
    // The frame's corner and the inside's size, as placeWindow reads them back.
    const QRect r = isWindow() ? lv::normalBounds(this) : lv::floatBounds(this);
    ini.writeInteger(s, QStringLiteral("Left"), r.left());
    ini.writeInteger(s, QStringLiteral("Top"), r.top());
    ini.writeInteger(s, QStringLiteral("Width"), r.width());
    ini.writeInteger(s, QStringLiteral("Height"), r.height());
    ini.writeInteger(s, QStringLiteral("GraphLineWidth"), GraphLineWidth);
    ini.writeInteger(s, QStringLiteral("GraphPointSize"), GraphPointSize);
    ini.writeInteger(s, QStringLiteral("MaxLapsToGraph"), MaxLapsToGraph);
    ini.writeBool(s, QStringLiteral("Docked"), !isWindow());
    ini.writeString(s, QStringLiteral("DockSite"), isWindow() ? QString() : lv::dockSiteName(this));
    // isHidden tells whether the window itself was hidden. isVisible would also be false when
    // merely a parent, such as a closed dock, is out of sight.
    ini.writeBool(s, QStringLiteral("Visible"), !isHidden());
    // The list is stored under the same condition as it is read back, so cars picked by other
    // means are not restored as a custom list.
    if (m_menu.checked("mnuCustomCarList"))
        ini.writeString(s, QStringLiteral("CarList"), CarList.join(QLatin1Char(',')));
    lv::SaveMenuStates(ppmChart, ini, s);
}

void TfrmGraphAnalysis::RestoreFloat()
{
    // Without a valid remembered rectangle a null pointer is passed and the place is left to
    // floatForm.
    lv::floatForm(this, FloatBounds.isValid() ? &FloatBounds : nullptr);
}

void TfrmGraphAnalysis::showEvent(QShowEvent* event)
{
    // Set at the first showing, after which LoadSettingsAndStart no longer moves the window into
    // the cascade.
    m_shownBefore = true;
    QWidget::showEvent(event);
    FormShow();
}

// Places the window one title bar's step from the last visible, floating graph window. The first
// run asks to be called back once that window has its frame; the call with `again` set does not
// ask again, which ends the chain after one correction.
void TfrmGraphAnalysis::cascadeFromPreviousGraph(bool again)
{
    // The graph window opened last that the user can see, floating.
    const QList<TfrmGraphAnalysis*> all = GraphWindows();
    TfrmGraphAnalysis* previous = nullptr;
    std::vector<QPoint> taken;
    for (TfrmGraphAnalysis* g : all) {
        // Docked and hidden graphs give no useful corner. The loop keeps the last one left as the
        // window to step from and collects the corners of them all as places already taken.
        if (g == this || !g->isWindow() || !g->isVisible())
            continue;
        previous = g;
        taken.push_back(lv::frameRect(g).topLeft());
    }
    if (!previous)
        return;
    const QRect frame = lv::frameRect(previous);
    // One title bar: the window manager's, or the style's where it draws none or a thin one.
    const int step = std::max(lv::frameMargins(previous).top(), style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    const QScreen* screen = previous->screen();
    const QRect available = screen ? screen->availableGeometry() : lv::desktopRect();
    // This window's frame will be as wide around it as the previous one's.
    const QSize size = this->size() + (frame.size() - previous->size());
    const QPoint at = graph::CascadePlace(frame, step, size, available, taken);
    lv::moveFrameTo(this, at);
    // The one before may not be framed yet, its frame and place a guess: once
    // it is, and placed by its own frame, this one steps from there, unless
    // it was moved meanwhile.
    if (!again)
        lv::whenFramed(previous, [self = QPointer<TfrmGraphAnalysis>(this), at] {
            // The pointer covers a window destroyed in the meantime, and the comparison of corners
            // leaves a window alone that has been moved since.
            if (self && self->isWindow() && lv::frameRect(self).topLeft() == at)
                self->cascadeFromPreviousGraph(true);
        });
}

void TfrmGraphAnalysis::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // When a graph goes away the keyboard focus returns to the main window, provided that exists
    // and is visible.
    if (Shell() && Shell()->Window() && Shell()->Window()->isVisible())
        Shell()->Window()->setFocus(Qt::OtherFocusReason);
}

// FloatBounds follows the window only while it floats. Sizes given by a dock are ignored, so
// RestoreFloat can bring back the last floating rectangle.
void TfrmGraphAnalysis::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isWindow())
        FloatBounds = lv::normalBounds(this);
}

// Keeps FloatBounds up to date for moves, under the same rule as resizeEvent.
void TfrmGraphAnalysis::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isWindow())
        FloatBounds = lv::normalBounds(this);
}

void TfrmGraphAnalysis::FormShow()
{
    if (isWindow() && !lv::dockingLocked())
        lv::makeFloatingDockSite(this);
    // A docked window on a page that is not in view does no work; it refreshes when FormShow next
    // runs with the window in sight.
    if (!isWindow() && !lv::shownWhereDocked(this))
        return;
    m_menu.setChecked("mnuExtrapolateLaps", ExtrapolateLaps > 0);
    // With a null sender this leaves the synchronize item's tick alone and refreshes. The call
    // below then names the window as the sender.
    SynchronizeCarList(nullptr);
    RefreshChart(this);
}

// ---- the selection logic --------------------------------------------------------------------

namespace {

// The choices for the bottom axis. toggleChartMenuItem falls back to the first one when none of
// them is ticked.
const char* const kXAxisItems[] = {"mnuVsLap", "mnuvsTimeOfDay", "mnuvsElapsedTime", "mnuvsLSP", "mnuvsLapDistance"};

// Items hidden for the Weather type. They keep their ticks, so code that reads one of them may
// have to ask for its visibility too.
const char* const kWeatherHides[] = {
    "mnuYellowLaps", "mnuPitStops", "mnuLapStatus", "mnuGapAtEachLine", "mnuAddVirtualCar", "mnuLapBehindLeader",
    "mnuGraphAsSpeed", "mnuExcludeTow", "mnuSortByLapTimes", "mnuMaxLaps", "mnuLeaderOnTop", "mnuChartDriverName",
    "mnuTireType", "mnuChartMake", "mnuvsElapsedTime", "mnuClearAllCars", "mnuSelectAllCars", "mnuSynchronizeCarList",
    "mnuSelectBaseLap", "mnuSelectLap",
};
// The part of the hidden items that comes back for every other type. The rest is left to
// ItemsShownForType, which has already run by then, so this list has the last word on its own
// items.
const char* const kNonWeatherShows[] = {"mnuClearAllCars", "mnuSelectAllCars", "mnuChartDriverName",
                                         "mnuTireType", "mnuChartMake", "mnuSynchronizeCarList"};

// Answers the first ticked type in the order of ChartTypeItems, or an empty string when no type is
// ticked.
QString checkedType(const TfrmGraphAnalysis& w)
{
    for (const char* t : graph::ChartTypeItems()) {
        if (w.menus().checked(t))
            return QString::fromLatin1(t);
    }
    return {};
}

bool isSectionType(const QString& type)
{
    // The types that work on track sections and therefore offer the Select Section submenu.
    return type == QLatin1String("mnuSectionAnalysis") || type == QLatin1String("mnuTowAnalysis")
        || type == QLatin1String("mnuPassesPerSection") || type == QLatin1String("mnuP2PUsedPerSection");
}

} // namespace

// The central answer to a menu choice. Ticks are corrected first because the visibility of items
// depends on them, prompts follow, and the chart is refreshed near the end with the final values.
// A null sender runs the same corrections without prompts.
void TfrmGraphAnalysis::toggleChartMenuItem(QAction* sender)
{
    // 1.
    dbcLapTimes->setToolTip(QString());
    // Hidden, disabled and unticked on each pass, so a mark restored from the settings does not
    // stay in force.
    if (QAction* byDriver = m_menu.item("mnuByDriver")) {
        byDriver->setVisible(false);
        byDriver->setEnabled(false);
        byDriver->setChecked(false);
    }
    const QString senderName = sender ? sender->objectName() : QString();
    // 2. The menu checked the item already (radio items check themselves, the rest toggle).
    if (sender) {
        // An item in a group picks a type, an axis or a comparison, and limits fixed for the
        // previous choice would not fit. Lock Scale keeps them.
        if (sender->actionGroup() && !m_menu.checked("mnuLockScale")) {
            dbcLapTimes->Left.setAutomatic(true);
            dbcLapTimes->Bottom.setAutomatic(true);
        }
        // Gaps are drawn for races only, so a click in another session changes the type to lap
        // times. Without a sender the type stays ticked, and DrawGapAnalysis then shows just its
        // "Not available" title.
        if (m_menu.checked("mnuGapAnalysis") && LiveSessionInfo.RunType != QLatin1String("R"))
            m_menu.setChecked("mnuLapTimeAnalysis", true);
    }
    // 3.
    if (std::none_of(std::begin(kXAxisItems), std::end(kXAxisItems), [this](const char* n) { return m_menu.checked(n); }))
        m_menu.setChecked("mnuVsLap", true);
    // Telemetry has no axis by lap number, so that choice is turned into lap distance.
    if (m_menu.checked("mnuTelemetry") && m_menu.checked("mnuVsLap"))
        m_menu.setChecked("mnuvsLapDistance", true);
    // 4.
    const auto isChecked = [this](const char* n) { return m_menu.checked(n); };
    // The predicate reads the ticks as they are now, which is why the corrections above have to
    // come first.
    for (const graph::TShownItem& s : graph::ItemsShownForType(isChecked, senderName)) {
        if (QAction* a = m_menu.item(s.Name))
            a->setVisible(s.Shown);
    }
    // These two types are drawn over the lap distance whatever axis was ticked before.
    if (m_menu.checked("mnuLapDiffAnalysis") || m_menu.checked("mnuLapAnalysis"))
        m_menu.setChecked("mnuvsLapDistance", true);
    // A car's best lap is one trace: more lap lengths would draw copies of it.
    // Set before the laps prompt below, so an answer typed there still counts.
    if (m_menu.checked("mnuTelemetry") && m_menu.checked("mnuCompareBestLap"))
        TelemLaps = 1;
    // 5. The sender's prompt; a bad "Max Laps" answer ends the selection here.
    const int decimals = TimeDecimals();
    // At least 1, because the average lap below is divided by it.
    const int resolution = std::max(1, int(LiveSessionInfo.TimeResolution));
    if (senderName == QLatin1String("mnuvsLapDistance") && m_menu.checked("mnuTelemetry")) {
        TelemLaps = std::max(1, TelemLaps);
        const QString a = ask(QStringLiteral("Telemetry Laps to display"), QStringLiteral("Number of Laps to display"),
                              QString::number(TelemLaps))
                              .value_or(QString());
        int32_t v = 0;
        // Text that is not an integer means one lap, rather than the previous number.
        TelemLaps = TryParseInt32(a.trimmed(), v) ? v : 1;
        m_menu.setChecked("mnuvsLapDistance", true);
    } else if (senderName == QLatin1String("mnuvsTimeOfDay") && m_menu.checked("mnuTelemetry")) {
        // Kept in milliseconds but asked in seconds: 300000 is offered as 300, and an answer of
        // 120 is stored as 120000. Unreadable text sets the default of 300000.
        if (DisplayDuration < 1)
            DisplayDuration = 300000;
        const QString a = ask(QStringLiteral("Telemetry Time to display"), QStringLiteral("Seconds to display"),
                              FormatTimeValue(true, 0, DisplayDuration / 1000))
                              .value_or(QString());
        bool ok = false;
        const double seconds = ParseTimeText(a, &ok);
        DisplayDuration = ok ? seconds * 1000 : 300000;
        m_menu.setChecked("mnuvsTimeOfDay", true);
    } else if (senderName == QLatin1String("mnuvsAverageLap") && m_menu.checked("mnuvsAverageLap")) {
        // Kept in ticks. At a resolution of 10, 905000 ticks are offered as 90.5 s, and the answer
        // 90.5 becomes 90.5 * 1000 * 10 = 905000 again. Values below one second are offered as 0,
        // the answer that makes DrawGapAnalysis use the green lap average.
        double seconds = double(UserAverageLapTime) / 1000.0 / resolution;
        if (seconds < 1)
            seconds = 0;
        const QString a = ask(QStringLiteral("Set Average Laptime"), QStringLiteral("Average Laptime to use. Enter 0 to reset."),
                              FormatFixedSeconds(seconds, 6, decimals))
                              .value_or(QString());
        double v = 0;
        if (TryParseDouble(a, v))
            UserAverageLapTime = int32_t(RoundHalfEven(v * 1000 * resolution));
    } else if (senderName == QLatin1String("mnuBaseLapSpecificLap")) {
        // Two prompts in a row. A lap number that cannot be read leaves the old one, while the car
        // number just entered is kept.
        BaseLapCarNumber = ask(QStringLiteral("Base Lap Car Number"), QStringLiteral("Base Lap Car Number: ") + BaseLapCarNumber,
                               BaseLapCarNumber)
                               .value_or(BaseLapCarNumber);
        const QString lap = ask(QStringLiteral("Base Lap Lap Number"),
                                QStringLiteral("Base Lap Lap Number: ") + QString::number(BaseLapNumber),
                                QString::number(BaseLapNumber))
                                .value_or(QString());
        int32_t v = 0;
        if (TryParseInt32(lap.trimmed(), v))
            BaseLapNumber = v;
    } else if (senderName == QLatin1String("mnuCompareSpecificLap")) {
        const QString lap = ask(QStringLiteral("Compare Lap Lap Number"),
                                QStringLiteral("Compare Lap Lap Number: ") + QString::number(CompareLapNumber),
                                QString::number(CompareLapNumber))
                                .value_or(QString());
        int32_t v = 0;
        if (TryParseInt32(lap.trimmed(), v))
            CompareLapNumber = v;
    } else if (senderName == QLatin1String("mnuGraphAsSpeed")) {
        // Speeds and lap times have quite different ranges, so both axes are freed here even when
        // Lock Scale is ticked.
        dbcLapTimes->Left.setAutomatic(true);
        dbcLapTimes->Bottom.setAutomatic(true);
    } else if (senderName == QLatin1String("mnuMaxLaps")) {
        if (m_menu.checked("mnuMaxLaps")) {
            const QString a = ask(QStringLiteral("Laps to Graph"), QStringLiteral("Number of Laps to Graph"),
                                  QString::number(MaxLapsToGraph))
                                  .value_or(QString());
            int32_t v = 0;
            const bool ok = TryParseInt32(a.trimmed(), v);
            if (ok)
                MaxLapsToGraph = v;
            // The caption is renewed before a bad answer is reported, so it shows the number still
            // in force.
            if (QAction* m = m_menu.item("mnuMaxLaps"))
                m->setText(QStringLiteral("Max Laps [") + QString::number(MaxLapsToGraph) + QLatin1Char(']'));
            if (!ok) {
                lv::ShowMessage(QStringLiteral("'") + a + QStringLiteral("' is not a valid integer value"),
                                lv::MessageKind::Error, this);
                // Leaves before the later steps, the refresh included; the chart stays as it was
                // although the item is ticked.
                return;
            }
        } else if (!m_menu.checked("mnuLockScale")) {
            // Unticking releases the bottom axis, which a builder may have fixed to the last laps.
            dbcLapTimes->Bottom.setAutomatic(true);
        }
    } else if (senderName == QLatin1String("mnuvsSpecificCar") && m_menu.checked("mnuvsSpecificCar")) {
        CompareCarNumber = ask(QStringLiteral("Compare Car"), QStringLiteral("Compare Car"), CompareCarNumber)
                               .value_or(CompareCarNumber)
                               .trimmed();
        if (QAction* a = m_menu.item("mnuvsSpecificCar"))
            a->setText(QStringLiteral("vs Car #") + CompareCarNumber);
    }
    // 6.
    if (m_menu.checked("mnuWeather")) {
        // Weather is drawn over the time of day. The titles are emptied so that nothing from the
        // previous type stays beside the new chart.
        m_menu.setChecked("mnuvsTimeOfDay", true);
        dbcLapTimes->Title = QStringLiteral("Weather");
        dbcLapTimes->SubTitle.clear();
        dbcLapTimes->LeftTitle.clear();
        dbcLapTimes->BottomTitle.clear();
        for (const char* n : kWeatherHides) {
            if (QAction* a = m_menu.item(n))
                a->setVisible(false);
        }
    } else {
        for (const char* n : kNonWeatherShows) {
            if (QAction* a = m_menu.item(n))
                a->setVisible(true);
        }
    }
    // 7.
    const QString type = checkedType(*this);
    // A new caption also drops the paused mark from the window title; markPaused below puts it
    // back while Pause is ticked.
    if (const QString caption = graph::CaptionForType(type); !caption.isEmpty())
        setWindowTitle(caption);
    if (isSectionType(type))
        fillSelectSection(1, false);
    // 8.
    if (m_menu.checked("mnuGapAnalysis")) {
        // Switching this item changes how many reference lines there are, so the series beyond the
        // number of cars are removed before the chart is rebuilt.
        if (senderName == QLatin1String("mnuLapBehindLeader"))
            TrimSeries();
        if (m_menu.checked("mnuLapBehindLeader")) {
            // The list holds the "L" entry at most once, however often this runs with the item
            // ticked, and loses it when the item is unticked.
            if (!VirtualCars.contains(QStringLiteral("L")))
                VirtualCars << QStringLiteral("L");
            VirtualCars.sort();
        } else {
            VirtualCars.removeAll(QStringLiteral("L"));
        }
    }
    // 9.
    const QAction* tod = m_menu.item("mnuvsTimeOfDay");
    // Weather channels need a time axis. The time-of-day item counts only while it is visible,
    // since a hidden item can still carry its tick.
    const bool weatherOn = (tod && tod->isVisible() && tod->isChecked()) || m_menu.checked("mnuvsElapsedTime");
    for (const graph::TWeatherChannel& c : graph::WeatherChannels()) {
        if (QAction* a = m_menu.item(c.Item))
            a->setEnabled(weatherOn);
    }
    if (QAction* a = m_menu.item("mnuWindDirection"))
        a->setEnabled(weatherOn);
    // 10.
    if (senderName == QLatin1String("mnuClearAllCars")) {
        for (const QString& car : std::as_const(CarList)) {
            // The selection marks are cleared from the names in CarList, so this must happen
            // before the list is emptied. The index check covers a car that is no longer known.
            const int32_t i = FindOrAddCompetitor(car, -1, false);
            if (LiveCompetitors.isValidIndex(i))
                LiveCompetitors[i].Selected = false;
        }
        CarList.clear();
        // Clear All acts once and is not a lasting choice, so its own tick is taken off again.
        m_menu.setChecked("mnuClearAllCars", false);
        m_menu.setChecked("mnuSelectAllCars", false);
        m_menu.setChecked("mnuMyClass", false);
    }
    // 11.
    if (m_menu.checked("mnuPause"))
        markPaused();
    // 12.
    if (m_menu.checked("mnuTelemetry"))
        dbcLapTimes->clearSeries();
    // 13.
    RefreshChart(sender);
    // 14.
    if (m_menu.checked("mnuWeather")) {
        // Set after the refresh, so these are the timer values that stand for the Weather type.
        tmrUpdate->setInterval(30000);
        tmrUpdate->setEnabled(true);
    }
}

void TfrmGraphAnalysis::markPaused()
{
    // The check keeps repeated passes with Pause ticked from adding the mark again and again.
    if (!windowTitle().contains(QLatin1String("PAUSED")))
        setWindowTitle(windowTitle() + QLatin1String(kPaused));
}

// Adds an item for each track section the submenu does not show yet. Items are not removed here,
// so calling it often is cheap. `group` chooses which one-choice group the new items join; the
// second argument is not used.
void TfrmGraphAnalysis::fillSelectSection(int group, bool)
{
    QAction* holder = m_menu.item("mnuSelectSection");
    auto* menu = holder ? holder->menu() : nullptr;
    if (!menu)
        return;
    auto* radio = menu->findChild<QActionGroup*>(QStringLiteral("grp_section_") + QString::number(group));
    // The group belongs to the submenu and is found by its name on later calls, so new sections
    // join the items already in it.
    if (!radio) {
        radio = new QActionGroup(menu);
        radio->setObjectName(QStringLiteral("grp_section_") + QString::number(group));
    }
    QStringList captions;
    // Takes in the items of both groups. A section added for group 1 by toggleChartMenuItem is
    // therefore not added again for group 2 by ppmChartPopup.
    for (const QAction* a : menu->actions())
        captions << a->text();
    for (const TSectionData& section : LiveTrackData.Sections) {
        const QString alias = section.Alias;
        if (alias.isEmpty() || captions.contains(alias))
            continue;
        // Builds an object name from the alias. "S1-S2 In" becomes "S1_S2In", is passed through
        // CleanFileName and gets the prefix "mnu".
        QString name = alias;
        name.replace(u'-', u'_');
        name.remove(u' ');
        name = QStringLiteral("mnu") + CleanFileName(name);
        // Two aliases of one component name: the second gets no item.
        if (findChild<QAction*>(name))
            continue;
        auto* a = new QAction(alias, menu);
        a->setObjectName(name);
        a->setCheckable(true);
        radio->addAction(a);
        menu->addAction(a);
        captions << alias;
        connect(a, &QAction::triggered, this, [this, a] { toggleChartMenuItem(a); });
        // Entered in the menu table as well, so that the item can be found and asked for its tick
        // by name like the built ones.
        m_menu.add(name, a);
    }
}

void TfrmGraphAnalysis::ppmChartPopup()
{
    const QString type = checkedType(*this);
    QAction* holder = m_menu.item("mnuSelectSection");
    if (!holder)
        return;
    // The submenu is filled just before it is seen, so sections that have become known since the
    // type was chosen appear too.
    if (isSectionType(type)) {
        holder->setVisible(true);
        holder->setEnabled(true);
        fillSelectSection(2, true);
    } else {
        holder->setVisible(false);
        holder->setEnabled(false);
    }
}

// ---- cars -----------------------------------------------------------------------------------

void TfrmGraphAnalysis::SynchronizeCarList(QObject* sender)
{
    // A click ticks the item. FormShow passes null, which leaves the user's choice as it is and
    // merely refreshes.
    if (qobject_cast<QAction*>(sender))
        m_menu.setChecked("mnuSynchronizeCarList", true);
    RefreshChart(sender);
}

void TfrmGraphAnalysis::EditCarList()
{
    // The tick marks the list as the user's own, and SaveWindowSettings stores the list only with
    // it. Cancelling the prompt answers the present list, so the cars stay but the tick remains.
    m_menu.setChecked("mnuCustomCarList", true);
    const QString answer = ask(QStringLiteral("Edit List of Cars to Graph"),
                               QStringLiteral("Enter comma delimited list of cars to graph"), CarList.join(QLatin1Char(',')))
                               .value_or(QString());
    CarList = graph::ParseCarListAnswer(answer);
    RefreshChart(m_menu.item("mnuCustomCarList"));
}

void TfrmGraphAnalysis::AddVirtualCar()
{
    QString car;
    // A highlighted line already tells which car is meant, so the first prompt is skipped.
    if (!HighlightedSeriesTitle.isEmpty())
        car = graph::CarOfSeriesTitle(HighlightedSeriesTitle);
    else
        car = ask(QStringLiteral("Virtual Car Offset, Select Car"), QStringLiteral("Enter # of Car to Offset."), QString())
                  .value_or(QString());
    // A hyphen belongs to the titles of reference lines such as "12-5s", so text containing one is
    // not accepted as a car.
    if (car.isEmpty() || car.contains(u'-'))
        return;
    const QString answer = ask(QStringLiteral("Virtual Car Offset to #") + car,
                               QStringLiteral("Offset in seconds (0 or blank to clear), L=lap down:"), QStringLiteral("0"))
                               .value_or(QString());
    graph::ApplyVirtualCarAnswer(VirtualCars, car, answer);
    // Drops the old reference lines, which follow the car lines, before the refresh draws the new
    // set.
    TrimSeries();
    RefreshChart(m_menu.item("mnuAddVirtualCar"));
}

void TfrmGraphAnalysis::SetExtrapolateLaps()
{
    const QString answer = ask(QStringLiteral("Extrapolate laps"),
                               QStringLiteral("Enter number of laps to extrapolate (zero to disable)"),
                               QString::number(ExtrapolateLaps))
                               .value_or(QString());
    int32_t v = 0;
    // Text that is not an integer keeps the previous count.
    if (TryParseInt32(answer.trimmed(), v))
        ExtrapolateLaps = v;
    // The tick mirrors the count: 0 or a negative number unticks the item, and DrawGapAnalysis
    // treats a negative count as 0.
    m_menu.setChecked("mnuExtrapolateLaps", ExtrapolateLaps > 0);
    RefreshChart(nullptr);
}

void TfrmGraphAnalysis::mnuTimeRangeClick()
{
    bool ok = false;
    const QString start = ask(QStringLiteral("Time Range to Graph"), QStringLiteral("Enter minimum Time Of Day to graph"),
                              FormatTimeValue(false, 3, TimeRangeStart))
                              .value_or(QString());
    double v = ParseTimeText(start, &ok);
    // Either bound is changed only when its text can be read as a time. A bound of 0 means no
    // limit at that end.
    if (ok)
        TimeRangeStart = v;
    const QString end = ask(QStringLiteral("Time Range to Graph"), QStringLiteral("Enter maximum Time Of Day to graph"),
                            FormatTimeValue(false, 3, TimeRangeEnd))
                            .value_or(QString());
    v = ParseTimeText(end, &ok);
    if (ok)
        TimeRangeEnd = v;
    // Goes through the full selection logic. mnuTimeRange has no prompt there, so nothing is asked
    // twice.
    toggleChartMenuItem(m_menu.item("mnuTimeRange"));
}

void TfrmGraphAnalysis::setBaseLapColor()
{
    std::optional<TColor> chosen;
    // A dialog function set in PopupDialogs takes the place of the usual colour box.
    if (popups::PopupDialogs().ChooseColor)
        chosen = popups::PopupDialogs().ChooseColor(QString(), BaseLapColor);
    else
        chosen = popups::AskColor(this, BaseLapColor);
    if (!chosen)
        return;
    BaseLapColor = *chosen;
    // Written at once to the program settings file, because SaveWindowSettings does not store this
    // colour.
    lv::IniFile ini(ProgramSettingsFile());
    ini.writeInteger(QStringLiteral("BaseLap"), QStringLiteral("Color"), BaseLapColor);
    ini.updateFile();
    toggleChartMenuItem(m_menu.item("mnuBaseLapColor"));
}

void TfrmGraphAnalysis::setLineWidth()
{
    const QString answer = ask(QStringLiteral("Set Graph Line Width"), QStringLiteral("Graph Line Width"),
                               QString::number(GraphLineWidth))
                               .value_or(QString());
    int32_t v = 0;
    // A bad number is reported before anything is changed, so the lines keep their width.
    if (!TryParseInt32(answer.trimmed(), v)) {
        lv::ShowMessage(QStringLiteral("Invalid integer:") + answer + QStringLiteral(". Please try again."),
                        lv::MessageKind::Error, this);
        return;
    }
    GraphLineWidth = v;
    for (int i = 0; i < dbcLapTimes->seriesCount(); ++i) {
        graph::TChartSeries& s = dbcLapTimes->series(i);
        // Zero or less hides the lines through their transparency and leaves LineWidth alone, so a
        // later positive width makes them visible again.
        if (GraphLineWidth <= 0) {
            s.Transparency = 100;
            continue;
        }
        s.Transparency = 0;
        if (s.LineWidth > 0) {
            // Lines of offset and lap-down cars are drawn twice as wide. With a width of 2,
            // "12-5s" and "12-1 Lap" get 4, while "3-Lap", a laps-behind-leader line, contains
            // "-Lap" and gets 2.
            const bool twice = s.Title.contains(u'-') && !s.Title.contains(QLatin1String("-Lap"));
            s.LineWidth = twice ? 2 * GraphLineWidth : GraphLineWidth;
        }
    }
    dbcLapTimes->repaintChart();
}

void TfrmGraphAnalysis::setPointSize()
{
    const QString answer = ask(QStringLiteral("Graph Point Size"), QStringLiteral("Graph Point Size"),
                               QString::number(GraphPointSize))
                               .value_or(QString());
    int32_t v = 0;
    if (!TryParseInt32(answer.trimmed(), v))
        return;
    GraphPointSize = v;
    for (int i = 0; i < dbcLapTimes->seriesCount(); ++i) {
        graph::TChartSeries& s = dbcLapTimes->series(i);
        // Stops at the first series that is not a line, so that one and those after it keep their
        // point size.
        if (s.kind() != graph::TSeriesKind::Line)
            break;
        s.PointSize = GraphPointSize;
    }
    dbcLapTimes->repaintChart();
}

// Keeps as many series as there are cars in CarList and removes the rest from the end. This fits
// charts that draw the car lines first and the reference lines after them.
void TfrmGraphAnalysis::TrimSeries()
{
    const bool was = dbcLapTimes->AutoRepaint;
    // Repainting is held back so that the chart is not drawn for each removed series; the former
    // setting is restored afterwards.
    dbcLapTimes->AutoRepaint = false;
    while (dbcLapTimes->seriesCount() > CarList.size())
        dbcLapTimes->removeSeries(dbcLapTimes->seriesCount() - 1);
    dbcLapTimes->AutoRepaint = was;
}

// ---- axes -----------------------------------------------------------------------------------

void TfrmGraphAnalysis::SetMinMax()
{
    // A copy of the range on screen. It goes on giving the old limits while the axis itself is
    // changed below.
    const graph::TAxisRange now = dbcLapTimes->shownRange(graph::TAxisSide::Left);
    const double max = now.Max;
    const double min = now.Min;
    const bool gap = m_menu.checked("mnuGapAnalysis");
    QString word = QStringLiteral("LapTime");
    if (gap)
        word = QStringLiteral("Gap");
    else if (m_menu.checked("mnuLapTimeAnalysis") && m_menu.checked("mnuGraphAsSpeed"))
        word = QStringLiteral("Speed");
    const bool gapOnTop = gap && m_menu.checked("mnuLeaderOnTop");
    const QString g = popups::GeneralText(min);
    const QString G = popups::GeneralText(max);
    // The first prompt asks the maximum (a gap chart with the leader on top: its
    // axis is reversed, so the first answer is the new minimum).
    const QString firstRel = gap ? QStringLiteral(" (<") + G : QStringLiteral(" (>") + g;
    const QString secondRel = gap ? QStringLiteral(" (>") + g : QStringLiteral(" (<") + G;
    const std::optional<QString> a1 = ask(QStringLiteral("Maximum ") + word + QStringLiteral(" to Display"),
                                          QStringLiteral("Maximum ") + word + QStringLiteral(" to Display") + firstRel
                                              + QStringLiteral("), 0 to reset."),
                                          gapOnTop ? g : G);
    const std::optional<double> v1 = popups::ReadNumber(a1.value_or(QString()));
    // Both answers are read before the axis is touched, so an unreadable one at either prompt
    // leaves the scale as it was.
    if (!v1)
        return;
    const std::optional<QString> a2 = ask(QStringLiteral("Minimum ") + word + QStringLiteral(" to Display"),
                                          QStringLiteral("Minimum ") + word + QStringLiteral(" to Display") + secondRel
                                              + QStringLiteral("), 0 to reset."),
                                          gapOnTop ? G : g);
    const std::optional<double> v2 = popups::ReadNumber(a2.value_or(QString()));
    if (!v2)
        return;
    // With the leader on top the answers change places. First -20, then 5 gives an axis from -20
    // to 5; on other charts the first answer is the maximum.
    const double newMax = gapOnTop ? *v2 : *v1;
    const double newMin = gapOnTop ? *v1 : *v2;
    graph::TAxisRange& left = dbcLapTimes->Left;
    // Zero hands this end back to automatic scaling, so 0 itself cannot be set as a fixed limit.
    if (newMax == 0) {
        left.AutomaticMax = true;
    } else {
        left.AutomaticMax = false;
        left.Max = newMax;
    }
    const double maxNow = left.AutomaticMax ? now.Max : left.Max;
    if (newMin == 0 || min > maxNow) {
        left.AutomaticMin = true;
    } else {
        left.AutomaticMin = false;
        left.Min = newMin;
    }
    RefreshChart(m_menu.item("mnuSetMinMax"));
}

// ---- exports --------------------------------------------------------------------------------

int TfrmGraphAnalysis::TimeDecimals()
{
    // At a resolution of 10 one tick is a ten-thousandth of a second, which takes four decimals to
    // show; otherwise milliseconds are enough.
    return LiveSessionInfo.TimeResolution == 10 ? 4 : 3;
}

// Copies titles and coordinates into plain data for the clipboard and CSV texts, so both exports
// hold the same points. Colours and labels are left out.
std::vector<graph::TSeriesData> TfrmGraphAnalysis::ExportSeries() const
{
    std::vector<graph::TSeriesData> out;
    out.reserve(size_t(dbcLapTimes->seriesCount()));
    for (int i = 0; i < dbcLapTimes->seriesCount(); ++i) {
        const graph::TChartSeries& s = dbcLapTimes->series(i);
        graph::TSeriesData d;
        d.Title = s.Title;
        d.XDateTime = s.XDateTime;
        d.X.reserve(s.Points.size());
        d.Y.reserve(s.Points.size());
        for (const graph::TChartPoint& p : s.Points) {
            d.X.push_back(p.X);
            d.Y.push_back(p.Y);
        }
        out.push_back(std::move(d));
    }
    return out;
}

void TfrmGraphAnalysis::CopyDatatoClipboard()
{
    const QString text = graph::ChartDataClipboardText(ExportSeries(), TimeDecimals());
    // With nothing to export the clipboard keeps what it held.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TfrmGraphAnalysis::CopyImageToClipboard()
{
    QApplication::clipboard()->setImage(dbcLapTimes->image());
}

void TfrmGraphAnalysis::SaveCSV()
{
    const std::optional<QString> file =
        popups::AskSaveFile(this, QStringLiteral("Save CSV"), QStringLiteral("CSV (*.csv);;All Files (*)"), QStringLiteral("csv"));
    if (!file || file->isEmpty())
        return;
    const QString text = graph::ChartDataCsvText(ExportSeries(), TimeDecimals());
    // Written whole or not at all: a file that cannot be made is reported and left as it was.
    QSaveFile out(*file);
    const QByteArray bytes = text.toUtf8();
    // The tests run from left to right and stop at the first failure. Until commit succeeds the
    // target file is untouched, so a short write, for instance on a full disk, does not damage an
    // existing file.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        lv::ShowMessage(QStringLiteral("Cannot create file \"") + *file + QStringLiteral("\". ") + out.errorString(),
                        lv::MessageKind::Error, this);
    }
}

void TfrmGraphAnalysis::mnuPrintClick()
{
    // Remembered and restored at the end. A graph that stays on top could otherwise cover the
    // print dialog.
    const bool onTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    const auto setOnTop = [this](bool on) {
        if (isWindow())
            lv::changeWindowFlags(this, windowFlags().setFlag(Qt::WindowStaysOnTopHint, on));
    };
    setOnTop(false);
    // Functions set in PopupDialogs come first: PrintWindow replaces the whole job, Print just the
    // choice of printer.
    if (popups::PopupDialogs().PrintWindow) {
        popups::PopupDialogs().PrintWindow(this);
    } else {
        QPrinter printer;
        bool go = false;
        if (popups::PopupDialogs().Print) {
            go = popups::PopupDialogs().Print(printer);
        } else {
            QPrintDialog dialog(&printer, this);
            go = dialog.exec() == QDialog::Accepted;
        }
        if (go) {
            QPainter painter(&printer);
            // The viewport is in the printer's own pixels, so shares of it give the same margins
            // at any resolution. A page of 1000 by 2000 gives an area of 520 by 1400 placed at
            // 240, 300.
            const QRect page = painter.viewport();
            // Margins of 24, 15, 24 and 15 per cent, left, top, right, bottom.
            const QRect area(page.width() * 24 / 100, page.height() * 15 / 100, page.width() * 52 / 100,
                             page.height() * 70 / 100);
            dbcLapTimes->print(painter, area);
        }
    }
    setOnTop(onTop);
}

// ---- look -----------------------------------------------------------------------------------

void TfrmGraphAnalysis::toggleMenuItem()
{
    // A docked window has no frame of its own to change; the ticks stay set.
    if (!isWindow())
        return;
    const bool onTop = m_menu.checked("mnuStayOnTop");
    const bool frameless = m_menu.checked("mnuHideBorders");
    // Both flags are changed in one call, so the window is rebuilt once and not twice.
    lv::changeWindowFlags(this, windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop).setFlag(Qt::FramelessWindowHint, frameless));
}

// Sets the colours without painting, so that loading can use it before the window is shown.
// Reference lines without a car colour take theirs from the background when they are built and
// follow at the next refresh.
void TfrmGraphAnalysis::applyDarkMode()
{
    const bool dark = m_menu.checked("mnuDarkMode");
    dbcLapTimes->BackColor = dark ? clBlack : clWhite;
    dbcLapTimes->TextColor = dark ? clWhite : clBlack;
    dbcLapTimes->FrameColor = dbcLapTimes->TextColor;
}

void TfrmGraphAnalysis::togglDarkMode()
{
    applyDarkMode();
    dbcLapTimes->repaintChart();
}

void TfrmGraphAnalysis::mnuTestClick()
{
    // Acts on an empty chart only; lines already drawn are merely repainted.
    if (dbcLapTimes->seriesCount() == 0) {
        graph::TChartSeries& s = dbcLapTimes->addSeries(graph::TSeriesKind::Line);
        s.Title = QStringLiteral("Telemetry Test");
        s.PointSize = GraphPointSize;
        s.LineWidth = GraphLineWidth;
        // The lap distance of the session's telemetry rows, labelled with their time.
        if (dbSession && dbSession->isOpen()) {
            // Bound as the LIMIT of the query, so a long log does not fill memory or block the
            // window for long.
            constexpr int kMaxRows = 100000; // a test plot, not the whole log
            lv::Statement st = dbSession->prepare(QStringLiteral("SELECT Distance, TOD FROM ")
                                                  + lv::sqlQuoteIdentifier(u"Telemetry") + QStringLiteral(" LIMIT ?1"));
            if (st.isValid()) {
                st.bindInt(1, kMaxRows);
                std::vector<graph::TChartPoint> points;
                // X is the number of points gathered so far, which numbers the rows 0, 1, 2 and so
                // on. The row's time becomes the label.
                while (st.step() == lv::Statement::Row)
                    points.push_back({double(points.size()), st.doubleValue(0), graph::clSeriesColor, st.textValue(1)});
                s.replace(std::move(points));
            }
        }
    }
    dbcLapTimes->repaintChart();
}

void TfrmGraphAnalysis::showChartEditor()
{
    // Window-modal and not waited for: the chart goes on answering its timer meanwhile.
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("ChartEditor"));
    // The dialog deletes itself when it closes, so no pointer to it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Chart Editor"));
    auto* form = new QFormLayout(dialog);
    // Adds one labelled field. The label doubles as the field's object name, by which it can be
    // found.
    const auto line = [dialog, form](const QString& label, const QString& text) {
        auto* edit = new QLineEdit(text, dialog);
        edit->setObjectName(label);
        form->addRow(label, edit);
        return edit;
    };
    QLineEdit* title = line(QStringLiteral("Title"), dbcLapTimes->Title);
    QLineEdit* sub = line(QStringLiteral("Subtitle"), dbcLapTimes->SubTitle);
    QLineEdit* left = line(QStringLiteral("Left axis"), dbcLapTimes->LeftTitle);
    QLineEdit* bottom = line(QStringLiteral("Bottom axis"), dbcLapTimes->BottomTitle);
    QLineEdit* right = line(QStringLiteral("Right axis"), dbcLapTimes->RightTitle);
    std::vector<QLineEdit*> series;
    for (int i = 0; i < dbcLapTimes->seriesCount(); ++i)
        series.push_back(line(QStringLiteral("Series ") + QString::number(i + 1), dbcLapTimes->series(i).Title));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Guards the handler against a chart that is gone by the time the dialog is accepted.
    QPointer<graph::TChart> chart = dbcLapTimes;
    connect(dialog, &QDialog::accepted, this, [chart, title, sub, left, bottom, right, series] {
        if (!chart)
            return;
        chart->Title = title->text();
        chart->SubTitle = sub->text();
        chart->LeftTitle = left->text();
        chart->BottomTitle = bottom->text();
        chart->RightTitle = right->text();
        // Refreshes may add or remove series while the dialog is open, so the loop stops at the
        // shorter count. Titles are assigned by position, not by car.
        for (size_t i = 0; i < series.size() && int(i) < chart->seriesCount(); ++i)
            chart->series(int(i)).Title = series[i]->text();
        chart->repaintChart();
    });
    dialog->open();
}

// Keeps the order of WindowsOf, which cascadeFromPreviousGraph relies on when it takes the last
// entry as the graph opened last. A window already destroyed casts to null and is left out.
QList<TfrmGraphAnalysis*> GraphWindows()
{
    QList<TfrmGraphAnalysis*> out;
    for (const QPointer<QWidget>& w : WindowsOf(QStringLiteral("Graph"))) {
        if (auto* g = qobject_cast<TfrmGraphAnalysis*>(w.data()))
            out << g;
    }
    return out;
}
