#include "analysis/calc/WeatherReadings.h"

#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/DbTable.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace graph {

namespace {

// The reader of the weather file, opened again when the file changes.
lv::Database* weatherReader()
{
    static std::unique_ptr<lv::Database> reader;
    // Let go when the session's files are released (a new session, the end of
    // the program): the weather file may close then, and a read-only
    // connection left as its last one would keep its log files beside it.
    static const int release = AddSessionFileRelease([](bool) { reader.reset(); });
    (void)release;
    if (!dbWeather || !dbWeather->isOpen())
        return nullptr;
    if (dbWeather->isInMemory() || (tblWeather && tblWeather->isInMemory()))
        return dbWeather; // the rows are in this connection alone
    // The writer's queued rows land first, so the reader sees every reading taken.
    (void)dbWeather->handle();
    if (reader && reader->isOpen() && reader->fileName() == dbWeather->fileName())
        return reader.get();
    auto fresh = std::make_unique<lv::Database>();
    lv::Database::OpenOptions options;
    options.readOnly = true;
    options.create = false;
    if (!fresh->open(dbWeather->fileName(), options))
        return nullptr;
    reader = std::move(fresh);
    return reader.get();
}

} // namespace

double TimeOfDayOf(double dateTime)
{
    return dateTime - std::floor(dateTime);
}

TChartTimeSpan ChartTimeSpan(const std::vector<double>& xs, int32_t sessionDate)
{
    TChartTimeSpan span;
    span.Limited = true;
    span.SessionDate = sessionDate;
    if (xs.empty())
        return span;
    const auto [low, high] = std::minmax_element(xs.begin(), xs.end());
    span.First = *low;
    span.Last = *high;
    return span;
}

bool InChartTimeSpan(const TWeatherReading& reading, const TChartTimeSpan& span)
{
    if (!span.Limited)
        return true;
    const double x = reading.TOD >= 1 && span.SessionDate > 0 ? reading.TOD - span.SessionDate : TimeOfDayOf(reading.TOD);
    return span.First <= x && x <= span.Last;
}

std::optional<std::vector<TWeatherReading>> ReadWeatherReadings(double from)
{
    if (!tblWeather)
        return std::nullopt;
    lv::Database* db = weatherReader();
    if (!db)
        return std::nullopt;
    const QString table = lv::sqlQuoteIdentifier(tblWeather->schema()) + QLatin1Char('.')
        + lv::sqlQuoteIdentifier(tblWeather->tableName());
    lv::Statement st = db->prepare(QStringLiteral("SELECT TOD, AmbientTemp, TrackTemp, Pressure, WindSpeed, Humidity FROM ")
                                   + table + QStringLiteral(" WHERE TOD >= ?1 OR TOD < 1 ORDER BY TOD"));
    if (!st.isValid())
        return std::nullopt;
    st.bindDouble(1, from);
    std::vector<TWeatherReading> out;
    while (st.step() == lv::Statement::Row) {
        TWeatherReading r;
        r.TOD = st.doubleValue(0);
        r.AmbientTemp = st.doubleValue(1);
        r.TrackTemp = st.doubleValue(2);
        r.Pressure = st.doubleValue(3);
        r.WindSpeed = st.doubleValue(4);
        r.Humidity = st.doubleValue(5);
        out.push_back(r);
    }
    return out;
}

} // namespace graph
