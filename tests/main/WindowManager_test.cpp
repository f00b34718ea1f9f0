/*
 * Checks the window manager from its arithmetic up to its behaviour on screen. Plain tests compare
 * the scaling and arranging functions with worked numbers, and a fixture tests the menu, timer and
 * arrange commands on a single screen. The two-screen tests need a platform setting made before
 * the application starts, so one test runs this same program again as a child with a screen file
 * and judges its output. There the tests refresh by hand, find a window's thumbnail by its tool
 * tip and send it mouse events. The last test compares two ways of making a thumbnail.
 */
#include "MainFixture.h"

#include "main/WindowManager.h"
#include "platform/SVATimer.h"
#include "platform/ui/Docking.h"
#include "platform/ui/WindowHelpers.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/StringGrid.h"

#include <functional>
#include <random>

namespace {

// ---- geometry by table ----------------------------------------------------------------------

const QRect kTwoScreens(0, 0, 3840, 1080);

TEST(WindowManagerGeometry, ScaleRoundsHalvesToEven)
{
    // The smaller of the two ratios wins, so that the whole desktop fits: 635/3840 is 0.16536,
    // while 337/1080 is 0.312.
    const double scale = DesktopScale(QSize(635, 337), kTwoScreens);
    EXPECT_NEAR(scale, 0.16536, 1e-5);
    // 1920 × 0.16536 is 317.5, which goes to the even 318, and 1080 scales to 178.6, so 179. The
    // right edge of one monitor and the left edge of the next come from the same value and meet
    // without a gap.
    EXPECT_EQ(ScaledRect(QRect(0, 0, 1920, 1080), kTwoScreens, scale), (TScaledRect{0, 0, 318, 179}));
    EXPECT_EQ(ScaledRect(QRect(1920, 0, 1920, 1080), kTwoScreens, scale), (TScaledRect{318, 0, 635, 179}));
    // Exact halves go to the even neighbour: 316.5 down to 316, 317.5 up to 318, and -0.5 to 0.
    EXPECT_EQ(ScaleS(316.5, 1.0), 316);
    EXPECT_EQ(ScaleS(317.5, 1.0), 318);
    EXPECT_EQ(ScaleS(-0.5, 1.0), 0);
    EXPECT_TRUE(WindowManagerCaption(kTwoScreens).endsWith("3840x1080 (0,0)"));
    EXPECT_EQ(WindowManagerCaption(QRect(-1920, -20, 3840, 1100)), "Window Manager (Beta) Desktop:3840x1100 (-1920,-20)");
    // An empty desktop does not divide by zero.
    EXPECT_EQ(DesktopScale(QSize(635, 337), QRect()), 1.0);
}

TEST(WindowManagerGeometry, ArrangingAndDropping)
{
    const double scale = DesktopScale(QSize(635, 337), kTwoScreens);
    // The way back from picture to desktop: 50 / 0.16536 is 302.4, so 302.
    EXPECT_EQ(ThumbnailDropPosition(QPoint(50, 0), kTwoScreens, scale).x(), 302);
    // The desktop's origin is added after scaling: 302 - 100 is 202, and 10 / 0.16536 gives 60,
    // less 50 is 10.
    EXPECT_EQ(ThumbnailDropPosition(QPoint(50, 10), QRect(-100, -50, 3840, 1080), scale), QPoint(202, 10));
    EXPECT_EQ(CascadePositions(3, kTwoScreens), (QList<QPoint>{{0, 0}, {50, 50}, {100, 100}}));
    // Steps of 50 pixels start at the desktop's own corner, which may be negative. The small
    // desktop does not shorten the step.
    EXPECT_EQ(CascadePositions(2, QRect(-10, 5, 100, 100)), (QList<QPoint>{{-10, 5}, {40, 55}}));
    EXPECT_EQ(StackTops(4, kTwoScreens), (QList<int>{0, 270, 540, 810}));
    // A third of 1000 is not whole. The tops are rounded down and then moved by the desktop's top:
    // 100, 433, 766.
    EXPECT_EQ(StackTops(3, QRect(0, 100, 10, 1000)), (QList<int>{100, 433, 766}));
    // With no windows the result is an empty list, and the height is not divided by zero.
    EXPECT_TRUE(StackTops(0, kTwoScreens).isEmpty());
    // Half of the space left over on each axis: (3840 - 400) / 2 is 1720 and (1080 - 300) / 2 is
    // 390.
    EXPECT_EQ(CenterPosition(QSize(400, 300), kTwoScreens), QPoint(1720, 390));
    // Wider than the desktop: the division rounds toward zero.
    EXPECT_EQ(CenterPosition(QSize(3841, 1081), kTwoScreens), QPoint(0, 0));
}

// ---- the window on one screen ---------------------------------------------------------------

class TestPopup : public QWidget
{
public:
    explicit TestPopup(const QString& name, QRect bounds)
    {
        // The name is what the tests look for later, in the Windows menu and in the thumbnail's
        // tool tip.
        setObjectName(name);
        setGeometry(bounds);
        // The manager works on forms, not on just any top-level widget, so the plain QWidget has
        // to be marked as one.
        lv::markAsForm(this);
    }
};

class WindowManager : public MainTest {
protected:
    // Deletes the manager before the base class takes down the rest. The pointer has to be null or
    // valid here; deleting null does nothing, which covers tests that make no manager.
    void TearDown() override
    {
        delete frmWindowManager;
        MainTest::TearDown();
    }
};

// PopUps > "Window Manager" (Alt+W) shows it on top of the other windows.
TEST_F(WindowManager, OpensFromThePopUpsMenu)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    QAction* item = w->menus().item(QStringLiteral("mnuWindowManager"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Window Manager"));
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Alt+W")));
    EXPECT_EQ(qobject_cast<QMenu*>(item->parent())->objectName(), QStringLiteral("mnuPopUps"));
    item->trigger(); // no window manager yet: nothing
    frmWindowManager = new TfrmWindowManager();
    EXPECT_FALSE(frmWindowManager->isVisible());
    EXPECT_TRUE(frmWindowManager->tmrRefreshDisplay->isEnabled()); // from creation
    EXPECT_EQ(frmWindowManager->tmrRefreshDisplay->interval(), 1000u);
    item->trigger();
    EXPECT_TRUE(frmWindowManager->isVisible());
    EXPECT_TRUE(frmWindowManager->windowFlags() & Qt::WindowStaysOnTopHint);
    // Called directly, so the picture is there without waiting for the first tick after 1000 ms.
    frmWindowManager->RefreshDisplay();
    EXPECT_EQ(frmWindowManager->picture().size(), QSize(635, 337));
}

TEST_F(WindowManager, RefreshRateAnswers)
{
    frmWindowManager = new TfrmWindowManager();
    TfrmWindowManager* m = frmWindowManager;
    QString answer;
    // Stands in for the input box and checks that it opens with the current interval. It captures
    // answer by reference, so the loop below can change the reply for each case.
    m->InputText = [&](const QString& caption, const QString& prompt, const QString& text) -> std::optional<QString> {
        EXPECT_EQ(caption, QStringLiteral("Refresh Rate"));
        EXPECT_EQ(prompt, QStringLiteral("ms between updates"));
        EXPECT_EQ(text, QString::number(m->tmrRefreshDisplay->interval()));
        return answer;
    };
    // The reply typed in, then the interval and the timer state expected after it.
    struct Case {
        const char* answer;
        quint32 interval;
        bool running;
    };
    // The order matters, because the interval carries over from row to row: the last two expect
    // 250 since the second row set it.
    const Case cases[] = {
        {"abc", 1000, true},     // not a number: the interval stays, the timer runs
        {" 250\t", 250, true},   // trimmed
        {"0", 250, false},       // a zero interval would spin: the timer stays stopped
        {"-5", 250, false},
    };
    for (const Case& c : cases) {
        // Each case starts with the timer stopped and the item unchecked. The trigger then checks
        // the item, and a running timer can only come from the handling of the answer.
        m->tmrRefreshDisplay->setEnabled(false);
        m->mnuRefreshDisplay->setChecked(false);
        answer = QString::fromLatin1(c.answer);
        m->mnuRefreshDisplay->trigger(); // checks it and asks
        EXPECT_EQ(m->tmrRefreshDisplay->interval(), c.interval) << c.answer;
        EXPECT_EQ(m->tmrRefreshDisplay->isEnabled(), c.running) << c.answer;
    }
    m->mnuRefreshDisplay->setChecked(true);
    m->tmrRefreshDisplay->setEnabled(true);
    m->mnuRefreshDisplay->trigger(); // unchecks: the timer stops
    EXPECT_FALSE(m->tmrRefreshDisplay->isEnabled());
}

TEST_F(WindowManager, ArrangeCommandsMoveEveryVisibleFormButTheManager)
{
    frmWindowManager = new TfrmWindowManager();
    // A known place, so that the check after the cascade can show that the manager itself was left
    // where it was.
    frmWindowManager->move(500, 500);
    frmWindowManager->show();
    const QRect desk = lv::desktopRect();
    TestPopup a("frmArrangeA", QRect(300, 300, 200, 100));
    TestPopup b("frmArrangeB", QRect(310, 320, 400, 300));
    // Never shown, so it has to keep its position and must not use up a step of the cascade.
    TestPopup hidden("frmArrangeHidden", QRect(7, 7, 50, 50));
    a.show();
    b.show();
    frmWindowManager->mnuCascadeWindows->trigger();
    EXPECT_EQ(a.pos(), desk.topLeft());
    EXPECT_EQ(b.pos(), desk.topLeft() + QPoint(50, 50));
    EXPECT_EQ(hidden.pos(), QPoint(7, 7));
    EXPECT_EQ(frmWindowManager->pos(), QPoint(500, 500));

    frmWindowManager->mnuCenterWindows->trigger();
    EXPECT_EQ(b.pos(), CenterPosition(b.frameGeometry().size(), desk)); // the frame is centred

    a.showMinimized();
    frmWindowManager->mnuRestoreMinimized->trigger();
    EXPECT_FALSE(a.windowState() & Qt::WindowMinimized);
}

// ---- two screens ----------------------------------------------------------------------------

// The offscreen platform takes its screens from a file given before the
// application starts, so these tests run in a child process of their own.
bool InTwoScreenChild()
{
    // Set by the parent test for the child process. An empty value counts the same as none.
    return !qEnvironmentVariableIsEmpty("LV_TEST_TWO_SCREENS");
}

// Writes a screen file, starts this program again on the offscreen platform with only the
// two-screen tests, and passes if the child exits with 0 and reports every one of them as passed.
TEST(WindowManagerTwoScreens, RunInAChildWithTwoScreens)
{
    if (InTwoScreenChild())
        GTEST_SKIP() << "this is the child";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath("screens.json");
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two monitors side by side make a desktop of 3840 × 1080, which the child's SetUp checks.
    // Without frame margins a window's frame and its client area coincide, and the expected
    // rectangles rely on that.
    f.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false, "screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "right", "x": 1920, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closed before the child starts, so that the whole text is on disk when the platform plugin
    // reads it.
    f.close();
    QProcess child;
    // Starts from the parent's environment, so the child keeps its library paths and other
    // settings, and changes just the two variables below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    env.insert("LV_TEST_TWO_SCREENS", "1");
    child.setProcessEnvironment(env);
    // Error output is merged with standard output, so a failure in the child can be read in the
    // parent's message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(dir.path());
    // On Linux this link leads to the running executable, whatever its name or folder. The filter
    // leaves out the parent test, so the child does not start another child.
    child.start(QFile::symLinkTarget("/proc/self/exe"), {"--gtest_filter=WindowManagerOnTwoScreens.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code alone is not enough: a run that matched no test or skipped them all also ends
    // with 0. The number has to change when a test is added to or removed from the suite.
    EXPECT_TRUE(out.contains("[  PASSED  ] 3 tests")) << out.toStdString();
}

class WindowManagerOnTwoScreens : public MainTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, and the test body is then not run. In a normal run these
        // tests are therefore only listed as skipped.
        if (!InTwoScreenChild())
            GTEST_SKIP() << "runs in the child of RunInAChildWithTwoScreens";
        MainTest::SetUp();
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        ASSERT_EQ(lv::desktopRect(), QRect(0, 0, 3840, 1080));
        frmWindowManager = new TfrmWindowManager();
        // On the right monitor, where its thumbnail stays clear of the points at which the picture
        // test expects plain monitor colour.
        frmWindowManager->move(2020, 100);
        frmWindowManager->show();
    }

    void TearDown() override
    {
        // TearDown runs even after a skipped SetUp. MainTest::SetUp was not called then, so its
        // TearDown must not be either.
        if (!InTwoScreenChild())
            return;
        delete frmWindowManager;
        MainTest::TearDown();
    }

    // Finds the thumbnail by its tool tip, made of the form's index and name, such as
    // "3-frmPopup". Slots may be null, or hidden and kept for reuse, so both are passed over. The
    // result is null if the form has no visible thumbnail.
    static TWindowThumbnail* ThumbnailOf(QWidget* form)
    {
        for (TWindowThumbnail* t : frmWindowManager->forms) {
            if (t && t->isVisible() && t->toolTip() == QString::number(lv::formIndex(form)) + "-" + form->objectName())
                return t;
        }
        return nullptr;
    }

    // Delivers the event at once, without the event queue, so its effect can be checked on the
    // next line. A release reports no button as held, since that state describes the moment after
    // the event.
    static void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(WindowManagerOnTwoScreens, PictureShowsMonitorsManagerAndFloatingWindowsOnly)
{
    TestPopup floating("frmFloating", QRect(1920 + 300, 200, 800, 600));
    floating.show();
    // A docked form gets no thumbnail.
    QTabWidget site;
    site.setObjectName("pgTestSite");
    lv::DockSite dockSite(&site);
    site.setGeometry(100, 100, 400, 300);
    site.show();
    TestPopup docked("frmDocked", QRect(0, 0, 300, 200));
    docked.show();
    ASSERT_TRUE(lv::dockForm(&docked, &dockSite));

    TfrmWindowManager* m = frmWindowManager;
    m->RefreshDisplay();
    EXPECT_TRUE(m->windowTitle().endsWith("3840x1080 (0,0)")) << m->windowTitle().toStdString();
    const QImage& pic = m->picture();
    ASSERT_EQ(pic.size(), QSize(635, 337));
    // Monitor 0 covers x 0 to 317 and y 0 to 178 of the picture, and monitor 1 begins at x 318.
    // The points are chosen inside those areas and away from the windows.
    EXPECT_EQ(pic.pixel(100, 100), 0xFFC0C0C0u); // monitor 0
    EXPECT_EQ(pic.pixel(500, 150), 0xFFC0C0C0u); // monitor 1
    EXPECT_EQ(pic.pixel(317, 60), 0xFFFFFFFFu);  // monitor 0's frame
    EXPECT_EQ(pic.pixel(318, 60), 0xFFFFFFFFu);  // monitor 1's frame
    EXPECT_EQ(pic.pixel(100, 250), 0u);          // below the monitors: cleared
    // The manager, green blended over silver, inside its white frame.
    const TScaledRect r = ScaledRect(m->frameGeometry(), lv::desktopRect(), m->Scale);
    EXPECT_EQ(pic.pixel(r.X1, r.Y1 + 5), 0xFFFFFFFFu);
    // X2 and Y2 lie just outside the rectangle, so 3 pixels back is within the one-pixel frame.
    // Equal parts of silver C0C0C0 and green 00FF00 give about 60, DF, 60; the tolerance of 2
    // allows for rounding.
    const QColor inside = pic.pixelColor(r.X2 - 3, r.Y2 - 3);
    EXPECT_EQ(inside.alpha(), 255);
    EXPECT_NEAR(inside.red(), 0x60, 2);
    EXPECT_NEAR(inside.green(), 0xDF, 2);
    EXPECT_NEAR(inside.blue(), 0x60, 2);

    TWindowThumbnail* t = ThumbnailOf(&floating);
    ASSERT_NE(t, nullptr);
    const TScaledRect tr = ScaledRect(floating.frameGeometry(), lv::desktopRect(), m->Scale);
    EXPECT_EQ(t->geometry(), QRect(tr.X1, tr.Y1, tr.X2 - tr.X1, tr.Y2 - tr.Y1));
    EXPECT_EQ(ThumbnailOf(&docked), nullptr);
    // The floating window's name is in the Windows menu once, also after another refresh.
    m->RefreshDisplay();
    int listed = 0;
    for (QAction* a : m->mnuWindows->actions())
        listed += a->text() == "frmFloating";
    EXPECT_EQ(listed, 1);

    // Hidden: its slot is hidden at 1 × 1.
    floating.hide();
    m->RefreshDisplay();
    EXPECT_EQ(ThumbnailOf(&floating), nullptr);
    // Taken out of the dock site before the locals are destroyed, which happens in the reverse
    // order of their declaration.
    lv::floatForm(&docked);
}

TEST_F(WindowManagerOnTwoScreens, DragMovesAndDoubleClickTogglesBorderlessMonitorSize)
{
    TestPopup popup("frmPopup", QRect(1920 + 300, 200, 800, 600));
    popup.show();
    TfrmWindowManager* m = frmWindowManager;
    m->RefreshDisplay();
    TWindowThumbnail* t = ThumbnailOf(&popup);
    ASSERT_NE(t, nullptr);

    // Dragged 10 pixels left: the window goes to the thumbnail's new place.
    const QPoint before = t->pos();
    // No move event is sent, so the shift has to come from the press and release points alone: 10
    // - 20 is -10.
    Mouse(t, QEvent::MouseButtonPress, QPoint(20, 20));
    Mouse(t, QEvent::MouseButtonRelease, QPoint(10, 20));
    EXPECT_EQ(t->pos(), before - QPoint(10, 0));
    // The window's place is worked out from the thumbnail's whole pixels. The left edge 2220 is
    // drawn at 367, moves to 357 and comes back as 2159, so 10 picture pixels are about 60 on the
    // desktop.
    EXPECT_EQ(popup.pos(), ThumbnailDropPosition(t->pos(), lv::desktopRect(), m->Scale));

    // Double-click: borderless and as large as its monitor, one step at a time.
    Mouse(t, QEvent::MouseButtonDblClick, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return bool(popup.windowFlags() & Qt::FramelessWindowHint); }));
    // Checked without another wait, so the new geometry must be in place no later than the
    // frameless flag. The drag left the window on the right monitor, hence the left edge at 1920.
    EXPECT_EQ(popup.geometry(), QRect(1920, 0, 1920, 1080));
    EXPECT_TRUE(popup.isVisible());
    // The refresh after the last step puts the thumbnail where the window now is.
    const TScaledRect full = ScaledRect(popup.frameGeometry(), lv::desktopRect(), m->Scale);
    // Here 318, 0 with 317 × 179. The lower limit of 1 follows the rule that a thumbnail is at
    // least one pixel each way.
    const QRect fullThumbnail(full.X1, full.Y1, std::max(1, full.X2 - full.X1), std::max(1, full.Y2 - full.Y1));
    // Looks the thumbnail up again at each try, because a refresh may hide it or give the window
    // another slot. It can be null in between.
    ASSERT_TRUE(WaitFor([&] {
        t = ThumbnailOf(&popup);
        return t && t->geometry() == fullThumbnail;
    }));
    // The way back takes effect within the call, so no wait follows. It brings back the border but
    // not the earlier size.
    Mouse(t, QEvent::MouseButtonDblClick, QPoint(5, 5));
    EXPECT_FALSE(popup.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(popup.geometry(), QRect(1920, 0, 1920, 1080));
}

// Tells each event a widget gets, as long as it lives.
class TEventCounter : public QObject {
public:
    // The callback runs for as long as the counter lives, so whatever it captures by reference has
    // to be declared before the counter.
    TEventCounter(QObject* watched, std::function<void(QEvent::Type)> seen) : m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        m_seen(event->type());
        // False lets the event go on to the widget, so watching does not change what it does.
        return false;
    }

private:
    std::function<void(QEvent::Type)> m_seen;
};

TEST_F(WindowManagerOnTwoScreens, SelectingAWindowBlinksItsThumbnailWhileTheEventLoopRuns)
{
    TestPopup popup("frmBlink", QRect(100, 100, 640, 480));
    popup.show();
    TfrmWindowManager* m = frmWindowManager;
    m->RefreshDisplay();
    QAction* item = nullptr;
    for (QAction* a : m->mnuWindows->actions()) {
        if (a->text() == "frmBlink")
            item = a;
    }
    ASSERT_NE(item, nullptr);
    TWindowThumbnail* t = ThumbnailOf(&popup);
    ASSERT_NE(t, nullptr);
    // The blink hides and shows the thumbnail four times, a step at each turn of
    // the event loop: its steps are counted as they come, whatever their pace. The
    // once-a-second refresh, which shows every thumbnail, stays out of the count.
    m->tmrRefreshDisplay->setEnabled(false);
    int hides = 0, shows = 0;
    TEventCounter counter(t, [&](QEvent::Type type) {
        hides += type == QEvent::Hide;
        shows += type == QEvent::Show;
    });
    // -1 means the timer has not fired yet; 0 would be a valid count of shows.
    int showsWhenFired = -1;
    // Started before the item is triggered and due in the middle of the blink. Fewer than four
    // shows at that moment prove that other timers run meanwhile. A blink that finished within 300
    // ms would fail this check.
    QTimer::singleShot(300, [&] { showsWhenFired = shows; });
    item->trigger();
    // The trigger may only start the blink. Its steps need the event loop, which has not run
    // since.
    EXPECT_EQ(shows, 0) << "the blink ran before the item returned";
    ASSERT_TRUE(WaitFor([&] { return showsWhenFired >= 0; }));
    EXPECT_LT(showsWhenFired, 4) << "the timer waited for the blink";
    ASSERT_TRUE(WaitFor([&] { return shows == 4; }));
    // Each show follows its hide, so by the fourth show there must be exactly four hides.
    EXPECT_EQ(hides, 4);
    EXPECT_TRUE(t->isVisible());
}

} // namespace

namespace {

// Thumbnails from the backing store show what rendering each window afresh
// shows, for windows of random sizes, colours and contents.
TEST_F(WindowManager, PaintedThumbnailsMatchRenderedOnes)
{
    // This test makes no main window, and a QWidget needs the application object to exist first.
    EnsureApp();
    // A fixed seed gives the same sequence in each run, so a failure can be repeated. The round
    // number in the message tells which form it was.
    std::mt19937 random(20261214);
    for (int i = 0; i < 12; ++i) {
        QWidget form;
        form.setObjectName(QStringLiteral("frmRandom%1").arg(i));
        form.setGeometry(20 + int(random() % 200), 20 + int(random() % 100), 120 + int(random() % 500), 80 + int(random() % 400));
        QPalette pal = form.palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(random() & 0xFFFFFF));
        form.setPalette(pal);
        form.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&form);
        // The form owns the grid and the layout, so both go with it at the end of each round.
        auto* grid = new lv::StringGrid(1 + int(random() % 6), 2 + int(random() % 20), &form);
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int c = 0; c < grid->colCount(); ++c)
                grid->setCells(c, r, QString::number(random() % 100000));
        layout->addWidget(grid);
        form.show();
        // The painted source copies what is already in the backing store, so the window has to be
        // exposed and its paint events handled before the pictures are compared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents(); // everything painted
        // From 1 × 1 up to 200 × 150, mostly with other proportions than the form, so the scaling
        // is compared as well.
        const QSize size(1 + int(random() % 200), 1 + int(random() % 150));
        const QImage painted = WindowThumbnailImage(&form, size, TThumbnailSource::Painted);
        const QImage rendered = WindowThumbnailImage(&form, size, TThumbnailSource::Rendered);
        ASSERT_EQ(painted.size(), size);
        // Both pictures are converted to RGB32, so that only the colours are compared and not the
        // storage format or the alpha.
        EXPECT_EQ(painted.convertToFormat(QImage::Format_RGB32), rendered.convertToFormat(QImage::Format_RGB32)) << i;
        if (i == 0) {
            // Not painted yet, a new colour is only in the rendered picture: the painted one is the backing store's.
            pal.setColor(QPalette::Window, QColor::fromRgb(~pal.color(QPalette::Window).rgb() & 0xFFFFFF));
            form.setPalette(pal);
            // No events may be processed between the palette change and this line: a repaint would
            // bring the new colour into the backing store, and the two pictures would match again.
            EXPECT_NE(WindowThumbnailImage(&form, size, TThumbnailSource::Painted).convertToFormat(QImage::Format_RGB32),
                      WindowThumbnailImage(&form, size, TThumbnailSource::Rendered).convertToFormat(QImage::Format_RGB32));
        }
    }
}

} // namespace
