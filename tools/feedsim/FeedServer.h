#pragma once

// A stand-in timing-and-scoring server: it listens on TCP and sends every
// connected client the same feed, either a generated session paced in real time
// (divided by the speed) or a session log file paced by its heartbeats. A client
// that joins after the stream began first gets the session's opening records.

#include "feedsim/RaceGenerator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace lv::feedsim {

class FeedServer : public QObject
{
    Q_OBJECT

public:
    explicit FeedServer(QObject *parent = nullptr);
    ~FeedServer() override;

    // The source; set one before start(). A speed of 0 sends as fast as the
    // clients read; otherwise feed time runs speed times faster than the wall clock.
    void setGenerator(const GeneratorOptions &options, double speed = 1.0);
    bool setLogFile(const QString &path, double speed = 1.0, QString *error = nullptr);

    // By default the stream's clock starts when the first client connects, so that
    // client gets the session from its first record.
    void setWaitForClient(bool wait);

    // Listens; a restart after stop() listens on the same port again (when `port`
    // is 0) and the stream goes on where it stopped.
    bool start(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    // Stops listening, drops every connection and pauses the stream.
    void stop();

    bool isListening() const;
    quint16 port() const;
    QString errorString() const;
    int clientCount() const;
    bool streamStarted() const;
    bool streamFinished() const;
    qint64 bytesStreamed() const;
    const RaceGenerator *generator() const;

Q_SIGNALS:
    void clientConnected();
    void clientDisconnected();
    void finished();

private:
    void onNewConnection();
    void onClientGone(QTcpSocket *socket);
    void pump();
    void pumpGenerator();
    void pumpFile();
    bool readFileLine(QByteArray &line);
    bool clientsBusy() const;
    void broadcast(const char *data, qint64 size);
    qint64 streamMs() const;
    void scheduleNext();
    void finishStream();

    QTcpServer *m_server = nullptr;
    QTimer *m_timer = nullptr;
    QList<QTcpSocket *> m_clients;
    QString m_error;
    quint16 m_lastPort = 0;

    double m_speed = 1.0;
    bool m_waitForClient = true;
    bool m_started = false;
    bool m_finished = false;
    bool m_paused = false;
    QElapsedTimer m_clock;
    qint64 m_clockOffsetMs = 0;
    qint64 m_bytes = 0;
    QByteArray m_preamble;

    std::unique_ptr<RaceGenerator> m_generator;

    QFile m_file;
    QByteArray m_heldLine;
    bool m_hasHeldLine = false;
    qint64 m_heartbeats = 0;
    QByteArray m_fileBuffer;
};

} // namespace lv::feedsim
