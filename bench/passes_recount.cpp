// The operator's "Recalculate Passes" on a long race: a generated 24-hour,
// 60-car race (4 sections, no telemetry) is decoded into the model with the
// session database on, then every car's passes are counted again from its
// crossings, twice from the indexed crossings and once with a query of the
// session database per crossing (all three must give the same counters).
// Output: "name<TAB>value<TAB>unit" lines; argument: hours.

#include "BenchIngest.h"
#include "feed/FeedProcessor.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "main/SessionCommands.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <QCoreApplication>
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

std::vector<int64_t> Counters()
{
    std::vector<int64_t> out;
    for (const TCompetitorInfo& c : LiveCompetitors) {
        for (const TLapTimes& lap : c.LapTimes)
            out.push_back(int64_t(lap.Passes) << 32 | uint32_t(lap.PassedBy));
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 24.0;
    const GeneratorOptions race = lv::bench::BenchRace(hours, 4);
    RaceGenerator generator(race);
    std::string text = lv::bench::WholeLog(generator);

    QTemporaryDir dir;
    lv::bench::DecodedSession session;
    if (!lv::bench::DecodeWithDatabase(generator, race.trackLengthMiles, text, dir.path(), QStringLiteral("passes.abs"),
                                       session))
        return 1;
    text = std::string();

    int reports = 0;
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    const int64_t iterations = RecountPasses([&reports](const QString&) { ++reports; });
    const double first = SecondsSince(start);
    const double firstCpu = ProcessCpuSeconds() - cpuStart;
    const std::vector<int64_t> once = Counters();
    start = std::chrono::steady_clock::now();
    RecountPasses();
    const double second = SecondsSince(start);
    bool same = Counters() == once;
    // The plain form: one query of the session database per crossing.
    start = std::chrono::steady_clock::now();
    RecountPasses({}, TPassesSource::Database);
    const double plain = SecondsSince(start);
    same = same && Counters() == once;
    std::fprintf(stderr, "%.0f h, %d cars, %lld crossings, %d progress reports, recounts %s\n", hours,
                 LiveCompetitors.length(), static_cast<long long>(iterations), reports, same ? "agree" : "DIFFER");
    std::printf("passes_recount_iterations\t%lld\tcrossings\n", static_cast<long long>(iterations));
    std::printf("passes_recount_time\t%.3f\ts\n", first);
    // On a busy machine the processor time says what the recount costs.
    std::printf("passes_recount_cpu\t%.3f\ts\n", firstCpu);
    std::printf("passes_recount_again_time\t%.3f\ts\n", second);
    std::printf("passes_recount_database_time\t%.3f\ts\n", plain);
    CloseSessionDatabases();
    return same ? 0 : 1;
}
