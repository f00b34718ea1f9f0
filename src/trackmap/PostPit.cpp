/*
 * Turns the time a pit stop costs into a marker on the track map. DrawPostPitCar collects the
 * settings and the car, picks a reference lap by track status and asks PostPitSpan for two rejoin
 * points, each found by walking the section chain from the car's position. The resulting lap
 * distances go to DrawPostPitBand, where PostPitBandPaths uses them directly as indices into the
 * outline points, so the outline needs about one point per metre. An empty result at any stage
 * means nothing is drawn. Times are in ticks, distances in metres and section lengths in miles.
 */
#include "trackmap/PostPit.h"

#include "shell/ProgramOptions.h"
#include "shell/StartupWindows.h"
#include "trackmap/TrackIni.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "trackmap/CarTracker.h"
#include "util/NumberText.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>

namespace {

// An index outside the lap gives 0, so a missing section and an untimed one look the same to the
// callers.
double sectionTime(const TLapTimes& lap, int32_t s)
{
    return lap.Sections.isValidIndex(s) ? double(lap.Sections[s].SectionTime) : 0.0;
}

bool hasTime(const TLapTimes& lap, int32_t s)
{
    // One tick is the smallest time that counts, which also keeps a zero out of the later
    // divisions.
    return sectionTime(lap, s) >= 1;
}

bool chained(const TSectionData& s, const TLapTimes& reference, int32_t index)
{
    return s.Usable && s.SectionType.contains(QLatin1Char('S')) && sectionTime(reference, index) >= 1;
}

// The section of the chain next to `from` (backwards: ending at `line`;
// forwards: starting at it), searched away from `from` and then round the
// lap from the other end; the first match wins. -1 when none.
int32_t nextInChain(const DynArray<TSectionData>& sections, const TLapTimes& reference, int32_t from, const QString& line,
                    bool backwards)
{
    const int32_t n = sections.length();
    // Starting at k = 1 leaves `from` itself out, and adding n keeps the backward index from going
    // negative. With 5 sections and from = 1 the backward order is 0, 4, 3, 2.
    for (int32_t k = 1; k < n; ++k) {
        const int32_t s = backwards ? (from - k + n) % n : (from + k) % n;
        const TSectionData& sec = sections[s];
        if (chained(sec, reference, s) && (backwards ? sec.EndLine : sec.StartLine) == line)
            return s;
    }
    return -1;
}

int roundInt(double v)
{
    return FloatToInt32(RoundHalfEven(v));
}

} // namespace

const TLapTimes* PostPitReference(const TCompetitorInfo& car, const QString& trackStatus)
{
    // The result points into the car or at a global lap, so it must not outlive either.
    const int32_t o = car.Telemetry.SectionIndex;
    if (trackStatus.startsWith(QLatin1Char('G'))) {
        if (hasTime(car.CurrentLap, o))
            return &car.CurrentLap;
        return hasTime(DefaultLap, o) ? &DefaultLap : nullptr;
    }
    if (trackStatus.startsWith(QLatin1Char('Y'))) {
        if (hasTime(ReferenceLap, o))
            return &ReferenceLap;
        return hasTime(DefaultLap, o) ? &DefaultLap : nullptr;
    }
    return nullptr;
}

std::optional<double> PostPitRejoinPoint(const TCompetitorInfo& car, const TLapTimes& reference,
                                         const DynArray<TSectionData>& sections, int64_t loss, const TPostPitSettings& settings)
{
    const int32_t o = car.Telemetry.SectionIndex;
    if (!sections.isValidIndex(o))
        return std::nullopt;
    const double d = car.Telemetry.LapDistance;
    const TSectionData& here = sections[o];
    const double len = here.Length * 1609.344;
    const double t = sectionTime(reference, o);
    // A long walk (no lap time to take whole laps off) ends after this many sections.
    const int32_t limit = std::max<int32_t>(sections.length(), 1) * 100;
    if (loss >= 0) {
        double l = double(loss);
        // Refuelling time is fuel used over flow rate, in seconds, turned into ticks: 15 units at
        // a rate of 3 take 5 s, which is 50000 ticks at a TimeResolution of 10. The fuel used is
        // capped at the capacity, so a capacity of 0 adds nothing.
        if (settings.FuelFlowRate > 0) {
            double used = car.LapTimes.isValidIndex(car.Laps) ? car.LapTimes[car.Laps].FuelUsedSincePit : 0;
            used = std::min(settings.FuelCapacity, used);
            l += used / settings.FuelFlowRate * 1000.0 * settings.TimeResolution;
        }
        // x is the time from the section's start to the rejoin point. 400 m into a 1000 m section
        // of 20000 ticks is 8000 ticks; a loss of 5000 leaves 3000, which is 150 m from the start.
        // A negative x means the point lies in an earlier section.
        int x = len > 0 ? roundInt((d - here.StartDistance) / len * t - l) : 0;
        if (x >= 0)
            return t > 0 ? here.StartDistance + x / t * len : here.StartDistance;
        int32_t s = o;
        QString line = car.Telemetry.LastLine;
        // Each step adds a whole section time until x is no longer negative; x is then the time
        // from the start of the section reached. From -5000, sections of 3000 and 4000 ticks give
        // -2000 and then 2000, halfway through the second.
        for (int32_t steps = 0; x < 0; ++steps) {
            s = nextInChain(sections, reference, s, line, true);
            if (s < 0 || steps > limit)
                return std::nullopt;
            x += roundInt(sectionTime(reference, s));
            line = sections[s].StartLine;
        }
        // The division is sound because nextInChain returns only sections with a reference time of
        // at least 1.
        return sections[s].StartDistance + x / sectionTime(reference, s) * sections[s].Length * 1609.344;
    }
    const double ahead = -double(loss);
    // Forwards, x is the time left from the rejoin point to the section's end, so distances are
    // taken back from that end. 400 m into a 1000 m section of 20000 ticks leaves 12000; going
    // 5000 ahead leaves 7000, or 350 m before the end, at 650 m.
    int x = len > 0 ? roundInt((len - (d - here.StartDistance)) / len * t - ahead) : 0;
    if (x >= 0)
        return t > 0 ? here.StartDistance + len - x / t * len : here.StartDistance + len;
    int32_t s = o;
    for (int32_t steps = 0; x < 0; ++steps) {
        s = nextInChain(sections, reference, s, sections[s].EndLine, false);
        if (s < 0 || steps > limit)
            return std::nullopt;
        x += roundInt(sectionTime(reference, s));
    }
    const double sLen = sections[s].Length * 1609.344;
    return sections[s].StartDistance + sLen - x / sectionTime(reference, s) * sLen;
}

std::optional<std::pair<double, double>> PostPitSpan(const TCompetitorInfo& car, const TLapTimes& reference,
                                                     const DynArray<TSectionData>& sections, const TPostPitSettings& settings)
{
    int64_t loss = settings.Loss;
    // A loss of 150000 with a lap of 60000 shrinks to 30000. A loss of exactly one lap stays, and
    // a last lap time below 1 skips the loop, which could otherwise run without end.
    while (car.LastLapTime >= 1 && loss > car.LastLapTime)
        loss -= car.LastLapTime; // whole laps change nothing on the map
    const std::optional<double> a = PostPitRejoinPoint(car, reference, sections, loss, settings);
    // The range is added to the reduced loss, so both points start from the same base. A negative
    // range can push the sum below zero, and B is then sought ahead of the car.
    const std::optional<double> b = PostPitRejoinPoint(car, reference, sections, loss + settings.Range, settings);
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

TPostPitBand PostPitBandPaths(double start, double extent, int pointCount, int step)
{
    TPostPitBand band;
    const int last = pointCount - 1;
    step = std::max(step, 1);
    // Fewer than two points cannot form a line; the band comes back with neither dot nor paths.
    if (last < 1)
        return band;
    const int from = roundInt(start);
    // Indices past the end wrap by `last`, not by the point count, which treats the last point as
    // the first one again: with last = 100, 103 becomes 3 while 100 stays.
    const auto wrap = [last](int i) { return i > last ? i % last : std::max(i, 0); };
    if (extent > step) {
        const int k = roundInt(std::abs(extent)) / step;
        std::vector<int> path;
        for (int j = 0; j < k; ++j)
            path.push_back(wrap(from + j * step));
        // The exact end takes the place of the final step: from 200 with extent 35 and step 10 the
        // path is 200, 210, 220, 235. Past the end of the outline it falls back to whole steps,
        // wrapped.
        path.push_back(start + extent <= last ? roundInt(start + extent) : (from + k * step) % last);
        band.Paths.push_back(std::move(path));
    } else if (extent < 0) {
        // Across start/finish: up to the end of the outline, then on from point 0.
        extent += last;
        // With last = 1000, start 980 and extent -960 the band is 40 long, so k is 4: the first
        // piece is 980, 990, 1000 and the second 0, 10, 20.
        const int k = roundInt(std::abs(extent)) / step;
        std::vector<int> first;
        for (int i = from; i <= last && int(first.size()) < k + 1; i += step)
            first.push_back(i);
        // Counted before the padding below, because the second piece must make up for the steps
        // that found no room here.
        const int onFirst = int(first.size());
        while (int(first.size()) < k + 1)
            first.push_back(last);
        if (first.back() != last)
            first.push_back(last);
        band.Paths.push_back(std::move(first));
        // The rest of the band: as many steps as the first piece did not take.
        std::vector<int> second;
        // The upper bound of at least 1 gives the second piece two points or more, enough for a
        // line.
        for (int j = 0; j <= std::max(k + 1 - onFirst, 1); ++j)
            second.push_back(std::min(j * step, last));
        band.Paths.push_back(std::move(second));
    } else {
        // Reached for extents from 0 up to one step, which are too short for a path.
        band.Dot = true;
        band.DotIndex = start < 0 ? 0 : std::min(int(std::trunc(start)), last);
    }
    return band;
}

// ---- on the map ---------------------------------------------------------------------------------

void TfrmCarTracker::DrawPostPitCar(QPainter& painter, QString carNumber, int64_t loss, int64_t range, TColor colour)
{
    const QString& status = DisplaySessionInfo.TrackStatus;
    if (status.isEmpty() || !QStringLiteral("GKY").contains(status.front()))
        return;
    if (carNumber.isEmpty())
        carNumber = OwnCar.CarNumber;
    if (carNumber.isEmpty())
        return;
    TPostPitSettings settings;
    // -1 selects the program's own pit stop time and range, so it cannot be passed as a real
    // value.
    settings.Loss = loss == -1 ? PitStopTime : loss;
    settings.Range = range == -1 ? PitStopRange : range;
    settings.FuelFlowRate = FuelFlowRate;
    settings.FuelCapacity = FuelCapacity;
    settings.TimeResolution = std::max(DisplaySessionInfo.TimeResolution, 1);
    // Looked up without adding: a typed number the session does not have draws nothing.
    const int32_t c = FindOrAddCompetitor(carNumber, -1, false);
    if (!DisplayCompetitors.isValidIndex(c) || !View.DisplayPostPitCar)
        return;
    const TCompetitorInfo& car = DisplayCompetitors[c];
    if (car.Status != QLatin1String("Active"))
        return;
    const TLapTimes* reference = PostPitReference(car, status);
    if (!reference)
        return;
    const std::optional<std::pair<double, double>> span = PostPitSpan(car, *reference, LiveTrackData.Sections, settings);
    if (!span)
        return;
    const auto [a, b] = *span;
    // The band is drawn in driving direction, so it starts at the rearmost point: B for a positive
    // range, A for a negative one. With A at 20 and B at 980 the extent is -960, and that negative
    // sign tells PostPitBandPaths that the band crosses start/finish.
    if (settings.Range == 0)
        DrawPostPitBand(painter, colour, a, 0);
    else if (settings.Range > 0)
        DrawPostPitBand(painter, colour, b, a - b);
    else
        DrawPostPitBand(painter, colour, a, b - a);
}

void TfrmCarTracker::DrawPostPitBand(QPainter& painter, TColor colour, double start, double extent)
{
    if (colour < 0)
        colour = PostPitCarColor;
    const std::vector<QPoint>& points = View.TrackScreenPoints;
    if (points.empty())
        return;
    const TPostPitBand band = PostPitBandPaths(start, extent, int(points.size()), std::max(Style.SmoothFactor, 10));
    if (band.Dot) {
        TCarPicture dot;
        dot.Shown = true;
        dot.Point = points[size_t(band.DotIndex)];
        dot.Shape = TCarShape::Circle;
        dot.Size = PostPitSize;
        dot.Fill = Color32(colour) | 0xFF000000u;
        dot.Outline = 0xFF000000u;
        PaintCar(painter, dot, Style.CarFont.Font, EdgeWidth, 0);
        return;
    }
    // The colour's own alpha is replaced by 0xBF, 191 of 255, so the track stays visible through
    // the band; the dot above is opaque.
    const uint32_t fill = (Color32(colour) & 0x00FFFFFFu) | 0xBF000000u;
    for (const std::vector<int>& path : band.Paths) {
        // A failure in one piece shows in the window title and does not stop the next piece.
        try {
            QPainterPath line;
            for (size_t i = 0; i < path.size(); ++i) {
                const QPoint p = points[size_t(std::clamp(path[i], 0, int(points.size()) - 1))];
                if (i == 0)
                    line.moveTo(p);
                else
                    line.lineTo(p);
            }
            QPainterPathStroker stroker;
            // setPostPitSize accepts any whole number, so the width is held to at least 1 here.
            stroker.setWidth(std::max(PostPitSize, 1));
            stroker.setJoinStyle(Qt::MiterJoin);
            stroker.setCapStyle(Qt::FlatCap);
            const QPainterPath grown = stroker.createStroke(line).simplified();
            painter.fillPath(grown, QColor::fromRgba(fill));
        } catch (...) {
            setWindowTitle(QStringLiteral("error"));
        }
    }
}

void TfrmCarTracker::setPostPitSize()
{
    const QString answer = MapInputText(QStringLiteral("set Post Pit Car Size"),
                                        QStringLiteral("Enter pixels wide to draw Post Pit Car"), QString::number(PostPitSize));
    // Cancel returns the current size as text and so changes nothing; text that is not a whole
    // number is dropped.
    bool ok = false;
    const int value = answer.trimmed().toInt(&ok);
    if (ok)
        PostPitSize = value;
}

void TfrmCarTracker::OpenPostPitSettings()
{
    if (QWidget* window = StartupWindow("frmPostPitCar"))
        window->show();
}
