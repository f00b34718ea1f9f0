// Entry, run-information and track records.

#include "FeedTestSupport.h"

#include "feed/FeedBuffer.h"
#include "model/SessionDatabase.h"

namespace {

class EntryTrack : public FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        InitSessionInfo();
    }
    void TearDown() override
    {
        CloseSessionDatabases();
        FeedTest::TearDown();
    }
};

TEST_F(EntryTrack, EntryFillsTheCarAndItsRow)
{
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("entry.abs"), true));
    //                                      f5   f6     f7            f8   f9  [0]    [1]  [2]  [3]        [4] [5]       [6] [7]        [8] [9]
    EXPECT_EQ(Feed(Rec({"$E", "N", "1", "R1.L", " 7 ", "1A2B", "John Smith", "3", "A", "GTP", "x", "y", "DxHxFxB", "", "Team A", "", "V8 Hybrid", "", "Lakewood", ""})),
              1);
    TCompetitorInfo& c = Car("7");
    EXPECT_EQ(c.FirstName, QStringLiteral("John"));
    EXPECT_EQ(c.LastName, QStringLiteral("Smith"));
    EXPECT_EQ(c.DriverName, QStringLiteral("John Smith"));
    EXPECT_EQ(c.TransponderID, 0x1A2B);
    EXPECT_EQ(c.StartPosition, 3);
    EXPECT_EQ(c.DriverIds.length(), 11);
    EXPECT_EQ(c.ClassName, QStringLiteral("GTP"));
    EXPECT_EQ(c.TeamName, QStringLiteral("Team A"));
    EXPECT_EQ(c.Engine, QStringLiteral("V8 Hybrid")); // a named engine stays
    EXPECT_FALSE(c.Chassis.isEmpty());
    EXPECT_FALSE(c.Aero.isEmpty());
    EXPECT_FALSE(c.TireSupplier.isEmpty());
    EXPECT_EQ(c.ClassNr, GetClassIndex(QStringLiteral("GTP"), false));
    ASSERT_EQ(c.Drivers.length(), 1);

    lv::Table& t = *tblCompetitors;
    ASSERT_TRUE(t.locate(u"SessionCode;Number;TransponderID", {QStringLiteral("R1.L"), QStringLiteral("7"), 0x1A2B}));
    EXPECT_EQ(t.asText(u"FirstName"), QStringLiteral("John"));
    EXPECT_EQ(t.asText(u"ShortName"), QStringLiteral("Smith"));
    EXPECT_EQ(t.asText(u"HomeTown"), QStringLiteral("Lakewood"));
    EXPECT_EQ(t.asText(u"Chassis"), QStringLiteral("DxHxFxB"));
    const int64_t rows = t.recordCount();
    Feed(Rec({"$E", "N", "1", "R1.L", "7", "1A2B", "John Smith", "3", "9", "GTP", "", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(t.recordCount(), rows); // the same key is edited, not added
}

TEST_F(EntryTrack, DriverListAndEquipmentCodes)
{
    auto entry = [&](const char* driver, const char* code) {
        Feed(Rec({"$E", "N", "1", "R1.L", "5", "10", driver, "1", "3", "GT", "", "", code}));
    };
    entry("Ann A", "");
    entry("Bob B", "");
    TCompetitorInfo& c = Car("5");
    EXPECT_EQ(c.Drivers.length(), 2);
    entry("Cleo C", "");
    EXPECT_EQ(c.Drivers.length(), 3);
    entry("Ann A", "");
    EXPECT_EQ(c.Drivers.length(), 3);

    // A short code names chassis, engine and tyres while the engine is unknown.
    entry("Ann A", "DxHxF");
    const QString chassis = c.Chassis;
    const QString engine = c.Engine;
    EXPECT_FALSE(chassis.isEmpty());
    EXPECT_FALSE(engine.isEmpty());
    EXPECT_FALSE(c.TireSupplier.isEmpty());
    entry("Ann A", "CxCxB");
    EXPECT_EQ(c.Chassis, chassis);
    EXPECT_EQ(c.Engine, engine);
    // Unknown letters are kept as the letters themselves.
    TCompetitorInfo& d = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("6"), -1, true)];
    Feed(Rec({"$E", "N", "1", "R1.L", "6", "11", "Dan D", "1", "3", "GT", "", "", "QxZxY"}));
    EXPECT_EQ(d.Chassis, QStringLiteral("Q"));
    EXPECT_EQ(d.Engine, QStringLiteral("Z"));
    EXPECT_EQ(d.TireSupplier, QStringLiteral("Y"));
}

TEST_F(EntryTrack, ShortEntryStopsBeforeTheEquipmentAndTheRow)
{
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("entry2.abs"), true));
    Feed(Rec({"$E", "N", "1", "R1.L", "8", "12", "Eve", "2", "2", "LMP", "", "DxHxF"}));
    TCompetitorInfo& c = Car("8");
    EXPECT_EQ(c.ClassName, QStringLiteral("LMP"));
    EXPECT_EQ(c.FirstName, QStringLiteral("Eve"));
    EXPECT_TRUE(c.LastName.isEmpty());
    EXPECT_TRUE(c.Chassis.isEmpty());
    EXPECT_EQ(tblCompetitors->recordCount(), 0);
    // An absurd detail count is no count.
    EXPECT_EQ(Feed(Rec({"$E", "N", "1", "R1.L", "8", "12", "Eve", "2", "7FFFFFFF"})), 1);
}

TEST_F(EntryTrack, RunInformation)
{
    TSessionInfo& s = LiveSessionInfo;
    struct Case {
        const char* code;
        int32_t runNumber;
        const char* series;
    } cases[] = {{"R.M", 1, "Main Series"}, {"R2.L", 2, "Ladder Series"}, {"R22.x", 0, "Series"}, {"RZ.Q", 1, "Q"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        InitSessionInfo();
        s.Series = QStringLiteral("Series");
        EXPECT_EQ(Feed(Rec({"$R", "N", "1", c.code, "Grand Prix", "", " Main Race ", "R", "5F5E1000"})), 0);
        EXPECT_EQ(s.RunNumber, c.runNumber);
        EXPECT_EQ(s.Series, QString::fromLatin1(c.series));
        EXPECT_EQ(s.SessionCode, QString::fromLatin1(c.code));
        EXPECT_EQ(s.EventShortName, QStringLiteral("X"));
        EXPECT_EQ(s.RunName, QStringLiteral("Main Race")); // a one-letter type keeps the name
        EXPECT_EQ(s.RunType, QStringLiteral("R"));
    }
    EXPECT_EQ(s.SessionName, QStringLiteral(" Main Race 1"));

    InitSessionInfo();
    Feed(Rec({"$R", "N", "1", "R1.L", "Cup", "C", "Whatever", "RACE", "5F5E1000"}));
    EXPECT_EQ(s.RunName, QStringLiteral("Race"));
    // A second run under the same code becomes a new session.
    Feed(Rec({"$R", "N", "2", "R1.L", "Cup", "C", "Whatever", "RACE", "5F5E1000"}));
    EXPECT_EQ(s.SessionCode, QStringLiteral("new"));
    // Ten fields: run type and start time move one field on.
    Feed(Rec({"$R", "N", "2", "Q1.L", "Cup", "C", "Q", "unused", "Q", "5F5E1000"}));
    EXPECT_EQ(s.RunType, QStringLiteral("Q"));
    // A run id that is no number fails the record after series and run number.
    InitSessionInfo();
    s.EventName.clear();
    EXPECT_EQ(Feed(Rec({"$R", "N", "zz", "P3.M", "Cup", "C", "P", "P", "0"})), -1);
    EXPECT_EQ(s.RunNumber, 3);
    EXPECT_TRUE(s.EventName.isEmpty());
}

// The track: sections between timing lines, their types and distances.
TEST_F(EntryTrack, TrackRecordTypesTheSections)
{
    LiveTrackData.ControlLine = QStringLiteral("SF");
    LiveTrackData.PitControlLine = QStringLiteral("SFP");
    const QByteArray track = Rec({"$T", "N", "1", "R1.L", "Lapvane Raceway", "R", "2.5", "A",
                                  "S1A", "10000", "SF", "T1",  //
                                  "S1", "20000", "SF", "T2",   //
                                  "S2", "40000", "T2", "T3",   //
                                  "T1", "5000", "T3", "T4",    //
                                  "TSF", "5000", "T4", "SF",   //
                                  "I1", "3000", "T4", "T5",    //
                                  "P3", "100", "T5", "T6",     //
                                  "SPD", "100", "T6", "T7",    //
                                  "L2", "2000", "PI", "PO",    //
                                  "X9", "1000", "T7", "SF"});
    EXPECT_EQ(Feed(track), 0);
    const TTrackData& t = LiveTrackData;
    EXPECT_EQ(LiveSessionInfo.TrackName, QStringLiteral("Lapvane Raceway"));
    EXPECT_DOUBLE_EQ(t.TrackLength, 2.5);
    EXPECT_FALSE(t.TimeLines.isEmpty());
    auto type = [&](const char* name) {
        const int32_t i = GetSectionIndex(QString::fromLatin1(name));
        return i >= 0 ? t.Sections[i].SectionType : QStringLiteral("?");
    };
    // The model's own rebuild keeps the feed's types where they agree with it.
    EXPECT_EQ(type("S2"), QStringLiteral("S"));
    EXPECT_EQ(type("T1"), QStringLiteral("T"));
    EXPECT_EQ(type("TSF"), QStringLiteral("T"));
    EXPECT_EQ(type("I1"), QStringLiteral("I"));
    EXPECT_EQ(type("X9"), QStringLiteral("L"));
    EXPECT_EQ(type("P3"), QStringLiteral("TP"));
    EXPECT_EQ(type("L2"), QStringLiteral("P"));
    EXPECT_FALSE(t.IsOval);
    EXPECT_EQ(PitInLine, QStringLiteral("PI"));
    EXPECT_EQ(PitOutLine, QStringLiteral("PO"));
    EXPECT_GE(GetTimeLineIndex(QStringLiteral("SF"), false), 0);
    EXPECT_EQ(t.TrackRecordText.size(), QString::fromLatin1(track.trimmed()).size());

    // The same record again rebuilds nothing.
    LiveTrackData.Sections[0].Alias = QStringLiteral("kept");
    Feed(track);
    EXPECT_EQ(LiveTrackData.Sections[0].Alias, QStringLiteral("kept"));
}

TEST_F(EntryTrack, TrackWithoutSectionsIsOneLap)
{
    LiveTrackData.TrackLength = 2.5;
    LiveTrackData.ControlLine = QStringLiteral("SF");
    Feed(Rec({"$T", "N", "1", "R1.L", "Ring", "R", "2.5", "0"}));
    const int32_t i = GetSectionIndex(QStringLiteral("S01"));
    ASSERT_GE(i, 0);
    const TSectionData& s = LiveTrackData.Sections[i];
    EXPECT_DOUBLE_EQ(s.Length, 2.5);
    EXPECT_EQ(s.StartLine, QStringLiteral("SF"));
    EXPECT_EQ(s.EndLine, QStringLiteral("SF"));

    // An unreadable length ends the rebuild with the sections emptied.
    Feed(Rec({"$T", "N", "1", "R1.L", "Ring", "R", "2,5", "1", "S1", "100", "SF", "SF"}));
    EXPECT_TRUE(LiveTrackData.Sections.isEmpty());
    // An absurd section count is no count.
    EXPECT_EQ(Feed(Rec({"$T", "N", "1", "R1.L", "Ring", "R", "2.5", "7FFFFFFF"})), 0);
    EXPECT_TRUE(LiveTrackData.Sections.isEmpty());
}

// A track file's definition is applied to the track at once: no record is
// counted as received, and the session and record filters do not stand in the way.
TEST_F(EntryTrack, TrackDefinitionOfAFileIsAppliedDirectly)
{
    LiveTrackData.ControlLine = QStringLiteral("SF");
    LiveSessionInfo.SessionCode = QStringLiteral("R2.L");
    gear.SetFilter(TTimeGear::fsTrack, false);
    SessionFilter = QStringLiteral("OTHER");
    const int received = gear.InCount;
    EXPECT_TRUE(gear.ApplyTrackDefinition(QStringLiteral("$T\u00A6N\u00A61\u00A6R1.L\u00A6Ring\u00A6R\u00A62.5\u00A61\u00A6S1\u00A6100\u00A6SF\u00A6SF")));
    EXPECT_EQ(gear.InCount, received);
    EXPECT_EQ(LiveSessionInfo.TrackName, QStringLiteral("Ring"));
    // The file's session (R1.L) does not start the running one over.
    EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R2.L"));
    EXPECT_GE(GetSectionIndex(QStringLiteral("S1")), 0);
    EXPECT_FALSE(gear.Filter(TTimeGear::fsTrack));
    // Not a track record: nothing is applied.
    EXPECT_FALSE(gear.ApplyTrackDefinition(QStringLiteral("$C\u00A6N\u00A61\u00A6R1.L")));
    EXPECT_FALSE(gear.ApplyTrackDefinition(QString()));
    SessionFilter.clear();
}

// The track and timing-line records a map load puts back are read as the
// feed's own were, but they are no records received and never change the
// session's code. A loaded session's records are the ones kept for that
// load, or none when its definition waited for the feed's.
TEST_F(EntryTrack, RecordsPutBackAreNotCountedAndKeepTheSession)
{
    LiveTrackData.ControlLine = QStringLiteral("SF");
    LiveSessionInfo.SessionCode = QStringLiteral("R2.L");
    const QByteArray track = Rec({"$T", "N", "1", "R1.L", "Ring", "R", "2.5", "1", "S1", "100", "SF", "SF"});
    const int received = gear.InCount;
    TFeedBuffer buffer;
    buffer.putBack(track);
    EXPECT_EQ(gear.ProcessRecord(buffer), 0);
    EXPECT_EQ(gear.InCount, received);
    EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R2.L"));
    EXPECT_EQ(LiveSessionInfo.TrackName, QStringLiteral("Ring"));
    EXPECT_GE(GetSectionIndex(QStringLiteral("S1")), 0);
    // The same record from the feed counts, and its session code is taken.
    LiveTrackData.TrackRecordText.clear();
    EXPECT_EQ(Feed(track), 0);
    EXPECT_EQ(gear.InCount, received + 1);
    EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));

    LiveTrackData.TrackRecordText = QStringLiteral("$T\u00A6N\u00A61\u00A6Q3.L\u00A6Ring \u00E9");
    LiveTrackData.TimelineRecordText = QStringLiteral("$U\u00A6N\u00A61");
    gear.KeepTrackRecordsOfLoadedSession();
    EXPECT_EQ(gear.LastTrackRecord, QByteArray("$T\xA6N\xA6" "1\xA6Q3.L\xA6Ring \xE9"));
    EXPECT_EQ(gear.LastTimelineRecord, QByteArray("$U\xA6N\xA6" "1"));
    LiveTrackData.TrackRecordText = QStringLiteral("X");
    gear.KeepTrackRecordsOfLoadedSession();
    EXPECT_TRUE(gear.LastTrackRecord.isEmpty());
    EXPECT_TRUE(gear.LastTimelineRecord.isEmpty());
}

} // namespace
