// Peak memory of a whole 24-hour, 60-car race (10 sections, no telemetry)
// taken in as the program takes a live feed: the generator's text arrives in
// chunks of 64 KB, each appended to the input buffer and decoded into the
// model with the session database on, so that nothing but the model, the
// database and one chunk is held. Reports the resident set before, at its
// peak and at the end. Output: "name<TAB>value<TAB>unit" lines.
// Usage: bench_rss_ingest [hours]

#include "BenchIngest.h"
#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace lv::feedsim;

namespace {

qint64 FolderBytes(const QString& path)
{
    qint64 total = 0;
    for (const QFileInfo& fi : QDir(path).entryInfoList(QDir::Files))
        total += fi.size();
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;

    QTemporaryDir dir;
    lv::bench::UseScratchFolders(dir.path());
    if (!CreateSessionDatabase(QStringLiteral("rss.abs"), true)) {
        std::fprintf(stderr, "no session database: %s\n", qPrintable(LastErrorText));
        return 1;
    }
    TTimeGear gear;
    lv::IniFile settings;
    gear.LoadSettings(settings);
    TFeedProcessor processor(gear);

    GeneratorOptions race;
    race.cars = 60;
    race.sections = 10;
    race.durationHours = hours > 0 ? hours : 24.0;
    race.seed = 1;
    RaceGenerator generator(race);
    // What the entry and run records would set until they are decoded too.
    LiveSessionInfo.SessionCode = QString::fromStdString(generator.sessionCode());
    LiveSessionInfo.RunType = QStringLiteral("R");
    LiveSessionInfo.TrackLength = race.trackLengthMiles;
    const double before = lv::bench::StatusMb("VmRSS");
    lv::bench::PrintFigure("rss_ingest_hours", race.durationHours, "h");
    lv::bench::PrintFigure("rss_before_ingest", before, "MB");

    const auto start = std::chrono::steady_clock::now();
    auto drain = [&processor](qsizetype keep) { lv::bench::DrainInput(processor, keep); };
    generator.run(
        [&](std::string_view chunk) {
            {
                QMutexLocker lock(&InputLock);
                InputBuffer.append(QByteArrayView(chunk.data(), qsizetype(chunk.size())));
            }
            drain(5);
        },
        64 * 1024);
    drain(5);
    CommitSessionDatabase();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    lv::bench::PrintFigure("rss_records", double(gear.InCount), "records");
    lv::bench::PrintFigure("rss_generate_and_ingest_time", seconds, "s");
    lv::bench::PrintFigure("rss_after_ingest", lv::bench::StatusMb("VmRSS"), "MB");
    lv::bench::PrintFigure("rss_peak_ingest", lv::bench::StatusMb("VmHWM"), "MB");
    lv::bench::PrintFigure("rss_session_database_size", double(FolderBytes(DatabaseFolder)) / 1e6, "MB");
    CloseSessionDatabases();
    return 0;
}
