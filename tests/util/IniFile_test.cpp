/*
 * Checks lv::IniFile through its public calls, on texts held in memory and on real files in
 * temporary folders. Values are written, turned into text by toString() or put on disk by
 * updateFile(), and then read through a second object, so a test does not merely see what the
 * first one remembers. Exact bytes are compared where the BOM and line breaks matter. The last
 * test also turns on the process-wide write-behind switch, which has to be off again before other
 * tests rely on updateFile() writing at once.
 */
#include "util/IniFile.h"
#include "util/IniWriteBehind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using lv::IniFile;

namespace {

// Reads without text translation, so a comparison sees the BOM and the CR LF or LF line breaks
// just as they are on disk.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The file is closed, and so fully written, when f goes out of scope, and a caller can load it
// right after the call. A failed ASSERT_TRUE leaves only this helper, not the calling test.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(IniFile, StringValuesRoundTripThroughFileExactly)
{
    // The values hold characters that mean something in an INI text: "=", quotes, ";" and
    // brackets. For "a=b=c" only the first "=" of the line may separate key from value.
    const QString values[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("a=b=c"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("semi;colon [x]"),
        QStringLiteral("C:\\Timing\\feed.log"),
        QStringLiteral("Ærø — 東京 🏁"),
        QStringLiteral("line1<CRLF>line2"),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    IniFile w;
    w.setFileName(path);
    for (int i = 0; i < int(std::size(values)); ++i)
        w.writeString("Main", QString("K%1").arg(i), values[i]);
    ASSERT_TRUE(w.updateFile());

    IniFile r(path);
    // The fallback "default" differs from all the values, so a lost key shows up. For K0 it proves
    // that a stored empty string counts as present.
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(r.readString("Main", QString("K%1").arg(i), "default"), values[i]) << i;
    // Loading and writing again must give the same text, or each save would alter the file a
    // little more.
    EXPECT_EQ(r.toString(), w.toString());
}

TEST(IniFile, NumbersAndBooleans)
{
    IniFile ini;
    ini.loadFromString(u"[N]\n"
                       "dec=42\nneg=-17\nplus=+5\nhex1=$1F\nhex2=0x1f\nhex3=x10\nfull=$FFFFFFFF\n"
                       "lead= 7\nbad=12abc\nempty=\nbig=2147483648\nmin=-2147483648\nbigHex=$100000000\n"
                       "f1=1.5\nf2=-2.5E-3\nf3=1,5\nf4=abc\nf5= 3.25 \n"
                       "b0=0\nb1=1\nb2=-3\nbt=true\n");
    // -99 is the fallback and marks a text that is not an integer. Hexadecimal may fill all 32
    // bits, so $FFFFFFFF reads as -1, while $100000000 needs a 33rd bit and fails. Decimal must
    // fit a signed int: 2147483648 is one too many, -2147483648 just fits.
    struct { const char* key; int expected; } ints[] = {
        {"dec", 42}, {"neg", -17}, {"plus", 5}, {"hex1", 31}, {"hex2", 31}, {"hex3", 16},
        {"full", -1}, {"lead", 7}, {"bad", -99}, {"empty", -99}, {"big", -99},
        {"min", int(-2147483648LL)}, {"bigHex", -99}, {"missing", -99},
    };
    for (const auto& c : ints)
        EXPECT_EQ(ini.readInteger("n", c.key, -99), c.expected) << c.key;

    EXPECT_DOUBLE_EQ(ini.readFloat("N", "f1", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.readFloat("N", "f2", 0), -0.0025);
    // The fallback 9 cannot come from the text "1,5", so neither 1 nor 1.5 could pass unnoticed.
    EXPECT_DOUBLE_EQ(ini.readFloat("N", "f3", 9), 9);   // "," is never the separator here
    EXPECT_DOUBLE_EQ(ini.readFloat("N", "f4", 9), 9);
    EXPECT_DOUBLE_EQ(ini.readFloat("N", "f5", 0), 3.25);

    EXPECT_FALSE(ini.readBool("N", "b0", true));
    EXPECT_TRUE(ini.readBool("N", "b1", false));
    EXPECT_TRUE(ini.readBool("N", "b2", false));
    // Only integers are read as Booleans; anything else gives the default.
    EXPECT_FALSE(ini.readBool("N", "bt", false));
    // The same key gives false or true with the fallback, which shows that the word "true" itself
    // is not read.
    EXPECT_TRUE(ini.readBool("N", "bt", true));

    ini.writeBool("W", "on", true);
    ini.writeBool("W", "off", false);
    ini.writeInteger("W", "i", -123);
    EXPECT_EQ(ini.readString("W", "on"), "1");
    EXPECT_EQ(ini.readString("W", "off"), "0");
    EXPECT_EQ(ini.readString("W", "i"), "-123");
}

TEST(IniFile, FloatsAreWrittenWithFullStopAndFifteenDigits)
{
    // Fifteen significant digits hide the binary rest of 0.1 + 0.2, which becomes 0.3. The
    // exponent form starts where a whole number would need 16 digits (1E15) and below 0.0001
    // (1E-5).
    struct { double v; const char* text; } cases[] = {
        {0, "0"}, {1.5, "1.5"}, {-2, "-2"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {1e20, "1E20"},
        {0.0001, "0.0001"}, {0.00001, "1E-5"}, {1.5e-7, "1.5E-7"}, {-1234.5678, "-1234.5678"},
    };
    IniFile ini;
    for (const auto& c : cases) {
        EXPECT_EQ(IniFile::formatFloat(c.v), QString::fromLatin1(c.text)) << c.text;
        ini.writeFloat("F", "v", c.v);
        EXPECT_EQ(ini.readString("F", "v"), QString::fromLatin1(c.text));
        // The tolerance is relative, since 15 digits do not restore each double exactly: 1/3 comes
        // back about 3E-16 lower. For 0 it is zero, so that value must match exactly.
        EXPECT_NEAR(ini.readFloat("F", "v", -1), c.v, std::fabs(c.v) * 1e-14) << c.text;
    }
}

TEST(IniFile, NamesAreCaseInsensitiveAndKeepTheirOrder)
{
    IniFile ini;
    ini.writeString("Zeta", "b", "1");
    ini.writeString("Alpha", "z", "2");
    ini.writeString("zeta", "A", "3");
    // Section and key are both found without regard to case, so this changes the first entry; the
    // spelling "b" is replaced by "B" as well, as keys() shows below.
    ini.writeString("ZETA", "B", "4");   // replaces b, keeps its place
    EXPECT_EQ(ini.sections(), QStringList({"Zeta", "Alpha"}));
    EXPECT_EQ(ini.keys("zEtA"), QStringList({"B", "A"}));
    EXPECT_EQ(ini.readString("zeta", "b"), "4");
    EXPECT_TRUE(ini.sectionExists("ALPHA"));
    EXPECT_TRUE(ini.valueExists("alpha", "Z"));
    EXPECT_FALSE(ini.valueExists("alpha", "y"));
    EXPECT_FALSE(ini.valueExists("nope", "z"));
    EXPECT_EQ(ini.sectionValues("Zeta"), QStringList({"B=4", "A=3"}));

    // Non-ASCII names fold too.
    ini.writeString(u"Écurie"_qs, u"Öl"_qs, "x");
    EXPECT_EQ(ini.readString(u"ÉCURIE"_qs, u"öL"_qs), "x");

    // Removing the first key shifts "A" to the front, and it must still be found by name.
    ini.deleteKey("ZETA", "b");
    EXPECT_EQ(ini.keys("Zeta"), QStringList({"A"}));
    EXPECT_EQ(ini.readString("Zeta", "A"), "3");
    ini.eraseSection("zeta");
    EXPECT_FALSE(ini.sectionExists("Zeta"));
    EXPECT_EQ(ini.readString("alpha", "z"), "2");   // indexes stay right after erasing
    ini.clear();
    EXPECT_TRUE(ini.sections().isEmpty());
}

TEST(IniFile, OddLinesDuplicatesAndLineBreaks)
{
    IniFile ini;
    // The text mixes CR LF, a lone CR after [Other] and a lone LF after x=1; each ends a line. The
    // leading byte-order mark must not become part of the first line.
    ini.loadFromString(u"\xFEFF"
                       "orphan=before any section\r\n"
                       "; a comment\r\n"
                       "\r\n"
                       "  [ Main ]  \r\n"
                       "  Key  =  spaced value  \r\n"
                       "no equals sign\r\n"
                       "dup=first\r\n"
                       "DUP=second\r\n"
                       "=nameless\r\n"
                       "[Other]\r"
                       "x=1\n"
                       "[main]\r\n"
                       "late=yes\r\n");
    EXPECT_EQ(ini.sections(), QStringList({"Main", "Other"}));
    EXPECT_EQ(ini.readString("Main", "Key"), "spaced value");
    // Both spellings stay in the list of keys, but a lookup stops at the first one.
    EXPECT_EQ(ini.readString("Main", "dup"), "first");
    EXPECT_EQ(ini.readString("Main", "late"), "yes");   // a repeated header adds to the first
    EXPECT_EQ(ini.readString("Other", "x"), "1");
    // A line without "=" and one without a name are kept in the text only; neither counts as a
    // key.
    EXPECT_FALSE(ini.valueExists("Main", "no equals sign"));
    EXPECT_EQ(ini.keys("Main"), QStringList({"Key", "dup", "DUP", "late"}));
    // Odd lines are kept and written back; comments and orphans are not.
    EXPECT_EQ(ini.toString(), QString("[Main]\r\nKey=spaced value\r\nno equals sign\r\ndup=first\r\nDUP=second\r\n"
                                      "=nameless\r\nlate=yes\r\n\r\n[Other]\r\nx=1\r\n\r\n"));

    // A value with a line break could never be read back as written: it becomes one line.
    ini.writeString("Main", "multi", "a\r\n[Evil]\nb");
    // Each CR and each LF becomes one space, hence two spaces before [Evil] and one after it.
    // Without that, the second load would find a new section.
    IniFile again;
    again.loadFromString(ini.toString());
    EXPECT_FALSE(again.sectionExists("Evil"));
    EXPECT_EQ(again.readString("Main", "multi"), "a  [Evil] b");
}

TEST(IniFile, FilesMissingBomCrlfAndUpdate)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("none.ini");
    IniFile empty;
    // A missing file is no error: the object is empty but keeps the name, so a later updateFile()
    // can create the file. Loading alone creates nothing.
    EXPECT_TRUE(empty.load(missing));
    EXPECT_TRUE(empty.sections().isEmpty());
    EXPECT_EQ(empty.fileName(), missing);
    EXPECT_FALSE(QFile::exists(missing));

    const QString path = dir.filePath("CarColors.ini");
    writeAll(path, "\xEF\xBB\xBF[Cars]\r\n7=clRed\r\n12=$00FF00\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("cars", "7"), "clRed");
    EXPECT_EQ(ini.readInteger("cars", "12", 0), 0xFF00);
    ini.writeString("Cars", "99", "clBlue");
    ASSERT_TRUE(ini.updateFile());
    // The byte-order mark and the CRLF line breaks of the file are kept.
    EXPECT_EQ(readAll(path), QByteArray("\xEF\xBB\xBF[Cars]\r\n7=clRed\r\n12=$00FF00\r\n99=clBlue\r\n\r\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"CarColors.ini"}));

    // A single-byte code page file still reads.
    const QString latin = dir.filePath("latin.ini");
    // The byte FC cannot start a valid UTF-8 sequence, so the text has to be read as single bytes,
    // where it is "ü".
    writeAll(latin, "[D]\nname=J\xFCrgen\n");
    EXPECT_EQ(IniFile(latin).readString("D", "name"), u"Jürgen"_qs);

    // Without a name, or with a folder that does not exist, updateFile() reports failure by its
    // result and does not throw.
    IniFile noName;
    EXPECT_FALSE(noName.updateFile());
    IniFile badDir;
    badDir.setFileName(dir.filePath("no/such/dir/x.ini"));
    EXPECT_FALSE(badDir.updateFile());
}

namespace {

// Write-behind on for one test, and off (flushed) whatever the test's end.
struct WriteBehindOn {
    // The switch is global, so it is tied to an object's lifetime: a failed ASSERT returns from
    // the test early, and the destructor still runs.
    WriteBehindOn() { lv::setIniWriteBehind(true); }
    ~WriteBehindOn() { lv::setIniWriteBehind(false); }
};

} // namespace

TEST(IniFile, WriteBehindLosesNoChangeAndIsOnDiskAfterTheFlush)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // File a does not exist yet and will get plain LF line breaks; file b starts with a BOM and CR
    // LF, which have to survive all the rewrites.
    const QString a = dir.filePath(QStringLiteral("a.ini"));
    const QString b = dir.filePath(QStringLiteral("b.ini"));
    writeAll(b, "\xEF\xBB\xBF[S]\r\nkept=yes\r\n");
    {
        // Declared after dir and in an inner block, so the waiting writes are finished before the
        // temporary folder is removed.
        WriteBehindOn on;
        ASSERT_TRUE(lv::iniWriteBehind());
        // Read, change and write again, as the windows do, while earlier texts
        // of the same files still wait or are being written: every count
        // lands, and the last text is what a load sees at once.
        for (int i = 1; i <= 300; ++i) {
            for (const QString& name : {a, b}) {
                IniFile ini(name);
                // Round i must find i - 1, even if that text is not on disk yet. In round 1 the
                // fallback 0 serves both files, as neither has the key.
                EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("count"), 0), i - 1) << name.toStdString();
                ini.writeInteger(QStringLiteral("S"), QStringLiteral("count"), i);
                ASSERT_TRUE(ini.updateFile());
            }
        }
        // A folder that takes no file is told at once.
        IniFile lost;
        lost.setFileName(dir.filePath(QStringLiteral("missing/c.ini")));
        lost.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
        EXPECT_FALSE(lost.updateFile());
        // The refused write was already reported and does not make the flush fail.
        EXPECT_TRUE(lv::flushIniWrites());
        // Complete on disk after the flush, the BOM and line breaks of the read file kept.
        EXPECT_EQ(readAll(a), QByteArray("[S]\ncount=300\n\n"));
        EXPECT_EQ(readAll(b), QByteArray("\xEF\xBB\xBF[S]\r\nkept=yes\r\ncount=300\r\n\r\n"));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
    }
    EXPECT_FALSE(lv::iniWriteBehind());
    // Off again: a write is on disk when updateFile() returns.
    IniFile ini(a);
    ini.writeInteger(QStringLiteral("S"), QStringLiteral("count"), 301);
    ASSERT_TRUE(ini.updateFile());
    EXPECT_EQ(readAll(a), QByteArray("[S]\ncount=301\n\n"));
}
