// Race gap charts (on track, to the leader), push-to-pass and passes charts.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "analysis/LapChartSupport.h"
#include "analysis/calc/RaceGapCalc.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "shell/ProgramOptions.h"
#include "util/TimeFormat.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace {

using graph::TRaceXKind;

// Car numbers to competitor indexes for one pass; a number the session lacks is -1, never added.
class TCarFinder {
public:
    explicit TCarFinder(const ArrayOfCompetitors& cars) : m_cars(cars) {}
    int32_t operator()(const QString& number)
    {
        const auto it = m_known.constFind(number);
        if (it != m_known.constEnd())
            return *it;
        int32_t index = FindOrAddCompetitor(number, -1, false);
        if (!m_cars.isValidIndex(index))
            index = -1;
        m_known.insert(number, index);
        return index;
    }

private:
    const ArrayOfCompetitors& m_cars;
    QHash<QString, int32_t> m_known;
};

TRaceXKind xKind(const TfrmGraphAnalysis& w)
{
    if (w.checked("mnuvsTimeOfDay"))
        return TRaceXKind::TimeOfDay;
    if (w.checked("mnuvsElapsedTime"))
        return TRaceXKind::ElapsedTime;
    return TRaceXKind::Lap;
}

struct TLapColors {
    bool Yellow = false;
    bool Pit = false;
    bool Tire = false;
};

// One colour a lap; later rules win (wet tyres over yellow, a pit lap red over yellow).
TColor lapColor(const TLapColors& on, const TLapTimes& lap)
{
    TColor color = graph::clSeriesColor;
    if (on.Yellow && !lap.TrackStatus.isEmpty())
        color = lap.TrackStatus.startsWith(QLatin1Char('Y')) ? clYellow : graph::clSeriesColor;
    if (on.Pit && lap.LapStatus == QLatin1String("P"))
        color = clRed;
    if (on.Tire) {
        if (lap.TireType.contains(QLatin1Char('A')))
            color = AlternateTireColor;
        else if (lap.TireType.contains(QLatin1Char('W')))
            color = clAqua;
        else
            color = clBlack;
    }
    return color;
}

// The frame both race gap charts share: race test, titles, bottom axis, one line a car.
template <class AddLapPoints>
void drawRaceGapChart(TRefreshContext& ctx, const char* notRace, const char* leftTitle, const char* title,
                      AddLapPoints&& addLapPoints, int32_t* highestLap)
{
    graph::TChart& chart = ctx.Chart;
    TfrmGraphAnalysis& w = ctx.Window;
    // 1.
    if (LiveSessionInfo.RunType != QLatin1String("R")) {
        chart.Title = QString::fromLatin1(notRace);
        return;
    }
    // 2., 3.
    chart.LeftTitle = QString::fromLatin1(leftTitle);
    chart.Title = QString::fromLatin1(title);
    const TRaceXKind kind = xKind(w);
    chart.BottomTitle = kind == TRaceXKind::TimeOfDay ? QStringLiteral("Time Of Day")
        : kind == TRaceXKind::ElapsedTime            ? QStringLiteral("Elapsed Time")
                                                     : QStringLiteral("Lap");
    // 4.
    BeginBuilder(ctx, graph::TSeriesKind::Line);
    // 5.
    const ArrayOfCompetitors& cars = ctx.View.Competitors();
    TCarFinder find(cars);
    const TLapColors colors{w.checked("mnuYellowLaps"), w.checked("mnuPitStops"), w.checked("mnuTireType")};
    std::vector<graph::TRacePoint> lapPoints;
    for (const QString& entry : w.CarList) {
        const int32_t ci = find(entry);
        if (ci < 0)
            continue;
        ctx.CompetitorIndex = ci;
        const TCompetitorInfo& c = cars[ci];
        graph::TChartSeries& s = NextCarSeries(ctx, graph::TSeriesKind::Line, c);
        s.Title = graph::CarSeriesTitle(c, w.checked("mnuChartDriverName"), w.checked("mnuChartMake"));
        s.LineVisible = true;
        s.XDateTime = kind != TRaceXKind::Lap;
        std::vector<graph::TChartPoint> points;
        const int32_t last = LastChartLap(c);
        points.reserve(size_t(std::max(last, 0)));
        for (int32_t j = 1; j <= last; ++j) {
            const TLapTimes& lap = c.LapTimes[j];
            lapPoints.clear();
            addLapPoints(lap, kind, lapPoints);
            if (lapPoints.empty())
                continue;
            const TColor color = lapColor(colors, lap);
            ctx.PointColor = color;
            for (graph::TRacePoint& p : lapPoints)
                points.push_back({p.X, p.Y, color, std::move(p.Label)});
        }
        if (highestLap)
            *highestLap = std::max(*highestLap, last);
        s.replace(std::move(points));
    }
}

void maxLapsRange(TRefreshContext& ctx, int32_t M)
{
    TfrmGraphAnalysis& w = ctx.Window;
    if (!w.checked("mnuMaxLaps"))
        return;
    graph::TAxisRange& bottom = ctx.Chart.Bottom;
    bottom.setAutomatic(false);
    bottom.Max = M;
    bottom.Min = std::max(0, M - w.MaxLapsToGraph);
}

// ---- push-to-pass and passes

// A point is kept unless the left axis is fixed and it lies outside it ("Include Out Of Range" keeps all).
struct TRangeTest {
    bool Test = false;
    double Min = 0;
    double Max = 0;
    explicit TRangeTest(const TRefreshContext& ctx)
        : Test(!ctx.Window.checked("mnuIncludeOutOfRange") && !ctx.Chart.Left.automatic()), Min(ctx.Chart.Left.Min),
          Max(ctx.Chart.Left.Max)
    {
    }
    bool keeps(double v) const { return !Test || (Min <= v && v <= Max); }
};

// The frame of the five: titles, series kind, one series a car filled by `fill`.
template <class Fill>
void drawP2PChart(TRefreshContext& ctx, graph::TSeriesKind kind, const char* title, const char* leftTitle,
                  const char* bottomTitle, Fill&& fill)
{
    graph::TChart& chart = ctx.Chart;
    TfrmGraphAnalysis& w = ctx.Window;
    chart.Title = QString::fromLatin1(title);
    chart.LeftTitle = QString::fromLatin1(leftTitle);
    chart.BottomTitle = QString::fromLatin1(bottomTitle);
    BeginBuilder(ctx, kind);
    const ArrayOfCompetitors& cars = ctx.View.Competitors();
    TCarFinder find(cars);
    const TRangeTest range(ctx);
    const bool lockScale = w.checked("mnuLockScale");
    for (const QString& entry : w.CarList) {
        const int32_t ci = find(entry);
        if (ci < 0)
            continue;
        ctx.CompetitorIndex = ci;
        const TCompetitorInfo& c = cars[ci];
        graph::TChartSeries& s = NextCarSeries(ctx, kind, c);
        s.Title = graph::CarSeriesTitle(c, w.checked("mnuChartDriverName"), w.checked("mnuChartMake"));
        if (kind == graph::TSeriesKind::Line)
            s.LineVisible = true;
        std::vector<graph::TChartPoint> points;
        fill(c, s, range, points);
        s.replace(std::move(points));
        if (!lockScale)
            chart.Bottom.setAutomatic(true);
    }
}

// The per-lap charts' points: x the lap, or its time of day or elapsed time with a "hh:mm:ss.zzz" label.
void addLapValues(const TRefreshContext& ctx, const TCompetitorInfo& c, graph::TLapValueKind valueKind, TColor color,
                  const TRangeTest& range, std::vector<graph::TChartPoint>& points)
{
    const TRaceXKind kind = xKind(ctx.Window);
    const int32_t res = std::max(LiveSessionInfo.TimeResolution, 1);
    for (const graph::TLapValue& v : graph::LapValues(c.LapTimes, c.Laps, valueKind)) {
        if (!range.keeps(v.Value))
            continue;
        const TLapTimes& lap = c.LapTimes[v.Lap];
        if (kind == TRaceXKind::Lap) {
            points.push_back({double(v.Lap), v.Value, color, QString::number(v.Lap)});
            continue;
        }
        const int64_t t = kind == TRaceXKind::TimeOfDay ? lap.TOD : lap.ElapsedTime;
        points.push_back(
            {graph::DayFraction(t, res), v.Value, color, FormatTimeValue(false, 3, double(t) / 1000.0 / res)});
    }
}

void addSectionBars(const TCompetitorInfo& c, bool passes, TColor color, const TRangeTest& range,
                    std::vector<graph::TChartPoint>& points)
{
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const std::vector<int64_t> totals = graph::SectionTotals(c.LapTimes, c.Laps, sections.length(), passes);
    for (graph::TSectionBar& b : graph::SectionBars(totals, sections, !passes)) {
        if (range.keeps(b.Value))
            points.push_back({b.X, b.Value, color, std::move(b.Label)});
    }
}

} // namespace

void DrawGapOnTrackAnalysis(TRefreshContext& ctx)
{
    const DynArray<TTimeLine>& lines = LiveTrackData.TimeLines;
    std::vector<QString> names;
    names.reserve(size_t(std::max(lines.length(), 0)));
    for (const TTimeLine& l : lines)
        names.push_back(l.Name);
    const bool perLine = graph::GapPerLine(ctx.Window.checked("mnuGapAtEachLine"), int32_t(names.size()));
    const int32_t res = std::max(LiveSessionInfo.TimeResolution, 1);
    int32_t highest = 0;
    drawRaceGapChart(
        ctx, "Gap On Track Analysis - Not available for non-Race sessions", "Gap On Track (s)", "Gap On Track Analysis",
        [&](const TLapTimes& lap, TRaceXKind kind, std::vector<graph::TRacePoint>& out) {
            if (perLine) {
                graph::GapOnTrackLinePoints(lap, names, kind, res, out);
                return;
            }
            graph::TRacePoint p;
            if (graph::GapOnTrackPoint(lap, kind, res, p))
                out.push_back(std::move(p));
        },
        &highest);
    if (LiveSessionInfo.RunType == QLatin1String("R"))
        maxLapsRange(ctx, highest);
}

void DrawGapToLeaderAnalysis(TRefreshContext& ctx)
{
    const bool byClass = ctx.Window.checked("mnuGapToClassLeaderAnalysis");
    const ArrayOfCompetitors& cars = ctx.View.Competitors();
    const int32_t res = std::max(LiveSessionInfo.TimeResolution, 1);
    std::vector<int32_t> leaders;
    if (LiveSessionInfo.RunType == QLatin1String("R")) {
        TCarFinder find(cars);
        // Without a team car no class leads: the class variant draws no point.
        const int32_t classNr = byClass ? (OwnCar.CarNumber.isEmpty() ? -2 : OwnCar.ClassNr) : -1;
        if (classNr != -2)
            leaders = graph::LapLeaders(std::as_const(LapOrder), cars, classNr, find);
    }
    drawRaceGapChart(
        ctx,
        byClass ? "Gap To Class Leader Analysis - Not available for non-Race sessions"
                : "Gap To Leader Analysis - Not available for non-Race sessions",
        "Gap To Leader (s)", byClass ? "Gap To Class Leader Analysis" : "Gap To Leader Analysis",
        [&](const TLapTimes& lap, TRaceXKind kind, std::vector<graph::TRacePoint>& out) {
            graph::TRacePoint p;
            if (graph::GapToLeaderPoint(lap, byClass ? lap.ClassLeaderLap : lap.LeaderLap, leaders, cars, kind, res, p))
                out.push_back(std::move(p));
        },
        nullptr);
    if (LiveSessionInfo.RunType == QLatin1String("R"))
        maxLapsRange(ctx, ctx.View.Session().LeaderLap);
}

void DrawP2PRemaining(TRefreshContext& ctx)
{
    drawP2PChart(ctx, graph::TSeriesKind::Line, "P2P Remaining", "P2P Remaining (s)", "Lap",
                 [&](const TCompetitorInfo& c, graph::TChartSeries& s, const TRangeTest& range,
                     std::vector<graph::TChartPoint>& points) {
                     addLapValues(ctx, c, graph::TLapValueKind::P2PRemaining, graph::clSeriesColor, range, points);
                     s.XDateTime = xKind(ctx.Window) != TRaceXKind::Lap;
                 });
}

void DrawP2PUsed(TRefreshContext& ctx)
{
    drawP2PChart(ctx, graph::TSeriesKind::Bar, "P2P Usage", "P2P Used (s)", "Lap",
                 [&](const TCompetitorInfo& c, graph::TChartSeries& s, const TRangeTest& range,
                     std::vector<graph::TChartPoint>& points) {
                     addLapValues(ctx, c, graph::TLapValueKind::P2PUsed, s.Color, range, points);
                     s.XDateTime = xKind(ctx.Window) != TRaceXKind::Lap;
                 });
}

void DrawP2PUsedPerSection(TRefreshContext& ctx)
{
    drawP2PChart(ctx, graph::TSeriesKind::Bar, "P2P Usage Per Section", "P2P Used (s)", "Section",
                 [&](const TCompetitorInfo& c, graph::TChartSeries& s, const TRangeTest& range,
                     std::vector<graph::TChartPoint>& points) { addSectionBars(c, false, s.Color, range, points); });
}

void DrawPassesPerSection(TRefreshContext& ctx)
{
    drawP2PChart(ctx, graph::TSeriesKind::Bar, "Passes Per Section", "Passes", "Section",
                 [&](const TCompetitorInfo& c, graph::TChartSeries& s, const TRangeTest& range,
                     std::vector<graph::TChartPoint>& points) { addSectionBars(c, true, s.Color, range, points); });
}

void DrawPassesPerLap(TRefreshContext& ctx)
{
    drawP2PChart(ctx, graph::TSeriesKind::Bar, "Passes Per Lap", "Passes", "Lap",
                 [&](const TCompetitorInfo& c, graph::TChartSeries& s, const TRangeTest& range,
                     std::vector<graph::TChartPoint>& points) {
                     addLapValues(ctx, c, graph::TLapValueKind::PassesPerLap, s.Color, range, points);
                     s.XDateTime = false;
                 });
}
