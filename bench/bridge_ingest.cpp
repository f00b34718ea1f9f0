// A late start's refresh through the bridge: the fake bridge's objects of a
// 24-hour race of 60 cars (runs, track, entries, results, laps, section times,
// pit stops, line crossings, weather), bracketed by the bulk comments as the
// bridge sends them, received and decoded pass by pass as the message thread
// runs them, into the daily mirror database and, for the followed run, the
// session model and the session database (both databases on).
// Prints "name<TAB>value<TAB>unit" lines: the objects per second (goal at
// least 50,000, so the whole refresh takes under 30 s), the longest pass
// (goal: none over 50 ms, so the 500 ms display tick keeps pace) and the
// seconds each object type takes.
#include "bridge/BridgeDispatch.h"
#include "bridge/DecoderFrame.h"
#include "bridge/Decoders.h"
#include "bridge/KestraModule.h"
#include "bridgesim/BridgeSim.h"
#include "feedsim/RaceGenerator.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/DbTable.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>

#include <sys/resource.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr size_t kRows = 30;
std::array<TBridgeDecoder, kRows> gDecoders {};
std::array<double, kRows> gSeconds {};
std::array<int64_t, kRows> gObjects {};
std::array<double, kRows> gLongest {};
// Objects over 20 ms, with their CLOCK_MONOTONIC start (which `perf record
// --clockid monotonic` shares), to find what held them.
struct SlowObject {
    size_t row;
    double startSeconds;
    double ms;
};
std::vector<SlowObject> gSlow;

double monotonicSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

template <size_t Row>
void MirrorOnly(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    DecodeMirrorObject(ctx, {QString::fromLatin1(BridgeDispatchTable()[Row].ObjectType), {}, {}}, json);
}

// Each type's decoder timed; a type without one gets the frame alone.
template <size_t Row>
void Timed(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    const double start = monotonicSeconds();
    gDecoders[Row](ctx, json);
    const double seconds = monotonicSeconds() - start;
    if (seconds > 0.02)
        gSlow.push_back({Row, start, seconds * 1e3});
    gSeconds[Row] += seconds;
    gLongest[Row] = std::max(gLongest[Row], seconds);
    ++gObjects[Row];
}

template <size_t... Rows>
void InstallTimedDecoders(std::index_sequence<Rows...>)
{
    ((gDecoders[Rows] = BridgeDispatchTable()[Rows].Decoder ? BridgeDispatchTable()[Rows].Decoder : &MirrorOnly<Rows>,
      SetBridgeDecoder(BridgeDispatchTable()[Rows].ObjectType, &Timed<Rows>)),
     ...);
}

// The calling thread's processor time: beside the wall time, what the pass
// spent waiting (for the database's writer, or for a processor) shows.
double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Pages the process touched for the first time (each costs a trip to the kernel).
double pageFaults()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_minflt + u.ru_majflt);
}

void report(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.3f\t%s\n", name, value, unit);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // LV_BRIDGE_INGEST_HOURS: a shorter session (profiling).
    const int hours = qEnvironmentVariableIsSet("LV_BRIDGE_INGEST_HOURS") ? qEnvironmentVariableIntValue("LV_BRIDGE_INGEST_HOURS") : 24;
    lv::feedsim::GeneratorOptions options;
    options.cars = 60;
    options.durationHours = hours;
    options.sections = 6;
    lv::feedsim::RaceGenerator gen(options);
    gen.generateAll();
    const lv::bridgesim::BridgeObjects objects = lv::bridgesim::objectsFromSession(options);

    // The refresh as the bridge sends it, in chunks of complete lines.
    std::vector<QByteArray> chunks;
    QByteArray chunk;
    int64_t count = 0;
    qint64 bytes = 0;
    auto put = [&](const QByteArray& line) {
        chunk += line;
        if (chunk.size() > 64 * 1024) {
            bytes += chunk.size();
            chunks.push_back(std::move(chunk));
            chunk.clear();
        }
    };
    for (const QByteArray& kind : objects.kinds) {
        const QList<QByteArray> lines = objects.byKind.value(kind);
        const QByteArray bulk = lv::bridgesim::bulkKind(kind);
        if (!bulk.isEmpty())
            put("#Comment Sending " + QByteArray::number(lines.size()) + ' ' + bulk + ".\r\n");
        for (const QByteArray& line : lines) {
            put(line);
            ++count;
        }
        if (!bulk.isEmpty())
            put("#Comment " + bulk + " sent\r\n");
    }
    bytes += chunk.size();
    chunks.push_back(std::move(chunk));
    report("bridge_ingest_objects", double(count), "objects");
    report("bridge_ingest_input", double(bytes) / 1e6, "MB");

    // The session: its run followed, its track's lines, both databases on.
    ResetModelState();
    ProgramFolder = dir.path() + QStringLiteral("/");
    DatabaseFolder = ProgramFolder;
    LogToDatabase = true;
    if (!CreateSessionDatabase(QStringLiteral("bridge_ingest.abs"), true)) {
        std::fprintf(stderr, "no session database\n");
        return 1;
    }
    TSessionInfo& s = LiveSessionInfo;
    s.TimeResolution = options.ticksPerMs;
    s.RunType = QStringLiteral("R");
    s.SessionCode = QString::fromStdString(gen.sessionCode());
    s.NullTime = 3;
    s.TrackLength = gen.track().lengthMiles;
    for (const lv::feedsim::TimingLine& l : gen.track().lines)
        LiveTrackData.TimeLines[GetTimeLineIndex(QString::fromStdString(l.name), true)].LapDistance = l.distanceM;
    LiveTrackData.ControlLineIndex = gen.track().controlLine;
    LiveTrackData.PitControlLineIndex = gen.track().pitControlLine;

    TKestraModuleState module;
    module.mainThread = true;
    module.activeRunId = 1001;
    module.OpenLogs(dir.path() + QStringLiteral("/"));
    module.KestraDatabaseFileName = dir.path() + QStringLiteral("/KESTRA_2024-06-15.abs");
    if (!module.OpenKestraDatabase()) {
        std::fprintf(stderr, "no mirror database\n");
        return 1;
    }
    RegisterBridgeDecoders();
    InstallTimedDecoders(std::make_index_sequence<kRows>());

    QElapsedTimer t;
    t.start();
    for (const QByteArray& c : chunks)
        module.KestraBridgeClientDataAvailable(c);
    report("bridge_ingest_receive_seconds", double(t.nsecsElapsed()) / 1e9, "s");
    chunks.clear();

    // Pass by pass, as the message thread runs them; each pass is one stretch
    // of the user-interface thread.
    std::vector<double> passes;
    // Each pass's processor time too: on a busy machine a pass's wall time
    // holds the time other processes had the processor.
    std::vector<double> passesCpu;
    int64_t idlePasses = 0;
    const double cpuStart = threadSeconds();
    const double faultsStart = pageFaults();
    t.restart();
    while (!module.instream.isEmpty() || module.tmpstream.indexOf("\r\n", module.tmpstreamPos) >= 0) {
        const qsizetype before = module.tmpstreamPos + module.tmpstream.size() + module.instream.size();
        const double passStart = monotonicSeconds();
        const double passCpuStart = threadSeconds();
        module.KestraBridgeMessageThreadRun();
        if (module.tmpstreamPos + module.tmpstream.size() + module.instream.size() == before) {
            // No line taken: the pass leaves the databases' writers to catch
            // up, and the message thread's timer comes back after 5 ms.
            ++idlePasses;
            usleep(5000);
            continue;
        }
        passes.push_back((monotonicSeconds() - passStart) * 1e3);
        passesCpu.push_back((threadSeconds() - passCpuStart) * 1e3);
        if (passes.back() > 50)
            std::fprintf(stderr, "long pass at %.6f: %.1f ms (%.1f ms processor)\n", passStart, passes.back(),
                         passesCpu.back());
    }
    const double decode = double(t.nsecsElapsed()) / 1e9;
    const double decodeCpu = threadSeconds() - cpuStart;
    const double faults = pageFaults() - faultsStart;
    const double commitStart = monotonicSeconds();
    module.KestraDatabase.Commit();
    CommitSessionDatabase();
    const double commit = (monotonicSeconds() - commitStart) * 1e3;

    std::sort(passes.begin(), passes.end());
    const double longest = passes.empty() ? 0 : passes.back();
    const double p99 = passes.empty() ? 0 : passes[std::min(passes.size() - 1, size_t(double(passes.size()) * 0.99))];
    const int64_t over = int64_t(passes.end() - std::upper_bound(passes.begin(), passes.end(), 50.0));
    report("bridge_ingest_decode_seconds", decode, "s");
    report("bridge_ingest_objects_per_s", double(count) / decode, "objects/s");
    report("bridge_ingest_decode_thread_cpu_seconds", decodeCpu, "s");
    report("bridge_ingest_decode_page_faults", faults, "faults");
    report("bridge_ingest_passes", double(passes.size()), "passes");
    // Passes that took no line, the writers' queues being full (each then waits 5 ms).
    report("bridge_ingest_idle_passes", double(idlePasses), "passes");
    report("bridge_ingest_longest_pass", longest, "ms");
    report("bridge_ingest_pass_p99", p99, "ms");
    report("bridge_ingest_passes_over_50ms", double(over), "passes");
    std::sort(passesCpu.begin(), passesCpu.end());
    report("bridge_ingest_longest_pass_cpu", passesCpu.empty() ? 0 : passesCpu.back(), "ms");
    report("bridge_ingest_pass_p99_cpu",
           passesCpu.empty() ? 0 : passesCpu[std::min(passesCpu.size() - 1, size_t(double(passesCpu.size()) * 0.99))], "ms");
    report("bridge_ingest_final_commit", commit, "ms");
    // How often a pass waited for the mirror's writer thread (its commits and reads).
    report("bridge_ingest_mirror_write_waits", double(module.KestraDatabase.Database().writeWaits()), "waits");

    // Where the time goes: each object type's decoding; the rest is the line
    // cutting, the classifier and the pass's commits.
    double decoders = 0;
    for (size_t r = 0; r < kRows; ++r) {
        if (gObjects[r] == 0)
            continue;
        decoders += gSeconds[r];
        const QByteArray name = "bridge_ingest_seconds_" + QByteArray(BridgeDispatchTable()[r].ObjectType);
        report(name.constData(), gSeconds[r], "s");
        const QByteArray rate = "bridge_ingest_us_per_" + QByteArray(BridgeDispatchTable()[r].ObjectType);
        report(rate.constData(), gSeconds[r] * 1e6 / double(gObjects[r]), "us");
        const QByteArray longest = "bridge_ingest_longest_" + QByteArray(BridgeDispatchTable()[r].ObjectType);
        report(longest.constData(), gLongest[r] * 1e3, "ms");
    }
    report("bridge_ingest_seconds_outside_decoders", decode - decoders, "s");
    for (const SlowObject& o : gSlow)
        std::fprintf(stderr, "slow %s at %.6f: %.1f ms\n", BridgeDispatchTable()[o.row].ObjectType, o.startSeconds, o.ms);

    // The refresh reached the model: every car with its laps.
    int64_t laps = 0;
    for (const TCompetitorInfo& c : LiveCompetitors)
        laps += c.Laps;
    report("bridge_ingest_model_laps", double(laps), "laps");
    CloseSessionDatabases();
    return laps > 0 ? 0 : 1;
}
