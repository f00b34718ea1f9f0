#pragma once
// The relation of any competitor to the team car (DisplayCompetitors at
// OwnCarIndex) as the short texts of the Gap2Us, TrackGap2Us, AheadUs and
// BehindUs columns. Times use LiveSessionInfo's resolution and decimals.
//
// The QString forms are for callers outside the grid (the scoreboard's
// Gap2Us value); the Append forms let the writers build the text in place.

#include "grid/CellText.h"
#include "grid/ResultsOptions.h"
#include "model/Records.h"

#include <QString>

QString GetGapToTeamCarText(const TCompetitorInfo& competitor,
                            const TResultsOptions& options = ResultsOptions);
// Empty text when the on-track order has no car at a position between the two.
QString GetTrackGapToTeamCarText(const TCompetitorInfo& competitor, bool live,
                                 const TResultsOptions& options = ResultsOptions);
QString GetTimeAheadOfTeamCarText(const TCompetitorInfo& competitor,
                                  const TResultsOptions& options = ResultsOptions);
QString GetTimeBehindTeamCarText(const TCompetitorInfo& competitor,
                                 const TResultsOptions& options = ResultsOptions);

// Each appends the text to out; false when the value cannot be formed (a
// position of the on-track order without a car, a value beyond 32 bits), and
// then out holds nothing of it.
bool AppendGapToTeamCarText(TCellText& out, const TCompetitorInfo& competitor,
                            const TResultsOptions& options);
bool AppendTrackGapToTeamCarText(TCellText& out, const TCompetitorInfo& competitor, bool live,
                                 const TResultsOptions& options);
bool AppendTimeAheadOfTeamCarText(TCellText& out, const TCompetitorInfo& competitor,
                                  const TResultsOptions& options);
bool AppendTimeBehindTeamCarText(TCellText& out, const TCompetitorInfo& competitor,
                                 const TResultsOptions& options);
