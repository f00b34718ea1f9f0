// Closing after a long race, two ways.
//
// The program as a user ends it: this benchmark starts itself again as the
// real program (its windows, offscreen, in a scratch folder of its own and on
// two processor cores), which decodes a generated 24-hour, 60-car race (10
// sections, no telemetry) with its session database on and is then ended by
// File > Exit, both questions answered Yes. Timed from the last answer: until
// no window is shown (the user's wait) and until the process is gone (a new
// start waits that long for the single-instance lock). The session file it
// left is inflated and compared with the snapshot the program took just
// before the exit, and its closed database must hold every row it had.
//
// The close's parts in this process: the same race decoded into the model
// with the session database on, then closed the way the program closes it
// behind the user: the session file saved (snapshot and packing, the
// database's closing indexes built alongside), the default lap saved, the
// database committed and closed, then the session's records left to the
// process's end, as the program leaves them rather than freeing them. The
// written file is then inflated and compared with the snapshot taken just
// before the close.
//
// Output: "name<TAB>value<TAB>unit" lines; argument: hours.

#include "BenchIngest.h"
#include "app/ProgramWindows.h"
#include "feed/FastestLaps.h"
#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/SessionFiles.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "main/MainWindow.h"
#include "main/Program.h"
#include "model/DefaultLap.h"
#include "model/SessionDatabase.h"
#include "model/Snapshot.h"
#include "platform/Database.h"
#include "platform/Zlib.h"
#include "platform/ui/Dialogs.h"
#include "trackmap/TrackIni.h"
#include "util/IniFile.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <sched.h>
#include <sys/resource.h>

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

int64_t MonotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- the program's side (this executable started with LV_CLOSE_PROGRAM=<hours>)

double g_programHours = 24;

void Say(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Rows of every session table, as the live connection sees them.
QMap<QString, qint64> SessionRowCounts(lv::Database& db)
{
    QMap<QString, qint64> counts;
    for (const TSessionTableSchema& schema : SessionTableSchemas()) {
        lv::Statement q = db.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + lv::sqlQuoteIdentifier(schema.def.name));
        counts[schema.def.name] = q.isValid() && q.step() == lv::Statement::Row ? q.int64Value(0) : -1;
    }
    return counts;
}

// Once the main window is up: the race decoded into it, what the close must
// keep told to the benchmark, then File > Exit.
void DecodeThenExit()
{
    const GeneratorOptions race = lv::bench::BenchRace(g_programHours, 10);
    RaceGenerator generator(race);
    {
        std::string text = lv::bench::WholeLog(generator);
        lv::bench::EnterGeneratedCars(generator, race.trackLengthMiles);
        lv::bench::DecodeWholeLog(*frmMain->FeedProcessor, text);
    }
    CommitSessionDatabase();
    frmMain->UpdateDisplays();
    QCoreApplication::processEvents();
    if (!dbSession) {
        Say(QStringLiteral("FAILED no session database"));
        QCoreApplication::exit(1);
        return;
    }
    Say(QStringLiteral("DATABASE ") + dbSession->fileName());
    const QMap<QString, qint64> counts = SessionRowCounts(*dbSession);
    for (auto it = counts.begin(); it != counts.end(); ++it)
        Say(QStringLiteral("ROWS %1 %2").arg(it.key()).arg(it.value()));
    // What the session file must hold once inflated (the save brings the
    // fastest laps up to date first, as here).
    SyncFastestLaps();
    QFile before(QStringLiteral("before.snapshot"));
    if (!before.open(QIODevice::WriteOnly) || !WriteSessionSnapshot(before)) {
        Say(QStringLiteral("FAILED no snapshot"));
        QCoreApplication::exit(1);
        return;
    }
    before.close();
    Say(QStringLiteral("SNAPSHOT ") + QFileInfo(before).absoluteFilePath());
    Say(QStringLiteral("SESSIONFILE ") + SessionFileNameAtClose());
    // A live race that went green has a session not yet saved.
    frmMain->FeedProcessor->UnsavedSession = true;
    Say(QStringLiteral("EXIT %1").arg(MonotonicNs()));
    frmMain->menus().item(QStringLiteral("mnuExit"))->trigger();
}

void DriveProgram()
{
    // Every question is answered Yes at once and told with its time; messages are told.
    lv::setDialogHandlers({[](const QString& text, lv::MessageKind) { Say(QStringLiteral("MESSAGE ") + text); },
                           [](const QString& text) {
                               Say(QStringLiteral("ANSWER %1 %2 %3").arg(MonotonicNs()).arg(ProcessCpuSeconds(), 0, 'f', 6).arg(text));
                               return true;
                           }});
    // No map file here: the map's "Load Track Map" question is answered as cancelled.
    MapDialogs.OpenFile = [](const QString&, const QString&, const QString&, const QString&) -> std::optional<QString> {
        return std::nullopt;
    };
    SetWindowsGoneHook([] {
        int visible = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            visible += w->isVisible() ? 1 : 0;
        Say(QStringLiteral("GONE %1 %2").arg(MonotonicNs()).arg(visible));
    });
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            Say(QStringLiteral("DIALOG ") + modal->windowTitle());
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            return;
        }
        if (!frmMain || !frmMain->isVisible() || !frmMain->FeedProcessor || !frmMain->StartedUp())
            return;
        timer->stop();
        DecodeThenExit();
    });
    timer->start();
}

// ---- the benchmark's side

struct TProgramClose {
    bool Ok = false;
    int Cores = 0;
    double WindowsGone = 0;  // s from the last answer
    double ProcessGone = 0;  // s from the last answer
    double ExitToAnswer = 0; // s from File > Exit to the last answer
    double ProcessGoneCpu = 0; // processor time (every thread) from the last answer to the end
    int VisibleAtGone = -1;
};

// The first two processor cores this process may run on (all of them when fewer).
cpu_set_t TwoCores(int* count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    cpu_set_t two;
    CPU_ZERO(&two);
    *count = 0;
    for (int c = 0; c < CPU_SETSIZE && *count < 2; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &two);
            ++*count;
        }
    return two;
}

// The words of the first line starting with head.
QStringList LineOf(const QList<QByteArray>& lines, const char* head, bool last = false)
{
    QStringList found;
    for (const QByteArray& line : lines)
        if (line.startsWith(head) && (line.size() == qsizetype(std::strlen(head)) || line[qsizetype(std::strlen(head))] == ' ')) {
            found = QString::fromUtf8(line).split(QLatin1Char(' '));
            if (!last)
                break;
        }
    return found;
}

// The session file inflated is the snapshot taken just before the exit.
bool FileIsSnapshot(const QString& fileName, const QString& snapshotName)
{
    QFile file(fileName);
    QFile snapshot(snapshotName);
    if (!file.open(QIODevice::ReadOnly) || !snapshot.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the session file %s or the snapshot is missing\n", qPrintable(fileName));
        return false;
    }
    QBuffer plain;
    plain.open(QIODevice::ReadWrite);
    QString error;
    if (!lv::DecompressStream(file, plain, qint64(4) << 30, &error)) {
        std::fprintf(stderr, "the session file does not inflate: %s\n", qPrintable(error));
        return false;
    }
    if (plain.data() != snapshot.readAll()) {
        std::fprintf(stderr, "the session file inflates to %lld bytes that differ from the snapshot's %lld\n",
                     qlonglong(plain.size()), qlonglong(snapshot.size()));
        return false;
    }
    return true;
}

// The closed database holds every row the program had before the exit.
bool DatabaseKeptRows(const QString& fileName, const QList<QByteArray>& lines)
{
    lv::Database db;
    lv::Database::OpenOptions options;
    options.readOnly = true;
    if (!db.open(fileName, options)) {
        std::fprintf(stderr, "the closed database does not open: %s\n", qPrintable(db.lastError()));
        return false;
    }
    const QMap<QString, qint64> after = SessionRowCounts(db);
    bool kept = true;
    int tables = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() != 3 || w[0] != "ROWS")
            continue;
        ++tables;
        const QString table = QString::fromUtf8(w[1]);
        if (after.value(table, -1) != w[2].toLongLong()) {
            std::fprintf(stderr, "%s: %lld rows before the exit, %lld in the closed database\n", qPrintable(table),
                         w[2].toLongLong(), after.value(table, -1));
            kept = false;
        }
    }
    return kept && tables > 0;
}

// The program started as a process, ended by File > Exit.
TProgramClose MeasureProgramClose(double hours)
{
    TProgramClose r;
    QTemporaryDir dir;
    if (!dir.isValid())
        return r;
    // The program keeps its files beside itself: a copy of its own.
    const QString exe = dir.path() + QStringLiteral("/lapvane");
    if (!QFile::copy(QCoreApplication::applicationFilePath(), exe)) {
        std::fprintf(stderr, "cannot copy the program\n");
        return r;
    }
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* sub : {"cfg", "data", "run"})
        QDir().mkpath(dir.path() + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(dir.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/cfg"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("LV_CLOSE_PROGRAM"), QString::number(hours));
    const cpu_set_t cores = TwoCores(&r.Cores);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setChildProcessModifier([cores] { sched_setaffinity(0, sizeof(cores), &cores); });
    p.start(exe, {QStringLiteral("-OFFLINE")});
    if (!p.waitForStarted(30000)) {
        std::fprintf(stderr, "the program does not start\n");
        return r;
    }
    const bool finished = p.waitForFinished(1800 * 1000);
    const int64_t endNs = MonotonicNs();
    // The ended program's processor time, counted to this process once it was reaped.
    rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    const double childCpu = double(children.ru_utime.tv_sec + children.ru_stime.tv_sec)
        + double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
    const QByteArray out = p.readAllStandardOutput();
    const QList<QByteArray> lines = out.split('\n');
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "the program did not end well:\n%s\n", out.constData());
        if (!finished)
            p.kill();
        return r;
    }
    const QStringList exit = LineOf(lines, "EXIT");
    const QStringList answer = LineOf(lines, "ANSWER", true);
    const QStringList gone = LineOf(lines, "GONE");
    if (exit.size() < 2 || answer.size() < 2 || gone.size() < 3) {
        std::fprintf(stderr, "the program did not tell its close:\n%s\n", out.constData());
        return r;
    }
    const int64_t exitNs = exit[1].toLongLong();
    const int64_t answerNs = answer[1].toLongLong();
    const int64_t goneNs = gone[1].toLongLong();
    r.ExitToAnswer = double(answerNs - exitNs) / 1e9;
    r.WindowsGone = double(goneNs - answerNs) / 1e9;
    r.ProcessGone = double(endNs - answerNs) / 1e9;
    r.ProcessGoneCpu = answer.size() >= 3 ? childCpu - answer[2].toDouble() : 0;
    r.VisibleAtGone = gone[2].toInt();
    if (r.VisibleAtGone != 0) {
        std::fprintf(stderr, "windows still shown when the close went on behind the user:\n%s\n", out.constData());
        return r;
    }
    const QStringList sessionFile = LineOf(lines, "SESSIONFILE");
    const QStringList snapshot = LineOf(lines, "SNAPSHOT");
    const QStringList database = LineOf(lines, "DATABASE");
    r.Ok = sessionFile.size() >= 2 && snapshot.size() >= 2 && database.size() >= 2
        && FileIsSnapshot(sessionFile.mid(1).join(QLatin1Char(' ')), snapshot.mid(1).join(QLatin1Char(' ')))
        && DatabaseKeptRows(database.mid(1).join(QLatin1Char(' ')), lines);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (const QByteArray programHours = qgetenv("LV_CLOSE_PROGRAM"); !programHours.isEmpty()) {
        g_programHours = programHours.toDouble();
        RegisterProgramWindows();
        qAddPreRoutine(DriveProgram);
        return RunLapvane(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 24.0;
    lv::bench::PrintFigure("close_session_hours", hours, "h");

    // The program first, while this process holds no session of its own.
    const TProgramClose program = MeasureProgramClose(hours);
    if (!program.Ok)
        return 1;
    lv::bench::PrintFigure("close_session_program_cores", program.Cores, "cores");
    // Other work on the machine stretches the figures: the load they were taken under.
    double load = -1;
    if (QFile loadavg(QStringLiteral("/proc/loadavg")); loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().split(' ').value(0).toDouble();
    lv::bench::PrintFigure("close_session_program_load_average", load, "load");
    lv::bench::PrintFigure("close_session_windows_gone", program.WindowsGone, "s");
    lv::bench::PrintFigure("close_session_process_gone", program.ProcessGone, "s");
    // On a busy machine the processor time says what the end costs: on two
    // idle cores the wall time lies between a half of it and all of it.
    lv::bench::PrintFigure("close_session_process_gone_cpu", program.ProcessGoneCpu, "s");
    lv::bench::PrintFigure("close_session_exit_to_answer", program.ExitToAnswer, "s");
    lv::bench::PrintFigure("close_session_windows_shown_at_gone", program.VisibleAtGone, "windows");
    lv::bench::PrintFigure("close_session_program_file_and_rows_kept", 1, "yes");
    // LV_CLOSE_PROGRAM_ONLY=1: the program's close alone, for a profile.
    if (qEnvironmentVariableIsSet("LV_CLOSE_PROGRAM_ONLY"))
        return 0;

    const GeneratorOptions race = lv::bench::BenchRace(hours, 10);
    RaceGenerator generator(race);
    std::string text = lv::bench::WholeLog(generator);

    QTemporaryDir dir;
    lv::bench::DecodedSession session;
    if (!lv::bench::DecodeWithDatabase(generator, race.trackLengthMiles, text, dir.path(), QStringLiteral("close.abs"),
                                       session))
        return 1;
    lv::bench::PrintFigure("close_session_decode_time", session.decodeSeconds, "s");
    text = std::string();

    // What the file must hold once inflated (the save brings the fastest laps
    // up to date first).
    SyncFastestLaps();
    QBuffer before;
    before.open(QIODevice::ReadWrite);
    const auto snapshotStart = std::chrono::steady_clock::now();
    WriteSessionSnapshot(before);
    lv::bench::PrintFigure("close_session_snapshot_time", SecondsSince(snapshotStart), "s");
    lv::bench::PrintFigure("close_session_snapshot_bytes", double(before.size()), "bytes");
    const QString fileName = SessionFileNameAtClose();
    const QString databaseFile = dbSession->fileName();

    // The processor and the decoder go with the main window, before the
    // program's end starts.
    session.processor->Stop();
    session.processor.reset();
    session.gear->FreeFilters();
    session.gear.reset();
    // What the program does behind the user once its windows are gone
    // (RunLapvane's end): the session file saved and the database closed
    // (FinishClosedSession; a live race that went green has a session not yet
    // saved), then the session's records left to the process's end
    // (LeaveClosedSessionToProcessEnd), which frees none of them.
    const auto closeStart = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    const TSessionFileResult saved = FinishSessionAtClose(nullptr, true);
    const double syncedSeconds = SecondsSince(closeStart);
    const double syncedCpu = ProcessCpuSeconds() - cpuStart;
    LeaveClosedSessionToProcessEnd();
    const double endSeconds = SecondsSince(closeStart);
    const double closeCpu = ProcessCpuSeconds() - cpuStart;
    if (!saved.Ok) {
        std::fprintf(stderr, "session not saved: %s\n", qPrintable(saved.Error));
        return 1;
    }
    // The closing indexes are the longest part that runs beside the snapshot;
    // their thread's processor time is what they cost on an idle machine.
    const TClosingIndexBuild indexes = LastClosingIndexBuild();
    lv::bench::PrintFigure("close_session_index_time", indexes.Seconds, "s");
    lv::bench::PrintFigure("close_session_index_cpu", indexes.CpuSeconds, "s");
    lv::bench::PrintFigure("close_session_index_without_log", indexes.WithoutLog ? 1 : 0, "yes");
    // The file complete and synced (and the database closed), then the
    // session left to the process's end: the process may end.
    lv::bench::PrintFigure("close_session_file_synced_time", syncedSeconds, "s");
    lv::bench::PrintFigure("close_session_end_time", endSeconds, "s");
    // On a busy machine the processor time says what the close costs.
    lv::bench::PrintFigure("close_session_file_synced_cpu", syncedCpu, "s");
    lv::bench::PrintFigure("close_session_cpu", closeCpu, "s");

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    lv::bench::PrintFigure("close_session_file_bytes", double(file.size()), "bytes");
    QBuffer plain;
    plain.open(QIODevice::ReadWrite);
    QString error;
    if (!lv::DecompressStream(file, plain, qint64(4) << 30, &error)) {
        std::fprintf(stderr, "the session file does not inflate: %s\n", qPrintable(error));
        return 1;
    }
    if (plain.data() != before.data()) {
        std::fprintf(stderr, "the session file inflates to %lld bytes that differ from the snapshot's %lld\n",
                     qlonglong(plain.size()), qlonglong(before.size()));
        return 1;
    }
    lv::bench::PrintFigure("close_session_file_inflates_to_snapshot", 1, "yes");

    // The parts apart: the snapshot's packing alone, and zlib's level 6 on
    // several threads (what earlier files were packed with) for its size.
    auto t = std::chrono::steady_clock::now();
    const QByteArray packed = lv::CompressSnapshot(before.data());
    lv::bench::PrintFigure("close_session_pack_time", SecondsSince(t), "s");
    // The same stream in parts, as the close writes it (no joined copy).
    t = std::chrono::steady_clock::now();
    const std::vector<QByteArray> parts = lv::CompressSnapshotParts(before.data());
    lv::bench::PrintFigure("close_session_pack_parts_time", SecondsSince(t), "s");
    QByteArray joined;
    for (const QByteArray& part : parts)
        joined += part;
    if (joined != packed) {
        std::fprintf(stderr, "the packed parts differ from the packed stream\n");
        return 1;
    }
    t = std::chrono::steady_clock::now();
    const QByteArray zlib6 = lv::zlibCompressParallel(before.data(), 6);
    lv::bench::PrintFigure("close_session_pack_zlib6_time", SecondsSince(t), "s");
    lv::bench::PrintFigure("close_session_pack_zlib6_bytes", double(zlib6.size()), "bytes");

    // With LV_CLOSE_EACH_INDEX set: each closing index of the closed file
    // dropped and built again alone, as the close builds it (its keys sorted
    // in runs, past the log), for where the build's time goes.
    if (std::getenv("LV_CLOSE_EACH_INDEX")) {
        lv::Database db;
        if (!db.open(databaseFile) || !db.setJournal(lv::Database::Journal::Rollback)
            || !db.setIndexSort(lv::Database::IndexSort::Runs))
            return 1;
        for (const TSessionTableSchema& schema : SessionTableSchemas())
            for (const QString& index : schema.closingIndexes) {
                if (!db.dropIndexes(schema.def.name, {index}))
                    return 1;
                t = std::chrono::steady_clock::now();
                if (!db.createIndexes(schema.def, {index}))
                    return 1;
                lv::bench::PrintFigure(qPrintable(QStringLiteral("close_session_index_%1_%2").arg(schema.def.name, index)),
                                       SecondsSince(t), "s");
            }
    }
    return 0;
}
