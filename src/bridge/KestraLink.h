#pragma once
// The link to one or two bridge programs, without a window: their two
// connections and line readers, connecting and reconnecting, the status
// timer's supervision (connections, message thread, output servers), the
// replay pump of a bridge log and the module's state (received text, logs,
// decoding, mirror database) it inherits. Whatever shows it (the bridge
// window, a test) keeps its settings below in step with its controls, sends
// it the user's commands and follows its signals; it asks the user through
// the hooks, which do nothing when unset.

#include "bridge/BridgeLineReader.h"
#include "bridge/BridgeServers.h"
#include "bridge/KestraModule.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QFile;
class QTcpSocket;
class QTimer;

class TKestraLink : public QObject, public TKestraModuleState {
    Q_OBJECT

public:
    explicit TKestraLink(QObject* parent = nullptr);
    ~TKestraLink() override;

    // One bridge program's address and switch (the window's edits and box).
    struct TEndpoint {
        QString Address = QStringLiteral("localhost");
        QString Port = QStringLiteral("23230");
        bool Enabled = false;
    };
    TEndpoint Bridge1; // the main bridge
    TEndpoint Bridge2; // the telemetry bridge
    // What a bridge program here is told about the Kestra server on connecting.
    QString ServerAddress;
    QString ServerPort = QStringLiteral("23232");
    QString UserName;
    QString Password;
    bool AutoSeries = true;

    // ---- connections ----
    QTcpSocket* KestraBridgeClient = nullptr;
    QTcpSocket* KestraBridgeClient2 = nullptr;
    // Ticks of the status timer without a connection, per socket.
    int KestraBridgeClientTag = 0;
    int KestraBridgeClient2Tag = 0;
    QTimer* tmrStatus = nullptr;
    // Where the bridge program is looked for and started from.
    QString BridgeProgramFolder;
    bool Connected(int bridge) const;

    // Switches a bridge's connection as its Enabled says (the box's handler),
    // starting the program here first when it does not run.
    void toggleKestraBridge();
    void toggleKestraBridge2();
    // One command line to every switched-on bridge; a closed one reconnects.
    void SendKestraMessage(const QString& text);
    // The server settings and "connect" to the bridges.
    void ConnectServer();
    void UpdateAutoSettings();
    void KestraBridgeClientSessionConnected(QTcpSocket* socket);
    void KestraBridgeClientSessionClosed(QTcpSocket* socket);
    // Starts the message thread when it does not run (in the mode the
    // MultiThread switch says) and says so in the caption.
    void EnsureMessageThread();
    // "$QUIT" to the connected bridges, waited for at most two seconds, and
    // their connections closed (before the program is installed anew).
    void QuitBridges();

    // ---- supervision ----
    // Starts the output servers the settings switch on and the status timer.
    void Start();
    // The status timer's tick: reconnects, the message thread, the output
    // servers, the caption and the status panels; then Ticked.
    void tmrStatusTimer();
    // The bulk transfer in progress ("Lap(50% 5/10)"), else the last collection's name.
    QString ProgressText() const;
    // Stops everything and closes the logs and the mirror database (once).
    void Shutdown();

    // ---- replay of a bridge log ----
    // Stops a replay in progress and opens the file (false when it cannot be
    // read); the bridge log starts with the replay's banner either way.
    bool OpenReplay(const QString& fileName);
    // Pumps a line every replaypause ms until the end, a pause or a close.
    void PlayReplay();
    void PauseReplay();
    void CloseReplay();
    bool ReplayLoaded() const;
    bool Replaying() const;
    // Lines a replay skipped for being too long (each also logged).
    int ReplaySkippedLines = 0;
    // The longest replayed line; a longer one is skipped.
    static constexpr qsizetype kReplayLineLimit = TBridgeLineReader::kLineLimit;

    // ---- hooks ----
    // Whether a bridge program of that name runs on this machine.
    std::function<bool(const QString& exeName)> ProgramRunning;
    // Sees every command line a socket was given, with the bridge's number (1 or 2).
    std::function<void(int bridge, const QString& line)> OnSend;
    // An error the user must see (a message box).
    std::function<void(const QString& text)> Failure;
    // Asks the user for a text; the given text when cancelled or unset.
    std::function<QString(const QString& caption, const QString& prompt, const QString& text)> Ask;
    // The settings changed and are to be saved.
    std::function<void()> SettingsChanged;

Q_SIGNALS:
    void Caption(const QString& text);
    // A status panel's text (0 the state or count, 1 the bytes, 2 the progress).
    void Panel(int index, const QString& text);
    // Complete received lines, as they came in.
    void Received(const QByteArray& chunk);
    // A replayed line, as the log has it.
    void Replayed(const QByteArray& line);
    // The replay reached the end of its file and closed it.
    void ReplayEnded();
    // A bridge was switched on or off here (its box follows), or its toggle ended.
    void BridgeSwitched(int bridge, bool on);
    // The data-set and object type lists changed.
    void ListsChanged();
    // The status timer's tick is done.
    void Ticked();

protected:
    void DataSetsChanged() override { Q_EMIT ListsChanged(); }

private:
    void connectSocket(QTcpSocket* socket, TBridgeLineReader& reader);
    void sendLine(QTcpSocket* socket, const QString& line);
    bool startLocalBridge(int bridge, const QString& exeName, const QString& failureText);
    void setEnabled(int bridge, bool on);
    void onReadyRead(QTcpSocket* socket, TBridgeLineReader& reader);
    void onStateChanged(QTcpSocket* socket);
    void replayStep();
    void replayFinished();

    TBridgeLineReader m_reader1;
    TBridgeLineReader m_reader2;
    std::unique_ptr<QFile> m_replayFile;
    QTimer* m_replayPump = nullptr;
    bool m_playing = false;
    bool m_attempting1 = false;
    bool m_attempting2 = false;
    // A connection attempt that failed waits for the status timer's retry
    // rather than reconnecting at once (which would try again and again).
    bool m_waitRetry1 = false;
    bool m_waitRetry2 = false;
    bool m_shutDown = false;
};
