// Series styled per car and the chart answering the mouse, in the window
// opened by PopUps > "Add Graph": point-style rotation, transparency, Shift
// and Ctrl clicks on the legend, Shift+wheel, and the car's own style kept in
// "CarColors.ini".

#include "GraphWindowFixture.h"

#include "analysis/GraphRefresh.h"
#include "analysis/calc/SeriesStyle.h"
#include "model/CarPicture.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "util/IniFile.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

namespace {

// Fixture for tests that style and paint three offline cars directly, without a served race. SetUp
// prepares the cars, LinePass draws them, and LegendRowAt, Wheel and ColorAt turn rows, fractions
// and data values into positions on the painted chart, so they need a pass to have run first.
class GraphSeries : public GraphWindowTest {
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        AnswerPrompts(Prompts, Answers);
        // A failed ASSERT leaves SetUp here, and GoogleTest then skips the test body, so nothing
        // goes on without an opened window.
        ASSERT_TRUE(OpenOffline());
        G->resize(800, 600);
        LiveCompetitors.setLength(3);
        for (int i = 0; i < 3; ++i) {
            TCompetitorInfo& c = LiveCompetitors[i];
            c.CarNumber = QString::number(i + 1);
            // -1 in a style field means the car has no value of its own and takes the default; a
            // pass then gives line width 1 and point size 3.
            c.GraphColor = -1;
            c.GraphShape = -1;
            c.GraphSize = -1;
            c.GraphWidth = -1;
            c.TransponderID = i;
        }
    }
    // One pass of a line builder over the three cars.
    void LinePass()
    {
        // Each pass needs a fresh context, because series are handed out by position: a second
        // pass refills the first one's series instead of adding three more. Tests that need newly
        // made series call clearSeries beforehand.
        TRefreshContext ctx(*G, *G->dbcLapTimes, TDisplayView());
        BeginBuilder(ctx, graph::TSeriesKind::Line);
        for (int i = 0; i < 3; ++i) {
            graph::TChartSeries& s = NextCarSeries(ctx, graph::TSeriesKind::Line, LiveCompetitors[i]);
            s.Title = LiveCompetitors[i].CarNumber;
            // The value is 80 + car index + lap, so at any one lap the three cars sit one unit
            // apart and their points never coincide. The pixel tests rely on these numbers.
            for (int lap = 1; lap <= 5; ++lap)
                s.add(lap, 80 + i + lap);
        }
        G->dbcLapTimes->repaintChart();
        // Lets pending paint and layout events run before a test clicks on the chart or samples
        // its pixels.
        QCoreApplication::processEvents();
    }

    // Centre of a legend row, taking the box as one equal row per series: with a height of 60 and
    // three series, row 1 is 20 + 10 below the top. The chart must hold at least one series, since
    // the count is a divisor.
    QPoint LegendRowAt(int row) const
    {
        const QRect box = G->dbcLapTimes->legendRect();
        const int rows = G->dbcLapTimes->seriesCount();
        return QPoint(box.center().x(), box.top() + (box.height() / rows) * row + box.height() / rows / 2);
    }

    // Sends one wheel notch (an angle delta of 120) at the plot's horizontal centre; yFraction
    // runs from 0 at the top to 1 at the bottom. sendEvent delivers it before returning, so the
    // axis can be checked straight away.
    void Wheel(double yFraction, Qt::KeyboardModifiers modifiers)
    {
        const QRectF plot = G->dbcLapTimes->plotArea();
        const QPointF at(plot.center().x(), plot.top() + plot.height() * yFraction);
        QWheelEvent e(at, G->dbcLapTimes->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(G->dbcLapTimes->viewport(), &e);
    }

    // The chart's pixel colour at a data point, as the screen shows it.
    QColor ColorAt(double x, double y) const
    {
        graph::TChart& c = *G->dbcLapTimes;
        const QImage img = c.image();
        const QRectF plot = c.plotArea();
        const graph::TAxisRange bx = c.shownBottomRange();
        const graph::TAxisRange ly = c.shownRange(graph::TAxisSide::Left);
        // Linear mapping from the shown axis ranges to the plot area. Y is measured up from the
        // bottom because pixel rows grow downwards: on a range of 80 to 90 and a plot 400 high, 83
        // lies 120 above the bottom.
        const double px = plot.left() + (x - bx.Min) / (bx.Max - bx.Min) * plot.width();
        const double py = plot.bottom() - (y - ly.Min) / (ly.Max - ly.Min) * plot.height();
        const qreal dpr = img.devicePixelRatio();
        // The plot area is in logical units while the image is indexed in device pixels, hence the
        // scaling; at a ratio of 2 the point (100, 50) is pixel (200, 100).
        return img.pixelColor(QPoint(int(px * dpr), int(py * dpr)));
    }

    // Prompts collects what each input box showed, as "title | text | current value"; Answers
    // holds the replies and must be set before the action that asks.
    QStringList Prompts;
    QStringList Answers;
};

TEST_F(GraphSeries, PointStylesRotateByTheSeriesCountAndWidthZeroHidesLines)
{
    using S = graph::TPointStyle;
    G->dbcLapTimes->clearSeries();
    LinePass();
    ASSERT_EQ(G->dbcLapTimes->seriesCount(), 3);
    EXPECT_EQ(S(G->dbcLapTimes->series(0).PointStyle), S::Triangle);
    EXPECT_EQ(S(G->dbcLapTimes->series(1).PointStyle), S::DownTriangle);
    EXPECT_EQ(S(G->dbcLapTimes->series(2).PointStyle), S::LeftTriangle);
    // The style follows the number of series in the chart. The first pass grew it through 1, 2 and
    // 3 and so gave three styles; now the count stays at 3, and each car gets the third one.
    LinePass();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(S(G->dbcLapTimes->series(i).PointStyle), S::LeftTriangle) << i;

    G->dbcLapTimes->clearSeries();
    // Width 0 does not remove the line: it is made fully transparent (100), for point and line
    // series alike.
    G->GraphLineWidth = 0;
    const graph::TChartSeries& p = G->PreparePointSeries(LiveCompetitors[0], nullptr);
    EXPECT_EQ(S(p.PointStyle), S::Circle);
    EXPECT_EQ(p.Transparency, 100);
    EXPECT_EQ(G->PrepareLineSeries(LiveCompetitors[1], nullptr).Transparency, 100);
}

TEST_F(GraphSeries, ShiftClicksOnTheLegendHighlightAndRestore)
{
    G->dbcLapTimes->clearSeries();
    LinePass();
    QWidget* view = G->dbcLapTimes->viewport();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, LegendRowAt(0));
    EXPECT_EQ(G->dbcLapTimes->series(0).LineWidth, 4);
    EXPECT_EQ(G->HighlightedSeriesTitle, QStringLiteral("1"));
    EXPECT_EQ(G->dbcLapTimes->toolTip(), QStringLiteral("#1"));
    // Shift adds a row to the highlight, where the plain click above started one; car 1 therefore
    // stays wide.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, LegendRowAt(1));
    EXPECT_EQ(G->dbcLapTimes->series(0).LineWidth, 4);
    EXPECT_EQ(G->dbcLapTimes->series(1).LineWidth, 4);
    EXPECT_EQ(G->dbcLapTimes->series(1).PointSize, 6);
    // A second Shift click on the same row takes only that car back to width 1 and size 3. The
    // remembered title is emptied although car 1 is still drawn wide.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, LegendRowAt(1));
    EXPECT_EQ(G->dbcLapTimes->series(0).LineWidth, 4);
    EXPECT_EQ(G->dbcLapTimes->series(1).LineWidth, 1);
    EXPECT_EQ(G->dbcLapTimes->series(1).PointSize, 3);
    EXPECT_TRUE(G->HighlightedSeriesTitle.isEmpty());

    // Ctrl opens the chart editor and changes no highlight.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, LegendRowAt(2));
    EXPECT_EQ(G->dbcLapTimes->series(2).LineWidth, 1);
    EXPECT_EQ(G->dbcLapTimes->series(0).LineWidth, 4);
    auto* editor = G->findChild<QDialog*>(QStringLiteral("ChartEditor"));
    ASSERT_TRUE(editor);
    // The click returned with the editor still open, so it has to be closed here.
    editor->reject();
}

TEST_F(GraphSeries, ShiftWheelZoomsTheValueAxis)
{
    G->dbcLapTimes->clearSeries();
    LinePass();
    const graph::TAxisRange before = G->dbcLapTimes->shownRange(graph::TAxisSide::Left);
    // Without Shift the wheel must leave the value axis automatic.
    Wheel(0.5, Qt::NoModifier);
    EXPECT_TRUE(G->dbcLapTimes->Left.automatic());
    // With the pointer 3% below the top edge, the zoom holds the upper end and raises only the
    // lower one.
    Wheel(0.03, Qt::ShiftModifier);
    const graph::TAxisRange after = G->dbcLapTimes->shownRange(graph::TAxisSide::Left);
    EXPECT_DOUBLE_EQ(after.Max, before.Max);
    EXPECT_GT(after.Min, before.Min);
}

TEST_F(GraphSeries, NoNowMarkerWithoutExtrapolateLaps)
{
    // The run type is set before the gap chart is chosen, as that chart draws for a race.
    LiveSessionInfo.RunType = QStringLiteral("R");
    G->menus().item("mnuGapAnalysis")->trigger();
    ASSERT_TRUE(G->menus().checked("mnuGapAnalysis"));
    G->ExtrapolateLaps = 0;
    G->menus().setChecked("mnuExtrapolateLaps", false);
    G->dbcLapTimes->repaintChart();
    EXPECT_FALSE(G->dbcLapTimes->MarkerShown);
    // The lap count and the menu item change together, and a repaint alone, without a new pass,
    // brings the marker up.
    G->ExtrapolateLaps = 3;
    G->menus().setChecked("mnuExtrapolateLaps", true);
    G->dbcLapTimes->repaintChart();
    EXPECT_TRUE(G->dbcLapTimes->MarkerShown);
}

TEST_F(GraphSeries, ACarsOwnStyleIsKeptInCarColors)
{
    G->dbcLapTimes->clearSeries();
    LinePass();
    // The car to edit is found from the highlighted title by its leading number, so "2 Driver"
    // means car 2.
    G->HighlightedSeriesTitle = QStringLiteral("2 Driver");
    Answers = {QStringLiteral("3")};
    G->ppmEditCar->findChild<QAction*>(QStringLiteral("mnuEditCarLineWidth"))->trigger();
    EXPECT_EQ(Prompts.last(), QStringLiteral("Set Car #2 line width. | Enter Line Width. Enter -1 to use default. | -1"));
    Answers = {QStringLiteral("x")};
    G->ppmEditCar->findChild<QAction*>(QStringLiteral("mnuEditCarShape"))->trigger(); // no integer: nothing
    EXPECT_EQ(LiveCompetitors[1].GraphShape, -1);
    // Opened after the edits, so it reads what they stored: the section is the car number, the key
    // the style field.
    const lv::IniFile colours(Folder + QStringLiteral("CarColors.ini"));
    EXPECT_EQ(colours.readInteger(QStringLiteral("2"), QStringLiteral("GraphWidth"), -1), 3);
    // A series made for the car takes its width.
    EXPECT_EQ(G->PrepareLineSeries(LiveCompetitors[1], nullptr).LineWidth, 3);
}

TEST_F(GraphSeries, PointColoursAndCarPicturesAreDrawnAndTheLegendStillFindsEachCar)
{
    G->dbcLapTimes->clearSeries();
    G->GraphLineWidth = 0; // points only, so the pixel is the marker's
    G->GraphPointSize = 5;
    LinePass();
    graph::TChart& c = *G->dbcLapTimes;
    // Car 1's lap 3 red (a pit lap), lap 4 yellow; car 2's lap 2 red.
    c.series(0).Points[2].Color = clRed;
    c.series(0).Points[3].Color = clYellow;
    // Points are indexed from 0, so lap 2 is Points[1]. Car 2 has index 1, which puts that lap at
    // 80 + 1 + 2 = 83, the same height as car 1's lap 3 but at another X.
    c.series(1).Points[1].Color = clRed;
    c.repaintChart();
    QCoreApplication::processEvents();
    EXPECT_EQ(ColorAt(3, 83), QColor(Qt::red));
    EXPECT_EQ(ColorAt(4, 84), QColor(Qt::yellow));
    EXPECT_EQ(ColorAt(2, 83), QColor(Qt::red));
    EXPECT_NE(ColorAt(1, 81), QColor(Qt::red));
    // Rows of the legend are the cars, not the colour overlays.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(c.legendSeriesAt(LegendRowAt(row)), row);
    // Back to plain points: the overlays go.
    LinePass();
    // The pass filled the series with new points that carry no colour of their own.
    EXPECT_NE(ColorAt(3, 83), QColor(Qt::red));

    // "Use CarNumber images": car 1's picture is drawn as its points, as a rectangle.
    QImage green(8, 8, QImage::Format_RGB32);
    // One flat colour in a lossless format keeps the sampled pixel exactly green, however the
    // picture is scaled.
    green.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(green.save(&buffer, "PNG"));
    LiveCompetitors[0].CarBitmap = new TCarPicture;
    ASSERT_TRUE(LiveCompetitors[0].CarBitmap->loadFromData(png, TCarPicture::Kind::Png, QStringLiteral("1.png")));
    LinePass();
    // Having a picture is not enough: it is used only once the menu item is checked and another
    // pass has run.
    EXPECT_TRUE(c.series(0).Picture.isNull());
    G->menus().setChecked("mnuUseCarNumberImages", true);
    LinePass();
    EXPECT_FALSE(c.series(0).Picture.isNull());
    EXPECT_EQ(c.series(0).PointStyle, int(graph::TPointStyle::Rectangle));
    EXPECT_TRUE(c.series(1).Picture.isNull()); // no picture of its own
    EXPECT_EQ(ColorAt(3, 83), QColor(Qt::green));
}

TEST_F(GraphSeries, CautionBandsOnTheTimeAxesFollowTheLeadersLapEnds)
{
    LiveSessionInfo.RunType = QStringLiteral("R");
    DisplaySessionInfo.RunType = QStringLiteral("R");
    DisplaySessionInfo.TimeResolution = 10;
    // Times here are in tenths of a millisecond, 10 to the millisecond as TimeResolution says, so
    // 14:00:00 is 504,000,000, which still fits in 32 bits.
    DisplaySessionInfo.StartTime = 14 * 3600 * 1000 * 10; // 14:00:00
    // Six laps of the per-lap order, the leader ending lap k at k minutes; lap 3 under yellow.
    LapOrder.setLength(7);
    for (int lap = 0; lap < 7; ++lap) {
        // Position 1 is the leader, so each lap needs length 2 and slot 0 is left unfilled. Lap 0
        // is the start, at elapsed time 0.
        LapOrder[lap].setLength(2);
        LapOrder[lap][1].CarNumber = QStringLiteral("1");
        LapOrder[lap][1].ElapsedTime = lap * 60000 * 10;
        LapOrder[lap][1].TrackStatus = lap == 3 ? QStringLiteral("Y") : QStringLiteral("G");
    }
    G->menus().setChecked("mnuLapStatus", true);
    // Picks the axis by its menu item, repaints so that the bands are worked out for it, and
    // returns a copy of their ends.
    const auto bands = [this](const char* axis) {
        G->menus().item(axis)->trigger();
        G->dbcLapTimes->repaintChart();
        std::vector<std::pair<double, double>> out;
        for (const graph::TChart::TBandSpan& b : G->dbcLapTimes->Bands)
            out.emplace_back(b.From, b.To);
        return out;
    };
    ASSERT_TRUE(G->menus().item("mnuLapStatus")->isVisible());
    using V = std::vector<std::pair<double, double>>;
    // Both time axes count in days, so a minute is 1/1440.
    const double minute = 1.0 / 1440.0;
    const auto elapsed = bands("mnuvsElapsedTime");
    ASSERT_EQ(elapsed.size(), 1u);
    // The band reaches from the leader's end of lap 2 to the end of lap 4, the green laps on
    // either side of yellow lap 3.
    EXPECT_DOUBLE_EQ(elapsed[0].first, 2 * minute);
    EXPECT_DOUBLE_EQ(elapsed[0].second, 4 * minute);
    const auto tod = bands("mnuvsTimeOfDay");
    ASSERT_EQ(tod.size(), 1u);
    // The same band moved by the start time: 14:00 is 14/24 of a day, so it covers 14:02 to 14:04.
    EXPECT_DOUBLE_EQ(tod[0].first, 14.0 / 24 + 2 * minute);
    EXPECT_DOUBLE_EQ(tod[0].second, 14.0 / 24 + 4 * minute);
    G->menus().setChecked("mnuLapStatus", false);
    EXPECT_EQ(bands("mnuvsTimeOfDay"), V{});
}

TEST_F(GraphSeries, ACarsStyleComesBackWhenTheCarIsSeenAgain)
{
    G->dbcLapTimes->clearSeries();
    LinePass();
    G->HighlightedSeriesTitle = QStringLiteral("2 Driver");
    Answers = {QStringLiteral("4")};
    G->ppmEditCar->findChild<QAction*>(QStringLiteral("mnuEditCarShapeSize"))->trigger();
    Answers = {QStringLiteral("5")};
    G->ppmEditCar->findChild<QAction*>(QStringLiteral("mnuEditCarLineWidth"))->trigger();
    // The session goes and the car comes back as after a restart: its record is made afresh from the files.
    ClearSessionData();
    // With the old records gone, the size and width checked below can only come from what the
    // edits stored.
    ASSERT_EQ(LiveCompetitors.length(), 0);
    const int32_t i = FindOrAddCompetitor(QStringLiteral("2"), 2, true);
    ASSERT_TRUE(LiveCompetitors.isValidIndex(i));
    EXPECT_EQ(LiveCompetitors[i].GraphSize, 4);
    EXPECT_EQ(LiveCompetitors[i].GraphWidth, 5);
    // The restored values must also reach a newly prepared series, not just the car's record.
    graph::TChartSeries& s = G->PrepareLineSeries(LiveCompetitors[i], nullptr);
    EXPECT_EQ(s.PointSize, 4);
    EXPECT_EQ(s.LineWidth, 5);
}

} // namespace
