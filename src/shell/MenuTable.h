#pragma once
// A window's menus as one table of rows, built by one routine: every window
// keeps only its rows and its commands. The table then finds items by name,
// reads and sets their checks, binds option items to bools and runs each
// row's command on a click. A name that names no item is a fault of the code
// and is reported through MissingMenuItem (a test fails on it).

#include "shell/MenuKind.h"

#include <QHash>
#include <Qt>
#include <QString>

#include <functional>
#include <span>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

struct TMenuRow {
    const char* Parent;   // the menu it sits in; empty: the table's first menu (or none for a Popup)
    const char* Name;     // its key; a separator's may be empty
    const char* Caption;
    TMenuKind Kind;
    bool Checked;         // checked in the design
    const char* Group;    // radio group; empty otherwise
    const char* Shortcut; // key sequence text; empty for none
    const char* Command;  // the command run on a click; empty: an option other code reads
    bool Hidden = false;  // hidden in the design
    const char* Hint = ""; // status tip and tool tip; empty for none
};

struct TMenuBuildOptions {
    // The window's menu bar: rows with an empty parent sit on it (pop-ups
    // apart). Without one they sit in the table's first menu.
    QMenuBar* MenuBar = nullptr;
    // Items whose keys show in the menu but are not the window's own keys
    // (another item of the window answers them).
    std::span<const char* const> KeysShownOnly;
    // Hidden items (and items of hidden menus) keep their keys while enabled.
    bool KeepShortcutsOfHiddenItems = false;
    // Where the items' keys answer: a window that hosts others docked takes
    // its keys wherever it is the active window.
    Qt::ShortcutContext ShortcutContext = Qt::WidgetWithChildrenShortcut;
    // Radio groups whose items may all be unchecked.
    std::span<const char* const> OptionalGroups;
    // A sub-menu's item is named after its menu with this ending, so that the
    // two keep apart among a window's saved menu states.
    const char* SubMenuItemSuffix = "";
};

// What a window's creation does to an item for the run, over its design. A
// check or uncheck gives way to a mark the settings hold for the item, where
// the window asks for that.
enum class TMenuFix : unsigned char {
    Show,
    ShowEnable,
    ShowEnableCheck,
    Hide,
    HideDisable,
    HideUncheck,
    HideDisableUncheck,
    Disable,
};

struct TMenuFixRule {
    TMenuFix Fix;
    const char* Name;
};

class TMenuTable {
public:
    using TCommand = std::function<void(QAction* sender)>;

    // Builds the rows' menus under the window, in the rows' order. Items with
    // a key answer it anywhere in the window.
    void build(QWidget* window, std::span<const TMenuRow> rows, const TMenuBuildOptions& options = {});

    // Runs each row's command on a click; a row naming a command the list
    // lacks is reported as a missing item.
    void connectCommands(const QHash<QString, TCommand>& commands);

    // Runs the command on a click of the named item: a command the window
    // wires in code instead of by its row.
    void on(const char* name, TCommand command);
    void on(const char* name, std::function<void()> command);

    // Registers an item made later (a menu filled at run time) under its name.
    void add(const QString& name, QAction* item);
    bool contains(const QString& name) const;

    // The item (or the sub-menu's item) of that name; reported when missing.
    QAction* item(const QString& name) const;
    QAction* item(const char* name) const { return item(QString::fromLatin1(name)); }
    QMenu* menu(const QString& name) const;
    QMenu* menu(const char* name) const { return menu(QString::fromLatin1(name)); }
    QActionGroup* group(const QString& name) const;
    bool checked(const QString& name) const;
    bool checked(const char* name) const { return checked(QString::fromLatin1(name)); }
    void setChecked(const QString& name, bool on);
    void setChecked(const char* name, bool on) { setChecked(QString::fromLatin1(name), on); }

    // Applies the rules in order; marked (when given) says whether the
    // settings hold a mark for an item, which then keeps its check.
    void applyFixes(std::span<const TMenuFixRule> rules, const std::function<bool(const QString& name)>& marked = {});

    // Keeps the bool equal to the item's check from now on; changed (when
    // given) runs after each change.
    void bind(const char* name, bool& option, std::function<void(bool on)> changed = {});

    std::span<const TMenuRow> rows() const { return m_rows; }

private:
    QWidget* m_window = nullptr;
    std::span<const TMenuRow> m_rows;
    QHash<QString, QAction*> m_items;
    QHash<QString, QMenu*> m_menus;
    QHash<QString, QActionGroup*> m_groups;
};
