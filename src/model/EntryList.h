#pragma once

// Entry lists: the team, make, sponsor, equipment and drivers of each car of
// a class, from the class's INI file or text file in ProgramFolder.

#include "model/Globals.h"

#include <QString>

#include <cstdint>

// A driver count read from an INI entry list above this is not believed.
inline constexpr int32_t MaxEntryListDrivers = 50;

// Updates the competitor from the entry list of its class ("<class>.ini",
// else "<class>.txt"; the class name up to its first "/"). message says what
// happened (empty when the car was found). False only when the text file
// exists but cannot be read.
bool ImportEntryList(TCompetitorInfo& competitor, QString& message);
