// The fuel-economy table of the Pit Stops page on the real main window,
// reached through Options > "Set Fuel Economy": save into the cars and
// FuelEconomy.ini, reset, and the CSV round trip, with the cars of the feed
// simulator on 127.0.0.1.

#include "app/WholeProgram.h"
#include "support/RaceDecoded.h"

#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "setup/FuelEconomyPage.h"
#include "setup/GridTyping.h"
#include "setup/SetupWindow.h"
#include "model/Globals.h"
#include "shell/ProgramOptions.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <map>

namespace {

class FuelEconomyPage : public WholeProgram {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        SetDecimalSeparator(QLatin1Char('.'));
        m_old = lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                                       [](const QString&) { return true; }});
    }
    void TearDown() override
    {
        lv::setDialogHandlers(m_old);
        WholeProgram::TearDown();
    }

    // Options > "Set Fuel Economy", enabled as start-up leaves it disabled.
    TFuelEconomyPage* Open(TfrmMain* w)
    {
        QAction* item = w->menus().item(QStringLiteral("mnuSetFuelEconomy"));
        EXPECT_EQ(item->text(), QStringLiteral("Set Fuel Economy"));
        item->setEnabled(true);
        item->trigger();
        EXPECT_TRUE(frmSetup && frmSetup->isVisible());
        if (!frmSetup)
            return nullptr;
        EXPECT_EQ(frmSetup->pgMain->currentWidget(), frmSetup->Tab(QStringLiteral("tabPitStops")));
        return frmSetup->findChild<TFuelEconomyPage*>();
    }

    QAction* MenuItem(TFuelEconomyPage* page, const char* name)
    {
        return page->findChild<QMenu*>(QStringLiteral("ppmPitStops"))->findChild<QAction*>(QString::fromLatin1(name));
    }

    static void Fields(TFuelEconomyPage* p, const char* green, const char* yellow, const char* capacity)
    {
        p->edtFuelEconomy_G->setText(QString::fromLatin1(green));
        p->edtFuelEconomy_Y->setText(QString::fromLatin1(yellow));
        p->edtCapacity->setText(QString::fromLatin1(capacity));
        p->edtFuelEconomyTrackLength->setText(QStringLiteral("2.5"));
        p->edtTotalLaps->setText(QStringLiteral("118"));
        p->edtPaceLaps->setText(QStringLiteral("2"));
    }

    QStringList Messages;
    lv::DialogHandlers m_old;
};

} // namespace

TEST_F(FuelEconomyPage, SaveResetAndLaterCarsWithTheFeedsCars)
{
    lv::feedsim::GeneratorOptions options;
    options.cars = 4;
    options.sections = 2;
    options.durationHours = 0.05;
    options.seed = 5;
    lv::feedsim::FeedServer server;
    server.setGenerator(options, 0);
    ASSERT_TRUE(server.start());
    {
        lv::IniFile ini = FeedIni(server.port());
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane")});
    CreateStartupWindows();
    w->resize(1200, 800);
    w->show();
    ASSERT_TRUE(WaitFor([&] { return lvtest::RaceDecoded(server); }));
    ASSERT_EQ(LiveCompetitors.length(), 4);

    TFuelEconomyPage* p = Open(w);
    ASSERT_TRUE(p);
    lv::StringGrid* g = p->sgdFuelEconomy;
    ASSERT_EQ(g->rowCount(), 5);
    EXPECT_EQ(g->cells(0, 0), QStringLiteral("Car"));
    EXPECT_EQ(g->cells(1, 0), QStringLiteral("CLS"));
    EXPECT_EQ(g->cells(2, 0), QStringLiteral("(mpg)"));
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(g->cells(0, r), LiveCompetitors[r - 1].CarNumber);
    const QString first = g->cells(0, 1);
    const QString second = g->cells(0, 2);

    // A bad cell is named and nothing changes, neither file nor car.
    Fields(p, "3.25", "7.0", "18.5");
    g->setCells(2, 1, QStringLiteral("3.4"));
    g->setCells(2, 2, QStringLiteral("x"));
    const double before = LiveCompetitors[0].FuelEconomyGreen;
    p->btnSave->click();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains(second)) << Messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(TFuelEconomyPage::FuelFile()));
    EXPECT_EQ(LiveCompetitors[0].FuelEconomyGreen, before);

    // Save: a green cell "0" takes the field; the plan and the file follow.
    g->setCells(2, 2, QStringLiteral("0"));
    g->setCells(3, 2, QStringLiteral("6.5"));
    p->btnSave->click();
    EXPECT_EQ(Messages.size(), 1);
    EXPECT_DOUBLE_EQ(LiveCompetitors[0].FuelEconomyGreen, 3.4);
    EXPECT_DOUBLE_EQ(LiveCompetitors[1].FuelEconomyGreen, 3.25);
    EXPECT_DOUBLE_EQ(LiveCompetitors[1].FuelEconomyYellow, 6.5);
    EXPECT_DOUBLE_EQ(LiveCompetitors[1].FuelCapacity, 18.5);
    EXPECT_EQ(std::vector<int32_t>(LiveCompetitors[1].FuelStopLaps.begin(), LiveCompetitors[1].FuelStopLaps.end()),
              (std::vector<int32_t> {22, 46, 70, 94}));
    EXPECT_EQ(LiveSessionInfo.FinishAtLap, 118);
    {
        const lv::IniFile ini(TFuelEconomyPage::FuelFile());
        EXPECT_EQ(ini.readString(QStringLiteral("FuelEconomy"), QStringLiteral("Green")), QStringLiteral("3.25"));
        EXPECT_EQ(ini.readString(QStringLiteral("FuelEconomy"), QStringLiteral("Yellow")), QStringLiteral("7.0"));
        EXPECT_FALSE(ini.valueExists(QStringLiteral("FuelEconomy"), QStringLiteral("Capacity")));
        EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("Car_") + second, QStringLiteral("Yellow"), 0), 6.5);
    }

    // The car comes back (a later session) with the saved values.
    LiveCompetitors.remove(1);
    const int32_t again = FindOrAddCompetitor(second, -1, true);
    ASSERT_GE(again, 0);
    EXPECT_DOUBLE_EQ(LiveCompetitors[again].FuelEconomyGreen, 3.25);
    EXPECT_DOUBLE_EQ(LiveCompetitors[again].FuelEconomyYellow, 6.5);

    // Reset: the file moves to the backup, the cells take the fields, and a new
    // car gets the built-in economies and the program's capacity.
    FuelCapacity = 20;
    ApplyProgramOptionMirrors();
    p->edtFuelEconomy_G->setText(QStringLiteral("3.0"));
    p->btnReset->click();
    EXPECT_FALSE(QFile::exists(TFuelEconomyPage::FuelFile()));
    EXPECT_TRUE(QFile::exists(ProgramFolder + QStringLiteral("FuelEconomy.bak")));
    EXPECT_EQ(g->cells(2, 1), QStringLiteral("3.0"));
    EXPECT_EQ(g->cells(3, 3), QStringLiteral("7.0"));
    const int32_t fresh = FindOrAddCompetitor(QStringLiteral("977"), -1, true);
    ASSERT_GE(fresh, 0);
    EXPECT_DOUBLE_EQ(LiveCompetitors[fresh].FuelEconomyGreen, 3.25);
    EXPECT_DOUBLE_EQ(LiveCompetitors[fresh].FuelEconomyYellow, 7.0);
    EXPECT_DOUBLE_EQ(LiveCompetitors[fresh].FuelCapacity, 20);
    Q_UNUSED(first);
}

// The table typed into as a user does: economies by typing (Enter, Tab, or
// still open at Save), a double click on a car or a class is its command and
// opens no editor; and the class cell's colour for the team's classes.
TEST_F(FuelEconomyPage, CellsTypedInAreSavedAndClassesColoured)
{
    TfrmMain* w = Start();
    for (const char* car : {"7", "12", "31"})
        FindOrAddCompetitor(QString::fromLatin1(car), -1, true);
    LiveCompetitors[0].ClassName = QStringLiteral("GTD");
    LiveCompetitors[1].ClassName = QStringLiteral("GTLM");
    LiveCompetitors[2].ClassName = QStringLiteral("LMP2");
    TFuelEconomyPage* p = Open(w);
    ASSERT_TRUE(p);
    lv::StringGrid* g = p->sgdFuelEconomy;
    ASSERT_EQ(g->rowCount(), 4);
    ASSERT_EQ(g->cells(0, 1), QStringLiteral("7"));
    Fields(p, "3.25", "7.0", "18.5");

    TypeIntoCell(g, 2, 1, QStringLiteral("3.6"));
    TypeIntoCell(g, 3, 2, QStringLiteral("6.1"), Qt::Key_Tab);
    EXPECT_EQ(g->cells(2, 1), QStringLiteral("3.6"));
    EXPECT_EQ(g->cells(3, 2), QStringLiteral("6.1"));
    // A double click on an economy opens its editor.
    const QModelIndex green3 = g->model()->index(2, 2);
    DoubleClickCell(g, green3);
    QWidget* editor = g->indexWidget(green3);
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("2.9"));
    // Save with that editor still open counts what it holds.
    QTest::mouseClick(p->btnSave, Qt::LeftButton);
    ASSERT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
    EXPECT_DOUBLE_EQ(LiveCompetitors[0].FuelEconomyGreen, 3.6);
    EXPECT_DOUBLE_EQ(LiveCompetitors[1].FuelEconomyYellow, 6.1);
    EXPECT_DOUBLE_EQ(LiveCompetitors[2].FuelEconomyGreen, 2.9);
    {
        const lv::IniFile ini(TFuelEconomyPage::FuelFile());
        EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("Car_7"), QStringLiteral("Green"), 0), 3.6);
        EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("Car_12"), QStringLiteral("Yellow"), 0), 6.1);
        EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("Car_31"), QStringLiteral("Green"), 0), 2.9);
    }

    // A double click on a car asks for its colours and opens no editor.
    int colours = 0;
    popups::PopupDialogs().ChooseColor = [&](const QString&, TColor) {
        ++colours;
        return std::optional<TColor>();
    };
    const QModelIndex car = g->model()->index(0, 0);
    DoubleClickCell(g, car);
    EXPECT_EQ(colours, 1);
    EXPECT_FALSE(g->indexWidget(car));
    // A double click on a class gives its cars the fields' economies.
    p->edtFuelEconomy_G->setText(QStringLiteral("3.3"));
    DoubleClickCell(g, g->model()->index(1, 1));
    EXPECT_FALSE(g->indexWidget(g->model()->index(1, 1)));
    EXPECT_EQ(g->cells(2, 2), QStringLiteral("3.3"));
    EXPECT_EQ(g->cells(2, 1), QStringLiteral("3.6"));

    // A class first in the team's list takes the team colour, one further on the highlight.
    TeamCars = QStringLiteral("GTD,GTLM");
    TeamCarColor = 0x112233;
    HighlightColor = 0x445566;
    const auto brush = [p](int row) {
        const auto look = p->CellLook(1, row);
        return look ? look->Brush : TColor(-1);
    };
    EXPECT_EQ(brush(1), TColor(0x112233));
    EXPECT_EQ(brush(2), TColor(0x445566));
    EXPECT_EQ(brush(3), GetClassColor(QStringLiteral("LMP2")));
}

TEST_F(FuelEconomyPage, CsvExportAndImport)
{
    TfrmMain* w = Start();
    for (const char* car : {"7", "12"})
        FindOrAddCompetitor(QString::fromLatin1(car), -1, true);
    TFuelEconomyPage* p = Open(w);
    ASSERT_TRUE(p);
    QString answer;
    popups::PopupDialogs().SaveFile = [&](const QString& title, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Export Fuel Economy List"));
        return std::optional<QString>(answer);
    };
    popups::PopupDialogs().OpenFile = [&](const QString& title, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Import Fuel Economy List"));
        return std::optional<QString>(answer);
    };
    const auto read = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };

    // Both export headers, and each imports back in its own unit.
    answer = Folder + QStringLiteral("mpg.csv");
    p->sgdFuelEconomy->setCells(2, 1, QStringLiteral("3.5"));
    MenuItem(p, "ExportFuelEconomy")->trigger();
    EXPECT_TRUE(read(answer).startsWith("Car,CLS,GREEN(MPG),YELLOW(MPG)\r\n7,,3.5,")) << read(answer).toStdString();
    EXPECT_EQ(FuelCsvHeader({QStringLiteral("Car"), QStringLiteral("CLS"), QStringLiteral("(L/100Km)"), QStringLiteral("(L/100Km)")}, true),
              QStringLiteral("Car,CLS,Green(L/100KM),Yellow(L/100KM)"));
    MenuItem(p, "ImportFuelEconomy")->trigger();
    EXPECT_DOUBLE_EQ(LiveCompetitors[0].FuelEconomyGreen, 3.5);
    write(answer, "Car,CLS,Green(L/100KM),Yellow(L/100KM)\r\n7,,10,5\r\n");
    MenuItem(p, "ImportFuelEconomy")->trigger();
    EXPECT_NEAR(LiveCompetitors[0].FuelEconomyGreen, 23.5215, 1e-4);

    // Header aliases, a class only where none, no Capacity key.
    write(answer, "Nr,Class,Green,Yellow,FuelCapacity\r\n7,GTD,3.1,6.5,20\r\n");
    MenuItem(p, "ImportFuelEconomy")->trigger();
    const TCompetitorInfo& seven = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, false)];
    EXPECT_DOUBLE_EQ(seven.FuelEconomyGreen, 3.1);
    EXPECT_DOUBLE_EQ(seven.FuelEconomyYellow, 6.5);
    EXPECT_DOUBLE_EQ(seven.FuelCapacity, 20);
    EXPECT_EQ(seven.ClassName, QStringLiteral("GTD"));
    {
        const lv::IniFile ini(TFuelEconomyPage::FuelFile());
        EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("Car_7"), QStringLiteral("Green"), 0), 3.1);
        EXPECT_FALSE(ini.valueExists(QStringLiteral("Car_7"), QStringLiteral("Capacity")));
    }

    // Litres; a line without a car goes to the car before; one before any car is skipped.
    write(answer, "CAR,GREEN(L/100KM),YELLOW(L/100KM),CAPACITY\r\n,1,1,1\r\n12,10,5,75.7\r\n,20,,\r\n");
    const int32_t before = LiveCompetitors.length();
    MenuItem(p, "ImportFuelEconomy")->trigger();
    EXPECT_EQ(LiveCompetitors.length(), before);
    const TCompetitorInfo& twelve = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("12"), -1, false)];
    EXPECT_NEAR(twelve.FuelEconomyGreen, 11.7607, 1e-4); // the second line's 20 L/100 km
    EXPECT_EQ(twelve.FuelEconomyYellow, -1);
    EXPECT_EQ(twelve.FuelCapacity, -1);
    write(answer, "CAR,GREEN(L/100KM),YELLOW(L/100KM),CAPACITY\r\n12,10,5,75.7\r\n");
    MenuItem(p, "ImportFuelEconomy")->trigger();
    EXPECT_NEAR(twelve.FuelEconomyGreen, 23.5215, 1e-4);
    EXPECT_NEAR(twelve.FuelEconomyYellow, 47.0429, 1e-4);
    EXPECT_NEAR(twelve.FuelCapacity, 19.998, 1e-3);
    EXPECT_TRUE(Messages.isEmpty());
}

namespace {

// Typed into the box, then Enter: the box's leaving handler runs.
void Enter(QLineEdit* box, const QString& text)
{
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

TEST_F(FuelEconomyPage, CalcAsksInOrderAndWritesThePlan)
{
    TfrmMain* w = Start();
    TFuelEconomyPage* p = Open(w);
    ASSERT_TRUE(p);
    LiveSessionInfo.TrackLength = 0;
    LiveSessionInfo.PaceLaps = 2;
    LiveSessionInfo.TimeResolution = 1;
    DefaultFuelCapacity = 18.5;
    QStringList asked;
    std::map<QString, QString> answers {{QStringLiteral("Track Length"), QStringLiteral("2.5")},
                                        {QStringLiteral("Fuel Tank Capacity"), QStringLiteral("18.5")},
                                        {QStringLiteral("Green Fuel Economy"), QStringLiteral("3.25")},
                                        {QStringLiteral("Yellow Fuel Economy"), QStringLiteral("7")}};
    popups::PopupDialogs().InputText = [&](const QString& title, const QString& prompt, const QString& text) {
        asked << title + QStringLiteral(": ") + prompt;
        const auto it = answers.find(title);
        return it != answers.end() ? std::optional<QString>(it->second) : std::optional<QString>(text);
    };

    // Every input zero: the questions in turn, then the message; what was answered stays.
    p->btnCalc->click();
    EXPECT_EQ(asked, (QStringList {QStringLiteral("Track Length: Track Length (miles)"),
                                   QStringLiteral("Fuel Tank Capacity: Fuel Tank Capacity (gallons)"),
                                   QStringLiteral("Green Fuel Economy: Green Fuel Economy (mpg)"),
                                   QStringLiteral("Yellow Fuel Economy: Yellow Fuel Economy (mpg)"),
                                   QStringLiteral("Race Duration: Race Duration (hh:mm:ss)"),
                                   QStringLiteral("Race Length: Race Length (Laps)")}));
    EXPECT_EQ(Messages, QStringList {QStringLiteral("Race Distance or Duration must be entered")});
    EXPECT_EQ(LiveSessionInfo.TrackLength, 2.5);
    EXPECT_EQ(p->edtFuelEconomyTrackLength->text(), QStringLiteral("2.500"));
    EXPECT_EQ(p->edtFuelEconomy_G->text(), QStringLiteral("3.25"));
    EXPECT_EQ(DefaultFuelCapacity, 18.5);

    // The timed race of the worked example.
    asked.clear();
    Messages.clear();
    p->edtRaceDuration->setText(QStringLiteral("2:00:00"));
    p->edtGreenLapTime->setText(QStringLiteral("1:00.000"));
    p->edtYellowLapTime->setText(QStringLiteral("1:30.000"));
    p->edtYellowLaps->setText(QStringLiteral("5"));
    p->edtPitTime->setText(QStringLiteral("30"));
    p->btnCalc->click();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_EQ(p->edtTotalLaps->text(), QStringLiteral("118"));
    EXPECT_EQ(p->txtStopsRequired->text(), QStringLiteral("3.9 stops"));
    EXPECT_EQ(p->labETAGreen->text(), QStringLiteral("2:00:00.000"));
    EXPECT_EQ(p->labETAYellow->text(), QStringLiteral("2:00:30.000"));
    EXPECT_EQ(p->labTotalLapswYellow->text(), QStringLiteral("116L (3.8 PS)"));
    EXPECT_EQ(LiveSessionInfo.FinishAtLap, 118);
    EXPECT_EQ(PitStopTime, 30000);
}

// The pit-stop values' captions, and the flow rate's unit in US units also
// with the metric option on, as every unit caption of the tab.
TEST_F(FuelEconomyPage, PitStopCaptionsAndTheFlowRatesUnit)
{
    TfrmMain* w = Start();
    LiveSessionInfo.Metric = true;
    ASSERT_TRUE(Open(w));
    QWidget* tab = frmSetup->Tab(QStringLiteral("tabPitStops"));
    const auto captionOf = [tab](const QWidget* box) {
        for (const QLabel* label : tab->findChildren<QLabel*>()) {
            if (label->buddy() == box)
                return label->text();
        }
        return QString();
    };
    EXPECT_EQ(captionOf(frmSetup->edtPitStopRange), QStringLiteral("Range"));
    EXPECT_EQ(captionOf(frmSetup->edtFuelFlowRate), QStringLiteral("Fuel Rate"));
    const QLabel* unit = nullptr;
    for (const QLabel* label : tab->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("gal/s"))
            unit = label;
    }
    ASSERT_TRUE(unit);
    EXPECT_TRUE(unit->isVisible());
    // On the rate's row, right of its box.
    const QRect box(frmSetup->edtFuelFlowRate->mapTo(tab, QPoint()), frmSetup->edtFuelFlowRate->size());
    const QRect at(unit->mapTo(tab, QPoint()), unit->size());
    EXPECT_GE(at.left(), box.right());
    EXPECT_TRUE(at.top() < box.bottom() && at.bottom() > box.top());
}

TEST_F(FuelEconomyPage, FieldsPitTimeThresholdsAndOverride)
{
    TfrmMain* w = Start();
    TFuelEconomyPage* p = Open(w);
    ASSERT_TRUE(p);

    // Leaving the green per-lap field after typing converts it and saves the table.
    p->edtCapacity->setText(QStringLiteral("18.5"));
    p->edtFuelEconomyTrackLength->setText(QStringLiteral("2.5"));
    p->edtFuelEconomy_Y->setText(QStringLiteral("7"));
    p->edtPerLap_G->setFocus();
    QTest::keyClicks(p->edtPerLap_G, QStringLiteral("0"));
    p->edtPerLap_G->setText(QStringLiteral("0.769"));
    EXPECT_TRUE(p->changed);
    QTest::keyClick(p->edtPerLap_G, Qt::Key_Return);
    EXPECT_FALSE(p->changed);
    EXPECT_EQ(p->edtFuelEconomy_G->text(), QStringLiteral("3.2510"));
    EXPECT_EQ(p->edtPerTank_G->text(), QStringLiteral("24.06"));
    EXPECT_EQ(LiveSessionInfo.TrackLength, 2.5);
    EXPECT_TRUE(QFile::exists(TFuelEconomyPage::FuelFile()));
    // A field that is no number: the message, and the field keeps the focus.
    Enter(p->edtPerTank_Y, QStringLiteral("x"));
    EXPECT_EQ(Messages.value(0), QStringLiteral("Value must be numeric"));
    Messages.clear();

    // Pit time 25.5 s at 0.1 ms; the Track map tab's box follows; a bad range turns it red.
    LiveSessionInfo.TimeResolution = 10;
    Enter(p->edtPitTime, QStringLiteral("25.5"));
    EXPECT_EQ(PitStopTime, 255000);
    EXPECT_EQ(frmSetup->edtPitStopTime->text(), QStringLiteral("25.5"));
    EXPECT_EQ(p->edtPitTime->property("BoxColor").toUInt(), 0xF0F0F0u);
    Enter(frmSetup->edtPitStopRange, QStringLiteral("zz"));
    EXPECT_EQ(p->edtPitTime->property("BoxColor").toUInt(), 0x0000FFu);
    EXPECT_EQ(PitStopTime, 255000);
    LiveSessionInfo.TimeResolution = 1;

    // Thresholds: a bad one keeps the old value.
    Enter(p->edtWarnThreshold, QStringLiteral("12"));
    EXPECT_EQ(LiveSessionInfo.PitWarningThreshold, 12);
    Enter(p->edtWarnThreshold, QStringLiteral("1x"));
    EXPECT_EQ(Messages, QStringList {QStringLiteral("Error setting Threshold :1x not a valid lap count.")});
    EXPECT_EQ(LiveSessionInfo.PitWarningThreshold, 12);
    Enter(p->edtAlertThreshold, QStringLiteral("20"));
    EXPECT_EQ(LiveSessionInfo.PitAlertThreshold, 20);
    popups::PopupDialogs().ChooseColor = [](const QString&, TColor) { return std::optional<TColor>(0x123456); };
    QTest::mouseDClick(p->labWarnThreshold, Qt::LeftButton);
    EXPECT_EQ(WarnColor, 0x123456u);
    EXPECT_EQ(p->labWarnThreshold->Background(), 0x123456u);

    // The team car's override: "1:05.250" and "65.25" alike; unchecked, none.
    const int32_t car = FindOrAddCompetitor(QStringLiteral("7"), -1, true);
    OwnCar = LiveCompetitors[car];
    p->edtAverageLapTime->setText(QStringLiteral("1:05.250"));
    p->ckOverrideLapTime->click();
    EXPECT_EQ(LiveCompetitors[car].AverageLapTimeOverride, 65250);
    EXPECT_EQ(OwnCar.AverageLapTimeOverride, 65250);
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuOverRideAverageLaptime"))->text().contains(QStringLiteral("65.250")));
    LiveCompetitors[car].AverageLapTimeOverride = 0;
    Enter(p->edtAverageLapTime, QStringLiteral("65.25"));
    EXPECT_EQ(LiveCompetitors[car].AverageLapTimeOverride, 65250);
    p->ckOverrideLapTime->click();
    EXPECT_EQ(LiveCompetitors[car].AverageLapTimeOverride, 0);
    OwnCar.AverageLapTime = 66123;
    QTest::mouseDClick(p->edtAverageLapTime, Qt::LeftButton);
    EXPECT_EQ(p->edtAverageLapTime->text(), QStringLiteral("66.123"));

    // Use Individual Max Laps goes through the main window's item.
    QAction* maxLaps = w->menus().item(QStringLiteral("mnuUseIndividualMaxLaps"));
    ASSERT_FALSE(maxLaps->isChecked());
    p->ckUseIndividualMaxLaps->click();
    EXPECT_TRUE(maxLaps->isChecked());
    EXPECT_TRUE(UseIndividualMaxLaps);
    EXPECT_TRUE(Messages.size() == 1) << Messages.join(u'|').toStdString();
}
