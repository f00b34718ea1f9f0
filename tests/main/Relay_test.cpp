// The main window's relay server against the feed simulator on loopback: with
// "Relay Server" checked the live feed reaches a plain TCP client, closing the
// window ends the relay and saves the session file.

#include "MainFixture.h"

#include "feed/FeedProcessor.h"
#include "feed/RelayServer.h"
#include "feed/SessionFiles.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"

#include <QAction>
#include <QFileInfo>
#include <QTcpSocket>

namespace {

using namespace lv::feedsim;

class Relay : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        GeneratorOptions options;
        options.cars = 6;
        options.sections = 4;
        options.durationHours = 0.5;
        options.seed = 5;
        Server.setGenerator(options, 20.0);
        ASSERT_TRUE(Server.start());
        lv::IniFile ini = FeedIni(Server.port());
        // Port 0: the system picks a free one.
        ini.writeString(QStringLiteral("RelayServer"), QStringLiteral("Port"), QStringLiteral("0"));
        ini.writeString(QStringLiteral("RelayServer"), QStringLiteral("AllowedPeers"), QStringLiteral("10.0.0.0/8"));
        ASSERT_TRUE(ini.updateFile());
    }

    FeedServer Server;
};

TEST_F(Relay, LiveFeedReachesAClientAndClosingEndsIt)
{
    TfrmMain* w = MakeWindow();
    w->menus().setChecked(QStringLiteral("mnuRelayServer"), true);
    w->show();

    ASSERT_NE(w->RelayServer, nullptr);
    ASSERT_TRUE(w->RelayServer->IsListening()) << w->RelayServer->ErrorString().toStdString();
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuRelayServer")));
    // Only this machine unless the user opens it; the settings key reached the relay.
    EXPECT_EQ(w->RelayServer->ServerAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(w->RelayServer->AllowedPeers, QStringLiteral("10.0.0.0/8"));
    const quint16 port = w->RelayServer->ServerPort();
    ASSERT_NE(port, 0);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    ASSERT_TRUE(WaitFor([&] { return received.contains(TRelayServer::Greeting); }));
    // Feed records follow the greeting, each as a line of its own.
    ASSERT_TRUE(WaitFor([&] { return received.count("\r\n$") >= 5; })) << received.left(200).toStdString();
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuRelayServer"))->text().startsWith(QStringLiteral("Relay Server (")));

    // Closing saves the unsaved session to its file and ends the relay.
    ASSERT_TRUE(WaitFor([&] { return LiveCompetitors.length() > 0 && w->FeedProcessor->UnsavedSession; }));
    const QString sessionFile = SessionFileNameAtClose();
    CloseWindow();
    EXPECT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(QFileInfo(sessionFile).size() > 0) << sessionFile.toStdString();
}

// Switched off by the user, the relay stops listening; switched on again it
// asks for the address and port and listens there.
TEST_F(Relay, MenuItemSwitchesTheRelay)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->menus().setChecked(QStringLiteral("mnuRelayServer"), true);
    w->show();
    ASSERT_TRUE(w->RelayServer->IsListening());

    QAction* relay = w->menus().item(QStringLiteral("mnuRelayServer"));
    relay->trigger(); // unchecks
    EXPECT_FALSE(w->RelayServer->IsListening());
    EXPECT_EQ(relay->text(), QStringLiteral("Relay Server"));

    QStringList prompts;
    w->Dialogs.InputText = [&](const QString&, const QString& prompt, const QString& text) -> std::optional<QString> {
        prompts << prompt;
        return text; // the current values
    };
    relay->trigger(); // checks
    EXPECT_EQ(prompts.size(), 2);
    EXPECT_TRUE(w->RelayServer->IsListening());
    EXPECT_TRUE(relay->isChecked());
}

} // namespace
