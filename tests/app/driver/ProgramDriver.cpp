// The program as a user drives it: the same windows and start-up as the
// program, with a script that opens windows through their menu items, makes
// them float and then closes the program through File > Exit, or waits for
// the test to send a signal. The script comes from LAPVANE_DRIVE:
//   open=<kind>,<kind>...   the windows to open (see openKind)
//   again=1                 a window of those kinds that the start brought back shown is
//                           left as it is, not opened once more
//   xids=<kind>...          once ready, tells "XID <kind> <X window id>" of each kind's window
//                           shown floating
//   select=<kind>...        once ready, chooses each kind's window in the Windows menu and
//                           tells "SELECTED <kind> <listed> <visible>"
//   then=exit|stay          File > Exit ("Close Lapvane?" Yes), or wait
//   cars=<n>                wait for n cars of the feed before going on
//   place=1                 moves the k-th window opened to (60 + 40k, 90 + 30k) and sizes it
//                           (330 + 20k) × (250 + 10k), as a user drags it
//   report=<kind>...        once ready, tells where each window of those kinds is, before
//                           opening it ("runningorder" is shown by F9 first when hidden)
//   wait=<ms>               once ready, lets the race run this long before going on
//   late=1                  opens the windows once the cars are there (after the track's
//                           template has laid the windows out), not at once
//   shots=<folder>          then saves a picture of every visible window there, named by
//                           its object name, for a person to look at
//   hold=1                  once the closing program's windows are gone, says "HOLD" and holds
//                           until a line comes on its standard input (or it is closed) before
//                           it writes its session: a slow disk, which a test keeps as long as
//                           it needs a second start to meet it
//   status=<ms>             once ready, clicks the session-status grid's "Elapsed" cell
//                           unless it reads "Session" already (a saved mark), and reports
//                           its titles and values whenever they change, for this long,
//                           before going on
//   over=1                  moves each window opened over the middle of the main window
//   await=1                 once ready, waits for a line on standard input before going on
//                           (the event loop running), so a test can look at the screen first;
//                           then says "SCROLLS <kind> <sideways> <down>" for each window opened
//                           whose pages scroll (how far they scroll each way, 0 for not at all)
//                           a line "toggle <kind>" meanwhile clicks that window's "Hide Borders",
//                           a line "scrolls" says the SCROLLS lines at once, "SIZE <kind> <width>
//                           <height>" (its inside as the program holds it) for each, then "SCROLLED";
//                           a line "key <key>" presses a menu key as after= does (saying "AFTER <key>");
//                           a line "load <kind> <file>" has the kind's window (graph, stintreport,
//                           flagtimes) read its settings from the file, as a layout, and says
//                           "LOADED <kind> <object name> <floating> <X window id when floating>";
//                           a line "click <kind> <button>" clicks the button of that object name in
//                           the kind's window and says "CLICKED <button> <found>";
//                           a line "pages" says "PAGES <kind> <frame width> <frame height>" (the
//                           frame at which its pages show whole) for each window opened, then "PAGED";
//                           a line "placed" says "PLACED" once no window waits for its frame any
//                           more (the program's placing is done: what the manager shows then stays)
//                           a line "item <kind> <mnu…>" clicks that item of the window's own menu
//                           and says "ITEM <kind> <mnu…> <found>";
//                           a line "moveto <kind> <x> <y> <width> <height>" sizes the kind's window's
//                           inside and moves its frame's corner there with Qt alone (no rule, no
//                           placing path: where no drag can put it) and says "MOVEDTO <kind> <found>";
//                           a line "select <kind>" chooses the kind's window in the Windows menu
//                           and says "SELECTED <kind> <listed> <visible>"
//   front=main              once the windows are open on the screen, brings the main window to
//                           the front (a user clicking it), so they stand behind it
//   after=<key>             with await=1, once the line came: presses the main window's menu
//                           key <key> (the item whose shortcut it is, e.g. Ctrl+T) or clicks
//                           the item named <key> (mnu…), says "AFTER <key>" (or "NOKEY <key>")
//                           and goes on
//   questions=shown         shows the program's real message boxes and questions and leaves
//                           them open (for a test that looks at them on the screen); otherwise
//                           they are answered and told, and any other dialog is closed
// It reports on standard output, one line each: "SHOWN", "OPEN <kind> <floating>",
// "PLACE <kind> <shown at start> <floating> <x> <y> <width> <height>", "MOVED <kind> <x> <y> <width> <height>",
// "AT <kind> <x> <y> <frame width> <frame height>" (where a window opened without place=1 stands),
// "SCREEN <x> <y> <width> <height>" (the main window's screen, less its panels) and
// "MAIN <x> <y> <frame width> <frame height> <first line below the menu bar>" once shown,
// "MENU <x> <y> <width> <height>" (the main menu bar on the screen) and "READY" (the floating
// windows opened on the screen), "SHOT <file>", "EXIT",
// "STATUS <titles joined by |> / <values joined by |>",
// "GONE <visible windows> <ms since EXIT or READY> <their classes and names>" (the close let
// the user go, its session not yet written), "HOLD" (hold=1: holding before the session);
// messages and questions as "MESSAGE <text>", "QUESTION <text>"; with questions=shown,
// "MODAL <title>|<text>" once a modal window is up.

#include "app/ProgramWindows.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "main/DockHost.h"
#include "main/MainWindow.h"
#include "main/Program.h"
#include "main/WindowManager.h"
#include "popups/FlagTimes.h"
#include "model/Globals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/WindowHelpers.h"
#include "shell/PopupSupport.h"
#include "shell/StartupWindows.h"
#include "shell/WindowKinds.h"
#include "trackmap/CarTracker.h"
#include "trackmap/TrackIni.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <poll.h>
#include <unistd.h>

namespace {

struct TScript {
    QStringList Open;
    QStringList Report;
    bool Place = false;
    QString Then = QStringLiteral("stay");
    int Cars = 0;
    int WaitMs = 0;
    QString Shots;
    bool Late = false;
    bool Hold = false;
    int StatusMs = -1;
    bool Over = false;
    bool Await = false;
    bool ShowQuestions = false;
    bool FrontMain = false;
    QString After;
    bool Again = false;
    QStringList Select;
    QStringList Xids;
};

TScript g_script;
// From File > Exit, or from READY when a signal is to end the program.
QElapsedTimer g_closeStarted;

void Say(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

TScript ReadScript()
{
    TScript s;
    for (const QString& part : qEnvironmentVariable("LAPVANE_DRIVE").split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = part.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("open"))
            s.Open = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (key == QLatin1String("then"))
            s.Then = value;
        else if (key == QLatin1String("cars"))
            s.Cars = value.toInt();
        else if (key == QLatin1String("report"))
            s.Report = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (key == QLatin1String("place"))
            s.Place = value == QLatin1String("1");
        else if (key == QLatin1String("wait"))
            s.WaitMs = value.toInt();
        else if (key == QLatin1String("shots"))
            s.Shots = value;
        else if (key == QLatin1String("late"))
            s.Late = value == QLatin1String("1");
        else if (key == QLatin1String("hold"))
            s.Hold = value == QLatin1String("1");
        else if (key == QLatin1String("status"))
            s.StatusMs = value.toInt();
        else if (key == QLatin1String("over"))
            s.Over = value == QLatin1String("1");
        else if (key == QLatin1String("await"))
            s.Await = value == QLatin1String("1");
        else if (key == QLatin1String("questions"))
            s.ShowQuestions = value == QLatin1String("shown");
        else if (key == QLatin1String("front"))
            s.FrontMain = value == QLatin1String("main");
        else if (key == QLatin1String("after"))
            s.After = value;
        else if (key == QLatin1String("again"))
            s.Again = value == QLatin1String("1");
        else if (key == QLatin1String("xids"))
            s.Xids = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (key == QLatin1String("select"))
            s.Select = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    return s;
}

void Trigger(const char* item)
{
    if (QAction* a = frmMain->menus().item(QString::fromLatin1(item)))
        a->trigger();
    else
        Say(QStringLiteral("NOITEM ") + QString::fromLatin1(item));
}

// The main window's menu item whose shortcut is `keys`, run as pressing them does.
void PressMenuKey(const QString& keys)
{
    if (keys.startsWith(QLatin1String("mnu"))) {
        Trigger(qPrintable(keys));
        Say(QStringLiteral("AFTER ") + keys);
        return;
    }
    const QKeySequence wanted(keys);
    for (QAction* a : frmMain->findChildren<QAction*>()) {
        if (a->shortcuts().contains(wanted) && a->isEnabled()) {
            a->trigger();
            Say(QStringLiteral("AFTER ") + keys);
            return;
        }
    }
    Say(QStringLiteral("NOKEY ") + keys);
}

// A window docked where its kind docks by default is pulled out, as a user drags it.
QWidget* Floating(QWidget* w)
{
    if (w && !w->isWindow())
        lv::floatForm(w);
    if (w)
        w->show();
    return w;
}

// A window's frame: its corner and size.
QString Frame(const QWidget* w)
{
    const QRect f = w->frameGeometry();
    return QStringLiteral("%1 %2 %3 %4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
}

// The newest window of a numbered kind.
QWidget* Last(const char* kind)
{
    const QList<QPointer<QWidget>>& list = WindowsOf(QString::fromLatin1(kind));
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it)
            return it->data();
    }
    return nullptr;
}

// The flag-times window through its item (hidden from start-up, its command works).
QWidget* OpenFlagTimes()
{
    Trigger("mnuFlagTimes");
    return FindWindowOf(QStringLiteral("frmFlagTimes"));
}

// The visible windows that were not there before.
QWidget* NewWindow(const QList<QWidget*>& before)
{
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !before.contains(w) && w != frmMain && !qobject_cast<QDialog*>(w))
            found = w;
    }
    return found;
}

// The window of a kind as the start left it, opening nothing.
// The newest window of a numbered kind that `fits`.
template <typename F>
QWidget* LastThat(const char* kind, F fits)
{
    const QList<QPointer<QWidget>>& list = WindowsOf(QString::fromLatin1(kind));
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it && fits(it->data()))
            return it->data();
    }
    return nullptr;
}

bool WithBorders(const QWidget* w)
{
    return !w->windowFlags().testFlag(Qt::FramelessWindowHint);
}

// The clock whose borders are hidden ("bareclock"), or one with borders ("clock").
QWidget* ClockWithBorders(bool borders)
{
    return LastThat("Clock", [borders](const QWidget* w) { return WithBorders(w) == borders; });
}

// The scoreboard whose borders are hidden ("bareboard"), or one with borders ("scoreboard").
QWidget* ScoreboardWithBorders(bool borders)
{
    return LastThat("Scoreboard", [borders](const QWidget* w) { return WithBorders(w) == borders; });
}

// The graph whose Stay On Top the driver toggled ("ontopgraph"), or another ("graph").
const char* const kToggledOnTop = "lvDriverToggledOnTop";
QWidget* GraphToggledOnTop(bool toggled)
{
    return LastThat("Graph", [toggled](const QWidget* w) { return w->property(kToggledOnTop).toBool() == toggled; });
}

QWidget* FindKind(const QString& kind)
{
    if (kind == QLatin1String("map"))
        return frmCarTracker && frmCarTracker->isWindow() ? frmCarTracker : nullptr;
    if (kind == QLatin1String("bridge"))
        return frmKestraModule.data();
    if (kind == QLatin1String("bareclock"))
        return ClockWithBorders(false);
    if (kind == QLatin1String("scoreboard"))
        return ScoreboardWithBorders(true);
    if (kind == QLatin1String("bareboard"))
        return ScoreboardWithBorders(false);
    if (kind == QLatin1String("clock"))
        return ClockWithBorders(true);
    if (kind == QLatin1String("runningorder"))
        return StartupWindow("frmRunningOrder");
    if (kind == QLatin1String("telemetrytable"))
        return StartupWindow("frmTelemetryTable");
    if (kind == QLatin1String("flagtimes"))
        return FindWindowOf(QStringLiteral("frmFlagTimes"));
    if (kind == QLatin1String("drivetimes"))
        return FindWindowOf(QStringLiteral("frmDriveTimesReport"), frmMain);
    if (kind == QLatin1String("stintreport"))
        return FindWindowOf(QStringLiteral("frmStintReport"), frmMain);
    if (kind == QLatin1String("graph"))
        return GraphToggledOnTop(false);
    if (kind == QLatin1String("ontopgraph"))
        return GraphToggledOnTop(true);
    return nullptr;
}

void ReportPlace(const QString& kind)
{
    QWidget* w = FindKind(kind);
    const bool shown = w && w->isVisible();
    if (w && !shown && kind == QLatin1String("runningorder"))
        frmMain->toggleRunningOrder(); // F9
    // The map docked in the main window's panel is hidden, drawing into the panel.
    const bool floating = w && w->isWindow() && w->isVisible();
    const QPoint at = w ? w->pos() : QPoint();
    const QSize size = w ? w->size() : QSize();
    Say(QStringLiteral("PLACE %1 %2 %3 %4 %5 %6 %7")
            .arg(kind)
            .arg(int(shown))
            .arg(int(floating))
            .arg(at.x())
            .arg(at.y())
            .arg(size.width())
            .arg(size.height()));
}

QWidget* OpenKind(const QString& kind)
{
    const QList<QWidget*> before = QApplication::topLevelWidgets();
    if (kind == QLatin1String("dockedmap")) {
        // Out of the main window and back in again ("UnDock", then "Dock").
        if (frmCarTracker && frmCarTracker->MapImage != frmCarTracker->imgWTrack)
            frmCarTracker->mnuDockMap->trigger();
        if (frmCarTracker)
            frmCarTracker->mnuDockMap->trigger();
        return frmCarTracker;
    }
    if (kind == QLatin1String("map")) {
        // The map's own pop-up menu: "UnDock".
        if (frmCarTracker && frmCarTracker->MapImage != frmCarTracker->imgWTrack)
            frmCarTracker->mnuDockMap->trigger();
        return frmCarTracker;
    }
    if (kind == QLatin1String("extramap")) {
        // An extra map as a layout restores it.
        frmMain->AddTrackMapWindow();
        return NewWindow(before);
    }
    if (kind == QLatin1String("windowmanager")) {
        Trigger("mnuWindowManager");
        return frmWindowManager;
    }
    if (kind == QLatin1String("dockhost")) {
        // Docking unlocked, a pop-up dropped on another floating one gathers both in the host.
        Trigger("mnuDisableDocking");
        QWidget* flags = Floating(OpenFlagTimes());
        if (flags)
            lv::dockForm(flags, lv::dockHostSite());
        if (frmDockHost)
            frmDockHost->show();
        return frmDockHost;
    }
    if (kind == QLatin1String("scoreboard")) {
        Trigger("mnuScoreboard");
        return Floating(Last("Scoreboard"));
    }
    if (kind == QLatin1String("bareboard")) {
        // Scoreboard (F7), then its pop-up menu's "Hide Borders".
        Trigger("mnuScoreboard");
        QWidget* w = Floating(Last("Scoreboard"));
        if (auto* hide = w ? w->findChild<QAction*>(QStringLiteral("mnuHideBorders")) : nullptr)
            hide->trigger();
        return w;
    }
    if (kind == QLatin1String("ontopgraph")) {
        // PopUps > "Add Graph", then its pop-up menu's "Stay On Top" off and on again.
        Trigger("mnuAddGraph");
        QWidget* w = Floating(Last("Graph"));
        if (auto* onTop = w ? w->findChild<QAction*>(QStringLiteral("mnuStayOnTop")) : nullptr) {
            w->setProperty(kToggledOnTop, true);
            onTop->trigger();
            onTop->trigger();
        }
        return w;
    }
    if (kind == QLatin1String("clock")) {
        Trigger("mnuAddCustom");
        return Floating(Last("Clock"));
    }
    if (kind == QLatin1String("bareclock")) {
        // Add Custom Popup (Ctrl+Alt+C), a title of its own, then "Hide Borders" (Esc).
        Trigger("mnuAddCustom");
        QWidget* w = Floating(Last("Clock"));
        if (w) {
            w->setWindowTitle(QStringLiteral("Bare Clock"));
            if (auto* hide = w->findChild<QAction*>(QStringLiteral("mnuHideBorders")))
                hide->trigger();
        }
        return w;
    }
    if (kind == QLatin1String("runningorder")) {
        frmMain->toggleRunningOrder(); // F9
        return Floating(StartupWindow("frmRunningOrder"));
    }
    if (kind == QLatin1String("timecard")) {
        RunWindowCommand(QStringLiteral("mnuTimeCard")); // F6: the card of every car
        return Floating(NewWindow(before));
    }
    if (kind == QLatin1String("flagtimes")) {
        return Floating(OpenFlagTimes());
    }
    if (kind == QLatin1String("telemetrytable")) {
        Trigger("mnuTelemetryTable");
        return Floating(StartupWindow("frmTelemetryTable"));
    }
    if (kind == QLatin1String("gauge")) {
        Trigger("mnuAddTelemDisplay");
        return Floating(Last("TelemDisplay"));
    }
    if (kind == QLatin1String("setup")) {
        Trigger("mnuConfiguration");
        return StartupWindow("frmSetup");
    }
    if (kind == QLatin1String("legend")) {
        Trigger("mnuMapLegend");
        return Floating(StartupWindow("frmLegend"));
    }
    if (kind == QLatin1String("stintreport")) {
        Trigger("mnuStintReport"); // Alt+F2
        return Floating(FindWindowOf(QStringLiteral("frmStintReport"), frmMain));
    }
    if (kind == QLatin1String("drivetimes")) {
        Trigger("mnuDriveTimes"); // Ctrl+F2
        return Floating(FindWindowOf(QStringLiteral("frmDriveTimesReport"), frmMain));
    }
    if (kind == QLatin1String("graph")) {
        Trigger("mnuAddGraph"); // PopUps > "Add Graph"
        return Floating(Last("Graph"));
    }
    if (kind == QLatin1String("bridge")) {
        Trigger("mnuKestraBridge"); // Ctrl+F10
        return Floating(frmKestraModule.data());
    }
    Say(QStringLiteral("UNKNOWN ") + kind);
    return nullptr;
}

// Every visible window, the main window first, as a picture in the folder.
void SaveShots(const QString& folder)
{
    QDir().mkpath(folder);
    QList<QWidget*> windows{frmMain};
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != frmMain && w->isVisible() && !qobject_cast<QDialog*>(w) && w->width() > 1)
            windows << w;
    }
    int n = 0;
    for (QWidget* w : windows) {
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        const QString file = folder + QStringLiteral("/%1-%2.png").arg(n++, 2, 10, QLatin1Char('0')).arg(name);
        if (w->grab().save(file))
            Say(QStringLiteral("SHOT ") + file);
    }
}

// A click of the user on a cell of the session-status grid.
void ClickStatusCell(int col)
{
    QTableView* grid = frmMain->sgdSessionStatus;
    const QPoint at = grid->visualRect(grid->model()->index(1, col)).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &e);
    }
}

// The session-status grid's titles and values as the user reads them.
QString StatusLine()
{
    const QAbstractItemModel* m = frmMain->sgdSessionStatus->model();
    QStringList rows[2];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            rows[r] << m->index(r, c).data().toString();
    return rows[0].join(u'|') + QStringLiteral(" / ") + rows[1].join(u'|');
}

// Blocks until a line (or the end) comes on standard input; a signal met
// meanwhile is taken by the program's own watcher once the event loop runs.
void WaitForLineOnInput()
{
    char c = 0;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            return;
    }
}

// The windows opened by the script that float are all on the screen (a
// window manager has shown them), so READY tells where they stand.
QList<QPointer<QWidget>> g_opened;
bool OpenedOnScreen()
{
    return std::all_of(g_opened.begin(), g_opened.end(), [](const QPointer<QWidget>& w) {
        return !w || !w->isWindow() || !w->isVisible() || (w->windowHandle() && w->windowHandle()->isExposed());
    });
}

// How far the pages of each window opened scroll, each way.
void ReportScrolling()
{
    for (int k = 0; k < g_opened.size() && k < g_script.Open.size(); ++k) {
        const QWidget* w = g_opened[k];
        if (!w)
            continue;
        for (const QScrollArea* area : w->findChildren<QScrollArea*>()) {
            if (area->property(lv::kOpensFull).toBool())
                Say(QStringLiteral("SCROLLS %1 %2 %3")
                        .arg(g_script.Open[k])
                        .arg(area->horizontalScrollBar()->maximum())
                        .arg(area->verticalScrollBar()->maximum()));
        }
    }
}

// True once a whole line (or the end) has come on standard input; never blocks.
// The line is left in `line`.
bool LineOnInput(QByteArray& line)
{
    static QByteArray pending;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    while (::poll(&in, 1, 0) > 0) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n') {
            line = pending;
            pending.clear();
            return true;
        }
        pending += c;
    }
    return false;
}

// The kind's window chosen in the Windows menu, as the user opens the menu and clicks it.
void SelectInWindowsMenu(const QString& kind)
{
    QWidget* w = FindKind(kind);
    QAction* windows = frmMain->menus().item(QStringLiteral("mnuWindows"));
    bool listed = false;
    if (w && windows && windows->menu()) {
        Q_EMIT windows->menu()->aboutToShow();
        for (QAction* a : windows->menu()->actions()) {
            const QString caption = a->text().remove(QLatin1Char('&'));
            if (caption == w->objectName() || QStringLiteral("frm") + caption == w->objectName()) {
                listed = true;
                a->trigger();
                break;
            }
        }
    }
    Say(QStringLiteral("SELECTED %1 %2 %3").arg(kind).arg(int(listed)).arg(int(w && w->isVisible())));
}

// A line of the test while the script awaits: "toggle <kind>" clicks the
// window's "Hide Borders" (what Esc does) and tells "TOGGLED <kind> <borders hidden>";
// any other line ends the wait.
bool g_placedAsked = false;

// Says "PLACED" once asked and no shown window waits for its frame.
void TellPlacedWhenDone()
{
    if (!g_placedAsked)
        return;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    if (std::any_of(windows.begin(), windows.end(), [](const QWidget* w) { return w->isVisible() && lv::waitsForFrame(w); }))
        return;
    g_placedAsked = false;
    Say(QStringLiteral("PLACED"));
}

bool AwaitedLine(const QByteArray& line)
{
    if (line.trimmed() == "placed") {
        g_placedAsked = true;
        return false;
    }
    if (line.startsWith("item ")) {
        const QList<QByteArray> parts = line.mid(5).trimmed().split(' ');
        const QString kind = QString::fromLatin1(parts.value(0));
        const QString name = QString::fromLatin1(parts.value(1));
        QWidget* w = FindKind(kind);
        QAction* item = w ? w->findChild<QAction*>(name) : nullptr;
        if (item)
            item->trigger();
        Say(QStringLiteral("ITEM %1 %2 %3").arg(kind, name).arg(int(item != nullptr)));
        return false;
    }
    if (line.startsWith("moveto ")) {
        const QList<QByteArray> parts = line.mid(7).trimmed().split(' ');
        const QString kind = QString::fromLatin1(parts.value(0));
        QWidget* w = parts.size() == 5 ? FindKind(kind) : nullptr;
        if (w && w->isWindow()) {
            w->resize(parts[3].toInt(), parts[4].toInt());
            w->move(parts[1].toInt(), parts[2].toInt());
        }
        Say(QStringLiteral("MOVEDTO %1 %2").arg(kind).arg(int(w && w->isWindow())));
        return false;
    }
    if (line.startsWith("select ")) {
        SelectInWindowsMenu(QString::fromLatin1(line.mid(7).trimmed()));
        return false;
    }
    if (line.trimmed() == "scrolls") {
        ReportScrolling();
        for (int k = 0; k < g_opened.size() && k < g_script.Open.size(); ++k) {
            if (const QWidget* w = g_opened[k])
                Say(QStringLiteral("SIZE %1 %2 %3").arg(g_script.Open[k]).arg(w->width()).arg(w->height()));
        }
        Say(QStringLiteral("SCROLLED"));
        return false;
    }
    if (line.startsWith("key ")) {
        PressMenuKey(QString::fromLatin1(line.mid(4).trimmed()));
        return false;
    }
    if (line.startsWith("load ")) {
        // A settings file (a layout) read by the kind's window as the program reads it.
        const QString kind = QString::fromLatin1(line.mid(5).trimmed()).section(QLatin1Char(' '), 0, 0);
        const QString file = QString::fromLatin1(line.mid(5).trimmed()).section(QLatin1Char(' '), 1);
        QWidget* w = FindKind(kind);
        try {
            if (auto* flags = qobject_cast<TfrmFlagTimes*>(w)) {
                flags->LoadSettings(file);
            } else if (const TWindowKind* k = w ? FindWindowKind(kind == QLatin1String("graph") ? QStringLiteral("Graph") : QStringLiteral("frmStintReport")) : nullptr;
                       k && k->LoadSettings) {
                k->LoadSettings(w, file, w->objectName());
            }
        } catch (const std::exception& e) {
            Say(QStringLiteral("FAILED ") + QString::fromUtf8(e.what()));
        }
        const bool floating = w && w->isWindow() && w->isVisible();
        Say(QStringLiteral("LOADED %1 %2 %3 0x%4")
                .arg(kind)
                .arg(w ? w->objectName() : QStringLiteral("-"))
                .arg(int(floating))
                .arg(floating ? quint64(w->winId()) : 0, 0, 16));
        return false;
    }
    if (line.startsWith("click ")) {
        const QStringList words = QString::fromLatin1(line.mid(6).trimmed()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const qsizetype k = words.isEmpty() ? -1 : g_script.Open.indexOf(words.first());
        QWidget* w = k >= 0 && k < g_opened.size() ? g_opened[k].data() : nullptr;
        auto* button = w && words.size() > 1 ? w->findChild<QAbstractButton*>(words[1]) : nullptr;
        if (button)
            button->click();
        Say(QStringLiteral("CLICKED %1 %2").arg(words.value(1)).arg(int(button != nullptr)));
        return false;
    }
    if (line.trimmed() == "pages") {
        for (int k = 0; k < g_opened.size() && k < g_script.Open.size(); ++k) {
            if (QWidget* w = g_opened[k]) {
                const QSize whole = lv::frameRect(w).size() + (lv::scrolledPagesSize(w) - w->size());
                Say(QStringLiteral("PAGES %1 %2 %3").arg(g_script.Open[k]).arg(whole.width()).arg(whole.height()));
            }
        }
        Say(QStringLiteral("PAGED"));
        return false;
    }
    if (!line.startsWith("toggle "))
        return true;
    const QString kind = QString::fromLatin1(line.mid(7).trimmed());
    QWidget* w = FindKind(kind);
    auto* hide = w ? w->findChild<QAction*>(QStringLiteral("mnuHideBorders")) : nullptr;
    if (hide)
        hide->trigger();
    Say(QStringLiteral("TOGGLED %1 %2").arg(kind).arg(int(hide && hide->isChecked())));
    return false;
}

enum class TStep { WaitShown, Open, WaitCars, Wait, Status, Await, Then, Done };

void Drive()
{
    g_script = ReadScript();
    SetWindowsGoneHook([] {
        QStringList visible;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                visible << QString::fromLatin1(w->metaObject()->className()) + u':' + w->objectName();
        Say(QStringLiteral("GONE %1 %2 %3").arg(visible.size()).arg(g_closeStarted.elapsed()).arg(visible.join(u',')));
        if (g_script.Hold) {
            Say(QStringLiteral("HOLD"));
            WaitForLineOnInput();
        }
    });
    // Whatever the program asks is answered and told; a dialog nobody expects is closed.
    if (!g_script.ShowQuestions) {
        lv::setDialogHandlers({[](const QString& text, lv::MessageKind) { Say(QStringLiteral("MESSAGE ") + text); },
                               [](const QString& text) {
                                   Say(QStringLiteral("QUESTION ") + text);
                                   return true;
                               }});
    }
    MapDialogs.OpenFile = [](const QString& title, const QString&, const QString&, const QString&) {
        Say(QStringLiteral("FILEDIALOG ") + title);
        return std::optional<QString>();
    };
    MapDialogs.TimedQuestion = [](const QString& text, int) {
        Say(QStringLiteral("QUESTION ") + text);
        return false;
    };
    popups::PopupDialogs().InputText = [](const QString& title, const QString&, const QString& text) {
        Say(QStringLiteral("INPUT ") + title);
        return std::optional<QString>(text);
    };

    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    auto step = std::make_shared<TStep>(TStep::WaitShown);
    auto readyAt = std::make_shared<QElapsedTimer>();
    QObject::connect(timer, &QTimer::timeout, qApp, [step, readyAt] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (g_script.ShowQuestions) {
                if (!modal->property("lvToldModal").toBool()) {
                    modal->setProperty("lvToldModal", true);
                    const auto* box = qobject_cast<QMessageBox*>(modal);
                    Say(QStringLiteral("MODAL ") + modal->windowTitle() + u'|' + (box ? box->text() : QString()));
                }
                return;
            }
            Say(QStringLiteral("DIALOG ") + modal->windowTitle());
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            return;
        }
        switch (*step) {
        case TStep::WaitShown:
            if (frmMain && frmMain->isVisible() && frmMain->FeedProcessor) {
                Say(QStringLiteral("SHOWN"));
                if (const QScreen* screen = frmMain->screen()) {
                    const QRect a = screen->availableGeometry();
                    Say(QStringLiteral("SCREEN %1 %2 %3 %4").arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height()));
                }
                const QWidget* menu = frmMain->menuWidget();
                Say(QStringLiteral("MAIN %1 %2").arg(Frame(frmMain)).arg(menu ? menu->mapToGlobal(QPoint(0, menu->height())).y() : 0));
                *step = TStep::Open;
            }
            break;
        case TStep::Open:
            if (g_script.Late && LiveCompetitors.length() < g_script.Cars)
                break;
            for (const QString& kind : g_script.Report)
                ReportPlace(kind);
            for (int k = 0; k < g_script.Open.size(); ++k) {
                const QString& kind = g_script.Open[k];
                QWidget* found = g_script.Again ? FindKind(kind) : nullptr;
                QWidget* w = found && found->isVisible() ? found : OpenKind(kind);
                g_opened << w;
                const bool floating = w && w->isWindow() && w->isVisible();
                if (floating && g_script.Place) {
                    w->move(60 + 40 * k, 90 + 30 * k);
                    w->resize(std::max(w->minimumWidth(), 330 + 20 * k), std::max(w->minimumHeight(), 250 + 10 * k));
                }
                if (floating && g_script.Over)
                    w->move(frmMain->frameGeometry().center() - QPoint(w->frameGeometry().width(), w->frameGeometry().height()) / 2);
                Say(QStringLiteral("OPEN ") + kind + (floating ? QStringLiteral(" 1") : QStringLiteral(" 0")));
                if (floating && !g_script.Place)
                    Say(QStringLiteral("AT %1 %2").arg(kind, Frame(w)));
                if (floating && g_script.Place)
                    Say(QStringLiteral("MOVED %1 %2 %3 %4 %5").arg(kind).arg(w->pos().x()).arg(w->pos().y()).arg(w->width()).arg(w->height()));
            }
            *step = TStep::WaitCars;
            break;
        case TStep::WaitCars:
            if (LiveCompetitors.length() >= g_script.Cars && OpenedOnScreen()) {
                // Once the windows are on the screen, or the manager would put them above it.
                if (g_script.FrontMain) {
                    frmMain->raise();
                    frmMain->activateWindow();
                }
                if (const QWidget* menu = frmMain->menuWidget()) {
                    const QPoint at = menu->mapToGlobal(QPoint(0, 0));
                    Say(QStringLiteral("MENU %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(menu->width()).arg(menu->height()));
                }
                for (const QString& kind : g_script.Xids) {
                    const QWidget* w = FindKind(kind);
                    if (w && w->isWindow() && w->isVisible())
                        Say(QStringLiteral("XID %1 0x%2").arg(kind).arg(quint64(w->winId()), 0, 16));
                }
                for (const QString& kind : g_script.Select)
                    SelectInWindowsMenu(kind);
                Say(QStringLiteral("READY"));
                readyAt->start();
                g_closeStarted.start();
                *step = TStep::Wait;
            }
            break;
        case TStep::Wait:
            if (readyAt->elapsed() < g_script.WaitMs)
                break;
            if (!g_script.Shots.isEmpty())
                SaveShots(g_script.Shots);
            *step = g_script.Await ? TStep::Await : TStep::Then;
            if (g_script.StatusMs >= 0) {
                if (frmMain->sgdSessionStatus->model()->index(0, 1).data().toString() != QLatin1String("Session"))
                    ClickStatusCell(1);
                readyAt->start();
                *step = TStep::Status;
            }
            break;
        case TStep::Status: {
            static QString last;
            const QString line = StatusLine();
            if (line != last)
                Say(QStringLiteral("STATUS ") + line);
            last = line;
            if (readyAt->elapsed() >= g_script.StatusMs)
                *step = g_script.Await ? TStep::Await : TStep::Then;
            break;
        }
        case TStep::Await:
            TellPlacedWhenDone();
            if (QByteArray line; LineOnInput(line) && AwaitedLine(line)) {
                ReportScrolling();
                if (!g_script.After.isEmpty())
                    PressMenuKey(g_script.After);
                *step = TStep::Then;
            }
            break;
        case TStep::Then:
            *step = TStep::Done;
            if (g_script.Then == QLatin1String("exit")) {
                Say(QStringLiteral("EXIT"));
                g_closeStarted.start();
                // Not from inside this timer's handler: a question the close asks runs
                // its own loop, in which this timer would not fire again.
                QTimer::singleShot(0, qApp, [] { Trigger("mnuExit"); });
            }
            break;
        case TStep::Done:
            break;
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)

int main(int argc, char** argv)
{
    RegisterProgramWindows();
    return RunLapvane(argc, argv);
}
