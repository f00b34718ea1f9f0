// Section times, flag periods, pit stops and passes from the bridge: the lap
// records, the pit-lane log, the SectionLog and FlagTimes rows, the flag list
// and the section record of the output feed.
#include "BridgeDecoderFixture.h"

#include "bridge/BridgeOutput.h"
#include "bridge/KestraTime.h"
#include "model/SessionDatabase.h"

namespace {

// A section time of car 12 in the followed run.
QByteArray SectionJson(int id, int sectionId, int64_t timeUs, int lapCount, const QByteArray& extra = {})
{
    // Time is in microseconds. LapCount counts the laps completed before the section, so the time
    // belongs to lap LapCount + 1: a count of 4 is stored under lap 5. `extra` starts with its own
    // comma.
    return "{\"Id\":" + QByteArray::number(id) + ",\"SectionId\":" + QByteArray::number(sectionId)
        + ",\"RunId\":1001,\"ResultId\":501,\"Time\":" + QByteArray::number(qlonglong(timeUs))
        + ",\"LapCount\":" + QByteArray::number(lapCount) + ",\"CarNo\":\"12\"" + extra + "}";
}

} // namespace

// Sets up one car and three sections that are tied together by name: a message's SectionId finds
// its Section mirror row, the row's name finds the element of LiveTrackData.Sections, and that
// position is the index in the car's laps. So id 72 is "S2" at index 1. The tests send messages
// and follow them into the laps, the logs and the output.
class BridgeSections : public BridgeDecoderTest {
protected:
    void SetUp() override
    {
        // The base goes first; the values after it are laid over what it sets up.
        BridgeDecoderTest::SetUp();
        LiveSessionInfo.TimeResolution = 1;
        LiveSessionInfo.SessionCode = QStringLiteral("R1");
        LiveSessionInfo.TrackStatus = QStringLiteral("G");
        TTrackData& t = LiveTrackData;
        const char* names[] = {"S1", "S2", "L2"};
        t.Sections.setLength(3);
        for (int i = 0; i < 3; ++i) {
            t.Sections[i].Name = QString::fromLatin1(names[i]);
            // The type matters beyond the set-up, as it becomes the Status of a section time: "P"
            // for L2, "T" for the others.
            t.Sections[i].SectionType = i == 2 ? QStringLiteral("P") : QStringLiteral("T");
        }
        t.SectionCount = 3;
        // Makes section 73 the pit lane, whose times also go to the car's own log.
        PitLaneLine = QStringLiteral("L2");
        // The Section mirror rows name the sections by id.
        lv::Table& s = Mirror("Section");
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(s.append());
            s.setInt(u"Id", 71 + i);
            s.setInt(u"TrackSolutionId", 41);
            s.setText(u"Name", QString::fromLatin1(names[i]));
            ASSERT_TRUE(s.post());
        }
        // The car has to exist beforehand, because a section time does not add one.
        car = FindOrAddCompetitor(QStringLiteral("12"), -1, true);
        // Part of the key by which SectionLog rows are found.
        LiveCompetitors[car].TransponderID = 4242;
    }
    // Indexes anew on each call, so no reference is held while messages change the list.
    TCompetitorInfo& Car() { return LiveCompetitors[car]; }
    // `lap` is used as the index itself, so lap 10 needs a list of eleven elements. `section`
    // counts from 0.
    const TSectionTimes& At(int lap, int section) { return std::as_const(Car().LapTimes)[lap].Sections[section]; }
    int64_t LogRows() { return tblSectionLog->recordCount(); }

    int32_t car = -1;
};

TEST_F(BridgeSections, RepeatsAreNotResentChangesAreAndTheRowIsRewrittenInPlace)
{
    // Output has to run before the first message, because the test counts the records that the
    // client receives.
    StartOutput();
    struct Case {
        const char* name;
        int64_t timeUs;
        int32_t ticks;
    };
    // 23456789 microseconds are 23456.789 ticks and round up to 23457; 23456500 lie exactly
    // halfway and go to the even 23456.
    const Case cases[] = {{"whole ticks", 23457000, 23457}, {"between ticks", 23456789, 23457}, {"half to even", 23456500, 23456}};
    int lapCount = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        client->data.clear();
        const int64_t rows = LogRows();
        // Sent twice on purpose: the second copy must bring neither another "$S" record nor
        // another log row.
        Send("SectionTime", SectionJson(1, 71, k.timeUs, lapCount));
        Send("SectionTime", SectionJson(1, 71, k.timeUs, lapCount));
        EXPECT_EQ(At(lapCount + 1, 0).SectionTime, k.ticks);
        EXPECT_EQ(Received("$S").size(), 1);
        EXPECT_EQ(LogRows(), rows + 1);
        ++lapCount;
    }
    // A changed time of the same section and lap is sent again.
    client->data.clear();
    // LapCount 2 is the lap of the third case, stored as 23456, so 24000 ticks are a real change.
    Send("SectionTime", SectionJson(1, 71, 24000000, 2));
    const QList<QByteArray> sent = Received("$S");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], ZevloSection(LiveSessionInfo, Car(), At(3, 0)));
    // Three cases of two messages and the changed one: repeats count as well.
    EXPECT_EQ(module->SectionTimesCount, 7);
    EXPECT_EQ(Car().ResultId, 501);
}

TEST_F(BridgeSections, FieldsOfTheSectionTime)
{
    // The exit instant in microseconds since 1970: 01:00:00.500 of its day.
    const int64_t exit = (int64_t(20000) * 86400 + 3600) * 1000000 + 500000;
    // Section 72 with LapCount 4 lands in lap 5 at index 1. Flag state 6 gives the letter "W".
    Send("SectionTime", SectionJson(1, 72, 31000000, 4,
                                    ",\"ElapsedTime\":\"1:02:03.456\",\"ExitTime\":" + QByteArray::number(qlonglong(exit))
                                        + ",\"FlagState\":6"));
    const TSectionTimes& s = At(5, 1);
    EXPECT_EQ(s.Lap, 5);
    EXPECT_EQ(s.SectionName, QStringLiteral("S2"));
    EXPECT_EQ(s.SectionTime, 31000);
    // 3600 + 120 + 3.456 s, in milliseconds.
    EXPECT_EQ(s.ElapsedTime, 3723456);
    // The 20000 whole days drop out, leaving 3600.5 s of the day.
    EXPECT_EQ(s.TOD, 3600500);
    EXPECT_EQ(s.Status, QStringLiteral("T"));
    EXPECT_EQ(s.TrackStatus, QStringLiteral("W"));
    // A flag state without a letter keeps the one before.
    Send("SectionTime", SectionJson(1, 72, 31000000, 4, ",\"FlagState\":7"));
    EXPECT_EQ(At(5, 1).TrackStatus, QStringLiteral("W"));
    // A lap beyond the stored ones grows the list.
    Send("SectionTime", SectionJson(2, 71, 30000000, 9));
    EXPECT_EQ(Car().LapTimes.length(), 11);
    // The pit-lane section's type makes its status.
    Send("SectionTime", SectionJson(3, 73, 60000000, 9));
    EXPECT_EQ(At(10, 2).Status, QStringLiteral("P"));
    // The SectionLog row.
    ASSERT_TRUE(tblSectionLog->locate(SectionLogRowKey, {QStringLiteral("R1"), QStringLiteral("12"), 4242,
                                                         QStringLiteral("S2"), 5, 31000}));
    EXPECT_EQ(tblSectionLog->asInt(u"ElapsedTime"), 3723456);
    EXPECT_EQ(tblSectionLog->asInt64(u"TOD"), 3600500);
    EXPECT_EQ(tblSectionLog->asText(u"TrackStatus"), QStringLiteral("W"));

    // At 0.1 ms the exit's time of day (15:00:21.1234 here) in tenths of a millisecond;
    // the pit lane's log takes it too.
    LiveSessionInfo.TimeResolution = 10;
    const int64_t late = (int64_t(20001) * 86400 + 15 * 3600 + 21) * 1000000 + 123456;
    Send("SectionTime", SectionJson(4, 73, 60000000, 12, ",\"ExitTime\":" + QByteArray::number(qlonglong(late))));
    // 54021 s make 540210000 ticks, plus 1234. The 123456 microseconds are 1234.56 ticks and are
    // cut off, whereas section times are rounded.
    EXPECT_EQ(At(13, 2).TOD, (int64_t(15) * 3600 + 21) * 10000 + 1234);
    ASSERT_GT(Car().SectionTimes.length(), 0);
    EXPECT_EQ(Car().SectionTimes[Car().SectionTimes.length() - 1].TOD, At(13, 2).TOD);
}

TEST_F(BridgeSections, UnseenCarsOtherRunsAndUnknownSectionsChangeNothingButCount)
{
    // The quotes in the pattern make sure that the car number alone is replaced.
    Send("SectionTime", QByteArray(SectionJson(1, 71, 30000000, 0)).replace("\"12\"", "\"99\""));
    Send("SectionTime", QByteArray(SectionJson(2, 71, 30000000, 0)).replace("1001", "77"));
    // Id 79 has no row in the Section mirror, so no name and no index can be found for it.
    Send("SectionTime", SectionJson(3, 79, 30000000, 0));
    Send("SectionTime", R"({"SectionId":71,"RunId":1001,"CarNo":"12","Time":1})");
    Send("SectionTime", R"([{"Id":5}])");
    // The lap count is far outside what the lap list accepts, so this one is reported.
    Send("SectionTime", SectionJson(4, 71, 30000000, 25000));
    // All six messages are counted, whether or not they could be used.
    EXPECT_EQ(module->SectionTimesCount, 6);
    EXPECT_EQ(CarIndex("99"), -1);
    // The list was not stretched to 25000 laps.
    EXPECT_LE(Car().LapTimes.length(), 2);
    EXPECT_EQ(Rows("SectionTime"), 4);
    EXPECT_EQ(LogRows(), 0);
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR Updating SectionTime LapCount (5) =25000)")));
}

TEST_F(BridgeSections, BulkTransferSkipsTheBestSectionStepsButWritesTheRow)
{
    // A value other than 0 marks the bulk transfer as running.
    module->StartGetSectionTimes = 1;
    Car().CurrentLapNumber = 5; // bests are taken up to the lap in progress
    Send("SectionTime", SectionJson(1, 71, 30000000, 0, ",\"FlagState\":0"));
    EXPECT_EQ(LogRows(), 1);
    EXPECT_EQ(At(1, 0).SectionTime, 30000);
    // The list of best sections may still be empty at this point, so its length is checked before
    // element 0 is read.
    const int32_t bestDuring = Car().OptimalLap.Sections.length() > 0 ? Car().OptimalLap.Sections[0].SectionTime : 0;
    EXPECT_EQ(bestDuring, 0);
    module->StartGetSectionTimes = 0;
    // A new lap after the transfer: its 29000 ticks become the best, and the 30000 received during
    // the transfer left no trace there.
    Send("SectionTime", SectionJson(2, 71, 29000000, 1, ",\"FlagState\":0"));
    ASSERT_GT(Car().OptimalLap.Sections.length(), 0);
    EXPECT_EQ(Car().OptimalLap.Sections[0].SectionTime, 29000);
}

TEST_F(BridgeSections, PitLaneLogHasOneEntryPerStopAtTheSectionsLap)
{
    LiveTrackData.ControlLine = QStringLiteral("SF");
    LiveTrackData.PitControlLine = QStringLiteral("SF");
    // LapCount 4 is lap 5. The next message has the same lap and overwrites 40000 with 41000;
    // LapCount 11 then makes a second entry, for lap 12.
    Send("SectionTime", SectionJson(1, 73, 40000000, 4));
    Send("SectionTime", SectionJson(1, 73, 41000000, 4)); // the same stop, corrected
    Send("SectionTime", SectionJson(2, 73, 42000000, 11));
    LiveSessionInfo.TrackStatus = QStringLiteral("K"); // a checkered pit lane is no stop
    Send("SectionTime", SectionJson(3, 73, 43000000, 20));
    const DynArray<TSectionTimes>& log = Car().SectionTimes;
    ASSERT_EQ(log.length(), 2);
    EXPECT_EQ(log[0].Lap, 5);
    EXPECT_EQ(log[0].SectionTime, 41000);
    EXPECT_EQ(log[1].Lap, 12);
    EXPECT_EQ(log[1].SectionName, QStringLiteral("L2"));
    // The time sent under the checkered flag would have made this 21.
    EXPECT_EQ(Car().LastPitLap, 12);
}

// Works on the base without the sections and the car, so the order and the list of competitors
// start empty, which some checks rely on.
class BridgeFlags : public BridgeDecoderTest {};

TEST_F(BridgeFlags, FlagPeriodsRowsListAndStart)
{
    TSessionInfo& s = LiveSessionInfo;
    s.TimeResolution = 1;
    // Midnight of day 20000 after 1970, the same instant from which the flag helper counts its
    // seconds.
    s.StartDateTime = 20000 + kUnixEpochDateTime;
    s.TrackStatus = QStringLiteral("Y");
    s.YellowTime = 12.3455;
    // Builds one Flag record. A negative endS means an open period and writes null; `state` fills
    // both FlagState and TrackState.
    auto flag = [](const char* id, double startS, double endS, int state, int64_t run = 1001) {
        // The cast drops fractions, so starts and ends are whole seconds.
        const auto units = [](double sec) { return QByteArray::number(qlonglong((int64_t(20000) * 86400 + int64_t(sec)) * kKestraUnitsPerSecond)); };
        return QByteArray("{\"Id\":\"") + id + "\",\"FlagStartTime\":" + units(startS) + ",\"FlagEndTime\":"
            + (endS < 0 ? QByteArray("null") : units(endS)) + ",\"FlagState\":" + QByteArray::number(state)
            + ",\"TrackState\":" + QByteArray::number(state) + ",\"RunId\":" + QByteArray::number(qlonglong(run)) + "}";
    };
    Send("Flag", flag("F-1", 0, 90, 0));
    Send("Flag", flag("F-2", 90, -1, 1)); // the yellow shown, still open
    // 90 s are 90000 ticks, or 15F90 in hexadecimal, which is what the heartbeat check after this
    // looks for. The literal there is split because "\xA6" would otherwise take the digits that
    // follow as part of its escape.
    EXPECT_EQ(s.FlagStartTime, 90.0); // whole ticks of the session
    // "$X" re-serves it in ticks.
    EXPECT_TRUE(ZevloRPHeartbeat(s, LiveTrackData, 0).contains("\xA6" "15F90\xA6"));
    Send("Flag", flag("F-2", 90, 150, 1)); // its end: the row edited, no second element
    Send("Flag", flag("F-3", 150, -1, 6));
    Send("Flag", flag("F-4", 200, -1, 9));
    Send("Flag", flag("F-5", 300, -1, 1, 77)); // another run: mirrored only

    ASSERT_EQ(FlagList.length(), 4);
    const QStringList names {FlagList[0].TrackStatus, FlagList[1].TrackStatus, FlagList[2].TrackStatus,
                             FlagList[3].TrackStatus};
    // The order is that of arrival; F-2, edited later, keeps its second place. State 9 has no
    // name.
    EXPECT_EQ(names, (QStringList {"Green", "Yellow", "Warm", "UNKNOWN"}));
    // 12.3455 s are 12345.5 ticks, and the half goes to the even 12346.
    EXPECT_EQ(FlagList[1].YellowTime, 12346);
    EXPECT_EQ(FlagList[1].LeaderLap, 0); // fewer than two entries in the order
    // The mirror has all five flags, run 77 included; FlagTimes has the four of the followed run.
    EXPECT_EQ(Rows("Flag"), 5);
    lv::Table& t = *tblFlagTimes;
    EXPECT_EQ(t.recordCount(), 4);
    // The key is a floating-point date-time, so it is computed with the same conversion from feed
    // units and not typed in.
    ASSERT_TRUE(t.locate(u"TOD", {KestraUnitsToDateTime(double((int64_t(20000) * 86400 + 90) * kKestraUnitsPerSecond))}));
    EXPECT_NEAR(t.asDouble(u"Duration"), 60.0, 1e-6);
    EXPECT_EQ(t.asText(u"TrackStatus"), QStringLiteral("Yellow"));
    ASSERT_TRUE(t.locate(u"TOD", {KestraUnitsToDateTime(double((int64_t(20000) * 86400 + 150) * kKestraUnitsPerSecond))}));
    // F-3 is still open. That F-4 started at 200 s does not give it an end.
    EXPECT_EQ(t.asDouble(u"Duration"), 0.0);

    // With a leader in the order the new period takes its lap.
    const int32_t leader = FindOrAddCompetitor(QStringLiteral("7"), -1, true);
    LiveCompetitors[leader].CurrentLapNumber = 33;
    // The leader stands at index 1, so two elements are needed for the order to have one.
    Scoreboards[0].setLength(2);
    Scoreboards[0][1] = TScoreboard {leader, 0};
    Send("Flag", flag("F-6", 400, -1, 0));
    ASSERT_EQ(FlagList.length(), 5);
    EXPECT_EQ(FlagList[4].LeaderLap, 33);

    // The last period as the bridge sends it while it runs: an end time of 0 is
    // no end (not 1 January 1970), so the period is open and lasts 0 so far.
    s.TrackStatus = QStringLiteral("K");
    // The helper writes null for an open end; it is turned into the 0 that the bridge sends.
    Send("Flag", QByteArray(flag("F-7", 500, -1, 4)).replace("null", "0"));
    ASSERT_EQ(FlagList.length(), 6);
    EXPECT_EQ(FlagList[5].TrackStatus, QStringLiteral("Checkered"));
    ASSERT_TRUE(t.locate(u"TOD", {KestraUnitsToDateTime(double((int64_t(20000) * 86400 + 500) * kKestraUnitsPerSecond))}));
    EXPECT_EQ(t.asDouble(u"Duration"), 0.0);
    EXPECT_EQ(s.FlagStartTime, 500.0);
    lv::Table& mirror = Mirror("Flag");
    ASSERT_TRUE(mirror.locate(u"Id", {QStringLiteral("F-7")}));
    // The 0 is stored as null, not as a date.
    EXPECT_TRUE(mirror.isNull(u"FlagEndTime"));
    // Reading 0 as an end would give a duration reaching back to 1970, hence the look at all rows
    // for a negative one.
    for (bool more = t.first(); more && !t.eof(); more = t.next())
        EXPECT_GE(t.asDouble(u"Duration"), 0.0);
}

TEST_F(BridgeFlags, PitStopTimesAndNullPassMembersKeepTheirColumns)
{
    Send("PitStop", R"({"Id":1,"RunId":1001,"CarNo":"12","PitStopTime":8000000,"PitLaneTime":30000000,"Lap":12})");
    // Neither 0 nor 2147483647 counts as a time, so the first record's times stay, while Lap in
    // the same message does move to 13. The row is found by its Id alone.
    Send("PitStop", R"({"Id":1,"PitStopTime":0,"PitLaneTime":2147483647,"Lap":13})");
    // A negative time and a text are likewise left out.
    Send("PitStop", R"({"Id":1,"PitStopTime":-5,"PitLaneTime":"x"})");
    lv::Table& p = Mirror("PitStop");
    ASSERT_TRUE(p.locate(u"Id", {1}));
    EXPECT_EQ(p.asInt64(u"PitStopTime"), 8000000);
    EXPECT_EQ(p.asInt64(u"PitLaneTime"), 30000000);
    EXPECT_EQ(p.asInt(u"Lap"), 13);

    Send("RacePass", R"({"Id":5,"RunId":1001,"CarNo":"12","CarNoPassed":"7","Lap":3,"ForPosition":true,"Position":4})");
    // A null keeps the "7" already stored; the lap beside it is updated.
    Send("RacePass", R"({"Id":5,"CarNoPassed":null,"Lap":4})");
    Send("RacePass", R"({"Id":6,"CarNo":"9"})", '+');
    lv::Table& r = Mirror("RacePass");
    ASSERT_TRUE(r.locate(u"Id", {5}));
    EXPECT_EQ(r.asText(u"CarNoPassed"), QStringLiteral("7"));
    EXPECT_EQ(r.asInt(u"Lap"), 4);
    EXPECT_EQ(Rows("RacePass"), 2);
    // The records name cars 12, 7 and 9, yet pit stops and passes add no competitor.
    EXPECT_EQ(LiveCompetitors.length(), 0);
}
