// The map's two pop-up menus against their list (every item's place,
// caption, kind, start state, shortcut, visibility at start), the menu
// states in the settings, custom labels, dragging labels and the flag
// picture, the background picture and the comparison choices.

#include "MapFixture.h"

#include "main/MainWindow.h"
#include "main/MenuItems.h"
#include "model/DefaultLap.h"
#include "model/Registry.h"
#include "platform/SVATimer.h"
#include "platform/ui/ImageView.h"
#include "trackmap/CarTracker.h"
#include "trackmap/MapMenu.h"
#include "util/IniFile.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include <cmath>

namespace {

// Indented two blanks a level: name "caption", ">" for a sub-menu, "-" for a
// separator, check or radio(first item of the group), on, the shortcut,
// hidden, disabled.
const char* const kMenus = R"menus(
ppmMenu
  mnuDockMap "UnDock"
  mnuStayOnTop "StayOnTop" check on hidden
  mnuCircleTrack "Circle Track" check
  mnuCounterClockwise "Counter Clockwise" check hidden
  mnuLoadMap "Load Map"
  mnuShowLegend "Legend"
  Save1 "Save" >
    mnuSaveBitmap "Image"
    mnuSaveSettings "Settings"
  mnuLoadLabels "Load Labels"
  mnuLoadSettings "Load Settings"
  mnuPrint "Print"
  mnuCopytoClipboard "Copy to Clipboard" Ctrl+C
  mnuDisplayType "Display Type" > hidden
    mnuDisplayTypeDefault "Default" radio(mnuDisplayTypeDefault) on Shift+Alt+D
    mnuDisplayTypeVsBestLap "Vs. Best Lap" radio(mnuDisplayTypeDefault)
    mnuDisplayTypeVsBestSplits "Vs. Best Splits" radio(mnuDisplayTypeDefault)
    mnuDisplayTypeVsBestRollingLap "Vs. Best Rolling Lap" radio(mnuDisplayTypeDefault)
    mnuCompare2Laps "Compare 2 Laps" radio(mnuDisplayTypeDefault)
    mnuDisplayTypeTelemetry "Telemetry" radio(mnuDisplayTypeDefault) Shift+Alt+T
  N2 -
  mnuSetCars "Set Cars" >
    mnuSetCarColors "Set Car Colors" >
      mnuSetDefaultCar "Default Color"
      mnuSetTeam "Team Color"
      mnuSetSlowCar "Slow Color"
      mnuSetLeader "Leader Color"
      mnuSetPPS "Post Pit Color"
      mnuSetCustomCarColor "Set Custom Car Color"
      mnuResetCarColors "Reset Car Colors"
      mnuAlternateTireColor "Alternate Tire Color"
    mnuCarTransparency "Transparency"
    mnuSetCarFont "Set Font"
    N5 -
    mnuUseCustomColors "Use Custom Colors" check on
    mnuFlashTeamCar "Flash Team Car" check on
    mnuHighlightTeamCar "Highlight Team Car" check on
    mnuHighlightTeamCars "Highlight Follow Cars" check Alt+T
    mnuHighlightLeaders "Highlight Leaders" check
    mnuFlashLeaderUnderCaution "Flash Leader Under Caution" check Alt+F
    mnuLeaderOnTrack "Leader On Track" check on Alt+L
    mnuHighlightLeaderinPQ "Highlight Leader in PQ" check
    mnuUseClassColor "Use Class Color" check hidden
    mnuSideBySide "Side By Side" check Ctrl+S
    mnuFreeFlow "Free Flow" check
    mnuSpacing "Spacing" check Ctrl+Alt+S
    mnuMinSpacing "> Minimum Spacing"
    mnuPostPitCar1 "Post Pit Car" >
      mnuDisplayPostPitCar "Display Post Pit Car" check on
      mnuPostPitSettings "> Post Pit Settings"
      mnuPostPitSize "> Post Pit Size"
    mnuShowPaceCars "Show Pace Cars" check on
    mnuHighlightSlowCars "Highlight Slow Cars" check on Alt+H
    mnuSlowCarIgnoreClass "- Ignore Class (Overall Lapped Car)" check hidden disabled
    mnuBlueFlagEligible "Blue Flag Eligible" check
    mnuPassAround "Pass Around Eligible" check hidden disabled
    mnuHighlightYellowPitStop "Highlight Yellow Pit Stop" check on Alt+Y
    mnuTelemetryLapDistance "Telemetry Lap Distance" check
    mnuTelemetryCarSpeed "Telemetry Car Speed" check
    mnuHighlightSlowCarsinSection "Highlight Slow Cars in Section" check on Ctrl+Alt+H
    mnuTireType "Tire Type" check on
    mnuPitEntryOrder "Pit Entry Order" check
    mnuQualifyingColors "Qualifying Colors" >
      mnuFast6Colors "Fast 6 Colors" check on
      mnusetOthersColor "- set Others Color"
      mnuSetTop6Color "- set Top 6 Color"
      mnusetBumpColor "- set Bump Color"
      mnuProjP1Color "- set Projected P1 Color"
    mnuStintShapes "Stint Shapes" > hidden
      mnuEnableStintShapes "Enable Stint Shapes" check
    mnuTelemetryDivider - hidden
    mnuTelemetryCar "Car" radio(mnuTelemetryCar) Alt+C hidden
    mnuTelemetrySpeed "Speed" radio(mnuTelemetryCar) Alt+S hidden
    mnuTelemetryGear "Gear" radio(mnuTelemetryCar) Alt+G hidden
    mnuTelemetryThrottle "Throttle" radio(mnuTelemetryCar) Alt+T hidden
    mnuTelemetryBrake "Brake" radio(mnuTelemetryCar) Alt+B hidden
    mnuGPSAllCars "GPS All Cars" check Ctrl+Alt+G
    mnuGPSInPit "GPS In Pit" check
    mnuGPSCarSize "GPS Car Size"
    mnuGPSSpeedThreshold "GPS Speed Threshold"
  SetTrack1 "Set Track" >
    mnuAutoresize "Auto resize" check on
    mnuTrackWidth "Track Width"
    mnuSetSF "Set S/F"
    mnuSmoothing "Smoothing"
    mnuMapFont "Map Font"
    mnuCustomLabelFont "Custom Label Font"
    mnuTrackTemperatureFont "Track Temperature Font"
    N4 -
    mnuLabels "Labels" >
      mnuAddCustom "Add Custom"
      mnuClearCustomLabels "Clear Custom Labels"
      N3 -
      mnuSectionLabels "Sections" check on
      mnuTimeLineLabels "Time Lines" check on
      mnuTrackTemperatures "Track Temperatures" check on
      mnuTrapSpeeds "Trap Speeds" check
      mnuShowCustomLabels "Custom Labels" check on
      N7 -
      mnuFlipTimelineLabels "Flip Timeline Labels" check
    mnuBackground "Background" >
      mnuSetBackgroundColor "Color"
      mnuBackgroundImage "Image"
      mnuClearBackgroundImage "Clear Image"
    mnuSetTrackColor "Track Color"
    mnuPitColor "Pit Color"
    mnuCautionColor "Caution Color"
    mnuSetLabelColor "Label Color"
    mnuTrackFlag "Track Color=Flag" check
    mnuTrackDataPoints "Track Data Points" check
    N6 -
    mnuSetAllDeltaColors "Set All Delta Colors"
    mnuDeltaR1 "Delta R1"
    mnuDeltaR2 "Delta R2"
    mnuDeltaR3 "Delta R3"
    mnuDeltaR "Delta R"
    mnuDeltaG "Delta G"
  mnuTrackStatus "Track Status" >
    mnuEnableTrackStatusFlag "Enable" check
    mnuFlagTransparency "Tranparency"
    mnuCenterTrackStatusFlag "Center" check
  mnuRefreshInterval "Refresh Interval"
  mnuHighlightCar "Highlight Car"
  mnuCautionSpeed "Set Caution Speed"
  mnuTransparency "Transparency"
  N1 -
  mnuHideCar "Hide Car" Ctrl+H
  mnuHideInactive "Hide Inactive" check on
  mnuHideSpeedTraps "Hide Speed Traps" check
  mnuHidePitCars "Hide Pit Cars" check
  mnuHideAllCars "Hide All Cars" check
  mnuHidePercent "Hide %" check hidden
  mnuCompare2Cars "Compare 2 cars" check hidden
  mnuVsP1 "vs P1" check hidden
  mnuShowSpeed "Show Speed" check hidden
  mnuHideBorders "Hide Borders" check hidden
  mnuDisplayTypeSummary "Summary Format" check
  mnuSections "Sections" >
    mnuStandardSections "Standard" radio(mnuStandardSections) on
    mnuIntermediateSections "Intermediate" radio(mnuStandardSections)
    mnuCustomSections "Custom" radio(mnuStandardSections)
  mnuUnstickCars "Unstick Cars" Ctrl+U
  mnuShowOverTake "Show OverTake" check on
  mnuShowHybrid "Show Hybrid" check
  mnuValidateTrackmap "Validate Trackmap"
  mnuDisplayWhenTrackCOLD "Display When Track COLD" check on
  mnuGPS "Draw GPS Cars" check Alt+G
mnuCustomLabel
  mnuEditLabel "Edit"
  mnuCustomFont "Font"
  mnuDeleteLabel "Delete"
  mnuGPSLocation "GPS Location"
)menus";

// Walks the menu depth first and writes one line per item in the same notation as kMenus, so the
// real menus and the list can be compared as plain text. The depth sets the indent: 1 for the
// items of a top menu, 2 for those of a sub-menu, with two blanks a level.
void describe(const QMenu* menu, int depth, QStringList& out)
{
    for (const QAction* a : menu->actions()) {
        QString line(depth * 2, QLatin1Char(' '));
        // A sub-menu is known by the object name of its QMenu, not by that of the action that
        // opens it. Save1 and SetTrack1 in the list are such names.
        line += a->menu() ? a->menu()->objectName() : a->objectName();
        if (a->isSeparator()) {
            line += QStringLiteral(" -");
        } else {
            line += QStringLiteral(" \"") + a->text() + QLatin1Char('"');
            if (a->menu())
                line += QStringLiteral(" >");
            // A checkable item in an action group counts as a radio item and names the group's
            // first action, so a line also shows which group the item belongs to. Without a group
            // it is a plain check.
            if (a->isCheckable())
                line += a->actionGroup() ? QStringLiteral(" radio(") + a->actionGroup()->actions().constFirst()->objectName() + u')'
                                         : QStringLiteral(" check");
            if (a->isChecked())
                line += QStringLiteral(" on");
            if (!a->shortcut().isEmpty())
                line += QLatin1Char(' ') + a->shortcut().toString(QKeySequence::PortableText);
        }
        // A hidden item reads as disabled: its own state shows while it is shown.
        auto* item = const_cast<QAction*>(a);
        const bool visible = item->isVisible();
        // Shown for a moment to read its own enabled state, then put back before anything is
        // written, so the walk leaves the menu as it found it. This is how mnuPassAround can be
        // listed as both hidden and disabled.
        item->setVisible(true);
        const bool enabled = item->isEnabled();
        item->setVisible(visible);
        if (!visible)
            line += QStringLiteral(" hidden");
        if (!enabled)
            line += QStringLiteral(" disabled");
        // The line goes out before the sub-menu is walked, so a parent stands directly above its
        // children, as in the list.
        out << line;
        if (a->menu())
            describe(a->menu(), depth + 1, out);
    }
}

// The list's key texts as the toolkit writes them.
QStringList expectedMenus()
{
    QStringList lines = QString::fromLatin1(kMenus).split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines) {
        // Empty parts are kept here, unlike in the split by lines. The blanks of the indent become
        // empty words, and the join below puts them back unchanged.
        QStringList words = line.split(u' ');
        for (QString& w : words) {
            // A plus sign outside quotes marks a shortcut. Passing it through QKeySequence gives
            // the modifiers the toolkit's own order, so Shift+Alt+D in the list matches however
            // the toolkit arranges the same keys. Quoted words belong to captions and stay as they
            // are.
            if (w.contains(u'+') && !w.contains(u'"'))
                w = QKeySequence(w).toString(QKeySequence::PortableText);
        }
        line = words.join(u' ');
    }
    return lines;
}

// Opens the primary map for each test and replaces its input prompts. A test puts the replies into
// Answers before it triggers an item and then compares Asked with the questions it expects.
class MapCommandsMenu : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        // Turns a lookup of an unknown item name into a test failure. It is set before the map
        // opens, so a wrong name met while the map is being opened fails the test as well.
        MissingMenuItemHandler() = [](const QString& name) { ADD_FAILURE() << "no menu item or command " << name.toStdString(); };
        OpenMap();
        AnswerMapPrompts(Asked, Answers);
    }
    void TearDown() override
    {
        // The map is closed while the handler is still in place, and the base class cleans up
        // last, the reverse of the setup.
        CloseMap();
        MissingMenuItemHandler() = nullptr;
        MapTest::TearDown();
    }
    QAction* Item(const char* name) { return Map->menus().item(name); }
    // Replies in the order the prompts come. A prompt for which no reply is left counts as
    // cancelled, as the fourth question of the two-lap comparison shows.
    QStringList Answers;
    // One entry per prompt in the form title|question|default. An entry that ends in a bar had an
    // empty default.
    QStringList Asked;
};

// Compares both menus line by line with the list, then checks that the choice of display type
// shows and hides the items that depend on it. A change to an item's caption, order or start state
// has to be made in kMenus too.
TEST_F(MapCommandsMenu, BothMenusHoldTheListedItemsInTheirPlacesAndStates)
{
    QStringList actual;
    // The order of the two menus follows the list, where ppmMenu comes before mnuCustomLabel. The
    // menu names are added here because describe writes a menu's items but not the name of the
    // menu it is given.
    for (const QMenu* menu : {Map->ppmMenu, Map->mnuCustomLabel}) {
        actual << menu->objectName();
        describe(menu, 1, actual);
    }
    const QStringList expected = expectedMenus();
    // Runs to the longer of the two lists. value() gives an empty string past the end, so a
    // missing or an additional item shows up as a failed line instead of an index out of range.
    // One inserted item makes all later lines differ, so the first failure is the one to look at.
    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString()) << "line " << i + 1;
    // A click on a radio item of the display types unchecks the others.
    Item("mnuDisplayTypeVsBestSplits")->trigger();
    // Read straight after the click, before another item is touched, so it is the radio group that
    // must have cleared the old choice.
    EXPECT_FALSE(Item("mnuDisplayTypeDefault")->isChecked());
    // "vs P1" shows with "Vs. Best Splits", the comparison items with any type but "Default".
    EXPECT_TRUE(Map->mnuVsP1->isVisible());
    // Vs. Best Splits is a comparing type, so this item appears together with mnuVsP1.
    EXPECT_TRUE(Map->mnuCompare2Cars->isVisible());
    // Going back to the default type has to hide the dependent items again, not just leave them
    // unchecked.
    Item("mnuDisplayTypeDefault")->trigger();
    EXPECT_FALSE(Map->mnuVsP1->isVisible());
    EXPECT_FALSE(Map->mnuShowSpeed->isVisible());
}

// Changes five items, writes the settings and checks two things: the keys stand in the order of
// the menu table, and a second window that loads the file gets the same states in its menu and its
// View.
TEST_F(MapCommandsMenu, CheckedStatesAreSavedInMenuOrderAndReadBackIntoTheView)
{
    Item("mnuSideBySide")->trigger();
    // Has to come before mnuVsP1, which is shown with this display type.
    Item("mnuDisplayTypeVsBestSplits")->trigger();
    Map->mnuVsP1->trigger();
    // This item starts checked, so the click turns it off. The test thereby covers a saved "off"
    // that differs from the start state, next to the items switched on.
    Item("mnuHideInactive")->trigger();
    Item("mnuIntermediateSections")->trigger();
    const QString file = Folder + QStringLiteral("states.ini");
    {
        // The block ends the writer's life before the same file is opened again for reading.
        lv::IniFile ini(file);
        Map->WriteMapSettings(ini);
    }
    const lv::IniFile saved(file);
    QStringList menuKeys;
    for (const QString& key : saved.keys(QStringLiteral("frmCarTracker"))) {
        // Picks the menu entries out of the section, which can hold other settings. Save1 and
        // SetTrack1 are sub-menus whose names lack the usual prefix, so they are named one by one.
        if (key.startsWith(QLatin1String("mnu")) || key == QLatin1String("Save1") || key == QLatin1String("SetTrack1"))
            menuKeys << key;
    }
    QStringList order;
    for (const TMenuRow& d : MapMenuItems()) {
        // Keeps the rows that lie below the map's main menu. A row with an empty parent is
        // dropped, and so is a row whose parent starts with the 14 letters of mnuCustomLabel,
        // which leaves out the label menu's Edit, Font, Delete and GPS Location. The name test is
        // the same as for the saved keys above, so both lists are filtered alike.
        if (qstrcmp(d.Parent, "") != 0 && qstrncmp(d.Parent, "mnuCustomLabel", 14) != 0 && qstrcmp(d.Name, "N1") != 0
            && (qstrncmp(d.Name, "mnu", 3) == 0 || qstrcmp(d.Name, "Save1") == 0 || qstrcmp(d.Name, "SetTrack1") == 0))
            order << QString::fromLatin1(d.Name);
    }
    // Compares the sequence as well as the names: a key written out of menu order fails.
    EXPECT_EQ(menuKeys, order);
    // The default is false, so a missing key fails just like a saved "off".
    EXPECT_TRUE(saved.readBool(QStringLiteral("frmCarTracker"), QStringLiteral("mnuVsP1"), false));

    auto* other = new TfrmCarTracker();
    // The new window takes the name of the section the states were saved under before it loads
    // them.
    other->setObjectName(QStringLiteral("frmCarTracker"));
    other->LoadMapSettings(QString(), file);
    EXPECT_TRUE(other->mnuSideBySide->isChecked());
    // The check mark and the View field are tested separately, since drawing goes by the View and
    // a restored check mark alone would not change the picture.
    EXPECT_TRUE(other->View.SideBySide);
    EXPECT_FALSE(other->View.HideInactive);
    EXPECT_EQ(other->View.Sections, TSectionFilter::Intermediate);
    // The view has no value of its own for Vs. Best Splits here: the comparison comes back as
    // Other, and which one it is has to be read from the menu item.
    EXPECT_EQ(other->View.DisplayType, TMapDisplayType::Other);
    EXPECT_TRUE(other->mnuVsP1->isChecked());
    // No item was clicked in this window, so the visibility must follow from the loaded display
    // type.
    EXPECT_TRUE(other->mnuVsP1->isVisible());
    delete other;
}

// Follows the two comparison commands through their questions. They share RegNr1 and RegNr2, so
// the cars given to the first command come back as the defaults of the second.
TEST_F(MapCommandsMenu, CompareTwoCarsAndTwoLaps)
{
    // "Compare 2 cars" shows beside a comparing display type.
    Map->mnuDisplayTypeVsBestLap->trigger();
    // A hidden item would make the rest of the test meaningless, so it stops here.
    ASSERT_TRUE(Map->mnuCompare2Cars->isVisible());
    Answers = {QStringLiteral("12"), QStringLiteral("7")};
    Map->mnuCompare2Cars->trigger();
    EXPECT_TRUE(Map->mnuCompare2Cars->isChecked());
    // The caption takes in the chosen cars while the comparison is on.
    EXPECT_EQ(Map->mnuCompare2Cars->text(), QStringLiteral("Compare 2 Cars [12 vs 7]"));
    // Both questions end in a bar: no car had been chosen yet, so the defaults are empty.
    EXPECT_EQ(Asked.join(u'\n').toStdString(), "Compare 2 Cars|Car 1|\nCompare 2 Cars|Car 2|");
    Asked.clear();
    Map->mnuCompare2Cars->trigger(); // off again: nothing asked
    EXPECT_FALSE(Map->mnuCompare2Cars->isChecked());
    EXPECT_TRUE(Asked.isEmpty());
    // The display timer must be running once the questions are over and the item has been switched
    // on and off.
    EXPECT_TRUE(Map->DisplayTimer->isEnabled());

    // Two cars and their laps; a cancelled lap keeps its default, "OPT".
    Asked.clear();
    // Three replies for four questions. The car number comes back without its blanks, " 3 " as 3,
    // and the lap code in capitals, bl as BL. The fourth question gets no reply and leaves its
    // default.
    Answers = {QStringLiteral(" 3 "), QStringLiteral("bl"), QStringLiteral("P1")};
    Map->mnuCompare2Laps->trigger();
    EXPECT_TRUE(Map->mnuCompare2Laps->isChecked());
    EXPECT_EQ(Map->RegNr1, QStringLiteral("3"));
    EXPECT_EQ(Map->CompareLap1, QStringLiteral("BL"));
    EXPECT_EQ(Map->RegNr2, QStringLiteral("P1"));
    EXPECT_EQ(Map->CompareLap2, QStringLiteral("OPT"));
    // The defaults 12 and 7 are the cars entered for Compare 2 Cars above. The lap questions name
    // the car just entered, #3 and #P1, and not the old default.
    EXPECT_EQ(Asked.join(u'\n').toStdString(),
              "Compare 2 Laps|Enter CarNr of first car. P1=P1, X=Session Optimal. Blank to abort.|12\n"
              "Compare 2 Laps|Enter Lap to compare (use BL=BestLap, OPT=Optimal Lap, RL=Best Rolling Lap, CL=CurrentLap, "
              "LL=LastLap) for #3|OPT\n"
              "Compare 2 Laps|Enter CarNr of 2nd car. P1=P1, X=Session Optimal. Blank to abort.|7\n"
              "Compare 2 Laps|Enter Lap to compare (use BL=BestLap, OPT=Optimal Lap, RL=Best Rolling Lap, CL=CurrentLap, "
              "LL=LastLap) for #P1|OPT");

    // A blank first car asks nothing more and leaves the item unchecked: the normal display again.
    Asked.clear();
    // Two blanks count as an empty entry, which is the documented way to abort.
    Answers = {QStringLiteral("  ")};
    Map->mnuCompare2Laps->trigger();
    // One question and no more: the abort comes before the lap of the first car and before the
    // second car.
    EXPECT_EQ(Asked.size(), 1);
    EXPECT_FALSE(Map->mnuCompare2Laps->isChecked());
    EXPECT_TRUE(Map->mnuDisplayTypeDefault->isChecked());
    // The menu and the view must agree after the abort. Otherwise the map would keep drawing a
    // comparison whose item is unchecked.
    EXPECT_EQ(Map->View.DisplayType, TMapDisplayType::Default);
}

// An item with a question asks it when it goes on and stays silent when it goes off. The number of
// entries in Asked shows the difference.
TEST_F(MapCommandsMenu, OptionQuestionsAskOnlyWhenTheItemIsOn)
{
    // "Blue Flag Eligible" asks its threshold when switched on, with three decimals.
    Answers = {QStringLiteral("0.5")};
    Item("mnuBlueFlagEligible")->trigger();
    EXPECT_DOUBLE_EQ(Map->BlueFlagThreshold, 0.5);
    // The default in the prompt is the threshold before the change, a quarter written with three
    // decimals as 0.250.
    EXPECT_EQ(Asked.join(u'\n').toStdString(), "Set Blue Flag Threshold|Enter gap time to monitor|0.250");
    // The second click switches the item off. The count of 1 below is the question from the first
    // click.
    Item("mnuBlueFlagEligible")->trigger();
    EXPECT_EQ(Asked.size(), 1);
    // "Tire Type" asks the outline width while it (or "Pass Around Eligible") is checked.
    Asked.clear();
    // Tire Type starts checked, unlike Blue Flag Eligible, so here the first click is the silent
    // one and the second one asks.
    Item("mnuTireType")->trigger(); // now off
    EXPECT_TRUE(Asked.isEmpty());
    Answers = {QStringLiteral("3")};
    Item("mnuTireType")->trigger();
    EXPECT_EQ(Map->EdgeWidth, 3);
    // The flag's "Tranparency" is asked with an empty default and changes nothing.
    Asked.clear();
    Answers = {QStringLiteral("40")};
    Item("mnuFlagTransparency")->trigger();
    // The entry ends in a bar, so the prompt offered no current value.
    EXPECT_EQ(Asked.join(u'\n').toStdString(), "Set Transparency|Transparency (0..100%)|");
}

} // namespace

namespace {

// A shown primary map with a round outline, for the labels, the flag picture and the background.
class MapCommandsLabels : public MapCommandsMenu {
protected:
    // Builds on the opened map of the base class and gives it an outline from a file. The label,
    // flag and background tests need a visible window and screen points to work with.
    void SetUp() override
    {
        MapCommandsMenu::SetUp();
        QString outline;
        // Writes 400 points of a circle with radius 600, one per line. Point 0 becomes "0,0,600,0"
        // and point 100, a quarter of the way round, "0,100,0,600". The loop stops at 399 because
        // point 400 would repeat point 0.
        for (int i = 0; i < 400; ++i) {
            const double a = i * 2 * M_PI / 400;
            outline += QStringLiteral("0,%1,%2,%3\n").arg(i).arg(std::lround(600 * std::cos(a))).arg(std::lround(600 * std::sin(a)));
        }
        // The name is kept in the shared variable since a later test loads the same outline into a
        // second map.
        TrackMapFileName = Write(QStringLiteral("maps/Round.csv"), outline);
        // The size is set before the outline is loaded, so the fit is made for this window and not
        // for a default size.
        Map->resize(500, 400);
        Map->show();
        ASSERT_TRUE(Map->LoadTrackMapFile(TrackMapFileName));
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // rely on there being screen points.
        ASSERT_FALSE(Map->View.TrackScreenPoints.empty());
    }
    // Delivers a mouse event directly to the widget, without the window system. The handler has
    // run when the call returns, so a test can check the result on its next line.
    void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton)
    {
        // Follows the toolkit's rule for mouse events: after a release the button is no longer
        // among those held, while during a press and a move it is.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        // A move is not caused by a button, so it names none and carries the pressed one just in
        // the held buttons. The global position is worked out anew at each call, from where the
        // target stands at that moment.
        QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, keys);
        QApplication::sendEvent(target, &e);
    }
    // Both points are in the target's own coordinates. A target that follows the move has shifted
    // by the time of the release, which still passes the same local point. Dragging from (2, 2) to
    // (42, 32) moves a label by (40, 30); the release then lies another (40, 30) further on the
    // screen and must not move the label a second time.
    void Drag(QWidget* target, QPoint from, QPoint to, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Mouse(target, QEvent::MouseButtonPress, from, keys);
        Mouse(target, QEvent::MouseMove, to, keys);
        Mouse(target, QEvent::MouseButtonRelease, to, keys);
    }
    // Opens the file anew at each call, so a check sees what has been saved by then and not an
    // older copy.
    lv::IniFile TrackIni() const { return lv::IniFile(TrackIniFileName()); }
};

// Takes custom labels through their whole life. Three things have to stay in step after each
// command: the entries in View.CustomLabels, the QLabel controls at the same indexes and the
// sections of the track INI.
TEST_F(MapCommandsLabels, AddClearDragEditAndDeleteCustomLabels)
{
    // The first reply is the number of labels, and the five others are their captions in order.
    Answers = {QStringLiteral("5"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
               QStringLiteral("e")};
    Item("mnuAddCustom")->trigger();
    ASSERT_EQ(Map->View.CustomLabels.size(), 5u);
    ASSERT_EQ(Map->CustomLabelControls.size(), 5u);
    EXPECT_EQ(Map->View.CustomLabels[4].Caption, QStringLiteral("e"));
    EXPECT_EQ(Asked.value(0), QStringLiteral("Add Custom Labels|Number of labels to add (0+)|1"));
    // Entry 0 is the question for the number, so entry 5 belongs to the fifth label. Its default
    // caption is its own number.
    EXPECT_EQ(Asked.value(5), QStringLiteral("Custom Label 5|Label|5"));
    EXPECT_FALSE(TrackIni().valueExists(QStringLiteral("CustomLabels"), QStringLiteral("Count"))); // adding saves nothing

    // No to "clear all", then 2: the first two stay and the track INI has them.
    lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                           [this](const QString& text) {
                               Questions << text;
                               return false;
                           }});
    Asked.clear();
    Answers = {QStringLiteral("2")};
    Item("mnuClearCustomLabels")->trigger();
    EXPECT_EQ(Questions, QStringList{QStringLiteral("Clear all custom labels? This will delete all custom labels. No to change the "
                                                    "number of custom labels without deleting all existing labels.")});
    EXPECT_EQ(Asked.join(u'\n').toStdString(), "Set Number of Custom Labels|Enter number of custom labels|5");
    // Going from 5 to 2 cuts from the end: a and b stay, while c, d and e go.
    ASSERT_EQ(Map->View.CustomLabels.size(), 2u);
    EXPECT_EQ(Map->View.CustomLabels[1].Caption, QStringLiteral("b"));
    EXPECT_EQ(Map->CustomLabelControls.size(), 2u);
    EXPECT_EQ(TrackIni().readInteger(QStringLiteral("CustomLabels"), QStringLiteral("Count"), -1), 2);
    // The INI sections count from 0, so CustomLabel_1 is the second label, although the prompts
    // would call it number 2.
    EXPECT_EQ(TrackIni().readString(QStringLiteral("CustomLabel_1"), QStringLiteral("Caption")), QStringLiteral("b"));

    // A dragged label keeps its place through a reload of the track INI.
    QLabel* first = Map->CustomLabelControls[0];
    // Taken before the drag, since the expected position is worked out from it.
    const QPoint before = first->pos();
    Drag(first, QPoint(2, 2), QPoint(42, 32));
    EXPECT_EQ(first->pos(), before + QPoint(40, 30));
    // A copy, not a reference: the reload further down replaces the labels, and the saved place is
    // needed after that.
    const TLabelLocations dragged = Map->View.CustomLabels[0];
    // A label that has not been placed yet stands at (0, 0), so any other value shows that the
    // drag stored a place.
    EXPECT_NE(QPoint(dragged.X, dragged.Y), QPoint(0, 0));
    // Wiped in memory on purpose. If the right place comes back after the reload, it can have come
    // from the file alone, which proves that the drag saved it.
    Map->View.CustomLabels[0].X = Map->View.CustomLabels[0].Y = 0;
    Item("mnuLoadLabels")->trigger();
    ASSERT_EQ(Map->View.CustomLabels.size(), 2u);
    EXPECT_EQ(QPoint(Map->View.CustomLabels[0].X, Map->View.CustomLabels[0].Y), QPoint(dragged.X, dragged.Y));

    // With Ctrl held the drag turns the map and leaves the label where it was.
    QLabel* second = Map->CustomLabelControls[1];
    const double angle = Map->View.Angle;
    // The same kind of drag as before, with Ctrl as the one real difference.
    Drag(second, QPoint(2, 2), QPoint(42, 2), Qt::ControlModifier);
    EXPECT_NE(Map->View.Angle, angle);
    // Still the unplaced (0, 0), so the turn was not stored as a move of the label.
    EXPECT_EQ(QPoint(Map->View.CustomLabels[1].X, Map->View.CustomLabels[1].Y), QPoint(0, 0));

    // A right press picks the label the label menu works on.
    Mouse(Map->CustomLabelControls[1], QEvent::MouseButtonPress, QPoint(1, 1), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(Map->SelectedLabelIndex, 1);
    Asked.clear();
    Answers = {QStringLiteral("Pit In")};
    Item("mnuEditLabel")->trigger();
    // The title counts from 1, so index 1 is Custom Label 2. The default is the present caption,
    // b.
    EXPECT_EQ(Asked.join(u'\n').toStdString(), "Custom Label 2|Label|b");
    EXPECT_EQ(Map->View.CustomLabels[1].Caption, QStringLiteral("Pit In"));
    // The caption lives in two places, the label entry and its control. Both must change or the
    // screen shows the old text.
    EXPECT_EQ(Map->CustomLabelControls[1]->text(), QStringLiteral("Pit In"));
    // Works on the label picked by the right press further up, which the edit has left selected.
    Item("mnuDeleteLabel")->trigger();
    ASSERT_EQ(Map->View.CustomLabels.size(), 1u);
    EXPECT_EQ(Map->CustomLabelControls.size(), 1u);
    // Index 0 has to be the label that was not deleted, so the remaining controls still match
    // their entries.
    EXPECT_EQ(Map->CustomLabelControls[0]->text(), QStringLiteral("a"));
    // No label picked: the label commands do nothing.
    Asked.clear();
    // Deleting the label also ended its selection, so this command finds no label to work on.
    Item("mnuEditLabel")->trigger();
    Item("mnuGPSLocation")->trigger();
    EXPECT_TRUE(Asked.isEmpty());

    // Yes clears every label.
    lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; }, [](const QString&) { return true; }});
    Item("mnuClearCustomLabels")->trigger();
    EXPECT_TRUE(Map->View.CustomLabels.empty());
    // The count is written as 0 and the key is not removed. With a default of -1 the two cases can
    // be told apart.
    EXPECT_EQ(TrackIni().readInteger(QStringLiteral("CustomLabels"), QStringLiteral("Count"), -1), 0);
}

// Picks a label through its own menu, places it by longitude and latitude and checks the place on
// the screen and in the track INI.
TEST_F(MapCommandsLabels, GpsLocationPlacesTheLabelAtTheGivenLongitudeAndLatitude)
{
    Answers = {QStringLiteral("1"), QStringLiteral("Gate")};
    Item("mnuAddCustom")->trigger();
    ASSERT_EQ(Map->CustomLabelControls.size(), 1u);
    // A right click on a custom label opens the label's own menu for that label.
    QLabel* label = Map->CustomLabelControls[0];
    // The press selects the label. An event sent by hand does not bring a context menu event with
    // it, so the next lines send that one too.
    Mouse(label, QEvent::MouseButtonPress, QPoint(1, 1), Qt::NoModifier, Qt::RightButton);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(1, 1), label->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(label, &click);
    // The menu is still open after the event has been handled, so it was opened without waiting
    // for a choice. The map's own menu must stay closed, although the label lies on the map.
    EXPECT_TRUE(Map->mnuCustomLabel->isVisible());
    EXPECT_FALSE(Map->ppmMenu->isVisible());
    // Nothing in the test clicks on the menu, so it is closed here before the next step.
    Map->mnuCustomLabel->hide();
    EXPECT_EQ(Map->SelectedLabelIndex, 0);
    GpsSFLongitude = 10;
    GpsSFLatitude = 50;
    // Outline point 0 is declared to lie at longitude 10 and latitude 50. The screen position of
    // that point is the origin of the check below.
    GpsReferenceIndex = 0;
    // One pixel is 1 / (scale x factor) degrees; ten pixels east and twenty north of the reference point.
    const double perPixel = 1 / (GpsLongitudeScale * Map->View.Scale);
    Asked.clear();
    // The places lie 10.5 pixels east and 20.5 north, and the check expects 10 and 20, so the
    // fraction is lost on the way to whole pixels. Twelve decimals are needed because one pixel is
    // a small part of a degree, and the six digits of the default format could drop it.
    Answers = {QString::number(10 + 10.5 * perPixel, 'f', 12), QString::number(50 + 20.5 / (GpsLatitudeScale * Map->View.Scale), 'f', 12)};
    Item("mnuGPSLocation")->trigger();
    ASSERT_EQ(Asked.size(), 2);
    // Compares the start alone, since the default after the last bar is a converted position and
    // not the subject here.
    EXPECT_TRUE(Asked[0].startsWith(QStringLiteral("Label GPS Location|Enter GPS Longitude|"))) << Asked[0].toStdString();
    EXPECT_TRUE(Asked[1].startsWith(QStringLiteral("Label GPS Location|Enter GPS Latitude|"))) << Asked[1].toStdString();
    const QPoint r = Map->View.TrackScreenPoints[0];
    const TLabelLocations& l = Map->View.CustomLabels[0];
    // North is up, while screen rows count downwards, so twenty pixels north is y - 20. The stored
    // place is in track units and has to be turned back to the screen first.
    EXPECT_EQ(Map->View.TrackPointToScreen(QPoint(l.X, l.Y)), r + QPoint(10, -20));
    // The new place is written at once, with no separate save command.
    EXPECT_EQ(TrackIni().readInteger(QStringLiteral("CustomLabel_0"), QStringLiteral("X"), -1), l.X);
}

// Both flag pictures can be dragged, but the settings hold the place of the first one alone.
TEST_F(MapCommandsLabels, FlagPictureDragIsSavedForTheFirstPictureOnly)
{
    const QPoint flag = Map->imgFlag->pos();
    const QPoint flag2 = Map->imgFlag2->pos();
    Drag(Map->imgFlag, QPoint(5, 5), QPoint(25, 15));
    // A different distance from the first drag, so a place saved from the wrong picture would show
    // in the numbers.
    Drag(Map->imgFlag2, QPoint(5, 5), QPoint(8, 9));
    EXPECT_EQ(Map->imgFlag->pos(), flag + QPoint(20, 10));
    EXPECT_EQ(Map->imgFlag2->pos(), flag2 + QPoint(3, 4));
    // -1 means that no drag is under way. If the release left a start point behind, the next plain
    // move over the picture would pull it along.
    EXPECT_EQ(Map->FlagDragX, -1);
    EXPECT_EQ(Map->FlagDragY, -1);
    // A move after the release moves nothing.
    Mouse(Map->imgFlag, QEvent::MouseMove, QPoint(50, 50));
    EXPECT_EQ(Map->imgFlag->pos(), flag + QPoint(20, 10));
    lv::IniFile ini(Folder + QStringLiteral("flag.ini"));
    Map->WriteMapSettings(ini);
    EXPECT_EQ(ini.readInteger(QStringLiteral("TrackMap"), QStringLiteral("FlagLeft"), -1), flag.x() + 20);
    EXPECT_EQ(ini.readInteger(QStringLiteral("TrackMap"), QStringLiteral("FlagTop"), -1), flag.y() + 10);
    // The count over the whole text shows that the second picture has written no such key, under
    // any section.
    EXPECT_EQ(ini.toString().count(QStringLiteral("FlagLeft")), 1);
}

// Takes the background picture through a good file, a broken one and the clear command. The
// picture in memory and the path in the program settings must change together or not at all.
TEST_F(MapCommandsLabels, BackgroundPictureChosenRefusedAndCleared)
{
    // The unusual size of 20 by 10 identifies the picture later, without comparing pixels.
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString good = Folder + QStringLiteral("ground.bmp");
    ASSERT_TRUE(picture.save(good, "BMP"));
    // The name ends in .bmp but the content is text, so the refusal has to come from reading the
    // file and not from its extension.
    const QString bad = Write(QStringLiteral("broken.bmp"), QStringLiteral("no picture"));
    QString answer = good;
    QString filter;
    // Stands in for the file dialog. It reads the answer by reference, so assigning another path
    // changes what the next click chooses, and it keeps the filter text for the check.
    MapDialogs.OpenFile = [&](const QString&, const QString& f, const QString&, const QString&) {
        filter = f;
        return std::optional<QString>(answer);
    };
    // Opens the settings file at each call, so it gives the path stored at that moment.
    const auto stored = [] {
        return lv::IniFile(ProgramSettingsFile()).readString(QStringLiteral("TrackMap"), QStringLiteral("BackgroundImage"));
    };
    Item("mnuBackgroundImage")->trigger();
    EXPECT_EQ(filter, QStringLiteral("Image Files|*.bmp;*.jpg;*.gif|All Files|*.*"));
    EXPECT_EQ(Map->Style.BackgroundBitmap.size(), QSize(20, 10));
    EXPECT_EQ(stored(), good);

    // A file that is no picture is refused: the picture shown stays.
    answer = bad;
    Item("mnuBackgroundImage")->trigger();
    // The old picture must survive the failed load, so the new one may not be put in place before
    // it has been read.
    EXPECT_EQ(Map->Style.BackgroundBitmap.size(), QSize(20, 10));
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Error opening Background Image:") + bad
                                    + QStringLiteral(". Please check file and file format.")});
    EXPECT_EQ(stored(), good); // the refused file is not remembered

    answer = good;
    // Picks the good picture again, so that the clear command has both a picture and a stored path
    // to remove.
    Item("mnuBackgroundImage")->trigger();
    Item("mnuClearBackgroundImage")->trigger();
    EXPECT_TRUE(Map->Style.BackgroundBitmap.isNull());
    // The key itself has to be gone. An empty value would still count as existing.
    EXPECT_FALSE(lv::IniFile(ProgramSettingsFile()).valueExists(QStringLiteral("TrackMap"), QStringLiteral("BackgroundImage")));
}

// Switching the direction must give the same circle with its points in reverse order.
TEST_F(MapCommandsLabels, CounterClockwiseGeneratesTheCircleAgainInTheOtherDirection)
{
    Item("mnuCircleTrack")->trigger();
    ASSERT_TRUE(Map->mnuCounterClockwise->isVisible());
    // A copy, because the click below generates the view's points again.
    const std::vector<QPoint> clockwise = Map->View.TrackScreenPoints;
    // With a single point the two ends would match without any reversal.
    ASSERT_GT(clockwise.size(), 2u);
    Map->mnuCounterClockwise->trigger();
    ASSERT_EQ(Map->View.TrackScreenPoints.size(), clockwise.size());
    // Compares just the ends: in a reversed list of the same length the first point is the old
    // last one.
    EXPECT_EQ(Map->View.TrackScreenPoints.front(), clockwise.back());
    EXPECT_EQ(Map->View.TrackScreenPoints.back(), clockwise.front());
}

} // namespace

namespace {

// A section label dragged on a second map must end up in the shared section data and in the track
// INI, just as it would from the primary map.
TEST_F(MapCommandsLabels, ASectionLabelDraggedOnAnExtraMapKeepsItsPlaceInTheTrackIni)
{
    // Two sections end at 200 and 400, so together they cover the 400 points of the outline.
    for (const auto& [name, end] : std::vector<std::pair<const char*, double>>{{"S1", 200}, {"S2", 400}}) {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.SectionType = QStringLiteral("S");
        s.LapDistance = end;
        // The length is given in miles: 200 metres / 1609.344 is about 0.1243.
        s.Length = 200 / 1609.344;
        LiveTrackData.Sections.append(s);
    }
    // The count is held apart from the list and has to be brought into line by hand after
    // appending.
    LiveTrackData.SectionCount = LiveTrackData.Sections.length();
    // A second map window with its own name and size beside the primary one. It stands on the
    // stack, so it goes away when the test ends.
    TfrmCarTracker extra;
    extra.setObjectName(QStringLiteral("Map_0"));
    extra.resize(400, 300);
    extra.show();
    extra.LoadTrackMapFile(TrackMapFileName);
    ASSERT_EQ(extra.SectionLabels.size(), 2u);
    // A guarded pointer, since the release makes the map build its labels anew and can delete this
    // one. The pointer then becomes null instead of pointing at freed memory.
    QPointer<QLabel> label = extra.SectionLabels[0];
    // The tag is the label's index into LiveTrackData.Sections. It is read before the drag, while
    // the label surely exists.
    const int index = label->property("Tag").toInt();
    // Worked out before the drag for the same reason. The distance (30, 20) is that between the
    // two points of the drag below.
    const QPoint moved = label->pos() + QPoint(30, 20);
    Drag(label, QPoint(3, 3), QPoint(33, 23));
    // The map refit from the release: the label comes back at its new place.
    const QPoint centre = moved + QPoint(label ? label->width() / 2 : 0, label ? label->height() / 2 : 0);
    // A section keeps the centre of its label in track units and not the top left corner, so half
    // the label's size is added before the conversion.
    const QPoint track = extra.View.ScreenToTrack(centre);
    EXPECT_EQ(QPoint(LiveTrackData.Sections[index].X, LiveTrackData.Sections[index].Y), track);
    const QString section = LiveTrackData.Sections[index].Name;
    // The INI section carries the section's name, unlike the numbered sections of the custom
    // labels.
    EXPECT_EQ(TrackIni().readInteger(section, QStringLiteral("X"), -1), track.x());
    EXPECT_EQ(TrackIni().readInteger(section, QStringLiteral("Y"), -1), track.y());
    QCoreApplication::processEvents(); // the old labels go once their events are done
    // The labels are still two: the new ones have replaced the old ones and not been added to
    // them.
    ASSERT_EQ(extra.SectionLabels.size(), 2u);
    EXPECT_TRUE(extra.SectionLabels[0]->isVisible());
}

} // namespace
