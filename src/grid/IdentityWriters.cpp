// Identity, position and entry columns.

#include "grid/LogoFiles.h"
#include "grid/WriterSupport.h"

using namespace grid_detail;

namespace {

// "*" while the car gained places at its latest crossing, "-" while it lost
// some; shown for one lap after the crossing.
void appendMovementMarker(TCellText& t, const TCompetitorInfo& c, const TSessionInfo& s)
{
    // A negative ElapsedTime gives no crossing to measure from, so the rank is written without a
    // marker.
    if (c.ElapsedTime < 0)
        return;
    const double res = ResolutionOf(s);
    // Stored times count 1000 times the resolution per second, so both ends of the window are
    // converted to seconds. With a resolution of 1, an ElapsedTime of 60000 and a LastLapTime of
    // 20000, the marker shows while the session clock is strictly between 60 and 80 seconds.
    const double e = double(c.ElapsedTime) / 1000.0 / res;
    const double l = double(c.ElapsedTime + c.LastLapTime) / 1000.0 / res;
    if (!(e < s.ElapsedSeconds && s.ElapsedSeconds < l))
        return;
    // A smaller rank is a better place, so going from 5 to 3 gives "*" and from 3 to 5 gives "-".
    // The lower bound on the second test keeps a PreviousRank of zero from counting as a loss.
    if (c.PreviousRank > c.Rank)
        t.append(u'*');
    else if (0 < c.PreviousRank && c.PreviousRank < c.Rank)
        t.append(u'-');
}

// Looks the logo up by the trimmed field and settles the picture before the text is finished. An
// empty name skips the lookup, and both an empty name and a name without a file remove a picture
// left from an earlier write.
bool writeLogo(TGridCell& cell, const QString& field)
{
    const QStringView trimmed = TrimBlanks(field);
    // When trimming removed nothing the field itself is used, which shares its storage instead of
    // building a new string.
    const QString name = trimmed.size() == field.size() ? field : trimmed.toString();
    const QString path = name.isEmpty() ? QString() : FindLogoFile(name);
    if (path.isEmpty())
        cell.setNoPicture();
    else
        cell.setLogo(path);
    // The text stays beside the picture: the view falls back to it when the
    // file cannot be loaded, and exports write it.
    return finish(cell, trimmed);
}

} // namespace

bool WriteCKCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, c.Selected ? QStringView(u"X") : QStringView());
}

bool WritePCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    TCellText t;
    appendMovementMarker(t, c, a.Session);
    t.appendInt(c.Rank);
    return finish(cell, t);
}

// Uses the same marker as WritePCell, but puts it before the previous rank instead of the current
// one.
bool WritePRCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    TCellText t;
    appendMovementMarker(t, c, a.Session);
    t.appendInt(c.PreviousRank);
    return finish(cell, t);
}

// Puts the first letter of the car's TrackStatus before its number when the car's status starts
// with C or K and the session's with C, K or U. Car 12 with a status starting with C then reads
// "C12"; under other session states it reads "12". The matched first letter also guarantees that
// front() has a character to return.
bool WriteNrCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    TCellText t;
    const QString& session = a.Session.TrackStatus;
    if ((startsWith(c.TrackStatus, u'C') || startsWith(c.TrackStatus, u'K'))
        && (startsWith(session, u'C') || startsWith(session, u'K') || startsWith(session, u'U')))
        t.append(c.TrackStatus.front().unicode());
    t.append(c.CarNumber);
    return finish(cell, t);
}

bool WriteNameCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // The full DriverName wins when the option asks for it, or when LastName holds a slash and so
    // would not suit the initial-and-surname form below. An empty DriverName falls through to the
    // separate name fields.
    if (!c.DriverName.isEmpty() && (a.Options.FullName || c.LastName.contains(u'/')))
        return finish(cell, c.DriverName);
    if (!c.FirstName.isEmpty()) {
        if (c.LastName.isEmpty())
            return finish(cell, TrimBlanks(c.FirstName));
        // Builds initial, blank and surname, so "Anna" and "Berg" become "A Berg". Trimming the
        // result also removes the leading blanks left when FirstName starts with one.
        TCellText t;
        t.append(c.FirstName.front().unicode());
        t.append(u' ');
        t.append(c.LastName);
        return finish(cell, TrimBlanks(t.view()));
    }
    return finish(cell, TrimBlanks(c.LastName));
}

bool WriteCLASSCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    if (!c.ClassName.isEmpty())
        return finish(cell, c.ClassName);
    // The class name on the car's own record takes precedence; the class leader list is only the
    // fallback. The index is checked first because ClassNr may not match an entry, in which case
    // the cell is blank.
    if (ClassLeaders.isValidIndex(c.ClassNr))
        return finish(cell, ClassLeaders[c.ClassNr].ClassName);
    return finish(cell, QStringView());
}

bool WriteBPCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    TCellText t;
    // The star marks a car whose BP value equals its present rank, so the cell depends on Rank as
    // well as on BP.
    if (c.BP == c.Rank)
        t.append(u'*');
    t.appendInt(c.BP);
    return finish(cell, t);
}

bool WriteORCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    // Zero and 0xFFFF or above are not shown as ranks; the cell stays blank for them.
    if (c.OverallRank > 0 && c.OverallRank < 0xFFFF)
        return finishInt(cell, c.OverallRank);
    return finish(cell, QStringView());
}

bool WriteStCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.StartPosition);
}

bool WriteLedCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.LapsLed);
}

bool WriteImpCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    // Positive means places gained: a start from 8 and a rank of 5 give 3, while a start from 2
    // and a rank of 6 give -4.
    return finishInt(cell, c.StartPosition - c.Rank);
}

bool WriteMKRCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    // Codes 4 and 5 have their own sign and arrow, zero is blank, and other codes appear as plain
    // numbers.
    switch (c.MarkerCode) {
    case 0:
        return finish(cell, QStringView());
    case 4:
        return finish(cell, u"*\u2B9D");
    case 5:
        return finish(cell, u"-\u2B9F");
    default:
        return finishInt(cell, c.MarkerCode);
    }
}

bool WriteStatusCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, c.Status);
}

bool WriteTeamCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, TrimBlanks(c.TeamName));
}

bool WriteSponsorCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, TrimBlanks(c.Sponsor));
}

bool WriteMakeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return writeLogo(cell, c.Make);
}

bool WriteEngineCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return writeLogo(cell, c.Engine);
}

bool WriteChassisCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, c.Chassis);
}

bool WriteAeroCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, c.Aero);
}

bool WriteTireSupplierCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, c.TireSupplier);
}

// The driver classification the model gives is always empty.
bool WriteLicenseCell(TGridCell& cell, const TCompetitorInfo&, const TCellArgs&)
{
    return finish(cell, QStringView());
}

bool WriteDriverIDCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    TCellText number;
    number.appendInt(c.DriverIdIndex);
    // The second entry of DriverIds is read only when the list has at least two. If it differs
    // from the index both are shown, so "7" with index 2 gives "7/2"; if both are "2" the cell
    // reads just "2".
    if (c.DriverIds.length() >= 2 && QStringView(c.DriverIds[1]) != number.view()) {
        TCellText t;
        t.append(c.DriverIds[1]);
        t.append(u'/');
        t.append(number.view());
        return finish(cell, t);
    }
    return finish(cell, number);
}

namespace {

// With team drivers the fast lap belongs to the current driver's entry. The
// model keeps no fast lap per team driver, so a known driver and one not yet
// in the list both have none.
bool hasTeamDrivers(const TCompetitorInfo& c)
{
    return c.Drivers.length() > 0 && !c.DriverName.isEmpty();
}

} // namespace

bool WriteDriverFLCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    // A lap number of zero or less means there is no fast lap to name, so the cell is blank rather
    // than "0".
    if (hasTeamDrivers(c) || c.FastLap <= 0)
        return finish(cell, QStringView());
    return finishInt(cell, c.FastLap);
}

bool WriteDriverFLTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    // A best time at or above lapTimeLimit() counts as no time, so it is blanked before
    // formatting.
    if (hasTeamDrivers(c) || c.BestLapTime >= lapTimeLimit())
        return finish(cell, QStringView());
    return finishTime(cell, double(c.BestLapTime), a);
}

bool WritePTSCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.DriverPoints);
}

bool WriteEntrantPTSCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.EntrantPoints);
}

bool WriteChassisPTSCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.ChassisPoints);
}

bool WriteEnginePTSCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.EnginePoints);
}

bool WritePassesCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finishInt(cell, c.RacePassesTotal);
}
