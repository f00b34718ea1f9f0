// Feed ingest with car telemetry: a generated 1-hour, 60-car session (10
// sections, crossings, heartbeats, weather) is decoded into the model by the
// processing loop with the session database on, once without telemetry and
// once with every car's "$P" at 10 Hz (about 2 million records). The input is
// handed over in slices the way the input thread does, so the decoder never
// falls behind and drops telemetry. Heap allocations are counted to show what
// one telemetry record costs beyond its decoding. Output:
// "name<TAB>value<TAB>unit" lines; arguments: hours (1), cars (60).

#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Every heap allocation of the program, Qt's included, goes through these
// (not under a sanitizer, whose runtime owns the allocator).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LV_BENCH_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LV_BENCH_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef LV_BENCH_COUNTS_ALLOCATIONS
#define LV_BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<int64_t> gAllocations {0};
}

#if LV_BENCH_COUNTS_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

extern "C" void* malloc(size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}

extern "C" void* calloc(size_t n, size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
#endif

using namespace lv::feedsim;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Print(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.3f\t%s\n", name, value, unit);
    std::fflush(stdout);
}

double PeakResidentMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

struct TRun {
    double Seconds = 0;
    int64_t Records = 0;
    int64_t Telemetry = 0;
    int64_t Allocations = 0;
};

TRun Ingest(const GeneratorOptions& race, const QString& folder, const char* prefix)
{
    RaceGenerator generator(race);
    std::string text;
    text.reserve(race.telemetry ? (400u << 20) : (32u << 20));
    generator.run([&text](std::string_view chunk) { text.append(chunk); });
    TRun run;
    run.Telemetry = generator.truth().count('P');
    char name[64];
    std::snprintf(name, sizeof name, "%s_log_size", prefix);
    Print(name, double(text.size()) / 1e6, "MB");

    ResetModelState();
    ProgramFolder = folder;
    SettingsBaseName = ProgramFolder + QStringLiteral("bench");
    DatabaseFolder = ProgramFolder + QStringLiteral("db/") + QString::fromLatin1(prefix) + QLatin1Char('/');
    LogFolder = ProgramFolder + QStringLiteral("logs/");
    QDir().mkpath(DatabaseFolder);
    QDir().mkpath(LogFolder);
    if (!CreateSessionDatabase(QStringLiteral("ingest.abs"), true)) {
        std::fprintf(stderr, "no session database: %s\n", qPrintable(LastErrorText));
        std::exit(1);
    }
    TTimeGear gear;
    lv::IniFile settings;
    gear.LoadSettings(settings);
    TFeedProcessor processor(gear);

    // Slices of the size one pass of the input thread brings at full speed.
    constexpr size_t kSlice = 32 * 1024;
    const int64_t allocationsBefore = gAllocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < text.size(); at += kSlice) {
        const size_t n = std::min(kSlice, text.size() - at);
        {
            QMutexLocker lock(&InputLock);
            InputBuffer.append(QByteArrayView(text.data() + at, qsizetype(n)));
        }
        processor.ProcessInput();
    }
    for (int i = 0; i < 1000 && InputBuffer.size() >= 5; ++i)
        processor.ProcessInput();
    CommitSessionDatabase();
    run.Seconds = SecondsSince(start);
    run.Allocations = gAllocations.load() - allocationsBefore;
    run.Records = gear.InCount;

    std::snprintf(name, sizeof name, "%s_records", prefix);
    Print(name, double(run.Records), "records");
    std::snprintf(name, sizeof name, "%s_telemetry_records", prefix);
    Print(name, double(run.Telemetry), "records");
    std::snprintf(name, sizeof name, "%s_time", prefix);
    Print(name, run.Seconds, "s");
    std::snprintf(name, sizeof name, "%s_rate", prefix);
    Print(name, double(run.Records) / run.Seconds, "records/s");
    std::snprintf(name, sizeof name, "%s_allocations_per_record", prefix);
    Print(name, double(run.Allocations) / double(run.Records), "allocs");
    std::snprintf(name, sizeof name, "%s_peak_rss", prefix);
    Print(name, PeakResidentMB(), "MB");
    CloseSessionDatabases();
    ResetModelState();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 1.0;
    const int cars = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 60;
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/");

    GeneratorOptions race;
    race.cars = cars;
    race.sections = 10;
    race.durationHours = hours;
    race.seed = 1;
    race.telemetryHz = 10;

    race.telemetry = false;
    const TRun plain = Ingest(race, folder, "ingest_plain");
    race.telemetry = true;
    const TRun telemetry = Ingest(race, folder, "ingest_telemetry");

    // What the telemetry records add, per telemetry record.
    const double extraSeconds = telemetry.Seconds - plain.Seconds;
    const double p = double(std::max<int64_t>(1, telemetry.Telemetry));
    Print("telemetry_record_rate", p / std::max(1e-9, extraSeconds), "records/s");
    Print("telemetry_record_time", extraSeconds / p * 1e6, "us");
    Print("telemetry_allocations_per_record", double(telemetry.Allocations - plain.Allocations) / p, "allocs");
    return 0;
}
