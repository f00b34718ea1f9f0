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
// Every section of the car as UpdateBestSectionTime(competitor, -1) does it,
// one scan of the laps per section: the plain version the tests compare with.
void UpdateBestSectionTimesPlain(TCompetitorInfo& competitor);

// Tells the kept best of the car's section that a crossing wrote lap `lap` of
// the section, and that the car's stored best of it, previousBest before the
// crossing, may have been lowered by the crossing's own rules: the next
// UpdateBestSectionTime looks at that lap again instead of every lap. Changes
// no time.
void NoteSectionWritten(const TCompetitorInfo& competitor, int32_t sectionIndex, int32_t lap, int32_t previousBest);

// Drops what is kept of the car's section bests, when any of its laps may have
// been rewritten: the next update of each section scans every lap.
void ForgetSectionScans(const TCompetitorInfo& competitor);

// Asks the processor to fetch where the car's best of the section was last
// found, ahead of the UpdateBestSectionTime that checks it (an old lap is
// seldom in the cache). Changes nothing.
void PrefetchBestSection(const TCompetitorInfo& competitor, int32_t sectionIndex);

// Offers the car's best of the section to the session's best sections. The
// one-hour value that stands for "no time" is never taken.
void UpdateSessionBestSection(TCompetitorInfo& competitor, int32_t sectionIndex);
// Counts the changes of the session's best sections: whoever compares it
// before and after some work knows whether a best section changed.
uint64_t SessionBestSectionsVersion();

// Refreshes the car's rolling green average of the section (and from it the
// session's expected section time), or the section's caution reference time.
void UpdateRollingSectionTime(TCompetitorInfo& competitor, int32_t sectionIndex);

// One hour in ticks of the live session: the value that stands for a missing time.
int64_t NoSectionTime();
