#pragma once
// Settings and shared state of the per-car records (telemetry, qualifying and
// overall standings) that the rest of the program reads or sets.

#include <cstdint>

// Section "Telemetry", key "SteeringThreshold": a steering change larger than
// this, under green, counts as one steering moment.
extern double SteeringThreshold;

// The car now on its qualifying attempt (an index of LiveCompetitors); -1 none.
// The main window mirrors it into the results grid's options.
extern int32_t CurrentQualifierIndex;

// Limits on values that size arrays: a feed value beyond them makes a bad
// record, never an allocation of that size.
inline constexpr int32_t MaxPlausibleSectionIndex = 999;
inline constexpr int32_t MaxPlausibleDriverIndex = 99;
