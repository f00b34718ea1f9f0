/*
 * Settles where the program keeps its data and records, in an INI file with one section per
 * version, where each version's executable lies. InstallVersion() fixes ProgramFolder and
 * SettingsBaseName first; on a version's first start it then goes through the recorded sections
 * and may put the running executable in an older copy's place. PurgeOldVersionEntries() empties
 * that list and registers the running version again. Paths, clock, questions and program start
 * come in through InstallEnvironment, whose callbacks are tested before use and may be left unset.
 */
#include "platform/Install.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

namespace lv {

QString ProgramFolder;
QString SettingsBaseName;

namespace {

const QString kFileLocation = QStringLiteral("FileLocation");
const QString kLastUsed = QStringLiteral("LastUsed");
const QString kApplication = QStringLiteral("Application");

// Numbers rather than text, so that 1.10 sorts after 1.9. Short versions are filled with zeros
// ("1.2" gives 1, 2, 0, 0), and a piece that is not a number counts as 0.
QList<int> versionNumbers(const QString& v)
{
    QList<int> out;
    for (const QString& piece : v.split(u'.'))
        out << piece.trimmed().toInt();
    while (out.size() < 4)
        out << 0;
    return out;
}

void registerVersion(QSettings& reg, const QString& v, const QString& location, const InstallEnvironment& env)
{
    reg.beginGroup(v);
    reg.setValue(kFileLocation, location);
    reg.setValue(kLastUsed, QString::number(toDelphiDateTime(env.now ? env.now() : QDateTime::currentDateTime()), 'f', 8));
    reg.endGroup();
    // Written out at once because InstallVersion() may start the new copy right afterwards, and
    // that process reads the same file.
    reg.sync();
}

// Version sections, oldest first (newest last), so they are visited newest first.
QStringList versionSections(QSettings& reg)
{
    QStringList groups = reg.childGroups();
    groups.removeAll(kApplication);
    std::sort(groups.begin(), groups.end(), [](const QString& a, const QString& b) {
        return versionNumbers(a) < versionNumbers(b);
    });
    return groups;
}

bool canWriteFolder(const QString& folder, const InstallEnvironment& env)
{
    QFile test(folder + QStringLiteral("testfile.tmp"));
    if (!test.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QDateTime now = env.now ? env.now() : QDateTime::currentDateTime();
    QTextStream(&test) << now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) << " Test file.\n";
    test.close();
    // Closing flushes the buffered text, so a write that fails, as on a full disk, may show in
    // error() only now. The folder counts as writable only if the file can be removed again too.
    return test.error() == QFileDevice::NoError && test.remove();
}

} // namespace

// Whole calendar days plus the local clock time as a fraction of a day: 1 January 1900, 18:00
// gives 2 + 0.75 = 2.75.
double toDelphiDateTime(const QDateTime& when)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime local = when.toLocalTime();
    const qint64 days = epoch.date().daysTo(local.date());
    return static_cast<double>(days) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

QString fourPartVersion(const QString& version)
{
    QStringList pieces = version.trimmed().split(u'.');
    if (pieces.size() == 1 && pieces.first().isEmpty())
        pieces.clear();
    while (pieces.size() < 4)
        pieces << QStringLiteral("0");
    return pieces.mid(0, 4).join(u'.');
}

QString versionedBackupName(const QString& path, const QString& version)
{
    const QFileInfo fi(path);
    const QString suffix = fi.suffix();
    QString base = path;
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + QStringLiteral("_V") + version + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

QString VersionRegistryFile(const QString& title)
{
    QString name = title;
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("Lapvane");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + name
        + QStringLiteral("/registry.ini");
}

InstallEnvironment InstallEnvironment::fromApplication()
{
    InstallEnvironment env;
    env.executablePath = QCoreApplication::applicationFilePath();
    env.version = fourPartVersion(QCoreApplication::applicationVersion());
    env.registryFile = VersionRegistryFile();
    env.appDataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    env.startProgram = [](const QString& program) { return QProcess::startDetached(program, {}); };
    // exit(), not quit(): the windows must not run their closing handlers (no questions, no saving).
    env.terminate = [] { QCoreApplication::exit(0); };
    env.now = [] { return QDateTime::currentDateTime(); };
    return env;
}

bool InstallVersion(const InstallEnvironment& env)
{
    const QFileInfo exe(env.executablePath);
    ProgramFolder = exe.absolutePath() + u'/';
    SettingsBaseName = exe.absoluteFilePath();
    const QString dataFolder = env.appDataFolder + u'/' + exe.completeBaseName() + u'/';

    // A program kept in a folder named Desktop keeps its data elsewhere.
    const qsizetype desktop = ProgramFolder.indexOf(QStringLiteral("Desktop"));
    // True only when the path ends in that folder: in "/home/u/Desktop/" the name starts at 8, and
    // 8 + 7 + 1 is the full length of 16; "/home/u/Desktop/tools/" is longer and stays as it is.
    if (desktop >= 0 && desktop + 7 + 1 == ProgramFolder.size()) {
        ProgramFolder = dataFolder;
        SettingsBaseName = ProgramFolder + exe.fileName();
        QDir().mkpath(ProgramFolder);
        if (env.message)
            env.message(QStringLiteral("Running ") + exe.absoluteFilePath()
                        + QStringLiteral(" from Desktop is not recommended. Please consider moving ")
                        + exe.absoluteFilePath() + QStringLiteral(" to a different location.\r\nSaving data files to ")
                        + ProgramFolder);
    }
    if (!canWriteFolder(ProgramFolder, env)) {
        ProgramFolder = dataFolder;
        SettingsBaseName = ProgramFolder + exe.fileName();
        QDir().mkpath(ProgramFolder);
    }

    const QString v = env.version;
    QDir().mkpath(QFileInfo(env.registryFile).absolutePath());
    QSettings reg(env.registryFile, QSettings::IniFormat);

    // A version that already has a location skips the search, so the copy started by an update
    // does not ask again.
    if (reg.value(v + u'/' + kFileLocation).toString().isEmpty()) {
        // First start of this version: offer to put it over an older installed copy.
        const QStringList sections = versionSections(reg);
        for (auto it = sections.crbegin(); it != sections.crend(); ++it) {
            const QString s = *it;
            const QString f = reg.value(s + u'/' + kFileLocation).toString();
            if (f.isEmpty() || !QFileInfo::exists(f))
                continue;
            // The newest copy still on disk is the running file itself, recorded under another
            // version: there is nothing to replace, only the new version to register.
            if (QFileInfo(f).absoluteFilePath() == exe.absoluteFilePath())
                break;
            const bool yes = env.confirm
                && env.confirm(QStringLiteral("First time running this version (") + v
                               + QStringLiteral(").\r\nWould you like to replace version ") + s
                               + QStringLiteral(" found at: ") + f
                               + QStringLiteral("?\r\nYes to update, No to register software in current location."));
            // A No, or no confirm callback, ends the search; copies older than this one are not
            // offered.
            if (!yes)
                break;
            const QString moved = versionedBackupName(f, s);
            // The old file has to leave its name first, since QFile::copy does not overwrite.
            // QFile::rename does not either, so an existing backup of the same name also ends up
            // here.
            if (!QFile::rename(f, moved)) {
                if (env.message)
                    env.message(QStringLiteral("Error backing up old version ") + f
                                + QStringLiteral("\r\nMake sure you are not running the old copy of the software. Please try again."));
                return false;
            }
            // The old version's section follows its file to the backup name, so a later search or
            // purge can still find it.
            reg.setValue(s + u'/' + kFileLocation, moved);
            if (!QFile::copy(exe.absoluteFilePath(), f)) {
                if (env.message)
                    env.message(QStringLiteral("Error copying new version to ") + f
                                + QStringLiteral("\r\nMake sure you are not running the old copy of the software. Please try again."));
                return false;
            }
            QFile::setPermissions(f, QFile::permissions(exe.absoluteFilePath()));
            registerVersion(reg, v, f, env);
            if (env.message)
                env.message(QStringLiteral("Update complete. The program will close and the updated version will launch."));
            if (env.startProgram)
                env.startProgram(f);
            if (env.terminate)
                env.terminate();
            // Ending through QCoreApplication::exit() only asks the event loop to stop and comes
            // back here; false tells the caller not to carry on starting up.
            return false;
        }
    }
    // Reached on ordinary starts too, which refreshes the version's location and its last use.
    registerVersion(reg, v, exe.absoluteFilePath(), env);
    return true;
}

bool PurgeOldVersionEntries(bool deleteFiles, const InstallEnvironment& env)
{
    QDir().mkpath(QFileInfo(env.registryFile).absolutePath());
    QSettings reg(env.registryFile, QSettings::IniFormat);
    const QStringList sections = versionSections(reg);
    for (auto it = sections.crbegin(); it != sections.crend(); ++it) {
        const QString f = reg.value(*it + u'/' + kFileLocation).toString();
        // The running executable is never deleted, whatever its section says.
        if (deleteFiles && !f.isEmpty() && QFileInfo(f).isFile()
            && QFileInfo(f).absoluteFilePath() != QFileInfo(env.executablePath).absoluteFilePath())
            QFile::remove(f);
        reg.remove(*it);
    }
    // The loop removed the running version's section along with the others, so it is written anew.
    registerVersion(reg, env.version, QFileInfo(env.executablePath).absoluteFilePath(), env);
    return true;
}

bool HasCmdSwitch(const QString& text, const QStringList& arguments)
{
    const QString wanted = text.toUpper();
    // Starts at 1 to pass over the program path. The match is on part of an argument: "debug" is
    // found in "--DEBUG=1".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).toUpper().contains(wanted))
            return true;
    }
    return false;
}

bool HasCmdSwitch(const QString& text)
{
    return HasCmdSwitch(text, QCoreApplication::arguments());
}

bool IsDebugMode()
{
    return false;
}

} // namespace lv
