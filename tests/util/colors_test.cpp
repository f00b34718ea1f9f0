/*
 * Checks colour arithmetic on Windows-style integers, where red is the lowest byte and blue the
 * third. The expected values are literals, so they also pin down how the conversions round and
 * clamp. The tests share one piece of state, the system colour resolver, which the last test
 * replaces and then resets.
 */
#include "util/Colors.h"

#include <gtest/gtest.h>

namespace {

TEST(Colors, ContrastTextColor)
{
    EXPECT_EQ(ContrastTextColor(clWhite, clWhite), clBlack);
    // Scaling black by a percentage leaves it black, so this pair needs white outright.
    EXPECT_EQ(ContrastTextColor(clBlack, clBlack), clWhite);
    EXPECT_EQ(ContrastTextColor(clWhite, clBlack), clBlack); // differs by 100: unchanged
    // Navy (about 12.5) and dark grey (about 25.1) are too close; dark background.
    EXPECT_EQ(ContrastTextColor(clNavy, 0x404040), 0x505050);
    // Light background and a light text: darkened by a quarter.
    EXPECT_EQ(ContrastTextColor(clYellow, 0xC8C8C8), 0x969696);
    // System colours are resolved first (window white, window text black).
    EXPECT_EQ(ContrastTextColor(clWindow, clWindow), clBlack);
    EXPECT_EQ(ContrastTextColor(clWindow, clWindowText), clBlack);
}

TEST(Colors, HsvAndHsl)
{
    // 360 / 60 gives sector 6, so a full turn has to be treated as hue 0; 400 also falls in sector
    // 6 but yields black.
    EXPECT_EQ(HSVToColor(360, 1, 100), HSVToColor(0, 1, 100));
    EXPECT_EQ(HSVToColor(0, 1, 100), clRed);
    EXPECT_EQ(HSVToColor(120, 1, 100), clLime);
    EXPECT_EQ(HSVToColor(240, 1, 100), clBlue);
    EXPECT_EQ(HSVToColor(77, 0, 50), 0x7F7F7F); // truncated: 127
    EXPECT_EQ(HSVToColor(400, 1, 100), clBlack); // sector outside 0..5
    EXPECT_EQ(HSVToColor(60, 0.5, 100), RGBToColor(255, 255, 127));

    EXPECT_EQ(HSLToColor(0, 0, 0.5f), 0x808080); // rounded: 127.5 to 128
    EXPECT_EQ(HSLToColor(0, 1, 0.5f), clRed);
    EXPECT_EQ(HSLToColor(1.0f / 3.0f, 1, 0.5f), clLime);
    EXPECT_EQ(HSLToColor(2.0f / 3.0f, 1, 0.25f), RGBToColor(0, 0, 128));
    EXPECT_EQ(HSLToColor(0.5f, 1, 0.75f), RGBToColor(128, 255, 255));
}

TEST(Colors, ShadesAndBrightness)
{
    EXPECT_EQ(LightenColor(0x808080, 100), clWhite);
    EXPECT_EQ(LightenColor(RGBToColor(10, 20, 30), 50), RGBToColor(15, 30, 45));
    EXPECT_EQ(DarkenColor(0x808080, 100), clBlack);
    EXPECT_EQ(DarkenColor(0x808080, 150), clBlack);
    // Halves go to the even neighbour, which is why one rounds up and the other down.
    EXPECT_EQ(DarkenColor(RGBToColor(10, 20, 30), 25), RGBToColor(8, 15, 22)); // 7.5 to 8, 22.5 to 22
    EXPECT_EQ(BrightenColor(clBlack, 10), 0x1A1A1A); // 25.5 rounds to 26
    EXPECT_EQ(BrightenColor(0xF0F0F0, 10), clWhite);

    EXPECT_DOUBLE_EQ(ColorBrightness(clBlack), 0);
    EXPECT_DOUBLE_EQ(ColorBrightness(clWhite), 100);
    // Red, green and blue weigh 1:2:1, so full green alone gives 50 and full red or blue 25.
    EXPECT_DOUBLE_EQ(ColorBrightness(clLime), 50);
    EXPECT_DOUBLE_EQ(ColorBrightness(clRed), 25);
    EXPECT_DOUBLE_EQ(ColorBrightness(clBlue), 25);
}

TEST(Colors, ValuesAndConversions)
{
    EXPECT_EQ(RGBToColor(0x12, 0x34, 0x56), 0x563412);
    EXPECT_EQ(ColorRed(0x563412), 0x12);
    EXPECT_EQ(ColorGreen(0x563412), 0x34);
    EXPECT_EQ(ColorBlue(0x563412), 0x56);
    // The top byte 0xFF marks a system colour and the low byte holds its index: -16777216 + 15.
    EXPECT_EQ(clBtnFace, -16777201); // as settings files store it
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0);
    EXPECT_EQ(ColorToRGB(clPurple), clPurple);
    EXPECT_EQ(Color32(clRed), 0xFFFF0000u);
    EXPECT_EQ(Color32(0x800080), 0xFF800080u);
    EXPECT_EQ(WinColor(0x80123456u), 0x563412);

    SetSystemColorResolver([](int index) -> TColor { return index == 5 ? 0x202020 : clBlack; });
    EXPECT_EQ(ColorToRGB(clWindow), 0x202020);
    // Null brings back the built-in colours; the contrast test also expects clWindow to be white.
    SetSystemColorResolver(nullptr);
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
}

} // namespace
