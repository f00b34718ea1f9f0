// Replay Jump To: a generated 24-hour, 60-car session log (10 sections,
// crossings, heartbeats, no telemetry) is opened for replay ("Disable DB"
// checked as for a fast replay, and the processing loop told that the replay
// runs at full speed, as the main window tells it). The first jump, to the
// start of the last hour (elapsed 23:00:00), decodes every line before it
// and takes the key frames on its way (replay_jump_cold_seconds); the replay
// then reads on to the end (replay_jump_rss_with_frames: the resident memory
// there), and the jumps back to the last hour (replay_jump_seconds) and to
// the middle of the race start from the key frames. Each figure is the
// seconds from the jump command until the model shows that moment.
// The same run first runs this program again on the same log, each run in a
// process of its own so that neither run's memory is the other's: without
// key frames and with them, in turn, LV_JUMP_ROUNDS times (default 4, which
// of the two goes first alternating), for
// the first jump, the memory at the file's end and the peak memory of the
// whole replay (the process's VmHWM: the frames' raw bytes and the blocks
// kept for the next frame are held while the lines go on, and freed before
// the end). The figures are the medians (replay_jump_plain_cold_seconds,
// replay_jump_plain_rss_at_end, replay_jump_plain_peak_rss,
// replay_jump_cold_seconds, replay_jump_rss_with_frames,
// replay_jump_peak_rss_with_frames): on a shared or virtual machine one run
// of either can take a third longer than the next, and runs in turn see the
// same machine. Then the same for a short log, a 1-hour, 60-car race whose
// frames hold many pieces of some tens of kB, jumped to its middle
// (replay_jump_short_...).
// Argument: the session length in hours (default 24).
// LV_JUMP_PLAIN=1: no key frames, the first jump and the memory at the end
// only; LV_JUMP_FIRST_ONLY=1: the same with key frames; LV_JUMP_COPIES=1:
// frames as whole copies; LV_JUMP_LOG=<file>: that log (written there first
// when there is none).
// Output: "name<TAB>value<TAB>unit" lines.

#include "BenchIngest.h"
#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/Replay.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"
#include "model/SessionCopy.h"
#include "model/SessionDatabase.h"
#include "model/SessionPack.h"
#include "util/IniFile.h"
#include "util/TimeFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace lv::feedsim;

namespace {

// What the main window answers the processing loop about the replay.
class ReplayWindows : public TFeedWindows {
public:
    const TReplay* replay = nullptr;
    bool ReplayFileLoaded() const override { return replay && replay->IsOpen(); }
    bool ReplayAtFullSpeed() const override { return replay && replay->AtFullSpeed(); }
};

// Processor time of the whole process (every thread).
double ProcessCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 24.0;

    QTemporaryDir dir;
    lv::bench::UseScratchFolders(dir.path());

    // A generated 60-car race of that many hours, written at path unless there.
    auto writeLog = [](double raceHours, const QString& path) {
        if (QFileInfo::exists(path))
            return true;
        GeneratorOptions race;
        race.cars = 60;
        race.sections = 10;
        race.durationHours = raceHours;
        race.seed = 1;
        RaceGenerator generator(race);
        QString error;
        if (!writeSessionLog(generator, path, &error)) {
            std::fprintf(stderr, "cannot write the log: %s\n", qPrintable(error));
            return false;
        }
        return true;
    };
    const bool plain = qEnvironmentVariableIntValue("LV_JUMP_PLAIN") == 1;
    const QString given = qEnvironmentVariable("LV_JUMP_LOG");
    const QString log = given.isEmpty() ? LogFolder + QStringLiteral("race.log") : given;
    if (!writeLog(hours, log))
        return 1;
    if (!plain)
        lv::bench::PrintFigure("replay_jump_log_size", double(QFileInfo(log).size()) / 1e6, "MB");

    // The first jumps, plain and with frames in turn, each in a process of
    // its own, before this one takes any memory.
    const bool firstOnly = qEnvironmentVariableIntValue("LV_JUMP_FIRST_ONLY") == 1;
    if (!plain && !firstOnly) {
        // The figures a run of this program on runLog prints, by name; empty
        // when it failed.
        auto runFirstJump = [&](bool withFrames, const QString& runLog, double runHours) {
            QHash<QByteArray, double> figures;
            QProcess run;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(withFrames ? QStringLiteral("LV_JUMP_FIRST_ONLY") : QStringLiteral("LV_JUMP_PLAIN"),
                       QStringLiteral("1"));
            env.insert(QStringLiteral("LV_JUMP_LOG"), runLog);
            run.setProcessEnvironment(env);
            run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            run.start(QCoreApplication::applicationFilePath(), {QString::number(runHours)});
            if (!run.waitForFinished(-1) || run.exitCode() != 0)
                return figures;
            for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> f = line.split('\t');
                if (f.size() == 3)
                    figures.insert(f[0], f[1].toDouble());
            }
            return figures;
        };
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            const size_t n = values.size();
            return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        };
        const int rounds = std::max(1, qEnvironmentVariableIntValue("LV_JUMP_ROUNDS") > 0
                                           ? qEnvironmentVariableIntValue("LV_JUMP_ROUNDS") : 4);
        // The runs in turn on runLog; the figures' names start with prefix.
        auto runInTurn = [&](const QString& runLog, double runHours, const char* prefix) {
            std::vector<double> seconds[2], rss[2], peak[2];
            for (int round = 0; round < rounds; ++round) {
                // Which goes first alternates: a run right after another's end
                // meets the memory that one gave back.
                for (const int turn : {0, 1}) {
                    const int withFrames = round % 2 == 0 ? turn : 1 - turn;
                    const QHash<QByteArray, double> figures = runFirstJump(withFrames == 1, runLog, runHours);
                    if (!figures.contains("replay_jump_cold_seconds") || !figures.contains("replay_jump_rss_with_frames")
                        || !figures.contains("replay_jump_peak_rss")) {
                        std::fprintf(stderr, "the %s first jump did not run\n", withFrames ? "framed" : "plain");
                        return false;
                    }
                    seconds[withFrames].push_back(figures.value("replay_jump_cold_seconds"));
                    rss[withFrames].push_back(figures.value("replay_jump_rss_with_frames"));
                    peak[withFrames].push_back(figures.value("replay_jump_peak_rss"));
                    std::fprintf(stderr, "%s round %d %s: first jump %.3f s, memory at the end %.1f MB, peak %.1f MB\n",
                                 prefix, round + 1, withFrames ? "with frames" : "plain", seconds[withFrames].back(),
                                 rss[withFrames].back(), peak[withFrames].back());
                }
            }
            auto print = [prefix](const char* name, double value, const char* unit) {
                lv::bench::PrintFigure((std::string(prefix) + name).c_str(), value, unit);
            };
            print("plain_cold_seconds", median(seconds[0]), "s");
            print("plain_rss_at_end", median(rss[0]), "MB");
            print("plain_peak_rss", median(peak[0]), "MB");
            print("cold_seconds", median(seconds[1]), "s");
            print("rss_with_frames", median(rss[1]), "MB");
            print("peak_rss_with_frames", median(peak[1]), "MB");
            return true;
        };
        // The short log is written before any run, as the long one is.
        const QString shortLog = LogFolder + QStringLiteral("short.log");
        if (!writeLog(1, shortLog) || !runInTurn(log, hours, "replay_jump_"))
            return 1;
        lv::bench::PrintFigure("replay_jump_cold_rounds", double(rounds), "runs");
        if (!runInTurn(shortLog, 1, "replay_jump_short_"))
            return 1;
    }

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
    replay.UseKeyFrames = !plain;
    replay.PackKeyFrames = qEnvironmentVariableIntValue("LV_JUMP_COPIES") != 1;
    if (replay.Open(log) != TReplay::OpenResult::Opened) {
        std::fprintf(stderr, "cannot open the log\n");
        return 1;
    }

    QString message;
    QObject::connect(&replay, &TReplay::Message, &app, [&message](const QString& text) { message = text; });
    // Seconds until the model shows the point; false when the jump missed it.
    double restore = 0;
    double restoreCpu = 0;
    auto jump = [&](int target, double& seconds) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = ProcessCpuSeconds();
        // Hours past a day are written out ("25:00:00"): the clock text would
        // put a day in front, which the answer does not take.
        replay.JumpTo(target < 86400 ? FormatTimeValue(true, 0, target)
                                     : QStringLiteral("%1:%2:00")
                                           .arg(target / 3600)
                                           .arg((target / 60) % 60, 2, 10, QLatin1Char('0')));
        restore = double(timer.nsecsElapsed()) / 1e9;
        restoreCpu = ProcessCpuSeconds() - cpu;
        while (replay.CurrentState() == TReplay::State::Jumping)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        seconds = double(timer.nsecsElapsed()) / 1e9;
        if (LiveSessionInfo.ElapsedSeconds < target) {
            std::fprintf(stderr, "the jump ended before its point: %s\n", qPrintable(message));
            return false;
        }
        return true;
    };

    // The last hour of a long session, the middle of a short one.
    const int target = int(hours * 3600) - int(std::min(3600.0, hours * 1800));
    double cold = 0;
    if (!jump(target, cold))
        return 1;
    // This process's own first jump takes the frames the jumps back start
    // from; the figure is the runs' above.
    if (plain || firstOnly)
        lv::bench::PrintFigure("replay_jump_cold_seconds", cold, "s");
    lv::bench::PrintFigure("replay_jump_cold_lines", double(replay.LinesFed()), "lines");
    lv::bench::PrintFigure("replay_jump_cold_rate", double(replay.LinesFed()) / cold, "lines/s");
    lv::bench::PrintFigure("replay_jump_leader_lap", double(LiveSessionInfo.LeaderLap), "laps");

    // On to the end of the file, then back.
    double toEnd = 0;
    jump(int(hours * 3600) + 3600, toEnd);
    if (!replay.AtEnd()) {
        std::fprintf(stderr, "the jump past the end stopped before it: %s\n", qPrintable(message));
        return 1;
    }
    // The memory once the frames are deflated (the last one's raw bytes
    // are freed a moment after the file's end).
    const double frameBytes = double(replay.KeyFrameBytes()) / 1e6;
    if (plain || firstOnly) {
        lv::bench::PrintFigure("replay_jump_rss_with_frames", lv::bench::StatusMb("VmRSS"), "MB");
        lv::bench::PrintFigure("replay_jump_peak_rss", lv::bench::StatusMb("VmHWM"), "MB");
        lv::bench::PrintFigure("replay_jump_key_frames", double(replay.KeyFrameCount()), "frames");
        return 0;
    }
    lv::bench::PrintFigure("replay_jump_key_frames", double(replay.KeyFrameCount()), "frames");
    lv::bench::PrintFigure("replay_jump_key_frame_bytes", frameBytes, "MB");
    double back = 0;
    const qint64 linesAtEnd = replay.LinesFed();
    qint64 linesAtFrame = 0;
    QObject::connect(&replay, &TReplay::StateChanged, &app, [&](TReplay::State state) {
        if (state == TReplay::State::Jumping)
            linesAtFrame = replay.LinesFed();
    });
    if (!jump(target, back) || !replay.JumpedFromKeyFrame()) {
        std::fprintf(stderr, "the jump back did not start from a key frame\n");
        return 1;
    }
    lv::bench::PrintFigure("replay_jump_seconds", back, "s");
    lv::bench::PrintFigure("replay_jump_restore_seconds", restore, "s");
    lv::bench::PrintFigure("replay_jump_restore_cpu_seconds", restoreCpu, "s");
    lv::bench::PrintFigure("replay_jump_lines_after_frame", double(replay.LinesFed() - linesAtFrame), "lines");
    lv::bench::PrintFigure("replay_jump_lines_of_file", double(linesAtEnd), "lines");
    double middle = 0;
    if (!jump(int(hours * 1800), middle))
        return 1;
    lv::bench::PrintFigure("replay_jump_middle_seconds", middle, "s");

    // One frame of the session at the middle of the race, alone: packed on
    // one thread, then on as many as a frame is (the one kept).
    {
        TPackedSession packed;
        QElapsedTimer timer;
        timer.start();
        packed.Pack(gModel);
        lv::bench::PrintFigure("replay_jump_pack_one_thread_ms", double(timer.nsecsElapsed()) / 1e6, "ms");
        const qint64 expected = packed.PackedBytes();
        timer.start();
        packed.Pack(gModel, expected, std::max(1, QThread::idealThreadCount()));
        lv::bench::PrintFigure("replay_jump_pack_ms", double(timer.nsecsElapsed()) / 1e6, "ms");
        lv::bench::PrintFigure("replay_jump_packed_bytes", double(packed.PackedBytes()) / 1e6, "MB");
        timer.start();
        packed.Compress(2);
        lv::bench::PrintFigure("replay_jump_deflate_ms", double(timer.nsecsElapsed()) / 1e6, "ms");
        lv::bench::PrintFigure("replay_jump_deflated_bytes", double(packed.HeldBytes()) / 1e6, "MB");
        TModelState state;
        timer.start();
        packed.Unpack(state, nullptr, 2);
        lv::bench::PrintFigure("replay_jump_unpack_ms", double(timer.nsecsElapsed()) / 1e6, "ms");
        TModelState copy;
        timer.start();
        CopySessionState(gModel, copy);
        lv::bench::PrintFigure("replay_jump_copy_ms", double(timer.nsecsElapsed()) / 1e6, "ms");
        // LV_JUMP_PROFILE=n: n more unpacks, for a profile; their median
        // steadies the one figure above against a loaded machine.
        // The unpacks alternate with the plain one that inflates every piece
        // before it reads any.
        std::vector<double> unpacks[2];
        for (int i = 0; i < qEnvironmentVariableIntValue("LV_JUMP_PROFILE"); ++i) {
            for (const int way : {0, 1}) {
                TModelState state2;
                timer.start();
                packed.Unpack(state2, nullptr, 2, way == 1);
                unpacks[way].push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
        for (const int way : {0, 1}) {
            if (unpacks[way].empty())
                continue;
            std::sort(unpacks[way].begin(), unpacks[way].end());
            lv::bench::PrintFigure(way == 0 ? "replay_jump_unpack_median_ms" : "replay_jump_unpack_inflate_first_median_ms",
                                   unpacks[way][unpacks[way].size() / 2], "ms");
        }
    }
    CloseSessionDatabases();
    return 0;
}
