#pragma once
// What the feed uses of the data model, in one include.

#include "feed/FeedGlobals.h"
#include "model/DisplayState.h"
#include "model/Globals.h"
#include "model/LapFlags.h"
#include "model/Registry.h"
#include "model/SecondaryOrders.h"
#include "model/SectionBests.h"
#include "model/TrackConfig.h"
#include "model/TrackInfo.h"
#include "model/TrackOrder.h"
