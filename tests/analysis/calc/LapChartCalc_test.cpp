// The lap charts' figures by table: point colours, values and speeds, the
// range test, x values and labels, the time-range bounds, the fastest-first
// sort and the running averages.

#include "analysis/calc/LapChartCalc.h"

#include <gtest/gtest.h>

namespace {

using namespace graph;

// Fills the fields most rules read; TOD, ElapsedTime and GapOnTrack keep their defaults, and a
// test that needs them sets them afterwards.
TLapRow row(int32_t lap, int64_t time, const char* lapStatus = "", const char* trackStatus = "",
            const char* tire = "", bool p2p = false)
{
    TLapRow r;
    r.Lap = lap;
    r.Time = time;
    r.LapStatus = QString::fromLatin1(lapStatus);
    r.TrackStatus = QString::fromLatin1(trackStatus);
    r.TireType = QString::fromLatin1(tire);
    r.P2PUsed = p2p;
    return r;
}

// The rules run in sequence and a later match overwrites an earlier colour: yellow, then pit, then
// tyre. Push-to-pass is the exception, as its lime ends the choice before the tyre is looked at.
TEST(LapChartCalc, PointColoursLaterRulesWin)
{
    const TColor alternate = 0x123456;
    TColorRules all;
    all.YellowLaps = all.PitStops = all.P2PLaps = all.TireType = true;
    all.AlternateTire = alternate;
    TColorRules yellowPit;
    yellowPit.YellowLaps = yellowPit.PitStops = true;
    TColorRules rows = yellowPit;
    // Database rows compare the track status as a whole, so "YC" is yellow for a lap from the live
    // data and stays in the series colour here.
    rows.YellowByPrefix = false;
    TColorRules none;
    const struct {
        const char* what;
        TColorRules rules;
        TLapRow lap;
        // With the tyre rule on, a tyre that is neither alternate nor wet turns the point black
        // instead of leaving the earlier colour. The pit lap on alternates gets the alternate
        // colour and the yellow lap on wets gets aqua, both over the rules before.
        TColor want;
    } cases[] = {
        {"no rule", none, row(1, 1, "P", "Y", "W", true), clLapSeries},
        {"yellow and pit: red", yellowPit, row(1, 1, "P", "Y"), clLapRed},
        {"yellow by prefix", yellowPit, row(1, 1, "", "YC"), clLapYellow},
        {"database rows: exactly Y", rows, row(1, 1, "", "YC"), clLapSeries},
        {"database rows: Y", rows, row(1, 1, "", "Y"), clLapYellow},
        {"pit is exactly P", yellowPit, row(1, 1, "PI"), clLapSeries},
        {"p2p lime skips the tyre", all, row(1, 1, "", "", "Alternate", true), clLapLime},
        {"alternate", all, row(1, 1, "P", "", "Alternate"), alternate},
        {"wets", all, row(1, 1, "", "Y", "Wets"), clLapAqua},
        {"primary black", all, row(1, 1, "", "", "Primary"), clLapBlack},
        {"unknown black", all, row(1, 1, "", "", "Unknown"), clLapBlack},
        {"lower case w is no wet", all, row(1, 1, "", "", "wet"), clLapBlack},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LapPointColor(c.rules, c.lap), c.want) << c.what;
}

TEST(LapChartCalc, ValuesAndSpeeds)
{
    // The fields are track length in miles, metric, ticks per millisecond and session start in
    // ticks.
    TLapUnits metric{2.5, true, 1, 0};
    TLapUnits miles{2.5, false, 1, 0};
    // 2.5 miles in 40 s is 2.5 * 3600 / 40 = 225 mph, and times 1.609344 that is 362.1024 km/h.
    EXPECT_NEAR(LapYValue(true, 2.5, 40000, metric), 362.1024, 1e-9);
    EXPECT_NEAR(LapYValue(true, 2.5, 40000, miles), 225.0, 1e-9);
    // A section's own length, the session's track length only switching speed on.
    EXPECT_NEAR(LapYValue(true, 0.5, 9000, metric), 321.8688, 1e-9);
    EXPECT_NEAR(LapYValue(true, 0.5, 9000, miles), 200.0, 1e-9);
    EXPECT_DOUBLE_EQ(LapYValue(false, 2.5, 40000, metric), 40.0);
    // No track length: seconds under the speed titles; resolution 10 and 0 (read as 1).
    TLapUnits noLength{0, true, 10, 0};
    // 412000 ticks at ten per millisecond are 41.2 s. The length passed in does not bring speed
    // back when the session has none.
    EXPECT_DOUBLE_EQ(LapYValue(true, 2.5, 412000, noLength), 41.2);
    TLapUnits noRes{1, false, 0, 0};
    EXPECT_DOUBLE_EQ(LapYValue(false, 1, 41200, noRes), 41.2);
    // A lap without time gives speed 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(SpeedOver(1, 0, miles), 0);

    // Either flag alone lets 46.3 through a range of 40 to 45; with both off the range counts, and
    // its upper bound belongs to it.
    EXPECT_TRUE(InAxisRange(46.3, false, true, 40, 45));
    EXPECT_FALSE(InAxisRange(46.3, false, false, 40, 45));
    EXPECT_TRUE(InAxisRange(46.3, true, false, 40, 45));
    EXPECT_TRUE(InAxisRange(45, false, false, 40, 45));
}

TEST(LapChartCalc, XValuesAndLabels)
{
    const TLapUnits units{1, false, 1, 0};
    TLapRow lap = row(7, 1);
    // 312345 ms after midnight is 5 min 12.345 s: the compact label drops the hour and the
    // milliseconds, the full one keeps both. X itself is the fraction of a day, whichever label is
    // chosen.
    lap.TOD = 312345;
    lap.ElapsedTime = 3725000;
    // Time of day wins when both axis flags are on.
    EXPECT_EQ(XModeOf(true, true), TXMode::TimeOfDay);
    EXPECT_EQ(XModeOf(false, true), TXMode::Elapsed);
    EXPECT_EQ(XModeOf(false, false), TXMode::Lap);
    EXPECT_EQ(LapTimeLabelForm(true, false), TTimeLabel::FullMillis);
    EXPECT_EQ(LapTimeLabelForm(true, true), TTimeLabel::Compact);
    EXPECT_EQ(LapTimeLabelForm(false, false), TTimeLabel::Compact);

    TXValue x = LapXValue(TXMode::TimeOfDay, lap, units, TTimeLabel::Compact, false);
    EXPECT_DOUBLE_EQ(x.X, 312345 / 86400000.0);
    EXPECT_EQ(x.Label, QStringLiteral("5:12"));
    x = LapXValue(TXMode::TimeOfDay, lap, units, TTimeLabel::FullMillis, false);
    EXPECT_EQ(x.Label, QStringLiteral("00:05:12.345"));
    x = LapXValue(TXMode::Elapsed, lap, units, TTimeLabel::Compact, false);
    EXPECT_EQ(x.Label, QStringLiteral("1:02:05"));
    x = LapXValue(TXMode::Lap, lap, units, TTimeLabel::Compact, false);
    EXPECT_DOUBLE_EQ(x.X, 7);
    EXPECT_EQ(x.Label, QStringLiteral("7"));
    // A null time column: placed by the lap when asked, else at the axis' zero.
    lap.HasTOD = false;
    x = LapXValue(TXMode::TimeOfDay, lap, units, TTimeLabel::Compact, true);
    EXPECT_DOUBLE_EQ(x.X, 7);
    EXPECT_EQ(x.Label, QStringLiteral("7"));
    x = LapXValue(TXMode::TimeOfDay, lap, units, TTimeLabel::Compact, false);
    EXPECT_DOUBLE_EQ(x.X, 0);
}

TEST(LapChartCalc, TimeRangeBounds)
{
    // 36000 s * 1000 ms * 10 ticks is the start in the session's own ticks. The bounds below are
    // typed in seconds of the day, so the start has to be scaled back before the two are
    // subtracted.
    TLapUnits units{1, false, 10, 36000 * 1000 * 10}; // the session started at 10:00 at 0.1 ms
    TAxisBound b = TimeRangeBound(50400, TXMode::TimeOfDay, units);
    ASSERT_TRUE(b.HasValue);
    EXPECT_NEAR(b.Value, 0.5833333, 1e-7);
    b = TimeRangeBound(50400, TXMode::Elapsed, units);
    ASSERT_TRUE(b.HasValue);
    // 14:00 less the start at 10:00 is 14400 s, given as a fraction of a day like the elapsed
    // axis.
    EXPECT_NEAR(b.Value, 14400 / 86400.0, 1e-12);
    b = TimeRangeBound(30000, TXMode::Elapsed, units); // before the start: its distance
    EXPECT_NEAR(b.Value, 6000 / 86400.0, 1e-12);
    // Zero and negative seconds mean that no bound is set, and a lap axis has no use for a time,
    // so HasValue must be tested before Value is used.
    EXPECT_FALSE(TimeRangeBound(0, TXMode::TimeOfDay, units).HasValue);
    EXPECT_FALSE(TimeRangeBound(-5, TXMode::TimeOfDay, units).HasValue);
    EXPECT_FALSE(TimeRangeBound(50400, TXMode::Lap, units).HasValue);
    EXPECT_EQ(TitleWithSecondLine(QStringLiteral("Lap Times (s)"), QStringLiteral(" (Sorted)")),
              QStringLiteral("Lap Times (s)\n (Sorted)"));
}

// The sort accepts this local type, so it works on a point's X and Y without a chart; the label
// has to travel with its point.
struct P {
    double X;
    double Y;
    QString Label;
};

// Sorting replaces X by the rank from 0, so the lap number survives only in the label. Equal times
// keep their input order: lap 9 stays before lap 7, both at 40.8. The flag turns the order round,
// because the fastest speed is the largest value.
TEST(LapChartCalc, SortFastestFirst)
{
    std::vector<P> times{{10, 41.2, "10"}, {9, 40.8, "9"}, {8, 41.0, "8"}, {7, 40.8, "7"}};
    SortFastestFirst(times, false);
    ASSERT_EQ(times.size(), 4u);
    const double ys[] = {40.8, 40.8, 41.0, 41.2};
    const char* labels[] = {"9", "7", "8", "10"};
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_DOUBLE_EQ(times[i].X, double(i));
        EXPECT_DOUBLE_EQ(times[i].Y, ys[i]);
        EXPECT_EQ(times[i].Label, QLatin1String(labels[i]));
    }
    std::vector<P> speeds{{1, 200, "1"}, {2, 210, "2"}, {3, 205, "3"}};
    SortFastestFirst(speeds, true);
    EXPECT_DOUBLE_EQ(speeds[0].Y, 210);
    EXPECT_EQ(speeds[0].Label, QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(speeds[0].X, 0);
    EXPECT_DOUBLE_EQ(speeds[2].Y, 200);
}

TEST(LapChartCalc, RunningAveragesRestartAfterPit)
{
    const TLapUnits units{1, false, 1, 0};
    // Index 0 is no lap; lap 3 is the pit lap.
    std::vector<TLapRow> laps{row(0, 0), row(1, 40000), row(2, 42000), row(3, 50000, "P"),
                              row(4, 60000),   row(5, 41000), row(6, 43000)};
    TAverageOptions o;
    o.RestartAfterPit = true;
    o.MaxTicks = AverageLapCap(units);
    const std::vector<TAverageStep> steps = RunningAverages(laps, o, units);
    ASSERT_EQ(steps.size(), 6u);
    // The pit lap still counts in its own stint: (40 + 42 + 50) / 3 = 44. Lap 4 then stands alone
    // at 60 and is dropped again, so lap 5 starts afresh at 41 and lap 6 gives (41 + 43) / 2 = 42.
    const double want[] = {40, 41, 44, 60, 41, 42};
    for (size_t i = 0; i < steps.size(); ++i) {
        // Index is the place in the input, not in the result, so a step can be traced to its lap
        // even when laps were skipped.
        EXPECT_EQ(steps[i].Index, i + 1);
        EXPECT_DOUBLE_EQ(steps[i].Value, want[i]) << i;
    }
    EXPECT_EQ(steps[2].Count, 3);
    EXPECT_EQ(steps[5].Count, 2);
    // Without the restart (fastest-first lists, database rows) every lap adds up.
    o.RestartAfterPit = false;
    EXPECT_EQ(RunningAverages(laps, o, units).back().Count, 6);
}

TEST(LapChartCalc, RunningAveragesCapTowAndSpeed)
{
    // The cap is an hour less a tick at 1 ms, scaled by the resolution.
    TLapUnits ms{1, false, 1, 0};
    TLapUnits tenth{1, false, 10, 0};
    EXPECT_EQ(AverageLapCap(ms), 3599999);
    EXPECT_EQ(AverageLapCap(tenth), 35999990);
    TAverageOptions o;
    o.MaxTicks = AverageLapCap(ms);
    // A lap equal to the cap is left out and one tick less is taken. A lap left out gives no step,
    // so the only result points to index 2.
    std::vector<TLapRow> laps{row(0, 0), row(1, 3599999), row(2, 3599998)};
    std::vector<TAverageStep> steps = RunningAverages(laps, o, ms);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].Index, 2u);
    o.MaxTicks = AverageLapCap(tenth);
    // The lap is 4200000 ticks, more than the 1 ms cap of 3599999 but well below 35999990; with an
    // unscaled cap it would be lost.
    laps = {row(0, 0), row(1, 7 * 60 * 10000)}; // a 7-minute lap at 0.1 ms
    steps = RunningAverages(laps, o, tenth);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_DOUBLE_EQ(steps[0].Value, 420);

    // "Exclude Tow": a gap equal to the threshold is a tow, one above it is not.
    laps = {row(0, 0), row(1, 40000), row(2, 42000)};
    laps[1].GapOnTrack = 70000;
    laps[2].GapOnTrack = 70001;
    o.ExcludeTow = true;
    o.MinimumCleanGap = 70000;
    steps = RunningAverages(laps, o, ms);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].Index, 2u);
    EXPECT_EQ(steps[0].Count, 1);

    // Database rows start at index 0; speed over a mile.
    TAverageOptions rows;
    // The averages begin at index 1 by default, which would skip the single row here and give no
    // step.
    rows.First = 0;
    rows.Speed = true;
    const std::vector<TLapRow> one{row(1, 60000)};
    TLapUnits metric{1, true, 1, 0};
    TLapUnits miles{1, false, 1, 0};
    steps = RunningAverages(one, rows, metric);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NEAR(steps[0].Value, 96.56064, 1e-9);
    EXPECT_NEAR(RunningAverages(one, rows, miles)[0].Value, 60, 1e-9);
    EXPECT_DOUBLE_EQ(AverageValue(true, 60000, 1, TLapUnits{0, true, 1, 0}), 60); // no length: seconds
    // A count of zero gives 0 instead of a division by it.
    EXPECT_DOUBLE_EQ(AverageValue(false, 0, 0, ms), 0);
}

} // namespace
