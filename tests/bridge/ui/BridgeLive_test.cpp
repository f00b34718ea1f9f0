// A generated race followed through the bridge window: the fake bridge on
// loopback, the window opened by File > "Kestra Bridge" (Ctrl+F10), its run
// followed, and the session model, session database, results grid and map
// positions against the generator's truth.
#include "bridge/BridgeHost.h"
#include "bridge/BridgeMessageThread.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "bridgesim/BridgeSim.h"
#include "feedsim/RaceGenerator.h"
#include "main/MainFixture.h"
#include "main/OwnFolders.h"
#include "BridgeWindowEnd.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/DbTable.h"
#include "shell/KestraBridgeHooks.h"

#include <QCheckBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>

#include <map>
#include <set>

using lv::bridgesim::BridgeSimServer;

namespace {

class BridgeLive : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        UseOwnFolders(Folder);
        options.cars = 6;
        options.laps = 6;
        options.sections = 3;
        options.weather = false;
        options.yellowFlag = false;
    }
    void TearDown() override
    {
        EndBridgeWindow();
        MainTest::TearDown();
    }

    // The main window offline, the bridge window through its shortcut, and the
    // generated track's lines in the session (the track objects are not decoded here).
    TfrmKestraModule* OpenBridge(const lv::feedsim::RaceGenerator& gen)
    {
        InstallKestraBridge();
        TfrmMain* w = ShowOffline();
        KestraBridgeHooks.Create();
        EXPECT_TRUE(frmKestraModule);
        if (!frmKestraModule)
            return nullptr;
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_F10, Qt::ControlModifier);
        EXPECT_TRUE(frmKestraModule->isVisible());

        TSessionInfo& s = LiveSessionInfo;
        s.TimeResolution = gen.options().ticksPerMs;
        s.RunType = QStringLiteral("R");
        s.SessionCode = QString::fromStdString(gen.sessionCode());
        s.NullTime = 3;
        const lv::feedsim::TrackLayout& track = gen.track();
        lv::Table* loops = frmKestraModule->Link->KestraDatabase.Table(u"Loop");
        EXPECT_TRUE(loops);
        for (size_t k = 0; k < track.lines.size(); ++k) {
            const QString name = QString::fromStdString(track.lines[k].name);
            const int32_t i = GetTimeLineIndex(name, true);
            LiveTrackData.TimeLines[i].LapDistance = track.lines[k].distanceM;
            if (loops && loops->append()) {
                loops->setInt(u"Id", 51 + int64_t(k));
                loops->setText(u"Name", name);
                loops->post();
            }
        }
        LiveTrackData.ControlLineIndex = track.controlLine;
        LiveTrackData.PitControlLineIndex = track.pitControlLine;
        // The followed run of the generated session.
        frmKestraModule->Link->activeRunId = 1001;
        return frmKestraModule;
    }
    void Connect(TfrmKestraModule* m, BridgeSimServer& sim)
    {
        m->edtBridgeAddress->setText(QStringLiteral("127.0.0.2"));
        m->edtBridgePort->setText(QString::number(sim.port()));
        m->ckKestraBridge->setChecked(true);
    }
    void Command(TfrmKestraModule* m, const QString& text)
    {
        m->edtBridgeCommand->setText(text);
        m->btnSendKestraBridgeCommand->click();
    }

    // The race's standings through the bridge window, decoded on this thread or,
    // with "MultiThread" checked through its hidden item, on the message thread.
    void Standings(bool threaded);

    lv::feedsim::GeneratorOptions options;
};

} // namespace

TEST_F(BridgeLive, GeneratedRaceLapsAndCrossingsMatchTheTruth)
{
    lv::feedsim::RaceGenerator gen(options);
    gen.generateAll();
    const lv::feedsim::GroundTruth& truth = gen.truth();
    lv::bridgesim::BridgeObjects objects = lv::bridgesim::objectsFromSession(options);
    const std::vector<lv::bridgesim::CrossingTruth> crossings = objects.crossings;
    ASSERT_GT(crossings.size(), 100u);
    BridgeSimServer sim(std::move(objects));
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));

    TfrmKestraModule* m = OpenBridge(gen);
    ASSERT_TRUE(m);
    Connect(m, sim);
    // The start-up sequence asks for the laps; the crossings follow on command.
    ASSERT_TRUE(WaitFor([&] { return m->Link->LapTotal > 0 && m->Link->LapCount == m->Link->LapTotal && m->Link->StartGetLaps == 0; }))
        << m->Link->LapCount << " of " << m->Link->LapTotal;
    Command(m, QStringLiteral("$REFRESH LINECROSSING"));
    ASSERT_TRUE(WaitFor([&] { return m->Link->LineCrossingsCount == int(crossings.size()) && m->Link->instream.isEmpty(); }))
        << m->Link->LineCrossingsCount << " of " << crossings.size();

    // Laps and lap times.
    for (const lv::feedsim::CarTruth& car : truth.cars) {
        SCOPED_TRACE(car.number);
        const int32_t i = FindOrAddCompetitor(QString::fromStdString(car.number), -1, false);
        ASSERT_GE(i, 0);
        const TCompetitorInfo& c = LiveCompetitors[i];
        EXPECT_EQ(c.Laps, int32_t(car.laps.size()));
        for (const lv::feedsim::LapTruth& lap : car.laps) {
            ASSERT_TRUE(c.LapTimes.isValidIndex(lap.lap));
            EXPECT_EQ(c.LapTimes[lap.lap].LapTime, lap.lapTime) << "lap " << lap.lap;
            EXPECT_EQ(c.LapTimes[lap.lap].ElapsedTime, lap.elapsed) << "lap " << lap.lap;
            EXPECT_EQ(c.LapTimes[lap.lap].LapStatus, lap.pitLap ? QStringLiteral("P") : QStringLiteral("T"));
        }
        // The SessionLog rows are the laps.
        int rows = 0;
        for (bool ok = tblSessionLog->first(); ok && !tblSessionLog->eof(); ok = tblSessionLog->next()) {
            if (tblSessionLog->asText(u"Number") != QString::fromStdString(car.number))
                continue;
            ++rows;
            const int lap = tblSessionLog->asInt(u"Laps");
            ASSERT_TRUE(lap >= 1 && lap <= int(car.laps.size()));
            EXPECT_EQ(tblSessionLog->asInt64(u"LapTime"), car.laps[size_t(lap - 1)].lapTime);
        }
        EXPECT_EQ(rows, int(car.laps.size()));
    }

    // Every crossing in its lap at its line, and in its line's time-ordered list.
    std::map<QString, int> perLine;
    for (const lv::bridgesim::CrossingTruth& x : crossings) {
        const int32_t i = FindOrAddCompetitor(QString::fromStdString(x.car), -1, false);
        ASSERT_GE(i, 0);
        const TCompetitorInfo& c = LiveCompetitors[i];
        const int32_t line = GetTimeLineIndex(QString::fromStdString(x.line), false);
        ASSERT_TRUE(c.LapTimes.isValidIndex(x.lapCount + 1)) << x.car << " " << x.line;
        const DynArray<TCrossingInfo>& filed = c.LapTimes[x.lapCount + 1].Crossings;
        ASSERT_TRUE(filed.isValidIndex(line));
        EXPECT_EQ(filed[line].ElapsedTime, x.elapsed) << x.car << " " << x.line << " lap " << x.lapCount + 1;
        ++perLine[QString::fromStdString(x.line)];
    }
    for (const auto& [name, count] : perLine) {
        const DynArray<TCrossingInfo>& list = LineCrossings[GetTimeLineIndex(name, false)].Crossings;
        EXPECT_EQ(list.length(), count) << name.toStdString();
        for (int32_t k = 1; k < list.length(); ++k)
            EXPECT_LE(list[k - 1].ElapsedTime, list[k].ElapsedTime);
    }
    // The crossing log has every crossing.
    EXPECT_EQ(tblLineCrossingLog->recordCount(), int64_t(crossings.size()));
    // Each car's line state is its last crossing.
    std::map<std::string, lv::bridgesim::CrossingTruth> last;
    for (const lv::bridgesim::CrossingTruth& x : crossings)
        last[x.car] = x;
    for (const auto& [car, x] : last) {
        const TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(QString::fromStdString(car), -1, false)];
        EXPECT_EQ(c.LineCrossingTime, x.elapsed) << car;
        EXPECT_EQ(c.Telemetry.LastLine, QString::fromStdString(x.line)) << car;
    }
}

TEST_F(BridgeLive, LiveCrossingsPlaceTheCarForTheMapAndAreNoted)
{
    options.laps = 2;
    lv::feedsim::RaceGenerator gen(options);
    gen.generateAll();
    BridgeSimServer sim(lv::bridgesim::BridgeObjects {});
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    TfrmKestraModule* m = OpenBridge(gen);
    ASSERT_TRUE(m);
    Connect(m, sim);
    ASSERT_TRUE(WaitFor([&] { return sim.clientCount() == 1; }));
    QStringList noted;
    uint32_t notedWhat = 0;
    auto forward = BridgeHost.NoteChanges;
    BridgeHost.NoteChanges = [&](const TDisplayChanges& changes) {
        noted += changes.Cars;
        notedWhat |= changes.What;
        if (forward)
            forward(changes);
    };

    // Car 7 goes round, line by line; each crossing places it at its line and
    // the next display refresh shows it.
    const lv::feedsim::TrackLayout& track = gen.track();
    int id = 0;
    for (int lap = 0; lap < 2; ++lap) {
        for (int k : {1, 2, 0}) {
            const lv::feedsim::TimingLine& l = track.lines[size_t(k)];
            const int seconds = lap * 90 + (k == 0 ? 90 : k * 30);
            const int lapCount = lap + (k == 0 ? 1 : 0);
            sim.sendToAll("+Kestra.Data.LineCrossing:{\"Id\":" + QByteArray::number(++id)
                          + ",\"RunId\":1001,\"CarNo\":\"7\",\"LoopId\":" + QByteArray::number(51 + k)
                          + ",\"ElapsedTime\":\"" + QByteArray::number(seconds) + "\",\"LineCrossingTimeTicks\":"
                          + QByteArray::number(17184600000000000LL + int64_t(seconds) * 10000000)
                          + ",\"TrackState\":0,\"LapCount\":" + QByteArray::number(lapCount) + "}\r\n");
            if (k == 0)
                sim.sendToAll("+Kestra.Data.Lap:{\"Id\":" + QByteArray::number(100 + lap)
                              + ",\"RunId\":1001,\"CarNo\":\"7\",\"LapCount\":" + QByteArray::number(lap + 1)
                              + ",\"ElapsedTime\":\"" + QByteArray::number(seconds) + "\",\"LapTime\":90000000}\r\n");
            const QString name = QString::fromStdString(l.name);
            ASSERT_TRUE(WaitFor([&] {
                const int32_t j = FindOrAddCompetitor(QStringLiteral("7"), -1, false);
                return j >= 0 && LiveCompetitors[j].Telemetry.LastLine == name;
            })) << "lap " << lap << " line " << l.name;
            const TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, false)];
            EXPECT_EQ(c.Telemetry.TimeLineIndex, k);
            EXPECT_GE(c.Telemetry.LapDistance, l.distanceM);
            EXPECT_GT(c.Telemetry.PositionUpdatedAt, 0);
            EXPECT_EQ(c.LineCrossingTime, int64_t(seconds) * 1000 * LiveSessionInfo.TimeResolution);
        }
        // The pass's notice names the car, its laps and the road order.
        EXPECT_TRUE(noted.contains(QStringLiteral("7")));
        EXPECT_TRUE(notedWhat & dcOrders);
        EXPECT_TRUE(notedWhat & dcLaps);
        noted.clear();
        notedWhat = 0;
    }
}

TEST_F(BridgeLive, GeneratedRaceStandingsReachTheResultsGridTheSessionLogAndTheFeed)
{
    Standings(false);
}

// The same race decoded on the message thread: the grid shows the same ranks, laps and gaps.
TEST_F(BridgeLive, OnTheMessageThreadTheResultsGridShowsTheSameStandings)
{
    Standings(true);
}

void BridgeLive::Standings(bool threaded)
{
    lv::feedsim::RaceGenerator gen(options);
    gen.generateAll();
    const lv::feedsim::GroundTruth& truth = gen.truth();
    lv::bridgesim::BridgeObjects objects = lv::bridgesim::objectsFromSession(options);
    const qsizetype followed = objects.byKind.value("RESULTS").size() - 1; // one is of another run
    BridgeSimServer sim(std::move(objects));
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    // The output feed server on, on a port of the system's choice.
    {
        lv::IniFile ini(lv::SettingsBaseName + QStringLiteral(".ini"));
        ini.writeBool(QStringLiteral("frmKestraModule"), QStringLiteral("ckZevlo"), true);
        ini.writeString(QStringLiteral("frmKestraModule"), QStringLiteral("edtZevloServerPort"), QStringLiteral("0"));
        ini.updateFile();
    }
    TfrmKestraModule* m = OpenBridge(gen);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->Link->Output && m->Link->Output->ZevloServer().isListening());
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, m->Link->Output->ZevloServer().serverPort());
    ASSERT_TRUE(WaitFor([&] { return m->Link->Output->ZevloServer().clientCount() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return !received.isEmpty(); }));
    const qsizetype before = received.count("$C\xA6");
    // Every car has a class, so each record writes its session rows.
    ASSERT_TRUE(tblSessionLog);
    const int64_t logRows = tblSessionLog->recordCount();

    if (threaded) {
        // The threaded mode decodes the kinds whose boxes are checked.
        for (size_t g = 0; g < kObjectGateCount; ++g)
            if (QCheckBox* box = m->findChild<QCheckBox*>(QString::fromLatin1(ObjectGateBoxName(TObjectGate(g)))))
                box->setChecked(true);
    }
    Connect(m, sim);
    if (threaded) {
        // Connecting selects the main-thread mode; the item moves the passes to the thread.
        m->mnuMultiThread->trigger();
        ASSERT_FALSE(m->Link->mainThread.load());
        ASSERT_TRUE(WaitFor([&] { return m->Link->MessageThread() && m->Link->MessageThread()->isRunning(); }));
    }
    ASSERT_TRUE(WaitFor([&] { return m->Link->LapTotal > 0 && m->Link->LapCount == m->Link->LapTotal && m->Link->StartGetLaps == 0; }));
    ASSERT_TRUE(WaitFor([&] { return received.count("$C\xA6") - before >= followed; }));

    TfrmMain* w = Window.get();
    TResultsGridModel* grid = w->sgdSessionResults->gridModel();
    // The gap to the leader as the grid shows it, in a column of its own.
    if (grid->indexOfTitle(u"Diff") < 0)
        grid->insertColumnAt(grid->colCount(), QStringLiteral("Diff"));
    w->UpdateDisplays();
    const int nr = grid->indexOfTitle(u"Nr");
    const int p = grid->indexOfTitle(u"P");
    const int laps = grid->indexOfTitle(u"Laps");
    const int diff = grid->indexOfTitle(u"Diff");
    ASSERT_GE(nr, 0);
    ASSERT_GE(p, 0);
    ASSERT_GE(laps, 0);
    ASSERT_GE(diff, 0);
    std::map<QString, int> row;
    for (int r = 1; r < grid->gridRowCount(); ++r) {
        QString number = grid->cell(nr, r).trimmed();
        if (!number.isEmpty() && number.front().isLetter())
            number.remove(0, 1); // the checkered flag's letter
        if (!number.isEmpty())
            row[number] = r;
    }
    for (const lv::feedsim::CarTruth& car : truth.cars) {
        SCOPED_TRACE(car.number);
        const QString number = QString::fromStdString(car.number);
        const TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(number, -1, false)];
        EXPECT_EQ(c.Rank, car.finalPosition);
        EXPECT_EQ(c.Laps, int32_t(car.laps.size()));
        EXPECT_EQ(c.BestLapTime, car.bestLapTime);
        EXPECT_EQ(c.FastLap, car.bestLap);
        ASSERT_TRUE(row.count(number));
        EXPECT_EQ(grid->cell(p, row[number]).trimmed(), QString::number(car.finalPosition));
        EXPECT_EQ(grid->cell(laps, row[number]).trimmed(), QString::number(car.laps.size()));
        // The gap to the leader in laps or seconds.
        const lv::feedsim::CarTruth* leader = nullptr;
        for (const lv::feedsim::CarTruth& other : truth.cars)
            if (other.finalPosition == 1)
                leader = &other;
        ASSERT_TRUE(leader);
        const int64_t down = int64_t(leader->laps.size()) - int64_t(car.laps.size());
        if (down > 0)
            EXPECT_EQ(c.DiffText, QString::number(down) + QStringLiteral(" L"));
        else
            EXPECT_EQ(c.TimeBLeader, car.laps.back().elapsed - leader->laps.back().elapsed);
        EXPECT_EQ(grid->cell(diff, row[number]).trimmed(), c.DiffText.trimmed());
    }
    if (threaded) {
        EXPECT_TRUE(m->Link->MessageThread()->isRunning());
        EXPECT_GT(m->Link->MessageThread()->HandOvers.load(), 0);
        EXPECT_EQ(received.count("$C\xA6") - before, followed);
        // The thread writes no lap rows of its own: the log holds the Results records' rows.
        return;
    }
    // One "$C" per record of the followed run; the other run's record changed nothing.
    EXPECT_EQ(received.count("$C\xA6") - before, followed);
    // The SessionLog rows: every lap of every car, the last one written by its Results record.
    std::map<QString, std::set<int>> logged;
    for (bool ok = tblSessionLog->first(); ok && !tblSessionLog->eof(); ok = tblSessionLog->next())
        logged[tblSessionLog->asText(u"Number")].insert(tblSessionLog->asInt(u"Laps"));
    for (const lv::feedsim::CarTruth& car : truth.cars) {
        std::set<int> expected;
        for (const lv::feedsim::LapTruth& lap : car.laps)
            expected.insert(lap.lap);
        EXPECT_EQ(logged[QString::fromStdString(car.number)], expected) << car.number;
    }
    (void)logRows;
}
