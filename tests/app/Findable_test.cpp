// Every window and page can be found on a fresh installation of the whole
// program: every menu shortcut fires its own item, the telemetry table opens
// its pane, the live sections stay reachable beside a window docked under
// the results, and the announcements leave the map its room.

#include "WholeProgram.h"

#include "main/ResultsGridView.h"
#include "platform/ui/Docking.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "telemetry/TelemetryTable.h"

#include <QListWidget>
#include <QMenuBar>
#include <QShortcut>
#include <QShortcutEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

#include <map>

namespace {

using Findable = WholeProgram;

// Takes every shortcut event the application dispatches and keeps what it
// reached, so that no command runs.
class ShortcutCatcher : public QObject {
public:
    struct Caught {
        QObject* Receiver = nullptr;
        bool Ambiguous = false;
    };
    ShortcutCatcher() { qApp->installEventFilter(this); }
    ~ShortcutCatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        Seen.push_back({watched, static_cast<QShortcutEvent*>(event)->isAmbiguous()});
        return true;
    }
    std::vector<Caught> Seen;
};

void Collect(const QList<QAction*>& actions, const QString& path, std::vector<std::pair<QString, QAction*>>& out)
{
    for (QAction* a : actions) {
        const QString here = path + QLatin1Char('/') + a->text();
        if (QMenu* sub = a->menu())
            Collect(sub->actions(), here, out);
        else if (!a->isSeparator() && !a->shortcut().isEmpty())
            out.emplace_back(here, a);
    }
}

// Each item with a shortcut on the menus, pressed on the main window, reaches
// that item (or the stand-in that keeps a hidden item's keys) and nothing else.
TEST_F(Findable, EveryMenuShortcutFiresItsOwnItem)
{
    TfrmMain* w = Start();
    QApplication::setActiveWindow(w);
    std::vector<std::pair<QString, QAction*>> items;
    Collect(w->menuBar()->actions(), QString(), items);
    ASSERT_GT(items.size(), 40u);
    int pressed = 0;
    for (const auto& [path, a] : items) {
        if (!a->isEnabled())
            continue; // a disabled item never fires
        SCOPED_TRACE(path.toStdString() + " " + a->shortcut().toString().toStdString());
        const QKeyCombination key = a->shortcut()[0];
        ShortcutCatcher catcher;
        QTest::keyClick(w, key.key(), key.keyboardModifiers());
        ++pressed;
        ASSERT_EQ(catcher.Seen.size(), 1u);
        EXPECT_FALSE(catcher.Seen[0].Ambiguous);
        QObject* r = catcher.Seen[0].Receiver;
        const auto* standIn = qobject_cast<QShortcut*>(r);
        EXPECT_TRUE(r == a || (standIn && standIn->key() == a->shortcut())) << r->metaObject()->className();
    }
    EXPECT_GT(pressed, 20);
    // Alt+W is the Window Manager's; the Windows menu has another letter.
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuWindowManager"))->shortcut(), QKeySequence(QStringLiteral("Alt+W")));
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuWindows"))->text().remove(QLatin1Char('&')), QStringLiteral("Windows"));
}

// "Start Audit" is one item, on the PopUps menu, hidden and disabled from start-up.
TEST_F(Findable, StartAuditIsOneHiddenItem)
{
    TfrmMain* w = Start();
    std::vector<std::pair<QString, QAction*>> items;
    std::function<void(const QList<QAction*>&, const QString&)> walk = [&](const QList<QAction*>& actions, const QString& path) {
        for (QAction* a : actions) {
            if (a->menu())
                walk(a->menu()->actions(), path + QLatin1Char('/') + a->text());
            else if (a->text() == QLatin1String("Start Audit"))
                items.emplace_back(path, a);
        }
    };
    walk(w->menuBar()->actions(), QString());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, QStringLiteral("/&PopUps"));
    EXPECT_EQ(items[0].second, w->menus().item(QStringLiteral("mnuStartAudit")));
    EXPECT_FALSE(items[0].second->isVisible());
    EXPECT_FALSE(items[0].second->isEnabled());
}

// Telemetry > Table on a fresh installation: docked under the results, whose
// pane start-up collapses; revealing it gives the pane a usable height.
TEST_F(Findable, TelemetryTableOpensItsCollapsedPane)
{
    TfrmMain* w = Start();
    ASSERT_TRUE(frmTelemetryTable);
    ASSERT_EQ(lv::dockSiteName(frmTelemetryTable), QStringLiteral("pgMain"));
    ASSERT_EQ(w->splLiveSplits->sizes().value(1), 0);
    w->menus().item(QStringLiteral("mnuTelemetryTable"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frmTelemetryTable->isVisible());
    EXPECT_GE(frmTelemetryTable->height(), 100);
    EXPECT_GE(w->splLiveSplits->sizes().value(1), 100);
    EXPECT_GE(w->splLiveSplits->sizes().value(0), 200) << "the results keep most of the window";

    // Hidden again and shown again: a pane the user sized keeps its size.
    w->splLiveSplits->setSizes({500, 150});
    const int before = w->splLiveSplits->sizes().value(1);
    w->menus().item(QStringLiteral("mnuTelemetryTable"))->trigger();
    w->menus().item(QStringLiteral("mnuTelemetryTable"))->trigger();
    EXPECT_EQ(w->splLiveSplits->sizes().value(1), before);
}

// With the telemetry table docked under the results, the live sections stay
// the page there: dragging the pane open shows them, the saved page is theirs,
// and File > Main brings them back after the table's page was picked.
TEST_F(Findable, LiveSectionsStayReachableBesideTheTelemetryTable)
{
    TfrmMain* w = Start();
    ASSERT_TRUE(frmTelemetryTable);
    ASSERT_EQ(w->pgMain->count(), 2);
    EXPECT_EQ(w->pgMain->currentIndex(), 0);
    w->splLiveSplits->setSizes({500, 250});
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->LiveSectionsShown());
    EXPECT_FALSE(frmTelemetryTable->isVisible());
    w->saveProgramSettings(nullptr);
    EXPECT_EQ(ProgramIni().readInteger(QStringLiteral("Layout"), QStringLiteral("MainPageTabIndex"), -1), 0);

    // The user picks the table's page, then File > Main.
    w->menus().item(QStringLiteral("mnuTelemetryTable"))->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(frmTelemetryTable->isVisible());
    EXPECT_FALSE(w->LiveSectionsShown());
    w->menus().item(QStringLiteral("mnuMain"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->pgMain->currentIndex(), 0);
    EXPECT_TRUE(w->LiveSectionsShown());

    // The next start opens on the live sections again.
    w->saveProgramSettings(nullptr);
    CloseWindow();
    DestroyStartupWindows();
    TfrmMain* again = Start();
    again->splLiveSplits->setSizes({500, 250});
    QCoreApplication::processEvents();
    EXPECT_EQ(again->pgMain->currentIndex(), 0);
    EXPECT_TRUE(again->LiveSectionsShown());
}

// A fresh installation: the announcements are a one-line bar under the map.
TEST_F(Findable, AnnouncementsLeaveTheMapItsRoom)
{
    TfrmMain* w = Start();
    EXPECT_LE(w->lstAnnouncements->height(), 40);
    EXPECT_GE(w->lstAnnouncements->height(), 8);
    EXPECT_GT(w->imgTrackmap->height(), 4 * w->lstAnnouncements->height());
    // A height the user chose comes back.
    w->splAnnouncements->setSizes({w->splAnnouncements->height() - 120, 120});
    w->saveProgramSettings(nullptr);
    EXPECT_EQ(ProgramIni().readInteger(QStringLiteral("Announcements"), QStringLiteral("WindowHeight"), -1), 120);
    CloseWindow();
    DestroyStartupWindows();
    TfrmMain* again = Start();
    EXPECT_NEAR(again->lstAnnouncements->height(), 120, 2);
}

} // namespace
