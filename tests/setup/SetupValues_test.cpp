// The setup window's conversions and its list of recent servers, without widgets.

#include "setup/SetupValues.h"

#include "util/NumberText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SetupValues, SecondsBoxesRoundHalvesToEvenAndRefuseWhatIsNoTick)
{
    // There is no fixture here, so the test sets the separator itself; otherwise "2.5" and the
    // refused "1,5" would depend on the locale or on an earlier test.
    SetDecimalSeparator(QLatin1Char('.'));
    struct Case {
        const char* Text;
        int32_t Resolution;
        // Empty means the text was refused; 0 is a real tick count, as "0.0005" shows.
        std::optional<int32_t> Ticks;
    };
    // Ticks are seconds × 1000 × Resolution: 2.5 at 10 gives 25000, and 214748.3647 at 10 gives
    // 2147483647.
    const Case cases[] = {
        {"2.5", 10, 25000},
        {"2.5", 1, 2500},
        {" 70 ", 1, 70000},
        {"0.0005", 1, 0},       // 0.5 ticks: to the even neighbour
        {"0.0015", 1, 2},       // 1.5 ticks
        {"-1.5", 1, -1500},
        {"abc", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"1,5", 1, std::nullopt}, // the separator is the locale's
        {"0.0025", 1, 2},       // 2.5 ticks
        {"214748.3647", 10, 2147483647},   // the largest tick count fits...
        {"2147483.648", 1, std::nullopt},  // ...one above does not
        {"2147483.647", 1, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(SecondsToTicks(QString::fromLatin1(c.Text), c.Resolution), c.Ticks);
    }
    // The highlight time has no range test.
    EXPECT_EQ(SecondsToTicksDouble(QStringLiteral("3000000"), 1), 3000000000.0);

    // 25000 ticks / 10,000 = 2.5 s. SetupTimeDecimals gives the decimals one tick needs: three at
    // 1 ms, four at 0.1 ms.
    EXPECT_EQ(TicksToSecondsText(25000, 10, 3, 1), QStringLiteral("2.5"));
    EXPECT_EQ(TicksToSecondsText(120000, 1, 6, SetupTimeDecimals(1)), QStringLiteral("120.000"));
    EXPECT_EQ(TicksToSecondsText(700000, 10, 6, SetupTimeDecimals(10)), QStringLiteral("70.0000"));
}

// An empty result means the setting stays; zero, blanks and non-numbers give it. Other whole
// numbers are clamped to 1 through MaxRowsToShade, so "-3" becomes 1.
TEST(SetupValues, RowsToGroupKeepsTheSettingForZeroAndEmpty)
{
    EXPECT_EQ(RowsToShadeFromText(u"0"), std::nullopt);
    EXPECT_EQ(RowsToShadeFromText(u""), std::nullopt);
    EXPECT_EQ(RowsToShadeFromText(u"  "), std::nullopt);
    EXPECT_EQ(RowsToShadeFromText(u"x"), std::nullopt);
    EXPECT_EQ(RowsToShadeFromText(u"-3"), 1);
    EXPECT_EQ(RowsToShadeFromText(u" 4 "), 4);
    // Beyond the range, and beyond 32 bits, the value is clamped rather than ignored.
    EXPECT_EQ(RowsToShadeFromText(u"1000"), MaxRowsToShade);
    EXPECT_EQ(RowsToShadeFromText(u"99999999999"), MaxRowsToShade);
    EXPECT_EQ(RowsToShadeFromText(u"-99999999999"), 1);
    // The exponent form does not count as a whole number, so it is ignored and not clamped as
    // "1000" is.
    EXPECT_EQ(RowsToShadeFromText(u"1e3"), std::nullopt);
}

// In the black and white cases the first colour alone decides: black gives white text and white
// gives black, whatever the second is.
TEST(SetupValues, LabelTextStandsOutFromItsColour)
{
    EXPECT_EQ(LabelTextColor(clBlack, clBlack), clWhite);
    EXPECT_EQ(LabelTextColor(clWhite, clWhite), clBlack);
    EXPECT_EQ(LabelTextColor(clWhite, clBlack), clBlack);
    EXPECT_EQ(LabelTextColor(clBlack, clWhite), clWhite);
    EXPECT_EQ(LabelTextColor(0x808080, 0x808080), clBlack); // brightness 50: light
}

TEST(SetupValues, AddressListCases)
{
    struct Case {
        const char* Name;
        QStringList Before;
        QString Text;
        QStringList After;
    };
    // Only an exact copy is taken out when an entry moves up, so "Host" stays below "HOST". Empty
    // lines go when an entry moves up, but an entry already on top leaves the list untouched.
    const Case cases[] = {
        {"new goes on top", {"10.0.0.1", "10.0.0.2"}, "10.0.0.3", {"10.0.0.3", "10.0.0.1", "10.0.0.2"}},
        {"top changes nothing", {"a", "", "b"}, "a", {"a", "", "b"}},
        {"third moves up, empty lines go", {"a", "", "c", "", "d"}, "c", {"c", "a", "d"}},
        {"case counts as present, not as a copy", {"a", "Host"}, "HOST", {"HOST", "a", "Host"}},
        {"an empty list", {}, "a", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // UpdateAddressList edits its argument in place, hence the copy of the constant case.
        QStringList list = c.Before;
        UpdateAddressList(list, c.Text);
        EXPECT_EQ(list, c.After);
    }
    QStringList list {"a", "Host", "b", "HOST"};
    // Removal ignores case and takes every match, here both "Host" and "HOST"; the return value
    // tells whether anything was removed.
    EXPECT_TRUE(RemoveAddress(list, QStringLiteral("host")));
    EXPECT_EQ(list, (QStringList {"a", "b"}));
    EXPECT_FALSE(RemoveAddress(list, QStringLiteral("c")));
}

TEST(SetupValues, AddressFileIsWindows1252WithCrLf)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ServerAddress.txt"));
    EXPECT_TRUE(ReadServerAddresses(file).isEmpty()) << "missing file: empty list";
    const QStringList list {QStringLiteral("r\u00E9seau"), QString(), QStringLiteral("127.0.0.1")};
    ASSERT_TRUE(WriteServerAddresses(file, list));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The accented letter is the single byte E9. Each entry, the last included, ends in CR LF, so
    // the empty entry is a bare CR LF and survives the reading back.
    EXPECT_EQ(f.readAll(), QByteArray("r\xE9seau\r\n\r\n127.0.0.1\r\n"));
    f.close();
    EXPECT_EQ(ReadServerAddresses(file), list);

    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Behind the mark EF BB BF the letter is the UTF-8 pair C3 A9, and the mark does not end up in
    // the first entry. A lone LF and a last line without an ending are accepted too.
    f.write("\xEF\xBB\xBFr\xC3\xA9seau\nb");
    f.close();
    EXPECT_EQ(ReadServerAddresses(file), (QStringList {QStringLiteral("r\u00E9seau"), QStringLiteral("b")}));
}

} // namespace

namespace {

TEST(SetupMapValues, OpacityRefreshAndGpsArithmetic)
{
    SetDecimalSeparator(QLatin1Char('.'));
    // Window opacity: blend value, blending only strictly between.
    EXPECT_EQ(MapBlendFromPercent(u"50"), 128);
    // 50 % of 255 is 127.5, rounded to 128. At 0 and 255 blending is off.
    EXPECT_TRUE(MapBlendOn(128));
    EXPECT_EQ(MapBlendFromPercent(u"0"), 0);
    EXPECT_FALSE(MapBlendOn(0));
    EXPECT_EQ(MapBlendFromPercent(u"100"), 255);
    EXPECT_FALSE(MapBlendOn(255));
    EXPECT_EQ(MapBlendFromPercent(u"101"), std::nullopt);
    EXPECT_EQ(MapBlendFromPercent(u"-1"), std::nullopt);
    EXPECT_EQ(MapBlendFromPercent(u"50.5"), std::nullopt) << "a whole percent";
    // Car opacity: not clamped.
    EXPECT_EQ(CarAlphaFromPercent(u"50"), 128);
    EXPECT_EQ(CarAlphaFromPercent(u"200"), 510);
    EXPECT_EQ(CarAlphaFromPercent(u"x"), std::nullopt);
    // Refresh: rounded, halves to even; below 1 ms refused.
    EXPECT_EQ(MapRefreshFromText(u"50"), 50);
    EXPECT_EQ(MapRefreshFromText(u"2.5"), 2);
    EXPECT_EQ(MapRefreshFromText(u"0"), std::nullopt);
    // 0.4 rounds to 0 and is therefore below the 1 ms minimum.
    EXPECT_EQ(MapRefreshFromText(u"0.4"), std::nullopt);
    EXPECT_EQ(MapRefreshFromText(u""), std::nullopt);
    // GPS.
    EXPECT_EQ(LatitudeScaleOrDefault(0), 111320.0);
    EXPECT_EQ(LatitudeScaleOrDefault(-5), 111320.0);
    EXPECT_EQ(LatitudeScaleOrDefault(112300), 112300.0);
    TGpsValues v;
    // The rotation is held in radians and shown in degrees. One step up adds 0.01 radians, about
    // 0.573 degrees, so 90 becomes 90.573.
    v.RotationAdjustment = 90.0 / 180.0 * 3.14159265358979323846;
    EXPECT_TRUE(NudgeGps(v, TGpsBox::Rotation, TGpsArrow::Up, false));
    EXPECT_EQ(GpsNumberText(v.RotationAdjustment * 180.0 / 3.14159265358979323846), QStringLiteral("90.5729577951308"));
    // False means that nothing changed: Left does nothing in the rotation box, nor does Up in the
    // map rotation box.
    EXPECT_FALSE(NudgeGps(v, TGpsBox::Rotation, TGpsArrow::Left, false));
    EXPECT_FALSE(NudgeGps(v, TGpsBox::MapRotation, TGpsArrow::Up, true));
    v.SFLongitude = -86.0;
    // The arrow picks the axis, not the box: Right in the latitude box moves the longitude. The
    // last argument selects the step, here 0.00001 degrees.
    EXPECT_TRUE(NudgeGps(v, TGpsBox::SFLatitude, TGpsArrow::Right, true));
    EXPECT_DOUBLE_EQ(v.SFLongitude, -86.0 + 0.00001);
    v.LongitudeScale = 86300;
    v.LatitudeScale = 112300;
    // The scales cross over in the same way: Down lowers the latitude scale from the longitude
    // box, by 1000 with the flag set, and Left lowers the longitude scale by 100 without it.
    EXPECT_TRUE(NudgeGps(v, TGpsBox::LongitudeScale, TGpsArrow::Down, true));
    EXPECT_EQ(v.LatitudeScale, 111300.0);
    EXPECT_TRUE(NudgeGps(v, TGpsBox::LatitudeScale, TGpsArrow::Left, false));
    EXPECT_EQ(v.LongitudeScale, 86200.0);
}

} // namespace
