// The settings section of a clock window and the default clock, and the
// appearance commands that write them.

#include "ClockFixture.h"

#include "util/IniFile.h"

#include <QTest>

namespace {

// Saves from inside its show, as a command run while the window appears would.
class SavingWhileShown : public TfrmCustomWindow {
protected:
    void showEvent(QShowEvent* event) override
    {
        // The base handler runs first and the save follows while showEvent has not yet returned.
        // Swapping the two lines would save before the base class has handled the event at all.
        TfrmCustomWindow::showEvent(event);
        SaveClockSettings(nullptr);
    }
};

} // namespace

// Loads a window for which the ini holds nothing and checks that the design values survive. Tag is
// not set here, and the section read at the end is Clock_0, so a window without a number saves
// under 0.
TEST_F(ClockTest, ANewWindowWithoutSectionsKeepsItsDesignDefaults)
{
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    w->LoadClockSettings(nullptr);
    EXPECT_EQ(w->labClock->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(w->CheckedType(), TClockType::TimeOfDay);
    EXPECT_EQ(w->size(), QSize(668, 180));
    EXPECT_FALSE(w->HideBorders());
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
    // Loading ends by choosing the type, which saves the section.
    lv::IniFile ini(Folder + QStringLiteral("lapvane.ini"));
    // The fallback is false, so the check fails for a missing key as well as for a wrong value.
    EXPECT_TRUE(ini.readBool(QStringLiteral("Clock_0"), QStringLiteral("mnuTimeOfDay"), false));
}

// Changes a window through its commands and fields, checks the keys in the ini, then loads a
// second window with the same Tag and expects the same state. The first window stays alive because
// its label font colour is compared with the restored one.
TEST_F(ClockTest, AWindowSectionComesBackAsSaved)
{
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    // Tag selects the section, here Clock_3, so it must be set before the first command that
    // saves.
    w->setProperty("Tag", 3);
    w->move(120, 80);
    w->resize(300, 90);
    // Stands in for the colour dialog, which would otherwise block the test. An optional holding a
    // value means that a colour was picked.
    popups::PopupDialogs().ChooseColor = [](const QString&, TColor) { return std::optional<TColor>(0x123456); };
    w->mnuColor->trigger();
    // Answers are consumed in the order of the prompts: 50 goes to the transparency command and
    // the text to the title command, so the two triggers must keep this order.
    Answers = {QStringLiteral("50"), QStringLiteral("Pit wall")};
    w->mnuTransparency->trigger();
    w->mnuTitle->trigger();
    // This value differs from the background 0x123456 and gets a key of its own, while CFNTB below
    // equals the background and gets none.
    w->WFNTB = 0x0000FF;
    w->CFNTB = 0x123456;
    w->Stages = {{60, clRed}, {300, clYellow}};
    w->mnuLinktoTrackMap->setChecked(true);
    // Choosing a type saves the section, which is what writes the fields assigned directly above.
    // It also replaces the entered title, as the restored window is expected to read Weather.
    w->TypeItem(TClockType::Weather)->trigger();
    // 50 percent of 255 is 127.5, which is expected as 128.
    EXPECT_EQ(w->AlphaValue, 128);

    lv::IniFile ini(Folder + QStringLiteral("lapvane.ini"));
    const QString sec = QStringLiteral("Clock_3");
    const QStringList keys = ini.keys(sec);
    ASSERT_GE(keys.size(), 14);
    const QStringList head = {"Docked", "HideBorder", "Font", "Color", "FontColor", "Top", "Left", "Width", "Height",
                              "AlphaValue", "Title", "RelativeX", "RelativeY", "WFNTB"};
    // Compares order as well as names, so moving one of the first fourteen keys in the saving code
    // fails here.
    EXPECT_EQ(keys.mid(0, head.size()), head);
    EXPECT_FALSE(ini.valueExists(sec, QStringLiteral("CFNTB"))); // equal to the colour: deleted
    EXPECT_EQ(ini.readInteger(sec, QStringLiteral("Color"), 0), 0x123456);
    EXPECT_TRUE(ini.readBool(sec, QStringLiteral("mnuWeather"), false));
    EXPECT_TRUE(ini.readBool(sec, QStringLiteral("mnuLinktoTrackMap"), false));
    EXPECT_EQ(ini.readInteger(sec, QStringLiteral("Stages"), 0), 2);
    // Stage keys count from 0, so Stage_1 is the second of the two stages, the yellow one.
    EXPECT_EQ(ini.readInteger(sec, QStringLiteral("Stage_1_Color"), 0), clYellow);

    // A window of the same number after a restart.
    auto again = std::make_unique<TfrmCustomWindow>();
    again->setProperty("Tag", 3);
    again->LoadClockSettings(nullptr);
    EXPECT_EQ(again->CheckedType(), TClockType::Weather);
    EXPECT_EQ(again->pos(), QPoint(120, 80));
    EXPECT_EQ(again->size(), QSize(300, 90));
    EXPECT_EQ(again->BackColor, 0x123456);
    EXPECT_EQ(again->LabelColor(), 0x123456);
    EXPECT_EQ(again->LabelFontColor(), w->LabelFontColor());
    EXPECT_EQ(again->AlphaValue, 128);
    EXPECT_EQ(again->windowTitle(), QStringLiteral("Weather"));
    EXPECT_EQ(again->WFNTB, 0x0000FF);
    // The ini holds no CFNTB, as checked above, yet the value comes back: an absent key reads as
    // the background colour.
    EXPECT_EQ(again->CFNTB, 0x123456);
    EXPECT_TRUE(again->mnuLinktoTrackMap->isChecked());
    // Stops the test here if the count is wrong, since the next lines index both elements.
    ASSERT_EQ(again->Stages.size(), 2u);
    EXPECT_EQ(again->Stages[0].Time, 60);
    EXPECT_EQ(again->Stages[1].Color, clYellow);
}

// Stores one window as the default and loads others whose numbers have no section. They take type,
// position and colours from the section Clock, which carries no number.
TEST_F(ClockTest, TheDefaultClockStartsWindowsWithoutASectionOfTheirOwn)
{
    TfrmCustomWindow* w = Clock(TClockType::YellowTime);
    w->move(50, 60);
    w->setWindowTitle(QStringLiteral("Caution"));
    w->mnuSetDefault->trigger();
    lv::IniFile ini(Folder + QStringLiteral("lapvane.ini"));
    EXPECT_TRUE(ini.readBool(QStringLiteral("Clock"), QStringLiteral("mnuYellowTime"), false));
    EXPECT_EQ(ini.readString(QStringLiteral("Clock"), QStringLiteral("Title")), QStringLiteral("Caution"));

    TfrmCustomWindow* next = Clock(TClockType::TimeOfDay);
    next->setProperty("Tag", 7);
    next->LoadClockSettings(nullptr);
    // The window was made as Time Of Day, so the type from the default section replaces the one it
    // already had.
    EXPECT_EQ(next->CheckedType(), TClockType::YellowTime);
    EXPECT_EQ(next->pos(), QPoint(50, 60));

    // A default whose colour equals its text colour gives white on black text.
    ini.writeInteger(QStringLiteral("Clock"), QStringLiteral("Color"), 0x00FF00);
    ini.writeInteger(QStringLiteral("Clock"), QStringLiteral("FontColor"), 0x00FF00);
    // Each type has its own boolean key, so the old one is cleared before another is set. Yellow
    // would also bring its own colours on selection and hide the ones under test.
    ini.writeBool(QStringLiteral("Clock"), QStringLiteral("mnuYellowTime"), false);
    ini.writeBool(QStringLiteral("Clock"), QStringLiteral("mnuTimeOfDay"), true);
    // The edits must be in the file before the next window loads its settings.
    ASSERT_TRUE(ini.updateFile());
    TfrmCustomWindow* plain = Clock(TClockType::TimeOfDay);
    // A new number is needed: loading ends with a save, so window 7 now has a section of its own
    // and would no longer use the default.
    plain->setProperty("Tag", 8);
    plain->LoadClockSettings(nullptr);
    EXPECT_EQ(plain->LabelColor(), clWhite);
    EXPECT_EQ(plain->LabelFontColor(), clBlack);
}

// The answer is a percentage of opacity, turned into an alpha from 10 to 255, so that a window can
// never be made invisible by this command.
TEST_F(ClockTest, TransparencyIsAnOpacityWithAFloor)
{
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    struct Case {
        const char* answer;
        int alpha;
    };
    // 3 percent of 255 is 7.65 and is raised to 10, as are 0 and -4. 250 is held to 255, and x
    // leaves the old value in place.
    const Case cases[] = {{"3", 10}, {"50", 128}, {"100", 255}, {"0", 10}, {"250", 255}, {"-4", 10}, {"x", 255}};
    for (const Case& c : cases) {
        // Reset for each case, because -4 leaves 10 behind and x is expected to keep the value it
        // finds.
        w->AlphaValue = 255;
        Answers = {QString::fromLatin1(c.answer)};
        w->SetTransparency();
        EXPECT_EQ(w->AlphaValue, c.alpha) << c.answer;
    }
    EXPECT_EQ(Messages.size(), 1); // the answer that is not a number
    // A stored value outside 0..255 is held to it.
    lv::IniFile ini(Folder + QStringLiteral("lapvane.ini"));
    ini.writeInteger(QStringLiteral("Clock_0"), QStringLiteral("AlphaValue"), 900);
    ASSERT_TRUE(ini.updateFile());
    w->LoadClockSettings(nullptr);
    EXPECT_EQ(w->AlphaValue, 255);
}

// Checks the exact key list, so any position, colour or type key written during the show makes it
// fail.
TEST_F(ClockTest, SavingWhileTheWindowIsShownWritesOnlyDisplay)
{
    SavingWhileShown w;
    // Set before show, because the save happens inside it and needs the section number.
    w.setProperty("Tag", 4);
    w.show();
    lv::IniFile ini(Folder + QStringLiteral("lapvane.ini"));
    EXPECT_EQ(ini.keys(QStringLiteral("Clock_4")), QStringList{QStringLiteral("Display")});
    EXPECT_TRUE(ini.readBool(QStringLiteral("Clock_4"), QStringLiteral("Display"), false));
}

TEST_F(ClockTest, ACountdownClockComesBackWhereAndAsItWasAsTimeOfDay)
{
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    w->move(210, 140);
    // The countdown is measured from the feed's time of day, so this must be set before the type
    // is chosen.
    LiveSessionInfo.TODText = QStringLiteral("14:00:00");
    Answers = {QStringLiteral("0:10:00"), QStringLiteral("Ten")};
    w->TypeItem(TClockType::CountDownFrom)->trigger();
    EXPECT_EQ(w->CheckedType(), TClockType::CountDownFrom);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Ten"));

    auto again = std::make_unique<TfrmCustomWindow>();
    again->LoadClockSettings(nullptr);
    // The running countdown is not resumed: only its place and title return, under Time Of Day.
    EXPECT_EQ(again->CheckedType(), TClockType::TimeOfDay);
    EXPECT_EQ(again->pos(), QPoint(210, 140));
    EXPECT_EQ(again->windowTitle(), QStringLiteral("Ten"));
}

TEST_F(ClockTest, BordersGoAndComeBackAroundTheDigitsWithTheClientSizeKept)
{
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    w->show();
    // Qt's size() leaves out the window frame, so it can be compared with and without borders.
    const QSize client = w->size();
    const QPoint digits = w->labClock->mapToGlobal(QPoint(0, 0));
    w->mnuHideBorders->trigger();
    EXPECT_TRUE(w->HideBorders());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // Without a frame the client area would shift by the frame's margins, so the window has to be
    // moved to keep the digits on the same screen point.
    EXPECT_EQ(w->labClock->mapToGlobal(QPoint(0, 0)), digits);
    EXPECT_EQ(w->size(), client);
    // A double-click on the digits shows them again.
    QTest::mouseDClick(w->labClock, Qt::LeftButton);
    EXPECT_FALSE(w->HideBorders());
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->labClock->mapToGlobal(QPoint(0, 0)), digits);
    EXPECT_EQ(w->size(), client);
}

TEST_F(ClockTest, ColourFontAndTypeSelections)
{
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    // A dark colour gets a light text.
    popups::PopupDialogs().ChooseColor = [](const QString&, TColor) { return std::optional<TColor>(clNavy); };
    w->mnuColor->trigger();
    EXPECT_EQ(w->BackColor, clNavy);
    EXPECT_EQ(w->LabelColor(), clNavy);
    EXPECT_EQ(w->LabelFontColor(), ContrastTextColor(clNavy, clBlack));

    // The font resizes the window to its sample.
    popups::PopupDialogs().ChooseFont = [](const QFont&) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(40);
        return std::optional<QFont>(f);
    };
    w->mnuFont->trigger();
    // Measured from the label's own font after the command, so the expected size holds whichever
    // font the platform supplies.
    const QFontMetrics m(w->labClock->font());
    EXPECT_EQ(w->labClock->font().family(), QFont(QStringLiteral("DejaVu Sans")).family());
    EXPECT_EQ(w->height(), m.height());
    EXPECT_EQ(w->width(), m.horizontalAdvance(QStringLiteral("00:00:00")) + 5);

    // Green, Red and Yellow set their colours on selection; Team types the team colour.
    w->TypeItem(TClockType::RedTime)->trigger();
    EXPECT_EQ(w->LabelColor(), clRed);
    EXPECT_EQ(w->LabelFontColor(), clWhite);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Red"));
    // Set before the selection, because the colour is checked without a tick in between.
    TeamCarColor = 0x00AA00;
    w->TypeItem(TClockType::TeamLapsToGo)->trigger();
    EXPECT_EQ(w->LabelColor(), 0x00AA00);
    EXPECT_TRUE(w->mnuSetAverageLaptime->isVisible());
    // Manufacturer Points wraps words, which stays on.
    w->TypeItem(TClockType::ManufacturerPoints)->trigger();
    EXPECT_TRUE(w->labClock->wordWrap());
    w->TypeItem(TClockType::TimeOfDay)->trigger();
    EXPECT_TRUE(w->labClock->wordWrap());
    EXPECT_EQ(w->labClock->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_FALSE(w->mnuSetAverageLaptime->isVisible());
    // Time To Go without a duration asks for one.
    Answers = {QStringLiteral("2:00:00")};
    w->TypeItem(TClockType::TimeToGo)->trigger();
    // Two hours are 2 * 3600 = 7200, so the duration is kept in seconds.
    EXPECT_EQ(LiveSessionInfo.SessionDuration, 7200);
}
