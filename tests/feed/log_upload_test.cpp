/*
 * Exercises the zipping and FTP upload of session logs and the packaging of settings and log
 * files, first without a reachable server, then against a real one. The fixture points the global
 * folder names into a temporary directory and supplies a context whose callbacks fix the clock and
 * collect announcements, so that expected texts can be compared whole. A test writes a
 * configuration and a log, runs an upload or a packaging, then compares the outcome, the
 * announcements and the bytes of the zip. The server tests build on the same fixture and are
 * skipped when their server is not available.
 */
#include "FeedTestSupport.h"

#include "feed/LogUpload.h"
#include "model/Globals.h"
#include "platform/VsftpdTestServer.h"
#include "platform/Zip.h"
#include "support/ClosedPort.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <unistd.h>

namespace {

// Keeps the order in which the entries are listed, so comparing the result with a list checks the
// packing order as well as the names.
QStringList zipNames(const QString& archive)
{
    QList<lv::ZipEntryInfo> entries;
    lv::listZipEntries(archive, entries);
    QStringList names;
    for (const lv::ZipEntryInfo& e : entries)
        names.append(e.name);
    return names;
}

// Reads through libzip directly rather than the program's own zip functions. An archive that does
// not open and an entry that is not there both give an empty array, so compare the result with
// data known not to be empty.
QByteArray zipEntry(const QString& archive, const QString& name)
{
    QByteArray data;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, nullptr);
    if (!z)
        return data;
    zip_stat_t st;
    if (zip_stat(z, name.toUtf8().constData(), 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(z, name.toUtf8().constData(), 0)) {
            // The size in the entry's stat is the uncompressed one, so the buffer holds the whole
            // entry before the read.
            data.resize(static_cast<qsizetype>(st.size));
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
    }
    // Closes the archive without writing anything back, which is all a read-only look needs.
    zip_discard(z);
    return data;
}

// Program, settings and log folders of their own, restored afterwards.
class LogUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ensureCoreApp();
        // TearDown reads these back by position (0, 1, 2), so a global added here needs its place
        // there too.
        saved = {ProgramFolder, SettingsBaseName, LogFolder};
        // The folder names end in a slash because the tests append file names to them directly.
        ProgramFolder = dir.path() + QStringLiteral("/program/");
        // A prefix for file names, not a folder: with "_logging.config" appended it names a file
        // beside the program folder's own logging.config.
        SettingsBaseName = ProgramFolder + QStringLiteral("lapvane");
        LogFolder = dir.path() + QStringLiteral("/logs/");
        QDir().mkpath(ProgramFolder);
        QDir().mkpath(LogFolder);
        context.Announce = [this](const QString& t) { announced.prepend(t); };
        // A fixed clock makes the stamps predictable: announcements end in "2024-05-01 9:05:07"
        // and the package name holds "2024-05-01_090507". The single-digit hour shows that only
        // the file name pads it.
        context.Now = [] { return QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7)); };
        ASSERT_NE(closedPort.port(), 0);
    }
    // The globals outlive the fixture, and its temporary folder does not, so without this a later
    // test in the same process would start with paths to a deleted folder. gtest runs it even when
    // an assertion in the body has failed.
    void TearDown() override
    {
        ProgramFolder = saved[0];
        SettingsBaseName = saved[1];
        LogFolder = saved[2];
    }

    // Here dir is the remote folder and hides the fixture's member of that name. The four values
    // go in through one arg call, which replaces all the markers in a single pass, so a value that
    // itself contains "%1" is written as it stands.
    void writeConfig(const QString& path, const QString& host, const QString& user, const QString& password,
                     const QString& dir)
    {
        WriteFile(path, QStringLiteral("[FTP]\r\nHostName=%1\r\nUserName=%2\r\nPassword=%3\r\nPassive=1\r\n"
                                       "HostDirName=%4\r\n")
                            .arg(host, user, password, dir)
                            .toUtf8());
    }

    // The name is the same at each call, so a second call in a test changes the log that the first
    // one made. The space in it carries over to the zip and to the remote name.
    QString makeLog(const QByteArray& data = QByteArray("$V|feed line\r\n").repeated(500))
    {
        const QString log = LogFolder + QStringLiteral("Race 1_2024-05-01.log");
        WriteFile(log, data);
        return log;
    }

    // A loopback port held closed for the whole test: nothing else can take it meanwhile.
    QString closedPortHost() const { return QStringLiteral("127.0.0.1:%1").arg(closedPort.port()); }

    // gtest builds a new fixture for each test, so each starts with an empty folder, removed when
    // the fixture is destroyed after TearDown.
    QTemporaryDir dir;
    const lvtest::ClosedPort closedPort;
    QStringList saved;
    QStringList announced; // newest first, as the list shows them
    TLogUploadContext context;
};

TEST_F(LogUploadTest, ConfigurationPlaceKeysAndNoBuiltInAccount)
{
    // No file: nothing to log in with, whatever the form.
    EXPECT_EQ(LoggingConfigFileName(), ProgramFolder + QStringLiteral("logging.config"));
    // A missing file leaves the texts empty, but Passive is on unless a file turns it off.
    TLoggingConfig none = ReadLoggingConfig(LoggingConfigFileName());
    EXPECT_TRUE(none.HostName.isEmpty());
    EXPECT_TRUE(none.UserName.isEmpty());
    EXPECT_TRUE(none.Password.isEmpty());
    EXPECT_TRUE(none.Passive);

    writeConfig(ProgramFolder + QStringLiteral("logging.config"), QStringLiteral("program.example"),
                QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("/up"));
    EXPECT_EQ(ReadLoggingConfig(LoggingConfigFileName()).HostName, QStringLiteral("program.example"));

    // The settings' own file comes first; present-but-empty keys stay empty.
    WriteFile(SettingsBaseName + QStringLiteral("_logging.config"),
              "[FTP]\r\nHostName=\r\nPassive=0\r\nHostDirName=/x\r\n");
    EXPECT_EQ(LoggingConfigFileName(), SettingsBaseName + QStringLiteral("_logging.config"));
    const TLoggingConfig own = ReadLoggingConfig(LoggingConfigFileName());
    // The program folder's file still names program.example, so an empty host here shows that the
    // two files are not merged: the one chosen counts alone.
    EXPECT_TRUE(own.HostName.isEmpty());
    EXPECT_FALSE(own.Passive);
    EXPECT_EQ(own.HostDirName, QStringLiteral("/x"));
}

TEST_F(LogUploadTest, WithoutServerTheZipIsMadeAndNothingIsSaid)
{
    const QString log = makeLog();
    const QString zipName = LogFolder + QStringLiteral("Race 1_2024-05-01.zip");

    // Session end without a configuration file: nothing at all.
    TLogUploadResult r = UploadLogPackage(log, true, context);
    EXPECT_EQ(r.Outcome, TUploadOutcome::Skipped);
    EXPECT_FALSE(QFile::exists(zipName));

    // The command without one zips the log but has no account to send it with.
    r = UploadLogPackage(log, false, context);
    EXPECT_EQ(r.Outcome, TUploadOutcome::NoServer);
    EXPECT_EQ(zipNames(zipName), QStringList{QStringLiteral("Race 1_2024-05-01.log")});
    EXPECT_EQ(zipEntry(zipName, QStringLiteral("Race 1_2024-05-01.log")), ReadFile(log));

    // An empty host in the file disables the session-end form silently too; the
    // live CSV named by the save dialog rides along when AutoSave CSV is on.
    WriteFile(ProgramFolder + QStringLiteral("logging.config"), "[FTP]\r\nHostName=\r\n");
    WriteFile(LogFolder + QStringLiteral("live.csv"), "1,2,3\r\n");
    context.AutoSaveCSV = true;
    // The folder in this path does not exist in the test, while live.csv lies in the log folder.
    // Finding it in the zip shows that only the file name is taken from the dialog's path.
    context.SaveDialogFileName = QStringLiteral("/elsewhere/live.csv");
    // A file with an empty host differs from no file at all: the session-end form then still makes
    // the zip and reports NoServer, where it reported Skipped and made none.
    r = UploadLogPackage(log, true, context);
    EXPECT_EQ(r.Outcome, TUploadOutcome::NoServer);
    EXPECT_EQ(zipNames(zipName), (QStringList{QStringLiteral("Race 1_2024-05-01.log"), QStringLiteral("live.csv")}));
    // A CSV that is not there is passed over without a word. That live.csv is gone from the zip
    // also shows that the archive is made anew, not added to.
    context.SaveDialogFileName = QStringLiteral("missing.csv");
    UploadLogPackage(log, true, context);
    EXPECT_EQ(zipNames(zipName), QStringList{QStringLiteral("Race 1_2024-05-01.log")});
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(LogUploadTest, UnreachableServerNamesThisUploadsZip)
{
    const QString host = closedPortHost();
    // Unlike the "p" used elsewhere, this password cannot turn up by chance in an ordinary
    // message, so the search at the end means something.
    writeConfig(ProgramFolder + QStringLiteral("logging.config"), host, QStringLiteral("u"),
                QStringLiteral("Secret-Pw-1"), QStringLiteral("/up"));
    const QString log = makeLog();
    lv::FtpClient client;
    context.FtpClient = &client;
    const TLogUploadResult command = UploadLogPackage(log, false, context);
    EXPECT_EQ(command.Outcome, TUploadOutcome::NotConnected);
    const QString zipName = LogFolder + QStringLiteral("Race 1_2024-05-01.zip");
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced[1], QStringLiteral("Could not connect to ") + host);
    EXPECT_EQ(announced[0], QStringLiteral("File ") + zipName + QStringLiteral(" NOT Sent. Could not connect to server: ")
                                + host + QStringLiteral(" @ 2024-05-01 9:05:07"));
    announced.clear();
    // The session-end form announces the same failure without the time that the command form adds.
    UploadLogPackage(log, true, context);
    ASSERT_FALSE(announced.isEmpty());
    EXPECT_EQ(announced[0], QStringLiteral("File ") + zipName + QStringLiteral(" NOT Sent. Could not connect to server: ")
                                + host);
    for (const QString& text : announced)
        EXPECT_FALSE(text.contains(QStringLiteral("Secret-Pw-1")));
}

TEST(LogPackage, CredentialFilesAreRecognised)
{
    struct Case
    {
        const char* text;
        bool secret;
    };
    // The key's name decides, and only when it has a value: Passive=1 and UserName=bob do not
    // count, the indented "pwd = x" does, and Password= with nothing after it does not.
    const Case cases[] = {
        {"[Main]\r\nWidth=10\r\nPassive=1\r\nUserName=bob\r\n", false},
        {"[FTP]\r\nPassword=hunter2\r\n", true},
        {"[Feed]\r\n  pwd = x\r\n", true},
        {"[Web]\r\nApiKey=abc\r\n", true},
        {"[Web]\r\nAccessToken=abc\r\n", true},
        {"[FTP]\r\nPassword=\r\n", false},
        {"binary\x01\x02 no settings", false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.path() + QStringLiteral("/x.ini");
        WriteFile(path, QByteArray(c.text));
        EXPECT_EQ(FileHoldsCredentials(path), c.secret) << c.text;
    }
    // A file that cannot be read counts as holding credentials, so doubt keeps it out of a
    // package.
    EXPECT_TRUE(FileHoldsCredentials(dir.path() + QStringLiteral("/missing.ini")));
}

TEST_F(LogUploadTest, LogFileChoiceByAge)
{
    const QDateTime now = context.Now();
    const struct
    {
        const char* name;
        double ageDays;
    } logs[] = {{"a.log", 0.5}, {"b.log", 3}, {"c.log", 8}, {"sub/d.log", 0.1}, {"e.txt", 0.1}};
    // Ages count back from the fixed clock, not from the real time: 0.5 days sets a.log 43200
    // seconds before it. Qt sets a file's time only while the file is open, hence the open call.
    for (const auto& l : logs) {
        const QString path = LogFolder + QString::fromLatin1(l.name);
        WriteFile(path, "x");
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(now.addSecs(static_cast<qint64>(-l.ageDays * 86400)), QFileDevice::FileModificationTime);
    }
    const auto names = [&](TLogFileChoice choice) {
        QStringList out;
        for (const QString& file : PackageLogFiles(LogFolder, choice, now))
            out.append(QDir(LogFolder).relativeFilePath(file));
        return out;
    };
    EXPECT_EQ(names(TLogFileChoice::None), QStringList{});
    // sub/d.log is newer than a.log yet missing here: the choices by age stay in the log folder
    // itself, and only All goes into subfolders. e.txt is in no list, as it is not a log.
    EXPECT_EQ(names(TLogFileChoice::LastDay), QStringList{QStringLiteral("a.log")});
    EXPECT_EQ(names(TLogFileChoice::LastSevenDays), (QStringList{QStringLiteral("a.log"), QStringLiteral("b.log")}));
    EXPECT_EQ(names(TLogFileChoice::All), (QStringList{QStringLiteral("a.log"), QStringLiteral("b.log"),
                                                       QStringLiteral("c.log"), QStringLiteral("sub/d.log")}));
}

// Against a real FTP server -------------------------------------------------

class LogUploadFtpTest : public LogUploadTest
{
protected:
    // The base part must run first, since it sets the folders and context used here. A skip leaves
    // the test body unrun, while TearDown still restores the globals.
    void SetUp() override
    {
        LogUploadTest::SetUp();
        if (!server.ok())
            GTEST_SKIP() << "No FTP server for this test: " << server.reason().toStdString();
        // The upload folder is made by the test's own user, so it is handed to the server's user,
        // who has to write in it; a group of -1 leaves the group as it is.
        const QString up = server.root() + QStringLiteral("/up");
        QDir().mkpath(up);
        ::chown(QFile::encodeName(up).constData(), getpwnam(server.user().toLocal8Bit().constData())->pw_uid,
                static_cast<gid_t>(-1));
        context.FtpClient = &client;
    }

    lvtest::VsftpdTestServer server;
    // Declared after the server and so destroyed before it: the client is gone by the time the
    // server is taken down.
    lv::FtpClient client;
};

TEST_F(LogUploadFtpTest, CommandSendsTheZipWhole)
{
    writeConfig(SettingsBaseName + QStringLiteral("_logging.config"), server.host(), server.user(), server.password(),
                QStringLiteral("/up"));
    const QString log = makeLog();
    const QString zipName = LogFolder + QStringLiteral("Race 1_2024-05-01.zip");
    TLogUploadResult r = UploadLogPackage(log, false, context);
    ASSERT_EQ(r.Outcome, TUploadOutcome::Sent) << announced.join(u'\n').toStdString();
    EXPECT_EQ(r.RemoteFile, QStringLiteral("/up/Race 1_2024-05-01.zip"));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0], QStringLiteral("File ") + zipName + QStringLiteral(" Sent to ") + server.host()
                                + QStringLiteral(":/up/Race 1_2024-05-01.zip @ 2024-05-01 9:05:07"));
    const QByteArray sent = server.fileData(QStringLiteral("up/Race 1_2024-05-01.zip"));
    EXPECT_EQ(sent, ReadFile(zipName));
    EXPECT_EQ(zipEntry(zipName, QStringLiteral("Race 1_2024-05-01.log")), ReadFile(log));
    // The upload closes its connection itself, so the second upload below has to connect again
    // with the same client.
    EXPECT_FALSE(client.isConnected());

    // The log grew: the next upload replaces both the zip and the remote copy.
    makeLog(QByteArray("$V|more\r\n").repeated(2000));
    r = UploadLogPackage(log, true, context);
    ASSERT_EQ(r.Outcome, TUploadOutcome::Sent);
    EXPECT_EQ(server.fileData(QStringLiteral("up/Race 1_2024-05-01.zip")), ReadFile(zipName));
    EXPECT_EQ(zipEntry(zipName, QStringLiteral("Race 1_2024-05-01.log")), ReadFile(log));
    for (const QString& text : announced)
        EXPECT_FALSE(text.contains(server.password()));
}

TEST_F(LogUploadFtpTest, RefusedPutsAreAnnouncedAsNotSent)
{
    // The login is good and only the remote folder is missing, so the outcome is NotSent rather
    // than NotConnected, and the announcement names no server.
    writeConfig(ProgramFolder + QStringLiteral("logging.config"), server.host(), server.user(), server.password(),
                QStringLiteral("/no-such-folder"));
    const TLogUploadResult r = UploadLogPackage(makeLog(), false, context);
    EXPECT_EQ(r.Outcome, TUploadOutcome::NotSent);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0], QStringLiteral("File ") + r.ArchiveName + QStringLiteral(" NOT Sent. @ 2024-05-01 9:05:07"));
}

TEST_F(LogUploadFtpTest, PackageLeavesOutCredentialsAndIsSent)
{
    writeConfig(ProgramFolder + QStringLiteral("logging.config"), server.host(), server.user(), server.password(),
                QStringLiteral("/up"));
    WriteFile(ProgramFolder + QStringLiteral("lapvane.ini"), "[Main]\r\nWidth=800\r\n");
    WriteFile(ProgramFolder + QStringLiteral("feed.ini"), "[Feed]\r\nPassword=letmein\r\n");
    WriteFile(ProgramFolder + QStringLiteral("layouts/grid.dbg"), "columns");
    WriteFile(ProgramFolder + QStringLiteral("chart.tee"), "chart");
    WriteFile(ProgramFolder + QStringLiteral("notes.txt"), "not packed");
    const QString appData = dir.path() + QStringLiteral("/appdata/");
    WriteFile(appData + QStringLiteral("crash.el"), "report");
    // Ten logs are one more than the nine that pass without a second question, so the question
    // about how many logs to include is expected below.
    for (int i = 0; i < 10; ++i)
        WriteFile(LogFolder + QStringLiteral("s%1.log").arg(i), "log");

    TPackageContext pc;
    pc.FtpClient = &client;
    pc.Announce = context.Announce;
    pc.Now = context.Now;
    pc.InstallationName = QStringLiteral("pit wall");
    pc.ExecutableName = QStringLiteral("/opt/lapvane/lapvane");
    pc.AppDataFolder = appData;
    QStringList questions;
    // Yes to every question covers both the logs and the deletion after sending. The recorded
    // texts show which questions came, and in what order.
    pc.AskYesNo = [&](const QString& q) { questions.append(q); return true; };
    pc.AskLogFiles = [&](const QString& q) { questions.append(q); return TLogFileChoice::All; };
    QStringList messages;
    pc.ShowMessage = [&](const QString& m) { messages.append(m); };

    const TPackageResult r = PackageAndSendFiles(pc);
    // Made of the installation name, the fixed time and the executable's name without its folder.
    const QString package = ProgramFolder + QStringLiteral("pit wall_2024-05-01_090507_lapvane_debugfiles.zip");
    EXPECT_EQ(r.PackageName, package);
    EXPECT_EQ(r.Outcome, TUploadOutcome::Sent);
    // Only feed.ini is reported as left out. logging.config and notes.txt appear neither here nor
    // among the zip's entries.
    EXPECT_EQ(r.LeftOut, QStringList{ProgramFolder + QStringLiteral("feed.ini")});
    EXPECT_EQ(questions, (QStringList{QString::fromLatin1(IncludeLogFilesQuestion), LogCountQuestion(10),
                                      SentDeleteQuestion()}));
    EXPECT_TRUE(messages.isEmpty());
    const QByteArray sent = server.fileData(QStringLiteral("up/") + QFileInfo(package).fileName());
    ASSERT_FALSE(sent.isEmpty());
    // The user said Yes to deleting; the copy on the server is whole.
    EXPECT_TRUE(r.Deleted);
    EXPECT_FALSE(QFile::exists(package));
    // The local package has been deleted by now, so the server's bytes are written to a file
    // again, because the zip helpers take a path.
    const QString copy = dir.path() + QStringLiteral("/copy.zip");
    WriteFile(copy, sent);
    // The order matters in this comparison: the application data comes first, then the program
    // folder's files with its subfolder last, then the logs by name. Each name is relative to the
    // folder it was found in.
    QStringList expected{QStringLiteral("crash.el"), QStringLiteral("lapvane.ini"), QStringLiteral("chart.tee"),
                         QStringLiteral("layouts/grid.dbg")};
    for (int i = 0; i < 10; ++i)
        expected.append(QStringLiteral("s%1.log").arg(i));
    EXPECT_EQ(zipNames(copy), expected);
    EXPECT_EQ(zipEntry(copy, QStringLiteral("lapvane.ini")), QByteArray("[Main]\r\nWidth=800\r\n"));
    // The list is newest first, so last() is the opening message and [0] the closing one, which
    // here carries no time.
    ASSERT_GE(announced.size(), 4);
    EXPECT_EQ(announced.last(), QStringLiteral("Packaging configuration and log files."));
    EXPECT_EQ(announced[0], QStringLiteral("File ") + package + QStringLiteral(" Sent to ") + server.host() + u':'
                                + QStringLiteral("/up/") + QFileInfo(package).fileName());
}

TEST_F(LogUploadTest, PackageKeptWhenNotConnected)
{
    writeConfig(ProgramFolder + QStringLiteral("logging.config"), closedPortHost(), QStringLiteral("u"),
                QStringLiteral("p"), QStringLiteral("/up"));
    WriteFile(ProgramFolder + QStringLiteral("lapvane.ini"), "[Main]\r\nWidth=800\r\n");
    for (int i = 0; i < 9; ++i)
        WriteFile(LogFolder + QStringLiteral("sub/s%1.log").arg(i), "log");
    TPackageContext pc;
    pc.Announce = context.Announce;
    pc.Now = context.Now;
    pc.InstallationName = QStringLiteral("pc");
    pc.ExecutableName = QStringLiteral("lapvane");
    pc.AppDataFolder = dir.path() + QStringLiteral("/none");
    QStringList questions;
    pc.AskYesNo = [&](const QString& q) { questions.append(q); return true; };
    // Answers None, so had this question been asked, the logs would be missing from the count
    // below.
    pc.AskLogFiles = [&](const QString& q) { questions.append(q); return TLogFileChoice::None; };
    QStringList messages;
    pc.ShowMessage = [&](const QString& m) { messages.append(m); };
    const TPackageResult r = PackageAndSendFiles(pc);
    // Nine logs or fewer: no second question, and subfolders count.
    EXPECT_EQ(questions, QStringList{QString::fromLatin1(IncludeLogFilesQuestion)});
    // The nine logs and lapvane.ini; logging.config is not counted. The application data folder
    // does not exist and simply adds nothing.
    EXPECT_EQ(r.Files.size(), 10);
    EXPECT_EQ(r.Outcome, TUploadOutcome::NotConnected);
    EXPECT_TRUE(QFile::exists(r.PackageName));
    // With nothing sent, the user is told which file to send and is not asked about deleting it,
    // so the package must still be there.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Please Send file:") + r.PackageName));
    // Only the start is compared, because the port that follows the address differs from run to
    // run.
    EXPECT_TRUE(announced[0].startsWith(QStringLiteral("File ") + r.PackageName
                                        + QStringLiteral(" NOT Sent. Could not connect to server: 127.0.0.1:")));
}

} // namespace
