// Replays the feed fuzz corpus through the fuzz target in the normal build, so
// every input the fuzzer kept (and every input that once found a fault) stays
// tested without clang or libFuzzer.
#include "../../fuzz/feed_fuzz.cpp"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray ReadCorpusFile(const QDir& dir, const QString& name)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

void RunInput(const QByteArray& data)
{
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0);
}

} // namespace

TEST(FeedCorpus, ReplaysEveryInput)
{
    const QDir dir(QStringLiteral(LAPVANE_SOURCE_DIR "/fuzz/corpus/feed"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    Model().Reset();
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        RunInput(ReadCorpusFile(dir, name));
    }

    // The simulator's race, seed by seed, builds the whole field with its laps.
    Model().Reset();
    int records = 0;
    for (const QString& name : files) {
        if (!name.startsWith(QLatin1String("sim-race-")))
            continue;
        const QByteArray data = ReadCorpusFile(dir, name);
        for (const QByteArray& line : data.split('\n'))
            records += line.startsWith('$') ? 1 : 0;
        RunInput(data);
    }
    ASSERT_GT(records, 100);
    EXPECT_EQ(TimeGear->InCount, records);
    ASSERT_EQ(LiveCompetitors.length(), 4);
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i)
        EXPECT_GE(LiveCompetitors[i].Laps, 1) << LiveCompetitors[i].CarNo.toStdString();
    ResetModelState();
    TimeGear = nullptr;
    // The fuzz model keeps the session databases in memory; later tests want files.
    CloseSessionDatabases();
    SetSessionDatabasesWithoutFiles(false);
}
