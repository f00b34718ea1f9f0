// Gap analysis: each car's gap to the lap leader, the current leader, one car or an average lap,
// then the reference lines (laps down, a car delayed by seconds, laps behind the leader).

#include "analysis/ChartBuilders.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/GraphRefresh.h"
#include "analysis/LapChartSupport.h"
#include "analysis/calc/GapAnalysisCalc.h"
#include "model/Globals.h"

#include <QAction>
#include <QHash>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using graph::TXMode;

// One build's state, shared by the car lines and the reference lines.
struct TGapBuild {
    // Held by reference, so a build must not outlive the refresh that created it.
    TRefreshContext& Ctx;
    int32_t Resolution = 1;
    graph::TLapUnits Units;
    TXMode Kind = TXMode::Lap;
    graph::TColorRules Colors;
    bool VsLapLeader = false;
    bool AverageMode = false;
    bool LeaderOnTop = false;
    int32_t Extrapolate = 0;
    int32_t CurrentLeader = 0;
    // Changes during a build: with VsLapLeader set, followLapLeader moves it lap by lap. The value
    // one line leaves behind is what the next line starts from until it reaches a lap whose leader
    // is named.
    int32_t ReferenceIndex = 0;
    // In ticks, like the gaps and offsets it is added to; left at 0 outside average mode.
    int64_t PaceLapTime = 0;
    std::vector<int64_t> CautionOffsets;
    // Gathered by drawCarLine and handed to LapLineCount for the reference lines, so the car lines
    // have to be drawn first.
    int32_t MaxLapsBehind = 0;
    int32_t HighestLap = 0;
    // Highest and lowest plotted Y in seconds, after y() has chosen the sign. Both start at 0, so
    // the range includes the reference's own level.
    double GapHigh = 0;
    double GapLow = 0;
    // Per lap of the lap order: its leader's index (-1 unknown) and whether the
    // row names one; looked up once a build.
    std::vector<int32_t> LapLeader;
    std::vector<bool> LapLeaderNamed;
    std::vector<bool> LapHasLeaderRow; // two entries or more
    // Car numbers to indexes of the display set; never adds a car.
    TChartCarFinder find;
    // The colour each drawn car's series took, for its reference lines.
    QHash<int32_t, TColor> CarColor;

    explicit TGapBuild(TRefreshContext& ctx) : Ctx(ctx), find(ctx) {}

    const TCompetitorInfo* car(int32_t index) const { return Ctx.View.Competitor(index); }

    // Sorts the laps into three cases. A row with fewer than two entries has no leader row. A row
    // whose entry 1 has a blank car number counts as a leader row but names nobody, and its index
    // stays -1. Otherwise the number is looked up. It must run before the first followLapLeader or
    // leaderOfRow call, since both read these three vectors.
    void readLapLeaders()
    {
        const int32_t rows = LapOrder.length();
        LapLeader.assign(size_t(std::max(rows, 0)), -1);
        LapLeaderNamed.assign(LapLeader.size(), false);
        LapHasLeaderRow.assign(LapLeader.size(), false);
        for (int32_t n = 0; n < rows; ++n) {
            const DynArray<TLapInfo>& row = std::as_const(LapOrder)[n];
            if (row.length() < 2)
                continue;
            LapHasLeaderRow[size_t(n)] = true;
            const QString& number = row[1].CarNumber;
            if (number.trimmed().isEmpty())
                continue;
            LapLeaderNamed[size_t(n)] = true;
            LapLeader[size_t(n)] = find(number);
        }
    }
    // "vs Lap Leader": the reference becomes the leader of `lap` when the order names one.
    void followLapLeader(int32_t lap)
    {
        // A lap that names no leader, or lies outside the order, leaves the reference as it was,
        // so the previous lap's leader carries on.
        if (VsLapLeader && lap >= 0 && size_t(lap) < LapLeaderNamed.size() && LapLeaderNamed[size_t(lap)])
            ReferenceIndex = LapLeader[size_t(lap)];
    }
    int32_t leaderOfRow(int32_t lap) const
    {
        // Callers may ask for l + j, which can lie past the last row. Such a lap, and a lap
        // without a leader row, answers -1.
        return lap >= 0 && size_t(lap) < LapLeader.size() && LapHasLeaderRow[size_t(lap)] ? LapLeader[size_t(lap)] : -1;
    }

    double y(int64_t gap) const
    {
        // A gap is the reference's time minus the car's, so a car behind has a negative one. With
        // the reference at 97 s and the car at 100 s the gap is -3 s: it is plotted at -3 with the
        // leader on top and at +3 otherwise.
        const double s = graph::TicksToSeconds(gap, Units);
        return LeaderOnTop ? s : -s;
    }
    graph::TChartPoint pointAt(int32_t lap, int64_t tod, int64_t elapsed, int64_t gap, TColor color) const
    {
        graph::TXValue x = graph::LapXValueAt(Kind, lap, tod, elapsed, Units, graph::TTimeLabel::Compact);
        return {x.X, y(gap), color, std::move(x.Label)};
    }
    graph::TChartPoint point(const TLapTimes& r, int32_t lap, int64_t gap, TColor color) const
    {
        return pointAt(lap, r.TOD, r.ElapsedTime, gap, color);
    }

    // The lap is 64 bits wide, so a caller can pass a sum such as l + j and have it tested before
    // it is used as an index.
    static bool hasRecord(const TCompetitorInfo& c, int64_t lap) { return lap >= 0 && lap < c.LapTimes.length(); }
    static bool projects(const TCompetitorInfo& c, int32_t extrapolate)
    {
        // A projection needs a car that is still running and has a last lap time. With Extrapolate
        // at 0 no line is extended.
        return extrapolate > 0 && c.LastLapTime > 0 && c.Status == QLatin1String("Active");
    }
    static int64_t projectedET(const TCompetitorInfo& c, int32_t lap)
    {
        // Reads the record of the car's last lap without a check. projectedGap tests hasRecord for
        // both cars before it calls this.
        return graph::ProjectedTime(c.LapTimes[c.Laps].ElapsedTime, c.Laps, lap, c.AverageLapTime);
    }
    // Car c's projected gap at `lap` against the reference as it stands (offset seconds not taken off).
    std::optional<int64_t> projectedGap(const TCompetitorInfo& c, int32_t lap) const
    {
        if (!hasRecord(c, c.Laps))
            return std::nullopt;
        // Average mode compares with the pace instead of a car. With a pace of 90 s, lap 10 is due
        // at 900 s; a car projected to 905 s with a caution offset of 12 s gets 900 - 905 + 12 = 7
        // s. A lap without an offset goes on to the reference car below.
        if (AverageMode && !CautionOffsets.empty() && size_t(lap) < CautionOffsets.size())
            return PaceLapTime * lap - projectedET(c, lap) + CautionOffsets[size_t(lap)];
        const TCompetitorInfo* ref = car(ReferenceIndex);
        // The reference is projected from its own last lap, so that record must exist and carry a
        // time. Without one there is no gap, and the callers leave the point out.
        if (!ref || !hasRecord(*ref, ref->Laps) || ref->LapTimes[ref->Laps].ElapsedTime <= 0)
            return std::nullopt;
        return projectedET(*ref, lap) - projectedET(c, lap);
    }
    // The projected point of c at `lap`, x and label from its projected times.
    graph::TChartPoint projectedPoint(const TCompetitorInfo& c, int32_t lap, int64_t gap, TColor color) const
    {
        // The record is known to exist, because callers come here after projectedGap has returned
        // a value for the same car.
        const TLapTimes& last = c.LapTimes[c.Laps];
        const int64_t tod = graph::ProjectedTime(last.TOD, c.Laps, lap, c.AverageLapTime);
        const int64_t et = graph::ProjectedTime(last.ElapsedTime, c.Laps, lap, c.AverageLapTime);
        return pointAt(lap, tod, et, gap, color);
    }
};

void startLine(TGapBuild& b, graph::TChartSeries& s, const QString& title)
{
    s.Title = title;
    s.LineVisible = true;
    // Laps are plotted as plain numbers, while time of day and elapsed time are date-time values
    // that need a clock format on the axis.
    s.XDateTime = b.Kind != TXMode::Lap;
}

// ---- the reference lines

TColor plainLineColor(const TGapBuild& b)
{
    // The fallback for a car that has no line of its own in this chart, and the colour of the
    // laps-behind-leader lines. It is chosen to stand out from the background.
    return b.Ctx.Chart.BackColor == clBlack ? clSilver : clBlack;
}

// Draws the car as seen from one, two and more laps down. Line j compares the car's time at lap l
// + j with the reference's time at lap l. With j = 1, a car at 1000 s on lap 11 and a reference at
// 905 s on lap 10 give -95 s.
void drawLapDownLines(TGapBuild& b, const QString& number)
{
    const int32_t ci = b.find(number);
    const TCompetitorInfo* c = b.car(ci);
    // Elapsed time and laps both go into LapLineCount, so a car that has completed no lap is left
    // out before the call.
    if (!c || c->Laps < 1 || c->ElapsedTime <= 0)
        return;
    const TColor color = b.CarColor.value(ci, plainLineColor(b));
    // The number of lines depends on MaxLapsBehind, GapHigh and GapLow, which the car lines have
    // filled in by now.
    const int32_t lines = graph::LapLineCount(b.MaxLapsBehind, b.GapHigh, b.GapLow, b.Resolution, c->ElapsedTime, c->Laps);
    for (int32_t j = 1; j <= lines; ++j) {
        graph::TChartSeries& s = NextCarSeries(b.Ctx, graph::TSeriesKind::Line, *c);
        s.Color = color;
        startLine(b, s, number + QLatin1Char('-') + QString::number(j) + QStringLiteral(" Lap"));
        std::vector<graph::TChartPoint> points;
        // Keeps l + j inside the records. With 21 records (laps 0 to 20) and j = 2 the last lap is
        // 18, whose shifted record is lap 20.
        const int32_t last = std::min(c->LapTimes.length() - 1 - j, c->Laps);
        for (int32_t l = 1; l <= last; ++l) {
            const TLapTimes& r = c->LapTimes[l];
            if (r.LapTime <= 0)
                continue;
            b.followLapLeader(l);
            const int64_t shifted = c->LapTimes[l + j].ElapsedTime;
            if (shifted <= 0)
                continue;
            int64_t g = 0;
            if (b.AverageMode) {
                // The shifted time was set on lap l + j, so the caution offset is read for that
                // lap as well.
                g = b.PaceLapTime * l - shifted + graph::OffsetAt(b.CautionOffsets, int64_t(l) + j);
            } else {
                const TCompetitorInfo* ref = b.car(b.ReferenceIndex);
                if (!ref || !TGapBuild::hasRecord(*ref, ref->Laps) || ref->LapTimes[ref->Laps].ElapsedTime <= 0
                    || !TGapBuild::hasRecord(*ref, l))
                    continue;
                g = ref->LapTimes[l].ElapsedTime - shifted;
            }
            points.push_back(b.point(r, l, g, clDefault));
        }
        if (TGapBuild::projects(*c, b.Extrapolate)) {
            const TColor bright = BrightenColor(color, 50);
            for (int32_t L = c->Laps; L <= c->Laps + b.Extrapolate; ++L) {
                if (const std::optional<int64_t> g = b.projectedGap(*c, L))
                    points.push_back(b.projectedPoint(*c, L, *g, bright));
            }
        }
        s.replace(std::move(points));
    }
}

// Draws a copy of the car as if it ran a fixed time later. With an offset of 5 s a gap of -3 s is
// plotted as -8 s, before y() chooses the sign.
void drawOffsetCar(TGapBuild& b, const QString& number, const QString& offsetText)
{
    const int32_t ci = b.find(number);
    const TCompetitorInfo* c = b.car(ci);
    if (!c)
        return;
    // Converted to ticks once, because gaps stay in ticks until y() turns them into seconds.
    const int64_t G = graph::OffsetTicks(offsetText, b.Resolution);
    const TColor color = b.CarColor.value(ci, plainLineColor(b));
    graph::TChartSeries& s = NextCarSeries(b.Ctx, graph::TSeriesKind::Line, *c);
    s.Color = color;
    startLine(b, s, number + QLatin1Char('-') + offsetText + QLatin1Char('s'));
    std::vector<graph::TChartPoint> points;
    const int32_t last = std::min(c->LapTimes.length() - 1, c->Laps);
    for (int32_t l = 1; l <= last; ++l) {
        const TLapTimes& r = c->LapTimes[l];
        if (r.LapTime <= 0)
            continue;
        b.followLapLeader(l);
        int64_t g = 0;
        if (b.AverageMode) {
            g = b.PaceLapTime * l - r.ElapsedTime - G + graph::OffsetAt(b.CautionOffsets, l);
        } else {
            const TCompetitorInfo* ref = b.car(b.ReferenceIndex);
            if (!ref || !TGapBuild::hasRecord(*ref, l))
                continue;
            g = ref->LapTimes[l].ElapsedTime - r.ElapsedTime - G;
        }
        points.push_back(b.point(r, l, g, clDefault));
    }
    if (TGapBuild::projects(*c, b.Extrapolate)) {
        const TColor bright = BrightenColor(color, 50);
        for (int32_t L = c->Laps + 1; L <= c->Laps + b.Extrapolate; ++L) {
            // projectedGap does not know the offset, so it is taken off here; otherwise the
            // projected part would jump back to the car's own line.
            if (const std::optional<int64_t> g = b.projectedGap(*c, L))
                points.push_back(b.projectedPoint(*c, L, *g - G, bright));
        }
    }
    s.replace(std::move(points));
}

// Line j shows where a car j laps behind the leader would be. For lap l it takes the car that led
// lap l + j and compares its time there with the reference at lap l, so the car behind the line
// can change from lap to lap.
void drawLapsBehindLeader(TGapBuild& b)
{
    const TCompetitorInfo* leader = b.car(b.CurrentLeader);
    if (!leader || leader->ElapsedTime <= 0)
        return;
    const TColor color = plainLineColor(b);
    QAction* lapStatus = b.Ctx.Window.menus().item("mnuLapStatus");
    // Visibility counts as well as the tick, because toggleChartMenuItem can hide this item
    // without unticking it.
    const bool markYellow = lapStatus && lapStatus->isVisible() && lapStatus->isChecked();
    const int32_t lines =
        graph::LapLineCount(b.MaxLapsBehind, b.GapHigh, b.GapLow, b.Resolution, leader->ElapsedTime, leader->Laps);
    for (int32_t j = 1; j <= lines; ++j) {
        graph::TChartSeries& s = NextCarSeries(b.Ctx, graph::TSeriesKind::Line, *leader);
        s.Color = color;
        startLine(b, s, QString::number(j) + QStringLiteral("-Lap"));
        std::vector<graph::TChartPoint> points;
        // Remembers the car used last, so that the projection below continues from that car and
        // not necessarily from today's leader.
        const TCompetitorInfo* taken = leader;
        for (int32_t l = 1; l <= leader->Laps - j; ++l) {
            const TCompetitorInfo* c = b.car(b.leaderOfRow(l + j));
            if (!c || !TGapBuild::hasRecord(*c, l) || c->LapTimes[l].LapTime <= 0)
                continue;
            taken = c;
            TColor pointColor = clDefault;
            // Entry 1 of the row can be read because LapHasLeaderRow is set for rows of two
            // entries or more.
            if (markYellow && size_t(l) < b.LapHasLeaderRow.size() && b.LapHasLeaderRow[size_t(l)]
                && std::as_const(LapOrder)[l][1].TrackStatus.startsWith(QLatin1Char('Y')))
                pointColor = clBlack;
            b.followLapLeader(l);
            const bool shiftedRecord = TGapBuild::hasRecord(*c, int64_t(l) + j);
            int64_t g = 0;
            // The pace is used when both the shifted record and an offset for the lap exist;
            // otherwise the lap falls back to the reference car.
            if (b.AverageMode && shiftedRecord && size_t(l) < b.CautionOffsets.size()) {
                g = b.PaceLapTime * l - c->LapTimes[l + j].ElapsedTime + b.CautionOffsets[size_t(l)];
            } else {
                const TCompetitorInfo* ref = b.car(b.ReferenceIndex);
                if (!ref || !TGapBuild::hasRecord(*ref, l) || !shiftedRecord)
                    continue;
                g = ref->LapTimes[l].ElapsedTime - c->LapTimes[l + j].ElapsedTime;
            }
            points.push_back(b.point(c->LapTimes[l], l, g, pointColor));
        }
        if (TGapBuild::projects(*taken, b.Extrapolate)) {
            const TColor bright = BrightenColor(color, 50);
            for (int32_t L = taken->Laps + 1; L <= taken->Laps + b.Extrapolate; ++L) {
                if (const std::optional<int64_t> g = b.projectedGap(*taken, L))
                    points.push_back(b.projectedPoint(*taken, L, *g, bright));
            }
        }
        s.replace(std::move(points));
    }
}

// Runs after the car lines, whose colours and gap range it uses. Entry 1 of the order is the
// leader, and until that car has completed a lap no reference lines are drawn.
void drawReferenceLines(TGapBuild& b)
{
    const TfrmGraphAnalysis& w = b.Ctx.Window;
    const TArrayOfScoreboard& order = b.Ctx.View.Order();
    if (w.VirtualCars.isEmpty() || order.length() < 2)
        return;
    const TCompetitorInfo* leader = b.car(order[1].CompetitorIndex);
    if (!leader || leader->Laps < 1)
        return;
    for (const QString& entry : w.VirtualCars) {
        // The three flags are tested separately, so one entry can ask for more than one kind of
        // line.
        const graph::TVirtualEntry v = graph::ParseVirtualEntry(entry);
        if (v.LapDown)
            drawLapDownLines(b, v.LapDownCar);
        if (v.Offset)
            drawOffsetCar(b, v.OffsetCar, v.OffsetText);
        if (v.BehindLeader)
            drawLapsBehindLeader(b);
    }
}

// ---- the car lines

// The line of car c, found by ChartCar (ctx.CompetitorIndex is its index).
void drawCarLine(TGapBuild& b, const TCompetitorInfo& c, const TLapChartOptions& o)
{
    graph::TChartSeries& s = NextCarSeries(b.Ctx, graph::TSeriesKind::Line, c);
    startLine(b, s, graph::CarSeriesTitle(c, o.DriverName, o.Make));
    // drawLapDownLines and drawOffsetCar look this colour up by the same index, so it has to be
    // stored before the reference lines are drawn.
    b.CarColor.insert(b.Ctx.CompetitorIndex, s.Color);

    const int32_t last = std::min(c.LapTimes.length() - 1, c.Laps);
    // Lap 0 is left out. With 50 laps and MaxLapsToGraph at 20 the line starts at lap 30; with 15
    // laps, 15 - 20 is negative and it starts at lap 1.
    const int32_t first = o.MaxLaps && o.MaxLapsToGraph > 0 ? std::max(1, last - o.MaxLapsToGraph) : 1;
    std::vector<graph::TChartPoint> points;
    // A car without laps makes the sum zero or negative; the clamp keeps it from turning into a
    // huge size_t.
    points.reserve(size_t(std::max(0, last - first + 1 + b.Extrapolate)));
    for (int32_t n = first; n <= last; ++n) {
        const TLapTimes& r = c.LapTimes[n];
        if (r.LapTime <= 0)
            continue;
        // Counted before the gap is known to exist. A lap 10 set while the leader was on lap 12
        // gives 12 - 10 + 1 = 3.
        b.MaxLapsBehind = std::max(b.MaxLapsBehind, r.LeaderLap - n + 1);
        const TColor color = graph::LapPointColor(b.Colors, r.TrackStatus, r.LapStatus, r.TireType, false);
        b.followLapLeader(n);
        // Feeds the lap axis limits set at the end of DrawGapAnalysis.
        b.HighestLap = std::max(b.HighestLap, n);
        if (b.AverageMode && !b.CautionOffsets.empty() && size_t(n) < b.CautionOffsets.size()) {
            points.push_back(
                b.point(r, n, graph::AverageModeGap(b.PaceLapTime, n, r.ElapsedTime, b.CautionOffsets, r.LeaderLap), color));
            continue;
        }
        const TCompetitorInfo* ref = b.car(b.ReferenceIndex);
        if (!ref || !TGapBuild::hasRecord(*ref, n) || ref->LapTimes[n].ElapsedTime <= 0)
            continue;
        points.push_back(b.point(r, n, ref->LapTimes[n].ElapsedTime - r.ElapsedTime, color));
    }
    if (TGapBuild::projects(c, b.Extrapolate)) {
        const TColor bright = BrightenColor(s.Color, 50);
        for (int32_t L = c.Laps + 1; L <= c.Laps + b.Extrapolate; ++L) {
            if (b.VsLapLeader) {
                // The leader may already have completed laps this car has yet to reach, so a
                // projected lap can have a named leader. Past those laps the session's present
                // leader is the reference.
                const bool named = size_t(L) < b.LapLeaderNamed.size() && b.LapLeaderNamed[size_t(L)];
                b.ReferenceIndex = named ? b.LapLeader[size_t(L)] : b.find(LiveSessionInfo.LeaderCarNumber);
            }
            if (const std::optional<int64_t> g = b.projectedGap(c, L))
                points.push_back(b.projectedPoint(c, L, *g, bright));
        }
    }
    // Projected points count too, so the range given to LapLineCount covers the extended lines.
    for (const graph::TChartPoint& p : points) {
        b.GapHigh = std::max(b.GapHigh, p.Y);
        b.GapLow = std::min(b.GapLow, p.Y);
    }
    s.replace(std::move(points));
}

// The green lap average and caution offsets read the leader of each lap.
std::vector<graph::TLeaderLapRow> leaderLapRows(TGapBuild& b)
{
    // Indexed by lap number. Row 0 stays as constructed because the loop reads the record before
    // each lap, and so do laps whose leader has no record.
    std::vector<graph::TLeaderLapRow> rows(b.LapLeader.size());
    for (size_t n = 1; n < rows.size(); ++n) {
        const TCompetitorInfo* L = b.car(b.leaderOfRow(int32_t(n)));
        if (!L || !TGapBuild::hasRecord(*L, int64_t(n)))
            continue;
        const TLapTimes& r = L->LapTimes[int32_t(n)];
        const TLapTimes& prev = L->LapTimes[int32_t(n) - 1];
        graph::TLeaderLapRow& row = rows[n];
        row.Known = true;
        row.LapTime = r.LapTime;
        row.ElapsedTime = r.ElapsedTime;
        row.PrevElapsedTime = prev.ElapsedTime;
        row.Yellow = r.TrackStatus == QLatin1String("Y");
        row.PrevYellow = prev.TrackStatus == QLatin1String("Y");
        row.Timed = r.LapStatus == QLatin1String("T");
        row.AverageLapTime = L->AverageLapTime;
    }
    return rows;
}

} // namespace

// Works in a fixed order: lap leaders, reference and title, average pace, axis kind, car lines,
// reference lines, axis limits. The later stages read what the earlier ones leave in the build.
void DrawGapAnalysis(TRefreshContext& ctx)
{
    graph::TChart& chart = ctx.Chart;
    TfrmGraphAnalysis& w = ctx.Window;
    const TSessionInfo& session = LiveSessionInfo;
    // 1.
    if (session.RunType != QLatin1String("R")) {
        chart.Title = QStringLiteral("Gap Analysis - Not available for non-Race sessions");
        return;
    }
    TGapBuild b(ctx);
    // At least 1, because the elapsed-time range at the end divides by it.
    b.Resolution = std::max(session.TimeResolution, 1);
    b.Units.TimeResolution = b.Resolution;
    const TLapChartOptions o = ReadLapChartOptions(ctx);
    // 2.
    chart.LeftTitle = QStringLiteral("Gap");
    const TArrayOfScoreboard& order = ctx.View.Order();
    // Entry 1 of the order is the leader, so two entries are needed; with fewer, index 0 stands
    // in.
    b.CurrentLeader = order.length() >= 2 ? order[1].CompetitorIndex : 0;
    b.ReferenceIndex = b.CurrentLeader;
    b.readLapLeaders();
    // 3.
    QString title;
    if (w.menus().checked("mnuvsLapLeader")) {
        title = QStringLiteral("Gap Analysis vs. Lap Leader");
        b.VsLapLeader = true;
    } else if (w.menus().checked("mnuvsCurrentLeader")) {
        title = QStringLiteral("Gap Analysis vs. Current Leader");
    } else if (w.menus().checked("mnuvsSpecificCar")) {
        // A car number that is not in the display set leaves the reference on the current leader,
        // and the title says so.
        const int32_t compare = b.find(w.CompareCarNumber);
        if (compare >= 0) {
            b.ReferenceIndex = compare;
            title = QStringLiteral("Gap Analysis vs. #") + w.CompareCarNumber;
        } else {
            title = QStringLiteral("Gap Analysis vs. Current Leader");
        }
    } else {
        title = QStringLiteral("Gap Analysis vs. Average Lap");
        // With no comparison ticked the average becomes the choice. The tick has to be set before
        // AverageMode is read from it below.
        w.menus().setChecked("mnuvsAverageLap", true);
    }
    b.AverageMode = w.menus().checked("mnuvsAverageLap");
    b.Extrapolate = std::max(w.ExtrapolateLaps, 0);
    // 4.-6.
    if (b.AverageMode) {
        const std::vector<graph::TLeaderLapRow> rows = leaderLapRows(b);
        const graph::TGreenLapAverage green = graph::GreenLapAverage(rows);
        // A lap time entered by the user goes before the average of the leaders' green laps; 0
        // means none was entered.
        const int64_t avg = w.UserAverageLapTime > 0 ? w.UserAverageLapTime : green.rounded();
        b.CautionOffsets = graph::CautionOffsets(rows, LapOrder.length(), b.Extrapolate, w.menus().checked("mnuCautionOffset"), avg);
        const TCompetitorInfo* R = b.car(b.CurrentLeader);
        // Without a leader, an empty number and zeros are passed on. The offset handed over is
        // that of the last lap in CautionOffsets.
        const graph::TPaceLap pace =
            graph::PaceLap(w.UserAverageLapTime, green, R != nullptr, R ? R->CarNo : QString(), R ? R->ElapsedTime : 0,
                           R ? R->Laps : 0, graph::OffsetAt(b.CautionOffsets, int64_t(b.CautionOffsets.size()) - 1),
                           b.Resolution, SessionTimeDecimals(session));
        b.PaceLapTime = pace.PaceLapTime;
        title += QLatin1Char('\n') + pace.TitleLine;
    }
    chart.Title = title;
    // 7.
    BeginBuilder(ctx, graph::TSeriesKind::Line);
    // Kind, and LeaderOnTop below, must be set before the first car line, since pointAt and y()
    // read them for each point.
    b.Kind = o.XMode;
    chart.BottomTitle = b.Kind == TXMode::TimeOfDay ? QStringLiteral("Time Of Day")
        : b.Kind == TXMode::Elapsed                 ? QStringLiteral("Elapsed Time")
                                                    : QStringLiteral("Lap");
    if (b.Kind == TXMode::Lap)
        chart.setBottomLabels(chart.BottomDateTimeFormat, 0, 1);
    else
        chart.setBottomLabels(QStringLiteral("h:mm:ss"), 45, 1.0 / 1440);
    b.LeaderOnTop = w.menus().checked("mnuLeaderOnTop");
    // 8.-10. The lap charts' colours, but yellow only for the exact status "Y" and no push-to-pass colour.
    b.Colors = LapColorRules(o, true, false, true);
    b.Colors.YellowByPrefix = false;
    for (const QString& entry : w.CarList) {
        if (const TCompetitorInfo* c = ChartCar(ctx, entry))
            drawCarLine(b, *c, o);
    }
    // 11.
    drawReferenceLines(b);
    // 12.
    graph::TAxisRange& bottom = chart.Bottom;
    const bool ranged = w.TimeRangeStart > 0 || w.TimeRangeEnd > 0;
    // Turns a range in seconds into the axis's unit of days; a bound of 0 stays automatic. With
    // the range starting at 50400 s (14:00) and a session start at 46800 s (13:00), the minimum is
    // 3600 / 86400 days, one hour of elapsed time.
    const auto timeRange = [&](double start) {
        bottom.AutomaticMin = !(w.TimeRangeStart > 0);
        if (w.TimeRangeStart > 0)
            bottom.Min = (w.TimeRangeStart - start) / 86400.0;
        bottom.AutomaticMax = !(w.TimeRangeEnd > 0);
        if (w.TimeRangeEnd > 0)
            bottom.Max = (w.TimeRangeEnd - start) / 86400.0;
    };
    if (o.MaxLaps && w.menus().checked("mnuVsLap")) {
        // Shows the last laps only. With a highest lap of 50, MaxLapsToGraph at 20 and 5
        // extrapolated laps the axis runs from 30 to 55.
        bottom.setAutomatic(false);
        bottom.Max = b.HighestLap + (w.menus().checked("mnuExtrapolateLaps") ? b.Extrapolate : 0);
        bottom.Min = std::max(0, b.HighestLap - w.MaxLapsToGraph);
    } else if (w.menus().checked("mnuvsTimeOfDay") && ranged) {
        timeRange(0);
    } else if (w.menus().checked("mnuvsElapsedTime") && ranged) {
        // StartTime is in ticks; dividing by 1000 and the resolution gives seconds, the unit of
        // the time range.
        timeRange(double(session.StartTime) / 1000.0 / b.Resolution);
    }
}
