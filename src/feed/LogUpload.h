#pragma once
// Session logs and diagnostic files sent to the maker by FTP: the log upload
// zips one session log and sends it with the account of "logging.config"; the
// diagnostic package zips crash reports, settings files and, on request, logs.
// Both run synchronously and report through the callbacks of their context;
// the main window keeps the FTP client and answers the questions.

#include "platform/BackgroundJob.h"
#include "platform/FtpUpload.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// Section "FTP" of "logging.config". There is no built-in account: a missing
// file or key leaves the value empty (Passive: true), and an empty host sends
// nothing. The program never writes the file.
struct TLoggingConfig {
    QString HostName;
    QString UserName;
    QString Password; // never shown or written to a log
    bool Passive = true;
    QString HostDirName;
};

// SettingsBaseName + "_logging.config" when that file exists, else
// ProgramFolder + "logging.config".
QString LoggingConfigFileName();
TLoggingConfig ReadLoggingConfig(const QString& fileName);

enum class TUploadOutcome {
    Skipped,           // session-end form without configuration or log
    NoServer,          // empty "HostName": the zip is made, nothing sent, nothing said
    Sent,
    SentSecondAttempt,
    NotSent,           // connected, both puts failed
    NotConnected,
};

struct TLogUploadContext {
    lv::FtpClient* FtpClient = nullptr;              // the main window's client (one is made when null)
    std::function<void(const QString&)> Announce;    // newest first in the announcement list
    bool AutoSaveCSV = false;                        // "AutoSave CSV" is checked
    QString SaveDialogFileName;                      // the name last chosen in the save dialog
    std::function<QDateTime()> Now;                  // current time when empty
};

struct TLogUploadResult {
    TUploadOutcome Outcome = TUploadOutcome::Skipped;
    QString ArchiveName; // the zip, kept after the upload
    QString RemoteFile;
};

// The text the command shows when there is no session log.
inline constexpr const char* NoLogfileToUploadText = "No logfile to upload";

// Zips `logFile` as "<log>.zip" beside it and sends it per "logging.config".
// sessionEnd: the form run when a session closes (nothing at all without a
// configuration file; the live CSV file may ride along).
TLogUploadResult UploadLogPackage(const QString& logFile, bool sessionEnd, TLogUploadContext& context);

// The diagnostic package ---------------------------------------------------

// Which log files go into the package when there are more than nine.
enum class TLogFileChoice { None, LastSevenDays, LastDay, All };

struct TPackageContext {
    lv::FtpClient* FtpClient = nullptr;
    std::function<void(const QString&)> Announce;
    // Yes/No question; true for Yes. Asked with IncludeLogFilesQuestion and
    // with SentDeleteQuestion.
    std::function<bool(const QString&)> AskYesNo;
    // OK (last 7 days), Cancel (none), Ignore (last day), All; asked with
    // LogCountQuestion(count).
    std::function<TLogFileChoice(const QString&)> AskLogFiles;
    // Information box (the "Please Send file:" text).
    std::function<void(const QString&)> ShowMessage;
    std::function<QDateTime()> Now;
    QString InstallationName; // the computer's name when empty
    QString ExecutableName;   // the running program's file name when empty
    QString AppDataFolder;    // the "APPDATA" variable when empty; no crash reports when unset
    // Runs the packing (cancellable) and the sending (not) off the interface
    // thread and returns when they end, with what the work answered; they run
    // on the calling thread when empty. The questions and announcements stay
    // on the calling thread.
    std::function<bool(const QString& label, bool cancellable, const lv::BackgroundJob::Work& work)> RunLong;
};

inline constexpr const char* IncludeLogFilesQuestion = "Include Log files?";
QString LogCountQuestion(int count);
QString SentDeleteQuestion();
QString PleaseSendFileText(const QString& package);

// ProgramFolder + installation + "_" + "yyyy-mm-dd_hhnnss" + "_" + executable
// with "_debugfiles.zip" for its extension.
QString DebugPackageName(const QString& installation, const QDateTime& created, const QString& executable);

// The "*.log" files of the log folder to package: LastSevenDays and LastDay
// take the folder's own files changed within that time, All takes subfolders too.
QStringList PackageLogFiles(const QString& logFolder, TLogFileChoice choice, const QDateTime& now);

// True when the file holds a password, secret or token setting ("Password=…"),
// or cannot be checked; such files stay out of the package.
bool FileHoldsCredentials(const QString& fileName);

struct TPackageResult {
    QString PackageName;
    QStringList Files;   // the files packaged, in order
    QStringList LeftOut; // files that matched but hold credentials
    TUploadOutcome Outcome = TUploadOutcome::NotConnected;
    bool Deleted = false;
    bool Cancelled = false; // the packing was stopped: no archive, nothing sent
};

// Help menu "Package and Send configuration and log files".
TPackageResult PackageAndSendFiles(TPackageContext& context);
