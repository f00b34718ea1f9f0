#pragma once
// Which competitor each results row shows, in the order the options ask
// (overall, QRank+, non-tow rank, QRank), with the class filter. No widgets:
// the results grid, the scoreboards and the exports share it. The function
// reads the model only; the few repairs the order needs are handed back and
// applied by ApplyRowOrderRepairs, so a window never writes while it draws.

#include "model/Records.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

enum class TRowOrderMode : uint8_t { Overall, QRankPlus, NonTowRank, QRank };

struct TRowOrderInput {
    TRowOrderMode Mode = TRowOrderMode::Overall;
    const ArrayOfCompetitors* Competitors = nullptr;
    const TArrayOfScoreboard* Order = nullptr;      // the display order, positions 1…
    const TArrayOfScoreboard* Qualifying = nullptr; // scoreboard 1
    const TArrayOfScoreboard* NonTow = nullptr;     // scoreboard 3
    int QRankLap = -1;
    // The class filter; empty: every class shows.
    std::function<bool(const TCompetitorInfo&)> ClassShown;
    // The improvement list is wanted (an "Imp" column shows).
    bool Improvements = false;
};

struct TRowOp {
    int Row;
    int32_t CompetitorIndex; // -1: the row is cleared
};

struct TRowOrder {
    std::vector<TRowOp> Ops; // in the order the rows are written
    int LastRow = 0;         // the last row counted
    bool CountRows = true;   // false: the grid keeps its row count (QRank+)
    int OnTrack = 0;         // active cars met on the way
    // Repairs: a qualifying rank for a car that had none, a display-order
    // entry for a position whose car moved, and a rebuild of the order when no
    // car holds a position.
    std::vector<std::pair<int32_t, int32_t>> QualifyingRankFixes; // (competitor, rank)
    std::vector<std::pair<int32_t, int32_t>> OrderRepairs;        // (position, competitor)
    bool RebuildOrder = false;
    bool QRankLapMissing = false; // QRank+ asked without a lap: the option goes off
    std::vector<int32_t> ImprovementList; // sorted start position minus rank
};

// sortScoreboard: "Sort Scoreboard" is checked (a lost position rebuilds the order).
TRowOrder BuildResultRowOrder(const TRowOrderInput& input, bool sortScoreboard);

// Applies the repairs to the display set and the order it shares storage with.
void ApplyRowOrderRepairs(const TRowOrder& order, ArrayOfCompetitors& competitors, TArrayOfScoreboard& displayOrder);

// The cars in the pit lane (scoreboard 7) by number: numbers of up to four
// characters that start with a digit.
QStringList PitLaneCarNumbers(const TArrayOfScoreboard& lane, const ArrayOfCompetitors& competitors);
