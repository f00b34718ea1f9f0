/*
 * Keeps one table of window kinds and, apart from it, the open windows and counts under each
 * kind's name. The table starts with fixed rows that have no create function; RegisterWindowKind
 * or SetWindowCreate must supply one before CreateWindowOf can make anything. AddWindowOf and
 * ReuseWindowOf go through CreateWindowOf, which also joins the window to the display tick, and
 * then put the result in a slot. Slots hold guarded pointers, so a destroyed window leaves an
 * empty slot that ReuseWindowOf can fill again.
 */
#include "shell/WindowKinds.h"

#include "model/DisplayTick.h"
#include "platform/ui/WindowHelpers.h"
#include "shell/Shell.h"
#include "shell/StartupWindows.h"

#include <QApplication>
#include <QWidget>

#include <map>
#include <vector>

namespace {

using P = TInstancePolicy;
using D = TDockDefault;

std::vector<TWindowKind> makeKinds()
{
    std::vector<TWindowKind> k;
    // The long-lived windows in the order start-up creates them.
    k.push_back({.Name = "frmRunningOrder", .MenuItem = "mnuRunningOrder", .AtStartup = true});
    k.push_back({.Name = "frmDockHost", .AtStartup = true});
    k.push_back({.Name = "frmAlert", .AtStartup = true});
    k.push_back({.Name = "F7", .AtStartup = true});
    k.push_back({.Name = "frmWindowManager", .MenuItem = "mnuWindowManager", .AtStartup = true});
    k.push_back({.Name = "frmSetup", .AtStartup = true});
    k.push_back({.Name = "frmLegend", .AtStartup = true});
    k.push_back({.Name = "OvixUpdater", .MenuItem = "mnuAbout", .AtStartup = true});
    k.push_back({.Name = "frmFlagTimes", .MenuItem = "mnuFlagTimes", .AtStartup = true});
    k.push_back({.Name = "frmPostPitCar", .AtStartup = true});
    k.push_back({.Name = "frmTelemetryTable", .Dock = D::Main, .AtStartup = true});
    // The numbered pop-ups; their own code fills the create function and hooks.
    k.push_back({.Name = "Scoreboard", .MenuItem = "mnuScoreboard", .SettingsSection = "TimingWindow_",
                 .Instances = P::Many, .CountKey = "TimingWindows", .Dock = D::Master});
    k.push_back({.Name = "Clock", .MenuItem = "mnuAddCustom", .SettingsSection = "Clock_", .Instances = P::Many,
                 .CountKey = "Number"});
    // Has neither a settings section nor a count key; RegisterTelemDisplays adds the create
    // function and hooks while keeping this row's menu item and policy.
    k.push_back({.Name = "TelemDisplay", .MenuItem = "mnuAddTelemDisplay", .Instances = P::Many});
    k.push_back({.Name = "Map", .MenuItem = "mnuAddMap", .SettingsSection = "Map_", .Instances = P::Many,
                 .CountKey = "Maps"});
    return k;
}

// Built on the first call, so registration works however early it runs.
std::vector<TWindowKind>& kinds()
{
    static std::vector<TWindowKind> table = makeKinds();
    return table;
}

struct TInstances {
    QList<QPointer<QWidget>> Windows;
    int Count = 0;
};

// By kind; a map keeps each entry in place, so references to a list stay valid.
std::map<QString, TInstances>& instances()
{
    static std::map<QString, TInstances> all;
    return all;
}

} // namespace

std::span<const TWindowKind> WindowKinds()
{
    return kinds();
}

// Points into the table's vector: RegisterWindowKind may move the rows when it appends, so don't
// keep the result across a registration.
const TWindowKind* FindWindowKind(const QString& name)
{
    for (const TWindowKind& k : kinds()) {
        if (name == QLatin1String(k.Name))
            return &k;
    }
    return nullptr;
}

// Replaces the whole row except AtStartup. A caller that wants to keep the menu item or settings
// section must start from a copy of the existing row.
void RegisterWindowKind(TWindowKind kind)
{
    for (TWindowKind& k : kinds()) {
        if (QLatin1String(k.Name) == QLatin1String(kind.Name)) {
            kind.AtStartup = k.AtStartup; // the start-up order is fixed
            k = std::move(kind);
            return;
        }
    }
    kind.AtStartup = false;
    kinds().push_back(std::move(kind));
}

bool SetWindowCreate(const QString& name, std::function<QWidget*(int instance)> create)
{
    for (TWindowKind& k : kinds()) {
        if (name == QLatin1String(k.Name)) {
            k.Create = std::move(create);
            return true;
        }
    }
    return false;
}

// An unknown name gets an empty entry rather than an error, so the reference can be used at once.
QList<QPointer<QWidget>>& WindowsOf(const QString& kind)
{
    return instances()[kind].Windows;
}

int& WindowCountOf(const QString& kind)
{
    return instances()[kind].Count;
}

QWidget* CreateWindowOf(const QString& kindName, int instance)
{
    const TWindowKind* kind = FindWindowKind(kindName);
    if (!kind || !kind->Create)
        return nullptr;
    QWidget* w = kind->Create(instance);
    if (!w)
        return nullptr;
    // Numbered for the Windows menu and the window manager.
    if (!lv::isForm(w))
        lv::markAsForm(w);
    JoinDisplayTick(w);
    return w;
}

void JoinDisplayTick(QWidget* w)
{
    // A window that shows session data draws from the display tick until it goes.
    auto* display = dynamic_cast<TDisplayWindow*>(w);
    if (!display || !Shell())
        return;
    TDisplayTick& tick = Shell()->displayTick();
    if (tick.joined(display))
        return;
    // The display pointer is taken beforehand because the derived parts are already gone when
    // destroyed fires; it serves only to name the entry to remove. With tick.lifetime() as
    // context, the connection ends with that object.
    QObject::connect(w, &QObject::destroyed, tick.lifetime(), [&tick, display] { tick.remove(display); });
    tick.add(display);
}

// The size before appending is both the instance number and the new index. A failed creation
// appends nothing, so the two stay equal.
QWidget* AddWindowOf(const QString& kind)
{
    QList<QPointer<QWidget>>& list = WindowsOf(kind);
    QWidget* w = CreateWindowOf(kind, int(list.size()));
    if (w)
        list.append(w);
    return w;
}

QWidget* ReuseWindowOf(const QString& kind, int& slot)
{
    QList<QPointer<QWidget>>& list = WindowsOf(kind);
    slot = 0;
    // Stops at the first empty or hidden slot: with slot 0 shown, slot 1 destroyed and slot 2
    // shown, slot becomes 1 and a new window is made there. A hidden window is returned still
    // hidden.
    while (slot < list.size() && list[slot] && !list[slot]->isHidden())
        ++slot;
    if (slot < list.size() && list[slot])
        return list[slot];
    QWidget* w = CreateWindowOf(kind, slot);
    if (!w)
        return nullptr;
    if (slot < list.size())
        list[slot] = w;
    else
        list.append(w);
    return w;
}

QWidget* FindWindowOf(const QString& kindName, const QWidget* owner)
{
    const TWindowKind* kind = FindWindowKind(kindName);
    if (!kind)
        return nullptr;
    if (QWidget* w = kind->AtStartup ? StartupWindow(kind->Name) : nullptr)
        return w;
    const QString name = QString::fromLatin1(kind->Name);
    if (owner) {
        if (auto* w = owner->findChild<QWidget*>(name))
            return w;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name)
            return top;
    }
    return nullptr;
}

// Leaves the kind's count alone; only the slots go, so numbering starts again at 0.
void CloseWindowsOf(const QString& kind)
{
    QList<QPointer<QWidget>>& list = WindowsOf(kind);
    for (QPointer<QWidget>& w : list) {
        if (w) {
            w->close();
            // Later: window-system events may still be on their way to it.
            w->deleteLater();
        }
    }
    list.clear();
}

void ForgetWindowInstances()
{
    // In place: the settings keys hold the counts' addresses.
    for (auto& [kind, windows] : instances()) {
        windows.Windows.clear();
        windows.Count = 0;
    }
}
