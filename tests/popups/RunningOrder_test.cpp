// The running order without its window: the road walk and its filters, the
// places gained, the crossing hooks, the freeze, the snapshots and the edits.

#include "RunningOrderFixture.h"

namespace {

using RunningOrderBuild = RunningOrderFixture;

// Twenty places on the road, with the car number equal to the place except for the safety car at 5
// and a marshal's car at 18. Under yellow the list starts behind place 5 and wraps round: 6 to 20,
// then 1, 2 and 4. The two pit cars drop out of that run and close the list, as 3 and then 12, so
// they stand in road order although a walk from place 6 meets 12 first.
TEST_F(RunningOrderBuild, SafetyCarWalkUnderYellowStartsBehindTheSafetyCar)
{
    DisplaySessionInfo.TrackStatus = QStringLiteral("Y");
    std::vector<int32_t> road;
    for (int p = 1; p <= 20; ++p) {
        const QString nr = p == 5 ? QStringLiteral("SC") : QString::number(p);
        // Places 3 and 12 are in the pits, 18 is a marshal's car.
        const QString status = p == 3 || p == 12 ? QStringLiteral("In Pit") : QStringLiteral("Active");
        road.push_back(Car(p == 18 ? QStringLiteral("M1") : nr, status));
    }
    // Filled by hand: the empty entry takes index 0, so place p sits at index p. Without it every
    // car would stand one place too far forward.
    Scoreboards[8].setLength(0);
    Scoreboards[8].append({});
    for (int32_t i : road)
        Scoreboards[8].append({i, 0});

    Order.BuildOrder();
    EXPECT_EQ(Numbers(Order.CurrentOrder),
              List({"6", "7", "8", "9", "10", "11", "13", "14", "15", "16", "17", "19", "20", "1", "2", "4", "3",
                    "12"}));

    // Under green the walk starts at the front and skips the safety car.
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    // The same Order is built again on the same road, so the status change to green alone accounts
    // for the different list. Rows count from 1 here too, which is why the front car is read at
    // index 1.
    Order.BuildOrder();
    EXPECT_EQ(Order.CurrentOrder[1].CarNumber, QStringLiteral("1"));
    EXPECT_EQ(IndexOfCar(u"SC", Order.CurrentOrder), -1);
    EXPECT_EQ(IndexOfCar(u"3", Order.CurrentOrder), 3) << "without a safety car in front, cars in the pits keep their place";
}

// Runs one car through the filters, one table row at a time. Each row sets the number, the track
// status and the two options, and says whether the car should come out in the list.
TEST_F(RunningOrderBuild, ExclusionsAndInactivity)
{
    struct Case {
        const char* number;
        const char* track;
        bool hideInactive;
        bool excludeE;
        // Zero means no lap time, and such a car is not tested for inactivity. Otherwise the car
        // counts as stopped when the time since its last crossing exceeds its last lap: 500000
        // ticks (50 s) is less than the 100 s gone by, so it drops out, while 2000000 ticks (200
        // s) keeps it in.
        int64_t lastLap;      // ticks; the last crossing was 100 s (1,000,000 ticks) ago
        bool listed;
    };
    const Case cases[] = {
        {"12", "G", true, false, 0, true},
        {"", "G", true, false, 0, false},
        {"F1", "Y", true, false, 0, false},
        {"W3", "G", true, false, 0, false},
        {"X9", "G", true, false, 0, false},
        {"E1", "G", true, false, 0, false},        // emergency cars go under green
        {"E1", "Y", false, false, 0, true},
        {"E1", "Y", false, true, 0, false},        // excluded, no lap time for the inactivity test
        {"E1", "Y", true, true, 2000000, true},    // excluded but tested for inactivity and still running
        {"E1", "Y", true, true, 500000, false},    // tested and stopped
        {"E1", "Y", true, false, 500000, true},    // not excluded: never tested
        {"12", "G", true, false, 500000, false},   // stopped for longer than a lap
        {"12", "G", true, false, 2000000, true},
        {"12", "G", false, false, 500000, true},
    };
    for (const Case& c : cases) {
        // The model is global, so it is cleared for each row. Otherwise the cars and laps of
        // earlier rows would still be there when the next one is built.
        ResetModelState();
        DisplayCompetitors = LiveCompetitors;
        DisplaySessionInfo.RunType = QStringLiteral("R");
        DisplaySessionInfo.TrackStatus = QString::fromLatin1(c.track);
        DisplaySessionInfo.TimeResolution = 10;
        // With a resolution of 10 a tick is a tenth of a millisecond, so 1000 s is 10000000 ticks.
        // The last crossing below is written as that number less 1000000, which puts it 100 s
        // back.
        DisplaySessionInfo.ElapsedSeconds = 1000;
        const int32_t i = Car(QString::fromLatin1(c.number));
        At(i).LastLapTime = c.lastLap;
        At(i).Telemetry.LastCrossingTime = 10000000 - 1000000;
        Road({i});
        // A new order for each row, so that no option or list carries over from the row before.
        TRunningOrder o;
        o.Options.HideInactive = c.hideInactive;
        o.Options.ExcludeEmergencyCars = c.excludeE;
        o.BuildOrder();
        // The car is alone on the road, so if it is listed at all it must be row 1. Comparing with
        // 1 also settles the row with the empty number, where any other index counts as not
        // listed.
        EXPECT_EQ(IndexOfCar(QString::fromLatin1(c.number), o.CurrentOrder) == 1, c.listed)
            << c.number << " under " << c.track << " hide " << c.hideInactive << " excludeE " << c.excludeE << " lap "
            << c.lastLap;
    }
}

// Checks two things in turn: how a competitor's data becomes a row, and how PositionChange is
// worked out against FrozenOrder. The second part rebuilds the same three cars against different
// frozen orders.
TEST_F(RunningOrderBuild, RowsCarTheCarsDataAndPlacesGainedAgainstTheFrozenOrder)
{
    const int32_t sc = Car(QStringLiteral("SC1"));
    At(sc).ClassName = QStringLiteral("Safety");
    const int32_t a = Car(QStringLiteral("7"));
    const int32_t b = Car(QStringLiteral("8"), QStringLiteral("In Pit"));
    const int32_t c = Car(QStringLiteral("9"));
    At(a).DriverName = QStringLiteral("Ann Example");
    At(a).LastLapTime = 900000;
    At(a).Laps = 12;
    At(a).LastPitLap = 10;
    // Car 7 will be in row 1, so a projected position of 2 and a rank of 3 give three different
    // numbers. The Position of 2 checked below can then come only from the projected lap position.
    At(a).ProjectedLapPosition = 2;
    At(a).Rank = 3;
    At(b).LastName = QStringLiteral("Bee");
    At(b).FirstName = QStringLiteral("Bo");
    Road({sc, a, b, c});
    // Under a race yellow the walk starts at the active safety car, which is not listed itself.
    DisplaySessionInfo.TrackStatus = QStringLiteral("Y");
    Order.Options.HideInactive = false;
    Order.Options.ShowLastName = true;
    Order.BuildOrder();
    // ASSERT rather than EXPECT, because the lines below index into the rows and must not run on a
    // list that is too short.
    ASSERT_EQ(Numbers(Order.CurrentOrder), List({"7", "8", "9"}));
    const TRunningOrderDetail& r = Order.CurrentOrder[1];
    EXPECT_EQ(r.DriverName, QStringLiteral("Example"));
    EXPECT_EQ(Order.CurrentOrder[2].DriverName, QStringLiteral("Bo"));
    EXPECT_EQ(Order.CurrentOrder[2].Location, QStringLiteral("P"));
    // 900000 ticks at 10000 ticks a second are 90 s. The laps since the pit stop are 12 - 10 = 2.
    EXPECT_DOUBLE_EQ(r.LastLap, 90.0);
    EXPECT_EQ(r.LapsSincePit, 2);
    EXPECT_EQ(r.Position, 2) << "live rank";

    // Places gained against the frozen order.
    Order.FrozenOrder = Rows({"9", "7", "8"});
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    Order.BuildOrder();
    // The change is the current row less the frozen row, so a gain is negative. Car 7 went from
    // second to first, 1 - 2 = -1, and car 9 fell from first to third, 3 - 1 = 2.
    EXPECT_EQ(Order.CurrentOrder[1].PositionChange, 1 - 2);
    EXPECT_EQ(Order.CurrentOrder[3].PositionChange, 3 - 1);
    // A leader of class "Safety" counts one place less for every row.
    At(a).ClassName = QStringLiteral("Safety");
    Order.FrozenOrder = Rows({"SC1", "9", "7", "8"});
    Order.BuildOrder();
    ASSERT_EQ(Order.CurrentOrder[1].CarNumber, QStringLiteral("7"));
    EXPECT_EQ(Order.CurrentOrder[1].PositionChange, 1 - 3 - 1);
    EXPECT_EQ(Order.CurrentOrder[2].PositionChange, 2 - 4 - 1);
    // Car 8 is now missing from the frozen order. It gets a plain 0, without the extra place taken
    // off, although the leader's class is still \"Safety\".
    Order.FrozenOrder = Rows({"7"});
    Order.BuildOrder();
    EXPECT_EQ(Order.CurrentOrder[2].PositionChange, 0) << "not in the reference order";
}

TEST_F(RunningOrderBuild, PauseAndAnEmptyRoad)
{
    Order.Caption = QStringLiteral("Running Order");
    Order.BuildOrder();
    EXPECT_EQ(Order.Caption, QStringLiteral("Running Order")) << "an empty road leaves the window alone";
    Road({Car(QStringLiteral("1"))});
    Order.Options.Pause = true;
    // Built twice and drawn once while paused: the prefix must be put on the caption a single
    // time, not once for each call.
    Order.BuildOrder();
    Order.BuildOrder();
    Order.FillGrid();
    EXPECT_EQ(Order.Caption, QStringLiteral("PAUSED - Running Order"));
    // The next build after the pause both takes the prefix off and fills the list, so no separate
    // call is needed to resume.
    Order.Options.Pause = false;
    Order.BuildOrder();
    EXPECT_EQ(Order.Caption, QStringLiteral("Running Order"));
    EXPECT_EQ(Numbers(Order.CurrentOrder), List({"1"}));
}

TEST_F(RunningOrderBuild, LastCarOnLapCaption)
{
    const int32_t a = Car(QStringLiteral("1"));
    const int32_t b = Car(QStringLiteral("2"));
    Road({a, b});
    Order.Options.ShowLastCaronLap = true;
    // FirstCarChecker holds a competitor's index, not a car number. The caption has to look up the
    // number, which is \"2\" for b.
    LiveSessionInfo.FirstCarChecker = b;
    Order.BuildOrder();
    EXPECT_TRUE(Order.Caption.startsWith(QStringLiteral("First Car Checker: 2"))) << Order.Caption.toStdString();
    // Index 99 lies beyond the two competitors. With board 6 emptied as well, the caption falls
    // back to the plain title instead of reading a car that does not exist.
    LiveSessionInfo.FirstCarChecker = 99;
    Scoreboards[6].setLength(0);
    Order.BuildOrder();
    EXPECT_EQ(Order.Caption, QStringLiteral("Running Order"));
}

using RunningOrderCrossing = RunningOrderFixture;

// RecordCrossing changes RestartOrder, and CurrentOrder tells it who leads on the road. The steps
// build on each other: the line-up left by one crossing is the start of the next unless it is set
// again.
TEST_F(RunningOrderCrossing, PitInLineSendsTheCarToTheBack)
{
    const int32_t a = Car(QStringLiteral("1")), b = Car(QStringLiteral("2")), c = Car(QStringLiteral("3")),
                  d = Car(QStringLiteral("4"));
    At(a).Laps = 10;
    At(b).Laps = 10;
    At(c).Laps = 9;
    At(d).Laps = 10;
    At(a).Telemetry.TimeLineIndex = 2;
    Road({a, b, c});

    Order.RecordCrossing(At(d));
    EXPECT_EQ(Numbers(Order.RestartOrder), QStringList()) << "an empty line-up stays empty";

    // Both orders are set by hand, so the result depends on these rows and not on a build from the
    // road.
    Order.RestartOrder = Rows({"1", "2", "3"});
    Order.CurrentOrder = Rows({"1", "2", "3"});
    Order.RecordCrossing(At(d));
    EXPECT_EQ(Numbers(Order.RestartOrder), List({"1", "2", "3", "4"})) << "a new car joins at the back";
    // A car that joins brings its own lap count into the new row: 10, from d.
    EXPECT_EQ(Order.RestartOrder[4].Lap, 10);

    // The leader pits while it still leads on the road: the others keep their order.
    Order.RecordCrossing(At(a));
    EXPECT_EQ(Numbers(Order.RestartOrder), List({"2", "3", "4", "1"}));

    // The leader pits while another car leads on the road: the line-up turns to that car.
    Order.RestartOrder = Rows({"2", "3", "1", "4"});
    // Car 2 heads the line-up but car 1 leads on the road. Turning 2, 3, 1, 4 to start at car 1
    // gives 1, 4, 2, 3, and sending car 2 to the back then gives 1, 4, 3, 2.
    Order.RecordCrossing(At(b));
    EXPECT_EQ(Numbers(Order.RestartOrder), List({"1", "4", "3", "2"}));

    // A car of the line-up while the current order is empty: nothing moves.
    Order.CurrentOrder.assign(1, {});
    Order.RecordCrossing(At(c));
    EXPECT_EQ(Numbers(Order.RestartOrder), List({"1", "4", "3", "2"}));
}

// RecordBlendedCrossing places a car by the road: it looks up the car just ahead there and puts
// the crossing car directly behind that one in RestartOrder. The road stays 1 to 5 throughout, so
// car 4 always looks for car 3.
TEST_F(RunningOrderCrossing, BlendLinePlacesTheCarBehindThePriorCar)
{
    const int32_t a = Car(QStringLiteral("1")), b = Car(QStringLiteral("2")), c = Car(QStringLiteral("3")),
                  d = Car(QStringLiteral("4")), e = Car(QStringLiteral("5"));
    Road({a, b, c, d, e});

    struct Case {
        // An initializer_list does not own its elements. These arrays live as long as the cases
        // table that is initialized with them, so a Case must not be copied out to outlive it.
        std::initializer_list<const char*> before;
        int32_t car;
        std::initializer_list<const char*> after;
        const char* caption;
    };
    const Case cases[] = {
        // 4 runs behind 3 on the road: listed ahead of 3, it moves back behind it.
        {{"4", "1", "2", "3", "5"}, d, {"1", "2", "3", "4", "5"}, "Running Order"},
        // listed further back, it moves up behind 3.
        {{"1", "2", "3", "5", "4"}, d, {"1", "2", "3", "4", "5"}, "Running Order"},
        // already behind 3: stays.
        {{"1", "2", "3", "4", "5"}, d, {"1", "2", "3", "4", "5"}, "Running Order"},
        // the road leader goes to the front.
        {{"2", "3", "1"}, a, {"1", "2", "3"}, "Running Order"},
        // the prior car is not in the line-up: nothing moves.
        {{"1", "2", "4"}, d, {"1", "2", "4"}, "Could not find prior Car"},
        // ... and a car that was absent stays added.
        {{"1", "2"}, d, {"1", "2", "4"}, "Could not find prior Car"},
    };
    for (const Case& k : cases) {
        // A new order also starts with the plain caption, so a \"Could not find prior Car\" from
        // one case cannot show up in the next.
        TRunningOrder o;
        o.RestartOrder = Rows(k.before);
        o.RecordBlendedCrossing(At(k.car));
        EXPECT_EQ(Numbers(o.RestartOrder), List(k.after)) << At(k.car).CarNumber.toStdString();
        EXPECT_EQ(o.Caption, QString::fromLatin1(k.caption));
    }
    // As with RecordCrossing, an empty line-up is not started by a crossing: car 4 is not added.
    TRunningOrder empty;
    empty.RecordBlendedCrossing(At(d));
    EXPECT_FALSE(HasRows(empty.RestartOrder));

    // With BlendLine checked the caption tells the crossing's time.
    TRunningOrder o;
    o.Options.BlendLine = true;
    o.RestartOrder = Rows({"1", "2", "3"});
    // 1234567 ticks are 123.4567 s, which the caption shows as 2:03.4567.
    At(d).Telemetry.LastCrossingTime = 1234567;
    o.RecordBlendedCrossing(At(d));
    EXPECT_EQ(o.Caption, QStringLiteral("BlendedFreeze at: 2:03.4567"));
}

using RunningOrderFreeze = RunningOrderFixture;

// Follows a freeze through its whole life: none at creation, taken by the timer, its lap lost,
// then cleared and reset. FreezeLap and FreezeLine say which crossing is frozen, and FrozenOrder
// holds the rows taken from it.
TEST_F(RunningOrderFreeze, FreezeTakesTheLineAndIsDroppedWhenTheLapGoes)
{
    for (const char* n : {"1", "2", "3", "4"})
        Car(QString::fromLatin1(n));
    // Index 2 is car 3, since competitors are numbered from 0 in the order they are created.
    At(2).Status = QStringLiteral("Out");
    Lap({"2", "1", "F1", "3", "4"}, "G");
    Order.HiddenCars << QStringLiteral("4");
    // At creation no freeze is in effect.
    Order.TimerTick();
    EXPECT_FALSE(HasRows(Order.FrozenOrder));
    EXPECT_EQ(Order.TimerInterval, 0);
    // A freeze of lap 0, line 0 is retaken on each tick.
    Order.FreezeLap = 0;
    Order.FreezeLine = 0;
    Order.TimerTick();
    EXPECT_EQ(Numbers(Order.FrozenOrder), List({"2", "1"})) << "marshals, stopped and hidden cars are left out";
    // Positions follow the rows that are kept. The interval of 1000 ms makes the timer retake the
    // freeze once a second.
    EXPECT_EQ(Order.FrozenOrder[2].Position, 2);
    EXPECT_EQ(Order.TimerInterval, 1000);
    EXPECT_EQ(Order.Caption, QStringLiteral("Freeze @ Lap 1 Line:SF at: 16:40.0000"));
    EXPECT_TRUE(Order.FrozenSideShown());

    // With the lap details gone, the frozen lap no longer exists. The refresh sets lap and line to
    // -1 but leaves the rows, so the user keeps the last order that was seen.
    LapDetails.setLength(0);
    Order.FreezeRefresh();
    EXPECT_EQ(Order.FreezeLap, -1);
    EXPECT_EQ(Order.FreezeLine, -1);
    EXPECT_EQ(Numbers(Order.FrozenOrder), List({"2", "1"})) << "the rows stay";

    // Ending the freeze takes two calls here: ClearFreeze stops the timer and restores the
    // caption, and after ResetFreeze the rows and the frozen side are gone.
    Order.ClearFreeze();
    EXPECT_EQ(Order.TimerInterval, 0) << "event driven again";
    EXPECT_EQ(Order.Caption, QStringLiteral("Running Order"));
    Order.ResetFreeze();
    EXPECT_FALSE(HasRows(Order.FrozenOrder));
    EXPECT_FALSE(Order.FrozenSideShown());
}

// The three laps have index 0 (\"U\"), 1 (\"Y\") and 2 (\"G\"), each with a different order or
// status, so the rows show which lap a snapshot was taken from. The start grid should pick lap 1
// and the restart lap 2.
TEST_F(RunningOrderFreeze, StartGridOnlyUnderYellowAndRestartAfterTheLastCaution)
{
    for (const char* n : {"1", "2", "3"})
        Car(QString::fromLatin1(n));
    LiveTrackData.StartLineIndex = 0;
    LiveTrackData.ControlLineIndex = 0;
    Lap({"2", "1", "3"}, "U");
    Lap({"1", "2", "3"}, "Y");
    Lap({"1", "3", "2"}, "G");

    Order.Options.StartGrid = true;
    DisplaySessionInfo.TrackStatus = QStringLiteral("G");
    // Finding the lap and filling the rows are separate: under green SnapshotLap is already set to
    // 1 while the list stays empty. The second call, under yellow, fills it from that lap.
    Order.SnapshotStartGrid();
    EXPECT_EQ(Order.SnapshotLap, 1) << "the first lap past the \"U\" laps";
    EXPECT_FALSE(HasRows(Order.CurrentOrder)) << "no car while the track is not yellow";
    DisplaySessionInfo.TrackStatus = QStringLiteral("Y");
    Order.SnapshotStartGrid();
    EXPECT_EQ(Numbers(Order.CurrentOrder), List({"1", "2", "3"}));
    EXPECT_EQ(Order.CurrentOrder[3].Gap, 20);
    EXPECT_TRUE(Order.Caption.startsWith(QStringLiteral("Start of Race:SF at: ")));
    // The snapshot holds while BuildOrder runs.
    Road({0, 1, 2});
    Order.BuildOrder();
    EXPECT_EQ(Numbers(Order.CurrentOrder), List({"1", "2", "3"}));

    Order.Options.StartGrid = false;
    Order.Options.Restart = true;
    // Back to -1, so that the restart looks for its own lap instead of working with the 1 left by
    // the start grid.
    Order.SnapshotLap = -1;
    Order.SnapshotRestart();
    EXPECT_EQ(Order.SnapshotLap, 2) << "the lap after the last caution lap";
    EXPECT_EQ(Numbers(Order.CurrentOrder), List({"1", "3", "2"}));
    EXPECT_TRUE(Order.Caption.startsWith(QStringLiteral("Race Restart:SF on Lap 2 at "))) << Order.Caption.toStdString();

    // All laps green: no restart.
    LapDetails.setLength(0);
    Lap({"1", "2"}, "G");
    Lap({"1", "2"}, "G");
    Order.SnapshotLap = -1;
    Order.SnapshotRestart();
    EXPECT_EQ(Order.Caption, QStringLiteral("Restart not found"));
    EXPECT_EQ(Numbers(Order.CurrentOrder), List({"1", "3", "2"})) << "the rows stay";

    // Before the session has run: no snapshot.
    Order.SnapshotLap = 2;
    DisplaySessionInfo.ElapsedSeconds = 0;
    Order.SnapshotRestart();
    EXPECT_EQ(Order.SnapshotLap, -1);
}

// SetLeader turns the line-up and does not pull one car out: 1, 2, 3, 4 becomes 3, 4, 1, 2, with
// the cars ahead of the new leader moved behind the rest in their old order. Spaces around the
// number are ignored, and an unknown or null number changes nothing.
TEST_F(RunningOrderFreeze, SetLeaderKeepsTheCycle)
{
    Order.RestartOrder = Rows({"1", "2", "3", "4"});
    Order.SetLeader(QStringLiteral(" 3 "));
    EXPECT_EQ(Numbers(Order.RestartOrder), List({"3", "4", "1", "2"}));
    Order.SetLeader(QStringLiteral("99"));
    EXPECT_EQ(Numbers(Order.RestartOrder), List({"3", "4", "1", "2"}));
    Order.SetLeader(QString());
    EXPECT_EQ(Numbers(Order.RestartOrder), List({"3", "4", "1", "2"}));
}

// HideCar works at once on the frozen and restart orders, and the entry in HiddenCars then keeps
// the car out of each later build, freeze and snapshot tried here until Undo.
TEST_F(RunningOrderFreeze, HiddenCarStaysOutUntilUndo)
{
    for (const char* n : {"1", "2", "3"})
        Car(QString::fromLatin1(n));
    Road({0, 1, 2});
    Lap({"1", "2", "3"}, "Y");
    Order.FreezeLap = 0;
    Order.FreezeLine = 0;
    Order.TimerTick();
    Order.RestartOrder = Rows({"1", "2", "3"});
    // Turns off the inactivity test, so that a car missing from the list is missing because it was
    // hidden.
    Order.Options.HideInactive = false;
    ASSERT_EQ(Numbers(Order.FrozenOrder), List({"1", "2", "3"}));

    Order.HideCar(QStringLiteral("2"));
    // Hiding wraps the old status in parentheses, so the text it had can still be read from it.
    EXPECT_EQ(At(1).Status, QStringLiteral("(Active)"));
    EXPECT_EQ(Numbers(Order.FrozenOrder), List({"1", "3"}));
    EXPECT_EQ(Numbers(Order.RestartOrder), List({"1", "3"}));
    Order.BuildOrder();
    EXPECT_EQ(Numbers(Order.CurrentOrder), List({"1", "3"}));
    // The freeze is retaken from the lap, where car 2 is still recorded second, so this shows that
    // the hidden list is applied on each tick.
    Order.TimerTick();
    EXPECT_EQ(Numbers(Order.FrozenOrder), List({"1", "3"}));
    Order.Options.StartGrid = true;
    DisplaySessionInfo.TrackStatus = QStringLiteral("Y");
    Order.SnapshotLap = -1;
    Order.SnapshotStartGrid();
    EXPECT_EQ(Numbers(Order.CurrentOrder), List({"1", "3"}));
    Order.Options.StartGrid = false;

    // The crossing hooks still place it.
    Order.CurrentOrder = Rows({"1", "3"});
    // HideCar took car 2 out of the line-up, so it counts as a new car here and joins at the back,
    // even though it is still hidden.
    Order.RecordCrossing(At(1));
    EXPECT_EQ(Numbers(Order.RestartOrder), List({"1", "3", "2"}));

    // No tick comes between Undo and the check: car 2 has to be back in its second place through
    // Undo alone.
    Order.Undo();
    EXPECT_TRUE(Order.HiddenCars.isEmpty());
    EXPECT_EQ(Numbers(Order.FrozenOrder), List({"1", "2", "3"}));
}

// At a resolution of 1 a tick is a millisecond. 2.5 ticks go down to 2 and 3.5 go up to 4, the
// even neighbour each time; rounding halves up would give 3 for the first.
TEST_F(RunningOrderFreeze, ElapsedTicksRoundHalfToEven)
{
    DisplaySessionInfo.TimeResolution = 1;
    DisplaySessionInfo.ElapsedSeconds = 0.0025;
    EXPECT_EQ(TRunningOrder::ElapsedTicks(), 2);
    DisplaySessionInfo.ElapsedSeconds = 0.0035;
    EXPECT_EQ(TRunningOrder::ElapsedTicks(), 4);
}

} // namespace
