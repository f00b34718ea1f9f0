/*
 * Draws the desktop to scale, lays a thumbnail over it for each visible top-level form but the
 * manager itself, and turns mouse actions on the thumbnails into changes of the real windows.
 * RefreshDisplay is the centre: the timer, activation and a click on the picture run it. It stores
 * the Scale that MouseUp needs to get back to desktop pixels, and in each thumbnail's Tag the
 * form's index in lv::registeredForms(), which formOf turns back into the form. Work with visible
 * stages goes through runSteps, which returns to the event loop between steps, so those steps
 * check that their widgets still exist.
 */
#include "main/WindowManager.h"

#include "platform/SVATimer.h"
#include "platform/ui/WindowHelpers.h"
#include "util/TextUtils.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBackingStore>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cmath>

// The constructor does not set this; the code that creates the window does. The destructor clears
// it.
TfrmWindowManager* frmWindowManager = nullptr;

// ---- geometry ---------------------------------------------------------------------------

double DesktopScale(QSize picture, QRect desktop)
{
    // An empty desktop would divide by zero below.
    if (desktop.width() <= 0 || desktop.height() <= 0)
        return 1.0;
    // The smaller ratio makes the whole desktop fit without distortion: a 635 x 337 picture of a
    // 1920 x 1080 desktop gives 0.331 and 0.312, so 0.312 is used and the desktop takes about 599
    // x 337.
    return std::min(double(picture.width()) / desktop.width(), double(picture.height()) / desktop.height());
}

// std::nearbyint follows the current floating-point rounding mode, so halves go to even only while
// the default mode is in force.
int ScaleS(double v, double scale)
{
    // Halves to even, as the picture's scaling always did: 317.5 is 318, 316.5 is 316.
    return int(std::nearbyint(v * scale));
}

TScaledRect ScaledRect(QRect r, QRect desktop, double scale)
{
    // A monitor left of or above the primary one has negative coordinates; taking off the
    // desktop's origin makes the picture start at 0.
    const int left = r.x() - desktop.x();
    const int top = r.y() - desktop.y();
    // The edges are scaled, not the width and height, so neighbours still meet after rounding: at
    // scale 0.25, spans 0 to 10 and 10 to 20 become 0 to 2 and 2 to 5.
    return {ScaleS(left, scale), ScaleS(top, scale), ScaleS(left + r.width(), scale), ScaleS(top + r.height(), scale)};
}

QString WindowManagerCaption(QRect desktop)
{
    return QStringLiteral("Window Manager (Beta) Desktop:") + QString::number(desktop.width()) + QLatin1Char('x')
        + QString::number(desktop.height()) + QStringLiteral(" (") + QString::number(desktop.x()) + QLatin1Char(',')
        + QString::number(desktop.y()) + QLatin1Char(')');
}

QPoint ThumbnailDropPosition(QPoint thumbnail, QRect desktop, double scale)
{
    // DesktopScale returns 0 for a picture without width or height, and the division below needs a
    // positive scale.
    if (scale <= 0)
        return desktop.topLeft();
    // The reverse of ScaledRect for one point: with the desktop starting at x = -1920 and scale
    // 0.25, a thumbnail at x = 100 puts the window at -1920 + 400 = -1520.
    return {desktop.x() + int(std::nearbyint(thumbnail.x() / scale)), desktop.y() + int(std::nearbyint(thumbnail.y() / scale))};
}

QList<QPoint> CascadePositions(int count, QRect desktop)
{
    QList<QPoint> out;
    for (int j = 0; j < count; ++j)
        out.append(QPoint(desktop.x() + 50 * j, desktop.y() + 50 * j));
    return out;
}

QList<int> StackTops(int count, QRect desktop)
{
    QList<int> out;
    if (count <= 0)
        return out;
    // Whole-number division leaves any remainder at the bottom: 1080 pixels for 7 windows gives
    // steps of 154, so the last top is 924 below the first.
    const int step = desktop.height() / count;
    for (int j = 0; j < count; ++j)
        out.append(desktop.y() + step * j);
    return out;
}

QPoint CenterPosition(QSize size, QRect desktop)
{
    // A window larger than the desktop sticks out on both sides: 2000 pixels on 1920 starts 40 to
    // the left.
    return {desktop.x() + (desktop.width() - size.width()) / 2, desktop.y() + (desktop.height() - size.height()) / 2};
}

// ---- the picture and the thumbnails ----------------------------------------------------------

QImage WindowThumbnailImage(QWidget* form, QSize size, TThumbnailSource source)
{
    if (!form || size.isEmpty())
        return {};
    // Only a top-level window qualifies, because a child widget draws into the backing store of
    // its window and would show that whole window.
    if (source == TThumbnailSource::Painted && form->isWindow()) {
        // What the window last painted is already in its backing store: scaling it
        // costs a fraction of painting the whole window again.
        QBackingStore* store = form->backingStore();
        const QPaintDevice* device = store ? store->paintDevice() : nullptr;
        // The type test must come before the cast below, since a platform may keep its backing
        // store in something other than a QImage.
        if (device && device->devType() == QInternal::Image) {
            const auto* painted = static_cast<const QImage*>(device);
            // The stored picture is measured in device pixels: a 400 x 300 window at ratio 1.5
            // needs 600 x 450. At any other size it does not match the window as it is now, and
            // the window is rendered afresh instead.
            const QSize expected = form->size() * form->devicePixelRatio();
            if (!painted->isNull() && painted->size() == expected)
                return painted->scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        }
    }
    // The window rendered afresh, scaled point by point.
    return form->grab().toImage().scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void TImage32::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, Bitmap);
}

void TImage32::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt sends the release to the widget that took the press, so the position test lets the user
    // cancel a click by letting go outside.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
        OnClick();
}

void TImage32::contextMenuEvent(QContextMenuEvent* e)
{
    if (QMenu* menu = lv::popupMenu(this))
        menu->popup(e->globalPos());
}

void TWindowThumbnail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, Bitmap);
}

void TWindowThumbnail::mousePressEvent(QMouseEvent* e)
{
    m_owner->MouseDown(this, e->button(), e->position().toPoint());
}

void TWindowThumbnail::mouseReleaseEvent(QMouseEvent* e)
{
    // The event is not passed to QWidget's handler, so it stays accepted and does not reach the
    // picture underneath, whose OnClick would start a refresh.
    m_owner->MouseUp(this, e->button(), e->position().toPoint());
}

void TWindowThumbnail::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends press, release, double-click, release, so the owner's MouseDown and the first
    // MouseUp have already run by now.
    if (e->button() == Qt::LeftButton)
        m_owner->ToggleFullScreenMode(this);
}

void TWindowThumbnail::contextMenuEvent(QContextMenuEvent* e)
{
    if (QMenu* menu = lv::popupMenu(this))
        menu->popup(e->globalPos());
}

namespace {

using K = TMenuKind;

// clang-format off
const TMenuRow kMenu[] = {
    {"", "mnuRefreshDisplay", "Refresh Display", K::Check, false, "", "", "mnuRefreshDisplayClick"},
    {"", "mnuWindows", "Windows", K::Menu, false, "", "", ""},
    {"mnuWindows", "mnuCascadeWindows", "Cascade", K::Command, false, "", "", "mnuCascadeWindowsClick"},
    {"mnuWindows", "mnuStackWindows", "Stack", K::Command, false, "", "", "mnuStackWindowsClick"},
    {"mnuWindows", "mnuCenterWindows", "Center", K::Command, false, "", "", "mnuCenterWindowsClick"},
    {"mnuWindows", "", "", K::Separator, false, "", "", ""},
    {"mnuWindows", "mnuRestoreMinimized", "Restore Minimized", K::Command, false, "", "", "mnuRestoreMinimizedClick"},
};
// clang-format on

constexpr QRgb kMonitorColor = 0xFFC0C0C0;
// The alpha of 0x80 lets the monitor below show through the manager's rectangle.
constexpr QRgb kManagerColor = 0x8000FF00;
constexpr QRgb kWhite = 0xFFFFFFFF;

QRect toQRect(const TScaledRect& r)
{
    // X2 and Y2 lie one past the last pixel, so the plain differences are the width and height.
    return QRect(r.X1, r.Y1, r.X2 - r.X1, r.Y2 - r.Y1);
}

void frame(QPainter& p, const TScaledRect& r)
{
    if (r.X2 <= r.X1 || r.Y2 <= r.Y1)
        return;
    p.setPen(QColor::fromRgba(kWhite));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's width and height. The -1
    // keeps it inside: X1 = 10 and X2 = 20 paint columns 10 to 19.
    p.drawRect(QRect(r.X1, r.Y1, r.X2 - r.X1 - 1, r.Y2 - r.Y1 - 1));
}

// The form's own pop-up menu, else that of its first grid or picture that has one.
QMenu* thumbnailMenu(QWidget* form)
{
    if (QMenu* own = lv::popupMenu(form))
        return own;
    const auto children = form->findChildren<QWidget*>();
    for (QWidget* c : children) {
        if (lv::isForm(c) && c != form)
            continue;
        // TImage32 declares no Q_OBJECT, so qobject_cast could not tell it from a plain QWidget;
        // hence the dynamic_cast.
        if (!qobject_cast<QAbstractItemView*>(c) && !dynamic_cast<TImage32*>(c))
            continue;
        if (QMenu* m = lv::popupMenu(c))
            return m;
    }
    return nullptr;
}

// A window's place and size as the picture shows it: its frame while it floats.
QRect outerBounds(const QWidget* w)
{
    return lv::frameRect(w); // a child's own geometry within its parent
}

void moveOuter(QWidget* w, QPoint topLeft)
{
    lv::moveFrameTo(w, topLeft);
}

} // namespace

// ---- the window ------------------------------------------------------------------------------

TfrmWindowManager::TfrmWindowManager(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmWindowManager"));
    setWindowTitle(QStringLiteral("Window Manager"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    m_menu.build(this, kMenu, {.MenuBar = bar});
    using C = TMenuTable::TCommand;
    // The keys repeat the handler names in the last column of kMenu; rename a handler in both
    // places.
    m_menu.connectCommands({
        {QStringLiteral("mnuRefreshDisplayClick"), C([this](QAction*) { mnuRefreshDisplayClick(); })},
        {QStringLiteral("mnuCascadeWindowsClick"), C([this](QAction*) { mnuCascadeWindowsClick(); })},
        {QStringLiteral("mnuStackWindowsClick"), C([this](QAction*) { mnuStackWindowsClick(); })},
        {QStringLiteral("mnuCenterWindowsClick"), C([this](QAction*) { mnuCenterWindowsClick(); })},
        {QStringLiteral("mnuRestoreMinimizedClick"), C([this](QAction*) { mnuRestoreMinimizedClick(); })},
    });
    mnuRefreshDisplay = m_menu.item("mnuRefreshDisplay");
    mnuWindows = m_menu.menu("mnuWindows");
    mnuCascadeWindows = m_menu.item("mnuCascadeWindows");
    mnuStackWindows = m_menu.item("mnuStackWindows");
    mnuCenterWindows = m_menu.item("mnuCenterWindows");
    mnuRestoreMinimized = m_menu.item("mnuRestoreMinimized");

    imgDesktop = new TImage32(this);
    imgDesktop->setObjectName(QStringLiteral("imgDesktop"));
    imgDesktop->OnClick = [this] { RefreshDisplay(); };
    setCentralWidget(imgDesktop);
    // The client area: the picture below the menu bar.
    lv::resizeWindow(this, QSize(635, 337 + bar->sizeHint().height()));

    tmrRefreshDisplay = new lv::TSVATimer(this);
    tmrRefreshDisplay->setObjectName(QStringLiteral("tmrRefreshDisplay"));
    tmrRefreshDisplay->setInterval(1000);
    tmrRefreshDisplay->setOnTimer([this](QObject*) { RefreshDisplay(); });
    // The timer runs from construction on; while the window is hidden, each tick ends at the
    // visibility test in RefreshDisplay.
    tmrRefreshDisplay->setEnabled(true);
    lv::markAsForm(this);
}

TfrmWindowManager::~TfrmWindowManager()
{
    // Destroying some other instance must not clear the pointer to the one in use.
    if (frmWindowManager == this)
        frmWindowManager = nullptr;
}

const QImage& TfrmWindowManager::picture() const
{
    return imgDesktop->Bitmap;
}

void TfrmWindowManager::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void TfrmWindowManager::FormShow()
{
    lv::KeepFormOnDesktop(this);
}

void TfrmWindowManager::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // This event also comes when the window loses activation, hence the second test. Refreshing
    // here brings the picture up to date even when the timer is off.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RefreshDisplay();
}

QWidget* TfrmWindowManager::formOf(const TWindowThumbnail* thumbnail) const
{
    if (!thumbnail)
        return nullptr;
    const QList<QWidget*> all = lv::registeredForms();
    // The Tag dates from the last refresh: it is -1 before the first one, and the list may have
    // become shorter since. Callers must expect null.
    if (thumbnail->Tag < 0 || thumbnail->Tag >= all.size())
        return nullptr;
    return all.at(thumbnail->Tag);
}

void TfrmWindowManager::RefreshDisplay()
{
    if (!isVisible())
        return;
    const QRect desk = lv::desktopRect();
    const QSize size = imgDesktop->size();
    Scale = DesktopScale(size, desk);
    setWindowTitle(WindowManagerCaption(desk));

    QImage& bitmap = imgDesktop->Bitmap;
    if (bitmap.size() != size)
        bitmap = QImage(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels and a reused one the last picture. Areas that no monitor
    // covers stay transparent.
    bitmap.fill(0);
    {
        QPainter p(&bitmap);
        QFont numberFont = font();
        numberFont.setStyleStrategy(QFont::NoAntialias);
        p.setFont(numberFont);
        const auto screens = QGuiApplication::screens();
        for (int m = 0; m < screens.size(); ++m) {
            const TScaledRect r = ScaledRect(screens.at(m)->geometry(), desk, Scale);
            p.fillRect(toQRect(r), QColor::fromRgba(kMonitorColor));
            p.setPen(QColor::fromRgba(kWhite));
            const QPoint at(r.X1 + (r.X2 - r.X1) / 2, r.Y1 + (r.Y2 - r.Y1) / 2);
            p.drawText(QRect(at, QSize(200, 100)), Qt::AlignLeft | Qt::AlignTop, QString::number(m));
            frame(p, r);
        }

        // n counts the thumbnails in use and k the registered forms. If form 1 of 0 to 2 is
        // hidden, thumbnail 0 gets Tag 0 and thumbnail 1 gets Tag 2.
        size_t n = 0;
        const QList<QWidget*> all = lv::registeredForms();
        for (int k = 0; k < all.size(); ++k) {
            QWidget* form = all.at(k);
            // A docked form is not a window of its own, so it gets no thumbnail.
            if (!form->isWindow() || !form->isVisible())
                continue;
            const TScaledRect r = ScaledRect(outerBounds(form), desk, Scale);
            // The manager appears as a tinted rectangle with its name and uses up no thumbnail, so
            // n stays as it is.
            if (form == this) {
                p.fillRect(toQRect(r), QColor::fromRgba(kManagerColor));
                frame(p, r);
                p.setPen(Qt::black);
                p.drawText(QRect(QPoint(r.X1 + 2, r.Y1 + 2), QSize(400, 100)), Qt::AlignLeft | Qt::AlignTop, objectName());
                continue;
            }
            if (forms.size() < n + 1)
                forms.resize(n + 1, nullptr);
            // This reference points into the vector, so forms must not grow while it is in use.
            TWindowThumbnail*& slot = forms[n];
            if (!slot) {
                slot = new TWindowThumbnail(this, imgDesktop);
                slot->raise();
                bool listed = false;
                for (QAction* a : mnuWindows->actions())
                    listed = listed || a->text() == form->objectName();
                if (!listed) {
                    // The caption is the form's name as it stands: no automatic hot keys.
                    QAction* item = mnuWindows->addAction(form->objectName());
                    connect(item, &QAction::triggered, this, [this, item] { SelectWIndow(item); });
                }
            }
            TWindowThumbnail* t = slot;
            t->Tag = k;
            // A narrow window can scale to 0 pixels, for which WindowThumbnailImage would return a
            // null image; one pixel is the least.
            const int w = std::max(1, r.X2 - r.X1);
            const int h = std::max(1, r.Y2 - r.Y1);
            t->setGeometry(r.X1, r.Y1, w, h);
            if (QMenu* menu = thumbnailMenu(form))
                lv::setPopupMenu(t, menu);
            t->setToolTip(QString::number(k) + QLatin1Char('-') + form->objectName());
            t->Bitmap = WindowThumbnailImage(form, QSize(w, h), ThumbnailSource);
            t->show();
            t->update();
            ++n;
        }
        // Thumbnails left over from a refresh with more windows are hidden, not deleted, and serve
        // again when the number rises.
        for (size_t i = n; i < forms.size(); ++i) {
            if (forms[i]) {
                forms[i]->hide();
                forms[i]->resize(1, 1);
            }
        }
    }
    imgDesktop->update();
}

void TfrmWindowManager::MouseDown(TWindowThumbnail* sender, Qt::MouseButton, QPoint pos)
{
    // Relative to the thumbnail, not the picture; MouseUp only uses the difference between the two
    // positions.
    StartPosition = pos;
    if (sender) {
        // A right-click on the background afterwards opens the menu of the window last pressed.
        lv::setPopupMenu(this, lv::popupMenu(sender));
        lv::setPopupMenu(imgDesktop, lv::popupMenu(sender));
    }
}

void TfrmWindowManager::MouseUp(TWindowThumbnail* sender, Qt::MouseButton button, QPoint pos)
{
    EndPosition = pos;
    QWidget* form = formOf(sender);
    if (!form || form == this || button != Qt::LeftButton)
        return;
    // The thumbnail moves only now, at the release: pressed at (10, 5) and let go at (40, 25), it
    // shifts by (30, 20), which at scale 0.25 is 120 by 80 desktop pixels.
    sender->move(sender->x() + EndPosition.x() - StartPosition.x(), sender->y() + EndPosition.y() - StartPosition.y());
    // Scale must still be the one the thumbnails were placed with, which is why RefreshDisplay
    // keeps it in a member.
    moveOuter(form, ThumbnailDropPosition(sender->pos(), lv::desktopRect(), Scale));
}

void TfrmWindowManager::runSteps(std::vector<std::function<void()>> steps, int pauseMs)
{
    if (steps.empty())
        return;
    // The first step runs before this call returns and each later one after a further pause, so n
    // steps take n - 1 pauses.
    auto first = std::move(steps.front());
    steps.erase(steps.begin());
    first();
    if (steps.empty())
        return;
    // Each pause lets the event loop run (timers, painting), as the window always allowed.
    const QPointer<TfrmWindowManager> self(this);
    // With this window as the context, Qt drops the pending call when the window is destroyed, and
    // the remaining steps with it. The lambda is mutable so that the steps can be moved on;
    // otherwise each round would copy them.
    QTimer::singleShot(pauseMs, this, [self, steps = std::move(steps), pauseMs]() mutable {
        if (self)
            self->runSteps(std::move(steps), pauseMs);
    });
}

void TfrmWindowManager::ToggleFullScreenMode(TWindowThumbnail* sender)
{
    QWidget* target = formOf(sender);
    if (!target)
        return;
    // The form may be deleted during the pauses, so each step tests this pointer first.
    const QPointer<QWidget> form(target);
    std::vector<std::function<void()>> steps;
    // The frameless flag itself is the record of which state the window is in.
    if (!(form->windowFlags() & Qt::FramelessWindowHint)) {
        const QScreen* screen = form->screen();
        const QRect m = screen ? screen->geometry() : lv::desktopRect();
        // Each of these four steps changes one coordinate or dimension and reads the other when it
        // runs, so a change made during a pause is kept. The border goes last, once the window has
        // the monitor's size.
        steps.push_back([form, m] { if (form) lv::moveFrameTo(form, QPoint(lv::frameRect(form).x(), m.y())); });
        steps.push_back([form, m] { if (form) lv::moveFrameTo(form, QPoint(m.x(), lv::frameRect(form).y())); });
        steps.push_back([form, m] { if (form) lv::resizeWindow(form, QSize(m.width(), form->height())); });
        steps.push_back([form, m] { if (form) lv::resizeWindow(form, QSize(form->width(), m.height())); });
        steps.push_back([form] {
            if (!form)
                return;
            lv::changeWindowFlags(form, form->windowFlags() | Qt::FramelessWindowHint);
        });
    } else {
        steps.push_back([form] {
            if (!form)
                return;
            // The fixed-size hint goes too, so the user can size the window again. No step here
            // brings back its earlier place or size.
            lv::changeWindowFlags(form, form->windowFlags() & ~(Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint));
        });
    }
    // Capturing this unguarded works because runSteps starts no further step once the window is
    // gone.
    steps.push_back([this] { RefreshDisplay(); });
    runSteps(std::move(steps), 100);
}

void TfrmWindowManager::SelectWIndow(QAction* item)
{
    if (!item)
        return;
    QString name = item->text();
    name.remove(QLatin1Char('&'));
    // The item's text is its only link to the form, so the form is looked up anew on each click
    // and may no longer exist.
    QWidget* form = lv::findForm(name);
    if (!form)
        return;
    if (form->isMinimized())
        form->showNormal();
    form->raise();
    lv::KeepFormOnDesktop(form);
    if (form->isVisible()) {
        form->activateWindow();
        form->setFocus();
    }
    // Finds the thumbnail by the form's index; a form without one, such as a docked form, ends
    // here without blinking.
    const int k = lv::formIndex(form);
    TWindowThumbnail* thumbnail = nullptr;
    for (TWindowThumbnail* t : forms) {
        if (t && t->Tag == k) {
            thumbnail = t;
            break;
        }
    }
    if (!thumbnail)
        return;
    thumbnail->raise();
    thumbnail->show();
    const QPointer<TWindowThumbnail> blink(thumbnail);
    std::vector<std::function<void()>> steps;
    // Four hide and show pairs make eight steps, about 1.75 seconds at 250 ms a pause, and end
    // with the thumbnail shown.
    for (int i = 0; i < 4; ++i) {
        steps.push_back([blink] { if (blink) blink->hide(); });
        steps.push_back([blink] { if (blink) blink->show(); });
    }
    runSteps(std::move(steps), 250);
}

QList<QWidget*> TfrmWindowManager::arrangedForms() const
{
    QList<QWidget*> targets;
    for (QWidget* f : lv::registeredForms()) {
        if (f != this && f->isVisible())
            targets.append(f);
    }
    return targets;
}

void TfrmWindowManager::mnuCascadeWindowsClick()
{
    const QList<QWidget*> targets = arrangedForms();
    const QList<QPoint> at = CascadePositions(int(targets.size()), lv::desktopRect());
    for (int j = 0; j < targets.size(); ++j) {
        moveOuter(targets[j], at[j]);
        // Raising in list order puts each window above the one before it, leaving the earlier
        // ones' top and left edges in view.
        targets[j]->raise();
    }
}

void TfrmWindowManager::mnuStackWindowsClick()
{
    const QList<QWidget*> targets = arrangedForms();
    // Only the tops change: four windows on a 1080-pixel desktop start 0, 270, 540 and 810 below
    // its top, each keeping its x and size.
    const QList<int> tops = StackTops(int(targets.size()), lv::desktopRect());
    for (int j = 0; j < targets.size(); ++j)
        moveOuter(targets[j], QPoint(targets[j]->x(), tops[j]));
}

void TfrmWindowManager::mnuCenterWindowsClick()
{
    const QRect desk = lv::desktopRect();
    for (QWidget* f : arrangedForms())
        moveOuter(f, CenterPosition(outerBounds(f).size(), desk));
}

void TfrmWindowManager::mnuRestoreMinimizedClick()
{
    for (QWidget* f : lv::registeredForms()) {
        // Clearing just this bit keeps the other states, so a window that was maximized before
        // comes back maximized.
        if (f->windowState() & Qt::WindowMinimized)
            f->setWindowState(f->windowState() & ~Qt::WindowMinimized);
    }
}

void TfrmWindowManager::mnuRefreshDisplayClick()
{
    // Qt flips a checkable action before it reports the click, so this is already the new state.
    if (!mnuRefreshDisplay->isChecked()) {
        tmrRefreshDisplay->setEnabled(false);
        return;
    }
    const QString current = QString::number(tmrRefreshDisplay->interval());
    std::optional<QString> answer;
    if (InputText) {
        answer = InputText(QStringLiteral("Refresh Rate"), QStringLiteral("ms between updates"), current);
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Refresh Rate"), QStringLiteral("ms between updates"),
                                                   QLineEdit::Normal, current, &ok);
        if (ok)
            answer = text;
    }
    // A cancelled box answers the proposed value, which changes nothing.
    bool ok = false;
    // Text that is not a whole number leaves ok false and the interval as it was: "500" sets 500
    // ms, "abc" keeps the current rate.
    const int value = answer ? TrimBlanks(*answer).toInt(&ok) : 0;
    if (ok) {
        // An interval of 0 or less would fire without pause and spin the window's thread.
        if (value <= 0) {
            tmrRefreshDisplay->setEnabled(false);
            return;
        }
        tmrRefreshDisplay->setInterval(quint32(value));
    }
    // Reached after a cancelled or unreadable answer too, because the item is checked and
    // refreshing should run.
    tmrRefreshDisplay->setEnabled(true);
}

void ShowWindowManager()
{
    if (!frmWindowManager)
        return;
    // Changing a window flag makes Qt hide the window, so show() has to come after it.
    frmWindowManager->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    frmWindowManager->show();
    frmWindowManager->raise();
    frmWindowManager->activateWindow();
}
