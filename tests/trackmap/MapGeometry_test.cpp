// The map's geometry: the transform both ways, the fit into a drawing area,
// the circle track's direction, the hit test and the section labels' places.

#include "MapFixture.h"

#include "model/Records.h"

#include <cmath>

namespace {

class MapGeometry : public MapTest {
protected:
    // A rectangle 400 × 200 track units with its first point at (100, 50).
    void Rectangle()
    {
        const double corners[][2] = {{100, 50}, {500, 50}, {500, 250}, {100, 250}};
        for (const auto& c : corners)
            TrackPoints.push_back({0, c[0], c[1], 0, false});
    }
};

TEST_F(MapGeometry, AngleNinetyTurnsAPointRightOfTheCentreBelowIt)
{
    TrackPoints = {{0, 0, 0, 0, false}, {1, 100, 0, 0, false}};
    TMapView view;
    view.Angle = 90;
    const QPoint centre = view.TrackToScreen(TrackPoints[0]);
    const QPoint right = view.TrackToScreen(TrackPoints[1]);
    EXPECT_EQ(right.x(), centre.x());
    EXPECT_GT(right.y(), centre.y() + 99);
}

TEST_F(MapGeometry, ScreenToTrackAndBackWithinAPixel)
{
    TrackPoints = {{0, 37, -12, 0, false}};
    for (const double angle : {0.0, 33.0, 90.0, 181.0, 275.5}) {
        for (const double scale : {0.3, 1.0, 2.7}) {
            TMapView view;
            view.Angle = angle;
            view.Scale = scale;
            view.OffsetX = 40;
            view.OffsetY = -300;
            for (const QPoint pixel : {QPoint(0, 0), QPoint(120, 77), QPoint(640, 480), QPoint(5, 399)}) {
                const QPoint back = view.TrackPointToScreen(view.ScreenToTrack(pixel));
                // One track unit is `scale` pixels; the rounding of both ways adds a pixel.
                const int slack = int(std::ceil(scale)) + 1;
                EXPECT_LE(std::abs(back.x() - pixel.x()), slack) << angle << " " << scale;
                EXPECT_LE(std::abs(back.y() - pixel.y()), slack) << angle << " " << scale;
            }
        }
    }
}

TEST_F(MapGeometry, FitOfARectangleFollowsTheFormulas)
{
    Rectangle();
    TMapView view;
    view.ScaleTrackArrays(1000, 600);
    // W = 400, H = 200: sx = 950 × 0.9 / 400 = 2.1375, sy = 550 × 0.85 / 200 = 2.3375.
    EXPECT_DOUBLE_EQ(view.Scale, 2.1375);
    // OffsetX = -Round(100 × 2.1375) + Round(1000 - 855) div 2 - Trunc(25) = -214 + 72 - 25.
    EXPECT_EQ(view.OffsetX, -214 + 72 - 25);
    // OffsetY = -Round(250 × 2.1375) - Round(600 - 427.5) div 2 - Trunc(15) = -534 - 86 - 15.
    EXPECT_EQ(view.OffsetY, -534 - 86 - 15);
    ASSERT_EQ(view.TrackScreenPoints.size(), 4u);
    EXPECT_EQ(view.TrackScreenPoints[0], QPoint(214 - 214 + 72 - 25, -(107 - 534 - 86 - 15)));
    // On a printer the text height takes its room.
    TMapView page;
    page.PrintTop = 30;
    page.ScaleTrackArrays(1000, 600, 50);
    EXPECT_DOUBLE_EQ(page.Scale, std::min(1000 * 0.9 / 400, 500 * 0.9 / 200));
}

TEST_F(MapGeometry, WithoutAutoResizeScaleAndOffsetsStay)
{
    Rectangle();
    TMapView view;
    view.AutoResize = false;
    view.Scale = 0.5;
    view.OffsetX = 7;
    view.OffsetY = -9;
    view.ScaleTrackArrays(1000, 600);
    view.ScaleTrackArrays(300, 200);
    EXPECT_EQ(view.Scale, 0.5);
    EXPECT_EQ(view.OffsetX, 7);
    EXPECT_EQ(view.OffsetY, -9);
    EXPECT_EQ(view.TrackScreenPoints[1], QPoint(250 + 7, -(25 - 9))); // still refilled
    // A flat track has no height to fit: nothing changes.
    TrackPoints = {{0, 0, 0, 0, false}, {1, 100, 0, 0, false}};
    TMapView flat;
    flat.ScaleTrackArrays(800, 600);
    EXPECT_EQ(flat.Scale, 1.0);
}

TEST_F(MapGeometry, CircleCounterClockwiseReversesTheScreenArrays)
{
    BuildCircleTrack(1.0);
    TMapView view;
    view.CircleTrack = true;
    view.CounterClockwise = true;
    view.ScaleTrackArrays(800, 600);
    const size_t n = CircleTrackPoints.size();
    ASSERT_EQ(view.TrackScreenPoints.size(), n);
    EXPECT_EQ(view.TrackScreenPoints[0], view.TrackToScreen(CircleTrackPoints[n - 1]));
    EXPECT_EQ(view.PitScreenPoints[0], view.TrackToScreen(CirclePitLanePoints[n - 1]));
    view.CounterClockwise = false;
    view.ScaleTrackArrays(800, 600);
    EXPECT_EQ(view.TrackScreenPoints[0], view.TrackToScreen(CircleTrackPoints[0]));
}

TEST_F(MapGeometry, FindPointGrowsItsToleranceToNineteen)
{
    for (int i = 0; i < 200; ++i)
        TrackPoints.push_back({double(i), double(i), 0, 0, false});
    LiveTrackData.TrackLengthMeters = 200;
    TTimeLine line;
    line.Name = QStringLiteral("T1");
    line.LapDistance = 50;
    LiveTrackData.TimeLines.append(line);
    TMapView view;
    view.ScaleTrackArrays(800, 600);
    const QPoint mark = view.TrackScreenPoints[50];
    EXPECT_EQ(view.FindPoint(mark.x() + 7, mark.y()), 0);
    EXPECT_EQ(view.FindPoint(mark.x() + 19, mark.y()), 0);
    EXPECT_EQ(view.FindPoint(mark.x() + 20, mark.y()), -1);
    // A placed temperature label is where the line is found.
    LiveTrackData.TimeLines[0].TempLocationX = 150;
    LiveTrackData.TimeLines[0].TempLocationY = 3;
    const QPoint label = view.TrackPointToScreen(QPoint(150, 3));
    EXPECT_EQ(view.FindPoint(label.x(), label.y() + 6), 0);
    EXPECT_EQ(view.FindPoint(mark.x(), mark.y()), -1);
}

TEST_F(MapGeometry, SectionLabelKeepsItsStoredPlaceAtTheNextFit)
{
    for (int i = 0; i < 1000; ++i)
        TrackPoints.push_back({double(i), double(i), double(i % 100), 0, false});
    LiveTrackData.TrackLength = 1000 / 1609.344;
    TSectionData s;
    s.Name = QStringLiteral("S2");
    s.LapDistance = 600;
    s.Length = 0.25; // starts at Trunc(600 - 402.336) = 197, middle 197 + 403 div 2 = 398
    TMapView view;
    view.ScaleTrackArrays(800, 600);
    const QPoint first = view.PlaceSectionLabel(s, QSize(20, 10));
    const QPoint middle = view.TrackScreenPoints[398];
    EXPECT_EQ(first, QPoint(middle.x() - 10, middle.y() - 5));
    EXPECT_NE(s.X, 0);
    // Dragged elsewhere, the stored place wins at any later fit.
    s.X = 300;
    s.Y = 40;
    view.ScaleTrackArrays(400, 300);
    EXPECT_EQ(view.PlaceSectionLabel(s, QSize(20, 10)), view.TrackPointToScreen(QPoint(300, 40)));
    EXPECT_EQ(s.X, 300);
}

} // namespace
