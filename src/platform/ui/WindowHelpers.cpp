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
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <memory>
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

QRect normalBounds(const QWidget* w)
{
    if (!w->isWindow() || !(w->windowState() & kNotNormal))
        return QRect(w->pos(), w->size());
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
    int left = window->x();
    int top = window->y();
    if (top < desk.y())
        top = desk.y();
    if (top >= deskBottom)
        top = deskBottom - window->height();
    if (left < desk.x())
        left = desk.x();
    if (left >= deskRight)
        left = deskRight - window->width();
    // The title bar on a screen: below the top of the screen under it (or the nearest one).
    const QPoint titleBar(left + std::min(window->frameGeometry().width(), 64) / 2, top);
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
        const int titleHeight = std::max(window->geometry().top() - window->frameGeometry().top(), 1);
        top = std::clamp(top, a.top(), std::max(a.top(), a.bottom() - titleHeight));
        left = std::clamp(left, a.left() - window->frameGeometry().width() + 64, std::max(a.left(), a.right() - 64));
    }
    if (left != window->x() || top != window->y())
        window->move(left, top);
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized))
        window->setWindowState(state);
}

void placeWindow(QWidget* window, const QRect& bounds)
{
    if (!window)
        return;
    window->resize(std::max(bounds.width(), 1), std::max(bounds.height(), 1));
    if (!window->isWindow())
        return;
    // move() places the frame, setGeometry() the inside: the frame is what the settings keep.
    // A window never placed that is asked to stay where it stands is left unplaced,
    // so the main window still gives it a first place of its own.
    if (window->testAttribute(Qt::WA_Moved) || bounds.topLeft() != window->pos())
        window->move(bounds.topLeft());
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

} // namespace lv
