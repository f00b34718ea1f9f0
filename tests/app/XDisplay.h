#pragma once
// A real X server with a window manager (Xvfb and Openbox) on a free display,
// for the tests of what only a window manager shows: how it stacks the
// program's windows and where it frames them. The tests read the manager's
// view from the root window with xprop and xwininfo (x11-utils).

#include "support/WaitFor.h"

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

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
    QString Start(const QString& configFolder, const QString& screen = QStringLiteral("1920x1080x24"))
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

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        m_manager.setProcessEnvironment(env);
        m_manager.setProcessChannelMode(QProcess::MergedChannels);
        m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The manager is at work once it names itself on the root window.
        if (!lvtest::WaitFor([&] { return Root(QStringLiteral("_NET_SUPPORTING_WM_CHECK")).contains(QLatin1String("window id")); },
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

    // The managed windows of the process `pid` by their titles, each with its
    // frame as the window manager draws it (the window's place on the root
    // window less the frame extents the manager sets); a window the manager
    // has not framed yet is left out.
    QMap<QString, QRect> Frames(qint64 pid) const
    {
        static const QRegularExpression pidLine(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
        static const QRegularExpression nameLine(QStringLiteral("_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\""));
        static const QRegularExpression extents(QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
        static const QRegularExpression corner(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)\\s+Absolute upper-left Y:\\s+(-?\\d+)"));
        static const QRegularExpression size(QStringLiteral("Width:\\s+(\\d+)\\s+Height:\\s+(\\d+)"));
        QMap<QString, QRect> out;
        for (const QString& id : Stacking()) {
            const QString props = XProp({QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID"), QStringLiteral("_NET_WM_NAME"),
                                         QStringLiteral("_NET_FRAME_EXTENTS")});
            const QRegularExpressionMatch e = extents.match(props);
            if (pidLine.match(props).captured(1).toLongLong() != pid || !e.hasMatch())
                continue;
            const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
            const QRegularExpressionMatch c = corner.match(info);
            const QRegularExpressionMatch s = size.match(info);
            if (!c.hasMatch() || !s.hasMatch())
                continue;
            const int left = e.captured(1).toInt(), right = e.captured(2).toInt();
            const int top = e.captured(3).toInt(), bottom = e.captured(4).toInt();
            out.insert(nameLine.match(props).captured(1),
                       QRect(c.captured(1).toInt() - left, c.captured(2).toInt() - top, s.captured(1).toInt() + left + right,
                             s.captured(2).toInt() + top + bottom));
        }
        return out;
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
