// Replay Jump To: a generated 24-hour, 60-car session log (10 sections,
// crossings, heartbeats, no telemetry) is opened for replay and jumped to the
// start of its last hour (elapsed 23:00:00, "Disable DB" checked as for a fast
// replay, and the processing loop told that the replay runs at full speed, as
// the main window tells it). Reports the seconds from the jump command until
// the model shows that moment. Argument: the session length in hours
// (default 24).
// Output: "name<TAB>value<TAB>unit" lines.

#include "BenchIngest.h"
#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/Replay.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"
#include "util/TimeFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace lv::feedsim;

namespace {

// What the main window answers the processing loop about the replay.
class ReplayWindows : public TFeedWindows {
public:
    const TReplay* replay = nullptr;
    bool ReplayFileLoaded() const override { return replay && replay->IsOpen(); }
    bool ReplayAtFullSpeed() const override { return replay && replay->AtFullSpeed(); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 && std::atof(argv[1]) > 1 ? std::atof(argv[1]) : 24.0;

    QTemporaryDir dir;
    lv::bench::UseScratchFolders(dir.path());

    GeneratorOptions race;
    race.cars = 60;
    race.sections = 10;
    race.durationHours = hours;
    race.seed = 1;
    const QString log = LogFolder + QStringLiteral("race.log");
    {
        RaceGenerator generator(race);
        QString error;
        if (!writeSessionLog(generator, log, &error)) {
            std::fprintf(stderr, "cannot write the log: %s\n", qPrintable(error));
            return 1;
        }
    }
    lv::bench::PrintFigure("replay_jump_log_size", double(QFileInfo(log).size()) / 1e6, "MB");

    if (!CreateSessionDatabase(QStringLiteral("bench.abs"), true)) {
        std::fprintf(stderr, "no session database: %s\n", qPrintable(LastErrorText));
        return 1;
    }
    TTimeGear gear;
    lv::IniFile settings;
    gear.LoadSettings(settings);
    TimeGear = &gear;
    ReplayWindows windows;
    TFeedProcessor processor(gear, &windows);
    TReplay replay(processor);
    windows.replay = &replay;
    replay.DisableDB = true;
    if (replay.Open(log) != TReplay::OpenResult::Opened) {
        std::fprintf(stderr, "cannot open the log\n");
        return 1;
    }

    const int target = int(hours * 3600) - 3600;
    QString message;
    QObject::connect(&replay, &TReplay::Message, &app, [&message](const QString& text) { message = text; });
    QElapsedTimer timer;
    timer.start();
    replay.JumpTo(FormatTimeValue(true, 0, target));
    while (replay.CurrentState() == TReplay::State::Jumping)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    if (LiveSessionInfo.ElapsedSeconds < target) {
        std::fprintf(stderr, "the jump ended before its point: %s\n", qPrintable(message));
        return 1;
    }
    lv::bench::PrintFigure("replay_jump_seconds", seconds, "s");
    lv::bench::PrintFigure("replay_jump_lines", double(replay.LinesFed()), "lines");
    lv::bench::PrintFigure("replay_jump_rate", double(replay.LinesFed()) / seconds, "lines/s");
    lv::bench::PrintFigure("replay_jump_leader_lap", double(LiveSessionInfo.LeaderLap), "laps");
    CloseSessionDatabases();
    return 0;
}
