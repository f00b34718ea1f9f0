/*
 * Moves forms between being top-level windows and being children of a dock site, which is a tab
 * widget or a plain container. A drag carries the form's object name; the site's event filter
 * turns it back into a form and calls dropForm, which asks the sites' rules and then docks it or
 * hands it to the site's receiver. dockForm and floatForm do the moves themselves. What must
 * outlast a move is kept in dynamic properties on the form, and sites find their forms by these
 * marks, not from a list. The later functions restore, name, walk and reveal a form's place.
 */
#include "platform/ui/Docking.h"

#include "platform/ui/Panel.h"
#include "platform/ui/WindowHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHash>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Dynamic properties: the first two keep a window's bounds and flags while it is docked, kDockPage
// marks the tab pages made by place(), and kDocked marks a form that dockForm put in a site.
const char* const kFloatBounds = "lvFloatBounds";
const char* const kFloatFlags = "lvFloatFlags";
const char* const kDockPage = "lvDockPage";
const char* const kDocked = "lvDocked";

// The default for sites without a rule of their own: they then neither take nor release forms.
// dockForm and floatForm do not look at it.
bool g_locked = false;
bool g_detached = false;

// Sites by name, held weakly, so a deleted one reads as null. The static inside the function is
// made at the first use, whatever the order in which other statics start.
QHash<QString, QPointer<DockSite>>& siteRegistry()
{
    static QHash<QString, QPointer<DockSite>> sites;
    return sites;
}

std::function<DockSite*()>& hostFactory()
{
    static std::function<DockSite*()> factory;
    return factory;
}

// The tab widget whose page `w` is (directly, through its page stack), else null.
QTabWidget* tabWidgetOfPage(const QWidget* w)
{
    const QWidget* stack = w ? w->parentWidget() : nullptr;
    if (!qobject_cast<const QStackedWidget*>(stack))
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    // A page stack's parent can be some other widget, so the tab widget must also know w as its
    // page.
    return tabs && tabs->indexOf(const_cast<QWidget*>(w)) >= 0 ? tabs : nullptr;
}

QWidget* formNamed(const QString& name)
{
    // An empty name could otherwise match the first unnamed top-level window.
    if (name.isEmpty())
        return nullptr;
    if (QWidget* f = findForm(name))
        return f;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w->objectName() == name)
            return w;
    }
    return nullptr;
}

QWidget* formOfMime(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(kFormMimeType)))
        return nullptr;
    return formNamed(QString::fromUtf8(mime->data(QString::fromLatin1(kFormMimeType))));
}

// A form may not be dropped into itself or into a site it holds.
bool canHold(const DockSite* site, const QWidget* form)
{
    const QWidget* w = site->widget();
    // Docking a form into its own descendant would make a widget its own ancestor.
    return w && form && form != w && !form->isAncestorOf(w);
}

// Carries the form's name; dropped where no site took it, a docked form floats there.
void dragForm(QWidget* source, QWidget* form)
{
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    // The drop finds the form again by this name, so a form without an object name cannot be
    // docked by dragging.
    mime->setData(QString::fromLatin1(kFormMimeType), form->objectName().toUtf8());
    drag->setMimeData(mime);
    // exec() runs an event loop of its own, in which the form may be docked elsewhere or deleted;
    // the guard tells afterwards.
    const QPointer<QWidget> guard(form);
    const Qt::DropAction result = drag->exec(Qt::MoveAction);
    // undockForm still asks the site's rule, so a form that may not leave stays where it is.
    if (result == Qt::IgnoreAction && guard && !guard->isWindow()) {
        const QPoint at = QCursor::pos();
        undockForm(guard, &at);
    }
}

// Behaves as a tool button until the pointer has moved the start distance with the left button
// held, then hands over to dragForm. The form is held weakly, and without it no drag starts.
class DockGrip : public QToolButton
{
public:
    DockGrip(QWidget* form, QWidget* parent)
        : QToolButton(parent)
        , m_form(form)
    {
        setObjectName(QStringLiteral("qt_lv_dockgrip")); // not a component of the form's state
        setAutoRaise(true);
        setCursor(Qt::OpenHandCursor);
        setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
        setToolTip(QStringLiteral("Drag to dock this window"));
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            m_press = e->position().toPoint();
        QToolButton::mousePressEvent(e);
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if ((e->buttons() & Qt::LeftButton) && m_form
            && (e->position().toPoint() - m_press).manhattanLength() >= QApplication::startDragDistance()) {
            // The drag takes the mouse over, so the button would not see the release that lifts it
            // and is raised by hand first.
            setDown(false);
            dragForm(this, m_form);
            return;
        }
        QToolButton::mouseMoveEvent(e);
    }

private:
    QPointer<QWidget> m_form;
    QPoint m_press;
};

} // namespace

void setDockingLocked(bool locked)
{
    g_locked = locked;
}

bool dockingLocked()
{
    return g_locked;
}

void setDetachedPopups(bool detached)
{
    g_detached = detached;
}

bool detachedPopups()
{
    return g_detached;
}

void makeDetached(QWidget* form)
{
    if (!form)
        return;
    // Floating comes first, as the flags and bounds read below are those of a window.
    if (!form->isWindow())
        floatForm(form);
    Qt::WindowFlags flags = form->windowFlags();
    if ((flags & Qt::WindowType_Mask) == Qt::Window && !form->parentWidget())
        return;
    // setParent hides the window, so whether it was shown is noted before.
    const bool visible = form->isVisible();
    // Where it stands, as the settings keep a place: the frame's corner and the inside's size.
    const QRect bounds(frameRect(form).topLeft(), form->size());
    // The window type is a field of bits and not one flag: Qt::Dialog is 0x3 and contains
    // Qt::Window, 0x1, so adding Window without clearing the field would leave a dialog. The other
    // flags are kept.
    flags &= ~Qt::WindowType_Mask;
    form->setParent(nullptr, flags | Qt::Window);
    setWindowBounds(form, bounds);
    if (visible)
        form->show();
}

// ---- DockSite --------------------------------------------------------------------------

DockSite::DockSite(QTabWidget* tabs, const QString& name)
    : QObject(tabs)
    , m_name(name.isEmpty() && tabs ? tabs->objectName() : name)
    , m_widget(tabs)
    , m_tabs(tabs)
{
    init();
}

// The site is a child object of its widget: it is freed with it, and ofWidget finds it there. An
// empty name takes the object name the widget has at this moment; a later rename is not followed.
DockSite::DockSite(QWidget* container, const QString& name)
    : QObject(container)
    , m_name(name.isEmpty() && container ? container->objectName() : name)
    , m_widget(container)
{
    init();
}

void DockSite::init()
{
    setObjectName(QStringLiteral("qt_lv_docksite")); // not a component of the form's state
    if (!m_widget)
        return;
    m_widget->setAcceptDrops(true);
    m_widget->installEventFilter(this);
    // Presses and moves on a tab reach the tab bar and not the tab widget, so dragging a tab off
    // needs a filter there too.
    if (m_tabs)
        m_tabs->tabBar()->installEventFilter(this);
    // A site without a name still takes drops, but find() cannot reach it. A second site of the
    // same name takes the entry over.
    if (!m_name.isEmpty())
        siteRegistry().insert(m_name, this);
}

DockSite::~DockSite()
{
    auto& sites = siteRegistry();
    auto it = sites.find(m_name);
    // A later site may have taken this name over; its entry must stay, while this site's own or a
    // dead one goes.
    if (it != sites.end() && (it.value() == this || !it.value()))
        sites.erase(it);
}

bool DockSite::accepts(QWidget* form) const
{
    if (!canHold(this, form))
        return false;
    // A rule set on the site replaces the docking lock and does not add to it, so such a rule has
    // to ask dockingLocked() itself if it should hold.
    return m_accept ? m_accept(form) : !dockingLocked();
}

bool DockSite::allowsUndock(QWidget* form) const
{
    return m_undock ? m_undock(form) : !dockingLocked();
}

QList<QWidget*> DockSite::dockedForms() const
{
    QList<QWidget*> out;
    if (!m_widget)
        return out;
    if (m_tabs) {
        for (int i = 0; i < m_tabs->count(); ++i) {
            QWidget* page = m_tabs->widget(i);
            // Pages that place() did not make are not searched.
            if (!page->property(kDockPage).toBool())
                continue;
            const auto kids = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* k : kids) {
                if (k->property(kDocked).toBool())
                    out.append(k);
            }
        }
        return out;
    }
    const auto kids = m_widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* k : kids) {
        // A direct child can be a window that the container merely owns, such as a dialog; that
        // one is not docked here.
        if (k->property(kDocked).toBool() && !k->isWindow())
            out.append(k);
    }
    return out;
}

// Null in a container site, where forms have no page, and for a form that sits in another site.
QWidget* DockSite::pageOf(const QWidget* form) const
{
    if (!m_tabs || !form || form->isWindow())
        return nullptr;
    QWidget* page = form->parentWidget();
    return page && m_tabs->indexOf(page) >= 0 ? page : nullptr;
}

DockSite* DockSite::find(const QString& name)
{
    return siteRegistry().value(name).data();
}

DockSite* DockSite::ofWidget(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    const auto sites = widget->findChildren<DockSite*>(Qt::FindDirectChildrenOnly);
    return sites.isEmpty() ? nullptr : sites.first();
}

// Works the site out from the form's parents: for a tab site the way is form, page, page stack,
// tab widget, and for a container just the parent.
DockSite* DockSite::holding(const QWidget* form)
{
    if (!form || form->isWindow() || !form->property(kDocked).toBool())
        return nullptr;
    QWidget* parent = form->parentWidget();
    if (QTabWidget* tabs = tabWidgetOfPage(parent))
        return ofWidget(tabs);
    return ofWidget(parent);
}

// Only puts the form into the widget tree; the marks, the event filter and the page it leaves are
// dockForm's work.
void DockSite::place(QWidget* form)
{
    if (m_tabs) {
        auto* page = new QWidget(m_tabs);
        page->setProperty(kDockPage, true);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        form->setParent(page, Qt::Widget);
        layout->addWidget(form);
        // The page is the context of the connection below, so the connection ends with it: a form
        // that has moved on and is freed later does not reach a deleted page.
        const int index = m_tabs->addTab(page, form->windowTitle());
        // The page goes with the form, whoever frees it.
        connect(form, &QObject::destroyed, page, [page] { page->deleteLater(); });
        Q_UNUSED(index);
        return;
    }
    form->setParent(m_widget, Qt::Widget);
    if (QLayout* layout = m_widget->layout())
        layout->addWidget(form);
}

// Three kinds of object are watched: the site's widget for drags and drops, the tab bar for a tab
// pulled off it, and the docked forms for changes of title.
bool DockSite::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
            auto* e = static_cast<QDragMoveEvent*>(event);
            // Other drags (files, text) are the widget's own business.
            if (!e->mimeData() || !e->mimeData()->hasFormat(QString::fromLatin1(kFormMimeType)))
                return false;
            QWidget* form = formOfMime(e->mimeData());
            if (form && accepts(form))
                e->acceptProposedAction();
            else
                e->ignore();
            // Handled also when refused, so that the widget's own drag code cannot accept a form
            // the site turned down.
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            if (!e->mimeData() || !e->mimeData()->hasFormat(QString::fromLatin1(kFormMimeType)))
                return false;
            QWidget* form = formOfMime(e->mimeData());
            if (form && dropForm(form, this))
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        default:
            return false;
        }
    }
    // Only the tab bar's mouse events are ours: while the tab widget is being
    // destroyed its bar still sends others, and the tab widget can no longer
    // be asked for its bar.
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
        || event->type() == QEvent::MouseMove;
    if (mouse && m_tabs && watched == m_tabs->tabBar()) {
        QTabBar* bar = m_tabs->tabBar();
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            m_pressPos = e->position().toPoint();
            // Only a left press on a tab arms the drag; −1 stands for not armed.
            m_pressTab = e->button() == Qt::LeftButton ? bar->tabAt(m_pressPos) : -1;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressTab = -1;
        } else if (event->type() == QEvent::MouseMove && m_pressTab >= 0) {
            auto* e = static_cast<QMouseEvent*>(event);
            // With a start distance of 10 the margin is 20 pixels, so the pointer must be more
            // than 20 pixels outside the bar on some side.
            const int margin = 2 * QApplication::startDragDistance();
            // A tab leaves only when dragged off the bar, so tabs still click and scroll.
            if ((e->buttons() & Qt::LeftButton) && !bar->rect().adjusted(-margin, -margin, margin, margin).contains(e->position().toPoint())) {
                QWidget* page = m_tabs->widget(m_pressTab);
                // Disarmed before the drag starts, since that blocks in its own event loop and the
                // release that ends it may not come here; later moves would otherwise start a
                // second drag.
                m_pressTab = -1;
                const auto kids = page ? page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>();
                for (QWidget* form : kids) {
                    // A page that holds no docked form falls through, and the bar handles the move
                    // as usual.
                    if (form->property(kDocked).toBool()) {
                        startFormDrag(form);
                        return true;
                    }
                }
            }
        }
        return false;
    }
    if (event->type() == QEvent::WindowTitleChange && m_tabs) {
        // What comes here is a docked form or the tab bar, both widgets; pageOf gives null for the
        // bar, as its parent is the tab widget and not a page.
        auto* form = static_cast<QWidget*>(watched);
        if (QWidget* page = pageOf(form))
            m_tabs->setTabText(m_tabs->indexOf(page), form->windowTitle());
    }
    return false;
}

void DockSite::startFormDrag(QWidget* form)
{
    dragForm(m_tabs ? static_cast<QWidget*>(m_tabs->tabBar()) : m_widget.data(), form);
}

// ---- docking and floating -----------------------------------------------------------------

bool dockForm(QWidget* form, DockSite* site)
{
    // Asks neither site's rule, so that restoreDockPlace can put a form back while docking is
    // locked; a drop by the user goes through dropForm first.
    if (!form || !site || !site->widget() || !canHold(site, form))
        return false;
    markAsForm(form);
    // Nothing has to move, but the site's drop callback runs as for a form that has just come.
    if (DockSite::holding(form) == site) {
        if (site->m_drop)
            site->m_drop(form);
        return true;
    }
    // place() changes the parent, which hides the form. isHidden is asked and not isVisible,
    // because a form on a covered tab page is not visible though nobody hid it.
    const bool hidden = form->isHidden();
    QWidget* oldPage = nullptr;
    QTabWidget* oldTabs = nullptr;
    if (form->isWindow()) {
        // Only a place the window had: one never shown nor placed floats again
        // where its first showing puts it.
        if (form->isVisible() || form->testAttribute(Qt::WA_Moved))
            form->setProperty(kFloatBounds, normalBounds(form));
        // floatForm gives these flags back. A move from one site to another does not come through
        // here and so keeps the values from the form's last time as a window.
        form->setProperty(kFloatFlags, static_cast<int>(form->windowFlags()));
    } else if (DockSite* old = DockSite::holding(form)) {
        // The old page is found through the form's parent, so it must be noted before place()
        // changes that.
        oldPage = old->pageOf(form);
        oldTabs = old->tabWidget();
        form->removeEventFilter(old);
    }
    // Marked before it is placed, so that a receiver of the tab widget's signals during place()
    // already finds the form's site.
    form->setProperty(kDocked, true);
    site->place(form);
    form->installEventFilter(site);
    // The old page goes after the form has left it; freed earlier, it would take the form along as
    // its child.
    if (oldPage && oldTabs) {
        oldTabs->removeTab(oldTabs->indexOf(oldPage));
        oldPage->deleteLater();
    }
    form->setVisible(!hidden);
    if (site->m_drop)
        site->m_drop(form);
    return true;
}

bool dropForm(QWidget* form, DockSite* site)
{
    if (!form || !site || !site->accepts(form))
        return false;
    // Both sides must agree: the new site through accepts(), the present one through
    // allowsUndock(). A drop on the site that already holds the form changes nothing and counts as
    // refused.
    DockSite* old = DockSite::holding(form);
    if (old == site)
        return false;
    if (old && !old->allowsUndock(form))
        return false;
    // A receiver takes the place of plain docking and answers for the result.
    if (site->m_receive)
        return site->m_receive(form);
    return dockForm(form, site);
}

void floatForm(QWidget* form, const QRect* bounds)
{
    // No rule is asked here; undockForm does that. Site, page and bounds are all read from the
    // form's place, so they are taken before setParent ends it.
    if (!form || form->isWindow())
        return;
    DockSite* site = DockSite::holding(form);
    QWidget* page = site ? site->pageOf(form) : nullptr;
    QTabWidget* tabs = site ? site->tabWidget() : nullptr;
    if (site)
        form->removeEventFilter(site);
    const bool hidden = form->isHidden();
    const QVariant flags = form->property(kFloatFlags);
    // A form that was not docked from a window has no flags kept and becomes a plain window.
    const Qt::WindowFlags f = flags.isValid() ? Qt::WindowFlags(flags.toInt()) : Qt::WindowFlags(Qt::Window);
    const QRect kept = floatBounds(form);
    // A form that never floated and is not on the screen where it is docked (on a
    // hidden or collapsed page) has no place to float at: it keeps its size, and
    // its first showing gives it a place.
    const bool noPlace = !bounds && !form->property(kFloatBounds).toRect().isValid() && form->visibleRegion().isEmpty();
    form->setProperty(kDocked, false);
    form->setParent(nullptr, f | Qt::Window);
    const QRect r = bounds ? *bounds : kept;
    if (r.isValid() && noPlace) {
        // Its place inside the page it left means nothing on the desktop: unplaced.
        unplaceWindow(form, r.size());
    } else if (r.isValid()) {
        // A place kept as the settings keep it: the frame's corner and the inside's size.
        setWindowBounds(form, r);
    }
    if (page && tabs) {
        tabs->removeTab(tabs->indexOf(page));
        page->deleteLater();
    }
    // setParent has hidden the form, so it is shown again unless it was hidden before.
    if (!hidden)
        form->show();
}

bool undockForm(QWidget* form, const QPoint* topLeft)
{
    DockSite* site = DockSite::holding(form);
    if (!site || !site->allowsUndock(form))
        return false;
    // Only the corner follows the given point; the size is that of the last floating, or the
    // docked size where none is kept. As bounds are passed on, floatForm's case of a form without
    // a place does not arise.
    QRect r = floatBounds(form);
    if (topLeft)
        r.moveTopLeft(*topLeft);
    floatForm(form, &r);
    return true;
}

QRect floatBounds(const QWidget* form)
{
    if (!form)
        return {};
    if (form->isWindow())
        return normalBounds(form);
    // With no bounds kept, the rectangle the form fills on the screen in its site stands in for
    // them.
    const QRect kept = form->property(kFloatBounds).toRect();
    return kept.isValid() ? kept : QRect(form->mapToGlobal(QPoint(0, 0)), form->size());
}

bool restoreDockPlace(QWidget* form, bool docked, const QString& dockSite, const QStringList& ownSites)
{
    if (!form || !docked)
        return false;
    // The order decides: a name in ownSites is looked up as it is, even if it is "pgPageControl",
    // which otherwise means the dock host. Any other unknown name, an empty one too, goes to
    // "pgMaster". When the site does not exist the form is left as it was and the result is false.
    DockSite* site = nullptr;
    if (ownSites.contains(dockSite))
        site = DockSite::find(dockSite);
    else if (dockSite == QLatin1String("pgMain"))
        site = DockSite::find(dockSite);
    else if (dockSite == QLatin1String("pgPageControl"))
        site = dockHostSite();
    else
        site = DockSite::find(QStringLiteral("pgMaster"));
    return site && dockForm(form, site);
}

QString dockSiteName(const QWidget* form)
{
    if (!form || form->isWindow())
        return {};
    // A widget without a parent is a window, so here the parent is not null.
    const QWidget* parent = form->parentWidget();
    if (QTabWidget* tabs = tabWidgetOfPage(parent)) {
        if (DockSite* site = DockSite::ofWidget(tabs))
            return site->name();
        return tabs->objectName();
    }
    if (DockSite* site = DockSite::ofWidget(parent))
        return site->name();
    if (qobject_cast<const Panel*>(parent))
        return parent->objectName();
    // Qt's own intermediate widgets are not dock sites.
    const QWidget* up = parent->parentWidget();
    // The parent is neither a site nor a Panel here, so the search starts above it. If it sits in
    // "qt_scrollarea_viewport" inside "box", the result is "box".
    while (up && up->objectName().startsWith(QLatin1String("qt_")) && up->parentWidget())
        up = up->parentWidget();
    return up ? up->objectName() : parent->objectName();
}

QString dockParentClass(const QWidget* form)
{
    if (!form || form->isWindow())
        return {};
    const QWidget* parent = form->parentWidget();
    // Two fixed names cover tab pages, and Panels and other dock sites, whatever their real
    // classes; any other parent gives its Qt class name.
    if (tabWidgetOfPage(parent))
        return QStringLiteral("TTabSheet");
    if (qobject_cast<const Panel*>(parent) || DockSite::ofWidget(parent))
        return QStringLiteral("TPanel");
    return QString::fromLatin1(parent->metaObject()->className());
}

// ---- the dock host ---------------------------------------------------------------------------

void setDockHostFactory(std::function<DockSite*()> factory)
{
    hostFactory() = std::move(factory);
}

DockSite* dockHostSite()
{
    // The factory is asked at each call and nothing is kept here; without a factory there is no
    // host.
    return hostFactory() ? hostFactory()() : nullptr;
}

DockSite* makeFloatingDockSite(QWidget* form)
{
    if (!form)
        return nullptr;
    // A second call returns the site made by the first, with its rules as they are.
    if (DockSite* existing = DockSite::ofWidget(form))
        return existing;
    markAsForm(form);
    auto* site = new DockSite(form, form->objectName());
    const QPointer<QWidget> self(form);
    // Takes drops only while it is itself a window; once docked, its place is managed by the site
    // that holds it.
    site->setAcceptRule([self](QWidget* dropped) {
        return self && self->isWindow() && dropped != self && !dockingLocked();
    });
    // The dropped form does not go into this window: both are docked in the dock host.
    site->setReceiver([self](QWidget* dropped) {
        if (!self || !self->isWindow() || dockingLocked())
            return false;
        DockSite* host = dockHostSite();
        if (!host || !host->widget())
            return false;
        QWidget* hostWindow = host->widget()->window();
        // An empty host opens where this window stands; one that already holds forms keeps its
        // place.
        if (host->dockedForms().isEmpty())
            setWindowBounds(hostWindow, QRect(frameRect(self).topLeft(), self->size()));
        // This window goes first, so that it comes before a form newly added to the host.
        dockForm(self, host);
        dockForm(dropped, host);
        hostWindow->show();
        return true;
    });
    return site;
}

// ---- where a docked form sits -----------------------------------------------------------------

QList<DockParent> dockParents(const QWidget* form)
{
    QList<DockParent> out;
    if (!form || form->isWindow())
        return out;
    QWidget* p = form->parentWidget();
    // The order of the tests counts: a tab page may be a Panel, and a tab widget or window may
    // carry a dock site, so each would come out as Panel if that were asked first.
    auto kindOf = [](QWidget* w) {
        if (tabWidgetOfPage(w))
            return DockParentKind::TabSheet;
        if (qobject_cast<QTabWidget*>(w))
            return DockParentKind::PageControl;
        if (w->isWindow())
            return DockParentKind::Form;
        if (qobject_cast<Panel*>(w) || DockSite::ofWidget(w))
            return DockParentKind::Panel;
        return DockParentKind::Other;
    };
    bool first = true;
    // A form on a tab page, with the tab widget in a splitter of a main window, gives TabSheet,
    // PageControl, Form; the splitter is passed over. The walk goes on past a window to its owner,
    // if it has one.
    while (p) {
        DockParentKind kind = kindOf(p);
        // Above the first step only tab pages, tab widgets and windows count: the
        // splitters and panels a tab widget sits in are layout, not dock places.
        if (!first && (kind == DockParentKind::Panel || kind == DockParentKind::Other)) {
            p = p->parentWidget();
            continue;
        }
        out.append({kind, p});
        // Reached on the first step alone, so a form in a container that is no window gives a
        // single entry.
        if (kind == DockParentKind::Panel || kind == DockParentKind::Other)
            break;
        first = false;
        if (kind == DockParentKind::TabSheet)
            p = tabWidgetOfPage(p);
        else
            p = p->parentWidget();
    }
    return out;
}

namespace {

// A pane of a splitter dragged (or laid out) to nothing on the way from the
// form to its window gets a usable share back; panes with a size keep it.
void openCollapsedPanes(QWidget* form)
{
    for (QWidget* w = form; w && !w->isWindow(); w = w->parentWidget()) {
        auto* splitter = qobject_cast<QSplitter*>(w->parentWidget());
        if (!splitter)
            continue;
        // Panes are opened at every splitter on the way up, since one collapsed outer pane hides
        // the form as well as the nearest one does.
        const int i = splitter->indexOf(w);
        QList<int> sizes = splitter->sizes();
        if (i < 0 || i >= sizes.size() || sizes[i] > 0)
            continue;
        int total = 0;
        int largest = -1;
        for (int k = 0; k < sizes.size(); ++k) {
            total += sizes[k];
            if (k != i && (largest < 0 || sizes[k] > sizes[largest]))
                largest = k;
        }
        // A splitter with a single pane has no other to take room from.
        if (largest < 0)
            continue;
        const int hint = splitter->orientation() == Qt::Vertical ? w->minimumSizeHint().height() : w->minimumSizeHint().width();
        // A third of the whole, or the minimum if larger, but at most half of the largest pane.
        // Sizes 0 and 400 with a hint of 50 give max(133, 50) = 133, so 133 and 267; a hint of 250
        // is held to 200, so 200 and 200.
        const int share = std::min(std::max(total / 3, hint), sizes[largest] / 2);
        sizes[i] = share;
        sizes[largest] -= share;
        splitter->setSizes(sizes);
    }
}

} // namespace

void revealForm(QWidget* form)
{
    if (!form)
        return;
    // Goes from the form outwards, making each tab page the current one of its tab widget and
    // bringing up each window met.
    const QList<DockParent> chain = dockParents(form);
    for (const DockParent& step : chain) {
        switch (step.Kind) {
        case DockParentKind::TabSheet:
            if (QTabWidget* tabs = tabWidgetOfPage(step.Widget)) {
                const int i = tabs->indexOf(step.Widget);
                // A tab hidden earlier comes back, so that the page shown has its tab.
                tabs->setTabVisible(i, true);
                tabs->setCurrentIndex(i);
            }
            break;
        case DockParentKind::Form:
            step.Widget->show();
            // show() alone leaves a minimised window minimised.
            if (step.Widget->isMinimized())
                step.Widget->showNormal();
            step.Widget->raise();
            break;
        default:
            break;
        }
    }
    // The form may have been hidden itself, which making its page current does not undo.
    form->show();
    if (form->isWindow()) {
        if (form->isMinimized())
            form->showNormal();
        form->raise();
    } else {
        // A splitter reports size 0 for a hidden pane, so the panes are measured after the form is
        // shown.
        openCollapsedPanes(form);
    }
}

bool shownWhereDocked(const QWidget* form)
{
    // isVisible is false on a covered tab page but stays true in a minimised window, hence the
    // second test.
    return form && form->isVisible() && !(form->window()->windowState() & Qt::WindowMinimized);
}

void dragFormFrom(QWidget* source, QWidget* form)
{
    if (source && form)
        dragForm(source, form);
}

QToolButton* addDockGrip(QMainWindow* form)
{
    if (!form)
        return nullptr;
    // menuBar() makes an empty bar where the window has none, so the grip has a place in either
    // case; the bar owns it.
    auto* grip = new DockGrip(form, form->menuBar());
    form->menuBar()->setCornerWidget(grip, Qt::TopRightCorner);
    return grip;
}

} // namespace lv
