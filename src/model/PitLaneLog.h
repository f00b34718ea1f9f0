#pragma once

// A car's pit-lane log: one entry per stop (TCompetitorInfo.SectionTimes),
// kept from its passes of the pit-lane section, with the fuel used since its
// last stop and its last pit lap. The feed's section record and the bridge's
// section times both keep it through this one routine.

#include "model/Records.h"

#include <QString>

#include <cstdint>

struct TPitLanePass {
    int32_t StopLap = 0;       // the lap of the stop: the pass's own lap
    int32_t SectionIndex = -1; // the pit-lane section among the track's sections
    QString SectionName;
    int64_t TOD = 0;           // the end of the pass, ticks
    int32_t SectionTime = 0;   // ticks
    int64_t ElapsedTime = 0;   // session time at the end of the pass, ticks
};

// Appends an entry when the pass belongs to a later stop than the last entry,
// else fills the last entry again; then the fuel since the stop and
// LastPitLap. False when a time does not fit its field or the stop lap's own
// section time is missing (what was written so far stays).
bool RecordPitLanePass(TCompetitorInfo& c, const TPitLanePass& pass);
