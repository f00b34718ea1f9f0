#include "main/Program.h"

#include "shell/KestraBridgeHooks.h"
#include "main/MainWindow.h"
#include "shell/StartupWindows.h"
#include "platform/Install.h"
#include "platform/SingleInstance.h"
#include "platform/SignalWatcher.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/WindowHelpers.h"
#include "util/IniWriteBehind.h"

#include <QApplication>
#include <QWidget>

TCommandLine ReadCommandLine(const QStringList& arguments)
{
    TCommandLine c;
    c.MultiInstance = lv::HasCmdSwitch(QStringLiteral("MultiInstance"), arguments);
    c.Updating = lv::HasCmdSwitch(QStringLiteral("UPDATING"), arguments)
        || lv::HasCmdSwitch(QStringLiteral("INSTALLING"), arguments);
    c.Detach = arguments.size() > 1 && arguments.at(1).contains(QLatin1String("detach"), Qt::CaseInsensitive);
    for (const QString& a : arguments) {
        const QString u = a.toUpper();
        if (u == QLatin1String("-OFFLINE") || u == QLatin1String("-KESTRA") || u == QLatin1String("-ZORVIK"))
            c.Offline = true;
    }
    return c;
}

namespace {
bool g_settingsFileLeftAsIs = false;
std::function<void()> g_windowsGone;
} // namespace

void SetWindowsGoneHook(std::function<void()> hook)
{
    g_windowsGone = std::move(hook);
}

bool SettingsFileLeftAsIs()
{
    return g_settingsFileLeftAsIs;
}

void CloseOnTerminationSignals(QObject* parent)
{
    auto* watcher = new lv::SignalWatcher(parent);
    QObject::connect(watcher, &lv::SignalWatcher::terminationRequested, watcher, [](int) {
        // The windows save their sections as on File > Exit once the main window's
        // start-up has run; a signal during start-up leaves the file as it is.
        g_settingsFileLeftAsIs = !frmMain || !frmMain->StartedUp();
        if (frmMain)
            frmMain->CloseWithoutQuestions();
        // exit(), not quit(): quit() first asks every window to close, and
        // one that only hides itself (the bridge module) would keep us running.
        QCoreApplication::exit(0);
    });
}

int RunLapvane(int argc, char** argv)
{
    lv::PreferX11ForWindowPlacement();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lapvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lapvane"));
    QApplication::setApplicationVersion(QStringLiteral(LAPVANE_VERSION));
    // Our pop-ups stay on top; the program's questions must open above them.
    lv::KeepQuestionsInFront();
    const TCommandLine cmd = ReadCommandLine(QCoreApplication::arguments());

    // A second copy brings the first one's window forward and ends here.
    if (!cmd.MultiInstance)
        SingleInstanceHeld = lv::CheckSingleInstance(QStringLiteral("TfrmMain"));

    // Watched from the start: a signal during start-up (the main window and the
    // bridge module open files) is taken once the event loop runs, not fatal.
    CloseOnTerminationSignals(&app);

    // Settings files are written by a thread of their own, so that no window
    // waits for the disk; the end below waits until they are written.
    lv::setIniWriteBehind(true);

    auto* main = new TfrmMain();
    main->DetachPopups = cmd.Detach;
    lv::setDetachedPopups(cmd.Detach);
    // The bridge module comes right after the main window.
    if (KestraBridgeHooks.Create)
        KestraBridgeHooks.Create();

    int code = 0;
    if (main->InstallOk) {
        CreateStartupWindows();
        // Once the main window has closed the program ends, whatever other
        // window (a floating map, a clock, the dock host) is still shown.
        QObject::connect(main, &TfrmMain::Closed, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        // The session file and the database's closing work wait until the windows are gone.
        main->FinishSessionAfterWindows = true;
        main->show();
        code = QApplication::exec();
    }
    // From here a new start waits for this copy's files instead of asking its
    // (soon gone) main window to come forward.
    lv::SingleInstance* instance = lv::SingleInstance::current();
    if (instance)
        instance->beginClosing();
    delete main;
    DestroyStartupWindows();
    if (KestraBridgeHooks.Destroy)
        KestraBridgeHooks.Destroy();
    // Windows kept for their next opening live on until the process ends: they leave the screen now.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->hide();
    // Hand the windows' removal to the display before the long part starts.
    QCoreApplication::processEvents();
    if (g_windowsGone)
        g_windowsGone();
    // Behind the user: the session file saved and synced and the database
    // closed; only then may the next copy start.
    FinishClosedSession();
    // Windows freed above write their sections as they go.
    lv::setIniWriteBehind(false);
    if (instance)
        instance->release();
    LeaveClosedSessionToProcessEnd();
    return code;
}
