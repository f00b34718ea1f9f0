/*
 * Checks the conversions between seconds and time text: formatting, parsing to seconds, parsing to
 * whole milliseconds, and rewriting a text in the standard form. Each test sets up a
 * DecimalSeparatorGuard before its first call, because the separator in force decides both what is
 * written and what can be read.
 */
#include "DecimalSeparatorGuard.h"
#include "util/TimeFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct FormatCase
{
    bool compact;
    int decimals;
    double seconds;
    const char* expected;
};

TEST(FormatTimeValue, FormsRoundingAndSigns)
{
    DecimalSeparatorGuard point(u'.');
    // The compact form drops leading units that are zero; the full form keeps hours and minutes.
    // 90000 is 86400 + 3600 and shows a day, but exactly 86400 stays at 24 hours. A negative value
    // keeps its sign even when it rounds to zero.
    const FormatCase cases[] = {
        {true, 3, 83.4567, "1:23.457"},
        {true, 3, 0.5, "0.500"},
        {false, 3, 45296.789, "12:34:56.789"},
        {true, 1, 3725.04, "1:02:05.0"},
        {true, 0, 90000, "1d01:00:00"},
        {false, 0, 90000, "1d01:00:00"},
        {true, 0, 86400, "24:00:00"},
        {true, 3, -1.5, "-1.500"},
        // Rounding happens before the split, so the carry reaches the hours.
        {true, 3, 86399.9996, "24:00:00.000"},
        {true, 0, 59.6, "1:00"},
        {true, 3, 0, "0.000"},
        {false, 3, 0, "00:00:00.000"},
        {true, 0, 0, "0"},
        {true, 0, 7, "7"},
        {true, 3, -0.0001, "-0.000"},
        // Halves go to the even neighbour.
        {true, 0, 2.5, "2"},
        {true, 0, 3.5, "4"},
        // A year is shown as it is; above it only the remainder.
        {true, 0, 31536000, "365d00:00:00"},
        {true, 0, 31536001, "1"},
        {true, 0, 2 * 31536000.0 + 65, "1:05"},
        {false, 2, 3600.256, "01:00:00.26"},
        {true, 4, 1.23456, "1.2346"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatTimeValue(c.compact, c.decimals, c.seconds), QString::fromLatin1(c.expected))
            << c.compact << " " << c.decimals << " " << c.seconds;
}

TEST(FormatTimeValue, UsesLocaleSeparator)
{
    DecimalSeparatorGuard comma(u',');
    EXPECT_EQ(FormatTimeValue(true, 3, 83.4567), QStringLiteral("1:23,457"));
}

TEST(FormatTimeValue, OutOfRangeInputsStayReadable)
{
    DecimalSeparatorGuard point(u'.');
    EXPECT_EQ(FormatTimeValue(true, 0, std::numeric_limits<double>::quiet_NaN()), QStringLiteral("0"));
    EXPECT_EQ(FormatTimeValue(true, 0, std::numeric_limits<double>::infinity()), QStringLiteral("0"));
    EXPECT_EQ(FormatTimeValue(true, -2, 1.4), QStringLiteral("1"));
    // Too large to scale: still the remainder within a year, fraction rounded.
    EXPECT_EQ(FormatTimeValue(true, 18, 31536000.0 * 10 + 5.5),
              QStringLiteral("5.500000000000000000"));
    // A full year is not reduced to a zero remainder, even when the value is too large to scale by
    // 10^18.
    EXPECT_EQ(FormatTimeValue(true, 18, 31536000.0), QStringLiteral("365d00:00:00.000000000000000000"));
    // Neighbouring doubles of this size lie far more than a year apart, so the remainder means
    // nothing as a time and the check asks only for some text.
    EXPECT_FALSE(FormatTimeValue(false, 3, 1e300).isEmpty());
}

struct ParseCase
{
    const char16_t* text;
    double expected;
};

TEST(ParseTimeText, ColonAndLetterForms)
{
    DecimalSeparatorGuard point(u'.');
    // Letter forms add up their parts: "1H2M3.5S" is 3600 + 120 + 3.5. Seconds count only after
    // "M", with or without their "S", so "2M5" is 125 but "5S" is 0.
    const ParseCase cases[] = {
        {u"1:23.456", 83.456},
        {u"-1:23.456", -83.456},
        {u"1:02:03", 3723},
        {u"83", 83},
        {u"1 : 23", 83},
        {u"1'23.4", 83.4},
        {u"1H30M", 5400},
        {u"1h30m15s", 5415},
        {u"1H2M3.5S", 3723.5},
        {u"1H30", 3600}, // text after "H" without "M" is ignored
        {u"-1H", 3600},  // no sign in the letter form
        {u"1.5H", 5400},
        {u"1.5M", 90},
        {u"2M5S", 125},
        {u"2M5", 125},
        {u"2Mx", 120}, // unreadable trailing seconds are ignored
        {u"N/A", 0},
        {u"<1:00", 0},
        {u".", 0},
        {u"", 0},
        {u"1:2:3:4", 0},
        {u"abc", 0},
        {u"1:xx", 0},
        {u"H5", 0},
        {u"5S", 0},
    };
    for (const ParseCase& c : cases)
        EXPECT_DOUBLE_EQ(ParseTimeText(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(ParseTimeText, ReportsUnreadableText)
{
    DecimalSeparatorGuard point(u'.');
    // The flag is true before the first call and false before the second, so both values are shown
    // to be written by the parser. "N/A" counts as readable, and only the flag tells its 0 from
    // that of a faulty text.
    bool ok = true;
    EXPECT_EQ(ParseTimeText(u"1:xx", &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ParseTimeText(u"N/A", &ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(ParseTimeText(u"1:23.5", &ok), 83.5);
    EXPECT_TRUE(ok);
}

TEST(ParseTimeText, ReadsWithLocaleSeparator)
{
    DecimalSeparatorGuard comma(u',');
    EXPECT_DOUBLE_EQ(ParseTimeText(u"1:23,5"), 83.5);
    EXPECT_EQ(ParseTimeText(u"1:23.5"), 0);
    // The test for a fractional minutes part looks for "." itself.
    EXPECT_EQ(ParseTimeText(u"1.5M"), 0);
}

struct MsCase
{
    const char16_t* text;
    int32_t expected;
};

TEST(ParseTimeTextMs, ColonFormsToMilliseconds)
{
    DecimalSeparatorGuard point(u'.');
    // The limit is the largest signed 32-bit value: 596 h 31 min 23 s is 2147483 s, and .647 fills
    // it exactly. One millisecond more gives 0 instead of wrapping round. Fraction digits count by
    // place, so .4 is 400.
    const MsCase cases[] = {
        {u"1:23.4", 83400},
        {u"1:23.45678", 83456}, // further digits dropped, not rounded
        {u"83", 83000},
        {u"-0.5", -500},
        {u"1:02:03.004", 3723004},
        {u"1'23", 83000},
        {u"5.", 5000},
        {u"596:31:23.647", 2147483647},
        {u"596:31:23.648", 0}, // beyond 32 bits
        {u"N/A", 0},
        {u"", 0},
        {u".", 0},
        {u"1:2:3:4", 0},
        {u"abc", 0},
        {u"1:23.4x", 0},
        {u"99999999999999999999:00", 0},
    };
    for (const MsCase& c : cases)
        EXPECT_EQ(ParseTimeTextMs(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(ParseTimeTextMs, UsesLocaleSeparator)
{
    DecimalSeparatorGuard comma(u',');
    EXPECT_EQ(ParseTimeTextMs(u"1:23,4"), 83400);
    bool ok = true;
    EXPECT_EQ(ParseTimeTextMs(u"1:23.4", &ok), 0);
    EXPECT_FALSE(ok);
}

TEST(NormalizeTimeText, RewritesWithThreeDecimals)
{
    DecimalSeparatorGuard point(u'.');
    EXPECT_EQ(NormalizeTimeText(u"1:23.456"), QStringLiteral("1:23.456"));
    // The fourth decimal is rounded here, while ParseTimeTextMs cuts further digits off.
    EXPECT_EQ(NormalizeTimeText(u"83.4567"), QStringLiteral("1:23.457"));
    EXPECT_EQ(NormalizeTimeText(u"5"), QStringLiteral("5.000"));
    EXPECT_EQ(NormalizeTimeText(u"1H"), QStringLiteral("1:00:00.000"));
    // Hours run on past a day here, where FormatTimeValue switches to days: it turns 90000 seconds
    // into "1d01:00:00".
    EXPECT_EQ(NormalizeTimeText(u"30H"), QStringLiteral("30:00:00.000"));
    EXPECT_EQ(NormalizeTimeText(u"junk"), QStringLiteral("0.000"));
    EXPECT_EQ(NormalizeTimeText(u"-1:00"), QStringLiteral("-1:00.000"));
}

} // namespace
