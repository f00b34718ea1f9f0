#pragma once
// What the main window asks of pop-up windows that live in libraries it does
// not link: each such window implements its interface and the program block,
// which creates it, sets the pointer. A null pointer means no such window.

#include <QString>

#include <functional>

class QWidget;
struct TCompetitorInfo;
namespace lv {
class IniFile;
}

class TRunningOrderLink {
public:
    virtual ~TRunningOrderLink() = default;
    virtual QWidget* Window() = 0;
    // A crossing of the pit-in line, then of the blend line.
    virtual void RecordCrossing(const TCompetitorInfo& competitor) = 0;
    virtual void RecordBlendedCrossing(const TCompetitorInfo& competitor) = 0;
    // Visible and without a refresh interval of its own.
    virtual bool UpdatesOnEvents() const = 0;
    // The rebuild a processed crossing asks for.
    virtual void BuildOrderOnEvent() = 0;
    // The window's section in the main settings file the caller writes.
    virtual void SaveSettings(lv::IniFile& ini) = 0;
};

extern TRunningOrderLink* RunningOrderLink;

// The scoreboard windows' part of Save Settings.
class TScoreboardLink {
public:
    virtual ~TScoreboardLink() = default;
    // Writes one board's keys into section (and its dock keys into the
    // board's own name section) of the settings file the caller writes.
    virtual void SaveSettings(QWidget* board, lv::IniFile& ini, const QString& section) = 0;
};

extern TScoreboardLink* ScoreboardLink;

// The setup window (the configuration editor), which shows most options as
// check boxes and holds the track editor and the pit-stop settings.
class TSetupLink {
public:
    virtual ~TSetupLink() = default;
    virtual QWidget* Window() = 0;
    // Copies the program's options into its controls again.
    virtual void RefreshSettings() = 0;
    // Selects a page of its page control by name ("tabTrackEditor",
    // "tabPitStops") and runs that page's show handler.
    virtual void SelectPage(const QString& page) = 0;
    // File > Configuration: the folders and the feed server into their boxes
    // (the address and port empty without an input thread), then shown.
    virtual void ShowConfiguration(const QString& /*logPath*/, const QString& /*databasePath*/,
                                   const QString& /*address*/, const QString& /*port*/) {}
    // The feed's counters while the window shows: records received, input waiting.
    virtual void ShowInCount(int /*records*/) {}
    virtual void ShowBufferLength(qsizetype /*characters*/) {}
    // The track definition changed: the track editor's sections follow while it shows.
    virtual void RefreshTrackEditor() {}
};

extern TSetupLink* SetupLink;

// The time cards: a report opens a car's card through this (a double click on
// its car). RegisterTimeCards fills it; empty: no time cards in the program.
extern std::function<void(const QString& carText)> ShowTimeCardForCar;

// What the main window and the other windows ask of the track map, which
// lives in a library of its own: the map fills these in at start-up
// (InstallTrackMap). Empty hooks: no map.
struct TTrackMapHooks {
    // Makes the primary map and lets it draw into the main window's map image (TShell::MapImage).
    std::function<void()> EnableTrackMap;
    // Reads the map file into the primary map (first showing, data reset).
    std::function<void()> LoadTrackMapFile;
    std::function<bool()> MapExists;
    // The map's "vs P1" item takes this state (the primary map and the best-splits map).
    std::function<void(bool vsP1)> SetVsP1;
    // Refits every map to its drawing surface.
    std::function<void()> FixMap;
    // The track-map panel's image changed its size.
    std::function<void()> PanelResized;
    // The program's save: the extra maps write their settings into `ini`
    // (the primary map's are WriteMapSettings); gives their number.
    std::function<int(lv::IniFile&)> SaveMapWindows;
    // A layout template: the primary map reads its menu states and its
    // settings from the template `file`, and writes them into `ini`.
    std::function<void(const QString& file)> LoadMapSettings;
    std::function<void(lv::IniFile& ini)> WriteMapSettings;
    // Whether the primary map draws into the main window's imgTrackmap (not its own window).
    std::function<bool()> MapDrawsInMainWindow;
    // The main window's "Hide Inactive" copied into the primary map's own item.
    std::function<void(bool)> SetHideInactive;
    // A window was dropped on pgMaster: a map window checks its "Hide Borders"
    // and loses its border; any other window is left alone.
    std::function<void(QWidget*)> DroppedOnMaster;
};
extern TTrackMapHooks TrackMapHooks;

// The primary map as the clocks see it, which dock onto it and follow it: its
// own window and the surface it draws on (its window's or the main window's);
// null without a map. Plain pointers, set by the map library as soon as it is
// part of a program, before any code runs.
struct TPrimaryMap {
    QWidget* (*Window)() = nullptr;
    QWidget* (*Image)() = nullptr;
};
extern constinit TPrimaryMap PrimaryMap;
