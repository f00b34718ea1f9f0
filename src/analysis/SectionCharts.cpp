// Section-time and average lap-time charts: one section's times or speeds lap
// by lap per car or driver, and each car's running average lap time or speed.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "analysis/LapChartSupport.h"
#include "model/Registry.h"

namespace {

// The unit comes in brackets without a leading space, so callers end their own text with one.
QString speedUnit(const TLapChartOptions& o)
{
    return o.Units.Metric ? QStringLiteral("(Kph)") : QStringLiteral("(mph)");
}

// Depends only on the options and the alias, so it can run before a section is known. With an
// empty alias the chart title is incomplete, but DrawSectionAnalysis then replaces it. The axis
// titles stay.
void sectionTitles(graph::TChart& chart, const TLapChartOptions& o, const QString& alias)
{
    if (o.Speed) {
        chart.Title = alias + QStringLiteral(" Section Speed ") + speedUnit(o);
        chart.LeftTitle = QStringLiteral("Section Average Speed ") + speedUnit(o);
    } else {
        chart.Title = alias + QStringLiteral(" Section Times (s)");
        chart.LeftTitle = QStringLiteral("Section Time (s)");
    }
    chart.BottomTitle = o.XMode == graph::TXMode::TimeOfDay ? QStringLiteral("TOD")
                        : o.XMode == graph::TXMode::Elapsed ? QStringLiteral("ElapsedTime")
                                                             : QStringLiteral("Lap");
    // Must come after the title is set, since the suffix is added to the finished text as a second
    // line.
    if (o.Sort) {
        chart.Title = graph::TitleWithSecondLine(chart.Title, QStringLiteral(" (Sorted)"));
        chart.BottomValueLabels = true;
    }
    chart.BottomIncrement = 1;
}

// One car's laps oldest first, the section's time of each; no range test, labels in the full form.
void drawCarSection(TRefreshContext& ctx, const TLapChartOptions& o, const TCompetitorInfo& car, int32_t section,
                    double length)
{
    // The series is taken before any lap is tested, so a car without a usable lap still takes one
    // and ends up with no points.
    graph::TChartSeries& s = NextLapSeries(ctx, graph::TSeriesKind::Line, car,
                                           CarSeriesTitle(car, o.DriverName, o.Make));
    const graph::TColorRules rules = LapColorRules(o, true, false, true);
    const DynArray<TLapTimes>& laps = car.LapTimes;
    const int32_t lastLap = LastChartLap(car);
    std::vector<graph::TChartPoint> points;
    for (int32_t lap = 1; lap <= lastLap; ++lap) {
        const TLapTimes& l = laps[lap];
        // A lap without a positive time is passed over entirely, before its row or colour is
        // built.
        if (l.LapTime <= 0)
            continue;
        graph::TLapRow row = LapRowOf(l, lap, nullptr);
        // Set before the remaining tests, so a lap they leave out has still put its colour in
        // ctx.PointColor.
        ctx.PointColor = graph::LapPointColor(rules, row);
        // A gap equal to the minimum counts as a tow: with a minimum of 2, a gap of 2 is left out
        // and 2.1 is kept.
        if (o.ExcludeTow && row.GapOnTrack <= o.MinimumCleanGap)
            continue;
        // A lap can hold fewer sections than the track, so its own length is tested before
        // indexing. DrawSectionAnalysis has only checked the index against the track.
        if (section >= l.Sections.length())
            continue;
        const int32_t time = l.Sections[section].SectionTime;
        // A section without a positive time gives no point. In speed mode it could not give a
        // meaningful speed either.
        if (time <= 0)
            continue;
        const double y = graph::LapYValue(o.Speed, length, time, o.Units);
        graph::TXValue x = graph::LapXValue(o.XMode, row, o.Units, graph::TTimeLabel::FullMillis, false);
        points.push_back({x.X, y, ctx.PointColor, std::move(x.Label)});
    }
    s.replace(std::move(points));
    // Runs after replace, so the series already holds its new points when it is finished.
    FinishLapSeries(ctx, s, o, TLapSeriesEnd::NoTimeRange);
}

// One car's SectionLog rows of the section, a series per driver in name order.
void drawDriverSection(TRefreshContext& ctx, const TLapChartOptions& o, const TCompetitorInfo& car,
                       const QString& number, const QString& sectionName, double length, TDriverRowsReader& reader)
{
    // The log is searched by car number and section name, whereas drawCarSection uses the
    // section's index in memory. The two must mean the same section, so the caller takes both from
    // one choice.
    const std::vector<TDriverRows> drivers = reader.SectionLog(number, sectionName);
    const graph::TColorRules rules = LapColorRules(o, false, false, false);
    for (const TDriverRows& driver : drivers) {
        // Each driver takes a series of their own, so one car can use several.
        graph::TChartSeries& s = NextLapSeries(ctx, graph::TSeriesKind::Line, car,
                                               DriverSeriesTitle(car, driver.Driver, o.Make));
        std::vector<graph::TChartPoint> points;
        points.reserve(driver.Rows.size());
        for (const graph::TLapRow& row : driver.Rows) {
            ctx.PointColor = graph::LapPointColor(rules, row);
            if (o.ExcludeTow && row.GapOnTrack <= o.MinimumCleanGap)
                continue;
            const double y = graph::LapYValue(o.Speed, length, row.Time, o.Units);
            // The test is on y as drawn, a speed or a time depending on the options, not on the
            // raw logged time.
            if (!InLeftRange(ctx, o, y))
                continue;
            graph::TXValue x = LapChartX(o, row, !o.SpeedShown);
            points.push_back({x.X, y, ctx.PointColor, std::move(x.Label)});
        }
        s.replace(std::move(points));
        FinishLapSeries(ctx, s, o, TLapSeriesEnd::NoTimeRange);
    }
}

} // namespace

// Turns the checked section into an index, titles the chart, then draws each car from memory or,
// in driver mode, from the log.
void DrawSectionAnalysis(TRefreshContext& ctx)
{
    graph::TChart& chart = ctx.Chart;
    const QString alias = CheckedSectionAlias(ctx.Window);
    // A stale alias (the track changed since the item was made) is no choice either.
    const int32_t section = alias.isEmpty() ? -1 : GetSectionIndexByAlias(alias);
    const DynArray<TSectionData>& sections = ctx.View.Track().Sections;
    const TLapChartOptions o = ReadLapChartOptions(ctx);
    // The axes are titled for the chart type even before a section is chosen, so an
    // empty chart never shows the previous type's titles.
    sectionTitles(chart, o, alias);
    // Covers the -1 of a missing or stale alias and an index past the end of this view's sections.
    // It must come before sections[section] is read.
    if (section < 0 || section >= sections.length()) {
        chart.Title = QStringLiteral("Section Analysis - please select section");
        BeginBuilder(ctx, graph::TSeriesKind::Line);
        return;
    }
    BeginBuilder(ctx, graph::TSeriesKind::Line);
    const TSectionData& chosen = sections[section];
    // One reader serves all cars. Only the driver mode reads through it.
    TDriverRowsReader reader;
    ForEachChartCar(ctx, [&](const TCompetitorInfo& car, const QString& number) {
        if (o.ByDriver)
            drawDriverSection(ctx, o, car, number, chosen.Name, chosen.Length, reader);
        else
            drawCarSection(ctx, o, car, section, chosen.Length);
    });
}

namespace {

// MaxLaps wins over LockScale: with MaxLapsToGraph 30 the axis is fixed at 0 to 30 even when the
// scale is locked. With LockScale alone the axis is left unchanged.
void finishAverageAxis(TRefreshContext& ctx, const TLapChartOptions& o)
{
    graph::TAxisRange& bottom = ctx.Chart.Bottom;
    if (o.MaxLaps) {
        bottom.setAutomatic(false);
        bottom.Min = 0;
        bottom.Max = o.MaxLapsToGraph;
    } else if (!o.LockScale) {
        bottom.setAutomatic(true);
    }
}

// The car's laps in memory: by lap with a restart after each pit stop, or over its fastest laps.
void drawCarAverages(TRefreshContext& ctx, const TLapChartOptions& o, const TCompetitorInfo& car)
{
    graph::TChartSeries& s = NextLapSeries(ctx, graph::TSeriesKind::Line, car,
                                           CarSeriesTitle(car, o.DriverName, o.Make));
    const DynArray<TLapTimes>& list = o.Sort ? car.FastestLaps : car.LapTimes;
    // Keeps the last index within both the list and the lap count: 31 entries and 40 laps give 30.
    // An empty list gives 0, so the loop below tests the length as well.
    const int32_t last = std::max(0, std::min(list.length() - 1, car.Laps));
    std::vector<graph::TLapRow> rows;
    rows.reserve(size_t(last) + 1);
    // Entry 0 is copied too, which keeps a row's index equal to its index in the list. The
    // unsorted chart relies on this when it uses step.Index as the lap number.
    for (int32_t k = 0; k <= last && k < list.length(); ++k)
        rows.push_back(LapRowOf(list[k], k, nullptr));
    graph::TAverageOptions a;
    a.Speed = o.Speed;
    a.ExcludeTow = o.ExcludeTow;
    a.MinimumCleanGap = o.MinimumCleanGap;
    // A restart only makes sense in lap order. Among the fastest laps, neighbours need not have
    // been driven one after the other.
    a.RestartAfterPit = !o.Sort;
    a.MaxTicks = graph::AverageLapCap(o.Units);
    std::vector<graph::TChartPoint> points;
    for (const graph::TAverageStep& step : graph::RunningAverages(rows, a, o.Units)) {
        ctx.PointColor = graph::clSeriesColor;
        // Sorted, x is the number of laps averaged so far. Otherwise it is the lap number, which
        // runs on when the average restarts after a pit stop.
        const int32_t x = o.Sort ? step.Count : int32_t(step.Index);
        // The averages are worked out before this test, so a step that is not drawn still counts
        // in the later ones.
        if (InLeftRange(ctx, o, step.Value))
            points.push_back({double(x), step.Value, ctx.PointColor, QString::number(x)});
    }
    s.replace(std::move(points));
    s.XDateTime = false;
    finishAverageAxis(ctx, o);
}

// The car's SessionLog rows, a running average per driver, drivers in name order.
void drawDriverAverages(TRefreshContext& ctx, const TLapChartOptions& o, const TCompetitorInfo& car,
                        const QString& number, TDriverRowsReader& reader)
{
    // The order matters because the average runs through the rows as they come: by lap time it
    // covers the fastest laps first, otherwise it follows the session.
    const std::vector<TDriverRows> drivers
        = reader.SessionLog(number, o.Sort ? TSessionLogOrder::LapTime : TSessionLogOrder::LapsAscending);
    const graph::TColorRules rules = LapColorRules(o, false, false, false);
    graph::TAverageOptions a;
    a.Speed = o.Speed;
    a.ExcludeTow = o.ExcludeTow;
    a.MinimumCleanGap = o.MinimumCleanGap;
    // The log rows are a plain list whose entry 0 is a logged lap, so averaging starts there.
    a.First = 0;
    for (const TDriverRows& driver : drivers) {
        graph::TChartSeries& s = NextLapSeries(ctx, graph::TSeriesKind::Line, car,
                                               DriverSeriesTitle(car, driver.Driver, o.Make));
        std::vector<graph::TChartPoint> points;
        for (const graph::TAverageStep& step : graph::RunningAverages(driver.Rows, a, o.Units)) {
            // A copy, because Lap is overwritten below. The colour is taken first, while the row
            // still has its real lap number.
            graph::TLapRow row = driver.Rows[step.Index];
            ctx.PointColor = graph::LapPointColor(rules, row);
            row.Lap = step.Count; // the lap mode, and a time without its TOD, place a point by the count
            graph::TXValue x = LapChartX(o, row, !o.SpeedShown);
            if (InLeftRange(ctx, o, step.Value))
                points.push_back({x.X, step.Value, ctx.PointColor, std::move(x.Label)});
        }
        s.replace(std::move(points));
        if (o.Sort) {
            s.XDateTime = false;
            // Sorts the points already in the series, so it must follow replace. SpeedShown is
            // needed because the fastest is the highest speed but the lowest time.
            graph::SortFastestFirst(s.Points, o.SpeedShown);
            finishAverageAxis(ctx, o);
        } else {
            // Only the unsorted chart can have times on the x axis. The sorted one is always shown
            // as plain numbers.
            s.XDateTime = o.XMode != graph::TXMode::Lap;
            if (!o.LockScale)
                ctx.Chart.Bottom.setAutomatic(true);
        }
    }
}

} // namespace

// Sets the titles, then draws a running average for each car, or for each driver of each car.
void DrawAverageLapTimes(TRefreshContext& ctx)
{
    const TLapChartOptions o = ReadLapChartOptions(ctx);
    graph::TChart& chart = ctx.Chart;
    if (o.Speed) {
        chart.Title = QStringLiteral("Average Lap Speed ") + speedUnit(o);
        chart.LeftTitle = chart.Title;
    } else {
        chart.Title = QStringLiteral("Average Lap Times (s)");
        chart.LeftTitle = QStringLiteral("Average Lap Time (s)");
    }
    // Added after the left title was copied, so the suffix shows in the chart title only.
    if (o.Sort)
        chart.Title += QStringLiteral(" (Sorted)");
    if (!o.ByDriver)
        chart.BottomTitle = o.Sort ? QStringLiteral("Laps Averaged") : QStringLiteral("Lap");
    chart.BottomValueLabels = true;
    BeginBuilder(ctx, graph::TSeriesKind::Line);
    TDriverRowsReader reader;
    ForEachChartCar(ctx, [&](const TCompetitorInfo& car, const QString& number) {
        if (o.ByDriver)
            drawDriverAverages(ctx, o, car, number, reader);
        else
            drawCarAverages(ctx, o, car);
    });
}
