/*
 * Turns a time card's values into cell text, colours and alignment, works out column widths, and
 * keeps the sort keys. TimeCardCellStyle builds a whole cell and calls TimeCardFloatText for the
 * numbers; the options come in as an argument, while team cars, shared colours and track sections
 * are read from globals. The width functions measure sample text through a callback, so they need
 * no widget. TimeCardSelectIndex stores keys as a field name with an optional " DESC", the form
 * TimeCardOrderBy parses into sort terms.
 */
#include "popups/TimeCardCells.h"

#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/Database.h"
#include "shell/PopupSupport.h"
#include "util/TimeFormat.h"

#include <algorithm>

namespace {

constexpr double kLitresPerGallon = 3.7854118;
constexpr double kKmPerMile = 1.609344;
constexpr TColor kDarkRed = 0x00008B;

} // namespace

QString TimeCardFloatText(const QString& n, double v, const TTimeCardPaintOptions& o)
{
    // Zero counts as no value and gives an empty cell, which also keeps it out of the divisions
    // below.
    if (v == 0)
        return {};
    // These two are times whatever the options say; without this test TOD would be dropped by the
    // leading-T exclusion that follows.
    const bool timeField = n == QLatin1String("ElapsedTime") || n == QLatin1String("TOD");
    if (timeField
        || (o.ShowMinutes && !o.ShowAsSpeed && n != QLatin1String("Speed") && !n.startsWith(QLatin1Char('T'))
            && !n.contains(QLatin1String("Fuel")) && !n.toUpper().startsWith(QLatin1String("SP")))) {
        return FormatTimeValue(true, o.Decimals, v);
    }
    if (n == QLatin1String("LapFuelUsed") && o.MPG && v > 0 && o.TrackLength > 0) {
        // Metric gives litres per 100 km, otherwise miles per gallon. With 0.5 gallons on a 2.5
        // mile track that is 2.5 / 0.5 = 5 mpg, or 1.893 l / 4.023 km * 100 = about 47.
        const double economy = o.Metric ? v * kLitresPerGallon / (o.TrackLength * kKmPerMile) * 100 : o.TrackLength / v;
        return popups::FixedText(economy, o.Decimals);
    }
    if (n == QLatin1String("FuelUsed"))
        return popups::FixedText(o.Metric ? v * kLitresPerGallon : v, o.Decimals);
    if (n == QLatin1String("Pressure"))
        return popups::FixedText(v, 2);
    if (n == QLatin1String("WindSpeed"))
        return popups::FixedText(v, 0);
    return popups::FixedText(v, o.Decimals);
}

// Colours are layered and the later one wins: row band, team, car colours, fastest lap, then tire
// or flag letters. A null competitor skips the three middle layers.
TCellStyle TimeCardCellStyle(const QString& field, lv::FieldKind kind, const QVariant& value, const QVariant& lap,
                             const TCompetitorInfo* c, int record, const TTimeCardPaintOptions& o)
{
    TCellStyle st;
    st.FontColor = clBlack;
    // The first record is odd.
    st.Brush = record % 2 == 0 ? o.WindowColor : ShadedColor;
    if (o.TeamColors && !TeamCars.isEmpty() && c) {
        // The commas around both list and number make only whole numbers match. With TeamCars
        // "12,5" the list is ",12,5,": car 12 is found at 0 and gets the team colour, car 5 at 3
        // gets the highlight, and car 2 is not found.
        const QString list = QLatin1Char(',') + TeamCars + QLatin1Char(',');
        const int at = list.indexOf(QLatin1Char(',') + c->CarNumber + QLatin1Char(','));
        if (at == 0)
            st.Brush = TeamCarColor;
        else if (at > 0)
            st.Brush = HighlightColor;
    }
    // The default car colour together with pen 0 means no colours of its own, so the row keeps its
    // band or team colour.
    if (o.CarColorRows && c && !(c->CarColor == DefaultCarColor && c->PenColor == 0)) {
        st.Brush = TColor(c->CarColor);
        st.FontColor = TColor(c->PenColor);
    }
    // A null lap would convert to 0 and match a FastLap of 0, hence the null test.
    if (lap.isValid() && !lap.isNull() && c && lap.toInt() == c->FastLap)
        st.Brush = clLime;

    switch (kind) {
    case lv::FieldKind::String: {
        st.Text = value.isValid() && !value.isNull() ? value.toString() : QStringLiteral(" ");
        st.Align = TCellAlign::Center;
        if (field == QLatin1String("Tire")) {
            // Null has become a blank, but an empty string that is not null is still empty here,
            // and at(0) needs a character.
            if (!st.Text.isEmpty())
                popups::TireLetterColors(st.Text.at(0), clAqua, st.Brush, st.FontColor);
        } else if (st.Text.size() == 1) {
            FlagLetterColors(st.Text.at(0), kDarkRed, st.Brush, st.FontColor);
        }
        break;
    }
    case lv::FieldKind::Integer:
        st.Text = value.isValid() && !value.isNull() ? value.toString() : QString();
        st.Align = TCellAlign::Center;
        break;
    case lv::FieldKind::Float:
        st.Text = value.isValid() && !value.isNull() ? TimeCardFloatText(field, value.toDouble(), o) : QString();
        st.Align = TCellAlign::Right;
        break;
    default:
        st.Drawn = false;
        return st;
    }
    // Must come last, since the text colour is adjusted to the final background.
    st.FontColor = ContrastTextColor(st.Brush, st.FontColor);
    return st;
}

// Times show with minutes once past one (1:35.9298): a column sized for
// "000.0000" lost the leading digit, so every time column fits this.
// The widest values the card shows at its most decimals: a signed ten-minute time
// (a lap or a difference) and a three-digit speed.
constexpr const char* kWidestTime = "-10:00.0000";
constexpr const char* kWidestSpeed = "999.9999";

// Here n is the column's title and f its field; a result of 0 means the column is not to be shown.
// Widths take the larger of sample and title plus 10, so 60 and 75 give 85.
int TimeCardColumnWidth(const QString& n, const QString& f, const TTimeCardSectionMarks& m,
                        const std::function<int(const QString&)>& measure)
{
    // A column fits its widest value and its title.
    const auto W = [&measure, &n](const char* text) {
        return std::max(measure(QString::fromLatin1(text)), measure(n)) + 10;
    };
    if (n == QLatin1String("Lap") || n == QLatin1String("P") || n == QLatin1String("Car") || n == QLatin1String("Status")
        || n == QLatin1String("Flag")) {
        return W("000");
    }
    // A section column is known by its field: a title may be the section's alias.
    const DynArray<TSectionData>& sections = std::as_const(LiveTrackData.Sections);
    if (const int32_t k = GetSectionIndex(f); k >= 0) {
        // An index past the current sections leaves the chain and takes its width from the title
        // rules at the end.
        if (k < sections.length()) {
            const QString& type = sections[k].SectionType;
            const bool pit = type.contains(QLatin1Char('P'));
            const bool shown = (type.contains(QLatin1Char('S')) && !pit && m.Track) || (pit && m.Pit)
                || (type.contains(QLatin1Char('L')) && !pit && m.Logical) || (type.contains(QLatin1Char('T')) && m.Trap)
                || (type.contains(QLatin1Char('I')) && m.Intermediate) || (type.contains(QLatin1Char('C')) && m.Custom);
            return shown ? W(kWidestTime) : 0;
        }
    } else if (n.contains(QLatin1String("STOPTIME"))) {
        return 0;
    } else if (f == QLatin1String("OT_Remain") || f == QLatin1String("OT_Used")) {
        return m.HasPushToPass ? W("00") : 0;
    } else if (n.contains(QLatin1String("_OT"))) {
        return 0;
    } else if (f == QLatin1String("Tire")) {
        return m.HasTireCompounds ? W("X") : 0;
    } else if (!m.Weather
               && (f == QLatin1String("Track") || f == QLatin1String("Ambient") || f == QLatin1String("Humidity")
                   || f == QLatin1String("Pressure") || f == QLatin1String("WindSpeed")
                   || f == QLatin1String("WindDirection") || f == QLatin1String("WindChill"))) {
        // With Weather on, these fields match no later branch and get their width from the title
        // rules below.
        return 0;
    } else if (f == QLatin1String("Engine")) {
        return m.Engine ? W("XXXXXXXXXXXX") : 0;
    } else if (f == QLatin1String("Team")) {
        return m.Team ? W("XXXXXXXXXXXX") : 0;
    }
    if (n == QLatin1String("TOD") || n == QLatin1String("ElapsedTime"))
        return W("00:00:00.0000");
    if (n == QLatin1String("Driver"))
        return W("XXXXXXXXXXXXXXX");
    if (n == QLatin1String("Speed") || n.toUpper().startsWith(QLatin1String("SP")))
        return W(kWidestSpeed);
    return W(kWidestTime);
}

int TimeCardFirstShowWidth(const QString& n, const std::function<int(const QString&)>& measure)
{
    const auto W = [&measure, &n](const char* text) {
        return std::max(measure(QString::fromLatin1(text)), measure(n)) + 10;
    };
    // Stays -1 when no rule knows the title. The tests are not exclusive, so a later match
    // replaces an earlier width.
    int width = -1;
    if (n.startsWith(QLatin1Char('L')) && n != QLatin1String("Lap"))
        width = W(kWidestTime);
    if (n == QLatin1String("TOD") || n == QLatin1String("ElapsedTime"))
        width = W("00:00:00.0000");
    if (n.toUpper().startsWith(QLatin1String("SP")))
        width = W(kWidestSpeed);
    if (n == QLatin1String("Lap"))
        width = W("000");
    if (n == QLatin1String("Class"))
        width = W("XXXXX");
    return width;
}

// Clicking the current field flips its direction and leaves the previous key alone. From "Lap", a
// click on Lap gives "Lap DESC"; a click on Speed then makes Speed the key and "Lap DESC" the
// previous one.
void TimeCardSelectIndex(const QString& field, QString& sortField, QString& previousSortField)
{
    if (field.isEmpty())
        return;
    QString current = sortField;
    const qsizetype desc = current.indexOf(QLatin1String("DESC"));
    if (desc >= 0)
        current.remove(desc, 4);
    current = current.trimmed();
    if (current != field) {
        previousSortField = sortField;
        sortField = field;
    } else {
        sortField = sortField.contains(QLatin1String("DESC")) ? field : field + QStringLiteral(" DESC");
    }
}

// Returns the terms without the words ORDER BY, and an empty string when no key survives. Keys
// "Lap DESC", "lap" and "Other" over the fields Lap and Speed leave just the quoted Lap with DESC.
QString TimeCardOrderBy(const QStringList& keys, const QStringList& fields)
{
    QStringList terms;
    QStringList used;
    for (const QString& key : keys) {
        QString name = key.trimmed();
        // Only upper-case DESC after a space is a direction; "Lap desc" stays whole, matches no
        // field called Lap and is dropped.
        const bool desc = name.endsWith(QLatin1String(" DESC"));
        if (desc)
            name.chop(5);
        name = name.trimmed();
        // Only a field the grid shows, once.
        if (name.isEmpty() || !fields.contains(name, Qt::CaseInsensitive) || used.contains(name, Qt::CaseInsensitive))
            continue;
        used << name;
        terms << lv::sqlQuoteIdentifier(name) + (desc ? QStringLiteral(" DESC") : QString());
    }
    return terms.join(QStringLiteral(", "));
}
