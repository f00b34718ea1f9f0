#pragma once
// Model procedures the feed calls that the data model does not offer yet.
// Each does the least its feed caller needs, over the model's own globals;
// the model's full procedures of the same names replace them.

#include "model/Records.h"

namespace ModelHooks {

// The car's qualifying total from its fastest run of QLaps timed laps.
void CalcQualifyingRun(TCompetitorInfo& competitor, int32_t fromLap);
// Order by qualifying total (Scoreboards 2); each car's QualifyingRank.
void UpdateQualifyingOrder();
// The car's rolling average of a section over its latest green laps (its
// CurrentLap) and the session's expected time of the section (DefaultLap).
void UpdateRollingSectionTime(TCompetitorInfo& competitor, int32_t section);
// Section counts and the timing lines the sections begin and end at.
void UpdateSectionTimes(bool rebuild);
// Whether the track's sections are complete (SectionTimesValid).
void StoreTrackInfo();

} // namespace ModelHooks
