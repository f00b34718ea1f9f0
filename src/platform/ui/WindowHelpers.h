#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <Qt>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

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

// Puts the window's frame corner at `frameTopLeft`, its size unchanged. A
// window the manager has not framed yet is (made again if it must be and)
// placed by its frame, which the manager then puts there; only one being
// shown at that moment is placed by a frame taken from another window and
// placed once more when it is on the screen.
void moveFrameTo(QWidget* window, const QPoint& frameTopLeft);
// The frame corner the program last asked for the window (moveFrameTo), if
// any: where the program put it, whatever the window system reports since
// (reports of earlier moves may come after a later one was asked for).
std::optional<QPoint> askedFrameCorner(const QWidget* window);

// Runs `then` once the window manager has framed the window and its place
// was checked by its own frame (see moveFrameTo): a rule that placed the window
// on a guessed frame runs again there, with the frame known. At once when the
// window is framed already, or has no frame. The one hook of that moment.
void whenFramed(QWidget* window, std::function<void()> then);
// The window's place is worked out from `other`'s frame as well (a first
// place beside the main window): until `other` is framed too, the window
// waits for its frame (whenFramed, waitsForFrame), so that a rule placing
// another window from this one runs once this one's place is its last.
void awaitFrameOf(QWidget* window, QWidget* other);
// True while the window waits for that moment: its place may change yet.
// A window the manager has not framed after a while is left waiting, without
// polling, until it is shown, exposed, moved or resized again.
bool waitsForFrame(const QWidget* window);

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

// The two rules by which a window's stored place comes back onto the desktop
// (the bounding rectangle of all screens), both on the window's frame:
// Keep moves it only when its top is above the desktop or at or below its
// bottom, or its left is left of the desktop or at or beyond its right (a
// window partly past an edge stays); Whole pulls the frame whole onto it,
// a frame larger than the desktop with its corner on it. Applied to a window,
// each ends with its title bar on a screen (placedOnDesktop).
enum class TDesktopRule { Keep, Whole };
QPoint keptOnDesktop(const QRect& frame, const QRect& desktop);
QPoint wholeOnDesktop(const QRect& frame, const QRect& desktop);

// A screen and its free area (less the panels).
struct TScreenArea {
    QRect Whole;
    QRect Free;
};
// Where a frame goes by `rule` on the desktop the screens make up: the rule on
// their bounding rectangle, then, when the title bar (the frame's top
// `titleHeight` rows) lies on no screen (below a smaller screen beside a
// larger one), whole onto the free area of the screen nearest to it.
QPoint placedOnDesktop(const QRect& frame, int titleHeight, TDesktopRule rule, const QList<TScreenArea>& screens);

// Moves the window by the Keep rule, its size and window state unchanged
// (Windows > Reset, the Windows menu and the Window Manager's list).
void KeepFormOnDesktop(QWidget* window);
// Moves the window by the Whole rule, its size and window state unchanged.
void PullWholeOnDesktop(QWidget* window);

// Grows the window to `size` (its inside) as far as the free area of its
// screen holds it with its frame, and moves it so that its frame stays whole
// on that area: a window that widens itself for what it shows stays in sight.
// It never becomes smaller than it is, in either direction.
void growWithinScreen(QWidget* window, const QSize& size);

// Marks a window whose settings hold a place of its own: the first showing
// leaves it where the settings put it, the desktop's corner too, where the
// window manager would otherwise place a window never moved. A window without
// one is given a first place by the main window (src/main/Popups.cpp).
void MarkSavedPlace(QWidget* window);
bool HasSavedPlace(const QWidget* window);

// Places a window the way the settings files keep it (what normalBounds
// reads): left and top are its frame's corner, width and height its own size;
// then the desktop's rule of that window applies (none with nullopt, for a
// place the caller keeps as given). A window with a saved place
// (MarkSavedPlace) is put at it also where it stands already. Every saved or
// restored place of a window goes through here, a program's own move of a
// window through moveFrameTo and its sizes through resizeWindow or
// setWindowBounds (below), so that a place given before the window manager
// has framed the window is its frame's.
void placeWindow(QWidget* window, const QRect& bounds, std::optional<TDesktopRule> rule = TDesktopRule::Keep);
// The rule placeWindow last applied to the window (Keep before any).
TDesktopRule desktopRuleOf(const QWidget* window);

// Gives a window new flags (its border, its stay-on-top state). A window
// shown stays the window it is: the flags change on its platform window, and
// the window manager takes off or puts on the border, or the stay-on-top
// state, around it. Setting a widget's flags instead hides it and shows it
// again, and a window manager that sees it go while the next showing is on
// its way may drop it, its place or its stay-on-top state. A hidden window
// takes them as it is; a docked control gets none.
void setWindowFlagsShown(QWidget* window, Qt::WindowFlags flags);

// As setWindowFlagsShown, and a window shown keeps its inside where it was on
// the screen, at its size: the frame goes, or comes back, around it, and it
// is placed once more when the window manager has framed it anew.
void changeWindowFlags(QWidget* window, Qt::WindowFlags flags);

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
// The size (inside) at which the window's scrolling pages show whole, with the
// scroll bars a screen of its size still needs; never smaller than it is.
QSize scrolledPagesSize(QWidget* window);
// The same for a frame no larger than `frameRoom` (a window's first place
// below the main window's menu bar).
QSize scrolledPagesSize(QWidget* window, const QSize& frameRoom);

// The pages of `area` (a scrollableArea) do not scroll sideways only because
// its vertical scroll bar took their room: whenever that bar comes up and
// leaves them short by no more than its width, the window widens by that
// much, as far as the free area of its screen holds it (growWithinScreen).
void widenForVerticalScrollBar(QScrollArea* area);

// ---- sizes and bounds the program gives a window --------------------------------------
// Each top-level move and resize of the program goes through these, placeWindow
// and moveFrameTo; only the frameless alert places itself (src/popups/Alert.cpp).
// Each also takes a control or a docked form, which it sizes or moves plainly.

// Gives the window `inside` as its own size (a constructor's default size, a
// window fitting what it shows): the corner of its inside stays, and so does
// its frame's, also the one a window waiting for its frame was given
// (moveFrameTo), which a resize before the manager frames it would lose.
void resizeWindow(QWidget* window, const QSize& inside);

// Gives the window the place `bounds` holds as the settings keep it (what
// normalBounds reads): its inside's size, then its frame's corner through
// moveFrameTo. No desktop rule applies (placeWindow applies one).
void setWindowBounds(QWidget* window, const QRect& bounds);

// Gives the window `inside` as its size and no place: the window manager, or
// the main window's first place, puts it when it is shown (a form floated out
// of a page that was not on the screen, whose place there means nothing).
void unplaceWindow(QWidget* window, const QSize& inside);

} // namespace lv
