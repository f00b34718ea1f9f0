// From the table to the grids: where rows go, what each cell reads, and how
// each cell is painted.

#include "scoreboard/ScoreboardFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using ScoreboardGrid = ScoreboardFixture;

namespace {

// A code for which the table has no text comes back as "<left>", which keeps "no answer" apart
// from a cell that is deliberately empty.
QString Text(const char* code, const TSbRow& row, int record, const TSbCellContext& x)
{
    return ScoreboardCellText(ScoreboardColumn(QString::fromUtf8(code)), row, record, x).value_or(QStringLiteral("<left>"));
}

} // namespace

// Times are held in ten-thousandths of a second: 834560 is 83.456 s, and 6000000 is 600 s, or
// 10:00.000.
TEST_F(ScoreboardGrid, CellTextsByCode)
{
    const int32_t a = Car(QStringLiteral("4"), 2);
    // Moving from rank 3 to rank 2 is a gain, which puts the star in front of both P and POS.
    At(a).PreviousRank = 3;
    At(a).ElapsedTime = 6000000;
    At(a).LastLapTime = 834560;
    // Zero means no lap time yet, so FastTime reads as empty instead of "0.000".
    At(a).BestLapTime = 0;
    At(a).QTime = 800000;
    At(a).QLaps = 2;
    // A gap of "0.000" is blanked in the Gap cell, while the non-zero difference below is shown as
    // it stands.
    At(a).GapText = QStringLiteral("0.000");
    At(a).DiffText = QStringLiteral("1.250");
    At(a).BestLapSpeed = 101.5;
    Refresh();
    const TSbRow& row = Table.ordered(0);
    TSbCellContext x;
    x.Session = &DisplaySessionInfo;
    x.Competitors = &DisplayCompetitors;
    EXPECT_EQ(Text("P", row, 1, x), QStringLiteral("*2"));
    // POS counts the displayed records, so the only car reads 1 here although its rank is 2.
    EXPECT_EQ(Text("POS", row, 1, x), QStringLiteral("*1"));
    EXPECT_EQ(Text("OR", row, 1, x), QString());
    EXPECT_EQ(Text("FastTime", row, 1, x), QString());
    EXPECT_EQ(Text("LapTime", row, 1, x), QStringLiteral("83.456"));
    EXPECT_EQ(Text("Gap", row, 1, x), QString());
    EXPECT_EQ(Text("Diff", row, 1, x), QStringLiteral("1.250"));
    EXPECT_EQ(Text("BestSpeed", row, 1, x), QStringLiteral("101.500"));
    EXPECT_EQ(Text("ElapsedTime", row, 1, x), QStringLiteral("10:00.000"));
    // Nothing writes STINT, so its null value gives an empty text, unlike the lap count below,
    // where zero is a real value and is printed.
    EXPECT_EQ(Text("STINT", row, 1, x), QString());
    EXPECT_EQ(Text("Laps", row, 1, x), QStringLiteral("0"));
    EXPECT_EQ(Text("LD", row, 1, x), QStringLiteral("0"));
    // "Delta %" names no field of the table.
    EXPECT_EQ(Text("Delta %", row, 1, x), QStringLiteral("<left>"));
    EXPECT_EQ(Text("QTotal", row, 1, x), QStringLiteral("80.000"));
    x.ShowMinutes = true;
    EXPECT_EQ(Text("LapTime", row, 1, x), QStringLiteral("1:23.456"));
    x.ShowAsSpeed = true;
    // Two laps of 2.5 miles are 5 miles in 80 s, and 5 / 80 * 3600 gives 225 mph. The speed
    // display takes precedence over ShowMinutes, which is still on.
    EXPECT_EQ(Text("QTotal", row, 1, x), QStringLiteral("225.000"));
    x.TopRow = 5;
    // The first record below a top row of 5 is place 5, and the star for the gained rank stays.
    EXPECT_EQ(Text("POS", row, 1, x), QStringLiteral("*5"));
}

TEST_F(ScoreboardGrid, TopRowShowsFromThatPlace)
{
    for (int i = 1; i <= 8; ++i)
        Car(QString::number(20 + i), i);
    Refresh();
    TSbGridInput in;
    in.Table = &Table;
    in.TopRow = 5;
    const TSbGridPlan plan = PlanScoreboardGrid(in);
    // Of eight ranked cars, places 5 to 8 remain, which makes four. Rows1 is one more, because row
    // 0 of the grid holds the titles.
    ASSERT_EQ(plan.Places.size(), 4u);
    EXPECT_EQ(plan.Rows1, 5);
    const TSbRow& first = Table.row(plan.Places[0].RowIndex);
    EXPECT_EQ(first.Values[size_t(sbf::idx("P"))].I, 5);
    EXPECT_EQ(plan.Places[0].Row, 1);
    TSbCellContext x;
    x.Session = &DisplaySessionInfo;
    x.TopRow = 5;
    // No PreviousRank was set for these cars, so the place carries no star.
    EXPECT_EQ(Text("POS", first, plan.Places[0].Record, x), QStringLiteral("5"));
}

// Cars 1 to 12 stand in round 2 and cars 13 to 16 in round 1. With a title row in each grid that
// makes 12 + 1 = 13 rows and 4 + 1 = 5 rows.
TEST_F(ScoreboardGrid, KQ03PutsRoundOneIntoTheSecondGrid)
{
    LiveSessionInfo.RunType = QStringLiteral("Q");
    LiveSessionInfo.SessionCode = QStringLiteral("KQ03");
    LiveSessionInfo.Series = QStringLiteral("CORVA");
    for (int i = 1; i <= 16; ++i) {
        const int32_t c = Car(QString::number(i), i);
        At(c).QualifyingRank = i;
        At(c).QStatus = i > 12 ? QStringLiteral("Round 1 / Group B") : QStringLiteral("Round 2");
    }
    Refresh();
    ASSERT_TRUE(ScoreboardSplit(DisplaySessionInfo, false, true));
    // The same session is not split once the second argument is true, so the session code alone
    // does not decide it.
    EXPECT_FALSE(ScoreboardSplit(DisplaySessionInfo, true, true));
    TSbGridInput in;
    in.Table = &Table;
    in.Split = true;
    in.SessionCode = QStringLiteral("KQ03");
    in.Grid2Visible = true;
    const TSbGridPlan plan = PlanScoreboardGrid(in);
    EXPECT_EQ(plan.Rows1, 13);
    EXPECT_EQ(plan.Rows2, 5);
    // Without this flag the loop would pass even if no place held the car with QRank 14.
    bool found = false;
    for (const TSbPlace& p : plan.Places) {
        const TSbRow& r = Table.row(p.RowIndex);
        if (r.Values[size_t(sbf::idx("QRank"))].I == 14) {
            // Grids count from 0, so 1 is the second grid. Car 14 follows car 13 there and lands
            // in row 2.
            EXPECT_EQ(p.Grid, 1);
            EXPECT_EQ(p.Row, 2);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(ScoreboardDefaultCodes(DisplaySessionInfo, false, true).first(), QStringLiteral("QRank"));
}

class ScoreboardPaint : public ScoreboardFixture {
protected:
    // Builds the input for one cell. Car and Session are pointers to the live data, so a test can
    // change either afterwards and ask for the style again with the same input.
    TSbPaintInput Input(const char* title, const QString& text, const TCompetitorInfo* car)
    {
        TSbPaintInput in;
        in.Title = QString::fromLatin1(title);
        in.Text = text;
        // Any column from 0 up will do here; a negative one suppresses painting altogether.
        in.NrColumn = 1;
        in.Car = car;
        in.Session = &LiveSessionInfo;
        // Shading is off so that the background checks see only the colour chosen for the cell.
        in.ShadeRows = false;
        return in;
    }
};

TEST_F(ScoreboardPaint, OverdueCarsGetASilverThenABlackSquareAndPitCarsABlueCircle)
{
    const int32_t leader = Car(QStringLiteral("1"), 1);
    const int32_t late = Car(QStringLiteral("2"), 2);
    At(leader).ElapsedTime = 9000000; // 900 s
    At(late).ElapsedTime = 8000000;   // 800 s
    At(late).LastLapTime = 600000;    // 60 s
    TSbPaintInput in = Input("P", QStringLiteral("2"), &At(late));
    in.Leader = &At(leader);
    // The late car crossed at 800 s with a last lap of 60 s. The three moments lie 80, 91 and 121
    // s after that crossing; the last two are just past one and a half laps (90 s) and two laps
    // (120 s).
    const struct {
        double now;
        TSbMarker marker;
        TColor colour;
    } cases[] = {{880, TSbMarker::None, 0}, {891, TSbMarker::Square, clSilver}, {921, TSbMarker::Square, clBlack}};
    for (const auto& c : cases) {
        LiveSessionInfo.ElapsedSeconds = c.now;
        const TSbCellStyle st = ScoreboardCellStyle(in);
        EXPECT_EQ(st.Marker, c.marker) << c.now;
        // Without a marker its colour has no meaning, so it is not compared.
        if (c.marker != TSbMarker::None) {
            EXPECT_EQ(st.MarkerColor, c.colour) << c.now;
        }
    }
    // A car that crossed after the leader: the circle in its flag colour; "*" gives the arrow.
    At(late).ElapsedTime = 9100000;
    At(late).TrackStatus = QStringLiteral("Y");
    EXPECT_EQ(ScoreboardCellStyle(in).Marker, TSbMarker::Circle);
    EXPECT_EQ(ScoreboardCellStyle(in).MarkerColor, clYellow);
    // The star only selects the marker; it is stripped from the text that gets drawn.
    in.Text = QStringLiteral("*2");
    EXPECT_EQ(ScoreboardCellStyle(in).Marker, TSbMarker::Arrow);
    EXPECT_EQ(ScoreboardCellStyle(in).Text, QStringLiteral("2"));

    At(late).Status = QStringLiteral("In Pit");
    // The pit state has a field of its own, separate from the Marker kind.
    EXPECT_TRUE(ScoreboardCellStyle(in).PitMarker);
    // Outside a race: the circle only within the hold time of the crossing.
    LiveSessionInfo.RunType = QStringLiteral("P");
    // The star has to go first, since it would ask for the arrow.
    in.Text = QStringLiteral("2");
    // The car crossed at 910 s. At 912 s, 2 s later, it is within the 5 s hold; at 916 s, 6 s
    // later, the hold is over.
    in.HoldTime = 50000; // 5 s
    LiveSessionInfo.ElapsedSeconds = 912;
    EXPECT_EQ(ScoreboardCellStyle(in).Marker, TSbMarker::Circle);
    LiveSessionInfo.ElapsedSeconds = 916;
    EXPECT_EQ(ScoreboardCellStyle(in).Marker, TSbMarker::None);
}

TEST_F(ScoreboardPaint, TireStatusAndRowColours)
{
    const int32_t c = Car(QStringLiteral("8"), 1);
    const struct {
        const char* title;
        const char* text;
        TColor back;
        TColor font;
    } cases[] = {
        {"Tire", "P", clBlack, clWhite},   {"Tire", "W", clBlue, clWhite}, {"Tire", "S", clWhite, clBlack},
        {"Status", "In Pit", clRed, clWhite}, {"Status", "Active", clWhite, clBlack}, {"LD", "2", clYellow, clBlack},
    };
    // The same active car serves each case, so title and text alone account for the differing
    // colours.
    for (const auto& k : cases) {
        const TSbCellStyle st = ScoreboardCellStyle(Input(k.title, QString::fromLatin1(k.text), &At(c)));
        EXPECT_EQ(st.Background, k.back) << k.title << " " << k.text;
        EXPECT_EQ(st.Font, k.font) << k.title << " " << k.text;
    }
    // An empty tire text leaves the cell unpainted instead of giving it a default colour.
    EXPECT_FALSE(ScoreboardCellStyle(Input("Tire", QString(), &At(c))).Paint);
    EXPECT_EQ(ScoreboardCellStyle(Input("Status", QStringLiteral("Off"), &At(c))).Font, clSilver);

    // No "Nr" column: nothing is painted.
    TSbPaintInput none = Input("Laps", QStringLiteral("3"), &At(c));
    none.NrColumn = -1;
    EXPECT_FALSE(ScoreboardCellStyle(none).Paint);

    // A team car on a dark team colour gets white text; a car colour wins over it.
    TSbPaintInput team = Input("Laps", QStringLiteral("3"), &At(c));
    // The list is separated by commas, and car 8 matches its second entry.
    team.TeamCars = QStringLiteral("5,8");
    team.TeamCarColor = 0x400000;
    EXPECT_EQ(ScoreboardCellStyle(team).Background, TColor(0x400000));
    EXPECT_EQ(ScoreboardCellStyle(team).Font, clWhite);
    // The car is still in TeamCars here, so the new background shows which of the two colours is
    // asked first. The text colour now comes from PenColor.
    At(c).CarColor = 0x800000;
    At(c).PenColor = 0xFFFFFF;
    EXPECT_EQ(ScoreboardCellStyle(team).Background, TColor(0x800000));
    EXPECT_EQ(ScoreboardCellStyle(team).Font, TColor(0xFFFFFF));
}

TEST_F(ScoreboardPaint, EnginePicturesStayInTheImagesFolder)
{
    QTemporaryDir dir;
    // The trailing slash is needed because the picture path is built by appending "images/"
    // straight to ProgramFolder.
    ProgramFolder = dir.path() + QLatin1Char('/');
    EXPECT_EQ(ScoreboardEnginePicture(QStringLiteral("../x")), QString());
    EXPECT_EQ(ScoreboardEnginePicture(QString()), QString());
    // The slash in the name becomes an underscore, so the name cannot select a subfolder. Nothing
    // was created in the temporary folder, so the path does not depend on the file being there.
    EXPECT_EQ(ScoreboardEnginePicture(QStringLiteral("a/b")), ProgramFolder + QStringLiteral("images/a_b.png"));
    const int32_t c = Car(QStringLiteral("8"), 1);
    // A name that yields no path also leaves the cell without a picture.
    EXPECT_FALSE(ScoreboardCellStyle(Input("Engine", QStringLiteral("../x"), &At(c))).Picture);
}
