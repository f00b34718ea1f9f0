#pragma once
// The input thread: owns the connection to the timing-and-scoring server,
// writes every received line to the session log, appends it to the shared
// input buffer under the input lock, and passes it on for relaying through a
// queued signal, so a busy window never holds up the feed.

#include "feed/FeedBuffer.h"
#include "feed/SessionLog.h"

#include <QByteArray>
#include <QMutex>
#include <QThread>

#include <atomic>

class QTcpSocket;
struct TSessionInfo;
class QTimer;
namespace lv {
class IniFile;
}

// The lines waiting for the decoder, and the lock that guards them.
extern TFeedBuffer InputBuffer;
extern QMutex InputLock;
// The path of the current log file, and the folder of the logs (ending in a
// path separator).
extern QString SessionLogName;
// The open session or intersession log.
extern TSessionLog SessionLog;

class TInputThread : public QThread {
    Q_OBJECT
public:
    // Reads the server settings from the program's settings file; the thread
    // starts only with Resume().
    explicit TInputThread(QObject* parent = nullptr);
    ~TInputThread() override;

    void LoadSettings(const lv::IniFile& ini);
    void SaveServerAddresses();
    void SaveServerAddresses(lv::IniFile& ini);

    // Starts (or continues) the thread loop. The first start writes the closing
    // line of a log left open and opens the current session's log.
    void Resume();
    // Stops connecting and reading until Resume(); lines wait in the socket.
    void Suspend();
    bool IsSuspended() const { return m_suspended.load(); }
    // Ends the loop after its current pass and waits for it.
    void Stop();

    // The server the next connection goes to (as the connect question sets it).
    void SetSocketAddress(const QString& address, const QString& port);
    QString SocketAddress() const;
    QString SocketPort() const;
    // Closes the connection from any thread; the loop reconnects on a later
    // pass unless the thread is suspended or stopped.
    void CloseConnection();

    QString PrimaryAddr() const;
    QString PrimaryPort() const;
    QString SecondaryAddr() const;
    QString SecondaryPort() const;
    QString LocalAddr() const;
    // The local address the next connection binds to ("0.0.0.0": any).
    void SetLocalAddr(const QString& address);
    void SetPrimary(const QString& address, const QString& port);

    int IdleTimeout = 10;
    // Length of one pass of the loop (about a second); tests shorten it.
    int PassIntervalMs = 1000;

    bool Connected() const { return m_connected.load(); }
    // Bytes of whole lines this thread has put into the input buffer so far,
    // for a caller that waits until what a server sent has arrived.
    qint64 BytesReceived() const { return m_bytesReceived.load(); }
    double LastDataTime() const { return m_lastDataTime.load(); }

    // Closes the current log and opens the one for the current session, or for
    // the names and code given (nothing while the session code is "new");
    // false when no log was opened.
    static bool NewSession(TInputThread* thread = nullptr);
    static bool NewSession(TInputThread* thread, const TSessionInfo& names);
    // A new session found in the received lines, once firstRecord (the text
    // of the record that brought its code, without CR LF) has been read into
    // it: the log is cut off before that record, and the new session's log,
    // named from `names`, begins with it and every line received after it.
    static void NewSessionFromInput(TInputThread* thread, QByteArrayView firstRecord, const TSessionInfo& names);

Q_SIGNALS:
    // Received lines, each with its CR LF, in arrival order (for the relay).
    void LinesReceived(const QByteArray& lines);
    void ConnectionChanged(bool connected);

protected:
    void run() override;

private:
    void Pass();
    void Reconnect();
    void ReadLines();
    void StateChanged(int state);
    void WriteMarker(const char* text);

    mutable QMutex m_addrLock;
    QString m_primaryAddr = QStringLiteral("127.0.0.1");
    QString m_primaryPort = QStringLiteral("50005");
    QString m_secondaryAddr;
    QString m_secondaryPort;
    QString m_localAddr = QStringLiteral("0.0.0.0");
    QString m_socketAddr;
    QString m_socketPort;
    bool m_socketAddrSet = false;

    // Work another thread asks of the loop. The request is a bit in
    // m_queued; the posted event that wakes the loop carries nothing, so what
    // the loop does is handed over through that atomic alone.
    enum QueuedWork : unsigned { QueuedRead = 1, QueuedPass = 2 };
    // Asks the loop for the work; nothing when the loop is not running.
    void QueueOnThread(QueuedWork work);
    // On the thread: runs the work asked for since the last call.
    void RunQueued();
    friend class TInputWaker;

    // Owned by the thread while it runs; other threads reach it only through
    // the waker, under m_loopLock.
    QTcpSocket* m_socket = nullptr;
    QMutex m_loopLock;
    QObject* m_waker = nullptr;
    std::atomic<unsigned> m_queued {0};
    QByteArray m_partial;
    int m_idleCount = 0;

    std::atomic<bool> m_suspended {true};
    std::atomic<bool> m_stopping {false};
    std::atomic<bool> m_connected {false};
    std::atomic<bool> m_closeRequested {false};
    std::atomic<double> m_lastDataTime {0};
    std::atomic<qint64> m_bytesReceived {0};
    bool m_started = false;
};

// Closes the session log, gives it its final name and opens the log between
// sessions. stamp: the run name gets the feed's date and time appended first.
// Returns the path of the closed log ("" when none was moved).
QString CloseSession(bool stamp, TInputThread* thread);
// The session shown is none the feed sends (a replayed one): its code becomes
// "new", so that the feed's first code starts a session and a log of its own;
// until then the feed's lines go to the log between sessions.
void AwaitFeedSession();
// "Connect T&S" unchecked: closes the connection and ends the thread; the
// waiting input is emptied once the connection is closed.
void DisconnectFromTimingScoring(TInputThread& thread);
// The "Logfile" command: closes the current log and opens a new one.
void NewLogFile(TInputThread* thread);
// The "Insert Message" command.
void InsertComment(const QString& text);

// A server typed by the user, checked alike wherever it is typed (the connect
// question, the setup window): the form stored and connected to, or why the
// text is refused (a sentence; empty when the text is taken).
struct TServerText {
    QString Stored;
    QString Problem;
};
// An IPv4 address of four decimal numbers of 0 to 255 (stored without leading
// zeros, which resolvers read as octal), an IPv6 address (also in brackets,
// stored without them) or a host name; blanks around it are allowed.
TServerText CheckServerAddress(const QString& text);
// A port number of 1 to 65535, stored as the plain number.
TServerText CheckServerPort(const QString& text);
// The message for a refused server: the problem, then the server that stays.
QString ServerRefusal(const QString& problem, const QString& address, const QString& port);
// The stored form of an address taken from elsewhere (a settings file); one
// the check refuses is left as it is.
QString PlainServerAddress(const QString& address);
