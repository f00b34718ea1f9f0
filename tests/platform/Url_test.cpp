/*
 * Pins down how URL text is decoded, split at a delimiter and encoded for a query. Decoding and
 * encoding are not mirror images: the decoder turns each escape into one character, while the
 * encoder writes the UTF-8 bytes of a character.
 */
#include "platform/Url.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlTest, DecodeTable)
{
    // A plus becomes a blank, hex digits count in either case, and an incomplete or non-hex escape
    // stays as it is. "%C3%A9" gives the two characters U+00C3 and U+00A9, not one é.
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("a%20b+c"), QStringLiteral("a b c")},
        {QStringLiteral("%C3%A9"), QString(QChar(0xC3)) + QChar(0xA9)},
        {QStringLiteral("100%"), QStringLiteral("100%")},
        {QStringLiteral("%zz%4"), QStringLiteral("%zz%4")},
        {QStringLiteral("%2F%2f"), QStringLiteral("//")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lv::UrlDecode(c.in), c.out) << c.in.toStdString();
}

TEST(UrlTest, PathAndFileNameSplitAtLastDelimiter)
{
    const QString url = QStringLiteral("http://host/updates/My%20Prog.txt");
    // The path keeps its closing delimiter and stays encoded, while the file name comes back
    // decoded. Without a delimiter the whole text is the name and the path is empty.
    EXPECT_EQ(lv::ExtractUrlPath(url, QStringLiteral("/")), QStringLiteral("http://host/updates/"));
    EXPECT_EQ(lv::ExtractUrlFileName(url, QStringLiteral("/")), QStringLiteral("My Prog.txt"));
    EXPECT_EQ(lv::ExtractUrlFileName(QStringLiteral("plain"), QStringLiteral("/")), QStringLiteral("plain"));
    EXPECT_EQ(lv::ExtractUrlPath(QStringLiteral("plain"), QStringLiteral("/")), QString());
}

TEST(UrlTest, QueryValuesArePercentEncoded)
{
    EXPECT_EQ(lv::UrlEncodeQueryValue(QStringLiteral("PC 1&user=x")), QStringLiteral("PC%201%26user%3Dx"));
    EXPECT_EQ(lv::UrlEncodeQueryValue(QStringLiteral("Zoë")), QStringLiteral("Zo%C3%AB"));
}

} // namespace
