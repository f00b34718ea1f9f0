// The telemetry table and the gauge windows through the main window's
// Telemetry menu, against the feed simulator on 127.0.0.1 sending samples at
// 10 Hz, and through their own menus and prompts.

#include "popups/PopupFixture.h"

#include "model/Registry.h"
#include "platform/SVATimer.h"
#include "platform/ui/Docking.h"
#include "platform/ui/StringGrid.h"
#include "telemetry/TelemDisplay.h"
#include "telemetry/TelemetryTable.h"
#include "shell/WindowKinds.h"
#include "util/TimeFormat.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTest>

namespace {

using namespace lv::feedsim;

class TelemetryTableWindow : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        RegisterTelemetryWindows();
        AnswerPrompts(Prompts, Answers);
    }
    void TearDown() override
    {
        if (Window)
            Window->CloseAllPopups(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PopupTest::TearDown();
    }

    // A program reading a race with telemetry at 10 Hz from the simulator.
    TfrmMain* StartRace(int cars)
    {
        GeneratorOptions options;
        options.cars = cars;
        options.sections = 3;
        options.durationHours = 0.05;
        options.telemetry = true;
        options.telemetryHz = 10;
        options.yellowFlag = false;
        options.pitStops = false;
        options.seed = 4;
        ServeRace(Server, options);
        TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
        w->show();
        return w;
    }

    void Trigger(const char* name) { Window->menus().item(QString::fromLatin1(name))->trigger(); }

    // The first row whose "Car" cell shows the number; −1 for none.
    static int RowOf(const TfrmTelemetryTable* t, const QString& car)
    {
        const int col = Col(t, "Car");
        for (int r = 1; r < t->sgdTelemetry->rowCount(); ++r) {
            if (t->sgdTelemetry->cells(col, r) == car)
                return r;
        }
        return -1;
    }
    static int Col(const TfrmTelemetryTable* t, const char* title)
    {
        for (int c = 0; c < t->sgdTelemetry->colCount(); ++c) {
            if (t->sgdTelemetry->cells(c, 0) == QLatin1String(title))
                return c;
        }
        return -1;
    }

    FeedServer Server;
    QStringList Prompts;
    QStringList Answers;
};

TEST_F(TelemetryTableWindow, ShowsEachCarsLatestSampleInTheChosenOrder)
{
    TfrmMain* w = StartRace(8);
    ASSERT_TRUE(frmTelemetryTable);
    TfrmTelemetryTable* t = frmTelemetryTable;
    QAbstractItemModelTester tester(t->sgdTelemetry->gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Docked into pgMain by default, hidden until "Table".
    EXPECT_FALSE(t->isWindow());
    EXPECT_EQ(lv::dockSiteName(t), QStringLiteral("pgMain"));
    EXPECT_FALSE(t->tmrUpdateTelemetry->isEnabled());
    Trigger("mnuTelemetryEnabled");
    EXPECT_TRUE(t->tmrUpdateTelemetry->isEnabled());
    Trigger("mnuTelemetryTable");
    ASSERT_TRUE(t->isVisible());
    // The first open shows the 29 titles of the default.
    EXPECT_EQ(t->sgdTelemetry->colCount(), 29);

    // Every car has samples from a known source.
    ASSERT_TRUE(WaitFor([] {
        const ArrayOfCompetitors& cars = std::as_const(LiveCompetitors);
        int known = 0;
        for (int32_t i = 0; i < cars.length(); ++i)
            known += TelemetrySourceKnown(cars[i].Telemetry) && cars[i].Telemetry.Speed > 0;
        return known == 8;
    })) << std::as_const(LiveCompetitors).length() << " "
               << (LiveCompetitors.length() ? std::as_const(LiveCompetitors)[0].Telemetry.Source.toStdString() : "");
    ASSERT_TRUE(WaitFor([t] { return t->Refreshes >= 2; }));

    // One tick, then the model as that tick read it (no events between).
    const auto checkSamples = [&] {
        t->tmrUpdateTelemetryTimer();
        const int speed = Col(t, "Speed");
        const int rpm = Col(t, "RPM");
        const ArrayOfCompetitors& cars = std::as_const(LiveCompetitors);
        for (int32_t i = 0; i < cars.length(); ++i) {
            const int row = RowOf(t, cars[i].CarNumber);
            ASSERT_GT(row, 0) << cars[i].CarNumber.toStdString();
            EXPECT_EQ(t->sgdTelemetry->cells(speed, row), QString::number(cars[i].Telemetry.Speed, 'f', 0));
            EXPECT_EQ(t->sgdTelemetry->cells(rpm, row), QString::number(cars[i].Telemetry.RPM, 'f', 0));
        }
    };
    checkSamples();
    // A forced repaint shows the same cells: the grid keeps their texts.
    t->Undock();
    t->resize(1200, 400);
    t->show();
    QCoreApplication::processEvents();
    const auto speedCellColors = [t](const QImage& image) {
        const QModelIndex cell = t->sgdTelemetry->gridModel()->index(0, Col(t, "Speed"));
        const QRect r = t->sgdTelemetry->visualRect(cell).translated(t->sgdTelemetry->viewport()->pos());
        QSet<QRgb> colors;
        for (int y = r.top() + 1; y < r.bottom(); ++y) {
            for (int x = r.left() + 1; x < r.right(); ++x)
                colors.insert(image.pixel(x, y));
        }
        return colors.size();
    };
    const QImage first = t->sgdTelemetry->grab().toImage();
    const QImage second = t->sgdTelemetry->grab().toImage();
    EXPECT_EQ(first, second);
    EXPECT_GT(speedCellColors(second), 1);
    checkSamples();

    // "By Track Position" orders rows by the on-track order.
    t->menus().item(QStringLiteral("mnuTelemetryByTrackPosition"))->trigger();
    ASSERT_TRUE(WaitFor([] { return Scoreboards[8].length() > 2; }));
    t->tmrUpdateTelemetryTimer();
    const TArrayOfScoreboard& onTrack = Scoreboards[8];
    const int car = Col(t, "Car");
    for (int32_t k = 1; k < onTrack.length(); ++k)
        EXPECT_EQ(t->sgdTelemetry->cells(car, k), std::as_const(LiveCompetitors)[onTrack[k].CompetitorIndex].CarNumber);

    // Include All Cars "3x2": six gauges for the first six cars.
    w->Dialogs.InputText = [](const QString&, const QString&, const QString&) { return std::optional<QString>(QStringLiteral("3x2")); };
    Trigger("mnuTelemetryAllCars");
    ASSERT_EQ(WindowsOf(QStringLiteral("TelemDisplay")).size(), 6);
    for (int k = 0; k < 6; ++k) {
        auto* d = qobject_cast<TfrmTelemDisplay*>(WindowsOf(QStringLiteral("TelemDisplay"))[k].data());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->RegNr, std::as_const(LiveCompetitors)[k].CarNumber);
        EXPECT_FALSE(d->AutoSwitch);
        EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral("Car #") + d->RegNr + QStringLiteral(" - ")));
        EXPECT_EQ(d->gfxSpeed->position(), std::as_const(LiveCompetitors)[k].Telemetry.Speed);
    }

    // A gauge set to "XX" follows the table's order.
    w->CloseAllPopups(nullptr);
    // The running order has cars once the first lap is done; the gauge reads it with the display tick's copy of the cars.
    const auto firstActive = [] {
        const ArrayOfCompetitors& cars = DisplayCompetitors;
        for (int32_t k = 1; k < Scoreboards[0].length(); ++k) {
            const int32_t i = Scoreboards[0][k].CompetitorIndex;
            if (cars.isValidIndex(i) && cars[i].Status == QLatin1String("Active"))
                return cars[i].CarNumber;
        }
        return QString();
    };
    ASSERT_TRUE(WaitFor([&] { return !firstActive().isEmpty(); })) << LiveSessionInfo.ElapsedSeconds;
    Answers = {QStringLiteral("XX")};
    Trigger("mnuAddTelemDisplay");
    ASSERT_EQ(WindowsOf(QStringLiteral("TelemDisplay")).size(), 1);
    auto* d = qobject_cast<TfrmTelemDisplay*>(WindowsOf(QStringLiteral("TelemDisplay"))[0].data());
    ASSERT_TRUE(d);
    EXPECT_TRUE(Prompts.last().startsWith(
        QStringLiteral("Car # | Enter Car # of car to display. (Leave blank or enter XX for autoswitch) | ")));
    EXPECT_TRUE(d->AutoSwitch);
    // It showed the first active car of the running order by itself.
    EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral("Telemetry - Car #") + firstActive() + QStringLiteral(" - ")))
        << d->windowTitle().toStdString();
    t->tmrUpdateTelemetryTimer();
    const QString first1 = std::as_const(LiveCompetitors)[onTrack[1].CompetitorIndex].CarNumber;
    EXPECT_EQ(d->RegNr, first1);
    EXPECT_EQ(d->labCar->text(), QLatin1Char('#') + first1);
}

// The simulator program as the demo starts it, with car telemetry and no
// source named: the table shows its samples, and a source it does not know is refused.
TEST_F(TelemetryTableWindow, TheSimulatorProgramsSamplesFillTheTable)
{
    QProcess bad;
    bad.start(QStringLiteral(LV_FEEDSIM_EXE), {QStringLiteral("--generate"), QStringLiteral("--telemetry-source"), QStringLiteral("Radio")});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_NE(bad.exitCode(), 0);

    QProcess sim;
    sim.start(QStringLiteral(LV_FEEDSIM_EXE),
              {QStringLiteral("--generate"), QStringLiteral("--cars"), QStringLiteral("3"), QStringLiteral("--hours"),
               QStringLiteral("0.05"), QStringLiteral("--telemetry"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
               QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(sim.waitForStarted(5000));
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.kill();
            p.waitForFinished(5000);
        }
    } stop {sim};
    QByteArray said;
    quint16 port = 0;
    ASSERT_TRUE(WaitFor([&] {
        said += sim.readAllStandardError();
        const qsizetype at = said.indexOf("listening on 127.0.0.1:");
        const qsizetype end = at >= 0 ? said.indexOf(';', at) : -1;
        if (end > at)
            port = quint16(said.mid(at + 23, end - at - 23).toUInt());
        return port != 0 || sim.state() == QProcess::NotRunning;
    })) << said.toStdString();
    ASSERT_NE(port, 0) << said.toStdString();
    lv::IniFile ini = FeedIni(port);
    ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
    ASSERT_TRUE(ini.updateFile());
    TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
    w->show();
    ASSERT_TRUE(frmTelemetryTable);
    TfrmTelemetryTable* t = frmTelemetryTable;
    Trigger("mnuTelemetryEnabled");
    Trigger("mnuTelemetryTable");
    ASSERT_TRUE(t->isVisible());
    const int speed = Col(t, "Speed");
    const int status = Col(t, "Status");
    ASSERT_GE(speed, 0);
    ASSERT_GE(status, 0);
    // Every car's row shows a speed and the source, at the simulator's own pace.
    EXPECT_TRUE(WaitFor([&] {
        t->tmrUpdateTelemetryTimer();
        int shown = 0;
        for (int r = 1; r < t->sgdTelemetry->rowCount(); ++r) {
            const QString text = t->sgdTelemetry->cells(speed, r);
            shown += !text.isEmpty() && text != QLatin1String("-") && t->sgdTelemetry->cells(status, r) == QLatin1String("LoA");
        }
        return shown == 3;
    }));
    // The time of day in the compact form, as Flag Times shows its times.
    t->tmrUpdateTelemetryTimer();
    const int tod = Col(t, "TOD");
    ASSERT_GE(tod, 0);
    for (int r = 1; r < t->sgdTelemetry->rowCount(); ++r) {
        const int32_t i = FindOrAddCompetitor(t->sgdTelemetry->cells(Col(t, "Car"), r), -1, false);
        ASSERT_GE(i, 0);
        EXPECT_EQ(t->sgdTelemetry->cells(tod, r), FormatTimeValue(true, 3, std::as_const(LiveCompetitors)[i].Telemetry.TimeOfDayMs / 1000.0));
    }
}

TEST_F(TelemetryTableWindow, MenuCommandsAndPrompts)
{
    TfrmMain* w = MakeProgram();
    w->show();
    TfrmTelemetryTable* t = frmTelemetryTable;
    ASSERT_TRUE(t);
    // No competitors: the title row and one empty row.
    Trigger("mnuTelemetryTable");
    t->updateTelemetry();
    EXPECT_EQ(t->sgdTelemetry->rowCount(), 2);

    // Refresh Rate in Hz; "0" and "abc" change nothing.
    const struct {
        const char* Entry;
        quint32 Interval;
    } rates[] = {{"4", 250}, {"3", 333}, {"16", 62}, {"0", 62}, {"abc", 62}};
    for (const auto& r : rates) {
        Answers = {QString::fromLatin1(r.Entry)};
        t->menus().item(QStringLiteral("mnuRefreshRate"))->trigger();
        EXPECT_EQ(t->tmrUpdateTelemetry->interval(), r.Interval) << r.Entry;
        EXPECT_TRUE(t->tmrUpdateTelemetry->isEnabled());
    }
    EXPECT_TRUE(Prompts.first().startsWith(QStringLiteral("Telemetry Refresh Rate | Enter Refresh Rate in Hz. | ")));

    // Tyre limits: four prompts; an unreadable entry keeps that value.
    Answers = {QStringLiteral("1.5"), QStringLiteral("x"), QStringLiteral("1.7"), QStringLiteral("1.8")};
    Prompts.clear();
    t->setMinimumTirePressure();
    EXPECT_EQ(Prompts.size(), 4);
    EXPECT_EQ(Prompts[1], QStringLiteral("Minimum Tire Pressure | Enter minimum tire pressure for Front Right. | 1"));
    EXPECT_EQ(t->TPMin[0], 1.5);
    EXPECT_EQ(t->TPMin[1], 1.0);
    EXPECT_EQ(t->TPMin[3], 1.8);

    // "Reset Columns" and "Show Tire Data": the 16 titles, tyre columns hidden without the mark.
    t->menus().item(QStringLiteral("mnuResetColumns"))->trigger();
    EXPECT_EQ(t->sgdTelemetry->colCount(), 16);
    EXPECT_EQ(t->sgdTelemetry->cells(15, 0), QStringLiteral("Freq."));

    // Settings: titles, limits and the window's section.
    t->SaveSettings();
    lv::IniFile ini = ProgramIni();
    EXPECT_EQ(ini.readString(QStringLiteral("Telemetry"), QStringLiteral("Titles"), {}),
              QString::fromLatin1(kTelemetryTitlesReset));
    EXPECT_EQ(ini.readFloat(QStringLiteral("Telemetry"), QStringLiteral("TPMin_0"), 0), 1.5);
    EXPECT_TRUE(ini.readBool(QStringLiteral("frmTelemetryTable"), QStringLiteral("Docked"), false));

    // The car's colours: the first dialog cancelled changes and saves nothing.
    const int32_t i = FindOrAddCompetitor(QStringLiteral("7"), -1, true);
    LiveCompetitors[i].CarColor = 0x123456;
    t->updateTelemetry();
    t->ActiveRow = 1;
    t->ActiveCol = 2; // "Car"
    int asked = 0;
    popups::PopupDialogs().ChooseColor = [&asked](const QString&, TColor) {
        ++asked;
        return std::optional<TColor>();
    };
    t->sgdTelemetryDblClick();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(std::as_const(LiveCompetitors)[i].CarColor, 0x123456);
    popups::PopupDialogs().ChooseColor = [](const QString&, TColor) { return std::optional<TColor>(clRed); };
    t->sgdTelemetryDblClick();
    EXPECT_EQ(std::as_const(LiveCompetitors)[i].CarColor, int32_t(clRed));
    EXPECT_EQ(t->windowTitle(), QStringLiteral("Change Outline Color"));

    // Audit Logs: one report per car; Reset Telemetry clears the samples.
    LiveCompetitors[i].LastName = QStringLiteral("Lee");
    LiveCompetitors[i].FirstName = QStringLiteral("Ann");
    LiveCompetitors[i].LapTimes.setLength(2);
    LiveCompetitors[i].Telemetry.Speed = 99;
    LiveCompetitors[i].Telemetry.HasData = true;
    Messages.clear();
    t->menus().item(QStringLiteral("mnuAuditTelementryLogs"))->trigger();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("#7-Lee Ann \r\nLap 0 : NO records.\r\nLap 1 : NO records.\r\n"
                                                      "0/2 laps with valid telemetry data.\r\nBest Lap: Lap 0 : NO records.")))
        << Messages[0].toStdString();
    t->menus().item(QStringLiteral("mnuResetTelemetry"))->trigger();
    EXPECT_EQ(std::as_const(LiveCompetitors)[i].Telemetry.Speed, 0);
    EXPECT_FALSE(std::as_const(LiveCompetitors)[i].Telemetry.HasData);

    // The main window's Telemetry menu holds "Grouped", unchecked, checking itself.
    QAction* grouped = w->menus().item(QStringLiteral("mnuTelemetryGrouped"));
    ASSERT_TRUE(grouped);
    EXPECT_TRUE(grouped->isCheckable());
    EXPECT_FALSE(grouped->isChecked());
    grouped->trigger();
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuTelemetryGrouped")));
}

TEST_F(TelemetryTableWindow, GaugeWindowFollowsItsCar)
{
    TfrmMain* w = MakeProgram();
    w->show();
    const int32_t i = FindOrAddCompetitor(QStringLiteral("12"), -1, true);
    TCompetitorInfo& c = LiveCompetitors[i];
    c.DriverName = QStringLiteral("Ann Driver");
    c.Status = QStringLiteral("Active");
    c.Telemetry.Source = QStringLiteral("LoA");
    c.Telemetry.Speed = 200;
    c.Telemetry.RPM = 900;
    c.Telemetry.Steering = 0.5;
    Answers = {QStringLiteral("12")};
    Trigger("mnuAddTelemDisplay");
    ASSERT_EQ(WindowsOf(QStringLiteral("TelemDisplay")).size(), 1);
    auto* d = qobject_cast<TfrmTelemDisplay*>(WindowsOf(QStringLiteral("TelemDisplay"))[0].data());
    ASSERT_TRUE(d && d->isVisible());
    EXPECT_FALSE(d->AutoSwitch);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Car #12 - Ann Driver"));
    EXPECT_EQ(d->gfxSpeed->background(), clGreen);
    EXPECT_EQ(d->gfxSpeed->pen(), clLime);
    EXPECT_EQ(d->gfxRPM->background(), clRed);
    EXPECT_EQ(d->gfxSteering->position(), -50);
    EXPECT_EQ(d->WindowColor, clBlack);
    const struct {
        double Speed;
        const char* Status;
        TColor Window;
        TColor Gauge;
    } cases[] = {{9, "Active", clRed, clYellow}, {5, "In Pit", clBlue, clRed}, {5, "Finished", clNavy, clRed}};
    for (const auto& k : cases) {
        c.Telemetry.Speed = k.Speed;
        c.Status = QString::fromLatin1(k.Status);
        d->UpdateDisplay();
        EXPECT_EQ(d->WindowColor, k.Window) << k.Status;
        EXPECT_EQ(d->gfxSpeed->background(), k.Gauge) << k.Status;
    }
    // An unknown car keeps the instruments and shows the number alone.
    d->RegNr = QStringLiteral("99");
    d->SetCarNo(false);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Car #99"));
    EXPECT_EQ(FindOrAddCompetitor(QStringLiteral("99"), -1, false), -1);
    // Resizing shows the size and lays the instruments out.
    d->resize(400, 200);
    EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral("w:")));
    EXPECT_EQ(d->gfxSpeed->geometry(), QRect(0, 80, 180, 120));
    EXPECT_EQ(d->labGear->font().pixelSize(), 25);
    // The speed maximum: a number sets it, anything else is ignored.
    Answers = {QStringLiteral("300"), QStringLiteral("fast")};
    Q_EMIT d->gfxSpeed->doubleClicked();
    Q_EMIT d->gfxSpeed->doubleClicked();
    EXPECT_EQ(d->gfxSpeed->maximum(), 300);

    // "Grouped": dragging the active display moves the others by as much; off, only itself.
    Answers = {QStringLiteral("12")};
    Trigger("mnuAddTelemDisplay");
    ASSERT_EQ(WindowsOf(QStringLiteral("TelemDisplay")).size(), 2);
    QWidget* other = WindowsOf(QStringLiteral("TelemDisplay"))[1];
    d->RegNr = QStringLiteral("12");
    d->move(300, 300);
    other->move(600, 300);
    QCoreApplication::processEvents();
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    d->Position = d->pos();
    const QPoint before = other->pos();
    d->move(d->pos() + QPoint(10, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(other->pos(), before);
    // A click on the display takes its place as the start of the next drag.
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(d->width() / 2, 5));
    EXPECT_EQ(d->Position, d->pos());
    Trigger("mnuTelemetryGrouped");
    d->move(d->pos() + QPoint(10, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(other->pos(), before + QPoint(10, 20));
}

} // namespace

namespace {

// The table docks as a page beside the live sections, whose own tab is hidden
// from the start: File > "Main" (Home) brings the live sections back.
TEST_F(TelemetryTableWindow, FileMainShowsTheLiveSectionsAgainAfterTheTable)
{
    TfrmMain* w = MakeProgram();
    w->show();
    TfrmTelemetryTable* t = frmTelemetryTable;
    ASSERT_TRUE(t);
    EXPECT_TRUE(w->sgdLiveSections->isVisible());
    EXPECT_FALSE(w->pgMain->isTabVisible(0));
    Trigger("mnuTelemetryTable");
    ASSERT_TRUE(t->isVisible());
    EXPECT_FALSE(w->sgdLiveSections->isVisible());
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuMain"))->shortcut(), QKeySequence(Qt::Key_Home));
    Trigger("mnuMain");
    EXPECT_EQ(w->pgMain->currentIndex(), 0);
    EXPECT_TRUE(w->sgdLiveSections->isVisible());
    EXPECT_TRUE(w->sgdFastestSplits->isVisible());
    // The table keeps its tab, and the menu item shows it again.
    EXPECT_TRUE(w->pgMain->isTabVisible(w->pgMain->indexOf(t->parentWidget())) || w->pgMain->isTabVisible(w->pgMain->indexOf(t)));
    Trigger("mnuTelemetryTable");
    EXPECT_TRUE(t->isVisible());
    EXPECT_FALSE(w->sgdLiveSections->isVisible());
}

} // namespace
