// Generates a 24-hour, 60-car race feed (10 track sections, no telemetry) and
// reports its size and the time it took, then the rate of splitting that buffer
// into lines and nothing else: the floor that feed ingest is measured against.
// A one-hour run with telemetry at 10 Hz per car shows the generator's rate on
// the bulkiest record. Output: "name<TAB>value<TAB>unit" lines.

#include "BenchIngest.h"
#include "feedsim/RaceGenerator.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace lv::feedsim;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s\t%.3f\t%s\n", name, value, unit);
}

struct Generated
{
    std::string text;
    int64_t records = 0;
    double seconds = 0;
};

Generated generate(const GeneratorOptions &options)
{
    Generated g;
    const auto start = std::chrono::steady_clock::now();
    RaceGenerator generator(options);
    g.text.reserve(64u << 20);
    generator.run([&g](std::string_view chunk) { g.text.append(chunk); });
    g.seconds = secondsSince(start);
    g.records = generator.truth().lines;
    return g;
}

} // namespace

int main()
{
    GeneratorOptions race;
    race.cars = 60;
    race.sections = 10;
    race.durationHours = 24;
    race.seed = 1;
    const Generated g = generate(race);
    const double mb = static_cast<double>(g.text.size()) / 1e6;
    print("gen_race_24h_60cars_records", static_cast<double>(g.records), "records");
    print("gen_race_24h_60cars_size", mb, "MB");
    print("gen_race_24h_60cars_time", g.seconds, "s");
    print("gen_race_24h_60cars_rate", static_cast<double>(g.records) / g.seconds, "records/s");

    // Line split: find each CR LF and hand the line's bounds on; best of five passes.
    double best = 1e9;
    size_t lines = 0, checksum = 0;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        const lv::bench::LineSplit split = lv::bench::SplitLines(g.text);
        lines = split.lines;
        checksum = split.checksum;
        best = std::min(best, secondsSince(start));
    }
    if (static_cast<int64_t>(lines) != g.records)
        std::fprintf(stderr, "line count %zu differs from %lld records\n", lines, static_cast<long long>(g.records));
    print("line_split_24h_60cars_time", best, "s");
    print("line_split_24h_60cars_rate", static_cast<double>(lines) / best, "lines/s");
    print("line_split_24h_60cars_throughput", mb / best, "MB/s");
    std::fprintf(stderr, "(checksum %zu)\n", checksum);

    GeneratorOptions telemetry = race;
    telemetry.durationHours = 1;
    telemetry.telemetry = true;
    const Generated t = generate(telemetry);
    print("gen_race_1h_60cars_telemetry_records", static_cast<double>(t.records), "records");
    print("gen_race_1h_60cars_telemetry_size", static_cast<double>(t.text.size()) / 1e6, "MB");
    print("gen_race_1h_60cars_telemetry_time", t.seconds, "s");
    print("gen_race_1h_60cars_telemetry_rate", static_cast<double>(t.records) / t.seconds, "records/s");
    return 0;
}
