// The main window's side of the relay server, the "Get Session" client and the
// replay: it owns them, hands them the input thread and shows what they report
// in its announcement list, status text and menu captions.

#include "main/MainWindow.h"

#include "feed/GetSessionClient.h"
#include "feed/InputThread.h"
#include "feed/RelayServer.h"
#include "feed/Replay.h"
#include "feed/SessionFiles.h"
#include "platform/ui/Dialogs.h"
#include "util/DateTime.h"

#include <QAction>
#include <QApplication>
#include <QThread>
#include <QDateTime>
#include <QLabel>
#include <QMutexLocker>

void TfrmMain::createFeedServices()
{
    if (!RelayServer) {
        RelayServer = new TRelayServer(this);
        connect(RelayServer, &TRelayServer::Announcement, this, [this](const QString& text) { AddAnnouncement(text); });
        connect(RelayServer, &TRelayServer::StatusText, this, [this](const QString& text) { txtAnnouncements->setText(text); });
        connect(RelayServer, &TRelayServer::CaptionChanged, this, [this](const QString& caption) {
            if (QAction* relay = m_menu.item(QStringLiteral("mnuRelayServer")))
                relay->setText(caption);
        });
    }
    if (!GetSession) {
        GetSession = new TGetSessionClient(this);
        connect(GetSession, &TGetSessionClient::StatusText, this, [this](const QString& text) { txtAnnouncements->setText(text); });
        connect(GetSession, &TGetSessionClient::Announcement, this, [this](const QString& text) { AddAnnouncement(text); });
        // The loaded session brings its own competitors: the team car is found again among them.
        connect(GetSession, &TGetSessionClient::SessionLoaded, this, [this] { SessionLoaded(); });
    }
    GetSession->SetProcessor(FeedProcessor);
    if (!Replay && FeedProcessor) {
        Replay = new TReplay(*FeedProcessor, this);
        Replay->SetRelay(RelayServer);
        connect(Replay, &TReplay::StateChanged, this, [this] { syncReplayItems(); });
        connect(Replay, &TReplay::Message, this, [this](const QString& text) { lv::ShowMessage(text, lv::MessageKind::Information, this); });
    }
    attachInputThread();
    syncReplayItems();
}

void TfrmMain::SessionLoaded()
{
    // The snapshot brings the cars, laps and flags but no orders: they are
    // rebuilt before anything shows the session.
    {
        QMutexLocker lock(&DisplayLock);
        RebuildLoadedSession(MergePitLane());
        setTeamCar();
    }
    // The records that follow no longer change the session type: choose its layout now, as a session start would.
    if (FeedProcessor)
        FeedProcessor->ChooseLayoutTemplate();
    if (FeedProcessor)
        FeedProcessor->RefreshRunningOrder();
    // A loaded session is a change of everything: every window resets and
    // draws, the scoreboards rebuild their tables.
    TDisplayChanges loaded;
    loaded.add(dcAll);
    loaded.Track = tcRedraw | tcDefinition;
    m_tick.note(loaded);
    Q_EMIT SessionReplaced();
    triggerUpdateDisplays();
}

void TfrmMain::attachInputThread()
{
    if (Replay)
        Replay->SetInputThread(InputThread);
    if (m_relayFeed)
        disconnect(m_relayFeed);
    if (InputThread && RelayServer) {
        // Queued: the thread hands over its lines and goes on reading; the relay sends them from here.
        m_relayFeed = connect(InputThread, &TInputThread::LinesReceived, RelayServer,
                              [relay = RelayServer](const QByteArray& lines) { relay->RelayLines(lines); },
                              Qt::QueuedConnection);
    }
}

void TfrmMain::StartRelayServer()
{
    createFeedServices();
    RelayServer->Address = RelayServerAddress.trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : RelayServerAddress.trimmed();
    RelayServer->Port = RelayServerPort;
    RelayServer->AllowedPeers = RelayServerAllowedPeers;
    QString message;
    if (!RelayServer->Start(InputThread, &message)) {
        m_menu.setChecked(QStringLiteral("mnuRelayServer"), false);
        if (!message.isEmpty())
            lv::ShowMessage(message, lv::MessageKind::Error, this);
        else if (!RelayServer->ErrorString().isEmpty())
            AddAnnouncement(QStringLiteral("Relay Server: ") + RelayServer->ErrorString());
    }
}

void TfrmMain::toggleRelayServer(QObject* sender)
{
    createFeedServices();
    QAction* relay = m_menu.item(QStringLiteral("mnuRelayServer"));
    if (!m_menu.checked(QStringLiteral("mnuRelayServer"))) {
        if (relay)
            relay->setText(QStringLiteral("Relay Server"));
        RelayServer->Close();
        return;
    }
    if (sender) {
        if (RelayServer->IsListening()) {
            RelayServer->Close();
            if (RelayServer->IsListening()) {
                m_menu.setChecked(QStringLiteral("mnuRelayServer"), false);
                lv::ShowMessage(QStringLiteral("Could not close RelayServer port."), lv::MessageKind::Error, this);
                return;
            }
        }
        if (relay)
            relay->setText(QStringLiteral("Relay Server"));
        // Cancelling a question keeps the current value.
        if (const std::optional<QString> a = askText(QStringLiteral("Relay Server IP Address"),
                                                     QStringLiteral("Set Relay Server Listen Address (0.0.0.0 for all IP's)"),
                                                     RelayServerAddress))
            RelayServerAddress = a->trimmed();
        if (const std::optional<QString> p = askText(QStringLiteral("Relay Server Port"),
                                                     QStringLiteral("Set Relay Server Listen Port"), RelayServerPort))
            RelayServerPort = p->trimmed();
        if (relay)
            relay->setText(QStringLiteral("Relay Server (") + RelayServerPort + QLatin1Char(')'));
    }
    StartRelayServer();
}

void TfrmMain::mnuGetSessionClick()
{
    createFeedServices();
    if (GetSession->Busy()) {
        const QString text = QStringLiteral("Get Session in progress. Downloading current session from server: ")
            + GetSession->Address + QStringLiteral("\r\nOK to continue download, ABORT to stop download.");
        if (!lv::ConfirmYesNo(text, this))
            GetSession->Abort();
        return;
    }
    const std::optional<QString> address = askText(QStringLiteral("Get Session"), QStringLiteral("Session Server IP Address"),
                                                   ClientSocketAddr);
    if (!address)
        return;
    const std::optional<QString> port = askText(QStringLiteral("Get Session"), QStringLiteral("Session Server Port"),
                                                ClientSocketPort);
    if (!port)
        return;
    ClientSocketAddr = address->trimmed();
    ClientSocketPort = port->trimmed();
    if (!GetSession->Request(ClientSocketAddr, ClientSocketPort))
        AddAnnouncement(QStringLiteral("Get Session: no valid server port \"") + ClientSocketPort + QLatin1Char('"'));
}

void TfrmMain::setPlaybackSpeed(QObject* sender)
{
    createFeedServices();
    if (!Replay)
        return; // the window was never shown: nothing to play
    if (sender) {
        const QString prompt = QStringLiteral("Rate to playback replay files:\r\n>20, fast as possible\r\n"
                                              ">39, update 1/second\r\n>49 update 1/5 seconds.");
        const std::optional<QString> answer = askText(QStringLiteral("Playback Speed"), prompt,
                                                      QLocale().toString(PlaybackSpeed));
        if (!answer || !Replay->SetSpeedText(*answer))
            return;
    } else {
        Replay->SetSpeed(PlaybackSpeed);
    }
    PlaybackSpeed = Replay->Speed();
    if (QAction* speed = m_menu.item(QStringLiteral("mnuPlaybackSpeed")))
        speed->setText(Replay->SpeedCaption());
}

void TfrmMain::syncReplayItems()
{
    const bool open = Replay && Replay->IsOpen();
    if (QAction* play = m_menu.item(QStringLiteral("mnuPlay"))) {
        play->setEnabled(open);
        play->setText(Replay ? Replay->PlayCaption() : QStringLiteral("Play"));
        play->setChecked(Replay && Replay->CurrentState() == TReplay::State::Playing);
    }
    // The replay group: enabled together while a file is open. The display
    // refresh reads an open replay file from "Close File".
    for (const char* name : {"mnuCloseFile", "mnuJumpTo", "mnuPlayUntil", "mnuDisableDB"}) {
        if (QAction* a = m_menu.item(QString::fromLatin1(name)))
            a->setEnabled(open);
    }
}

// ---- TFeedWindows: the replay ------------------------------------------------------

bool TfrmMain::ReplayFileLoaded() const
{
    return Replay && Replay->IsOpen();
}

bool TfrmMain::ReplayAtFullSpeed() const
{
    return Replay && Replay->AtFullSpeed();
}

void TfrmMain::PauseReplay()
{
    if (Replay)
        Replay->Pause();
}

void TfrmMain::ResumeReplay()
{
    if (Replay)
        Replay->Play();
}

// ---- TFeedWindows: the new-session question of a replay ------------------------------

bool TfrmMain::IgnoreNewSessionPrompt() const
{
    return m_menu.checked(QStringLiteral("mnuIgnoreNewSessionPrompt"));
}

void TfrmMain::PrepareNewSessionPrompt()
{
    // Maps that stay on top would hide the question: they step aside until it is answered.
    m_minimisedForPrompt.clear();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != this && top->isVisible() && (top->windowFlags() & Qt::WindowStaysOnTopHint)
            && top->inherits("TfrmCarTracker")) {
            top->showMinimized();
            m_minimisedForPrompt.append(top);
        }
    }
    showMinimized();
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    showNormal();
    raise();
    activateWindow();
}

bool TfrmMain::ConfirmNewSession(const QString& newCode, const QString& oldCode)
{
    return lv::ConfirmYesNo(QStringLiteral("New Session Starting (") + newCode
                                + QStringLiteral("), okay to clear previous session (") + oldCode + QStringLiteral(")?"),
                            this);
}

void TfrmMain::RestoreAfterNewSessionPrompt(bool cleared)
{
    showNormal();
    // Declined: the maps stay minimised.
    if (cleared) {
        for (const QPointer<QWidget>& map : std::as_const(m_minimisedForPrompt)) {
            if (map)
                map->showNormal();
        }
    }
    m_minimisedForPrompt.clear();
}
