// The replay menu items: the file to replay, play and pause, and closing it.
// The link pumps the lines; the items follow where it is.
#include "bridge/ui/KestraModuleWindow.h"

#include "model/Globals.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>

#include <optional>

void TfrmKestraModule::LoadReplay()
{
    // A loaded file makes the item its closer.
    if (mnuLoadReplay->text().remove(QLatin1Char('&')) != QLatin1String("Load Replay")) {
        if (mnuCloseFile->isEnabled())
            mnuCloseFileClick();
        return;
    }
    const std::optional<QString> chosen = OpenFileDialog(QStringLiteral("Load Kestra Replay File"),
                                                         QStringLiteral("Replay File|*.log;*.txt|All Files|*.*"),
                                                         QStringLiteral(".log"), ::LogFolder);
    if (!chosen)
        return;
    // Live data does not mix with the replay.
    ckKestraBridge->setChecked(false);
    mnuPlayKestra->setChecked(false);
    if (Link->OpenReplay(*chosen)) {
        mnuLoadReplay->setText(QStringLiteral("Close File: ") + QFileInfo(*chosen).fileName());
        mnuCloseFile->setEnabled(true);
        mnuPlayKestra->setEnabled(true);
        mnuPlayKestra->setText(QStringLiteral("Play"));
    }
    setWindowTitle(QStringLiteral("Kestra Bridge"));
}

void TfrmKestraModule::mnuPlayKestraClick()
{
    // A second click pauses after the line in progress.
    const QString caption = mnuPlayKestra->text();
    if (caption != QLatin1String("Play") && caption != QLatin1String("&Play")) {
        mnuPlayKestra->setText(QStringLiteral("Play"));
        mnuPlayKestra->setChecked(false);
        Link->PauseReplay();
        return;
    }
    if (!Link->ReplayLoaded()) {
        mnuPlayKestra->setChecked(false);
        return;
    }
    // Which kinds of line to decode, and the pause between lines.
    mnuPlayKestra->setText(QStringLiteral("Pause"));
    Link->ProcessModified = lv::ConfirmYesNo(QStringLiteral("Process Modified messages?"), this);
    Link->ProcessInsert = lv::ConfirmYesNo(QStringLiteral("Process Insert messages?"), this);
    bool whole = false;
    const int pause = InputBox(QStringLiteral("Replay pause interval"), QStringLiteral("Enter ms between Kestra packets"),
                               QString::number(Link->replaypause))
                          .trimmed()
                          .toInt(&whole);
    Link->replaypause = whole && pause >= 0 ? pause : 10;
    mnuPlayKestra->setChecked(true);
    Link->PlayReplay();
}

void TfrmKestraModule::resetReplayItems()
{
    mnuPlayKestra->setText(QStringLiteral("Play"));
    mnuPlayKestra->setChecked(false);
    mnuPlayKestra->setEnabled(false);
    mnuCloseFile->setEnabled(false);
    mnuLoadReplay->setText(QStringLiteral("Load Replay"));
}

void TfrmKestraModule::mnuCloseFileClick()
{
    Link->CloseReplay();
    resetReplayItems();
}
