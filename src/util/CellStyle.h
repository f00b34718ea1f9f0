#pragma once
// How one grid cell looks: the windows' cell colouring returns it, widget-free,
// and one painter draws it (shell/CellPainter.h).

#include "util/Colors.h"

#include <QChar>
#include <QString>

#include <cstdint>

// Where a cell's text sits; the results grid's column registry uses the same values.
enum class TCellAlign : uint8_t { Right, Left, Center };

struct TCellStyle {
    bool Drawn = true;            // false: the cell is left to the grid's own drawing
    TColor Brush = clWhite;
    TColor FontColor = clBlack;
    bool Bold = false;
    bool Italic = false;
    int GrowPoints = 0;           // added to the grid's font size
    TCellAlign Align = TCellAlign::Right;
    bool Frame = false;           // outline in Pen
    TColor Pen = clBlack;
    int PenWidth = 1;
    bool FocusFrame = false;      // a dotted outline in the highlight colour (the selected cell)
    QString Text;                 // markers removed
};

// The colours of a one-letter flag or status text: G lime, K white on black,
// R white on red, Y yellow; P keeps the brush and takes pFont as its text
// colour, as the windows show it in different reds. Other letters change nothing.
void FlagLetterColors(QChar letter, TColor pFont, TColor& brush, TColor& font);
