#pragma once
// What the bridge needs of the program around it: the main window's data
// reset, the track map's control-line check and the display tick's change
// notice. All four are filled at start-up, before the main window is made: the
// program fills the two that reach the main window's feed processor
// (ClearData, NewSession; src/app/ProgramWindows.cpp), the bridge window's
// InstallKestraBridge the two that go through the display tick
// (ValidateTrack, NoteChanges). Empty hooks do nothing.

#include "model/DisplayChanges.h"

#include <QString>

#include <functional>

class QObject;

struct TBridgeHost {
    // Clears the live session (data model, lists, grids, map) before another run is made active.
    std::function<void(QObject* sender)> ClearData;
    // New control lines of the track: the map re-bases its point lists on them.
    std::function<void(const QString& controlLine, const QString& pitControlLine)> ValidateTrack;
    // What one decoding pass changed, once at its end.
    std::function<void(const TDisplayChanges&)> NoteChanges;
    // Another run became the session's (after its clear, with its session code
    // set): the session log is closed and the run's opened, and the change is
    // announced, as for a new session of the feed.
    std::function<void()> NewSession;
};
extern TBridgeHost BridgeHost;
