#pragma once
// The real program on a real X server with a window manager (Xvfb and
// Openbox), driven by the scripted user (tests/app/driver): a test reads how
// the window manager stacks and frames the program's windows, from the root
// window with xprop and xwininfo (x11-utils), and waits for it, never for a
// fixed time. One display serves all cases of a suite; a case that needs a
// screen of another size starts one of its own. Without those programs the
// cases are skipped.

#include "main/ProgramProcess.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

// One X server with a window manager on a free display.
class XDisplay {
public:
    ~XDisplay() { Stop(); }

    static bool Available()
    {
        for (const char* tool : {"Xvfb", "openbox", "xprop", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return false;
        return true;
    }

    // Empty when all went well, else what failed. Without `managed` no window
    // manager runs: a window goes where the program asks, and it has no frame.
    QString Start(const QString& configFolder, const QString& screen = QStringLiteral("1920x1080x24"), bool managed = true)
    {
        // The server writes the display it found free to the descriptor given.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray said;
        if (!lvtest::WaitFor(
                [&] {
                    said += m_server.readAllStandardOutput();
                    return said.contains('\n') || m_server.state() == QProcess::NotRunning;
                },
                30000)
            || !said.contains('\n'))
            return QStringLiteral("Xvfb gave no display: ") + QString::fromUtf8(m_server.readAllStandardError());
        Display = QLatin1Char(':') + QString::fromLatin1(said.trimmed());
        m_managed = managed;
        if (!managed)
            return {};

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        m_manager.setProcessEnvironment(env);
        m_manager.setProcessChannelMode(QProcess::MergedChannels);
        m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The manager is at work once it names itself on the root window.
        if (!lvtest::WaitFor(
                [&] { return Root(QStringLiteral("_NET_SUPPORTING_WM_CHECK")).contains(QLatin1String("window id")); }, 30000))
            return QStringLiteral("openbox did not start: ") + QString::fromUtf8(m_manager.readAll());
        return {};
    }

    void Stop()
    {
        for (QProcess* p : {&m_manager, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }

    // Holds the window manager (SIGSTOP) or lets it go on (SIGCONT): a manager slow to frame windows.
    void PauseManager(bool paused) { ::kill(pid_t(m_manager.processId()), paused ? SIGSTOP : SIGCONT); }

    // Makes the screen (one of `screen` pixels) two monitors side by side, tops
    // aligned, through RandR's monitors (xrandr, x11-xserver-utils): Qt and the
    // window manager see two screens. False when that failed.
    bool SplitScreen(const QSize& left, const QSize& right) const
    {
        const auto monitor = [](const QSize& size, int x) {
            // Millimetres at 96 dots an inch.
            return QStringLiteral("%1/%2x%3/%4+%5+0").arg(size.width()).arg(size.width() * 254 / 960).arg(size.height()).arg(size.height() * 254 / 960).arg(x);
        };
        return XRandr({{QStringLiteral("--setmonitor"), QStringLiteral("left"), monitor(left, 0), QStringLiteral("screen")},
                       {QStringLiteral("--setmonitor"), QStringLiteral("right"), monitor(right, left.width()), QStringLiteral("none")}},
                      2);
    }

    // xprop's lines for the root window or one window.
    QString Root(const QString& property) const { return XProp({QStringLiteral("-root"), property}); }
    QString Window(const QString& id) const
    {
        return XProp({QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID"), QStringLiteral("_NET_WM_NAME"),
                      QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_FRAME_EXTENTS")});
    }

    // A window's frame as the window manager draws it: the window's place on
    // the root window and the frame extents the manager sets around it. Empty
    // while the manager has not framed it. Without a manager, the window itself.
    QRect Frame(const QString& id) const { return Frame(id, Window(id)); }
    QRect Frame(const QString& id, const QString& props) const
    {
        static const QRegularExpression extents(QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
        static const QRegularExpression corner(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)\\s+Absolute upper-left Y:\\s+(-?\\d+)"));
        static const QRegularExpression size(QStringLiteral("Width:\\s+(\\d+)\\s+Height:\\s+(\\d+)"));
        const QRegularExpressionMatch e = extents.match(props);
        if (m_managed && !e.hasMatch())
            return {};
        const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const QRegularExpressionMatch c = corner.match(info);
        const QRegularExpressionMatch s = size.match(info);
        if (!c.hasMatch() || !s.hasMatch())
            return {};
        // Unmanaged: no extents, the captures read 0.
        const int left = e.captured(1).toInt(), right = e.captured(2).toInt();
        const int top = e.captured(3).toInt(), bottom = e.captured(4).toInt();
        return QRect(c.captured(1).toInt() - left, c.captured(2).toInt() - top, s.captured(1).toInt() + left + right,
                     s.captured(2).toInt() + top + bottom);
    }

    // Moves a window's frame to `frameTopLeft` the way a drag does: the window
    // manager moves the frame (a request as a pager makes it, which the
    // manager carries out as its own move) and tells the program afterwards.
    bool MoveFrame(const QString& id, const QPoint& frameTopLeft) const
    {
        int screenNo = 0;
        xcb_connection_t* c = xcb_connect(Display.toLatin1().constData(), &screenNo);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int k = 0; k < screenNo && it.rem; ++k)
            xcb_screen_next(&it);
        static const char kName[] = "_NET_MOVERESIZE_WINDOW";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(kName) - 1, kName), nullptr);
        bool ok = false;
        if (atom && it.data) {
            xcb_client_message_event_t e{};
            e.response_type = XCB_CLIENT_MESSAGE;
            e.format = 32;
            e.window = xcb_window_t(id.toUInt(&ok, 0));
            e.type = atom->atom;
            // The frame's corner (north-west gravity), x and y given, asked by a pager.
            e.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (2u << 12);
            e.data.data32[1] = uint32_t(frameTopLeft.x());
            e.data.data32[2] = uint32_t(frameTopLeft.y());
            if (ok)
                xcb_send_event(c, 0, it.data->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&e));
            // A round trip: the server has carried out the request before the connection goes.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        std::free(atom);
        xcb_disconnect(c);
        return ok;
    }

    // The managed windows from bottom to top.
    QStringList Stacking() const
    {
        const QString line = Root(QStringLiteral("_NET_CLIENT_LIST_STACKING"));
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash < 0)
            return {};
        QStringList ids;
        for (const QString& id : line.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << id.trimmed();
        return ids;
    }

    QString Display;

private:
    QString XProp(const QStringList& args) const { return Run(QStringLiteral("xprop"), args); }
    // Runs xrandr once for each list of arguments; true when all went well and there are `monitors` then.
    bool XRandr(const QList<QStringList>& runs, int monitors) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        p.setProcessEnvironment(env);
        for (const QStringList& args : runs) {
            p.start(QStringLiteral("xrandr"), args);
            if (!p.waitForFinished(10000) || p.exitCode() != 0)
                return false;
        }
        p.start(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
        return p.waitForFinished(10000) && p.readAllStandardOutput().startsWith("Monitors: " + QByteArray::number(monitors));
    }
    QString Run(const QString& tool, const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        p.setProcessEnvironment(env);
        p.start(tool, args);
        if (!p.waitForFinished(10000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QProcess m_server;
    QProcess m_manager;
    bool m_managed = true;
};

class ManagedProgram : public Program {
protected:
    static void SetUpTestSuite()
    {
        EnsureApp();
        if (!XDisplay::Available())
            return;
        s_config = std::make_unique<QTemporaryDir>();
        s_x = std::make_unique<XDisplay>();
        s_failure = s_x->Start(s_config->path());
    }
    static void TearDownTestSuite()
    {
        s_x.reset();
        s_config.reset();
    }

    void SetUp() override
    {
        if (!s_x)
            GTEST_SKIP() << "needs Xvfb, openbox, xprop and xwininfo (scripts/deps.sh installs them)";
        ASSERT_TRUE(s_failure.isEmpty()) << s_failure.toStdString();
        Program::SetUp();
        UseDisplay(*s_x);
        // The program with a scripted user, in the test's folder.
        const QString driver = QStringLiteral(LAPVANE_BINARY_DIR "/tests/app/lapvane_driven");
        ASSERT_TRUE(QFileInfo::exists(driver)) << driver.toStdString();
        QFile::remove(Exe);
        ASSERT_TRUE(QFile::copy(driver, Exe));
    }

    // The display the next starts use.
    XDisplay& X() const { return *m_x; }

    // The next starts on a display of their own whose screen is `screen` (WxHxD),
    // with a window manager unless `managed` is false; a display started before
    // by the case is stopped.
    void StartOwnDisplay(const QString& screen, bool managed = true)
    {
        m_own.reset();
        m_own = std::make_unique<XDisplay>();
        const QString failure = m_own->Start(m_ownConfig.path(), screen, managed);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        UseDisplay(*m_own);
    }

    // Starts the scripted user (tests/app/driver) and runs until it says
    // `until` or the program ends; Output holds what it said.
    // With `managerPausedMs` the window manager is held that long from the start.
    QProcess* Drive(const QString& script, const QByteArray& until = "\nREADY\n", int managerPausedMs = 0)
    {
        Env.insert(QStringLiteral("LAPVANE_DRIVE"), script);
        if (managerPausedMs > 0)
            X().PauseManager(true);
        QElapsedTimer started;
        started.start();
        QProcess* p = Start({QStringLiteral("-OFFLINE")});
        Output.clear();
        bool paused = managerPausedMs > 0;
        lvtest::WaitFor([&] {
            if (paused && started.elapsed() >= managerPausedMs) {
                X().PauseManager(false);
                paused = false;
            }
            Output += p->readAll();
            return (Output.contains(until) || p->state() == QProcess::NotRunning) && !paused;
        });
        if (paused)
            X().PauseManager(false);
        return p;
    }

    // Asks the program whether its placing is done and waits until it says so.
    bool Placed(QProcess* p)
    {
        Output += p->readAll();
        const qsizetype from = Output.size();
        p->write("placed\n");
        return lvtest::WaitFor([&] {
            Output += p->readAll();
            return Output.indexOf("\nPLACED\n", from - 1) >= 0;
        });
    }

    struct TClient {
        QString Id;
        qint64 Pid = 0;
        QString Name;
        bool Modal = false;
        bool Above = false; // kept above the windows that are not
        QString Props;      // xprop's lines, for the frame
    };

    // The managed windows, bottom to top, with what the test needs of each.
    QList<TClient> Clients() const
    {
        static const QRegularExpression pid(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
        static const QRegularExpression name(QStringLiteral("_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\""));
        QList<TClient> out;
        for (const QString& id : X().Stacking()) {
            TClient c;
            c.Id = id;
            c.Props = X().Window(id);
            c.Pid = pid.match(c.Props).captured(1).toLongLong();
            c.Name = name.match(c.Props).captured(1);
            c.Modal = c.Props.contains(QLatin1String("_NET_WM_STATE_MODAL"));
            c.Above = c.Props.contains(QLatin1String("_NET_WM_STATE_ABOVE"));
            out << c;
        }
        return out;
    }

    // The framed windows of the process `pid` by their titles, each with its
    // frame; a window the manager has not framed yet is left out.
    QMap<QString, QRect> Frames(qint64 pid) const
    {
        QMap<QString, QRect> out;
        for (const TClient& c : Clients()) {
            if (c.Pid != pid)
                continue;
            const QRect frame = X().Frame(c.Id, c.Props);
            if (!frame.isEmpty())
                out.insert(c.Name, frame);
        }
        return out;
    }

    // One start of the program with a script; returns once it is READY, its windows on the screen.
    QProcess* StartUntilReady(const QString& script)
    {
        QProcess* p = Drive(script);
        EXPECT_TRUE(Output.contains("\nREADY\n")) << Output.toStdString();
        return p;
    }

    // Ends the program the way `byExit` says (File > Exit from the waiting script, or SIGTERM).
    void End(QProcess* p, bool byExit)
    {
        if (byExit)
            p->write("\n");
        else
            ::kill(pid_t(p->processId()), SIGTERM);
        EXPECT_TRUE(lvtest::WaitFor([&] {
            Output += p->readAll();
            return p->state() == QProcess::NotRunning;
        }))
            << Output.toStdString();
    }

    // Each window's frame, a line each: "<name> <x>,<y> <width>x<height>".
    static std::string Describe(const QMap<QString, QRect>& frames)
    {
        std::string out;
        for (auto it = frames.begin(); it != frames.end(); ++it)
            out += it.key().toStdString() + " " + std::to_string(it->x()) + "," + std::to_string(it->y()) + " "
                   + std::to_string(it->width()) + "x" + std::to_string(it->height()) + "\n";
        return out;
    }

    static std::string Describe(const QList<TClient>& clients)
    {
        QStringList lines;
        for (const TClient& c : clients)
            lines << QStringLiteral("%1 pid %2 \"%3\"%4%5")
                         .arg(c.Id)
                         .arg(c.Pid)
                         .arg(c.Name, c.Modal ? QStringLiteral(" modal") : QString(), c.Above ? QStringLiteral(" above") : QString());
        return ("bottom to top:\n" + lines.join(QLatin1Char('\n'))).toStdString();
    }

    QByteArray Output;

    static inline std::unique_ptr<QTemporaryDir> s_config;
    static inline std::unique_ptr<XDisplay> s_x;
    static inline QString s_failure;

private:
    void UseDisplay(XDisplay& x)
    {
        m_x = &x;
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Env.insert(QStringLiteral("DISPLAY"), x.Display);
    }

    XDisplay* m_x = nullptr;
    QTemporaryDir m_ownConfig;
    std::unique_ptr<XDisplay> m_own;
};
