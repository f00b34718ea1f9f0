#pragma once
// Docking windows into other windows. Qt's dock widgets only dock into their
// own main window's side areas, so a window docks here by becoming a child:
// a page of its own in a tab widget, or a child of a container (a panel).
//
// A dock site is registered under a name (its objectName unless given one),
// so a window finds "pgMain" or "pgPageControl" without knowing the window
// that holds it. Each site has an accept rule (whether a window may be
// dropped on it), a drop handler (after a window landed) and an undock rule
// (whether a window may leave, asked when the user pulls it out).
//
// Floating bounds and window flags are kept while a window is docked and come
// back when it floats. A window on a tab page gets Qt's show event each time
// its tab is selected, so its own show handler runs then.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTabWidget>

#include "platform/ui/WindowHelpers.h" // registeredForms, formIndex

#include <functional>

class QMainWindow;
class QToolButton;
class QWidget;

namespace lv {

// The docking lock (the main window's "Docking Locked"). Every default accept
// and undock rule reads it; a dock restored from the settings ignores it.
void setDockingLocked(bool locked);
bool dockingLocked();

// Detached mode (the first command-line parameter holds "detach"): pop-ups
// are windows of their own, each with its own taskbar button.
void setDetachedPopups(bool detached);
bool detachedPopups();
// Makes `form` such a window: floating, a plain window (not a tool window or
// dialog, which get no taskbar button), owned by no other window.
void makeDetached(QWidget* form);

class DockSite : public QObject
{
    Q_OBJECT

public:
    using AcceptRule = std::function<bool(QWidget* form)>;
    using DropHandler = std::function<void(QWidget* form)>;
    using UndockRule = std::function<bool(QWidget* form)>;

    // A tab site: every docked window gets a page of its own.
    explicit DockSite(QTabWidget* tabs, const QString& name = {});
    // A container site: a docked window becomes a child filling the container
    // (or placed by the drop handler).
    explicit DockSite(QWidget* container, const QString& name = {});
    ~DockSite() override;

    QString name() const { return m_name; }
    QWidget* widget() const { return m_widget; }
    QTabWidget* tabWidget() const { return m_tabs; } // null for a container site

    // Default rule: not locked. The rule is asked for drops by the user only.
    void setAcceptRule(AcceptRule rule) { m_accept = std::move(rule); }
    bool accepts(QWidget* form) const;
    // Runs after a window docked here (by the user or by code).
    void setDropHandler(DropHandler handler) { m_drop = std::move(handler); }
    // Default rule: not locked. Asked when the user pulls a window out; the
    // window is still docked while the rule runs.
    void setUndockRule(UndockRule rule) { m_undock = std::move(rule); }
    bool allowsUndock(QWidget* form) const;
    // A site that passes a dropped window on instead of holding it (a
    // floating window gathering both into the dock host); true when taken.
    using ReceiveHandler = std::function<bool(QWidget* form)>;
    void setReceiver(ReceiveHandler receiver) { m_receive = std::move(receiver); }

    // Windows docked here, in page order (tab site) or child order.
    QList<QWidget*> dockedForms() const;
    // The tab page holding `form` (tab site), else null.
    QWidget* pageOf(const QWidget* form) const;

    // The site registered under `name`, else null.
    static DockSite* find(const QString& name);
    // The site whose widget is `widget`, else null.
    static DockSite* ofWidget(const QWidget* widget);
    // The site `form` is docked in, else null.
    static DockSite* holding(const QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend bool dockForm(QWidget*, DockSite*);
    friend bool dropForm(QWidget*, DockSite*);
    void place(QWidget* form);
    void init();
    void startFormDrag(QWidget* form);

    QString m_name;
    QPointer<QWidget> m_widget;
    QPointer<QTabWidget> m_tabs;
    AcceptRule m_accept;
    DropHandler m_drop;
    UndockRule m_undock;
    ReceiveHandler m_receive;
    QPoint m_pressPos;
    int m_pressTab = -1;
};

// Docks `form` into `site` by code (restore from settings, a dock host
// gathering two windows): no accept rule, no lock. Leaves another site first
// without asking it. Runs the site's drop handler. The form keeps being
// shown or hidden as it was. False for a null form or site.
bool dockForm(QWidget* form, DockSite* site);

// A drop by the user: refused (false) when the site does not accept it or the
// site the form leaves does not allow it; otherwise as dockForm.
bool dropForm(QWidget* form, DockSite* site);

// Takes a docked form out of its parent by code: it becomes a window again
// with its floating flags, at its floating bounds (or `bounds`), shown when it
// was. Bounds are kept as the settings keep a place (normalBounds): the
// frame's corner and the inside's size. Nothing for a floating form.
void floatForm(QWidget* form, const QRect* bounds = nullptr);

// The user pulls a docked form out: asks its site's undock rule, then floats
// it (at `topLeft` when given). False when refused or not docked.
bool undockForm(QWidget* form, const QPoint* topLeft = nullptr);

// The bounds a docked form gets back when it floats, its normalBounds when it
// floats now: the frame's corner and the inside's size.
QRect floatBounds(const QWidget* form);

// The dock place stored in a form's settings section: with `docked`, "pgMain"
// docks into pgMain, "pgPageControl" into the dock host, a name in
// `ownSites` into that site, anything else into "pgMaster". Ignores the lock.
// False when not docked or the target site is not there.
bool restoreDockPlace(QWidget* form, bool docked, const QString& dockSite, const QStringList& ownSites = {});

// The settings values of a form's dock place: "DockSite" (the site's name,
// or for a form parent its name) and "DockParentClass" ("TTabSheet" for a tab
// page, "TPanel" for a container site or panel, else the class name).
QString dockSiteName(const QWidget* form);
QString dockParentClass(const QWidget* form);

// The dock host: a floating window holding docked windows as tabs. The main
// window registers the factory, which returns the host's tab site and creates
// the host when there is none.
void setDockHostFactory(std::function<DockSite*()> factory);
DockSite* dockHostSite(); // null without a factory

// Makes a floating form a dock site of its own: while it floats and docking
// is unlocked, a window dropped on it gathers both into the dock host as
// tabs, the host taking the form's bounds when it holds no page yet, and the
// host is shown. The form's site is named after the form.
DockSite* makeFloatingDockSite(QWidget* form);

// The chain above a docked form, innermost first, skipping Qt's own parts:
// each step a tab page, a tab widget, a container or a window.
enum class DockParentKind { TabSheet, PageControl, Panel, Form, Other };
struct DockParent {
    DockParentKind Kind;
    QWidget* Widget;
};
QList<DockParent> dockParents(const QWidget* form);

// Brings a docked form into view: selects its tab and every tab above it,
// shows, raises and restores the window that holds it, and gives a splitter
// pane on the way that has no size a usable one. Floating: shows it.
void revealForm(QWidget* form);

// True while the form can be seen where it sits: visible (on the current tab
// of every tab widget above it) and its window not minimised. Refreshes skip
// forms that are not shown.
bool shownWhereDocked(const QWidget* form);

// A grip in the corner of the form's menu bar: dragging it carries the form's
// name to any dock site, which takes it when its accept rule does. Docked
// forms leave by dragging their tab off the tab bar.
QToolButton* addDockGrip(QMainWindow* form);

// Starts the same drag from any control of a form (a window without a menu
// bar); returns when it is dropped. A docked form dropped where no site takes
// it floats there.
void dragFormFrom(QWidget* source, QWidget* form);

// The MIME type of a dragged form (its objectName as UTF-8).
inline constexpr const char* kFormMimeType = "application/x-lapvane-form";

} // namespace lv
