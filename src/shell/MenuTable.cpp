/*
 * Turns a window's rows into menus and keeps the items, menus and radio groups in hashes for
 * lookup by name. build comes first, since it stores the window and the rows that connectCommands,
 * on and bind work with. The rows are held as a span, so their array must outlive the table.
 * Lookups through item, menu and group report an unknown name and give null, and the methods built
 * on them then do nothing for that name.
 */
#include "shell/MenuTable.h"

#include "platform/ui/MenuShortcuts.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QWidget>

#include <algorithm>

void TMenuTable::build(QWidget* window, std::span<const TMenuRow> rows, const TMenuBuildOptions& options)
{
    m_window = window;
    m_rows = rows;
    QMenu* first = nullptr;
    // The menu bar's menus: their items answer their keys through the bar.
    QSet<const QMenu*> onBar;
    for (const TMenuRow& d : rows) {
        const QString name = QString::fromLatin1(d.Name);
        const QString caption = QString::fromUtf8(d.Caption);
        // Only menus already made are found, so a parent's row must come before its children's. An
        // empty parent gives null when there is a menu bar, which sends the row to the bar, and
        // otherwise the first pop-up made so far.
        QMenu* menu = *d.Parent ? m_menus.value(QString::fromLatin1(d.Parent)) : options.MenuBar ? nullptr : first;
        QMenuBar* bar = *d.Parent ? nullptr : options.MenuBar;
        // A row with nowhere to sit is reported under its parent's name and dropped. If it was a
        // menu, the rows beneath it find no parent either and are reported in turn.
        if (d.Kind != TMenuKind::Popup && !menu && !bar) {
            MissingMenuItem(QString::fromLatin1(d.Parent));
            continue;
        }
        switch (d.Kind) {
        case TMenuKind::Popup: {
            auto* m = new QMenu(caption, window);
            m->setObjectName(name);
            m_menus.insert(name, m);
            m_items.insert(name, m->menuAction());
            if (!first)
                first = m;
            break;
        }
        case TMenuKind::Menu: {
            QMenu* m = menu ? menu->addMenu(caption) : bar->addMenu(caption);
            // Membership passes down: a menu put straight on the bar is entered, then a sub-menu
            // because its parent is in the set, to any depth.
            if (!menu || onBar.contains(menu))
                onBar.insert(m);
            m->setObjectName(name);
            m->menuAction()->setObjectName(name + QString::fromLatin1(options.SubMenuItemSuffix));
            m->menuAction()->setVisible(!d.Hidden);
            m_menus.insert(name, m);
            m_items.insert(name, m->menuAction());
            break;
        }
        case TMenuKind::Separator: {
            QAction* s = menu ? menu->addSeparator() : bar->addSeparator();
            s->setObjectName(name);
            // Nameless separators would all share the empty key, so they stay out of the lookup.
            if (!name.isEmpty())
                m_items.insert(name, s);
            break;
        }
        case TMenuKind::Command:
        case TMenuKind::Check:
        case TMenuKind::Radio: {
            QAction* a = menu ? menu->addAction(caption) : bar->addAction(caption);
            a->setObjectName(name);
            if (d.Kind != TMenuKind::Command) {
                a->setCheckable(true);
                a->setChecked(d.Checked);
            }
            if (d.Kind == TMenuKind::Radio) {
                // A group is its menu's: two menus may use one group name apart.
                QActionGroup*& group = m_groups[QString::fromLatin1(d.Parent) + QLatin1Char('/') + QString::fromLatin1(d.Group)];
                if (!group) {
                    group = new QActionGroup(window);
                    // The object name leaves out the parent that the hash key carries: group Units
                    // under menu View is keyed View/Units and named grp_Units, which is what
                    // group() compares.
                    group->setObjectName(QStringLiteral("grp_") + QString::fromLatin1(d.Group));
                    if (std::any_of(options.OptionalGroups.begin(), options.OptionalGroups.end(),
                                    [&](const char* g) { return qstrcmp(g, d.Group) == 0; }))
                        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
                }
                group->addAction(a);
            }
            if (*d.Shortcut) {
                a->setShortcut(QKeySequence(QString::fromLatin1(d.Shortcut)));
                a->setShortcutContext(options.ShortcutContext);
                // Items under a pop-up answer their keys in the window only when the window holds
                // the action too. Items under the bar answer already, and those in KeysShownOnly
                // just show the key.
                if (menu && !onBar.contains(menu)
                    && std::none_of(options.KeysShownOnly.begin(), options.KeysShownOnly.end(),
                                    [&](const char* n) { return name == QLatin1String(n); }))
                    window->addAction(a);
            }
            if (*d.Hint) {
                a->setStatusTip(QString::fromUtf8(d.Hint));
                a->setToolTip(QString::fromUtf8(d.Hint));
            }
            a->setVisible(!d.Hidden);
            m_items.insert(name, a);
            break;
        }
        }
    }
    if (options.KeepShortcutsOfHiddenItems)
        lv::KeepShortcutsOfHiddenMenuItems(window);
}

void TMenuTable::connectCommands(const QHash<QString, TCommand>& commands)
{
    for (const TMenuRow& d : m_rows) {
        if (!*d.Command)
            continue;
        QAction* a = item(d.Name);
        const auto run = commands.find(QString::fromLatin1(d.Command));
        // The report carries the command's name. A row whose item is absent gives two reports, the
        // item's name from item() and the command's from here.
        if (!a || run == commands.end()) {
            MissingMenuItem(QString::fromLatin1(d.Command));
            continue;
        }
        // triggered comes from a click or a key, not from setChecked, so setting checks in code
        // runs no command. The command is copied into the connection, so the caller's hash may go.
        // A second call of connectCommands would make each command run twice per click.
        QObject::connect(a, &QAction::triggered, m_window, [a, command = run.value()] { command(a); });
    }
}

void TMenuTable::on(const char* name, TCommand command)
{
    if (QAction* a = item(name))
        QObject::connect(a, &QAction::triggered, m_window, [a, command = std::move(command)] { command(a); });
}

void TMenuTable::on(const char* name, std::function<void()> command)
{
    if (QAction* a = item(name))
        QObject::connect(a, &QAction::triggered, m_window, std::move(command));
}

void TMenuTable::add(const QString& name, QAction* item)
{
    // Replaces an item already held under the name. The table keeps a plain pointer, so the item
    // must live as long as it can be looked up.
    m_items.insert(name, item);
}

bool TMenuTable::contains(const QString& name) const
{
    return m_items.contains(name);
}

QAction* TMenuTable::item(const QString& name) const
{
    QAction* a = m_items.value(name, nullptr);
    if (!a)
        MissingMenuItem(name);
    return a;
}

QMenu* TMenuTable::menu(const QString& name) const
{
    QMenu* m = m_menus.value(name, nullptr);
    if (!m)
        MissingMenuItem(name);
    return m;
}

QActionGroup* TMenuTable::group(const QString& name) const
{
    // Searched by object name because callers don't give the parent. Only a group name used in a
    // single menu picks out a definite group, as the hash has no fixed order.
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it.value()->objectName() == QStringLiteral("grp_") + name)
            return it.value();
    }
    MissingMenuItem(name);
    return nullptr;
}

bool TMenuTable::checked(const QString& name) const
{
    const QAction* a = item(name);
    return a && a->isChecked();
}

void TMenuTable::setChecked(const QString& name, bool on)
{
    if (QAction* a = item(name))
        a->setChecked(on);
}

void TMenuTable::applyFixes(std::span<const TMenuFixRule> rules, const std::function<bool(const QString& name)>& marked)
{
    for (const TMenuFixRule& rule : rules) {
        const QString name = QString::fromLatin1(rule.Name);
        QAction* a = item(name);
        if (!a)
            continue;
        // Only the check gives way to a mark: ShowEnableCheck on a marked item still shows and
        // enables it, but leaves its check as it was.
        const auto check = [&](bool on) {
            if (!marked || !marked(name))
                a->setChecked(on);
        };
        switch (rule.Fix) {
        case TMenuFix::Show:
            a->setVisible(true);
            break;
        case TMenuFix::ShowEnable:
            a->setVisible(true);
            a->setEnabled(true);
            break;
        case TMenuFix::ShowEnableCheck:
            a->setVisible(true);
            a->setEnabled(true);
            check(true);
            break;
        case TMenuFix::Hide:
            a->setVisible(false);
            break;
        case TMenuFix::HideDisable:
            a->setVisible(false);
            a->setEnabled(false);
            break;
        case TMenuFix::HideUncheck:
            a->setVisible(false);
            check(false);
            break;
        case TMenuFix::HideDisableUncheck:
            a->setVisible(false);
            a->setEnabled(false);
            check(false);
            break;
        case TMenuFix::Disable:
            a->setEnabled(false);
            break;
        }
    }
}

void TMenuTable::bind(const char* name, bool& option, std::function<void(bool on)> changed)
{
    QAction* a = item(name);
    if (!a)
        return;
    // The item's present check wins over the value option held, and changed does not run for this
    // first copy. option is captured by reference and must outlive the connection, which ends with
    // the item or the window. toggled also fires for setChecked and for a radio item its group
    // unchecks.
    option = a->isChecked();
    QObject::connect(a, &QAction::toggled, m_window, [&option, changed = std::move(changed)](bool on) {
        option = on;
        if (changed)
            changed(on);
    });
}
