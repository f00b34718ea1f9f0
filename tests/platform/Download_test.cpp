/*
 * Exercises lv::httpGet and lv::DownloadUpdateFile with real requests to a test HTTP server. Tests
 * publish bytes through server.put before fetching them, or request a path that was not published
 * to provoke an error. They then check both the returned result and what was left in the sink or
 * on disk. The fixture gives each test its own server object and temporary downloads folder, so
 * files from one test cannot affect another.
 */
#include "platform/Download.h"

#include "platform/HttpTestServer.h"
#include "platform/Zip.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so comparing with non-empty text also proves that
// the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ensureCoreApp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no request is sent to a
        // server that is not running.
        ASSERT_TRUE(server.ok()) << "python3 http.server did not start";
    }
    lvtest::HttpTestServer server;
    QTemporaryDir downloads;
};

TEST_F(DownloadTest, GetReportsProgressAndContentLength)
{
    const QByteArray body(200000, 'z');
    server.put(QStringLiteral("big.bin"), body);
    QByteArray got;
    QBuffer sink(&got);
    sink.open(QIODevice::WriteOnly);
    qint64 lastReceived = 0;
    // No body size can be -2, so the length check below fails if the callback never runs.
    qint64 length = -2;
    const lv::HttpResult r = lv::httpGet(server.url(QStringLiteral("big.bin")), sink, {}, [&](const lv::HttpProgress& p) {
        lastReceived = p.received;
        length = p.contentLength;
        return true;
    });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(got, body);
    EXPECT_EQ(lastReceived, body.size());
    EXPECT_EQ(length, body.size());
}

TEST_F(DownloadTest, ErrorStatusAndRefusedSchemesFail)
{
    QByteArray got;
    QBuffer sink(&got);
    sink.open(QIODevice::WriteOnly);
    lv::HttpResult r = lv::httpGet(server.url(QStringLiteral("missing.txt")), sink);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 404);
    r = lv::httpGet(QStringLiteral("file:///etc/passwd"), sink);
    EXPECT_FALSE(r.ok);
    // Both requests share this sink, so this also proves that the 404 response's body was not
    // written to it.
    EXPECT_TRUE(got.isEmpty());
}

TEST_F(DownloadTest, DownloadKeepsPreviousAsBakAndUnpacksIntoFolder)
{
    QTemporaryDir zipDir;
    const QString zip = zipDir.filePath(QStringLiteral("Bridge.zip"));
    ASSERT_TRUE(lv::writeZipArchive(zip, {{QStringLiteral("Bridge.exe"), "bridge v2", true}}));
    server.put(QStringLiteral("dl/Bridge.zip"), readAll(zip));
    const QString d = downloads.path() + u'/';
    QFile prev(d + QStringLiteral("Bridge.zip"));
    ASSERT_TRUE(prev.open(QIODevice::WriteOnly));
    prev.write("previous");
    // Closing flushes the buffered bytes, so the old content is on disk before the download
    // handles that file.
    prev.close();

    QTemporaryDir extract;
    const lv::DownloadResult r = lv::DownloadUpdateFile(server.url(QStringLiteral("dl/Bridge.zip")), extract.path(), d);
    EXPECT_TRUE(r.ok) << r.messages.join(u'|').toStdString();
    EXPECT_TRUE(r.extracted);
    EXPECT_TRUE(r.httpError.isEmpty());
    EXPECT_EQ(readAll(d + QStringLiteral("Bridge.bak")), "previous");
    EXPECT_EQ(readAll(d + QStringLiteral("Bridge.zip")), readAll(zip));
    EXPECT_FALSE(QFileInfo::exists(d + QStringLiteral("Bridge.tmp")));
    EXPECT_EQ(readAll(extract.path() + QStringLiteral("/Bridge.exe")), "bridge v2");
}

TEST_F(DownloadTest, FailedDownloadNeverExtractsNorReplacesPreviousFile)
{
    const QString d = downloads.path() + u'/';
    // A good archive from an earlier download lies in the Downloads folder.
    ASSERT_TRUE(lv::writeZipArchive(d + QStringLiteral("Bridge.zip"), {{QStringLiteral("Bridge.exe"), "old", true}}));
    QTemporaryDir extract;
    // Nothing was published under this path, so the request fails while a valid archive already
    // sits under the target name. Unpacking that leftover would make Bridge.exe appear in the
    // extract folder.
    const lv::DownloadResult r = lv::DownloadUpdateFile(server.url(QStringLiteral("dl/Bridge.zip")), extract.path(), d);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.extracted);
    EXPECT_FALSE(r.httpError.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(extract.path() + QStringLiteral("/Bridge.exe")));
    EXPECT_FALSE(QFileInfo::exists(d + QStringLiteral("Bridge.bak")));
}

TEST_F(DownloadTest, UrlThatNamesNoSafeFileIsRefused)
{
    // %2F is an encoded slash: the last path decodes to ../../evil, which would climb two levels
    // above the downloads folder if used as a file name.
    for (const QString& path : {QStringLiteral(""), QStringLiteral(".."), QStringLiteral("..%2F..%2Fevil")}) {
        const lv::DownloadResult r = lv::DownloadUpdateFile(server.url(path), {}, downloads.path());
        EXPECT_FALSE(r.ok) << path.toStdString();
        EXPECT_FALSE(r.httpError.isEmpty());
    }
}

} // namespace
