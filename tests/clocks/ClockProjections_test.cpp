// Lap and finish projections through the clock window's tick.

#include "ClockFixture.h"

#include "util/TimeFormat.h"

class ClockProjection : public ClockTest {
protected:
    void SetUp() override
    {
        ClockTest::SetUp();
        LiveCompetitors.setLength(3);
        for (int i = 0; i < 3; ++i) {
            LiveCompetitors[i].CarNumber = QString::number(10 + i);
            LiveCompetitors[i].Rank = i + 1;
        }
        DisplayCompetitors = LiveCompetitors;
    }

    // P1 in the display order: car 10 with its elapsed time and laps.
    void LeaderOnLap(int laps, int64_t elapsed)
    {
        DisplayOrder.setLength(2);
        DisplayOrder[1].CompetitorIndex = 0;
        DisplayOrder[1].Laps = laps;
        LiveCompetitors[0].Laps = laps;
        LiveCompetitors[0].ElapsedTime = elapsed;
    }

    void TeamCar(int index)
    {
        OwnCar = LiveCompetitors[index];
        OwnCarIndex = index;
    }
};

TEST_F(ClockProjection, LapsPossibleOutsideARace)
{
    TSessionInfo& S = DisplaySessionInfo;
    S.RunType = QStringLiteral("P");
    S.TrackStatus = QStringLiteral("G");
    S.TimeToGo = 600;
    TfrmCustomWindow* w = Clock(TClockType::LapsToGo);
    // No out-lap and no duration.
    EXPECT_EQ(Tick(w), QStringLiteral("N/A"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Laps To Go"));
    S.SessionDuration = 3600;
    S.TimeToGoText = QStringLiteral("10:00.000");
    EXPECT_EQ(Tick(w), QStringLiteral("10:00"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Time To Go"));

    TeamCar(1);
    OwnCar.BestLapTime = 90000;
    OwnCar.BestOutLap.Sections.setLength(1);
    OwnCar.BestOutLap.Sections[0].SectionTime = 30000;
    LiveTrackData.OutLapSectionIndex = 0;
    EXPECT_EQ(Tick(w), QStringLiteral("7L = 11:00.000"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Laps Possible with time remaining"));
    EXPECT_EQ(S.LapsToGo, 0); // the display copy is not written
    // The same at 0.1 ms timing.
    S.TimeResolution = 10;
    OwnCar.BestLapTime = 900000;
    OwnCar.BestOutLap.Sections[0].SectionTime = 300000;
    EXPECT_EQ(Tick(w), QStringLiteral("7L = 11:00.000"));
    S.TimeResolution = 1;
    // Under the chequered flag the time to go again.
    S.TrackStatus = QStringLiteral("K");
    EXPECT_EQ(Tick(w), QStringLiteral("10:00"));
    // Team Laps To Go shows the same projection.
    S.TrackStatus = QStringLiteral("G");
    OwnCar.BestLapTime = 90000;
    OwnCar.BestOutLap.Sections[0].SectionTime = 30000;
    TfrmCustomWindow* team = Clock(TClockType::TeamLapsToGo);
    EXPECT_EQ(Tick(team), QStringLiteral("7L = 11:00.000"));
    EXPECT_EQ(team->windowTitle(), QStringLiteral("Team Laps To Go"));
}

TEST_F(ClockProjection, LapsToGoInARace)
{
    TSessionInfo& S = DisplaySessionInfo;
    S.RunType = QStringLiteral("R");
    S.TrackStatus = QStringLiteral("G");
    TfrmCustomWindow* w = Clock(TClockType::LapsToGo);

    // Without a leader: the counts as they are.
    S.LapsToGo = 70000;
    EXPECT_EQ(Tick(w), QStringLiteral("0L"));
    S.SessionDuration = 7200;
    EXPECT_EQ(Tick(w), QStringLiteral("0L = 2:00:00.000"));
    S.SessionDuration = 0;
    S.TrackStatus = QStringLiteral("U");
    S.FinishAtLap = 200;
    EXPECT_EQ(Tick(w), QStringLiteral("0L")); // above 65000 wins
    S.LapsToGo = 5;
    EXPECT_EQ(Tick(w), QStringLiteral("200L"));
    EXPECT_EQ(S.LapsToGo, 5);

    // With a leader and its lap time: the projected finish.
    LeaderOnLap(195, 5400000);
    ProjectedLeaderLapTime = 90000;
    S.TrackStatus = QStringLiteral("G");
    S.LapsToGo = 10;
    S.LapsRemainingAtEnd = 0;
    S.StartTime = 14 * 3600000;
    S.NullTime = 3;
    EXPECT_EQ(Tick(w), QStringLiteral("10L = 1:45:00.000"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("End Of Race: 15:45:00.000 using 1:30.000"));
    // Fewer laps remaining at the end than to go: those, capped by the finish lap.
    S.LapsRemainingAtEnd = 8;
    EXPECT_EQ(Tick(w), QStringLiteral("5L = 1:37:30.000"));
    S.FinishAtLap = 0;
    EXPECT_EQ(Tick(w), QStringLiteral("8L = 1:42:00.000"));
    // A red flag's time moves the end; hidden borders leave the caption.
    S.RedTime = 600;
    w->mnuHideBorders->setChecked(true);
    Tick(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("End Of Race: 15:42:00.000 using 1:30.000"));
    w->mnuHideBorders->setChecked(false);
    Tick(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("End Of Race: 15:52:00.000 using 1:30.000"));

    // Chequered: the chosen background again, "CHECKERED" under K, nothing under C.
    w->BackColor = clNavy;
    w->SetLabelColors(clLime, clBlack);
    S.TrackStatus = QStringLiteral("K");
    EXPECT_EQ(Tick(w), QStringLiteral("CHECKERED"));
    EXPECT_EQ(w->LabelColor(), clNavy);
    EXPECT_EQ(w->LabelFontColor(), ContrastTextColor(clNavy, clBlack));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Laps To Go"));
    S.TrackStatus = QStringLiteral("C");
    EXPECT_EQ(Tick(w), QString());

    // Time To Go without a duration but with a finish lap counts laps.
    TfrmCustomWindow* ttg = Clock(TClockType::TimeToGo);
    S.TrackStatus = QStringLiteral("G");
    S.LapsRemainingAtEnd = 0;
    LiveSessionInfo.FinishAtLap = 200;
    EXPECT_EQ(Tick(ttg), QStringLiteral("10L = 1:45:00.000"));
}

TEST_F(ClockProjection, TeamLapsToGoTimeToGoAtTheLineAndLapCounts)
{
    TSessionInfo& S = DisplaySessionInfo;
    S.RunType = QStringLiteral("R");
    S.TrackStatus = QStringLiteral("G");
    S.NullTime = 3;
    LeaderOnLap(150, 5400000);
    LiveCompetitors[1].ElapsedTime = 5000000;
    LiveCompetitors[1].LapsToGo = 4;
    LiveCompetitors[1].AverageLapTime = 100000;
    TeamCar(1);
    TfrmCustomWindow* team = Clock(TClockType::TeamLapsToGo);
    EXPECT_EQ(Tick(team), QStringLiteral("4L = 1:30:00.000"));
    EXPECT_EQ(team->windowTitle(), QStringLiteral("Team End Of Race: 1:30:00.000 using 1:40.000"));
    OwnCar.AverageLapTimeOverride = 80000;
    EXPECT_EQ(Tick(team), QStringLiteral("4L = 1:28:40.000"));
    EXPECT_EQ(team->windowTitle(), QStringLiteral("Team End Of Race: 1:28:40.000 using OVERRIDE 1:20.000"));

    TfrmCustomWindow* sf = Clock(TClockType::TTGatSF);
    S.SessionDuration = 7200;
    EXPECT_EQ(Tick(sf), QStringLiteral("30:00.000"));

    struct Case {
        const char* status;
        double duration;
        int leader;
        int remaining;
        const char* text;
    };
    const Case cases[] = {
        {"G", 0.5, 150, 0, "150 / 200"}, {"G", 0.5, 200, 0, "200 / 200"}, {"K", 0.5, 201, 0, "201 / 200"},
        {"G", 0.5, 201, 0, "201 / 201"}, {"G", 7200, 100, 50, "100 / 149"}, {"G", 7200, 180, 30, "180 / 200"},
        {"C", 7200, 180, 30, "150 / 150"},
    };
    TfrmCustomWindow* laps = Clock(TClockType::CurrentTotalLaps);
    S.FinishAtLap = 200;
    for (const Case& c : cases) {
        S.TrackStatus = QString::fromLatin1(c.status);
        S.SessionDuration = c.duration;
        S.LeaderLap = c.leader;
        S.LapsRemainingAtEnd = c.remaining;
        EXPECT_EQ(Tick(laps).toStdString(), c.text) << c.status << " " << c.leader;
    }
    S.RunType = QStringLiteral("P");
    EXPECT_EQ(Tick(laps), QStringLiteral("200"));

    // Team Current/Total Laps needs the team car's index, else the label stays.
    TfrmCustomWindow* own = Clock(TClockType::TeamCurrentTotalLaps);
    OwnCarIndex = -1;
    EXPECT_EQ(Tick(own), QStringLiteral("00:00:00"));
    OwnCarIndex = 1;
    LiveCompetitors[1].CurrentLapNumber = 147;
    LiveCompetitors[1].Laps = 146;
    EXPECT_EQ(Tick(own), QStringLiteral("147"));
    S.RunType = QStringLiteral("R");
    EXPECT_EQ(Tick(own), QStringLiteral("147 / 150"));
    LiveCompetitors[1].CurrentLapNumber = 152;
    EXPECT_EQ(Tick(own), QStringLiteral("150 / 150"));
    LiveCompetitors[1].LapsToGo = 0;
    EXPECT_EQ(Tick(own), QStringLiteral("152 / 200"));
}
