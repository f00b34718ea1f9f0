// The gap chart's figures from plain lap rows, by table.

#include "analysis/calc/GapAnalysisCalc.h"
#include "analysis/calc/LapChartCalc.h"
#include "util/DecimalSeparatorGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace graph;

// A row that counts towards the green average as it stands: known, timed, and with neither yellow
// flag set. Tests then spoil one property at a time. Times are in ticks, milliseconds at
// resolution 1, and PrevElapsedTime is left for the caller to fill.
TLeaderLapRow Green(int64_t lapTime, int64_t et = 0)
{
    TLeaderLapRow r;
    r.Known = true;
    r.LapTime = lapTime;
    r.ElapsedTime = et;
    r.Timed = true;
    r.AverageLapTime = 40000;
    return r;
}

TEST(GapAnalysisCalc, GreenLapAverageCountsGreenTimedLapsAfterGreen)
{
    TLeaderLapRow yellow = Green(70000);
    yellow.Yellow = true;
    TLeaderLapRow afterYellow = Green(39000);
    afterYellow.PrevYellow = true;
    TLeaderLapRow untimed = Green(39000);
    untimed.Timed = false;
    TLeaderLapRow unknown = Green(39000);
    unknown.Known = false;
    const std::vector<TLeaderLapRow> rows = {Green(1), Green(40000), yellow, afterYellow, untimed, unknown, Green(41000),
                                             Green(0)};
    // Only the laps of 40000 and 41000 count. Each of the others fails one condition: yellow,
    // following a yellow lap, untimed, unknown, or a lap time of 0.
    const TGreenLapAverage g = GreenLapAverage(rows); // row 0 is no lap
    EXPECT_EQ(g.Count, 2);
    EXPECT_EQ(g.Sum, 81000);
    EXPECT_EQ(g.rounded(), 40500);
    // With no laps the average is 0 instead of a division by zero.
    EXPECT_EQ(GreenLapAverage({}).rounded(), 0);

    struct Case {
        int64_t Sum;
        int32_t Count;
        int64_t Rounded;
    };
    // 80001 / 2 is 40000.5 and goes down to 40000, while 80003 / 2 is 40001.5 and goes up to
    // 40002, so rounding halves upwards would fail the first case.
    for (const Case& c : {Case{80001, 2, 40000}, Case{80003, 2, 40002}, Case{80004, 3, 26668}, Case{0, 0, 0}}) {
        TGreenLapAverage a;
        a.Sum = c.Sum;
        a.Count = c.Count;
        EXPECT_EQ(a.rounded(), c.Rounded) << c.Sum << "/" << c.Count; // halves to even
    }
}

TEST(GapAnalysisCalc, CautionOffsets)
{
    // Leader average 40 s, avg 40 s. Lap 3: 70 s under yellow adds 30 s; lap 4
    // (after a yellow lap) 90 s, above 2 x 40 s, adds its elapsed difference (95 s) less 40 s;
    // lap 5: 49 s under yellow is not above 1.25 x 40 s.
    std::vector<TLeaderLapRow> rows = {TLeaderLapRow{}, Green(40000, 40000), Green(40000, 80000), Green(70000, 150000),
                                       Green(90000, 245000), Green(49000, 294000)};
    rows[3].Yellow = true;
    rows[4].PrevYellow = true;
    // Lap 4 takes 245000 − 150000 = 95000 from the elapsed times, deliberately different from its
    // lap time of 90000, so the result shows which of the two was used.
    rows[4].PrevElapsedTime = 150000;
    rows[5].Yellow = true;
    // The offsets add up from lap to lap: 30000 after lap 3, then 30000 + 55000 = 85000 after lap
    // 4. Lap 5 stays below the 50000 threshold and adds nothing. The argument 2 asks for two
    // entries beyond the six rows, and they repeat the last sum.
    const std::vector<int64_t> off = CautionOffsets(rows, int32_t(rows.size()), 2, true, 40000);
    EXPECT_EQ(off, (std::vector<int64_t>{0, 0, 0, 30000, 85000, 85000, 85000, 85000}));
    // Unchecked: zeros of the same length; fewer than two rows: none.
    EXPECT_EQ(CautionOffsets(rows, int32_t(rows.size()), 0, false, 40000), std::vector<int64_t>(6, 0));
    // The three extra entries asked for are not made either when there are too few rows.
    EXPECT_TRUE(CautionOffsets(rows, 1, 3, true, 40000).empty());
    // On lap 1 the long lap takes its lap time (no lap before it).
    std::vector<TLeaderLapRow> first = {TLeaderLapRow{}, Green(90000, 90000), Green(40000, 130000)};
    first[1].Yellow = true;
    // 90000 − 40000 = 50000 for lap 1, and the green lap 2 carries the sum on unchanged.
    EXPECT_EQ(CautionOffsets(first, 3, 0, true, 40000), (std::vector<int64_t>{0, 50000, 50000}));

    const std::vector<int64_t> t = {0, 10, 20};
    // Lookups outside the table must be harmless, as a lap number can lie beyond the rows the
    // table was built from.
    EXPECT_EQ(OffsetAt(t, 1), 10);
    EXPECT_EQ(OffsetAt(t, 9), 20); // past the table: the last entry
    EXPECT_EQ(OffsetAt(t, -1), 0);
    EXPECT_EQ(OffsetAt({}, 3), 0);
}

TEST(GapAnalysisCalc, PaceLapAndTitleLine)
{
    // The title lines hold formatted seconds, so the decimal separator is fixed for the
    // comparison.
    DecimalSeparatorGuard dot(QLatin1Char('.'));
    TGreenLapAverage green;
    green.Sum = 81000;
    green.Count = 2;
    struct Case {
        int32_t User;
        bool Green;
        bool Leader;
        int32_t Resolution;
        int Decimals;
        int64_t Elapsed;
        int64_t Offset;
        int64_t Pace;
        const char* Line;
    };
    // Without a user time the pace is the leader's elapsed time less the caution offset, divided
    // by 20 laps: 812000 / 20 = 40600, and (842000 − 30000) / 20 gives the same. A user time takes
    // precedence. If the green average or the leader is missing, the user's value is used even
    // when it is 0. In the last row 8120007 / 20 is 406000.35, which becomes 406000 ticks.
    const Case cases[] = {
        {0, true, true, 1, 3, 812000, 0, 40600, "(Car 7:40.600 s, Green Lap Average=40.500 s)"},
        {0, true, true, 1, 3, 842000, 30000, 40600, "(Car 7:40.600 s, Green Lap Average=40.500 s)"},
        {39500, true, true, 1, 3, 812000, 0, 39500, "(User:39.500 s)"},
        {0, false, true, 1, 3, 812000, 0, 0, "(User:0.000 s)"},
        {0, true, false, 1, 3, 812000, 0, 0, "(User:0.000 s)"},
        {0, true, true, 10, 4, 8120007, 0, 406000, "(Car 7:40.6000 s, Green Lap Average=4.0500 s)"},
    };
    for (const Case& c : cases) {
        const TPaceLap p = PaceLap(c.User, c.Green ? green : TGreenLapAverage{}, c.Leader, QStringLiteral("7"), c.Elapsed,
                                   20, c.Offset, c.Resolution, c.Decimals);
        EXPECT_EQ(p.PaceLapTime, c.Pace) << c.Line;
        EXPECT_EQ(p.TitleLine, QString::fromLatin1(c.Line));
    }
    // A leader without a completed lap gives the user's average too.
    EXPECT_EQ(PaceLap(0, green, true, QStringLiteral("7"), 0, 0, 0, 1, 3).TitleLine, QStringLiteral("(User:0.000 s)"));
}

TEST(GapAnalysisCalc, AverageModeGapTakesTheLeadersOffsetForALappedCar)
{
    // The gap is pace times laps, less the car's elapsed time, plus the offset at the leader's
    // lap. For the lapped car that is 80000 − 81000 + 50000 = 49000; the offset of its own lap 2
    // would give 29000.
    const std::vector<int64_t> off = {0, 0, 30000, 30000, 50000};
    // Lap 2 of a car the leader lapped (leader on lap 4): offset of lap 4.
    EXPECT_EQ(AverageModeGap(40000, 2, 81000, off, 4), 80000 - 81000 + 50000);
    // With the leader on the same lap the terms cancel: 120000 − 150000 + 30000 = 0.
    EXPECT_EQ(AverageModeGap(40000, 3, 150000, off, 3), 120000 - 150000 + 30000);
    // A product past 32 bits stays exact.
    EXPECT_EQ(AverageModeGap(400000, 20000, 0, {}, 0), int64_t(8000000000));
}

// The gap chart's x values and labels: the lap charts' compact ones, from a lap's times.
TEST(GapAnalysisCalc, XValuesAndLabels)
{
    struct Case {
        TXMode Kind;
        int32_t Lap;
        int64_t Tod;
        int64_t Et;
        int32_t Resolution;
        double X;
        const char* Label;
    };
    // Times become fractions of a day, so 14:30 is 52200 / 86400, and the resolution must be
    // divided out for both tick sizes to land on the same x. In lap mode the lap number itself is
    // x and the times are ignored.
    const Case cases[] = {
        {TXMode::TimeOfDay, 3, 52200000, 0, 1, 52200.0 / 86400, "14:30:00"},
        {TXMode::TimeOfDay, 3, 522000000, 0, 10, 52200.0 / 86400, "14:30:00"},
        {TXMode::Elapsed, 3, 0, 3723000, 1, 3723.0 / 86400, "1:02:03"},
        {TXMode::Lap, 7, 52200000, 3723000, 1, 7, "7"},
    };
    for (const Case& c : cases) {
        TLapUnits units;
        units.TimeResolution = c.Resolution;
        const TXValue x = LapXValueAt(c.Kind, c.Lap, c.Tod, c.Et, units, TTimeLabel::Compact);
        EXPECT_NEAR(x.X, c.X, 1e-12) << c.Label;
        EXPECT_EQ(x.Label, QString::fromLatin1(c.Label));
    }
    // Lap 0 still gets its time of day, because the lap number plays no part in this mode.
    EXPECT_NEAR(LapXValueAt(TXMode::TimeOfDay, 0, 52200000, 0, TLapUnits{}, TTimeLabel::Compact).X, 0.6041666666, 1e-9);
}

// The gap chart's point colours: the lap charts' rules with yellow for the exact
// status "Y" and no push-to-pass colour.
TEST(GapAnalysisCalc, PointColoursLaterRulesWin)
{
    const TColor alt = 0x123456;
    struct TGapColorChecks {
        bool YellowLaps = false;
        bool PitStops = false;
        bool TireType = false;
    };
    struct Case {
        TGapColorChecks Checks;
        const char* Track;
        const char* Lap;
        const char* Tire;
        TColor Color;
    };
    // The row with all three checks on passes through each rule: yellow for the track status, red
    // for the pit stop, and finally aqua for the wets. With no check on, the same kind of lap
    // keeps clDefault. For the tire type, a name that is neither "Alternate" nor "Wets" comes out
    // black here.
    const Case cases[] = {
        {{false, false, false}, "Y", "P", "Alternate", clDefault},
        {{true, false, false}, "Y", "T", "", clYellow},
        {{true, false, false}, "G", "T", "", clDefault},
        {{true, true, false}, "Y", "P", "", clRed},
        {{true, true, true}, "Y", "P", "Wets", clAqua},
        {{false, false, true}, "G", "T", "Alternate", alt},
        {{false, false, true}, "G", "T", "Primary", clBlack},
        {{false, false, true}, "G", "T", "wets", clBlack}, // case-sensitive
    };
    for (const Case& c : cases) {
        TColorRules rules;
        rules.YellowLaps = c.Checks.YellowLaps;
        // Turns off matching by the first letter, so that the status has to equal "Y".
        rules.YellowByPrefix = false;
        rules.PitStops = c.Checks.PitStops;
        rules.TireType = c.Checks.TireType;
        rules.AlternateTire = alt;
        TLapRow lap;
        lap.TrackStatus = QString::fromLatin1(c.Track);
        lap.LapStatus = QString::fromLatin1(c.Lap);
        lap.TireType = QString::fromLatin1(c.Tire);
        EXPECT_EQ(LapPointColor(rules, lap), c.Color) << c.Track << c.Lap << c.Tire;
    }
}

TEST(GapAnalysisCalc, VirtualEntries)
{
    struct Case {
        const char* Entry;
        bool LapDown;
        const char* LapDownCar;
        bool Offset;
        const char* OffsetCar;
        const char* OffsetText;
        bool Behind;
    };
    // The text before the letter is the car, with spaces trimmed. A lone "L" has no car and means
    // behind the leader, not a lap down. The text after "G" is kept unchecked, so "abc" is still
    // an offset entry, and a plain number sets no flag.
    const Case cases[] = {
        {"12L", true, "12", false, "", "", false},
        {"12G1.5", false, "", true, "12", "1.5", false},
        {"12Gabc", false, "", true, "12", "abc", false},
        {"L", false, "", false, "", "", true},
        {" 7 L", true, "7", false, "", "", false},
        {"99", false, "", false, "", "", false},
    };
    for (const Case& c : cases) {
        const TVirtualEntry v = ParseVirtualEntry(QString::fromLatin1(c.Entry));
        EXPECT_EQ(v.LapDown, c.LapDown) << c.Entry;
        EXPECT_EQ(v.LapDownCar, QString::fromLatin1(c.LapDownCar)) << c.Entry;
        EXPECT_EQ(v.Offset, c.Offset) << c.Entry;
        EXPECT_EQ(v.OffsetCar, QString::fromLatin1(c.OffsetCar)) << c.Entry;
        EXPECT_EQ(v.OffsetText, QString::fromLatin1(c.OffsetText)) << c.Entry;
        EXPECT_EQ(v.BehindLeader, c.Behind) << c.Entry;
    }
    DecimalSeparatorGuard dot(QLatin1Char('.'));
    // Seconds times 1000 times the resolution, so 1.5 s is 1500 ticks at 1 and 15000 at 10. Text
    // that is not a number counts as 0.
    EXPECT_EQ(OffsetTicks(QStringLiteral("1.5"), 1), 1500);
    EXPECT_EQ(OffsetTicks(QStringLiteral(" 1.5 "), 10), 15000);
    EXPECT_EQ(OffsetTicks(QStringLiteral("-2"), 1), -2000);
    EXPECT_EQ(OffsetTicks(QStringLiteral("abc"), 1), 0);
    EXPECT_EQ(OffsetTicks(QString(), 1), 0);
}

TEST(GapAnalysisCalc, LapLineCount)
{
    struct Case {
        int32_t MaxBehind;
        double High;
        double Low;
        int32_t Resolution;
        int64_t Elapsed;
        int32_t Laps;
        int32_t Lines;
    };
    // The mean lap is elapsed time over laps, here 800000 / 20 = 40000. The larger side of the
    // axis decides: −130 s is 130000 ticks, and 130000 div 40000 gives 3 lines. MaxBehind can
    // raise that number, the car's laps cap it, and without elapsed time or laps the answer is 0
    // even if MaxBehind is 5.
    const Case cases[] = {
        {2, 95.0, -10.0, 1, 800000, 20, 2},   // max(2, 95,000 div 40,000)
        {0, 95.0, -10.0, 1, 800000, 20, 2},
        {0, 5.0, -130.0, 1, 800000, 20, 3},   // the low side counts too
        {0, 130.0, 0, 10, 8000000, 20, 3},
        {1, 0, 0, 1, 800000, 20, 1},
        {0, 1e9, 0, 1, 800000, 20, 20},       // at most the car's laps
        {5, 95.0, 0, 1, 0, 20, 0},            // no mean lap
        {5, 95.0, 0, 1, 800000, 0, 0},
        {0, std::nan(""), 0, 1, 800000, 20, 0},
    };
    // The NaN case has to give 0, since converting NaN to an integer is undefined in C++.
    for (const Case& c : cases)
        EXPECT_EQ(LapLineCount(c.MaxBehind, c.High, c.Low, c.Resolution, c.Elapsed, c.Laps), c.Lines)
            << c.MaxBehind << " " << c.High << " " << c.Low;
}

} // namespace
