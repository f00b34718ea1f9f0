// The map's colour legend: its rows by session type and options, the columns
// that wrap, the number colours and the track bar's colour, and the window
// shown through the map's "Legend" item.

#include "MapFixture.h"

#include "shell/ProgramOptions.h"
#include "shell/StartupWindows.h"
#include "model/Registry.h"
#include "platform/ui/ImageView.h"
#include "trackmap/CarTracker.h"
#include "trackmap/MapLegend.h"
#include "util/IniFile.h"

#include <QAction>
#include <QTest>
#include <QTimer>

namespace {

// The expected places below are multiples of this unit. It is even, so half a unit is exactly 6
// pixels and no expected value depends on rounding.
constexpr int kUnit = 12;

// Every character 6 pixels wide.
TLegendInput Input(const char* runType, int height = 337)
{
    // The fixed text measure makes the expected widths independent of the installed fonts: "YELLOW
    // FLAG" has 11 characters and so is 66 pixels wide. The default height leaves room for a race
    // legend in one column, whose lowest bar is centred at y = 222.
    TLegendInput in;
    in.Client = QSize(635, height);
    in.Unit = kUnit;
    in.TextHeight = 16;
    in.TextWidth = [](const QString& text) { return 6 * int(text.size()); };
    in.RunType = QString::fromLatin1(runType);
    // Three different numbers, so a row that takes its number from the wrong place in the order
    // fails its check.
    in.LeaderNumber = QStringLiteral("12");
    in.SecondNumber = QStringLiteral("7");
    in.LastNumber = QStringLiteral("3");
    return in;
}

QStringList Texts(const std::vector<TLegendRow>& rows)
{
    // Keeps the order of the rows, so comparing the joined texts checks their sequence as well as
    // their presence.
    QStringList texts;
    for (const TLegendRow& r : rows)
        texts << r.Text;
    return texts;
}

// The pointer leads into `rows` and holds only until that vector is assigned again; tests that lay
// out a second time must look their rows up anew. The whole text has to match, and a row that is
// not there gives nullptr.
const TLegendRow* Row(const std::vector<TLegendRow>& rows, const char* text)
{
    for (const TLegendRow& r : rows) {
        if (r.Text == QLatin1String(text))
            return &r;
    }
    return nullptr;
}

// QRect::center() counts from the last pixel inside the box and would come out one lower: a box at
// x = 12, 24 wide, gives 12 + 24 / 2 = 24 here but 23 there.
QPoint Centre(const TLegendRow& r)
{
    return QPoint(r.Box.x() + r.Box.width() / 2, r.Box.y() + r.Box.height() / 2);
}

TEST(MapLegendRows, BySessionTypeAndOptions)
{
    // These four bars end the list in every case, so the table below spells out only the car rows.
    const QString bars = QStringLiteral("TRACK|YELLOW FLAG|RED FLAG|PIT LANE");
    struct Case {
        const char* what;
        const char* runType;
        bool leaderInPQ;
        bool hidePit;
        const char* texts;
    };
    // A race has its leader row whatever the highlight option says; in practice and qualifying
    // that option decides whether there is one, under the shorter text "Leader". The last car row
    // is "Lapped Cars" in a race and "Out Lap" otherwise.
    const Case cases[] = {
        {"race", "R", false, false, "Race Leader|On Track|In Pit Lane|Lapped Cars"},
        {"race, leader highlighted anyway", "R", true, false, "Race Leader|On Track|In Pit Lane|Lapped Cars"},
        {"practice", "P", false, false, "On Track|In Pit Lane|Out Lap"},
        {"qualifying, leader highlighted", "Q", true, false, "Leader|On Track|In Pit Lane|Out Lap"},
        {"race without pit cars", "R", false, true, "Race Leader|On Track|Lapped Cars"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLegendInput in = Input(c.runType);
        in.HighlightLeaderInPQ = c.leaderInPQ;
        in.HidePitCars = c.hidePit;
        const std::vector<TLegendRow> rows = LegendLayout(in);
        EXPECT_EQ(Texts(rows).join(QLatin1Char('|')), QString::fromLatin1(c.texts) + QLatin1Char('|') + bars);
    }
}

TEST(MapLegendRows, PlacesAndNumbersInOneColumn)
{
    const int u = kUnit;
    // High enough for one column: the car rows are centred 3u apart at y = 2u, 5u, 8u and 11u, and
    // the bars begin at 14u.
    std::vector<TLegendRow> rows = LegendLayout(Input("R"));
    const TLegendRow* leader = Row(rows, "Race Leader");
    ASSERT_TRUE(leader);
    EXPECT_EQ(leader->Shape, TLegendShape::Diamond);
    EXPECT_EQ(leader->Box, QRect(u, u, 2 * u, 2 * u));
    EXPECT_EQ(leader->TextAt, QPoint(4 * u, 18)); // Round(2u - u/2)
    EXPECT_EQ(leader->Number, QStringLiteral("12"));
    const TLegendRow* onTrack = Row(rows, "On Track");
    EXPECT_EQ(Centre(*onTrack), QPoint(2 * u, 5 * u));
    EXPECT_EQ(onTrack->TextAt, QPoint(4 * u, 5 * u - u / 2));
    EXPECT_EQ(onTrack->Number, QStringLiteral("7"));
    const TLegendRow* pit = Row(rows, "In Pit Lane");
    EXPECT_EQ(Centre(*pit), QPoint(2 * u, 8 * u));
    EXPECT_EQ(pit->Number, QStringLiteral("7")); // the previous row's
    const TLegendRow* slow = Row(rows, "Lapped Cars");
    EXPECT_EQ(slow->Shape, TLegendShape::Square);
    EXPECT_EQ(Centre(*slow), QPoint(2 * u, 11 * u));
    EXPECT_EQ(slow->Number, QStringLiteral("3"));
    const TLegendRow* track = Row(rows, "TRACK");
    EXPECT_EQ(track->Shape, TLegendShape::Bar);
    // From x - u, 2u + TextWidth("YELLOW FLAG") wide, (TrackWidth + 1) div 2 thick about its centre.
    EXPECT_EQ(track->Box, QRect(u, 14 * u - 1, 2 * u + 66, 2));
    // The text's top lies half the text height of 16 above the bar's centre, 168 - 8 = 160.
    EXPECT_EQ(track->TextAt, QPoint(3 * u, 14 * u - 8));
    // The bars follow each other every 18 pixels, closer than the car rows with their 36. "PIT
    // LANE" is the fourth, three steps down at 168 + 54 = 222.
    EXPECT_EQ(Centre(*Row(rows, "YELLOW FLAG")).y(), 14 * u + 18);
    EXPECT_EQ(Centre(*Row(rows, "PIT LANE")).y(), 14 * u + 3 * 18);

    // Without pit cars the slow row moves up.
    TLegendInput in = Input("R");
    in.HidePitCars = true;
    rows = LegendLayout(in);
    EXPECT_EQ(Centre(*Row(rows, "Lapped Cars")), QPoint(2 * u, 8 * u));

    // Practice: the first row at (2u, 2u); before any timing data no numbers.
    in = Input("P");
    // Input fills in all three numbers, so they are emptied here to stand for a session with no
    // order yet.
    in.LeaderNumber.clear();
    in.SecondNumber.clear();
    in.LastNumber.clear();
    rows = LegendLayout(in);
    EXPECT_EQ(Centre(*Row(rows, "On Track")), QPoint(2 * u, 2 * u));
    for (const TLegendRow& r : rows)
        EXPECT_TRUE(r.Number.isEmpty()) << r.Text.toStdString();
}

TEST(MapLegendRows, LowWindowsWrapIntoColumns)
{
    const int u = kUnit;
    // Lower than six units: a second column right after the leader row.
    std::vector<TLegendRow> rows = LegendLayout(Input("R", 6 * u - 1));
    // The text starts at 4u = 48 and is 66 wide, so the first column ends at 114 and "On Track" is
    // centred at 24 + 114 = 138.
    const int leaderRight = 4 * u + 6 * 11; // "Race Leader"
    EXPECT_EQ(Centre(*Row(rows, "On Track")), QPoint(2 * u + leaderRight, 2 * u));
    // Every further row wraps to a column of its own, 3u right of the widest text.
    const int onTrackRight = 2 * u + leaderRight + 2 * u + 6 * 8;
    // In numbers: "On Track" ends at 24 + 114 + 24 + 48 = 210, which puts the next centre at 36 +
    // 210 = 246.
    EXPECT_EQ(Centre(*Row(rows, "In Pit Lane")), QPoint(3 * u + onTrackRight, 2 * u));

    // High enough for the cars, not for the bars: the bars start a column at y = u.
    rows = LegendLayout(Input("R", 15 * u));
    // At a height of 180 the last car row, centred at 132, still fits, while four bars from 168 on
    // would reach down to 222.
    EXPECT_EQ(Centre(*Row(rows, "Lapped Cars")), QPoint(2 * u, 11 * u));
    const TLegendRow* track = Row(rows, "TRACK");
    // All three texts have 11 characters, so the column ends at 48 + 66 = 114 and the bar's box
    // starts at 36 + 114 - 12 = 138.
    const int columnRight = 4 * u + 6 * 11; // "Race Leader", "In Pit Lane", "Lapped Cars"
    EXPECT_EQ(track->Box.x(), 3 * u + columnRight - u);
    EXPECT_EQ(Centre(*track).y(), u);
    EXPECT_EQ(Centre(*Row(rows, "YELLOW FLAG")).y(), u + 18);
}

TEST(MapLegendRows, TrackBarAndNumberColours)
{
    struct Case {
        bool flag;
        TColor ground;
        TColor track;
    };
    // With the flag set the bar is lime on dark grounds and green on bright ones; without it the
    // bar is grey.
    for (const Case& c : {Case{true, clBlack, clLime}, Case{true, clNavy, clLime}, Case{true, clWhite, clGreen},
                          Case{true, clSilver, clGreen}, Case{false, clBlack, 0xC0C0C0}}) {
        TLegendInput in = Input("R");
        in.TrackColorFlag = c.flag;
        in.BGColor = c.ground;
        const std::vector<TLegendRow> rows = LegendLayout(in);
        EXPECT_EQ(Row(rows, "TRACK")->Fill, c.track) << std::hex << c.ground;
        EXPECT_EQ(Row(rows, "TRACK")->Outline, c.ground);
        EXPECT_EQ(Row(rows, "YELLOW FLAG")->Fill, clYellow);
        EXPECT_EQ(Row(rows, "RED FLAG")->Fill, clRed);
    }
    // Black numbers on bright cars: (61 R + 174 G + 21 B) / 256 above 149.
    struct Number {
        TColor fill;
        TColor number;
    };
    // The two greens lie on either side of the limit: 174 × 220 / 256 = 149.5 gives black, 174 ×
    // 219 / 256 = 148.9 gives white. Cutting the fraction off before comparing with 149 would turn
    // the first one white.
    for (const Number& n : {Number{clYellow, clBlack}, Number{clLime, clBlack}, Number{clWhite, clBlack},
                            Number{clBlue, clWhite}, Number{clRed, clWhite}, Number{clBlack, clWhite},
                            Number{RGBToColor(0, 220, 0), clBlack}, Number{RGBToColor(0, 219, 0), clWhite}}) {
        EXPECT_EQ(LegendNumberColor(n.fill), n.number) << std::hex << n.fill;
    }
}

class MapLegendWindow : public MapTest {
protected:
    void SetUp() override
    {
        // The base comes first because it points SettingsBaseName into the test's own folder,
        // where the legend's layout is kept. The legend has to be registered before the start-up
        // windows are created.
        MapTest::SetUp();
        RegisterMapLegend();
        CreateStartupWindows();
        OpenMap();
    }
    void TearDown() override
    {
        // The base's TearDown calls CloseMap again, which does no harm: Map is null by then. The
        // start-up windows go while the temporary folder still exists, since the legend writes its
        // layout there when destroyed.
        CloseMap();
        DestroyStartupWindows();
        MapTest::TearDown();
    }
};

TEST_F(MapLegendWindow, OrderNumbersNameCompetitors)
{
    // Added in this order, the competitors get the indexes 0, 1 and 2 that the scoreboard entries
    // below refer to.
    for (const char* number : {"12", "7", "3"})
        FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
    QString leader, second, last;
    // Competitors exist but the scoreboard has no order yet, so all three numbers must come back
    // empty.
    LegendOrderNumbers(leader, second, last);
    EXPECT_TRUE(leader.isEmpty() && second.isEmpty() && last.isEmpty());
    TArrayOfScoreboard& order = Scoreboards[0];
    // Places count from 1 and entry 0 is left alone, so three cars need a length of 4 and the last
    // car is at index 3.
    order.setLength(4);
    order[1].CompetitorIndex = 0;
    order[2].CompetitorIndex = 1;
    order[3].CompetitorIndex = 2;
    LegendOrderNumbers(leader, second, last);
    EXPECT_EQ(leader, QStringLiteral("12"));
    EXPECT_EQ(second, QStringLiteral("7"));
    EXPECT_EQ(last, QStringLiteral("3"));
    order[3].CompetitorIndex = 9; // no such competitor
    // `last` still holds "3" from the call before, so this also shows that an unknown index
    // empties the string instead of leaving it.
    LegendOrderNumbers(leader, second, last);
    EXPECT_TRUE(last.isEmpty());
}

TEST_F(MapLegendWindow, LegendItemShowsItInTheMapsColours)
{
    ASSERT_TRUE(frmLegend);
    EXPECT_EQ(StartupWindow("frmLegend"), frmLegend);
    EXPECT_EQ(frmLegend->windowTitle(), QStringLiteral("Legend"));
    EXPECT_TRUE(frmLegend->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(frmLegend->size(), QSize(635, 337));
    EXPECT_EQ(frmLegend->Timer->interval(), 1000);
    EXPECT_FALSE(frmLegend->isVisible());

    // Red, green and blue all differ, so a mix-up of the channels on the way to the palette or the
    // image would show.
    Map->Style.BGColor = RGBToColor(10, 20, 90);
    Map->mnuShowLegend->trigger();
    ASSERT_TRUE(frmLegend->isVisible());
    // Called directly so the test need not wait for the window's one-second timer.
    frmLegend->UpdateDisplay();
    EXPECT_EQ(frmLegend->Color, Map->Style.BGColor);
    EXPECT_EQ(frmLegend->palette().color(QPalette::Window), QColor(10, 20, 90));
    const QImage& image = frmLegend->imgLegend->bitmap();
    ASSERT_EQ(image.size(), QSize(635, 337));
    // Two opposite corners, to show that the ground colour fills the whole image.
    EXPECT_EQ(QColor(image.pixel(634, 336)), QColor(10, 20, 90));
    EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(10, 20, 90));

    // A double click takes the frame away and gives it back; the drawing area stays.
    QTest::mouseDClick(frmLegend->imgLegend, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(frmLegend->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(frmLegend->size(), QSize(635, 337));
    // Qt hides a window when its flags change, so the handler has to show it again.
    EXPECT_TRUE(frmLegend->isVisible());
    frmLegend->imgLegendDblClick();
    EXPECT_FALSE(frmLegend->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(frmLegend->size(), QSize(635, 337));
}

TEST_F(MapLegendWindow, LayoutKeptInItsOwnSection)
{
    ASSERT_TRUE(frmLegend);
    // Differs from the default 635 × 337 in both directions, so the size read back at the end
    // cannot be the default one.
    frmLegend->resize(400, 150);
    DestroyStartupWindows();
    EXPECT_FALSE(frmLegend);
    // Opened only after the windows are destroyed, because that is when the size reaches the file.
    lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("frmLegend"), QStringLiteral("Width"), 0), 400);
    EXPECT_EQ(ini.readInteger(QStringLiteral("frmLegend"), QStringLiteral("Height"), 0), 150);
    // The next start-up reads it back.
    CreateStartupWindows();
    ASSERT_TRUE(frmLegend);
    EXPECT_EQ(frmLegend->size(), QSize(400, 150));
}

} // namespace
