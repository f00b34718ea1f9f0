// Peak memory of a long race with car telemetry: a generated 6-hour, 60-car
// race (10 sections) with every car's "$P" at 10 Hz, taken in as a live feed in
// slices of 32 KB with the session database on, so that nothing but the model,
// the database and a minute of the feed is held. Every completed lap keeps its telemetry
// trace; reports the peak resident set and the bytes the lap traces hold per
// archived sample. Output: "name<TAB>value<TAB>unit" lines.
// Usage: bench_rss_telemetry [hours] [cars]

#include "BenchIngest.h"
#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace lv::feedsim;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 6.0;
    const int cars = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 60;

    QTemporaryDir dir;
    lv::bench::UseScratchFolders(dir.path());
    if (!CreateSessionDatabase(QStringLiteral("telemetry.abs"), true)) {
        std::fprintf(stderr, "no session database: %s\n", qPrintable(LastErrorText));
        return 1;
    }
    TTimeGear gear;
    lv::IniFile settings;
    gear.LoadSettings(settings);
    TFeedProcessor processor(gear);

    GeneratorOptions race;
    race.cars = cars;
    race.sections = 10;
    race.durationHours = hours;
    race.seed = 1;
    race.telemetry = true;
    race.telemetryHz = 10;
    RaceGenerator generator(race);
    lv::bench::EnterGeneratedCars(generator, race.trackLengthMiles);
    lv::bench::PrintFigure("telemetry_race_hours", hours, "h");

    const auto start = std::chrono::steady_clock::now();
    auto drain = [&processor](qsizetype keep) { lv::bench::DrainInput(processor, keep); };
    // The generator hands over a minute of the race at a time; it reaches the
    // decoder in the slices one pass of the input thread brings, so that the
    // decoder never falls behind and drops telemetry.
    constexpr size_t kSlice = 32 * 1024;
    generator.run(
        [&](std::string_view chunk) {
            for (size_t at = 0; at < chunk.size(); at += kSlice) {
                {
                    QMutexLocker lock(&InputLock);
                    InputBuffer.append(QByteArrayView(chunk.data() + at, qsizetype(std::min(kSlice, chunk.size() - at))));
                }
                drain(5);
            }
        },
        64 * 1024);
    drain(5);
    CommitSessionDatabase();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lv::bench::PrintFigure("telemetry_race_records", double(gear.InCount), "records");
    lv::bench::PrintFigure("telemetry_race_ingest_time", seconds, "s");

    // What the completed laps keep of their samples.
    int64_t samples = 0;
    int64_t laps = 0;
    double bytes = 0;
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        const TCompetitorInfo& c = std::as_const(LiveCompetitors)[i];
        for (int32_t lap = 0; lap < c.LapTimes.length(); ++lap) {
            if (const TTelemetryList* trace = c.LapTimes[lap].TelemetryTrace) {
                samples += trace->count();
                bytes += double(trace->memoryBytes());
                ++laps;
            }
        }
    }
    lv::bench::PrintFigure("telemetry_archived_laps", double(laps), "laps");
    lv::bench::PrintFigure("telemetry_archived_samples", double(samples), "samples");
    lv::bench::PrintFigure("telemetry_archived_bytes_per_sample", samples ? bytes / double(samples) : 0, "bytes");
    lv::bench::PrintFigure("telemetry_peak_rss", lv::bench::StatusMb("VmHWM"), "MB");
    CloseSessionDatabases();
    return 0;
}
