// The session-status grid: laps to go in races, the flag columns and the
// track-state box, and the colours of the grid's cells.

#include "MainFixture.h"

#include "main/SessionStatus.h"
#include "model/Registry.h"

namespace {

// The fixture puts one competitor at the head of the first scoreboard and makes the session a
// running race, so a test sets only what it is about. Tests edit the live session and the leader's
// entry, call Run, and compare the cell texts it returns. Run also writes into LiveSessionInfo, so
// later steps of a test start from what earlier ones left there.
class Status : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        // With a resolution of 1, times count in milliseconds: a lap time of 40000 is 40 s.
        LiveSessionInfo.TimeResolution = 1;
        LiveSessionInfo.RunType = QStringLiteral("R");
        LiveSessionInfo.SessionState = QStringLiteral("In Progress");
        const int32_t i = FindOrAddCompetitor(QStringLiteral("1"), -1, true);
        // The leader stands at index 1, so the board needs a length of two.
        Scoreboards[0].setLength(2);
        Scoreboards[0][1].CompetitorIndex = i;
        DisplayCompetitors = LiveCompetitors;
    }
    // Index 0 is the leader only while the competitor added in SetUp is the first in the list.
    TCompetitorInfo& Leader() { return LiveCompetitors[0]; }

    TSessionStatusResult Run(bool timeDistance = true, bool timed = false)
    {
        TSessionStatusInput in;
        in.TimeDistanceRace = timeDistance;
        in.TimedRace = timed;
        in.Now = 45000;
        // The finish lap is taken at the moment of the call, so a test has to set it before Run.
        in.FuelWindowFinishLap = LiveSessionInfo.FinishAtLap;
        return UpdateSessionInfo(in);
    }
};

TEST_F(Status, LapsToGoByFlag)
{
    // No finish lap is set here: under "W" it follows from the leader's laps, 57 + 1 = 58, and is
    // written back to the session. Under "K" the leader's 58 laps are the finish, with 0 to go.
    LiveSessionInfo.TrackStatus = QStringLiteral("W");
    Leader().Laps = 57;
    EXPECT_EQ(Run().Cells[2], QStringLiteral("*1 / 58*"));
    EXPECT_EQ(LiveSessionInfo.FinishAtLap, 58);
    EXPECT_EQ(LiveSessionInfo.LapsToGo, 1);
    // The cell's text alone selects the colours: asterisks give white on blue, while a plain "50 /
    // 200" stays silver.
    EXPECT_EQ(TSessionStatusModel::CellBackground(2, QStringLiteral("*1 / 58*")), clBlue);
    EXPECT_EQ(TSessionStatusModel::CellTextColor(2, QStringLiteral("*1 / 58*")), clWhite);

    LiveSessionInfo.TrackStatus = QStringLiteral("K");
    Leader().Laps = 58;
    EXPECT_EQ(Run().Cells[2], QStringLiteral("*0 / 58*"));
    EXPECT_EQ(LiveSessionInfo.LapsToGo, 0);
}

TEST_F(Status, DistanceRaceCountsDownToTheFinishLap)
{
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    LiveSessionInfo.FinishAtLap = 200;
    Leader().Laps = 150;
    const TSessionStatusResult r = Run(false);
    EXPECT_EQ(r.Cells[2], QStringLiteral("50 / 200"));
    EXPECT_EQ(TSessionStatusModel::CellBackground(2, r.Cells[2]), clSilver);
    // 200 - 205 would be -5; the count stops at 0.
    Leader().Laps = 205;
    EXPECT_EQ(Run(false).Cells[2], QStringLiteral("0 / 200"));
}

TEST_F(Status, TimeDistanceRaceProjectsWhenTheClockRunsOutFirst)
{
    TSessionInfo& s = LiveSessionInfo;
    s.TrackStatus = QStringLiteral("G");
    s.SessionDuration = 7200;
    s.ElapsedSeconds = 6000;
    // 1200 s left at 40 s a lap make 30 laps, fewer than the 50 still to go, so the clock ends
    // this race first and the cell gets its asterisks.
    s.TimeToGo = 1200;
    s.FinishAtLap = 200;
    s.LapsToGo = 50;
    s.LeaderLap = 150;
    s.LapsRemainingAtEnd = 30;
    Leader().Laps = 150;
    Leader().ElapsedTime = 6000000;
    ProjectedLeaderLapTime = 40000;
    DisplayCompetitors = LiveCompetitors;
    EXPECT_EQ(Run().Cells[2], QStringLiteral("*30 / 179*"));

    s.LapsToGo = 20; // 20 laps of 40 s fit into the 20 minutes left
    // The 50 comes from the finish lap less the leader's laps, 200 - 150, and not from the
    // LapsToGo of 20 set above.
    EXPECT_EQ(Run().Cells[2], QStringLiteral("50 / 200"));
}

TEST_F(Status, PracticeShowsTimeToGoWithoutDecimals)
{
    LiveSessionInfo.RunType = QStringLiteral("P");
    LiveSessionInfo.TimeToGoText = QStringLiteral("12:34.567");
    // The fraction is cut off, not rounded: 34.567 s stays 34.
    EXPECT_EQ(Run().Cells[2], QStringLiteral("12:34"));
    LiveSessionInfo.TimeToGoText = QStringLiteral("N/A");
    const TSessionStatusResult r = Run();
    EXPECT_EQ(r.Cells[2], QStringLiteral("N/A"));
    EXPECT_EQ(TSessionStatusModel::CellBackground(2, r.Cells[2]), clRed);
    EXPECT_EQ(TSessionStatusModel::CellTextColor(2, r.Cells[2]), clWhite);
}

TEST_F(Status, FlagsAndTheTrackStateBox)
{
    // The steps share one session, so a value set for one flag is still there under the next.
    TSessionInfo& s = LiveSessionInfo;
    s.Series = QStringLiteral("CORVA");
    s.SessionCode = QStringLiteral("R1");
    s.TrackStatus = QStringLiteral("Y");
    s.PitLaneStatus = u'C';
    s.YellowLaps = 4;
    TSessionStatusResult r = Run();
    EXPECT_EQ(r.PictureText, QStringLiteral("Pits CLOSED"));
    EXPECT_EQ(r.PictureColor, clYellow);
    EXPECT_EQ(r.Cells[4], QStringLiteral("4 L"));

    s.TrackStatus = QStringLiteral("G");
    s.GreenTime = 100;
    s.ElapsedSeconds = 500;
    s.FlagStartTime = 300;
    r = Run();
    EXPECT_EQ(r.PictureText, QStringLiteral("GREEN"));
    EXPECT_EQ(r.PictureColor, clLime);
    EXPECT_EQ(r.Cells[3], QStringLiteral("5:00")); // 100 s before plus 200 s running

    s.TrackStatus = QStringLiteral("U");
    s.ElapsedSeconds = 0;
    s.SessionState = QStringLiteral("Waiting to Begin");
    r = Run();
    EXPECT_EQ(r.PictureText, QStringLiteral("Waiting to Begin"));
    EXPECT_EQ(r.PictureColor, clAqua);

    s.SessionState = QStringLiteral("In Progress");
    s.TrackStatus = QStringLiteral("C");
    s.YellowTime = 65;
    r = Run();
    EXPECT_EQ(r.PictureText, QStringLiteral("COLD"));
    EXPECT_EQ(r.PictureColor, clBlue);
    // YellowLaps is still 4, yet the cell now shows the 65 s of yellow time as 1:05.
    EXPECT_EQ(r.Cells[4], QStringLiteral("1:05"));

    LiveTrackData.IsOval = true;
    s.RunType = QStringLiteral("Q");
    r = Run();
    // On an oval in qualifying the three columns show a placeholder, although green and yellow
    // times are still set.
    for (int c = 3; c <= 5; ++c)
        EXPECT_EQ(r.Cells[size_t(c)], QStringLiteral("--.---"));
}

TEST_F(Status, TimedRaceOutOfTimeSwitchesToTimeDistance)
{
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    LiveSessionInfo.TimeToGo = 0;
    LiveSessionInfo.LapsToGo = 3;
    const TSessionStatusResult r = Run(false, true);
    EXPECT_TRUE(r.SwitchToTimeDistanceRace);
    // The result asks the caller to switch and leaves the laps cell unset, so the test looks at
    // CellSet and not at a text.
    EXPECT_FALSE(r.CellSet[2]);
}

TEST_F(Status, ColumnTitlesCycleOnClick)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    LiveSessionInfo.RunType = QStringLiteral("R");
    // Row 0 holds the titles. The cycle starts from a title set by hand, so it does not depend on
    // the one chosen at start-up.
    w->StatusModel->setCell(2, 0, QStringLiteral("To Go"));
    w->sgdSessionStatusClick(2);
    EXPECT_EQ(w->StatusModel->cell(2, 0), QStringLiteral("LapsToGo"));
    w->sgdSessionStatusClick(2);
    EXPECT_EQ(w->StatusModel->cell(2, 0), QStringLiteral("TimeToGo"));
    w->sgdSessionStatusClick(2);
    EXPECT_EQ(w->StatusModel->cell(2, 0), QStringLiteral("LapsToGo"));
    LiveSessionInfo.RunType = QStringLiteral("P");
    w->sgdSessionStatusClick(2);
    EXPECT_EQ(w->StatusModel->cell(2, 0), QStringLiteral("TimeToGo"));
    w->sgdSessionStatusClick(1);
    EXPECT_EQ(w->StatusModel->cell(1, 0), QStringLiteral("Session"));
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuSessionTime")));
}

} // namespace
