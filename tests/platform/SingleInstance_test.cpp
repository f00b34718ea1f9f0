/*
 * Runs several copies of a program against one lock and checks which of them may go on. One copy
 * is often an lv::SingleInstance inside the test process; the others are probe processes, which
 * meet it by getting the same folder and title. Results come back as exit codes, 0 for a copy that
 * became the first and 3 for one that gave up, and as words on standard output. A test waits for
 * such a word before its next step, since a started process need not hold the lock yet.
 */
#include "platform/SingleInstance.h"

#include "platform/HttpTestServer.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kTitle = QStringLiteral("Lapvane Test/Instance");
// An upper limit against hanging, not an expected duration: the waits that use it end as soon as
// their condition holds.
constexpr int kHangGuardMs = lvtest::kWaitLimitMs;

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override { lvtest::ensureCoreApp(); }

    // Starts the probe program: a copy of the program's start-up check.
    void startProbe(QProcess& p, int holdMs, const QStringList& extra = {})
    {
        // QStringLiteral takes only a literal, so the build must define LV_INSTANCE_PROBE as a
        // quoted path.
        p.setProgram(QStringLiteral(LV_INSTANCE_PROBE));
        p.setArguments(QStringList{folder.path(), kTitle, QString::number(holdMs)} + extra);
        p.start();
        // A failed ASSERT here leaves only this helper; the calling test runs on.
        ASSERT_TRUE(p.waitForStarted(kHangGuardMs));
    }

    // Reading consumes the output: whatever arrives up to and with the text is gone from a later
    // readAllStandardOutput() on the same process.
    static bool waitForLine(QProcess& p, const QByteArray& text, int ms)
    {
        QElapsedTimer t;
        t.start();
        QByteArray seen;
        while (t.elapsed() < ms) {
            p.waitForReadyRead(50);
            // Collected over all reads, because a word may arrive split between two of them.
            seen += p.readAllStandardOutput();
            if (seen.contains(text))
                return true;
        }
        return false;
    }

    // A second copy started beside owner asks it to raise its window, once,
    // and ends with exit code 3.
    void expectSecondCopyRaises(lv::SingleInstance& owner)
    {
        int raised = 0;
        const QMetaObject::Connection counting
            = QObject::connect(&owner, &lv::SingleInstance::raiseRequested, [&] { ++raised; });
        QProcess second;
        startProbe(second, 0);
        QElapsedTimer t;
        t.start();
        // Both conditions must be met, so a raise request that arrives after the second process
        // has ended is still counted. Events are processed between the short waits because owner
        // lives in this process, and waiting on the child alone would hold up this thread's event
        // loop.
        while ((second.state() != QProcess::NotRunning || raised == 0) && t.elapsed() < kHangGuardMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            second.waitForFinished(20);
        }
        // The lambda refers to the local counter, and owner outlives this call, so the connection
        // must not.
        QObject::disconnect(counting);
        EXPECT_EQ(second.exitCode(), 3);
        EXPECT_EQ(raised, 1);
    }

    // The test framework builds a new fixture for each test, so no test meets the lock of another.
    QTemporaryDir folder;
};

TEST_F(SingleInstanceTest, SecondProcessRaisesFirstAndEnds)
{
    lv::SingleInstance first(kTitle, folder.path());
    ASSERT_TRUE(first.tryBecomeOnlyCopy(false));
    expectSecondCopyRaises(first);
}

TEST_F(SingleInstanceTest, UpdatingCopyWaitsForOldCopyToEnd)
{
    QProcess old;
    // The 2000 ms must outlast the whole run of the plain copy below, which would otherwise find
    // the lock free and end with 0.
    startProbe(old, 2000);
    ASSERT_TRUE(waitForLine(old, "FIRST", kHangGuardMs));

    // Without the switch the new copy gives up at once.
    QProcess plain;
    startProbe(plain, 0);
    ASSERT_TRUE(plain.waitForFinished(kHangGuardMs));
    EXPECT_EQ(plain.exitCode(), 3);

    QProcess updated;
    startProbe(updated, 0, {QStringLiteral("100"), QStringLiteral("-updating")});
    ASSERT_TRUE(updated.waitForFinished(kHangGuardMs));
    EXPECT_EQ(updated.exitCode(), 0);
    EXPECT_TRUE(updated.readAllStandardOutput().contains("FIRST"));
    ASSERT_TRUE(old.waitForFinished(kHangGuardMs));
    // The one request came from the plain copy; the updating copy waited without asking for a
    // raise, or the count would be 2.
    EXPECT_TRUE(old.readAllStandardOutput().contains("RAISED 1"));
}

TEST_F(SingleInstanceTest, UpdatingCopyGivesUpWhenOldCopyStays)
{
    QProcess old;
    // The old copy must still be holding when the updating one runs out of patience; if it ended
    // first, the exit code would be 0.
    startProbe(old, 3000);
    ASSERT_TRUE(waitForLine(old, "FIRST", kHangGuardMs));
    QProcess updated;
    startProbe(updated, 0, {QStringLiteral("20"), QStringLiteral("INSTALLING")});
    ASSERT_TRUE(updated.waitForFinished(kHangGuardMs));
    EXPECT_EQ(updated.exitCode(), 3);
    old.kill();
    old.waitForFinished(3000);
}

TEST_F(SingleInstanceTest, CopyThatDiedLeavesNoLockBehind)
{
    QProcess dead;
    // Holds for a minute, so that the kill and not a normal end is what finishes it.
    startProbe(dead, 60000);
    ASSERT_TRUE(waitForLine(dead, "FIRST", kHangGuardMs));
    ::kill(static_cast<pid_t>(dead.processId()), SIGKILL);
    // kill() only sends the signal; the lock may be tried once the process is really gone.
    ASSERT_TRUE(dead.waitForFinished(kHangGuardMs));

    lv::SingleInstance next(kTitle, folder.path());
    EXPECT_TRUE(next.tryBecomeOnlyCopy(false));
    // And it now serves the raise requests itself.
    expectSecondCopyRaises(next);
}

// A copy whose close let the user go no longer answers: a new copy tells the
// user it waits, and starts once the old copy's files are written.
TEST_F(SingleInstanceTest, CopyStartedDuringCloseWaitsForIt)
{
    lv::SingleInstance first(kTitle, folder.path());
    ASSERT_TRUE(first.tryBecomeOnlyCopy(false));
    EXPECT_EQ(lv::SingleInstance::current(), &first);
    first.beginClosing();
    QProcess second;
    startProbe(second, 0);
    ASSERT_TRUE(waitForLine(second, "WAITING", kHangGuardMs));
    // Half a second without an end shows that the second copy is held back while first has begun
    // closing but not yet released.
    EXPECT_FALSE(second.waitForFinished(500)) << "started beside the closing copy";
    first.release();
    ASSERT_TRUE(second.waitForFinished(kHangGuardMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().contains("FIRST"));
}

} // namespace
