/*
 * Builds small archives with lv::writeZipArchive, unpacks them into temporary folders and compares
 * what is then on disk. Two ways of unpacking are covered: ExtractUpdateArchive keeps a dated copy
 * of a file it replaces, ExtractArchiveInPlace does not. The remaining tests cover names and links
 * that lead out of the target, and archives that cannot be read. These check the files left behind
 * as well as the result, because a refused archive must not leave a part of itself on disk.
 */
#include "platform/Zip.h"

#include <QDateTime>
#include <QDir>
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

TEST(ZipTest, ExtractsEveryEntryAndKeepsDatedCopyOfReplacedFile)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("u.zip"));
    // The third value of an entry marks it executable; the permission checks at the end rest on
    // it.
    ASSERT_TRUE(lv::writeZipArchive(archive, {{QStringLiteral("Tool.exe"), "new tool", true},
                                              {QStringLiteral("sub/readme.txt"), "hello", false}}));
    const QString target = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    QFile old(target + QStringLiteral("/Tool.exe"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old tool");
    old.close();

    // A fixed time makes the name of the kept copy predictable: 1 May 2024, 13:45:00 gives
    // _20240501_134500.
    const QDateTime when(QDate(2024, 5, 1), QTime(13, 45, 0));
    QString error;
    ASSERT_TRUE(lv::ExtractUpdateArchive(archive, target, &error, when)) << error.toStdString();
    EXPECT_EQ(readAll(target + QStringLiteral("/Tool.exe")), "new tool");
    EXPECT_EQ(readAll(target + QStringLiteral("/Tool_20240501_134500.exe")), "old tool");
    EXPECT_EQ(readAll(target + QStringLiteral("/sub/readme.txt")), "hello");
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/Tool.exe")).isExecutable());
    EXPECT_FALSE(QFileInfo(target + QStringLiteral("/sub/readme.txt")).isExecutable());
}

TEST(ZipTest, InPlaceReplacesFilesAndLinksWithoutCopies)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out"));
    const QString outside = dir.filePath(QStringLiteral("outside.csv"));
    QDir().mkpath(target);
    QFile old(target + QStringLiteral("/map.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old map");
    old.close();
    QFile other(outside);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not ours");
    other.close();
    // A link in the folder is replaced by the entry, not written through.
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/map_Pit.csv")));
    const QString archive = dir.filePath(QStringLiteral("m.zip"));
    ASSERT_TRUE(lv::writeZipArchive(archive, {{QStringLiteral("map.csv"), "new map"}, {QStringLiteral("map_Pit.csv"), "pit"}}));
    QString error;
    // The first pass meets an old file and a link, the second the plain files written by the
    // first. Both must end with the same folder.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(lv::ExtractArchiveInPlace(archive, target, &error)) << error.toStdString();
        EXPECT_EQ(readAll(target + QStringLiteral("/map.csv")), "new map");
        EXPECT_EQ(readAll(target + QStringLiteral("/map_Pit.csv")), "pit");
        EXPECT_FALSE(QFileInfo(target + QStringLiteral("/map_Pit.csv")).isSymLink());
        // The exact list would show up a dated copy, or any other extra file left in the folder.
        EXPECT_EQ(QDir(target).entryList(QDir::Files), (QStringList{QStringLiteral("map.csv"), QStringLiteral("map_Pit.csv")}));
    }
    // Had the entry been written through the link, this file would now hold "pit".
    EXPECT_EQ(readAll(outside), "not ours");
}

// Only the last extension moves behind the stamp, so a.b.txt keeps "a.b" together, and a name
// without an extension gets the stamp at its end. Each part of the time is padded with zeros:
// 5:06:07 becomes 050607.
TEST(ZipTest, DatedBackupNameStampsBeforeTheLastExtension)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(lv::datedBackupName(QStringLiteral("/d/a.ini"), at), QStringLiteral("/d/a_20260304_050607.ini"));
    EXPECT_EQ(lv::datedBackupName(QStringLiteral("/d/a.b.txt"), at), QStringLiteral("/d/a.b_20260304_050607.txt"));
    EXPECT_EQ(lv::datedBackupName(QStringLiteral("/d/a"), at), QStringLiteral("/d/a_20260304_050607"));
}

TEST(ZipTest, EntriesLeavingTheFolderRefuseTheWholeArchive)
{
    // Covers a direct step up, a step up hidden behind a folder, an absolute path, a backslash as
    // separator and a drive letter. In the second, a/ and the first .. cancel out, and the other
    // .. leaves the target.
    const QString names[] = {
        QStringLiteral("../evil.txt"), QStringLiteral("a/../../evil.txt"), QStringLiteral("/tmp/evil.txt"),
        QStringLiteral("..\\evil.txt"), QStringLiteral("C:/evil.txt"),
    };
    for (const QString& bad : names) {
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("bad.zip"));
        // The good entry comes first on purpose: code that checked each name just before writing
        // it would already have put good.txt on disk.
        ASSERT_TRUE(lv::writeZipArchive(archive, {{QStringLiteral("good.txt"), "ok"}, {bad, "evil"}}));
        // Two levels down, so that a file escaping by one or two steps still lands inside the
        // temporary folder, where the checks below look for it.
        const QString target = dir.filePath(QStringLiteral("deep/out"));
        QString error;
        EXPECT_FALSE(lv::ExtractUpdateArchive(archive, target, &error)) << bad.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("leaves the target folder")));
        // Nothing at all was written, not even the harmless entry before it.
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/good.txt")));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("deep/evil.txt"))));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("evil.txt"))));
    }
    // Two dots within a longer name are no step up and must be accepted.
    EXPECT_TRUE(lv::isSafeZipEntryName(QStringLiteral("a/b..c/d.txt")));
}

// The entry name link/x.txt has no step up and no root, so the name alone gives no ground for
// refusal; what matters is that "link" on disk points out of the target.
TEST(ZipTest, LinkedFolderInsideTargetCannotLeadOutside)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(target);
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/link")));
    const QString archive = dir.filePath(QStringLiteral("l.zip"));
    ASSERT_TRUE(lv::writeZipArchive(archive, {{QStringLiteral("link/x.txt"), "x"}}));
    EXPECT_FALSE(lv::ExtractUpdateArchive(archive, target));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/x.txt")));
}

TEST(ZipTest, MissingOrDamagedArchiveFails)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(lv::ExtractUpdateArchive(dir.filePath(QStringLiteral("none.zip")), dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    QFile junk(dir.filePath(QStringLiteral("junk.zip")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Starts with the signature of a zip entry but has no directory of entries behind it, so
    // looking at the first bytes would not be enough to refuse it.
    junk.write("PK\x03\x04 this is not really a zip");
    junk.close();
    EXPECT_FALSE(lv::ExtractUpdateArchive(junk.fileName(), dir.path(), &error));
}

} // namespace
