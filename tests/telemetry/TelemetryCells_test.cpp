// The telemetry table's cells without a window: texts by title, the paint
// rules by title, text and car, the refresh rate, and the gauges' colour steps.

#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "telemetry/TelemetryCells.h"
#include "util/DecimalSeparatorGuard.h"

#include <gtest/gtest.h>

namespace {

// An active car with the few fields these tests need. The source matters: with one that the cells
// do not know, even the speed reads "-", as the end of TextsByTitle shows.
TCompetitorInfo Car(const QString& status = QStringLiteral("Active"))
{
    TCompetitorInfo c;
    c.CarNumber = QStringLiteral("7");
    c.Status = status;
    c.Telemetry.Source = QStringLiteral("LoA");
    return c;
}

// The bar and triangle checks are worked out from this cell: it spans x 100 to 179 and y 40 to 57,
// with its centre line at 140 and its middle height at 49.
const QRect kCell(100, 40, 80, 18);

// The bar, steering and tyre checks rest on title and text alone and leave the car out. The speed
// warnings and team colours depend on the car's status and number and must pass one.
TTelemetryCellPaint Paint(const char* title, const QString& text, const TCompetitorInfo* c = nullptr, int row = 1)
{
    return TelemetryCellPaint(QString::fromLatin1(title), text, c, row, kCell, TTelemetryOptions{});
}

// The options are globals that tests here change, so they are reset both before and after each
// test. TeamCars is cleared at the start too, since a listed car takes other colours.
class TelemetryTableCells : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramOptions();
        TeamCars.clear();
    }
    void TearDown() override { ResetProgramOptions(); }
    // Texts such as "49.99" need the dot as decimal separator. The guard lives as long as the
    // fixture, which googletest makes anew for each test.
    DecimalSeparatorGuard Separator{QLatin1Char('.')};
};

TEST_F(TelemetryTableCells, SpeedAndRpmWarnings)
{
    const TCompetitorInfo active = Car();
    // The values lie just below and at each limit, and a limit belongs to the step above it. Speed
    // is red below 10, yellow from 10 and white from 50; RPM does the same at 1000 and 3000. A
    // speed of "-" is red for an active car.
    struct Case {
        const char* Title;
        const char* Text;
        TColor Brush;
    } cases[] = {
        {"Speed", "9", clRed},   {"Speed", "10", clYellow}, {"Speed", "49.99", clYellow}, {"Speed", "50", clWhite},
        {"Speed", "-", clRed},   {"RPM", "999", clRed},     {"RPM", "1000", clYellow},    {"RPM", "2999", clYellow},
        {"RPM", "3000", clWhite},
    };
    for (const Case& k : cases) {
        const TTelemetryCellPaint p = Paint(k.Title, QString::fromLatin1(k.Text), &active);
        EXPECT_EQ(p.Style.Brush, k.Brush) << k.Title << " " << k.Text;
        EXPECT_EQ(p.Style.Align, TCellAlign::Right);
    }
    // Not active: no warning, the state is added to the text.
    const TCompetitorInfo pit = Car(QStringLiteral("In Pit"));
    // A speed of 5 would be red on an active car. The pit letter follows a space, while the F of a
    // finished car is joined to the number.
    EXPECT_EQ(Paint("Speed", QStringLiteral("5"), &pit).Style.Text, QStringLiteral("5 P"));
    EXPECT_EQ(Paint("Speed", QStringLiteral("5"), &pit).Style.Brush, clWhite);
    const TCompetitorInfo finished = Car(QStringLiteral("Finished"));
    EXPECT_EQ(Paint("Speed", QStringLiteral("5"), &finished).Style.Text, QStringLiteral("5F"));
    // The shading band of the rows.
    RowsToShade = 1;
    // A speed of 60 raises no warning, so the row's own colour is left to show.
    EXPECT_EQ(Paint("Speed", QStringLiteral("60"), &active, 2).Style.Brush, ShadedColor);
}

TEST_F(TelemetryTableCells, ThrottleBrakeBarsAndTheSteeringArrow)
{
    // The width is the percentage of the 80 pixel cell, rounded: 51 gives 40.8 and so 41. The
    // throttle grows from the left edge and the brake from the right, so left plus width is 180 in
    // each brake row: 11 gives 8.8, a bar 9 wide from 171. A brake of 150 would be 120 wide and is
    // cut to 80.
    struct Bar {
        const char* Title;
        const char* Text;
        TColor Color;
        int Left;
        int Width;
    } bars[] = {
        {"Throttle", "50", clGreen, 100, 40}, {"Throttle", "51", clLime, 100, 41},
        {"Brake", "10", clWhite, 172, 8},     {"Brake", "11", clYellow, 171, 9},
        {"Brake", "51", clRed, 139, 41},      {"Brake", "150", clRed, 100, 80}, // stops at the left edge
    };
    for (const Bar& b : bars) {
        const TTelemetryCellPaint p = Paint(b.Title, QString::fromLatin1(b.Text));
        EXPECT_EQ(p.Shape, TTelemetryShape::Bar);
        EXPECT_EQ(p.ShapeColor, b.Color) << b.Title << " " << b.Text;
        EXPECT_EQ(p.Bar.left(), b.Left) << b.Title << " " << b.Text;
        EXPECT_EQ(p.Bar.width(), b.Width) << b.Title << " " << b.Text;
        EXPECT_TRUE(p.Style.Frame);
        EXPECT_TRUE(p.Transparent);
    }
    // The sign picks the colour: white at zero, lime for positive and red for negative. The text
    // is the value times 100, so 0.250 reads 25.
    const TTelemetryCellPaint flat = Paint("Steering", QStringLiteral("0.000"));
    EXPECT_EQ(flat.Style.Text, QStringLiteral("0"));
    EXPECT_EQ(flat.ShapeColor, clWhite);
    EXPECT_EQ(flat.Triangle[2].x(), 140);
    const TTelemetryCellPaint left = Paint("Steering", QStringLiteral("0.250"));
    EXPECT_EQ(left.Style.Text, QStringLiteral("25"));
    EXPECT_EQ(left.ShapeColor, clLime);
    // The point lies an eighth of the width left of the centre line.
    EXPECT_EQ(left.Triangle[2], QPoint(140 - 10, 49));
    EXPECT_EQ(Paint("Steering", QStringLiteral("-0.5")).ShapeColor, clRed);
}

TEST_F(TelemetryTableCells, TyresStatusAndThePushToPassRule)
{
    // A pressure equal to a limit is not coloured.
    EXPECT_EQ(Paint("FL", QStringLiteral("1.00")).Style.Brush, clWhite);
    // Only a pressure below 1.00 is red and only one above 4.00 is yellow. A missing one, "-", is
    // not taken for zero, which would be red.
    EXPECT_EQ(Paint("FL", QStringLiteral("0.99")).Style.Brush, clRed);
    EXPECT_EQ(Paint("RR", QStringLiteral("4.00")).Style.Brush, clWhite);
    EXPECT_EQ(Paint("RR", QStringLiteral("4.01")).Style.Brush, clYellow);
    EXPECT_EQ(Paint("FR", QStringLiteral("-")).Style.Brush, clWhite);
    // The form with a slash is coloured, the plain number is not. TextsByTitle gets 3/120 from a
    // car with OTStatus set.
    EXPECT_EQ(Paint("P2P", QStringLiteral("3/120")).Style.Brush, clRed);
    EXPECT_EQ(Paint("P2P", QStringLiteral("120")).Style.Brush, clWhite);
    // Zeros are red but "-" is white: a value of zero is kept apart from no value.
    EXPECT_EQ(Paint("Lat", QStringLiteral("0.0000000")).Style.Brush, clRed);
    EXPECT_EQ(Paint("Lat", QStringLiteral("-")).Style.Brush, clWhite);
    EXPECT_EQ(Paint("Status", QStringLiteral("LoA")).Style.Brush, clNavy);
    EXPECT_EQ(Paint("Status", QStringLiteral("X2")).Style.FontColor, clWhite);
    EXPECT_EQ(Paint("Tire", QStringLiteral("P")).Style.Brush, clBlack);
    EXPECT_EQ(Paint("Tire", QStringLiteral("W")).Style.Brush, clSilver);
    EXPECT_EQ(Paint("Car", QStringLiteral("7")).Style.Align, TCellAlign::Center);
    // The team car: its own colour and font; another listed car the highlight.
    TeamCars = QStringLiteral("7,12");
    TeamGrowFont = 2;
    TeamBoldFont = true;
    const TCompetitorInfo seven = Car();
    // The same car under another number, so the number alone decides the difference. 7 stands
    // first in TeamCars and takes the team style; 12, listed after it, gets the highlight colour
    // without bold.
    TCompetitorInfo twelve = Car();
    twelve.CarNumber = QStringLiteral("12");
    const TTelemetryCellPaint team = Paint("Car", QStringLiteral("7"), &seven);
    EXPECT_EQ(team.Style.Brush, TeamCarColor);
    EXPECT_EQ(team.Style.GrowPoints, 2);
    EXPECT_TRUE(team.Style.Bold);
    EXPECT_EQ(Paint("Car", QStringLiteral("12"), &twelve).Style.Brush, HighlightColor);
    EXPECT_FALSE(Paint("Car", QStringLiteral("12"), &twelve).Style.Bold);
}

TEST_F(TelemetryTableCells, TextsByTitle)
{
    TCompetitorInfo c = Car();
    c.Telemetry.Speed = 123.4;
    c.Telemetry.FLP = 2.0;
    // The litres in one US gallon, so the default text is 1.00 and the metric one further down
    // 3.79.
    c.Telemetry.FuelUsed = 3.7854118;
    c.Telemetry.OTStatus = true;
    c.Telemetry.OTEvent = 3;
    c.Telemetry.OTRemain = 120;
    TTelemetryOptions o;
    const auto text = [&](const char* title) { return TelemetryCellText(QString::fromLatin1(title), c, o, 0).value_or("<none>"); };
    EXPECT_EQ(text("Speed"), QStringLiteral("123"));
    EXPECT_EQ(text("FL"), QStringLiteral("2.00"));
    EXPECT_EQ(text("FuelUsed"), QStringLiteral("1.00"));
    EXPECT_EQ(text("P2P"), QStringLiteral("3/120"));
    EXPECT_EQ(text("Status"), QStringLiteral("LoA"));
    EXPECT_EQ(text("Freq."), QStringLiteral("-"));
    // The time of day in the compact form of every time column.
    c.Telemetry.TimeOfDayMs = 9 * 3600000.0 + 5 * 60000.0 + 3250.0;
    EXPECT_EQ(text("TOD"), QStringLiteral("9:05:03.250"));
    // Under a minute the hour and minute parts fall away.
    c.Telemetry.TimeOfDayMs = 42500.0;
    EXPECT_EQ(text("TOD"), QStringLiteral("42.500"));
    o.PressureInPsi = true;
    o.Metric = true;
    // 2.0 bar times about 14.504 is 29.0 psi, shown with one decimal instead of two.
    EXPECT_EQ(text("FL"), QStringLiteral("29.0"));
    EXPECT_EQ(text("FuelUsed"), QStringLiteral("3.79"));
    // No known source: "-" but for the car, nothing in the "Max…" columns.
    c.Telemetry.Source = QStringLiteral("TVTelem");
    EXPECT_EQ(text("Speed"), QStringLiteral("-"));
    EXPECT_EQ(text("Car"), QStringLiteral("7"));
    EXPECT_EQ(text("MaxSpeed"), QStringLiteral("<none>"));
}

TEST_F(TelemetryTableCells, RefreshRateInHertz)
{
    // The text is a rate per second and the result the period in milliseconds, 1000 divided by the
    // rate: 3 gives 333.3 and so 333.
    EXPECT_EQ(TelemetryRefreshInterval(QStringLiteral("4")), 250u);
    EXPECT_EQ(TelemetryRefreshInterval(QStringLiteral("3")), 333u);
    EXPECT_EQ(TelemetryRefreshInterval(QStringLiteral("16")), 62u); // 62.5 to the even neighbour
    // Zero, a negative rate and text that is not a number give no interval, so a caller must check
    // for a value first.
    EXPECT_EQ(TelemetryRefreshInterval(QStringLiteral("0")), std::nullopt);
    EXPECT_EQ(TelemetryRefreshInterval(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(TelemetryRefreshInterval(QStringLiteral("-2")), std::nullopt);
}

// The speed background does not climb steadily: lime at 51, green at 200, lime again at 201.
// Limits differ from the table's cells: a speed of 50 is yellow here but white there, and 1000 RPM
// is red here but yellow there.
TEST(TelemetryGaugeColors, StepsOfSpeedRpmAndTheWindow)
{
    EXPECT_EQ(SpeedGaugeColors(200).Background, clGreen);
    EXPECT_EQ(SpeedGaugeColors(200).Pen, clLime);
    EXPECT_EQ(SpeedGaugeColors(201).Background, clLime);
    EXPECT_EQ(SpeedGaugeColors(51).Background, clLime);
    EXPECT_EQ(SpeedGaugeColors(50).Background, clYellow);
    EXPECT_EQ(SpeedGaugeColors(5).Background, clRed);
    EXPECT_EQ(SpeedGaugeColors(5).Pen, clYellow);
    EXPECT_EQ(RpmGaugeColors(10001).Background, clLime);
    EXPECT_EQ(RpmGaugeColors(1000).Background, clRed);
    // For an active car the speed decides, red at 9 and black at 10. In the pits or after the
    // finish the status sets the colour, even at 0.
    EXPECT_EQ(TelemDisplayColor(QStringLiteral("Active"), 9), clRed);
    EXPECT_EQ(TelemDisplayColor(QStringLiteral("Active"), 10), clBlack);
    EXPECT_EQ(TelemDisplayColor(QStringLiteral("In Pit"), 0), clBlue);
    EXPECT_EQ(TelemDisplayColor(QStringLiteral("Finished"), 0), clNavy);
}

} // namespace
