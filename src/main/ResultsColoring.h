#pragma once
// How a results cell looks: background, text colour, font, frame and
// alignment from its column, its row's competitor, the writers' markers and
// the colour settings, and the text with the markers taken out. The view's
// delegate paints what this returns; nothing here draws.

#include "util/CellStyle.h"
#include "util/Colors.h"

#include <QString>

class TResultsGridModel;
namespace lv {
class StringGridModel;
}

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

// What the live-sections and fastest-splits grids contribute.
struct TSectionsPaintContext {
    const lv::StringGridModel* Grid = nullptr;
    // The live-sections grid: its titles decide the fastest splits' last row.
    const lv::StringGridModel* LiveSections = nullptr;
    bool FastestSplits = false;   // Grid is the fastest-splits grid
    TColor GridColor = clWhite;
    TColor GridFontColor = clBlack;
    TColor WindowColor = clWhite;
    bool ShadeRows = false;
    bool CarColorRows = false;
    bool GridBorders = false;     // a silver line down each cell's right edge
    bool VsBestSplits = false;    // "Delta vs BestSplits"
    bool VsBestLap = false;       // "Delta vs Best Lap"
    bool VsP1Lap = false;         // "Delta vs P1 Lap"
    bool VsSessionOptimal = false; // "vs Session Optimal"
};

struct TSectionsCellStyle {
    TCellStyle Style;
    bool RightEdgeLine = false;
};

// A data cell (row 1…) of the live-sections or fastest-splits grid.
TSectionsCellStyle ColorizeSectionsCell(const TSectionsPaintContext& context, int col, int row);

// The car number of a row as the colouring reads it: the "Nr" column's text
// (column 2 without one) with its first "K" and first "C" removed, trimmed.
QString RowCarNumber(const TResultsGridModel& grid, int row);
// The same for a row of the live-sections or fastest-splits grid.
QString RowCarNumber(const lv::StringGridModel& grid, int row);

// Where a car number stands in a team-car list ("7,12,3"): the team car is
// the first, the others are highlighted.
enum class TTeamCarRole { None, First, Other };
TTeamCarRole TeamCarRole(const QString& teamCars, const QString& number);

// The heat-map colour of a percentage (HeatMap steps).
TColor HeatMapColor(double percent);

// Fills HeatMap with the fourteen fixed steps.
void FillHeatMap();
