#pragma once
// The registry of window kinds: one row per kind of window the program opens,
// with what opens it, where it keeps its settings, how many of it there may
// be, where it docks and how it is made. The main window, start-up, the
// Windows menu and "open all" walk this table; a window's own library never
// registers itself: the program (src/app) fills its row, so the main window
// links no window library.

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
    // hub (Popups.cpp) calls them; an empty hook is skipped.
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
    // The hub sets the property "Tag" (the slot) and the Name before the hooks run.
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
