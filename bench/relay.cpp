// Relay of a live feed to 50 clients: a generated 60-car session (10 sections,
// crossings, heartbeats, no telemetry) is served at 10x real time by the feed
// simulator, received by the input thread and repeated by the relay server to
// 50 clients on loopback. The simulator and the clients run in a second
// process, so this process's CPU time is the program's share: the input
// thread's reading and logging plus the relay. Reports that CPU time per
// relayed line. Argument: the session length in hours (default 0.1, which
// plays for 36 s). Output: "name<TAB>value<TAB>unit" lines.

#include "feed/FeedModel.h"
#include "feed/InputThread.h"
#include "feed/RelayServer.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace lv::feedsim;

namespace {

constexpr int kClients = 50;
constexpr double kSpeed = 10;

void Print(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.3f\t%s\n", name, value, unit);
    std::fflush(stdout);
}

double CpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)
        + (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e6;
}

GeneratorOptions Race(double hours)
{
    GeneratorOptions race;
    race.cars = 60;
    race.sections = 10;
    race.durationHours = hours;
    race.seed = 3;
    return race;
}

// The other side: the feed server, then 50 clients of the relay that read
// until each has the greeting and the whole stream.
int RunPeers(double hours, quint16 relayPort)
{
    const GeneratorOptions race = Race(hours);
    qint64 expected = 0;
    {
        RaceGenerator reference(race);
        expected = qint64(reference.generateAll().size()) + qint64(qstrlen(TRelayServer::Greeting)) + 2;
    }
    FeedServer server;
    server.setGenerator(race, kSpeed);
    if (!server.start())
        return 1;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<qint64> received(kClients, 0);
    int done = 0;
    for (int i = 0; i < kClients; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket* s = socket.get();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, i, &received, &done, expected] {
            received[size_t(i)] += s->readAll().size();
            if (received[size_t(i)] == expected) {
                ++done;
                if (done == kClients)
                    QCoreApplication::quit();
            }
        });
        s->connectToHost(QStringLiteral("127.0.0.1"), relayPort);
        clients.push_back(std::move(socket));
    }
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    QTimer::singleShot(int(hours * 3600 * 1000 / kSpeed) + 60000, &server, [] { QCoreApplication::exit(2); });
    const int rc = QCoreApplication::exec();
    return rc == 0 && done == kClients ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--peers"))
        return RunPeers(args[2].toDouble(), quint16(args[3].toUInt()));
    const double hours = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 0.1;

    QTemporaryDir dir;
    ProgramFolder = dir.path() + QStringLiteral("/");
    SettingsBaseName = ProgramFolder + QStringLiteral("bench");
    LogFolder = ProgramFolder + QStringLiteral("logs/");
    QDir().mkpath(LogFolder);

    TRelayServer relay;
    relay.Port = QStringLiteral("0");
    if (!relay.Listen()) {
        std::fprintf(stderr, "relay: %s\n", qPrintable(relay.ErrorString()));
        return 1;
    }
    QProcess peers;
    peers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peers.start(app.applicationFilePath(),
                {QStringLiteral("--peers"), QString::number(hours), QString::number(relay.ServerPort())});
    if (!peers.waitForReadyRead(60000)) {
        std::fprintf(stderr, "the peers did not start\n");
        return 1;
    }
    const quint16 feedPort = quint16(peers.readLine().trimmed().toUInt());
    QElapsedTimer wait;
    wait.start();
    while (relay.ClientCount() < kClients && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (relay.ClientCount() < kClients) {
        std::fprintf(stderr, "only %d clients\n", relay.ClientCount());
        return 1;
    }

    TInputThread thread;
    thread.SetPrimary(QStringLiteral("127.0.0.1"), QString::number(feedPort));
    thread.PassIntervalMs = 200;
    QObject::connect(&thread, &TInputThread::LinesReceived, &relay,
                     [&relay](const QByteArray& lines) { relay.RelayLines(lines); });
    QObject::connect(&peers, &QProcess::finished, &app, [] { QCoreApplication::quit(); });
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    thread.Resume();
    QCoreApplication::exec();
    const double cpu = CpuSeconds() - cpu0;
    const double seconds = double(wall.elapsed()) / 1000.0;
    thread.Stop();
    if (peers.exitCode() != 0) {
        std::fprintf(stderr, "the clients did not get the whole feed (%d)\n", peers.exitCode());
        return 1;
    }
    const double lines = double(relay.LinesRelayed());
    Print("relay_clients", kClients, "clients");
    Print("relay_lines", lines, "lines");
    Print("relay_wall_time", seconds, "s");
    Print("relay_lines_per_second", lines / seconds, "lines/s");
    Print("relay_cpu_time", cpu, "s");
    Print("relay_cpu_per_line", cpu / lines * 1e6, "us/line");
    Print("relay_cpu_per_line_per_client", cpu / lines / kClients * 1e9, "ns/line/client");
    Print("relay_clients_dropped", double(relay.ClientsDropped()), "clients");
    return 0;
}
