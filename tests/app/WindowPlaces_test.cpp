// Floating windows come back where the user left them at the next start, and
// a window saved with its frame off the screen comes back with its title bar
// on it: the telemetry table, a clock, and the undocked map (which leaves no
// empty panel in the main window).

#include "WholeProgram.h"

#include "clocks/CustomWindow.h"
#include "main/DockHost.h"
#include "platform/ui/Docking.h"
#include "shell/Shell.h"
#include "telemetry/TelemetryTable.h"
#include "trackmap/CarTracker.h"

#include <QScreen>
#include <QTest>

namespace {

class WindowPlaces : public WholeProgram {
protected:
    static QWidget* Clock()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Clock_0"))
                return w;
        return nullptr;
    }

    // The window comes back at `at` over three starts, shown and floating.
    void ExpectReturns(const std::function<QWidget*()>& window, const QPoint& at)
    {
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            Restart();
            QWidget* w = window();
            ASSERT_TRUE(w);
            ASSERT_TRUE(w->isWindow()) << "not floating";
            ASSERT_TRUE(w->isVisible()) << "not shown";
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            EXPECT_EQ(w->pos().x(), at.x());
            EXPECT_EQ(w->pos().y(), at.y());
        }
    }

    static void ExpectTitleBarOnScreen(QWidget* w)
    {
        ASSERT_TRUE(w);
        const QRect screen = w->screen()->availableGeometry();
        EXPECT_GE(w->frameGeometry().top(), screen.top()) << "title bar above the screen";
        EXPECT_GE(w->frameGeometry().left(), screen.left() - w->frameGeometry().width() + 64);
    }
};

TEST_F(WindowPlaces, TelemetryTableFloatingComesBack)
{
    TfrmMain* w = Start();
    w->menus().item(QStringLiteral("mnuTelemetryTable"))->trigger();
    ASSERT_TRUE(frmTelemetryTable);
    frmTelemetryTable->Undock();
    frmTelemetryTable->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmTelemetryTable));
    frmTelemetryTable->move(0, 0);
    Restart();
    ASSERT_TRUE(frmTelemetryTable && frmTelemetryTable->isWindow());
    ExpectTitleBarOnScreen(frmTelemetryTable);
    frmTelemetryTable->move(267, 393);
    const QPoint at = frmTelemetryTable->pos();
    ExpectReturns([] { return frmTelemetryTable.data(); }, at);
}

TEST_F(WindowPlaces, ClockComesBack)
{
    TfrmMain* w = Start();
    w->menus().item(QStringLiteral("mnuAddCustom"))->trigger();
    QWidget* clock = Clock();
    ASSERT_TRUE(clock && clock->isWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(clock));
    clock->move(0, 0);
    Restart();
    ExpectTitleBarOnScreen(Clock());
    // Within the (800 × 600) offscreen desktop, which a window is kept on.
    Clock()->move(100, 120);
    const QPoint at = Clock()->pos();
    ExpectReturns([] { return Clock(); }, at);
}

TEST_F(WindowPlaces, UndockedMapComesBackAndLeavesNoEmptyPanel)
{
    Start();
    ASSERT_TRUE(frmCarTracker);
    frmCarTracker->mnuDockMap->trigger(); // "UnDock"
    ASSERT_TRUE(frmCarTracker->isWindow() && frmCarTracker->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmCarTracker));
    frmCarTracker->move(0, 0);
    Restart();
    ASSERT_TRUE(frmCarTracker && frmCarTracker->isWindow());
    ExpectTitleBarOnScreen(frmCarTracker);
    EXPECT_FALSE(Shell()->MapPanel()->isVisible()) << "the main window keeps an empty map panel";
    frmCarTracker->resize(320, 240);
    frmCarTracker->move(240, 160);
    const QPoint at = frmCarTracker->pos();
    ExpectReturns([] { return frmCarTracker.data(); }, at);
    EXPECT_FALSE(Shell()->MapPanel()->isVisible()) << "the main window keeps an empty map panel";
}

} // namespace

namespace {

TEST_F(WindowPlaces, DockHostComesBack)
{
    Start();
    ASSERT_TRUE(frmDockHost);
    frmDockHost->resize(320, 240);
    frmDockHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmDockHost));
    frmDockHost->move(0, 0);
    Restart();
    ASSERT_TRUE(frmDockHost);
    frmDockHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmDockHost));
    ExpectTitleBarOnScreen(frmDockHost);
    frmDockHost->move(150, 130);
    const QPoint at = frmDockHost->pos();
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Restart();
        ASSERT_TRUE(frmDockHost);
        frmDockHost->show(); // the host shows when a window is dropped on it
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmDockHost));
        EXPECT_EQ(frmDockHost->pos().x(), at.x());
        EXPECT_EQ(frmDockHost->pos().y(), at.y());
    }
}

} // namespace
