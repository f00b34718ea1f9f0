#include "platform/AppendWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Blocks handed over for two files, with syncs between, land whole and in
// order in each, whether the files take turns or runs of blocks share a
// buffer; wait() returns once they are there, and the writer can be used
// again after it.
TEST(AppendWriter, BlocksLandInOrderAndWaitReturnsOnceTheyAreThere)
{
    QTemporaryDir dir;
    const QString names[2] = {dir.filePath(QStringLiteral("a.csv")), dir.filePath(QStringLiteral("b.csv"))};
    int fds[2];
    for (int i = 0; i < 2; ++i) {
        fds[i] = ::open(QFile::encodeName(names[i]).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fds[i], 0);
    }
    QByteArray expected[2];
    lv::AppendWriter writer;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i) {
            const QByteArray line = "line " + QByteArray::number(round) + '.' + QByteArray::number(i) + "\r\n";
            const int f = round == 0 ? i % 2 : (i / 50) % 2;
            writer.append(fds[f], line);
            expected[f] += line;
            if (i % 1000 == 999)
                writer.sync(fds[f]);
        }
        QString error;
        EXPECT_TRUE(writer.wait(&error)) << error.toStdString();
        EXPECT_FALSE(writer.failed());
        for (int f = 0; f < 2; ++f) {
            QFile file(names[f]);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll() == expected[f]) << round << " " << f;
        }
    }
    for (const int fd : fds)
        ::close(fd);
}

// A write that fails (a full disk) is said by failed() and by the next
// wait(), once; the blocks after it are still tried.
TEST(AppendWriter, AFailedWriteIsToldByTheNextWait)
{
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    lv::AppendWriter writer;
    writer.append(full, "lost\r\n");
    writer.append(full, "lost too\r\n");
    QString error;
    EXPECT_FALSE(writer.wait(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(writer.failed());
    EXPECT_TRUE(writer.wait());
    ::close(full);
}

} // namespace
