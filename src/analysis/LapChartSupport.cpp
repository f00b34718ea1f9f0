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

// Gives lap chart builders their inputs and finishing steps, with laps taken from memory or from
// the session database. A builder reads the menu options once, walks the window's car list through
// a lookup that never adds a competitor, takes a series per car or driver, fills it, and hands it
// to FinishLapSeries for sorting and the bottom axis. The refresh context is the shared state: it
// carries the current competitor index, the chart and its axes from step to step. Database rows
// come through a reader that connects at its first read, groups rows by driver and throws on a
// database error.
TLapChartOptions ReadLapChartOptions(const TRefreshContext& ctx)
{
    const TfrmGraphAnalysis& w = ctx.Window;
    TLapChartOptions o;
    o.Speed = w.menus().checked("mnuGraphAsSpeed");
    o.vsTimeOfDay = w.menus().checked("mnuvsTimeOfDay");
    o.vsElapsedTime = w.menus().checked("mnuvsElapsedTime");
    o.Sort = w.menus().checked("mnuSortByLapTimes");
    o.MaxLaps = w.menus().checked("mnuMaxLaps");
    o.LockScale = w.menus().checked("mnuLockScale");
    o.ByDriver = w.menus().checked("mnuByDriver");
    o.YellowLaps = w.menus().checked("mnuYellowLaps");
    o.PitStops = w.menus().checked("mnuPitStops");
    o.P2PLaps = w.menus().checked("mnuP2PLaps");
    o.TireType = w.menus().checked("mnuTireType");
    o.ExcludeTow = w.menus().checked("mnuExcludeTow");
    o.IncludeOutOfRange = w.menus().checked("mnuIncludeOutOfRange");
    o.DriverName = w.menus().checked("mnuChartDriverName");
    o.Make = w.menus().checked("mnuChartMake");
    o.XMode = graph::XModeOf(o.vsTimeOfDay, o.vsElapsedTime);
    const TSessionInfo& s = ctx.View.Session();
    o.Units.TrackLength = s.TrackLength;
    o.Units.Metric = s.Metric;
    o.Units.TimeResolution = s.TimeResolution;
    o.Units.StartTime = s.StartTime;
    // Speed is only the menu choice, while SpeedShown also needs a track length. With "Graph
    // Speed" checked and a length of 0, Speed stays true but SpeedShown is false, and that flag is
    // what the sort direction is taken from.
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
    // The chart's own flag and the menu item must both be on, so a chart that passes false keeps
    // the rule off whatever the user has checked.
    r.P2PLaps = p2p && o.P2PLaps;
    r.TireType = tire && o.TireType;
    r.AlternateTire = o.AlternateTireColor;
    return r;
}

namespace {

bool blank(const QString& s)
{
    // An empty or null string has no characters to fail the test, so it counts as blank too.
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isSpace() || c.isNull(); });
}

// Car numbers of one or two characters compare exactly, longer ones without letter case (as the registry).
bool sameCarNumber(const QString& a, const QString& b)
{
    // The size test comes first, so "7" never matches "07". After it, "1A" and "1a" are different
    // cars, but "12A" and "12a" are the same one.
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
    // Searching from the end makes the highest index win when two competitors carry the same
    // number.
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
    // A miss is kept as well, as -1, so an unknown number costs one scan and not one per lap. Kept
    // indexes are never refreshed, so a finder must not outlive the competitor list it was filled
    // from.
    m_known.insert(number, index);
    return index;
}

const TCompetitorInfo* ChartCar(TRefreshContext& ctx, const QString& number)
{
    // The index is overwritten even for an unknown number, with -1, so the previous car's index
    // cannot linger in the context.
    ctx.CompetitorIndex = FindChartCar(ctx, number);
    return ctx.View.Competitor(ctx.CompetitorIndex);
}

void ForEachChartCar(TRefreshContext& ctx,
                     const std::function<void(const TCompetitorInfo& car, const QString& number)>& draw)
{
    // The list is walked in place, so draw must not change CarList. While draw runs,
    // ctx.CompetitorIndex belongs to the car it was given.
    for (const QString& number : std::as_const(ctx.Window.CarList))
        if (const TCompetitorInfo* car = ChartCar(ctx, number))
            draw(*car, number);
}

QString CheckedSectionAlias(const TfrmGraphAnalysis& window)
{
    QAction* holder = window.menus().item("mnuSelectSection");
    const QMenu* menu = holder ? holder->menu() : nullptr;
    if (!menu)
        return {};
    QString alias;
    // There is no early exit: a later checked item replaces an earlier one. The "&" marks a menu
    // shortcut, so "&Sector 1" gives "Sector 1".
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
    // With 11 array entries and Laps at 12 the result is 10, the last valid index. An empty array
    // gives -1, raised to 0, and loops over laps 1 and up then do nothing.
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
    // Push-to-pass shows as a drop in what remains: 120 on the lap before and 110 on this one
    // means used, while an equal or higher figure means not used. Without a previous lap it is
    // false.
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
    // The series may be reused from an earlier pass, so title and line visibility are set every
    // time and not just on creation.
    s.Title = title;
    s.LineVisible = true;
    return s;
}

bool InLeftRange(const TRefreshContext& ctx, const TLapChartOptions& o, double y)
{
    // The axis is read as it stands at the call, so its limits must be settled before a builder
    // starts to filter points.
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
        // Sorting replaces x by ranks 0, 1, 2 and so on, which would be shown as dates if the flag
        // stayed on from a time mode.
        series.XDateTime = false;
        graph::SortFastestFirst(series.Points, o.SpeedShown);
        // "Max Laps" is tested before "Lock Scale" and so sets the axis even when the scale is
        // locked.
        if (o.MaxLaps) {
            bottom.setAutomatic(false);
            bottom.Min = 0;
            bottom.Max = o.MaxLapsToGraph;
        } else if (!o.LockScale) {
            bottom.setAutomatic(true);
        }
        // A sorted series stops here: its x is a rank, so neither the time range nor the kind of
        // series end matters.
        return;
    }
    series.XDateTime = o.XMode != graph::TXMode::Lap;
    const bool rangeSet = o.TimeRangeStart > 0 || o.TimeRangeEnd > 0;
    // Only the end of a car applies the time range. Since a driver change sets the axis back to
    // automatic, a car's last series has to be the one finished with EndOfCar, or the range would
    // be lost again.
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
    // Each end is set on its own: if only the start has a value, the minimum is fixed and the
    // maximum stays automatic. "Lock Scale" is not consulted here, so a set range moves a locked
    // axis too.
    bottom.AutomaticMin = !from.HasValue;
    if (from.HasValue)
        bottom.Min = from.Value;
    bottom.AutomaticMax = !to.HasValue;
    if (to.HasValue)
        bottom.Max = to.Value;
}

// ---- the session database's rows by driver

TDriverRowsReader::TDriverRowsReader() = default;
// Nothing is closed here: m_db is a plain pointer obtained from the static session reader, which
// outlives this object.
TDriverRowsReader::~TDriverRowsReader() = default;

lv::Database* TDriverRowsReader::database()
{
    if (m_opened)
        return m_db;
    // Set before the checks, so the first outcome holds for this reader's lifetime: if no session
    // was open then, later calls return null at once without looking again.
    m_opened = true;
    if (!dbSession || !dbSession->isOpen())
        return nullptr;
    // One connection for every lap chart, opened anew when the session moves
    // to another file; a session kept in memory is read on its own.
    static TSessionReader reader;
    QString error;
    m_db = reader.rowsDatabase(&error);
    if (!m_db)
        throw std::runtime_error(error.isEmpty() ? "The session database cannot be read." : error.toStdString());
    return m_db;
}

namespace {

QString tableName(const lv::Table* table, const char* fallback)
{
    // The literal name is used when there is no table object or it has no name yet.
    return table && !table->tableName().isEmpty() ? table->tableName() : QString::fromLatin1(fallback);
}

[[noreturn]] void fail(lv::Database& db)
{
    // This takes the connection's latest message, so call it right after the failing call, before
    // another statement can replace the message.
    throw std::runtime_error(db.lastError().toStdString());
}

// The result columns of a per-driver read, found once per statement.
struct TRowColumns {
    int Driver, Lap, Time, Elapsed, TOD, Gap, LapStatus, TrackStatus;
    // The two logs name their lap and time columns differently, so the caller passes those names.
    // The other six columns must have the same names in both queries.
    TRowColumns(const lv::Statement& st, const char* lapColumn, const char* timeColumn)
        : Driver(st.columnIndex(u"Driver")), Lap(st.columnIndex(QString::fromLatin1(lapColumn))),
          Time(st.columnIndex(QString::fromLatin1(timeColumn))), Elapsed(st.columnIndex(u"ElapsedTime")),
          TOD(st.columnIndex(u"TOD")), Gap(st.columnIndex(u"GapOnTrack")), LapStatus(st.columnIndex(u"LapStatus")),
          TrackStatus(st.columnIndex(u"TrackStatus"))
    {
    }
};

// The numbers of a row; the texts are the caller's.
void readNumbers(const lv::Statement& st, const TRowColumns& c, graph::TLapRow& row)
{
    row.Lap = st.intValue(c.Lap);
    row.Time = st.int64Value(c.Time);
    // The flags keep a NULL apart from a stored zero: both give ElapsedTime 0, but only the stored
    // one has HasElapsed true. The same goes for TOD.
    row.HasElapsed = !st.isNull(c.Elapsed);
    row.ElapsedTime = row.HasElapsed ? st.int64Value(c.Elapsed) : 0;
    row.HasTOD = !st.isNull(c.TOD);
    row.TOD = row.HasTOD ? st.int64Value(c.TOD) : 0;
    row.GapOnTrack = st.intValue(c.Gap);
}

// A text column read row after row: the text of the row before is shared
// again while the bytes stay the same (a status repeats on nearly every row),
// so a row costs no conversion and no allocation.
class TRepeatedText {
public:
    // The column's text; changed tells whether it differs from the row before's bytes.
    const QString& read(const lv::Statement& st, int column, bool* changed = nullptr)
    {
        const QByteArrayView bytes = st.utf8Value(column);
        const bool null = bytes.isNull();
        // The null flag is compared separately because NULL and an empty text both have zero
        // bytes. The m_read test makes the first row count as changed even if its value is NULL or
        // empty.
        const bool differs = !m_read || null != m_null || bytes != QByteArrayView(m_bytes);
        if (changed)
            *changed = differs;
        if (differs) {
            m_read = true;
            m_null = null;
            // An own copy is needed for the next comparison, as SQLite's column memory is only
            // good until the statement steps on.
            m_bytes = bytes.toByteArray();
            // As Statement::textValue converts it.
            m_text = null ? QString() : QString::fromUtf8(bytes.data(), bytes.size());
        }
        return m_text;
    }

private:
    bool m_read = false;
    bool m_null = false; // SQL NULL
    QByteArray m_bytes;
    QString m_text;
};

// Reads the statement's rows into driver groups (rows arrive grouped by
// driver). maxPerDriver > 0 keeps each driver's first that many; the rows
// past it are stepped over unread.
std::vector<TDriverRows> readGroups(lv::Database& db, lv::Statement& st, const char* lapColumn, const char* timeColumn,
                                    int32_t maxPerDriver)
{
    const TRowColumns c(st, lapColumn, timeColumn);
    // Each column needs its own object, since each one remembers just the value of the row before.
    TRepeatedText driver, lapStatus, trackStatus;
    std::vector<TDriverRows> out;
    std::vector<graph::TLapRow>* rows = nullptr;
    lv::Statement::Result r;
    while ((r = st.step()) == lv::Statement::Row) {
        bool changed = false;
        const QString& name = driver.read(st, c.Driver, &changed);
        // The first row always counts as changed and finds out empty, so rows is set before it is
        // first used. It is taken anew after each push_back because growing the vector can move
        // the groups.
        if (changed && (out.empty() || out.back().Driver != name)) {
            out.push_back({name, {}});
            rows = &out.back().Rows;
        }
        // The driver is read before this test, so with a limit of 3 the fourth row is skipped, yet
        // the next driver's first row still opens a new group.
        if (maxPerDriver > 0 && rows->size() >= size_t(maxPerDriver))
            continue;
        graph::TLapRow& row = rows->emplace_back();
        readNumbers(st, c, row);
        row.LapStatus = lapStatus.read(st, c.LapStatus);
        row.TrackStatus = trackStatus.read(st, c.TrackStatus);
    }
    // The loop ends on the last row or on an error alike. Throwing here keeps a partly read result
    // from being drawn as if it were whole.
    if (r == lv::Statement::Error)
        fail(db);
    return out;
}

// The same as readGroups, each text converted on its own row.
std::vector<TDriverRows> readGroupsPlain(lv::Database& db, lv::Statement& st, const char* lapColumn,
                                         const char* timeColumn, int32_t maxPerDriver)
{
    const TRowColumns c(st, lapColumn, timeColumn);
    std::vector<TDriverRows> out;
    lv::Statement::Result r;
    while ((r = st.step()) == lv::Statement::Row) {
        const QString driver = st.textValue(c.Driver);
        // Only the last group is compared, so the query must order by driver; a name coming back
        // later would open a second group.
        if (out.empty() || out.back().Driver != driver)
            out.push_back({driver, {}});
        std::vector<graph::TLapRow>& rows = out.back().Rows;
        if (maxPerDriver > 0 && rows.size() >= size_t(maxPerDriver))
            continue;
        graph::TLapRow row;
        readNumbers(st, c, row);
        row.LapStatus = st.textValue(c.LapStatus);
        row.TrackStatus = st.textValue(c.TrackStatus);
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
    // The index on (Number, Driver, Laps) and the columns read is built at the
    // first such read, not paid for by the live ingest; rows of one lap come in
    // the order they were written (IDX), newest first when the laps are.
    EnsureSessionIndex(tblSessionLog, QStringLiteral("DriverLaps"));
    // Newest first is the index read backwards, drivers last name first: no
    // sort, and the laps past a driver's limit are stepped over unread.
    const bool backwards = order == TSessionLogOrder::LapsDescending && !Plain;
    // Number has a single value here, but naming it, with every term descending, makes the order
    // an exact mirror of the index. IDX settles the order of rows with the same lap or time.
    const char* orderBy = backwards ? " ORDER BY Number DESC, Driver DESC, Laps DESC, IDX DESC"
                          : order == TSessionLogOrder::LapsDescending ? " ORDER BY Number, Driver, Laps DESC, IDX DESC"
                          : order == TSessionLogOrder::LapsAscending  ? " ORDER BY Number, Driver, Laps, IDX"
                                                                      : " ORDER BY Number, Driver, LapTime, IDX";
    const QString sql = QStringLiteral("SELECT Driver, Laps, LapTime, ElapsedTime, TOD, GapOnTrack, LapStatus, "
                                       "TrackStatus FROM ")
                        + lv::sqlQuoteIdentifier(tableName(tblSessionLog, "SessionLog"))
                        + QStringLiteral(" WHERE Number=? AND Driver<>'' AND LapTime>0") + QLatin1String(orderBy);
    lv::Statement st = db->prepare(sql);
    if (!st.isValid())
        fail(*db);
    st.bindText(1, car);
    if (Plain)
        return readGroupsPlain(*db, st, "Laps", "LapTime", maxPerDriver);
    std::vector<TDriverRows> out = readGroups(*db, st, "Laps", "LapTime", maxPerDriver);
    // Reading backwards gives driver B before driver A. Reversing the groups puts A first again
    // and leaves the rows inside each group newest first, so the limit has already kept the right
    // laps.
    if (backwards)
        std::reverse(out.begin(), out.end());
    return out;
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
                                         "ORDER BY Number, Driver, Lap, IDX");
    lv::Statement st = db->prepare(sql);
    if (!st.isValid())
        fail(*db);
    st.bindText(1, car);
    st.bindText(2, section);
    // The limit of 0 means all laps, and the column names put SectionTime into the row's Time.
    // Both drivers and laps are read ascending, so no group needs reversing.
    return Plain ? readGroupsPlain(*db, st, "Lap", "SectionTime", 0) : readGroups(*db, st, "Lap", "SectionTime", 0);
}
