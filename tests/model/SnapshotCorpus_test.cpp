// Replays the snapshot fuzz corpus through the fuzz target's own checks in
// the normal build, so every input the fuzzer kept (and every input that once
// found a fault) stays tested without clang or libFuzzer.
#include "../../fuzz/snapshot_fuzz.cpp"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(SnapshotCorpus, ReplaysEveryInput)
{
    const QDir dir(QStringLiteral(LAPVANE_SOURCE_DIR "/fuzz/corpus/snapshot"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray data = f.readAll();
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0);
        // The seed snapshots are whole and must read.
        if (name.endsWith(QLatin1String(".snap")) && !name.startsWith(QLatin1String("version"))) {
            auto state = std::make_unique<TModelState>();
            TSnapshotBlocks read;
            qsizetype pos = 0;
            EXPECT_TRUE(ReadSnapshotBlocks(data, pos, *state, read)) << name.toStdString();
            EXPECT_EQ(pos, data.size()) << name.toStdString();
        }
    }
}
