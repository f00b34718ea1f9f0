// Race gap charts (on track, to the leader), push-to-pass and passes charts.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "analysis/LapChartSupport.h"
#include "analysis/calc/RaceGapCalc.h"
#include "model/Globals.h"

#include <algorithm>
#include <utility>

namespace {

using graph::TXMode;

// The series of a CarList entry: its car looked up (none for an unknown number,
// which takes no series), the series at the counter made ready and titled.
graph::TChartSeries* carSeries(TRefreshContext& ctx, const TLapChartOptions& o, graph::TSeriesKind kind,
                               const QString& entry, const TCompetitorInfo*& car)
{
    // ChartCar's result goes out through the reference, so the caller still has the car for
    // reading its laps once the series is returned.
    car = ChartCar(ctx, entry);
    if (!car)
        return nullptr;
    const QString title = graph::CarSeriesTitle(*car, o.DriverName, o.Make);
    // NextLapSeries takes the title as an argument, while NextCarSeries does not, so the bar path
    // below sets it by hand.
    if (kind == graph::TSeriesKind::Line)
        return &NextLapSeries(ctx, kind, *car, title);
    // A bar series keeps its line setting (bars draw none).
    graph::TChartSeries& s = NextCarSeries(ctx, kind, *car);
    s.Title = title;
    return &s;
}

// The frame both race gap charts share in a race: titles, bottom axis, one line a car.
template <class AddLapPoints>
void drawRaceGapChart(TRefreshContext& ctx, const TLapChartOptions& o, const char* leftTitle, const char* title,
                      AddLapPoints&& addLapPoints, int32_t* highestLap)
{
    // Both gap charts pass their own titles and a callback that turns one lap into points. The
    // loop over cars, the colours and the axis labels are shared here, so a change affects both
    // charts.
    graph::TChart& chart = ctx.Chart;
    // 2., 3.
    chart.LeftTitle = QString::fromLatin1(leftTitle);
    chart.Title = QString::fromLatin1(title);
    chart.BottomTitle = o.XMode == TXMode::TimeOfDay ? QStringLiteral("Time Of Day")
        : o.XMode == TXMode::Elapsed                 ? QStringLiteral("Elapsed Time")
                                                     : QStringLiteral("Lap");
    // In both time modes the x value is a time, with a day counting as 1: 1.0 / 1440 is one
    // minute, as a day has 24 x 60 = 1440 minutes.
    if (o.XMode != TXMode::Lap)
        chart.setBottomLabels(QStringLiteral("h:mm:ss"), 45, 1.0 / 1440);
    else if (ctx.Window.menus().checked("mnuGapAtEachLine"))
        chart.setBottomLabels(chart.BottomDateTimeFormat, 45, 0);
    else
        chart.setBottomLabels(chart.BottomDateTimeFormat, 0, 1);
    // 4.
    BeginBuilder(ctx, graph::TSeriesKind::Line);
    // 5. One colour a lap, later rules winning: wet tyres over yellow, a pit lap red over yellow.
    const graph::TColorRules colors = LapColorRules(o, true, false, true);
    // One buffer serves every lap of every car, which saves an allocation per lap. It must be
    // cleared before each callback, because the callback only appends.
    std::vector<graph::TRacePoint> lapPoints;
    for (const QString& entry : ctx.Window.CarList) {
        const TCompetitorInfo* c = nullptr;
        graph::TChartSeries* s = carSeries(ctx, o, graph::TSeriesKind::Line, entry, c);
        if (!s)
            continue;
        // The flag has to match the x values the callback produces: times in the time modes, plain
        // lap numbers otherwise.
        s->XDateTime = o.XMode != TXMode::Lap;
        std::vector<graph::TChartPoint> points;
        const int32_t last = LastChartLap(*c);
        // This is only a starting size. A callback that adds several points for one lap makes the
        // vector grow beyond it.
        points.reserve(size_t(last));
        // Laps are counted from 1 and the lap number is also the index into LapTimes, so element 0
        // is never drawn.
        for (int32_t j = 1; j <= last; ++j) {
            const TLapTimes& lap = c->LapTimes[j];
            lapPoints.clear();
            addLapPoints(lap, lapPoints);
            // A lap without a point is skipped before its colour is worked out, so ctx.PointColor
            // keeps the colour of the last lap that was drawn.
            if (lapPoints.empty())
                continue;
            const TColor color = graph::LapPointColor(colors, LapRowOf(lap, j, nullptr));
            ctx.PointColor = color;
            // All points of a lap share its colour. Moving the labels out is fine because
            // lapPoints is cleared before it is used again.
            for (graph::TRacePoint& p : lapPoints)
                points.push_back({p.X, p.Y, color, std::move(p.Label)});
        }
        // The car's last lap counts even if none of its laps gave a point. Cars ending on laps 40
        // and 42 leave 42 here. A caller that takes its range from elsewhere passes null.
        if (highestLap)
            *highestLap = std::max(*highestLap, last);
        s->replace(std::move(points));
    }
}

// Both gap charts ask this before they read options or touch a series.
bool isRace()
{
    return LiveSessionInfo.RunType == QLatin1String("R");
}

// Shows the last MaxLapsToGraph laps up to M, never starting below 0. With MaxLapsToGraph 20, M =
// 50 gives 30 to 50, and M = 12 gives 0 to 12. Without the MaxLaps option the axis is left as it
// is.
void maxLapsRange(TRefreshContext& ctx, const TLapChartOptions& o, int32_t M)
{
    if (!o.MaxLaps)
        return;
    graph::TAxisRange& bottom = ctx.Chart.Bottom;
    bottom.setAutomatic(false);
    bottom.Max = M;
    bottom.Min = std::max(0, M - o.MaxLapsToGraph);
}

// ---- push-to-pass and passes

// The frame of the five: titles, series kind, one series a car filled by `fill`.
template <class Fill>
void drawP2PChart(TRefreshContext& ctx, graph::TSeriesKind kind, const char* title, const char* leftTitle,
                  const char* bottomTitle, Fill&& fill)
{
    graph::TChart& chart = ctx.Chart;
    // The options are read once and handed to each fill call, so every car of a chart is drawn
    // with the same settings.
    const TLapChartOptions o = ReadLapChartOptions(ctx);
    chart.Title = QString::fromLatin1(title);
    chart.LeftTitle = QString::fromLatin1(leftTitle);
    chart.BottomTitle = QString::fromLatin1(bottomTitle);
    chart.BottomLabelsAngle = 0;
    BeginBuilder(ctx, kind);
    for (const QString& entry : ctx.Window.CarList) {
        const TCompetitorInfo* c = nullptr;
        graph::TChartSeries* s = carSeries(ctx, o, kind, entry, c);
        if (!s)
            continue;
        std::vector<graph::TChartPoint> points;
        // The callback appends the points and may also set properties of the series, such as
        // XDateTime. The points reach the series only afterwards, in one replace.
        fill(o, *c, *s, points);
        s->replace(std::move(points));
        // This sits inside the loop, so the axis changes only if at least one car was drawn. With
        // LockScale on, it keeps its present range.
        if (!o.LockScale)
            chart.Bottom.setAutomatic(true);
    }
}

// The per-lap charts' points: x the lap, or its time of day or elapsed time with a "hh:mm:ss.zzz" label.
void addLapValues(const TRefreshContext& ctx, const TLapChartOptions& o, const TCompetitorInfo& c,
                  graph::TLapValueKind valueKind, TColor color, std::vector<graph::TChartPoint>& points)
{
    for (const graph::TLapValue& v : graph::LapValues(c.LapTimes, c.Laps, valueKind)) {
        // A value outside the range is dropped, not clamped to the edge, and no x value or label
        // is built for it.
        if (!InLeftRange(ctx, o, v.Value))
            continue;
        // v.Lap serves both as the index into LapTimes and as the lap number of the row, so the x
        // value belongs to the same lap as the value.
        graph::TXValue x = graph::LapXValue(o.XMode, LapRowOf(c.LapTimes[v.Lap], v.Lap, nullptr), o.Units,
                                            graph::TTimeLabel::FullMillis, false);
        points.push_back({x.X, v.Value, color, std::move(x.Label)});
    }
}

// Adds the laps up to one total per track section, then turns the totals into bars. The passes
// flag selects what is counted and, negated, how SectionBars treats the totals, so both calls must
// get the same flag.
void addSectionBars(const TRefreshContext& ctx, const TLapChartOptions& o, const TCompetitorInfo& c, bool passes,
                    TColor color, std::vector<graph::TChartPoint>& points)
{
    const DynArray<TSectionData>& sections = ctx.View.Track().Sections;
    const std::vector<int64_t> totals = graph::SectionTotals(c.LapTimes, c.Laps, sections.length(), passes);
    for (graph::TSectionBar& b : graph::SectionBars(totals, sections, !passes)) {
        // The value tested is the finished bar's total over the laps, not that of a single lap.
        if (InLeftRange(ctx, o, b.Value))
            points.push_back({b.X, b.Value, color, std::move(b.Label)});
    }
}

} // namespace

void DrawGapOnTrackAnalysis(TRefreshContext& ctx)
{
    // 1.
    if (!isRace()) {
        // Outside a race only the title changes. The return comes before any series is prepared.
        ctx.Chart.Title = QStringLiteral("Gap On Track Analysis - Not available for non-Race sessions");
        return;
    }
    const TLapChartOptions o = ReadLapChartOptions(ctx);
    const DynArray<TTimeLine>& lines = ctx.View.Track().TimeLines;
    std::vector<QString> names;
    // The length is held at 0 or more because a negative number cast to size_t would become a huge
    // reservation.
    names.reserve(size_t(std::max(lines.length(), 0)));
    for (const TTimeLine& l : lines)
        names.push_back(l.Name);
    // Decided once for the whole chart, from the menu item and the number of time lines, so all
    // cars and laps are drawn the same way.
    const bool perLine = graph::GapPerLine(ctx.Window.menus().checked("mnuGapAtEachLine"), int32_t(names.size()));
    int32_t highest = 0;
    drawRaceGapChart(
        ctx, o, "Gap On Track (s)", "Gap On Track Analysis",
        [&](const TLapTimes& lap, std::vector<graph::TRacePoint>& out) {
            // Per line, a lap can add several points. Otherwise it adds at most one, and only when
            // GapOnTrackPoint returns true.
            if (perLine) {
                graph::GapOnTrackLinePoints(lap, names, o.XMode, o.Units, out);
                return;
            }
            graph::TRacePoint p;
            if (graph::GapOnTrackPoint(lap, o.XMode, o.Units, p))
                out.push_back(std::move(p));
        },
        &highest);
    // Must follow the drawing, since highest is still 0 until drawRaceGapChart has gone through
    // the cars.
    maxLapsRange(ctx, o, highest);
}

void DrawGapToLeaderAnalysis(TRefreshContext& ctx)
{
    // Read before the race test because the message for other sessions also names the variant.
    const bool byClass = ctx.Window.menus().checked("mnuGapToClassLeaderAnalysis");
    // 1.
    if (!isRace()) {
        ctx.Chart.Title = byClass ? QStringLiteral("Gap To Class Leader Analysis - Not available for non-Race sessions")
                                  : QStringLiteral("Gap To Leader Analysis - Not available for non-Race sessions");
        return;
    }
    const TLapChartOptions o = ReadLapChartOptions(ctx);
    const ArrayOfCompetitors& cars = ctx.View.Competitors();
    // The leader of every lap of the order, each number looked up once.
    std::vector<int32_t> leaders;
    // Without a team car no class leads: the class variant draws no point.
    const int32_t classNr = byClass ? (OwnCar.CarNumber.isEmpty() ? -2 : OwnCar.ClassNr) : -1;
    // classNr is -1 for the overall chart, the team car's class for the class chart, and -2 for
    // the class chart without a team car. In the last case leaders stays empty.
    if (classNr != -2)
        leaders = graph::LapLeaders(std::as_const(LapOrder), cars, classNr, TChartCarFinder(ctx));
    drawRaceGapChart(
        ctx, o, "Gap To Leader (s)", byClass ? "Gap To Class Leader Analysis" : "Gap To Leader Analysis",
        [&](const TLapTimes& lap, std::vector<graph::TRacePoint>& out) {
            graph::TRacePoint p;
            // The two variants differ in the leader lap taken from the lap and in the class used
            // to fill leaders. Both must be of the same kind, or the gap would be measured against
            // the wrong car.
            if (graph::GapToLeaderPoint(lap, byClass ? lap.ClassLeaderLap : lap.LeaderLap, leaders, cars, o.XMode,
                                        o.Units, p))
                out.push_back(std::move(p));
        },
        nullptr);
    // The range ends at the session leader's lap, not at the highest lap drawn, which is why no
    // highest lap was asked for above.
    maxLapsRange(ctx, o, ctx.View.Session().LeaderLap);
}

void DrawP2PRemaining(TRefreshContext& ctx)
{
    drawP2PChart(ctx, graph::TSeriesKind::Line, "P2P Remaining", "P2P Remaining (s)", "Lap",
                 [&](const TLapChartOptions& o, const TCompetitorInfo& c, graph::TChartSeries& s,
                     std::vector<graph::TChartPoint>& points) {
                     // The line chart passes the general series colour, whereas the bar charts
                     // pass the colour of the car's own series.
                     addLapValues(ctx, o, c, graph::TLapValueKind::P2PRemaining, graph::clSeriesColor, points);
                     s.XDateTime = o.XMode != TXMode::Lap;
                 });
}

void DrawP2PUsed(TRefreshContext& ctx)
{
    drawP2PChart(ctx, graph::TSeriesKind::Bar, "P2P Usage", "P2P Used (s)", "Lap",
                 [&](const TLapChartOptions& o, const TCompetitorInfo& c, graph::TChartSeries& s,
                     std::vector<graph::TChartPoint>& points) {
                     // s.Color can be read here because carSeries has prepared the series before
                     // the fill callback runs.
                     addLapValues(ctx, o, c, graph::TLapValueKind::P2PUsed, s.Color, points);
                     s.XDateTime = o.XMode != TXMode::Lap;
                 });
}

void DrawP2PUsedPerSection(TRefreshContext& ctx)
{
    // The x value is the bar's place among the sections, so the chosen x mode plays no part in
    // this chart.
    drawP2PChart(ctx, graph::TSeriesKind::Bar, "P2P Usage Per Section", "P2P Used (s)", "Section",
                 [&](const TLapChartOptions& o, const TCompetitorInfo& c, graph::TChartSeries& s,
                     std::vector<graph::TChartPoint>& points) { addSectionBars(ctx, o, c, false, s.Color, points); });
}

void DrawPassesPerSection(TRefreshContext& ctx)
{
    // Takes the same path as the push-to-pass chart per section. The true flag makes it total
    // passes instead.
    drawP2PChart(ctx, graph::TSeriesKind::Bar, "Passes Per Section", "Passes", "Section",
                 [&](const TLapChartOptions& o, const TCompetitorInfo& c, graph::TChartSeries& s,
                     std::vector<graph::TChartPoint>& points) { addSectionBars(ctx, o, c, true, s.Color, points); });
}

void DrawPassesPerLap(TRefreshContext& ctx)
{
    drawP2PChart(ctx, graph::TSeriesKind::Bar, "Passes Per Lap", "Passes", "Lap",
                 [&](const TLapChartOptions& o, const TCompetitorInfo& c, graph::TChartSeries& s,
                     std::vector<graph::TChartPoint>& points) {
                     addLapValues(ctx, o, c, graph::TLapValueKind::PassesPerLap, s.Color, points);
                     s.XDateTime = false;
                 });
}
