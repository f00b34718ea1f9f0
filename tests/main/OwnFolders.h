#pragma once
// Points the settings, the feed logs and the session databases into a test's
// own folder, for a test whose windows write them.

#include "model/Globals.h"
#include "platform/Install.h"

#include <QDir>
#include <QString>

inline void UseOwnFolders(const QString& folder)
{
    lv::SettingsBaseName = folder + QStringLiteral("lapvane");
    ::SettingsBaseName = lv::SettingsBaseName;
    ::LogFolder = folder + QStringLiteral("Logs/");
    ::DatabaseFolder = folder + QStringLiteral("Databases/");
    QDir().mkpath(::LogFolder);
}
