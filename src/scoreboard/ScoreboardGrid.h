#pragma once
// From the board's table to its grids, without widgets: where each ordered
// row goes (one grid, or the two grids of road-course qualifying), the text of
// each cell by its column code, and the style and marker of each painted cell.
// The window applies the plan to its string grids and its delegate paints the
// style, so all of it is tested without a window.

#include "scoreboard/ScoreboardTable.h"
#include "util/Colors.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A column code resolved once per fill: the field it reads and how it is written.
enum class TSbCellKind : uint8_t {
    Unknown,  // names no field: the cell is left as it is
    Pos,      // the place in the current order
    Text,     // "CK", "Nr", "Name": the value
    Rank,     // "OR", "QRank": empty from 99999 on
    Number,   // decimal
    P,        // decimal, "*" for a car that gained a place
    Time,     // ticks as time, empty for 0 and ±3599999
    TimeOrSpeed, // as Time, or a speed with "ShowAsSpeed"
    GapText,  // text, empty for "0.000"
    Elapsed,  // time of day of the session, empty from 0 down
    Stint,    // time without decimals
    Speed,    // fixed-point, empty from 0 down
    Other,    // the value as text
};

struct TSbColumn {
    QString Code;
    int Field = -1;
    TSbCellKind Kind = TSbCellKind::Unknown;
};
TSbColumn ScoreboardColumn(const QString& code);

struct TSbCellContext {
    const TSessionInfo* Session = nullptr;
    const ArrayOfCompetitors* Competitors = nullptr;
    bool ShowMinutes = false;
    bool ShowAsSpeed = false;
    int TopRow = 0;
};

// The text of one cell; nothing when the cell is to be left as it is.
std::optional<QString> ScoreboardCellText(const TSbColumn& column, const TSbRow& row, int recordNumber,
                                          const TSbCellContext& context);

// ---- placing the rows -----------------------------------------------------------------------

struct TSbGridInput {
    const TScoreboardTable* Table = nullptr;
    int TopRow = 0;
    bool Split = false;      // the two-grid qualifying layout is in force
    bool AutoDisplayMode = true;
    QString SessionCode;
    bool Grid2Visible = false;
    int Grid1Rows = 2;       // the main grid's row count before the fill
    int Grid2Rows = 2;
};

struct TSbPlace {
    int Grid = 0;     // 0 the main grid, 1 the second
    int Row = 0;      // grid row, 1…
    int Record = 0;   // place in the shown order, 1…
    int RowIndex = 0; // the table row
};

struct TSbGridPlan {
    int Rows1 = 2;
    int Rows2 = 2;
    bool ClearFirstRow = false; // the table is empty
    std::vector<TSbPlace> Places;
};

TSbGridPlan PlanScoreboardGrid(const TSbGridInput& in);

// The qualifying split: "Auto Display Mode", RunType "Q", Series "CORVA", not an oval.
bool ScoreboardSplit(const TSessionInfo& s, bool oval, bool autoDisplayMode);

// ---- painting -------------------------------------------------------------------------------

enum class TSbAlign : uint8_t { Right, Left, CenterTop, PositionRight };
enum class TSbMarker : uint8_t { None, Circle, Arrow, Square };

struct TSbPaintInput {
    QString Title;  // the column's code
    QString Text;   // the cell's text
    int Row = 1;
    int NrColumn = -1;
    const TCompetitorInfo* Car = nullptr; // the row's car, none when unknown
    const TCompetitorInfo* Leader = nullptr; // DisplayOrder[1]
    const TSessionInfo* Session = nullptr;
    bool Oval = false;
    bool Split = false;
    QString LatestElapsedCar;

    TColor GridColor = clWhite;
    TColor FontColor = clBlack;
    bool ShadeRows = true;
    int RowsToShade = 1;
    TColor ShadedColor = clSilver;
    QString TeamCars;
    TColor TeamCarColor = 0xFF00FF;
    TColor HighlightColor = clYellow;
    TColor DefaultCarColor = 0;
    TColor AlternateTireColor = clYellow;
    int64_t HoldTime = 0; // ticks
};

struct TSbCellStyle {
    bool Paint = true;
    TColor Background = clWhite;
    TColor Font = clBlack;
    TSbAlign Align = TSbAlign::Right;
    QString Text;
    TSbMarker Marker = TSbMarker::None;
    TColor MarkerColor = clLime;
    TColor MarkerPen = clBlack;
    bool PitMarker = false; // a blue circle with "P"
    bool Picture = false;   // the "Engine" picture, when it exists
};

TSbCellStyle ScoreboardCellStyle(const TSbPaintInput& in);

// The track-status colour of a car's position marker.
TColor ScoreboardStatusColor(const QString& trackStatus);

// The "Engine" picture of a text: ProgramFolder + "images/" + the cleaned
// name + ".png"; empty for an empty text or one that would leave the folder.
QString ScoreboardEnginePicture(const QString& text);

// The board's default codes for a session (one grid, or the two-grid layout).
QStringList ScoreboardDefaultCodes(const TSessionInfo& s, bool oval, bool split);
