#include "feed/TimeGear.h"
#include "model/Globals.h"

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

// The speed-trap answer kept per line stays the list walk's answer while the
// list and the line names are replaced, changed in place, emptied, or lines
// come and go.
TEST(CommaList, KeptSpeedTrapAnswerFollowsEveryEditOfTheListAndTheLines)
{
    ResetModelState();
    std::mt19937 rng(11);
    const char* names[] = {"SF", "T1", "T1T", "BS", "S", "F", "PI", ""};
    auto name = [&] { return QString::fromLatin1(names[rng() % 8]); };
    DynArray<TTimeLine>& lines = LiveTrackData.TimeLines;
    lines.setLength(4);
    for (int i = 0; i < 4; ++i)
        lines[i].Name = name();
    for (int step = 0; step < 20000; ++step) {
        switch (rng() % 9) {
        case 0: SpeedTrapLines = QStringLiteral(",SF,SFT,T1,T1T,BS,"); break;
        case 1: SpeedTrapLines = QLatin1Char(',') + name() + QLatin1Char(',') + name() + QLatin1Char(','); break;
        case 2: SpeedTrapLines.append(name() + QLatin1Char(',')); break; // in place when not shared
        case 3: SpeedTrapLines.clear(); break;
        case 4: if (!SpeedTrapLines.isEmpty()) SpeedTrapLines[0] = QLatin1Char('x'); break;
        case 5: lines[int(rng() % unsigned(lines.length()))].Name = name(); break;
        case 6: lines[int(rng() % unsigned(lines.length()))].Name.append(QLatin1Char('T')); break;
        case 7: lines.setLength(1 + int(rng() % 6)); break;
        default: break;
        }
        for (int i = -1; i <= lines.length(); ++i) {
            const bool expected = lines.isValidIndex(i)
                && (SpeedTrapLines.isEmpty() || InCommaList(SpeedTrapLines, lines[i].Name));
            ASSERT_EQ(IsSpeedTrapLine(i), SpeedTrapLines.isEmpty() || expected)
                << step << " " << i << " " << SpeedTrapLines.toStdString();
        }
    }
    ResetModelState();
}
