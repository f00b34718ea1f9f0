/*
 * Carries section data between the track INI, the live track definition and the session database.
 * LoadCustomSections merges INI sections into LiveTrackData and then normally has the whole track
 * rebuilt. StoreTrackInfo goes the other way: the session row first, then the section rows, and
 * the aliases to the INI file last. Both work directly on the global LiveTrackData, so what is
 * stored is whatever the last load or rebuild left there.
 */
#include "model/TrackInfo.h"

#include "model/DefaultLap.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "model/TrackConfig.h"
#include "util/IniFile.h"

#include <QFileInfo>
#include <QLatin1StringView>

#include <cmath>

namespace {

// A track INI lists at most this many sections; a larger count is a damaged file.
constexpr int kMaxListedSections = 65535;

// Strips every code unit up to U+0020 from both ends, so tabs and control characters go as well as
// spaces, while a non-breaking space stays. A text of nothing else comes back empty.
QString trimControls(const QString& s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && s[from].unicode() <= 0x20)
        ++from;
    while (to > from && s[to - 1].unicode() <= 0x20)
        --to;
    return s.mid(from, to - from);
}

// Metres along the lap of a named line. An unknown name gives 0, the same as a line at the very
// start.
double lineDistance(const QString& name)
{
    const int32_t k = GetTimeLineIndex(name, false);
    return k >= 0 ? LiveTrackData.TimeLines[k].LapDistance : 0;
}

// Returns false so that callers can report and leave in one statement.
bool failStore(const QString& what, const lv::Table& t)
{
    LastErrorText = QStringLiteral("Storing track info: %1: %2").arg(what, t.lastError());
    ErrorLog.writeLine(LastErrorText);
    return false;
}

} // namespace

void LoadCustomSections()
{
    const QString iniName = TrackIniFileName();
    if (!iniName.isEmpty() && QFileInfo(iniName).isFile()) {
        const lv::IniFile ini(iniName);
        // A missing count reads as -1, which skips the loop.
        const int n = std::min(ini.readInteger(QStringLiteral("Track"), QStringLiteral("Sections"), -1), kMaxListedSections);
        // The bound is inclusive: a count of 2 reads Section_0, Section_1 and Section_2.
        for (int i = 0; i <= n; ++i) {
            const QString name = trimControls(ini.readString(QStringLiteral("Sections"), QStringLiteral("Section_%1").arg(i)));
            if (name.isEmpty() || !ini.readString(name, QStringLiteral("Type")).contains(QLatin1Char('C')))
                continue;
            const int32_t found = GetSectionIndex(name);
            if (found >= 0) {
                // A split section the user made custom; other kinds stay as they are.
                if (LiveTrackData.Sections[found].SectionType.contains(QLatin1Char('L')))
                    LiveTrackData.Sections[found].SectionType = QStringLiteral("C");
                continue;
            }
            TSectionData s;
            s.Name = name;
            s.Alias = ini.readString(QStringLiteral("Alias"), name, name);
            s.StartLine = ini.readString(name, QStringLiteral("Start"));
            s.EndLine = ini.readString(name, QStringLiteral("End"));
            s.SectionType = QStringLiteral("C");
            s.StartDistance = lineDistance(s.StartLine);
            s.LapDistance = lineDistance(s.EndLine);
            // Distances are in metres, lengths in miles. From 4000 m to 500 m on a 3 mile track
            // this gives about -2.175, and adding the lap below makes it 0.825.
            s.Length = (s.LapDistance - s.StartDistance) / MetresPerMile;
            // Equal distances also land here and give a full lap.
            if (!(s.StartDistance < s.LapDistance))
                s.Length += LiveTrackData.TrackLength; // it runs over the control line
            if (s.Length < 0 || s.Length > LiveTrackData.TrackLength)
                s.Length = 0;
            LiveTrackData.Sections.append(s);
            LiveTrackData.SectionCount = LiveTrackData.Sections.length();
        }
    }
    // Also reached without an INI file, so the rebuild does not depend on one.
    if (LiveTrackData.CustomDefined && !LiveTrackData.TimeLines.isEmpty())
        return;
    try {
        // If this throws, the sections appended above stay in the live list without having been
        // normalised.
        UpdateSectionTimes(true);
    } catch (...) {
        ErrorLog.writeLine(QStringLiteral("Error sort track in LoadCustomSections"));
    }
}

bool StoreTrackInfo()
{
    if (!tblSessionInfo || !tblSectionInfo || !dbSession || !dbSession->isOpen()) {
        LastErrorText = QStringLiteral("Storing track info: the session database is not open");
        return false;
    }
    const QString iniName = TrackIniFileName();
    lv::IniFile ini;
    // Loaded first so that the aliases are set on top of the existing entries; without a name the
    // object only collects them and is not written.
    if (!iniName.isEmpty())
        ini.load(iniName);
    const QString& code = LiveSessionInfo.SessionCode;

    lv::Table& info = *tblSessionInfo;
    if (info.tableName() != QLatin1StringView("SessionInfo"))
        info.setTableName(QStringLiteral("SessionInfo"));
    if (!info.isActive() && !info.open())
        return failStore(QStringLiteral("SessionInfo"), info);
    // Storing the same session again edits its row instead of adding a second one.
    if (info.locate(u"SessionCode", {code}))
        info.edit();
    else
        info.append();
    info.setText(u"SessionCode", code);
    if (info.fieldIndex(u"Venue") >= 0)
        info.setText(u"Venue", LiveTrackData.Venue);
    info.setDouble(u"TrackLength", LiveTrackData.TrackLength);
    info.setInt(u"Sections", LiveTrackData.SectionCount);
    info.setText(u"TrackName", LiveTrackData.TrackName);
    // A row with a failed assignment is not posted (the layer cancels it).
    if (!info.post())
        return failStore(QStringLiteral("SessionInfo"), info);

    // Assumed true until a section lacks a line, so an empty section list leaves it true.
    LiveTrackData.SectionTimesValid = true;

    // Only this session's section rows are replaced; other sessions keep theirs.
    lv::Table& rows = *tblSectionInfo;
    rows.close();
    // IS also matches a null code, which = would not.
    dbSession->exec(QStringLiteral("DELETE FROM ") + lv::sqlQuoteIdentifier(rows.schema()) + QLatin1Char('.')
                        + lv::sqlQuoteIdentifier(rows.tableName()) + QStringLiteral(" WHERE \"SessionCode\" IS ?1"),
                    {code});
    if (!rows.open())
        return failStore(QStringLiteral("SectionInfo"), rows);

    for (int32_t i = 0; i < LiveTrackData.Sections.length(); ++i) {
        const TSectionData& s = LiveTrackData.Sections[i];
        ini.writeString(QStringLiteral("Alias"), s.Name, s.Alias);
        rows.append();
        rows.setText(u"SessionCode", code);
        // The ID is the section's index in the live list.
        rows.setInt(u"ID", i);
        rows.setText(u"Name", s.Name);
        // Miles to inches: 0.825 becomes 52272.
        const double inches = s.Length * 63360.0;
        // Rounding a NaN or infinity has no defined result, so 0 is stored.
        rows.setInt(u"Length", std::isfinite(inches) ? std::llround(inches) : 0);
        rows.setText(u"Start", s.StartLine);
        rows.setText(u"End", s.EndLine);
        if (!rows.post())
            return failStore(QStringLiteral("SectionInfo"), rows);
        if (s.StartLine.isEmpty() || s.EndLine.isEmpty())
            LiveTrackData.SectionTimesValid = false;
    }
    // Comes last, so a failed row above returns before this write; a failure here returns false
    // although the rows were already posted.
    if (!iniName.isEmpty() && !ini.updateFile()) {
        LastErrorText = QStringLiteral("Storing track info: cannot write %1").arg(iniName);
        return false;
    }
    return true;
}

void UpdateSessionDatePanel(QObject* /*panel*/, bool /*show*/, double /*sessionStart*/) {}
