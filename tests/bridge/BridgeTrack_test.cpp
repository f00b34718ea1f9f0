// The track objects' decoders and the track's definition from the mirror.
#include "BridgeDecoderTestSupport.h"

#include "bridge/TrackDefinition.h"

namespace {

// The helpers send the mirror's objects as JSON messages, one object each, so every test goes
// through the real decoders. Ids fit together by default: solution 41 on track 21 owns the
// sections and sequences.
class BridgeTrack : public BridgeReferenceDecoderTest {
protected:
    // The extra text starts with its own comma and goes in last. A name repeated there overrides
    // the earlier value: "IsPitIn" sent as false and then as true is read as true. Section() works
    // in the same way, for instance for "Length".
    void Loop(int id, const char* name, double miles, int order, bool pit = false, const QByteArray& extra = {})
    {
        Send("Loop", "{\"Id\":" + QByteArray::number(id) + ",\"Name\":\"" + name + "\",\"Order\":" + QByteArray::number(order)
                         + ",\"DistanceFromSF\":" + QByteArray::number(miles) + ",\"IsOnline\":true,\"IsInPit\":"
                         + (pit ? "true" : "false")
                         + ",\"IsLapCounter\":false,\"IsPitCounter\":false,\"IsPitIn\":false,\"IsPitOut\":false" + extra + "}");
    }
    void Section(int id, const char* name, int entry, int exit, int order, const QByteArray& extra = {})
    {
        Send("Section", "{\"Id\":" + QByteArray::number(id) + ",\"TrackSolutionId\":41,\"Name\":\"" + name
                            + "\",\"Description\":\"" + name + "\",\"EntryLoopId\":" + QByteArray::number(entry)
                            + ",\"ExitLoopId\":" + QByteArray::number(exit) + ",\"Length\":0.5,\"Order\":"
                            + QByteArray::number(order) + extra + "}");
    }
    void Segment(int id, int entry, int exit)
    {
        Send("Segment", "{\"Id\":" + QByteArray::number(id) + ",\"TrackId\":21,\"EntryLoopId\":" + QByteArray::number(entry)
                            + ",\"ExitLoopId\":" + QByteArray::number(exit) + "}");
    }
    // Loops SF T1 T2 T3 on the track, PI SFP PO in the pits; sections S1..S4
    // over them, L2 through the pit lane.
    void Layout()
    {
        Loop(101, "SF", 0, 0);
        Loop(103, "T1", 0.5, 1);
        Loop(104, "T2", 1.0, 2);
        Loop(105, "T3", 1.8, 3);
        Loop(106, "PI", 2.3, 4, true);
        Loop(102, "SFP", 0, 5, true);
        Loop(107, "PO", 0.3, 6, true);
        // The sections' Order runs against the lap, from 4 down to 0, so a result in the order of
        // the sequences cannot come from this field by chance.
        Section(1, "S1", 101, 103, 4);
        Section(2, "S2", 103, 104, 3);
        Section(3, "S3", 104, 105, 2);
        Section(4, "S4", 105, 101, 1);
        Section(5, "L2", 106, 107, 0);
        // A segment is tied to a section by its pair of loops: 5 is S1, 6 is S2, 7 is S3, 8 is S4
        // and 9 is L2.
        Segment(5, 101, 103);
        Segment(6, 103, 104);
        Segment(7, 104, 105);
        Segment(8, 105, 101);
        Segment(9, 106, 107);
    }
    // Each argument is a JSON object from segment id to position, so {"7":0,"5":1} puts segment 7
    // before 5.
    void Sequences(const QByteArray& track, const QByteArray& pits)
    {
        Send("Sequence", "{\"Id\":81,\"TrackSolutionId\":41,\"Name\":\"Track\",\"SegmentOrder\":" + track + "}");
        Send("Sequence", "{\"Id\":82,\"TrackSolutionId\":41,\"Name\":\"Pits\",\"SegmentOrder\":" + pits + "}");
    }
    void Solution(const QByteArray& lapCounter, bool active = true, int id = 41)
    {
        Send("TrackSolution", "{\"Id\":" + QByteArray::number(id) + ",\"TrackId\":21,\"Name\":\"Road\",\"Length\":2.5,\"Active\":"
                                  + (active ? "true" : "false") + ",\"LapCounter\":" + lapCounter + "}");
    }
    // Gives "name:type" for each section; a section whose type was never set shows as "S1:".
    QStringList SectionNames() const
    {
        QStringList out;
        for (int i = 0; i < LiveTrackData.Sections.length(); ++i)
            out.append(LiveTrackData.Sections[i].Name + QLatin1Char(':') + LiveTrackData.Sections[i].SectionType);
        return out;
    }
};

} // namespace

TEST_F(BridgeTrack, StoredFormsParseBack)
{
    int64_t a = 0, b = 0;
    ParseKestraLapCounter(QStringLiteral("[\n  101,\n  102\n]"), a, b);
    EXPECT_EQ(a, 101);
    EXPECT_EQ(b, 102);
    // A single number goes to both results.
    ParseKestraLapCounter(QStringLiteral("[\n  101\n]"), a, b);
    EXPECT_EQ(a, 101);
    EXPECT_EQ(b, 101);
    a = b = 7;
    // An entry that is no number leaves its variable alone, so the first keeps 7 while the second
    // becomes 5.
    ParseKestraLapCounter(QStringLiteral("[\"x\", 5]"), a, b);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 5);
    // Sorted by key the result would be 5, 6, 7. The key "x" is left out although it has the
    // lowest position.
    EXPECT_EQ(ParseKestraSegmentOrder(QStringLiteral("{\n  \"7\": 1,\n  \"5\": 2,\n  \"x\": 0,\n  \"6\": 3\n}")),
              (QList<int64_t>{7, 5, 6}));
}

TEST_F(BridgeTrack, MirrorRowsKeepJsonTextAndTheirKeys)
{
    Solution("[101, 102]", false);
    ASSERT_TRUE(Mirror("TrackSolution").locate(u"Id", {qlonglong(41)}));
    // The list is stored as indented text with CR LF line ends, not as it was sent.
    EXPECT_EQ(Mirror("TrackSolution").asText(u"LapCounter"), "[\r\n  101,\r\n  102\r\n]");
    Send("Sequence", R"({"Id":81,"TrackSolutionId":41,"Name":"Track","SegmentOrder":{"7":1,"5":2}})");
    ASSERT_TRUE(Mirror("Sequence").locate(u"Id", {qlonglong(81)}));
    // The keys stay in the order received, 7 before 5, which a sorted JSON object would lose.
    EXPECT_EQ(Mirror("Sequence").asText(u"SegmentOrder"), "{\r\n  \"7\": 1,\r\n  \"5\": 2\r\n}");

    Send("Track", R"({"Id":21,"Name":"Oval","ShortName":"OV","TrackType":0,"TrackLength":1.5,"TimeZoneOffset":-5})");
    ASSERT_TRUE(Mirror("Track").locate(u"Id", {qlonglong(21)}));
    // The column is spelled differently from the JSON name, with a capital S in "OffSet".
    EXPECT_EQ(Mirror("Track").asInt64(u"TimeZoneOffSet"), -5);
    EXPECT_TRUE(LiveTrackData.IsOval);
    EXPECT_EQ(LiveTrackData.TimeZoneOffset, -5);
    EXPECT_EQ(LiveTrackData.Venue, "OV");
    // 1e12 does not fit 32 bits. The error is logged and the old offset stays at -5, but the track
    // type from the same message has taken effect.
    Send("Track", R"({"Id":21,"TrackType":1,"TimeZoneOffset":1e12})");
    EXPECT_FALSE(LiveTrackData.IsOval);
    EXPECT_EQ(LiveTrackData.TimeZoneOffset, -5);
    EXPECT_TRUE(module->DebugText().contains("*** ERROR Posting Track "));

    // A Section needs both keys, each within 32 bits.
    Send("Section", R"({"Id":1,"Name":"S1","Length":0.5})");
    EXPECT_EQ(Rows("Section"), 0);
    // 5000000000 is above the 32-bit limit of 2147483647. The number in brackets in the log is the
    // key's place, 0 for the first key and 1 for the second.
    Send("Section", R"({"Id":1,"TrackSolutionId":5000000000,"Name":"S1","Length":0.5})");
    EXPECT_EQ(Rows("Section"), 0);
    EXPECT_TRUE(module->DebugText().contains("*** ERROR Posting Section TrackSolutionId (1) =5000000000)"));
    Send("TrackIndex", R"({"Id":5,"LoopId":101,"Name":"SF","TimelineName":"SF","OrderId":1})");
    // The same keys again update the row instead of adding one.
    Send("TrackIndex", R"({"Id":5,"LoopId":101,"Name":"SF","TimelineName":"SF","OrderId":2})");
    EXPECT_EQ(Rows("TrackIndex"), 1);
    // The Id is taken as its text: "5" is the same row, a text that is no number is refused.
    Send("TrackIndex", R"({"Id":"5","LoopId":101,"Name":"SF","TimelineName":"SF","OrderId":3})");
    EXPECT_EQ(Rows("TrackIndex"), 1);
    ASSERT_TRUE(Mirror("TrackIndex").locate(u"Id", {qlonglong(5)}));
    EXPECT_EQ(Mirror("TrackIndex").asInt64(u"OrderId"), 3);
    Send("TrackIndex", R"({"Id":"T-5","LoopId":101,"Name":"SF"})");
    Send("TrackIndex", R"({"Id":5.5,"LoopId":101,"Name":"SF"})");
    EXPECT_EQ(Rows("TrackIndex"), 1);
    EXPECT_TRUE(module->DebugText().contains("*** ERROR Posting TrackIndex Id (0) =\"T-5\")"));
    EXPECT_TRUE(module->DebugText().contains("*** ERROR Posting TrackIndex Id (0) =5.5)"));
    Send("TrackIndex", R"({"Id":"6","LoopId":"x"})");
    EXPECT_TRUE(module->DebugText().contains("*** ERROR Posting TrackIndex LoopId (1) =\"x\")"));
    EXPECT_EQ(Rows("TrackIndex"), 1);
}

TEST_F(BridgeTrack, LoopsMakeTimingLinesAndNameThePitLines)
{
    Loop(101, "SF", 0.5, 0);
    ASSERT_EQ(LiveTrackData.TimeLines.length(), 1);
    const TTimeLine& sf = LiveTrackData.TimeLines[0];
    EXPECT_EQ(sf.Name, "SF");
    // The distance arrives in miles and is kept in metres: 0.5 x 1609.344 = 804.672.
    EXPECT_DOUBLE_EQ(sf.LapDistance, 804.672);
    EXPECT_EQ(sf.TrackLine, "SF");
    EXPECT_TRUE(sf.Live);
    EXPECT_FALSE(sf.IsInPit);

    // A pit loop keeps its track line; the pit flags name the pit lines.
    LiveTrackData.TimeLines[0].TrackLine = QStringLiteral("T9");
    Loop(101, "SF", 0.5, 0, true, ",\"IsPitCounter\":true,\"IsPitIn\":true,\"IsPitOut\":true");
    EXPECT_EQ(LiveTrackData.TimeLines[0].TrackLine, "T9");
    EXPECT_TRUE(LiveTrackData.TimeLines[0].IsInPit);
    EXPECT_EQ(LiveTrackData.PitControlLine, "SF");
    EXPECT_EQ(PitInLine, "SF");
    EXPECT_EQ(PitOutLine, "SF");

    // An empty Boolean fails after the row is kept.
    Send("Loop", R"({"Id":110,"Name":"X1","DistanceFromSF":1.0})");
    // Loop 101 was sent twice but is one row; the second row is loop 110, kept despite its missing
    // Booleans.
    EXPECT_EQ(Rows("Loop"), 2);
}

TEST_F(BridgeTrack, SectionsTakeTheirLoopsTypesAndSessionRow)
{
    Loop(101, "SF", 0, 0);
    Loop(106, "PI", 2.3, 4, true);
    LiveTrackData.Sections.append(TSectionData());
    LiveTrackData.Sections[0].Name = QStringLiteral("PIT");
    LiveTrackData.Sections[0].Alias = QStringLiteral("Kept");
    LiveTrackData.Sections[0].SectionType = QStringLiteral("S");
    // The section is found by its name. The alias it already has stays, while type, lines and
    // length are taken from the message.
    Section(9, "PIT", 106, 101, 0, ",\"UseSpeed\":true,\"Length\":2.5");
    const TSectionData& s = LiveTrackData.Sections[0];
    EXPECT_EQ(s.SectionType, "SPT");
    EXPECT_EQ(s.Alias, "Kept");
    EXPECT_EQ(s.StartLine, "PI");
    EXPECT_EQ(s.EndLine, "SF");
    // StartDistance comes from the entry loop and is in metres, whereas Length stays in miles.
    EXPECT_DOUBLE_EQ(s.StartDistance, 2.3 * 1609.344);
    EXPECT_DOUBLE_EQ(s.Length, 2.5);
    ASSERT_TRUE(tblSectionInfo->locate(u"Name", {QStringLiteral("PIT")}));
    // The session row holds inches: 2.5 x 63360 = 158400.
    EXPECT_EQ(tblSectionInfo->asInt64(u"Length"), 158400);
    EXPECT_EQ(tblSectionInfo->asText(u"Start"), "PI");

    // The type is worked out anew for each message, so the added flag turns "SPT" into "ST".
    Section(9, "PIT", 106, 101, 0, ",\"UseSpeed\":true,\"LapSection\":true");
    EXPECT_EQ(LiveTrackData.Sections[0].SectionType, "ST");
    // A new name appends a section, its description the alias; the row is written without database logging too.
    LogToDatabase = false;
    Section(10, "S7", 101, 106, 1);
    ASSERT_EQ(LiveTrackData.Sections.length(), 2);
    EXPECT_EQ(LiveTrackData.Sections[1].Alias, "S7");
    EXPECT_TRUE(tblSectionInfo->locate(u"Name", {QStringLiteral("S7")}));
}

TEST_F(BridgeTrack, DefineTrackFollowsTheSequencesThenTheRest)
{
    Layout();
    // An extra section of the solution that no segment covers.
    Section(6, "TRAP", 103, 105, 9, ",\"UseSpeed\":false");
    Sequences(R"({"7":0,"5":1,"6":2,"8":3})", R"({"9":0})");
    // Forgets the calls made so far, so that only those caused by the solution are counted.
    validated.clear();
    Solution("[101, 102]");
    {
        // Built: the Track sequence's order, the pit sections, then the rest.
        const TKestraTrackBuild b = BuildKestraTrack(*module);
        QStringList built;
        for (int i = 0; i < b.Sections.length(); ++i)
            built.append(b.Sections[i].Name);
        // Segments 7, 5, 6, 8 give S3, S1, S2, S4 and segment 9 gives L2. TRAP runs from loop 103
        // to 105, a pair no segment has, and comes last.
        EXPECT_EQ(built, (QStringList{"S3", "S1", "S2", "S4", "L2", "TRAP"}));
        EXPECT_EQ(b.Sections[4].SectionType, "P");
        EXPECT_EQ(b.Sections[5].SectionType, "T");
        EXPECT_TRUE(b.Rebuilt);
        // The build does not place the sections along the lap; the distance is still -1 here.
        EXPECT_EQ(b.Sections[0].StartDistance, -1);
    }
    // The model puts them in order along the lap.
    for (const char* name : {"S1:S", "S2:S", "S3:S", "S4:S", "L2:P", "TRAP:T"})
        EXPECT_TRUE(SectionNames().contains(QLatin1String(name))) << name;
    EXPECT_DOUBLE_EQ(LiveTrackData.TrackLength, 2.5);
    // 2.5 miles x 1609.344 = 4023.36 metres.
    EXPECT_DOUBLE_EQ(LiveTrackData.TrackLengthMeters, 4023.36);
    EXPECT_DOUBLE_EQ(LiveSessionInfo.TrackLength, 2.5);
    EXPECT_EQ(validated, (QStringList{"SF/SFP", "SF/SFP"})) << "an active solution defines the track twice";
    // The lines are rebuilt from the sections' ends.
    QStringList lines;
    for (int i = 0; i < LiveTrackData.TimeLines.length(); ++i)
        lines.append(LiveTrackData.TimeLines[i].Name);
    // SFP is not in this list, as no section starts or ends there.
    for (const char* name : {"SF", "T1", "T2", "T3", "PI", "PO"})
        EXPECT_TRUE(lines.contains(QLatin1String(name))) << name;

    // One lap counter names both lines; an inactive second solution defines once more.
    validated.clear();
    Send("TrackSolution", R"({"Id":41,"TrackId":21,"Length":2.5,"Active":true,"LapCounter":[101]})");
    EXPECT_EQ(validated, (QStringList{"SF/SF", "SF/SF"}));
    validated.clear();
    // The lines still come from the active solution 41; taken from this one, loop 103 would have
    // given T1.
    Solution("[103]", false, 42);
    EXPECT_EQ(validated, (QStringList{"SF/SF"}));
}

TEST_F(BridgeTrack, WithoutSequencesTheLoopsAreTheLinesAndTheSectionsStay)
{
    // These 15 lines belong to no loop, and with the 12 loops sent below they make 27.
    for (int i = 0; i < 15; ++i) {
        TTimeLine line;
        line.Name = QStringLiteral("OLD%1").arg(i);
        LiveTrackData.TimeLines.append(line);
    }
    const char* names[12] = {"SF", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9", "T10", "T11"};
    for (int i = 0; i < 12; ++i)
        Loop(201 + i, names[i], 0.2 * i, i);
    // The loops joined the old lines; the definition replaces them all.
    ASSERT_EQ(LiveTrackData.TimeLines.length(), 27);
    Section(1, "S1", 201, 202, 0);
    Solution("[201]");
    ASSERT_EQ(LiveTrackData.TimeLines.length(), 12);
    // Loops are ordered by number. Sorted as text, 10 and 11 would come before 2 and the last line
    // would be T9.
    EXPECT_EQ(LiveTrackData.TimeLines[11].Name, "T11");
    EXPECT_TRUE(LiveTrackData.TimeLines[11].Live);
    EXPECT_EQ(SectionNames(), QStringList{"S1:"});
    // Without sequences no pair of lap lines is passed on, although the solution names a lap
    // counter.
    EXPECT_TRUE(validated.isEmpty());
}

TEST_F(BridgeTrack, NothingDescribedGivesTheLapSections)
{
    LiveTrackData.TrackLength = 1.25;
    LiveTrackData.StartLine = QStringLiteral("SF");
    // The mirror is empty here, so length and start line can only come from the model. Both
    // sections cover the full lap from SF to SF.
    DefineKestraTrack(*module, noted);
    ASSERT_EQ(LiveTrackData.Sections.length(), 2);
    for (int i = 0; i < 2; ++i) {
        const TSectionData& s = LiveTrackData.Sections[i];
        EXPECT_EQ(s.Name, i == 0 ? "S01" : "LAP");
        EXPECT_EQ(s.Alias, s.Name);
        EXPECT_EQ(s.SectionType, i == 0 ? "S" : "L");
        EXPECT_DOUBLE_EQ(s.Length, 1.25);
        EXPECT_EQ(s.StartLine, "SF");
        EXPECT_EQ(s.EndLine, "SF");
    }
}

TEST_F(BridgeTrack, FailureLeavesTheLiveTrackAsItWas)
{
    Layout();
    Sequences(R"({"5":0})", R"({"9":0})");
    Solution("[101, 102]");
    const QStringList before = SectionNames();
    const int lines = LiveTrackData.TimeLines.length();
    // Makes sure that a definition succeeded first; otherwise the comparison after the failure
    // would prove nothing.
    ASSERT_TRUE(before.contains("S1:S"));
    // A loop without its distance: the definition cannot be built.
    Send("Loop", R"({"Id":120,"Name":"BAD","Order":-1,"IsOnline":true,"IsInPit":false,"IsPitCounter":false,"IsPitIn":false,"IsPitOut":false})");
    // Counted after the bad loop was sent, because that message may add a timing line itself. The
    // failed definition must leave this number alone.
    const int withBad = LiveTrackData.TimeLines.length();
    EXPECT_FALSE(DefineKestraTrack(*module, noted));
    EXPECT_EQ(SectionNames(), before);
    EXPECT_EQ(LiveTrackData.TimeLines.length(), withBad);
    EXPECT_GE(withBad, lines);
    EXPECT_TRUE(module->DebugText().contains("--- ERROR DefineTrack"));
}

TEST_F(BridgeTrack, DefineTrackKeepsTheSectionTimesOfStoredLaps)
{
    Layout();
    // Car 7 has its first lap through every section, stored under the order the sections came in.
    const int32_t car = FindOrAddCompetitor(QStringLiteral("7"), -1, true);
    ASSERT_GE(car, 0);
    const QStringList names {"S1", "S2", "S3", "S4", "L2"};
    LiveCompetitors[car].LapTimes.setLength(2);
    for (const QString& name : names) {
        // Section times are stored by position, at the index the section has in the live track.
        // Reordering the sections therefore means moving the times of each stored lap as well.
        const int32_t s = GetSectionIndex(name);
        ASSERT_GE(s, 0);
        DynArray<TSectionTimes>& list = LiveCompetitors[car].LapTimes[1].Sections;
        if (list.length() <= s)
            list.setLength(s + 1);
        list[s].SectionName = name;
        // Each section gets a different time, so one that ends up at the wrong index is noticed.
        list[s].SectionTime = 10000 + 1000 * s;
    }
    QMap<QString, int64_t> before;
    for (const QString& name : names)
        before[name] = std::as_const(LiveCompetitors)[car].LapTimes[1].Sections[GetSectionIndex(name)].SectionTime;

    // The definition orders the sections anew and adds the stop-time section.
    Sequences(R"({"7":0,"5":1,"6":2,"8":3})", R"({"9":0})");
    // Loop 104 is T2, so the lap is now counted from a different line than SF.
    Solution("[104, 102]");
    const TCompetitorInfo& c = std::as_const(LiveCompetitors)[car];
    for (const QString& name : names) {
        // The index is looked up again, since the one used for storing may now belong to another
        // section.
        const int32_t s = GetSectionIndex(name);
        ASSERT_GE(s, 0) << name.toStdString();
        ASSERT_LT(s, c.LapTimes[1].Sections.length()) << name.toStdString();
        EXPECT_EQ(c.LapTimes[1].Sections[s].SectionName, name);
        EXPECT_EQ(c.LapTimes[1].Sections[s].SectionTime, before[name]) << name.toStdString();
    }
}
