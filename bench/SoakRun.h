#pragma once
// The soak of the whole program: the real main window with every window kind
// the program registers, fed a generated race by the feed simulator on
// 127.0.0.1 (served from a thread of its own, so the serving costs the
// interface thread nothing), every pop-up kind opened through its menu item,
// and a gap meter on the interface thread. Shared by the soak test and the
// soak benchmark.

#include "app/ProgramWindows.h"

#include <functional>
#include "feedsim/FeedServer.h"
#include "feedsim/MapWriter.h"
#include "feedsim/RaceGenerator.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "main/MainWindow.h"
#include "shell/ProgramOptions.h"
#include "shell/StartupWindows.h"
#include "platform/Install.h"
#include "platform/ui/Dialogs.h"
#include "shell/PopupSupport.h"
#include "util/IniFile.h"
#include "util/IniWriteBehind.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace soak {

inline double monotonicSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Resident memory of the process in MB.
inline double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

struct GapFigures {
    double WallMs = 0;
    double BusyPercent = 0; // the interface thread's processor time over the wall time
    double MaxGapMs = 0;    // the longest wait between two ticks of the meter
    double MaxBusyGapMs = 0; // the most processor time the thread spent between two ticks
    double SecondBusyGapMs = 0; // the most but one
    int GapsOver50 = 0;
    int GapsOver100 = 0;
    int BusyGapsOver50 = 0;
    int BusyGapsOver100 = 0;
    // The longest time in one gap the thread was neither running nor waiting
    // for a processor: asleep in the event loop (up to the interval) or blocked
    // in a call, a disk sync or a lock. A gap over 50 ms with over 40 ms of it
    // blocked counts as a blocked gap: the thread waited for something, not for
    // a processor and not for its own work.
    double MaxBlockedMs = 0;
    int BlockedGapsOver50 = 0;
    int Ticks = 0;
    // The median time of the yardstick: how fast the machine ran this thread.
    double YardstickMs = 0;
    // The gaps with the most processor time (over the meter's LongBusyMs), to
    // find in a profile by their CLOCK_MONOTONIC times.
    struct Gap {
        double StartSeconds;
        double WallMs;
        double BusyMs;
        double WaitMs = 0;    // waiting for a processor
        double BlockedMs = 0; // neither running nor waiting for one
        long MajorFaults = 0; // pages the thread waited for the disk to bring in
    };
    std::vector<Gap> LongBusy;
    // Every gap over 100 ms, with the parts it was made of.
    std::vector<Gap> Long;
};

// A fixed piece of work (a walk over 64 kB): its processor time tells how fast
// the machine runs the thread at the moment (a busy sibling hyperthread or
// memory bus slows every instruction, and the slowing counts as the thread's
// processor time), apart from the program's own work.
inline double yardstickMs()
{
    static std::vector<uint32_t> data(16384, 1);
    const double start = threadCpuMs();
    uint32_t sum = 0;
    for (size_t i = 0; i < 4 * data.size(); ++i)
        sum = sum * 31 + data[(i * 97) % data.size()];
    data[sum % data.size()] = 1 + (sum & 1);
    return threadCpuMs() - start;
}

// A short timer on the interface thread: any work longer than its interval
// shows as a gap between its ticks. The processor time the thread spent in
// each gap tells the program's own work from the machine's other loads
// (a gap the scheduler makes costs the thread no processor time).
class GapMeter : public QObject {
public:
    explicit GapMeter(int intervalMs = 10)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_figures = {};
        m_yardsticks.clear();
        m_yardstickCpu = 0;
        m_clock.start();
        m_startCpu = m_lastCpu = threadCpuMs();
        m_lastWall = 0;
        m_lastMonotonic = monotonicSeconds();
        if (m_schedstat < 0)
            m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        m_lastWaitMs = runQueueWaitMs();
        m_lastFaults = majorFaults();
        m_timer.start();
    }
    ~GapMeter() override
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    double LongBusyMs = 40;
    GapFigures stop()
    {
        tick();
        m_timer.stop();
        m_figures.WallMs = double(m_clock.nsecsElapsed()) / 1e6;
        m_figures.BusyPercent
            = m_figures.WallMs > 0 ? 100.0 * (m_lastCpu - m_startCpu - m_yardstickCpu) / m_figures.WallMs : 0;
        if (!m_yardsticks.empty()) {
            std::nth_element(m_yardsticks.begin(), m_yardsticks.begin() + m_yardsticks.size() / 2, m_yardsticks.end());
            m_figures.YardstickMs = m_yardsticks[m_yardsticks.size() / 2];
        }
        return m_figures;
    }

private:
    void tick()
    {
        const double wall = double(m_clock.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs();
        const double gap = wall - m_lastWall;
        const double busy = cpu - m_lastCpu;
        const double waitMs = runQueueWaitMs();
        const double waited = waitMs - m_lastWaitMs;
        const double blocked = std::max(0.0, gap - busy - waited);
        m_lastWaitMs = waitMs;
        const long faults = majorFaults();
        const long newFaults = faults - m_lastFaults;
        m_lastFaults = faults;
        m_lastWall = wall;
        m_lastCpu = cpu;
        GapFigures& f = m_figures;
        const double monotonic = monotonicSeconds();
        if (busy > LongBusyMs)
            f.LongBusy.push_back({m_lastMonotonic, gap, busy, waited, blocked, newFaults});
        if (gap > 100)
            f.Long.push_back({m_lastMonotonic, gap, busy, waited, blocked, newFaults});
        m_lastMonotonic = monotonic;
        ++f.Ticks;
        f.MaxGapMs = std::max(f.MaxGapMs, gap);
        if (busy > f.MaxBusyGapMs) {
            f.SecondBusyGapMs = f.MaxBusyGapMs;
            f.MaxBusyGapMs = busy;
        } else {
            f.SecondBusyGapMs = std::max(f.SecondBusyGapMs, busy);
        }
        f.GapsOver50 += gap > 50;
        f.GapsOver100 += gap > 100;
        f.BusyGapsOver50 += busy > 50;
        f.BusyGapsOver100 += busy > 100;
        f.MaxBlockedMs = std::max(f.MaxBlockedMs, blocked);
        f.BlockedGapsOver50 += gap > 50 && blocked > 40;
        // The yardstick every tenth tick; its own time is no gap's.
        if (f.Ticks % 10 == 0) {
            m_yardsticks.push_back(yardstickMs());
            const double after = threadCpuMs();
            m_yardstickCpu += after - cpu;
            m_lastCpu = after;
        }
    }

    // The time this thread has waited for a processor, from the scheduler's
    // figures of the thread that started the meter (0 where there are none).
    double runQueueWaitMs() const
    {
        char text[96];
        const ssize_t n = m_schedstat >= 0 ? ::pread(m_schedstat, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return 0;
        text[n] = 0;
        unsigned long long runNs = 0, waitNs = 0;
        return std::sscanf(text, "%llu %llu", &runNs, &waitNs) == 2 ? double(waitNs) / 1e6 : 0;
    }

    static long majorFaults()
    {
        rusage usage {};
        return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_majflt : 0;
    }

    long m_lastFaults = 0;
    int m_schedstat = -1;
    double m_lastWaitMs = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_startCpu = 0;
    double m_lastCpu = 0;
    double m_lastWall = 0;
    double m_lastMonotonic = 0;
    double m_yardstickCpu = 0;
    std::vector<double> m_yardsticks;
    GapFigures m_figures;
};

// Which window's events hold the thread: the time from the start of one event
// to the start of the next is charged to the first one's window (events sent
// from inside another are charged to the innermost, which is close enough to
// name the window). Only long spans are kept.
class SlowEvents : public QObject {
public:
    explicit SlowEvents(double overMs = 30) : m_overMs(overMs)
    {
        m_clock.start();
        qApp->installEventFilter(this);
    }
    ~SlowEvents() override { qApp->removeEventFilter(this); }
    struct Span {
        QString Window;
        int Type;
        double Ms;
        double StartSeconds; // CLOCK_MONOTONIC at the span's start, to find it in a profile
    };
    std::vector<Span> Spans;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        if (now - m_last > m_overMs && !m_window.isEmpty())
            Spans.push_back({m_window, m_type, now - m_last, m_lastMonotonic});
        m_last = now;
        timespec t {};
        clock_gettime(CLOCK_MONOTONIC, &t);
        m_lastMonotonic = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
        m_type = int(event->type());
        m_window = describe(watched);
        return false;
    }

private:
    static QString describe(QObject* o)
    {
        for (QObject* p = o; p; p = p->parent()) {
            if (p->isWidgetType()) {
                QWidget* w = static_cast<QWidget*>(p)->window();
                return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('/') + w->objectName();
            }
        }
        // A timer or another object of no window: named with the object that owns it.
        QString name = QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('/') + o->objectName();
        if (o->parent())
            name += QStringLiteral(" of ") + QString::fromLatin1(o->parent()->metaObject()->className());
        return name;
    }

    QElapsedTimer m_clock;
    double m_overMs;
    double m_last = 0;
    double m_lastMonotonic = 0;
    int m_type = 0;
    QString m_window;
};

// Runs the event loop for a while, as the program's own loop runs.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A generated race served on 127.0.0.1 from a thread of its own.
class Feed {
public:
    Feed(const lv::feedsim::GeneratorOptions& options, double speed)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                m_server = new lv::feedsim::FeedServer();
                m_server->setGenerator(options, speed);
                if (m_server->start())
                    m_port = m_server->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~Feed()
    {
        QMetaObject::invokeMethod(&m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }
    bool finished()
    {
        bool done = false;
        QMetaObject::invokeMethod(&m_context, [&] { done = m_server->streamFinished(); }, Qt::BlockingQueuedConnection);
        return done;
    }

private:
    QThread m_thread;
    QObject m_context;
    lv::feedsim::FeedServer* m_server = nullptr;
    quint16 m_port = 0;
};

// A window that opens and what the soak then does in it.
struct Opened {
    QString Item;            // the menu item that opened it
    QString Caption;         // what it is, for the figures
    QPointer<QWidget> Window;
};

// The items of these menus that open a window; items of the menus that do
// something else are listed below. A new window's item joins by itself.
inline const QStringList& windowMenus()
{
    static const QStringList menus = {QStringLiteral("mnuPopUps"), QStringLiteral("mnuTelemetryPopup")};
    return menus;
}
inline const QSet<QString>& notWindows()
{
    static const QSet<QString> items = {
        QStringLiteral("mnuUndockAll"), QStringLiteral("mnuCloseAllPopups"), QStringLiteral("mnuOpenAllPopups"),
        QStringLiteral("mnuTelemetryAllCars"), QStringLiteral("mnuSetWindowSize"), QStringLiteral("mnuTelemetryEnabled"),
        QStringLiteral("mnuLogTelemetry"), QStringLiteral("mnuTelemetryGrouped"), QStringLiteral("mnuRestartAnalysis"),
    };
    return items;
}
// Items opened twice (a second window of a numbered kind).
inline const QSet<QString>& openedTwice()
{
    static const QSet<QString> items = {QStringLiteral("mnuScoreboard")};
    return items;
}
// Items of a window's own menu chosen once it is open: the time card of all cars.
inline QString itemInWindow(const QString& item)
{
    if (item == QLatin1String("mnuTimeCard"))
        return QStringLiteral("mnuShowAll");
    return {};
}

// The real program in a folder of its own: every window kind registered as the
// program does, the main window and the start-up windows, connected to a feed.
class Program {
public:
    Program()
    {
        static const bool registered = [] {
            RegisterProgramWindows();
            return true;
        }();
        Q_UNUSED(registered);
        lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                               [](const QString& text) { return text != QLatin1String("Save Settings"); }});
    }
    ~Program() { close(); lv::setDialogHandlers({}); popups::PopupDialogs() = {}; }

    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    // Writes the settings file (the feed's address, the generated track's map) and opens the main window.
    bool start(const Feed& feed, const lv::feedsim::GeneratorOptions& options)
    {
        const QString maps = folder() + QStringLiteral("maps/");
        lv::feedsim::RaceGenerator generator(options);
        if (!m_dir.isValid() || !lv::feedsim::writeTrackMap(generator.track(), maps))
            return false;
        lv::IniFile ini(folder() + QStringLiteral("lapvane.ini"));
        ini.writeString(QStringLiteral("Primary"), QStringLiteral("Addr"), QStringLiteral("127.0.0.1"));
        ini.writeString(QStringLiteral("Primary"), QStringLiteral("Port"), QString::number(feed.port()));
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("Path"), maps);
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("filename"), QStringLiteral("map.csv"));
        if (!ini.updateFile())
            return false;
        // As the program runs: settings files written by a thread of their own.
        lv::setIniWriteBehind(true);
        TfrmMain::TStartup startup;
        startup.Arguments = {QStringLiteral("lapvane")};
        const QString dir = folder();
        startup.Install = [dir](TfrmMain*) {
            lv::ProgramFolder = dir;
            lv::SettingsBaseName = dir + QStringLiteral("lapvane");
            return true;
        };
        Main = new TfrmMain(startup);
        // A display asks for its car: the first one.
        Main->Dialogs.InputText = [](const QString&, const QString&, const QString&) { return std::optional<QString>(QStringLiteral("1")); };
        popups::PopupDialogs().InputText = Main->Dialogs.InputText;
        CreateStartupWindows();
        Main->show();
        return Main->InstallOk;
    }

    // The main window's menu items by name.
    const TMenuTable& menus() const { return Main->menus(); }

    // Every pop-up kind opened through its menu item; the windows each opened.
    std::vector<Opened> openEveryWindow()
    {
        std::vector<Opened> opened;
        for (const QString& menuName : windowMenus()) {
            QAction* menu = menus().item(menuName);
            if (!menu || !menu->menu())
                continue;
            for (QAction* a : menu->menu()->actions()) {
                const QString name = a->objectName();
                if (a->isSeparator() || a->menu() || a->isCheckable() || !a->isVisible() || !a->isEnabled()
                    || notWindows().contains(name))
                    continue;
                for (int n = openedTwice().contains(name) ? 2 : 1; n > 0; --n) {
                    Opened o = open(a);
                    if (o.Window)
                        opened.push_back(o);
                }
            }
        }
        // Start-up hides and disables "Add Map" for the whole run; an extra map
        // still comes with a layout, through the command the item would run.
        Opened map = open(QStringLiteral("mnuAddMap"), QStringLiteral("Add Map"), [this] { Main->AddTrackMapWindow(); });
        if (map.Window)
            opened.push_back(map);
        return opened;
    }

    // Opens one window by its item: the window that shows afterwards and did not before.
    Opened open(QAction* a)
    {
        return open(a->objectName(), a->text().remove(QLatin1Char('&')), [a] { a->trigger(); });
    }

    Opened open(const QString& item, const QString& caption, const std::function<void()>& command)
    {
        const QSet<QWidget*> before = visibleWidgets();
        command();
        QCoreApplication::processEvents();
        Opened o {item, caption, nullptr};
        // The outermost widget that shows now and did not before: a window, or a form docked somewhere.
        QSet<QWidget*> shown = visibleWidgets();
        shown.subtract(before);
        for (QWidget* w : shown) {
            bool outermost = true;
            for (QWidget* p = w->parentWidget(); p && outermost; p = p->parentWidget())
                outermost = !shown.contains(p);
            if (outermost && (!o.Window || w->isWindow()))
                o.Window = w;
        }
        const QString inWindow = itemInWindow(o.Item);
        if (o.Window && !inWindow.isEmpty()) {
            if (auto* choice = o.Window->findChild<QAction*>(inWindow)) {
                choice->trigger();
                o.Caption += QStringLiteral(" (") + choice->text().remove(QLatin1Char('&')) + QLatin1Char(')');
            }
        }
        return o;
    }

    // File > Exit; the time it took, in ms.
    double close()
    {
        if (!Main)
            return 0;
        QElapsedTimer t;
        t.start();
        Main->CloseWithoutQuestions();
        delete Main.data();
        DestroyStartupWindows();
        // Windows the application owns (the clocks) end with the program's process; here they end with it.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->parent())
                w->deleteLater();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The program's end waits for the settings written on the way.
        lv::setIniWriteBehind(false);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // The next program in this process starts as a fresh one would.
        CloseSessionDatabases();
        ResetModelState();
        ResetProgramOptions();
        return ms;
    }

    QPointer<TfrmMain> Main;
    QStringList Messages;

private:
    static QSet<QWidget*> visibleWidgets()
    {
        QSet<QWidget*> shown;
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->isVisible())
                shown.insert(w);
        }
        return shown;
    }

    QTemporaryDir m_dir;
};

} // namespace soak
