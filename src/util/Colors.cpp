/*
 * Converts colours between the 0x00BBGGRR value and other models, and makes them lighter, darker
 * or contrasting. System colours become plain RGB in ColorToRGB through a replaceable resolver;
 * Color32 and ContrastTextColor call it themselves. The lighten, brighten, darken and brightness
 * functions read the three low bytes as they stand, so a system colour must be resolved before it
 * reaches them. Channels are clamped to 0..255 in those shifts, but cut to their low byte in the
 * HSV and HSL conversions.
 */
#include "util/Colors.h"

#include "util/NumberText.h"

#include <atomic>
#include <cmath>

namespace {

// The Windows 10 default system colours, as 0x00BBGGRR.
constexpr TColor kDefaultSystemColors[31] = {
    0xC8C8C8, // scroll bar
    0x000000, // desktop
    0xD1B499, // active caption
    0xDBCDBF, // inactive caption
    0xF0F0F0, // menu
    0xFFFFFF, // window
    0x646464, // window frame
    0x000000, // menu text
    0x000000, // window text
    0x000000, // caption text
    0xB4B4B4, // active border
    0xFCF7F4, // inactive border
    0xABABAB, // application work space
    0xD77800, // highlight
    0xFFFFFF, // highlight text
    0xF0F0F0, // button face
    0xA0A0A0, // button shadow
    0x6D6D6D, // grey text
    0x000000, // button text
    0x000000, // inactive caption text
    0xFFFFFF, // button highlight
    0x696969, // 3-D dark shadow
    0xE3E3E3, // 3-D light
    0x000000, // tooltip text
    0xE1FFFF, // tooltip background
    0x000000, // (unused index)
    0xCC6600, // hot-tracked item
    0xEAD1B9, // active caption gradient
    0xF2E4D7, // inactive caption gradient
    0xFF9933, // menu highlight
    0xF0F0F0, // menu bar
};

// ColorToRGB can pass an index up to 255; those past the table's end give black.
TColor defaultSystemColor(int index)
{
    return (index >= 0 && index < 31) ? kDefaultSystemColors[index] : clBlack;
}

// Holds a callable function at all times, because SetSystemColorResolver turns null into the
// default table.
std::atomic<SystemColorResolver> g_resolver{&defaultSystemColor};

int clampChannel(double value)
{
    // Written as a negated test so that NaN, which fails every comparison, gives 0 too.
    if (!(value > 0))
        return 0;
    if (value > 255)
        return 255;
    return int(value);
}

// Rounded, then limited to one byte.
int roundedChannel(double value)
{
    return clampChannel(RoundHalfEven(value));
}

// Truncated and kept to its low byte, as a channel of HSVToColor.
int truncatedByte(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Wraps instead of clamping: 300 becomes 44.
    return int(FloatToInt64(value) & 0xFF);
}

// One channel along the hue circle: it rises from p to q in the first sixth, holds q up to one
// half and is back at p by two thirds. With p 0, q 1 and h 1/12 the result is 0.5.
double hueToRgb(double p, double q, double h)
{
    // Callers shift the hue by a third either way, so it is wrapped first: -1/3 becomes 2/3.
    h -= std::floor(h);
    if (6.0 * h < 1.0)
        return p + (q - p) * 6.0 * h;
    if (2.0 * h < 1.0)
        return q;
    if (3.0 * h < 2.0)
        return p + (q - p) * (2.0 / 3.0 - h) * 6.0;
    return p;
}

int hslChannel(double value)
{
    const double r = RoundHalfEven(value * 255.0);
    if (!std::isfinite(r))
        return 0;
    return int(FloatToInt64(r) & 0xFF);
}

} // namespace

void SetSystemColorResolver(SystemColorResolver resolver)
{
    g_resolver.store(resolver ? resolver : &defaultSystemColor);
}

TColor ColorToRGB(TColor color)
{
    // The 0xFF top byte makes a system colour negative; clNone and clDefault are positive and pass
    // through unchanged.
    if (color < 0)
        return g_resolver.load()(color & 0xFF) & 0xFFFFFF;
    return color;
}

uint32_t Color32(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    // Red and blue change places: clRed, 0x0000FF, becomes 0xFFFF0000.
    return 0xFF000000u | (uint32_t(ColorRed(rgb)) << 16) | (uint32_t(ColorGreen(rgb)) << 8)
           | uint32_t(ColorBlue(rgb));
}

TColor WinColor(uint32_t argb)
{
    return RGBToColor(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF));
}

TColor HSVToColor(double hue, double saturation, double value)
{
    if (saturation == 0) {
        const int grey = truncatedByte(value / 100.0 * 255.0);
        return RGBToColor(grey, grey, grey);
    }
    // 360 would otherwise fall into sector 6 and come out black.
    if (hue == 360)
        hue = 0;
    // Hue 90 at saturation 1 and value 100 gives sector 1, f 0.5 and q 50, hence red 127, green
    // 255, blue 0.
    const double sector = std::trunc(hue / 60.0);
    const double f = hue / 60.0 - sector;
    const double p = value * (1.0 - saturation);
    const double q = value * (1.0 - saturation * f);
    const double t = value * (1.0 - saturation * (1.0 - f));
    double r = 0, g = 0, b = 0;
    // A sector that is not finite cannot be cast to int, so it takes the black default branch.
    switch (std::isfinite(sector) ? int(sector) : -1) {
    case 0: r = value; g = t; b = p; break;
    case 1: r = q; g = value; b = p; break;
    case 2: r = p; g = value; b = t; break;
    case 3: r = p; g = q; b = value; break;
    case 4: r = t; g = p; b = value; break;
    case 5: r = value; g = p; b = q; break;
    default: return clBlack;
    }
    return RGBToColor(truncatedByte(r / 100.0 * 255.0), truncatedByte(g / 100.0 * 255.0),
                      truncatedByte(b / 100.0 * 255.0));
}

TColor HSLToColor(float hue, float saturation, float lightness)
{
    const double h = hue;
    const double s = saturation;
    const double l = lightness;
    if (s == 0) {
        const int grey = hslChannel(l);
        return RGBToColor(grey, grey, grey);
    }
    // q is the highest and p the lowest channel, with the lightness midway: l 0.5 and s 1 give 1
    // and 0.
    const double q = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
    const double p = 2.0 * l - q;
    return RGBToColor(hslChannel(hueToRgb(p, q, h + 1.0 / 3.0)), hslChannel(hueToRgb(p, q, h)),
                      hslChannel(hueToRgb(p, q, h - 1.0 / 3.0)));
}

TColor LightenColor(TColor color, int percent)
{
    // Proportional to the channel: 100 at 25 percent becomes 125, while 0 stays 0.
    auto channel = [percent](int c) { return roundedChannel(c + c * double(percent) / 100.0); };
    return RGBToColor(channel(ColorRed(color)), channel(ColorGreen(color)), channel(ColorBlue(color)));
}

TColor BrightenColor(TColor color, int percent)
{
    // A fixed step for each channel, so black brightens as well: 20 percent adds 51.
    const double step = double(percent) / 100.0 * 255.0;
    auto channel = [step](int c) { return roundedChannel(c + step); };
    return RGBToColor(channel(ColorRed(color)), channel(ColorGreen(color)), channel(ColorBlue(color)));
}

TColor DarkenColor(TColor color, int percent)
{
    auto channel = [percent](int c) { return roundedChannel(c - c * double(percent) / 100.0); };
    return RGBToColor(channel(ColorRed(color)), channel(ColorGreen(color)), channel(ColorBlue(color)));
}

double ColorBrightness(TColor color)
{
    return (ColorRed(color) + 2.0 * ColorGreen(color) + ColorBlue(color)) / 4.0 * 100.0 / 255.0;
}

TColor ContrastTextColor(TColor background, TColor text)
{
    const TColor back = ColorToRGB(background);
    const TColor fore = ColorToRGB(text);
    const double backBrightness = ColorBrightness(back);
    if (std::fabs(backBrightness - ColorBrightness(fore)) >= 51)
        return fore;
    // Lightening works by proportion and would leave black as it is, hence the swap to white.
    if (backBrightness < 50)
        return (fore & 0xFFFFFF) == clBlack ? clWhite : LightenColor(fore, 25);
    // White darkened by 25 percent would still be a light 191, so it becomes black.
    return (fore & 0xFFFFFF) == clWhite ? clBlack : DarkenColor(fore, 25);
}
