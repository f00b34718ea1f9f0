#pragma once
// The map window's two pop-up menus as data: the map's own menu and the menu
// of a custom label, every item with its parent, name (its key among the
// window's menu states), caption, kind, radio group, state in the design,
// shortcut and the name of the command it runs, and the items the window's
// creation shows, hides, disables or unchecks.

#include "shell/MenuTable.h"

#include <span>

// Both menus in creation order, which is also the key order of the menu states.
std::span<const TMenuRow> MapMenuItems();

enum class TMapItemFix : unsigned char {
    Show,
    ShowEnable,
    HideUncheck,
    Hide,
    HideDisable,
    HideDisableUncheck,
};

struct TMapItemRule {
    TMapItemFix Fix;
    const char* Name;
};

// What every new map window does to its items before reading its settings.
std::span<const TMapItemRule> MapStartupRules();
