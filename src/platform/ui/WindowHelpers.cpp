#include "platform/ui/WindowHelpers.h"

#include "platform/Install.h"
#include "platform/SingleInstance.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QMetaObject>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace lv {

namespace {

const char* const kFormProperty = "lvForm";
const char* const kNormalBoundsProperty = "lvNormalBounds";

constexpr Qt::WindowStates kNotNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Remembers a form's bounds whenever it moves or resizes in the normal state,
// since not every platform reports them while the window is maximised.
class NormalBoundsKeeper : public QObject
{
public:
    using QObject::QObject;

    static void record(QWidget* w)
    {
        if (!(w->windowState() & kNotNormal))
            w->setProperty(kNormalBoundsProperty, QRect(w->pos(), w->size()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            record(w);
        } else if (event->type() == QEvent::WindowStateChange && !w->isVisible()) {
            // A hidden window is moved and resized without events: take its
            // bounds as it leaves the normal state.
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            if (!(change->oldState() & kNotNormal))
                w->setProperty(kNormalBoundsProperty, QRect(w->pos(), w->size()));
        }
        return false;
    }
};

QList<QPointer<QWidget>>& formList()
{
    static QList<QPointer<QWidget>> forms;
    return forms;
}

QHash<const QWidget*, QPointer<QMenu>>& popupMenus()
{
    static QHash<const QWidget*, QPointer<QMenu>> menus;
    return menus;
}

} // namespace

void setPopupMenu(QWidget* widget, QMenu* menu)
{
    if (!widget)
        return;
    auto& menus = popupMenus();
    if (!menu) {
        menus.remove(widget);
        return;
    }
    if (!menus.contains(widget))
        QObject::connect(widget, &QObject::destroyed, [widget] { popupMenus().remove(widget); });
    menus.insert(widget, menu);
}

QMenu* popupMenu(const QWidget* widget)
{
    return popupMenus().value(widget).data();
}

void markAsForm(QWidget* window)
{
    if (!window || window->property(kFormProperty).toBool())
        return;
    window->setProperty(kFormProperty, true);
    auto& forms = formList();
    forms.removeAll(QPointer<QWidget>());
    forms.append(window);
    NormalBoundsKeeper::record(window);
    window->installEventFilter(new NormalBoundsKeeper(window));
}

QByteArray platformForWindowPlacement(const QByteArray& qpaPlatform, const QByteArray& sessionType,
                                      const QByteArray& waylandDisplay, const QByteArray& display)
{
    if (!qpaPlatform.isEmpty() || display.isEmpty())
        return {};
    if (sessionType.toLower() == "wayland" || !waylandDisplay.isEmpty())
        return QByteArrayLiteral("xcb");
    return {};
}

void PreferX11ForWindowPlacement()
{
    const QByteArray platform = platformForWindowPlacement(qgetenv("QT_QPA_PLATFORM"), qgetenv("XDG_SESSION_TYPE"),
                                                           qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

namespace {

const char* const kWantedFrame = "lvWantedFrame";
const char* const kWantedInside = "lvWantedInside";

// The frame corner a window was placed at before it was framed, while nothing
// else has moved it since.
std::optional<QPoint> wantedFrame(const QWidget* w)
{
    const QVariant wanted = w->property(kWantedFrame);
    if (!wanted.isValid() || w->property(kWantedInside).toPoint() != w->geometry().topLeft())
        return std::nullopt;
    return wanted.toPoint();
}

// Places a window again by its own frame once it is on the screen, when it was
// placed before the window manager had framed it (its frame then guessed).
class FrameCheck : public QObject
{
public:
    FrameCheck(QWidget* window, QWindow* handle) : QObject(handle), m_window(window) { handle->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* handle = static_cast<QWindow*>(watched);
        if (event->type() != QEvent::Expose || !handle->isExposed())
            return false;
        if (m_window) {
            const std::optional<QPoint> wanted = wantedFrame(m_window);
            m_window->setProperty(kWantedFrame, QVariant());
            if (wanted && m_window->isWindow() && m_window->windowHandle() == handle)
                moveFrameTo(m_window, *wanted);
        }
        deleteLater();
        handle->removeEventFilter(this);
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

bool framed(const QWidget* w)
{
    if (!w->isWindow() || (w->windowFlags() & Qt::FramelessWindowHint))
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

} // namespace

QMargins frameMargins(const QWidget* w)
{
    if (!w || !framed(w))
        return {};
    if (const QWindow* own = w->windowHandle(); own && own->handle()) {
        const QMargins m = own->frameMargins();
        if (!m.isNull() || own->isExposed())
            return m;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        const QWindow* h = other->windowHandle();
        if (other == w || !other->isVisible() || !framed(other) || !h || !h->handle() || !h->isExposed())
            continue;
        const QMargins m = h->frameMargins();
        if (!m.isNull())
            return m;
    }
    return {};
}

QRect frameRect(const QWidget* w)
{
    if (!w->isWindow())
        return w->geometry();
    const QMargins m = frameMargins(w);
    // Placed before it was framed: where it goes once the manager has framed it.
    if (const std::optional<QPoint> wanted = wantedFrame(w))
        return QRect(*wanted, w->size().grownBy(m));
    // Not made yet, a window's place is its frame's corner (what move() set).
    if (!w->testAttribute(Qt::WA_WState_Created))
        return QRect(w->pos(), w->size().grownBy(m));
    return w->geometry().marginsAdded(m);
}

void moveFrameTo(QWidget* w, const QPoint& frameTopLeft)
{
    w->setProperty(kWantedFrame, QVariant());
    if (!w->isWindow() || !w->testAttribute(Qt::WA_WState_Created)) {
        w->move(frameTopLeft);
        return;
    }
    const QMargins m = frameMargins(w);
    const QPoint inside = frameTopLeft + QPoint(m.left(), m.top());
    if (inside != w->geometry().topLeft() || !w->testAttribute(Qt::WA_Moved))
        w->setGeometry(QRect(inside, w->size()));
    // Not framed yet: its margins were a guess, checked once it is on the screen.
    QWindow* handle = w->windowHandle();
    if (handle && !handle->isExposed() && framed(w)) {
        w->setProperty(kWantedFrame, frameTopLeft);
        w->setProperty(kWantedInside, w->geometry().topLeft());
        if (!handle->findChild<FrameCheck*>(QString(), Qt::FindDirectChildrenOnly))
            new FrameCheck(w, handle);
    }
}

QRect normalBounds(const QWidget* w)
{
    if (!w->isWindow() || !(w->windowState() & kNotNormal))
        return QRect(frameRect(w).topLeft(), w->size());
    const QRect kept = w->property(kNormalBoundsProperty).toRect();
    if (kept.isValid())
        return kept;
    const QRect n = w->normalGeometry();
    if (n.isValid()) {
        const QPoint frame = w->geometry().topLeft() - w->pos();
        return QRect(n.topLeft() - frame, n.size());
    }
    return QRect(w->pos(), w->size());
}

bool isForm(const QObject* object)
{
    return object && object->property(kFormProperty).toBool();
}

QList<QWidget*> registeredForms()
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& f : std::as_const(formList())) {
        if (f)
            out.append(f.data());
    }
    return out;
}

int formIndex(const QWidget* form)
{
    if (!form)
        return -1;
    int k = 0;
    for (const QPointer<QWidget>& f : std::as_const(formList())) {
        if (!f)
            continue;
        if (f == form)
            return k;
        ++k;
    }
    return -1;
}

QWidget* findForm(const QString& name)
{
    for (const QPointer<QWidget>& f : std::as_const(formList())) {
        if (f && f->objectName() == name)
            return f.data();
    }
    return nullptr;
}

QScrollArea* scrollableArea(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(content->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    area->setProperty(kOpensFull, true);
    return area;
}

QRect desktopRect()
{
    QRect r;
    const auto screens = QGuiApplication::screens();
    for (const QScreen* s : screens)
        r = r.united(s->geometry());
    return r;
}

void KeepFormOnDesktop(QWidget* window)
{
    if (!window)
        return;
    const Qt::WindowStates state = window->windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized))
        window->setWindowState(state & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    const QRect desk = desktopRect();
    // Edges in the inclusive-exclusive sense of the desktop rectangle.
    const int deskRight = desk.x() + desk.width();
    const int deskBottom = desk.y() + desk.height();
    const QMargins margins = frameMargins(window);
    const QRect frame = frameRect(window);
    int left = frame.x();
    int top = frame.y();
    if (top < desk.y())
        top = desk.y();
    if (top >= deskBottom)
        top = deskBottom - frame.height();
    if (left < desk.x())
        left = desk.x();
    if (left >= deskRight)
        left = deskRight - frame.width();
    // The title bar on a screen: below the top of the screen under it (or the nearest one).
    const QPoint titleBar(left + std::min(frame.width(), 64) / 2, top);
    QScreen* screen = QGuiApplication::screenAt(titleBar);
    if (!screen) {
        int best = INT_MAX;
        for (QScreen* s : QGuiApplication::screens()) {
            const QRect a = s->availableGeometry();
            const int dx = std::max({a.left() - titleBar.x(), 0, titleBar.x() - a.right()});
            const int dy = std::max({a.top() - titleBar.y(), 0, titleBar.y() - a.bottom()});
            if (dx + dy < best) {
                best = dx + dy;
                screen = s;
            }
        }
    }
    if (screen) {
        const QRect a = screen->availableGeometry();
        const int titleHeight = std::max(margins.top(), 1);
        top = std::clamp(top, a.top(), std::max(a.top(), a.bottom() - titleHeight));
        left = std::clamp(left, a.left() - frame.width() + 64, std::max(a.left(), a.right() - 64));
    }
    if (QPoint(left, top) != frame.topLeft())
        moveFrameTo(window, QPoint(left, top));
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized))
        window->setWindowState(state);
}

void growWithinScreen(QWidget* window, const QSize& size)
{
    if (!window)
        return;
    const QScreen* screen = window->screen();
    if (!window->isWindow() || !screen) {
        window->resize(size);
        return;
    }
    const QRect a = screen->availableGeometry();
    const QMargins m = frameMargins(window);
    const QSize most = a.size().shrunkBy(m).expandedTo(window->minimumSize());
    window->resize(size.boundedTo(most));
    const QRect frame = frameRect(window);
    const QPoint at(std::max(a.left(), std::min(frame.left(), a.left() + a.width() - frame.width())),
                    std::max(a.top(), std::min(frame.top(), a.top() + a.height() - frame.height())));
    if (at != frame.topLeft())
        moveFrameTo(window, at);
}

void placeWindow(QWidget* window, const QRect& bounds)
{
    if (!window)
        return;
    window->resize(std::max(bounds.width(), 1), std::max(bounds.height(), 1));
    if (!window->isWindow())
        return;
    // The settings keep the frame's corner: the frame is placed there.
    // A window never placed that is asked to stay where it stands is left unplaced,
    // so the main window still gives it a first place of its own.
    if (window->testAttribute(Qt::WA_Moved) || bounds.topLeft() != frameRect(window).topLeft())
        moveFrameTo(window, bounds.topLeft());
    KeepFormOnDesktop(window);
}

bool BringWindowToFront(const QString& windowClassName)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        QString name = QString::fromLatin1(w->metaObject()->className());
        const QString shortName = name.mid(name.lastIndexOf(u':') + 1);
        if (name != windowClassName && shortName != windowClassName)
            continue;
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        w->activateWindow();
        return true;
    }
    return false;
}

bool CheckSingleInstance(const QString& windowClassName, const QString& title)
{
    const QString name = title.isEmpty() ? QApplication::applicationName() : title;
    const bool updating = HasCmdSwitch(QStringLiteral("UPDATING")) || HasCmdSwitch(QStringLiteral("INSTALLING"));
    // Lives as long as the process: it holds the lock that marks the running copy.
    static SingleInstance* instance = nullptr;
    if (!instance)
        instance = new SingleInstance(name, {}, qApp);
    // A copy still writing its session after its windows went is waited for, with a note to the user.
    std::unique_ptr<QLabel> note;
    const auto waiting = [&note, &name] {
        if (!note) {
            note = std::make_unique<QLabel>(QStringLiteral("%1 is still saving the last session.\n"
                                                           "It starts as soon as that is done.").arg(name));
            note->setObjectName(QStringLiteral("lblWaitForClosingCopy"));
            note->setWindowTitle(name);
            note->setMargin(20);
            note->show();
            std::fprintf(stderr, "%s\n", qPrintable(note->text().replace(u'\n', u' ')));
        }
        QCoreApplication::processEvents();
    };
    if (instance->tryBecomeOnlyCopy(updating) || instance->becomeOnlyCopyAfterClose(waiting)) {
        QObject::connect(instance, &SingleInstance::raiseRequested, qApp,
                         [windowClassName] { BringWindowToFront(windowClassName); });
        return true;
    }
    std::exit(0);
}

bool InstallVersion(QWidget* mainWindow)
{
    InstallEnvironment env = InstallEnvironment::fromApplication();
    env.message = [mainWindow](const QString& text) { ShowMessage(text, MessageKind::Information, mainWindow); };
    env.confirm = [mainWindow](const QString& text) { return ConfirmYesNo(text, mainWindow); };
    return InstallVersion(env);
}

void growToScrolledPages(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    if (QLayout* layout = window->layout())
        layout->activate();
    const QSize room = screen->availableGeometry().size().shrunkBy(frameMargins(window));
    QSize want = window->size();
    for (const QScrollArea* area : window->findChildren<QScrollArea*>()) {
        if (!area->property(kOpensFull).toBool() || !area->widget() || area->window() != window)
            continue;
        const QSize pages = area->widget()->sizeHint().expandedTo(area->widget()->minimumSizeHint());
        // The window with the pages' room and no scroll bar, then a bar for what the screen cannot hold.
        QSize whole = window->size() + (pages - area->maximumViewportSize()).expandedTo(QSize(0, 0));
        if (whole.height() > room.height())
            whole.rwidth() += area->verticalScrollBar()->sizeHint().width();
        if (whole.width() > room.width())
            whole.rheight() += area->horizontalScrollBar()->sizeHint().height();
        want = want.expandedTo(whole);
    }
    if (want == window->size())
        return;
    // Grown only into the room the screen has right and below of where the
    // window stands: a place the user gave it is kept, and so is a size larger
    // than that room, so that it neither moves nor grows from one start to the next.
    const QRect a = screen->availableGeometry();
    const QRect frame = frameRect(window);
    const QSize atPlace = QSize(a.left() + a.width() - frame.left(), a.top() + a.height() - frame.top())
                              .shrunkBy(frameMargins(window));
    const QSize size = want.boundedTo(atPlace.expandedTo(window->size()));
    if (size == window->size())
        return;
    window->resize(size);
    // A resize of a window made but not yet framed puts its inside at the
    // corner its frame was given: its frame goes back there.
    moveFrameTo(window, frame.topLeft());
}

namespace {

// Watches the area's viewport: its showing, and a change of its size, which
// follows any scroll bar coming or going, are looked at once the area has
// laid out its pages for the new room.
class VerticalBarWidener : public QObject
{
public:
    explicit VerticalBarWidener(QScrollArea* area) : QObject(area), m_area(area) { area->viewport()->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && !m_pending) {
            m_pending = true;
            QMetaObject::invokeMethod(this, [this] { look(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void look()
    {
        m_pending = false;
        const QScrollBar* down = m_area->verticalScrollBar();
        const bool shown = m_area->isVisible() && down->isVisible();
        const bool cameUp = shown && !m_barShown;
        m_barShown = shown;
        const int missing = m_area->horizontalScrollBar()->maximum();
        if (!cameUp || missing <= 0 || missing > down->width())
            return;
        QWidget* window = m_area->window();
        growWithinScreen(window, window->size() + QSize(missing, 0));
    }

    QScrollArea* m_area;
    bool m_barShown = false;
    bool m_pending = false;
};

} // namespace

void widenForVerticalScrollBar(QScrollArea* area)
{
    // Once per area (a class without its own meta-object cannot be found among the children).
    if (!area || area->property("lvWidensForBar").toBool())
        return;
    area->setProperty("lvWidensForBar", true);
    new VerticalBarWidener(area);
}

} // namespace lv
