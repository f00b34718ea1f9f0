// The main window's commands on the feed and its session log: the server
// question of "Connect T&S", the log's new file and comment, a new track
// definition, and the repairs of a session that stands still (Unstick Cars,
// Reset). The work is done by the feed library; here are the dialogs and the
// menu items.

#include "main/MainWindow.h"

#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/Replay.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"

#include <QAction>

#include <cmath>

namespace {

const QString kServerTitle = QStringLiteral("Timing and Scoring Server");

} // namespace

bool TfrmMain::askFeedServer(bool cancelEnds)
{
    if (!InputThread)
        return false;
    const QString oldAddress = InputThread->SocketAddress();
    const QString oldPort = InputThread->SocketPort();
    const auto refuse = [&](const QString& problem) {
        lv::ShowMessage(ServerRefusal(problem, oldAddress, oldPort), lv::MessageKind::Error, this);
        return false;
    };
    // A cancelled question keeps the value it showed.
    const std::optional<QString> addressAnswer =
        askText(kServerTitle, QStringLiteral("Please enter the Timing and Scoring IP Address."), oldAddress);
    if (!addressAnswer && cancelEnds)
        return false;
    const TServerText address = CheckServerAddress(addressAnswer.value_or(oldAddress));
    if (!address.Problem.isEmpty())
        return refuse(address.Problem);
    const std::optional<QString> portAnswer =
        askText(kServerTitle, QStringLiteral("Please enter the Timing and Scoring Port Number"), oldPort);
    if (!portAnswer && cancelEnds)
        return false;
    const TServerText port = CheckServerPort(portAnswer.value_or(oldPort));
    if (!port.Problem.isEmpty())
        return refuse(port.Problem);
    InputThread->SetSocketAddress(address.Stored, port.Stored);
    return true;
}

void TfrmMain::mnuNewLogfileClick()
{
    NewLogFile(InputThread);
}

void TfrmMain::mnuNewTrackClick()
{
    if (FeedProcessor)
        FeedProcessor->NewTrack();
}

void TfrmMain::mnuInsertMessageClick()
{
    // A cancelled question still writes the line, with no text.
    InsertComment(askText(QStringLiteral("Add Comment"), QStringLiteral("Insert Message in Logfile"), QString())
                      .value_or(QString()));
}

void TfrmMain::mnuUnstickCarsClick()
{
    if (FeedProcessor)
        FeedProcessor->UnstickCars();
}

void TfrmMain::mnuResetClick()
{
    if (FeedProcessor)
        FeedProcessor->Reset();
    m_displayBusy = false;
    tmrDisplay->setEnabled(true);
}

QString TfrmMain::replayMenuCaption() const
{
    const qint64 size = Replay && Replay->IsOpen() ? Replay->FileSize() : 0;
    if (size <= 0)
        return QStringLiteral("&Replay");
    // Counted in the 128-byte blocks the file is read in.
    const qint64 position = Replay->Position() / 128;
    const qint64 blocks = size / 128;
    // Halves round to even.
    const qint64 percent = blocks > 0 ? qint64(std::nearbyint(100.0 * double(position) / double(blocks))) : 0;
    const bool paused = Replay->CurrentState() != TReplay::State::Playing;
    return (paused ? QStringLiteral("Replay [||] (") : QStringLiteral("Replay [>] (")) + QString::number(position)
        + QLatin1Char('/') + QString::number(blocks) + QStringLiteral(" - ") + QString::number(percent)
        + QStringLiteral("%)");
}

void TfrmMain::connectFeedCommands()
{
    m_menu.on("mnuNewSession", [] {}); // an item of the New menu with no command of its own
    m_menu.on("mnuNewLogfile", [this] { mnuNewLogfileClick(); });
    m_menu.on("mnuNewTrack", [this] { mnuNewTrackClick(); });
    m_menu.on("mnuInsertMessage", [this] { mnuInsertMessageClick(); });
    m_menu.on("mnuUnstickCars", [this] { mnuUnstickCarsClick(); });
    m_menu.on("mnuReset", [this] { mnuResetClick(); });
}
