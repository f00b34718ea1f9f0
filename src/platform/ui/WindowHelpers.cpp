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
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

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

// The frame corner a window was placed at before the manager framed it, while
// nothing else has moved it since.
std::optional<QPoint> wantedFrame(const QWidget* w)
{
    const QVariant wanted = w->property(kWantedFrame);
    if (!wanted.isValid() || w->property(kWantedInside).toPoint() != w->geometry().topLeft())
        return std::nullopt;
    return wanted.toPoint();
}

const char* const kWantedByGuess = "lvWantedByGuess";

// `guessed`: placed by its inside and a frame taken from another window,
// rather than by its frame, which the manager puts where it is asked to.
void noteWantedFrame(QWidget* w, const QPoint& frameTopLeft, bool guessed)
{
    w->setProperty(kWantedFrame, frameTopLeft);
    w->setProperty(kWantedInside, w->geometry().topLeft());
    w->setProperty(kWantedByGuess, guessed);
}

const char* const kRuleWhenFramed = "lvRuleWhenFramed";
// A rule applied on a guessed frame: where the window was asked to go, and where the rule put it.
const char* const kAskedFrame = "lvAskedFrame";
const char* const kRuledFrame = "lvRuledFrame";

bool framed(const QWidget* w);
bool settled(QWidget* w);
bool ownFrameKnown(const QWidget* w);
bool ownMarginsKnown(const QWindow* own);
QMargins otherFrameMargins(const QWidget* w);
QPoint placeByRule(const QWidget* window, const QRect& frame, TDesktopRule rule);

// The one check of a window placed before the manager had framed it, while
// its frame was a guess (taken from another window, or none at all): once it
// is on the screen it is placed again by its own frame, and a desktop rule
// applied on the guess is applied once more.
class FrameCheck : public QObject
{
public:
    explicit FrameCheck(QWidget* window, QWidget* awaited = nullptr) : QObject(window), m_window(window)
    {
        if (awaited)
            m_awaited.push_back(awaited);
        window->setProperty(kCheck, QVariant::fromValue<QObject*>(this));
        window->installEventFilter(this);
        if (window->isVisible())
            act(0);
    }

    static FrameCheck* ensure(QWidget* window)
    {
        // One check a window: it is known by the property, as the class has no meta-object of its own.
        if (FrameCheck* check = pending(window))
            return check;
        return new FrameCheck(window);
    }

    static FrameCheck* pending(const QWidget* window)
    {
        return static_cast<FrameCheck*>(window->property(kCheck).value<QObject*>());
    }

    // Run once the check is done, the window placed by its own frame.
    void then(std::function<void()> step) { m_then.push_back(std::move(step)); }

    // The window's place rests on `other`'s frame too: the check ends once
    // that one is framed as well.
    void awaitFrameOf(QWidget* other) { m_awaited.push_back(other); }

protected:
    // From its showing on, the window is looked at until the manager has framed
    // it; a check that stopped looking looks again when the window is shown,
    // exposed, moved or resized, which the manager's framing brings about.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const bool wakes = type == QEvent::Show
                           || (m_resting && (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize));
        if (m_window && (watched == m_window || watched == m_handle) && wakes && !m_acting) {
            m_acting = true;
            m_resting = false;
            QTimer::singleShot(0, this, [this] { act(0); });
        }
        return false;
    }

private:
    static constexpr const char* kCheck = "lvFrameCheck";

    void act(int tries)
    {
        m_acting = true;
        QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
        if (!handle || !m_window->isVisible()) {
            m_acting = false; // again at the next showing
            return;
        }
        if (handle != m_handle) {
            if (m_handle)
                m_handle->removeEventFilter(this);
            m_handle = handle;
            handle->installEventFilter(this);
        }
        // A platform without a window manager frames nothing: nothing to wait for there.
        static const bool managed = !QGuiApplication::platformName().startsWith(QLatin1String("offscreen"))
                                    && QGuiApplication::platformName() != QLatin1String("minimal");
        if (!handle->isExposed() || (managed && framed(m_window) && !ownFrameKnown(m_window))) {
            if (tries < kPolls) {
                QTimer::singleShot(30, this, [this, tries] { act(tries + 1); });
                return;
            }
            // Not framed after a while (a manager held up, or one that leaves
            // this kind of window without a frame): nothing is done on the
            // guessed frame, and nothing polls until the window changes.
            m_acting = false;
            m_resting = true;
            return;
        }
        // Framed, and placed from another window not framed yet: done once that one is.
        for (const QPointer<QWidget>& other : m_awaited) {
            if (other && !settled(other)) {
                whenFramed(other, [self = QPointer<FrameCheck>(this)] {
                    if (self)
                        self->act(0);
                });
                return;
            }
        }
        m_window->removeEventFilter(this);
        handle->removeEventFilter(this);
        m_window->setProperty(kCheck, QVariant());
        // The program's own moves since went through moveFrameTo, which set a
        // new wanted frame; Qt may not have heard yet where the manager put the
        // frame, so the frame is taken as wanted with the window's own margins.
        const QVariant wantedProperty = m_window->property(kWantedFrame);
        const std::optional<QPoint> wanted = wantedProperty.isValid() ? std::optional(wantedProperty.toPoint()) : std::nullopt;
        const bool guessed = m_window->property(kWantedByGuess).toBool();
        const QVariant rule = m_window->property(kRuleWhenFramed);
        m_window->setProperty(kWantedFrame, QVariant());
        m_window->setProperty(kRuleWhenFramed, QVariant());
        if (m_window->isWindow()) {
            const QSize size = m_window->size().grownBy(handle->frameMargins());
            const QRect frame = wanted ? QRect(*wanted, size) : QRect(frameRect(m_window).topLeft(), size);
            QPoint at = frame.topLeft();
            if (rule.isValid()) {
                // The rule from the place asked, when the rule alone moved the window since.
                QRect asked = frame;
                if (m_window->property(kRuledFrame).toPoint() == frame.topLeft() && m_window->property(kAskedFrame).isValid())
                    asked.moveTopLeft(m_window->property(kAskedFrame).toPoint());
                at = placeByRule(m_window, asked, TDesktopRule(rule.toInt()));
            }
            m_window->setProperty(kAskedFrame, QVariant());
            m_window->setProperty(kRuledFrame, QVariant());
            if ((wanted && guessed) || at != frame.topLeft())
                moveFrameTo(m_window, at);
        }
        deleteLater();
        // Now each rule that placed the window on a guessed frame places it again.
        const std::vector<std::function<void()>> then = std::move(m_then);
        m_then.clear();
        for (const std::function<void()>& step : then)
            step();
    }

    static constexpr int kPolls = 100; // of 30 ms each

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    bool m_acting = false;
    bool m_resting = false;
    std::vector<std::function<void()>> m_then;
    std::vector<QPointer<QWidget>> m_awaited;
};

bool framed(const QWidget* w)
{
    if (!w->isWindow() || (w->windowFlags() & Qt::FramelessWindowHint))
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

// The window's own margins are its frame's: it is on the screen with a frame,
// or they show the manager's frame around it. Qt works margins out from the
// window's parents: before the manager has put its frame around the window,
// that gives nothing at the corner and, while a resize is under way, the
// difference of two sizes at the other sides.
bool ownMarginsKnown(const QWindow* own)
{
    const QMargins m = own->frameMargins();
    if (m.isNull() || m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
        return false;
    return own->isExposed() || m.left() > 0 || m.top() > 0;
}

// True once the manager has framed the window (its own margins are known).
bool ownFrameKnown(const QWidget* w)
{
    const QWindow* own = w->windowHandle();
    if (!own || !own->handle())
        return false;
    // On the screen without a frame of its own, while other windows have one: not framed yet.
    return ownMarginsKnown(own) || (own->isExposed() && otherFrameMargins(w).isNull());
}

} // namespace

namespace {

// The frame of another framed window the program shows, also one that others cover (the manager frames them alike).
QMargins otherFrameMargins(const QWidget* w)
{
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        const QWindow* h = other->windowHandle();
        if (other != w && other->isVisible() && framed(other) && h && h->handle() && ownMarginsKnown(h))
            return h->frameMargins();
    }
    return {};
}

} // namespace

QMargins frameMargins(const QWidget* w)
{
    if (!w || !framed(w))
        return {};
    if (ownFrameKnown(w))
        return w->windowHandle()->frameMargins();
    return otherFrameMargins(w);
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

namespace {
const char* const kAskedCorner = "lvAskedCorner";
} // namespace

std::optional<QPoint> askedFrameCorner(const QWidget* w)
{
    const QVariant asked = w ? w->property(kAskedCorner) : QVariant();
    return asked.isValid() ? std::optional(asked.toPoint()) : std::nullopt;
}

void moveFrameTo(QWidget* w, const QPoint& frameTopLeft)
{
    w->setProperty(kWantedFrame, QVariant());
    if (w->isWindow())
        w->setProperty(kAskedCorner, frameTopLeft);
    if (!w->isWindow()) {
        w->move(frameTopLeft);
        return;
    }
    QWindow* handle = w->windowHandle();
    // Made by the platform but never framed, and hidden: made again when it is
    // shown, so that the manager puts its frame where it is asked to (a window
    // placed by its inside and a guessed frame could be pushed by the manager
    // at a screen's edge and come back a frame's width off).
    if (w->testAttribute(Qt::WA_WState_Created) && !w->isVisible() && framed(w) && handle && !ownFrameKnown(w))
        handle->destroy();
    if (!w->testAttribute(Qt::WA_WState_Created)) {
        // Qt places a window not made yet by its frame: that is where the
        // manager puts it, whatever its frame turns out to be.
        w->move(frameTopLeft);
        if (framed(w))
            noteWantedFrame(w, frameTopLeft, false);
        return;
    }
    const QMargins m = frameMargins(w);
    const QPoint inside = frameTopLeft + QPoint(m.left(), m.top());
    if (inside != w->geometry().topLeft() || !w->testAttribute(Qt::WA_Moved))
        w->setGeometry(QRect(inside, w->size()));
    // Being shown and not framed yet: its margins were a guess, checked once it is on the screen.
    if (handle && framed(w) && !ownFrameKnown(w)) {
        noteWantedFrame(w, frameTopLeft, true);
        FrameCheck::ensure(w);
    }
}

namespace {

// Framed by the manager and placed by its own frame, or a window that is never framed.
bool settled(QWidget* w)
{
    return !FrameCheck::pending(w) && (!w->isWindow() || !framed(w) || ownFrameKnown(w));
}

} // namespace

void whenFramed(QWidget* w, std::function<void()> then)
{
    if (!w)
        return;
    if (settled(w)) {
        then();
        return;
    }
    FrameCheck* check = FrameCheck::ensure(w);
    if (FrameCheck::pending(w) == check)
        check->then(std::move(then));
    else
        then(); // the check found it framed already
}

void awaitFrameOf(QWidget* w, QWidget* other)
{
    if (!w || !other || w == other || !w->isWindow() || !framed(w) || settled(other))
        return;
    // Added before the check first looks: a window framed already waits for the other one as well.
    if (FrameCheck* check = FrameCheck::pending(w))
        check->awaitFrameOf(other);
    else
        new FrameCheck(w, other);
}

bool waitsForFrame(const QWidget* w)
{
    return w && FrameCheck::pending(w);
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

namespace {

// Runs `place` with the window in its normal state for the moment, as the
// settings keep a window's normal bounds.
template <typename F>
void inNormalState(QWidget* window, F place)
{
    const Qt::WindowStates state = window->windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized))
        window->setWindowState(state & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    place();
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized))
        window->setWindowState(state);
}

} // namespace

QPoint keptOnDesktop(const QRect& frame, const QRect& desk)
{
    // Edges in the inclusive-exclusive sense of the desktop rectangle.
    const int deskRight = desk.x() + desk.width();
    const int deskBottom = desk.y() + desk.height();
    QPoint at = frame.topLeft();
    if (at.y() < desk.y())
        at.setY(desk.y());
    if (at.y() >= deskBottom)
        at.setY(deskBottom - frame.height());
    if (at.x() < desk.x())
        at.setX(desk.x());
    if (at.x() >= deskRight)
        at.setX(deskRight - frame.width());
    return at;
}

QPoint wholeOnDesktop(const QRect& frame, const QRect& desk)
{
    // A frame larger than the desktop keeps its corner (the title bar) on it.
    return QPoint(std::max(std::min(frame.x(), desk.x() + desk.width() - frame.width()), desk.x()),
                  std::max(std::min(frame.y(), desk.y() + desk.height() - frame.height()), desk.y()));
}

QPoint placedOnDesktop(const QRect& frame, int titleHeight, TDesktopRule rule, const QList<TScreenArea>& screens)
{
    QRect desk;
    for (const TScreenArea& s : screens)
        desk = desk.united(s.Whole);
    if (desk.isEmpty())
        return frame.topLeft();
    const QPoint at = rule == TDesktopRule::Whole ? wholeOnDesktop(frame, desk) : keptOnDesktop(frame, desk);
    // The desktop of screens of different sizes holds places on no screen: a
    // title bar there could not be reached to drag the window back.
    const QRect title(at, QSize(frame.width(), std::max(titleHeight, 1)));
    const auto gap = [&title](const QRect& r) {
        const qint64 dx = std::max({0, r.left() - title.right(), title.left() - r.right()});
        const qint64 dy = std::max({0, r.top() - title.bottom(), title.top() - r.bottom()});
        return dx * dx + dy * dy;
    };
    const TScreenArea* nearest = nullptr;
    for (const TScreenArea& s : screens) {
        if (s.Whole.intersects(title))
            return at;
        if (!nearest || gap(s.Whole) < gap(nearest->Whole))
            nearest = &s;
    }
    const QRect free = nearest->Free.isValid() ? nearest->Free : nearest->Whole;
    return wholeOnDesktop(QRect(at, frame.size()), free);
}

namespace {

// A rule applied before the manager framed the window is applied once more
// when it is on the screen, as its frame was a guess until then.
void applyAgainWhenFramed(QWidget* window, TDesktopRule rule)
{
    if (!window->isWindow() || !framed(window) || ownFrameKnown(window))
        return;
    const QVariant before = window->property(kRuleWhenFramed);
    if (!before.isValid() || before.toInt() != int(TDesktopRule::Whole))
        window->setProperty(kRuleWhenFramed, int(rule));
    FrameCheck::ensure(window);
}

} // namespace

namespace {

// Moves the window by the rule, its size and window state unchanged.
void applyDesktopRule(QWidget* window, TDesktopRule rule)
{
    applyAgainWhenFramed(window, rule);
    inNormalState(window, [window, rule] {
        const QRect frame = frameRect(window);
        const QPoint at = placeByRule(window, frame, rule);
        if (at == frame.topLeft())
            return;
        // On a guessed frame the rule may move the window where it would not
        // move its real frame: the check applies it again to the place asked.
        const bool guess = window->isWindow() && framed(window) && !ownFrameKnown(window);
        QPoint asked = frame.topLeft();
        if (guess && window->property(kRuledFrame).toPoint() == asked && window->property(kAskedFrame).isValid())
            asked = window->property(kAskedFrame).toPoint();
        moveFrameTo(window, at);
        if (guess) {
            window->setProperty(kAskedFrame, asked);
            window->setProperty(kRuledFrame, at);
        }
    });
}

// Where the window's frame goes by the rule, on the screens there are now:
// the one choice of a desktop rule's place.
QPoint placeByRule(const QWidget* window, const QRect& frame, TDesktopRule rule)
{
    QList<TScreenArea> screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens.append({s->geometry(), s->availableGeometry()});
    return placedOnDesktop(frame, frameMargins(window).top(), rule, screens);
}

} // namespace

void KeepFormOnDesktop(QWidget* window)
{
    if (window)
        applyDesktopRule(window, TDesktopRule::Keep);
}

void PullWholeOnDesktop(QWidget* window)
{
    if (window && window->isWindow())
        applyDesktopRule(window, TDesktopRule::Whole);
}

namespace {
const char* const kSavedPlace = "lvSavedPlace";
const char* const kDesktopRule = "lvDesktopRule";
} // namespace

void MarkSavedPlace(QWidget* window)
{
    if (window)
        window->setProperty(kSavedPlace, true);
}

bool HasSavedPlace(const QWidget* window)
{
    return window && window->property(kSavedPlace).toBool();
}

void placeWindow(QWidget* window, const QRect& bounds, std::optional<TDesktopRule> rule)
{
    if (!window)
        return;
    if (bounds.size() != window->size())
        window->resize(std::max(bounds.width(), 1), std::max(bounds.height(), 1));
    if (!window->isWindow())
        return;
    // The settings keep the frame's corner: the frame is placed there.
    // A window never placed that is asked to stay where it stands is left unplaced,
    // so the main window still gives it a first place of its own.
    if (window->testAttribute(Qt::WA_Moved) || HasSavedPlace(window) || bounds.topLeft() != normalBounds(window).topLeft())
        moveFrameTo(window, bounds.topLeft());
    if (rule) {
        window->setProperty(kDesktopRule, int(*rule));
        applyDesktopRule(window, *rule);
    }
}

TDesktopRule desktopRuleOf(const QWidget* window)
{
    const QVariant rule = window ? window->property(kDesktopRule) : QVariant();
    return rule.isValid() ? TDesktopRule(rule.toInt()) : TDesktopRule::Keep;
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
    // Never smaller than it is: a window asked by what it shows for less room keeps what it has.
    const QSize most = a.size().shrunkBy(m).expandedTo(window->minimumSize()).expandedTo(window->size());
    window->resize(size.expandedTo(window->size()).boundedTo(most));
    const QRect frame = frameRect(window);
    const QPoint at(std::max(a.left(), std::min(frame.left(), a.left() + a.width() - frame.width())),
                    std::max(a.top(), std::min(frame.top(), a.top() + a.height() - frame.height())));
    if (at != frame.topLeft())
        moveFrameTo(window, at);
}

void setWindowFlagsShown(QWidget* window, Qt::WindowFlags flags)
{
    if (!window || !window->isWindow() || window->windowFlags() == flags)
        return;
    QWindow* handle = window->windowHandle();
    if (window->isVisible() && handle) {
        window->overrideWindowFlags(flags);
        handle->setFlags(flags);
        return;
    }
    window->setWindowFlags(flags);
}

void changeWindowFlags(QWidget* window, Qt::WindowFlags flags)
{
    if (!window || !window->isWindow() || window->windowFlags() == flags)
        return;
    if (!window->isVisible() || !window->windowHandle()) {
        setWindowFlagsShown(window, flags);
        return;
    }
    // Placed and not framed yet: the frame's corner it was given stays.
    if (const std::optional<QPoint> wanted = wantedFrame(window)) {
        setWindowFlagsShown(window, flags);
        moveFrameTo(window, *wanted);
        return;
    }
    const QPoint inside = window->geometry().topLeft();
    const QSize size = window->size();
    setWindowFlagsShown(window, flags);
    window->resize(size);
    const auto placeInside = [inside](QWidget* w) {
        const QMargins frame = frameMargins(w);
        moveFrameTo(w, inside - QPoint(frame.left(), frame.top()));
    };
    placeInside(window);
    // Once more when the window manager has framed it anew, with its own frame.
    whenFramed(window, [self = QPointer<QWidget>(window), placeInside] {
        if (self && self->isWindow())
            placeInside(self);
    });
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

QSize scrolledPagesSize(QWidget* window)
{
    if (!window || !window->isWindow() || !window->screen())
        return window ? window->size() : QSize();
    return scrolledPagesSize(window, window->screen()->availableGeometry().size());
}

QSize scrolledPagesSize(QWidget* window, const QSize& frameRoom)
{
    if (!window || !window->isWindow())
        return window ? window->size() : QSize();
    if (QLayout* layout = window->layout())
        layout->activate();
    const QSize room = frameRoom.shrunkBy(frameMargins(window));
    QSize want = window->size();
    for (const QScrollArea* area : window->findChildren<QScrollArea*>()) {
        if (!area->property(kOpensFull).toBool() || !area->widget() || area->window() != window)
            continue;
        const QSize pages = area->widget()->sizeHint().expandedTo(area->widget()->minimumSizeHint());
        // The window less the pages' room (whether a bar takes some of it now or
        // not), with the pages, then a bar for what the screen cannot hold: a
        // size kept from a start whose pages scrolled down holds that bar already.
        const QSize around = window->size() - area->contentsRect().size();
        QSize need = pages;
        if (around.height() + need.height() > room.height())
            need.rwidth() += area->verticalScrollBar()->sizeHint().width();
        if (around.width() + need.width() > room.width())
            need.rheight() += area->horizontalScrollBar()->sizeHint().height();
        const QSize whole = around + need;
        want = want.expandedTo(whole);
    }
    return want;
}

void growToScrolledPages(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QSize want = scrolledPagesSize(window);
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

// ---- sizes and bounds the program gives a window --------------------------------------

void resizeWindow(QWidget* window, const QSize& inside)
{
    if (!window)
        return;
    // Made and placed by its frame, but not framed yet: the resize may put its
    // inside at the corner its frame was given, so the frame goes back there.
    const std::optional<QPoint> wanted =
        window->isWindow() && window->testAttribute(Qt::WA_WState_Created) ? wantedFrame(window) : std::nullopt;
    const bool byFrame = wanted && !window->property(kWantedByGuess).toBool();
    window->resize(inside);
    if (!wanted || ownFrameKnown(window))
        return;
    // Placed by its frame when it was made: the resize asked for the inside at a
    // place Qt may not have heard the manager change yet, so the frame is asked
    // for again, with the new size (what Qt has is no use while its reports of
    // the frame are on their way).
    if (QWindow* handle = window->windowHandle(); byFrame && handle) {
        handle->setFramePosition(*wanted);
        noteWantedFrame(window, *wanted, false);
        window->setProperty(kAskedCorner, *wanted);
    } else {
        moveFrameTo(window, *wanted);
    }
}

void setWindowBounds(QWidget* window, const QRect& bounds)
{
    if (!window)
        return;
    window->resize(bounds.size());
    moveFrameTo(window, bounds.topLeft());
}

void unplaceWindow(QWidget* window, const QSize& inside)
{
    if (!window)
        return;
    window->setProperty(kWantedFrame, QVariant());
    window->setGeometry(QRect(QPoint(), inside));
    window->setAttribute(Qt::WA_Moved, false);
}

} // namespace lv
