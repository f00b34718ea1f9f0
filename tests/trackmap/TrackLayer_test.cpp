// The track layer: the thinned paths, the timing-line marks, the temperature
// texts, the colours by status, and the window's layer against a page.

#include "MapFixture.h"

#include "platform/ui/ImageView.h"
#include "shell/ProgramOptions.h"
#include "trackmap/CarTracker.h"
#include "trackmap/TrackLayer.h"

#include <QPainter>

#include <malloc.h>

namespace {

class TrackLayer : public MapTest {
protected:
    void Straight(int n)
    {
        for (int i = 0; i < n; ++i)
            TrackPoints.push_back({double(i), double(i), double((i * 7) % 50), 0, false});
        PitLanePoints = TrackPoints;
        View.ScaleTrackArrays(1200, 800);
    }
    TMapView View;
};

TEST_F(TrackLayer, OutlineThinnedAboveAThousandPointsPitLaneAlways)
{
    Straight(1000);
    std::vector<QPoint> outline = OutlinePath(View, 10);
    EXPECT_EQ(outline.size(), 1000u);
    std::vector<QPoint> pit = PitLanePath(View, 10);
    ASSERT_EQ(pit.size(), 100u); // (1000 - 1) div 10 + 1
    EXPECT_EQ(pit[1], View.PitScreenPoints[10]);
    EXPECT_EQ(pit.back(), View.PitScreenPoints[999]);

    TrackPoints.clear();
    Straight(1001);
    outline = OutlinePath(View, 10);
    ASSERT_EQ(outline.size(), 102u); // points 0, 10, ..., 1000 and the last point
    EXPECT_EQ(outline[100], View.TrackScreenPoints[1000]);
    EXPECT_EQ(outline[101], View.TrackScreenPoints[1000]);
    EXPECT_EQ(PitLanePath(View, 10).size(), 101u);

    // Shape points: only they, closed on the first.
    TrackPoints[0].ShapePoint = true;
    TrackPoints[500].ShapePoint = true;
    outline = OutlinePath(View, 10);
    ASSERT_EQ(outline.size(), 3u);
    EXPECT_EQ(outline[1], View.TrackToScreen(TrackPoints[500]));
    EXPECT_EQ(outline[2], outline[0]);
}

TEST_F(TrackLayer, TimingLineMarksNearTheEndAndBeyondTwoLaps)
{
    Straight(4000);
    LiveTrackData.TrackLength = 4000 / 1609.344;
    TTimeLine line;
    line.Name = line.TrackLine = QStringLiteral("T9");
    TLineMark mark;
    line.LapDistance = 3980; // i + 25 >= Length - 1
    EXPECT_FALSE(TimeLineMark(View, line, mark));
    line.LapDistance = -1;
    EXPECT_FALSE(TimeLineMark(View, line, mark));
    line.LapDistance = 8000; // two laps or more counts as 0
    ASSERT_TRUE(TimeLineMark(View, line, mark));
    const QPoint p0 = View.TrackScreenPoints[0];
    EXPECT_EQ(mark.A.x() + mark.B.x(), 2 * p0.x());
    EXPECT_EQ(mark.A.y() + mark.B.y(), 2 * p0.y());
    EXPECT_TRUE(mark.TrackLine);

    // No mark, no label and no temperature near the end, even when live and warm.
    line.LapDistance = 3980;
    line.Live = true;
    line.TrackTempTime = 1;
    line.TrackTemp = 25;
    LiveTrackData.TimeLines.append(line);
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    TPictureTarget target;
    target.Size = image.size();
    PaintTrackPicture(p, View, TMapStyle(), target);
    EXPECT_EQ(LiveTrackData.TimeLines[0].TempLocationX, 0);
    EXPECT_EQ(LiveTrackData.TimeLines[0].TempLocationY, 0);
    // At the start the temperature's place is stored once.
    LiveTrackData.TimeLines[0].LapDistance = 100;
    PaintTrackPicture(p, View, TMapStyle(), target);
    EXPECT_TRUE(LiveTrackData.TimeLines[0].TempLocationX != 0 || LiveTrackData.TimeLines[0].TempLocationY != 0);
}

TEST(TrackLayerTexts, TemperatureInFahrenheitOrCelsius)
{
    EXPECT_EQ(TrackTemperatureText(25.0, false), QStringLiteral("77.0°F"));
    EXPECT_EQ(TrackTemperatureText(25.0, true), QStringLiteral("25.0°C"));
    EXPECT_EQ(TrackTemperatureText(-3.24, true), QStringLiteral("-3.2°C"));
}

TEST_F(TrackLayer, ColoursByTrackAndPitLaneStatus)
{
    TMapStyle style;
    style.TrackColor = 0x111111;
    style.Caution = 0x00EEEE;
    struct Case {
        const char* status;
        const char* previous;
        bool flag;
        TColor background;
        TColor expected;
    };
    const Case cases[] = {
        {"G", "", false, clBlack, 0x111111}, {"G", "", true, clBlack, clLime},   {"G", "", true, clWhite, clGreen},
        {"Y", "", false, clBlack, 0x00EEEE}, {"Y", "", true, clBlack, 0x00EEEE}, {"R", "", false, clBlack, clRed},
        {"K", "Y", false, clBlack, 0x00EEEE}, {"W", "G", false, clBlack, 0x111111}, {"C", "", true, clBlack, clBlue},
        {"C", "", false, clBlack, 0x111111}, {"", "", true, clBlack, 0x111111},   {"U", "", true, clBlack, 0x111111},
    };
    for (const Case& c : cases) {
        DisplaySessionInfo.TrackStatus = QString::fromLatin1(c.status);
        DisplaySessionInfo.PreviousTrackStatus = QString::fromLatin1(c.previous);
        View.TrackFlag = c.flag;
        style.BGColor = c.background;
        EXPECT_EQ(TrackStatusColor(View, style), c.expected) << c.status << c.flag;
    }
    for (const auto& [status, expected] : std::vector<std::pair<char16_t, TColor>>{
             {u'C', clRed}, {u'M', 0x00EEEE}, {u'P', 0x00EEEE}, {u'O', PitColor}, {u' ', PitColor}}) {
        DisplaySessionInfo.PitLaneStatus = status;
        EXPECT_EQ(PitLaneStatusColor(style), expected);
    }
}

TEST_F(TrackLayer, PageDrawingLeavesTheWindowLayerAlone)
{
    TfrmCarTracker map;
    frmCarTracker = &map;
    map.resize(600, 400);
    map.show();
    for (int i = 0; i < 1200; ++i) {
        const double t = 2 * M_PI * i / 1200;
        TrackPoints.push_back({double(i), 150 * std::cos(t), 100 * std::sin(t), 0, false});
    }
    PitLanePoints = TrackPoints;
    map.View.PitScreenPoints.resize(PitLanePoints.size());
    map.Style.TrackColor = clWhite;
    map.FormResize();
    ASSERT_FALSE(map.TrackLayer.isNull());
    EXPECT_FALSE(map.RedrawTrack);
    // The track is drawn in its colour on the layer.
    const QPoint onTrack = map.View.TrackScreenPoints[300];
    EXPECT_EQ(map.TrackLayer.pixel(onTrack), QColor(Qt::white).rgba());
    const QImage before = map.TrackLayer.copy();

    QImage page(800, 600, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::gray);
    {
        QPainter p(&page);
        map.DrawMapToCanvas(p, 100, 50, 600, 400);
    }
    EXPECT_EQ(map.TrackLayer, before);
    EXPECT_FALSE(map.RedrawTrack);
    EXPECT_FALSE(map.TrackBusy);
    EXPECT_EQ(map.Style.TrackColor, clWhite);
    // White ground on the page, and the white track in black there.
    EXPECT_EQ(page.pixel(105, 55), QColor(Qt::white).rgba());
    EXPECT_EQ(page.pixel(5, 5), QColor(Qt::gray).rgba());
    EXPECT_EQ(page.pixel(onTrack + QPoint(100, 50)), QColor(Qt::black).rgba());
    frmCarTracker = nullptr;
}

// Every block the C library hands out holds the complement of a byte of our
// choosing while this lives: an image no one filled shows that byte, whatever
// an earlier test left in its memory.
struct TLeftoverBytes {
    TLeftoverBytes() { mallopt(M_PERTURB, 0x5A); }
    ~TLeftoverBytes() { mallopt(M_PERTURB, 0); }
    TLeftoverBytes(const TLeftoverBytes&) = delete;
    TLeftoverBytes& operator=(const TLeftoverBytes&) = delete;
};

// Pixels of the image that are not `rgb`.
int PixelsOtherThan(const QImage& image, QRgb rgb)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != rgb;
    return n;
}

// A map without a track shows its ground, in its colour: the back buffer a
// resize makes is shown at once and at every frame, and with no outline
// nothing else is drawn on it.
TEST_F(TrackLayer, ANewBufferShowsTheGroundBeforeThereIsATrack)
{
    TfrmCarTracker map;
    frmCarTracker = &map;
    map.Style.BGColor = 0x603010;
    const QRgb ground = Color32(map.Style.BGColor);
    map.resize(320, 200);
    map.show();
    for (const QSize size : {QSize(300, 180), QSize(360, 240), QSize(220, 150)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        map.resize(size);
        ASSERT_TRUE(WaitFor([&] { return map.size() == size; }));
        {
            const TLeftoverBytes leftover;
            map.FormResize();
        }
        ASSERT_TRUE(map.View.TrackScreenPoints.empty());
        ASSERT_EQ(map.BackBuffer.size(), map.imgWTrack->size());
        EXPECT_EQ(PixelsOtherThan(map.BackBuffer, ground), 0);
        EXPECT_EQ(PixelsOtherThan(map.imgWTrack->bitmap(), ground), 0);
    }
    frmCarTracker = nullptr;
}

} // namespace
