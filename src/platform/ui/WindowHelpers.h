#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QObject;
class QWidget;

namespace lv {

// A form is a window of the program with its own settings section: the walk
// over a form's components stops at other forms docked inside it.
// Marking also starts keeping the window's normal bounds (see normalBounds).
void markAsForm(QWidget* window);
bool isForm(const QObject* object);

// Forms in the order they became forms (markAsForm, LoadFormState); a
// destroyed form leaves the list. The index is a form's number for the
// Windows menu and the window manager.
QList<QWidget*> registeredForms();
int formIndex(const QWidget* form); // -1 when not registered
// The registered form named `name`, else null.
QWidget* findForm(const QString& name);

// The window's position (frame) and size in its normal state, also while it is
// maximised or minimised.
QRect normalBounds(const QWidget* window);

// The bounding rectangle of all screens.
QRect desktopRect();

// Moves the window back inside the desktop (its size unchanged).
void KeepFormOnDesktop(QWidget* window);

// Finds a top-level window of this class (with or without its namespace),
// restores it when minimised and brings it to the front. False when none.
bool BringWindowToFront(const QString& windowClassName);

// The start-up check: true when this is the only copy of the program named
// `title`. Otherwise the first copy is asked to bring its `windowClassName`
// window to the front and this process ends. Waits for the old copy when the
// command line holds "UPDATING" or "INSTALLING".
bool CheckSingleInstance(const QString& windowClassName, const QString& title = {});

// InstallVersion with the program's message boxes, starting the installed copy
// and asking the application to quit.
bool InstallVersion(QWidget* mainWindow);

} // namespace lv
