/*
 * Defines the links to optional windows, each empty until something fills it in.
 */
#include "shell/PopupLinks.h"

TRunningOrderLink* RunningOrderLink = nullptr;
TScoreboardLink* ScoreboardLink = nullptr;
TSetupLink* SetupLink = nullptr;
std::function<void(const QString& carText)> ShowTimeCardForCar;
TTrackMapHooks TrackMapHooks;
constinit TPrimaryMap PrimaryMap;
