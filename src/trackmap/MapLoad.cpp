#include "trackmap/MapLoad.h"

#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/Zip.h"
#include "platform/ui/Dialogs.h"
#include "trackmap/MapGeometry.h"
#include "trackmap/TrackIni.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace {

bool hasSuffix(const QString& name, QLatin1StringView suffix)
{
    return name.endsWith(suffix, Qt::CaseInsensitive);
}

// The first CSV entry of an archive, unpacked into MapPath (in its own
// sub-folder, if the archive has one); empty with a message when there is
// none or the archive cannot be unpacked.
QString unpackMapArchive(const QString& archive, bool& failed)
{
    failed = false;
    QList<lv::ZipEntryInfo> entries;
    QString error;
    QString csv;
    if (lv::listZipEntries(archive, entries, &error)) {
        for (const lv::ZipEntryInfo& e : entries) {
            if (!e.isDirectory && hasSuffix(e.name, QLatin1StringView(".csv"))) {
                csv = e.name;
                break;
            }
        }
    }
    // Entries that would leave the folder refuse the whole archive.
    if (!error.isEmpty() || !lv::ExtractArchiveInPlace(archive, MapPath, &error)) {
        lv::ShowMessage(QStringLiteral("Could not extract zip file ") + archive + QStringLiteral(": ") + error,
                        lv::MessageKind::Error);
        failed = true;
        return {};
    }
    if (csv.isEmpty())
        return {};
    return MapPath + QString(csv).replace(u'\\', u'/');
}

// A custom-defined track keeps what its INI gave: the section distances from
// their lines and the indexes of the control lines and the pit-lane section.
void completeCustomDefinition()
{
    TTrackData& t = LiveTrackData;
    const double lap = t.TrackLength * 1609.344;
    for (TSectionData& s : t.Sections) {
        const int32_t start = GetTimeLineIndex(s.StartLine, false);
        const int32_t end = GetTimeLineIndex(s.EndLine, false);
        if (start < 0 || end < 0)
            continue;
        s.StartDistance = t.TimeLines[start].LapDistance;
        s.LapDistance = t.TimeLines[end].LapDistance;
        double length = s.LapDistance - s.StartDistance;
        if (length < 0)
            length += lap;
        s.Length = length / 1609.344;
    }
    t.ControlLineIndex = GetTimeLineIndex(t.ControlLine, false);
    t.PitControlLineIndex = GetTimeLineIndex(t.PitControlLine, false);
    PitLaneSectionIndex = GetSectionIndex(PitLaneLine);
}

// A feed sends its track and timing lines once, at the start of a session:
// a map loaded while the session runs (picked in the dialog a first start
// opens, say) would otherwise leave the cars, lines and sections without a
// definition until the next session. The records of the session shown (a
// loaded session brings its own) go before everything waiting, so the next
// pass rebuilds the definition as the feed's own records would; put back,
// they are not counted as received and cannot start another session.
void readFeedTrackRecordsAgain()
{
    if (!TimeGear || TimeGear->LastTrackRecord.isEmpty())
        return;
    QByteArray lines = TimeGear->LastTrackRecord + "\r\n";
    if (!TimeGear->LastTimelineRecord.isEmpty())
        lines += TimeGear->LastTimelineRecord + "\r\n";
    QMutexLocker lock(&InputLock);
    InputBuffer.putBack(lines);
}

} // namespace

QString MapFileToLoad(const QString& name)
{
    QString result = name;
    if (result == MapPath)
        result = MapPath + QStringLiteral("map.csv");
    result = WithoutPitSuffix(result);
    if (hasSuffix(result, QLatin1StringView(".ini"))) {
        const QString csv = result.left(result.size() - 4) + QStringLiteral(".csv");
        if (QFileInfo::exists(csv))
            result = csv;
    }
    return result;
}

bool ReadMapOutline(const QString& name, TTrackPointList& points, QString& message)
{
    int badLine = 0;
    const bool read = ReadMapFile(name, false, points, badLine);
    if (read && !points.empty()) {
        PadToBezierLength(points);
        return true;
    }
    if (badLine > 0)
        message = QStringLiteral("error in trackmap:") + name + QStringLiteral(" on line ") + QString::number(badLine);
    else if (!read)
        message = QStringLiteral("Error loading track map!");
    else
        message = QStringLiteral("No track outline in map file:") + name;
    points.clear();
    return false;
}

TMapLoadResult LoadMapFiles(TMapView& view, QString name, QString* setSFCaption)
{
    if (name == MapPath)
        name = MapPath + QStringLiteral("map.csv");
    name = WithoutPitSuffix(name);
    if (!QFileInfo(name).isFile())
        return TMapLoadResult::Missing;
    if (hasSuffix(name, QLatin1StringView(".zip"))) {
        bool failed = false;
        name = unpackMapArchive(name, failed);
        if (failed)
            return TMapLoadResult::Failed;
        if (name.isEmpty()) {
            lv::ShowMessage(QStringLiteral("No mapfile in archive. Please select another file."));
            return TMapLoadResult::Failed;
        }
    }
    name = MapFileToLoad(name);

    // A file that gives no outline (a wrong file picked during a race) leaves
    // the map shown as it was: its outline, pit lane and cars.
    TTrackPointList outline;
    QString message;
    if (!ReadMapOutline(name, outline, message)) {
        lv::ShowMessage(message, lv::MessageKind::Error);
        return TMapLoadResult::Failed;
    }
    TrackMapFileName = name;
    TrackPoints = std::move(outline);

    int badLine = 0;
    const QString pitName = PitMapFileName(name);
    if (!ReadMapFile(QFileInfo::exists(pitName) ? pitName : name, true, PitLanePoints, badLine)) {
        lv::ShowMessage(QStringLiteral("error in Pitmap:") + name + QStringLiteral(" on line ") + QString::number(badLine),
                        lv::MessageKind::Error);
        return TMapLoadResult::Failed;
    }
    PadToBezierLength(PitLanePoints, TBezierPad::PitLane);

    const QString caption = LoadTrackIni(view);
    if (setSFCaption)
        *setSFCaption = caption;

    TTrackData& t = LiveTrackData;
    if (t.CustomDefined) {
        completeCustomDefinition();
    } else {
        // The feed's next track and timing-line records rebuild the definition.
        t.TimeLines.reset();
        t.Sections.reset();
        t.SectionCount = 0;
        t.LSections = 0;
        t.SSections = 0;
        t.SPSections = 0;
        t.TrackRecordText = QStringLiteral("X");
        t.TimelineRecordText.clear();
        t.ControlLineIndex = -1;
        t.PitControlLineIndex = -1;
        PitLaneSectionIndex = -1;
        readFeedTrackRecordsAgain();
    }
    return TMapLoadResult::Loaded;
}
