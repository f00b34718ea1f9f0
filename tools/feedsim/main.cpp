// lapvane-feedsim: serves a generated session or a session log file as a
// timing-and-scoring feed on TCP, or writes a generated session to a log file.

#include "feedsim/FeedServer.h"
#include "feedsim/MapWriter.h"
#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>

#include <cstdio>

using namespace lv::feedsim;

namespace {

// Lets main() report and leave in one statement, `return fail(...)`: the message goes to stderr
// and the result 2 becomes the exit code.
int fail(const QString &text)
{
    std::fprintf(stderr, "lapvane-feedsim: %s\n", qPrintable(text));
    return 2;
}

// An option that was not given counts as success and leaves `out` alone, so the value the caller
// put there beforehand is the default. On failure `out` is also unchanged and `error` holds the
// message. Both bounds are inclusive.
bool readInt(const QCommandLineParser &p, const QString &name, int lo, int hi, int &out, QString &error)
{
    // isSet() is false when an option merely has a default value in the parser, so the "50005"
    // declared for --port is not read here; main()'s own initial value applies.
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    // `ok` has to be tested as well as the range: "--port abc" converts to 0, which would pass as
    // a valid port from 0 to 65535.
    if (!ok || v < lo || v > hi) {
        error = QStringLiteral("--%1 must be a whole number from %2 to %3").arg(name).arg(lo).arg(hi);
        return false;
    }
    out = v;
    return true;
}

// Same contract as readInt(): an absent option keeps the caller's value, and a bad one sets
// `error` and leaves `out` alone.
bool readDouble(const QCommandLineParser &p, const QString &name, double lo, double hi, double &out, QString &error)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const double v = p.value(name).toDouble(&ok);
    if (!ok || !(v >= lo && v <= hi)) {
        error = QStringLiteral("--%1 must be a number from %2 to %3").arg(name).arg(lo).arg(hi);
        return false;
    }
    out = v;
    return true;
}

} // namespace

// Checks the whole command line before doing any work, then writes the map if asked, and then
// either writes a log and exits or serves the feed until it ends. Exit code 2 stands for a refused
// option or a failed step, 0 for success.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lapvane-feedsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LAPVANE_FEEDSIM_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Serves a timing feed on TCP: a generated session (--generate) or a session log file (--file).\n"
        "With --generate and --write FILE it writes the generated session to a log file instead."));
    p.addHelpOption();
    p.addVersionOption();
    // Entries with a third string take a value; the others are plain switches. Except for --port
    // and --listen, the defaults named in the help texts are only text: the real ones are the
    // initial values in main() and GeneratorOptions, so change both together.
    p.addOptions({
        {QStringLiteral("port"), QStringLiteral("TCP port to listen on (default 50005; 0 picks a free one)."), QStringLiteral("port"), QStringLiteral("50005")},
        {QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("address"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("file"), QStringLiteral("Serve this session log file, paced by its heartbeats."), QStringLiteral("log")},
        {QStringLiteral("generate"), QStringLiteral("Serve a generated session.")},
        {QStringLiteral("cars"), QStringLiteral("Cars in the generated session (1-500, default 20)."), QStringLiteral("n")},
        {QStringLiteral("sections"), QStringLiteral("Track sections (2-40, default 6)."), QStringLiteral("m")},
        {QStringLiteral("hours"), QStringLiteral("Length of a timed session in hours (default 1)."), QStringLiteral("h")},
        {QStringLiteral("laps"), QStringLiteral("Race over this many laps instead of a time."), QStringLiteral("l")},
        {QStringLiteral("speed"), QStringLiteral("Feed time per wall-clock time (default 1; 0 = as fast as possible)."), QStringLiteral("x")},
        {QStringLiteral("telemetry"), QStringLiteral("Add car telemetry ($P) at 10 samples per second per car.")},
        {QStringLiteral("telemetry-source"), QStringLiteral("Source the telemetry samples give: LoA (default), X2 or other."), QStringLiteral("source")},
        {QStringLiteral("qualifying"), QStringLiteral("Generate a qualifying session (with $Q records).")},
        {QStringLiteral("practice"), QStringLiteral("Generate a practice session.")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the generated session (default 1)."), QStringLiteral("seed")},
        {QStringLiteral("drivers"), QStringLiteral("Drivers per car (1-3, default 1): at each stop the next one gets in."), QStringLiteral("n")},
        {QStringLiteral("write"), QStringLiteral("Write the generated session to this log file and exit."), QStringLiteral("file")},
        {QStringLiteral("write-map"), QStringLiteral("Also write the generated track's map files (map.csv, map_Pit.csv, map.ini) into this folder."), QStringLiteral("folder")},
    });
    // For --help, --version, an unknown option or a missing value this call ends the process
    // itself. The name and version must be set before it, since --version prints them.
    p.process(app);

    QString error;
    const bool generate = p.isSet(QStringLiteral("generate"));
    const bool file = p.isSet(QStringLiteral("file"));
    // Equal flags mean that neither or both were given; exactly one source is required.
    if (generate == file)
        return fail(QStringLiteral("give either --file LOG or --generate (see --help)"));
    if (p.isSet(QStringLiteral("write")) && !generate)
        return fail(QStringLiteral("--write needs --generate"));
    // Without this check the choice further down would silently take qualifying, which it tests
    // first.
    if (p.isSet(QStringLiteral("qualifying")) && p.isSet(QStringLiteral("practice")))
        return fail(QStringLiteral("--qualifying and --practice exclude each other"));

    int port = 50005;
    double speed = 1.0;
    // The || stops at the first bad option, so `error` describes that one.
    if (!readInt(p, QStringLiteral("port"), 0, 65535, port, error) || !readDouble(p, QStringLiteral("speed"), 0.0, 100000.0, speed, error))
        return fail(error);
    QHostAddress address;
    // setAddress() parses numeric addresses and looks up no names, so "localhost" is refused.
    // Without --listen, value() returns the default declared with the option.
    if (!address.setAddress(p.value(QStringLiteral("listen"))))
        return fail(QStringLiteral("--listen needs an IP address"));

    GeneratorOptions options;
    if (generate) {
        // Read as an int because readInt() stores one. Its lower bound of 0 keeps the later cast
        // to uint64_t from turning a negative number into a huge seed.
        int seed = 1;
        if (!readInt(p, QStringLiteral("cars"), 1, 500, options.cars, error)
            || !readInt(p, QStringLiteral("sections"), 2, 40, options.sections, error)
            || !readDouble(p, QStringLiteral("hours"), 0.01, 30.0, options.durationHours, error)
            || !readInt(p, QStringLiteral("laps"), 1, 20000, options.laps, error)
            || !readInt(p, QStringLiteral("seed"), 0, 2147483647, seed, error)
            || !readInt(p, QStringLiteral("drivers"), 1, 3, options.driversPerCar, error))
            return fail(error);
        options.seed = static_cast<uint64_t>(seed);
        options.telemetry = p.isSet(QStringLiteral("telemetry"));
        // This sets just the status value; the samples themselves are switched on by --telemetry.
        if (p.isSet(QStringLiteral("telemetry-source"))) {
            const QString source = p.value(QStringLiteral("telemetry-source")).toLower();
            if (source == QLatin1String("loa"))
                options.telemetryServerStatus = 7;
            else if (source == QLatin1String("x2"))
                options.telemetryServerStatus = 2;
            else if (source == QLatin1String("other"))
                options.telemetryServerStatus = 0;
            else
                return fail(QStringLiteral("--telemetry-source is LoA, X2 or other"));
        }
        if (p.isSet(QStringLiteral("qualifying")))
            options.session = SessionType::Qualifying;
        else if (p.isSet(QStringLiteral("practice")))
            options.session = SessionType::Practice;
        // Must follow the choice of session above. readInt() takes no lap count below 1, so a
        // value above 0 means a race over laps.
        if (options.session != SessionType::Race && options.laps > 0)
            return fail(QStringLiteral("--laps applies to races only"));
    }

    if (p.isSet(QStringLiteral("write-map"))) {
        if (!generate)
            return fail(QStringLiteral("--write-map needs --generate"));
        // A separate generator, built from the same options and seed as the one that writes or
        // serves the session. Control then goes on, so --write-map combines with --write or with
        // serving.
        RaceGenerator generator(options);
        if (!writeTrackMap(generator.track(), p.value(QStringLiteral("write-map")), &error))
            return fail(QStringLiteral("cannot write the map into %1: %2").arg(p.value(QStringLiteral("write-map")), error));
        std::fprintf(stderr, "wrote the track map into %s\n", qPrintable(p.value(QStringLiteral("write-map"))));
    }

    if (p.isSet(QStringLiteral("write"))) {
        RaceGenerator generator(options);
        if (!writeSessionLog(generator, p.value(QStringLiteral("write")), &error))
            return fail(QStringLiteral("cannot write %1: %2").arg(p.value(QStringLiteral("write")), error));
        // Read after writeSessionLog() has run the generator through the session. The size is in
        // decimal megabytes: 12,345,678 bytes print as 12.3 MB.
        const GroundTruth &t = generator.truth();
        std::fprintf(stderr, "wrote %lld records (%.1f MB) to %s\n", static_cast<long long>(t.lines),
                     static_cast<double>(t.bytes) / 1e6, qPrintable(p.value(QStringLiteral("write"))));
        return 0;
    }

    // Lives on main()'s stack beyond app.exec(), so the handlers below can capture it by
    // reference. Being declared after `app`, it is destroyed first.
    FeedServer server;
    if (generate) {
        server.setGenerator(options, speed);
    } else if (!server.setLogFile(p.value(QStringLiteral("file")), speed, &error)) {
        return fail(QStringLiteral("cannot read %1: %2").arg(p.value(QStringLiteral("file")), error));
    }
    // The cast loses nothing, as readInt() has limited the port to 65535.
    if (!server.start(address, static_cast<quint16>(port)))
        return fail(QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(server.errorString()));
    // Prints server.port() and not `port`, because with --port 0 the number is known only once the
    // server listens.
    std::fprintf(stderr, "listening on %s:%u; the feed starts with the first client\n", qPrintable(address.toString()), server.port());

    QObject::connect(&server, &FeedServer::clientConnected, [&server] {
        std::fprintf(stderr, "client connected (%d)\n", server.clientCount());
    });
    QObject::connect(&server, &FeedServer::clientDisconnected, [&server] {
        std::fprintf(stderr, "client disconnected (%d)\n", server.clientCount());
    });
    // The end of the feed also ends the program: quit() makes exec() return 0 after the two
    // seconds.
    QObject::connect(&server, &FeedServer::finished, [&server, &app] {
        std::fprintf(stderr, "end of the feed after %lld bytes\n", static_cast<long long>(server.bytesStreamed()));
        // Give the clients a moment to take the last bytes before the connections close.
        QTimer::singleShot(2000, &app, &QCoreApplication::quit);
    });
    return app.exec();
}
