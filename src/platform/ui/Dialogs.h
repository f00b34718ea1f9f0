#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace lv {

// The program's message boxes. Tests (and a program without a screen) install
// handlers that answer instead of showing a modal box.
enum class MessageKind { Information, Warning, Error };

void ShowMessage(const QString& text, MessageKind kind = MessageKind::Information, QWidget* parent = nullptr);
// Yes/No question; true for Yes.
bool ConfirmYesNo(const QString& text, QWidget* parent = nullptr);
// OK/Cancel question with Cancel the default, for what cannot be undone: true for OK.
bool ConfirmOkCancel(const QString& text, QWidget* parent = nullptr);
// Cancel/Ignore question with Cancel the default: true for Ignore (go on anyway).
bool ConfirmCancelIgnore(const QString& text, QWidget* parent = nullptr);

struct DialogHandlers
{
    std::function<void(const QString&, MessageKind)> message;
    std::function<bool(const QString&)> confirm; // every question; true for Yes, OK or Ignore
};
// Replaces the boxes; returns the previous handlers. Empty handlers restore the boxes.
DialogHandlers setDialogHandlers(DialogHandlers handlers);

// From now on every modal window of the program (message boxes, questions,
// file, font, colour and input dialogs) that opens while one of its windows
// stays on top opens above all of them. A window manager stacks windows that
// stay on top above all others, so a question left as it is would open behind
// our own pop-ups, where it can be neither seen nor answered. Needs the
// application object; a second call does nothing.
void KeepQuestionsInFront();

} // namespace lv
