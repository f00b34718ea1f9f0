#pragma once
// The one registry of results-grid column keys. A column's key is the text of
// its title; each exact key has its writer, its default-width sample and its
// alignment here, and the pattern keys (n-th fastest lap, lap n, section
// names, ...) follow in the order in which titles are tried against them.
// The results grid, the scoreboards, the column editor and the exports all
// read this table.

#include "grid/CellWriters.h"
#include "util/CellStyle.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>

// How the view places a cell's text (the cell painters' own alignment);
// Right is the grid's common ending.
using TColumnAlign = TCellAlign;

// How the results grid colours a column's cells (beyond rows, team cars and
// car colours, which every column shares).
enum class TColumnColor : uint8_t {
    Plain,
    Tire,        // the compound's colours
    Position,    // "-", "+", "*" markers
    Name,        // inverted while the car's last crossing is recent
    Contrast,    // left aligned, text contrasting with the row
    FuelUsed,    // against the fuel capacity
    Nr,          // the car's colours, "C" and "K" markers
    Status,
    ThisPit,
    LST,
    Lapped,      // the lapped-car colour
    LTR,
    Imp,
    PPlus,
    Proj,
    ElapsedTime,
};

struct TColumnKey {
    QStringView Key;          // the title text, compared case-sensitively
    TCellWriter Writer;
    // A text whose width plus 5 pixels plus the cell margin is the column's
    // width; empty for the grid's default sample (DefaultWidthSample).
    QStringView WidthSample;
    TColumnAlign Align;
    TColumnColor Color = TColumnColor::Plain;
    bool Picture = false; // the writer may draw a logo in place of the text
};

enum class TPatternKind : uint8_t {
    NthFastestLap,       // contains "FTime": "3rdFTime"
    LapN,                // contains "LAP_": "LAP_12"
    LapRankN,            // contains "LRank_"
    QualifyingLapRankN,  // contains "QRank_"
    TopLapsAverage,      // contains "TOP_": "TOP_5" or "TOP_10%"
    SectionName,         // a track section's name
    BestLapSection,      // "BL_" and a section name
    BestLapSectionDelta, // "BLD_" and a section name
    BestSection,         // "BS_" and a section name
    BestSectionDelta,    // "BSD_" and a section name
};

struct TColumnPattern {
    TPatternKind Kind;
    QStringView Marker; // the text that selects it; empty for a bare section name
    TCellWriter Writer;
};

// Exact keys in the order in which titles are compared with them.
std::span<const TColumnKey> ColumnKeys();
// Pattern keys in the order in which they are tried after the exact keys.
std::span<const TColumnPattern> ColumnPatterns();

const TColumnKey* FindColumnKey(QStringView title);

// The keys the column editor offers, in their order; the extras only when not
// editing for Load Settings. Every one of them has a writer.
std::span<const char* const> ColumnEditorKeys();
std::span<const char* const> ColumnEditorExtraKeys();

// The grid's default width sample: "0:00." and resultsDigits zeros.
QString DefaultWidthSample(int32_t resultsDigits);

// A title resolved to its writer once, so that refreshing a cell costs no
// text matching. Section patterns depend on the track: bind again after the
// track's sections change.
struct TColumnBinding {
    TCellWriter Writer = nullptr; // none: the cell is written empty
    const TColumnKey* Key = nullptr;
    bool IsPattern = false;
    TPatternKind Pattern = TPatternKind::NthFastestLap;
    int32_t Number = 0;
    // TOP_ with "%": the count comes from this share of the competitor's laps.
    bool PercentOfLaps = false;
    double Percent = 0;
};

TColumnBinding BindColumn(QStringView title);

// Writes one cell through its binding; false when the writer failed (the
// cell is then empty).
bool WriteCell(const TColumnBinding& binding, TGridCell& cell, const TCompetitorInfo& competitor,
               const TSessionInfo& session, const TResultsOptions& options);
