// Heartbeat, series heartbeat, flag, new-leader and announcement records.

#include "FeedTestSupport.h"

#include "util/DateTime.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <cmath>
#include <limits>

namespace {

class SessionRecords : public FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        gear.SetFilter(TTimeGear::fsTenthMs, false); // 1 ms ticks
        InitSessionInfo();
    }
    // A heartbeat of session R1.L: flag, Unix time, elapsed, laps to go, time to go (hex texts).
    QByteArray Heartbeat(const char* flag, const char* unix, const char* elapsed, const char* laps = "",
                         const char* toGo = "")
    {
        return Rec({"$H", "N", "1F", "R1.L", flag, unix, elapsed, laps, toGo, ""});
    }
    void AddLeader(int32_t laps)
    {
        const int32_t a = FindOrAddCompetitor(QStringLiteral("1"), -1, true);
        const int32_t b = FindOrAddCompetitor(QStringLiteral("2"), -1, true);
        Scoreboards[0].setLength(3);
        Scoreboards[0][1] = TScoreboard {a, laps};
        Scoreboards[0][2] = TScoreboard {b, laps};
    }
};

TEST_F(SessionRecords, HeartbeatClock)
{
    LiveSessionInfo.TODOffsetHours = 0;
    EXPECT_EQ(Feed(Heartbeat("G", "5F5E1000", "1D4C0", "", "3E8")), 0);
    const TSessionInfo& s = LiveSessionInfo;
    EXPECT_EQ(s.TODTicks, 44800000);
    EXPECT_EQ(s.TODText, QStringLiteral("12:26:40"));
    const DateTimeParts p = DecodeDateTime(s.FeedDateTime);
    EXPECT_EQ(p.year, 2020);
    EXPECT_EQ(p.month, 9);
    EXPECT_EQ(p.day, 13);
    EXPECT_EQ(s.SessionDate, int32_t(std::floor(s.FeedDateTime)));
    EXPECT_DOUBLE_EQ(s.ElapsedSeconds, 120.0);
    EXPECT_EQ(s.ElapsedTimeText, QStringLiteral("2:00"));
    EXPECT_DOUBLE_EQ(s.TimeToGo, 1.0);
    EXPECT_DOUBLE_EQ(s.SessionDuration, 121.0);
    EXPECT_EQ(s.SessionState, QStringLiteral("In Progress"));
    EXPECT_EQ(s.TrackStatus, QStringLiteral("G"));
    EXPECT_TRUE(gear.ZevloSeen);
    EXPECT_GT(gear.LastHeartbeatTime, 0);

    // At 0.1 ms the ticks of the day are ten times as many.
    gear.SetFilter(TTimeGear::fsTenthMs, true);
    Feed(Heartbeat("G", "5F5E1000", "1D4C0"));
    EXPECT_EQ(s.TODTicks, 448000000);
    EXPECT_DOUBLE_EQ(s.ElapsedSeconds, 12.0);

    // The checkered-and-closed flag C holds the elapsed time.
    Feed(Heartbeat("C", "5F5E1000", "FFFFFF"));
    EXPECT_DOUBLE_EQ(s.ElapsedSeconds, 12.0);
    EXPECT_EQ(s.SessionState, QStringLiteral("FINISHED"));

    // Without a time of day the record changes nothing.
    const double before = gear.LastHeartbeatTime;
    Feed(Heartbeat("Y", "", "1"));
    EXPECT_EQ(s.TrackStatus, QStringLiteral("C"));
    EXPECT_EQ(gear.LastHeartbeatTime, before);
}

TEST_F(SessionRecords, HeartbeatLapsToGoAndFinishLap)
{
    TSessionInfo& s = LiveSessionInfo;
    s.RunType = QStringLiteral("R");
    struct Case {
        const char* laps;
        int32_t finishBefore;
        int32_t leaderLaps; // -1: no running order
        int32_t lapsToGo;
        int32_t finishAfter;
    } cases[] = {
        {"FFFF", 0, -1, 0, 0},
        {"1E", 20, -1, 30, 30},
        {"96", 7000, 50, 150, 0},   // 200 laps in all, far below 7000
        {"96", 200, 50, 150, 200},  // a finish lap of 6000 or less stays
        {"0", 10, -1, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.laps);
        Scoreboards[0].setLength(0);
        if (c.leaderLaps >= 0)
            AddLeader(c.leaderLaps);
        s.FinishAtLap = c.finishBefore;
        Feed(Heartbeat("G", "5F5E1000", "0", c.laps));
        EXPECT_EQ(s.LapsToGo, c.lapsToGo);
        EXPECT_EQ(s.FinishAtLap, c.finishAfter);
    }
}

TEST_F(SessionRecords, HeartbeatFlagPeriodsAndPitLane)
{
    TSessionInfo& s = LiveSessionInfo;
    s.RunType = QStringLiteral("P");
    for (const char* flag : {"G", "G", "Y"})
        Feed(Heartbeat(flag, "5F5E1000", "0"));
    EXPECT_EQ(FlagList.length(), 0); // not in practice

    InitSessionInfo();
    s.RunType = QStringLiteral("R");
    ASSERT_EQ(s.TrackStatus, QStringLiteral("U"));
    Feed(Heartbeat("G", "5F5E1000", "3E8"));
    ASSERT_EQ(FlagList.length(), 1);
    EXPECT_EQ(FlagList[0].TrackStatus, QStringLiteral("G"));
    EXPECT_EQ(FlagList[0].Id, 0x1F);
    Feed(Heartbeat("G", "5F5E1001", "7D0"));
    EXPECT_EQ(FlagList.length(), 1);
    Feed(Heartbeat("Y", "5F5E1002", "BB8"));
    ASSERT_EQ(FlagList.length(), 2);
    EXPECT_EQ(FlagList[1].TrackStatus, QStringLiteral("Y"));
    EXPECT_DOUBLE_EQ(s.FlagStartTime, 3.0);
    EXPECT_EQ(s.PreviousTrackStatus, QStringLiteral("G"));

    // Yellow to green closes the pit lane for the heartbeat that ends the
    // yellow; the next one opens it to "unknown" again.
    Feed(Heartbeat("G", "5F5E1003", "FA0"));
    EXPECT_EQ(s.PitLaneStatus, u'C');
    Feed(Heartbeat("G", "5F5E1004", "1388"));
    EXPECT_EQ(s.PitLaneStatus, u'U');
    EXPECT_EQ(FlagList.length(), 3);
}

TEST_F(SessionRecords, HeartbeatOfAFilteredSession)
{
    SessionFilter = QStringLiteral("Q2.L");
    // The dispatcher does not filter "$H": the handler marks the flag text.
    Feed(Rec({"$H", "N", "1", "R1.L", "G", "5F5E1000", "3E8", "", "", ""}));
    EXPECT_EQ(LiveSessionInfo.TrackStatus, QStringLiteral("SESSION R1.L FILTERED"));
    EXPECT_EQ(LiveSessionInfo.ElapsedSeconds, 0);
    EXPECT_EQ(gear.LastHeartbeatTime, 0);
}

// A feed dated far ahead of this computer: no dialog from the decoder but one
// announcement per session, and the rest of the heartbeat is ignored.
TEST_F(SessionRecords, WrongSystemClockIsAnnouncedOncePerSession)
{
    LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
    const QByteArray future = Heartbeat("G", "7FFFFF00", "3E8"); // 2038
    EXPECT_EQ(Feed(future), 5);
    EXPECT_TRUE(gear.Note.Announcement.startsWith(QStringLiteral("System Clock (")));
    EXPECT_TRUE(gear.Note.Announcement.endsWith(QStringLiteral("), please check system clock.")));
    EXPECT_EQ(LiveSessionInfo.ElapsedSeconds, 0);
    EXPECT_EQ(gear.LastHeartbeatTime, 0);
    EXPECT_EQ(Feed(future), 0);
    EXPECT_TRUE(gear.Note.Announcement.isEmpty());
    LiveSessionInfo.SessionCode = QStringLiteral("R2.L");
    EXPECT_EQ(Feed(future), 5);
}

// The leader's lap is the field plus one, held at the top of its range.
TEST_F(SessionRecords, HeartbeatLeaderLapAtTheTopOfItsRangeIsHeld)
{
    gear.ProtocolVersion = QStringLiteral("1.5.3");
    const QByteArray x = Rec({"$X", "N", "1", "R1.L", "Cup", "Raceway", "2.5", "Oval", "100", "20", "0", "Y", "120000",
                              "90", "", "0", " 1600000000 ", "125", "200", "2147483647", "", "R", "Running", "", " 12:26:40.00 "});
    Feed(x);
    EXPECT_EQ(LiveSessionInfo.LeaderLap, std::numeric_limits<int32_t>::max());
}

TEST_F(SessionRecords, SeriesHeartbeatNewLayoutAndFlagChange)
{
    TSessionInfo& s = LiveSessionInfo;
    gear.ProtocolVersion = QStringLiteral("1.5.3");
    s.ElapsedSeconds = 130;
    //            f5 event   f6 track   f7    f8     f9  f10 f11 f12 f13      f14 f15 f16 f17          f18  f19  f20 f21 f22 f23          f24 f25
    const QByteArray x = Rec({"$X", "N", "1", "R1.L", "Cup", "Raceway", "2.5", "Oval", "100", "20", "0", "Y", "120000",
                              "90", "", "0", " 1600000000 ", "125", "200", " 41", "", "R", "Running", "", " 12:26:40.00 "});
    EXPECT_EQ(Feed(x), 5);
    EXPECT_EQ(s.EventName, QStringLiteral("Cup"));
    EXPECT_EQ(s.TrackName, QStringLiteral("Raceway"));
    EXPECT_DOUBLE_EQ(s.TrackLength, 2.5);
    EXPECT_TRUE(LiveTrackData.IsOval);
    EXPECT_EQ(s.TrackStatus, QStringLiteral("Y"));
    EXPECT_DOUBLE_EQ(s.GreenTime, 100);
    EXPECT_DOUBLE_EQ(s.YellowTime, 20);
    EXPECT_DOUBLE_EQ(s.FlagStartTime, 120.0);
    EXPECT_DOUBLE_EQ(s.TimeToGo, 90);
    EXPECT_DOUBLE_EQ(s.ElapsedSeconds, 125);
    EXPECT_EQ(s.TODTicks, 44800000);
    EXPECT_EQ(s.FinishAtLap, 200);
    EXPECT_EQ(s.LeaderLap, 42);
    EXPECT_EQ(s.RunType, QStringLiteral("R"));
    EXPECT_EQ(s.SessionState, QStringLiteral("Running"));
    EXPECT_EQ(s.TODText, QStringLiteral("12:26:40"));
    EXPECT_EQ(gear.Note.Announcement, QStringLiteral("FLAG -> Y flag at ElapsedTime: ") + FormatTimeValue(false, 3, 120.0));
    ASSERT_EQ(FlagList.length(), 1);
    EXPECT_EQ(FlagList[0].TrackStatus, QStringLiteral("Y"));
    EXPECT_EQ(FlagList[0].StartTime, 120000);
    EXPECT_TRUE(gear.RPSeen);

    // The same flag start again is no change.
    EXPECT_EQ(Feed(x), 0);
    EXPECT_TRUE(gear.Note.Announcement.isEmpty());

    // Below protocol 1.5.3 the numbers are hexadecimal.
    gear.ProtocolVersion = QStringLiteral("1.5.2");
    Feed(x);
    EXPECT_DOUBLE_EQ(s.TimeToGo, 144);
}

TEST_F(SessionRecords, SeriesHeartbeatWithoutFlagAndUnknownNames)
{
    TSessionInfo& s = LiveSessionInfo;
    s.EventName = QStringLiteral("Old");
    s.TrackName = QStringLiteral("Track");
    EXPECT_EQ(Feed(Rec({"$X", "N", "1", "R1.L", "uNkNoWn", "", "1.75", "I", "1", "2", "3", ""})), -1);
    EXPECT_EQ(s.EventName, QStringLiteral("Old"));
    EXPECT_TRUE(s.TrackName.isEmpty());
    EXPECT_DOUBLE_EQ(s.TrackLength, 1.75);
    EXPECT_TRUE(LiveTrackData.IsOval);
    EXPECT_EQ(s.TrackStatus, QStringLiteral("U"));
    EXPECT_DOUBLE_EQ(s.GreenTime, 0);
}

TEST_F(SessionRecords, SeriesHeartbeatOldLayoutLearnsTheTimeZoneOnce)
{
    TSessionInfo& s = LiveSessionInfo;
    gear.ProtocolVersion = QStringLiteral("1.5.3");
    s.FeedDateTime = UnixTimeToDateTime(1600000000 + 5 * 3600);
    auto old = [&](const char* tod) {
        return Rec({"$X", "N", "1", "R1.L", "E", "T", "0", "R", "1", "2", "3", "G", "0", "60", "150", tod, "300",
                    "36000000", "", "", "", "", "", "", ""});
    };
    Feed(old("1600000000"));
    EXPECT_EQ(s.RPTODOffsetHours, 5);
    EXPECT_EQ(s.StartTime, 36000000);
    EXPECT_DOUBLE_EQ(s.ElapsedSeconds, 300);
    EXPECT_EQ(s.FinishAtLap, 150);
    EXPECT_EQ(s.TODText, QStringLiteral("17:26:40"));
    Feed(old("1600000000"));
    EXPECT_EQ(s.RPTODOffsetHours, 5);
}

TEST_F(SessionRecords, SeriesHeartbeatYieldsToALiveHeartbeat)
{
    TSessionInfo& s = LiveSessionInfo;
    gear.ProtocolVersion = QStringLiteral("1.5.3");
    // "$X" live: the heartbeat leaves time to go, duration and clock text to it.
    Feed(Rec({"$X", "N", "1", "R1.L", "E", "T", "0", "R", "1", "2", "3", "G", "0", "600", "", "0", "1600000000",
              "10", "", "5", "", "", "", "", ""}));
    EXPECT_DOUBLE_EQ(s.TimeToGo, 600);
    const QString clock = s.TODText;
    Feed(Heartbeat("G", "5F5E1E10", "2710", "", "3E8"));
    EXPECT_DOUBLE_EQ(s.TimeToGo, 600);
    EXPECT_EQ(s.TODText, clock);
    // Six seconds after the last "$X" the heartbeat takes over the time to go.
    gear.LastSeriesHeartbeatTime -= 6.0 / 86400.0;
    Feed(Heartbeat("G", "5F5E1E10", "2710", "", "3E8"));
    EXPECT_DOUBLE_EQ(s.TimeToGo, 1);
    EXPECT_DOUBLE_EQ(s.SessionDuration, 11);
}

TEST_F(SessionRecords, SeriesNameFromTheClasses)
{
    for (const char* name : {"DP", " ", "GT"}) {
        TClassLeader c;
        c.ClassName = QString::fromLatin1(name);
        ClassLeaders.append(c);
    }
    gear.ProtocolVersion = QStringLiteral("1.5.3");
    Feed(Rec({"$X", "N", "1", "R1.L", "E", "T", "0", "R", "1", "2", "3", "G", "0", "60", "", "0", "1600000000", "10",
              "", "5", "", "", "", "", ""}));
    EXPECT_EQ(LiveSessionInfo.Series, QStringLiteral("DP_GT_"));
}

// "$F": f7 green, f8 green laps, f9 yellow, f10 yellow laps, f11 red (ticks,
// hexadecimal), f12 yellows, f13 leader, f14 lead changes, f15 average speed.
TEST_F(SessionRecords, FlagRecord)
{
    TSessionInfo& s = LiveSessionInfo;
    s.RunType = QStringLiteral("R");
    s.TrackStatus = QStringLiteral("G");
    s.ElapsedSeconds = 100;
    auto flag = [](const char* cls, const char* letter, const char* yellow) {
        return Rec({"$F", cls, "7", "R1.L", letter, "", "186A0", "A", yellow, "2", "0", "1", "12", "3", "131.25"});
    };
    EXPECT_EQ(Feed(flag("R", "Y", "2710")), 0);
    EXPECT_EQ(s.TrackStatus, QStringLiteral("G"));
    EXPECT_EQ(FlagList.length(), 0);

    EXPECT_EQ(Feed(flag("N", "Y", "2710")), 0);
    EXPECT_EQ(s.TrackStatus, QStringLiteral("Y"));
    EXPECT_EQ(s.PreviousTrackStatus, QStringLiteral("G"));
    EXPECT_DOUBLE_EQ(s.FlagStartTime, 100);
    EXPECT_EQ(s.PitLaneStatus, u'C');
    EXPECT_DOUBLE_EQ(s.GreenTime, 100);
    EXPECT_DOUBLE_EQ(s.YellowTime, 10); // E is 0 right after the change
    EXPECT_EQ(s.GreenLaps, 10);
    EXPECT_EQ(s.NumYellows, 1);
    EXPECT_EQ(s.LeadChanges, 3);
    EXPECT_DOUBLE_EQ(s.AverageSpeed, 131.25);
    ASSERT_EQ(FlagList.length(), 1);
    EXPECT_EQ(FlagList[0].TrackStatus, QStringLiteral("Y"));
    EXPECT_EQ(FlagList[0].Id, 7);
    EXPECT_EQ(FlagList[0].YellowTime, 10000);

    // Ten seconds later the same flag refreshes the period in place.
    s.ElapsedSeconds = 110;
    Feed(flag("N", "Y", "4E20"));
    EXPECT_EQ(FlagList.length(), 1);
    EXPECT_DOUBLE_EQ(s.YellowTime, 10); // 20 s less the 10 s still running
    EXPECT_EQ(FlagList[0].YellowTime, 10000);

    // The flag's total counts to the record's moment, the elapsed time only to
    // the last heartbeat: a later record of the period reads less, but the total
    // before the period stays as its first record read it, in the session and in its row.
    s.ElapsedSeconds = 115;
    Feed(flag("N", "Y", "33F4")); // 13.3 s of yellow against 15 s since the heartbeat of the change
    EXPECT_DOUBLE_EQ(s.YellowTime, 10);
    EXPECT_EQ(FlagList[0].YellowTime, 10000);

    // An unknown letter repeats the current flag with the new totals.
    Feed(Rec({"$F", "N", "8", "R1.L", "Z", "", "186A0", "B", "4E20", "2", "0", "1", "12", "3", "131.25"}));
    EXPECT_EQ(s.TrackStatus, QStringLiteral("Y"));
    EXPECT_EQ(FlagList.length(), 1);
    EXPECT_EQ(FlagList[0].Id, 8);
    EXPECT_EQ(s.GreenLaps, 11);

    // A period a heartbeat began (no change seen here) is read at its first
    // record, part way in: the elapsed time since the period's start, taken at
    // a heartbeat, runs ahead of the feed's total, which is then 0, not negative.
    s.TrackStatus = QStringLiteral("G");
    s.ElapsedSeconds = 130;
    Feed(Rec({"$F", "N", "9", "R1.L", "G", "", "7D0", "B", "4E20", "2", "0", "1", "12", "3", "131.25"}));
    ASSERT_EQ(FlagList.length(), 2);
    EXPECT_DOUBLE_EQ(s.GreenTime, 0); // 2 s of green against 30 s
    EXPECT_EQ(FlagList[1].GreenTime, 0);
    EXPECT_DOUBLE_EQ(s.YellowTime, 20);
}

TEST_F(SessionRecords, FlagTotalsAtATenthOfAMillisecond)
{
    gear.SetFilter(TTimeGear::fsTenthMs, true);
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    Feed(Rec({"$F", "N", "1", "R1.L", "G", "", "3E8", "0", "5", "0", "0", "", "", "", ""}));
    EXPECT_DOUBLE_EQ(LiveSessionInfo.GreenTime, 0.1);
    EXPECT_DOUBLE_EQ(LiveSessionInfo.YellowTime, 0);
    // A speed written with "." reads the same on a machine with a decimal comma.
    SetDecimalSeparator(QLatin1Char(','));
    Feed(Rec({"$F", "N", "1", "R1.L", "G", "", "3E8", "0", "5", "0", "0", "", "", "", "98.5"}));
    EXPECT_DOUBLE_EQ(LiveSessionInfo.AverageSpeed, 98.5);
    RefreshDecimalSeparator();
}

TEST_F(SessionRecords, NewLeaderIsReadOnly)
{
    EXPECT_EQ(Feed(Rec({"$N", "N", "1", "R1.L", "7", "3", "1F4", "1", "A B"})), 0);
    EXPECT_EQ(LiveCompetitors.length(), 0);
}

TEST_F(SessionRecords, Announcements)
{
    TSessionInfo& s = LiveSessionInfo;
    const QByteArray open = Rec({"$A", "N", "1", "R1.L", "3", "", "Race Control", "5F5E1000", "Pits are Open"});
    EXPECT_EQ(Feed(open), 5);
    EXPECT_EQ(s.PitLaneStatus, u'O');
    ASSERT_EQ(Announcements.length(), 4);
    EXPECT_EQ(Announcements[3].MessageText, QStringLiteral("Pits are Open"));
    EXPECT_EQ(Announcements[3].ExtraText, QStringLiteral("Race Control"));
    EXPECT_TRUE(gear.Note.Announcement.startsWith(QStringLiteral("[3]")));
    EXPECT_TRUE(gear.Note.Announcement.endsWith(QStringLiteral("-> Pits are Open")));
    EXPECT_EQ(Feed(open), 5);
    EXPECT_TRUE(gear.Note.Announcement.isEmpty()); // repeated: not announced again

    s.PitLaneStatus = u'U';
    Feed(Rec({"$A", "R", "2", "R1.L", "4", "", "", "5F5E1000", "PITS ARE OPEN"}));
    EXPECT_EQ(s.PitLaneStatus, u'U');

    EXPECT_EQ(Feed(Rec({"$A", "N", "3", "R1.L", "3", "D", "x", "5F5E1000", "Pits are Open"})), 5);
    EXPECT_TRUE(gear.Note.Announcement.endsWith(QStringLiteral("-> DELETE Pits are Open")));
    EXPECT_TRUE(Announcements[3].MessageText.isEmpty());

    Feed(Rec({"$A", "N", "4", "R1.L", "A", "", "", "5F5E1000", "Ten"}));
    EXPECT_EQ(Announcements.length(), 11);
    // An absurd number touches nothing.
    EXPECT_EQ(Feed(Rec({"$A", "N", "5", "R1.L", "7FFFFFFF", "", "", "5F5E1000", "x"})), 5);
    EXPECT_EQ(Announcements.length(), 11);
}

TEST_F(SessionRecords, WeatherAnnouncementWithAnyDecimalSeparator)
{
    SetDecimalSeparator(QLatin1Char(','));
    const QByteArray temp = Rec({"$A", "N", "1", "R1.L", "2", "", "", "5F5E1000",
                                 "TEMP:72.5,95.1,14:30:00,45,29.92,5 NW,60.2,75.0"});
    Feed(temp);
    RefreshDecimalSeparator();
    const TSessionInfo& s = LiveSessionInfo;
    EXPECT_DOUBLE_EQ(s.AmbientTemp, 72.5);
    EXPECT_DOUBLE_EQ(s.TrackTemp, 95.1);
    EXPECT_NEAR(s.WeatherTime, DateTimeToday() + 14.5 / 24.0, 1e-9);
    EXPECT_DOUBLE_EQ(s.Humidity, 0.45);
    EXPECT_DOUBLE_EQ(s.Pressure, 29.92);
    EXPECT_DOUBLE_EQ(s.WindSpeed, 5);
    EXPECT_EQ(s.WindDirection, QStringLiteral("NW"));
    EXPECT_DOUBLE_EQ(s.DewPoint, 60.2);
    EXPECT_DOUBLE_EQ(s.HeatIndex, 75.0);

    // The same text again under the same number is not read again.
    LiveSessionInfo.AmbientTemp = 1;
    Feed(temp);
    EXPECT_DOUBLE_EQ(s.AmbientTemp, 1);
    // A bad item ends the reading; the items before it stay.
    Feed(Rec({"$A", "N", "1", "R1.L", "5", "", "", "5F5E1000", "TEMP:70,x,15:00:00"}));
    EXPECT_DOUBLE_EQ(s.AmbientTemp, 70);
    EXPECT_DOUBLE_EQ(s.TrackTemp, 95.1);
}

} // namespace
