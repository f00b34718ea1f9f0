#pragma once
// The program's option globals that the main window reads from the settings
// file and writes back and the windows read: colours, thresholds, digits,
// folders and the team's cars; and where the settings file is. Where the model, the feed or the results writers keep a value of
// their own under another name, ApplyProgramOptionMirrors copies it there.

#include "util/Colors.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Colours (0x00BBGGRR).
extern TColor TeamCarColor;
extern TColor HighlightColor;
extern TColor TitleColor;
extern TColor LappedCarColor;
extern TColor ShadedColor;
extern TColor DeltaR1Color;
extern TColor DeltaR2Color;
extern TColor DeltaR3Color;
extern TColor DeltaRColor;
extern TColor DeltaGColor;
extern TColor SessionBestColor;
extern TColor PersonalBestColor;
extern TColor WarnColor;
extern TColor AlertColor;
extern TColor PitColor;
extern TColor AlternateTireColor;
extern TColor PassAroundColor;

// Results grid.
extern int32_t RowsToShade;   // at least 1
extern int32_t TeamGrowFont;  // points added to the team car's row
extern bool TeamBoldFont;
extern int32_t FastLapMargin;
extern int32_t MaxLapTime;    // ticks
extern int32_t LapFactor;
extern int32_t ResultsDigits;
extern int32_t TowThreshold;  // ticks; the model's MinimumCleanGap
extern double HoldTime;       // ticks, or a share of a lap below 1
extern double DiffThreshold;
extern double LTRThreshold;

// Telemetry thresholds (kept by the feed's telemetry records).
extern int32_t BrakeThreshold;
extern int32_t ThrottleThreshold;
extern double SteeringThreshold;

// Pit stops and fuel.
extern double FuelCapacity;   // US gallons
extern int32_t PitStopTime;
extern int32_t PitStopRange;
extern int32_t PitStopMinimumTime;
extern int32_t PitStopMinimumRequiredTime;
extern int32_t PitBoxToPitOutTime;
extern double FuelFlowRate;   // US gallons per second, 0 when unset

extern int32_t PitStopsDigits;
extern int32_t LiveSectionsDigits;
extern int32_t ReportsDigits;

// Folders, each ending with a path separator.
extern QString PlaybackPath;
extern QString LogPath;
extern QString DatabasePath;
extern QString DatabaseLoadPath;
extern QString MapFolder;

// The team's car numbers joined by ","; the first is the team car.
extern QString TeamCars;

// Option mirrors of menu items.
extern bool TowFilterEnabled;
extern bool ExcludeOtherClasses;
extern bool UseAlternateSectionNames;
extern bool DeltaPercentage;

// Start position minus rank of every displayed competitor, ascending; the
// results refresh fills it for the "Imp" column's colours.
extern std::vector<int32_t> ImprovementList;

// Copies the values above into the globals of the model, the feed and the
// results writers that keep them under their own names.
void ApplyProgramOptionMirrors();

// Log Path and Database Path as they can be used, each ending in a separator:
// a folder that cannot be made or written gives way to the program's own
// "Logfiles/" or "Databases/" (or, when that fails too, the program folder).
// An empty path is left as it is. The texts tell the user of each change.
QStringList SettleDataFolders();

// Every global above back to its start value (tests).
void ResetProgramOptions();

// "7, 12 ,,3" → "7,12,3": blanks and commas separate the numbers.
QString NormalizeTeamCars(const QString& text);

// How the settings file is found: the settings base name with ".ini" when
// that file exists, else the executable's name with ".ini" when that exists,
// else the settings base name with ".ini" (a new file).
QString ProgramSettingsFile();
// The settings base name with its extension replaced by `extension`.
QString SettingsFileWithExtension(const QString& extension);
