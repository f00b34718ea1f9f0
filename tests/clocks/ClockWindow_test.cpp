// Clock windows reached the way a user reaches them: "Add Custom Popup"
// (Ctrl+Alt+C) on the real main window, against the feed simulator on
// 127.0.0.1, and their settings across a restart.

#include "ClockFixture.h"

#include "popups/PopupFixture.h"

#include "main/SessionStatus.h"
#include "platform/ui/Panel.h"
#include "trackmap/CarTracker.h"
#include "platform/ui/ImageView.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "shell/WindowKinds.h"

#include <QRegularExpression>
#include <QTest>

using namespace lv::feedsim;

namespace {

// Gives null both for a pointer whose window is gone and for a widget of another class, so the
// tests assert the result before they use it.
TfrmCustomWindow* AsClock(const QPointer<QWidget>& w)
{
    return qobject_cast<TfrmCustomWindow*>(w.data());
}

} // namespace

// Puts the clock helpers on top of the popup fixture, so one test can drive clocks through the
// real main window or make them directly with Clock(). The feed server is a member because it has
// to go on serving after ServeRace() returns, for as long as the test body waits on it.
class ClockWindow : public ClockTestOn<PopupTest> {
protected:
    // Hides the base function of the same name, so calls to that one must be qualified, here and
    // in the test that passes a pace.
    void ServeRace()
    {
        GeneratorOptions options;
        options.cars = 4;
        options.sections = 3;
        options.durationHours = 0.25;
        options.seed = 7;
        PopupTest::ServeRace(Server, options);
    }

    FeedServer Server;
};

TEST_F(ClockWindow, TwoClocksOpenedWithCtrlAltCShowTheSameTimeOfDay)
{
    ServeRace();
    TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
    w->show();
    QAction* item = w->menus().item(QStringLiteral("mnuAddCustom"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 1);
    // The new clock may have become the active window, and the shortcut belongs to the main
    // window, so that is activated again before the second key press.
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 2);
    TfrmCustomWindow* a = AsClock(WindowsOf(QStringLiteral("Clock"))[0]);
    TfrmCustomWindow* b = AsClock(WindowsOf(QStringLiteral("Clock"))[1]);
    ASSERT_TRUE(a && b);
    // The tags count up from 0 in the order of opening; the tests below find the first clock's
    // settings under Clock_0.
    EXPECT_EQ(a->Tag(), 0);
    EXPECT_EQ(b->Tag(), 1);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->tmrDisplay->isEnabled());
    EXPECT_EQ(a->CheckedType(), TClockType::TimeOfDay);

    // The feed's time of day reaches both, from their own timers and the display refresh.
    ASSERT_TRUE(WaitFor([&] {
        // Read anew at each poll because the feed keeps changing it. The empty check keeps two
        // blank labels from matching a time that has not arrived yet.
        const QString tod = StripDecimals(DisplaySessionInfo.TODText);
        return !tod.isEmpty() && a->labClock->text() == tod && b->labClock->text() == tod;
    }, 60000)) << a->labClock->text().toStdString() << " " << DisplaySessionInfo.TODText.toStdString();
    EXPECT_TRUE(a->windowTitle().startsWith(QStringLiteral("Time Of Day: (StartTime:")));

    // A type that fails stops that clock only; it goes on being placed and the other runs.
    TfrmCustomWindow::TypeProbe() = [a](const TfrmCustomWindow& w, TClockType) {
        if (&w == a)
            throw std::runtime_error("broken");
    };
    // Neither text can be a time of day. Once b shows the time again, it has ticked with the probe
    // in place, and only then does an unchanged "frozen" say anything about a.
    a->labClock->setText(QStringLiteral("frozen"));
    b->labClock->setText(QStringLiteral("b"));
    ASSERT_TRUE(WaitFor([&] { return b->labClock->text() == StripDecimals(DisplaySessionInfo.TODText); }));
    EXPECT_EQ(a->labClock->text(), QStringLiteral("frozen"));
    EXPECT_TRUE(a->tmrDisplay->isEnabled());
}

TEST_F(ClockWindow, AClockComesBackAsLeftAfterARestart)
{
    TfrmMain* w = MakeProgram();
    w->show();
    w->menus().item(QStringLiteral("mnuAddCustom"))->trigger();
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 1);
    TfrmCustomWindow* c = AsClock(WindowsOf(QStringLiteral("Clock"))[0]);
    ASSERT_TRUE(c);
    c->move(300, 200);
    // Queued before the commands run, because trigger() returns only after the command has asked
    // for its text. This answer becomes the window title.
    Answers = {QStringLiteral("Race clock")};
    c->TypeItem(TClockType::ElapsedTime)->trigger();
    c->mnuTitle->trigger();
    // Replaces the colour dialog with a function that answers navy at once, so the command does
    // not wait for a user.
    popups::PopupDialogs().ChooseColor = [](const QString&, TColor) { return std::optional<TColor>(clNavy); };
    c->mnuColor->trigger();
    CloseWindow();

    TfrmMain* again = MakeProgram();
    again->show();
    again->menus().item(QStringLiteral("mnuAddCustom"))->trigger();
    // One again, not two: the first run's clock went with its program, and the new one takes over
    // the same stored settings.
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 1);
    TfrmCustomWindow* d = AsClock(WindowsOf(QStringLiteral("Clock"))[0]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->CheckedType(), TClockType::ElapsedTime);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Race clock"));
    EXPECT_EQ(d->pos(), QPoint(300, 200));
    EXPECT_EQ(d->BackColor, clNavy);
    // Exit hides the window and stops its timer.
    d->mnuExit->trigger();
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(d->tmrDisplay->isEnabled());
}

TEST_F(ClockWindow, ALinkedClockFollowsTheMapAndShowsWithIt)
{
    TfrmCarTracker map;
    // The clock is never handed the map; it reaches it through this global, which must therefore
    // be set before the link command.
    frmCarTracker = &map;
    map.move(20, 20);
    map.show();
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    // Inside the offscreen desktop, which the tick keeps it on.
    w->setGeometry(400, 300, 200, 80);
    w->show();
    QCoreApplication::processEvents();
    w->mnuLinktoTrackMap->trigger();
    ASSERT_TRUE(w->mnuLinktoTrackMap->isChecked());
    // The offset runs from the clock's client origin to the map image's, in global coordinates, so
    // it stays the same while both windows move together.
    const QPoint offset(w->RelativeX, w->RelativeY);
    const QPoint before = w->pos();
    EXPECT_EQ(offset, map.MapImage->mapToGlobal(QPoint(0, 0)) - w->mapToGlobal(QPoint(0, 0)));

    // From (20, 20) to (80, 50) is a step of (60, 30), so a clock at (400, 300) must end at (460,
    // 330).
    map.move(80, 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(map.MapImage->mapToGlobal(QPoint(0, 0)) - w->mapToGlobal(QPoint(0, 0)), offset);
    EXPECT_EQ(w->pos(), before + QPoint(60, 30));

    map.hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    map.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());

    // After a restart the stored offset places it as soon as the map moves.
    lv::IniFile ini(Folder + QStringLiteral("lapvane.ini"));
    // Read while the first clock still exists, so the offset is stored without waiting for the
    // clock to close.
    EXPECT_EQ(ini.readInteger(QStringLiteral("Clock_0"), QStringLiteral("RelativeX"), 0), offset.x());
    // Stands in for the restart: the next clock is built from nothing and gets its link from
    // LoadClockSettings(), not from the menu command.
    Clocks.clear();
    TfrmCustomWindow* again = Clock(TClockType::TimeOfDay);
    again->LoadClockSettings(nullptr);
    again->show();
    ASSERT_TRUE(again->mnuLinktoTrackMap->isChecked());
    // Only the offset is compared this time, since the new clock jumps to its stored place beside
    // the map and need not move by the map's own step.
    map.move(100, 70);
    QCoreApplication::processEvents();
    EXPECT_EQ(map.MapImage->mapToGlobal(QPoint(0, 0)) - again->mapToGlobal(QPoint(0, 0)), offset);
    // The map is a local of this test, so the global must let go of it before the test returns.
    frmCarTracker = nullptr;
}

TEST_F(ClockWindow, ADockedClockSitsInTheMainWindowsMapPanelUntilUndocked)
{
    lv::IniFile ini = ProgramIni();
    ini.writeBool(QStringLiteral("Clock_0"), QStringLiteral("Docked"), true);
    ini.writeBool(QStringLiteral("Clock_0"), QStringLiteral("HideBorder"), true);
    ini.writeBool(QStringLiteral("Clock_0"), QStringLiteral("mnuGreenTime"), true);
    // Each type has a flag of its own and a new clock starts on the time of day, so that flag is
    // cleared as the other is set.
    ini.writeBool(QStringLiteral("Clock_0"), QStringLiteral("mnuTimeOfDay"), false);
    // Must reach the file before the program is made, because the clock takes its docking, border
    // and type from there when it opens.
    ASSERT_TRUE(ini.updateFile());
    TfrmMain* main = MakeProgram();
    main->show();
    main->menus().item(QStringLiteral("mnuAddCustom"))->trigger();
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 1);
    TfrmCustomWindow* w = AsClock(WindowsOf(QStringLiteral("Clock"))[0]);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->isWindow());
    EXPECT_EQ(w->parentWidget(), static_cast<QWidget*>(main->pnlTrackMap));
    EXPECT_TRUE(w->mnuUnDock->isVisible());
    EXPECT_TRUE(w->HideBorders());
    EXPECT_EQ(w->CheckedType(), TClockType::GreenTime);
    // Docked windows are not fitted: only the shrink step changes their font.
    const int size = w->LabelFontSize();
    // Runs a tick by hand, so the check does not depend on when the timer fires.
    w->tmrDisplayTimer();
    EXPECT_EQ(w->LabelFontSize(), size);
    // A new IniFile sees what is on disk now. The default is the opposite of the expected value,
    // so a missing key fails the check, as it does after undocking.
    EXPECT_TRUE(lv::IniFile(Folder + QStringLiteral("lapvane.ini")).readBool(QStringLiteral("Clock_0"), QStringLiteral("Docked"), false));

    w->mnuUnDock->trigger();
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->HideBorders());
    EXPECT_FALSE(w->mnuUnDock->isVisible());
    EXPECT_FALSE(lv::IniFile(Folder + QStringLiteral("lapvane.ini")).readBool(QStringLiteral("Clock_0"), QStringLiteral("Docked"), true));
}

TEST_F(ClockWindow, AShiftClickRunsTheCommandOfTheTypeAgain)
{
    TfrmCustomWindow* w = Clock(TClockType::LapsToGo);
    w->show();
    // 3600 seconds is the 1:00:00.000 the prompt offers as its default; the answer 1:30:00 makes
    // 3600 + 1800 = 5400.
    LiveSessionInfo.SessionDuration = 3600;
    Answers = {QStringLiteral("1:30:00")};
    QTest::mouseClick(w->labClock, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(LiveSessionInfo.SessionDuration, 5400);
    EXPECT_EQ(Prompts.last(), QStringLiteral("Session Duration | Enter Session Duration (h:mm:ss) | 1:00:00.000"));
    // A plain click does nothing.
    QTest::mouseClick(w->labClock, Qt::LeftButton);
    // Still the one prompt of the shift click.
    EXPECT_EQ(Prompts.size(), 1);
}

TEST_F(ClockWindow, ALapsToGoClockAgreesWithTheStatusGrid)
{
    GeneratorOptions options;
    options.cars = 4;
    options.sections = 3;
    options.laps = 12;
    options.yellowFlag = false;
    options.seed = 3;
    // Paced (120 times real time), so the race is seen while it runs.
    ASSERT_NO_FATAL_FAILURE(PopupTest::ServeRace(Server, options, 120));
    TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
    w->show();
    w->menus().item(QStringLiteral("mnuAddCustom"))->trigger();
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 1);
    TfrmCustomWindow* c = AsClock(WindowsOf(QStringLiteral("Clock"))[0]);
    ASSERT_TRUE(c);
    c->TypeItem(TClockType::LapsToGo)->trigger();
    ASSERT_EQ(c->CheckedType(), TClockType::LapsToGo);

    // For a cell of "5 / 12" the clock must start with "5L". The L matters: without it a cell
    // saying 1 would also match a clock showing 11L.
    const QRegularExpression status(QStringLiteral("^(\\d+) / (\\d+)$"));
    QString seen;
    ASSERT_TRUE(WaitFor([&] {
        const QRegularExpressionMatch m = status.match(w->StatusModel->cell(2, 1));
        // Keeps the latest pair of texts for the message, should the wait run out.
        seen = w->StatusModel->cell(2, 1) + QStringLiteral(" | ") + c->labClock->text();
        // Strictly between 0 and 12, so neither the untouched count nor the finish is enough; the
        // two must agree in mid-race.
        return m.hasMatch() && m.captured(1).toInt() > 0 && m.captured(1).toInt() < 12
               && c->labClock->text().startsWith(m.captured(1) + QStringLiteral("L"));
    }, 60000)) << seen.toStdString();
}
