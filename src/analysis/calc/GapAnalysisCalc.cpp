/*
 * Turns lap rows and entry texts into the gap chart's numbers, keeping no state between calls.
 * Times are whole ticks, `resolution` of them to a millisecond. Leader rows feed GreenLapAverage
 * and CautionOffsets; PaceLap takes the average, and AverageModeGap reads the offsets through
 * OffsetAt, which tolerates an index outside the table.
 */
#include "analysis/calc/GapAnalysisCalc.h"

#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace graph {

int64_t TGreenLapAverage::rounded() const
{
    if (Count <= 0)
        return 0;
    // Integer division truncates, so the remainder decides the rounding: 5 / 2 gives q = 2, even,
    // and stays; 7 / 2 gives 3, odd, and becomes 4. The step takes the sign of Sum, so -7 / 2
    // becomes -4.
    int64_t q = Sum / Count;
    const int64_t r = Sum % Count;
    const int64_t twice = 2 * (r < 0 ? -r : r);
    if (twice > Count || (twice == Count && (q % 2) != 0))
        q += (Sum < 0 ? -1 : 1);
    return q;
}

TGreenLapAverage GreenLapAverage(std::span<const TLeaderLapRow> rows)
{
    TGreenLapAverage g;
    for (size_t n = 1; n < rows.size(); ++n) {
        const TLeaderLapRow& r = rows[n];
        if (r.Known && r.LapTime > 0 && !r.Yellow && r.Timed && !r.PrevYellow) {
            g.Sum += r.LapTime;
            ++g.Count;
        }
    }
    return g;
}

std::vector<int64_t> CautionOffsets(std::span<const TLeaderLapRow> rows, int32_t lapOrderLength, int32_t extrapolate,
                                    bool cautionOffset, int64_t avg)
{
    if (lapOrderLength < 2)
        return {};
    std::vector<int64_t> offsets(size_t(lapOrderLength) + size_t(std::max(extrapolate, 0)), 0);
    if (!cautionOffset)
        return offsets;
    // Each entry starts from the one before, so the loss accumulates; entries past the rows or the
    // lap order just carry the last total on.
    for (size_t n = 1; n < offsets.size(); ++n) {
        offsets[n] = offsets[n - 1];
        if (n >= rows.size() || n >= size_t(lapOrderLength))
            continue;
        const TLeaderLapRow& r = rows[n];
        if (!r.Known || r.LapTime <= 0 || !(r.Yellow || r.PrevYellow))
            continue;
        const int64_t average = r.AverageLapTime;
        // Cross-multiplied to stay in integers: with an average of 60000, a lap of 75000 gives
        // 300000 on both sides and is skipped, while 75001 counts.
        if (r.LapTime * 4 <= average * 5) // not above 1.25 x the average
            continue;
        if (n > 1 && r.LapTime > 2 * average)
            offsets[n] += r.ElapsedTime - r.PrevElapsedTime - avg;
        else
            offsets[n] += r.LapTime - avg;
    }
    return offsets;
}

int64_t OffsetAt(std::span<const int64_t> offsets, int64_t index)
{
    if (offsets.empty() || index < 0)
        return 0;
    return index < int64_t(offsets.size()) ? offsets[size_t(index)] : offsets.back();
}

TPaceLap PaceLap(int32_t userAverage, const TGreenLapAverage& green, bool leaderValid, const QString& leaderCarNo,
                 int64_t leaderElapsed, int32_t leaderLaps, int64_t lastOffset, int32_t resolution, int decimals)
{
    const int32_t res = std::max(resolution, 1);
    TPaceLap p;
    char16_t text[48];
    const auto seconds = [&](int64_t ticks, int precision) {
        return QString(reinterpret_cast<const QChar*>(text), FormatFixedTicks(text, ticks, res, precision, decimals));
    };
    // The test of leaderLaps also guards the division below. Without a user average the fallback
    // passes userAverage through as it is, so 0 stays 0.
    if (userAverage > 0 || green.Count <= 0 || !leaderValid || leaderLaps <= 0) {
        p.PaceLapTime = userAverage;
        p.TitleLine = QStringLiteral("(User:") + seconds(p.PaceLapTime, 6) + QStringLiteral(" s)");
        return p;
    }
    p.PaceLapTime = (leaderElapsed - lastOffset) / leaderLaps;
    p.TitleLine = QStringLiteral("(Car ") + leaderCarNo + QLatin1Char(':') + seconds(p.PaceLapTime, 6)
        + QStringLiteral(" s, Green Lap Average=")
        + FormatFixedSeconds(green.mean() / 1000.0 / res, 7, decimals) + QStringLiteral(" s)");
    return p;
}

int64_t AverageModeGap(int64_t paceLapTime, int32_t lap, int64_t elapsed, std::span<const int64_t> offsets,
                       int32_t leaderLap)
{
    // The later of the two laps picks the offset. With a pace lap of 100000, lap 10, elapsed
    // 1005000 and offset 8000 the gap is 3000: positive means ahead of the pace car.
    const int64_t offset = OffsetAt(offsets, lap < leaderLap ? leaderLap : lap);
    return paceLapTime * lap - elapsed + offset;
}

TVirtualEntry ParseVirtualEntry(const QString& entry)
{
    TVirtualEntry v;
    const qsizetype l = entry.indexOf(QLatin1Char('L'));
    // The second search starts at index 1, so a lone "L" is not a lap-down entry with an empty
    // car; "12L" gives car "12".
    if (l >= 0 && entry.indexOf(QLatin1Char('L'), 1) >= 0) {
        v.LapDown = true;
        v.LapDownCar = entry.left(l).trimmed();
    }
    const qsizetype g = entry.indexOf(QLatin1Char('G'));
    if (g >= 0) {
        v.Offset = true;
        v.OffsetCar = entry.left(g).trimmed();
        v.OffsetText = entry.mid(g + 1);
    }
    v.BehindLeader = entry == QLatin1String("L");
    return v;
}

int64_t OffsetTicks(const QString& text, int32_t resolution)
{
    double seconds = 0;
    if (!TryParseDouble(QStringView(text).trimmed(), seconds) || !std::isfinite(seconds))
        return 0;
    const double ticks = RoundHalfEven(seconds * 1000.0 * std::max(resolution, 1));
    // A day's worth either way is far beyond any chart.
    constexpr double kLimit = 1e15;
    // Clamped before the cast, because converting a double outside the int64_t range is undefined.
    return int64_t(std::clamp(ticks, -kLimit, kLimit));
}

int32_t LapLineCount(int32_t maxLapsBehind, double gapHigh, double gapLow, int32_t resolution, int64_t elapsed,
                     int32_t laps)
{
    if (laps <= 0 || elapsed <= 0)
        return 0;
    const int64_t meanLap = int64_t(RoundHalfEven(double(elapsed) / laps));
    if (meanLap <= 0)
        return 0;
    const double maxAbs = std::max(gapHigh, -gapLow);
    double span = RoundHalfEven(maxAbs * 1000.0 * std::max(resolution, 1));
    if (!std::isfinite(span) || span < 0)
        span = 0;
    // Whole mean laps that fit in the span: gaps of 30 and -250 s at resolution 1 give 250000
    // ticks, so 2 lines for a mean lap of 100000.
    const int64_t byGap = int64_t(std::min(span, 1e15)) / meanLap;
    const int64_t n = std::max<int64_t>(maxLapsBehind, byGap);
    return int32_t(std::clamp<int64_t>(n, 0, laps));
}

} // namespace graph
