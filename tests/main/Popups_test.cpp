// The main window as the hub of the pop-ups, through its real menus, with
// recording test forms in the factory rows of the window registry.

#include "MainFixture.h"

#include "main/DockHost.h"
#include "main/PopupLayout.h"
#include "shell/StartupWindows.h"
#include "shell/WindowKinds.h"
#include "model/Registry.h"
#include "platform/SVATimer.h"
#include "platform/ui/Docking.h"
#include "platform/ui/WindowHelpers.h"

#include <QMenu>
#include <QTabWidget>

#include <map>

namespace {

// What the hub asked of a window.
struct Calls {
    QStringList Log;
};
// The window callbacks live in the registry and can't belong to one fixture object, so they reach
// the running test's log through this pointer. They use it without a null check: it is set before
// the first window is made and cleared only after the last one is gone.
Calls* g_calls = nullptr;

class TRecordingForm : public QWidget {
public:
    explicit TRecordingForm(const QString& kind, int n) : QWidget(nullptr, Qt::Window)
    {
        // The layout tests count on this size: a 2 x 2 block of these forms measures 400 x 300,
        // and the expected corner positions follow from that.
        resize(200, 150);
        // Offscreen, a window shown and freed at once may still be owed its activation.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setProperty("kind", kind);
        setProperty("instance", n);
    }
    // The last car the hub assigned, or "?" if it told the window to ask for one.
    QString CarNo;
    bool AutoSwitch = true;
};

// Builds a registry row whose callbacks write each call to g_calls or store it in the form. The
// same row serves all the kinds; only the name, menu item, settings section and instance policy
// differ.
TWindowKind recordingRow(const char* name, const char* item, const char* section, TInstancePolicy policy)
{
    TWindowKind k {.Name = name, .MenuItem = item, .SettingsSection = section, .Instances = policy};
    // Create runs long after this function has returned, so the lambda captures its own QString
    // copy of the name.
    const QString kind = QString::fromLatin1(name);
    k.Create = [kind](int n) { return new TRecordingForm(kind, n); };
    k.SetupColumns = [](QWidget* w) { g_calls->Log << QStringLiteral("SetupColumns ") + w->objectName(); };
    k.LoadSettings = [](QWidget* w, const QString& file, const QString& section) {
        // Only the bare file name is logged, as the folder differs from test to test. An entry
        // reads "LoadSettings F7_2 lapvane.ini TimingWindow_2": object name, file, section. An
        // empty object name leaves two spaces in a row.
        g_calls->Log << QStringLiteral("LoadSettings ") + w->objectName() + u' ' + QFileInfo(file).fileName() + u' '
                + section;
        // A window saved docked goes back to its place.
        lv::IniFile ini(file);
        // Without a saved "Docked" value the window stays floating, so only a test that writes
        // that key beforehand sees windows dock as they open.
        if (ini.readBool(section, QStringLiteral("Docked"), false))
            lv::restoreDockPlace(w, true, ini.readString(section, QStringLiteral("DockSite")));
    };
    k.SetCarNo = [](QWidget* w, const QString& car, bool ask) {
        static_cast<TRecordingForm*>(w)->CarNo = ask ? QStringLiteral("?") : car;
    };
    k.SetAutoSwitch = [](QWidget* w, bool on) { static_cast<TRecordingForm*>(w)->AutoSwitch = on; };
    return k;
}

// Runs each test against an offline main window with three recording kinds registered. Menu
// commands go through Trigger, prompts are answered from Answer, and the results are read from the
// window lists, the forms and the call log.
class Popups : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        // The pointer is set before any menu command can open a window, because the row callbacks
        // write through it at once.
        g_calls = &calls;
        RegisterWindowKind(recordingRow("Scoreboard", "mnuScoreboard", "TimingWindow_", TInstancePolicy::Many));
        RegisterWindowKind(recordingRow("Clock", "mnuAddCustom", "Clock_", TInstancePolicy::Many));
        RegisterWindowKind(recordingRow("TelemDisplay", "mnuAddTelemDisplay", "", TInstancePolicy::Many));
        W = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
        W->show();
        // A fixed desktop makes the expected positions independent of the machine's screen: a 400
        // x 300 block centred on it starts at (760, 390).
        W->TelemetryDesktop = QRect(0, 0, 1920, 1080);
        // The handler reads Answer at the moment of the prompt, so a test sets Answer first and
        // then triggers the command.
        W->Dialogs.InputText = [this](const QString&, const QString&, const QString&) { return std::optional<QString>(Answer); };
    }
    // The order matters. Pop-ups close while the main window still exists, their deferred deletion
    // is carried out, and only then does the main window go. The rows and g_calls follow, since a
    // window still alive could call back into the log.
    void TearDown() override
    {
        W->CloseAllPopups(nullptr);
        QCoreApplication::processEvents();
        // Outside a running event loop processEvents leaves deleteLater requests pending, so they
        // are flushed explicitly here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CloseWindow();
        for (const char* name : {"Scoreboard", "Clock", "TelemDisplay"}) {
            // The registry outlives the test, so each row is copied, stripped of its factory and
            // registered again under the same name. The lookup result is used unchecked because
            // SetUp has registered all three names. A test that adds another kind has to clean up
            // its row itself.
            TWindowKind k = *FindWindowKind(QString::fromLatin1(name));
            k.Create = {};
            RegisterWindowKind(k);
        }
        g_calls = nullptr;
        MainTest::TearDown();
    }
    // The name has to be an existing menu item, as the pointer isn't checked. An action that was
    // explicitly disabled ignores trigger(), so such items must be enabled first.
    void Trigger(const char* name) { W->menus().item(QString::fromLatin1(name))->trigger(); }
    void AddCars(int n)
    {
        for (int i = 1; i <= n; ++i)
            FindOrAddCompetitor(QString::number(i), -1, true);
    }
    // The cars come in the order of the window list, not by screen position. Every entry must be a
    // live window made by a recording row, since the pointer is cast and read without a check.
    QStringList DisplayCars()
    {
        QStringList cars;
        for (const QPointer<QWidget>& w : WindowsOf(QStringLiteral("TelemDisplay")))
            cars << static_cast<TRecordingForm*>(w.data())->CarNo;
        return cars;
    }

    Calls calls;
    TfrmMain* W = nullptr;
    QString Answer;
};

} // namespace

TEST_F(Popups, ScoreboardsOpenNumberedAndReuseTheLowestHiddenSlot)
{
    // Three triggers fill slots 0, 1 and 2. The slot number shows up in the object name, in the
    // Tag property and in the settings section, which is how a window finds its own settings
    // again.
    for (int k = 0; k < 3; ++k)
        Trigger("mnuScoreboard");
    ASSERT_EQ(WindowsOf(QStringLiteral("Scoreboard")).size(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(WindowsOf(QStringLiteral("Scoreboard"))[k]->objectName(), QStringLiteral("F7_") + QString::number(k));
        EXPECT_EQ(WindowsOf(QStringLiteral("Scoreboard"))[k]->property("Tag").toInt(), k);
        EXPECT_TRUE(WindowsOf(QStringLiteral("Scoreboard"))[k]->isVisible());
    }
    EXPECT_TRUE(calls.Log.contains(QStringLiteral("LoadSettings F7_2 lapvane.ini TimingWindow_2")));

    QWidget* second = WindowsOf(QStringLiteral("Scoreboard"))[1];
    second->hide();
    // With the log emptied, the comparison at the end covers the reopening alone.
    calls.Log.clear();
    // Checking this item between the two openings shows that a reused window reads its settings
    // afresh: the file changes from lapvane.ini to lapvane_RaceOval.ini, while section
    // TimingWindow_1 stays with the slot.
    W->menus().setChecked(QStringLiteral("mnuRaceOval"), true);
    Trigger("mnuScoreboard");
    EXPECT_EQ(WindowsOf(QStringLiteral("Scoreboard")).size(), 3);
    EXPECT_EQ(WindowsOf(QStringLiteral("Scoreboard"))[1].data(), second);
    EXPECT_TRUE(second->isVisible());
    // An exact comparison, so it also fixes the order: columns are set up before the settings are
    // loaded, and each happens once.
    EXPECT_EQ(calls.Log, (QStringList {QStringLiteral("SetupColumns F7_1"),
                                       QStringLiteral("LoadSettings F7_1 lapvane_RaceOval.ini TimingWindow_1")}));
}

TEST_F(Popups, IncludeAllCarsLaysOutDisplaysForTheFirstCars)
{
    AddCars(10);
    // "3x2" means 3 columns by 2 rows, so 6 of the 10 cars get a display. The second pass, with a
    // capital X, must again end at 6 windows and not 12.
    for (const char* answer : {"3x2", "3X2"}) {
        Answer = QString::fromLatin1(answer);
        Trigger("mnuTelemetryAllCars");
        ASSERT_EQ(WindowsOf(QStringLiteral("TelemDisplay")).size(), 6) << answer;
        EXPECT_EQ(DisplayCars(), (QStringList {"1", "2", "3", "4", "5", "6"})) << answer;
        // Windows are counted by their top edge: two distinct y values with three windows each
        // prove the 3 x 2 grid without fixing exact coordinates.
        std::map<int, int> perRow;
        for (const QPointer<QWidget>& w : WindowsOf(QStringLiteral("TelemDisplay")))
            ++perRow[w->y()];
        EXPECT_EQ(perRow.size(), 2u) << answer;
        for (const auto& [y, n] : perRow)
            EXPECT_EQ(n, 3) << answer;
    }
    // A copy of the list, so that the comparison after the rejected "0x3" would notice a window
    // added, closed or replaced.
    const QList<QPointer<QWidget>> before = WindowsOf(QStringLiteral("TelemDisplay"));
    Answer = QStringLiteral("0x3");
    Trigger("mnuTelemetryAllCars");
    EXPECT_EQ(Messages.last(), QStringLiteral("Invalid Columns (0) and Rows (3)"));
    EXPECT_EQ(WindowsOf(QStringLiteral("TelemDisplay")), before);

    // An answer without an "x" is taken as one car number and adds a seventh display next to the
    // six. Car 12 isn't among the ten cars added above, yet its display opens, with auto switching
    // off so that it stays on that car.
    Answer = QStringLiteral("12");
    Trigger("mnuTelemetryAllCars");
    ASSERT_EQ(WindowsOf(QStringLiteral("TelemDisplay")).size(), 7);
    auto* one = static_cast<TRecordingForm*>(WindowsOf(QStringLiteral("TelemDisplay")).last().data());
    EXPECT_EQ(one->CarNo, QStringLiteral("12"));
    EXPECT_FALSE(one->AutoSwitch);

    // Far more than cars: capped by the field, no overflow.
    Answer = QStringLiteral("99999x99999");
    // 99999 times 99999 is 9,999,800,001, more than a 32-bit int can hold. The expected count is
    // 10, one window for each car in the field.
    Trigger("mnuTelemetryAllCars");
    EXPECT_EQ(WindowsOf(QStringLiteral("TelemDisplay")).size(), 10);

    // Text that isn't a number reads as 0, so both the width and the height are refused and appear
    // as 0 in the message.
    Answer = QStringLiteral("abc x 0");
    Trigger("mnuSetWindowSize");
    EXPECT_EQ(Messages.last(), QStringLiteral("Invalid Size (Width:0 Height:0)"));
}

TEST(PopupLayout, BlocksAreLaidOutByTheAlignmentItem)
{
    const QRect desktop(0, 0, 1920, 1080);
    // Four 200 x 150 frames forming a 400 x 300 block at the origin. Aligning moves the block as a
    // whole, so checking the first and last frame is enough to place it.
    const std::vector<QRect> four {{0, 0, 200, 150}, {200, 0, 200, 150}, {0, 150, 200, 150}, {200, 150, 200, 150}};
    struct Case {
        TTelemetryAlignment A;
        QPoint First;
        QPoint Last;
    };
    // For Center the margins are (1920 - 400) / 2 = 760 and (1080 - 300) / 2 = 390. For the right
    // and bottom edges the block starts at 1920 - 400 = 1520 and 1080 - 300 = 780. The last frame
    // is always 200 right of and 150 below the first.
    const Case cases[] = {
        {TTelemetryAlignment::TopLeft, {0, 0}, {200, 150}},
        {TTelemetryAlignment::Center, {760, 390}, {960, 540}},
        {TTelemetryAlignment::TopRight, {1520, 0}, {1720, 150}},
        {TTelemetryAlignment::BottomLeft, {0, 780}, {200, 930}},
        {TTelemetryAlignment::BottomRight, {1520, 780}, {1720, 930}},
    };
    for (const Case& c : cases) {
        const std::vector<QRect> r = AlignTelemetryBlock(desktop, four, c.A);
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r.front().topLeft(), c.First) << int(c.A);
        EXPECT_EQ(r.back().topLeft(), c.Last) << int(c.A);
        EXPECT_EQ(r.back().size(), QSize(200, 150));
    }
    // "div" rounds toward zero: an odd margin leaves the block a pixel left of centre.
    EXPECT_EQ(AlignTelemetryBlock(QRect(0, 0, 401, 301), {{0, 0, 200, 150}}, TTelemetryAlignment::Center).front().topLeft(),
              QPoint(100, 75));
    // Three per row in the grid, a new row after every third.
    const std::vector<QRect> grid = TelemetryGridLayout(desktop, std::vector<QSize>(4, QSize(100, 50)), 3);
    // Index 2 is the third column of the first row, x = 2 * 100. Index 3 starts the second row,
    // back at x = 0 and one height of 50 down.
    EXPECT_EQ(grid[2].topLeft(), QPoint(200, 0));
    EXPECT_EQ(grid[3].topLeft(), QPoint(0, 50));
    int a = 0, b = 0;
    // The return value tells a pair from a single value: "12" gives false, while " 3X2 " is
    // accepted despite the blanks and the capital X.
    EXPECT_FALSE(ReadTelemetryPair(QStringLiteral("12"), a, b));
    EXPECT_TRUE(ReadTelemetryPair(QStringLiteral(" 3X2 "), a, b));
    EXPECT_EQ(std::pair(a, b), std::pair(3, 2));
}

// A pop-up's first place: centred on the main window, never over its menu
// bar, on the screen, and a step down and right of a window already there.
TEST(PopupLayout, FirstPlaceOfAPopupWithoutOneOfItsOwn)
{
    const QRect screen(0, 0, 1920, 1040);
    const QRect main(100, 50, 1280, 800); // its menu bar ends at y = 100
    struct Case {
        const char* What;
        QRect Main;
        QSize Size;
        std::vector<QPoint> Taken;
        QPoint Place;
    };
    // Centring gives 100 + (1280 - 400) / 2 = 540 and 50 + (800 - 300) / 2 = 300. Each corner
    // already taken moves the place by 24 both ways, and the list of two is given in reverse to
    // show that its order doesn't matter. Off the right edge, 1700 + 440 = 2140 is pulled back to
    // 1920 - 400 = 1520. A height of 1200 would centre at y = -150, so the menu's lower edge at
    // 100 takes over, even though the window then runs past the bottom of the screen.
    const Case cases[] = {
        {"centred", main, {400, 300}, {}, {540, 300}},
        {"odd margin rounds toward zero", main, {401, 301}, {}, {539, 299}},
        {"taller than the main window: below the menu", main, {400, 900}, {}, {540, 100}},
        {"beside a window on that corner", main, {400, 300}, {{540, 300}}, {564, 324}},
        {"past two windows", main, {400, 300}, {{564, 324}, {540, 300}}, {588, 348}},
        {"main window off the right edge", QRect(1700, 50, 1280, 800), {400, 300}, {}, {1520, 300}},
        {"wider than the screen: the left edge wins", main, {2500, 300}, {}, {0, 300}},
        {"taller than the screen: the menu stays uncovered", main, {400, 1200}, {}, {540, 100}},
    };
    for (const Case& c : cases) {
        // The menu bar is taken as 50 high and moves with the main window of the case, which gives
        // y = 100 for both main windows used.
        const int menuBottom = c.Main.top() + 50;
        EXPECT_EQ(FirstPopupPlace(c.Main, menuBottom, c.Size, screen, c.Taken), c.Place) << c.What;
    }
}

// A window made whole on a screen: shrunk to it but not below its smallest
// frame, then moved in, the left and top edges winning.
TEST(PopupLayout, FrameFittedOnTheScreen)
{
    const QRect screen(0, 0, 1366, 768);
    struct Case {
        const char* What;
        QRect Frame;
        QSize Minimum;
        QRect Fitted;
    };
    // The frame that is too tall is cut from 844 to 768 and must then move up from 21 to 0. Off
    // the bottom right, 1366 - 400 = 966 and 768 - 300 = 468. In the last case the minimum
    // enlarges the 900 x 700 frame to 1500 x 900; 1366 - 1500 would put the left edge at -134, so
    // it is held at 0.
    const Case cases[] = {
        {"already on the screen", {100, 50, 400, 300}, {100, 100}, {100, 50, 400, 300}},
        {"taller than the screen", {144, 21, 996, 844}, {200, 200}, {144, 0, 996, 768}},
        {"off the bottom right", {1200, 600, 400, 300}, {100, 100}, {966, 468, 400, 300}},
        {"above and left of the screen", {-50, -20, 400, 300}, {100, 100}, {0, 0, 400, 300}},
        {"smallest size larger than the screen: the top left shows", {300, 40, 900, 700}, {1500, 900}, {0, 0, 1500, 900}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitFrameOnScreen(c.Frame, c.Minimum, screen), c.Fitted) << c.What;
}

TEST_F(Popups, ToggleRevealsADockedFormAndTogglesAFloatingOne)
{
    auto* owned = new TRecordingForm(QStringLiteral("test"), 0);
    TRecordingForm& form = *owned;
    form.setObjectName(QStringLiteral("frmTest"));
    lv::DockSite* host = DockHostSite();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(lv::dockForm(&form, host));
    // The host window is hidden first, so that the toggle has to bring back the window as well as
    // select the form's page.
    host->widget()->window()->hide();
    W->TogglePopupForm(&form);
    QCoreApplication::processEvents(); // the host's activation, while it lives
    EXPECT_TRUE(host->widget()->window()->isVisible());
    EXPECT_EQ(host->tabWidget()->currentWidget(), host->pageOf(&form));
    EXPECT_TRUE(form.isVisible());
    W->TogglePopupForm(&form);
    EXPECT_TRUE(form.isVisible()); // a tab is only revealed, never hidden

    lv::floatForm(&form);
    // The form is shown explicitly, so the next toggle has a visible floating window to hide.
    form.show();
    W->TogglePopupForm(&form);
    EXPECT_FALSE(form.isVisible());
    W->TogglePopupForm(&form);
    EXPECT_TRUE(form.isVisible());
    host->widget()->window()->hide();
    owned->deleteLater();
    QCoreApplication::processEvents();
}

TEST_F(Popups, UndockAllAndTheWindowsMenu)
{
    // The docking lock is set by a free function and not on the main window, so a test that opens
    // it closes it again at its end.
    lv::setDockingLocked(false);
    Trigger("mnuScoreboard");
    Trigger("mnuScoreboard");
    QWidget* docked = WindowsOf(QStringLiteral("Scoreboard"))[0];
    QWidget* floating = WindowsOf(QStringLiteral("Scoreboard"))[1];
    ASSERT_TRUE(lv::dockForm(docked, lv::DockSite::find(QStringLiteral("pgMaster"))));
    // The two pages are the main tab and the docked board. With a second page present the main tab
    // is visible, so the user can get back to it.
    EXPECT_EQ(W->pgMaster->count(), 2);
    EXPECT_TRUE(W->pgMaster->isTabVisible(W->pgMaster->indexOf(W->tabMain)));

    QMenu* windows = W->menus().item(QStringLiteral("mnuWindows"))->menu();
    // The menu is never opened here, so the list is refreshed by a direct call. The "windowItem"
    // property marks the entries made for windows and separates them from the menu's fixed
    // commands, which must survive the refresh.
    W->updateWindowsList(nullptr);
    QStringList listed;
    for (QAction* a : windows->actions()) {
        if (a->property("windowItem").toBool())
            listed << a->text();
    }
    EXPECT_TRUE(listed.contains(floating->objectName()));
    EXPECT_FALSE(listed.contains(docked->objectName()));
    EXPECT_FALSE(listed.contains(QStringLiteral("Main")));
    EXPECT_NE(W->menus().item(QStringLiteral("mnuResetWindowLocations")), nullptr);
    EXPECT_TRUE(windows->actions().contains(W->menus().item(QStringLiteral("mnuResetWindowLocations"))));

    Trigger("mnuUndockAll");
    // A docked form is a child widget inside the tab control; isWindow() turns true only once it
    // is a top-level window again.
    EXPECT_TRUE(docked->isWindow());
    EXPECT_EQ(W->pgMaster->count(), 1);
    lv::setDockingLocked(true);
}

TEST_F(Popups, ADockedScoreboardReturnsToItsPageAtTheNextStart)
{
    // The places are saved to disk before the boards open, because the row's LoadSettings opens
    // the ini file anew by its name. Slot 0 reads TimingWindow_0 and goes to pgMain; slot 1 reads
    // TimingWindow_1 and goes to pgMaster.
    lv::IniFile ini = ProgramIni();
    ini.writeBool(QStringLiteral("TimingWindow_0"), QStringLiteral("Docked"), true);
    ini.writeString(QStringLiteral("TimingWindow_0"), QStringLiteral("DockSite"), QStringLiteral("pgMain"));
    ini.writeBool(QStringLiteral("TimingWindow_1"), QStringLiteral("Docked"), true);
    ini.writeString(QStringLiteral("TimingWindow_1"), QStringLiteral("DockSite"), QStringLiteral("pgMaster"));
    ASSERT_TRUE(ini.updateFile());
    Trigger("mnuScoreboard");
    Trigger("mnuScoreboard");
    ASSERT_EQ(WindowsOf(QStringLiteral("Scoreboard")).size(), 2);
    // holding() is asserted non-null first, as the name checks below go straight through its
    // result.
    ASSERT_NE(lv::DockSite::holding(WindowsOf(QStringLiteral("Scoreboard"))[0]), nullptr);
    ASSERT_NE(lv::DockSite::holding(WindowsOf(QStringLiteral("Scoreboard"))[1]), nullptr);
    EXPECT_EQ(lv::DockSite::holding(WindowsOf(QStringLiteral("Scoreboard"))[0])->name(), QStringLiteral("pgMain"));
    EXPECT_EQ(lv::DockSite::holding(WindowsOf(QStringLiteral("Scoreboard"))[1])->name(), QStringLiteral("pgMaster"));
    // pgMain starts collapsed, not hidden: dragging the splitter shows what docks there.
    EXPECT_FALSE(W->pgMain->isHidden());
}

TEST_F(Popups, CommandsWithoutTheirWindowDoNothing)
{
    // No map row, no legend, no setup window: nothing happens.
    for (const char* name : {"mnuAddMap", "mnuMapLegend", "mnuTrackEditor", "mnuSetFuelEconomy", "mnuFixMap", "est1"})
        Trigger(name);
    // Here the row stays registered but has no factory, and the command must cope with that by
    // opening nothing.
    TWindowKind clock = *FindWindowKind(QStringLiteral("Clock"));
    clock.Create = {};
    RegisterWindowKind(clock);
    Trigger("mnuAddCustom");
    EXPECT_TRUE(WindowsOf(QStringLiteral("Clock")).isEmpty());
    EXPECT_EQ(W->menus().item(QStringLiteral("mnuScoreboard"))->shortcut(), QKeySequence(QStringLiteral("F7")));
    EXPECT_EQ(W->menus().item(QStringLiteral("mnuTelemetryAllCars"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+T")));
    EXPECT_TRUE(W->menus().checked(QStringLiteral("mnuTelemetryTopLeft")));
}

// A window dropped on pgMaster is shown to the map's hook (a map loses its
// border there); "Main" shows its tab only beside another page.
TEST_F(Popups, DropOnMasterTellsTheMapAndKeepsTheMainTab)
{
    QList<QWidget*> dropped;
    // The hook is global and captures a local list by reference, so it has to be emptied before
    // the test returns.
    TrackMapHooks.DroppedOnMaster = [&dropped](QWidget* w) { dropped << w; };
    lv::setDockingLocked(false);
    Trigger("mnuScoreboard");
    QWidget* board = WindowsOf(QStringLiteral("Scoreboard"))[0];
    ASSERT_TRUE(lv::dockForm(board, lv::DockSite::find(QStringLiteral("pgMaster"))));
    EXPECT_EQ(dropped, QList<QWidget*> {board});
    EXPECT_TRUE(W->pgMaster->isTabVisible(W->pgMaster->indexOf(W->tabMain)));
    Trigger("mnuUndockAll");
    EXPECT_EQ(W->pgMaster->currentWidget(), W->tabMain);
    TrackMapHooks.DroppedOnMaster = {};
    lv::setDockingLocked(true);
}

// Clock windows linked to the map follow the main window's moves (and Help >
// Test) only while the refresh runs and the map draws in the main window.
TEST_F(Popups, LinkedClocksFollowTheMainWindow)
{
    QStringList moved;
    TWindowKind clock = *FindWindowKind(QStringLiteral("Clock"));
    // Each call records the Tag of the window, which is its slot number, so the log shows which
    // clocks were moved and in what order.
    clock.UpdateLinkedPosition = [&moved](QWidget* w) { moved << QString::number(w->property("Tag").toInt()); };
    RegisterWindowKind(clock);
    bool inMain = true;
    TrackMapHooks.MapExists = [] { return true; };
    TrackMapHooks.MapDrawsInMainWindow = [&inMain] { return inMain; };
    Trigger("mnuAddCustom");
    Trigger("mnuAddCustom");
    Trigger("mnuAddCustom");
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 3);
    // The two spaces after "LoadSettings" are intended: a clock has no object name when its
    // settings are loaded.
    EXPECT_EQ(calls.Log.last(), QStringLiteral("LoadSettings  lapvane.ini Clock_2"));
    // Hiding the middle clock makes the expected list "0", "2": a hidden window keeps its slot but
    // isn't moved.
    WindowsOf(QStringLiteral("Clock"))[1]->hide();

    Trigger("est1");
    EXPECT_EQ(moved, (QStringList {QStringLiteral("0"), QStringLiteral("2")}));
    moved.clear();
    W->move(W->pos() + QPoint(20, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(moved, (QStringList {QStringLiteral("0"), QStringLiteral("2")}));

    moved.clear();
    // The two conditions are tried one at a time. First the map draws elsewhere while the refresh
    // runs; then inMain is set back and the refresh timer is off. The single check at the end
    // covers both, as neither trigger may add an entry.
    inMain = false; // the map in a window of its own: clocks follow that window
    Trigger("est1");
    inMain = true;
    W->tmrDisplay->setEnabled(false);
    Trigger("est1");
    W->tmrDisplay->setEnabled(true);
    EXPECT_TRUE(moved.isEmpty());
    TrackMapHooks.MapExists = {};
    TrackMapHooks.MapDrawsInMainWindow = {};
    // TearDown empties only the factory of this row. The callback holds a reference to the local
    // list, so it is removed here.
    clock.UpdateLinkedPosition = {};
    RegisterWindowKind(clock);
}

// PopUps > Add Map: "Map_" + i in the first empty or hidden slot, its
// settings from section "Map_" + i.
TEST_F(Popups, AddMapFillsTheFirstFreeSlot)
{
    TWindowKind map = recordingRow("Map", "mnuAddMap", "Map_", TInstancePolicy::Many);
    RegisterWindowKind(map);
    QAction* add = W->menus().item(QStringLiteral("mnuAddMap"));
    EXPECT_EQ(add->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+M")));
    add->setEnabled(true); // hidden and disabled from start-up on
    add->trigger();
    add->trigger();
    ASSERT_EQ(WindowsOf(QStringLiteral("Map")).size(), 2);
    EXPECT_EQ(WindowsOf(QStringLiteral("Map"))[1]->objectName(), QStringLiteral("Map_1"));
    EXPECT_EQ(WindowsOf(QStringLiteral("Map"))[1]->windowTitle(), QStringLiteral("Track Map 1"));
    EXPECT_EQ(calls.Log.last(), QStringLiteral("LoadSettings Map_1 lapvane.ini Map_1"));
    QWidget* first = WindowsOf(QStringLiteral("Map"))[0];
    first->hide();
    add->trigger();
    EXPECT_EQ(WindowsOf(QStringLiteral("Map")).size(), 2);
    EXPECT_TRUE(first->isVisible());
    // The windows are deleted at once. The list holds QPointers, which turn null by themselves, so
    // the slots are left empty. The row is then stripped of its factory here, since TearDown
    // doesn't cover "Map".
    for (QPointer<QWidget>& w : WindowsOf(QStringLiteral("Map")))
        delete w.data();
    map.Create = {};
    RegisterWindowKind(map);
}

// The hub's menu items with their captions and shortcuts; the items without
// an action in this program do nothing when clicked; start-up's visibility
// of the PopUps items holds.
TEST_F(Popups, MenuItemsOfTheHub)
{
    struct Row {
        const char* Name;
        const char* Caption;
        const char* Shortcut;
        // True for the items that are safe to click in a loop because nothing may come of it; the
        // others are checked for caption and shortcut only.
        bool NoAction;
    };
    const Row rows[] = {
        {"mnuPitWindows", "Pit Windows", "Ctrl+Shift+F2", true},
        {"mnuFastestSplits", "Best Splits", "F1", true},
        {"mnuTrapSpeeds", "Trap Speeds", "F2", true},
        {"mnuPitStopAnalysis", "Pit Stop Analysis", "Shift+F2", true},
        {"mnuLapTimes", "Lap Times", "F3", true},
        {"mnuFastestLaps", "Best Laps", "F4", true},
        {"mnuTimeCard", "Time Card", "F6", false},
        {"mnuCompare2Laps", "Compare 2 Laps", "Shift+F6", true},
        {"mnuScoreboard", "Scoreboard", "F7", false},
        {"mnuLapChart", "Lap Chart", "F8", true},
        {"mnuRunningOrder", "Running Order", "F9", false},
        {"mnuLineChart", "Line Chart \xCE\xB2", "Shift+F9", true},
        {"mnuLineAudit", "Line Audit", "Ctrl+F9", true},
        {"mnuStartAudit", "Start Audit", "Ctrl+Shift+F9", true},
        {"mnuDriveTimes", "Drive Times", "Ctrl+F2", true},
        {"mnuStintReport", "Stint Report", "Alt+F2", true},
        {"mnuDriverPerformanceReport", "Driver Performance Report", "Ctrl+F4", true},
        {"mnuPitLaneMonitor", "Pit Lane Monitor", "Alt+F9", true},
        {"mnuFlagTimes", "Flag Times", "Ctrl+F3", false},
        {"mnuRestartAnalysis", "Restart Analysis", "", true},
        {"mnuAddGraph", "Add Graph", "Ctrl+Shift+F3", true},
        {"mnuLapGraph", "Lap Chart Graph", "Shift+F7", true},
        {"mnuAddMap", "Add Map", "Ctrl+Alt+M", false},
        {"mnuLinearMap", "Linear Map \xCE\xB2", "Ctrl+Alt+F9", true},
        {"mnuFastestSplitsMap", "Best Splits Map", "Shift+F1", true},
        {"mnuBestRollingLapMap", "Best Rolling Lap Map", "Ctrl+Shift+F1", true},
        {"mnuBestLapMap", "Best Lap Map", "Shift+F4", true},
        {"mnuAddCustom", "Add Custom Popup", "Ctrl+Alt+C", false},
        {"mnuMapLegend", "Map Legend", "", false},
        {"mnuPostPitSettings", "Post Pit Settings", "Ctrl+Alt+P", false},
        {"mnuWindowManager", "Window Manager", "Alt+W", false},
        {"mnuUndockAll", "Undock All", "", false},
        {"mnuCloseAllPopups", "Close All Popups", "", false},
        {"mnuTelemetryTable", "Table", "", false},
        {"mnuAddTelemDisplay", "Add Display", "", false},
        {"mnuTelemetryAllCars", "Include All Cars", "Ctrl+Alt+T", false},
        {"mnuTelemetryTopLeft", "Top Left", "", false},
        {"mnuTelemetryTopRight", "Top Right", "", false},
        {"mnuTelemetryCenter", "Center", "", false},
        {"mnuTelemetryBottomLeft", "Bottom Left", "", false},
        {"mnuTelemetryBottomRight", "Bottom Right", "", false},
        {"mnuSetWindowSize", "Set Window Size", "", false},
        {"mnuResetWindowLocations", "Reset", "", false},
        {"mnuMain", "Main", "Home", false},
        {"mnuTrackEditor", "Track Editor", "Ctrl+T", false},
        {"mnuKestraBridge", "Kestra Bridge", "Ctrl+F10", false},
        {"mnuSetFuelEconomy", "Set Fuel Economy", "", false},
        {"mnuOpenAllPopups", "Open all popups", "", true},
        {"est1", "Test", "", false},
        {"mnuFixMap", "Fix Map", "", false},
        {"mnuMinimize", "Minimize", "", false},
    };
    // Taken before the clicks, so that a window opened by one of them shows up as a higher count
    // afterwards.
    const QList<QWidget*> before = QApplication::topLevelWidgets();
    for (const Row& r : rows) {
        QAction* a = W->menus().item(QString::fromLatin1(r.Name));
        ASSERT_NE(a, nullptr) << r.Name;
        // Two captions contain a Greek beta written as UTF-8 bytes, so captions are decoded as
        // UTF-8 while names and shortcuts are plain Latin-1.
        EXPECT_EQ(a->text(), QString::fromUtf8(r.Caption)) << r.Name;
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(r.Shortcut))) << r.Name;
        if (r.NoAction) {
            // A disabled action would swallow the click and the check would prove nothing.
            // Enabling doesn't make a hidden item visible, so the visibility checks further down
            // still see the start-up state.
            a->setEnabled(true);
            a->trigger();
        }
    }
    EXPECT_EQ(W->menus().item(QStringLiteral("mnuAddCustom"))->statusTip(), QStringLiteral("Open Custom popup (Clocks, etc.)"));
    EXPECT_EQ(W->menus().item(QStringLiteral("mnuWindowManager"))->statusTip(),
              QStringLiteral("Edit placement of windows on all screens"));
    // The items without an action opened nothing and said nothing.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before.size());
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(W->isVisible() && !W->isMinimized());

    for (const char* hidden : {"mnuFastestSplits", "mnuAddMap", "mnuBestLapMap", "mnuSetFuelEconomy", "mnuPitWindows",
                               "mnuCompare2Laps", "mnuLinearMap", "mnuOpenAllPopups"})
        EXPECT_FALSE(W->menus().item(QString::fromLatin1(hidden))->isVisible()) << hidden;
    for (const char* shown : {"mnuScoreboard", "mnuAddCustom", "mnuTelemetryPopup", "mnuKestraBridge"})
        EXPECT_TRUE(W->menus().item(QString::fromLatin1(shown))->isVisible()) << shown;

    // "Main" brings the main page and the live sections back to the front.
    lv::setDockingLocked(false);
    Trigger("mnuScoreboard");
    ASSERT_TRUE(lv::dockForm(WindowsOf(QStringLiteral("Scoreboard"))[0], lv::DockSite::find(QStringLiteral("pgMaster"))));
    // Moves to the docked board's page, so that "Main" really has to switch back.
    W->pgMaster->setCurrentIndex(1);
    Trigger("mnuMain");
    EXPECT_EQ(W->pgMaster->currentWidget(), W->tabMain);
    EXPECT_EQ(W->pgMain->currentIndex(), 0);
    lv::floatForm(WindowsOf(QStringLiteral("Scoreboard"))[0]);
    lv::setDockingLocked(true);
}

// "Center" checked: four 200 x 150 displays stand as a 2 x 2 block in the
// middle of the desktop; "Set Window Size" gives them a new size there.
TEST_F(Popups, CenteredDisplaysThroughTheMenu)
{
    AddCars(10);
    Trigger("mnuTelemetryCenter");
    EXPECT_TRUE(W->menus().checked(QStringLiteral("mnuTelemetryCenter")));
    EXPECT_FALSE(W->menus().checked(QStringLiteral("mnuTelemetryTopLeft")));
    Answer = QStringLiteral("2x2");
    Trigger("mnuTelemetryAllCars");
    ASSERT_EQ(WindowsOf(QStringLiteral("TelemDisplay")).size(), 4);
    // Row by row from the top left, each step being the form's own size: 760 + 200 = 960 across
    // and 390 + 150 = 540 down.
    const QPoint expected[] = {{760, 390}, {960, 390}, {760, 540}, {960, 540}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(WindowsOf(QStringLiteral("TelemDisplay"))[k]->pos(), expected[k]) << k;
        EXPECT_EQ(WindowsOf(QStringLiteral("TelemDisplay"))[k]->size(), QSize(200, 150)) << k;
    }
    // Aligned again, the block stays where it is: no creep by the window frame.
    Trigger("mnuTelemetryCenter");
    EXPECT_EQ(WindowsOf(QStringLiteral("TelemDisplay"))[0]->pos(), expected[0]);
    Answer = QStringLiteral("100x50");
    Trigger("mnuSetWindowSize");
    // The resized block is 200 x 100 and is centred anew: (1920 - 200) / 2 = 860 and (1080 - 100)
    // / 2 = 490. The last display stands one width and one height further, at (960, 540).
    EXPECT_EQ(WindowsOf(QStringLiteral("TelemDisplay"))[3]->size(), QSize(100, 50));
    EXPECT_EQ(WindowsOf(QStringLiteral("TelemDisplay"))[0]->pos(), QPoint(860, 490));
    EXPECT_EQ(WindowsOf(QStringLiteral("TelemDisplay"))[3]->pos(), QPoint(960, 540));
}
