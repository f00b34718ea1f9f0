/*
 * Reads map points from CSV text, derives pit map names, builds circular tracks and remembers the
 * map folder. ReadMapFile passes each line to ParseMapLine and fills the caller's list, while
 * BuildCircleTrack writes straight into the shared circle lists. The globals defined here are the
 * state other code shares.
 */
#include "trackmap/TrackPoints.h"

#include "model/Globals.h"
#include "platform/Install.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>
#include <numbers>

TTrackPointList TrackPoints;
TTrackPointList PitLanePoints;
TTrackPointList CircleTrackPoints;
TTrackPointList CirclePitLanePoints;
QString MapPath;

double GpsSFLongitude = 0;
double GpsSFLatitude = 0;
double GpsLongitudeScale = 111320;
double GpsLatitudeScale = 111320;
double GpsRotationAdjustment = 0;
int GpsReferenceIndex = 0;

namespace {

// Numbers use a point whatever the locale, and infinities and NaN are refused so that they never
// reach the coordinates.
bool readNumber(const QString& text, double& value)
{
    return TryParseDouble(text, QLatin1Char('.'), value) && std::isfinite(value);
}

} // namespace

// "0,12,3.5,-7.25,0,T" gives distance 12, X 3.5, Y -7.25, value 0 and a shape point. The value and
// flag are optional, and pit lines ignore them. The output is assigned only when the whole line
// parses.
bool ParseMapLine(const QString& line, bool pitLane, TTrackArray& point)
{
    QString rest = line;
    NextCsvField(",", rest); // the first field is not used
    TTrackArray p;
    if (!readNumber(NextCsvField(",", rest), p.LapDistance) || !readNumber(NextCsvField(",", rest), p.X)
        || !readNumber(NextCsvField(",", rest), p.Y))
        return false;
    if (!pitLane && !rest.isEmpty()) {
        if (!readNumber(NextCsvField(",", rest), p.Value))
            return false;
        p.ShapePoint = NextCsvField(",", rest) == QLatin1String("T");
    }
    point = p;
    return true;
}

// On false, badLine tells the cases apart: 0 means the file did not open, otherwise it is the
// first bad line, counted from 1 without empty lines. The points read before it stay in the list.
bool ReadMapFile(const QString& fileName, bool pitLane, TTrackPointList& points, int& badLine)
{
    points.clear();
    badLine = 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    points.reserve(5000);
    QTextStream in(&file);
    int k = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty())
            continue;
        ++k;
        TTrackArray p;
        if (!ParseMapLine(line, pitLane, p)) {
            badLine = k;
            return false;
        }
        points.push_back(p);
    }
    return true;
}

// Lengthens the list to 3k + 1 points: five points get two more, six get one. A pit lane repeats
// its last point, while other lists return to their first point and so close.
void PadToBezierLength(TTrackPointList& points, TBezierPad kind)
{
    if (points.empty())
        return;
    const size_t m = points.size() - 1;
    if (m % 3 == 0)
        return;
    const TTrackArray last = points[m];
    const TTrackArray first = kind == TBezierPad::PitLane ? last : points[0];
    for (size_t i = 0; i < 3 - m % 3; ++i) {
        TTrackArray p;
        p.LapDistance = last.LapDistance;
        p.X = first.X;
        p.Y = first.Y;
        points.push_back(p);
    }
}

// Removes only the first match, wherever it stands: "Oval_Pit.csv" becomes "Oval.csv".
QString WithoutPitSuffix(const QString& name)
{
    QString result = name;
    const qsizetype at = result.indexOf(QLatin1String("_Pit"));
    if (at >= 0)
        result.remove(at, 4);
    return result;
}

QString PitMapFileName(const QString& outline)
{
    const QFileInfo fi(outline);
    const QString file = fi.fileName();
    // A dot at the very start is not taken as an extension. "Maps/Oval.csv" gives
    // "Maps/Oval_Pit.csv", with the folder part copied unchanged.
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? file.left(dot) : file;
    return outline.left(outline.size() - file.size()) + stem + QStringLiteral("_Pit.csv");
}

void BuildCircleTrack(double lengthMiles)
{
    // One point per metre, and no lap longer than the longest track raced.
    const double L = std::min(lengthMiles * 1609.344, LongestCircleTrackMetres);
    const double R = L / (2 * std::numbers::pi);
    const double rounded = RoundHalfEven(L);
    // A zero, negative or NaN length gives 0 and empties both lists.
    const size_t n = rounded > 0 && std::isfinite(rounded) ? size_t(rounded) : 0;
    CircleTrackPoints.resize(n);
    CirclePitLanePoints.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double theta = 2.0 * double(i) * std::numbers::pi / L;
        TTrackArray& t = CircleTrackPoints[i];
        t.LapDistance = double(i);
        t.X = -R * std::cos(theta);
        t.Y = R * std::sin(theta);
        t.Value = 0;
        TTrackArray& p = CirclePitLanePoints[i];
        // The pit lane runs at 0.8 of the radius but keeps the track's distances, so equal indexes
        // lie at the same angle.
        p.LapDistance = double(i);
        p.X = -0.8 * R * std::cos(theta);
        p.Y = 0.8 * R * std::sin(theta);
        p.Value = 0;
    }
}

QString StoredMapPath()
{
    const lv::IniFile store(lv::VersionRegistryFile());
    const QString path = store.readString(QStringLiteral("Application"), QStringLiteral("MapPath"));
    if (!path.isEmpty())
        return path;
    // No separator is inserted, so ProgramFolder has to end with one.
    return ProgramFolder + QStringLiteral("Maps/");
}

void StoreMapPath(const QString& path)
{
    const QString file = lv::VersionRegistryFile();
    // The folder is created first, because a file cannot be written into one that does not exist.
    QDir().mkpath(QFileInfo(file).absolutePath());
    lv::IniFile store(file);
    store.writeString(QStringLiteral("Application"), QStringLiteral("MapPath"), path);
    store.updateFile(); // a store that cannot be written only loses the remembered folder
}
