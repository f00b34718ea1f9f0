#pragma once
// Colour values and colour arithmetic. A colour is the Windows 32-bit value
// 0x00BBGGRR (red in the lowest byte), signed so that settings files keep their
// decimal numbers; system colours have the top byte 0xFF and the system colour
// index in the lowest byte. No QtGui here: windows turn a colour into a QColor
// through Color32 (0xAARRGGBB, the layout of QRgb).

#include <cstdint>

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;

// System colours: 0xFF000000 plus the system colour index.
inline constexpr TColor clSystemColor = TColor(0xFF000000u);
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;
inline constexpr TColor clGradientActiveCaption = clSystemColor | 27;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
inline constexpr TColor clMenuHighlight = clSystemColor | 29;
inline constexpr TColor clMenuBar = clSystemColor | 30;

// "No colour" and "the control's default colour" markers.
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

constexpr TColor RGBToColor(int red, int green, int blue)
{
    return TColor((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int ColorRed(TColor color)
{
    return color & 0xFF;
}
constexpr int ColorGreen(TColor color)
{
    return (color >> 8) & 0xFF;
}
constexpr int ColorBlue(TColor color)
{
    return (color >> 16) & 0xFF;
}

// The current RGB value of a system colour index (0..30). The window layer can
// install the theme's palette; until then the Windows defaults are used.
using SystemColorResolver = TColor (*)(int index);
void SetSystemColorResolver(SystemColorResolver resolver);

// A system colour resolved to plain RGB; any other value unchanged.
TColor ColorToRGB(TColor color);
// Opaque 0xAARRGGBB (system colours resolved), and back with the alpha dropped.
uint32_t Color32(TColor color);
TColor WinColor(uint32_t argb);

// Hue in degrees, saturation 0–1, value 0–100.
TColor HSVToColor(double hue, double saturation, double value);
// Hue, saturation and lightness 0–1.
TColor HSLToColor(float hue, float saturation, float lightness);

// Each channel c becomes round(c + c × percent / 100), at most 255.
TColor LightenColor(TColor color, int percent);
// Each channel c becomes round(c + percent / 100 × 255), at most 255.
TColor BrightenColor(TColor color, int percent);
// Each channel c becomes round(c − c × percent / 100), at least 0.
TColor DarkenColor(TColor color, int percent);
// (red + 2 × green + blue) / 4 × 100 / 255: black 0, white 100, green 50.
double ColorBrightness(TColor color);

// The text colour when it stands out from the background (brightness differs by
// 51 or more); otherwise lightened on a dark background and darkened on a light
// one, black and white turning into each other.
TColor ContrastTextColor(TColor background, TColor text);
