// The main window's side of the track map: its feed-window calls handed to
// the hooks the program installed.

#include "main/MainWindow.h"


bool TfrmMain::MapExists() const
{
    return TrackMapHooks.MapExists && TrackMapHooks.MapExists();
}
