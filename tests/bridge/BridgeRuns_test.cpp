// The Event, Run and Series decoders: mirror rows, following a run and the
// session's row in the session database.
#include "BridgeDecoderTestSupport.h"

#include "bridge/RunSession.h"

namespace {

// A Run object; `extra` adds or replaces members (",\"Active\":false").
QByteArray RunJson(int id, const QByteArray& extra = {})
{
    // Times are in units of 100 ns: TimeToGo 6000000000 is 600 s, and ElapsedStartTime
    // 15778368000000000 is midnight of 1 January 2020. `extra` goes last because a replaced member
    // then occurs twice in the object, and the tests count on the later one being used. The last
    // digit of the id makes the session code, so 1001 gives "R1" and 1002 gives "R2".
    return "{\"Id\":" + QByteArray::number(id) + ",\"Name\":\"Race " + QByteArray::number(id)
           + "\",\"Preamble\":\"R" + QByteArray::number(id % 10)
           + "\",\"RunType\":2,\"StartTime\":0,\"ElapsedStartTime\":15778368000000000,\"FinishAtLap\":50,"
             "\"TimeToGo\":6000000000,\"MinLapTime\":0,\"EventId\":11,\"TrackSolutionId\":41,"
             "\"CurrentFlagState\":1,\"CurrentTrackState\":0"
           + extra + "}";
}

// Adds nothing to its base, which supplies Send, Mirror, Rows and the `clears` and `noted` records
// of what the session went through; the class gives these tests a suite name.
class BridgeRuns : public BridgeReferenceDecoderTest {};

} // namespace

TEST_F(BridgeRuns, RunBecomesTheSessionsRunWithItsClocksAndRow)
{
    // Event and track are sent before the run, so that their mirror rows exist when the run looks
    // up event 11 and, through it, track 21.
    Send("Event", R"({"Id":11,"TrackId":21,"SeriesId":31,"Name":"Grand Prix","BeginDate":"2020-01-01T00:00:00Z","Round":3})");
    Send("Track", R"({"Id":21,"Name":"Lapvane Raceway","ShortName":"LVR","TrackType":1,"TrackLength":2.5})");
    Send("Run", RunJson(1001, ",\"Active\":true"));

    EXPECT_EQ(module->activeRunId, 1001);
    const TSessionInfo& s = LiveSessionInfo;
    EXPECT_EQ(s.SessionName, "Race 1001");
    EXPECT_EQ(s.SessionCode, "R1");
    EXPECT_EQ(s.RunType, "R");
    // Days since 30 December 1899: 1577836800 s are 18262 days after 1970, which is itself day
    // 25569. The value comes from ElapsedStartTime, as the StartTime member is 0.
    EXPECT_DOUBLE_EQ(s.StartDateTime, 43831.0);
    EXPECT_EQ(s.SessionDate, 43831);
    EXPECT_EQ(s.StartTime, 0);
    // Held in seconds, 6000000000 / 10000000, and shown as minutes and seconds.
    EXPECT_DOUBLE_EQ(s.TimeToGo, 600.0);
    EXPECT_EQ(s.TimeToGoText, "10:00");
    EXPECT_EQ(s.FinishAtLap, 50);
    EXPECT_EQ(s.SessionState, "In Progress");
    EXPECT_EQ(s.TrackStatus, "G");
    EXPECT_EQ(s.EventName, "Grand Prix");
    EXPECT_EQ(s.TrackName, "Lapvane Raceway");
    EXPECT_DOUBLE_EQ(s.TrackLength, 2.5);
    // The venue takes the track's short name, while the session's TrackName takes the full one.
    EXPECT_EQ(LiveTrackData.Venue, "LVR");
    EXPECT_EQ(module->activeEventId, 11);
    EXPECT_EQ(module->activeTrackId, 21);
    EXPECT_EQ(clears, 0) << "the first run clears nothing";

    // The event's dates are date-times; its row holds them.
    ASSERT_TRUE(Mirror("Event").locate(u"Id", {qlonglong(11)}));
    EXPECT_DOUBLE_EQ(Mirror("Event").asDouble(u"BeginDate"), 43831.0) << module->DebugText().toStdString();

    // The session's row: a midnight start writes no StartTime.
    ASSERT_TRUE(tblSessionInfo->locate(u"SessionCode", {QStringLiteral("R1")}));
    EXPECT_EQ(tblSessionInfo->asText(u"EventName"), "Grand Prix");
    // The event was sent without a short name; what stands here is that of the track.
    EXPECT_EQ(tblSessionInfo->asText(u"EventShortName"), "LVR");
    EXPECT_EQ(tblSessionInfo->asText(u"RunName"), "Race 1001");
    EXPECT_EQ(tblSessionInfo->asText(u"RunType"), "R");
    EXPECT_DOUBLE_EQ(tblSessionInfo->asDouble(u"StartDateTime"), 43831.0);
    EXPECT_TRUE(tblSessionInfo->isNull(u"StartTime"));

    // One hour and a half millisecond later, with tenths: the time of day in ticks.
    LiveSessionInfo.TimeResolution = 10;
    // 36000005000 units past midnight are 3600.0005 s. With ten ticks to the millisecond that
    // makes 36000005.
    Send("Run", RunJson(1001, ",\"Active\":true,\"ElapsedStartTime\":15778404000005000"));
    EXPECT_EQ(LiveSessionInfo.StartTime, 36000005);
    ASSERT_TRUE(tblSessionInfo->locate(u"SessionCode", {QStringLiteral("R1")}));
    EXPECT_EQ(tblSessionInfo->asInt64(u"StartTime"), 36000005);
}

TEST_F(BridgeRuns, RunTypesFlagAndTrackStatesAsTheSessionShowsThem)
{
    struct Case {
        int RunType, FlagState, TrackState;
        const char *Type, *State, *Status;
    };
    // Several codes share a result: run types 3 and 7 both give "T", and flag states 0 and 1 are
    // both in progress. Codes without a meaning of their own, such as flag state 9, give
    // "Unknown", and track states 6 and 9 give "U". The last case must stay last, because the
    // check after the loop expects its "Checkered" and "U".
    const Case cases[] = {
        {2, 0, 4, "R", "In Progress", "K"}, {7, 5, 9, "T", "Finished", "U"}, {0, 6, 1, "P", "Waiting to Begin", "Y"},
        {1, 9, 5, "Q", "Unknown", "C"},     {3, 4, 6, "T", "Checkered", "U"},
    };
    for (const Case& c : cases) {
        // The same run is sent for all cases, so the messages update one session and do not start
        // a new one.
        Send("Run", RunJson(1001, ",\"Active\":true,\"RunType\":" + QByteArray::number(c.RunType) + ",\"CurrentFlagState\":"
                                  + QByteArray::number(c.FlagState) + ",\"CurrentTrackState\":"
                                  + QByteArray::number(c.TrackState)));
        EXPECT_EQ(LiveSessionInfo.RunType, c.Type) << c.RunType;
        EXPECT_EQ(LiveSessionInfo.SessionState, c.State) << c.FlagState;
        EXPECT_EQ(LiveSessionInfo.TrackStatus, c.Status) << c.TrackState;
    }
    // Empty states leave the session's alone.
    Send("Run", RunJson(1001, ",\"Active\":true,\"CurrentFlagState\":null,\"CurrentTrackState\":null"));
    EXPECT_EQ(LiveSessionInfo.SessionState, "Checkered");
    EXPECT_EQ(LiveSessionInfo.TrackStatus, "U");
}

TEST_F(BridgeRuns, FirstRunIsTakenThenOnlyActiveOnesAndAnotherRunClearsTheSession)
{
    // No session code: the first run is taken even when inactive; a Run
    // without Active is inactive and its row is kept.
    Send("Run", RunJson(1001));
    EXPECT_EQ(module->activeRunId, 1001);
    ASSERT_TRUE(Mirror("Run").locate(u"Id", {qlonglong(1001)}));
    // The column is null, not false: a missing member leaves it unset, although the run is treated
    // as inactive.
    EXPECT_TRUE(Mirror("Run").isNull(u"Active"));

    // An inactive other run no longer moves the session.
    Send("Run", RunJson(1002, ",\"Active\":false"));
    EXPECT_EQ(module->activeRunId, 1001);
    EXPECT_EQ(LiveSessionInfo.SessionName, "Race 1001");
    // Mirroring does not depend on being followed; the inactive run has its row too.
    EXPECT_EQ(Rows("Run"), 2);

    // An active other run does, and its session starts empty.
    noted = {};
    // `noted` was emptied just before, so a session-cleared change found in it can only stem from
    // this message.
    Send("Run", RunJson(1002, ",\"Active\":true"));
    EXPECT_EQ(module->activeRunId, 1002);
    EXPECT_EQ(LiveSessionInfo.SessionName, "Race 1002");
    // A single clear so far: neither taking the first run nor receiving the inactive one caused
    // any.
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(noted.has(dcSessionCleared));

    // A run picked by hand holds while overrideRun is set.
    module->overrideRun = true;
    // Without the override this active run would take over, just as 1002 did.
    Send("Run", RunJson(1003, ",\"Active\":true"));
    EXPECT_EQ(module->activeRunId, 1002);
    // The run that is held still gets its own updates: the lap count goes from 50 to 60 without
    // another clear.
    Send("Run", RunJson(1002, ",\"Active\":true,\"FinishAtLap\":60"));
    EXPECT_EQ(LiveSessionInfo.FinishAtLap, 60);
    EXPECT_EQ(clears, 1);
}

TEST_F(BridgeRuns, FlagTotalsOfTheShownFlagAndOfOtherRunsStayInTheMirror)
{
    // Track state 1 puts the yellow on show, which makes it the flag whose time the session counts
    // itself.
    Send("Run", RunJson(1001, ",\"Active\":true,\"CurrentTrackState\":1"));
    // A marker value that is neither 0 nor the 120 s sent next, so an overwrite would be noticed.
    LiveSessionInfo.YellowTime = 5;
    Send("Run", RunJson(1001, ",\"Active\":true,\"CurrentTrackState\":1,"
                          "\"FlagTotalTime\":{\"Green\":6000000000,\"Yellow\":1200000000,\"Red\":0},"
                          "\"FlagTotalLaps\":{\"Green\":20,\"Yellow\":3}"));
    EXPECT_DOUBLE_EQ(LiveSessionInfo.GreenTime, 600.0);
    EXPECT_DOUBLE_EQ(LiveSessionInfo.YellowTime, 5.0) << "the yellow's total runs on in the session";
    EXPECT_DOUBLE_EQ(LiveSessionInfo.RedTime, 0.0);
    EXPECT_EQ(LiveSessionInfo.GreenLaps, 20);
    // The exception covers the time alone; the laps of the yellow being shown are taken from the
    // message.
    EXPECT_EQ(LiveSessionInfo.YellowLaps, 3);
    ASSERT_TRUE(Mirror("Run").locate(u"Id", {qlonglong(1001)}));
    // The mirror does take the total that the session refused: 1200000000 units are 120 s.
    EXPECT_DOUBLE_EQ(Mirror("Run").asDouble(u"YellowTime"), 120.0);
    EXPECT_EQ(Mirror("Run").asInt64(u"GreenLaps"), 20);

    // Another run's totals: its row only.
    Send("Run", RunJson(1002, ",\"Active\":false,\"FlagTotalTime\":{\"Green\":9000000000},\"FlagTotalLaps\":{\"Green\":99}"));
    // Run 1002 is not followed, so its 900 s and 99 laps must not reach these two values.
    EXPECT_DOUBLE_EQ(LiveSessionInfo.GreenTime, 600.0);
    EXPECT_EQ(LiveSessionInfo.GreenLaps, 20);
    ASSERT_TRUE(Mirror("Run").locate(u"Id", {qlonglong(1002)}));
    EXPECT_DOUBLE_EQ(Mirror("Run").asDouble(u"GreenTime"), 900.0);

    // A total that is no number is said and the others still go in.
    Send("Run", RunJson(1001, ",\"Active\":true,\"CurrentTrackState\":0,\"FlagTotalTime\":{\"Green\":\"x\",\"Red\":300000000}"));
    // 300000000 units are 30 s. "Red" stands in the same object as the bad "Green", so one failure
    // does not end the reading of the totals.
    EXPECT_DOUBLE_EQ(LiveSessionInfo.RedTime, 30.0);
    EXPECT_TRUE(module->DebugText().contains("*** ERROR Posting Run - FlagTotalTime Green (0) =\"x\")"));
}

TEST_F(BridgeRuns, EventAndTrackLookUpsAndTheTrackSolutionFallback)
{
    // The run's event has no track: the run's track solution names it.
    Send("Track", R"({"Id":22,"Name":"Solution Track","ShortName":"ST","TrackType":0,"TrackLength":1.5})");
    // Id 41 is the TrackSolutionId that RunJson writes; it leads on to track 22.
    Send("TrackSolution", R"({"Id":41,"TrackId":22,"Name":"Oval","Length":1.5,"Active":false})");
    Send("Event", R"({"Id":11,"SeriesId":31,"Name":"No Track Event"})");
    // Sent last, since the fallback goes through rows that must be in the mirror by now: event 11
    // without a track, then solution 41, then track 22.
    Send("Run", RunJson(1001, ",\"Active\":true"));
    EXPECT_EQ(LiveSessionInfo.EventName, "No Track Event");
    EXPECT_EQ(LiveSessionInfo.TrackName, "Solution Track");
    EXPECT_EQ(module->activeTrackId, 22);

    // While a run is followed, only its event names the session's event.
    Send("Series", R"({"Id":31,"Preamble":"LV","Name":"Lapvane Series","Active":true})");
    // Event 12 is stored but is not the event of run 1001, so the session's name stays.
    Send("Event", R"({"Id":12,"SeriesId":31,"Name":"Other Event"})");
    EXPECT_EQ(LiveSessionInfo.EventName, "No Track Event");
    Send("Event", R"({"Id":11,"SeriesId":31,"Name":"Renamed Event","EndDate":12345})");
    EXPECT_EQ(LiveSessionInfo.EventName, "Renamed Event");
    EXPECT_EQ(LiveSessionInfo.SeriesId, 31);
    // Series 31 arrived after the run; by now event 11, which names it, has been sent again.
    EXPECT_EQ(LiveSessionInfo.Series, "Lapvane Series");
    ASSERT_TRUE(Mirror("Event").locate(u"Id", {qlonglong(11)}));
    EXPECT_TRUE(Mirror("Event").isNull(u"EndDate")) << "a number is no date";

    // An Id that is not a number stores nothing and says nothing.
    Send("Event", R"({"Id":"13","Name":"Text Id"})");
    // The rows are those of events 11 and 12. The text "13" is not converted to a number.
    EXPECT_EQ(Rows("Event"), 2);
    EXPECT_FALSE(module->DebugText().contains("Posting Event"));
}

TEST_F(BridgeRuns, SeriesArrayElementsStandAlone)
{
    // Of five elements two are stored, 1 and 4. The one without an Id and the bare 7 are passed
    // over, and "yes" is no valid Active. Element 4 stands after the failing one to show that the
    // loop goes on.
    Send("Series", R"([{"Id":1,"Name":"One"},{"Name":"No Id"},7,{"Id":3,"Name":"Three","Active":"yes"},{"Id":4,"Name":"Four"}])");
    EXPECT_EQ(Rows("Series"), 2) << "three fails on its Active";
    EXPECT_TRUE(Mirror("Series").locate(u"Id", {qlonglong(1)}));
    EXPECT_TRUE(Mirror("Series").locate(u"Id", {qlonglong(4)}));
    EXPECT_FALSE(Mirror("Series").locate(u"Id", {qlonglong(3)}));
    EXPECT_TRUE(module->DebugText().contains("*** ERROR Posting Series Active"));

    // The same through the bridge's "*SERIES=" line.
    module->Feed("*SERIES=Kestra.Bridge.Series.List.Live:[{\"Id\":5,\"Name\":\"Five\"},{\"Preamble\":\"X\"},{\"Id\":6}]\r\n");
    EXPECT_TRUE(Mirror("Series").locate(u"Id", {qlonglong(5)}));
    EXPECT_TRUE(Mirror("Series").locate(u"Id", {qlonglong(6)}));
    // Ids 5 and 6 join the two rows from before. An Id alone is enough for a row, while the
    // element with just a Preamble adds none.
    EXPECT_EQ(Rows("Series"), 4);
}

TEST_F(BridgeRuns, WithoutDatabaseLoggingNoSessionInfoRow)
{
    // Switched off before the run is sent, so that its first write to the session database is
    // already covered.
    LogToDatabase = false;
    Send("Run", RunJson(1001, ",\"Active\":true,\"ElapsedStartTime\":15778404000000000"));
    EXPECT_EQ(LiveSessionInfo.SessionCode, "R1");
    // The start is one hour past midnight because a midnight start would be 0 and prove nothing
    // here.
    EXPECT_GT(LiveSessionInfo.StartTime, 0);
    EXPECT_EQ(tblSessionInfo->recordCount(), 0);
}

TEST_F(BridgeRuns, RunMissingARequiredColumnKeepsWhatWasSet)
{
    // Written out by hand because RunJson fills in the members that this record has to lack, such
    // as RunType and EventId.
    Send("Run", R"({"Id":1001,"Name":"Half","Preamble":"H1","Active":true})");
    EXPECT_EQ(LiveSessionInfo.SessionName, "Half");
    EXPECT_EQ(LiveSessionInfo.SessionCode, "H1");
    EXPECT_EQ(module->activeRunId, 1001);
    // The row is in the mirror in spite of the missing columns.
    EXPECT_EQ(Rows("Run"), 1);
}
