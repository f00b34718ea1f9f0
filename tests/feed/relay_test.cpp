/*
 * Runs the feed relay and the Get Session client over real loopback sockets and compares what
 * arrives byte for byte. Data flows from a simulated feed or a hand-made chunk through
 * TRelayServer to CollectingClient sockets, and from a relay or a scripted peer into
 * TGetSessionClient, which loads it into the global live session. That session is shared state:
 * LiveSnapshotBytes() and LiveCompetitors read it, so a test records what it needs before the next
 * load overwrites it. Sockets make progress only while events are processed, which is why network
 * steps are followed by a WaitFor() on a condition.
 */
#include "RelayTestSupport.h"

#include "feed/FeedProcessor.h"
#include "feed/GetSessionClient.h"
#include "feed/RelayServer.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "platform/Zlib.h"

#include "support/ClosedPort.h"

#include <QTcpServer>

namespace {

using namespace lv::feedsim;

// What a client receives on connecting, before any feed line. Expected byte counts and offsets
// into received data have to include it.
const QByteArray kGreeting = QByteArray(TRelayServer::Greeting) + "\r\n";

class Relay : public SessionFeedTest {};

// The generated session travels simulator -> input thread -> relay -> three
// plain clients and reaches each of them whole and in order, although a fourth
// client vanishes half-way. Then "$GETSESSION" hands out the decoded session:
// a model of its own reads it into the same state, and our Get Session client
// loads it over the live one with processing paused meanwhile.
TEST_F(Relay, SimulatorFeedReachesEveryClientAndTheSnapshotLoadsAlike)
{
    GeneratorOptions options;
    options.cars = 6;
    options.sections = 4;
    options.durationHours = 0.15;
    options.seed = 11;
    // A second generator with the same options and seed yields the text the server is expected to
    // send, so the readers' data can be checked against it without recording the server's output.
    RaceGenerator reference(options);
    const QByteArray stream = QByteArray::fromStdString(reference.generateAll());

    FeedServer server;
    server.setGenerator(options, 0);
    ASSERT_TRUE(server.start());

    TRelayServer relay;
    // Port 0 lets the system pick a free port, so parallel runs don't collide. The real number is
    // known only after Listen(), through ServerPort().
    relay.Port = QStringLiteral("0");
    ASSERT_TRUE(relay.Listen()) << relay.ErrorString().toStdString();
    EXPECT_EQ(relay.ServerAddress(), QHostAddress(QHostAddress::LocalHost));
    QStringList notes;
    QObject::connect(&relay, &TRelayServer::Announcement, &relay, [&notes](const QString& t) { notes << t; });

    CollectingClient readers[3];
    CollectingClient quitter;
    for (CollectingClient& c : readers)
        c.Connect(relay.ServerPort());
    quitter.Connect(relay.ServerPort());
    // All four clients must be registered before the feed starts, because the readers are later
    // required to hold the stream from its first byte.
    ASSERT_TRUE(WaitFor([&] { return relay.ClientCount() == 4; }));

    TInputThread thread;
    thread.SetPrimary(QStringLiteral("127.0.0.1"), QString::number(server.port()));
    thread.PassIntervalMs = 50;
    // A slow run (sanitizers, a loaded machine) must not count as a silent server.
    thread.IdleTimeout = 100;
    TFeedProcessor processor(gear);
    processor.SetInputThread(&thread);
    // With relay as the context object, Qt runs the lambda in the thread relay lives in, even if
    // the signal is emitted from another one. The relay's sockets are therefore used from their
    // own thread.
    QObject::connect(&thread, &TInputThread::LinesReceived, &relay,
                     [&relay](const QByteArray& lines) { relay.RelayLines(lines); });
    thread.Resume();

    const qsizetype expected = kGreeting.size() + stream.size();
    // The condition also does work: every poll lets the processor take input, so the live session
    // is built while the readers fill up. The quitter is cut off once it holds more than a third
    // of the stream. After abort() it is no longer connected, so that branch runs only once.
    const bool all = WaitFor(
        [&] {
            processor.ProcessInputTimer();
            if (quitter.socket.state() == QAbstractSocket::ConnectedState && quitter.data.size() > stream.size() / 3)
                quitter.socket.abort();
            for (const CollectingClient& c : readers) {
                if (c.data.size() < expected)
                    return false;
            }
            return true;
        },
        60000);
    // The thread is stopped before the result is asserted, because a failing ASSERT_TRUE returns
    // from the test at once and would skip the Stop().
    thread.Stop();
    ASSERT_TRUE(all);
    // Works off what the thread had already queued, so that the snapshot below describes the
    // finished session. The limit of 1000 passes ends the loop even if a remainder of 5 or more is
    // never consumed.
    for (int i = 0; i < 1000 && InputBuffer.size() >= 5; ++i)
        processor.ProcessInput();
    for (const CollectingClient& c : readers)
        EXPECT_SAME_BYTES(c.data, kGreeting + stream);
    EXPECT_TRUE(WaitFor([&] { return relay.ClientCount() == 3; }));
    ASSERT_GT(LiveCompetitors.length(), 0);
    // Reference for the relay's answer. The feed has stopped and the input is drained, so the live
    // session stays as it is until the Get Session client loads over it.
    const QByteArray live = LiveSnapshotBytes();
    QList<int32_t> lapsBefore;
    for (const TCompetitorInfo& c : LiveCompetitors)
        lapsBefore << c.Laps;

    // A plain client asks in the middle of a line and gets SIZE, the bytes,
    // the closing line, and the end of the connection.
    CollectingClient asker;
    asker.Connect(relay.ServerPort());
    ASSERT_TRUE(WaitFor([&] { return asker.data.size() >= kGreeting.size(); }));
    asker.socket.write("please $GETSESSION COMPRESSED\r\n");
    // The relay ends the connection after its answer, so once closed is set the data is complete
    // and can be taken apart without further waiting.
    ASSERT_TRUE(WaitFor([&] { return asker.closed; }));
    QByteArray answer = asker.data.mid(kGreeting.size());
    ASSERT_TRUE(answer.startsWith("SIZE:"));
    // The number starts after the 5 characters of "SIZE:". For "SIZE:1234\r\n" eol is 9, mid(5, 4)
    // gives 1234, the compressed bytes start at 11 and the closing line at 11 + 1234 = 1245. Text
    // that isn't a number converts to 0 and fails the check on n.
    const qsizetype eol = answer.indexOf("\r\n");
    const qsizetype n = answer.mid(5, eol - 5).toLongLong();
    ASSERT_GT(n, 0);
    EXPECT_EQ(answer.mid(eol + 2 + n), QByteArray(TRelayServer::TransferComplete) + "\r\n");
    QByteArray plain;
    ASSERT_TRUE(lv::zlibDecompress(answer.mid(eol + 2, n), plain));
    EXPECT_SAME_BYTES(plain, live);
    {
        // Reading into a separate model leaves the live session alone. The position must end at
        // the last byte, which shows nothing was left unread, and writing the model out again must
        // give the same bytes.
        auto other = std::make_unique<TModelState>();
        TSnapshotBlocks blocks;
        qsizetype pos = 0;
        ASSERT_TRUE(ReadSnapshotBlocks(plain, pos, *other, blocks));
        EXPECT_EQ(pos, plain.size());
        QBuffer again;
        again.open(QIODevice::WriteOnly);
        ASSERT_TRUE(WriteSnapshotBlocks(again, *other));
        EXPECT_SAME_BYTES(again.data(), live);
    }
    EXPECT_EQ(relay.TransfersInProgress(), 0);

    // Our client: processing waits while the session comes in.
    TGetSessionClient client;
    client.SetProcessor(&processor);
    // Samples the processor's flag at the moment the client starts waiting for the size.
    // ProcessingInput being true means here that processing is held; it must be false again once
    // the client is done.
    bool pausedWhileReceiving = false;
    QObject::connect(&client, &TGetSessionClient::StateChanged, &client,
                     [&](TGetSessionClient::State s) {
                         if (s == TGetSessionClient::State::WaitingForSize)
                             pausedWhileReceiving = processor.ProcessingInput;
                     });
    bool loaded = false;
    QObject::connect(&client, &TGetSessionClient::SessionLoaded, &client, [&loaded] { loaded = true; });
    ASSERT_TRUE(client.Request(QStringLiteral("127.0.0.1"), QString::number(relay.ServerPort())));
    // No events are processed between the two calls, so the first request is still running and the
    // second one must be turned down without disturbing it.
    EXPECT_FALSE(client.Request(QStringLiteral("127.0.0.1"), QString::number(relay.ServerPort())));
    ASSERT_TRUE(WaitFor([&] { return !client.Busy(); }));
    EXPECT_EQ(client.LastOutcome(), TGetSessionClient::Outcome::Processed) << client.LastError().toStdString();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(pausedWhileReceiving);
    EXPECT_FALSE(processor.ProcessingInput);
    // The reader rebuilds the track after loading, which recomputes a few
    // derived values: the session is the one a direct load of the same
    // snapshot gives, with every car and lap of the sender.
    const QList<QByteArray> loadedParts = LiveSnapshotParts();
    // value(i, -1) returns -1 for a car the sender didn't have, so an extra car shows up as a
    // mismatch instead of an access past the end of the list.
    for (int i = 0; i < LiveCompetitors.length(); ++i)
        EXPECT_EQ(LiveCompetitors[i].Laps, lapsBefore.value(i, -1)) << i;
    EXPECT_EQ(LiveCompetitors.length(), lapsBefore.size());
    {
        // Loads the already decompressed bytes without the client, which gives the state that its
        // load is compared with.
        QBuffer in(&plain);
        in.open(QIODevice::ReadOnly);
        ASSERT_TRUE(ReadSessionSnapshot(in));
    }
    const QList<QByteArray> direct = LiveSnapshotParts();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_SAME_BYTES(loadedParts[i], direct[i]);
    }
    EXPECT_TRUE(QFile::exists(ProgramFolder + QStringLiteral("instream.bin")));
    // Two transfers have gone out by now, one to the plain asker and one to our client, and each
    // leaves one such note.
    EXPECT_TRUE(notes.filter(QStringLiteral("Session Sent to: 127.0.0.1 (")).size() == 2) << notes.join('\n').toStdString();
}

// One client never reads and another leaves without a word: the rest get every
// line in order, and the one too far behind is dropped with a note instead of
// growing the program's memory.
TEST_F(Relay, StalledClientIsDroppedAndTheOthersKeepUp)
{
    TRelayServer relay;
    relay.Port = QStringLiteral("0");
    // 262144 bytes, far less than the loop below sends, so a client that stops reading is certain
    // to pass the limit.
    relay.MaxClientBacklog = 256 * 1024;
    ASSERT_TRUE(relay.Listen());
    QStringList notes;
    QObject::connect(&relay, &TRelayServer::Announcement, &relay, [&notes](const QString& t) { notes << t; });

    CollectingClient readers[2];
    for (CollectingClient& c : readers)
        c.Connect(relay.ServerPort());
    QTcpSocket stalled;
    // Qt stops taking data from the system once its own buffer holds 1024 bytes. As nothing here
    // reads from this socket, unsent data piles up back to the relay.
    stalled.setReadBufferSize(1024);
    stalled.connectToHost(QStringLiteral("127.0.0.1"), relay.ServerPort());
    QTcpSocket vanishing;
    vanishing.connectToHost(QStringLiteral("127.0.0.1"), relay.ServerPort());
    ASSERT_TRUE(WaitFor([&] { return relay.ClientCount() == 4; }));
    // Leaves only after the relay has counted it, so the relay has to cope with a registered
    // client that disappears.
    vanishing.abort();

    QByteArray sent = kGreeting;
    // At least 200 rounds are sent, about 4.2 MB, even if the drop comes early, so the readers are
    // also tested after it. Beyond that the loop ends with the first drop, or after 4000 rounds if
    // none comes.
    QByteArray chunk;
    int line = 0;
    // Enough to fill the kernel's buffers of the stalled connection and then the backlog.
    for (int round = 0; round < 4000 && (relay.ClientsDropped() == 0 || round < 200); ++round) {
        chunk.clear();
        // The running number makes every line different, so a lost, repeated or swapped line
        // breaks the final comparison.
        for (int i = 0; i < 100; ++i, ++line)
            chunk += "$H" + QByteArray(1, FeedFieldSeparator) + QByteArray::number(line) + QByteArray(200, 'x') + "\r\n";
        relay.RelayLines(chunk);
        sent += chunk;
        // Relay and clients share this thread. Without a turn of the event loop in each round the
        // healthy readers could not read either, and their backlog would grow like the stalled
        // one's.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Exactly one: the client that vanished is removed from the client count but isn't counted as
    // dropped.
    EXPECT_EQ(relay.ClientsDropped(), 1);
    ASSERT_TRUE(WaitFor([&] { return readers[0].data.size() >= sent.size() && readers[1].data.size() >= sent.size(); },
                        30000));
    for (const CollectingClient& c : readers)
        EXPECT_TRUE(c.data == sent) << FirstDifference(c.data, sent);
    EXPECT_EQ(relay.ClientCount(), 2);
    EXPECT_EQ(notes.filter(QStringLiteral("Relay client 127.0.0.1 dropped: ")).size(), 1) << notes.join('\n').toStdString();
}

// Only "$GETSESSION" in capitals is a request; any other line is read and
// ignored, and the client keeps getting feed lines.
TEST_F(Relay, OtherClientLinesAreIgnored)
{
    TRelayServer relay;
    relay.Port = QStringLiteral("0");
    ASSERT_TRUE(relay.Listen());
    CollectingClient c;
    c.Connect(relay.ServerPort());
    ASSERT_TRUE(WaitFor([&] { return relay.ClientCount() == 1 && c.data == kGreeting; }));
    // The request word in lower case, an ordinary line, and 10000 bytes without a line end, so
    // that a long unfinished line is covered too.
    const QByteArray talk = "$getsession compressed\r\nhello\r\n" + QByteArray(10000, 'z');
    c.socket.write(talk);
    // Waits until the relay has read all of the talk. Only then does a feed line that still
    // arrives show that the talk did no harm.
    ASSERT_TRUE(WaitFor([&] { return relay.BytesRead() == talk.size(); }));
    // A hex escape in a C++ literal runs on as long as hex digits follow. The R ends it here; a
    // digit or a letter from A to F right after \xA6 would become part of the escape.
    relay.RelayLines("$F\xA6R\r\n");
    ASSERT_TRUE(WaitFor([&] { return c.data.size() >= kGreeting.size() + 5; }));
    EXPECT_EQ(c.data, kGreeting + "$F\xA6R\r\n");
    EXPECT_EQ(relay.TransfersInProgress(), 0);
}

TEST(RelaySettings, ListensOnThisMachineUnlessOpenedAndChecksPeers)
{
    // Settings loaded from an empty ini file must give the defaults: loopback only, port 9000 and
    // no list of peers.
    TRelayServer relay;
    lv::IniFile empty;
    relay.LoadSettings(empty);
    EXPECT_EQ(relay.Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(relay.Port, QStringLiteral("9000"));
    EXPECT_TRUE(relay.AllowedPeers.isEmpty());

    struct Case {
        const char* allowed;
        const char* peer;
        bool ok;
    };
    const Case cases[] = {
        {"", "192.168.1.7", true},
        {"", "::1", true},
        {"10.1.1.1", "127.0.0.1", true},
        {"10.1.1.1", "10.1.1.1", true},
        {"10.1.1.1", "::ffff:10.1.1.1", true},
        {"10.1.1.1", "10.1.1.2", false},
        {" 10.1.1.1 , 192.168.0.0/16", "192.168.44.3", true},
        {"192.168.0.0/16", "192.169.0.1", false},
        {"not an address", "10.1.1.1", false},
        {",", "10.1.1.1", true},
    };
    for (const Case& c : cases) {
        relay.AllowedPeers = QString::fromLatin1(c.allowed);
        EXPECT_EQ(relay.PeerAllowed(QHostAddress(QString::fromLatin1(c.peer))), c.ok) << c.allowed << " / " << c.peer;
    }

    // Values that differ from the defaults are saved and read by a second relay, so they can only
    // have come through the ini file.
    lv::IniFile ini;
    relay.Address = QStringLiteral("0.0.0.0");
    relay.AllowedPeers = QStringLiteral("10.0.0.0/8");
    relay.SaveSettings(ini);
    TRelayServer other;
    other.LoadSettings(ini);
    EXPECT_EQ(other.Address, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(other.AllowedPeers, QStringLiteral("10.0.0.0/8"));
}

TEST(RelaySettings, RelayPortOfALocalFeedConnectionIsRefused)
{
    struct Case {
        const char* relayPort;
        const char* feedAddress;
        const char* feedPort;
        bool clash;
    };
    const Case cases[] = {
        {"9000", "localhost", "9000", true},
        {"9000", "LocalHost", "9000", true},
        {"9000", "127.0.0.1", "9000", true},
        {"9000", "10.0.0.5", "9000", false},
        {"9000", "localhost", "50005", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRelayServer::PortClashesWithFeed(c.relayPort, c.feedAddress, c.feedPort), c.clash) << c.feedAddress;
    EXPECT_EQ(TRelayServer::PortClashMessage("9000", "localhost", "9000"),
              QStringLiteral("RelayServer (9000) and T&&S Connection (localhost:9000) cannot be the same.\r\n"
                             "RelayServer disabled. Please select a different RelayServer Port and/or change the "
                             "T&&S Server IP"));

    EnsureApplication();
    TInputThread feed;
    feed.SetSocketAddress(QStringLiteral("localhost"), QStringLiteral("9100"));
    TRelayServer relay;
    relay.Port = QStringLiteral("9100");
    QString message;
    // Start() takes the feed's address from the thread object, finds the clash before it listens,
    // and hands the reason back through the message argument.
    EXPECT_FALSE(relay.Start(&feed, &message));
    EXPECT_FALSE(relay.IsListening());
    EXPECT_TRUE(message.startsWith(QStringLiteral("RelayServer (9100) and T&&S Connection (localhost:9100)")));
}

// A stand-in relay that answers a request with a scripted reply, for the Get
// Session client's handling of peers that lie, stall or break off.
class ScriptedServer : public QObject {
public:
    // Read when the request comes in, not when the server is built, so a test may set reply and
    // closeAfter any time before its client asks.
    QByteArray reply;
    bool closeAfter = true;
    QTcpServer server;
    // The connection accepted last, null until a client connects. It belongs to server, as Qt
    // parents pending connections to their QTcpServer. Tests may write to it to send further
    // pieces of a reply.
    QTcpSocket* peer = nullptr;

    ScriptedServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            peer = server.nextPendingConnection();
            peer->write(kGreeting);
            // A feed line ahead of the reply, as a client on a running relay would see. The client
            // has to pass over it while it looks for the size line.
            peer->write("$H\xA6R\r\n");
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [this] {
                if (!peer->readAll().contains("$GETSESSION COMPRESSED\r\n"))
                    return;
                // disconnectFromHost() sends what is still waiting to be written before it closes,
                // so the client gets the whole reply first and then the end of the connection.
                peer->write(reply);
                if (closeAfter)
                    peer->disconnectFromHost();
            });
        });
    }
};

class GetSession : public SessionFeedTest {};

// Every case runs a fresh peer and client against the same live session. Whatever the reply, the
// client must end with the expected outcome, release the processor and leave the session's bytes
// as they were.
TEST_F(GetSession, PeersThatLieStallOrBreakOffLeaveTheSessionAlone)
{
    // A session of its own, and what it looks like as the relay sends it.
    LiveSessionInfo.EventName = QStringLiteral("Before");
    FindOrAddCompetitor(QStringLiteral("7"), -1, true, -1, -1, false);
    const QByteArray live = LiveSnapshotBytes();
    const QByteArray packed = lv::zlibCompress(live, 9);
    // A snapshot that ends inside its first block.
    const QByteArray cut = lv::zlibCompress(live.left(40), 9);

    // The status is compared as a prefix only, since some messages go on with details. close tells
    // whether the peer hangs up after its reply or stays connected.
    struct Case {
        const char* name;
        QByteArray reply;
        bool close;
        TGetSessionClient::Outcome outcome;
        const char* status;
    };
    // Only the oversized announcement counts as Refused; the other cases are Failed. "cut short"
    // promises the full size, sends half and hangs up, while "goes silent" sends 10 bytes and
    // stays connected, so only the read timeout can end it. "not deflated" delivers the 8 bytes it
    // announced and fails when they are unpacked.
    const Case cases[] = {
        {"beyond any session", "SIZE:999999999999\r\n", true, TGetSessionClient::Outcome::Refused,
         "Get Session - Refused: announced size of 999999999999 bytes"},
        {"no number", "SIZE: twelve\r\n", true, TGetSessionClient::Outcome::Failed, "Get Session - Error: unreadable size"},
        {"negative", "SIZE:-5\r\n", true, TGetSessionClient::Outcome::Failed, "Get Session - Error: unreadable size"},
        {"cut short", "SIZE:" + QByteArray::number(packed.size()) + "\r\n" + packed.left(packed.size() / 2), true,
         TGetSessionClient::Outcome::Failed, "Get Session - Incomplete: "},
        {"goes silent", "SIZE:" + QByteArray::number(packed.size()) + "\r\n" + packed.left(10), false,
         TGetSessionClient::Outcome::Failed, "Get Session - Error: nothing received for "},
        {"not deflated", "SIZE:8\r\nABCDEFGH", true, TGetSessionClient::Outcome::Failed, "Get Session - Error: "},
        {"cut snapshot", "SIZE:" + QByteArray::number(cut.size()) + "\r\n" + cut,
         true, TGetSessionClient::Outcome::Failed, "Get Session - Error: "},
    };
    TFeedProcessor processor(gear);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.reply = c.reply;
        server.closeAfter = c.close;
        TGetSessionClient client;
        client.SetProcessor(&processor);
        // Keeps the silent case short, as that one has to wait out the whole timeout.
        client.ReadTimeoutMs = 300;
        QStringList status;
        QObject::connect(&client, &TGetSessionClient::StatusText, &client, [&status](const QString& t) { status << t; });
        ASSERT_TRUE(client.Request(QStringLiteral("127.0.0.1"), QString::number(server.server.serverPort())));
        ASSERT_TRUE(WaitFor([&] { return !client.Busy(); }));
        EXPECT_EQ(client.LastOutcome(), c.outcome);
        EXPECT_TRUE(client.LastError().startsWith(QString::fromLatin1(c.status))) << client.LastError().toStdString();
        EXPECT_FALSE(processor.ProcessingInput);
        EXPECT_SAME_BYTES(LiveSnapshotBytes(), live);
    }
}

// Lines before the size line are dropped, the last bytes may come in pieces,
// and what follows the snapshot is ignored.
TEST_F(GetSession, SnapshotInPiecesAfterFeedLinesIsLoaded)
{
    LiveSessionInfo.EventName = QStringLiteral("Sent");
    LiveSessionInfo.RunName = QStringLiteral("Race");
    FindOrAddCompetitor(QStringLiteral("12"), -1, true, -1, -1, false);
    const QByteArray sent = LiveSnapshotBytes();
    const QByteArray packed = lv::zlibCompress(sent, 9);
    // The sender's session was built in the same globals the client loads into, so it is wiped
    // first. The folders are set again after the reset so that they point into the test's own
    // directory during the load.
    ResetModelState();
    ProgramFolder = m_dir.path() + QStringLiteral("/");
    DatabaseFolder = ProgramFolder + QStringLiteral("db/");
    // Makes sure the wipe took effect; otherwise the final comparison could pass without anything
    // having been loaded.
    ASSERT_NE(LiveSnapshotBytes(), sent);

    ScriptedServer server;
    server.closeAfter = false;
    // One feed line to skip, the size line, and all but the last 3 bytes of the snapshot.
    server.reply = "$F\xA6G\r\nSIZE:" + QByteArray::number(packed.size()) + "\r\n" + packed.left(packed.size() - 3);
    TGetSessionClient client;
    ASSERT_TRUE(client.Request(QStringLiteral("127.0.0.1"), QString::number(server.server.serverPort())));
    // Received() counts snapshot bytes only, without the greeting, the feed lines or the size
    // line.
    ASSERT_TRUE(WaitFor([&] { return client.Received() == packed.size() - 3; }));
    EXPECT_TRUE(client.Busy());
    EXPECT_TRUE(client.ProgressText().startsWith(QStringLiteral("Get Session - Receiving: ")));
    // The missing 3 bytes and the closing line arrive in one write, so the client must stop at the
    // announced size and not take the rest as part of the snapshot.
    server.peer->write(packed.right(3) + "TRANSFER COMPLETE.\r\n");
    ASSERT_TRUE(WaitFor([&] { return !client.Busy(); }));
    EXPECT_EQ(client.LastOutcome(), TGetSessionClient::Outcome::Processed) << client.LastError().toStdString();
    EXPECT_EQ(LiveSessionInfo.EventName, QStringLiteral("Sent"));
    EXPECT_SAME_BYTES(LiveSnapshotBytes(), sent);
}

TEST_F(GetSession, NoServerEndsWithoutPausingProcessing)
{
    const lvtest::ClosedPort closed;
    const quint16 port = closed.port();
    ASSERT_NE(port, 0);
    TFeedProcessor processor(gear);
    TGetSessionClient client;
    client.SetProcessor(&processor);
    QStringList status;
    QStringList notes;
    QObject::connect(&client, &TGetSessionClient::StatusText, &client, [&status](const QString& t) { status << t; });
    QObject::connect(&client, &TGetSessionClient::Announcement, &client, [&notes](const QString& t) { notes << t; });
    // 70000 is above 65535, the highest TCP port, so the request is turned down on the spot. The
    // next request succeeds, which shows that the refused one didn't leave the client busy.
    EXPECT_FALSE(client.Request(QStringLiteral("127.0.0.1"), QStringLiteral("70000")));
    ASSERT_TRUE(client.Request(QStringLiteral("127.0.0.1"), QString::number(port)));
    ASSERT_TRUE(WaitFor([&] { return !client.Busy(); }));
    EXPECT_EQ(client.LastOutcome(), TGetSessionClient::Outcome::Failed);
    EXPECT_FALSE(processor.ProcessingInput);
    EXPECT_TRUE(status.contains(QStringLiteral("Get Session - Connecting"))) << status.join('|').toStdString();
    EXPECT_TRUE(status.last().startsWith(QStringLiteral("Get Session - "))) << status.join('|').toStdString();
    // A transfer that never got a connection reports through its status text only and announces
    // nothing.
    EXPECT_TRUE(notes.isEmpty()) << notes.join('|').toStdString();
}

TEST_F(GetSession, AbortEndsTheTransferAndResumesProcessing)
{
    ScriptedServer server;
    server.closeAfter = false;
    // Announces 1000 bytes but sends 10 and stays connected, which holds the client in the middle
    // of a transfer until the test aborts it.
    server.reply = "SIZE:1000\r\n0123456789";
    TFeedProcessor processor(gear);
    TGetSessionClient client;
    client.SetProcessor(&processor);
    QStringList notes;
    QObject::connect(&client, &TGetSessionClient::Announcement, &client, [&notes](const QString& t) { notes << t; });
    ASSERT_TRUE(client.Request(QStringLiteral("127.0.0.1"), QString::number(server.server.serverPort())));
    ASSERT_TRUE(WaitFor([&] { return client.Received() == 10; }));
    EXPECT_TRUE(processor.ProcessingInput);
    // Abort() takes effect before it returns: the checks that follow run without any events being
    // processed in between.
    client.Abort();
    EXPECT_FALSE(client.Busy());
    EXPECT_EQ(client.LastOutcome(), TGetSessionClient::Outcome::Aborted);
    EXPECT_FALSE(processor.ProcessingInput);
    // Asserted rather than expected, because calling last() on an empty list is not allowed.
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_TRUE(notes.last().startsWith(QStringLiteral("Get Session Aborted @ ")));
}

} // namespace
