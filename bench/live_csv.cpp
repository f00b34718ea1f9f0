// The live lap CSV: the generated 24-hour, 60-car race decoded by the
// processing loop with the session database on, once without the lap hook
// and once with "AutoSave CSV" writing every completed lap to its file, as
// the main window does (its lines written on the writer's thread), each also
// in the decoding thread's processor time. Output: "name<TAB>value<TAB>unit"
// lines; the goal is under 10 % more time with the CSV on.

#include "BenchIngest.h"
#include "feed/FeedProcessor.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "main/LiveCsv.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

using namespace lv::feedsim;

namespace {

// Processor time of the calling thread: the decode's own, whatever else the
// machine runs.
double ThreadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    const GeneratorOptions race = lv::bench::BenchRace(hours, 10);
    RaceGenerator generator(race);
    const std::string text = lv::bench::WholeLog(generator);

    QTemporaryDir dir;
    int64_t lines = 0;
    QString csvFile;
    double cpu = 0;
    double lineSeconds = 0;
    double lineCpuSeconds = 0;
    // Seconds to decode the whole log, with or without the live CSV.
    const auto decode = [&](bool csv) -> double {
        ResetModelState();
        lv::bench::UseScratchFolders(dir.path());
        QFile::remove(DatabaseFolder + QStringLiteral("csv.abs"));
        if (!CreateSessionDatabase(QStringLiteral("csv.abs"), true)) {
            std::fprintf(stderr, "no session database: %s\n", qPrintable(LastErrorText));
            return -1;
        }
        LogToDatabase = true;
        TTimeGear gear;
        lv::IniFile settings;
        gear.LoadSettings(settings);
        TLiveCsvWriter writer;
        // LV_CSV_PLAIN=1: each line written before the lap goes on (the plain writer).
        writer.WriteOnThread = qEnvironmentVariableIntValue("LV_CSV_PLAIN") != 1;
        const TLiveCsvOptions options;
        if (csv) {
            gear.OnCompletedLap = [&](TCompetitorInfo& c, int lap) {
                writer.WriteLiveCSV(c, lap, LogFolder, LiveSessionInfo, LiveTrackData, options);
                ++lines;
            };
        }
        TFeedProcessor processor(gear);
        lv::bench::EnterGeneratedCars(generator, race.trackLengthMiles);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        lv::bench::DecodeWholeLog(processor, text);
        CommitSessionDatabase();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = ThreadCpuSeconds() - cpuStart;
        if (csv) {
            csvFile = LiveCSVFileName(LogFolder, LiveSessionInfo, QDate::currentDate());
            // One lap's line alone, over the cars' last laps at the race's end.
            const int n = qEnvironmentVariableIntValue("LV_CSV_LINES") > 0 ? qEnvironmentVariableIntValue("LV_CSV_LINES") : 20000;
            const auto lineStart = std::chrono::steady_clock::now();
            const double lineCpu = ThreadCpuSeconds();
            for (int i = 0; i < n; ++i) {
                TCompetitorInfo& c = LiveCompetitors[i % LiveCompetitors.length()];
                writer.WriteLiveCSV(c, c.Laps - 1 - (i / LiveCompetitors.length()) % 10, LogFolder, LiveSessionInfo,
                                    LiveTrackData, options);
            }
            lineSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lineStart).count() / n;
            lineCpuSeconds = (ThreadCpuSeconds() - lineCpu) / n;
            writer.Flush();
        }
        CloseSessionDatabases();
        return seconds;
    };
    // The better of two runs each, alternated, so that a busy moment of the
    // machine does not decide.
    double off = 1e9;
    double on = 1e9;
    double offCpu = 1e9;
    double onCpu = 1e9;
    // LV_CSV_ONLY=on or off: that decode alone, once (for a profile).
    const QByteArray only = qgetenv("LV_CSV_ONLY");
    if (!only.isEmpty()) {
        const double seconds = decode(only == "on");
        lv::bench::PrintFigure(only == "on" ? "live_csv_decode_on" : "live_csv_decode_off", seconds, "s");
        lv::bench::PrintFigure(only == "on" ? "live_csv_decode_on_cpu" : "live_csv_decode_off_cpu", cpu, "s");
        if (only == "on") {
            lv::bench::PrintFigure("live_csv_line_us", lineSeconds * 1e6, "us");
            lv::bench::PrintFigure("live_csv_line_cpu_us", lineCpuSeconds * 1e6, "us");
        }
        return 0;
    }
    for (int round = 0; round < 2; ++round) {
        off = std::min(off, decode(false));
        offCpu = std::min(offCpu, cpu);
        lines = 0;
        QDir(dir.path() + QStringLiteral("/logs")).removeRecursively();
        QDir().mkpath(dir.path() + QStringLiteral("/logs"));
        on = std::min(on, decode(true));
        onCpu = std::min(onCpu, cpu);
    }
    if (off <= 0 || on <= 0)
        return 1;
    lv::bench::PrintFigure("live_csv_decode_off", off, "s");
    lv::bench::PrintFigure("live_csv_decode_on", on, "s");
    lv::bench::PrintFigure("live_csv_decode_off_cpu", offCpu, "s");
    lv::bench::PrintFigure("live_csv_decode_on_cpu", onCpu, "s");
    lv::bench::PrintFigure("live_csv_line_us", lineSeconds * 1e6, "us");
    lv::bench::PrintFigure("live_csv_line_cpu_us", lineCpuSeconds * 1e6, "us");
    lv::bench::PrintFigure("live_csv_lines", double(lines), "lines");
    lv::bench::PrintFigure("live_csv_file_size", double(QFile(csvFile).size()) / 1e6, "MB");
    lv::bench::PrintFigure("live_csv_extra", (on / off - 1.0) * 100.0, "%");
    return 0;
}
