#include "analysis/calc/GraphCalc.h"

#include "util/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace graph {

// ---- the car prompts

QStringList ParseCarListAnswer(const QString& answer)
{
    QStringList cars;
    QString current;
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
    flush();
    return cars;
}

QString CarOfSeriesTitle(const QString& title)
{
    QString car = title;
    if (const qsizetype blank = car.indexOf(u' '); blank >= 0)
        car = car.left(blank);
    if (title.contains(u'-') && !title.contains(QLatin1String("-Lap"))) {
        if (const qsizetype dash = car.indexOf(u'-'); dash >= 0)
            car = car.left(dash);
    }
    return car;
}

bool ApplyVirtualCarAnswer(QStringList& virtualCars, const QString& car, const QString& answer)
{
    bool ok = true;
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
        virtualCars.removeIf([&](const QString& e) { return e.startsWith(g) || e.startsWith(l); });
    }
    virtualCars.sort();
    return ok;
}

// ---- car sets

namespace {

bool ownCarUsable(const TCompetitorInfo& own, int classLeaders)
{
    return !own.CarNumber.isEmpty() && own.ClassNr >= 0 && own.ClassNr < classLeaders;
}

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
        if (!rule.Applies(checks, int(carList.size()), ownCar, classLeaders))
            continue;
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
        const bool item = checked(row.Item) || (*row.OrItem && checked(row.OrItem));
        if (item && (!*row.AlsoItem || checked(row.AlsoItem)) && (!row.RaceOnly || runType == QLatin1String("R")))
            return index;
        ++index;
    }
    return -1;
}

// ---- weather

namespace {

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

struct TRows {
    long long First = 0;
    long long Count = 0;
};

TRows exportRows(std::span<const TSeriesData> series)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const TSeriesData& s : series) {
        for (const double x : s.X) {
            if (!std::isfinite(x))
                continue;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    if (!(lo <= hi))
        return {};
    const double first = RoundHalfEven(lo);
    const double last = RoundHalfEven(hi);
    // A chart whose X spans more rows than any table could be read would only fill memory.
    const double count = std::min(last - first + 1, double(kMaxExportRows));
    return {(long long)first, (long long)count};
}

enum class TFormat : unsigned char { Clipboard, Csv };

// Per series, the point of each row (the first whose X rounds to it), -1 for none.
std::vector<int> rowPoints(const TSeriesData& s, const TRows& rows)
{
    std::vector<int> at(size_t(rows.Count), -1);
    const size_t n = std::min(s.X.size(), s.Y.size());
    for (size_t p = 0; p < n; ++p) {
        if (!std::isfinite(s.X[p]))
            continue;
        const double r = RoundHalfEven(s.X[p]) - double(rows.First);
        if (r < 0 || r >= double(rows.Count))
            continue;
        int& slot = at[size_t(r)];
        if (slot < 0)
            slot = int(p);
    }
    return at;
}

QString header(std::span<const TSeriesData> series, TFormat format)
{
    const QLatin1Char sep(format == TFormat::Csv ? ',' : '\t');
    QString out = QStringLiteral("#") + sep;
    for (const TSeriesData& s : series)
        out += QLatin1Char('"') + s.Title + QLatin1Char('"') + sep;
    out += format == TFormat::Csv ? QStringLiteral("\r\n") : QStringLiteral("\r");
    return out;
}

QString cell(double y, int decimals)
{
    return FormatFixedSeconds(y, 6, decimals);
}

QString table(std::span<const TSeriesData> series, int decimals, TFormat format)
{
    const TRows rows = exportRows(series);
    if (series.empty())
        return {};
    QString out = header(series, format);
    std::vector<std::vector<int>> points;
    points.reserve(series.size());
    for (const TSeriesData& s : series)
        points.push_back(rowPoints(s, rows));
    const QLatin1Char sep(format == TFormat::Csv ? ',' : '\t');
    const QString end = format == TFormat::Csv ? QStringLiteral("\r\n") : QStringLiteral("\r");
    out.reserve(out.size() + qsizetype(rows.Count) * qsizetype(series.size() + 1) * 10);
    for (long long r = 0; r < rows.Count; ++r) {
        out += QString::number(rows.First + r);
        out += sep;
        for (size_t s = 0; s < series.size(); ++s) {
            const int p = points[s][size_t(r)];
            if (p >= 0)
                out += cell(series[s].Y[size_t(p)], decimals);
            else
                out += QLatin1Char(' ');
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

QString ChartDataCsvTextPlain(std::span<const TSeriesData> series, int decimals)
{
    if (series.empty())
        return {};
    const TRows rows = exportRows(series);
    QString out = header(series, TFormat::Csv);
    for (long long r = 0; r < rows.Count; ++r) {
        const long long i = rows.First + r;
        out += QString::number(i) + QLatin1Char(',');
        for (const TSeriesData& s : series) {
            QString c = QStringLiteral(" ");
            for (size_t p = 0; p < std::min(s.X.size(), s.Y.size()); ++p) {
                if (std::isfinite(s.X[p]) && RoundHalfEven(s.X[p]) == double(i)) {
                    c = cell(s.Y[p], decimals);
                    break;
                }
            }
            out += c + QLatin1Char(',');
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

} // namespace graph
