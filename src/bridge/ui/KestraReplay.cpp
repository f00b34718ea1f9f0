// Replay of a bridge log: its lines go one by one into the module's received
// text at the chosen pause, as if the bridge sent them, and the message thread
// decodes them between lines. A timer pumps the lines, so the window and the
// decoder keep running without a nested event loop.
#include "bridge/ui/KestraModuleWindow.h"

#include "bridge/BridgeReplay.h"
#include "model/Globals.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <optional>

bool TfrmKestraModule::ReplayLoaded() const
{
    return m_replayFile && m_replayFile->isOpen();
}

bool TfrmKestraModule::Replaying() const
{
    return m_replayPump->isActive();
}

void TfrmKestraModule::LoadReplay()
{
    // 1.
    if (mnuLoadReplay->text().remove(QLatin1Char('&')) != QLatin1String("Load Replay")) {
        if (mnuCloseFile->isEnabled())
            mnuCloseFileClick();
        return;
    }
    // 2.
    const std::optional<QString> chosen = OpenFileDialog(QStringLiteral("Load Kestra Replay File"),
                                                         QStringLiteral("Replay File|*.log;*.txt|All Files|*.*"),
                                                         QStringLiteral(".log"), ::LogFolder);
    if (!chosen)
        return;
    // 3. Live data does not mix with the replay.
    ckKestraBridge->setChecked(false);
    mnuPlayKestra->setChecked(false);
    m_replayPump->stop();
    // 4.
    auto file = std::make_unique<QFile>(*chosen);
    if (file->open(QIODevice::ReadOnly)) {
        m_replayFile = std::move(file);
        mnuLoadReplay->setText(QStringLiteral("Close File: ") + QFileInfo(*chosen).fileName());
        mnuCloseFile->setEnabled(true);
        mnuPlayKestra->setEnabled(true);
        mnuPlayKestra->setText(QStringLiteral("Play"));
    }
    // 5.
    OpenReplayBridgeLog();
    // 6.
    setWindowTitle(QStringLiteral("Kestra Bridge"));
}

void TfrmKestraModule::mnuPlayKestraClick()
{
    // 1. A second click pauses after the line in progress.
    const QString caption = mnuPlayKestra->text();
    if (caption != QLatin1String("Play") && caption != QLatin1String("&Play")) {
        mnuPlayKestra->setText(QStringLiteral("Play"));
        mnuPlayKestra->setChecked(false);
        m_replayPump->stop();
        return;
    }
    if (!ReplayLoaded()) {
        mnuPlayKestra->setChecked(false);
        return;
    }
    // 2.
    mnuPlayKestra->setText(QStringLiteral("Pause"));
    ProcessModified = lv::ConfirmYesNo(QStringLiteral("Process Modified messages?"), this);
    ProcessInsert = lv::ConfirmYesNo(QStringLiteral("Process Insert messages?"), this);
    bool whole = false;
    const int pause = InputBox(QStringLiteral("Replay pause interval"), QStringLiteral("Enter ms between Kestra packets"),
                               QString::number(replaypause))
                          .trimmed()
                          .toInt(&whole);
    replaypause = whole && pause >= 0 ? pause : 10;
    // 3.
    mnuPlayKestra->setChecked(true);
    m_replayPump->setInterval(replaypause);
    m_replayPump->start();
}

void TfrmKestraModule::replayStep()
{
    if (!mnuPlayKestra->isChecked() || !ReplayLoaded()) {
        m_replayPump->stop();
        return;
    }
    QFile& f = *m_replayFile;
    // a. Empty lines go without a pause.
    std::optional<QByteArray> next = NextBridgeReplayLine(f, kReplayLineLimit, [this](qint64 skipped) {
        ++ReplaySkippedLines;
        DebugLog(QStringLiteral("--- ERROR replay line of ") + QString::number(skipped) + QStringLiteral(" bytes skipped"));
    });
    if (!next) {
        replayFinished();
        return;
    }
    QByteArray line = *std::move(next);
    // b.
    if (ckDisplayKestraLog->isChecked())
        mmoKestraBridgeMessage->setPlainText(QString::fromUtf8(line));
    // c.
    line = BridgeReplayLineWithoutStamp(line);
    // d.
    qsizetype waiting = 0;
    {
        QMutexLocker lock(&streamcriticalsection);
        instream.append(line);
        instream.append("\r\n");
        waiting = instream.size();
    }
    StatusPanels.at(0)->setText(QString::number(waiting));
    // e.
    const qint64 size = f.size();
    const qint64 at = f.pos();
    StatusPanels.at(1)->setText(QString::number(at) + QLatin1Char('/') + QString::number(size) + QLatin1Char(' ')
                                + QString::number(size > 0 ? double(at) / double(size) * 100.0 : 100.0, 'f', 1)
                                + QLatin1Char('%'));
    // g.
    if (!MessageThreadActive()) {
        mainThread = !mnuMultiThread->isChecked();
        StartMessageThread();
        setWindowTitle(QStringLiteral("Kestra Bridge - Thread Started."));
    }
    if (f.atEnd())
        replayFinished();
}

void TfrmKestraModule::replayFinished()
{
    // 4.
    m_replayPump->stop();
    mnuPlayKestra->setText(QStringLiteral("Play"));
    mnuPlayKestra->setChecked(false);
    mnuPlayKestra->setEnabled(false);
    mnuCloseFile->setEnabled(false);
    m_replayFile.reset();
    mnuLoadReplay->setText(QStringLiteral("Load Replay"));
}

void TfrmKestraModule::mnuCloseFileClick()
{
    m_replayPump->stop();
    m_replayFile.reset();
    mnuCloseFile->setEnabled(false);
    mnuPlayKestra->setChecked(false);
    mnuPlayKestra->setEnabled(false);
    mnuPlayKestra->setText(QStringLiteral("Play"));
    mnuLoadReplay->setText(QStringLiteral("Load Replay"));
}
