/*
 * Packs files from disk with lv::ZipPacker and reads the finished archive back, first through
 * lv::listZipEntries and then with libzip itself. Refused entries are mixed in with accepted ones,
 * to show that a refusal leaves the archive usable. The archive is read only after close() has
 * succeeded.
 */
#include "platform/Zip.h"
#include "platform/ZipPack.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

namespace {

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

TEST(ZipPacker, PacksFilesFromDiskDeflatedAndReplacesTheOldArchive)
{
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a.log");
    // 14 bytes repeated 5000 times make 70000, long and uniform enough for the size check at the
    // end.
    const QByteArray text = QByteArray("lap 1 12.345\r\n").repeated(5000);
    writeFile(a, text);
    writeFile(dir.path() + QStringLiteral("/b.ini"), "[x]\r\ny=1\r\n");
    const QString archive = dir.path() + QStringLiteral("/out.zip");
    // Junk under the archive's name: create() has to replace it rather than fail on opening it as
    // a zip.
    writeFile(archive, "not a zip at all");

    lv::ZipPacker zip;
    QString error;
    ASSERT_TRUE(zip.create(archive, &error)) << error.toStdString();
    EXPECT_TRUE(zip.addFile(a, QStringLiteral("a.log"), &error));
    EXPECT_TRUE(zip.addFile(dir.path() + QStringLiteral("/b.ini"), QStringLiteral("sub/b.ini"), &error));
    EXPECT_FALSE(zip.addFile(a, QStringLiteral("a.log"), &error));          // taken
    EXPECT_FALSE(zip.addFile(a, QStringLiteral("../a.log"), &error));       // leaves the folder
    EXPECT_FALSE(zip.addFile(a, QStringLiteral("/abs.log"), &error));
    EXPECT_FALSE(zip.addFile(dir.path() + QStringLiteral("/missing"), QStringLiteral("m"), &error));
    // Four of the six calls were refused and must not count.
    EXPECT_EQ(zip.count(), 2);
    ASSERT_TRUE(zip.close(&error)) << error.toStdString();

    QList<lv::ZipEntryInfo> entries;
    ASSERT_TRUE(lv::listZipEntries(archive, entries));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, QStringLiteral("a.log"));
    EXPECT_EQ(entries[0].size, text.size());
    EXPECT_EQ(entries[1].name, QStringLiteral("sub/b.ini"));
    // The listing is used for names and sizes; the compression method is asked of libzip.
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, nullptr);
    ASSERT_NE(z, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, 0, 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    // For 70000 bytes the limit is 3500, which a merely stored entry would far exceed.
    EXPECT_LT(st.comp_size, st.size / 20);
    // Closes the handle without writing anything back.
    zip_discard(z);
}

} // namespace
