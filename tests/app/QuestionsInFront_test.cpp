// The program's questions open above its own windows that stay on top, on a
// real X server with a window manager (Xvfb and Openbox, started once for all
// cases): the test reads the window manager's stacking order from the root
// window and waits for it, never for a fixed time. Without those programs the
// cases are skipped.

#include "main/ProgramProcess.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

namespace {

// One X server with a window manager on a free display.
class XDisplay {
public:
    ~XDisplay() { Stop(); }

    static bool Available()
    {
        for (const char* tool : {"Xvfb", "openbox", "xprop"})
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
    QString XProp(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xprop"), args);
        if (!p.waitForFinished(10000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QProcess m_server;
    QProcess m_manager;
};

class QuestionsInFront : public Program {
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
            GTEST_SKIP() << "needs Xvfb, openbox and xprop (scripts/deps.sh installs them)";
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
            out << c;
        }
        return out;
    }

    static std::string Describe(const QList<TClient>& clients)
    {
        QStringList lines;
        for (const TClient& c : clients)
            lines << QStringLiteral("%1 pid %2 \"%3\"%4").arg(c.Id).arg(c.Pid).arg(c.Name, c.Modal ? QStringLiteral(" modal") : QString());
        return ("bottom to top:\n" + lines.join(QLatin1Char('\n'))).toStdString();
    }

    static inline std::unique_ptr<QTemporaryDir> s_config;
    static inline std::unique_ptr<XDisplay> s_x;
    static inline QString s_failure;
};

// Flag Times (Ctrl+F3) stays on top and stands over the middle of the main
// window; File > Exit asks "Close Lapvane?", which must open above it and
// above every other window of the program.
TEST_F(QuestionsInFront, CloseQuestionOpensAboveAStayOnTopPopup)
{
    Env.insert(QStringLiteral("LAPVANE_DRIVE"), QStringLiteral("open=flagtimes;over=1;then=exit;questions=shown"));
    QProcess* p = Start({QStringLiteral("-OFFLINE")});
    QByteArray output;
    const qint64 pid = p->processId();
    ASSERT_TRUE(WaitFor(
        [&] {
            output += p->readAll();
            return output.contains("\nMODAL ") || p->state() == QProcess::NotRunning;
        },
        60000))
        << output.toStdString();
    ASSERT_TRUE(output.contains("\nOPEN flagtimes 1\n")) << output.toStdString();
    ASSERT_TRUE(output.contains("|Close Lapvane?")) << output.toStdString();

    // Each of the program's windows as the window manager stacks them, the
    // question last (on top); the manager may take a moment to restack.
    QList<TClient> clients;
    const auto questionOnTop = [&] {
        clients = Clients();
        int question = -1;
        int flags = -1;
        int topOfProgram = -1;
        for (int i = 0; i < clients.size(); ++i) {
            if (clients[i].Pid != pid)
                continue;
            topOfProgram = i;
            if (clients[i].Modal)
                question = i;
            if (clients[i].Name.startsWith(QLatin1String("Flag Times")))
                flags = i;
        }
        return question >= 0 && flags >= 0 && question == topOfProgram;
    };
    EXPECT_TRUE(WaitFor(questionOnTop)) << "the question is not above every window of the program\n"
                                               << Describe(clients) << "\n" << output.toStdString();
}

} // namespace
