/*
 * Builds the program's windows from one fixed table, finds them by name and tears them down again.
 * SetStartupWindowCreate has to fill a row before CreateStartupWindows walks the table, since a
 * row without a creator is skipped. The created windows are remembered in table order, looked up
 * by StartupWindow and deleted in reverse by DestroyStartupWindows. Two further registries hold
 * callbacks, one keyed by item name and one for the start-up alert, while OtherCopyRunning tests
 * the single-instance lock.
 */
#include "main/StartupWindows.h"

#include "main/DockHost.h"
#include "main/WindowManager.h"
#include "platform/SingleInstance.h"
#include "util/ui/Updater.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <vector>

lv::TOvixUpdater* OvixUpdater = nullptr;
bool SingleInstanceHeld = false;

namespace {

struct TCreatedWindow {
    const char* Name;
    // Goes null by itself when the widget is deleted elsewhere, so StartupWindow then returns null
    // and the teardown does not delete it twice.
    QPointer<QWidget> Window;
};

std::vector<TCreatedWindow>& created()
{
    static std::vector<TCreatedWindow> windows;
    return windows;
}

// One row per window; a later window's code fills in its Create.
TStartupWindow kWindows[] = {
    {"frmRunningOrder", {}},
    {"frmDockHost", [] { return static_cast<QWidget*>(frmDockHost ? frmDockHost : frmDockHost = new TfrmDockHost()); }},
    {"frmAlert", {}},
    {"F7", {}},
    {"frmWindowManager", [] { return static_cast<QWidget*>(frmWindowManager ? frmWindowManager : frmWindowManager = new TfrmWindowManager()); }},
    {"frmSetup", {}},
    {"frmLegend", {}},
    {"OvixUpdater", [] { return static_cast<QWidget*>(OvixUpdater = new lv::TOvixUpdater()); }},
    {"frmFlagTimes", {}},
    {"frmPostPitCar", {}},
    {"frmTelemetryTable", {}},
};

QHash<QString, std::function<void()>>& windowCommands()
{
    // Built on the first call, so registering works even during another file's static
    // initialisation.
    static QHash<QString, std::function<void()>> commands;
    return commands;
}

std::function<void()>& startupAlert()
{
    static std::function<void()> show;
    return show;
}

} // namespace

std::span<const TStartupWindow> StartupWindows()
{
    return kWindows;
}

bool SetStartupWindowCreate(const char* name, std::function<QWidget*()> create)
{
    for (TStartupWindow& w : kWindows) {
        if (qstrcmp(w.Name, name) == 0) {
            w.Create = std::move(create);
            return true;
        }
    }
    return false;
}

QWidget* StartupWindow(const char* name)
{
    for (const TCreatedWindow& w : created()) {
        if (qstrcmp(w.Name, name) == 0)
            return w.Window.data();
    }
    return nullptr;
}

void CreateStartupWindows()
{
    for (const TStartupWindow& w : kWindows) {
        // The entry is added only after the creator returns, so a creator can look up windows of
        // earlier rows but not its own.
        if (w.Create)
            created().push_back({w.Name, w.Create()});
    }
}

void SetWindowCommand(const QString& itemName, std::function<void()> command)
{
    windowCommands().insert(itemName, std::move(command));
}

bool RunWindowCommand(const QString& itemName)
{
    const auto it = windowCommands().constFind(itemName);
    // An item registered with an empty function counts as unregistered; calling it would throw.
    if (it == windowCommands().constEnd() || !*it)
        return false;
    (*it)();
    return true;
}

void SetStartupAlert(std::function<void()> show)
{
    startupAlert() = std::move(show);
}

void DestroyStartupWindows()
{
    auto& windows = created();
    // Last created goes first: the window manager is deleted before the dock host, whose row
    // precedes it.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        delete it->Window.data();
    windows.clear();
    OvixUpdater = nullptr;
}

// With no creators registered from outside, this lists eight of the eleven rows.
QStringList MissingStartupWindows()
{
    QStringList names;
    for (const TStartupWindow& w : kWindows) {
        if (!w.Create)
            names << QString::fromLatin1(w.Name);
    }
    return names;
}

void ShowStartupAlert()
{
    if (startupAlert())
        startupAlert()();
}

bool OtherCopyRunning()
{
    // The lock is ours: a copy that holds it cannot be running beside us.
    if (SingleInstanceHeld)
        return false;
    lv::SingleInstance probe(QCoreApplication::applicationName());
    // The probe takes the lock only when no copy holds it; it lets go at once.
    return !probe.tryBecomeOnlyCopy(false);
}
