/*
 * Turns a driver's stint rows into the figures, texts, colours and column widths of a report,
 * without touching a window. Rows sorted as DriveTimesOrderBy asks are split by
 * GroupDriveTimeRows, and each group goes through DriveTimeFigures together with the clock,
 * options and class limits. Sums are kept in ticks and become seconds only at the end, for
 * DriveTimesCellText to format. Nothing is remembered between calls, so the sort order, the
 * grouping flag and ReverseStints must agree from one step to the next.
 */
#include "analysis/calc/DriveTimes.h"

#include "util/TextUtils.h"
#include "util/TimeFormat.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kRunning = QStringLiteral("RUNNING");
// Stands in for "RUNNING" when the stint cannot be timed: no start, an end already set, or a clock
// past its limit. The exclamation mark tells it apart from a stored "COMPLETED".
const QString kCompletedMark = QStringLiteral("COMPLETED!");

int64_t roundTicks(double ticks)
{
    return int64_t(std::llround(ticks));
}

// Cuts toward zero, so 10.9 gives 10 where roundTicks gives 11. The last-window sum C uses this
// one, the other sums use roundTicks.
int64_t truncTicks(double ticks)
{
    return int64_t(std::trunc(ticks));
}

// With 10 ticks per millisecond, 36,000,000 ticks are 3600 s. The resolution must not be 0;
// callers pass a value already raised to at least 1.
double seconds(int64_t ticks, int32_t resolution)
{
    return double(ticks) / 1000.0 / resolution;
}

bool sameGroup(const TDriveStintRow& a, const TDriveStintRow& b, bool byDriverAndCar)
{
    return a.DriverName == b.DriverName && (!byDriverAndCar || a.Number == b.Number);
}

} // namespace

bool DriveWindowActive(const TDriveTimesOptions& options, const TDriveTimesClock& clock)
{
    return options.DriveTimeWindow > 0 && options.DriveTimeMax > 0 && double(options.DriveTimeWindow) < clock.SessionLength;
}

// Walks the rows once to build T (all driving), A and B (the current window) and C (the session's
// last window), then projects D if asked, and finally converts to seconds. The running stint
// reaches T through exactly one of the two status rules, chosen by ReverseStints.
TDriveTimeFigures DriveTimeFigures(const std::vector<TDriveStintRow>& rows, const TDriveTimesClock& clock,
                                   const TDriveTimesOptions& options, const std::optional<TClassLimits>& limits)
{
    TDriveTimeFigures f;
    const int32_t res = clock.Resolution > 0 ? clock.Resolution : 1;
    const double now = clock.Now;
    const int64_t roundNow = roundTicks(now);
    const bool active = DriveWindowActive(options, clock);
    const int64_t W = options.DriveTimeWindow;
    const int64_t M = options.DriveTimeMax;
    const double ws = now - double(W);                    // the start of the current window
    const double lws = clock.SessionLength - double(W);   // the start of the session's last window
    const bool clockUsable = clock.ElapsedSeconds < kElapsedSecondsLimit;

    // A running stint counts up to the clock, and nothing while the session clock (the feed's
    // last heartbeat) is still short of the crossing that began it.
    const auto upToNow = [&](int64_t start) { return std::max<int64_t>(roundTicks(now - double(start)), 0); };

    int64_t& T = f.T;
    int64_t& A = f.A;
    int64_t& B = f.B;
    int64_t& C = f.C;
    int64_t& D = f.D;

    // Rule 1: the first row is the driver's latest stint.
    if (options.ReverseStints && !rows.empty()) {
        const TDriveStintRow& first = rows.front();
        if (first.Status) {
            f.Status = *first.Status;
            if (*first.Status == kRunning) {
                if (first.StartTime && *first.StartTime >= 0 && !first.EndTime && clockUsable)
                    T += upToNow(*first.StartTime);
                else
                    f.Status = kCompletedMark;
            }
        }
    }

    for (const TDriveStintRow& row : rows) {
        std::optional<int64_t> S;
        std::pair<std::optional<double>, std::optional<double>> pair;
        const int64_t start = row.StartTime.value_or(0);
        if (row.StartTime) {
            pair.first = seconds(*row.StartTime, res);
            S = *row.StartTime;
        }
        if (row.EndTime) {
            pair.second = seconds(*row.EndTime, res);
            T += *row.EndTime - start;
            // With S emptied, rule 2 cannot add a finished stint a second time as a running one.
            S.reset();
        } else if (!row.Status || *row.Status != kRunning) {
            f.StintWithoutEnd = true;
        }
        f.Stints.push_back(pair);

        // A takes all driving inside the window, B only stints that began after its start. With
        // now 100 and a window of 60, the window starts at 40: a stint from 30 to 50 adds 10 to A
        // alone, one from 60 to 80 adds 20 to both, and one running since 90 adds 10 to both, so A
        // is 40 and B is 30.
        if (active) {
            if (double(start) <= ws) {
                const double from = std::max(ws, 0.0);
                if (row.EndTime && double(*row.EndTime) > ws)
                    A += roundTicks(double(*row.EndTime) - from);
                else if (!row.EndTime)
                    A += roundTicks(now - from);
            } else {
                const int64_t d = row.EndTime ? *row.EndTime - start : upToNow(start);
                A += d;
                B += d;
            }
            // C stays 0 until the session's last window has begun. In a session of 240 with a
            // window of 60 that is at 180: at 200, a stint from 170 to 190 adds 10 and one running
            // since 195 adds 5.
            if (lws <= now) {
                if (double(start) <= lws) {
                    if (!row.EndTime)
                        C += truncTicks(now) - truncTicks(lws);
                    else if (double(*row.EndTime) > lws)
                        C += *row.EndTime - truncTicks(lws);
                } else {
                    if (!row.EndTime)
                        C += std::max<int64_t>(truncTicks(now) - start, 0);
                    else if (double(*row.EndTime) > lws)
                        C += *row.EndTime - start;
                }
            }
        }

        // Rule 2: each row in turn, so the latest stint decides.
        if (!options.ReverseStints) {
            if (row.Status)
                f.Status = *row.Status;
            if (f.Status && *f.Status == kRunning) {
                if (S && clockUsable)
                    T += upToNow(*S);
                else
                    f.Status = kCompletedMark;
            }
        }
    }

    // Looks for P, the moment the driver reaches the limit if driving from now on. With now 100, a
    // window of 60, a limit of 50 and a finished stint from 75 to 95, A is 20 and P starts at 130.
    // Stints starting after 70 count, so D is 20 plus the 30 from now to P; that is 50, and the
    // search ends.
    if (options.ProjectTimeInWindow && active) {
        int64_t P = roundTicks(now + double(M) - double(A));
        D = 0;
        // Each pass moves P on by the driving still allowed; the bound only guards a pathological clock.
        for (int pass = 0; pass < 100000 && D < M && double(P) < now + double(M); ++pass) {
            D = 0;
            for (const TDriveStintRow& row : rows) {
                const int64_t start = row.StartTime.value_or(0);
                // A stint counts in full once it starts after the projected window's start, and
                // not at all otherwise. As P moves on, older stints drop out and free driving
                // time.
                if (start > P - W)
                    D += row.EndTime ? *row.EndTime - start : P - start;
            }
            if (!f.Status || *f.Status != kRunning)
                D += P - roundNow; // the driver is taken to get in now
            P += std::max<int64_t>(M - D, 0);
        }
        // D changes meaning here so that M - D below is the time from now to P, at most M. In the
        // example above D becomes 20, and 30 is left.
        D = std::max<int64_t>(M - (P - roundNow), 0);
    }

    // A limit of 0 is a limit switched off: no time to it, where the time
    // to 0 read as the whole drive time over a limit (red, negative).
    if (limits && limits->MaxTime > 0)
        f.TimeToMax = seconds(limits->MaxTime - T, res);
    if (limits && limits->MinTime > 0)
        f.TimeToMin = seconds(limits->MinTime - T, res);
    if (active) {
        // The latest start that still uses up the allowance. In a session of 86,400 s with 14,400
        // s allowed and 3,600 s driven in the last window, 10,800 s remain, so it is 75,600 s.
        f.LastStint = clock.SessionDurationSeconds - seconds(M - C, res);
        if (options.ProjectTimeInWindow)
            f.TimeInWindow = seconds(M - D, res);
        else if (A > M)
            f.TimeInWindow = seconds(M - A, res);
        else
            f.TimeInWindow = seconds(M - B, res);
    } else {
        f.TimeInWindow = 0;
    }
    f.TotalTime = seconds(T, res);
    return f;
}

// The name and number come first so that a driver's rows lie next to each other, as
// GroupDriveTimeRows needs. The direction of StartTime must match ReverseStints, because rule 1 in
// DriveTimeFigures takes the first row as the latest.
QString DriveTimesOrderBy(bool byDriverAndCar, bool reverseStints)
{
    QString clause = QStringLiteral(" ORDER BY DriverName ASC, ");
    if (byDriverAndCar)
        clause += QStringLiteral("Number ASC, ");
    clause += reverseStints ? QStringLiteral("StartTime DESC") : QStringLiteral("StartTime ASC");
    return clause;
}

std::vector<std::vector<TDriveStintRow>> GroupDriveTimeRows(const std::vector<TDriveStintRow>& rows, bool byDriverAndCar)
{
    std::vector<std::vector<TDriveStintRow>> groups;
    for (const TDriveStintRow& row : rows) {
        if (!row.DriverName)
            continue;
        // Only neighbouring rows are joined: drivers A, A, B, A would give three groups. A new
        // group gets its row at once, so front() always has one to compare with. A skipped row
        // without a name does not split a group.
        if (groups.empty() || !sameGroup(groups.back().front(), row, byDriverAndCar))
            groups.emplace_back();
        groups.back().push_back(row);
    }
    return groups;
}

// Different texts can end in the same name: "Pro-Am" and "Pro_Am" both become "Pro_Am" before the
// file name step.
QString DriveTimesEntryName(const QString& text)
{
    QString name = text;
    name.replace(QLatin1Char('-'), QLatin1Char('_')).remove(QLatin1Char(' '));
    return QStringLiteral("mnu") + CleanFileName(name);
}

bool IsDriveTimesDuration(const QString& field)
{
    return field == QLatin1String("TotalTime") || field == QLatin1String("TimeToMax")
        || field == QLatin1String("TimeToMin") || field == QLatin1String("TimeInWindow");
}

namespace {

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(TColor color)
{
    const TColor c = ColorToRGB(color);
    // Undoes the sRGB transfer curve, because luminance adds up only in linear light. The curve is
    // a straight line near black and a power above it.
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(ColorRed(c)) + 0.7152 * linear(ColorGreen(c)) + 0.0722 * linear(ColorBlue(c));
}

// The WCAG AA minimum contrast for normal-size text.
constexpr double kReadableContrast = 4.5;

} // namespace

double ColorContrastRatio(TColor a, TColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The larger value goes on top, so the order of the arguments does not matter. The 0.05 keeps
    // the divisor above 0 for black: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TColor DriveTimesTextColor(TColor background, TColor text)
{
    const TColor back = ColorToRGB(background);
    const TColor fore = ContrastTextColor(back, text);
    if (ColorContrastRatio(back, fore) >= kReadableContrast)
        return fore;
    // Black or white stands out from any background by at least 4.58:1, so the mix gets there.
    const TColor end = ColorContrastRatio(back, clWhite) >= ColorContrastRatio(back, clBlack) ? clWhite : clBlack;
    constexpr int kSteps = 32;
    // Goes from the least mixing upward and stops at the first readable colour, which keeps the
    // most hue. The full mix is not tried in the loop, since it is the end colour returned after
    // it.
    for (int step = 1; step < kSteps; ++step) {
        // Multiplies before dividing, as step / kSteps alone would be 0 in integers: from 200 to
        // 255 at step 8 gives 200 + 440 / 32 = 213.
        const auto mix = [&](int from, int to) { return from + (to - from) * step / kSteps; };
        const TColor mixed = RGBToColor(mix(ColorRed(fore), ColorRed(end)), mix(ColorGreen(fore), ColorGreen(end)),
                                        mix(ColorBlue(fore), ColorBlue(end)));
        if (ColorContrastRatio(back, mixed) >= kReadableContrast)
            return mixed;
    }
    return end;
}

QString DriveTimesCellText(const QString& field, const QVariant& value, const TDriveTimesCellOptions& options)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (IsDriveTimesDuration(field)) {
        const double v = value.toDouble();
        // Hours win over the other formats: 5400 s shows as "1.50" whether or not milliseconds are
        // asked for.
        if (options.ShowHours)
            return QString::number(v / 3600.0, 'f', 2);
        const bool ms = options.ExpandTotalTime && field == QLatin1String("TotalTime");
        return FormatTimeValue(true, ms ? 3 : 0, v);
    }
    if (field == QLatin1String("LastStint") || field.startsWith(QLatin1String("Stint_"))) {
        const double v = value.toDouble();
        // A negative session time means there is none and shows as blank, unlike a duration, where
        // the sign marks an overrun.
        if (v < 0)
            return {};
        if (options.ShowHours)
            return QString::number(v / 3600.0, 'f', 2);
        if (options.TimesInTOD)
            return FormatTimeValue(false, 0, std::fmod(options.StartSeconds + v, 86400.0));
        return FormatTimeValue(false, 3, v);
    }
    return value.toString();
}

QString DriveTimeCaption(const QString& base, int64_t ticks, int32_t resolution)
{
    if (ticks <= 0)
        return base;
    const int32_t res = resolution > 0 ? resolution : 1;
    // The resolution is widened before the multiplication so that a large one cannot overflow 32
    // bits. At 10 ticks per millisecond, 144,000,000 ticks give 4 whole hours.
    const int64_t wholeHours = ticks / (int64_t(res) * 3600000);
    const double hours = double(ticks) / 3600.0 / 1000.0 / res;
    // A whole number of hours is written as that number (the time formatter would read it as seconds).
    const QString number = hours == double(wholeHours) ? QString::number(wholeHours)
                                                       : FormatTimeValue(true, 0, double(ticks) / 1000.0 / res);
    return base + QStringLiteral(" (") + number + QStringLiteral("h)");
}

// The first matching test decides, so the order matters: any field with "Time" in its name is
// settled in that block and never reaches the stint rules.
TDriveTimesColumnRule DriveTimesResetRule(const QString& field, const TDriveTimesLayoutState& s)
{
    const QString time = QStringLiteral("00:00:00");
    if (field == QLatin1String("Car"))
        return {QStringLiteral("000"), true};
    if (field == QLatin1String("Driver"))
        return {QString(16, QLatin1Char('X')), true};
    if (field == QLatin1String("Class"))
        return {QStringLiteral("XXXXX"), true};
    if (field.contains(QLatin1String("Time"))) {
        TDriveTimesColumnRule r{time, true};
        if (field == QLatin1String("TotalTime") && s.ExpandTotalTime)
            r.Sample = QStringLiteral("00:00:00.000");
        if (field == QLatin1String("TimeToMax"))
            r.Visible = s.MaxTime > 0;
        else if (field == QLatin1String("TimeToMin"))
            r.Visible = s.MinTime > 0;
        else if (field == QLatin1String("TimeInWindow"))
            r.Visible = double(s.DriveTimeWindow) < s.SessionLengthTicks && s.DriveTimeMax > 0;
        return r;
    }
    if (field == QLatin1String("Status"))
        return {time, true};
    if (field == QLatin1String("LastStint"))
        return {time, s.LastWindow};
    if (field == QLatin1String("Rating"))
        return {time, s.HasRating};
    // Hides the earlier stints through an empty sample, not through Visible. The underscore after
    // the 1 matters: without it "Stint_10_" would pass for the latest stint and stay wide.
    if (s.HidePreviousStints && s.ReverseStints && field.contains(QLatin1String("Stint_"))
        && !field.contains(QLatin1String("Stint_1_")))
        return {QString(), true};
    return {QStringLiteral("00:00:00.000"), true};
}

// Differs from the reset rule in that columns are narrowed by sample only: TotalTime ignores
// ExpandTotalTime, LastStint falls through to the long default, and Visible stays true throughout.
TDriveTimesColumnRule DriveTimesCreationRule(const QString& field, const TDriveTimesLayoutState& s)
{
    if (field == QLatin1String("Car"))
        return {QStringLiteral("000"), true};
    if (field == QLatin1String("Driver"))
        return {QString(16, QLatin1Char('X')), true};
    if (field == QLatin1String("Class"))
        return {QStringLiteral("XXXXX"), true};
    if (field.contains(QLatin1String("Time")))
        return {QStringLiteral("00:00:00"), true};
    if (field == QLatin1String("Status"))
        return {QStringLiteral("COMPLETED"), true};
    // The rating column gets a width only from two menu entries up; below that the empty sample
    // hides it.
    if (field == QLatin1String("Rating"))
        return {s.RatingEntries >= 2 ? QStringLiteral("COMPLETED") : QString(), true};
    if (s.HidePreviousStints && s.ReverseStints && field.contains(QLatin1String("Stint_"))
        && !field.contains(QLatin1String("Stint_1_")))
        return {QString(), true};
    return {QStringLiteral("00:00:00.000"), true};
}
