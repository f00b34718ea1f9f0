#pragma once

// A stand-in for the Kestra bridge program: it listens on TCP, records every
// command line it gets, and answers "$DATASETS", "$OBJECTTYPES" and
// "$REFRESH <KIND>" with the object lines of a generated session or of a
// bridge log; the bulk kinds are bracketed by "#Comment Sending n <Kind>." and
// "#Comment <Kind> sent". With its live stream on, a client that subscribes
// ("$KESTRASERVER AUTOSUBSCRIBE True") then gets the session's live objects
// (crossings, section times, heartbeats, weather, track temperatures,
// telemetry, and the run and its flags as each flag comes out) in time order
// once its commands have come in. "$QUIT" ends it.

#include "feedsim/RaceGenerator.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>

#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace lv::bridgesim {

// One timing-line crossing of a generated session, as the generator made it.
struct CrossingTruth
{
    std::string car;
    std::string line;
    int64_t elapsed = 0;   // session ticks
    int32_t lapCount = 0;  // the car's laps completed by then (this crossing's included)
};

// Object lines per refresh kind ("LAP", "RUN", ...), in the order they go out.
struct BridgeObjects
{
    QHash<QByteArray, QList<QByteArray>> byKind; // each line with its CR LF
    QList<QByteArray> kinds;                     // in order of first appearance
    QList<QByteArray> objectTypes;               // "Lap", "Run", ...
    std::vector<CrossingTruth> crossings;        // of a generated session, in the order sent
    QList<QByteArray> live;                      // what a subscription streams, in time order
};

// The refresh kind of an object type: its name in capitals.
QByteArray refreshKind(QByteArrayView objectType);
// The bulk kind a refresh is bracketed as ("Laps"), empty for none.
QByteArray bulkKind(QByteArrayView refreshKind);

// A generated session of that size without weather, as most bridge tests want it.
feedsim::GeneratorOptions dryRace(int cars, int laps, int sections);

// Every object of a generated session in the bridge's units: instants in
// 100 ns since 1970, durations (lap, section, pit stop and results times) in
// microseconds, elapsed times as "h:mm:ss.ffff" texts, lengths in miles; flag
// states 0 green, 1 yellow, 2 red, 3 white, 4 checkered on laps and crossings.
BridgeObjects objectsFromSession(const feedsim::GeneratorOptions &options);
// The data lines of a bridge log: banners and state lines skipped, the
// verbose prefix cut at " - ".
BridgeObjects objectsFromLog(const QByteArray &log);
// A bridge log of the objects (a banner, then every line).
QByteArray logOf(const BridgeObjects &objects);

class BridgeSimServer : public QObject
{
    Q_OBJECT

public:
    explicit BridgeSimServer(BridgeObjects objects, QObject *parent = nullptr);
    ~BridgeSimServer() override;

    bool start(quint16 port = 0, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    // The objects it serves from now on.
    void setObjects(BridgeObjects objects) { m_objects = std::move(objects); }
    void stop();
    quint16 port() const;
    QString errorString() const;

    // Every command line received, in order, without its CR LF.
    QStringList commands() const { return m_commands; }
    void clearCommands() { m_commands.clear(); }
    int clientCount() const { return int(m_clients.size()); }
    // Appends each command to this file as well (the program's --record).
    void setRecordFile(const QString &path) { m_recordFile = path; }
    // Sends a line to every client (tests).
    void sendToAll(const QByteArray &bytes);
    // Streams the live objects to subscribed clients, `linesPerTick` every
    // `intervalMs` (off by default: the tests ask for what they count).
    void setLiveStream(bool on, int intervalMs = 20, int linesPerTick = 50);
    // Live lines sent so far to every subscriber (the slowest one's count).
    qsizetype liveSent() const;
    // Bytes written to clients so far, every client's together (a client that
    // received this many has everything it was sent).
    qint64 bytesSent() const { return m_bytesSent; }
    // Serves on a listening socket made elsewhere (one a parent process handed down).
    bool adopt(qintptr socketDescriptor);

Q_SIGNALS:
    void commandReceived(const QString &line);
    void quitRequested();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &command);
    void streamLive();
    void send(QTcpSocket *socket, const QByteArray &bytes);

    BridgeObjects m_objects;
    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QStringList m_commands;
    QString m_recordFile;
    QTimer *m_liveTimer = nullptr;
    int m_linesPerTick = 50;
    bool m_live = false;
    // Per subscriber: the next live line, and the ticks to wait after its last command.
    QHash<QTcpSocket *, qsizetype> m_livePos;
    QHash<QTcpSocket *, int> m_liveQuiet;
    qint64 m_bytesSent = 0;
};

} // namespace lv::bridgesim
