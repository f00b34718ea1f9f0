// The post-pit window: the post-pit time window, the team-car list, the
// second post-pit car the track map reads, and the fuel calculator.

#include "PopupFixture.h"

#include "model/Registry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Gives each test a post-pit window of its own, reachable both through Window and through the
// global frmPostPitCar. The tests work on its edits and check the program's globals, so a test
// sets up the globals it depends on.
class PostPitWindow : public PopupTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the window is built when the main fixture is already in
        // place; TearDown goes the other way round.
        PopupTest::SetUp();
        Window = new TfrmPostPitCar();
        frmPostPitCar = Window;
    }
    void TearDown() override
    {
        // The window goes before the base class destroys the start-up windows. A test that has
        // deleted it already must set Window to null, which makes this delete do nothing.
        delete Window;
        PopupTest::TearDown();
    }

    // Stands in for typing into an edit and leaving it: the text is set, then the handler for that
    // edit is called directly, so no window has to be shown or focused. Edits not named in the two
    // conditions, yellow ones included, end in setCustomGreenEconomy; a new edit with another
    // handler needs a branch here.
    static void Leave(TfrmPostPitCar* w, QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        if (edit == w->edtPostPitCar || edit == w->edtPostPitStart || edit == w->edtPostPitRange
            || edit == w->edtPostPitEnd || edit == w->edtPostPit2Start || edit == w->edtPostPit2Range
            || edit == w->edtPostPit2End)
            w->UpdateSettings(edit);
        else if (edit == w->edtCustomFuelCapacity || edit == w->edtCustomFuelUsed || edit == w->edtCustomFuelAvailable)
            w->SetCustomFuelAvailable(edit);
        else
            w->setCustomGreenEconomy(edit);
    }

    static int32_t AddCar(const QString& number)
    {
        return FindOrAddCompetitor(number, -1, true);
    }

    // As a member it exists before SetUp and outlasts TearDown, so it covers the window's whole
    // life. The texts in these tests are written with a point.
    DecimalSeparatorGuard Dot{QLatin1Char('.')};
    TfrmPostPitCar* Window = nullptr;
};

TEST_F(PostPitWindow, TimeWindowEditsSetThePitStopSettings)
{
    TfrmPostPitCar* w = Window;
    LiveSessionInfo.TimeResolution = 10;
    // Start is filled without its handler, so that Range, left first, already has a start time
    // beside it.
    w->edtPostPitStart->setText(QStringLiteral("30"));
    Leave(w, w->edtPostPitRange, QStringLiteral("10"));
    Leave(w, w->edtPostPitStart, QStringLiteral("30"));
    // At a TimeResolution of 10 one second counts 10000 units: 30 becomes 300000 and a range of 10
    // becomes 100000. End is their sum in seconds, 40.
    EXPECT_EQ(PitStopTime, 300000);
    EXPECT_EQ(PitStopRange, 100000);
    EXPECT_EQ(w->edtPostPitEnd->text(), QStringLiteral("40"));

    // End sets the Range edit only; the setting follows when Range is left.
    Leave(w, w->edtPostPitEnd, QStringLiteral("45"));
    // 45 - 30 = 15, while the stored range still holds the old 10 seconds.
    EXPECT_EQ(w->edtPostPitRange->text(), QStringLiteral("15"));
    EXPECT_EQ(PitStopRange, 100000);
    w->UpdateSettings(w->edtPostPitRange);
    EXPECT_EQ(PitStopRange, 150000);

    // Fractions are cut, and an unreadable number changes nothing.
    Leave(w, w->edtPostPitStart, QStringLiteral("2.55555"));
    // 2.55555 * 10000 is 25555.5; rounding up would give 25556.
    EXPECT_EQ(PitStopTime, 25555);
    Leave(w, w->edtPostPitStart, QStringLiteral("abc"));
    EXPECT_EQ(PitStopTime, 25555);

    // The second car's window stays in its edits, where the map reads it.
    Leave(w, w->edtPostPit2Range, QStringLiteral("8"));
    Leave(w, w->edtPostPit2Start, QStringLiteral("20"));
    EXPECT_EQ(w->edtPostPit2End->text(), QStringLiteral("28"));
    Leave(w, w->edtPostPit2End, QStringLiteral("32.5"));
    EXPECT_EQ(w->edtPostPit2Range->text(), QStringLiteral("12.5"));
    // The blanks around the number check that the car is handed over trimmed.
    w->edtPostPit2Car->setText(QStringLiteral(" 12 "));
    w->shpPPS2->setColor(0x00FF00);
    const TPostPitSecondCar second = PostPitSecondCar();
    EXPECT_EQ(second.Car, QStringLiteral("12"));
    EXPECT_EQ(second.Start, QStringLiteral("20"));
    EXPECT_EQ(second.Range, QStringLiteral("12.5"));
    EXPECT_EQ(second.Color, 0x00FF00);
    // Still the value from the first car's last readable entry, so none of the second car's edits
    // reached the first car's setting.
    EXPECT_EQ(PitStopTime, 25555);
}

TEST_F(PostPitWindow, TeamCarMovesToTheFrontOfTheList)
{
    // An entry is trimmed, then moved to the front if listed or added there if not; an empty one
    // leaves the list alone. The last row checks that whole numbers are compared: 10 must not
    // match the start of 100.
    const struct {
        const char* before;
        const char* entry;
        const char* after;
    } cases[] = {
        {"10,20,30", "30", "30,10,20"}, {"10,20,30", "40", "40,10,20,30"}, {"10,20,30", " 20 ", "20,10,30"},
        {"10,20,30", "10", "10,20,30"}, {"", "7", "7"},                     {"10,20", "", "10,20"},
        {"100,10", "10", "10,100"},
    };
    for (const auto& c : cases) {
        TeamCars = QString::fromLatin1(c.before);
        Leave(Window, Window->edtPostPitCar, QString::fromLatin1(c.entry));
        EXPECT_EQ(TeamCars.toStdString(), c.after) << c.before << " + " << c.entry;
    }
}

TEST_F(PostPitWindow, FuelAvailableAndEconomyRows)
{
    TfrmPostPitCar* w = Window;
    LiveTrackData.TrackLength = 2.5;
    // Used is entered before Capacity, so Available can only be worked out on the second leave:
    // 18.5 - 5.25 = 13.25. Entering Available then turns the sum round: 18.5 - 10 = 8.5 used.
    Leave(w, w->edtCustomFuelUsed, QStringLiteral("5.25"));
    Leave(w, w->edtCustomFuelCapacity, QStringLiteral("18.5"));
    EXPECT_EQ(w->edtCustomFuelAvailable->text(), QStringLiteral("13.250"));
    Leave(w, w->edtCustomFuelAvailable, QStringLiteral("10"));
    EXPECT_EQ(w->edtCustomFuelUsed->text(), QStringLiteral("8.500"));

    // Each of the three fields yields the other two. Economy 5 on a 2.5 mile track gives 2.5 / 5 =
    // 0.5 per lap and 18.5 / 0.5 = 37 laps per tank. From 37 laps per tank the way back is 18.5 /
    // 37 = 0.5 per lap, then 2.5 / 0.5 = 5.
    Leave(w, w->edtCustomGreenEconomy, QStringLiteral("5"));
    EXPECT_EQ(w->edtCustomGreenPerLap->text(), QStringLiteral("0.500"));
    EXPECT_EQ(w->edtCustomGreenPerTank->text(), QStringLiteral("37.000"));
    Leave(w, w->edtCustomYellowPerLap, QStringLiteral("0.25"));
    EXPECT_EQ(w->edtCustomYellowEconomy->text(), QStringLiteral("10.000"));
    EXPECT_EQ(w->edtCustomYellowPerTank->text(), QStringLiteral("74.000"));
    Leave(w, w->edtCustomYellowPerTank, QStringLiteral("37"));
    EXPECT_EQ(w->edtCustomYellowEconomy->text(), QStringLiteral("5.000"));
    EXPECT_EQ(w->edtCustomYellowPerLap->text(), QStringLiteral("0.500"));

    // A per-tank entry of 0 sets the economy and leaves the fuel per lap.
    Leave(w, w->edtCustomGreenPerTank, QStringLiteral("0"));
    EXPECT_EQ(w->edtCustomGreenEconomy->text(), QStringLiteral("0.000"));
    EXPECT_EQ(w->edtCustomGreenPerLap->text(), QStringLiteral("0.500"));
    // With a capacity of 0 a per-tank entry changes nothing.
    Leave(w, w->edtCustomFuelCapacity, QStringLiteral("0"));
    Leave(w, w->edtCustomGreenPerTank, QStringLiteral("20"));
    EXPECT_EQ(w->edtCustomGreenEconomy->text(), QStringLiteral("0.000"));
    EXPECT_EQ(w->edtCustomGreenPerLap->text(), QStringLiteral("0.500"));

    // An unreadable capacity asks for one; an unreadable available names its field.
    EXPECT_TRUE(Messages.isEmpty());
    // The two leaves together must produce just one message.
    Leave(w, w->edtCustomFuelCapacity, QStringLiteral("x"));
    Leave(w, w->edtCustomGreenPerLap, QStringLiteral("0.5"));
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], QStringLiteral("Enter Fuel Capacity."));
    // A readable capacity is put back first, so that Available is the only bad field.
    Leave(w, w->edtCustomFuelCapacity, QStringLiteral("18"));
    Leave(w, w->edtCustomFuelAvailable, QStringLiteral("lots"));
    ASSERT_EQ(Messages.size(), 2);
    EXPECT_TRUE(Messages[1].contains(QStringLiteral("lots"))) << Messages[1].toStdString();
    EXPECT_TRUE(Messages[1].contains(QStringLiteral("Available"))) << Messages[1].toStdString();
}

TEST_F(PostPitWindow, MetricGreenEntryGivesLapsPerTankInLitres)
{
    TfrmPostPitCar* w = Window;
    LiveSessionInfo.Metric = true;
    LiveTrackData.TrackLength = 2.5;
    Leave(w, w->edtCustomFuelCapacity, QStringLiteral("70"));
    Leave(w, w->edtCustomGreenEconomy, QStringLiteral("10"));
    // Litres per 100 km to miles per US gallon: 100 gallons are 378.54118 litres, so 10 l/100 km
    // is 37.85 km or about 23.52 miles per gallon. Fuel per lap stays in gallons, about 0.106, and
    // the 70 litre tank is converted to about 18.49 gallons before dividing, which gives about 174
    // laps.
    const double mpg = 378.54118 / 10 / 1.609344;
    const double perLap = 2.5 / mpg;
    EXPECT_EQ(w->edtCustomGreenPerLap->text(), QString::number(perLap, 'f', 3));
    EXPECT_EQ(w->edtCustomGreenPerTank->text(), QString::number(70 / 3.7854118 / perLap, 'f', 3));
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], QStringLiteral("10L/100Km=") + QString::number(mpg, 'f', 3) + QStringLiteral("mpg"));
}

TEST_F(PostPitWindow, ShowAndApplyReadAndWriteTheCarsRecord)
{
    TfrmPostPitCar* w = Window;
    const int32_t i = AddCar(QStringLiteral("7"));
    ASSERT_GE(i, 0);
    {
        TCompetitorInfo& c = LiveCompetitors[i];
        c.FuelCapacity = 18.5;
        c.FuelEconomyGreen = 5;
        c.FuelEconomyYellow = 10;
        // The lap array must be long enough before lap 2 is written. The fuel used is kept in the
        // entry at index Laps, the car's latest lap.
        c.LapTimes.setLength(3);
        c.Laps = 2;
        c.LapTimes[2].FuelUsedSincePit = 5.25;
        // Assigned last, so that OwnCar takes the filled record.
        OwnCar = c;
    }
    LiveSessionInfo.TimeResolution = 10;
    LiveTrackData.TrackLength = 2.5;
    PitStopTime = 300000;
    PitStopRange = 100000;
    // Showing the window fills its edits, so the record and the settings have to be ready by now.
    w->show();
    EXPECT_EQ(w->edtPostPitCar->text(), QStringLiteral("7"));
    EXPECT_EQ(w->edtPostPitStart->text(), QStringLiteral("30"));
    EXPECT_EQ(w->edtPostPitEnd->text(), QStringLiteral("40"));
    EXPECT_EQ(w->cbxCarNumber->currentText(), QStringLiteral("7"));
    EXPECT_EQ(w->labMPG->text(), QStringLiteral("mpg"));
    EXPECT_EQ(w->edtCustomFuelAvailable->text(), QStringLiteral("13.250"));
    EXPECT_EQ(w->edtCustomGreenPerTank->text(), QStringLiteral("37.000"));
    EXPECT_EQ(w->edtCustomYellowPerLap->text(), QStringLiteral("0.250"));

    // Plain setText runs no leave handler here; Apply itself reads the edits.
    w->edtCustomFuelCapacity->setText(QStringLiteral("20"));
    w->edtCustomFuelUsed->clear();
    w->edtCustomGreenEconomy->setText(QStringLiteral("4.5"));
    w->btnApply->click();
    // A reference to the stored record, so the checks after each later click see what that click
    // wrote.
    const TCompetitorInfo& c = std::as_const(LiveCompetitors)[i];
    EXPECT_DOUBLE_EQ(c.FuelCapacity, 20);
    // A cleared Used counts as zero, and Apply writes that back into the edit as well as into the
    // lap.
    EXPECT_EQ(w->edtCustomFuelUsed->text(), QStringLiteral("0.00"));
    EXPECT_DOUBLE_EQ(std::as_const(c.LapTimes)[2].FuelUsedSincePit, 0);
    EXPECT_DOUBLE_EQ(c.FuelEconomyGreen, 4.5);

    // An unreadable entry stops at its field, with the values before it stored.
    w->edtCustomFuelCapacity->setText(QStringLiteral("21"));
    w->edtCustomGreenEconomy->setText(QStringLiteral("fast"));
    w->btnApply->click();
    EXPECT_DOUBLE_EQ(c.FuelCapacity, 21);
    EXPECT_DOUBLE_EQ(c.FuelEconomyGreen, 4.5);
    ASSERT_FALSE(Messages.isEmpty());
    EXPECT_TRUE(Messages.last().contains(QStringLiteral("Green")));

    // Metric: litres and litres per 100 km go back as gallons and miles per gallon.
    LiveSessionInfo.Metric = true;
    // 37.854118 litres are 10 gallons, and about 47.04 l/100 km is 5 mpg. The texts carry rounded
    // decimals, hence the tolerance in the checks. A yellow economy of 0 has no reciprocal and
    // must be stored as plain 0.
    w->edtCustomFuelCapacity->setText(QString::number(3.7854118 * 10, 'f', 7));
    w->edtCustomGreenEconomy->setText(QString::number(235.214584327527241 / 5, 'f', 10));
    w->edtCustomYellowEconomy->setText(QStringLiteral("0"));
    w->btnApply->click();
    EXPECT_NEAR(c.FuelCapacity, 10, 1e-6);
    EXPECT_NEAR(c.FuelEconomyGreen, 5, 1e-6);
    EXPECT_DOUBLE_EQ(c.FuelEconomyYellow, 0);

    // An unknown car is looked up only.
    const int32_t cars = LiveCompetitors.length();
    w->cbxCarNumber->setEditText(QStringLiteral("99"));
    w->btnApply->click();
    w->SelectCar();
    EXPECT_EQ(LiveCompetitors.length(), cars);
}

TEST_F(PostPitWindow, ReachedFromTheMainWindowsPostPitSettings)
{
    // The fixture's window makes way for the one the program creates at start-up; the null keeps
    // TearDown from deleting it twice.
    delete Window;
    Window = nullptr;
    TfrmMain* w = MakeProgram();
    w->show();
    ASSERT_TRUE(frmPostPitCar);
    EXPECT_FALSE(frmPostPitCar->isVisible());
    QAction* item = w->menus().item(QStringLiteral("mnuPostPitSettings"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+P")));
    item->trigger();
    EXPECT_TRUE(frmPostPitCar->isVisible());
    EXPECT_EQ(frmPostPitCar->windowTitle(), QStringLiteral("Post Pit Car"));

    // The team car entry reaches the main window's team car.
    const int32_t i = AddCar(QStringLiteral("44"));
    // The car must exist before its number is entered, so that the entry can be resolved to an
    // index in the car list.
    ASSERT_GE(i, 0);
    TeamCars = QStringLiteral("3");
    Leave(frmPostPitCar, frmPostPitCar->edtPostPitCar, QStringLiteral("44"));
    EXPECT_EQ(TeamCars, QStringLiteral("44,3"));
    EXPECT_EQ(OwnCarIndex, i);
    EXPECT_EQ(OwnCar.CarNumber, QStringLiteral("44"));
}

} // namespace
