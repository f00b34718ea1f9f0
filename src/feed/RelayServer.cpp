/*
 * Passes feed lines on to connected TCP clients and answers a client's "$GETSESSION" line with a
 * compressed session snapshot, after which that connection is closed. A request runs from
 * OnReceived through ServeRequest to a worker thread that packs the data, then back through
 * SendSnapshot, and ends in OnBytesWritten when the socket's buffer has drained. The hub owns the
 * sockets, while m_clients keeps the state of each connection. A client's Tag ties it to a slot in
 * m_slotUsed and m_relayStreams, and the steps rely on that slot being released when a transfer
 * ends, fails or is cut off.
 */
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

// Times are counted in days, hence the factor: a difference of 0.00001 gives "0.864".
QString SecondsSince(double start)
{
    return QString::number((DateTimeNow() - start) * 86400.0, 'f', 3);
}

// Counts line ends, so an unfinished last line is left out: "a\nb" counts as 1.
qint64 CountLines(QByteArrayView lines)
{
    return std::count(lines.begin(), lines.end(), '\n');
}

} // namespace

struct TRelayServer::Client {
    quint64 Id = 0;
    QTcpSocket* Socket = nullptr; // owned by the hub
    QString Peer;
    // -1: receives feed lines; k >= 1: a snapshot is being sent from slot k.
    int Tag = -1;
    // True from the request until SendSnapshot starts writing. Meanwhile further input is ignored,
    // and a drained socket does not count as a finished transfer.
    bool SnapshotQueued = false;
    // Set when the slot is given back after a full transfer. Tag keeps its old value, so this flag
    // stops later events from freeing a slot that may already serve another client.
    bool CompleteSent = false;
    // Running total of bytes the hub reported as written; SendStartCount holds its value at the
    // start of the snapshot, and the difference is the size announced at the end.
    qint64 Written = 0;
    qint64 SendStartCount = 0;
    // Input received so far that has no line end yet.
    QByteArray Request;
};

TRelayServer::TRelayServer(QObject* parent) : QObject(parent), m_hub(new lv::ClientHub(this))
{
    m_hub->setBanner(QByteArray(Greeting));
    m_hub->setInputWanted(true);
    // AllowedPeers is read at each check, so a changed list applies without listening again.
    m_hub->setPeerCheck([this](const QHostAddress& peer) { return PeerAllowed(peer); });
    connect(m_hub, &lv::ClientHub::clientConnected, this, &TRelayServer::OnClientConnected);
    connect(m_hub, &lv::ClientHub::clientRefused, this, [this](const QString& peer) {
        Q_EMIT Announcement(QStringLiteral("Relay Server: connection from ") + peer
                            + QStringLiteral(" refused (not in AllowedPeers) @ ") + DateStamp());
    });
    connect(m_hub, &lv::ClientHub::clientDropped, this, [this](ClientId, const QString& peer, qint64 waiting) {
        Q_EMIT Announcement(QStringLiteral("Relay client ") + peer + QStringLiteral(" dropped: ")
                            + QString::number(waiting) + QStringLiteral(" bytes waiting @ ") + DateStamp());
    });
    connect(m_hub, &lv::ClientHub::received, this, &TRelayServer::OnReceived);
    connect(m_hub, &lv::ClientHub::bytesWritten, this, &TRelayServer::OnBytesWritten);
    connect(m_hub, &lv::ClientHub::stateChanged, this, &TRelayServer::OnStateChanged);
    connect(m_hub, &lv::ClientHub::clientGone, this, &TRelayServer::OnClientGone);
}

TRelayServer::~TRelayServer()
{
    // A compression still running hands its result to this object: wait for it.
    for (QThread* worker : m_workers) {
        // Disconnecting first keeps the finished handler from changing m_workers during this loop
        // and from sending through a half-destroyed object. That handler would also have scheduled
        // the deletion, so it is done here, after wait(), because a QThread must not be destroyed
        // while it runs.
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

// The ports clash only when the feed is read from this machine, since the same number on another
// host is no conflict. A port text that is not a number never clashes here.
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

// A clash also closes a relay that is already running, and it is the only failure that fills
// message; a failed Listen() leaves its text in ErrorString(). When already listening, a changed
// Address or Port has no effect until Close() has been called. A null feed skips the clash test.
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
    if (!m_hub->listen(Address, Port)) {
        m_error = m_hub->errorString().startsWith(QLatin1String("Invalid address"))
            ? QStringLiteral("Invalid relay address ") + Address + QLatin1Char(':') + Port
            : m_hub->errorString();
        return false;
    }
    m_error.clear();
    Q_EMIT CaptionChanged(QStringLiteral("Relay Server (") + PortText() + QLatin1Char(')'));
    return true;
}

// The client records go before the hub closes, so an OnClientGone that this sets off finds no
// entry and the count is reported once, as 0. Workers are not stopped: a late result reaches
// SendSnapshot, which finds no client and discards it.
void TRelayServer::Close()
{
    const bool hadClients = !m_clients.empty();
    m_clients.clear();
    m_hub->close();
    if (hadClients)
        Q_EMIT ClientCountChanged(0);
    std::fill(m_slotUsed.begin(), m_slotUsed.end(), false);
    for (QByteArray& s : m_relayStreams)
        s = QByteArray();
}

bool TRelayServer::IsListening() const
{
    return m_hub->isListening();
}

quint16 TRelayServer::ServerPort() const
{
    return m_hub->serverPort();
}

QHostAddress TRelayServer::ServerAddress() const
{
    return m_hub->serverAddress();
}

QString TRelayServer::ErrorString() const
{
    return m_error;
}

int TRelayServer::ClientCount() const
{
    return int(m_clients.size());
}

// A slot is in use from the request on, so snapshots still being written or packed count as
// transfers too.
int TRelayServer::TransfersInProgress() const
{
    return int(std::count(m_slotUsed.begin(), m_slotUsed.end(), true));
}

// While listening this is the port really bound, otherwise the configured text.
QString TRelayServer::PortText() const
{
    return m_hub->isListening() ? QString::number(m_hub->serverPort()) : Port;
}

bool TRelayServer::PeerAllowed(const QHostAddress& peer) const
{
    return lv::ClientHub::peerAllowed(peer, AllowedPeers);
}

void TRelayServer::OnClientConnected(ClientId id)
{
    auto client = std::make_unique<Client>();
    client->Id = id;
    client->Socket = m_hub->socket(id);
    client->Peer = m_hub->peer(id);
    m_clients.push_back(std::move(client));
    Q_EMIT CaptionChanged(QStringLiteral("Relay Server (") + PortText() + QStringLiteral(") - ")
                          + QString::number(m_clients.size()));
    Q_EMIT ClientCountChanged(int(m_clients.size()));
}

// Each record is a heap object of its own, so the pointer survives growth of m_clients, but not
// the removal of that client. Code that runs later should keep the id and look it up again, as the
// worker's handler does.
TRelayServer::Client* TRelayServer::FindClient(quint64 id) const
{
    for (const auto& c : m_clients) {
        if (c->Id == id)
            return c.get();
    }
    return nullptr;
}

// TCP may split a line anywhere: "$GETSES" followed by "SION\n" is joined in Request and then
// recognised. Once a client has asked for a snapshot, its further input is ignored.
void TRelayServer::OnReceived(ClientId id, const QByteArray& data)
{
    Client* c = FindClient(id);
    if (!c || c->Tag > 0 || c->SnapshotQueued)
        return;
    c->Request.append(data);
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = c->Request.indexOf('\n', start);
        if (nl < 0)
            break;
        if (QByteArrayView(c->Request.constData() + start, nl - start).contains("$GETSESSION")) {
            c->Request.clear();
            // ServeRequest may drop the client, so c must not be touched afterwards. Anything that
            // followed the request was cleared with it.
            ServeRequest(c);
            return;
        }
        start = nl + 1;
    }
    // Complete lines without the request are discarded and the unfinished tail waits for more. A
    // tail of 5000 bytes loses its first 904.
    c->Request.remove(0, start);
    if (c->Request.size() > kMaxRequestLine)
        c->Request.remove(0, c->Request.size() - kMaxRequestLine);
}

// Slot 0 is never handed out, because a Tag above 0 is what marks a transfer. The lowest free slot
// is reused first: with 1 and 2 busy a new slot 3 is added, and once 1 is free the next request
// gets 1. Both lists must grow together, as one index serves both.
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

// Assigning an empty array lets go of the packed data at once instead of holding it until the slot
// is reused. A Tag of -1 or an unknown slot is ignored.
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
    // From here on the client must get no feed lines, or they would land in the middle of the
    // snapshot's bytes. This is not switched back, as the connection ends after the transfer.
    m_hub->setTakesLines(c->Id, false);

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
    // The client may leave while the worker runs, so the handler captures its id, never the
    // pointer.
    const quint64 id = c->Id;
    // The worker touches only the two shared buffers. The handler reads packed after the thread's
    // work is done, so no lock is needed.
    QThread* worker = QThread::create([plain, packed] { *packed = lv::zlibCompressParallel(*plain, lv::kSnapshotLevel); });
    m_workers.append(worker);
    // With this object as the receiver, the handler runs in this object's thread, where m_clients
    // and the slots may be used. It is connected before start() so that even a very quick worker
    // cannot finish unnoticed.
    connect(worker, &QThread::finished, this, [this, worker, id, slot, packed, plainSize, t0] {
        // Off the list first, so that the destructor will not delete a worker already due for
        // deleteLater().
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
    // The Tag must still name this slot, which ties the result to the transfer it was packed for.
    if (!c || c->Tag != slot || c->Socket->state() != QAbstractSocket::ConnectedState) {
        // The client left while its snapshot was packed; the slot is free
        // unless a later transfer took it meanwhile.
        const bool taken = std::any_of(m_clients.begin(), m_clients.end(),
                                       [slot](const auto& other) { return other->Tag == slot; });
        if (!taken)
            FreeSlot(slot);
        return;
    }
    // An empty result is taken as a failed compression, and the client is dropped without a SIZE
    // line.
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
    // The size is that of the packed data: 1234 bytes are announced as "SIZE:1234" and a line end,
    // then exactly those bytes follow.
    c->Socket->write("SIZE:" + QByteArray::number(data.size()) + "\r\n");
    m_sessionTransferStart = DateTimeNow();
    c->SendStartCount = c->Written;
    c->Socket->write(data);
    Q_EMIT Announcement(QStringLiteral("Session requested by: ") + c->Peer + QStringLiteral(" Sending ")
                        + QString::number(data.size()) + QStringLiteral(" bytes @ ") + ClockStamp());
}

void TRelayServer::OnBytesWritten(ClientId id, qint64 bytes)
{
    Client* c = FindClient(id);
    if (!c)
        return;
    c->Written += bytes;
    // An empty socket buffer means the end of the snapshot only under these conditions. A feed
    // client drains it all the time, earlier feed lines may drain while the snapshot is still
    // being packed, and the closing line written below brings this method up again.
    if (c->Tag <= 0 || c->SnapshotQueued || c->CompleteSent || c->Socket->bytesToWrite() > 0)
        return;
    // Every snapshot byte has been handed to the network.
    c->CompleteSent = true;
    c->Socket->write(QByteArray(TransferComplete) + "\r\n");
    const int slot = c->Tag;
    // With 500 bytes written before the snapshot and 1500 now, 1000 are reported.
    const qint64 sent = c->Written - c->SendStartCount;
    FreeSlot(slot);
    Q_EMIT Announcement(QStringLiteral("Session Sent to: ") + c->Peer + QStringLiteral(" (") + QString::number(sent)
                        + QStringLiteral(" bytes in ") + SecondsSince(m_sessionTransferStart)
                        + QStringLiteral(" s) @ ") + ClockStamp());
    // Closes once the last line is out.
    m_hub->finish(c->Id);
}

// Only clients that asked for a snapshot show up in the status text; plain feed clients are passed
// over.
void TRelayServer::OnStateChanged(ClientId id, int state)
{
    Client* c = FindClient(id);
    if (!c || c->Tag <= 0)
        return;
    const QString text = GetSessionStateText(state);
    if (!text.isEmpty())
        Q_EMIT StatusText(text);
    // A connection lost in mid-transfer gives its slot back here. After a complete transfer the
    // slot is already free and may have a new user.
    if (state == QAbstractSocket::UnconnectedState && !c->CompleteSent)
        FreeSlot(c->Tag);
}

void TRelayServer::OnClientGone(ClientId id)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [id](const auto& p) { return p->Id == id; });
    if (it == m_clients.end())
        return;
    // This has to come before the erase, since the record is the only place that knows the slot.
    if ((*it)->Tag > 0 && !(*it)->CompleteSent)
        FreeSlot((*it)->Tag);
    m_clients.erase(it);
    Q_EMIT CaptionChanged(QStringLiteral("Relay Server (Port ") + PortText() + QStringLiteral(") - ")
                          + QString::number(m_clients.size()));
    Q_EMIT ClientCountChanged(int(m_clients.size()));
}

// The record stays in m_clients until OnClientGone removes it. Callers must treat c as gone after
// this call, and free its slot beforehand if they hold one.
void TRelayServer::Drop(Client* c, const QString& note)
{
    if (!note.isEmpty())
        Q_EMIT Announcement(note);
    m_hub->drop(c->Id);
}

void TRelayServer::RelayLines(QByteArrayView lines)
{
    if (lines.isEmpty() || !m_hub->isListening())
        return;
    // Counts lines taken in, not copies sent: 3 lines to 5 clients add 3. Nothing is counted while
    // the relay is not listening.
    m_linesRelayed += CountLines(lines);
    // Handed over with each batch, so a changed limit applies from the next lines on.
    m_hub->setMaxClientBacklog(MaxClientBacklog);
    m_hub->sendToAll(lines);
}
