// The weather overlays' line colours against the chart: every colour of the
// program's graph palette, in the light theme and raised for the dark one,
// reads on the chart's white background and on its dark mode's black one.

#include "analysis/calc/DriveTimes.h"
#include "analysis/calc/SeriesStyle.h"
#include "model/DisplayState.h"
#include "model/Globals.h"

#include <gtest/gtest.h>

namespace {

TEST(LineColors, EveryPaletteColourReadsOnWhiteAndOnBlack)
{
    BuildGraphColors(99, 0, 0, 1.0f);
    for (const bool dark : {false, true}) {
        for (int i = 0; i < GraphColors.length(); ++i) {
            const TColor palette = dark ? LightenColor(GraphColors[i], 50) : GraphColors[i];
            const TColor line = graph::LineColorOnAnyBackground(palette);
            EXPECT_GE(ColorContrastRatio(line, clWhite), 3.0) << "colour " << i << (dark ? " dark" : "");
            EXPECT_GE(ColorContrastRatio(line, clBlack), 3.0) << "colour " << i << (dark ? " dark" : "");
        }
    }
    GraphColors.setLength(0);
}

TEST(LineColors, AColourThatReadsIsKeptAndAPaleOneKeepsItsHue)
{
    const TColor blue = RGBToColor(0x20, 0x60, 0xE0);
    EXPECT_EQ(graph::LineColorOnAnyBackground(blue), blue);
    // The palette's pale yellow: deepened, still yellow (red and green above blue).
    const TColor yellow = graph::LineColorOnAnyBackground(RGBToColor(0xFF, 0xF3, 0x00));
    EXPECT_NE(yellow, RGBToColor(0xFF, 0xF3, 0x00));
    EXPECT_GT(ColorRed(yellow), ColorBlue(yellow));
    EXPECT_GT(ColorGreen(yellow), ColorBlue(yellow));
    // Navy is too dark for the black background: paled.
    const TColor navy = RGBToColor(0, 0, 0x60);
    EXPECT_GE(ColorContrastRatio(graph::LineColorOnAnyBackground(navy), clBlack), 3.0);
    // A system colour code is drawn as the colour it stands for.
    EXPECT_GE(ColorContrastRatio(graph::LineColorOnAnyBackground(clWindow), clWhite), 3.0);
}

} // namespace
