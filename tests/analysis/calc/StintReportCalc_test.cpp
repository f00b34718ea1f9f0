/*
 * Checks the calculations behind a stint report: driving time inside a window, the choice of cars,
 * the rows, times of day, cell colours and texts, sorting and column widths. Small builders make
 * stints, cars and a session with fixed values, so an expected result can be worked out by hand.
 * Stint times go in as elapsed ticks, while durations come out in seconds and times of day as
 * fractions of a day. A car list and the cars that own the stints lead to rows, and the styling
 * tests then take single field values as such rows hold them.
 */
#include "analysis/calc/StintReportCalc.h"

#include "util/NumberText.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kHour = 3600000; // ticks at resolution 1

// Start and end are elapsed ticks, not times of day. An end of 0, with the default end lap 0,
// makes a stint that is still running.
TStint Stint(const char* driver, int32_t start, int32_t end, int32_t startLap = 1, int32_t endLap = 0)
{
    TStint s;
    s.DriverName = QString::fromLatin1(driver);
    s.StartTime = start;
    s.EndTime = end;
    s.StartLap = startLap;
    s.EndLap = endLap;
    return s;
}

TCompetitorInfo Car(const char* number, const char* className = "GT")
{
    TCompetitorInfo c;
    c.CarNumber = QString::fromLatin1(number);
    c.ClassName = QString::fromLatin1(className);
    return c;
}

// The session starts at 09:00 in ticks, so a stint starting at elapsed 0 has the time of day 9/24.
// The elapsed seconds play the part of "now" for running stints.
TSessionInfo Session(double elapsedSeconds = 10000)
{
    TSessionInfo s;
    s.TimeResolution = 1;
    s.NullTime = 3;
    s.ElapsedSeconds = elapsedSeconds;
    s.StartTime = 9 * kHour;
    return s;
}

} // namespace

TEST(StintTimeInWindow, CountsTheDriversDrivingInsideTheWindowEndingAtTheStint)
{
    DynArray<TStint> stints;
    stints.append(Stint("A", 0, kHour));
    stints.append(Stint("B", kHour, kHour + kHour / 2));
    // This stint ends at 2:30, so a two-hour window opens at 0:30 and cuts the first stint in
    // half: 3600 + 1800 = 5400.
    stints.append(Stint("A", kHour + kHour / 2, 2 * kHour + kHour / 2));
    // A third stint of an hour, plus the half hour of the first after 0:30.
    EXPECT_DOUBLE_EQ(StintTimeInWindow(stints, 2, 3600, stints[2].EndTime, 2 * kHour, 1), 5400);
    // B drove nothing else in its window.
    EXPECT_DOUBLE_EQ(StintTimeInWindow(stints, 1, 1800, stints[1].EndTime, 2 * kHour, 1), 1800);

    DynArray<TStint> one;
    // One stint longer than the window is clipped to it: three hours driven, but only the last two
    // count, 7200 s.
    one.append(Stint("A", 0, 3 * kHour));
    EXPECT_DOUBLE_EQ(StintTimeInWindow(one, 0, 3 * 3600, 3 * kHour, 2 * kHour, 1), 7200);
    // At a resolution of 10 ticks per millisecond the seconds stay the same.
    DynArray<TStint> fine;
    // 30 * 3600000 ticks / (1000 * 10) = 10800 s, the same three hours as above, and the window of
    // 20 * kHour is again two hours.
    fine.append(Stint("A", 0, 30 * kHour));
    EXPECT_DOUBLE_EQ(StintTimeInWindow(fine, 0, 10800, 30 * int64_t(kHour), 20 * int64_t(kHour), 10), 7200);
}

TEST(StintReportCarList, TeamCarFollowedCarsOrEveryClassedCar)
{
    ArrayOfCompetitors cars;
    // Only the first element names std::pair; it fixes the type that the braces after it are
    // converted to.
    for (const auto& [n, cls] : {std::pair{"7", "GT"}, {"E1", "GT"}, {"SC", "GT"}, {"SC2", "GT"}, {"12", ""}, {"3", "P"}})
        cars.append(Car(n, cls));
    QString list;
    EXPECT_EQ(StintReportCarList(list, true, false, false, QStringLiteral("7,12,3"), QStringLiteral("7"), cars),
              QStringLiteral("7"));
    // Car 12 has no class yet stays in, because an explicit list is not filtered the way the
    // all-cars choice is.
    EXPECT_EQ(StintReportCarList(list, true, true, false, QStringLiteral("7,12,3"), QStringLiteral("7"), cars),
              QStringLiteral("7,12,3"));
    // All cars: the safety cars, E numbers and classless cars stay out; the list itself is kept.
    EXPECT_EQ(StintReportCarList(list, false, false, true, QStringLiteral("9"), QStringLiteral("9"), cars),
              QStringLiteral("7,3,"));
    // The list is passed by reference and holds what the earlier calls put there; the all-cars
    // result is returned without being written into it.
    EXPECT_EQ(list, QStringLiteral("7,12,3"));
    // Another report takes its list once.
    QString own = QStringLiteral("3,");
    // With the first flag false, a list that already has content is used as it stands, and the
    // followed cars "7" do not replace it.
    EXPECT_EQ(StintReportCarList(own, false, true, false, QStringLiteral("7"), QStringLiteral("7"), cars), QStringLiteral("3,"));
}

TEST(BuildStintRows, CompletedAndRunningStintsOfTheListedCars)
{
    ArrayOfCompetitors cars;
    TCompetitorInfo c = Car("7");
    c.Rank = 4;
    c.CurrentLapNumber = 30;
    c.LastCrossingTime = 9 * kHour + 2 * kHour; // kept as a time of day
    TStint a = Stint("Ann", 0, kHour, 1, 20);
    a.StartRank = 5;
    a.EndRank = 3;
    a.AvgLapTime = 93.5;
    a.GreenLaps = 18;
    a.OtherLaps = 2;
    a.BestLap = 7;
    a.BestLapTime = 91.25;
    c.Stints.append(a);
    // Bob's stint has no end, so his row is completed from the car and the session: rank 4, lap 30
    // and now at 1:30.
    c.Stints.append(Stint("Bob", kHour, 0, 21, 0));
    cars.append(c);
    TSessionInfo s = Session(5400);
    s.TrackStatus = QStringLiteral("G");

    // Car 99 is not among the cars and the trailing comma leaves an empty entry; neither gives a
    // row.
    std::vector<TStintRow> rows = BuildStintRows(QStringLiteral("7,99,"), cars, s, {});
    ASSERT_EQ(rows.size(), 2u);
    // This reference and the one to the running row point into the vector, so neither may be read
    // after rows is assigned again below.
    const TStintRow& done = rows[0];
    EXPECT_EQ(done.Car, QStringLiteral("7"));
    EXPECT_EQ(done.Laps, 20);
    EXPECT_EQ(done.OutRank, 3);
    EXPECT_DOUBLE_EQ(done.Duration, 3600);
    EXPECT_DOUBLE_EQ(done.Average, 93.5);
    EXPECT_EQ(done.YL, 2);
    EXPECT_EQ(done.FL, 7);
    // -1 means that no drive window applied, which keeps it apart from a real time of 0.
    EXPECT_DOUBLE_EQ(done.TimeInWindow, -1);
    // Missing times of day are those of the elapsed times.
    EXPECT_DOUBLE_EQ(done.TOD_IN, 9.0 / 24);
    EXPECT_DOUBLE_EQ(*done.TOD_OUT, 10.0 / 24);

    const TStintRow& running = rows[1];
    EXPECT_DOUBLE_EQ(running.Elapsed_OUT, 0);
    // Now minus the start: 5400 - 3600 = 1800 s.
    EXPECT_DOUBLE_EQ(running.Duration, 1800);
    EXPECT_EQ(running.OutRank, 4);
    // Current lap 30 minus start lap 21.
    EXPECT_EQ(running.Laps, 9);
    EXPECT_FALSE(running.TOD_OUT);
    // Under the chequered or closed track it shows the last crossing's time of day.
    s.TrackStatus = QStringLiteral("C");
    rows = BuildStintRows(QStringLiteral("7"), cars, s, {});
    ASSERT_TRUE(rows[1].TOD_OUT);
    // The last crossing at 11:00 is used, not the session's start plus its elapsed time, which
    // would give 10:30.
    EXPECT_DOUBLE_EQ(*rows[1].TOD_OUT, 11.0 / 24);

    // With a drive window the running stint counts up to now.
    TDriveWindow w{true, 2 * kHour, kHour};
    rows = BuildStintRows(QStringLiteral("7"), cars, s, w);
    EXPECT_DOUBLE_EQ(rows[1].TimeInWindow, 1800);
    EXPECT_DOUBLE_EQ(rows[0].TimeInWindow, 3600);
    // A window of length 0 counts as none, even when switched on.
    EXPECT_DOUBLE_EQ(BuildStintRows(QStringLiteral("7"), cars, s, {true, 0, kHour})[0].TimeInWindow, -1);
}

// Within a car the start lap identifies the row, so Bob's stint from lap 5 overwrites Ann's from
// the same lap.
TEST(BuildStintRows, TwoStintsWithOneStartLapGiveOneRowWithTheLaterValues)
{
    ArrayOfCompetitors cars;
    TCompetitorInfo c = Car("7");
    c.Stints.append(Stint("Ann", 0, kHour, 5, 10));
    c.Stints.append(Stint("Bob", kHour, 2 * kHour, 5, 20));
    cars.append(c);
    cars.append(Car("8")); // no stints: no row
    const std::vector<TStintRow> rows = BuildStintRows(QStringLiteral("7,8"), cars, Session(), {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Driver, QStringLiteral("Bob"));
    EXPECT_EQ(rows[0].Lap_OUT, 20);
}

TEST(FillStintTimesOfDay, WritesOnlyTheMissingTimes)
{
    ArrayOfCompetitors cars;
    TCompetitorInfo c = Car("7");
    TStint a = Stint("Ann", 0, kHour, 1, 20);
    a.StartTOD = 0.5;
    c.Stints.append(a);
    c.Stints.append(Stint("Bob", kHour, 0, 21));
    cars.append(c);
    FillStintTimesOfDay(QStringLiteral("7,"), cars, Session());
    // The preset noon survives, although the elapsed start would give 9/24.
    EXPECT_DOUBLE_EQ(cars[0].Stints[0].StartTOD, 0.5);
    EXPECT_DOUBLE_EQ(cars[0].Stints[0].EndTOD, 10.0 / 24);
    EXPECT_DOUBLE_EQ(cars[0].Stints[1].StartTOD, 10.0 / 24);
    // A running stint has no end to convert, so its end time of day stays 0.
    EXPECT_DOUBLE_EQ(cars[0].Stints[1].EndTOD, 0);
}

TEST(StintCellStyle, ColoursAndTextsInTheirOrder)
{
    TStintCellOptions o;
    o.WindowColor = clWhite;
    o.ShadedColor = 0xC0C0C0;
    o.TeamCarColor = 0x0000A5;
    o.HighlightColor = 0x00FFFF;
    // The position in this list matters: car 7, the first, gets the team colour with white text,
    // while car 3 further on gets the highlight colour.
    o.TeamCars = QStringLiteral("7,12,3");
    o.Decimals = 4;
    using K = TStintFieldKind;
    struct Case {
        const char* field;
        K kind;
        QVariant value;
        int recNo;
        const char* car;
        bool showMinutes;
        TColor brush;
        TColor font;
        const char* text;
    };
    // Single-letter driver values take flag colours that win over row shading, as K in record 2
    // shows; otherwise even records are shaded. A null driver gives a space, but a zero average or
    // null time gives empty text. With minutes shown, 93.4567 s becomes 1:33.4567. The date-time
    // value drops its day number and keeps milliseconds.
    const Case cases[] = {
        {"Driver", K::String, QStringLiteral("R"), 1, "99", false, clRed, clWhite, "R"},
        {"Driver", K::String, QStringLiteral("G"), 1, "99", false, clLime, clBlack, "G"},
        {"Driver", K::String, QStringLiteral("K"), 2, "99", false, clBlack, clWhite, "K"},
        {"Driver", K::String, QStringLiteral("P"), 1, "99", false, clWhite, clRed, "P"},
        {"Driver", K::String, QVariant(), 1, "99", false, clWhite, clBlack, " "},
        {"Average", K::Float, 93.4567, 1, "99", true, clWhite, clBlack, "1:33.4567"},
        {"Average", K::Float, 93.4567, 2, "99", false, 0xC0C0C0, clBlack, "93.4567"},
        {"Average", K::Float, 0.0, 1, "99", false, clWhite, clBlack, ""},
        {"Lap_IN", K::Integer, 12, 1, "7", false, 0x0000A5, clWhite, "12"},
        {"Lap_IN", K::Integer, 12, 1, "3", false, 0x00FFFF, clBlack, "12"},
        {"TOD_IN", K::DateTime, 45000.5 + 0.25 / 86400, 1, "99", false, clWhite, clBlack, "12:00:00.250"},
        {"TOD_OUT", K::DateTime, QVariant(), 1, "99", false, clWhite, clBlack, ""},
    };
    for (const Case& c : cases) {
        o.ShowMinutes = c.showMinutes;
        const TCellStyle cell = StintCellStyle(QString::fromLatin1(c.field), c.kind, c.value, c.recNo,
                                               QString::fromLatin1(c.car), true, clBlack, o);
        EXPECT_EQ(cell.Brush, c.brush) << c.field << ' ' << c.text;
        EXPECT_EQ(cell.FontColor, c.font) << c.field << ' ' << c.text;
        EXPECT_EQ(cell.Text, QString::fromLatin1(c.text)) << c.field;
    }
    // A car the session does not know gets no team colour.
    EXPECT_EQ(StintCellStyle(QStringLiteral("GL"), K::Integer, 3, 1, QStringLiteral("7"), false, clBlack, o).Brush, clWhite);
}

TEST(StintCellStyle, TimeInWindowTurnsRedOverTheDriveMaximum)
{
    TStintCellOptions o;
    o.Drive = {true, 2 * kHour, kHour};
    // Captures the options by reference, so each change to the drive limits below affects the next
    // call.
    const auto brush = [&o](double seconds) {
        return StintCellStyle(QStringLiteral("TimeInWindow"), TStintFieldKind::Float, seconds, 1, {}, false, clBlack, o).Brush;
    };
    EXPECT_EQ(brush(3601), clRed);
    // The maximum is held in ticks and the cell value in seconds; exactly one hour is still within
    // the limit.
    EXPECT_EQ(brush(3600), clWhite);
    // A maximum of 0 means no limit, so no value turns red.
    o.Drive.Max = 0;
    EXPECT_EQ(brush(9000), clWhite);
    o.Drive = {false, 2 * kHour, kHour};
    EXPECT_EQ(brush(9000), clWhite);
}

TEST(StintSelectIndex, SameTitleTogglesANewOneKeepsThePreviousSecond)
{
    QString sort, previous;
    const QStringList fields = {QStringLiteral("Driver"), QStringLiteral("Lap_IN")};
    StintSelectIndex(QStringLiteral("Driver"), sort, previous);
    EXPECT_EQ(sort, QStringLiteral("Driver"));
    StintSelectIndex(QStringLiteral("Driver"), sort, previous);
    EXPECT_EQ(sort, QStringLiteral("Driver DESC"));
    StintSelectIndex(QStringLiteral("Driver"), sort, previous);
    EXPECT_EQ(sort, QStringLiteral("Driver"));
    StintSelectIndex(QStringLiteral("Lap_IN"), sort, previous);
    EXPECT_EQ(sort, QStringLiteral("Lap_IN"));
    // Selecting a new title moves the old sort key into second place.
    EXPECT_EQ(previous, QStringLiteral("Driver"));
    // The closing rowid settles ties, so rows with equal keys keep a definite order.
    EXPECT_EQ(StintOrderBy(sort, previous, fields),
              QStringLiteral("\"Lap_IN\" COLLATE NOCASE, \"Driver\" COLLATE NOCASE, rowid"));
    EXPECT_EQ(StintOrderBy({}, {}, fields), QStringLiteral("\"Lap_IN\", rowid"));
    // A key naming no field is passed over, never put into the text.
    EXPECT_EQ(StintOrderBy(QStringLiteral("x\"; DROP"), {}, fields), QStringLiteral("\"Lap_IN\", rowid"));
}

TEST(StintWidths, FirstShowAndReset)
{
    // Seven pixels a character stand in for a real font, so each expected width reads as a
    // character count, mostly plus a margin of ten.
    const auto measure = [](const QString& text) { return int(text.size()) * 7; };
    using K = TStintFieldKind;
    EXPECT_EQ(StintFirstShowWidth(QStringLiteral("Car"), K::String, QStringLiteral("Car"), measure), 3 * 7 + 10);
    EXPECT_EQ(StintFirstShowWidth(QStringLiteral("TimeInWindow"), K::Float, QStringLiteral("TimeInWindow"), measure), 12 * 7 + 10);
    // The title has eight characters but the width allows nine, so it does not come from the title
    // alone.
    EXPECT_EQ(StintFirstShowWidth(QStringLiteral("GLapTime"), K::Float, QStringLiteral("GLapTime"), measure), 9 * 7 + 10);
    EXPECT_EQ(StintFirstShowWidth(QStringLiteral("TOD_IN"), K::DateTime, QStringLiteral("TOD_IN"), measure), 13 * 7 + 10);
    EXPECT_EQ(StintFirstShowWidth(QStringLiteral("Laps"), K::Integer, QStringLiteral("Laps"), measure), 7 * 7);
    EXPECT_EQ(StintFirstShowWidth(QStringLiteral("Driver"), K::String, QStringLiteral("Driver"), measure), 19 * 7 + 10);
    EXPECT_EQ(StintResetWidth(QStringLiteral("Car"), QStringLiteral("Car"), measure), 3 * 7 + 10);
    // Reset gives the driver column 17 characters, where the first show gives 19.
    EXPECT_EQ(StintResetWidth(QStringLiteral("Driver"), QStringLiteral("Driver"), measure), 17 * 7 + 10);
    // A reset column may be narrower than its title: ten characters in the name, eight in the
    // width.
    EXPECT_EQ(StintResetWidth(QStringLiteral("Elapsed_IN"), QStringLiteral("Elapsed_IN"), measure), 8 * 7 + 10);
}
