#pragma once

// Completes and normalises the live track definition after any writer changed
// it: timing lines named by sections, distances along the lap, section types,
// trap copies, the order of sections and lines, pit lines and their track
// lines, the "STOPTIME" section, the counts and indexes; then the reference
// laps are prepared and every competitor's section times re-keyed.

#include "model/Globals.h"

#include <functional>

// With resetLineDistances the line distances are set again from the sections
// wherever a rule allows it; without it only undetermined ones are filled.
// The lines and sections are rebuilt in a copy that replaces the live ones
// only once it is complete, so a failure never leaves a half-rebuilt track.
void UpdateSectionTimes(bool resetLineDistances);
// The same with the cars re-keyed on several threads (a loaded session's),
// alongside run on this thread meanwhile (also when there is no track to
// build); see RealignCompetitorSections.
void UpdateSectionTimes(bool resetLineDistances, const std::function<void()>& alongside);

// Metres in a mile, as the track lengths are given.
inline constexpr double MetresPerMile = 1609.344;
