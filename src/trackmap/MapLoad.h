#pragma once
// Reading a map into the shared point lists: the outline file (or the first
// CSV of a zip archive, or the outline beside a chosen pit-lane file or track
// INI), its pit lane, then the track INI; and the reset of the track
// definition that lets the feed's next records rebuild it.

#include "trackmap/TrackPoints.h"

#include <QString>

struct TMapView;

enum class TMapLoadResult {
    Loaded,
    Missing, // no such file: the caller lets the user choose one
    Failed,  // a message was shown; nothing usable was read
};

// The primary map's part of a map load. Sets TrackMapFileName; `setSFCaption`
// receives the caption of "Set SF" when the track INI was read. A file that
// gives no outline changes nothing: the map loaded before stays.
TMapLoadResult LoadMapFiles(TMapView& view, QString name, QString* setSFCaption = nullptr);

// The name a map file is loaded under: "map.csv" in MapPath for MapPath
// itself, without its first "_Pit", the outline for a track INI that has one.
QString MapFileToLoad(const QString& name);

// A map file's outline, padded as a load pads it; false, with the message
// that says why, when the file gives none (it cannot be read, a line is no
// point, or it holds no point).
bool ReadMapOutline(const QString& name, TTrackPointList& points, QString& message);
