// The map's commands from its menu: colours (with what follows them),
// numbers asked in input boxes, the team car, hiding cars.

#include "MapFixture.h"

#include "feed/FeedGlobals.h"
#include "shell/ProgramOptions.h"
#include "model/Registry.h"
#include "trackmap/CarTracker.h"

#include <QAction>
#include <QMenu>

namespace {

// Triggers the map's menu commands by their QAction object names and checks what they change in
// the map window and in the shared competitor data. Dialogs are replaced: input prompts take their
// replies from Answers and are noted in Asked, and the colour dialog hands back Colour. A test
// therefore sets the replies first, calls Run, and then reads the results, since the command has
// done its work by the time Run returns. State carries over from one Run to the next within a
// test, so the order of the steps matters.
class MapCommands : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        OpenMap();
        AnswerMapPrompts(Asked, Answers);
        // The lambda reads Colour when the dialog is asked for, so a test can change the reply
        // between two runs.
        MapDialogs.Color = [this](const QString&, TColor) { return Colour; };
    }
    // A failed ASSERT here leaves only Run, not the test that called it, so the checks after the
    // call still run.
    void Run(const char* name)
    {
        auto* a = Map->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_TRUE(a) << name;
        // Every command is reachable in the map's menu.
        ASSERT_TRUE(InMenu(Map->ppmMenu, a)) << name;
        a->trigger();
    }
    // Searches depth first: an item that opens a submenu is followed into it, so a command counts
    // as found at whatever depth it sits.
    static bool InMenu(const QMenu* menu, const QAction* a)
    {
        for (const QAction* item : menu->actions()) {
            if (item == a || (item->menu() && InMenu(item->menu(), a)))
                return true;
        }
        return false;
    }
    int32_t AddCar(const char* number, const char* status = "Active")
    {
        const int32_t c = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        LiveCompetitors[c].Status = QString::fromLatin1(status);
        // The display list is replaced as a whole by the live one, so display-only values set
        // earlier are lost. Add the cars first, then set colours on them.
        DisplayCompetitors = LiveCompetitors;
        return c;
    }
    QStringList Answers;
    QStringList Asked;
    // Without a value it stands for a cancelled colour dialog.
    std::optional<TColor> Colour;
};

TEST_F(MapCommands, NumbersAskedInInputBoxes)
{
    struct Case {
        const char* item;
        const char* answer;
        std::function<double(const TfrmCarTracker&)> value;
        double expected;
    };
    // The rows share one map and run in order: "wide" expects 8 because the row before it set 8.
    // Transparency is a percentage turned into an alpha of 0 to 255: 50 gives 127.5, rounded to
    // 128, while 5 would give 12.75 but ends at the lower bound of 25.
    const Case cases[] = {
        {"mnuCarTransparency", "5", [](const TfrmCarTracker& m) { return m.CarAlpha; }, 25},
        {"mnuCarTransparency", "100", [](const TfrmCarTracker& m) { return m.CarAlpha; }, 255},
        {"mnuCarTransparency", "50", [](const TfrmCarTracker& m) { return m.CarAlpha; }, 128},
        {"mnuTrackWidth", "8", [](const TfrmCarTracker& m) { return m.Style.TrackWidth; }, 8},
        {"mnuTrackWidth", "wide", [](const TfrmCarTracker& m) { return m.Style.TrackWidth; }, 8},
        {"mnuCautionSpeed", "62.5", [](const TfrmCarTracker& m) { return m.CautionSpeed; }, 62.5},
        {"mnuMinSpacing", "12.25", [](const TfrmCarTracker& m) { return m.MinSpacing; }, 12.25},
        {"mnuGPSCarSize", "11", [](const TfrmCarTracker& m) { return m.GPSSize; }, 11},
    };
    for (const Case& c : cases) {
        Answers = {QString::fromLatin1(c.answer)};
        Run(c.item);
        EXPECT_DOUBLE_EQ(c.value(*Map), c.expected) << c.item << " " << c.answer;
    }
    EXPECT_TRUE(Messages.isEmpty()); // "wide" for a width is ignored
    Answers = {QStringLiteral("fast")};
    Run("mnuCautionSpeed");
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Failed to set caution speed, please enter numeric mph")});
    // 62.5 is still the value set by the table above.
    EXPECT_DOUBLE_EQ(Map->CautionSpeed, 62.5);
    EXPECT_TRUE(Asked.contains(QStringLiteral("Car Transparency|Car Transparency (%)|100"))) << Asked.join(u'\n').toStdString();
}

TEST_F(MapCommands, ColoursAndWhatFollowsThem)
{
    // "Team Color" drags the post-pit colour along while they are the same.
    Map->TeamCarColor = Map->PostPitCarColor = 0x111111;
    Colour = 0x222222;
    Run("mnuSetTeam");
    EXPECT_EQ(Map->TeamCarColor, 0x222222);
    EXPECT_EQ(Map->PostPitCarColor, 0x222222);
    Map->PostPitCarColor = 0x333333;
    Colour = 0x444444;
    Run("mnuSetTeam");
    EXPECT_EQ(Map->TeamCarColor, 0x444444);
    EXPECT_EQ(Map->PostPitCarColor, 0x333333);
    Colour.reset(); // cancelled
    Run("mnuSetTeam");
    EXPECT_EQ(Map->TeamCarColor, 0x444444);

    // "Default Color" moves the cars still on the old default; "Reset Car Colors" every car.
    DefaultCarColor = 0x008000;
    const int32_t a = AddCar("1");
    const int32_t b = AddCar("2");
    // Car 1 wears the old default and must follow to 0x00AAAA; car 2 has its own colour and must
    // keep it.
    DisplayCompetitors[a].CarColor = 0x008000;
    DisplayCompetitors[b].CarColor = 0x0000FF;
    Colour = 0x00AAAA;
    Run("mnuSetDefaultCar");
    EXPECT_EQ(DefaultCarColor, 0x00AAAA);
    EXPECT_EQ(DisplayCompetitors[a].CarColor, 0x00AAAA);
    EXPECT_EQ(DisplayCompetitors[b].CarColor, 0x0000FF);
    Colour = 0x00BBBB;
    Run("mnuResetCarColors");
    EXPECT_EQ(DisplayCompetitors[a].CarColor, 0x00BBBB);
    EXPECT_EQ(DisplayCompetitors[b].CarColor, 0x00BBBB);

    // "Set Custom Car Color" with a number the session does not have stores nothing and adds no car.
    const int32_t before = LiveCompetitors.length();
    Answers = {QStringLiteral("77")};
    Colour = 0x010101;
    Run("mnuSetCustomCarColor");
    EXPECT_EQ(LiveCompetitors.length(), before);
    EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("CarColors.ini")));
}

TEST_F(MapCommands, HideCarHidesActiveCarsAndOffersAStatusForHiddenOnes)
{
    const int32_t c12 = AddCar("12");
    const int32_t c7 = AddCar("7");
    const int32_t c3 = AddCar("3");
    const int32_t c5 = AddCar("5", "In Pit");
    const int32_t before = LiveCompetitors.length();
    // Commas and blanks both separate numbers. A hidden car keeps its old status inside
    // parentheses, so "In Pit" becomes "(In Pit)" and can be restored.
    Answers = {QStringLiteral("12, 7 3 5 99")};
    Run("mnuHideCar");
    EXPECT_EQ(DisplayCompetitors[c12].Status, QStringLiteral("(Active)"));
    EXPECT_EQ(DisplayCompetitors[c7].Status, QStringLiteral("(Active)"));
    EXPECT_EQ(DisplayCompetitors[c3].Status, QStringLiteral("(Active)"));
    EXPECT_EQ(DisplayCompetitors[c5].Status, QStringLiteral("(In Pit)"));
    EXPECT_EQ(LiveCompetitors.length(), before); // 99 added no car

    Asked.clear();
    // Car 12 is hidden by now, so a second prompt follows its number and suggests the status
    // without the parentheses.
    Answers = {QStringLiteral("12"), QStringLiteral("Active")};
    Run("mnuHideCar");
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_EQ(Asked[1], QStringLiteral("Change Car Status|Change Car Satus ((Active))|Active"));
    EXPECT_EQ(DisplayCompetitors[c12].Status, QStringLiteral("Active"));

    // "Highlight Car": the first number is the team car.
    Answers = {QStringLiteral("7, 12")};
    Run("mnuHighlightCar");
    EXPECT_EQ(TeamCarNumbers, QStringLiteral("7, 12"));
    EXPECT_EQ(OwnCar.CarNumber, QStringLiteral("7"));

    // "Unstick Cars" clears the crossing times.
    LiveCompetitors[c7].Telemetry.LastCrossingTime = 5;
    Map->TrackBusy = true;
    Run("mnuUnstickCars");
    EXPECT_EQ(LiveCompetitors[c7].Telemetry.LastCrossingTime, 0);
    EXPECT_FALSE(Map->TrackBusy);
}

} // namespace
