#pragma once
// The main window's menus as data: every item with its name (its key in the
// settings file), caption, kind and state in a fresh installation, and the
// rules that start-up applies to items at every start.

#include "shell/MenuTable.h"

#include <QString>

#include <functional>
#include <span>

// In creation order, which is also the key order in the settings file.
std::span<const TMenuRow> MainMenuItems();

// The items start-up fixes before the saved marks are loaded (visibility and
// enabled state hold for the run; a check gives way to a saved mark).
std::span<const TMenuFixRule> StartupMenuRules();

// The 55 option items bound to toggleMenuItem (the results pop-up menu's
// generated class items join them as they are made).
std::span<const char* const> OptionMenuItems();

// The six layout-template items in the order the automatic layout tries them.
std::span<const char* const> LayoutTemplateItems();
