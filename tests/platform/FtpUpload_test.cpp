/*
 * Checks FTP uploads end to end: how a host and a path become a URL, and how a client logs in,
 * puts files and quits against a real server. The server tests share a fixture that owns the
 * server and a temporary folder. They write a source file there, upload it and read the bytes back
 * from the server's own root, so the result does not rest on the client's word alone. When the
 * server is not ok they are skipped; the URL table and the closed-port test run without it.
 */
#include "platform/FtpUpload.h"
#include "platform/VsftpdTestServer.h"

#include "support/ClosedPort.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

TEST(FtpUrl, KeepsToPlainHostsAndEncodesEachPart)
{
    struct Case
    {
        const char* host;
        const char* path;
        const char* url; // "" = refused
    };
    // Repeated slashes collapse and the first folder carries the leading slash as %2F, so
    // "//acct//a b#1.zip" gives "%2Facct/a%20b%231.zip". A file directly in the root leaves %2F
    // standing alone as its folder. Refused are hosts with a user, a path or a port outside 1 to
    // 65535, an empty host, and a path with a line break, which would begin a new command on the
    // control connection.
    const Case cases[] = {
        {"ftp.example.org", "/logs/a.zip", "ftp://ftp.example.org/%2Flogs/a.zip"},
        {"127.0.0.1:2121", "/a.zip", "ftp://127.0.0.1:2121/%2F/a.zip"},
        {"127.0.0.1:2121", "//acct//a b#1.zip", "ftp://127.0.0.1:2121/%2Facct/a%20b%231.zip"},
        {"[::1]:21", "/x/y/z.zip", "ftp://[::1]:21/%2Fx/y/z.zip"},
        {"host", "", "ftp://host/"},
        {"user@host", "/a.zip", ""},
        {"host/other", "/a.zip", ""},
        {"host:0", "/a.zip", ""},
        {"host:99999", "/a.zip", ""},
        {"", "/a.zip", ""},
        {"host", "/a.zip\r\nDELE b", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lv::ftpUrl(QString::fromLatin1(c.host), QString::fromLatin1(c.path)), QString::fromLatin1(c.url))
            << c.host << " " << c.path;
}

class FtpUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!server.ok())
            GTEST_SKIP() << "No FTP server for this test: " << server.reason().toStdString();
    }

    lv::FtpAccount account(bool passive = true) const
    {
        return {server.host(), server.user(), server.password(), passive};
    }

    // Each call truncates and rewrites the same upload.bin, so a path returned earlier then names
    // the new data.
    QString localFile(const QByteArray& data)
    {
        const QString path = local.path() + QStringLiteral("/upload.bin");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(data);
        return path;
    }

    static QByteArray randomBytes(int n)
    {
        QByteArray data(n, '\0');
        for (char& b : data)
            b = static_cast<char>(QRandomGenerator::global()->bounded(256));
        return data;
    }

    lvtest::VsftpdTestServer server;
    QTemporaryDir local;
};

TEST_F(FtpUploadTest, UploadArrivesWholeInPassiveAndActiveMode)
{
    // The test process makes this folder, so it is handed to the login's user, who has to write in
    // it; a group of -1 leaves the group as it is.
    QDir().mkpath(server.root() + QStringLiteral("/acct"));
    ::chown(QFile::encodeName(server.root() + QStringLiteral("/acct")).constData(),
            getpwnam(server.user().toLocal8Bit().constData())->pw_uid, static_cast<gid_t>(-1));
    for (const bool passive : {true, false}) {
        // 307217 bytes: more than one network block, with an odd tail, and random so that a
        // text-mode transfer changing line ends would show up.
        const QByteArray data = randomBytes(300 * 1024 + 17);
        const QString file = localFile(data);
        lv::FtpClient client;
        QString error;
        ASSERT_TRUE(client.connect(account(passive), &error)) << error.toStdString();
        EXPECT_TRUE(client.isConnected());
        EXPECT_EQ(client.host(), server.host());
        ASSERT_TRUE(client.put(file, QStringLiteral("/acct/log 1.zip"), &error)) << error.toStdString();
        EXPECT_EQ(server.fileData(QStringLiteral("acct/log 1.zip")), data) << "passive " << passive;
        // A second put over the same login replaces the file.
        const QByteArray second = randomBytes(1000);
        ASSERT_TRUE(client.put(localFile(second), QStringLiteral("/acct/log 1.zip"), &error)) << error.toStdString();
        EXPECT_EQ(server.fileData(QStringLiteral("acct/log 1.zip")), second);
        client.quit();
        EXPECT_FALSE(client.isConnected());
    }
}

TEST_F(FtpUploadTest, RefusedLoginAndMissingFolderFailWithoutShowingThePassword)
{
    lv::FtpClient client;
    QString error;
    lv::FtpAccount wrong = account();
    wrong.password = QStringLiteral("not-the-password-4711");
    EXPECT_FALSE(client.connect(wrong, &error));
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(wrong.password));

    ASSERT_TRUE(client.connect(account(), &error)) << error.toStdString();
    EXPECT_FALSE(client.put(localFile("abc"), QStringLiteral("/no/such/folder/a.zip"), &error));
    // Here the local file is the missing one; the failed put must not leave an empty a.zip on the
    // server.
    EXPECT_FALSE(client.put(local.path() + QStringLiteral("/missing.zip"), QStringLiteral("/a.zip"), &error));
    EXPECT_FALSE(QFile::exists(server.root() + QStringLiteral("/a.zip")));
    // The login is still usable after the failed puts.
    EXPECT_TRUE(client.put(localFile("abc"), QStringLiteral("/a.zip"), &error)) << error.toStdString();
    EXPECT_EQ(server.fileData(QStringLiteral("a.zip")), QByteArray("abc"));
}

TEST(FtpClient, NoServerListeningFailsAtConnect)
{
    lvtest::ensureCoreApp();
    const lvtest::ClosedPort closed;
    const quint16 port = closed.port();
    ASSERT_NE(port, 0);
    lv::FtpClient client;
    client.setTimeouts(5, 5);
    QString error;
    EXPECT_FALSE(client.connect({QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("u"), QStringLiteral("p"), true},
                                &error));
    EXPECT_FALSE(error.isEmpty());
    // A put without a login has to fail too.
    EXPECT_FALSE(client.put(QStringLiteral("/etc/hostname"), QStringLiteral("/x"), &error));
}

} // namespace
