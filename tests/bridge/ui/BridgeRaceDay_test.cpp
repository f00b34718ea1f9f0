// The bridge window on race day with the fake bridge streaming as a live one:
// the session clock, weather and telemetry through the window, the chequered
// run's flag box, a change of the followed run announced like a new feed
// session, and the Results page's keys, grids and run results.
#include "bridge/BridgeHost.h"
#include "bridge/BridgeMessageThread.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "bridge/ui/KestraRunPanel.h"
#include "bridgesim/BridgeSim.h"
#include "feed/InputThread.h"
#include "feedsim/RaceGenerator.h"
#include "main/MainFixture.h"
#include "main/OwnFolders.h"
#include "BridgeDecoded.h"
#include "BridgeWindowEnd.h"
#include "main/ResultsGridModel.h"
#include "main/ResultsGridView.h"
#include "main/SessionStatus.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/DbTable.h"
#include "platform/ui/DataGrid.h"
#include "shell/KestraBridgeHooks.h"
#include "util/TimeFormat.h"
#include "util/ui/DatasetModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

using lv::bridgesim::BridgeSimServer;

namespace {

class BridgeRaceDay : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        UseOwnFolders(Folder);
        options.cars = 3;
        options.laps = 3;
        options.sections = 3;
        options.telemetry = true;
    }
    void TearDown() override
    {
        EndBridgeWindow();
        MainTest::TearDown();
    }
    // The main window offline with the bridge window from Ctrl+F10, the run
    // change wired as the program wires it, connected to the fake on 127.0.0.2.
    TfrmKestraModule* Open(BridgeSimServer& sim, bool threaded = false)
    {
        InstallKestraBridge();
        Main = ShowOffline();
        BridgeHost.ClearData = [this](QObject*) { Main->FeedProcessor->ClearData(true); };
        BridgeHost.NewSession = [this] { Main->FeedProcessor->NewSessionFound(); };
        KestraBridgeHooks.Create();
        EXPECT_TRUE(frmKestraModule);
        if (!frmKestraModule)
            return nullptr;
        Main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Main));
        QTest::keyClick(Main, Qt::Key_F10, Qt::ControlModifier);
        EXPECT_TRUE(frmKestraModule->isVisible());
        TfrmKestraModule* m = frmKestraModule;
        if (threaded) {
            // The threaded mode decodes the kinds whose boxes are checked.
            for (size_t g = 0; g < kObjectGateCount; ++g)
                if (QCheckBox* box = m->findChild<QCheckBox*>(QString::fromLatin1(ObjectGateBoxName(TObjectGate(g)))))
                    box->setChecked(true);
        }
        m->edtBridgeAddress->setText(QStringLiteral("127.0.0.2"));
        m->edtBridgePort->setText(QString::number(sim.port()));
        m->ckKestraBridge->setChecked(true);
        if (threaded) {
            // Switching the bridge on selects the main-thread mode; the hidden item moves the passes to the thread.
            m->mnuMultiThread->trigger();
            EXPECT_FALSE(m->Link->mainThread.load());
        }
        EXPECT_TRUE(WaitFor([&] { return sim.commands().contains(QStringLiteral("$REFRESH PITSTOP")); }));
        EXPECT_TRUE(WaitFor([&] { return m->Link->activeRunId == 1001 && m->Link->LapTotal > 0 && m->Link->LapCount == m->Link->LapTotal; }));
        return m;
    }
    QString StatusCells()
    {
        Main->UpdateDisplays();
        QStringList cells;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 8; ++col)
                cells << Main->StatusModel->cell(col, row);
        return cells.join(QLatin1Char('|'));
    }

    // The fake streaming as a live bridge, decoded on this thread or on the message thread.
    void Stream(bool threaded);

    lv::feedsim::GeneratorOptions options;
    TfrmMain* Main = nullptr;
};

} // namespace

TEST_F(BridgeRaceDay, SubscribedStreamRunsTheClockWeatherAndTelemetryAndTheFinishedRunShowsChequered)
{
    Stream(false);
}

TEST_F(BridgeRaceDay, OnTheMessageThreadTheStreamEndsTheSame)
{
    Stream(true);
}

void BridgeRaceDay::Stream(bool threaded)
{
    lv::bridgesim::BridgeObjects objects = lv::bridgesim::objectsFromSession(options);
    for (const char* kind : {"HEARTBEAT", "WEATHER", "TRACKTEMPERATURE", "BASETELEMETRY"})
        ASSERT_TRUE(objects.byKind.contains(kind)) << kind;
    const qsizetype live = objects.live.size();
    BridgeSimServer sim(std::move(objects));
    sim.setLiveStream(true, 5, 200);
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    TfrmKestraModule* m = Open(sim, threaded);
    ASSERT_TRUE(m);
    // The whole stream written, received and decoded.
    ASSERT_TRUE(WaitFor([&] { return sim.liveSent() == live && BridgeDecodedAll(sim, *m->Link); }));
    if (threaded) {
        ASSERT_TRUE(m->Link->MessageThread() && m->Link->MessageThread()->isRunning());
        EXPECT_GT(m->Link->MessageThread()->HandOvers.load(), 0);
    }

    // The heartbeat's clock: the time of day and the time since the run's start.
    const TSessionInfo& s = LiveSessionInfo;
    EXPECT_GT(s.ElapsedSeconds, 120.0);
    EXPECT_FALSE(s.TODText.isEmpty());
    EXPECT_NE(s.TODText, QStringLiteral("0:00:00"));
    EXPECT_TRUE(StatusCells().contains(s.TODText)) << StatusCells().toStdString();
    // The weather station and the loops' temperatures.
    EXPECT_GT(s.AmbientTemp, 50.0);
    EXPECT_GT(s.Humidity, 0.0);
    EXPECT_FALSE(s.WindDirection.isEmpty());
    EXPECT_GE(m->Link->KestraDatabase.Table(u"TrackTemperature")->recordCount(), 2);
    // Every car's telemetry sample, and the crossings and section times streamed.
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        EXPECT_EQ(LiveCompetitors[i].Telemetry.Source, QStringLiteral("KESTRA")) << LiveCompetitors[i].CarNumber.toStdString();
        EXPECT_GT(LiveCompetitors[i].Telemetry.TimeOfDayMs, 0);
    }
    EXPECT_GT(m->Link->LineCrossingsCount, 0);
    EXPECT_GT(m->Link->SectionTimesCount, 0);
    // Section times carry their exit's time of day (the session began at 14:00 UTC).
    int timed = 0;
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        const TCompetitorInfo& car = LiveCompetitors[i];
        for (int32_t lap = 0; lap < car.LapTimes.length(); ++lap) {
            const DynArray<TSectionTimes>& sections = std::as_const(car.LapTimes)[lap].Sections;
            for (int32_t k = 0; k < sections.length(); ++k) {
                if (sections[k].SectionTime <= 0 || sections[k].SectionName == QLatin1String("LAP"))
                    continue;
                ++timed;
                EXPECT_GT(sections[k].TOD, int64_t(14) * 3600 * 1000 * s.TimeResolution)
                    << car.CarNumber.toStdString() << " lap " << lap << " " << sections[k].SectionName.toStdString();
                EXPECT_LT(sections[k].TOD, int64_t(15) * 3600 * 1000 * s.TimeResolution);
            }
        }
    }
    EXPECT_GT(timed, options.cars * 2);

    // The race is over: its run shows the chequered flag, and so does a car's number.
    EXPECT_EQ(s.TrackStatus, QStringLiteral("K"));
    TResultsGridModel* grid = Main->sgdSessionResults->gridModel();
    Main->UpdateDisplays();
    const int nr = grid->indexOfTitle(u"Nr");
    ASSERT_GE(nr, 0);
    QStringList numbers;
    for (int r = 1; r < grid->gridRowCount(); ++r)
        if (!grid->cell(nr, r).trimmed().isEmpty())
            numbers << grid->cell(nr, r).trimmed();
    ASSERT_EQ(numbers.size(), options.cars);
    for (const QString& number : numbers)
        EXPECT_TRUE(number.startsWith(u'K')) << number.toStdString(); // as a feed car under the chequered flag
    // The open chequered period lasts 0 so far, never a negative time.
    ASSERT_TRUE(tblFlagTimes && tblFlagTimes->isActive());
    ASSERT_GT(tblFlagTimes->recordCount(), 0);
    for (bool more = tblFlagTimes->first(); more && !tblFlagTimes->eof(); more = tblFlagTimes->next())
        EXPECT_GE(tblFlagTimes->asDouble(u"Duration"), 0.0) << tblFlagTimes->asText(u"TrackStatus").toStdString();
}

TEST_F(BridgeRaceDay, AnotherLiveRunClearsTheSessionSaysSoAndKeepsTheEarlierRunInTheMirror)
{
    options.telemetry = false;
    BridgeSimServer sim(lv::bridgesim::objectsFromSession(options));
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    TfrmKestraModule* m = Open(sim);
    ASSERT_TRUE(m);
    ASSERT_GT(LiveCompetitors.length(), 0);
    const QString before = LiveSessionInfo.SessionCode;
    const int64_t laps = m->Link->KestraDatabase.Table(u"Lap")->recordCount();
    ASSERT_GT(laps, 0);

    // The series moves on: the race's run goes live.
    sim.sendToAll("*Kestra.Data.Run:{\"Id\":1002,\"Name\":\"Race 2\",\"Preamble\":\"R2\",\"RunType\":2,\"StartTime\":0,"
                  "\"ElapsedStartTime\":17184636000000000,\"FinishAtLap\":30,\"TimeToGo\":0,\"Active\":true,"
                  "\"EventId\":11,\"TrackSolutionId\":41,\"CurrentFlagState\":0,\"CurrentTrackState\":0}\r\n");
    ASSERT_TRUE(WaitFor([&] { return m->Link->activeRunId == 1002; }));
    EXPECT_NE(before, QStringLiteral("R2"));
    EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R2"));
    // The grid emptied, and the announcements say why, as for a new feed session.
    EXPECT_EQ(LiveCompetitors.length(), 0);
    ASSERT_FALSE(Main->FeedProcessor->AnnouncementList.isEmpty());
    EXPECT_TRUE(Main->FeedProcessor->AnnouncementList.front().startsWith(QStringLiteral("Clear Data - New Session found. ")));
    // The session log of the new run is open, named after it.
    EXPECT_TRUE(SessionLogName.contains(QStringLiteral("(R2)"))) << SessionLogName.toStdString();
    QFile log(SessionLogName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << SessionLogName.toStdString();
    EXPECT_TRUE(log.readAll().contains("*** New Session - "));
    // The earlier run's objects stay in the mirror database.
    lv::Table* lap = m->Link->KestraDatabase.Table(u"Lap");
    EXPECT_EQ(lap->recordCount(), laps);
    EXPECT_TRUE(lap->locate(u"RunId", {1001}));
    EXPECT_TRUE(m->Link->KestraDatabase.Table(u"Run")->locate(u"Id", {1001}));
}

TEST_F(BridgeRaceDay, ResultsPageKeysGridsOnShowAndTheRunsResults)
{
    options.telemetry = false;
    BridgeSimServer sim(lv::bridgesim::objectsFromSession(options));
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    TfrmKestraModule* m = Open(sim);
    ASSERT_TRUE(m);
    TKestraRunPanel* p = m->RunPanel;

    // Showing the window sizes the grids: the event grid shows the names alone.
    m->hide();
    p->dsEvents->refresh();
    m->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
    const int fields = p->dsEvents->fieldCount();
    const int name = p->dsEvents->fieldIndex(QStringLiteral("Name"));
    ASSERT_GE(name, 0);
    for (int f = 0; f < fields; ++f)
        EXPECT_EQ(p->dbgEvents->isColumnHidden(f), f != name) << f;
    EXPECT_EQ(p->dbgEvents->columnWidth(name), std::max(0, p->dbgEvents->viewport()->width() - 4 * fields));

    // A click on the run shows its results on the Results page.
    p->SelectEvent();
    ASSERT_GT(p->dsRuns->rowCount(), 0);
    const QModelIndex run = p->dbgRuns->model()->index(0, 0);
    QTest::mouseClick(p->dbgRuns->viewport(), Qt::LeftButton, {}, p->dbgRuns->visualRect(run).center());
    m->pgKestra->setCurrentWidget(p->tabResults);
    EXPECT_EQ(p->dsResults->rowCount(), options.cars);
    EXPECT_EQ(p->dbtFlag->text(), QStringLiteral("4")); // the chequered flag of the finished race

    // Enter in the object box asks for the object; Ctrl+Delete drops the entry.
    QLineEdit* edit = p->cbxRefreshObject->lineEdit();
    ASSERT_TRUE(edit);
    sim.clearCommands();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Lap"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return sim.commands().contains(QStringLiteral("$REFRESH LAP")); }));
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Weather"));
    QTest::keyClick(edit, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_LT(p->cbxRefreshObject->findText(QStringLiteral("Weather")), 0);
    EXPECT_TRUE(p->cbxRefreshObject->currentText().isEmpty());
}

// The header's flag times follow the run as the stream brings it: streamed
// from its start, the run's green time never runs ahead of its elapsed time,
// and the run ends chequered.
TEST_F(BridgeRaceDay, StreamedRunsGreenTimeNeverRunsAheadOfItsClock)
{
    options.telemetry = false;
    options.laps = 8;
    lv::bridgesim::BridgeObjects objects = lv::bridgesim::objectsFromSession(options);
    const qsizetype live = objects.live.size();
    BridgeSimServer sim(std::move(objects));
    sim.setLiveStream(true, 5, 20);
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    TfrmKestraModule* m = Open(sim, false);
    ASSERT_TRUE(m);
    int readings = 0;
    const auto header = [&] {
        Main->UpdateDisplays();
        const QString elapsed = Main->StatusModel->cell(1, 1);
        const QString green = Main->StatusModel->cell(3, 1);
        bool ok1 = false;
        bool ok3 = false;
        const double e = ParseTimeText(elapsed, &ok1);
        const double g = ParseTimeText(green, &ok3);
        if (ok1 && ok3 && e > 0) {
            ++readings;
            EXPECT_LE(g, e + 1.0) << "green " << green.toStdString() << " elapsed " << elapsed.toStdString();
        }
    };
    ASSERT_TRUE(WaitFor([&] {
        header();
        return sim.liveSent() == live && BridgeDecodedAll(sim, *m->Link);
    }));
    header();
    EXPECT_GT(readings, 10);
    EXPECT_EQ(LiveSessionInfo.TrackStatus, QStringLiteral("K"));
}
