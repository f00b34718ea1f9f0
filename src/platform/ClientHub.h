#pragma once
// The client side of every server of the program (the relay and the bridge's
// output servers): a listening socket, the peer check, the banner line, and
// the clients with their send queues. A client that stops reading is not
// allowed to hold up the others or to fill memory: what waits for it is bounded
// by maxClientBacklog, and a client that falls that far behind is dropped.
// Whatever a client sends is read in bounded pieces and handed on only when the
// owner asks for it, else dropped.
//
// Everything runs on the thread that owns the hub.

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace lv {

class ClientHub : public QObject
{
    Q_OBJECT

public:
    using ClientId = quint64;
    // At most this much of a client's input is read at a time.
    static constexpr qint64 kReadChunk = 64 * 1024;

    explicit ClientHub(QObject* parent = nullptr);
    ~ClientHub() override;

    // Listens on address and port (texts as typed in the settings), closing
    // first when listening; false with errorString() set when that fails.
    bool listen(const QString& address, const QString& port);
    // Stops listening and closes every client at once (no per-client signal;
    // clientCountChanged(0) when there were any).
    void close();
    bool isListening() const;
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    QString errorString() const;

    // The line (without CR LF) a client receives first; empty sends none.
    void setBanner(const QByteArray& line) { m_banner = line; }
    QByteArray banner() const { return m_banner; }

    // Peers: connections from this machine are always accepted; others when the
    // comma-separated list of addresses and subnets ("192.168.1.20",
    // "10.0.0.0/8") holds them, or when it is empty.
    void setAllowedPeers(const QString& list) { m_allowedPeers = list; }
    QString allowedPeers() const { return m_allowedPeers; }
    // A check of the owner's in place of the list (the relay reads its setting
    // at each connection).
    void setPeerCheck(std::function<bool(const QHostAddress&)> check) { m_peerCheck = std::move(check); }
    // Tests refuse a peer on loopback through this.
    void setLoopbackAlwaysAllowed(bool allowed) { m_loopbackAllowed = allowed; }
    bool peerAllowed(const QHostAddress& peer) const;
    static bool peerAllowed(const QHostAddress& peer, const QString& allowedPeers, bool loopbackAllowed = true);
    // The address as text, an IPv4 address mapped into IPv6 as plain IPv4.
    static QHostAddress plainAddress(const QHostAddress& address);

    // Bytes waiting for one client beyond this are too many: the client is dropped.
    void setMaxClientBacklog(qint64 bytes) { m_maxBacklog = bytes; }
    qint64 maxClientBacklog() const { return m_maxBacklog; }

    // Input is handed on through received() only when wanted; else it is dropped.
    void setInputWanted(bool wanted) { m_inputWanted = wanted; }

    int clientCount() const { return int(m_clients.size()); }
    QList<ClientId> clientIds() const;
    bool contains(ClientId id) const { return find(id) != nullptr; }
    QString peer(ClientId id) const;
    // The client's socket, for writes the backlog does not bound (a snapshot
    // sent on request); null when the client is gone.
    QTcpSocket* socket(ClientId id) const;
    // Bytes not yet handed to the network for the client (0 when gone).
    qint64 bytesWaiting(ClientId id) const;

    // Sends to one client; a client that would have more than the backlog
    // waiting is dropped instead (false, as for a client that is gone).
    bool send(ClientId id, QByteArrayView data);
    // The same without copying: the socket keeps a share of a large buffer.
    bool send(ClientId id, const QByteArray& data);
    // Sends to every connected client that takes lines, in connection order;
    // those too far behind are dropped after the others got the data.
    void sendToAll(QByteArrayView data);
    void sendToAll(const QByteArray& data);
    // A client that does not take lines (one being sent a snapshot) is skipped
    // by sendToAll.
    void setTakesLines(ClientId id, bool takes);
    // Aborts the connection and forgets the client (clientGone follows).
    void drop(ClientId id);
    // Closes the connection once what waits for it is sent.
    void finish(ClientId id);
    // Clients dropped for falling behind.
    qint64 clientsDropped() const { return m_dropped; }
    // Bytes read from all clients since the hub was made, wanted or not.
    qint64 bytesRead() const { return m_bytesRead; }

Q_SIGNALS:
    // A client was accepted and its banner is on its way.
    void clientConnected(lv::ClientHub::ClientId id);
    // A connection was refused by the peer check (address text).
    void clientRefused(const QString& peer);
    // A client is about to be dropped for falling behind (bytes waiting).
    void clientDropped(lv::ClientHub::ClientId id, const QString& peer, qint64 waiting);
    // A client is gone (left, failed, dropped); it is no longer counted.
    void clientGone(lv::ClientHub::ClientId id);
    void clientCountChanged(int count);
    void received(lv::ClientHub::ClientId id, const QByteArray& data);
    void bytesWritten(lv::ClientHub::ClientId id, qint64 bytes);
    void stateChanged(lv::ClientHub::ClientId id, int state);

private:
    struct Client;

    void onNewConnection();
    void onReadyRead(ClientId id);
    void onGone(ClientId id);
    void remove(ClientId id);
    template <class Data>
    bool sendOne(ClientId id, const Data& data);
    template <class Data>
    void sendEach(const Data& data);
    Client* find(ClientId id) const;

    QTcpServer* m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    QByteArray m_banner;
    QString m_allowedPeers;
    std::function<bool(const QHostAddress&)> m_peerCheck;
    bool m_loopbackAllowed = true;
    bool m_inputWanted = false;
    qint64 m_bytesRead = 0;
    qint64 m_maxBacklog = qint64(8) * 1024 * 1024;
    qint64 m_dropped = 0;
    ClientId m_nextId = 1;
    QString m_error;
};

} // namespace lv
