#include "shell/PopupLinks.h"

TRunningOrderLink* RunningOrderLink = nullptr;
TScoreboardLink* ScoreboardLink = nullptr;
TSetupLink* SetupLink = nullptr;
TTrackMapHooks TrackMapHooks;
constinit TPrimaryMap PrimaryMap;
