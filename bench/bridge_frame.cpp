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

namespace {

constexpr int kObjects = 1000000;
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
    module.KestraDatabaseFileName = dir.path() + QStringLiteral("/KESTRA_2024-06-15.abs");
    if (!module.OpenKestraDatabase()) {
        std::fprintf(stderr, "no mirror database\n");
        return 1;
    }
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

    QElapsedTimer t;
    t.start();
    size_t next = 0;
    while (next < chunks.size() || !module.instream.isEmpty() || module.tmpstream.contains("\r\n")) {
        if (next < chunks.size())
            module.KestraBridgeClientDataAvailable(chunks[next++]);
        module.KestraBridgeMessageThreadRun();
    }
    module.KestraDatabase.Commit();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    lv::Table* laps = module.KestraDatabase.Table(u"Lap");
    const qint64 rows = laps ? laps->recordCount() : 0;
    if (rows != kLapsPerRefresh)
        std::fprintf(stderr, "expected %d rows, found %lld\n", kLapsPerRefresh, qlonglong(rows));
    report("bridge_frame_seconds", seconds, "s");
    report("bridge_frame_objects_per_s", kObjects / seconds, "objects/s");
    return rows == kLapsPerRefresh ? 0 : 1;
}
