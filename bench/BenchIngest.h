#pragma once
// What the benchmarks share: the raw line split every ingest figure is compared
// with, the program's folders in a scratch folder, the generated race's cars
// entered before their entry records are decoded, and a whole log decoded by
// the processing loop in one go, and the timing and printing of a figure.

#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace lv::bench {

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process so far, every thread included.
inline double ProcessCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One figure as run.sh reads it: name<TAB>value<TAB>unit.
inline void PrintFigure(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.4f\t%s\n", name, value, unit);
    std::fflush(stdout);
}

// The benchmarks' generated race: 60 cars, seed 1, `hours` long (24 when that is not a
// positive number), with `sections` timing sections.
inline lv::feedsim::GeneratorOptions BenchRace(double hours, int sections)
{
    lv::feedsim::GeneratorOptions race;
    race.cars = 60;
    race.sections = sections;
    race.durationHours = hours > 0 ? hours : 24.0;
    race.seed = 1;
    return race;
}

// The whole log of a generated race as one text.
inline std::string WholeLog(lv::feedsim::RaceGenerator& generator)
{
    std::string text;
    text.reserve(64u << 20);
    generator.run([&text](std::string_view chunk) { text.append(chunk); });
    return text;
}

struct LineSplit {
    size_t lines = 0;
    size_t checksum = 0; // bytes before each line end, so the work can't be left out
};

// Finds each line end and nothing else.
inline LineSplit SplitLines(std::string_view text)
{
    LineSplit out;
    for (const char *p = text.data(), *end = p + text.size(); p < end;) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl)
            break;
        out.checksum += size_t(nl - p);
        ++out.lines;
        p = nl + 1;
    }
    return out;
}

// The program's folders (settings, session databases, logs) inside folder.
inline void UseScratchFolders(const QString& folder)
{
    ProgramFolder = folder + QStringLiteral("/");
    SettingsBaseName = ProgramFolder + QStringLiteral("bench");
    DatabaseFolder = ProgramFolder + QStringLiteral("db/");
    LogFolder = ProgramFolder + QStringLiteral("logs/");
    QDir().mkpath(DatabaseFolder);
    QDir().mkpath(LogFolder);
}

// What the entry and run records would set until they are decoded too.
inline void EnterGeneratedCars(const lv::feedsim::RaceGenerator& generator, double trackLengthMiles)
{
    LiveSessionInfo.SessionCode = QString::fromStdString(generator.sessionCode());
    LiveSessionInfo.RunType = QStringLiteral("R");
    LiveSessionInfo.TrackLength = trackLengthMiles;
    for (const lv::feedsim::CarTruth& car : generator.truth().cars) {
        const int32_t idx = FindOrAddCompetitor(QString::fromStdString(car.number), -1, true, -1, -1, false);
        LiveCompetitors[idx].ClassName = QString::fromStdString(car.className);
    }
}

// Hands the whole log to the input buffer and runs the loop until it is empty.
inline void DecodeWholeLog(TFeedProcessor& processor, const std::string& text)
{
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(QByteArrayView(text.data(), qsizetype(text.size())));
    }
    for (;;) {
        qsizetype waiting = 0;
        {
            QMutexLocker lock(&InputLock);
            waiting = InputBuffer.size();
        }
        if (waiting < 5)
            break;
        processor.ProcessInput();
    }
}

// A generated race decoded whole into the model with a session database of
// the given name in the scratch folders (committed after), for benchmarks of
// what comes after the ingest. The gear and processor stay for the caller.
struct DecodedSession {
    std::unique_ptr<TTimeGear> gear;
    std::unique_ptr<TFeedProcessor> processor;
    double decodeSeconds = 0;
};

inline bool DecodeWithDatabase(const lv::feedsim::RaceGenerator& generator, double trackLengthMiles,
                               const std::string& text, const QString& folder, const QString& database,
                               DecodedSession& session)
{
    ResetModelState();
    UseScratchFolders(folder);
    if (!CreateSessionDatabase(database, true)) {
        std::fprintf(stderr, "no session database: %s\n", qPrintable(LastErrorText));
        return false;
    }
    session.gear = std::make_unique<TTimeGear>();
    lv::IniFile settings;
    session.gear->LoadSettings(settings);
    session.processor = std::make_unique<TFeedProcessor>(*session.gear);
    EnterGeneratedCars(generator, trackLengthMiles);
    const auto start = std::chrono::steady_clock::now();
    DecodeWholeLog(*session.processor, text);
    CommitSessionDatabase();
    session.decodeSeconds = SecondsSince(start);
    return true;
}

// Runs the processing loop until no more than keep bytes wait, or only an
// unfinished record is left.
inline void DrainInput(TFeedProcessor& processor, qsizetype keep)
{
    for (;;) {
        qsizetype waiting = 0;
        {
            QMutexLocker lock(&InputLock);
            waiting = InputBuffer.size();
        }
        if (waiting <= keep)
            return;
        processor.ProcessInput();
        QMutexLocker lock(&InputLock);
        if (InputBuffer.size() == waiting)
            return;
    }
}

// A "kB" line of /proc/self/status, in MB; -1 where there is none.
inline double StatusMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray want = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(want))
            return line.mid(want.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace lv::bench
