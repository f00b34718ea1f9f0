/*
 * Exercises saving and loading of a session against real files in a temporary folder: the session
 * file, the telemetry file beside it, the save at close and the database commands. A test fills
 * the live globals, saves them, resets the model and loads the file, then compares serialized
 * bytes rather than single fields. The model is global, so the expected bytes, counts and paths
 * must be taken before a reset, and the program and database folders are assigned again after it.
 * Failure cases check the result's flag, error and announcements together with the live state,
 * which has to stay as it was.
 */
#include "RelayTestSupport.h"

#include "feed/FeedProcessor.h"
#include "feed/SessionFiles.h"
#include "model/SessionDatabase.h"
#include "model/Snapshot.h"
#include "model/SnapshotFixture.h"
#include "model/TrackConfig.h"
#include "platform/Database.h"
#include "platform/Zlib.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <random>

namespace {

class SessionFiles : public SessionFeedTest {
protected:
    // The fixture is built in a state of its own and then swapped into the live globals. The
    // section times are rebuilt only after the swap, because UpdateSectionTimes is given no state
    // and works on the live one.
    static void LoadFixture(const snapshot_fixture::SessionShape& shape)
    {
        auto state = std::make_unique<TModelState>();
        snapshot_fixture::buildSession(*state, shape);
        SwapModelState(*state);
        // The reader rebuilds the track the way a live session has it rebuilt.
        UpdateSectionTimes(true);
        UpdateSectionTimes(true);
    }
};

// A saved session loads back into the same state; saving again replaces the
// file only with a complete new one, and a save that cannot be written leaves
// the session unsaved and no file behind.
TEST_F(SessionFiles, SaveAndLoadKeepTheSession)
{
    LoadFixture({3, 4, 3, 2, true});
    const QByteArray live = LiveSnapshotBytes();
    TFeedProcessor processor(gear);
    // Raised by hand so that the save has something to clear; it is raised again before the
    // failing save, which must leave it up.
    processor.UnsavedSession = true;
    const QString file = ProgramFolder + QStringLiteral("race.bin");

    TSessionFileResult saved = SaveSessionFile(file, &processor);
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    ASSERT_EQ(saved.Announcements.size(), 1);
    EXPECT_TRUE(saved.Announcements[0].startsWith(QStringLiteral("Session Saved ") + file + QStringLiteral(" (")));
    EXPECT_FALSE(processor.UnsavedSession);
    // The list must match exactly, so a temporary file left beside the saved one would fail here.
    // Folders are not listed.
    EXPECT_EQ(QDir(ProgramFolder).entryList(QDir::Files), QStringList {QStringLiteral("race.bin")});

    processor.UnsavedSession = true;
    // The folder does not exist, so the file cannot be created there.
    const TSessionFileResult failed = SaveSessionFile(ProgramFolder + QStringLiteral("no/such/folder/x.bin"), &processor);
    EXPECT_FALSE(failed.Ok);
    ASSERT_EQ(failed.Announcements.size(), 1);
    EXPECT_TRUE(failed.Announcements[0].startsWith(QStringLiteral("COMPRESS ERROR: Session NOT Saved ")));
    EXPECT_TRUE(processor.UnsavedSession);

    ResetModelState();
    ProgramFolder = m_dir.path() + QStringLiteral("/");
    DatabaseFolder = ProgramFolder + QStringLiteral("db/");
    const TSessionFileResult loaded = LoadSessionFile(file);
    ASSERT_TRUE(loaded.Ok) << loaded.Error.toStdString();
    ASSERT_EQ(loaded.Announcements.size(), 2);
    EXPECT_TRUE(loaded.Announcements[0].startsWith(QStringLiteral("Session Loading ") + file + QStringLiteral(" @ ")));
    EXPECT_TRUE(loaded.Announcements[1].startsWith(QStringLiteral("Session Loaded ") + file + QStringLiteral(" (")));
    EXPECT_SAME_BYTES(LiveSnapshotBytes(), live);
}

// A session long enough for its cars to be re-keyed on several threads while
// the database opens loads into the state of the plain path: the file
// inflated in order, read on one thread, the track rebuilt and the laps
// re-keyed car by car. Some laps hold their sections out of order.
TEST_F(SessionFiles, LoadGivesTheStateOfThePlainPath)
{
    // The fixed seed repeats the same draws on each run, and a braced list is evaluated left to
    // right, so the shape below takes its numbers in a set order. The mapping done by
    // uniform_int_distribution is left to the standard library, so another library may build other
    // sizes.
    std::mt19937 random(110);
    auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    const QString file = ProgramFolder + QStringLiteral("long.bin");
    auto fresh = [this] {
        ResetModelState();
        ProgramFolder = m_dir.path() + QStringLiteral("/");
        DatabaseFolder = ProgramFolder + QStringLiteral("db/");
    };
    // The cars, the track and the session's best sections.
    auto state = [] {
        // Serializes just these three parts, so differences elsewhere in the model do not count.
        // The checks are EXPECT because ASSERT returns without a value and cannot be used in a
        // lambda that returns one.
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(KBWriteBlock(out, &LiveTrackData, kbRecordType<TTrackData>()));
        EXPECT_TRUE(KBWriteBlock(out, &LiveCompetitors, kbArrayType<TCompetitorInfo>()));
        EXPECT_TRUE(KBWriteBlock(out, &OptimalLap, kbRecordType<TLapTimes>()));
        return out.data();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto built = std::make_unique<TModelState>();
        snapshot_fixture::buildSession(*built, {pick(10, 12), pick(400, 500), pick(2, 4), 0, round == 0});
        // About one lap in five (a draw of 0 from 0 to 4) has its first section swapped with a
        // later one. The length test keeps the range valid: with one section the draw would be
        // from 1 to 0. This happens before the save, so the file itself holds the disorder.
        for (TCompetitorInfo& c : built->LiveCompetitors)
            for (TLapTimes& lap : c.LapTimes)
                if (pick(0, 4) == 0 && lap.Sections.length() >= 2)
                    std::swap(lap.Sections[0], lap.Sections[pick(1, lap.Sections.length() - 1)]);
        SwapModelState(*built);
        ASSERT_TRUE(SaveSessionFile(file).Ok);

        fresh();
        const TSessionFileResult loaded = LoadSessionFile(file);
        ASSERT_TRUE(loaded.Ok) << loaded.Error.toStdString();
        // Taken before the next reset, which discards the loaded state.
        const QByteArray fast = state();

        fresh();
        QFile packed(file);
        ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
        QByteArray raw;
        // The plain path starts from the same file, with the inflated size capped at
        // MaxSessionSnapshotBytes.
        ASSERT_TRUE(lv::zlibDecompress(packed.readAll(), raw, MaxSessionSnapshotBytes));
        auto read = std::make_unique<TModelState>();
        TSnapshotBlocks blocks;
        qsizetype pos = 0;
        ASSERT_TRUE(ReadSnapshotBlocks(raw, pos, *read, blocks, nullptr, 1));
        // The blocks were read into a separate state, so it has to become the live one before the
        // track is rebuilt and state() serializes it.
        SwapModelState(*read);
        UpdateSectionTimes(true);
        EXPECT_SAME_BYTES(fast, state());
    }
}

// Files that are not sessions: an upper-case extension is not read at all, a
// damaged file is refused, and neither touches the live session.
TEST_F(SessionFiles, OtherFilesLeaveTheSession)
{
    LoadFixture({2, 2, 2, 0, false});
    const QByteArray live = LiveSnapshotBytes();
    const QString upper = ProgramFolder + QStringLiteral("RACE.BIN");
    ASSERT_TRUE(SaveSessionFile(upper).Ok);
    ResetModelState();
    ProgramFolder = m_dir.path() + QStringLiteral("/");
    DatabaseFolder = ProgramFolder + QStringLiteral("db/");
    // The state after the reset is the baseline: a skipped or refused file must leave exactly
    // these bytes.
    const QByteArray empty = LiveSnapshotBytes();

    // Skipping counts as success and still gives two announcements, so Ok alone does not tell a
    // caller that a session was loaded.
    const TSessionFileResult skipped = LoadSessionFile(upper);
    EXPECT_TRUE(skipped.Ok);
    EXPECT_EQ(skipped.Announcements.size(), 2);
    EXPECT_SAME_BYTES(LiveSnapshotBytes(), empty);

    QFile source(upper);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray packed = source.readAll();
    // Three kinds of damage: a packed stream cut in half, text that was never packed, and a file
    // of zero bytes. Opening with WriteOnly truncates, so each round replaces the previous
    // content, and the close flushes it before the load reads it.
    for (const QByteArray& damaged : {packed.left(packed.size() / 2), QByteArray("not a session"), QByteArray()}) {
        const QString file = ProgramFolder + QStringLiteral("damaged.bin");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        const TSessionFileResult r = LoadSessionFile(file);
        EXPECT_FALSE(r.Ok);
        EXPECT_FALSE(r.Error.isEmpty());
        EXPECT_EQ(r.Announcements.size(), 1);
        EXPECT_SAME_BYTES(LiveSnapshotBytes(), empty);
    }
    EXPECT_FALSE(LoadSessionFile(ProgramFolder + QStringLiteral("missing.bin")).Ok);
    Q_UNUSED(live);
}

// Telemetry goes to a file of its own, whose name is derived from the chosen session file, and
// only when the caller says it was logged.
TEST_F(SessionFiles, TelemetryFileOnlyWhenLogged)
{
    LoadFixture({2, 1, 1, 4, false});
    const QString chosen = ProgramFolder + QStringLiteral("race.bin");
    EXPECT_EQ(TelemetryFileName(chosen), ProgramFolder + QStringLiteral("race_Telemetry.bin"));
    // Only a dot in the last path part starts an extension: the one in the folder "a.b" is kept,
    // and a name without extension still gets ".bin".
    EXPECT_EQ(TelemetryFileName(QStringLiteral("/a.b/race")), QStringLiteral("/a.b/race_Telemetry.bin"));

    // With logging off the call succeeds silently: no announcement and no file.
    const TSessionFileResult off = SaveTelemetryFile(chosen, false);
    EXPECT_TRUE(off.Ok);
    EXPECT_TRUE(off.Announcements.isEmpty());
    EXPECT_FALSE(QFile::exists(TelemetryFileName(chosen)));

    const TSessionFileResult on = SaveTelemetryFile(chosen, true);
    ASSERT_TRUE(on.Ok) << on.Error.toStdString();
    ASSERT_EQ(on.Announcements.size(), 1);
    // The announcement names the chosen session file, not the derived telemetry file.
    EXPECT_TRUE(on.Announcements[0].startsWith(QStringLiteral("Telemetry Saved ") + chosen));
    // Copied out first, since the logs are emptied before the load and the comparison needs the
    // old values.
    const int32_t count = TelemetryLogs[1].Count;
    const double sample = TelemetryLogs[1].Samples[0].TimeOfDayMs;
    TelemetryLogs.reset();
    const TSessionFileResult loaded = LoadTelemetryFile(TelemetryFileName(chosen));
    ASSERT_TRUE(loaded.Ok);
    EXPECT_TRUE(loaded.Announcements[0].startsWith(QStringLiteral("Session Telemetry Loaded ")));
    ASSERT_EQ(TelemetryLogs.length(), 2);
    EXPECT_EQ(TelemetryLogs[1].Count, count);
    EXPECT_EQ(TelemetryLogs[1].Samples[0].TimeOfDayMs, sample);
}

// The save at close replaces the file of the same name with the session and
// builds the database's closing indexes beside it; the database is left with
// its log for what follows.
TEST_F(SessionFiles, SaveAtCloseBuildsTheClosingIndexesBeside)
{
    LoadFixture({3, 4, 3, 2, true});
    const QByteArray live = LiveSnapshotBytes();
    // Three rows go in before the save; the one appended after it must bring the count to 4.
    for (int lap = 1; lap <= 3; ++lap) {
        ASSERT_TRUE(tblSectionLog->append());
        tblSectionLog->setText(u"Number", QStringLiteral("7"));
        tblSectionLog->setInt(u"Lap", lap);
        ASSERT_TRUE(tblSectionLog->post()) << tblSectionLog->lastError().toStdString();
    }
    // The name is made from the live session's fields, so it is asked for after the fixture is in
    // place.
    const QString file = SessionFileNameAtClose();
    {
        // The inner scope closes this file before the save has to replace it.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier session");
    }
    // Checked beforehand, so that finding the index later proves the save built it.
    EXPECT_FALSE(dbSession->indexNames(QStringLiteral("SectionLog")).contains(QStringLiteral("LastSection")));
    TFeedProcessor processor(gear);
    processor.UnsavedSession = true;

    const TSessionFileResult saved = SaveSessionFileAtClose(&processor);
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    EXPECT_FALSE(processor.UnsavedSession);
    EXPECT_TRUE(dbSession->indexNames(QStringLiteral("SectionLog")).contains(QStringLiteral("LastSection")));
    EXPECT_TRUE(dbSession->indexNames(QStringLiteral("LineCrossingLog")).contains(QStringLiteral("TimeLine")));
    // An index only a query of the program reads is left to that query.
    EXPECT_FALSE(dbSession->indexNames(QStringLiteral("LineCrossingLog")).contains(QStringLiteral("CarLineTime")));
    EXPECT_TRUE(LastClosingIndexBuild().WithoutLog);
    EXPECT_EQ(dbSession->journal(), lv::Database::Journal::Wal);
    // The table must still accept rows after the closing build.
    ASSERT_TRUE(tblSectionLog->append());
    tblSectionLog->setText(u"Number", QStringLiteral("8"));
    ASSERT_TRUE(tblSectionLog->post()) << tblSectionLog->lastError().toStdString();
    EXPECT_EQ(tblSectionLog->recordCount(), 4);

    ResetModelState();
    ProgramFolder = m_dir.path() + QStringLiteral("/");
    DatabaseFolder = ProgramFolder + QStringLiteral("db/");
    const TSessionFileResult loaded = LoadSessionFile(file);
    ASSERT_TRUE(loaded.Ok) << loaded.Error.toStdString();
    EXPECT_SAME_BYTES(LiveSnapshotBytes(), live);
}

// The name at close joins event, venue and run and lies in the database's folder; the default name
// follows the database file instead.
TEST_F(SessionFiles, FileNameAtCloseAndDatabaseCommands)
{
    LiveSessionInfo.EventName.clear();
    LiveTrackData.Venue = QStringLiteral("O");
    LiveSessionInfo.RunName = QStringLiteral("Race 1");
    const QString dbFolder = QFileInfo(dbSession->fileName()).absolutePath() + QLatin1Char('/');
    // An empty event name drops out together with its separator, leaving "O_Race 1".
    EXPECT_EQ(SessionFileNameAtClose(), dbFolder + QStringLiteral("O_Race 1.bin"));
    LiveSessionInfo.EventName = QStringLiteral("Cup: 24/7");
    LiveSessionInfo.RunName.clear();
    LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
    // The colon and the slash each become an underscore while the space stays, so "Cup: 24/7"
    // gives "Cup_ 24_7". With no run name the session code takes its place, and its dot is kept.
    EXPECT_EQ(SessionFileNameAtClose(), dbFolder + QStringLiteral("Cup_ 24_7_O_R1.L.bin"));
    EXPECT_EQ(SessionFileDefaultName(), dbFolder + QStringLiteral("relay.bin"));

    // New Database keeps the old file under a time-stamped name.
    const QString file = dbSession->fileName();
    TFeedProcessor processor(gear);
    ASSERT_TRUE(NewSessionDatabase(&processor));
    EXPECT_FALSE(processor.ProcessingInput);
    EXPECT_EQ(dbSession->fileName(), file);
    // The pattern needs the underscore, so the new relay.abs is not counted, only the file set
    // aside.
    const QStringList kept = QDir(dbFolder).entryList({QStringLiteral("relay_*.abs")}, QDir::Files);
    EXPECT_EQ(kept.size(), 1) << kept.join(' ').toStdString();

    const QString copy = CopyDatabaseProposedName();
    // The proposed name appends to the full file name, extension included, so it begins with
    // "relay.abs_" and ends in a second ".abs".
    EXPECT_TRUE(copy.startsWith(file + QLatin1Char('_')));
    EXPECT_TRUE(copy.endsWith(QStringLiteral(".abs")));
    const TSessionFileResult copied = CopySessionDatabase(copy, &processor);
    ASSERT_TRUE(copied.Ok) << copied.Error.toStdString();
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(copied.Announcements[0].startsWith(QStringLiteral("Database copied to ") + copy));
}

} // namespace
