// The Lap and LineCrossing decoders through the module's dispatch: the lap
// record and its SessionLog row, the crossing's line state, lap and line
// filing, passes, the LineCrossingLog row, and the records refused.
#include "BridgeTestSupport.h"

#include "bridge/Decoders.h"
#include "bridge/MirrorDatabase.h"
#include "model/Crossings.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/DbTable.h"

#include <QTemporaryDir>

namespace {

class BridgeLaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetModelState();
        ASSERT_TRUE(m_dir.isValid());
        ProgramFolder = m_dir.path() + QStringLiteral("/");
        DatabaseFolder = ProgramFolder + QStringLiteral("db/");
        QDir().mkpath(DatabaseFolder);
        RegisterBridgeDecoders();
        module = std::make_unique<TTestModule>(m_dir.path());
        module->activeRunId = 1001;
        TSessionInfo& s = LiveSessionInfo;
        s.TimeResolution = 1;
        s.NullTime = 3;
        s.RunType = QStringLiteral("R");
        s.SessionCode = QStringLiteral("R1.L");
        // Lines SF (the control line), T1, T2 and the loops that name them.
        for (const char* name : {"SF", "T1", "T2"})
            GetTimeLineIndex(QString::fromLatin1(name), true);
        LiveTrackData.ControlLineIndex = 0;
        LiveTrackData.PitControlLineIndex = -1;
        lv::Table* loops = module->KestraDatabase.Table(u"Loop");
        ASSERT_TRUE(loops);
        int id = 51;
        for (const char* name : {"SF", "T1", "T2"}) {
            ASSERT_TRUE(loops->append());
            loops->setInt(u"Id", id++);
            loops->setText(u"Name", QString::fromLatin1(name));
            ASSERT_TRUE(loops->post());
        }
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("laps.abs"), true));
    }
    void TearDown() override
    {
        module.reset();
        CloseSessionDatabases();
        ResetModelState();
    }
    void Lap(const QByteArray& json) { module->Feed("+Kestra.Data.Lap:" + json + "\r\n"); }
    void Crossing(const QByteArray& json) { module->Feed("+Kestra.Data.LineCrossing:" + json + "\r\n"); }
    // A crossing of the followed run: car, loop, elapsed text, lap count and more members.
    void Cross(int id, const char* car, int loop, const char* elapsed, int lapCount, const QByteArray& more = {})
    {
        Crossing(QByteArray("{\"Id\":") + QByteArray::number(id) + ",\"RunId\":1001,\"CarNo\":\"" + car
                 + "\",\"LoopId\":" + QByteArray::number(loop) + ",\"ElapsedTime\":\"" + elapsed
                 + "\",\"LineCrossingTimeTicks\":17184600000000000,\"LapCount\":" + QByteArray::number(lapCount) + more
                 + "}");
    }
    TCompetitorInfo* Car(const char* number)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, false);
        return i < 0 ? nullptr : &LiveCompetitors[i];
    }
    int64_t Rows(lv::Table* t, const QString& car)
    {
        int64_t n = 0;
        for (bool ok = t->first(); ok && !t->eof(); ok = t->next())
            n += t->asText(u"Number") == car;
        return n;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TTestModule> module;
};

} // namespace

TEST_F(BridgeLaps, LapWithoutIdCountsOnlyAndANonObjectCountsNothing)
{
    Lap(R"({"RunId":1001,"CarNo":"7","LapCount":3,"LapTime":90000000})");
    EXPECT_EQ(module->LapCount, 1);
    EXPECT_FALSE(Car("7"));
    EXPECT_EQ(module->KestraDatabase.Table(u"Lap")->recordCount(), 0);
    Lap("[1,2]");
    EXPECT_EQ(module->LapCount, 1);
    // Another run's lap is mirrored and counted, nothing more.
    Lap(R"({"Id":9,"RunId":77,"CarNo":"7","LapCount":3})");
    EXPECT_EQ(module->LapCount, 2);
    EXPECT_FALSE(Car("7"));
    EXPECT_EQ(module->KestraDatabase.Table(u"Lap")->recordCount(), 1);
}

TEST_F(BridgeLaps, LapFillsItsRecordAndALowerLapLeavesTheLatestFields)
{
    Lap(R"({"Id":1,"RunId":1001,"ResultId":501,"CarNo":"7","LapCount":5,"ElapsedTime":"0:07:30.25","EntryTime":17184600000000000,)"
        R"("LapTime":90125000,"Pit":false,"FlagState":0,"LeaderLap":5,"TireType":1,"Telemetry":{"OvertakeRemaining":40},)"
        R"("Diff":{"Time":1500000,"Laps":0},"Gap":{"Time":250000,"Laps":0}})");
    TCompetitorInfo* c = Car("7");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->LapTimes.length(), 6);
    const TLapTimes& L = c->LapTimes[5];
    EXPECT_EQ(L.Lap, 5);
    EXPECT_EQ(L.ElapsedTime, 450250);
    EXPECT_EQ(L.LapTime, 90125);
    // 2024-06-15 14:00:00 UTC: its time of day.
    EXPECT_EQ(L.TOD, 14 * 3600 * 1000);
    EXPECT_EQ(L.LapStatus, QStringLiteral("T"));
    EXPECT_EQ(L.TrackStatus, QStringLiteral("Green"));
    EXPECT_EQ(L.TireType, QStringLiteral("Alternate"));
    EXPECT_EQ(L.OTRemain, 40);
    EXPECT_EQ(L.LeaderLap, 5);
    EXPECT_EQ(c->ResultId, 501);
    EXPECT_EQ(c->Laps, 5);
    EXPECT_EQ(c->LastLapTime, 90125);
    EXPECT_EQ(c->ElapsedTime, 450250);
    EXPECT_EQ(c->DiffText, QStringLiteral("1.500"));
    EXPECT_EQ(c->GapText, QStringLiteral("0.250"));
    EXPECT_EQ(c->PushToPass, 40);

    Lap(R"({"Id":2,"RunId":1001,"CarNo":"7","LapCount":3,"ElapsedTime":"0:04:30","EntryTime":17184600000000000,)"
        R"("LapTime":89000000,"Pit":true,"FlagState":1,"Telemetry":{"OvertakeRemaining":50}})");
    EXPECT_EQ(c->LapTimes[3].LapTime, 89000);
    EXPECT_EQ(c->LapTimes[3].LapStatus, QStringLiteral("P"));
    EXPECT_EQ(c->LapTimes[3].TrackStatus, QStringLiteral("Yellow"));
    EXPECT_EQ(c->Laps, 5);
    EXPECT_EQ(c->LastLapTime, 90125);
    EXPECT_EQ(c->PushToPass, 40);

    // One SessionLog row per lap, not written again for the same lap.
    Lap(R"({"Id":1,"RunId":1001,"CarNo":"7","LapCount":5,"LapTime":1})");
    ASSERT_TRUE(tblSessionLog);
    EXPECT_EQ(Rows(tblSessionLog, QStringLiteral("7")), 2);
    ASSERT_TRUE(tblSessionLog->locate(u"SessionCode;Number;Laps", {QStringLiteral("R1.L"), QStringLiteral("7"), 3}));
    EXPECT_EQ(tblSessionLog->asText(u"Status"), QStringLiteral("In Pit"));
    EXPECT_EQ(tblSessionLog->asInt(u"LapTime"), 89000);
    ASSERT_TRUE(tblSessionLog->locate(u"SessionCode;Number;Laps", {QStringLiteral("R1.L"), QStringLiteral("7"), 5}));
    EXPECT_EQ(tblSessionLog->asInt(u"TimeBLeader"), 1500);
    EXPECT_EQ(tblSessionLog->asInt(u"TimeBPrec"), 250);
    EXPECT_EQ(tblSessionLog->asInt(u"LeaderLap"), 5);
    EXPECT_EQ(tblSessionLog->asInt(u"PushToPass"), 40);
    // The edit of lap 5 kept the row's earlier members (its "Pit", its tyre).
    EXPECT_EQ(c->LapTimes[5].LapTime, 0);
    EXPECT_EQ(c->LapTimes[5].TireType, QStringLiteral("Alternate"));
    EXPECT_EQ(module->LapCount, 3);
}

TEST_F(BridgeLaps, LapTextsTyresAndFlags)
{
    struct Case {
        const char* members;
        const char* diff;
        const char* gap;
        const char* tire;
        const char* flag;
        const char* carFlag; // the car's status: the flag's letter, as a feed car has it
    };
    const Case cases[] = {
        {R"("Diff":{"Time":1500000,"Laps":2},"Gap":{"Time":0,"Laps":1},"TireType":0,"FlagState":6)", "2L", "1L", "Primary", "Warm", "U"},
        {R"("Diff":{"Time":1234567,"Laps":0},"Gap":{"Time":-500,"Laps":0},"TireType":2,"FlagState":4)", "1.235", "-0.001", "Wets", "Checkered", "K"},
        // No "Diff" or "Gap": the texts stay as they were.
        {R"("Telemetry":{"TireType":3},"TireType":1,"FlagState":9)", "", "", "Unknown", "UNKNOWN", "U"},
        // TireType 4 leaves the lap's tyre as the first record set it.
        {R"("TireType":4,"FlagState":5)", "", "", "Alternate", "Cold", "C"},
    };
    int id = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.members);
        ++id;
        if (id == 4)
            Lap(R"({"Id":99,"RunId":1001,"CarNo":"4","LapCount":1,"TireType":1})");
        Lap(QByteArray("{\"Id\":") + QByteArray::number(id) + ",\"RunId\":1001,\"CarNo\":\"" + QByteArray::number(id)
            + "\",\"LapCount\":1," + k.members + "}");
        TCompetitorInfo* c = Car(QByteArray::number(id).constData());
        ASSERT_TRUE(c);
        ASSERT_GE(c->LapTimes.length(), 2);
        EXPECT_EQ(c->LapTimes[1].Diff, QLatin1String(k.diff));
        EXPECT_EQ(c->LapTimes[1].Gap, QLatin1String(k.gap));
        EXPECT_EQ(c->LapTimes[1].TireType, QLatin1String(k.tire));
        EXPECT_EQ(c->LapTimes[1].TrackStatus, QLatin1String(k.flag));
        EXPECT_EQ(c->TrackStatus, QLatin1String(k.carFlag));
    }

    // The standing's texts (a Results object's) stay when the next lap brings none.
    TCompetitorInfo* c = Car("2");
    ASSERT_TRUE(c);
    c->DiffText = QStringLiteral("3 L");
    c->GapText = QStringLiteral("0.750");
    Lap(R"({"Id":20,"RunId":1001,"CarNo":"2","LapCount":2,"LapTime":90000000,"FlagState":0})");
    EXPECT_EQ(c->Laps, 2);
    EXPECT_EQ(c->DiffText, QStringLiteral("3 L"));
    EXPECT_EQ(c->GapText, QStringLiteral("0.750"));
    EXPECT_EQ(c->TrackStatus, QStringLiteral("G"));
}

TEST_F(BridgeLaps, LapsAndCrossingsBeyondTheLapLimitAreRefusedWithoutAList)
{
    for (const char* count : {"25000", "2147483647", "-3"}) {
        SCOPED_TRACE(count);
        Lap(QByteArray(R"({"Id":5,"RunId":1001,"CarNo":"8","LapTime":1,"LapCount":)") + count + "}");
        Crossing(QByteArray(R"({"Id":6,"RunId":1001,"CarNo":"8","LoopId":52,"ElapsedTime":"10","LapCount":)") + count + "}");
        const TCompetitorInfo* c = Car("8");
        if (c) {
            EXPECT_LE(c->LapTimes.length(), 1);
        }
    }
    EXPECT_EQ(module->LapCount, 3);
    EXPECT_EQ(module->LineCrossingsCount, 3);
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR Lap lap 25000 beyond 20000")));
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR LineCrossing lap 25001 beyond 20000")));
    // Without an Id the message's own count stands, the largest 64-bit one too:
    // the crossing's lap, one more, is held at 32 bits.
    Crossing(R"({"RunId":1001,"CarNo":"8","LoopId":52,"ElapsedTime":"10","LapCount":9223372036854775807})");
    EXPECT_EQ(module->LineCrossingsCount, 4);
    const TCompetitorInfo* c = Car("8");
    ASSERT_TRUE(c);
    EXPECT_LE(c->LapTimes.length(), 1);
    // The mirror keeps the record; a count past 32 bits is stored as 0.
    lv::Table* laps = module->KestraDatabase.Table(u"Lap");
    ASSERT_TRUE(laps->locate(u"Id", {5}));
    EXPECT_EQ(laps->asInt(u"LapCount"), -3);
}

TEST_F(BridgeLaps, CrossingMovesTheCarAndIsFiledInItsLapLineAndLog)
{
    Cross(1, "7", 52, "0:01:00.5", 2, R"(,"TrackState":6,"LineCrossingType":1,"IsInPit":false,"LiveGap":{"Ahead":2147483647})");
    TCompetitorInfo* c = Car("7");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->LineCrossingTime, 60500);
    EXPECT_EQ(c->Telemetry.LastLine, QStringLiteral("T1"));
    EXPECT_EQ(c->Telemetry.TimeLineIndex, 1);
    EXPECT_EQ(c->Status, QStringLiteral("Active"));
    // Not the control line: the lap totals stay.
    EXPECT_NE(c->ElapsedTime, 60500);
    EXPECT_NE(c->LastCrossingTime, 14 * 3600 * 1000);
    EXPECT_NE(c->PrevLineCrossingTime, 60500);
    ASSERT_GE(c->LapTimes.length(), 4);
    const TCrossingInfo& x = c->LapTimes[3].Crossings[1];
    EXPECT_EQ(x.ElapsedTime, 60500);
    EXPECT_EQ(x.Lap, 3);
    EXPECT_EQ(x.TrackStatus, QStringLiteral("U"));
    EXPECT_EQ(x.Source, QStringLiteral("M"));
    EXPECT_EQ(x.CrossingStatus, QStringLiteral("T"));
    EXPECT_EQ(x.TimeToLine, 0);
    EXPECT_EQ(x.TOD, 14 * 3600 * 1000);
    EXPECT_EQ(c->LapTimes[3].Crossings.length(), 3);
    ASSERT_EQ(LineCrossings.length(), 3);
    EXPECT_EQ(LineCrossings[1].LastCarNumber, QStringLiteral("7"));

    // The control line: elapsed time and last crossing time; a gap ahead in ticks.
    Cross(2, "7", 51, "0:01:30", 3, R"(,"TrackState":0,"IsInPit":true,"LiveGap":{"Ahead":25000000})");
    EXPECT_EQ(c->ElapsedTime, 90000);
    EXPECT_EQ(c->LastCrossingTime, 14 * 3600 * 1000);
    EXPECT_EQ(c->PrevLineCrossingTime, 90000);
    EXPECT_EQ(c->GapOnTrack, 2500);
    EXPECT_EQ(c->Status, QStringLiteral("In Pit"));
    EXPECT_EQ(c->LapTimes[4].Crossings[0].TrackStatus, QStringLiteral("G"));
    EXPECT_EQ(c->LapTimes[4].Crossings[0].CrossingStatus, QStringLiteral("P"));

    // An older crossing: filed in its lap and line, logged, but it moves nothing.
    Cross(3, "7", 53, "0:01:10", 2);
    EXPECT_EQ(c->LineCrossingTime, 90000);
    EXPECT_EQ(c->Telemetry.LastLine, QStringLiteral("SF"));
    EXPECT_EQ(c->LapTimes[3].Crossings[2].ElapsedTime, 70000);
    ASSERT_EQ(LineCrossings[2].Crossings.length(), 1);
    ASSERT_TRUE(tblLineCrossingLog);
    EXPECT_EQ(Rows(tblLineCrossingLog, QStringLiteral("7")), 3);
    ASSERT_TRUE(tblLineCrossingLog->locate(u"Number;ElapsedTime", {QStringLiteral("7"), 70000}));
    EXPECT_EQ(tblLineCrossingLog->asText(u"TimeLine"), QStringLiteral("T2"));
    EXPECT_EQ(tblLineCrossingLog->asInt(u"Lap"), 3);
    EXPECT_EQ(module->LineCrossingsCount, 3);

    // An unknown loop, another run: mirrored and counted only.
    Cross(4, "7", 99, "0:02:00", 3);
    Crossing(R"({"Id":5,"RunId":5,"CarNo":"9","LoopId":51,"ElapsedTime":"0:02:00","LapCount":1})");
    EXPECT_EQ(c->LineCrossingTime, 90000);
    EXPECT_FALSE(Car("9"));
    EXPECT_EQ(module->LineCrossingsCount, 5);
    EXPECT_EQ(module->KestraDatabase.Table(u"LineCrossing")->recordCount(), 5);
}

TEST_F(BridgeLaps, CrossingWithoutIdUsesItsOwnMembers)
{
    Cross(1, "5", 51, "0:00:30", 0);
    // No row is written; the table's current row (car 5) is not read for it.
    Crossing(R"({"RunId":1001,"CarNo":"6","LoopId":52,"ElapsedTime":"0:00:40","LapCount":0})");
    EXPECT_EQ(module->KestraDatabase.Table(u"LineCrossing")->recordCount(), 1);
    ASSERT_TRUE(Car("6"));
    EXPECT_EQ(Car("6")->Telemetry.LastLine, QStringLiteral("T1"));
    EXPECT_EQ(Car("5")->Telemetry.LastLine, QStringLiteral("SF"));
}

TEST_F(BridgeLaps, EqualTimesKeepArrivalOrderAndAnOvertakeBetweenLinesIsCounted)
{
    // At SF car 1 leads car 2; at T1 car 2 comes first, though its crossing arrives late.
    Cross(1, "1", 51, "0:01:00", 0);
    Cross(2, "2", 51, "0:01:01", 0);
    Cross(3, "1", 52, "0:01:30", 0);
    Cross(4, "2", 52, "0:01:29", 0);
    const DynArray<TCrossingInfo>& t1 = LineCrossings[1].Crossings;
    ASSERT_EQ(t1.length(), 2);
    EXPECT_EQ(t1[0].CarNumber, QStringLiteral("2"));
    EXPECT_EQ(t1[1].CarNumber, QStringLiteral("1"));
    EXPECT_EQ(Car("1")->LapTimes[1].PassedBy, 1);
    EXPECT_EQ(Car("2")->LapTimes[1].PassedBy, 0);

    // Equal times at T2: arrival order.
    Cross(5, "1", 53, "0:02:00", 0);
    Cross(6, "2", 53, "0:02:00", 0);
    const DynArray<TCrossingInfo>& t2 = LineCrossings[2].Crossings;
    ASSERT_EQ(t2.length(), 2);
    EXPECT_EQ(t2[0].CarNumber, QStringLiteral("1"));
    EXPECT_EQ(t2[1].CarNumber, QStringLiteral("2"));

    // Outside a race a late crossing is ordered but counts no pass.
    LiveSessionInfo.RunType = QStringLiteral("P");
    Cross(7, "3", 51, "0:01:02", 0);
    Cross(8, "3", 52, "0:01:28", 0);
    EXPECT_EQ(t1[0].CarNumber, QStringLiteral("3"));
    EXPECT_EQ(Car("1")->LapTimes[1].PassedBy, 1);
    EXPECT_EQ(Car("2")->LapTimes[1].PassedBy, 0);
}
