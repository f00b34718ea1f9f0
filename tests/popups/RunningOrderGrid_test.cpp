// The running-order grid without its window: the column file, the widths,
// the texts with their markers, the gaps to the team car and the colours.

#include "RunningOrderFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Fills Order by hand and reads the result back as cell texts and styles, so no window or feed is
// needed. Tests that look at columns or widths call UpdateTitles before FillGrid.
class RunningOrderGrid : public RunningOrderFixture {
protected:
    void SetUp() override
    {
        RunningOrderFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // write column files without a directory.
        ASSERT_TRUE(m_dir.isValid());
        Order.ColumnFieldsFile = m_dir.path() + QStringLiteral("/RunningOrder.fields");
        // Keeps row backgrounds at the plain clWhite that the colour checks compare with; the
        // shading test turns it on again.
        Order.Options.ShadedRows = false;
    }
    // Current-order rows: number, gap (ticks), line.
    void Current(std::initializer_list<std::tuple<const char*, int32_t, const char*>> rows)
    {
        // Leaves just the unused row 0, so element r of the order lands in grid row r, below the
        // titles.
        Order.CurrentOrder.assign(1, {});
        int place = 0;
        for (const auto& [nr, gap, line] : rows) {
            TRunningOrderDetail d;
            d.CarNumber = QString::fromLatin1(nr);
            d.Gap = gap;
            d.LineName = QString::fromLatin1(line);
            d.Location = QStringLiteral("T");
            // Equals the row number by default; a test that needs a gained or lost place
            // overwrites it afterwards.
            d.Position = ++place;
            d.Lap = 5;
            Order.CurrentOrder.push_back(d);
        }
    }
    // Looks the column up by title on every call, so the checks do not depend on the column order.
    QString Cell(const char16_t* title, int row) const { return Order.Grid.cell(Order.Grid.col(title), row); }
    // Feeds the cell's own text to the style function, which reads the marker in front, turns it
    // into colours and returns the text without it.
    TCellStyle Style(const char16_t* title, int row) const
    {
        return RunningOrderCellStyle({&Order, clWhite}, title, Cell(title, row), row);
    }

    QTemporaryDir m_dir;
};

// Runs UpdateTitles against a missing file, a rearranged one, a forced reset and a damaged one, in
// that order, since each stage starts from the file the previous one left.
TEST_F(RunningOrderGrid, ColumnFileRoundTripAndADamagedFileRenamed)
{
    Order.UpdateTitles();
    EXPECT_EQ(Order.Grid.Titles, DefaultRunningOrderTitles());
    QFile file(Order.ColumnFieldsFile);
    ASSERT_TRUE(file.exists());

    // A file the user rearranged is read back.
    QStringList titles = DefaultRunningOrderTitles();
    // Index 7 of the default titles is "Nr", which is why its column is expected at 0 after the
    // file is read.
    titles.move(7, 0);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(titles.join(QStringLiteral("\r\n")).toUtf8());
    file.close();
    Order.UpdateTitles();
    EXPECT_EQ(Order.Grid.Titles, titles);
    EXPECT_EQ(Order.Grid.col(u"Nr"), 0);
    // "Reset Columns" writes the defaults over it.
    Order.UpdateTitles(true);
    EXPECT_EQ(Order.Grid.Titles, DefaultRunningOrderTitles());

    Order.UpdateTitles();
    // Changed in memory only, so the check further down can tell kept titles from reloaded
    // defaults.
    Order.Grid.Titles[3] = QStringLiteral("Kept");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The explicit length 12 is needed because the text holds a NUL, at which a plain C string
    // would end. The bytes 0xff and 0xfe cannot occur in valid UTF-8.
    file.write(QByteArray("Nr\0\xff\xfe broken", 12));
    file.close();
    Order.UpdateTitles();
    EXPECT_EQ(Order.Grid.Titles[3], QStringLiteral("Kept")) << "the grid keeps its titles";
    const QString kept = m_dir.path() + QStringLiteral("/RunningOrder_")
        + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".fields");
    EXPECT_TRUE(QFile::exists(kept));
    QFile renamed(kept);
    ASSERT_TRUE(renamed.open(QIODevice::ReadOnly));
    // Compares three bytes, NUL included, to prove that the dated file holds the damaged content
    // itself and not a cleaned copy.
    EXPECT_TRUE(renamed.readAll().startsWith(QByteArray("Nr\0", 3)));
    // The titles kept are written as the new file.
    EXPECT_TRUE(QFile::exists(Order.ColumnFieldsFile));
}

// Hidden columns stay in the grid with width 0, so column indices are the same whichever options
// are set.
TEST_F(RunningOrderGrid, WidthsFollowTheFrozenSideAndTheOptions)
{
    Order.UpdateTitles();
    const TRunningOrderGrid& g = Order.Grid;
    for (const char16_t* t : {u"P-", u"Nr-", u"±", u"Lap-", u"Gap2Us", u"BehindUs", u"Driver"})
        EXPECT_EQ(g.Widths[size_t(g.col(t))], 0) << QString::fromUtf16(t).toStdString();
    // Counts 8 per character: three digits take 24, and the cell's margins are added.
    EXPECT_EQ(g.Widths[size_t(g.col(u"Nr"))], 3 * 8 + RunningOrderCellRoom) << "fits \"000\" and the cell's margins";
    EXPECT_GT(g.Widths[size_t(g.col(u"LastLap"))], 0);

    Order.Options.ShowDetails = false;
    Order.Options.ShowDriver = true;
    Order.Options.Gap2Us = true;
    OwnCar.CarNumber = QStringLiteral("3");
    // One frozen row is enough to bring up the columns whose titles end in "-".
    Order.FrozenOrder = Rows({"1"});
    Order.UpdateTitles();
    EXPECT_GT(g.Widths[size_t(g.col(u"P-"))], 0);
    EXPECT_GT(g.Widths[size_t(g.col(u"Nr-"))], 0);
    EXPECT_EQ(g.Widths[size_t(g.col(u"Line"))], 0);
    EXPECT_EQ(g.Widths[size_t(g.col(u"Gap2Us"))], 0) << "no details";
    EXPECT_EQ(g.Widths[size_t(g.col(u"Driver"))], 15 * 8 + RunningOrderCellRoom);
    // Nothing but this option changes between the two checks of "Gap2Us", so the width of 64 plus
    // margins comes from it alone.
    Order.Options.ShowDetails = true;
    Order.UpdateTitles();
    EXPECT_EQ(g.Widths[size_t(g.col(u"Gap2Us"))], 8 * 8 + RunningOrderCellRoom) << "a signed ten-minute gap";
}

// Under caution a large gap is marked and under green a small one. With a caution threshold of
// 2000, 2500 is red and 1500 fuchsia; with a green threshold of 500, 300 is red and 800 yellow. A
// gap of 0 gets no marker, although it lies below the green threshold.
TEST_F(RunningOrderGrid, GapThresholdsUnderCautionAndGreen)
{
    struct Case {
        const char* track;
        int32_t caution;
        int32_t green;
        int32_t gap;
        const char* marker;
        TColor brush;
    };
    const Case cases[] = {
        {"Y", 2000, 0, 2500, "R", clRed},
        {"Y", 2000, 0, 1500, "O", clFuchsia},
        {"Y", 2000, 0, 900, "", clWhite},
        {"G", 2000, 500, 300, "R", clRed},
        {"G", 2000, 500, 800, "Y", clYellow},
        {"G", 2000, 500, 1200, "", clWhite},
        {"Y", 0, 500, 300, "R", clRed}, // no caution threshold: the green rules
        {"G", 0, 500, 0, "", clWhite},
    };
    for (const Case& c : cases) {
        DisplaySessionInfo.TrackStatus = QString::fromLatin1(c.track);
        Order.CautionGapThreshold = c.caution;
        Order.GapThreshold = c.green;
        // Rebuilds the order for each case, so no gap or marker remains from the case before.
        Current({{"1", c.gap, "SF"}});
        Order.FillGrid();
        const QString text = Cell(u"Gap", 1);
        // The size test proves that a time follows the marker. An empty marker matches any text,
        // so for those rows the brush comparison below is what decides.
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.marker)) && (text.size() > 1 || !*c.marker))
            << c.track << " " << c.gap << ": " << text.toStdString();
        EXPECT_EQ(Style(u"Gap", 1).Brush, c.brush) << c.track << " " << c.gap;
        // The style's text must have lost the marker. The last operand switches the check off for
        // an empty marker, which every text starts with.
        EXPECT_FALSE(Style(u"Gap", 1).Text.startsWith(QString::fromLatin1(c.marker)) && *c.marker);
    }
}

// Builds one order in which flag, changed car, pit lane and gained place all occur, then checks
// the raw cell texts first and the styles made from them second.
TEST_F(RunningOrderGrid, RowsTheirMarkersAndThePitStyle)
{
    Order.DisplayPrecision = 3;
    Order.FrozenOrder = Rows({"2", "1"});
    // Car 2 was already in the pit lane at the freeze, so its cell later reads "P2" and not "*P2".
    Order.FrozenOrder[1].LineName = QStringLiteral("PI");
    Current({{"1", 0, "SF"}, {"2", 150, "PI"}, {"3", 0, ""}});
    Order.CurrentOrder[1].LineStatus = QStringLiteral("G");
    Order.CurrentOrder[2].Position = 3;
    Order.CurrentOrder[3].Position = 2;  // gained on the car ahead
    Order.UpdateTitles();
    Order.FillGrid();
    EXPECT_EQ(Order.Grid.RowCount, 4);
    EXPECT_EQ(Cell(u"#", 2), QStringLiteral("2"));
    EXPECT_EQ(Cell(u"Nr", 1), QStringLiteral("G*1")) << "the flag and a car other than the frozen one";
    EXPECT_EQ(Cell(u"Nr", 2), QStringLiteral("P2")) << "in the pit lane, and in the pit lane at the freeze too";
    // This car has an empty line name, and it gets the pit marker just like a car whose line is
    // "PI".
    EXPECT_EQ(Cell(u"Nr", 3), QStringLiteral("P3"));
    // 150 ticks at 10 per millisecond are 15 ms, shown with three decimals.
    EXPECT_EQ(Cell(u"Gap", 2), QStringLiteral("0.015"));
    EXPECT_EQ(Cell(u"P", 1), QStringLiteral("G1"));
    EXPECT_EQ(Cell(u"P", 2), QStringLiteral("G3"));
    EXPECT_EQ(Cell(u"P", 3), QStringLiteral("*2"));
    EXPECT_EQ(Cell(u"Line", 2), QStringLiteral("GPI")) << "the line takes the place's marker";
    EXPECT_EQ(Cell(u"Nr-", 1), QStringLiteral("P2"));

    // A car in the pit lane is blue with a blue frame, whatever its markers said.
    for (int row : {2, 3}) {
        const TCellStyle s = Style(u"Nr", row);
        EXPECT_EQ(s.Brush, clBlue);
        EXPECT_TRUE(s.Frame);
        EXPECT_EQ(s.Pen, clBlue);
        EXPECT_EQ(s.PenWidth, 2);
        // The row number serves as the expected text because cars 2 and 3 stand in rows 2 and 3.
        EXPECT_EQ(s.Text, QString::number(row));
    }
    const TCellStyle nr1 = Style(u"Nr", 1);
    // Both markers of "G*1" count: the G gives the lime brush, the star a red font that is
    // adjusted for contrast against lime.
    EXPECT_EQ(nr1.Brush, clLime);
    EXPECT_EQ(nr1.FontColor, ContrastTextColor(clLime, clRed));
    EXPECT_EQ(nr1.Text, QStringLiteral("1"));
    // Markers are read only in their columns.
    EXPECT_EQ(RunningOrderCellStyle({&Order, clWhite}, u"Lap", u"P5", 1).Text, QStringLiteral("P5"));
    // On track at the freeze, in the pit lane now: "*P", red, then the pit colour.
    Order.FrozenOrder[2].CarNumber = QStringLiteral("2");
    // With car 2 now also in frozen row 2, the star can come only from its change of line since
    // the freeze, not from a different car.
    Order.FrozenOrder[2].LineName = QStringLiteral("SF");
    Order.FrozenOrder[1].CarNumber = QStringLiteral("1");
    Order.FillGrid();
    EXPECT_EQ(Cell(u"Nr", 2), QStringLiteral("*P2"));
    EXPECT_EQ(Style(u"Nr", 2).Brush, clBlue);
    EXPECT_EQ(Style(u"Nr", 2).Text, QStringLiteral("2"));

    // Fewer cars: the rows beyond the order are emptied, driver and gaps included.
    Current({{"1", 0, "SF"}});
    // Drops the frozen rows as well, so that neither side has anything left to show in row 3.
    Order.FrozenOrder.assign(1, {});
    Order.FillGrid();
    EXPECT_TRUE(Cell(u"Nr", 3).isEmpty());
    EXPECT_TRUE(Cell(u"Driver", 3).isEmpty());
}

// A leader of class "Safety" takes row 1 without a number: counting starts at row 2, the frozen
// cars move down beside the racing cars, and the row count grows to 5 for three cars and the title
// row.
TEST_F(RunningOrderGrid, ASafetyLeaderPutsTheFrozenSideOneRowLower)
{
    Order.FrozenOrder = Rows({"7", "8"});
    Current({{"SC1", 0, "SF"}, {"7", 0, "SF"}, {"8", 0, "SF"}});
    Order.CurrentOrder[1].ClassName = QStringLiteral("Safety");
    Order.UpdateTitles();
    Order.FillGrid();
    EXPECT_EQ(Order.Grid.RowCount, 5);
    EXPECT_TRUE(Cell(u"Nr-", 1).isEmpty());
    EXPECT_EQ(Cell(u"Nr-", 2), QStringLiteral("7"));
    EXPECT_EQ(Cell(u"Nr-", 3), QStringLiteral("8"));
    EXPECT_EQ(Cell(u"#", 2), QStringLiteral("1"));
    // CurrentOrder[2] is car 7 and FrozenOrder[2] is car 8, hence the star.
    EXPECT_EQ(Cell(u"Nr", 2), QStringLiteral("*7")) << "the frozen car of that row differs";
}

// Gaps to the team car are sums of the gaps between neighbours. Car 1 is 200 + 300 = 500 ticks
// ahead, shown as -0.050, and car 6 is 400 + 0 + 800 = 1200 ticks behind, shown as 0.120. "+" and
// "--" in front are rejoin marks, not signs.
TEST_F(RunningOrderGrid, Gap2UsAndBehindUsWithPitCarsAndRejoinMarks)
{
    Order.DisplayPrecision = 3;
    Order.Options.Gap2Us = true;
    Order.Options.PostPitCar = true;
    OwnCar.CarNumber = QStringLiteral("3");
    // A lap of 900000 ticks is 90 s, so car 2, 0.030 s ahead on the road, is 89.970 s behind when
    // measured the other way round.
    OwnCar.LastLapTime = 900000;
    OwnCarIndex = Car(QStringLiteral("3"));
    // Two elements make index 1, the value of Laps, exist.
    At(OwnCarIndex).LapTimes.setLength(2);
    At(OwnCarIndex).Laps = 1;
    // A stop of 1000 ticks falls between car 4 at 400 and car 6 at 1200, so the marks land on rows
    // 5 and 6.
    PitStopTime = 1000;
    Current({{"1", 0, "SF"}, {"2", 200, "SF"}, {"3", 300, "SF"}, {"4", 400, "SF"}, {"5", 0, "PI"}, {"6", 800, "SF"}});
    Order.UpdateTitles();
    Order.FillGrid();
    EXPECT_EQ(Cell(u"Gap2Us", 3), QStringLiteral("-.---"));
    EXPECT_EQ(Cell(u"Gap2Us", 4), QStringLiteral("0.040"));
    EXPECT_EQ(Cell(u"Gap2Us", 5), QStringLiteral("+Pit")) << "the row above the rejoin";
    EXPECT_EQ(Cell(u"Gap2Us", 6), QStringLiteral("--0.120")) << "where the team car would rejoin";
    EXPECT_EQ(Cell(u"Gap2Us", 2), QStringLiteral("-0.030"));
    EXPECT_EQ(Cell(u"Gap2Us", 1), QStringLiteral("-0.050"));
    EXPECT_EQ(Cell(u"BehindUs", 2), QStringLiteral("89.970"));
    // The style takes off the two-character mark "--" and keeps the time, so the red cell reads
    // 0.120.
    EXPECT_EQ(Style(u"Gap2Us", 6).Brush, clRed);
    EXPECT_EQ(Style(u"Gap2Us", 6).Text, QStringLiteral("0.120"));
    EXPECT_EQ(Style(u"Gap2Us", 5).Brush, clLime);
    EXPECT_EQ(Style(u"Gap2Us", 5).Text, QStringLiteral("Pit"));

    // A stop longer than the lap: the team car rejoins ahead of the car in front.
    PitStopTime = 100000000;
    Order.FillGrid();
    EXPECT_EQ(Cell(u"Gap2Us", 2), QStringLiteral("+-0.030"));
    EXPECT_EQ(Cell(u"BehindUs", 2), QStringLiteral("+89.970"));
    EXPECT_EQ(Cell(u"Gap2Us", 3), QStringLiteral("-.---"));
    EXPECT_EQ(Cell(u"Gap2Us", 6), QStringLiteral("0.120"));

    // No place to rejoin: the ends of the grid are marked.
    PitStopTime = 5000;
    Order.FillGrid();
    EXPECT_EQ(Cell(u"Gap2Us", 6), QStringLiteral("+0.120"));
    EXPECT_EQ(Cell(u"Gap2Us", 1), QStringLiteral("---0.050"));
    EXPECT_EQ(Cell(u"BehindUs", 5), QStringLiteral("Pit"));

    // Without Post Pit Car no marks at all.
    Order.Options.PostPitCar = false;
    Order.FillGrid();
    EXPECT_EQ(Cell(u"Gap2Us", 6), QStringLiteral("0.120"));
    EXPECT_EQ(Cell(u"Gap2Us", 1), QStringLiteral("-0.050"));
}

// Checks who wins when several colours apply to one row: the team car's own colour beats shading,
// another team car's highlight is darkened by it, and the lead-lap colour beats the team car's.
TEST_F(RunningOrderGrid, RowColoursTeamCarsShadingAndLeadLap)
{
    Current({{"1", 0, "SF"}, {"2", 0, "SF"}, {"3", 0, "SF"}, {"4", 0, "SF"}});
    Order.CurrentOrder[4].LineStatus = QStringLiteral("Y");
    OwnCar.CarNumber = QStringLiteral("2");
    TeamCars = QStringLiteral("2,4");
    TeamCarColor = 0x123456;
    HighlightColor = 0x654321;
    // Shading alternates row by row, so rows 2 and 4 are the shaded ones.
    RowsToShade = 1;
    Order.Options.ShadedRows = true;
    Order.Options.HighlightTeamCars = true;
    Order.FillGrid();
    EXPECT_EQ(Style(u"Lap", 1).Brush, clWhite);
    EXPECT_EQ(Style(u"Lap", 2).Brush, 0x123456) << "the team car, never shaded";
    EXPECT_EQ(Style(u"Lap", 3).Brush, clWhite);
    EXPECT_EQ(Style(u"Lap", 4).Brush, DarkenColor(0x654321, 25));

    Order.Options.ShadedRows = false;
    Order.Options.HighlightLeadLap = true;
    const int32_t leader = Car(QStringLiteral("1"));
    const int32_t lapped = Car(QStringLiteral("2"));
    // No FillGrid follows: the style looks at the options and the car records at the moment of the
    // call, so the change shows at once.
    At(lapped).LapsBLeader = 1;
    (void)leader;
    EXPECT_EQ(Style(u"LD", 1).Brush, clWhite);
    EXPECT_EQ(Style(u"LD", 2).Brush, clYellow);
}

} // namespace
