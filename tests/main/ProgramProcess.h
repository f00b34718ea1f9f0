#pragma once
// The real program in a folder of its own, with its own configuration and
// runtime folders, so nothing of the user's is touched.

#include "MainFixture.h"

#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(m_dir.isValid());
        const QString exe = QStringLiteral(LAPVANE_BINARY_DIR "/src/app/lapvane");
        ASSERT_TRUE(QFileInfo::exists(exe)) << exe.toStdString();
        Exe = m_dir.path() + QStringLiteral("/lapvane");
        ASSERT_TRUE(QFile::copy(exe, Exe));
        QDir().mkpath(m_dir.path() + QStringLiteral("/cfg"));
        QDir().mkpath(m_dir.path() + QStringLiteral("/run"));
        QFile::setPermissions(m_dir.path() + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/cfg"));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path() + QStringLiteral("/data"));
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/run"));
    }
    void TearDown() override
    {
        for (QProcess* p : m_started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    // The program copy of the test's folder, or another copy in its own folder.
    QProcess* Start(const QStringList& args, const QString& exe = QString(), const QString& folder = QString())
    {
        auto* p = new QProcess();
        m_started << p;
        p->setProcessEnvironment(Env);
        p->setWorkingDirectory(folder.isEmpty() ? m_dir.path() : folder);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(exe.isEmpty() ? Exe : exe, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    // Points the program copy in that folder (its settings file named after
    // the executable) at a feed server on 127.0.0.1.
    static void PointAtServer(const QString& folder, quint16 port, const QString& exeName = QStringLiteral("lapvane"))
    {
        lv::IniFile ini(folder + QLatin1Char('/') + exeName + QStringLiteral(".ini"));
        ini.writeString(QStringLiteral("Primary"), QStringLiteral("Addr"), QStringLiteral("127.0.0.1"));
        ini.writeString(QStringLiteral("Primary"), QStringLiteral("Port"), QString::number(port));
        ASSERT_TRUE(ini.updateFile());
    }
    // A test's look at a database the program writes: a reader that never
    // makes the file (one made before the program's would be kept aside as
    // the last run's) and never writes it.
    static lv::Database::OpenOptions ReaderOptions()
    {
        lv::Database::OpenOptions reader;
        reader.create = false;
        reader.readOnly = true;
        return reader;
    }
    // The first copy is up once its session database exists.
    bool WaitForFile(const QString& relative, int ms = lvtest::kWaitLimitMs)
    {
        return WaitFor([&] { return QFileInfo::exists(m_dir.path() + QLatin1Char('/') + relative); }, ms);
    }

    QTemporaryDir m_dir;
    QString Exe;
    QProcessEnvironment Env;
    QList<QProcess*> m_started;
};
