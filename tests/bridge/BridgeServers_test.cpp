// The bridge module's output servers on 127.0.0.1: what a feed client and a
// track client receive, the refreshes and heartbeats, slow and refused clients.

#include "feed/RelayTestSupport.h"

#include "bridge/BridgeServers.h"
#include "feed/FeedProcessor.h"
#include "feed/FeedText.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "platform/Database.h"
#include "util/DateTime.h"

#include <QTimer>

namespace {

using namespace lv::feedsim;

// The lines of a client's data, CR LF cut off; an unfinished last line is left out.
QList<QByteArray> Lines(const QByteArray& data)
{
    // Splitting yields at least one piece even for empty data, so removeLast() has something to
    // take. Data ending in LF gives an empty last piece and a cut-off line gives its fragment:
    // "a\r\nb" becomes "a\r" and "b", and only "a" is returned.
    QList<QByteArray> lines = data.split('\n');
    lines.removeLast();
    for (QByteArray& l : lines) {
        EXPECT_TRUE(l.endsWith('\r'));
        l.chop(1);
    }
    return lines;
}

QList<QByteArray> Fields(const QByteArray& line)
{
    // The separator is the single byte 0xA6. The tag counts as field 0, so "$F\xA6U" gives "$F" at
    // 0 and "U" at 1, and the field numbers in the tests below follow from that.
    return line.split('\xA6');
}

QByteArray Tag(const QByteArray& line)
{
    return line.left(2);
}

// A server object with its timers stopped (the tests run them by hand) and the
// feed server on a port of the system's choice.
struct Output {
    TKestraOutput out;
    QStringList notes;

    Output()
    {
        // A refresh or heartbeat fired by the clock would slip lines in between those a test
        // compares exactly.
        out.tmrRefresh()->stop();
        out.tmrHeartbeat()->stop();
        // The tests must ask the server for its port once it listens, as "0" is only the request
        // for a free one.
        out.edtZevloServerPort = QStringLiteral("0");
        out.edtVantelServerPort = QStringLiteral("0");
        QObject::connect(&out, &TKestraOutput::Note, &out, [this](const QString& t) { notes << t; });
    }
    quint16 StartZevlo()
    {
        // Setting the switch opens nothing by itself; ApplyServerSwitches() brings the server in
        // line with it. The port is read last because it is known only when the server listens.
        out.ckZevlo = true;
        out.ApplyServerSwitches();
        EXPECT_TRUE(out.ZevloServer().isListening()) << out.ZevloServer().errorString().toStdString();
        return out.ZevloServer().serverPort();
    }
};

// Waits until the client's data ends with a line of that tag.
bool WaitForLine(CollectingClient& c, const QByteArray& tag, int timeoutMs = lvtest::kWaitLimitMs)
{
    // Only the last complete line counts. A wait returns at once if older data already ends with
    // that tag, so a test must wait for a tag other than the one the client's data ends with at
    // that moment.
    return WaitFor(
        [&] {
            const QList<QByteArray> lines = Lines(c.data);
            return !lines.isEmpty() && lines.last().startsWith(tag);
        },
        timeoutMs);
}

// MakeSession() writes straight into the global live model, with no feed involved. A server
// started afterwards describes that model to each client that connects.
class BridgeServers : public SessionFeedTest {
protected:
    // cars with laps each, one flag period when asked.
    void MakeSession(int cars, int laps, bool flag)
    {
        InitSessionInfo();
        LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
        LiveTrackData.TrackName = QStringLiteral("Ring");
        LiveTrackData.TrackLength = 2.5;
        TSectionData s1;
        s1.Name = QStringLiteral("S1");
        s1.Length = 0.5;
        s1.StartLine = QStringLiteral("SF");
        s1.EndLine = QStringLiteral("T1");
        LiveTrackData.Sections.append(s1);
        LiveTrackData.SectionCount = 1;
        for (int i = 0; i < cars; ++i) {
            // Cars are numbered "10", "11" and so on. The index check holds only when the
            // competitor list was empty before, so a test that builds a second session has to
            // renew the model first.
            const int32_t index = FindOrAddCompetitor(QString::number(10 + i), -1, true);
            ASSERT_EQ(index, i);
            TCompetitorInfo& c = LiveCompetitors[index];
            c.ResultId = 100 + i;
            // Laps is used as an index into LapTimes, which counts from 0. With 3 stored laps it
            // is 2, the last one; setting it to 3 points past the end, which the refresh test
            // uses.
            c.Laps = laps - 1;
            c.TransponderID = 1000 + i;
            for (int lap = 1; lap <= laps; ++lap) {
                TLapTimes t;
                t.Lap = lap;
                TSectionTimes s;
                s.SectionName = QStringLiteral("S1");
                s.Lap = lap;
                s.SectionTime = lap == 2 ? 0 : 30000; // a time of 0 is never re-served
                t.Sections.append(s);
                TCrossingInfo x;
                x.TimeLine = QStringLiteral("SF");
                x.TOD = lap;
                x.ElapsedTime = lap * 90000;
                t.Crossings.append(x);
                c.LapTimes.append(t);
            }
        }
        // Two periods with different Ids, so that a test can tell that the last one is sent and
        // not the first.
        if (flag) {
            TFlagInfo f;
            f.Id = 1;
            f.TrackStatus = QStringLiteral("G");
            FlagList.append(f);
            f.Id = 2;
            f.TrackStatus = QStringLiteral("Y");
            FlagList.append(f);
        }
    }
};

TEST_F(BridgeServers, FeedClientGetsTheSessionInOrderAfterTheBanner)
{
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        Renew();
        MakeSession(3, 10, flag);
        Output o;
        const quint16 port = o.StartZevlo();
        CollectingClient c;
        c.Connect(port);
        // "$W" closes the greeting, so once it is the last line the whole session has arrived and
        // can be compared.
        ASSERT_TRUE(WaitForLine(c, "$W"));
        const QList<QByteArray> lines = Lines(c.data);
        QList<QByteArray> tags;
        for (const QByteArray& l : lines.mid(1))
            tags << Tag(l);
        QList<QByteArray> want = {"$V", "$R", "$T", "$U"};
        if (flag)
            want << "$F";
        // Three cars with one "$E" and ten "$C" each make 33 lines. With the banner, four track
        // and session lines, the flag and the closing "$W" that is 40, or 39 without a flag.
        for (int car = 0; car < 3; ++car) {
            want << "$E";
            for (int lap = 0; lap < 10; ++lap)
                want << "$C";
        }
        want << "$W";
        EXPECT_EQ(lines.value(0), QByteArray("Ovix Zevlo Server"));
        EXPECT_EQ(tags, want);
        if (flag)
            EXPECT_EQ(Fields(lines[5]).value(2), QByteArray("2")); // the last flag period
        // The same "$C" line for every stored lap of a car.
        const qsizetype first = lines.indexOf(lines.value(flag ? 7 : 6));
        EXPECT_EQ(lines.mid(first, 10).count(lines[first]), 10);
    }
}

// The whole road: the feed simulator -> the input thread and the model -> the
// feed server -> a test client. The hex fields read back as the model's values.
TEST_F(BridgeServers, SimulatedRaceIsReservedAsRecordsThatReadBack)
{
    GeneratorOptions options;
    options.cars = 6;
    options.sections = 4;
    options.durationHours = 0.12;
    options.seed = 5;
    RaceGenerator reference(options);
    // The same options and seed make the same race, so the length of this private copy tells how
    // many bytes the server will send and when the input is complete.
    const qsizetype streamSize = qsizetype(reference.generateAll().size());

    FeedServer server;
    server.setGenerator(options, 0);
    ASSERT_TRUE(server.start());
    TInputThread thread;
    thread.SetPrimary(QStringLiteral("127.0.0.1"), QString::number(server.port()));
    thread.PassIntervalMs = 50;
    thread.IdleTimeout = 100;
    TFeedProcessor processor(gear);
    processor.SetInputThread(&thread);
    qsizetype received = 0;
    QObject::connect(&thread, &TInputThread::LinesReceived, &thread,
                     [&received](const QByteArray& lines) { received += lines.size(); });
    thread.Resume();
    // The condition does work besides testing: each poll runs one pass of the input timer by hand,
    // and the race is complete when the counted bytes reach the reference length.
    const bool all = WaitFor(
        [&] {
            processor.ProcessInputTimer();
            return received >= streamSize;
        },
        60000);
    // Stopped before the result is asserted, because a failed ASSERT leaves the test at once and
    // would leave the thread running.
    thread.Stop();
    ASSERT_TRUE(all);
    // Works off what is still buffered. The bound of 1000 passes keeps a buffer that does not
    // shrink from hanging the test.
    for (int i = 0; i < 1000 && InputBuffer.size() >= 5; ++i)
        processor.ProcessInput();
    ASSERT_GT(LiveCompetitors.length(), 0);
    ASSERT_FALSE(FlagList.isEmpty());

    Output o;
    // The server starts after the race has been worked off, so the greeting shows the final model
    // and can be compared with it field by field.
    const quint16 port = o.StartZevlo();
    EXPECT_EQ(o.out.ZevloServer().serverAddress(), QHostAddress(QHostAddress::LocalHost));
    CollectingClient c;
    c.Connect(port);
    ASSERT_TRUE(WaitForLine(c, "$W"));
    const QList<QByteArray> lines = Lines(c.data);
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], QByteArray("Ovix Zevlo Server"));
    EXPECT_EQ(Tag(lines[1]), QByteArray("$V"));
    EXPECT_EQ(Tag(lines[2]), QByteArray("$R"));
    EXPECT_EQ(Fields(lines[2]).value(3), FeedFromQString(LiveSessionInfo.SessionCode));
    EXPECT_EQ(Tag(lines[3]), QByteArray("$T"));
    EXPECT_EQ(FeedHex32(Fields(lines[3]).value(7)), LiveTrackData.SectionCount);
    EXPECT_EQ(Tag(lines[4]), QByteArray("$U"));
    EXPECT_EQ(FeedHex32(Fields(lines[4]).value(7)), LiveTrackData.TimeLines.length());
    const QList<QByteArray> flag = Fields(lines[5]);
    EXPECT_EQ(flag.value(0), QByteArray("$F"));
    EXPECT_EQ(FeedHex32(flag.value(2)), FlagList.last().Id);
    EXPECT_EQ(FeedHex32(flag.value(6)), FlagList.last().GreenTime);

    int at = 6;
    for (const TCompetitorInfo& car : std::as_const(LiveCompetitors)) {
        SCOPED_TRACE(car.CarNumber.toStdString());
        // value() gives an empty line past the end, so output that is too short fails the tag
        // check instead of reading out of range.
        const QList<QByteArray> e = Fields(lines.value(at++));
        ASSERT_EQ(e.value(0), QByteArray("$E"));
        EXPECT_EQ(e.value(4), FeedFromQString(car.CarNumber));
        EXPECT_EQ(FeedHex32(e.value(5)), car.TransponderID);
        EXPECT_EQ(FeedHex32(e.value(8)), car.DriverIds.length());
        ASSERT_GT(car.LapTimes.length(), 0);
        for (int lap = 0; lap < car.LapTimes.length(); ++lap) {
            const QList<QByteArray> f = Fields(lines.value(at++));
            ASSERT_EQ(f.value(0), QByteArray("$C"));
            // The count includes the tag. It must be asserted before the fields are indexed
            // directly, up to 21 below.
            ASSERT_EQ(f.size(), 25);
            // Two hex numbers joined without a separator: the ResultId, then Laps in four digits.
            // ResultId 100 with Laps 2 reads "640002".
            EXPECT_EQ(f[2], ZevloHex32(car.ResultId) + ZevloHex32(car.Laps, 4));
            EXPECT_EQ(FeedHex32(f[4]), car.Rank);
            EXPECT_EQ(f[5], FeedFromQString(car.CarNumber));
            EXPECT_EQ(FeedHex32(f[7]), car.Laps);
            EXPECT_EQ(FeedHex64(f[8]), car.ElapsedTime);
            EXPECT_EQ(FeedHex64(f[9]), car.LastLapTime);
            EXPECT_EQ(FeedHex64(f[11]), car.BestLapTime);
            EXPECT_EQ(FeedHex64(f[21]), car.PitStops);
        }
    }
    EXPECT_EQ(Tag(lines.value(at++)), QByteArray("$W"));
    // Together with the "$W" check this proves that no line follows the greeting's end and none
    // was skipped.
    EXPECT_EQ(at, lines.size());

    // A live record from a decoder reaches the connected client.
    o.out.SendEntry(LiveCompetitors[0]);
    ASSERT_TRUE(WaitForLine(c, "$E"));
}

// A client that stops reading is dropped once its backlog is full; the other
// client gets every line in order meanwhile, and the server holds no more than
// the backlog for the stalled one.
TEST_F(BridgeServers, StalledFeedClientIsDroppedAndTheOtherKeepsUp)
{
    Output o;
    const qint64 backlog = 256 * 1024;
    o.out.ZevloServer().setMaxClientBacklog(backlog);
    const quint16 port = o.StartZevlo();
    CollectingClient reader;
    reader.Connect(port);
    QTcpSocket stalled;
    // Nobody reads this socket, and Qt stops taking data from the system once its own buffer holds
    // 1024 bytes. The system's buffers then fill up, and the rest has to wait in the server.
    stalled.setReadBufferSize(1024);
    stalled.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Both clients must be known before the ids are fetched, or the waiting bytes of one of them
    // would not be measured.
    ASSERT_TRUE(WaitFor([&] { return o.out.ZevloServer().clientCount() == 2; }));
    ASSERT_TRUE(WaitForLine(reader, "$W"));
    const QList<lv::ClientHub::ClientId> ids = o.out.ZevloServer().clientIds();
    // Starts with the greeting the reader already has. Each line sent later is added with its CR
    // LF, so this is the exact data the reader must end up with.
    QByteArray sent = reader.data;

    qint64 mostWaiting = 0;
    int line = 0;
    // Runs until a client is dropped, but for at least 100 rounds. Those are 10000 lines of up to
    // 209 bytes, about 2 MB against a backlog of 256 KB. The limit of 4000 rounds ends the loop if
    // no client is ever dropped.
    for (int round = 0; round < 4000 && (o.out.ZevloServer().clientsDropped() == 0 || round < 100); ++round) {
        for (int i = 0; i < 100; ++i, ++line) {
            const QByteArray l = "$H" + QByteArray(1, '\xA6') + QByteArray::number(line) + QByteArray(200, 'x');
            o.out.SendFeedLine(l);
            sent += l + "\r\n";
        }
        // Measured after the burst and before events run, when the queues are longest.
        for (lv::ClientHub::ClientId id : ids)
            mostWaiting = std::max(mostWaiting, o.out.ZevloServer().bytesWaiting(id));
        // The sockets only move data when this thread handles events; without this the reader
        // would fall behind as well.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(o.out.ZevloServer().clientsDropped(), 1);
    EXPECT_LE(mostWaiting, backlog);
    ASSERT_TRUE(WaitFor([&] { return reader.data.size() >= sent.size(); }));
    // On a mismatch this prints the first difference instead of two buffers of some megabytes.
    EXPECT_TRUE(reader.data == sent) << FirstDifference(reader.data, sent);
    EXPECT_EQ(o.out.ZevloServer().clientCount(), 1);
    EXPECT_EQ(o.notes.filter(QStringLiteral("Zevlo Server client 127.0.0.1 dropped: ")).size(), 1)
        << o.notes.join('\n').toStdString();
}

// Outside the allowed list a peer is refused before it gets anything; what a
// client sends is read and dropped.
TEST_F(BridgeServers, DisallowedPeerIsRefusedAndClientInputIsIgnored)
{
    Output o;
    o.out.AllowedPeers = QStringLiteral("10.0.0.0/8");
    o.out.ZevloServer().setLoopbackAlwaysAllowed(false);
    const quint16 port = o.StartZevlo();
    CollectingClient refused;
    refused.Connect(port);
    // The refusal can show up in either way, depending on whether the client saw the connection
    // open before it ended.
    ASSERT_TRUE(WaitFor([&] { return refused.closed || refused.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(refused.data.isEmpty());
    EXPECT_EQ(o.out.ZevloServer().clientCount(), 0);
    EXPECT_EQ(o.notes.filter(QStringLiteral("Zevlo Server: connection from 127.0.0.1 refused")).size(), 1);

    o.out.AllowedPeers = QStringLiteral("10.0.0.0/8, 127.0.0.1");
    o.out.toggleZevlo();
    CollectingClient talker;
    // Asked for again, since with port "0" a server that opens anew may get a different one.
    talker.Connect(o.out.ZevloServer().serverPort());
    ASSERT_TRUE(WaitForLine(talker, "$W"));
    const QByteArray talk = QByteArray(300000, 'z') + "\r\n$GETSESSION\r\n";
    // The talk is 300015 bytes: a long run without a line end, then a line that looks like a
    // command. The byte counter shows when the server has read all of it.
    const qint64 readBefore = o.out.ZevloServer().bytesRead();
    talker.socket.write(talk);
    ASSERT_TRUE(WaitFor([&] { return o.out.ZevloServer().bytesRead() - readBefore == talk.size(); }));
    talker.data.clear();
    // The escape ends after A6 because U is no hex digit; a letter from A to F there would be read
    // as part of it.
    o.out.SendFeedLine("$F\xA6U");
    ASSERT_TRUE(WaitForLine(talker, "$F"));
    EXPECT_EQ(talker.data, QByteArray("$F\xA6U\r\n"));
    EXPECT_FALSE(talker.closed);
}

// A second track client makes the first receive the track message again.
TEST_F(BridgeServers, EveryTrackClientGetsTheMessageWhenOneConnects)
{
    MakeSession(1, 1, false);
    Output o;
    o.out.ckVantelServer = true;
    o.out.ApplyServerSwitches();
    ASSERT_TRUE(o.out.VantelServer().isListening());
    const quint16 port = o.out.VantelServer().serverPort();
    // Lengths are sent in inches: 2.5 miles x 63360 = 158400 and 0.5 x 63360 = 31680. The count 2
    // covers the "LAP" entry and "S1", although the model holds one section.
    const QByteArray message = R"($T,"Ring","","2.500",2,"LAP","","",158400,"S1","SF","T1",31680)";
    CollectingClient first;
    first.Connect(port);
    // The line end is awaited too, or the exact comparison could run on a message whose CR LF has
    // not arrived yet.
    ASSERT_TRUE(WaitFor([&] { return first.data.endsWith("\r\n") && first.data.contains(message); }));
    EXPECT_EQ(first.data, "Vantel Server\r\n" + message + "\r\n");
    CollectingClient second;
    second.Connect(port);
    ASSERT_TRUE(WaitFor([&] { return first.data.count(message) == 2 && second.data.contains(message); }));
    EXPECT_EQ(first.data, "Vantel Server\r\n" + message + "\r\n" + message + "\r\n");
    EXPECT_EQ(second.data, "Vantel Server\r\n" + message + "\r\n");
}

// The 30 s refresh (track first defined when it has no sections, also without
// a client), the "Refresh" button's order, the heartbeats and their counter.
TEST_F(BridgeServers, RefreshesAndHeartbeats)
{
    Output o;
    int defined = 0;
    o.out.DefineTrack = [&defined] { ++defined; };
    // Runs with the server closed and no sections in the model; the definition must be asked for
    // all the same.
    o.out.tmrRefreshTimer();
    EXPECT_EQ(defined, 1);

    MakeSession(2, 3, true);
    const quint16 port = o.StartZevlo();
    CollectingClient c;
    c.Connect(port);
    ASSERT_TRUE(WaitForLine(c, "$W"));
    // Joins the tags without their "$", so "VRTUF" stands for five lines. The start offset has to
    // lie on a line boundary, which it does when taken after a completed wait.
    auto tagsAfter = [&c](qsizetype from) {
        QByteArray tags;
        for (const QByteArray& l : Lines(c.data.mid(from)))
            tags += Tag(l).mid(1);
        return tags;
    };

    qsizetype mark = c.data.size();
    o.out.tmrRefreshTimer();
    ASSERT_TRUE(WaitForLine(c, "$F"));
    EXPECT_EQ(tagsAfter(mark), QByteArray("VRTUF"));
    EXPECT_EQ(defined, 1); // the track has sections now

    mark = c.data.size();
    o.out.ckRefreshE = true;
    LiveCompetitors[1].Laps = 3; // no stored lap at that index: no "$C"
    o.out.tmrRefreshTimer();
    // The whole sequence is awaited, since a wait for "$E" could already end at the first car's
    // line.
    ASSERT_TRUE(WaitFor([&] { return tagsAfter(mark) == "VRTUFECE"; })) << tagsAfter(mark).toStdString();
    const QList<QByteArray> lines = Lines(c.data.mid(mark));
    EXPECT_EQ(Fields(lines[6]).value(2), QByteArray("640002")); // the first car's lap at index Laps

    mark = c.data.size();
    o.out.btnRefreshZevloClick();
    // Per car: $E, per lap $C and its sections (lap 2's time is 0), then every crossing.
    ASSERT_TRUE(WaitForLine(c, "$W"));
    EXPECT_EQ(tagsAfter(mark), QByteArray("VRTUFTU" "ECSCCSLLL" "ECSCCSLLL" "W"));
    const QList<QByteArray> refresh = Lines(c.data.mid(mark));
    // Seven lines come before the cars, then "$E" at 7 and "$C" at 8, which puts the first "$S" at
    // 9.
    EXPECT_EQ(Fields(refresh[9]).value(9), QByteArray("0")); // "$S" of lap 1 carries lap 0

    mark = c.data.size();
    o.out.ckRPHeartbeat = true;
    o.out.SendHeartbeatTimer(); // "$H" off: "$X" only, the counter stays
    EXPECT_EQ(o.out.HeartBeatCounter, 0);
    o.out.ckH = true;
    o.out.SendHeartbeatTimer();
    o.out.SendHeartbeatTimer();
    EXPECT_EQ(o.out.HeartBeatCounter, 2);
    ASSERT_TRUE(WaitFor([&] { return tagsAfter(mark) == "XHXHX"; })) << tagsAfter(mark).toStdString();
    const QList<QByteArray> beats = Lines(c.data.mid(mark));
    QList<QByteArray> counters;
    for (const QByteArray& l : beats)
        counters << Fields(l).value(2);
    // "$H" carries the counter before it is raised and the "$X" after it the raised value in 16
    // digits. The first "$X" comes from the call with "$H" off, then the two full beats give 0 and
    // 1, and 1 and 2.
    EXPECT_EQ(counters, (QList<QByteArray>{"0000000000000000", "0", "0000000000000001", "1", "0000000000000002"}));
}

TEST_F(BridgeServers, SwitchedOnlyThroughTheSettings)
{
    Output o;
    lv::IniFile empty;
    // Missing keys take their defaults, which also replace the "0" ports set by Output. Nothing
    // may be opened until the ports are set back to "0".
    o.out.LoadSettings(empty);
    EXPECT_FALSE(o.out.ckZevlo);
    EXPECT_EQ(o.out.edtZevloServerIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(o.out.edtZevloServerPort, QStringLiteral("50003"));
    EXPECT_EQ(o.out.edtVantelServerIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(o.out.edtVantelServerPort, QStringLiteral("50001"));
    EXPECT_EQ(o.out.tmrRefresh()->interval(), 30000);
    EXPECT_EQ(o.out.tmrHeartbeat()->interval(), 1000);

    lv::IniFile ini;
    const QString s = QStringLiteral("frmKestraModule");
    for (const char* key : {"ckZevlo", "ckVantelServer", "ckP", "ckRefreshE", "ckH", "ckRPHeartbeat"})
        ini.writeBool(s, QString::fromLatin1(key), true);
    // The test then does not depend on the default ports being free on the machine.
    ini.writeString(s, QStringLiteral("edtZevloServerPort"), QStringLiteral("0"));
    ini.writeString(s, QStringLiteral("edtVantelServerPort"), QStringLiteral("0"));
    o.out.LoadSettings(ini);
    EXPECT_TRUE(o.out.ckP && o.out.ckRefreshE && o.out.ckH && o.out.ckRPHeartbeat);
    EXPECT_FALSE(o.out.ZevloServer().isListening()); // loading switches nothing
    o.out.ApplyServerSwitches();
    EXPECT_TRUE(o.out.ZevloServer().isListening());
    EXPECT_TRUE(o.out.VantelServer().isListening());
    EXPECT_EQ(o.out.ZevloServer().serverAddress(), QHostAddress(QHostAddress::LocalHost));

    o.out.ckZevlo = false;
    o.out.ApplyServerSwitches();
    EXPECT_FALSE(o.out.ZevloServer().isListening());
    EXPECT_TRUE(o.out.VantelServer().isListening());
    // A bad address leaves the switch on and the server closed; the next tick tries again.
    o.out.ckZevlo = true;
    // The text is kept as it was entered, also through saving and loading, as the check on the
    // second object shows.
    o.out.edtZevloServerIP = QStringLiteral("not an address");
    o.out.ApplyServerSwitches();
    EXPECT_FALSE(o.out.ZevloServer().isListening());
    EXPECT_TRUE(o.out.ckZevlo);

    lv::IniFile saved;
    o.out.SaveSettings(saved);
    TKestraOutput back;
    back.LoadSettings(saved);
    EXPECT_TRUE(back.ckZevlo && back.ckVantelServer && back.ckH);
    EXPECT_EQ(back.edtZevloServerIP, QStringLiteral("not an address"));

    // The banners carry the date and time once the status timer stamps them.
    double now = 0;
    ASSERT_TRUE(TryEncodeDateTime({2026, 5, 3, 9, 4, 5, 0}, now));
    o.out.UpdateBanners(now);
    // The hour has no leading zero, minutes and seconds do. The two banners also differ in the
    // space after the dash.
    EXPECT_EQ(o.out.ZevloServer().banner(), QByteArray("Ovix Zevlo Server -2026-05-03 9:04:05"));
    EXPECT_EQ(o.out.VantelServer().banner(), QByteArray("Vantel Server - 2026-05-03 9:04:05"));
}

// "$W" reads the mirror database's TrackTemperature rows.
TEST(BridgeMirror, TrackTemperatureRowsFromTheMirrorTable)
{
    lv::Database db;
    ASSERT_TRUE(db.openInMemory());
    // A database without the table gives an empty list and not an error.
    EXPECT_TRUE(ReadTrackTemperatureRows(db).isEmpty());
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE \"TrackTemperature\" (Id INTEGER, LoopId INTEGER, LoopName TEXT, "
                                       "Temperature INTEGER, TempFahrenheit REAL, LastTemperatureTime REAL)")));
    // The values are bound in the order of the table's columns.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO \"TrackTemperature\" VALUES (?, ?, ?, ?, ?, ?)"),
                        {1, 7, QStringLiteral("SF"), 400, 1040, 0}));
    const QList<TTrackTemperatureRow> rows = ReadTrackTemperatureRows(db);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].LoopName, QStringLiteral("SF"));
    EXPECT_EQ(rows[0].TempFahrenheit, 1040);
}

} // namespace
