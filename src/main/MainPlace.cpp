// The main window's height on its screen. The height limit lets the window's
// frame pass the bottom of the screen's free area by 15 pixels, room for a
// bottom border the screen hides; the inside (the menu, the grids, the
// announcements and their scroll bars) stays on the free area. The limit needs
// the window manager's frame, which is known only once the window is on the
// screen, so it is set again then, and a window whose inside then still ends
// below the free area is moved up.

#include "main/MainWindow.h"

#include "platform/ui/WindowHelpers.h"

#include <QPointer>
#include <QScreen>

#include <algorithm>

int MainWindowHeightLimit(const QRect& freeArea, const QMargins& frame)
{
    // The frame may pass the bottom by 15 pixels, the inside not at all.
    return std::min(freeArea.height() + 15 - frame.top() - frame.bottom(), freeArea.height() - frame.top());
}

void TfrmMain::limitHeightToScreen()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    setMaximumHeight(std::max(MainWindowHeightLimit(screen->availableGeometry(), lv::frameMargins(this)), minimumHeight()));
}

void TfrmMain::keepInsideOnScreen()
{
    limitHeightToScreen();
    const QScreen* screen = this->screen();
    if (!screen || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QRect free = screen->availableGeometry();
    const int below = geometry().bottom() - free.bottom();
    if (below <= 0)
        return;
    const QRect frame = lv::frameRect(this);
    const int top = std::max(free.top(), frame.top() - below);
    if (top != frame.top())
        lv::moveFrameTo(this, QPoint(frame.left(), top));
}

void TfrmMain::checkOnceFramed()
{
    lv::whenFramed(this, [self = QPointer<TfrmMain>(this)] {
        if (self)
            self->keepInsideOnScreen();
    });
}
