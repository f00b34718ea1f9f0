// The track from the fake bridge in the whole program with the feed
// simulator's map files loaded: the bridge window opened from File > "Kestra
// Bridge", the track defined from the bridge's objects, the map's outline
// re-based on a new control line at the display tick after the definition,
// and what a client of the output feed server then gets of the track.
#include "WholeProgram.h"
#include "main/OwnFolders.h"
#include "bridge/ui/BridgeDecoded.h"

#include "bridge/BridgeServers.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "bridge/ui/KestraRunPanel.h"
#include "bridgesim/BridgeSim.h"
#include "feedsim/MapWriter.h"
#include "feedsim/RaceGenerator.h"
#include "model/Registry.h"
#include "shell/KestraBridgeHooks.h"
#include "util/IniFile.h"

#include <QAction>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QThread>

using lv::bridgesim::BridgeSimServer;

namespace {

class BridgeTrackMap : public WholeProgram {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        UseOwnFolders(Folder);
        options.cars = 3;
        options.laps = 3;
        options.sections = 3;
        options.weather = false;
    }
    void TearDown() override
    {
        if (frmKestraModule)
            frmKestraModule->ckKestraBridge->setChecked(false);
        if (KestraBridgeHooks.Destroy)
            KestraBridgeHooks.Destroy();
        KestraBridgeHooks = {};
        WholeProgram::TearDown();
    }

    // The generated track's map files, and the output feed server on a port
    // the system picks when it listens (port 0; the test reads it back), both
    // through the settings file the program reads.
    void WriteSettings()
    {
        const lv::feedsim::RaceGenerator gen(options);
        QString error;
        EXPECT_TRUE(lv::feedsim::writeTrackMap(gen.track(), Folder + QStringLiteral("maps"), &error)) << error.toStdString();
        lv::IniFile ini(lv::SettingsBaseName + QStringLiteral(".ini"));
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("Path"), Folder + QStringLiteral("maps/"));
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("filename"), QStringLiteral("map.csv"));
        ini.writeBool(QStringLiteral("frmKestraModule"), QStringLiteral("ckZevlo"), true);
        ini.writeString(QStringLiteral("frmKestraModule"), QStringLiteral("edtZevloServerPort"), QStringLiteral("0"));
        EXPECT_TRUE(ini.updateFile());
    }

    lv::feedsim::GeneratorOptions options;
};

// The loop id the fake bridge gives a timing line of the generated track.
QByteArray LoopId(const lv::feedsim::TrackLayout& track, const char* name)
{
    for (size_t i = 0; i < track.lines.size(); ++i)
        if (track.lines[i].name == name)
            return QByteArray::number(51 + qlonglong(i));
    return {};
}

// The fields of the last line of that tag a client got, split at the feed's separator.
QStringList LastRecord(const QByteArray& data, const QByteArray& tag)
{
    QByteArray last;
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.startsWith(tag))
            last = line;
    }
    return QString::fromLatin1(last).split(QChar(0xA6));
}

} // namespace

TEST_F(BridgeTrackMap, BridgeTrackRebasesTheOutlineAtTheNextTickAndReachesTheOutputFeed)
{
    WriteSettings();
    const lv::bridgesim::BridgeObjects objects = lv::bridgesim::objectsFromSession(options);
    BridgeSimServer sim(objects);
    // Not 127.0.0.1: there the window would start a bridge program of its own.
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));

    TfrmMain* w = Start();
    ASSERT_TRUE(frmCarTracker);
    ASSERT_GE(TrackPoints.size(), 4000u);
    ASSERT_EQ(LiveTrackData.ControlLine, QStringLiteral("SF"));
    KestraBridgeHooks.Create(); // as the program block does, after the main window
    ASSERT_TRUE(frmKestraModule);
    QAction* item = w->menus().item(QStringLiteral("mnuKestraBridge"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F10));
    item->trigger();
    TfrmKestraModule* m = frmKestraModule;
    ASSERT_TRUE(m->isVisible());
    ASSERT_TRUE(m->Link->Output && m->Link->Output->ZevloServer().isListening());
    lv::ClientHub& output = m->Link->Output->ZevloServer();
    ASSERT_NE(output.serverPort(), 0);

    // Connected: the decoders define the track from the bridge's objects.
    m->edtBridgeAddress->setText(QStringLiteral("127.0.0.2"));
    m->edtBridgePort->setText(QString::number(sim.port()));
    m->ckKestraBridge->setChecked(true);
    const lv::feedsim::RaceGenerator gen(options);
    const lv::feedsim::TrackLayout& track = gen.track();
    const auto everySection = [&] {
        for (const lv::feedsim::TrackSection& s : track.sections) {
            if (GetSectionIndex(QString::fromStdString(s.name)) < 0)
                return false;
        }
        return true;
    };
    // The track defined, and every byte the bridge sent arrived and decoded
    // before the line the test hands in below.
    ASSERT_TRUE(WaitFor([&] {
        return m->Link->activeRunId != 0 && everySection() && LiveTrackData.ControlLine == QLatin1String("SF")
               && BridgeDecodedAll(sim, *m->Link);
    })) << LiveTrackData.Sections.length() << " sections, control line " << LiveTrackData.ControlLine.toStdString()
        << ", " << m->Link->decodedbytes.load() << " of " << m->Link->inbytes << " bytes decoded, "
        << sim.bytesSent() << " sent";

    // Where the map draws line T1 now.
    const int32_t t1 = GetTimeLineIndex(QStringLiteral("T1"), false);
    ASSERT_GE(t1, 0);
    const int s = int(LiveTrackData.TimeLines[t1].LapDistance);
    ASSERT_GT(s, 0);
    const TTrackPointList before = TrackPoints;
    ASSERT_LT(size_t(s), before.size());

    const std::vector<QPoint> screenBefore = frmCarTracker->View.TrackScreenPoints;
    ASSERT_EQ(screenBefore.size(), before.size());

    // A solution counting laps at T1: its definition checks the control lines
    // with the map, which re-bases the outline on T1 at once; the pass's
    // change notice has the map draw the track again at its next frame.
    const QByteArray solution = "*Kestra.Data.TrackSolution:{\"Id\":41,\"TrackId\":21,\"Name\":\"Road\",\"Length\":"
        + QByteArray::number(track.lengthMiles) + ",\"Active\":true,\"LapCounter\":[" + LoopId(track, "T1") + ","
        + LoopId(track, "SFP") + "]}\r\n";
    m->Link->KestraBridgeClientDataAvailable(solution);
    // A pass leaves its lines waiting while the database writers catch up
    // with their queues: passes run until the line is decoded, without the
    // event loop, so no display tick comes between (and no byte of the
    // bridge's arrives).
    const int64_t handedIn = sim.bytesSent() + solution.size();
    const auto waiting = [&] { return m->Link->inbytes != handedIn || m->Link->decodedbytes.load() != m->Link->inbytes; };
    QElapsedTimer decoding;
    decoding.start();
    m->Link->KestraBridgeMessageThreadRun();
    while (waiting() && decoding.elapsed() < lvtest::kWaitLimitMs) {
        QThread::msleep(1);
        m->Link->KestraBridgeMessageThreadRun();
    }
    ASSERT_FALSE(waiting()) << "the solution was not decoded";
    EXPECT_EQ(LiveTrackData.ControlLine, QStringLiteral("T1"));
    EXPECT_EQ(LiveTrackData.StartLine, QStringLiteral("T1"));
    ASSERT_EQ(TrackPoints.size(), before.size());
    EXPECT_EQ(TrackPoints[0].X, before[size_t(s)].X);
    EXPECT_EQ(TrackPoints[0].Y, before[size_t(s)].Y);
    EXPECT_LT(TrackPoints[1].LapDistance, 2.0);
    EXPECT_EQ(GpsReferenceIndex, int(before.size()) - s);
    EXPECT_TRUE(frmCarTracker->RedrawTrack);
    ASSERT_TRUE(WaitFor([] { return !frmCarTracker->RedrawTrack; }));
    // Drawn from T1 on: the outline's first point on screen is where T1 was.
    ASSERT_EQ(frmCarTracker->View.TrackScreenPoints.size(), before.size());
    EXPECT_EQ(frmCarTracker->View.TrackScreenPoints[0], screenBefore[size_t(s)]);

    // A client of the output feed: after "Define Track" the periodic refresh
    // tells it the track with every section and the lines, T1 the control line.
    QTcpSocket client;
    QByteArray received;
    qint64 written = 0;
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    QObject::connect(&output, &lv::ClientHub::bytesWritten, &client, [&](lv::ClientHub::ClientId, qint64 n) { written += n; });
    client.connectToHost(QHostAddress::LocalHost, output.serverPort());
    // The whole greeting (queued as the connection was taken, before its
    // first byte came) received: nothing waits for the client and every byte
    // handed to the network has arrived.
    ASSERT_TRUE(WaitFor([&] {
        return received.contains("$V") && output.clientCount() == 1 && output.bytesWaiting(output.clientIds().front()) == 0
               && received.size() == written;
    })) << received.size() << " of " << written << " bytes";
    received.clear();
    m->RunPanel->btnDefineTrack->click();
    m->Link->Output->tmrRefreshTimer();
    ASSERT_TRUE(WaitFor([&] { return received.contains("$U"); }));
    const QStringList t = LastRecord(received, "$T");
    ASSERT_GE(t.size(), 8);
    EXPECT_EQ(t[4], LiveTrackData.TrackName);
    // Four fields a section from the ninth on: name, inches, start and end line.
    QStringList listed;
    for (int i = 8; i + 3 < t.size(); i += 4)
        listed << t[i];
    ASSERT_EQ(listed.size(), LiveTrackData.Sections.length());
    for (int i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i], LiveTrackData.Sections[i].Name);
    for (const lv::feedsim::TrackSection& sec : track.sections)
        EXPECT_TRUE(listed.contains(QString::fromStdString(sec.name))) << sec.name << " in " << listed.join(u',').toStdString();
    const QStringList u = LastRecord(received, "$U");
    EXPECT_TRUE(u.contains(QStringLiteral("T1*"))) << u.join(u',').toStdString();
}
