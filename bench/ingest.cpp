// Feed ingest: a generated 24-hour, 60-car race (10 sections, crossings,
// heartbeats, no telemetry) is (a) split into lines and nothing else, and (b)
// decoded record by record into the model by the processing loop with the
// session database on, and (c) with it off. Output: "name<TAB>value<TAB>unit"
// lines.

#include "BenchIngest.h"
#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/FastestLaps.h"
#include "model/Snapshot.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

using namespace lv::feedsim;

namespace {

using lv::bench::SecondsSince;
using lv::bench::ProcessCpuSeconds;

double ThreadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;

    const GeneratorOptions race = lv::bench::BenchRace(hours, 10);
    RaceGenerator generator(race);
    const std::string text = lv::bench::WholeLog(generator);
    const GroundTruth& truth = generator.truth();
    lv::bench::PrintFigure("ingest_log_size", double(text.size()) / 1e6, "MB");
    lv::bench::PrintFigure("ingest_log_lines", double(truth.lines), "lines");

    // (a) Splitting into lines: find each CR LF, nothing else.
    const auto splitStart = std::chrono::steady_clock::now();
    const lv::bench::LineSplit split = lv::bench::SplitLines(text);
    const size_t lines = split.lines;
    const size_t checksum = split.checksum;
    const double splitSeconds = SecondsSince(splitStart);
    lv::bench::PrintFigure("ingest_split_time", splitSeconds, "s");
    lv::bench::PrintFigure("ingest_split_rate", double(lines) / splitSeconds, "lines/s");

    // (b) Decoding into the model with the session database on, then (c) the
    // same into a fresh model with it off, as a replay with "Disable DB" (or
    // only (c) with LV_INGEST_NODB=1, for profiling the decoding alone, or
    // only (b) with LV_INGEST_DBONLY=1).
    QTemporaryDir dir;
    auto decode = [&](bool database, const char* prefix) -> bool {
        ResetModelState();
        lv::bench::UseScratchFolders(dir.path());
        if (database && !CreateSessionDatabase(QStringLiteral("ingest.abs"), true)) {
            std::fprintf(stderr, "no session database: %s\n", qPrintable(LastErrorText));
            return false;
        }
        LogToDatabase = database;
        TTimeGear gear;
        lv::IniFile settings;
        gear.LoadSettings(settings);
        TFeedProcessor processor(gear);
        lv::bench::EnterGeneratedCars(generator, race.trackLengthMiles);

        const auto decodeStart = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        const double processCpuStart = ProcessCpuSeconds();
        lv::bench::DecodeWholeLog(processor, text);
        const double decodeCpu = ThreadCpuSeconds() - cpuStart;
        if (database)
            CommitSessionDatabase();
        const double decodeSeconds = SecondsSince(decodeStart);
        const double otherCpu = ProcessCpuSeconds() - processCpuStart - (ThreadCpuSeconds() - cpuStart);
        const double records = double(gear.InCount);
        const std::string name = std::string("ingest_") + prefix;
        lv::bench::PrintFigure((name + "decode_records").c_str(), records, "records");
        lv::bench::PrintFigure((name + "decode_time").c_str(), decodeSeconds, "s");
        lv::bench::PrintFigure((name + "decode_rate").c_str(), records / decodeSeconds, "records/s");
        // The decoding thread's own processor time: on a busy machine it says
        // more about a change than the wall-clock time does.
        lv::bench::PrintFigure((name + "decode_thread_cpu").c_str(), decodeCpu, "s");
        if (database)
            lv::bench::PrintFigure((name + "writer_thread_cpu").c_str(), otherCpu, "s");
        // LV_INGEST_STATE=<folder> keeps the end state (a session file, and the
        // database after its close) for comparing two builds byte by byte.
        const QString keep = qEnvironmentVariable("LV_INGEST_STATE");
        if (!keep.isEmpty()) {
            SyncFastestLaps();
            QFile out(keep + QStringLiteral("/state_%1.bin").arg(QLatin1String(prefix)));
            if (out.open(QIODevice::WriteOnly))
                WriteSnapshotBlocks(out, gModel);
        }
        if (!database)
            return true;
        lv::bench::PrintFigure("ingest_split_to_decode_ratio", decodeSeconds / splitSeconds, "x");
        int64_t rows = 0;
        lv::Statement st = dbSession->prepare(QStringLiteral("SELECT COUNT(*) FROM \"SessionLog\""));
        if (st.step() == lv::Statement::Row)
            rows = st.int64Value(0);
        lv::bench::PrintFigure("ingest_sessionlog_rows", double(rows), "rows");
        lv::bench::PrintFigure("ingest_laps_generated", double(truth.count('C')), "laps");
        // Closing builds the indexes the live session does without.
        const auto closeStart = std::chrono::steady_clock::now();
        CloseSessionDatabases();
        lv::bench::PrintFigure("ingest_close_indexes_time", SecondsSince(closeStart), "s");
        if (!keep.isEmpty()) {
            QFile::remove(keep + QStringLiteral("/ingest.abs"));
            QFile::copy(DatabaseFolder + QStringLiteral("ingest.abs"), keep + QStringLiteral("/ingest.abs"));
        }
        return true;
    };
    if (checksum == 0)
        std::printf("# empty log\n");
    const bool nodbOnly = qEnvironmentVariableIntValue("LV_INGEST_NODB") == 1;
    if (!nodbOnly && !decode(true, ""))
        return 1;
    if (qEnvironmentVariableIntValue("LV_INGEST_DBONLY") != 1)
        decode(false, "nodb_");
    return 0;
}
