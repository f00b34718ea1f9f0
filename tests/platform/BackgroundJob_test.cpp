// Long work on a thread of its own: a zip of logs packed while this thread
// polls its progress, and stopped half way without leaving a half archive.

#include "platform/BackgroundJob.h"
#include "platform/Zip.h"
#include "platform/ZipPack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <random>
#include <thread>

namespace {

// Log-like lines with varying numbers: deflate has work to do on them.
void writeLog(const QString& path, qint64 bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    std::mt19937 random(7);
    QByteArray chunk;
    while (f.size() < bytes) {
        chunk.clear();
        for (int i = 0; i < 4096; ++i)
            chunk += "$G," + QByteArray::number(random() % 100) + ",\"" + QByteArray::number(random()) + "\","
                + QByteArray::number(random() % 50000) + ",\"12:" + QByteArray::number(random() % 60) + ".123\"\r\n";
        ASSERT_EQ(f.write(chunk), chunk.size());
    }
}

lv::BackgroundJob::Work packing(const QString& log, const QString& archive)
{
    return [log, archive](const lv::BackgroundJob::Progress& progress) {
        lv::ZipPacker zip;
        return zip.create(archive) && zip.addFile(log, QStringLiteral("race.log")) && zip.close(nullptr, progress);
    };
}

TEST(BackgroundJob, PacksWhileThePollingThreadGoesOn)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("race.log"));
    writeLog(log, 8 << 20);
    const QString archive = dir.filePath(QStringLiteral("logs.zip"));
    lv::BackgroundJob job(packing(log, archive));
    double seen = 0.0;
    while (!job.finished()) {
        EXPECT_GE(job.progress(), seen);
        seen = job.progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(job.result());
    QList<lv::ZipEntryInfo> entries;
    ASSERT_TRUE(lv::listZipEntries(archive, entries));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().size, QFileInfo(log).size());
}

TEST(BackgroundJob, StoppedHalfWayLeavesNoArchive)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("race.log"));
    writeLog(log, 48 << 20);
    const QString archive = dir.filePath(QStringLiteral("logs.zip"));
    lv::BackgroundJob job(packing(log, archive));
    while (!job.finished() && job.progress() <= 0.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(job.finished()) << "packed before it could be stopped";
    job.stop();
    job.wait();
    EXPECT_FALSE(job.result());
    EXPECT_LT(job.progress(), 1.0);
    // Neither the archive nor libzip's file it writes before renaming it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("race.log")});
}

} // namespace
