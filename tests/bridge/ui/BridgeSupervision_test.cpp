// The bridge window's status timer, settings and installation, and the replay
// of bridge logs, with the fake bridge on 127.0.0.x and a set clock.
#include "bridge/BridgeDispatch.h"
#include "bridge/BridgeHost.h"
#include "bridge/BridgeMessageThread.h"
#include "bridge/BridgeText.h"
#include "bridge/DecoderFrame.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "bridgesim/BridgeSim.h"
#include "BridgeDecoded.h"
#include "main/OwnFolders.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/Zip.h"
#include "shell/KestraBridgeHooks.h"
#include "util/DateTime.h"
#include "util/IniFile.h"
#include "util/TextUtils.h"
#include "platform/HttpTestServer.h"
#include "shell/ShellFixture.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>

using lv::bridgesim::BridgeSimServer;

namespace {

// A port of 127.0.0.2 bound and not listened on, for as long as this lives.
struct BoundPort {
    // A value of -1 means that no port is held. The test using this struct asserts fd >= 0 before
    // it relies on the port.
    int fd = -1;
    quint16 port = 0;
    // The zeroed sin_port asks the system for any free port, and getsockname then reads back which
    // one it gave. Because listen is never called, the port stays taken while connections to it
    // are refused.
    BoundPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F000002);
        socklen_t size = sizeof a;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
            port = ntohs(a.sin_port);
        } else if (fd >= 0) {
            ::close(fd);
            // Reset after the close, so that the destructor does not close a descriptor number
            // that may by then belong to something else.
            fd = -1;
        }
    }
    ~BoundPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would hold the same descriptor and close it a second time, so copying is ruled out.
    BoundPort(const BoundPort&) = delete;
    BoundPort& operator=(const BoundPort&) = delete;
};

lv::bridgesim::BridgeObjects SmallSession()
{
    return lv::bridgesim::objectsFromSession(lv::bridgesim::dryRace(2, 2, 2));
}

// A time on one fixed day, as a number counted in days: a second is 1/86400, which is how the
// tests move the clock on.
double At(int hour, int minute, int second = 0)
{
    DateTimeParts p;
    p.year = 2026;
    p.month = 12;
    p.day = 15;
    p.hour = hour;
    p.minute = minute;
    p.second = second;
    double v = 0;
    TryEncodeDateTime(p, v);
    return v;
}

// Every object that reaches a decoder, as "type:json", on the thread that decodes.
QStringList g_decoded;
// The table row is a template argument, so each instance is a plain function that knows its own
// type name without captured state. It stands in for the real decoder and only notes what arrived.
template <size_t Row>
void Record(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // The JSON is only a view into someone else's buffer, so it is copied into a string here,
    // before it is handed on.
    const QString text = QString::fromLatin1(BridgeDispatchTable()[Row].ObjectType) + QLatin1Char(':') + QString::fromUtf8(json);
    // The lambda holds text by reference, so the append has to be done before Record returns.
    ctx.ui([&] { g_decoded << text; });
}
// Replaces the decoders of the first rows of the dispatch table and returns the previous ones. A
// braced list is evaluated from left to right, so element i belongs to row i, which RestoreAll
// counts on. The number of rows asked for must not exceed the table's.
template <size_t... Rows>
std::vector<TBridgeDecoder> RecordAll(std::index_sequence<Rows...>)
{
    return {SetBridgeDecoder(BridgeDispatchTable()[Rows].ObjectType, &Record<Rows>)...};
}
// The replaced decoders are not part of the module and do not go away with it. A test that called
// RecordAll hands its result back here at the end, or later tests would go on recording instead of
// decoding.
void RestoreAll(const std::vector<TBridgeDecoder>& old)
{
    for (size_t i = 0; i < old.size(); ++i)
        SetBridgeDecoder(BridgeDispatchTable()[i].ObjectType, old[i]);
}

// A test makes its module with MakeModule and then calls tmrStatusTimer itself, one call for each
// tick. Clock is the time the link sees, so both the ticks and the passing of time are under the
// test's control.
class BridgeSupervision : public ShellTest {
protected:
    // The folders are set before any module exists, because the module reads its settings when it
    // is constructed. g_decoded is shared by all the tests of this program and would otherwise
    // start with the last one's entries.
    void SetUp() override
    {
        ShellTest::SetUp();
        UseOwnFolders(Folder);
        g_decoded.clear();
    }
    // The module goes first, while the session database it may use is still there. If the test has
    // already deleted it, the pointer is null and the delete does nothing.
    void TearDown() override
    {
        delete Module.data();
        // The global is cleared only if it points at this fixture's own database, which dies with
        // the fixture. Otherwise the next test would find a dangling pointer.
        if (dbSession == &Session)
            dbSession = nullptr;
        ShellTest::TearDown();
    }
    // The module with its timer stopped: the test ticks it.
    TfrmKestraModule* MakeModule()
    {
        Module = new TfrmKestraModule();
        // Stopped before events are served, so no tick of its own gets in between. Tests that
        // count to the sixth tick need this.
        Module->Link->tmrStatus->stop();
        // The lambda reads the field at each call, so changing Clock takes effect at the next look
        // without setting Now again.
        Module->Link->Now = [this] { return Clock; };
        return Module;
    }
    QString Panel(int i) const { return Module->StatusPanels.at(i)->text(); }
    // Reads the whole file as UTF-8. A file that cannot be opened gives an empty string instead of
    // failing the test.
    QString Text(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Made anew at each call, so a check does not look at an object created before the module
    // wrote its settings.
    lv::IniFile Ini() { return lv::IniFile(lv::SettingsBaseName + QStringLiteral(".ini")); }

    // This pointer does not own the module but turns null when it is deleted. Tests may therefore
    // delete the module early, to time its end or to start a second one, and TearDown still works.
    QPointer<TfrmKestraModule> Module;
    lv::Database Session;
    double Clock = At(9, 5);
};

} // namespace

// Retrying takes two things: a session database, and six ticks without a connection. The test
// first ticks without the database, then counts the ticks with it, and last follows Active through
// silence, new traffic and switching off.
TEST_F(BridgeSupervision, SixthTickReconnectsOnlyOnceTheSessionDatabaseExists)
{
    // Held by pointer so that it can be destroyed in mid-test. That drops the connection and frees
    // the port, on which a second fake bridge then listens for the retry.
    auto sim = std::make_unique<BridgeSimServer>(SmallSession());
    ASSERT_TRUE(sim->start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    const quint16 port = sim->port();
    TfrmKestraModule* m = MakeModule();
    m->edtBridgeAddress->setText(QStringLiteral("127.0.0.2"));
    m->edtBridgePort->setText(QString::number(port));
    m->ckKestraBridge->setChecked(true);
    ASSERT_TRUE(WaitFor([&] { return m->Link->KestraBridgeClient->state() == QAbstractSocket::ConnectedState; }));
    EXPECT_EQ(m->Link->tmrStatus->interval(), 1000);
    // The fake bridge drops the connection.
    sim.reset();
    ASSERT_TRUE(WaitFor([&] { return m->Link->KestraBridgeClient->state() == QAbstractSocket::UnconnectedState; }));
    BridgeSimServer again(SmallSession());
    ASSERT_TRUE(again.start(port, QHostAddress(QStringLiteral("127.0.0.2"))));

    // No session database yet: the box stays checked, nothing is retried.
    ASSERT_EQ(dbSession, nullptr);
    // A connection tried would have left the unconnected state at once.
    for (int i = 0; i < 8; ++i)
        m->tmrStatusTimer();
    EXPECT_EQ(m->Link->KestraBridgeClient->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(again.clientCount(), 0);

    ASSERT_TRUE(Session.openInMemory());
    dbSession = &Session;
    // The tag counts the ticks spent unconnected. It reads 1 after the first tick here, so the
    // eight ticks without a database did not count. At the sixth it goes back to 0 and the
    // connection is tried.
    for (int i = 1; i <= 5; ++i) {
        m->tmrStatusTimer();
        EXPECT_EQ(m->Link->KestraBridgeClientTag, i);
        EXPECT_FALSE(m->Link->Active);
    }
    EXPECT_EQ(m->Link->KestraBridgeClient->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(again.clientCount(), 0);
    m->tmrStatusTimer(); // the sixth
    EXPECT_EQ(m->Link->KestraBridgeClientTag, 0);
    ASSERT_TRUE(WaitFor([&] { return again.commands().contains(QStringLiteral("$REFRESH PITSTOP")); }));
    // A reconnection runs the start-up sequence again from its first command. The bridge is new
    // and has recorded no earlier commands.
    EXPECT_EQ(again.commands().front(), QStringLiteral("$DATASETS"));

    // Connected and then silent for over 5 s: not Active, though connected; the next line sets it again.
    ASSERT_TRUE(WaitFor([&] { return m->Link->Active; }));
    // Six seconds in days. That is just past the limit of 5 s without a line, and no real waiting
    // is needed.
    Clock += 6.0 / 86400.0;
    m->tmrStatusTimer();
    EXPECT_FALSE(m->Link->Active);
    EXPECT_EQ(m->Link->KestraBridgeClient->state(), QAbstractSocket::ConnectedState);
    EXPECT_FALSE(KestraBridgeActive());
    // Even a comment line, which carries no object, counts as a sign of life.
    again.sendToAll("#Comment still here\r\n");
    ASSERT_TRUE(WaitFor([&] { return m->Link->Active; }));
    m->tmrStatusTimer();
    EXPECT_TRUE(m->Link->Active);

    // Off: the slow interval and not Active.
    m->ckKestraBridge->setChecked(false);
    m->tmrStatusTimer();
    // The tick sets its own interval: 1000 ms while the bridge is switched on, 5000 ms while it is
    // off.
    EXPECT_EQ(m->Link->tmrStatus->interval(), 5000);
    EXPECT_FALSE(m->Link->Active);
}

TEST_F(BridgeSupervision, CaptionDatasetsAndPanels)
{
    TfrmKestraModule* m = MakeModule();
    // The fields are set directly and the caption is rebuilt at the tick. mainThread false adds
    // "(MultiThreaded)", and overrideRun turns "Active RunId" into "Viewing RunId", since the run
    // was then picked by hand.
    m->Link->mainThread = true;
    m->Link->activeRunId = 4711;
    m->tmrStatusTimer();
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Kestra Module - Thread not active. Loop Enabled. Active RunId:4711"));
    m->Link->overrideRun = true;
    m->Link->mainThread = false;
    m->tmrStatusTimer();
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Kestra Module - Thread not active. Loop Enabled.(MultiThreaded) Viewing RunId:4711"));

    // Text waiting starts the thread, in the mode mainThread names.
    m->Link->mainThread = true;
    m->Link->overrideRun = false;
    m->Link->KestraBridgeClientDataAvailable(QByteArray(1500, 'x'));
    // Set after the data came in, so whatever the arrival added is overwritten. The panel shows
    // the waiting bytes before the slash and the total received after it: 1500 and 1234567 give
    // "1,500/1,234,567".
    m->Link->inbytes = 1234567;
    m->tmrStatusTimer();
    EXPECT_TRUE(m->Link->MessageThreadActive());
    EXPECT_EQ(Panel(0), QStringLiteral("1"));
    EXPECT_EQ(Panel(1), QStringLiteral("1,500/1,234,567"));
    m->tmrStatusTimer();
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Kestra Module - Thread active. Loop Enabled. Active RunId:4711"));
    // A busy lock shows the byte count alone.
    m->Link->streamcriticalsection.lock();
    // The tick runs on the very thread that holds the lock here. It may only try the lock, as
    // waiting for it would never end, and it then shows the total without separators.
    m->tmrStatusTimer();
    m->Link->streamcriticalsection.unlock();
    EXPECT_EQ(Panel(1), QStringLiteral("1234567"));
    // Processing off: the waiting text goes.
    m->ckProcessKestra->setChecked(false);
    m->Link->KestraBridgeClientDataAvailable("abc");
    m->tmrStatusTimer();
    // The text is dropped without being decoded, so it does not pile up while processing is off.
    EXPECT_TRUE(m->Link->instream.isEmpty());

    struct Case {
        const char* name;
        int32_t count, total;
        const char* panel;
    };
    // The percent is count * 100 / total in whole numbers, so 1 of 3 gives 33, and it may pass
    // 100: 1250 of 1000 gives 125. A total of 0 shows the name alone, which also avoids the
    // division. Weather puts its percent last, the others first.
    const Case cases[] = {
        {"Lap", 50, 200, "Lap(25% 50/200)"},
        {"Weather", 50, 200, "Weather(50/200 25%)"},
        {"SectionTime", 1, 3, "SectionTime(33% 1/3)"},
        {"LineCrossing", 1250, 1000, "LineCrossing(125% 1250/1000)"},
        {"Lap", 5, 0, "Lap"},
        {"Results", 1, 1, "Results"},
    };
    for (const Case& c : cases) {
        m->Link->LastCollectionName = QString::fromLatin1(c.name);
        // All the counters get the same values, so the name of the last collection alone decides
        // what the panel shows. "Results" has no counter among them and stays a bare name.
        m->Link->LapCount = m->Link->WeatherCount = m->Link->SectionTimesCount = m->Link->LineCrossingsCount = c.count;
        m->Link->LapTotal = m->Link->WeatherTotal = m->Link->SectionTimesTotal = m->Link->LineCrossingsTotal = c.total;
        m->tmrStatusTimer();
        EXPECT_EQ(Panel(2), QString::fromLatin1(c.panel)) << c.name;
    }
    // A 10,000-record transfer shows its percent with a separator past 999.
    m->Link->LastCollectionName = QStringLiteral("SectionTime");
    m->Link->SectionTimesCount = 12000;
    m->Link->SectionTimesTotal = 10;
    m->tmrStatusTimer();
    // 12000 * 100 / 10 is 120000. Only the percent gets the separator here; the two counts are
    // printed plain.
    EXPECT_EQ(Panel(2), QStringLiteral("SectionTime(120,000% 12000/10)"));

    // Datasets: counted in the caption, added once, never removed.
    m->Link->DataSetList = {QStringLiteral("LIVE"), QStringLiteral("TEST")};
    m->tmrStatusTimer();
    // The second tick sees the same list again and must not add its names twice.
    m->tmrStatusTimer();
    EXPECT_EQ(m->grpDatasets->title(), QStringLiteral("Datasets (2)"));
    EXPECT_EQ(m->lstDataSets->count(), 2);
    m->Link->DataSetList = {QStringLiteral("TEST")};
    m->tmrStatusTimer();
    EXPECT_EQ(m->grpDatasets->title(), QStringLiteral("Datasets (1)"));
    // The caption counts the link's current list, now one name, while the list box still holds
    // both names it has been given.
    EXPECT_EQ(m->lstDataSets->count(), 2);
}

TEST_F(BridgeSupervision, OutputServersFollowTheirBoxesAtTheTickWithBanners)
{
    // Port 0: the server takes a free port, and no other program can take it first.
    {
        // Written and closed before the module is made, because its constructor reads these
        // values. The inner scope ends the file object's life before that.
        lv::IniFile ini = Ini();
        ini.writeBool(QStringLiteral("frmKestraModule"), QStringLiteral("ckZevlo"), true);
        ini.writeString(QStringLiteral("frmKestraModule"), QStringLiteral("edtZevloServerPort"), QStringLiteral("0"));
        ini.updateFile();
    }
    TfrmKestraModule* m = MakeModule();
    // Closed by hand, so that the next tick has to open it again and the check does not depend on
    // what the constructor did.
    m->Link->Output->ZevloServer().close();
    ASSERT_FALSE(m->Link->Output->ZevloServer().isListening());
    m->tmrStatusTimer();
    EXPECT_TRUE(m->Link->Output->ZevloServer().isListening());
    EXPECT_NE(m->Link->Output->ZevloServer().serverPort(), 0);
    // The tick goes by this switch of the output, not by the check box, so changing it is enough
    // to close the server.
    m->Link->Output->ckZevlo = false;
    m->tmrStatusTimer();
    EXPECT_FALSE(m->Link->Output->ZevloServer().isListening());
}

// The settings are read from a prepared file, saved, and read again by a second module. In
// between, the password must leave the settings file for a file of its own, first when the old
// settings are loaded and again when a new one is saved.
TEST_F(BridgeSupervision, SettingsRoundTripKeepsThePasswordOutOfTheSettingsFile)
{
    {
        // An older file: the bridge on, a combo list, a timer and the password as typed.
        lv::IniFile ini = Ini();
        const QString s = QStringLiteral("frmKestraModule");
        ini.writeBool(s, QStringLiteral("ckKestraBridge"), true);
        ini.writeString(s, QStringLiteral("edtBridgeAddress"), QStringLiteral("127.0.0.2"));
        ini.writeString(s, QStringLiteral("edtKestraServerAddress_Items"), QStringLiteral("10.0.0.1<CRLF>10.0.0.2<CRLF>"));
        ini.writeString(s, QStringLiteral("edtKestraServerAddress_Text"), QStringLiteral("10.0.0.2"));
        ini.writeString(s, QStringLiteral("edtKestraUserName"), QStringLiteral("crew"));
        ini.writeString(s, QStringLiteral("edtKestraPassword"), QStringLiteral("hunter2"));
        ini.writeInteger(s, QStringLiteral("tmrStatus"), 5000);
        ini.writeInteger(s, QStringLiteral("KestraReplayPause"), 25);
        ini.writeBool(s, QStringLiteral("mnuVerboseLogging"), true);
        ini.writeBool(s, QStringLiteral("ckCompetitor"), true);
        ini.updateFile();
    }
    TfrmKestraModule* m = MakeModule();
    // Boxes restored without their handlers: checked, but nothing connects before the timer.
    EXPECT_TRUE(m->ckKestraBridge->isChecked());
    EXPECT_EQ(m->Link->KestraBridgeClient->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(m->edtBridgeAddress->isEnabled());
    // "<CRLF>" stands for a line break in the one-line value. Each entry ends with one, and the
    // last does not add an empty third entry.
    EXPECT_EQ(m->edtKestraServerAddress->count(), 2);
    EXPECT_EQ(m->edtKestraServerAddress->currentText(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(m->Link->replaypause, 25);
    EXPECT_TRUE(m->mnuVerboseLogging->isChecked());
    EXPECT_TRUE(m->Link->Switches.ObjectGates[size_t(TObjectGate::Competitor)].load());
    EXPECT_FALSE(m->mnuMultiThread->isChecked());
    EXPECT_FALSE(m->mnuMultiThread->isVisible());
    // The password moved to the user-only file at once.
    EXPECT_EQ(m->edtKestraPassword->text(), QStringLiteral("hunter2"));
    // Checked before SaveSettings is called: loading the old file alone already removes the key.
    EXPECT_FALSE(Ini().valueExists(QStringLiteral("frmKestraModule"), QStringLiteral("edtKestraPassword")));
    const QString secret = TfrmKestraModule::PasswordFileName();
    ASSERT_TRUE(QFileInfo::exists(secret));
    // The mask keeps the rights of group and others, and none of them may be set. The owner's
    // rights are not looked at.
    EXPECT_EQ(QFile::permissions(secret) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());
    EXPECT_TRUE(secret.endsWith(QStringLiteral(".config")));

    m->Link->KestraTelemIP = QStringLiteral("10.9.9.9");
    m->Link->KestraMainIP = QStringLiteral("10.0.0.2");
    m->edtKestraPassword->setText(QStringLiteral("n3w"));
    m->SaveSettings();
    const lv::IniFile saved = Ini();
    const QString s = QStringLiteral("frmKestraModule");
    struct Key {
        const char* key;
        const char* value;
    };
    const Key golden[] = {
        {"ckKestraBridge", "1"},
        {"ckCompetitor", "1"},
        {"ckProcessKestra", "1"},
        {"edtBridgeAddress", "127.0.0.2"},
        {"edtKestraServerAddress_Items", "10.0.0.1<CRLF>10.0.0.2<CRLF>"},
        {"edtKestraServerAddress_Text", "10.0.0.2"},
        {"edtKestraUserName", "crew"},
        {"tmrStatus", "5000"},
        {"mnuVerboseLogging", "1"},
        {"KestraMainIP", "10.0.0.2"},
        {"KestraTelemIP", "10.9.9.9"},
        {"KestraReplayPause", "25"},
        {"KestraBridgeDownloadURL", ""},
        {"KestraBridgeSHA256", ""},
    };
    for (const Key& k : golden)
        EXPECT_EQ(saved.readString(s, QLatin1String(k.key), QStringLiteral("<none>")), QLatin1String(k.value)) << k.key;
    EXPECT_EQ(saved.readString(s, QStringLiteral("DatabaseFilename")), m->Link->KestraDatabase.FileName());
    // Neither the new password nor the one from the old file may be left anywhere in the text,
    // whatever key it might stand under.
    EXPECT_FALSE(Text(lv::SettingsBaseName + QStringLiteral(".ini")).contains(QStringLiteral("n3w")));
    EXPECT_FALSE(Text(lv::SettingsBaseName + QStringLiteral(".ini")).contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(Text(secret).contains(QStringLiteral("n3w")));

    // The next start reads it back from there.
    delete Module.data();
    // The first module is deleted before this, since MakeModule overwrites the only pointer to it.
    // The new one starts from the files alone.
    m = MakeModule();
    EXPECT_EQ(m->edtKestraPassword->text(), QStringLiteral("n3w"));
    EXPECT_EQ(m->Link->KestraTelemIP, QStringLiteral("10.9.9.9"));
}

TEST_F(BridgeSupervision, ConfigureAsksFiveBoxesAndACancelKeepsTheValue)
{
    TfrmKestraModule* m = MakeModule();
    m->edtKestraServerPort->setText(QStringLiteral("23232"));
    QStringList prompts;
    // Stands in for the dialog. The port prompt gives back the text it was offered, as a cancel
    // does. The others answer "v-" and the second word of the prompt, so "Kestra Main IP Address"
    // gives "v-Main" and each value can be traced to its box.
    m->InputBox = [&](const QString& caption, const QString& prompt, const QString& text) {
        EXPECT_EQ(caption, QStringLiteral("Configure Kestra Server Settings"));
        prompts << prompt;
        return prompt == QLatin1String("Kestra Port Number") ? text : QStringLiteral("v-") + prompt.section(QLatin1Char(' '), 1, 1);
    };
    m->PasswordBox = [&](const QString&, const QString& prompt, const QString&) {
        prompts << prompt;
        return QStringLiteral("pw");
    };
    m->mnuConfigureKestraBridge->trigger();
    EXPECT_EQ(prompts, (QStringList {"Kestra Main IP Address", "Kestra Port Number", "Kestra Telemetry Server IP Address",
                                     "Kestra User Name", "Kestra Password"}));
    EXPECT_EQ(m->edtKestraServerAddress->currentText(), QStringLiteral("v-Main"));
    EXPECT_EQ(m->edtKestraServerPort->text(), QStringLiteral("23232"));
    EXPECT_EQ(m->Link->KestraTelemIP, QStringLiteral("v-Telemetry"));
    EXPECT_EQ(m->edtKestraUserName->text(), QStringLiteral("v-User"));
    EXPECT_EQ(m->edtKestraPassword->text(), QStringLiteral("pw"));
    // Configuring saves by itself; the test never calls SaveSettings.
    EXPECT_EQ(Ini().readString(QStringLiteral("frmKestraModule"), QStringLiteral("KestraTelemIP")), QStringLiteral("v-Telemetry"));

    // Ctrl+Delete in an object box removes the typed entry; Enter refreshes the object.
    QComboBox objects;
    objects.setEditable(true);
    objects.addItems({QStringLiteral("RUN"), QStringLiteral("LAP")});
    objects.setEditText(QStringLiteral("LAP"));
    QString refreshed;
    m->RefreshObject = [&](const QString& o) { refreshed = o; };
    // The handler is called directly with a box that does not belong to the module, so it has to
    // work on the box it is given. Enter hands over the text as it stands in the edit field.
    m->edtKestraServerAddressKeyUp(&objects, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(refreshed, QStringLiteral("LAP"));
    m->edtKestraServerAddressKeyUp(&objects, Qt::Key_Delete, Qt::ControlModifier);
    // The entry is found by the typed text, here "LAP", which leaves "RUN". The edit field is
    // emptied as well, so the removed text does not stay behind.
    EXPECT_EQ(objects.count(), 1);
    EXPECT_EQ(objects.currentText(), QString());
}

// Four installations in a row: without an address, with a wrong checksum, with an entry that
// leaves the folder, and a good one. Messages is never cleared, so its size grows to 3 with the
// failures and stays there for the good one.
TEST_F(BridgeSupervision, InstallRefusesABadChecksumAndALeavingEntryAndInstallsAGoodArchive)
{
    lvtest::HttpTestServer http;
    ASSERT_TRUE(http.ok());
    const QString programs = Folder + QStringLiteral("programs/");
    QDir().mkpath(programs);
    // Writes the archive into the web server's folder and returns the SHA-256 of the finished file
    // as lower-case hex, which is what the module is told to expect.
    auto archive = [&](const QString& name, const QList<lv::ZipWriteEntry>& entries) {
        const QString file = http.root() + QLatin1Char('/') + name;
        EXPECT_TRUE(lv::writeZipArchive(file, entries));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    };
    const QString good = archive(QStringLiteral("good.zip"), {{QStringLiteral("ovixKestraBridge.exe"), "program", true},
                                                               {QStringLiteral("readme.txt"), "text", false}});
    // From the programs folder "../x" would land in Folder itself, where the test looks for it
    // afterwards. The checksum given for this archive is right, so the refusal comes from the
    // entry alone.
    const QString leaving = archive(QStringLiteral("leaving.zip"), {{QStringLiteral("ovixKestraBridge.exe"), "program", true},
                                                                   {QStringLiteral("../x"), "outside", false}});
    TfrmKestraModule* m = MakeModule();
    m->Link->BridgeProgramFolder = programs;
    int boxes = 0;
    m->InputBox = [&](const QString&, const QString&, const QString& text) { ++boxes; return text; };
    // A copy of the same function, whose counter is held by reference. Both kinds of box therefore
    // add to one count, four input boxes and one password box making the 5 expected at the end.
    m->PasswordBox = m->InputBox;
    QStringList sent;
    m->Link->OnSend = [&](int, const QString& line) { sent << line; };
    const QString notDownloaded = QStringLiteral("ovixKestraBridge.exe not installed. Could not downloaded archive. Please contact Lapvane support for assistance.");

    // No address set: nothing is fetched.
    m->mnuInstallovixKestraBridge->trigger();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages.back(), notDownloaded);
    // MakeModule stopped the timer, so the installation itself has started it, even though it
    // failed.
    EXPECT_TRUE(m->Link->tmrStatus->isActive());

    // A checksum that differs: refused before anything is unpacked.
    m->KestraBridgeDownloadURL = http.url(QStringLiteral("good.zip"));
    m->KestraBridgeSHA256 = QString(64, QLatin1Char('0'));
    m->mnuInstallovixKestraBridge->trigger();
    ASSERT_EQ(Messages.size(), 2);
    EXPECT_TRUE(Messages.back().contains(QStringLiteral("SHA-256")));
    EXPECT_FALSE(QFileInfo::exists(programs + QStringLiteral("ovixKestraBridge.exe")));
    // The settings are asked for only after the archive was unpacked, so a refused one opens no
    // box.
    EXPECT_EQ(boxes, 0);

    // An entry that leaves the folder: the whole archive refused.
    m->KestraBridgeDownloadURL = http.url(QStringLiteral("leaving.zip"));
    m->KestraBridgeSHA256 = leaving;
    m->mnuInstallovixKestraBridge->trigger();
    ASSERT_EQ(Messages.size(), 3);
    EXPECT_EQ(Messages.back(), notDownloaded);
    EXPECT_FALSE(QFileInfo::exists(programs + QStringLiteral("ovixKestraBridge.exe")));
    EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("x")));

    // The good one: unpacked, configured, copied to the telemetry name.
    m->KestraBridgeDownloadURL = http.url(QStringLiteral("good.zip"));
    // The digits are given in upper case, while archive() returns lower case: the comparison has
    // to ignore case.
    m->KestraBridgeSHA256 = good.toUpper();
    m->ckKestraBridge->setChecked(false);
    m->mnuInstallovixKestraBridge->trigger();
    EXPECT_EQ(Messages.size(), 3);
    EXPECT_EQ(boxes, 5);
    EXPECT_TRUE(QFileInfo::exists(programs + QStringLiteral("ovixKestraBridge.exe")));
    EXPECT_TRUE(QFileInfo::exists(programs + QStringLiteral("ovixKestraBridge-Telemetry.exe")));
    EXPECT_EQ(Text(programs + QStringLiteral("ovixKestraBridge-Telemetry.exe")), QStringLiteral("program"));
    EXPECT_TRUE(m->Link->tmrStatus->isActive());
    // The box was unchecked before the installation, which does not switch the bridge on by
    // itself.
    EXPECT_FALSE(m->ckKestraBridge->isChecked());
}

namespace {

// A bridge log of the session's lines, each line as the decoder gets it, and
// the log as plain or verbose text (stamps at the given clock).
struct ReplayLog {
    QByteArray text;
    QStringList expected; // "type:json" per data line
};

// Builds the log text and, beside it, what the decoders should get from it. The stamp goes into
// the text only, so plain and verbose logs of one session have to decode to the same list.
ReplayLog MakeLog(const QString& stamp)
{
    const lv::bridgesim::BridgeObjects objects = SmallSession();
    ReplayLog log;
    log.text = "--- Kestra Bridge Client - 2026-12-15 9:05:00 ---\r\nConnecting\r\nConnected\r\n\r\n";
    for (const QByteArray& kind : objects.kinds) {
        for (const QByteArray& line : objects.byKind.value(kind)) {
            const QByteArray trimmed = line.trimmed(); // the views below point into it
            QByteArray l = trimmed;
            // Only data lines, which begin with * or +, get the stamp. The other lines go into the
            // log as they are and have no entry in expected.
            if (!stamp.isEmpty() && (l.startsWith('*') || l.startsWith('+')))
                l = stamp.toUtf8() + " - " + l;
            log.text += l + "\r\n\r\n";
            // Skips the marker at the front, so each line must have at least one character after
            // trimming.
            QByteArrayView rest = QByteArrayView(trimmed).sliced(1);
            if (!line.startsWith('*') && !line.startsWith('+'))
                continue;
            // Each call cuts one field off the front of rest. "*K.D.Flag:{...}" loses "K" and "D"
            // at the dots, then "Flag" is taken up to the colon, and rest is left holding the
            // JSON, colons and all.
            NextCsvFieldAnsi(QByteArrayView("."), rest);
            NextCsvFieldAnsi(QByteArrayView("."), rest);
            const QByteArrayView type = NextCsvFieldAnsi(QByteArrayView(":"), rest);
            log.expected << QString::fromUtf8(type) + QLatin1Char(':') + QString::fromUtf8(rest);
        }
    }
    return log;
}

} // namespace

TEST_F(BridgeSupervision, ReplayPlainAndVerboseLogsLineForLine)
{
    const std::vector<TBridgeDecoder> old = RecordAll(std::make_index_sequence<30>());
    // The verbose stamps are taken at an hour of one digit and at one of two, as the replay has to
    // recognise and remove both.
    const struct {
        const char* name;
        QString stamp;
    } logs[] = {{"plain", QString()},
                {"verbose 9:05", KestraStamp(At(9, 5, 7), TStamp::VerboseLine)},
                {"verbose 19:05", KestraStamp(At(19, 5, 7), TStamp::VerboseLine)}};
    TfrmKestraModule* m = MakeModule();
    m->ckKestraBridge->setChecked(false);
    for (const auto& l : logs) {
        g_decoded.clear();
        const ReplayLog log = MakeLog(l.stamp);
        // Without a fair number of lines, an empty or nearly empty log would pass the comparison
        // below.
        ASSERT_GT(log.expected.size(), 20);
        const QString file = Folder + QStringLiteral("replay.log");
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(log.text);
        }
        m->OpenFileDialog = [&](const QString& title, const QString& filter, const QString&, const QString&) {
            EXPECT_EQ(title, QStringLiteral("Load Kestra Replay File"));
            EXPECT_EQ(filter, QStringLiteral("Replay File|*.log;*.txt|All Files|*.*"));
            return std::optional<QString>(file);
        };
        m->InputBox = [](const QString& caption, const QString& prompt, const QString& text) {
            EXPECT_EQ(caption, QStringLiteral("Replay pause interval"));
            EXPECT_EQ(prompt, QStringLiteral("Enter ms between Kestra packets"));
            EXPECT_EQ(text, QStringLiteral("10"));
            // No pause between packets, so the whole file is read as fast as it decodes.
            return QStringLiteral("0");
        };
        m->mnuLoadReplay->trigger();
        EXPECT_EQ(m->mnuLoadReplay->text(), QStringLiteral("Close File: replay.log"));
        EXPECT_TRUE(m->mnuPlayKestra->isEnabled());
        Questions.clear();
        m->mnuPlayKestra->trigger();
        EXPECT_EQ(Questions, (QStringList {"Process Modified messages?", "Process Insert messages?"}));
        EXPECT_EQ(m->mnuPlayKestra->text(), QStringLiteral("Pause"));
        EXPECT_EQ(m->Link->replaypause, 0);
        // The file read to its end and every line of it decoded.
        ASSERT_TRUE(WaitFor([&] { return !m->Link->ReplayLoaded() && BuffersDecoded(*m->Link); })) << l.name;
        EXPECT_EQ(g_decoded, log.expected) << l.name;
        // The end of the file closes it.
        EXPECT_EQ(m->mnuLoadReplay->text(), QStringLiteral("Load Replay"));
        EXPECT_FALSE(m->mnuPlayKestra->isEnabled());
        EXPECT_FALSE(m->mnuCloseFile->isEnabled());
        EXPECT_EQ(m->Link->replaypause, 0);
        // The pause box offers the current value, and every round expects it to offer 10. Playing
        // has just set it to 0, so it is put back for the next log.
        m->Link->replaypause = 10;
    }
    EXPECT_TRUE(Text(m->Link->BridgeLogFileName()).contains(QStringLiteral("--- Kestra Bridge Client Replay - ")));
    RestoreAll(old);
}

TEST_F(BridgeSupervision, ReplayPausesResumesAndCloses)
{
    const std::vector<TBridgeDecoder> old = RecordAll(std::make_index_sequence<30>());
    const ReplayLog log = MakeLog(QString());
    const QString file = Folder + QStringLiteral("replay.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(log.text);
    }
    TfrmKestraModule* m = MakeModule();
    m->show();
    m->OpenFileDialog = [&](const QString&, const QString&, const QString&, const QString&) { return std::optional<QString>(file); };
    // The box's answer is read through this variable at each call, so changing it later changes
    // what the resumed replay is told.
    QString pause = QStringLiteral("20");
    m->InputBox = [&](const QString&, const QString&, const QString&) { return pause; };
    // Ctrl+Shift+L and Ctrl+Shift+P in the focused bridge window.
    m->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));
    QTest::keyClick(m, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(m->Link->ReplayLoaded());
    QTest::keyClick(m, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m->Link->Replaying());
    // Stops a few lines in. With 20 ms between packets, most of the log is still to come when the
    // pause is pressed.
    ASSERT_TRUE(WaitFor([&] { return g_decoded.size() >= 3; }));
    // Pause: the item unchecked, the file stays open and nothing more arrives.
    m->mnuPlayKestra->trigger();
    EXPECT_FALSE(m->Link->Replaying());
    EXPECT_EQ(m->mnuPlayKestra->text(), QStringLiteral("Play"));
    // What was read before the pause decoded, nothing more is: the pump stands still.
    ASSERT_TRUE(WaitFor([&] { return BuffersDecoded(*m->Link); }));
    const qsizetype paused = g_decoded.size();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m->Link->Replaying());
    EXPECT_EQ(g_decoded.size(), paused);
    // Shows that the pause came before the end of the log; otherwise the count standing still
    // would prove nothing.
    EXPECT_LT(paused, log.expected.size());
    ASSERT_TRUE(m->Link->ReplayLoaded());
    // Resume with a pause that is not a whole number: 10 ms.
    pause = QStringLiteral("fast");
    m->mnuPlayKestra->trigger();
    EXPECT_EQ(m->Link->replaypause, 10);
    ASSERT_TRUE(WaitFor([&] { return g_decoded.size() > paused + 2; }));
    m->mnuPlayKestra->trigger();
    // "Load Replay" while loaded closes the file.
    EXPECT_TRUE(m->mnuLoadReplay->text().startsWith(QStringLiteral("Close File: ")));
    m->mnuLoadReplay->trigger();
    EXPECT_FALSE(m->Link->ReplayLoaded());
    EXPECT_EQ(m->mnuLoadReplay->text(), QStringLiteral("Load Replay"));
    EXPECT_FALSE(m->mnuPlayKestra->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return BuffersDecoded(*m->Link); }));
    // The file was closed early, so only the beginning of the log is expected. As a comparison
    // from the first line on, it also finds a line lost or repeated where the replay was paused
    // and resumed.
    EXPECT_EQ(g_decoded, log.expected.mid(0, g_decoded.size()));
    RestoreAll(old);
}

TEST_F(BridgeSupervision, MultiThreadItemRunsTheThreadedModeAndClosingNeverHangs)
{
    const std::vector<TBridgeDecoder> old = RecordAll(std::make_index_sequence<30>());
    TfrmKestraModule* m = MakeModule();
    // Opens the gate for this one kind. In the threaded mode the Flag line sent below is dropped
    // because its gate is not opened, while the HeartBeat gets through.
    m->findChild<QCheckBox*>(QStringLiteral("ckCompetitor"))->setChecked(true);
    EXPECT_TRUE(m->Link->mainThread.load() == false || !m->Link->MessageThreadActive());
    // A pass the thread began before a change of mode ends in the mode it began
    // in: this waits until a whole one ran in the mode now chosen.
    const auto passInNewMode = [&] {
        // One more pass is not enough, since the one under way may have begun in the old mode. If
        // 7 passes are done while the eighth runs, the eighth may still be in the old mode, but
        // the ninth began after the change.
        const qint64 passes = m->Link->MessageThread()->Passes.load();
        return WaitFor([&] { return m->Link->MessageThread()->Passes.load() >= passes + 2; });
    };
    // The hidden item, through its action: checked selects the threaded mode.
    m->mnuMultiThread->trigger();
    EXPECT_TRUE(m->mnuMultiThread->isChecked());
    EXPECT_FALSE(m->Link->mainThread.load());
    m->mnuResetKestraMessageThread->trigger();
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Kestra Bridge Message Thread started."));
    ASSERT_TRUE(m->Link->MessageThreadActive());
    ASSERT_NE(m->Link->MessageThread(), nullptr);
    EXPECT_TRUE(m->Link->MessageThread()->isRunning());
    m->Link->KestraBridgeClientDataAvailable("*K.D.Flag:{\"Id\":1}\r\n*K.D.Competitor:{\"Id\":2}\r\n+K.D.HeartBeat:{\"Id\":3}\r\n");
    ASSERT_TRUE(WaitFor([&] { return g_decoded.size() >= 2; }));
    EXPECT_EQ(g_decoded, (QStringList {"Competitor:{\"Id\":2}", "HeartBeat:{\"Id\":3}"}));
    m->tmrStatusTimer();
    EXPECT_TRUE(m->windowTitle().contains(QStringLiteral("Thread active. Loop Enabled.(MultiThreaded) Active RunId:")));

    // Unchecked again: the next pass runs on this thread's turn, the gates moot.
    m->mnuMultiThread->trigger();
    EXPECT_TRUE(m->Link->mainThread.load());
    ASSERT_TRUE(passInNewMode());
    // With the gate closed again, the Competitor line that follows is still decoded, because the
    // gates count only in the threaded mode.
    m->findChild<QCheckBox*>(QStringLiteral("ckCompetitor"))->setChecked(false);
    m->Link->KestraBridgeClientDataAvailable("*K.D.Competitor:{\"Id\":4}\r\n");
    ASSERT_TRUE(WaitFor([&] { return g_decoded.size() >= 3; }));
    EXPECT_EQ(g_decoded.back(), QStringLiteral("Competitor:{\"Id\":4}"));

    // Closed while the thread waits for a hand-over: no hang. Idle in the
    // threaded mode the thread asks for none; events are not served from the
    // data on, so the hand-over it then asks for keeps it waiting.
    m->mnuMultiThread->trigger();
    ASSERT_TRUE(passInNewMode());
    std::promise<void> asked;
    std::future<void> handOverWaits = asked.get_future();
    // Many lines follow and the signal may come more than once, but a promise may be set only once
    // and throws at the second try.
    std::once_flag once;
    // The direct connection runs the function on the thread that emits the signal. A queued one
    // would wait for this thread's event loop, which does not run while the test blocks on the
    // future.
    QObject::connect(m->Link->MessageThread(), &TBridgeMessageThread::handOverWaiting, m,
                     [&] { std::call_once(once, [&] { asked.set_value(); }); }, Qt::DirectConnection);
    QByteArray many;
    for (int i = 0; i < 500; ++i)
        many += "+K.D.HeartBeat:{\"n\":" + QByteArray::number(i) + "}\r\n";
    m->Link->KestraBridgeClientDataAvailable(many);
    ASSERT_EQ(handOverWaits.wait_for(std::chrono::milliseconds(lvtest::kWaitLimitMs)), std::future_status::ready);
    QElapsedTimer took;
    took.start();
    // The thread is now waiting for a turn of this thread that will not come. The destructor has
    // to release it from that wait before it can wait for the thread to end.
    delete Module.data();
    EXPECT_LT(took.elapsed(), lvtest::kWaitLimitMs); // a hang guard, not a budget
    RestoreAll(old);
}

TEST_F(BridgeSupervision, ARefusedAddressIsTriedOncePerRetryAndTheLogStaysSmall)
{
    // A port of 127.0.0.2 bound here without listening: every attempt is refused
    // at once, and no other program can start listening on it meanwhile.
    const BoundPort bound;
    ASSERT_GE(bound.fd, 0);
    const quint16 port = bound.port;
    ASSERT_TRUE(Session.openInMemory());
    // Without a session database the timer would not retry at all, and the sixth tick below would
    // have nothing to show.
    dbSession = &Session;
    TfrmKestraModule* m = MakeModule();
    int attempts = 0;
    // Connected before the box is checked, so that the first attempt is counted too. Each change
    // to the connecting state adds one, the others add nothing.
    QObject::connect(m->Link->KestraBridgeClient, &QAbstractSocket::stateChanged, m, [&](QAbstractSocket::SocketState state) {
        attempts += state == QAbstractSocket::ConnectingState;
    });
    // Taken before the first attempt, so only what the attempts write is measured. A log that does
    // not exist yet counts as 0.
    const qint64 logBefore = QFileInfo(m->Link->BridgeLogFileName()).size();
    m->edtBridgeAddress->setText(QStringLiteral("127.0.0.2"));
    m->edtBridgePort->setText(QString::number(port));
    m->ckKestraBridge->setChecked(true);
    ASSERT_TRUE(WaitFor([&] { return attempts >= 1 && m->Link->KestraBridgeClient->state() == QAbstractSocket::UnconnectedState; }));
    // Refused again and again within this, were it retried at once.
    QTest::qWait(500);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(m->ckKestraBridge->isChecked());
    // A command meanwhile is lost and tries nothing: the retry is the timer's
    // (a connection tried shows at once, as the connecting state).
    m->Link->SendKestraMessage(QStringLiteral("$HEARTBEAT"));
    for (int i = 1; i <= 5; ++i) {
        m->tmrStatusTimer();
        EXPECT_EQ(attempts, 1) << "tick " << i;
    }
    m->tmrStatusTimer(); // the sixth tick retries once
    ASSERT_TRUE(WaitFor([&] { return attempts == 2 && m->Link->KestraBridgeClient->state() == QAbstractSocket::UnconnectedState; }));
    QTest::qWait(300);
    EXPECT_EQ(attempts, 2);
    // What is still held back has to reach the file before its size is read.
    m->Link->FlushLogs();
    EXPECT_LT(QFileInfo(m->Link->BridgeLogFileName()).size() - logBefore, 2000);
    EXPECT_TRUE(m->ckKestraBridge->isChecked());
}

TEST_F(BridgeSupervision, InstallSendsQuitToTheConnectedBridgeBeforeClosingIt)
{
    BridgeSimServer sim(SmallSession());
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    int quits = 0;
    QObject::connect(&sim, &BridgeSimServer::quitRequested, &sim, [&] { ++quits; });
    TfrmKestraModule* m = MakeModule();
    m->edtBridgeAddress->setText(QStringLiteral("127.0.0.2"));
    m->edtBridgePort->setText(QString::number(sim.port()));
    m->ckKestraBridge->setChecked(true);
    // Waits for the last command of the start-up sequence, so that none of them can arrive after
    // "$QUIT" and take its place at the end of the list.
    ASSERT_TRUE(WaitFor([&] { return sim.commands().contains(QStringLiteral("$REFRESH PITSTOP")); }));
    // No download address: the installation fails after the old bridge was told to quit.
    m->mnuInstallovixKestraBridge->trigger();
    // The module has already let go of the connection by now, so the command must have been
    // written out before the socket was closed. It must also come just once.
    ASSERT_TRUE(WaitFor([&] { return quits == 1; }));
    EXPECT_EQ(sim.commands().back(), QStringLiteral("$QUIT"));
    EXPECT_FALSE(m->ckKestraBridge->isChecked());
    EXPECT_EQ(m->Link->KestraBridgeClient->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(Messages.size(), 1);
    // The timer was stopped in MakeModule and runs again although the installation failed. The box
    // above is left unchecked, so its ticks do not connect to the bridge that was told to quit.
    EXPECT_TRUE(m->Link->tmrStatus->isActive());
}
