// The people and entries from the bridge: Competitor, Driver, Entrant, Team,
// EngineMileage and TireTypeStatus objects into the mirror, and the followed
// run's competitors into the session, its Competitors table and the output feed.
#include "BridgeDecoderFixture.h"

#include "bridge/EntryDecoders.h"
#include "model/SessionDatabase.h"

namespace {

// Builds a Competitor object from the members the tests vary. The extra text goes in just before
// the closing brace, so it must bring its own leading comma. Class has a trailing blank on
// purpose: ClassName is expected to keep it, while entry field 0 and the Class column are expected
// without it.
QByteArray CompetitorJson(int id, int64_t run, const char* carNo, int driverId, int entrantId,
                          const QByteArray& extra = {})
{
    return QByteArray("{\"Id\":") + QByteArray::number(id) + ",\"RunId\":" + QByteArray::number(run)
        + ",\"DriverId\":" + QByteArray::number(driverId) + ",\"EntrantId\":" + QByteArray::number(entrantId)
        + ",\"SeriesId\":31,\"Class\":\"PRO \",\"Transponder\":4242,\"CarNo\":\"" + carNo + "\",\"IsActive\":true"
        + extra + "}";
}

} // namespace

class BridgeEntries : public BridgeDecoderTest {};

TEST_F(BridgeEntries, FollowedCompetitorGetsDriverEntrantAndTwelveEntryFields)
{
    // The license and entrant decide which rows exist before the competitor arrives; the other
    // members are the entry fields expected from them.
    struct Case {
        const char* name;
        const char* license;  // null: no Driver row
        QByteArray entrant;   // empty: no Entrant row
        const char* rookie;   // entry field 4
        const char* equipment; // entry field 3
        const char* team;      // entry fields 5, 6 and 8
        const char* teamId;
        const char* entrantId;
    };
    // The equipment text joins first letters: Xeno, Yamo V6 and Zed give X/D/Y/Z, and an entrant
    // without makes gives the same D/D/U/F as no entrant at all. Ids are written in hexadecimal,
    // so team 201 is C9 and entrant 300 is 12C.
    const Case cases[] = {
        {"rookie, no entrant", "Rookie", {}, "Rookie", "D/D/U/F", "", "0", "0"},
        {"veteran with makes", "Pro",
         R"({"Id":300,"TeamId":201,"SeriesId":31,"Name":" Team X ","Engine":"Yamo V6","Chassis":"Xeno","Tire":"Zed"})",
         "Veteran", "X/D/Y/Z", "Team X", "C9", "12C"},
        {"entrant with default makes", nullptr, R"({"Id":300,"TeamId":201,"Name":"Team X"})", "Veteran", "D/D/U/F",
         "Team X", "C9", "12C"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from a fresh fixture. Otherwise driver 401 of the earlier cases would
        // still be found in the last one, which expects no driver row.
        TearDown();
        SetUp();
        if (k.license)
            Send("Driver", QByteArray(R"({"Id":401,"FirstName":"Ann","LastName":"Lee","Hometown":" Speedway ","License":")")
                               + k.license + "\"}");
        // Driver and Entrant go ahead of the Competitor, so their rows are there when its entry is
        // put together.
        if (!k.entrant.isEmpty())
            Send("Entrant", k.entrant);
        // The competitor names driver 401 and entrant 300 in every case, also where no such row
        // was sent. A missing entrant row therefore shows as "0" in fields 6 and 8, not as the id
        // the competitor carries.
        Send("Competitor", CompetitorJson(0x2A5, kRun, "12", 401, 300));

        const int32_t i = CarIndex("12");
        // A negative index means the car was not added, and the assertion stops the test before it
        // is used.
        ASSERT_GE(i, 0);
        const TCompetitorInfo& c = LiveCompetitors[i];
        EXPECT_EQ(c.ClassName, QStringLiteral("PRO "));
        EXPECT_EQ(c.TransponderID, 4242);
        if (k.license) {
            EXPECT_EQ(c.DriverName, QStringLiteral("Ann Lee"));
            EXPECT_EQ(c.IsRookie, QLatin1String(k.license) == QLatin1String("Rookie"));
        }
        const QStringList fields(c.DriverIds.begin(), c.DriverIds.end());
        // The size is asserted first because the checks below index up to field 11.
        ASSERT_EQ(fields.size(), 12);
        EXPECT_EQ(fields[0], QStringLiteral("PRO"));
        EXPECT_EQ(fields[1], QStringLiteral("0"));
        EXPECT_EQ(fields[2], QStringLiteral("4242"));
        EXPECT_EQ(fields[3], QLatin1String(k.equipment));
        EXPECT_EQ(fields[4], QLatin1String(k.rookie));
        EXPECT_EQ(fields[5], QLatin1String(k.team));
        EXPECT_EQ(fields[6], QLatin1String(k.teamId));
        EXPECT_EQ(fields[8], QLatin1String(k.entrantId));
        // The hometown was sent with blanks around it and is expected trimmed; without a driver
        // row the field is empty.
        EXPECT_EQ(fields[9], k.license ? QStringLiteral("Speedway") : QString());
        EXPECT_EQ(fields[10], QStringLiteral("0"));
        EXPECT_EQ(fields[11], QStringLiteral("2A5"));
        EXPECT_TRUE(module->PassChanges.Cars.isEmpty()); // handed on at the end of the pass
    }
}

TEST_F(BridgeEntries, CompetitorsRowIsWrittenWhateverTheLoggingSwitchAndTheEntryIsAnnounced)
{
    StartOutput();
    // With logging switched off, the rows found below show that the Competitors table does not
    // depend on this switch.
    LogToDatabase = false;
    LiveSessionInfo.SessionCode = QStringLiteral("R1");
    Send("Driver", R"({"Id":401,"FirstName":"Ann","LastName":"Lee","License":"Rookie"})");
    Send("Competitor", CompetitorJson(501, kRun, "12", 401, 300));
    Send("Competitor", CompetitorJson(502, kRun, "7", 402, 301));

    lv::Table& t = *tblCompetitors;
    // These three values identify one entry, so the same car number with another transponder would
    // not match here.
    ASSERT_TRUE(t.locate(u"SessionCode;Number;TransponderID", {QStringLiteral("R1"), QStringLiteral("12"), 4242}));
    EXPECT_EQ(t.asText(u"FullName"), QStringLiteral("Ann Lee"));
    EXPECT_EQ(t.asText(u"ShortName"), QStringLiteral("Ann Lee"));
    EXPECT_EQ(t.asText(u"Class"), QStringLiteral("PRO"));
    EXPECT_EQ(t.asText(u"Chassis"), QStringLiteral("D/D/U/F"));
    // A repeat edits the row in place.
    Send("Competitor", CompetitorJson(501, kRun, "12", 401, 300));
    // Three objects were sent, but the last has the session, number and transponder of the first,
    // which leaves two rows.
    EXPECT_EQ(t.recordCount(), 2);

    const QList<QByteArray> entries = Received("$E");
    // The repeat adds no row, yet it is announced again, hence three entries for two cars.
    ASSERT_EQ(entries.size(), 3);
    // The literal is split because a hex escape takes every hex digit that follows: "\xA612" would
    // be read as one character, not as the separator and the car number.
    EXPECT_TRUE(entries[0].contains("\xA6" "12\xA6")) << entries[0].constData();
    EXPECT_TRUE(entries[0].contains("Ann Lee"));
    EXPECT_TRUE(entries[1].contains("\xA6" "7\xA6"));
    // The last field is the competitor's id in hexadecimal: 501 is 1F5.
    EXPECT_TRUE(entries[0].endsWith("\xA6" "1F5"));
}

TEST_F(BridgeEntries, OtherRunsBadKeysAndNonObjectsLeaveTheSessionAlone)
{
    StartOutput();
    // Another run: the mirror row only.
    Send("Competitor", CompetitorJson(501, 77, "12", 401, 300));
    EXPECT_EQ(Rows("Competitor"), 1);
    EXPECT_EQ(LiveCompetitors.length(), 0);

    // A car of the followed run, then objects that write no row of their own:
    // none of them re-applies that car.
    Send("Competitor", CompetitorJson(502, kRun, "7", 401, 300));
    ASSERT_EQ(LiveCompetitors.length(), 1);
    // The changed name is a marker: applying car 7 again from its stored row would bring back "PRO
    // ".
    LiveCompetitors[0].ClassName = QStringLiteral("changed");
    // This object lacks the Id and the next one the RunId. Both are parts of the row's key, so
    // neither object can write a row or touch the car.
    Send("Competitor", R"({"RunId":1001,"CarNo":"7","Class":"X"})");
    Send("Competitor", R"({"Id":503,"CarNo":"7","Class":"X"})");
    EXPECT_EQ(LiveCompetitors[0].ClassName, QStringLiteral("changed"));

    // Ids beyond 32 bits: the posting lines, nothing stored.
    Send("Competitor", R"({"Id":4294967296,"RunId":1001,"CarNo":"9"})");
    // 4294967296 is 2 to the 32nd and 8589934592 twice that; cut to 32 bits, both would become 0
    // and pass for a real key.
    Send("Competitor", R"({"Id":504,"RunId":8589934592,"CarNo":"9"})");
    // The two rows are 501 of run 77 and 502 of the followed run.
    EXPECT_EQ(Rows("Competitor"), 2);
    // The number in brackets is the place of the refused member in the key, 0 for Id and 1 for
    // RunId. Counting the lines shows that each bad object is reported once.
    EXPECT_EQ(module->DebugText().count(QStringLiteral("*** ERROR Posting Competitor Id (0) =4294967296) @")), 1);
    EXPECT_EQ(module->DebugText().count(QStringLiteral("*** ERROR Posting Competitor RunId (1) =8589934592) @")), 1);

    // An array is no object.
    Send("Competitor", R"([{"Id":505,"RunId":1001,"CarNo":"9"}])");
    EXPECT_TRUE(module->DebugText().contains(
        QStringLiteral("*** ERROR ProcessCOMPETITORS not Object: [{\"Id\":505,\"RunId\":1001,\"CarNo\":\"9\"}]")));
    EXPECT_EQ(LiveCompetitors.length(), 1);
    EXPECT_EQ(Received("$E").size(), 1);
}

TEST_F(BridgeEntries, BackupTransponderOnlyAsTheBridgeSpellsIt)
{
    // The usual spelling is ignored and the column stays null. Only "TranponderBackup", without
    // the first s, fills it, so correcting the member name in the decoder would lose the value.
    Send("Competitor", CompetitorJson(501, kRun, "12", 401, 300, ",\"TransponderBackup\":77"));
    lv::Table& t = Mirror("Competitor");
    ASSERT_TRUE(t.locate(u"Id;RunId", {501, 1001}));
    EXPECT_TRUE(t.isNull(u"TransponderBackup"));
    EXPECT_EQ(t.asInt(u"EntrantID"), 300);
    Send("Competitor", CompetitorJson(501, kRun, "12", 401, 300, ",\"TranponderBackup\":78"));
    ASSERT_TRUE(t.locate(u"Id;RunId", {501, 1001}));
    EXPECT_EQ(t.asInt(u"TransponderBackup"), 78);
}

TEST_F(BridgeEntries, EntrantMakesDefaultAlsoOverStoredOnes)
{
    lv::Table& t = Mirror("Entrant");
    Send("Entrant", R"({"Id":300,"Name":"Team X","Chassis":"Xeno","Tire":"Zed","TeamId":201})");
    ASSERT_TRUE(t.locate(u"Id", {300}));
    EXPECT_EQ(t.asText(u"Chassis"), QStringLiteral("Xeno"));
    // Chassis is null and Tire is absent here, and both fall back to the default make instead of
    // keeping the stored Xeno and Zed. TeamId and Name behave differently: a value of the wrong
    // kind leaves what is stored.
    Send("Entrant", R"({"Id":300,"Chassis":null,"TeamId":"x","Name":5})");
    ASSERT_TRUE(t.locate(u"Id", {300}));
    EXPECT_EQ(t.asText(u"Chassis"), QLatin1String(DefaultChassisMake));
    EXPECT_EQ(t.asText(u"Tire"), QLatin1String(DefaultTireMake));
    // Members of the wrong kind are skipped.
    EXPECT_EQ(t.asInt(u"TeamId"), 201);
    EXPECT_EQ(t.asText(u"Name"), QStringLiteral("Team X"));
    EXPECT_EQ(Rows("Entrant"), 1);
}

TEST_F(BridgeEntries, EngineMileageIdAsNumberOrText)
{
    lv::Table& t = Mirror("EngineMileage");
    Send("EngineMileage", R"({"Id":17,"Miles":250.9,"CarNo":"12","RunId":1001})");
    // The text "17" finds the row written under the number 17, so this edits it.
    Send("EngineMileage", R"({"Id":"17","Miles":300.2,"StartFinishLaps":"8"})");
    EXPECT_EQ(Rows("EngineMileage"), 1);
    ASSERT_TRUE(t.locate(u"Id", {17}));
    // Miles lose their fraction: 300.2 is stored as 300.
    EXPECT_EQ(t.asDouble(u"Miles"), 300.0);
    // Text is accepted for the Id but not for this count, so "8" leaves the column null. CarNo,
    // which the second object does not bring, keeps its value.
    EXPECT_TRUE(t.isNull(u"StartFinishLaps"));
    EXPECT_EQ(t.asText(u"CarNo"), QStringLiteral("12"));
    // A new row located by a text id keeps its Id column empty.
    Send("EngineMileage", R"({"Id":"18","Miles":1})");
    EXPECT_EQ(Rows("EngineMileage"), 2);
    // Text that is no number is a bad record.
    Send("EngineMileage", R"({"Id":"x17","Miles":1})");
    EXPECT_EQ(Rows("EngineMileage"), 2);
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR Posting EngineMileage Id (0) =\"x17\")")));
}

TEST_F(BridgeEntries, TeamAndTireTypeStatusRows)
{
    Send("Team", R"({"Id":201,"Name":"Team X"})");
    Send("TireTypeStatus", R"({"Id":9,"RunId":1001,"CarNo":"12","LapNo":4,"TireTypeStatus":2,"TireChangeStatus":1})");
    ASSERT_TRUE(Mirror("Team").locate(u"Id", {201}));
    EXPECT_EQ(Mirror("Team").asText(u"Name"), QStringLiteral("Team X"));
    ASSERT_TRUE(Mirror("TireTypeStatus").locate(u"Id", {9}));
    EXPECT_EQ(Mirror("TireTypeStatus").asInt(u"LapNo"), 4);
    // The tire status names car 12 of the followed run, but it does not create a competitor.
    EXPECT_EQ(LiveCompetitors.length(), 0);
}
