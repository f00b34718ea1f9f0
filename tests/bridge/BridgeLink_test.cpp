// The link without a window: connected to the fake bridge on 127.0.0.1 it
// sends the start-up commands, follows the generated session's run, decodes
// its laps into the model, tells the display tick, and the status timer's
// supervision reconnects a bridge that went away.
#include "BridgeTestSupport.h"

#include "feed/RelayTestSupport.h"

#include "bridge/BridgeHost.h"
#include "bridge/KestraLink.h"
#include "bridgesim/BridgeSim.h"
#include "model/Registry.h"

#include <QHostAddress>
#include <QTimer>

#include <memory>

using lv::bridgesim::BridgeSimServer;

namespace {

lv::feedsim::GeneratorOptions SmallRace()
{
    return lv::bridgesim::dryRace(3, 3, 3);
}

class BridgeLink : public SessionFeedTest {
protected:
    void SetUp() override
    {
        SessionFeedTest::SetUp();
        ASSERT_TRUE(m_logs.isValid());
        BridgeHost.NoteChanges = [this](const TDisplayChanges& changes) { notes.append(changes); };
        link = std::make_unique<TKestraLink>();
        // The fake bridge listens already: no program is started.
        link->ProgramRunning = [](const QString&) { return true; };
        link->OnSend = [this](int bridge, const QString& line) { sent.append(QString::number(bridge) + line); };
        link->PassBudgetMs = 600000;
        link->OpenLogs(m_logs.path() + QLatin1Char('/'));
        ASSERT_TRUE(link->OpenKestraDatabase());
    }
    void TearDown() override
    {
        link.reset();
        BridgeHost.NoteChanges = {};
        SessionFeedTest::TearDown();
    }
    void ConnectTo(const BridgeSimServer& sim)
    {
        link->Bridge1 = {QStringLiteral("127.0.0.1"), QString::number(sim.port()), true};
        link->toggleKestraBridge();
    }

    QTemporaryDir m_logs;
    std::unique_ptr<TKestraLink> link;
    QList<TDisplayChanges> notes;
    QStringList sent;
};

TEST_F(BridgeLink, FollowsTheFakeBridgesRunDecodesItsLapsAndTellsTheDisplayTick)
{
    const lv::feedsim::GeneratorOptions race = SmallRace();
    lv::feedsim::RaceGenerator gen(race);
    gen.generateAll();
    link->UserName = QStringLiteral("crew");
    link->ServerAddress = QStringLiteral("192.0.2.7");
    BridgeSimServer sim(lv::bridgesim::objectsFromSession(race));
    ASSERT_TRUE(sim.start(0, QHostAddress(QHostAddress::LocalHost)));
    ConnectTo(sim);
    ASSERT_TRUE(WaitFor([&] { return link->Connected(1); }));
    EXPECT_EQ(link->tmrStatus->interval(), 1000);

    // The start-up sequence asks for the lists and every kind; the run and the laps come back.
    ASSERT_TRUE(WaitFor([&] { return link->LapTotal > 0 && link->LapCount == link->LapTotal && link->StartGetLaps == 0; },
                        20000))
        << link->LapCount << " of " << link->LapTotal;
    EXPECT_TRUE(sent.contains(QStringLiteral("1$DATASETS")));
    EXPECT_TRUE(sent.contains(QStringLiteral("1$REFRESH RUN")));
    EXPECT_TRUE(sent.contains(QStringLiteral("1$KESTRASERVER AUTOSUBSCRIBE True")));
    // A bridge here gets the server settings before anything else.
    const QStringList server {QStringLiteral("1$KESTRASERVER PORT 23232"), QStringLiteral("1$KESTRASERVER USER crew"),
                              QStringLiteral("1$KESTRASERVER PASSWORD "), QStringLiteral("1$KESTRASERVER SERVER 192.0.2.7")};
    EXPECT_EQ(sent.mid(0, 4), server);
    EXPECT_NE(link->activeRunId.load(), 0);
    EXPECT_FALSE(link->DataSetList.isEmpty());

    for (const lv::feedsim::CarTruth& car : gen.truth().cars) {
        SCOPED_TRACE(car.number);
        const int32_t i = FindOrAddCompetitor(QString::fromStdString(car.number), -1, false);
        ASSERT_GE(i, 0);
        EXPECT_EQ(LiveCompetitors[i].Laps, int32_t(car.laps.size()));
    }
    bool lapsNoted = false;
    for (const TDisplayChanges& c : std::as_const(notes))
        lapsNoted = lapsNoted || c.has(dcLaps);
    EXPECT_TRUE(lapsNoted);

    // Data flowed lately: the status tick keeps the bridge active and connected.
    link->tmrStatusTimer();
    EXPECT_TRUE(link->Active);
    EXPECT_TRUE(link->Connected(1));
}

TEST_F(BridgeLink, TheSixthTickWithoutAConnectionReconnectsAndOffStopsTrying)
{
    auto sim = std::make_unique<BridgeSimServer>(lv::bridgesim::objectsFromSession(SmallRace()));
    ASSERT_TRUE(sim->start(0, QHostAddress(QHostAddress::LocalHost)));
    const quint16 port = sim->port();
    ConnectTo(*sim);
    ASSERT_TRUE(WaitFor([&] { return link->Connected(1); }));
    sim.reset();
    ASSERT_TRUE(WaitFor([&] { return !link->Connected(1); }));

    sim = std::make_unique<BridgeSimServer>(lv::bridgesim::objectsFromSession(SmallRace()));
    ASSERT_TRUE(sim->start(port, QHostAddress(QHostAddress::LocalHost)));
    for (int i = 1; i <= 5; ++i) {
        link->tmrStatusTimer();
        EXPECT_EQ(link->KestraBridgeClientTag, i);
        EXPECT_FALSE(link->Active);
    }
    EXPECT_FALSE(link->Connected(1));
    link->tmrStatusTimer();
    EXPECT_EQ(link->KestraBridgeClientTag, 0);
    ASSERT_TRUE(WaitFor([&] { return link->Connected(1); }));

    // Switched off, the link closes the connection and the timer slows down.
    link->Bridge1.Enabled = false;
    link->toggleKestraBridge();
    EXPECT_FALSE(link->Connected(1));
    link->tmrStatusTimer();
    EXPECT_EQ(link->tmrStatus->interval(), 5000);
    EXPECT_EQ(link->KestraBridgeClientTag, 0);
}

} // namespace
