#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>

class QMenu;
class QObject;
class QScrollArea;
class QWidget;

namespace lv {

// A form is a window of the program with its own settings section: the walk
// over a form's components stops at other forms docked inside it.
// Marking also starts keeping the window's normal bounds (see normalBounds).
void markAsForm(QWidget* window);
bool isForm(const QObject* object);

// Forms in the order they became forms (markAsForm, LoadFormState); a
// destroyed form leaves the list. The index is a form's number for the
// Windows menu and the window manager.
QList<QWidget*> registeredForms();
int formIndex(const QWidget* form); // -1 when not registered
// The registered form named `name`, else null.
QWidget* findForm(const QString& name);

// Windows place themselves (docking, the window manager, saved positions)
// only under X11: on a Wayland desktop the compositor places them. With no
// platform chosen (QT_QPA_PLATFORM empty) and an X server at hand (DISPLAY),
// a Wayland session starts on "xcb". Returns the platform to choose, or
// empty to leave Qt's choice. Call before the application object exists.
QByteArray platformForWindowPlacement(const QByteArray& qpaPlatform, const QByteArray& sessionType,
                                      const QByteArray& waylandDisplay, const QByteArray& display);
void PreferX11ForWindowPlacement();

// A window's or control's own pop-up menu (what the right mouse button opens
// on it); null when it has none. The menu is forgotten when either goes.
void setPopupMenu(QWidget* widget, QMenu* menu);
QMenu* popupMenu(const QWidget* widget);

// The window manager's frame around a window (title bar and borders): the
// window's own once the manager has framed it, before that those of another
// framed window of the program (the manager frames them alike), and none for a
// window without a border or a platform without a manager (offscreen).
QMargins frameMargins(const QWidget* window);

// The window's frame on the screen, also before the manager has framed it.
QRect frameRect(const QWidget* window);

// Puts the window's frame corner at `frameTopLeft`, its size unchanged. Until
// the manager has framed a window the platform already made, Qt's move()
// places its inside there instead, so such a window is placed by its inside
// and its frame margins; one not made yet is placed by its frame when shown.
void moveFrameTo(QWidget* window, const QPoint& frameTopLeft);

// The window's position (frame) and size in its normal state, also while it is
// maximised or minimised.
QRect normalBounds(const QWidget* window);

// A scroll area without a frame holding `content`, which fills it while there
// is room: laid out in the content's place, it lets a window of many controls
// become smaller than they are, down to a small screen, and scroll. Marked with
// the property kOpensFull: a window without a size of its own first opens as
// large as the content, where its screen has room.
QScrollArea* scrollableArea(QWidget* content, QWidget* parent);
inline constexpr const char* kOpensFull = "lvOpensFull";

// The bounding rectangle of all screens.
QRect desktopRect();

// Moves the window back inside the desktop (its size unchanged), its title bar on a screen.
void KeepFormOnDesktop(QWidget* window);

// Resizes the window to `size` (its inside) as far as the free area of its
// screen holds it with its frame, and moves it so that its frame stays whole
// on that area: a window that widens itself for what it shows stays in sight.
void growWithinScreen(QWidget* window, const QSize& size);

// Places a window the way the settings files keep it: left and top are its
// frame's corner (frameRect's; x() and y() read it only once the manager has
// framed the window), width and height its own size. The title bar is then
// kept on a screen (KeepFormOnDesktop).
void placeWindow(QWidget* window, const QRect& bounds);

// Finds a top-level window of this class (with or without its namespace),
// restores it when minimised and brings it to the front. False when none.
bool BringWindowToFront(const QString& windowClassName);

// The start-up check: true when this is the only copy of the program named
// `title`. Otherwise the first copy is asked to bring its `windowClassName`
// window to the front and this process ends. Waits for the old copy when the
// command line holds "UPDATING" or "INSTALLING".
bool CheckSingleInstance(const QString& windowClassName, const QString& title = {});

// InstallVersion with the program's message boxes, starting the installed copy
// and asking the application to quit.
bool InstallVersion(QWidget* mainWindow);

// Grows the window so that its scrolling pages (scrollableArea) show whole, as
// far as the free area of its screen holds it with its frame right and below
// of where it stands: it is never moved nor made smaller. Pages taller than
// the screen keep their vertical scroll bar, whose width is counted, so that
// they do not scroll sideways as well.
void growToScrolledPages(QWidget* window);

// The pages of `area` (a scrollableArea) do not scroll sideways only because
// its vertical scroll bar took their room: whenever that bar comes up and
// leaves them short by no more than its width, the window widens by that
// much, as far as the free area of its screen holds it (growWithinScreen).
void widenForVerticalScrollBar(QScrollArea* area);

} // namespace lv
