/*
 * Packs log files into a zip archive and sends it by FTP, in two flows. UploadLogPackage handles
 * one log, at session end or on command, and does its network work in line. PackageAndSendFiles
 * gathers configuration, error and log files for support, leaves out files that may hold
 * credentials, and passes the packing and sending to the context's runner. Both read the server
 * from the logging configuration, try a send twice through putTwice, and tell the user through
 * optional callbacks in the context. Failure texts are collected in a list first and written to
 * the error log by the calling thread.
 */
#include "feed/LogUpload.h"

#include "model/Globals.h"
#include "platform/Database.h"
#include "platform/Download.h"
#include "platform/ZipPack.h"
#include "util/DateTime.h"
#include "util/SystemInfo.h"
#include "util/TextUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

// Settings and crash-report files are small; a bigger one is not checked and
// not packaged.
constexpr qint64 kMaxCheckedFileBytes = 64 * 1024 * 1024;
// Bounds the memory one read can take: a longer line comes back in pieces, and each piece is then
// examined as a line of its own.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
// A folder tree with more matching files than this is not a program folder.
constexpr int kMaxFilesPerMask = 10000;
// With more log files than this the user chooses which go in.
constexpr int kLogFilesWithoutQuestion = 9;

// The context may supply its own clock; with no callback set, the local time of this computer is
// used.
QDateTime nowOf(const std::function<QDateTime()>& now)
{
    return now ? now() : QDateTime::currentDateTime();
}

// The hour has no leading zero, so five past nine reads " @ ... 9:05:00". The colons are fine here
// because the text goes into messages, not file names.
QString timeSuffix(const QDateTime& now)
{
    return QStringLiteral(" @ ") + now.toString(QStringLiteral("yyyy-MM-dd H:mm:ss"));
}

void announce(const std::function<void(const QString&)>& fn, const QString& text)
{
    if (fn)
        fn(text);
}

// An empty folder stays empty: adding a slash would turn "not set" into the root of the file
// system.
QString withSlash(const QString& folder)
{
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

// Files under `folder` matching `mask`, sorted, symbolic links left out so
// that nothing outside the folder is packed.
QStringList matchingFiles(const QString& folder, const QString& mask, bool subfolders)
{
    // An empty or missing folder gives an empty list, so callers can pass an unset folder without
    // a check of their own.
    QStringList files;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return files;
    QDirIterator it(folder, {mask}, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                    subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    // The cap applies while the folder is being walked, before the sort, so in an oversized tree
    // the files kept are the first ones met, not the first by name.
    while (it.hasNext() && files.size() < kMaxFilesPerMask)
        files.append(it.next());
    files.sort();
    return files;
}

// The path inside the archive is relative to the searched folder, so files of the same name in
// different subfolders stay apart: "sub/a.ini" next to "a.ini".
QString entryName(const QString& folder, const QString& file)
{
    return QDir(folder).relativeFilePath(file);
}

// Recognises either of the two files LoggingConfigFileName can pick, since that file holds the FTP
// password. Both are tested, not just the one in use.
bool isLoggingConfig(const QString& file)
{
    // Canonical paths resolve links and "..", so the same file is recognised however its path is
    // spelled. A file that does not exist has an empty canonical path; without the isEmpty test
    // below, two missing files would count as the same one.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    for (const QString& config : {SettingsBaseName + QStringLiteral("_logging.config"),
                                  ProgramFolder + QStringLiteral("logging.config")}) {
        if (!canonical.isEmpty() && canonical == QFileInfo(config).canonicalFilePath())
            return true;
    }
    return false;
}

// What came of the one or two puts of an upload. The failures go to
// `failures`, which the caller writes to the error log on its own thread.
TUploadOutcome putTwice(lv::FtpClient& client, const QString& local, const QString& remote, QStringList& failures)
{
    // Each failure is noted before the next attempt, because the second put reuses the same error
    // text. The outcome tells a first-try success from a second-try one, as the callers word their
    // messages differently.
    QString error;
    if (client.put(local, remote, &error))
        return TUploadOutcome::Sent;
    failures << QStringLiteral("FTP upload of ") + local + QStringLiteral(" failed: ") + error;
    if (client.put(local, remote, &error))
        return TUploadOutcome::SentSecondAttempt;
    failures << QStringLiteral("FTP upload of ") + local + QStringLiteral(" failed again: ") + error;
    return TUploadOutcome::NotSent;
}

bool connectClient(lv::FtpClient& client, const TLoggingConfig& config, QStringList& failures)
{
    QString error;
    if (client.connect({config.HostName, config.UserName, config.Password, config.Passive}, &error))
        return true;
    failures << QStringLiteral("FTP connection to ") + config.HostName + QStringLiteral(" failed: ") + error;
    return false;
}

void logFailures(const QStringList& failures)
{
    for (const QString& line : failures)
        ErrorLog.writeLine(line);
}

// Runs long work through the context's runner (off the interface thread), else here.
bool runLong(const TPackageContext& context, const QString& label, bool cancellable, const lv::BackgroundJob::Work& work)
{
    // Without a runner the work runs here, with a progress callback that always answers "go on",
    // so it cannot be cancelled. Callers read variables set by the work as soon as this returns,
    // so a runner must not return before the work has ended.
    return context.RunLong ? context.RunLong(label, cancellable, work) : work([](double) { return true; });
}

} // namespace

// The installation's own file wins when it exists; otherwise the one in the program folder is
// named, whether or not it exists. ProgramFolder is joined without a separator, so it must end in
// one.
QString LoggingConfigFileName()
{
    const QString own = SettingsBaseName + QStringLiteral("_logging.config");
    if (!SettingsBaseName.isEmpty() && QFileInfo::exists(own))
        return own;
    return ProgramFolder + QStringLiteral("logging.config");
}

TLoggingConfig ReadLoggingConfig(const QString& fileName)
{
    const lv::IniFile ini(fileName);
    const QString section = QStringLiteral("FTP");
    TLoggingConfig c;
    // Host and directory are trimmed, so a blank host counts as no server. User name and password
    // are taken as they are read, since a space could be part of them.
    c.HostName = ini.readString(section, QStringLiteral("HostName")).trimmed();
    c.UserName = ini.readString(section, QStringLiteral("UserName"));
    c.Password = ini.readString(section, QStringLiteral("Password"));
    // Passive mode is the default when the key is absent.
    c.Passive = ini.readBool(section, QStringLiteral("Passive"), true);
    c.HostDirName = ini.readString(section, QStringLiteral("HostDirName")).trimmed();
    return c;
}

// Packs the log, then connects and sends. At session end a missing configuration file stops
// everything before an archive is made; on command the archive is still made, and the outcome is
// NoServer when no host is configured.
TLogUploadResult UploadLogPackage(const QString& logFile, bool sessionEnd, TLogUploadContext& context)
{
    TLogUploadResult result;
    const QString configName = LoggingConfigFileName();
    if (logFile.isEmpty() || (sessionEnd && !QFileInfo::exists(configName)))
        return result;
    const TLoggingConfig config = ReadLoggingConfig(configName);

    const QFileInfo log(logFile);
    const QString folder = log.absolutePath();
    const QString zipName = lv::changeFileExt(logFile, QStringLiteral(".zip"));
    result.ArchiveName = zipName;
    lv::ZipPacker zip;
    QString error;
    bool packed = zip.create(zipName, &error) && zip.addFile(logFile, log.fileName(), &error);
    if (packed && sessionEnd && context.AutoSaveCSV) {
        // Only the name part: the live CSV file rides along from the log's folder.
        const QString csv = QFileInfo(context.SaveDialogFileName).fileName();
        // A failure to add the CSV does not change `packed`: the log is the required content and
        // the CSV an extra.
        if (!csv.isEmpty() && QFileInfo(folder + u'/' + csv).isFile())
            zip.addFile(folder + u'/' + csv, csv, &error);
    }
    // close stands first in the expression so that it runs even when adding the log failed; the
    // other way round, && would skip it and leave the archive open.
    if (zip.isOpen())
        packed = zip.close(&error) && packed;
    if (!packed)
        ErrorLog.writeLine(QStringLiteral("Log archive ") + zipName + QStringLiteral(": ") + error);

    const QString& host = config.HostName;
    if (host.isEmpty()) {
        result.Outcome = TUploadOutcome::NoServer;
        return result;
    }
    // `own` keeps a client made here alive until the function returns; a client supplied by the
    // context is borrowed and stays the caller's.
    std::unique_ptr<lv::FtpClient> own;
    lv::FtpClient* client = context.FtpClient;
    if (!client) {
        own = std::make_unique<lv::FtpClient>();
        client = own.get();
    }
    // An open connection to the configured host is reused. One to another host is closed first,
    // otherwise the archive would go to the wrong server.
    if (client->isConnected() && client->host() != host)
        client->quit();
    QStringList failures;
    if (!client->isConnected() && !connectClient(*client, config, failures))
        announce(context.Announce, QStringLiteral("Could not connect to ") + host);
    logFailures(failures);

    const QDateTime now = nowOf(context.Now);
    // Only the failure messages of a command carry the time; at session end they go without it.
    // The success messages below carry it in both cases.
    const QString commandSuffix = sessionEnd ? QString() : timeSuffix(now);
    if (!client->isConnected()) {
        result.Outcome = TUploadOutcome::NotConnected;
        announce(context.Announce, QStringLiteral("File ") + zipName
                                       + QStringLiteral(" NOT Sent. Could not connect to server: ") + host
                                       + commandSuffix);
        return result;
    }
    // A HostDirName of "logs" and an archive "/data/run.zip" give "logs/run.zip".
    result.RemoteFile = config.HostDirName + u'/' + QFileInfo(zipName).fileName();
    // Any connection failures are already in the error log; clearing the list keeps them from
    // being written again with those of the send.
    failures.clear();
    result.Outcome = putTwice(*client, zipName, result.RemoteFile, failures);
    logFailures(failures);
    switch (result.Outcome) {
    case TUploadOutcome::Sent:
        announce(context.Announce, QStringLiteral("File ") + zipName + QStringLiteral(" Sent to ") + host + u':'
                                       + result.RemoteFile + timeSuffix(now));
        break;
    case TUploadOutcome::SentSecondAttempt:
        announce(context.Announce, QStringLiteral("File ") + zipName + QStringLiteral(" Sent to ") + host + u'/'
                                       + result.RemoteFile + QStringLiteral(" on 2nd attempt.") + timeSuffix(now));
        break;
    // putTwice returns one of three outcomes, so this branch stands for NotSent.
    default:
        announce(context.Announce, QStringLiteral("File ") + zipName + QStringLiteral(" NOT Sent.") + commandSuffix);
        break;
    }
    // Closes the connection after the send whatever came of it, also on a client borrowed from the
    // context.
    client->quit();
    return result;
}

QString LogCountQuestion(int count)
{
    return QStringLiteral("There are ") + QString::number(count)
        + QStringLiteral(" log files. Include all, last 7 days (OK) or just today (Ignore old)?");
}

QString SentDeleteQuestion()
{
    return QStringLiteral("File sent. Thank you.\nDelete archive?");
}

QString PleaseSendFileText(const QString& package)
{
    return QStringLiteral("Please Send file:") + package
        + QStringLiteral("\nby e-mail to our support team, or try again later.");
}

// The time is written without colons, which Windows does not allow in file names: 14:07:09 becomes
// "140709". The installation name goes through CleanFileName because it can be free text from the
// context.
QString DebugPackageName(const QString& installation, const QDateTime& created, const QString& executable)
{
    return ProgramFolder + CleanFileName(installation) + u'_' + created.toString(QStringLiteral("yyyy-MM-dd_HHmmss"))
        + u'_' + lv::changeFileExt(QFileInfo(executable).fileName(), QStringLiteral("_debugfiles.zip"));
}

// All searches subfolders too, while the two recent choices look at the log folder itself only.
QStringList PackageLogFiles(const QString& logFolder, TLogFileChoice choice, const QDateTime& now)
{
    switch (choice) {
    case TLogFileChoice::None:
        return {};
    case TLogFileChoice::All:
        return matchingFiles(logFolder, QStringLiteral("*.log"), true);
    case TLogFileChoice::LastSevenDays:
    case TLogFileChoice::LastDay:
        break;
    }
    const double days = choice == TLogFileChoice::LastDay ? 1.0 : 7.0;
    const double current = DateTimeFromQDateTime(now);
    QStringList recent;
    for (const QString& file : matchingFiles(logFolder, QStringLiteral("*.log"), false)) {
        // Times are in days, so this is a rolling window and not a calendar day. With LastDay and
        // a current time of 100.5, a file from 99.6 gives 100.6 and is kept; one from exactly 99.5
        // gives 100.5 and is left out.
        if (GetFileModifiedTime(file) + days > current)
            recent.append(file);
    }
    return recent;
}

// Looks for "key=value" lines whose key suggests a secret. True means "leave it out", so it is
// also the answer for a file that cannot be examined: too big, not openable, or failing while it
// is read.
bool FileHoldsCredentials(const QString& fileName)
{
    static const QLatin1String kSecretParts[] = {
        QLatin1String("password"), QLatin1String("passwd"), QLatin1String("secret"),
        QLatin1String("token"),    QLatin1String("apikey"), QLatin1String("api_key"),
        QLatin1String("credential"),
    };
    // These must match the whole key. As a part, "pass" would also hit harmless keys such as
    // "Passive".
    static const QLatin1String kSecretKeys[] = {QLatin1String("pwd"), QLatin1String("pass")};
    // A database in use is not read by a descriptor of ours (and holds no settings).
    if (lv::isOpenDatabaseFile(fileName))
        return true;
    QFile file(fileName);
    if (file.size() > kMaxCheckedFileBytes || !file.open(QIODevice::ReadOnly))
        return true;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(kMaxLineBytes);
        // A line read before the end holds at least its line break, so an empty result here means
        // the read failed.
        if (line.isEmpty() && !file.atEnd())
            return true;
        const qsizetype eq = line.indexOf('=');
        // Skips lines with no "=" or with nothing before it, and keys without a value: "Password="
        // gives nothing away.
        if (eq <= 0 || line.mid(eq + 1).trimmed().isEmpty())
            continue;
        // The key ends at the first "=", so further ones belong to the value. Lower case makes the
        // match ignore case: "FtpPassword = x" gives "ftppassword", which contains "password".
        const QString key = QString::fromLatin1(line.left(eq)).trimmed().toLower();
        for (const QLatin1String part : kSecretParts) {
            if (key.contains(part))
                return true;
        }
        for (const QLatin1String exact : kSecretKeys) {
            if (key == exact)
                return true;
        }
    }
    return false;
}

// Gathers and packs the files, sends the archive, then offers to delete it. Questions and messages
// are handled between the long steps, on the calling thread; only packing and sending go through
// runLong.
TPackageResult PackageAndSendFiles(TPackageContext& context)
{
    TPackageResult result;
    announce(context.Announce, QStringLiteral("Packaging configuration and log files."));
    const QDateTime now = nowOf(context.Now);
    QString installation = context.InstallationName;
    if (installation.isEmpty())
        installation = GetComputerNameText();
    QString executable = context.ExecutableName;
    // Qt knows the application's path only once an application object exists, so a fixed name
    // stands in without one.
    if (executable.isEmpty())
        executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                  : QStringLiteral("lapvane");
    QString appData = context.AppDataFolder;
    // If the variable is not set either, the folder stays empty and matchingFiles finds nothing
    // there.
    if (appData.isEmpty())
        appData = qEnvironmentVariable("APPDATA");

    const QString package = DebugPackageName(installation, now, executable);
    result.PackageName = package;
    lv::ZipPacker zip;
    QString error;
    zip.create(package, &error);
    // Files left out by the check are listed in LeftOut, and Files holds those the packer
    // accepted, so the caller can report both. A file that fails to be added appears in neither.
    const auto add = [&](const QString& folder, const QString& file, bool check) {
        if (check && (isLoggingConfig(file) || FileHoldsCredentials(file))) {
            result.LeftOut.append(file);
            return;
        }
        if (zip.addFile(file, entryName(folder, file), &error))
            result.Files.append(file);
    };
    for (const QString& mask : {QStringLiteral("*.el"), QStringLiteral("*.elf")}) {
        for (const QString& file : matchingFiles(appData, mask, false))
            add(appData, file, true);
    }
    for (const QString& mask : {QStringLiteral("*.ini"), QStringLiteral("*.tee"), QStringLiteral("*.dbg")}) {
        for (const QString& file : matchingFiles(ProgramFolder, mask, true))
            add(ProgramFolder, file, true);
    }
    if (context.AskYesNo && context.AskYesNo(QString::fromLatin1(IncludeLogFilesQuestion))) {
        const QString logs = withSlash(LogFolder);
        const int count = static_cast<int>(matchingFiles(logs, QStringLiteral("*.log"), false).size());
        TLogFileChoice choice = TLogFileChoice::All;
        // Up to 9 logs go in without a question; from 10 on the user chooses. With no way to ask,
        // a large set is left out altogether.
        if (count > kLogFilesWithoutQuestion)
            choice = context.AskLogFiles ? context.AskLogFiles(LogCountQuestion(count)) : TLogFileChoice::None;
        for (const QString& file : PackageLogFiles(logs, choice, now))
            add(logs, file, false);
    }
    if (zip.isOpen()) {
        // Hundreds of megabytes of logs take a while to deflate.
        bool stopped = false;
        const bool packed = runLong(context, QStringLiteral("Packing ") + QFileInfo(package).fileName(), true,
                                    [&](const lv::BackgroundJob::Progress& progress) {
                                        return zip.close(&error, [&](double done) {
                                            // Once stopped, `stopped` stays true and progress is
                                            // not asked again, so a later "go on" cannot revive
                                            // the packing. It also lets the code below tell a
                                            // cancel from a failure, as close alone returns false
                                            // for both.
                                            stopped = stopped || !progress(done);
                                            return !stopped;
                                        });
                                    });
        if (stopped) {
            // Stopped by the user: no archive was written, and nothing is sent.
            result.Cancelled = true;
            announce(context.Announce, package + QStringLiteral(" not created: cancelled."));
            return result;
        }
        if (!packed)
            ErrorLog.writeLine(QStringLiteral("Package ") + package + QStringLiteral(": ") + error);
    }
    announce(context.Announce, package + QStringLiteral(" archive created."));

    std::unique_ptr<lv::FtpClient> own;
    lv::FtpClient* client = context.FtpClient;
    if (!client) {
        own = std::make_unique<lv::FtpClient>();
        client = own.get();
    }
    // Starts from a closed connection, because the job below always connects afresh with the
    // configuration read here.
    if (client->isConnected())
        client->quit();
    const TLoggingConfig config = ReadLoggingConfig(LoggingConfigFileName());
    const QString& host = config.HostName;
    const QString remote = config.HostDirName + u'/' + QFileInfo(package).fileName();
    // Connecting and sending wait on the network: they run where the packing ran.
    QStringList failures;
    bool connected = false;
    if (!host.isEmpty()) {
        announce(context.Announce, QStringLiteral("Sending ") + package);
        runLong(context, QStringLiteral("Sending ") + QFileInfo(package).fileName(), false,
                [&](const lv::BackgroundJob::Progress&) {
                    // This may run on another thread, so failures are only collected here and
                    // logged after runLong returns.
                    connected = connectClient(*client, config, failures);
                    if (connected) {
                        result.Outcome = putTwice(*client, package, remote, failures);
                        client->quit();
                    }
                    // Reports whether a connection was made, not whether the file arrived; that is
                    // in result.Outcome.
                    return connected;
                });
        logFailures(failures);
    }
    // Also reached when no host is configured, as the sending step is then skipped and `connected`
    // keeps its initial false.
    if (!connected) {
        result.Outcome = TUploadOutcome::NotConnected;
        announce(context.Announce, QStringLiteral("File ") + package
                                       + QStringLiteral(" NOT Sent. Could not connect to server: ") + host);
        if (context.ShowMessage)
            context.ShowMessage(PleaseSendFileText(package));
        return result;
    }
    if (result.Outcome == TUploadOutcome::NotSent) {
        announce(context.Announce, QStringLiteral("File ") + package + QStringLiteral(" NOT Sent to ") + host + u'/'
                                       + remote);
        if (context.ShowMessage)
            context.ShowMessage(PleaseSendFileText(package));
        return result;
    }
    if (result.Outcome == TUploadOutcome::Sent)
        announce(context.Announce, QStringLiteral("File ") + package + QStringLiteral(" Sent to ") + host + u':' + remote);
    else
        announce(context.Announce, QStringLiteral("File ") + package + QStringLiteral(" Sent to ") + host + u'/'
                                       + remote + QStringLiteral(" on 2nd attempt."));
    // Reached only after a successful send, so the local archive is never removed while it is the
    // sole copy. Deleted tells whether the removal itself worked; without AskYesNo the archive
    // stays.
    if (context.AskYesNo && context.AskYesNo(SentDeleteQuestion()))
        result.Deleted = QFile::remove(package);
    return result;
}
