#include "feed/TimeGear.h"

#include <gtest/gtest.h>

#include <random>

// The speed-trap list walk answers as a search for ",name," in the list, over
// every short list and name of commas and two letters.
TEST(CommaList, AnswersAsASearchForTheNameBetweenCommas)
{
    std::mt19937 rng(7);
    const QChar letters[] = {QLatin1Char(','), QLatin1Char('a'), QLatin1Char('b')};
    auto text = [&](int maxLength) {
        QString out;
        const int n = int(rng() % unsigned(maxLength + 1));
        for (int i = 0; i < n; ++i)
            out += letters[rng() % 3];
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString list = text(9);
        const QString name = text(3);
        const bool expected = list.contains(QLatin1Char(',') + name + QLatin1Char(','));
        ASSERT_EQ(InCommaList(list, name), expected) << list.toStdString() << " / " << name.toStdString();
    }
    EXPECT_TRUE(InCommaList(QStringLiteral(",T1,SF,"), QStringLiteral("SF")));
    EXPECT_FALSE(InCommaList(QStringLiteral(",T1,SF,"), QStringLiteral("T")));
    EXPECT_FALSE(InCommaList(QString(), QStringLiteral("SF")));
}
