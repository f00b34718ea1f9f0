// The graph window's refresh pass: cars, title, builder, weather overlays,
// surplus series, one repaint.

#include "analysis/GraphRefresh.h"

#include "analysis/ChartBuilders.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/calc/GraphCalc.h"
#include "analysis/calc/GraphMenu.h"
#include "analysis/calc/SeriesStyle.h"
#include "analysis/calc/WeatherReadings.h"
#include "model/DisplayState.h"
#include "util/TimeFormat.h"
#include "model/Globals.h"
#include "platform/ui/Dialogs.h"
#include "platform/SVATimer.h"
#include "platform/ui/Docking.h"
#include "shell/Shell.h"

#include <QAction>

#include <cstring>
#include <optional>
#include <utility>
#include <exception>

namespace {

// The builders of the dispatch rows.
TBuilderBinding kBuilders[] = {
    {"DrawGapAnalysis", &DrawGapAnalysis},
    {"DrawGapOnTrackAnalysis", &DrawGapOnTrackAnalysis},
    {"DrawGapToLeaderAnalysis", &DrawGapToLeaderAnalysis},
    {"DrawLapDiffAnalysis", &DrawLapDiffAnalysis},
    {"DrawLapSectionAnalysis", &DrawLapSectionAnalysis},
    {"DrawAverageLapTimes", &DrawAverageLapTimes},
    {"DrawTowAnalysis", &DrawTowAnalysis},
    {"DrawSectionAnalysis", &DrawSectionAnalysis},
    {"DrawLapTimeVsLapsSincePit", &DrawLapTimeVsLapsSincePit},
    {"DrawLapTimeAnalysis", &DrawLapTimeAnalysis},
    {"DrawP2PRemaining", &DrawP2PRemaining},
    {"DrawP2PUsed", &DrawP2PUsed},
    {"DrawP2PUsedPerSection", &DrawP2PUsedPerSection},
    {"DrawPassesPerSection", &DrawPassesPerSection},
    {"DrawPassesPerLap", &DrawPassesPerLap},
    {"DrawTelemetry", &DrawTelemetry},
};

// True when the chart has a time-of-day axis: its type offers "vs Time Of Day" (a type
// that hides it leaves it checked) and the series its builder filled all stand on
// date-time x values (or it filled none).
bool OnTimeOfDayAxis(const graph::TChecked& checked, const graph::TChart& chart, int builderSeries)
{
    bool offered = false;
    for (const graph::TShownItem& item : graph::ItemsShownForType(checked, QString())) {
        if (std::strcmp(item.Name, "mnuvsTimeOfDay") == 0)
            offered = item.Shown;
    }
    if (!offered)
        return false;
    for (int i = 0; i < builderSeries && i < chart.seriesCount(); ++i) {
        if (!chart.series(i).XDateTime)
            return false;
    }
    return true;
}

const TDisplayView& currentView()
{
    static const TDisplayView none;
    return Shell() ? Shell()->displayTick().view() : none;
}

} // namespace

std::span<const TBuilderBinding> ChartBuilders()
{
    return kBuilders;
}

TChartBuilder FindChartBuilder(const char* name)
{
    for (const TBuilderBinding& b : kBuilders) {
        if (std::strcmp(b.Name, name) == 0)
            return b.Build;
    }
    return nullptr;
}

TChartBuilder BindChartBuilder(const char* name, TChartBuilder build)
{
    for (TBuilderBinding& b : kBuilders) {
        if (std::strcmp(b.Name, name) == 0)
            return std::exchange(b.Build, build);
    }
    return nullptr;
}

void BeginBuilder(TRefreshContext& ctx, graph::TSeriesKind kind)
{
    ctx.SeriesCounter = 0;
    for (int i = ctx.Chart.seriesCount() - 1; i >= 0; --i) {
        if (ctx.Chart.series(i).kind() != kind)
            ctx.Chart.removeSeries(i);
    }
}

graph::TChartSeries& NextSeries(TRefreshContext& ctx, graph::TSeriesKind kind)
{
    graph::TChart& c = ctx.Chart;
    if (ctx.SeriesCounter < c.seriesCount() && c.series(ctx.SeriesCounter).kind() != kind)
        c.replaceSeries(ctx.SeriesCounter, kind);
    if (ctx.SeriesCounter >= c.seriesCount())
        c.addSeries(kind);
    graph::TChartSeries& s = c.series(ctx.SeriesCounter++);
    s.clear();
    return s;
}

// The pass, steps in order; the chart repaints once, at the end, and never
// stays switched off: an error ends the pass, is shown for a command and
// dropped for a tick of the timer.
void TfrmGraphAnalysis::RefreshChart(QObject* sender)
{
    // 1. Hidden, or docked on a page that is not shown: left as it is.
    if (isHidden() || (!isWindow() && !lv::shownWhereDocked(this)))
        return;
    // 2. Pause holds the timer's ticks too, not only the calls without a sender.
    if ((!sender || sender == static_cast<QObject*>(tmrUpdate)) && m_menu.checked("mnuPause")) {
        markPaused();
        return;
    }
    graph::TChart& chart = *dbcLapTimes;
    // 3.
    struct TRepaintGuard {
        graph::TChart& Chart;
        ~TRepaintGuard() { Chart.AutoRepaint = true; }
    } guard{chart};
    chart.AutoRepaint = false;
    TRefreshContext ctx{*this, chart, currentView()};
    QString failure;
    try {
        // 4., 5.
        graph::TCarSetChecks sets;
        sets.CustomCarList = m_menu.checked("mnuCustomCarList");
        sets.AllCars = m_menu.checked("mnuSelectAllCars");
        sets.MyClass = m_menu.checked("mnuMyClass");
        sets.CarsOnTrack = m_menu.checked("mnuCarsOnTrack");
        const graph::TCarSet set = graph::BuildCarList(sets, ctx.View.Competitors(), OwnCar, ClassLeaders.length(), CarList);
        if (set == graph::TCarSet::Selected && !m_menu.checked("mnuSynchronizeCarList"))
            m_menu.setChecked("mnuSynchronizeCarList", true);
        const graph::TChecked isChecked = [this](const char* n) { return m_menu.checked(n); };
        if (CarList.isEmpty()) {
            // 6.
            chart.Title = graph::TitleWithoutCars(isChecked);
        } else {
            // 7. The bottom axis labels as a chart type asks; a type that asks nothing gets plain ones.
            chart.setBottomLabels(QString(), 0, 0);
            chart.BottomValueLabels = false;
            const int row = graph::DispatchRow(isChecked, LiveSessionInfo.RunType);
            if (row >= 0) {
                if (const TChartBuilder build = FindChartBuilder(graph::DispatchRows()[size_t(row)].Builder))
                    build(ctx);
            }
        }
        // 8. The readings stand at times of day: over a chart of laps, gaps or distances
        // they would turn its axis into a time axis and cross its lines.
        if (m_menu.checked("mnuvsTimeOfDay") && OnTimeOfDayAxis(isChecked, chart, ctx.SeriesCounter))
            DrawWeatherChannels(ctx);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // 9.
    while (chart.seriesCount() > ctx.SeriesCounter)
        chart.removeSeries(chart.seriesCount() - 1);
    // 10.
    chart.LegendColorWidth = 100;
    chart.LegendSymbolWidth = 20;
    // 11.
    chart.AutoRepaint = true;
    chart.repaintChart();
    if (!failure.isEmpty() && sender != static_cast<QObject*>(tmrUpdate))
        lv::ShowMessage(failure, lv::MessageKind::Error, this);
}

void DrawWeatherChannels(TRefreshContext& ctx)
{
    TfrmGraphAnalysis& w = ctx.Window;
    graph::TChart& chart = ctx.Chart;
    // One query for every channel; the table keeps every reading ever taken,
    // so the session's day is the first one drawn.
    std::optional<std::vector<graph::TWeatherReading>> readings;
    // Over a chart of laps only the readings of its own time are drawn: the
    // table holds every session of the run, whose readings would widen the
    // axis and cross the session's own. The weather chart alone draws them all.
    graph::TChartTimeSpan span;
    if (ctx.SeriesCounter > 0) {
        std::vector<double> xs;
        for (int i = 0; i < ctx.SeriesCounter && i < chart.seriesCount(); ++i) {
            for (const graph::TChartPoint& p : chart.series(i).Points)
                xs.push_back(p.X);
        }
        span = graph::ChartTimeSpan(xs, LiveSessionInfo.SessionDate);
    }
    bool read = false;
    std::vector<QString> labels;
    for (const graph::TWeatherChannel& c : graph::WeatherChannels()) {
        if (!w.menus().checked(c.Item))
            continue;
        // 1., 2.
        if (c.RightAxis)
            chart.RightTitle = graph::WeatherAxisTitle(chart.RightTitle, c);
        else
            chart.LeftTitle = graph::WeatherAxisTitle(chart.LeftTitle, c);
        if (c.Column == graph::TWeatherColumn::TrackTemp)
            chart.RightTitle = QStringLiteral("Weather");
        // 3. A line series at the counter: made when missing, and in place of
        // another kind an earlier chart type left there.
        const bool missing = ctx.SeriesCounter >= chart.seriesCount();
        const bool otherKind = !missing && chart.series(ctx.SeriesCounter).kind() != graph::TSeriesKind::Line;
        if (missing || otherKind) {
            graph::TChartSeries& s = missing ? chart.addSeries(graph::TSeriesKind::Line)
                                             : chart.replaceSeries(ctx.SeriesCounter, graph::TSeriesKind::Line);
            s.PointSize = w.GraphPointSize;
            s.PointsVisible = false;
            s.LineWidth = w.GraphLineWidth;
            s.Transparency = w.GraphLineWidth > 0 ? 0 : 100;
        }
        graph::TChartSeries& s = chart.series(ctx.SeriesCounter);
        // A line kept from the last pass may have drawn another channel: each channel keeps to its own axis.
        s.Axis = c.RightAxis ? graph::TAxisSide::Right : graph::TAxisSide::Left;
        // 4. The colour of the series' position (the car index may be unset or negative),
        // deepened or paled where the palette's entry would fade into the chart's background.
        if (GraphColors.length() > 0)
            s.Color = graph::LineColorOnAnyBackground(GraphColors[ctx.SeriesCounter % GraphColors.length()]);
        // 5.
        s.clear();
        s.Title = QString::fromLatin1(c.Title);
        s.LineVisible = true;
        // 6.
        if (!read) {
            read = true;
            readings = graph::ReadWeatherReadings(double(std::max(0, LiveSessionInfo.SessionDate)));
            if (readings) {
                labels.reserve(readings->size());
                for (const graph::TWeatherReading& r : *readings)
                    labels.push_back(FormatTimeValue(false, 0, graph::TimeOfDayOf(r.TOD) * 86400.0));
            }
        }
        if (!readings)
            continue;
        // 7., 8.
        std::vector<graph::TChartPoint> points;
        points.reserve(readings->size());
        for (size_t i = 0; i < readings->size(); ++i) {
            const graph::TWeatherReading& r = (*readings)[i];
            // A reading taken before the session's clock was known has no time of day: drawn at
            // midnight it would stretch the time axis over the whole day.
            if (!(graph::TimeOfDayOf(r.TOD) > 0) || !graph::InChartTimeSpan(r, span))
                continue;
            double y = 0;
            switch (c.Column) {
            case graph::TWeatherColumn::AmbientTemp:
                y = r.AmbientTemp;
                break;
            case graph::TWeatherColumn::TrackTemp:
                y = r.TrackTemp;
                break;
            case graph::TWeatherColumn::Pressure:
                y = r.Pressure;
                break;
            case graph::TWeatherColumn::WindSpeed:
                y = r.WindSpeed;
                break;
            case graph::TWeatherColumn::Humidity:
                y = r.Humidity;
                break;
            }
            points.push_back({graph::TimeOfDayOf(r.TOD), y * c.Factor, ctx.PointColor, labels[i]});
        }
        s.replace(std::move(points));
        s.XDateTime = true;
        ++ctx.SeriesCounter;
    }
}
