/*
 * Reports a name that finds no menu item to Qt's critical log, then ErrorLog, then the handler if
 * one is installed.
 */
#include "shell/MenuKind.h"

#include "model/Globals.h"

std::function<void(const QString& name)>& MissingMenuItemHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

void MissingMenuItem(const QString& name)
{
    qCritical("No menu item named %s", qPrintable(name));
    ErrorLog.writeLine(QStringLiteral("*** No menu item named ") + name);
    if (MissingMenuItemHandler())
        MissingMenuItemHandler()(name);
}
