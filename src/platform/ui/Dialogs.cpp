#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

namespace lv {

namespace {
DialogHandlers& handlers()
{
    static DialogHandlers h;
    return h;
}
} // namespace

void ShowMessage(const QString& text, MessageKind kind, QWidget* parent)
{
    if (handlers().message) {
        handlers().message(text, kind);
        return;
    }
    const QString title = QApplication::applicationName();
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(parent, title, text);
        break;
    case MessageKind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case MessageKind::Error:
        QMessageBox::critical(parent, title, text);
        break;
    }
}

bool ConfirmYesNo(const QString& text, QWidget* parent)
{
    if (handlers().confirm)
        return handlers().confirm(text);
    return QMessageBox::question(parent, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

namespace {
// A question whose default button is the one that does nothing.
bool Ask(const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton go, QWidget* parent)
{
    if (handlers().confirm)
        return handlers().confirm(text);
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, buttons, parent);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == go;
}
} // namespace

bool ConfirmOkCancel(const QString& text, QWidget* parent)
{
    return Ask(text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, parent);
}

bool ConfirmCancelIgnore(const QString& text, QWidget* parent)
{
    return Ask(text, QMessageBox::Cancel | QMessageBox::Ignore, QMessageBox::Ignore, parent);
}

namespace {
// Marks a question that we put in front, so that it is put back when hidden
// and a later showing decides afresh.
constexpr char kPutInFront[] = "lvQuestionInFront";

bool AnotherWindowStaysOnTop(const QWidget* question)
{
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w != question && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return true;
    }
    return false;
}

void SetStaysOnTop(QWidget* window, bool on)
{
    // Not setWindowFlags: that hides the window, and we are in the middle of
    // showing it. The native window exists by now and is not yet mapped, so
    // the window manager gets the state with the window.
    window->overrideWindowFlags(window->windowFlags().setFlag(Qt::WindowStaysOnTopHint, on));
    if (QWindow* handle = window->windowHandle())
        handle->setFlags(handle->flags().setFlag(Qt::WindowStaysOnTopHint, on));
}

// A window manager keeps a dialog in its owner's layer: one owned by the main
// window stays below every window that stays on top, whatever its own state.
// An application-modal question is made the dialog of the whole program (on
// X11: transient for the program's window group) instead, which stacks it
// above all the program's windows. A window-modal one keeps its owner, since
// that is the window it blocks.
void OwnByProgram(QWidget* window, bool on)
{
    QWindow* handle = window->windowHandle();
    if (!handle || window->windowModality() != Qt::ApplicationModal)
        return;
    QWindow* owner = nullptr;
    if (!on && window->parentWidget())
        owner = window->parentWidget()->window()->windowHandle();
    handle->setTransientParent(owner);
}

class QuestionsInFront : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide) || !object->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(object);
        if (!window->isWindow())
            return false;
        if (type == QEvent::Hide) {
            if (window->property(kPutInFront).toBool()) {
                window->setProperty(kPutInFront, QVariant());
                SetStaysOnTop(window, false);
                OwnByProgram(window, false);
            }
            return false;
        }
        if (window->isModal() && !window->property(kPutInFront).toBool()
            && !window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && AnotherWindowStaysOnTop(window)) {
            window->setProperty(kPutInFront, true);
            SetStaysOnTop(window, true);
            OwnByProgram(window, true);
        }
        return false;
    }
};
} // namespace

void KeepQuestionsInFront()
{
    static QPointer<QuestionsInFront> filter;
    if (filter || !qApp)
        return;
    filter = new QuestionsInFront(qApp);
    qApp->installEventFilter(filter);
}

DialogHandlers setDialogHandlers(DialogHandlers h)
{
    DialogHandlers old = handlers();
    handlers() = std::move(h);
    return old;
}

} // namespace lv
