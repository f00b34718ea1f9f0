/*
 * Checks file times, device open modes, folder and host lookups, and version texts against the
 * real system. The file test works in a temporary folder, while the version test changes
 * application-wide settings and so depends on the order of its steps. Machine-dependent answers
 * are checked only for their form or for not being empty.
 */
#include "util/DateTime.h"
#include "util/SystemInfo.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SystemInfo, FileModifiedTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder, like a missing file, gives the current date-time.
    const double before = DateTimeNow();
    // The slack of 1e-6 day is about 0.09 seconds.
    EXPECT_GE(GetFileModifiedTime(dir.path()), before - 1e-6);
    EXPECT_GE(GetFileModifiedTime(dir.filePath("missing")), before - 1e-6);

    QFile file(dir.filePath("a.log"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QDateTime stamp(QDate(2023, 3, 15), QTime(12, 0, 3, 500));
    // The time is set while the file is open, which setFileTime requires, and nothing is written
    // afterwards that could change it.
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    // Two-second resolution: 12:00:03.5 reads as 12:00:02.
    EXPECT_EQ(GetFileModifiedTime(file.fileName()),
              DateTimeFromQDateTime(QDateTime(QDate(2023, 3, 15), QTime(12, 0, 2))));
}

TEST(SystemInfo, IsTextFileOpen)
{
    QByteArray data;
    QBuffer buffer(&data);
    EXPECT_FALSE(IsTextFileOpen(nullptr));
    EXPECT_FALSE(IsTextFileOpen(&buffer));
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly | QIODevice::Text));
    EXPECT_TRUE(IsTextFileOpen(&buffer));
    buffer.close();
    // The text flag is not needed here; what counts is being open in one direction only, so
    // ReadWrite below gives false.
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_TRUE(IsTextFileOpen(&buffer));
    buffer.close();
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    EXPECT_FALSE(IsTextFileOpen(&buffer));
}

TEST(SystemInfo, KnownFoldersAndNames)
{
    EXPECT_FALSE(GetKnownFolderPath(FOLDERID_Downloads).isEmpty());
    // A folder id may also be given as GUID text in braces, here in lower case.
    EXPECT_EQ(GetKnownFolderPath(u"{374de290-123f-4565-9164-39c4925e467b}"), GetKnownFolderPath(FOLDERID_Downloads));
    EXPECT_FALSE(GetKnownFolderPath(FOLDERID_InternetCache).isEmpty());
    EXPECT_TRUE(GetKnownFolderPath(u"{00000000-0000-0000-0000-000000000000}").isEmpty());
    EXPECT_FALSE(GetComputerNameText().isEmpty());
    EXPECT_FALSE(GetUserNameText().isEmpty());
    // Three dots mean IPv4 only, with loopback left out. A machine without a network passes, as
    // the list may be empty.
    for (const QString& address : GetLocalIPAddresses()) {
        EXPECT_EQ(address.count(u'.'), 3) << address.toStdString();
        EXPECT_FALSE(address.startsWith(QStringLiteral("127."))) << address.toStdString();
    }
}

TEST(SystemInfo, VersionTexts)
{
    QCoreApplication::setApplicationVersion(QString());
    QStringList lines;
    // With no version set the call still succeeds and returns a single placeholder line, so
    // callers can't use the result to detect a missing version.
    EXPECT_TRUE(GetVersionInfoStrings(lines));
    EXPECT_EQ(lines, QStringList{QStringLiteral("Version Info not found")});
    EXPECT_TRUE(GetFileVersionText(QStringLiteral("/proc/self/exe")).isEmpty());

    QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));
    QCoreApplication::setApplicationName(QStringLiteral("Lapvane"));
    SetVersionInfoField(QStringLiteral("LegalCopyright"), QStringLiteral("  (c) Team  "));
    // The file version is padded to four parts, while the product version below stays 1.2. Only
    // the running program's own path gets this text, so another executable yields an empty one.
    EXPECT_EQ(GetFileVersionText(QStringLiteral("/proc/self/exe")), QStringLiteral("1.2.0.0"));
    EXPECT_TRUE(GetFileVersionText(QStringLiteral("/bin/sh")).isEmpty());
    ASSERT_TRUE(GetVersionInfoStrings(lines));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Size = ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("File Version = 1.2.0.0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Product Version = 1.2")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Product Name = Lapvane")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Copyright = (c) Team")));
    // Clears the field and the version, since both outlive this test.
    SetVersionInfoField(QStringLiteral("LegalCopyright"), QString());
    QCoreApplication::setApplicationVersion(QString());
}

} // namespace
