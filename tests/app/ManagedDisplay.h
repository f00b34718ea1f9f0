#pragma once
// The real program on a real X server with a window manager (Xvfb and
// Openbox, started once for all cases of a suite), driven by the scripted
// user (tests/app/driver): a test reads how the window manager stacks and
// places the program's windows, from the root window and xwininfo, and waits
// for it, never for a fixed time. Without those programs the cases are skipped.

#include "main/ProgramProcess.h"

#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>
#include <optional>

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

    // Empty when all went well, else what failed.
    QString Start(const QString& configFolder)
    {
        // The server writes the display it found free to the descriptor given.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray said;
        if (!WaitFor(
                [&] {
                    said += m_server.readAllStandardOutput();
                    return said.contains('\n') || m_server.state() == QProcess::NotRunning;
                },
                30000)
            || !said.contains('\n'))
            return QStringLiteral("Xvfb gave no display: ") + QString::fromUtf8(m_server.readAllStandardError());
        Display = QLatin1Char(':') + QString::fromLatin1(said.trimmed());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        m_manager.setProcessEnvironment(env);
        m_manager.setProcessChannelMode(QProcess::MergedChannels);
        m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The manager is at work once it names itself on the root window.
        if (!WaitFor([&] { return Root(QStringLiteral("_NET_SUPPORTING_WM_CHECK")).contains(QLatin1String("window id")); },
                     30000))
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

    // xprop's lines for the root window or one window.
    QString Root(const QString& property) const { return XProp({QStringLiteral("-root"), property}); }
    QString Window(const QString& id) const
    {
        return XProp({QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID"), QStringLiteral("_NET_WM_NAME"),
                      QStringLiteral("_NET_WM_STATE")});
    }

    // A window's place and size with the window manager's frame around it; empty when unknown.
    QRect Frame(const QString& id) const
    {
        const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-frame"), QStringLiteral("-id"), id});
        const auto number = [&info](const char* key) {
            const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral(":\\s+(-?\\d+)"));
            const QRegularExpressionMatch m = re.match(info);
            return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
        };
        const auto x = number("Absolute upper-left X");
        const auto y = number("Absolute upper-left Y");
        const auto w = number("Width");
        const auto h = number("Height");
        if (!x || !y || !w || !h)
            return {};
        return QRect(*x, *y, *w, *h);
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
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Env.insert(QStringLiteral("DISPLAY"), s_x->Display);
        // The program with a scripted user, in the test's folder.
        const QString driver = QStringLiteral(LAPVANE_BINARY_DIR "/tests/app/lapvane_driven");
        ASSERT_TRUE(QFileInfo::exists(driver)) << driver.toStdString();
        QFile::remove(Exe);
        ASSERT_TRUE(QFile::copy(driver, Exe));
    }

    struct TClient {
        QString Id;
        qint64 Pid = 0;
        QString Name;
        bool Modal = false;
        bool Above = false; // kept above the windows that are not
    };

    // The managed windows, bottom to top, with what the test needs of each.
    QList<TClient> Clients()
    {
        static const QRegularExpression pid(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
        static const QRegularExpression name(QStringLiteral("_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\""));
        QList<TClient> out;
        for (const QString& id : s_x->Stacking()) {
            const QString props = s_x->Window(id);
            TClient c;
            c.Id = id;
            c.Pid = pid.match(props).captured(1).toLongLong();
            c.Name = name.match(props).captured(1);
            c.Modal = props.contains(QLatin1String("_NET_WM_STATE_MODAL"));
            c.Above = props.contains(QLatin1String("_NET_WM_STATE_ABOVE"));
            out << c;
        }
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

    static inline std::unique_ptr<QTemporaryDir> s_config;
    static inline std::unique_ptr<XDisplay> s_x;
    static inline QString s_failure;
};
