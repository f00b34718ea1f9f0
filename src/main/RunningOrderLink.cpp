// The main window's side of the running order's link.

#include "main/MainWindow.h"

#include "shell/PopupLinks.h"
#include "platform/ui/Docking.h"

#include <QWidget>

#include <exception>

void TfrmMain::RecordCrossing(TCompetitorInfo& competitor)
{
    if (RunningOrderLink)
        RunningOrderLink->RecordCrossing(competitor);
}

void TfrmMain::RecordBlendedCrossing(TCompetitorInfo& competitor)
{
    if (RunningOrderLink)
        RunningOrderLink->RecordBlendedCrossing(competitor);
}

bool TfrmMain::RunningOrderUpdatesOnEvents() const
{
    return RunningOrderLink && RunningOrderLink->UpdatesOnEvents();
}

bool TfrmMain::BuildRunningOrder()
{
    if (!RunningOrderLink)
        return true;
    // A failing rebuild keeps the rows built so far; the caller reports it.
    try {
        RunningOrderLink->BuildOrderOnEvent();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TfrmMain::toggleRunningOrder()
{
    QWidget* w = RunningOrderLink ? RunningOrderLink->Window() : nullptr;
    if (!w)
        return;
    if (lv::shownWhereDocked(w)) {
        w->hide();
        return;
    }
    // Wherever it sits: its tab selected, its window restored and raised.
    lv::revealForm(w);
    if (w->isWindow()) {
        w->raise();
        w->activateWindow();
    }
}
