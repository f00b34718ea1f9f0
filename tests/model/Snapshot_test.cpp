/*
 * Pins the byte layout of session snapshots and the behaviour of their reader and writer, using
 * expected bytes built by hand and sessions built by the snapshot fixture. A stream is four blocks
 * in fixed order (track, session, competitors, flags), each with a 4-byte header. The tests work
 * on the global live model: they fill it directly or through loadLive, encode it with
 * snapshotOfLiveModel, read bytes back with readSnapshot and encode again to compare. Since that
 * model is shared, the fixture resets it around each test. The last tests cover the telemetry log,
 * a sequence of blocks with one per car.
 */
#include "model/Snapshot.h"

#include "model/SessionDatabase.h"
#include "model/SnapshotFixture.h"
#include "model/TrackConfig.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

namespace {

using snapshot_fixture::buildSession;
using snapshot_fixture::SessionShape;

// Spaces let the expected bytes be grouped by field. QByteArray::fromHex skips characters that are
// not hex digits, so a typing slip shortens the result without an error; a size check beside a
// long literal catches that.
QByteArray fromHex(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Gives each car of a built session a shape of its own (laps cut short, texts
// emptied or lengthened, drivers and crossings dropped), so that no two cars
// take the same room in a stream.
template <class Pick>
void varyCars(TModelState& state, Pick& pick)
{
    // The template must be handed one generator for the whole test, since each draw moves it on:
    // the shape of a car depends on the draws made for the cars before it.
    for (int32_t car = 0; car < state.LiveCompetitors.length(); ++car) {
        TCompetitorInfo& c = state.LiveCompetitors[car];
        // The minimum means laps are cut and never added: a car with 5 laps and a draw of 7 keeps
        // 5, with a draw of 2 it keeps 2.
        c.LapTimes.setLength(std::min(c.LapTimes.length(), int32_t(pick(0, 7))));
        c.TeamName = QString(pick(0, 40), QChar(u'a' + car % 26));
        if (pick(0, 2) == 0)
            c.Drivers.setLength(0);
        for (int32_t lap = 0; lap < c.LapTimes.length(); ++lap)
            if (pick(0, 3) == 0)
                c.LapTimes[lap].Crossings.setLength(0);
    }
}

// Where two streams part, for failure messages.
std::string firstDifference(const QByteArray& a, const QByteArray& b)
{
    // The loop stops at the first unequal byte or at the end of the shorter array. The excerpts
    // then start 16 bytes earlier. Near the start the position goes negative and mid() clips it:
    // for i = 4, mid(-12, 48) gives bytes 0 to 35.
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return "equal";
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at "
        + std::to_string(i) + ":\n  " + a.mid(i - 16, 48).toHex(' ').toStdString() + "\n  "
        + b.mid(i - 16, 48).toHex(' ').toStdString();
}

// Each argument is evaluated once into a local, which matters because callers pass calls that
// encode the whole model. EXPECT_TRUE on the comparison keeps a failure down to the short excerpt
// instead of printing both streams in full.
#define EXPECT_SAME_BYTES(a, b)                                                                    \
    do {                                                                                           \
        const QByteArray lhs_ = (a), rhs_ = (b);                                                   \
        EXPECT_TRUE(lhs_ == rhs_) << firstDifference(lhs_, rhs_);                                  \
    } while (false)

// Encodes the global model as it stands, so two calls around an operation show whether it changed
// anything that travels in a snapshot. It returns a value, so it can use EXPECT but not ASSERT:
// after a failed write the caller still gets whatever bytes were written.
QByteArray snapshotOfLiveModel()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_TRUE(WriteSessionSnapshot(out, &error)) << error.toStdString();
    return out.data();
}

// Encodes one value as a lone block, header included, with the same data version as a snapshot.
// Nothing in the template ties the type argument to T, so the caller has to pass the description
// that fits the value.
template <class T>
QByteArray blockOf(const T& value, const TKBType& type)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_TRUE(KBWriteBlock(out, &value, type, SnapshotDataVersion, true, &error)) << error.toStdString();
    return out.data();
}

// Reads into the live model from position 0 of a fresh buffer. The buffer is local, so a test that
// needs to know how far the reader got must open its own.
bool readSnapshot(const QByteArray& bytes, QString* error = nullptr)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    return ReadSessionSnapshot(in, error);
}

// Little-endian byte builder for expected streams.
struct Bytes {
    QByteArray b;
    // Copies the value as it lies in memory, so the result is little-endian only because the host
    // is.
    Bytes& i32(int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); return *this; }
    Bytes& f64(double v) { b.append(reinterpret_cast<const char*>(&v), 8); return *this; }
    Bytes& u8(uint8_t v) { b.append(char(v)); return *this; }
    Bytes& zeros(int n) { b.append(n, '\0'); return *this; }
    // The count is in UTF-16 units, not bytes, and no terminator follows: "SF" becomes 02 00 00 00
    // 53 00 46 00, and an empty text is just four zero bytes.
    Bytes& str(const QString& s)
    {
        i32(int32_t(s.size()));
        b.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
        return *this;
    }
    // The third byte is the data version and the second holds the option flags; the tests further
    // down change one or the other and expect different outcomes.
    Bytes& header() { return u8(1).u8(9).u8(1).u8(0); }
};

struct Snapshot : ::testing::Test {
    // Removed with its contents when the fixture object is destroyed, which gtest does after
    // TearDown, so the databases are closed by then.
    QTemporaryDir dir;

    void SetUp() override
    {
        // The folders are set after the reset, the same order the compressed round trip repeats
        // when it resets the model midway.
        ResetModelState();
        ProgramFolder = dir.filePath(QStringLiteral("prog/"));
        DatabaseFolder = dir.filePath(QStringLiteral("db/"));
        SettingsBaseName = dir.filePath(QStringLiteral("prog/Lapvane"));
        QDir().mkpath(ProgramFolder);
        QDir().mkpath(DatabaseFolder);
    }
    void TearDown() override
    {
        CloseSessionDatabases();
        ResetModelState();
    }
    // Builds a session in a state of its own and makes it the live one, its
    // track completed as a live track is. The reader rebuilds the track too,
    // and the rebuild counts the "STOPTIME" section it adds only on the next
    // call, so a track that was never rebuilt twice would not come back alike.
    static void loadLive(const SessionShape& shape)
    {
        auto state = std::make_unique<TModelState>();
        buildSession(*state, shape);
        // After the swap the local state holds the former live content, which is freed on return.
        // References into the old live lists must not be used past this call.
        SwapModelState(*state);
        UpdateSectionTimes(true);
        UpdateSectionTimes(true);
    }
};

TEST_F(Snapshot, FlagListBlockIsByteExact)
{
    TFlagInfo flag;
    flag.Id = 3;
    flag.TrackStatus = QStringLiteral("G");
    flag.StartTime = 0x12345;
    flag.LeaderLap = 12;
    flag.GreenTime = 1000;
    flag.GreenLaps = 10;
    flag.YellowTime = 200;
    flag.YellowLaps = 2;
    flag.NumYellows = 1;
    flag.LeadChanges = 4;
    flag.AverageSpeed = 1.5;
    // The other parts of the live model stay empty, so this one element is all that differs from
    // an empty session in the snapshot taken below.
    FlagList = {flag};

    const QByteArray expected = fromHex(
        "01090100"                    // header
        "01000000"                    // one element
        "03000000"                    // Id
        "01000000 4700"               // TrackStatus "G"
        "0000000000000000 45230100"   // reserved, StartTime
        "00000000"                    // reserved text
        "0c000000 e8030000 0a000000 c8000000 02000000 00000000 01000000 04000000"
        "000000000000f83f 0000000000000000"
        "00000000");                  // reserved text
    // Guards the literal itself: 4 header + 4 count + 4 Id + 6 status + 8 reserved + 4 start time
    // + 4 text + 32 for eight integers + 16 for two doubles + 4 text = 86. The same number is used
    // below to cut the block off the end of the snapshot.
    ASSERT_EQ(expected.size(), 86);
    EXPECT_EQ(blockOf(FlagList, kbArrayType<TFlagInfo>()).toHex(' '), expected.toHex(' '));
    // The flag list is the snapshot's last block.
    EXPECT_EQ(snapshotOfLiveModel().right(86).toHex(' '), expected.toHex(' '));
}

TEST_F(Snapshot, TrackBlockLaysOutTextsAndListsInFieldOrder)
{
    // Fields get distinct values where possible, so that two neighbours written in the wrong order
    // show up as different bytes.
    TTrackData& t = LiveTrackData;
    t.Reserved0[0] = 0xAB;
    t.MessageNumber = 2;
    t.TimeZoneOffset = -5;
    t.TrackName = QStringLiteral("Oval");
    t.Venue = QStringLiteral("O");
    t.TrackLength = 2.5;
    t.SectionCount = 1;
    t.ControlLine = QStringLiteral("SF");
    t.ControlLineIndex = 0;
    t.PitControlLine = QStringLiteral("SFP");
    t.StartLine = QStringLiteral("SF");
    t.MinPlausibleLapTime = 36000;
    t.InLap = QStringLiteral("L4");
    t.OutLapSectionIndex = -1;
    t.IsOval = true;
    t.TimelineRecordText = QStringLiteral("x");
    TSectionData s;
    s.Name = QStringLiteral("S1");
    s.Length = 2.5;
    s.EndLine = QStringLiteral("SF");
    s.Usable = true;
    s.SectionType = QStringLiteral("S");
    t.Sections = {s};
    TTimeLine line;
    line.Name = QStringLiteral("SF");
    line.Live = true;
    line.ZorvikLoopName = QStringLiteral("L");
    t.TimeLines = {line};

    Bytes e;
    // The byte numbers noted on these lines are packed offsets, which count a text or list as its
    // 4-byte count alone. Real positions move on with the characters: "Oval" adds 8 bytes and "O"
    // adds 2, so the double noted at 26 lies at payload byte 36, or 40 with the header.
    e.header().u8(0xAB).u8(0).i32(2).i32(-5);                       // bytes 0-9
    e.str({}).str({}).str(QStringLiteral("Oval")).str(QStringLiteral("O"));
    e.f64(2.5).f64(0).i32(1).zeros(16);                              // bytes 26-61
    e.str(QStringLiteral("SF")).i32(0);                              // ControlLine, 66-69
    e.str(QStringLiteral("SFP")).i32(0);                             // PitControlLine, 74-77
    e.str(QStringLiteral("SF")).i32(0).i32(36000);                   // StartLine, 82-89
    e.str({}).str(QStringLiteral("L4")).str({});                     // OutLap, InLap, 98
    e.i32(-1).i32(0).zeros(4).u8(0).u8(0).u8(0).u8(0).u8(1);         // bytes 102-118
    e.str({}).str(QStringLiteral("x"));                              // record texts
    e.i32(1);                                                        // Sections
    // A list is its element count followed by the elements inline, each with its own texts in
    // place, so nothing after the first filled text has a fixed position.
    e.str(QStringLiteral("S1")).str({}).f64(2.5).f64(0).f64(0).str({}).str(QStringLiteral("SF"));
    e.zeros(12).u8(1).str(QStringLiteral("S")).str({}).str({}).zeros(16);
    e.i32(0).i32(0).i32(0).i32(0);                                   // four empty section lists
    e.i32(1);                                                        // TimeLines
    e.str(QStringLiteral("SF")).str({}).f64(0).u8(0).u8(1).i32(0).zeros(8).str({});
    e.i32(0).f64(0).f64(0).i32(0).i32(0).i32(0).str(QStringLiteral("L")).zeros(8);

    EXPECT_EQ(blockOf(t, kbRecordType<TTrackData>()).toHex(' '), e.b.toHex(' '));
}

TEST_F(Snapshot, EmptySessionIsFourBlocksOfZeroTextsAndCounts)
{
    const QByteArray bytes = snapshotOfLiveModel();
    // An empty record encodes to its packed size: every text and list is 4 zero bytes.
    const int track = 4 + 151, session = 4 + 993, competitors = 4 + 4, flags = 4 + 4;
    // 155 + 997 + 8 + 8 = 1168. The later tests patch bytes at fixed offsets into this empty
    // stream, so a change in a record's size moves those offsets as well.
    ASSERT_EQ(bytes.size(), track + session + competitors + flags);
    // The blocks start at 0, 155, 1152 and 1160.
    for (int at : {0, track, track + session, track + session + competitors})
        EXPECT_EQ(bytes.mid(at, 4), fromHex("01090100")) << at;
    EXPECT_EQ(bytes.mid(4, 151), QByteArray(151, '\0'));
    EXPECT_EQ(bytes.mid(track + 4, 993), QByteArray(993, '\0'));
    EXPECT_EQ(bytes.right(4), QByteArray(4, '\0'));
}

TEST_F(Snapshot, FullSessionRoundTripsByteForByte)
{
    loadLive(SessionShape {3, 4, 3, 2, true});
    // Object references travel as zeros: a lap's telemetry trace changes nothing.
    const QByteArray plain = snapshotOfLiveModel();
    LiveCompetitors[1].LapTimes[2].TelemetryTrace = new TTelemetryList;
    LiveCompetitors[1].CurrentLapTelemetry = new TTelemetryList;
    const QByteArray written = snapshotOfLiveModel();
    EXPECT_SAME_BYTES(written, plain);
    const int32_t sections = LiveTrackData.Sections.length();
    // A record with name/value pairs cannot be encoded, as WriterErrors shows, so the snapshot
    // leaves the pairs out. This checks that doing so does not remove them from the running
    // session.
    ASSERT_EQ(LiveSessionInfo.Values.length(), 1) << "the live pairs are kept";

    // Reading replaces the live session: start from another one.
    loadLive(SessionShape {1, 1, 1, 0, false});
    // The display list shares storage with the live one here. If the reader replaced only
    // LiveCompetitors, the display would go on showing the single old car.
    DisplayCompetitors = LiveCompetitors;
    QString error;
    ASSERT_TRUE(readSnapshot(written, &error)) << error.toStdString();
    // Encoding what was read covers the fields that travel in one comparison. The checks below add
    // what the bytes cannot show, such as sharing, null references and the pairs left out.
    EXPECT_SAME_BYTES(snapshotOfLiveModel(), written);

    ASSERT_EQ(LiveCompetitors.length(), 3);
    EXPECT_TRUE(DisplayCompetitors.sharesWith(LiveCompetitors)) << "the display set sees the cars read";
    const TCompetitorInfo& c = LiveCompetitors[1];
    EXPECT_EQ(c.TeamName, QStringLiteral("Team \U0001F3C1 1"));
    EXPECT_EQ(c.LapTimes.length(), 5);
    EXPECT_EQ(c.LapTimes[3].Crossings[2].TimeLine, QStringLiteral("T2"));
    EXPECT_EQ(c.LapTimes[2].TelemetryTrace, nullptr);
    EXPECT_EQ(c.CurrentLapTelemetry, nullptr);
    EXPECT_EQ(c.DriverIds.length(), 3);
    EXPECT_TRUE(c.DriverIds[1].isEmpty());
    EXPECT_EQ(c.FuelStopLaps[2], 90);
    // Reserved bytes are filled with non-zero values, so a codec that dropped or shifted them
    // would fail here rather than compare zeros with zeros.
    EXPECT_EQ(c.Reserved5998[3], uint8_t(0x59 + 21));
    EXPECT_EQ(LiveCompetitors[0].LapTimes[1].Sections[0].Reserved85[1], uint8_t(0x85 + 7));
    EXPECT_EQ(LiveSessionInfo.PitLaneStatus, u'C');
    EXPECT_EQ(LiveSessionInfo.Values.length(), 0) << "the pairs do not travel";
    EXPECT_EQ(FlagList.length(), 2);
    EXPECT_EQ(LiveTrackData.Sections.length(), sections);

    // The session database is named after the session.
    ASSERT_NE(dbSession, nullptr);
    EXPECT_EQ(QFileInfo(dbSession->fileName()).fileName(), QStringLiteral("Endurance 24_R1.abs"));
}

// The competitors encoded on several threads, each into its own place, give
// the bytes of the encoding on one thread: cars of random shapes (laps cut
// short, texts emptied or lengthened) so that every car's place differs.
TEST_F(Snapshot, CompetitorsOnSeveralThreadsGiveTheBytesOfOne)
{
    // A fixed seed repeats the same draws with a given standard library, so a failing round can be
    // run again. The library chooses how a distribution maps the generator's output, so shapes may
    // differ between platforms.
    std::mt19937 random(20261215);
    auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    for (int round = 0; round < 12; ++round) {
        // Braces evaluate the draws from left to right, which keeps their order defined. Zero cars
        // is a possible draw, so the empty competitor block is within the range tested.
        const SessionShape shape {pick(0, 9), pick(0, 6), pick(1, 4), pick(0, 2), pick(0, 1) == 1};
        TModelState state;
        buildSession(state, shape);
        varyCars(state, pick);
        QBuffer one;
        one.open(QIODevice::WriteOnly);
        // The encoding on one thread is the reference for both comparisons of the round.
        ASSERT_TRUE(WriteSnapshotBlocks(one, state, nullptr, 1));
        const int threads = pick(2, 8);
        QBuffer several;
        several.open(QIODevice::WriteOnly);
        ASSERT_TRUE(WriteSnapshotBlocks(several, state, nullptr, threads));
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(threads) + " threads");
        EXPECT_SAME_BYTES(several.data(), one.data());
        // Into a stream that is no memory buffer, behind bytes already written.
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("s.bin")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("head");
        // The file stands at position 4 here, so places worked out for the cars must count from
        // the start of the snapshot's own output; counted from the start of the file they would
        // overwrite "head".
        ASSERT_TRUE(WriteSnapshotBlocks(file, state, nullptr, threads));
        file.seek(0);
        EXPECT_SAME_BYTES(file.readAll(), "head" + one.data());
    }
}

// The competitors decoded on several threads (a quick pass finds where each
// car starts) give the state, the bytes read and the errors of the decode on
// one thread: whole streams of random shapes, streams cut short and streams
// with bytes changed at random (counts and lengths among them).
TEST_F(Snapshot, CompetitorsReadOnSeveralThreadsGiveTheStateOfOne)
{
    std::mt19937 random(20261216);
    auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    auto encoded = [](const TModelState& state) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(WriteSnapshotBlocks(out, state, nullptr, 1));
        return out.data();
    };
    // The outcome of one read. The state stays empty when the read fails, so what a failed decode
    // left half filled is not compared, only its result, position and error.
    struct Read {
        bool ok = false;
        qsizetype pos = 0;
        QString error;
        QByteArray state;
    };
    auto read = [&encoded](const QByteArray& data, int threads) {
        Read r;
        TModelState state;
        TSnapshotBlocks blocks;
        // The position starts at 0 and is moved on by the call; on failure it tells where the
        // decode stopped, which must not depend on the number of threads.
        r.ok = ReadSnapshotBlocks(data, r.pos, state, blocks, &r.error, threads);
        if (r.ok)
            r.state = encoded(state);
        return r;
    };
    for (int round = 0; round < 16; ++round) {
        const SessionShape shape {pick(0, 12), pick(0, 6), pick(1, 4), pick(0, 2), pick(0, 1) == 1};
        TModelState state;
        buildSession(state, shape);
        varyCars(state, pick);
        const QByteArray whole = encoded(state);
        const int threads = pick(2, 8);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(threads) + " threads");
        std::vector<QByteArray> streams {whole};
        // The length is drawn from 0 to size - 1, so each of these streams lacks at least one byte
        // and may be empty.
        for (int k = 0; k < 6 && whole.size() > 1; ++k)
            streams.push_back(whole.left(pick(0, int(whole.size()) - 1)));
        for (int k = 0; k < 10; ++k) {
            QByteArray changed = whole;
            // One to three bytes are overwritten at random places, perhaps with the value they
            // already had or inside a plain number. Such a stream may still be readable, so the
            // test asks only that both reads agree, not that they fail.
            for (int b = pick(1, 3); b > 0; --b)
                changed[pick(0, int(changed.size()) - 1)] = char(pick(0, 255));
            streams.push_back(changed);
        }
        for (size_t k = 0; k < streams.size(); ++k) {
            const Read one = read(streams[k], 1);
            // Taken between the two reads, so that the count checked below belongs to the second
            // one. Without that check, a reader that fell back to one thread for a whole stream
            // would still pass the comparisons.
            const int64_t onThreads = CompetitorBlocksReadOnThreads();
            const Read several = read(streams[k], threads);
            if (k == 0 && state.LiveCompetitors.length() > 0)
                EXPECT_EQ(CompetitorBlocksReadOnThreads(), onThreads + 1) << "the whole stream is read on threads";
            ASSERT_EQ(several.ok, one.ok) << "stream " << k;
            EXPECT_EQ(several.pos, one.pos) << "stream " << k;
            EXPECT_EQ(several.error, one.error) << "stream " << k;
            EXPECT_SAME_BYTES(several.state, one.state);
            if (k == 0) {
                // Agreement alone would also hold if both reads rejected the unchanged stream.
                ASSERT_TRUE(one.ok);
                EXPECT_SAME_BYTES(one.state, whole);
            }
        }
    }
}

TEST_F(Snapshot, CompressedSnapshotRoundTripsWithinItsBound)
{
    loadLive(SessionShape {2, 3, 2, 0, true});
    const QByteArray raw = snapshotOfLiveModel();
    QBuffer packed;
    packed.open(QIODevice::ReadWrite);
    ASSERT_TRUE(WriteCompressedSessionSnapshot(packed));
    EXPECT_LT(packed.size(), raw.size());

    ResetModelState();
    ProgramFolder = dir.filePath(QStringLiteral("prog/"));
    DatabaseFolder = dir.filePath(QStringLiteral("db/"));
    // Taken after the reset, this is what the model must still encode to once the read below has
    // failed.
    const QByteArray empty = snapshotOfLiveModel();
    QString error;
    packed.seek(0);
    // The limit applies to the unpacked size and is inclusive: one byte less than the raw snapshot
    // fails with nothing applied, and exactly the raw size succeeds further down.
    EXPECT_FALSE(ReadCompressedSessionSnapshot(packed, raw.size() - 1, &error));
    EXPECT_EQ(error, QStringLiteral("Stream read error"));
    EXPECT_SAME_BYTES(snapshotOfLiveModel(), empty);

    // The failed read may have moved the position, so the second attempt rewinds first.
    packed.seek(0);
    ASSERT_TRUE(ReadCompressedSessionSnapshot(packed, raw.size(), &error)) << error.toStdString();
    EXPECT_SAME_BYTES(snapshotOfLiveModel(), raw);
}

TEST_F(Snapshot, TruncatedStreamFailsAtEveryOffsetAndLeavesTheModel)
{
    // Built in a state of its own with one car, while the live session gets two, so a partly
    // applied read would show in the car count.
    auto small = std::make_unique<TModelState>();
    buildSession(*small, SessionShape {1, 1, 1, 0, false});
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteSnapshotBlocks(out, *small));
    const QByteArray stream = out.data();

    loadLive(SessionShape {2, 2, 2, 0, true});
    DisplayCompetitors = LiveCompetitors;
    const QByteArray live = snapshotOfLiveModel();
    // The cuts include block boundaries: a stream that ends right after a complete track block
    // fails too. The reader therefore may not apply a block before it knows that the rest is
    // there.
    for (qsizetype cut = 0; cut < stream.size(); ++cut) {
        QString error;
        ASSERT_FALSE(readSnapshot(stream.left(cut), &error)) << cut;
        ASSERT_EQ(error, QStringLiteral("Stream read error")) << cut;
        ASSERT_EQ(LiveCompetitors.length(), 2) << cut;
    }
    EXPECT_SAME_BYTES(snapshotOfLiveModel(), live);
    EXPECT_TRUE(DisplayCompetitors.sharesWith(LiveCompetitors));
    // The uncut stream is readable, so the failures above come from the cuts and not from the
    // data.
    EXPECT_TRUE(readSnapshot(stream));
}

TEST_F(Snapshot, HostileCountsAndHeadersFailCleanly)
{
    // The empty session's stream: track payload at 4, session block at 155,
    // competitor block at 1152, flag block at 1160.
    const QByteArray valid = snapshotOfLiveModel();
    ASSERT_EQ(valid.size(), 1168);
    // Each case overwrites four bytes at an absolute offset. The track name's count is at 4 + 18 =
    // 22; a count of 600 there asks for 1200 bytes while 1142 follow it. A count of 0x7FFFFFFF
    // doubled to bytes no longer fits in 32 signed bits, so such sizes need wider arithmetic.
    struct Case {
        const char* what;
        qsizetype at;
        int32_t value;
        const char* error;
    } cases[] = {
        {"text count beyond the stream", 4 + 18, 0x7FFFFFFF, "Stream read error"},
        {"negative text count", 4 + 18, -1, "Stream read error"},
        {"odd text count past the end", 4 + 18, 600, "Stream read error"},
        {"huge competitor count", 1156, 0x10000000, "Stream read error"},
        {"negative competitor count", 1156, -5, "Stream read error"},
        {"one competitor and no bytes for it", 1156, 1, "Stream read error"},
        {"huge section list", 4 + 127, 0x7FFFFFFF, "Stream read error"},
        {"flag element without bytes", 1164, 1, "Stream read error"},
        {"name/value pairs, which cannot be read", 159 + 949, 1, "Unsupported field type Variant"},
    };
    for (const Case& c : cases) {
        QByteArray hostile = valid;
        std::memcpy(hostile.data() + c.at, &c.value, 4);
        QString error;
        EXPECT_FALSE(readSnapshot(hostile, &error)) << c.what;
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.what;
        // The live model was empty to begin with, so encoding to the same bytes shows that the
        // failed read left nothing behind.
        EXPECT_TRUE(snapshotOfLiveModel() == valid) << c.what;
    }

    // Option flags the reader does not decode (UTF-8 texts, 16-bit counts).
    for (char flags : {char(0x0B), char(0x0D), char(0x00), char(0x02)}) {
        // Byte 156 is the second header byte of the session block, which starts at 155. The track
        // block before it is intact, so the failure arises in the second block. Unlike another
        // data version, other flags are an error and not a reason to skip.
        QByteArray other = valid;
        other[156] = flags;
        QString error;
        EXPECT_FALSE(readSnapshot(other, &error)) << int(flags);
        EXPECT_EQ(error, QStringLiteral("Stream read error"));
    }
}

TEST_F(Snapshot, OtherDataVersionIsSkippedAndLeavesTheSession)
{
    loadLive(SessionShape {2, 1, 1, 0, false});
    const QByteArray live = snapshotOfLiveModel();
    QByteArray v2 = live;
    // The third header byte is the data version. Another version counts as a successful read that
    // changes nothing, so callers cannot tell from the return value alone whether a session was
    // loaded.
    v2[2] = 2;
    QBuffer in;
    in.setData(v2);
    in.open(QIODevice::ReadOnly);
    QString error;
    EXPECT_TRUE(ReadSessionSnapshot(in, &error)) << error.toStdString();
    EXPECT_EQ(in.pos(), 0) << "the rejected block stays unread";
    EXPECT_SAME_BYTES(snapshotOfLiveModel(), live);

    // A later block of another version: the blocks before it are read.
    auto other = std::make_unique<TModelState>();
    buildSession(*other, SessionShape {1, 1, 1, 0, false});
    other->LiveTrackData.TrackName = QStringLiteral("Other");
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteSnapshotBlocks(out, *other));
    QByteArray mixed = out.data();
    // The pairs are not in the stream, and with them KBEncodedSize would return -1 for the session
    // record. Dropping them makes the computed size match what was written.
    other->LiveSessionInfo.Values.reset();
    const qsizetype competitorsAt = KBEncodedSize(&other->LiveTrackData, kbRecordType<TTrackData>())
        + KBEncodedSize(&other->LiveSessionInfo, kbRecordType<TSessionInfo>());
    // Confirms that the sum lands on a block header. The offset has to be computed because this
    // session's texts are filled, so the fixed 1152 of the empty stream does not apply.
    ASSERT_EQ(mixed.mid(competitorsAt, 4), fromHex("01090100"));
    mixed[competitorsAt + 2] = 2;
    ASSERT_TRUE(readSnapshot(mixed, &error)) << error.toStdString();
    EXPECT_EQ(LiveTrackData.TrackName, QStringLiteral("Other"));
    // The stream carries one car and the live session had two, so 2 can only mean the old list was
    // kept, while the new track name shows that the first block was applied.
    EXPECT_EQ(LiveCompetitors.length(), 2) << "the competitor block was skipped";
}

TEST_F(Snapshot, EmptyCompetitorArrayEmptiesTheLiveOne)
{
    const QByteArray empty = snapshotOfLiveModel();
    // A header and a count of zero: the block is present and says there are no cars, which differs
    // from a skipped block and must clear the list.
    EXPECT_EQ(empty.mid(1152, 8), fromHex("01090100 00000000"));
    loadLive(SessionShape {2, 1, 1, 0, false});
    DisplayCompetitors = LiveCompetitors;
    ASSERT_TRUE(readSnapshot(empty));
    EXPECT_EQ(LiveCompetitors.length(), 0);
    EXPECT_EQ(DisplayCompetitors.length(), 0);
}

TEST_F(Snapshot, WriterErrors)
{
    // Never opened, so writing to it fails.
    QBuffer closed;
    QString error;
    EXPECT_FALSE(WriteSessionSnapshot(closed, &error));
    EXPECT_EQ(error, QStringLiteral("Stream write error"));

    TSessionInfo info;
    TValuePair pair;
    pair.Value = 1.5;
    info.Values = {pair};
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_FALSE(KBWriteBlock(out, &info, kbRecordType<TSessionInfo>(), SnapshotDataVersion, true, &error));
    EXPECT_EQ(error, QStringLiteral("Unsupported field type Variant"));
    // The unsupported type is found before a byte goes out, so a failed block leaves no partial
    // header in the stream.
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(KBEncodedSize(&info, kbRecordType<TSessionInfo>()), -1);
}

TEST_F(Snapshot, TelemetryLogWritesEachRingUpToItsCount)
{
    loadLive(SessionShape {3, 1, 1, 5, false});
    TelemetryLogs[0].Count = 2;  // wrapped: the next sample goes to slot 2
    QBuffer file;
    file.open(QIODevice::ReadWrite);
    EXPECT_TRUE(WriteTelemetryLog(file));
    // The ring holds 5 samples and Count is 2, so 2 are written. The cut must be made for the
    // output only, not in the ring that is still being filled.
    EXPECT_EQ(TelemetryLogs[0].Samples.length(), 5) << "the live ring keeps its samples";

    const int32_t sample = recordTable<TTelemetryData>().size;
    file.seek(0);
    ArrayOfTelemetryData first;
    ASSERT_EQ(KBReadBlock(file, &first, kbRecordType<ArrayOfTelemetryData>()), TKBReadResult::Ok);
    EXPECT_EQ(first.Count, 2);
    EXPECT_EQ(first.Samples.length(), 2);
    EXPECT_EQ(first.Samples[1].Opt1, QStringLiteral("opt1"));
    // Strictly greater, because the characters of filled texts such as "opt1" come on top of the
    // fixed sizes.
    EXPECT_GT(file.pos(), 4 + 12 + 2 * sample);

    // Read back into another session of 3 cars.
    const QByteArray log = file.data();
    auto fill = [](int32_t cars, int32_t marker) {
        // Emptying the list first drops the old entries, so that each car starts with a fresh ring
        // carrying just the marker.
        TelemetryLogs.setLength(0);
        LiveCompetitors.setLength(cars);
        TelemetryLogs.setLength(cars);
        for (ArrayOfTelemetryData& e : TelemetryLogs)
            e.CarNumber = QString::number(marker);
    };
    auto readLog = [&](const QByteArray& bytes) {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        ReadTelemetryLog(in);
        return in.pos();
    };
    fill(3, 99);
    EXPECT_EQ(readLog(log), log.size());
    EXPECT_EQ(TelemetryLogs[2].CarNumber, QStringLiteral("3"));
    EXPECT_EQ(TelemetryLogs[2].Samples.length(), 5);

    // More blocks than cars: the extra ones stay unread.
    fill(2, 99);
    // The reader takes one block per live car, so with two cars it stops before the third block.
    const qint64 pos = readLog(log);
    EXPECT_LT(pos, log.size());
    EXPECT_EQ(TelemetryLogs[1].CarNumber, QStringLiteral("2"));

    // Fewer blocks than cars: the rest keep their content, new entries stay empty.
    fill(4, 99);
    // Five cars but four rings: the read brings the ring list to the number of cars. The log's
    // three blocks fill entries 0 to 2, entry 3 keeps its marker and entry 4 is new and empty.
    LiveCompetitors.setLength(5);
    readLog(log);
    ASSERT_EQ(TelemetryLogs.length(), 5);
    EXPECT_EQ(TelemetryLogs[2].CarNumber, QStringLiteral("3"));
    EXPECT_EQ(TelemetryLogs[3].CarNumber, QStringLiteral("99"));
    EXPECT_TRUE(TelemetryLogs[4].CarNumber.isEmpty());

    // No cars: nothing is read.
    fill(0, 99);
    EXPECT_EQ(readLog(log), 0);
    EXPECT_EQ(TelemetryLogs.length(), 0);
    EXPECT_FALSE(WriteTelemetryLog(file));
}

TEST_F(Snapshot, TelemetryLogEntryThatFailsKeepsItsContent)
{
    ArrayOfTelemetryData hostile;
    hostile.CarNumber = QStringLiteral("7");
    hostile.Samples = {snapshot_fixture::makeSample(0, 0)};
    // blockOf encodes the record as it stands, so the value 1000 reaches the stream beside a
    // single sample. The reader must limit it to 1, or the next sample would be stored far outside
    // the ring.
    hostile.Count = 1000;  // a write position past the ring
    QByteArray bytes = blockOf(hostile, kbRecordType<ArrayOfTelemetryData>());
    const QByteArray second = bytes;

    LiveCompetitors.setLength(2);
    TelemetryLogs.setLength(2);
    TelemetryLogs[1].CarNumber = QStringLiteral("old");
    QBuffer in;
    // The second block lacks its last 3 bytes, so decoding fails when most of the entry has been
    // read. The old entry must survive whole, which means a block is decoded aside before it
    // replaces anything.
    in.setData(bytes + second.left(second.size() - 3));
    in.open(QIODevice::ReadOnly);
    ReadTelemetryLog(in);
    EXPECT_EQ(TelemetryLogs[0].CarNumber, QStringLiteral("7"));
    EXPECT_EQ(TelemetryLogs[0].Count, 1) << "the write position lies within the ring";
    EXPECT_EQ(TelemetryLogs[1].CarNumber, QStringLiteral("old"));
    EXPECT_EQ(TelemetryLogs[1].Samples.length(), 0);
}

} // namespace
