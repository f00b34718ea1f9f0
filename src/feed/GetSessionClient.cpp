/*
 * Fetches a compressed session snapshot from a server over TCP and loads it into the model.
 * Request opens the socket, OnConnected sends the command, and OnReadyRead first looks for a size
 * line and then collects that many bytes. Complete inflates and loads them. One single-shot timer
 * guards both connecting and reading, and the feed processor is paused from the connection until
 * the attempt ends. Complete, Abort and Fail each release the socket, lift the pause and finish
 * through End.
 */
#include "feed/GetSessionClient.h"

#include "feed/FeedProcessor.h"
#include "feed/TimeGear.h"
#include "model/Globals.h"
#include "model/Snapshot.h"
#include "platform/Zlib.h"
#include "util/IniFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("ClientSocket");

// Lines before the size line are dropped; one that never ends is not kept
// beyond this.
constexpr qsizetype kMaxLine = 1 << 20;
// Memory set aside up front; the rest grows as bytes really arrive.
constexpr qint64 kInitialReserve = qint64(16) * 1024 * 1024;

QString DateStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd H:mm:ss"));
}

// Counts 1000 bytes to the kilobyte: 1234567 becomes "1234.567".
QString Kilobytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1000.0, 'f', 3);
}

} // namespace

// Returns an empty string for the closing state and for values outside the enum; OnSocketState
// then leaves the status line as it is.
QString GetSessionStateText(int qtSocketState)
{
    switch (QAbstractSocket::SocketState(qtSocketState)) {
    case QAbstractSocket::UnconnectedState:
        return QStringLiteral("Get Session - Closed");
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        return QStringLiteral("Get Session - Connecting");
    case QAbstractSocket::ConnectedState:
        return QStringLiteral("Get Session - Connected");
    case QAbstractSocket::BoundState:
        return QStringLiteral("Get Session - Bound");
    case QAbstractSocket::ListeningState:
        return QStringLiteral("Get Session - Listening");
    case QAbstractSocket::ClosingState:
        break;
    }
    return {};
}

TGetSessionClient::TGetSessionClient(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TGetSessionClient::OnTimeout);
}

TGetSessionClient::~TGetSessionClient()
{
    // Signals are cut before abort, which would otherwise report the closed socket to
    // OnSocketState and run Fail on an object being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
    }
    Pause(false);
}

// The port is kept as text and not checked here; Request does that when it is used.
void TGetSessionClient::LoadSettings(const lv::IniFile& ini)
{
    Address = ini.readString(kSection, QStringLiteral("Addr"), QStringLiteral("127.0.0.1"));
    Port = ini.readString(kSection, QStringLiteral("Port"), QStringLiteral("50005"));
}

void TGetSessionClient::SaveSettings(lv::IniFile& ini) const
{
    ini.writeString(kSection, QStringLiteral("Addr"), Address);
    ini.writeString(kSection, QStringLiteral("Port"), Port);
}

void TGetSessionClient::SetState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT StateChanged(state);
}

void TGetSessionClient::Pause(bool on)
{
    // m_paused remembers whether this client set the flag, so Pause(false) does not clear
    // ProcessingInput when the client never paused it. The exits can therefore call it without
    // knowing how far the attempt got.
    if (!m_processor || m_paused == on)
        return;
    m_paused = on;
    m_processor->ProcessingInput = on;
}

bool TGetSessionClient::Request(const QString& address, const QString& port)
{
    if (Busy())
        return false;
    bool ok = false;
    const uint portNumber = port.trimmed().toUInt(&ok);
    // The port is checked before any member changes, so a refused request keeps the previous
    // address, error and outcome. The upper limit also makes the quint16 conversion below
    // lossless.
    if (!ok || portNumber == 0 || portNumber > 65535)
        return false;
    Address = address.trimmed();
    Port = port.trimmed();
    // -1 stands for a size not yet announced; Figures shows it as 0.
    m_size = -1;
    m_received = 0;
    m_line.clear();
    m_stream.clear();
    m_lastError.clear();
    m_outcome = Outcome::None;

    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &TGetSessionClient::OnConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TGetSessionClient::OnReadyRead);
    connect(m_socket, &QTcpSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState s) { OnSocketState(int(s)); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { OnError(); });
    // State and timer are set before connecting, because the socket can report a change or an
    // error from within connectToHost and the handlers judge it by m_state.
    SetState(State::Connecting);
    m_timer->start(ConnectTimeoutMs);
    m_socket->connectToHost(Address, quint16(portNumber));
    return true;
}

void TGetSessionClient::OnConnected()
{
    // Restarting replaces the connect limit with the read limit, so a server that accepts but
    // stays silent is also given up.
    m_timer->start(ReadTimeoutMs);
    Pause(true);
    Q_EMIT Announcement(QStringLiteral("Get Session Requested from server ") + Address + QLatin1Char(':') + Port
                        + QStringLiteral(" @ ") + DateStamp());
    m_socket->write("$GETSESSION COMPRESSED\r\n");
    // The clock starts with the request, so the seconds in Figures include the server's time to
    // prepare its answer.
    m_transferStart.start();
    SetState(State::WaitingForSize);
}

void TGetSessionClient::OnReadyRead()
{
    if (!m_socket)
        return;
    // Each arrival restarts the limit, which therefore bounds the silence between reads and not
    // the length of the whole transfer.
    m_timer->start(ReadTimeoutMs);
    QByteArray data = m_socket->readAll();
    // The size line may come in pieces, follow other lines or share a read with the first snapshot
    // bytes, so input is gathered in m_line until a complete line holds "SIZE:".
    if (m_state == State::WaitingForSize) {
        m_line.append(data);
        data.clear();
        qsizetype start = 0;
        bool found = false;
        for (;;) {
            const qsizetype nl = m_line.indexOf('\n', start);
            if (nl < 0)
                break;
            QByteArray line = m_line.mid(start, nl - start);
            start = nl + 1;
            if (!line.contains("SIZE:"))
                continue;
            line.replace("SIZE:", "");
            // Trimming also removes the carriage return: "SIZE: 1200\r" gives 1200.
            const QByteArray text = line.trimmed();
            bool ok = false;
            const qint64 n = text.toLongLong(&ok, 10);
            if (!ok || n <= 0) {
                Fail(QStringLiteral("Get Session - Error: unreadable size \"")
                     + QString::fromLatin1(text.left(40)) + QLatin1Char('"'));
                return;
            }
            // Checked before anything is reserved or received, so an oversized announcement costs
            // no memory.
            if (n > MaxSessionBytes) {
                Fail(QStringLiteral("Get Session - Refused: announced size of ") + QString::number(n)
                         + QStringLiteral(" bytes is beyond any session (at most ") + QString::number(MaxSessionBytes)
                         + QStringLiteral(" bytes)"),
                     Outcome::Refused);
                return;
            }
            m_size = n;
            m_received = 0;
            m_stream.clear();
            m_stream.reserve(qsizetype(std::min(n, kInitialReserve)));
            Q_EMIT StatusText(QStringLiteral("Get Session - Size:") + QString::number(n));
            SetState(State::Receiving);
            found = true;
            break;
        }
        if (!found) {
            // Finished lines go and the unfinished tail stays, to be joined with the next read.
            m_line.remove(0, start);
            if (m_line.size() > kMaxLine)
                m_line.clear();
            return;
        }
        // Whatever follows the size line is already snapshot data: from "SIZE: 5\nABC" start is 8
        // and "ABC" goes on to the code below.
        data = m_line.mid(start);
        m_line.clear();
    }
    if (m_state != State::Receiving)
        return;
    const qint64 remaining = m_size - m_received;
    // Never takes more than was announced: with a size of 1000 and 900 received, a read of 150
    // bytes adds 100.
    const qsizetype take = qsizetype(std::min<qint64>(remaining, data.size()));
    if (take > 0) {
        m_stream.append(data.constData(), take);
        m_received += take;
    }
    // What arrives after the snapshot is dropped.
    if (m_received >= m_size)
        Complete();
}

void TGetSessionClient::OnSocketState(int state)
{
    const QString text = GetSessionStateText(state);
    if (!text.isEmpty())
        Q_EMIT StatusText(text);
    // A socket that closes while an attempt is running has ended it early. If OnError came first,
    // Fail has already disconnected the socket and this is not reported twice.
    if (state == QAbstractSocket::UnconnectedState && Busy()) {
        if (m_state == State::Connecting)
            Fail(QStringLiteral("Get Session - Closed"));
        else
            Fail(QStringLiteral("Get Session - Incomplete: ") + Figures());
    }
}

void TGetSessionClient::OnError()
{
    if (!Busy() || !m_socket)
        return;
    // A peer that closes before the snapshot is complete is no socket fault.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError && m_state != State::Connecting)
        Fail(QStringLiteral("Get Session - Incomplete: ") + Figures());
    else
        Fail(QStringLiteral("Get Session - Error"), Outcome::Failed, m_socket->errorString());
}

// The state tells which of the two limits ran out, since both use the same timer.
void TGetSessionClient::OnTimeout()
{
    if (m_state == State::Connecting) {
        Fail(QStringLiteral("Get Session - Closed"));
        return;
    }
    if (Busy())
        Fail(QStringLiteral("Get Session - Error: nothing received for ") + QString::number(ReadTimeoutMs / 1000)
             + QStringLiteral(" s (") + Figures() + QLatin1Char(')'));
}

QString TGetSessionClient::Figures() const
{
    const double seconds = m_transferStart.isValid() ? double(m_transferStart.elapsed()) / 1000.0 : 0.0;
    return Kilobytes(m_received) + QLatin1Char('/') + Kilobytes(std::max<qint64>(m_size, 0)) + QStringLiteral(" KB (")
        + QString::number(seconds, 'f', 3) + QStringLiteral(" s)");
}

QString TGetSessionClient::ProgressText() const
{
    if (m_state != State::Receiving)
        return {};
    return QStringLiteral("Get Session - Receiving: ") + Figures();
}

// Runs from OnReadyRead once the last byte is in. The state stays Receiving until End, so an error
// on the way can still go through Fail.
void TGetSessionClient::Complete()
{
    m_timer->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // The socket's own signal is still being handled further up the call stack, so it may only
        // be deleted later.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Taken before inflating and loading, so the later messages repeat the transfer time alone.
    const QString figures = Figures();
    Q_EMIT StatusText(QStringLiteral("Get Session - Receiving: ") + figures);

    // The bytes as received, for a look when a session will not load.
    QSaveFile copy(ProgramFolder + QStringLiteral("instream.bin"));
    // Saved before decompression, so a stream that fails there is kept too. QSaveFile replaces the
    // earlier copy only on commit, and a failure to write does not stop the load.
    if (copy.open(QIODevice::WriteOnly)) {
        copy.write(m_stream);
        copy.commit();
    }

    QByteArray plain;
    QString error;
    // MaxInflatedBytes limits the output, since a small stream can inflate to a far larger size.
    if (!lv::zlibDecompress(m_stream, plain, MaxInflatedBytes, &error)) {
        Fail(QStringLiteral("Get Session - Error: ") + error);
        return;
    }
    // Releases the compressed bytes before loading, so that they do not take up memory beside the
    // inflated copy.
    m_stream = QByteArray();
    Q_EMIT StatusText(QStringLiteral("Get Session - Received: ") + figures);
    Q_EMIT Announcement(QStringLiteral("Session Received from: ") + Address + QLatin1Char(':') + Port
                        + QStringLiteral(" - ") + figures + QStringLiteral(" @ ") + DateStamp());

    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    if (!ReadSessionSnapshot(in, &error)) {
        Fail(QStringLiteral("Get Session - Error: ") + error);
        return;
    }
    // Without a processor the global gear is used, which may be null as well.
    if (TTimeGear* gear = m_processor ? &m_processor->Gear() : TimeGear)
        gear->KeepTrackRecordsOfLoadedSession();
    in.close();
    plain = QByteArray();
    // Sent while input is still paused, so directly connected receivers handle the new session
    // before the feed is let in again.
    Q_EMIT SessionLoaded();
    Q_EMIT StatusText(QStringLiteral("Get Session - Processed: ") + figures);
    Pause(false);
    Q_EMIT Announcement(QStringLiteral("Session Processed: ") + figures + QStringLiteral(" @ ") + DateStamp());
    End(Outcome::Processed);
}

void TGetSessionClient::Abort()
{
    if (!Busy())
        return;
    // Unlike Fail, an abort is also announced when the connection was still being made.
    const QString figures = Figures();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_timer->stop();
    m_stream = QByteArray();
    m_line.clear();
    Q_EMIT StatusText(QStringLiteral("Get Session - Aborted: ") + figures);
    Pause(false);
    Q_EMIT Announcement(QStringLiteral("Get Session Aborted @ ") + DateStamp());
    End(Outcome::Aborted);
}

// The status line gets the short text only; the detail, such as the socket's own error string,
// goes into m_lastError and the announcement.
void TGetSessionClient::Fail(const QString& statusText, Outcome outcome, const QString& detail)
{
    m_timer->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_stream = QByteArray();
    m_line.clear();
    m_lastError = detail.isEmpty() ? statusText : statusText + QStringLiteral(": ") + detail;
    Pause(false);
    Q_EMIT StatusText(statusText);
    // A connection that never came about shows only in the status line.
    if (m_state != State::Connecting)
        Q_EMIT Announcement(m_lastError + QStringLiteral(" @ ") + DateStamp());
    End(outcome);
}

void TGetSessionClient::End(Outcome outcome)
{
    // The outcome is stored before the signals go out, so slots of StateChanged can read it, and
    // the state is already Idle when Finished is sent.
    m_outcome = outcome;
    SetState(State::Idle);
    Q_EMIT Finished(outcome);
}
