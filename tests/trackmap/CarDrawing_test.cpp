// The cars' pictures: visibility, place, colours, shapes and labels decided
// per car, and a few pixels of the painting.

#include "MapFixture.h"

#include "feed/FeedGlobals.h"
#include "shell/ProgramOptions.h"
#include "trackmap/CarDrawing.h"

#include "util/Geometry.h"

#include <QPainter>

#include <functional>

namespace {

class CarDrawing : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        for (int i = 0; i < 400; ++i) {
            View.TrackScreenPoints.push_back(QPoint(50 + i, 100));
            View.PitScreenPoints.push_back(QPoint(50 + i, 150));
        }
        TTimeLine sf;
        sf.Name = sf.TrackLine = QStringLiteral("SF");
        LiveTrackData.TimeLines.append(sf);
        LiveTrackData.SSections = 3;
        DisplaySessionInfo.TrackStatus = QStringLiteral("G");
        DisplaySessionInfo.RunType = QStringLiteral("R");
        DefaultCarColor = clWhite;
        Options.TrackScreenLength = 400;
        Options.PitScreenLength = 400;
        Options.Buffer = QSize(500, 300);
        Options.TextHeight = 12;
    }

    static TCompetitorInfo Car(const char* number, const char* status = "Active", double d = 100)
    {
        TCompetitorInfo c;
        c.CarNumber = QString::fromLatin1(number);
        c.Status = QString::fromLatin1(status);
        c.Telemetry.LapDistance = d;
        c.Telemetry.MapDistance = d;
        c.LineCrossingTime = 1;
        c.Rank = 5;
        c.CarColor = clWhite; // the default car colour: no custom colour
        return c;
    }

    TMapView View;
    TCarDrawOptions Options;
    int Count = 0;
};

TEST_F(CarDrawing, Visibility)
{
    struct Case {
        const char* number;
        const char* status;
        const char* trackStatus;
        bool busy;
        bool hidePit;
        bool shown;
    };
    Options.DisplayWhenTrackCold = false;
    const Case cases[] = {
        {"7", "Active", "G", false, false, true},    {"7", "Finished", "G", false, false, false},
        {"7", "Active", "C", false, false, false},   {"7", "Active", "G", true, false, false},
        {"7", "In Pit", "G", false, true, false},    {"7", "In Pit", "G", false, false, true},
        {"M1", "Finished", "C", true, true, true},   {"P2", "Gone", "G", true, false, true},
    };
    for (const Case& c : cases) {
        DisplaySessionInfo.TrackStatus = QString::fromLatin1(c.trackStatus);
        Options.TrackBusy = c.busy;
        Options.HidePitCars = c.hidePit;
        TCompetitorInfo car = Car(c.number, c.status);
        EXPECT_EQ(DecideCar(car, View, Options, Count).Shown, c.shown) << c.number << " " << c.status << " " << c.trackStatus;
    }
    // An inactive car before its first crossing once the race is under way.
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    Options.TrackBusy = Options.HidePitCars = false;
    DisplaySessionInfo.LeaderLap = 2;
    TCompetitorInfo idle = Car("9");
    idle.LineCrossingTime = 0;
    EXPECT_FALSE(DecideCar(idle, View, Options, Count).Shown);
}

TEST_F(CarDrawing, PlaceShapeColoursAndLabel)
{
    TCompetitorInfo car = Car("7");
    TCarMark p = DecideCar(car, View, Options, Count);
    ASSERT_TRUE(p.Drawn);
    EXPECT_EQ(p.Point, QPoint(150, 100));
    EXPECT_EQ(p.Shape, TCarShape::Circle);
    EXPECT_EQ(p.Size, 9); // Round(12 × 0.75)
    EXPECT_EQ(p.Fill, 0xBFFFFFFFu); // the default car colour at CarAlpha 191
    EXPECT_EQ(p.Label, QStringLiteral("7"));
    EXPECT_TRUE(p.Ring);

    // Tyre rings: alternates in their colour, others black.
    AlternateTireColor = clRed;
    car.TireType = QStringLiteral("A");
    EXPECT_EQ(DecideCar(car, View, Options, Count).Outline & 0xFFFFFF, 0xFF0000u);
    car.TireType.clear();
    EXPECT_EQ(DecideCar(car, View, Options, Count).Outline & 0xFFFFFF, 0x000000u);

    // "In Pit" sits on the pit lane in the pit colour.
    TCompetitorInfo pit = Car("8", "In Pit", 30);
    p = DecideCar(pit, View, Options, Count);
    EXPECT_EQ(p.Point, QPoint(80, 150));
    EXPECT_EQ(p.Fill & 0xFFFFFF, Color32(PitColor) & 0xFFFFFF);

    // The leader on track is a diamond; the team car flashes in its colour.
    TCompetitorInfo leader = Car("1");
    leader.ProjectedLapPosition = 1;
    EXPECT_EQ(DecideCar(leader, View, Options, Count).Shape, TCarShape::Diamond);
    OwnCar.CarNumber = QStringLiteral("7");
    p = DecideCar(car, View, Options, Count);
    EXPECT_TRUE(p.Flash);
    EXPECT_EQ(p.Fill & 0xFFFFFF, Color32(Options.TeamCarColor) & 0xFFFFFF);

    // A label outside the buffer is not written.
    TCompetitorInfo far = Car("5", "Active", 399);
    Options.Buffer = QSize(300, 300);
    p = DecideCar(far, View, Options, Count);
    EXPECT_TRUE(p.Shown);
    EXPECT_FALSE(p.Drawn);
}

TEST_F(CarDrawing, SlowCarsAreSquaresInTheSlowColour)
{
    TCompetitorInfo lapped = Car("21");
    lapped.LapsBLeader = 1;
    TCarMark p = DecideCar(lapped, View, Options, Count);
    EXPECT_EQ(p.Shape, TCarShape::Square);
    EXPECT_EQ(p.Fill & 0xFFFFFF, Color32(Options.SlowColor) & 0xFFFFFF);
    Options.HighlightSlowCars = false;
    EXPECT_EQ(DecideCar(lapped, View, Options, Count).Shape, TCarShape::Circle);
    Options.HighlightSlowCars = true;

    // In practice a car not yet out of the pit lane, with control lines of their own.
    DisplaySessionInfo.RunType = QStringLiteral("P");
    LiveTrackData.ControlLine = QStringLiteral("SF");
    LiveTrackData.PitControlLine = QStringLiteral("SFP");
    TCompetitorInfo fresh = Car("22");
    EXPECT_TRUE(IsSlowCar(fresh));
    // On an out lap: the pit-out crossing of the current lap came after its elapsed time.
    TTimeLine po;
    po.Name = po.TrackLine = QStringLiteral("PO");
    LiveTrackData.TimeLines.append(po);
    PitOutLineIndex = 1;
    fresh.Laps = 3;
    fresh.CurrentLapNumber = 3;
    fresh.ElapsedTime = 1000;
    fresh.LapTimes.setLength(4);
    fresh.LapTimes[3].Crossings.setLength(2);
    fresh.LapTimes[3].Crossings[1].ElapsedTime = 2000;
    EXPECT_TRUE(IsSlowCar(fresh));
    fresh.LapTimes[3].Crossings[1].ElapsedTime = 500;
    EXPECT_FALSE(IsSlowCar(fresh));
}

TEST_F(CarDrawing, CloseCarsFanOutLeftRightAndOnTheLine)
{
    Options.SideBySide = true;
    Options.Scale = 1.0;
    Options.TextWidthXX = 10;
    DisplayCompetitors.setLength(0);
    Scoreboards[8].setLength(6);
    for (int k = 0; k < 5; ++k) {
        TCompetitorInfo c = Car("1", "Active", 200 - k * 2); // each 2 m behind the one ahead
        c.CarNumber = QString::number(k + 1);
        c.TrackPosition = k + 1;
        DisplayCompetitors.append(c);
        Scoreboards[8][k + 1].CompetitorIndex = k;
    }
    const QPoint on(50 + 198, 100);
    const QPoint pivot(50 + 188, 100);
    TCarMark p = DecideCar(DisplayCompetitors[1], View, Options, Count);
    EXPECT_EQ(Count, 1);
    EXPECT_EQ(p.Point, RotatePointAbout(on, pivot, 1.047192)); // +60°
    p = DecideCar(DisplayCompetitors[2], View, Options, Count);
    EXPECT_EQ(p.Point, RotatePointAbout(QPoint(50 + 196, 100), QPoint(50 + 186, 100), -1.047192)); // -60°
    p = DecideCar(DisplayCompetitors[3], View, Options, Count);
    EXPECT_EQ(p.Point, QPoint(50 + 194, 100)); // on the line
    // Far from the car ahead: the count starts again.
    DisplayCompetitors[4].Telemetry.LapDistance = 100;
    p = DecideCar(DisplayCompetitors[4], View, Options, Count);
    EXPECT_EQ(Count, 0);
    EXPECT_EQ(p.Point, QPoint(150, 100));
}

TEST_F(CarDrawing, FollowCarsAndOvertake)
{
    TeamCarNumbers = QStringLiteral("7,21,33");
    OwnCar.CarNumber = QStringLiteral("7");
    EXPECT_TRUE(IsFollowCar(QStringLiteral("21")));
    EXPECT_FALSE(IsFollowCar(QStringLiteral("2")));
    TCompetitorInfo follow = Car("21");
    TCarMark p = DecideCar(follow, View, Options, Count);
    EXPECT_NE(p.Fill & 0xFFFFFF, Color32(HighlightColor) & 0xFFFFFF);
    EXPECT_FALSE(p.Flash);
    Options.HighlightFollowCars = true;
    p = DecideCar(follow, View, Options, Count);
    EXPECT_EQ(p.Fill & 0xFFFFFF, Color32(HighlightColor) & 0xFFFFFF);
    EXPECT_TRUE(p.Flash);

    // Overtake in use: green with a red ring in odd seconds of the session clock, a lime label in even ones.
    TCompetitorInfo ot = Car("5");
    ot.OT_Status = true;
    DisplaySessionInfo.ElapsedSeconds = 11;
    p = DecideCar(ot, View, Options, Count);
    EXPECT_EQ(p.Fill & 0xFFFFFF, 0x00FF00u);
    DisplaySessionInfo.ElapsedSeconds = 12;
    p = DecideCar(ot, View, Options, Count);
    EXPECT_EQ(p.LabelColor & 0xFFFFFF, 0x00FF00u);
    TeamCarNumbers.clear();
}

TEST_F(CarDrawing, SlowInSectionBlinksAndAStalledEngineAlternates)
{
    DisplaySessionInfo.StartTime = 1;
    DisplaySessionInfo.TimeResolution = 1;
    DisplaySessionInfo.ElapsedSeconds = 100;
    DefaultLap.Sections.setLength(1);
    DefaultLap.Sections[0].SectionTime = 20000; // 20 s expected
    TCompetitorInfo car = Car("9");
    car.Telemetry.SectionIndex = 0;
    car.Telemetry.LastCrossingTime = 60000; // 40 s in the section: more than 1.5 × 20 s + 1 s
    car.Telemetry.Speed = 100;
    const double day = 45000.0;
    Options.Now = day + 0.2 / 86400; // first half of a second
    TCarMark first = DecideCar(car, View, Options, Count);
    Options.Now = day + 0.7 / 86400; // second half
    TCarMark second = DecideCar(car, View, Options, Count);
    EXPECT_EQ(first.Fill & 0xFFFFFF, Color32(Options.SlowColor) & 0xFFFFFF);
    EXPECT_EQ(second.Fill & 0xFFFFFF, 0xFFFFFFu);

    // Not yet slow: 30 s in the section.
    car.Telemetry.LastCrossingTime = 70000;
    EXPECT_EQ(DecideCar(car, View, Options, Count).Fill & 0xFFFFFF, 0xFFFFFFu); // the default car colour
    EXPECT_EQ(DecideCar(car, View, Options, Count).Shape, TCarShape::Circle);

    // Stopped with the engine off: slow colour and red in turn.
    car.Telemetry.Speed = 0;
    car.Telemetry.SpeedChangedAt = Options.Now;
    car.Telemetry.HasData = true;
    car.Telemetry.RPM = 0;
    car.Telemetry.RPMChangedAt = Options.Now;
    second = DecideCar(car, View, Options, Count);
    Options.Now = day + 0.2 / 86400;
    first = DecideCar(car, View, Options, Count);
    EXPECT_EQ(second.Fill & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(first.Fill & 0xFFFFFF, Color32(Options.SlowColor) & 0xFFFFFF);
    EXPECT_EQ(first.Outline & 0xFFFFFF, 0xFF0000u);
}

TEST_F(CarDrawing, FastSixColoursOnlyInThatSeriesQualifying)
{
    DisplaySessionInfo.RunType = QStringLiteral("Q");
    DisplaySessionInfo.Series = QStringLiteral("CORVA");
    DisplaySessionInfo.RunNumber = 3;
    TCompetitorInfo car = Car("4");
    car.Rank = 4;
    EXPECT_EQ(DecideCar(car, View, Options, Count).Fill & 0xFFFFFF, Color32(Options.Top6) & 0xFFFFFF);
    car.Rank = 9;
    EXPECT_EQ(DecideCar(car, View, Options, Count).Fill & 0xFFFFFF, Color32(Options.NonTop6) & 0xFFFFFF);
    for (const auto& change : std::vector<std::function<void()>>{
             [] { LiveTrackData.IsOval = true; }, [] { DisplaySessionInfo.Series = QStringLiteral("Other"); },
             [] { DisplaySessionInfo.RunNumber = 10; }, [] { DisplaySessionInfo.RunType = QStringLiteral("R"); }}) {
        LiveTrackData.IsOval = false;
        DisplaySessionInfo.Series = QStringLiteral("CORVA");
        DisplaySessionInfo.RunNumber = 3;
        DisplaySessionInfo.RunType = QStringLiteral("Q");
        change();
        EXPECT_EQ(DecideCar(car, View, Options, Count).Fill & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST_F(CarDrawing, PaceCarsHiddenUnderGreenElseARedCircle)
{
    TCompetitorInfo pace = Car("PC1");
    TCarMark p = DecideCar(pace, View, Options, Count);
    EXPECT_TRUE(p.Drawn);
    EXPECT_FALSE(p.Shown);
    DisplaySessionInfo.TrackStatus = QStringLiteral("Y");
    p = DecideCar(pace, View, Options, Count);
    EXPECT_TRUE(p.Shown);
    EXPECT_EQ(p.Size, 4); // H div 2
    EXPECT_EQ(p.Fill & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(p.Outline & 0xFFFFFF, 0xFFFF00u);
    EXPECT_TRUE(p.Label.isEmpty());

    QImage image(500, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    p.Fill |= 0xFF000000u;
    PaintCar(painter, p, QFont(), 1, 0);
    painter.end();
    EXPECT_EQ(image.pixel(p.Point), 0xFFFF0000u);
}

TEST_F(CarDrawing, TelemetryColoursBySpeedOutlinesByBrakeAndThrottleAndLabelsTheValue)
{
    Options.TelemetryDisplay = true;
    Options.TireType = false;
    TCompetitorInfo car = Car("7");
    car.CarNo = QStringLiteral("07");
    car.Telemetry.Speed = 120;
    car.Telemetry.Brake = 0.8;
    car.Telemetry.MaxBrake = 1.0;
    TCarMark p = DecideCar(car, View, Options, Count);
    EXPECT_EQ(p.Fill & 0xFFFFFF, Color32(HSVToColor(120, 1.0, 100)) & 0xFFFFFF);
    EXPECT_EQ(p.Outline & 0xFFFF, 0u); // braking hard: a red (made to stand out on the fill)
    EXPECT_GT((p.Outline >> 16) & 0xFF, 0x80u);
    EXPECT_EQ(p.Label, QStringLiteral("07"));  // no value chosen: the car's CarNo
    struct Case {
        TTelemetryLabel label;
        const char* text;
    };
    car.Telemetry.Gear = 4.4;
    car.Telemetry.Throttle = 87.6;
    for (const Case& c : {Case{TTelemetryLabel::Gear, "4"}, Case{TTelemetryLabel::Speed, "120"},
                          Case{TTelemetryLabel::Throttle, "88"}, Case{TTelemetryLabel::Brake, "1"}}) {
        Options.TelemetryLabel = c.label;
        EXPECT_EQ(DecideCar(car, View, Options, Count).Label, QString::fromLatin1(c.text));
    }

    // "Track Data Points": only the team car is drawn.
    Options.TrackDataPoints = true;
    EXPECT_FALSE(DecideCar(car, View, Options, Count).Shown);
    OwnCar.CarNumber = QStringLiteral("7");
    EXPECT_TRUE(DecideCar(car, View, Options, Count).Shown);
}

TEST_F(CarDrawing, GpsCarsSitAtTheirFixWithGpsSizeAndAStar)
{
    GpsSFLongitude = -86.0;
    GpsSFLatitude = 39.0;
    GpsLongitudeScale = 1000;
    GpsLatitudeScale = 2000;
    GpsRotationAdjustment = 0;
    GpsReferenceIndex = 0; // screen point (50, 100)
    Options.GPSSize = 6;
    TCompetitorInfo car = Car("S1", "Finished");
    car.Telemetry.GPSLongitude = -85.9; // 0.1 × 1000 × scale 1 = 100 px right
    car.Telemetry.GPSLatitude = 38.99;  // 0.01 × 2000 = 20 px down
    car.Telemetry.HasData = true;
    Options.DrawGPSCars = true;
    TCarMark p = DecideCar(car, View, Options, Count, true);
    ASSERT_TRUE(p.Shown);
    EXPECT_TRUE(p.Gps);
    EXPECT_NEAR(p.Point.x(), 150, 1);
    EXPECT_NEAR(p.Point.y(), 120, 1);
    EXPECT_EQ(p.Size, 6);

    // No fix: a GPS car is not drawn; which cars DrawGPSCars takes.
    TCompetitorInfo none = Car("12");
    EXPECT_FALSE(DecideCar(none, View, Options, Count, true).Shown);
    Options.GPSSpeedThreshold = 10;
    TCompetitorInfo fast = car;
    fast.Telemetry.Speed = 80;
    EXPECT_FALSE(DrawsAsGPSCar(fast, Options, false));
    EXPECT_TRUE(DrawsAsGPSCar(fast, Options, true));  // "GPS All Cars"
    EXPECT_TRUE(DrawsAsGPSCar(car, Options, false));  // stopped
    EXPECT_FALSE(DrawsAsGPSCar(none, Options, true)); // no fix
    LiveSessionInfo.TrackStatus = QStringLiteral("COLD");
    EXPECT_TRUE(DrawsAsGPSCar(fast, Options, false));

    // The star follows the number, which stays centred.
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    p.Label = QStringLiteral("S1");
    p.LabelColor = 0xFFFFFFFF;
    QFont font;
    font.setPixelSize(12);
    PaintCar(painter, p, font, 1, 0);
    painter.end();
    int right = 0;
    for (int x = p.Point.x(); x < 300; ++x)
        for (int y = p.Point.y() - 6; y < p.Point.y() + 6; ++y)
            if (qGray(image.pixel(x, y)) > 180 && qGreen(image.pixel(x, y)) > 180)
                right = std::max(right, x - p.Point.x());
    EXPECT_GT(right, QFontMetrics(font).horizontalAdvance(QStringLiteral("S1")) / 2 + 1);
}

TEST_F(CarDrawing, LeaderUnderCautionFlashesRedThenItsOwnColours)
{
    Options.FlashLeaderUnderCaution = true;
    Options.TireType = false;
    DisplaySessionInfo.TrackStatus = QStringLiteral("Y");
    TCompetitorInfo leader = Car("1");
    leader.ProjectedLapPosition = 1;
    leader.Rank = 1;
    const double day = 45000.0;
    Options.Now = day + 0.2 / 86400;
    TCarMark first = DecideCar(leader, View, Options, Count);
    EXPECT_EQ(first.Shape, TCarShape::Diamond);
    EXPECT_EQ(first.Size, 10);
    EXPECT_EQ(first.Fill & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(first.Outline & 0xFFFFFF, 0xFFFF00u);
    EXPECT_TRUE(first.Flash);
    Options.Now = day + 0.7 / 86400;
    Options.HighlightLeaders = true;
    TCarMark second = DecideCar(leader, View, Options, Count);
    EXPECT_EQ(second.Fill & 0xFFFFFF, Color32(Options.LeaderColor) & 0xFFFFFF);
    EXPECT_FALSE(second.Flash);
    EXPECT_TRUE(second.BlinkRing);
    // Under green the option changes nothing.
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    Options.Now = day + 0.2 / 86400;
    EXPECT_EQ(DecideCar(leader, View, Options, Count).Fill & 0xFFFFFF, Color32(Options.LeaderColor) & 0xFFFFFF);
}

TEST_F(CarDrawing, HybridColoursOnlyTheLabelAndSlowInSectionIsLogged)
{
    Options.ShowHybrid = true;
    TCompetitorInfo car = Car("7");
    car.PenColor = clWhite;
    car.CarColor = clWhite;
    const TCarMark plain = DecideCar(car, View, Options, Count);
    car.Telemetry.DeployActive = true;
    const TCarMark deploy = DecideCar(car, View, Options, Count);
    EXPECT_EQ(deploy.Fill, plain.Fill);
    EXPECT_EQ(deploy.LabelColor, Color32(ContrastTextColor(WinColor(0xFF0000FF), clWhite)));
    EXPECT_NE(deploy.LabelColor, plain.LabelColor);

    // With diagnostics on a car slow in its section leaves one line in the error log.
    ShowDiagnostics = true;
    ASSERT_TRUE(ErrorLog.open(Folder + QStringLiteral("errors.log"), false));
    DisplaySessionInfo.StartTime = 1;
    DisplaySessionInfo.TimeResolution = 1;
    DisplaySessionInfo.ElapsedSeconds = 100;
    DefaultLap.Sections.setLength(1);
    DefaultLap.Sections[0].SectionTime = 20000;
    TSectionData s1;
    s1.Name = QStringLiteral("S1");
    LiveTrackData.Sections.append(s1);
    car.Telemetry.SectionIndex = 0;
    car.Telemetry.LastCrossingTime = 60000;
    car.Telemetry.LastLine = QStringLiteral("SF");
    car.Telemetry.Speed = 100;
    car.CurrentLapNumber = 3;
    Options.Now = 45000.0 + 0.25 / 86400;
    DecideCar(car, View, Options, Count);
    ErrorLog.close();
    ShowDiagnostics = false;
    QFile log(Folder + QStringLiteral("errors.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll()).trimmed();
    EXPECT_TRUE(text.startsWith(QStringLiteral("SlowCarInSection @ "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(
        " - Car #7 - Lap=3 LineID=SF CurrentSection=S1 Default=20.000 TimeInSection=40.000 Delta=20.000")))
        << text.toStdString();
}

} // namespace

namespace {

// A car first by rank that is not the leader on track is outlined as the
// leader is: in the contrast of the ground when its fill is not the leader
// colour (here the pit colour of a race), unless the tyre ring takes the outline.
TEST_F(CarDrawing, TheCarFirstByRankIsOutlinedAsTheLeaderIs)
{
    Options.BGColor = clBlack; // against it the outline is white
    PitColor = 0x00A5FF;       // against it a white outline would turn black
    struct Case {
        int projectedLapPosition; // 1: the leader on track too
        bool tireType;
        uint32_t outline;
    };
    for (const Case& c : {Case{1, false, 0xFFFFFFu}, Case{2, false, 0xFFFFFFu}, Case{1, true, 0x000000u},
                          Case{2, true, 0x000000u}}) {
        Options.TireType = c.tireType;
        TCompetitorInfo first = Car("3", "In Pit");
        first.Rank = 1;
        first.ProjectedLapPosition = c.projectedLapPosition;
        const TCarMark p = DecideCar(first, View, Options, Count);
        EXPECT_EQ(p.Fill & 0xFFFFFF, Color32(PitColor) & 0xFFFFFF);
        EXPECT_EQ(p.Outline & 0xFFFFFF, c.outline) << c.projectedLapPosition << " " << c.tireType;
        EXPECT_EQ(p.Shape, c.projectedLapPosition == 1 ? TCarShape::Diamond : TCarShape::Circle);
    }
}

// The cars as the map window paints them into its back buffer.
class CarDrawingWindow : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        OpenMap(700, 300);
        // Below the top edge, where the labels are written.
        ASSERT_TRUE(LoadStraightTrack(600, -100));
        TTimeLine sf;
        sf.Name = sf.TrackLine = QStringLiteral("SF");
        LiveTrackData.TimeLines.append(sf);
        LiveTrackData.SSections = 3;
        DisplaySessionInfo.RunType = LiveSessionInfo.RunType = QStringLiteral("R");
        DisplaySessionInfo.TrackStatus = LiveSessionInfo.TrackStatus = QStringLiteral("Y");
        PassAroundColor = 0x00A5FF;
        DefaultCarColor = clWhite; // its tyre ring is black
        // Opaque cars with a ring wide enough to be read beside the label.
        Map->CarAlpha = 255;
        Map->EdgeWidth = 5;
        Map->mnuDisplayPostPitCar->setChecked(false);
    }

    // The colour of the ring one pixel outside a car drawn alone at `distance` metres.
    uint32_t RingColour(TCompetitorInfo car, double distance)
    {
        car.Telemetry.LapDistance = car.Telemetry.MapDistance = distance;
        DisplayCompetitors.setLength(0);
        DisplayCompetitors.append(car);
        TArrayOfScoreboard order;
        order.setLength(2);
        order[1].CompetitorIndex = 0;
        Map->RedrawTrack = true;
        Map->DrawTrackMap();
        EXPECT_EQ(Map->DrawCars(order, 1), 1);
        TCompetitorInfo copy = car;
        int count = 0;
        const TCarMark mark = DecideCar(copy, Map->View, Map->CarDrawOptions(0), count);
        return Map->BackBuffer.pixel(mark.Point + QPoint(mark.Size + 1, 0)) & 0xFFFFFF;
    }

    static TCompetitorInfo Runner(const char* number, int lapsDown)
    {
        TCompetitorInfo c;
        c.CarNumber = QString::fromLatin1(number);
        c.Status = QStringLiteral("Active");
        c.LineCrossingTime = 1;
        c.Rank = 5;
        c.LapsBLeader = lapsDown;
        c.CarColor = DefaultCarColor;
        c.PassAroundEligible = true;
        return c;
    }
};

// "Pass Around Eligible" (hidden for the whole run) rings a car that may pass
// around the field in its colour, only in a race under yellow; a lapped car
// keeps its square. Without it the tyre ring is black.
TEST_F(CarDrawingWindow, PassAroundRingOnlyForEligibleCarsInARaceUnderYellow)
{
    ASSERT_FALSE(Map->mnuPassAround->isVisible());
    const uint32_t pass = Color32(PassAroundColor) & 0xFFFFFF;
    struct Case {
        const char* what;
        int lapsDown;
        bool option;
        bool eligible;
        const char* run;
        const char* status;
        bool ringed;
    };
    const Case cases[] = {
        {"lapped", 1, true, true, "R", "Y", true},
        {"on the lead lap", 0, true, true, "R", "Y", true},
        {"item unchecked", 0, false, true, "R", "Y", false},
        {"not eligible", 0, true, false, "R", "Y", false},
        {"under green", 0, true, true, "R", "G", false},
        {"in qualifying", 0, true, true, "Q", "Y", false},
    };
    for (const Case& c : cases) {
        Map->mnuPassAround->setChecked(c.option);
        LiveSessionInfo.RunType = QString::fromLatin1(c.run);
        LiveSessionInfo.TrackStatus = QString::fromLatin1(c.status);
        TCompetitorInfo car = Runner("21", c.lapsDown);
        car.PassAroundEligible = c.eligible;
        const uint32_t ring = RingColour(car, 300);
        EXPECT_EQ(ring == pass, c.ringed) << c.what << std::hex << " ring " << ring;
        if (!c.ringed)
            EXPECT_EQ(ring, 0x000000u) << c.what; // the tyre ring
    }

    // A car shown in the pit colour is eligible no more.
    TCompetitorInfo pitting = Runner("33", 0);
    pitting.Telemetry.LastLine = QStringLiteral("PI");
    int count = 0;
    DecideCar(pitting, Map->View, Map->CarDrawOptions(0), count);
    EXPECT_FALSE(pitting.PassAroundEligible);
}

} // namespace
