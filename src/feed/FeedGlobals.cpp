/*
 * Gives the feed's shared settings and replay flag their storage and starting values.
 */
#include "feed/FeedGlobals.h"

QString SessionFilter;
bool ReplayJumping = false;
bool LogTelemetry = false;
int64_t MaxTrackTime = 0;
int32_t ResultsPrecision = 4;
QString TeamCarNumbers;
