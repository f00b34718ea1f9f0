#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace lv {

// The folder of the program's data files, ending with "/", and the settings
// base path (the settings file is this path with ".ini"). Empty until
// InstallVersion has run.
extern QString ProgramFolder;
extern QString SettingsBaseName;

// What InstallVersion needs from the running program and the user. The
// defaults come from the running application; tests replace them.
struct InstallEnvironment
{
    QString executablePath;   // the running executable
    QString version;          // four dot-separated numbers
    QString registryFile;     // our small INI file of installed versions
    QString appDataFolder;    // where data go when the program folder cannot hold them
    std::function<void(const QString&)> message;       // information box
    std::function<bool(const QString&)> confirm;       // Yes/No box; true for Yes
    std::function<bool(const QString& program)> startProgram; // starts a copy, no shell
    std::function<void()> terminate;                   // asks the application to end
    std::function<QDateTime()> now;

    static InstallEnvironment fromApplication();
};

// The INI file that stands for the per-user registry key of installed versions
// (sections named by version, "FileLocation" and "LastUsed"; "Application" for
// the program's other values): <config>/<title>/registry.ini.
QString VersionRegistryFile(const QString& title = {});

// The application's version as four dot-separated numbers ("0.1.0" → "0.1.0.0").
QString fourPartVersion(const QString& version);

// `path` with "_V" + version before its extension (Prog.exe → Prog_V1.2.3.4.exe).
QString versionedBackupName(const QString& path, const QString& version);

// Sets ProgramFolder and SettingsBaseName and registers this version. False
// when it has just put this version over an older installed copy and started
// that copy (the program then ends), or when that copying failed.
bool InstallVersion(const InstallEnvironment& env = InstallEnvironment::fromApplication());

// Removes every version section (optionally deleting the executables they name)
// and registers the running version again. Always true.
bool PurgeOldVersionEntries(bool deleteFiles,
                            const InstallEnvironment& env = InstallEnvironment::fromApplication());

// True when any command-line parameter (not the program path) contains `text`,
// without regard to ASCII case.
bool HasCmdSwitch(const QString& text);
bool HasCmdSwitch(const QString& text, const QStringList& arguments);

// Always false: the diagnostics guarded by it are never produced.
bool IsDebugMode();

// The date-time as days since 30 December 1899.
double toDelphiDateTime(const QDateTime& when);

} // namespace lv
