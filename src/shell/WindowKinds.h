#pragma once
// The registry of window kinds: one row per kind of window the program opens,
// with what opens it, where it keeps its settings, how many of it there may
// be, where it docks and how it is made, and the windows of each kind that
// are open. The main window, start-up, the Windows menu and "open all" walk
// this table; a window's own library never registers itself: the program
// (src/app) fills its row, so the main window links no window library.

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <span>

class QWidget;

enum class TInstancePolicy : unsigned char {
    One,  // a single window, made once
    Many, // numbered instances; CountKey holds how many were open
};

// Where a window docks by default while docking is unlocked.
enum class TDockDefault : unsigned char {
    Floating,
    Master, // a page of pgMaster
    Main,   // a page of pgMain (below the results)
};

struct TWindowKind {
    const char* Name;               // the kind's name, also its global's name ("frmRunningOrder", "F7")
    const char* MenuItem = "";      // the item that opens it; empty: none
    const char* SettingsSection = ""; // its section in the settings file ("TimingWindow_" + n for Many)
    TInstancePolicy Instances = TInstancePolicy::One;
    const char* CountKey = "";      // Many: the key in [Main] that keeps the count
    TDockDefault Dock = TDockDefault::Floating;
    bool AtStartup = false;         // made at start-up, in table order
    // Makes instance n (0 for One); empty: the window does not exist yet and
    // every command that would open it does nothing.
    std::function<QWidget*(int instance)> Create;

    // Hooks of the numbered pop-ups, filled with the window's own code. The
    // main window's commands (Popups.cpp) call them; an empty hook is skipped.
    //   Scoreboard ("F7_" + i): SetupColumns (TF7.SetupColumns), then shown,
    //     then LoadSettings (TF7.LoadSettings) from the settings file of the
    //     checked layout item, section "TimingWindow_" + i.
    //   Clock: shown, then LoadSettings (LoadClockSettings) from the settings
    //     base name + ".ini", section "Clock_" + Tag; UpdateLinkedPosition when
    //     the main window moves while the map draws in it.
    //   TelemDisplay: SetCarNo (ask: from the menu, the display asks for its
    //     car; else carNo, the RegNr), SetAutoSwitch (off for a one-car display).
    //   Map (AddTrackMapWindow: "Map_" + i, caption "Track Map " + i): shown,
    //     then LoadSettings (LoadMapSettings) from the settings file, section "Map_" + i;
    //     SaveSettings (WriteMapSettings) writes a shown map into a layout
    //     template as "Map_" + k, k counting the shown maps.
    // The main window sets the property "Tag" (the slot) and the Name before the hooks run.
    std::function<void(QWidget*)> SetupColumns;                         // a scoreboard's columns
    std::function<void(QWidget*, const QString& file, const QString& section)> LoadSettings;
    // Writes a numbered pop-up's section (a layout template keeping the clocks and maps).
    std::function<void(QWidget*, const QString& file, const QString& section)> SaveSettings;
    // A telemetry display's car: asked of the user with `ask`, else carNo.
    std::function<void(QWidget*, const QString& carNo, bool ask)> SetCarNo;
    std::function<void(QWidget*, bool on)> SetAutoSwitch; // a telemetry display switching cars by itself
    std::function<void(QWidget*)> UpdateLinkedPosition;   // a clock linked to the map follows it
};

// Every kind: the start-up windows first, in their creation order, then the rest.
std::span<const TWindowKind> WindowKinds();
const TWindowKind* FindWindowKind(const QString& name);
// Adds a kind, or replaces the row of the same name keeping its place.
void RegisterWindowKind(TWindowKind kind);
// Fills the create function (and nothing else) of an existing row.
bool SetWindowCreate(const QString& name, std::function<QWidget*(int instance)> create);

// ---- the windows of each kind, which the registry owns

// A kind's windows by slot (instance n in slot n); a slot may be empty.
QList<QPointer<QWidget>>& WindowsOf(const QString& kind);
// The number of windows of a kind the settings file keeps under its CountKey.
int& WindowCountOf(const QString& kind);
// Makes instance `instance` through the kind's row, numbered for the Windows
// menu and joined to the shell's display tick when it shows session data;
// null without a row. It takes no slot: the caller places it.
// A window that shows session data (a TDisplayWindow) joins the display tick until it goes.
void JoinDisplayTick(QWidget* window);
QWidget* CreateWindowOf(const QString& kind, int instance);
// A new window in a new slot at the end; null when none can be made.
QWidget* AddWindowOf(const QString& kind);
// The window of the first slot that is empty or holds a hidden window (made
// there when empty), else of a new slot at the end; null when none can be
// made. A window on a tab that is not selected is not hidden: its own flag
// counts, not what shows.
QWidget* ReuseWindowOf(const QString& kind, int& slot);
// The one window of a kind: its start-up window, else a top-level window or
// a child of `owner` by the kind's name; null when there is none yet.
QWidget* FindWindowOf(const QString& kind, const QWidget* owner = nullptr);
// Closes and frees the windows of a kind and empties its list.
void CloseWindowsOf(const QString& kind);
// Forgets every kind's windows and counts (a new main window starts without any).
void ForgetWindowInstances();
