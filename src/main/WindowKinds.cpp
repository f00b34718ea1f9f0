/*
 * Keeps one program-wide table of window kinds, built at its first use, and lets other code walk
 * it, find a row by exact name, replace a row or fill in its create function. A row's place and
 * its AtStartup flag stay as set here, whatever is registered later. Lookups hand out pointers and
 * spans into the vector itself, so do not hold one across a RegisterWindowKind call: appending may
 * move the rows.
 */
#include "main/WindowKinds.h"

#include "main/DockHost.h"
#include "main/StartupWindows.h"
#include "main/WindowManager.h"
#include "util/ui/Updater.h"

#include <vector>

namespace {

using P = TInstancePolicy;
using D = TDockDefault;

std::vector<TWindowKind> makeKinds()
{
    std::vector<TWindowKind> k;
    // The long-lived windows in the order start-up creates them.
    k.push_back({.Name = "frmRunningOrder", .MenuItem = "mnuRunningOrder", .AtStartup = true});
    // The conditional reads as host ? host : (host = new ...), so a repeated call returns the
    // window already made, and the global is set along the way.
    k.push_back({.Name = "frmDockHost",
                 .AtStartup = true,
                 .Create = [](int) { return static_cast<QWidget*>(frmDockHost ? frmDockHost : frmDockHost = new TfrmDockHost()); }});
    k.push_back({.Name = "frmAlert", .AtStartup = true});
    k.push_back({.Name = "F7", .AtStartup = true});
    k.push_back({.Name = "frmWindowManager",
                 .MenuItem = "mnuWindowManager",
                 .AtStartup = true,
                 .Create = [](int) {
                     return static_cast<QWidget*>(frmWindowManager ? frmWindowManager : frmWindowManager = new TfrmWindowManager());
                 }});
    k.push_back({.Name = "frmSetup", .AtStartup = true});
    k.push_back({.Name = "frmLegend", .AtStartup = true});
    k.push_back({.Name = "OvixUpdater",
                 .MenuItem = "mnuAbout",
                 .AtStartup = true,
                 .Create = [](int) { return static_cast<QWidget*>(OvixUpdater = new lv::TOvixUpdater()); }});
    k.push_back({.Name = "frmFlagTimes", .MenuItem = "mnuFlagTimes", .AtStartup = true});
    k.push_back({.Name = "frmPostPitCar", .AtStartup = true});
    k.push_back({.Name = "frmTelemetryTable", .Dock = D::Main, .AtStartup = true});
    // The numbered pop-ups of the hub (Popups.cpp); their own code fills the create function and hooks.
    k.push_back({.Name = "Scoreboard", .MenuItem = "mnuScoreboard", .SettingsSection = "TimingWindow_",
                 .Instances = P::Many, .CountKey = "TimingWindows", .Dock = D::Master});
    k.push_back({.Name = "Clock", .MenuItem = "mnuAddCustom", .SettingsSection = "Clock_", .Instances = P::Many,
                 .CountKey = "Number"});
    k.push_back({.Name = "TelemDisplay", .MenuItem = "mnuAddTelemDisplay", .Instances = P::Many});
    k.push_back({.Name = "Map", .MenuItem = "mnuAddMap", .SettingsSection = "Map_", .Instances = P::Many,
                 .CountKey = "Maps"});
    return k;
}

std::vector<TWindowKind>& kinds()
{
    // Built on the first call, so even code that registers a kind during static initialization
    // finds these rows in place.
    static std::vector<TWindowKind> table = makeKinds();
    return table;
}

} // namespace

std::span<const TWindowKind> WindowKinds()
{
    return kinds();
}

const TWindowKind* FindWindowKind(const QString& name)
{
    for (const TWindowKind& k : kinds()) {
        if (name == QLatin1String(k.Name))
            return &k;
    }
    return nullptr;
}

void RegisterWindowKind(TWindowKind kind)
{
    for (TWindowKind& k : kinds()) {
        if (QLatin1String(k.Name) == QLatin1String(kind.Name)) {
            kind.AtStartup = k.AtStartup; // the start-up order is fixed
            // The whole row is replaced: a Create or hook left empty in the new row is lost from
            // the old one. SetWindowCreate changes Create alone.
            k = std::move(kind);
            return;
        }
    }
    // A name not in the table goes to the end and can never join the start-up windows.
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
    // An unknown name adds no row; the false result is the caller's only sign of it.
    return false;
}
