/*
 * Creates the windows listed at the front of the window registry, remembers them by name and frees
 * them in reverse order. Create functions have to be set before CreateStartupWindows runs, since
 * it passes over rows without one and does not come back to them. Menu commands and the alert's
 * show function are kept here too, so that they can be run without knowing the windows behind
 * them.
 */
#include "shell/StartupWindows.h"

#include "shell/WindowKinds.h"

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QWidget>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <vector>

lv::TOvixUpdater* OvixUpdater = nullptr;
bool SingleInstanceHeld = false;

namespace {

// The QPointer turns null when the window is deleted elsewhere, so a lookup then gives null and
// the final delete does nothing.
struct TCreatedWindow {
    const char* Name;
    QPointer<QWidget> Window;
};

std::vector<TCreatedWindow>& created()
{
    static std::vector<TCreatedWindow> windows;
    return windows;
}

QHash<QString, std::function<void()>>& windowCommands()
{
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
    // Counts only the unbroken run at the front: a start-up row placed after another kind of row
    // would be left out.
    const std::span<const TWindowKind> all = WindowKinds();
    size_t n = 0;
    while (n < all.size() && all[n].AtStartup)
        ++n;
    return all.first(n);
}

bool SetStartupWindowCreate(const char* name, std::function<QWidget*()> create)
{
    const TWindowKind* kind = FindWindowKind(QString::fromLatin1(name));
    if (!kind || !kind->AtStartup)
        return false;
    // The registry's create functions take an int, which start-up windows have no use for, so the
    // wrapper drops it.
    return SetWindowCreate(QString::fromLatin1(name), [create = std::move(create)](int) { return create(); });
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
    for (const TStartupWindow& w : StartupWindows()) {
        if (!w.Create)
            continue;
        QWidget* window = w.Create(0);
        created().push_back({w.Name, window});
        // The start-up windows that show session data draw from the main window's tick.
        JoinDisplayTick(window);
    }
}

void SetWindowCommand(const QString& itemName, std::function<void()> command)
{
    windowCommands().insert(itemName, std::move(command));
}

bool RunWindowCommand(const QString& itemName)
{
    const auto it = windowCommands().constFind(itemName);
    // An empty function counts as no command, because calling an empty std::function throws.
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
    // Later windows go first, so a window can still rely on those created before it while it is
    // destroyed.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        delete it->Window.data();
    windows.clear();
    // Cleared with the windows so that it cannot point at one just deleted.
    OvixUpdater = nullptr;
}

QStringList MissingStartupWindows()
{
    QStringList names;
    for (const TStartupWindow& w : StartupWindows()) {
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
