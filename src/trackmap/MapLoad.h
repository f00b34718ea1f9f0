#pragma once
// Reading a map into the shared point lists: the outline file (or the first
// CSV of a zip archive, or the outline beside a chosen pit-lane file or track
// INI), its pit lane, then the track INI; and the reset of the track
// definition that lets the feed's next records rebuild it.

#include <QString>

struct TMapView;

enum class TMapLoadResult {
    Loaded,
    Missing, // no such file: the caller lets the user choose one
    Failed,  // a message was shown; nothing usable was read
};

// The primary map's part of a map load. Sets TrackMapFileName; `setSFCaption`
// receives the caption of "Set SF" when the track INI was read.
TMapLoadResult LoadMapFiles(TMapView& view, QString name, QString* setSFCaption = nullptr);

// The name a map file is loaded under: "map.csv" in MapPath for MapPath
// itself, without its first "_Pit", the outline for a track INI that has one.
QString MapFileToLoad(const QString& name);
