// Session snapshot of a 24-hour race: 60 cars with about 700 laps each, every
// lap with its section times and line crossings, built directly in the model
// (its laps aligned with the track the program builds, as a live session's
// are). Writes and reads the snapshot (raw and deflated), saves the session
// file as the program does and loads it, loads the same session from a file
// of one level-9 stream as older files are, and writes and reads the
// telemetry log. Output: name<TAB>value<TAB>unit.

#include "../tests/model/SnapshotFixture.h"
#include "feed/SessionFiles.h"
#include "model/SessionDatabase.h"
#include "model/Snapshot.h"
#include "model/TrackConfig.h"
#include "platform/Zlib.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void report(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.1f\t%s\n", name, value, unit);
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    DatabaseFolder = dir.filePath(QStringLiteral("db/"));
    ProgramFolder = dir.filePath(QStringLiteral("prog/"));
    QDir().mkpath(DatabaseFolder);
    QDir().mkpath(ProgramFolder);

    snapshot_fixture::SessionShape shape;
    shape.cars = 60;
    shape.laps = 700;
    shape.sections = 12;
    shape.telemetrySamples = 600;
    shape.texts = true;

    QElapsedTimer t;
    t.start();
    {
        auto state = std::make_unique<TModelState>();
        snapshot_fixture::buildSession(*state, shape);
        SwapModelState(*state);
        // The track is built and the laps' sections follow it, as in a
        // session the program saved: a load then has nothing to realign.
        UpdateSectionTimes(true);
    }
    report("build_session_ms", ms(t), "ms");
    report("laps", double(shape.cars) * shape.laps, "laps");
    report("section_times", double(shape.cars) * shape.laps * shape.sections, "sections");
    report("crossings", double(shape.cars) * shape.laps * (shape.sections + 1), "crossings");

    constexpr int kRuns = 3;
    // LV_SNAPSHOT_LOAD_ONLY=1 goes straight to the whole load (for a profile of it).
    const bool loadOnly = qEnvironmentVariableIntValue("LV_SNAPSHOT_LOAD_ONLY") > 0;
    QByteArray raw;
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        t.restart();
        if (!WriteSessionSnapshot(out))
            return EXIT_FAILURE;
        best = std::min(best, ms(t));
        raw = out.data();
    }
    report("snapshot_raw_bytes", double(raw.size()), "bytes");
    report("snapshot_write_ms", best, "ms");
    report("snapshot_write_MBps", raw.size() / 1e6 / (best / 1000.0), "MB/s");

    // The session file as the program saves it (packed in pieces on several
    // threads), loaded; then further down the same snapshot as one level-9
    // stream, as older files and other writers hold it.
    const QString file = dir.filePath(QStringLiteral("session.bin"));
    const QString oldFile = dir.filePath(QStringLiteral("old-session.bin"));
    t.restart();
    if (!SaveSessionFile(file).Ok)
        return EXIT_FAILURE;
    report("snapshot_save_file_ms", ms(t), "ms");
    report("snapshot_file_bytes", double(QFileInfo(file).size()), "bytes");
    // The whole load of a file as Load Session does it (read, inflate, decode,
    // swap in, build the track, open the database), then the orders and the
    // display state rebuilt before the first paint. The first load of the
    // process finds the heap as a program just started has it (the memory of
    // the decoded session is new to it); the best of kRuns takes the memory
    // the loads before it gave back. Each load starts once the session the
    // one before replaced is freed (a load frees it on a thread of its own
    // that gives way), as a user's next load finds it.
    auto load = [&](const QString& name, const char* figure, const char* firstFigure, const char* rebuildFigure) {
        double fastest = 1e300;
        for (int i = 0; i < kRuns; ++i) {
            WaitForReplacedSession();
            t.restart();
            const TSessionFileResult loaded = LoadSessionFile(name);
            const double took = ms(t);
            if (!loaded.Ok) {
                std::fprintf(stderr, "load failed: %s\n", qPrintable(loaded.Error));
                return false;
            }
            if (i == 0 && firstFigure)
                report(firstFigure, took, "ms");
            fastest = std::min(fastest, took);
        }
        report(figure, fastest, "ms");
        t.restart();
        RebuildLoadedSession(false);
        report(rebuildFigure, ms(t), "ms");
        return true;
    };
    if (!load(file, "snapshot_load_session_ms", "snapshot_load_first_ms", "snapshot_load_rebuild_ms"))
        return EXIT_FAILURE;

    // The best of kRuns reads of the blocks on `threads` threads (0: as the
    // load reads them); the first run also times freeing what was read.
    auto bestRead = [&](int threads, bool timeFree) {
        double fastest = 1e300;
        for (int i = 0; i < kRuns; ++i) {
            auto state = std::make_unique<TModelState>();
            TSnapshotBlocks read;
            qsizetype pos = 0;
            t.restart();
            if (!ReadSnapshotBlocks(raw, pos, *state, read, nullptr, threads) || pos != raw.size())
                return -1.0;
            fastest = std::min(fastest, ms(t));
            t.restart();
            state.reset();
            if (i == 0 && timeFree)
                report("snapshot_free_read_state_ms", ms(t), "ms");
        }
        return fastest;
    };
    best = loadOnly ? 0 : bestRead(0, true);
    if (best < 0)
        return EXIT_FAILURE;
    report("snapshot_read_ms", best, "ms");
    report("snapshot_read_MBps", raw.size() / 1e6 / (best / 1000.0), "MB/s");
    // The same read on this thread alone, for comparison.
    best = loadOnly ? 0 : bestRead(1, false);
    if (best < 0)
        return EXIT_FAILURE;
    report("snapshot_read_one_thread_ms", best, "ms");

    if (!loadOnly) {
        t.restart();
        const QByteArray packed = lv::zlibCompress(raw, 9);
        report("snapshot_deflate9_ms", ms(t), "ms");
        report("snapshot_compressed_bytes", double(packed.size()), "bytes");
        report("snapshot_compression_ratio", double(raw.size()) / double(packed.size()), "x");
        QByteArray plain;
        t.restart();
        if (!lv::zlibDecompress(packed, plain, qint64(4) * 1024 * 1024 * 1024) || plain != raw)
            return EXIT_FAILURE;
        report("snapshot_inflate_ms", ms(t), "ms");
        QFile old(oldFile);
        if (!old.open(QIODevice::WriteOnly) || old.write(packed) != packed.size())
            return EXIT_FAILURE;
    }

    if (!loadOnly && !load(oldFile, "snapshot_load_old_file_ms", nullptr, "snapshot_load_old_file_rebuild_ms"))
        return EXIT_FAILURE;

    QBuffer log;
    log.open(QIODevice::ReadWrite);
    t.restart();
    if (!WriteTelemetryLog(log))
        return EXIT_FAILURE;
    report("telemetry_log_write_ms", ms(t), "ms");
    report("telemetry_log_bytes", double(log.size()), "bytes");
    log.seek(0);
    t.restart();
    ReadTelemetryLog(log);
    report("telemetry_log_read_ms", ms(t), "ms");

    CloseSessionDatabases();
    return EXIT_SUCCESS;
}
