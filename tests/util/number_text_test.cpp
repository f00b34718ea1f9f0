/*
 * Checks number parsing and formatting, point rotation, and date-times held as a double counting
 * days from 30 December 1899. The parsers take the decimal separator as an argument, while the
 * formatting and stripping functions get theirs from a guard object that must be alive during the
 * call. Many cases sit on a boundary, such as a half, the end of an integer range or the last
 * instant before midnight, because that is where the rounding and clamping rules show.
 */
#include "DecimalSeparatorGuard.h"
#include "util/DateTime.h"
#include "util/Geometry.h"
#include "util/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

TEST(NumberText, RoundHalfEven)
{
    // Exact halves go to the even neighbour, so 1.5 and 2.5 both give 2. The -0.5 case passes for
    // negative zero too, since -0.0 equals 0.
    const double cases[][2] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c[0]), c[1]) << c[0];
}

TEST(NumberText, FloatToIntClamps)
{
    // Values beyond the range stop at its nearest end, values inside it are cut toward zero, and
    // NaN becomes 0.
    EXPECT_EQ(FloatToInt32(3.0e9), 2147483647);
    EXPECT_EQ(FloatToInt32(2147483647.0), 2147483647);
    EXPECT_EQ(FloatToInt32(-3.7), -3);
    EXPECT_EQ(FloatToInt32(-3.0e9), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(FloatToInt32(std::nan("")), 0);
    EXPECT_EQ(FloatToInt64(1e19), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(FloatToInt64(9.5), 9);
    EXPECT_EQ(FloatToInt64(-1e19), std::numeric_limits<int64_t>::min());
}

TEST(NumberText, StrictReaders)
{
    int32_t i = 0;
    EXPECT_TRUE(TryParseInt32(u"-2147483648", i));
    EXPECT_EQ(i, std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(TryParseInt32(u"+42", i));
    EXPECT_EQ(i, 42);
    // Unlike the double reader below, which accepts outer spaces, the integer reader rejects even
    // one trailing space. 2147483648 is one past the maximum and must fail rather than clamp.
    for (const char16_t* bad : {u"", u"-", u"2147483648", u"1 ", u"0x10", u"1.0"})
        EXPECT_FALSE(TryParseInt32(QStringView(bad), i)) << QString::fromUtf16(bad).toStdString();

    double d = 0;
    EXPECT_TRUE(TryParseDouble(u" 1,25 ", u',', d));
    EXPECT_DOUBLE_EQ(d, 1.25);
    EXPECT_TRUE(TryParseDouble(u"-.5", u'.', d));
    EXPECT_DOUBLE_EQ(d, -0.5);
    EXPECT_TRUE(TryParseDouble(u"5.", u'.', d));
    EXPECT_DOUBLE_EQ(d, 5);
    EXPECT_TRUE(TryParseDouble(u"1.5e3", u'.', d));
    EXPECT_DOUBLE_EQ(d, 1500);
    EXPECT_TRUE(TryParseDouble(u"1e-999", u'.', d)); // underflow reads as 0
    EXPECT_EQ(d, 0);
    // Overflow is a failure although underflow is not, and a comma is refused when the separator
    // is a point.
    for (const char16_t* bad : {u"", u".", u"1.2.3", u"1,5", u"e5", u"1e", u"1e999", u"nan", u"1 2"})
        EXPECT_FALSE(TryParseDouble(QStringView(bad), u'.', d)) << QString::fromUtf16(bad).toStdString();
}

// Gap and difference texts: one rounding rule (half away from zero on the
// decimal value) for seconds read as a number and for tick counts.
TEST(NumberText, FixedSecondsRoundOneWay)
{
    DecimalSeparatorGuard guard(QLatin1Char(','));
    // Significant digits are applied before decimals. With precision 7, 12345678 has one integer
    // digit too many and switches to exponent form, while 123456.5 with precision 6 still fits and
    // becomes 123457. A value that rounds to zero loses its minus sign.
    struct Case {
        double seconds;
        int64_t ticks;     // the same value in ticks of 0.1 ms
        int precision;
        int decimals;
        const char* text;
    } cases[] = {
        {1.2345, 12345, 7, 3, "1,235"},
        {-1.2345, -12345, 7, 3, "-1,235"},
        {1.2344, 12344, 7, 3, "1,234"},
        {0.0005, 5, 7, 3, "0,001"},
        {0.0004, 4, 7, 3, "0,000"},
        {-0.0004, -4, 7, 3, "0,000"},
        {2.675, 26750, 7, 2, "2,68"},
        {123.4565, 1234565, 6, 4, "123,4570"}, // 6 significant digits: 3 decimals, padded
        {123456.5, 1234565000, 6, 3, "123457,000"},
        {0, 0, 7, 0, "0"},
        {12.5, 125000, 7, 0, "13"},
        {99.9995, 999995, 7, 3, "100,000"},
        {12345678.0, 123456780000, 7, 3, "1,234568E+07"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(FormatFixedSeconds(k.seconds, k.precision, k.decimals), QString::fromLatin1(k.text));
        // The returned length bounds the text, so the check doesn't rely on a terminator. The
        // argument 10 is ticks per millisecond: 12345 ticks are 1234.5 ms, shown as 1,235.
        char16_t out[48];
        const int n = FormatFixedTicks(out, k.ticks, 10, k.precision, k.decimals);
        EXPECT_EQ(QStringView(out, n), QString::fromLatin1(k.text));
        // Seconds worked out from ticks the way the feed handlers do it.
        EXPECT_EQ(FormatFixedSeconds(double(k.ticks) / 1000.0 / 10, k.precision, k.decimals), QString::fromLatin1(k.text));
    }
}

TEST(NumberText, StripDecimals)
{
    DecimalSeparatorGuard point(u'.');
    EXPECT_EQ(StripDecimals("12.345"), QStringLiteral("12"));
    // A separator in first place is kept, since cutting there would leave nothing.
    EXPECT_EQ(StripDecimals(".5"), QStringLiteral(".5"));
    EXPECT_EQ(StripDecimals("12"), QStringLiteral("12"));
    // The newer guard takes over from the point guard, so a point no longer counts as a separator.
    DecimalSeparatorGuard comma(u',');
    EXPECT_EQ(StripDecimals("12,5"), QStringLiteral("12"));
    EXPECT_EQ(StripDecimals("12.5"), QStringLiteral("12.5"));
}

TEST(Geometry, RotatePoint)
{
    const double quarter = std::numbers::pi / 2;
    // A positive angle turns counter-clockwise on a y-down screen: right goes up.
    EXPECT_EQ(RotatePoint(10, 0, 0, 0, quarter), QPoint(0, -10));
    // The sine of the double nearest pi is tiny but not zero, so y must be rounded to the nearest
    // integer, not truncated.
    EXPECT_EQ(RotatePoint(15, 5, 5, 5, std::numbers::pi), QPoint(-5, 5));
    EXPECT_EQ(RotatePointAbout(QPoint(3, 4), QPoint(3, 4), 1.0), QPoint(3, 4));
    EXPECT_EQ(RotatePointAbout(QPoint(7, 2), QPoint(2, 2), quarter), QPoint(2, -3));
}

TEST(DateTime, UnixTimeAndParts)
{
    EXPECT_EQ(UnixTimeToDateTime(0), 25569.0);
    // One and a half days after the Unix epoch: 25569 + 1.5.
    EXPECT_EQ(UnixTimeToDateTime(86400 + 43200), 25570.5);

    const DateTimeParts zero = DecodeDateTime(0);
    EXPECT_EQ(zero.year, 1899);
    EXPECT_EQ(zero.month, 12);
    EXPECT_EQ(zero.day, 30);

    // The sign applies to the whole days only; the fraction still counts forward from midnight, so
    // .25 means six in the morning.
    const DateTimeParts before = DecodeDateTime(-1.25); // 29 Dec 1899, 06:00
    EXPECT_EQ(before.day, 29);
    EXPECT_EQ(before.hour, 6);

    const DateTimeParts p = DecodeDateTime(45351.573266782405);
    EXPECT_EQ(p.year, 2024);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.hour, 13);
    EXPECT_EQ(p.minute, 45);
    EXPECT_EQ(p.second, 30);
    EXPECT_EQ(p.millisecond, 250);

    // A time that rounds up to midnight belongs to the next day.
    const DateTimeParts carry = DecodeDateTime(45000.9999999999);
    // The input is about 9 microseconds short of midnight, less than half a millisecond, so day 15
    // carries to 16.
    EXPECT_EQ(carry.day, 16);
    EXPECT_EQ(carry.hour, 0);

    double v = 0;
    ASSERT_TRUE(TryEncodeDateTime(p, v));
    // The tolerance is about 0.09 ms, tight enough to catch an error of one millisecond.
    EXPECT_NEAR(v, 45351.573266782405, 1e-9);
    ASSERT_TRUE(TryEncodeDateTime(before, v));
    EXPECT_DOUBLE_EQ(v, -1.25);
    EXPECT_FALSE(TryEncodeDateTime(DateTimeParts{2023, 2, 29, 0, 0, 0, 0}, v));
    EXPECT_FALSE(TryEncodeDateTime(DateTimeParts{2023, 1, 1, 24, 0, 0, 0}, v));

    const DateTimeParts bad = DecodeDateTime(std::nan(""));
    EXPECT_EQ(bad.year, 1899);
}

TEST(DateTime, QDateTimeRoundTrip)
{
    const QDateTime local(QDate(2023, 3, 15), QTime(12, 0, 0, 125));
    const double v = DateTimeFromQDateTime(local);
    EXPECT_NEAR(v, 45000.5 + 125.0 / 86400000.0, 1e-10);
    EXPECT_EQ(DateTimeToQDateTime(v), local);
    EXPECT_EQ(DateTimeToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(DateTimeFromQDateTime(QDateTime()), 0);

    const double now = DateTimeNow();
    const double today = DateTimeToday();
    EXPECT_EQ(std::floor(today), today);
    EXPECT_GE(now, today);
    EXPECT_LT(now - today, 1.0 + 1e-6);

    // The quick clock agrees with the full local-time conversion.
    for (int i = 0; i < 3; ++i) {
        // The quick reading must be taken between the two full conversions, or the bounds below
        // prove nothing.
        const double before = DateTimeFromQDateTime(QDateTime::currentDateTime());
        const double quick = DateTimeNow();
        const double after = DateTimeFromQDateTime(QDateTime::currentDateTime());
        EXPECT_GE(quick, before);
        EXPECT_LE(quick, after);
    }
}

} // namespace
