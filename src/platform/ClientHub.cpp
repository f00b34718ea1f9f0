/*
 * Accepts TCP clients, keeps them in m_clients under ids that count up, and passes their bytes and
 * state changes on as signals. A new connection goes through the peer check before it gets an id;
 * from then on the socket's signals carry that id and look the client up again, because a signal
 * handler may have removed it. Sending is bounded by a backlog limit, and a client that falls too
 * far behind is dropped. Clients leave through remove(), except in close(), which empties the
 * whole list at once.
 */
#include "platform/ClientHub.h"

#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace lv {

// TakesLines decides only whether sendToAll() reaches the client; send() with its id ignores it.
struct ClientHub::Client {
    ClientId Id = 0;
    QTcpSocket* Socket = nullptr;
    QString Peer;
    bool TakesLines = true;
};

ClientHub::ClientHub(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ClientHub::onNewConnection);
}

ClientHub::~ClientHub()
{
    close();
}

// Stops an earlier listen first, but clients already connected stay. The address must be a literal
// IP, since QHostAddress resolves no host names. Port 0 passes the check and lets the system
// choose one, which serverPort() then tells.
bool ClientHub::listen(const QString& address, const QString& port)
{
    if (m_server->isListening())
        m_server->close();
    bool portOk = false;
    const uint number = port.trimmed().toUInt(&portOk);
    const QHostAddress host(address.trimmed());
    if (!portOk || number > 65535 || host.isNull()) {
        m_error = QStringLiteral("Invalid address ") + address + QLatin1Char(':') + port;
        return false;
    }
    if (!m_server->listen(host, quint16(number))) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    return true;
}

void ClientHub::close()
{
    m_server->close();
    std::vector<std::unique_ptr<Client>> clients;
    // Emptied before the sockets are aborted, so that a lookup by id finds no half-closed client.
    // Their signals are cut as well, so the owner gets one clientCountChanged(0) and no clientGone
    // for each.
    clients.swap(m_clients);
    for (auto& c : clients) {
        c->Socket->disconnect(this);
        c->Socket->abort();
        c->Socket->deleteLater();
    }
    if (!clients.empty())
        Q_EMIT clientCountChanged(0);
}

bool ClientHub::isListening() const
{
    return m_server->isListening();
}

quint16 ClientHub::serverPort() const
{
    return m_server->serverPort();
}

QHostAddress ClientHub::serverAddress() const
{
    return m_server->serverAddress();
}

QString ClientHub::errorString() const
{
    return m_error;
}

// Turns an IPv4-mapped IPv6 address, as a dual-stack socket reports for IPv4 peers, into plain
// IPv4, so that it compares equal to an IPv4 entry of the allowed list.
QHostAddress ClientHub::plainAddress(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : address;
}

bool ClientHub::peerAllowed(const QHostAddress& peer, const QString& allowedPeers, bool loopbackAllowed)
{
    const QHostAddress address = plainAddress(peer);
    if (loopbackAllowed && address.isLoopback())
        return true;
    const QStringList entries = allowedPeers.split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool any = false;
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        // Set before the entry is parsed: a mistyped entry matches nobody but still counts as a
        // list, so it does not open the hub to everyone. Only a list without entries, such as ""
        // or " , ", lets every peer in.
        any = true;
        if (entry.contains(QLatin1Char('/'))) {
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (!subnet.first.isNull() && address.isInSubnet(subnet))
                return true;
        } else if (plainAddress(QHostAddress(entry)) == address) {
            return true;
        }
    }
    return !any;
}

bool ClientHub::peerAllowed(const QHostAddress& peer) const
{
    // A check set by the owner replaces both the list and the loopback rule.
    if (m_peerCheck)
        return m_peerCheck(peer);
    return peerAllowed(peer, m_allowedPeers, m_loopbackAllowed);
}

ClientHub::Client* ClientHub::find(ClientId id) const
{
    for (const auto& c : m_clients) {
        if (c->Id == id)
            return c.get();
    }
    return nullptr;
}

QList<ClientHub::ClientId> ClientHub::clientIds() const
{
    QList<ClientId> ids;
    ids.reserve(qsizetype(m_clients.size()));
    for (const auto& c : m_clients)
        ids.append(c->Id);
    return ids;
}

QString ClientHub::peer(ClientId id) const
{
    const Client* c = find(id);
    return c ? c->Peer : QString();
}

QTcpSocket* ClientHub::socket(ClientId id) const
{
    const Client* c = find(id);
    return c ? c->Socket : nullptr;
}

qint64 ClientHub::bytesWaiting(ClientId id) const
{
    const Client* c = find(id);
    return c ? c->Socket->bytesToWrite() : 0;
}

void ClientHub::onNewConnection()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QString peer = plainAddress(socket->peerAddress()).toString();
        if (!peerAllowed(socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            Q_EMIT clientRefused(peer);
            continue;
        }
        auto client = std::make_unique<Client>();
        const ClientId id = m_nextId++;
        client->Id = id;
        client->Socket = socket;
        client->Peer = peer;
        m_clients.push_back(std::move(client));
        socket->setParent(this);
        // Qt reads no more than this ahead of us, so a talkative client costs
        // a bounded buffer.
        socket->setReadBufferSize(kReadChunk);
        // The handlers capture the id, not the Client, which may be gone by the time they run.
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id](qint64 n) { Q_EMIT bytesWritten(id, n); });
        connect(socket, &QTcpSocket::stateChanged, this,
                [this, id](QAbstractSocket::SocketState s) { Q_EMIT stateChanged(id, int(s)); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { onGone(id); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError) {
            // An error on one client is ignored beyond losing that client.
            const Client* c = find(id);
            // Some errors leave the socket connected, and the client then stays. If disconnected
            // was handled already, find() returns null and nothing happens twice.
            if (c && c->Socket->state() == QAbstractSocket::UnconnectedState)
                onGone(id);
        });
        if (!m_banner.isEmpty())
            socket->write(m_banner + "\r\n");
        Q_EMIT clientCountChanged(int(m_clients.size()));
        Q_EMIT clientConnected(id);
    }
}

void ClientHub::onReadyRead(ClientId id)
{
    Client* c = find(id);
    if (!c)
        return;
    while (c->Socket->bytesAvailable() > 0) {
        const QByteArray data = c->Socket->read(kReadChunk);
        if (data.isEmpty())
            break;
        m_bytesRead += data.size();
        // Input nobody wants is still read and counted, else the bounded read buffer would fill up
        // and stall the peer.
        if (m_inputWanted) {
            Q_EMIT received(id, data);
            // The owner may have let the client go meanwhile.
            c = find(id);
            if (!c)
                return;
        }
    }
}

void ClientHub::onGone(ClientId id)
{
    remove(id);
}

// The client is off the list before the signals go out, so handlers see the new count, and a
// second call for the same id does nothing. The socket is deleted later because this may run
// inside one of its own signals.
void ClientHub::remove(ClientId id)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [id](const auto& p) { return p->Id == id; });
    if (it == m_clients.end())
        return;
    std::unique_ptr<Client> owned = std::move(*it);
    m_clients.erase(it);
    owned->Socket->disconnect(this);
    owned->Socket->deleteLater();
    Q_EMIT clientGone(id);
    Q_EMIT clientCountChanged(int(m_clients.size()));
}

void ClientHub::drop(ClientId id)
{
    Client* c = find(id);
    if (!c)
        return;
    // Without this, abort() would emit disconnected and reach remove() through onGone() while c is
    // still in use here.
    c->Socket->disconnect(this);
    c->Socket->abort();
    remove(id);
}

// Lets the socket write what is queued before it closes; the client stays listed until
// disconnected arrives.
void ClientHub::finish(ClientId id)
{
    if (Client* c = find(id))
        c->Socket->disconnectFromHost();
}

void ClientHub::setTakesLines(ClientId id, bool takes)
{
    if (Client* c = find(id))
        c->TakesLines = takes;
}

namespace {

qint64 writeTo(QTcpSocket* socket, QByteArrayView data)
{
    return socket->write(data.data(), data.size());
}

qint64 writeTo(QTcpSocket* socket, const QByteArray& data)
{
    // A large buffer is kept by reference in the socket's queue, not copied.
    return socket->write(data);
}

} // namespace

// True means the data was handed to the socket, not that it arrived.
template <class Data>
bool ClientHub::sendOne(ClientId id, const Data& data)
{
    Client* c = find(id);
    if (!c || c->Socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (data.isEmpty())
        return true;
    const qint64 waiting = c->Socket->bytesToWrite();
    // With a limit of 1000 and 900 bytes waiting, 100 more are taken, while 101 drop the client.
    // Data larger than the limit drops even a client with nothing waiting.
    if (waiting + data.size() > m_maxBacklog) {
        ++m_dropped;
        Q_EMIT clientDropped(id, c->Peer, waiting);
        drop(id);
        return false;
    }
    writeTo(c->Socket, data);
    return true;
}

template <class Data>
void ClientHub::sendEach(const Data& data)
{
    if (data.isEmpty())
        return;
    // Clients over the limit are only noted here, since drop() erases from m_clients and would
    // break the loop over it.
    QList<ClientId> behind;
    for (const auto& c : m_clients) {
        if (!c->TakesLines)
            continue;
        QTcpSocket* s = c->Socket;
        if (s->state() != QAbstractSocket::ConnectedState)
            continue;
        if (s->bytesToWrite() + data.size() > m_maxBacklog) {
            behind.append(c->Id);
            continue;
        }
        writeTo(s, data);
    }
    for (ClientId id : behind) {
        // Looked up again, as a handler of an earlier drop's signals may have removed this client
        // too.
        Client* c = find(id);
        if (!c)
            continue;
        ++m_dropped;
        Q_EMIT clientDropped(id, c->Peer, c->Socket->bytesToWrite());
        drop(id);
    }
}

bool ClientHub::send(ClientId id, QByteArrayView data)
{
    return sendOne(id, data);
}

bool ClientHub::send(ClientId id, const QByteArray& data)
{
    return sendOne(id, data);
}

void ClientHub::sendToAll(QByteArrayView data)
{
    sendEach(data);
}

void ClientHub::sendToAll(const QByteArray& data)
{
    sendEach(data);
}

} // namespace lv
