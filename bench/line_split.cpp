// The raw line split of a generated 1-hour, 60-car session with every car's
// telemetry at 10 Hz (10 sections): each CR LF found and the line's bounds
// handed on, nothing else; best of five passes. The floor that the ingest of
// the same log (bench_ingest_telemetry) is measured against.
// Output: "name<TAB>value<TAB>unit" lines.

#include "BenchIngest.h"
#include "feedsim/RaceGenerator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace lv::feedsim;

int main()
{
    GeneratorOptions race;
    race.cars = 60;
    race.sections = 10;
    race.durationHours = 1;
    race.seed = 1;
    race.telemetry = true;
    race.telemetryHz = 10;
    RaceGenerator generator(race);
    std::string text;
    text.reserve(320u << 20);
    generator.run([&text](std::string_view chunk) { text.append(chunk); });

    double best = 1e9;
    size_t lines = 0, checksum = 0;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        const lv::bench::LineSplit split = lv::bench::SplitLines(text);
        lines = split.lines;
        checksum += split.checksum;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("line_split_1h_60cars_telemetry_lines\t%zu\tlines\n", lines);
    std::printf("line_split_1h_60cars_telemetry_size\t%.3f\tMB\n", double(text.size()) / 1e6);
    std::printf("line_split_1h_60cars_telemetry_time\t%.4f\ts\n", best);
    std::printf("line_split_1h_60cars_telemetry_rate\t%.0f\tlines/s\n", double(lines) / best);
    std::fprintf(stderr, "(checksum %zu)\n", checksum);
    return 0;
}
