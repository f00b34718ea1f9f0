// How results cells look: the colour rules read from the writers' markers,
// the competitor and the colour settings, with the markers taken out.

#include "MainFixture.h"

#include "main/ResultsColoring.h"
#include "main/ResultsGridModel.h"
#include "model/Registry.h"
#include "platform/ui/StringGrid.h"

namespace {

// Checks the brush, font, frame, alignment and shown text that the colouring functions compute
// from a cell's text, the car's live data and global colour settings. SetUp builds a grid of eight
// cars, in which row r holds car number r * 10 and rank r, and Cx carries that grid and the
// default colours. A test sets the globals its rule reads, then calls Cell, which writes a text
// and has that cell coloured. Settings and cell texts persist within a test, so the order of the
// steps matters. Section titles and the fastest-splits grid are checked through their own
// functions, the latter with a separate context.
class Coloring : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        FillHeatMap();
        Grid.setTitles({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("Tire"),
                        QStringLiteral("LST"), QStringLiteral("FuelUsed"), QStringLiteral("ElapsedTime"),
                        QStringLiteral("Imp"), QStringLiteral("BL_S1"), QStringLiteral("Laps"), QStringLiteral("Status"),
                        QStringLiteral("LTR"), QStringLiteral("P+")});
        // Row 0 is the title row, so nine grid rows leave rows 1 to 8 for the cars.
        Grid.setGridRowCount(9);
        for (int r = 1; r <= 8; ++r)
            AddCar(QString::number(r * 10), r);
        // Assigned after the loop, when all eight cars are in the live list; an earlier assignment
        // would take a list without them.
        DisplayCompetitors = LiveCompetitors;
        Cx.Grid = &Grid;
        Cx.GridColor = clWhite;
        Cx.GridFontColor = clBlack;
    }

    TCompetitorInfo& AddCar(const QString& number, int row)
    {
        const int32_t i = FindOrAddCompetitor(number, -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.Status = QStringLiteral("Active");
        c.Rank = row;
        // Column 1 is "Nr" in the titles given by SetUp. Moving that title means changing this
        // index too.
        Grid.setCellText(1, row, number);
        return c;
    }
    // Relies on the numbering from SetUp: Car(3) looks up car "30". Only rows 1 to 8 have a car,
    // and the last argument is false here, where AddCar passes true to create one.
    TCompetitorInfo& Car(int row) { return LiveCompetitors[FindOrAddCompetitor(QString::number(row * 10), -1, false)]; }

    TCellStyle Cell(const char* title, int row, const QString& text)
    {
        // Looked up by title, so a test does not depend on column order. The title must be one
        // that the grid currently has.
        const int col = Grid.indexOfTitle(QString::fromLatin1(title));
        Grid.setCellText(col, row, text);
        return ColorizeResultsCell(Cx, col, row);
    }

    TResultsGridModel Grid;
    TResultsPaintContext Cx;
};

TEST_F(Coloring, TeamCarsAndShadedBands)
{
    // Cars 20 and 40 sit in rows 2 and 4. The first number listed gets the team colour, larger
    // font and bold; the second gets only the highlight colour, and row 3, not listed, stays
    // white.
    TeamCars = QStringLiteral("20,40");
    TeamGrowFont = 2;
    TeamBoldFont = true;
    const TCellStyle team = Cell("Laps", 2, QStringLiteral("12"));
    EXPECT_EQ(team.Brush, TeamCarColor);
    EXPECT_EQ(team.GrowPoints, 2);
    EXPECT_TRUE(team.Bold);
    const TCellStyle other = Cell("Laps", 4, QStringLiteral("12"));
    EXPECT_EQ(other.Brush, HighlightColor);
    EXPECT_FALSE(other.Bold);
    EXPECT_EQ(Cell("Laps", 3, QStringLiteral("12")).Brush, clWhite);

    // Emptied first, since rows 2 and 4 would otherwise still count as listed cars while the bands
    // are checked.
    TeamCars.clear();
    Cx.ShadeRows = true;
    RowsToShade = 2;
    QList<int> shaded;
    for (int r = 1; r <= 8; ++r) {
        if (Cell("Laps", r, QStringLiteral("1")).Brush == ShadedColor)
            shaded << r;
    }
    // Bands of two rows alternate, starting with a plain one: (r - 1) / 2 is 0 for rows 1 and 2, 1
    // for rows 3 and 4, 2 for rows 5 and 6, 3 for rows 7 and 8, and the odd bands are shaded.
    EXPECT_EQ(shaded, (QList<int> {3, 4, 7, 8}));
}

TEST_F(Coloring, TireLstAndFuel)
{
    struct Case {
        const char* title;
        const char* text;
        TColor brush;
        TColor font;
    };
    // The LST cases straddle these limits: 34 equals the alert limit and already alerts, 33 warns
    // even inside parentheses, and 31 is below both and stays plain.
    LiveSessionInfo.PitWarningThreshold = 32;
    LiveSessionInfo.PitAlertThreshold = 34;
    // Fuel is judged by what is left of 18.5: 17.0 leaves 1.5, 17.6 leaves 0.9 and 18.1 leaves
    // 0.4, each with a stronger colour, while 16.0 leaves 2.5 and stays plain. The capacity
    // belongs to car 1, so the cases must run in row 1.
    Car(1).FuelCapacity = 18.5;
    const Case cases[] = {
        {"Tire", "Alternate", AlternateTireColor, clWhite},
        {"Tire", "Primary", clBlack, clWhite},
        {"Tire", "Wets", clSilver, clBlack},
        {"Tire", "Slick", clWhite, clBlack},
        {"LST", "34", AlertColor, ContrastTextColor(AlertColor, clBlack)},
        {"LST", "(33)", WarnColor, ContrastTextColor(WarnColor, clBlack)},
        {"LST", "31", clWhite, clBlack},
        {"FuelUsed", "17.0", 0x00FFFF, clBlack},
        {"FuelUsed", "17.6", 0x00A5FF, clBlack},
        {"FuelUsed", "18.1", 0x0000FF, clWhite},
        {"FuelUsed", "16.0", clWhite, clBlack},
    };
    for (const Case& c : cases) {
        const TCellStyle s = Cell(c.title, 1, QString::fromLatin1(c.text));
        EXPECT_EQ(s.Brush, c.brush) << c.title << " " << c.text;
        EXPECT_EQ(s.FontColor, c.font) << c.title << " " << c.text;
    }
    EXPECT_EQ(Cell("Tire", 1, QStringLiteral("Alternate")).Align, TCellAlign::Center);
    EXPECT_EQ(Cell("FuelUsed", 1, QStringLiteral("1.0")).Align, TCellAlign::Left);
}

TEST_F(Coloring, ElapsedTimeAgesAndNameHold)
{
    LiveSessionInfo.TimeResolution = 1;
    DisplaySessionInfo.TimeResolution = 1;
    TCompetitorInfo& c = Car(1);
    // Stored times are in thousandths of a second here, while ElapsedSeconds is in seconds. The
    // car crossed at 100 s with a 60 s lap, so its next crossing is due at 160 s.
    c.ElapsedTime = 100000;
    c.LastLapTime = 60000;
    struct Case {
        double now;   // seconds
        TColor brush;
    };
    // These moments are 61, 91 and 121 s after the crossing, against a 60 s lap, and the colour
    // steps up each time. At 150 s the lap is not yet due, so the cell is white again.
    for (const Case& k : {Case {161.0, 0x00FFFF}, Case {191.0, 0x00A5FF}, Case {221.0, 0x0000FF}, Case {150.0, clWhite}}) {
        DisplaySessionInfo.ElapsedSeconds = k.now;
        const TCellStyle s = Cell("ElapsedTime", 1, QStringLiteral("1:40"));
        EXPECT_EQ(s.Brush, k.brush) << k.now;
        EXPECT_TRUE(s.Frame);
    }

    HoldTime = 50000;
    DisplaySessionInfo.ElapsedSeconds = 149.0; // 49 s after the crossing at 100 s
    TCellStyle name = Cell("Name", 1, QStringLiteral("A Driver"));
    EXPECT_EQ(name.Brush, clBlack);
    EXPECT_EQ(name.FontColor, clWhite);
    EXPECT_EQ(name.Align, TCellAlign::Left);
    // Now 51 s after the crossing, past the 50 s hold, so the name returns to the grid's own
    // colours.
    DisplaySessionInfo.ElapsedSeconds = 151.0;
    name = Cell("Name", 1, QStringLiteral("A Driver"));
    EXPECT_EQ(name.Brush, clWhite);
    EXPECT_EQ(name.FontColor, clBlack);
}

TEST_F(Coloring, MarkersAreReadAndStripped)
{
    struct Case {
        const char* title;
        const char* text;
        TColor brush;
        const char* shown;
        bool frame;
    };
    // A marker's meaning depends on its column: a leading "*" gives one colour in P and another in
    // LTR. In LTR, "**" must be told apart from "*", as both begin alike. A trailing "*" in Laps
    // is removed without any colour, and the Status text is matched whole and shown unchanged.
    const Case cases[] = {
        {"P", "-3", 0x0000FF, "3", false},
        {"P", "+3", 0x00FFFF, "3", false},
        {"P", "*3", 0x00FF00, "3", false},
        {"Nr", "C10", clBlack, "10", true},
        {"Nr", "Y10", 0x00FFFF, "10", true},
        {"Nr", "R10", 0x0000FF, "10", true},
        {"Status", "In Pit", 0x0000FF, "In Pit", false},
        {"LTR", "**1:02", 0x0000FF, "1:02", true},
        {"LTR", "*1:02", LappedCarColor, "1:02", true},
        {"P+", "-2-", 0x0000FF, "2", true},
        {"P+", "*5", 0x00FF00, "5", true},
        {"Laps", "12*", clWhite, "12", false},
    };
    for (const Case& c : cases) {
        const TCellStyle s = Cell(c.title, 1, QString::fromLatin1(c.text));
        EXPECT_EQ(s.Brush, c.brush) << c.title << " " << c.text;
        EXPECT_EQ(s.Text, QString::fromLatin1(c.shown)) << c.title << " " << c.text;
        EXPECT_EQ(s.Frame, c.frame) << c.title << " " << c.text;
    }
    // A pit lap in the LTR column: italics and the pit colour.
    const TCellStyle pit = Cell("LTR", 1, QStringLiteral("1:02P"));
    EXPECT_TRUE(pit.Italic);
    EXPECT_EQ(pit.Pen, PitColor);
    EXPECT_EQ(pit.PenWidth, 2);
    EXPECT_EQ(pit.Text, QStringLiteral("1:02"));
    // Nr "K": black background, or white on a black car colour.
    EXPECT_EQ(Cell("Nr", 1, QStringLiteral("K10")).Brush, clBlack);
    Car(1).CarColor = clBlack;
    Car(1).PenColor = clWhite;
    // Differs from the black just given to the car, so that black counts as the car's own colour
    // and not the default.
    DefaultCarColor = 0x008000;
    const TCellStyle k = Cell("Nr", 1, QStringLiteral("K10"));
    EXPECT_EQ(k.Brush, clWhite);
    EXPECT_EQ(k.FontColor, clBlack);
}

TEST_F(Coloring, ImprovementAndHeatMap)
{
    ImprovementList = {-2, 3, 5};
    EXPECT_EQ(Cell("Imp", 1, QStringLiteral("5")).Brush, 0x00FF00);
    EXPECT_EQ(Cell("Imp", 1, QStringLiteral("3")).Brush, clWhite) << "fewer than four values: only the best";
    ImprovementList = {1, 2, 3, 4, 5}; // the fourth largest is 2
    // A value equal to the fourth largest still counts; 1 falls just below it, and -1 is not an
    // improvement.
    EXPECT_EQ(Cell("Imp", 1, QStringLiteral("2")).Brush, 0x00FFFF);
    EXPECT_EQ(Cell("Imp", 1, QStringLiteral("1")).Brush, clWhite);
    EXPECT_EQ(Cell("Imp", 1, QStringLiteral("-1")).Brush, clWhite);

    // Section S1 with the leader (row 1) as the reference.
    LiveTrackData.Sections.setLength(1);
    LiveTrackData.Sections[0].Name = QStringLiteral("S1");
    LiveSessionInfo.TimeResolution = 1;
    DisplaySessionInfo.TimeResolution = 1;
    // Entry 1 is the leader, so the board needs length 2; entry 0 is left unused, in step with the
    // grid's title row.
    Scoreboards[0].setLength(2);
    Scoreboards[0][1].CompetitorIndex = FindOrAddCompetitor(QStringLiteral("10"), -1, false);
    const auto setS1 = [](TCompetitorInfo& c, int32_t t) {
        c.BestLap.Sections.setLength(1);
        c.BestLap.Sections[0].SectionTime = t;
    };
    setS1(Car(1), 30000);
    // 3500 over the reference 30000 is about 11.7 % slower, and the 29940 of car 3 is 60 under it,
    // or 0.2 %.
    setS1(Car(2), 33500);
    setS1(Car(3), 29940);
    Cx.HeatMap = true;
    EXPECT_EQ(Cell("BL_S1", 1, QStringLiteral("30.000")).Brush, 0x800080) << "the reference car itself";
    EXPECT_EQ(Cell("BL_S1", 2, QStringLiteral("33.500")).Brush, 0x0000FF) << "more than 10 % slower";
    EXPECT_EQ(Cell("BL_S1", 3, QStringLiteral("29.940")).Brush, 0x98FB98) << "0.2 % better";
    // The session-best marker wins over the heat map colour that the same time had one line
    // earlier.
    EXPECT_EQ(Cell("BL_S1", 3, QStringLiteral("**29.940")).Brush, SessionBestColor);
    Cx.HeatMap = false;
    EXPECT_EQ(Cell("BL_S1", 2, QStringLiteral("33.500")).Brush, clWhite);
}

TEST_F(Coloring, TitlesUseTheTitleColourAndAlternativeNames)
{
    LiveTrackData.Sections.setLength(1);
    LiveTrackData.Sections[0].Name = QStringLiteral("S1");
    LiveTrackData.Sections[0].Alias = QStringLiteral("Turn 1");
    // Replaces the "Laps" title in column 9. The star has to come off before the section is looked
    // up, or the alias below would not be found.
    Grid.setTitle(9, QStringLiteral("S1*"));
    TitleColor = 0x808080;
    TCellStyle t = ColorizeTitleCell(Cx, 9);
    EXPECT_EQ(t.Text, QStringLiteral("S1"));
    EXPECT_EQ(t.Brush, 0x808080);
    EXPECT_EQ(t.Align, TCellAlign::Center);
    UseAlternateSectionNames = true;
    EXPECT_EQ(ColorizeTitleCell(Cx, 9).Text, QStringLiteral("Turn 1"));
}

} // namespace

namespace {

// The fastest-splits grid: each row's rule, the team car's deltas by rank.
TEST_F(Coloring, FastestSplitsRows)
{
    LiveTrackData.Sections.setLength(2);
    LiveTrackData.Sections[0].Name = QStringLiteral("S1");
    LiveTrackData.Sections[1].Name = QStringLiteral("S2");
    lv::StringGridModel splits;
    splits.setColCount(3);
    splits.setGridRowCount(8);
    splits.setCell(0, 0, QStringLiteral("Time"));
    splits.setCell(1, 0, QStringLiteral("S1"));
    // The star must not keep this column from being matched to section S2, whose delta row 3
    // checks.
    splits.setCell(2, 0, QStringLiteral("S2*"));
    lv::StringGridModel live;
    live.setColCount(3);
    live.setCell(0, 0, QStringLiteral("Time"));
    live.setCell(1, 0, QStringLiteral("S1"));
    // "T2" names no section, so row 7 treats this column as a speed, while "S1" in column 1 is a
    // time.
    live.setCell(2, 0, QStringLiteral("T2"));
    OwnCar.OptimalLapVsLeader.Sections.setLength(2);
    OwnCar.OptimalLapVsLeader.Sections[0] = {};
    OwnCar.OptimalLapVsLeader.Sections[0].SectionTime = 120;
    OwnCar.OptimalLapVsLeader.Sections[0].SectionRank = 2;
    OwnCar.OptimalLapVsLeader.Sections[1].SectionTime = -40;
    OwnCar.OptimalLapVsLeader.Sections[1].SectionRank = 9;
    OwnCar.BestLapVsLeader.Sections.setLength(2);
    // Rank 1 here against rank 2 in the optimal lap shows which of the two a row reads: row 2 gets
    // the colour for rank 2, row 5 the one for rank 1.
    OwnCar.BestLapVsLeader.Sections[0].SectionTime = 55;
    OwnCar.BestLapVsLeader.Sections[0].SectionRank = 1;

    TSectionsPaintContext cx;
    cx.Grid = &splits;
    cx.LiveSections = &live;
    cx.FastestSplits = true;
    cx.VsBestSplits = true;
    // Captures cx by reference, so switching VsBestLap on further down affects the later calls.
    // The text stays in the cell, which lets the direct calls below colour it again.
    const auto brush = [&](int col, int row, const char* text) {
        splits.setCell(col, row, QString::fromLatin1(text));
        return ColorizeSectionsCell(cx, col, row).Style.Brush;
    };
    EXPECT_EQ(brush(1, 1, "30.1"), SessionBestColor);
    // Row 4 depends on VsBestLap, which is still off; the same text is coloured once it is on.
    EXPECT_EQ(brush(1, 4, "30.1"), clWhite);
    cx.VsBestLap = true;
    EXPECT_EQ(brush(1, 4, "30.1"), SessionBestColor);
    EXPECT_EQ(brush(1, 2, "0.120"), DeltaR2Color);
    // The delta of -40 is a gain and takes the gain colour, although its rank is 9.
    EXPECT_EQ(brush(2, 3, "-0.040"), DeltaGColor);
    EXPECT_EQ(brush(0, 2, "1:30"), TeamCarColor) << "no section: the team colour stays";
    EXPECT_EQ(brush(1, 5, "0.055"), DeltaR1Color);
    EXPECT_EQ(ColorizeSectionsCell(cx, 1, 5).Style.FontColor, ContrastTextColor(DeltaR1Color, clWhite));
    // Row 7 follows the live-sections title: times gain with "-", speeds without.
    EXPECT_EQ(brush(1, 7, "-0.2"), 0x00FF00);
    EXPECT_EQ(brush(1, 7, "0.2"), clWhite);
    EXPECT_EQ(brush(2, 7, "1.5"), 0x00FF00);
    EXPECT_EQ(brush(2, 7, "-1.5"), clWhite);
    // The "Time" column is no section, so even a negative value leaves it plain.
    EXPECT_EQ(brush(0, 7, "-0.2"), clWhite);
    EXPECT_EQ(ColorizeSectionsCell(cx, 1, 1).Style.Align, TCellAlign::Center);
}

} // namespace
