/*
 * Runs the start-up registration, the update of an older copy and the purge of old entries against
 * a temporary folder tree. Everything the code would ask of the system goes through the
 * environment object: the registry is an INI file, the clock is fixed, and the callbacks record
 * messages, questions and launches instead of acting. A test arranges files and registry entries,
 * calls into lv, then compares the return value, the recordings, the registry and the files.
 * lv::ProgramFolder and lv::SettingsBaseName are shared by all tests and set by InstallVersion, so
 * they are read only after a call to it.
 */
#include "platform/Install.h"

#include "platform/HttpTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates the parent folders first, so tests can name files anywhere in the tree. A failed open
// ends only this helper, as ASSERT_TRUE returns from the function it stands in; the test is marked
// failed but its body goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A file that is missing or cannot be opened reads as empty, so a match with non-empty text also
// proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program "installed" in a temporary tree, with a recording user.
class InstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ensureCoreApp();
        env.executablePath = root.filePath(QStringLiteral("new/Prog.exe"));
        writeFile(env.executablePath, "version 2");
        env.version = QStringLiteral("2.0.0.0");
        env.registryFile = root.filePath(QStringLiteral("config/registry.ini"));
        env.appDataFolder = root.filePath(QStringLiteral("appdata"));
        env.message = [this](const QString& m) { messages << m; };
        // The answer is read when the question is asked, so a test can set it after SetUp.
        env.confirm = [this](const QString& q) {
            questions << q;
            return answer;
        };
        env.startProgram = [this](const QString& p) {
            started << p;
            return true;
        };
        // Only counts, so InstallVersion returns and its result can be checked, where a real
        // terminate would end the test program.
        env.terminate = [this] { ++terminated; };
        env.now = [] { return QDateTime(QDate(2024, 5, 1), QTime(12, 0)); };
    }

    // A key that does not exist reads as an empty string, which the purge test uses to see that a
    // section is gone.
    QString reg(const QString& key) const
    {
        return QSettings(env.registryFile, QSettings::IniFormat).value(key).toString();
    }

    QTemporaryDir root;
    lv::InstallEnvironment env;
    QStringList messages, questions, started;
    bool answer = false;
    int terminated = 0;
};

TEST_F(InstallTest, FirstStartRegistersVersionAndSetsFolders)
{
    // True means the program goes on running from where it is; false, as in the update test, means
    // another copy has been launched in its place.
    ASSERT_TRUE(lv::InstallVersion(env));
    EXPECT_EQ(lv::ProgramFolder, root.filePath(QStringLiteral("new/")));
    EXPECT_EQ(lv::SettingsBaseName, env.executablePath);
    EXPECT_EQ(reg(QStringLiteral("2.0.0.0/FileLocation")), env.executablePath);
    // LastUsed counts days from 30 December 1899 with the time of day as the fraction: 1 May 2024
    // is day 45413, and noon adds 0.5.
    EXPECT_NEAR(reg(QStringLiteral("2.0.0.0/LastUsed")).toDouble(), 45413.5, 1e-6);
    EXPECT_TRUE(messages.isEmpty());
    // The write test of the program folder uses this file and must not leave it behind.
    EXPECT_FALSE(QFileInfo::exists(lv::ProgramFolder + QStringLiteral("testfile.tmp")));
}

// The folder has to be named Desktop as a whole: "home/Desktop" sends the data to the application
// data folder, while "Desktop Tools" keeps it beside the program. The data folder is named after
// the executable without its extension (Prog), but the settings base name keeps the full Prog.exe.
TEST_F(InstallTest, DesktopFolderMovesDataAndWarnsButDesktopToolsDoesNot)
{
    env.executablePath = root.filePath(QStringLiteral("home/Desktop/Prog.exe"));
    writeFile(env.executablePath, "x");
    ASSERT_TRUE(lv::InstallVersion(env));
    const QString data = env.appDataFolder + QStringLiteral("/Prog/");
    EXPECT_EQ(lv::ProgramFolder, data);
    EXPECT_EQ(lv::SettingsBaseName, data + QStringLiteral("Prog.exe"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Running ") + env.executablePath
                                            + QStringLiteral(" from Desktop is not recommended.")));
    EXPECT_TRUE(messages.first().endsWith(QStringLiteral("\r\nSaving data files to ") + data));
    EXPECT_TRUE(QFileInfo(data).isDir());

    messages.clear();
    env.executablePath = root.filePath(QStringLiteral("Desktop Tools/Prog.exe"));
    writeFile(env.executablePath, "x");
    ASSERT_TRUE(lv::InstallVersion(env));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(lv::ProgramFolder, root.filePath(QStringLiteral("Desktop Tools/")));
}

TEST_F(InstallTest, UnwritableProgramFolderMovesDataSilently)
{
    const QString ro = root.filePath(QStringLiteral("ro"));
    env.executablePath = ro + QStringLiteral("/Prog.exe");
    writeFile(env.executablePath, "x");
    // A folder in the way of the test file fails the write test even for root.
    QDir().mkpath(ro + QStringLiteral("/testfile.tmp"));
    ASSERT_TRUE(lv::InstallVersion(env));
    EXPECT_EQ(lv::ProgramFolder, env.appDataFolder + QStringLiteral("/Prog/"));
    EXPECT_EQ(lv::SettingsBaseName, env.appDataFolder + QStringLiteral("/Prog/Prog.exe"));
    EXPECT_TRUE(QFileInfo(lv::ProgramFolder).isDir());
    // Unlike the Desktop case, the move is not announced.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(InstallTest, NewVersionOverOlderCopyAnsweredNoRegistersHere)
{
    const QString oldExe = root.filePath(QStringLiteral("old/Prog.exe"));
    writeFile(oldExe, "version 1");
    {
        // The inner scope matters: the QSettings destructor writes the file, so the entries are on
        // disk before InstallVersion reads them.
        QSettings s(env.registryFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("1.0.0.0/FileLocation"), oldExe);
        s.setValue(QStringLiteral("Application/MapFolder"), QStringLiteral("/maps"));
    }
    answer = false;
    ASSERT_TRUE(lv::InstallVersion(env));
    // One question for two sections: Application holds settings and is not taken for a version.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first(), QStringLiteral("First time running this version (2.0.0.0).\r\nWould you like to replace version 1.0.0.0 found at: ")
                                     + oldExe + QStringLiteral("?\r\nYes to update, No to register software in current location."));
    // Answering No registers the running copy where it stands; the older program and the shared
    // settings stay untouched.
    EXPECT_EQ(reg(QStringLiteral("2.0.0.0/FileLocation")), env.executablePath);
    EXPECT_EQ(readAll(oldExe), "version 1");
    EXPECT_EQ(reg(QStringLiteral("Application/MapFolder")), QStringLiteral("/maps"));

    // Started again: the version is known, nobody is asked.
    questions.clear();
    ASSERT_TRUE(lv::InstallVersion(env));
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(InstallTest, NewVersionOverOlderCopyAnsweredYesReplacesAndRelaunches)
{
    const QString oldExe = root.filePath(QStringLiteral("old/Prog.exe"));
    writeFile(oldExe, "version 1");
    // The temporary QSettings is destroyed at the end of this statement, which writes the entry
    // out before the install starts.
    QSettings(env.registryFile, QSettings::IniFormat).setValue(QStringLiteral("1.0.0.0/FileLocation"), oldExe);
    answer = true;
    EXPECT_FALSE(lv::InstallVersion(env));
    const QString backup = root.filePath(QStringLiteral("old/Prog_V1.0.0.0.exe"));
    EXPECT_EQ(readAll(backup), "version 1");
    EXPECT_EQ(readAll(oldExe), "version 2");
    EXPECT_EQ(reg(QStringLiteral("1.0.0.0/FileLocation")), backup);
    EXPECT_EQ(reg(QStringLiteral("2.0.0.0/FileLocation")), oldExe);
    EXPECT_EQ(started, QStringList{oldExe});
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(messages.last(), QStringLiteral("Update complete. The program will close and the updated version will launch."));
}

TEST_F(InstallTest, SectionNamingRunningExecutableEndsSearchQuietly)
{
    const QString oldExe = root.filePath(QStringLiteral("old/Prog.exe"));
    writeFile(oldExe, "version 1");
    {
        QSettings s(env.registryFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("1.0.0.0/FileLocation"), oldExe);
        s.setValue(QStringLiteral("1.5.0.0/FileLocation"), env.executablePath);
    }
    ASSERT_TRUE(lv::InstallVersion(env));
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(InstallTest, PurgeRemovesVersionSectionsKeepsApplicationAndRegistersRunning)
{
    const QString oldExe = root.filePath(QStringLiteral("old/Prog_V1.exe"));
    writeFile(oldExe, "version 1");
    {
        QSettings s(env.registryFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("1.0.0.0/FileLocation"), oldExe);
        s.setValue(QStringLiteral("2.0.0.0/FileLocation"), env.executablePath);
        s.setValue(QStringLiteral("Application/MapFolder"), QStringLiteral("/maps"));
    }
    EXPECT_TRUE(lv::PurgeOldVersionEntries(true, env));
    EXPECT_FALSE(QFileInfo::exists(oldExe));
    EXPECT_TRUE(QFileInfo::exists(env.executablePath));
    EXPECT_TRUE(reg(QStringLiteral("1.0.0.0/FileLocation")).isEmpty());
    EXPECT_EQ(reg(QStringLiteral("2.0.0.0/FileLocation")), env.executablePath);
    EXPECT_EQ(reg(QStringLiteral("Application/MapFolder")), QStringLiteral("/maps"));
}

TEST(InstallHelpers, CmdSwitchVersionTextAndBackupNames)
{
    const QStringList args{QStringLiteral("/opt/lapvane"), QStringLiteral("-updating"), QStringLiteral("x")};
    // Switches match without regard to case and by their beginning, after the leading dashes:
    // "updat" finds "-updating", and "MultiInstance" finds "--multiinstance=1".
    EXPECT_TRUE(lv::HasCmdSwitch(QStringLiteral("UPDATING"), args));
    EXPECT_TRUE(lv::HasCmdSwitch(QStringLiteral("updat"), args));
    EXPECT_FALSE(lv::HasCmdSwitch(QStringLiteral("INSTALLING"), args));
    EXPECT_FALSE(lv::HasCmdSwitch(QStringLiteral("LAPVANE"), args)); // the program path is not a parameter
    EXPECT_TRUE(lv::HasCmdSwitch(QStringLiteral("MultiInstance"), {QStringLiteral("p"), QStringLiteral("--multiinstance=1")}));
    EXPECT_FALSE(lv::IsDebugMode());
    // Absent parts are filled with zeros, so an empty version becomes 0.0.0.0.
    EXPECT_EQ(lv::fourPartVersion(QStringLiteral("0.1.0")), QStringLiteral("0.1.0.0"));
    EXPECT_EQ(lv::fourPartVersion(QString()), QStringLiteral("0.0.0.0"));
    // The version goes before the extension, or at the end when the name has none.
    EXPECT_EQ(lv::versionedBackupName(QStringLiteral("C:/X/Prog.exe"), QStringLiteral("1.2.3.4")),
              QStringLiteral("C:/X/Prog_V1.2.3.4.exe"));
    EXPECT_EQ(lv::versionedBackupName(QStringLiteral("/opt/lapvane"), QStringLiteral("1.2.3.4")),
              QStringLiteral("/opt/lapvane_V1.2.3.4"));
}

} // namespace
