#pragma once
// How one grid cell looks, as the results colouring and the windows' own
// cell colouring return it; the grid's delegate paints it.

#include "grid/ColumnKeys.h"
#include "util/Colors.h"

#include <QString>

// The grid places text as the column registry says.
using TCellAlign = TColumnAlign;

struct TCellStyle {
    TColor Brush = clWhite;
    TColor FontColor = clBlack;
    bool Bold = false;
    bool Italic = false;
    int GrowPoints = 0;           // added to the grid's font size
    TCellAlign Align = TCellAlign::Right;
    bool Frame = false;           // outline in Pen
    TColor Pen = clBlack;
    int PenWidth = 1;
    QString Text;                 // markers removed
};
