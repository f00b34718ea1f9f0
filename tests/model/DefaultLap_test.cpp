/*
 * Sets up small tracks in LiveTrackData and checks how expected section times are derived from
 * lengths and files, how stored laps are re-keyed to the track's section order, which lap is saved
 * as the default, and how a car's last line leads to a section. The data passes through global
 * state: LoadReferenceLaps fills DefaultLap, ReferenceLap and the class leaders, and realignment
 * rewrites the laps in LiveCompetitors. The track must therefore be built before these functions
 * are called. ProgramFolder points to a temporary folder, which is where the lap file is written
 * and read.
 */
#include "model/DefaultLap.h"

#include "model/Globals.h"
#include "model/Snapshot.h"
#include "model/SnapshotFixture.h"
#include "model/TrackConfig.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

namespace {

struct DefaultLapFile : ::testing::Test {
    QTemporaryDir dir;

    void SetUp() override
    {
        // Resets first, because the folder, resolution and track name set below are part of the
        // global state.
        ResetModelState();
        ProgramFolder = dir.path() + QLatin1Char('/');
        LiveSessionInfo.TimeResolution = 1;
        LiveTrackData.TrackName = QStringLiteral("Oval");
    }
    void TearDown() override { ResetModelState(); }

    // Appends to the track, so the order of the calls decides each section's index. The same holds
    // for line().
    static void section(const char* name, const char* type, double miles, const char* start = "", const char* end = "")
    {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.SectionType = QString::fromLatin1(type);
        s.Length = miles;
        s.StartLine = QString::fromLatin1(start);
        s.EndLine = QString::fromLatin1(end);
        s.Usable = true;
        LiveTrackData.Sections.append(s);
    }
    static void line(const char* name)
    {
        TTimeLine l;
        l.Name = QString::fromLatin1(name);
        LiveTrackData.TimeLines.append(l);
    }
    static TSectionTimes entry(const char* name, int32_t time)
    {
        TSectionTimes e;
        e.SectionName = QString::fromLatin1(name);
        e.SectionTime = time;
        return e;
    }
};

} // namespace

TEST_F(DefaultLapFile, ExpectationsWithoutAFile)
{
    section("S1", "S", 0.5);
    section("STOPTIME", "P", 0);
    section("T1", "T", 0.25);
    section("S2", "S", 1.0);
    section("C1", "C", 0.5);
    LoadReferenceLaps();
    // Half a mile in 7200 milliseconds is 250 miles an hour, while the 36000 of the reference lap
    // is 50 miles an hour.
    EXPECT_EQ(SectionTimesScratch[0].SectionTime, 7200);
    EXPECT_EQ(ReferenceLap.Sections[0].SectionTime, 36000);
    EXPECT_EQ(DefaultLap.Sections[0].SectionTime, 36000);
    // No driven lap stands behind this time, and -1 is not the index of any lap.
    EXPECT_EQ(DefaultLap.Sections[0].Lap, -1);
    EXPECT_EQ(SectionTimesScratch[1].SectionTime, 0); // STOPTIME is skipped
    // S1 and the one mile of S2 add up. T1 lies between them but its time is left out of the
    // running total.
    EXPECT_EQ(DefaultLap.Sections[3].ElapsedTime, 36000 + 72000);
    // Only sections typed exactly "S" make up the expected lap.
    EXPECT_EQ(DefaultLap.LapTime, 36000 + 72000);
    EXPECT_EQ(DefaultLap.Sections[4].SectionTime, 36000);

    // Ten units per millisecond make the same times ten times as large. The second load replaces
    // the values of the first.
    LiveSessionInfo.TimeResolution = 10;
    LoadReferenceLaps();
    EXPECT_EQ(SectionTimesScratch[0].SectionTime, 72000);
    EXPECT_EQ(ReferenceLap.Sections[0].SectionTime, 360000);
}

TEST_F(DefaultLapFile, ReadsTheLapFileAndTheTrackIni)
{
    section("S1", "S", 0.5);
    section("S2", "S", 0.5);
    line("SF");
    line("I1");
    TClassLeader gt;
    // The class name doubles as the key under which the lap file holds this class's own times.
    gt.ClassName = QStringLiteral("GT");
    ClassLeaders.append(gt);
    {
        lv::IniFile lap(DefaultLapFileName());
        // Only S1 gets a time. S2 is missing from the file, so its half mile must fall back to
        // 36000, both overall and for the class.
        lap.writeInteger(QStringLiteral("S1"), QStringLiteral("SectionTime"), 30000);
        lap.writeInteger(QStringLiteral("S1"), QStringLiteral("GT"), 33000);
        lap.writeInteger(QStringLiteral("I1"), QStringLiteral("TimeToLine"), 30100);
        lap.writeInteger(QStringLiteral("I1"), QStringLiteral("GT"), 33100);
        ASSERT_TRUE(lap.updateFile());
    }
    TrackMapFileName = dir.filePath(QStringLiteral("Oval.bmp"));
    {
        lv::IniFile track(TrackIniFileName());
        track.writeString(QStringLiteral("Alias"), QStringLiteral("S2"), QStringLiteral("Back"));
        track.writeInteger(QStringLiteral("S1"), QStringLiteral("X"), 12);
        track.writeInteger(QStringLiteral("S1"), QStringLiteral("Y"), 34);
        track.writeInteger(QStringLiteral("I1"), QStringLiteral("TempLocation_X"), 56);
        ASSERT_TRUE(track.updateFile());
    }
    LiveTrackData.TimeLines[1].TempLocationY = 7;
    LoadReferenceLaps();
    EXPECT_EQ(DefaultLap.Sections[0].SectionTime, 30000);
    EXPECT_EQ(DefaultLap.Sections[1].SectionTime, 36000);
    // 30000 from the file plus 36000 from the length of S2; for the class it is 33000 + 36000 =
    // 69000.
    EXPECT_EQ(DefaultLap.LapTime, 66000);
    EXPECT_EQ(ClassLeaders[0].DefaultLap.Sections[0].SectionTime, 33000);
    EXPECT_EQ(ClassLeaders[0].DefaultLap.LapTime, 69000);
    EXPECT_EQ(DefaultLap.Crossings[1].ElapsedTime, 30100);
    // The file has no entry for SF, so its time to the line is 0.
    EXPECT_EQ(DefaultLap.Crossings[0].ElapsedTime, 0);
    EXPECT_EQ(ClassLeaders[0].DefaultLap.Crossings[1].ElapsedTime, 33100);
    EXPECT_EQ(LiveTrackData.Sections[1].Alias, QStringLiteral("Back"));
    // Without an alias in the track file, a section goes by its own name.
    EXPECT_EQ(LiveTrackData.Sections[0].Alias, QStringLiteral("S1"));
    EXPECT_EQ(LiveTrackData.Sections[0].X, 12);
    EXPECT_EQ(LiveTrackData.Sections[0].Y, 34);
    EXPECT_EQ(LiveTrackData.TimeLines[1].TempLocationX, 56);
    EXPECT_EQ(LiveTrackData.TimeLines[1].TempLocationY, 7); // missing key keeps the value
}

TEST_F(DefaultLapFile, RealignmentReKeysEveryLap)
{
    section("S1", "S", 0.5);
    section("S2", "S", 0.5);
    section("S3", "S", 0.5);
    // The position in each list matters: before is the lap as it was stored, after is the lap with
    // each time at its section's place on the track.
    struct Case {
        const char* what;
        std::vector<TSectionTimes> before;
        std::vector<std::pair<const char*, int32_t>> after;
    };
    // A time moves to the place of the section it names, a name unknown to the track is dropped,
    // and places left over become blank. If a name occurs twice, the entry already at its own
    // place wins: in the last case 200 stays at place 1 and 250 from place 0 is dropped. A lap
    // grows only as far as its times need, from one entry to three for S3.
    const Case cases[] = {
        {"exchanged", {entry("S2", 200), entry("S1", 100)}, {{"S1", 100}, {"S2", 200}}},
        {"section gone", {entry("S1", 100), entry("GONE", 300), entry("S3", 301)}, {{"S1", 100}, {"", 0}, {"S3", 301}}},
        {"lower place taken", {entry("S1", 100), entry("S1", 150)}, {{"S1", 100}, {"", 0}}},
        {"unnamed stays", {entry("", 5), entry("S2", 200)}, {{"", 5}, {"S2", 200}}},
        // A new control line turns the order round: every time stays.
        {"rotated", {entry("S2", 200), entry("S3", 300), entry("S1", 100)}, {{"S1", 100}, {"S2", 200}, {"S3", 300}}},
        // A lap stored while its section was first on the track.
        {"beyond a short lap", {entry("S3", 300)}, {{"", 0}, {"", 0}, {"S3", 300}}},
        {"second copy ahead of its place", {entry("S2", 250), entry("S2", 200)}, {{"", 0}, {"S2", 200}}},
    };
    for (const Case& k : cases) {
        // All cases share one fixture, so the car of the case before has to go.
        LiveCompetitors.setLength(0);
        TCompetitorInfo c;
        c.CarNumber = QStringLiteral("7");
        c.LapTimes.setLength(2);
        for (const TSectionTimes& e : k.before)
            c.LapTimes[1].Sections.append(e);
        c.CurrentLapNumber = 1;
        c.OptimalLap.Sections.setLength(3);
        c.OptimalLap.Sections[2].SectionTime = 999;
        LiveCompetitors.append(c);
        // Set to true so that the check below shows it was realignment that cleared it.
        LiveTrackData.SectionTimesValid = true;
        OptimalLap.Sections.setLength(3);
        RealignCompetitorSections();
        const DynArray<TSectionTimes>& got = LiveCompetitors[0].LapTimes[1].Sections;
        ASSERT_EQ(got.length(), int32_t(k.after.size())) << k.what;
        for (int32_t j = 0; j < got.length(); ++j) {
            EXPECT_EQ(got[j].SectionName, QString::fromLatin1(k.after[size_t(j)].first)) << k.what << " " << j;
            EXPECT_EQ(got[j].SectionTime, k.after[size_t(j)].second) << k.what << " " << j;
        }
        // The best of the first section, checked next, is the time now at place 0, even an unnamed
        // one. Where that place is empty it is 3600000, an hour in milliseconds.
        EXPECT_FALSE(LiveTrackData.SectionTimesValid);
        // Bests are recomputed from the re-keyed laps.
        EXPECT_EQ(LiveCompetitors[0].OptimalLap.Sections[0].SectionTime, got[0].SectionTime > 0 ? got[0].SectionTime : 3600000)
            << k.what;
    }
}

// The cars re-keyed on several threads while something else runs alongside
// give the plain result, cars and session bests alike: random sessions whose
// laps hold their sections out of order, twice, unknown, unnamed or beyond
// the track, with cars that share their best times.
TEST_F(DefaultLapFile, RealignmentOnThreadsGivesThePlainResult)
{
    // A fixed seed keeps the rounds the same from run to run, though uniform_int_distribution may
    // give other numbers with another standard library.
    std::mt19937 random(20261216);
    // Both ends are included, so pick(0, 5) below can reach all six names.
    auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    for (int round = 0; round < 12; ++round) {
        // The ranges that start at 0 let some rounds run on an empty session.
        const snapshot_fixture::SessionShape shape {pick(0, 9), pick(0, 8), pick(1, 5), 0, pick(0, 1) == 1};
        TModelState built;
        snapshot_fixture::buildSession(built, shape);
        // The track has at most five sections, so S9 and GONE are always unknown to it, and S2 is
        // too when there is only one section.
        const QString names[] = {QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S%1").arg(shape.sections),
                                 QStringLiteral("S9"), QStringLiteral("GONE"), QString()};
        const QString lines[] = {QString(), QStringLiteral("SF"), QStringLiteral("T1"), QStringLiteral("T9")};
        // Chance decides for each car whether its times are replaced by 1000 plus the lap number.
        // Cars treated this way share their times, which tests who keeps a tied best.
        for (TCompetitorInfo& c : built.LiveCompetitors) {
            // Even cars tie on every time, so the session's best goes to the first of them.
            if (pick(0, 1) == 0)
                for (TLapTimes& lap : c.LapTimes)
                    for (TSectionTimes& e : lap.Sections)
                        e.SectionTime = 1000 + e.Lap;
            for (TLapTimes& lap : c.LapTimes) {
                // About one lap in four is cut or stretched, at most two entries beyond the
                // track's sections.
                if (pick(0, 3) == 0)
                    lap.Sections.setLength(pick(0, shape.sections + 2));
                for (TSectionTimes& e : lap.Sections)
                    if (pick(0, 2) == 0)
                        e.SectionName = names[pick(0, 5)];
            }
            // Reaches past both ends of the lap list, so realignment also meets cars without a
            // valid current lap.
            c.CurrentLapNumber = pick(-1, shape.laps + 1);
            c.Telemetry.LastLine = lines[pick(0, 3)];
        }
        QBuffer encoded;
        encoded.open(QIODevice::WriteOnly);
        // The session is encoded once and decoded anew for each run, so changes made by the first
        // run cannot reach the second.
        ASSERT_TRUE(WriteSnapshotBlocks(encoded, built, nullptr, 1));
        const int threads = pick(2, 6);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(threads) + " threads");
        // The session read afresh, realigned, and its cars and session bests encoded.
        auto realigned = [&](bool plain) {
            TModelState read;
            TSnapshotBlocks blocks;
            qsizetype pos = 0;
            EXPECT_TRUE(ReadSnapshotBlocks(encoded.data(), pos, read, blocks, nullptr, 1));
            // Puts the decoded session in place as the live state that realignment works on. The
            // previous state ends up in read and goes away with it.
            SwapModelState(read);
            bool ranAlongside = false;
            if (plain)
                RealignCompetitorSectionsPlain();
            else
                RealignCompetitorSections(threads, [&ranAlongside] { ranAlongside = true; });
            // The extra work is passed only to the threaded version and must have run by the time
            // that call returns.
            EXPECT_EQ(ranAlongside, !plain);
            EXPECT_FALSE(LiveTrackData.SectionTimesValid);
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            // Cars and session bests are written out in full, so comparing the bytes covers every
            // field that is encoded.
            EXPECT_TRUE(KBWriteBlock(out, &LiveCompetitors, kbArrayType<TCompetitorInfo>()));
            EXPECT_TRUE(KBWriteBlock(out, &OptimalLap, kbRecordType<TLapTimes>()));
            return out.data();
        };
        const QByteArray plain = realigned(true);
        EXPECT_TRUE(realigned(false) == plain);
    }
}

TEST_F(DefaultLapFile, SaveTakesReferenceCarThenLeaderThenDefault)
{
    section("S1", "S", 0.5);
    for (const char* l : {"SF", "I1", "I2", "I3", "I4", "I5"})
        line(l);
    // The lap starts at 190000 - 90000 = 100000, and crossing k follows 20000 * k later. Crossing
    // 0 is left without a time.
    auto lapWith = [](int32_t sectionTime, int32_t crossings) {
        TLapTimes lap;
        lap.LapTime = 90000;
        lap.ElapsedTime = 190000;
        lap.Sections.append(entry("S1", sectionTime));
        lap.Crossings.setLength(crossings);
        for (int32_t k = 1; k < crossings; ++k)
            lap.Crossings[k].ElapsedTime = 100000 + 20000 * k; // I2 at 140000
        return lap;
    };
    // Opens the file again at each call and so reads what was really written; -1 means that the
    // key is missing.
    auto saved = [&](const QString& section, const char* key) {
        return lv::IniFile(DefaultLapFileName()).readInteger(section, QString::fromLatin1(key), -1);
    };

    // Reference car with 5 crossings on 6 lines: the leader's lap is saved.
    OwnCar.CarNumber = QStringLiteral("3");
    // One crossing fewer than the track has lines makes this lap incomplete, and it is passed
    // over.
    OwnCar.BestLap = lapWith(11111, 5);
    TCompetitorInfo leader;
    leader.CarNumber = QStringLiteral("1");
    leader.BestLap = lapWith(22222, 6);
    // An empty car takes index 0, so the leader is found only by following CompetitorIndex to 1.
    LiveCompetitors.append(TCompetitorInfo());
    LiveCompetitors.append(leader);
    Scoreboards[0].setLength(2);
    // The leader is taken from row 1 of the board. Shortening the board to one row later in the
    // test removes the leader.
    Scoreboards[0][1].CompetitorIndex = 1;
    ASSERT_TRUE(SaveDefaultLap());
    EXPECT_EQ(saved(QStringLiteral("S1"), "SectionTime"), 22222);
    EXPECT_EQ(saved(QStringLiteral("I2"), "TimeToLine"), 40000); // 140000 - 190000 + 90000
    EXPECT_EQ(saved(QStringLiteral("SF"), "TimeToLine"), -1);    // no crossing there

    // With 6 crossings the reference car wins.
    OwnCar.BestLap = lapWith(11111, 6);
    ASSERT_TRUE(SaveDefaultLap());
    EXPECT_EQ(saved(QStringLiteral("S1"), "SectionTime"), 11111);

    // Neither: DefaultLap as it stands; other keys of the file are kept.
    {
        lv::IniFile f(DefaultLapFileName());
        f.writeString(QStringLiteral("Notes"), QStringLiteral("Keep"), QStringLiteral("yes"));
        ASSERT_TRUE(f.updateFile());
    }
    // An empty reference car and a board without row 1 leave only DefaultLap as a source.
    OwnCar = TCompetitorInfo();
    Scoreboards[0].setLength(1);
    DefaultLap.Sections.setLength(1);
    DefaultLap.Sections[0] = entry("S1", 33333);
    ASSERT_TRUE(SaveDefaultLap());
    EXPECT_EQ(saved(QStringLiteral("S1"), "SectionTime"), 33333);
    EXPECT_EQ(lv::IniFile(DefaultLapFileName()).readString(QStringLiteral("Notes"), QStringLiteral("Keep")),
              QStringLiteral("yes"));
}

TEST_F(DefaultLapFile, TrackNameFromTheFeedStaysInTheProgramFolder)
{
    section("S1", "S", 0.5);
    line("SF");
    DefaultLap.Sections.setLength(1);
    DefaultLap.Sections[0] = entry("S1", 33333);
    // The names hold a step to the parent folder, both kinds of path separator, and a zero
    // character in the middle.
    for (const QString& name : {QStringLiteral("../escaped"), QStringLiteral("a/b\\c"), QStringLiteral("nul\u0000name")}) {
        LiveTrackData.TrackName = name;
        const QString file = DefaultLapFileName();
        // Whatever the name contains, the file has to lie directly in the program folder, not in a
        // subfolder.
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(dir.path()).absoluteFilePath()) << file.toStdString();
        EXPECT_FALSE(file.contains(QChar(0)));
        ASSERT_TRUE(SaveDefaultLap()) << file.toStdString();
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
    // This is where the first name would have led if it had been joined to the folder unchanged.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/../escaped_DefaultLap.lap")));
}

TEST_F(DefaultLapFile, ResolveCarLine)
{
    line("SF");
    line("I1");
    line("I2");
    section("S1", "S", 0.5, "SF", "I1");
    section("S2", "S", 0.5, "I1", "I2");
    section("S2X", "S", 0.5, "I1", "I9");
    section("S3", "S", 0.5, "I2", "SF");
    LiveTrackData.Sections[2].Usable = true;

    TCompetitorInfo c;
    c.Telemetry.LastLine = QStringLiteral("I1");
    ResolveCarLine(c);
    EXPECT_EQ(c.Telemetry.TimeLineIndex, 1);
    // S2 and S2X both start at I1; S2 comes first in the list.
    EXPECT_EQ(c.Telemetry.SectionIndex, 1); // the first usable section starting there

    // A line that only ends a section: back to that section's start line, and
    // the other section starting there whose end differs.
    LiveTrackData.Sections[1].Usable = false; // S2 no longer starts at I1 for lookups
    LiveTrackData.Sections[2].Usable = false;
    LiveTrackData.Sections[3].StartLine = QStringLiteral("I7");
    c = TCompetitorInfo();
    c.Telemetry.LastLine = QStringLiteral("SF"); // ends S3 only (S1 starts at SF: found first)
    ResolveCarLine(c);
    // S1 starts at SF, so the search for a section starting at the line succeeds and no step back
    // is needed.
    EXPECT_EQ(c.Telemetry.SectionIndex, 0);

    c = TCompetitorInfo();
    c.Telemetry.LastLine = QStringLiteral("I1"); // ends S1 only now
    // Far outside the list of four sections, so it can only still be there at the end if nothing
    // was assigned.
    c.Telemetry.SectionIndex = 42;
    c.LapTimes.setLength(2);
    c.CurrentLapNumber = 1;
    c.LapTimes[1].Sections.append(entry("S1", 30000));
    c.LapTimes[1].Sections[0].ElapsedTime = 95000;
    ResolveCarLine(c);
    EXPECT_EQ(c.Telemetry.LastLine, QStringLiteral("SF"));
    EXPECT_EQ(c.Telemetry.TimeLineIndex, 1); // keeps the old line's index
    // The car was at the end of S1 at 95000 and took 30000 for it, so it crossed the start line SF
    // at 95000 - 30000 = 65000.
    EXPECT_EQ(c.LineCrossingTime, 65000);
    EXPECT_EQ(c.Telemetry.SectionIndex, 42); // the only section from SF ends at I1

    // No last line: the pit lane's line index.
    line("L2");
    c = TCompetitorInfo();
    ResolveCarLine(c);
    EXPECT_EQ(c.Telemetry.SectionIndex, 3);
}
