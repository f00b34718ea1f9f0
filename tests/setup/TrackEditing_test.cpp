// The track editor's arithmetic over plain track data.

#include "setup/TrackEditing.h"

#include "util/NumberText.h"

#include <gtest/gtest.h>

namespace {

TEST(TrackEditing, DistancesInEachUnit)
{
    // The expected texts use a point, so the separator is set before anything is formatted or
    // parsed.
    SetDecimalSeparator(QLatin1Char('.'));
    using U = TDistanceUnit;
    EXPECT_EQ(LineDistanceText(1609.344, U::Inches), QStringLiteral("63360"));
    EXPECT_EQ(LineDistanceText(1609.344, U::Miles), QStringLiteral("1.000000"));
    // The fourth decimal is not carried over: 1234.5678 comes out as 1234.5680, so this text
    // cannot be compared with a plain four-decimal rounding.
    EXPECT_EQ(LineDistanceText(1234.5678, U::Metres), QStringLiteral("1234.5680"));
    // Section lengths are held in miles, unlike the line distances above, which are in metres: 0.5
    // * 63360 = 31680 inches.
    EXPECT_EQ(SectionLengthText(0.5, U::Inches), QStringLiteral("31680"));
    EXPECT_EQ(SectionLengthText(0.5, U::Miles), QStringLiteral("0.500000"));
    EXPECT_EQ(SectionLengthText(1, U::Metres), QStringLiteral("1609.3440"));
    EXPECT_DOUBLE_EQ(*MilesFromText(u"100", U::Metres), 0.0621371192237334);
    EXPECT_DOUBLE_EQ(*MilesFromText(u"31680", U::Inches), 0.5);
    EXPECT_DOUBLE_EQ(*MilesFromText(u"2", U::Miles), 2.0);
    // Text that is not a number gives an empty optional, which stays distinct from a real distance
    // of 0.
    EXPECT_EQ(MilesFromText(u"x", U::Miles), std::nullopt);
    EXPECT_DOUBLE_EQ(*MetresFromText(u"63360", U::Inches), 1609.344);
    EXPECT_DOUBLE_EQ(*MetresFromText(u"1", U::Miles), 1609.344);
}

TEST(TrackEditing, TypeLettersTowListAndCrossingSections)
{
    // Three flags are set but two letters come out: the second flag, which yields L in the next
    // case, is dropped beside S.
    EXPECT_EQ(SectionTypeFromColumns(true, true, true, false, false, false), QStringLiteral("ST"));
    EXPECT_EQ(SectionTypeFromColumns(false, true, false, true, true, true), QStringLiteral("LPIC"));
    EXPECT_EQ(SectionTypeFromColumns(false, false, false, false, false, false), QString());
    // The list gets a comma at both ends, existing ones are not doubled, and an empty list stays
    // empty.
    EXPECT_EQ(FramedTowTimeLines(QStringLiteral("T1,BS")), QStringLiteral(",T1,BS,"));
    EXPECT_EQ(FramedTowTimeLines(QStringLiteral(",T1,")), QStringLiteral(",T1,"));
    EXPECT_EQ(FramedTowTimeLines(QString()), QString());
    EXPECT_DOUBLE_EQ(SectionLengthMiles(0, 1609.344, 2), 1.0);
    // An end before the start wraps past the line, so one lap is added: -2000 m is about -1.243
    // miles, plus 2 gives 0.757.
    EXPECT_DOUBLE_EQ(SectionLengthMiles(3000, 1000, 2), (1000 - 3000) / 1609.344 + 2);
    EXPECT_DOUBLE_EQ(SectionLengthMiles(1000, 1000, 2), 2.0) << "equal distances: one whole lap";
}

TTimeLine Line(const char* name, double metres, bool pit = false)
{
    TTimeLine l;
    l.Name = QString::fromLatin1(name);
    l.LapDistance = metres;
    l.IsInPit = pit;
    return l;
}

TEST(TrackEditing, SectionsFromTheTimingLines)
{
    TTrackData t;
    t.TrackLength = 2;
    // The lines go in by descending distance so that the checks on the first and last names prove
    // the sorting.
    t.TimeLines.append(Line("PI", 1500, true));
    t.TimeLines.append(Line("T1", 1000));
    t.TimeLines.append(Line("SF", 0));
    // These six must survive generation. ST shows that only the exact type S is replaced, not
    // every type containing that letter.
    for (const char* type : {"L", "T", "P", "I", "C", "ST"}) {
        TSectionData kept;
        kept.Name = QStringLiteral("K") + QString::fromLatin1(type);
        kept.SectionType = QString::fromLatin1(type);
        t.Sections.append(kept);
    }
    TSectionData old;
    old.Name = QStringLiteral("S09");
    old.SectionType = QStringLiteral("S");
    t.Sections.append(old);

    // The second pass runs on the first one's output and must replace it: six kept, S01, S02 and
    // L2 make nine both times. L2 has type P like the kept KP, so type alone cannot decide what
    // goes.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(GenerateSectionsFromTimeLines(t, QStringLiteral("L2")));
        EXPECT_EQ(t.TimeLines[0].Name, QStringLiteral("SF"));
        EXPECT_EQ(t.TimeLines[2].Name, QStringLiteral("PI"));
        ASSERT_EQ(t.Sections.length(), 6 + 3);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(t.Sections[i].Name.left(1), QStringLiteral("K"));
        const auto find = [&](const char* name) -> const TSectionData& {
            for (const TSectionData& s : t.Sections) {
                if (s.Name == QLatin1String(name))
                    return s;
            }
            // Records the failure without stopping; the first section is a valid fallback because
            // the length was asserted above.
            ADD_FAILURE() << name;
            return t.Sections[0];
        };
        const TSectionData& s1 = find("S01");
        EXPECT_EQ(s1.Name, QStringLiteral("S01"));
        EXPECT_EQ(s1.StartLine, QStringLiteral("SF"));
        EXPECT_EQ(s1.EndLine, QStringLiteral("T1"));
        EXPECT_EQ(s1.StartDistance, 0);
        EXPECT_EQ(s1.LapDistance, 1000);
        EXPECT_DOUBLE_EQ(s1.Length, 1000 / 1609.344);
        const TSectionData& s2 = find("S02");
        EXPECT_EQ(s2.Name, QStringLiteral("S02"));
        EXPECT_EQ(s2.StartLine, QStringLiteral("T1"));
        // The pit line at 1500 m does not split the lap, so this section runs on from T1 to SF.
        EXPECT_EQ(s2.EndLine, QStringLiteral("SF"));
        EXPECT_EQ(s2.StartDistance, 1000);
        // The closing section ends at the full lap, 2 * 1609.344 m, rather than at SF's own
        // distance of 0.
        EXPECT_DOUBLE_EQ(s2.LapDistance, 3218.688);
        EXPECT_EQ(s2.SectionType, QStringLiteral("S"));
        const TSectionData& pit = find("L2");
        EXPECT_EQ(pit.Name, QStringLiteral("L2"));
        EXPECT_EQ(pit.Alias, QStringLiteral("L2"));
        EXPECT_EQ(pit.StartLine, QStringLiteral("PI"));
        EXPECT_EQ(pit.EndLine, QStringLiteral("PO"));
        EXPECT_EQ(pit.SectionType, QStringLiteral("P"));
        // The pit section runs from 100 m before the lap end to 100 m after the start, whatever
        // PI's own distance: 200 / 1609.344 miles.
        EXPECT_DOUBLE_EQ(pit.Length, 0.1242742384474668);
        EXPECT_DOUBLE_EQ(pit.StartDistance, 2 * 1609.344 - 100);
        EXPECT_EQ(pit.LapDistance, 100);
        EXPECT_TRUE(pit.Usable);
    }
    // Without timing lines nothing changes.
    TTrackData empty;
    // An S section, which a successful run would remove, shows that the refused call leaves the
    // list alone.
    empty.Sections.append(old);
    EXPECT_FALSE(GenerateSectionsFromTimeLines(empty, QStringLiteral("L2")));
    EXPECT_EQ(empty.Sections.length(), 1);
}

} // namespace
