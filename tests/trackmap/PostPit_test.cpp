// The post-pit car: the rejoin point behind (or ahead of) a car from its
// reference section times, the band's paths and dot, and the band on a
// map behind the team car.

#include "MapFixture.h"

#include "shell/ProgramOptions.h"
#include "trackmap/CarTracker.h"
#include "trackmap/PostPit.h"

#include "model/Registry.h"

#include <QAction>
#include <QMenu>

namespace {

// A 1000 m lap of four standard sections of 250 m, 10 s each at reference pace;
// the car 100 m into the third section, 40 s laps.
class MapPostPit : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        const char* lines[] = {"SF", "T1", "T2", "T3", "SF"};
        for (int i = 0; i < 4; ++i) {
            TSectionData s;
            s.Name = QStringLiteral("S%1").arg(i + 1);
            s.StartLine = QString::fromLatin1(lines[i]);
            s.EndLine = QString::fromLatin1(lines[i + 1]);
            s.StartDistance = 250.0 * i;
            s.Length = 250 / 1609.344;
            s.Usable = true;
            s.SectionType = QStringLiteral("S");
            Sections.append(s);
        }
        Reference.Sections.setLength(4);
        for (int i = 0; i < 4; ++i)
            Reference.Sections[i].SectionTime = 10000;
        Car.CarNumber = QStringLiteral("7");
        Car.Status = QStringLiteral("Active");
        Car.Telemetry.SectionIndex = 2;
        Car.Telemetry.LapDistance = 600;
        Car.Telemetry.LastLine = QStringLiteral("T2");
        Car.LastLapTime = 40000;
        Settings.Loss = 30000;
        Settings.Range = 0;
    }

    double Rejoin(int64_t loss) const
    {
        const std::optional<double> at = PostPitRejoinPoint(Car, Reference, Sections, loss, Settings);
        EXPECT_TRUE(at.has_value());
        return at.value_or(-1);
    }

    DynArray<TSectionData> Sections;
    TLapTimes Reference;
    TCompetitorInfo Car;
    TPostPitSettings Settings;
};

TEST_F(MapPostPit, RejoinPointWalksBackThroughTheSectionsAcrossStartFinish)
{
    // 4 s spent in S3; 30 s back: S2, S1 and 4 s into S4.
    EXPECT_DOUBLE_EQ(Rejoin(30000), 850);
    EXPECT_DOUBLE_EQ(Rejoin(2000), 550);   // still in S3
    EXPECT_DOUBLE_EQ(Rejoin(4000), 500);   // exactly the time spent: the section start
    EXPECT_DOUBLE_EQ(Rejoin(-2000), 650);  // a negative loss lands ahead of the car
    EXPECT_DOUBLE_EQ(Rejoin(-10000), 850); // through the next section

    // 150 s on a 40 s lap: three whole laps off, 30 s left.
    Settings.Loss = 150000;
    const auto span = PostPitSpan(Car, Reference, Sections, Settings);
    ASSERT_TRUE(span);
    EXPECT_DOUBLE_EQ(span->first, 850);
    EXPECT_DOUBLE_EQ(span->second, 850);
    Settings.Range = 2000;
    EXPECT_DOUBLE_EQ(PostPitSpan(Car, Reference, Sections, Settings)->second, 800);

    // Refuelling: 4 of 5 gallons (the capacity) at 0.5 gal/s adds 8 s.
    Settings.FuelFlowRate = 0.5;
    Settings.FuelCapacity = 4;
    Car.Laps = 1;
    Car.LapTimes.setLength(2);
    Car.LapTimes[1].FuelUsedSincePit = 5;
    EXPECT_DOUBLE_EQ(Rejoin(30000), 650);
    EXPECT_DOUBLE_EQ(Rejoin(-2000), 650); // no refuelling ahead of the car

    // A broken chain gives no point.
    Sections[1].Usable = false;
    EXPECT_FALSE(PostPitRejoinPoint(Car, Reference, Sections, 30000, Settings));
}

TEST_F(MapPostPit, ReferenceLapByTrackStatus)
{
    DefaultLap.Sections.setLength(4);
    DefaultLap.Sections[2].SectionTime = 11000;
    ReferenceLap.Sections.setLength(4);
    ReferenceLap.Sections[2].SectionTime = 12000;
    Car.CurrentLap.Sections.setLength(4);
    Car.CurrentLap.Sections[2].SectionTime = 13000;
    EXPECT_EQ(PostPitReference(Car, QStringLiteral("G")), &Car.CurrentLap);
    EXPECT_EQ(PostPitReference(Car, QStringLiteral("Y")), &ReferenceLap);
    EXPECT_EQ(PostPitReference(Car, QStringLiteral("K")), nullptr);
    Car.CurrentLap.Sections[2].SectionTime = 0;
    ReferenceLap.Sections[2].SectionTime = 0;
    EXPECT_EQ(PostPitReference(Car, QStringLiteral("G")), &DefaultLap);
    EXPECT_EQ(PostPitReference(Car, QStringLiteral("Y")), &DefaultLap);
    DefaultLap.Sections[2].SectionTime = 0;
    EXPECT_EQ(PostPitReference(Car, QStringLiteral("G")), nullptr);
}

TEST_F(MapPostPit, BandPathsDotAndCrossingStartFinish)
{
    // Range 0, or shorter than one step: a dot at the start.
    for (double extent : {0.0, 5.0, 10.0}) {
        const TPostPitBand dot = PostPitBandPaths(123.7, extent, 1000, 10);
        EXPECT_TRUE(dot.Dot);
        EXPECT_EQ(dot.DotIndex, 123);
    }
    EXPECT_EQ(PostPitBandPaths(-4, 0, 1000, 10).DotIndex, 0);

    const TPostPitBand one = PostPitBandPaths(100, 100, 1000, 10);
    ASSERT_EQ(one.Paths.size(), 1u);
    EXPECT_EQ(one.Paths[0].size(), 11u);
    EXPECT_EQ(one.Paths[0].front(), 100);
    EXPECT_EQ(one.Paths[0].back(), 200);

    // From 980 back over the line to 30: up to the last point, then on from point 0.
    const TPostPitBand two = PostPitBandPaths(980, 30 - 980, 1000, 10);
    ASSERT_EQ(two.Paths.size(), 2u);
    EXPECT_EQ(two.Paths[0].front(), 980);
    EXPECT_EQ(two.Paths[0].back(), 999);
    EXPECT_EQ(two.Paths[1].front(), 0);
    EXPECT_LE(two.Paths[1].back(), 40);
}

// ---- on the map ------------------------------------------------------------------------------------

class MapPostPitWindow : public MapPostPit {
protected:
    void SetUp() override
    {
        MapPostPit::SetUp();
        OpenMap(1100, 300);
        // A straight 1000 m outline and a short pit lane.
        ASSERT_TRUE(LoadStraightTrack(1000));
        LiveTrackData.Sections = Sections;
        LiveTrackData.SectionCount = 4;
        LiveTrackData.SSections = 4;
        TTimeLine sf;
        sf.Name = QStringLiteral("SF");
        LiveTrackData.TimeLines.append(sf);
        DefaultLap = Reference;
        DisplaySessionInfo.TrackStatus = QStringLiteral("G");
        DisplaySessionInfo.RunType = QStringLiteral("R");
        DisplaySessionInfo.TimeResolution = 1;
        Car.Telemetry.MapDistance = 600;
        Car.LineCrossingTime = 1;
        Index = FindOrAddCompetitor(QStringLiteral("7"), -1, true);
        ASSERT_TRUE(LiveCompetitors.isValidIndex(Index));
        LiveCompetitors[Index] = Car;
        DisplayCompetitors = LiveCompetitors;
        OwnCar = Car;
        Order.setLength(2);
        Order[1].CompetitorIndex = Index;
        PitStopTime = 30000;
        PitStopRange = 2000;
        Map->PostPitCarColor = 0xFF0000; // blue
        Map->Style.BGColor = clBlack;
    }
    // Pixels where the blue band lies over the track or the ground.
    int BandPixels()
    {
        Map->RedrawTrack = true;
        Map->DrawTrackMap();
        Map->DrawCars(Order, 1);
        int n = 0;
        const QImage& image = Map->BackBuffer;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                n += c.blue() > 150 && c.red() < 90 && c.green() < 90;
            }
        return n;
    }
    TArrayOfScoreboard Order;
    int32_t Index = -1;
};

TEST_F(MapPostPitWindow, BandBehindTheTeamCarOnlyWhileTheOptionIsOnAndTheTrackGreenOrYellow)
{
    // Reached from the map's menu: Cars > Post Pit Car.
    auto* postPit = Map->ppmMenu->findChild<QMenu*>(QStringLiteral("mnuPostPitCar1"));
    ASSERT_TRUE(postPit);
    EXPECT_TRUE(postPit->actions().contains(Map->mnuDisplayPostPitCar));
    EXPECT_TRUE(postPit->actions().contains(Map->mnuPostPitSize));
    EXPECT_TRUE(postPit->actions().contains(Map->mnuPostPitSettings));
    ASSERT_TRUE(Map->mnuDisplayPostPitCar->isChecked());
    const int on = BandPixels();
    EXPECT_GT(on, 50);
    // Between the rejoin points for 32 s and 30 s (800 and 850 m): the colour at alpha 191 over the grey track.
    const QPoint behind = Map->View.TrackScreenPoints[830];
    const QColor c = QColor::fromRgba(Map->BackBuffer.pixel(behind));
    EXPECT_NEAR(c.blue(), 255 * 191 / 255 + 0xC0 * 64 / 255, 6) << c.name().toStdString();
    EXPECT_NEAR(c.red(), 0xC0 * 64 / 255, 6) << c.name().toStdString();
    const QColor ahead = QColor::fromRgba(Map->BackBuffer.pixel(Map->View.TrackScreenPoints[900]));
    EXPECT_EQ(ahead.blue(), ahead.red()) << ahead.name().toStdString(); // plain track

    Map->mnuDisplayPostPitCar->trigger();
    EXPECT_EQ(BandPixels(), 0);
    Map->mnuDisplayPostPitCar->trigger();
    DisplaySessionInfo.TrackStatus = QStringLiteral("K");
    EXPECT_EQ(BandPixels(), 0);
    // A car not on track has none.
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    DisplayCompetitors[Index].Status = QStringLiteral("In Pit");
    EXPECT_EQ(BandPixels(), 0);

    // "> Post Pit Size" takes a whole number, ignores anything else.
    MapDialogs.InputText = [](const QString& caption, const QString&, const QString&) {
        EXPECT_EQ(caption, QStringLiteral("set Post Pit Car Size"));
        return std::optional<QString>(QStringLiteral(" 9 "));
    };
    Map->mnuPostPitSize->trigger();
    EXPECT_EQ(Map->PostPitSize, 9);
    MapDialogs.InputText = [](const QString&, const QString&, const QString&) { return std::optional<QString>(QStringLiteral("x")); };
    Map->mnuPostPitSize->trigger();
    EXPECT_EQ(Map->PostPitSize, 9);
}

TEST_F(MapPostPitWindow, SecondCarOfThePostPitWindowIsLookedUpWithoutAdding)
{
    Map->mnuDisplayPostPitCar->trigger(); // the team car's band off; the second car's stays
    Map->mnuDisplayPostPitCar->trigger();
    SecondPostPitCar = [](TSecondPostPitCar& car) {
        car.Car = QStringLiteral("99");
        car.Start = 30;
        car.Range = 0;
        car.Color = 0xFF0000;
        return true;
    };
    OwnCar.CarNumber.clear();
    const int32_t before = LiveCompetitors.length();
    EXPECT_EQ(BandPixels(), 0);
    EXPECT_EQ(LiveCompetitors.length(), before);
    SecondPostPitCar = [](TSecondPostPitCar& car) {
        car.Car = QStringLiteral("7");
        car.Start = 30;
        car.Range = 2;
        car.Color = 0xFF0000;
        return true;
    };
    EXPECT_GT(BandPixels(), 50);
    SecondPostPitCar = nullptr;
}

} // namespace
