#pragma once
// The program block: application object and title, the single-instance
// check, the main window and the long-lived windows in their order, the
// message loop.

#include <QStringList>

#include <functional>

// The command-line switches the program reads. Every parameter after the
// program itself counts; matching ignores letter case.
struct TCommandLine {
    bool MultiInstance = false; // a parameter contains "MultiInstance"
    bool Updating = false;      // a parameter contains "UPDATING" or "INSTALLING"
    bool Detach = false;        // the first parameter contains "detach"
    bool Offline = false;       // a parameter equals "-OFFLINE", "-KESTRA" or "-ZORVIK"
};
TCommandLine ReadCommandLine(const QStringList& arguments);

class QObject;

// SIGTERM, SIGINT and SIGHUP close the main window as a close without
// questions and end the message loop. The watcher belongs to `parent`.
void CloseOnTerminationSignals(QObject* parent);

// True once a termination signal closes the program before the main window's
// start-up has run: the settings file is left as it is, so windows that write
// their section when closed or freed write nothing.
bool SettingsFileLeftAsIs();

// Called once the closing program's windows are gone, before its session
// file and database are finished (the ending tests' scripted user reports it).
void SetWindowsGoneHook(std::function<void()> hook);

// Runs the program; returns the process's exit code.
int RunLapvane(int argc, char** argv);
