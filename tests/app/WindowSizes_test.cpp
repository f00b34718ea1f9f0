// A size the program gives a window (lv::resizeWindow) under a real window
// manager: the cases run in a child of this test program on an X display of
// their own (Xvfb and Openbox), as a window program of the xcb platform, since
// only a window manager frames a window late.

#include "ManagedDisplay.h"

#include "platform/ui/TestApp.h"
#include "platform/ui/WindowHelpers.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

bool InChildOnX()
{
    return qEnvironmentVariableIsSet("LV_TEST_WINDOW_SIZES_ON_X");
}

QString Text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

TEST(WindowSizes, RunUnderAWindowManager)
{
    if (InChildOnX())
        GTEST_SKIP() << "this is the child";
    if (!XDisplay::Available())
        GTEST_SKIP() << "needs Xvfb, openbox, xprop and xwininfo (scripts/deps.sh installs them)";
    lvtest::ensureApp(); // the event loop that reads the X server's and the manager's output
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    XDisplay x;
    const QString failure = x.Start(config.path());
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.Display);
    env.insert(QStringLiteral("LV_TEST_WINDOW_SIZES_ON_X"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), {QStringLiteral("--gtest_filter=WindowSizesOnX.*")});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();
}

// A window placed by its frame and given a size as it is shown, before the
// manager has framed it (a window fitting what it shows), keeps the frame's
// corner it was given: a plain resize then put its inside at that corner.
// A window never placed stays unplaced, for its first place to come, and a
// control is only sized.
TEST(WindowSizesOnX, ASizeKeepsTheFramesCorner)
{
    if (!InChildOnX())
        GTEST_SKIP() << "runs in the child of WindowSizes.RunUnderAWindowManager";
    lvtest::ensureApp();
    QWidget window;
    window.resize(400, 300);
    lv::moveFrameTo(&window, QPoint(300, 300));
    window.show();
    lv::resizeWindow(&window, QSize(500, 350));
    // Framed by the manager, with its place checked, and where it was asked to go.
    EXPECT_TRUE(lvtest::WaitFor([&] {
        const QWindow* handle = window.windowHandle();
        return handle && handle->isExposed() && !handle->frameMargins().isNull() && !lv::waitsForFrame(&window)
               && window.frameGeometry().topLeft() == QPoint(300, 300) && window.size() == QSize(500, 350);
    })) << Text(window.frameGeometry()).toStdString() << " inside " << Text(window.geometry()).toStdString();

    QWidget unplaced;
    lv::resizeWindow(&unplaced, QSize(200, 100));
    EXPECT_EQ(unplaced.size(), QSize(200, 100));
    EXPECT_FALSE(unplaced.testAttribute(Qt::WA_Moved)) << "counts as placed";

    auto* control = new QWidget(&window);
    control->move(7, 8);
    lv::resizeWindow(control, QSize(50, 40));
    EXPECT_EQ(control->geometry(), QRect(7, 8, 50, 40));
}

} // namespace
