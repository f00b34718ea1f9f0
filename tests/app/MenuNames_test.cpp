// Every window's menus are a menu table: opened as the program opens them,
// each window finds every item its rows name and reports a name it lacks
// (which fails the test that looked it up) instead of handing back nothing.

#include "WholeProgram.h"

#include "analysis/DriveTimesReport.h"
#include "analysis/GraphAnalysis.h"
#include "analysis/StintReport.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "clocks/CustomWindow.h"
#include "main/WindowManager.h"
#include "popups/FlagTimes.h"
#include "popups/RunningOrderWindow.h"
#include "popups/TimeCard.h"
#include "scoreboard/ScoreboardWindow.h"
#include "setup/DatabasePage.h"
#include "setup/FuelEconomyPage.h"
#include "setup/TrackEditorPage.h"
#include "shell/KestraBridgeHooks.h"
#include "shell/MenuTable.h"
#include "shell/WindowKinds.h"
#include "telemetry/TelemetryTable.h"

#include <QAction>
#include <QApplication>

#include <functional>
#include <map>

namespace {

// Each window class with a menu, and how its table is reached.
struct TMenuOwner {
    const char* Class;
    // Gives null for a widget of another class, so the test can offer it any widget and skip those
    // that don't match.
    std::function<TMenuTable*(QWidget*)> Menus;
};

template <typename W>
TMenuOwner Owner(const char* name)
{
    // The cast is checked at run time against W, so an object of a class derived from W matches
    // too. The table is returned by address and still belongs to the window.
    return {name, [](QWidget* w) -> TMenuTable* {
                auto* window = dynamic_cast<W*>(w);
                return window ? &window->menus() : nullptr;
            }};
}

const std::vector<TMenuOwner>& Owners()
{
    // Built on the first call and then shared. The test counts windows under the Class text, so
    // two entries with the same text would hide one that was never opened.
    static const std::vector<TMenuOwner> owners = {
        Owner<TfrmMain>("TfrmMain"),
        Owner<TfrmWindowManager>("TfrmWindowManager"),
        Owner<TfrmTimeCard>("TfrmTimeCard"),
        Owner<TfrmFlagTimes>("TfrmFlagTimes"),
        Owner<TfrmRunningOrder>("TfrmRunningOrder"),
        Owner<TfrmStintReport>("TfrmStintReport"),
        Owner<TfrmDriveTimesReport>("TfrmDriveTimesReport"),
        Owner<TDatabasePage>("TDatabasePage"),
        Owner<TFuelEconomyPage>("TFuelEconomyPage"),
        Owner<TTrackEditorPage>("TTrackEditorPage"),
        Owner<TfrmKestraModule>("TfrmKestraModule"),
        Owner<TfrmGraphAnalysis>("TfrmGraphAnalysis"),
        Owner<TF7>("TF7"),
        Owner<TfrmTelemetryTable>("TfrmTelemetryTable"),
        Owner<TfrmCarTracker>("TfrmCarTracker"),
        Owner<TfrmCustomWindow>("TfrmCustomWindow"),
    };
    return owners;
}

class MenuNames : public WholeProgram {
protected:
    void TearDown() override
    {
        // The hook has to run before the next statement empties it, and before the base class
        // tears down the program.
        if (KestraBridgeHooks.Destroy)
            KestraBridgeHooks.Destroy();
        KestraBridgeHooks = {};
        WholeProgram::TearDown();
    }
};

TEST_F(MenuNames, EveryWindowFindsItsRowsAndReportsAnUnknownName)
{
    TfrmMain* w = Start();
    // Every kind, opened the way the program opens it; the time card, the
    // drive-times report and the bridge window through their menu items.
    for (const TWindowKind& kind : WindowKinds()) {
        SCOPED_TRACE(kind.Name);
        // Startup kinds already exist after Start() and are only looked up; the others are created
        // here. A null window is passed over, and the count at the end of the test reports a
        // listed class that never appeared.
        if (QWidget* window = kind.AtStartup ? StartupWindow(kind.Name) : CreateWindowOf(QString::fromLatin1(kind.Name), 1))
            window->show();
    }
    for (const char* name : {"mnuTimeCard", "mnuDriveTimes", "mnuStintReport"})
        w->menus().item(name)->trigger();
    if (KestraBridgeHooks.Create)
        KestraBridgeHooks.Create();
    w->menus().item("mnuKestraBridge")->trigger();

    std::map<std::string, int> found;
    // Hidden and child widgets are included, so a page inside another window is found without
    // being shown itself.
    for (QWidget* widget : QApplication::allWidgets()) {
        for (const TMenuOwner& owner : Owners()) {
            TMenuTable* table = owner.Menus(widget);
            if (!table)
                continue;
            SCOPED_TRACE(owner.Class);
            ++found[owner.Class];
            QStringList missing;
            // The handler holds a reference to this pass's list, so it must be replaced before the
            // list goes out of scope. The checks below are EXPECTs, which don't return early, so
            // the replacement is always reached.
            MissingMenuItemHandler() = [&missing](const QString& n) { missing << n; };
            for (const TMenuRow& row : table->rows()) {
                // Rows with an empty name have nothing to look up.
                if (*row.Name)
                    EXPECT_NE(table->item(row.Name), nullptr) << row.Name;
            }
            EXPECT_TRUE(missing.isEmpty()) << missing.join(u' ').toStdString();
            // Leaves only the four deliberate misses for the comparison below.
            missing.clear();
            EXPECT_EQ(table->item("mnuNoSuchItem"), nullptr);
            EXPECT_FALSE(table->checked("mnuNoSuchCheck"));
            EXPECT_EQ(table->menu("mnuNoSuchMenu"), nullptr);
            table->setChecked("mnuNoSuchOption", true);
            // List equality covers order and count: each of the four calls must report its name
            // exactly once, in the order called.
            EXPECT_EQ(missing, QStringList({QStringLiteral("mnuNoSuchItem"), QStringLiteral("mnuNoSuchCheck"),
                                            QStringLiteral("mnuNoSuchMenu"), QStringLiteral("mnuNoSuchOption")}));
            MissingMenuItemHandler() = [](const QString& n) { ADD_FAILURE() << "no menu item " << n.toStdString(); };
        }
    }
    // Indexing the map yields 0 for a class never met, so a window that failed to open fails here
    // instead of leaving its rows silently unchecked.
    for (const TMenuOwner& owner : Owners())
        EXPECT_GT(found[owner.Class], 0) << owner.Class << " was not opened";
}

} // namespace
