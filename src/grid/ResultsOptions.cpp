/*
 * Defines the main grid's options and the setter that clamps OutingLapFactor.
 */
#include "grid/ResultsOptions.h"

TResultsOptions ResultsOptions;

void SetOutingLapFactor(TResultsOptions& options, int32_t factor)
{
    options.OutingLapFactor = factor < 1 ? 1 : factor;
}
