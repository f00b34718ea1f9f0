#pragma once
// The long-lived windows the program creates after the main window, in the
// order it creates them: the start-up rows of the window registry
// (WindowKinds.h). The program fills a row's create function once the window
// exists; until then the row stands empty and start-up passes over it.

#include "shell/WindowKinds.h"

#include <QString>

#include <span>

class QWidget;
namespace lv {
class TOvixUpdater;
}

using TStartupWindow = TWindowKind;

// In creation order: frmRunningOrder, frmDockHost, frmAlert, F7,
// frmWindowManager, frmSetup, frmLegend, OvixUpdater, frmFlagTimes,
// frmPostPitCar, frmTelemetryTable.
std::span<const TStartupWindow> StartupWindows();

// The program block fills in the rows of the windows that live in other
// libraries (the pop-up windows), before CreateStartupWindows; false for a
// name the list does not hold.
bool SetStartupWindowCreate(const char* name, std::function<QWidget*()> create);

// The window a row created, or none.
QWidget* StartupWindow(const char* name);

// Creates every window of the list that exists, in order (the main window
// and the bridge module come first, from the program block).
void CreateStartupWindows();
// Frees them in reverse order (the end of the program, tests).
void DestroyStartupWindows();

// The names of the rows that have no window yet.
QStringList MissingStartupWindows();

// Commands of main-window menu items whose windows live in the window
// libraries: set by the program; an item without one does nothing.
void SetWindowCommand(const QString& itemName, std::function<void()> command);
// Runs the item's command; false when it has none.
bool RunWindowCommand(const QString& itemName);

// The about box and updater window.
extern lv::TOvixUpdater* OvixUpdater;

// The first showing of the main window shows the alert window with its hide
// timer; nothing while that window does not exist.
void ShowStartupAlert();
// How the alert window shows itself at start-up (set with its row).
void SetStartupAlert(std::function<void()> show);

// Set by the program block once this copy holds the single-instance lock.
extern bool SingleInstanceHeld;
// True when another running copy holds the program's single-instance lock.
bool OtherCopyRunning();
