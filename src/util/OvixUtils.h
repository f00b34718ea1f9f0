#pragma once
// The shared helpers of every window, decoder and model routine in one include:
// times, numbers, date-times, text and fields, geometry, colours, system queries.

#include "util/Colors.h"
#include "util/DateTime.h"
#include "util/Geometry.h"
#include "util/NumberText.h"
#include "util/SystemInfo.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"
