#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QMessageBox>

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

DialogHandlers setDialogHandlers(DialogHandlers h)
{
    DialogHandlers old = handlers();
    handlers() = std::move(h);
    return old;
}

} // namespace lv
