#pragma once

// A real HTTP server on 127.0.0.1 for tests: Python's http.server serving a
// temporary folder on a port the system picks.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

namespace lvtest {

class HttpTestServer
{
public:
    HttpTestServer()
    {
        // Debian's own interpreter where there is one: a version manager's shim in PATH
        // can take seconds to start on a busy machine.
        m_process.setProgram(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                : QStringLiteral("python3"));
        m_process.setArguments({QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                                QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("--directory"), m_root.path()});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        // "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
        static const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        for (int i = 0; i < 300 && m_port == 0; ++i) {
            m_process.waitForReadyRead(100);
            m_output += m_process.readAll();
            const auto match = portLine.match(QString::fromLatin1(m_output));
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
    }

    ~HttpTestServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool ok() const { return m_port != 0; }
    int port() const { return m_port; }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }
    QString root() const { return m_root.path(); }

    // The server's log so far: one line per request ("GET /path?query HTTP/1.0" 200 -).
    QString requestLog()
    {
        m_process.waitForReadyRead(200);
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output);
    }

    void put(const QString& path, const QByteArray& data) const
    {
        const QString full = m_root.path() + u'/' + path;
        QDir().mkpath(full.left(full.lastIndexOf(u'/')));
        QFile f(full);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(data);
    }

private:
    QTemporaryDir m_root;
    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};

// One application object per test program.
inline QCoreApplication* ensureCoreApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tests";
        static char* argv[] = {name, nullptr};
        // Never destroyed: Qt's own statics may be gone by the time exit handlers run.
        new QCoreApplication(argc, argv);
    }
    return QCoreApplication::instance();
}

} // namespace lvtest
