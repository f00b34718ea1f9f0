#include "feed/InputThread.h"

#include "feed/FeedModel.h"
#include "feed/TimeGear.h"
#include "util/DateTime.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

TFeedBuffer InputBuffer;
QMutex InputLock;
QString SessionLogName;
TSessionLog SessionLog;

namespace {

// A line longer than this without its CR LF is not feed text; it is dropped
// rather than held without bound.
constexpr qsizetype kMaxPartialLine = 1 << 20;

QString ServerPart(const QString& address, const QString& port)
{
    return QStringLiteral(" (") + address + QLatin1Char(':') + port + QStringLiteral(") : ");
}

QString ProgramPart()
{
    return TFeedLogIdentity::Title() + QLatin1Char(' ') + TFeedLogIdentity::Version();
}

// "yyyy-mm-dd_hnnss" of a date-time value.
QString FormatFeedDateTimeStamp(double value)
{
    const DateTimeParts p = DecodeDateTime(value);
    return QString::asprintf("%04d-%02d-%02d_%d%02d%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

QString StampPart()
{
    return QStringLiteral(" @") + TFeedLogIdentity::Stamp();
}

} // namespace

TInputThread::TInputThread(QObject* parent) : QThread(parent)
{
    const lv::IniFile ini(TTimeGear::SettingsFileName());
    LoadSettings(ini);
}

TInputThread::~TInputThread()
{
    Stop();
}

void TInputThread::LoadSettings(const lv::IniFile& ini)
{
    QMutexLocker lock(&m_addrLock);
    // An address written by hand or by an older version is read as the
    // connect question would store it.
    m_primaryAddr = PlainServerAddress(
        ini.readString(QStringLiteral("Primary"), QStringLiteral("Addr"), QStringLiteral("127.0.0.1")));
    m_primaryPort = ini.readString(QStringLiteral("Primary"), QStringLiteral("Port"), QStringLiteral("50005"));
    m_localAddr = ini.readString(QStringLiteral("Primary"), QStringLiteral("LocalAddr"), QStringLiteral("0.0.0.0"));
    IdleTimeout = ini.readInteger(QStringLiteral("Application"), QStringLiteral("Idletimeout"), 10);
    m_socketAddr = m_primaryAddr;
    m_socketPort = m_primaryPort;
}

void TInputThread::SaveServerAddresses()
{
    lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
    SaveServerAddresses(ini);
    ini.updateFile();
}

void TInputThread::SaveServerAddresses(lv::IniFile& ini)
{
    QMutexLocker lock(&m_addrLock);
    if (m_socketAddrSet && (m_socketAddr != m_primaryAddr || m_socketPort != m_primaryPort)) {
        m_secondaryAddr = m_primaryAddr;
        m_secondaryPort = m_primaryPort;
        m_primaryAddr = m_socketAddr;
        m_primaryPort = m_socketPort;
    }
    ini.writeString(QStringLiteral("Primary"), QStringLiteral("Addr"), m_primaryAddr);
    ini.writeString(QStringLiteral("Primary"), QStringLiteral("Port"), m_primaryPort);
    ini.writeString(QStringLiteral("Secondary"), QStringLiteral("Addr"), m_secondaryAddr);
    ini.writeString(QStringLiteral("Secondary"), QStringLiteral("Port"), m_secondaryPort);
}

void TInputThread::SetSocketAddress(const QString& address, const QString& port)
{
    QMutexLocker lock(&m_addrLock);
    m_socketAddr = address;
    m_socketPort = port;
    m_socketAddrSet = true;
}

QString TInputThread::SocketAddress() const
{
    QMutexLocker lock(&m_addrLock);
    return m_socketAddr;
}

QString TInputThread::SocketPort() const
{
    QMutexLocker lock(&m_addrLock);
    return m_socketPort;
}

QString TInputThread::PrimaryAddr() const
{
    QMutexLocker lock(&m_addrLock);
    return m_primaryAddr;
}

QString TInputThread::PrimaryPort() const
{
    QMutexLocker lock(&m_addrLock);
    return m_primaryPort;
}

QString TInputThread::SecondaryAddr() const
{
    QMutexLocker lock(&m_addrLock);
    return m_secondaryAddr;
}

QString TInputThread::SecondaryPort() const
{
    QMutexLocker lock(&m_addrLock);
    return m_secondaryPort;
}

QString TInputThread::LocalAddr() const
{
    QMutexLocker lock(&m_addrLock);
    return m_localAddr;
}

void TInputThread::SetLocalAddr(const QString& address)
{
    QMutexLocker lock(&m_addrLock);
    m_localAddr = address;
}

void TInputThread::SetPrimary(const QString& address, const QString& port)
{
    QMutexLocker lock(&m_addrLock);
    m_primaryAddr = address;
    m_primaryPort = port;
    m_socketAddr = address;
    m_socketPort = port;
}

void TInputThread::Resume()
{
    if (!m_started) {
        m_started = true;
        // A log left open from before is closed with a note, then the current
        // session's log is opened (on this thread, which owns the session record).
        // A session whose code is not known yet ("new") has no log of its own:
        // the log open goes on until the feed's code opens one.
        if (SessionLog.IsOpen() && LiveSessionInfo.SessionCode != QLatin1String("new")) {
            SessionLog.WriteLine(QStringLiteral("*** Close Session from Thread.Execute - ") + LiveSessionInfo.EventName
                                 + QStringLiteral(" (") + LiveSessionInfo.SessionCode + QLatin1Char(')')
                                 + ServerPart(SocketAddress(), SocketPort()) + ProgramPart() + StampPart());
            SessionLog.Close();
        }
        NewSession(this);
        m_suspended = false;
        m_stopping = false;
        start();
        return;
    }
    m_suspended = false;
    // Lines that waited in the socket while suspended are read now, on the
    // thread that owns the socket.
    QueueOnThread(QueuedRead);
}

// Lives on the input thread while its loop runs. Any event that reaches it
// runs the work queued for the loop; it never reads the event itself.
class TInputWaker : public QObject {
public:
    explicit TInputWaker(TInputThread& owner) : m_owner(owner) {}
    bool event(QEvent* e) override
    {
        m_owner.RunQueued();
        return QObject::event(e);
    }

private:
    TInputThread& m_owner;
};

void TInputThread::QueueOnThread(QueuedWork work)
{
    m_queued.fetch_or(work, std::memory_order_release);
    // The waker lives while the loop runs; the lock keeps it from going away
    // between the look and the post.
    QMutexLocker lock(&m_loopLock);
    if (m_waker)
        QCoreApplication::postEvent(m_waker, new QEvent(QEvent::User));
}

void TInputThread::RunQueued()
{
    const unsigned work = m_queued.exchange(0, std::memory_order_acquire);
    if (work & QueuedRead)
        ReadLines();
    if (work & QueuedPass)
        Pass();
}

void TInputThread::Suspend()
{
    m_suspended = true;
}

void TInputThread::Stop()
{
    m_stopping = true;
    if (isRunning()) {
        quit();
        wait();
    }
}

void TInputThread::CloseConnection()
{
    m_closeRequested = true;
    QueueOnThread(QueuedPass);
}

void TInputThread::run()
{
    QTimer timer;
    timer.setInterval(PassIntervalMs);
    TInputWaker waker(*this);
    {
        // Work asked of an earlier loop went with it.
        QMutexLocker lock(&m_loopLock);
        m_queued.store(0, std::memory_order_relaxed);
        m_waker = &waker;
    }
    connect(&timer, &QTimer::timeout, &timer, [this] { Pass(); });
    m_idleCount = 0;
    if (!m_stopping) {
        Reconnect();
        timer.start();
        exec();
    }
    timer.stop();
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
    }
    {
        QMutexLocker lock(&m_loopLock);
        m_waker = nullptr;
    }
    m_connected = false;
}

void TInputThread::Pass()
{
    if (m_stopping) {
        quit();
        return;
    }
    if (m_closeRequested.exchange(false) && m_socket)
        m_socket->abort();
    ++m_idleCount;
    if (m_suspended)
        return;
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        // A connection that stays silent is closed; the next pass reconnects.
        if (m_idleCount > IdleTimeout)
            m_socket->abort();
        return;
    }
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) {
        Reconnect();
        return;
    }
    if (m_idleCount > 2 * IdleTimeout) {
        // A connect that hangs is abandoned.
        m_socket->abort();
        WriteMarker(TSessionLog::ResetIdle);
    }
}

void TInputThread::Reconnect()
{
    m_idleCount = 0;
    QString address;
    QString port;
    QString local;
    {
        QMutexLocker lock(&m_addrLock);
        if (m_socket) {
            // An address given for this socket that is neither server becomes the primary one.
            if (m_socketAddr != m_primaryAddr && m_socketAddr != m_secondaryAddr)
                m_primaryAddr = m_socketAddr;
            if (m_socketPort != m_primaryPort && m_socketPort != m_secondaryPort)
                m_primaryPort = m_socketPort;
        }
        m_socketAddr = m_primaryAddr;
        m_socketPort = m_primaryPort;
        address = m_primaryAddr;
        port = m_primaryPort;
        local = m_localAddr;
    }
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
    }
    m_partial.clear();
    m_socket = new QTcpSocket();
    connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] { ReadLines(); });
    connect(m_socket, &QTcpSocket::stateChanged, m_socket,
            [this](QAbstractSocket::SocketState s) { StateChanged(int(s)); });
    const QHostAddress localAddress(local);
    if (!local.isEmpty() && !localAddress.isNull() && localAddress != QHostAddress::AnyIPv4)
        m_socket->bind(localAddress);
    m_socket->connectToHost(PlainServerAddress(address), port.toUShort());
    WriteMarker(TSessionLog::StartLog);
}

void TInputThread::StateChanged(int state)
{
    if (state == QAbstractSocket::ConnectedState) {
        m_connected = true;
        WriteMarker(TSessionLog::Connected);
        Q_EMIT ConnectionChanged(true);
    } else if (state == QAbstractSocket::UnconnectedState) {
        m_connected = false;
        WriteMarker(TSessionLog::Closed);
        Q_EMIT ConnectionChanged(false);
    }
}

void TInputThread::WriteMarker(const char* text)
{
    SessionLog.WriteMarker(QString::fromLatin1(text), SocketAddress(), SocketPort());
}

void TInputThread::ReadLines()
{
    if (!m_socket || m_suspended)
        return;
    m_partial.append(m_socket->readAll());
    // Only whole lines (ending in CR LF) are received lines.
    qsizetype end = -1;
    for (qsizetype i = m_partial.size() - 1; i > 0; --i) {
        if (m_partial[i] == '\n' && m_partial[i - 1] == '\r') {
            end = i + 1;
            break;
        }
    }
    if (end < 0) {
        if (m_partial.size() > kMaxPartialLine)
            m_partial.clear();
        return;
    }
    QByteArray lines = m_partial.left(end);
    m_partial.remove(0, end);
    m_idleCount = 0;
    m_lastDataTime = QDateTime::currentMSecsSinceEpoch() / 86400000.0 + 25569.0;
    m_connected = true;
    {
        // The log and the buffer take the lines together: a new session's log,
        // opened under the same lock, then holds every line the buffer has not
        // yet given to the decoder, and none twice.
        QMutexLocker lock(&InputLock);
        SessionLog.WriteRaw(lines);
        InputBuffer.append(lines);
    }
    m_bytesReceived += lines.size();
    Q_EMIT LinesReceived(lines);
}

bool TInputThread::NewSession(TInputThread* thread)
{
    return NewSession(thread, LiveSessionInfo);
}

bool TInputThread::NewSession(TInputThread* thread, const TSessionInfo& s)
{
    if (s.SessionCode == QLatin1String("new"))
        return false;
    SessionLog.Close();
    SessionLog.SetSessionCode(s.SessionCode);
    const QString name = SessionLogFileName(s);
    const QString path = LogFolder + name;
    SessionLogName = path;
    const QString address = thread ? thread->SocketAddress() : QString();
    const QString port = thread ? thread->SocketPort() : QString();
    const QString tail = QStringLiteral(" (") + s.SessionCode + QLatin1Char(')') + ServerPart(address, port)
        + ProgramPart() + StampPart();
    bool created = false;
    if (!LogFolder.isEmpty())
        QDir().mkpath(LogFolder);
    if (SessionLog.Open(path, &created)) {
        if (created)
            SessionLog.WriteLine(QStringLiteral("*** New Session - ") + s.EventName + tail);
        return true;
    }
    // The log folder cannot be written: fall back to the program's own folder.
    const QString fallbackFolder = ProgramFolder + QStringLiteral("Logfiles/");
    QDir().mkpath(fallbackFolder);
    LogFolder = fallbackFolder;
    const QString fallback = fallbackFolder + name;
    SessionLogName = fallback;
    if (SessionLog.Open(fallback, &created)) {
        SessionLog.WriteLine(QStringLiteral("*** New Session (2nd attempt) - ") + s.EventName + tail);
        return true;
    }
    LastErrorText = QStringLiteral("Could not open logifle. Please check write permissions for file ") + fallback;
    ErrorLog.writeLine(LastErrorText);
    return false;
}

void TInputThread::NewSessionFromInput(TInputThread* thread, QByteArrayView firstRecord, const TSessionInfo& names)
{
    // Held throughout: the input thread adds no line to either log or to the
    // buffer meanwhile, so every line from the first record on is in the new
    // log, once.
    QMutexLocker lock(&InputLock);
    const QString before = SessionLog.IsOpen() ? SessionLog.FileName() : QString();
    if (names.SessionCode == QLatin1String("new") || LogFolder + SessionLogFileName(names) == before)
        return;
    // Everything after the record that the log holds is in the buffer still,
    // unless telemetry had to be dropped there: the record lies within that
    // much of the log's end, with room for marker lines.
    const qint64 unread = InputBuffer.size();
    QByteArray opening = SessionLog.TakeTailFrom(firstRecord, unread, 2 * unread + firstRecord.size() + (4 << 20));
    const bool cut = !opening.isEmpty();
    if (!cut && !firstRecord.isEmpty()) {
        // Not found in the log (another log was opened since): the new log
        // still begins with the session's opening records.
        opening = firstRecord.toByteArray() + "\r\n" + InputBuffer.view().toByteArray();
    }
    if (!NewSession(thread, names)) {
        // No new log: the lines stay where they were.
        if (cut && SessionLog.Open(before))
            SessionLog.WriteRaw(opening);
        return;
    }
    if (!opening.isEmpty())
        SessionLog.WriteRaw(opening);
}

QString CloseSession(bool stamp, TInputThread* thread)
{
    TSessionInfo& s = LiveSessionInfo;
    if (stamp) {
        s.RunName += QLatin1Char('(') + FormatFeedDateTimeStamp(s.FeedDateTime) + QLatin1Char(')');
    }
    SessionLog.WriteLine(QStringLiteral("*** Close Session - ") + s.EventName + QStringLiteral(" (") + s.SessionCode
                         + QStringLiteral(") ") + ProgramPart() + StampPart());
    SessionLog.Close();
    if (!thread || !thread->Connected())
        return {};
    const QString finalPath = LogFolder + SessionLogFileName(true);
    if (finalPath != SessionLogName) {
        // A failed move is not reported: the log keeps its first name.
        QFile::rename(SessionLogName, finalPath);
        SessionLogName = finalPath;
    }
    const QString closed = SessionLogName;
    SessionLogName = LogFolder + IntersessionLogFileName();
    if (SessionLog.Open(SessionLogName)) {
        SessionLog.WriteLine(QStringLiteral("*** Log Intersession - ") + s.EventName + QStringLiteral(" - ") + s.RunName
                             + QStringLiteral(" (") + s.SessionCode + QStringLiteral(") @") + TFeedLogIdentity::IsoStamp()
                             + QStringLiteral(" Thread:")
                             + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                             + QStringLiteral(" ***"));
    }
    return closed;
}

void AwaitFeedSession()
{
    LiveSessionInfo.SessionCode = QStringLiteral("new");
    // The log open is the session's before the replay, which the replay ended.
    SessionLog.Close();
    SessionLogName = LogFolder + IntersessionLogFileName();
    if (!LogFolder.isEmpty())
        QDir().mkpath(LogFolder);
    SessionLog.Open(SessionLogName);
}

void DisconnectFromTimingScoring(TInputThread& thread)
{
    if (thread.Connected())
        thread.CloseConnection();
    thread.Stop();
    if (!thread.Connected()) {
        QMutexLocker lock(&InputLock);
        InputBuffer.clear();
    }
}

void NewLogFile(TInputThread* thread)
{
    if (thread && SessionLog.IsOpen()) {
        const TSessionInfo& s = LiveSessionInfo;
        SessionLog.WriteLine(QStringLiteral("*** CloseFile in NewLogFile - ") + s.EventName + QStringLiteral(" (")
                             + s.SessionCode + QStringLiteral(") Track:") + s.TrackStatus + QLatin1Char(' ')
                             + ProgramPart() + StampPart());
        CloseSession(true, thread);
        SessionLog.Close();
    }
    TInputThread::NewSession(thread);
}

void InsertComment(const QString& text)
{
    SessionLog.WriteLine(QStringLiteral("*** Comment - ") + text + QStringLiteral(" @") + TFeedLogIdentity::IsoStamp()
                         + QStringLiteral(" ***"));
}

TServerText CheckServerAddress(const QString& text)
{
    const QString t = text.trimmed();
    const auto refused = [&] { return TServerText {QString(), QLatin1Char('"') + t + QStringLiteral("\" is not an IP address or host name.")}; };
    if (t.isEmpty())
        return {QString(), QStringLiteral("No server address was given.")};
    if (t.size() > 253)
        return refused();
    if (t.contains(QLatin1Char(':'))) {
        // The bracketed form of a URL is taken; the socket is given the bare address.
        const QString bare = t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')) ? t.mid(1, t.size() - 2) : t;
        if (QHostAddress(bare).protocol() != QAbstractSocket::IPv6Protocol)
            return refused();
        return {bare, QString()};
    }
    // Digits and dots only: four decimal numbers of 0 to 255, not a short form
    // some resolvers read as another address. The numbers are stored without
    // leading zeros, which the resolver would read as octal ("010" is 8).
    static const QRegularExpression dotted(QStringLiteral("^[0-9.]+$"));
    if (dotted.match(t).hasMatch()) {
        const QStringList parts = t.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return refused();
        QStringList plain;
        for (const QString& part : parts) {
            bool ok = false;
            const uint value = part.toUInt(&ok);
            if (part.isEmpty() || !ok || value > 255)
                return refused();
            plain << QString::number(value);
        }
        return {plain.join(QLatin1Char('.')), QString()};
    }
    static const QRegularExpression name(
        QStringLiteral("^(?!-)[A-Za-z0-9-]{1,63}(?<!-)(\\.(?!-)[A-Za-z0-9-]{1,63}(?<!-))*\\.?$"));
    if (!name.match(t).hasMatch())
        return refused();
    return {t, QString()};
}

TServerText CheckServerPort(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {QString(), QStringLiteral("No port number was given.")};
    bool ok = false;
    const uint port = t.toUInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return {QString(), QLatin1Char('"') + t + QStringLiteral("\" is not a port number (1 to 65535).")};
    return {QString::number(port), QString()};
}

QString ServerRefusal(const QString& problem, const QString& address, const QString& port)
{
    if (address.isEmpty())
        return problem + QStringLiteral(" No Timing and Scoring Server is set.");
    // An IPv6 address is bracketed before its port, as a URL writes it.
    const bool bracket = !port.isEmpty() && address.contains(QLatin1Char(':'));
    const QString server = (bracket ? QLatin1Char('[') + address + QLatin1Char(']') : address)
        + (port.isEmpty() ? QString() : QLatin1Char(':') + port);
    return problem + QStringLiteral(" The Timing and Scoring Server stays ") + server + QLatin1Char('.');
}

QString PlainServerAddress(const QString& address)
{
    const TServerText checked = CheckServerAddress(address);
    return checked.Problem.isEmpty() ? checked.Stored : address;
}
