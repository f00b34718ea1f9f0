#pragma once
// The "Get Session" client: asks another copy's relay server for the session
// snapshot ("$GETSESSION COMPRESSED"), receives "SIZE:" and the compressed
// bytes, and loads them, so that a copy started late has the session's history
// at once and then follows the live feed.
//
// The peer is not trusted: an announced size beyond any plausible session is
// refused, a transfer that goes silent ends after ReadTimeoutMs, and the
// snapshot is read into a model of its own that replaces the live one only when
// the whole stream was read. While a transfer runs the processing loop is paused
// (ProcessingInput of the processor); feed lines that arrive meanwhile wait in
// the input buffer and are decoded afterwards on top of the loaded session.
//
// Settings, section "ClientSocket": "Addr" and "Port" (default "50005"), the
// last server asked.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;
class TFeedProcessor;
namespace lv {
class IniFile;
}

// The status text of a socket state ("Get Session - Connected", ...); empty for
// a state that sets none.
QString GetSessionStateText(int qtSocketState);

class TGetSessionClient : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,        // no transfer (also after one ended)
        Connecting,
        WaitingForSize,
        Receiving,
    };
    // How the last transfer ended.
    enum class Outcome { None, Processed, Aborted, Refused, Failed };

    explicit TGetSessionClient(QObject* parent = nullptr);
    ~TGetSessionClient() override;

    void LoadSettings(const lv::IniFile& ini);
    void SaveSettings(lv::IniFile& ini) const;
    QString Address = QStringLiteral("127.0.0.1");
    QString Port = QStringLiteral("50005");

    // The processing loop paused during a transfer (may be null).
    void SetProcessor(TFeedProcessor* processor) { m_processor = processor; }

    // Largest compressed snapshot taken, and largest it may inflate to: a day's
    // session of a full field is some tens of megabytes packed.
    qint64 MaxSessionBytes = qint64(256) * 1024 * 1024;
    qint64 MaxInflatedBytes = qint64(1024) * 1024 * 1024;
    // A connection not made within this time is given up; a transfer that
    // receives nothing for ReadTimeoutMs fails.
    int ConnectTimeoutMs = 5000;
    int ReadTimeoutMs = 30000;

    // Starts a request to address:port (kept as Address and Port). False when a
    // transfer is running already or the port is no port.
    bool Request(const QString& address, const QString& port);
    // Ends a running transfer: "Get Session - Aborted: ..." and an announcement.
    void Abort();
    // A transfer is running (the command then asks whether to abort it).
    bool Busy() const { return m_state != State::Idle; }
    State CurrentState() const { return m_state; }
    Outcome LastOutcome() const { return m_outcome; }
    QString LastError() const { return m_lastError; }
    qint64 Size() const { return m_size; }
    qint64 Received() const { return m_received; }

    // "Get Session - Receiving: x/y KB (s s)" while bytes arrive (the display
    // refresh shows it); empty otherwise.
    QString ProgressText() const;

Q_SIGNALS:
    void StatusText(const QString& text);
    void Announcement(const QString& text);
    void StateChanged(TGetSessionClient::State state);
    // The snapshot was loaded: re-apply the team-car selection.
    void SessionLoaded();
    // The transfer ended, whatever the outcome.
    void Finished(TGetSessionClient::Outcome outcome);

private:
    void OnConnected();
    void OnReadyRead();
    void OnSocketState(int state);
    void OnError();
    void OnTimeout();
    void Complete();
    // statusText goes to the status line as it stands; detail, when given,
    // follows it in the announcement and in LastError().
    void Fail(const QString& statusText, Outcome outcome = Outcome::Failed, const QString& detail = QString());
    void End(Outcome outcome);
    void SetState(State state);
    void Pause(bool on);
    QString Figures() const;

    TFeedProcessor* m_processor = nullptr;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_timer;
    State m_state = State::Idle;
    Outcome m_outcome = Outcome::None;
    QString m_lastError;
    QByteArray m_line;
    QByteArray m_stream;
    qint64 m_size = -1;
    qint64 m_received = 0;
    QElapsedTimer m_transferStart;
    bool m_paused = false;
};
