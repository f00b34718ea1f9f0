/*
 * Runs the updater through check, download and install against a local HTTP server, with temporary
 * folders for the program, the downloads and the cache. offer() puts a program and its version
 * file on the server, and makeUpdater() builds an updater whose start and terminate steps only
 * record the call. A test then calls NeedUpdate, DownloadUpdate and btnInstallUpdateClick in that
 * order, as far as it needs. Dialog texts are gathered in messages. The version fields, server
 * address and dialog handlers are global, so SetUp must set them before an updater is made.
 */
#include "util/ui/Updater.h"

#include "ExampleWindow.h"
#include "platform/HttpTestServer.h"
#include "platform/Zip.h"
#include "platform/ui/Dialogs.h"
#include "util/SystemInfo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT_TRUE leaves only this helper; the calling test goes on. The data is flushed when
// f is destroyed at the end.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

TEST(CompareVersionsTest, NumbersPieceByPiece)
{
    const struct
    {
        const char* a;
        const char* b;
        std::optional<int> order;
    } cases[] = {
        {"1.2.9.0", "1.2.10.0", -1}, {"1.2.9.0", "1.2.9.1", -1}, {"1.2.9.9", "1.3", -1},
        {"1.2.3.4", "1.2.3.4", 0},   {"2.0.0.0", "1.9.9.9", 1},  {"1.2.3.4", "N/A", std::nullopt},
        {"1.2.3.4", "1..3.4", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lv::compareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
}

class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ensureApp();
        ASSERT_TRUE(server.ok());
        // These fields belong to the process and not to the fixture. FileVersion is the version
        // the updater takes as its own, and OriginalFilename leads to the version file
        // updates/Prog.txt.
        SetVersionInfoField("FileVersion", "1.2.9.0");
        SetVersionInfoField("OriginalFilename", "Prog");
        SetVersionInfoField("ProductName", "Lapvane");
        lv::TOvixUpdater::setUpdateServer(server.url(QString()));
        lv::setDialogHandlers({[this](const QString& m, lv::MessageKind) { messages << m; }, {}});
        exe = programs.filePath("Prog");
        writeFile(exe, "old program");
    }
    // The message handler captures this fixture, so it must be taken out before the fixture is
    // destroyed.
    void TearDown() override
    {
        lv::setDialogHandlers({});
        SetVersionInfoField("FileVersion", {});
        SetVersionInfoField("OriginalFilename", {});
        SetVersionInfoField("ProductName", {});
    }

    // The two callbacks keep an install from starting a program or ending the test process.
    // startProgram returns true, so the updater goes on as after a good start. Both point into the
    // fixture, so the updater must not outlive it.
    std::unique_ptr<lv::TOvixUpdater> makeUpdater()
    {
        auto u = std::make_unique<lv::TOvixUpdater>();
        u->executablePath = exe;
        u->downloadpath = downloads.path();
        u->cachePath = cache.path();
        u->startProgram = [this](const QString& p, const QStringList& args, const QString&) {
            started << p + u' ' + args.join(u' ');
            return true;
        };
        u->terminateApplication = [this] { ++terminated; };
        return u;
    }

    // The checksum is taken from data at this moment, so a later server.put() of the same file
    // with other bytes makes the two disagree. Calling offer() again with the same file name
    // replaces both files.
    void offer(const QString& version, const QString& file, const QByteArray& data, bool withSha = true)
    {
        server.put("files/" + file, data);
        QByteArray ini = "[Updater]\r\nVersion=" + version.toUtf8() + "\r\ndate=05/01/2024\r\nURL="
            + server.url("files/" + file).toUtf8() + "\r\n";
        if (withSha)
            ini += "SHA256=" + sha256(data) + "\r\n";
        server.put("updates/Prog.txt", ini);
    }

    lvtest::HttpTestServer server;
    QTemporaryDir programs, downloads, cache;
    QString exe;
    QStringList messages, started;
    int terminated = 0;
};

TEST_F(UpdaterTest, VersionCheckComparesNumbersAndSendsNoNamesByDefault)
{
    offer("1.2.10.0", "Prog", "new program");
    auto u = makeUpdater();
    EXPECT_EQ(u->checkurl, server.url("updates/Prog.txt"));
    EXPECT_EQ(u->windowTitle(), "About: Lapvane version 1.2.9.0");
    EXPECT_TRUE(u->NeedUpdate());
    EXPECT_EQ(u->updateversion, "1.2.10.0");
    // 05/01/2024 is read as month, day, year: 1 May, not 5 January.
    EXPECT_EQ(u->updatedate, QDate(2024, 5, 1));
    EXPECT_TRUE(u->btnDownloadUpdate->isEnabled());
    EXPECT_EQ(u->labApplicationVersion->text(), "Current: 1.2.9.0. New version available: 1.2.10.0.");
    EXPECT_TRUE(u->logLines().contains("Version=1.2.10.0"));
    EXPECT_TRUE(u->logLines().contains("Updated 05/01/2024"));
    const QString requests = server.requestLog();
    // The blank after the version number shows that no further query parameter follows it.
    EXPECT_TRUE(requests.contains("GET /updates/Prog.txt?version=1.2.9.0 ")) << requests.toStdString();
    EXPECT_FALSE(requests.contains("machine="));
    EXPECT_FALSE(requests.contains("Register"));
    EXPECT_TRUE(QFile::exists(cache.filePath("Prog.txt")));

    offer("1.2.9.0", "Prog", "same");
    EXPECT_FALSE(u->NeedUpdate());
    EXPECT_EQ(u->labApplicationVersion->text(), "Current: 1.2.9.0 is up to date (1.2.9.0).");
}

TEST_F(UpdaterTest, NamesAreSentPercentEncodedOnlyWhenAllowed)
{
    offer("1.3", "Prog", "new");
    auto u = makeUpdater();
    u->SendMachineInfo = true;
    EXPECT_TRUE(u->NeedUpdate()); // 1.3 against 1.2.9.0: missing pieces count 0
    const QString requests = server.requestLog();
    const QString user = QString::fromLatin1(QUrl::toPercentEncoding(GetUserNameText()));
    EXPECT_TRUE(requests.contains("GET /updates/Register/?machine=")) << requests.toStdString();
    EXPECT_TRUE(requests.contains("&user=" + user + "&version=1.2.9.0"));
    // Registration failed (no such page): logged, the check went on.
    EXPECT_TRUE(u->logLines().filter("Could not register version info: ").size() == 1);
}

// The server does answer, but with a page that has no Version entry. The page text goes to the log
// ahead of the failure line.
TEST_F(UpdaterTest, VersionFileWithoutVersionShowsPageAndFails)
{
    server.put("updates/Prog.txt", "<html>Server busy</html>");
    auto u = makeUpdater();
    EXPECT_FALSE(u->NeedUpdate());
    EXPECT_EQ(u->logLines(), (QStringList{"<html>Server busy</html>",
                                          "Connection to Server failed. Update Information not available. Please try again later."}));
    EXPECT_FALSE(u->btnDownloadUpdate->isEnabled());
}

TEST_F(UpdaterTest, UnreachableServerIsLogged)
{
    auto u = makeUpdater();
    u->checkurl = server.url("updates/Missing.txt");
    EXPECT_FALSE(u->NeedUpdate());
    EXPECT_TRUE(u->logLines().contains("Could not reach update server: " + server.url("updates/Missing.txt?version=1.2.9.0")));
}

TEST_F(UpdaterTest, VerifiedUpdateReplacesExecutableAndRestarts)
{
    const QByteArray program(300000, 'N');
    offer("1.2.10.0", "Prog", program);
    auto u = makeUpdater();
    ASSERT_TRUE(u->NeedUpdate());
    writeFile(downloads.filePath("Prog"), "previous download");
    u->DownloadUpdate();
    EXPECT_TRUE(u->btnInstallUpdate->isEnabled());
    EXPECT_EQ(readAll(downloads.filePath("Prog.bak")), "previous download");
    EXPECT_EQ(u->labConnectionState->text(), "Downloading Update:300000/300000 (100.00%)");
    EXPECT_TRUE(u->logLines().contains("Update Prog downloaded, 300000 bytes to " + downloads.path() + "/"));

    // Install keeps the old program under this name, so a stale file that already has it must be
    // deleted first. The old program was written without execute permission, so the new one cannot
    // inherit it from there.
    writeFile(programs.filePath("Prog_V1.2.9.0"), "stale backup");
    u->btnInstallUpdateClick();
    EXPECT_EQ(readAll(exe), program);
    EXPECT_TRUE(QFileInfo(exe).isExecutable());
    EXPECT_EQ(readAll(programs.filePath("Prog_V1.2.9.0")), "old program");
    EXPECT_TRUE(u->logLines().contains("Previous version backup found. Delete backup file: " + programs.filePath("Prog_V1.2.9.0")));
    EXPECT_EQ(started, QStringList{exe + " -UPDATING"});
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// The readme is the first entry, so taking the first file of the archive instead of the one named
// Prog would fail here.
TEST_F(UpdaterTest, ZippedUpdateIsUnpackedAndItsProgramInstalled)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(lv::writeZipArchive(tmp.filePath("Prog.zip"), {{"readme.txt", "notes"}, {"Prog", "zipped program", true}}));
    offer("1.2.10.0", "Prog.zip", readAll(tmp.filePath("Prog.zip")));
    auto u = makeUpdater();
    ASSERT_TRUE(u->NeedUpdate());
    u->DownloadUpdate();
    u->btnInstallUpdateClick();
    EXPECT_EQ(readAll(exe), "zipped program");
    EXPECT_EQ(terminated, 1);
}

// The check still reports the update; the refusal comes in DownloadUpdate, and the request log
// shows that the file was not fetched.
TEST_F(UpdaterTest, UpdateWithoutChecksumIsRefusedBeforeDownload)
{
    offer("1.2.10.0", "Prog", "unchecked program", false);
    auto u = makeUpdater();
    ASSERT_TRUE(u->NeedUpdate());
    u->DownloadUpdate();
    EXPECT_EQ(messages, QStringList{"The update cannot be verified: the version file gives no SHA256 checksum. The update is refused."});
    EXPECT_FALSE(QFile::exists(downloads.filePath("Prog")));
    EXPECT_FALSE(u->btnInstallUpdate->isEnabled());
    EXPECT_FALSE(server.requestLog().contains("GET /files/Prog"));
}

// After a mismatch neither the final name nor the temporary Prog.tmp may stay behind, and the
// install button stays off.
TEST_F(UpdaterTest, DownloadThatDoesNotMatchChecksumIsRefusedAndDeleted)
{
    offer("1.2.10.0", "Prog", "the program");
    server.put("files/Prog", "tampered program"); // the file changed after the version file was made
    auto u = makeUpdater();
    ASSERT_TRUE(u->NeedUpdate());
    u->DownloadUpdate();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("does not match the SHA256 checksum"));
    EXPECT_FALSE(QFile::exists(downloads.filePath("Prog")));
    EXPECT_FALSE(QFile::exists(downloads.filePath("Prog.tmp")));
    EXPECT_FALSE(u->btnInstallUpdate->isEnabled());

    // A file swapped in the Downloads folder after the download is refused at install.
    offer("1.2.10.0", "Prog", "the program");
    ASSERT_TRUE(u->NeedUpdate());
    u->DownloadUpdate();
    // The comparison made during the download has passed by now, so only a second one at install
    // can notice the change.
    writeFile(downloads.filePath("Prog"), "swapped");
    u->btnInstallUpdateClick();
    EXPECT_EQ(readAll(exe), "old program");
    EXPECT_EQ(terminated, 0);
}

// Prog is a valid entry and comes before the bad one, yet it must not be in the folder afterwards:
// one entry that climbs out refuses the whole archive.
TEST_F(UpdaterTest, ArchiveWithEntryLeavingFolderIsRefused)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(lv::writeZipArchive(tmp.filePath("Prog.zip"), {{"Prog", "zipped"}, {"../../evil", "evil"}}));
    offer("1.2.10.0", "Prog.zip", readAll(tmp.filePath("Prog.zip")));
    auto u = makeUpdater();
    ASSERT_TRUE(u->NeedUpdate());
    u->DownloadUpdate();
    u->btnInstallUpdateClick();
    EXPECT_EQ(readAll(exe), "old program");
    EXPECT_FALSE(QFile::exists(downloads.filePath("Prog")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("leaves the target folder"));
    EXPECT_EQ(terminated, 0);
}

// The checksum matches, so the download goes through; install stops because Setup.exe is not the
// name of the running program.
TEST_F(UpdaterTest, UpdateOfAnotherNameIsNeitherInstalledNorStarted)
{
    offer("1.2.10.0", "Setup.exe", "another program");
    auto u = makeUpdater();
    ASSERT_TRUE(u->NeedUpdate());
    u->DownloadUpdate();
    u->btnInstallUpdateClick();
    EXPECT_EQ(messages, QStringList{"Different filename: Setup.exe<>Prog (" + exe + ")"});
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(readAll(exe), "old program");
}

TEST_F(UpdaterTest, FailedDownloadLeavesInstallDisabled)
{
    offer("1.2.10.0", "Prog", "p");
    // Only the program is removed, so the version check still works and the failure falls in the
    // download.
    QFile::remove(server.root() + "/files/Prog");
    auto u = makeUpdater();
    ASSERT_TRUE(u->NeedUpdate());
    u->DownloadUpdate();
    EXPECT_FALSE(u->btnInstallUpdate->isEnabled());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("*** Download failed: "));
    EXPECT_FALSE(QFile::exists(downloads.filePath("Prog")));
}

} // namespace
