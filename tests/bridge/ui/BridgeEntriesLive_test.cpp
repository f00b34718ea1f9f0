// The followed run's entry list and clock from the fake bridge, through the
// bridge window opened by its menu item: the cars in the main window's results
// grid, one entry record per car on the output feed, the heartbeat's clock in
// the session status grid.
#include "bridge/BridgeHost.h"
#include "bridge/BridgeServers.h"
#include "bridge/KestraTime.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "BridgeDecoded.h"
#include "bridgesim/BridgeSim.h"
#include "feedsim/RaceGenerator.h"
#include "main/MainFixture.h"
#include "main/OwnFolders.h"
#include "main/SessionStatus.h"
#include "platform/ui/StringGrid.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "shell/KestraBridgeHooks.h"

#include <QCheckBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTest>

using lv::bridgesim::BridgeSimServer;

namespace {

class BridgeEntriesLive : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        UseOwnFolders(Folder);
    }
    void TearDown() override
    {
        if (frmKestraModule)
            KestraBridgeHooks.Destroy();
        KestraBridgeHooks = {};
        BridgeHost = {};
        MainTest::TearDown();
    }
    // The main window offscreen and the bridge window opened by File > "Kestra Bridge" (Ctrl+F10).
    TfrmKestraModule* Open()
    {
        InstallKestraBridge();
        W = ShowOffline();
        KestraBridgeHooks.Create();
        W->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(W));
        QTest::keyClick(W, Qt::Key_F10, Qt::ControlModifier);
        EXPECT_TRUE(frmKestraModule && frmKestraModule->isVisible());
        return frmKestraModule;
    }

    TfrmMain* W = nullptr;
};

} // namespace

TEST_F(BridgeEntriesLive, GeneratedEntryListReachesGridFeedAndClock)
{
    const lv::feedsim::GeneratorOptions o = lv::bridgesim::dryRace(4, 2, 3);
    lv::feedsim::RaceGenerator gen(o);
    gen.generateAll();
    BridgeSimServer sim(lv::bridgesim::objectsFromSession(o));
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));

    TfrmKestraModule* m = Open();
    ASSERT_TRUE(m);
    // The generator's run is the one followed.
    m->Link->activeRunId = 1001;
    // An output client on the feed server.
    m->Link->Output->edtZevloServerPort = QStringLiteral("0");
    m->Link->Output->ckZevlo = true;
    m->Link->Output->ApplyServerSwitches();
    ASSERT_TRUE(m->Link->Output->ZevloServer().isListening());
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, m->Link->Output->ZevloServer().serverPort());
    ASSERT_TRUE(WaitFor([&] { return received.contains("$V"); }));

    m->edtBridgeAddress->setText(QStringLiteral("127.0.0.2"));
    m->edtBridgePort->setText(QString::number(sim.port()));
    m->ckKestraBridge->setChecked(true);
    const auto& cars = gen.truth().cars;
    ASSERT_TRUE(WaitFor([&] { return LiveCompetitors.length() == int32_t(cars.size()); }));

    // One entry record per car: the fake's start-up answers decoded, then a
    // line sent after them to the client, which gets the feed in order.
    ASSERT_TRUE(WaitFor([&] { return sim.commands().contains(QStringLiteral("$REFRESH PITSTOP")); }));
    ASSERT_TRUE(WaitFor([&] { return BridgeDecodedAll(sim, *m->Link); }));
    m->Link->Output->SendFeedLine("$Z\xA6" "end");
    ASSERT_TRUE(WaitFor([&] { return received.contains("$Z\xA6" "end\r\n"); }));
    EXPECT_EQ(received.count("$E"), qsizetype(cars.size()));

    // The cars' places come from the Results objects; standing in for them,
    // each car takes its start position. After one tick the grid shows them.
    Scoreboards[0].setLength(int32_t(cars.size()) + 1);
    for (const auto& car : cars) {
        const int32_t i = FindOrAddCompetitor(QString::fromStdString(car.number), -1, false);
        ASSERT_GE(i, 0);
        LiveCompetitors[i].Rank = car.startPosition;
        Scoreboards[0][car.startPosition] = TScoreboard {i, 0};
    }
    W->UpdateDisplays();
    auto* grid = W->sgdSessionResults->gridModel();
    const int nr = grid->indexOfTitle(u"Nr");
    const int name = grid->indexOfTitle(u"Name");
    ASSERT_GE(nr, 0);
    ASSERT_GE(name, 0);
    QStringList shown;
    QStringList names;
    for (int r = 1; r < grid->gridRowCount(); ++r) {
        // A car that took the checkered flag (its laps come in too) shows the flag's letter before its number.
        QString number = grid->cell(nr, r).trimmed();
        if (!number.isEmpty() && number.front().isLetter())
            number.remove(0, 1);
        shown << number;
        names << grid->cell(name, r).trimmed();
    }
    for (const auto& car : cars) {
        const int32_t i = FindOrAddCompetitor(QString::fromStdString(car.number), -1, false);
        ASSERT_GE(i, 0) << car.number;
        const TCompetitorInfo& c = LiveCompetitors[i];
        EXPECT_EQ(c.DriverName, QString::fromStdString(car.driver));
        EXPECT_EQ(c.ClassName, QString::fromStdString(car.className));
        EXPECT_EQ(c.TeamName, QString::fromStdString(car.team));
        EXPECT_EQ(c.TransponderID, car.transponder);
        EXPECT_TRUE(shown.contains(QString::fromStdString(car.number))) << car.number << " in " << shown.join(',').toStdString();
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const QString& n) -> bool { return !n.isEmpty() && c.DriverName.contains(n); }))
            << car.driver << " in " << names.join(',').toStdString();
    }

    // A heartbeat moves the status grid's clock at the next tick.
    const int64_t units = (int64_t(20000) * 86400 + 13 * 3600 + 14 * 60 + 15) * kKestraUnitsPerSecond;
    sim.sendToAll("*Kestra.Data.HeartBeat:{\"TimeOfDay\":" + QByteArray::number(qlonglong(units)) + "}\r\n");
    ASSERT_TRUE(WaitFor([&] { return LiveSessionInfo.TODText == QLatin1String("13:14:15"); }));
    W->UpdateDisplays();
    EXPECT_EQ(W->StatusModel->cell(0, 1), QStringLiteral("13:14:15"));
}
