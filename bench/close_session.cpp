// Closing after a long race: a generated 24-hour, 60-car race (10 sections, no
// telemetry) is decoded into the model with the session database on, then
// closed the way the program closes it: the user let go first, then the
// session file saved (snapshot and packing, the database's closing indexes
// built alongside), the default lap saved, the database committed and closed,
// the model's objects freed. The written file is then inflated and compared
// with the snapshot taken just before the close. Output:
// "name<TAB>value<TAB>unit" lines; argument: hours.

#include "BenchIngest.h"
#include "feed/FastestLaps.h"
#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/SessionFiles.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "model/DefaultLap.h"
#include "model/SessionDatabase.h"
#include "model/Snapshot.h"
#include "platform/Database.h"
#include "platform/Zlib.h"
#include "util/IniFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace lv::feedsim;

namespace {

using lv::bench::SecondsSince;
using lv::bench::ProcessCpuSeconds;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 24.0;

    const GeneratorOptions race = lv::bench::BenchRace(hours, 10);
    RaceGenerator generator(race);
    std::string text = lv::bench::WholeLog(generator);
    lv::bench::PrintFigure("close_session_hours", hours, "h");

    QTemporaryDir dir;
    lv::bench::DecodedSession session;
    if (!lv::bench::DecodeWithDatabase(generator, race.trackLengthMiles, text, dir.path(), QStringLiteral("close.abs"),
                                       session))
        return 1;
    lv::bench::PrintFigure("close_session_decode_time", session.decodeSeconds, "s");
    text = std::string();

    // What the file must hold once inflated (the save brings the fastest laps
    // up to date first).
    SyncFastestLaps();
    QBuffer before;
    before.open(QIODevice::ReadWrite);
    const auto snapshotStart = std::chrono::steady_clock::now();
    WriteSessionSnapshot(before);
    lv::bench::PrintFigure("close_session_snapshot_time", SecondsSince(snapshotStart), "s");
    lv::bench::PrintFigure("close_session_snapshot_bytes", double(before.size()), "bytes");
    const QString fileName = SessionFileNameAtClose();
    const QString databaseFile = dbSession->fileName();
    session.processor->UnsavedSession = true;

    // From the answered File > Exit: the program stops its input, saves its
    // settings and lets the user go once its windows are gone (nothing of the
    // session is on that wait); then, behind the user, it saves the session
    // file and closes the database, and frees the model before it ends.
    const auto closeStart = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    session.processor->Stop();
    const double waitSeconds = SecondsSince(closeStart);
    const TSessionFileResult saved = FinishSessionAtClose(session.processor.get(), true);
    const double syncedSeconds = SecondsSince(closeStart);
    const double syncedCpu = ProcessCpuSeconds() - cpuStart;
    ClearSessionData();
    session.processor.reset();
    session.gear.reset();
    ResetModelState();
    const double endSeconds = SecondsSince(closeStart);
    const double closeCpu = ProcessCpuSeconds() - cpuStart;
    if (!saved.Ok) {
        std::fprintf(stderr, "session not saved: %s\n", qPrintable(saved.Error));
        return 1;
    }
    // The closing indexes are the longest part that runs beside the snapshot;
    // their thread's processor time is what they cost on an idle machine.
    const TClosingIndexBuild indexes = LastClosingIndexBuild();
    lv::bench::PrintFigure("close_session_index_time", indexes.Seconds, "s");
    lv::bench::PrintFigure("close_session_index_cpu", indexes.CpuSeconds, "s");
    lv::bench::PrintFigure("close_session_index_without_log", indexes.WithoutLog ? 1 : 0, "yes");
    // The user's wait, then the file complete and synced (and the database
    // closed), then the model freed: the process may end.
    lv::bench::PrintFigure("close_session_time", waitSeconds, "s");
    lv::bench::PrintFigure("close_session_file_synced_time", syncedSeconds, "s");
    lv::bench::PrintFigure("close_session_end_time", endSeconds, "s");
    // On a busy machine the processor time says what the close costs.
    lv::bench::PrintFigure("close_session_file_synced_cpu", syncedCpu, "s");
    lv::bench::PrintFigure("close_session_cpu", closeCpu, "s");

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    lv::bench::PrintFigure("close_session_file_bytes", double(file.size()), "bytes");
    QBuffer plain;
    plain.open(QIODevice::ReadWrite);
    QString error;
    if (!lv::DecompressStream(file, plain, qint64(4) << 30, &error)) {
        std::fprintf(stderr, "the session file does not inflate: %s\n", qPrintable(error));
        return 1;
    }
    if (plain.data() != before.data()) {
        std::fprintf(stderr, "the session file inflates to %lld bytes that differ from the snapshot's %lld\n",
                     qlonglong(plain.size()), qlonglong(before.size()));
        return 1;
    }
    lv::bench::PrintFigure("close_session_file_inflates_to_snapshot", 1, "yes");

    // The parts apart: the snapshot's packing alone, and zlib's level 6 on
    // several threads (what earlier files were packed with) for its size.
    auto t = std::chrono::steady_clock::now();
    const QByteArray packed = lv::CompressSnapshot(before.data());
    lv::bench::PrintFigure("close_session_pack_time", SecondsSince(t), "s");
    // The same stream in parts, as the close writes it (no joined copy).
    t = std::chrono::steady_clock::now();
    const std::vector<QByteArray> parts = lv::CompressSnapshotParts(before.data());
    lv::bench::PrintFigure("close_session_pack_parts_time", SecondsSince(t), "s");
    QByteArray joined;
    for (const QByteArray& part : parts)
        joined += part;
    if (joined != packed) {
        std::fprintf(stderr, "the packed parts differ from the packed stream\n");
        return 1;
    }
    t = std::chrono::steady_clock::now();
    const QByteArray zlib6 = lv::zlibCompressParallel(before.data(), 6);
    lv::bench::PrintFigure("close_session_pack_zlib6_time", SecondsSince(t), "s");
    lv::bench::PrintFigure("close_session_pack_zlib6_bytes", double(zlib6.size()), "bytes");

    // With LV_CLOSE_EACH_INDEX set: each closing index of the closed file
    // dropped and built again alone, as the close builds it (its keys sorted
    // in runs, past the log), for where the build's time goes.
    if (std::getenv("LV_CLOSE_EACH_INDEX")) {
        lv::Database db;
        if (!db.open(databaseFile) || !db.setJournal(lv::Database::Journal::Rollback)
            || !db.setIndexSort(lv::Database::IndexSort::Runs))
            return 1;
        for (const TSessionTableSchema& schema : SessionTableSchemas())
            for (const QString& index : schema.closingIndexes) {
                if (!db.dropIndexes(schema.def.name, {index}))
                    return 1;
                t = std::chrono::steady_clock::now();
                if (!db.createIndexes(schema.def, {index}))
                    return 1;
                lv::bench::PrintFigure(qPrintable(QStringLiteral("close_session_index_%1_%2").arg(schema.def.name, index)),
                                       SecondsSince(t), "s");
            }
    }
    return 0;
}
