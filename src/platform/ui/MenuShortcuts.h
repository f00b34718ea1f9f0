#pragma once
// The program's menus keep their shortcuts while hidden: an item that is
// hidden, or sits in a hidden menu, still fires on its keys as long as it is
// enabled (a menu may be hidden at start-up and still be used by its keys).
// A disabled item never fires. Qt itself drops the shortcut of a hidden item,
// so for each item with a shortcut the window gets a stand-in shortcut that is
// live exactly while Qt's own one is not.

class QWidget;

namespace lv {

// Applies the rule to every item with a shortcut in the window's menu bar
// (sub-menus included) and among the window's own actions. Call it once the
// menus are built; later changes of an item's shortcut, visibility or enabled
// state are followed.
void KeepShortcutsOfHiddenMenuItems(QWidget* window);

} // namespace lv
