// The setup window on the real main window, opened by File > "Configuration":
// the settings round trip, the boxes, the mirrored options both ways and the
// feed connection against the feed simulator on 127.0.0.1.

#include "app/WholeProgram.h"

#include "feed/FeedRecords.h"
#include "feedsim/FeedServer.h"
#include "feedsim/MapWriter.h"
#include "feedsim/RaceGenerator.h"
#include "trackmap/TrackPoints.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/TrackConfig.h"
#include "main/ResultsGridModel.h"
#include "main/ResultsGridView.h"
#include "platform/Install.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/StringGrid.h"
#include "setup/SetupValues.h"
#include "platform/ui/WindowHelpers.h"
#include "setup/SetupWindow.h"
#include "setup/TrackEditing.h"
#include "setup/TrackEditorPage.h"
#include "setup/GridTyping.h"
#include "support/RaceDecoded.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/ui/StringGrid.h"
#include "util/NumberText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QScreen>
#include <QTest>

namespace {

constexpr uint kRed = 0x0000FF;
constexpr uint kBtnFace = 0xF0F0F0;

uint BoxColor(const QLineEdit* box)
{
    return box->property("BoxColor").toUInt();
}

// Typed into the box, then Enter: the box's own handler runs.
void Enter(QLineEdit* box, const QString& text)
{
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}


class SetupWindow : public WholeProgram {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        SetDecimalSeparator(QLatin1Char('.'));
    }

    TfrmSetup* Open(TfrmMain* w)
    {
        QAction* configuration = w->menus().item(QStringLiteral("mnuConfiguration"));
        EXPECT_EQ(configuration->text(), QStringLiteral("Configuration"));
        configuration->trigger();
        EXPECT_TRUE(frmSetup && frmSetup->isVisible());
        return frmSetup;
    }

    // Two simulators of a half-hour race of four cars, the second on `secondAddress`;
    // the settings file points at the first.
    void ServeTwo(lv::feedsim::FeedServer& first, lv::feedsim::FeedServer& second, const QHostAddress& secondAddress)
    {
        lv::feedsim::GeneratorOptions options;
        options.cars = 4;
        options.sections = 4;
        options.durationHours = 0.5;
        first.setGenerator(options, 1.0);
        second.setGenerator(options, 1.0);
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(second.start(secondAddress));
        ASSERT_TRUE(FeedIni(first.port()).updateFile());
    }

    // The program started on the settings file's server, once connected to it.
    TfrmMain* ConnectedTo(const lv::feedsim::FeedServer& server)
    {
        TfrmMain* w = MakeWindow({QStringLiteral("lapvane")});
        CreateStartupWindows();
        w->show();
        return WaitFor([&] { return server.clientCount() == 1; }) ? w : nullptr;
    }

    // The program on the simulator's race (four sections) with its track map where the
    // settings point, once the whole race is decoded: the track editor shows its track.
    TfrmMain* StartOnSimulatedTrack(int cars, double hours, lv::feedsim::FeedServer& server)
    {
        lv::feedsim::GeneratorOptions options;
        options.cars = cars;
        options.sections = 4;
        options.durationHours = hours;
        options.seed = 3;
        lv::feedsim::RaceGenerator generator(options);
        QString error;
        if (!lv::feedsim::writeTrackMap(generator.track(), Folder + QStringLiteral("maps"), &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        server.setGenerator(options, 0);
        if (!server.start())
            return nullptr;
        lv::IniFile ini = FeedIni(server.port());
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("Path"), Folder + QStringLiteral("maps/"));
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("filename"), QStringLiteral("map.csv"));
        if (!ini.updateFile())
            return nullptr;
        TfrmMain* w = MakeWindow({QStringLiteral("lapvane")});
        CreateStartupWindows();
        w->resize(1200, 800);
        w->show();
        return WaitFor([&] { return lvtest::RaceDecoded(server); }) ? w : nullptr;
    }
};

TEST_F(SetupWindow, ConfigurationOpensItAndApplyWritesWhatANewMainWindowShows)
{
    TfrmMain* w = Start();
    TfrmSetup* s = Open(w);
    ASSERT_TRUE(s);
    EXPECT_EQ(SetupLink, s);
    EXPECT_EQ(s->windowTitle(), QStringLiteral("Setup"));
    // What start-up hides and shows.
    for (const char* hidden : {"tabLiveSections", "tabPitStops", "tabGraphing", "tabReports"})
        EXPECT_FALSE(s->pgMain->isTabVisible(s->pgMain->indexOf(s->Tab(QString::fromLatin1(hidden))))) << hidden;
    for (const char* shown : {"tabGeneral", "tabResults", "tabTrackmap", "tabTrackEditor", "tabDatabase", "tabGPSMap"})
        EXPECT_TRUE(s->pgMain->isTabVisible(s->pgMain->indexOf(s->Tab(QString::fromLatin1(shown))))) << shown;
    EXPECT_FALSE(s->ckIgnoreT->isVisible());
    EXPECT_FALSE(s->ckIgnoreT->isEnabled());
    EXPECT_FALSE(s->ckIgnoreT->isChecked());
    EXPECT_EQ(s->btnLaunchTS->text(), QStringLiteral("KESTRA"));
    EXPECT_EQ(s->edtLogPath->text(), LogPath);
    s->pgMain->setCurrentWidget(s->Tab(QStringLiteral("tabResults")));
    EXPECT_EQ(s->windowTitle(), QStringLiteral("Settings - Session Results"));

    // A Highlight Time of 2.5 s at 0.1 ms stores 25000 ticks and shows 2.5 again.
    LiveSessionInfo.TimeResolution = 10;
    Enter(s->edtHoldTime, QStringLiteral("2.5"));
    EXPECT_EQ(HoldTime, 25000.0);
    s->RefreshSettings();
    EXPECT_EQ(s->edtHoldTime->text(), QStringLiteral("2.5"));

    // A box that does not parse turns red on Apply and its setting stays.
    const int32_t maxLap = MaxLapTime;
    s->edtMaxLapTime->setText(QStringLiteral("abc"));
    s->edtResultsDigits->setText(QStringLiteral("5"));
    s->edtLapsToAverage->setText(QStringLiteral("6"));
    s->edtTowThreshold->setText(QStringLiteral("8.5"));
    s->edtMaxTrackTime->setText(QStringLiteral("200"));
    s->edtLogPath->setText(Folder + QStringLiteral("logs/"));
    QTest::mouseClick(s->btnApply, Qt::LeftButton);
    EXPECT_EQ(BoxColor(s->edtMaxLapTime), kRed);
    EXPECT_EQ(MaxLapTime, maxLap);
    EXPECT_EQ(BoxColor(s->edtResultsDigits), kBtnFace);
    EXPECT_EQ(ResultsDigits, 5);
    EXPECT_EQ(LapsToAverage, 6);
    EXPECT_EQ(MinimumCleanGap, 85000);
    EXPECT_EQ(MaxTrackTime, 2000000);
    EXPECT_EQ(LogPath, Folder + QStringLiteral("logs/"));

    // The settings file has them, Max Track Time aside.
    const lv::IniFile ini = ProgramIni();
    EXPECT_EQ(ini.readString(QStringLiteral("SessionResults"), QStringLiteral("HoldTime"), {}), QStringLiteral("25000"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("SessionResults"), QStringLiteral("Digits"), 0), 5);
    EXPECT_EQ(ini.readInteger(QStringLiteral("SessionResults"), QStringLiteral("LapsToAverage"), 0), 6);
    EXPECT_EQ(ini.readInteger(QStringLiteral("SessionResults"), QStringLiteral("TowThreshold"), 0), 85000);
    EXPECT_EQ(ini.readInteger(QStringLiteral("SessionResults"), QStringLiteral("MaxLapTime"), 0), maxLap);
    EXPECT_EQ(ini.readString(QStringLiteral("Log"), QStringLiteral("Path"), {}), Folder + QStringLiteral("logs/"));

    // Esc only hides it.
    QTest::keyClick(s, Qt::Key_Escape);
    EXPECT_FALSE(s->isVisible());
    EXPECT_TRUE(frmSetup);

    // A new main window reads the same values, and the setup window shows them
    // (the highlight time aside: the main window's first showing sets it to 5 s).
    CloseWindow();
    DestroyStartupWindows();
    ResetProgramOptions();
    ResetModelState();
    TfrmMain* again = Start();
    LiveSessionInfo.TimeResolution = 10;
    TfrmSetup* s2 = Open(again);
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->edtHoldTime->text(), QStringLiteral("5.0"));
    EXPECT_EQ(s2->edtResultsDigits->text(), QStringLiteral("5"));
    EXPECT_EQ(s2->edtLapsToAverage->text(), QStringLiteral("6"));
    EXPECT_EQ(s2->edtTowThreshold->text(), QStringLiteral("8.5000"));
    EXPECT_EQ(MinimumCleanGap, 85000);
    EXPECT_EQ(s2->edtLogPath->text(), Folder + QStringLiteral("logs/"));
}

// The Live Sections tab has no tab button for the whole run; its filled label
// still says where its delta colours are set, and a double click goes there.
TEST_F(SetupWindow, LiveSectionsDeltaColorsLabelLeadsToTheTrackMapTab)
{
    TfrmMain* w = Start();
    TfrmSetup* s = Open(w);
    ASSERT_TRUE(s);
    auto* label = s->Tab(QStringLiteral("tabLiveSections"))->findChild<QLabel*>(QStringLiteral("labLiveSectionsDeltaColors"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Delta Colors also used by Track Map. Set on Track Tab."));
    QTest::mouseDClick(label, Qt::LeftButton);
    EXPECT_EQ(s->pgMain->currentWidget(), s->Tab(QStringLiteral("tabTrackmap")));
}

TEST_F(SetupWindow, BoxesOnLeavingRowsToGroupAndTheTowThresholdMessage)
{
    TfrmMain* w = Start();
    LiveSessionInfo.TimeResolution = 1;
    TfrmSetup* s = Open(w);
    ASSERT_TRUE(s);

    // Rows to Group: "0" and empty leave the setting, minus 3 makes 1.
    RowsToShade = 4;
    s->edtRowsToShade->setText(QStringLiteral("0"));
    EXPECT_EQ(RowsToShade, 4);
    s->edtRowsToShade->setText(QString());
    EXPECT_EQ(RowsToShade, 4);
    s->edtRowsToShade->setText(QStringLiteral("-3"));
    EXPECT_EQ(RowsToShade, 1);
    s->edtRowsToShade->setText(QStringLiteral("3"));
    EXPECT_EQ(RowsToShade, 3);

    // A bad Tow Threshold puts the old value back and says so.
    const int32_t gap = MinimumCleanGap;
    Enter(s->edtTowThreshold, QStringLiteral("x"));
    EXPECT_EQ(MinimumCleanGap, gap);
    EXPECT_EQ(s->edtTowThreshold->text(), QStringLiteral("70.000"));
    ASSERT_FALSE(Messages.isEmpty());
    EXPECT_EQ(Messages.last(), QStringLiteral("Error updating TowFlter, reset to original value. Please try again."));
    Enter(s->edtTowThreshold, QStringLiteral("1.5"));
    EXPECT_EQ(MinimumCleanGap, 1500);
    EXPECT_EQ(TowThreshold, 1500);

    // A bad number on leaving turns red; a good one white.
    Enter(s->edtResultsDigits, QStringLiteral("four"));
    EXPECT_EQ(BoxColor(s->edtResultsDigits), kRed);
    EXPECT_EQ(ResultsDigits, 4);
    Enter(s->edtResultsDigits, QStringLiteral("3"));
    EXPECT_EQ(BoxColor(s->edtResultsDigits), 0xFFFFFFu);
    EXPECT_EQ(ResultsDigits, 3);

    // Session filter: trimmed, upper case, in the main window's caption of the item.
    s->edtSessionFilter->setText(QStringLiteral(" q2 "));
    EXPECT_EQ(SessionFilter, QStringLiteral("Q2"));
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuFilterSession"))->text(), QStringLiteral("Filter Session (Q2)"));
    QTest::keyClick(s->edtSessionFilter, Qt::Key_Return);
    EXPECT_EQ(SessionFilter, QStringLiteral("Q2"));

    // Follow Cars: the team cars, normalised by the main window.
    Enter(s->edtHighlightCar, QStringLiteral("7, 12 ,,3"));
    EXPECT_EQ(TeamCars, QStringLiteral("7,12,3"));

    // Reset Input empties the waiting input and the record count.
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(QByteArray("$H\xA6x\r\n"));
    }
    ASSERT_TRUE(TimeGear);
    TimeGear->InCount = 9;
    QTest::mouseClick(s->btnResetInput, Qt::LeftButton);
    EXPECT_EQ(TimeGear->InCount, 0);
    {
        QMutexLocker lock(&InputLock);
        EXPECT_EQ(InputBuffer.size(), 0);
    }
}

// Every mirrored control both ways: the box (or radio choice) sets the main
// window's item, and the item clicked in the main window sets the box.
TEST_F(SetupWindow, EveryMirroredOptionFollowsItsItemBothWays)
{
    TfrmMain* w = Start();
    TfrmSetup* s = Open(w);
    ASSERT_TRUE(s);
    // The splits panel's items and the fastest-splits choice run their own
    // handlers, not the option apply that refreshes the setup window: their
    // boxes follow when it is opened again.
    const auto reopenUnlessApplied = [&](const TMirrorRow& row) {
        if (row.Kind == TMirrorKind::InverseSplits || row.Kind == TMirrorKind::RadioFastest) {
            s->hide();
            Open(w);
        }
    };
    int rows = 0;
    for (const TMirrorRow& row : SetupMirrorRows()) {
        SCOPED_TRACE(row.Control);
        ++rows;
        const QStringList items = QString::fromLatin1(row.Items).split(QLatin1Char(','));
        if (auto* group = s->Control<lv::RadioGroup>(row.Control)) {
            for (int i = items.size() - 1; i >= 0; --i) {
                group->setItemIndex(i);
                EXPECT_TRUE(w->menus().checked(items[i])) << "box -> item " << i;
            }
            // Clicked in the main window: the group follows (at once, or at
            // the next opening for an item that does not apply every option).
            w->menus().item(items.last())->trigger();
            reopenUnlessApplied(row);
            EXPECT_EQ(group->itemIndex(), items.size() - 1) << "item -> box";
            w->menus().item(items.first())->trigger();
            reopenUnlessApplied(row);
            EXPECT_EQ(group->itemIndex(), 0) << "item -> box";
            continue;
        }
        auto* box = s->Control<QCheckBox>(row.Control);
        ASSERT_TRUE(box);
        const bool inverse = row.Kind == TMirrorKind::InverseSplits;
        QAction* item = w->menus().item(items.first());
        ASSERT_TRUE(item);
        for (int k = 0; k < 2; ++k) {
            box->click();
            EXPECT_EQ(item->isChecked(), box->isChecked() != inverse) << "box -> item, click " << k;
        }
        // The main window's own click (a menu's item toggles and applies every option).
        item->trigger();
        reopenUnlessApplied(row);
        EXPECT_EQ(box->isChecked(), item->isChecked() != inverse) << "item -> box";
        item->trigger();
        reopenUnlessApplied(row);
        EXPECT_EQ(box->isChecked(), item->isChecked() != inverse) << "item -> box";
    }
    EXPECT_EQ(rows, 37);

    // "Fastest Splits Table" unchecked hides the table; checked shows it again.
    auto* table = s->Control<QCheckBox>("ckShowFastestSplits");
    if (!table->isChecked())
        table->click();
    w->pgMain->setCurrentIndex(0);
    table->click();
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuHideFastestSplits")));
    EXPECT_TRUE(w->sgdFastestSplits->isHidden());
    table->click();
    EXPECT_FALSE(w->menus().checked(QStringLiteral("mnuHideFastestSplits")));
}

TEST_F(SetupWindow, ColourLabelsCallTheMainWindowsDialogs)
{
    TfrmMain* w = Start();
    TfrmSetup* s = Open(w);
    ASSERT_TRUE(s);
    QStringList asked;
    w->Dialogs.ChooseColor = [&](const QString& title, TColor) {
        asked << title;
        return std::optional<TColor>(TColor(0x102030));
    };
    auto* best = s->Control<TSetupColorLabel>("labPersonalBestColor");
    ASSERT_TRUE(best);
    QTest::mouseDClick(best, Qt::LeftButton);
    EXPECT_EQ(PersonalBestColor, TColor(0x102030));
    EXPECT_EQ(best->Background(), TColor(0x102030)) << "refreshed";
    EXPECT_EQ(best->TextColor(), clWhite) << "dark label, light text";
    // Session Best reacts to one click.
    auto* session = s->Control<TSetupColorLabel>("labSessionBestColor");
    QTest::mouseClick(session, Qt::LeftButton);
    EXPECT_EQ(SessionBestColor, TColor(0x102030));
    EXPECT_EQ(asked, (QStringList {QStringLiteral("Personal Best"), QStringLiteral("Session Best")}));
    EXPECT_EQ(SetupColorLabelRows().size(), 12u);
}

// The feed connection: a port changed to a second simulator reconnects
// through the input thread's own loop and the recent servers are kept.
TEST_F(SetupWindow, PortChangeReconnectsToTheSecondSimulatorAndKeepsTheAddressList)
{
    lv::feedsim::FeedServer first;
    lv::feedsim::FeedServer second;
    ASSERT_NO_FATAL_FAILURE(ServeTwo(first, second, QHostAddress(QHostAddress::LocalHost)));
    // Recent servers from an earlier run.
    ASSERT_TRUE(WriteServerAddresses(Folder + QStringLiteral("ServerAddress.txt"),
                                     {QStringLiteral("Localhost"), QString(), QStringLiteral("127.0.0.1")}));
    TfrmMain* w = ConnectedTo(first);
    ASSERT_TRUE(w);
    TfrmSetup* s = Open(w);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->AddressList(),
              (QStringList {QStringLiteral("Localhost"), QString(), QStringLiteral("127.0.0.1")}));
    EXPECT_EQ(s->edtAddress->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s->edtPort->text(), QString::number(first.port()));
    ASSERT_TRUE(WaitFor([&] { return s->labInCount->text().toInt() > 0; })) << "records counted";

    // Leaving the port box unchanged only rewrites the list.
    QTest::keyClick(s->edtPort, Qt::Key_Return);
    EXPECT_EQ(s->AddressList(), (QStringList {QStringLiteral("127.0.0.1"), QStringLiteral("Localhost")}));

    // The first simulator keeps sending for half an hour, so nothing but the
    // changed port moves the connection: it is waited for, however long the
    // loop's next pass takes on this machine.
    Enter(s->edtPort, QString::number(second.port()));
    ASSERT_TRUE(WaitFor([&] { return second.clientCount() == 1; })) << "not reconnected";
    EXPECT_TRUE(WaitFor([&] { return first.clientCount() == 0; }));
    EXPECT_EQ(w->InputThread->PrimaryPort(), QString::number(second.port()));
    EXPECT_EQ(w->InputThread->SecondaryPort(), QString::number(first.port()));
    const lv::IniFile ini = ProgramIni();
    EXPECT_EQ(ini.readString(QStringLiteral("Primary"), QStringLiteral("Port"), {}), QString::number(second.port()));
    EXPECT_EQ(ini.readString(QStringLiteral("Secondary"), QStringLiteral("Port"), {}), QString::number(first.port()));
    EXPECT_EQ(ReadServerAddresses(Folder + QStringLiteral("ServerAddress.txt")),
              (QStringList {QStringLiteral("127.0.0.1"), QStringLiteral("Localhost")}));

    // Ctrl+Delete drops the typed entry; the next update writes the list.
    s->edtAddress->setEditText(QStringLiteral("Localhost"));
    QTest::keyClick(s->edtAddress->lineEdit(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(s->AddressList(), (QStringList {QStringLiteral("127.0.0.1")}));
    s->edtAddress->setEditText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(s->btnApply, Qt::LeftButton);
    EXPECT_EQ(ReadServerAddresses(Folder + QStringLiteral("ServerAddress.txt")),
              (QStringList {QStringLiteral("127.0.0.1")}));
    EXPECT_EQ(second.clientCount(), 1) << "the same server: no reconnect";
}

// Bad values typed into the setup window: a server the connect question would
// refuse is refused with the same message, whether the box is left or Apply is
// pressed, and nothing is stored: the settings file, the list of recent servers
// and the feed's connection stay as they were. A number box outside its range
// is refused with a message naming it; Rows to Group is clamped and shows it.
TEST_F(SetupWindow, BadServersAndNumbersAreRefusedAndTheFeedStays)
{
    lv::feedsim::FeedServer first;
    lv::feedsim::FeedServer padded;
    // As octal, "127.0.0.010" would be 127.0.0.8.
    ASSERT_NO_FATAL_FAILURE(ServeTwo(first, padded, QHostAddress(QStringLiteral("127.0.0.10"))));
    int drops = 0;
    QObject::connect(&first, &lv::feedsim::FeedServer::clientDisconnected, [&] { ++drops; });
    TfrmMain* w = ConnectedTo(first);
    ASSERT_TRUE(w);
    TfrmSetup* s = Open(w);
    ASSERT_TRUE(s);
    const QString port = QString::number(first.port());
    const QString stays = QStringLiteral(" The Timing and Scoring Server stays 127.0.0.1:") + port + QLatin1Char('.');
    const QString notPort = QStringLiteral("\" is not a port number (1 to 65535).");
    const QString notAddress = QStringLiteral("\" is not an IP address or host name.");

    const struct {
        const char* address; // null: the one shown
        const char* port;    // null: the one shown
        bool apply;          // else the port box is left with Enter
        QString message;
    } servers[] = {
        {nullptr, "70000", false, QStringLiteral("\"70000") + notPort},
        {nullptr, "abc", true, QStringLiteral("\"abc") + notPort},
        {nullptr, "99999999999", false, QStringLiteral("\"99999999999") + notPort},
        {nullptr, "0", true, QStringLiteral("\"0") + notPort},
        {nullptr, "", false, QStringLiteral("No port number was given.")},
        {"timing server!", nullptr, true, QStringLiteral("\"timing server!") + notAddress},
        {"300.1.1.1", nullptr, false, QStringLiteral("\"300.1.1.1") + notAddress},
        {"", "70000", true, QStringLiteral("No server address was given. \"70000") + notPort},
    };
    for (const auto& c : servers) {
        SCOPED_TRACE(std::string(c.address ? c.address : "-") + " " + (c.port ? c.port : "-"));
        Messages.clear();
        if (c.address)
            s->edtAddress->setEditText(QString::fromLatin1(c.address));
        if (c.port)
            s->edtPort->setText(QString::fromLatin1(c.port));
        if (c.apply)
            QTest::mouseClick(s->btnApply, Qt::LeftButton);
        else
            QTest::keyClick(s->edtPort, Qt::Key_Return);
        EXPECT_EQ(Messages.join(u'|').toStdString(), (c.message + stays).toStdString());
        EXPECT_EQ(s->edtAddress->currentText(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(s->edtPort->text(), port);
        EXPECT_EQ(w->InputThread->SocketPort(), port);
        const lv::IniFile ini = ProgramIni();
        EXPECT_EQ(ini.readString(QStringLiteral("Primary"), QStringLiteral("Addr"), {}), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(ini.readString(QStringLiteral("Primary"), QStringLiteral("Port"), {}), port);
        EXPECT_EQ(ini.readString(QStringLiteral("Secondary"), QStringLiteral("Port"), {}), QString());
        for (const QString& entry : ReadServerAddresses(Folder + QStringLiteral("ServerAddress.txt")))
            EXPECT_EQ(entry, QStringLiteral("127.0.0.1"));
    }

    // Numbers out of range: one message for the box, whether left or applied
    // (leaving it and then pressing Apply says it once), the setting and the file kept.
    const QString kept = QStringLiteral(". The value in use is kept.");
    const QString seconds = LiveSessionInfo.TimeResolution == 10 ? QStringLiteral("a time from 0 to 214748.3647 seconds")
                                                                 : QStringLiteral("a time from 0 to 2147483.647 seconds");
    const struct {
        QLineEdit* box;
        const char* text;
        QString message;
        std::function<bool()> kept;
    } numbers[] = {
        {s->edtReportDigits, "-5", QStringLiteral("Report Digits: \"-5\" is not a whole number from 0 to 9"),
         [] { return ReportsDigits == 4; }},
        {s->edtResultsDigits, "99999999999",
         QStringLiteral("Results Digits: \"99999999999\" is not a whole number from 0 to 9"),
         [] { return ResultsDigits == 4; }},
        {s->edtLapsToAverage, "0", QStringLiteral("Laps To Average: \"0\" is not a whole number from 1 to 999"),
         [l = LapsToAverage] { return LapsToAverage == l; }},
        {s->edtMaxLapTime, "-1", QStringLiteral("Max LapTime: \"-1\" is not ") + seconds,
         [t = MaxLapTime] { return MaxLapTime == t; }},
        {s->edtHoldTime, "1e300", QStringLiteral("Highlight Time: \"1e300\" is not ") + seconds,
         [h = HoldTime] { return HoldTime == h; }},
        {s->edtTowThreshold, "9999999", QStringLiteral("Tow Threshold: \"9999999\" is not ") + seconds,
         [g = MinimumCleanGap] { return MinimumCleanGap == g; }},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.text);
        const QString before = c.box->text();
        for (const bool leave : {false, true}) {
            Messages.clear();
            c.box->setText(QString::fromLatin1(c.text));
            if (leave && c.box != s->edtTowThreshold && c.box != s->edtMaxLapTime)
                QTest::keyClick(c.box, Qt::Key_Return);
            QTest::mouseClick(s->btnApply, Qt::LeftButton);
            EXPECT_EQ(Messages.join(u'|').toStdString(), (c.message + kept).toStdString());
            EXPECT_EQ(BoxColor(c.box), kRed);
            EXPECT_TRUE(c.kept());
        }
        c.box->setText(before);
    }
    const lv::IniFile ini = ProgramIni();
    EXPECT_EQ(ini.readInteger(QStringLiteral("Reports"), QStringLiteral("Digits"), 0), 4);
    EXPECT_EQ(ini.readInteger(QStringLiteral("SessionResults"), QStringLiteral("Digits"), 0), 4);

    // The map and GPS pages' numbers: refused on leaving the box, the map as it
    // was (the GPS page fills its boxes when shown).
    ASSERT_TRUE(frmCarTracker);
    s->pgMain->setCurrentWidget(s->Tab(QStringLiteral("tabGPSMap")));
    const int width = frmCarTracker->Style.TrackWidth;
    const int carAlpha = frmCarTracker->CarAlpha;
    const int interval = frmCarTracker->RefreshInterval;
    const struct {
        QLineEdit* box;
        const char* text;
        const char* message;
    } mapBoxes[] = {
        {s->edtMapRefreshInterval, "0", "Refresh Interval: \"0\" is not a whole number from 1 to 60000"},
        {s->edtMapRefreshInterval, "99999999999", "Refresh Interval: \"99999999999\" is not a whole number from 1 to 60000"},
        {s->edtMapTransparency, "101", "Window Opacity: \"101\" is not a whole number from 0 to 100"},
        {s->edtCarTransparency, "1000", "Car Opacity: \"1000\" is not a number from 0 to 100"},
        {s->edtTrackWidth, "-5", "Track Width: \"-5\" is not a whole number from 1 to 100"},
        {s->edtTrackWidth, "99999999", "Track Width: \"99999999\" is not a whole number from 1 to 100"},
        {s->edtCautionSpeed, "-1", "Caution Speed: \"-1\" is not a number from 0 to 1000"},
        {s->edtMinimumSpacing, "abc", "Minimum Spacing: \"abc\" is not a number from 0 to 1000"},
        {s->edtSlowThreshold, "1e9", "Slow Threshold: \"1e9\" is not a number from 0 to 1000"},
        {s->edtSFLongitude, "200", "SF Longitude: \"200\" is not a number from -180 to 180"},
        {s->edtGPSRotationAdjustment, "1e300", "Rotation Adjustment: \"1e300\" is not a number from -360 to 360"},
    };
    for (const auto& c : mapBoxes) {
        SCOPED_TRACE(c.text);
        Messages.clear();
        const QString before = c.box->text();
        Enter(c.box, QString::fromLatin1(c.text));
        EXPECT_EQ(Messages.join(u'|').toStdString(), (QString::fromLatin1(c.message) + kept).toStdString());
        EXPECT_EQ(BoxColor(c.box), kRed);
        c.box->setText(before);
    }
    EXPECT_EQ(frmCarTracker->Style.TrackWidth, width);
    EXPECT_EQ(frmCarTracker->CarAlpha, carAlpha);
    EXPECT_EQ(frmCarTracker->RefreshInterval, interval);
    EXPECT_NE(GpsSFLongitude, 200.0);
    EXPECT_TRUE(std::isfinite(GpsRotationAdjustment));

    // Rows to Group: clamped while typed, even beyond 32 bits, and shown when left.
    const struct {
        const char* typed;
        int32_t rows;
    } rows[] = {{"99999999999", 999}, {"-5", 1}, {"12", 12}, {"abc", 12}, {"0", 12}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        s->edtRowsToShade->clear();
        QTest::keyClicks(s->edtRowsToShade, QString::fromLatin1(r.typed));
        QTest::keyClick(s->edtRowsToShade, Qt::Key_Return);
        EXPECT_EQ(RowsToShade, r.rows);
        EXPECT_EQ(s->edtRowsToShade->text(), QString::number(r.rows));
    }

    // Through all of it the feed stayed connected to the first server. A
    // zero-padded address is the decimal one: the change goes to 127.0.0.10.
    EXPECT_EQ(first.clientCount(), 1);
    s->edtAddress->setEditText(QStringLiteral("127.0.0.010"));
    Enter(s->edtPort, QStringLiteral("0") + QString::number(padded.port()));
    ASSERT_TRUE(WaitFor([&] { return padded.clientCount() == 1 && first.clientCount() == 0; }));
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(s->edtAddress->currentText(), QStringLiteral("127.0.0.10"));
    EXPECT_EQ(s->edtPort->text(), QString::number(padded.port()));
    EXPECT_EQ(ProgramIni().readString(QStringLiteral("Primary"), QStringLiteral("Addr"), {}), QStringLiteral("127.0.0.10"));
    EXPECT_EQ(ReadServerAddresses(Folder + QStringLiteral("ServerAddress.txt")).value(0), QStringLiteral("127.0.0.10"));
}

// The Session Results page orders the results grid's columns through the
// main window's column commands.
TEST_F(SetupWindow, ResultsFieldsEditTheGridsColumns)
{
    TfrmMain* w = Start();
    for (const char* number : {"7", "12", "33"}) {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        ASSERT_GE(i, 0);
        LiveCompetitors[i].Laps = 3 + i;
        LiveCompetitors[i].Rank = i + 1;
        Scoreboards[0].setLength(i + 2);
        Scoreboards[0][i + 1] = TScoreboard {i, 3};
    }
    TResultsGridModel* m = w->sgdSessionResults->gridModel();
    m->setTitles({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Laps"), QString(), QStringLiteral("Gap")});
    w->UpdateDisplays();
    TfrmSetup* s = Open(w);
    ASSERT_TRUE(s);
    const auto listed = [](const QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    };
    // The column without a key went at the refresh.
    EXPECT_EQ(m->titles(), (QStringList {"P", "Nr", "Laps", "Gap"}));
    EXPECT_EQ(listed(s->lbxSelected), m->titles());
    const QStringList available = listed(s->lbxFields);
    EXPECT_EQ(available.size(), 87 - 4);
    EXPECT_FALSE(available.contains(QStringLiteral("Gap")));

    // "Gap" returns after the nearest preceding key still available: ElapsedTime.
    const auto choose = [](QListWidget* list, const QString& text) {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->setCurrentItem(found.first());
    };
    choose(s->lbxSelected, QStringLiteral("Gap"));
    QTest::mouseClick(s->btnLeft, Qt::LeftButton);
    QStringList now = listed(s->lbxFields);
    ASSERT_GE(now.indexOf(QStringLiteral("ElapsedTime")), 0);
    EXPECT_EQ(now.indexOf(QStringLiteral("Gap")), now.indexOf(QStringLiteral("ElapsedTime")) + 1);
    EXPECT_EQ(m->titles(), (QStringList {"P", "Nr", "Laps"}));
    // "P" goes on top.
    choose(s->lbxSelected, QStringLiteral("P"));
    QTest::mouseClick(s->btnLeft, Qt::LeftButton);
    EXPECT_EQ(s->lbxFields->item(0)->text(), QStringLiteral("P"));
    EXPECT_EQ(m->titles(), (QStringList {"Nr", "Laps"}));

    // Added back through the list: a new column at the right end.
    choose(s->lbxFields, QStringLiteral("Name"));
    QTest::mouseClick(s->btnRight, Qt::LeftButton);
    EXPECT_EQ(m->titles(), (QStringList {"Nr", "Laps", "Name"}));
    EXPECT_TRUE(s->lbxFields->findItems(QStringLiteral("Name"), Qt::MatchExactly).isEmpty());

    // TOP_10 twice: two columns, one list entry after the next refresh; removed, it never becomes available.
    s->edtTopLaps->setText(QStringLiteral("10"));
    QTest::mouseClick(s->btnAddTopLaps, Qt::LeftButton);
    QTest::mouseClick(s->btnAddTopLaps, Qt::LeftButton);
    EXPECT_EQ(m->titles().count(QStringLiteral("TOP_10")), 2);
    s->RefreshSettings();
    EXPECT_EQ(listed(s->lbxSelected).count(QStringLiteral("TOP_10")), 1);
    s->edtTopLaps->clear();
    QTest::mouseClick(s->btnAddTopLaps, Qt::LeftButton);
    EXPECT_EQ(m->colCount(), 5) << "an empty TOP_ box adds nothing";
    // A section key: the type and the section must be chosen.
    s->cbxFieldType->setEditText(QStringLiteral("XX_"));
    QTest::mouseClick(s->btnAddCustomField, Qt::LeftButton);
    EXPECT_EQ(Messages.last(), QStringLiteral("Select Field Type"));
    s->cbxFieldType->setEditText(QStringLiteral("bs_"));
    QTest::mouseClick(s->btnAddCustomField, Qt::LeftButton);
    EXPECT_EQ(Messages.last(), QStringLiteral("Select Section"));
    s->cbxFieldType->setEditText(QStringLiteral("BS_"));
    s->cbxFieldSection->setEditText(QStringLiteral("S3"));
    QTest::mouseClick(s->btnAddCustomField, Qt::LeftButton);
    EXPECT_EQ(m->titles().last(), QStringLiteral("BS_S3"));
    for (const char* custom : {"BS_S3", "TOP_10"}) {
        choose(s->lbxSelected, QString::fromLatin1(custom));
        QTest::mouseClick(s->btnLeft, Qt::LeftButton);
        s->RefreshSettings();
        EXPECT_FALSE(listed(s->lbxFields).contains(QString::fromLatin1(custom))) << custom;
    }
    EXPECT_EQ(m->titles(), (QStringList {"Nr", "Laps", "Name", "TOP_10"})) << "one TOP_10 column per removal";

    // Up and down move the grid's columns with their cells; the ends stay.
    w->UpdateDisplays();
    const auto column = [&](int c) {
        QStringList cells;
        for (int r = 0; r < m->gridRowCount(); ++r)
            cells << m->cell(c, r);
        return cells;
    };
    const QStringList laps = column(1);
    ASSERT_EQ(laps.first(), QStringLiteral("Laps"));
    s->lbxSelected->setCurrentRow(1);
    QTest::mouseClick(s->btnUP, Qt::LeftButton);
    EXPECT_EQ(column(0), laps);
    EXPECT_EQ(s->lbxSelected->currentRow(), 0);
    EXPECT_EQ(listed(s->lbxSelected), m->titles());
    QTest::mouseClick(s->btnUP, Qt::LeftButton);
    EXPECT_EQ(column(0), laps) << "first up does nothing";
    s->lbxSelected->setCurrentRow(s->lbxSelected->count() - 1);
    const QStringList titles = m->titles();
    QTest::mouseClick(s->btnDown, Qt::LeftButton);
    EXPECT_EQ(m->titles(), titles) << "last down does nothing";
    s->lbxSelected->setCurrentRow(0);
    QTest::mouseClick(s->btnDown, Qt::LeftButton);
    EXPECT_EQ(column(1), laps);

    // The help text of the clicked key.
    choose(s->lbxSelected, QStringLiteral("TOP_10"));
    QTest::mouseClick(s->lbxSelected->viewport(), Qt::LeftButton, {},
                      s->lbxSelected->visualItemRect(s->lbxSelected->currentItem()).center());
    EXPECT_EQ(s->lbxSelected->toolTip(), QStringLiteral("TOP_10 - Average of top 10 lap"));
}

// The Track map and GPS Map pages write into the primary map.
TEST_F(SetupWindow, TrackMapAndGpsPagesEditThePrimaryMap)
{
    lv::feedsim::GeneratorOptions options;
    options.cars = 4;
    options.sections = 4;
    lv::feedsim::RaceGenerator generator(options);
    QString error;
    ASSERT_TRUE(lv::feedsim::writeTrackMap(generator.track(), Folder + QStringLiteral("maps"), &error)) << error.toStdString();
    {
        lv::IniFile ini = ProgramIni();
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("Path"), Folder + QStringLiteral("maps/"));
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("filename"), QStringLiteral("map.csv"));
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = Start();
    ASSERT_TRUE(frmCarTracker);
    ASSERT_FALSE(TrackPoints.empty());
    TfrmSetup* s = Open(w);
    ASSERT_TRUE(s);
    s->pgMain->setCurrentWidget(s->Tab(QStringLiteral("tabTrackmap")));
    TfrmCarTracker* map = frmCarTracker;
    EXPECT_EQ(s->edtTrackMap->text(), Folder + QStringLiteral("maps/map.csv"));
    EXPECT_EQ(s->edtMapRefreshInterval->text(), QString::number(map->RefreshInterval));

    // Refresh: applied without a question; 0 refused.
    Enter(s->edtMapRefreshInterval, QStringLiteral("50"));
    EXPECT_EQ(map->RefreshInterval, 50);
    EXPECT_EQ(map->mnuRefreshInterval->text(), QStringLiteral("Refresh (50 ms)"));
    Enter(s->edtMapRefreshInterval, QStringLiteral("0"));
    EXPECT_EQ(map->RefreshInterval, 50);
    EXPECT_EQ(BoxColor(s->edtMapRefreshInterval), kRed);
    // Opacity.
    Enter(s->edtMapTransparency, QStringLiteral("50"));
    EXPECT_EQ(map->AlphaBlendValue, 128);
    Enter(s->edtMapTransparency, QStringLiteral("101"));
    EXPECT_EQ(map->AlphaBlendValue, 128);
    Enter(s->edtMapTransparency, QStringLiteral("100"));
    EXPECT_EQ(map->AlphaBlendValue, 255);
    EXPECT_EQ(map->windowOpacity(), 1.0);
    Enter(s->edtCarTransparency, QStringLiteral("50"));
    EXPECT_EQ(map->CarAlpha, 128);

    // Options: every box copied; only the label options redraw at once.
    auto* hidePit = s->Control<QCheckBox>("ckHidePitCars");
    auto* timeline = s->Control<QCheckBox>("ckTimelineLabels");
    ASSERT_TRUE(hidePit && timeline);
    map->DrawTrackMap();
    const qint64 layer = map->TrackLayer.cacheKey();
    const bool hidden = map->menus().item("mnuHidePitCars")->isChecked();
    hidePit->click();
    EXPECT_EQ(map->menus().item("mnuHidePitCars")->isChecked(), !hidden);
    EXPECT_EQ(map->TrackLayer.cacheKey(), layer) << "no redraw";
    const bool labels = map->menus().item("mnuTimeLineLabels")->isChecked();
    timeline->click();
    EXPECT_EQ(map->menus().item("mnuTimeLineLabels")->isChecked(), !labels);
    EXPECT_NE(map->TrackLayer.cacheKey(), layer) << "redrawn";

    // A colour label runs the map's own command, then shows the new colour.
    MapDialogs.Color = [](const QString&, TColor) { return std::optional<TColor>(TColor(0x203040)); };
    auto* leader = s->Control<TSetupColorLabel>("labLeaderColor");
    ASSERT_TRUE(leader);
    QTest::mouseDClick(leader, Qt::LeftButton);
    EXPECT_EQ(map->LeaderColor, TColor(0x203040));
    EXPECT_EQ(leader->Background(), TColor(0x203040));

    // GPS page.
    s->pgMain->setCurrentWidget(s->Tab(QStringLiteral("tabGPSMap")));
    s->edtLatitudeScale->setText(QStringLiteral("0"));
    s->edtGPSRotationAdjustment->setText(QStringLiteral("90"));
    s->edtSFLongitude->setText(QStringLiteral("-86.25"));
    s->edtSFLatitude->setText(QStringLiteral("39.75"));
    s->edtLongitudeScale->setText(QStringLiteral("86300"));
    s->edtMapRotation->setText(QStringLiteral("15"));
    QTest::keyClick(s->edtMapRotation, Qt::Key_Return);
    EXPECT_EQ(GpsLatitudeScale, 111320.0);
    EXPECT_EQ(s->edtLatitudeScale->text(), QStringLiteral("111320"));
    EXPECT_DOUBLE_EQ(GpsRotationAdjustment, 3.14159265358979323846 / 2);
    EXPECT_EQ(map->View.Angle, 15.0);
    QTest::keyClick(s->edtGPSRotationAdjustment, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(s->edtGPSRotationAdjustment->text(), QStringLiteral("90.5729577951308"));
    QTest::keyClick(s->edtSFLongitude, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(GpsSFLongitude, -86.25 + 0.00001);
    QTest::keyClick(s->edtSFLongitude, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(GpsSFLongitude, -86.25 + 0.00001) << "without Ctrl the caret moves";
    // The [GPS] keys are in the track INI.
    const lv::IniFile track(Folder + QStringLiteral("maps/map.ini"));
    EXPECT_EQ(track.readFloat(QStringLiteral("GPS"), QStringLiteral("LatitudeScale"), 0), 111320.0);
    EXPECT_EQ(track.readFloat(QStringLiteral("GPS"), QStringLiteral("SF_Longitude"), 0), -86.25);
    EXPECT_NEAR(track.readFloat(QStringLiteral("GPS"), QStringLiteral("RotationAdjustment"), 0), 1.5707963, 1e-6);
    // Shown again: the values in degrees.
    s->pgMain->setCurrentWidget(s->Tab(QStringLiteral("tabGeneral")));
    s->pgMain->setCurrentWidget(s->Tab(QStringLiteral("tabGPSMap")));
    EXPECT_EQ(s->edtGPSRotationAdjustment->text(), QStringLiteral("90.5729577951308"));
}

// Every car's section times as names and times, lap by lap.
QStringList SectionTimesOfEveryCar()
{
    QStringList out;
    for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
        for (const TLapTimes& lap : std::as_const(c.LapTimes)) {
            QStringList times;
            for (const TSectionTimes& st : std::as_const(lap.Sections))
                times << st.SectionName + QLatin1Char('=') + QString::number(st.SectionTime);
            out << c.CarNumber + QLatin1Char('/') + QString::number(lap.Lap) + QLatin1Char(':') + times.join(QLatin1Char(','));
        }
    }
    return out;
}

// The track editor on the real window, the track from the feed simulator.
TEST_F(SetupWindow, TrackEditorShowsSavesAndReloadsTheFeedsTrack)
{
    lv::feedsim::FeedServer server;
    TfrmMain* w = StartOnSimulatedTrack(6, 0.5, server);
    ASSERT_TRUE(w);
    ASSERT_GE(LiveTrackData.Sections.length(), 4);
    ASSERT_EQ(LiveCompetitors.length(), 6);

    // File > "Track Editor" (Ctrl+T) opens the page with the feed's track.
    QAction* editor = w->menus().item(QStringLiteral("mnuTrackEditor"));
    EXPECT_EQ(editor->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    editor->trigger();
    ASSERT_TRUE(frmSetup && frmSetup->isVisible());
    EXPECT_EQ(frmSetup->pgMain->currentWidget(), frmSetup->Tab(QStringLiteral("tabTrackEditor")));
    TTrackEditorPage* page = frmSetup->TrackEditor;
    const auto grid = [](const lv::StringGrid* g) {
        QStringList rows;
        for (int r = 0; r < g->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < g->colCount(); ++c)
                cells << g->cells(c, r);
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    };
    QStringList names;
    for (const TSectionData& sec : std::as_const(LiveTrackData.Sections)) {
        if (sec.Name != QLatin1String("STOPTIME"))
            names << sec.Name;
    }
    ASSERT_EQ(page->sgdSections->rowCount(), names.size() + 1);
    for (int r = 1; r <= names.size(); ++r)
        EXPECT_EQ(page->sgdSections->cells(0, r), names[r - 1]);
    EXPECT_EQ(page->sgdTimeLines->rowCount(), std::max(LiveTrackData.TimeLines.length() + 1, 2));
    EXPECT_EQ(page->rdoUnits->itemIndex(), 1) << "inches";
    const QStringList sections = grid(page->sgdSections);
    const QStringList lines = grid(page->sgdTimeLines);

    // A bad Length is named and changes nothing.
    const int lengthColumn = 4;
    const QString length = page->sgdSections->cells(lengthColumn, 1);
    page->sgdSections->setCells(lengthColumn, 1, QStringLiteral("abc"));
    const double miles = LiveTrackData.Sections[0].Length;
    const auto trackIni = [this] {
        QFile f(Folder + QStringLiteral("maps/map.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray iniBefore = trackIni();
    QTest::mouseClick(page->btnTrackSave, Qt::LeftButton);
    ASSERT_FALSE(Messages.isEmpty());
    EXPECT_TRUE(Messages.last().contains(QStringLiteral("abc"))) << Messages.last().toStdString();
    EXPECT_TRUE(Messages.last().contains(names[0]));
    EXPECT_EQ(LiveTrackData.Sections[0].Length, miles);
    EXPECT_EQ(trackIni(), iniBefore) << "nothing written";
    page->sgdSections->setCells(lengthColumn, 1, length);

    // Save, unchanged: the aliases and sections are kept, every car's section times stay.
    const QStringList before = SectionTimesOfEveryCar();
    ASSERT_FALSE(before.isEmpty());
    QTest::mouseClick(page->btnTrackSave, Qt::LeftButton);
    EXPECT_EQ(SectionTimesOfEveryCar(), before);
    const lv::IniFile track(Folder + QStringLiteral("maps/map.ini"));
    for (const QString& name : std::as_const(names))
        EXPECT_FALSE(track.readString(QStringLiteral("Alias"), name, {}).isEmpty()) << name.toStdString();
    ASSERT_TRUE(dbSession);
    CommitSessionDatabase();
    lv::Statement st = dbSession->prepare(QStringLiteral("SELECT count(*) FROM SectionInfo WHERE SessionCode = ?"));
    st.bindValue(1, LiveSessionInfo.SessionCode);
    ASSERT_EQ(st.step(), lv::Statement::Row);
    EXPECT_GE(st.int64Value(0), names.size());

    // Shown again: the same grids.
    frmSetup->hide();
    editor->trigger();
    EXPECT_EQ(grid(page->sgdSections), sections);
    EXPECT_EQ(grid(page->sgdTimeLines), lines);
    // The unit switches the Length column.
    page->rdoUnits->setItemIndex(2);
    EXPECT_EQ(page->sgdSections->cells(lengthColumn, 1), SectionLengthText(LiveTrackData.Sections[0].Length, TDistanceUnit::Miles));
}

// The track editor's commands on a track made by hand.
TEST_F(SetupWindow, TrackEditorCommandsOnAHandMadeTrack)
{
    TfrmMain* w = Start();
    TTrackData& t = LiveTrackData;
    const auto line = [&](const char* name, double metres, bool pit = false) {
        TTimeLine l;
        l.Name = QString::fromLatin1(name);
        l.TrackLine = pit ? QStringLiteral("T1") : l.Name;
        l.LapDistance = metres;
        l.IsInPit = pit;
        t.TimeLines.append(l);
    };
    line("SF", 0);
    line("T1", 1000);
    line("PI", 1500, true);
    t.TrackLength = 2;
    LiveSessionInfo.TrackLength = 2;
    TSectionData lap;
    lap.Name = QStringLiteral("LAP");
    lap.StartLine = QStringLiteral("SF");
    lap.EndLine = QStringLiteral("SF");
    lap.SectionType = QStringLiteral("L");
    t.Sections.append(lap);
    w->menus().item(QStringLiteral("mnuTrackEditor"))->trigger();
    ASSERT_TRUE(frmSetup);
    TTrackEditorPage* page = frmSetup->TrackEditor;

    // "Apply Timeline to Sections" from the grid's pop-up menu.
    page->ppmTrackEditor->findChild<QAction*>(QStringLiteral("mnuApplyTimelinetoSections"))->trigger();
    ASSERT_GE(GetSectionIndex(QStringLiteral("S01")), 0);
    ASSERT_GE(GetSectionIndex(QStringLiteral("S02")), 0);
    EXPECT_GE(GetSectionIndex(PitLaneLine), 0);
    EXPECT_EQ(t.Sections[GetSectionIndex(QStringLiteral("LAP"))].SectionType, QStringLiteral("L"));

    // Add Section across the line: T1 → SF with T1 beyond SF.
    QStringList answers {QStringLiteral("X1"), QStringLiteral("T1"), QStringLiteral("SF")};
    QStringList asked;
    popups::PopupDialogs().InputText = [&](const QString& title, const QString& prompt, const QString&) {
        asked << title + QLatin1Char('/') + prompt;
        return answers.isEmpty() ? std::optional<QString>() : std::optional<QString>(answers.takeFirst());
    };
    QTest::mouseClick(page->btnAddSection, Qt::LeftButton);
    EXPECT_EQ(asked, (QStringList {"Add Section/Section Name", "Add Section X1/Start Label", "Add Section X1/End Label"}));
    const int32_t x1 = GetSectionIndex(QStringLiteral("X1"));
    ASSERT_GE(x1, 0);
    EXPECT_DOUBLE_EQ(t.Sections[x1].Length, (0 - 1000) / 1609.344 + 2);
    EXPECT_EQ(t.Sections[x1].SectionType, QStringLiteral("C"));
    // A cancelled prompt changes nothing.
    answers = {QStringLiteral("X2")};
    const int32_t count = t.Sections.length();
    QTest::mouseClick(page->btnAddSection, Qt::LeftButton);
    EXPECT_EQ(t.Sections.length(), count);

    // Save: the tow list framed, the metric length, a renamed SEC cell.
    LiveSessionInfo.Metric = true;
    page->tabTrackEditorShow(true);
    EXPECT_EQ(page->labTrackLength->text(), QStringLiteral("Track Length (km)"));
    EXPECT_EQ(page->rdoUnits->itemIndex(), 0) << "metres in a metric session";
    page->edtTrackLength->setText(QStringLiteral("4.000"));
    page->edtTowTimeLines->setText(QStringLiteral("T1,BS"));
    const int row = RowNamed(page->sgdSections, QStringLiteral("LAP"));
    ASSERT_GE(row, 1);
    page->sgdSections->setCells(0, row, QStringLiteral("LAP2"));
    page->sgdSections->setCells(4, row, QStringLiteral("100"));
    QTest::mouseClick(page->btnTrackSave, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(t.TrackLength, 4 / 1.609344);
    EXPECT_DOUBLE_EQ(LiveSessionInfo.TrackLength, 4 / 1.609344);
    EXPECT_EQ(SpeedTrapLines, QStringLiteral(",T1,BS,"));
    const int32_t lap2 = GetSectionIndex(QStringLiteral("LAP2"));
    ASSERT_GE(lap2, 0);
    EXPECT_DOUBLE_EQ(t.Sections[lap2].Length, 0.0621371192237334);
    EXPECT_EQ(t.Sections[lap2].SectionType, QStringLiteral("L"));
    const int32_t old = GetSectionIndex(QStringLiteral("LAP"));
    ASSERT_GE(old, 0) << "the row's old section stays";
    EXPECT_TRUE(t.Sections[old].SectionType.isEmpty());

    // Custom $T: two boxes, everything after character 255 in the second; injected.
    const QString record = QStringLiteral("$T\u00A6") + QString(600, QLatin1Char('x'));
    t.TrackRecordText = record;
    QStringList parts;
    popups::PopupDialogs().InputText = [&](const QString& title, const QString&, const QString& text) {
        parts << title + QLatin1Char(':') + QString::number(text.size());
        return std::optional<QString>(text);
    };
    page->ckCustomT->click();
    EXPECT_EQ(parts, (QStringList {"Over Ride TrackInfo:255", "Over Ride TrackInfo:" + QString::number(record.size() - 255)}));
    EXPECT_EQ(CustomTrackRecord, record);
    page->ckCustomT->click();
    EXPECT_TRUE(CustomTrackRecord.isEmpty());

    // Reset Track empties the definition.
    page->ppmTrackEditor->findChild<QAction*>(QStringLiteral("mnuRenameTrack"))->trigger();
    EXPECT_EQ(t.Sections.length(), 0);
    EXPECT_EQ(t.TimeLines.length(), 0);
}

// The track editor's grids typed into as a user does, its questions on the
// row pressed (the grid leaves out STOPTIME) with their buttons, and its size.
TEST_F(SetupWindow, TrackEditorCellsTypedInAndQuestionsOnThePressedRow)
{
    TfrmMain* w = Start();
    ASSERT_TRUE(QDir().mkpath(Folder + QStringLiteral("maps")));
    TrackMapFileName = Folder + QStringLiteral("maps/hand.csv");
    {
        QFile map(TrackMapFileName); // the map keeps its track INI beside an existing map file
        ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    }
    TTrackData& t = LiveTrackData;
    const auto line = [&](const char* name, double metres) {
        TTimeLine l;
        l.Name = QString::fromLatin1(name);
        l.TrackLine = l.Name;
        l.LapDistance = metres;
        t.TimeLines.append(l);
    };
    line("SF", 0);
    line("T1", 1000);
    line("T2", 2000);
    const auto section = [&](const char* name, const char* from, const char* to, const char* type) {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.StartLine = QString::fromLatin1(from);
        s.EndLine = QString::fromLatin1(to);
        s.SectionType = QString::fromLatin1(type);
        s.Length = 0.25;
        s.Usable = true;
        t.Sections.append(s);
    };
    section("S1", "SF", "T1", "S");
    section("STOPTIME", "SF", "SF", "");
    section("S2", "T1", "T2", "S");
    section("CUST1", "T2", "SF", "C");
    t.SectionCount = t.Sections.length();
    t.TrackLength = 2;
    LiveSessionInfo.TrackLength = 2;
    QAction* editor = w->menus().item(QStringLiteral("mnuTrackEditor"));
    editor->trigger();
    ASSERT_TRUE(frmSetup && frmSetup->isVisible());
    TTrackEditorPage* page = frmSetup->TrackEditor;
    lv::StringGrid* sections = page->sgdSections;
    lv::StringGrid* lines = page->sgdTimeLines;
    ASSERT_EQ(sections->rowCount(), 4);
    ASSERT_EQ(sections->cells(0, 3), QStringLiteral("CUST1"));

    // Sized to the sample texts, or to the titles where those are wider: every title shows
    // whole ("Active" over its Y/X flags), every column of both grids at the window's width.
    const QFontMetrics fm(sections->font());
    const auto fitted = [&fm](const lv::StringGrid* g, int c, const char* sample) {
        return std::max(fm.horizontalAdvance(QString::fromLatin1(sample)) + 5, g->horizontalHeader()->sectionSizeHint(c));
    };
    EXPECT_EQ(sections->colWidth(0), fitted(sections, 0, "XXXXX"));
    EXPECT_EQ(sections->colWidth(4), fitted(sections, 4, "0.000000X"));
    EXPECT_EQ(sections->colWidth(11), fitted(sections, 11, "XXX"));
    EXPECT_EQ(lines->colWidth(1), fitted(lines, 1, "0.000000X"));
    ASSERT_EQ(lines->cells(4, 0), QStringLiteral("Active"));
    EXPECT_GT(lines->colWidth(4), fm.horizontalAdvance(QStringLiteral("XXX")) + 5);
    for (const lv::StringGrid* g : {lines, sections}) {
        for (int c = 0; c < g->colCount(); ++c)
            EXPECT_GE(g->colWidth(c), g->horizontalHeader()->sectionSizeHint(c)) << g->cells(c, 0).toStdString();
    }
    EXPECT_EQ(sections->verticalHeader()->defaultSectionSize(), fm.height() + 3);
    int columns = 25;
    for (int c = 0; c < sections->colCount(); ++c)
        columns += sections->colWidth(c) + 1;
    EXPECT_EQ(sections->width(), columns);
    const int right = sections->mapTo(frmSetup, QPoint(sections->width(), 0)).x();
    // As wide as the grid where the screen has room, its frame whole on the screen.
    const QRect screen = frmSetup->screen()->availableGeometry();
    const QMargins frame = lv::frameMargins(frmSetup);
    EXPECT_EQ(frmSetup->width(), std::min(std::max(right + 20, frmSetup->minimumSizeHint().width()),
                                          std::max(screen.width() - frame.left() - frame.right(), frmSetup->minimumWidth())));
    EXPECT_TRUE(screen.contains(lv::frameRect(frmSetup)));
    EXPECT_GT(frmSetup->width(), 760) << "wider than the window's own default";
    EXPECT_EQ(sections->mapTo(frmSetup, QPoint(0, 0)).x(), lines->mapTo(frmSetup, QPoint(lines->width(), 0)).x() + 10);
    const int lastColumn = sections->columnViewportPosition(sections->colCount() - 1) + sections->colWidth(sections->colCount() - 1);
    EXPECT_LE(lastColumn, sections->viewport()->width()) << "the CUS column shows";

    // Typed cells: an alias (Enter), a length in inches (Tab on to the next cell),
    // a type column (left by a click elsewhere), a new section's name; none
    // counts before Save.
    TypeIntoCell(sections, 1, 1, QStringLiteral("Turn One"));
    EXPECT_EQ(sections->cells(1, 1), QStringLiteral("Turn One"));
    EXPECT_EQ(t.Sections[0].Alias, QStringLiteral("S1"));
    TypeIntoCell(sections, 4, 2, QStringLiteral("31680"), Qt::Key_Tab);
    EXPECT_EQ(sections->cells(4, 2), QStringLiteral("31680"));
    TypeIntoCell(sections, 9, 3, QStringLiteral("Y"), Qt::Key_Tab);
    // F2 opens the editor too; a press on another cell writes it.
    const QModelIndex sec2 = sections->model()->index(1, 2);
    QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualRect(sec2).center());
    QTest::keyClick(sections, Qt::Key_F2);
    QWidget* f2 = sections->indexWidget(sec2);
    ASSERT_TRUE(f2);
    QTest::keyClick(f2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(f2, QStringLiteral("T0"));
    QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualRect(sections->model()->index(0, 0)).center());
    EXPECT_EQ(sections->cells(2, 2), QStringLiteral("T0"));
    EXPECT_EQ(t.Sections[2].StartLine, QStringLiteral("T1"));
    // A double click opens the editor as well; Esc drops what was typed.
    const QModelIndex end1 = sections->model()->index(0, 3);
    DoubleClickCell(sections, end1);
    QWidget* dbl = sections->indexWidget(end1);
    ASSERT_TRUE(dbl);
    QTest::keyClicks(dbl, QStringLiteral("ZZ"));
    QTest::keyClick(dbl, Qt::Key_Escape);
    EXPECT_EQ(sections->cells(3, 1), QStringLiteral("T1"));
    // A Length still in its editor when Save is pressed counts.
    TypeIntoCell(sections, 4, 1, QStringLiteral("15840"), Qt::Key_unknown);
    QTest::mouseClick(page->btnTrackSave, Qt::LeftButton);
    ASSERT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
    EXPECT_EQ(t.Sections[0].Alias, QStringLiteral("Turn One"));
    EXPECT_DOUBLE_EQ(t.Sections[0].Length, 0.25);
    const int32_t s2 = GetSectionIndex(QStringLiteral("S2"));
    ASSERT_GE(s2, 0);
    EXPECT_DOUBLE_EQ(t.Sections[s2].Length, 0.5);
    EXPECT_EQ(t.Sections[s2].StartLine, QStringLiteral("T0"));
    const int32_t cust = GetSectionIndex(QStringLiteral("CUST1"));
    ASSERT_GE(cust, 0);
    EXPECT_EQ(t.Sections[cust].SectionType, QStringLiteral("PC"));
    {
        const lv::IniFile ini(Folder + QStringLiteral("maps/hand.ini"));
        EXPECT_EQ(ini.readString(QStringLiteral("Alias"), QStringLiteral("S1"), {}), QStringLiteral("Turn One"));
        EXPECT_DOUBLE_EQ(ini.readFloat(QStringLiteral("S2"), QStringLiteral("Length"), 0), 0.5);
        EXPECT_EQ(ini.readString(QStringLiteral("S2"), QStringLiteral("Start"), {}), QStringLiteral("T0"));
        EXPECT_EQ(ini.readString(QStringLiteral("CUST1"), QStringLiteral("Type"), {}), QStringLiteral("PC"));
    }

    // The timing-line grid: a typed distance (inches) applies on Enter, at once.
    page->tabTrackEditorShow(true);
    const int t2 = RowNamed(lines, QStringLiteral("T2"));
    ASSERT_GE(t2, 1);
    TypeIntoCell(lines, 1, t2, QStringLiteral("63360"));
    const int32_t t2Line = GetTimeLineIndex(QStringLiteral("T2"), false);
    ASSERT_GE(t2Line, 0);
    EXPECT_DOUBLE_EQ(t.TimeLines[t2Line].LapDistance, 1609.344);
    // Delete inside a cell's editor deletes a character, not the line.
    TypeIntoCell(lines, 2, t2, QStringLiteral("T2X"), Qt::Key_Delete);
    EXPECT_GE(GetTimeLineIndex(QStringLiteral("T2"), false), 0);
    EXPECT_TRUE(Questions.isEmpty()) << Questions.join(u'|').toStdString();
    QTest::keyClick(lines->indexWidget(lines->currentIndex()), Qt::Key_Escape);
    // Delete on the row itself asks, and Yes removes the line.
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, lines->visualRect(lines->model()->index(t2 - 1, 0)).center());
    QTest::keyClick(lines, Qt::Key_Delete);
    EXPECT_EQ(Questions, QStringList {QStringLiteral("Delete Timeline?")});
    EXPECT_LT(GetTimeLineIndex(QStringLiteral("T2"), false), 0);
    EXPECT_FALSE(lines->indexWidget(lines->currentIndex()));

    // Right click on CUST1's row, below STOPTIME: the questions name CUST1,
    // with OK and Cancel, Cancel the default, so Enter deletes nothing.
    page->tabTrackEditorShow(true);
    const int custRow = RowNamed(sections, QStringLiteral("CUST1"));
    ASSERT_GE(custRow, 1);
    QTest::mouseClick(sections->viewport(), Qt::RightButton, {},
                      sections->visualRect(sections->model()->index(custRow - 1, 0)).center());
    EXPECT_EQ(page->ActiveRow, custRow);
    const auto old = lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; }, {}});
    const int32_t count = t.Sections.length();
    TBoxSeen seen;
    AnswerNextBox(&seen, PressEnter);
    page->ppmTrackEditor->findChild<QAction*>(QStringLiteral("mnuTrackDeleteSection"))->trigger();
    EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("Delete Section CUST1? "))) << seen.Text.toStdString();
    EXPECT_EQ(seen.Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(seen.Default, QMessageBox::Cancel);
    EXPECT_EQ(t.Sections.length(), count);
    AnswerNextBox(&seen, PressEnter);
    page->ppmTrackEditor->findChild<QAction*>(QStringLiteral("DisableSection"))->trigger();
    EXPECT_EQ(seen.Text, QStringLiteral("Deactivate Section CUST1? This will deactivate the section."));
    EXPECT_EQ(seen.Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(seen.Default, QMessageBox::Cancel);
    EXPECT_TRUE(t.Sections[GetSectionIndex(QStringLiteral("CUST1"))].Usable);
    // OK removes CUST1 and no other.
    AnswerNextBox(&seen, [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
    page->ppmTrackEditor->findChild<QAction*>(QStringLiteral("mnuTrackDeleteSection"))->trigger();
    EXPECT_EQ(t.Sections.length(), count - 1);
    EXPECT_LT(GetSectionIndex(QStringLiteral("CUST1")), 0);
    for (const char* kept : {"S1", "S2", "STOPTIME"})
        EXPECT_GE(GetSectionIndex(QString::fromLatin1(kept)), 0) << kept;

    // Add Section with a missing timing line: Cancel and Ignore, Cancel the default.
    QStringList answers;
    popups::PopupDialogs().InputText = [&](const QString&, const QString&, const QString&) {
        return answers.isEmpty() ? std::optional<QString>() : std::optional<QString>(answers.takeFirst());
    };
    answers = {QStringLiteral("X1"), QStringLiteral("SF"), QStringLiteral("NOPE")};
    AnswerNextBox(&seen, PressEnter);
    QTest::mouseClick(page->btnAddSection, Qt::LeftButton);
    EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("Section End Timeline (NOPE) not found."))) << seen.Text.toStdString();
    EXPECT_EQ(seen.Buttons, QMessageBox::Cancel | QMessageBox::Ignore);
    EXPECT_EQ(seen.Default, QMessageBox::Cancel);
    EXPECT_LT(GetSectionIndex(QStringLiteral("X1")), 0);
    answers = {QStringLiteral("X1"), QStringLiteral("SF"), QStringLiteral("NOPE")};
    AnswerNextBox(&seen, [](QMessageBox* box) { box->button(QMessageBox::Ignore)->click(); });
    QTest::mouseClick(page->btnAddSection, Qt::LeftButton);
    const int32_t x1 = GetSectionIndex(QStringLiteral("X1"));
    ASSERT_GE(x1, 0);
    EXPECT_EQ(t.Sections[x1].EndLine, QStringLiteral("NOPE"));
    lv::setDialogHandlers(old);
}

// Save in the track editor, reached by File > "Configuration" and its Track Editor tab, in
// each unit: nothing the user left alone moves, however the grids and the length box round
// what they show, nor do the lines of a custom section added back over the start/finish.
// Leaving the Max Track Time box and Enter on a timing line keep theirs too.
TEST_F(SetupWindow, TrackEditorSaveWritesBackWhatWasNotChanged)
{
    lv::feedsim::FeedServer server;
    TfrmMain* w = StartOnSimulatedTrack(2, 0.1, server);
    ASSERT_TRUE(w);
    ASSERT_GE(LiveTrackData.Sections.length(), 4);
    ASSERT_GE(LiveTrackData.TimeLines.length(), 4);
    // A length with more decimals than its box shows.
    LiveTrackData.TrackLength = LiveSessionInfo.TrackLength = 2.51234567;
    UpdateSectionTimes(true);

    TfrmSetup* setup = Open(w);
    setup->pgMain->setCurrentWidget(setup->Tab(QStringLiteral("tabTrackEditor")));
    TTrackEditorPage* page = setup->TrackEditor;
    ASSERT_TRUE(page->isVisible());
    // Add Section from T2 back to T1, over the start/finish: the rebuild gives it no
    // length, and neither the adding nor a Save may move T1 or T2.
    const auto distanceOf = [](const char* line) {
        const int32_t i = GetTimeLineIndex(QString::fromLatin1(line), false);
        return i >= 0 ? LiveTrackData.TimeLines[i].LapDistance : -1.0;
    };
    const double t1 = distanceOf("T1"), t2 = distanceOf("T2");
    ASSERT_LT(0, t1);
    ASSERT_LT(t1, t2);
    QStringList answers {QStringLiteral("CW"), QStringLiteral("T2"), QStringLiteral("T1")};
    popups::PopupDialogs().InputText = [&](const QString&, const QString&, const QString&) {
        return answers.isEmpty() ? std::optional<QString>() : std::optional<QString>(answers.takeFirst());
    };
    QTest::mouseClick(page->btnAddSection, Qt::LeftButton);
    const int32_t cw = GetSectionIndex(QStringLiteral("CW"));
    ASSERT_GE(cw, 0);
    EXPECT_EQ(LiveTrackData.Sections[cw].SectionType, QStringLiteral("C"));
    EXPECT_EQ(LiveTrackData.Sections[cw].Length, 0);
    EXPECT_NEAR(distanceOf("T1"), t1, 1e-9);
    EXPECT_NEAR(distanceOf("T2"), t2, 1e-9);
    ASSERT_GE(RowNamed(page->sgdSections, QStringLiteral("CW")), 1);
    // Equal but for the last bits a rebuild's sums may differ in; what the grids round
    // away (5e-5 m, 5e-7 miles, half an inch) is far more.
    struct TState {
        double TrackLength;
        std::vector<std::pair<QString, double>> Lines, Sections;
        bool operator==(const TState& o) const
        {
            const auto same = [](const auto& a, const auto& b) {
                return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
                    return x.first == y.first && std::abs(x.second - y.second) <= 1e-9;
                });
            };
            return TrackLength == o.TrackLength && same(Lines, o.Lines) && same(Sections, o.Sections);
        }
    };
    const auto state = [] {
        TState st {LiveTrackData.TrackLength, {}, {}};
        for (const TTimeLine& l : std::as_const(LiveTrackData.TimeLines))
            st.Lines.push_back({l.Name, l.LapDistance});
        for (const TSectionData& sec : std::as_const(LiveTrackData.Sections))
            st.Sections.push_back({sec.Name, sec.Length});
        // By name: CW starts where S3 does, and the sort puts the shorter first, so its
        // place beside S3 follows the length it had when sorted (before the rebuild derives it).
        std::sort(st.Sections.begin(), st.Sections.end());
        return st;
    };
    const auto print = [](const TState& st) {
        std::string out = std::to_string(st.TrackLength);
        for (const auto& [name, v] : st.Lines)
            out += ' ' + name.toStdString() + '=' + QString::number(v, 'g', 17).toStdString();
        for (const auto& [name, v] : st.Sections)
            out += ' ' + name.toStdString() + '=' + QString::number(v, 'g', 17).toStdString();
        return out;
    };
    const TState before = state();
    for (const int unit : {1, 0, 2}) { // inches, metres, miles
        page->rdoUnits->setItemIndex(unit);
        ASSERT_EQ(page->sgdTimeLines->cells(1, 3), LineDistanceText(LiveTrackData.TimeLines[2].LapDistance, page->Unit()));
        for (int save = 1; save <= 2; ++save) {
            QTest::mouseClick(page->btnTrackSave, Qt::LeftButton);
            EXPECT_EQ(state(), before) << "unit " << unit << " save " << save << "\n" << print(state()) << "\n" << print(before);
        }
    }
    // A length typed in the grid is still taken.
    const int row = RowNamed(page->sgdSections, LiveTrackData.Sections[0].Name);
    ASSERT_GE(row, 1);
    page->rdoUnits->setItemIndex(0);
    page->sgdSections->setCells(4, row, QStringLiteral("100"));
    QTest::mouseClick(page->btnTrackSave, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(LiveTrackData.Sections[GetSectionIndex(page->sgdSections->cells(0, row))].Length, 100 / 1609.344);

    // Enter on a timing line whose distance is as shown keeps it to the last digit.
    const int line = 3;
    const QString name = page->sgdTimeLines->cells(0, line);
    LiveTrackData.TimeLines[GetTimeLineIndex(name, false)].LapDistance = 1234.56789;
    page->tabTrackEditorShow(false);
    page->tabTrackEditorShow(true);
    page->sgdTimeLines->setFocus();
    QTest::mouseClick(page->sgdTimeLines->viewport(), Qt::LeftButton, {},
                      page->sgdTimeLines->visualRect(page->sgdTimeLines->model()->index(line - 1, 1)).center());
    QTest::keyClick(page->sgdTimeLines, Qt::Key_Return);
    EXPECT_EQ(LiveTrackData.TimeLines[GetTimeLineIndex(name, false)].LapDistance, 1234.56789);

    // Leaving the Max Track Time box as it shows 1.005 s keeps 1005 ticks (truncating 1.005 × 1000 would not).
    LiveSessionInfo.TimeResolution = 1;
    MaxTrackTime = 1005;
    page->tabTrackEditorShow(true);
    ASSERT_EQ(page->edtMaxTrackTime->text(), QStringLiteral("1.005"));
    page->edtMaxTrackTime->setFocus();
    QTest::keyClick(page->edtMaxTrackTime, Qt::Key_Return);
    EXPECT_EQ(MaxTrackTime, 1005);
    Enter(page->edtMaxTrackTime, QStringLiteral("2.5"));
    EXPECT_EQ(MaxTrackTime, 2500);
}

} // namespace
