// Tow analysis and a lap against a base lap, line by line and section by section.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "analysis/LapAnalysisCharts.h"
#include "analysis/LapChartSupport.h"
#include "analysis/calc/LapAnalysisCalc.h"
#include "model/Globals.h"
#include "model/Registry.h"

namespace {

const QString kTitleBreak = QStringLiteral("\r\n");

// Collects the units and track length that the point calculations need. Speed follows the
// "mnuGraphAsSpeed" menu item, so the same chart shows speeds or times depending on that check
// mark.
graph::TLapFigures figuresOf(const TRefreshContext& ctx)
{
    graph::TLapFigures f;
    f.Resolution = ctx.View.Session().TimeResolution;
    f.Metric = ctx.View.Session().Metric;
    f.TrackLength = ctx.View.Track().TrackLength;
    f.Speed = ctx.Window.menus().checked("mnuGraphAsSpeed");
    return f;
}

// The competitor index of a car number, never added; -1 for a blank or unknown number.
int32_t indexOf(const QString& number)
{
    // The blank test comes first, so the registry is never asked for an empty car number.
    return number.trimmed().isEmpty() ? -1 : FindOrAddCompetitor(number, -1, false);
}

// Null when the view has no competitor for the number, so callers must check the result or pass it
// to code that accepts null.
const TCompetitorInfo* carOf(const TRefreshContext& ctx, const QString& number)
{
    return ctx.View.Competitor(indexOf(number));
}

// Each car of the list in order: its line series, styled, titled and filled with `points(car)`.
template <class PointsOf>
void drawCars(TRefreshContext& ctx, bool lineShown, PointsOf points)
{
    TfrmGraphAnalysis& w = ctx.Window;
    const bool driver = w.menus().checked("mnuChartDriverName");
    const bool make = w.menus().checked("mnuChartMake");
    for (const QString& number : std::as_const(w.CarList)) {
        const int32_t index = indexOf(number);
        const TCompetitorInfo* car = ctx.View.Competitor(index);
        // Cars that are not found are skipped before a series is requested, so they leave no empty
        // entry in the chart.
        if (!car)
            continue;
        // Set before NextCarSeries receives the context, so that the context already names the car
        // whose series is being made.
        ctx.CompetitorIndex = index;
        graph::TChartSeries& s = NextCarSeries(ctx, graph::TSeriesKind::Line, *car);
        s.Title = graph::CarSeriesTitle(*car, driver, make);
        s.XDateTime = false;
        s.LineVisible = lineShown;
        // An empty result is allowed: the car keeps its titled series, just without points.
        const std::vector<graph::TLapPoint> found = points(*car);
        std::vector<graph::TChartPoint> out;
        out.reserve(found.size());
        for (const graph::TLapPoint& p : found)
            out.push_back({p.X, p.Y, graph::clSeriesColor, p.Label});
        s.replace(std::move(out));
    }
}

} // namespace

// Turns the check marks of the base lap menu into one value. The table is searched from the top
// and the first checked item wins; with none checked the result is None, which pickLaps reports in
// the chart title.
graph::TBaseLapItem CheckedBaseLapItem(const TfrmGraphAnalysis& w)
{
    using B = graph::TBaseLapItem;
    static const std::pair<const char*, B> items[] = {
        {"mnuBaseLapBestLap", B::P1Best},          {"mnuBaseLapOptimalLap", B::P1Optimal},
        {"mnuBaseLapRollingLap", B::P1Rolling},    {"mnuBaseLapSpecificLap", B::SpecificCarLap},
        {"mnuBaseLapTeamBestLap", B::TeamBest},    {"mnuBaseLapTeamOptimalLap", B::TeamOptimal},
        {"mnuBaseLapTeamRollingLap", B::TeamRolling}, {"mnuBaseLapZero", B::Zero},
    };
    for (const auto& [name, item] : items) {
        if (w.menus().checked(name))
            return item;
    }
    return B::None;
}

// Works like CheckedBaseLapItem for the compare lap menu: the first checked item in table order
// wins, and None means that no item is checked.
graph::TCompareLapItem CheckedCompareLapItem(const TfrmGraphAnalysis& w)
{
    using C = graph::TCompareLapItem;
    static const std::pair<const char*, C> items[] = {
        {"mnuCompareBestLap", C::Best},       {"mnuCompareOptimalLap", C::Optimal}, {"mnuCompareRollingLap", C::Rolling},
        {"mnuCompareCurrentLap", C::Current}, {"mnuCompareSpecificLap", C::Specific},
    };
    for (const auto& [name, item] : items) {
        if (w.menus().checked(name))
            return item;
    }
    return C::None;
}

namespace {

// The outcome of pickLaps, filled in place through a reference. Base may point at the ZeroBase
// inside the same object, so a copied pick would still point into the original; keep it where it
// was declared while Base is in use.
struct TLapPick {
    bool Drawn = false; // false: the title says what is missing and nothing is drawn
    bool Zero = false;
    TLapTimes ZeroBase;
    // Not owned. It is either &ZeroBase or a lap returned by PickBaseLap, and may be used only
    // when Drawn is true.
    const TLapTimes* Base = nullptr;
    graph::TCompareLapItem Compare = graph::TCompareLapItem::None;
};

// The base and compare laps of both lap charts, with their title line; the
// chart title `title` comes first.
void pickLaps(TRefreshContext& ctx, const QString& title, TLapPick& pick)
{
    TfrmGraphAnalysis& w = ctx.Window;
    graph::TChart& chart = ctx.Chart;
    chart.Title = title;
    const graph::TBaseLapItem baseItem = CheckedBaseLapItem(w);
    // Each early return leaves Drawn false, so the chart keeps a title that tells the user what to
    // select and gets no series.
    if (baseItem == graph::TBaseLapItem::None) {
        chart.Title += kTitleBreak + QStringLiteral("Base Lap not selected");
        return;
    }
    pick.Compare = CheckedCompareLapItem(w);
    if (pick.Compare == graph::TCompareLapItem::None) {
        chart.Title += kTitleBreak + QStringLiteral("Compare Lap not selected.");
        return;
    }
    chart.Title += kTitleBreak + graph::BaseLapText(baseItem, w.BaseLapCarNumber, w.BaseLapNumber)
                   + graph::CompareLapText(pick.Compare, w.CompareLapNumber)
                   + (w.menus().checked("mnuGraphAsSpeed") ? QStringLiteral(" (speed)") : QString());
    pick.Zero = baseItem == graph::TBaseLapItem::Zero;
    const TTrackData& track = ctx.View.Track();
    if (pick.Zero) {
        // The zero lap is built with the track's own number of time lines and sections, so it can
        // be used like a real base lap.
        pick.ZeroBase = graph::ZeroLap(track.TimeLines.length(), track.Sections.length());
        pick.Base = &pick.ZeroBase;
    } else {
        graph::TBaseLapSource source;
        source.P1 = ctx.View.Competitor(graph::LapChartP1Index(ctx.View.Session().RunType, ctx.View.Scoreboard(1),
                                                               ctx.View.Order()));
        // The team car is offered only when the own car has a number and its index finds a
        // competitor. Otherwise TeamCar is left as the source was created.
        if (!OwnCar.CarNumber.isEmpty() && ctx.View.Competitor(OwnCarIndex))
            source.TeamCar = &OwnCar;
        // May be null when the base lap car number is blank or unknown.
        source.SpecificCar = carOf(ctx, w.BaseLapCarNumber);
        source.SpecificLap = w.BaseLapNumber;
        source.FirstSpecificLap = 1;
        pick.Base = graph::PickBaseLap(baseItem, source);
    }
    // Catches both a base lap that could not be found and one without sections. The title is
    // replaced here, not extended, because the lap text added above no longer applies.
    if (!pick.Base || pick.Base->Sections.isEmpty()) {
        chart.Title = QStringLiteral("Lap Analysis - Base Lap invalid.");
        return;
    }
    // Set last, so a true value means that Base and Compare are both ready to use.
    pick.Drawn = true;
}

QString speedUnit(const TRefreshContext& ctx)
{
    return ctx.View.Session().Metric ? QStringLiteral("(Kph)") : QStringLiteral("(mph)");
}

} // namespace

// Plots each car's time or speed against its gap, for one section when a valid one is checked and
// otherwise for the whole lap. TowPoints gets the same choice through `section`, which is null for
// the whole lap.
void DrawTowAnalysis(TRefreshContext& ctx)
{
    BeginBuilder(ctx, graph::TSeriesKind::Line);
    TfrmGraphAnalysis& w = ctx.Window;
    graph::TChart& chart = ctx.Chart;
    const graph::TLapFigures f = figuresOf(ctx);
    // A stale alias (the track changed since the item was made) draws the whole lap.
    const QString alias = CheckedSectionAlias(w);
    const int32_t index = alias.isEmpty() ? -1 : GetSectionIndexByAlias(alias);
    const TTrackData& track = ctx.View.Track();
    // An index of -1, from an empty alias, is not valid and gives null, which selects the
    // whole-lap titles below.
    const TSectionData* section = track.Sections.isValidIndex(index) ? &track.Sections[index] : nullptr;
    if (section) {
        chart.Title = f.Speed ? QStringLiteral("Tow Analysis -  Section Speed vs. Gap")
                              : QStringLiteral("Tow Analysis -  Section Time vs. Gap");
        chart.SubTitle = u'(' + section->Alias + u')';
        chart.BottomTitle = QStringLiteral("Tow (Gap at section entry)");
    } else {
        chart.Title = f.Speed ? QStringLiteral("Tow Analysis -  Lap Speed vs. Minimum Gap")
                              : QStringLiteral("Tow Analysis -  Lap Time vs. Minimum Gap");
        chart.BottomTitle = QStringLiteral("Tow (minimum Gap during lap)");
    }
    chart.LeftTitle = f.Speed ? QStringLiteral("Speed") : QStringLiteral("Time");
    // The false hides the connecting line, so the chart is a cloud of separate points.
    drawCars(ctx, false, [&](const TCompetitorInfo& car) { return graph::TowPoints(car, section, index, f); });
}

// Plots each car's compare lap against the base lap, accumulated from time line to time line.
// pickLaps must succeed before *pick.Base is used.
void DrawLapDiffAnalysis(TRefreshContext& ctx)
{
    BeginBuilder(ctx, graph::TSeriesKind::Line);
    graph::TChart& chart = ctx.Chart;
    chart.BottomTitle = QStringLiteral("Lap Distance (Section/TimeLine)");
    // A first title that stays only when pickLaps finds nothing to draw; otherwise one of the four
    // titles below replaces it, chosen by speed or time and by zero or real base.
    chart.LeftTitle = QStringLiteral("Acculative Diff");
    TLapPick pick;
    pickLaps(ctx, QStringLiteral("Lap Analysis -  Lap Diff at line vs. Distance into Lap"), pick);
    if (!pick.Drawn)
        return;
    const graph::TLapFigures f = figuresOf(ctx);
    if (f.Speed)
        chart.LeftTitle = (pick.Zero ? QStringLiteral("Average Speed up to timeline ") : QStringLiteral("Delta Average Speed to timeline "))
                          + speedUnit(ctx);
    else
        chart.LeftTitle = pick.Zero ? QStringLiteral("Time to timeline (s)") : QStringLiteral("Delta Time to timeline (s)");
    const DynArray<TTimeLine>& lines = ctx.View.Track().TimeLines;
    const int32_t specific = ctx.Window.CompareLapNumber;
    // The lambda captures by reference, which works because drawCars calls it before returning,
    // while `pick` and `f` still exist.
    drawCars(ctx, true, [&](const TCompetitorInfo& car) {
        // Chosen separately for each car. When a car has no such lap the result is null, and its
        // series stays empty while the other cars are still drawn.
        const TLapTimes* compare = graph::PickCompareLap(pick.Compare, car, specific);
        return compare ? graph::AccumulatedDiffPoints(*pick.Base, pick.Zero, *compare, lines, f)
                       : std::vector<graph::TLapPoint>();
    });
}

// The counterpart of DrawLapDiffAnalysis with one value per section instead of a running sum: it
// walks the track's sections rather than its time lines. The lap choice and its failure titles are
// shared through pickLaps.
void DrawLapSectionAnalysis(TRefreshContext& ctx)
{
    BeginBuilder(ctx, graph::TSeriesKind::Line);
    graph::TChart& chart = ctx.Chart;
    chart.BottomTitle = QStringLiteral("Lap Distance (Section)");
    chart.LeftTitle = QStringLiteral("Section Time/Speed");
    TLapPick pick;
    pickLaps(ctx, QStringLiteral("Lap Analysis - Section Details"), pick);
    if (!pick.Drawn)
        return;
    const graph::TLapFigures f = figuresOf(ctx);
    // With a zero base the values are the lap's own figures, so the title says "Section Speed" or
    // "Section Time"; with a real base they are differences and the title starts with "Delta".
    if (f.Speed)
        chart.LeftTitle = (pick.Zero ? QStringLiteral("Section Speed ") : QStringLiteral("Delta Section Speed ")) + speedUnit(ctx);
    else
        chart.LeftTitle = pick.Zero ? QStringLiteral("Section Time (s)") : QStringLiteral("Delta Section Time (s)");
    const DynArray<TSectionData>& sections = ctx.View.Track().Sections;
    const int32_t specific = ctx.Window.CompareLapNumber;
    drawCars(ctx, true, [&](const TCompetitorInfo& car) {
        const TLapTimes* compare = graph::PickCompareLap(pick.Compare, car, specific);
        return compare ? graph::SectionDiffPoints(*pick.Base, pick.Zero, *compare, sections, f)
                       : std::vector<graph::TLapPoint>();
    });
}
