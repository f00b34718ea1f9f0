#include "platform/ui/Docking.h"
#include "platform/ui/TestApp.h"
#include "platform/ui/WindowHelpers.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"

#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The dock keys a docked window writes bring it back to the same place, also
// while docking is locked; a place that is not there any more means "pgMaster".
TEST(DockState, DockKeysRoundTripThroughTheSettings)
{
    lvtest::ensureApp();
    QTabWidget master;
    master.setObjectName("pgMaster");
    lv::DockSite masterSite(&master);
    QTabWidget inner;
    inner.setObjectName("pgMain");
    lv::DockSite innerSite(&inner);
    QTabWidget host;
    host.setObjectName("pgPageControl");
    lv::DockSite hostSite(&host);
    lv::setDockHostFactory([&hostSite] { return &hostSite; });
    lv::setDockingLocked(true);

    struct Case {
        lv::DockSite* dockedIn;
        const char* storedSite; // written over the saved one when set
        lv::DockSite* restoredIn;
    };
    const Case cases[] = {
        {&masterSite, nullptr, &masterSite},
        {&innerSite, nullptr, &innerSite},
        {&hostSite, nullptr, &hostSite},
        {&innerSite, "pnlGone", &masterSite},
    };
    for (const Case& c : cases) {
        QMainWindow form;
        form.setObjectName("frmPopup");
        lv::IniFile ini;
        ASSERT_TRUE(lv::dockForm(&form, c.dockedIn));
        lv::SaveFormState(&form, ini);
        const QString name = c.dockedIn->name();
        EXPECT_TRUE(ini.readBool("frmPopup", "Docked", false)) << name.toStdString();
        EXPECT_EQ(ini.readString("frmPopup", "DockSite"), name);
        EXPECT_EQ(ini.readString("frmPopup", "DockParentClass"), "TTabSheet");
        if (c.storedSite)
            ini.writeString("frmPopup", "DockSite", c.storedSite);

        lv::floatForm(&form);
        ASSERT_TRUE(form.isWindow());
        EXPECT_TRUE(lv::LoadDockPlace(&form, ini)) << name.toStdString();
        EXPECT_EQ(lv::DockSite::holding(&form), c.restoredIn) << name.toStdString();
    }

    // Floating: "Docked" false, and loading leaves the window floating.
    QMainWindow floating;
    floating.setObjectName("frmFloating");
    lv::IniFile ini;
    lv::SaveFormState(&floating, ini);
    EXPECT_FALSE(ini.readBool("frmFloating", "Docked", true));
    EXPECT_FALSE(lv::LoadDockPlace(&floating, ini));
    EXPECT_TRUE(floating.isWindow());

    lv::setDockingLocked(false);
    lv::setDockHostFactory({});
}

} // namespace
