// Replays the INI fuzz corpus through the fuzz target's own checks in the
// normal build, so every input the fuzzer kept (and every input that once
// found a fault) stays tested without clang or libFuzzer.
// The JSON corpus test shares this executable, so the entry point is renamed.
#define LLVMFuzzerTestOneInput IniFuzzTestOneInput
#include "../../fuzz/ini_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(IniCorpus, ReplaysEveryInput)
{
    const QDir dir(QStringLiteral(LAPVANE_SOURCE_DIR "/fuzz/corpus/ini"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray data = f.readAll();
        EXPECT_EQ(IniFuzzTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0)
            << name.toStdString();
    }

    // The seeds in the program's own form read as written.
    lv::IniFile timeGear(dir.filePath(QStringLiteral("seed-timegear.ini")));
    EXPECT_EQ(timeGear.readInteger(QStringLiteral("timegear"), QStringLiteral("MaxTelemSize"), 0), 36000);
    EXPECT_FALSE(timeGear.readBool(QStringLiteral("TimeGear"), QStringLiteral("$C - Completed Lap"), true));
    lv::IniFile utf16(dir.filePath(QStringLiteral("seed-utf16.ini")));
    EXPECT_EQ(utf16.readString(QStringLiteral("U"), QStringLiteral("k")), QStringLiteral("\u00e9"));
    lv::IniFile latin1(dir.filePath(QStringLiteral("seed-latin1.ini")));
    EXPECT_EQ(latin1.readString(QStringLiteral("Teams"), QStringLiteral("Name")), QStringLiteral("Caf\u00e9 Racing"));
}
