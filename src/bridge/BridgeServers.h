#pragma once
// The bridge module's two output servers: the feed server (`ZevloServer`)
// re-serves the merged session as "$" records, the track server
// (`VantelServer`) sends the CSV track message. Both are switched only through
// the settings (the module's Output page is hidden); the module's status timer
// starts and stops them with ApplyServerSwitches().
//
// Settings, section "frmKestraModule" of the settings file, keys named after
// the module's controls:
//   "ckZevlo", "ckVantelServer"   the servers on or off;
//   "edtZevloServerIP", "edtZevloServerPort"     default "127.0.0.1", "50003";
//   "edtVantelServerIP", "edtVantelServerPort"   default "127.0.0.1", "50001";
//                                 another address opens a server to the network;
//   "AllowedPeers"                then the peers that may connect, as the relay's
//                                 list (addresses or subnets, comma-separated;
//                                 empty = any); this machine is always accepted;
//   "ckP"                         re-serve telemetry records ("$P");
//   "ckRefreshE"                  the periodic refresh also sends entries and laps;
//   "ckH", "ckRPHeartbeat"        the "$H" and "$X" heartbeats every second;
//   "tmrRefresh", "tmrHeartbeat"  the timers' intervals in ms (30000, 1000).
//
// Everything runs on the user-interface thread. Clients are served by
// lv::ClientHub: what they send is read and dropped, and one that stops
// reading is dropped before it holds up the others or fills memory.

#include "bridge/BridgeOutput.h"
#include "platform/ClientHub.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;
namespace lv {
class Database;
class IniFile;
} // namespace lv

// The rows of the mirror database's TrackTemperature table (none when the
// database is not open or has no such table).
QList<TTrackTemperatureRow> ReadTrackTemperatureRows(lv::Database& mirror);

class TKestraOutput : public QObject {
    Q_OBJECT
public:
    using ClientId = lv::ClientHub::ClientId;
    // Client 0: every connected client.
    static constexpr ClientId AllClients = 0;

    static constexpr const char* ZevloBanner = "Ovix Zevlo Server";
    static constexpr const char* VantelBanner = "Vantel Server";
    static constexpr const char* SettingsSection = "frmKestraModule";
    // A feed client may have a whole session waiting after it connects.
    static constexpr qint64 ZevloClientBacklog = qint64(64) * 1024 * 1024;
    static constexpr qint64 VantelClientBacklog = qint64(1) * 1024 * 1024;

    explicit TKestraOutput(QObject* parent = nullptr);
    ~TKestraOutput() override;

    void LoadSettings(const lv::IniFile& ini);
    void SaveSettings(lv::IniFile& ini) const;

    // The switches and edits of the Output page.
    bool ckZevlo = false;
    bool ckVantelServer = false;
    bool ckP = false;
    bool ckRefreshE = false;
    bool ckH = false;
    bool ckRPHeartbeat = false;
    QString edtZevloServerIP = QStringLiteral("127.0.0.1");
    QString edtZevloServerPort = QStringLiteral("50003");
    QString edtVantelServerIP = QStringLiteral("127.0.0.1");
    QString edtVantelServerPort = QStringLiteral("50001");
    QString AllowedPeers;

    // "$H" records sent so far; field 3 of "$H" and "$X".
    int64_t HeartBeatCounter = 0;

    // Defines the track from the Kestra database; the periodic refresh calls it
    // while the track has no sections. Empty until the track definition is built.
    std::function<void()> DefineTrack;
    // The mirror database's track temperatures for "$W"; no rows while empty.
    std::function<QList<TTrackTemperatureRow>()> TrackTemperatures;

    // Close a listening server, then listen when its switch is on; a failure to
    // listen is ignored (errorString() of the hub tells why).
    void toggleZevlo();
    void toggleVantel();
    // The status timer's step: a server whose switch is on but which is not
    // listening, or off but listening, is toggled.
    void ApplyServerSwitches();
    // The status timer's step: the banners with the date and time (a date-time).
    void UpdateBanners(double now);

    // A client connected (the hub calls these; tests may too).
    void ZevloServerClientConnect(ClientId client);
    void VantelServerClientConnect(ClientId client);
    void btnRefreshZevloClick();
    void tmrRefreshTimer();
    void SendHeartbeatTimer();

    // One line (CR LF added) to one client or to all; nothing for an empty line.
    void SendFeedLine(const QByteArray& line, ClientId client = AllClients);
    void SendVersion(ClientId client = AllClients);
    void SendRun(ClientId client = AllClients);
    void SendTrack(ClientId client = AllClients);
    void SendRPTrack(ClientId client = AllClients);
    void SendFlag(const TFlagInfo& flag, ClientId client = AllClients);
    void SendEntry(const TCompetitorInfo& car, ClientId client = AllClients);
    // The lap is not read: the record carries the car's current values.
    void SendCompletedLap(const TCompetitorInfo& car, const TLapTimes& lap, ClientId client = AllClients);
    void SendSection(const TCompetitorInfo& car, const TSectionTimes& section, ClientId client = AllClients);
    void SendLineCrossing(const TCompetitorInfo& car, const TCrossingInfo& crossing, ClientId client = AllClients);
    void SendWeather(ClientId client = AllClients);
    void SendHeartBeat(ClientId client = AllClients);
    // Always to every client.
    void SendRPHeartbeat(ClientId client = AllClients);

    void SendVantelTrackMessage(const TTrackData& track);
    void SendVantelLine(const QByteArray& line);

    lv::ClientHub& ZevloServer() { return *m_zevlo; }
    lv::ClientHub& VantelServer() { return *m_vantel; }
    QTimer* tmrRefresh() const { return m_refresh; }
    QTimer* tmrHeartbeat() const { return m_heartbeat; }

Q_SIGNALS:
    // A note for the module's debug log (refused peers, dropped clients).
    void Note(const QString& text);

private:
    // Lines of one burst are gathered and sent in one piece.
    class Batch;
    void Emit(const QByteArray& line, ClientId client);
    void SendSessionHead(ClientId client);
    void Toggle(lv::ClientHub& server, bool on, const QString& address, const QString& port);

    lv::ClientHub* m_zevlo;
    lv::ClientHub* m_vantel;
    QTimer* m_refresh;
    QTimer* m_heartbeat;
    QByteArray* m_batch = nullptr;
};
