// The Results decoder's second half through the module's dispatch: the lap
// record, fuel, overtake use, qualifying laps, position and lap-order tables,
// the reference car, the stale mark, the session rows and the "$C" record.
#include "BridgeTestSupport.h"

#include "feed/RelayTestSupport.h"

#include "bridge/BridgeServers.h"
#include "bridge/Decoders.h"
#include "bridge/MirrorDatabase.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/DbTable.h"

#include <QTimer>

#include <cstring>

namespace {

// Feeds result lines to a module and reads what they did to the global model. Since that model
// outlives a test, it is cleared both before and after each one, and the files go to a temporary
// folder.
class BridgeResultLaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ResetModelState();
        ASSERT_TRUE(m_dir.isValid());
        // Paths are built by joining strings, so both folders need the slash at their end.
        ProgramFolder = m_dir.path() + QStringLiteral("/");
        DatabaseFolder = ProgramFolder + QStringLiteral("db/");
        QDir().mkpath(DatabaseFolder);
        RegisterBridgeDecoders();
        module = std::make_unique<TTestModule>(m_dir.path());
        // The same run id that Results() writes into its lines.
        module->activeRunId = 1001;
        TSessionInfo& s = LiveSessionInfo;
        s.TimeResolution = 1;
        s.NullTime = 3;
        s.RunType = QStringLiteral("R");
        s.SessionCode = QStringLiteral("R1.L");
        s.TrackLength = 2.5;
        // The order fixes the indexes: after the reset SF is 0, PI is 1 and T2 is 2, which is why
        // the pit-in index below is 1. Three lines also mean three crossings in a new lap record.
        for (const char* name : {"SF", "PI", "T2"})
            GetTimeLineIndex(QString::fromLatin1(name), true);
        PitInLineIndex = 1;
        m_teams = TeamCarNumbers;
    }
    void TearDown() override
    {
        TeamCarNumbers = m_teams;
        // The module goes while the session databases and the model are still there, the reverse
        // of the order in SetUp.
        module.reset();
        CloseSessionDatabases();
        ResetModelState();
    }
    void Results(const char* car, const QByteArray& members, int id = 501)
    {
        // The car number is put into the JSON text unescaped, so a caller with a quote in it has
        // to write the backslash itself. The members come without braces and may be empty; the
        // comma is added only when there are some.
        module->Feed("*Kestra.Data.Results:{\"Id\":" + QByteArray::number(id) + ",\"RunId\":1001,\"CarNo\":\"" + car
                     + "\"" + (members.isEmpty() ? QByteArray() : "," + members) + "}\r\n");
    }
    // Adds the car when it is new. The reference points into a list that can grow, so the tests
    // ask for the car again after a feed instead of relying on the old one.
    TCompetitorInfo& Car(const char* number)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        return LiveCompetitors[i];
    }
    int32_t Index(const char* number) { return FindOrAddCompetitor(QString::fromLatin1(number), -1, false); }

    QTemporaryDir m_dir;
    std::unique_ptr<TTestModule> module;
    QString m_teams;
};

} // namespace

TEST_F(BridgeResultLaps, LapRecordFuelOvertakeAndTables)
{
    struct Case {
        const char* name;
        bool leaderYellowOnLap11;
        double lap11, lap12, lap13;
    };
    // One lap is 2.5 miles: 1.25 of fuel at the green economy of 2, 0.625 at the yellow one of 4.
    // From 5 at lap 10, lap 11 therefore reaches 6.25 or, with the leader under yellow, 5.625. Lap
    // 12 adds 1.25 and lap 13 0.625 in both cases.
    const Case cases[] = {
        {"green", false, 6.25, 7.5, 8.125},
        {"yellow on lap 11", true, 5.625, 6.875, 7.5},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new car for each case, as the model is not cleared between them: 20 with result id
        // 601, then 21 with 602.
        const QByteArray number = QByteArray::number(20 + n++);
        TCompetitorInfo& c = Car(number.constData());
        c.FuelEconomyGreen = 2;
        c.FuelEconomyYellow = 4;
        c.TrackStatus = QStringLiteral("G");
        // Lists are indexed by lap number, so eleven entries end at lap 10. The result then
        // reports lap 13, and laps 11 and 12 have to be filled in.
        c.LapTimes.setLength(11);
        c.LapTimes[10].LapTime = 90000;
        c.LapTimes[10].FuelUsedSincePit = 5;
        c.LapTimes[10].OTRemain = 53;
        if (k.leaderYellowOnLap11) {
            // The first case left this list reaching lap 13; it is cut back to end at lap 11. The
            // entry is lap 11, position 1: the leader's flag decides the fuel rate of a lap the
            // car has no record for.
            LapOrder.setLength(12);
            LapOrder[11].setLength(2);
            LapOrder[11][1].TrackStatus = QStringLiteral("Y");
        }
        Results(number.constData(), R"("Rank":3,"Laps":13,"LastLap":{"Time":91000000},"TotalTime":1200000000,)"
                                    R"("Telemetry":{"OvertakeRemaining":50})",
                600 + n);
        TCompetitorInfo& d = Car(number.constData());
        ASSERT_EQ(d.LapTimes.length(), 14);
        // The skipped lap has no time of its own, yet its fuel is carried on so that lap 13 can
        // build on it.
        EXPECT_EQ(d.LapTimes[11].LapTime, 0);
        EXPECT_DOUBLE_EQ(d.LapTimes[11].FuelUsedSincePit, k.lap11);
        EXPECT_DOUBLE_EQ(d.LapTimes[12].FuelUsedSincePit, k.lap12);
        EXPECT_DOUBLE_EQ(d.LapTimes[13].FuelUsedSincePit, k.lap13);
        const TLapTimes& L = d.LapTimes[13];
        EXPECT_EQ(L.Lap, 13);
        EXPECT_EQ(L.Rank, 3);
        // The feed's times are in microseconds and become ticks: 91000000 is 91000 at resolution
        // 1.
        EXPECT_EQ(L.LapTime, 91000);
        EXPECT_EQ(L.ElapsedTime, 1200000);
        EXPECT_EQ(L.TrackStatus, QStringLiteral("G"));
        EXPECT_EQ(L.Crossings.length(), 3);
        // OTRemain 50 after 53 two laps back, through the empty lap 12: nothing used in lap 13.
        EXPECT_EQ(L.OTRemain, 50);
        EXPECT_FALSE(L.OTUsedInLap);
        // Position 3 with 13 laps in both tables.
        ASSERT_GE(Scoreboards[0].length(), 4);
        EXPECT_EQ(Scoreboards[0][3].CompetitorIndex, Index(number.constData()));
        EXPECT_EQ(Scoreboards[0][3].Laps, 13);
        EXPECT_EQ(Scoreboards[2][3].CompetitorIndex, Index(number.constData()));
        ASSERT_GE(LapOrder.length(), 14);
        EXPECT_EQ(LapOrder[13][3].CarNumber, QString::fromLatin1(number));
        EXPECT_EQ(LapOrder[13][3].ElapsedTime, 1200000);
    }

    // Overtake use between two laps that both have records.
    TCompetitorInfo& c = Car("30");
    c.LapTimes.setLength(5);
    c.LapTimes[4].OTRemain = 53;
    // Gives lap 4 a time, unlike the empty lap 12 above, so the drop from 53 to 50 counts as 3
    // used in lap 5.
    c.LapTimes[4].LapTime = 80000;
    Results("30", R"("Laps":5,"Telemetry":{"OvertakeRemaining":50})", 630);
    EXPECT_EQ(Car("30").LapTimes[5].OTUsed, 3);
    EXPECT_TRUE(Car("30").LapTimes[5].OTUsedInLap);
    // A repeated result for the same lap works the use out afresh from lap 4, so the 3 is replaced
    // and not added to.
    Results("30", R"("Laps":5,"Telemetry":{"OvertakeRemaining":53})", 630);
    EXPECT_EQ(Car("30").LapTimes[5].OTUsed, 0);
    EXPECT_FALSE(Car("30").LapTimes[5].OTUsedInLap);
}

TEST_F(BridgeResultLaps, PitLapFuelUnderRedKeepsCountingUnderGreenStartsAgain)
{
    for (const char* flag : {"R", "G"}) {
        SCOPED_TRACE(flag);
        const QByteArray number = QByteArray("4") + flag;
        TCompetitorInfo& c = Car(number.constData());
        c.FuelEconomyGreen = 2;
        c.TrackStatus = QStringLiteral("G");
        c.LapTimes.setLength(6);
        c.LapTimes[4].LapTime = 80000;
        c.LapTimes[4].TrackStatus = QStringLiteral("G");
        c.LapTimes[4].FuelUsedSincePit = 3;
        c.LapTimes[5].Crossings.setLength(3);
        // Index 1 is the pit-in line, and the flag at that crossing decides. Under red the lap's
        // 1.25 is added to the 3 of lap 4, giving 4.25; under green the count goes back to 0.
        c.LapTimes[5].Crossings[1].TrackStatus = QString::fromLatin1(flag);
        Results(number.constData(), R"("Laps":5,"Marker":7,"LastLap":{"Time":80000000})", flag[0] == 'R' ? 701 : 702);
        EXPECT_DOUBLE_EQ(Car(number.constData()).LapTimes[5].FuelUsedSincePit, flag[0] == 'R' ? 4.25 : 0.0);
    }
}

TEST_F(BridgeResultLaps, QualifyingLapsSecondBestLeaderAndReferenceCar)
{
    // A qualifying row at lap 4 on a car with two entries: five entries.
    TCompetitorInfo& q = Car("7\"x");
    q.QualifyingLaps.setLength(2);
    // The row is put straight into the mirror table, where the Results decoder looks up qualifying
    // laps, so no lap line has to be fed first.
    lv::Table* laps = module->KestraDatabase.Table(u"Lap");
    ASSERT_TRUE(laps->append());
    laps->setInt(u"RunId", 1001);
    laps->setText(u"CarNo", QStringLiteral("7\"x"));
    laps->setInt(u"LapCount", 4);
    laps->setInt(u"LapTime", 40000000);
    laps->setInt(u"DiffTime", 1500000);
    ASSERT_TRUE(laps->post());
    // The car number with a double quote is a value like any other.
    Results("7\\\"x", R"("Rank":2,"Laps":3)", 801);
    TCompetitorInfo& c = Car("7\"x");
    ASSERT_EQ(c.QualifyingLaps.length(), 5);
    EXPECT_EQ(c.QualifyingLaps[4].LapTime, 40000);
    EXPECT_EQ(c.QualifyingLaps[4].Diff, QStringLiteral("1.500"));
    EXPECT_FALSE(module->DebugText().contains(QStringLiteral("updateScoreboards")));

    // Second-best: the lap after the best one in time order.
    TCompetitorInfo& s = Car("8");
    // Together with the 92000 from the feed the times in order are 90000, 91000 and 92000. The
    // second belongs to lap 1, so a lap earlier than the best must be found as well.
    s.LapTimes.setLength(4);
    s.LapTimes[1].Lap = 1;
    s.LapTimes[1].LapTime = 91000;
    s.LapTimes[2].Lap = 2;
    s.LapTimes[2].LapTime = 90000;
    Results("8", R"("Laps":3,"LastLap":{"Time":92000000},"BestLap":{"Time":90000000,"Number":2})", 802);
    EXPECT_EQ(Car("8").SecondBestLap, 1);
    EXPECT_EQ(Car("8").SecondBestLapTime, 91000);
    EXPECT_EQ(Car("8").BestLap.Lap, 2);

    // The race leader: leader lap, leader car, the lap kept for the leader.
    Results("12", R"("Rank":1,"Laps":25,"TotalTime":2250000000)", 803);
    // The leader has finished 25 laps, so the leader lap is the one now being run, 26, while the
    // kept lap is the finished 25.
    EXPECT_EQ(LiveSessionInfo.LeaderLap, 26);
    EXPECT_EQ(LiveSessionInfo.LeaderCarNumber, QStringLiteral("12"));
    ASSERT_GE(LapsScratch.length(), 26);
    EXPECT_EQ(LapsScratch[25].Lap, 25);

    // The reference car is the first team number, trimmed.
    TeamCarNumbers = QStringLiteral(" 12 , 7");
    Results("12", R"("Rank":1,"Laps":26)", 803);
    EXPECT_EQ(OwnCar.CarNumber, QStringLiteral("12"));
    EXPECT_EQ(OwnCar.Laps, 26);
    // Car 7 is in the team list too, but not first, so its result must leave the reference car
    // alone.
    Results("7", R"("Rank":4,"Laps":20)", 804);
    EXPECT_EQ(OwnCar.CarNumber, QStringLiteral("12"));

    // In practice the lap order stays and the session's total is the sum of laps.
    LiveSessionInfo.RunType = QStringLiteral("P");
    const int32_t orders = LapOrder.length();
    // 40 laps are more than any car has reported so far, so in a race this result would have made
    // the lap order longer.
    Results("7", R"("Rank":4,"Laps":40)", 804);
    EXPECT_EQ(LapOrder.length(), orders);
    int total = 0;
    for (const TCompetitorInfo& car : LiveCompetitors)
        total += car.Laps;
    EXPECT_EQ(LiveSessionInfo.FinishAtLap, total);
}

TEST_F(BridgeResultLaps, StaleMarkAndRefusedListSizes)
{
    HideInactive = true;
    for (const int pitLap : {8, 10}) {
        SCOPED_TRACE(pitLap);
        const QByteArray number = QByteArray::number(50 + pitLap);
        Car(number.constData()).Status = QStringLiteral("Active");
        // The car's total is 10 s, so 190 s have gone by since its last crossing, more than three
        // of its 60 s laps. With the last stop on lap 8 it is marked by the brackets; with the
        // stop on its current lap 10 it keeps its status.
        LiveSessionInfo.ElapsedSeconds = 200;
        Results(number.constData(), R"("Laps":10,"LastLap":{"Time":60000000},"TotalTime":10000000,"PitStops":{"PitLastLap":)"
                                        + QByteArray::number(pitLap) + "}", 900 + pitLap);
        EXPECT_EQ(Car(number.constData()).Status, pitLap == 8 ? QStringLiteral("(Active)") : QStringLiteral("Active"));
    }
    HideInactive = false;

    // A lap count or rank past the bounds sizes no list.
    Results("66", R"("Rank":70000,"Laps":25000)", 950);
    const TCompetitorInfo& c = Car("66");
    EXPECT_EQ(c.Laps, 25000);
    EXPECT_EQ(c.LapTimes.length(), 0);
    EXPECT_LT(Scoreboards[0].length(), 100);
    EXPECT_LT(Scoreboards[2].length(), 100);
    EXPECT_LT(LapOrder.length(), 100);
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR ProcessResult Laps 25000 beyond 20000 for car 66")));
}

TEST_F(BridgeResultLaps, LapEntrySessionRowsAndTheCompletedLapRecord)
{
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("results.abs"), true));
    // Starts and ends at SF, so its time is the whole lap's. The section count is kept beside the
    // list and has to be raised with it.
    TSectionData lap;
    lap.Name = QStringLiteral("LAP");
    lap.StartLine = QStringLiteral("SF");
    lap.EndLine = QStringLiteral("SF");
    LiveTrackData.Sections.append(lap);
    LiveTrackData.SectionCount = 1;

    TKestraOutput out;
    // With both timers stopped, the client's data is not mixed with records sent by the clock.
    out.tmrRefresh()->stop();
    out.tmrHeartbeat()->stop();
    // Port 0 lets the system pick a free one, so the client has to ask the server for the real
    // number.
    out.edtZevloServerPort = QStringLiteral("0");
    out.ckZevlo = true;
    out.ApplyServerSwitches();
    ASSERT_TRUE(out.ZevloServer().isListening());
    CollectingClient client;
    client.Connect(out.ZevloServer().serverPort());
    // The server must know the client before the first result is fed, or the record would go out
    // with nobody to receive it.
    ASSERT_TRUE(WaitFor([&] { return out.ZevloServer().clientCount() == 1; }));
    module->Output = &out;

    // A car without a class: no rows, but its record goes out.
    Results("5", R"("Rank":1,"Laps":4,"LastLap":{"Time":90000000},"TotalTime":360000000)", 960);
    ASSERT_TRUE(WaitFor([&] { return client.data.contains("$C"); }));
    EXPECT_EQ(tblSession->recordCount(), 0);
    const TLapTimes& L = Car("5").LapTimes[4];
    ASSERT_GE(L.Sections.length(), 1);
    EXPECT_EQ(L.Sections[0].SectionName, QStringLiteral("LAP"));
    EXPECT_EQ(L.Sections[0].SectionTime, 90000);
    // The entry time is the total less the section's time: 360000 - 90000 = 270000.
    EXPECT_EQ(L.Sections[0].EntryTime, 270000);
    EXPECT_EQ(L.Sections[0].Status, QStringLiteral("U"));

    // With a class: a Session row kept and a SessionLog row per record.
    Car("5").ClassName = QStringLiteral("GT");
    Results("5", R"("Rank":1,"Laps":5)", 960);
    // The same result twice: the Session row is found again and updated, so there is still one,
    // while the log gains a row each time.
    Results("5", R"("Rank":1,"Laps":5)", 960);
    EXPECT_EQ(tblSession->recordCount(), 1);
    EXPECT_EQ(tblSessionLog->recordCount(), 2);
    ASSERT_TRUE(tblSession->locate(u"SessionCode;Number", {QStringLiteral("R1.L"), QStringLiteral("5")}));
    EXPECT_EQ(tblSession->asInt(u"Laps"), 5);
    // One record from before the class was set and two after it.
    ASSERT_TRUE(WaitFor([&] { return client.data.count("$C") == 3; }));
    // The output is local to this test and the module is not: the pointer must be cleared before
    // the output goes.
    module->Output = nullptr;
}
