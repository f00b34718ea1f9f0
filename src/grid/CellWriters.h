#pragma once
// The cell writers of the results grid: one function per column key that
// turns a competitor and the session into the cell's text (with its markers)
// or picture. Writers only read the model. ColumnKeys.h maps titles to them.

#include "grid/GridCell.h"
#include "grid/ResultsOptions.h"
#include "model/Records.h"

#include <cstdint>

struct TCellArgs {
    // LiveSessionInfo, or the frozen session of a replay being shown.
    const TSessionInfo& Session;
    const TResultsOptions& Options;
    // The number taken from a pattern key (lap, count, qualifying lap), or
    // the section index of a section key.
    int32_t Number = 0;
};

// Returns false when the value cannot be computed (an on-track position
// without a car, a gap beyond 32 bits); the cell is then left empty and the
// caller reports the column.
using TCellWriter = bool (*)(TGridCell& cell, const TCompetitorInfo& competitor,
                             const TCellArgs& args);

#define LV_CELL_WRITERS(X)                                                                   \
    /* identity, position and entry */                                                       \
    X(WriteCKCell) X(WritePCell) X(WritePRCell) X(WriteNrCell) X(WriteNameCell)              \
    X(WriteCLASSCell) X(WriteBPCell) X(WriteORCell) X(WriteStCell) X(WriteLedCell)           \
    X(WriteImpCell) X(WriteMKRCell) X(WriteStatusCell) X(WriteTeamCell) X(WriteSponsorCell)  \
    X(WriteMakeCell) X(WriteEngineCell) X(WriteChassisCell) X(WriteAeroCell)                 \
    X(WriteTireSupplierCell) X(WriteLicenseCell) X(WriteDriverIDCell) X(WriteDriverFLCell)   \
    X(WriteDriverFLTimeCell) X(WritePTSCell) X(WriteEntrantPTSCell) X(WriteChassisPTSCell)   \
    X(WriteEnginePTSCell) X(WritePassesCell)                                                 \
    /* laps, lap times, speeds and lap ranks */                                              \
    X(WriteFLCell) X(WriteLapsCell) X(WriteL2GCell) X(WriteMaxLCell) X(WriteLapsDownCell)    \
    X(WriteLastTimeCell) X(WriteFastTimeCell) X(WriteBestTimeCell) X(WritePTimeCell)         \
    X(WriteDeltaFLTCell) X(WriteDeltaPTCell) X(WriteOptimalCell) X(WriteBRollLapCell)        \
    X(WriteRollAvgCell) X(WriteBestSpeedCell) X(WriteLastSpeedCell) X(WritePaceCell)         \
    X(WriteSecondFTimeCell) X(WriteNthFastestLapCell) X(WriteLapNCell) X(WriteLapRankNCell)  \
    X(WriteTopLapsAverageCell) X(WriteNTFLapCell) X(WriteNTFTimeCell) X(WriteNTFSpeedCell)   \
    X(WriteNTRCell) X(WriteLLRCell) X(WriteTopSpeedCell) X(WriteLastTrapCell)                \
    X(WriteFTwoACell) X(WriteFTwOTCell) X(WriteFTwoOTCell) X(WriteElapsedTimeCell)           \
    X(WriteTODCell) X(WriteLTRCell)                                                          \
    /* gaps and differences */                                                               \
    X(WriteGapCell) X(WriteCLSGapCell) X(WriteDiffCell) X(WriteCLSDiffCell)                  \
    X(WriteGapSPDCell) X(WriteDiffSPDCell) X(WriteGapOnTrackCell) X(WriteGapToNextCell)      \
    X(WriteGap2UsCell) X(WriteTrackGap2UsCell) X(WriteBehindUsCell) X(WriteAheadUsCell)      \
    X(WriteL2PassCell) X(WriteTowFLCell) X(WriteTowLLCell)                                   \
    /* pit stops, stints, tyres, fuel and hybrid */                                          \
    X(WritePitsCell) X(WriteLPitCell) X(WriteLSPCell) X(WriteLSPMAXCell) X(WriteLSPMAXGCell) \
    X(WriteLSPLASTCell) X(WriteGLSPCell) X(WriteTCLCell) X(WriteLSTCell) X(WriteTireCell)    \
    X(WriteTireLapsCell) X(WriteTSPCell) X(WriteSTINTCell) X(WriteOutingLapsCell)            \
    X(WriteMSPCell) X(WriteThisPitCell) X(WriteLastPitCell) X(WriteMNTCell) X(WriteP2PCell)  \
    X(WriteTMPGCell) X(WriteMPGCell) X(WriteLMPGCell) X(WriteTotalFuelCell)                  \
    X(WriteFuelUsedCell) X(WriteLFuelUsedCell) X(WriteHybridCell) X(WriteHybridGCell)        \
    /* qualifying and projection */                                                          \
    X(WriteQWUCell) X(WriteQL1Cell) X(WriteQL2Cell) X(WriteQL3Cell) X(WriteQL4Cell)          \
    X(WriteQTotalCell) X(WriteQLTimeCell) X(WriteQSpeedCell) X(WriteQStatusCell)             \
    X(WriteQLapsCell) X(WriteQRankCell) X(WriteQAttemptCell) X(WriteQDayCell)                \
    X(WriteQualifyingLapRankNCell) X(WriteQTargetCell) X(WriteQTotalPlusCell)                \
    X(WriteProjCell) X(WritePPlusCell) X(WritePICPlusCell) X(WriteLPPlusCell)                \
    /* sections */                                                                           \
    X(WriteSectionTimeCell) X(WriteBestLapSectionCell) X(WriteBestSectionCell)               \
    X(WriteBestLapSectionDeltaCell) X(WriteBestSectionDeltaCell) X(WriteCurrentSectionCell)  \
    X(WriteLastLineCell) X(WriteSectionSpeedCell)

#define LV_DECLARE_CELL_WRITER(name)                                                         \
    bool name(TGridCell& cell, const TCompetitorInfo& competitor, const TCellArgs& args);
LV_CELL_WRITERS(LV_DECLARE_CELL_WRITER)
#undef LV_DECLARE_CELL_WRITER
