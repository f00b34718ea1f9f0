/*
 * Serves the output feed and the track message to connected clients through two hubs. The Send
 * methods build a record from the live session globals and pass it to Emit, which either sends it
 * at once or, while a Batch exists, collects it so that a long series goes out as one block.
 * Joining clients, the refresh button and the refresh timer use such batches, whereas heartbeats
 * go out singly on their own timer. Loading the settings does not open a server: that takes a
 * toggle or ApplyServerSwitches. All of it shares the one batch pointer and the heartbeat counter.
 */
#include "bridge/BridgeServers.h"

#include "model/Globals.h"
#include "platform/Database.h"
#include "util/DateTime.h"
#include "util/IniFile.h"

#include <QDateTime>
#include <QTimer>

#include <vector>

namespace {

// Milliseconds since the Unix epoch become days, then move to the zero point of the program's
// date-times, the form ZevloUnixTime takes back apart.
double UtcNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + kUnixEpochDateTime;
}

QString SettingsSectionName()
{
    return QString::fromLatin1(TKestraOutput::SettingsSection);
}

} // namespace

// A closed database, an absent table or a statement that cannot be prepared all give an empty
// list, so the weather record can still be sent with a count of 0.
QList<TTrackTemperatureRow> ReadTrackTemperatureRows(lv::Database& mirror)
{
    QList<TTrackTemperatureRow> rows;
    const QString table = QStringLiteral("TrackTemperature");
    if (!mirror.isOpen() || !mirror.tableExists(table))
        return rows;
    lv::Statement q = mirror.prepare(QStringLiteral("SELECT * FROM ") + lv::sqlQuoteIdentifier(table));
    if (!q.isValid())
        return rows;
    // The columns are looked up by name because the query selects all of them. If one is not
    // there, its field keeps the default and the row still counts.
    const int name = q.columnIndex(u"LoopName");
    const int temp = q.columnIndex(u"TempFahrenheit");
    while (q.step() == lv::Statement::Row) {
        TTrackTemperatureRow row;
        if (name >= 0)
            row.LoopName = q.textValue(name);
        if (temp >= 0)
            row.TempFahrenheit = q.doubleValue(temp);
        rows.append(row);
    }
    return rows;
}

// Gathers the lines sent while it lives; the owner sends them in one piece.
class TKestraOutput::Batch {
public:
    explicit Batch(TKestraOutput& owner) : m_owner(owner) { m_owner.m_batch = &m_lines; }
    ~Batch() { m_owner.m_batch = nullptr; }
    QByteArray& lines() { return m_lines; }

private:
    TKestraOutput& m_owner;
    QByteArray m_lines;
};

// The hubs and timers are children of this object, so Qt deletes them with it. Both timers run
// from the start with default intervals, which LoadSettings may replace; neither hub listens yet.
TKestraOutput::TKestraOutput(QObject* parent)
    : QObject(parent),
      m_zevlo(new lv::ClientHub(this)),
      m_vantel(new lv::ClientHub(this)),
      m_refresh(new QTimer(this)),
      m_heartbeat(new QTimer(this))
{
    m_zevlo->setBanner(ZevloBanner);
    m_vantel->setBanner(VantelBanner);
    m_zevlo->setMaxClientBacklog(ZevloClientBacklog);
    m_vantel->setMaxClientBacklog(VantelClientBacklog);
    connect(m_zevlo, &lv::ClientHub::clientConnected, this, &TKestraOutput::ZevloServerClientConnect);
    connect(m_vantel, &lv::ClientHub::clientConnected, this, &TKestraOutput::VantelServerClientConnect);
    for (lv::ClientHub* hub : {m_zevlo, m_vantel}) {
        const QString name = hub == m_zevlo ? QStringLiteral("Zevlo Server") : QStringLiteral("Vantel Server");
        // The name is captured by value, since the loop's variable is gone by the time the signal
        // arrives.
        connect(hub, &lv::ClientHub::clientRefused, this, [this, name](const QString& peer) {
            Q_EMIT Note(name + QStringLiteral(": connection from ") + peer + QStringLiteral(" refused (not in AllowedPeers)"));
        });
        connect(hub, &lv::ClientHub::clientDropped, this, [this, name](ClientId, const QString& peer, qint64 waiting) {
            Q_EMIT Note(name + QStringLiteral(" client ") + peer + QStringLiteral(" dropped: ") + QString::number(waiting)
                        + QStringLiteral(" bytes waiting"));
        });
    }
    m_refresh->setInterval(30000);
    m_heartbeat->setInterval(1000);
    connect(m_refresh, &QTimer::timeout, this, &TKestraOutput::tmrRefreshTimer);
    connect(m_heartbeat, &QTimer::timeout, this, &TKestraOutput::SendHeartbeatTimer);
    m_refresh->start();
    m_heartbeat->start();
}

TKestraOutput::~TKestraOutput() = default;

void TKestraOutput::LoadSettings(const lv::IniFile& ini)
{
    const QString s = SettingsSectionName();
    ckZevlo = ini.readBool(s, QStringLiteral("ckZevlo"), false);
    ckVantelServer = ini.readBool(s, QStringLiteral("ckVantelServer"), false);
    ckP = ini.readBool(s, QStringLiteral("ckP"), false);
    ckRefreshE = ini.readBool(s, QStringLiteral("ckRefreshE"), false);
    ckH = ini.readBool(s, QStringLiteral("ckH"), false);
    ckRPHeartbeat = ini.readBool(s, QStringLiteral("ckRPHeartbeat"), false);
    edtZevloServerIP = ini.readString(s, QStringLiteral("edtZevloServerIP"), QStringLiteral("127.0.0.1"));
    edtZevloServerPort = ini.readString(s, QStringLiteral("edtZevloServerPort"), QStringLiteral("50003"));
    edtVantelServerIP = ini.readString(s, QStringLiteral("edtVantelServerIP"), QStringLiteral("127.0.0.1"));
    edtVantelServerPort = ini.readString(s, QStringLiteral("edtVantelServerPort"), QStringLiteral("50001"));
    AllowedPeers = ini.readString(s, QStringLiteral("AllowedPeers"), QString());
    const int refresh = ini.readInteger(s, QStringLiteral("tmrRefresh"), 30000);
    const int heartbeat = ini.readInteger(s, QStringLiteral("tmrHeartbeat"), 1000);
    // An interval of zero or less falls back to the default. A QTimer at 0 would fire on every
    // pass of the event loop and flood the clients.
    m_refresh->setInterval(refresh > 0 ? refresh : 30000);
    m_heartbeat->setInterval(heartbeat > 0 ? heartbeat : 1000);
}

void TKestraOutput::SaveSettings(lv::IniFile& ini) const
{
    const QString s = SettingsSectionName();
    ini.writeBool(s, QStringLiteral("ckZevlo"), ckZevlo);
    ini.writeBool(s, QStringLiteral("ckVantelServer"), ckVantelServer);
    ini.writeBool(s, QStringLiteral("ckP"), ckP);
    ini.writeBool(s, QStringLiteral("ckRefreshE"), ckRefreshE);
    ini.writeBool(s, QStringLiteral("ckH"), ckH);
    ini.writeBool(s, QStringLiteral("ckRPHeartbeat"), ckRPHeartbeat);
    ini.writeString(s, QStringLiteral("edtZevloServerIP"), edtZevloServerIP);
    ini.writeString(s, QStringLiteral("edtZevloServerPort"), edtZevloServerPort);
    ini.writeString(s, QStringLiteral("edtVantelServerIP"), edtVantelServerIP);
    ini.writeString(s, QStringLiteral("edtVantelServerPort"), edtVantelServerPort);
    ini.writeString(s, QStringLiteral("AllowedPeers"), AllowedPeers);
    // The interval in force is saved, so a setting that LoadSettings rejected is written back as
    // the default.
    ini.writeInteger(s, QStringLiteral("tmrRefresh"), m_refresh->interval());
    ini.writeInteger(s, QStringLiteral("tmrHeartbeat"), m_heartbeat->interval());
}

// An open server is closed first, so that a changed address, port or peer list takes effect. The
// allowed peers are handed over before listening starts, so the first connection already meets
// them.
void TKestraOutput::Toggle(lv::ClientHub& server, bool on, const QString& address, const QString& port)
{
    if (server.isListening())
        server.close();
    if (!on)
        return;
    server.setAllowedPeers(AllowedPeers);
    // A failure to listen leaves the switch on; the status timer tries again.
    server.listen(address, port);
}

void TKestraOutput::toggleZevlo()
{
    Toggle(*m_zevlo, ckZevlo, edtZevloServerIP, edtZevloServerPort);
}

void TKestraOutput::toggleVantel()
{
    Toggle(*m_vantel, ckVantelServer, edtVantelServerIP, edtVantelServerPort);
}

// Acts only where a switch and its hub disagree. A server whose listen failed still disagrees, so
// each call tries it again; one that is already listening is left alone, even if its address or
// port setting has changed.
void TKestraOutput::ApplyServerSwitches()
{
    if (ckVantelServer != m_vantel->isListening())
        toggleVantel();
    if (ckZevlo != m_zevlo->isListening())
        toggleZevlo();
}

// Each banner is rebuilt from its constant, so repeated calls replace the stamp and do not add
// another.
void TKestraOutput::UpdateBanners(double now)
{
    const QByteArray stamp = DateTimeToQDateTime(now).toString(QStringLiteral("yyyy-MM-dd H:mm:ss")).toLatin1();
    m_vantel->setBanner(QByteArray(VantelBanner) + " - " + stamp);
    m_zevlo->setBanner(QByteArray(ZevloBanner) + " -" + stamp);
}

// The single way out for feed records, and the place where CR LF is added, so lines must arrive
// without it. An empty line means that a builder's guard failed, and it is dropped. While a batch
// is open the client argument has no effect: whoever owns the batch decides where the block goes.
void TKestraOutput::Emit(const QByteArray& line, ClientId client)
{
    if (line.isEmpty())
        return;
    if (m_batch) {
        m_batch->append(line);
        m_batch->append("\r\n");
        return;
    }
    QByteArray data;
    data.reserve(line.size() + 2);
    data.append(line);
    data.append("\r\n");
    if (client == AllClients)
        m_zevlo->sendToAll(data);
    else
        m_zevlo->send(client, data);
}

void TKestraOutput::SendFeedLine(const QByteArray& line, ClientId client)
{
    Emit(line, client);
}

void TKestraOutput::SendVersion(ClientId client)
{
    Emit(ZevloVersion(), client);
}

void TKestraOutput::SendRun(ClientId client)
{
    Emit(ZevloRun(LiveSessionInfo), client);
}

void TKestraOutput::SendTrack(ClientId client)
{
    Emit(ZevloTrack(LiveSessionInfo, LiveTrackData), client);
}

void TKestraOutput::SendRPTrack(ClientId client)
{
    Emit(ZevloRPTrack(LiveSessionInfo, LiveTrackData), client);
}

void TKestraOutput::SendFlag(const TFlagInfo& flag, ClientId client)
{
    Emit(ZevloFlag(LiveSessionInfo, flag), client);
}

void TKestraOutput::SendEntry(const TCompetitorInfo& car, ClientId client)
{
    Emit(ZevloEntry(LiveSessionInfo, car), client);
}

// The lap argument goes unused because the record carries the car's current values; the method is
// called once per lap only to repeat the line.
void TKestraOutput::SendCompletedLap(const TCompetitorInfo& car, const TLapTimes&, ClientId client)
{
    Emit(ZevloCompletedLap(LiveSessionInfo, car), client);
}

void TKestraOutput::SendSection(const TCompetitorInfo& car, const TSectionTimes& section, ClientId client)
{
    Emit(ZevloSection(LiveSessionInfo, car, section), client);
}

void TKestraOutput::SendLineCrossing(const TCompetitorInfo& car, const TCrossingInfo& crossing, ClientId client)
{
    Emit(ZevloLineCrossing(LiveSessionInfo, car, crossing), client);
}

void TKestraOutput::SendWeather(ClientId client)
{
    // The source of the temperatures is an optional callback; without one the record goes out with
    // no loop rows.
    const QList<TTrackTemperatureRow> rows = TrackTemperatures ? TrackTemperatures() : QList<TTrackTemperatureRow>();
    Emit(ZevloWeather(LiveSessionInfo, rows), client);
}

void TKestraOutput::SendHeartBeat(ClientId client)
{
    if (!ckH)
        return;
    // The counter is sent first and raised afterwards, so the first record carries its starting
    // value. With ckH off nothing is sent and the counter stands still.
    Emit(ZevloHeartBeat(LiveSessionInfo, LiveTrackData, HeartBeatCounter, UtcNow()), client);
    ++HeartBeatCounter;
}

// Goes to every client whatever the argument says, and reads the heartbeat counter without raising
// it.
void TKestraOutput::SendRPHeartbeat(ClientId)
{
    Emit(ZevloRPHeartbeat(LiveSessionInfo, LiveTrackData, HeartBeatCounter), AllClients);
}

void TKestraOutput::SendSessionHead(ClientId client)
{
    SendVersion(client);
    SendRun(client);
    SendTrack(client);
    SendRPTrack(client);
    // Only the latest flag period belongs to the head; with no period yet, the head ends after the
    // track records.
    if (!FlagList.isEmpty())
        SendFlag(FlagList[FlagList.length() - 1], client);
}

void TKestraOutput::ZevloServerClientConnect(ClientId client)
{
    // The hub has sent the banner; the whole session goes out in one piece.
    // A car's "$C" line carries its current values, so it is built once and
    // repeated for each stored lap, and the piece is sized before it is filled:
    // a joining client costs the windows a few milliseconds.
    std::vector<QByteArray> lapLines;
    lapLines.reserve(size_t(LiveCompetitors.length()));
    qsizetype size = 8192;
    for (const TCompetitorInfo& car : std::as_const(LiveCompetitors)) {
        lapLines.push_back(ZevloCompletedLap(LiveSessionInfo, car));
        // An estimate for the reserve below, not a limit: each lap costs the line plus CR LF, and
        // 512 bytes cover the car's entry. A line of 100 bytes and 3 laps add 306 + 512 = 818.
        size += (lapLines.back().size() + 2) * car.LapTimes.length() + 512;
    }
    QByteArray lines;
    {
        Batch batch(*this);
        batch.lines().reserve(size);
        SendSessionHead(client);
        // Runs in step with the loop over the cars. lapLines was filled from the same list in the
        // same order, so the list must not change between the two loops.
        size_t i = 0;
        for (const TCompetitorInfo& car : std::as_const(LiveCompetitors)) {
            SendEntry(car, client);
            for (int32_t lap = 0; lap < car.LapTimes.length(); ++lap)
                Emit(lapLines[i], client);
            ++i;
        }
        SendWeather(client);
        lines = std::move(batch.lines());
    }
    // Sent only after the batch has closed, and only to the client that joined.
    m_zevlo->send(client, lines);
}

void TKestraOutput::btnRefreshZevloClick()
{
    QByteArray lines;
    {
        Batch batch(*this);
        SendSessionHead(AllClients);
        SendTrack();
        SendRPTrack();
        for (const TCompetitorInfo& car : std::as_const(LiveCompetitors)) {
            SendEntry(car);
            // A car's laps go out with their sections first; a second pass over the same laps adds
            // the crossings, so these follow all of that car's lap and section records.
            for (const TLapTimes& lap : std::as_const(car.LapTimes)) {
                SendCompletedLap(car, lap);
                for (const TSectionTimes& section : lap.Sections)
                    SendSection(car, section);
            }
            for (const TLapTimes& lap : std::as_const(car.LapTimes)) {
                for (const TCrossingInfo& crossing : lap.Crossings)
                    SendLineCrossing(car, crossing);
            }
        }
        SendWeather();
        lines = std::move(batch.lines());
    }
    m_zevlo->sendToAll(lines);
}

void TKestraOutput::tmrRefreshTimer()
{
    if (LiveTrackData.Sections.isEmpty() && DefineTrack)
        DefineTrack();
    QByteArray lines;
    {
        Batch batch(*this);
        SendSessionHead(AllClients);
        if (ckRefreshE) {
            for (const TCompetitorInfo& car : std::as_const(LiveCompetitors)) {
                SendEntry(car);
                // Laps is used as an index into the stored laps, so it is checked at both ends.
                // With Laps at 3, a car needs at least four stored entries to get its lap record;
                // otherwise only its entry goes out.
                if (car.Laps >= 0 && car.Laps < car.LapTimes.length())
                    SendCompletedLap(car, std::as_const(car.LapTimes)[car.Laps]);
            }
        }
        lines = std::move(batch.lines());
    }
    m_zevlo->sendToAll(lines);
}

// The order shows in the numbers: "$H" raises the counter, so with both switches on and the
// counter at 7, "$H" carries 7 and "$X" of the same tick carries 8. With only ckRPHeartbeat on,
// this timer leaves the counter unchanged.
void TKestraOutput::SendHeartbeatTimer()
{
    if (ckH)
        SendHeartBeat();
    if (ckRPHeartbeat)
        SendRPHeartbeat();
}

void TKestraOutput::VantelServerClientConnect(ClientId)
{
    // Every track client gets the message again, not only the new one.
    SendVantelTrackMessage(LiveTrackData);
}

void TKestraOutput::SendVantelTrackMessage(const TTrackData& track)
{
    SendVantelLine(VantelTrackMessage(track));
}

// Track lines bypass Emit and its batch and go straight to the second hub, so CR LF is added here.
// With no client connected the line is dropped, not kept; a client that joins later gets the track
// message through the connect handler.
void TKestraOutput::SendVantelLine(const QByteArray& line)
{
    if (m_vantel->clientCount() == 0 || line.isEmpty())
        return;
    m_vantel->sendToAll(line + "\r\n");
}
