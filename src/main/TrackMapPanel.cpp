// The main window's side of the track map: its feed-window calls handed to
// the hooks the program installed.

#include "main/MainWindow.h"


bool TfrmMain::MapExists() const
{
    return TrackMapHooks.MapExists && TrackMapHooks.MapExists();
}

void TfrmMain::RedrawTrack()
{
    if (TrackMapHooks.RedrawTrack)
        TrackMapHooks.RedrawTrack();
}

void TfrmMain::ValidateTrack(const QString& controlLine, const QString& pitControlLine)
{
    if (TrackMapHooks.ValidateTrack)
        TrackMapHooks.ValidateTrack(controlLine, pitControlLine);
}

void TfrmMain::SaveTrackIni()
{
    if (TrackMapHooks.SaveTrackIni)
        TrackMapHooks.SaveTrackIni();
}

void TfrmMain::FixMap()
{
    if (TrackMapHooks.FixMap)
        TrackMapHooks.FixMap();
}

void TfrmMain::ReloadTrackMap()
{
    if (TrackMapHooks.LoadTrackMapFile)
        TrackMapHooks.LoadTrackMapFile();
}
