/*
 * Compares each sample text with each literal and with each other text, and expects lv::sameText
 * to agree with the library's == in every pairing.
 */
#include "model/TextCompare.h"

#include <gtest/gtest.h>

// The inline comparison gives what QString's operator== gives, Latin-1
// characters above 127 and null against empty texts included.
TEST(TextCompare, SameResultAsTheLibraryComparison)
{
    // "12" and "21" differ in order alone, and U+0100 lies outside Latin-1, so it can match no
    // literal.
    const QString texts[] = {QString(), QStringLiteral(""), QStringLiteral("Active"), QStringLiteral("IN PIT"),
                             QStringLiteral("active"), QStringLiteral("Activ"), QStringLiteral("PPS"),
                             QString::fromUtf8("Caf\xc3\xa9"), QString(QChar(0x0100)), QStringLiteral("12"),
                             QStringLiteral("21")};
    const char* literals[] = {"", "Active", "IN PIT", "PPS", "Caf\xe9", "\x00", "12"};
    for (const QString& a : texts) {
        for (const char* l : literals) {
            // The view measures its length up to the first zero byte, so "\x00" becomes an empty
            // literal.
            const QLatin1StringView literal(l);
            EXPECT_EQ(lv::sameText(a, literal), a == literal) << a.toStdString() << " / " << l;
        }
        for (const QString& b : texts)
            EXPECT_EQ(lv::sameText(a, b), a == b) << a.toStdString() << " / " << b.toStdString();
        const QString copy = a; // shared storage
        EXPECT_TRUE(lv::sameText(a, copy));
    }
}
