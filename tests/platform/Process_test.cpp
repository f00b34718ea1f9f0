/*
 * Looks for the test program itself among the running processes.
 */
#include "platform/Process.h"

#include "platform/HttpTestServer.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(ProcessTest, FindsRunningExecutableByNameOrPathWithoutRegardToCase)
{
    lvtest::ensureCoreApp();
    // The link leads to the running binary, so the test holds whatever the build names it.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    ASSERT_FALSE(exe.isEmpty());
    const QString name = QFileInfo(exe).fileName();
    EXPECT_TRUE(lv::IsProcessRunning(name));
    EXPECT_TRUE(lv::IsProcessRunning(name.toUpper()));
    EXPECT_TRUE(lv::IsProcessRunning(exe));
    EXPECT_FALSE(lv::IsProcessRunning(QStringLiteral("no-such-program-4711.exe")));
    // An empty name must match nothing.
    EXPECT_FALSE(lv::IsProcessRunning(QString()));
}

} // namespace
