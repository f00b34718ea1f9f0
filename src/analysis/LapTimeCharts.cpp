// Lap-time charts: lap times or speeds per car or driver, against the lap, the
// time of day or the elapsed time, and against the laps since the last stop.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "analysis/LapChartSupport.h"

namespace {

// Draws lap times or speeds in two charts: against lap, time of day or elapsed time, and against
// the laps since the last pit stop. Both read the options once, set the titles, call BeginBuilder
// before taking any series, and then visit each known car of the window's list. Laps without a
// time are left out, and the rest pass the tow and left-axis tests before becoming points. The
// first chart takes its laps from memory or, by driver, from the session database through one
// reader shared by all cars.
QString lapChartTitle(const TLapChartOptions& o)
{
    if (o.Speed)
        return o.Units.Metric ? QStringLiteral("Lap Speed (Kph)") : QStringLiteral("Lap Speed (mph)");
    return QStringLiteral("Lap Times (s)");
}

QString lapAxisTitle(const TLapChartOptions& o)
{
    return o.Speed ? lapChartTitle(o) : QStringLiteral("Lap Time (s)");
}

// One car's laps, newest first: MaxLapsToGraph caps the laps considered, drawn or not.
void drawCarLaps(TRefreshContext& ctx, const TLapChartOptions& o, const TCompetitorInfo& car)
{
    graph::TChartSeries& s = NextLapSeries(ctx, graph::TSeriesKind::Line, car,
                                           CarSeriesTitle(car, o.DriverName, o.Make));
    const graph::TColorRules rules = LapColorRules(o, true, true, true);
    const DynArray<TLapTimes>& laps = car.LapTimes;
    std::vector<graph::TChartPoint> points;
    int32_t counted = 0;
    // Going down from the last lap makes the cap keep the newest ones. Stopping above 0 also means
    // that laps[lap - 1] is always a valid entry.
    for (int32_t lap = LastChartLap(car); lap > 0; --lap) {
        if (o.MaxLapsToGraph > 0 && counted >= o.MaxLapsToGraph)
            break;
        const TLapTimes& l = laps[lap];
        if (l.LapTime <= 0)
            continue;
        const graph::TLapRow row = LapRowOf(l, lap, &laps[lap - 1]);
        ctx.PointColor = graph::LapPointColor(rules, row);
        // Counted before the tow and range tests but after the test for a missing time. With a cap
        // of 3 and timed laps 20, 19 and 18, where 19 is in a tow, laps 20 and 18 are drawn and 17
        // is not fetched in its place.
        ++counted;
        // A gap equal to the minimum still counts as a tow: at a minimum of 70000, a gap of 70000
        // is dropped and 70001 is kept.
        if (o.ExcludeTow && row.GapOnTrack <= o.MinimumCleanGap)
            continue;
        const double y = graph::LapYValue(o.Speed, o.Units.TrackLength, row.Time, o.Units);
        if (!InLeftRange(ctx, o, y))
            continue;
        graph::TXValue x = LapChartX(o, row, false);
        points.push_back({x.X, y, ctx.PointColor, std::move(x.Label)});
    }
    s.replace(std::move(points));
    FinishLapSeries(ctx, s, o, TLapSeriesEnd::EndOfCar);
}

// One car's SessionLog rows, a series per driver in name order, each driver's newest MaxLapsToGraph.
void drawDriverLaps(TRefreshContext& ctx, const TLapChartOptions& o, const TCompetitorInfo& car,
                    const QString& number, TDriverRowsReader& reader)
{
    // A negative cap becomes 0, which the reader takes as no limit, matching the test in
    // drawCarLaps. The cap acts before the tow and range tests, so laps they drop use it up here
    // too.
    const std::vector<TDriverRows> drivers
        = reader.SessionLog(number, TSessionLogOrder::LapsDescending, std::max(0, o.MaxLapsToGraph));
    // The query reads neither tire type nor push-to-pass, so those two rules are off for database
    // rows.
    const graph::TColorRules rules = LapColorRules(o, false, false, false);
    for (size_t d = 0; d < drivers.size(); ++d) {
        graph::TChartSeries& s = NextLapSeries(ctx, graph::TSeriesKind::Line, car,
                                               DriverSeriesTitle(car, drivers[d].Driver, o.Make));
        std::vector<graph::TChartPoint> points;
        points.reserve(drivers[d].Rows.size());
        for (const graph::TLapRow& row : drivers[d].Rows) {
            ctx.PointColor = graph::LapPointColor(rules, row);
            if (o.ExcludeTow && row.GapOnTrack <= o.MinimumCleanGap)
                continue;
            const double y = graph::LapYValue(o.Speed, o.Units.TrackLength, row.Time, o.Units);
            if (!InLeftRange(ctx, o, y))
                continue;
            // Database rows may lack an elapsed time or time of day, so a fallback to the lap is
            // asked for, except when speeds are shown.
            graph::TXValue x = LapChartX(o, row, !o.SpeedShown);
            points.push_back({x.X, y, ctx.PointColor, std::move(x.Label)});
        }
        s.replace(std::move(points));
        // Only the last driver ends the car, so the window's time range is applied after the axis
        // resets of the drivers before. A car without rows takes no series at all.
        const bool last = d + 1 == drivers.size();
        FinishLapSeries(ctx, s, o, last ? TLapSeriesEnd::EndOfCar : TLapSeriesEnd::DriverChange);
    }
}

} // namespace

void DrawLapTimeAnalysis(TRefreshContext& ctx)
{
    const TLapChartOptions o = ReadLapChartOptions(ctx);
    graph::TChart& chart = ctx.Chart;
    chart.Title = lapChartTitle(o);
    chart.LeftTitle = lapAxisTitle(o);
    chart.BottomTitle = o.XMode == graph::TXMode::TimeOfDay ? QStringLiteral("Time Of Day")
                        : o.XMode == graph::TXMode::Elapsed ? QStringLiteral("Elapsed Time")
                                                             : QStringLiteral("Lap");
    // The lap mode hands the chart its own date format back, leaving that setting as it was.
    if (o.XMode == graph::TXMode::Lap)
        chart.setBottomLabels(chart.BottomDateTimeFormat, 0, 1);
    else
        chart.setBottomLabels(QStringLiteral("h:mm:ss"), 45, 1.0 / 288);
    if (o.Sort) {
        chart.Title = graph::TitleWithSecondLine(chart.Title, QStringLiteral(" (Sorted)"));
        chart.BottomValueLabels = true;
        chart.BottomLabelsAngle = 0;
    }
    BeginBuilder(ctx, graph::TSeriesKind::Line);
    // The reader connects at its first read, so the database is not touched unless "By Driver" is
    // checked.
    TDriverRowsReader reader;
    ForEachChartCar(ctx, [&](const TCompetitorInfo& car, const QString& number) {
        if (o.ByDriver)
            drawDriverLaps(ctx, o, car, number, reader);
        else
            drawCarLaps(ctx, o, car);
    });
}

void DrawLapTimeVsLapsSincePit(TRefreshContext& ctx)
{
    const TLapChartOptions o = ReadLapChartOptions(ctx);
    graph::TChart& chart = ctx.Chart;
    chart.Title = graph::TitleWithSecondLine(lapChartTitle(o), QStringLiteral(" (vs LSP)"));
    chart.LeftTitle = lapAxisTitle(o);
    chart.BottomTitle = QStringLiteral("Laps Since Pit");
    chart.BottomValueLabels = true;
    chart.BottomLabelsAngle = 0;
    BeginBuilder(ctx, graph::TSeriesKind::Point);
    // Push-to-pass is off because the rows below are built without a previous lap, so P2PUsed
    // would be false on each of them.
    const graph::TColorRules rules = LapColorRules(o, true, false, true);
    ForEachChartCar(ctx, [&](const TCompetitorInfo& car, const QString&) {
        graph::TChartSeries& s = NextLapSeries(ctx, graph::TSeriesKind::Point, car,
                                               CarSeriesTitle(car, o.DriverName, o.Make));
        const DynArray<TLapTimes>& laps = car.LapTimes;
        const int32_t lastLap = LastChartLap(car);
        std::vector<graph::TChartPoint> points;
        int32_t pitLap = 0;
        // Laps run oldest first because pitLap carries the latest stop forward. Until the first
        // stop it is 0, so x equals the lap number.
        for (int32_t lap = 1; lap <= lastLap; ++lap) {
            const TLapTimes& l = laps[lap];
            if (l.LapTime <= 0)
                continue;
            const graph::TLapRow row = LapRowOf(l, lap, nullptr);
            ctx.PointColor = graph::LapPointColor(rules, row);
            if (!(o.ExcludeTow && row.GapOnTrack <= o.MinimumCleanGap)) {
                const double y = graph::LapYValue(o.Speed, o.Units.TrackLength, row.Time, o.Units);
                if (InLeftRange(ctx, o, y))
                    points.push_back({double(lap - pitLap), y, ctx.PointColor, QString::number(lap)});
            }
            // Set after the point is placed, so a stop on lap 12 leaves lap 12 itself at x = 12
            // and puts lap 13 at 1. It stands outside the tow and range tests, so a stop lap they
            // hide still restarts the count.
            if (row.LapStatus == u"P")
                pitLap = lap;
        }
        s.replace(std::move(points));
        // FinishLapSeries is not used here: x is a lap count in every mode, so sorting and the
        // time range do not apply, and only "Lock Scale" is respected.
        s.XDateTime = false;
        if (!o.LockScale)
            chart.Bottom.setAutomatic(true);
    });
}
