/*
 * Converts between the stored track values, metres for timing lines and miles for sections, and
 * the text shown in the chosen unit, and builds type letters, tow lists and sections. No state is
 * kept between calls: the functions work on their arguments, and GenerateSectionsFromTimeLines
 * alone changes the track it is given. It sorts the timing lines first, because the sections are
 * then made from neighbouring lines.
 */
#include "setup/TrackEditing.h"

#include "util/NumberText.h"

#include <algorithm>

namespace {

int Decimals(TDistanceUnit unit)
{
    switch (unit) {
    case TDistanceUnit::Metres: return 4;
    case TDistanceUnit::Inches: return 0;
    case TDistanceUnit::Miles: return 6;
    }
    return 4;
}

// Two passes, so that a name found anywhere in the list wins over an alias nearer its start. Names
// match in any case, aliases only exactly.
int32_t SectionIndexIn(const TTrackData& track, const QString& name)
{
    for (int32_t i = 0; i < track.Sections.length(); ++i) {
        if (track.Sections[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    for (int32_t i = 0; i < track.Sections.length(); ++i) {
        if (track.Sections[i].Alias == name)
            return i;
    }
    return -1;
}

} // namespace

QString LineDistanceText(double metres, TDistanceUnit unit)
{
    // For example 100 metres become 3937.0079 inches, shown without decimals.
    const double v = unit == TDistanceUnit::Metres ? metres
        : unit == TDistanceUnit::Inches            ? metres * kInchesPerMile / kMetresPerMile
                                                   : metres / kMetresPerMile;
    return FormatFixedSeconds(v, 7, Decimals(unit));
}

QString SectionLengthText(double miles, TDistanceUnit unit)
{
    const double v = unit == TDistanceUnit::Metres ? miles * kMetresPerMile
        : unit == TDistanceUnit::Inches            ? miles * kInchesPerMile
                                                   : miles;
    return FormatFixedSeconds(v, 7, Decimals(unit));
}

std::optional<double> MetresFromText(QStringView text, TDistanceUnit unit)
{
    double v = 0;
    if (!TryParseDouble(text.trimmed(), DecimalSeparator(), v))
        return std::nullopt;
    if (unit == TDistanceUnit::Inches)
        return v * kMetresPerMile / kInchesPerMile;
    if (unit == TDistanceUnit::Miles)
        return v * kMetresPerMile;
    return v;
}

std::optional<double> MilesFromText(QStringView text, TDistanceUnit unit)
{
    double v = 0;
    if (!TryParseDouble(text.trimmed(), DecimalSeparator(), v))
        return std::nullopt;
    if (unit == TDistanceUnit::Metres)
        return v / kMetresPerMile;
    if (unit == TDistanceUnit::Inches)
        return v / kInchesPerMile;
    return v;
}

QString SectionTypeFromColumns(bool phy, bool log, bool spd, bool pit, bool intermediate, bool custom)
{
    // S hides L: a section marked both physical and logged comes out without the L, so phy, log
    // and pit together give "SP".
    QString type = phy ? QStringLiteral("S") : log ? QStringLiteral("L") : QString();
    if (spd)
        type += QLatin1Char('T');
    if (pit)
        type += QLatin1Char('P');
    if (intermediate)
        type += QLatin1Char('I');
    if (custom)
        type += QLatin1Char('C');
    return type;
}

QString FramedTowTimeLines(const QString& text)
{
    QString s = text;
    if (s.isEmpty())
        return s;
    if (!s.startsWith(QLatin1Char(',')))
        s.prepend(QLatin1Char(','));
    if (!s.endsWith(QLatin1Char(',')))
        s.append(QLatin1Char(','));
    return s;
}

double SectionLengthMiles(double startMetres, double endMetres, double trackLengthMiles)
{
    // From 3000 m to 500 m on a 2.5 mile track this is -1.5534, and adding the track gives 0.9466
    // miles. Equal distances give a full lap.
    const double miles = (endMetres - startMetres) / kMetresPerMile;
    return endMetres > startMetres ? miles : miles + trackLengthMiles;
}

bool GenerateSectionsFromTimeLines(TTrackData& t, const QString& pitLaneLine)
{
    if (t.TimeLines.isEmpty())
        return false;
    std::vector<TTimeLine> lines(t.TimeLines.begin(), t.TimeLines.end());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TTimeLine& a, const TTimeLine& b) { return a.LapDistance < b.LapDistance; });
    // The track's own list takes the sorted order too, so an index into TimeLines taken before
    // this call may name another line afterwards.
    for (int32_t i = 0; i < int32_t(lines.size()); ++i)
        t.TimeLines[i] = lines[size_t(i)];
    // Runs backwards so that a removal does not shift the sections still to be checked.
    for (int32_t i = t.Sections.length() - 1; i >= 0; --i) {
        if (t.Sections[i].SectionType == QLatin1String("S"))
            t.Sections.remove(i);
    }
    const auto name = [](int n) { return QStringLiteral("S") + QString::number(n).rightJustified(2, QLatin1Char('0')); };
    const auto add = [&](int n, const TTimeLine& from, const QString& toName, double start, double end) {
        TSectionData s;
        s.Name = name(n);
        s.StartLine = from.Name;
        s.EndLine = toName;
        s.StartDistance = start;
        s.LapDistance = end;
        s.Length = (end - start) / kMetresPerMile;
        s.SectionType = QStringLiteral("S");
        t.Sections.append(s);
    };
    // Pit lines are passed over without moving `previous`. With SF at 0, T1 at 500, a pit line at
    // 800 and T2 at 900, the loop makes S01 SF to T1 and S02 T1 to T2.
    size_t previous = 0;
    int count = 0;
    for (size_t k = 1; k < lines.size(); ++k) {
        if (lines[k].IsInPit)
            continue;
        add(++count, lines[previous], lines[k].Name, lines[previous].LapDistance, lines[k].LapDistance);
        previous = k;
    }
    if (t.TrackLengthMeters <= 0)
        t.TrackLengthMeters = t.TrackLength * kMetresPerMile;
    // The closing section ends at the first line by name but at the track length by distance, so
    // its length does not come out negative.
    add(++count, lines[previous], lines[0].Name, lines[previous].LapDistance, t.TrackLengthMeters);
    if (SectionIndexIn(t, pitLaneLine) < 0) {
        TSectionData pit;
        pit.Name = pitLaneLine;
        pit.Alias = pitLaneLine;
        pit.StartLine = QStringLiteral("PI");
        pit.EndLine = QStringLiteral("PO");
        pit.SectionType = QStringLiteral("P");
        pit.Length = 200.0 / kMetresPerMile;
        // The pit lane gets a fixed 200 m across the finish: from 100 m before the end of the lap
        // to 100 m after its start.
        pit.StartDistance = t.TrackLength * kMetresPerMile - 100.0;
        pit.LapDistance = 100.0;
        pit.X = 0;
        pit.Y = 0;
        pit.Usable = true;
        t.Sections.append(pit);
    }
    return true;
}
