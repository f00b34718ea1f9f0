#pragma once
// What the main window asks of pop-up windows that live in libraries it does
// not link: each such window implements its interface and the program block,
// which creates it, sets the pointer. A null pointer means no such window.

class QString;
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
};

extern TSetupLink* SetupLink;
