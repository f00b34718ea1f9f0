#pragma once
// Shared helpers of the feed tests: records built from fields, and a model and
// folders reset for each test.

#include "feed/FeedModel.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include "support/WaitFor.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>

// The application object the event loops of the network tests need.
inline void EnsureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tests_feed";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    // Also when another test of the same run made the application object.
    QCoreApplication::setApplicationName(QStringLiteral("Lapvane"));
}

using lvtest::WaitFor;

// Writes data to path, making its folders first.
inline void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

// The whole file, or nothing when it cannot be read.
inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One feed line: the fields joined by the separator byte, with CR LF.
inline QByteArray Rec(std::initializer_list<const char*> fields, bool crlf = true)
{
    QByteArray line;
    bool first = true;
    for (const char* f : fields) {
        if (!first)
            line.append(FeedFieldSeparator);
        line.append(f);
        first = false;
    }
    if (crlf)
        line.append("\r\n");
    return line;
}

// A fresh model, decoder and folders for every test.
class FeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetModelState();
        ASSERT_TRUE(m_dir.isValid());
        ProgramFolder = m_dir.path() + QStringLiteral("/");
        SettingsBaseName = ProgramFolder + QStringLiteral("lapvane");
        LogFolder = ProgramFolder + QStringLiteral("logs/");
        DatabaseFolder = ProgramFolder + QStringLiteral("db/");
        SessionFilter.clear();
        ReplayJumping = false;
        MaxTrackTime = 0;
        ResultsPrecision = 4;
        TeamCarNumbers.clear();
        // A test that kept the session databases in memory must not leave its
        // successors without their files.
        SetSessionDatabasesWithoutFiles(false);
        QDir().mkpath(LogFolder);
        QDir().mkpath(DatabaseFolder);
        lv::IniFile empty;
        gear.LoadSettings(empty);
    }
    void TearDown() override { ResetModelState(); }

    // Runs one line through the decoder.
    int Feed(const QByteArray& line)
    {
        TFeedBuffer buffer;
        buffer.append(line);
        return gear.ProcessRecord(buffer);
    }
    // The car of that number, added when new.
    TCompetitorInfo& Car(const char* number)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, false);
        EXPECT_GE(i, 0);
        return LiveCompetitors[i >= 0 ? i : 0];
    }

    QTemporaryDir m_dir;
    TTimeGear gear;
};

// FeedTest on a 1.5-mile course (S1 SF-T1, S2 T1-T2, S3 T2-SF and the pit
// lane L2 PI-PO) with a session database, under green, the clock running.
class CourseFeedTest : public FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        gear.SetFilter(TTimeGear::fsTenthMs, false);
        InitSessionInfo();
        LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
        LiveSessionInfo.RunType = QStringLiteral("R");
        ASSERT_EQ(Feed(Rec({"$T", "N", "1", "R1.L", "Ring", "R", "1.5", "4", "S1", "31680", "SF", "T1", "S2", "31680",
                            "T1", "T2", "S3", "31680", "T2", "SF", "L2", "5000", "PI", "PO"})),
                  0);
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("crossings.abs"), true));
        LiveSessionInfo.TrackStatus = QStringLiteral("G");
        LiveSessionInfo.ElapsedSeconds = 1000;
    }
    void TearDown() override
    {
        CloseSessionDatabases();
        FeedTest::TearDown();
    }
};

// FeedTest for the tests that fill the input buffer from a connection: the
// buffer starts empty and no session log is left open between tests.
class InputFeedTest : public FeedTest {
protected:
    void SetUp() override
    {
        EnsureApplication();
        FeedTest::SetUp();
        {
            QMutexLocker lock(&InputLock);
            InputBuffer.clear();
        }
        SessionLog.Close();
    }
    void TearDown() override
    {
        SessionLog.Close();
        FeedTest::TearDown();
    }
};
