#pragma once

// A real FTP server on 127.0.0.1 for tests: a private vsftpd with its own
// configuration, a free port, no anonymous login and a local account made for
// this test program (and removed again). Needs vsftpd and root; reason() says
// why not when ok() is false.

#include "platform/HttpTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace lvtest {

class VsftpdTestServer
{
public:
    VsftpdTestServer()
    {
        ensureCoreApp();
        const QString vsftpd = QStandardPaths::findExecutable(
            QStringLiteral("vsftpd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
        if (vsftpd.isEmpty()) {
            m_reason = QStringLiteral("vsftpd is not installed (apt-get install vsftpd)");
            return;
        }
        if (geteuid() != 0) {
            m_reason = QStringLiteral("the FTP tests make a local account for vsftpd and must run as root");
            return;
        }
        if (!m_dir.isValid()) {
            m_reason = QStringLiteral("no temporary folder");
            return;
        }
        const QString base = m_dir.path();
        m_root = base + QStringLiteral("/root");
        const QString empty = base + QStringLiteral("/empty");
        QDir().mkpath(m_root);
        QDir().mkpath(empty);
        // The account must be able to reach its folder through the temporary one.
        QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

        m_user = QStringLiteral("lvftp%1").arg(getpid());
        m_password = randomPassword();
        if (!makeUser()) {
            m_reason = QStringLiteral("cannot create the local account %1").arg(m_user);
            return;
        }
        run(QStringLiteral("chown"), {m_user, m_root});

        // vsftpd binds the port it is given; another program may take a free
        // port between the look and vsftpd's bind, and then vsftpd ends at once:
        // a fresh port is tried then.
        for (int attempt = 0; attempt < 5 && !m_ready; ++attempt) {
            if (!startOnFreePort(vsftpd, base, empty))
                return;
        }
        if (!m_ready)
            m_reason = QStringLiteral("vsftpd does not answer: ") + QString::fromLocal8Bit(m_process.readAll());
    }

    ~VsftpdTestServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // Session processes that outlive the listener would never be reaped.
            const qint64 pid = m_process.processId();
            for (int i = 0; i < 20 && hasChildren(pid); ++i)
                QThread::msleep(25);
            m_process.kill();
            m_process.waitForFinished(3000);
        }
        if (m_madeUser)
            run(QStringLiteral("userdel"), {m_user});
    }

    bool ok() const { return m_ready; }
    QString reason() const { return m_reason; }
    int port() const { return m_port; }
    // The host as the log-upload configuration names it.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The local folder that the account sees as "/".
    QString root() const { return m_root; }

    QByteArray fileData(const QString& remotePath) const
    {
        QFile f(m_root + u'/' + remotePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    static QString randomPassword()
    {
        static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        QString p;
        for (int i = 0; i < 24; ++i)
            p += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
        return p;
    }

    static bool hasChildren(qint64 pid)
    {
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks, so count from its ")".
            const QByteArray line = stat.read(512);
            const qsizetype close = line.lastIndexOf(')');
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
                return true;
        }
        return false;
    }

    // Writes the configuration for a fresh port and starts vsftpd on it; false
    // when it cannot be tried at all, m_ready when it answers.
    bool startOnFreePort(const QString& vsftpd, const QString& base, const QString& empty)
    {
        m_port = freePort();
        const QString banner = QStringLiteral("Lapvane test server %1 on %2").arg(m_user).arg(m_port);
        const QString conf = base + QStringLiteral("/vsftpd.conf");
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly)) {
            m_reason = QStringLiteral("cannot write %1").arg(conf);
            return false;
        }
        f.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                               "background=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                               "local_umask=022\nlocal_root=%2\nchroot_local_user=YES\nallow_writeable_chroot=YES\n"
                               "secure_chroot_dir=%3\npam_service_name=vsftpd\nseccomp_sandbox=NO\nisolate=NO\n"
                               "isolate_network=NO\nconnect_from_port_20=NO\npasv_enable=YES\n"
                               "pasv_address=127.0.0.1\ndelay_failed_login=0\nxferlog_enable=NO\nssl_enable=NO\n"
                               "ftpd_banner=%4\n")
                    .arg(m_port)
                    .arg(m_root, empty, banner)
                    .toUtf8());
        f.close();
        // Configuration files must belong to root for vsftpd to read them.
        QFile::setPermissions(conf, QFile::ReadOwner | QFile::WriteOwner);

        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
        m_process.setProgram(vsftpd);
        m_process.setArguments({conf});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            m_reason = QStringLiteral("vsftpd did not start");
            return false;
        }
        for (int i = 0; i < 50 && !m_ready && m_process.state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(m_port));
            // Only our server greets with our banner, not one that took the port first.
            if (probe.waitForConnected(200) && probe.waitForReadyRead(1000)
                && probe.readAll().startsWith("220 " + banner.toUtf8()))
                m_ready = true;
            else
                QThread::msleep(50);
        }
        return true;
    }

    static int freePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    static int run(const QString& program, const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted(5000))
            return -1;
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(10000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    bool makeUser()
    {
        if (!getpwnam(m_user.toLocal8Bit().constData())) {
            // Other test programs may hold the password file's lock for a moment.
            for (int i = 0; i < 20 && !m_madeUser; ++i) {
                m_madeUser = run(QStringLiteral("useradd"), {QStringLiteral("--no-create-home"),
                                                             QStringLiteral("--home-dir"), m_root,
                                                             QStringLiteral("--shell"), QStringLiteral("/bin/sh"),
                                                             m_user})
                    == 0;
                if (!m_madeUser)
                    QThread::msleep(100);
            }
            if (!m_madeUser)
                return false;
        } else {
            m_madeUser = true; // left over from an earlier run of this process id
        }
        for (int i = 0; i < 20; ++i) {
            if (run(QStringLiteral("chpasswd"), {}, (m_user + u':' + m_password + u'\n').toUtf8()) == 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_root;
    QString m_user;
    QString m_password;
    QString m_reason;
    int m_port = 0;
    bool m_ready = false;
    bool m_madeUser = false;
};

} // namespace lvtest
