#include "feed/FeedGlobals.h"

QString DecoderNote;
QString SessionFilter;
bool ReplayJumping = false;
bool LogTelemetry = false;
bool LapsChanged = false;
bool BestLapsChanged = false;
bool BestSectionsChanged = false;
int64_t MaxTrackTime = 0;
int32_t ResultsPrecision = 4;
QString TeamCarNumbers;
