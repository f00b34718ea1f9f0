// lapvane-bridgesim: a stand-in for the Kestra bridge program. It serves the
// objects of a generated session or of a bridge log (on 127.0.0.1, or the
// address given) and records the commands it gets, or writes the session as a
// bridge log. A client that subscribes gets the session's live objects in
// time order, as from a live bridge.
//
// Started without options (as the module starts the bridge program), it
// takes its port and record file from LAPVANE_BRIDGESIM_PORT and
// LAPVANE_BRIDGESIM_RECORD, the port defaulting to 23230. A test that must
// know the port before the module starts the bridge hands down a listening
// socket it keeps bound: its descriptor in LAPVANE_BRIDGESIM_FD.

#include "bridgesim/BridgeSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <optional>

using namespace lv::bridgesim;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lapvane-bridgesim"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Fake Kestra bridge for tests and demonstrations"));
    p.addHelpOption();
    p.addOption({QStringLiteral("port"), QStringLiteral("TCP port (0: any free one)"), QStringLiteral("port")});
    p.addOption({QStringLiteral("address"),
                 QStringLiteral("Address to listen on (default 127.0.0.1; another loopback address such as 127.0.0.2 "
                                "is a bridge on another computer as far as Lapvane knows)"),
                 QStringLiteral("address")});
    p.addOption({QStringLiteral("no-live"), QStringLiteral("Send only what is asked for, no live objects after subscribing")});
    p.addOption({QStringLiteral("log"), QStringLiteral("Play this bridge log instead of a generated session"), QStringLiteral("file")});
    p.addOption({QStringLiteral("record"), QStringLiteral("Append every command received to this file"), QStringLiteral("file")});
    p.addOption({QStringLiteral("write-log"), QStringLiteral("Write the generated session as a bridge log and end"), QStringLiteral("file")});
    p.addOption({QStringLiteral("cars"), QStringLiteral("Cars of the generated session"), QStringLiteral("n")});
    p.addOption({QStringLiteral("laps"), QStringLiteral("Laps of the generated race"), QStringLiteral("n")});
    p.addOption({QStringLiteral("seed"), QStringLiteral("Seed of the generated session"), QStringLiteral("n")});
    p.process(app);

    lv::feedsim::GeneratorOptions options;
    options.cars = 10;
    options.laps = 20;
    // Telemetry goes out once a second per car.
    options.telemetry = true;
    options.telemetryHz = 1;
    if (p.isSet(QStringLiteral("cars")))
        options.cars = std::clamp(p.value(QStringLiteral("cars")).toInt(), 1, 500);
    if (p.isSet(QStringLiteral("laps")))
        options.laps = std::clamp(p.value(QStringLiteral("laps")).toInt(), 1, 100000);
    if (p.isSet(QStringLiteral("seed")))
        options.seed = p.value(QStringLiteral("seed")).toULongLong();

    // The session as the options say: a bridge log, or a generated one.
    auto objects = [&]() -> std::optional<BridgeObjects> {
        if (!p.isSet(QStringLiteral("log")))
            return objectsFromSession(options);
        QFile f(p.value(QStringLiteral("log")));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "lapvane-bridgesim: cannot read %s\n", qPrintable(f.fileName()));
            return std::nullopt;
        }
        return objectsFromLog(f.readAll());
    };
    if (p.isSet(QStringLiteral("write-log"))) {
        const std::optional<BridgeObjects> session = objects();
        QFile f(p.value(QStringLiteral("write-log")));
        if (!session || !f.open(QIODevice::WriteOnly) || f.write(logOf(*session)) < 0) {
            std::fprintf(stderr, "lapvane-bridgesim: cannot write %s\n", qPrintable(f.fileName()));
            return 2;
        }
        return 0;
    }

    const QByteArray envPort = qgetenv("LAPVANE_BRIDGESIM_PORT");
    const int port = p.isSet(QStringLiteral("port")) ? p.value(QStringLiteral("port")).toInt()
        : envPort.isEmpty()                          ? 23230
                                                     : envPort.toInt();
    QHostAddress address(QHostAddress::LocalHost);
    if (p.isSet(QStringLiteral("address")) && !address.setAddress(p.value(QStringLiteral("address")))) {
        std::fprintf(stderr, "lapvane-bridgesim: not an address: %s\n", qPrintable(p.value(QStringLiteral("address"))));
        return 2;
    }
    // Listening first, as a bridge that starts opens its port at once; what a
    // client sends meanwhile is answered once the session is made.
    BridgeSimServer server {BridgeObjects {}};
    server.setLiveStream(!p.isSet(QStringLiteral("no-live")));
    const QString record = p.isSet(QStringLiteral("record")) ? p.value(QStringLiteral("record"))
                                                             : QString::fromLocal8Bit(qgetenv("LAPVANE_BRIDGESIM_RECORD"));
    server.setRecordFile(record);
    const QByteArray envFd = qgetenv("LAPVANE_BRIDGESIM_FD");
    const bool listening = !envFd.isEmpty() ? server.adopt(qintptr(envFd.toLongLong()))
                                            : port >= 0 && port <= 65535 && server.start(quint16(port), address);
    if (!listening) {
        std::fprintf(stderr, "lapvane-bridgesim: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::optional<BridgeObjects> session = objects();
    if (!session)
        return 2;
    server.setObjects(std::move(*session));
    QObject::connect(&server, &BridgeSimServer::quitRequested, &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    std::printf("listening on %s:%u\n", qPrintable(address.toString()), unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
