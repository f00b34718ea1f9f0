// A feed client joining the bridge module's output feed server: the session of
// 60 cars with 800 stored laps each (one "$C" line per lap) is built and handed
// to the socket on the interface thread (goal: under 200 ms, so a client
// joining never stalls the windows), and the time from connecting until a
// client on loopback has read all of it. The best and the median of 7 joins;
// and one "$C" record built on its own, as a live lap sends it.
// Output: "name<TAB>value<TAB>unit" lines.

#include "BenchIngest.h"

#include "bridge/BridgeServers.h"
#include "model/Globals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr int kCars = 60;
constexpr int kLaps = 800;

void FillSession()
{
    LiveSessionInfo.SessionCode = QStringLiteral("R1.L");
    LiveSessionInfo.TimeResolution = 10;
    LiveTrackData.TrackName = QStringLiteral("Lapvane Raceway");
    LiveTrackData.TrackLength = 2.5;
    for (int i = 0; i < 10; ++i) {
        TSectionData s;
        s.Name = QStringLiteral("S") + QString::number(i + 1);
        s.Length = 0.25;
        s.StartLine = QStringLiteral("T") + QString::number(i);
        s.EndLine = QStringLiteral("T") + QString::number(i + 1);
        LiveTrackData.Sections.append(s);
    }
    LiveTrackData.SectionCount = 10;
    TFlagInfo flag;
    flag.Id = 1;
    flag.TrackStatus = QStringLiteral("G");
    FlagList.append(flag);
    LiveCompetitors.setLength(kCars);
    for (int i = 0; i < kCars; ++i) {
        TCompetitorInfo& c = LiveCompetitors[i];
        c.CarNumber = QString::number(i + 1);
        c.TransponderID = 100000 + i;
        c.DriverName = QStringLiteral("Driver ") + QString::number(i + 1);
        c.DriverIds.append(QStringLiteral("GTP"));
        c.DriverIds.append(QStringLiteral("Team ") + QString::number(i % 12));
        c.ResultId = 5000 + i;
        c.Laps = kLaps;
        c.Rank = i + 1;
        c.ElapsedTime = int64_t(kLaps) * 900000 + i * 1234;
        c.LastLapTime = 901234;
        c.BestLapTime = 895678;
        c.Status = QStringLiteral("Active");
        c.TrackStatus = QStringLiteral("G");
        c.LapTimes.setLength(kLaps);
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FillSession();

    TKestraOutput out;
    out.tmrRefresh()->stop();
    out.tmrHeartbeat()->stop();
    out.edtZevloServerPort = QStringLiteral("0");
    out.ckZevlo = true;
    out.ApplyServerSwitches();
    if (!out.ZevloServer().isListening()) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(out.ZevloServer().errorString()));
        return 1;
    }

    std::vector<double> bursts;
    std::vector<double> reads;
    qint64 bytes = 0;
    for (int round = 0; round < 7; ++round) {
        QTcpSocket client;
        qint64 got = 0;
        bool done = false;
        QByteArray tail;
        QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] {
            const QByteArray data = client.readAll();
            got += data.size();
            tail = (tail + data).right(1024);
            // The weather record is the last line of the join.
            const qsizetype lastLine = tail.lastIndexOf('\n', tail.size() - 2) + 1;
            done = tail.endsWith("\r\n") && tail.mid(lastLine).startsWith("$W");
        });
        QElapsedTimer wall;
        wall.start();
        client.connectToHost(QStringLiteral("127.0.0.1"), out.ZevloServer().serverPort());
        while (!done && wall.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        reads.push_back(double(wall.nsecsElapsed()) / 1e6);
        bytes = got;
        client.abort();
        QCoreApplication::processEvents();
    }

    // The burst alone, as the connect handler runs it, to a connected client.
    QTcpSocket sink;
    QObject::connect(&sink, &QTcpSocket::readyRead, &sink, [&sink] { sink.readAll(); });
    sink.connectToHost(QStringLiteral("127.0.0.1"), out.ZevloServer().serverPort());
    while (out.ZevloServer().clientCount() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const lv::ClientHub::ClientId id = out.ZevloServer().clientIds().first();
    for (int round = 0; round < 7; ++round) {
        while (out.ZevloServer().bytesWaiting(id) > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer t;
        t.start();
        out.ZevloServerClientConnect(id);
        bursts.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    // One "$C" record built, as a live lap sends it.
    std::vector<double> records;
    qsizetype built = 0;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer t;
        t.start();
        for (const TCompetitorInfo& car : std::as_const(LiveCompetitors)) {
            for (int lap = 0; lap < 100; ++lap)
                built += ZevloCompletedLap(LiveSessionInfo, car).size();
        }
        records.push_back(double(t.nsecsElapsed()) / (kCars * 100.0));
    }
    if (built == 0)
        return 1;

    std::printf("%d cars x %d laps: %lld bytes per join\n", kCars, kLaps, static_cast<long long>(bytes));
    lv::bench::PrintFigure("bridge_output_connect_burst_best", *std::min_element(bursts.begin(), bursts.end()), "ms");
    lv::bench::PrintFigure("bridge_output_connect_burst_median", Median(bursts), "ms");
    lv::bench::PrintFigure("bridge_output_completed_lap_record_median", Median(records), "ns");
    lv::bench::PrintFigure("bridge_output_client_read_all_median", Median(reads), "ms");
    lv::bench::PrintFigure("bridge_output_burst_mb", double(bytes) / 1e6, "MB");
    return 0;
}
