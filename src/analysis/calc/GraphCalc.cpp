/*
 * Decides what a graph window refresh works with and writes the plotted points out as text. Most
 * choices are table driven: the car set, the title without cars and the chart builder each come
 * from the first row that matches, so the order of those tables is part of their meaning. The menu
 * state comes in through a callback, and the one thing changed in place is the list a caller
 * passes. For the export, exportRows first lines the points of all series up by X, and table then
 * prints those rows for either format.
 */
#include "analysis/calc/GraphCalc.h"

#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace graph {

// ---- the car prompts

QStringList ParseCarListAnswer(const QString& answer)
{
    QStringList cars;
    QString current;
    // Trims and stores the text gathered so far, then starts afresh. Neighbouring separators leave
    // nothing to store, so "12, 7,,33" yields 12, 7 and 33; a car typed twice stays twice.
    const auto flush = [&] {
        const QString car = current.trimmed();
        if (!car.isEmpty())
            cars << car;
        current.clear();
    };
    for (const QChar ch : answer) {
        if (ch == u' ' || ch == u',')
            flush();
        else
            current += ch;
    }
    // The last number has no separator after it, so it is stored here.
    flush();
    return cars;
}

QString CarOfSeriesTitle(const QString& title)
{
    QString car = title;
    if (const qsizetype blank = car.indexOf(u' '); blank >= 0)
        car = car.left(blank);
    // Both tests look at the whole title, not the shortened text: "7-A x" gives "7", but "7-A
    // x-Lap" keeps "7-A". The dash may also lie behind the blank, hence the second search in
    // `car`.
    if (title.contains(u'-') && !title.contains(QLatin1String("-Lap"))) {
        if (const qsizetype dash = car.indexOf(u'-'); dash >= 0)
            car = car.left(dash);
    }
    return car;
}

bool ApplyVirtualCarAnswer(QStringList& virtualCars, const QString& car, const QString& answer)
{
    bool ok = true;
    // Compared as text, so only exactly "0" or an empty answer removes entries; "0.0" goes on to
    // the number branch. An entry that is already in the list is added again.
    if (!answer.isEmpty() && answer != QLatin1String("0")) {
        if (answer == QLatin1String("L")) {
            virtualCars << car + QLatin1Char('L');
        } else {
            double value = 0;
            ok = TryParseDouble(answer, value);
            if (ok)
                virtualCars << car + QLatin1Char('G') + answer.trimmed();
        }
    } else {
        const QString g = car + QLatin1Char('G');
        const QString l = car + QLatin1Char('L');
        // The letter belongs to the prefix, so removing car "1" takes "1G2.5" and "1L" but leaves
        // "12G2.5" alone.
        virtualCars.removeIf([&](const QString& e) { return e.startsWith(g) || e.startsWith(l); });
    }
    // Sorted as text, not by number: "12L" comes before "7L".
    virtualCars.sort();
    return ok;
}

// ---- car sets

namespace {

// MyClass needs this check so that an own car without a number, or with a class index outside 0 to
// classLeaders - 1, falls through to the later rules.
bool ownCarUsable(const TCompetitorInfo& own, int classLeaders)
{
    return !own.CarNumber.isEmpty() && own.ClassNr >= 0 && own.ClassNr < classLeaders;
}

// The order is the priority: with both AllCars and MyClass checked, AllCars wins. Selected has to
// stay last, since it accepts everything and any rule behind it would never be tried.
const TCarSetRule kCarSetRules[] = {
    {TCarSet::Custom, [](const TCarSetChecks& c, int n, const TCompetitorInfo&, int) { return c.CustomCarList && n > 0; },
     nullptr},
    {TCarSet::AllCars, [](const TCarSetChecks& c, int, const TCompetitorInfo&, int) { return c.AllCars; },
     [](const TCompetitorInfo& car, const TCompetitorInfo&) {
         return !car.ClassName.isEmpty() && car.ClassName != QLatin1String("Safety");
     }},
    {TCarSet::MyClass,
     [](const TCarSetChecks& c, int, const TCompetitorInfo& own, int leaders) { return c.MyClass && ownCarUsable(own, leaders); },
     [](const TCompetitorInfo& car, const TCompetitorInfo& own) { return car.ClassNr == own.ClassNr; }},
    {TCarSet::OnTrack, [](const TCarSetChecks& c, int, const TCompetitorInfo&, int) { return c.CarsOnTrack; },
     [](const TCompetitorInfo& car, const TCompetitorInfo&) { return car.Status == QLatin1String("Active"); }},
    {TCarSet::Selected, [](const TCarSetChecks&, int, const TCompetitorInfo&, int) { return true; },
     [](const TCompetitorInfo& car, const TCompetitorInfo&) { return car.Selected; }},
};

} // namespace

std::span<const TCarSetRule> CarSetRules()
{
    return kCarSetRules;
}

TCarSet BuildCarList(const TCarSetChecks& checks, const ArrayOfCompetitors& competitors, const TCompetitorInfo& ownCar,
                     int classLeaders, QStringList& carList)
{
    for (const TCarSetRule& rule : CarSetRules()) {
        // The list's size is read before anything clears it, so for the custom rule it counts the
        // cars typed earlier. A checked but empty custom list passes on to the next rules.
        if (!rule.Applies(checks, int(carList.size()), ownCar, classLeaders))
            continue;
        // A null Takes leaves the list untouched. Otherwise it is rebuilt in competitor order, and
        // the rule stands even if no car joins; there is no fallback to a later one.
        if (rule.Takes) {
            carList.clear();
            for (const TCompetitorInfo& car : competitors) {
                if (rule.Takes(car, ownCar))
                    carList << car.CarNumber;
            }
        }
        return rule.Set;
    }
    return TCarSet::Selected; // not reached: the last rule always applies
}

// ---- titles and dispatch

namespace {

struct TTitleRow {
    const char* Item;
    const char* Title;
};

// Chart types without a row here, such as mnuSectionAnalysis or mnuTelemetry, end up with the
// general text of TitleWithoutCars.
const TTitleRow kTitlesWithoutCars[] = {
    {"mnuGapAnalysis", "Gap Analysis - no cars selected."},
    {"mnuGapOnTrackAnalysis", "Gap On Track Analysis - no cars selected."},
    {"mnuGapToLeaderAnalysis", "Gap To Leader Analysis - no cars selected."},
    {"mnuGapToClassLeaderAnalysis", "Gap To Class Leader Analysis - no cars selected."},
    {"mnuLapTimeAnalysis", "Lap Time Analysis - no cars selected."},
    {"mnuLapDiffAnalysis", "Lap Diff Analysis - no cars selected."},
    {"mnuLapAnalysis", "Lap Analysis - no cars selected."},
    {"mnuTowAnalysis", "Tow Analysis - no cars selected."},
    {"mnuWeather", "Weather"},
};

// The mnuvsLSP row must come before the plain mnuLapTimeAnalysis row, which would otherwise match
// first and hide it. Unused item fields are empty strings and not null, because DispatchRow reads
// their first character.
const TDispatchRow kDispatch[] = {
    {"mnuGapAnalysis", "", "", true, "DrawGapAnalysis"},
    {"mnuGapOnTrackAnalysis", "", "", false, "DrawGapOnTrackAnalysis"},
    {"mnuGapToLeaderAnalysis", "", "mnuGapToClassLeaderAnalysis", false, "DrawGapToLeaderAnalysis"},
    {"mnuLapDiffAnalysis", "", "", false, "DrawLapDiffAnalysis"},
    {"mnuLapAnalysis", "", "", false, "DrawLapSectionAnalysis"},
    {"mnuAverageLaptimes", "", "", false, "DrawAverageLapTimes"},
    {"mnuTowAnalysis", "", "", false, "DrawTowAnalysis"},
    {"mnuSectionAnalysis", "", "", false, "DrawSectionAnalysis"},
    {"mnuLapTimeAnalysis", "mnuvsLSP", "", false, "DrawLapTimeVsLapsSincePit"},
    {"mnuLapTimeAnalysis", "", "", false, "DrawLapTimeAnalysis"},
    {"mnuP2PRemaining", "", "", false, "DrawP2PRemaining"},
    {"mnuP2PUsed", "", "", false, "DrawP2PUsed"},
    {"mnuP2PUsedPerSection", "", "", false, "DrawP2PUsedPerSection"},
    {"mnuPassesPerSection", "", "", false, "DrawPassesPerSection"},
    {"mnuPassesPerLap", "", "", false, "DrawPassesPerLap"},
    {"mnuTelemetry", "", "", false, "DrawTelemetry"},
};

} // namespace

QString TitleWithoutCars(const TChecked& checked)
{
    for (const TTitleRow& row : kTitlesWithoutCars) {
        if (checked(row.Item))
            return QString::fromLatin1(row.Title);
    }
    return QStringLiteral("No cars selected.");
}

std::span<const TDispatchRow> DispatchRows()
{
    return kDispatch;
}

int DispatchRow(const TChecked& checked, const QString& runType)
{
    int index = 0;
    for (const TDispatchRow& row : kDispatch) {
        // OrItem replaces only Item; AlsoItem and the run type are still required. With just
        // mnuGapAnalysis checked and a run type other than "R", no row matches and the result is
        // -1.
        const bool item = checked(row.Item) || (*row.OrItem && checked(row.OrItem));
        if (item && (!*row.AlsoItem || checked(row.AlsoItem)) && (!row.RaceOnly || runType == QLatin1String("R")))
            return index;
        ++index;
    }
    return -1;
}

// ---- weather

namespace {

// Marker is Suffix without its leading blank, so it is still found after an empty caption has
// taken the suffix and been trimmed.
const TWeatherChannel kWeather[] = {
    {"mnuAmbientTemp", false, "(Ambient Temperature)", " (Ambient Temperature)", "Ambient Temp", TWeatherColumn::AmbientTemp, 1},
    {"mnuTrackTemp", false, "(Track Temperature)", " (Track Temperature)", "Track Temp", TWeatherColumn::TrackTemp, 1},
    {"mnuPressure", true, "(Atmospheric Pressure)", " (Atmospheric Pressure)", "Barometric Pressure", TWeatherColumn::Pressure, 1},
    {"mnuWindSpeed", true, "(Wind Speed)", " (Wind Speed)", "Wind Speed", TWeatherColumn::WindSpeed, 1},
    {"mnuHumidity", true, "(Humidity %)", " (Humidity %)", "Humidity", TWeatherColumn::Humidity, 100},
};

} // namespace

std::span<const TWeatherChannel> WeatherChannels()
{
    return kWeather;
}

QString WeatherAxisTitle(const QString& caption, const TWeatherChannel& channel)
{
    if (caption.contains(QLatin1String(channel.Marker)))
        return caption;
    QString t = caption + QLatin1String(channel.Suffix);
    // Trimmed of blanks and control characters at both ends.
    qsizetype a = 0;
    qsizetype b = t.size();
    while (a < b && t[a].unicode() <= 32)
        ++a;
    while (b > a && t[b - 1].unicode() <= 32)
        --b;
    return t.mid(a, b - a);
}

// ---- export

namespace {

// Clipboard text separates cells with tabs and ends rows with CR; CSV uses commas and CR LF.
enum class TFormat : unsigned char { Clipboard, Csv };

// One row of the table: an X value and, per series, the point shown there (-1 for none).
struct TExportRow {
    double X;
    std::vector<int> Points;
};

// Rows in rising X; a series with several points at one X fills as many rows
// of that X, so every point with a finite X is in exactly one row.
std::vector<TExportRow> exportRows(std::span<const TSeriesData> series)
{
    struct TAt {
        double X;
        uint32_t Series;
        uint32_t Point;
    };
    std::vector<TAt> all;
    for (size_t s = 0; s < series.size(); ++s) {
        // Only points with both coordinates count, so every index stored in a row is valid for X
        // and Y alike.
        const size_t n = std::min(series[s].X.size(), series[s].Y.size());
        for (size_t p = 0; p < n; ++p) {
            // Besides having no place in the table, a NaN would break the strict ordering that the
            // sort below relies on.
            if (std::isfinite(series[s].X[p]))
                all.push_back({series[s].X[p], uint32_t(s), uint32_t(p)});
        }
    }
    // Points are pushed series by series in their stored order, and the stable sort keeps that
    // order among points of one series at the same X.
    std::stable_sort(all.begin(), all.end(), [](const TAt& a, const TAt& b) {
        return a.X < b.X || (a.X == b.X && a.Series < b.Series);
    });
    std::vector<TExportRow> rows;
    size_t i = 0;
    while (i < all.size() && rows.size() < size_t(kMaxExportRows)) {
        const size_t first = rows.size();
        const double x = all[i].X;
        while (i < all.size() && all[i].X == x) {
            const uint32_t s = all[i].Series;
            // k restarts for each series, so all series at this X share the rows from `first` on.
            // If A has two points at X = 5 and B one, the first row holds A's first point and B's,
            // the second A's other point and -1 for B.
            for (size_t k = 0; i < all.size() && all[i].X == x && all[i].Series == s; ++i, ++k) {
                if (first + k >= rows.size())
                    rows.push_back({x, std::vector<int>(series.size(), -1)});
                rows[first + k].Points[s] = int(all[i].Point);
            }
        }
    }
    // The limit is tested only between X values, so the rows of the last X can run past it and are
    // cut here.
    if (rows.size() > size_t(kMaxExportRows))
        rows.resize(size_t(kMaxExportRows));
    return rows;
}

QString header(std::span<const TSeriesData> series, TFormat format)
{
    const QLatin1Char sep(format == TFormat::Csv ? ',' : '\t');
    QString out = QStringLiteral("#") + sep;
    // A separator follows every column, the last one too; the data rows do the same, so the
    // columns line up.
    for (const TSeriesData& s : series)
        out += QLatin1Char('"') + s.Title + QLatin1Char('"') + sep;
    out += format == TFormat::Csv ? QStringLiteral("\r\n") : QStringLiteral("\r");
    return out;
}

QString cell(double y, int decimals)
{
    return FormatFixedSeconds(y, 6, decimals);
}

// A row's X: a time of day (or elapsed time) when the chart's X are date-times,
// a whole number as such, else up to six decimals.
QString xText(double x, bool dateTime)
{
    // X counts days here, so 0.5 becomes 43200 seconds.
    if (dateTime)
        return FormatTimeValue(false, 3, x * 86400.0);
    // The bound keeps the cast well inside the range of long long.
    if (x == std::round(x) && std::abs(x) < 1e15)
        return QString::number((long long)x);
    QString t = FormatFixedSeconds(x, 15, 6);
    while (t.endsWith(u'0'))
        t.chop(1);
    return t;
}

bool anyDateTime(std::span<const TSeriesData> series)
{
    // One filled date-time series switches the whole X column to times; a series without points
    // has no say.
    return std::any_of(series.begin(), series.end(), [](const TSeriesData& s) { return s.XDateTime && !s.X.empty(); });
}

QString table(std::span<const TSeriesData> series, int decimals, TFormat format)
{
    if (series.empty())
        return {};
    const std::vector<TExportRow> rows = exportRows(series);
    const bool dates = anyDateTime(series);
    QString out = header(series, format);
    const QLatin1Char sep(format == TFormat::Csv ? ',' : '\t');
    const QString end = format == TFormat::Csv ? QStringLiteral("\r\n") : QStringLiteral("\r");
    // An estimate of ten characters per cell; longer text merely makes the string grow.
    out.reserve(out.size() + qsizetype(rows.size()) * qsizetype(series.size() + 1) * 10);
    for (const TExportRow& row : rows) {
        out += xText(row.X, dates);
        out += sep;
        for (size_t s = 0; s < series.size(); ++s) {
            const int p = row.Points[s];
            if (p >= 0)
                out += cell(series[s].Y[size_t(p)], decimals);
            else
                out += QLatin1Char(' ');
            // Written for blank cells as well, so a series without a point in this row keeps its
            // column.
            out += sep;
        }
        out += end;
    }
    return out;
}

} // namespace

QString ChartDataClipboardText(std::span<const TSeriesData> series, int decimals)
{
    return table(series, decimals, TFormat::Clipboard);
}

QString ChartDataCsvText(std::span<const TSeriesData> series, int decimals)
{
    return table(series, decimals, TFormat::Csv);
}

// Finds each row by searching all points again instead of sorting them, which is slow for long
// series but easy to follow. It shares header, xText and cell with table, so a difference from
// ChartDataCsvText points to how the rows are built. A change to the row rules or the limit has to
// be made in both.
QString ChartDataCsvTextPlain(std::span<const TSeriesData> series, int decimals)
{
    if (series.empty())
        return {};
    // Every distinct finite X, rising; per X as many rows as the most points one series has there.
    std::vector<double> xs;
    for (const TSeriesData& s : series) {
        for (size_t p = 0; p < std::min(s.X.size(), s.Y.size()); ++p) {
            if (std::isfinite(s.X[p]) && std::find(xs.begin(), xs.end(), s.X[p]) == xs.end())
                xs.push_back(s.X[p]);
        }
    }
    std::sort(xs.begin(), xs.end());
    const bool dates = anyDateTime(series);
    QString out = header(series, TFormat::Csv);
    long long written = 0;
    for (const double x : xs) {
        size_t most = 0;
        for (const TSeriesData& s : series)
            most = std::max(most, size_t(std::count(s.X.begin(), s.X.begin() + std::ptrdiff_t(std::min(s.X.size(), s.Y.size())), x)));
        for (size_t k = 0; k < most && written < kMaxExportRows; ++k, ++written) {
            out += xText(x, dates) + QLatin1Char(',');
            for (const TSeriesData& s : series) {
                QString c = QStringLiteral(" ");
                size_t seen = 0;
                for (size_t p = 0; p < std::min(s.X.size(), s.Y.size()); ++p) {
                    // `seen` advances only on points at this X, so the k-th of them in stored
                    // order is taken: k = 1 passes over the first match and prints the second.
                    if (s.X[p] == x && seen++ == k) {
                        c = cell(s.Y[p], decimals);
                        break;
                    }
                }
                out += c + QLatin1Char(',');
            }
            out += QStringLiteral("\r\n");
        }
    }
    return out;
}

} // namespace graph
