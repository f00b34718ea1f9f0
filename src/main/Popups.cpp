// The main window's PopUps, Telemetry and Windows menus, its dock sites, and
// arranging, undocking, closing and finding windows. Each pop-up comes from
// its row of the window registry (shell/WindowKinds.h), which the program
// fills and which keeps the windows of each kind; a command whose row is
// empty does nothing.

#include "main/MainWindow.h"

#include "main/MenuItems.h"
#include "main/PopupLayout.h"
#include "shell/PopupLinks.h"
#include "main/ResultsGridView.h"
#include "shell/StartupWindows.h"
#include "shell/Shell.h"
#include "shell/WindowKinds.h"
#include "model/Globals.h"
#include "platform/Install.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/Panel.h"
#include "platform/ui/WindowHelpers.h"
#include "util/ui/FormState.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QTimer>
#include <QTabWidget>
#include <QWindow>

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

// The layout items in the order in which they are tried: the last checked wins.
const char* const kLayoutFiles[][2] = {
    {"mnuRaceOval", "_RaceOval.ini"},         {"mnuPracticeOval", "_PracticeOval.ini"},
    {"mnuQualifyingOval", "_QualifyingOval.ini"}, {"mnuRaceRoad", "_RaceRoad.ini"},
    {"mnuPracticeRoad", "_PracticeRoad.ini"}, {"mnuQualifyingRoad", "_QualifyingRoad.ini"},
};

const char* const kAlignmentItems[] = {"mnuTelemetryTopLeft", "mnuTelemetryTopRight", "mnuTelemetryCenter",
                                       "mnuTelemetryBottomLeft", "mnuTelemetryBottomRight"};

// Every window opens on the screen it opens on: as it is shown for the first
// time it is made no larger than the screen's free area (a window taller than
// a small screen would hide its buttons below the edge) and moved onto it,
// unless the user left it there: a window at a place from its settings that
// fits the free area comes back there, also partly off the screen. A pop-up
// window with no place of its own also gets a first place where the user sees
// it: otherwise it opens at the desktop's top-left corner, over the main
// window's menu. A window has no place of its own when its settings
// hold none (lv::HasSavedPlace, also for a place at the desktop's corner) and
// nothing moved it; such a window whose pages scroll first opens as large as
// they are, where the screen has room. The main window keeps its own rule (its
// height may pass the free area by a little), dialogs place themselves over
// their parent, and a docked window is no window of its own.
//
// Windows are placed by their frames (lv::moveFrameTo). Until the window
// manager has framed a window its frame is taken from the program's other
// windows, or none: a window that changes its size before it is on the screen
// (one that widens for the page it shows) is placed again, and so is one just
// framed (lv::whenFramed), with its own frame known.
class TFirstPlacement : public QObject {
public:
    explicit TFirstPlacement(QMainWindow* main) : QObject(main), m_main(main) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (watched->isWidgetType())
                firstShown(static_cast<QWidget*>(watched));
            break;
        case QEvent::Move:
            // Moved by the program since its first place (a further graph window
            // beside the one before, a place restored once more, a drag before it
            // was framed): that place is its own. One given outside the placing
            // path is taken as asked there. The window system's reports of places
            // are left out, as for sizes.
            if (watched->isWidgetType() && !m_placing && !event->spontaneous()) {
                auto* w = static_cast<QWidget*>(watched);
                const auto settling = m_settling.find(w);
                if (settling != m_settling.end() && w->isWindow()) {
                    const QPoint frame = lv::frameRect(w).topLeft();
                    if (settling->Given && frame != *settling->Given)
                        settling->OwnPlace = true;
                    if (lv::askedFrameCorner(w) != frame)
                        lv::moveFrameTo(w, frame);
                }
            }
            break;
        case QEvent::Resize:
            if (watched->isWidgetType() && m_settling.contains(static_cast<QWidget*>(watched))) {
                auto* w = static_cast<QWidget*>(watched);
                if (!w->isWindow())
                    m_settling.remove(w); // docked before it was on the screen
                else if (!m_placing && !event->spontaneous())
                    placeOnceResized(w);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void firstShown(QWidget* w)
    {
        if (w == m_main || !w->isWindow() || qobject_cast<QDialog*>(w) || w->property(kPlaced).toBool())
            return;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Tool && type != Qt::Dialog)
            return;
        w->setProperty(kPlaced, true);
        const bool ownPlace = lv::HasSavedPlace(w) || w->testAttribute(Qt::WA_Moved);
        if (!ownPlace)
            openFull(w);
        m_settling.insert(w, TSettling{ownPlace, std::nullopt});
        connect(w, &QObject::destroyed, this, [this, w] { m_settling.remove(w); });
        place(w);
        // Framed by the window manager: placed once more with its own frame and the main
        // window's, then left to the user. A first place lies below the main window's menu
        // bar, which stands where Qt sees it only once the main window is framed too: till
        // then the window waits for its frame, and a rule placing another window from
        // this one (a further graph window's) waits with it for this last place.
        lv::awaitFrameOf(w, m_main);
        lv::whenFramed(w, [self = QPointer<TFirstPlacement>(this), window = QPointer<QWidget>(w)] {
            if (!self || !window || !self->m_settling.contains(window))
                return;
            self->place(window, true);
            self->m_settling.remove(window);
        });
    }

    // The window changed its own size (it widened for the page it shows): placed
    // again once the change is laid out, as this filter sees the event before
    // the window's layout does. The window system's reports of sizes are left
    // out: they may tell of an earlier size after a later one was asked for,
    // and the place given once the window is framed takes the size it ends with.
    void placeOnceResized(QWidget* w)
    {
        if (m_resized.contains(w))
            return;
        m_resized.insert(w);
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(w), w] {
            m_resized.remove(w);
            if (window && m_settling.contains(window))
                place(window);
        });
    }

    // `framedNow`: the window was just framed, and the window manager may have
    // moved it on the way (onto the screen): that is no place of its own.
    // Where the window stands is where the program last put it, as the window
    // system may yet report an earlier place.
    void place(QWidget* w, bool framedNow = false)
    {
        if (m_placing || !w->isWindow())
            return;
        const QScopedValueRollback<bool> placing(m_placing, true);
        // A place read from the settings after the window was shown (a scoreboard's) is its own too,
        // and so is one given since its first place by another (a further graph window's, beside the
        // one before, or a place restored once more).
        const auto settling = m_settling.find(w);
        bool ownPlace = settling == m_settling.end() || settling->OwnPlace || lv::HasSavedPlace(w);
        if (!ownPlace && !framedNow && settling->Given && lv::askedFrameCorner(w) != settling->Given)
            ownPlace = settling->OwnPlace = true;
        // A window placed by nobody opens on the main window's screen, any other where it stands.
        const QScreen* screen = ownPlace ? QGuiApplication::screenAt(lv::frameRect(w).center()) : nullptr;
        if (!screen)
            screen = m_main->screen();
        const QRect available = screen ? screen->availableGeometry() : lv::desktopRect();
        if (ownPlace) {
            // A place read from the settings is where the user left the window,
            // also partly off the screen: it comes back there, its title bar on a
            // screen. A window larger than the free area, or placed by the program,
            // is made whole on the screen: the size first, then the place.
            const QPoint corner = lv::askedFrameCorner(w).value_or(lv::frameRect(w).topLeft());
            const QSize before = w->size();
            const QRect fitted = fitSize(w, available, corner);
            if (lv::HasSavedPlace(w) && w->size() == before) {
                const bool normal = !(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
                lv::placeWindow(w, normal ? QRect(corner, w->size()) : lv::normalBounds(w), lv::desktopRuleOf(w));
            } else if (fitted.topLeft() != corner || fitted.topLeft() != lv::frameRect(w).topLeft())
                lv::moveFrameTo(w, fitted.topLeft());
            return;
        }
        // A first place is below the main window's menu bar: the window is no taller than the room there.
        const QWidget* menu = m_main->menuWidget();
        const int menuBottom = menu ? menu->mapToGlobal(QPoint(0, menu->height())).y() : m_main->geometry().top();
        QRect below = available;
        if (menuBottom > below.top() && menuBottom < below.bottom())
            below.setTop(menuBottom);
        QRect fitted = fitSize(w, below);
        // Pages cut there scroll down: the window is wider by the scroll bar, so they do not also scroll sideways.
        if (const int whole = lv::scrolledPagesSize(w, below.size()).width(); whole > w->width()) {
            lv::resizeWindow(w, QSize(whole, w->height()));
            fitted = fitSize(w, below);
        }
        std::vector<QPoint> taken;
        for (QWidget* other : QApplication::topLevelWidgets()) {
            if (other != w && other != m_main && other->isVisible())
                taken.push_back(lv::frameRect(other).topLeft());
        }
        const QPoint at = FirstPopupPlace(lv::frameRect(m_main), menuBottom, fitted.size(), available, taken);
        lv::moveFrameTo(w, at);
        settling->Given = at;
    }

    // A window whose pages scroll (lv::scrollableArea) as large as its pages are;
    // the screen's free area bounds it next.
    static void openFull(QWidget* w)
    {
        QSize extra(0, 0);
        for (const QScrollArea* area : w->findChildren<QScrollArea*>()) {
            if (!area->property(lv::kOpensFull).toBool() || !area->widget() || area->window() != w)
                continue;
            const QSize want = area->widget()->sizeHint().expandedTo(area->widget()->minimumSizeHint());
            extra = extra.expandedTo(want - area->viewport()->size());
        }
        if (extra.width() > 0 || extra.height() > 0)
            lv::resizeWindow(w, w->size() + extra.expandedTo(QSize(0, 0)));
    }

    // Resizes the window to fit; returns where its frame fits (from `corner`, when given).
    static QRect fitSize(QWidget* w, const QRect& available, std::optional<QPoint> corner = std::nullopt)
    {
        QRect frame = lv::frameRect(w);
        if (corner)
            frame.moveTopLeft(*corner);
        const QSize border = frame.size() - w->size();
        const QRect fitted = FitFrameOnScreen(frame, w->minimumSize() + border, available);
        if (fitted.size() != frame.size())
            lv::resizeWindow(w, fitted.size() - border);
        return QRect(fitted.topLeft(), lv::frameRect(w).size());
    }

    static constexpr const char* kPlaced = "lvFirstPlaced";
    QMainWindow* m_main;
    // Windows shown and not yet on the screen: whether each has a place of its
    // own, and the first place given to one that has none.
    struct TSettling {
        bool OwnPlace = false;
        std::optional<QPoint> Given;
    };
    QHash<QWidget*, TSettling> m_settling;
    QSet<QWidget*> m_resized; // placed again once their change of size is laid out
    bool m_placing = false;
};

// A display's place: read as the frame's corner and the client's size (pos,
// size), so it is written the same way, or each layout would creep by the frame.
// A place of the layouts is the frame's corner and the inside's size, as the settings keep it.
void placeDisplay(QWidget* w, const QRect& place)
{
    lv::setWindowBounds(w, place);
}

// The displays still open, with where each stands.
std::vector<QWidget*> openDisplays(const QList<QPointer<QWidget>>& list, std::vector<QRect>& places)
{
    std::vector<QWidget*> windows;
    for (const QPointer<QWidget>& w : list) {
        if (w) {
            places.push_back(w->isWindow() ? lv::normalBounds(w) : w->geometry());
            windows.push_back(w);
        }
    }
    return windows;
}

} // namespace

// ---- the commands of the numbered pop-ups --------------------------------------------------

namespace {

const QString kScoreboard = QStringLiteral("Scoreboard");
const QString kClock = QStringLiteral("Clock");
const QString kTelemDisplay = QStringLiteral("TelemDisplay");
const QString kMap = QStringLiteral("Map");
const QString kGraph = QStringLiteral("Graph");

// Opens a single window of a registered kind, or shows the one there is.
QWidget* openWindowKind(TfrmMain& main, const QString& kindName)
{
    const TWindowKind* kind = FindWindowKind(kindName);
    if (!kind)
        return nullptr;
    QWidget* w = FindWindowOf(kindName, &main);
    if (!w) {
        w = CreateWindowOf(kindName, 0);
        if (!w)
            return nullptr;
        if (w->objectName().isEmpty())
            w->setObjectName(QString::fromLatin1(kind->Name));
        if (kind->LoadSettings)
            kind->LoadSettings(w, ProgramSettingsFile(), QString::fromLatin1(kind->SettingsSection));
    }
    main.TogglePopupForm(w);
    return w;
}

void addCustom()
{
    const TWindowKind* kind = FindWindowKind(kClock);
    QWidget* w = AddWindowOf(kClock);
    if (!w)
        return;
    const int tag = int(WindowsOf(kClock).size()) - 1;
    w->setProperty("Tag", tag);
    w->show();
    // Read from the settings file as it stands; nothing is written back here.
    if (kind->LoadSettings)
        kind->LoadSettings(w, SettingsBaseName + QStringLiteral(".ini"), QStringLiteral("Clock_") + QString::number(tag));
}

void addTelemDisplay()
{
    const TWindowKind* kind = FindWindowKind(kTelemDisplay);
    QWidget* w = AddWindowOf(kTelemDisplay);
    if (!w)
        return;
    w->show();
    // From the menu: the display asks for its car.
    if (kind->SetCarNo)
        kind->SetCarNo(w, QString(), true);
}

void setTelemetryAlignment(TfrmMain& main)
{
    std::vector<QRect> displays;
    const std::vector<QWidget*> windows = openDisplays(WindowsOf(kTelemDisplay), displays);
    TTelemetryAlignment a = TTelemetryAlignment::TopLeft;
    for (int k = 0; k < 5; ++k) {
        if (main.menus().checked(QString::fromLatin1(kAlignmentItems[k])))
            a = TTelemetryAlignment(k);
    }
    const QRect desktop = main.TelemetryDesktop.isValid() ? main.TelemetryDesktop : lv::desktopRect();
    const std::vector<QRect> places = AlignTelemetryBlock(desktop, displays, a);
    for (size_t k = 0; k < places.size(); ++k)
        placeDisplay(windows[k], places[k]);
}

void telemetryAllCars(TfrmMain& main)
{
    const TWindowKind* kind = FindWindowKind(kTelemDisplay);
    if (!kind || !kind->Create)
        return;
    const int cars = LiveCompetitors.length();
    const std::optional<QString> reply = main.askText(QStringLiteral("Add All Telemetry, ") + QString::number(cars)
                                                          + QStringLiteral(" cars."),
                                                      QStringLiteral("Enter the number of columns x rows"), QString());
    const QString answer = reply.value_or(QString()).trimmed().toLower();
    int columns = 0;
    int rows = 0;
    if (!ReadTelemetryPair(answer, columns, rows)) {
        // One display for the car named, switching cars by itself no more.
        QWidget* w = AddWindowOf(kTelemDisplay);
        if (!w)
            return;
        if (kind->SetCarNo)
            kind->SetCarNo(w, answer, false);
        if (kind->SetAutoSwitch)
            kind->SetAutoSwitch(w, false);
        w->show();
        return;
    }
    if (columns < 1 || rows < 1) {
        lv::ShowMessage(QStringLiteral("Invalid Columns (") + QString::number(columns) + QStringLiteral(") and Rows (")
                        + QString::number(rows) + QLatin1Char(')'));
        return;
    }
    CloseWindowsOf(kTelemDisplay);
    QList<QPointer<QWidget>>& displays = WindowsOf(kTelemDisplay);
    // 64 bits: "99999x99999" cannot wrap; never more displays than cars.
    const int count = int(std::min<int64_t>(cars, int64_t(columns) * int64_t(rows)));
    std::vector<QSize> sizes;
    for (int k = 0; k < count; ++k) {
        QWidget* w = AddWindowOf(kTelemDisplay);
        if (!w)
            break;
        sizes.push_back(w->size());
    }
    const QRect desktop = main.TelemetryDesktop.isValid() ? main.TelemetryDesktop : lv::desktopRect();
    const std::vector<QRect> places = TelemetryGridLayout(desktop, sizes, columns);
    for (size_t k = 0; k < places.size(); ++k) {
        QWidget* w = displays[qsizetype(k)];
        placeDisplay(w, places[k]);
        w->show();
    }
    setTelemetryAlignment(main);
    for (qsizetype k = 0; k < displays.size(); ++k) {
        if (displays[k] && kind->SetCarNo)
            kind->SetCarNo(displays[k], LiveCompetitors[int32_t(k)].CarNumber, false);
    }
}

void setTelemetryWindowSize(TfrmMain& main)
{
    std::vector<QRect> displays;
    const std::vector<QWidget*> windows = openDisplays(WindowsOf(kTelemDisplay), displays);
    if (windows.empty())
        return;
    const std::optional<QString> reply = main.askText(QStringLiteral("Set Telemetry Window Size, ")
                                                          + QString::number(LiveCompetitors.length()) + QStringLiteral(" cars."),
                                                      QStringLiteral("Enter the number of width x height"), QString());
    int width = 0;
    int height = 0;
    ReadTelemetryPair(reply.value_or(QString()), width, height);
    if (width < 1 || height < 1) {
        lv::ShowMessage(QStringLiteral("Invalid Size (Width:") + QString::number(width) + QStringLiteral(" Height:")
                        + QString::number(height) + QLatin1Char(')'));
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = main.TelemetryDesktop.isValid() ? main.TelemetryDesktop.width()
                                                            : (screen ? screen->geometry().width() : 1920);
    const std::vector<QRect> places = TelemetryWindowSizeLayout(screenWidth, displays, width, height);
    for (size_t k = 0; k < places.size(); ++k) {
        windows[k]->hide();
        placeDisplay(windows[k], places[k]);
        windows[k]->show();
    }
    setTelemetryAlignment(main);
}

void undockAll()
{
    for (const QPointer<QWidget>& w : WindowsOf(kScoreboard)) {
        if (w && !w->isWindow())
            lv::floatForm(w);
    }
    if (QWidget* table = StartupWindow("frmTelemetryTable"); table && !table->isWindow())
        lv::floatForm(table);
}

void selectWindow(const QAction* a)
{
    if (!a)
        return;
    const QString key = a->text().remove(QLatin1Char('&'));
    for (QWidget* f : lv::registeredForms()) {
        if (f->objectName() != key && f->objectName() != QStringLiteral("frm") + key)
            continue;
        if (f->isMinimized())
            f->showNormal();
        f->raise();
        lv::KeepFormOnDesktop(f);
        // The keyboard goes with it: the window is made the active one, not only raised.
        if (f->isVisible()) {
            f->activateWindow();
            f->setFocus(Qt::ActiveWindowFocusReason);
        }
        return;
    }
}

void resetWindowLocations()
{
    for (QWidget* f : lv::registeredForms()) {
        if (f->isWindow() && f->isVisible())
            lv::KeepFormOnDesktop(f);
    }
}

void showMainPage(TfrmMain& main)
{
    if (main.pgMaster->currentWidget() != main.tabMain)
        main.pgMaster->setCurrentWidget(main.tabMain);
    if (main.pgMain->currentIndex() != 0)
        main.pgMain->setCurrentIndex(0);
    if (main.isMinimized())
        main.showNormal();
}

// Clock windows linked to the map follow the main window (its move, Help > Test).
void moveLinkedWindows(TfrmMain& main)
{
    // Only while the refresh runs and the map draws here: a clock linked to a
    // map in its own window follows that window instead.
    if (!main.tmrDisplay || !main.tmrDisplay->isEnabled() || !main.MapExists() || !TrackMapHooks.MapDrawsInMainWindow
        || !TrackMapHooks.MapDrawsInMainWindow())
        return;
    const TWindowKind* kind = FindWindowKind(kClock);
    if (!kind || !kind->UpdateLinkedPosition)
        return;
    for (const QPointer<QWidget>& w : std::as_const(WindowsOf(kClock))) {
        if (w && w->isVisible())
            kind->UpdateLinkedPosition(w);
    }
}

// Showing a window the user asked for brings it forward: one already shown
// may stand behind the main window, where show() alone leaves it.
void showInFront(QWidget* w)
{
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
}

// File > "Track Editor" and Options > "Set Fuel Economy": pages of the setup window.
void showTrackEditor()
{
    if (!SetupLink || !SetupLink->Window())
        return;
    SetupLink->SelectPage(QStringLiteral("tabTrackEditor"));
    showInFront(SetupLink->Window());
}

void setFuelEconomy()
{
    if (!SetupLink || !SetupLink->Window())
        return;
    QWidget* setup = SetupLink->Window();
    if (setup->isHidden())
        setup->show();
    setup->raise();
    SetupLink->SelectPage(QStringLiteral("tabPitStops"));
}

} // namespace

QString TfrmMain::TimingWindowSettingsFile() const
{
    // A template being loaded: its own sections.
    if (!m_templateFile.isEmpty())
        return m_templateFile;
    QString file = ProgramSettingsFile();
    const char* suffix = nullptr;
    for (const auto& [name, ending] : kLayoutFiles) {
        if (m_menu.checked(QString::fromLatin1(name)))
            suffix = ending;
    }
    if (suffix && file.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive)) {
        file.chop(4);
        file += QLatin1String(suffix);
    }
    return file;
}

void TfrmMain::OpenTimingWindow(QObject*)
{
    const TWindowKind* kind = FindWindowKind(kScoreboard);
    if (!kind || !kind->Create)
        return;
    int i = 0;
    QWidget* w = ReuseWindowOf(kScoreboard, i);
    if (!w)
        return;
    w->setProperty("Tag", i);
    w->setObjectName(QStringLiteral("F7_") + QString::number(i));
    w->setFont(sgdSessionResults->font());
    w->setProperty("RowSpace", RowSpace);
    w->setProperty("RowHeight", sgdSessionResults->verticalHeader()->defaultSectionSize());
    if (kind->SetupColumns)
        kind->SetupColumns(w);
    w->show();
    if (kind->LoadSettings)
        kind->LoadSettings(w, TimingWindowSettingsFile(), QStringLiteral("TimingWindow_") + QString::number(i));
}

void TfrmMain::AddTrackMapWindow()
{
    const TWindowKind* kind = FindWindowKind(kMap);
    if (!kind || !kind->Create)
        return;
    int i = 0;
    QWidget* w = ReuseWindowOf(kMap, i);
    if (!w)
        return;
    w->setProperty("Tag", i);
    w->setWindowTitle(QStringLiteral("Track Map ") + QString::number(i));
    w->setObjectName(QStringLiteral("Map_") + QString::number(i));
    if (kind->LoadSettings)
        kind->LoadSettings(w, ProgramSettingsFile(), QStringLiteral("Map_") + QString::number(i));
    w->show();
}

void TfrmMain::AddGraphWindow()
{
    const TWindowKind* kind = FindWindowKind(kGraph);
    if (!kind || !kind->Create)
        return;
    // Each click opens one more window, in a new slot; the window names its own section.
    QWidget* w = AddWindowOf(kGraph);
    if (!w)
        return;
    const int slot = int(WindowsOf(kGraph).size()) - 1;
    w->setProperty("Tag", slot);
    if (kind->LoadSettings)
        kind->LoadSettings(w, ProgramSettingsFile(), w->objectName());
    w->show();
}

// ---- showing, undocking, closing and finding ------------------------------------------------

void TfrmMain::placeNewPopups()
{
    new TFirstPlacement(this);
}

void TfrmMain::TogglePopupForm(QWidget* form)
{
    if (!form)
        return;
    if (form->isVisible() && form->isMinimized()) {
        form->showNormal();
        form->raise();
        return;
    }
    if (form->isWindow()) {
        form->setVisible(!form->isVisible());
    } else {
        // Docked: a window in a panel toggles; on a tab it is revealed with every tab above it.
        bool inPanel = false;
        for (const lv::DockParent& p : lv::dockParents(form)) {
            if (p.Kind == lv::DockParentKind::TabSheet || p.Kind == lv::DockParentKind::Form)
                break;
            if (p.Kind == lv::DockParentKind::Panel) {
                inPanel = true;
                break;
            }
        }
        if (inPanel) {
            form->setVisible(!form->isVisible());
        } else {
            lv::revealForm(form);
            form->show();
            if (QWidget* host = form->window(); host && host != this)
                host->setFont(pnlSplits->font());
        }
    }
    // Focus only: asking the window system to activate a window that may be
    // freed before the answer comes is not safe on every platform.
    if (form->isVisible())
        form->setFocus(Qt::ActiveWindowFocusReason);
    else
        setFocus(Qt::ActiveWindowFocusReason);
}

void TfrmMain::CloseAllPopups(QObject*)
{
    CloseWindowsOf(kScoreboard);
    CloseWindowsOf(kClock);
    CloseWindowsOf(kTelemDisplay);
    if (QWidget* alert = StartupWindow("frmAlert")) {
        if (!alert->isVisible())
            alert->show();
        alert->close();
    }
}

void TfrmMain::updateWindowsList(QObject*)
{
    QAction* windows = m_menu.item(QStringLiteral("mnuWindows"));
    if (!windows || !windows->menu())
        return;
    QMenu* menu = windows->menu();
    for (const QPointer<QAction>& a : m_windowItems)
        delete a.data();
    m_windowItems.clear();
    const QList<QWidget*> forms = lv::registeredForms();
    for (QWidget* f : forms) {
        // Floating, shown, and not the main window: docked and hidden windows are not listed.
        if (f == this || !f->isWindow() || !f->isVisible())
            continue;
        QString caption = f->objectName();
        if (caption.startsWith(QLatin1String("frm")))
            caption.remove(0, 3);
        QAction* a = menu->addAction(caption);
        a->setProperty("Tag", lv::formIndex(f));
        a->setProperty("windowItem", true);
        connect(a, &QAction::triggered, this, [a] { selectWindow(a); });
        m_windowItems.append(a);
    }
}

void TfrmMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    moveLinkedWindows(*this);
}

// ---- dock sites and menu items ---------------------------------------------------------------

void TfrmMain::createDockSites()
{
    auto* master = new lv::DockSite(pgMaster, QStringLiteral("pgMaster"));
    master->setDropHandler([this](QWidget* dropped) {
        // A map window on a page of its own needs no border.
        if (TrackMapHooks.DroppedOnMaster)
            TrackMapHooks.DroppedOnMaster(dropped);
        // "Main" shows its tab only beside another page.
        if (pgMaster->count() < 2) {
            pgMaster->setCurrentWidget(tabMain);
            pgMaster->setTabVisible(pgMaster->indexOf(tabMain), false);
        } else {
            pgMaster->setTabVisible(pgMaster->indexOf(tabMain), true);
        }
    });
    master->setUndockRule([this](QWidget*) {
        if (lv::dockingLocked())
            return false;
        // The leaving page still counts.
        if (pgMaster->count() < 3)
            pgMaster->setCurrentWidget(tabMain);
        else
            pgMaster->setTabVisible(pgMaster->indexOf(tabMain), true);
        return true;
    });
    new lv::DockSite(pgMain, QStringLiteral("pgMain"));

    // The strips beside the pages (the client area holds them side by side)
    // and beside the results: only the running order goes there, by its own code.
    auto* client = new QWidget(this);
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (QWidget* pages = takeCentralWidget())
        row->addWidget(pages, 1);
    setCentralWidget(client);
    for (QWidget* container : {client, static_cast<QWidget*>(pnlTop)}) {
        auto* strip = new lv::DockSite(container, QLatin1String(container == client ? kMainStripSite : kResultsStripSite));
        strip->setAcceptRule([](QWidget*) { return false; });
        strip->setUndockRule([](QWidget*) { return false; });
    }
}

void TfrmMain::connectPopupItems()
{
    m_menu.on("mnuScoreboard", [this] { OpenTimingWindow(nullptr); });
    m_menu.on("mnuAddCustom", [] { addCustom(); });
    m_menu.on("mnuAddTelemDisplay", [] { addTelemDisplay(); });
    m_menu.on("mnuTelemetryAllCars", [this] { telemetryAllCars(*this); });
    m_menu.on("mnuSetWindowSize", [this] { setTelemetryWindowSize(*this); });
    for (const char* name : kAlignmentItems)
        m_menu.on(name, [this] { setTelemetryAlignment(*this); });
    m_menu.on("mnuTelemetryTable", [this] { TogglePopupForm(StartupWindow("frmTelemetryTable")); });
    m_menu.on("mnuUndockAll", [] { undockAll(); });
    m_menu.on("mnuCloseAllPopups", [this] { CloseAllPopups(nullptr); });
    m_menu.on("mnuResetWindowLocations", [] { resetWindowLocations(); });
    m_menu.on("mnuMain", [this] { showMainPage(*this); });
    m_menu.on("mnuMinimize", [this] { showMinimized(); });
    m_menu.on("est1", [this] { moveLinkedWindows(*this); });
    m_menu.on("mnuMapLegend", [] {
        if (QWidget* legend = StartupWindow("frmLegend"))
            showInFront(legend);
    });
    m_menu.on("mnuTrackEditor", [] { showTrackEditor(); });
    m_menu.on("mnuSetFuelEconomy", [] { setFuelEconomy(); });
    m_menu.on("mnuAddMap", [this] { AddTrackMapWindow(); });
    m_menu.on("mnuAddGraph", [this] { AddGraphWindow(); });
    if (QAction* windows = m_menu.item(QStringLiteral("mnuWindows")); windows && windows->menu())
        connect(windows->menu(), &QMenu::aboutToShow, this, [this] { updateWindowsList(nullptr); });

    // A registered window kind with a menu item of its own, and no command
    // above, opens through its row.
    static const char* const kOwnCommands[] = {"mnuScoreboard",    "mnuAddCustom", "mnuAddTelemDisplay", "mnuRunningOrder",
                                              "mnuWindowManager", "mnuAbout",     "mnuAddMap",          "mnuFlagTimes",
                                              "mnuTimeCard",      "mnuPostPitSettings", "mnuAddGraph"};
    for (const TWindowKind& k : WindowKinds()) {
        if (!*k.MenuItem || std::any_of(std::begin(kOwnCommands), std::end(kOwnCommands),
                                        [&k](const char* n) { return qstrcmp(n, k.MenuItem) == 0; }))
            continue;
        const QString kind = QString::fromLatin1(k.Name);
        m_menu.on(k.MenuItem, [this, kind] { openWindowKind(*this, kind); });
    }
}
