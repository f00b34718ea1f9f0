/*
 * Holds the TCP connections to two bridge programs, keeps them up and feeds their text to the
 * message thread. Incoming bytes go from a socket through its line reader to
 * KestraBridgeClientDataAvailable, while a replay appends logged lines to the shared instream
 * buffer under streamcriticalsection. Commands leave through SendKestraMessage, which addresses
 * both bridges and reconnects one that is down. Start must run once to set the status timer going;
 * each tick counts towards reconnects, restarts a stopped message thread when text waits and
 * refreshes the status panels. Shutdown cuts the sockets off from their handlers before it closes
 * anything else.
 */
#include "bridge/KestraLink.h"

#include "bridge/BridgeReplay.h"
#include "bridge/BridgeServers.h"
#include "bridge/BridgeText.h"
#include "bridge/Decoders.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "platform/Process.h"
#include "util/NumberText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <array>
#include <optional>

namespace {

// Both names serve twice: as the file below BridgeProgramFolder and as the process name asked of
// ProgramRunning.
const QString kBridgeExe = QStringLiteral("ovixKestraBridge.exe");
const QString kTelemetryExe = QStringLiteral("ovixKestraBridge-Telemetry.exe");

// Compares the text only, case included, without resolving names. Any other spelling of this
// machine, such as "::1", counts as remote: the bridge program is then not started here and gets
// no server settings on connecting.
bool isLocalHost(const QString& host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

// The switch has no default; a value outside the enumerators falls through to "InvalidState". A
// closing socket already reads "Closed".
QString stateName(QAbstractSocket::SocketState state)
{
    switch (state) {
    case QAbstractSocket::UnconnectedState:
        return QStringLiteral("Closed");
    case QAbstractSocket::HostLookupState:
        return QStringLiteral("DnsLookup");
    case QAbstractSocket::ConnectingState:
        return QStringLiteral("Connecting");
    case QAbstractSocket::ConnectedState:
        return QStringLiteral("Connected");
    case QAbstractSocket::BoundState:
        return QStringLiteral("Bound");
    case QAbstractSocket::ListeningState:
        return QStringLiteral("Listening");
    case QAbstractSocket::ClosingState:
        return QStringLiteral("Closed");
    }
    return QStringLiteral("InvalidState");
}

// A whole number with thousands separators.
QString thousands(qint64 value)
{
    // Works from the right in steps of three, so the positions still to come are not shifted by an
    // insert: 1234567 becomes "1234,567" and then "1,234,567". The sign is put back last, so that
    // no comma can follow it.
    QString digits = QString::number(value < 0 ? -value : value);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

// The total must not be zero; ProgressText checks for at least 1 before it calls.
QString percent(int32_t count, int32_t total)
{
    return thousands(qint64(RoundHalfEven(double(count) / double(total) * 100.0)));
}

} // namespace

TKestraLink::TKestraLink(QObject* parent) : QObject(parent)
{
    // The decoders are the core's own: whoever makes a link gets them (unless
    // the table has its decoders already).
    EnsureBridgeDecoders();
    BridgeProgramFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // Kept as a replaceable function, through which the bridge start-up asks whether a program
    // runs.
    ProgramRunning = [](const QString& exeName) { return lv::IsProcessRunning(exeName); };

    KestraBridgeClient = new QTcpSocket(this);
    KestraBridgeClient->setObjectName(QStringLiteral("KestraBridgeClient"));
    KestraBridgeClient2 = new QTcpSocket(this);
    KestraBridgeClient2->setObjectName(QStringLiteral("KestraBridgeClient2"));
    // The handlers keep a reference to the reader, so each reader must live as long as its
    // socket's connections to this object.
    connectSocket(KestraBridgeClient, m_reader1);
    connectSocket(KestraBridgeClient2, m_reader2);
    tmrStatus = new QTimer(this);
    tmrStatus->setObjectName(QStringLiteral("tmrStatus"));
    // Only set up here; Start sets it running. The replay pump gets its interval in PlayReplay.
    tmrStatus->setInterval(5000);
    connect(tmrStatus, &QTimer::timeout, this, [this] { tmrStatusTimer(); });
    m_replayPump = new QTimer(this);
    m_replayPump->setObjectName(QStringLiteral("tmrReplayPump"));
    connect(m_replayPump, &QTimer::timeout, this, [this] { replayStep(); });

    Output = new TKestraOutput(this);
    Output->TrackTemperatures = [this] { return ReadTrackTemperatureRows(KestraDatabase.Database()); };
}

TKestraLink::~TKestraLink()
{
    Shutdown();
}

// Any number other than 1 means the second bridge.
bool TKestraLink::Connected(int bridge) const
{
    const QTcpSocket* socket = bridge == 1 ? KestraBridgeClient : KestraBridgeClient2;
    return socket->state() == QAbstractSocket::ConnectedState;
}

// Call once: another call would connect Note again and log every note twice. The connection comes
// before ApplyServerSwitches so that notes from the first switching reach the log.
void TKestraLink::Start()
{
    // The output servers the settings switch on listen from the start.
    connect(Output, &TKestraOutput::Note, this, [this](const QString& text) { DebugLog(text); });
    Output->ApplyServerSwitches();
    // The status timer keeps connections and servers as their switches say.
    tmrStatus->start();
}

// May be called by hand and again by the destructor; the flag makes the second call do nothing.
void TKestraLink::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    tmrStatus->stop();
    m_replayPump->stop();
    m_replayFile.reset();
    for (QTcpSocket* s : {KestraBridgeClient, KestraBridgeClient2}) {
        // Disconnected first, so that the abort below does not run the state, error and closed
        // handlers of an object that is being taken down.
        s->disconnect(this);
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->abort();
    }
    // The thread stops before logs and database close, so that no decoding goes on while they do.
    StopMessageThread();
    CloseLogs();
    KestraDatabase.Close();
}

// ---- connections ------------------------------------------------------------------------

void TKestraLink::connectSocket(QTcpSocket* socket, TBridgeLineReader& reader)
{
    reader.Dropped = [this](qsizetype bytes) {
        DebugLog(QStringLiteral("--- ERROR line over 16777216 bytes without CR LF dropped (") + QString::number(bytes)
                 + QStringLiteral(" bytes)"));
    };
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, &reader] { onReadyRead(socket, reader); });
    connect(socket, &QTcpSocket::stateChanged, this, [this, socket] { onStateChanged(socket); });
    // The flags are cleared before the session handler runs, because its messages go through
    // SendKestraMessage, which reads the retry flag.
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        (socket == KestraBridgeClient ? m_attempting1 : m_attempting2) = false;
        (socket == KestraBridgeClient ? m_waitRetry1 : m_waitRetry2) = false;
        KestraBridgeClientSessionConnected(socket);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        // A finished attempt is reported also when it failed; the next attempt
        // is the status timer's.
        bool& attempting = socket == KestraBridgeClient ? m_attempting1 : m_attempting2;
        // Tells a failed attempt from an error on an established connection, which leaves the
        // session handler alone. The retry flag must be set before the call: the handler sends
        // messages, and SendKestraMessage would otherwise start the next attempt at once, from
        // inside this failure.
        if (attempting) {
            attempting = false;
            (socket == KestraBridgeClient ? m_waitRetry1 : m_waitRetry2) = true;
            KestraBridgeClientSessionConnected(socket);
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { KestraBridgeClientSessionClosed(socket); });
}

// Marks the attempt that errorOccurred later looks for. Both bridges report to the same panel and
// log, without saying which one it was.
void TKestraLink::onStateChanged(QTcpSocket* socket)
{
    const QString name = stateName(socket->state());
    if (socket->state() == QAbstractSocket::HostLookupState || socket->state() == QAbstractSocket::ConnectingState)
        (socket == KestraBridgeClient ? m_attempting1 : m_attempting2) = true;
    Q_EMIT Panel(0, name);
    WriteBridgeLogLine(name);
}

void TKestraLink::onReadyRead(QTcpSocket* socket, TBridgeLineReader& reader)
{
    // An empty result means that the reader has nothing to hand on yet; the next readyRead
    // continues from what it holds. The text is passed to decoding before Received tells the
    // listeners.
    const QByteArray chunk = reader.Take(socket->readAll());
    if (chunk.isEmpty())
        return;
    KestraBridgeClientDataAvailable(chunk);
    Q_EMIT Received(chunk);
}

// Without a connection the line is dropped silently, and OnSend does not see it. OnSend is called
// before the write, so it also sees a line whose write then fails.
void TKestraLink::sendLine(QTcpSocket* socket, const QString& line)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (OnSend)
        OnSend(socket == KestraBridgeClient ? 1 : 2, line);
    if (socket->write(line.toUtf8() + "\r\n") < 0)
        DebugLog(QStringLiteral("*** ERROR SendKestraMessage @") + KestraStamp(now(), TStamp::DateTime) + QStringLiteral(" ***"));
}

void TKestraLink::SendKestraMessage(const QString& text)
{
    const std::array<std::pair<const TEndpoint*, QTcpSocket*>, 2> bridges = {
        {{&Bridge1, KestraBridgeClient}, {&Bridge2, KestraBridgeClient2}}};
    for (const auto& [end, socket] : bridges) {
        // A switched-on bridge whose connection is down reconnects (unless its
        // last attempt failed: that one waits for the status timer); the line is lost.
        const bool waiting = socket == KestraBridgeClient ? m_waitRetry1 : m_waitRetry2;
        // Connecting goes on in the background, so the sendLine below normally still finds no
        // connection. Of several lines in a row the first starts the attempt; the next ones find
        // the socket busy and do not start another.
        if (end->Enabled && socket->state() == QAbstractSocket::UnconnectedState && !waiting) {
            if (socket == KestraBridgeClient)
                toggleKestraBridge();
            else
                toggleKestraBridge2();
        }
        sendLine(socket, text);
    }
}

// Changes the switch and reports it, no more; connecting or closing is left to the toggle methods.
void TKestraLink::setEnabled(int bridge, bool on)
{
    (bridge == 1 ? Bridge1 : Bridge2).Enabled = on;
    Q_EMIT BridgeSwitched(bridge, on);
}

// Both callers ignore the result and read the Enabled switch instead: it is off when the start
// failed or the program was never seen running.
bool TKestraLink::startLocalBridge(int bridge, const QString& exeName, const QString& failureText)
{
    // Off during the wait, so that neither the status timer nor SendKestraMessage tries to connect
    // before the program is there.
    setEnabled(bridge, false);
    const QString file = BridgeProgramFolder + exeName;
    // Started as a program of its own, never through a shell.
    if (!QFileInfo::exists(file) || !QProcess::startDetached(file, {}, BridgeProgramFolder)) {
        if (Failure)
            Failure(failureText);
        return false;
    }
    // Within the same ten seconds the program also gets the time to open its
    // port: a first connection refused would wait for the status timer's retry.
    const TEndpoint& end = bridge == 1 ? Bridge1 : Bridge2;
    bool running = false;
    // A hundred rounds with 100 ms of sleep make about ten seconds; a probe that gets no answer
    // adds up to 100 ms to its round.
    for (int i = 0; i < 100; ++i) {
        if (!running && ProgramRunning(exeName)) {
            setEnabled(bridge, true);
            running = true;
        }
        if (running) {
            // A socket of its own, so that failed probes do not reach the handlers and retry flags
            // of the real connection.
            QTcpSocket probe;
            probe.connectToHost(end.Address, quint16(end.Port.toUInt()));
            const bool listening = probe.waitForConnected(100);
            probe.abort();
            if (listening)
                return true;
        }
        QThread::msleep(100);
        // Keeps the program responding, but also lets timers and socket handlers run here, so
        // callers must look at the switch and the socket state again afterwards.
        QCoreApplication::processEvents();
    }
    // A program that runs but has not opened its port yet still counts as started; the status
    // timer's retries do the rest.
    return running;
}

// Brings the connection in line with the Enabled switch and does not flip it: switched on it
// connects anew, switched off it only disconnects and slows the status timer.
void TKestraLink::toggleKestraBridge()
{
    // Aborting a live connection runs the closed handler, which stops the message thread; it is
    // started again further down.
    if (KestraBridgeClient->state() == QAbstractSocket::ConnectedState)
        KestraBridgeClient->abort();
    if (!Bridge1.Enabled) {
        tmrStatus->setInterval(5000);
        Q_EMIT BridgeSwitched(1, false);
        return;
    }
    // A bridge here that does not run is started first.
    if (isLocalHost(Bridge1.Address) && !ProgramRunning(kBridgeExe)) {
        startLocalBridge(1, kBridgeExe,
                         QStringLiteral("Could not start ") + BridgeProgramFolder + kBridgeExe
                             + QStringLiteral(". Please check that ovixKestraBridge is properly installed or connect to another KestraBridge."));
    }
    // An attempt may still be under way, or may have begun while the program was being started. Qt
    // refuses connectToHost on a socket that is not unconnected.
    if (KestraBridgeClient->state() != QAbstractSocket::UnconnectedState)
        KestraBridgeClient->abort();
    // The count of ticks without a connection starts over, so this attempt gets its full time
    // before the next.
    KestraBridgeClientTag = 0;
    m_waitRetry1 = false;
    if (Bridge1.Enabled) {
        // Drops the rest of an unfinished line, which would otherwise be joined to the first line
        // of the new connection.
        m_reader1.Clear();
        // A port text that is no number gives port 0.
        KestraBridgeClient->connectToHost(Bridge1.Address, quint16(Bridge1.Port.toUInt()));
    }
    // Connected, the status timer checks every second.
    tmrStatus->setInterval(1000);
    mainThread = true;
    StartMessageThread();
    Q_EMIT BridgeSwitched(1, Bridge1.Enabled);
}

// The counterpart for the telemetry bridge. Unlike the first it does not start the message thread
// itself; that is left to the session handler and the status timer.
void TKestraLink::toggleKestraBridge2()
{
    if (KestraBridgeClient2->state() == QAbstractSocket::ConnectedState)
        KestraBridgeClient2->abort();
    if (!Bridge2.Enabled) {
        tmrStatus->setInterval(5000);
        Q_EMIT BridgeSwitched(2, false);
        return;
    }
    if (isLocalHost(Bridge2.Address) && !ProgramRunning(kTelemetryExe)) {
        const QString copy = BridgeProgramFolder + kTelemetryExe;
        // The telemetry bridge is the same program under a second file name, which lets
        // ProgramRunning tell the two apart. A copy already there is kept.
        if (!QFileInfo::exists(copy) && QFileInfo::exists(BridgeProgramFolder + kBridgeExe)) {
            QFile::remove(copy);
            QFile::copy(BridgeProgramFolder + kBridgeExe, copy);
        }
        // Asked only while no address is stored. The address goes to the bridge later, when the
        // connection stands.
        if (KestraTelemIP.isEmpty()) {
            if (Ask)
                KestraTelemIP = Ask(QStringLiteral("Set Kestra Telemetry Server IP Address"),
                                    QStringLiteral("Enter Kestra Telemetry Server IP Address"), KestraTelemIP);
            if (SettingsChanged)
                SettingsChanged();
        }
        startLocalBridge(2, kTelemetryExe,
                         QStringLiteral("Could not start ") + copy
                             + QStringLiteral(". Please check that ovixKestraBridge-Telemetry.exe is properly installed or connect to another KestraBridge."));
    }
    if (KestraBridgeClient2->state() != QAbstractSocket::UnconnectedState)
        KestraBridgeClient2->abort();
    KestraBridgeClient2Tag = 0;
    m_waitRetry2 = false;
    // The telemetry bridge connects in any case and is switched on (which runs
    // this once more when it was off).
    m_reader2.Clear();
    KestraBridgeClient2->connectToHost(Bridge2.Address, quint16(Bridge2.Port.toUInt()));
    if (!Bridge2.Enabled) {
        setEnabled(2, true);
        toggleKestraBridge2();
    }
    tmrStatus->setInterval(1000);
    Q_EMIT BridgeSwitched(2, Bridge2.Enabled);
}

// Runs after a failed attempt too. The lines for this socket are then dropped by sendLine, but
// those sent through SendKestraMessage still reach the other bridge if it is connected.
void TKestraLink::KestraBridgeClientSessionConnected(QTcpSocket* socket)
{
    ReopenBridgeLog();
    const QString port = QStringLiteral("$KESTRASERVER PORT ") + ServerPort;
    const QString user = QStringLiteral("$KESTRASERVER USER ") + UserName;
    const QString password = QStringLiteral("$KESTRASERVER PASSWORD ") + Password;
    // A bridge here gets the server settings directly.
    if (socket == KestraBridgeClient && isLocalHost(Bridge1.Address)) {
        for (const QString& line : {port, user, password, QStringLiteral("$KESTRASERVER SERVER ") + ServerAddress})
            sendLine(socket, line);
    }
    // The same login as the first bridge, but with the telemetry server's address in place of
    // ServerAddress.
    if (socket == KestraBridgeClient2 && isLocalHost(Bridge2.Address)) {
        for (const QString& line : {port, user, password, QStringLiteral("$KESTRASERVER SERVER ") + KestraTelemIP})
            sendLine(socket, line);
        if (SettingsChanged)
            SettingsChanged();
    }
    if (Switches.ProcessKestra.load())
        EnsureMessageThread();
    // The lists and every kind of object, from the start.
    SendKestraMessage(QStringLiteral("$DATASETS"));
    SendKestraMessage(QStringLiteral("$OBJECTTYPES"));
    UpdateAutoSettings();
    for (const char* kind : {"EVENT", "SERIES", "RUN", "TRACK", "LOOP", "SECTION", "SEGMENT", "SEQUENCE", "TRACKINDEX",
                             "TRACKSOLUTION", "TEAM", "ENTRANT", "DRIVER", "COMPETITOR", "RESULTS", "FLAG", "LAP", "PITSTOP"})
        SendKestraMessage(QStringLiteral("$REFRESH ") + QLatin1String(kind));
}

// Either bridge closing stops the thread, even if the other stays connected. The status timer
// starts it again when it finds text waiting.
void TKestraLink::KestraBridgeClientSessionClosed(QTcpSocket*)
{
    if (MessageThreadActive()) {
        StopMessageThread();
        Q_EMIT Caption(QStringLiteral("Kestra Bridge - Thread Stopped."));
    }
}

void TKestraLink::EnsureMessageThread()
{
    if (MessageThreadActive())
        return;
    // Decided before the start and only when no thread is active, so a change of the MultiThread
    // switch takes effect at the next start.
    mainThread = !Switches.MultiThread.load();
    StartMessageThread();
    Q_EMIT Caption(QStringLiteral("Kestra Bridge - Thread Started."));
}

// CONNECT comes last, so that the bridges have address and login by then.
void TKestraLink::ConnectServer()
{
    SendKestraMessage(QStringLiteral("$KESTRASERVER SERVER ") + ServerAddress);
    SendKestraMessage(QStringLiteral("$KESTRASERVER PORT ") + ServerPort);
    SendKestraMessage(QStringLiteral("$KESTRASERVER USER ") + UserName);
    SendKestraMessage(QStringLiteral("$KESTRASERVER PASSWORD ") + Password);
    SendKestraMessage(QStringLiteral("$KESTRASERVER CONNECT"));
}

// AUTOSERIES follows the setting; AUTOSUBSCRIBE is switched on in every case.
void TKestraLink::UpdateAutoSettings()
{
    SendKestraMessage(AutoSeries ? QStringLiteral("$KESTRASERVER AUTOSERIES True")
                                 : QStringLiteral("$KESTRASERVER AUTOSERIES False"));
    SendKestraMessage(QStringLiteral("$KESTRASERVER AUTOSUBSCRIBE True"));
}

void TKestraLink::QuitBridges()
{
    // Both lines are queued before any waiting begins. The Enabled switches stay as they are, so a
    // running status timer goes on counting towards a reconnect.
    for (QTcpSocket* socket : {KestraBridgeClient, KestraBridgeClient2})
        sendLine(socket, QStringLiteral("$QUIT"));
    // The line leaves before the connections close; a bridge that takes
    // nothing in holds the caller up for two seconds at most.
    QElapsedTimer waited;
    // One clock for both bridges: if the first takes 1500 ms, 500 ms are left for the second.
    waited.start();
    for (QTcpSocket* socket : {KestraBridgeClient, KestraBridgeClient2}) {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0
               && waited.elapsed() < 2000)
            socket->waitForBytesWritten(int(2000 - waited.elapsed()));
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // Can finish at once when nothing is left to write, hence the second look at the state
            // before waiting.
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState && waited.elapsed() < 2000)
                socket->waitForDisconnected(int(2000 - waited.elapsed()));
        }
    }
}

// ---- supervision ------------------------------------------------------------------------

void TKestraLink::tmrStatusTimer()
{
    const double t = now();
    const bool connected1 = Connected(1);
    // The main window makes the session database when it is first shown; before that no retry.
    const bool session = dbSession != nullptr;
    if (!Bridge1.Enabled) {
        tmrStatus->setInterval(5000);
        Active = false;
    }
    // The sixth tick without a connection reconnects; five quiet seconds end "active".
    if (session && Bridge1.Enabled && !connected1) {
        Active = false;
        // Counting from 0, the sixth tick gives 6 and reconnects, and the toggle sets the count
        // back. That is about six seconds at the one-second interval and thirty at the five-second
        // one.
        if (++KestraBridgeClientTag > 5)
            toggleKestraBridge();
    } else if (Bridge1.Enabled && (t - LastMessageTimestamp) * 86400.0 > 5.0) {
        // The timestamps count in days, so the difference times 86400 gives seconds: 0.0001 days
        // are 8.64 seconds and end "active".
        Active = false;
    }
    if (session && Bridge2.Enabled && !Connected(2)) {
        if (++KestraBridgeClient2Tag > 5)
            toggleKestraBridge2();
    }
    if (Output)
        Output->ApplyServerSwitches();
    // Text waiting for a stopped message thread starts it again.
    const bool active = MessageThreadActive();
    QString text = active ? QStringLiteral("Kestra Module - Thread active. Loop Enabled.")
                          : QStringLiteral("Kestra Module - Thread not active. Loop Enabled.");
    if (!active) {
        bool waiting = false;
        {
            // Held only for the look at the buffer and released before the thread starts, since
            // decoding needs the same lock.
            QMutexLocker lock(&streamcriticalsection);
            waiting = !instream.isEmpty();
        }
        if (waiting)
            StartMessageThread();
    }
    if (!mainThread.load())
        text += QStringLiteral("(MultiThreaded)");
    Q_EMIT Caption(text + (overrideRun.load() ? QStringLiteral(" Viewing RunId:") : QStringLiteral(" Active RunId:"))
                 + QString::number(activeRunId.load()));
    Q_EMIT Panel(0, QString::number(incount));
    // The waiting bytes only when the decoder does not hold the buffer.
    if (streamcriticalsection.tryLock()) {
        // The size is copied and the lock released before the signal, so no slot runs while the
        // buffer is locked. The panel reads like "1,234/5,678,901": waiting bytes, then received
        // bytes.
        const qsizetype waiting = instream.size();
        streamcriticalsection.unlock();
        Q_EMIT Panel(1, thousands(waiting) + QLatin1Char('/') + thousands(inbytes));
    } else {
        Q_EMIT Panel(1, QString::number(inbytes));
    }
    Q_EMIT Panel(2, ProgressText());
    // With processing switched off the buffer is emptied on each tick; otherwise it would grow as
    // long as text arrives.
    if (!Switches.ProcessKestra.load())
        ClearInstream();
    DataSetsChanged();
    if (Output)
        Output->UpdateBanners(t);
    Q_EMIT Ticked();
}

// Each total is checked for at least 1, which also guards the division; without a total, or for
// another collection, the bare name is shown. 1234 of 5000 section times are 24.68 percent and
// give "SectionTime(25% 1234/5000)".
QString TKestraLink::ProgressText() const
{
    const QString& name = LastCollectionName;
    if (name == QLatin1String("SectionTime") && SectionTimesTotal >= 1)
        return name + QLatin1Char('(') + percent(SectionTimesCount, SectionTimesTotal) + QStringLiteral("% ")
            + QString::number(SectionTimesCount) + QLatin1Char('/') + QString::number(SectionTimesTotal) + QLatin1Char(')');
    if (name == QLatin1String("LineCrossing") && LineCrossingsTotal >= 1)
        return name + QLatin1Char('(') + percent(LineCrossingsCount, LineCrossingsTotal) + QStringLiteral("% ")
            + QString::number(LineCrossingsCount) + QLatin1Char('/') + QString::number(LineCrossingsTotal) + QLatin1Char(')');
    // Here the counts come before the percentage: "Weather(3/4 75%)".
    if (name == QLatin1String("Weather") && WeatherTotal >= 1)
        return name + QLatin1Char('(') + QString::number(WeatherCount) + QLatin1Char('/') + QString::number(WeatherTotal)
            + QLatin1Char(' ') + QString::number(qint64(RoundHalfEven(double(WeatherCount) / WeatherTotal * 100.0)))
            + QStringLiteral("%)");
    if (name == QLatin1String("Lap") && LapTotal >= 1)
        return name + QLatin1Char('(') + QString::number(qint64(RoundHalfEven(double(LapCount) / LapTotal * 100.0)))
            + QStringLiteral("% ") + QString::number(LapCount) + QLatin1Char('/') + QString::number(LapTotal) + QLatin1Char(')');
    return name;
}

// ---- replay -----------------------------------------------------------------------------
// The log's lines go one by one into the received text at the chosen pause,
// as if the bridge sent them, and the message thread decodes them between
// lines. A timer pumps the lines, so the program keeps running without a
// nested event loop.

bool TKestraLink::ReplayLoaded() const
{
    return m_replayFile && m_replayFile->isOpen();
}

bool TKestraLink::Replaying() const
{
    return m_replayPump->isActive();
}

// Stops a running replay in any case, but replaces the loaded file only when the new one opens.
// After a failure the old file stays loaded at its position, and PlayReplay would continue it.
bool TKestraLink::OpenReplay(const QString& fileName)
{
    m_playing = false;
    m_replayPump->stop();
    auto file = std::make_unique<QFile>(fileName);
    const bool opened = file->open(QIODevice::ReadOnly);
    if (opened)
        m_replayFile = std::move(file);
    OpenReplayBridgeLog();
    return opened;
}

void TKestraLink::PlayReplay()
{
    m_playing = true;
    // The pause is read here, so a changed value takes effect at the next PlayReplay.
    m_replayPump->setInterval(replaypause);
    m_replayPump->start();
}

// File and position are kept, so PlayReplay goes on with the next line.
void TKestraLink::PauseReplay()
{
    m_playing = false;
    m_replayPump->stop();
}

void TKestraLink::CloseReplay()
{
    PauseReplay();
    m_replayFile.reset();
}

// Handles one line for each timeout of the pump.
void TKestraLink::replayStep()
{
    if (!m_playing || !ReplayLoaded()) {
        m_replayPump->stop();
        return;
    }
    // The reference holds only until replayFinished destroys the file, so nothing may use it after
    // that call.
    QFile& f = *m_replayFile;
    // Empty lines go without a pause.
    std::optional<QByteArray> next = NextBridgeReplayLine(f, kReplayLineLimit, [this](qint64 skipped) {
        ++ReplaySkippedLines;
        DebugLog(QStringLiteral("--- ERROR replay line of ") + QString::number(skipped) + QStringLiteral(" bytes skipped"));
    });
    if (!next) {
        replayFinished();
        return;
    }
    QByteArray line = *std::move(next);
    // Listeners get the line as logged, with its stamp; the decoder gets it without.
    Q_EMIT Replayed(line);
    line = BridgeReplayLineWithoutStamp(line);
    qsizetype waiting = 0;
    {
        // The decoder takes text from the same buffer, so line and line end go in under one lock.
        // The size is copied for the panel, which is updated after the release.
        QMutexLocker lock(&streamcriticalsection);
        instream.append(line);
        instream.append("\r\n");
        waiting = instream.size();
    }
    Q_EMIT Panel(0, QString::number(waiting));
    const qint64 size = f.size();
    const qint64 at = f.pos();
    // At byte 512 of 2048 the panel shows "512/2048 25.0%"; an empty size counts as 100 to avoid
    // dividing by zero.
    Q_EMIT Panel(1, QString::number(at) + QLatin1Char('/') + QString::number(size) + QLatin1Char(' ')
                      + QString::number(size > 0 ? double(at) / double(size) * 100.0 : 100.0, 'f', 1) + QLatin1Char('%'));
    // Checked for every line, so a thread that stopped during the replay is started again with the
    // next one.
    EnsureMessageThread();
    // Ends the replay right after the last line instead of one pause later.
    if (f.atEnd())
        replayFinished();
}

void TKestraLink::replayFinished()
{
    // Closed before the signal, so that a slot of ReplayEnded can open the next file without
    // having it closed here. CloseReplay called by hand does not send the signal.
    CloseReplay();
    Q_EMIT ReplayEnded();
}
