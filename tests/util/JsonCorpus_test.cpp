// Replays the JSON fuzz corpus through the fuzz target's own checks in the
// normal build, so every input the fuzzer kept (and every input that once
// found a fault) stays tested without clang or libFuzzer.
#include "../../fuzz/json_fuzz.cpp"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(JsonCorpus, ReplaysEveryInput)
{
    const QDir dir(QStringLiteral(LAPVANE_SOURCE_DIR "/fuzz/corpus/json"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    lv::TJsonParser parser;
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray data = f.readAll();
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0);
        // The seed records are valid bridge objects and must parse.
        if (name.endsWith(QLatin1String(".json"))) {
            EXPECT_NO_THROW(parser.ParseUtf8(data)) << name.toStdString();
        }
    }
}
