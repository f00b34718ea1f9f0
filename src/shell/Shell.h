#pragma once
// What a window may ask of the main window. The main window implements it and
// sets itself as the shell while it lives; windows see only this, so no window
// library links the main window's.

#include "util/Colors.h"

#include <QRect>
#include <QString>

class QAction;
class QLabel;
class QWidget;
class TDisplayTick;
class TReplay;

namespace lv {
class DockSite;
class ImageView;
}

class TShell {
public:
    virtual ~TShell() = default;

    // ---- the window itself
    // The main window as a widget: the parent of attached windows, its focus, palette and visibility.
    virtual QWidget* Window() = 0;
    virtual void Activate() = 0;
    virtual QRect Geometry() const = 0;
    virtual TColor MainWindowColor() const = 0;
    // Pop-ups open attached to the main window unless the command line detached them.
    virtual bool PopupsDetached() const = 0;
    // Closes the main window, as its own close box does (questions and all).
    virtual void Close() = 0;

    // The refresh every window that shows session data draws from.
    virtual TDisplayTick& displayTick() = 0;

    // ---- menus and commands
    // One of the main window's menu items by name (its menu table's); a name that is none is
    // reported, and null.
    virtual QAction* MenuItem(const QString& name) const = 0;
    // Shows, reveals or hides a pop-up window wherever it sits, as the PopUps menu does.
    virtual void TogglePopupForm(QWidget* form) = 0;
    // The option items changed outside their menu: the option mirrors follow.
    virtual void OptionsChanged() = 0;
    // TeamCars changed: the team car follows its first number.
    virtual void TeamCarsChanged() = 0;

    // ---- what the main window shows
    // The announcement on top, as shown.
    virtual QString AnnouncementText() const = 0;
    // The car number of the results grid's current row, without its marker letters; empty without one.
    virtual QString CurrentResultsCar() const = 0;
    // A dock site of the main window by name ("pgMaster", "pgMain", and the strips "frmMain", "pnlTop").
    virtual lv::DockSite* FindDockSite(const QString& name) const = 0;

    // ---- the track map's place in the main window
    virtual lv::ImageView* MapImage() const = 0;
    virtual QWidget* MapPanel() const = 0;
    virtual QLabel* CarsInPitLabel() const = 0;
    virtual QLabel* LappedCarsLabel() const = 0;
    // The map's "vs P1" item was switched: the main window's best-splits choice follows.
    virtual void MapVsP1Changed(bool vsP1) = 0;
    // A line fed to the processing as if it came from the feed (the map's test records).
    virtual void InjectLine(const QString& line) = 0;
    // The replay, for the maps' car speed; null without one.
    virtual TReplay* CurrentReplay() const = 0;
};

// The main window while it lives; null before and after.
TShell* Shell();
void SetShell(TShell* shell);

// The names of the main window's strip dock sites, which are also the values of "DockSite" in the settings file.
inline constexpr char kMainStripSite[] = "frmMain";
inline constexpr char kResultsStripSite[] = "pnlTop";
