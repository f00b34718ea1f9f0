// The Results decoder through the module's dispatch: its mirror rows (nested
// driver, team and oval-qualifying laps), the car's standing read back from
// the row, and the step traps.
#include "BridgeTestSupport.h"

#include "bridge/Decoders.h"
#include "bridge/MirrorDatabase.h"
#include "feed/FeedGlobals.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/DbTable.h"

#include <QTemporaryDir>

namespace {

// Drives the decoder with text lines, as the feed would, and checks what it leaves in
// LiveCompetitors and in the mirror tables. Both are global or shared state, so the model is reset
// before and after a test.
class BridgeResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetModelState();
        ASSERT_TRUE(m_dir.isValid());
        // The trailing slash is needed because file names are appended to this folder as plain
        // text.
        ProgramFolder = m_dir.path() + QStringLiteral("/");
        RegisterBridgeDecoders();
        module = std::make_unique<TTestModule>(m_dir.path());
        // The same number is the default run of Results(), so its records belong to the followed
        // run unless a test passes another one.
        module->activeRunId = 1001;
        // One tick is a millisecond here: a Diff of 1500000 microseconds becomes 1500.
        LiveSessionInfo.TimeResolution = 1;
        LiveSessionInfo.NullTime = 3;
        // Three lines: the Results record does not stand in for the crossings.
        for (const char* line : {"SF", "T1", "T2"})
            GetTimeLineIndex(QString::fromLatin1(line), true);
        // ResultsPrecision is a global, so the old value is kept for TearDown. Three decimals give
        // texts such as "1.500".
        m_precision = ResultsPrecision;
        ResultsPrecision = 3;
    }
    void TearDown() override
    {
        ResultsPrecision = m_precision;
        module.reset();
        ResetModelState();
    }
    // Id and RunId are always written, and `members` is spliced in after them without braces or a
    // leading comma. With the default id and run, repeated calls reach the same mirror row.
    void Results(const QByteArray& members, int id = 501, int run = 1001)
    {
        module->Feed("*Kestra.Data.Results:{\"Id\":" + QByteArray::number(id) + ",\"RunId\":" + QByteArray::number(run)
                     + (members.isEmpty() ? QByteArray() : "," + members) + "}\r\n");
    }
    // The pointer leads into LiveCompetitors, so it holds only while that array keeps its elements
    // in place. Tests that keep it across records feed the same car again.
    TCompetitorInfo* Car(const char* number)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, false);
        return i < 0 ? nullptr : &LiveCompetitors[i];
    }
    // The table carries its own cursor: a value read from it belongs to the row that the last
    // locate() found, so locate before reading.
    lv::Table* Table(const char16_t* name) { return module->KestraDatabase.Table(name); }

    // Declared before the module so that it is destroyed after it; the folder outlives the object
    // that was given its path.
    QTemporaryDir m_dir;
    std::unique_ptr<TTestModule> module;
    int32_t m_precision = 0;
};

} // namespace

TEST_F(BridgeResults, StandingFromTheRowAndALaterRecordKeepsItsEarlierValues)
{
    Results(R"("CarNo":"7","Transponder":[4711,5],"Equipment":"D","StartPosition":4,"LiveRank":2,"Rank":3,"Laps":20,)"
            R"("Diff":{"Time":1500000,"Laps":0},"Gap":{"Time":250000,"Laps":2},"BestLap":{"Time":-5,"Number":7},)"
            R"("LastLap":{"Time":90123456},"TotalTime":1800000000,"Marker":7,"Status":"Active","OffTrack":true,)"
            R"("PitStops":{"Total":2,"LapsSincePit":3},"Points":{"Driver":12,"Entrant":4,"Engine":2},)"
            R"("NonTow":{"Time":89000000,"Lap":5,"Rank":1},"RacePasses":{"Total":9,"Passed":4},)"
            R"("Telemetry":{"OvertakeRemaining":33,"TireType":1},"EntrantId":300)");
    TCompetitorInfo* c = Car("7");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Make, QStringLiteral("D"));
    ASSERT_GE(c->DriverIds.length(), 12);
    EXPECT_EQ(c->DriverIds[3], QStringLiteral("D"));
    EXPECT_EQ(c->DriverIds[8], QStringLiteral("12C"));
    EXPECT_EQ(c->StartPosition, 4);
    EXPECT_EQ(c->LiveRank, 2);
    EXPECT_EQ(c->Rank, 3);
    // The record has StartPosition 4, LiveRank 2 and Rank 3, so the 3 shows that this value
    // follows "Rank".
    EXPECT_EQ(c->QualifyingRank, 3);
    EXPECT_EQ(c->Laps, 20);
    // One more than the 20 completed laps: the lap in progress.
    EXPECT_EQ(c->CurrentLapNumber, 21);
    EXPECT_EQ(c->TimeBLeader, 1500);
    EXPECT_EQ(c->LapsBLeader, 0);
    // With 0 laps behind, the text is the time: 1500 ticks at three decimals.
    EXPECT_EQ(c->DiffText, QStringLiteral("1.500"));
    EXPECT_EQ(c->LapsBPrec, 2);
    // Whole laps win over the time in the text, although the 250 ticks are still stored beside it.
    EXPECT_EQ(c->GapText, QStringLiteral("2 L"));
    EXPECT_EQ(c->TimeBPrec, 250);
    // A negative time is stored as 0, in the mirror row too, while the lap number that came with
    // it is kept.
    EXPECT_EQ(c->BestLapTime, 0);
    EXPECT_EQ(c->FastLap, 7);
    // 90,123.456 ms rounds to 90,123; half a tick goes to the even one.
    EXPECT_EQ(c->LastLapTime, 90123);
    EXPECT_EQ(c->ElapsedTime, 1800000);
    EXPECT_EQ(c->LapStatus, QStringLiteral("P"));
    // The word "Active" is not copied to the car, which had no status yet.
    EXPECT_EQ(c->Status, QStringLiteral("IN PIT"));
    EXPECT_TRUE(c->OffTrack);
    EXPECT_EQ(c->PitStops, 2);
    // Derived as laps minus laps since the stop: 20 - 3 = 17.
    EXPECT_EQ(c->LastPitLap, 17);
    EXPECT_EQ(c->DriverPoints, 12);
    EXPECT_EQ(c->DriverPointsTotal, 12);
    EXPECT_EQ(c->EntrantPoints, 4);
    EXPECT_EQ(c->NonTowTime, 89000);
    EXPECT_EQ(c->RacePassesPassed, 4);
    EXPECT_EQ(c->PushToPass, 33);
    EXPECT_EQ(c->TireType, QStringLiteral("A"));
    lv::Table* r = Table(u"Results");
    ASSERT_TRUE(r->locate(u"Id;RunId", {501, 1001}));
    // "Transponder" came as an array, [4711,5]; its first element is the one stored.
    EXPECT_EQ(r->asInt64(u"Transponder"), 4711);
    EXPECT_EQ(r->asInt64(u"BestLapTime"), 0);

    // A record with only "Rank": the row's earlier laps, gaps and times are applied again.
    c->Laps = 0;
    // The car's values are wiped by hand, since leftovers of the first record would satisfy the
    // checks without being applied again.
    c->DiffText.clear();
    c->LastLapTime = 0;
    c->Status = QStringLiteral("Running");
    Results(R"("Rank":1)");
    EXPECT_EQ(c->Rank, 1);
    EXPECT_EQ(c->Laps, 20);
    EXPECT_EQ(c->DiffText, QStringLiteral("1.500"));
    EXPECT_EQ(c->LastLapTime, 90123);
    // "Active" leaves a status that is set.
    EXPECT_EQ(c->Status, QStringLiteral("Running"));
    EXPECT_EQ(r->recordCount(), 1);

    // Unlike "Active", "Finished" replaces a status that is set. A PitLastLap in the record is
    // taken as it is, instead of the 17 worked out before.
    Results(R"("Status":"Finished","Marker":2,"PitStops":{"PitLastLap":11})");
    EXPECT_EQ(c->Status, QStringLiteral("Finished"));
    EXPECT_EQ(c->LapStatus, QStringLiteral("T"));
    EXPECT_EQ(c->LastPitLap, 11);
}

TEST_F(BridgeResults, TyresPitLapsAndDiffLaps)
{
    struct Case {
        const char* members;
        const char* tire;
        int64_t lastPitLap;
        const char* diff;
    };
    // Codes 3 and 9 both give "U". Two laps beat a Diff time of 1. A time of 2147483647, the
    // largest 32-bit value, gives no text. 1234500 microseconds are 1234.5 ticks, which go to the
    // even 1234 and read "1.234".
    const Case cases[] = {
        {R"("Telemetry":{"TireType":3},"Laps":20,"Diff":{"Laps":2,"Time":1})", "U", 0, "2 L"},
        {R"("Telemetry":{"TireType":9},"Laps":20,"PitStops":{"LapsSincePit":3})", "U", 17, ""},
        {R"("Telemetry":{"TireType":2},"Diff":{"Time":2147483647})", "W", 0, ""},
        {R"("Telemetry":{"TireType":0},"Diff":{"Time":1234500})", "P", 0, "1.234"},
    };
    // The counter serves as record Id and as car number, so a case starts with a new row and a new
    // car and inherits nothing from the one before.
    int id = 600;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.members);
        ++id;
        const QByteArray number = QByteArray::number(id);
        Results("\"CarNo\":\"" + number + "\"," + k.members, id);
        TCompetitorInfo* c = Car(number.constData());
        ASSERT_TRUE(c);
        EXPECT_EQ(c->TireType, QLatin1String(k.tire));
        // Laps alone give no pit lap: the first case has 20 laps but no LapsSincePit and stays at
        // 0.
        EXPECT_EQ(c->LastPitLap, k.lastPitLap);
        EXPECT_EQ(c->DiffText, QLatin1String(k.diff));
    }
}

TEST_F(BridgeResults, DriverTeamAndOvalQualifyingRows)
{
    Results(R"("CarNo":"9","Driver":{"Id":401,"FirstName":"Ana","LastName":"Lind","Hometown":"Oslo","License":"Rookie"},)"
            R"("Team":{"Id":201,"Name":"Blue"},"OvalQualifying":{"Times":{"0":40000000,"1":39500000},"Speeds":{"0":220.5,"1":222.25},)"
            R"("TotalTime":70000000,"OvalDHQualifying":{"1":{"Rank":2},"TotalTime":79500000}})");
    TCompetitorInfo* c = Car("9");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->DriverName, QStringLiteral("Ana Lind"));
    EXPECT_TRUE(c->IsRookie);
    EXPECT_EQ(c->HomeTown, QStringLiteral("Oslo"));
    EXPECT_EQ(c->DriverIds[1], QStringLiteral("191"));
    EXPECT_EQ(c->TeamName, QStringLiteral("Blue"));
    EXPECT_EQ(c->DriverIds[6], QStringLiteral("C9"));
    // The total nested in OvalDHQualifying, 79500000, wins over the outer 70000000.
    EXPECT_EQ(c->QTime, 79500);
    lv::Table* laps = Table(u"Lap");
    // The keys "0" and "1" become the LapCount of the rows. Heat "1" shares row 1 with the second
    // lap, so there is no third row.
    EXPECT_EQ(laps->recordCount(), 2);
    ASSERT_TRUE(laps->locate(u"RunId;CarNo;LapCount", {1001, QStringLiteral("9"), 1}));
    // Mirror rows keep the feed's microseconds; ticks are used on the car.
    EXPECT_EQ(laps->asInt64(u"LapTime"), 39500000);
    EXPECT_DOUBLE_EQ(laps->asDouble(u"LapSpeed"), 222.25);

    // A driver of Id -1: the car's DriverId stays, the driver row is written all the same.
    Results(R"("Driver":{"Id":-1,"FirstName":"X"},"OvalQualifying":{"OvalDHQualifying":{"1":{"Rank":5,"Diff":10},"2":{"Rank":6},"TotalTime":90000000}})");
    lv::Table* r = Table(u"Results");
    ASSERT_TRUE(r->locate(u"Id;RunId", {501, 1001}));
    EXPECT_EQ(r->asInt64(u"DriverId"), 401);
    EXPECT_TRUE(Table(u"Driver")->locate(u"Id", {-1}));
    // Two heats: lap rows 1 and 2, and their total replaces the outer one.
    EXPECT_EQ(laps->recordCount(), 3);
    // This record had no CarNo, yet its laps are filed under car 9, the number known from the
    // earlier record of the same key.
    ASSERT_TRUE(laps->locate(u"RunId;CarNo;LapCount", {1001, QStringLiteral("9"), 1}));
    EXPECT_EQ(laps->asInt(u"LapRank"), 5);
    EXPECT_EQ(laps->asInt(u"DiffTime"), 10);
    EXPECT_EQ(r->asInt64(u"OvalQualifyingTotalTime"), 90000000);
    EXPECT_EQ(c->QTime, 90000);
}

TEST_F(BridgeResults, ADriverWithoutAHomeTownStillUpdatesTheCar)
{
    // The row is posted with a first name and no hometown, and the record then names the driver by
    // Id alone, so the name has to come from this table.
    lv::Table* drivers = Table(u"Driver");
    ASSERT_TRUE(drivers->append());
    drivers->setInt(u"Id", 402);
    drivers->setText(u"FirstName", QStringLiteral("Bo"));
    ASSERT_TRUE(drivers->post());
    // Rank and Laps show that the empty hometown does not end the update early.
    Results(R"("CarNo":"3","Driver":{"Id":402},"Rank":4,"Laps":8)");
    TCompetitorInfo* c = Car("3");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->DriverName, QStringLiteral("Bo"));
    EXPECT_TRUE(c->HomeTown.isEmpty());
    EXPECT_EQ(c->Rank, 4);
    EXPECT_EQ(c->Laps, 8);
}

TEST_F(BridgeResults, FailingStepsLogTheirLinesAndTheNextStepRuns)
{
    // Sets the values that the car must fall back to when the next post fails.
    Results(R"("CarNo":"5","Rank":2,"Laps":1)");
    // Laps beyond 32 bits: the row is not posted, its step says so, and the
    // next step applies the row as it stood.
    Results(R"("CarNo":"5","Rank":6,"Laps":5000000000,"Status":"Finished")");
    TCompetitorInfo* c = Car("5");
    ASSERT_TRUE(c);
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR Posting Result Laps (")));
    // Rank 6 was valid by itself, but it shared a row with the failing Laps, so nothing of that
    // record reaches the car.
    EXPECT_EQ(c->Rank, 2);
    EXPECT_EQ(c->Laps, 1);
    // A record without a car number for a new row: its step says so, no car changes.
    const int32_t cars = LiveCompetitors.length();
    // Id 502 has no earlier row that could supply the car number, unlike the Rank-only record sent
    // for 501 in the first test.
    Results(R"("Rank":1,"Status":"Finished")", 502);
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR Posting Result ")));
    EXPECT_EQ(LiveCompetitors.length(), cars);
}

TEST_F(BridgeResults, RecordsThatNameNoCarOrAnotherRunChangeNoCar)
{
    Results(R"("CarNo":"5","Rank":2)");
    const int32_t cars = LiveCompetitors.length();
    Results(R"("CarNo":"8","Rank":1)", 501, 77);
    Results(R"("CarNo":"","Rank":1)", 503);
    // Fed directly because Results() cannot leave out the Id or make it text. Both lines carry
    // rank 9, which would show on car 5 if either were applied.
    module->Feed("*Kestra.Data.Results:{\"RunId\":1001,\"CarNo\":\"5\",\"Rank\":9}\r\n");
    module->Feed("*Kestra.Data.Results:{\"Id\":\"x\",\"RunId\":1001,\"Rank\":9}\r\n");
    EXPECT_EQ(LiveCompetitors.length(), cars);
    EXPECT_EQ(Car("5")->Rank, 2);
    // The other run's record is mirrored under its own key.
    EXPECT_TRUE(Table(u"Results")->locate(u"Id;RunId", {501, 77}));
}
