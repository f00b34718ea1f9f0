/*
 * Forwards the main window's crossings, rebuilds and show or hide command to the running order
 * window through one shared pointer. While that pointer is null, each call does nothing or returns
 * a neutral answer.
 */
#include "main/PopupLinks.h"

#include "main/MainWindow.h"

#include <QWidget>

#include <exception>

TRunningOrderLink* RunningOrderLink = nullptr;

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
    // No window counts as success, so the caller has no failure to report.
    if (!RunningOrderLink)
        return true;
    // A failing rebuild keeps the rows built so far; the caller reports it.
    try {
        RunningOrderLink->BuildOrder();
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
    // Qt still calls a minimized window visible; without the second test the toggle would hide it
    // instead of restoring it.
    if (w->isVisible() && !w->window()->isMinimized()) {
        w->hide();
        return;
    }
    w->show();
    if (w->isWindow()) {
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
}
