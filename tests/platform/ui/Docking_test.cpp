/*
 * Exercises the docking layer with live Qt widgets: forms are docked into named tab or panel
 * sites, floated again, dragged onto each other and restored from a stored site name. The fixture
 * owns one main tab control and hands the layer a factory that builds a dock host on demand, so
 * the tests can follow a form from window to tab page and back. The docking lock and the host
 * factory are global to the layer, so the fixture resets both around each test. A separate table
 * test at the end covers the choice of Qt platform for window placement.
 */
#include "platform/ui/Docking.h"
#include "platform/ui/Panel.h"
#include "platform/ui/WindowHelpers.h"
#include "platform/ui/TestApp.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A pop-up as the layer sees it: a window with a name, counting its show events.
class TestForm : public QMainWindow
{
public:
    explicit TestForm(const QString& name)
    {
        setObjectName(name);
        setWindowTitle(name);
        setCentralWidget(new QWidget(this));
        // This call puts the window in the list that registeredForms, formIndex and findForm read.
        // The object name is set first because drops and lookups go by it.
        lv::markAsForm(this);
    }
    // Counts the first show of the floating window too, so tests compare it with a value taken
    // just before the step they measure.
    int shows = 0;

protected:
    void showEvent(QShowEvent* e) override
    {
        ++shows;
        QMainWindow::showEvent(e);
    }
};

// The dock host's part: a window with one tab site named "pgPageControl" that
// hides unless it keeps more than one page (the leaving one counts) and a visible one.
class TestHost : public QWidget
{
public:
    TestHost()
    {
        setObjectName("frmDockHost");
        auto* layout = new QVBoxLayout(this);
        tabs = new QTabWidget(this);
        tabs->setObjectName("pgPageControl");
        layout->addWidget(tabs);
        site = new lv::DockSite(tabs);
        // The rule runs while the leaving page is still in the tabs. With two pages and one
        // visible, 2 > 1 holds and the host stays; at the next undock the count is 1, so the host
        // hides.
        site->setUndockRule([this](QWidget*) {
            const bool allow = !lv::dockingLocked();
            bool anyVisible = false;
            for (int i = 0; i < tabs->count(); ++i)
                anyVisible = anyVisible || tabs->isTabVisible(i);
            if (!(tabs->count() > 1 && anyVisible))
                hide();
            return allow;
        });
    }
    QTabWidget* tabs;
    lv::DockSite* site;
};

// Gives each test a new pgMaster whose page "Main" has index 0, so the first form docked there
// lands at index 1.
class DockingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Qt widgets can't be built before an application object exists, so this has to come
        // before SetUp makes the first one.
        lvtest::ensureApp();
    }

    void SetUp() override
    {
        lv::setDockingLocked(false);
        master = std::make_unique<QTabWidget>();
        master->setObjectName("pgMaster");
        master->addTab(new QWidget, "Main");
        new lv::DockSite(master.get());
        // The host is built at the first request and the same site is returned after that. A test
        // that finds host set therefore knows that the layer asked for it.
        lv::setDockHostFactory([this] {
            if (!host)
                host = std::make_unique<TestHost>();
            return host->site;
        });
    }

    void TearDown() override
    {
        // The factory captures this fixture, so it must not outlive the test. The lock is cleared
        // here as well, since a failed ASSERT can leave a test while docking is still locked.
        lv::setDockHostFactory({});
        lv::setDockingLocked(false);
    }

    // Sends the drag events straight to the target, with no mouse involved. The data carries just
    // the form's object name, so the layer has to get from that name back to the window. The drop
    // is sent even after a refused enter, which lets a test check that the drop alone moves
    // nothing.
    static void drop(QWidget* target, QWidget* form, bool* entered = nullptr)
    {
        QMimeData mime;
        mime.setData(lv::kFormMimeType, form->objectName().toUtf8());
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (entered)
            *entered = enter.isAccepted();
        QDropEvent dropEvent(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEvent);
    }

    // Forms local to a test body are destroyed before these members. That order matters: a tab
    // control deletes its child widgets, and a docked form on the stack must not be deleted that
    // way.
    std::unique_ptr<QTabWidget> master;
    std::unique_ptr<TestHost> host;
};

TEST_F(DockingTest, DockAndFloatKeepFloatingBoundsAndFlags)
{
    TestForm form("frmA");
    // A plain change of parent drops a widget's window flags in Qt, so this hint comes back on
    // floating only if the layer keeps it while the form is docked.
    form.setWindowFlags(form.windowFlags() | Qt::WindowStaysOnTopHint);
    form.setGeometry(120, 80, 300, 200);
    form.show();
    // A floating place is the frame's corner and the inside's size.
    const QRect floating(form.frameGeometry().topLeft(), form.size());
    lv::DockSite* site = lv::DockSite::find("pgMaster");
    ASSERT_NE(site, nullptr);
    ASSERT_TRUE(lv::dockForm(&form, site));
    EXPECT_FALSE(form.isWindow());
    EXPECT_EQ(lv::DockSite::holding(&form), site);
    EXPECT_EQ(master->count(), 2);
    EXPECT_EQ(master->tabText(1), "frmA");
    EXPECT_EQ(lv::floatBounds(&form), floating);
    EXPECT_EQ(lv::dockSiteName(&form), "pgMaster");
    EXPECT_EQ(lv::dockParentClass(&form), "TTabSheet");
    form.setWindowTitle("Renamed"); // the tab follows the caption
    EXPECT_EQ(master->tabText(1), "Renamed");

    lv::floatForm(&form);
    EXPECT_TRUE(form.isWindow());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.geometry(), QRect(120, 80, 300, 200));
    EXPECT_EQ(master->count(), 1); // the page went with it
    EXPECT_EQ(lv::DockSite::holding(&form), nullptr);

    // A hidden form docks hidden.
    TestForm hidden("frmHidden");
    ASSERT_TRUE(lv::dockForm(&hidden, site));
    EXPECT_TRUE(hidden.isHidden());
}

TEST_F(DockingTest, LockRefusesDropAndUndockButRestoreStillDocks)
{
    TestForm form("frmA");
    form.show();
    lv::DockSite* site = lv::DockSite::find("pgMaster");
    lv::setDockingLocked(true);
    EXPECT_FALSE(site->accepts(&form));
    EXPECT_FALSE(lv::dropForm(&form, site));
    EXPECT_TRUE(form.isWindow());

    // The lock stops moves such as drops and undocking, but a saved layout must still be
    // restorable under it. pgMaster has no undock rule here, so the refusal below comes from the
    // layer's own lock check.
    EXPECT_TRUE(lv::restoreDockPlace(&form, true, "pgMaster"));
    EXPECT_EQ(lv::DockSite::holding(&form), site);
    EXPECT_FALSE(lv::undockForm(&form));
    EXPECT_FALSE(form.isWindow());

    lv::setDockingLocked(false);
    EXPECT_TRUE(lv::undockForm(&form));
    EXPECT_TRUE(form.isWindow());
}

TEST_F(DockingTest, RestoreChoosesTheSiteByName)
{
    QTabWidget inner;
    inner.setObjectName("pgMain");
    lv::DockSite innerSite(&inner);
    lv::Panel panel;
    panel.setObjectName("pnlTop");
    new QVBoxLayout(&panel);
    // A site on a bare panel instead of a tab control, which is why the parent class expected for
    // it is TPanel.
    lv::DockSite panelSite(static_cast<QWidget*>(&panel));

    struct Case {
        const char* stored;
        QStringList own;
        const char* site;
        const char* parentClass;
    };
    // pgMain is found by name. No host exists when pgPageControl is asked for, so the factory has
    // to build it. pnlRightSide names no site and falls back to pgMaster. pnlTop does exist, yet
    // it is used only when the caller lists it among its own sites, as the last two rows show.
    const Case cases[] = {
        {"pgMain", {}, "pgMain", "TTabSheet"},
        {"pgPageControl", {}, "pgPageControl", "TTabSheet"},
        {"pgMaster", {}, "pgMaster", "TTabSheet"},
        {"pnlRightSide", {}, "pgMaster", "TTabSheet"},
        {"pnlTop", {}, "pgMaster", "TTabSheet"},
        {"pnlTop", {"pnlTop"}, "pnlTop", "TPanel"},
    };
    for (const Case& c : cases) {
        TestForm form("frmRestore");
        ASSERT_TRUE(lv::restoreDockPlace(&form, true, c.stored, c.own)) << c.stored;
        EXPECT_EQ(lv::dockSiteName(&form), c.site) << c.stored;
        EXPECT_EQ(lv::dockParentClass(&form), c.parentClass) << c.stored;
    }
    TestForm floating("frmFloating");
    // With false for docked, the stored name is ignored even though a pgMain site exists.
    EXPECT_FALSE(lv::restoreDockPlace(&floating, false, "pgMain"));
    EXPECT_TRUE(floating.isWindow());
}

TEST_F(DockingTest, WindowDroppedOnFloatingWindowGathersBothIntoTheHost)
{
    TestForm a("frmA");
    a.setGeometry(200, 150, 400, 300);
    a.show();
    lv::makeFloatingDockSite(&a);
    TestForm b("frmB");
    b.show();

    lv::setDockingLocked(true);
    // Starts as true so that the check below proves the refusal was written by the drop helper.
    bool entered = true;
    drop(&a, &b, &entered);
    EXPECT_FALSE(entered);
    EXPECT_TRUE(a.isWindow());
    EXPECT_TRUE(b.isWindow());

    lv::setDockingLocked(false);
    drop(&a, &b, &entered); // through the real event path
    EXPECT_TRUE(entered);
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isVisible());
    // The host takes over the place of the window that was dropped on, and that window's page
    // comes first, before the dropped one.
    EXPECT_EQ(host->geometry(), QRect(200, 150, 400, 300));
    ASSERT_EQ(host->tabs->count(), 2);
    EXPECT_EQ(host->site->dockedForms(), (QList<QWidget*>{&a, &b}));
    // Docked, A is no dock site of its own any more.
    TestForm c("frmC");
    EXPECT_FALSE(lv::DockSite::ofWidget(&a)->accepts(&c));

    // One of two tabs leaves: the host stays; the last one leaves: it hides.
    EXPECT_TRUE(lv::undockForm(&b));
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(host->tabs->count(), 1);
    EXPECT_TRUE(lv::undockForm(&a));
    EXPECT_TRUE(a.isWindow());
    EXPECT_TRUE(a.isVisible());
    EXPECT_FALSE(host->isVisible());
    // A gets back its own bounds from before it was gathered into the host.
    EXPECT_EQ(a.geometry(), QRect(200, 150, 400, 300));
}

TEST_F(DockingTest, SelectingTheTabRunsTheFormsShowHandler)
{
    // Qt sends show events to a child only when its parents are visible, so the tab control has to
    // be on screen before the tabs are switched.
    master->show();
    TestForm form("frmShown");
    form.show();
    ASSERT_TRUE(lv::dockForm(&form, lv::DockSite::find("pgMaster")));
    master->setCurrentIndex(0);
    EXPECT_FALSE(lv::shownWhereDocked(&form));
    const int before = form.shows;
    master->setCurrentIndex(1);
    EXPECT_EQ(form.shows, before + 1);
    EXPECT_TRUE(lv::shownWhereDocked(&form));

    master->setCurrentIndex(0);
    // Revealing selects the form's tab, which causes the second show event since before was taken.
    lv::revealForm(&form);
    EXPECT_EQ(master->currentIndex(), 1);
    EXPECT_EQ(form.shows, before + 2);
}

TEST_F(DockingTest, DockParentsWalkTabsUpToTheWindow)
{
    // pgMain sits in a splitter-like container on the "Main" page of pgMaster.
    QWidget* mainPage = master->widget(0);
    auto* holder = new QWidget(mainPage);
    auto* inner = new QTabWidget(holder);
    inner->setObjectName("pgMain");
    inner->addTab(new QWidget, "Live Sections");
    lv::DockSite innerSite(inner);
    TestForm form("frmDeep");
    ASSERT_TRUE(lv::dockForm(&form, &innerSite));
    // The chain runs from the inside out: the form's page, pgMain, the "Main" page, pgMaster. The
    // holder widget between pgMain and the page gets no entry.
    const QList<lv::DockParent> chain = lv::dockParents(&form);
    ASSERT_EQ(chain.size(), 4); // pgMaster is the window here
    EXPECT_EQ(chain[0].Kind, lv::DockParentKind::TabSheet);
    EXPECT_EQ(chain[1].Widget, inner);
    EXPECT_EQ(chain[2].Kind, lv::DockParentKind::TabSheet);
    EXPECT_EQ(chain[2].Widget, mainPage);
    EXPECT_EQ(chain[3].Widget, master.get());
    EXPECT_EQ(chain[3].Kind, lv::DockParentKind::PageControl);

    master->show();
    inner->setCurrentIndex(0);
    lv::revealForm(&form);
    EXPECT_EQ(inner->currentIndex(), 1);
    EXPECT_TRUE(lv::shownWhereDocked(&form));
    lv::floatForm(&form); // leaves pgMain before pgMain goes
}

TEST_F(DockingTest, FormsAreListedInCreationOrder)
{
    auto first = std::make_unique<TestForm>("frmFirst");
    auto second = std::make_unique<TestForm>("frmSecond");
    // Only the distance between indexes is checked, because other forms may already be registered.
    // Destroying the first form moves the second from k + 1 down to k.
    const int k = lv::formIndex(first.get());
    ASSERT_GE(k, 0);
    EXPECT_EQ(lv::formIndex(second.get()), k + 1);
    EXPECT_EQ(lv::findForm("frmSecond"), second.get());
    first.reset();
    EXPECT_EQ(lv::formIndex(second.get()), k);
    EXPECT_FALSE(lv::registeredForms().contains(nullptr));
}

TEST_F(DockingTest, DetachedFormIsAPlainWindowOfItsOwn)
{
    QWidget owner;
    // Lives on the heap because owner would delete it as a child. Once detached it has no parent,
    // so the test deletes it itself.
    auto* tool = new TestForm("frmTool");
    tool->setParent(&owner, Qt::Tool);
    tool->setGeometry(40, 50, 200, 100);
    tool->show();
    lv::makeDetached(tool);
    EXPECT_EQ(tool->parentWidget(), nullptr);
    EXPECT_EQ(tool->windowType(), Qt::Window);
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(tool->geometry(), QRect(40, 50, 200, 100));
    delete tool;

    TestForm docked("frmDockedDetach");
    ASSERT_TRUE(lv::dockForm(&docked, lv::DockSite::find("pgMaster")));
    lv::makeDetached(&docked);
    EXPECT_TRUE(docked.isWindow());
    EXPECT_EQ(master->count(), 1);
}

TEST_F(DockingTest, OtherDragsAreLeftToTheWidget)
{
    // Stands for a widget with drag handling of its own. The data below has text but no form name,
    // so the site must let the event through; if it swallowed it, entered would stay 0.
    struct FileTarget : QTabWidget {
        int entered = 0;
        void dragEnterEvent(QDragEnterEvent* e) override
        {
            ++entered;
            e->acceptProposedAction();
        }
    } target;
    target.setObjectName("pgFiles");
    lv::DockSite site(&target);
    QMimeData mime;
    mime.setText("a file");
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    EXPECT_EQ(target.entered, 1);
    EXPECT_TRUE(enter.isAccepted());
}

TEST_F(DockingTest, GripSitsInTheMenuBarCorner)
{
    TestForm form("frmGrip");
    QToolButton* grip = lv::addDockGrip(&form);
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(form.menuBar()->cornerWidget(Qt::TopRightCorner), grip);
    EXPECT_TRUE(grip->objectName().startsWith("qt_")); // no component of the form's state
}

} // namespace

namespace {

TEST(WindowPlacement, WaylandSessionsStartOnX11UnlessAPlatformIsChosen)
{
    struct Case {
        const char* qpa;
        const char* session;
        const char* wayland;
        const char* display;
        const char* expected;
    };
    // The last two rows repeat the first with a platform already given in qpa. That choice wins
    // whatever it names, so xcb is not forced there.
    const Case cases[] = {
        {"", "wayland", "wayland-0", ":0", "xcb"},
        {"", "", "wayland-0", ":0", "xcb"},
        {"", "x11", "", ":0", ""},
        {"", "wayland", "wayland-0", "", ""}, // no X server to start on
        {"wayland", "wayland", "wayland-0", ":0", ""},
        {"offscreen", "wayland", "wayland-0", ":0", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lv::platformForWindowPlacement(c.qpa, c.session, c.wayland, c.display), QByteArray(c.expected))
            << c.qpa << "/" << c.session << "/" << c.display;
}

} // namespace
