#pragma once
// The graph window's menus as rows: the chart's pop-up menu (chart types,
// series, axes, options and commands) and the pop-up of a clicked car's line.

#include "shell/MenuTable.h"

#include <span>

std::span<const TMenuRow> GraphMenuRows();

// What the window's creation does to the items before the settings are read.
std::span<const TMenuFixRule> GraphMenuFixes();
