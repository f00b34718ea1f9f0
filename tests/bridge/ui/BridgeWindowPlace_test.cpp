// The bridge window's place in the settings file (offscreen): a run in which
// it was never shown keeps none for it, one in which it was shown keeps where
// it stood, and a kept place smaller than its pages opens them whole where the
// screen has room. Saved through File > "Save Settings", shown by Ctrl+F10.

#include "bridge/BridgeHost.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "main/MainFixture.h"
#include "main/OwnFolders.h"
#include "shell/KestraBridgeHooks.h"
#include "util/IniFile.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

const QString kSection = QStringLiteral("frmKestraModule");

class BridgeWindowPlace : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        UseOwnFolders(Folder);
    }
    void TearDown() override
    {
        EndModule();
        MainTest::TearDown();
    }
    // A start: the main window shown offline, the bridge window made after it as the program makes it.
    TfrmMain* StartProgram()
    {
        InstallKestraBridge();
        TfrmMain* w = ShowOffline();
        KestraBridgeHooks.Create();
        return w;
    }
    // The end of the start: its settings saved by File > "Save Settings", its windows gone.
    void EndProgram(TfrmMain* w)
    {
        w->menus().item(QStringLiteral("mnuSaveSettings"))->trigger();
        EndModule();
        CloseWindow();
    }
    void EndModule()
    {
        if (KestraBridgeHooks.Destroy)
            KestraBridgeHooks.Destroy();
        KestraBridgeHooks = {};
        BridgeHost = {};
    }
    static void PressCtrlF10(TfrmMain* w)
    {
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_F10, Qt::ControlModifier);
        ASSERT_TRUE(frmKestraModule && frmKestraModule->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmKestraModule));
    }
    lv::IniFile Ini() const { return lv::IniFile(lv::SettingsBaseName + QStringLiteral(".ini")); }
};

TEST_F(BridgeWindowPlace, NeverShownKeepsNoPlaceShownKeepsItsOwn)
{
    EndProgram(StartProgram());
    for (const char* key : {"Top", "Left", "Width", "Height"})
        EXPECT_FALSE(Ini().valueExists(kSection, QString::fromLatin1(key))) << key;
    EXPECT_TRUE(Ini().sectionExists(kSection)) << "the rest of the section is written";

    TfrmMain* w = StartProgram();
    PressCtrlF10(w);
    frmKestraModule->move(120, 90);
    const QSize size = frmKestraModule->size();
    EndProgram(w);
    EXPECT_EQ(Ini().readInteger(kSection, QStringLiteral("Left"), -1), 120);
    EXPECT_EQ(Ini().readInteger(kSection, QStringLiteral("Top"), -1), 90);

    // Kept over a start that never shows it.
    EndProgram(StartProgram());
    EXPECT_EQ(Ini().readInteger(kSection, QStringLiteral("Left"), -1), 120);
    EXPECT_EQ(Ini().readInteger(kSection, QStringLiteral("Top"), -1), 90);
    EXPECT_EQ(Ini().readInteger(kSection, QStringLiteral("Width"), -1), size.width());
    EXPECT_EQ(Ini().readInteger(kSection, QStringLiteral("Height"), -1), size.height());
}

TEST_F(BridgeWindowPlace, PlaceKeptSmallerThanThePagesOpensThemWhole)
{
    {
        lv::IniFile ini = Ini();
        for (const auto& [key, value] : {std::pair{"Top", 0}, {"Left", 0}, {"Width", 300}, {"Height", 200}})
            ini.writeInteger(kSection, QString::fromLatin1(key), value);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = StartProgram();
    PressCtrlF10(w);
    const auto* area = frmKestraModule->findChild<QScrollArea*>(QStringLiteral("pgKestraScroll"));
    ASSERT_TRUE(area);
    const QSize room = frmKestraModule->screen()->availableGeometry().size();
    const QSize pages = area->widget()->sizeHint();
    // Each way the pages fit the screen, they are whole; else the window's frame fills the screen that way.
    if (pages.width() + area->verticalScrollBar()->sizeHint().width() < room.width())
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "scrolls sideways";
    else
        EXPECT_EQ(frmKestraModule->frameGeometry().width(), room.width());
    if (pages.height() + area->horizontalScrollBar()->sizeHint().height() < room.height())
        EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "scrolls down";
    else
        EXPECT_EQ(frmKestraModule->frameGeometry().height(), room.height());
    EXPECT_EQ(frmKestraModule->pos(), QPoint(0, 0)) << "the kept corner";
    EndProgram(w);
}

} // namespace
