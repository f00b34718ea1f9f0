#pragma once
// How a results cell looks: background, text colour, font, frame and
// alignment from its column, its row's competitor, the writers' markers and
// the colour settings, and the text with the markers taken out. The view's
// delegate paints what this returns; nothing here draws.

#include "util/Colors.h"

#include <QString>

class TResultsGridModel;

enum class TCellAlign : unsigned char { Left, Center, Right };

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

// What the grid itself contributes.
struct TResultsPaintContext {
    const TResultsGridModel* Grid = nullptr;
    TColor GridColor = clWhite;   // the grid's background
    TColor GridFontColor = clBlack;
    bool ShadeRows = false;       // "Shade Rows"
    bool CarColorRows = false;    // "Car Color Rows"
    bool HeatMap = false;         // "Heat Map"
};

// A data cell (row 1…).
TCellStyle ColorizeResultsCell(const TResultsPaintContext& context, int col, int row);
// A title cell (row 0).
TCellStyle ColorizeTitleCell(const TResultsPaintContext& context, int col);

// The car number of a row as the colouring reads it: the "Nr" column's text
// (column 2 without one) with its first "K" and first "C" removed, trimmed.
QString RowCarNumber(const TResultsGridModel& grid, int row);

// The heat-map colour of a percentage (HeatMap steps).
TColor HeatMapColor(double percent);

// Fills HeatMap with the fourteen fixed steps.
void FillHeatMap();
