#pragma once
// What the setup window asks of the main window, which lives in a library it
// does not link: the program fills these in (src/app). Empty hooks: no main
// window, and the setup window's actions that need one do nothing.

#include "util/Colors.h"

#include <QFont>
#include <QString>

#include <functional>

class QObject;
class QWidget;
class TInputThread;

struct TSetupHost {
    // Runs one of the main window's commands by its name with a sender (or
    // none): "toggleMenuItem", "saveProgramSettings", the colour and font
    // commands ("SetPersonalBestColor" ... "SetBackgroundColor", "setFont",
    // "SetLiveSectionsFont", "SetAnnouncementFont", ...), "pnlSplitsResize",
    // "UpdateFastestSplitsMenus", "setTeamCar", "SetSessionCode",
    // "mnuOverRideAverageLaptimeClick".
    // False for a name it does not know.
    std::function<bool(const QString& command, QObject* sender)> Command;
    // The main window's own colours: "Window", "Announcement", "Flash", "LiveSections".
    std::function<TColor(const QString& which)> Color;
    // Its fonts: "Results", "LiveSections", "Announcements".
    std::function<QFont(const QString& which)> Font;
    // The feed's input thread; null before the first showing.
    std::function<TInputThread*()> InputThread;
    std::function<void(bool on)> SetDoubleBuffered;
    // The Kestra bridge module's window; null without one.
    std::function<QWidget*()> KestraModule;

    // The results grid's columns, through the main window's column commands:
    // the titles in column order; a new column at the right end with a key
    // (InsertColumn, then changeResultsField); column n removed (DeleteColumn);
    // column n moved to m with its cells.
    std::function<QStringList()> ResultsTitles;
    std::function<void(const QString& key)> AppendResultsColumn;
    std::function<void(int column)> DeleteResultsColumn;
    std::function<void(int from, int to)> MoveResultsColumn;
};

TSetupHost& SetupHost();

// Runs a command of the host; false without a host or for an unknown name.
bool RunHostCommand(const QString& command, QObject* sender = nullptr);
