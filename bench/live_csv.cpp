// The live lap CSV: the generated 24-hour, 60-car race decoded by the
// processing loop with the session database on, once without the lap hook
// and once with "AutoSave CSV" writing every completed lap to its file, as
// the main window does. Output: "name<TAB>value<TAB>unit" lines; the goal is
// under 10 % more time with the CSV on.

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
#include <string>

using namespace lv::feedsim;

namespace {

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
        lv::bench::DecodeWholeLog(processor, text);
        CommitSessionDatabase();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (csv)
            csvFile = LiveCSVFileName(LogFolder, LiveSessionInfo, QDate::currentDate());
        CloseSessionDatabases();
        return seconds;
    };
    // The better of two runs each, alternated, so that a busy moment of the
    // machine does not decide.
    double off = 1e9;
    double on = 1e9;
    for (int round = 0; round < 2; ++round) {
        off = std::min(off, decode(false));
        lines = 0;
        QDir(dir.path() + QStringLiteral("/logs")).removeRecursively();
        QDir().mkpath(dir.path() + QStringLiteral("/logs"));
        on = std::min(on, decode(true));
    }
    if (off <= 0 || on <= 0)
        return 1;
    lv::bench::PrintFigure("live_csv_decode_off", off, "s");
    lv::bench::PrintFigure("live_csv_decode_on", on, "s");
    lv::bench::PrintFigure("live_csv_lines", double(lines), "lines");
    lv::bench::PrintFigure("live_csv_file_size", double(QFile(csvFile).size()) / 1e6, "MB");
    lv::bench::PrintFigure("live_csv_extra", (on / off - 1.0) * 100.0, "%");
    return 0;
}
