// Countdowns, colour stages, penalty, guaranteed green, fuelling and pit
// timers, armed through the clock's own menu and run by its tick.

#include "ClockFixture.h"

#include "shell/ProgramOptions.h"

// Arms clocks through their menu items and checks what later ticks show. A test queues Answers for
// the prompts, triggers a type or command, moves the session on with At or by writing its fields,
// and compares the text from Tick with caption and colours. Both session records matter: the
// penalty waits for the live track status, while guaranteed green counts from the display record.
// Prompts take times as text, and the armed values are kept in milliseconds or as day numbers. The
// steps within a test build on each other, since the window carries its target from tick to tick.
class ClockTimer : public ClockTest {
protected:
    // The feed's time of day, in both session records.
    static void At(const char* tod)
    {
        // Both records get the same text, so a clock sees one time whichever record it arms from
        // or ticks by.
        DisplaySessionInfo.TODText = QString::fromLatin1(tod);
        LiveSessionInfo.TODText = QString::fromLatin1(tod);
    }
};

// An answer with AM or PM is a time of day, and one without is a time since the session's start.
// The second kind cannot have a target until that start is known.
TEST_F(ClockTimer, CountdownToATimeOfDayOrAnElapsedTime)
{
    At("*14:00:00");
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    Answers = {QStringLiteral("2:30 PM"), QStringLiteral("Start")};
    w->TypeItem(TClockType::CountdownTo)->trigger();
    // The proposal is the feed's time in 12-hour form, with the leading asterisk of the feed's
    // text dropped.
    EXPECT_TRUE(Prompts.first().startsWith(QStringLiteral("Countdown to.. | Set Target time. Include AM/PM for TOD versus "
                                                          "ElapsedTime. | 2:00:00 PM")));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Start"));
    EXPECT_EQ(Tick(w), QStringLiteral("30:00"));
    At("14:30:05");
    // The countdown runs on below zero: 5 seconds past 14:30:00 gives -5, and 65 seconds give
    // -1:05.
    EXPECT_EQ(Tick(w), QStringLiteral("-5"));
    At("14:31:05");
    EXPECT_EQ(Tick(w), QStringLiteral("-1:05"));

    // An elapsed time waits for the session's start.
    TfrmCustomWindow* e = Clock(TClockType::TimeOfDay);
    Answers = {QStringLiteral("45:00"), QStringLiteral("Window")};
    e->TypeItem(TClockType::CountdownTo)->trigger();
    EXPECT_EQ(Tick(e), QStringLiteral("45:00"));
    // 45 minutes are 45 * 60 * 1000 = 2700000 milliseconds, held here until the start is known.
    EXPECT_EQ(e->BaseTime, 2700000);
    LiveSessionInfo.StartDateTime = 46000.5; // noon
    // This tick finds the start and turns the held time into a target of start plus 2700 seconds.
    // BaseTime then becomes -1, which marks that nothing is waiting.
    Tick(e);
    EXPECT_EQ(e->BaseTime, -1);
    EXPECT_DOUBLE_EQ(e->TargetTime, 46000.5 + 2700.0 / 86400);
    DisplaySessionInfo.StartDateTime = 46000.5;
    // 2700 - 1800 leaves 900 seconds, shown as 15:00. The time of day set next agrees with it,
    // noon plus 30 minutes.
    DisplaySessionInfo.ElapsedSeconds = 1800;
    At("12:30:00");
    EXPECT_EQ(Tick(e), QStringLiteral("15:00"));

    // An answer with A, P or M that is no time.
    Answers = {QStringLiteral("soon PM")};
    w->TypeItem(TClockType::CountdownTo)->trigger();
    EXPECT_EQ(Messages.last(), QStringLiteral("Error setting Target Time, please re-enter"));
}

TEST_F(ClockTimer, CountDownFromAndColourStages)
{
    At("10:00:00");
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    Answers = {QStringLiteral("5:00"), QStringLiteral("Five")};
    w->TypeItem(TClockType::CountDownFrom)->trigger();
    EXPECT_EQ(Tick(w), QStringLiteral("5:00"));

    // Two stages: red below 60 s, yellow below 300 s, the normal background from there.
    std::vector<TColor> colours = {clRed, clYellow};
    // Hands out one colour per call in stage order. The vector is captured by reference and must
    // hold as many colours as there are stages, as front() needs an element.
    popups::PopupDialogs().ChooseColor = [&colours](const QString&, TColor) {
        const TColor c = colours.front();
        colours.erase(colours.begin());
        return std::optional<TColor>(c);
    };
    // The count comes first, then one time per stage. The blanks around 300 check that the answer
    // is trimmed.
    Answers = {QStringLiteral("2"), QStringLiteral("60"), QStringLiteral(" 300 ")};
    w->mnuSetNumberofStages->trigger();
    ASSERT_EQ(w->Stages.size(), 2u);
    EXPECT_EQ(w->Stages[1].Time, 300);
    EXPECT_EQ(w->Stages[1].Color, clYellow);
    // A background unlike both stage colours, so that the case without a stage can be told apart.
    w->BackColor = clSilver;
    struct Case {
        const char* tod;
        const char* text;
        TColor back;
    };
    // The limits are exclusive. The target is 10:05:00, so 10:00:00 leaves 300 and stays silver,
    // while 299 is yellow. 60 is still yellow, 59 is red, and times below zero stay red.
    const Case cases[] = {
        {"10:00:00", "5:00", clSilver}, {"10:00:01", "4:59", clYellow}, {"10:04:00", "1:00", clYellow},
        {"10:04:01", "59", clRed},      {"10:05:10", "-10", clRed},
    };
    for (const Case& c : cases) {
        At(c.tod);
        EXPECT_EQ(Tick(w).toStdString(), c.text) << c.tod;
        EXPECT_EQ(w->LabelColor(), c.back) << c.tod;
    }
    // Stages are kept in the settings.
    lv::IniFile ini(Folder + QStringLiteral("lapvane.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Clock_0"), QStringLiteral("Stages"), 0), 2);

    // Not a number of stages.
    Answers = {QStringLiteral("-1")};
    w->mnuSetNumberofStages->trigger();
    EXPECT_EQ(Messages.last(), QStringLiteral("\"-1\" is not a valid number of stages. Please try again."));
    // A refused count leaves the stages as they were.
    EXPECT_EQ(w->Stages.size(), 2u);
    Answers = {QStringLiteral("abc")};
    w->SetCountDownFromClock(nullptr);
    EXPECT_EQ(Messages.last(), QStringLiteral("Error setting Countdown Clock, please re-enter"));
}

// Selecting the penalty under yellow only marks it as waiting. Each tick then looks for green, and
// the first that finds it starts the countdown.
TEST_F(ClockTimer, APenaltyWaitsForGreenWithoutHoldingTheCommand)
{
    At("14:00:00");
    LiveSessionInfo.TrackStatus = QStringLiteral("Y");
    DisplaySessionInfo.TrackStatus = QStringLiteral("Y");
    LiveSessionInfo.SessionCode = QStringLiteral("AB");
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    Answers = {QStringLiteral("4:00")};
    w->TypeItem(TClockType::PenaltyClock)->trigger(); // returns at once: no loop waits for green
    EXPECT_TRUE(Prompts.first().endsWith(QStringLiteral("| 4:00")));
    EXPECT_TRUE(w->PenaltyWaiting);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Penalty Clock - WAITING FOR GREEN"));
    At("14:00:30");
    // Thirty seconds have passed under yellow and nothing is taken off the penalty.
    EXPECT_EQ(Tick(w), QStringLiteral("4:00"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Penalty Clock - WAITING FOR GREEN"));

    // Only the live record turns green while the display record stays at Y, so it is the live
    // status that ends the wait.
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    At("*14:01:00");
    // The four minutes count from the tick that sees green, not from the selection, so the target
    // is 14:05:00.
    EXPECT_EQ(Tick(w), QStringLiteral("4:00"));
    EXPECT_FALSE(w->PenaltyWaiting);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Penalty Clock - started at: 14:01:00"));
    EXPECT_EQ(w->LabelColor(), clRed);
    At("14:03:30");
    EXPECT_EQ(Tick(w), QStringLiteral("1:30"));
    At("14:05:10");
    // Ten seconds past the target the text goes negative and the red label turns lime, which shows
    // that the penalty is served.
    EXPECT_EQ(Tick(w), QStringLiteral("-10"));
    EXPECT_EQ(w->LabelColor(), clLime);

    // The proposal for another session code.
    LiveSessionInfo.SessionCode = QStringLiteral("R");
    TfrmCustomWindow* other = Clock(TClockType::TimeOfDay);
    // Emptied so that first() below is this window's prompt and not the one from the earlier
    // penalty.
    Prompts.clear();
    other->TypeItem(TClockType::PenaltyClock)->trigger();
    EXPECT_TRUE(Prompts.first().endsWith(QStringLiteral("| 8:00")));
}

TEST_F(ClockTimer, GuaranteedGreenCountsTheOverrun)
{
    TSessionInfo& S = DisplaySessionInfo;
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    Answers = {QStringLiteral("10:00")};
    w->TypeItem(TClockType::GuaranteedGreenTime)->trigger();
    EXPECT_EQ(w->GuaranteedGreen, 600000);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Guaranteed Green Time 10:00"));
    S.TrackStatus = QStringLiteral("Y");
    S.GreenTime = 690;
    // 690 seconds of green against 600 guaranteed is an overrun of 90, shown with a plus. At 540
    // the remaining 60 seconds have no sign.
    EXPECT_EQ(Tick(w), QStringLiteral("+1:30"));
    S.GreenTime = 540;
    EXPECT_EQ(Tick(w), QStringLiteral("1:00"));
    // Green running: the open period counts.
    S.TrackStatus = QStringLiteral("G");
    S.ElapsedSeconds = 1000;
    S.FlagStartTime = 970;
    // 540 already counted plus the open 1000 - 970 = 30 makes 570, which leaves 30 of the 600.
    EXPECT_EQ(Tick(w), QStringLiteral("30"));
}

TEST_F(ClockTimer, FuelingAndThePitTimers)
{
    TSessionInfo& S = DisplaySessionInfo;
    LiveCompetitors.setLength(2);
    LiveCompetitors[0].CarNumber = QStringLiteral("3");
    LiveCompetitors[1].CarNumber = QStringLiteral("8");
    DisplayCompetitors = LiveCompetitors;
    TfrmCustomWindow* fuel = Clock(TClockType::Fueling);
    EXPECT_EQ(Tick(fuel), QStringLiteral("00:00:00")); // no team car: the label stays

    OwnCar = LiveCompetitors[0];
    OwnCar.Laps = 1;
    OwnCar.FuelCapacity = 18.5;
    OwnCar.LapTimes.setLength(2);
    OwnCar.LapTimes[1].FuelUsedSincePit = 14;
    PitStopTime = 5000;
    FuelFlowRate = 2;
    S.RunType = QStringLiteral("R");
    // 14 gallons at 2 per second take 7.0 seconds, and the 5000 milliseconds of PitStopTime are
    // added to give 12.0.
    EXPECT_EQ(Tick(fuel), QStringLiteral("ADD: 14.0 gal (7.0s + 5.0s = 12.0s)"));
    EXPECT_EQ(fuel->windowTitle(), QStringLiteral("Fueling: ADD: 14.0 gal (7.0s + 5.0s = 12.0s)"));
    LiveSessionInfo.Metric = true;
    OwnCar.LapTimes[1].FuelUsedSincePit = 30; // more than a tank
    FuelFlowRate = 0;
    // The 30 used is held to the tank's 18.5 gallons, about 70.0 litres. A flow rate of zero gives
    // 0.0 seconds of filling instead of a division by zero.
    EXPECT_EQ(Tick(fuel), QStringLiteral("ADD: 70.0 L (0.0s + 5.0s = 5.0s)"));

    // Pit Launch Timer from its menu item asks for the pit times.
    TfrmCustomWindow* launch = Clock(TClockType::TimeOfDay);
    launch->BackColor = clSilver;
    OwnCar.Status = QStringLiteral("In Pit");
    OwnCar.SectionTimes.setLength(1);
    OwnCar.SectionTimes[0].EntryTime = 1000;
    LiveSessionInfo.StartDateTime = 46000.5;
    // Puts the pit entry 100 seconds after the start, the point from which both pit timers below
    // count.
    OwnCar.SectionTimes[0].EntryDateTime = 46000.5 + 100.0 / 86400;
    Answers = {QStringLiteral("30"), QStringLiteral("5")};
    launch->TypeItem(TClockType::PitLaunchTimer)->trigger();
    EXPECT_EQ(launch->MinPitTime, 30000);
    EXPECT_EQ(launch->BoxToOutTime, 5000);
    EXPECT_EQ(launch->windowTitle(), QStringLiteral("Leave Pit Box Timer for Car #3, Pit Time:30, Box To Out:5"));
    // The car must leave its box at 100 + 30 - 5 = 125 seconds. The 0.6 left is rounded to 1, and
    // the 0.4 left further down to 0, which is where the label turns lime.
    LiveSessionInfo.ElapsedSeconds = 124.4; // 0.6 s to go
    EXPECT_EQ(Tick(launch), QStringLiteral("1"));
    EXPECT_EQ(launch->LabelColor(), clSilver);
    LiveSessionInfo.ElapsedSeconds = 124.6; // 0.4 s to go: go
    EXPECT_EQ(Tick(launch), QStringLiteral("0"));
    EXPECT_EQ(launch->LabelColor(), clLime);

    // Pit Timer: the time in the pit lane so far, then the last pit-lane time.
    TfrmCustomWindow* pit = Clock(TClockType::PitTimer);
    LiveSessionInfo.ElapsedSeconds = 130;
    // 130 - 100 = 30 seconds since the pit entry.
    EXPECT_EQ(Tick(pit), QStringLiteral("30"));
    EXPECT_EQ(pit->windowTitle(), QStringLiteral("Pit Lane Timer for Car #3"));

    // Set Follow Car: an unknown number is not added; a known one is followed from a copy.
    Answers = {QStringLiteral("99")};
    pit->mnuSetFollowCar->trigger();
    EXPECT_EQ(Messages.last(), QStringLiteral("Could not find Car 99"));
    EXPECT_EQ(LiveCompetitors.length(), 2);
    EXPECT_EQ(pit->FollowCar.CarNumber, QStringLiteral("3"));
    LiveCompetitors[1].SectionTimes.setLength(1);
    // Written before the command below, because the followed car is taken as a copy.
    LiveCompetitors[1].SectionTimes[0].SectionTime = 23456;
    Answers = {QStringLiteral("8")};
    pit->mnuSetFollowCar->trigger();
    EXPECT_EQ(pit->FollowCar.CarNumber, QStringLiteral("8"));
    // With one digit, 23456 milliseconds are rounded to 23.5.
    ResultsDigits = 1;
    EXPECT_EQ(Tick(pit), QStringLiteral("23.5"));
    EXPECT_EQ(pit->windowTitle(), QStringLiteral("Pit Lane Timer for Car #8"));
}
