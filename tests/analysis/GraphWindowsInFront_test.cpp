// PopUps > "Add Graph" opens each graph window on top, as the window is made,
// with "Stay On Top" as its switch; a further graph window opens a title bar
// aside from the one before, whole on the screen, where the user sees it is a
// second window; a graph window with a place of its own keeps it, and opens
// on top whatever tick "Stay On Top" had, until the item is clicked.

#include "GraphWindowFixture.h"

#include "util/IniFile.h"

#include <QScreen>
#include <QTest>

namespace {

class GraphWindowsInFront : public GraphWindowTest {};

bool OnTop(const QWidget* w)
{
    return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

TEST_F(GraphWindowsInFront, EachGraphOpensOnTopAndTheNextOneAsideOnTheScreen)
{
    ShowOffline();
    TfrmGraphAnalysis* first = AddGraph(*Window);
    ASSERT_TRUE(first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    TfrmGraphAnalysis* second = AddGraph(*Window);
    ASSERT_TRUE(second && second != first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    TfrmGraphAnalysis* third = AddGraph(*Window);
    ASSERT_TRUE(third && third != second);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(third));

    const QRect available = second->screen()->availableGeometry();
    for (TfrmGraphAnalysis* g : {first, second, third}) {
        SCOPED_TRACE(g->objectName().toStdString());
        EXPECT_TRUE(OnTop(g));
        EXPECT_TRUE(g->menus().checked("mnuStayOnTop"));
        EXPECT_TRUE(available.contains(g->frameGeometry()));
    }
    // Each one a step the eye sees from the one before (down and right, or back where the screen ends).
    const QPoint a = first->frameGeometry().topLeft();
    const QPoint b = second->frameGeometry().topLeft();
    const QPoint c = third->frameGeometry().topLeft();
    for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}}) {
        EXPECT_GE(std::abs(to.x() - from.x()), 10);
        EXPECT_GE(std::abs(to.y() - from.y()), 10);
    }
    EXPECT_GE(std::abs(c.y() - a.y()), 10); // every title bar in sight

    // "Stay On Top" off and on again: the window follows, and stays shown.
    QAction* stay = second->menus().item("mnuStayOnTop");
    stay->trigger();
    EXPECT_FALSE(stay->isChecked());
    EXPECT_FALSE(OnTop(second));
    EXPECT_TRUE(second->isVisible());
    stay->trigger();
    EXPECT_TRUE(OnTop(second));
    EXPECT_TRUE(second->isVisible());
}

TEST_F(GraphWindowsInFront, AGraphWithItsOwnPlaceKeepsItAndOpensOnTopUntilTheItemIsClicked)
{
    ShowOffline();
    {
        lv::IniFile ini(ProgramSettingsFile());
        ini.writeInteger(QStringLiteral("frmGraphAnalysis_1"), QStringLiteral("Left"), 100);
        ini.writeInteger(QStringLiteral("frmGraphAnalysis_1"), QStringLiteral("Top"), 120);
        ini.writeBool(QStringLiteral("frmGraphAnalysis_1"), QStringLiteral("mnuStayOnTop"), false);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmGraphAnalysis* first = AddGraph(*Window);
    ASSERT_TRUE(first);
    TfrmGraphAnalysis* second = AddGraph(*Window);
    ASSERT_TRUE(second && second != first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_EQ(second->frameGeometry().topLeft(), QPoint(100, 120));
    // The load gives the item its tick back; the window stays on top, as it is
    // made, until the item is clicked.
    EXPECT_FALSE(second->menus().checked("mnuStayOnTop"));
    EXPECT_TRUE(OnTop(second));
    EXPECT_TRUE(OnTop(first));
    second->menus().item("mnuStayOnTop")->trigger();
    EXPECT_TRUE(second->menus().checked("mnuStayOnTop"));
    EXPECT_TRUE(OnTop(second));
    second->menus().item("mnuStayOnTop")->trigger();
    EXPECT_FALSE(OnTop(second));
    EXPECT_TRUE(second->isVisible());
}

} // namespace
