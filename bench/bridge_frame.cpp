// The bridge decoding road for a late start's bulk refresh: one million
// Lap-like objects (the laps of a 24-hour race of 60 cars and more) as "+"
// lines through the line cutter, the classifier and the dispatch table into
// the decoder frame, which parses each object, finds its row in the mirror
// database's Lap table by its Id and posts it, in the daily database file.
// Half of the objects are new rows, half update a row already there.
// Prints "name<TAB>value<TAB>unit" lines; goal: at least 100,000 objects/s.
#include "bridge/BridgeDispatch.h"
#include "bridge/DecoderFrame.h"
#include "bridge/KestraModule.h"
#include "platform/DbTable.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

#ifndef LV_BENCH_OBJECTS
#define LV_BENCH_OBJECTS 1000000
#endif

namespace {

constexpr int kObjects = LV_BENCH_OBJECTS;
constexpr int kLapsPerRefresh = kObjects / 2; // the second half repeats the Ids: edits

void LapDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec spec {QStringLiteral("Lap"), {}, {}};
    DecodeMirrorObject(ctx, spec, json);
}

QByteArray LapLine(int i)
{
    const int id = i % kLapsPerRefresh + 1;
    const int car = id % 60 + 1;
    const int lap = id / 60 + 1;
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf,
                                "+Kestra.Data.Lap:{\"Id\":%d,\"RunId\":1001,\"ResultId\":%d,\"CarNo\":\"%d\",\"ElapsedTime\":\"%02d:%02d:%02d.%03d\","
                                "\"EntryTime\":%lld,\"LapTime\":%d,\"LapSpeed\":%.3f,\"LapCount\":%d,\"LeaderLap\":%d,\"Pit\":%s,"
                                "\"FlagState\":1,\"TrackState\":1,\"Manual\":false,\"TowLap\":false,\"LapState\":0,\"TireType\":2,"
                                "\"DiffTime\":%d,\"DiffLaps\":0,\"GapTime\":%d,\"GapLaps\":0,\"StintLap\":%d,\"LapRank\":%d,\"LapStatus\":0}\r\n",
                                id, 500 + car, car, (id / 3600) % 24, (id / 60) % 60, id % 60, id % 1000,
                                17184600000000000LL + i * 900000000LL, 90000000 + i % 99999, 200.0 + (i % 1000) / 100.0, lap,
                                lap, i % 40 == 0 ? "true" : "false", i % 70000, i % 50000, lap % 30, car);
    return QByteArray(buf, n);
}

double ThreadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void report(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.1f\t%s\n", name, value, unit);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TKestraModuleState module;
    module.mainThread = true;
    module.OpenLogs(dir.path() + QStringLiteral("/"));
    // LV_BRIDGE_FRAME_MEMORY=1: the mirror in memory (for profiling the frame without the disk).
    if (qEnvironmentVariableIntValue("LV_BRIDGE_FRAME_MEMORY") != 1)
        module.KestraDatabaseFileName = dir.path() + QStringLiteral("/KESTRA_2024-06-15.abs");
    if (!module.OpenKestraDatabase()) {
        std::fprintf(stderr, "no mirror database\n");
        return 1;
    }
    // LV_BRIDGE_FRAME_CUT_ONLY=1: the lines cut and classified only (for profiling).
    const bool cutOnly = qEnvironmentVariableIntValue("LV_BRIDGE_FRAME_CUT_ONLY") == 1;
    if (!cutOnly)
        SetBridgeDecoder("Lap", &LapDecoder);

    // Received as the socket hands it over: chunks of complete lines.
    std::vector<QByteArray> chunks;
    QByteArray chunk;
    qint64 bytes = 0;
    for (int i = 0; i < kObjects; ++i) {
        chunk += LapLine(i);
        if (chunk.size() > 64 * 1024 || i == kObjects - 1) {
            bytes += chunk.size();
            chunks.push_back(std::move(chunk));
            chunk.clear();
        }
    }
    report("bridge_frame_input", double(bytes) / 1e6, "MB");

    // Received first (the bridge log written, the text kept for the decoders),
    // then decoded pass by pass as the message thread runs them.
    // LV_BRIDGE_FRAME_NOLOG=1: without the bridge log (for profiling the decoding).
    if (qEnvironmentVariableIntValue("LV_BRIDGE_FRAME_NOLOG") == 1)
        module.CloseLogs();
    QElapsedTimer t;
    t.start();
    for (const QByteArray& c : chunks)
        module.KestraBridgeClientDataAvailable(c);
    report("bridge_frame_receive_seconds", double(t.nsecsElapsed()) / 1e9, "s");
    chunks.clear();
    t.restart();
    const double cpuStart = ThreadSeconds();
    while (!module.instream.isEmpty() || module.tmpstream.indexOf("\r\n", module.tmpstreamPos) >= 0)
        module.KestraBridgeMessageThreadRun();
    module.KestraDatabase.Commit();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    const double cpuSeconds = ThreadSeconds() - cpuStart;
    lv::Table* laps = module.KestraDatabase.Table(u"Lap");
    const qint64 rows = laps ? laps->recordCount() : 0;
    if (!cutOnly && rows != kLapsPerRefresh)
        std::fprintf(stderr, "expected %d rows, found %lld\n", kLapsPerRefresh, qlonglong(rows));
    report("bridge_frame_decode_seconds", seconds, "s");
    report("bridge_frame_objects_per_s", kObjects / seconds, "objects/s");
    // The user-interface thread's own time: the figure a loaded machine leaves alone.
    report("bridge_frame_decode_thread_seconds", cpuSeconds, "s");
    report("bridge_frame_objects_per_thread_s", kObjects / cpuSeconds, "objects/s");
    return cutOnly || rows == kLapsPerRefresh ? 0 : 1;
}
