#pragma once
// The track's outline and pit lane as point lists, read from the map files
// (a CSV outline, its "_Pit.csv" companion, or a zip archive holding them),
// and the circle track generated for a track without a map. The lists are
// shared by every map window; only the primary map reads the files.

#include <QString>

#include <vector>

struct TTrackArray {
    double LapDistance = 0; // metres along the lap from the list's first point
    double X = 0;           // grows to the right
    double Y = 0;           // grows upwards
    double Value = 0;       // the line's optional fifth number, kept as read
    bool ShapePoint = false;
};

using TTrackPointList = std::vector<TTrackArray>;

extern TTrackPointList TrackPoints;
extern TTrackPointList PitLanePoints;
extern TTrackPointList CircleTrackPoints;
extern TTrackPointList CirclePitLanePoints;

// Folder of the map files, ending with a path separator.
extern QString MapPath;

// The GPS reference of the track INI's [GPS] section.
extern double GpsSFLongitude;
extern double GpsSFLatitude;
extern double GpsLongitudeScale;
extern double GpsLatitudeScale;
extern double GpsRotationAdjustment;
extern int GpsReferenceIndex;

// Reads one map line: field 2 the lap distance, 3 X, 4 Y, 5 the value and 6 the
// shape-point flag (exactly "T"); a pit-lane line keeps fields 2 to 4 only.
// Numbers have "." as decimal separator whatever the locale. False when a
// number cannot be read.
bool ParseMapLine(const QString& line, bool pitLane, TTrackArray& point);

// Reads a map file's non-empty lines, every one of them, the last included.
// False with `badLine` the 1-based number of the failing line among the
// non-empty ones (0: the file could not be opened); the points read up to
// there stay in `points`.
bool ReadMapFile(const QString& fileName, bool pitLane, TTrackPointList& points, int& badLine);

// Pads a list to a length of the form 3k + 1 (the poly-Bezier form): the new
// points take the lap distance of the last one, and X and Y of the first for an
// outline (a closed loop) or of the last for a pit lane (an open line, which
// must not be drawn back to its entry). An empty list stays empty.
enum class TBezierPad { Outline, PitLane };
void PadToBezierLength(TTrackPointList& points, TBezierPad kind = TBezierPad::Outline);

// The pit-lane file of an outline: its name with the extension replaced by "_Pit.csv".
QString PitMapFileName(const QString& outline);
// A name with its first "_Pit" removed.
QString WithoutPitSuffix(const QString& name);

// Longest circle track built, in metres: a little over the longest lap ever
// raced (about 28 km), so a damaged track length cannot take the memory.
inline constexpr double LongestCircleTrackMetres = 30000.0;

// Fills CircleTrackPoints and CirclePitLanePoints for a lap of lengthMiles:
// n = Round(L) points on a circle of circumference L metres (L at most
// LongestCircleTrackMetres), the pit lane at 0.8 of its radius.
void BuildCircleTrack(double lengthMiles);

// MapPath as stored for the user: [Application] MapPath of the per-user
// store, else the program folder's "Maps/".
QString StoredMapPath();
void StoreMapPath(const QString& path);
