#pragma once
// The relay server: other copies of the program follow the session through
// this one. Every feed line, live or replayed, goes to each connected client in
// the order received; a client that sends a line holding "$GETSESSION" gets
// "SIZE:" and the compressed session snapshot instead, then "TRANSFER
// COMPLETE." and the connection is closed.
//
// Settings, section "RelayServer" of the settings file:
//   "Address"       the listen address; default "127.0.0.1", this machine only.
//                   "0.0.0.0" (or any other address) opens the relay to the
//                   network.
//   "Port"          the listen port; default "9000".
//   "AllowedPeers"  while the relay is open to the network, the peers that may
//                   connect: addresses or subnets ("192.168.1.20",
//                   "10.0.0.0/8") separated by commas; empty = any peer.
//                   Connections from this machine are always accepted.
//
// A client that stops reading is not allowed to hold up the others or to fill
// memory: the lines waiting for it are bounded by MaxClientBacklog, and a client
// that falls that far behind is dropped with an announcement (lv::ClientHub,
// which the bridge's output servers share).
//
// Everything runs on the thread that owns the server (the user-interface
// thread); only the compression of a snapshot runs on a worker thread of its
// own, so a large session does not freeze the relay while it is packed.

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/ClientHub.h"

#include <cstdint>
#include <memory>
#include <vector>

class QThread;
class TInputThread;
namespace lv {
class IniFile;
}

class TRelayServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Greeting = "Tarmacor Relay Server";
    static constexpr const char* TransferComplete = "TRANSFER COMPLETE.";
    static constexpr quint16 DefaultPort = 9000;

    explicit TRelayServer(QObject* parent = nullptr);
    ~TRelayServer() override;

    void LoadSettings(const lv::IniFile& ini);
    void SaveSettings(lv::IniFile& ini) const;

    // The listen address and port ("Address", "Port") and the allowed peers
    // ("AllowedPeers", the comma-separated text).
    QString Address = QStringLiteral("127.0.0.1");
    QString Port = QStringLiteral("9000");
    QString AllowedPeers;

    // Feed text waiting for one client beyond this is too far behind: the client
    // is dropped.
    qint64 MaxClientBacklog = qint64(8) * 1024 * 1024;

    // Switching the relay on (the item is checked): refused with message set
    // when the relay port is the port of a feed connection to this machine;
    // false without a message when listening failed. On success the server
    // listens on Address and Port.
    bool Start(const TInputThread* feed, QString* message = nullptr);
    // Listens on Address and Port (closing first when listening).
    bool Listen();
    // Stops listening and closes every client.
    void Close();
    bool IsListening() const;
    // The port actually listened on (the system's pick for port 0).
    quint16 ServerPort() const;
    QHostAddress ServerAddress() const;
    QString ErrorString() const;
    int ClientCount() const;

    // True when the relay port equals the feed port of a connection to
    // "localhost" (any case) or "127.0.0.1".
    static bool PortClashesWithFeed(const QString& relayPort, const QString& feedAddress,
                                    const QString& feedPort);
    static QString PortClashMessage(const QString& relayPort, const QString& feedAddress,
                                    const QString& feedPort);

    // Whether a peer may connect under the current settings.
    bool PeerAllowed(const QHostAddress& peer) const;

    // Sends feed text (whole lines, each with its CR LF) to every client that is
    // not being sent a snapshot, in connection order. Nothing while not
    // listening. An error on one client is ignored.
    void RelayLines(QByteArrayView lines);

    // The snapshot buffers of the transfers in progress, by slot (slot 0 unused).
    int TransfersInProgress() const;
    // Lines relayed and clients dropped for falling behind (status and tests).
    qint64 LinesRelayed() const { return m_linesRelayed; }
    qint64 ClientsDropped() const { return m_hub->clientsDropped(); }
    qint64 BytesRead() const { return m_hub->bytesRead(); }

Q_SIGNALS:
    // An announcement for the main window's list.
    void Announcement(const QString& text);
    // The status text of a snapshot transfer ("Get Session - Closed", ...).
    void StatusText(const QString& text);
    // The caption of the "Relay Server" item.
    void CaptionChanged(const QString& caption);
    void ClientCountChanged(int count);

private:
    struct Client;
    using ClientId = lv::ClientHub::ClientId;

    void OnClientConnected(ClientId id);
    void OnReceived(ClientId id, const QByteArray& data);
    void OnBytesWritten(ClientId id, qint64 bytes);
    void OnStateChanged(ClientId id, int state);
    void OnClientGone(ClientId id);
    void ServeRequest(Client* client);
    void SendSnapshot(quint64 clientId, int slot, QByteArray packed, qint64 plainSize);
    void Drop(Client* client, const QString& note);
    Client* FindClient(quint64 id) const;
    int TakeSlot();
    void FreeSlot(int slot);
    QString PortText() const;

    lv::ClientHub* m_hub;
    // What the relay keeps of each client of the hub beyond its connection.
    std::vector<std::unique_ptr<Client>> m_clients;
    // Slot k holds the compressed snapshot being sent to the client tagged k.
    std::vector<QByteArray> m_relayStreams;
    std::vector<bool> m_slotUsed;
    QList<QThread*> m_workers;
    double m_sessionTransferStart = 0;
    qint64 m_linesRelayed = 0;
    QString m_error;
};
