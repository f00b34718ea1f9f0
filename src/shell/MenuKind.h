#pragma once
// The kinds of menu item the menus described as data are made of (the main
// window's and the windows' own), and what a name that names no item does.

#include <QString>

#include <functional>

enum class TMenuKind : unsigned char {
    Menu,      // a menu or sub-menu (top level when its parent is empty)
    Popup,     // a pop-up menu of a grid
    Command,   // a plain command
    Check,     // checks and unchecks itself
    Radio,     // checks itself and unchecks the others of its group
    Separator,
};

// Menu items are looked up by name once the menus exist; a name that names no
// item is a fault of the code. It is reported here: to the error log, and to
// the handler a test installs (which fails the test).
void MissingMenuItem(const QString& name);
std::function<void(const QString& name)>& MissingMenuItemHandler();
