// The long soak of the whole program (the suite runs a short one,
// tests/app/Soak_test.cpp): the real main window fed a generated race by the
// feed simulator on 127.0.0.1, with every pop-up kind opened through its menu
// item, and a 10 ms gap meter on the interface thread.
//   1. Real speed, 30 cars: the main window alone (the reference), then every
//      window for a minute.
//   2. A 24-hour, 60-car race at 100x: the main window alone, then each window
//      kind alone, then every window until the race ends, with the resident
//      memory and the gaps of each race hour; then the time File > Exit takes.
// Goals: at real speed no gap over 50 ms; at 100x no gap over 100 ms and the
// interface thread busy under half the time. A gap is wall time between two
// ticks; its "busy" part is the thread's processor time in it, its "blocked"
// part the time the thread neither ran nor waited for a processor. Every disk
// sync and positioned write (fdatasync, fsync, pwrite) the interface thread
// makes while the meter runs is counted and timed: the long phase should show
// none.
// Arguments: [race hours, default 24]; LV_SOAK_REALTIME_SECONDS (60) and
// LV_SOAK_KIND_SECONDS (15) shorten the phases, LV_SOAK_SPEED (100) feeds the
// long race faster.
// Prints name<TAB>value<TAB>unit.

#include "SoakRun.h"
#include "model/Globals.h"
#include "platform/Database.h"

#include <QApplication>

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

namespace {

// The disk calls of the interface thread: this program's own definitions of
// the C library's sync and positioned-write calls stand in for the library's
// (the program's, SQLite's and Qt's calls reach them), count and time those
// the interface thread makes while the meter runs, and call the library's.
std::atomic<pid_t> gInterfaceThread {0};
std::atomic<bool> gCountingDiskCalls {false};
std::atomic<int> gInterfaceDiskCalls {0};
std::atomic<int64_t> gInterfaceDiskNs {0};
std::atomic<int64_t> gLongestInterfaceDiskNs {0};
std::atomic<int> gAllDiskCalls {0};

template <class F>
F libraryCall(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct DiskCall {
    DiskCall() : mine(gCountingDiskCalls.load(std::memory_order_relaxed) && pid_t(::syscall(SYS_gettid)) == gInterfaceThread.load())
    {
        gAllDiskCalls.fetch_add(1, std::memory_order_relaxed);
        if (mine)
            clock_gettime(CLOCK_MONOTONIC, &start);
    }
    ~DiskCall()
    {
        if (!mine)
            return;
        timespec end {};
        clock_gettime(CLOCK_MONOTONIC, &end);
        const int64_t ns = int64_t(end.tv_sec - start.tv_sec) * 1000000000 + (end.tv_nsec - start.tv_nsec);
        // LV_SOAK_DISK_STACKS=n prints the call stacks of the first n (for finding them).
        static const int stacks = qEnvironmentVariableIntValue("LV_SOAK_DISK_STACKS");
        if (gInterfaceDiskCalls.fetch_add(1) < stacks) {
            void* frames[32];
            std::fprintf(stderr, "# interface-thread disk call of %.3f ms:\n", double(ns) / 1e6);
            backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
        }
        gInterfaceDiskNs.fetch_add(ns);
        int64_t longest = gLongestInterfaceDiskNs.load();
        while (ns > longest && !gLongestInterfaceDiskNs.compare_exchange_weak(longest, ns)) {
        }
    }
    bool mine;
    timespec start {};
};

// The interface thread's waits for the database writers, and the writers' own
// commits, while the meter runs: counted and timed by kind, and the long ones
// kept with their CLOCK_MONOTONIC end, to set beside the long gaps.
constexpr int kWaitKinds = 4;
const char* const kWaitKindNames[kWaitKinds] = {"queue", "room", "file_commit", "writer_commit"};
std::atomic<int> gWaitCount[kWaitKinds] {};
std::atomic<int64_t> gWaitNs[kWaitKinds] {};
std::atomic<int64_t> gLongestWaitNs[kWaitKinds] {};
struct LongWait {
    int Kind;
    double Ms;
    double EndSeconds;
};
constexpr int kLongWaitsKept = 1024;
LongWait gLongWaits[kLongWaitsKept];
std::atomic<int> gLongWaitCount {0};
constexpr double kLongWaitMs = 20;

void noteWriterWait(lv::Database::WriterWait kind, double ms)
{
    // The writers' own commits are counted from whichever writer thread; waits only of the interface thread.
    if (!gCountingDiskCalls.load(std::memory_order_relaxed)
        || (kind != lv::Database::WriterWait::WriterCommit && pid_t(::syscall(SYS_gettid)) != gInterfaceThread.load()))
        return;
    const int k = int(kind);
    const auto ns = int64_t(ms * 1e6);
    gWaitCount[k].fetch_add(1);
    gWaitNs[k].fetch_add(ns);
    int64_t longest = gLongestWaitNs[k].load();
    while (ns > longest && !gLongestWaitNs[k].compare_exchange_weak(longest, ns)) {
    }
    if (ms < kLongWaitMs)
        return;
    const int n = gLongWaitCount.fetch_add(1);
    if (n < kLongWaitsKept) {
        timespec t {};
        clock_gettime(CLOCK_MONOTONIC, &t);
        gLongWaits[n] = {k, ms, double(t.tv_sec) + double(t.tv_nsec) / 1e9};
    }
    // LV_SOAK_WAIT_STACKS=n prints the call stacks of the first n long waits.
    static const int stacks = qEnvironmentVariableIntValue("LV_SOAK_WAIT_STACKS");
    if (n < stacks && kind != lv::Database::WriterWait::WriterCommit) {
        void* frames[32];
        std::fprintf(stderr, "# interface-thread wait for the writer (%s) of %.1f ms:\n", kWaitKindNames[k], ms);
        backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
    }
}

// The display tick's passes (each sync and each window's draw) while the
// every-window phase runs: totals by name, and the long ones with their
// CLOCK_MONOTONIC start, listed under the long gap they fall in.
struct PassTotal {
    int Count = 0;
    double Ms = 0;
    double LongestMs = 0;
};
std::map<QString, PassTotal> gPassTotals;
struct TimedPass {
    QString Name;
    double StartSeconds;
    double Ms;
};
std::vector<TimedPass> gLongPasses;
// The every-window phase's events over 20 ms, for the same listing.
const std::vector<soak::SlowEvents::Span>* gLongEvents = nullptr;
constexpr double kLongPassMs = 5;

void notePass(const QString& name, double ms)
{
    PassTotal& t = gPassTotals[name];
    ++t.Count;
    t.Ms += ms;
    t.LongestMs = std::max(t.LongestMs, ms);
    if (ms >= kLongPassMs && gLongPasses.size() < 200000) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        gLongPasses.push_back({name, double(now.tv_sec) + double(now.tv_nsec) / 1e9 - ms / 1e3, ms});
    }
}

} // namespace

extern "C" {
int fdatasync(int fd)
{
    static const auto real = libraryCall<int (*)(int)>("fdatasync");
    DiskCall call;
    return real(fd);
}
int fsync(int fd)
{
    static const auto real = libraryCall<int (*)(int)>("fsync");
    DiskCall call;
    return real(fd);
}
ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    static const auto real = libraryCall<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    DiskCall call;
    return real(fd, buf, count, offset);
}
ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset)
{
    static const auto real = libraryCall<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    DiskCall call;
    return real(fd, buf, count, offset);
}
}

namespace {

// The long race's field; the real-speed phase keeps the smaller one.
constexpr int kLongRaceCars = 60;
constexpr int kRealSpeedCars = 30;

lv::feedsim::GeneratorOptions race(double hours, int cars)
{
    lv::feedsim::GeneratorOptions o;
    o.cars = cars;
    o.sections = 6;
    o.durationHours = hours;
    o.telemetry = true;
    o.telemetryHz = 2;
    o.seed = 63;
    return o;
}

void print(const QString& name, const soak::GapFigures& f)
{
    const QByteArray n = name.toUtf8();
    std::printf("%s_max_gap\t%.1f\tms\n", n.constData(), f.MaxGapMs);
    std::printf("%s_max_busy_gap\t%.1f\tms\n", n.constData(), f.MaxBusyGapMs);
    std::printf("%s_busy\t%.1f\t%%\n", n.constData(), f.BusyPercent);
    std::printf("%s_gaps_over_50\t%d\tcount\n", n.constData(), f.GapsOver50);
    std::printf("%s_gaps_over_100\t%d\tcount\n", n.constData(), f.GapsOver100);
    std::printf("%s_max_blocked\t%.1f\tms\n", n.constData(), f.MaxBlockedMs);
    std::printf("%s_blocked_gaps_over_50\t%d\tcount\n", n.constData(), f.BlockedGapsOver50);
    for (const auto& g : f.LongBusy)
        std::printf("# %s: busy %.1f ms of a %.1f ms gap from %.3f s\n", n.constData(), g.BusyMs, g.WallMs, g.StartSeconds);
    for (const auto& g : f.Long) {
        std::printf("# %s: a %.1f ms gap from %.3f s: busy %.1f, waiting for a processor %.1f, blocked %.1f ms, %ld pages "
                    "read in\n",
                    n.constData(), g.WallMs, g.StartSeconds, g.BusyMs, g.WaitMs, g.BlockedMs, g.MajorFaults);
        for (const auto& e : gLongEvents ? *gLongEvents : std::vector<soak::SlowEvents::Span>()) {
            if (e.StartSeconds + e.Ms / 1e3 > g.StartSeconds && e.StartSeconds < g.StartSeconds + g.WallMs / 1e3)
                std::printf("#   event (type %d) of %s: %.1f ms from %.3f s\n", e.Type, qPrintable(e.Window), e.Ms,
                            e.StartSeconds);
        }
        for (const TimedPass& p : gLongPasses) {
            if (p.StartSeconds >= g.StartSeconds && p.StartSeconds < g.StartSeconds + g.WallMs / 1e3)
                std::printf("#   display pass %s: %.1f ms from %.3f s\n", qPrintable(p.Name), p.Ms, p.StartSeconds);
        }
    }
    std::fflush(stdout);
}

double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int envSeconds(const char* name, int fallback)
{
    const int v = qEnvironmentVariableIntValue(name);
    return v > 0 ? v : fallback;
}

bool waitForRace(int cars, int ms)
{
    QElapsedTimer t;
    t.start();
    while (DisplayCompetitors.length() < cars) {
        if (t.elapsed() > ms)
            return false;
        soak::runFor(50);
    }
    return true;
}

void printSlow(const soak::SlowEvents& slow, const char* phase, double overMs = 30)
{
    for (const auto& s : slow.Spans) {
        if (s.Ms > overMs)
            std::printf("# %s: %.1f ms in an event (type %d) of %s at %.3f s\n", phase, s.Ms, s.Type,
                        qPrintable(s.Window), s.StartSeconds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LapvaneSoak"));
    gInterfaceThread = pid_t(::syscall(SYS_gettid));
    lv::Database::setWriterWaitMeter(noteWriterWait);
    const double hours = argc > 1 ? std::atof(argv[1]) : 24;
    const int realtimeMs = envSeconds("LV_SOAK_REALTIME_SECONDS", 60) * 1000;
    const int kindMs = envSeconds("LV_SOAK_KIND_SECONDS", 15) * 1000;
    const int referenceMs = std::min(20000, realtimeMs);
    soak::GapMeter meter;

    // 1. Real speed.
    {
        const auto options = race(2, kRealSpeedCars);
        soak::Feed feed(options, 1);
        soak::Program program;
        if (!program.start(feed, options) || !waitForRace(kRealSpeedCars, 30000)) {
            std::fprintf(stderr, "the program did not get the race\n");
            return 1;
        }
        meter.start();
        soak::runFor(referenceMs);
        print(QStringLiteral("soak_realtime_main_window"), meter.stop());
        const auto opened = program.openEveryWindow();
        soak::runFor(1000);
        soak::SlowEvents slow;
        meter.start();
        soak::runFor(realtimeMs);
        print(QStringLiteral("soak_realtime_every_window"), meter.stop());
        printSlow(slow, "real speed");
    }

    // 2. The long race at 100x.
    const auto options = race(hours, kLongRaceCars);
    // LV_SOAK_SPEED feeds the long race faster (for profiling the close after a long race).
    soak::Feed feed(options, envSeconds("LV_SOAK_SPEED", 100));
    soak::Program program;
    if (!program.start(feed, options) || !waitForRace(kLongRaceCars, 30000)) {
        std::fprintf(stderr, "the program did not get the race\n");
        return 1;
    }
    meter.start();
    soak::runFor(referenceMs);
    print(QStringLiteral("soak_x100_main_window"), meter.stop());

    // The resident memory at each hour of race time, whatever the phase.
    int rssHour = 0;
    const auto noteHour = [&] {
        const int now = int(DisplaySessionInfo.ElapsedSeconds / 3600);
        for (; rssHour < now; ++rssHour)
            std::printf("soak_x100_hour_%02d_rss\t%.0f\tMB\n", rssHour + 1, soak::residentMb());
    };

    // Each kind alone: opened by its item, soaked, closed.
    std::vector<QString> items;
    for (const QString& menuName : soak::windowMenus()) {
        QAction* menu = program.menus().item(menuName);
        for (QAction* a : menu && menu->menu() ? menu->menu()->actions() : QList<QAction*>()) {
            if (!a->isSeparator() && !a->menu() && !a->isCheckable() && a->isVisible() && a->isEnabled()
                && !soak::notWindows().contains(a->objectName()))
                items.push_back(a->objectName());
        }
    }
    for (const QString& item : items) {
        soak::Opened o = program.open(program.menus().item(item));
        if (!o.Window) {
            std::printf("# %s opened no window\n", qPrintable(item));
            continue;
        }
        soak::runFor(500);
        soak::SlowEvents slow;
        meter.start();
        soak::runFor(kindMs);
        print(QStringLiteral("soak_x100_") + item, meter.stop());
        std::printf("# %s: %s (%s)\n", qPrintable(item), qPrintable(o.Caption), o.Window->metaObject()->className());
        printSlow(slow, qPrintable(item));
        o.Window->close();
        soak::runFor(200);
        noteHour();
    }

    // Every window until the race ends, hour by hour of race time.
    const auto opened = program.openEveryWindow();
    soak::runFor(1000);
    int hour = int(DisplaySessionInfo.ElapsedSeconds / 3600);
    soak::GapFigures worst;
    double busySum = 0;
    int hoursSeen = 0;
    soak::SlowEvents slow(20);
    gLongEvents = &slow.Spans;
    gInterfaceDiskCalls = 0;
    gInterfaceDiskNs = 0;
    gLongestInterfaceDiskNs = 0;
    const int allDiskCallsBefore = gAllDiskCalls.load();
    program.Main->displayTick().PassMeter = notePass;
    gCountingDiskCalls = true;
    const double processCpuBefore = processCpuMs();
    meter.start();
    QElapsedTimer total;
    total.start();
    while (!feed.finished() && total.elapsed() < qint64(hours * 3600 * 1000 / 100 + 120000)) {
        soak::runFor(250);
        const int now = int(DisplaySessionInfo.ElapsedSeconds / 3600);
        if (now == hour)
            continue;
        hour = now;
        const soak::GapFigures f = meter.stop();
        noteHour();
        print(QStringLiteral("soak_x100_hour_%1").arg(hour, 2, 10, QLatin1Char('0')), f);
        worst.MaxGapMs = std::max(worst.MaxGapMs, f.MaxGapMs);
        worst.MaxBusyGapMs = std::max(worst.MaxBusyGapMs, f.MaxBusyGapMs);
        worst.GapsOver50 += f.GapsOver50;
        worst.GapsOver100 += f.GapsOver100;
        worst.MaxBlockedMs = std::max(worst.MaxBlockedMs, f.MaxBlockedMs);
        worst.BlockedGapsOver50 += f.BlockedGapsOver50;
        busySum += f.BusyPercent;
        ++hoursSeen;
        meter.start();
    }
    const soak::GapFigures last = meter.stop();
    worst.MaxGapMs = std::max(worst.MaxGapMs, last.MaxGapMs);
    worst.GapsOver50 += last.GapsOver50;
    worst.GapsOver100 += last.GapsOver100;
    worst.MaxBusyGapMs = std::max(worst.MaxBusyGapMs, last.MaxBusyGapMs);
    worst.BusyPercent = hoursSeen ? busySum / hoursSeen : last.BusyPercent;
    gCountingDiskCalls = false;
    worst.MaxBlockedMs = std::max(worst.MaxBlockedMs, last.MaxBlockedMs);
    worst.BlockedGapsOver50 += last.BlockedGapsOver50;
    print(QStringLiteral("soak_x100_every_window"), worst);
    // The processor time of every thread of the program over the phase, in
    // cores: near the cores it runs on, its threads wait for one another.
    std::printf("soak_x100_every_window_process_cores\t%.2f\tcores\n",
                (processCpuMs() - processCpuBefore) / double(total.elapsed()));
    std::printf("soak_x100_every_window_interface_disk_calls\t%d\tcount\n", gInterfaceDiskCalls.load());
    std::printf("soak_x100_every_window_interface_disk_ms\t%.1f\tms\n", double(gInterfaceDiskNs.load()) / 1e6);
    std::printf("soak_x100_every_window_interface_longest_disk_call\t%.1f\tms\n",
                double(gLongestInterfaceDiskNs.load()) / 1e6);
    for (int k = 0; k < kWaitKinds; ++k) {
        std::printf("soak_x100_every_window_writer_wait_%s_count\t%d\tcount\n", kWaitKindNames[k], gWaitCount[k].load());
        std::printf("soak_x100_every_window_writer_wait_%s_ms\t%.1f\tms\n", kWaitKindNames[k], double(gWaitNs[k].load()) / 1e6);
        std::printf("soak_x100_every_window_writer_wait_%s_longest\t%.1f\tms\n", kWaitKindNames[k],
                    double(gLongestWaitNs[k].load()) / 1e6);
    }
    for (int i = 0; i < std::min(gLongWaitCount.load(), kLongWaitsKept); ++i)
        std::printf("# every window: a %.1f ms wait on the writer (%s) ending at %.3f s\n", gLongWaits[i].Ms,
                    kWaitKindNames[gLongWaits[i].Kind], gLongWaits[i].EndSeconds);
    // Those of every thread, to show the count reaches the calls at all.
    std::printf("soak_x100_every_window_all_threads_disk_calls\t%d\tcount\n",
                gAllDiskCalls.load() - allDiskCallsBefore);
    printSlow(slow, "every window", 100);
    gLongEvents = nullptr;
    program.Main->displayTick().PassMeter = nullptr;
    for (const auto& [name, t] : gPassTotals)
        std::printf("# every window: display pass %s: %d times, %.2f ms on average, longest %.1f ms\n", qPrintable(name),
                    t.Count, t.Ms / std::max(1, t.Count), t.LongestMs);
    std::printf("soak_x100_end_rss\t%.0f\tMB\n", soak::residentMb());
    timespec closeStart {};
    clock_gettime(CLOCK_MONOTONIC, &closeStart);
    std::printf("# File > Exit at %.3f s\n", double(closeStart.tv_sec) + double(closeStart.tv_nsec) / 1e9);
    std::printf("soak_close_time\t%.0f\tms\n", program.close());
    std::printf("# windows opened: %d\n", int(opened.size()));
    return 0;
}
