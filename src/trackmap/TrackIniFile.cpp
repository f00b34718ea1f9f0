/*
 * Reads the track INI into the shared track data and the map view, and writes both back. After
 * label positions and line names, ReadTrackIni takes one of two ways: it builds sections and
 * timing lines from the file when none are loaded or the track is custom defined, and otherwise
 * keeps the loaded track and only looks for a stored track definition. Section and line names
 * double as INI section names, so both functions find an entry's values under its own name. Values
 * go straight into globals such as LiveTrackData, so a load affects more than the view passed in.
 */
#include "trackmap/TrackIniFile.h"

#include "feed/FeedRecords.h"
#include "model/DefaultLap.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/TrackConfig.h"
#include "model/TrackInfo.h"
#include "trackmap/MapGeometry.h"
#include "util/IniFile.h"
#include "util/NumberText.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Counts read from the file are bounded before anything is made of them.
constexpr int kMaxIniSections = 1000;
// Applied to the timing line count before the array is sized, so a damaged file cannot ask for a
// huge allocation.
constexpr int kMaxIniLines = 1000;
constexpr int kMaxIniLabels = 1000;

// Shared by reader and writer so that both address the same INI section.
const QString kTrack = QStringLiteral("Track");

} // namespace

// Callers carry on as if the rebuild had worked; an exception here must not break off a load
// halfway.
void UpdateSectionTimesQuietly()
{
    try {
        UpdateSectionTimes(true);
    } catch (...) {
        // The definition is rebuilt again by the next track record.
    }
}

QString SetSFCaption()
{
    // With the fallback names the caption reads "Set SF (SF/SFP)".
    return QStringLiteral("Set SF (") + LiveTrackData.ControlLine + QLatin1Char('/') + LiveTrackData.PitControlLine
        + QLatin1Char(')');
}

QString ReadTrackIni(TMapView& view, const TTrackIniHost& host)
{
    TTrackData& t = LiveTrackData;
    const QString fileName = TrackIniFileName();
    lv::IniFile ini(fileName);

    // Label positions of a track that is the one the file describes.
    const QString venue = ini.readString(kTrack, QStringLiteral("Venue"));
    const QString name = ini.readString(kTrack, QStringLiteral("Name"));
    t.CustomDefined = ini.readBool(kTrack, QStringLiteral("CustomDefined"), false);
    // Both venue and name must match, or sections that happen to share a name would take positions
    // from another track. A section without a stored position goes to 0, 0.
    if (venue == t.Venue && name == t.TrackName) {
        for (TSectionData& s : t.Sections) {
            if (s.Name.isEmpty())
                continue;
            s.X = ini.readInteger(s.Name, QStringLiteral("X"), 0);
            s.Y = ini.readInteger(s.Name, QStringLiteral("Y"), 0);
        }
    }

    // Custom labels.
    view.CustomLabels.clear();
    // A missing count reads as -1 and the loop does not run, so only the upper bound needs a
    // limit.
    const int labels = std::min(ini.readInteger(QStringLiteral("CustomLabels"), QStringLiteral("Count"), -1), kMaxIniLabels);
    for (int i = 0; i < labels; ++i) {
        const QString section = QStringLiteral("CustomLabel_%1").arg(i);
        TLabelLocations l;
        l.X = ini.readInteger(section, QStringLiteral("X"), 0);
        l.Y = ini.readInteger(section, QStringLiteral("Y"), 0);
        l.Caption = ini.readString(section, QStringLiteral("Caption"), QString::number(i));
        // Every loaded label carries a font, with the host's family and size filling the gaps, so
        // the next save writes the font out in full.
        l.HasFont = true;
        l.FontName = ini.readString(section, QStringLiteral("FontName"), host.LabelFontName);
        l.FontSize = ini.readInteger(section, QStringLiteral("FontSize"), host.LabelFontSize);
        l.FontColor = ini.readInteger(section, QStringLiteral("FontColor"), clBlack);
        l.FontStyle = ini.readInteger(section, QStringLiteral("FontStyle"), 0);
        view.CustomLabels.push_back(l);
    }

    // These names are shared by the whole program, so only the primary map may replace them; any
    // other view keeps what is loaded.
    if (view.Primary) {
        t.ControlLine = ini.readString(kTrack, QStringLiteral("ControlLine"), t.ControlLine);
        t.PitControlLine = ini.readString(kTrack, QStringLiteral("PitControlLine"), t.PitControlLine);
        // No current value is offered as default here: a missing key gives an empty name, which
        // the fallback below replaces with the control line.
        t.StartLine = ini.readString(kTrack, QStringLiteral("StartLine"));
        PitLaneLine = ini.readString(kTrack, QStringLiteral("PitLane"), PitLaneLine);
        t.InLap = ini.readString(kTrack, QStringLiteral("InLap"), t.InLap);
        t.OutLap = ini.readString(kTrack, QStringLiteral("OutLap"), t.OutLap);
        BlendLine = ini.readString(kTrack, QStringLiteral("BlendLine"), QStringLiteral("PO"));
        BlendTrackLine = ini.readString(kTrack, QStringLiteral("BlendTrack"));
        StintStartLine = ini.readString(kTrack, QStringLiteral("StintStart"), StintStartLine);
        StintEndLine = ini.readString(kTrack, QStringLiteral("StintEnd"), StintEndLine);
        PitInCommitLine = ini.readString(kTrack, QStringLiteral("PitInCommit"), PitInCommitLine);
        // A key can be present but empty, which the read defaults do not catch. The control line
        // has to be settled before the start line, which may copy it.
        if (t.ControlLine.isEmpty())
            t.ControlLine = QStringLiteral("SF");
        if (t.PitControlLine.isEmpty())
            t.PitControlLine = QStringLiteral("SFP");
        if (t.StartLine.isEmpty())
            t.StartLine = t.ControlLine;
    }
    // Taken before the steps below, which may rebuild or replace the definition, so it shows the
    // names as they stand after reading.
    const QString caption = SetSFCaption();

    if (t.Sections.isEmpty() || t.CustomDefined) {
        // The file defines the track.
        t.TrackName = ini.readString(kTrack, QStringLiteral("Name"));
        t.Venue = ini.readString(kTrack, QStringLiteral("Venue"));
        // Clamped before the array is sized: -5 becomes 0 and 5000 becomes 1000.
        t.SectionCount = std::clamp(ini.readInteger(kTrack, QStringLiteral("Sections"), 0), 0, kMaxIniSections);
        t.LSections = ini.readInteger(kTrack, QStringLiteral("LSections"), 0);
        t.SSections = ini.readInteger(kTrack, QStringLiteral("SSections"), 0);
        t.SPSections = ini.readInteger(kTrack, QStringLiteral("SPSections"), 0);
        t.TrackLength = ini.readFloat(kTrack, QStringLiteral("Length"), 0);
        DisplaySessionInfo.TrackLength = t.TrackLength;

        // At least 1, so an unset resolution does not turn every estimated section time into 0.
        const int32_t resolution = std::max(LiveSessionInfo.TimeResolution, 1);
        t.Sections.setLength(t.SectionCount);
        for (int32_t i = 0; i < t.SectionCount; ++i) {
            const QString sectionName = ini.readString(QStringLiteral("Sections"), QStringLiteral("Section_%1").arg(i));
            TSectionData& s = t.Sections[i];
            // The name is stored before the checks, so a section without an entry of its own still
            // holds its place and the indices stay in step with the file.
            s.Name = sectionName;
            if (sectionName.isEmpty() || !ini.sectionExists(sectionName))
                continue;
            s.X = ini.readInteger(sectionName, QStringLiteral("X"), 0);
            s.Y = ini.readInteger(sectionName, QStringLiteral("Y"), 0);
            // The existence tests here and below leave a field as it was when the file has no key
            // for it.
            if (ini.valueExists(sectionName, QStringLiteral("Start")))
                s.StartLine = ini.readString(sectionName, QStringLiteral("Start"));
            if (ini.valueExists(sectionName, QStringLiteral("End")))
                s.EndLine = ini.readString(sectionName, QStringLiteral("End"));
            s.SectionType = ini.readString(sectionName, QStringLiteral("Type"), s.SectionType);
            if (ini.valueExists(sectionName, QStringLiteral("LapDistance")))
                s.LapDistance = ini.readFloat(sectionName, QStringLiteral("LapDistance"), -1);
            if (ini.valueExists(sectionName, QStringLiteral("Length")))
                s.Length = ini.readFloat(sectionName, QStringLiteral("Length"), 0);
            if (s.Length == 0) {
                // Sections 0 and 1 are measured from the control line.
                s.Length = (i <= 1 ? s.LapDistance : s.LapDistance - t.Sections[i - 1].LapDistance) / MetresPerMile;
                if (s.Length < 0)
                    s.Length = 0;
            }
            // The end less the length: 2414.016 with 0.5 mile starts at 1609.344 m.
            s.StartDistance = s.LapDistance - s.Length * MetresPerMile;
            // The scratch list only grows here; a shorter track leaves the later entries in place.
            if (SectionTimesScratch.length() <= i)
                SectionTimesScratch.setLength(i + 1);
            SectionTimesScratch[i].SectionName = sectionName;
            // At 250 mph a mile takes 14.4 s, so half a mile is 7200 ms, or 72000 ticks at a
            // resolution of 10.
            SectionTimesScratch[i].SectionTime =
                FloatToInt32(RoundHalfEven(s.Length * 14.4 * 1000 * resolution)); // 250 mph
        }
        t.SectionCount = t.Sections.length();

        const int lines = std::clamp(ini.readInteger(QStringLiteral("Timelines"), QStringLiteral("number"), 0), 0, kMaxIniLines);
        // A custom track takes its lines by position, so the array gets the file's size first. For
        // other tracks each line is looked up by name below.
        if (t.CustomDefined)
            t.TimeLines.setLength(lines);
        for (int i = 0; i < lines; ++i) {
            const QString lineName = ini.readString(QStringLiteral("TimeLines"), QStringLiteral("Line_%1").arg(i));
            if (lineName.isEmpty())
                continue;
            const int32_t at = t.CustomDefined ? i : GetTimeLineIndex(lineName, true);
            if (!t.TimeLines.isValidIndex(at))
                continue;
            TTimeLine& line = t.TimeLines[at];
            line.Name = lineName;
            // The current values serve as defaults, so a key missing from the file changes
            // nothing.
            line.TrackLine = ini.readString(lineName, QStringLiteral("TrackLine"), line.TrackLine);
            line.LapDistance = ini.readFloat(lineName, QStringLiteral("LapDistance"), line.LapDistance);
            line.IsInPit = ini.readBool(lineName, QStringLiteral("Pit"), line.IsInPit);
            line.ZorvikLoopIndex = ini.readInteger(lineName, QStringLiteral("ZorvikLoopIndex"), line.ZorvikLoopIndex);
            line.ZorvikLoopName = ini.readString(lineName, QStringLiteral("ZorvikLoopName"), line.ZorvikLoopName);
        }
        // Looked up only now, because the sections have to be filled before a name can be found
        // among them.
        PitLaneSectionIndex = GetSectionIndex(PitLaneLine);
        // A custom track that has timing lines keeps the values just read; in the other cases the
        // section data is rebuilt.
        if (t.TimeLines.isEmpty() || !t.CustomDefined)
            UpdateSectionTimesQuietly();
    } else {
        const QString definition = ini.readString(kTrack, QStringLiteral("TrackDefinition"));
        // A definition equal to the one already taken up is skipped, so loading again neither
        // applies it nor asks a second time.
        if (!definition.isEmpty() && definition != CustomTrackRecord) {
            CustomTrackRecord = definition;
            // Emptied first, so that the definition does not mix with the sections of the track
            // loaded before.
            t.Sections.reset();
            if (host.ApplyTrackDefinition)
                host.ApplyTrackDefinition(definition);
            // A No, five seconds without an answer or a missing hook clears CustomTrackRecord, and
            // the next load then finds the definition new again.
            if (!host.TimedQuestion
                || !host.TimedQuestion(QStringLiteral("Track Definition found. Use supplied track definition?"), 5000))
                CustomTrackRecord.clear();
        }
        LoadCustomSections();
    }

    // Beside a main window these three names are fixed and override what was read above; without
    // one the file's values stand.
    if (view.Primary && host.MainWindowExists && host.MainWindowExists()) {
        PitLaneLine = QStringLiteral("L2");
        t.InLap = QStringLiteral("L4");
        t.OutLap = QStringLiteral("L3");
        // Written back only to a file that is already there, so loading a map does not create an
        // INI.
        if (QFileInfo::exists(fileName)) {
            ini.writeString(kTrack, QStringLiteral("PitLane"), PitLaneLine);
            ini.writeString(kTrack, QStringLiteral("InLap"), t.InLap);
            ini.writeString(kTrack, QStringLiteral("OutLap"), t.OutLap);
            ini.updateFile(); // a failed write is left alone: the next load corrects it again
        }
    }

    // A scale already in use is kept unless the view resizes itself. The offsets below are taken
    // from the file in either case.
    if (view.Scale <= 0 || view.AutoResize)
        view.Scale = ini.readFloat(kTrack, QStringLiteral("Scale"), view.Scale);
    view.OffsetX = ini.readInteger(kTrack, QStringLiteral("X"), view.OffsetX);
    view.OffsetY = ini.readInteger(kTrack, QStringLiteral("Y"), view.OffsetY);

    GpsSFLongitude = ini.readFloat(QStringLiteral("GPS"), QStringLiteral("SF_Longitude"), GpsSFLongitude);
    GpsSFLatitude = ini.readFloat(QStringLiteral("GPS"), QStringLiteral("SF_Latitude"), GpsSFLatitude);
    // Metres per degree of longitude shrink with the cosine of the latitude: 111320 at the
    // equator, 55660 at 60 degrees. The scale is computed from the latitude just read, so the
    // LongitudeScale that SaveTrackIni writes is not used here.
    GpsLongitudeScale = std::cos(GpsSFLatitude * std::numbers::pi / 180) * 111320;
    GpsLatitudeScale = ini.readFloat(QStringLiteral("GPS"), QStringLiteral("LatitudeScale"), 111320);
    // A zero or negative scale from the file is replaced by the usual metres per degree.
    if (GpsLatitudeScale <= 0)
        GpsLatitudeScale = 111320;
    GpsRotationAdjustment = ini.readFloat(QStringLiteral("GPS"), QStringLiteral("RotationAdjustment"), 0);
    // Loading resets the index, so the shift that ValidateTrackPoints works out has to come after
    // the load.
    GpsReferenceIndex = 0;

    t.TrackRecordText.clear();
    t.TimelineRecordText.clear();
    return caption;
}

bool SaveTrackIni(const TMapView& view)
{
    // Without an existing map outline nothing is written and the caller gets false.
    if (TrackMapFileName.isEmpty() || !QFileInfo::exists(TrackMapFileName))
        return false;
    TTrackData& t = LiveTrackData;
    // The control and start lines, CustomDefined and the stored track definition are read by
    // ReadTrackIni but not written here.
    lv::IniFile ini(TrackIniFileName());
    ini.writeString(kTrack, QStringLiteral("Venue"), t.Venue);
    ini.writeString(kTrack, QStringLiteral("Name"), t.TrackName);
    ini.writeString(kTrack, QStringLiteral("BlendLine"), BlendLine);
    ini.writeString(kTrack, QStringLiteral("BlendTrack"), BlendTrackLine);
    ini.writeString(kTrack, QStringLiteral("StintStart"), StintStartLine);
    ini.writeString(kTrack, QStringLiteral("StintEnd"), StintEndLine);
    ini.writeString(kTrack, QStringLiteral("PitInCommit"), PitInCommitLine);
    ini.writeString(kTrack, QStringLiteral("PitLane"), PitLaneLine);
    ini.writeString(kTrack, QStringLiteral("InLap"), t.InLap);
    ini.writeString(kTrack, QStringLiteral("OutLap"), t.OutLap);
    ini.writeInteger(kTrack, QStringLiteral("Sections"), t.SectionCount);
    ini.writeInteger(kTrack, QStringLiteral("LSections"), t.LSections);
    ini.writeInteger(kTrack, QStringLiteral("SSections"), t.SSections);
    ini.writeInteger(kTrack, QStringLiteral("SPSections"), t.SPSections);
    ini.writeFloat(kTrack, QStringLiteral("Length"), t.TrackLength);
    ini.writeFloat(kTrack, QStringLiteral("Scale"), view.Scale);
    ini.writeInteger(kTrack, QStringLiteral("X"), view.OffsetX);
    ini.writeInteger(kTrack, QStringLiteral("Y"), view.OffsetY);

    const QString gps = QStringLiteral("GPS");
    ini.writeFloat(gps, QStringLiteral("SF_Longitude"), GpsSFLongitude);
    ini.writeFloat(gps, QStringLiteral("SF_Latitude"), GpsSFLatitude);
    ini.writeFloat(gps, QStringLiteral("LongitudeScale"), GpsLongitudeScale);
    ini.writeFloat(gps, QStringLiteral("LatitudeScale"), GpsLatitudeScale);
    ini.writeFloat(gps, QStringLiteral("RotationAdjustment"), GpsRotationAdjustment);

    const QString custom = QStringLiteral("CustomSections");
    t.CustomSectionCount = 0;
    // Erased first, so that sections which are no longer custom do not linger in the list.
    ini.eraseSection(custom);
    ini.writeInteger(custom, QStringLiteral("Count"), 0);
    for (int32_t i = 0; i < t.Sections.length(); ++i) {
        const TSectionData& s = t.Sections[i];
        ini.writeString(QStringLiteral("Sections"), QStringLiteral("Section_%1").arg(i), s.Name);
        // Zero stands for a position that was not set, so a pair is written only when both values
        // differ from it.
        if (s.X != 0 && s.Y != 0) {
            ini.writeInteger(s.Name, QStringLiteral("X"), s.X);
            ini.writeInteger(s.Name, QStringLiteral("Y"), s.Y);
        }
        if (s.LapDistance > 0)
            ini.writeFloat(s.Name, QStringLiteral("LapDistance"), s.LapDistance);
        // A zero length is left out, and the reader then works the length out from the lap
        // distances.
        if (s.Length > 0)
            ini.writeFloat(s.Name, QStringLiteral("Length"), s.Length);
        if (!s.StartLine.isEmpty())
            ini.writeString(s.Name, QStringLiteral("Start"), s.StartLine);
        if (!s.EndLine.isEmpty())
            ini.writeString(s.Name, QStringLiteral("End"), s.EndLine);
        ini.writeString(s.Name, QStringLiteral("Type"), s.SectionType);
        ini.writeString(QStringLiteral("Alias"), s.Name, s.Alias);
        // Custom sections are listed a second time with their alias, and counted on the way.
        if (s.SectionType.contains(QLatin1Char('C'))) {
            ++t.CustomSectionCount;
            ini.writeString(custom, s.Name, s.Alias);
        }
    }
    for (const TTimeLine& line : std::as_const(t.TimeLines)) {
        ini.writeInteger(line.Name, QStringLiteral("TempLocation_X"), line.TempLocationX);
        ini.writeInteger(line.Name, QStringLiteral("TempLocation_Y"), line.TempLocationY);
    }
    // Replaces the 0 written before the loop, now that the number is known.
    ini.writeInteger(custom, QStringLiteral("Count"), t.CustomSectionCount);
    ini.writeInteger(QStringLiteral("CustomLabels"), QStringLiteral("Count"), int(view.CustomLabels.size()));
    for (size_t i = 0; i < view.CustomLabels.size(); ++i) {
        const TLabelLocations& l = view.CustomLabels[i];
        // A skipped label still uses up its number, so the labels after it stay matched to their
        // place in the list.
        if (l.Caption.isEmpty())
            continue;
        const QString section = QStringLiteral("CustomLabel_%1").arg(i);
        ini.writeInteger(section, QStringLiteral("X"), l.X);
        ini.writeInteger(section, QStringLiteral("Y"), l.Y);
        ini.writeString(section, QStringLiteral("Caption"), l.Caption);
        if (l.HasFont) {
            ini.writeString(section, QStringLiteral("FontName"), l.FontName);
            ini.writeInteger(section, QStringLiteral("FontSize"), l.FontSize);
            ini.writeInteger(section, QStringLiteral("FontColor"), l.FontColor);
            ini.writeInteger(section, QStringLiteral("FontStyle"), l.FontStyle);
        }
    }
    // Unlike the write during loading, a failure here is reported to the caller.
    return ini.updateFile();
}
