// The lap charts' shared steps: options, car lookup, titles, range test,
// finishing, and the session database's per-driver rows.

#include "analysis/LapChartSupport.h"

#include "analysis/GraphAnalysis.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "model/TextCompare.h"
#include "platform/Database.h"
#include "shell/ProgramOptions.h"
#include "shell/SessionReader.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <stdexcept>

TLapChartOptions ReadLapChartOptions(const TRefreshContext& ctx)
{
    const TfrmGraphAnalysis& w = ctx.Window;
    TLapChartOptions o;
    o.Speed = w.checked("mnuGraphAsSpeed");
    o.vsTimeOfDay = w.checked("mnuvsTimeOfDay");
    o.vsElapsedTime = w.checked("mnuvsElapsedTime");
    o.Sort = w.checked("mnuSortByLapTimes");
    o.MaxLaps = w.checked("mnuMaxLaps");
    o.LockScale = w.checked("mnuLockScale");
    o.ByDriver = w.checked("mnuByDriver");
    o.YellowLaps = w.checked("mnuYellowLaps");
    o.PitStops = w.checked("mnuPitStops");
    o.P2PLaps = w.checked("mnuP2PLaps");
    o.TireType = w.checked("mnuTireType");
    o.ExcludeTow = w.checked("mnuExcludeTow");
    o.IncludeOutOfRange = w.checked("mnuIncludeOutOfRange");
    o.DriverName = w.checked("mnuChartDriverName");
    o.Make = w.checked("mnuChartMake");
    o.XMode = graph::XModeOf(o.vsTimeOfDay, o.vsElapsedTime);
    const TSessionInfo& s = ctx.View.Session();
    o.Units.TrackLength = s.TrackLength;
    o.Units.Metric = s.Metric;
    o.Units.TimeResolution = s.TimeResolution;
    o.Units.StartTime = s.StartTime;
    o.SpeedShown = o.Speed && s.TrackLength > 0;
    o.MaxLapsToGraph = w.MaxLapsToGraph;
    o.MinimumCleanGap = MinimumCleanGap;
    o.AlternateTireColor = AlternateTireColor;
    o.TimeRangeStart = w.TimeRangeStart;
    o.TimeRangeEnd = w.TimeRangeEnd;
    return o;
}

graph::TColorRules LapColorRules(const TLapChartOptions& o, bool perCarRow, bool p2p, bool tire)
{
    graph::TColorRules r;
    r.YellowLaps = o.YellowLaps;
    r.YellowByPrefix = perCarRow;
    r.PitStops = o.PitStops;
    r.P2PLaps = p2p && o.P2PLaps;
    r.TireType = tire && o.TireType;
    r.AlternateTire = o.AlternateTireColor;
    return r;
}

namespace {

bool blank(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isSpace() || c.isNull(); });
}

// Car numbers of one or two characters compare exactly, longer ones without letter case (as the registry).
bool sameCarNumber(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    return a.size() <= 2 ? a == b : lv::sameText(a, b);
}

} // namespace

int32_t FindChartCar(const TRefreshContext& ctx, const QString& number)
{
    if (blank(number))
        return -1;
    const ArrayOfCompetitors& cars = ctx.View.Competitors();
    for (int32_t i = cars.length() - 1; i >= 0; --i) {
        if (sameCarNumber(cars[i].CarNumber, number))
            return i;
    }
    return -1;
}

int32_t TChartCarFinder::operator()(const QString& number)
{
    const auto it = m_known.constFind(number);
    if (it != m_known.constEnd())
        return *it;
    const int32_t index = FindChartCar(m_ctx, number);
    m_known.insert(number, index);
    return index;
}

const TCompetitorInfo* ChartCar(TRefreshContext& ctx, const QString& number)
{
    ctx.CompetitorIndex = FindChartCar(ctx, number);
    return ctx.View.Competitor(ctx.CompetitorIndex);
}

QString CheckedSectionAlias(const TfrmGraphAnalysis& window)
{
    QAction* holder = window.item("mnuSelectSection");
    const QMenu* menu = holder ? holder->menu() : nullptr;
    if (!menu)
        return {};
    QString alias;
    for (const QAction* a : menu->actions()) {
        if (a->isCheckable() && a->isChecked()) {
            alias = a->text();
            const qsizetype amp = alias.indexOf(u'&');
            if (amp >= 0)
                alias.remove(amp, 1);
        }
    }
    return alias;
}

int32_t LastChartLap(const TCompetitorInfo& car)
{
    return std::max(0, std::min(car.LapTimes.length() - 1, car.Laps));
}

graph::TLapRow LapRowOf(const TLapTimes& lap, int32_t lapNumber, const TLapTimes* previous)
{
    graph::TLapRow r;
    r.Lap = lapNumber;
    r.Time = lap.LapTime;
    r.ElapsedTime = lap.ElapsedTime;
    r.TOD = lap.TOD;
    r.GapOnTrack = lap.GapOnTrack;
    r.LapStatus = lap.LapStatus;
    r.TrackStatus = lap.TrackStatus;
    r.TireType = lap.TireType;
    r.P2PUsed = previous && previous->OTRemain > lap.OTRemain;
    return r;
}

QString DriverSeriesTitle(const TCompetitorInfo& car, const QString& driver, bool make)
{
    QString t = car.CarNumber + u'-' + driver;
    if (make)
        t += u'-' + car.Engine;
    return t;
}

graph::TChartSeries& NextLapSeries(TRefreshContext& ctx, graph::TSeriesKind kind, const TCompetitorInfo& car,
                                   const QString& title)
{
    graph::TChartSeries& s = NextCarSeries(ctx, kind, car);
    s.Title = title;
    s.LineVisible = true;
    return s;
}

bool InLeftRange(const TRefreshContext& ctx, const TLapChartOptions& o, double y)
{
    const graph::TAxisRange& left = ctx.Chart.Left;
    return graph::InAxisRange(y, o.IncludeOutOfRange, left.automatic(), left.Min, left.Max);
}

graph::TXValue LapChartX(const TLapChartOptions& o, const graph::TLapRow& row, bool fallBackToLap)
{
    return graph::LapXValue(o.XMode, row, o.Units, graph::LapTimeLabelForm(o.Speed, o.Units.Metric), fallBackToLap);
}

void FinishLapSeries(TRefreshContext& ctx, graph::TChartSeries& series, const TLapChartOptions& o, TLapSeriesEnd end)
{
    graph::TAxisRange& bottom = ctx.Chart.Bottom;
    if (o.Sort) {
        series.XDateTime = false;
        graph::SortFastestFirst(series.Points, o.SpeedShown);
        if (o.MaxLaps) {
            bottom.setAutomatic(false);
            bottom.Min = 0;
            bottom.Max = o.MaxLapsToGraph;
        } else if (!o.LockScale) {
            bottom.setAutomatic(true);
        }
        return;
    }
    series.XDateTime = o.XMode != graph::TXMode::Lap;
    const bool rangeSet = o.TimeRangeStart > 0 || o.TimeRangeEnd > 0;
    if (end != TLapSeriesEnd::EndOfCar || !rangeSet) {
        if (!o.LockScale)
            bottom.setAutomatic(true);
        return;
    }
    // A time range set: it takes the bottom axis of the time modes, and keeps the lap mode's as it is.
    if (o.XMode == graph::TXMode::Lap)
        return;
    const graph::TAxisBound from = graph::TimeRangeBound(o.TimeRangeStart, o.XMode, o.Units);
    const graph::TAxisBound to = graph::TimeRangeBound(o.TimeRangeEnd, o.XMode, o.Units);
    bottom.AutomaticMin = !from.HasValue;
    if (from.HasValue)
        bottom.Min = from.Value;
    bottom.AutomaticMax = !to.HasValue;
    if (to.HasValue)
        bottom.Max = to.Value;
}

// ---- the session database's rows by driver

TDriverRowsReader::TDriverRowsReader() = default;
TDriverRowsReader::~TDriverRowsReader() = default;

lv::Database* TDriverRowsReader::database()
{
    if (m_opened)
        return m_db;
    m_opened = true;
    if (!dbSession || !dbSession->isOpen())
        return nullptr;
    // A session kept in memory has no file to read beside it.
    if (dbSession->isInMemory()) {
        m_db = dbSession;
        return m_db;
    }
    // One connection for every lap chart, opened anew when the session moves to another file.
    static TSessionReader reader;
    QString error;
    m_db = reader.open(&error);
    if (!m_db)
        throw std::runtime_error(error.isEmpty() ? "The session database cannot be read." : error.toStdString());
    return m_db;
}

namespace {

QString tableName(const lv::Table* table, const char* fallback)
{
    return table && !table->tableName().isEmpty() ? table->tableName() : QString::fromLatin1(fallback);
}

[[noreturn]] void fail(lv::Database& db)
{
    throw std::runtime_error(db.lastError().toStdString());
}

// Reads the statement's rows into driver groups (rows arrive grouped by driver).
std::vector<TDriverRows> readGroups(lv::Database& db, lv::Statement& st, const char* lapColumn, const char* timeColumn,
                                    int32_t maxPerDriver)
{
    const int cDriver = st.columnIndex(u"Driver");
    const int cLap = st.columnIndex(QString::fromLatin1(lapColumn));
    const int cTime = st.columnIndex(QString::fromLatin1(timeColumn));
    const int cElapsed = st.columnIndex(u"ElapsedTime");
    const int cTOD = st.columnIndex(u"TOD");
    const int cGap = st.columnIndex(u"GapOnTrack");
    const int cLapStatus = st.columnIndex(u"LapStatus");
    const int cTrackStatus = st.columnIndex(u"TrackStatus");
    std::vector<TDriverRows> out;
    lv::Statement::Result r;
    while ((r = st.step()) == lv::Statement::Row) {
        const QString driver = st.textValue(cDriver);
        if (out.empty() || out.back().Driver != driver)
            out.push_back({driver, {}});
        std::vector<graph::TLapRow>& rows = out.back().Rows;
        if (maxPerDriver > 0 && rows.size() >= size_t(maxPerDriver))
            continue;
        graph::TLapRow row;
        row.Lap = st.intValue(cLap);
        row.Time = st.int64Value(cTime);
        row.HasElapsed = !st.isNull(cElapsed);
        row.ElapsedTime = row.HasElapsed ? st.int64Value(cElapsed) : 0;
        row.HasTOD = !st.isNull(cTOD);
        row.TOD = row.HasTOD ? st.int64Value(cTOD) : 0;
        row.GapOnTrack = st.intValue(cGap);
        row.LapStatus = st.textValue(cLapStatus);
        row.TrackStatus = st.textValue(cTrackStatus);
        rows.push_back(std::move(row));
    }
    if (r == lv::Statement::Error)
        fail(db);
    return out;
}

} // namespace

std::vector<TDriverRows> TDriverRowsReader::SessionLog(const QString& car, TSessionLogOrder order, int32_t maxPerDriver)
{
    lv::Database* db = database();
    if (!db)
        return {};
    // The index on (Number, Driver, Laps) is built at the first such read, not paid for by the live ingest.
    EnsureSessionIndex(tblSessionLog, QStringLiteral("DriverLaps"));
    const char* orderBy = order == TSessionLogOrder::LapsDescending ? " ORDER BY Number, Driver, Laps DESC"
                          : order == TSessionLogOrder::LapsAscending ? " ORDER BY Number, Driver, Laps"
                                                                     : " ORDER BY Number, Driver, LapTime";
    const QString sql = QStringLiteral("SELECT Driver, Laps, LapTime, ElapsedTime, TOD, GapOnTrack, LapStatus, "
                                       "TrackStatus FROM ")
                        + lv::sqlQuoteIdentifier(tableName(tblSessionLog, "SessionLog"))
                        + QStringLiteral(" WHERE Number=? AND Driver<>'' AND LapTime>0") + QLatin1String(orderBy);
    lv::Statement st = db->prepare(sql);
    if (!st.isValid())
        fail(*db);
    st.bindText(1, car);
    return readGroups(*db, st, "Laps", "LapTime", maxPerDriver);
}

std::vector<TDriverRows> TDriverRowsReader::SectionLog(const QString& car, const QString& section)
{
    lv::Database* db = database();
    if (!db)
        return {};
    EnsureSessionIndex(tblSectionLog, QStringLiteral("DriverLaps"));
    const QString sql = QStringLiteral("SELECT Driver, Lap, SectionTime, ElapsedTime, TOD, GapOnTrack, LapStatus, "
                                       "TrackStatus FROM ")
                        + lv::sqlQuoteIdentifier(tableName(tblSectionLog, "SectionLog"))
                        + QStringLiteral(" WHERE Number=? AND Driver<>'' AND Section=? AND SectionTime>0 "
                                         "ORDER BY Number, Driver, Lap");
    lv::Statement st = db->prepare(sql);
    if (!st.isValid())
        fail(*db);
    st.bindText(1, car);
    st.bindText(2, section);
    return readGroups(*db, st, "Lap", "SectionTime", 0);
}
