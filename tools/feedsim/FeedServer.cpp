/*
 * Plays one timing feed over TCP to the connected clients, taken from a race generator or a log
 * file. A source has to be set before start(), since pump() with neither ends the stream at once.
 * Listening or the first connection starts the clock, scheduleNext() arms the timer, and each
 * timeout runs pump(), which works out how far the session should be by now and passes the due
 * lines to broadcast(). A client with too much unsent data stops the timer until bytesWritten arms
 * it again. Stopping banks the elapsed time, so a later start() carries on from there.
 */
#include "feedsim/FeedServer.h"

#include "feedsim/FeedWriter.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace lv::feedsim {

namespace {

// With no client connected nothing counts as busy, so at speed 0 this limit is what keeps a turn
// short and lets new connections be handled.
constexpr qint64 kChunkBytes = 256 * 1024;        // per turn of the event loop
constexpr qint64 kBackpressureBytes = 4 << 20;    // unsent bytes a client may hold before the stream waits
constexpr qint64 kMaxLineBytes = 1 << 20;         // longer log lines are cut
constexpr qint64 kMaxPreambleBytes = 8 << 20;
constexpr int kPacedIntervalMs = 10;

bool isHeartbeat(const QByteArray &line)
{
    return line.size() >= 3 && line[0] == '$' && line[1] == 'H' && line[2] == kFieldSeparator;
}

} // namespace

FeedServer::FeedServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)), m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_server, &QTcpServer::newConnection, this, &FeedServer::onNewConnection);
    connect(m_timer, &QTimer::timeout, this, &FeedServer::pump);
}

FeedServer::~FeedServer()
{
    stop();
}

void FeedServer::setGenerator(const GeneratorOptions &options, double speed)
{
    m_file.close();
    m_generator = std::make_unique<RaceGenerator>(options);
    m_preamble = QByteArray(m_generator->header().data(), static_cast<qsizetype>(m_generator->header().size()));
    m_speed = speed > 0 ? speed : 0.0;
    m_started = m_finished = m_paused = false;
    m_clockOffsetMs = 0;
    m_bytes = 0;
}

// The generator goes before the file is opened, because pump() would prefer it over the file. A
// failed open therefore leaves no source at all.
bool FeedServer::setLogFile(const QString &path, double speed, QString *error)
{
    m_generator.reset();
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    m_speed = speed > 0 ? speed : 0.0;
    m_started = m_finished = m_paused = false;
    m_clockOffsetMs = 0;
    m_bytes = 0;
    m_heartbeats = 0;
    m_hasHeldLine = false;

    // The lines before the first heartbeat open the session; a late client gets them first.
    m_preamble.clear();
    QByteArray line;
    while (m_preamble.size() < kMaxPreambleBytes && readFileLine(line)) {
        m_preamble += line;
        if (isHeartbeat(line))
            break;
    }
    m_file.seek(0);
    return true;
}

void FeedServer::setWaitForClient(bool wait)
{
    m_waitForClient = wait;
}

bool FeedServer::start(const QHostAddress &address, quint16 port)
{
    if (m_server->isListening())
        return true;
    // Port 0 takes the port of the previous run; before the first run that is 0 as well, and the
    // system picks a free one.
    const quint16 wanted = port != 0 ? port : m_lastPort;
    if (!m_server->listen(address, wanted)) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    m_lastPort = m_server->serverPort();
    if (m_started) {
        // The time before the stop already sits in m_clockOffsetMs. Restarting the clock leaves
        // the pause out: stopped at 5000 ms and started a minute later, the stream goes on from
        // 5000 ms.
        if (m_paused) {
            m_paused = false;
            m_clock.restart();
        }
        scheduleNext();
    } else if (!m_waitForClient) {
        m_started = true;
        m_clock.start();
        scheduleNext();
    }
    return true;
}

void FeedServer::stop()
{
    m_timer->stop();
    if (m_started && !m_paused) {
        m_clockOffsetMs += m_clock.elapsed();
        m_paused = true;
    }
    m_server->close();
    // The list is emptied and the handlers are cut before abort(), which can emit disconnected at
    // once, so onClientGone() neither changes the list during the loop nor announces these clients
    // as gone.
    const QList<QTcpSocket *> clients = m_clients;
    m_clients.clear();
    for (QTcpSocket *socket : clients) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

bool FeedServer::isListening() const { return m_server->isListening(); }
quint16 FeedServer::port() const { return m_server->isListening() ? m_server->serverPort() : m_lastPort; }
QString FeedServer::errorString() const { return m_error; }
int FeedServer::clientCount() const { return static_cast<int>(m_clients.size()); }
bool FeedServer::streamStarted() const { return m_started; }
bool FeedServer::streamFinished() const { return m_finished; }
qint64 FeedServer::bytesStreamed() const { return m_bytes; }
const RaceGenerator *FeedServer::generator() const { return m_generator.get(); }

void FeedServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_clients.append(socket);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onClientGone(socket); });
        // Clients have nothing to say to a timing server; whatever they send is dropped.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_started && !m_finished && !m_paused && !m_timer->isActive() && !clientsBusy())
                scheduleNext();
        });
        // The client that starts a log needs no preamble, as playback itself opens with those
        // lines. This write goes past broadcast(), so it is not counted in m_bytes.
        if (m_started) {
            socket->write(m_preamble);
        } else if (m_waitForClient) {
            m_started = true;
            m_clock.start();
            scheduleNext();
        }
        Q_EMIT clientConnected();
    }
}

void FeedServer::onClientGone(QTcpSocket *socket)
{
    if (m_clients.removeOne(socket)) {
        socket->deleteLater();
        Q_EMIT clientDisconnected();
    }
}

qint64 FeedServer::streamMs() const
{
    return m_clockOffsetMs + (m_started && !m_paused && m_clock.isValid() ? m_clock.elapsed() : 0);
}

bool FeedServer::clientsBusy() const
{
    return std::any_of(m_clients.begin(), m_clients.end(), [](const QTcpSocket *s) { return s->bytesToWrite() > kBackpressureBytes; });
}

void FeedServer::broadcast(const char *data, qint64 size)
{
    m_bytes += size;
    for (QTcpSocket *socket : m_clients) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write(data, size);
    }
}

void FeedServer::scheduleNext()
{
    if (!m_started || m_finished || m_paused || !m_server->isListening())
        return;
    // An interval of 0 fires again as soon as the event loop has handled its waiting events, so an
    // unpaced stream goes on without starving the sockets.
    m_timer->start(m_speed > 0 ? kPacedIntervalMs : 0);
}

void FeedServer::finishStream()
{
    m_finished = true;
    m_timer->stop();
    Q_EMIT finished();
}

void FeedServer::pump()
{
    if (!m_started || m_finished || m_paused)
        return;
    if (clientsBusy()) {
        m_timer->stop(); // bytesWritten of the slow client starts it again
        return;
    }
    if (m_generator)
        pumpGenerator();
    else if (m_file.isOpen())
        pumpFile();
    else
        finishStream();
}

void FeedServer::pumpGenerator()
{
    RaceGenerator &gen = *m_generator;
    const int64_t tpm = gen.ticksPerSecond() / 1000;
    // The session tick that should have been reached by now. With 10000 ticks a second, 2000 ms at
    // speed 2 give 2000 * 2 * 10 = 40000 ticks, four seconds of session.
    const int64_t target = m_speed > 0 ? static_cast<int64_t>(static_cast<double>(streamMs()) * m_speed * static_cast<double>(tpm))
                                       : std::numeric_limits<int64_t>::max() / 2;
    const int64_t step = 10 * gen.ticksPerSecond();
    qint64 produced = 0;
    while (!clientsBusy()) {
        const int64_t next = gen.nextTick();
        if (next > target && gen.pending().empty())
            break;
        // Goes at most ten session seconds past the next event, so the busy and size checks run
        // between portions even when the target is practically unlimited.
        const bool more = gen.advanceTo(std::min(target, next + step));
        std::string &pending = gen.pending();
        if (!pending.empty()) {
            broadcast(pending.data(), static_cast<qint64>(pending.size()));
            produced += static_cast<qint64>(pending.size());
            gen.clearPending();
        }
        if (!more) {
            finishStream();
            return;
        }
        if (produced >= kChunkBytes)
            break;
    }
}

// Gives one line ending in CR LF, whatever ending the log used. False means nothing more could be
// read; a blank line comes back as a bare CR LF and so does not end the playback.
bool FeedServer::readFileLine(QByteArray &line)
{
    line = m_file.readLine(kMaxLineBytes + 1);
    if (line.isEmpty())
        return false;
    if (!line.endsWith('\n')) {
        // An overlong line is cut; the rest of it is skipped.
        while (!m_file.atEnd()) {
            const QByteArray rest = m_file.readLine(kMaxLineBytes + 1);
            if (rest.isEmpty() || rest.endsWith('\n'))
                break;
        }
    }
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    line += "\r\n";
    return true;
}

void FeedServer::pumpFile()
{
    qint64 produced = 0;
    m_fileBuffer.clear();
    while (!clientsBusy()) {
        if (!m_hasHeldLine) {
            if (!readFileLine(m_heldLine)) {
                if (!m_fileBuffer.isEmpty())
                    broadcast(m_fileBuffer.constData(), m_fileBuffer.size());
                finishStream();
                return;
            }
            m_hasHeldLine = true;
        }
        // Heartbeat number n, counted from 0, is due at n * 1000 / speed ms, so the third at speed
        // 2 waits for 1000 ms. One that is not due stays in m_heldLine for the next turn, and the
        // lines behind it wait too.
        if (isHeartbeat(m_heldLine)) {
            // Each heartbeat stands for one second of the session.
            if (m_speed > 0 && static_cast<double>(m_heartbeats) * 1000.0 / m_speed > static_cast<double>(streamMs()))
                break;
            ++m_heartbeats;
        }
        m_fileBuffer += m_heldLine;
        m_hasHeldLine = false;
        if (m_fileBuffer.size() >= kChunkBytes) {
            broadcast(m_fileBuffer.constData(), m_fileBuffer.size());
            produced += m_fileBuffer.size();
            m_fileBuffer.clear();
            if (produced >= kChunkBytes)
                break;
        }
    }
    // Lines gathered ahead of a waiting heartbeat are due already, so they go out in this turn.
    if (!m_fileBuffer.isEmpty())
        broadcast(m_fileBuffer.constData(), m_fileBuffer.size());
    m_fileBuffer.clear();
}

} // namespace lv::feedsim
