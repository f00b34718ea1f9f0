#include "MainFixture.h"

#include "main/DockHost.h"
#include "shell/StartupWindows.h"
#include "platform/ui/Docking.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTabWidget>

namespace {

class TestPopup : public QMainWindow
{
public:
    explicit TestPopup(const QString& name)
    {
        setObjectName(name);
        setWindowTitle(name);
        setCentralWidget(new QWidget(this));
        lv::markAsForm(this);
        lv::makeFloatingDockSite(this);
        lv::addDockGrip(this);
    }
};

class DockHost : public MainTest {
protected:
    void TearDown() override
    {
        delete frmDockHost;
        MainTest::TearDown();
    }

    static void Drop(QWidget* target, QWidget* form)
    {
        QMimeData mime;
        mime.setData(lv::kFormMimeType, form->objectName().toUtf8());
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
};

TEST(StartupWindowList, DockHostHasItsRow)
{
    EXPECT_FALSE(MissingStartupWindows().contains(QStringLiteral("frmDockHost")));
}

// The user unlocks docking in the Layout menu and drops one floating pop-up on
// another: both become tabs of the host, which takes the first one's place.
TEST_F(DockHost, DropOnAFloatingPopupUnderDockingUnlocked)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    ASSERT_TRUE(lv::dockingLocked()); // "Docking Locked" at every start
    TestPopup a(QStringLiteral("frmTestA"));
    a.setGeometry(100, 120, 500, 300);
    a.show();
    TestPopup b(QStringLiteral("frmTestB"));
    b.show();

    Drop(&a, &b);
    EXPECT_TRUE(a.isWindow());
    EXPECT_TRUE(b.isWindow());

    QAction* docking = w->menus().item(QStringLiteral("mnuDisableDocking"));
    docking->trigger();
    EXPECT_EQ(docking->text(), QStringLiteral("Docking Unlocked"));
    EXPECT_FALSE(lv::dockingLocked());
    Drop(&a, &b);
    ASSERT_NE(frmDockHost, nullptr);
    EXPECT_TRUE(frmDockHost->isVisible());
    EXPECT_EQ(frmDockHost->geometry(), QRect(100, 120, 500, 300));
    EXPECT_EQ(frmDockHost->pgPageControl->count(), 2);
    EXPECT_EQ(frmDockHost->windowTitle(), QStringLiteral("Lapvane"));
    EXPECT_TRUE(frmDockHost->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(frmDockHost->pgPageControl->tabPosition(), QTabWidget::South);

    // Locked again: nothing is dropped on the host and no tab leaves it.
    docking->trigger();
    EXPECT_TRUE(lv::dockingLocked());
    TestPopup c(QStringLiteral("frmTestC"));
    c.show();
    Drop(frmDockHost->pgPageControl, &c);
    EXPECT_TRUE(c.isWindow());
    EXPECT_FALSE(lv::undockForm(&b));
    EXPECT_EQ(frmDockHost->pgPageControl->count(), 2);

    // Unlocked: one of two leaves and the host stays; the last one leaves and it hides.
    docking->trigger();
    EXPECT_TRUE(lv::undockForm(&b));
    EXPECT_TRUE(frmDockHost->isVisible());
    EXPECT_TRUE(lv::undockForm(&a));
    EXPECT_FALSE(frmDockHost->isVisible());
    EXPECT_TRUE(a.isVisible() && a.isWindow());
    // Hiding as the last tab left does not change "Visible".
    EXPECT_TRUE(ProgramIni().readBool(QStringLiteral("frmDockHost"), QStringLiteral("Visible"), false));
}

// "Visible" follows every show and every close; a closed host stays hidden at
// the next start, a shown one comes back onto the desktop.
TEST_F(DockHost, VisibleFollowsShowAndCloseAcrossStarts)
{
    MakeWindow();
    ASSERT_NE(lv::dockHostSite(), nullptr); // the main window's factory makes it
    ASSERT_NE(frmDockHost, nullptr);
    EXPECT_FALSE(frmDockHost->isVisible());
    frmDockHost->show();
    EXPECT_TRUE(ProgramIni().readBool(QStringLiteral("frmDockHost"), QStringLiteral("Visible"), false));
    frmDockHost->close();
    EXPECT_FALSE(frmDockHost->isVisible());
    EXPECT_FALSE(ProgramIni().readBool(QStringLiteral("frmDockHost"), QStringLiteral("Visible"), true));

    delete frmDockHost; // program end writes its state
    ASSERT_EQ(frmDockHost, nullptr);
    lv::IniFile ini = ProgramIni();
    EXPECT_TRUE(ini.valueExists(QStringLiteral("frmDockHost"), QStringLiteral("Width")));
    frmDockHost = new TfrmDockHost();
    EXPECT_FALSE(frmDockHost->isVisible());
    delete frmDockHost;

    // Shown at the last start, and saved far off the desktop.
    const QRect desk = lv::desktopRect();
    ini = ProgramIni();
    ini.writeBool(QStringLiteral("frmDockHost"), QStringLiteral("Visible"), true);
    ini.writeInteger(QStringLiteral("frmDockHost"), QStringLiteral("Left"), desk.right() + 4000);
    ini.writeInteger(QStringLiteral("frmDockHost"), QStringLiteral("Top"), desk.top() - 3000);
    ASSERT_TRUE(ini.updateFile());
    frmDockHost = new TfrmDockHost();
    EXPECT_TRUE(frmDockHost->isVisible());
    EXPECT_TRUE(desk.contains(frmDockHost->pos())) << frmDockHost->x() << "," << frmDockHost->y();
    frmDockHost->move(desk.right() + 4000, desk.top());
    frmDockHost->hide();
    frmDockHost->show(); // every show brings it back
    EXPECT_TRUE(desk.contains(frmDockHost->pos()));
}

TEST_F(DockHost, HeightIsCappedAtTheWorkArea)
{
    MakeWindow();
    TfrmDockHost* host = new TfrmDockHost();
    frmDockHost = host;
    host->show();
    host->resize(host->width(), 20000);
    // The frame at most 15 pixels past the free area.
    const QMargins frame = lv::frameMargins(host);
    const int limit = host->screen()->availableGeometry().height() + 15 - frame.top() - frame.bottom();
    EXPECT_EQ(host->maximumHeight(), limit);
    EXPECT_LE(host->height(), limit);
}

// A settings file that cannot be written is reported, not thrown.
TEST_F(DockHost, UnwritableSettingsFileIsReported)
{
    MakeWindow();
    frmDockHost = new TfrmDockHost();
    const QString file = lv::SettingsBaseName + QStringLiteral(".ini");
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file should be
    frmDockHost->show();
    ASSERT_FALSE(Messages.isEmpty());
    EXPECT_TRUE(Messages.last().contains(QStringLiteral("settings"))) << Messages.last().toStdString();
    QDir(file).removeRecursively();
}

} // namespace
