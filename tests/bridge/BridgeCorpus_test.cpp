// Replays the bridge fuzz corpus through the fuzz target in the normal build,
// so every input the fuzzer kept stays tested without clang or libFuzzer.
#include "../../fuzz/bridge_fuzz.cpp"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

TEST(BridgeCorpus, ReplaysEveryInput)
{
    std::vector<TBridgeDecoder> before;
    for (const TBridgeDispatchRow& row : BridgeDispatchTable())
        before.push_back(row.Decoder);
    const QDir dir(QStringLiteral(LAPVANE_SOURCE_DIR "/fuzz/corpus/bridge"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0);
    }
    // The generated session fills the mirror: its laps and competitors.
    lv::Table* laps = bridgefuzz::Model().Module().KestraDatabase.Table(u"Lap");
    ASSERT_NE(laps, nullptr);
    EXPECT_GE(laps->recordCount(), 4);
    EXPECT_GE(bridgefuzz::Model().Module().KestraDatabase.Table(u"Competitor")->recordCount(), 2);
    size_t i = 0;
    for (const TBridgeDispatchRow& row : BridgeDispatchTable())
        SetBridgeDecoder(row.ObjectType, before[i++]);
}
