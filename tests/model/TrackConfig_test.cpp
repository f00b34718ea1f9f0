/*
 * Runs UpdateSectionTimes against the global LiveTrackData and checks the section and timing line
 * lists it leaves behind. Each test fills both lists through the fixture's helpers, calls the
 * rebuild, and then looks sections and lines up again by name, because the rebuild sorts both
 * lists and may insert entries. Section lengths and TrackLength are in miles, while the distances
 * of lines and the computed start and end distances are in metres. All state is global, so it is
 * reset before and after each test.
 */
#include "model/TrackConfig.h"

#include "model/Globals.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

struct TrackConfig : ::testing::Test {
    QTemporaryDir dir;

    void SetUp() override
    {
        // The reset has to come first: the folder, resolution and control line names set below
        // would otherwise be lost.
        ResetModelState();
        ProgramFolder = dir.path() + QLatin1Char('/'); // no default lap file there
        LiveSessionInfo.TimeResolution = 1;
        LiveTrackData.ControlLine = QStringLiteral("SF");
        LiveTrackData.PitControlLine = QStringLiteral("SFP");
    }
    void TearDown() override { ResetModelState(); }

    // Appends a section whose start and end distances are -1, meaning not yet determined, so the
    // rebuild has to work them out from Length and the lines. The returned reference points into
    // the live list, so use it before appending anything else or rebuilding.
    static TSectionData& section(const char* name, const char* start = "", const char* end = "", double miles = 0)
    {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.StartLine = QString::fromLatin1(start);
        s.EndLine = QString::fromLatin1(end);
        s.Length = miles;
        s.StartDistance = -1;
        s.LapDistance = -1;
        return LiveTrackData.Sections[LiveTrackData.Sections.append(s)];
    }
    // Appends a line at a given distance in metres without looking for an existing one of that
    // name. A negative distance stands for a line that has not been placed.
    static void line(const char* name, double metres)
    {
        TTimeLine l;
        l.Name = QString::fromLatin1(name);
        l.LapDistance = metres;
        LiveTrackData.TimeLines.append(l);
    }
    // Returns the first section of that name, or nullptr. The pointer goes into the live list,
    // which a rebuild reorders, so look the section up again after each call.
    static const TSectionData* find(const char* name)
    {
        for (const TSectionData& s : LiveTrackData.Sections)
            if (s.Name == QLatin1String(name))
                return &s;
        return nullptr;
    }
    static const TTimeLine* findLine(const char* name)
    {
        for (const TTimeLine& l : LiveTrackData.TimeLines)
            if (l.Name == QLatin1String(name))
                return &l;
        return nullptr;
    }
    // Gives the names in list order, which is how the tests check sorting and the place of
    // inserted sections.
    static QStringList names()
    {
        QStringList out;
        for (const TSectionData& s : LiveTrackData.Sections)
            out << s.Name;
        return out;
    }
    static QStringList lineNames()
    {
        QStringList out;
        for (const TTimeLine& l : LiveTrackData.TimeLines)
            out << l.Name;
        return out;
    }
    // Converts to miles because TrackLength is kept in miles; the tests can then state the lap and
    // its lines in the same unit.
    static void setLapMetres(double metres) { LiveTrackData.TrackLength = metres / MetresPerMile; }
};

} // namespace

// With an empty section list only two things change: a TimeResolution of 0 is raised to 1 and
// ExtraSections is emptied. The unknown control line "XX", which a full rebuild may replace, stays
// as it was.
TEST_F(TrackConfig, NoSectionsLeavesTheDefinitionAlone)
{
    LiveSessionInfo.TimeResolution = 0;
    LiveTrackData.ControlLine = QStringLiteral("XX");
    LiveTrackData.SectionsChanged = true;
    LiveTrackData.MinPlausibleLapTime = 123;
    LiveTrackData.ExtraSections.append(TSectionData());
    line("A", 5);
    UpdateSectionTimes(true);
    EXPECT_EQ(LiveSessionInfo.TimeResolution, 1);
    EXPECT_TRUE(LiveTrackData.ExtraSections.isEmpty());
    EXPECT_EQ(LiveTrackData.ControlLine, QStringLiteral("XX"));
    EXPECT_TRUE(LiveTrackData.SectionsChanged);
    EXPECT_EQ(LiveTrackData.MinPlausibleLapTime, 123);
    EXPECT_EQ(LiveTrackData.TimeLines.length(), 1);
    EXPECT_EQ(PitInLineIndex, -1);
}

TEST_F(TrackConfig, SectionTypesAndTraps)
{
    // One section name with the type the rebuild derives from it. For speed traps it also gives
    // the type the section had before it became "T", which the copy in ExtraSections keeps.
    struct Case {
        const char* name;
        const char* type;    // after the call
        const char* before;  // type of the trap copy, or nullptr when no copy
    };
    const Case cases[] = {
        {"S1", "L", nullptr},   {"S1A", "S", nullptr}, {"S1B", "S", nullptr}, {"S2", "S", nullptr},
        {"SB", "L", nullptr},   {"S/T", "T", ""},      {"spd", "T", ""},      {"Sps", "", nullptr},
        {"StopTime", "", nullptr}, {"TSF", "T", ""},   {"SFT", "T", "S"},     {"T1", "T", ""},
        {"S1T", "T", "S"},      {"P12", "T", ""},      {"ST2", "S", nullptr}, {"PIT4", "", nullptr},
    };
    for (const Case& c : cases)
        section(c.name);
    UpdateSectionTimes(true);

    // Each copy is written as name and type joined by a colon, so "SFT:S" shows that the copy was
    // taken before the type changed to "T".
    QStringList trapCopies;
    for (const TSectionData& x : LiveTrackData.ExtraSections)
        trapCopies << x.Name + QLatin1Char(':') + x.SectionType;
    for (const Case& c : cases) {
        const TSectionData* s = find(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->SectionType, QString::fromLatin1(c.type)) << c.name;
        // For a section without a copy this only rules out an entry with an empty type; the length
        // check on ExtraSections further down rules out copies with other types.
        const QString copy = QString::fromLatin1(c.name) + QLatin1Char(':') + QString::fromLatin1(c.before ? c.before : "");
        EXPECT_EQ(trapCopies.contains(copy), c.before != nullptr) << c.name;
    }
    // The two long sections are S1 and SB. Four sections end as "S" (S1A, S1B, S2, ST2), but SFT
    // and S1T were counted as "S" before they turned into traps, which gives 6. The seven traps
    // are S/T, spd, TSF, SFT, T1, S1T and P12.
    EXPECT_EQ(LiveTrackData.LSections, 2);
    EXPECT_EQ(LiveTrackData.SSections, 6);
    EXPECT_EQ(LiveTrackData.SPSections, 7);
    EXPECT_EQ(LiveTrackData.ExtraSections.length(), 7);
    EXPECT_EQ(LiveTrackData.SectionCount, 16);
    // "StopTime" counts as the stop-time section: none is inserted.
    EXPECT_EQ(find("STOPTIME"), nullptr);
}

// Distances spread outwards from the control line by section length. The lap is 2.5 miles, or
// 4023.36 m, and half a mile is 804.672 m. S1 starts at the line, so its end I1 lands at 804.672.
TEST_F(TrackConfig, DistancesFromControlLinesAndAcrossTheLine)
{
    LiveTrackData.TrackLength = 2.5;
    const double M = 2.5 * MetresPerMile;
    const double half = 0.5 * MetresPerMile;
    line("SF", 0);
    line("B", 100);
    section("S1", "SF", "I1", 0.5);
    // A section ending at the control line is taken to end at the full lap, 4023.36, and not at 0;
    // its start I2 is then counted back to 3218.688.
    section("S3", "I2", "SF", 0.5);
    section("S9", "A", "B", 0.5); // ends 100 m past the line, starts before it
    UpdateSectionTimes(true);

    const TSectionData* s1 = find("S1");
    EXPECT_DOUBLE_EQ(s1->StartDistance, 0);
    EXPECT_DOUBLE_EQ(s1->LapDistance, half);
    ASSERT_NE(findLine("I1"), nullptr); // lines named by sections are created
    EXPECT_DOUBLE_EQ(findLine("I1")->LapDistance, half);
    EXPECT_TRUE(findLine("I1")->Live);

    const TSectionData* s3 = find("S3");
    EXPECT_DOUBLE_EQ(s3->LapDistance, M);
    EXPECT_DOUBLE_EQ(s3->StartDistance, M - half);
    EXPECT_DOUBLE_EQ(findLine("I2")->LapDistance, M - half);

    const TSectionData* s9 = find("S9");
    // Counting half a mile back from 100 gives -704.672, which is before the line, so a lap is
    // added: 4023.36 - 704.672 = 3318.688. That puts A after I2 in the sorted line list.
    EXPECT_NEAR(s9->StartDistance, M - (half - 100), 1e-9);
    EXPECT_DOUBLE_EQ(s9->LapDistance, 100);

    // Lines sorted along the lap; sections by start distance.
    // (the blend line "PO" had no distance: it ends up last)
    EXPECT_EQ(lineNames(), (QStringList{"SF", "B", "I1", "I2", "A", "PO"}));
    EXPECT_EQ(names().first(), QStringLiteral("S1"));
    // The limit is expressed in ticks, so it follows TimeResolution: the same lap gives 36000 at a
    // resolution of 1 and 360000 at 10.
    EXPECT_EQ(LiveTrackData.MinPlausibleLapTime, 36000);
    LiveSessionInfo.TimeResolution = 10;
    UpdateSectionTimes(true);
    EXPECT_EQ(LiveTrackData.MinPlausibleLapTime, 360000);
}

// S2 and S3 both start at I1, 1000 m. S3 ends at about 1483 m and S2 at about 1966 m, so S3 goes
// first although it was appended later.
TEST_F(TrackConfig, SectionOrderTiesAndMissingStarts)
{
    LiveTrackData.TrackLength = 2.5;
    line("SF", 0);
    line("I1", 1000);
    section("S0", "SF", "I1", 1000 / MetresPerMile);
    section("S2", "I1", "I3", 0.6);
    section("S3", "I1", "I2", 0.3);
    section("S4"); // no start line: start distance -1, sorts first
    UpdateSectionTimes(true);
    QStringList order = names();
    // The rebuild inserts its own stop-time section, whose place is checked in another test, so it
    // is taken out before comparing.
    order.removeAll(QStringLiteral("STOPTIME"));
    EXPECT_EQ(order, (QStringList{"S4", "S0", "S3", "S2"}));
    EXPECT_EQ(find("S4")->StartDistance, -1);
}

// Each line gets a TrackLine, which for a line on the track is its own name and for a pit line is
// a neighbouring track line. SFP is appended before SF at the same distance, to show that the sort
// puts the track line first.
TEST_F(TrackConfig, LinesAtOneDistanceAndPitLineTrackLines)
{
    setLapMetres(1000);
    line("SFP", 0);
    line("SF", 0);
    line("T1", 100);
    line("PI", 200);   // exactly halfway: the following track line
    line("T2", 300);
    line("PX", 280);   // nearer the following track line
    line("PO", 900);   // after the last track line: the previous one
    section("S1", "SF", "T1", 100 / MetresPerMile);
    UpdateSectionTimes(true);
    EXPECT_EQ(lineNames().mid(0, 2), (QStringList{"SF", "SFP"}));
    struct Case {
        const char* line;
        const char* trackLine;
        bool pit;
    };
    // PI at 200 is 100 m from both T1 and T2, and the tie goes to T2. PX at 280 is 20 m from T2.
    // PO at 900 takes T2 at 300 although the end of the lap is nearer: the search does not wrap
    // round to SF.
    const Case cases[] = {{"SF", "SF", false}, {"SFP", "SF", true}, {"T1", "T1", false}, {"PI", "T2", true},
                          {"PX", "T2", true},  {"T2", "T2", false}, {"PO", "T2", true}};
    for (const Case& c : cases) {
        const TTimeLine* l = findLine(c.line);
        ASSERT_NE(l, nullptr) << c.line;
        EXPECT_EQ(l->TrackLine, QString::fromLatin1(c.trackLine)) << c.line;
        EXPECT_EQ(l->IsInPit, c.pit) << c.line;
    }
}

// When no section counts as the stop-time section, the rebuild inserts STOPTIME.
// SectionTimesScratch is parallel to the section list, so it must get a new entry at the same
// index or its times would belong to the wrong sections.
TEST_F(TrackConfig, StopTimeSectionAndScratch)
{
    setLapMetres(3000);
    line("SF", 0);
    line("SFP", 0);
    line("I1", 1000);
    section("S1", "SF", "I1", 1000 / MetresPerMile);
    section("SP1", "SFP", "PI", 0.1);
    section("SP2", "SFP", "PO", 0.2);
    section("S2", "I1", "SF", 2000 / MetresPerMile);
    // One entry for each of the four sections, with names of their own, so that the inserted one
    // can be told apart.
    SectionTimesScratch.setLength(4);
    for (int32_t i = 0; i < 4; ++i)
        SectionTimesScratch[i].SectionName = QStringLiteral("x%1").arg(i);
    UpdateSectionTimes(true);

    const QStringList order = names();
    const qsizetype stop = order.indexOf(QStringLiteral("STOPTIME"));
    ASSERT_GT(stop, 0);
    // Directly after the last section that starts at the pit control line.
    EXPECT_EQ(LiveTrackData.Sections[int32_t(stop - 1)].StartLine, QStringLiteral("SFP"));
    // No section after STOPTIME may start at the pit control line; otherwise it was not placed
    // after the last of them.
    for (qsizetype j = stop + 1; j < order.size(); ++j)
        EXPECT_NE(LiveTrackData.Sections[int32_t(j)].StartLine, QStringLiteral("SFP"));
    const TSectionData& st = LiveTrackData.Sections[int32_t(stop)];
    EXPECT_EQ(st.SectionType, QStringLiteral("P"));
    EXPECT_EQ(st.StartLine, PitOutLine);
    EXPECT_TRUE(st.Usable);
    EXPECT_EQ(st.Length, 0);
    // Four entries plus the inserted one, which carries the name STOPTIME and a time of 0 at the
    // section's own index.
    ASSERT_EQ(SectionTimesScratch.length(), 5);
    EXPECT_EQ(SectionTimesScratch[int32_t(stop)].SectionName, QStringLiteral("STOPTIME"));
    EXPECT_EQ(SectionTimesScratch[int32_t(stop)].SectionTime, 0);

    // A second call inserts nothing.
    UpdateSectionTimes(true);
    EXPECT_EQ(names().count(QStringLiteral("STOPTIME")), 1);
    EXPECT_EQ(LiveTrackData.Sections.length(), 5);

    // Without sections at the pit control line it goes to position 1.
    ResetModelState();
    // Sets the control line names again, since the reset above has cleared them.
    SetUp();
    section("S1", "SF", "I1", 0.1);
    section("S2", "I1", "I2", 0.1);
    UpdateSectionTimes(true);
    EXPECT_EQ(names().indexOf(QStringLiteral("STOPTIME")), 1);
}

TEST_F(TrackConfig, ControlLineFallbacksAndThePqMapRule)
{
    struct Case {
        const char* map;
        bool haveSF;
        const char* control;
        int32_t index;
    };
    // "XX" names no line, so the control line falls back to "SF": index 1 when SF exists at 10 m
    // behind A0, and index 0 when it does not. With "_PQ" in the map file name the fallback is
    // skipped and "XX" stays, even though SF exists.
    const Case cases[] = {
        {"/maps/Track.bmp", true, "SF", 1},
        {"/maps/Track.bmp", false, "SF", 0},
        {"/maps/Track_PQ.bmp", true, "XX", 0},
    };
    for (const Case& c : cases) {
        ResetModelState();
        SetUp();
        setLapMetres(1000);
        TrackMapFileName = QString::fromLatin1(c.map);
        LiveTrackData.ControlLine = QStringLiteral("XX");
        line("A0", 0);
        if (c.haveSF)
            line("SF", 10);
        section("S1", "A0", "B", 0.1);
        UpdateSectionTimes(true);
        EXPECT_EQ(LiveTrackData.ControlLine, QString::fromLatin1(c.control)) << c.map;
        EXPECT_EQ(LiveTrackData.ControlLineIndex, c.index) << c.map;
    }
    // PitLaneLine that names no section becomes "L2".
    PitLaneLine = QStringLiteral("PITS");
    // This call works on the lists left by the last case above, where no section is called "PITS".
    UpdateSectionTimes(true);
    EXPECT_EQ(PitLaneLine, QStringLiteral("L2"));
}

// SectionsChanged reports here whether the pit lane runs across the control line. On a 4000 m lap,
// an entry at 3900 and an exit at 200 do so; an entry at 200 and an exit at 600 do not. Without a
// pit lane section the flag is left alone.
TEST_F(TrackConfig, PitLaneWrapFlag)
{
    struct Case {
        double pi, po, ti, to; // -1: no such line
        bool pitSection;
        bool expected;
    };
    const Case cases[] = {
        {3900, 200, -1, -1, true, true},
        {200, 600, 180, 650, true, false},
        {3900, 200, -1, -1, false, true}, // keeps the value it had (true here)
        {200, 600, 180, 650, false, true},
    };
    for (const Case& c : cases) {
        ResetModelState();
        SetUp();
        setLapMetres(4000);
        // Starting from true makes a cleared flag visible: only the second case, with a pit
        // section inside the lap, ends as false.
        LiveTrackData.SectionsChanged = true;
        line("SF", 0);
        line("PI", c.pi);
        line("PO", c.po);
        if (c.ti >= 0)
            line("TI", c.ti);
        if (c.to >= 0)
            line("TO", c.to);
        section("S1", "SF", "I1", 0.5);
        if (c.pitSection)
            section("L2", "PI", "PO", 0);
        UpdateSectionTimes(true);
        EXPECT_EQ(LiveTrackData.SectionsChanged, c.expected) << c.pi << " " << c.po << " " << c.pitSection;
        // Both indexes must fit the lists as they are after sorting and inserting, so they are
        // checked by the name found there.
        if (c.pitSection) {
            EXPECT_EQ(PitInLine, QStringLiteral("PI"));
            EXPECT_EQ(LiveTrackData.TimeLines[PitInLineIndex].Name, QStringLiteral("PI"));
            EXPECT_EQ(LiveTrackData.Sections[PitLaneSectionIndex].Name, QStringLiteral("L2"));
        }
    }
}

// The argument decides whether placed lines are worked out again. S1 is half a mile long, which
// would put I1 at 804.672 m, but without a reset the 700 m it already has wins.
TEST_F(TrackConfig, WithoutResetOnlyUndeterminedLinesMove)
{
    setLapMetres(2000);
    line("SF", 0);
    line("I1", 700); // placed: kept without reset
    section("S1", "SF", "I1", 0.5);
    section("S2", "I1", "NEW", 0.1);
    UpdateSectionTimes(false);
    EXPECT_DOUBLE_EQ(findLine("I1")->LapDistance, 700);
    // A line created by a call without reset starts at 0 (placed).
    ASSERT_NE(findLine("NEW"), nullptr);
    // With a reset the old 700 m is dropped and I1 follows from S1 again: 0 plus half a mile.
    UpdateSectionTimes(true);
    EXPECT_DOUBLE_EQ(findLine("I1")->LapDistance, 0.5 * MetresPerMile);
}

// For a section of type "C" the length is derived from its lines and not the other way round. C1
// is at 500 m and the end counts as 3000 m, so the length is 2500 m, stored in miles.
TEST_F(TrackConfig, CustomSectionLengthFromItsLines)
{
    setLapMetres(3000);
    line("SF", 0);
    line("C1", 500);
    section("S1", "SF", "C1", 500 / MetresPerMile);
    // Ends at the control line (distance 0): it runs to the end of the lap.
    TSectionData& c = section("CX", "C1", "SF", 2500 / MetresPerMile);
    c.SectionType = QStringLiteral("C");
    UpdateSectionTimes(true);
    const TSectionData* cx = find("CX");
    EXPECT_DOUBLE_EQ(cx->StartDistance, 500);
    EXPECT_DOUBLE_EQ(cx->LapDistance, 3000);
    EXPECT_NEAR(cx->Length, 2500 / MetresPerMile, 1e-12);
}

// A custom section from a later line back to an earlier one gets no length from the
// rebuild; rebuilt again as the track editor's Save does (distances cleared, lines
// made anew from the sections), its zero length must not move either of its lines.
TEST_F(TrackConfig, CustomSectionBackOverTheLineMovesNoLine)
{
    setLapMetres(3000);
    line("SF", 0);
    line("T1", 800);
    line("T2", 1900);
    section("S1", "SF", "T1", 800 / MetresPerMile);
    section("S2", "T1", "T2", 1100 / MetresPerMile);
    section("S3", "T2", "SF", 1100 / MetresPerMile);
    // Going forward from T2 to T1 covers 800 - 1900 + 3000 = 1900 m, but the rebuild sets the
    // length to 0. If that 0 were then used to place lines, T1 and T2 would fall on the same spot.
    TSectionData& c = section("CW", "T2", "T1", (800 - 1900 + 3000) / MetresPerMile);
    c.SectionType = QStringLiteral("C");
    UpdateSectionTimes(true);
    // The first round checks the rebuild above; the later rounds check lines made anew from S1 and
    // S2 alone, 0 + 800 = 800 and 800 + 1100 = 1900.
    for (int save = 0; save < 3; ++save) {
        const TSectionData* cw = find("CW");
        ASSERT_NE(cw, nullptr);
        EXPECT_EQ(cw->Length, 0) << "save " << save;
        EXPECT_NEAR(findLine("T1")->LapDistance, 800, 1e-9) << "save " << save;
        EXPECT_NEAR(findLine("T2")->LapDistance, 1900, 1e-9) << "save " << save;
        for (TSectionData& s : LiveTrackData.Sections)
            s.StartDistance = s.LapDistance = -1;
        LiveTrackData.TimeLines.setLength(0);
        UpdateSectionTimes(true);
    }
}

// Other holders of the list share its storage, so the rebuild has to reorder the elements in
// place. If it built a new list and assigned that, the held copy would still start with S2.
TEST_F(TrackConfig, HoldersOfTheLiveListsSeeTheRebuild)
{
    setLapMetres(2000);
    line("I1", 800);
    line("SF", 0);
    section("S2", "I1", "SF", 0.2);
    section("S1", "SF", "I1", 0.1);
    const DynArray<TSectionData> held = LiveTrackData.Sections; // shares the live storage
    UpdateSectionTimes(true);
    ASSERT_TRUE(held.sharesWith(LiveTrackData.Sections));
    EXPECT_EQ(held[0].Name, QStringLiteral("S1"));
    EXPECT_EQ(LiveTrackData.TimeLines[0].Name, QStringLiteral("SF"));
}

// Distances are brought into the lap without stepping lap by lap. From 1e15 on a 1000 m lap that
// would take 1e12 steps, and at -1e300 adding 1000 does not change a double at all, so such a loop
// would not end.
TEST_F(TrackConfig, FarOffDistancesDoNotHang)
{
    setLapMetres(1000);
    line("SF", 0);
    line("X", 1e15);
    line("Y", -1e300);
    section("S1", "SF", "E", 0.1);
    UpdateSectionTimes(true);
    ASSERT_NE(findLine("X"), nullptr);
    EXPECT_LE(findLine("X")->LapDistance, 1000);
}
