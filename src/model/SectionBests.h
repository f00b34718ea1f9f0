#pragma once

// Derived section times kept up to date whenever a car's section time changes:
// the car's best per section and its optimal lap, the session's best sections
// and optimal lap, the car's rolling green average with the session's expected
// section times, and the caution reference time of a section.

#include "model/Globals.h"

#include <cstdint>

// Recomputes the car's best of section sectionIndex from its laps, offers it to
// the session and renews the car's optimal lap; a negative index does every
// section. An index outside the track's sections changes nothing. changedLap
// names the lap whose section time was just written, when that is the only
// change since the section's last update: the laps seen before are then not
// scanned again; -1 scans them all.
void UpdateBestSectionTime(TCompetitorInfo& competitor, int32_t sectionIndex, int32_t changedLap = -1);

// Asks the processor to fetch where the car's best of the section was last
// found, ahead of the UpdateBestSectionTime that checks it (an old lap is
// seldom in the cache). Changes nothing.
void PrefetchBestSection(const TCompetitorInfo& competitor, int32_t sectionIndex);

// Offers the car's best of the section to the session's best sections. The
// one-hour value that stands for "no time" is never taken.
void UpdateSessionBestSection(TCompetitorInfo& competitor, int32_t sectionIndex);

// Refreshes the car's rolling green average of the section (and from it the
// session's expected section time), or the section's caution reference time.
void UpdateRollingSectionTime(TCompetitorInfo& competitor, int32_t sectionIndex);

// One hour in ticks of the live session: the value that stands for a missing time.
int64_t NoSectionTime();
