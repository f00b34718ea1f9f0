// The bridge module window with the fake bridge: connections, commands, the
// received lines, the local bridge program, and the window through the real
// menu item.
#include "bridge/BridgeDispatch.h"
#include "bridge/BridgeHost.h"
#include "bridge/DecoderFrame.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "bridgesim/BridgeSim.h"
#include "BridgeDecoded.h"
#include "shell/KestraBridgeHooks.h"
#include "main/MainFixture.h"
#include "main/OwnFolders.h"
#include "main/ProgramProcess.h"
#include "model/Globals.h"
#include "platform/DbTable.h"
#include "platform/Install.h"
#include "util/IniFile.h"

#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

using lv::bridgesim::BridgeSimServer;

namespace {

// The commands a connecting module is expected to send, in order: four settings and queries, then
// one $REFRESH for each of 18 kinds, 22 in all. Tests wait for this size and then compare whole
// lists, so a missing, extra or reordered command fails them.
const QStringList kSequence = [] {
    QStringList s {QStringLiteral("$DATASETS"), QStringLiteral("$OBJECTTYPES"), QStringLiteral("$KESTRASERVER AUTOSERIES True"),
                   QStringLiteral("$KESTRASERVER AUTOSUBSCRIBE True")};
    for (const char* kind : {"EVENT", "SERIES", "RUN", "TRACK", "LOOP", "SECTION", "SEGMENT", "SEQUENCE", "TRACKINDEX",
                             "TRACKSOLUTION", "TEAM", "ENTRANT", "DRIVER", "COMPETITOR", "RESULTS", "FLAG", "LAP", "PITSTOP"})
        s << QStringLiteral("$REFRESH ") + QLatin1String(kind);
    return s;
}();

// Whether a process of ours runs the program at `path`: the tests look for the
// bridge they started, whatever other copy of it runs on the machine.
bool ProgramRunsFrom(const QString& path)
{
    // The /proc exe links name the real file, so the path is resolved the same way first. A file
    // that does not exist resolves to an empty text, which must answer false here: a process whose
    // link can't be read also gives an empty target and would match it.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    if (wanted.isEmpty())
        return false;
    // The list also holds directories that are no processes. They have no exe link, so their
    // target is empty and they never equal the wanted path.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        if (QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget() == wanted)
            return true;
    }
    return false;
}

// A listening socket of 127.0.0.1 on a free port, made without close-on-exec
// so that a program started meanwhile inherits it; closed here once it has.
struct HandedDownListener {
    // -1 means no socket is held. A failed constructor leaves it so, with port 0, and the test
    // checks fd before it uses the port.
    int fd = -1;
    quint16 port = 0;
    // The address keeps port 0, so the system picks a free one at bind, and getsockname reads it
    // back. The socket listens before the program starts, so a connection made early waits in its
    // queue instead of being refused.
    HandedDownListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        // The steps stop at the first failure, and their order matters: the port exists only after
        // bind, so getsockname comes last.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            close();
            return;
        }
        // The port is stored in network byte order. Port 8080 lies there as the bytes 1F 90, which
        // a little-endian machine would read as 36895 without this conversion.
        port = ntohs(a.sin_port);
    }
    ~HandedDownListener() { close(); }
    // May be called more than once. The test closes the socket early and the destructor calls this
    // again; with fd back at -1 the second call does nothing, and so can't close another file that
    // got the same number meanwhile.
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

lv::bridgesim::BridgeObjects SmallSession()
{
    return lv::bridgesim::objectsFromSession(lv::bridgesim::dryRace(3, 3, 3));
}

// Stores a Team line as a row of the Team table in the module's database. A test that installs it
// can tell from the row count how many lines were decoded, and from the Id which ones.
void TeamDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    DecodeMirrorObject(ctx, {QStringLiteral("Team"), {}, {}}, json);
}

// Tests of the window on its own use MakeModule(), those that need the main window and its menu
// use ShowWithModule(). Both keep the window in Module, a QPointer that turns null by itself when
// the window is deleted elsewhere.
class BridgeModule : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        UseOwnFolders(Folder);
    }
    void TearDown() override
    {
        // Deletes the window before the base fixture is taken down, the reverse of the order they
        // were made in. Where a test already ended the window, Module is null and this does
        // nothing.
        delete Module.data();
        MainTest::TearDown();
    }
    TfrmKestraModule* MakeModule()
    {
        Module = new TfrmKestraModule();
        return Module;
    }
    // The main window shown offline and the bridge window made as the program makes it.
    TfrmMain* ShowWithModule()
    {
        InstallKestraBridge();
        TfrmMain* w = ShowOffline();
        KestraBridgeHooks.Create();
        // Kept so that TearDown deletes the window even when a failed ASSERT leaves the test
        // early. Tests that reach their end clear Module and end the window through
        // KestraBridgeHooks.Destroy() instead.
        Module = frmKestraModule;
        return w;
    }
    // Connects the first bridge to a fake on 127.0.0.2 (another host as far as the module knows).
    void ConnectRemote(BridgeSimServer& sim, QCheckBox* box, QLineEdit* address, QLineEdit* port)
    {
        // Address and port go in before the box is checked, because checking it connects with what
        // the edits hold at that moment.
        address->setText(QStringLiteral("127.0.0.2"));
        port->setText(QString::number(sim.port()));
        box->setChecked(true);
    }
    static bool Ends(const QStringList& commands, const QStringList& tail)
    {
        return commands.size() >= tail.size() && commands.mid(commands.size() - tail.size()) == tail;
    }
    QString Text(const QString& file)
    {
        // A file that can't be opened reads as empty text, so a wait can poll a log or record file
        // before it has been made.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QPointer<TfrmKestraModule> Module;
};

} // namespace

TEST_F(BridgeModule, RemoteBridgeGetsTheSequenceAndFillsTheDatasets)
{
    BridgeSimServer sim(SmallSession());
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    TfrmKestraModule* m = MakeModule();
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Kestra Bridge"));
    EXPECT_FALSE(m->pgKestra->isTabVisible(1));
    ConnectRemote(sim, m->ckKestraBridge, m->edtBridgeAddress, m->edtBridgePort);
    EXPECT_FALSE(m->edtBridgeAddress->isEnabled());
    // Waits for at least the full count and then compares the lists, so a failure shows the
    // commands themselves and not just a timeout.
    ASSERT_TRUE(WaitFor([&] { return sim.commands().size() >= kSequence.size(); }));
    EXPECT_EQ(sim.commands(), kSequence);
    // Switching the bridge on started the message thread already.
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Kestra Bridge"));
    EXPECT_TRUE(m->Link->MessageThreadActive());
    // The start-up refresh answers reach the decoders' lists.
    ASSERT_TRUE(WaitFor([&] { return BridgeDecodedAll(sim, *m->Link); }));
    EXPECT_EQ(m->lstDataSets->count(), 2);
    EXPECT_EQ(m->lstDataSets->item(0)->text(), QStringLiteral("LIVE"));
    EXPECT_TRUE(m->Link->ObjectTypeList.contains(QStringLiteral("Lap")));
    EXPECT_GT(m->Link->LapTotal, 0);
    EXPECT_TRUE(m->Link->Active);
    const QString log = Text(m->Link->BridgeLogFileName());
    EXPECT_TRUE(log.contains(QStringLiteral("--- Kestra Bridge Client Connect - ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Connecting\r\nConnected\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("+Kestra.Data.Lap:{")));

    // "Refresh Datasets" asks for the events and runs again.
    sim.clearCommands();
    // The list was emptied just before, so the two commands awaited here can only come from this
    // menu item and not from the start-up sequence.
    m->mnuRefreshDataSets->trigger();
    ASSERT_TRUE(WaitFor([&] { return sim.commands().size() >= 2; }));
    EXPECT_EQ(sim.commands(), (QStringList {"$REFRESH EVENT", "$REFRESH RUN"}));

    // The server box sends the server settings, then connects; unchecked it disconnects.
    sim.clearCommands();
    m->edtKestraServerAddress->setEditText(QStringLiteral("10.1.1.1"));
    m->edtKestraUserName->setText(QStringLiteral("me"));
    // Eight commands follow from three changes: checking the box sends the four server settings
    // and CONNECT, unchecking it sends DISCONNECT, and the AutoSeries box sends both AUTO settings
    // again although only one of them changed. 5 + 1 + 2 = 8.
    m->ckKestraServer->setChecked(true);
    m->ckKestraServer->setChecked(false);
    m->ckAutoSeries->setChecked(false);
    ASSERT_TRUE(WaitFor([&] { return sim.commands().size() >= 8; }));
    EXPECT_EQ(sim.commands(), (QStringList {"$KESTRASERVER SERVER 10.1.1.1", "$KESTRASERVER PORT 23232", "$KESTRASERVER USER me",
                                            "$KESTRASERVER PASSWORD ", "$KESTRASERVER CONNECT", "$KESTRASERVER DISCONNECT",
                                            "$KESTRASERVER AUTOSERIES False", "$KESTRASERVER AUTOSUBSCRIBE True"}));
    // Unchecked: the connection closes and the edits are free again.
    m->ckKestraBridge->setChecked(false);
    EXPECT_TRUE(m->edtBridgeAddress->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return sim.clientCount() == 0; }));
}

TEST_F(BridgeModule, CommandWhileClosedOrConnectingIsLostAndAReconnectFollows)
{
    auto sim = std::make_unique<BridgeSimServer>(SmallSession());
    ASSERT_TRUE(sim->start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    // Noted while the first fake still exists: its successor has to listen on the same port for
    // the reconnect to find it.
    const quint16 port = sim->port();
    TfrmKestraModule* m = MakeModule();
    ConnectRemote(*sim, m->ckKestraBridge, m->edtBridgeAddress, m->edtBridgePort);
    // The client must be connected before the fake goes away. Otherwise the next wait could be met
    // by the unconnected state from before the connection, and no loss would have been tested.
    ASSERT_TRUE(WaitFor([&] { return m->Link->KestraBridgeClient->state() == QAbstractSocket::ConnectedState; }));
    sim.reset();
    ASSERT_TRUE(WaitFor([&] { return m->Link->KestraBridgeClient->state() == QAbstractSocket::UnconnectedState; }));
    BridgeSimServer again(SmallSession());
    // The new fake listens before anything is sent, since the send itself starts the reconnect.
    ASSERT_TRUE(again.start(port, QHostAddress(QStringLiteral("127.0.0.2"))));
    // Sending on a closed connection starts connecting and returns at once, which is why the state
    // can be checked right after it and why the second command falls into the connecting phase.
    m->Link->SendKestraMessage(QStringLiteral("$WHILE CLOSED"));
    EXPECT_NE(m->Link->KestraBridgeClient->state(), QAbstractSocket::UnconnectedState); // reconnecting
    m->Link->SendKestraMessage(QStringLiteral("$WHILE CONNECTING"));
    ASSERT_TRUE(WaitFor([&] { return again.commands().size() >= kSequence.size(); }));
    // Exact equality shows both commands were lost. Had either been kept and sent later, it would
    // stand in this list beside the 22 of the start-up sequence.
    EXPECT_EQ(again.commands(), kSequence);
}

TEST_F(BridgeModule, TwoBridgesEachGetEveryCommandTheFirstFirst)
{
    BridgeSimServer first(SmallSession());
    BridgeSimServer second(SmallSession());
    ASSERT_TRUE(first.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    ASSERT_TRUE(second.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    TfrmKestraModule* m = MakeModule();
    m->Link->KestraTelemIP = QStringLiteral("10.2.2.2");
    ConnectRemote(first, m->ckKestraBridge, m->edtBridgeAddress, m->edtBridgePort);
    ASSERT_TRUE(WaitFor([&] { return first.commands().size() >= kSequence.size(); }));
    ConnectRemote(second, m->ckKestraBridge2, m->edtBridgeAddress2, m->edtBridgePort2);
    // The telemetry bridge's start-up sequence goes to both.
    ASSERT_TRUE(WaitFor([&] { return second.commands().size() >= kSequence.size() && first.commands().size() >= 2 * kSequence.size(); }));
    // The second bridge has the sequence once. The first has it twice, 44 commands: once from its
    // own connection and once more from the second one's.
    EXPECT_EQ(second.commands(), kSequence);
    EXPECT_EQ(first.commands(), kSequence + kSequence);
    first.clearCommands();
    second.clearCommands();
    QList<int> order;
    // The two fakes have separate sockets, so their command lists can't tell which bridge was
    // served first. This hook notes the bridge number at each send instead.
    m->Link->OnSend = [&](int bridge, const QString&) { order << bridge; };
    m->edtBridgeCommand->setText(QStringLiteral("$HEARTBEAT"));
    QTest::keyClick(m->edtBridgeCommand, Qt::Key_Return);
    m->mnuShowBridge->click();
    // Two commands, each sent to bridge 1 and then to bridge 2: the first pair is from Return in
    // the command edit, the second from the Show item.
    EXPECT_EQ(order, (QList<int> {1, 2, 1, 2}));
    ASSERT_TRUE(WaitFor([&] { return first.commands().size() == 2 && second.commands().size() == 2; }));
    EXPECT_EQ(first.commands(), (QStringList {"$HEARTBEAT", "$SHOW"}));
    EXPECT_EQ(second.commands(), (QStringList {"$HEARTBEAT", "$SHOW"}));
}

TEST_F(BridgeModule, ReceivedLinesProcessingOffChunksAndTheOversizedLine)
{
    // A fake without objects, so the rows counted in the Team table come only from the lines this
    // test sends.
    BridgeSimServer sim(lv::bridgesim::BridgeObjects {});
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    TfrmKestraModule* m = MakeModule();
    // The decoder table is shared by the whole process. The previous Team decoder is kept and put
    // back further down, so later tests don't run with this one.
    const TBridgeDecoder old = SetBridgeDecoder("Team", &TeamDecoder);
    ConnectRemote(sim, m->ckKestraBridge, m->edtBridgeAddress, m->edtBridgePort);
    ASSERT_TRUE(WaitFor([&] { return sim.commands().size() >= kSequence.size(); }));
    lv::Table* team = m->Link->KestraDatabase.Table(u"Team");
    ASSERT_NE(team, nullptr);

    // Processing off: logged, nothing kept for the decoders.
    m->ckProcessKestra->setChecked(false);
    sim.sendToAll("*K.D.Team:{\"Id\":1,\"Name\":\"Off\"}\r\n");
    // While the text is not in the log file yet, the right side of the || flushes the logs and
    // yields false through the comma, so the next poll reads what was still buffered.
    ASSERT_TRUE(WaitFor([&] { return Text(m->Link->BridgeLogFileName()).contains(QStringLiteral("\"Off\"")) || (m->Link->FlushLogs(), false); }));
    EXPECT_TRUE(m->Link->instream.isEmpty());
    EXPECT_EQ(team->recordCount(), 0);

    // Three chunks make one line: each read by the module before the next is sent.
    m->ckProcessKestra->setChecked(true);
    int reads = 0;
    // Qt calls the slots of a signal in the order they were connected. This one comes after the
    // module's own, so once the count has risen the module has already taken the chunk. Without
    // the wait, TCP could deliver the three parts as one.
    QObject::connect(m->Link->KestraBridgeClient, &QTcpSocket::readyRead, m, [&] { ++reads; });
    for (const char* part : {"*K.D.Te", "am:{\"Id\":2,\"Na", "me\":\"Whole\"}\r\n"}) {
        const int before = reads;
        sim.sendToAll(part);
        ASSERT_TRUE(WaitFor([&] { return reads > before; }));
    }
    // Exactly one row: the three parts made a single line, and the line sent while processing was
    // off did not come in later.
    ASSERT_TRUE(WaitFor([&] { return team->recordCount() == 1; }));
    EXPECT_TRUE(team->locate(u"Id", {2}));

    // A line over the limit is dropped with a debug-log line; the next decodes.
    sim.sendToAll(QByteArray(TBridgeLineReader::kLineLimit + 10, 'x'));
    sim.sendToAll("\r\n*K.D.Team:{\"Id\":3,\"Name\":\"Next\"}\r\n");
    ASSERT_TRUE(WaitFor([&] { return team->recordCount() == 2; }));
    EXPECT_TRUE(Text(m->Link->DebugLogFileName()).contains(QStringLiteral("without CR LF dropped")));
    SetBridgeDecoder("Team", old);

    // A restart on the same day appends to the day's logs.
    const QString logFile = m->Link->BridgeLogFileName();
    delete Module.data();
    MakeModule();
    const QString log = Text(logFile);
    // Both windows wrote their opening line to the one file, but only the first has closed, hence
    // two and one. The "Client Connect" and "Client Closing" lines don't match the first text, as
    // a word stands before their dash.
    EXPECT_EQ(log.count(QStringLiteral("--- Kestra Bridge Client - ")), 2);
    EXPECT_EQ(log.count(QStringLiteral("--- Kestra Bridge Client Closing - ")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("\"Whole\"")));
}

TEST_F(BridgeModule, LocalBridgeIsStartedGetsTheServerSettingsAndAMissingOneIsSaid)
{
    const QString sim = QStringLiteral(LAPVANE_BINARY_DIR "/tools/bridgesim/lapvane-bridgesim");
    ASSERT_TRUE(QFileInfo::exists(sim));
    const QString programs = Folder + QStringLiteral("programs/");
    QDir().mkpath(programs);
    const QString bridge = programs + QStringLiteral("ovixKestraBridge.exe");
    TfrmKestraModule* m = MakeModule();
    m->Link->BridgeProgramFolder = programs;
    // The module asks by file name alone. This turns the name into the full path in the test's own
    // folder.
    m->Link->ProgramRunning = [&programs](const QString& exeName) { return ProgramRunsFrom(programs + exeName); };
    // With this address the module treats the bridge as its own and starts the program, unlike the
    // address ConnectRemote() uses.
    m->edtBridgeAddress->setText(QStringLiteral("127.0.0.1"));

    // Missing: the box goes off with the message, and no connection is tried.
    m->ckKestraBridge->setChecked(true);
    EXPECT_FALSE(m->ckKestraBridge->isChecked());
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages.front(), QStringLiteral("Could not start ") + programs
                                    + QStringLiteral("ovixKestraBridge.exe. Please check that ovixKestraBridge is properly installed or connect to another KestraBridge."));
    EXPECT_EQ(m->Link->KestraBridgeClient->state(), QAbstractSocket::UnconnectedState);

    // Present: started on a listening socket of 127.0.0.1 handed down to it (bound
    // here until the program has it, so nothing else takes the port), then connected.
    ASSERT_TRUE(QFile::copy(sim, bridge));
    HandedDownListener listener;
    ASSERT_GE(listener.fd, 0);
    const QString record = Folder + QStringLiteral("commands.txt");
    // A started program gets a copy of the environment at that moment. The two variables are
    // therefore set before the box is checked and removed straight after, so that no later program
    // sees them.
    qputenv("LAPVANE_BRIDGESIM_FD", QByteArray::number(listener.fd));
    qputenv("LAPVANE_BRIDGESIM_RECORD", record.toLocal8Bit());
    m->edtBridgePort->setText(QString::number(listener.port));
    m->edtKestraServerAddress->setEditText(QStringLiteral("10.3.3.3"));
    m->edtKestraUserName->setText(QStringLiteral("team"));
    m->edtKestraPassword->setText(QStringLiteral("s3cret"));
    m->ckKestraBridge->setChecked(true);
    qunsetenv("LAPVANE_BRIDGESIM_FD");
    qunsetenv("LAPVANE_BRIDGESIM_RECORD");
    // From here the program alone holds the listening socket, so the port closes when the program
    // ends.
    listener.close();
    EXPECT_TRUE(m->ckKestraBridge->isChecked());
    EXPECT_TRUE(ProgramRunsFrom(bridge));
    // A bridge started here gets its four server settings ahead of the usual sequence, 26 commands
    // in all. SERVER comes last of the four and no CONNECT follows, unlike when the server box is
    // checked.
    const QStringList expected = QStringList {"$KESTRASERVER PORT 23232", "$KESTRASERVER USER team",
                                              "$KESTRASERVER PASSWORD s3cret", "$KESTRASERVER SERVER 10.3.3.3"}
        + kSequence;
    auto recorded = [&] { return Text(record).split(QLatin1Char('\n'), Qt::SkipEmptyParts); };
    EXPECT_TRUE(WaitFor([&] { return recorded().size() >= expected.size(); }));
    EXPECT_EQ(recorded(), expected);
    m->Link->SendKestraMessage(QStringLiteral("$QUIT"));
    EXPECT_TRUE(WaitFor([&] { return !ProgramRunsFrom(bridge); }));
    // The password reaches the bridge and no log.
    m->Link->FlushLogs();
    EXPECT_FALSE(Text(m->Link->BridgeLogFileName()).contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(Text(m->Link->DebugLogFileName()).contains(QStringLiteral("s3cret")));
    m->SaveSettings();
    EXPECT_FALSE(Text(Folder + QStringLiteral("lapvane.ini")).contains(QStringLiteral("s3cret")));
}

TEST_F(BridgeModule, SetKestraDatabaseCancelledChangesNothingChosenMovesIt)
{
    TfrmKestraModule* m = MakeModule();
    const QString day = m->Link->KestraDatabase.FileName();
    EXPECT_TRUE(day.startsWith(::DatabaseFolder + QStringLiteral("KESTRA_")));
    EXPECT_TRUE(m->Link->KestraDatabase.IsOpen());
    // An empty result is how the dialog reports a cancel. The database then stays open under the
    // day's name and no key is written.
    m->OpenFileDialog = [](const QString&, const QString&, const QString&, const QString&) { return std::nullopt; };
    m->mnuSetKestraDatabase->trigger();
    EXPECT_EQ(m->Link->KestraDatabase.FileName(), day);
    EXPECT_TRUE(m->Link->KestraDatabase.IsOpen());
    // Opened anew from disk, so this shows what was really saved and not what some object holds in
    // memory.
    EXPECT_FALSE(lv::IniFile(Folder + QStringLiteral("lapvane.ini")).valueExists(QStringLiteral("frmKestraModule"), QStringLiteral("DatabaseFilename")));
    const QString other = Folder + QStringLiteral("elsewhere/mine.abs");
    m->OpenFileDialog = [&](const QString& title, const QString& filter, const QString&, const QString& file) {
        EXPECT_EQ(title, QStringLiteral("Set Kestra Database Filename"));
        EXPECT_EQ(filter, QStringLiteral("Database|*.abs|All Files|*.*"));
        EXPECT_EQ(file, day);
        return std::optional<QString>(other);
    };
    m->mnuSetKestraDatabase->trigger();
    EXPECT_EQ(m->Link->KestraDatabase.FileName(), other);
    EXPECT_TRUE(m->Link->KestraDatabase.IsOpen());
    // The choice is in the settings file at once; no SaveSettings() ran before this.
    EXPECT_EQ(lv::IniFile(Folder + QStringLiteral("lapvane.ini")).readString(QStringLiteral("frmKestraModule"), QStringLiteral("DatabaseFilename")), other);
}

TEST_F(BridgeModule, OutputServersFollowTheSettingsFileAndKeepTheirKeys)
{
    // Port 0: the server takes a free port, and no other program can take it first.
    {
        // The settings must be on disk before MakeModule(), because the window reads them and
        // starts its servers while it is being made.
        lv::IniFile ini(lv::SettingsBaseName + QStringLiteral(".ini"));
        ini.writeBool(QStringLiteral("frmKestraModule"), QStringLiteral("ckZevlo"), true);
        ini.writeString(QStringLiteral("frmKestraModule"), QStringLiteral("edtZevloServerPort"), QStringLiteral("0"));
        ini.updateFile();
    }
    TfrmKestraModule* m = MakeModule();
    ASSERT_TRUE(m->Link->Output);
    EXPECT_TRUE(m->Link->Output->ZevloServer().isListening());
    // The port the system really gave, which differs from the 0 in the settings; a client can only
    // connect with this one.
    const quint16 port = m->Link->Output->ZevloServer().serverPort();
    EXPECT_NE(port, 0);
    EXPECT_FALSE(m->Link->Output->VantelServer().isListening());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));

    m->SaveSettings();
    const lv::IniFile saved(lv::SettingsBaseName + QStringLiteral(".ini"));
    EXPECT_TRUE(saved.readBool(QStringLiteral("frmKestraModule"), QStringLiteral("ckZevlo"), false));
    // The saved port is still the configured 0 and not the port in use, so the next start again
    // takes whichever is free.
    EXPECT_EQ(saved.readString(QStringLiteral("frmKestraModule"), QStringLiteral("edtZevloServerPort"), {}), QStringLiteral("0"));
    EXPECT_EQ(saved.readString(QStringLiteral("frmKestraModule"), QStringLiteral("edtZevloServerIP"), {}),
              QStringLiteral("127.0.0.1"));
}

TEST_F(BridgeModule, ThroughTheRealItemShownHiddenAndNamedInTheCaption)
{
    TfrmMain* w = ShowWithModule();
    ASSERT_TRUE(frmKestraModule);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F10, Qt::ControlModifier);
    ASSERT_TRUE(frmKestraModule->isVisible());
    // Closing only hides the window. The object lives on, so the same shortcut can show it again
    // further down.
    frmKestraModule->close();
    EXPECT_FALSE(frmKestraModule->isVisible());
    ASSERT_TRUE(frmKestraModule);

    // The main window's caption follows this flag with a delay, so both the appearance and the
    // disappearance of the mark are waited for.
    frmKestraModule->Link->Active = true;
    EXPECT_TRUE(WaitFor([&] { return w->windowTitle().contains(QStringLiteral("(KESTRA)")); }))
        << w->windowTitle().toStdString();
    frmKestraModule->Link->Active = false;
    EXPECT_TRUE(WaitFor([&] { return !w->windowTitle().contains(QStringLiteral("KESTRA")); }));

    // File > Exit with the window floating: it keeps nothing open.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F10, Qt::ControlModifier);
    ASSERT_TRUE(frmKestraModule->isVisible());
    w->menus().item(QStringLiteral("mnuExit"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    // What keeps the application running after its last window: none is left.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->testAttribute(Qt::WA_QuitOnClose)) << top->objectName().toStdString();
    Module = nullptr;
    KestraBridgeHooks.Destroy();
    EXPECT_FALSE(frmKestraModule);
    // Hooks and host are globals; emptied here, they leave no calls into the ended window for the
    // next test.
    KestraBridgeHooks = {};
    BridgeHost = {};
}

namespace {
using BridgeProgram = Program;
} // namespace

TEST_F(BridgeProgram, TerminationSignalEndsTheProgramWithTheModule)
{
    QProcess* p = Start({QStringLiteral("-OFFLINE")});
    const QString logs = m_dir.path() + QStringLiteral("/Logfiles");
    // The session database comes with the main window's first showing, after
    // the termination signals are watched; the module's logs come before that.
    ASSERT_TRUE(WaitFor([&] {
        return !QDir(logs).entryList({QStringLiteral("KESTRA_Debug_*.log")}).isEmpty()
            && QFileInfo::exists(m_dir.path() + QStringLiteral("/Databases/lapvane.abs"));
    })) << p->readAll().toStdString();
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(20000));
    // A process killed by the signal's default action would count as crashed. A normal exit with
    // code 0 shows that the program caught the signal and ended by itself.
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    // The 2 in the pattern keeps the KESTRA_Debug_ logs out, which leaves exactly one bridge log.
    const QStringList bridgeLogs = QDir(logs).entryList({QStringLiteral("KESTRA_2*.log")});
    ASSERT_EQ(bridgeLogs.size(), 1);
    QFile f(logs + QLatin1Char('/') + bridgeLogs.front());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The same closing line the module writes when its window is deleted, so the signal led
    // through the module's ordinary end.
    EXPECT_TRUE(f.readAll().contains("--- Kestra Bridge Client Closing - "));
}

TEST_F(BridgeModule, ThroughTheProgramReplayKeysStayInTheirWindowAndSaveSettingsWritesTheSection)
{
    TfrmMain* w = ShowWithModule();
    ASSERT_TRUE(frmKestraModule);
    // Both file dialogs are replaced by counters that answer as if cancelled. The counts show
    // which window took the key, and no replay starts.
    int asked = 0;
    frmKestraModule->OpenFileDialog = [&](const QString&, const QString&, const QString&, const QString&) {
        ++asked;
        return std::nullopt;
    };
    int mainAsked = 0;
    w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) {
        ++mainAsked;
        return std::nullopt;
    };
    // The main window's own Ctrl+Shift+L does not reach the bridge window, and the other way round.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F10, Qt::ControlModifier);
    ASSERT_TRUE(frmKestraModule->isVisible());
    // Showing the bridge window may have made it the active one, so the main window is brought
    // back before the key is sent.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(mainAsked, 1);
    frmKestraModule->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frmKestraModule));
    QTest::keyClick(frmKestraModule, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    // One call each: the key in the bridge window raised only its own count, and the main window's
    // stays at 1 from before.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(mainAsked, 1);

    // File > Save > "Save Settings" writes the module's section, without the password.
    frmKestraModule->edtKestraPassword->setText(QStringLiteral("s3cret"));
    frmKestraModule->Link->KestraTelemIP = QStringLiteral("10.7.7.7");
    w->menus().item(QStringLiteral("mnuSaveSettings"))->trigger();
    const lv::IniFile ini(lv::SettingsBaseName + QStringLiteral(".ini"));
    EXPECT_EQ(ini.readString(QStringLiteral("frmKestraModule"), QStringLiteral("KestraTelemIP")), QStringLiteral("10.7.7.7"));
    EXPECT_FALSE(Text(lv::SettingsBaseName + QStringLiteral(".ini")).contains(QStringLiteral("s3cret")));
    // The password goes to a file of its own, which is how it survives a restart without standing
    // in the settings file.
    EXPECT_TRUE(Text(TfrmKestraModule::PasswordFileName()).contains(QStringLiteral("s3cret")));

    Module = nullptr;
    KestraBridgeHooks.Destroy();
    KestraBridgeHooks = {};
    BridgeHost = {};
}
