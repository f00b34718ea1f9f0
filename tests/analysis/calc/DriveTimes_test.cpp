/*
 * Checks the drive time figures worked out from stint rows, a session clock, options and class
 * limits, then the grouping, sorting, captions, cell texts and text colours used to show them.
 * Small builders make the input: stint times, window and limits are in ticks, while the clock
 * carries one moment in both seconds and ticks. Several tests share one race, with a stint from 5
 * h to 6 h and another running since 8 h, and move the clock or a single option to see which
 * figures follow. Rows and ReverseStints must agree on the order, so a test that feeds rows in
 * stint order clears that flag.
 */
#include "analysis/calc/DriveTimes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A resolution is the number of ticks in a millisecond, so times built from this are multiplied by
// the resolution when a test runs at 10.
constexpr int64_t kHour = 3600000; // ticks at resolution 1

// An empty end means the stint has not been closed, and an empty status means the row carries
// none; both differ from a zero or an empty text.
TDriveStintRow Row(const char* driver, const char* number, std::optional<int64_t> start, std::optional<int64_t> end,
              std::optional<QString> status)
{
    TDriveStintRow r;
    r.DriverName = QString::fromLatin1(driver);
    r.Number = QString::fromLatin1(number);
    r.StartTime = start;
    r.EndTime = end;
    r.Status = std::move(status);
    return r;
}

// Sets each time twice, in seconds and in ticks, and the two must describe the same moment.
// Clock(10, 24, 10) gives 36000 s and 360,000,000 ticks. A test that shifts one by hand has to
// shift the other by the matching amount, unless the mismatch is wanted.
TDriveTimesClock Clock(double nowHours, double sessionHours = 24, int32_t res = 1)
{
    TDriveTimesClock c;
    c.ElapsedSeconds = nowHours * 3600;
    c.SessionDurationSeconds = sessionHours * 3600;
    c.Now = c.ElapsedSeconds * 1000 * res;
    c.SessionLength = c.SessionDurationSeconds * 1000 * res;
    c.Resolution = res;
    return c;
}

// The worked example: a stint 5 h to 6 h, then one from 8 h still running, latest first.
std::vector<TDriveStintRow> Example(int32_t res = 1)
{
    return {Row("Ann", "7", 8 * kHour * res, std::nullopt, QStringLiteral("RUNNING")),
            Row("Ann", "7", 5 * kHour * res, 6 * kHour * res, QStringLiteral("COMPLETED"))};
}

// At most 4 h of driving in any 6 h. ReverseStints is on because Example() lists the latest stint
// first.
TDriveTimesOptions Options(bool project, int32_t res = 1)
{
    TDriveTimesOptions o;
    o.ReverseStints = true;
    o.ProjectTimeInWindow = project;
    o.DriveTimeWindow = 6 * kHour * res;
    o.DriveTimeMax = 4 * kHour * res;
    return o;
}

// The maximum comes first, then the minimum, in ticks at resolution 1. Tests at resolution 10 need
// their own limits, ten times as large.
const TClassLimits kLimits{5 * kHour, 2 * kHour};

} // namespace

TEST(DriveTimeFigures, WorkedExampleAtTenHours)
{
    // Projection may change TimeInWindow and nothing else, so the other expectations are the same
    // in both passes.
    for (const bool project : {false, true}) {
        const TDriveTimeFigures f = DriveTimeFigures(Example(), Clock(10), Options(project), kLimits);
        ASSERT_EQ(f.Stints.size(), 2u);
        EXPECT_EQ(f.Stints[0].first, 28800.0);
        EXPECT_FALSE(f.Stints[0].second.has_value()) << "left at the column's default −1";
        EXPECT_EQ(f.Stints[1].first, 18000.0);
        EXPECT_EQ(f.Stints[1].second, 21600.0);
        // 1 h from the finished stint plus 2 h from the one running since 8 h.
        EXPECT_EQ(f.TotalTime, 10800.0);
        // 5 h allowed less 3 h driven leaves 2 h.
        EXPECT_EQ(f.TimeToMax, 7200.0);
        // Negative once the minimum is passed: 2 h required less 3 h driven.
        EXPECT_EQ(f.TimeToMin, -3600.0);
        // 20 h into the session, which is its 24 h less the 4 h a driver may do in a window.
        EXPECT_EQ(f.LastStint, 72000.0);
        EXPECT_EQ(f.Status, QStringLiteral("RUNNING"));
        EXPECT_EQ(f.A, 3 * kHour);
        EXPECT_EQ(f.B, 3 * kHour);
        // The window from 4 h to 10 h holds 3 h of driving, which leaves 1 h of the 4 h.
        // Projected, the driver can stay in for 2 h: at 11 h the window holds 4 h, and from then
        // until 12 h the old 5 h to 6 h stint drops out as fast as new time is added.
        EXPECT_EQ(f.TimeInWindow, project ? 7200.0 : 3600.0);
        EXPECT_FALSE(f.StintWithoutEnd);
    }
}

TEST(DriveTimeFigures, WorkedExampleAtTwentyHoursAndAtResolutionTen)
{
    TDriveTimeFigures f = DriveTimeFigures(Example(), Clock(20), Options(false), kLimits);
    EXPECT_EQ(f.A, 6 * kHour);
    EXPECT_EQ(f.C, 2 * kHour);
    // The window from 14 h to 20 h is driven throughout, so 4 h allowed less 6 h driven is 2 h
    // over.
    EXPECT_EQ(f.TimeInWindow, -7200.0);
    // 22 h: the last six hours of the session start at 18 h and already hold 2 h of driving, so 2
    // h of the 4 h remain before the end at 24 h.
    EXPECT_EQ(f.LastStint, 79200.0);

    // The same race at 0.1 ms: every figure in seconds is the same, the sums ten times as large
    // (a 24-hour race at this resolution is past 32 bits).
    const TClassLimits limits10{50 * kHour, 20 * kHour};
    // Rows, clock, options and limits all have to use the same resolution; one left at 1 would be
    // read as a tenth of its time.
    f = DriveTimeFigures(Example(10), Clock(20, 24, 10), Options(false, 10), limits10);
    EXPECT_EQ(f.TimeInWindow, -7200.0);
    EXPECT_EQ(f.LastStint, 79200.0);
    // 12 h in the running stint, from 8 h to 20 h, plus the finished hour.
    EXPECT_EQ(f.TotalTime, 13 * 3600.0);
    EXPECT_EQ(f.T, 13 * kHour * 10);
    f = DriveTimeFigures(Example(10), Clock(10, 24, 10), Options(true, 10), limits10);
    EXPECT_EQ(f.TimeInWindow, 7200.0);
}

TEST(DriveTimeFigures, StatusRules)
{
    // RUNNING with an end time is no open stint.
    const std::vector<TDriveStintRow> closed = {Row("Bo", "3", 2 * kHour, 3 * kHour, QStringLiteral("RUNNING")),
                                           Row("Bo", "3", 0, 1 * kHour, QStringLiteral("COMPLETED"))};
    TDriveTimesOptions o = Options(false);
    // The exclamation mark sets a RUNNING row that is not counted as open apart from one whose
    // status really is COMPLETED.
    EXPECT_EQ(DriveTimeFigures(closed, Clock(4), o, kLimits).Status, QStringLiteral("COMPLETED!"));
    // Reverse: only the latest row decides; an older RUNNING row with an end is passed over.
    const std::vector<TDriveStintRow> olderMark = {Row("Bo", "3", 2 * kHour, 3 * kHour, QStringLiteral("COMPLETED")),
                                              Row("Bo", "3", 0, 1 * kHour, QStringLiteral("RUNNING"))};
    EXPECT_EQ(DriveTimeFigures(olderMark, Clock(4), o, kLimits).Status, QStringLiteral("COMPLETED"));
    // In stint order (rule 2) every row is looked at, the latest last.
    o.ReverseStints = false;
    const std::vector<TDriveStintRow> ascending = {Row("Bo", "3", 0, 1 * kHour, QStringLiteral("COMPLETED")),
                                              Row("Bo", "3", 2 * kHour, std::nullopt, QStringLiteral("RUNNING"))};
    TDriveTimeFigures f = DriveTimeFigures(ascending, Clock(4), o, kLimits);
    EXPECT_EQ(f.Status, QStringLiteral("RUNNING"));
    // One finished hour plus 2 h from the open stint, which began at 2 h with the clock at 4 h.
    EXPECT_EQ(f.TotalTime, 3 * 3600.0);
    // Stints keep the order of the rows, so in stint order the latest is the last entry.
    EXPECT_EQ(f.Stints[1].first, 7200.0);

    // The clock at its limit: the running stint counts nothing.
    o.ReverseStints = true;
    TDriveTimesClock late = Clock(4);
    // Only the seconds go to the limit while Now stays at 4 h. The row has no end and is marked
    // RUNNING, yet it is reported as no longer open.
    late.ElapsedSeconds = kElapsedSecondsLimit;
    f = DriveTimeFigures(Example(), late, o, kLimits);
    EXPECT_EQ(f.Status, QStringLiteral("COMPLETED!"));
    EXPECT_EQ(f.TotalTime, 3600.0);

    // The session clock half a second short of the running stint's start (the feed's heartbeat
    // comes after the crossing that began it): that stint counts nothing yet, in either order.
    for (const bool reverse : {true, false}) {
        o.ReverseStints = reverse;
        std::vector<TDriveStintRow> rows = Example();
        if (!reverse)
            std::reverse(rows.begin(), rows.end());
        TDriveTimesClock early = Clock(8);
        // Half a second is 500 ticks at resolution 1, so both values move together. Adding the
        // negative length of the running stint would give 3599.5 s instead of 3600 s.
        early.ElapsedSeconds -= 0.5;
        early.Now -= 500;
        f = DriveTimeFigures(rows, early, o, kLimits);
        EXPECT_EQ(f.TotalTime, 3600.0) << reverse;
        EXPECT_EQ(f.A, kHour) << reverse;
        EXPECT_EQ(f.B, kHour) << reverse;
    }
    o.ReverseStints = true;

    // No end and not RUNNING: the stint is listed without an end and adds nothing.
    const std::vector<TDriveStintRow> noEnd = {Row("Bo", "3", 2 * kHour, std::nullopt, QStringLiteral("COMPLETED"))};
    f = DriveTimeFigures(noEnd, Clock(4), o, kLimits);
    // This flag separates a missing end from a stint still running, for which the worked example
    // expects false.
    EXPECT_TRUE(f.StintWithoutEnd);
    EXPECT_EQ(f.TotalTime, 0.0);
    EXPECT_EQ(f.Stints[0].first, 7200.0);
    // No row with a status: none is written.
    const std::vector<TDriveStintRow> noStatus = {Row("Bo", "3", 0, kHour, std::nullopt)};
    EXPECT_FALSE(DriveTimeFigures(noStatus, Clock(4), o, kLimits).Status.has_value());
}

TEST(DriveTimeFigures, InactiveWindowAndClasslessCar)
{
    struct Case {
        const char* name;
        int64_t window;
        int64_t max;
        double sessionHours;
    };
    // Each row switches the window off by a different condition. The third shows that a window
    // equal to the session length is already too long to matter.
    const Case cases[] = {
        {"maximum 0", 6 * kHour, 0, 24},
        {"window 0", 0, 4 * kHour, 24},
        {"window as long as the session", 24 * kHour, 4 * kHour, 24},
    };
    for (const Case& c : cases) {
        TDriveTimesOptions o = Options(true);
        o.DriveTimeWindow = c.window;
        o.DriveTimeMax = c.max;
        // No limits are passed, as for a car without a class, so the times to maximum and minimum
        // stay empty. The total does not depend on window or limits and remains 3 h.
        const TDriveTimeFigures f = DriveTimeFigures(Example(), Clock(10, c.sessionHours), o, std::nullopt);
        EXPECT_EQ(f.TimeInWindow, 0.0) << c.name;
        EXPECT_FALSE(f.LastStint.has_value()) << c.name;
        EXPECT_EQ(f.A + f.B + f.C, 0) << c.name;
        EXPECT_FALSE(f.TimeToMax.has_value()) << c.name;
        EXPECT_FALSE(f.TimeToMin.has_value()) << c.name;
        EXPECT_EQ(f.TotalTime, 10800.0) << c.name;
    }
}

TEST(DriveTimeFigures, ALimitOfZeroIsSwitchedOff)
{
    struct Case {
        TClassLimits Limits;
        std::optional<double> ToMax, ToMin;
    };
    const Case cases[] = {
        {{0, 0}, std::nullopt, std::nullopt},
        {{5 * kHour, 0}, 7200.0, std::nullopt},
        {{0, 2 * kHour}, std::nullopt, -3600.0},
    };
    // The two limits are switched off separately. Taken literally, a maximum of 0 would show a
    // driver with 3 h as 10800 s over.
    for (const Case& c : cases) {
        const TDriveTimeFigures f = DriveTimeFigures(Example(), Clock(10), Options(false), c.Limits);
        EXPECT_EQ(f.TimeToMax, c.ToMax) << c.Limits.MaxTime << " " << c.Limits.MinTime;
        EXPECT_EQ(f.TimeToMin, c.ToMin) << c.Limits.MaxTime << " " << c.Limits.MinTime;
        EXPECT_EQ(f.TotalTime, 10800.0);
    }
}

TEST(DriveTimeFigures, ProjectionForADriverOutOfTheCar)
{
    // Out of the car since 6 h, 1 h driven in the window: from now (7 h) 3 h more
    // fit before the window holds 4 h, so the projection leaves 3 h.
    const std::vector<TDriveStintRow> rows = {Row("Cy", "9", 5 * kHour, 6 * kHour, QStringLiteral("COMPLETED"))};
    const TDriveTimeFigures f = DriveTimeFigures(rows, Clock(7), Options(true), kLimits);
    EXPECT_EQ(f.TimeInWindow, 3 * 3600.0);
    // Projection gains nothing here: the old stint starts to leave the six-hour window at 11 h,
    // but the 4 h are already used up at 10 h.
    EXPECT_EQ(DriveTimeFigures(rows, Clock(7), Options(false), kLimits).TimeInWindow, 3 * 3600.0);
}

TEST(DriveTimeRows, GroupsAndOrder)
{
    std::vector<TDriveStintRow> rows = {Row("Ann", "7", 0, kHour, QStringLiteral("COMPLETED")),
                                   Row("Ann", "8", 2 * kHour, 3 * kHour, QStringLiteral("COMPLETED")),
                                   Row("Bo", "7", kHour, 2 * kHour, QStringLiteral("COMPLETED"))};
    // A row without a driver name belongs to no group. It is put first, and counting it would make
    // the group counts below 3 and 4.
    TDriveStintRow unnamed = Row("", "7", 0, kHour, std::nullopt);
    unnamed.DriverName.reset();
    rows.insert(rows.begin(), unnamed);
    EXPECT_EQ(GroupDriveTimeRows(rows, false).size(), 2u);
    // By car, Ann's stints in cars 7 and 8 become separate groups; otherwise they are one.
    const auto byCar = GroupDriveTimeRows(rows, true);
    ASSERT_EQ(byCar.size(), 3u);
    EXPECT_EQ(byCar[0].front().Number, QStringLiteral("7"));
    EXPECT_EQ(byCar[1].front().Number, QStringLiteral("8"));

    // The first argument adds the car number to the sort, matching the grouping by car, and the
    // second puts the latest stint first.
    EXPECT_EQ(DriveTimesOrderBy(true, true), QStringLiteral(" ORDER BY DriverName ASC, Number ASC, StartTime DESC"));
    EXPECT_EQ(DriveTimesOrderBy(true, false), QStringLiteral(" ORDER BY DriverName ASC, Number ASC, StartTime ASC"));
    EXPECT_EQ(DriveTimesOrderBy(false, true), QStringLiteral(" ORDER BY DriverName ASC, StartTime DESC"));
    EXPECT_EQ(DriveTimesOrderBy(false, false), QStringLiteral(" ORDER BY DriverName ASC, StartTime ASC"));
}

TEST(DriveTimeCaptions, HoursAndOtherTimes)
{
    const QString base = QStringLiteral("Set Maximum Time");
    for (const int32_t res : {1, 10}) {
        EXPECT_EQ(DriveTimeCaption(base, 14400000LL * res, res), QStringLiteral("Set Maximum Time (4h)"));
        EXPECT_EQ(DriveTimeCaption(base, 9000000LL * res, res), QStringLiteral("Set Maximum Time (2:30:00h)"));
    }
    // Hours run past 24 without turning into days.
    EXPECT_EQ(DriveTimeCaption(base, 60 * kHour, 1), QStringLiteral("Set Maximum Time (60h)"));
    // A time of 0 is an unset one, so the caption gets no brackets.
    EXPECT_EQ(DriveTimeCaption(base, 0, 1), base);
}

TEST(DriveTimeCells, TextsAndColumnRules)
{
    TDriveTimesCellOptions o;
    EXPECT_EQ(DriveTimesCellText(QStringLiteral("TimeToMin"), -3600.0, o), QStringLiteral("-1:00:00"));
    // In a stint column −1 means no time and shows as blank, whereas a negative TimeToMin above is
    // a real figure and keeps its sign.
    EXPECT_EQ(DriveTimesCellText(QStringLiteral("Stint_2_Out"), -1.0, o), QString());
    EXPECT_EQ(DriveTimesCellText(QStringLiteral("Stint_2_In"), QVariant(), o), QString());
    EXPECT_EQ(DriveTimesCellText(QStringLiteral("Status"), QStringLiteral("RUNNING"), o), QStringLiteral("RUNNING"));
    o.ShowHours = true;
    EXPECT_EQ(DriveTimesCellText(QStringLiteral("TotalTime"), 5400.0, o), QStringLiteral("1.50"));
    o.ShowHours = false;
    o.TimesInTOD = true;
    o.StartSeconds = 14 * 3600;
    // The session start is added to show a time of day: 14:00 plus 3600 s.
    EXPECT_EQ(DriveTimesCellText(QStringLiteral("LastStint"), 3600.0, o), QStringLiteral("15:00:00"));

    TDriveTimesLayoutState s;
    s.HidePreviousStints = s.ReverseStints = true;
    // With the latest stint first, hiding the previous ones leaves stint 1. Stints 10 and 11 are
    // included because their names also begin with "Stint_1".
    for (const char* name : {"Stint_2_In", "Stint_10_In", "Stint_11_Out"})
        EXPECT_TRUE(DriveTimesResetRule(QString::fromLatin1(name), s).Sample.isEmpty()) << name;
    EXPECT_FALSE(DriveTimesResetRule(QStringLiteral("Stint_1_Out"), s).Sample.isEmpty());
    s.SessionLengthTicks = 24 * kHour;
    s.DriveTimeWindow = 24 * kHour;
    s.DriveTimeMax = 4 * kHour;
    EXPECT_FALSE(DriveTimesResetRule(QStringLiteral("TimeInWindow"), s).Visible);
    s.DriveTimeWindow = 6 * kHour;
    EXPECT_TRUE(DriveTimesResetRule(QStringLiteral("TimeInWindow"), s).Visible);
    EXPECT_TRUE(DriveTimesCreationRule(QStringLiteral("Rating"), s).Sample.isEmpty());
}

// Every pair ends readable, a readable pair is left to the program's contrast rule, and a
// coloured text keeps its hue where it has to change.
TEST(DriveTimeCells, TextColourReadableOnAnyBackground)
{
    const TColor darkGreen = RGBToColor(0, 100, 0);
    struct Case {
        TColor Back;
        TColor Text;
        bool Red; // the result is still a red
    } const cases[] = {
        {darkGreen, clRed, true},       // red scaled by 25 % stays red: the fault
        {clBlack, clRed, true},         {clRed, clRed, false},          {clMaroon, clRed, true},
        {clNavy, clBlue, false},        {clWhite, clYellow, false},     {clWhite, clWhite, false},
        {clBlack, clBlack, false},      {RGBToColor(128, 128, 128), RGBToColor(120, 120, 120), false},
        {RGBToColor(119, 119, 119), clRed, false}, // mid grey: neither end is far
        {clLime, clBlack, false},       {clRed, clBlack, false},
    };
    // On grey 119 white reaches a ratio of about 4.48 and black about 4.69, so just one of the two
    // passes the 4.5 asked for below.
    for (const Case& c : cases) {
        const TColor shown = DriveTimesTextColor(c.Back, c.Text);
        EXPECT_GE(ColorContrastRatio(c.Back, shown), 4.5) << std::hex << c.Back << ' ' << c.Text << " -> " << shown;
        // A lightened or darkened red keeps green and blue equal, with red clearly above them.
        if (c.Red)
            EXPECT_TRUE(ColorRed(shown) > ColorGreen(shown) + 40 && ColorGreen(shown) == ColorBlue(shown))
                << std::hex << c.Back << " -> " << shown;
    }
    // Already readable: the contrast rule's colour as it is.
    EXPECT_EQ(DriveTimesTextColor(clWhite, clBlack), clBlack);
    // Black on this green has a ratio of only about 2.8, so it is replaced.
    EXPECT_EQ(DriveTimesTextColor(darkGreen, clBlack), clWhite);
    EXPECT_EQ(DriveTimesTextColor(clNavy, clYellow), clYellow);
    // The ratio runs from 1 for equal colours to 21 for black on white.
    EXPECT_NEAR(ColorContrastRatio(clBlack, clWhite), 21.0, 1e-9);
    EXPECT_NEAR(ColorContrastRatio(clRed, clRed), 1.0, 1e-9);
}
