#include "feed/RelayServer.h"

#include "feed/FastestLaps.h"
#include "feed/GetSessionClient.h"
#include "feed/InputThread.h"
#include "model/Snapshot.h"
#include "platform/Zlib.h"
#include "util/DateTime.h"
#include "util/IniFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("RelayServer");

// A request line longer than this is no request: only its tail is kept.
constexpr qsizetype kMaxRequestLine = 4096;

QString DateStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd H:mm:ss"));
}

QString ClockStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("H:mm:ss"));
}

QString SecondsSince(double start)
{
    return QString::number((DateTimeNow() - start) * 86400.0, 'f', 3);
}

QHostAddress PlainAddress(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : address;
}

qint64 CountLines(QByteArrayView lines)
{
    return std::count(lines.begin(), lines.end(), '\n');
}

} // namespace

struct TRelayServer::Client {
    quint64 Id = 0;
    QTcpSocket* Socket = nullptr;
    QString Peer;
    // -1: receives feed lines; k >= 1: a snapshot is being sent from slot k.
    int Tag = -1;
    bool SnapshotQueued = false;
    bool CompleteSent = false;
    qint64 Written = 0;
    qint64 SendStartCount = 0;
    QByteArray Request;
};

TRelayServer::TRelayServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TRelayServer::OnNewConnection);
}

TRelayServer::~TRelayServer()
{
    // A compression still running hands its result to this object: wait for it.
    for (QThread* worker : m_workers) {
        worker->disconnect(this);
        worker->wait();
        delete worker;
    }
    m_workers.clear();
    Close();
}

void TRelayServer::LoadSettings(const lv::IniFile& ini)
{
    Address = ini.readString(kSection, QStringLiteral("Address"), QStringLiteral("127.0.0.1"));
    Port = ini.readString(kSection, QStringLiteral("Port"), QString::number(DefaultPort));
    AllowedPeers = ini.readString(kSection, QStringLiteral("AllowedPeers"), QString());
}

void TRelayServer::SaveSettings(lv::IniFile& ini) const
{
    ini.writeString(kSection, QStringLiteral("Address"), Address);
    ini.writeString(kSection, QStringLiteral("Port"), Port);
    ini.writeString(kSection, QStringLiteral("AllowedPeers"), AllowedPeers);
}

bool TRelayServer::PortClashesWithFeed(const QString& relayPort, const QString& feedAddress, const QString& feedPort)
{
    bool relayOk = false;
    bool feedOk = false;
    const int relay = relayPort.trimmed().toInt(&relayOk);
    const int feed = feedPort.trimmed().toInt(&feedOk);
    if (!relayOk || !feedOk || relay != feed)
        return false;
    return feedAddress.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || feedAddress == QLatin1String("127.0.0.1");
}

QString TRelayServer::PortClashMessage(const QString& relayPort, const QString& feedAddress, const QString& feedPort)
{
    return QStringLiteral("RelayServer (") + relayPort + QStringLiteral(") and T&&S Connection (") + feedAddress
        + QLatin1Char(':') + feedPort + QStringLiteral(") cannot be the same.\r\n")
        + QStringLiteral("RelayServer disabled. Please select a different RelayServer Port and/or change the T&&S Server IP");
}

bool TRelayServer::Start(const TInputThread* feed, QString* message)
{
    if (feed && PortClashesWithFeed(Port, feed->SocketAddress(), feed->SocketPort())) {
        Close();
        if (message)
            *message = PortClashMessage(Port, feed->SocketAddress(), feed->SocketPort());
        Q_EMIT CaptionChanged(QStringLiteral("Relay Server"));
        return false;
    }
    if (IsListening())
        return true;
    if (!Listen()) {
        Q_EMIT CaptionChanged(QStringLiteral("Relay Server"));
        return false;
    }
    return true;
}

bool TRelayServer::Listen()
{
    if (m_server->isListening())
        m_server->close();
    bool portOk = false;
    const uint port = Port.trimmed().toUInt(&portOk);
    const QHostAddress address(Address.trimmed());
    if (!portOk || port > 65535 || address.isNull()) {
        m_error = QStringLiteral("Invalid relay address ") + Address + QLatin1Char(':') + Port;
        return false;
    }
    if (!m_server->listen(address, quint16(port))) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    Q_EMIT CaptionChanged(QStringLiteral("Relay Server (") + PortText() + QLatin1Char(')'));
    return true;
}

void TRelayServer::Close()
{
    m_server->close();
    std::vector<std::unique_ptr<Client>> clients;
    clients.swap(m_clients);
    for (auto& c : clients) {
        c->Socket->disconnect(this);
        c->Socket->abort();
        c->Socket->deleteLater();
    }
    std::fill(m_slotUsed.begin(), m_slotUsed.end(), false);
    for (QByteArray& s : m_relayStreams)
        s = QByteArray();
    if (!clients.empty())
        Q_EMIT ClientCountChanged(0);
}

bool TRelayServer::IsListening() const
{
    return m_server->isListening();
}

quint16 TRelayServer::ServerPort() const
{
    return m_server->serverPort();
}

QHostAddress TRelayServer::ServerAddress() const
{
    return m_server->serverAddress();
}

QString TRelayServer::ErrorString() const
{
    return m_error;
}

int TRelayServer::ClientCount() const
{
    return int(m_clients.size());
}

int TRelayServer::TransfersInProgress() const
{
    return int(std::count(m_slotUsed.begin(), m_slotUsed.end(), true));
}

QString TRelayServer::PortText() const
{
    return m_server->isListening() ? QString::number(m_server->serverPort()) : Port;
}

bool TRelayServer::PeerAllowed(const QHostAddress& peer) const
{
    const QHostAddress address = PlainAddress(peer);
    if (address.isLoopback())
        return true;
    const QStringList entries = AllowedPeers.split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool any = false;
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        any = true;
        if (entry.contains(QLatin1Char('/'))) {
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (!subnet.first.isNull() && address.isInSubnet(subnet))
                return true;
        } else if (PlainAddress(QHostAddress(entry)) == address) {
            return true;
        }
    }
    return !any;
}

void TRelayServer::OnNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QString peer = PlainAddress(socket->peerAddress()).toString();
        if (!PeerAllowed(socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            Q_EMIT Announcement(QStringLiteral("Relay Server: connection from ") + peer
                                + QStringLiteral(" refused (not in AllowedPeers) @ ") + DateStamp());
            continue;
        }
        auto client = std::make_unique<Client>();
        client->Id = m_nextId++;
        client->Socket = socket;
        client->Peer = peer;
        Client* c = client.get();
        m_clients.push_back(std::move(client));
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { OnReadyRead(c); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, c](qint64 n) { OnBytesWritten(c, n); });
        connect(socket, &QTcpSocket::stateChanged, this,
                [this, c](QAbstractSocket::SocketState s) { OnStateChanged(c, int(s)); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { OnDisconnected(c); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, c](QAbstractSocket::SocketError) {
            // An error on one client is ignored beyond losing that client.
            if (c->Socket->state() == QAbstractSocket::UnconnectedState)
                OnDisconnected(c);
        });
        socket->write(QByteArray(Greeting) + "\r\n");
        Q_EMIT CaptionChanged(QStringLiteral("Relay Server (") + PortText() + QStringLiteral(") - ")
                              + QString::number(m_clients.size()));
        Q_EMIT ClientCountChanged(int(m_clients.size()));
    }
}

TRelayServer::Client* TRelayServer::FindClient(quint64 id) const
{
    for (const auto& c : m_clients) {
        if (c->Id == id)
            return c.get();
    }
    return nullptr;
}

void TRelayServer::OnReadyRead(Client* c)
{
    const QByteArray data = c->Socket->readAll();
    if (c->Tag > 0 || c->SnapshotQueued)
        return;
    c->Request.append(data);
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = c->Request.indexOf('\n', start);
        if (nl < 0)
            break;
        if (QByteArrayView(c->Request.constData() + start, nl - start).contains("$GETSESSION")) {
            c->Request.clear();
            ServeRequest(c);
            return;
        }
        start = nl + 1;
    }
    c->Request.remove(0, start);
    if (c->Request.size() > kMaxRequestLine)
        c->Request.remove(0, c->Request.size() - kMaxRequestLine);
}

int TRelayServer::TakeSlot()
{
    if (m_relayStreams.size() < 2) {
        m_relayStreams.resize(2);
        m_slotUsed.resize(2, false);
    }
    for (size_t i = 1; i < m_slotUsed.size(); ++i) {
        if (!m_slotUsed[i]) {
            m_slotUsed[i] = true;
            return int(i);
        }
    }
    m_relayStreams.emplace_back();
    m_slotUsed.push_back(true);
    return int(m_slotUsed.size() - 1);
}

void TRelayServer::FreeSlot(int slot)
{
    if (slot > 0 && size_t(slot) < m_slotUsed.size()) {
        m_slotUsed[size_t(slot)] = false;
        m_relayStreams[size_t(slot)] = QByteArray();
    }
}

void TRelayServer::ServeRequest(Client* c)
{
    const double t0 = DateTimeNow();
    Q_EMIT Announcement(QStringLiteral("Session requested by: ") + c->Peer + QStringLiteral(" Creating Snapshot ")
                        + DateStamp());
    const int slot = TakeSlot();
    c->Tag = slot;
    c->SnapshotQueued = true;

    QBuffer raw;
    raw.open(QIODevice::WriteOnly);
    QString error;
    SyncFastestLaps();
    if (!WriteSessionSnapshot(raw, &error)) {
        Q_EMIT Announcement(QStringLiteral("Session Save: ") + c->Peer + QStringLiteral(" ERROR: ") + error
                            + QStringLiteral(" @ ") + ClockStamp());
        FreeSlot(slot);
        Drop(c, QString());
        return;
    }
    const qint64 plainSize = raw.size();
    Q_EMIT Announcement(QStringLiteral("Session Save: ") + c->Peer + QStringLiteral(" Session Saved (")
                        + QString::number(plainSize) + QStringLiteral(" bytes @ ") + ClockStamp()
                        + QStringLiteral(" (") + SecondsSince(t0) + QLatin1Char(')'));

    // Packing a long session takes a second or more: a worker
    // does it, so feed lines keep reaching the other clients meanwhile.
    auto plain = std::make_shared<QByteArray>(raw.buffer());
    raw.close();
    auto packed = std::make_shared<QByteArray>();
    const quint64 id = c->Id;
    QThread* worker = QThread::create([plain, packed] { *packed = lv::zlibCompressParallel(*plain, lv::kSnapshotLevel); });
    m_workers.append(worker);
    connect(worker, &QThread::finished, this, [this, worker, id, slot, packed, plainSize, t0] {
        m_workers.removeOne(worker);
        worker->deleteLater();
        Q_EMIT Announcement(QStringLiteral("Session Save: ") + (FindClient(id) ? FindClient(id)->Peer : QString())
                            + QStringLiteral(" Session Compressed ") + ClockStamp() + QStringLiteral(" (")
                            + SecondsSince(t0) + QLatin1Char(')'));
        SendSnapshot(id, slot, std::move(*packed), plainSize);
    });
    worker->start();
}

void TRelayServer::SendSnapshot(quint64 clientId, int slot, QByteArray packed, qint64)
{
    Client* c = FindClient(clientId);
    if (!c || c->Tag != slot || c->Socket->state() != QAbstractSocket::ConnectedState) {
        // The client left while its snapshot was packed; the slot is free
        // unless a later transfer took it meanwhile.
        const bool taken = std::any_of(m_clients.begin(), m_clients.end(),
                                       [slot](const auto& other) { return other->Tag == slot; });
        if (!taken)
            FreeSlot(slot);
        return;
    }
    if (packed.isEmpty()) {
        Q_EMIT Announcement(QStringLiteral("Session Save: ") + c->Peer + QStringLiteral(" COMPRESS ERROR @ ")
                            + ClockStamp());
        FreeSlot(slot);
        Drop(c, QString());
        return;
    }
    m_relayStreams[size_t(slot)] = std::move(packed);
    const QByteArray& data = m_relayStreams[size_t(slot)];
    c->SnapshotQueued = false;
    c->Socket->write("SIZE:" + QByteArray::number(data.size()) + "\r\n");
    m_sessionTransferStart = DateTimeNow();
    c->SendStartCount = c->Written;
    c->Socket->write(data);
    Q_EMIT Announcement(QStringLiteral("Session requested by: ") + c->Peer + QStringLiteral(" Sending ")
                        + QString::number(data.size()) + QStringLiteral(" bytes @ ") + ClockStamp());
}

void TRelayServer::OnBytesWritten(Client* c, qint64 bytes)
{
    c->Written += bytes;
    if (c->Tag <= 0 || c->SnapshotQueued || c->CompleteSent || c->Socket->bytesToWrite() > 0)
        return;
    // Every snapshot byte has been handed to the network.
    c->CompleteSent = true;
    c->Socket->write(QByteArray(TransferComplete) + "\r\n");
    const int slot = c->Tag;
    const qint64 sent = c->Written - c->SendStartCount;
    FreeSlot(slot);
    Q_EMIT Announcement(QStringLiteral("Session Sent to: ") + c->Peer + QStringLiteral(" (") + QString::number(sent)
                        + QStringLiteral(" bytes in ") + SecondsSince(m_sessionTransferStart)
                        + QStringLiteral(" s) @ ") + ClockStamp());
    // Closes once the last line is out.
    c->Socket->disconnectFromHost();
}

void TRelayServer::OnStateChanged(Client* c, int state)
{
    if (c->Tag <= 0)
        return;
    const QString text = GetSessionStateText(state);
    if (!text.isEmpty())
        Q_EMIT StatusText(text);
    if (state == QAbstractSocket::UnconnectedState && !c->CompleteSent)
        FreeSlot(c->Tag);
}

void TRelayServer::OnDisconnected(Client* c)
{
    if (c->Tag > 0 && !c->CompleteSent)
        FreeSlot(c->Tag);
    Remove(c);
}

void TRelayServer::Remove(Client* c)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [c](const auto& p) { return p.get() == c; });
    if (it == m_clients.end())
        return;
    std::unique_ptr<Client> owned = std::move(*it);
    m_clients.erase(it);
    owned->Socket->disconnect(this);
    owned->Socket->deleteLater();
    Q_EMIT CaptionChanged(QStringLiteral("Relay Server (Port ") + PortText() + QStringLiteral(") - ")
                          + QString::number(m_clients.size()));
    Q_EMIT ClientCountChanged(int(m_clients.size()));
}

void TRelayServer::Drop(Client* c, const QString& note)
{
    if (!note.isEmpty())
        Q_EMIT Announcement(note);
    QTcpSocket* socket = c->Socket;
    socket->disconnect(this);
    socket->abort();
    Remove(c);
}

void TRelayServer::RelayLines(QByteArrayView lines)
{
    if (lines.isEmpty() || !m_server->isListening())
        return;
    m_linesRelayed += CountLines(lines);
    QList<quint64> behind;
    for (const auto& c : m_clients) {
        if (c->Tag > 0 || c->SnapshotQueued)
            continue;
        QTcpSocket* s = c->Socket;
        if (s->state() != QAbstractSocket::ConnectedState)
            continue;
        if (s->bytesToWrite() + lines.size() > MaxClientBacklog) {
            behind.append(c->Id);
            continue;
        }
        s->write(lines.data(), lines.size());
    }
    for (quint64 id : behind) {
        Client* c = FindClient(id);
        if (!c)
            continue;
        ++m_dropped;
        Drop(c, QStringLiteral("Relay client ") + c->Peer + QStringLiteral(" dropped: ")
                    + QString::number(c->Socket->bytesToWrite()) + QStringLiteral(" bytes waiting @ ") + DateStamp());
    }
}
