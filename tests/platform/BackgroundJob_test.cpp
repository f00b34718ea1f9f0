// Long work on a thread of its own: a zip of logs packed while this thread
// polls its progress, and stopped half way without leaving a half archive.

#include "platform/BackgroundJob.h"
#include "platform/Zip.h"
#include "platform/ZipPack.h"

#include "support/LogLikeFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

lv::BackgroundJob::Work packing(const QString& log, const QString& archive)
{
    return [log, archive](const lv::BackgroundJob::Progress& progress) {
        lv::ZipPacker zip;
        return zip.create(archive) && zip.addFile(log, QStringLiteral("race.log")) && zip.close(nullptr, progress);
    };
}

// A log of `bytes` and the archive to pack it into, in a folder of their own.
class BackgroundJob : public ::testing::Test
{
protected:
    void WriteLog(qint64 bytes) { ASSERT_TRUE(lvtest::WriteLogLikeFile(log, bytes)); }

    QTemporaryDir dir;
    QString log = dir.filePath(QStringLiteral("race.log"));
    QString archive = dir.filePath(QStringLiteral("logs.zip"));
};

TEST_F(BackgroundJob, PacksWhileThePollingThreadGoesOn)
{
    WriteLog(8 << 20);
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

TEST_F(BackgroundJob, StoppedHalfWayLeavesNoArchive)
{
    WriteLog(48 << 20);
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
