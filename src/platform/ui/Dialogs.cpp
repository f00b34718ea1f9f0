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

DialogHandlers setDialogHandlers(DialogHandlers h)
{
    DialogHandlers old = handlers();
    handlers() = std::move(h);
    return old;
}

} // namespace lv
