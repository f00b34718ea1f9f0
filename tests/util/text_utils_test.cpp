/*
 * Checks the text helpers: the field cutters for text and for bytes, the Windows-1252 conversion,
 * name splitting, file name cleaning, the filter for readable text, and padding. A cutter returns
 * the field at the front and shortens the remainder its caller passed in, so repeated calls walk
 * through a record. One table drives both cutters, and an exhaustive comparison then holds the
 * byte version to the text version.
 */
#include "util/TextUtils.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CutCase
{
    const char* rest;
    const char* delimiter;
    const char* field;
    const char* left;
};

// The same cases for the text and the byte cutters.
const CutCase kCutCases[] = {
    {"a,b,c", ",", "a", "b,c"},
    {"\"x,y\",z", ",", "x,y", "z"},
    {"\"last\"", ",", "last", ""},
    {",x", ",", "", "x"},
    {"", ",", "", ""},
    {"\"abc", ",", "abc", ""},      // quoted last field without its closing quote
    {"abc\"", ",", "abc\"", ""},    // an unquoted field keeps a trailing quote
    {"\"a\"\"b\",c", ",", "a\"\"b", "c"}, // doubled quotes mean nothing
    {"\"a\"b\",c", ",", "a\"b", "c"},
    {"\"\",c", ",", "", "c"},
    {"a::b::c", "::", "a", "b::c"},
    {"\"a::b\"::c", "::", "a::b", "c"},
    {"abc", "", "abc", ""},         // an empty delimiter is never found
    {"\"ab\"c", "", "ab", "c"},
};

TEST(NextCsvField, CutsTextViews)
{
    for (const CutCase& c : kCutCases) {
        const QString rest = QString::fromLatin1(c.rest);
        const QString delimiter = QString::fromLatin1(c.delimiter);
        QStringView view(rest);
        const QStringView field = NextCsvField(QStringView(delimiter), view);
        EXPECT_EQ(field.toString(), QString::fromLatin1(c.field)) << c.rest;
        EXPECT_EQ(view.toString(), QString::fromLatin1(c.left)) << c.rest;
    }
}

TEST(NextCsvField, CutsQStringInPlace)
{
    QString text = QStringLiteral("Text files|*.txt|All files|*.*");
    QStringList parts;
    // The last field leaves the text empty, which ends the loop. An empty field after a final
    // separator would not be collected this way: "a|" is already empty after its first cut.
    while (!text.isEmpty())
        parts.append(NextCsvField("|", text));
    EXPECT_EQ(parts, QStringList({"Text files", "*.txt", "All files", "*.*"}));
    EXPECT_EQ(NextCsvField(u"|", text), QString()); // after the end
}

TEST(NextCsvFieldAnsi, CutsByteViews)
{
    for (const CutCase& c : kCutCases) {
        QByteArrayView rest(c.rest);
        const QByteArrayView field = NextCsvFieldAnsi(QByteArrayView(c.delimiter), rest);
        EXPECT_EQ(field.toByteArray(), QByteArray(c.field)) << c.rest;
        EXPECT_EQ(rest.toByteArray(), QByteArray(c.left)) << c.rest;
        // The overload for a single character cannot express "::" or an empty delimiter. It gets a
        // fresh view because the first call has already shortened `rest`.
        if (std::string(c.delimiter).size() == 1) {
            QByteArrayView rest1(c.rest);
            EXPECT_EQ(NextCsvFieldAnsi(c.delimiter[0], rest1).toByteArray(), QByteArray(c.field)) << c.rest;
            EXPECT_EQ(rest1.toByteArray(), QByteArray(c.left)) << c.rest;
        }
    }
}

TEST(NextCsvFieldAnsi, FastPathMatchesTextCutter)
{
    // Every string of up to 7 characters over a, comma and quote, cut to the end
    // by the byte fast path and by the text cutter, gives the same fields.
    const char alphabet[] = {'a', ',', '"'};
    for (int length = 0; length <= 7; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i)
            total *= 3;
        for (int code = 0; code < total; ++code) {
            QByteArray bytes;
            // The base 3 digits of `code` pick the characters, lowest digit first. With length 3,
            // code 5 has the digits 2, 1, 0 and gives a quote, a comma and an a.
            for (int i = 0, c = code; i < length; ++i, c /= 3)
                bytes.append(alphabet[c % 3]);
            const QString text = QString::fromLatin1(bytes);
            QByteArrayView byteRest(bytes);
            QStringView textRest(text);
            // A string of n characters holds at most n + 1 fields, so length + 1 cuts must reach
            // the end. The bound also stops a cutter that makes no progress, and the check after
            // the loop then fails.
            for (int guard = 0; guard <= length; ++guard) {
                const QByteArrayView a = NextCsvFieldAnsi(',', byteRest);
                const QStringView b = NextCsvField(u",", textRest);
                ASSERT_EQ(QString::fromLatin1(a.toByteArray()), b.toString()) << bytes.constData();
                ASSERT_EQ(byteRest.size(), textRest.size()) << bytes.constData();
                if (textRest.isEmpty())
                    break;
            }
            EXPECT_TRUE(textRest.isEmpty()) << bytes.constData();
        }
    }
}

TEST(NextCsvFieldAnsi, WalksAFeedRecord)
{
    // A record with a quoted field that holds the separator and a Windows-1252 "é".
    const QByteArray record("$A\xA6" "12\xA6\"Ren\xE9\xA6 Team\"\xA6" "1F40\xA6");
    // The record's literals are split because a hex escape takes in every hex digit that follows:
    // "\xA6" joined to "12" would be read as one longer number.
    QByteArrayView rest(record);
    std::vector<QByteArray> fields;
    // Four separators outside the quotes make five fields. The sixth call gets the same empty
    // result as the empty fifth field, so a caller has to count fields to tell the two apart.
    for (int i = 0; i < 6; ++i)
        fields.push_back(NextCsvFieldAnsi(kFeedFieldSeparator, rest).toByteArray());
    EXPECT_EQ(fields[0], QByteArray("$A"));
    EXPECT_EQ(fields[1], QByteArray("12"));
    EXPECT_EQ(AnsiToString(fields[2]), QString::fromUtf8("René¦ Team"));
    EXPECT_EQ(fields[3], QByteArray("1F40"));
    EXPECT_EQ(fields[4], QByteArray()); // the empty last field
    EXPECT_EQ(fields[5], QByteArray()); // asked for after the end
    // Fields point into the record itself.
    QByteArrayView again(record);
    EXPECT_EQ(NextCsvFieldAnsi(kFeedFieldSeparator, again).data(), record.constData());
}

TEST(AnsiText, Windows1252RoundTrip)
{
    // Bytes 0x80 to 0x9F are where Windows-1252 differs from Latin-1: 0x80 becomes U+20AC. 0x81
    // has no character of its own there and becomes U+0081, so that it still returns to the same
    // byte.
    const QByteArray bytes("\x80\x8A\x93\x9F\xA6\xE9\x81z");
    const QString text = AnsiToString(bytes);
    EXPECT_EQ(text, QString::fromUtf8("\u20AC\u0160\u201C\u0178\u00A6\u00E9\u0081z"));
    EXPECT_EQ(StringToAnsi(text), bytes);
    EXPECT_EQ(StringToAnsi(QString::fromUtf8("a\u4E2Db\U0001F600c")), QByteArray("a?b?c"));
}

struct NameCase
{
    const char* name;
    const char* first;
    const char* last;
};

TEST(PersonNames, SuffixAndParticleRules)
{
    // A suffix takes the word before it into the last name, and a particle directly before that
    // word comes along: "A B van C III" takes III, C and van, which leaves "A B". With only one
    // other word, as in "Brook JR", the suffix itself is the last name. A missing first name is
    // one space, not an empty string.
    const NameCase cases[] = {
        {"Ana de la Ronda", "Ana de la", "Ronda"},
        {"Piet van Loon", "Piet", "van Loon"},
        {"Tom Brook JR", "Tom", "Brook JR"},
        {"Luis De Vera Jr", "Luis", "De Vera Jr"},
        {"Brook", " ", "Brook"},
        {"", " ", ""},
        {"  Brook  ", " ", "  Brook  "}, // one word: the text unchanged
        {"Ann Lee", "Ann", "Lee"},
        {"Brook JR", "Brook", "JR"},
        {"Mary Ann  Smith", "Mary Ann", "Smith"},
        {"\"Mary Ann\" Smith", "Mary Ann", "Smith"},
        {"Jo\tvon\nKlein", "Jo", "von Klein"},
        {"Al Ray II", "Al Ray", "II"},   // "II" is no suffix
        {"Al Ray (R)", "Al", "Ray (R)"},
        {"Al Ray VIII", "Al Ray", "VIII"},
        {"A B van C III", "A B", "van C III"},
    };
    for (const NameCase& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(ExtractFirstName(name), QString::fromLatin1(c.first)) << c.name;
        EXPECT_EQ(ExtractLastName(name), QString::fromLatin1(c.last)) << c.name;
    }
}

TEST(FileNames, SanitizeAndClean)
{
    EXPECT_EQ(SanitizeFileName(u"GT/P A:B*?\"<>|\\x"), QStringLiteral("GT_P-A-B-------x"));
    // This function trims the ends and keeps inner spaces. The seven reserved characters and the
    // control character after "1/2 " give eight underscores, the last one written as an escape.
    EXPECT_EQ(CleanFileName(QString::fromUtf8("  Race: 1/2 \"*<>?\\|\x01\u4E2D  ")),
              QString::fromUtf8("Race_ 1_2 _______\u005F\u4E2D"));
    EXPECT_EQ(CleanFileName(u"\t\n"), QString());
    // What a reader cannot see becomes "_" too; a character outside the first plane stays whole.
    EXPECT_EQ(CleanFileName(u"Q\u0081\u007F\uFFFD\U0001F3C1\xD800x"), QString::fromUtf16(u"Q___\U0001F3C1_x"));
}

TEST(ReadableText, DropsWhatAReaderCannotSee)
{
    const struct {
        const char16_t* text;
        const char16_t* shown;
    } cases[] = {
        {u"Heat 2 (R1.L)", u"Heat 2 (R1.L)"},
        {u"Heat\u0007\u0008 2\u0090", u"Heat 2"},
        {u"\u001B\u007F\u0081\u009D", u""},
        {u"N\u00FCrburgring \u00A1\u00B6\u00A9", u"N\u00FCrburgring \u00A1\u00B6\u00A9"},
        {u"a\uFFFDb\u200Ec\uE000d", u"abcd"},
        {u"\U0001F3C1 flag\xD800\xDC00", u"\U0001F3C1 flag\U00010000"},
        {u"lone \xDC00\xD800", u"lone "},
    };
    // Dropped characters leave no gap, unlike in CleanFileName. A high surrogate followed by a low
    // one is a real character and stays; in the reverse order each stands alone and both go.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ReadableText(text), QString::fromUtf16(c.shown)) << text.toStdString();
    }
}

TEST(Padding, FillsAndCuts)
{
    // A text that is too long loses its right end even when padding goes on the left. A longer
    // fill is repeated from its start and cut to fit: "x" to 5 needs four characters, "abab". An
    // empty fill leaves the text short.
    EXPECT_EQ(PadLeft("123", 2, "0"), QStringLiteral("12"));
    EXPECT_EQ(PadLeft("5", 3, "0"), QStringLiteral("005"));
    EXPECT_EQ(PadLeft("x", 5, "ab"), QStringLiteral("ababa"));
    EXPECT_EQ(PadRight("ab", 4, "xy"), QStringLiteral("abxy"));
    EXPECT_EQ(PadRight("abcdef", 3, " "), QStringLiteral("abc"));
    EXPECT_EQ(PadLeft("5", 0, "0"), QString());
    EXPECT_EQ(PadLeft("5", 3, ""), QStringLiteral("5"));
}

} // namespace
