// Cars between their crossings: speeds, the advance on a fake clock, the
// section and pit windows, the running-order chain and the texts.

#include "MapFixture.h"

#include "trackmap/CarPositions.h"

namespace {

// Date-times count in days, so times in milliseconds are multiplied by this before they are added
// to or taken from the clock.
constexpr double kMs = 1.0 / 86400000.0; // one millisecond as a date-time
constexpr double kStart = 45000.5;

// Cars run on a straight outline of 4,000 points, one per metre, so an expected distance is also a
// point index. Time comes from Options.Now alone: a car advances by its speed times the gap
// between that clock and its own PositionUpdatedAt, and a test that wants another frame must move
// the clock itself.
class CarPositions : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        for (int i = 0; i < 4000; ++i)
            TrackPoints.push_back({double(i), double(i), 0, 0, false});
        // The track length is held in miles while distances along the lap are in metres, hence the
        // division by 1609.344.
        LiveTrackData.TrackLength = 4000 / 1609.344;
        LiveSessionInfo.TimeResolution = 1;
        DisplaySessionInfo.TimeResolution = 1;
        // This is the index of the last point, one less than the 4,000 points, and so the furthest
        // distance a car can reach.
        Options.TrackScreenHigh = 3999;
        Options.Now = kStart;
    }

    // A car at distance d that was last updated `ago` milliseconds before the clock.
    static TCompetitorInfo Car(double d, double ago = 1000, const char* status = "Active")
    {
        // With `ago` at 0 no time has passed and the car stays at d, which lets a test look at
        // capping and windows alone. The -1 values stand for no section, no line crossed and no
        // telemetry speed, so a test sets just the ones it needs.
        TCompetitorInfo c;
        c.CarNumber = QStringLiteral("7");
        c.Status = QString::fromLatin1(status);
        c.Telemetry.LapDistance = d;
        c.Telemetry.PositionUpdatedAt = kStart - ago * kMs;
        c.Telemetry.SectionIndex = -1;
        c.Telemetry.TimeLineIndex = -1;
        c.Telemetry.Speed = -1;
        return c;
    }

    // Lines are appended, so the order of the calls fixes their indexes. Tests that set
    // PitOutLineIndex, PitInLineIndex or a car's TimeLineIndex by number depend on that order.
    void Line(const char* name, double distance)
    {
        TTimeLine t;
        t.Name = t.TrackLine = QString::fromLatin1(name);
        t.LapDistance = distance;
        LiveTrackData.TimeLines.append(t);
    }

    void Section(double start, double end)
    {
        TSectionData s;
        s.Name = QStringLiteral("S%1").arg(LiveTrackData.Sections.length() + 1);
        s.StartDistance = start;
        s.LapDistance = end;
        // Start and end stay in metres, but Length is in miles like the track length.
        s.Length = (end - start) / 1609.344;
        LiveTrackData.Sections.append(s);
    }

    TPlacementOptions Options;
};

TEST_F(CarPositions, CautionSpeedTimesReplaySpeedWithoutTimes)
{
    TCompetitorInfo c = Car(100);
    Options.ReplaySpeed = 2;
    UpdateCarPosition(c, -1, Options);
    // Speeds are in metres per millisecond: 0.022352 is 50 mph, and 1000 ms at replay speed 2
    // gives 44.704 m. A double near 45000 days resolves only about 0.0006 ms, an error of some
    // 0.00003 m here, so the comparison needs a tolerance.
    EXPECT_NEAR(c.Telemetry.LapDistance, 100 + 0.022352 * 1000 * 2, 1e-4); // the clock is a date-time
    EXPECT_EQ(c.Telemetry.PositionUpdatedAt, kStart);
    // A first frame only takes the time.
    TCompetitorInfo fresh = Car(100);
    fresh.Telemetry.PositionUpdatedAt = 0;
    UpdateCarPosition(fresh, -1, Options);
    EXPECT_EQ(fresh.Telemetry.LapDistance, 100);
}

TEST_F(CarPositions, TopSpeedUnlessTelemetrySaysMore)
{
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    TCompetitorInfo c = Car(0, 100);
    // That lap would mean 4 m/ms, far above the ceiling of 0.134112, which is 300 mph.
    c.LastSpeedTime = 1000; // a 4,000 m lap in a second
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 0.134112);
    // Off-Track brings the car down to caution speed even though the track is green.
    c.Status = QStringLiteral("Off-Track");
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 0.022352);
    c.Status = QStringLiteral("Active");
    c.Telemetry.Speed = 400;
    c.Telemetry.SpeedChangedAt = kStart - 10.0 / 86400;
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 0.134112); // "Telemetry Car Speed" off
    Options.TelemetryCarSpeed = true;
    // 400 mph is about 0.1788 m/ms, so a fresh telemetry speed is not held to the 300 mph ceiling
    // that limits speeds taken from lap times.
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 400 * 1609.344 / 3600000);
    c.Telemetry.SpeedChangedAt = kStart - 200.0 / 86400; // older than three minutes
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 0.134112);
    // Racing speeds under a caution only after green.
    DisplaySessionInfo.TrackStatus = QStringLiteral("C");
    DisplaySessionInfo.PreviousTrackStatus = QStringLiteral("Y");
    c.Telemetry.Speed = -1;
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 0.022352);
    DisplaySessionInfo.PreviousTrackStatus = QStringLiteral("G");
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 0.134112);
}

TEST_F(CarPositions, SectionTimesGiveTheSpeed)
{
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    Section(0, 1000);
    DefaultLap.Sections.setLength(1);
    DefaultLap.Sections[0].SectionTime = 20000; // 1000 m in 20 s
    TCompetitorInfo c = Car(0);
    c.Telemetry.SectionIndex = 0;
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 0.05);
    c.CurrentLap.Sections.setLength(1);
    c.CurrentLap.Sections[0].SectionTime = 25000; // the car's own time wins
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 0.04);
    // 1000 m in 100 s would be 0.01 m/ms, which is raised to the caution speed of 0.022352.
    c.CurrentLap.Sections[0].SectionTime = 100000; // never below caution speed
    EXPECT_DOUBLE_EQ(MapSpeed(c, Options), 0.022352);
}

TEST_F(CarPositions, NeverBackOnAnInnerLineAndWaitAtTheSectionEnd)
{
    Line("SF", 0);
    Line("T1", 500);
    Line("T2", 1500);
    Line("T3", 3000);
    TCompetitorInfo c = Car(600);
    c.Telemetry.TimeLineIndex = 1;
    c.Telemetry.Speed = -0.5; // a telemetry speed below zero would move it back
    c.Telemetry.SpeedChangedAt = kStart;
    Options.TelemetryCarSpeed = true;
    UpdateCarPosition(c, -1, Options);
    EXPECT_EQ(c.Telemetry.LapDistance, 600);

    Section(500, 1500);
    TCompetitorInfo w = Car(1490);
    w.Telemetry.SectionIndex = 0;
    Options.TelemetryCarSpeed = false;
    // The first frame spans two seconds, as the car starts one second behind the clock. Even
    // caution speed would cover about 44.7 m with only 10 m left, so the later frames check that
    // the car keeps waiting at 1500 and does not run on or wrap.
    for (int frame = 0; frame < 5; ++frame) {
        Options.Now += 1000 * kMs;
        UpdateCarPosition(w, -1, Options);
        EXPECT_LE(w.Telemetry.LapDistance, 1500);
        EXPECT_GE(w.Telemetry.LapDistance, 500);
    }
    EXPECT_EQ(w.Telemetry.LapDistance, 1500);
    // No section: no further than the lap, and an empty outline puts it at -1.
    TCompetitorInfo far = Car(3990, 10000);
    // The loop above has moved the clock five seconds on, so this car has 15 s to catch up: about
    // 335 m at caution speed, well past the last point at 3999.
    UpdateCarPosition(far, -1, Options);
    EXPECT_EQ(far.Telemetry.LapDistance, 3999);
    TrackPoints.clear();
    TCompetitorInfo none = Car(100);
    UpdateCarPosition(none, -1, Options);
    EXPECT_EQ(none.Telemetry.LapDistance, -1);
}

TEST_F(CarPositions, InPitCarHeldAtPitOut)
{
    Line("SF", 0);
    Line("PO", 200);
    Line("T1", 1500);
    Line("PI", 3800);
    PitOutLineIndex = 1;
    PitInLineIndex = 3;
    struct Case {
        double d;
        int line;
        double expected;
    };
    // A car whose last line is SF has not crossed pit out yet, so at 250 it is put back to 200.
    // With T1 or PI as the last line it moves freely, by 0.022352 × 1000 = 22.352 m. The PI case
    // matters because the pit lane starts near the end of the lap, where a distance greater than
    // pit out is right.
    for (const Case k : {Case{250, 0, 200}, Case{250, 2, 250 + 22.352}, Case{3900, 3, 3900 + 22.352}}) {
        TCompetitorInfo c = Car(k.d, 1000, "In Pit");
        c.Telemetry.TimeLineIndex = k.line;
        UpdateCarPosition(c, -1, Options);
        EXPECT_NEAR(c.Telemetry.LapDistance, k.expected, 1e-4) << k.d << " " << k.line;
    }
    // Pit in and pit out on the same metre: always at pit out.
    LiveTrackData.TimeLines[3].LapDistance = 200.2;
    TCompetitorInfo c = Car(1000, 1000, "In Pit");
    UpdateCarPosition(c, -1, Options);
    EXPECT_EQ(c.Telemetry.LapDistance, 200);
}

TEST_F(CarPositions, PitCarsInTheirWindowWithAndWithoutPitEntryOrder)
{
    Line("SF", 0);
    Line("PI", 3800);
    PitInLineIndex = 1;
    PitInLine = QStringLiteral("PI");
    Section(0, 500);
    Section(100, 250);
    PitLaneSectionIndex = 1;
    Options.PitScreenLength = 1000;
    TCompetitorInfo c = Car(300, 0, "IN PIT");
    c.Telemetry.SectionIndex = 0;
    EXPECT_EQ(UpdateCarPosition(c, -1, Options), 300);
    // The update itself writes the pit-in line into the car, which came in with a TimeLineIndex of
    // -1.
    EXPECT_EQ(c.Telemetry.TimeLineIndex, 1);
    EXPECT_EQ(c.Telemetry.LastLine, QStringLiteral("PI"));
    EXPECT_EQ(c.Telemetry.MapDistance, 300);
    EXPECT_EQ(UpdateCarPosition(c, 280, Options), 280); // capped by the car ahead in the pit lane
    Options.PitEntryOrder = true;
    UpdateCarPosition(c, -1, Options);
    // 300 lies beyond the pit lane section, which runs from 100 to 250. Only with PitEntryOrder is
    // the car pulled back to that section's end.
    EXPECT_EQ(c.Telemetry.LapDistance, 250);
    Options.HidePitCars = true;
    // 17 is a marker: with pit cars hidden the distance is still worked out and returned, but
    // MapDistance is left as it was.
    c.Telemetry.MapDistance = 17;
    EXPECT_EQ(UpdateCarPosition(c, -1, Options), 250);
    EXPECT_EQ(c.Telemetry.MapDistance, 17);
}

TEST_F(CarPositions, TheChainHoldsCarsBehindTheCarInFront)
{
    // The pair's constructor takes its arguments by reference, so MapDistance is read after
    // UpdateCarPosition has written it, whichever argument is evaluated first. A `prev` of -1, as
    // other tests pass, means no car in front.
    const auto place = [&](double prev, const char* status) {
        TCompetitorInfo c = Car(1500, 0);
        DisplaySessionInfo.TrackStatus = QString::fromLatin1(status);
        return std::pair(UpdateCarPosition(c, prev, Options), c.Telemetry.MapDistance);
    };
    EXPECT_EQ(place(1000, "G"), std::pair(1000.0, 1000.0));
    Options.FreeFlow = true;
    EXPECT_EQ(place(1000, "G"), std::pair(1500.0, 1500.0));
    EXPECT_EQ(place(1000, "Y"), std::pair(1000.0, 1000.0));
    // A car whose number holds an "E" is held but passes the chain on.
    TCompetitorInfo e = Car(1500, 0);
    e.CarNumber = QStringLiteral("1E");
    // The track status is still the "Y" set by the last `place` call, so FreeFlow, though on, does
    // not lift the cap here.
    EXPECT_EQ(UpdateCarPosition(e, 1200, Options), 1200);
}

TEST_F(CarPositions, OrderArraysPitOutCarsAndWrap)
{
    Line("SF", 0);
    Line("PO", 200);
    PitOutLineIndex = 1;
    DisplayCompetitors.setLength(0);
    for (const double d : {1000.0, 2000.0, 1500.0})
        DisplayCompetitors.append(Car(d, 0));
    DisplayCompetitors[1].Telemetry.TimeLineIndex = 1; // just left the pit lane
    TArrayOfScoreboard order;
    order.setLength(4);
    // Order arrays count from 1; entry 0 is left unused.
    for (int k = 1; k <= 3; ++k)
        order[k].CompetitorIndex = k - 1;
    UpdateCarPositions(order, 3, Options);
    EXPECT_EQ(DisplayCompetitors[1].Telemetry.MapDistance, 2000); // uncapped
    EXPECT_EQ(DisplayCompetitors[2].Telemetry.MapDistance, 1000); // capped by the first, not the pit-out car

    // A chain below zero wraps to the lap's end.
    DisplayCompetitors[0].Telemetry.LapDistance = 5;
    DisplayCompetitors[1].Telemetry.TimeLineIndex = -1;
    DisplayCompetitors[1].Telemetry.LapDistance = 3995;
    Options.Spacing = true;
    Options.MinSpacing = 10;
    UpdateCarPositions(order, 2, Options);
    // The limit behind the first car is 5 - 10 = -5, which wraps to 3994, and the car at 3995 is
    // capped there. The wrap uses the last point, 3999, not the 4,000 points.
    EXPECT_EQ(DisplayCompetitors[1].Telemetry.MapDistance, 3999 - 5);

    // An order holding only entry 0 places nothing.
    TArrayOfScoreboard empty;
    empty.setLength(1);
    // A car that is placed gets the current clock here, so a value of 1 that survives shows the
    // car was not touched.
    DisplayCompetitors[0].Telemetry.PositionUpdatedAt = 1;
    UpdateCarPositions(empty, 0, Options);
    EXPECT_EQ(DisplayCompetitors[0].Telemetry.PositionUpdatedAt, 1);
}

TEST(CarPositionsFrames, ReplaySpeedStretchesTheInterval)
{
    // From a replay speed of 50 up the interval is multiplied by the speed; below 50 the base
    // interval comes back unchanged, as 49.9 shows.
    EXPECT_EQ(FrameInterval(99, 100), 9900);
    EXPECT_EQ(FrameInterval(50, 100), 5000);
    EXPECT_EQ(FrameInterval(49.9, 100), 100);
    EXPECT_EQ(FrameInterval(1, 250), 250);
}

TEST_F(CarPositions, PitLappedAndFlagTexts)
{
    DisplayCompetitors.setLength(0);
    const char* numbers[] = {"12", "12345", "S1", "7", "99"};
    for (const char* n : numbers) {
        TCompetitorInfo c = Car(0);
        c.CarNumber = QString::fromLatin1(n);
        DisplayCompetitors.append(c);
    }
    DisplayCompetitors[3].ClassName = QStringLiteral("Safety");
    DisplayCompetitors[4].Status = QStringLiteral("In Pit");
    DisplayCompetitors[0].LapsBLeader = 1;
    DisplayCompetitors[4].LapsBLeader = 2;
    // The pit list is drawn from this scoreboard and not from Status: car 12 is Active yet listed,
    // while car 99 is In Pit but has no entry here and is left out. Of the three entries only 12
    // reaches the text.
    Scoreboards[7].setLength(4);
    for (int k = 1; k <= 3; ++k)
        Scoreboards[7][k].CompetitorIndex = k - 1;
    DisplayOrder.setLength(6);
    for (int k = 1; k <= 5; ++k)
        DisplayOrder[k].CompetitorIndex = k - 1;
    EXPECT_EQ(CarsInPitText(), QStringLiteral("IN PIT: 12 [3 cars on track]"));
    // Both cars with laps down are listed in display order, the one in the pits included.
    EXPECT_EQ(LappedCarsList(), QStringLiteral("12,99"));
    // A length of 1 leaves only the unused entry 0, so both orders are empty and the bracketed
    // count goes as well.
    DisplayOrder.setLength(1);
    Scoreboards[7].setLength(1);
    EXPECT_EQ(CarsInPitText(), QStringLiteral("IN PIT: "));

    QString status;
    EXPECT_EQ(FlagPictureFile(status), QStringLiteral("images/flag_unflagged.png"));
    // The status is passed by reference, and an empty one is replaced with "U".
    EXPECT_EQ(status, QStringLiteral("U"));
    for (const auto& [flag, file] : std::vector<std::pair<const char*, const char*>>{
             {"C", "checker"}, {"K", "checker"}, {"G", "green"}, {"R", "red"}, {"W", "white"}, {"Y", "yellow"}, {"X", "unflagged"}}) {
        status = QString::fromLatin1(flag);
        EXPECT_EQ(FlagPictureFile(status), QStringLiteral("images/flag_%1.png").arg(QString::fromLatin1(file)));
    }
}

} // namespace
