// The telemetry chart: live channels from the telemetry rings, stored lap traces against a base lap.

#include "analysis/ChartBuilders.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "analysis/LapAnalysisCharts.h"
#include "analysis/TelemetryChart.h"
#include "analysis/calc/LapAnalysisCalc.h"
#include "analysis/calc/TelemetryChartCalc.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "util/NumberText.h"

#include <QElapsedTimer>
#include <QTime>

namespace {

bool distanceAxis(const TfrmGraphAnalysis& w)
{
    return w.menus().checked("mnuvsLapDistance") || w.menus().checked("mnuVsLap");
}

// The point count comes from X alone, so Y must hold at least as many values.
std::vector<graph::TChartPoint> chartPoints(const graph::TTelemetryPoints& p)
{
    std::vector<graph::TChartPoint> out(p.X.size());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].X = p.X[i];
        out[i].Y = p.Y[i];
    }
    return out;
}

// The series title of a car's channel: number, suffix, the tag after a blank, first name, make.
QString channelTitle(const TfrmGraphAnalysis& w, const TCompetitorInfo& car, const graph::TTelemetryChannel& c,
                     const QString& tag)
{
    QString t = car.CarNumber + QLatin1String(c.Suffix);
    if (!tag.isEmpty())
        t += u' ' + tag;
    if (w.menus().checked("mnuChartDriverName"))
        t += u'-' + car.FirstName;
    if (w.menus().checked("mnuChartMake"))
        t += u'-' + car.Engine;
    return t;
}

// A missing lap, a lap with no trace and an empty trace all give null, so callers have one pointer
// to test before they choose a tag, a title or the live fallback.
const TTelemetryList* traceOf(const TLapTimes* lap)
{
    return lap && lap->TelemetryTrace && lap->TelemetryTrace->count() >= 1 ? lap->TelemetryTrace : nullptr;
}

} // namespace

// Fills one series from the car's ring: the menu and window settings go into a TRingWalk,
// RingPoints turns ring and walk into points, and these replace the series' points. An unknown car
// returns before a series is taken.
void PlotLiveTelemetryChannel(TRefreshContext& ctx, const graph::TTelemetryChannel& channel)
{
    const TCompetitorInfo* car = ctx.View.Competitor(ctx.CompetitorIndex);
    if (!car)
        return;
    TfrmGraphAnalysis& w = ctx.Window;
    // The series is taken before the ring is looked up, so a known car gets a titled series even
    // when TelemetryLogs has no entry for it.
    graph::TChartSeries& s = NextCarSeries(ctx, graph::TSeriesKind::FastLine, *car);
    s.Axis = channel.RightAxis ? graph::TAxisSide::Right : graph::TAxisSide::Left;
    s.Title = channelTitle(w, *car, channel, {});
    s.LineVisible = true;
    graph::TRingWalk walk;
    walk.Distance = distanceAxis(w);
    // X holds either distances or date-times, and the flag must match what the walk produces, so
    // both come from the same test.
    s.XDateTime = !walk.Distance;
    if (!TelemetryLogs.isValidIndex(ctx.CompetitorIndex))
        return;
    const ArrayOfTelemetryData& log = std::as_const(TelemetryLogs)[ctx.CompetitorIndex];
    walk.TelemLaps = w.TelemLaps;
    walk.TrackLength = ctx.View.Track().TrackLength;
    walk.QualifyingOval = ctx.View.Session().RunType == u"Q" && ctx.View.Track().IsOval;
    walk.DisplayDuration = w.DisplayDuration;
    walk.TODFilter = w.menus().checked("mnuTODFilter");
    // The time of day as a fraction of 24 hours, from the local clock: 18:00 is 64,800,000 ms,
    // which gives 0.75.
    walk.NowDayFraction = double(QTime::currentTime().msecsSinceStartOfDay()) / 86400000.0;
    walk.TimeRangeStart = w.TimeRangeStart;
    walk.TimeRangeEnd = w.TimeRangeEnd;
    s.replace(chartPoints(graph::RingPoints(log, channel, walk)));
}

// Fills one series from a stored lap. The trace and car are tested before NextCarSeries, so a call
// without a trace uses up no series. ReadTrace extracts the channel's samples, then TracePoints
// places them on the distance or time axis.
void PlotLapTelemetryChannel(TRefreshContext& ctx, const graph::TTelemetryChannel& channel, const TTelemetryList* trace,
                             const QString& tag)
{
    const TCompetitorInfo* car = ctx.View.Competitor(ctx.CompetitorIndex);
    if (!trace || !car)
        return;
    TfrmGraphAnalysis& w = ctx.Window;
    // A reused series keeps the axis it had.
    graph::TChartSeries& s = NextCarSeries(ctx, graph::TSeriesKind::FastLine, *car);
    s.Title = channelTitle(w, *car, channel, tag);
    // Only the tag "BL" brings the base lap colour. A base lap chosen by car and lap number is
    // tagged "L " and its number, so it keeps the colour the series already has.
    if (tag == u"BL")
        s.Color = w.BaseLapColor;
    s.LineVisible = true;
    const bool distance = distanceAxis(w);
    s.XDateTime = !distance;
    // The raised value is stored in the window, not in a local copy, so it stays in force after
    // this draw.
    if (distance && w.TelemLaps < 1)
        w.TelemLaps = 1;
    const std::vector<graph::TTraceSample> samples = graph::ReadTrace(*trace, channel);
    s.replace(chartPoints(graph::TracePoints(samples, distance, w.TelemLaps, ctx.View.Track().TrackLength)));
}

// Draws the whole chart in a fixed order: bottom axis, base lap, the listed cars, then the titles
// and the window caption. The plotters find their car through ctx.CompetitorIndex, so each block
// sets it before plotting, and it is left at the last car drawn.
void DrawTelemetry(TRefreshContext& ctx)
{
    QElapsedTimer clock;
    clock.start();
    TfrmGraphAnalysis& w = ctx.Window;
    graph::TChart& chart = ctx.Chart;
    const TTrackData& track = ctx.View.Track();
    QString title = QStringLiteral("Telemetry");
    const bool timeOfDay = w.menus().checked("mnuvsTimeOfDay");
    chart.BottomTitle = timeOfDay ? QStringLiteral("Time Of Day") : QStringLiteral("Lap Distance");
    chart.BottomValueLabels = true;
    if (timeOfDay)
        chart.setBottomLabels(QStringLiteral("h:mm:ss"), 45, chart.BottomIncrement);
    else
        chart.BottomLabelsAngle = 0;
    // Comes before any plotter is called, since those take their series one after another through
    // NextCarSeries.
    BeginBuilder(ctx, graph::TSeriesKind::FastLine);
    if (distanceAxis(w)) {
        // Raised before the axis is set, so the axis never runs from 0 to 0 or below.
        if (w.TelemLaps < 1)
            w.TelemLaps = 1;
        chart.Bottom.setAutomatic(false);
        chart.Bottom.Min = 0;
        // The axis spans the shown laps in metres: a 2.5-mile track with TelemLaps at 2 runs from
        // 0 to 5 miles' worth of metres.
        chart.Bottom.Max = track.TrackLength * graph::kMetresPerMile * double(w.TelemLaps);
    } else {
        chart.Bottom.setAutomatic(true);
    }
    const std::span<const graph::TTelemetryChannel> traceChannels = graph::TraceTelemetryChannels();
    // Plots each checked trace channel for the car at ctx.CompetitorIndex. It holds ctx by
    // reference and reads the index when called, so the caller must set the index first.
    const auto plotTrace = [&](const TTelemetryList* trace, const QString& tag) {
        for (const graph::TTelemetryChannel& c : traceChannels) {
            if (w.menus().checked(c.Item))
                PlotLapTelemetryChannel(ctx, c, trace, tag);
        }
    };

    // The base lap.
    if (w.menus().checked("mnuvsLapDistance") && !w.menus().checked("mnuBaseLapZero")) {
        const TArrayOfScoreboard& order = ctx.View.Scoreboard(0);
        // P1 is read from row 1 of the scoreboard, hence the minimum length of 2. Without a known
        // car in that row the whole block is skipped, also for a team or specific-car base lap.
        if (order.length() >= 2 && ctx.View.Competitor(order[1].CompetitorIndex)) {
            graph::TBaseLapSource source;
            source.P1 = ctx.View.Competitor(order[1].CompetitorIndex);
            source.TeamCar = ctx.View.Competitor(OwnCarIndex);
            source.SpecificCar = w.BaseLapCarNumber.trimmed().isEmpty()
                                     ? nullptr
                                     : ctx.View.Competitor(FindOrAddCompetitor(w.BaseLapCarNumber, -1, false));
            source.SpecificLap = w.BaseLapNumber;
            source.FirstSpecificLap = 0;
            const graph::TBaseLapItem item = CheckedBaseLapItem(w);
            const TCompetitorInfo* car = nullptr;
            const TTelemetryList* trace = nullptr;
            QString tag;
            // Each case picks car, trace, title and tag together. The P1 title is set even when no
            // trace is found, while the other two change the title only with a trace. Reading
            // car->CarNumber there relies on a found trace implying a known car.
            switch (item) {
            case graph::TBaseLapItem::P1Best:
                car = source.P1;
                title = QStringLiteral("Telemetry vs P1 Best Lap");
                trace = traceOf(graph::PickBaseLap(item, source));
                if (trace)
                    tag = QStringLiteral("BL");
                break;
            case graph::TBaseLapItem::TeamBest:
                car = source.TeamCar;
                trace = traceOf(graph::PickBaseLap(item, source));
                if (trace) {
                    title = QStringLiteral("Telemetry vs Car ") + car->CarNumber + QStringLiteral(" Best Lap");
                    tag = QStringLiteral("BL");
                }
                break;
            case graph::TBaseLapItem::SpecificCarLap:
                car = source.SpecificCar;
                trace = traceOf(graph::PickBaseLap(item, source));
                if (trace) {
                    title = QStringLiteral("Telemetry vs Car ") + car->CarNumber + QStringLiteral(" Lap ")
                            + QString::number(w.BaseLapNumber);
                    tag = QStringLiteral("L ") + QString::number(w.BaseLapNumber);
                }
                break;
            default:
                break;
            }
            if (car && trace) {
                // The index is recovered by pointer subtraction, which holds only because car
                // points into the same contiguous competitor array: the element seven places after
                // begin() gives 7.
                ctx.CompetitorIndex = int32_t(car - ctx.View.Competitors().begin());
                plotTrace(trace, tag);
            }
        }
    }

    // The cars: a stored lap when it has a trace, else live.
    const bool best = w.menus().checked("mnuCompareBestLap");
    // The best lap wins when both compare items are checked.
    const bool specific = !best && w.menus().checked("mnuCompareSpecificLap");
    const std::span<const graph::TTelemetryChannel> liveChannels = graph::LiveTelemetryChannels();
    for (const QString& number : std::as_const(w.CarList)) {
        // An unknown number is skipped, never added to the session.
        const int32_t index = number.trimmed().isEmpty() ? -1 : FindOrAddCompetitor(number, -1, false);
        const TCompetitorInfo* car = ctx.View.Competitor(index);
        if (!car)
            continue;
        ctx.CompetitorIndex = index;
        const TTelemetryList* trace = nullptr;
        QString tag;
        if (best) {
            trace = traceOf(graph::LapOf(*car, graph::TLapOf::Numbered, car->FastLap));
            if (trace)
                tag = QStringLiteral("L ") + QString::number(car->FastLap);
            // The title is shared by all cars, so the test lets only the first car change it. The
            // 9 characters replaced are the word "Telemetry", which keeps a base lap ending such
            // as " vs P1 Best Lap" behind the new text. The title changes even if this car has no
            // trace and is drawn live.
            if (!title.contains(QLatin1String("Telemetry Best Lap ")))
                title.replace(title.indexOf(QLatin1String("Telemetry")), 9, QStringLiteral("Telemetry Best Lap "));
        } else if (specific) {
            trace = traceOf(graph::LapOf(*car, graph::TLapOf::Numbered, w.CompareLapNumber));
            if (trace)
                tag = QStringLiteral("L ") + QString::number(w.CompareLapNumber);
            if (!title.contains(QLatin1String("Telemetry Lap ")))
                title.replace(title.indexOf(QLatin1String("Telemetry")), 9,
                              QStringLiteral("Telemetry Lap ") + QString::number(w.CompareLapNumber));
        }
        // The choice is made per car, so one chart can mix stored laps and live traces. Live
        // series carry no lap tag.
        if (trace) {
            plotTrace(trace, tag);
        } else {
            for (const graph::TTelemetryChannel& c : liveChannels) {
                if (w.menus().checked(c.Item))
                    PlotLiveTelemetryChannel(ctx, c);
            }
        }
    }

    // Axis and chart titles, in the order the channels are listed there.
    static const char* const kTitleOrder[] = {"mnuSpeed", "mnuRPM", "mnuThrottle", "mnuSteering", "mnuGear", "mnuBrake"};
    QString left;
    QString list;
    for (const char* item : kTitleOrder) {
        if (!w.menus().checked(item))
            continue;
        // The lookup counts on each item of kTitleOrder having an entry in the trace channel
        // table, so an item added to the list needs one there too.
        const graph::TTelemetryChannel* c = nullptr;
        for (const graph::TTelemetryChannel& t : traceChannels) {
            if (qstrcmp(t.Item, item) == 0)
                c = &t;
        }
        list += QLatin1String(c->Word);
        if (c->RightAxis)
            chart.RightTitle = left + QLatin1String(c->Word);
        else
            left += QLatin1String(c->Word);
    }
    chart.LeftTitle = left;
    chart.Title = title + QStringLiteral("\r\n(") + list.trimmed() + u')';
    // Runs last so that a distance axis overrides the title chosen from "mnuvsTimeOfDay" at the
    // start.
    if (distanceAxis(w))
        chart.BottomTitle = QStringLiteral("Lap Distance");

    // Covers everything from the start of the draw up to the titles; setting the caption itself is
    // not included.
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    w.setWindowTitle(TelemetryCaption(elapsed));
}

QString TelemetryCaption(double seconds)
{
    return seconds > 0.1 ? QStringLiteral("Telemetry Graph - ") + FormatFixedSeconds(seconds, 15, 3) + QStringLiteral(" s")
                         : QStringLiteral("Telemetry Graph");
}
