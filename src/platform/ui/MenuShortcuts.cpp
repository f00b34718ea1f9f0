#include "platform/ui/MenuShortcuts.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>

#include <vector>

namespace lv {

namespace {

// The menus an item sits in, innermost first (one path: the first menu it
// was added to).
std::vector<QAction*> menuChain(QAction* action)
{
    std::vector<QAction*> chain;
    QAction* at = action;
    // Climbs from an item to its menu, then to the menu holding that one; the menu bar is no QMenu
    // and ends the climb. The limit of 16 ends it even if menus contain each other.
    for (int depth = 0; depth < 16; ++depth) {
        QMenu* menu = nullptr;
        for (QObject* o : at->associatedObjects()) {
            if ((menu = qobject_cast<QMenu*>(o)))
                break;
        }
        if (!menu)
            break;
        at = menu->menuAction();
        chain.push_back(at);
    }
    return chain;
}

void standIn(QWidget* window, QAction* action)
{
    const std::vector<QAction*> chain = menuChain(action);
    auto* shortcut = new QShortcut(action->shortcut(), window);
    shortcut->setContext(Qt::WindowShortcut);
    QPointer<QAction> guard(action);
    // Runs once at the end of standIn and again on each change signal, taking over key and state
    // afresh.
    const auto sync = [shortcut, guard, chain] {
        if (!guard)
            return;
        bool shown = guard->isVisible();
        for (QAction* menu : chain)
            shown = shown && menu->isVisible();
        shortcut->setKey(guard->shortcut());
        // Live only where Qt's own shortcut of the item is not: never two for one key.
        shortcut->setEnabled(!shown && guard->isEnabled() && !guard->shortcut().isEmpty());
    };
    QObject::connect(shortcut, &QShortcut::activated, action, [guard] {
        if (guard && guard->isEnabled())
            guard->trigger();
    });
    QObject::connect(action, &QAction::changed, shortcut, sync);
    for (QAction* menu : chain)
        QObject::connect(menu, &QAction::changed, shortcut, sync);
    // The shortcut belongs to the window, so it has to be removed when its action goes first.
    QObject::connect(action, &QObject::destroyed, shortcut, &QObject::deleteLater);
    sync();
}

void collect(const QList<QAction*>& actions, std::vector<QAction*>& out)
{
    for (QAction* a : actions) {
        // An entry that opens a sub-menu is not taken itself, only the items below it.
        if (QMenu* sub = a->menu())
            collect(sub->actions(), out);
        else if (!a->isSeparator() && !a->shortcut().isEmpty())
            out.push_back(a);
    }
}

} // namespace

void KeepShortcutsOfHiddenMenuItems(QWidget* window)
{
    std::vector<QAction*> actions;
    if (auto* main = qobject_cast<QMainWindow*>(window))
        collect(main->menuBar()->actions(), actions);
    collect(window->actions(), actions);
    for (QAction* a : actions) {
        if (!a->property("lvShortcutStandIn").toBool()) {
            a->setProperty("lvShortcutStandIn", true);
            standIn(window, a);
        }
    }
}

} // namespace lv
